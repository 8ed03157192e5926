// CYCLE_NODE: one clip played in a loop.
#include "characters/cycle_node.h"

#include <cmath>
#include <memory>

#include "characters/anim_clip.h"
#include "characters/blend_map.h"
#include "characters/clip_node.h"
#include "core/matrix.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// A cycle whose end computes this close to 1 is taken as exactly one unit
// long, so that rounding in the clip's rate cannot add a sliver of a frame.
constexpr float UNIT_CYCLE_TOLERANCE = 0.000001f;

// The translation of `bone` relative to `root` under the pose; false (out
// untouched) when either is missing or the bone is not below the root.
bool PosedTranslation(SCENE_NODE* root, SCENE_NODE* bone, const POSE& pose, VECTOR3& out)
{
  MATRIX matrix;
  if (!ComputePosedNodeMatrix(root, bone, pose, matrix))
    return false;
  out = matrix.GetTranslation();
  return true;
}

// Travel over an interval of the cycle; an empty or broken interval gives
// no travel rather than an infinite one.
float TravelPerCycle(float travel, float interval)
{
  if (interval == 0.0f || !std::isfinite(interval))
    return 0.0f;
  const float rate = travel / interval;
  return std::isfinite(rate) ? rate : 0.0f;
}

} // namespace

CYCLE_NODE::CYCLE_NODE(SCENE_NODE* owner) : CYCLE_NODE_BASE(owner), m_Skeleton(owner)
{
  SetType(ANIM_NODE_CYCLE);
}

CYCLE_NODE::CYCLE_NODE(ANIM_CLIP* clip, SCENE_NODE* owner) : CYCLE_NODE(owner)
{
  Bind(clip, owner);
}

CYCLE_NODE::CYCLE_NODE(ANIM_CLIP* clip, BLEND_MAP* map, SCENE_NODE* owner) : CYCLE_NODE(owner)
{
  m_BlendMap = map;
  Bind(clip, owner);
}

CYCLE_NODE::~CYCLE_NODE() = default;

bool CYCLE_NODE::Bind(ANIM_CLIP* clip, SCENE_NODE* skeleton)
{
  m_Clip = clip;
  m_Skeleton = skeleton;
  m_PositionScale = skeleton ? skeleton->m_WorldScale : VECTOR3{1.0f, 1.0f, 1.0f};
  const bool markers = clip && clip->m_HasPhaseMarkers;
  // A cycle never moves the model: with markers (a locomotion cycle) the
  // root track is left to whoever moves the character.
  m_Binding.Bind(clip, skeleton, markers ? CLIP_ROOT_TRACK_NAME : nullptr);

  m_Time = 0.0f;
  m_StartTime = clip ? clip->m_StartTime : 0.0f;
  m_EndTime = clip ? clip->m_EndTime : 0.0f;
  m_Length = m_EndTime - m_StartTime;

  // Warping with these coefficients leaves the time as it is: each segment
  // continues the line from its own marker. Another clip's coefficients
  // would not fit this clip's markers, so a new binding starts over.
  for (float& slope : m_WarpSlopes)
    slope = 1.0f;
  if (clip)
  {
    const auto& p = clip->m_PhaseMarkers;
    m_WarpOffsets[0] = p[CYCLE_P2];
    m_WarpOffsets[1] = p[CYCLE_P10];
    m_WarpOffsets[2] = p[CYCLE_P5];
    m_WarpOffsets[3] = p[CYCLE_P4];
    m_WarpOffsets[4] = p[CYCLE_P9];
  }
  else
  {
    for (float& offset : m_WarpOffsets)
      offset = 0.0f;
  }

  m_Stride = 0.0f;
  m_UpperBodyHeight = 0.0f;
  m_LeftFootPosition = VECTOR3{0.0f, 0.0f, 0.0f};
  m_RightFootPosition = VECTOR3{0.0f, 0.0f, 0.0f};
  if (markers)
    MeasureStride();
  return true;
}

void CYCLE_NODE::SetWarpCoefficients(const float slopes[6], const float offsets[5])
{
  if (!slopes || !offsets)
    return;
  // A non-finite coefficient would poison every sampled time: keep the old set.
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(slopes[i]))
      return;
  for (int i = 0; i < 5; ++i)
    if (!std::isfinite(offsets[i]))
      return;
  for (int i = 0; i < 6; ++i)
    m_WarpSlopes[i] = slopes[i];
  for (int i = 0; i < 5; ++i)
    m_WarpOffsets[i] = offsets[i];
}

bool CYCLE_NODE::Start(float t)
{
  m_Time = t;
  m_Active = true;
  m_LoopCount = 0;
  ANIM_NODE::Start(t);
  StartChildren(t);
  return true;
}

float CYCLE_NODE::WarpTime(float t) const
{
  if (!m_Warp || !m_Clip)
    return t;
  const auto& p = m_Clip->m_PhaseMarkers;
  const float* w = m_WarpSlopes;
  const float* b = m_WarpOffsets;
  if (t < p[CYCLE_P2])
    return t * w[0];
  if (t < p[CYCLE_P10])
    return (t - p[CYCLE_P2]) * w[1] + b[0];
  if (t < p[CYCLE_P5])
    return (t - p[CYCLE_P10]) * w[2] + b[1];
  if (t < p[CYCLE_P4])
    return (t - p[CYCLE_P5]) * w[3] + b[2];
  if (t < p[CYCLE_P9])
    return (t - p[CYCLE_P4]) * w[4] + b[3];
  return (t - p[CYCLE_P9]) * w[5] + b[4];
}

bool CYCLE_NODE::IsMasked(int bone) const
{
  return m_BlendMap && m_BlendMap->GetWeight(bone) == 0.0f;
}

void CYCLE_NODE::Sample(float t, POSE* pose)
{
  if (!pose || !m_Clip)
    return;
  const float time = WarpTime(t);
  for (const auto& mapping : m_Binding.GetMappings())
  {
    if (IsMasked(mapping->m_Bone))
      continue;
    const NODE_ANIMATION* track = m_Clip->GetTrack(mapping->m_Track);
    POSE_BONE* bone = pose->GetBone(mapping->m_Bone);
    if (track && bone)
      m_Binding.WriteTrack(*track, time, m_PositionScale, m_Additive, *bone);
  }
}

bool CYCLE_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  const float rate = m_Clip ? m_Clip->m_TimeScale : 1.0f;
  float t = 0.0f;
  if (m_Measuring)
  {
    t = dt * rate;
  }
  else
  {
    m_Time += dt * rate;
    float end = m_Length * rate;
    if (std::fabs(end - 1.0f) <= UNIT_CYCLE_TOLERANCE)
      end = 1.0f;
    if (m_Time > end)
    {
      ++m_LoopCount;
      if (m_MaxLoops > 0 && m_LoopCount >= m_MaxLoops)
      {
        // False, as for every node type: Finish may have deleted this node.
        // A held node is not finished and goes on being asked.
        const bool held = IsHeld();
        Finish();
        return held;
      }
      m_Time -= end;
      // A step over more than a whole cycle restarts it.
      if (m_Time >= end)
        m_Time = m_StartTime * rate;
    }
    // A broken frame time must not leave the node stuck on a NaN.
    if (!std::isfinite(m_Time))
      m_Time = m_StartTime * rate;
    t = m_Time;
  }
  Sample(t, pose);
  UpdateChildren(dt, pose);
  return true;
}

bool CYCLE_NODE::MeasureStride()
{
  const bool wasMeasuring = m_Measuring;
  m_Measuring = true;
  m_RootBone = FindNodeByName(m_Skeleton, CLIP_ROOT_TRACK_NAME);
  m_UpperBodyBone = FindNodeByName(m_Skeleton, CYCLE_UPPER_BODY_BONE);
  m_LeftFootBone = FindNodeByName(m_Skeleton, CYCLE_LEFT_FOOT_BONE);
  m_RightFootBone = FindNodeByName(m_Skeleton, CYCLE_RIGHT_FOOT_BONE);
  m_Stride = 0.0f;
  m_UpperBodyHeight = 0.0f;
  m_LeftFootPosition = VECTOR3{0.0f, 0.0f, 0.0f};
  m_RightFootPosition = VECTOR3{0.0f, 0.0f, 0.0f};

  std::unique_ptr<POSE> scratch(m_Skeleton ? POSE::ConstructCopy(m_Skeleton->m_Pose, 0) : nullptr);
  if (!scratch || !m_Clip)
  {
    m_Measuring = wasMeasuring;
    return true;
  }
  const float rate = m_Clip->m_TimeScale;
  // The clip sampled at a marker into the scratch pose, as Update does
  // while measuring (the time is the marker itself), children left alone.
  const auto sampleAt = [&](CYCLE_MARKER marker) {
    Sample(m_Clip->m_PhaseMarkers[marker] * m_Clip->m_EndTime * rate, scratch.get());
  };
  VECTOR3 at;

  sampleAt(CYCLE_P9);
  if (PosedTranslation(m_RootBone, m_UpperBodyBone, *scratch, at))
    m_UpperBodyHeight = at.y;

  // A missing foot measures nothing: its term of the stride stays 0.
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
  sampleAt(CYCLE_P5);
  if (PosedTranslation(m_RootBone, m_LeftFootBone, *scratch, at))
  {
    m_LeftFootPosition = at;
    a = at.z;
  }
  sampleAt(CYCLE_P6);
  if (PosedTranslation(m_RootBone, m_LeftFootBone, *scratch, at))
    b = at.z;
  sampleAt(CYCLE_P7);
  if (PosedTranslation(m_RootBone, m_RightFootBone, *scratch, at))
  {
    m_RightFootPosition = at;
    c = at.z;
  }
  sampleAt(CYCLE_P8);
  if (PosedTranslation(m_RootBone, m_RightFootBone, *scratch, at))
    d = at.z;
  scratch.reset();

  const auto& intervals = m_Clip->m_PhaseIntervals;
  const float travel = TravelPerCycle(c - d, intervals[CYCLE_D4]) + TravelPerCycle(a - b, intervals[CYCLE_D3]);
  const float stride = travel * 0.5f * m_Skeleton->m_Scale.x;
  m_Stride = std::isfinite(stride) ? stride : 0.0f;
  m_Measuring = wasMeasuring;
  return true;
}

bool CYCLE_NODE::CheckFirst(int value)
{
  (void)value;
  return true;
}

bool CYCLE_NODE::CheckSecond(int value)
{
  (void)value;
  return true;
}

bool CYCLE_NODE::HasPhaseMarkers() const
{
  return m_Clip && m_Clip->m_HasPhaseMarkers;
}

float CYCLE_NODE::GetMarkerTime(CYCLE_MARKER marker) const
{
  if (!m_Clip || marker < CYCLE_P1 || marker > CYCLE_P10)
    return 0.0f;
  return m_Clip->m_PhaseMarkers[static_cast<size_t>(marker)] * m_Clip->m_EndTime;
}

float CYCLE_NODE::GetIntervalTime(CYCLE_INTERVAL interval) const
{
  if (!m_Clip || interval < CYCLE_D1 || interval > CYCLE_D10)
    return 0.0f;
  return m_Clip->m_PhaseIntervals[static_cast<size_t>(interval)] * m_Clip->m_EndTime;
}

void CYCLE_NODE::GetLeftFootPosition(VECTOR3* out) const
{
  if (out)
    *out = m_LeftFootPosition;
}

void CYCLE_NODE::GetRightFootPosition(VECTOR3* out) const
{
  if (out)
    *out = m_RightFootPosition;
}
