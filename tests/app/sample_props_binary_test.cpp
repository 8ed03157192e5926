// The real player executable, headless, on the packaged sample: the crates,
// the door and the lamp show in the last frame where the same sample without
// its props shows the room behind them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"

namespace
{
RUN_RESULT RunSample(const std::filesystem::path& folder, const std::filesystem::path& game,
                     const std::filesystem::path& frame)
{
  return RunSampleHeadless(folder, game, 5, {"VARNEL_SAVE_LAST_FRAME=" + frame.string()});
}
} // namespace

using SAMPLE_PROPS_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PROPS_BINARY, CratesDoorAndLampShowWhereTheRoomShowsWithoutThem)
{

  // The same package with the props taken out of its game.
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string bare = WithoutObjects(package.m_Text, {"PROP", "DOOR", "ACTIVE_PROP"});
  ASSERT_LT(bare.size(), package.m_Text.size());
  ASSERT_EQ(bare.find("<OBJECT: DOOR >"), std::string::npos);
  ASSERT_TRUE(WritePackageGame(Folder(), "Bare.playvarnel", package, bare));

  const RUN_RESULT with = RunSample(Folder(), Game(), Folder() / "with.jpg");
  ASSERT_EQ(with.m_ExitCode, 0) << with.m_Errors;
  EXPECT_EQ(with.m_Errors.find("ERROR"), std::string::npos) << with.m_Errors;
  EXPECT_EQ(with.m_Errors.find("Failed"), std::string::npos) << with.m_Errors;
  const RUN_RESULT without = RunSample(Folder(), Folder() / "Bare.playvarnel", Folder() / "bare.jpg");
  ASSERT_EQ(without.m_ExitCode, 0) << without.m_Errors;
  IMAGE shown, bareFrame;
  ASSERT_TRUE(ReadSavedFrame(Folder() / "with.jpg", shown));
  ASSERT_TRUE(ReadSavedFrame(Folder() / "bare.jpg", bareFrame));

  // From the start (room one, facing the corridor): a crate low at the left
  // edge, the lamp right of the corridor, the door in the far doorway's left
  // half; each against the wall or floor behind it.
  struct REGION
  {
    const char* m_Name;
    double m_Left, m_Top, m_Right, m_Bottom;
  };
  const REGION regions[] = {{"crate", 0.005, 0.70, 0.05, 0.85},
                            {"lamp", 0.74, 0.66, 0.86, 0.78},
                            {"door", 0.455, 0.49, 0.49, 0.60}};
  for (const REGION& r : regions)
  {
    EXPECT_GT(MeanFrameDifference(shown, bareFrame, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom), 20.0) << r.m_Name;
  }
  // The room's far wall, clear of them, is the same in both.
  EXPECT_NEAR(MeanFrameLevel(shown, 0.05, 0.40, 0.25, 0.60), MeanFrameLevel(bareFrame, 0.05, 0.40, 0.25, 0.60), 3.0);
}
