// MOVE_NODE: walking a path with planted feet.
#include "characters/move_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "characters/anim_mix_nodes.h"
#include "characters/anim_path.h"
#include "characters/cycle_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// Sub-steps per second of a frame; a hair under 30 so that a frame of
// exactly k/30 s takes k - 1 whole steps and its last one as the remainder.
constexpr float SUB_STEPS_PER_SECOND = 29.999998f;
// A frame longer than an hour is cut to that many whole steps (the rest is
// taken as the remainder) so that the step count stays an int.
constexpr float MAX_SUB_STEPS = 30.0f * 3600.0f;
// Legs and vectors shorter than this are treated as having no direction.
constexpr float LEG_EPSILON = 1e-6f;

// The length value of a bone; 0 for a missing node or one that is no bone.
float RawBoneLength(SCENE_NODE* node)
{
  if (!node || !node->HasKind(NODE_KIND_BONE))
    return 0.0f;
  return static_cast<BONE_NODE*>(node)->m_Length;
}

SCENE_NODE* ParentOf(SCENE_NODE* node)
{
  return node ? node->GetParent() : nullptr;
}

QUATERNION AboutAxis(const VECTOR3& axis, float angle)
{
  QUATERNION q;
  q.SetFromAxisAngle(axis, angle);
  return q;
}

// The translation of the bone's matrix relative to `ancestor` under the pose;
// zero when the bone does not lie below it.
VECTOR3 PosedPosition(SCENE_NODE* ancestor, SCENE_NODE* bone, const POSE& pose)
{
  MATRIX matrix;
  matrix.m[3][0] = matrix.m[3][1] = matrix.m[3][2] = 0.0f;
  if (!ComputePosedNodeMatrix(ancestor, bone, pose, matrix))
    return {0.0f, 0.0f, 0.0f};
  return matrix.GetTranslation();
}

} // namespace

MOVE_NODE::MOVE_NODE(SCENE_NODE* skeleton, CYCLE_NODE* cycle, MOVE_GROUND_PROBE probe)
  : ANIM_NODE(skeleton), m_Probe(std::move(probe)), m_Cycle(cycle)
{
  SetType(ANIM_NODE_MOVE);
  if (skeleton)
  {
    m_RootBone = FindNodeByName(skeleton, MOVE_ROOT_BONE);
    m_LeftFootBone = FindNodeByName(skeleton, MOVE_LEFT_FOOT_BONE);
    m_RightFootBone = FindNodeByName(skeleton, MOVE_RIGHT_FOOT_BONE);
    m_LeftThighBone = FindNodeByName(skeleton, MOVE_LEFT_THIGH_BONE);
    m_RightThighBone = FindNodeByName(skeleton, MOVE_RIGHT_THIGH_BONE);
    m_UpperBodyBone = FindNodeByName(skeleton, MOVE_UPPER_BODY_BONE);
    if (m_UpperBodyBone)
      m_UpperBodyRest = m_UpperBodyBone->m_Position;
  }
  // Thigh and shin are the foot's grandparent and parent.
  m_LeftThighLength = RawBoneLength(ParentOf(ParentOf(m_LeftFootBone)));
  m_LeftShinLength = RawBoneLength(ParentOf(m_LeftFootBone));
  m_RightThighLength = RawBoneLength(ParentOf(ParentOf(m_RightFootBone)));
  m_RightShinLength = RawBoneLength(ParentOf(m_RightFootBone));
  if (m_Cycle)
    m_Cycle->SetMeasuring(true);
}

MOVE_NODE::~MOVE_NODE() = default;

void MOVE_NODE::SetPath(std::unique_ptr<PATH> path)
{
  if (!path)
    return;
  m_Path = std::move(path);
  m_Time = 0.0f;
  m_Distance = 0.0f;
  m_PathLength = m_Path->GetLength();
}

bool MOVE_NODE::CanWalk() const
{
  return m_Path && m_Cycle && m_Owner && m_Cycle->GetLength() > 0.0f && std::isfinite(m_Cycle->GetLength());
}

float MOVE_NODE::Marker(int marker) const
{
  return m_Cycle ? m_Cycle->GetMarkerTime(static_cast<CYCLE_MARKER>(marker)) : 0.0f;
}

float MOVE_NODE::Interval(int interval) const
{
  return m_Cycle ? m_Cycle->GetIntervalTime(static_cast<CYCLE_INTERVAL>(interval)) : 0.0f;
}

void MOVE_NODE::ResetSteps()
{
  m_Phase = Marker(CYCLE_P10);
  m_Distance = 0.0f;
  m_LeftDown = true;
  m_LeftPlanned = true;
  m_RightDown = true;
  m_RightPlanned = false;
  m_Time = 0.0f;
}

bool MOVE_NODE::Start(float t)
{
  m_Active = true;
  m_Time = 0.0f;
  m_Overshoot = 0.0f;
  ResetSteps();
  m_EndMet = false;
  m_EndFoot = 0;
  m_LeftLegIK = true;
  m_RightLegIK = true;
  m_LeftFactor = 1.0f;
  m_RightFactor = 1.0f;
  m_CurrentFactor = 1.0f;

  if (m_Owner)
  {
    // The root starts on the ground below (or above) it.
    VECTOR3 root = m_Owner->m_Position;
    float offset = 0.0f;
    if (ProbeGround({root.x, root.y + 0.5f, root.z}, {root.x, root.y - 0.5f, root.z}, offset))
      root.y = root.y + 0.5f - offset;
    m_CurrentLandingHeight = root.y;
    m_PreviousLandingHeight = root.y;
    m_HeightCurve = std::make_unique<CONSTANT_CURVE>(root.y);

    if (m_Cycle)
    {
      VECTOR3 foot;
      m_Cycle->GetRightFootPosition(&foot);
      TransformNormal(m_RightStart, foot, m_Owner->m_Rotation);
      m_RightStart += m_Owner->m_Position;
      m_Cycle->GetLeftFootPosition(&foot);
      TransformNormal(m_LeftStart, foot, m_Owner->m_Rotation);
      m_LeftStart += m_Owner->m_Position;
    }
    POSE empty;
    const POSE& current = m_Owner->m_Pose ? *m_Owner->m_Pose : empty;
    m_LeftEnd = PosedPosition(m_Owner, m_LeftFootBone, current);
    m_RightEnd = PosedPosition(m_Owner, m_RightFootBone, current);
  }
  m_LeftHeightRamp.reset();
  m_RightHeightRamp.reset();
  if (m_Path)
    m_PathLength = m_Path->GetLength();

  if (CanWalk() && m_Owner->m_Pose && m_Owner->m_Pose->GetCount() > 0)
  {
    // The first left step is planned as if the foot had lifted a cycle
    // earlier, on a scratch pose so the skeleton's own stays as it is.
    std::unique_ptr<POSE> scratch(POSE::ConstructCopy(m_Owner->m_Pose, 0));
    if (scratch && scratch->GetCount() > 0)
    {
      const float length = m_Cycle->GetLength();
      MOVE_LEG_TARGETS targets;
      PlanLeftStep(-(length - Marker(CYCLE_P6) + Marker(CYCLE_P10)), scratch.get(), targets);
    }
    ResetSteps();
  }

  WrapInFadeIn();
  ANIM_NODE::Start(t);
  return true;
}

void MOVE_NODE::WrapInFadeIn()
{
  if (!m_Parent && !m_Previous)
    return;
  auto mix = std::make_unique<AMIX_NODE>(m_Owner);
  mix->SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, MOVE_FADE_IN_TIME, 0.0f, 1.0f));
  mix->SetHandOver(true);
  mix->SetEndTime(MOVE_FADE_IN_TIME);
  // The graph owns the mix from here: the parent's list or the follow-on link.
  AMIX_NODE* placed = mix.release();
  if (m_Parent)
    m_Parent->AddChild(placed);
  else
    m_Previous->SetFollowOn(placed);
  SetParent(placed);
}

bool MOVE_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  // A broken frame time would leave the phase a NaN for good.
  if (CanWalk() && pose && pose->GetCount() > 0 && std::isfinite(dt))
  {
    const float length = m_Cycle->GetLength();
    m_Phase += dt;
    if (m_Phase >= length)
    {
      m_Phase = std::fmod(m_Phase, length);
      m_LeftDown = false;
      m_RightDown = false;
    }
    m_Time += dt;

    bool planned = false;
    if (!m_LeftDown && Marker(CYCLE_P5) <= m_Phase)
    {
      m_LeftDown = true;
      m_LeftPlanned = false;
    }
    else if (m_LeftDown && !m_LeftPlanned && Marker(CYCLE_P6) <= m_Phase)
    {
      m_LeftPlanned = true;
      PlanLeftStep(dt, pose, m_Targets);
      planned = true;
    }
    if (m_RightDown && !m_RightPlanned && Marker(CYCLE_P8) <= m_Phase)
    {
      m_RightPlanned = true;
      PlanRightStep(dt, pose, m_Targets);
      planned = true;
    }
    else if (!m_RightDown && Marker(CYCLE_P7) <= m_Phase)
    {
      m_RightDown = true;
      m_RightPlanned = false;
    }
    if (!planned)
      m_Distance = ComputePose(dt, m_Phase, pose, false, m_Targets);

    if (m_Distance < 0.0f)
    {
      // Past the end: the root stands at the path's end and the walk is over.
      POSE_BONE* first = pose->GetBone(0);
      VECTOR3 curvature;
      m_Path->GetFrameAtDistance(m_PathLength, first->m_Position, first->m_Rotation, curvature);
      first->m_Flags |= POSE_POSITION | POSE_ROTATION;
      if (POSE_BONE* global = PoseBoneOf(pose, m_RootBone))
      {
        global->m_Position = {0.0f, 0.0f, 0.0f};
        global->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        global->m_Flags |= POSE_POSITION | POSE_ROTATION;
      }
      m_Overshoot = 0.0f;
      Finish();
      return false;
    }

    POSE_BONE* first = pose->GetBone(0);
    POSE_BONE* upper = PoseBoneOf(pose, m_UpperBodyBone);
    QUATERNION body = first->m_Rotation;
    if (upper)
      QuaternionMultiply(body, upper->m_Rotation, first->m_Rotation);
    if (m_LeftLegIK)
      SolveLeg(m_Targets.m_LeftHip, m_Targets.m_LeftTarget, m_Targets.m_LeftKnee, PoseBoneOf(pose, m_LeftThighBone),
               PoseBoneOf(pose, ParentOf(m_LeftFootBone)), m_LeftThighLength, m_LeftShinLength, body);
    if (m_RightLegIK)
      SolveLeg(m_Targets.m_RightHip, m_Targets.m_RightTarget, m_Targets.m_RightKnee,
               PoseBoneOf(pose, m_RightThighBone), PoseBoneOf(pose, ParentOf(m_RightFootBone)), m_RightThighLength,
               m_RightShinLength, body);
  }
  UpdateChildren(dt, pose);
  return true;
}

float MOVE_NODE::FactorAt(float phase) const
{
  return Marker(CYCLE_P10) <= phase && phase < Marker(CYCLE_P9) ? m_LeftFactor : m_RightFactor;
}

bool MOVE_NODE::ProbeGround(const VECTOR3& start, const VECTOR3& end, float& offset) const
{
  if (!m_Probe)
    return false;
  float found = 0.0f;
  if (!m_Probe(start, end, found) || !std::isfinite(found))
    return false;
  offset = found;
  return true;
}

void MOVE_NODE::SettleOnGround(VECTOR3& point, float footHeight) const
{
  float offset = 0.0f;
  if (ProbeGround({point.x, point.y + 0.5f, point.z}, {point.x, point.y - 0.5f, point.z}, offset))
    point.y += 0.5f - offset + footHeight;
}

float MOVE_NODE::AdvanceAlongPath(float dt, POSE* pose, bool planning)
{
  const float length = m_Cycle->GetLength();
  const float stride = m_Cycle->GetStride();
  float p = m_Phase;
  float d = m_Distance;
  const float whole = std::clamp(std::floor(dt * SUB_STEPS_PER_SECOND), -MAX_SUB_STEPS, MAX_SUB_STEPS);
  const int steps = static_cast<int>(whole);
  for (int i = 0; i < steps; ++i)
  {
    p += MOVE_SUB_STEP;
    if (p >= length)
      p = std::fmod(p, length);
    d += MOVE_SUB_STEP / length * stride * FactorAt(p);
  }
  const float remainder = dt - static_cast<float>(steps) / 30.0f;
  d += remainder / length * stride * FactorAt(p);
  if (!planning)
    m_Distance = d;

  float result = d;
  VECTOR3 position;
  QUATERNION orientation;
  VECTOR3 curvature;
  if (d <= m_PathLength)
    m_Path->GetFrameAtDistance(d, position, orientation, curvature);
  else
  {
    m_Path->GetFrameAtDistance(m_PathLength, position, orientation, curvature);
    result = m_PathLength - d;
  }
  float offset = 0.0f;
  if (ProbeGround({position.x, position.y + 1.0f, position.z}, {position.x, position.y - 1.0f, position.z}, offset))
    position.y = position.y + 1.0f - offset;

  POSE_BONE* first = pose->GetBone(0);
  first->m_Position = position;
  first->m_Rotation = orientation;
  first->m_Flags |= POSE_POSITION | POSE_ROTATION;
  return result;
}

float MOVE_NODE::ComputePose(float dt, float phase, POSE* pose, bool planning, MOVE_LEG_TARGETS& out)
{
  if (!CanWalk() || !pose || pose->GetCount() <= 0 || !std::isfinite(dt) || !std::isfinite(phase))
    return 0.0f;
  const float r = AdvanceAlongPath(dt, pose, planning);
  if (r <= 0.0f)
    return r;

  m_Cycle->Update(phase, pose);
  m_CurrentFactor = FactorAt(phase);
  POSE_BONE* upperBone = PoseBoneOf(pose, m_UpperBodyBone);
  if (upperBone && !(upperBone->m_Flags & POSE_POSITION))
  {
    // A cycle without a body track: start from the rest position, not from
    // what this node wrote last frame, or the body drifts a little each frame.
    upperBone->m_Position = m_UpperBodyRest;
    upperBone->m_Flags |= POSE_POSITION;
  }

  POSE_BONE* first = pose->GetBone(0);
  MATRIX root;
  first->m_Rotation.ToMatrix(root);
  root.SetTranslation(first->m_Position);

  // The upper body, its stride part scaled like the step.
  VECTOR3 upper = PosedPosition(m_RootBone, m_UpperBodyBone, *pose);
  upper.z *= m_CurrentFactor;
  VECTOR3 upperWorld;
  TransformPoint(upperWorld, upper, root);
  if (!planning && m_HeightCurve)
  {
    upperWorld.y = m_HeightCurve->Evaluate(m_Time) + upper.y;
    upper.y = upperWorld.y - first->m_Position.y;
  }

  // A planted foot stays on its landing spot; a swinging one follows the
  // cycle, stretched like the step and lifted over the ground it crosses.
  auto footTarget = [&](bool left) {
    const bool planted = left ? m_LeftDown && !m_LeftPlanned : m_RightDown && !m_RightPlanned;
    if (planted)
      return left ? m_LeftEnd : m_RightEnd;
    VECTOR3 foot = PosedPosition(m_RootBone, left ? m_LeftFootBone : m_RightFootBone, *pose);
    VECTOR3 contact;
    if (left)
      m_Cycle->GetLeftFootPosition(&contact);
    else
      m_Cycle->GetRightFootPosition(&contact);
    const ANIM_CURVE* scale = left ? m_LeftVerticalScale.get() : m_RightVerticalScale.get();
    foot.y = contact.y + (foot.y - contact.y) * (scale ? scale->Evaluate(m_Time) : 1.0f);
    foot.z *= m_CurrentFactor;
    VECTOR3 target;
    TransformPoint(target, foot, root);
    const ANIM_CURVE* ramp = left ? m_LeftHeightRamp.get() : m_RightHeightRamp.get();
    const bool ownEnd = m_EndMet && m_EndFoot == (left ? 0 : 1);
    if (!planning && ramp && !ownEnd)
      target.y = (foot.y - contact.y) + ramp->Evaluate(m_Time);
    return target;
  };
  out.m_LeftTarget = footTarget(true);
  out.m_RightTarget = footTarget(false);

  MATRIX body;
  if (!ComputePosedNodeMatrix(m_Owner, m_UpperBodyBone, *pose, body))
    body.SetIdentity();
  body.SetTranslation(upperWorld);
  // The knee hints lie behind the hips: the knees bend away from them.
  const VECTOR3 forward = body.GetRow(2);
  if (m_LeftThighBone)
    TransformPoint(out.m_LeftHip, m_LeftThighBone->m_Position, body);
  if (m_RightThighBone)
    TransformPoint(out.m_RightHip, m_RightThighBone->m_Position, body);
  out.m_LeftKnee = out.m_LeftHip - forward;
  out.m_RightKnee = out.m_RightHip - forward;

  if (upperBone)
  {
    upperBone->m_Position = upper;
    // The rotation stays the cycle's; a cycle without an upper-body track
    // leaves the bone's own.
    if (!(upperBone->m_Flags & POSE_ROTATION))
      upperBone->m_Rotation.SetFromMatrix(m_UpperBodyBone->m_Rotation);
    upperBone->m_Flags |= POSE_POSITION | POSE_ROTATION;
  }
  return r;
}

bool MOVE_NODE::PlanLeftStep(float dt, POSE* pose, MOVE_LEG_TARGETS& out)
{
  return PlanStep(true, dt, pose, out);
}

bool MOVE_NODE::PlanRightStep(float dt, POSE* pose, MOVE_LEG_TARGETS& out)
{
  return PlanStep(false, dt, pose, out);
}

bool MOVE_NODE::PlanStep(bool left, float dt, POSE* pose, MOVE_LEG_TARGETS& out)
{
  if (!CanWalk() || !pose || pose->GetCount() <= 0 || !std::isfinite(dt))
    return false;
  const float length = m_Cycle->GetLength();
  const float lift = Marker(left ? CYCLE_P6 : CYCLE_P8);
  const float down = Marker(left ? CYCLE_P5 : CYCLE_P7);
  const float swing = Interval(left ? CYCLE_D8 : CYCLE_D7);
  float& factor = left ? m_LeftFactor : m_RightFactor;
  VECTOR3& start = left ? m_LeftStart : m_RightStart;
  VECTOR3 contact;
  if (left)
    m_Cycle->GetLeftFootPosition(&contact);
  else
    m_Cycle->GetRightFootPosition(&contact);

  const float t0 = m_Time;
  const float liftTime = t0 - (m_Phase - lift);
  // The left foot leaves from where it stands now; the right from where it last landed.
  if (left)
    start = m_LeftFootBone ? m_LeftFootBone->m_WorldMatrix.GetTranslation() : m_LeftEnd;
  else
    start = m_RightEnd;
  const float landTime = liftTime + swing;
  m_Time = landTime;
  factor = 1.0f;
  m_CurrentFactor = 1.0f;

  const float ahead = swing + dt - (m_Phase - lift);
  VECTOR3 end;
  auto lookAhead = [&]() {
    const float r = ComputePose(ahead, down, pose, true, out);
    end = left ? out.m_LeftTarget : out.m_RightTarget;
    return r;
  };
  float r = lookAhead();
  SettleOnGround(end, contact.y);

  // Where the ground changes height too much, land sooner.
  while (r > 0.0f && std::fabs(end.y - m_PreviousLandingHeight) > MOVE_STEP_HEIGHT_LIMIT)
  {
    m_Time = landTime;
    factor *= MOVE_STEP_SHORTENING;
    r = lookAhead();
    SettleOnGround(end, contact.y);
    if (factor < MOVE_STEP_FACTOR_FLOOR)
      break;
  }

  if (r < 0.0f && !m_EndMet)
  {
    // The last step lands just short of the path's end.
    const float stride = m_Cycle->GetStride();
    if (stride > 0.0f && std::isfinite(stride))
      factor = (m_PathLength - m_Distance) * 0.99f / stride;
    r = lookAhead();
    m_EndMet = true;
    m_EndFoot = left ? 0 : 1;
  }

  if (r > 0.0f)
  {
    const float rampStart = liftTime + Interval(left ? CYCLE_D9 : CYCLE_D10) - 0.1f * length;
    const float rampEnd = left ? liftTime + (length - Marker(CYCLE_P6)) + Marker(CYCLE_P8)
                               : liftTime + Marker(CYCLE_P6) - Marker(CYCLE_P8);
    const float height = pose->GetBone(0)->m_Position.y;
    // Going down, the root ramps to the new landing height at once; on the
    // level or going up it follows one step behind.
    if (height < m_CurrentLandingHeight - 0.001f || m_CurrentLandingHeight < m_PreviousLandingHeight - 0.001f)
    {
      m_PreviousLandingHeight = m_CurrentLandingHeight;
      m_CurrentLandingHeight = height;
      m_HeightCurve =
          std::make_unique<SMOOTH_RAMP_CURVE>(rampStart, rampEnd, m_PreviousLandingHeight, m_CurrentLandingHeight);
    }
    else
    {
      m_HeightCurve =
          std::make_unique<SMOOTH_RAMP_CURVE>(rampStart, rampEnd, m_PreviousLandingHeight, m_CurrentLandingHeight);
      m_PreviousLandingHeight = m_CurrentLandingHeight;
      m_CurrentLandingHeight = height;
    }
    if (m_PreviousLandingHeight - m_CurrentLandingHeight <= 0.01f)
      (left ? m_LeftLegIK : m_RightLegIK) = false;

    SettleOnGround(end, contact.y);

    std::unique_ptr<ANIM_CURVE>& scale = left ? m_LeftVerticalScale : m_RightVerticalScale;
    float offset = 0.0f;
    const float half = 0.5f * (end - start).Length();
    // Something between the two spots: lift the swing over it. Without a
    // distance there is nothing to scale by.
    if (ProbeGround(start, end, offset) && half > LEG_EPSILON)
      scale = std::make_unique<CONSTANT_CURVE>(1.0f + std::fabs((offset - half) / half));
    else
      scale.reset();

    (left ? m_LeftEnd : m_RightEnd) = end;
    (left ? m_LeftLandingTime : m_RightLandingTime) = m_Time;

    m_Time = t0;
    m_Distance = ComputePose(dt, m_Phase, pose, false, out);
    (left ? m_LeftHeightRamp : m_RightHeightRamp) =
        std::make_unique<LINEAR_RAMP_CURVE>(t0, left ? m_LeftLandingTime : m_RightLandingTime, start.y, end.y);
  }
  else
  {
    m_Time = t0;
    m_Distance = ComputePose(dt, m_Phase, pose, false, out);
  }
  m_Time = t0;
  return true;
}

bool MOVE_NODE::SolveLeg(const VECTOR3& hip, const VECTOR3& target, const VECTOR3& kneeHint, POSE_BONE* thigh,
                         POSE_BONE* shin, float thighLength, float shinLength, const QUATERNION& bodyRotation)
{
  if (!thigh || !shin || !IsFinite(hip) || !IsFinite(target) || !IsFinite(kneeHint) || !IsFinite(bodyRotation))
    return false;
  // A bone without length has no angle to give.
  if (!(thighLength > LEG_EPSILON) || !(shinLength > LEG_EPSILON) || !std::isfinite(thighLength) ||
      !std::isfinite(shinLength))
    return false;
  VECTOR3 hint = kneeHint - hip;
  VECTOR3 reach = target - hip;
  if (hint.Normalise() <= LEG_EPSILON || reach.Normalise() <= LEG_EPSILON)
    return false;
  // The hint along the target gives no plane to bend in.
  VECTOR3 normal = CrossProduct(hint, reach);
  if (normal.Normalise() <= LEG_EPSILON)
    return false;

  // The rotation that lays the leg's plane onto the xy plane.
  VECTOR3 axis{normal.y, -normal.x, 0.0f};
  if (axis.Normalise() <= LEG_EPSILON)
    axis = {1.0f, 0.0f, 0.0f}; // the plane is the xy plane already, facing either way
  const float planeAngle = std::acos(std::clamp(normal.z, -1.0f, 1.0f));
  MATRIX toPlane;
  toPlane.FromAxisAngle(axis, planeAngle);
  VECTOR3 inPlane;
  TransformNormal(inPlane, target - hip, toPlane);
  const float x = inPlane.x;
  const float y = inPlane.y;

  const float c = (x * x + y * y - thighLength * thighLength - shinLength * shinLength) /
                  (2.0f * thighLength * shinLength);
  const bool reached = c >= -1.0f && c <= 1.0f;
  float hipAngle;
  float kneeAngle = 0.0f;
  if (reached)
  {
    kneeAngle = std::acos(c);
    const float g = thighLength + shinLength * c;
    const float h = shinLength * std::sin(kneeAngle);
    hipAngle = std::atan2(x * g - y * h, y * g + x * h) + std::numbers::pi_v<float> / 2.0f;
  }
  else
    hipAngle = std::atan2(x, y) + std::numbers::pi_v<float> / 2.0f;

  const VECTOR3 zAxis{0.0f, 0.0f, 1.0f};
  QUATERNION inverseBody;
  inverseBody.SetConjugate(bodyRotation);
  QUATERNION rotation;
  QuaternionMultiply(rotation, AboutAxis(zAxis, hipAngle), AboutAxis(axis, planeAngle));
  QuaternionMultiply(rotation, rotation, inverseBody);
  if (!IsFinite(rotation))
    return false;
  thigh->m_Rotation = rotation;
  thigh->m_Flags |= POSE_ROTATION;
  shin->m_Rotation = reached ? AboutAxis(zAxis, kneeAngle) : QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  shin->m_Flags |= POSE_ROTATION;
  return reached;
}

POSE_BONE* MOVE_NODE::PoseBoneOf(POSE* pose, SCENE_NODE* bone)
{
  if (!pose || !bone)
    return nullptr;
  return pose->GetBone(bone->m_BoneIndex);
}
