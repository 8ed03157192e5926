// Vehicle blocks from anywhere: the input is the text of a vehicle's object
// block, read by the vehicle controller of a real owner in a world with
// walkable sectors (and by a route on its own). A block may name any count
// of points and any text as a point; whatever it says, the route stays
// within its limits and finite, survives being saved and read back, and can
// be steered along.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/random.h"
#include "fuzz/support/route_checks.h"
#include "objects/path_point_set.h"
#include "objects/vehicle_controller.h"
#include "platform/window/message_box.h"
#include "tests/objects/steering_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
STEERING_TEST_WORLD& GetWorld()
{
  static const bool hooked = (SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; }), true);
  (void)hooked;
  static STEERING_TEST_WORLD world;
  return world;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  STEERING_TEST_WORLD& world = GetWorld();
  if (!world.IsReady())
    __builtin_trap();
  SeedRand(uint32_t(size));
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A fresh owner each time, never registered, so nothing is left behind.
  auto* owner = new TEST_MOVABLE(&world.Game());
  owner->GetProperties().AddDefault("Name", TYPED_VALUE("Fuzzed Cart"));
  if (!owner->InitialiseFrom(nullptr))
  {
    owner->Release();
    return 0;
  }
  owner->SetPosition(VECTOR3(-5.0f, 0.5f, 5.0f));
  VEHICLE_CONTROLLER* vehicle = AttachTestController<VEHICLE_CONTROLLER>(owner);
  if (!vehicle)
    __builtin_trap();
  if (PROPERTY* follow = owner->GetProperties().Find("FollowPath"))
    follow->SetValue(TYPED_VALUE(true));

  vehicle->Load(text.c_str());
  PATH_POINT_SET* route = vehicle->GetPathPointSet();
  if (!route || !IsSoundRoute(*route) || !RouteRoundTrips(*route, owner))
    __builtin_trap();
  vehicle->SetCurrentSpeed(1.0f);
  for (int frame = 0; frame < 3; ++frame)
  {
    const VECTOR3 force = vehicle->ComputeSteering(0.05f);
    if (force.y != 0.0f)
      __builtin_trap();
  }

  {
    // The route on its own (gone before its owner): a refused block keeps
    // the points it had.
    PATH_POINT_SET set(owner);
    set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
    if (!set.Load(text.c_str()) && set.GetCount() != PATH_POINT_SET_DEFAULT_COUNT)
      __builtin_trap();
    if (!IsSoundRoute(set) || !RouteRoundTrips(set, owner))
      __builtin_trap();
    set.MoveTo(VECTOR3(1.0f, 0.0f, -2.0f));
    if (!IsSoundRoute(set))
      __builtin_trap();
  }

  owner->Release();
  return 0;
}
