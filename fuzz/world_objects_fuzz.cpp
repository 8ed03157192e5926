// A game text from anywhere put into a small real world: its locations,
// triggers and other objects join the world (AddAllToWorld), the game runs a
// few frames, and everything leaves again. The world is built in code; the
// dataset holds the stock shapes, the marker and the sphere map, so triggers
// load real shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/name_property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The dataset folder of in-world objects, with one tile entry (so that a
// location may name it) and one trigger entry.
bool WriteDatasetFolder(const std::filesystem::path& root)
{
  if (!WriteEntityDatasetFolder(root))
    return false;
  std::ofstream(root / "Tiles" / "sample_room.tile", std::ios::binary)
    << "Name=Sample Room\r\nSize X=18\r\nSize Y=18\r\nFilename=sample_room.til\r\n"
       "Blanking Plate Filename=metrebox.obj\r\n";
  std::ofstream(root / "Props" / "sample_zone.trigger", std::ios::binary)
    << "Name=Zone\r\nObject=metrebox.obj\r\n";
  return true;
}

struct FIXTURE
{
  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  GAME_WORLD m_GameWorld;
  bool m_Ready = false;

  FIXTURE()
  {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    char pattern[] = "/tmp/varnel_world_objects_XXXXXX";
    if (!mkdtemp(pattern))
      return;
    m_Folder = pattern;
    if (!WriteDatasetFolder(m_Folder))
      return;
    m_Dataset.SetDiskMode(1);
    if (!m_Dataset.Load(m_Folder.string().c_str()))
      return;
    SetApplicationDataset(&m_Dataset);
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeQueryTestWorld());
    BYTES_READER reader(bytes);
    m_Ready = m_GameWorld.Load(reader, &reader);
  }
  ~FIXTURE()
  {
    m_GameWorld.Unload();
    SetApplicationDataset(nullptr);
    std::error_code error;
    if (!m_Folder.empty())
      std::filesystem::remove_all(m_Folder, error);
  }
};

FIXTURE& GetFixture()
{
  static FIXTURE fixture;
  return fixture;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FIXTURE& fixture = GetFixture();
  if (!fixture.m_Ready)
    __builtin_trap();
  std::string text(reinterpret_cast<const char*>(data), size);
  GAME* game = GAME::CreateFromText(&fixture.m_GameWorld, text.c_str());
  if (!game)
    return 0;
  fixture.m_GameWorld.SetGame(game);
  const bool added = game->AddAllToWorld();
  if (added)
  {
    game->SetRunning(1);
    for (int frame = 0; frame < 4; ++frame)
      game->Update(frame == 0 ? 0.0f : 0.05f);
  }
  game->RemoveAllFromWorld();
  ClearQueryExclusions();
  // Nothing the game put into the world may stay behind it.
  WORLD* world = fixture.m_GameWorld.GetWorld();
  if (world)
    for (const WORLD_ENTRY* entry : world->m_Entries)
      if (entry && entry->m_GameObject)
        __builtin_trap();
  fixture.m_GameWorld.SetGame(nullptr);
  game->Release();
  return 0;
}
