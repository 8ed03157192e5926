// The moves and sight queries of in-world entities: nearness, line of sight,
// exclusion from world queries, putting down on the ground, placing on a
// walkable spot, returning to the start and the two teleport rule methods.

#include <cmath>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "core/diagnostics.h"
#include "core/property.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/movable_object.h"
#include "objects/controller.h"
#include "world/pathfinder_services.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// Squared distances below which two entities are near each other.
constexpr float NEAR_PLAYER_SQUARED = 6.0f;
constexpr float NEAR_OTHER_SQUARED = 2.0f;
// Characters and the player see from, and are aimed at, this share of their
// height above their position.
constexpr float EYE_HEIGHT_SHARE = 0.3f;
// Query masks: polygons with the world's own collision, then with the
// entries of other objects as well.
constexpr int DROP_WORLD_MASK = 9;
constexpr int DROP_OBJECTS_MASK = 11;
constexpr int START_TEST_MASK = 11;
constexpr int SIGHT_RAY_FLAGS = 3;
constexpr const char* START_POSITION_NAME = "Start Position";

bool SeesFromHeight(int worldKind)
{
  return worldKind == WORLD_KIND_CHARACTER || worldKind == WORLD_KIND_PLAYER;
}

// The stored orientation as a rotation; a zero, NaN or infinite quaternion
// (from a damaged game file) stands for no rotation.
MATRIX StoredRotation(const QUATERNION& stored)
{
  QUATERNION q = stored;
  const float length = q.Length();
  if (!std::isfinite(length) || length < 1e-6f)
    return MATRIX();
  q.Normalise();
  return q.ToMatrix();
}

const char* DestinationText(PROPERTY* destination)
{
  return destination ? destination->GetValue().GetText() : nullptr;
}

// The world entries of the game's zones.
template <typename VISIT> void ForEachZoneEntry(GAME* game, VISIT visit)
{
  if (POINTER_ARRAY<GAME_OBJECT>* triggers = game ? game->GetKindList(KIND_TRIGGER) : nullptr)
    for (GAME_OBJECT* object : *triggers)
      if (GAME_ENTITY* trigger = AsEntity(object))
        if (WORLD_ENTRY* entry = trigger->GetWorldEntry())
          visit(entry);
}

// Zones are volumes things enter: they never block the view nor stand in the
// way of an object being put down.
void ExcludeTriggerZones(GAME* game)
{
  ForEachZoneEntry(game, [](WORLD_ENTRY* entry) { entry->ExcludeFromQueries(); });
}

// The zones left out of the world's queries while it lives (those not left
// out already), counted again after.
class ZONES_LEFT_OUT
{
public:
  explicit ZONES_LEFT_OUT(GAME* game)
  {
    ForEachZoneEntry(game, [this](WORLD_ENTRY* entry) {
      if (!entry->IsExcludedFromQueries() && entry->ExcludeFromQueries())
        m_Entries.push_back(entry);
    });
  }
  ~ZONES_LEFT_OUT()
  {
    for (WORLD_ENTRY* entry : m_Entries)
      entry->IncludeInQueries();
  }
  ZONES_LEFT_OUT(const ZONES_LEFT_OUT&) = delete;
  ZONES_LEFT_OUT& operator=(const ZONES_LEFT_OUT&) = delete;

private:
  std::vector<WORLD_ENTRY*> m_Entries;
};
} // namespace

bool GAME_ENTITY::IsNear(GAME_ENTITY* other)
{
  if (!other)
    return false;
  const int kind = other->GetWorldKind();
  if (kind == WORLD_KIND_LOCATION || kind == WORLD_KIND_TRIGGER)
  {
    GAME_ZONE* zone = other->GetZone();
    return zone && zone->ContainsEntity(this, false);
  }
  const float squared = GetPosition().DistanceSquared(other->GetPosition());
  return squared < (kind == WORLD_KIND_PLAYER ? NEAR_PLAYER_SQUARED : NEAR_OTHER_SQUARED);
}

bool GAME_ENTITY::CanSee(GAME_ENTITY* target, bool mustFace, const VECTOR3* eye, const VECTOR3* direction)
{
  if (!target)
    return false;
  // A given eye (a gun's muzzle) is where the sight starts; only the
  // entity's own place is raised to the eyes of a character or the player.
  VECTOR3 from = eye ? *eye : GetPosition();
  if (!eye && SeesFromHeight(GetWorldKind()))
    from.y += EYE_HEIGHT_SHARE * GetSize().y;
  const VECTOR3 view = direction ? *direction : GetForwardAxis();
  VECTOR3 aim = target->GetPosition();
  const int targetKind = target->GetWorldKind();
  if (SeesFromHeight(targetKind))
    aim.y += EYE_HEIGHT_SHARE * target->GetSize().y;
  if (!IsFinite(from) || !IsFinite(aim))
    return false;
  VECTOR3 d = aim - from;
  d.Normalise();
  if (mustFace && !(DotProduct(d, view) > 0.0f))
    return false;
  if (targetKind == WORLD_KIND_LOCATION || targetKind == WORLD_KIND_TRIGGER || !target->IsActive())
    return false;
  WORLD* world = GetScene();
  if (!world)
    return false;

  ClearQueryExclusions();
  float a = 0.0f;
  WORLD_ENTRY* targetEntry = target->GetWorldEntry();
  if (SeesFromHeight(targetKind))
  {
    // A character is seen when the sight line meets its body before
    // anything else; its own entry would stop the ray at its box.
    if (targetEntry)
      targetEntry->ExcludeFromQueries();
    MOVABLE_OBJECT* body = target->AsMovable();
    VECTOR3 hit;
    if (!body || !body->IntersectEllipsoid(from, aim, hit, a))
    {
      ClearQueryExclusions();
      return false;
    }
  }
  if (WORLD_ENTRY* own = GetWorldEntry())
    own->ExcludeFromQueries();
  ExcludeTriggerZones(GetGame());

  VECTOR3 end = aim;
  float distance = 0.0f;
  WORLD_ENTRY* hitEntry = nullptr;
  const bool hit = world->RayTest(from, end, distance, SIGHT_RAY_FLAGS, nullptr, &hitEntry, nullptr);
  ClearQueryExclusions();
  if (!hit)
    return true;
  return hitEntry && hitEntry == targetEntry && a < distance;
}

void GAME_ENTITY::ExcludeFromCollision()
{
  // Riders come from the game file, so a damaged one may stand in a circle:
  // walk them with a visited set rather than by recursion.
  std::vector<GAME_ENTITY*> pending{this};
  std::unordered_set<GAME_ENTITY*> visited;
  while (!pending.empty())
  {
    GAME_ENTITY* entity = pending.back();
    pending.pop_back();
    if (!entity || !visited.insert(entity).second)
      continue;
    if (WORLD_ENTRY* entry = entity->GetWorldEntry())
      entry->ExcludeFromQueries();
    entity->m_Placement.ExcludeMarker();
    for (GAME_ENTITY* rider : entity->m_Stacked)
      if (rider && !visited.count(rider))
        pending.push_back(rider);
  }
}

bool GAME_ENTITY::DropToGround(const VECTOR3& point, float height, bool withObjects)
{
  WORLD* world = GetScene();
  VECTOR3 minimum, maximum;
  if (!world || !GetBoundingBox(minimum, maximum))
    return false;
  if (!IsFinite(point) || !std::isfinite(height))
    return false;
  const VECTOR3 radii = (maximum - minimum) * 0.5f;
  VECTOR3 position = point;

  ExcludeFromCollision();
  if (IsMovable())
    MOVABLE_OBJECT::ExcludeGhostEntries(world);
  else
    ExcludeTriggerZones(GetGame());
  WORLD_ENTRY* entry = GetWorldEntry();
  VECTOR3 offset;
  if (entry)
    offset = entry->m_LocalCentre * GetSize().x;
  position += offset;

  world->SlideEllipsoid(DROP_WORLD_MASK, position, VECTOR3(0.0f, height, 0.0f), radii, entry, nullptr);
  const int mask = withObjects ? DROP_OBJECTS_MASK : DROP_WORLD_MASK;
  VECTOR3 contact;
  if (!world->SlideEllipsoid(mask, position, VECTOR3(0.0f, -2.0f * height, 0.0f), radii, entry, &contact) ||
      world->TestEllipsoid(mask, position, radii, entry, nullptr))
  {
    ClearQueryExclusions();
    return false;
  }
  m_Placement.SetPosition(position - offset);
  ClearQueryExclusions();
  return true;
}

bool GAME_ENTITY::PlaceAt(const VECTOR3& point)
{
  if (!IsFinite(point))
    return false;
  VECTOR3 minimum, maximum, extents;
  if (GetBoundingBox(minimum, maximum))
    extents = maximum - minimum;
  VECTOR3 spot;
  if (!FindNearestWalkablePoint(GetScene(), point, extents, spot) || !IsFinite(spot))
    return false;
  UnstackAll();
  if (GetKind() == KIND_PICKUP)
    ReturnPickupToWorld(this);
  if (MOVABLE_OBJECT* movable = AsMovable())
    movable->SetMoving(true);
  m_Placement.SetPosition(spot);
  return true;
}

bool GAME_ENTITY::ReturnToStartPosition(bool direct)
{
  const VECTOR3 start = m_StartPosition;
  if (!IsFinite(start))
    return false;
  if (direct)
  {
    m_Placement.SetPosition(start);
    SetOrientation(StoredRotation(m_Orientation));
    return true;
  }
  ClearQueryExclusions();
  WORLD_ENTRY* entry = GetWorldEntry();
  if (entry)
    entry->ExcludeFromQueries();
  // A start inside a zone is free room. Only the own entry stays left out
  // for the caller's next query: clicks and shots meet the zones again.
  const ZONES_LEFT_OUT zones(GetGame());
  MOVABLE_OBJECT* movable = AsMovable();
  WORLD* world = GetScene();
  if (entry && movable && world)
  {
    // The collision ellipsoid sits where the sweep puts it: the position
    // plus the entry's centre offset at the model's scale.
    const float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
    const VECTOR3 centre = start + entry->m_LocalCentre * (std::isfinite(scale) ? scale : 1.0f);
    if (!world->TestEllipsoid(START_TEST_MASK, centre, movable->GetRadii(), entry, nullptr))
    {
      UnstackAll();
      if (GetKind() == KIND_PICKUP)
        ReturnPickupToWorld(this);
      movable->SetMoving(true);
      movable->ClearVelocity();
      m_Placement.SetPosition(start);
      SetOrientation(StoredRotation(m_Orientation));
      return true;
    }
  }
  if (!PlaceAt(start))
    return false;
  SetOrientation(StoredRotation(m_Orientation));
  return true;
}

bool GAME_ENTITY::TeleportTo(const char* destination)
{
  if (!destination)
    return false;
  if (strcasecmp(destination, START_POSITION_NAME) == 0)
  {
    const bool done = ReturnToStartPosition(false);
    // The start test leaves this entity excluded for a query that a rule
    // never makes; left in place it would hide the entity from the next
    // object's probe.
    ClearQueryExclusions();
    return done;
  }
  GAME* game = GetGame();
  GAME_ENTITY* target = game ? AsEntity(game->FindWorldObject(destination)) : nullptr;
  if (!target)
    return false;
  return PlaceAt(target->GetPosition());
}

bool GAME_ENTITY::Telefrag(const char* destination)
{
  if (!destination)
    return false;
  if (strcasecmp(destination, START_POSITION_NAME) == 0)
  {
    // No search for room: straight to the start.
    const bool done = ReturnToStartPosition(true);
    if (done)
      if (MOVABLE_OBJECT* movable = AsMovable())
        movable->SetMoving(true);
    return done;
  }
  GAME* game = GetGame();
  GAME_ENTITY* target = game ? AsEntity(game->FindWorldObject(destination)) : nullptr;
  if (!target)
    return false;
  const VECTOR3 spot = target->GetPosition();
  if (!IsFinite(spot))
    return false;
  m_Placement.SetPosition(spot);
  if (MOVABLE_OBJECT* movable = AsMovable())
    movable->SetMoving(true);
  return true;
}

int GAME_ENTITY::TeleportTo(PROPERTY* destination)
{
  return TeleportTo(DestinationText(destination)) ? 1 : 0;
}

int GAME_ENTITY::Telefrag(PROPERTY* destination)
{
  return Telefrag(DestinationText(destination)) ? 1 : 0;
}
