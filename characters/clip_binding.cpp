// CLIP_BINDING: tracks bound to bones, and sampling them into a pose.
#include "characters/clip_binding.h"

#include <algorithm>
#include <cstring>

#include "characters/anim_clip.h"
#include "characters/anim_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// Matches a clip's tracks to skeleton bones by name, then samples those tracks into pose records.
// Bind resolves names through FindBoneIndex and keeps track and bone index pairs; callers walk
// these and hand each track to WriteTrack, which gets its rotation from SampleRotation. The
// sampling methods share one key cursor, which saves searching and is checked before each use.
// Bind must come first, since the stored indices hold only for that clip and skeleton.
float& ComponentOf(VECTOR3& v, int axis)
{
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float ComponentOf(const VECTOR3& v, int axis)
{
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

} // namespace

int FindBoneIndex(SCENE_NODE* root, const char* name)
{
  if (!root || !name)
    return -1;
  // Its own stack: a skeleton read from a file may be very deep.
  std::vector<SCENE_NODE*> pending{root};
  // Counts every visited node, nameless ones included. A root with children A (having child A1)
  // and B numbers them 0, 1, 2, 3.
  int index = 0;
  while (!pending.empty())
  {
    SCENE_NODE* node = pending.back();
    pending.pop_back();
    if (node->GetName() && std::strcmp(node->GetName(), name) == 0)
      return index;
    ++index;
    // Pushed last to first, so that the first child is popped next and the order stays pre-order.
    for (int i = node->GetChildCount() - 1; i >= 0; --i)
      if (SCENE_NODE* child = node->GetChild(i))
        pending.push_back(child);
  }
  return -1;
}

int CLIP_BINDING::Bind(const ANIM_CLIP* clip, SCENE_NODE* skeleton, const char* setAside)
{
  Clear();
  int setAsideTrack = -1;
  if (!clip || !skeleton)
    return setAsideTrack;
  for (int k = 0; k < clip->GetTrackCount(); ++k)
  {
    const NODE_ANIMATION* track = clip->GetTrack(k);
    if (!track)
      continue;
    // Tested before the bone lookup, so the track is reported even if the skeleton has no such
    // bone.
    if (setAside && track->m_NodeName == setAside)
    {
      setAsideTrack = k;
      continue;
    }
    const int bone = FindBoneIndex(skeleton, track->m_NodeName.c_str());
    if (bone < 0)
      continue;
    // Passing equal bones too keeps tracks of one bone in clip order: tracks 0, 1, 2 on bones 4,
    // 2, 4 end up as 1, 0, 2.
    auto at = m_Mappings.begin();
    while (at != m_Mappings.end() && (*at)->m_Bone <= bone)
      ++at;
    m_Mappings.insert(at, std::make_unique<CLIP_MAPPING>(CLIP_MAPPING{k, bone}));
  }
  return setAsideTrack;
}

void CLIP_BINDING::Clear()
{
  m_Mappings.clear();
  m_KeyCursor = 0;
}

bool CLIP_BINDING::SampleRotation(const NODE_ANIMATION& track, float time, QUATERNION& out)
{
  const std::vector<float>& times = track.m_KeyTimes;
  // Only keys having both a time and a rotation count: 5 times with 3 rotations give 3 keys.
  const int count = static_cast<int>(std::min(times.size(), track.m_RotationKeys.size()));
  if (count == 0)
    return false;
  if (count == 1 || time <= times[0])
  {
    out = track.m_RotationKeys[0];
    return true;
  }
  if (time >= times[static_cast<size_t>(count - 1)])
  {
    out = track.m_RotationKeys[static_cast<size_t>(count - 1)];
    return true;
  }
  // The cursor is only a starting point: dropped when it lies beyond the time.
  int i = 0;
  // Another track may have left the cursor, so it must fit this track's count and have its
  // preceding key at or before the time; otherwise the forward scan would skip earlier keys.
  if (m_KeyCursor > 0 && m_KeyCursor < count && time >= times[static_cast<size_t>(m_KeyCursor - 1)])
    i = m_KeyCursor;
  while (i < count && !(time < times[static_cast<size_t>(i)]))
    ++i;
  // The end tests above keep i within 1..count-1.
  m_KeyCursor = i;
  const QUATERNION& a = track.m_RotationKeys[static_cast<size_t>(i - 1)];
  const QUATERNION& b = track.m_RotationKeys[static_cast<size_t>(i)];
  if (GetAnimationSettings().m_InterpolateKeys)
  {
    const float t0 = times[static_cast<size_t>(i - 1)];
    const float span = times[static_cast<size_t>(i)] - t0;
    // Between keys at 1.0 and 1.5, time 1.2 gives 0.4.
    const float f = span > 0.0f ? (time - t0) / span : 1.0f;
    out.Slerp(a, b, f);
  }
  else
  {
    // With keys at 0, 1 and 2, time 1 yields the key at 2 here, while interpolation yields the key
    // at 1.
    out = b;
  }
  return true;
}

void CLIP_BINDING::WriteTrack(const NODE_ANIMATION& track, float time, const VECTOR3& positionScale, bool additive,
                              POSE_BONE& bone)
{
  QUATERNION rotation;
  if (SampleRotation(track, time, rotation))
  {
    // Without a rotation already flagged there is nothing to multiply, so the sample is stored as
    // it is.
    if (additive && (bone.m_Flags & POSE_ROTATION))
    {
      const QUATERNION held = bone.m_Rotation;
      QuaternionMultiply(bone.m_Rotation, held, rotation);
    }
    else
    {
      bone.m_Rotation = rotation;
    }
    bone.m_Flags |= POSE_ROTATION;
  }
  for (int axis = 0; axis < 3; ++axis)
  {
    const auto& curve = track.Channel(NODE_ANIMATION::CHANNEL_POSITION_X + axis);
    if (!curve)
      continue;
    const float value = curve->Evaluate(time) * ComponentOf(positionScale, axis);
    float& held = ComponentOf(bone.m_Position, axis);
    // A curve value of 2 with scale 0.5 on a held 3 gives 4 when additive, else 1. An axis without
    // a curve keeps its held value.
    held = additive ? held + value : value;
    bone.m_Flags |= POSE_POSITION;
  }
  for (int axis = 0; axis < 3; ++axis)
  {
    const auto& curve = track.Channel(NODE_ANIMATION::CHANNEL_SCALE_X + axis);
    if (!curve)
      continue;
    const float value = curve->Evaluate(time);
    float& held = ComponentOf(bone.m_Scale, axis);
    held = additive ? held + value : value;
    bone.m_Flags |= POSE_SCALE;
  }
}

bool CLIP_BINDING::UsesBone(int boneIndex) const
{
  // Scans the whole list, as AppendMapping may have broken the bone order.
  for (const auto& mapping : m_Mappings)
    if (mapping->m_Bone == boneIndex)
      return true;
  return false;
}

std::unique_ptr<CLIP_MAPPING> CLIP_BINDING::RemoveMapping(int boneIndex)
{
  for (auto it = m_Mappings.begin(); it != m_Mappings.end(); ++it)
  {
    if ((*it)->m_Bone != boneIndex)
      continue;
    // Moved out before the erase, which would otherwise destroy the mapping.
    std::unique_ptr<CLIP_MAPPING> taken = std::move(*it);
    m_Mappings.erase(it);
    return taken;
  }
  return nullptr;
}

void CLIP_BINDING::AppendMapping(std::unique_ptr<CLIP_MAPPING> mapping)
{
  if (mapping)
    m_Mappings.push_back(std::move(mapping));
}

const CLIP_MAPPING* CLIP_BINDING::Get(int index) const
{
  return index >= 0 && index < GetCount() ? m_Mappings[static_cast<size_t>(index)].get() : nullptr;
}
