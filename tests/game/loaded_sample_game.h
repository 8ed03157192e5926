#pragma once
// The written sample game loaded for a test: written into a folder of its
// own, its dataset made the application's for the test (see
// sample_session.h), the game made from the written text and set on a world
// view. On the way out the view lets go of the game before the game goes,
// then unloads its world, and the session ends last.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/game.h"
#include "game_test_support.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "world/game_world.h"

class LOADED_SAMPLE_GAME
{
public:
  LOADED_SAMPLE_GAME() = default;
  ~LOADED_SAMPLE_GAME()
  {
    m_World.SetGame(nullptr);
    m_Game.reset();
    m_World.Unload();
  }
  LOADED_SAMPLE_GAME(const LOADED_SAMPLE_GAME&) = delete;
  LOADED_SAMPLE_GAME& operator=(const LOADED_SAMPLE_GAME&) = delete;

  // Writes the game, opens the session and loads the game; a failure names
  // the step that failed.
  ::testing::AssertionResult Load()
  {
    if (!WriteSampleGame(m_Folder.Path().c_str()))
      return ::testing::AssertionFailure() << "the sample game was not written";
    m_Text = m_Folder.ReadFile("Sample.playvarnel");
    m_Session.emplace(m_Temp.Path());
    if (!m_Session->Open(m_Folder.Path()))
      return ::testing::AssertionFailure() << "the sample's dataset did not load";
    m_Game.reset(GAME::CreateFromText(&m_World, m_Text.c_str()));
    if (!m_Game)
      return ::testing::AssertionFailure() << "the written game did not load";
    m_World.SetGame(m_Game.get());
    return ::testing::AssertionSuccess();
  }

  // The written game file's text.
  const std::string& Text() const { return m_Text; }
  // Valid once Load has opened it.
  SAMPLE_SESSION& Session() { return *m_Session; }
  GAME_WORLD& World() { return m_World; }
  GAME* Game() const { return m_Game.get(); }

private:
  TEMP_FOLDER m_Folder;
  TEMP_FOLDER m_Temp;
  std::string m_Text;
  std::optional<SAMPLE_SESSION> m_Session;
  GAME_WORLD m_World;
  OWNED<GAME> m_Game;
};
