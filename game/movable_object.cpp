// Movable objects: each frame the collision ellipsoid is swept by velocity x
// time (collide and slide), the ground under it is probed (standing on
// another object stacks this one there), then gravity, damping and rest.
#include "game/movable_object.h"

#include <cmath>

#include "core/property.h"
#include "game/game.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr float GRAVITY = 10.0f;
// Upward speed at which gravity no longer pulls.
constexpr float GRAVITY_CAP = 10.0f;
// The sweep lifts the ellipsoid this much per second so that it climbs
// small steps.
constexpr float STEP_LIFT_RATE = 0.03f;
constexpr float PROBE_MARGIN = 0.1f;
constexpr float REST_DISTANCE = 0.001f;
// 2^-23: an element this close to the identity's has arrived.
constexpr float UPRIGHT_TOLERANCE = 1.0f / 8388608.0f;

bool IsGamePageShown()
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  return interface && interface->GetPage() == INTERFACE_PAGE_GAME;
}

// Moves every element of the rotation half-way to the identity's, snapping
// those within the tolerance; true when all have arrived.
bool EaseTowardsIdentity(MATRIX& m)
{
  bool arrived = true;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
    {
      const float target = row == column ? 1.0f : 0.0f;
      float& e = m.m[row][column];
      if (std::fabs(e - target) <= UPRIGHT_TOLERANCE)
        e = target;
      else
      {
        e += (target - e) * 0.5f;
        arrived = false;
      }
    }
  return arrived;
}
} // namespace

MOVABLE_OBJECT::MOVABLE_OBJECT(GAME* game) : GAME_ENTITY(game)
{
  m_Movable = 1;
}

bool MOVABLE_OBJECT::Update(float seconds)
{
  if (!GAME_ENTITY::Update(seconds))
    return false;
  if (!m_Moving)
    return true;
  // No time has passed: nothing moves, and the achieved velocity (distance
  // over time) would not be a number.
  if (!(seconds > 0.0f) || !std::isfinite(seconds))
    return true;

  VECTOR3& v = m_MoveVelocity;
  // A velocity that is not a number would never come to rest.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    v = VECTOR3();
  VECTOR3 position;
  GetPlacement().GetPosition(position);
  const VECTOR3 before = position;
  const float speed = v.Length();
  const VECTOR3 displacement = v * seconds;
  if (m_MovementFlags & MOVE_WITH_COLLISION)
  {
    SweepMove(position, displacement, seconds);
    ProbeGround(position);
  }
  else
    position = position + displacement;

  const VECTOR3 d = position - before;
  const float distance = d.Length();
  m_Velocity = d * (1.0f / seconds);

  if (v.y > 0.0f && !(position.y > before.y))
    v.y = 0.0f; // stopped going up: a ceiling
  else
  {
    v = v + d;
    // What was not travelled remains; never a reversed velocity.
    SetVectorLength(v, std::fmax(speed - distance, 0.0f));
  }

  if ((m_MovementFlags & MOVE_WITH_GRAVITY) && v.y < GRAVITY_CAP)
    v.y -= seconds * GRAVITY;

  if (m_Standing)
  {
    v *= 1.0f / (4.0f * seconds + 1.0f);
    if (distance < REST_DISTANCE)
    {
      v.y = 0.0f;
      if (GetKind() == KIND_PICKUP && IsGamePageShown())
      {
        // A pickup at rest on the game page turns back upright first.
        MATRIX rotation = GetTransform();
        rotation.SetTranslation(0.0f, 0.0f, 0.0f);
        const bool upright = EaseTowardsIdentity(rotation);
        SetOrientation(rotation);
        if (upright)
          m_Moving = 0;
      }
      else
        m_Moving = 0;
    }
  }
  else if (distance >= REST_DISTANCE)
    v *= 1.0f / (seconds + 1.0f);

  GetPlacement().SetPosition(position);
  return true;
}

void MOVABLE_OBJECT::AddVelocity(const VECTOR3& velocity)
{
  m_MoveVelocity = m_MoveVelocity + velocity;
  m_Moving = 1;
}

void MOVABLE_OBJECT::ClearVelocity()
{
  m_Velocity = VECTOR3();
  m_MoveVelocity = VECTOR3();
}

void* MOVABLE_OBJECT::GetSweepSelf() const
{
  if (WORLD_ENTRY* entry = GetWorldEntry())
    return static_cast<OCTREE_ENTRY*>(entry);
  return GetOctreeEntry();
}

void MOVABLE_OBJECT::SweepMove(VECTOR3& position, const VECTOR3& displacement, float seconds)
{
  WORLD* world = GetPlacement().GetScene();
  if (!world)
  {
    // Nothing to collide with.
    position = position + displacement;
    return;
  }
  const float lift = seconds * STEP_LIFT_RATE;
  VECTOR3 offset;
  if (const WORLD_ENTRY* entry = GetWorldEntry())
  {
    const float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
    offset = entry->m_LocalCentre * scale;
  }
  VECTOR3 centre = position + offset;
  const int mask = (m_MovementFlags & MOVE_AGAINST_ENTRIES) ? MOVABLE_SWEEP_MASK : MOVABLE_SWEEP_WORLD_MASK;
  const VECTOR3 horizontal(displacement.x, lift, displacement.z);
  const VECTOR3 vertical(0.0f, displacement.y, 0.0f);
  world->SweepEllipsoid(mask, centre, horizontal, &vertical, m_Radii, GetSweepSelf(), nullptr);
  position = centre - offset;
}

void MOVABLE_OBJECT::ProbeGround(const VECTOR3& position)
{
  m_OnGround = 0;
  m_Standing = 0;
  bool stacked = false;
  if (WORLD* world = GetPlacement().GetScene())
  {
    VECTOR3 end = position - VECTOR3(0.0f, m_Radii.y + PROBE_MARGIN, 0.0f);
    float distance = 0.0f;
    VECTOR3 normal;
    WORLD_ENTRY* hitEntry = nullptr;
    SCENE_NODE* hitNode = nullptr;
    // Ghosts are passed over by the ray itself, as listing each of them
    // would; they are listed only when the exclusion list might fill, where
    // some would stay in the query.
    int32_t leftOut = 0;
    if (WORLD_ENTRY::GetExcludedCount() + world->m_Entries.GetCount() <= WORLD_ENTRY_EXCLUSION_LIMIT)
      leftOut = ENTITY_ENTRY_GHOST;
    else
      ExcludeGhostEntries(world);
    // The ray starts inside the object's own model, which would answer
    // first.
    if (WORLD_ENTRY* own = GetWorldEntry())
      own->ExcludeFromQueries();
    const int flags = 3 | ((m_MovementFlags & MOVE_AGAINST_ENTRIES) ? 0 : 4);
    if (world->RayTest(position, end, distance, flags, &normal, &hitEntry, &hitNode, leftOut))
    {
      m_OnGround = 1;
      if (IsUpFacing(normal))
      {
        m_Standing = 1;
        GAME_ENTITY* base = hitEntry ? AsEntity(static_cast<GAME_OBJECT*>(hitEntry->m_GameObject)) : nullptr;
        if (base && base != this && base->GetModel() != GetModel() && base->GetWorldKind() != WORLD_KIND_CHARACTER)
          stacked = StackOn(base, hitNode);
      }
    }
    ClearQueryExclusions();
  }
  // Off a base as soon as it no longer stands on it.
  if (!stacked)
    StackOn(nullptr, nullptr);
}

bool MOVABLE_OBJECT::IntersectEllipsoid(const VECTOR3& start, const VECTOR3& end, VECTOR3& hit, float& distance) const
{
  VECTOR3 c;
  GetPlacement().GetPosition(c);
  const VECTOR3 segment = end - start;
  const float length = segment.LengthSquared();
  float t = 0.0f;
  if (length > 0.0f)
    t = std::fmin(std::fmax(DotProduct(c - start, segment) / length, 0.0f), 1.0f);
  const VECTOR3 q = start + segment * t;
  if (!(m_Radii.x > 0.0f && m_Radii.y > 0.0f && m_Radii.z > 0.0f))
    return false;
  VECTOR3 v((q.x - c.x) / m_Radii.x, (q.y - c.y) / m_Radii.y, (q.z - c.z) / m_Radii.z);
  if (!(v.LengthSquared() <= 1.0f))
    return false;
  if (v.LengthSquared() > 0.0f)
    v.Normalise();
  else
    v = segment.LengthSquared() > 0.0f ? segment * (-1.0f / std::sqrt(length)) : VECTOR3(0.0f, 1.0f, 0.0f);
  hit = c + VECTOR3(v.x * m_Radii.x, v.y * m_Radii.y, v.z * m_Radii.z);
  distance = (hit - start).Length();
  return true;
}

void MOVABLE_OBJECT::ExcludeGhostEntries(WORLD* world)
{
  if (!world)
    return;
  for (WORLD_ENTRY* entry : world->m_Entries)
    if (entry && (entry->m_Flags & ENTITY_ENTRY_GHOST))
      entry->ExcludeFromQueries();
}
