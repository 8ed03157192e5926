#include "characters/body_adjust_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "characters/anim_curve.h"
#include "render/renderer.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"
#include "world/world.h"

namespace
{

constexpr float MM = 0.001f;

// A figure facing +z: "Pelvis" under the model root carries the legs (bones
// along their local -x, hanging down) and a spine of "Upperbody", "Chest",
// "Neck" and "Head". Saved through an object file and loaded back, its pose
// captured. `withNeck` false leaves the spine without a neck.
class BODY_FIGURE : public LOADED_FIGURE
{
public:
  explicit BODY_FIGURE(float shinLength = SHIN, bool withNeck = true)
  {
    GROUP_NODE built;
    built.SetName("Figure");
    SCENE_NODE* pelvis = AddBone(&built, "Pelvis", {0, 1.0f, 0}, 0.2f);
    SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.1f, 0}, 0.2f, Upright());
    SCENE_NODE* chest = AddBone(upper, "Chest", {-0.2f, 0, 0}, 0.3f);
    if (withNeck)
      AddBone(AddBone(chest, "Neck", {-0.3f, 0, 0}, 0.1f), "Head", {-0.1f, 0, 0}, 0.2f);
    for (int side = 0; side < 2; ++side)
    {
      const bool left = side == 0;
      const std::string p = left ? "L" : "R";
      AddLeg(pelvis, p, {left ? 0.1f : -0.1f, 0, 0}, THIGH, shinLength, RotationZ(PI / 2));
    }
    EXPECT_TRUE(Load(built));
  }

  // A walking frame as a clip would write it: each thigh swung by its angle
  // (the left forward, the right back) and the knees a little bent.
  void WriteStep(float swing)
  {
    for (int side = 0; side < 2; ++side)
    {
      const std::string p = side == 0 ? "L" : "R";
      POSE_BONE& thigh = Record((p + "Thigh").c_str());
      thigh.m_Rotation.SetFromMatrix(RotationZ(PI / 2) * RotationX(side == 0 ? -swing : swing));
      thigh.m_Flags |= POSE_ROTATION;
      POSE_BONE& shin = Record((p + "Shin").c_str());
      shin.m_Rotation.SetFromMatrix(RotationZ(-0.5f));
      shin.m_Flags |= POSE_ROTATION;
    }
  }
  // Every flagged value of the pose is a number.
  bool PoseFinite() const
  {
    for (int i = 0; i < m_Pose->GetCount(); ++i)
    {
      const POSE_BONE& b = m_Pose->GetBones()[i];
      if ((b.m_Flags & POSE_ROTATION) && !IsFinite(b.m_Rotation))
        return false;
      if ((b.m_Flags & POSE_POSITION) && !IsFinite(b.m_Position))
        return false;
    }
    return true;
  }
};

VECTOR3 InOwnerFrame(BODY_FIGURE& figure, const VECTOR3& p)
{
  MATRIX owner = figure.m_Root->m_Rotation;
  owner.SetTranslation(figure.m_Root->m_Position);
  owner.InvertAffine();
  VECTOR3 out;
  TransformPoint(out, p, owner);
  return out;
}

} // namespace

TEST(LOWERBODYADJUST_NODE_TEST, BuildsHeldLegSolversOnTheOwner)
{
  BODY_FIGURE figure;
  LOWERBODYADJUST_NODE node(figure.m_Root.get());
  EXPECT_EQ(node.GetType(), ANIM_NODE_LOWERBODYADJUST);
  EXPECT_STREQ(node.GetName(), "LOWERBODYADJUST");
  for (ARM_REACH_NODE* solver : {&node.GetLeftSolver(), &node.GetRightSolver()})
  {
    EXPECT_FALSE(solver->IsAutoDelete());
    EXPECT_FALSE(solver->OwnsChildren());
    EXPECT_EQ(solver->GetLimb(), REACH_LIMB_LEG);
  }
  EXPECT_STREQ(node.GetLeftSolver().GetEndBone()->GetName(), "LFoot");
  EXPECT_STREQ(node.GetRightSolver().GetEndBone()->GetName(), "RFoot");
  EXPECT_TRUE(node.GetLeftTarget().HasKind(NODE_KIND_DERIVED_TRANSFORM));
  EXPECT_EQ(node.GetLeftStrideCurve(), nullptr);

  ASSERT_TRUE(node.Start(0.0f));
  EXPECT_TRUE(node.GetLeftSolver().IsHeld());
  EXPECT_EQ(node.GetLeftSolver().GetTargetNode(), &node.GetLeftTarget());
  EXPECT_EQ(node.GetRightSolver().GetTargetNode(), &node.GetRightTarget());
  EXPECT_EQ(node.GetUpperBody(), figure.Node("Upperbody"));

  // Rebinding to another skeleton takes its legs.
  BODY_FIGURE other;
  node.BindLegs(other.m_Root.get());
  EXPECT_EQ(node.GetLeftSolver().GetEndBone(), other.Node("LFoot"));
  EXPECT_EQ(node.GetRightSolver().GetUpperBone(), other.Node("RThigh"));
  // ... and pulls them to steps in that skeleton's frame.
  other.m_Root->SetPosition({0.0f, 0.0f, 3.0f});
  node.SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(1.3f));
  other.WriteStep(0.15f);
  const VECTOR3 before = other.WorldPosition("LFoot");
  node.Update(0.1f, other.m_Pose);
  EXPECT_EQ(node.GetLeftSolver().GetStatus(), REACH_STATUS_SOLVED);
  const VECTOR3 after = other.WorldPosition("LFoot");
  EXPECT_NEAR(after.z - 3.0f, (before.z - 3.0f) * 1.3f, 0.001f);
  EXPECT_NEAR(after.z, node.GetLeftTarget().m_Position.z, 0.001f);
}

// Several frames of a walk on a model turned and moved in its frame: each
// foot ends on its target within a millimetre, the target being the animated
// foot with its forward offset scaled (1: the animation itself; 0: under the
// model root).
TEST(LOWERBODYADJUST_NODE_TEST, FeetLandOnTheirScaledTargets)
{
  for (const float stride : {1.0f, 1.3f, 0.6f, 0.0f})
  {
    SCOPED_TRACE(stride);
    BODY_FIGURE figure;
    figure.m_Root->SetPosition({1.0f, 0.5f, -2.0f});
    figure.m_Root->SetRotation(RotationY(0.6f));
    LOWERBODYADJUST_NODE node(figure.m_Root.get());
    if (stride != 1.0f)
    {
      node.SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(stride));
      node.SetRightStrideCurve(std::make_unique<CONSTANT_CURVE>(stride));
    }
    node.Start(0.0f);
    for (int frame = 0; frame < 5; ++frame)
    {
      const float swing = 0.12f + 0.04f * float(frame); // every target within the legs' reach
      figure.WriteStep(swing);
      const VECTOR3 leftBefore = InOwnerFrame(figure, figure.WorldPosition("LFoot"));
      const VECTOR3 rightBefore = InOwnerFrame(figure, figure.WorldPosition("RFoot"));
      ASSERT_GT(leftBefore.z, 0.05f);
      ASSERT_LT(rightBefore.z, -0.05f);

      ASSERT_TRUE(node.Update(1.0f / 30.0f, figure.m_Pose));
      EXPECT_EQ(node.GetLeftSolver().GetStatus(), REACH_STATUS_SOLVED);
      EXPECT_EQ(node.GetRightSolver().GetStatus(), REACH_STATUS_SOLVED);
      const VECTOR3 left = figure.WorldPosition("LFoot");
      const VECTOR3 right = figure.WorldPosition("RFoot");
      ExpectNear(left, node.GetLeftTarget().m_Position, MM, "left on target");
      ExpectNear(right, node.GetRightTarget().m_Position, MM, "right on target");
      const VECTOR3 leftWanted(leftBefore.x, leftBefore.y, leftBefore.z * stride);
      const VECTOR3 rightWanted(rightBefore.x, rightBefore.y, rightBefore.z * stride);
      ExpectNear(InOwnerFrame(figure, left), leftWanted, MM, "left stride");
      ExpectNear(InOwnerFrame(figure, right), rightWanted, MM, "right stride");
    }
    EXPECT_TRUE(figure.PoseFinite());
  }
}

TEST(LOWERBODYADJUST_NODE_TEST, InactiveNodeTouchesNothing)
{
  BODY_FIGURE figure;
  LOWERBODYADJUST_NODE node(figure.m_Root.get());
  node.SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(0.0f));
  node.Start(0.0f);
  node.SetActive(false);
  figure.WriteStep(0.3f);
  const POSE_BONE before = figure.Record("LShin");
  EXPECT_TRUE(node.Update(0.1f, figure.m_Pose));
  EXPECT_EQ(node.GetTime(), 0.0f);
  EXPECT_EQ(figure.Record("LShin").m_Rotation, before.m_Rotation);
  EXPECT_EQ(figure.Record("LFoot").m_Flags & POSE_ROTATION, 0u);
}

// The height curve is added to what the animation gave "Upperbody" this
// frame; frames whose animation leaves it alone start from where it stood,
// so the lift does not pile up once the pose is applied.
TEST(LOWERBODYADJUST_NODE_TEST, UpperBodyHeightFollowsTheCurve)
{
  BODY_FIGURE figure;
  LOWERBODYADJUST_NODE node(figure.m_Root.get());
  node.SetUpperBodyHeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, 1.0f, 0.0f, -0.2f));
  node.Start(0.0f);
  const float rest = figure.Node("Upperbody")->m_Position.y;
  POSE_BONE& upper = figure.Record("Upperbody");
  upper.m_Position = {0.0f, 0.3f, 0.0f};
  upper.m_Flags |= POSE_POSITION;
  node.Update(0.5f, figure.m_Pose);
  EXPECT_NEAR(upper.m_Position.y, 0.3f - 0.1f, 1e-6f);
  EXPECT_TRUE(upper.m_Flags & POSE_POSITION);
  for (int frame = 0; frame < 3; ++frame)
  {
    figure.m_Pose->ApplyToNodes();
    node.Update(0.25f, figure.m_Pose);
    EXPECT_NEAR(upper.m_Position.y, rest - 0.2f * std::min(1.0f, 0.5f + 0.25f * float(frame + 1)), 1e-5f) << frame;
  }
}

// Degenerate input leaves the pose free of NaN: curves that give no number
// or one far out of reach, a shin of no length (from a file), no time step.
TEST(LOWERBODYADJUST_NODE_TEST, DegenerateInputWritesNoNaN)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct CASE
  {
    const char* name;
    float stride;
    float lift;
    float shin;
    float dt;
  } cases[] = {
      {"nan stride", nan, 0.0f, SHIN, 0.1f},     {"infinite stride", inf, 0.0f, SHIN, 0.1f},
      {"huge stride", 1e30f, 0.0f, SHIN, 0.1f},  {"nan lift", 1.0f, nan, SHIN, 0.1f},
      {"infinite lift", 1.0f, -inf, SHIN, 0.1f}, {"shin of no length", 1.2f, 0.1f, 0.0f, 0.1f},
      {"no time", 1.2f, 0.1f, SHIN, 0.0f},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    BODY_FIGURE figure(c.shin);
    LOWERBODYADJUST_NODE node(figure.m_Root.get());
    node.SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(c.stride));
    node.SetRightStrideCurve(std::make_unique<CONSTANT_CURVE>(c.stride));
    node.SetUpperBodyHeightCurve(std::make_unique<CONSTANT_CURVE>(c.lift));
    node.Start(0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
      figure.WriteStep(0.2f);
      EXPECT_TRUE(node.Update(c.dt, figure.m_Pose));
      EXPECT_TRUE(figure.PoseFinite());
      EXPECT_TRUE(IsFinite(node.GetLeftTarget().m_Position));
      figure.m_Pose->ApplyToNodes();
    }
  }
}

TEST(LOWERBODYADJUST_NODE_TEST, TargetsJoinAndLeaveTheWorld)
{
  BODY_FIGURE figure;
  LOWERBODYADJUST_NODE node(figure.m_Root.get());
  WORLD world;
  node.AddTargetsToWorld(&world);
  EXPECT_NE(world.FindEntryByOwner(&node.GetLeftTarget()), nullptr);
  EXPECT_NE(world.FindEntryByOwner(&node.GetRightTarget()), nullptr);
  node.RemoveTargetsFromWorld(&world);
  EXPECT_EQ(world.FindEntryByOwner(&node.GetLeftTarget()), nullptr);
  EXPECT_EQ(world.FindEntryByOwner(&node.GetRightTarget()), nullptr);
  // Without a world nothing is registered and the feet are still placed.
  node.AddTargetsToWorld(nullptr);
  node.RemoveTargetsFromWorld(nullptr);
  node.SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(1.5f));
  node.Start(0.0f);
  figure.WriteStep(0.2f);
  node.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(node.GetLeftSolver().GetStatus(), REACH_STATUS_SOLVED);
  ExpectNear(figure.WorldPosition("LFoot"), node.GetLeftTarget().m_Position, MM, "left");
}

// With a renderer the targets' world matrices are brought up to date through it.
TEST(LOWERBODYADJUST_NODE_TEST, RendererRefreshesTheTargets)
{
  DestroyGlobalRenderer();
  RENDERER* renderer = CreateGlobalRenderer();
  {
    BODY_FIGURE figure;
    LOWERBODYADJUST_NODE node(figure.m_Root.get(), renderer);
    node.SetRightStrideCurve(std::make_unique<CONSTANT_CURVE>(0.5f));
    node.Start(0.0f);
    figure.WriteStep(0.25f);
    node.Update(0.1f, figure.m_Pose);
    ExpectNear(node.GetRightTarget().GetWorldPosition(), node.GetRightTarget().m_Position, 1e-6f, "world");
    EXPECT_EQ(node.GetRightTarget().m_TransformFlags & TRANSFORM_OUT_OF_DATE, 0u);
    ExpectNear(figure.WorldPosition("RFoot"), node.GetRightTarget().m_Position, MM, "right");
  }
  DestroyGlobalRenderer();
}

// ---- upper body ----

namespace
{

// The rotation by which a link's posed world orientation changed: W_old^T W_new.
MATRIX Change(const MATRIX& before, const MATRIX& after)
{
  MATRIX a, b;
  a.CopyRotation(before);
  a.NormaliseRows();
  b.CopyRotation(after);
  b.NormaliseRows();
  a.Transpose();
  MATRIX out;
  MatrixMultiplyRotation(out, a, b);
  return out;
}

float AngleOf(const MATRIX& rotation)
{
  const float c = (rotation.m[0][0] + rotation.m[1][1] + rotation.m[2][2] - 1.0f) * 0.5f;
  return std::acos(std::clamp(c, -1.0f, 1.0f));
}

VECTOR3 Direction(float yaw)
{
  return {std::sin(yaw), 0.0f, std::cos(yaw)};
}

} // namespace

TEST(UPPERBODYADJUST_NODE_TEST, ChainRunsFromTheNeckUp)
{
  BODY_FIGURE figure;
  UPPERBODYADJUST_NODE node(figure.m_Root.get());
  EXPECT_EQ(node.GetType(), ANIM_NODE_UPPERBODYADJUST);
  EXPECT_STREQ(node.GetName(), "UPPERBODYADJUST");
  ASSERT_EQ(node.GetChainCount(), 5);
  const char* names[] = {"Neck", "Chest", "Upperbody", "Pelvis"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(node.GetChainLink(i), figure.Node(names[i])) << i;
  EXPECT_EQ(node.GetChainLink(4), figure.m_Root.get());
  EXPECT_EQ(node.GetDirection(), VECTOR3(0, 0, 1));

  BODY_FIGURE headless(SHIN, false);
  UPPERBODYADJUST_NODE empty(headless.m_Root.get());
  EXPECT_EQ(empty.GetChainCount(), 0);
  empty.SetDirection(Direction(1.0f));
  empty.Start(0.0f);
  const POSE_BONE before = headless.Record("Chest");
  EXPECT_TRUE(empty.Update(0.1f, headless.m_Pose));
  EXPECT_EQ(headless.Record("Chest").m_Flags, before.m_Flags);
}

// The twist spreads over the four links nearest the neck: each adds a
// quarter, so the neck ends turned by the whole angle onto the direction and
// the links above it by three, two and one quarters; the top stays.
TEST(UPPERBODYADJUST_NODE_TEST, TwistSpreadsOverFourLinks)
{
  for (const float yaw : {1.0f, -0.7f, 2.5f})
  {
    SCOPED_TRACE(yaw);
    BODY_FIGURE figure;
    figure.Record("Chest").m_Rotation.SetFromMatrix(RotationZ(0.2f)); // a bent spine from the animation
    figure.Record("Chest").m_Flags |= POSE_ROTATION;
    UPPERBODYADJUST_NODE node(figure.m_Root.get());
    node.SetDirection(Direction(yaw) * 3.0f);
    node.Start(0.0f);
    const char* names[] = {"Neck", "Chest", "Upperbody", "Pelvis"};
    MATRIX before[4];
    for (int i = 0; i < 4; ++i)
      before[i] = figure.World(names[i]);
    const MATRIX rootBefore = figure.m_Root->m_Rotation;
    ASSERT_TRUE(node.Update(0.1f, figure.m_Pose));
    for (int i = 0; i < 4; ++i)
    {
      const MATRIX change = Change(before[i], figure.World(names[i]));
      EXPECT_NEAR(AngleOf(change), std::fabs(yaw) * float(4 - i) / 4.0f, 1e-3f) << names[i];
      EXPECT_TRUE(figure.Record(names[i]).m_Flags & POSE_ROTATION) << names[i];
      // About the vertical: the facing swings round without tipping.
      VECTOR3 forward;
      TransformNormal(forward, VECTOR3(0, 0, 1), change);
      EXPECT_NEAR(forward.y, 0.0f, 1e-3f) << names[i];
      if (i == 0)
        ExpectNear(forward, Direction(yaw), 1e-3f, "neck faces the direction");
    }
    EXPECT_TRUE(figure.m_Root->m_Rotation.NearlyEqual(rootBefore, 0.0f));
    EXPECT_TRUE(figure.PoseFinite());
  }
}

TEST(UPPERBODYADJUST_NODE_TEST, NearForwardInactiveOrShortChains)
{
  // Within acos(0.98) of the facing nothing turns.
  {
    BODY_FIGURE figure;
    UPPERBODYADJUST_NODE node(figure.m_Root.get());
    node.SetDirection(Direction(0.19f));
    node.Start(0.0f);
    node.Update(0.1f, figure.m_Pose);
    for (const char* name : {"Neck", "Chest", "Upperbody", "Pelvis"})
      EXPECT_EQ(figure.Record(name).m_Flags & POSE_ROTATION, 0u) << name;
    // Just beyond it the spine turns; an inactive node leaves it.
    node.SetDirection(Direction(0.21f));
    node.SetActive(false);
    node.Update(0.1f, figure.m_Pose);
    EXPECT_EQ(figure.Record("Neck").m_Flags & POSE_ROTATION, 0u);
    node.SetActive(true);
    node.Update(0.1f, figure.m_Pose);
    EXPECT_TRUE(figure.Record("Neck").m_Flags & POSE_ROTATION);
  }
  // A chain of two links turns the neck by two quarters; straight behind
  // turns about the model's up rather than giving no axis.
  for (const float yaw : {1.2f, PI})
  {
    GROUP_NODE built;
    built.SetName("Short");
    AddBone(AddBone(&built, "Neck", {0, 1.5f, 0}, 0.1f, Upright()), "Head", {-0.1f, 0, 0}, 0.2f);
    std::unique_ptr<SCENE_NODE> root = ReloadThroughObjectFile(&built);
    ASSERT_TRUE(root);
    POSE* pose = CreatePoseFromHierarchy(root.get());
    ASSERT_TRUE(pose);
    UPPERBODYADJUST_NODE node(root.get());
    ASSERT_EQ(node.GetChainCount(), 2);
    node.SetDirection(Direction(yaw));
    node.Start(0.0f);
    SCENE_NODE* neck = FindNodeByName(root.get(), "Neck");
    MATRIX before, after;
    ASSERT_TRUE(ComputePosedNodeMatrix(root.get(), neck, *pose, before));
    node.Update(0.1f, pose);
    ASSERT_TRUE(ComputePosedNodeMatrix(root.get(), neck, *pose, after));
    EXPECT_NEAR(AngleOf(Change(before, after)), yaw / 2.0f, 1e-3f);
    const POSE_BONE& record = pose->GetBones()[neck->m_BoneIndex];
    EXPECT_TRUE(IsFinite(record.m_Rotation));
  }
}
