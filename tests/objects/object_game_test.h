#pragma once
// A test suite sharing one dataset and world (made by MAKE_FIXTURE before
// its first test, removed after its last) with a game loaded per test from
// text and taken out again at the test's end.
#include <gtest/gtest.h>

#include <string>

#include "game/game.h"
#include "objects/particle_effect.h"
#include "tests/objects/object_test_support.h"
#include "world/world.h"
#include "world/world_entry.h"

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

  // Deletes the game while its world stays (the world outlives the game)
  // and checks that the world keeps nothing of it: as many dynamic lights
  // as `lights`, and no particle node among its entries.
  void ExpectGameLeavesNoTrace(int lights)
  {
    s_Fixture->GameWorld().SetGame(nullptr);
    if (m_Game)
      m_Game->Release();
    m_Game = nullptr;
    const WORLD* world = s_Fixture->GameWorld().GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->m_DynamicLights.GetCount(), lights);
    for (const WORLD_ENTRY* entry : world->m_Entries)
      EXPECT_FALSE(entry && dynamic_cast<const PARTICLE_EFFECT*>(entry->m_Owner));
  }

  static inline TEST_DATASET_WORLD* s_Fixture = nullptr;
  GAME* m_Game = nullptr;
};
