#pragma once
// DOOR: a prop whose model swings or slides open and shut through its door
// controller; it never moves as a body, and it stands in doorways. The
// pathfinder does not block the cells under it: it asks the door controller
// whether the door lets walkers through.

#include "objects/prop.h"

class DOOR_CONTROLLER;

// The light-colour offset a door's world entry gets (red, green and blue).
constexpr float DOOR_LIGHT_OFFSET = 0.15f;

class DOOR : public PROP
{
public:
  explicit DOOR(GAME* game);

  bool Initialise() override;
  int GetKind() const override { return KIND_DOOR; }
  // Only the entity update: controllers and the pose, no movement.
  bool Update(float seconds) override;
  bool AddToWorld() override;
  // A door shows no placement marker.
  bool HasMarker() const override { return false; }

  // The door controller; null before initialisation.
  DOOR_CONTROLLER* GetDoorController() const;

protected:
  ~DOOR() override = default;
};

// Puts a door (or any entity) into the nearest free doorway of its world:
// the portal between two sections closest to the point horizontally, not
// behind the direction when one is given, and with no other door of the
// game standing in it. False when no doorway qualifies.
bool PlaceAtNearestFreeSpot(GAME_ENTITY* object, const VECTOR3& point, const VECTOR3* direction);
