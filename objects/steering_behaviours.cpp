// The steering forces of a steered vehicle and the way out for a stuck
// character. Forces are in world units; callers use their x and z.
#include "objects/steering_behaviours.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "characters/anim_path.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "objects/steering_controller.h"
#include "objects/steering_maths.h"
#include "platform/time/time.h"
#include "world/pathfinder.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// How fast the wander value drifts, per second.
constexpr float WANDER_RATE = 12.0f;
// The breathing of the world probe's reach: radians per millisecond.
constexpr double PROBE_BREATH_RATE = 0.0016666667;
// Side offsets of the fan of world probes: 0.3 x i x |i| for i = -3..3 but 0.
constexpr int FAN_STEPS[6] = {-3, -2, -1, 1, 2, 3};
constexpr float FAN_SPREAD = 0.3f;
// Two sides whose nearest hits are this close count as equally blocked.
constexpr float FAN_TIE = 0.1f;
// The two checking traces beside the chosen fan direction.
constexpr float CHECK_SPREAD = 0.1f;
constexpr float CHECK_TIE = 0.05f;
// The world sweep off the walkable sectors: its query flags and ellipsoid.
constexpr int WORLD_SWEEP_FLAGS = 9;
constexpr VECTOR3 WORLD_SWEEP_RADII(0.2f, 0.5f, 0.2f);
// How far an escape is looked for, and how close a walkable point must be
// when the stuck position is off the sectors.
constexpr float ESCAPE_REACH = 5.0f;
constexpr VECTOR3 ESCAPE_SNAP_EXTENTS(0.1f, 0.1f, 0.1f);
// Closer than this at nearest approach, the vehicle also brakes.
constexpr float BRAKING_APPROACH = 1.5f;
// The separation kept from neighbours that are already close.
constexpr float CLOSE_SEPARATION = 0.5f;

VECTOR3 Flat(const VECTOR3& v)
{
  return {v.x, 0.0f, v.z};
}

// v scaled to the length; a zero vector stays zero.
VECTOR3 WithLength(VECTOR3 v, float length)
{
  if (v.Normalise() == 0.0f)
    return {};
  return v * length;
}

float HorizontalDistance(const VECTOR3& a, const VECTOR3& b)
{
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Horizontal distance from a point to the nearest point of the segment a-b.
float HorizontalDistanceToSegment(const VECTOR3& point, const VECTOR3& a, const VECTOR3& b)
{
  const float ex = b.x - a.x;
  const float ez = b.z - a.z;
  const float squared = ex * ex + ez * ez;
  float t = 0.0f;
  if (squared > 0.0f)
    t = std::fmin(1.0f, std::fmax(0.0f, ((point.x - a.x) * ex + (point.z - a.z) * ez) / squared));
  return HorizontalDistance(point, VECTOR3(a.x + ex * t, 0.0f, a.z + ez * t));
}

// A neighbour avoidance looks at: another steered entity.
GAME_ENTITY* SteeredNeighbour(GAME_OBJECT* object, const GAME_ENTITY* owner)
{
  GAME_ENTITY* entity = object ? AsEntity(object) : nullptr;
  if (!entity || entity == owner || !entity->IsSteered())
    return nullptr;
  return entity;
}

// Something a stuck walker cannot pass: a body that cannot be walked through.
// Locations and trigger zones are spaces one stands in, not bodies.
bool BlocksEscape(GAME_OBJECT* object, const GAME_ENTITY* owner)
{
  GAME_ENTITY* entity = object ? AsEntity(object) : nullptr;
  if (!entity || entity == owner || entity->CanWalkThrough())
    return false;
  const int kind = entity->GetWorldKind();
  return kind != WORLD_KIND_LOCATION && kind != WORLD_KIND_TRIGGER;
}

// The best hit of one side of the fan.
struct FAN_SIDE
{
  float m_Minimum = FLT_MAX;
  VECTOR3 m_Normal;
  VECTOR3 m_Direction;
  float m_Sum = 0.0f;
};
} // namespace

// ---- simple behaviours ----

VECTOR3 STEERING_BEHAVIOURS::Wander(float seconds)
{
  const float step = (2.0f * RandomUnit() - 1.0f) * WANDER_RATE * seconds;
  m_WanderSide = std::fmin(1.0f, std::fmax(-1.0f, m_WanderSide + step));
  return m_Controller->GetOwner()->GetTransform().GetRow(0) * m_WanderSide;
}

bool STEERING_BEHAVIOURS::Seek(const VECTOR3& target, float radius, VECTOR3& force) const
{
  const VECTOR3 offset = target - m_Controller->GetOwner()->GetPosition();
  if (radius != 0.0f && radius * radius <= offset.LengthSquared())
    return false;
  force = offset - m_Controller->GetVelocity();
  return true;
}

bool STEERING_BEHAVIOURS::Flee(const VECTOR3& threat, float radius, VECTOR3& force) const
{
  const VECTOR3 offset = m_Controller->GetOwner()->GetPosition() - threat;
  if (radius != 0.0f && radius * radius <= offset.LengthSquared())
    return false;
  force = offset - m_Controller->GetVelocity();
  return true;
}

bool STEERING_BEHAVIOURS::SteerToStayInsideCircle(float predictionTime, const VECTOR3& centre, float radius,
                                                  VECTOR3& force) const
{
  const GAME_ENTITY* owner = m_Controller->GetOwner();
  const VECTOR3 predicted = owner->PredictPosition(predictionTime);
  const float distance = HorizontalDistance(predicted, centre);
  const float margin = std::fmin(radius, 1.0f);
  if (distance <= radius - margin || predictionTime == 0.0f)
    return false;
  // Always toward the centre: just inside the rim the formula's length turns
  // negative, which would push the vehicle out of the circle it is kept in.
  // Level, as the distance is measured: a centre given at another height
  // must not tilt the push into the unused vertical.
  const float length = std::fabs((distance - radius + predictionTime) / predictionTime * m_Controller->GetMaxForce());
  force = WithLength(Flat(centre - owner->GetPosition()), length);
  return true;
}

bool STEERING_BEHAVIOURS::SteerToStayInsideBox(float predictionTime, const VECTOR3& minimum, const VECTOR3& maximum,
                                               VECTOR3& force) const
{
  const GAME_ENTITY* owner = m_Controller->GetOwner();
  const VECTOR3 predicted = owner->PredictPosition(predictionTime);
  const float width = maximum.x - minimum.x;
  const float depth = maximum.z - minimum.z;
  float deepest = FLT_MAX;
  bool outside = false;
  VECTOR3 target(predicted.x, 0.0f, predicted.z);

  // Leaving across x: head for the opposite side, a little toward the middle in z.
  if (predicted.x < minimum.x || predicted.x > maximum.x)
  {
    if (predicted.x < minimum.x)
    {
      deepest = minimum.x - predicted.x;
      target.x = maximum.x;
    }
    else
    {
      deepest = predicted.x - maximum.x;
      target.x = minimum.x;
    }
    target.z = predicted.z + (predicted.z - minimum.z <= maximum.z - predicted.z ? depth : -depth) * 0.1f;
    outside = true;
  }
  // Then across z, with z as moved above.
  if (target.z < minimum.z || target.z > maximum.z)
  {
    if (target.z < minimum.z)
    {
      deepest = std::fmin(deepest, minimum.z - target.z);
      target.z = maximum.z;
    }
    else
    {
      deepest = std::fmin(deepest, target.z - maximum.z);
      target.z = minimum.z;
    }
    target.x += (target.x - minimum.x <= maximum.x - target.x ? width : -width) * 0.1f;
    outside = true;
  }
  if (!outside)
    return false;

  force = Flat(target - owner->GetPosition());
  const float reach = m_Controller->GetClampedSpeed() * predictionTime;
  if (reach != 0.0f)
    force = WithLength(force, deepest / reach * m_Controller->GetMaxForce());
  return true;
}

bool STEERING_BEHAVIOURS::SteerToFollowPath(int direction, float predictionTime, PATH& path, VECTOR3& force)
{
  const float ahead = float(direction) * m_Controller->GetClampedSpeed() * predictionTime;
  m_PathDistance = path.GetDistanceOfNearestPoint(m_Controller->GetOwner()->GetPosition());
  const VECTOR3 target = path.GetPointAtDistance(m_PathDistance + ahead);
  return Seek(target, 0.0f, force);
}

// ---- neighbours ----

namespace
{
// A steered neighbour ahead of the owner, with the place it was read at.
struct AHEAD_NEIGHBOUR
{
  GAME_ENTITY* m_Entity = nullptr;
  VECTOR3 m_At;
};

// The steered neighbours among the entities found that lie ahead of the
// owner, in the order found. Each is cast and placed once: both passes of
// the avoidance skip the same ones behind, and a cast through a character's
// bases costs more than the look.
class STEERED_NEIGHBOURS
{
public:
  STEERED_NEIGHBOURS(const POINTER_ARRAY<GAME_OBJECT>& entities, const GAME_ENTITY* owner, const VECTOR3& position,
                     const VECTOR3& forward)
  {
    for (GAME_OBJECT* object : entities)
      if (GAME_ENTITY* entity = SteeredNeighbour(object, owner))
      {
        const VECTOR3 at = entity->GetPosition();
        if (!(DotProduct(forward, Normalised(at - position)) > 0.0f))
          continue;
        if (m_Count < INLINE_COUNT)
          m_Inline[m_Count] = {entity, at};
        else
          m_More.push_back({entity, at});
        ++m_Count;
      }
  }
  size_t GetCount() const { return m_Count; }
  const AHEAD_NEIGHBOUR& operator[](size_t i) const
  {
    return i < INLINE_COUNT ? m_Inline[i] : m_More[i - INLINE_COUNT];
  }

private:
  static constexpr size_t INLINE_COUNT = 16;
  AHEAD_NEIGHBOUR m_Inline[INLINE_COUNT];
  std::vector<AHEAD_NEIGHBOUR> m_More;
  size_t m_Count = 0;
};

// The time of nearest approach from the places and velocities of both.
float NearestApproachTime(const VECTOR3& position, const VECTOR3& velocity, const VECTOR3& at,
                          const VECTOR3& itsVelocity)
{
  const VECTOR3 relativeVelocity = itsVelocity - velocity;
  const float relativeSpeed = relativeVelocity.Length();
  if (relativeSpeed <= FLT_MIN)
    return 0.0f;
  const VECTOR3 relativePosition = position - at;
  return DotProduct(relativePosition, relativeVelocity * (1.0f / relativeSpeed)) / relativeSpeed;
}

float NearestApproachTime(const STEERING_CONTROLLER& controller, const GAME_ENTITY& entity)
{
  return NearestApproachTime(controller.GetOwner()->GetPosition(), controller.GetVelocity(), entity.GetPosition(),
                             entity.GetVelocity());
}

// Where both are at a time, each going on along its heading at its speed,
// and how far apart.
float NearestApproachPositions(const VECTOR3& position, const VECTOR3& forward, float speed,
                               const GAME_ENTITY& entity, const VECTOR3& at, float itsSpeed, float time,
                               VECTOR3& ours, VECTOR3& its)
{
  ours = position + forward * (speed * time);
  its = at + entity.GetForwardAxis() * (itsSpeed * time);
  return (ours - its).Length();
}

float NearestApproachPositions(const STEERING_CONTROLLER& controller, const GAME_ENTITY* entity, float time,
                               VECTOR3& ours, VECTOR3& its)
{
  const GAME_ENTITY* owner = controller.GetOwner();
  if (!entity)
  {
    ours = owner->GetPosition() + owner->GetForwardAxis() * (controller.GetClampedSpeed() * time);
    its = ours;
    return 0.0f;
  }
  return NearestApproachPositions(owner->GetPosition(), owner->GetForwardAxis(), controller.GetClampedSpeed(),
                                  *entity, entity->GetPosition(), entity->GetVelocity().Length(), time, ours, its);
}

bool AvoidCloseNeighbours(const STEERING_CONTROLLER& controller, float minimumSeparation,
                          const STEERED_NEIGHBOURS& neighbours, const VECTOR3& position, const VECTOR3& forward,
                          VECTOR3& force)
{
  if (neighbours.GetCount() == 0)
    return false;
  const float ownRadius = controller.GetOwner()->GetAvoidanceRadius();
  for (size_t i = 0; i < neighbours.GetCount(); ++i)
  {
    const AHEAD_NEIGHBOUR& other = neighbours[i];
    const float reach = other.m_Entity->GetAvoidanceRadius() + ownRadius + minimumSeparation;
    const VECTOR3 away = position - other.m_At;
    if (reach * reach > away.LengthSquared())
    {
      force = PerpendicularComponent(away, forward) * controller.GetMaxForce() - forward;
      return true;
    }
  }
  return false;
}
} // namespace

float STEERING_BEHAVIOURS::PredictNearestApproachTime(GAME_OBJECT* other) const
{
  const GAME_ENTITY* entity = other ? AsEntity(other) : nullptr;
  return entity ? NearestApproachTime(*m_Controller, *entity) : 0.0f;
}

float STEERING_BEHAVIOURS::ComputeNearestApproachPositions(GAME_OBJECT* other, float time, VECTOR3& ours,
                                                           VECTOR3& its) const
{
  return NearestApproachPositions(*m_Controller, other ? AsEntity(other) : nullptr, time, ours, its);
}

bool STEERING_BEHAVIOURS::SteerToAvoidCloseNeighbours(float minimumSeparation,
                                                      const POINTER_ARRAY<GAME_OBJECT>& entities,
                                                      VECTOR3& force) const
{
  const GAME_ENTITY* owner = m_Controller->GetOwner();
  const VECTOR3 position = owner->GetPosition();
  const VECTOR3 forward = owner->GetForwardAxis();
  return AvoidCloseNeighbours(*m_Controller, minimumSeparation, STEERED_NEIGHBOURS(entities, owner, position, forward),
                              position, forward, force);
}

bool STEERING_BEHAVIOURS::SteerToAvoidNeighbours(float minimumTime, const POINTER_ARRAY<GAME_OBJECT>& entities,
                                                 VECTOR3& force) const
{
  const GAME_ENTITY* owner = m_Controller->GetOwner();
  const VECTOR3 position = owner->GetPosition();
  const MATRIX transform = owner->GetTransform();
  const VECTOR3 side = transform.GetRow(0);
  const VECTOR3 forward = transform.GetRow(2);
  const STEERED_NEIGHBOURS neighbours(entities, owner, position, forward);
  if (AvoidCloseNeighbours(*m_Controller, CLOSE_SEPARATION, neighbours, position, forward, force))
    return true;
  if (neighbours.GetCount() == 0)
    return false;

  const float threshold = 2.0f * owner->GetBoundingRadius();
  const VECTOR3 velocity = m_Controller->GetVelocity();
  const float speed = m_Controller->GetClampedSpeed();
  GAME_ENTITY* threat = nullptr;
  VECTOR3 threatAt;
  float earliest = minimumTime;
  float nearest = FLT_MAX;
  int closer = 0;
  for (size_t i = 0; i < neighbours.GetCount(); ++i)
  {
    const AHEAD_NEIGHBOUR& other = neighbours[i];
    const VECTOR3 itsVelocity = other.m_Entity->GetVelocity();
    const float time = NearestApproachTime(position, velocity, other.m_At, itsVelocity);
    if (!(time >= 0.0f && time < earliest))
      continue;
    VECTOR3 ours, its;
    const float distance = NearestApproachPositions(position, forward, speed, *other.m_Entity, other.m_At,
                                                    itsVelocity.Length(), time, ours, its);
    if (distance < threshold)
    {
      earliest = time;
      nearest = distance;
      ++closer;
      threat = other.m_Entity;
      threatAt = its;
    }
  }
  if (!threat)
    return false;

  const float alignment = DotProduct(forward, threat->GetForwardAxis());
  float steer = 0.0f;
  if (alignment < -0.707f)
    steer = DotProduct(threatAt - position, side) > 0.0f ? -1.0f : 1.0f; // head on
  else if (alignment > 0.707f)
    steer = DotProduct(threat->GetPosition() - position, side) > 0.0f ? -1.0f : 1.0f; // side by side
  else
  {
    // Crossing: only a threat no faster than us is steered round.
    const VECTOR3 threatVelocity = threat->GetVelocity();
    if (threatVelocity.Length() <= speed)
      steer = DotProduct(side, threatVelocity) > 0.0f ? -1.0f : 1.0f;
  }
  force = side * steer;
  if (nearest < BRAKING_APPROACH)
    force -= forward * ((1.0f - nearest * (2.0f / 3.0f)) * 0.5f * float(closer) + 0.5f);
  return true;
}

// ---- the world ----

bool STEERING_BEHAVIOURS::SteerToAvoidWorld(float probeFactor, VECTOR3& force, bool& lowPriority)
{
  lowPriority = false;
  force = VECTOR3();
  GAME_ENTITY* owner = m_Controller->GetOwner();
  const float maxForce = m_Controller->GetMaxForce();

  // The reach breathes between a half and the whole of factor x speed.
  const double phase = double(timeGetTime()) * PROBE_BREATH_RATE;
  const float reach = probeFactor * m_Controller->GetClampedSpeed() *
                      ((float(std::sin(phase)) + 1.0f) * 0.25f + 0.5f);

  const MATRIX transform = owner->GetTransform();
  const VECTOR3 side = transform.GetRow(0);
  const VECTOR3 forward = transform.GetRow(2);
  const VECTOR3 position = owner->GetPosition();
  const VECTOR3 probe = forward * reach;
  // The probes start at the collision ellipsoid's centre.
  VECTOR3 centreOffset;
  WORLD_ENTRY* entry = owner->GetWorldEntry();
  if (entry)
  {
    const PROPERTY* scale = owner->FindActualScale();
    centreOffset = entry->m_LocalCentre * (scale ? scale->GetValue().AsFloat() : 1.0f);
  }
  const VECTOR3 origin = position + centreOffset;

  PATHFINDER* pathfinder = m_Controller->GetPathfinder();
  bool hit = false;
  VECTOR3 normal;
  PATH_SECTOR* sector = nullptr;
  const float distance = pathfinder ? pathfinder->TraceWalkableLine(origin, probe, hit, &normal, &sector) : -1.0f;

  if (distance >= 0.0f)
  {
    m_LastSectorPoint = origin;
    m_HasLastSector = true;
    if (!(hit && distance > 0.0f && distance < reach))
      return false;
    m_Controller->AddDebugParticle(origin + Normalised(Flat(probe)) * distance);

    // A fan of probes to either side; the side whose nearest wall is farther
    // away is the way round.
    FAN_SIDE sides[2];
    for (int step : FAN_STEPS)
    {
      FAN_SIDE& record = sides[step < 0 ? 0 : 1];
      const VECTOR3 direction = Normalised(forward + side * (FAN_SPREAD * float(step * (step < 0 ? -step : step))));
      bool fanHit = false;
      VECTOR3 fanNormal;
      PATH_SECTOR* hint = sector;
      const float along = pathfinder->TraceWalkableLine(origin, direction * reach, fanHit, &fanNormal, &hint);
      if (fanHit && along >= 0.0f)
      {
        record.m_Sum += along;
        if (along < record.m_Minimum)
        {
          record.m_Minimum = along;
          record.m_Normal = fanNormal;
          record.m_Direction = direction;
        }
      }
      else
        record.m_Sum += reach;
    }
    FAN_SIDE& a = sides[0];
    FAN_SIDE& b = sides[1];
    if (a.m_Minimum != FLT_MAX && std::fabs(a.m_Minimum - b.m_Minimum) <= FAN_TIE)
    {
      lowPriority = true;
      if (a.m_Sum > b.m_Sum)
        b = a;
    }
    const FAN_SIDE& chosen = a.m_Minimum < b.m_Minimum ? a : b;
    // The straight probe hit but no fan probe did: nothing to steer by.
    if (chosen.m_Minimum == FLT_MAX)
    {
      lowPriority = false;
      return false;
    }

    // Two traces beside the chosen one: a flat wall gives both the same
    // distance, and its normals are averaged.
    VECTOR3 result = chosen.m_Normal;
    bool hitLeft = false, hitRight = false;
    VECTOR3 normalLeft, normalRight;
    PATH_SECTOR* hint = sector;
    const float left =
        pathfinder->TraceWalkableLine(origin, (chosen.m_Direction - side * CHECK_SPREAD) * reach, hitLeft, &normalLeft,
                                      &hint);
    hint = sector;
    const float right = pathfinder->TraceWalkableLine(origin, (chosen.m_Direction + side * CHECK_SPREAD) * reach,
                                                      hitRight, &normalRight, &hint);
    if (hitLeft && hitRight && std::fabs(left - right) <= CHECK_TIE)
      result = (normalLeft + normalRight + chosen.m_Normal) * 0.3333f;

    result.Normalise();
    if (DotProduct(result, forward) < -0.95f)
    {
      // Straight back into the way we came: turn aside instead. A wall met
      // square on leaves no side in that sum; turn away from the side of
      // the nearest hit then.
      VECTOR3 aside = result + forward;
      if (aside.Normalise() < 1e-4f)
        aside = side * (&chosen == &a ? 1.0f : -1.0f);
      result = aside;
      lowPriority = false;
    }
    if (chosen.m_Minimum < 1.0f)
      result *= ((1.0f - chosen.m_Minimum) * 0.5f + 0.5f) * 0.5f * maxForce;
    force = result;
    return true;
  }

  if (m_HasLastSector)
  {
    // Off the sectors: back to where the walkable ground was.
    const VECTOR3 back = Normalised(Flat(m_LastSectorPoint - position));
    if (back.LengthSquared() == 0.0f)
      return false;
    force = back * maxForce;
    return true;
  }

  // Never on a sector: sweep the world's geometry instead.
  WORLD* world = owner->GetScene();
  if (!world)
    return false;
  void* self = entry ? static_cast<OCTREE_ENTRY*>(entry) : nullptr;
  VECTOR3 moved = origin;
  VECTOR3 contact;
  if (!world->SlideEllipsoid(WORLD_SWEEP_FLAGS, moved, probe, WORLD_SWEEP_RADII, self, &contact))
    return false;
  const float ahead = origin.DistanceSquared(contact);

  VECTOR3 offsets[2];
  bool touched[2] = {false, false};
  for (int i = 0; i < 2; ++i)
  {
    const VECTOR3 start = position + side * (i == 0 ? -0.125f : 0.125f) + centreOffset;
    VECTOR3 at = start;
    VECTOR3 sideContact;
    if (world->SlideEllipsoid(WORLD_SWEEP_FLAGS, at, probe, WORLD_SWEEP_RADII, self, &sideContact))
    {
      m_Controller->AddDebugParticle(sideContact);
      offsets[i] = start - sideContact;
      touched[i] = true;
    }
  }
  VECTOR3 result;
  if (touched[0] && touched[1])
  {
    const float a = offsets[0].LengthSquared();
    const float b = offsets[1].LengthSquared();
    if (std::fabs(a - b) <= 0.05f && 0.8f * ahead > b)
      result += side * b;
    else
      result += PerpendicularComponent(a < b ? offsets[0] : offsets[1], forward);
  }
  else if (touched[0])
    result += PerpendicularComponent(offsets[0], forward);
  else if (touched[1])
    result += PerpendicularComponent(offsets[1], forward);
  // Nothing beside the straight contact says which way to go.
  if (result.Normalise() == 0.0f)
    return false;
  force = result * maxForce;
  return true;
}

// ---- escape ----

bool STEERING_BEHAVIOURS::FindEscapeDirection(const VECTOR3& position, VECTOR3& direction) const
{
  GAME_ENTITY* owner = m_Controller->GetOwner();
  PATHFINDER* pathfinder = m_Controller->GetPathfinder();
  if (!pathfinder)
    return false;

  POINTER_ARRAY<GAME_OBJECT> nearby;
  if (GAME* game = owner->GetGame())
    game->FindObjectsInSphere(position, ESCAPE_REACH, nearby, owner, false);
  POINTER_ARRAY<GAME_ENTITY> blockers;
  for (GAME_OBJECT* object : nearby)
    if (BlocksEscape(object, owner))
      blockers.Append(AsEntity(object));
  const float ownRadius = owner->GetAvoidanceRadius();

  VECTOR3 from = position;
  VECTOR3 chosen;
  float best = 0.0f;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz)
    {
      if (dx == 0 && dz == 0)
        continue;
      const VECTOR3 offset(ESCAPE_REACH * float(dx), 0.0f, ESCAPE_REACH * float(dz));
      bool blocked = false;
      float free = pathfinder->TraceWalkableLine(from, offset, blocked);
      if (free < 0.0f)
      {
        // Off the sectors: go on from the walkable point next to it.
        VECTOR3 snapped;
        if (!pathfinder->FindNearestWalkablePoint(from, ESCAPE_SNAP_EXTENTS, snapped) ||
            HorizontalDistance(snapped, from) > ESCAPE_REACH)
          return false;
        from = snapped;
        free = pathfinder->TraceWalkableLine(from, offset, blocked);
        if (free < 0.0f)
        {
          free = 0.0f;
          blocked = true;
        }
      }

      // The nearest body ahead that the walker would brush against cuts the
      // free length; one behind or beside is no reason not to go.
      const VECTOR3 end = from + offset;
      const VECTOR3 unit = Normalised(offset);
      float limit = FLT_MAX;
      for (GAME_ENTITY* blocker : blockers)
      {
        const VECTOR3 at = blocker->GetPosition();
        const float ahead = DotProduct(Flat(at - from), unit);
        const float radius = blocker->GetAvoidanceRadius();
        if (ahead > 0.0f && ownRadius > HorizontalDistanceToSegment(at, from, end) - radius)
          limit = std::fmin(limit, ahead - radius);
      }
      if (limit < free)
      {
        free = limit;
        blocked = true;
      }

      if (blocked)
      {
        if (free > best)
        {
          best = free;
          chosen = offset;
        }
      }
      else
      {
        // Open ground: take it now and then, else keep it as the fallback.
        if (Rand() % 4 == 3)
        {
          direction = Normalised(offset);
          return true;
        }
        chosen = offset;
        best = FLT_MAX;
      }
    }
  direction = Normalised(chosen);
  return true;
}
