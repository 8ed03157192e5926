// TURN_NODE: turning on the spot by one of six turn clips.
#include "characters/turn_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "characters/anim_curve.h"
#include "characters/clip_binding.h"
#include "characters/clip_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{


// Sector bounds (radians): 39.6 and 135 degrees.
constexpr float MEDIUM_TURN_ANGLE = 0.6911504f;
constexpr float LARGE_TURN_ANGLE = 2.3561945f;
constexpr float LARGE_TURN_ANGLE_POSITIVE = 2.35619455575943f;

// Factors: the wanted angle over the chosen clip's nominal turn (pi/6, pi/2, pi).
constexpr float SMALL_TURN_FACTOR = 1.9098601f;
constexpr float MEDIUM_TURN_FACTOR = 0.63661975f;
constexpr float LARGE_TURN_FACTOR = 0.31830987f;

// The turn clip fades in and out over this long, and the mixer runs this
// much past the clip.
constexpr float TURN_FADE_TIME = 0.2f;
constexpr float MIXER_END_MARGIN = 0.1f;

// Below this the flattened direction has no heading to turn to.
constexpr float MIN_DIRECTION_LENGTH = 1e-6f;

} // namespace

TURN_NODE::TURN_NODE(SCENE_NODE* owner, POINTER_ARRAY<ANIM_NODE>* turnSet, const VECTOR3& direction)
  : ANIM_NODE(owner), m_Direction(direction), m_Mixer(owner), m_TurnSet(turnSet)
{
  SetType(ANIM_NODE_TURN);
  m_Direction.y = 0.0f;
  m_Direction.Normalise();
  // The mixer lives inside this node and only borrows the character's clips:
  // it neither deletes them, finishes them nor hands them on.
  m_Mixer.SetAutoDelete(false);
  m_Mixer.SetOwnsChildren(false);
  m_Mixer.SetHandOver(false);
  m_Mixer.SetFinishChildren(false);
}

TURN_NODE::~TURN_NODE()
{
  ReleaseChosen();
}

void TURN_NODE::ReleaseChosen()
{
  while (m_Mixer.GetChildCount() > 0)
    m_Mixer.GetChild(0)->DetachFromParent();
}

int TURN_NODE::SectorForAngle(float a, float* factor)
{
  const float deadZone = GetAnimationSettings().m_TurnDeadZone;
  // Written so that a NaN angle falls into "no turn".
  if (!(std::fabs(a) > deadZone))
    return TURN_SECTOR_NONE;
  int sector;
  float scale;
  if (a < 0.0f)
  {
    if (a < -LARGE_TURN_ANGLE)
    {
      sector = TURN_SECTOR_LARGE_NEGATIVE;
      scale = -LARGE_TURN_FACTOR;
    }
    else if (a < -MEDIUM_TURN_ANGLE)
    {
      sector = TURN_SECTOR_MEDIUM_NEGATIVE;
      scale = -MEDIUM_TURN_FACTOR;
    }
    else
    {
      sector = TURN_SECTOR_SMALL_NEGATIVE;
      scale = -SMALL_TURN_FACTOR;
    }
  }
  else if (a < MEDIUM_TURN_ANGLE)
  {
    sector = TURN_SECTOR_SMALL_POSITIVE;
    scale = SMALL_TURN_FACTOR;
  }
  else if (a < LARGE_TURN_ANGLE_POSITIVE)
  {
    sector = TURN_SECTOR_MEDIUM_POSITIVE;
    scale = MEDIUM_TURN_FACTOR;
  }
  else
  {
    sector = TURN_SECTOR_LARGE_POSITIVE;
    scale = LARGE_TURN_FACTOR;
  }
  if (factor)
    *factor = a * scale;
  return sector;
}

bool TURN_NODE::Start(float t)
{
  if (!m_Owner || !m_TurnSet || m_TurnSet->GetCount() == 0 || m_Direction.Length() < MIN_DIRECTION_LENGTH)
  {
    // A straight-up direction has no heading: nothing to turn to.
    Finish();
    return false;
  }
  m_Active = true;
  m_Time = 0.0f;
  m_Overshoot = 0.0f;
  ANIM_NODE::Start(t);

  const MATRIX& rotation = m_Owner->m_Rotation;
  const VECTOR3 forward{rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]};
  const float c = std::clamp(DotProduct(forward, m_Direction), -1.0f, 1.0f);
  float a = std::acos(c);
  if (forward.x * m_Direction.z - forward.z * m_Direction.x >= 0.0f)
    a = -a;

  float factor = 0.0f;
  const int sector = SectorForAngle(a, &factor);
  ANIM_NODE* chosen = sector >= 0 && sector < m_TurnSet->GetCount() ? m_TurnSet->GetAt(sector) : nullptr;
  if (!chosen || chosen == &m_Mixer || chosen == this)
  {
    // No turn needed, or the set has no clip for this one.
    Finish();
    return false;
  }
  m_Sector = sector;
  m_Factor = factor;

  ReleaseChosen();
  m_Mixer.DetachFromParent();
  m_Chosen = chosen;
  // The set keeps its clips from turn to turn: a clip's own finish must not
  // delete it.
  m_Chosen->SetAutoDelete(false);
  m_Mixer.AddChild(m_Chosen);
  m_Mixer.Start(0.0f);

  const float length = m_Chosen->GetLength();
  m_Length = length;
  m_Mixer.SetEndTime(length + MIXER_END_MARGIN);
  m_Mixer.SetWeightCurve(
      std::make_unique<ENVELOPE_CURVE>(0.0f, TURN_FADE_TIME, length - TURN_FADE_TIME, length, 0.0f, 1.0f));

  QUATERNION start;
  start.SetFromMatrix(rotation);
  VECTOR3 axis;
  float angle = 0.0f;
  start.ToAxisAngle(axis, angle);
  m_StartYaw = axis.y < 0.0f ? -angle : angle;
  return true;
}

bool TURN_NODE::Update(float dt, POSE* pose)
{
  if (!m_Active)
    return true;
  m_Time += dt;

  POSE_BONE* root = pose ? pose->GetBone(0) : nullptr;
  // Without the flag the mixer lays the clip's root rotation down whole
  // rather than blending it into last frame's.
  if (root)
    root->m_Flags &= ~POSE_ROTATION;
  m_Mixer.Update(dt, pose);

  if (m_Time <= m_Length)
  {
    // A frame in which the clip wrote no root rotation (its weight is 0) has
    // nothing to scale: last frame's value must not be scaled twice.
    if (root && (root->m_Flags & POSE_ROTATION))
    {
      QUATERNION written = root->m_Rotation;
      VECTOR3 axis;
      float angle = 0.0f;
      written.ToAxisAngle(axis, angle);
      float d;
      if (axis.y >= 0.0f)
        d = angle;
      else
      {
        axis.y = -axis.y;
        d = m_StartYaw > std::numbers::pi_v<float> && m_StartYaw < 4.712389f ? 4.0f * std::numbers::pi_v<float> - angle : -angle;
      }
      // Near the identity the axis comes back short: a unit axis keeps the
      // scaled angle from collapsing toward no rotation.
      if (axis.Normalise() == 0.0f)
        axis = VECTOR3{0.0f, 1.0f, 0.0f};
      const float turned = m_StartYaw + (d - m_StartYaw) * m_Factor;
      root->m_Rotation.SetFromAxisAngle(axis, turned);
      root->m_Flags |= POSE_ROTATION;
    }
    UpdateChildren(dt, pose);
    return true;
  }

  // The turn is over: face the wanted direction exactly, whatever the clip's
  // own end pose.
  if (root)
  {
    const VECTOR3& d = m_Direction;
    MATRIX facing;
    facing.m[0][0] = d.z;
    facing.m[0][1] = 0.0f;
    facing.m[0][2] = -d.x;
    facing.m[1][0] = 0.0f;
    facing.m[1][1] = 1.0f;
    facing.m[1][2] = 0.0f;
    facing.m[2][0] = d.x;
    facing.m[2][1] = d.y;
    facing.m[2][2] = d.z;
    root->m_Rotation.SetFromMatrix(facing);
    root->m_Flags |= POSE_ROTATION;
    // The root's own motion track is spent; the root itself keeps the facing.
    const int motionBone = FindBoneIndex(m_Owner, CLIP_ROOT_TRACK_NAME);
    if (POSE_BONE* motion = motionBone > 0 ? pose->GetBone(motionBone) : nullptr)
    {
      motion->m_Rotation = QUATERNION{0.0f, 0.0f, 0.0f, 1.0f};
      motion->m_Flags |= POSE_ROTATION;
    }
  }
  Finish();
  return false;
}

void TURN_NODE::ClearListeners()
{
  ANIM_NODE::ClearListeners();
  m_Mixer.ClearListeners();
}

TURN_NODE* StartTurn(std::unique_ptr<TURN_NODE> node, float t)
{
  if (!node)
    return nullptr;
  const bool autoDelete = node->IsAutoDelete();
  node->SetAutoDelete(false);
  // A turn that is not needed finishes inside Start; the node is still ours
  // then and goes with the unique_ptr.
  if (!node->Start(t))
    return nullptr;
  node->SetAutoDelete(autoDelete);
  return node.release();
}
