// Clip editing: key reduction, mirroring, left-right swaps, difference tracks.
// Nothing in the player calls these; they serve tools that prepare clips.
#include "characters/clip_editing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/clip_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector3.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

constexpr float HALF_PI = 1.57079632679f;
// The mirror is sampled at the 29.97 frames a second the clips were recorded at.
constexpr float MIRROR_SAMPLE_STEP = 0.033366665f;
// Keeps the last sample inside the clip, where the clip node still plays it.
constexpr float MIRROR_END_MARGIN = 0.001f;
// About nine hours of samples: a longer (or non-finite) clip length is not a
// recording but a damaged value, and walking it would not end in useful time.
constexpr double MIRROR_MAX_SAMPLES = 1 << 20;

bool NameStartsWith(const std::string& text, const char* prefix)
{
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Angle between two keys for key reduction: acos of the four-component dot
// product kept within 0..1 (opposite-signed keys count as far apart).
float KeyAngle(const QUATERNION& a, const QUATERNION& b)
{
  return std::acos(std::clamp(QuaternionDot(a, b), 0.0f, 1.0f));
}

// The rotation seen in the left-right mirror: axis (x, y, -z), angle negated.
QUATERNION Reflect(const QUATERNION& r)
{
  QUATERNION source = r;
  VECTOR3 axis;
  float angle = 0.0f;
  source.ToAxisAngle(axis, angle);
  QUATERNION out;
  out.SetFromAxisAngle(VECTOR3{axis.x, axis.y, -axis.z}, -angle);
  return out;
}

QUATERNION Conjugate(const QUATERNION& q)
{
  QUATERNION out;
  out.SetConjugate(q);
  return out;
}

QUATERNION Multiply(const QUATERNION& a, const QUATERNION& b)
{
  QUATERNION out;
  QuaternionMultiply(out, a, b);
  return out;
}

// reflect(q x conjugate(c)) x c: bones whose rest frame is turned against the
// skeleton's are mirrored in their own frame.
QUATERNION ReflectInFrame(const QUATERNION& q, const QUATERNION& c)
{
  return Multiply(Reflect(Multiply(q, Conjugate(c))), c);
}

// "LThigh", "RThigh": one character, then "Thigh".
bool IsThighName(const char* name)
{
  return std::strlen(name) == 6 && std::strcmp(name + 1, "Thigh") == 0;
}

// One node of the skeleton in pre-order (its index is its pose record) with
// its parent's index, -1 for the skeleton root.
struct MIRROR_BONE
{
  SCENE_NODE* m_Node = nullptr;
  int m_Parent = -1;
};

// Pre-order of the tree under root, children in order, with its own stack:
// a skeleton read from a file may be very deep.
std::vector<MIRROR_BONE> ListBones(SCENE_NODE* root)
{
  std::vector<MIRROR_BONE> bones;
  std::vector<MIRROR_BONE> pending{{root, -1}};
  while (!pending.empty())
  {
    const MIRROR_BONE entry = pending.back();
    pending.pop_back();
    const int index = static_cast<int>(bones.size());
    bones.push_back(entry);
    SCENE_NODE* node = entry.m_Node;
    for (int i = node->GetChildCount() - 1; i >= 0; --i)
      if (SCENE_NODE* child = node->GetChild(i))
        pending.push_back({child, index});
  }
  return bones;
}

// What sampling changes on a node, kept so the skeleton is left as found.
struct SAVED_TRANSFORM
{
  VECTOR3 m_Position;
  MATRIX m_Rotation;
  VECTOR3 m_Scale;
  uint32_t m_TransformFlags = 0;
};

void RestoreTransforms(const std::vector<MIRROR_BONE>& bones, const std::vector<SAVED_TRANSFORM>& saved)
{
  for (size_t i = 0; i < bones.size(); ++i)
  {
    SCENE_NODE* node = bones[i].m_Node;
    node->m_Position = saved[i].m_Position;
    node->m_Rotation = saved[i].m_Rotation;
    node->m_Scale = saved[i].m_Scale;
    node->m_TransformFlags = saved[i].m_TransformFlags;
  }
}

// Mirrors every bone's pose record from the bones' local transforms (the
// source pose just applied to them). Parents come before children in the list.
void MirrorBones(const std::vector<MIRROR_BONE>& bones, POSE& pose, std::vector<MATRIX>& worlds)
{
  const MATRIX identity;
  const QUATERNION lumberFrame = [] {
    QUATERNION c;
    c.SetFromEuler(-HALF_PI, 0.0f, HALF_PI);
    return c;
  }();
  const QUATERNION thighFrame = [] {
    QUATERNION c;
    c.SetFromEuler(HALF_PI, 0.0f, -HALF_PI);
    return c;
  }();

  for (size_t i = 0; i < bones.size(); ++i)
  {
    SCENE_NODE* node = bones[i].m_Node;
    const MATRIX& parentWorld = bones[i].m_Parent < 0 ? identity : worlds[static_cast<size_t>(bones[i].m_Parent)];
    MATRIX& world = worlds[i];
    world.SetIdentity();
    MatrixMultiplyRotation(world, node->m_Rotation, parentWorld);
    VECTOR3 translation;
    TransformPoint(translation, node->m_Position, parentWorld);
    world.SetTranslation(translation);

    // The skeleton root keeps the source clip's values.
    if (bones[i].m_Parent < 0)
      continue;
    POSE_BONE* record = pose.GetBone(static_cast<int>(i));
    if (!record)
      continue;

    QUATERNION q;
    q.SetFromMatrix(world);
    QUATERNION parentRotation;
    parentRotation.SetFromMatrix(parentWorld);
    const QUATERNION p = Conjugate(Reflect(parentRotation));

    const char* name = node->GetName() ? node->GetName() : "";
    QUATERNION m;
    if (std::strcmp(name, "Lumber1") == 0)
    {
      m = ReflectInFrame(q, lumberFrame);
    }
    else if (IsThighName(name))
    {
      m = ReflectInFrame(q, thighFrame);
    }
    else if (std::strcmp(name, CLIP_ROOT_TRACK_NAME) == 0)
    {
      // The model's own motion turns the other way about the same axis.
      VECTOR3 axis;
      float angle = 0.0f;
      q.ToAxisAngle(axis, angle);
      m.SetFromAxisAngle(axis, -angle);
    }
    else
    {
      m = Reflect(q);
    }

    const QUATERNION local = Multiply(m, p);
    if (IsFinite(local))
    {
      record->m_Rotation = local;
      record->m_Flags |= POSE_ROTATION;
    }
    else
    {
      // A damaged source key is left as it was rather than replaced by NaN.
      record->m_Flags &= ~POSE_ROTATION;
    }

    // Only a position the clip gave this sample is mirrored; a stale record
    // value must not be marked as fresh.
    if ((std::strcmp(name, "UpperBody") == 0 || std::strcmp(name, CLIP_ROOT_TRACK_NAME) == 0) &&
        (record->m_Flags & POSE_POSITION))
      record->m_Position.x = -record->m_Position.x;
  }
}

} // namespace

void ANIM_CLIP::ReduceKeys(float tolerance)
{
  for (auto& track : m_Tracks)
  {
    const size_t count = std::min(track->m_RotationKeys.size(), track->m_KeyTimes.size());
    if (count <= 2)
      continue;
    const std::vector<QUATERNION>& keys = track->m_RotationKeys;
    std::vector<size_t> kept{0};
    for (size_t k = 1; k + 1 < count; ++k)
    {
      const float a = KeyAngle(keys[kept.back()], keys[k]);
      const float b = KeyAngle(keys[k], keys[k + 1]);
      if (!(tolerance > a && tolerance > b))
        kept.push_back(k);
    }
    kept.push_back(count - 1);
    if (kept.size() == count)
      continue;
    std::vector<QUATERNION> newKeys;
    std::vector<float> newTimes;
    newKeys.reserve(kept.size());
    newTimes.reserve(kept.size());
    for (size_t k : kept)
    {
      newKeys.push_back(keys[k]);
      newTimes.push_back(track->m_KeyTimes[k]);
    }
    track->m_RotationKeys = std::move(newKeys);
    track->m_KeyTimes = std::move(newTimes);
  }
}

void ANIM_CLIP::SwapLeftRightNames()
{
  for (auto& track : m_Tracks)
  {
    std::string& name = track->m_NodeName;
    if (name.empty() || NameStartsWith(name, "Lumber"))
      continue;
    if (name[0] == 'L')
      name[0] = 'R';
    else if (name[0] == 'R')
      name[0] = 'L';
  }
}

void ANIM_CLIP::SwapLeftRightBaseRotations()
{
  // Each right track pairs with one left track at most, so a duplicated name
  // cannot swap a rotation twice.
  std::vector<bool> paired(m_Tracks.size(), false);
  for (auto& left : m_Tracks)
  {
    if (left->m_NodeName.empty() || left->m_NodeName[0] != 'L')
      continue;
    for (size_t r = 0; r < m_Tracks.size(); ++r)
    {
      NODE_ANIMATION& right = *m_Tracks[r];
      if (paired[r] || right.m_NodeName.empty() || right.m_NodeName[0] != 'R' ||
          right.m_NodeName.compare(1, std::string::npos, left->m_NodeName, 1, std::string::npos) != 0)
        continue;
      std::swap(left->m_BaseRotation, right.m_BaseRotation);
      paired[r] = true;
      break;
    }
  }
}

bool ANIM_CLIP::SetTrackRotation(const char* name, const MATRIX& matrix)
{
  NODE_ANIMATION* track = FindTrack(name);
  if (!track)
    return false;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      if (!std::isfinite(matrix.m[row][column]))
        return false;
  QUATERNION rotation;
  rotation.SetFromMatrix(matrix);
  // A degenerate matrix gives no rotation at all.
  if (!IsFinite(rotation) || rotation.LengthSquared() == 0.0f)
    return false;
  // The created key needs a time of its own, or no reader would see it.
  if (track->m_RotationKeys.empty())
    track->m_RotationKeys.assign(std::max<size_t>(1, track->m_KeyTimes.size()), QUATERNION{0.0f, 0.0f, 0.0f, 1.0f});
  if (track->m_KeyTimes.empty())
    track->m_KeyTimes.push_back(0.0f);
  track->m_RotationKeys[0] = rotation;
  return true;
}

void ANIM_CLIP::OrderPhaseMarkers()
{
  auto& p = m_PhaseMarkers;
  if (p[4] > p[3])
    std::swap(p[4], p[3]);
  if (p[3] > p[8])
    std::swap(p[3], p[8]);
  // The intervals are derived from the markers and must follow them.
  UpdatePhaseIntervals();
}

std::unique_ptr<ANIM_CLIP> MakeClipWithoutTrack(const ANIM_CLIP* clip, const char* nodeName)
{
  if (!clip)
    return nullptr;
  auto copy = std::make_unique<ANIM_CLIP>();
  copy->m_FileVersion = clip->m_FileVersion;
  copy->m_Name = clip->m_Name;
  copy->m_StartTime = clip->m_StartTime;
  copy->m_EndTime = clip->m_EndTime;
  copy->m_Params = clip->m_Params;
  copy->m_TimeScale = clip->m_TimeScale;
  copy->m_HasPhaseMarkers = clip->m_HasPhaseMarkers;
  copy->m_PhaseMarkers = clip->m_PhaseMarkers;
  copy->m_PhaseIntervals = clip->m_PhaseIntervals;
  copy->m_Tracks.reserve(clip->m_Tracks.size());
  for (const auto& track : clip->m_Tracks)
  {
    auto trackCopy = std::make_unique<NODE_ANIMATION>(*track);
    if (nodeName && strcasecmp(trackCopy->m_NodeName.c_str(), nodeName) == 0)
    {
      trackCopy->m_RotationKeys.clear();
      trackCopy->m_KeyTimes.clear();
      for (int channel = 0; channel < NODE_ANIMATION::CHANNEL_COUNT; ++channel)
        trackCopy->Channel(channel).reset();
    }
    copy->m_Tracks.push_back(std::move(trackCopy));
  }
  return copy;
}

std::unique_ptr<ANIM_CLIP> MakeMirroredClip(SCENE_NODE* skeleton, ANIM_CLIP* clip)
{
  if (!clip || !skeleton)
    return nullptr;
  // The clip node plays its clip from 0 to its length, not to the end time.
  const float length = clip->m_EndTime - clip->m_StartTime;
  if (!std::isfinite(length) || static_cast<double>(length) / MIRROR_SAMPLE_STEP > MIRROR_MAX_SAMPLES)
    return nullptr;

  auto mirrored = std::make_unique<ANIM_CLIP>();
  mirrored->m_Name = "L_" + clip->m_Name;
  // Cut to what a reader keeps, so the saved clip reads back the same.
  if (mirrored->m_Name.size() > ANIM_CLIP_NAME_LIMIT)
    mirrored->m_Name.resize(ANIM_CLIP_NAME_LIMIT);
  mirrored->m_StartTime = clip->m_StartTime;
  mirrored->m_EndTime = clip->m_EndTime;
  mirrored->m_Params = clip->m_Params;
  mirrored->m_TimeScale = clip->m_TimeScale;
  mirrored->m_Tracks.reserve(clip->m_Tracks.size());
  for (const auto& track : clip->m_Tracks)
  {
    auto copy = std::make_unique<NODE_ANIMATION>(*track);
    copy->SetOwnerName(mirrored->m_Name.c_str());
    mirrored->m_Tracks.push_back(std::move(copy));
  }

  // A private pose in the skeleton's own numbering: the skeleton's pose (if
  // it has one) is neither created nor disturbed, and its transforms are put
  // back afterwards.
  const std::vector<MIRROR_BONE> bones = ListBones(skeleton);
  std::unique_ptr<POSE> pose(POSE::Construct(static_cast<int>(bones.size())));
  if (!pose || pose->GetCount() != static_cast<int>(bones.size()))
    return nullptr;
  std::vector<SAVED_TRANSFORM> saved(bones.size());
  for (size_t i = 0; i < bones.size(); ++i)
  {
    SCENE_NODE* node = bones[i].m_Node;
    node->StorePoseBone(*pose->GetBone(static_cast<int>(i)));
    saved[i] = {node->m_Position, node->m_Rotation, node->m_Scale, node->m_TransformFlags};
  }
  const uint32_t rootKind = skeleton->m_Kind;
  std::vector<MATRIX> worlds(bones.size());

  {
    // "GlobalSRT" is bound by name like any bone: as root motion it would
    // move the skeleton and never be written back, mirrored, into its keys.
    CLIP_NODE node(clip, skeleton, false);
    node.SetAutoDelete(false);
    // Held: a sample time that rounds onto the end must not finish the node
    // and silence the samples after it.
    node.SetHold(true);
    node.Start(0.0f);
    node.SetAbsoluteTime(true);

    auto sample = [&](float at) {
      // Every sample starts from the skeleton as found, so bones the clip
      // does not drive are not left holding the previous sample's mirror.
      RestoreTransforms(bones, saved);
      for (int i = 0; i < pose->GetCount(); ++i)
        pose->GetBone(i)->m_Flags = 0;
      node.Update(at, pose.get());
      pose->ApplyToNodes();
      node.Update(at, pose.get());
      MirrorBones(bones, *pose, worlds);
      node.StorePoseAsKeys(mirrored.get(), pose.get());
    };
    if (length + MIRROR_END_MARGIN >= 0.0f)
    {
      float t = 0.0f;
      while (t < length)
      {
        sample(t);
        t += MIRROR_SAMPLE_STEP;
      }
      // The end is always sampled, just inside the clip (and never below 0,
      // where the node would finish): stepping alone can stop up to a step
      // short of it and leave the last keys unmirrored.
      sample(std::max(0.0f, length - MIRROR_END_MARGIN));
    }
  }

  RestoreTransforms(bones, saved);
  skeleton->m_Kind = rootKind;
  mirrored->SwapLeftRightNames();
  mirrored->SwapLeftRightBaseRotations();
  return mirrored;
}

void MakeDifferenceTrack(NODE_ANIMATION& result, const NODE_ANIMATION& a, const NODE_ANIMATION& b)
{
  // Built aside first: result may be a or b. A channel the two tracks do not
  // both have, or whose difference is not finite, is left out.
  std::vector<QUATERNION> keys;
  std::vector<float> times;
  if (!a.m_RotationKeys.empty() && !b.m_RotationKeys.empty())
  {
    QUATERNION difference;
    QuaternionMultiplyInverse(difference, a.m_RotationKeys[0], b.m_RotationKeys[0]);
    if (IsFinite(difference))
    {
      keys.push_back(difference);
      times.push_back(0.0f);
    }
  }
  std::unique_ptr<ANIM_CURVE> curves[NODE_ANIMATION::CHANNEL_COUNT];
  for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
  {
    const auto& ca = a.Channel(i);
    const auto& cb = b.Channel(i);
    if (!ca || !cb)
      continue;
    const float value = ca->Evaluate(0.0f) - cb->Evaluate(0.0f);
    if (std::isfinite(value))
      curves[i] = std::make_unique<CONSTANT_CURVE>(value);
  }
  result.m_RotationKeys = std::move(keys);
  result.m_KeyTimes = std::move(times);
  for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
    result.Channel(i) = std::move(curves[i]);
}
