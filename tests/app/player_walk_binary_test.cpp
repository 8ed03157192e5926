// The real player executable, headless, on the packaged sample, with a key
// held down through SDL's event queue from before the first frame: under the
// keyboard scheme forward walks the player at a walking pace and a key of no
// movement leaves it where it started; under the sample's own point-and-click
// scheme the letter keys walk nobody, and an arrow key walks the player only
// through the on-screen arrow indicator it lights.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/window/virtual_keys.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"

namespace
{
HELD_KEY_WALK RunHoldingKey(const std::filesystem::path& folder, const std::filesystem::path& game, uint32_t key)
{
  // Twenty frames of the sample runs' fixed step: the same short walk,
  // inside room one, on any machine.
  return ReadHeldKeyWalk(RunSampleHeadless(folder, game, 20, {"VARNEL_HOLD_KEY=" + std::to_string(key)}), key);
}
} // namespace

using PLAYER_WALK_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(PLAYER_WALK_BINARY, HoldingForwardWalksThePlayerAtAWalkingPace)
{
  // The same package played with the keyboard.
  const std::filesystem::path game = WriteKeyboardSchemeCopy(Folder(), Game());
  ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied with the keyboard scheme";

  const HELD_KEY_WALK forward = RunHoldingKey(Folder(), game, 'W');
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
  const HELD_KEY_WALK still = RunHoldingKey(Folder(), game, 'X');
  ASSERT_EQ(still.m_Run.m_ExitCode, 0) << still.m_Run.m_Errors;
  ASSERT_TRUE(still.m_Logged) << still.m_Run.m_Errors;
  EXPECT_LT(still.Distance(), 0.01);
}

TEST_F(PLAYER_WALK_BINARY, UnderThePointAndClickSchemeOnlyTheArrowIndicatorsWalk)
{
  // The sample's own scheme reads no walking keys...
  const HELD_KEY_WALK letter = RunHoldingKey(Folder(), Game(), 'W');
  ASSERT_EQ(letter.m_Run.m_ExitCode, 0) << letter.m_Run.m_Errors;
  ASSERT_TRUE(letter.m_Logged) << letter.m_Run.m_Errors;
  ASSERT_GT(letter.m_Seconds, 0.1) << letter.m_Run.m_Errors;
  EXPECT_LT(letter.Distance(), 0.01);

  // ...but an arrow key lights its indicator on the game page, and the
  // indicator walks the player as a click on it would.
  const HELD_KEY_WALK arrow = RunHoldingKey(Folder(), Game(), VK_UP);
  ASSERT_EQ(arrow.m_Run.m_ExitCode, 0) << arrow.m_Run.m_Errors;
  ASSERT_TRUE(arrow.m_Logged) << arrow.m_Run.m_Errors;
  EXPECT_GT(arrow.Distance(), 0.5) << arrow.m_Run.m_Errors;
  EXPECT_NEAR(arrow.m_End[1], arrow.m_Start[1], 0.05);
}
