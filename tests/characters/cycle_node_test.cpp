#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/blend_map.h"
#include "characters/cycle_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// Pre-order bone indices of the walking figure.
enum : int
{
  FIGURE,
  GLOBAL_SRT,
  PELVIS,
  UPPER_BODY,
  HEAD,
  LEFT_THIGH,
  LEFT_FOOT,
  RIGHT_THIGH,
  RIGHT_FOOT,
  BONE_COUNT
};

struct BONE_LAYOUT
{
  const char* m_Name;
  const char* m_Parent; // null: the figure itself
  VECTOR3 m_Position;
};

// A walking figure: the root bone, a pelvis carrying the upper body and two
// legs, saved as an object file and loaded back. `withFeet` false leaves the
// foot bones out.
class FIGURE_SKELETON : public LOADED_FIGURE
{
public:
  explicit FIGURE_SKELETON(VECTOR3 worldScale = {1.0f, 1.0f, 1.0f}, bool withFeet = true, bool withPose = true)
  {
    GROUP_NODE built;
    built.SetName("Figure");
    built.m_WorldScale = worldScale;
    const std::vector<BONE_LAYOUT> bones = {
        {"GlobalSRT", nullptr, {0.0f, 0.0f, 0.0f}},       {"Pelvis", "GlobalSRT", {0.0f, 1.0f, 0.0f}},
        {"UpperBody", "Pelvis", {0.0f, 0.5f, 0.0f}},      {"Head", "UpperBody", {0.0f, 0.7f, 0.0f}},
        {"LThigh", "Pelvis", {0.2f, -0.1f, 0.1f}},        {"LFoot", "LThigh", {0.0f, -0.8f, 0.0f}},
        {"RThigh", "Pelvis", {-0.2f, -0.1f, -0.3f}},      {"RFoot", "RThigh", {0.0f, -0.8f, 0.0f}},
    };
    for (const BONE_LAYOUT& layout : bones)
    {
      const std::string name = layout.m_Name;
      if (!withFeet && (name == "LFoot" || name == "RFoot"))
        continue;
      auto* bone = new BONE_NODE();
      bone->SetName(layout.m_Name);
      bone->m_Position = layout.m_Position;
      bone->SetParent(layout.m_Parent ? FindNodeByName(&built, layout.m_Parent) : &built);
    }
    m_Root = ReloadThroughObjectFile(&built);
    if (m_Root && withPose)
      m_Pose = CreatePoseFromHierarchy(m_Root.get());
  }
};

// A cycle of one unit: keys 0..1, rate 1.
std::unique_ptr<ANIM_CLIP> UnitCycle()
{
  auto clip = UnitClip();
  // The pelvis turns a degree per hundredth of the cycle, so the angle shows the time.
  AddTrack(*clip, "Pelvis", {0.0f, 1.0f}, {AboutZ(0), AboutZ(100)});
  return clip;
}

float PelvisDegrees(FIGURE_SKELETON& skeleton)
{
  const QUATERNION& q = skeleton.Bone(PELVIS).m_Rotation;
  return 2.0f * std::atan2(q.z, q.w) * 180.0f / 3.14159265f;
}

// A walk of two seconds (keys normalised to 0..1, rate 0.5) with markers, a
// root track that would move the figure, and feet whose z falls linearly over
// the cycle: the left by 1 per cycle, the right by 1.6.
std::unique_ptr<ANIM_CLIP> TwoSecondWalkClip()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = "walk";
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 2.0f;
  clip->m_TimeScale = 0.5f;
  clip->m_HasPhaseMarkers = true;
  // P1..P10; P2 < P10 < P5 < P4 < P9 as the time remap expects.
  clip->m_PhaseMarkers = {0.0f, 0.1f, 0.5f, 0.6f, 0.2f, 0.45f, 0.7f, 0.9f, 0.65f, 0.15f};
  clip->UpdatePhaseIntervals();
  NODE_ANIMATION& root = AddTrack(*clip, "GlobalSRT", {0.0f, 1.0f}, {AboutZ(0), AboutZ(90)});
  root.m_PositionZ = Table({0.0f, 1.0f}, {0.0f, 5.0f});
  AddTrack(*clip, "Pelvis", {0.0f, 1.0f}, {AboutX(0), AboutX(0)});
  AddTrack(*clip, "UpperBody").m_PositionY = std::make_unique<CONSTANT_CURVE>(0.6f);
  AddTrack(*clip, "LFoot").m_PositionZ = Table({0.0f, 1.0f}, {0.5f, -0.5f});
  AddTrack(*clip, "RFoot").m_PositionZ = Table({0.0f, 1.0f}, {0.8f, -0.8f});
  return clip;
}

} // namespace

TEST(CYCLE_NODE_BINDING, WithoutMarkersTheRootTrackBindsLikeAnyBoneAndNothingIsMeasured)
{
  FIGURE_SKELETON skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitCycle();
  clip->m_StartTime = 0.5f;
  clip->m_EndTime = 2.5f;
  AddTrack(*clip, "RFoot");
  AddTrack(*clip, "GlobalSRT");
  AddTrack(*clip, "Nowhere");

  CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
  EXPECT_EQ(node.GetType(), ANIM_NODE_CYCLE);
  EXPECT_STREQ(node.GetName(), "CYCLE");
  EXPECT_FLOAT_EQ(node.GetLength(), 2.0f);
  EXPECT_FLOAT_EQ(node.GetStartTime(), 0.5f);
  EXPECT_FLOAT_EQ(node.GetEndTime(), 2.5f);
  EXPECT_TRUE(node.CheckFirst(7));
  EXPECT_TRUE(node.CheckSecond(-1));
  // Bone order: GlobalSRT (1), Pelvis (2), RFoot (8).
  ASSERT_EQ(node.GetMappingCount(), 3);
  EXPECT_EQ(node.GetMapping(0)->m_Track, 2);
  EXPECT_EQ(node.GetMapping(0)->m_Bone, GLOBAL_SRT);
  EXPECT_EQ(node.GetMapping(1)->m_Bone, PELVIS);
  EXPECT_EQ(node.GetMapping(2)->m_Bone, RIGHT_FOOT);

  EXPECT_FALSE(node.HasPhaseMarkers());
  EXPECT_EQ(node.GetStride(), 0.0f);
  EXPECT_EQ(node.GetUpperBodyHeight(), 0.0f);
  VECTOR3 foot{9.0f, 9.0f, 9.0f};
  node.GetLeftFootPosition(&foot);
  EXPECT_EQ(foot.x, 0.0f);
  EXPECT_EQ(foot.z, 0.0f);

  // With markers the root track is set aside.
  clip->m_HasPhaseMarkers = true;
  clip->m_PhaseMarkers = {0.0f, 0.1f, 0.5f, 0.6f, 0.2f, 0.45f, 0.7f, 0.9f, 0.65f, 0.15f};
  clip->UpdatePhaseIntervals();
  CYCLE_NODE walking(clip.get(), skeleton.m_Root.get());
  EXPECT_TRUE(walking.HasPhaseMarkers());
  EXPECT_EQ(walking.GetMappingCount(), 2);
  EXPECT_FALSE(walking.UsesBone(GLOBAL_SRT));

  // An unbound node has no clip to ask and writes nothing.
  CYCLE_NODE empty(skeleton.m_Root.get());
  empty.SetAutoDelete(false);
  EXPECT_EQ(empty.GetMarkerTime(CYCLE_P5), 0.0f);
  EXPECT_EQ(empty.GetIntervalTime(CYCLE_D3), 0.0f);
  EXPECT_FALSE(empty.HasPhaseMarkers());
  empty.Start(0.0f);
  skeleton.ClearFlags();
  EXPECT_TRUE(empty.Update(0.3f, skeleton.m_Pose));
  EXPECT_TRUE(empty.Update(5.0f, skeleton.m_Pose));
  for (int i = 0; i < BONE_COUNT; ++i)
    EXPECT_EQ(skeleton.Bone(i).m_Flags, 0u) << i;
}

TEST(CYCLE_NODE_PLAYBACK, BoneValuesAtSetTimesFollowTheClipRate)
{
  FIGURE_SKELETON skeleton({2.0f, 3.0f, 1.0f});
  ASSERT_TRUE(skeleton.m_Root);
  // Two seconds, keys normalised: half a second is a quarter of the cycle.
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_EndTime = 2.0f;
  clip->m_TimeScale = 0.5f;
  NODE_ANIMATION& spine = AddTrack(*clip, "UpperBody", {0.0f, 0.5f, 1.0f}, {AboutZ(0), AboutZ(90), AboutZ(180)});
  spine.m_PositionX = Table({0.0f, 1.0f}, {0.0f, 10.0f});
  spine.m_PositionY = std::make_unique<CONSTANT_CURVE>(4.0f);
  spine.m_ScaleZ = std::make_unique<CONSTANT_CURVE>(3.0f);

  auto node = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  EXPECT_FLOAT_EQ(node->GetPositionScale().y, 3.0f);
  skeleton.ClearFlags();
  EXPECT_TRUE(node->Update(0.5f, skeleton.m_Pose));
  EXPECT_FLOAT_EQ(node->GetTime(), 0.25f);
  const POSE_BONE& bone = skeleton.Bone(UPPER_BODY);
  EXPECT_EQ(bone.m_Flags, POSE_ROTATION | POSE_POSITION | POSE_SCALE);
  ExpectSameRotation(bone.m_Rotation, AboutZ(45));
  EXPECT_FLOAT_EQ(bone.m_Position.x, 2.5f * 2.0f); // times the world scale
  EXPECT_FLOAT_EQ(bone.m_Position.y, 4.0f * 3.0f);
  EXPECT_FLOAT_EQ(bone.m_Scale.z, 3.0f); // scales are not
  EXPECT_EQ(skeleton.Bone(GLOBAL_SRT).m_Flags, 0u);

  // Measuring: the value given is the time itself; the running time stays.
  node->SetMeasuring(true);
  EXPECT_TRUE(node->Update(1.5f, skeleton.m_Pose));
  ExpectSameRotation(skeleton.Bone(UPPER_BODY).m_Rotation, AboutZ(135));
  EXPECT_FLOAT_EQ(node->GetTime(), 0.25f);
  node->SetMeasuring(false);

  // dt = 0 samples the same time again, even exactly at the end.
  EXPECT_TRUE(node->Update(1.5f, skeleton.m_Pose));
  EXPECT_FLOAT_EQ(node->GetTime(), 1.0f);
  skeleton.ClearFlags();
  skeleton.Bone(UPPER_BODY).m_Rotation = AboutX(30);
  EXPECT_TRUE(node->Update(0.0f, skeleton.m_Pose));
  EXPECT_FLOAT_EQ(node->GetTime(), 1.0f);
  EXPECT_EQ(node->GetLoopCount(), 0);
  ExpectSameRotation(skeleton.Bone(UPPER_BODY).m_Rotation, AboutZ(180));
  EXPECT_EQ(skeleton.Bone(UPPER_BODY).m_Flags, POSE_ROTATION | POSE_POSITION | POSE_SCALE);

  // A blend-map weight of 0 leaves the bone alone.
  BLEND_MAP map;
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  ASSERT_TRUE(map.SetWeight("UpperBody", 0.0f));
  CYCLE_NODE masked(clip.get(), &map, skeleton.m_Root.get());
  masked.SetAutoDelete(false);
  masked.Start(0.0f);
  skeleton.ClearFlags();
  masked.Update(0.5f, skeleton.m_Pose);
  EXPECT_EQ(skeleton.Bone(UPPER_BODY).m_Flags, 0u);
}

TEST(CYCLE_NODE_PLAYBACK, TimeWrapsAtTheEndOfTheCycle)
{
  FIGURE_SKELETON skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitCycle();
  struct CASE
  {
    float m_Rate;
    float m_From;
    float m_Step;
    float m_Time; // after the step
    int m_Loops;
  };
  const std::vector<CASE> cases = {
      {1.0f, 0.6f, 0.3f, 0.9f, 0},
      {1.0f, 0.6f, 0.4f, 1.0f, 0},    // exactly at the end: not yet
      {1.0f, 0.6f, 0.6f, 0.2f, 1},    // past it: carried over
      {1.0f, 0.5f, 2.0f, 0.0f, 1},    // over a whole cycle: back to the start
      {1.0f, 0.5f, 1.5f, 0.0f, 1},    // landing a whole cycle past the end too
      {2.0f, 0.0f, 0.3f, 0.6f, 0},    // the rate scales both the step and the end
      {2.0f, 1.6f, 0.3f, 0.2f, 1},
      {1.0000005f, 0.0f, 1.0f, 0.0000005f, 1}, // an end of 1.0000005 counts as 1
      {1.00001f, 0.0f, 1.0f, 1.00001f, 0},      // beyond the tolerance it does not
      {1.0f, 0.5f, std::nanf(""), 0.0f, 0},     // a broken step restarts rather than sticks
  };
  for (const CASE& c : cases)
  {
    const std::string where = "rate " + std::to_string(c.m_Rate) + " from " + std::to_string(c.m_From);
    clip->m_TimeScale = c.m_Rate;
    auto node = std::make_unique<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
    node->SetAutoDelete(false);
    node->Start(c.m_From);
    // Start restarts the loop count too.
    node->SetLoopCount(5);
    node->Start(c.m_From);
    EXPECT_TRUE(node->Update(c.m_Step, skeleton.m_Pose)) << where;
    EXPECT_NEAR(node->GetTime(), c.m_Time, 1e-6f) << where;
    EXPECT_EQ(node->GetLoopCount(), c.m_Loops) << where;
    EXPECT_NEAR(PelvisDegrees(skeleton), std::fmin(c.m_Time, 1.0f) * 100.0f, 2e-3f) << where;
  }
}

TEST(CYCLE_NODE_PLAYBACK, MaxLoopsFinishesAtTheWrapThatReachesIt)
{
  FIGURE_SKELETON skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitCycle();

  // 0 loops forever.
  auto forever = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(forever->Update(0.75f, skeleton.m_Pose)) << i;
  EXPECT_EQ(forever->GetLoopCount(), 74);
  EXPECT_FALSE(forever->IsFinished());

  // 3: the third wrap finishes; a reusable node stays, finished and unchanged.
  auto three = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  three->SetMaxLoops(3);
  int calls = 0;
  while (three->Update(0.5f, skeleton.m_Pose) && calls < 20)
    ++calls;
  EXPECT_EQ(calls, 6); // 0.5, 1.0, 0.5 (wrap 1), 1.0, 0.5 (wrap 2), 1.0, then wrap 3
  EXPECT_EQ(three->GetLoopCount(), 3);
  EXPECT_TRUE(three->IsFinished());

  // 1 under a parent: the first wrap finishes, and the graph deletes the node.
  EMPTY_NODE parent(skeleton.m_Root.get());
  parent.SetAutoDelete(false);
  auto* once = new CYCLE_NODE(clip.get(), skeleton.m_Root.get());
  once->SetMaxLoops(1);
  parent.AddChild(once);
  parent.Start(0.0f);
  parent.Update(0.7f, skeleton.m_Pose);
  ASSERT_EQ(parent.GetChildCount(), 1);
  EXPECT_EQ(once->GetLoopCount(), 0);
  parent.Update(0.7f, skeleton.m_Pose);
  EXPECT_EQ(parent.GetChildCount(), 0);
}

TEST(CYCLE_NODE_PLAYBACK, AdditiveModeCombinesWithWhatThePoseHolds)
{
  FIGURE_SKELETON skeleton({2.0f, 1.0f, 1.0f});
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_EndTime = 1.0f;
  NODE_ANIMATION& track = AddTrack(*clip, "Head", {0.0f, 1.0f}, {AboutX(0), AboutX(80)});
  track.m_PositionX = std::make_unique<CONSTANT_CURVE>(0.25f);
  track.m_ScaleY = std::make_unique<CONSTANT_CURVE>(0.5f);

  auto node = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  node->SetAdditive(true);
  EXPECT_TRUE(node->IsAdditive());

  // Nothing held: the sample is written as it is.
  skeleton.ClearFlags();
  POSE_BONE& head = skeleton.Bone(HEAD);
  head.m_Rotation = AboutZ(70);
  head.m_Position = {1.0f, 2.0f, 3.0f};
  head.m_Scale = {1.0f, 1.0f, 1.0f};
  node->Update(0.5f, skeleton.m_Pose);
  ExpectSameRotation(head.m_Rotation, AboutX(40), "no rotation held");
  EXPECT_FLOAT_EQ(head.m_Position.x, 1.0f + 0.25f * 2.0f); // positions and scales always add
  EXPECT_FLOAT_EQ(head.m_Position.y, 2.0f);
  EXPECT_FLOAT_EQ(head.m_Scale.y, 1.5f);
  EXPECT_EQ(head.m_Flags, POSE_ROTATION | POSE_POSITION | POSE_SCALE);

  // A held rotation is multiplied by the sample.
  head.m_Rotation = AboutZ(70);
  node->Update(0.0f, skeleton.m_Pose);
  QUATERNION expected;
  QuaternionMultiply(expected, AboutZ(70), AboutX(40));
  ExpectSameRotation(head.m_Rotation, expected, "held rotation");

  // Switched off, the sample replaces what is held.
  node->SetAdditive(false);
  head.m_Position.x = 7.0f;
  node->Update(0.0f, skeleton.m_Pose);
  ExpectSameRotation(head.m_Rotation, AboutX(40), "replacing");
  EXPECT_FLOAT_EQ(head.m_Position.x, 0.5f);
  EXPECT_FLOAT_EQ(head.m_Scale.y, 0.5f);
}

TEST(CYCLE_NODE_MEASURING, StrideOfAWalkFromTheFootTravelBetweenMarkers)
{
  FIGURE_SKELETON skeleton({1.0f, 1.0f, 2.0f});
  ASSERT_TRUE(skeleton.m_Root);
  skeleton.m_Root->m_Scale = {1.5f, 1.0f, 1.0f};
  auto clip = TwoSecondWalkClip();
  CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
  node.SetAutoDelete(false);
  EXPECT_FALSE(node.IsMeasuring());

  // Left foot z (times the world z scale 2): 0.3 x 2 at P5, 0.05 x 2 at P6,
  // over D3 = 0.25. Right: -0.32 x 2 at P7, -0.64 x 2 at P8, over D4 = 0.2.
  // (0.5 / 0.25 + 0.64 / 0.2) x 0.5 x the figure's scale x 1.5.
  EXPECT_NEAR(node.GetStride(), (2.0f + 3.2f) * 0.5f * 1.5f, 1e-4f);

  // Positions relative to the root bone, through the pelvis and thigh.
  VECTOR3 left, right;
  node.GetLeftFootPosition(&left);
  node.GetRightFootPosition(&right);
  EXPECT_NEAR(left.x, 0.2f, 1e-5f);
  EXPECT_NEAR(left.y, 1.0f - 0.1f - 0.8f, 1e-5f);
  EXPECT_NEAR(left.z, 0.1f + 0.6f, 1e-5f);
  EXPECT_NEAR(right.x, -0.2f, 1e-5f);
  EXPECT_NEAR(right.z, -0.3f - 0.64f, 1e-5f);
  EXPECT_NEAR(node.GetUpperBodyHeight(), 1.0f + 0.6f, 1e-5f);

  // The skeleton's own pose was only copied.
  for (int i = 0; i < BONE_COUNT; ++i)
    EXPECT_EQ(skeleton.Bone(i).m_Flags, POSE_CAPTURED) << i;

  // The twenty queries: clip value times the clip's end time.
  for (int i = CYCLE_P1; i <= CYCLE_P10; ++i)
    EXPECT_FLOAT_EQ(node.GetMarkerTime(static_cast<CYCLE_MARKER>(i)), clip->m_PhaseMarkers[i] * 2.0f) << i;
  for (int i = CYCLE_D1; i <= CYCLE_D10; ++i)
    EXPECT_FLOAT_EQ(node.GetIntervalTime(static_cast<CYCLE_INTERVAL>(i)), clip->m_PhaseIntervals[i] * 2.0f) << i;
  EXPECT_FLOAT_EQ(node.GetIntervalTime(CYCLE_D3), 0.5f);

  // Played, the walk never writes the root bone.
  node.Start(0.0f);
  node.Update(0.8f, skeleton.m_Pose);
  EXPECT_EQ(skeleton.Bone(GLOBAL_SRT).m_Flags, POSE_CAPTURED);
  EXPECT_NEAR(skeleton.Bone(LEFT_FOOT).m_Position.z, (0.5f - 0.4f) * 2.0f, 1e-5f);
}

TEST(CYCLE_NODE_MEASURING, MissingBonesAndEmptyIntervalsMeasureNothingRatherThanFail)
{
  // A zero interval (P5 = 1, P6 = 0) drops that foot's term; the other stays.
  {
    FIGURE_SKELETON skeleton;
    ASSERT_TRUE(skeleton.m_Root);
    auto clip = TwoSecondWalkClip();
    clip->m_PhaseMarkers[CYCLE_P5] = 1.0f;
    clip->m_PhaseMarkers[CYCLE_P6] = 0.0f;
    clip->UpdatePhaseIntervals();
    ASSERT_EQ(clip->m_PhaseIntervals[CYCLE_D3], 0.0f);
    CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
    EXPECT_NEAR(node.GetStride(), 1.6f * 0.5f, 1e-5f);
  }
  // No feet: no stride, the upper body still measured.
  {
    FIGURE_SKELETON skeleton({1.0f, 1.0f, 1.0f}, false);
    ASSERT_TRUE(skeleton.m_Root);
    auto clip = TwoSecondWalkClip();
    CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
    EXPECT_EQ(node.GetStride(), 0.0f);
    EXPECT_NEAR(node.GetUpperBodyHeight(), 1.6f, 1e-5f);
    VECTOR3 left{1.0f, 1.0f, 1.0f};
    node.GetLeftFootPosition(&left);
    EXPECT_EQ(left.z, 0.0f);
  }
  // A skeleton that has no pose yet: rest positions only, so no travel.
  {
    FIGURE_SKELETON skeleton({1.0f, 1.0f, 1.0f}, true, false);
    ASSERT_TRUE(skeleton.m_Root);
    auto clip = TwoSecondWalkClip();
    CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
    EXPECT_TRUE(std::isfinite(node.GetStride()));
    // Nor does a node without a skeleton.
    CYCLE_NODE orphan(clip.get(), nullptr);
    EXPECT_EQ(orphan.GetStride(), 0.0f);
    EXPECT_EQ(orphan.GetMappingCount(), 0);
  }
  // Non-finite markers from a broken file give no stride.
  {
    FIGURE_SKELETON skeleton;
    ASSERT_TRUE(skeleton.m_Root);
    auto clip = TwoSecondWalkClip();
    clip->m_PhaseIntervals[CYCLE_D4] = std::nanf("");
    CYCLE_NODE node(clip.get(), skeleton.m_Root.get());
    node.MeasureStride();
    EXPECT_NEAR(node.GetStride(), 1.0f * 0.5f, 1e-5f);
  }
}

TEST(CYCLE_NODE_WARP, IdentityCoefficientsLeaveTheTimeAloneAndSetOnesRemapIt)
{
  FIGURE_SKELETON skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = TwoSecondWalkClip();
  auto plain = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  auto warped = StartedNode<CYCLE_NODE>(clip.get(), skeleton.m_Root.get());
  warped->SetWarp(true);
  EXPECT_TRUE(warped->GetWarp());
  plain->SetMeasuring(true);
  warped->SetMeasuring(true);

  // Times in every segment of the remap (clip time = value x 0.5).
  for (float at : {0.05f, 0.2f, 0.34f, 0.5f, 1.0f, 1.25f, 1.5f, 1.9f})
  {
    skeleton.ClearFlags();
    plain->Update(at, skeleton.m_Pose);
    const float left = skeleton.Bone(LEFT_FOOT).m_Position.z;
    const float right = skeleton.Bone(RIGHT_FOOT).m_Position.z;
    warped->Update(at, skeleton.m_Pose);
    // Each segment restarts its line from a marker: equal up to rounding.
    EXPECT_NEAR(skeleton.Bone(LEFT_FOOT).m_Position.z, left, 1e-6f) << at;
    EXPECT_NEAR(skeleton.Bone(RIGHT_FOOT).m_Position.z, right, 1e-6f) << at;
  }

  // Doubling the first segment: clip time 0.04 samples 0.08.
  const float slopes[6] = {2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const float offsets[5] = {0.1f, 0.15f, 0.2f, 0.6f, 0.65f};
  warped->SetWarpCoefficients(slopes, offsets);
  warped->Update(0.08f, skeleton.m_Pose);
  EXPECT_NEAR(skeleton.Bone(LEFT_FOOT).m_Position.z, 0.5f - 0.08f, 1e-5f);
  // A broken set is refused whole.
  const float broken[6] = {1.0f, std::nanf(""), 1.0f, 1.0f, 1.0f, 1.0f};
  warped->SetWarpCoefficients(broken, offsets);
  warped->Update(0.08f, skeleton.m_Pose);
  EXPECT_NEAR(skeleton.Bone(LEFT_FOOT).m_Position.z, 0.5f - 0.08f, 1e-5f);
}
