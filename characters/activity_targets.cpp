// The activities' shared handling of named targets (see the header).
#include "characters/activity_targets.h"

#include "characters/character.h"
#include "characters/character_activity.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "objects/vehicle_controller.h"

// Small helpers with which activities look up targets and steer their character. Each accepts
// missing input: a null property gives an empty string, a null owner or empty name finds nothing,
// and a character without a vehicle does not walk.
std::string GetPropertyText(const PROPERTY* name)
{
  return name ? name->GetValue().AsText() : std::string();
}

GAME_OBJECT* FindWorldObjectNamed(CHARACTER* owner, const std::string& name)
{
  GAME* game = owner ? owner->GetGame() : nullptr;
  return game && !name.empty() ? game->FindWorldObject(name.c_str()) : nullptr;
}

GAME_ENTITY* GetTargetEntity(const CHARACTER_ACTIVITY& activity)
{
  return activity.GetTarget() ? AsEntity(activity.GetTarget()) : nullptr;
}

void SetFollowPath(CHARACTER* owner, bool follow)
{
  if (PROPERTY* followPath = owner ? owner->GetProperties().Find(CHARACTER_FOLLOW_PATH) : nullptr)
    followPath->SetValue(TYPED_VALUE(follow));
}

bool WalkToTarget(CHARACTER* owner, PROPERTY* target, bool stopThere)
{
  VEHICLE_CONTROLLER* vehicle = owner ? owner->GetVehicleController() : nullptr;
  if (!vehicle)
    return false;
  vehicle->StopKeepingInside();
  // False can mean that there is no vehicle or that the move returned 0; callers cannot tell
  // which.
  return (stopThere ? vehicle->MoveToAndStop(target) : vehicle->MoveTo(target)) != 0;
}
