#include "tools/sample_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/name_property.h"
#include "core/object_writer.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_packaging.h"
#include "game/group.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "tools/sample_tiles.h"
#include "world/game_world.h"
#include "world/world.h"

namespace
{
constexpr const char* SAMPLE_NAME = "Sample Game";
constexpr const char* PICTURE = "Welcome.bmp";
// The sample's world, carried by the game as its world user data.
constexpr const char* WORLD_FILE = "Sample.wld";

struct RELEASE
{
  void operator()(VASK_OBJECT* object) const { object->Release(); }
};

// A 2 x 2 picture, 24 bits per pixel, rows padded to four bytes.
std::vector<uint8_t> MakePicture()
{
  const uint8_t pixels[2][8] = {{0, 0, 255, 0, 255, 0, 0, 0}, {255, 0, 0, 255, 255, 255, 0, 0}};
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      bytes.push_back(uint8_t(value >> (8 * i)));
  };
  put('B' | ('M' << 8), 2);
  put(54 + sizeof pixels, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(2, 4);
  put(2, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(sizeof pixels, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (const auto& row : pixels)
    bytes.insert(bytes.end(), row, row + sizeof row);
  return bytes;
}

bool PrepareFolder(const std::filesystem::path& folder)
{
  std::error_code error;
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    std::filesystem::create_directories(folder / GetPaletteKindFolder(kind), error);
    if (error)
      return false;
  }
  std::ofstream picture(folder / GetPaletteKindFolder(PALETTE_IMAGE) / PICTURE, std::ios::binary);
  std::vector<uint8_t> bytes = MakePicture();
  picture.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(picture);
}

RULE* AddRule(GAME& game, const char* name, const std::vector<std::pair<const char*, TYPED_VALUE>>& settings)
{
  auto* rule = static_cast<RULE*>(CreateGameObject(&game, KIND_RULE));
  if (!rule)
    return nullptr;
  rule->GetProperties().Create("Name", TYPED_VALUE(name), PROPERTY::HIDDEN);
  for (const auto& [key, value] : settings)
    rule->GetProperties().Create(key, value, PROPERTY::HIDDEN);
  if (!rule->InitialiseFrom(nullptr) || !rule->RegisterWithGame())
  {
    rule->Release();
    return nullptr;
  }
  return rule;
}

bool BuildGame(GAME& game)
{
  if (!game.InitialiseFrom(nullptr))
    return false;
  game.GetNameProperty()->SetValue(TYPED_VALUE(SAMPLE_NAME));
  game.GetProperties().Find("Initial Countdown")->SetValue(TYPED_VALUE(120.0f));
  game.GetProperties().Find("Start immediately in player")->SetValue(TYPED_VALUE(true));

  // The world the game plays in, saved with it.
  auto* world = static_cast<USER_DATA*>(CreateUserData(&game));
  if (!world || !world->InitialiseForFile(WORLD_FILE, USER_DATA_WORLD) || !world->RegisterWithGame())
  {
    if (world)
      world->Release();
    return false;
  }
  game.GetProperties().Find("WorldFile")->SetValue(TYPED_VALUE(WORLD_FILE));
  game.GetProperties().Find("Save World")->SetValue(TYPED_VALUE(true));

  auto* picture = static_cast<USER_DATA*>(CreateUserData(&game));
  if (!picture || !picture->InitialiseForFile(PICTURE, USER_DATA_IMAGE) || !picture->RegisterWithGame())
  {
    if (picture)
      picture->Release();
    return false;
  }

  auto* group = static_cast<GROUP*>(CreateGameObject(&game, KIND_GROUP));
  if (!group || !group->InitialiseFrom(nullptr) || !group->RegisterWithGame())
  {
    if (group)
      group->Release();
    return false;
  }
  group->GetNameProperty()->SetValue(TYPED_VALUE("Referees"));
  group->AddMember(&game);

  // The clock gets a minute once, as the game starts.
  RULE* start = AddRule(game, "Start the clock",
                        {{"Description", TYPED_VALUE("Give the player an extra minute")},
                         {"Negate Condition", TYPED_VALUE(true)},
                         {"Number Uses", TYPED_VALUE(1)},
                         {"Effect Entity", TYPED_VALUE(SAMPLE_NAME)},
                         {"Effect Method", TYPED_VALUE("Add To Time")},
                         {"Effect Method Parameter", TYPED_VALUE("60")},
                         {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
  // Half a minute in, the referees call the game won.
  RULE* win = AddRule(game, "Win",
                      {{"Description", TYPED_VALUE("Survive thirty seconds")},
                       {"Type", TYPED_VALUE("Attribute On Object")},
                       {"TriggerOnceOnly", TYPED_VALUE(true)},
                       {"Cause Entity", TYPED_VALUE(SAMPLE_NAME)},
                       {"Cause Property", TYPED_VALUE("Elapsed Game Time")},
                       {"Property Comparison", TYPED_VALUE("is greater than")},
                       {"Cause Property Level", TYPED_VALUE("30")},
                       {"Effect Entity", TYPED_VALUE("Referees")},
                       {"Effect Method", TYPED_VALUE("CallMethod")},
                       {"Effect Method Parameter", TYPED_VALUE("Succeed")},
                       {"Effect Method Parameter 2", TYPED_VALUE("")}});
  return start && win;
}
} // namespace

bool WriteSampleGame(const char* folder)
{
  if (!folder || !PrepareFolder(folder))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot prepare the folder %s\n", folder ? folder : "");
    return false;
  }
  // The world is built from the sample's tiles into the dataset's tiles,
  // where the world's user data finds it; the build's plates close the
  // rooms' other doorways and are saved with the game.
  const std::filesystem::path tiles = std::filesystem::path(folder) / GetPaletteKindFolder(PALETTE_TILE);
  TILE_WORLD_RESULT built;
  if ((!std::filesystem::exists(tiles / "sample_room.til") && !WriteSampleTiles(folder)) ||
      !BuildSampleWorld(folder, (tiles / WORLD_FILE).string().c_str(), built))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot build the sample world in %s\n", folder);
    return false;
  }
  // The plates are saved with a loaded world only.
  GAME_WORLD gameWorld;
  for (const BLANKING_PLATE& plate : built.m_Plates)
    gameWorld.AddBlankingPlate(plate);
  FILEREADER_FOLDER tileReader(tiles.string().c_str());
  if (!gameWorld.LoadFromFile(tileReader, WORLD_FILE, &tileReader))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot load the sample world from %s\n", tiles.string().c_str());
    return false;
  }
  // The user data finds its file through the dataset of the folder.
  DATASET dataset;
  dataset.SetDiskMode(1);
  DATASET* previous = GetApplicationDataset();
  bool ok = dataset.Load(folder);
  SetApplicationDataset(&dataset);
  std::unique_ptr<GAME, RELEASE> game(new GAME(&gameWorld));
  ok = ok && BuildGame(*game);
  // The game carries its files (the world among them) and the plates.
  const bool embedding = USER_DATA::IsEmbeddingFilesOnSave();
  USER_DATA::SetEmbedFilesOnSave(true);
  FILEWRITER_DISK disk(folder);
  OBJECT_WRITER writer;
  ok = ok && writer.Open("Sample.playvarnel", &disk, nullptr, -1, 0, 0, true);
  ok = ok && game->Save(writer);
  if (FILEWRITER* file = writer.GetFile())
    file->Close();
  USER_DATA::SetEmbedFilesOnSave(embedding);
  game.reset();
  SetApplicationDataset(previous);
  if (!ok)
    std::fprintf(stderr, "WriteSampleGame: cannot write %s\\Sample.playvarnel\n", folder);
  return ok;
}

bool WriteSamplePackage(const char* folder, const char* packagePath)
{
  if (!folder || !packagePath)
    return false;
  const std::filesystem::path data(folder), package(packagePath);
  FILEWRITER_DISK writer(package.parent_path().string().c_str());
  if (!writer.OpenFile(package.filename().string().c_str(), FILE_MODE_BINARY, 0))
    return false;
  bool ok = true;
  std::vector<std::string> added;
  auto add = [&](const std::filesystem::path& file, const std::string& entry) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ok = bool(stream) && WriteArchiveEntry(&writer, entry.c_str(), bytes.data(), bytes.size(), false) && ok;
    added.push_back(entry);
  };
  add(data / "Sample.playvarnel", "Test.varnel");
  // Every kind reads the one archive: each file once, by its name, in a fixed
  // order so that the same sample makes the same bytes.
  std::vector<std::filesystem::path> files;
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data / GetPaletteKindFolder(kind), error))
      if (entry.is_regular_file())
        files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files)
    if (std::find(added.begin(), added.end(), file.filename().string()) == added.end())
      add(file, file.filename().string());
  writer.Close();
  if (!ok)
    std::fprintf(stderr, "WriteSamplePackage: cannot write %s\n", packagePath);
  return ok;
}
