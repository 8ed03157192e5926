// Texts from anywhere written into the properties of props, doors and active
// props (one active prop per controller function) in a small real world,
// then frames run. Each input line is one text; line i goes to property i of
// the objects in turn, so every property of every object meets every kind of
// text over the corpus. Objects whose classes or controllers this program
// does not make are simply absent from the game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/name_property.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "platform/window/message_box.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
std::string Property(const std::string& name, const char* type, const std::string& value)
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >" + type + "</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

std::string Block(const char* tag, const std::string& dataFile, const std::string& name, float x, float z)
{
  return std::string("<OBJECT: ") + tag + " ><ATTR: DATAFILE >" + dataFile +
         "</ATTR><OBJECT: PROPERTIES >" + Property("Name", "VTYPE_STRING", name) +
         Property("Position X", "VTYPE_FLOAT", std::to_string(x)) + Property("Position Y", "VTYPE_FLOAT", "1") +
         Property("Position Z", "VTYPE_FLOAT", std::to_string(z)) + "</OBJECT></OBJECT>";
}

// The game: a crate, a door and one active prop per function.
std::string MakeGameText()
{
  std::string text = "<OBJECT: GAME ><OBJECT: PROPERTIES >" + Property("Name", "VTYPE_STRING", "Fuzz Game") +
                     Property("AppVersion", "VTYPE_STRING", "1.1 Build 0") +
                     "</OBJECT><OBJECT: PLAYER ></OBJECT>";
  text += Block("PROP", "crate.prop", "Crate", -4, -4);
  text += Block("DOOR", "door.door", "Door", 4, -4);
  for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
    text += Block("ACTIVE_PROP", "function" + std::to_string(i) + ".aprop", "Active " + std::to_string(i),
                  float(i % 5) * 3 - 6, float(i / 5) * 3 - 6);
  return text + "</OBJECT>";
}

bool WriteDatasetFolder(const std::filesystem::path& root)
{
  if (!WriteEntityDatasetFolder(root))
    return false;
  const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
  std::ofstream(props / "crate.prop", std::ios::binary) << "Name=Crate\r\nObject=metrebox.obj\r\n";
  std::ofstream(root / GetPaletteKindFolder(PALETTE_DOOR) / "door.door", std::ios::binary)
    << "Name=Door\r\nObject=metrebox.obj\r\n";
  for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
    std::ofstream(root / GetPaletteKindFolder(PALETTE_APROP) / ("function" + std::to_string(i) + ".aprop"),
                  std::ios::binary)
      << "Name=Active " << i << "\r\nObject=metrebox.obj\r\nFunction=" << GetActivePropFunctionName(i) << "\r\n";
  return true;
}

struct FIXTURE
{
  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  GAME_WORLD m_GameWorld;
  std::string m_GameText;
  bool m_Ready = false;

  FIXTURE()
  {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    char pattern[] = "/tmp/varnel_controller_properties_XXXXXX";
    if (!mkdtemp(pattern))
      return;
    m_Folder = pattern;
    if (!WriteDatasetFolder(m_Folder))
      return;
    m_Dataset.SetDiskMode(1);
    if (!m_Dataset.Load(m_Folder.string().c_str()))
      return;
    SetApplicationDataset(&m_Dataset);
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeEntityTestWorld());
    BYTES_READER reader(bytes);
    m_GameText = MakeGameText();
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
  FIXTURE& fixture = GetFixture();
  if (!fixture.m_Ready)
    __builtin_trap();
  SeedRand(uint32_t(size));
  GAME* game = GAME::CreateFromText(&fixture.m_GameWorld, fixture.m_GameText.c_str());
  if (!game)
    return 0;
  fixture.m_GameWorld.SetGame(game);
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
  game->RemoveAllFromWorld();
  ClearQueryExclusions();
  WORLD* world = fixture.m_GameWorld.GetWorld();
  if (world)
    for (const WORLD_ENTRY* entry : world->m_Entries)
      if (entry && entry->m_GameObject)
        __builtin_trap();
  fixture.m_GameWorld.SetGame(nullptr);
  game->Release();
  return 0;
}
