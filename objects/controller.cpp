// The controller base, the type names, and what the entities ask of
// particular controllers before those classes join (refused, said once).
#include "objects/controller.h"

#include <cstring>
#include <strings.h>

#include "core/diagnostics.h"
#include "core/property.h"
#include "game/game_entity.h"
#include "objects/door_controller.h"
#include "objects/explode_controller.h"
#include "objects/pickup.h"

namespace
{
// The position in this list is the type number, so the order must follow CONTROLLER_TYPE: "Door"
// sits at index 2, which is CONTROLLER_DOOR. A new type needs its name here as well as its enum
// value. A missing entry would leave a null at the end, which FindControllerType would hand to
// strcasecmp.
const char* const CONTROLLER_TYPE_NAMES[CONTROLLER_TYPE_COUNT] = {
  "Pickup",   "Two State Anim", "Door",      "Platform",       "Elevator", "Conveyor", "Rotator",
  "Robot",    "Explode",        "Electricity", "Fade",         "Jitter",   "Smoke",    "Weapon",
  "Audio",    "Vehicle",        "Light",     "Billboard",      "Hairstyle", "Vertexdeformer", "Counter",
};

} // namespace

const char* GetControllerTypeName(int type)
{
  if (type < 0 || type >= CONTROLLER_TYPE_COUNT)
    return nullptr;
  return CONTROLLER_TYPE_NAMES[type];
}

bool CONTROLLER::Save(OBJECT_WRITER& writer)
{
  (void)writer;
  // The default reports success without writing anything, so a controller with no data of its own
  // need not override it.
  return true;
}

bool CONTROLLER::Load(const char* text)
{
  (void)text;
  return true;
}

void CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  (void)names;
  (void)sources;
}

OBJECT_DIRECTORY* CONTROLLER::GetDirectory()
{
  // A controller built without an owner has no directory, so it gets null here instead of a call
  // through a null pointer.
  return m_Owner ? m_Owner->GetDirectory() : nullptr;
}

FILEREADER* CONTROLLER::GetOwnerKindFolder() const
{
  return m_Owner ? m_Owner->GetKindFolder() : nullptr;
}

int FindControllerType(const char* name)
{
  if (!name)
    return -1;
  // Names match whole and without regard to case: "two state anim" gives 1, while "Two State"
  // matches nothing and ends at -1.
  for (int type = 0; type < CONTROLLER_TYPE_COUNT; ++type)
    if (strcasecmp(CONTROLLER_TYPE_NAMES[type], name) == 0)
      return type;
  return -1;
}

CONTROLLER* CreateControllerByName(GAME_ENTITY* owner, const char* name)
{
  const int type = FindControllerType(name);
  return type < 0 ? nullptr : CreateController(owner, type);
}

bool ExplodeController(CONTROLLER* explode)
{
  // The cast gives null both for a null pointer and for a controller of another class, so one test
  // covers both.
  auto* controller = dynamic_cast<EXPLODE_CONTROLLER*>(explode);
  if (!controller)
    return false;
  // An explosion already under way is in hand: the owner goes when it ends.
  return controller->Explode() || controller->IsExploding();
}

bool ReturnPickupToWorld(GAME_ENTITY* pickup)
{
  auto* controller = pickup ? dynamic_cast<PICKUP_CONTROLLER*>(pickup->FindController(CONTROLLER_PICKUP)) : nullptr;
  return controller && controller->ReturnToWorld();
}

bool IsPickupOwned(GAME_ENTITY* pickup)
{
  if (!pickup || !pickup->FindController(CONTROLLER_PICKUP))
    return false;
  // The owner's own state property comes first; the lookup by name is only the fallback, and an
  // entity with neither counts as not owned.
  const PROPERTY* state = pickup->GetStateProperty();
  if (!state)
    state = pickup->GetProperties().Find("State");
  if (!state)
    return false;
  const std::string text = state->GetValue().AsText();
  // Only the first 8 characters, the length of "Owned By", are compared, so whatever follows the
  // prefix doesn't matter. Unlike the type names, case counts here.
  return std::strncmp(text.c_str(), "Owned By", 8) == 0;
}

bool GetDoorOpenState(GAME_ENTITY* door, bool& open)
{
  const auto* controller = door ? dynamic_cast<const DOOR_CONTROLLER*>(door->FindController(CONTROLLER_DOOR)) : nullptr;
  if (!controller)
    return false;
  open = controller->IsOpen();
  return true;
}
