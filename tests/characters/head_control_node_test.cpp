#include "characters/head_control_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "render/renderer.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

constexpr float DT = 1.0f / 30.0f;

float AngleBetween(VECTOR3 a, VECTOR3 b)
{
  a.Normalise();
  b.Normalise();
  return std::acos(std::clamp(DotProduct(a, b), -1.0f, 1.0f));
}

// A figure facing +z with "Head" on a spine and the eye and lid bones under
// it, saved through an object file and loaded back, its pose captured. Each
// frame the "animation" writes the head's rest rotation (or a turned one),
// the node runs and the pose is applied to the nodes, as the player does.
class HEAD_FIGURE
{
public:
  HEAD_FIGURE()
  {
    GROUP_NODE built;
    built.SetName("Figure");
    SCENE_NODE* pelvis = AddBone(&built, "Pelvis", {0, 1.0f, 0}, 0.1f);
    SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.1f, 0}, 0.1f, Upright());
    SCENE_NODE* neck = AddBone(AddBone(upper, "Chest", {-0.2f, 0, 0}, 0.1f), "Neck", {-0.3f, 0, 0}, 0.1f);
    SCENE_NODE* head = AddBone(neck, "Head", {-0.1f, 0, 0}, 0.1f);
    for (const char* name : {"eyeleft", "eyert", "toplidleft", "toplidright", "bottomlidleft", "bottomlidright"})
      AddBone(head, name, {-0.05f, 0.08f, 0.03f}, 0.1f);
    m_Root = ReloadThroughObjectFile(&built);
    if (m_Root)
      m_Pose = CreatePoseFromHierarchy(m_Root.get());
    EXPECT_TRUE(m_Pose);
    m_Head = FindNodeByName(m_Root.get(), "Head");
    Apply();
  }

  // Bones take their world matrices from the applied pose.
  void Apply() { UpdateTreeWorldFromPose(m_Root.get(), *m_Pose, MATRIX(), VECTOR3(1, 1, 1)); }

  POSE_BONE& HeadRecord() { return m_Pose->GetBones()[m_Head->m_BoneIndex]; }
  VECTOR3 HeadPosition() const { return {0.0f, 1.7f, 0.0f}; }
  // Where the head faces now, in the world.
  VECTOR3 Facing() const
  {
    VECTOR3 f = m_Head->m_WorldMatrix.GetRow(1);
    f.Normalise();
    return f;
  }
  // The facing the node settles on for a wanted world direction: the eyes
  // sit 0.07 along the neck's first axis (down) from the head's centre.
  static VECTOR3 Settled(const VECTOR3& wanted)
  {
    VECTOR3 f = wanted + VECTOR3(0.0f, -0.07f, 0.0f);
    f.Normalise();
    return f;
  }
  void Frame(HEADCONTROL_NODE& node, const QUATERNION& animated = QUATERNION(0, 0, 0, 1))
  {
    HeadRecord().m_Rotation = animated;
    HeadRecord().m_Flags |= POSE_ROTATION;
    EXPECT_TRUE(node.Update(DT, m_Pose));
    Apply();
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root
  SCENE_NODE* m_Head = nullptr;
};

VECTOR3 Side(float yaw, float distance = 2.0f)
{
  return VECTOR3(std::sin(yaw), 0.0f, std::cos(yaw)) * distance;
}

} // namespace

TEST(HEADCONTROL_NODE_TEST, FindsHeadEyesAndLidsAndStartsInDefaultMode)
{
  HEAD_FIGURE figure;
  HEADCONTROL_NODE node(figure.m_Root.get());
  EXPECT_EQ(node.GetType(), ANIM_NODE_HEADCONTROL);
  EXPECT_STREQ(node.GetName(), "HEADCONTROL");
  EXPECT_EQ(node.GetHead(), figure.m_Head);
  const char* names[] = {"eyeleft", "eyert", "toplidleft", "toplidright", "bottomlidleft", "bottomlidright"};
  for (int i = 0; i < HEAD_EYE_BONE_COUNT; ++i)
    EXPECT_EQ(node.GetEyeBone(i), FindNodeByName(figure.m_Head, names[i])) << names[i];
  EXPECT_EQ(node.GetEyeBone(HEAD_EYE_BONE_COUNT), nullptr);
  EXPECT_FALSE(node.IsLookingAtPoint());
  EXPECT_EQ(node.GetLookObject(), nullptr);
  EXPECT_EQ(node.GetLookPoint(), VECTOR3(0, 1.7f, 0));
  EXPECT_FALSE(node.IsSettled());
  for (int pair = 0; pair < 3; ++pair)
  {
    EXPECT_FLOAT_EQ(node.GetAngleLimit(pair, 0), 0.785398f);
    EXPECT_FLOAT_EQ(node.GetAngleLimit(pair, 1), -0.785398f);
  }
  EXPECT_EQ(node.GetUpperBodyAdjust().GetType(), ANIM_NODE_UPPERBODYADJUST);
  EXPECT_EQ(node.GetUpperBodyAdjust().GetChainLink(0), FindNodeByName(figure.m_Root.get(), "Neck"));
  node.Start(0.0f);
  EXPECT_FALSE(node.GetUpperBodyAdjust().IsActive());
}

TEST(HEADCONTROL_NODE_TEST, StepTurnSpeedAcceleratesBrakesAndStops)
{
  struct CASE
  {
    float angle, dt, speed;
    bool moves;
    float speedAfter, step;
  } cases[] = {
      {0.02f, 0.1f, 2.0f, false, 0.0f, 0.0f},   // within the stop angle: halts
      {0.025f, 0.1f, 2.0f, false, 0.0f, 0.0f},  // the stop angle itself
      {1.0f, 0.1f, 0.0f, true, 0.35f, 0.035f},  // from rest: accelerates
      {10.0f, 0.1f, 3.4f, true, 3.5f, 0.35f},   // capped at the top speed
      {0.1f, 0.1f, 3.5f, true, 3.15f, 0.1f},    // inside the braking distance: brakes, step clipped to the angle
      {0.03f, 0.2f, 0.5f, true, 0.1f, 0.02f},   // never slower than 0.1 while moving
      {0.5f, 0.1f, 1.8f, true, 2.15f, 0.215f},  // braking distance 1.8^2/7 = 0.463: still accelerating
      {0.45f, 0.1f, 1.8f, true, 1.45f, 0.145f}, // just inside it: braking
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.angle);
    float speed = c.speed, step = -1.0f;
    EXPECT_EQ(HEADCONTROL_NODE::StepTurnSpeed(c.angle, c.dt, speed, step), c.moves);
    EXPECT_NEAR(speed, c.speedAfter, 1e-5f);
    if (c.moves)
    {
      EXPECT_NEAR(step, c.step, 1e-5f);
    }
  }
}

// The head turns onto a point or an object (through the renderer or the
// nodes' own transform step) at no more than the top speed, then stops.
TEST(HEADCONTROL_NODE_TEST, ConvergesOnPointOrObject)
{
  for (const bool useObject : {false, true})
    for (const bool useRenderer : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "object " << useObject << " renderer " << useRenderer);
      DestroyGlobalRenderer();
      RENDERER* renderer = useRenderer ? CreateGlobalRenderer() : nullptr;
      {
        HEAD_FIGURE figure;
        HEADCONTROL_NODE node(figure.m_Root.get(), renderer);
        node.Start(0.0f);
        const VECTOR3 wanted = Side(-0.7f) + VECTOR3(0, 0.3f, 0);
        GROUP_NODE object;
        object.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        object.SetPosition(figure.HeadPosition() + wanted);
        if (useObject)
          node.SetLookObject(&object);
        else
          node.SetLookPoint(figure.HeadPosition() + wanted);
        VECTOR3 previous = figure.Facing();
        float largest = 0.0f;
        for (int frame = 0; frame < 90; ++frame)
        {
          figure.Frame(node);
          const VECTOR3 facing = figure.Facing();
          largest = std::max(largest, AngleBetween(previous, facing));
          previous = facing;
        }
        EXPECT_LT(AngleBetween(figure.Facing(), HEAD_FIGURE::Settled(wanted)), 0.026f);
        EXPECT_LE(largest, HEAD_TOP_TURN_SPEED * DT + 1e-4f);
        EXPECT_GT(largest, 0.3f * HEAD_TOP_TURN_SPEED * DT); // it did turn, over many frames
        EXPECT_EQ(node.GetTurnSpeed(), 0.0f);
        VECTOR3 direction = node.GetLookDirection();
        VECTOR3 unit = wanted;
        unit.Normalise();
        EXPECT_NEAR(DotProduct(direction, unit), 1.0f, 1e-4f);
        // Stopped: further frames leave it where it is.
        figure.Frame(node);
        EXPECT_LT(AngleBetween(previous, figure.Facing()), 1e-5f);
        EXPECT_FALSE(figure.HeadRecord().m_Flags & POSE_ROTATION) << "applied";
      }
      DestroyGlobalRenderer();
    }
}

// A target 90 degrees to the side is beyond the 80-degree reach: the head
// drifts back to the animated facing instead of following, and stops there.
TEST(HEADCONTROL_NODE_TEST, DriftsBackFromNinetyDegreesAndSettles)
{
  HEAD_FIGURE figure;
  HEADCONTROL_NODE node(figure.m_Root.get());
  node.Start(0.0f);
  node.SetLookPoint(figure.HeadPosition() + Side(0.8f));
  for (int frame = 0; frame < 60; ++frame)
    figure.Frame(node);
  const VECTOR3 forward(0, 0, 1);
  ASSERT_GT(AngleBetween(figure.Facing(), forward), 0.7f);

  node.SetLookPoint(figure.HeadPosition() + Side(PI / 2.0f));
  float last = AngleBetween(figure.Facing(), forward);
  for (int frame = 0; frame < 60; ++frame)
  {
    figure.Frame(node);
    const float now = AngleBetween(figure.Facing(), forward);
    EXPECT_LE(now, last + 1e-5f) << frame;
    last = now;
  }
  EXPECT_LT(last, 1e-3f);
  EXPECT_EQ(node.GetTurnSpeed(), 0.0f);
  figure.Frame(node);
  EXPECT_LT(AngleBetween(figure.Facing(), forward), 1e-3f);
}

// From a point on the left to one on the right the speed carries over (no
// reset, no jump) and braking brings the head onto the new point.
TEST(HEADCONTROL_NODE_TEST, SwitchingSidesKeepsTheMomentum)
{
  HEAD_FIGURE figure;
  HEADCONTROL_NODE node(figure.m_Root.get());
  node.Start(0.0f);
  node.SetLookPoint(figure.HeadPosition() + Side(0.9f));
  for (int frame = 0; frame < 8; ++frame)
    figure.Frame(node);
  const float before = node.GetTurnSpeed();
  ASSERT_GT(before, 0.5f);
  node.SetLookPoint(figure.HeadPosition() + Side(-0.9f));
  float speed = before;
  VECTOR3 previous = figure.Facing();
  for (int frame = 0; frame < 90; ++frame)
  {
    figure.Frame(node);
    if (frame == 0)
    {
      EXPECT_NEAR(node.GetTurnSpeed(), before + HEAD_TURN_ACCELERATION * DT, 1e-4f);
    }
    if (node.GetTurnSpeed() != 0.0f)
    {
      EXPECT_LE(std::fabs(node.GetTurnSpeed() - speed), HEAD_TURN_ACCELERATION * DT + 1e-4f) << frame;
    }
    speed = node.GetTurnSpeed();
    const VECTOR3 facing = figure.Facing();
    EXPECT_LE(AngleBetween(previous, facing), HEAD_TOP_TURN_SPEED * DT + 1e-4f) << frame;
    previous = facing;
  }
  EXPECT_LT(AngleBetween(figure.Facing(), HEAD_FIGURE::Settled(Side(-0.9f))), 0.026f);
}

// A target straight ahead of the eyes leaves the rotation as it was and
// stops the head.
TEST(HEADCONTROL_NODE_TEST, TargetStraightAheadChangesNothing)
{
  HEAD_FIGURE figure;
  HEADCONTROL_NODE node(figure.m_Root.get());
  node.Start(0.0f);
  node.SetTurnSpeed(2.0f);
  node.SetLookPoint(figure.HeadPosition() + VECTOR3(0, 0.07f, 2.0f));
  figure.HeadRecord().m_Rotation = QUATERNION(0, 0, 0, 1);
  figure.HeadRecord().m_Flags |= POSE_ROTATION;
  node.Update(DT, figure.m_Pose);
  const QUATERNION& q = figure.HeadRecord().m_Rotation;
  EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f);
  EXPECT_EQ(node.GetTurnSpeed(), 0.0f);
  EXPECT_EQ(figure.HeadRecord().m_Position, figure.m_Head->m_Position);
  EXPECT_TRUE(figure.HeadRecord().m_Flags & POSE_POSITION);

  // A point on the head itself gives no direction: nothing is written.
  node.SetLookPoint(figure.m_Head->GetWorldPosition());
  EXPECT_EQ(node.GetLookDirection(), VECTOR3(0, 0, 0));
  figure.HeadRecord().m_Flags = POSE_CAPTURED;
  node.Update(DT, figure.m_Pose);
  EXPECT_EQ(figure.HeadRecord().m_Flags, POSE_CAPTURED);
}

// Default mode: facing forward settles at once and the node then leaves the
// head to the animation until a look object is set; LookForward holds the
// head where it is. The eyes and lids are never written.
TEST(HEADCONTROL_NODE_TEST, DefaultModeSettlesAndLeavesTheHead)
{
  HEAD_FIGURE figure;
  HEADCONTROL_NODE node(figure.m_Root.get());
  node.Start(0.0f);
  figure.Frame(node);
  EXPECT_TRUE(node.IsSettled());
  EXPECT_EQ(node.GetLookDirection(), VECTOR3(0, 0, 1));

  // The animation turns the head; settled, the node follows it untouched.
  QUATERNION turned;
  turned.SetFromAxisAngle(VECTOR3(1, 0, 0), 0.5f);
  for (int frame = 0; frame < 5; ++frame)
  {
    figure.HeadRecord().m_Rotation = turned;
    figure.HeadRecord().m_Flags |= POSE_ROTATION;
    node.Update(DT, figure.m_Pose);
    EXPECT_EQ(figure.HeadRecord().m_Rotation, turned);
    EXPECT_FALSE(figure.HeadRecord().m_Flags & POSE_POSITION);
    figure.Apply();
  }
  EXPECT_TRUE(node.IsSettled());
  EXPECT_GT(AngleBetween(figure.Facing(), VECTOR3(0, 0, 1)), 0.45f);

  // Setting a look object (none: the default mode again) unsettles it, and the
  // head comes back to two metres ahead, eyes and all.
  node.SetLookObject(nullptr);
  EXPECT_FALSE(node.IsSettled());
  for (int frame = 0; frame < 60; ++frame)
    figure.Frame(node, turned);
  EXPECT_LT(AngleBetween(figure.Facing(), HEAD_FIGURE::Settled(VECTOR3(0, 0, 2))), 0.026f);
  for (int i = 0; i < HEAD_EYE_BONE_COUNT; ++i)
  {
    const POSE_BONE& eye = figure.m_Pose->GetBones()[node.GetEyeBone(i)->m_BoneIndex];
    EXPECT_EQ(eye.m_Flags & (POSE_ROTATION | POSE_POSITION), 0u) << i;
  }

  // LookForward: settled, modes cleared, the current rotation held in the pose.
  node.SetLookPoint(VECTOR3(5, 5, 5));
  node.LookForward();
  EXPECT_TRUE(node.IsSettled());
  EXPECT_FALSE(node.IsLookingAtPoint());
  EXPECT_EQ(node.GetLookObject(), nullptr);
  QUATERNION held;
  held.SetFromMatrix(figure.m_Head->m_Rotation);
  EXPECT_EQ(figure.HeadRecord().m_Rotation, held);
  EXPECT_TRUE(figure.HeadRecord().m_Flags & POSE_ROTATION);
}

// A head at the top of its tree is solved in world space.
TEST(HEADCONTROL_NODE_TEST, HeadWithoutParentWorksInWorldSpace)
{
  BONE_NODE* built = AddBone(nullptr, "Head", {0, 1.6f, 0}, 0.1f);
  std::unique_ptr<SCENE_NODE> owned(built);
  std::unique_ptr<SCENE_NODE> head = ReloadThroughObjectFile(built);
  ASSERT_TRUE(head);
  POSE* pose = CreatePoseFromHierarchy(head.get());
  ASSERT_TRUE(pose);
  HEADCONTROL_NODE node(head.get());
  ASSERT_EQ(node.GetHead(), head.get());
  EXPECT_EQ(node.GetEyeBone(HEAD_EYE_LEFT), nullptr);
  node.Start(0.0f);
  const VECTOR3 wanted(0.0f, 2.0f * std::cos(0.5f), 2.0f * std::sin(0.5f));
  node.SetLookPoint(VECTOR3(0, 1.6f, 0) + wanted - VECTOR3(0.07f, 0, 0));
  for (int frame = 0; frame < 60; ++frame)
  {
    EXPECT_TRUE(node.Update(DT, pose));
    UpdateTreeWorldFromPose(head.get(), *pose, MATRIX(), VECTOR3(1, 1, 1));
  }
  EXPECT_LT(AngleBetween(head->m_Rotation.GetRow(1), wanted), 0.026f);
  EXPECT_EQ(node.GetTurnSpeed(), 0.0f);
}
