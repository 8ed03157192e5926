#pragma once
// Small builders and checks the animation tests share: rotations written the
// way the tests think of them, keyed tracks and clips, bones for hand-built
// skeletons, and checks that poses stayed numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "core/matrix.h"
#include "core/memory_source.h"
#include "core/quaternion.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/skeleton_file.h"
#include "tools/sample_animation.h"

inline constexpr float PI = 3.14159265f;

// The limb lengths of the hand-built test figures, in metres.
inline constexpr float BICEP = 0.3f;
inline constexpr float FOREARM = 0.28f;
inline constexpr float THIGH = 0.45f;
inline constexpr float SHIN = 0.5f;

// The right arm's bones, shoulder to hand.
inline const std::vector<const char*> RIGHT_ARM = {"RShoulder", "RBicep", "RForearm", "RHand"};

// ---- Rotations. Angles are in degrees unless the name says radians; Yaw
// takes radians, as the facing code it tests does.

inline QUATERNION AboutXRadians(float radians)
{
  return {std::sin(radians / 2.0f), 0.0f, 0.0f, std::cos(radians / 2.0f)};
}

inline QUATERNION AboutX(float degrees)
{
  const float half = degrees * PI / 360.0f;
  return {std::sin(half), 0.0f, 0.0f, std::cos(half)};
}

inline QUATERNION AboutY(float degrees)
{
  const float half = degrees * PI / 360.0f;
  return {0.0f, std::sin(half), 0.0f, std::cos(half)};
}

inline QUATERNION AboutZ(float degrees)
{
  const float half = degrees * PI / 360.0f;
  return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

// Written out rather than through the axis-angle setter, which normalises
// and so can move the last bit.
inline QUATERNION AboutZRadians(float radians)
{
  return {0.0f, 0.0f, std::sin(radians / 2.0f), std::cos(radians / 2.0f)};
}

// The axis need not be unit length: the engine normalises the result.
inline QUATERNION AboutAxisRadians(const VECTOR3& axis, float radians)
{
  QUATERNION q;
  q.SetFromAxisAngle(axis, radians);
  return q;
}

inline QUATERNION AboutAxis(const VECTOR3& axis, float degrees)
{
  return AboutAxisRadians(axis, degrees * PI / 180.0f);
}

// A turn about the up axis.
inline QUATERNION Yaw(float radians)
{
  return {0.0f, std::sin(radians / 2.0f), 0.0f, std::cos(radians / 2.0f)};
}

// The angle of a rotation about x; the quaternion need not be unit length.
inline float AngleAboutXRadians(const QUATERNION& q)
{
  return 2.0f * std::atan2(q.x, q.w);
}

inline float AngleAboutX(const QUATERNION& q)
{
  return AngleAboutXRadians(q) * 180.0f / PI;
}

inline MATRIX RotationX(float radians)
{
  MATRIX m;
  m.SetRotationX(radians);
  return m;
}

inline MATRIX RotationY(float radians)
{
  MATRIX m;
  m.SetRotationY(radians);
  return m;
}

inline MATRIX RotationZ(float radians)
{
  MATRIX m;
  m.SetRotationZ(radians);
  return m;
}

// The spine's frame: bones run up along their local -x and face along y,
// which points forward (world +z).
inline MATRIX Upright()
{
  MATRIX m;
  m.SetRow(0, VECTOR3(0, -1, 0));
  m.SetRow(1, VECTOR3(0, 0, 1));
  m.SetRow(2, VECTOR3(-1, 0, 0));
  return m;
}

// Same rotation, either sign of the quaternion. Slerp leaves lengths a little
// off 1, so directions are compared.
inline void ExpectSameRotation(const QUATERNION& a, const QUATERNION& b, const std::string& where = "")
{
  const float dot = QuaternionDot(a, b) / (a.Length() * b.Length());
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << where << ": " << a.x << " " << a.y << " " << a.z << " " << a.w
                                           << " vs " << b.x << " " << b.y << " " << b.z << " " << b.w;
}

// The angle between two rotations, either sign of the quaternion; the
// quaternions need not be unit length.
inline float AngleBetweenRadians(const QUATERNION& a, const QUATERNION& b)
{
  const float dot = QuaternionDot(a, b) / (a.Length() * b.Length());
  return 2.0f * std::acos(std::min(1.0f, std::fabs(dot)));
}

inline float AngleBetween(const QUATERNION& a, const QUATERNION& b)
{
  return AngleBetweenRadians(a, b) * 180.0f / PI;
}

inline VECTOR3 Unit(VECTOR3 v)
{
  v.Normalise();
  return v;
}

// ---- Numbers that must stay numbers.

// IsFinite of vectors and quaternions is core's.

inline void ExpectNear(const VECTOR3& actual, const VECTOR3& expected, float tolerance, const char* what)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Every bone's rotation and position, flagged or not.
inline bool PoseIsFinite(const POSE& pose)
{
  for (int i = 0; i < pose.GetCount(); ++i)
  {
    const POSE_BONE& bone = pose.GetBones()[i];
    if (!IsFinite(bone.m_Rotation) || !IsFinite(bone.m_Position))
      return false;
  }
  return true;
}

// ---- Clips.

inline std::unique_ptr<KEY_TABLE_CURVE> Table(std::vector<float> times, std::vector<float> values)
{
  auto curve = std::make_unique<KEY_TABLE_CURVE>();
  curve->SetKeys(std::move(times), std::move(values));
  return curve;
}

// A rotation track on `name`, carrying the clip's name as its owner as a
// loaded track does.
inline NODE_ANIMATION& AddTrack(ANIM_CLIP& clip, const char* name, std::vector<float> times = {},
                                std::vector<QUATERNION> keys = {})
{
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = name;
  track->m_OwnerName = clip.m_Name;
  track->m_KeyTimes = std::move(times);
  track->m_RotationKeys = std::move(keys);
  clip.m_Tracks.push_back(std::move(track));
  return *clip.m_Tracks.back();
}

// An empty clip running from 0 to 1.
inline std::unique_ptr<ANIM_CLIP> UnitClip()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 1.0f;
  return clip;
}

// A one-second "walk" clip with a walk's phase markers and no tracks yet:
// P5 left down, P6 left lift, P7 right down, P8 right lift, P9 and P10 the
// half marks: the left factor rules from P10 to P9.
inline std::unique_ptr<ANIM_CLIP> PhaseMarkedWalkClip()
{
  auto clip = UnitClip();
  clip->m_Name = "walk";
  clip->m_HasPhaseMarkers = true;
  clip->m_PhaseMarkers = {0.0f, 0.0f, 0.0f, 0.0f, 0.02f, 0.52f, 0.48f, 0.95f, 0.9f, 0.52f};
  clip->UpdatePhaseIntervals();
  return clip;
}

// A node kept by the test (not auto-delete), started at time 0.
template <typename NODE, typename... ARGS>
std::unique_ptr<NODE> StartedNode(ARGS&&... args)
{
  auto node = std::make_unique<NODE>(std::forward<ARGS>(args)...);
  node->SetAutoDelete(false);
  node->Start(0.0f);
  return node;
}

// ---- Hand-built skeletons.

// A bone under `parent`, which owns it; with no parent the caller does.
inline BONE_NODE* AddBone(SCENE_NODE* parent, const char* name, const VECTOR3& position, float length,
                          const MATRIX& rotation = MATRIX())
{
  auto* bone = new BONE_NODE();
  bone->SetName(name);
  bone->SetParent(parent);
  bone->SetPosition(position);
  bone->SetRotation(rotation);
  bone->m_Length = length;
  return bone;
}

// A leg on `hip`: "<side>Thigh" at `position` in the rest rotation `hang`, then
// "<side>Shin" and a "<side>Foot" 0.1 long, each at the end of the bone before
// along its local -x. Returns the thigh.
inline BONE_NODE* AddLeg(SCENE_NODE* hip, const std::string& side, const VECTOR3& position, float thighLength,
                         float shinLength, const MATRIX& hang)
{
  BONE_NODE* thigh = AddBone(hip, (side + "Thigh").c_str(), position, thighLength, hang);
  BONE_NODE* shin = AddBone(thigh, (side + "Shin").c_str(), {-thighLength, 0, 0}, shinLength);
  AddBone(shin, (side + "Foot").c_str(), {-shinLength, 0, 0}, 0.1f);
  return thigh;
}

// An arm on `chest`: "<side>Shoulder" (the shoulder blade, 0.1 long) at
// `position` turned by `bladeTurn`; "<side>Bicep" at its end in the rest
// rotation `hang`; then "<side>Forearm" and a "<side>Hand" 0.08 long, each at
// the end of the bone before along its local -x. Returns the shoulder blade.
inline BONE_NODE* AddArm(SCENE_NODE* chest, const std::string& side, const VECTOR3& position, const MATRIX& bladeTurn,
                         float bicepLength, float forearmLength, const MATRIX& hang)
{
  BONE_NODE* blade = AddBone(chest, (side + "Shoulder").c_str(), position, 0.1f, bladeTurn);
  BONE_NODE* bicep = AddBone(blade, (side + "Bicep").c_str(), {-0.1f, 0, 0}, bicepLength, hang);
  BONE_NODE* forearm = AddBone(bicep, (side + "Forearm").c_str(), {-bicepLength, 0, 0}, forearmLength);
  AddBone(forearm, (side + "Hand").c_str(), {-forearmLength, 0, 0}, 0.08f);
  return blade;
}

// The guide's skeleton after a trip through an object file; null (with a test
// failure) when it is not built or does not come back.
inline std::unique_ptr<SCENE_NODE> ReloadSampleSkeleton()
{
  std::unique_ptr<SCENE_NODE> built = BuildSampleSkeleton();
  EXPECT_TRUE(built);
  return built ? ReloadThroughObjectFile(built.get()) : nullptr;
}

// A fixture on the guide's skeleton after a trip through an object file,
// with the pose its root owns. Fixtures that add their own set-up call this
// one first and return when it has failed.
class SAMPLE_SKELETON_FIXTURE : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Root = ReloadSampleSkeleton();
    ASSERT_TRUE(m_Root);
    m_Pose = CreatePoseFromHierarchy(m_Root.get());
    ASSERT_TRUE(m_Pose);
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root
};

// A one-track clip file ("Hips" turning half round over a second) as the
// clip writer makes it, for tests that load clips through a file source.
inline std::string SmallClipFile(const char* name)
{
  ANIM_CLIP clip;
  clip.m_Name = name;
  clip.m_EndTime = 1.0f;
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = "Hips";
  track->m_KeyTimes = {0.0f, 1.0f};
  track->m_RotationKeys = {QUATERNION(0, 0, 0, 1), QUATERNION(0, 1, 0, 0)};
  clip.m_Tracks.push_back(std::move(track));
  FILEWRITER_MEMORY writer("memory");
  EXPECT_TRUE(clip.WriteToWriter(&writer, name, nullptr));
  return std::string(writer.GetBuffer(), writer.GetBufferSize());
}
