// The real player executable, headless, on the packaged sample, walking with
// the up arrow held: the Pause key, pressed as a user presses it, stops the
// clock and the walk and says so over the view; pressed again, both go on
// from where they stood.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/window/virtual_keys.h"
#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"

namespace
{
// Frames of a tenth of a second, so that a few dozen of them move the clock
// by whole seconds.
constexpr int PAUSE_FRAME_STEP_MS = 100;
// Pause at frame 6, shots at 10 and 30 (two seconds paused), resumed at 31,
// shot at 61 (three seconds played since).
constexpr int PAUSE_AT_FRAME = 6;
constexpr int EARLY_SHOT = 10;
constexpr int LATE_SHOT = 30;
constexpr int RESUME_AT_FRAME = 31;
constexpr int RESUMED_SHOT = 61;

struct PAUSE_SHOT
{
  PLAYER_SHOT m_Shot;
  int m_Clock = -1;
};

PAUSE_SHOT ReadPauseShot(const RUN_RESULT& run, const std::filesystem::path& path)
{
  PAUSE_SHOT shot;
  shot.m_Shot = ReadPlayerShot(run, path);
  if (shot.m_Shot.m_Taken)
    shot.m_Clock = ReadHudClockSeconds(shot.m_Shot.m_Frame);
  return shot;
}

double DistanceOnTheFloor(const double (&from)[3], const double (&to)[3])
{
  return std::hypot(to[0] - from[0], to[2] - from[2]);
}

} // namespace

using SAMPLE_PAUSE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PAUSE_BINARY, PauseStopsTheClockAndTheWalkAndResumingGoesOn)
{
  const std::filesystem::path early = Folder() / "early.jpg", late = Folder() / "late.jpg",
                              resumed = Folder() / "resumed.jpg";
  const std::string pause = " key " + std::to_string(VK_PAUSE);
  const std::string script = std::to_string(PAUSE_AT_FRAME) + pause + ";" + std::to_string(EARLY_SHOT) + " shot " +
                             early.string() + ";" + std::to_string(LATE_SHOT) + " shot " + late.string() + ";" +
                             std::to_string(RESUME_AT_FRAME) + pause + ";" + std::to_string(RESUMED_SHOT) +
                             " shot " + resumed.string();
  const PLAYED_WALK walk = ReadPlayedWalk(RunSampleHeadless(Folder(), Game(), RESUMED_SHOT,
                                                            {"VARNEL_HOLD_KEY=" + std::to_string(VK_UP),
                                                             "VARNEL_FRAME_STEP=" +
                                                               std::to_string(PAUSE_FRAME_STEP_MS),
                                                             "VARNEL_INPUT=" + script}),
                                          VK_UP);
  ASSERT_EQ(walk.m_Run.m_ExitCode, 0) << walk.m_Run.m_Errors;
  ASSERT_TRUE(walk.m_Logged) << walk.m_Run.m_Errors;
  const PAUSE_SHOT shots[3] = {ReadPauseShot(walk.m_Run, early), ReadPauseShot(walk.m_Run, late),
                               ReadPauseShot(walk.m_Run, resumed)};
  for (const PAUSE_SHOT& shot : shots)
  {
    ASSERT_TRUE(shot.m_Shot.m_Taken) << walk.m_Run.m_Errors;
    ASSERT_GE(shot.m_Clock, 0) << "the clock cannot be read";
  }
  const PAUSE_SHOT& paused = shots[0];
  const PAUSE_SHOT& stillPaused = shots[1];
  const PAUSE_SHOT& goingOn = shots[2];
  // The walk had begun before the pause.
  const double walked = DistanceOnTheFloor(walk.m_Start, paused.m_Shot.m_At);
  EXPECT_GT(walked, 0.2);

  // Two more seconds paused: the clock shows the same time, the player
  // stands where he stood, and the view says that the game is paused.
  EXPECT_EQ(stillPaused.m_Clock, paused.m_Clock);
  EXPECT_NEAR(stillPaused.m_Shot.m_At[0], paused.m_Shot.m_At[0], 0.001);
  EXPECT_NEAR(stillPaused.m_Shot.m_At[2], paused.m_Shot.m_At[2], 0.001);
  EXPECT_TRUE(ShowsPaused(paused.m_Shot.m_Frame));
  EXPECT_TRUE(ShowsPaused(stillPaused.m_Shot.m_Frame));

  // Resumed: the three seconds played since are gone from the countdown,
  // the walk went on, and the sign is gone.
  EXPECT_NEAR(goingOn.m_Clock, paused.m_Clock - 3, 1);
  EXPECT_GT(DistanceOnTheFloor(walk.m_Start, goingOn.m_Shot.m_At), walked + 0.3);
  EXPECT_FALSE(ShowsPaused(goingOn.m_Shot.m_Frame));
}
