// The real player executable, headless, on the packaged sample, walking with
// the up arrow held: the Pause key, pressed as a user presses it, stops the
// clock and the walk and says so over the view; pressed again, both go on
// from where they stood.

#include <gtest/gtest.h>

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
constexpr int PAUSE_AT_FRAME = 6;

struct PAUSE_RUN
{
  PLAYED_WALK m_Walk;
  IMAGE m_Frame;
  bool m_FrameRead = false;
  int m_Clock = -1;
};

// `frames` frames holding the up arrow, Pause pressed at PAUSE_AT_FRAME and
// again at `resume` (0: never).
PAUSE_RUN RunPausing(const std::filesystem::path& folder, const std::filesystem::path& game, int frames, int resume,
                     const char* name)
{
  PAUSE_RUN result;
  const std::filesystem::path framePath = folder / (std::string(name) + ".jpg");
  std::string script = std::to_string(PAUSE_AT_FRAME) + " key " + std::to_string(VK_PAUSE);
  if (resume)
    script += ";" + std::to_string(resume) + " key " + std::to_string(VK_PAUSE);
  result.m_Walk = ReadPlayedWalk(RunSampleHeadless(folder, game, frames,
                                                   {"VARNEL_HOLD_KEY=" + std::to_string(VK_UP),
                                                    "VARNEL_FRAME_STEP=" + std::to_string(PAUSE_FRAME_STEP_MS),
                                                    "VARNEL_INPUT=" + script,
                                                    "VARNEL_SAVE_LAST_FRAME=" + framePath.string()}),
                                 VK_UP);
  result.m_FrameRead = ReadSavedFrame(framePath, result.m_Frame);
  if (result.m_FrameRead)
    result.m_Clock = ReadHudClockSeconds(result.m_Frame);
  return result;
}

// The band across the middle of the view where the pause is said: dimmed,
// with the word in white.
bool ShowsPaused(const IMAGE& frame)
{
  const double white = HudLitShare(frame, 412, 360, 612, 408, 220);
  const double lit = HudLitShare(frame, 200, 362, 824, 406, 100);
  return white > 0.02 && lit < 0.3;
}
} // namespace

using SAMPLE_PAUSE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PAUSE_BINARY, PauseStopsTheClockAndTheWalkAndResumingGoesOn)
{
  const PAUSE_RUN early = RunPausing(Folder(), Game(), 26, 0, "early");
  const PAUSE_RUN late = RunPausing(Folder(), Game(), 86, 0, "late");
  const PAUSE_RUN resumed = RunPausing(Folder(), Game(), 56, 26, "resumed");
  for (const PAUSE_RUN* run : {&early, &late, &resumed})
  {
    ASSERT_EQ(run->m_Walk.m_Run.m_ExitCode, 0) << run->m_Walk.m_Run.m_Errors;
    ASSERT_TRUE(run->m_Walk.m_Logged) << run->m_Walk.m_Run.m_Errors;
    ASSERT_TRUE(run->m_FrameRead) << run->m_Walk.m_Run.m_Errors;
    ASSERT_GE(run->m_Clock, 0) << "the clock cannot be read";
  }
  // The walk had begun before the pause.
  EXPECT_GT(early.m_Walk.Distance(), 0.2);

  // Six more seconds paused: the clock shows the same time, the player
  // stands where he stood, and the view says that the game is paused.
  EXPECT_EQ(late.m_Clock, early.m_Clock);
  EXPECT_NEAR(late.m_Walk.m_End[0], early.m_Walk.m_End[0], 0.001);
  EXPECT_NEAR(late.m_Walk.m_End[2], early.m_Walk.m_End[2], 0.001);
  EXPECT_TRUE(ShowsPaused(early.m_Frame));
  EXPECT_TRUE(ShowsPaused(late.m_Frame));

  // Resumed after two seconds paused: the three seconds played since are
  // gone from the countdown, the walk went on, and the sign is gone.
  EXPECT_NEAR(resumed.m_Clock, early.m_Clock - 3, 1);
  EXPECT_GT(resumed.m_Walk.Distance(), early.m_Walk.Distance() + 0.3);
  EXPECT_FALSE(ShowsPaused(resumed.m_Frame));
}
