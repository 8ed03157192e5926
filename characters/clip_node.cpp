// CLIP_NODE: one clip played once on a skeleton.
#include "characters/clip_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/blend_map.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// Keys within this distance of the node's time are the ones StorePoseAsKeys edits.
constexpr float STORE_KEY_TOLERANCE = 0.01f;

// The first key of `times` within the tolerance of t; -1 when none.
int FindKeyNear(const std::vector<float>& times, float t)
{
  // The scan returns the lowest index in range, not the closest key: with keys at 0.100 and 0.105
  // and t = 0.106, the key at 0.100 is chosen.
  for (size_t i = 0; i < times.size(); ++i)
    if (std::fabs(times[i] - t) <= STORE_KEY_TOLERANCE)
      return static_cast<int>(i);
  return -1;
}

} // namespace

CLIP_NODE::CLIP_NODE(SCENE_NODE* owner) : ANIM_NODE(owner), m_Skeleton(owner)
{
  SetType(ANIM_NODE_CLIP);
}

CLIP_NODE::CLIP_NODE(ANIM_CLIP* clip, SCENE_NODE* owner) : CLIP_NODE(owner)
{
  Bind(clip, owner);
}

CLIP_NODE::CLIP_NODE(ANIM_CLIP* clip, SCENE_NODE* owner, bool bindRoot) : CLIP_NODE(owner)
{
  // Must be set before Bind, which reads it to decide whether to ask for the root track by name.
  m_BindRoot = bindRoot;
  Bind(clip, owner);
}

CLIP_NODE::CLIP_NODE(ANIM_CLIP* clip, BLEND_MAP* map, SCENE_NODE* owner) : CLIP_NODE(owner)
{
  // The map is only stored here. Masking is looked up per bone during each Update, so a later
  // SetBlendMap takes effect without binding again.
  m_BlendMap = map;
  Bind(clip, owner);
}

CLIP_NODE::~CLIP_NODE() = default;

bool CLIP_NODE::Bind(ANIM_CLIP* clip, SCENE_NODE* skeleton)
{
  m_Clip = clip;
  m_Skeleton = skeleton;
  // A second binding replaces the first rather than mixing two clips' indices.
  m_RootMapping.reset();
  // The scale is captured once for playback, so a skeleton rescaled later keeps the old factor
  // until the next Bind.
  m_PositionScale = skeleton ? skeleton->m_WorldScale : VECTOR3{1.0f, 1.0f, 1.0f};
  const int rootTrack = m_Binding.Bind(clip, skeleton, m_BindRoot ? CLIP_ROOT_TRACK_NAME : nullptr);
  if (rootTrack >= 0)
    m_RootMapping = std::make_unique<CLIP_MAPPING>(CLIP_MAPPING{rootTrack, 0});
  m_Time = 0.0f;
  // A null clip gives length 0, so a started node finishes on its first Update with a positive dt.
  const float length = clip ? clip->m_EndTime - clip->m_StartTime : 0.0f;
  m_EndTime = length;
  m_Length = length;
  return true;
}

bool CLIP_NODE::Start(float t)
{
  m_Time = 0.0f;
  m_Overshoot = 0.0f;
  m_Active = true;
  if (m_Owner)
  {
    // The same rotation is kept in two forms: the matrix turns the root track's position offset,
    // the quaternion is combined with its sampled rotation.
    m_StartMatrix = m_Owner->m_Rotation;
    m_StartRotation.SetFromMatrix(m_Owner->m_Rotation);
    m_StartPosition = m_Owner->m_Position;
  }
  ANIM_NODE::Start(t);
  StartChildren(t);
  return true;
}

NODE_ANIMATION* CLIP_NODE::TrackOf(const CLIP_MAPPING& mapping) const
{
  return m_Clip ? m_Clip->GetTrack(mapping.m_Track) : nullptr;
}

bool CLIP_NODE::IsMasked(int bone) const
{
  // The weight acts as an on/off switch: only exactly 0 skips a bone, and other weights are not
  // passed on to the track writing.
  return m_BlendMap && m_BlendMap->GetWeight(bone) == 0.0f;
}

bool CLIP_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  const float rate = m_Clip ? m_Clip->m_TimeScale : 1.0f;
  // In absolute mode dt is the time itself rather than a step, so repeated calls do not
  // accumulate.
  m_Time = m_AbsoluteTime ? dt * rate : m_Time + dt * rate;

  bool ended = false;
  // A dt of 0 samples the pose but cannot end the node.
  if (dt > 0.0f)
  {
    // Both sides carry the rate: with length 2 and rate 3 the end is 6, reached once the steps add
    // up to 2.
    const float end = m_Length * rate;
    if (end <= m_Time)
    {
      ended = true;
      m_Overshoot = m_Time - end;
    }
  }
  else if (dt < 0.0f && m_Time < 0.0f)
  {
    ended = true;
    m_Overshoot = -m_Time;
  }

  // The pose is also written on the call that ends the node, with m_Time left unclamped beyond the
  // end.
  if (pose && m_Clip)
  {
    for (const auto& mapping : m_Binding.GetMappings())
    {
      if (IsMasked(mapping->m_Bone))
        continue;
      NODE_ANIMATION* track = TrackOf(*mapping);
      POSE_BONE* bone = pose->GetBone(mapping->m_Bone);
      if (track && bone)
        m_Binding.WriteTrack(*track, m_Time, m_PositionScale, false, *bone);
    }

    // Root motion comes after the bone tracks, so on bone 0 it replaces the channels they wrote.
    NODE_ANIMATION* rootTrack = m_RootMapping ? TrackOf(*m_RootMapping) : nullptr;
    POSE_BONE* root = pose->GetBone(0);
    if (rootTrack && root && m_ApplyRootMotion && !IsMasked(m_RootMapping->m_Bone))
    {
      QUATERNION sample;
      if (m_Binding.SampleRotation(*rootTrack, m_Time, sample))
      {
        QuaternionMultiply(root->m_Rotation, m_StartRotation, sample);
        root->m_Flags |= POSE_ROTATION;
      }
      // All three curves are needed because the offset is rotated as one vector. At unit scale,
      // with no start rotation and a start position of (10, 0, 0), an offset of (0, 0, 2) gives
      // (10, 0, 2).
      if (rootTrack->m_PositionX && rootTrack->m_PositionY && rootTrack->m_PositionZ)
      {
        const VECTOR3& s = m_PositionScale;
        const VECTOR3 v{rootTrack->m_PositionX->Evaluate(m_Time) * s.x,
                        rootTrack->m_PositionY->Evaluate(m_Time) * s.y,
                        rootTrack->m_PositionZ->Evaluate(m_Time) * s.z};
        VECTOR3 r;
        TransformNormal(r, v, m_StartMatrix);
        root->m_Position = VECTOR3{r.x * s.x + m_StartPosition.x, r.y * s.y + m_StartPosition.y,
                                   r.z * s.z + m_StartPosition.z};
        root->m_Flags |= POSE_POSITION;
      }
      // Unlike position, each scale axis stands alone, and its value is taken as it is, not
      // relative to the start.
      for (int axis = 0; axis < 3; ++axis)
      {
        const auto& curve = rootTrack->Channel(NODE_ANIMATION::CHANNEL_SCALE_X + axis);
        if (!curve)
          continue;
        SetComponent(root->m_Scale, axis, curve->Evaluate(m_Time));
        root->m_Flags |= POSE_SCALE;
      }
    }
  }

  // Children run before Finish, since no member may be used once it has been called.
  UpdateChildren(dt, pose);
  if (!ended)
    return true;
  // False, as for every node type, so that a caller knows not to touch a node
  // that Finish may have deleted.
  Finish();
  return false;
}

void CLIP_NODE::StorePoseAsKeys(ANIM_CLIP* clip, POSE* pose)
{
  if (!clip || !pose)
    return;
  const VECTOR3 worldScale = m_Skeleton ? m_Skeleton->m_WorldScale : VECTOR3{1.0f, 1.0f, 1.0f};
  for (const auto& mapping : m_Binding.GetMappings())
  {
    // The track indices come from this node's own binding, so the clip passed in must order its
    // tracks like the bound one.
    NODE_ANIMATION* track = clip->GetTrack(mapping->m_Track);
    const POSE_BONE* bone = pose->GetBone(mapping->m_Bone);
    if (!track || !bone)
      continue;
    const size_t keys = std::min(track->m_KeyTimes.size(), track->m_RotationKeys.size());
    if ((bone->m_Flags & POSE_ROTATION) && keys > 0)
    {
      // A lone key holds for the whole track, so it is overwritten whatever its time. With
      // several, only one near the current time changes, and none is added.
      if (keys == 1)
        track->m_RotationKeys[0] = bone->m_Rotation;
      else if (const int k = FindKeyNear(track->m_KeyTimes, m_Time); k >= 0 && static_cast<size_t>(k) < keys)
        track->m_RotationKeys[static_cast<size_t>(k)] = bone->m_Rotation;
    }
    if (!(bone->m_Flags & POSE_POSITION) || !track->m_PositionX || !track->m_PositionY || !track->m_PositionZ)
      continue;
    for (int axis = 0; axis < 3; ++axis)
    {
      std::unique_ptr<ANIM_CURVE>& curve = track->Channel(NODE_ANIMATION::CHANNEL_POSITION_X + axis);
      // Playback multiplies every position curve by the world scale, so both
      // kinds store the value divided by it; a zero scale cannot be undone.
      const float scale = GetComponent(worldScale, axis);
      if (scale == 0.0f || !std::isfinite(scale))
        continue;
      const float value = GetComponent(bone->m_Position, axis) / scale;
      if (curve->GetKind() == ANIM_CURVE_CONSTANT)
      {
        // The new constant applies at every time of the clip: a position of 3 under a world scale
        // of 2 is stored as 1.5.
        curve = std::make_unique<CONSTANT_CURVE>(value);
      }
      else if (curve->GetKind() == ANIM_CURVE_KEY_TABLE)
      {
        auto* table = static_cast<KEY_TABLE_CURVE*>(curve.get());
        const int k = FindKeyNear(table->GetTimes(), m_Time);
        if (k < 0)
          continue;
        // SetKeys takes complete tables, so both are copied and a single value is replaced; the
        // key times stay as they were.
        std::vector<float> times = table->GetTimes();
        std::vector<float> values = table->GetValues();
        values[static_cast<size_t>(k)] = value;
        table->SetKeys(std::move(times), std::move(values));
      }
    }
  }
}
