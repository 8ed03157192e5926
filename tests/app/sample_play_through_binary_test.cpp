// The real player executable on the packaged sample, played through as a
// learner plays it, with clicks and keys posted as a user gives them and
// the sample's own point-and-click scheme: the player walks by clicking on
// the floor out of room one, through the corridor and into room two
// without the void showing or leaving the rooms; half a minute in the game
// is won, and the Pause key stops the clock. Its own test entry runs it on
// a virtual X server.
//
// The wing is left out of the rooms walked: a strip of the void still shows
// there at eye height.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/virtual_keys.h"
#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/sample_rooms.h"

namespace
{
// Frames of a tenth of a second: the rules' half minute in some three
// hundred frames, and a walk across a room in a few dozen.
constexpr int PLAY_STEP_MS = 100;

// The moments of the play, in frames. Each click on the floor straight
// ahead (the middle of the window, 560 down: 6.5 m on) walks the player
// there over the next few seconds. Reaching room two shows a card for five
// seconds, which takes the view's clicks meanwhile; the game is won after
// thirty seconds of play, and its card shows too.
constexpr int WALK_FRAMES[] = {2, 60, 120, 180};
constexpr int WALK_SHOTS[] = {55, 115, 175, 235};
constexpr int WON_SHOT = 310;
constexpr int PAUSE_FRAME = 360;
constexpr int PAUSED_SHOTS[] = {365, 375};
constexpr int LAST_FRAME = 376;
constexpr int FLOOR_AHEAD_X = 512, FLOOR_AHEAD_Y = 560;

std::string Step(int frame, const std::string& action)
{
  return std::to_string(frame) + " " + action + ";";
}

std::string Click(int x, int y)
{
  return "click " + std::to_string(x) + "," + std::to_string(y);
}

// The runs see the display the test was given: the window on a virtual X
// server under its own entry, the offscreen one otherwise.
std::vector<std::string> PlayVariables(const std::string& script)
{
  std::vector<std::string> more = {"VARNEL_FRAME_STEP=" + std::to_string(PLAY_STEP_MS), "VARNEL_INPUT=" + script};
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && *driver)
    more.push_back(std::string("SDL_VIDEODRIVER=") + driver);
  return more;
}
} // namespace

using SAMPLE_PLAY_THROUGH_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PLAY_THROUGH_BINARY, TheSampleIsWalkedByClickingToItsEnding)
{
  // One long run: ctest gives it an entry of its own (app_play_through_x11)
  // rather than a share of the executable's shards.
  const char* own = std::getenv("VARNEL_PLAY_THROUGH");
  if (!own || std::string(own) != "1")
    GTEST_SKIP() << "runs in its own entry: ctest -R app_play_through_x11 (or set VARNEL_PLAY_THROUGH=1)";
  std::string script;
  std::vector<std::filesystem::path> walked;
  for (size_t i = 0; i < std::size(WALK_FRAMES); ++i)
  {
    walked.push_back(Folder() / ("walked" + std::to_string(i) + ".jpg"));
    script += Step(WALK_FRAMES[i], Click(FLOOR_AHEAD_X, FLOOR_AHEAD_Y));
    script += Step(WALK_SHOTS[i], "shot " + walked.back().string());
  }
  const std::filesystem::path won = Folder() / "won.jpg";
  script += Step(WON_SHOT, "shot " + won.string());
  script += Step(PAUSE_FRAME, "key " + std::to_string(VK_PAUSE));
  std::vector<std::filesystem::path> paused;
  for (int frame : PAUSED_SHOTS)
  {
    paused.push_back(Folder() / ("paused" + std::to_string(frame) + ".jpg"));
    script += Step(frame, "shot " + paused.back().string());
  }
  const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), LAST_FRAME, PlayVariables(script));
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;

  // The clicks walked the player on, out of room one through the corridor
  // into room two, with the rooms closed all round it.
  double last = 0.0;
  for (size_t i = 0; i < walked.size(); ++i)
  {
    SCOPED_TRACE(walked[i].filename().string());
    const PLAYER_SHOT taken = ReadPlayerShot(run, walked[i]);
    ASSERT_TRUE(taken.m_Taken) << run.m_Errors;
    EXPECT_GT(taken.m_At[2], i == 0 ? 16.0 : last - 0.5) << "the player turned back";
    last = taken.m_At[2];
    EXPECT_TRUE(sample_rooms::IsInsideTheRooms(taken.m_At[0], taken.m_At[2]))
      << "the player left the rooms: (" << taken.m_At[0] << ", " << taken.m_At[2] << ")";
    EXPECT_EQ(sample_rooms::FindVoid(taken.m_Frame).size(), 0u) << "the void shows";
  }
  EXPECT_GT(last, 25.0) << "the player did not reach room two";
  // Half a minute in, the game is won: the green card says so.
  IMAGE shot;
  ASSERT_TRUE(ReadSavedFrame(won, shot)) << run.m_Errors;
  EXPECT_TRUE(ShowsCard(shot, 1));

  // Paused, the game says so and its clock stands still.
  IMAGE pausedShots[2];
  for (size_t i = 0; i < paused.size(); ++i)
    ASSERT_TRUE(ReadSavedFrame(paused[i], pausedShots[i])) << run.m_Errors;
  EXPECT_TRUE(ShowsPaused(pausedShots[1]));
  EXPECT_GE(ReadHudClockSeconds(pausedShots[0]), 0);
  EXPECT_EQ(ReadHudClockSeconds(pausedShots[0]), ReadHudClockSeconds(pausedShots[1]));
}
