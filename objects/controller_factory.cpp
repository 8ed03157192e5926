// The controller factory: one switch over the type number.
#include "objects/controller.h"

#include <new>

#include "core/diagnostics.h"
#include "objects/audio_controller.h"
#include "objects/billboard_controller.h"
#include "objects/counter_controller.h"
#include "objects/door_controller.h"
#include "objects/electricity_controller.h"
#include "objects/explode_controller.h"
#include "objects/hairstyle_controller.h"
#include "objects/light_controller.h"
#include "objects/pickup.h"
#include "objects/platform_controller.h"
#include "objects/robot_controller.h"
#include "objects/rotator_controller.h"
#include "objects/two_state_anim_controller.h"
#include "objects/vehicle_controller.h"
#include "objects/vertex_deformer_controller.h"
#include "objects/weapon_controller.h"

namespace
{
// Types whose classes are still to come are said once each.
bool g_SaidMissing[CONTROLLER_TYPE_COUNT] = {};
} // namespace

// Maps a type number to a new object of its class. Initialise is not called here: the caller does
// that and must delete the controller if it fails. CreateControllerByName also ends here once the
// name has become a number.
CONTROLLER* CreateController(GAME_ENTITY* owner, int type)
{
  switch (type)
  {
  case CONTROLLER_PICKUP:
    // With nothrow, a failed allocation gives null instead of throwing. Null therefore means
    // either that no object could be allocated or that the type has no class, and callers must
    // test for it before use.
    return new (std::nothrow) PICKUP_CONTROLLER(owner);
  case CONTROLLER_TWO_STATE_ANIM:
    return new (std::nothrow) TWO_STATE_ANIM_CONTROLLER(owner);
  case CONTROLLER_DOOR:
    return new (std::nothrow) DOOR_CONTROLLER(owner);
  case CONTROLLER_PLATFORM:
    return new (std::nothrow) PLATFORM_CONTROLLER(owner);
  case CONTROLLER_ROTATOR:
    return new (std::nothrow) ROTATOR_CONTROLLER(owner);
  case CONTROLLER_ROBOT:
    return new (std::nothrow) ROBOT_CONTROLLER(owner);
  case CONTROLLER_EXPLODE:
    return new (std::nothrow) EXPLODE_CONTROLLER(owner);
  case CONTROLLER_ELECTRICITY:
    return new (std::nothrow) ELECTRICITY_CONTROLLER(owner);
  case CONTROLLER_SMOKE:
    return new (std::nothrow) SMOKE_CONTROLLER(owner);
  case CONTROLLER_AUDIO:
    return new (std::nothrow) AUDIO_CONTROLLER(owner);
  case CONTROLLER_VEHICLE:
    return new (std::nothrow) VEHICLE_CONTROLLER(owner);
  case CONTROLLER_LIGHT:
    return new (std::nothrow) LIGHT_CONTROLLER(owner);
  case CONTROLLER_BILLBOARD:
    return new (std::nothrow) BILLBOARD_CONTROLLER(owner);
  case CONTROLLER_HAIRSTYLE:
    return new (std::nothrow) HAIRSTYLE_CONTROLLER(owner);
  case CONTROLLER_VERTEX_DEFORMER:
    return new (std::nothrow) VERTEXDEFORMER_CONTROLLER(owner);
  case CONTROLLER_COUNTER:
    // COUNTER_CONTROLLER takes only the owner and passes CONTROLLER_COUNTER to the base itself.
    // The case label and that number must agree, or GetType would report a different type from the
    // one asked for.
    return new (std::nothrow) COUNTER_CONTROLLER(owner);
  case CONTROLLER_WEAPON:
    return new (std::nothrow) WEAPON_CONTROLLER(owner);
  // No class serves these.
  case CONTROLLER_ELEVATOR:
  // These numbers are valid and have names, so FindControllerType still finds them: "Elevator"
  // gives 4, and creating it by name then yields null without a log line.
  case CONTROLLER_CONVEYOR:
  case CONTROLLER_FADE:
  case CONTROLLER_JITTER:
    return nullptr;
  default:
    break;
  }
  // The range test has to come before the number is used as an index: -1 or 21 would reach outside
  // g_SaidMissing, which has 21 entries, 0 to 20.
  if (type < 0 || type >= CONTROLLER_TYPE_COUNT)
    return nullptr;
  LogMissingOnce(g_SaidMissing[type], "CONTROLLERS", GetControllerTypeName(type));
  return nullptr;
}
