// Locations on a real tile world: the box from the tile map and its
// half-open edges, acoustics, lighting by level and by lighting sets through
// "State" and the rule methods, the emergency light, the default start
// turned with its tile, the saved box, the required properties, and fitting
// a game's locations into the application's tile map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "characters/player.h"
#include "core/folder_source.h"
#include "core/name_property.h"
#include "core/object_memory_writer.h"
#include "game/dataset.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "game_test_support.h"
#include "scene/light_node.h"
#include "tests/app/player_folders.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_test_support.h"
#include "world/game_world.h"
#include "world/tile_map.h"
#include "world/tile_world_build.h"
#include "world/world.h"
#include "world/world_lighting.h"

namespace
{
constexpr float CELL = 6.0f;

struct REQUIRED
{
  const char* m_Name;
  TYPED_VALUE m_Value;
};

// The properties a location's data must supply.
std::vector<REQUIRED> RequiredProperties(const char* state)
{
  return {{"Lighting Level", TYPED_VALUE(1.0f)},
          {"Light Label", TYPED_VALUE("Set0")},
          {"Dark Label", TYPED_VALUE("Set1")},
          {"State", TYPED_VALUE(state)}};
}

// A location whose box the test can give it, as a saved game would, and
// whose palette entry it can set, as loading one would.
class TEST_LOCATION : public LOCATION
{
public:
  using LOCATION::LOCATION;
  void SetBox(const VECTOR3& minimum, const VECTOR3& maximum)
  {
    m_BoxMin = minimum;
    m_BoxMax = maximum;
  }
  void SetPaletteEntry(PALETTE_ENTRY* entry) { m_PaletteEntry = entry; }
};

// A new location with the required properties (but `omitted`), initialised.
template <class T = LOCATION>
T* NewLocation(GAME& game, const char* state = "Lights On", const char* omitted = nullptr)
{
  T* location = new T(&game);
  location->GetProperties().Create("Name", TYPED_VALUE("Location"));
  for (const REQUIRED& required : RequiredProperties(state))
    if (!omitted || std::string(omitted) != required.m_Name)
      location->GetProperties().Create(required.m_Name, required.m_Value);
  return location;
}

float Number(GAME_OBJECT* object, const char* name)
{
  PROPERTY* property = object->GetProperties().Find(name);
  return property ? property->GetValue().AsFloat() : NAN;
}

std::string Text(GAME_OBJECT* object, const char* name)
{
  PROPERTY* property = object->GetProperties().Find(name);
  return property ? property->GetValue().AsText() : "(none)";
}

// A game on a tile map of 6 m cells whose locations are 1 x 1 tiles, with
// the world built from the map's placements and loaded as a game's world.
class LOCATION_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Game.reset(new GAME(&m_World));
    ASSERT_TRUE(m_Game->InitialiseFrom(nullptr));
    m_World.SetGame(m_Game.get());
    ASSERT_EQ(m_Map.Create(8, 8, 0, CELL, false, 0, 0), 1);
    m_Map.SetSources(
        [](int, int, int& width, int& height) {
          width = height = 1;
          return true;
        },
        [](int, int) -> TEXTURE* { return nullptr; });
  }
  void TearDown() override
  {
    m_World.SetGame(nullptr);
    m_Game.reset();
    m_World.Unload();
  }

  // Made, registered and placed at the map's cell (column, row).
  LOCATION* Add(const char* name, int column, int row, int rotation = 2, const char* state = "Lights On")
  {
    LOCATION* location = NewLocation(*m_Game, state);
    EXPECT_TRUE(location->InitialiseFrom(nullptr));
    location->GetNameProperty()->SetValue(TYPED_VALUE(name));
    EXPECT_TRUE(location->RegisterWithGame());
    location->GetProperties().Find("Rotation")->SetValue(TYPED_VALUE(int32_t(rotation)));
    EXPECT_EQ(m_Map.PlaceTile(0, location->GetLocationIndex(), row * m_Map.GetColumns() + column, 0, rotation), 1);
    location->PlaceOnTileGrid(m_Map);
    return location;
  }

  // The world of the map's placements, every tile with `sets` lighting sets.
  bool BuildWorld(int sets)
  {
    TEST_TILE_OPTIONS options;
    options.m_Sets = sets;
    const std::vector<uint8_t> tile = WriteTestTile(MakeTestTile(options));
    m_Folder.WriteFile("room.til", std::string(tile.begin(), tile.end()));
    FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
    TILE_WORLD_INPUT input;
    TakeTileMapPlacements(m_Map, input);
    input.m_Palette.push_back({"room.til", ""});
    input.m_Reader = &reader;
    TILE_WORLD_RESULT built;
    if (!CompileWorldFromTiles(input, nullptr, built))
      return false;
    m_Folder.WriteFile("built.wld", std::string(built.m_WorldFile.begin(), built.m_WorldFile.end()));
    return m_World.LoadFromFile(reader, "built.wld", &reader);
  }

  LIGHTING_LIBRARY& Lighting() { return m_World.GetWorld()->m_Lighting; }

  BOX_RECORDER m_Boxes;
  TEMP_FOLDER m_Folder;
  GAME_WORLD m_World;
  OWNED<GAME> m_Game;
  TILE_MAP m_Map;
};
} // namespace

TEST_F(LOCATION_TEST, BoxComesFromTheCellsAndItsMaximumEdgesAreOutside)
{
  // Column 2, row 3 of 6 m cells: x from -18 to -12, z from 18 to 24.
  LOCATION* room = Add("Room", 2, 3);
  VECTOR3 minimum, maximum;
  room->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(-18, 0, 18));
  EXPECT_EQ(maximum, VECTOR3(-12, 0, 24));
  EXPECT_FLOAT_EQ(room->GetBoundingRadius(), std::sqrt(18.0f));
  EXPECT_EQ(room->GetPosition(), VECTOR3(-15, 0, 21));
  EXPECT_FLOAT_EQ(Number(room, "Position X"), -15.0f);
  EXPECT_FLOAT_EQ(Number(room, "Position Z"), 21.0f);

  struct CASE
  {
    VECTOR3 m_Point;
    bool m_Inside;
  };
  const CASE cases[] = {
      {{-18, 0, 18}, true},    // both minimum edges
      {{-18, 0, 20}, true},    // minimum x edge
      {{-15, 0, 18}, true},    // minimum z edge
      {{-12, 0, 20}, false},   // maximum x edge
      {{-15, 0, 24}, false},   // maximum z edge
      {{-15, 900, 21}, true},  // height does not count
      {{-18.01f, 0, 20}, false},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(room->ContainsPoint(c.m_Point), c.m_Inside) << c.m_Point.x << ", " << c.m_Point.z;

  // Entities count by their position alone.
  TEST_MOVABLE* box = new TEST_MOVABLE(m_Game.get(), KIND_PROP, VECTOR3(4, 4, 4));
  box->GetProperties().Create("Name", TYPED_VALUE("Box"));
  ASSERT_TRUE(box->InitialiseFrom(nullptr));
  ASSERT_TRUE(box->RegisterWithGame());
  box->SetPosition(VECTOR3(-11.5f, 1, 20)); // its box reaches in, its centre does not
  EXPECT_FALSE(room->ContainsEntity(box, false));
  box->SetPosition(VECTOR3(-13, 1, 20));
  EXPECT_TRUE(room->ContainsEntity(box, true));
  POINTER_ARRAY<GAME_OBJECT> inside;
  EXPECT_EQ(room->CollectObjectsInside(inside), 1);
  EXPECT_EQ(inside.GetAt(0), box);
}

TEST_F(LOCATION_TEST, SettingThePositionDoesNotMoveIt)
{
  LOCATION* room = Add("Room", 1, 1);
  room->GetPlacement().SetPosition(VECTOR3(100, 5, 100));
  EXPECT_EQ(room->GetPosition(), VECTOR3(-9, 0, 9));
  EXPECT_FLOAT_EQ(Number(room, "Position X"), -9.0f);
  EXPECT_FLOAT_EQ(Number(room, "Position Y"), 0.0f);
  EXPECT_FLOAT_EQ(Number(room, "Position Z"), 9.0f);
  EXPECT_TRUE(room->ContainsPoint(VECTOR3(-9, 0, 9)));
}

TEST_F(LOCATION_TEST, AcousticsTakeTheTableSpelling)
{
  LOCATION* room = Add("Room", 0, 0);
  EXPECT_EQ(room->GetAcousticEnvironment(), 1);
  struct CASE
  {
    const char* m_Given;
    const char* m_Kept;
    int m_Number;
  };
  const CASE cases[] = {
      {"cave", "Cave", 9},
      {"LARGE hall", "Large Hall", 28},
      {"Plate", "Plate", 29},
      {"Default", "Default", 0},
      {"Nowhere", "Generic", 1},
      {"", "Generic", 1},
  };
  PROPERTY* acoustics = room->GetProperties().Find("Acoustics");
  ASSERT_NE(acoustics, nullptr);
  EXPECT_EQ(acoustics->GetChoiceCount(), ACOUSTIC_PRESET_COUNT);
  for (const CASE& c : cases)
  {
    acoustics->SetValue(TYPED_VALUE(c.m_Given));
    EXPECT_EQ(acoustics->GetValue().AsText(), c.m_Kept) << c.m_Given;
    EXPECT_EQ(room->GetAcousticEnvironment(), c.m_Number) << c.m_Given;
  }
}

TEST_F(LOCATION_TEST, OneLightingSetSwitchesByLevel)
{
  LOCATION* room = Add("Room", 1, 1);
  ASSERT_TRUE(BuildWorld(1));
  ASSERT_TRUE(room->AddToWorld());
  EXPECT_EQ(room->GetProperties().Find("Lighting Set"), nullptr);
  METHOD_TABLE& methods = room->GetMethods();

  EXPECT_EQ(methods.Invoke("Lights Off"), 1);
  EXPECT_EQ(Text(room, "State"), "Lights Off");
  EXPECT_FLOAT_EQ(Number(room, "Lighting Level"), 0.2f);
  EXPECT_FLOAT_EQ(Lighting().GetBrightness(0), 0.2f);

  // 0.2 is below half: toggling turns the lights on.
  EXPECT_EQ(methods.Invoke("Toggle Lights"), 1);
  EXPECT_EQ(Text(room, "State"), "Lights On");
  EXPECT_FLOAT_EQ(Number(room, "Lighting Level"), 1.0f);
  EXPECT_FLOAT_EQ(Lighting().GetBrightness(0), 1.0f);

  // "Lights On" again after the level was turned down still lights the room.
  room->GetProperties().Find("Lighting Level")->SetValue(TYPED_VALUE(0.3f));
  EXPECT_FLOAT_EQ(Lighting().GetBrightness(0), 0.3f);
  methods.Invoke("Lights On");
  EXPECT_FLOAT_EQ(Lighting().GetBrightness(0), 1.0f);

  // Steps stop at the ends.
  for (int i = 0; i < 3; ++i)
    room->RaiseLightingLevel();
  EXPECT_FLOAT_EQ(Number(room, "Lighting Level"), 1.0f);
  for (int i = 0; i < 12; ++i)
    room->LowerLightingLevel();
  EXPECT_FLOAT_EQ(Number(room, "Lighting Level"), 0.0f);
  EXPECT_FLOAT_EQ(Lighting().GetBrightness(0), 0.0f);

  // An unknown state is reported and changes nothing.
  m_Boxes.m_Texts.clear();
  room->GetProperties().Find("State")->SetValue(TYPED_VALUE("Disco"));
  EXPECT_EQ(m_Boxes.m_Texts, std::vector<std::string>{"Invalid lighting state"});
  EXPECT_FLOAT_EQ(Number(room, "Lighting Level"), 0.0f);
}

TEST_F(LOCATION_TEST, TwoLightingSetsTakeTheLabels)
{
  Add("Hall", 0, 0);
  LOCATION* room = Add("Room", 1, 0, 2, "Lights Off");
  ASSERT_TRUE(BuildWorld(2));
  ASSERT_EQ(Lighting().GetGroupCount(), 2);
  ASSERT_TRUE(room->AddToWorld());
  PROPERTY* set = room->GetProperties().Find("Lighting Set");
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->HasFlag(PROPERTY::HIDDEN));
  ASSERT_EQ(set->GetChoiceCount(), 2);
  EXPECT_EQ(set->GetChoice(0)->AsText(), "Set0");
  EXPECT_EQ(set->GetChoice(1)->AsText(), "Set1");
  // The dark label names the second set; the other location's group stays.
  EXPECT_EQ(set->GetValue().AsText(), "Set1");
  EXPECT_EQ(Lighting().GetGroup(1)->m_CurrentIndex, 1);
  EXPECT_EQ(Lighting().GetGroup(0)->m_CurrentIndex, 0);

  METHOD_TABLE& methods = room->GetMethods();
  methods.Invoke("Lights On");
  EXPECT_EQ(set->GetValue().AsText(), "Set0");
  EXPECT_EQ(Lighting().GetGroup(1)->m_CurrentIndex, 0);
  methods.Invoke("Toggle Lights");
  EXPECT_EQ(Text(room, "State"), "Lights Off");
  EXPECT_EQ(Lighting().GetGroup(1)->m_CurrentIndex, 1);
  methods.Invoke("Toggle Lights");
  EXPECT_EQ(Lighting().GetGroup(1)->m_CurrentIndex, 0);

  // A set name the world does not know leaves the lighting as it was.
  set->SetValue(TYPED_VALUE("Set9"));
  EXPECT_EQ(Lighting().GetGroup(1)->m_CurrentIndex, 0);
}

TEST_F(LOCATION_TEST, EmergencyLightingHangsOneLightOverTheCentre)
{
  Add("Hall", 0, 0);
  LOCATION* room = Add("Room", 1, 0);
  ASSERT_TRUE(BuildWorld(2));
  ASSERT_TRUE(room->AddToWorld());
  OBJECT_METHOD* method = room->GetMethods().Find("Emergency Lighting");
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(method->IsHidden());
  EXPECT_FALSE(room->GetMethods().Find("Lights On")->IsHidden());

  EXPECT_EQ(room->GetMethods().Invoke("Emergency Lighting"), 1);
  LIGHTING_SET* set = Lighting().GetCurrentSet(1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->m_Name, "Set0");
  ASSERT_EQ(set->m_Lights.GetCount(), 1);
  const D3DLIGHT9& light = set->m_Lights[0]->m_Light;
  EXPECT_EQ(light.Type, D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(light.Position.x, -9.0f);
  EXPECT_FLOAT_EQ(light.Position.y, 2.0f);
  EXPECT_FLOAT_EQ(light.Position.z, 3.0f);
  EXPECT_FLOAT_EQ(light.Range, room->GetBoundingRadius());
  EXPECT_FLOAT_EQ(light.Attenuation1, 0.25f);
  EXPECT_FLOAT_EQ(set->m_Tint.r, 0.6f);
  // The library no longer holds the lights that were taken away.
  int gathered = 0;
  for (LIGHT_NODE* node : Lighting().m_Lights)
    gathered += node == set->m_Lights[0];
  EXPECT_EQ(gathered, 1);
  EXPECT_EQ(Lighting().m_Lights.size(), 2u); // the hall's light and the new one
}

TEST_F(LOCATION_TEST, SkyPicturesAreNeededOnlyWithAWorld)
{
  LOCATION* room = Add("Room", 1, 1);
  room->GetProperties().Create("Sky Light", TYPED_VALUE("dawn"));
  room->GetProperties().Create("Sky Dark", TYPED_VALUE(""));
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  room->CollectSkyFiles(names, sources);
  EXPECT_EQ(names.GetCount(), 0);
  ASSERT_TRUE(BuildWorld(1));
  room->CollectSkyFiles(names, sources);
  // Six faces, each under every picture extension; the empty name adds none.
  EXPECT_EQ(names.GetCount(), 6 * 4);
  EXPECT_EQ(sources.GetCount(), names.GetCount());
  EXPECT_GE(names.FindString("dawn_Up.jpg"), 0);
  EXPECT_GE(names.FindString("dawn_Back.dds"), 0);
  names.FreeAll();
}

TEST_F(LOCATION_TEST, DefaultStartTurnsWithTheTile)
{
  // A start 1 m across and 2 m along the tile, facing along the tile's z.
  struct CASE
  {
    int m_Rotation;
    VECTOR3 m_Position;
    VECTOR3 m_Forward;
  };
  // The tile's centre is (-9, 0, 15); rotation 2 is no turn, 0 half a turn.
  const CASE cases[] = {
      {0, {-10, 0.5f, 13}, {0, 0, -1}},
      {1, {-11, 0.5f, 16}, {-1, 0, 0}},
      {2, {-8, 0.5f, 17}, {0, 0, 1}},
      {3, {-7, 0.5f, 14}, {1, 0, 0}},
  };
  LOCATION* room = Add("Room", 1, 2);
  VECTOR3 position;
  MATRIX rotation;
  // Without the start properties there is no start.
  EXPECT_FALSE(room->GetDefaultStart(m_Map, position, rotation));
  const std::pair<const char*, float> start[] = {
      {"Default Start Position X", 1.0f},    {"Default Start Position Y", 0.5f},
      {"Default Start Position Z", 2.0f},    {"Default Start Orientation X", 0.0f},
      {"Default Start Orientation Y", 0.0f}, {"Default Start Orientation Z", 0.0f},
      {"Default Start Orientation W", 1.0f}};
  for (const auto& [name, value] : start)
    room->GetProperties().Create(name, TYPED_VALUE(value));
  for (const CASE& c : cases)
  {
    room->GetProperties().Find("Rotation")->SetValue(TYPED_VALUE(int32_t(c.m_Rotation)));
    ASSERT_TRUE(room->GetDefaultStart(m_Map, position, rotation)) << c.m_Rotation;
    EXPECT_NEAR((position - c.m_Position).Length(), 0.0f, 1e-5f) << c.m_Rotation;
    EXPECT_NEAR((rotation.GetRow(2) - c.m_Forward).Length(), 0.0f, 1e-5f) << c.m_Rotation;
  }
}

TEST_F(LOCATION_TEST, DefaultStartOfBadNumbersIsTheTileCentreUnturned)
{
  LOCATION* room = Add("Room", 1, 2);
  const std::pair<const char*, float> start[] = {
      {"Default Start Position X", NAN},     {"Default Start Position Y", 2e9f},
      {"Default Start Position Z", 1.0f},    {"Default Start Orientation X", 0.0f},
      {"Default Start Orientation Y", 0.0f}, {"Default Start Orientation Z", 0.0f},
      {"Default Start Orientation W", 0.0f}};
  for (const auto& [name, value] : start)
    room->GetProperties().Create(name, TYPED_VALUE(value));
  LOG_CAPTURE log;
  VECTOR3 position;
  MATRIX rotation;
  ASSERT_TRUE(room->GetDefaultStart(m_Map, position, rotation));
  EXPECT_EQ(position, VECTOR3(-9, 0, 15));
  EXPECT_EQ(rotation.GetRow(2), VECTOR3(0, 0, 1));
  EXPECT_NE(log.m_Text.find("Location Room"), std::string::npos);
}

TEST_F(LOCATION_TEST, BoxSurvivesSaveAndLoadAndBadCornersBecomeZero)
{
  TEST_LOCATION* room = NewLocation<TEST_LOCATION>(*m_Game);
  ASSERT_TRUE(room->InitialiseFrom(nullptr));
  room->GetNameProperty()->SetValue(TYPED_VALUE("Saved Room"));
  room->SetBox(VECTOR3(-12, -0.5f, 6), VECTOR3(-6, 3.25f, 12));
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(room->Save(writer));
  const std::string text = writer.GetText();
  room->Release();

  OWNED<LOCATION> loaded(new LOCATION(m_Game.get()));
  ASSERT_TRUE(loaded->Load(text.c_str())) << text;
  VECTOR3 minimum, maximum;
  loaded->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(-12, -0.5f, 6));
  EXPECT_EQ(maximum, VECTOR3(-6, 3.25f, 12));
  EXPECT_EQ(Text(loaded.get(), "Light Label"), "Set0");

  // Corrupt corners: each bad number becomes 0 and is named in the log.
  std::string bad = text;
  const size_t at = bad.find("BBOX_MAX");
  ASSERT_NE(at, std::string::npos);
  const size_t start = bad.find('>', at) + 1;
  bad.replace(start, bad.find('<', start) - start, "nan, inf, 2000000");
  LOG_CAPTURE log;
  OWNED<LOCATION> corrupt(new LOCATION(m_Game.get()));
  ASSERT_TRUE(corrupt->Load(bad.c_str()));
  corrupt->GetLocationBox(minimum, maximum);
  EXPECT_EQ(maximum.x, 0.0f);
  EXPECT_EQ(maximum.y, 0.0f);
  EXPECT_EQ(minimum.x, -12.0f);
  EXPECT_EQ(minimum.y, -0.5f);
  // z lost its extent (6 to 0): it stands at the saved "Position Z".
  EXPECT_EQ(minimum.z, maximum.z);
  EXPECT_NE(log.m_Text.find("Location Saved Room"), std::string::npos);
}

TEST_F(LOCATION_TEST, ABoxOfHeightsOnlyStandsAtTheSavedPosition)
{
  // A file that gives only the box's heights: until the map places it, the
  // location stands where its position properties say.
  PROPERTY_MANAGER properties;
  properties.Create("Name", TYPED_VALUE("Heights"));
  for (const REQUIRED& required : RequiredProperties("Lights On"))
    properties.Create(required.m_Name, required.m_Value);
  properties.Create("Position X", TYPED_VALUE(-9.0f));
  properties.Create("Position Z", TYPED_VALUE(33.0f));
  OBJECT_MEMORY_WRITER writer;
  ASSERT_TRUE(properties.Write(writer));
  ASSERT_TRUE(writer.WriteAttribute("BBOX_MIN", "0.0, 0.0, 0.0"));
  ASSERT_TRUE(writer.WriteAttribute("BBOX_MAX", "0.0, 3.0, 0.0"));
  OWNED<LOCATION> location(new LOCATION(m_Game.get()));
  ASSERT_TRUE(location->Load(writer.GetText().c_str()));
  EXPECT_EQ(location->GetPosition(), VECTOR3(-9, 1.5f, 33));
}

TEST_F(LOCATION_TEST, EveryRequiredPropertyIsChecked)
{
  for (const REQUIRED& required : RequiredProperties("Lights On"))
  {
    m_Boxes.m_Texts.clear();
    OWNED<LOCATION> location(NewLocation(*m_Game, "Lights On", required.m_Name));
    EXPECT_FALSE(location->InitialiseFrom(nullptr)) << required.m_Name;
    ASSERT_FALSE(m_Boxes.m_Texts.empty()) << required.m_Name;
    EXPECT_EQ(m_Boxes.m_Texts.front(), "Required default property does not exist, check data");
  }
  // With all of them "State" loses HIDDEN and gains its two choices.
  OWNED<LOCATION> location(NewLocation(*m_Game));
  location->GetProperties().Find("State")->SetFlags(PROPERTY::HIDDEN);
  ASSERT_TRUE(location->InitialiseFrom(nullptr));
  PROPERTY* state = location->GetProperties().Find("State");
  EXPECT_FALSE(state->HasFlag(PROPERTY::HIDDEN));
  ASSERT_EQ(state->GetChoiceCount(), 2);
  EXPECT_EQ(state->GetChoice(1)->AsText(), "Lights Off");
  EXPECT_NE(location->GetProperties().Find("PF_CellHeight"), nullptr);
}

namespace
{
// The application's interface map of 8 x 8 cells of 6 m, and a dataset of
// two tiles: "room" of one cell and "hall" of two across.
class FIT_LOCATIONS_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(m_App.SetTempFolder(nullptr), 1);
    const std::vector<uint8_t> tile = WriteTestTile(MakeTestTile());
    for (const char* file : {"Tiles/room.til", "Tiles/hall.til"})
      m_Data.WriteFile(file, std::string(tile.begin(), tile.end()));
    m_Data.WriteFile("Tiles/room.tile", "Name=Room\nSize X=6\nSize Y=6\nFilename=room.til\nBlanking Plate Filename=plate.obj\n");
    m_Data.WriteFile("Tiles/hall.tile", "Name=Hall\nSize X=12\nSize Y=6\nFilename=hall.til\nBlanking Plate Filename=plate.obj\n");
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().c_str()));
    SetApplicationDataset(&m_Dataset);
    m_Game.reset(new GAME(&m_App.GetGameWorld()));
    ASSERT_TRUE(m_Game->InitialiseFrom(nullptr));
    m_App.GetGameWorld().SetGame(m_Game.get());
    TILE_MAP& map = m_App.GetInterface().GetTileMap();
    ASSERT_EQ(map.Create(8, 8, 0, CELL, false, 0, 0), 1);
    DATASET* dataset = &m_Dataset;
    map.SetSources(
        [dataset](int, int index, int& width, int& height) {
          auto* tile = dynamic_cast<TILE_PALETTE_ENTRY*>(dataset->GetEntry(PALETTE_TILE, index));
          if (!tile)
            return false;
          width = tile->GetCellsX();
          height = tile->GetCellsY();
          return true;
        },
        [](int, int) -> TEXTURE* { return nullptr; });
    m_Boxes.m_Texts.clear();
  }
  void TearDown() override
  {
    m_App.GetGameWorld().SetGame(nullptr);
    m_Game.reset();
    m_App.GetGameWorld().Unload();
    SetApplicationDataset(nullptr);
  }

  // A location of the tile whose saved box is centred on (x, z).
  TEST_LOCATION* Add(const char* name, const char* tile, float x, float z)
  {
    TEST_LOCATION* location = NewLocation<TEST_LOCATION>(*m_Game);
    EXPECT_TRUE(location->InitialiseFrom(nullptr));
    location->GetNameProperty()->SetValue(TYPED_VALUE(name));
    location->SetPaletteEntry(m_Dataset.FindPaletteEntry(tile));
    location->SetBox(VECTOR3(x - 1, 0, z - 1), VECTOR3(x + 1, 3, z + 1));
    EXPECT_TRUE(location->RegisterWithGame());
    return location;
  }

  PLAYER_FOLDERS m_Folders;
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  APP m_App;
  BOX_RECORDER m_Boxes;
  OWNED<GAME> m_Game;
};
} // namespace

TEST_F(FIT_LOCATIONS_TEST, PlacementIIsLocationIAndEachGetsItsBox)
{
  // Given out of palette order, one off the map and one on a taken cell.
  TEST_LOCATION* room = Add("Room", "room.tile", -9, 3);       // column 1, row 0
  TEST_LOCATION* outside = Add("Outside", "room.tile", 9, 3);  // x > 0 is off the map
  TEST_LOCATION* hall = Add("Hall", "hall.tile", -21, 9);      // centred on column 3: columns 2..3, row 1
  TEST_LOCATION* overlap = Add("Overlap", "room.tile", -21, 9);
  ASSERT_EQ(m_Dataset.GetEntryCount(PALETTE_TILE), 2);
  ASSERT_NE(hall->GetPaletteEntry(), nullptr);
  ASSERT_EQ(hall->GetPaletteIndex(), 0);  // the dataset sorts "Hall" first
  ASSERT_EQ(room->GetPaletteIndex(), 1);

  EXPECT_EQ(m_App.FitLocationsIntoTileMap(m_Game.get()), 2);
  TILE_MAP& map = m_App.GetInterface().GetTileMap();
  ASSERT_EQ(map.GetPlacementCount(), 2);
  POINTER_ARRAY<GAME_OBJECT>& list = *m_Game->GetKindList(KIND_LOCATION);
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list[0], hall);
  EXPECT_EQ(list[1], room);
  EXPECT_EQ(list[2], outside);
  EXPECT_EQ(list[3], overlap);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(map.GetPlacementPaletteIndex(i), static_cast<LOCATION*>(list[i])->GetPaletteIndex());

  VECTOR3 minimum, maximum;
  hall->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(-24, 0, 6));
  EXPECT_EQ(maximum, VECTOR3(-12, 3, 12));
  room->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(-12, 0, 0));
  EXPECT_EQ(maximum, VECTOR3(-6, 3, 6));
  // The ones left out keep their saved boxes.
  outside->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(8, 0, 2));

  ASSERT_EQ(m_Boxes.m_Texts.size(), 2u);
  EXPECT_NE(m_Boxes.m_Texts[0].find("\"Outside\" (2) into tile map"), std::string::npos);
  EXPECT_NE(m_Boxes.m_Texts[1].find("\"Overlap\" (3) into tile map. Overlap?"), std::string::npos);
}

TEST_F(FIT_LOCATIONS_TEST, TheBuiltWorldShowsTheFirstStartAndMovesCarryTheContents)
{
  Add("Hall", "hall.tile", -21, 9);
  TEST_LOCATION* room = Add("Room", "room.tile", -9, 3);
  const std::pair<const char*, float> start[] = {
      {"Default Start Position X", 1.0f},    {"Default Start Position Y", 0.0f},
      {"Default Start Position Z", 2.0f},    {"Default Start Orientation X", 0.0f},
      {"Default Start Orientation Y", 0.0f}, {"Default Start Orientation Z", 0.0f},
      {"Default Start Orientation W", 1.0f}};
  for (const auto& [name, value] : start)
    room->GetProperties().Create(name, TYPED_VALUE(value));
  ASSERT_EQ(m_App.FitLocationsIntoTileMap(m_Game.get()), 2);
  // The player stands untouched (at its start, at a new player's height)
  // inside the room.
  PLAYER* player = m_Game->GetPlayer();
  ASSERT_NE(player, nullptr);
  player->SetPosition(VECTOR3(-9, 1, 3));
  player->SetStartPosition(VECTOR3(-9, 1, 3));
  TILE_MAP& map = m_App.GetInterface().GetTileMap();
  ASSERT_TRUE(m_Game->BuildWorld(map)) << (m_Boxes.m_Texts.empty() ? "" : m_Boxes.m_Texts.back());
  // The player moves to its room's start, which becomes its start, and view
  // 0 stands at its eyes. "Rotation" 0 turns the tile (and its start) half a
  // turn about (-9, 3).
  const VECTOR3 placed = player->GAME_ENTITY::GetPosition();
  EXPECT_NEAR(placed.x, -10.0f, 1e-4f);
  EXPECT_NEAR(placed.z, 1.0f, 1e-4f);
  EXPECT_EQ(player->GetStartPosition(), placed);
  const CAMERA_NODE& camera = m_App.GetGameWorld().GetView(0).m_Camera;
  const VECTOR3 eye = player->GetEyePosition();
  EXPECT_NEAR(camera.m_Position.x, -10.0f, 1e-4f);
  EXPECT_NEAR(camera.m_Position.y, eye.y, 1e-4f);
  EXPECT_GT(camera.m_Position.y, placed.y);
  EXPECT_NEAR(camera.m_Position.z, 1.0f, 1e-4f);
  EXPECT_NEAR(camera.m_Rotation.m[2][2], -1.0f, 1e-4f);
  EXPECT_NEAR(player->GetTransformState().m_Rotation.m[2][2], -1.0f, 1e-4f);

  // The room moves two cells along +z on the map; what stood in it follows.
  TEST_MOVABLE* box = new TEST_MOVABLE(m_Game.get());
  box->GetProperties().Create("Name", TYPED_VALUE("Box"));
  ASSERT_TRUE(box->InitialiseFrom(nullptr));
  ASSERT_TRUE(box->RegisterWithGame());
  box->SetPosition(VECTOR3(-10, 1, 4));
  ASSERT_EQ(map.MovePlacement(1, 2 * map.GetColumns() + 1, 0), 1);
  room->MoveWithContents();
  VECTOR3 minimum, maximum;
  room->GetLocationBox(minimum, maximum);
  EXPECT_EQ(minimum, VECTOR3(-12, 0, 12));
  EXPECT_EQ(box->GetPosition(), VECTOR3(-10, 1, 16));
}
