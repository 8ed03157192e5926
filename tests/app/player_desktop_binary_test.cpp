// The real player executable in a window on a desktop wider than its view:
// a virtual X server of the test's own with a 1280 x 1024 screen, the window
// given the focus as a window manager gives it. The window is placed at the
// size of the view, with nothing under the picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/window/virtual_keys.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/virtual_desktop.h"
#include "tests/support/temp_folder.h"

TEST(PLAYER_DESKTOP_BINARY, OnAWideScreenTheWindowIsTheViewsSize)
{
  if (!std::filesystem::exists(PLAYER_PROGRAM))
    GTEST_SKIP() << "the player executable is not built";
  TEMP_FOLDER folder;
  std::string problem;
  ASSERT_TRUE(CopySampleInterface(folder.Path() / "interface.dat", &problem)) << problem;
  VIRTUAL_DESKTOP desktop(1280, 1024);
  ASSERT_FALSE(desktop.Display().empty()) << "Xvfb could not be started: run scripts/install-deps";

  // The window gets the focus in the first frame, as a window manager gives
  // it; the placement that follows has frames enough to reach the screen.
  const std::filesystem::path frame = folder.Path() / "last.jpg";
  const std::string root = folder.Path().string();
  RUN run;
  run.m_Environment = {"DISPLAY=" + desktop.Display(),
                       "SDL_VIDEODRIVER=x11",
                       "SDL_AUDIODRIVER=dummy",
                       "XDG_CONFIG_HOME=" + root,
                       "TMPDIR=" + root,
                       "VARNEL_FRAME_LIMIT=20",
                       "VARNEL_INPUT=1 key " + std::to_string(VK_SHIFT),
                       "VARNEL_SAVE_LAST_FRAME=" + frame.string()};
  run.m_Removed = {"WAYLAND_DISPLAY", "XAUTHORITY"};
  const RUN_RESULT result = RunPlayer(folder.Path(), run);
  ASSERT_FALSE(result.m_TimedOut);
  ASSERT_EQ(result.m_ExitCode, 0) << result.m_Errors;
  IMAGE image;
  ASSERT_TRUE(ReadSavedFrame(frame, image)) << result.m_Errors;
  // The drawing is the size of the window's inside: the view's, no band.
  EXPECT_EQ(image.info.width, 1024u);
  EXPECT_EQ(image.info.height, 768u);
}
