// The looking head. Directions are row vectors; a rotation matrix's second
// row is where the bone faces, and its first row points down the head (the
// bones run along their local -x), which the solve keeps as the up hint.
#include "characters/head_control_node.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "scene/pose.h"

namespace
{

const char* const HEAD_BONE = "Head";
const char* const EYE_BONE_NAMES[HEAD_EYE_BONE_COUNT] = {"eyeleft",    "eyert",         "toplidleft",
                                                          "toplidright", "bottomlidleft", "bottomlidright"};
// Offset added to the first component of the wanted direction in the head's
// parent frame.
constexpr float HEAD_GAZE_BIAS = 0.07f;
// The default mode looks this far ahead of the character.
constexpr float HEAD_DEFAULT_DISTANCE = 2.0f;
// Cross products shorter than this give no usable axis.
constexpr float SMALLEST_TURN_AXIS = 1.0e-6f;


// v x the transpose of the upper 3x3 of m.
VECTOR3 TurnedBack(const VECTOR3& v, const MATRIX& matrix)
{
  const auto& m = matrix.m;
  return VECTOR3(v.x * m[0][0] + v.y * m[0][1] + v.z * m[0][2], v.x * m[1][0] + v.y * m[1][1] + v.z * m[1][2],
                 v.x * m[2][0] + v.y * m[2][1] + v.z * m[2][2]);
}

// `from` turned towards `to` by `step`; an axis is found across `from`
// even when the two are opposite (then about `hint`).
VECTOR3 TurnTowards(const VECTOR3& from, const VECTOR3& to, float step, const VECTOR3& hint)
{
  VECTOR3 axis = CrossProduct(from, to);
  if (axis.Normalise() < SMALLEST_TURN_AXIS)
  {
    axis = CrossProduct(from, hint);
    if (axis.Normalise() < SMALLEST_TURN_AXIS)
      return to;
  }
  return RotateAboutAxis(from, axis, step);
}

} // namespace

HEADCONTROL_NODE::HEADCONTROL_NODE(SCENE_NODE* owner, RENDERER* renderer)
    : ANIM_NODE(owner), m_Renderer(renderer), m_UpperBodyAdjust(owner, renderer)
{
  SetType(ANIM_NODE_HEADCONTROL);
  // Embedded: a finish of its own must never delete it.
  m_UpperBodyAdjust.SetAutoDelete(false);
  for (int pair = 0; pair < 3; ++pair)
    for (int which = 0; which < 2; ++which)
      m_AngleLimitTangents[pair][which] = std::tan(m_AngleLimits[pair][which]);
  m_Head = owner ? FindNodeByName(owner, HEAD_BONE) : nullptr;
  if (m_Head)
    for (int i = 0; i < HEAD_EYE_BONE_COUNT; ++i)
      m_EyeBones[i] = FindNodeByName(m_Head, EYE_BONE_NAMES[i]);
}

HEADCONTROL_NODE::~HEADCONTROL_NODE() = default;

SCENE_NODE* HEADCONTROL_NODE::GetEyeBone(int which) const
{
  return which >= 0 && which < HEAD_EYE_BONE_COUNT ? m_EyeBones[which] : nullptr;
}

void HEADCONTROL_NODE::RefreshTransform(SCENE_NODE* node) const
{
  RefreshWorldTransformFromRoot(node, m_Renderer);
}

bool HEADCONTROL_NODE::Start(float t)
{
  m_Time = 0.0f;
  ANIM_NODE::Start(t);
  m_UpperBodyAdjust.Start(0.0f);
  m_UpperBodyAdjust.SetActive(false);
  return true;
}

void HEADCONTROL_NODE::SetLookObject(SCENE_NODE* object)
{
  m_LookObject = object;
  m_LookAtPoint = false;
  m_Settled = false;
}

void HEADCONTROL_NODE::SetLookPoint(const VECTOR3& point)
{
  m_LookPoint = point;
  m_LookAtPoint = true;
}

void HEADCONTROL_NODE::LookForward()
{
  m_LookAtPoint = false;
  m_LookObject = nullptr;
  m_Settled = true;
  if (!m_Head)
    return;
  if (POSE_BONE* bone = PoseRecordOf(*m_Head, m_Head->m_Pose))
  {
    bone->m_Rotation.SetFromMatrix(m_Head->m_Rotation);
    bone->m_Flags |= POSE_ROTATION;
  }
}

VECTOR3 HEADCONTROL_NODE::GetLookDirection()
{
  VECTOR3 d(0.0f, 0.0f, 0.0f);
  if (m_LookAtPoint || m_LookObject)
  {
    if (!m_Head)
      return d;
    RefreshTransform(m_Head);
    const VECTOR3 h = m_Head->GetWorldPosition();
    if (m_LookAtPoint)
      d = m_LookPoint - h;
    else
    {
      RefreshTransform(m_LookObject);
      d = m_LookObject->GetWorldPosition() - h;
    }
  }
  else if (m_Owner)
  {
    RefreshTransform(m_Owner);
    d = m_Owner->m_WorldMatrix.GetRow(2);
    if (!m_Settled && m_Head)
    {
      RefreshTransform(m_Head);
      const VECTOR3 h = m_Head->GetWorldPosition();
      d = (h + d * HEAD_DEFAULT_DISTANCE) - h;
    }
  }
  d.Normalise();
  return d;
}

bool HEADCONTROL_NODE::Update(float dt, POSE* pose)
{
  m_Time += dt;
  if (m_Head)
  {
    RefreshTransform(m_Head);
    const VECTOR3 h = m_Head->GetWorldPosition();
    bool turn = true;
    VECTOR3 d;
    if (m_LookAtPoint)
      d = m_LookPoint - h;
    else if (m_LookObject)
    {
      RefreshTransform(m_LookObject);
      d = m_LookObject->GetWorldPosition() - h;
    }
    else if (m_Owner)
    {
      RefreshTransform(m_Owner);
      VECTOR3 forward = m_Owner->m_WorldMatrix.GetRow(2);
      VECTOR3 facing = m_Head->m_WorldMatrix.GetRow(1);
      forward.Normalise();
      facing.Normalise();
      if (DotProduct(forward, facing) > HEAD_SETTLED_DOT)
        m_Settled = true;
      turn = !m_Settled;
      d = (h + forward * HEAD_DEFAULT_DISTANCE) - h;
    }
    else
      turn = false;
    POSE_BONE* bone = PoseRecordOf(*m_Head, pose);
    // A point on the head itself, or one gone non-finite, gives no direction.
    if (turn && bone && d.LengthSquared() > 0.0f && IsFinite(d))
      TurnHead(m_Head, *bone, d, dt, m_TurnSpeed, HEAD_REACH_LIMIT, HEAD_STRETCH_FACTOR);
  }
  UpdateChildren(dt, pose);
  return true;
}

VECTOR3 HEADCONTROL_NODE::TurnHead(SCENE_NODE* head, POSE_BONE& bone, const VECTOR3& wanted, float dt, float& speed,
                                   float limit, float stretch)
{
  SCENE_NODE* parent = head->GetParent();
  MATRIX parentRotation; // identity for a head at the top: world space directly
  if (parent)
  {
    parentRotation.SetRotationOnly(parent->m_WorldMatrix);
    parentRotation.NormaliseRows();
  }
  VECTOR3 w = TurnedBack(wanted, parentRotation);
  w.x += HEAD_GAZE_BIAS;
  if (w.Normalise() == 0.0f || !IsFinite(w))
    return wanted;

  // What the animations below wrote this frame, and last frame's answer.
  MATRIX animated;
  if (bone.m_Flags & POSE_ROTATION)
    bone.m_Rotation.ToMatrix(animated);
  else
    animated.CopyRotation(head->m_Rotation);
  animated.NormaliseRows();
  const VECTOR3 up = -animated.GetRow(0);
  const VECTOR3 animatedFacing = animated.GetRow(1);
  VECTOR3 n = head->m_Rotation.GetRow(1);
  if (n.Normalise() == 0.0f)
    n = animatedFacing;

  // Sideways deviations count `stretch` times in the reach test.
  VECTOR3 g(stretch * w.x, w.y, w.z);
  g.Normalise();
  const float alpha = std::acos(std::clamp(g.y, -1.0f, 1.0f));

  VECTOR3 v;
  float step = 0.0f;
  if (alpha > limit)
  {
    // Out of reach: back towards the animation's facing.
    const float dot = DotProduct(n, animatedFacing);
    const float theta = dot > 1.0f ? 0.0f : std::acos(std::max(dot, -1.0f));
    v = StepTurnSpeed(theta, dt, speed, step) ? TurnTowards(n, animatedFacing, step, up) : animatedFacing;
  }
  else
  {
    const float theta = std::acos(std::clamp(DotProduct(n, w), -1.0f, 1.0f));
    v = StepTurnSpeed(theta, dt, speed, step) ? TurnTowards(n, w, step, up) : w;
  }
  v.Normalise();

  // Rows t, v, s: v the facing, t as near the animation's first row as v allows.
  VECTOR3 s = CrossProduct(v, up);
  if (s.Normalise() < SMALLEST_TURN_AXIS)
  {
    // Facing along the up hint: keep the animation's third row across v.
    s = animated.GetRow(2);
    s = s - v * DotProduct(v, s);
    if (s.Normalise() < SMALLEST_TURN_AXIS)
      return wanted;
  }
  VECTOR3 t = CrossProduct(v, s);
  t.Normalise();
  MATRIX rotation;
  rotation.SetRow(0, t);
  rotation.SetRow(1, v);
  rotation.SetRow(2, s);
  bone.m_Rotation.SetFromMatrix(rotation);
  bone.m_Position = head->m_Position;
  bone.m_Flags |= POSE_POSITION | POSE_ROTATION;

  VECTOR3 turned;
  return TransformNormal(turned, v, parentRotation);
}

bool HEADCONTROL_NODE::StepTurnSpeed(float angle, float dt, float& speed, float& step)
{
  step = 0.0f;
  if (!(std::fabs(angle) > HEAD_STOP_ANGLE) || !std::isfinite(angle))
  {
    speed = 0.0f;
    return false;
  }
  // Braking distance speed^2 / (2 x acceleration), as the stored form has it.
  const float braking = speed * (speed / HEAD_TURN_ACCELERATION) -
                        0.5f * HEAD_TURN_ACCELERATION * (speed / HEAD_TURN_ACCELERATION) * (speed / HEAD_TURN_ACCELERATION);
  if (angle > braking)
    speed = std::min(speed + HEAD_TURN_ACCELERATION * dt, HEAD_TOP_TURN_SPEED);
  else
    speed = std::max(speed - HEAD_TURN_ACCELERATION * dt, HEAD_MINIMUM_TURN_SPEED);
  step = std::min(dt * speed, angle);
  return true;
}
