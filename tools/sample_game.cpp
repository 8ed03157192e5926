#include "tools/sample_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "characters/player.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/name_property.h"
#include "core/object_memory_writer.h"
#include "core/object_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/game_packaging.h"
#include "game/group.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_dataset.h"
#include "tools/sample_effects.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_wing.h"
#include "tools/sample_media.h"
#include "tools/sample_movers.h"
#include "tools/sample_pickups.h"
#include "tools/sample_props.h"
#include "tools/sample_tiles.h"
#include "tools/sample_widgets.h"
#include "world/game_world.h"

namespace
{
constexpr const char* SAMPLE_NAME = "Sample Game";
constexpr const char* WELCOME_PICTURE = "Welcome.bmp";
constexpr const char* ROOM_TILE = "sample_room.tile";
constexpr const char* CORRIDOR_TILE = "sample_corridor.tile";

struct RELEASE
{
  void operator()(VASK_OBJECT* object) const { object->Release(); }
};

using SETTINGS = SAMPLE_SETTINGS;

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
  std::ofstream picture(folder / GetPaletteKindFolder(PALETTE_IMAGE) / WELCOME_PICTURE, std::ios::binary);
  std::vector<uint8_t> bytes = MakePicture();
  picture.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(picture);
}

// The settings every location needs: its turn on the map (2: as drawn), its
// place (the centre of its cells: columns run along -x, rows along +z, six
// metres each), its lights and its acoustics.
SETTINGS LocationSettings(int rotation, float x, float z, const char* lightSet, const char* acoustics)
{
  return {{"Rotation", TYPED_VALUE(int32_t(rotation))},
          {"Position X", TYPED_VALUE(x)},
          {"Position Y", TYPED_VALUE(0.0f)},
          {"Position Z", TYPED_VALUE(z)},
          {"Lighting Level", TYPED_VALUE(1.0f)},
          {"State", TYPED_VALUE("Lights On")},
          {"Light Label", TYPED_VALUE(lightSet)},
          // The tiles bring one lighting set each: "Lights Off" dims it.
          {"Dark Label", TYPED_VALUE((std::string(lightSet) + "_dark").c_str())},
          {"Acoustics", TYPED_VALUE(acoustics)},
          // The walkable sectors: rooms and corridor have flat floors and
          // doorways a person walks through upright.
          {"PF_MaxSector", TYPED_VALUE(int32_t(24))},
          {"PF_WalkableDot", TYPED_VALUE(0.625f)},
          {"PF_CellHeight", TYPED_VALUE(1.65f)},
          {"PF_MaxStep", TYPED_VALUE(0.25f)},
          {"PF_CellWidthScale", TYPED_VALUE(1.0f)}};
}

// Two rooms of 3 x 3 cells joined by the corridor's one cell between them,
// in a column of the map: room one on rows 0-2, the corridor (turned a
// quarter so that its open ends face the rooms) on row 3, room two on rows
// 4-6, all in columns 0-2 (the corridor in column 1). The player starts in
// room one facing +z, along the corridor into room two.
bool AddLocations(GAME& game)
{
  SETTINGS one = LocationSettings(2, -9.0f, 9.0f, "sample_room", "Room");
  // Three metres in from the middle towards the corridor, facing it.
  for (auto& setting : SETTINGS{{"Default Start Position X", TYPED_VALUE(0.0f)},
                                {"Default Start Position Y", TYPED_VALUE(0.0f)},
                                {"Default Start Position Z", TYPED_VALUE(3.0f)},
                                {"Default Start Orientation X", TYPED_VALUE(0.0f)},
                                {"Default Start Orientation Y", TYPED_VALUE(0.0f)},
                                {"Default Start Orientation Z", TYPED_VALUE(0.0f)},
                                {"Default Start Orientation W", TYPED_VALUE(1.0f)}})
    one.push_back(setting);
  const SETTINGS two = LocationSettings(2, -9.0f, 33.0f, "sample_room", "Stone Room");
  SETTINGS corridor = LocationSettings(1, -9.0f, 21.0f, "sample_corridor", "Stone Corridor");
  // The sky over the corridor's open roof.
  corridor.push_back({"Sky Key", TYPED_VALUE("sky_key.tga")});
  corridor.push_back({"Sky Light", TYPED_VALUE("sample_sky")});
  corridor.push_back({"Sky Dark", TYPED_VALUE("sample_sky")});
  // The boxes as a saved game keeps them (x and z from the cells, y from
  // the floor to the top of the walls): the map places each location at the
  // cell under its box's centre.
  using BOX = std::vector<std::pair<const char*, const char*>>;
  const BOX oneBox = {{"BBOX_MIN", "-18.0, 0.0, 0.0"}, {"BBOX_MAX", "0.0, 3.0, 18.0"}};
  const BOX twoBox = {{"BBOX_MIN", "-18.0, 0.0, 24.0"}, {"BBOX_MAX", "0.0, 3.0, 42.0"}};
  const BOX corridorBox = {{"BBOX_MIN", "-12.0, 0.0, 18.0"}, {"BBOX_MAX", "-6.0, 3.0, 24.0"}};
  // The wing: the compiled hall on columns 3-5 beside room one, turned
  // three quarters so that its passage runs along +x to room one's doorway
  // in the x = -18 wall. It brings its own day and night lights.
  SETTINGS wing = LocationSettings(3, -27.0f, 9.0f, SAMPLE_WING_LIGHTS, "Hall");
  for (auto& setting : wing)
    if (setting.first == std::string("Dark Label"))
      setting.second = TYPED_VALUE(SAMPLE_WING_DARK);
  const BOX wingBox = {{"BBOX_MIN", "-36.0, 0.0, 0.0"}, {"BBOX_MAX", "-18.0, 3.0, 18.0"}};
  return AddSamplePlacedObject(game, KIND_LOCATION, ROOM_TILE, "Room One", one, oneBox) &&
         AddSamplePlacedObject(game, KIND_LOCATION, ROOM_TILE, "Room Two", two, twoBox) &&
         AddSamplePlacedObject(game, KIND_LOCATION, CORRIDOR_TILE, "Corridor", corridor, corridorBox) &&
         AddSamplePlacedObject(game, KIND_LOCATION, SAMPLE_WING_ENTRY, "Wing", wing, wingBox);
}

// A sphere in room one and a cylinder in room two, both away from the line
// of sight along the corridor (they are hidden in play anyway), and the
// guide's meeting place in room two.
bool AddTriggers(GAME& game)
{
  const SETTINGS sphere = {{"Position X", TYPED_VALUE(-14.0f)},
                           {"Position Y", TYPED_VALUE(1.0f)},
                           {"Position Z", TYPED_VALUE(5.0f)},
                           {"Scale", TYPED_VALUE(1.5f)},
                           {"TriggerType", TYPED_VALUE("Sphere")}};
  const SETTINGS cylinder = {{"Position X", TYPED_VALUE(-4.0f)},
                             {"Position Y", TYPED_VALUE(1.0f)},
                             {"Position Z", TYPED_VALUE(38.0f)},
                             {"Scale", TYPED_VALUE(2.0f)},
                             {"Height", TYPED_VALUE(1.0f)},
                             {"TriggerType", TYPED_VALUE("Cylinder")}};
  // Where the guide waits in room two, to the side of the way in.
  const SETTINGS meeting = {{"Position X", TYPED_VALUE(-12.0f)},
                            {"Position Y", TYPED_VALUE(1.0f)},
                            {"Position Z", TYPED_VALUE(30.0f)},
                            {"TriggerType", TYPED_VALUE("Sphere")}};
  return AddSamplePlacedObject(game, KIND_TRIGGER, SAMPLE_ZONE_ENTRY, "Sphere Zone", sphere) &&
         AddSamplePlacedObject(game, KIND_TRIGGER, SAMPLE_ZONE_ENTRY, "Cylinder Zone", cylinder) &&
         AddSamplePlacedObject(game, KIND_TRIGGER, SAMPLE_ZONE_ENTRY, SAMPLE_GUIDE_GOAL, meeting);
}

// The guide stands on his spot in room one, facing +z along the corridor.
// A guide that cannot be made, or whose block would not name his palette
// entry (a game that could not be read back), leaves the game without him
// (said on stderr): the rest of the sample stays playable.
bool AddGuide(GAME& game)
{
  // A character's position is the middle of its box: half his height up.
  const VECTOR3 spot = SampleGuideSpot();
  // He idles in his meeting place, watching the player.
  const std::string player = game.GetPlayerName();
  GAME_OBJECT* guide = AddSamplePlacedObject(
      game, KIND_CHARACTER, SAMPLE_GUIDE_ENTRY, SAMPLE_GUIDE_NAME,
      SampleSettingsWith(SampleSettingsAt(spot.x, spot.y + 0.5f * SAMPLE_GUIDE_HEIGHT, spot.z),
                         SampleGuideBehaviourSettings(player.c_str())));
  if (!guide)
  {
    std::fprintf(stderr, "WriteSampleGame: the game is written without its guide\n");
    return true;
  }
  OBJECT_MEMORY_WRITER block;
  if (!game.WriteObject(guide, block) || block.GetText().find(SAMPLE_GUIDE_ENTRY) == std::string::npos)
  {
    std::fprintf(stderr, "WriteSampleGame: the guide's block does not name %s; the game is written without him\n",
                 SAMPLE_GUIDE_ENTRY);
    guide->UnregisterFromGame();
    guide->Release();
  }
  return true;
}

bool BuildGame(GAME& game)
{
  if (!game.InitialiseFrom(nullptr))
    return false;
  game.GetNameProperty()->SetValue(TYPED_VALUE(SAMPLE_NAME));
  // The heads-up display's clock counts this down (a rule adds a minute as
  // the game starts).
  game.GetProperties().Find("Initial Countdown")->SetValue(TYPED_VALUE(120.0f));
  game.GetProperties().Find("Start immediately in player")->SetValue(TYPED_VALUE(true));
  // The interface's own heads-up display, with the map and the compass shown
  // from the start; the player walks where the view is clicked.
  for (const auto& [name, value] : SETTINGS{{"Use Original Interface", TYPED_VALUE(true)},
                                            {"Map From Start", TYPED_VALUE(true)},
                                            {"Compass From Start", TYPED_VALUE(true)},
                                            {"Control Scheme", TYPED_VALUE(int32_t(SAMPLE_CONTROL_SCHEME))}})
  {
    PROPERTY* property = game.GetProperties().Find(name);
    if (!property)
      return false;
    property->SetValue(value);
  }
  // Characters carry the ray gun of the dataset.
  game.GetProperties().Find("Weapons Disabled")->SetValue(TYPED_VALUE(false));
  // The player keeps its own name and starts in room one.
  PLAYER* player = game.GetPlayer();
  if (!player)
    return false;
  const VECTOR3 playerStart = SamplePlayerStart();
  player->SetPosition(playerStart);
  player->SetStartPosition(playerStart);

  auto* picture = static_cast<USER_DATA*>(CreateUserData(&game));
  if (!picture || !picture->InitialiseForFile(WELCOME_PICTURE, USER_DATA_IMAGE) || !picture->RegisterWithGame())
  {
    if (picture)
      picture->Release();
    return false;
  }

  // The world is built from the locations' tiles when the game starts.
  if (!AddLocations(game) || !AddTriggers(game) || !AddSampleProps(game) || !AddSampleBehaviours(game) ||
      !AddGuide(game) || !AddSampleMovers(game) || !AddSampleGuideRules(game))
    return false;
  // What is carried, shot and blown up; any that cannot be made is left out
  // (said on stderr) and the rest of the game stays playable.
  AddSamplePickups(game);
  AddSampleEffects(game);

  auto* group = static_cast<GROUP*>(CreateGameObject(&game, KIND_GROUP));
  if (!group || !group->InitialiseFrom(nullptr) || !group->RegisterWithGame())
  {
    if (group)
      group->Release();
    return false;
  }
  group->GetNameProperty()->SetValue(TYPED_VALUE("Referees"));
  group->AddMember(&game);

  // The clock gets a minute once, as the game starts; the music starts and
  // the guide welcomes the player with it (the media join the game later).
  RULE* start = AddSampleRule(
      game, SAMPLE_START_RULE,
      SampleSettingsWith({{"Description", TYPED_VALUE("Give the player an extra minute, with music and a welcome")},
                          {"Negate Condition", TYPED_VALUE(true)},
                          {"Number Uses", TYPED_VALUE(1)},
                          {"Effect Entity", TYPED_VALUE(SAMPLE_NAME)},
                          {"Effect Method", TYPED_VALUE("Add To Time")},
                          {"Effect Method Parameter", TYPED_VALUE("60")},
                          {"Effect Method Parameter 2", TYPED_VALUE("N/A")}},
                         SampleMediaStartEffects()));
  // Half a minute in, the referees call the game won, and a card says so.
  RULE* win = AddSampleRule(game, "Win",
                            SampleSettingsWith({{"Description", TYPED_VALUE("Survive thirty seconds")},
                             {"Type", TYPED_VALUE("Attribute On Object")},
                             {"TriggerOnceOnly", TYPED_VALUE(true)},
                             {"Cause Entity", TYPED_VALUE(SAMPLE_NAME)},
                             {"Cause Property", TYPED_VALUE("Elapsed Game Time")},
                             {"Property Comparison", TYPED_VALUE("is greater than")},
                             {"Cause Property Level", TYPED_VALUE("30")},
                             {"Effect Entity", TYPED_VALUE("Referees")},
                             {"Effect Method", TYPED_VALUE("CallMethod")},
                             {"Effect Method Parameter", TYPED_VALUE("Succeed")},
                             {"Effect Method Parameter 2", TYPED_VALUE("")}},
                                               SampleCardEffect(SAMPLE_WON_CARD)));
  // Ten seconds in, the lights of room two go out.
  RULE* dark = AddSampleRule(game, "Room two goes dark",
                             {{"Description", TYPED_VALUE("Switch room two's lights off after ten seconds")},
                              {"Type", TYPED_VALUE("Attribute On Object")},
                              {"TriggerOnceOnly", TYPED_VALUE(true)},
                              {"Cause Entity", TYPED_VALUE(SAMPLE_NAME)},
                              {"Cause Property", TYPED_VALUE("Elapsed Game Time")},
                              {"Property Comparison", TYPED_VALUE("is greater than")},
                              {"Cause Property Level", TYPED_VALUE("10")},
                              {"Effect Entity", TYPED_VALUE("Room Two")},
                              {"Effect Method", TYPED_VALUE("Lights Off")},
                              {"Effect Method Parameter", TYPED_VALUE("N/A")},
                              {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
  // Reaching room two, away from the world's origin like every room of a
  // tile world, earns the player half a minute, and a card says so.
  RULE* reached = AddSampleRule(
      game, SAMPLE_ROOM_TWO_RULE,
      SampleSettingsWith({{"Description", TYPED_VALUE("Give the player half a minute for reaching room two")},
       {"Type", TYPED_VALUE("Specific Entity")},
       {"TriggerOnceOnly", TYPED_VALUE(true)},
       {"Trigger Zone", TYPED_VALUE("Room Two")},
       {"Cause Entity", TYPED_VALUE(game.GetPlayerName().c_str())},
       {"Effect Entity", TYPED_VALUE(SAMPLE_NAME)},
       {"Effect Method", TYPED_VALUE("Add To Time")},
       {"Effect Method Parameter", TYPED_VALUE("30")},
       {"Effect Method Parameter 2", TYPED_VALUE("N/A")}},
      SampleCardEffect(SAMPLE_ROOM_TWO_CARD)));
  return start && win && dark && reached;
}
} // namespace

bool WriteSampleGame(const char* folder)
{
  if (!folder || !PrepareFolder(folder))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot prepare the folder %s\n", folder ? folder : "");
    return false;
  }
  // The locations name the sample's tiles, which are written first when
  // missing, with the rest of the dataset the game's objects come from.
  const std::filesystem::path tiles = std::filesystem::path(folder) / GetPaletteKindFolder(PALETTE_TILE);
  if (!std::filesystem::exists(tiles / "sample_room.til") && !WriteSampleTiles(folder))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot write the sample tiles into %s\n", folder);
    return false;
  }
  const std::filesystem::path zone =
    std::filesystem::path(folder) / GetPaletteKindFolder(PALETTE_TRIGGER) / SAMPLE_ZONE_ENTRY;
  if (!std::filesystem::exists(zone) && !WriteSampleDataset(folder))
  {
    std::fprintf(stderr, "WriteSampleGame: cannot write the sample dataset into %s\n", folder);
    return false;
  }
  DATASET dataset;
  dataset.SetDiskMode(1);
  DATASET* previous = GetApplicationDataset();
  bool ok = dataset.Load(folder);
  SetApplicationDataset(&dataset);
  {
    GAME_WORLD gameWorld;
    std::unique_ptr<GAME, RELEASE> game(new GAME(&gameWorld));
    gameWorld.SetGame(game.get());
    ok = ok && BuildGame(*game);
    ok = ok && AddSampleWidgets(*game, folder);
    // The music, the speeches and the pictures, with the rules that play
    // them (after the guide and the lamp widget they name).
    ok = ok && AddSampleMedia(*game, folder);
    // The game carries its files (the pictures, sounds and film).
    const bool embedding = USER_DATA::IsEmbeddingFilesOnSave();
    USER_DATA::SetEmbedFilesOnSave(true);
    FILEWRITER_DISK disk(folder);
    OBJECT_WRITER writer;
    ok = ok && writer.Open("Sample.playvarnel", &disk, nullptr, -1, 0, 0, true);
    ok = ok && game->Save(writer);
    if (FILEWRITER* file = writer.GetFile())
      file->Close();
    USER_DATA::SetEmbedFilesOnSave(embedding);
    gameWorld.SetGame(nullptr);
    game.reset();
  }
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
      // The game builds its world from the tiles: a world file beside them
      // is not part of the game.
      if (entry.is_regular_file() && entry.path().extension() != ".wld")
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
