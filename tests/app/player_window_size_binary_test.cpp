// The real player executable on the packaged sample in a window of a virtual
// X server with a 1280 x 1024 screen: the window is sized as a user's drag
// sizes it, or switched to full screen, and the game page follows. The
// sample is a 4:3 game: its view fills the window's height or width, centred,
// with black bands beside it, and the heads-up display is scaled with it, so
// that a click on its camera button still opens the camera's panel.

#include <gtest/gtest.h>

#include <algorithm>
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

// The heads-up display scaled with the view: the health bar (filled to four
// fifths, green) and an empty inventory slot's dark blue face where the
// view puts them; and after the click on the camera button the camera's
// panel open over the world, its dark face where the world was.
void ExpectHudPlacedAndAnswering(const HUD_PLACE& at, const IMAGE& frame, const IMAGE& clicked)
{
  const COLOUR health = HudColourAt(frame, at.X(24), at.Y(290), 1);
  EXPECT_GT(health.g, 150.0);
  EXPECT_GT(health.g, 2.0 * health.r);
  const COLOUR slot = HudColourAt(frame, at.X(328), at.Y(710), 2);
  EXPECT_GT(slot.b, slot.r);
  EXPECT_GT(slot.b, 50.0);
  EXPECT_LT(std::max({slot.r, slot.g, slot.b}), 120.0);

  const COLOUR face = HudColourAt(clicked, at.X(PANEL_FACE_X), at.Y(PANEL_FACE_Y), 2);
  EXPECT_GT(face.b, face.r + 8.0) << face.r << " " << face.g << " " << face.b;
  EXPECT_LT(std::max({face.r, face.g, face.b}), 80.0) << face.r << " " << face.g << " " << face.b;
  const double width = frame.info.width, height = frame.info.height;
  EXPECT_GT(MeanFrameDifference(frame, clicked, at.X(200) / width, at.Y(500) / height, at.X(824) / width,
                                at.Y(512) / height),
            10.0);
}

// The script of a sized run: the window takes the focus first, as a window
// manager gives it; `sizing` (a step, or none) comes at frame 4, the page is
// shot at frame 10, clicked on the camera button and shot again.
std::string SizedRunScript(const std::string& sizing, const HUD_PLACE& at, const std::filesystem::path& before,
                           const std::filesystem::path& after)
{
  return "1 key " + std::to_string(VK_SHIFT) + (sizing.empty() ? "" : ";4 " + sizing) + ";10 shot " +
         before.string() + ";11 click " + std::to_string(at.X(CAMERA_BUTTON_X)) + "," +
         std::to_string(at.Y(CAMERA_BUTTON_Y)) + ";16 shot " + after.string();
}
// Plays `game` sized by `sizing` (SizedRunScript) and reads its two shots,
// the first of the window's size; fatal failures when the run or a shot
// went wrong.
void PlaySized(const std::filesystem::path& folder, const std::filesystem::path& game, const std::string& display,
               const SIZING_CASE& sizing, PLAYER_SHOT& sized, PLAYER_SHOT& clicked)
{
  const std::filesystem::path before = folder / "before.jpg", after = folder / "after.jpg";
  const RUN_RESULT run =
    RunSampleOnDesktop(folder, game, display, 18,
                       {"VARNEL_INPUT=" + SizedRunScript(sizing.m_Step, HUD_PLACE{sizing}, before, after)});
  ASSERT_FALSE(run.m_TimedOut);
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  sized = ReadPlayerShot(run, before);
  clicked = ReadPlayerShot(run, after);
  ASSERT_TRUE(sized.m_Taken && clicked.m_Taken) << run.m_Errors;
  ASSERT_EQ(sized.m_Frame.info.width, uint32_t(sizing.m_Width));
  ASSERT_EQ(sized.m_Frame.info.height, uint32_t(sizing.m_Height));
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
    PLAYER_SHOT sized, clicked;
    PlaySized(Folder(), Game(), desktop.Display(), sizing, sized, clicked);
    if (HasFatalFailure())
      return;
    const IMAGE& frame = sized.m_Frame;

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
    ExpectHudPlacedAndAnswering(at, frame, clicked.m_Frame);
  }
}

TEST_F(PLAYER_WINDOW_SIZE_BINARY, AWideGameThatAsksForTheWholeScreenOpensInFullScreen)
{
  VIRTUAL_DESKTOP desktop(1280, 1024);
  ASSERT_FALSE(desktop.Display().empty()) << "Xvfb could not be started: run scripts/install-deps";
  // The sample as a 16:9 game maximised in the player.
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  std::string text = package.m_Text;
  const size_t at = text.find(SAMPLE_START_IMMEDIATELY_PROPERTY);
  ASSERT_NE(at, std::string::npos);
  text.insert(at, HiddenGamePropertyText("Maximise in player", "VTYPE_BOOL", "True") +
                    HiddenGamePropertyText("Aspect X", "VTYPE_FLOAT", "16.0") +
                    HiddenGamePropertyText("Aspect Y", "VTYPE_FLOAT", "9.0"));
  ASSERT_TRUE(WritePackageGame(Folder(), "Wide.playvarnel", package, text));

  // On the 1280 x 1024 screen the 16:9 picture stands between bands from
  // 152 to 872; the heads-up display keeps 4:3, from 32 to 992.
  const SIZING_CASE wide = {"maximised 16:9", "", 1280, 1024, 0, 32, 1280.0 / 1024.0};
  const HUD_PLACE hud{wide};
  PLAYER_SHOT opened, clicked;
  PlaySized(Folder(), Folder() / "Wide.playvarnel", desktop.Display(), wide, opened, clicked);
  if (HasFatalFailure())
    return;
  const IMAGE& frame = opened.m_Frame;
  EXPECT_GT(HudLitShare(frame, hud.X(160), 200, hud.X(760), 820, 48), 0.25);
  // The bands where the heads-up display has nothing: above the picture
  // between the clock and the compass, below it right of the inventory.
  EXPECT_LT(HudLitShare(frame, hud.X(160), 0, hud.X(760), 148, 24), 0.01);
  EXPECT_LT(HudLitShare(frame, hud.X(770), 876, hud.X(1000), 1024, 24), 0.01);
  ExpectHudPlacedAndAnswering(hud, frame, clicked.m_Frame);
}
