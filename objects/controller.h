#pragma once
// CONTROLLER: the base of what drives an in-world entity beyond its own
// update (a door's motion, a platform's path, a light, a sound). An entity
// holds at most one controller per type number and owns it; controllers are
// made on demand through CreateController.

#include <cstdint>

#include "core/name_reference.h"
#include "core/pointer_array.h"
#include "core/property.h"

class FILEREADER;
class GAME_ENTITY;
class OBJECT_DIRECTORY;
class OBJECT_WRITER;

enum CONTROLLER_TYPE : int
{
  CONTROLLER_PICKUP = 0,
  CONTROLLER_TWO_STATE_ANIM = 1,
  CONTROLLER_DOOR = 2,
  CONTROLLER_PLATFORM = 3,
  CONTROLLER_ELEVATOR = 4,
  CONTROLLER_CONVEYOR = 5,
  CONTROLLER_ROTATOR = 6,
  CONTROLLER_ROBOT = 7,
  CONTROLLER_EXPLODE = 8,
  CONTROLLER_ELECTRICITY = 9,
  CONTROLLER_FADE = 10,
  CONTROLLER_JITTER = 11,
  CONTROLLER_SMOKE = 12,
  CONTROLLER_WEAPON = 13,
  CONTROLLER_AUDIO = 14,
  CONTROLLER_VEHICLE = 15,
  CONTROLLER_LIGHT = 16,
  CONTROLLER_BILLBOARD = 17,
  CONTROLLER_HAIRSTYLE = 18,
  CONTROLLER_VERTEX_DEFORMER = 19,
  CONTROLLER_COUNTER = 20,
  CONTROLLER_TYPE_COUNT = 21,
};

// The type's name ("Two State Anim", "Robot"...), or null outside 0..20.
const char* GetControllerTypeName(int type);

// A controller keeps its settings in properties of its owner and watches
// them as their callback; names it refers to resolve among the objects of
// its owner's game.
class CONTROLLER : public PROPERTY_CALLBACK, public NAME_REFERENCE_OWNER
{
public:
  // The owner's property through which rules see a controller's state.
  static constexpr const char* STATE_PROPERTY = "State";

  CONTROLLER(GAME_ENTITY* owner, int type) : m_Owner(owner), m_Type(type) {}
  ~CONTROLLER() override = default;
  CONTROLLER(const CONTROLLER&) = delete;
  CONTROLLER& operator=(const CONTROLLER&) = delete;

  // Persistence inside the owner's object block; success.
  virtual bool Save(OBJECT_WRITER& writer);
  virtual bool Load(const char* text);
  // False makes the owner delete the controller again.
  virtual bool Initialise() = 0;
  virtual bool Update(float seconds) = 0;
  virtual void Reset() = 0;
  virtual bool AddToWorld() { return true; }
  virtual bool RemoveFromWorld() { return true; }
  virtual void ShowMarkers() {}
  virtual void HideMarkers() {}
  // Appends the controller's files, each with the source it is read from.
  virtual void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources);

  // The owner's game directory.
  OBJECT_DIRECTORY* GetDirectory() override;
  // The owner's kind folder: where the files a controller names are read.
  FILEREADER* GetOwnerKindFolder() const;

  int GetType() const { return m_Type; }
  GAME_ENTITY* GetOwner() const { return m_Owner; }
  // While false, Update returns at once; owners that drive a controller
  // themselves clear it.
  bool IsEnabled() const { return m_Enabled != 0; }
  void SetEnabled(bool enabled) { m_Enabled = enabled ? 1 : 0; }

protected:
  GAME_ENTITY* m_Owner;
  int32_t m_Type;
  int32_t m_Enabled = 1;
};

// The controller factory: a new, not yet initialised controller of the type
// for the entity, owned by the caller; null for types no controller class
// serves (4, 5, 10, 11, numbers outside 0..20) and, until their classes
// join, for the types still to come (logged once each).
CONTROLLER* CreateController(GAME_ENTITY* owner, int type);
// The same by type name, compared whole without regard to case; null for a
// name no entry has.
CONTROLLER* CreateControllerByName(GAME_ENTITY* owner, const char* name);
// The type number of a name as CreateControllerByName finds it; -1 when none.
int FindControllerType(const char* name);

// What the entities ask of particular controllers. Each refuses (false,
// logged once) until its controller class joins, unless said otherwise.
// The explode controller blows its owner up: true when it started, or is
// already under way (the owner then goes when it ends); false for anything
// else, so that the owner simply deactivates.
bool ExplodeController(CONTROLLER* explode);
// The pickup leaves its owner's inventory and returns to the world; false
// (nothing done) for an entity without a pickup controller.
bool ReturnPickupToWorld(GAME_ENTITY* pickup);
// True when the entity has a pickup controller and its "State" begins with
// "Owned By".
bool IsPickupOwned(GAME_ENTITY* pickup);
// Whether a door lets walkers through (its door controller open or opening)
// into `open`; false, `open` untouched, for an entity without a door
// controller. The pathfinder opens and blocks door crossings by it.
bool GetDoorOpenState(GAME_ENTITY* door, bool& open);
