#pragma once
// A test suite sharing one dataset and world (made by MAKE_FIXTURE before
// its first test, removed after its last) with a game loaded per test from
// text and taken out again at the test's end.
#include <gtest/gtest.h>

#include <string>

#include "game/game.h"
#include "tests/objects/object_test_support.h"

template <TEST_DATASET_WORLD* (*MAKE_FIXTURE)()>
class OBJECT_GAME_TEST : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { s_Fixture = MAKE_FIXTURE(); }
  static void TearDownTestSuite()
  {
    delete s_Fixture;
    s_Fixture = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_Fixture->IsReady()); }
  void TearDown() override { UnloadGame(); }

  // The game of the text, replacing the test's earlier one; null when the
  // text does not load.
  GAME* LoadGame(const std::string& text)
  {
    UnloadGame();
    m_Game = LoadTestGame(s_Fixture->GameWorld(), text);
    return m_Game;
  }
  void UnloadGame() { UnloadTestGame(s_Fixture->GameWorld(), m_Game); }

  static inline TEST_DATASET_WORLD* s_Fixture = nullptr;
  GAME* m_Game = nullptr;
};
