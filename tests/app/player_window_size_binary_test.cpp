// The real player executable on the packaged sample in a window of a virtual
// X server with a 1280 x 1024 screen: the window is sized as a user's drag
// sizes it, or switched to full screen, and the game page follows. The
// sample is a 4:3 game: its view fills the window's height or width, centred,
// with black bands beside it, and the heads-up display is scaled with it, so
// that a click on its camera button still opens the camera's panel.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/virtual_keys.h"
#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/virtual_desktop.h"

namespace
{
using PLAYER_WINDOW_SIZE_BINARY = SAMPLE_PACKAGE_TEST;

// One way of sizing the window, and where the 4:3 view then stands: its
// left and top, and window pixels per unit of the heads-up display (1024
// units wide).
struct SIZING_CASE
{
  const char* m_Name;
  std::string m_Step; // the input script's step that sizes the window
  int m_Width, m_Height;
  int m_ViewLeft, m_ViewTop;
  double m_Scale;
};

// Where a point of the heads-up display lands in the window.
struct HUD_PLACE
{
  const SIZING_CASE& m_Case;
  int X(int units) const { return m_Case.m_ViewLeft + int(units * m_Case.m_Scale); }
  int Y(int units) const { return m_Case.m_ViewTop + int(units * m_Case.m_Scale); }
};

// The sample's camera button (in the inventory strip), and the middle of the
// strip of the camera's panel between its picture and its buttons, in units.
constexpr int CAMERA_BUTTON_X = 272 + 444, CAMERA_BUTTON_Y = 676 + 60;
constexpr int PANEL_FACE_X = 512, PANEL_FACE_Y = 100 + 406;

// The sample played on a desktop of its own in development mode, frames of
// SAMPLE_FRAME_STEP_MS each, with the input script given.
RUN_RESULT RunSampleOnDesktop(const std::filesystem::path& folder, const std::filesystem::path& game,
                              const std::string& display, int frames, const std::string& script)
{
  const std::string root = folder.string();
  RUN run;
  run.m_Arguments = {game.string(), "-devmode"};
  run.m_Environment = {"DISPLAY=" + display,
                       "SDL_VIDEODRIVER=x11",
                       "SDL_AUDIODRIVER=dummy",
                       "XDG_CONFIG_HOME=" + root,
                       "TMPDIR=" + root,
                       "VARNEL_FRAME_LIMIT=" + std::to_string(frames),
                       "VARNEL_FRAME_STEP=" + std::to_string(SAMPLE_FRAME_STEP_MS),
                       "VARNEL_INPUT=" + script};
  run.m_Removed = {"WAYLAND_DISPLAY", "XAUTHORITY"};
  run.m_TimeOut = SAMPLE_RUN_TIME_OUT;
  return RunPlayer(folder, run);
}
} // namespace

TEST_F(PLAYER_WINDOW_SIZE_BINARY, TheGamePageFollowsTheWindowAndItsButtonsStillAnswer)
{
  VIRTUAL_DESKTOP desktop(1280, 1024);
  ASSERT_FALSE(desktop.Display().empty()) << "Xvfb could not be started: run scripts/install-deps";
  const SIZING_CASE cases[] = {
    {"smaller", "resize 800 600", 800, 600, 0, 0, 800.0 / 1024.0},
    // Wider than 4:3: bands left and right.
    {"wide", "resize 1280 720", 1280, 720, 160, 0, 960.0 / 1024.0},
    // The whole screen, taller than 4:3: bands above and below.
    {"full screen", "fullscreen", 1280, 1024, 0, 32, 1280.0 / 1024.0},
  };
  for (const SIZING_CASE& sizing : cases)
  {
    SCOPED_TRACE(sizing.m_Name);
    const HUD_PLACE at{sizing};
    const std::filesystem::path before = Folder() / "before.jpg", after = Folder() / "after.jpg";
    // The window takes the focus first, as a window manager gives it; it is
    // sized, drawn a few frames, clicked on the camera button and drawn again.
    const std::string script = "1 key " + std::to_string(VK_SHIFT) + ";4 " + sizing.m_Step + ";10 shot " +
                               before.string() + ";11 click " + std::to_string(at.X(CAMERA_BUTTON_X)) + "," +
                               std::to_string(at.Y(CAMERA_BUTTON_Y)) + ";16 shot " + after.string();
    const RUN_RESULT run = RunSampleOnDesktop(Folder(), Game(), desktop.Display(), 18, script);
    ASSERT_FALSE(run.m_TimedOut);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    const PLAYER_SHOT sized = ReadPlayerShot(run, before);
    const PLAYER_SHOT clicked = ReadPlayerShot(run, after);
    ASSERT_TRUE(sized.m_Taken && clicked.m_Taken) << run.m_Errors;
    const IMAGE& frame = sized.m_Frame;
    ASSERT_EQ(frame.info.width, uint32_t(sizing.m_Width));
    ASSERT_EQ(frame.info.height, uint32_t(sizing.m_Height));

    // The world fills the view and nothing is drawn in the bands beside it.
    EXPECT_GT(HudLitShare(frame, at.X(160), at.Y(240), at.X(760), at.Y(640), 48), 0.25);
    const int right = at.X(1024), bottom = at.Y(768);
    if (sizing.m_ViewLeft > 0)
    {
      EXPECT_LT(HudLitShare(frame, 0, 0, sizing.m_ViewLeft - 4, sizing.m_Height, 24), 0.01);
      EXPECT_LT(HudLitShare(frame, right + 4, 0, sizing.m_Width, sizing.m_Height, 24), 0.01);
    }
    if (sizing.m_ViewTop > 0)
    {
      EXPECT_LT(HudLitShare(frame, 0, 0, sizing.m_Width, sizing.m_ViewTop - 4, 24), 0.01);
      EXPECT_LT(HudLitShare(frame, 0, bottom + 4, sizing.m_Width, sizing.m_Height, 24), 0.01);
    }
    // The heads-up display is scaled with the view: the health bar (filled
    // to four fifths, green) and an empty inventory slot's dark blue face.
    const COLOUR health = HudColourAt(frame, at.X(24), at.Y(290), 1);
    EXPECT_GT(health.g, 150.0);
    EXPECT_GT(health.g, 2.0 * health.r);
    const COLOUR slot = HudColourAt(frame, at.X(328), at.Y(710), 2);
    EXPECT_GT(slot.b, slot.r);
    EXPECT_GT(slot.b, 50.0);
    EXPECT_LT(std::max({slot.r, slot.g, slot.b}), 120.0);

    // The click on the camera button opened the camera's panel over the
    // world: its dark face where the world was.
    const COLOUR face = HudColourAt(clicked.m_Frame, at.X(PANEL_FACE_X), at.Y(PANEL_FACE_Y), 2);
    EXPECT_GT(face.b, face.r + 8.0) << face.r << " " << face.g << " " << face.b;
    EXPECT_LT(std::max({face.r, face.g, face.b}), 80.0) << face.r << " " << face.g << " " << face.b;
    EXPECT_GT(MeanFrameDifference(frame, clicked.m_Frame, double(at.X(200)) / sizing.m_Width,
                                  double(at.Y(500)) / sizing.m_Height, double(at.X(824)) / sizing.m_Width,
                                  double(at.Y(512)) / sizing.m_Height),
              10.0);
  }
}
