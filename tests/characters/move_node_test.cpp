#include "characters/move_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_mix_nodes.h"
#include "characters/anim_path.h"
#include "characters/cycle_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

constexpr float WALK_THIGH = 0.5f;
constexpr float WALK_SHIN = 0.5f;
constexpr float HIP_HEIGHT = 1.0f;
constexpr float SWING_DEGREES = 20.0f;

// A thigh rotation: the leg hung straight down, then swung forward (positive)
// or back about the side axis.
QUATERNION Swing(float degrees)
{
  QUATERNION q;
  QuaternionMultiply(q, AboutAxis({0, 0, 1}, -90.0f), AboutAxis({1, 0, 0}, degrees));
  return q;
}

// Figure, GlobalSRT, UpperBody with a spine and two legs whose bones run
// along their local -x (thigh, shin, foot), hung down by the thigh's rest
// rotation; shinLength sets both shins (0 gives degenerate legs).
std::unique_ptr<SCENE_NODE> BuildWalker(float shinLength = WALK_SHIN)
{
  GROUP_NODE built;
  built.SetName("Figure");
  SCENE_NODE* global = AddBone(&built, "GlobalSRT", {0, 0, 0}, 0.1f);
  SCENE_NODE* upper = AddBone(global, "UpperBody", {0, HIP_HEIGHT, 0}, 0.3f);
  AddBone(upper, "Spine", {0, 0.3f, 0}, 0.3f);
  for (const char* side : {"L", "R"})
  {
    const bool left = side[0] == 'L';
    AddLeg(upper, side, {left ? -0.1f : 0.1f, 0, 0}, WALK_THIGH, shinLength, Swing(0.0f).ToMatrix());
  }
  return ReloadThroughObjectFile(&built);
}

// A walk cycle of one second: each thigh swings between +20 and -20 degrees,
// back while its foot is down, forward while it swings.
std::unique_ptr<ANIM_CLIP> BuildWalkClip()
{
  auto clip = PhaseMarkedWalkClip();
  const float b = SWING_DEGREES;
  auto add = [&](const char* name, std::vector<float> times, std::vector<float> angles) {
    NODE_ANIMATION& track = AddTrack(*clip, name, std::move(times));
    for (float angle : angles)
      track.m_RotationKeys.push_back(Swing(angle));
    if (angles.empty())
      track.m_RotationKeys.assign(track.m_KeyTimes.size(), QUATERNION(0, 0, 0, 1));
  };
  add("LThigh", {0.0f, 0.02f, 0.52f, 1.0f}, {0.92f * b, b, -b, 0.92f * b});
  add("RThigh", {0.0f, 0.48f, 0.95f, 1.0f}, {-0.81f * b, b, -b, -0.81f * b});
  // Knees straight unless the leg solve bends them.
  add("LShin", {0.0f}, {});
  add("RShin", {0.0f}, {});
  return clip;
}

// Ground as a height function of z: probes test segments against it and
// report how far along the segment they meet it.
using HEIGHT = std::function<float(float z)>;

MOVE_GROUND_PROBE ProbeOf(HEIGHT height)
{
  return [height](const VECTOR3& start, const VECTOR3& end, float& offset) {
    const int steps = 256;
    const VECTOR3 span = end - start;
    for (int i = 0; i <= steps; ++i)
    {
      const VECTOR3 at = start + span * (float(i) / float(steps));
      if (at.y <= height(at.z))
      {
        // Vertical segments meet the ground exactly.
        if (span.x == 0.0f && span.z == 0.0f)
          offset = start.y - height(start.z);
        else
          offset = (at - start).Length();
        return true;
      }
    }
    return false;
  };
}

std::unique_ptr<PATH> StraightPath(float length)
{
  const VECTOR3 points[3] = {{0, 0, 0}, {0, 0, length * 0.5f}, {0, 0, length}};
  return BuildPathFromPoints(points, 3, {0, 0, 1}, nullptr, nullptr, nullptr, nullptr, PATH_SAMPLES_PER_SEGMENT);
}

// A figure walking a straight path: the test drives frames as the player does
// (update, pose back into the bones, world matrices).
class WALK
{
public:
  explicit WALK(HEIGHT height = [](float) { return 0.0f; }, float pathLength = 8.0f, float shinLength = WALK_SHIN)
  {
    m_Root = BuildWalker(shinLength);
    if (!m_Root)
      return;
    m_Pose = CreatePoseFromHierarchy(m_Root.get());
    m_Clip = BuildWalkClip();
    m_Cycle = std::make_unique<CYCLE_NODE>(m_Clip.get(), m_Root.get());
    m_Cycle->SetAutoDelete(false);
    m_Node = std::make_unique<MOVE_NODE>(m_Root.get(), m_Cycle.get(), ProbeOf(height));
    m_Node->SetAutoDelete(false);
    m_Node->SetPath(StraightPath(pathLength));
  }

  // One frame; false when the walk ended in it.
  bool Frame(float dt)
  {
    const bool going = m_Node->Update(dt, m_Pose);
    m_Pose->ApplyToNodes();
    // The renderer keeps the bones' world matrices; here the feet need them.
    for (const char* foot : {"LFoot", "RFoot"})
      ComputeChainWorldMatrices(m_Root.get(), FindNodeByName(m_Root.get(), foot));
    return going;
  }

  VECTOR3 WorldOf(const char* name) const
  {
    MATRIX matrix;
    ComputePosedNodeMatrix(m_Root.get(), FindNodeByName(m_Root.get(), name), *m_Pose, matrix);
    return matrix.GetTranslation();
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root
  std::unique_ptr<ANIM_CLIP> m_Clip;
  std::unique_ptr<CYCLE_NODE> m_Cycle;
  std::unique_ptr<MOVE_NODE> m_Node;
};

} // namespace

TEST(MOVE_NODE_SETUP, FindsLegsAndDrivesTheCycleByPhase)
{
  WALK walk;
  ASSERT_TRUE(walk.m_Root);
  MOVE_NODE& node = *walk.m_Node;
  EXPECT_EQ(node.GetType(), ANIM_NODE_MOVE);
  EXPECT_STREQ(node.GetName(), "MOVE");
  EXPECT_FLOAT_EQ(node.GetLeftThighLength(), WALK_THIGH);
  EXPECT_FLOAT_EQ(node.GetRightShinLength(), WALK_SHIN);
  EXPECT_TRUE(walk.m_Cycle->IsMeasuring());
  EXPECT_GT(walk.m_Cycle->GetStride(), 0.5f);
  EXPECT_NEAR(node.GetPathLength(), 8.0f, 1e-3f);

  // An absent path changes nothing; a new one restarts the walk.
  node.SetPath(nullptr);
  EXPECT_NEAR(node.GetPathLength(), 8.0f, 1e-3f);
  node.SetPath(StraightPath(3.0f));
  EXPECT_NEAR(node.GetPathLength(), 3.0f, 1e-3f);
  EXPECT_EQ(node.GetDistance(), 0.0f);
}

namespace
{

float Distance(const VECTOR3& a, const VECTOR3& b)
{
  return (a - b).Length();
}

} // namespace

// The two-bone solve on the walker's left leg, read back through the posed
// matrices: the foot lands on reachable targets, points at far ones, and a
// leg with no plane or no length is left alone.
class MOVE_NODE_LEG : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Root = BuildWalker();
    ASSERT_TRUE(m_Root);
    m_Pose = CreatePoseFromHierarchy(m_Root.get());
    // The figure stands somewhere, turned 30 degrees.
    POSE_BONE& first = *m_Pose->GetBone(0);
    first.m_Position = {1.0f, 0.2f, 2.0f};
    first.m_Rotation = AboutAxis({0, 1, 0}, 30.0f);
    first.m_Flags |= POSE_POSITION | POSE_ROTATION;
    m_Thigh = m_Pose->GetBone(Node("LThigh")->m_BoneIndex);
    m_Shin = m_Pose->GetBone(Node("LShin")->m_BoneIndex);
    m_Hip = World("LThigh");
    MATRIX body;
    ComputePosedNodeMatrix(m_Root.get(), Node("UpperBody"), *m_Pose, body);
    m_Forward = body.GetRow(2);
    m_Knee = m_Hip - m_Forward;
    // UpperBody carries no rotation of its own here.
    m_Body = first.m_Rotation;
  }

  SCENE_NODE* Node(const char* name) const { return FindNodeByName(m_Root.get(), name); }
  VECTOR3 World(const char* name) const
  {
    MATRIX matrix;
    ComputePosedNodeMatrix(m_Root.get(), Node(name), *m_Pose, matrix);
    return matrix.GetTranslation();
  }
  bool Solve(const VECTOR3& target, float thigh = WALK_THIGH, float shin = WALK_SHIN)
  {
    return MOVE_NODE::SolveLeg(m_Hip, target, m_Knee, m_Thigh, m_Shin, thigh, shin, m_Body);
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr;
  POSE_BONE* m_Thigh = nullptr;
  POSE_BONE* m_Shin = nullptr;
  VECTOR3 m_Hip;
  VECTOR3 m_Forward;
  VECTOR3 m_Knee;
  QUATERNION m_Body;
};

TEST_F(MOVE_NODE_LEG, ReachableTargetsPutTheFootOnThemWithTheKneeForward)
{
  const VECTOR3 down{0, -1, 0};
  const VECTOR3 side = CrossProduct(m_Forward, down);
  const VECTOR3 targets[] = {
      m_Hip + down * 0.9f,                                  // almost straight
      m_Hip + down * 0.6f + m_Forward * 0.3f,               // foot ahead
      m_Hip + down * 0.7f - m_Forward * 0.4f,               // foot behind
      m_Hip + down * 0.5f + side * 0.2f + m_Forward * 0.1f, // out to the side
      m_Hip + down * 0.2f + m_Forward * 0.1f,               // knee tucked up
  };
  for (const VECTOR3& target : targets)
  {
    ASSERT_TRUE(Solve(target));
    EXPECT_LT(Distance(World("LFoot"), target), 1e-3f) << target.x << " " << target.y << " " << target.z;
    // The knee bends away from the hint, forward of the hip-foot line.
    const VECTOR3 knee = World("LShin");
    const VECTOR3 middle = (m_Hip + target) * 0.5f;
    EXPECT_GT(DotProduct(knee - middle, m_Forward), 0.0f);
    EXPECT_NEAR(Distance(knee, m_Hip), WALK_THIGH, 1e-4f);
  }
}

TEST_F(MOVE_NODE_LEG, FarTargetGetsAStraightLegPointingAtIt)
{
  const VECTOR3 target = m_Hip + VECTOR3{0.3f, -1.5f, 0.4f};
  EXPECT_FALSE(Solve(target));
  EXPECT_EQ(m_Shin->m_Rotation, QUATERNION(0, 0, 0, 1));
  const VECTOR3 foot = World("LFoot");
  EXPECT_NEAR(Distance(foot, m_Hip), WALK_THIGH + WALK_SHIN, 1e-4f);
  VECTOR3 way = target - m_Hip;
  way.Normalise();
  EXPECT_LT(Distance(foot, m_Hip + way * (WALK_THIGH + WALK_SHIN)), 1e-3f);
}

TEST_F(MOVE_NODE_LEG, DegenerateLegsWriteNothing)
{
  const float nan = std::nanf("");
  struct CASE
  {
    const char* what;
    VECTOR3 target;
    VECTOR3 knee;
    float thigh;
    float shin;
  };
  const VECTOR3 below = m_Hip + VECTOR3{0, -0.8f, 0};
  const CASE cases[] = {
      {"target at the hip", m_Hip, m_Knee, WALK_THIGH, WALK_SHIN},
      {"knee hint at the hip", below, m_Hip, WALK_THIGH, WALK_SHIN},
      {"knee hint along the leg", below, m_Hip + VECTOR3{0, -0.3f, 0}, WALK_THIGH, WALK_SHIN},
      {"thigh of length 0", below, m_Knee, 0.0f, WALK_SHIN},
      {"shin of length 0", below, m_Knee, WALK_THIGH, 0.0f},
      {"target not a number", {nan, 0, 0}, m_Knee, WALK_THIGH, WALK_SHIN},
      {"infinite length", below, m_Knee, INFINITY, WALK_SHIN},
  };
  for (const CASE& c : cases)
  {
    m_Thigh->m_Flags = 0;
    m_Shin->m_Flags = 0;
    const QUATERNION thighBefore = m_Thigh->m_Rotation;
    const QUATERNION shinBefore = m_Shin->m_Rotation;
    EXPECT_FALSE(MOVE_NODE::SolveLeg(m_Hip, c.target, c.knee, m_Thigh, m_Shin, c.thigh, c.shin, m_Body)) << c.what;
    EXPECT_EQ(m_Thigh->m_Flags, 0u) << c.what;
    EXPECT_EQ(m_Shin->m_Flags, 0u) << c.what;
    EXPECT_EQ(m_Thigh->m_Rotation, thighBefore) << c.what;
    EXPECT_EQ(m_Shin->m_Rotation, shinBefore) << c.what;
  }
  // Missing pose bones are refused as well.
  EXPECT_FALSE(MOVE_NODE::SolveLeg(m_Hip, below, m_Knee, nullptr, m_Shin, WALK_THIGH, WALK_SHIN, m_Body));
}

// A plane facing straight down -z has no tilt axis: the solve must still
// turn it the right way round.
TEST_F(MOVE_NODE_LEG, LegPlaneFacingEitherWayAlongZ)
{
  for (float sign : {1.0f, -1.0f})
  {
    const VECTOR3 hip{0, 1, 0};
    const VECTOR3 target{0.3f * sign, 0.2f, 0};
    const VECTOR3 knee{0, 1.5f, 0};
    POSE_BONE thigh;
    POSE_BONE shin;
    ASSERT_TRUE(MOVE_NODE::SolveLeg(hip, target, knee, &thigh, &shin, WALK_THIGH, WALK_SHIN, {0, 0, 0, 1}));
    // Thigh and shin along their local -x, through the rotations written.
    const VECTOR3 along{-1, 0, 0};
    VECTOR3 thighWay, shinLocal, shinWay;
    TransformNormal(thighWay, along * WALK_THIGH, thigh.m_Rotation.ToMatrix());
    TransformNormal(shinLocal, along * WALK_SHIN, shin.m_Rotation.ToMatrix());
    TransformNormal(shinWay, shinLocal, thigh.m_Rotation.ToMatrix());
    EXPECT_LT(Distance(hip + thighWay + shinWay, target), 1e-3f) << sign;
  }
}

TEST(MOVE_NODE_WALK, FlatWalkKeepsPlantedFeetAndEndsAtThePathEnd)
{
  WALK walk([](float) { return 0.0f; }, 4.0f);
  ASSERT_TRUE(walk.m_Root);
  MOVE_NODE& node = *walk.m_Node;
  node.Start(0.0f);
  EXPECT_TRUE(node.IsLeftLegIK());
  EXPECT_TRUE(node.IsRightLegIK());
  EXPECT_FLOAT_EQ(node.GetPhase(), 0.52f);
  EXPECT_EQ(node.GetDistance(), 0.0f);

  VECTOR3 plantedAt;
  bool wasPlanted = false;
  int plantedFrames = 0;
  bool ended = false;
  float lastDistance = 0.0f;
  for (int frame = 0; frame < 400 && !ended; ++frame)
  {
    ended = !walk.Frame(0.04f);
    ASSERT_TRUE(PoseIsFinite(*walk.m_Pose));
    if (ended)
      break;
    EXPECT_GE(node.GetDistance(), lastDistance);
    lastDistance = node.GetDistance();
    // A planted foot's target is its landing spot, unmoved while it stays down.
    const bool planted = node.IsLeftDown() && !node.IsLeftPlanned();
    if (planted)
    {
      EXPECT_EQ(node.GetLegTargets().m_LeftTarget, node.GetLeftEnd());
      if (wasPlanted)
      {
        EXPECT_EQ(node.GetLeftEnd(), plantedAt);
      }
      plantedAt = node.GetLeftEnd();
      ++plantedFrames;
    }
    wasPlanted = planted;
    // Level steps switch the leg solve off for good.
    if (node.GetLeftLandingTime() > 0.0f)
    {
      EXPECT_FALSE(node.IsLeftLegIK());
    }
    if (!node.IsEndMet())
    {
      EXPECT_EQ(node.GetLeftFactor(), 1.0f);
      EXPECT_EQ(node.GetRightFactor(), 1.0f);
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_GT(plantedFrames, 20);
  EXPECT_FALSE(node.IsRightLegIK());
  EXPECT_TRUE(node.IsFinished());
  // The root stands at the path's end and "GlobalSRT" is cleared.
  const POSE_BONE& first = *walk.m_Pose->GetBone(0);
  EXPECT_NEAR(first.m_Position.z, 4.0f, 1e-3f);
  EXPECT_NEAR(first.m_Position.x, 0.0f, 1e-4f);
  SCENE_NODE* global = FindNodeByName(walk.m_Root.get(), "GlobalSRT");
  EXPECT_EQ(global->m_Position, VECTOR3(0, 0, 0));
  EXPECT_NEAR(walk.m_Root->m_Position.z, 4.0f, 1e-3f);
}

// Frames are cut into thirtieths: a frame of 0.1 s takes two whole steps
// and a remainder of 1/30 s. Each step adds the stride factor of its own
// phase (counted from the phase after the frame), the remainder that of the
// last step. The left factor rules before P9 = 0.9, the right one after.
TEST(MOVE_NODE_WALK, SubStepsOfAThirtiethTakeTheFactorOfTheirPhase)
{
  struct CASE
  {
    float from;      // phase before the 0.1 s frame
    int leftSteps;   // of the three thirtieths
  };
  // From 0.71: steps at 0.8433 and 0.8767, remainder at 0.8767 (a third
  // whole step would land at 0.91, past P9). From 0.75: 0.8833 (left), 0.9167.
  for (const CASE& c : {CASE{0.71f, 3}, CASE{0.75f, 1}})
  {
    WALK walk([](float z) { return z < 1.2f ? 0.0f : -0.8f; });
    ASSERT_TRUE(walk.m_Root);
    MOVE_NODE& node = *walk.m_Node;
    node.Start(0.0f);
    int frames = 0;
    while (node.GetLeftFactor() == 1.0f && frames++ < 100)
      ASSERT_TRUE(walk.Frame(0.05f));
    ASSERT_LT(node.GetPhase(), c.from);
    ASSERT_TRUE(walk.Frame(c.from - node.GetPhase()));
    const float before = node.GetDistance();
    const float left = node.GetLeftFactor();
    const float right = node.GetRightFactor();
    ASSERT_LT(left, right);
    ASSERT_TRUE(walk.Frame(0.1f));
    EXPECT_NEAR(node.GetPhase(), c.from + 0.1f, 1e-5f);
    const float perSecond = walk.m_Cycle->GetStride() / walk.m_Cycle->GetLength();
    const float thirtieth = 1.0f / 30.0f;
    const float expected =
        perSecond * thirtieth * (float(c.leftSteps) * left + float(3 - c.leftSteps) * right);
    EXPECT_NEAR(node.GetDistance() - before, expected, 1e-5f) << c.from;
  }
}

// Landing more than 0.6 from the last landing height shortens the step by
// 0.8 at a time; the seventh shortening leaves 0.2097152 and is the last.
TEST(MOVE_NODE_WALK, StepShorteningStopsAfterTheSeventh)
{
  struct CASE
  {
    float drop;
    float factor;
  };
  for (const CASE& c : {CASE{0.5f, 1.0f}, CASE{0.8f, 0.2097152f}})
  {
    WALK walk([c](float z) { return z < 1.2f ? 0.0f : -c.drop; });
    ASSERT_TRUE(walk.m_Root);
    MOVE_NODE& node = *walk.m_Node;
    node.Start(0.0f);
    float smallest = 1.0f;
    for (int frame = 0; frame < 200; ++frame)
    {
      if (!walk.Frame(0.05f))
        break;
      ASSERT_TRUE(PoseIsFinite(*walk.m_Pose));
      if (!node.IsEndMet())
        smallest = std::min({smallest, node.GetLeftFactor(), node.GetRightFactor()});
    }
    EXPECT_FLOAT_EQ(smallest, c.factor) << c.drop;
  }
}

// Going down a slope every landing is lower: the legs stay solved and a
// planted foot stays on its spot while the body walks over it.
TEST(MOVE_NODE_WALK, DownhillPlantedFootStaysOnItsSpot)
{
  WALK walk([](float z) { return -0.1f * z; }, 6.0f);
  ASSERT_TRUE(walk.m_Root);
  MOVE_NODE& node = *walk.m_Node;
  node.Start(0.0f);
  int checked = 0;
  for (int frame = 0; frame < 300; ++frame)
  {
    if (!walk.Frame(0.03f))
      break;
    ASSERT_TRUE(PoseIsFinite(*walk.m_Pose));
    const MOVE_LEG_TARGETS& targets = node.GetLegTargets();
    const bool planted = node.IsLeftDown() && !node.IsLeftPlanned();
    if (planted && node.IsLeftLegIK() && node.GetLeftLandingTime() > 0.0f &&
        Distance(targets.m_LeftHip, targets.m_LeftTarget) < WALK_THIGH + WALK_SHIN - 1e-3f)
    {
      EXPECT_LT(Distance(walk.WorldOf("LFoot"), node.GetLeftEnd()), 1e-3f) << frame;
      ++checked;
    }
  }
  EXPECT_TRUE(node.IsLeftLegIK());
  EXPECT_GT(checked, 5);
}

// A step down ramps the root to its own new landing height; a step up ramps
// to the height planned one step earlier and switches that leg's solve off.
TEST(MOVE_NODE_WALK, RootHeightRampsFollowTheLandings)
{
  for (const float step : {-0.3f, 0.3f})
  {
    WALK walk([step](float z) { return z < 1.2f ? 0.0f : step; });
    ASSERT_TRUE(walk.m_Root);
    MOVE_NODE& node = *walk.m_Node;
    node.Start(0.0f);
    bool leftLegBefore = true;
    bool rightLegBefore = true;
    float leftLanding = node.GetLeftLandingTime();
    int frame = 0;
    while (node.GetCurrentLandingHeight() == 0.0f && frame++ < 200)
    {
      leftLegBefore = node.IsLeftLegIK();
      rightLegBefore = node.IsRightLegIK();
      leftLanding = node.GetLeftLandingTime();
      ASSERT_TRUE(walk.Frame(0.05f));
    }
    ASSERT_NEAR(node.GetCurrentLandingHeight(), step, 1e-4f);
    const float rampsTo = node.GetHeightCurve()->Evaluate(1e6f);
    // The leg whose step landed on the new level is the one whose landing moved.
    const bool leftPlan = node.GetLeftLandingTime() != leftLanding;
    const bool legOn = leftPlan ? node.IsLeftLegIK() : node.IsRightLegIK();
    if (step < 0.0f)
    {
      EXPECT_NEAR(rampsTo, step, 1e-4f);
      EXPECT_FLOAT_EQ(node.GetPreviousLandingHeight(), 0.0f);
      EXPECT_EQ(legOn, leftPlan ? leftLegBefore : rightLegBefore);
    }
    else
    {
      EXPECT_NEAR(rampsTo, 0.0f, 1e-4f);
      EXPECT_FALSE(legOn);
    }
  }
}

TEST(MOVE_NODE_WALK, PathOfLengthZeroEndsOnTheFirstAdvance)
{
  WALK walk;
  ASSERT_TRUE(walk.m_Root);
  auto point = std::make_unique<PATH>();
  const VECTOR3 spot{2, 0, 3};
  point->SetControlPoints(&spot, 1, PATH_SPLINE_BEZIER);
  point->Build(PATH_SAMPLES_PER_SEGMENT, PATH_SPLINE_BEZIER, false, false);
  walk.m_Node->SetPath(std::move(point));
  EXPECT_EQ(walk.m_Node->GetPathLength(), 0.0f);
  walk.m_Node->Start(0.0f);
  EXPECT_TRUE(walk.Frame(0.0f));
  EXPECT_FALSE(walk.Frame(0.05f));
  EXPECT_TRUE(walk.m_Node->IsFinished());
  EXPECT_NEAR(walk.m_Pose->GetBone(0)->m_Position.x, 2.0f, 1e-5f);
  EXPECT_NEAR(walk.m_Pose->GetBone(0)->m_Position.z, 3.0f, 1e-5f);
}

TEST(MOVE_NODE_WALK, WithoutAPathOnlyTheChildrenRun)
{
  std::unique_ptr<SCENE_NODE> root = BuildWalker();
  ASSERT_TRUE(root);
  POSE* pose = CreatePoseFromHierarchy(root.get());
  auto clip = BuildWalkClip();
  CYCLE_NODE cycle(clip.get(), root.get());
  cycle.SetAutoDelete(false);
  MOVE_NODE node(root.get(), &cycle, nullptr);
  node.SetAutoDelete(false);
  node.Start(0.0f);
  std::vector<uint32_t> flags;
  for (int i = 0; i < pose->GetCount(); ++i)
    flags.push_back(pose->GetBone(i)->m_Flags);
  EXPECT_TRUE(node.Update(0.1f, pose));
  for (int i = 0; i < pose->GetCount(); ++i)
    EXPECT_EQ(pose->GetBone(i)->m_Flags, flags[size_t(i)]);
  EXPECT_FALSE(node.IsFinished());
}

// Short shins of length 0 (as a damaged object file may give): the walk
// goes on and nothing turns into NaN.
TEST(MOVE_NODE_WALK, DegenerateLegsNeverWriteNaN)
{
  WALK walk([](float z) { return -0.1f * z; }, 3.0f, 0.0f);
  ASSERT_TRUE(walk.m_Root);
  EXPECT_EQ(walk.m_Node->GetLeftShinLength(), 0.0f);
  walk.m_Node->Start(0.0f);
  // A broken frame time is ignored rather than carried in the phase.
  const float phase = walk.m_Node->GetPhase();
  EXPECT_TRUE(walk.Frame(std::nanf("")));
  EXPECT_TRUE(walk.Frame(INFINITY));
  EXPECT_EQ(walk.m_Node->GetPhase(), phase);
  int frames = 0;
  while (frames++ < 300 && walk.Frame(0.05f))
    ASSERT_TRUE(PoseIsFinite(*walk.m_Pose)) << frames;
  EXPECT_TRUE(walk.m_Node->IsFinished());
  EXPECT_TRUE(PoseIsFinite(*walk.m_Pose));
}

// Started under a parent the node fades in over 0.2 s: it moves under a new
// mix that hands it back to the parent when the fade is over.
TEST(MOVE_NODE_FADE, StartWrapsTheNodeInAFadeIn)
{
  WALK walk;
  ASSERT_TRUE(walk.m_Root);
  EMPTY_NODE parent(walk.m_Root.get());
  parent.SetAutoDelete(false);
  MOVE_NODE* node = walk.m_Node.release(); // the graph owns it from here
  node->SetAutoDelete(true);
  parent.AddChild(node);
  node->Start(0.0f);

  ASSERT_EQ(parent.GetChildCount(), 1);
  auto* mix = dynamic_cast<AMIX_NODE*>(parent.GetChild(0));
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(node->GetParent(), mix);
  EXPECT_TRUE(mix->GetHandOver());
  EXPECT_FLOAT_EQ(mix->GetEndTime(), 0.2f);
  EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(0.1f), 0.5f);
  EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(0.2f), 1.0f);

  for (int frame = 0; frame < 5; ++frame)
  {
    parent.Update(0.05f, walk.m_Pose);
    walk.m_Pose->ApplyToNodes();
  }
  ASSERT_EQ(parent.GetChildCount(), 1);
  EXPECT_EQ(parent.GetChild(0), node);
  EXPECT_EQ(node->GetParent(), &parent);
  EXPECT_GT(node->GetDistance(), 0.0f);
  parent.DeleteChildren();
}

TEST(MOVE_NODE_FADE, AFollowOnIsFadedInThroughTheLink)
{
  WALK walk;
  ASSERT_TRUE(walk.m_Root);
  EMPTY_NODE before(walk.m_Root.get());
  before.SetAutoDelete(false);
  before.SetFollowOn(walk.m_Node.get());
  walk.m_Node->Start(0.0f);
  auto* mix = dynamic_cast<AMIX_NODE*>(before.GetFollowOn());
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(walk.m_Node->GetParent(), mix);
  EXPECT_EQ(walk.m_Node->GetPrevious(), nullptr);
  // Alone, the node is not wrapped at all.
  walk.m_Node->DetachFromParent();
  walk.m_Node->Start(0.0f);
  EXPECT_EQ(walk.m_Node->GetParent(), nullptr);
}
