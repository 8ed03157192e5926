// The sample's about page names its keys, and in the real player, headless
// on the packaged sample with its own point-and-click scheme, each does what
// the page says: Space walks ahead on the floor, Escape closes the player.
// (Pause has its own test.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/window/virtual_keys.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"

using SAMPLE_KEYS_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_KEYS_BINARY, TheAboutPageNamesWhatItsKeysDo)
{
  const std::string about = ReadArchiveEntry(Folder() / "interface.dat", "about.html");
  ASSERT_FALSE(about.empty()) << "the archive has no about page";
  EXPECT_NE(about.find("<td>Space</td><td>Walk ahead, steering with the mouse</td>"), std::string::npos) << about;
  EXPECT_NE(about.find("<td>Pause</td><td>Pause the game; again to go on</td>"), std::string::npos) << about;
  EXPECT_NE(about.find("<td>Escape</td><td>Close the player (in full screen: leave full screen)</td>"),
            std::string::npos)
    << about;

  // Space walks the player ahead (along +z from the start), on the floor.
  const PLAYED_WALK space = ReadPlayedWalk(
    RunSampleHeadless(Folder(), Game(), 20, {"VARNEL_HOLD_KEY=" + std::to_string(VK_SPACE)}), VK_SPACE);
  ASSERT_EQ(space.m_Run.m_ExitCode, 0) << space.m_Run.m_Errors;
  ASSERT_TRUE(space.m_Logged) << space.m_Run.m_Errors;
  EXPECT_GT(space.m_End[2] - space.m_Start[2], 0.4);
  EXPECT_NEAR(space.m_End[0], space.m_Start[0], 0.05);
  EXPECT_NEAR(space.m_End[1], space.m_Start[1], 0.05);

  // Escape while walking closes the player: it exits before its frame limit,
  // which would have saved the frame.
  const std::filesystem::path framePath = Folder() / "escape.jpg";
  const RUN_RESULT escape = RunSampleHeadless(
    Folder(), Game(), 200,
    {"VARNEL_INPUT=10 key " + std::to_string(VK_ESCAPE), "VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
  EXPECT_EQ(escape.m_ExitCode, 0) << escape.m_Errors;
  EXPECT_FALSE(std::filesystem::exists(framePath)) << escape.m_Errors;
}
