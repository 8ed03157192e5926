// CHARACTER_ACTIVITY_USING and CHARACTER_ACTIVITY_AVOID: reaching for a prop
// and keeping away from an object.
#include "characters/using_activity.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "characters/activity_targets.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_node.h"
#include "characters/body_adjust_nodes.h"
#include "characters/anim_clip.h"
#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "characters/clip_editing.h"
#include "characters/grasp_action.h"
#include "characters/reach_composite_nodes.h"
#include "core/matrix.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "objects/prop.h"
#include "objects/vehicle_controller.h"
#include "scene/bone_node.h"
#include "scene/scene_node.h"
#include "world/pathfinder.h"

namespace
{
constexpr const char* USING_TARGET = "Using Target";
constexpr const char* AVOID_TARGET = "Avoid Target";
// The grip pose's hand track: the reach places the hand, not the clip.
constexpr const char* RIGHT_HAND_TRACK = "RHand";

// The bones whose lengths make the right arm's reach (upper arm, forearm).
constexpr const char* RIGHT_UPPER_ARM = "RBicep";
constexpr const char* RIGHT_FOREARM = "RForearm";
// He stops coming closer this far inside the arm's reach, which leaves room
// for the action's offset and for the shoulder swinging as he turns.
constexpr float APPROACH_REACH_SHARE = 0.85f;
// The circle he is drawn into around the grip (level), in metres.
constexpr float APPROACH_RADIUS = 0.1f;
// Nearer by less than this is no progress; with none for this long he is
// taken as blocked and reaches from where he stands.
constexpr float APPROACH_PROGRESS = 0.02f;
constexpr float APPROACH_STALL_SECONDS = 0.6f;

// Turns too small for the turn clips are made at this rate (radians a
// second).
constexpr float SMALL_TURN_RATE = 1.5707964f;

// Avoiding: a target nearer than this (level distance) is walked away from.
constexpr float AVOID_RADIUS = 6.0f;
// Once this far the character stops and waits.
constexpr float AVOID_SAFE_DISTANCE = AVOID_RADIUS + 1.0f;
// How far ahead a refuge is looked for, and the circle kept around it.
constexpr float AVOID_STEP = 6.0f;
constexpr float AVOID_REFUGE_RADIUS = 1.0f;
// A refuge is kept this far short of the first edge in its direction.
constexpr float AVOID_EDGE_MARGIN = 0.75f;
// While escaping, the refuge is chosen afresh this often (the target moves).
constexpr float AVOID_REPLAN_SECONDS = 1.0f;
// Directions tried, as turns from straight away, in degrees.
constexpr float AVOID_TURNS[] = {0.0f, 30.0f, -30.0f, 60.0f, -60.0f, 90.0f, -90.0f};

// The prop (kind 2 exactly: doors, active props and pickups are not) an
// object is; null otherwise.
PROP* AsUsableProp(VASK_OBJECT* object)
{
  auto* candidate = dynamic_cast<GAME_OBJECT*>(object);
  if (!candidate || candidate->GetKind() != KIND_PROP || !candidate->IsWorldObject())
    return nullptr;
  return dynamic_cast<PROP*>(candidate);
}

VECTOR3 Level(const VECTOR3& v)
{
  return VECTOR3(v.x, 0.0f, v.z);
}

// The direction turned about the vertical by `degrees`.
VECTOR3 TurnedLevel(const VECTOR3& direction, float degrees)
{
  const float radians = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return VECTOR3(direction.x * c + direction.z * s, 0.0f, -direction.x * s + direction.z * c);
}

bool IsFiniteVector(const VECTOR3& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// ---- Using ----

CHARACTER_ACTIVITY_USING::CHARACTER_ACTIVITY_USING(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_USING)
{
}

CHARACTER_ACTIVITY_USING::~CHARACTER_ACTIVITY_USING()
{
  DeleteReach();
}

bool CHARACTER_ACTIVITY_USING::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(USING_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  const PROPERTY argument("Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Number, "Use", "%s uses %s", &CHARACTER_ACTIVITY_USING::OnUse, {&argument},
                          OBJECT_METHOD::HIDDEN_MARK);
  return true;
}

bool CHARACTER_ACTIVITY_USING::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  RequestTargetRefresh();
  return true;
}

bool CHARACTER_ACTIVITY_USING::Stop()
{
  EndApproach(false);
  return CHARACTER_ACTIVITY::Stop();
}

bool CHARACTER_ACTIVITY_USING::OnTargetChanged()
{
  // The reach of a previous use follows that prop's model, which may be
  // going away with it: it never outlives the target it was built for.
  DeleteReach();
  m_Approaching = false;
  m_Approached = false;
  m_StallSeconds = 0.0f;
  m_ClosestGrip = 0.0f;
  if (!AsUsableProp(m_TargetReference.GetObject()))
  {
    SetFinished(true);
    return true;
  }
  return WalkToTarget(m_Owner, m_TargetProperty, false);
}

bool CHARACTER_ACTIVITY_USING::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = m_Target ? AsEntity(m_Target) : nullptr;
  // Still on the way: the vehicle controller walks there.
  if (!target || !m_Owner->IsNear(target))
    return true;
  // "Near" is measured between centres, farther than an arm reaches: he
  // comes on until the hand can get to the grip.
  if (!m_ReachNode && !IsFinished() && !HasApproached(target, seconds))
    return true;
  if (!m_Owner->CanTurn())
  {
    m_Owner->OnTemporaryStop();
    return true;
  }
  if (!m_Owner->IsFacing(target))
  {
    // The turn clips leave out turns below their dead zone, far wider than
    // the facing tolerance: those are made here.
    if (!TurnInPlace(target, seconds))
      m_Owner->TurnToFace(target);
    return true;
  }
  if (!m_ReachNode)
  {
    // A use that could not start is over: it is not tried again each frame.
    if (!IsFinished())
    {
      PROP* prop = AsUsableProp(m_Target);
      if (!prop || !BuildReach(prop))
        SetFinished(true);
    }
    return true;
  }
  if (m_ReachNode->IsFinished())
    SetFinished(true);
  return true;
}

bool CHARACTER_ACTIVITY_USING::HasApproached(GAME_ENTITY* target, float seconds)
{
  if (m_Approached)
    return true;
  float distance = 0.0f;
  float reach = 0.0f;
  VECTOR3 grip;
  if (!MeasureGrip(target, distance, reach, grip) || distance <= reach * APPROACH_REACH_SHARE)
  {
    EndApproach(true);
    return true;
  }
  if (!m_Approaching || distance < m_ClosestGrip - APPROACH_PROGRESS)
  {
    m_ClosestGrip = distance;
    m_StallSeconds = 0.0f;
  }
  else if (std::isfinite(seconds) && seconds > 0.0f)
    m_StallSeconds += seconds;
  if (m_StallSeconds >= APPROACH_STALL_SECONDS)
  {
    EndApproach(true);
    return true;
  }
  if (!m_Approaching)
  {
    VEHICLE_CONTROLLER* vehicle = m_Owner->GetVehicleController();
    if (!vehicle)
    {
      EndApproach(true);
      return true;
    }
    // Off the route, which ends short of the prop: a small circle round the
    // grip draws him on.
    SetFollowPath(m_Owner, false);
    vehicle->KeepInsideCircle(VECTOR3(grip.x, m_Owner->GetPosition().y, grip.z), APPROACH_RADIUS);
    m_Owner->OnStart();
    m_Approaching = true;
  }
  return false;
}

bool CHARACTER_ACTIVITY_USING::MeasureGrip(GAME_ENTITY* target, float& distance, float& reach, VECTOR3& grip) const
{
  // Nothing to reach for without an action: he turns and is done.
  PROP* prop = AsUsableProp(target);
  const int count = prop ? prop->GetGraspActions().GetCount() : 0;
  SCENE_NODE* skeleton = m_Owner ? m_Owner->GetModel() : nullptr;
  SCENE_NODE* model = prop ? prop->GetModel() : nullptr;
  SCENE_NODE* node = model && model->GetChildCount() > 0 ? model->GetChild(0) : nullptr;
  SCENE_NODE* shoulder = skeleton ? FindNodeByName(skeleton, RIGHT_UPPER_ARM) : nullptr;
  SCENE_NODE* forearm = skeleton ? FindNodeByName(skeleton, RIGHT_FOREARM) : nullptr;
  if (count <= 0 || !node || !shoulder || !forearm)
    return false;
  RefreshWorldTransformFromRoot(shoulder, nullptr);
  RefreshWorldTransformFromRoot(node, nullptr);
  // Bone lengths are in the skeleton's units; a character scaled in the
  // world reaches as far as its scaled arm.
  const float scale = shoulder->m_WorldMatrix.GetRow(0).Length();
  reach = (UsableBoneLength(shoulder) + UsableBoneLength(forearm)) * (std::isfinite(scale) && scale > 0.0f ? scale : 1.0f);
  // The action is picked only when he reaches: every action's grip, each
  // the node carrying its offset, is to be within reach.
  const VECTOR3 from = shoulder->m_WorldMatrix.GetTranslation();
  VECTOR3 sum(0.0f, 0.0f, 0.0f);
  distance = 0.0f;
  for (int i = 0; i < count; ++i)
  {
    const ACTION_DATA* action = prop->GetGraspActions().GetAt(i);
    VECTOR3 point = node->m_WorldMatrix.GetTranslation();
    if (action)
      TransformPoint(point, action->m_Matrix.GetTranslation(), node->m_WorldMatrix);
    distance = std::fmax(distance, (point - from).Length());
    sum += point;
  }
  grip = sum * (1.0f / float(count));
  return reach > 0.0f && std::isfinite(reach) && std::isfinite(distance) && IsFiniteVector(grip);
}

void CHARACTER_ACTIVITY_USING::EndApproach(bool pause)
{
  if (pause)
    m_Approached = true;
  if (!m_Approaching)
    return;
  m_Approaching = false;
  VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr;
  if (vehicle)
    vehicle->StopKeepingInside();
  if (pause && m_Owner)
  {
    m_Owner->OnTemporaryStop();
    // He halts where his hand can reach: the grip lies within the prop, so
    // braking on would carry him into it.
    if (vehicle)
      vehicle->SetCurrentSpeed(0.0f);
  }
}

bool CHARACTER_ACTIVITY_USING::TurnInPlace(GAME_ENTITY* target, float seconds)
{
  VECTOR3 wanted = Level(target->GetPosition() - m_Owner->GetPosition());
  VECTOR3 forward = Level(m_Owner->GetForwardAxis());
  if (wanted.LengthSquared() < 1e-8f || forward.LengthSquared() < 1e-8f)
    return false;
  wanted.Normalise();
  forward.Normalise();
  const float angle = std::acos(std::clamp(DotProduct(wanted, forward), -1.0f, 1.0f));
  if (!(angle <= GetAnimationSettings().m_TurnDeadZone))
    return false;
  const float step = std::isfinite(seconds) && seconds > 0.0f ? std::fmin(angle, SMALL_TURN_RATE * seconds) : 0.0f;
  const MATRIX current = m_Owner->GetTransform();
  // Whichever way round brings the forward axis closer.
  MATRIX best;
  float bestDot = -2.0f;
  for (float sign : {1.0f, -1.0f})
  {
    MATRIX yaw;
    yaw.SetRotationY(sign * step);
    MATRIX turned;
    MatrixMultiplyRotation(turned, current, yaw);
    const float dot = DotProduct(Level(turned.GetRow(2)), wanted);
    if (dot > bestDot)
    {
      bestDot = dot;
      best = turned;
    }
  }
  best.SetTranslation(VECTOR3(0.0f, 0.0f, 0.0f));
  m_Owner->SetOrientation(best);
  return true;
}

bool CHARACTER_ACTIVITY_USING::BuildReach(PROP* prop)
{
  const POINTER_ARRAY<ACTION_DATA>& actions = prop->GetGraspActions();
  const int count = actions.GetCount();
  if (count <= 0)
    return false;
  const ACTION_DATA* action = actions.GetAt(Rand() % count);
  if (!action)
    return false;

  // The clip comes out of the shared cache; the reach plays a copy of its
  // own with the hand track emptied, so that other players of the clip keep
  // the hand.
  ANIM_CLIP* shared = CHARACTER::AcquireAnimClip(action->m_Pose.c_str());
  if (!shared)
    return false;
  std::unique_ptr<ANIM_CLIP> clip = MakeClipWithoutTrack(shared, RIGHT_HAND_TRACK);
  CHARACTER::ReleaseAnimClip(shared);
  if (!clip)
    return false;

  SCENE_NODE* skeleton = m_Owner->GetModel();
  // The reach is one of the behaviours' poses: the head control, in a later
  // root, still says where the head looks.
  EMPTY_NODE* upperBody = m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS);
  SCENE_NODE* model = prop->GetModel();
  SCENE_NODE* grip = model && model->GetChildCount() > 0 ? model->GetChild(0) : nullptr;
  if (!skeleton || !upperBody || !grip)
    return false;

  auto node = std::make_unique<REACH_CLIP_NODE>(skeleton, clip.get(), REACH_SIDE_RIGHT);
  node->Start(0.0f);
  node->SetTargetNode(grip);
  node->GetArm().SetOffsetMatrix(action->m_Matrix);
  // The activity owns the node and the node its parts.
  node->SetAutoDelete(false);
  node->SetOwnsChildren(false);
  node->SetParent(upperBody);
  m_PoseClip = std::move(clip);
  m_ReachNode = std::move(node);
  m_Action = action;
  return true;
}

void CHARACTER_ACTIVITY_USING::DeleteReach()
{
  if (m_ReachNode)
  {
    m_ReachNode->SetHold(false);
    m_ReachNode->DetachFromParent();
    m_ReachNode.reset();
  }
  m_PoseClip.reset();
  m_Action = nullptr;
}

bool CHARACTER_ACTIVITY_USING::OnUse(PROPERTY* name)
{
  const std::string text = GetPropertyText(name);
  if (text.empty() || !m_Owner)
    return false;
  GAME* game = m_Owner->GetGame();
  if (!game || !AsUsableProp(game->FindWorldObject(text.c_str())))
    return false;
  return m_Owner->StartActivity(CHARACTER_ACTIVITY_NUMBER_USING, name);
}

// ---- Avoid ----

CHARACTER_ACTIVITY_AVOID::CHARACTER_ACTIVITY_AVOID(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_AVOID)
{
}

CHARACTER_ACTIVITY_AVOID::~CHARACTER_ACTIVITY_AVOID() = default;

bool CHARACTER_ACTIVITY_AVOID::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(m_Owner->GetProperties().AddDefault(AVOID_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  return CHARACTER_ACTIVITY::Initialise();
}

bool CHARACTER_ACTIVITY_AVOID::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  m_ReplanTimer = 0.0f;
  return true;
}

bool CHARACTER_ACTIVITY_AVOID::Stop()
{
  StopEscaping();
  return CHARACTER_ACTIVITY::Stop();
}

bool CHARACTER_ACTIVITY_AVOID::OnTargetChanged()
{
  m_ReplanTimer = 0.0f;
  return true;
}

bool CHARACTER_ACTIVITY_AVOID::Update(float seconds)
{
  if (!CHARACTER_ACTIVITY::Update(seconds))
    return false;
  GAME_ENTITY* target = m_Target ? AsEntity(m_Target) : nullptr;
  if (!target || target == m_Owner)
  {
    StopEscaping();
    return true;
  }
  const VECTOR3 threat = target->GetPosition();
  const VECTOR3 position = m_Owner->GetPosition();
  if (!IsFiniteVector(threat) || !IsFiniteVector(position))
    return true;
  const float distance = std::sqrt(Level(position - threat).LengthSquared());
  if (distance >= AVOID_SAFE_DISTANCE || (!m_Escaping && distance >= AVOID_RADIUS))
  {
    if (m_Escaping)
    {
      // Far enough: wait here until the target comes close again.
      StopEscaping();
      m_Owner->OnTemporaryStop();
    }
    return true;
  }
  if (std::isfinite(seconds) && seconds > 0.0f)
    m_ReplanTimer -= seconds;
  if (!m_Escaping || m_ReplanTimer <= 0.0f)
  {
    m_ReplanTimer = AVOID_REPLAN_SECONDS;
    HeadAway(threat);
  }
  return true;
}

bool CHARACTER_ACTIVITY_AVOID::HeadAway(const VECTOR3& threat)
{
  VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr;
  PATHFINDER* pathfinder = vehicle ? vehicle->GetPathfinder() : nullptr;
  if (!vehicle)
    return false;
  const VECTOR3 position = m_Owner->GetPosition();
  VECTOR3 away = Level(position - threat);
  if (away.LengthSquared() < 1e-6f)
    away = Level(m_Owner->GetForwardAxis()) * -1.0f;
  if (away.LengthSquared() < 1e-6f)
    away = VECTOR3(0.0f, 0.0f, 1.0f);
  away.Normalise();

  // The open direction that leads most directly away, judged by how far
  // one can walk along it.
  VECTOR3 best;
  float bestScore = 0.0f;
  float bestFree = 0.0f;
  if (pathfinder)
    for (float turn : AVOID_TURNS)
    {
      const VECTOR3 direction = TurnedLevel(away, turn);
      bool blocked = false;
      const float free = pathfinder->TraceWalkableLine(position, direction * AVOID_STEP, blocked);
      if (!(free > AVOID_EDGE_MARGIN))
        continue;
      const float score = free * (1.0f + DotProduct(direction, away));
      if (score > bestScore)
      {
        bestScore = score;
        bestFree = free;
        best = direction;
      }
    }
  if (bestScore <= 0.0f)
  {
    // Cornered, or off the walkable ground: the way out steering knows.
    VECTOR3 escape;
    if (!vehicle->GetBehaviours().FindEscapeDirection(position, escape))
      return false;
    best = Level(escape);
    if (best.LengthSquared() < 1e-6f)
      return false;
    best.Normalise();
    bestFree = AVOID_STEP * 0.5f;
  }
  const float reach = std::fmax(bestFree - AVOID_EDGE_MARGIN, AVOID_REFUGE_RADIUS);
  m_Refuge = position + best * reach;
  // Off any route: the containment alone draws the character there.
  SetFollowPath(m_Owner, false);
  vehicle->KeepInsideCircle(m_Refuge, AVOID_REFUGE_RADIUS);
  m_Owner->OnStart();
  m_Escaping = true;
  return true;
}

void CHARACTER_ACTIVITY_AVOID::StopEscaping()
{
  if (!m_Escaping)
    return;
  m_Escaping = false;
  if (VEHICLE_CONTROLLER* vehicle = m_Owner ? m_Owner->GetVehicleController() : nullptr)
    vehicle->StopKeepingInside();
}
