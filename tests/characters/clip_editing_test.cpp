/*
 * Exercises the editing operations on animation clips: dropping keys, exchanging left and right,
 * setting a track's rotation, subtracting tracks, ordering phase markers and mirroring a whole
 * clip against a skeleton. Each test builds its own data, so no state passes between tests. The
 * mirror tests share one path: build and reload a small skeleton, fill a clip 0.1 long, call
 * MakeMirroredClip, then look tracks up under their exchanged names and compare the keys with
 * rotations worked out by the helpers here. Those comparisons hold only while the key times given
 * to the tracks agree with the times at which the mirror samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/clip_editing.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// The sampling interval the tests expect of the mirror, in seconds. Three steps come to about
// 0.1001, just past the end of a clip 0.1 long, so such a clip has only two whole steps after time
// zero.
constexpr float STEP = 0.033366665f;

// Argument order matters, since rotations about different axes do not commute. The bone frame
// tests pass the bend first and the bone's own frame second.
QUATERNION Times(const QUATERNION& a, const QUATERNION& b)
{
  QUATERNION out;
  QuaternionMultiply(out, a, b);
  return out;
}

// The left-right mirror of a rotation, written out directly.
QUATERNION Mirror(const QUATERNION& q)
{
  // A turn about z comes through unchanged, while turns about x or y reverse their sense. Applying
  // it twice gives q back, and the mirror of a product is the product of the mirrors.
  return {-q.x, -q.y, q.z, q.w};
}

// Angles are in radians here, while AboutAxis is given degrees.
QUATERNION Euler(float ax, float ay, float az)
{
  QUATERNION q;
  q.SetFromEuler(ax, ay, az);
  return q;
}

void SetPosition(NODE_ANIMATION& track, VECTOR3 p)
{
  track.m_PositionX = std::make_unique<CONSTANT_CURVE>(p.x);
  track.m_PositionY = std::make_unique<CONSTANT_CURVE>(p.y);
  track.m_PositionZ = std::make_unique<CONSTANT_CURVE>(p.z);
}

// All three position curves must be present, as each is dereferenced. A track with only some of
// them has to be read curve by curve, as the root test does for "Lumber1".
VECTOR3 PositionAt(const NODE_ANIMATION& track, float t)
{
  return {track.m_PositionX->Evaluate(t), track.m_PositionY->Evaluate(t), track.m_PositionZ->Evaluate(t)};
}

// The sample times of a clip of length 0.1, as the mirror walks them.
std::vector<float> SampleTimes()
{
  const float s1 = STEP;
  // Added up step by step, not computed as a multiple, so that rounding follows a walk that keeps
  // adding STEP.
  const float s2 = s1 + STEP;
  // The last entry is 0.099, not the end itself. The full list is about 0, 0.0334, 0.0667 and
  // 0.099, so a track keyed at these times needs four keys.
  return {0.0f, s1, s2, 0.1f - 0.001f};
}

// The end time must stay in step with SampleTimes, which has the same 0.1 written into it. Tests
// that change the end time do not use those sample times.
std::unique_ptr<ANIM_CLIP> ShortClip()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = "Wave";
  clip->m_EndTime = 0.1f;
  return clip;
}

// Figure (root) > GlobalSRT > UpperBody (turned 20 degrees about x at rest) >
// Lumber1, LHand, RHand, LThigh, Thigh; saved as an object file and reloaded.
std::unique_ptr<SCENE_NODE> MirrorSkeleton()
{
  GROUP_NODE built;
  built.SetName("Figure");
  struct BONE_PLAN
  {
    const char* m_Name;
    const char* m_Parent;
    VECTOR3 m_Position;
  };
  // Parents must come before their children: each parent is looked up by name in the tree built so
  // far, so a bone listed too early would not find its own.
  const std::vector<BONE_PLAN> bones = {
      {"GlobalSRT", "Figure", {0.0f, 0.0f, 0.0f}}, {"UpperBody", "GlobalSRT", {0.0f, 1.0f, 0.0f}},
      {"Lumber1", "UpperBody", {0.0f, 0.3f, 0.0f}}, {"LHand", "UpperBody", {0.4f, 0.5f, 0.0f}},
      {"RHand", "UpperBody", {-0.4f, 0.5f, 0.0f}},  {"LThigh", "UpperBody", {0.2f, -0.1f, 0.0f}},
      {"Thigh", "UpperBody", {0.0f, -0.1f, 0.0f}},
  };
  for (const BONE_PLAN& plan : bones)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(plan.m_Name);
    bone->m_Position = plan.m_Position;
    // One bone turned at rest gives the bones below it a parent that is not the identity, which
    // shows whether a parent's rotation leaks into a child's mirrored keys.
    if (std::string(plan.m_Name) == "UpperBody")
      AboutAxis({1.0f, 0.0f, 0.0f}, 20.0f).ToMatrix(bone->m_Rotation);
    bone->SetParent(FindNodeByName(&built, plan.m_Parent));
  }
  // The caller gets the reloaded tree, not the local one, which ends with this function.
  return ReloadThroughObjectFile(&built);
}

} // namespace

TEST(CLIP_REDUCE_KEYS, KeepsKeysNotCloseToBothNeighbours)
{
  struct CASE
  {
    float m_Tolerance;
    std::vector<float> m_Kept; // times of the keys left
  };
  // Key angles 0, 1, 2, 30 and 31 degrees about z: quaternion angles are half.
  const std::vector<float> times = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> degrees = {0.0f, 1.0f, 2.0f, 30.0f, 31.0f};
  // With 3 degrees, the key at 0.25 is half a degree from both neighbours in quaternion angle and
  // goes. The key at 0.5 is close to the one before it but 14 degrees from the next, so it stays,
  // and so does 0.75 for the same gap. Just over a right angle makes every inner key close to both
  // sides, leaving the two ends.
  const CASE cases[] = {
      {0.0f, times},
      {3.0f * PI / 180.0f, {0.0f, 0.5f, 0.75f, 1.0f}},
      {PI / 2.0f + 0.01f, {0.0f, 1.0f}},
  };
  for (const CASE& c : cases)
  {
    ANIM_CLIP clip;
    std::vector<QUATERNION> keys;
    for (float d : degrees)
      keys.push_back(AboutAxis({0.0f, 0.0f, 1.0f}, d));
    AddTrack(clip, "Spine", times, keys);
    // Two keys however far apart or close stay as they are.
    AddTrack(clip, "Head", {0.0f, 1.0f}, {keys[0], keys[0]});
    clip.ReduceKeys(c.m_Tolerance);

    const NODE_ANIMATION& spine = *clip.GetTrack(0);
    EXPECT_EQ(spine.m_KeyTimes, c.m_Kept) << c.m_Tolerance;
    ASSERT_EQ(spine.m_RotationKeys.size(), c.m_Kept.size());
    for (size_t i = 0; i < c.m_Kept.size(); ++i)
    {
      // Keys lie 0.25 apart, so time times four is the index in the source list: 0.75 gives 3.
      // These times are exact in binary, so the cast does not round down to the wrong key.
      const size_t source = static_cast<size_t>(c.m_Kept[i] * 4.0f);
      EXPECT_EQ(spine.m_RotationKeys[i], keys[source]);
    }
    EXPECT_EQ(clip.GetTrack(1)->GetKeyCount(), 2);
  }
}

TEST(CLIP_REDUCE_KEYS, OppositeSignedAndDamagedKeysStay)
{
  ANIM_CLIP clip;
  const QUATERNION q = AboutAxis({0.0f, 1.0f, 0.0f}, 10.0f);
  // Negating all four components gives the same rotation, but as quaternions the two are half a
  // turn apart, well over the tolerance of 1 radian. The middle key therefore stays although
  // nothing would visibly change without it.
  const QUATERNION negated{-q.x, -q.y, -q.z, -q.w};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AddTrack(clip, "Spine", {0.0f, 0.5f, 1.0f}, {q, negated, q});
  // Any comparison with NaN is false, so a damaged key must not count as close, even between two
  // equal neighbours.
  AddTrack(clip, "Head", {0.0f, 0.5f, 1.0f}, {q, {nan, 0.0f, 0.0f, 1.0f}, q});
  clip.ReduceKeys(1.0f);
  EXPECT_EQ(clip.GetTrack(0)->GetKeyCount(), 3);
  EXPECT_EQ(clip.GetTrack(1)->GetKeyCount(), 3);
}

TEST(CLIP_SWAP_LEFT_RIGHT, NamesExchangeExceptLumber)
{
  ANIM_CLIP clip;
  const char* names[] = {"LHand", "RHand", "Lumber1", "LumberX", "lhand", "Lower", "Spine", ""};
  // Only a capital first letter counts, whatever the rest of the word means: "Lower" turns into
  // "Rower" while "lhand" stays. "LumberX" shows that the exception goes by the prefix "Lumber",
  // not by one whole name. The empty name has no first letter to look at and stays empty.
  const char* swapped[] = {"RHand", "LHand", "Lumber1", "LumberX", "lhand", "Rower", "Spine", ""};
  for (const char* name : names)
    AddTrack(clip, name);
  clip.SwapLeftRightNames();
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(clip.GetTrack(static_cast<int>(i))->m_NodeName, swapped[i]);
}

TEST(CLIP_SWAP_LEFT_RIGHT, BaseRotationsExchangeInPairsOnly)
{
  ANIM_CLIP clip;
  // Four distinct values, compared exactly, show which track a base rotation came from. Only
  // "LHand" and "RHand" form a pair here, so a and c trade places and the other tracks keep
  // theirs.
  const QUATERNION a{1.0f, 0.0f, 0.0f, 0.0f}, b{0.0f, 1.0f, 0.0f, 0.0f}, c{0.0f, 0.0f, 1.0f, 0.0f},
      d{0.0f, 0.0f, 0.0f, 1.0f};
  AddTrack(clip, "LHand").m_BaseRotation = a;
  AddTrack(clip, "Spine").m_BaseRotation = b;
  AddTrack(clip, "RHand").m_BaseRotation = c;
  AddTrack(clip, "LFoot").m_BaseRotation = d; // no "RFoot"
  // Were case ignored, this track could pair with "LHand" in place of "RHand", and b would turn up
  // in track 0.
  AddTrack(clip, "Rhand").m_BaseRotation = b; // rest differs in case
  clip.SwapLeftRightBaseRotations();
  EXPECT_EQ(clip.GetTrack(0)->m_BaseRotation, c);
  EXPECT_EQ(clip.GetTrack(1)->m_BaseRotation, b);
  EXPECT_EQ(clip.GetTrack(2)->m_BaseRotation, a);
  EXPECT_EQ(clip.GetTrack(3)->m_BaseRotation, d);
  EXPECT_EQ(clip.GetTrack(4)->m_BaseRotation, b);
}

TEST(CLIP_SET_TRACK_ROTATION, FirstKeyTakesTheMatrixRotation)
{
  ANIM_CLIP clip;
  const QUATERNION old = AboutAxis({1.0f, 0.0f, 0.0f}, 30.0f);
  AddTrack(clip, "Spine", {0.0f, 1.0f}, {old, old});
  AddTrack(clip, "Head");
  const QUATERNION wanted = AboutAxis({0.0f, 1.0f, 0.0f}, 50.0f);
  const MATRIX matrix = wanted.ToMatrix();

  EXPECT_FALSE(clip.SetTrackRotation("Nowhere", matrix));
  // A name that matches no track gives false and does not add a track.
  EXPECT_FALSE(clip.SetTrackRotation("spine", matrix)); // names match exactly

  ASSERT_TRUE(clip.SetTrackRotation("Spine", matrix));
  const NODE_ANIMATION& spine = *clip.GetTrack(0);
  ASSERT_EQ(spine.GetKeyCount(), 2);
  ExpectSameRotation(spine.m_RotationKeys[0], wanted);
  // Only the first key is replaced; later keys keep their exact values.
  EXPECT_EQ(spine.m_RotationKeys[1], old);

  // A track without keys gets one, with a time, so that players see it.
  ASSERT_TRUE(clip.SetTrackRotation("Head", matrix));
  const NODE_ANIMATION& head = *clip.GetTrack(1);
  ASSERT_EQ(head.GetKeyCount(), 1);
  // Key times and rotation keys run in parallel, so adding a key has to extend both lists.
  ASSERT_EQ(head.m_RotationKeys.size(), 1u);
  EXPECT_EQ(head.m_KeyTimes[0], 0.0f);
  ExpectSameRotation(head.m_RotationKeys[0], wanted);

  // A matrix that holds no rotation changes nothing.
  MATRIX broken = matrix;
  // One NaN element is enough to make the matrix unusable. The call must find this out before
  // writing, because the key set earlier is expected to survive.
  broken.m[0][0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(clip.SetTrackRotation("Spine", broken));
  ExpectSameRotation(spine.m_RotationKeys[0], wanted);
}

TEST(CLIP_DIFFERENCE_TRACK, OneKeyAndConstantCurvesOfTheDifference)
{
  NODE_ANIMATION a, b;
  a.m_KeyTimes = {0.0f, 1.0f};
  // The difference uses the first keys: 90 less 30 gives 60 degrees, and the 10 degree key plays
  // no part. All the turns share the z axis, so they commute and the result does not depend on the
  // order of multiplication.
  a.m_RotationKeys = {AboutAxis({0.0f, 0.0f, 1.0f}, 90.0f), AboutAxis({0.0f, 0.0f, 1.0f}, 10.0f)};
  // The first key of b is at 0.5, yet the result's key is expected at time 0: key times are not
  // carried over.
  b.m_KeyTimes = {0.5f};
  b.m_RotationKeys = {AboutAxis({0.0f, 0.0f, 1.0f}, 30.0f)};
  a.m_PositionX = std::make_unique<CONSTANT_CURVE>(3.0f);
  // Curves are compared by their value at the start: 3 - 1 = 2 for position x. Using the end value
  // 9 would give -6.
  b.m_PositionX = Table({0.0f, 1.0f}, {1.0f, 9.0f});
  a.m_ScaleZ = Table({0.0f, 1.0f}, {2.0f, 4.0f});
  // Scales are subtracted like positions, not divided: 2 - 0.5 = 1.5, where a ratio would give 4.
  b.m_ScaleZ = std::make_unique<CONSTANT_CURVE>(0.5f);
  a.m_PositionY = std::make_unique<CONSTANT_CURVE>(7.0f); // b has none

  NODE_ANIMATION result;
  result.m_NodeName = "Difference";
  // Neither input has a z position curve, so this earlier curve must be gone afterwards. A curve
  // present in only one input, such as y, gives none either, but the node name is kept.
  result.m_PositionZ = std::make_unique<CONSTANT_CURVE>(1.0f);
  MakeDifferenceTrack(result, a, b);
  ASSERT_EQ(result.GetKeyCount(), 1);
  EXPECT_EQ(result.m_KeyTimes[0], 0.0f);
  ExpectSameRotation(result.m_RotationKeys[0], AboutAxis({0.0f, 0.0f, 1.0f}, 60.0f));
  ASSERT_TRUE(result.m_PositionX);
  EXPECT_EQ(result.m_PositionX->GetKind(), ANIM_CURVE_CONSTANT);
  EXPECT_FLOAT_EQ(result.m_PositionX->Evaluate(5.0f), 2.0f);
  ASSERT_TRUE(result.m_ScaleZ);
  EXPECT_EQ(result.m_ScaleZ->GetKind(), ANIM_CURVE_CONSTANT);
  EXPECT_FLOAT_EQ(result.m_ScaleZ->Evaluate(1.0f), 1.5f);
  EXPECT_FALSE(result.m_PositionY);
  EXPECT_FALSE(result.m_PositionZ);
  EXPECT_EQ(result.m_NodeName, "Difference");

  // The result may be one of the inputs.
  MakeDifferenceTrack(a, a, b);
  ASSERT_EQ(a.GetKeyCount(), 1);
  ExpectSameRotation(a.m_RotationKeys[0], AboutAxis({0.0f, 0.0f, 1.0f}, 60.0f));
  EXPECT_FLOAT_EQ(a.m_PositionX->Evaluate(0.0f), 2.0f);
}

TEST(CLIP_PHASE_MARKERS, OrderedInOnePass)
{
  ANIM_CLIP clip;
  clip.m_HasPhaseMarkers = true;
  clip.m_PhaseMarkers = {0.1f, 0.2f, 0.25f, 0.3f, 0.6f, 0.7f, 0.8f, 0.9f, 0.4f, 0.95f};
  // The intervals are worked out from the unordered markers first, when D3 is 0.7 - 0.6 = 0.1. The
  // later check for 0.4 therefore fails if ordering leaves the old intervals in place.
  clip.UpdatePhaseIntervals();
  clip.OrderPhaseMarkers();
  // P5 > P4 swapped (0.3, 0.6 -> 0.6, 0.3), then P4 > P9 swapped (0.6, 0.4 -> 0.4, 0.6): P5 still below P4.
  EXPECT_FLOAT_EQ(clip.m_PhaseMarkers[3], 0.4f);
  EXPECT_FLOAT_EQ(clip.m_PhaseMarkers[4], 0.3f);
  EXPECT_FLOAT_EQ(clip.m_PhaseMarkers[8], 0.6f);
  // The derived intervals follow: D3 = P6 - P5.
  EXPECT_FLOAT_EQ(clip.m_PhaseIntervals[2], 0.7f - 0.3f);

  // Marker numbers start at 1, so P4 is index 3. Here P5 (0.2) is not above P4 (0.3), nor P4 above
  // P9 (0.4), so nothing moves. The list is still not ascending, which shows that ordering is a
  // few fixed exchanges and not a sort.
  clip.m_PhaseMarkers = {0.1f, 0.2f, 0.25f, 0.3f, 0.2f, 0.7f, 0.8f, 0.9f, 0.4f, 0.95f};
  const auto ordered = clip.m_PhaseMarkers;
  clip.OrderPhaseMarkers();
  EXPECT_EQ(clip.m_PhaseMarkers, ordered);
}

TEST(CLIP_MIRROR, NullClipOrSkeletonGivesNone)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  EXPECT_EQ(MakeMirroredClip(skeleton.get(), nullptr), nullptr);
  EXPECT_EQ(MakeMirroredClip(nullptr, clip.get()), nullptr);
  // Stepping through an endless clip would never reach its end, so this length has to be refused
  // before sampling starts.
  clip->m_EndTime = std::numeric_limits<float>::infinity();
  EXPECT_EQ(MakeMirroredClip(skeleton.get(), clip.get()), nullptr);
}

TEST(CLIP_MIRROR, CopiesTheClipUnderItsNewName)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  clip->m_StartTime = 0.0f;
  clip->m_Params = {2.0f, 3.0f, 4.0f, 5.0f};
  clip->m_TimeScale = 1.0f;
  clip->m_HasPhaseMarkers = true;
  clip->m_PhaseMarkers[0] = 0.5f;
  // The skeleton has no "Spine" bone, so this track has nothing to be mirrored against.
  AddTrack(*clip, "Spine", {0.0f}, {AboutAxis({0.0f, 1.0f, 0.0f}, 5.0f)}).m_ScaleX =
      std::make_unique<CONSTANT_CURVE>(2.0f);
  AddTrack(*clip, "LHand");

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->m_Name, "L_Wave");
  EXPECT_EQ(mirrored->m_StartTime, 0.0f);
  EXPECT_EQ(mirrored->m_EndTime, 0.1f);
  EXPECT_EQ(mirrored->m_Params, clip->m_Params);
  EXPECT_EQ(mirrored->m_TimeScale, 1.0f);
  // Phase markers are not carried over, although the source has them switched on.
  EXPECT_FALSE(mirrored->m_HasPhaseMarkers);
  ASSERT_EQ(mirrored->GetTrackCount(), 2);
  EXPECT_EQ(mirrored->GetTrack(0)->m_NodeName, "Spine");
  EXPECT_EQ(mirrored->GetTrack(1)->m_NodeName, "RHand");
  for (const auto& track : mirrored->m_Tracks)
    EXPECT_EQ(track->m_OwnerName, "L_Wave");
  // A track on no bone is copied as it was; scales are never mirrored.
  EXPECT_EQ(mirrored->GetTrack(0)->m_RotationKeys, clip->GetTrack(0)->m_RotationKeys);
  EXPECT_EQ(mirrored->GetTrack(0)->m_ScaleX->Evaluate(0.0f), 2.0f);
  // The source is untouched.
  EXPECT_EQ(clip->GetTrack(1)->m_NodeName, "LHand");
  EXPECT_EQ(clip->GetTrack(1)->m_OwnerName, "Wave");
}

TEST(CLIP_MIRROR, SamplesEveryThirtiethOfASecondAndJustBeforeTheEnd)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  const std::vector<float> samples = SampleTimes();
  // Keys at the sample times and one at 0.05, which no sample comes near.
  std::vector<float> times = {samples[0], samples[1], 0.05f, samples[2], samples[3]};
  std::vector<QUATERNION> keys;
  for (int i = 0; i < 5; ++i)
    keys.push_back(AboutAxis({0.3f, 0.4f, 0.5f}, 10.0f + 15.0f * static_cast<float>(i)));
  AddTrack(*clip, "LHand", times, keys);
  // The last key at the end itself: the sample taken 0.001 before it is stored there.
  const QUATERNION before = AboutAxis({0.0f, 1.0f, 0.0f}, 10.0f), atEnd = AboutAxis({0.0f, 1.0f, 0.0f}, 70.0f);
  AddTrack(*clip, "RHand", {samples[2], 0.1f}, {before, atEnd});

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  const NODE_ANIMATION* left = mirrored->FindTrack("RHand"); // the former "LHand"
  ASSERT_TRUE(left);
  ASSERT_EQ(left->GetKeyCount(), 5);
  // Index 2 is the key at 0.05, checked separately below.
  for (int i : {0, 1, 3, 4})
    ExpectSameRotation(left->m_RotationKeys[static_cast<size_t>(i)], Mirror(keys[static_cast<size_t>(i)]),
                       "key " + std::to_string(i));
  EXPECT_EQ(left->m_RotationKeys[2], keys[2]);

  const NODE_ANIMATION* right = mirrored->FindTrack("LHand");
  ASSERT_TRUE(right);
  ExpectSameRotation(right->m_RotationKeys[0], Mirror(before));
  QUATERNION late;
  // The sample at 0.099 lies about 0.97 of the way from 0.0667 to 0.1, so the stored key is the
  // mirror of roughly 68.2 degrees, not of the 70 degrees keyed at the end.
  late.Slerp(before, atEnd, (samples[3] - samples[2]) / (0.1f - samples[2]));
  ExpectSameRotation(right->m_RotationKeys[1], Mirror(late));
}

TEST(CLIP_MIRROR, ClipStartingLaterIsSampledOverItsLength)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  // Key times normalised to 0..1 over the two seconds from 1 to 3.
  auto clip = ShortClip();
  clip->m_StartTime = 1.0f;
  clip->m_EndTime = 3.0f;
  // Sample time runs from the clip's start and is scaled to key time: 30 steps are about 1.001
  // seconds, which gives 0.5005, near enough to the key at 0.5. Stepping from 1 to 3 instead would
  // begin at key time 0.5 and miss the first key.
  clip->m_TimeScale = 0.5f;
  const QUATERNION q = AboutAxis({0.2f, 0.9f, 0.1f}, 35.0f);
  // Equal keys make interpolation irrelevant, so only a key that was never rewritten can fail.
  AddTrack(*clip, "Thigh", {0.0f, 0.5f, 1.0f}, {q, q, q});

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  const NODE_ANIMATION* thigh = mirrored->FindTrack("Thigh");
  ASSERT_TRUE(thigh);
  for (size_t i = 0; i < 3; ++i)
    ExpectSameRotation(thigh->m_RotationKeys[i], Mirror(q), "key " + std::to_string(i));
}

TEST(CLIP_MIRROR, RootKeepsItsValuesAndOnlyRootMotionPositionsFlip)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  const std::vector<float> samples = SampleTimes();
  const QUATERNION rootTurn = AboutAxis({0.0f, 1.0f, 0.0f}, 30.0f);
  NODE_ANIMATION& root = AddTrack(*clip, "Figure", samples, std::vector<QUATERNION>(4, rootTurn));
  SetPosition(root, {1.0f, 2.0f, 3.0f});
  // Of the positions here, those of "GlobalSRT" and "UpperBody" have x negated, while y and z
  // stay: (0.5, 0, -2) becomes (-0.5, 0, -2). "Figure", the root, keeps both its turn and its
  // position.
  SetPosition(AddTrack(*clip, "GlobalSRT"), {0.5f, 0.0f, -2.0f});
  NODE_ANIMATION& upper = AddTrack(*clip, "UpperBody");
  // A changing x shows that each sample is negated by its own value, which a single constant could
  // not.
  upper.m_PositionX = Table(samples, {0.1f, 0.2f, 0.3f, 0.4f});
  upper.m_PositionY = std::make_unique<CONSTANT_CURVE>(1.0f);
  upper.m_PositionZ = std::make_unique<CONSTANT_CURVE>(0.25f);
  const QUATERNION hand = AboutAxis({0.6f, 0.0f, 0.8f}, 40.0f);
  NODE_ANIMATION& lhand = AddTrack(*clip, "LHand", samples, std::vector<QUATERNION>(4, hand));
  SetPosition(lhand, {0.4f, 0.5f, 0.6f});
  NODE_ANIMATION& rhand = AddTrack(*clip, "RHand");
  rhand.m_PositionX = Table(samples, {-0.4f, -0.3f, -0.2f, -0.1f});
  rhand.m_PositionY = std::make_unique<CONSTANT_CURVE>(0.5f);
  rhand.m_PositionZ = std::make_unique<CONSTANT_CURVE>(0.0f);
  // Only two position curves: nothing is stored.
  NODE_ANIMATION& lumber = AddTrack(*clip, "Lumber1");
  lumber.m_PositionX = std::make_unique<CONSTANT_CURVE>(0.7f);
  lumber.m_PositionY = std::make_unique<CONSTANT_CURVE>(0.8f);

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);

  const NODE_ANIMATION* figure = mirrored->FindTrack("Figure");
  ASSERT_TRUE(figure);
  for (const QUATERNION& key : figure->m_RotationKeys)
    ExpectSameRotation(key, rootTurn, "root");
  // Curves are compared at the sample times only, as nothing here fixes their shape in between.
  for (float t : samples)
  {
    const std::string at = "t " + std::to_string(t);
    const VECTOR3 p = PositionAt(*figure, t);
    EXPECT_EQ(p, (VECTOR3{1.0f, 2.0f, 3.0f})) << at;
    EXPECT_EQ(PositionAt(*mirrored->FindTrack("GlobalSRT"), t), (VECTOR3{-0.5f, 0.0f, -2.0f})) << at;
    const VECTOR3 u = PositionAt(*mirrored->FindTrack("UpperBody"), t);
    const VECTOR3 source = PositionAt(upper, t);
    EXPECT_NEAR(u.x, -source.x, 1e-6f) << at;
    EXPECT_EQ(u.y, source.y) << at;
    EXPECT_EQ(u.z, source.z) << at;
    // The hands swap names; their positions stay as the source gave them.
    EXPECT_EQ(PositionAt(*mirrored->FindTrack("RHand"), t), PositionAt(lhand, t)) << at;
    const VECTOR3 r = PositionAt(*mirrored->FindTrack("LHand"), t);
    EXPECT_NEAR(r.x, PositionAt(rhand, t).x, 1e-6f) << at;
    EXPECT_EQ(r.y, 0.5f) << at;
  }
  // Without all three curves the position is left as copied, so x is still 0.7.
  EXPECT_EQ(mirrored->FindTrack("Lumber1")->m_PositionX->Evaluate(0.0f), 0.7f);

  // The hand's mirror does not depend on the turned root and upper body above it.
  for (const QUATERNION& key : mirrored->FindTrack("RHand")->m_RotationKeys)
    ExpectSameRotation(key, Mirror(hand), "hand");
}

// "Lumber1" and "LThigh" are mirrored relative to a fixed frame of their own: a key made of a bend
// and that frame becomes the mirrored bend with the same frame. Mirroring the whole key would
// mirror the frame as well and give a different rotation.
TEST(CLIP_MIRROR, BonesWithTheirOwnFramesMirrorInThem)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  const std::vector<float> samples = SampleTimes();
  auto constant = [](const QUATERNION& q) { return std::vector<QUATERNION>(4, q); };
  const QUATERNION bend = AboutAxis({0.3f, 0.8f, 0.2f}, 25.0f);
  const QUATERNION lumberFrame = Euler(-PI / 2.0f, 0.0f, PI / 2.0f);
  const QUATERNION thighFrame = Euler(PI / 2.0f, 0.0f, -PI / 2.0f);
  // The upper body held at the identity, so the bones below have no turned parent.
  AddTrack(*clip, "UpperBody", samples, constant({0.0f, 0.0f, 0.0f, 1.0f}));
  AddTrack(*clip, "Lumber1", samples, constant(Times(bend, lumberFrame)));
  // The skeleton has no "RThigh", so this track has to be sampled on the "LThigh" bone although
  // its mirrored copy bears the other name.
  AddTrack(*clip, "LThigh", samples, constant(Times(bend, thighFrame)));
  // "Thigh" has no frame of its own, and neither has "LHand" below, even when its key happens to
  // equal the one used for "Lumber1". The choice goes by bone, not by the rotation.
  AddTrack(*clip, "Thigh", samples, constant(bend));
  AddTrack(*clip, "LHand", samples, constant(lumberFrame));

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  for (int k = 0; k < 4; ++k)
  {
    const size_t i = static_cast<size_t>(k);
    ExpectSameRotation(mirrored->FindTrack("Lumber1")->m_RotationKeys[i], Times(Mirror(bend), lumberFrame),
                       "Lumber1");
    ExpectSameRotation(mirrored->FindTrack("RThigh")->m_RotationKeys[i], Times(Mirror(bend), thighFrame), "thigh");
    ExpectSameRotation(mirrored->FindTrack("Thigh")->m_RotationKeys[i], Mirror(bend), "Thigh");
    ExpectSameRotation(mirrored->FindTrack("RHand")->m_RotationKeys[i], Mirror(lumberFrame), "hand");
  }
  // A bone at its own frame is its own mirror.
  auto still = ShortClip();
  AddTrack(*still, "Lumber1", samples, constant(lumberFrame));
  AddTrack(*still, "UpperBody", samples, constant({0.0f, 0.0f, 0.0f, 1.0f}));
  auto stillMirrored = MakeMirroredClip(skeleton.get(), still.get());
  ASSERT_TRUE(stillMirrored);
  ExpectSameRotation(stillMirrored->FindTrack("Lumber1")->m_RotationKeys[0], lumberFrame, "still");
}

TEST(CLIP_MIRROR, RootMotionTurnsBackAboutItsOwnAxis)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  const std::vector<float> samples = SampleTimes();
  std::vector<QUATERNION> keys, expected;
  for (int i = 0; i < 4; ++i)
  {
    const float degrees = 20.0f + 10.0f * static_cast<float>(i);
    keys.push_back(AboutAxis({0.6f, 0.0f, 0.8f}, degrees));
    // The axis is kept and the angle negated, so 20 degrees becomes -20. Mirror would instead keep
    // the angle and turn the axis to (-0.6, 0, 0.8); an axis with both x and z parts tells the two
    // apart.
    expected.push_back(AboutAxis({0.6f, 0.0f, 0.8f}, -degrees));
  }
  AddTrack(*clip, "GlobalSRT", samples, keys);
  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  for (size_t i = 0; i < 4; ++i)
    ExpectSameRotation(mirrored->FindTrack("GlobalSRT")->m_RotationKeys[i], expected[i], "key " + std::to_string(i));
}

TEST(CLIP_MIRROR, EverySampleStartsFromTheSkeletonAsFound)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  // The upper body has no track and is turned at rest: its mirrored record of
  // one sample must not turn it for the next.
  auto clip = ShortClip();
  const std::vector<float> samples = SampleTimes();
  AddTrack(*clip, "Lumber1", samples, std::vector<QUATERNION>(4, AboutAxis({0.0f, 0.0f, 1.0f}, 15.0f)));
  SCENE_NODE* upper = FindNodeByName(skeleton.get(), "UpperBody");
  ASSERT_TRUE(upper);
  // Copies taken before the call, since the mirror works on this same skeleton and must put it
  // back.
  const MATRIX rest = upper->m_Rotation;
  const VECTOR3 restPosition = upper->m_Position;

  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  const auto& keys = mirrored->FindTrack("Lumber1")->m_RotationKeys;
  // The source keys are all equal, so any difference from the first result means that one sample's
  // state carried over into the next.
  for (size_t i = 1; i < 4; ++i)
    ExpectSameRotation(keys[i], keys[0], "key " + std::to_string(i));

  // The skeleton is left as it was, and given no pose of its own.
  EXPECT_EQ(upper->m_Rotation, rest);
  EXPECT_EQ(upper->m_Position, restPosition);
  EXPECT_EQ(skeleton->m_Pose, nullptr);
  // "Lumber1" was built without a rotation, so it must still equal a default matrix even though
  // the clip drove it through four samples.
  EXPECT_EQ(FindNodeByName(skeleton.get(), "Lumber1")->m_Rotation, MATRIX());
}

TEST(CLIP_MIRROR, SkeletonPoseIsLeftAlone)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  POSE* pose = CreatePoseFromHierarchy(skeleton.get());
  ASSERT_TRUE(pose);
  const int lumber = FindNodeByName(skeleton.get(), "Lumber1")->m_BoneIndex;
  pose->GetBone(lumber)->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  // This flag marks a rotation waiting to be applied. Mirroring must neither use it up nor
  // overwrite the value beside it, although the clip animates the same bone.
  pose->GetBone(lumber)->m_Flags = POSE_ROTATION; // pending for the next frame

  auto clip = ShortClip();
  AddTrack(*clip, "Lumber1", SampleTimes(), std::vector<QUATERNION>(4, AboutAxis({0.0f, 0.0f, 1.0f}, 15.0f)));
  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(skeleton->m_Pose, pose);
  EXPECT_EQ(pose->GetBone(lumber)->m_Flags, POSE_ROTATION);
  EXPECT_EQ(pose->GetBone(lumber)->m_Rotation, (QUATERNION{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(CLIP_MIRROR, DamagedKeyIsNotReplacedByNaN)
{
  auto skeleton = MirrorSkeleton();
  ASSERT_TRUE(skeleton);
  auto clip = ShortClip();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const QUATERNION q = AboutAxis({0.0f, 1.0f, 0.0f}, 20.0f);
  // The damaged key sits at the second sample time, so the mirror does reach it. Its neighbours
  // must still come out mirrored, which shows that the NaN does not spread to the following
  // sample.
  AddTrack(*clip, "Thigh", SampleTimes(), {q, {nan, nan, nan, nan}, q, q});
  auto mirrored = MakeMirroredClip(skeleton.get(), clip.get());
  ASSERT_TRUE(mirrored);
  const auto& keys = mirrored->FindTrack("Thigh")->m_RotationKeys;
  ExpectSameRotation(keys[0], Mirror(q));
  EXPECT_TRUE(std::isnan(keys[1].x)); // left as the source had it
  ExpectSameRotation(keys[2], Mirror(q));
}
