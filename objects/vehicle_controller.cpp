// The vehicle controller: properties, rule methods, route planning, arrival
// and the choice of steering behaviours.
#include "objects/vehicle_controller.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "characters/anim_path.h"
#include "characters/character_motion.h"
#include "characters/character_services.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "objects/steering_maths.h"
#include "world/pathfinder.h"

namespace
{
constexpr const char* AVOID_NEIGHBOURS = "Avoid Neighbours";
constexpr const char* AVOID_WORLD = "Avoid World";
constexpr const char* FLEE_PLAYER = "Flee Player";
constexpr const char* WANDER = "Wander";
constexpr const char* FOLLOW_PATH = "FollowPath";
constexpr const char* MOVE_TO_ENTITY = "Move To Entity";
constexpr const char* ENTITY_NAME_ARGUMENT = "Entity Name";

constexpr float MAXIMUM_FORCE = 8.0f;
constexpr float REPLAN_INTERVAL = 2.0f;
// The longest stretch of time one steering force drives the owner (a frame
// at 30 frames a second), and the most slices a frame is cut into.
constexpr float STEERING_SLICE_SECONDS = 1.0f / 30.0f;
constexpr int MAX_STEERING_SLICES = 8;
constexpr float AT_REST_SPEED = 0.0001f;
// "Near" reaches this many slowing distances from the last route point.
constexpr float NEAR_GOAL_FACTOR = 3.0f;
// A behaviour gated by a draw runs when the draw is above this.
constexpr float BEHAVIOUR_DRAW = 0.1f;
constexpr float SECTOR_DRAW = 0.4f;
constexpr float WORLD_PROBE_FACTOR = 2.0f;
constexpr float PATH_WORLD_PROBE_FACTOR = 0.75f;
constexpr float NEIGHBOUR_REACH_PER_SPEED = 3.0f;
constexpr float NEIGHBOUR_MINIMUM_TIME = 1.5f;
constexpr float CONTAINMENT_PREDICTION = 0.75f;
constexpr float FLEE_RADIUS = 5.0f;
constexpr float PATH_PREDICTION = 1.5f;
constexpr float CROSSING_REACH = 4.0f;
// A route that starts further round than this (about 139 degrees) makes a
// character that may not turn on the spot stop walking first.
constexpr float BEHIND_DOT = -0.75f;

// Forces are added in x and z only.
void AddFlat(VECTOR3& sum, const VECTOR3& force)
{
  sum.x += force.x;
  sum.z += force.z;
}

// The owner's rule method of that name when it takes no arguments (one
// that wants some cannot be asked without them); 1 when it ran.
bool InvokeOwnerMethod(GAME_ENTITY* owner, const char* name)
{
  OBJECT_METHOD* method = owner->GetMethodTable().Find(name);
  if (!method || method->GetArgumentCount() != 0)
    return false;
  OBJECT_METHOD::Dispatch(method);
  return true;
}

bool Draw(float above)
{
  return RandomUnit() > above;
}

} // namespace

VEHICLE_CONTROLLER::VEHICLE_CONTROLLER(GAME_ENTITY* owner) : STEERING_CONTROLLER(owner), m_MoveToTarget(this) {}

VEHICLE_CONTROLLER::~VEHICLE_CONTROLLER()
{
  if (m_FollowPath)
    m_FollowPath->RemoveCallback(this);
  if (m_MoveToEntity)
    m_MoveToEntity->RemoveCallback(this);
  DeletePathPointSet();
}

// ---- CONTROLLER ----

bool VEHICLE_CONTROLLER::Initialise()
{
  if (!STEERING_CONTROLLER::Initialise())
    return false;
  SetSpeed(m_FreeSpeed);
  SetMaxForce(MAXIMUM_FORCE);

  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  if (m_FollowPath)
    m_FollowPath->RemoveCallback(this);
  if (m_MoveToEntity)
    m_MoveToEntity->RemoveCallback(this);
  m_FollowPath = nullptr;
  m_MoveToEntity = nullptr;

  m_AvoidNeighbours = properties.AddDefault(AVOID_NEIGHBOURS, TYPED_VALUE(true), PROPERTY::HIDDEN);
  m_AvoidWorld = properties.AddDefault(AVOID_WORLD, TYPED_VALUE(true), PROPERTY::HIDDEN);
  m_FleePlayer = properties.AddDefault(FLEE_PLAYER, TYPED_VALUE(false), PROPERTY::HIDDEN);
  m_Wander = properties.AddDefault(WANDER, TYPED_VALUE(true), PROPERTY::HIDDEN);
  PROPERTY* followPath = properties.AddDefault(FOLLOW_PATH, TYPED_VALUE(false), PROPERTY::HIDDEN);
  if (!m_AvoidNeighbours || !m_AvoidWorld || !m_FleePlayer || !m_Wander || !followPath)
  {
    ReportMissingProperty();
    return false;
  }
  m_FollowPath = followPath;
  m_FollowPath->AddCallback(this);

  GAME* game = m_Owner->GetGame();
  const std::string player = game ? game->GetPlayerName() : std::string();
  PROPERTY* moveTo = properties.AddDefault(MOVE_TO_ENTITY, TYPED_VALUE(player.c_str()), PROPERTY::HIDDEN);
  if (!moveTo)
  {
    ReportMissingProperty();
    return false;
  }
  m_MoveToEntity = moveTo;
  m_MoveToEntity->AddCallback(this);
  m_MoveToTarget.Attach(m_MoveToEntity);

  if (GetFollowPath())
  {
    SetSpeed(m_PathSpeed);
    if (!CreatePathPointSet())
      return false;
  }

  // Registered once nothing can fail any more: a refused controller is
  // destroyed, and methods left behind would call into it.
  const PROPERTY argument(ENTITY_NAME_ARGUMENT, TYPED_VALUE(PLEASE_CHOOSE));
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Move To", "%s moves to %s", this, &VEHICLE_CONTROLLER::MoveTo, {&argument});
  RegisterMethod(methods, "Move To And Stop", "%s moves to %s and stops", this, &VEHICLE_CONTROLLER::MoveToAndStop,
                 {&argument});
  return true;
}

bool VEHICLE_CONTROLLER::Update(float seconds)
{
  // A steering force answers where the owner stands and how it moves now;
  // held through a long frame it grows stale, and the owner swings wide of
  // its route. A long frame is steered in equal slices, so that the owner
  // goes the same way whatever the frame rate.
  int slices = 1;
  if (std::isfinite(seconds) && seconds > STEERING_SLICE_SECONDS)
    slices = std::min(int(std::ceil(seconds / STEERING_SLICE_SECONDS - 1e-3f)), MAX_STEERING_SLICES);
  const float slice = seconds / float(slices);
  for (int i = 0; i < slices; ++i)
    UpdateSlice(slice);
  return true;
}

void VEHICLE_CONTROLLER::UpdateSlice(float seconds)
{
  if (!IsEnabled())
    return;
  if (m_WaitingForTurn)
  {
    // Only a character turns on the spot; without one nothing would ever
    // end the wait.
    CHARACTER_MOTION* motion = GetCharacterMotion(m_Owner);
    if (!motion || !motion->IsTurning())
    {
      m_WaitingForTurn = 0;
      Reset();
    }
    if (m_WaitingForTurn)
      return;
  }
  if (GetFollowPath())
  {
    m_ReplanTimer -= seconds;
    if (m_ReplanTimer <= 0.0f && !IsBraking())
    {
      // A failed re-plan keeps the route it had.
      if (m_StopOnArrival)
        MoveToAndStop(m_MoveToEntity);
      else
        MoveTo(m_MoveToEntity);
      m_ReplanTimer = REPLAN_INTERVAL;
    }
  }
  STEERING_CONTROLLER::Update(seconds);
}

bool VEHICLE_CONTROLLER::Save(OBJECT_WRITER& writer)
{
  return m_PathPoints ? m_PathPoints->Save(writer) : true;
}

bool VEHICLE_CONTROLLER::Load(const char* text)
{
  if (!GetFollowPath())
    return true;
  if (!CreatePathPointSet())
    return false;
  if (m_PathPoints->Load(text))
    return true;
  // The owner is left out of the game for it: say why.
  const char* owner = m_Owner ? m_Owner->GetName() : nullptr;
  LogMessage("Vehicle %s has a damaged route (\"NUMPOINTS\" or a point); it is not loaded\n", owner ? owner : "");
  return false;
}

bool VEHICLE_CONTROLLER::AddToWorld()
{
  const bool added = STEERING_CONTROLLER::AddToWorld();
  if (m_PathPoints)
    m_PathPoints->ShowPath();
  return added;
}

bool VEHICLE_CONTROLLER::RemoveFromWorld()
{
  const bool removed = STEERING_CONTROLLER::RemoveFromWorld();
  if (m_PathPoints)
    m_PathPoints->HidePath();
  return removed;
}

// ---- PROPERTY_CALLBACK ----

int VEHICLE_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property != m_FollowPath)
    return STEERING_CONTROLLER::OnPropertyChangeCallback(property);
  if (property->GetValue().AsBool())
  {
    // A route drives the owner: the controller is switched on (owners that
    // move themselves start with it off).
    SetEnabled(true);
    SetSpeed(m_PathSpeed);
    CreatePathPointSet();
  }
  else
  {
    SetSpeed(m_FreeSpeed);
    DeletePathPointSet();
  }
  return 0;
}

int VEHICLE_CONTROLLER::FillPropertyChoices(PROPERTY* property)
{
  if (!property || property != m_MoveToEntity)
    return 0;
  FillWorldObjectChoices(property, nullptr);
  return 1;
}

int VEHICLE_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_AvoidNeighbours)
    m_AvoidNeighbours = nullptr;
  if (property == m_AvoidWorld)
    m_AvoidWorld = nullptr;
  if (property == m_FleePlayer)
    m_FleePlayer = nullptr;
  if (property == m_Wander)
    m_Wander = nullptr;
  if (property == m_FollowPath)
    m_FollowPath = nullptr;
  if (property == m_MoveToEntity)
    m_MoveToEntity = nullptr;
  return STEERING_CONTROLLER::OnPropertyDestroyCallback(property);
}

// ---- steering ----

VECTOR3 VEHICLE_CONTROLLER::ComputeSteering(float seconds)
{
  if (!GetMovableOwner())
    return VECTOR3();
  const VECTOR3 position = m_Owner->GetPosition();
  const VECTOR3 forward = m_Owner->GetForwardAxis();
  VECTOR3 steering(forward.x, 0.0f, forward.z);
  const bool followPath = GetFollowPath();
  const float clampedSpeed = GetClampedSpeed();

  if (m_StopOnArrival && followPath)
  {
    if (IsBraking())
    {
      // At rest at the goal: the route is done.
      if (clampedSpeed < AT_REST_SPEED && m_FollowPath)
        m_FollowPath->SetValue(TYPED_VALUE(false));
    }
    else
    {
      GAME_OBJECT* object = dynamic_cast<GAME_OBJECT*>(m_MoveToTarget.GetObject());
      GAME_ENTITY* target = object && object->IsWorldObject() ? AsEntity(object) : nullptr;
      if (target && m_Owner->IsNear(target))
      {
        InvokeOwnerMethod(m_Owner, "TemporaryStop");
        // Braking ends the arrival test, so the pause runs once even for an
        // owner whose method does not brake.
        if (!IsBraking())
          Stop();
        m_NearGoal = 1;
      }
      else if (m_PathPoints && m_PathPoints->GetCount() >= 2)
      {
        // Squared lengths on both sides of each comparison.
        const float d2 = position.DistanceSquared(m_PathPoints->GetLastPoint());
        const float s = GetSlowingDistance();
        if (d2 < s * s)
        {
          m_NearGoal = 1;
          const float stopping = StoppingDistance(GetAcceleration(), clampedSpeed);
          if (d2 < stopping * stopping)
          {
            InvokeOwnerMethod(m_Owner, "Stop");
            if (!IsBraking())
              Stop();
          }
        }
        else if (d2 < (NEAR_GOAL_FACTOR * s) * (NEAR_GOAL_FACTOR * s))
          m_NearGoal = 1;
        else
          m_NearGoal = 0;
      }
      else
        m_NearGoal = 0;
    }
  }

  // Set when the route, a neighbour, a containment or the sectors steered:
  // any of them holds back a low-priority answer about walls.
  bool steered = false;
  bool haveLowPriority = false;
  VECTOR3 lowPriority;

  if (PropertyBool(m_AvoidWorld) && Draw(BEHAVIOUR_DRAW))
  {
    const float factor = followPath && m_PathPoints ? PATH_WORLD_PROBE_FACTOR : WORLD_PROBE_FACTOR;
    VECTOR3 force;
    bool low = false;
    if (m_Behaviours.SteerToAvoidWorld(factor, force, low))
    {
      if (low)
      {
        lowPriority = force;
        haveLowPriority = true;
      }
      else
        AddFlat(steering, force);
    }
  }

  if (!m_NearGoal && PropertyBool(m_AvoidNeighbours) && Draw(BEHAVIOUR_DRAW))
  {
    GAME* game = m_Owner->GetGame();
    POINTER_ARRAY<GAME_OBJECT>& found = m_Neighbours;
    found.RemoveRange(0, found.GetCount());
    if (game)
      game->FindObjectsInSphere(position, NEIGHBOUR_REACH_PER_SPEED * clampedSpeed, found, m_Owner, false);
    // The goal is where the vehicle means to go, not something to avoid.
    if (GAME_OBJECT* goal = followPath ? dynamic_cast<GAME_OBJECT*>(m_MoveToTarget.GetObject()) : nullptr)
      for (int i = found.GetCount() - 1; i >= 0; --i)
        if (found[i] == goal)
          found.RemoveAt(i);
    VECTOR3 force;
    if (m_Behaviours.SteerToAvoidNeighbours(NEIGHBOUR_MINIMUM_TIME, found, force))
    {
      AddFlat(steering, force);
      steered = true;
    }
  }

  if (m_KeepInsideBox && Draw(BEHAVIOUR_DRAW))
  {
    VECTOR3 force;
    if (m_Behaviours.SteerToStayInsideBox(CONTAINMENT_PREDICTION, m_BoxMin, m_BoxMax, force))
    {
      AddFlat(steering, force);
      steered = true;
    }
  }

  if (m_KeepInsideCircle && Draw(BEHAVIOUR_DRAW))
  {
    VECTOR3 force;
    if (m_Behaviours.SteerToStayInsideCircle(CONTAINMENT_PREDICTION, m_CircleCentre, m_CircleRadius, force))
    {
      AddFlat(steering, force);
      steered = true;
    }
  }

  if (!m_NearGoal && PropertyBool(m_FleePlayer) && Draw(BEHAVIOUR_DRAW))
  {
    // No player in the game: nothing to flee.
    if (GAME_ENTITY* player = GetGamePlayer(m_Owner->GetGame()))
    {
      VECTOR3 force;
      if (m_Behaviours.Flee(player->GetPosition(), FLEE_RADIUS, force))
        AddFlat(steering, force);
    }
  }

  if (followPath && m_PathPoints && m_PathPoints->GetPath())
  {
    VECTOR3 force;
    if (m_Behaviours.SteerToFollowPath(m_PathDirection, PATH_PREDICTION, *m_PathPoints->GetPath(), force))
    {
      AddFlat(steering, force * (m_NearGoal ? 4.0f : 2.0f));
      steered = true;
    }
  }
  else if (!m_NearGoal)
  {
    PATHFINDER* pathfinder = GetPathfinder();
    VECTOR3 direction;
    if (pathfinder && pathfinder->GetWanderDirection(position, forward, direction) && Draw(SECTOR_DRAW))
    {
      VECTOR3 flat(direction.x, 0.0f, direction.z);
      if (flat.LengthSquared() > 0.0f)
        flat.Normalise();
      AddFlat(steering, flat * (0.25f * GetMaxForce()));
      steered = true;
    }
    else if (PropertyBool(m_Wander))
    {
      VECTOR3 offset, crossing;
      float distance = 0.0f;
      if (pathfinder && pathfinder->FindCrossingAhead(position, forward, CROSSING_REACH, offset, crossing, distance))
        AddFlat(steering, offset * (0.25f * GetMaxForce()));
      else
        AddFlat(steering, m_Behaviours.Wander(seconds));
    }
  }

  if (haveLowPriority && !steered)
    AddFlat(steering, lowPriority);
  steering.y = 0.0f;
  return steering;
}

// ---- rule methods ----

int VEHICLE_CONTROLLER::MoveTo(PROPERTY* entityName)
{
  if (!entityName || !m_Owner)
    return 0;
  const std::string name = entityName->GetValue().AsText();
  GAME* game = m_Owner->GetGame();
  if (name.empty() || !game)
    return 0;
  GAME_ENTITY* target = AsEntity(game->FindWorldObject(name.c_str()));
  PATHFINDER* pathfinder = GetPathfinder();
  if (!target || !pathfinder)
    return 0;

  const VECTOR3 start = m_Owner->GetPosition();
  POINT_LIST& route = pathfinder->GetLastPath();
  bool found = false;
  if (target->GetKind() == KIND_LOCATION)
  {
    int index = -1;
    if (POINTER_ARRAY<GAME_OBJECT>* locations = game->GetKindList(KIND_LOCATION))
      for (int i = 0; i < locations->GetCount(); ++i)
        if ((*locations)[i] == target)
        {
          index = i;
          break;
        }
    found = index >= 0 && pathfinder->FindPathToLocation(start, index, route);
  }
  else
  {
    // An object on the floor is cut out of the walkable grid whole cells at
    // a time, so its own radius alone may fall short of every walkable cell
    // round it: the route ends where the owner stands beside it. A trigger
    // zone is walked into, to its own radius.
    float reach = target->GetAvoidanceRadius();
    if (target->GetKind() != KIND_TRIGGER)
      reach += m_Owner->GetAvoidanceRadius();
    found = pathfinder->FindPath(start, target->GetPosition(), route, reach);
  }
  if (!found)
    return 0;

  // The route's curve points are made before anything changes, so a route
  // they cannot be made from, or one too long for the set to load again
  // once saved, leaves everything as it was. Only the points
  // are kept (the set samples its own curve), so the curve itself is not
  // sampled here.
  const VECTOR3 forward = m_Owner->GetForwardAxis();
  VECTOR3 usedStart;
  uint8_t startIgnored = 0;
  std::vector<VECTOR3> controlPoints;
  if (!MakePathControlPoints(route.GetPoints(), route.GetCount(), forward, nullptr, controlPoints, &usedStart,
                             &startIgnored, nullptr) ||
      controlPoints.empty() || controlPoints.size() > size_t(PATH_POINT_SET_MAX_POINTS))
    return 0;
  for (const VECTOR3& point : controlPoints)
    if (!IsFinite(point))
      return 0;

  if (m_FollowPath)
    m_FollowPath->SetValue(TYPED_VALUE(true));
  if (!m_PathPoints && !CreatePathPointSet())
    return 0;
  m_PathPoints->SetPoints(int32_t(controlPoints.size()), controlPoints.data());
  if (m_Owner->IsInWorld())
    m_PathPoints->ShowPath();

  // The argument may be the property itself (a re-plan).
  if (m_MoveToEntity && entityName != m_MoveToEntity)
    m_MoveToEntity->SetValue(entityName->GetValue());
  m_StopOnArrival = 0;
  // A new route starts away from its goal.
  m_NearGoal = 0;
  Start();

  if (startIgnored)
    if (CHARACTER_MOTION* character = GetCharacterMotion(m_Owner))
    {
      if (character->CanTurn())
      {
        character->TurnTowards(usedStart);
        m_WaitingForTurn = 1;
      }
      else if (DotProduct(usedStart, forward) < BEHIND_DOT)
      {
        character->StopWalkAnimation();
        character->TurnTowards(usedStart);
        m_WaitingForTurn = 1;
      }
    }
  return 1;
}

int VEHICLE_CONTROLLER::MoveToAndStop(PROPERTY* entityName)
{
  if (!MoveTo(entityName))
    return 0;
  m_StopOnArrival = 1;
  return 1;
}

// ---- containment and the route ----

bool VEHICLE_CONTROLLER::KeepInsideBox(const VECTOR3& minimum, const VECTOR3& maximum)
{
  m_BoxMin = minimum;
  m_BoxMax = maximum;
  m_KeepInsideBox = 1;
  return true;
}

bool VEHICLE_CONTROLLER::KeepInsideCircle(const VECTOR3& centre, float radius)
{
  m_CircleCentre = centre;
  m_CircleRadius = radius;
  m_KeepInsideCircle = 1;
  return true;
}

bool VEHICLE_CONTROLLER::StopKeepingInside()
{
  m_KeepInsideBox = 0;
  m_KeepInsideCircle = 0;
  return true;
}

bool VEHICLE_CONTROLLER::GetFollowPath() const
{
  return m_FollowPath ? m_FollowPath->GetValue().AsBool() : true;
}

bool VEHICLE_CONTROLLER::CreatePathPointSet()
{
  DeletePathPointSet();
  if (!m_Owner)
    return false;
  m_PathPoints = std::make_unique<PATH_POINT_SET>(m_Owner);
  m_PathPoints->SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
  // The default row starts at the player, on the ground. Without a player
  // it stays where it was made, at the owner.
  if (GAME_ENTITY* player = GetGamePlayer(m_Owner->GetGame()))
  {
    const VECTOR3 at = player->GetPosition();
    m_PathPoints->MoveTo(VECTOR3(at.x, 0.0f, at.z));
  }
  return true;
}

void VEHICLE_CONTROLLER::DeletePathPointSet()
{
  if (!m_PathPoints)
    return;
  m_PathPoints->HidePath();
  m_PathPoints.reset();
}
