// Texts from anywhere written into the properties of props, doors and active
// props (one active prop per controller function) in a small real world,
// then frames run. Each input line is one text; line i goes to property i of
// the objects in turn, so every property of every object meets every kind of
// text over the corpus. Objects whose classes or controllers this program
// does not make are simply absent from the game.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/name_property.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "platform/window/message_box.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/world_file_writer.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The game: a crate, a door and one active prop per function.
std::string MakeGameText()
{
  std::string objects = TestPlacedBlock("PROP", "crate.prop", "Crate", -4, 1, -4);
  objects += TestPlacedBlock("DOOR", "door.door", "Door", 4, 1, -4);
  for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
    objects += TestPlacedBlock("ACTIVE_PROP", "function" + std::to_string(i) + ".aprop", "Active " + std::to_string(i),
                               float(i % 5) * 3 - 6, 1, float(i / 5) * 3 - 6);
  return TestGameText("Fuzz Game", "1.1 Build 0", objects);
}

bool WriteEntries(const std::filesystem::path& root)
{
  WriteTestText(root / GetPaletteKindFolder(PALETTE_PROP) / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
  WriteTestText(root / GetPaletteKindFolder(PALETTE_DOOR) / "door.door", "Name=Door\r\nObject=metrebox.obj\r\n");
  for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
    WriteTestText(root / GetPaletteKindFolder(PALETTE_APROP) / ("function" + std::to_string(i) + ".aprop"),
                  "Name=Active " + std::to_string(i) + "\r\nObject=metrebox.obj\r\nFunction=" +
                      GetActivePropFunctionName(i) + "\r\n");
  return true;
}

TEST_DATASET_WORLD& GetFixture()
{
  static const bool hooked = (SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; }), true);
  (void)hooked;
  static TEST_DATASET_WORLD fixture("varnel_controller_properties", WriteEntries);
  return fixture;
}

std::vector<std::string> SplitLines(const uint8_t* data, size_t size)
{
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i)
  {
    const char c = char(data[i]);
    if (c == '\n')
    {
      lines.push_back(line);
      line.clear();
    }
    else if (c != '\r')
      line += c;
  }
  if (!line.empty() || lines.empty())
    lines.push_back(line);
  return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  TEST_DATASET_WORLD& fixture = GetFixture();
  if (!fixture.IsReady())
    __builtin_trap();
  static const std::string text = MakeGameText();
  SeedRand(uint32_t(size));
  GAME* game = LoadTestGame(fixture.GameWorld(), text);
  if (!game)
    return 0;
  game->AddAllToWorld();
  game->SetRunning(1);

  const std::vector<std::string> texts = SplitLines(data, size);
  std::vector<GAME_OBJECT*> objects;
  for (int kind : {KIND_PROP, KIND_DOOR, KIND_ACTIVE_PROP})
    if (POINTER_ARRAY<GAME_OBJECT>* list = game->GetKindList(kind))
      for (GAME_OBJECT* object : *list)
        if (object)
          objects.push_back(object);

  size_t next = 0;
  for (int frame = 0; frame < 6; ++frame)
  {
    // Every object gets a few texts per frame, written into its properties
    // one after another as the changes a rule or the editor would make.
    for (GAME_OBJECT* object : objects)
    {
      PROPERTY_MANAGER& properties = object->GetProperties();
      const int count = properties.GetCount();
      for (int k = 0; k < 3 && count > 0; ++k, ++next)
      {
        PROPERTY* property = properties.GetAt(int((next + size_t(frame)) % size_t(count)));
        // Renaming objects would only test the directory.
        if (!property || std::string(property->GetName()) == "Name")
          continue;
        property->SetValue(TYPED_VALUE(texts[next % texts.size()].c_str()));
      }
    }
    game->Update(frame == 0 ? 0.0f : 0.05f);
  }
  // Nothing the game put into the world may stay behind it.
  if (!UnloadTestGame(fixture.GameWorld(), game))
    __builtin_trap();
  return 0;
}
