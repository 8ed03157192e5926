// A game text from anywhere put into a small real world: its locations,
// triggers and other objects join the world (AddAllToWorld), the game runs a
// few frames, and everything leaves again. The world is built in code; the
// dataset holds the stock shapes, the marker and the sphere map, so triggers
// load real shapes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/name_property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// One tile entry (so that a location may name it) and one trigger entry
// beside the in-world objects' folder.
bool WriteEntries(const std::filesystem::path& root)
{
  WriteTestText(root / "Tiles" / "sample_room.tile",
                "Name=Sample Room\r\nSize X=18\r\nSize Y=18\r\nFilename=sample_room.til\r\n"
                "Blanking Plate Filename=metrebox.obj\r\n");
  WriteTestText(root / "Props" / "sample_zone.trigger", "Name=Zone\r\nObject=metrebox.obj\r\n");
  return true;
}

TEST_DATASET_WORLD& GetFixture()
{
  static const bool hooked = (SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; }), true);
  (void)hooked;
  static TEST_DATASET_WORLD fixture("varnel_world_objects", WriteEntries, MakeQueryTestWorld());
  return fixture;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  TEST_DATASET_WORLD& fixture = GetFixture();
  if (!fixture.IsReady())
    __builtin_trap();
  GAME* game = LoadTestGame(fixture.GameWorld(), std::string(reinterpret_cast<const char*>(data), size));
  if (!game)
    return 0;
  const bool added = game->AddAllToWorld();
  if (added)
  {
    game->SetRunning(1);
    for (int frame = 0; frame < 4; ++frame)
      game->Update(frame == 0 ? 0.0f : 0.05f);
  }
  // Nothing the game put into the world may stay behind it.
  if (!UnloadTestGame(fixture.GameWorld(), game))
    __builtin_trap();
  return 0;
}
