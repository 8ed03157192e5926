// SNAPSHOTMIX_NODE, ROTATION_SNAPSHOTMIX_NODE and CONDITION_NODE.
#include "characters/snapshot_nodes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "characters/anim_curve.h"
#include "core/quaternion.h"
#include "scene/pose.h"

namespace
{
// Moves `pose` to the point `weight` of the way from `from` to `to`, for
// every value `to` has: from the snapshot's value where the pose has that
// value too, else straight to the target's. The value's flag is set.
void InterpolateBetween(POSE& pose, const POSE& from, const POSE& to, float weight)
{
  const int count = std::min({pose.GetCount(), from.GetCount(), to.GetCount()});
  for (int i = 0; i < count; ++i)
  {
    POSE_BONE& out = *pose.GetBone(i);
    const POSE_BONE& a = *from.GetBone(i);
    const POSE_BONE& b = *to.GetBone(i);
    if (b.m_Flags & POSE_POSITION)
    {
      out.m_Position = (out.m_Flags & POSE_POSITION) ? a.m_Position + (b.m_Position - a.m_Position) * weight
                                                     : b.m_Position;
      out.m_Flags |= POSE_POSITION;
    }
    if (b.m_Flags & POSE_SCALE)
    {
      out.m_Scale = (out.m_Flags & POSE_SCALE) ? a.m_Scale + (b.m_Scale - a.m_Scale) * weight : b.m_Scale;
      out.m_Flags |= POSE_SCALE;
    }
    if (b.m_Flags & POSE_ROTATION)
    {
      if (out.m_Flags & POSE_ROTATION)
        out.m_Rotation.Slerp(a.m_Rotation, b.m_Rotation, weight);
      else
        out.m_Rotation = b.m_Rotation;
      out.m_Flags |= POSE_ROTATION;
    }
  }
}

} // namespace

SNAPSHOTMIX_NODE::SNAPSHOTMIX_NODE(SCENE_NODE* owner) : MIX_NODE(owner)
{
  SetType(ANIM_NODE_SNAPSHOTMIX);
  // Installed for the node's users; the mix itself runs on time / end time.
  SetWeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, 1.0f, 0.0f, 1.0f));
}

SNAPSHOTMIX_NODE::~SNAPSHOTMIX_NODE() = default;

bool SNAPSHOTMIX_NODE::Start(float t)
{
  if (!m_Captured)
  {
    m_Snapshot.reset();
    m_Target.reset();
  }
  m_Time = t;
  m_Active = true;
  m_PreparePending = true;
  ANIM_NODE::Start(t);
  return true;
}

bool SNAPSHOTMIX_NODE::Update(float dt, POSE* pose)
{
  if (m_PreparePending && !Prepare(pose))
  {
    Finish();
    return false;
  }
  if (m_Active)
  {
    m_Time += dt;
    // Finishing here still returns true: callers read the finished flag to
    // learn that the mix arrived.
    if (!ApplyMix(pose))
      Finish();
  }
  return true;
}

bool SNAPSHOTMIX_NODE::ApplyMix(POSE* pose)
{
  const float end = GetEndTime();
  const bool running = end > m_Time;
  const float weight = running ? m_Time / end : 1.0f;
  if (pose && m_Snapshot && m_Target)
    InterpolateBetween(*pose, *m_Snapshot, *m_Target, weight);
  return running;
}

bool SNAPSHOTMIX_NODE::Prepare(POSE* pose)
{
  if (!m_Captured)
  {
    m_Snapshot.reset();
    m_Target.reset();
    if (pose)
    {
      m_Snapshot.reset(POSE::ConstructCopy(pose, 0));
      m_Target.reset(POSE::ConstructCopy(pose, 1));
    }
  }
  bool result = false;
  if (GetChildCount() > 0 && m_Snapshot && m_Target)
  {
    ANIM_NODE* child = GetChild(0);
    child->Start(0.0f);
    // An end time never set (-1) must not run the child backwards.
    const float elapsed = std::max(GetEndTime(), 0.0f);
    result = child->Update(elapsed, m_Target.get());
  }
  m_PreparePending = false;
  return result;
}

void SNAPSHOTMIX_NODE::SetSnapshot(const POSE* pose)
{
  m_Snapshot.reset();
  m_Target.reset();
  m_Captured = false;
  if (!pose)
    return;
  m_Snapshot.reset(POSE::ConstructCopy(pose, 0));
  m_Target.reset(POSE::ConstructCopy(pose, 1));
  if (m_Snapshot && m_Target)
    m_Captured = true;
  else
  {
    m_Snapshot.reset();
    m_Target.reset();
  }
}

// ---------------------------------------------------------------------------

ROTATION_SNAPSHOTMIX_NODE::ROTATION_SNAPSHOTMIX_NODE(SCENE_NODE* owner) : SNAPSHOTMIX_NODE(owner)
{
}

ROTATION_SNAPSHOTMIX_NODE::~ROTATION_SNAPSHOTMIX_NODE() = default;

void ROTATION_SNAPSHOTMIX_NODE::SetEndTime(float t)
{
  (void)t;
}

float ROTATION_SNAPSHOTMIX_NODE::GetEndTime() const
{
  return m_Angle / m_AngularRate;
}

bool ROTATION_SNAPSHOTMIX_NODE::Prepare(POSE* pose)
{
  if (!SNAPSHOTMIX_NODE::Prepare(pose))
    return false;
  float d = m_Snapshot && m_Target ? m_Snapshot->MinimumRotationDot(*m_Target, nullptr) : 1.0f;
  // A NaN rotation counts as no turn rather than an endless mix.
  if (!std::isfinite(d))
    d = 1.0f;
  d = std::clamp(d, -1.0f, 1.0f);
  float angle = std::acos(d);
  // q and -q are the same rotation.
  if (angle > std::numbers::pi_v<float> / 2.0f)
    angle = std::numbers::pi_v<float> - angle;
  m_Angle = angle;
  return true;
}

// ---------------------------------------------------------------------------

CONDITION_NODE::CONDITION_NODE(SCENE_NODE* owner) : ANIM_NODE(owner)
{
  SetType(ANIM_NODE_CONDITION);
}

CONDITION_NODE::~CONDITION_NODE() = default;

void CONDITION_NODE::SetConditionNode(ANIM_NODE* node)
{
  if (node)
    node->SetAutoDelete(false);
  m_ConditionNode = node;
}

void CONDITION_NODE::SetTrueNode(ANIM_NODE* node)
{
  if (node)
    node->SetAutoDelete(false);
  m_TrueNode = node;
}

void CONDITION_NODE::SetFalseNode(ANIM_NODE* node)
{
  if (node)
    node->SetAutoDelete(false);
  m_FalseNode = node;
}

bool CONDITION_NODE::Start(float t)
{
  m_Active = true;
  m_Current = m_ConditionNode;
  m_Decided = false;
  m_Result = false;
  ANIM_NODE::Start(t);
  if (m_ConditionNode)
    m_ConditionNode->Start(t);
  return true;
}

bool CONDITION_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return false;
  const bool r = m_Current ? m_Current->Update(dt, pose) : false;

  if (m_Current != m_ConditionNode)
  {
    // A branch runs.
    if (m_Current && m_Current->IsFinished())
    {
      m_Current = nullptr;
      Finish();
    }
    return r;
  }

  if (r)
  {
    if (!m_ConditionNode || !m_ConditionNode->IsFinished())
      return true;
    m_Decided = true;
    m_Result = true;
    if (!m_TrueNode)
    {
      m_Current = nullptr;
      Finish();
      return true;
    }
    m_TrueNode->Start(0.0f);
    m_Current = m_TrueNode;
    m_TrueNode->Update(0.0f, pose);
    return true;
  }

  m_Decided = true;
  m_Result = false;
  if (!m_FalseNode)
  {
    m_Current = nullptr;
    Finish();
    return true;
  }
  // The false branch first runs in the next frame.
  m_FalseNode->Start(0.0f);
  m_Current = m_FalseNode;
  return true;
}
