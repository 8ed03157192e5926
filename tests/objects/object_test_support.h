#pragma once
// Games of in-world objects loaded from text into a real world, without the
// test framework (fuzz targets use it too): a dataset folder written at test
// time and loaded as the application's dataset, a world loaded from a world
// file built in code, the text of a game and its object blocks, and the
// load and unload of such a game.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "game/dataset.h"
#include "game/game.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

using TEST_PROPS = std::vector<std::pair<std::string, std::string>>;

// One property of an object block.
inline std::string TestPropertyText(const std::string& name, const std::string& value,
                                    const std::string& type = "VTYPE_STRING")
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >" + type + "</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

// A game text: its name, its "AppVersion" (none when null), an empty player,
// then the object blocks.
inline std::string TestGameText(const std::string& name, const char* appVersion, const std::string& objects)
{
  std::string text = "<OBJECT: GAME ><OBJECT: PROPERTIES >" + TestPropertyText("Name", name);
  if (appVersion)
    text += TestPropertyText("AppVersion", appVersion);
  return text + "</OBJECT><OBJECT: PLAYER ></OBJECT>" + objects + "</OBJECT>";
}

// An object block naming its entry's file, with its name and position and
// any further (text) properties.
inline std::string TestPlacedBlock(const char* tag, const std::string& dataFile, const std::string& name, float x,
                                   float y, float z, const TEST_PROPS& extra = {})
{
  std::string block = std::string("<OBJECT: ") + tag + " ><ATTR: DATAFILE >" + dataFile +
                      "</ATTR><OBJECT: PROPERTIES >" + TestPropertyText("Name", name) +
                      TestPropertyText("Position X", std::to_string(x), "VTYPE_FLOAT") +
                      TestPropertyText("Position Y", std::to_string(y), "VTYPE_FLOAT") +
                      TestPropertyText("Position Z", std::to_string(z), "VTYPE_FLOAT");
  for (const auto& [key, value] : extra)
    block += TestPropertyText(key, value);
  return block + "</OBJECT></OBJECT>";
}

// The defaults with the extras laid over them: an extra replaces a default
// of the same name, or comes after the defaults.
inline TEST_PROPS MergeTestProps(TEST_PROPS props, const TEST_PROPS& extra)
{
  for (const auto& [key, value] : extra)
  {
    bool replaced = false;
    for (auto& prop : props)
      if (prop.first == key)
      {
        prop.second = value;
        replaced = true;
      }
    if (!replaced)
      props.emplace_back(key, value);
  }
  return props;
}

// An object block of string properties naming its entry's file; a value of
// "<none>" leaves its property out.
inline std::string TestObjectBlock(const char* tag, const std::string& dataFile, const TEST_PROPS& props)
{
  std::string block = std::string("<OBJECT: ") + tag + " ><ATTR: DATAFILE >" + dataFile + "</ATTR><OBJECT: PROPERTIES >";
  for (const auto& [key, value] : props)
    if (value != "<none>")
      block += TestPropertyText(key, value);
  return block + "</OBJECT></OBJECT>";
}

inline void WriteTestText(const std::filesystem::path& path, std::string_view text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// The dataset folder at `root` loaded from disk and made the application's
// dataset (the caller clears that before the dataset goes).
inline bool LoadTestDataset(DATASET& dataset, const std::filesystem::path& root)
{
  dataset.SetDiskMode(1);
  if (!dataset.Load(root.string().c_str()))
    return false;
  SetApplicationDataset(&dataset);
  return true;
}

// A dataset in a temporary folder (removed at the end): the entity fixture's
// folder plus what `write` adds (false from it leaves the fixture not ready),
// loaded as the application's dataset; and a GAME_WORLD holding `world`.
class TEST_DATASET_WORLD
{
public:
  using WRITER = std::function<bool(const std::filesystem::path& root)>;

  TEST_DATASET_WORLD(const char* prefix, const WRITER& write, const TEST_WORLD_FILE& world = MakeEntityTestWorld())
  {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(pattern.data()))
      return;
    m_Folder = pattern;
    if (!WriteEntityDatasetFolder(m_Folder) || (write && !write(m_Folder)))
      return;
    if (!LoadTestDataset(m_Dataset, m_Folder))
      return;
    const std::vector<uint8_t> bytes = WriteTestWorldFile(world);
    BYTES_READER reader(bytes);
    m_Ready = m_GameWorld.Load(reader, &reader);
  }
  ~TEST_DATASET_WORLD()
  {
    m_GameWorld.Unload();
    SetApplicationDataset(nullptr);
    std::error_code error;
    if (!m_Folder.empty())
      std::filesystem::remove_all(m_Folder, error);
  }
  TEST_DATASET_WORLD(const TEST_DATASET_WORLD&) = delete;
  TEST_DATASET_WORLD& operator=(const TEST_DATASET_WORLD&) = delete;

  bool IsReady() const { return m_Ready; }
  GAME_WORLD& GameWorld() { return m_GameWorld; }
  const std::filesystem::path& Folder() const { return m_Folder; }

private:
  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  GAME_WORLD m_GameWorld;
  bool m_Ready = false;
};

// A game made from text and made the world's game; null when the text does
// not load.
inline GAME* LoadTestGame(GAME_WORLD& world, const std::string& text)
{
  GAME* game = GAME::CreateFromText(&world, text.c_str());
  if (game)
    world.SetGame(game);
  return game;
}

// Takes the game out of the world and releases it (the pointer is cleared).
// False when an object of the game stayed in the world.
inline bool UnloadTestGame(GAME_WORLD& world, GAME*& game)
{
  if (!game)
    return true;
  game->RemoveAllFromWorld();
  ClearQueryExclusions();
  bool clean = true;
  if (const WORLD* scene = world.GetWorld())
    for (const WORLD_ENTRY* entry : scene->m_Entries)
      if (entry && entry->m_GameObject)
        clean = false;
  world.SetGame(nullptr);
  game->Release();
  game = nullptr;
  return clean;
}

// A controller made for its owner, put in its slot and initialised as the
// entity's own request does; null (slot emptied) when that fails.
template <class CONTROLLER_CLASS, class OWNER>
CONTROLLER_CLASS* AttachTestController(OWNER* owner)
{
  auto made = std::make_unique<CONTROLLER_CLASS>(owner);
  CONTROLLER_CLASS* controller = made.get();
  if (!owner->AttachController(std::move(made)))
    return nullptr;
  if (!controller->Initialise())
  {
    owner->ReleaseControllers();
    return nullptr;
  }
  return controller;
}

// Log lines while it lives.
class TEST_LOG_RECORDER
{
public:
  TEST_LOG_RECORDER()
  {
    SetLogMessageHook([this](const char* text) { m_Lines.emplace_back(text ? text : ""); });
  }
  ~TEST_LOG_RECORDER() { SetLogMessageHook({}); }
  TEST_LOG_RECORDER(const TEST_LOG_RECORDER&) = delete;
  TEST_LOG_RECORDER& operator=(const TEST_LOG_RECORDER&) = delete;

  // A line holding the text.
  bool Has(const std::string& text) const
  {
    for (const std::string& line : m_Lines)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }
  // A line that is the text.
  bool Saw(const std::string& text) const
  {
    for (const std::string& line : m_Lines)
      if (line == text)
        return true;
    return false;
  }

  std::vector<std::string> m_Lines;
};
