// The running game: one frame's fixed order, pause, the clock and countdown,
// building the world into a temporary file its user data owns, loading a
// game's world only from the dataset or the user data's own copy, the plates
// a saved game carries, putting objects into the world and taking them out,
// and the spoken line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "core/object_memory_writer.h"
#include "game/dataset.h"
#include "game/user_data.h"
#include "game_test_support.h"
#include "platform/files/files.h"
#include "tests/support/temp_folder.h"
#include "tests/world/tile_test_support.h"
#include "world/game_world.h"
#include "world/tile_world_build.h"

namespace
{
// A world object that writes what is asked of it into a shared log.
class RECORDING_OBJECT : public TEST_ENTITY
{
public:
  RECORDING_OBJECT(GAME* game, int kind, std::vector<std::string>* log) : TEST_ENTITY(game, kind), m_Log(log) {}
  bool Update(float seconds) override
  {
    m_Log->push_back(std::string("update ") + GetName());
    return GAME_OBJECT::Update(seconds);
  }
  void ResetEvents() override { m_Log->push_back(std::string("reset ") + GetName()); }
  void FollowStackBase(float) override { m_Log->push_back(std::string("stack ") + GetName()); }
  bool AddToWorld() override
  {
    m_Log->push_back(std::string("add ") + GetName());
    m_InWorld = !m_RefuseAdd;
    return !m_RefuseAdd;
  }
  bool RemoveFromWorld() override
  {
    m_Log->push_back(std::string("remove ") + GetName());
    m_InWorld = m_RefuseRemove;
    return !m_RefuseRemove;
  }
  bool IsInWorld() const override { return m_InWorld; }
  void ApplyStacking() override { m_Log->push_back(std::string("apply ") + GetName()); }
  void ClearStacking() override { m_Log->push_back(std::string("clear ") + GetName()); }
  bool OnDeactivated() override
  {
    m_Log->push_back(std::string("deactivated ") + GetName());
    m_InWorld = false;
    return true;
  }

  std::vector<std::string>* m_Log;
  bool m_InWorld = false;
  bool m_RefuseAdd = false;
  bool m_RefuseRemove = false;
};

std::string ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game with a world in its own temporary folder, a dataset whose tiles
// folder holds one tile, and every message box recorded.
class RunningGameTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char* old = std::getenv("TMPDIR");
    m_OldTemp = old ? old : "";
    m_HadTemp = old != nullptr;
    setenv("TMPDIR", m_Temp.Path().c_str(), 1);
    ASSERT_TRUE(m_Frame.SetTempFolder(nullptr));
    const auto tile = WriteTestTile(MakeTestTile({.m_Doorways = TEST_TILE_PLUS_X}));
    m_Data.WriteFile("Tiles/room.til", std::string(tile.begin(), tile.end()));
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().c_str()));
    SetApplicationDataset(&m_Dataset);
    m_Game = NewGame();
    ASSERT_TRUE(m_Game);
    m_Input.m_Palette.push_back({"room.til", "plate.obj"});
    m_Input.m_Placements.push_back({0, 0, 0, 1, 1, 2});
    m_Input.m_Reader = m_Dataset.GetKindSource(PALETTE_TILE);
    // The dataset's missing folders are no concern here.
    m_Boxes.m_Texts.clear();
  }

  void TearDown() override
  {
    m_Game.reset();
    m_World.Unload();
    SetApplicationDataset(nullptr);
    USER_DATA::SetEmbedFilesOnSave(false);
    SetLogMessageHook({});
    if (m_HadTemp)
      setenv("TMPDIR", m_OldTemp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  OWNED<GAME> NewGame(const char* text = nullptr)
  {
    if (text)
      return OWNED<GAME>(GAME::CreateFromText(&m_World, text));
    OWNED<GAME> game(new GAME(&m_World));
    if (!game->InitialiseFrom(nullptr))
      return nullptr;
    return game;
  }

  RECORDING_OBJECT* Add(const char* name, int kind)
  {
    return AddToGame<RECORDING_OBJECT>(*m_Game, name, kind, &m_Log);
  }

  // A built world: one location, one tile.
  bool Build()
  {
    if (m_Game->GetKindList(KIND_LOCATION)->GetCount() == 0)
      AddToGame<TEST_ENTITY>(*m_Game, "Room", KIND_LOCATION);
    return m_Game->BuildWorldFromTiles(m_Input);
  }

  std::string WorldFile() { return m_Game->GetProperties().Find("WorldFile")->GetValue().AsText(); }
  // The world file as the host names it.
  std::filesystem::path WorldPath() { return ToHostPath(WorldFile().c_str()); }
  float Number(const char* name) { return m_Game->GetProperties().Find(name)->GetValue().AsFloat(); }
  void SetNumber(const char* name, float value)
  {
    m_Game->GetProperties().Find(name)->SetValue(TYPED_VALUE(value));
  }
  int TempFileCount()
  {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_Temp.Path()))
      count += entry.path().filename().string().rfind("halv_varnel_player_", 0) == 0;
    return count;
  }

  TEMP_FOLDER m_Temp;
  TEMP_FOLDER m_Data;
  std::string m_OldTemp;
  bool m_HadTemp = false;
  APP_FRAME m_Frame;
  BOX_RECORDER m_Boxes;
  DATASET m_Dataset;
  GAME_WORLD m_World;
  OWNED<GAME> m_Game;
  TILE_WORLD_INPUT m_Input;
  std::vector<std::string> m_Log;
};

TEST_F(RunningGameTest, OneFrameRunsInItsFixedOrder)
{
  ASSERT_TRUE(Build());
  // Added out of order: the frame, not the adding, sets the order.
  for (auto [name, kind] : std::vector<std::pair<const char*, int>>{{"rule", KIND_RULE},
                                                                    {"location", KIND_LOCATION},
                                                                    {"trigger", KIND_TRIGGER},
                                                                    {"widget", KIND_GPI_WIDGET},
                                                                    {"media", KIND_MEDIA},
                                                                    {"character", KIND_CHARACTER},
                                                                    {"door", KIND_DOOR},
                                                                    {"effect", KIND_SPECIAL_EFFECT},
                                                                    {"aprop", KIND_ACTIVE_PROP},
                                                                    {"pickup", KIND_PICKUP},
                                                                    {"prop", KIND_PROP}})
    Add(name, kind);
  m_Game->SetRunning(1);
  ASSERT_TRUE(m_Game->Update(0.25f));
  const std::vector<std::string> expected = {
      "update prop", "update pickup", "update aprop", "update effect", "update door", "update character",
      // Stacking walks the world lists: locations, characters, props, doors,
      // active props, pickups, triggers, the player, effects.
      "stack location", "stack character", "stack prop", "stack door", "stack aprop", "stack pickup",
      "stack trigger", "stack effect", "update media", "update widget", "update trigger", "update location",
      "update rule", "reset location", "reset character", "reset prop", "reset door", "reset aprop",
      "reset pickup", "reset trigger", "reset effect", "reset media", "reset widget"};
  EXPECT_EQ(m_Log, expected);
  EXPECT_FLOAT_EQ(Number("Elapsed Game Time"), 0.25f);

  // Rules wait for the game to start.
  m_Log.clear();
  m_Game->SetRunning(0);
  m_Game->Update(0.25f);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "update rule"), 0);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "update prop"), 1);
}

TEST_F(RunningGameTest, PauseStopsTheClockAndNoWorldKeepsEverything)
{
  Add("prop", KIND_PROP);
  Add("rule", KIND_RULE);
  m_Game->SetRunning(1);
  SetNumber("Current Countdown", 10.0f);
  // Without a world nothing moves, not even the clock.
  EXPECT_FALSE(m_Game->Update(1.0f));
  EXPECT_FLOAT_EQ(Number("Elapsed Game Time"), 0.0f);
  EXPECT_TRUE(m_Log.empty());

  ASSERT_TRUE(Build());
  SetNumber("Current Countdown", 10.0f);
  // Paused, the countdown loses nothing and nothing else runs.
  m_Game->SetPaused(1);
  EXPECT_TRUE(m_Game->Update(1.0f));
  EXPECT_TRUE(m_Log.empty());
  EXPECT_FLOAT_EQ(Number("Elapsed Game Time"), 0.0f);
  EXPECT_FLOAT_EQ(Number("Current Countdown"), 10.0f);
  // Resumed, it goes on from there.
  m_Game->SetPaused(0);
  m_Game->Update(1.0f);
  EXPECT_FALSE(m_Log.empty());
  EXPECT_FLOAT_EQ(Number("Elapsed Game Time"), 1.0f);
  EXPECT_FLOAT_EQ(Number("Current Countdown"), 9.0f);
}

TEST_F(RunningGameTest, TimersFollowTheRateAndStopAtZero)
{
  ASSERT_TRUE(Build());
  struct CASE
  {
    float m_Rate, m_Countdown, m_Frame, m_Expected;
  };
  const CASE cases[] = {
      {1.0f, 10.0f, 0.5f, 9.5f}, {0.0f, 10.0f, 3.0f, 10.0f}, // rate 0: never moves
      {-2.0f, 10.0f, 0.5f, 11.0f},                           // negative: counts up
      {4.0f, 1.0f, 1.0f, 0.0f},                              // never below 0
      {1.0f, 7.0f, 0.0f, 7.0f},                              // a frame of 0 changes nothing
      {1.0f, -5.0f, 0.1f, 0.0f},                             // a negative countdown is cleared
  };
  for (const CASE& c : cases)
  {
    SetNumber("Countdown Rate", c.m_Rate);
    SetNumber("Current Countdown", c.m_Countdown);
    const float elapsed = Number("Elapsed Game Time");
    m_Game->Update(c.m_Frame);
    EXPECT_FLOAT_EQ(Number("Current Countdown"), c.m_Expected) << c.m_Rate << " " << c.m_Countdown;
    EXPECT_FLOAT_EQ(Number("Elapsed Game Time"), elapsed + c.m_Frame);
  }
  // "Reduce Time By" may leave the countdown below zero until the next frame.
  SetNumber("Current Countdown", 5.0f);
  PROPERTY amount("SubtractAmount", TYPED_VALUE(8));
  EXPECT_TRUE(m_Game->GetMethods().Invoke("Reduce Time By", &amount));
  EXPECT_FLOAT_EQ(Number("Current Countdown"), -3.0f);
  PROPERTY add("AddAmount", TYPED_VALUE(2));
  EXPECT_TRUE(m_Game->GetMethods().Invoke("Add To Time", &add));
  EXPECT_FLOAT_EQ(Number("Current Countdown"), -1.0f);
  m_Game->Update(0.01f);
  EXPECT_FLOAT_EQ(Number("Current Countdown"), 0.0f);
}

TEST_F(RunningGameTest, BuildWorldWritesAFileItsUserDataOwns)
{
  SetNumber("Initial Countdown", 120.0f);
  SetNumber("Current Countdown", 3.0f);
  m_Game->GetProperties().Find("Save World")->SetValue(TYPED_VALUE(true));
  ASSERT_TRUE(Build());
  EXPECT_TRUE(m_World.HasWorld());
  EXPECT_EQ(m_World.GetBlankingPlateCount(), 1); // the open doorway
  EXPECT_FLOAT_EQ(Number("Current Countdown"), 120.0f);
  const std::string file = WorldFile();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(std::filesystem::exists(WorldPath()));
  EXPECT_FALSE(ReadBytes(WorldPath()).empty());
  const int index = FindUserData(m_Game.get(), file.c_str(), USER_DATA_WORLD);
  ASSERT_GE(index, 0);
  auto* data = static_cast<USER_DATA*>(m_Game->GetKindList(KIND_USER_DATA)->GetAt(index));
  EXPECT_STREQ(data->GetOwnedFile(), file.c_str());
  EXPECT_EQ(data->GetIncludeInSave(), 1);
  // "Save World" keeps deciding whether the world is saved.
  m_Game->GetProperties().Find("Save World")->SetValue(TYPED_VALUE(false));
  EXPECT_EQ(data->GetIncludeInSave(), 0);

  // A rebuild replaces the world; the game's end takes the last file with it.
  ASSERT_TRUE(Build());
  const std::filesystem::path second = WorldPath();
  EXPECT_NE(WorldFile(), file);
  EXPECT_TRUE(std::filesystem::exists(second));
  m_Game.reset();
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(RunningGameTest, FailedBuildsReportAndLeaveNoFileBehind)
{
  SetNumber("Initial Countdown", 60.0f);
  std::vector<std::string> trace;
  SetLogMessageHook([&trace](const char* text) { trace.emplace_back(text); });

  // No locations.
  EXPECT_FALSE(m_Game->BuildWorldFromTiles(m_Input));
  ASSERT_EQ(m_Boxes.m_Texts.size(), 1u);
  EXPECT_EQ(m_Boxes.m_Texts[0], "You must add some locations first");
  EXPECT_FLOAT_EQ(Number("Current Countdown"), 60.0f);

  // A tile that is not there.
  m_Boxes.m_Texts.clear();
  m_Input.m_Palette[0].m_FileName = "missing.til";
  EXPECT_FALSE(Build());
  ASSERT_FALSE(m_Boxes.m_Texts.empty());
  EXPECT_EQ(m_Boxes.m_Texts.back(), "Failed to build world from tile map");
  EXPECT_EQ(TempFileCount(), 0);
  EXPECT_FALSE(m_World.HasWorld());

  // The world is built but no user data can take its file (the dataset that
  // finds world files is gone): the build fails and the file goes.
  m_Input.m_Palette[0].m_FileName = "room.til";
  FILEREADER_FOLDER tiles((m_Data.Path() / "Tiles").string().c_str());
  m_Input.m_Reader = &tiles;
  SetApplicationDataset(nullptr);
  EXPECT_FALSE(Build());
  EXPECT_EQ(TempFileCount(), 0);
  EXPECT_EQ(WorldFile(), "");
  EXPECT_FALSE(m_World.HasWorld());
  EXPECT_EQ(m_Game->GetKindList(KIND_USER_DATA)->GetCount(), 0);
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& t) { return t.rfind("Unexpected error: GAME line", 0) == 0; }),
            trace.end());
}

TEST_F(RunningGameTest, AGamesWorldOpensOnlyFromTheDatasetOrItsOwnCopy)
{
  ASSERT_TRUE(Build());
  const std::string bytes = ReadBytes(WorldPath());
  m_Game.reset();
  m_World.Unload();
  ASSERT_FALSE(bytes.empty());

  // A world file in the tiles folder, one beside the temporary files only,
  // and the same bytes carried in the game itself.
  m_Data.WriteFile("Tiles/Sample.wld", bytes);
  m_Temp.WriteFile("Loose.wld", bytes);
  // The game as saved, with and without the bytes of its world.
  std::string plain, embedded;
  {
    OWNED<GAME> carrier = NewGame();
    carrier->GetProperties().Find("WorldFile")->SetValue(TYPED_VALUE("Sample.wld"));
    ASSERT_TRUE(GetUserDataFile(carrier.get(), "Sample.wld", USER_DATA_WORLD, 1));
    plain = SaveGameText(*carrier);
    USER_DATA::SetEmbedFilesOnSave(true);
    embedded = SaveGameText(*carrier);
    USER_DATA::SetEmbedFilesOnSave(false);
  }
  std::string loosePlain = plain;
  for (size_t at; (at = loosePlain.find("Sample.wld")) != std::string::npos;)
    loosePlain.replace(at, 10, "Loose.wld");

  // From the dataset's tiles.
  OWNED<GAME> fromTiles = NewGame(plain.c_str());
  ASSERT_TRUE(fromTiles);
  // Reading the game leaves the shared world alone until it is asked for.
  EXPECT_FALSE(m_World.HasWorld());
  EXPECT_TRUE(fromTiles->LoadWorld());
  EXPECT_TRUE(m_World.HasWorld());
  EXPECT_FALSE(fromTiles->LoadWorld()); // one is loaded already
  fromTiles.reset();
  m_World.Unload();

  // A file that is merely findable in the temporary folder, here also the
  // current folder, is not the user data's own copy: it is not opened.
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(m_Temp.Path());
  OWNED<GAME> loose = NewGame(loosePlain.c_str());
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->LoadWorld());
  std::filesystem::current_path(current);
  EXPECT_FALSE(m_World.HasWorld());
  loose.reset();

  // The bytes the game carries, once extracted, are its own copy. The tiles
  // folder no longer has the file.
  std::filesystem::remove(m_Data.Path() / "Tiles" / "Sample.wld");
  OWNED<GAME> carried = NewGame(embedded.c_str());
  ASSERT_TRUE(carried);
  EXPECT_TRUE(carried->LoadWorld());
  EXPECT_TRUE(m_World.HasWorld());
}

TEST_F(RunningGameTest, SavedGamesCarryThePlatesOnlyWithTheirFiles)
{
  ASSERT_TRUE(Build());
  EXPECT_EQ(SaveGameText(*m_Game).find(BLANKING_PLATES_ATTRIBUTE), std::string::npos);
  USER_DATA::SetEmbedFilesOnSave(true);
  EXPECT_NE(SaveGameText(*m_Game).find(BLANKING_PLATES_ATTRIBUTE), std::string::npos);
}

TEST_F(RunningGameTest, ObjectsGoIntoTheWorldInListOrderAndOut)
{
  RECORDING_OBJECT* prop = Add("prop", KIND_PROP);
  RECORDING_OBJECT* location = Add("location", KIND_LOCATION);
  RECORDING_OBJECT* trigger = Add("trigger", KIND_TRIGGER);
  Add("rule", KIND_RULE); // not a world object
  trigger->SetActive(false);
  m_Log.clear();
  EXPECT_TRUE(m_Game->AddAllToWorld());
  const std::vector<std::string> added = {"add location", "add prop",   "add trigger", "deactivated trigger",
                                          "apply location", "apply prop", "apply trigger"};
  EXPECT_EQ(m_Log, added);
  EXPECT_FALSE(trigger->IsInWorld());

  m_Log.clear();
  EXPECT_TRUE(m_Game->RemoveAllFromWorld());
  EXPECT_EQ(m_Log, (std::vector<std::string>{"clear location", "remove location", "clear prop", "remove prop"}));

  // A refusal stops at the object, named, leaving those before it in.
  prop->m_RefuseAdd = true;
  m_Log.clear();
  EXPECT_FALSE(m_Game->AddAllToWorld());
  EXPECT_EQ(m_Log, (std::vector<std::string>{"add location", "add prop"}));
  EXPECT_TRUE(location->IsInWorld());
  ASSERT_FALSE(m_Boxes.m_Texts.empty());
  EXPECT_EQ(m_Boxes.m_Texts.back(), "Failed to add prop to the world");
  location->m_RefuseRemove = true;
  EXPECT_FALSE(m_Game->RemoveAllFromWorld());
  EXPECT_EQ(m_Boxes.m_Texts.back(), "Failed to remove location from the world");
  location->m_RefuseRemove = false;

  // An object with no place in the world is refused.
  OWNED<GAME> other = NewGame();
  AddToGame<TEST_ENTITY>(*other, "Plain", KIND_PROP);
  EXPECT_FALSE(other->AddAllToWorld());
  EXPECT_EQ(m_Boxes.m_Texts.back(), "Failed to add Plain to the world");
  // Triggers without a shape refuse a display value; no triggers, no refusal.
  EXPECT_FALSE(m_Game->SetTriggerShapesVisible(0));
  EXPECT_TRUE(other->SetTriggerShapesVisible(0));
}

TEST_F(RunningGameTest, SpokenLinesKeepThePreviousOneForAnEmptyText)
{
  GAME_OBJECT* speaker = Add("speaker", KIND_CHARACTER);
  void* first = std::malloc(8);
  EXPECT_TRUE(m_Game->SetSpeech("Hello", first, 0, speaker));
  void* refused = std::malloc(8);
  EXPECT_FALSE(m_Game->SetSpeech("", refused, 0, nullptr));
  std::free(refused); // not taken
  EXPECT_EQ(m_Game->GetSpokenText(), "Hello");
  EXPECT_EQ(m_Game->GetSpeechData(), first);
  EXPECT_EQ(m_Game->GetSpeaker(), speaker);
  EXPECT_TRUE(m_Game->SetSpeech("Again", std::malloc(4), 0, speaker)); // the first is freed
  m_Game->ClearSpeech();
  EXPECT_EQ(m_Game->GetSpokenText(), "");
  EXPECT_EQ(m_Game->GetSpeechData(), nullptr);
  EXPECT_EQ(m_Game->GetSpeaker(), nullptr);
}

TEST_F(RunningGameTest, DeletingALocationTakesTheBuiltWorldAway)
{
  // The application's interface holds the location map; its frame and
  // dataset are now the ones user data reads through.
  APP app;
  ASSERT_TRUE(app.SetTempFolder(nullptr));
  SetApplicationDataset(&m_Dataset);
  ASSERT_TRUE(Build());
  const std::filesystem::path file = WorldPath();
  RECORDING_OBJECT* prop = Add("prop", KIND_PROP);
  prop->m_InWorld = true;
  GAME_OBJECT* location = m_Game->FindObject("Room");
  ASSERT_TRUE(location);
  EXPECT_TRUE(m_Game->DeleteObject(location));
  // The world without it is stale: unloaded, its objects out, its file gone.
  EXPECT_FALSE(m_World.HasWorld());
  EXPECT_FALSE(prop->IsInWorld());
  EXPECT_EQ(WorldFile(), "");
  EXPECT_EQ(m_Game->GetKindList(KIND_USER_DATA)->GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Any other world object only leaves the world.
  prop->m_InWorld = true;
  EXPECT_TRUE(m_Game->DeleteObject(prop));
  EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "remove prop"), m_Log.end());
}
} // namespace
