// The real player executable, headless, on the packaged sample, with a key
// held down through SDL's event queue from before the first frame: under the
// keyboard scheme forward walks the player at a walking pace and a key of no
// movement leaves it where it started; under the sample's own point-and-click
// scheme the letter keys walk nobody, and an arrow key walks the player only
// through the on-screen arrow indicator it lights. Under that scheme a posted
// click on the floor, or on a pickup out of reach, walks the player there
// over the frames that follow; and the pointer left resting at the window's
// edge turns the view only where no part of the heads-up display lies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/virtual_keys.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tools/sample_pickups.h"
#include "tools/sample_widgets.h"

namespace
{
PLAYED_WALK RunHoldingKey(const std::filesystem::path& folder, const std::filesystem::path& game, uint32_t key)
{
  // Twenty frames of the sample runs' fixed step: the same short walk,
  // inside room one, on any machine.
  return ReadPlayedWalk(RunSampleHeadless(folder, game, 20, {"VARNEL_HOLD_KEY=" + std::to_string(key)}), key);
}

// A left click at a window pixel in frame `clickFrame` (by default the
// second, the first that shows the game), then `frames` frames in all of
// `stepMs` each; the pointer stays where it clicked.
PLAYED_WALK RunClicking(const std::filesystem::path& folder, const std::filesystem::path& game, int x, int y,
                        int frames, int stepMs = SAMPLE_FRAME_STEP_MS, int clickFrame = 2)
{
  return ReadPlayedWalk(RunSampleHeadless(
      folder, game, frames,
      {"VARNEL_CLICK=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(clickFrame),
       "VARNEL_FRAME_STEP=" + std::to_string(stepMs)}));
}

// The sample's player starts at (-9, 12) in room one looking along +z, its
// eye 1.68 m up, with a 60-degree view in the 1024 x 768 window. The middle
// of the window 560 pixels down looks at the floor 6.5 m ahead.
constexpr int FLOOR_AHEAD_X = 512;
constexpr int FLOOR_AHEAD_Y = 560;
constexpr double FLOOR_AHEAD_Z = 18.5;
// The ball moved to 5 m ahead of the start (beyond the game's 4 m reach for
// picking up) shows 588 pixels down the middle.
constexpr double BALL_AHEAD_Z = 17.0;
constexpr int BALL_AHEAD_X = 512;
constexpr int BALL_AHEAD_Y = 588;
} // namespace

using PLAYER_WALK_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(PLAYER_WALK_BINARY, HoldingForwardWalksThePlayerAtAWalkingPace)
{
  // The same package played with the keyboard.
  const std::filesystem::path game = WriteKeyboardSchemeCopy(Folder(), Game());
  ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied with the keyboard scheme";

  const PLAYED_WALK forward = RunHoldingKey(Folder(), game, 'W');
  ASSERT_EQ(forward.m_Run.m_ExitCode, 0) << forward.m_Run.m_Errors;
  ASSERT_TRUE(forward.m_Logged) << forward.m_Run.m_Errors;
  ASSERT_GT(forward.m_Seconds, 0.1) << forward.m_Run.m_Errors;
  // A walk from rest levels out within a few tenths of a second at about
  // 3.3 m/s, whatever the frame rate. On average it is walking, no faster.
  const double pace = forward.Distance() / forward.m_Seconds;
  EXPECT_GT(pace, 1.0) << forward.m_Run.m_Errors;
  EXPECT_LT(pace, 3.5) << forward.m_Run.m_Errors;
  // Straight ahead: the start faces along +z, down the corridor.
  EXPECT_NEAR(forward.m_End[0], forward.m_Start[0], 0.01);
  EXPECT_GT(forward.m_End[2], forward.m_Start[2]);
  // On the floor it started on.
  EXPECT_NEAR(forward.m_End[1], forward.m_Start[1], 0.05);

  // A key that moves nothing leaves the player where it started.
  const PLAYED_WALK still = RunHoldingKey(Folder(), game, 'X');
  ASSERT_EQ(still.m_Run.m_ExitCode, 0) << still.m_Run.m_Errors;
  ASSERT_TRUE(still.m_Logged) << still.m_Run.m_Errors;
  EXPECT_LT(still.Distance(), 0.01);
}

TEST_F(PLAYER_WALK_BINARY, UnderThePointAndClickSchemeOnlyTheArrowIndicatorsWalk)
{
  // The sample's own scheme reads no walking keys...
  const PLAYED_WALK letter = RunHoldingKey(Folder(), Game(), 'W');
  ASSERT_EQ(letter.m_Run.m_ExitCode, 0) << letter.m_Run.m_Errors;
  ASSERT_TRUE(letter.m_Logged) << letter.m_Run.m_Errors;
  ASSERT_GT(letter.m_Seconds, 0.1) << letter.m_Run.m_Errors;
  EXPECT_LT(letter.Distance(), 0.01);

  // ...but an arrow key lights its indicator on the game page, and the
  // indicator walks the player as a click on it would.
  const PLAYED_WALK arrow = RunHoldingKey(Folder(), Game(), VK_UP);
  ASSERT_EQ(arrow.m_Run.m_ExitCode, 0) << arrow.m_Run.m_Errors;
  ASSERT_TRUE(arrow.m_Logged) << arrow.m_Run.m_Errors;
  EXPECT_GT(arrow.Distance(), 0.5) << arrow.m_Run.m_Errors;
  EXPECT_NEAR(arrow.m_End[1], arrow.m_Start[1], 0.05);
}

TEST_F(PLAYER_WALK_BINARY, AClickOnTheFloorWalksThePlayerThereOverTheFramesThatFollow)
{
  // Under a second of game time the player is on its way...
  const PLAYED_WALK soon = RunClicking(Folder(), Game(), FLOOR_AHEAD_X, FLOOR_AHEAD_Y, 40);
  ASSERT_EQ(soon.m_Run.m_ExitCode, 0) << soon.m_Run.m_Errors;
  ASSERT_TRUE(soon.m_Logged) << soon.m_Run.m_Errors;
  EXPECT_GT(soon.m_End[2] - soon.m_Start[2], 0.2) << soon.m_Run.m_Errors;
  EXPECT_GT(soon.DistanceFrom(soon.m_Start[0], FLOOR_AHEAD_Z), 3.0) << soon.m_Run.m_Errors;

  // ...and six seconds after the click it stands at the clicked point, on
  // the floor, having walked straight there.
  const PLAYED_WALK later = RunClicking(Folder(), Game(), FLOOR_AHEAD_X, FLOOR_AHEAD_Y, 300);
  ASSERT_EQ(later.m_Run.m_ExitCode, 0) << later.m_Run.m_Errors;
  ASSERT_TRUE(later.m_Logged) << later.m_Run.m_Errors;
  EXPECT_LT(later.DistanceFrom(later.m_Start[0], FLOOR_AHEAD_Z), 1.2) << later.m_Run.m_Errors;
  EXPECT_NEAR(later.m_End[0], later.m_Start[0], 0.3) << later.m_Run.m_Errors;
  EXPECT_NEAR(later.m_End[1], later.m_Start[1], 0.05) << later.m_Run.m_Errors;
}

// A click means the same, and the walk follows the game's time, not its
// frames, whether a frame lasts a thirtieth or a tenth of a second: the
// click leaves the view where it was and sends the player straight to the
// point under the pointer, as far in the same game time. Both runs click a
// fifth of a second in and walk 3.3 seconds on, short of the clicked point.
TEST_F(PLAYER_WALK_BINARY, AClickWalksAsFarInTheSameTimeWhateverTheFrameLength)
{
  struct CASE
  {
    int m_StepMs;
    int m_ClickFrame;
    int m_Frames;
  };
  const CASE cases[] = {{33, 6, 106}, {100, 2, 35}};
  double walked[2] = {};
  for (int i = 0; i < 2; ++i)
  {
    const CASE& c = cases[i];
    SCOPED_TRACE(std::to_string(c.m_StepMs) + " ms frames");
    const PLAYED_WALK walk =
      RunClicking(Folder(), Game(), FLOOR_AHEAD_X, FLOOR_AHEAD_Y, c.m_Frames, c.m_StepMs, c.m_ClickFrame);
    ASSERT_EQ(walk.m_Run.m_ExitCode, 0) << walk.m_Run.m_Errors;
    ASSERT_TRUE(walk.m_Logged) << walk.m_Run.m_Errors;
    walked[i] = walk.Distance();
    EXPECT_GT(walk.DistanceFrom(walk.m_Start[0], FLOOR_AHEAD_Z), 0.5) << "the walk ended: " << walked[i];
    EXPECT_LT(walk.TurnedDegrees(), 0.5) << walk.m_Run.m_Errors;
    EXPECT_NEAR(walk.m_End[0], walk.m_Start[0], 0.05) << "not straight ahead";
  }
  EXPECT_GT(walked[0], 2.0);
  EXPECT_NEAR(walked[1], walked[0], 0.05) << "at 33 ms: " << walked[0] << " m, at 100 ms: " << walked[1] << " m";
}

TEST_F(PLAYER_WALK_BINARY, AClickOnAPickupOutOfReachWalksThePlayerToIt)
{
  // The sample's ball put on the floor 5 m ahead of the start.
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string moved = WithObjectProperty(
      WithObjectProperty(package.m_Text, SAMPLE_BALL_ENTRY, "Position X", "-9.0"), SAMPLE_BALL_ENTRY, "Position Z",
      std::to_string(BALL_AHEAD_Z));
  ASSERT_NE(moved, package.m_Text);
  ASSERT_TRUE(WritePackageGame(Folder(), "BallAhead.playvarnel", package, moved));

  const PLAYED_WALK walk = RunClicking(Folder(), Folder() / "BallAhead.playvarnel", BALL_AHEAD_X, BALL_AHEAD_Y, 300);
  ASSERT_EQ(walk.m_Run.m_ExitCode, 0) << walk.m_Run.m_Errors;
  ASSERT_TRUE(walk.m_Logged) << walk.m_Run.m_Errors;
  EXPECT_GT(walk.Distance(), 2.5) << walk.m_Run.m_Errors;
  EXPECT_LT(walk.DistanceFrom(walk.m_Start[0], BALL_AHEAD_Z), 1.5) << walk.m_Run.m_Errors;
}

TEST_F(PLAYER_WALK_BINARY, ThePointerRestingOnTheHudTurnsNothingWhereABareEdgeTurns)
{
  struct CASE
  {
    const char* m_Name;
    int m_X;
    int m_Y;
    bool m_Turns;
  };
  // The pointer rests where it clicked, inside the window's edge bands (a
  // tenth of its width or height), for six tenths of a second. A press on
  // the lamp, the compass or a gauge passes through to the view, where under
  // the sample's point-and-click scheme it walks the player towards the
  // ceiling's or the wall's foot, turning it: the runs play the scheme that
  // turns at the edges the same way but walks by keys.
  const CASE cases[] = {
      {"the map, at the right edge", 980, 230, false},
      {"the lamp, at the left edge", SAMPLE_LAMP_X + SAMPLE_LAMP_SIZE / 2, SAMPLE_LAMP_Y + SAMPLE_LAMP_SIZE / 2, false},
      {"the compass, in the top right corner", 960, 64, false},
      {"nothing, at the left edge", 6, 400, true},
  };
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string keys = WithGameProperty(package.m_Text, "Control Scheme", "3");
  ASSERT_NE(keys, package.m_Text);
  ASSERT_TRUE(WritePackageGame(Folder(), "EdgeTurning.playvarnel", package, keys));
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    const PLAYED_WALK walk = RunClicking(Folder(), Folder() / "EdgeTurning.playvarnel", c.m_X, c.m_Y, 30);
    ASSERT_EQ(walk.m_Run.m_ExitCode, 0) << walk.m_Run.m_Errors;
    ASSERT_TRUE(walk.m_Logged) << walk.m_Run.m_Errors;
    if (c.m_Turns)
      EXPECT_GT(walk.TurnedDegrees(), 10.0) << walk.m_Run.m_Errors;
    else
      EXPECT_LT(walk.TurnedDegrees(), 2.0) << walk.m_Run.m_Errors;
  }
}
