// "Restart Game" in the real player: the packaged sample, which starts at
// once, is opened again from its file and plays on (its clock runs) with no
// message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/game.h"
#include "tests/app/sample_player_fixture.h"
#include "ui/player_display.h"
#include "world/game_world.h"

namespace
{
class SAMPLE_RESTART : public SAMPLE_PLAYER_FIXTURE
{
protected:
  // The sample started in the player from its package on the command line.
  bool StartSample()
  {
    const std::filesystem::path game = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
    if (!std::filesystem::exists(game))
      return false;
    if (!g_Renderer)
      CreateGlobalRenderer();
    if (StartPlatformVideo())
      SDL_GL_LoadLibrary(nullptr);
    m_App = std::make_unique<PLAYER_APP>();
    const std::string commandLine = "\"" + game.string() + "\" -devmode";
    return m_App->Initialise(nullptr, commandLine.c_str(), 1) == 1;
  }
  float ElapsedTime() const
  {
    GAME* game = m_App->GetCurrentGame();
    const PROPERTY* elapsed = game ? game->GetProperties().Find("Elapsed Game Time") : nullptr;
    return elapsed ? elapsed->GetValue().AsFloat() : -1.0f;
  }
  int DisplayPage() { return m_App->GetInterface().GetPlayerDisplay()->GetPage(); }
};
} // namespace

TEST_F(SAMPLE_RESTART, RestartGameOpensTheSampleAgainAndItsClockRuns)
{
  ASSERT_TRUE(StartSample()) << (m_Boxes.empty() ? "" : m_Boxes.back());
  for (int i = 0; i < 5; ++i)
    RunPlayerFrame(*m_App);
  ASSERT_EQ(DisplayPage(), PLAYER_DISPLAY::PAGE_GAME);
  ASSERT_GT(ElapsedTime(), 0.0f) << "the sample starts at once";
  GAME* before = m_App->GetCurrentGame();
  ASSERT_NE(before, nullptr);

  // The game's own "Restart Game": taken on the next frame.
  ASSERT_EQ(before->OnRestartGame(), 1);
  RunPlayerFrame(*m_App);
  EXPECT_FALSE(m_App->IsRestartPending());
  ASSERT_NE(m_App->GetCurrentGame(), nullptr);
  EXPECT_TRUE(m_App->GetGameWorld().HasWorld());
  const float restarted = ElapsedTime();
  for (int i = 0; i < 5; ++i)
    RunPlayerFrame(*m_App);
  EXPECT_EQ(DisplayPage(), PLAYER_DISPLAY::PAGE_GAME);
  EXPECT_GT(ElapsedTime(), restarted) << "the clock runs again";
  for (const std::string& box : m_Boxes)
    ADD_FAILURE() << box;
}
