// The real player executable, headless, on the packaged sample with its
// times shortened: the game's deciding rules say what they did. When the
// game is won a green card says so; when the countdown reaches zero a red
// card says that time is up, and a few seconds later the game ends and the
// player closes by itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tools/sample_media.h"

namespace
{
// Four seconds of `game` in frames of a tenth of a second; its last frame,
// read back into `frame`.
::testing::AssertionResult PlayFourSeconds(const std::filesystem::path& folder, const std::filesystem::path& game,
                                           IMAGE& frame)
{
  const std::filesystem::path framePath = folder / (game.stem().string() + ".jpg");
  const RUN_RESULT run = RunSampleHeadless(folder, game, 40,
                                           {"VARNEL_FRAME_STEP=100", "VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
  if (run.m_ExitCode != 0 || !ReadSavedFrame(framePath, frame))
    return ::testing::AssertionFailure() << "exit " << run.m_ExitCode << "\n" << run.m_Errors;
  return ::testing::AssertionSuccess();
}

// The package copied into `folder` as `name` with `change` made to its game
// text; empty when the package cannot be read or written or the change
// changes nothing.
template <typename CHANGE>
std::filesystem::path WriteChangedCopy(const std::filesystem::path& folder, const std::filesystem::path& package,
                                       const char* name, CHANGE change)
{
  PACKAGE_GAME game;
  if (!ReadPackageGame(package, game))
    return {};
  const std::string text = change(game.m_Text);
  if (text == game.m_Text || !WritePackageGame(folder, name, game, text))
    return {};
  return folder / name;
}
} // namespace

using SAMPLE_ENDING_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_ENDING_BINARY, WinningShowsThatTheGameIsWon)
{
  // The same game won after two seconds in place of thirty.
  const std::filesystem::path game =
    WriteChangedCopy(Folder(), Game(), "Early.playvarnel", [](const std::string& text) {
      return WithPropertyAfter(text, ">Survive thirty seconds<", "Cause Property Level", "2");
    });
  ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied with an earlier win";

  IMAGE frame;
  ASSERT_TRUE(PlayFourSeconds(Folder(), game, frame));
  EXPECT_TRUE(ShowsCard(frame, 1));
  // The game goes on: three minutes less the time played.
  EXPECT_NEAR(ReadHudClockSeconds(frame), 180 - 4, 2);
}

TEST_F(SAMPLE_ENDING_BINARY, TheCountdownAtZeroSaysTimeIsUpAndEndsTheGame)
{
  // The same game with two seconds on its clock and none added as it
  // starts.
  const std::filesystem::path game =
    WriteChangedCopy(Folder(), Game(), "Short.playvarnel", [](const std::string& text) {
      return WithPropertyAfter(WithGameProperty(text, "Initial Countdown", "2"),
                               std::string(">") + SAMPLE_START_RULE + "<", "Effect Method Parameter", "0");
    });
  ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied with a shorter countdown";

  // Four seconds of play: the countdown ran out at two. Left alone, the
  // game ends by itself long before the frame limit: the player closes
  // without reaching the frame that would be saved.
  const std::filesystem::path fourSeconds = Folder() / "four_seconds.jpg";
  const std::filesystem::path neverPath = Folder() / "never.jpg";
  const RUN_RESULT ended =
    RunSampleHeadless(Folder(), game, 200,
                      {"VARNEL_FRAME_STEP=100", "VARNEL_INPUT=40 shot " + fourSeconds.string(),
                       "VARNEL_SAVE_LAST_FRAME=" + neverPath.string()});
  EXPECT_EQ(ended.m_ExitCode, 0) << ended.m_Errors;
  EXPECT_FALSE(std::filesystem::exists(neverPath)) << ended.m_Errors;
  IMAGE frame;
  ASSERT_TRUE(ReadSavedFrame(fourSeconds, frame)) << ended.m_Errors;
  EXPECT_EQ(ReadHudClockSeconds(frame), 0);
  EXPECT_TRUE(ShowsCard(frame, 0));
}
