#include "characters/reach_composite_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/clip_binding.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

constexpr float HALF_PI = PI / 2.0f;

// The same between unit quaternions: half the rotation's angle. The reach
// turns at pi/2 radians per second of this.
float QuaternionAngle(const QUATERNION& a, const QUATERNION& b)
{
  return AngleBetweenRadians(a, b) / 2.0f;
}

// A figure facing -z with both arms hanging (each limb bone runs along its
// parent's local -x), saved as an object file and loaded back.
class ARMS_FIGURE : public LOADED_FIGURE
{
public:
  ARMS_FIGURE()
  {
    GROUP_NODE built;
    built.SetName("Figure");
    SCENE_NODE* pelvis = AddBone(&built, "Pelvis", {0, 1.0f, 0}, 0.2f);
    SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.2f, 0}, 0.35f);
    AddBone(AddBone(upper, "Neck", {0, 0.4f, 0}, 0.1f), "Head", {0, 0.15f, 0}, 0.2f);
    for (int side = 0; side < 2; ++side)
    {
      const bool left = side == 0;
      const std::string p = left ? "L" : "R";
      AddArm(upper, p, {left ? 0.1f : -0.1f, 0.35f, 0}, RotationY(left ? PI : 0.0f), BICEP, FOREARM,
             RotationZ(HALF_PI));
    }
    EXPECT_TRUE(Load(built));
    // Every record valid, as the clips under a reach leave the pose.
    for (int i = 0; m_Pose && i < m_Pose->GetCount(); ++i)
      m_Pose->GetBone(i)->m_Flags |= POSE_POSITION | POSE_ROTATION;
  }

  std::vector<QUATERNION> ArmRotations()
  {
    std::vector<QUATERNION> out;
    for (const char* name : RIGHT_ARM)
      out.push_back(Record(name).m_Rotation);
    return out;
  }
  // Somewhere in front of the right shoulder that the arm can reach.
  VECTOR3 FrontTarget() const { return WorldPosition("RBicep") + Unit({-0.2f, -0.3f, -0.9f}) * 0.45f; }
};

// The largest quaternion angle between two sets of rotations.
float LargestTurn(const std::vector<QUATERNION>& a, const std::vector<QUATERNION>& b)
{
  float largest = 0.0f;
  for (size_t i = 0; i < a.size(); ++i)
    largest = std::fmax(largest, QuaternionAngle(a[i], b[i]));
  return largest;
}

// A reach held by its owner, aimed at a point.
std::unique_ptr<REACH_COMPOSITE_NODE> MakeReach(ARMS_FIGURE& figure, const VECTOR3& target)
{
  auto reach = std::make_unique<REACH_COMPOSITE_NODE>(figure.m_Root.get(), REACH_SIDE_RIGHT);
  reach->SetAutoDelete(false);
  reach->GetArm().SetTargetPosition(target);
  reach->Start(0.0f);
  return reach;
}

} // namespace

TEST(REACH_COMPOSITE_NODE_TEST, TurnsAtALimitedRateAndArrivesOnTheSolution)
{
  ARMS_FIGURE figure;
  const VECTOR3 target = figure.FrontTarget();
  auto reach = MakeReach(figure, target);
  EXPECT_EQ(reach->GetType(), ANIM_NODE_DEFAULT);
  EXPECT_EQ(reach->GetArm().GetLimb(), REACH_LIMB_ARM);
  const float dt = 0.05f;
  int frames = 0;
  std::vector<QUATERNION> before = figure.ArmRotations();
  float firstTurn = 0.0f;
  while (!reach->HasArrived() && frames < 200)
  {
    ASSERT_TRUE(reach->Update(dt, figure.m_Pose));
    ++frames;
    const std::vector<QUATERNION> after = figure.ArmRotations();
    const float turned = LargestTurn(before, after);
    if (frames == 1)
      firstTurn = turned;
    EXPECT_LE(turned, HALF_PI * dt + 1e-3f) << "frame " << frames;
    before = after;
  }
  // Far enough that it took several frames, each at the full rate.
  EXPECT_GT(frames, 3);
  EXPECT_NEAR(firstTurn, HALF_PI * dt, 2e-3f);
  EXPECT_TRUE(reach->HasArrived());
  EXPECT_TRUE(reach->IsFinished());
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), target), 0.001f);

  // Already on the solution: arrives in its first update.
  reach->Start(0.0f);
  EXPECT_TRUE(reach->Update(dt, figure.m_Pose));
  EXPECT_TRUE(reach->HasArrived());
}

TEST(REACH_COMPOSITE_NODE_TEST, TurningDoesNotDependOnTheFrameRate)
{
  ARMS_FIGURE twoFrames;
  ARMS_FIGURE oneFrame;
  auto a = MakeReach(twoFrames, twoFrames.FrontTarget());
  auto b = MakeReach(oneFrame, oneFrame.FrontTarget());
  // Several steps, each pair of 0.05 s frames against one of 0.1 s.
  for (int step = 0; step < 3; ++step)
  {
    ASSERT_TRUE(a->Update(0.05f, twoFrames.m_Pose));
    ASSERT_TRUE(a->Update(0.05f, twoFrames.m_Pose));
    ASSERT_TRUE(b->Update(0.1f, oneFrame.m_Pose));
    ASSERT_FALSE(a->HasArrived());
    EXPECT_LT(LargestTurn(twoFrames.ArmRotations(), oneFrame.ArmRotations()), 2e-3f) << step;
  }
}

TEST(REACH_COMPOSITE_NODE_TEST, UnsolvableReachFailsWithoutArriving)
{
  ARMS_FIGURE figure;
  auto reach = MakeReach(figure, figure.WorldPosition("RBicep") + VECTOR3(0.0f, -2.0f, 0.0f));
  const std::vector<QUATERNION> before = figure.ArmRotations();
  EXPECT_FALSE(reach->Update(0.1f, figure.m_Pose));
  EXPECT_FALSE(reach->HasArrived());
  EXPECT_FALSE(reach->IsFinished());
  EXPECT_EQ(reach->GetArm().GetStatus(), REACH_STATUS_OUT_OF_REACH);
  EXPECT_EQ(LargestTurn(before, figure.ArmRotations()), 0.0f);
  EXPECT_FALSE(reach->RunToArrival(figure.m_Pose));
}

TEST(REACH_COMPOSITE_NODE_TEST, RunToArrivalAndRunNodeToEndDisposeAsAFinishWould)
{
  ARMS_FIGURE figure;
  const VECTOR3 target = figure.FrontTarget();
  {
    auto reach = MakeReach(figure, target);
    EXPECT_TRUE(reach->RunToArrival(figure.m_Pose));
    EXPECT_TRUE(reach->HasArrived());
  }
  // A graph's own reach is gone once it arrives (the leak checker sees it).
  ARMS_FIGURE other;
  auto* owned = new REACH_COMPOSITE_NODE(other.m_Root.get(), REACH_SIDE_RIGHT);
  owned->GetArm().SetTargetPosition(other.FrontTarget());
  owned->Start(0.0f);
  EXPECT_TRUE(owned->RunToArrival(other.m_Pose));
  EXPECT_LT(PointDistance(other.WorldPosition("RHand"), other.FrontTarget()), 0.001f);

  // RunNodeToEnd: a node that finishes, one already finished, one that never
  // finishes (it gives up rather than hang).
  auto* reach = new REACH_COMPOSITE_NODE(figure.m_Root.get(), REACH_SIDE_RIGHT);
  reach->GetArm().SetTargetPosition(target + VECTOR3(0.0f, 0.05f, 0.0f));
  reach->Start(0.0f);
  EXPECT_TRUE(RunNodeToEnd(reach, figure.m_Pose));
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), target + VECTOR3(0.0f, 0.05f, 0.0f)), 0.001f);
  auto done = MakeReach(figure, target);
  done->RunToArrival(figure.m_Pose);
  ASSERT_TRUE(done->IsFinished());
  EXPECT_FALSE(RunNodeToEnd(done.get(), figure.m_Pose));
  EMPTY_NODE endless(figure.m_Root.get());
  endless.SetAutoDelete(false);
  EXPECT_TRUE(RunNodeToEnd(&endless, figure.m_Pose));
  EXPECT_FALSE(endless.IsFinished());
  EXPECT_FALSE(RunNodeToEnd(nullptr, figure.m_Pose));
}

// ---------------------------------------------------------------------------

namespace
{

// A one-second clip that turns the head about z; it ends turned by the angle,
// much sooner than the four seconds the node moves toward its pose.
constexpr float CLIP_HEAD_ANGLE = 1.0f;

std::unique_ptr<ANIM_CLIP> NodClip()
{
  auto clip = UnitClip();
  AddTrack(*clip, "Head", {0.0f, 1.0f}, {AboutZRadians(0.2f), AboutZRadians(CLIP_HEAD_ANGLE)});
  return clip;
}

} // namespace

TEST(REACH_CLIP_NODE_TEST, AfterTheReachTheClipShowsOverFourSeconds)
{
  ARMS_FIGURE figure;
  auto clip = NodClip();
  REACH_CLIP_NODE node(figure.m_Root.get(), clip.get(), REACH_SIDE_RIGHT);
  node.SetAutoDelete(false);
  EXPECT_EQ(node.GetType(), ANIM_NODE_REACH);
  EXPECT_EQ(node.GetName(), nullptr);
  const VECTOR3 target = figure.FrontTarget();
  GROUP_NODE marker;
  marker.SetName("Cup");
  marker.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  marker.SetPosition(target);
  node.SetTargetNode(&marker);
  EXPECT_EQ(node.GetArm().GetTargetNode(), &marker);
  node.Start(0.0f);
  ASSERT_EQ(node.GetChildCount(), 1);
  EXPECT_EQ(node.GetChild(0), &node.GetCondition());

  const QUATERNION rest = figure.Record("Head").m_Rotation;
  int frames = 0;
  while (!node.IsClipMixPrimed() && frames < 100)
  {
    node.Update(0.1f, figure.m_Pose);
    ++frames;
  }
  ASSERT_TRUE(node.IsClipMixPrimed());
  EXPECT_GT(frames, 1);
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), target), 0.001f);
  EXPECT_NEAR(AngleBetweenRadians(figure.Record("Head").m_Rotation, rest), 0.0f, 1e-4f);

  // The head moves from the reached pose to the clip's, linearly over 4 s,
  // while the arm keeps its reach.
  for (int i = 0; i < 20; ++i)
    node.Update(0.1f, figure.m_Pose);
  EXPECT_NEAR(AngleBetweenRadians(figure.Record("Head").m_Rotation, rest), CLIP_HEAD_ANGLE * 0.5f, 2e-3f);
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), target), 0.001f);
  for (int i = 0; i < 25 && !node.IsFinished(); ++i)
    node.Update(0.1f, figure.m_Pose);
  EXPECT_TRUE(node.IsFinished());
  EXPECT_NEAR(AngleBetweenRadians(figure.Record("Head").m_Rotation, rest), CLIP_HEAD_ANGLE, 2e-3f);
  EXPECT_EQ(node.GetChildCount(), 0);

  // Started again, it reaches and plays afresh.
  node.Start(0.0f);
  EXPECT_EQ(node.GetChildCount(), 1);
  EXPECT_FALSE(node.IsClipMixPrimed());
}

TEST(REACH_CLIP_NODE_TEST, FailedReachFinishesWithoutTheClip)
{
  ARMS_FIGURE figure;
  auto clip = NodClip();
  auto* node = new REACH_CLIP_NODE(figure.m_Root.get(), clip.get(), REACH_SIDE_RIGHT);
  EMPTY_NODE graph(figure.m_Root.get());
  graph.SetAutoDelete(false);
  graph.AddChild(node);
  node->GetArm().SetTargetPosition(figure.WorldPosition("RBicep") + VECTOR3(0.0f, -2.0f, 0.0f));
  node->Start(0.0f);
  const QUATERNION rest = figure.Record("Head").m_Rotation;
  // The reach fails, the empty false branch ends the condition and the node
  // goes with it (auto-delete: the leak checker and the address checker see
  // it gone and never touched again).
  for (int i = 0; i < 5 && graph.GetChildCount() > 0; ++i)
    graph.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(graph.GetChildCount(), 0);
  EXPECT_EQ(AngleBetweenRadians(figure.Record("Head").m_Rotation, rest), 0.0f);

  // Without a clip nothing is bound: the reach cannot solve.
  REACH_CLIP_NODE unbound(figure.m_Root.get(), nullptr, REACH_SIDE_RIGHT);
  unbound.SetAutoDelete(false);
  unbound.Start(0.0f);
  unbound.Update(0.1f, figure.m_Pose);
  EXPECT_TRUE(unbound.IsFinished());
  EXPECT_FALSE(unbound.IsClipMixPrimed());
}
