/*
 * Checks how a clip node turns keyed tracks into bone values: it binds tracks to a skeleton by
 * name, is started, and is then updated with a time and a pose, whose bones it writes and flags.
 * Each test builds its own figure and clips, runs one or more nodes over them and reads back the
 * pose, the mapping list or the clip's keys. Nodes in a test often share one pose, so a rotation
 * read back comes from the latest update that wrote that bone. In these figures bone 0 is the
 * root, 1 the pelvis, 2 the spine, 3 the head and 4 the right arm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/blend_map.h"
#include "characters/clip_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

TEST(CLIP_NODE_BINDING, TracksBindByExactNameInBoneOrder)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  // Both ends are moved so that the length must be their difference, 2.5 - 0.5 = 2, and not simply
  // the end time.
  clip->m_EndTime = 2.5f;
  clip->m_StartTime = 0.5f;
  AddTrack(*clip, "Right Arm"); // 0
  AddTrack(*clip, "Spine");     // 1
  AddTrack(*clip, "head");      // 2: differs only in case
  AddTrack(*clip, "GlobalSRT"); // 3
  AddTrack(*clip, "Nowhere");   // 4
  AddTrack(*clip, "Pelvis");    // 5
  AddTrack(*clip, "Spine");     // 6: second track on the same bone
  AddTrack(*clip, "GlobalSRT"); // 7: replaces the first root track

  CLIP_NODE node(clip.get(), skeleton.m_Root.get());
  EXPECT_EQ(node.GetType(), ANIM_NODE_CLIP);
  EXPECT_STREQ(node.GetName(), "XSI");
  EXPECT_FLOAT_EQ(node.GetLength(), 2.0f);
  // Pairs of track and bone. The list is ordered by bone, and tracks on the same bone keep their
  // clip order, so track 1 comes before track 6 on bone 2. Tracks 2 and 4 match no bone and 3 and
  // 7 are root tracks, which leaves four of the eight.
  const std::vector<std::pair<int, int>> expected = {{5, 1}, {1, 2}, {6, 2}, {0, 4}};
  ASSERT_EQ(node.GetMappingCount(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(node.GetMapping(static_cast<int>(i))->m_Track, expected[i].first) << i;
    EXPECT_EQ(node.GetMapping(static_cast<int>(i))->m_Bone, expected[i].second) << i;
  }
  ASSERT_TRUE(node.GetRootMapping());
  // The root mapping is held apart from the list and not counted in it; of two root tracks the
  // later one stays.
  EXPECT_EQ(node.GetRootMapping()->m_Track, 7);
  EXPECT_EQ(node.GetRootMapping()->m_Bone, 0);
  EXPECT_FALSE(node.UsesBone(3));

  // Without root binding "GlobalSRT" is an ordinary name, and no bone has it.
  CLIP_NODE plain(clip.get(), skeleton.m_Root.get(), false);
  EXPECT_FALSE(plain.GetRootMapping());
  EXPECT_EQ(plain.GetMappingCount(), 4);

  // Binding again replaces the earlier mappings; an unbound node writes nothing.
  CLIP_NODE later(skeleton.m_Root.get());
  // This node lives on the stack, so it must not delete itself when it ends.
  later.SetAutoDelete(false);
  EXPECT_EQ(later.GetMappingCount(), 0);
  later.Update(0.1f, skeleton.m_Pose);
  EXPECT_TRUE(later.Bind(clip.get(), skeleton.m_Root.get()));
  // If the second call added to the list instead of replacing it, the count would be 8.
  EXPECT_TRUE(later.Bind(clip.get(), skeleton.m_Root.get()));
  EXPECT_EQ(later.GetMappingCount(), 4);
}

TEST(CLIP_NODE_PLAYBACK, BoneValuesAtSetTimes)
{
  POSED_FIGURE skeleton({2.0f, 3.0f, 1.0f});
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  NODE_ANIMATION& spine = AddTrack(*clip, "Spine", {0.0f, 0.5f, 1.0f}, {AboutZ(0), AboutZ(90), AboutZ(180)});
  spine.m_PositionX = Table({0.0f, 1.0f}, {0.0f, 10.0f});
  spine.m_PositionY = std::make_unique<CONSTANT_CURVE>(4.0f);
  spine.m_ScaleZ = std::make_unique<CONSTANT_CURVE>(3.0f);
  AddTrack(*clip, "Head", {0.3f}, {AboutY(40)});

  auto node = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  EXPECT_FLOAT_EQ(node->GetPositionScale().x, 2.0f);
  // Flags left by anything earlier would hide which bones this one update writes.
  skeleton.ClearFlags();
  node->Update(0.25f, skeleton.m_Pose);
  const POSE_BONE& bone = skeleton.Bone(2);
  // The spine has no z position curve and just one scale curve, yet both flags are set: for an
  // ordinary bone a partial set of curves is enough. The root is stricter about position.
  EXPECT_EQ(bone.m_Flags, POSE_ROTATION | POSE_POSITION | POSE_SCALE);
  // A quarter of the way through the clip is halfway between the keys at 0 and 0.5, so halfway
  // from 0 to 90 degrees.
  ExpectSameRotation(bone.m_Rotation, AboutZ(45));
  EXPECT_FLOAT_EQ(bone.m_Position.x, 2.5f * 2.0f); // curve times the world scale
  EXPECT_FLOAT_EQ(bone.m_Position.y, 4.0f * 3.0f);
  EXPECT_FLOAT_EQ(bone.m_Scale.z, 3.0f); // scale written unchanged
  ExpectSameRotation(skeleton.Bone(3).m_Rotation, AboutY(40)); // a single key always
  EXPECT_EQ(skeleton.Bone(3).m_Flags, POSE_ROTATION);
  EXPECT_EQ(skeleton.Bone(0).m_Flags, 0u); // no root track: the root stays
  EXPECT_EQ(skeleton.Bone(1).m_Flags, 0u);

  // At the first and last keys (the last ends the node) the end keys hold.
  node->SetAbsoluteTime(true);
  // Time and expected degrees. The order jumps back and forth, and 1.0 comes last because reaching
  // it finishes the node. At 0.75 the result is midway between the keys of 90 and 180 degrees.
  const std::vector<std::pair<float, float>> table = {{0.75f, 135.0f}, {0.0f, 0.0f}, {0.5f, 90.0f},
                                                      {1.0f, 180.0f}};
  for (const auto& [time, degrees] : table)
  {
    node->Update(time, skeleton.m_Pose);
    ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutZ(degrees));
  }
}

TEST(CLIP_NODE_PLAYBACK, SharedKeyCursorStillFindsEachTracksInterval)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  // The three tracks have different key times, so one moment falls at different key indexes: at
  // 0.45 the pelvis is in its first interval and the spine in its fourth. An index left by one
  // track can't be used for the next without checking it against that track's own keys.
  AddTrack(*clip, "Pelvis", {0.0f, 0.9f, 1.0f}, {AboutZ(0), AboutZ(90), AboutZ(100)});
  AddTrack(*clip, "Spine", {0.0f, 0.1f, 0.2f, 0.3f, 1.0f},
           {AboutY(0), AboutY(10), AboutY(20), AboutY(30), AboutY(100)});
  // Keys starting late and ending early: the ends hold outside them.
  AddTrack(*clip, "Right Arm", {0.3f, 0.9f}, {AboutZ(10), AboutZ(70)});
  auto node = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  node->SetAbsoluteTime(true);
  // Times that move the cursor forward, then back before it.
  const std::vector<std::tuple<float, float, float, float>> table = {{0.45f, 45.0f, 45.0f, 25.0f},
                                                                     {0.95f, 95.0f, 95.0f, 70.0f},
                                                                     {0.15f, 15.0f, 15.0f, 10.0f},
                                                                     {0.25f, 25.0f, 25.0f, 10.0f}};
  for (const auto& [time, pelvis, spine, arm] : table)
  {
    node->Update(time, skeleton.m_Pose);
    ExpectSameRotation(skeleton.Bone(4).m_Rotation, AboutZ(arm));
    ExpectSameRotation(skeleton.Bone(1).m_Rotation, AboutZ(pelvis));
    ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutY(spine));
  }
}

TEST(CLIP_NODE_PLAYBACK, EndsWithOvershootEitherWay)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  clip->m_TimeScale = 2.0f;
  AddTrack(*clip, "Spine", {0.0f, 2.0f}, {AboutZ(0), AboutZ(90)});

  auto forward = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  forward->Update(0.6f, skeleton.m_Pose);
  EXPECT_FALSE(forward->IsFinished());
  EXPECT_FLOAT_EQ(forward->GetTime(), 1.2f);
  // The step is multiplied by the rate before it is added: 1.2 + 0.5 x 2 = 2.2, which is 0.2 past
  // the end. Update returns false on the call that finishes the node.
  EXPECT_FALSE(forward->Update(0.5f, skeleton.m_Pose));
  EXPECT_TRUE(forward->IsFinished());
  EXPECT_NEAR(forward->GetOvershoot(), 0.2f, 1e-5f); // end = length x rate = 2
  ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutZ(90)); // the last frame is still written

  auto backward = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  EXPECT_FALSE(backward->Update(-0.3f, skeleton.m_Pose));
  EXPECT_TRUE(backward->IsFinished());
  // Running back past 0 also ends the node, and the overshoot is a positive distance: 0.3 x 2 =
  // 0.6.
  EXPECT_NEAR(backward->GetOvershoot(), 0.6f, 1e-5f);

  // dt = 0 samples but never ends, even past the end.
  auto still = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  still->SetAbsoluteTime(true);
  still->Update(5.0f, skeleton.m_Pose);
  EXPECT_TRUE(still->IsFinished());
  auto held = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  held->Update(0.9f, skeleton.m_Pose);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(held->Update(0.0f, skeleton.m_Pose));
  EXPECT_FALSE(held->IsFinished());
  // Held at 0.9 x 2 = 1.8 of 2, so 1.8 / 2 x 90 = 81 degrees. The zero steps neither move the time
  // nor finish the node.
  ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutZ(81));

  // A reused node plays again from 0, whatever time it is started at.
  forward->Start(0.7f);
  EXPECT_FALSE(forward->IsFinished());
  EXPECT_FLOAT_EQ(forward->GetTime(), 0.0f);
  EXPECT_FLOAT_EQ(forward->GetOvershoot(), 0.0f);
  forward->Update(0.25f, skeleton.m_Pose);
  ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutZ(22.5f));

  // An inactive node does nothing.
  forward->SetActive(false);
  forward->Update(5.0f, skeleton.m_Pose);
  // Still the 0.25 x 2 reached before the node was switched off; the step of 5 is ignored.
  EXPECT_FLOAT_EQ(forward->GetTime(), 0.5f);
}

TEST(CLIP_NODE_PLAYBACK, AutoDeleteNodeHandsItsSlotToTheFollowOn)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto first = UnitClip();
  AddTrack(*first, "Spine", {0.0f}, {AboutZ(30)});
  auto second = UnitClip();
  AddTrack(*second, "Spine", {0.0f}, {AboutZ(60)});

  // Locals are destroyed in reverse order, so the clips and the skeleton that the nodes point to
  // are still there when the parent goes.
  EMPTY_NODE parent(skeleton.m_Root.get());
  auto* playing = new CLIP_NODE(first.get(), skeleton.m_Root.get());
  auto* next = new CLIP_NODE(second.get(), skeleton.m_Root.get());
  playing->SetFollowOn(next);
  parent.AddChild(playing);
  parent.Start(0.0f);
  parent.Update(0.5f, skeleton.m_Pose);
  ASSERT_EQ(parent.GetChild(0), playing);
  // The total is now 1.2, past the clip's end. After this call the pointer to the first node
  // dangles, so the checks below use the follow-on alone.
  parent.Update(0.7f, skeleton.m_Pose); // the first ends and deletes itself
  ASSERT_EQ(parent.GetChildCount(), 1);
  EXPECT_EQ(parent.GetChild(0), next);
  parent.Update(0.1f, skeleton.m_Pose);
  ExpectSameRotation(skeleton.Bone(2).m_Rotation, AboutZ(60));
}

TEST(CLIP_NODE_ROOT_MOTION, MovesTheModelFromWhereItStarted)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  SCENE_NODE* root = skeleton.m_Root.get();
  auto clip = UnitClip();
  NODE_ANIMATION& motion = AddTrack(*clip, "GlobalSRT", {0.0f, 1.0f}, {AboutZ(0), AboutZ(90)});
  motion.m_PositionX = Table({0.0f, 1.0f}, {0.0f, 2.0f});
  motion.m_PositionY = std::make_unique<CONSTANT_CURVE>(0.0f);
  motion.m_PositionZ = std::make_unique<CONSTANT_CURVE>(0.0f);
  motion.m_ScaleY = std::make_unique<CONSTANT_CURVE>(1.5f);

  root->m_Position = VECTOR3{5.0f, 0.0f, 3.0f};
  root->m_Rotation = AboutY(90).ToMatrix();
  // The origin of the motion is taken by the time this returns, so the root must be placed and
  // turned before it.
  auto node = StartedNode<CLIP_NODE>(clip.get(), root);
  root->m_Position = VECTOR3{100.0f, 100.0f, 100.0f}; // later moves do not shift the origin
  skeleton.ClearFlags();
  node->Update(0.5f, skeleton.m_Pose);
  const POSE_BONE& bone = skeleton.Bone(0);
  EXPECT_EQ(bone.m_Flags, POSE_ROTATION | POSE_POSITION | POSE_SCALE);
  // One unit along x, turned a quarter about y: along z from the start.
  EXPECT_NEAR(bone.m_Position.x, 5.0f, 1e-4f);
  EXPECT_NEAR(bone.m_Position.y, 0.0f, 1e-4f);
  // The absolute value accepts either sense of the quarter turn: just the distance along z matters
  // here.
  EXPECT_NEAR(std::fabs(bone.m_Position.z - 3.0f), 1.0f, 1e-4f);
  QUATERNION expected;
  // The clip's turn is combined with the starting one. The two are about different axes, so
  // swapping the factors would give another rotation.
  QuaternionMultiply(expected, AboutY(90), AboutZ(45));
  ExpectSameRotation(bone.m_Rotation, expected);
  EXPECT_FLOAT_EQ(bone.m_Scale.y, 1.5f);

  // Cases that leave bone 0 alone.
  BLEND_MAP map;
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  ASSERT_TRUE(map.SetWeight("Figure", 0.0f));
  CLIP_NODE masked(clip.get(), &map, root);
  masked.SetAutoDelete(false);
  masked.Start(0.0f);
  auto unbound = StartedNode<CLIP_NODE>(clip.get(), root, false);
  auto off = StartedNode<CLIP_NODE>(clip.get(), root);
  off->SetApplyRootMotion(false);
  for (CLIP_NODE* quiet : {static_cast<CLIP_NODE*>(&masked), unbound.get(), off.get()})
  {
    skeleton.ClearFlags();
    quiet->Update(0.5f, skeleton.m_Pose);
    EXPECT_EQ(skeleton.Bone(0).m_Flags, 0u);
  }

  // Without all three position curves the root's position is not written.
  motion.m_PositionZ.reset();
  auto partial = StartedNode<CLIP_NODE>(clip.get(), root);
  skeleton.ClearFlags();
  partial->Update(0.5f, skeleton.m_Pose);
  EXPECT_EQ(skeleton.Bone(0).m_Flags, POSE_ROTATION | POSE_SCALE);
}

TEST(CLIP_NODE_ROOT_MOTION, BlendMapSkipsBonesOfWeightZeroOnly)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  AddTrack(*clip, "Spine", {0.0f}, {AboutZ(30)});
  AddTrack(*clip, "Head", {0.0f}, {AboutZ(30)});
  BLEND_MAP map;
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  ASSERT_TRUE(map.SetWeight("Spine", 0.0f));
  // A tiny weight still gets the bone written: the node skips on exactly zero and not on small
  // values.
  ASSERT_TRUE(map.SetWeight("Head", 0.01f));
  CLIP_NODE node(clip.get(), &map, skeleton.m_Root.get());
  EXPECT_EQ(node.GetBlendMap(), &map);
  node.SetAutoDelete(false);
  node.Start(0.0f);
  skeleton.ClearFlags();
  node.Update(0.1f, skeleton.m_Pose);
  EXPECT_EQ(skeleton.Bone(2).m_Flags, 0u);
  EXPECT_EQ(skeleton.Bone(3).m_Flags, POSE_ROTATION);
}

TEST(CLIP_NODE_MAPPINGS, RemoveAndAppendEditTheBoundList)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  AddTrack(*clip, "Head", {0.0f}, {AboutZ(10)});  // 0 -> bone 3
  AddTrack(*clip, "Spine", {0.0f}, {AboutZ(20)}); // 1 -> bone 2
  AddTrack(*clip, "Head", {0.0f}, {AboutZ(30)});  // 2 -> bone 3
  AddTrack(*clip, "Pelvis", {0.0f}, {AboutZ(40)}); // 3 -> bone 1
  auto node = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  EXPECT_TRUE(node->UsesBone(3));
  EXPECT_FALSE(node->UsesBone(4));
  // The argument is a bone, not a list index or a track. With no mapping for that bone nothing is
  // handed back.
  EXPECT_FALSE(node->RemoveMapping(4));

  std::unique_ptr<CLIP_MAPPING> taken = node->RemoveMapping(3);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->m_Track, 0); // the first of the two
  // The bound order was tracks 3, 1, 0, 2 for bones 1, 2, 3, 3. Taking out track 0 closes the gap
  // and leaves the rest in order.
  const std::vector<int> tracks = {3, 1, 2};
  ASSERT_EQ(node->GetMappingCount(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(node->GetMapping(i)->m_Track, tracks[static_cast<size_t>(i)]);
  EXPECT_TRUE(node->UsesBone(3));

  // Appended at the end, unsorted: a low bone after the high ones, and it wins
  // over the earlier mapping of the same bone.
  node->AppendMapping(std::make_unique<CLIP_MAPPING>(CLIP_MAPPING{0, 1}));
  node->AppendMapping(nullptr);
  ASSERT_EQ(node->GetMappingCount(), 4);
  EXPECT_EQ(node->GetMapping(3)->m_Bone, 1);
  node->Update(0.1f, skeleton.m_Pose);
  ExpectSameRotation(skeleton.Bone(1).m_Rotation, AboutZ(10));
  ExpectSameRotation(skeleton.Bone(3).m_Rotation, AboutZ(30));

  // With every mapping of a bone gone the bone is no longer written.
  EXPECT_TRUE(node->RemoveMapping(3));
  EXPECT_FALSE(node->UsesBone(3));
  skeleton.ClearFlags();
  node->Update(0.1f, skeleton.m_Pose);
  EXPECT_EQ(skeleton.Bone(3).m_Flags, 0u);
}

TEST(CLIP_NODE_STORE, PoseWrittenBackPlaysAgainAtThatTime)
{
  POSED_FIGURE skeleton({2.0f, 4.0f, 1.0f});
  ASSERT_TRUE(skeleton.m_Root);
  auto clip = UnitClip();
  // This reference is used after two more tracks are added, so the clip must not move its tracks
  // as it grows.
  NODE_ANIMATION& spine =
      AddTrack(*clip, "Spine", {0.0f, 0.5f, 1.0f}, {AboutZ(0), AboutZ(90), AboutZ(180)});
  spine.m_PositionX = Table({0.0f, 0.497f, 1.0f}, {0.0f, 1.0f, 2.0f});
  spine.m_PositionY = std::make_unique<CONSTANT_CURVE>(7.0f);
  spine.m_PositionZ = Table({0.0f, 1.0f}, {0.0f, 1.0f}); // no key near the time
  spine.m_ScaleX = std::make_unique<CONSTANT_CURVE>(1.0f);
  NODE_ANIMATION& head = AddTrack(*clip, "Head", {0.8f}, {AboutZ(5)});
  NODE_ANIMATION& pelvis = AddTrack(*clip, "Pelvis", {0.0f, 1.0f}, {AboutZ(0), AboutZ(10)});

  auto node = StartedNode<CLIP_NODE>(clip.get(), skeleton.m_Root.get());
  node->SetAbsoluteTime(true);
  // The rotation key at 0.5 is 0.005 away and the x key at 0.497 is 0.008 away, both within the
  // 0.01 allowed. The update also sets the pose flags that storing relies on.
  node->Update(0.505f, skeleton.m_Pose);
  skeleton.Bone(2).m_Rotation = AboutY(33);
  skeleton.Bone(2).m_Position = VECTOR3{6.0f, 8.0f, 9.0f};
  skeleton.Bone(2).m_Scale = VECTOR3{5.0f, 5.0f, 5.0f};
  skeleton.Bone(3).m_Rotation = AboutY(44);
  skeleton.Bone(1).m_Rotation = AboutY(55);
  node->StorePoseAsKeys(clip.get(), skeleton.m_Pose);

  ExpectSameRotation(spine.m_RotationKeys[1], AboutY(33));
  ExpectSameRotation(spine.m_RotationKeys[0], AboutZ(0));
  ExpectSameRotation(head.m_RotationKeys[0], AboutY(44)); // a single key whatever its time
  ExpectSameRotation(pelvis.m_RotationKeys[0], AboutZ(0)); // no key within 0.01
  ExpectSameRotation(pelvis.m_RotationKeys[1], AboutZ(10));
  const auto* x = static_cast<const KEY_TABLE_CURVE*>(spine.m_PositionX.get());
  EXPECT_EQ(x->GetValues(), (std::vector<float>{0.0f, 3.0f, 2.0f})); // 6 / world scale 2
  EXPECT_FLOAT_EQ(spine.m_PositionY->Evaluate(0.0f), 2.0f);             // 8 / world scale 4
  EXPECT_EQ(static_cast<const KEY_TABLE_CURVE*>(spine.m_PositionZ.get())->GetValues(),
            (std::vector<float>{0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(spine.m_ScaleX->Evaluate(0.0f), 1.0f); // scales are not stored

  // Playing at the key's time gives the stored pose back.
  skeleton.ClearFlags();
  // Rotation is not compared here: its key sits at 0.5, so at 0.497 it is blended slightly with
  // the key before.
  node->Update(0.497f, skeleton.m_Pose);
  EXPECT_FLOAT_EQ(skeleton.Bone(2).m_Position.x, 6.0f);
  EXPECT_FLOAT_EQ(skeleton.Bone(2).m_Position.y, 8.0f);

  // A bone without a rotation or position in the pose leaves its keys alone.
  skeleton.ClearFlags();
  skeleton.Bone(2).m_Rotation = AboutY(77);
  // The time is still within reach of the key at 0.5, so it is the cleared flags that keep the 77
  // degrees out.
  node->StorePoseAsKeys(clip.get(), skeleton.m_Pose);
  ExpectSameRotation(spine.m_RotationKeys[1], AboutY(33));
  EXPECT_FLOAT_EQ(spine.m_PositionY->Evaluate(0.0f), 2.0f);
  // A null clip or a null pose must simply be tolerated; there is no result to check.
  node->StorePoseAsKeys(nullptr, skeleton.m_Pose);
  node->StorePoseAsKeys(clip.get(), nullptr);
}
