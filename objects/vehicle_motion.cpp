// The vehicle's motion model: how a steering force becomes speed, a heading
// and a move swept through the world, and what happens when the move is
// blocked: a vehicle scrapes along and turns, a character turns on the spot
// towards open ground, and an owner wedged in place is put back on walkable
// ground.
#include "objects/vehicle_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "characters/character_motion.h"
#include "core/matrix.h"
#include "core/random.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "objects/steering_maths.h"
#include "world/pathfinder.h"
#include "world/world_entry.h"

namespace
{
// How fast the smoothed acceleration follows the steering force: the share
// of the difference it closes in a short frame, per second.
constexpr float ACCELERATION_SMOOTHING = 9.0f;
// Downward acceleration while falling, and the fastest fall.
constexpr float FALL_ACCELERATION = 10.0f;
constexpr float TERMINAL_FALL_SPEED = 10.0f;
// Below this in every component a velocity does not move the owner.
constexpr float STILL_VELOCITY = 0.01f;
// A move whose direction is within about 32 degrees of the wanted one went
// as wanted.
constexpr float AS_WANTED_COSINE = 0.85f;
// A deflected vehicle keeps creeping at this speed and turns this much each
// frame, always to the same side, until it moves freely again.
constexpr float SCRAPING_SPEED = 0.1f;
constexpr float SCRAPING_TURN = 0.075f;
// How far around an owner wedged in place walkable ground is looked for, in
// collision radii: a character's whole size, a fraction of anything else's.
constexpr float CHARACTER_SEARCH_SCALE = 2.0f;
constexpr float OBJECT_SEARCH_SCALE = 0.25f;

bool IsStill(const VECTOR3& v)
{
  return std::fabs(v.x) <= STILL_VELOCITY && std::fabs(v.y) <= STILL_VELOCITY && std::fabs(v.z) <= STILL_VELOCITY;
}

// A sweep that came back within rounding of where it started did not move:
// scaling into the ellipsoid's space and back can leave a last-place error.
bool IsRoundingOf(const VECTOR3& moved, const VECTOR3& from)
{
  auto within = [](float d, float at) {
    return std::fabs(d) <= 2.0f * FLT_EPSILON * std::fmax(1.0f, std::fabs(at));
  };
  return within(moved.x, from.x) && within(moved.y, from.y) && within(moved.z, from.z);
}

bool AgreeWithin(const VECTOR3& a, const VECTOR3& b, float tolerance)
{
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}
} // namespace

void VEHICLE_CONTROLLER::ApplySteering(const VECTOR3& steering, float seconds)
{
  MOVABLE_OBJECT* owner = GetMovableOwner();
  // No time has passed (or it is not a number): nothing changes.
  if (!owner || !(seconds >= STEERING_MIN_FRAME_TIME) || !std::isfinite(seconds))
    return;
  // A position that is not a number can be neither swept nor recovered.
  VECTOR3 position = owner->GetPosition();
  if (!IsFinite(position))
    return;

  // A force that is not a number would spoil the speed for good.
  VECTOR3 force = IsFinite(steering) ? steering : VECTOR3();
  force = TruncateLength(AdjustRawSteeringForce(force, seconds), m_MaxForce);
  const VECTOR3 startVelocity = GetVelocity();
  if (m_Braking)
  {
    ApplyBrakingForce(m_Acceleration, seconds);
    force = VECTOR3();
  }

  const VECTOR3 newAcceleration = m_Mass != 0.0f ? force * (1.0f / m_Mass) : VECTOR3();
  VECTOR3 velocity = GetVelocity();
  // The smoothed acceleration closes on the new one at a pace of its own in
  // time, and the speed gains what it gave over the frame, its mean: a
  // frame of a tenth of a second then does what three of a thirtieth do.
  const float blend = -std::expm1(-ACCELERATION_SMOOTHING * seconds);
  const VECTOR3 before = m_SmoothedAcceleration;
  BlendIntoAccumulator(blend, newAcceleration, m_SmoothedAcceleration);
  const VECTOR3 meanAcceleration =
      newAcceleration + (before - newAcceleration) * (blend / (ACCELERATION_SMOOTHING * seconds));
  if (!m_Braking)
    velocity += meanAcceleration * seconds;
  velocity = TruncateLength(velocity, m_MaxSpeed);

  // Falling speeds up to a terminal speed; the ground probe below stops it.
  if ((owner->GetMovementFlags() & MOVE_WITH_GRAVITY) && m_VerticalSpeed > -TERMINAL_FALL_SPEED)
    m_VerticalSpeed = std::max(m_VerticalSpeed - FALL_ACCELERATION * seconds, -TERMINAL_FALL_SPEED);

  velocity.y = m_VerticalSpeed;
  // The frame's move goes at the mean of the speeds it starts and ends
  // with, so that a long frame, speeding up or braking, covers what the
  // short frames of the same time cover.
  VECTOR3 travel = (startVelocity + velocity) * 0.5f;
  travel.y = m_VerticalSpeed;
  VECTOR3 destination = position;
  const bool attempted = !IsStill(travel);
  if (attempted)
    owner->SweepMove(destination, travel * seconds, seconds);
  VECTOR3 moved = destination - position;
  if (attempted && IsRoundingOf(moved, position))
  {
    moved = VECTOR3();
    destination = position;
  }

  // Wedged: it wanted to move and did not move at all. Put it back on the
  // nearest walkable ground and carry on from there; now and then the frame
  // ends here.
  if (moved == VECTOR3() && velocity != VECTOR3())
  {
    const float scale = owner->GetKind() == KIND_CHARACTER ? CHARACTER_SEARCH_SCALE : OBJECT_SEARCH_SCALE;
    PATHFINDER* pathfinder = GetPathfinder();
    VECTOR3 walkable;
    if (pathfinder && pathfinder->FindNearestWalkablePoint(position, owner->GetRadii() * scale, walkable) &&
        IsFinite(walkable))
    {
      owner->SetPosition(walkable);
      // The rest of the frame starts from the walkable point, so the old
      // place is not written back over it.
      position = walkable;
      destination = walkable;
    }
    if ((Rand() & 7) == 0)
      return;
  }

  VECTOR3 actual = moved * (1.0f / seconds);
  owner->SetPosition(destination);
  // The vehicle, not the movable object's own velocity, moves the owner;
  // the ground probe must not find the owner itself.
  if (WORLD_ENTRY* entry = owner->GetWorldEntry())
    entry->ExcludeFromQueries();
  owner->ProbeGround(destination);
  owner->SetMoving(false);
  ClearQueryExclusions();
  if (owner->IsOnGround())
    m_VerticalSpeed = 0.0f;

  const bool vertical = std::fabs(actual.y) > STILL_VELOCITY;
  actual.y = 0.0f;
  velocity.y = 0.0f;
  travel.y = 0.0f;
  const float actualSpeed = actual.Length();
  const float wantedSpeed = velocity.Length();
  VECTOR3 actualDirection = actual;
  actualDirection.Normalise();
  VECTOR3 wantedDirection = velocity;
  wantedDirection.Normalise();
  // The move went as wanted when it went the way it was sent.
  VECTOR3 sentDirection = travel;
  sentDirection.Normalise();

  if (vertical || DotProduct(actualDirection, sentDirection) >= AS_WANTED_COSINE ||
      AgreeWithin(actualDirection, sentDirection, STILL_VELOCITY) || !attempted)
  {
    SetCurrentSpeed(wantedSpeed);
    m_TurnSide = 0;
    if (GetClampedSpeed() > STILL_VELOCITY)
      RegenerateLocalSpace(wantedDirection, seconds);
    return;
  }

  // Deflected. A character stops and turns on the spot towards open ground
  // unless it already faces it.
  CHARACTER_MOTION* character = GetCharacterMotion(owner);
  VECTOR3 escape;
  if (character && m_Behaviours.FindEscapeDirection(position, escape))
  {
    if (DotProduct(escape, owner->GetForwardAxis()) < AS_WANTED_COSINE)
    {
      character->StopWalkAnimation();
      character->TurnTowards(escape);
      SetCurrentSpeed(0.0f);
      m_TurnSide = 0;
      m_WaitingForTurn = 1;
      Reset();
    }
    return;
  }

  // Anything else scrapes along, turning away from the side its motion
  // took, always the same way until it moves freely again.
  SetCurrentSpeed(std::max(actualSpeed, SCRAPING_SPEED));
  if (m_TurnSide == 0)
    m_TurnSide = DotProduct(actualDirection, owner->GetTransform().GetRow(0)) > 0.0f ? -1 : 1;
  MATRIX turn;
  turn.SetRotationY(m_TurnSide < 0 ? -SCRAPING_TURN : SCRAPING_TURN);
  VECTOR3 heading;
  TransformNormal(heading, wantedDirection, turn);
  heading.Normalise();
  RegenerateLocalSpace(heading, seconds);
}
