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
// The game text without its props, doors and active props.
std::string WithoutProps(std::string text)
{
  for (const char* kind : {"PROP", "DOOR", "ACTIVE_PROP"})
  {
    const std::string open = std::string("<OBJECT: ") + kind + " >";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
    {
      // Objects of these kinds hold only property blocks: the block ends at
      // the first close that leaves no block open.
      int depth = 0;
      size_t cursor = at;
      size_t end = std::string::npos;
      while (cursor < text.size())
      {
        const size_t nextOpen = text.find("<OBJECT:", cursor + 1);
        const size_t nextClose = text.find("</OBJECT>", cursor + 1);
        if (nextClose == std::string::npos)
          break;
        if (nextOpen != std::string::npos && nextOpen < nextClose)
        {
          ++depth;
          cursor = nextOpen;
          continue;
        }
        if (depth == 0)
        {
          end = nextClose + std::strlen("</OBJECT>");
          break;
        }
        --depth;
        cursor = nextClose;
      }
      if (end == std::string::npos)
        break;
      text.erase(at, end - at);
    }
  }
  return text;
}

RUN_RESULT RunSample(const std::filesystem::path& folder, const std::filesystem::path& game,
                     const std::filesystem::path& frame)
{
  return RunSampleHeadless(folder, game, 5, {"VARNEL_SAVE_LAST_FRAME=" + frame.string()});
}

// How far two frames of one size differ over a rectangle: the mean over its
// pixels of the channels' absolute differences (a grey box on brown floor
// differs most in blue, not in brightness).
double MeanDifference(const IMAGE& a, const IMAGE& b, double left, double top, double right, double bottom)
{
  if (a.info.width != b.info.width || a.info.height != b.info.height)
    return -1.0;
  return MeanOverFrameRect(a.info.width, a.info.height, left, top, right, bottom, [&a, &b](size_t at) {
    double sum = 0.0;
    for (int shift : {16, 8, 0})
      sum += std::abs(int(a.argb[at] >> shift & 0xFF) - int(b.argb[at] >> shift & 0xFF)) / 3.0;
    return sum;
  });
}
} // namespace

using SAMPLE_PROPS_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PROPS_BINARY, CratesDoorAndLampShowWhereTheRoomShowsWithoutThem)
{

  // The same package with the props taken out of its game.
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string bare = WithoutProps(package.m_Text);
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
    EXPECT_GT(MeanDifference(shown, bareFrame, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom), 20.0) << r.m_Name;
  }
  // The room's far wall, clear of them, is the same in both.
  EXPECT_NEAR(MeanFrameLevel(shown, 0.05, 0.40, 0.25, 0.60), MeanFrameLevel(bareFrame, 0.05, 0.40, 0.25, 0.60), 3.0);
}
