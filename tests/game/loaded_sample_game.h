#pragma once
// The written sample game loaded for a test: written into a folder of its
// own, its dataset made the application's for the test (see
// sample_session.h), the game made from the written text and set on a world
// view. A test that walks or steers builds the game's world from the
// sample's tiles (the real pathfinder with it), may sit the rover and the
// robot out and starts the game with everything in the world. On the way out
// the game's objects leave the world, the view lets go of the game before
// the game goes, then unloads its world, and the session ends last.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "characters/character.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game_test_support.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/sample_location_map.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "world/game_world.h"
#include "world/tile_map.h"

// The step a test advances the sample game by, in seconds.
inline constexpr float SAMPLE_FRAME_SECONDS = 0.02f;
// The most frames a test waits for a walk or a use in the sample to end.
inline constexpr int SAMPLE_MAX_FRAMES = 3000;

// A direction along the ground: v without its height, made unit length.
inline VECTOR3 FlatDirection(VECTOR3 v)
{
  v.y = 0.0f;
  v.Normalise();
  return v;
}

class LOADED_SAMPLE_GAME
{
public:
  // Called with the data folder after the game is written, before its
  // dataset loads: files a test adds to the sample.
  using WRITE_EXTRA = std::function<bool(const std::filesystem::path& dataFolder)>;
  // Called once the dataset has loaded, before the game is made from it.
  using BEFORE_GAME = std::function<void(SAMPLE_SESSION& session)>;

  LOADED_SAMPLE_GAME() = default;
  ~LOADED_SAMPLE_GAME() { Close(); }
  LOADED_SAMPLE_GAME(const LOADED_SAMPLE_GAME&) = delete;
  LOADED_SAMPLE_GAME& operator=(const LOADED_SAMPLE_GAME&) = delete;

  // Writes the game, opens the session and loads the game; a failure names
  // the step that failed.
  ::testing::AssertionResult Load(const WRITE_EXTRA& writeExtra = {}, const BEFORE_GAME& beforeGame = {})
  {
    if (!WriteSampleGame(m_Folder.Path().c_str()))
      return ::testing::AssertionFailure() << "the sample game was not written";
    if (writeExtra && !writeExtra(m_Folder.Path()))
      return ::testing::AssertionFailure() << "the test's files were not written";
    m_Text = m_Folder.ReadFile("Sample.playvarnel");
    m_Session.emplace(m_Temp.Path());
    if (!m_Session->Open(m_Folder.Path()))
      return ::testing::AssertionFailure() << "the sample's dataset did not load";
    if (beforeGame)
      beforeGame(*m_Session);
    m_Game.reset(GAME::CreateFromText(&m_World, m_Text.c_str()));
    if (!m_Game)
      return ::testing::AssertionFailure() << "the written game did not load";
    m_World.SetGame(m_Game.get());
    return ::testing::AssertionSuccess();
  }
  // Load, then the game's world built from the sample's tiles with the
  // pathfinder's sectors, as the player builds a loaded game's.
  ::testing::AssertionResult LoadWorld(const WRITE_EXTRA& writeExtra = {}, const BEFORE_GAME& beforeGame = {})
  {
    ::testing::AssertionResult loaded = Load(writeExtra, beforeGame);
    if (!loaded)
      return loaded;
    TILE_MAP map;
    if (!MakeSampleLocationMap(map, m_Session->Dataset()) || !FitSampleLocations(*m_Game, map) ||
        !m_Game->BuildWorld(map))
      return ::testing::AssertionFailure() << "the sample's world was not built";
    return ::testing::AssertionSuccess();
  }
  // The rover and the robot stay out of the way (inactive).
  void SitOutMovers()
  {
    for (const char* name : {SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME})
      if (GAME_ENTITY* entity = Entity(name))
        entity->SetActive(false);
  }
  // The game running with all its objects in the world.
  ::testing::AssertionResult Start()
  {
    if (!m_Game)
      return ::testing::AssertionFailure() << "no game";
    m_Game->SetRunning(1);
    if (!m_Game->AddAllToWorld())
      return ::testing::AssertionFailure() << "the game's objects did not all go into the world";
    return ::testing::AssertionSuccess();
  }
  // LoadWorld, the movers sat out, and the game started.
  ::testing::AssertionResult StartWithoutMovers()
  {
    ::testing::AssertionResult loaded = LoadWorld();
    if (!loaded)
      return loaded;
    SitOutMovers();
    return Start();
  }
  // Ends the game (see the top) and the session; again, nothing.
  void Close()
  {
    CloseTestGame(m_World, m_Game);
    m_Session.reset();
  }

  // One frame of the game, the world's frame stamp moved on first (each
  // frame a new stamp, as the player's loop gives).
  void Frame(float seconds)
  {
    m_Stamp += 20;
    m_World.SetFrameStamp(m_Stamp);
    if (m_Game)
      m_Game->Update(seconds);
  }

  // The written game file's text.
  const std::string& Text() const { return m_Text; }
  // The folder the sample is written into.
  const std::filesystem::path& Folder() const { return m_Folder.Path(); }
  // Valid once Load has opened it.
  SAMPLE_SESSION& Session() { return *m_Session; }
  GAME_WORLD& World() { return m_World; }
  const GAME_WORLD& World() const { return m_World; }
  GAME* Game() const { return m_Game.get(); }
  // The game's world object of that name as an entity; null for none.
  GAME_ENTITY* Entity(const char* name) const
  {
    return m_Game ? dynamic_cast<GAME_ENTITY*>(m_Game->FindWorldObject(name)) : nullptr;
  }
  // The sample's guide; null before Load or when he is missing.
  CHARACTER* Guide() const
  {
    return m_Game ? dynamic_cast<CHARACTER*>(m_Game->FindWorldObject(SAMPLE_GUIDE_NAME)) : nullptr;
  }

private:
  TEMP_FOLDER m_Folder;
  TEMP_FOLDER m_Temp;
  uint32_t m_Stamp = 1000;
  std::string m_Text;
  std::optional<SAMPLE_SESSION> m_Session;
  GAME_WORLD m_World;
  OWNED<GAME> m_Game;
};
