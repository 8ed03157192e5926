// The packaged sample made hostile and played by the real player in the
// test's own process: values a game may carry that would make loading or
// playing take work out of all proportion to the game. Each test measures
// the work by what the code under test counts, never by the clock.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/player_app.h"
#include "platform/window/message_box.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "world/game_world.h"
#include "world/pathfinder.h"

namespace
{
class HOSTILE_GAME : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes += text ? text : "";
      m_Boxes += "\n";
      return IDOK;
    });
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folders.Path() / "start" / "interface.dat", &problem)) << problem;
    const std::filesystem::path sample = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
    ASSERT_TRUE(ReadPackageGame(sample, m_Sample)) << sample;
    PrepareInProcessPlayer();
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // The sample with its game text replaced, written into the test's folder.
  std::filesystem::path WriteGame(const char* name, const std::string& text)
  {
    if (!WritePackageGame(m_Folders.Path(), name, m_Sample, text))
      return {};
    return m_Folders.Path() / name;
  }

  PLAYER_FOLDERS m_Folders;
  PACKAGE_GAME m_Sample;
  std::string m_Boxes;
};
} // namespace

// A sector side of one cell (below 1 counts as 1) splits a floor into
// hundreds of sectors. Loading measures the way from each sector to each
// exit of its location; the point each of those searches heads for is the
// same for every sector, and finding its nearest walkable area must not
// weigh every sector again for every sector and exit.
TEST_F(HOSTILE_GAME, OneCellSectorsKeepTheNearestWalkableSearchesLinear)
{
  const std::filesystem::path game =
    WriteGame("OneCell.playvarnel", WithLocationProperty(m_Sample.m_Text, "Corridor", "PF_MaxSector", "-1"));
  ASSERT_FALSE(game.empty());
  PLAYER_APP app;
  ASSERT_TRUE(StartGameInPlayer(app, game.string(), "-devmode")) << m_Boxes;
  const PATHFINDER& pathfinder = app.GetGameWorld().GetPathfinder();
  ASSERT_EQ(pathfinder.GetLocationCount(), 4);
  const PATH_LOCATION* corridor = pathfinder.GetLocation(2);
  // The corridor's open floor, 6 x 6 m, in quarter-metre cells.
  EXPECT_GT(corridor->m_Sectors.size(), 300u);
  for (const auto& sector : corridor->m_Sectors)
  {
    EXPECT_FLOAT_EQ(sector->GetWidth(), 0.25f);
    EXPECT_FLOAT_EQ(sector->GetDepth(), 0.25f);
  }
  EXPECT_EQ(corridor->m_Exits.size(), 2u);
  uint64_t sectors = 0;
  for (int i = 0; i < pathfinder.GetLocationCount(); ++i)
    sectors += pathfinder.GetLocation(i)->m_Sectors.size();
  // Each exit's point is looked up once over its location's sectors, and
  // each object the game places once more: a few passes over the sectors,
  // where a pass per sector and exit of the corridor would be hundreds.
  EXPECT_LT(pathfinder.GetNearestSearchSteps(), 20 * sectors);
}
