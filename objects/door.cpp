// DOOR: its initialisation, its place in the world and the search for a free
// doorway.
#include "objects/door.h"

#include <cfloat>
#include <cmath>

#include "app/app_frame.h"
#include "core/centroid.h"
#include "core/matrix.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/door_controller.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"
#include "world/world_geometry.h"

namespace
{
// Another door within this distance in x and in z of a doorway's centre
// stands in it.
constexpr float DOORWAY_TAKEN_DISTANCE = 0.01f;
// A placed door stands this far back from the doorway's centre.
constexpr float DOORWAY_SET_BACK = 0.005f;

// Whether a door of the game other than the object stands in the doorway.
bool IsDoorwayTaken(GAME* game, GAME_ENTITY* object, const VECTOR3& centre)
{
  POINTER_ARRAY<GAME_OBJECT>* doors = game ? game->GetKindList(KIND_DOOR) : nullptr;
  if (!doors)
    return false;
  for (GAME_OBJECT* candidate : *doors)
  {
    GAME_ENTITY* door = AsEntity(candidate);
    if (!door || door == object)
      continue;
    const VECTOR3 at = door->GetPosition();
    if (std::fabs(at.x - centre.x) <= DOORWAY_TAKEN_DISTANCE && std::fabs(at.z - centre.z) <= DOORWAY_TAKEN_DISTANCE)
      return true;
  }
  return false;
}
} // namespace

DOOR::DOOR(GAME* game) : PROP(game)
{
  // The pathfinder asks the door controller instead of blocking the cells.
  m_Obstacle = 0;
}

DOOR_CONTROLLER* DOOR::GetDoorController() const
{
  return dynamic_cast<DOOR_CONTROLLER*>(FindController(CONTROLLER_DOOR));
}

bool DOOR::Initialise()
{
  if (!InitialiseModel("door"))
    return false;
  const char* fileName = GetObjectFileName();
  // No re-centring: the door's origin stays at its hinge or track.
  CreateSceneNode(false);
  m_Model->SetPosition(ComputeInitialPosition());
  m_Model->MarkChanged();

  if (!GetController(CONTROLLER_DOOR))
  {
    APP_FRAME::ReportError("Failed to create door controller \"%s\"", fileName ? fileName : "");
    return false;
  }
  return RegisterMethods();
}

bool DOOR::Update(float seconds)
{
  return GAME_ENTITY::Update(seconds);
}

bool DOOR::AddToWorld()
{
  if (!PROP::AddToWorld())
    return false;
  if (WORLD_ENTRY* entry = GetWorldEntry())
  {
    entry->m_AmbientOffset.x = DOOR_LIGHT_OFFSET;
    entry->m_AmbientOffset.y = DOOR_LIGHT_OFFSET;
    entry->m_AmbientOffset.z = DOOR_LIGHT_OFFSET;
  }
  return true;
}

bool PlaceAtNearestFreeSpot(GAME_ENTITY* object, const VECTOR3& point, const VECTOR3* direction)
{
  if (!object || !IsFinite(point) || (direction && !IsFinite(*direction)))
    return false;
  WORLD* world = object->GetScene();
  if (!world || world->m_Sections.GetCount() == 0)
    return false;
  GAME* game = object->GetGame();

  const WORLD_PORTAL* best = nullptr;
  VECTOR3 bestCentre;
  float bestDistance = FLT_MAX;
  for (const WORLD_SECTION* section : world->m_Sections)
  {
    if (!section)
      continue;
    for (const WORLD_PORTAL* portal : section->m_Portals)
    {
      VECTOR3 centre;
      if (!portal || portal->m_Beyond < 0 || !GetCentroid(portal->m_Points, centre) || !IsFinite(centre))
        continue;
      VECTOR3 d(centre.x - point.x, 0.0f, centre.z - point.z);
      const float distance = d.Length();
      if (distance != 0.0f)
        d *= 1.0f / distance;
      if (direction && d.x * direction->x + d.y * direction->y + d.z * direction->z < 0.0f)
        continue;
      if (!(distance < bestDistance))
        continue;
      if (IsDoorwayTaken(game, object, centre))
        continue;
      best = portal;
      bestCentre = centre;
      bestDistance = distance;
    }
  }
  if (!best)
    return false;

  const VECTOR3 position(bestCentre.x, bestCentre.y - 0.5f * (best->m_BoxMax.y - best->m_BoxMin.y),
                         bestCentre.z - DOORWAY_SET_BACK);
  VECTOR3 towards(bestCentre.x - point.x, 0.0f, bestCentre.z - point.z);
  const float length = towards.Length();
  if (length != 0.0f)
    towards *= 1.0f / length;
  VECTOR3 n(best->m_Plane.a, best->m_Plane.b, best->m_Plane.c);
  if (n.x * towards.x + n.y * towards.y + n.z * towards.z < 0.0f)
    n = n * -1.0f;
  MATRIX rotation;
  rotation.SetRow(0, VECTOR3(n.z, 0.0f, -n.x));
  rotation.SetRow(1, VECTOR3(0.0f, 1.0f, 0.0f));
  rotation.SetRow(2, n);
  object->GetPlacement().SetPosition(position);
  object->SetOrientation(rotation);
  return true;
}
