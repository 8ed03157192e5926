// The real player executable, headless with no game, on the sample's
// interface: the readme make-sample writes beside the archive shows as dark
// text on the start page's light hypertext box, and without the file the box
// stays blank and start-up goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/support/temp_folder.h"

namespace
{
// Where data/interface/default.asc puts the readme box: the start page
// (640 x 480) is centred in its layer, which fills the frame, and the box's
// screen sits at 20,108..400,408 inside the page.
constexpr int PAGE_WIDTH = 640, PAGE_HEIGHT = 480;
constexpr int BOX_LEFT = 20, BOX_TOP = 108, BOX_RIGHT = 400, BOX_BOTTOM = 408;
// The frame is a JPEG: its blocks smear the box's edges into the dark page
// around it, so the count keeps off them.
constexpr int EDGE = 4;

struct BOX_PIXELS
{
  size_t m_Counted = 0, m_Light = 0, m_Dark = 0;
  // Dark pixels in the box's top and bottom halves.
  size_t m_DarkTop = 0, m_DarkBottom = 0;
};

bool MeasureReadmeBox(const std::filesystem::path& frame, BOX_PIXELS& box)
{
  IMAGE image;
  if (!ReadSavedFrame(frame, image))
    return false;
  const int width = int(image.info.width), height = int(image.info.height);
  const int left = (width - PAGE_WIDTH) / 2 + BOX_LEFT, top = (height - PAGE_HEIGHT) / 2 + BOX_TOP;
  const int right = left + (BOX_RIGHT - BOX_LEFT), bottom = top + (BOX_BOTTOM - BOX_TOP);
  if (left < 0 || top < 0 || right > width || bottom > height)
    return false;
  for (int y = top + EDGE; y < bottom - EDGE; ++y)
    for (int x = left + EDGE; x < right - EDGE; ++x)
    {
      const uint32_t argb = image.argb[size_t(y) * size_t(width) + size_t(x)];
      const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
      ++box.m_Counted;
      if (std::min({r, g, b}) >= 0xD0)
        ++box.m_Light;
      if (std::max({r, g, b}) < 0x60)
      {
        ++box.m_Dark;
        ++(y < (top + bottom) / 2 ? box.m_DarkTop : box.m_DarkBottom);
      }
    }
  return true;
}

class START_PAGE_README_BINARY : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::filesystem::exists(PLAYER_PROGRAM))
      GTEST_SKIP() << "the player executable is not built";
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "interface.dat", &problem)) << problem;
  }

  // A few frames with no game; the last one saved as "last.jpg".
  RUN_RESULT Run() const
  {
    const std::string root = m_Folder.Path().string();
    RUN run;
    run.m_Environment = {"SDL_AUDIODRIVER=dummy",    "XDG_CONFIG_HOME=" + root, "XDG_RUNTIME_DIR=" + root,
                         "TMPDIR=" + root,           "SDL_VIDEODRIVER=offscreen", "VARNEL_FRAME_LIMIT=3",
                         "VARNEL_SAVE_LAST_FRAME=" + Frame().string()};
    return RunPlayer(m_Folder.Path(), run);
  }
  std::filesystem::path Frame() const { return m_Folder.Path() / "last.jpg"; }

  TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(START_PAGE_README_BINARY, ShowsTheReadmeBesideTheArchiveAndABlankBoxWithoutIt)
{
  const std::filesystem::path written = GetSampleInterface().m_Archive.parent_path() / PLAYER_README_NAME;
  ASSERT_TRUE(std::filesystem::exists(written)) << "make-sample wrote no " << PLAYER_README_NAME;
  std::filesystem::copy_file(written, m_Folder.Path() / PLAYER_README_NAME);

  const RUN_RESULT shown = Run();
  ASSERT_FALSE(shown.m_TimedOut);
  ASSERT_EQ(shown.m_ExitCode, 0) << shown.m_Errors;
  EXPECT_EQ(shown.m_Errors.find("Failed"), std::string::npos) << shown.m_Errors;
  BOX_PIXELS text;
  ASSERT_TRUE(MeasureReadmeBox(Frame(), text)) << shown.m_Errors;
  // A light page with lines of dark text from top to bottom (the text is
  // longer than the box), not a dark block: the box's own rectangle, as the
  // page and the layer around it hold no such text.
  EXPECT_GT(text.m_Light, text.m_Counted / 2) << text.m_Light << " of " << text.m_Counted;
  EXPECT_GT(text.m_DarkTop, size_t(20));
  EXPECT_GT(text.m_DarkBottom, size_t(20));
  EXPECT_LT(text.m_Dark, text.m_Counted / 4);

  // Without the file the same page holds nothing dark, and the start goes on.
  std::filesystem::remove(m_Folder.Path() / PLAYER_README_NAME);
  std::filesystem::remove(Frame());
  const RUN_RESULT bare = Run();
  ASSERT_FALSE(bare.m_TimedOut);
  ASSERT_EQ(bare.m_ExitCode, 0) << bare.m_Errors;
  EXPECT_EQ(bare.m_Errors.find("Failed"), std::string::npos) << bare.m_Errors;
  BOX_PIXELS blank;
  ASSERT_TRUE(MeasureReadmeBox(Frame(), blank)) << bare.m_Errors;
  EXPECT_GT(blank.m_Light, blank.m_Counted * 9 / 10) << blank.m_Light << " of " << blank.m_Counted;
  EXPECT_EQ(blank.m_Dark, 0u);
}
