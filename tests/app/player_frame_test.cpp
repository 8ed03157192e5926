// The player's window frame, drawn by interface elements: the sample's
// interface with a frame's ten pieces added around a game screen set inside
// them, the real player started on it with its window headless, and the
// window sized as a user's drag sizes it, its size message taking the way
// through the window procedure.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/player_app.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "platform/window/window_class.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_package_test.h"

namespace
{
// The frame's thickness: 8 at the sides, 24 at the top, 16 at the bottom,
// whose centre piece is 128 wide; the game's screen is what they leave of
// 1024 x 768.
const std::map<int32_t, RECT> FRAME_AT_1024 = {
  {ID_FRAME_TOP_LEFT, {0, 0, 8, 24}},
  {ID_FRAME_TOP, {8, 0, 1016, 24}},
  {ID_FRAME_TOP_RIGHT, {1016, 0, 1024, 24}},
  {ID_FRAME_LEFT, {0, 24, 8, 752}},
  {ID_FRAME_RIGHT, {1016, 24, 1024, 752}},
  {ID_FRAME_BOTTOM_LEFT, {0, 752, 8, 768}},
  {ID_FRAME_BOTTOM_LEFT_PIECE, {8, 752, 448, 768}},
  {ID_FRAME_BOTTOM_CENTRE, {448, 752, 576, 768}},
  {ID_FRAME_BOTTOM_RIGHT_PIECE, {576, 752, 1016, 768}},
  {ID_FRAME_BOTTOM_RIGHT, {1016, 752, 1024, 768}},
};
constexpr RECT GAME_SCREEN_AT_1024 = {8, 24, 1016, 752};
constexpr int32_t ID_RESIZE_GRIP = 332;

// A screen of the interface file, holding one screen when `inner` is given.
std::string ScreenText(int32_t id, const RECT& r, const std::string& inner = {})
{
  std::string text = "*SCREEN \"ID_SCREEN_FRAME_" + std::to_string(id) + "\"\n*ID " + std::to_string(id) +
                     "\n*ACTIVE 1\n*COLOURKEYED 0\n*MANUALDRAW 0\n*DIMENSIONS " + std::to_string(r.left) + " " +
                     std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + "\n";
  for (const char* key : {"IMAGE_NORMAL", "IMAGE_PRESSED", "IMAGE_MOUSEOVER", "SAMPLE_PRESS", "SAMPLE_RELEASE",
                          "SAMPLE_MOUSEOVER", "SAMPLE_MOUSENOTOVER"})
    text += std::string("*") + key + " \"NONE\"\n";
  text += "*NUM_CONTROLS 0\n*NUM_SCREENS " + std::string(inner.empty() ? "0" : "1") + "\n";
  return text + inner;
}

// The sample's interface archive at `archive` given the frame: its pieces
// follow the root's screens, and the game's screen moves inside them.
bool AddFrameToInterface(const std::filesystem::path& archive, std::string& problem)
{
  std::string text = ReadArchiveEntry(archive, INTERFACE_FILE_NAME);
  const std::string screens = "\n*NUM_SCREENS 5\n";
  const std::string game = "*ID 75\n\t*ACTIVE 0\n\t*COLOURKEYED 0\n\t*MANUALDRAW 1\n\t*DIMENSIONS 0 0 1024 768\n";
  const size_t screensAt = text.find(screens), gameAt = text.find(game);
  if (screensAt == std::string::npos || gameAt == std::string::npos)
  {
    problem = "the sample's interface file no longer has five root screens and a 1024 x 768 game screen";
    return false;
  }
  text.replace(gameAt, game.size(),
               "*ID 75\n\t*ACTIVE 0\n\t*COLOURKEYED 0\n\t*MANUALDRAW 1\n\t*DIMENSIONS 8 24 1016 752\n");
  text.replace(screensAt, screens.size(), "\n*NUM_SCREENS 15\n");
  // The resize grip is the bottom right corner's whole face.
  for (const auto& [id, rect] : FRAME_AT_1024)
    text += "\n" + ScreenText(id, rect, id == ID_FRAME_BOTTOM_RIGHT ? ScreenText(ID_RESIZE_GRIP, {0, 0, 8, 16}) : "");
  if (!ReplaceArchiveEntry(archive, INTERFACE_FILE_NAME, text))
  {
    problem = "the interface archive could not be written again";
    return false;
  }
  return true;
}

RECT ScreenRectOf(int32_t id)
{
  const INTERFACE_ELEMENT* element = FindElementById(id);
  return element ? element->GetScreenRect() : RECT{-1, -1, -1, -1};
}

std::string Describe(const RECT& r)
{
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The framed interface in the player's folder; the player not yet started.
class FRAMED_INTERFACE_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes += std::string(text) + "\n";
      return IDOK;
    });
    std::string problem;
    const std::filesystem::path archive = m_Folders.Path() / "start" / "interface.dat";
    ASSERT_TRUE(CopySampleInterface(archive, &problem)) << problem;
    ASSERT_TRUE(AddFrameToInterface(archive, problem)) << problem;
  }
  void TearDown() override
  {
    m_App.reset();
    SetMessageBoxHook(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // The window sized as a user sizes it; the size message comes back
  // through the window procedure with the next frame.
  void SizeWindow(int width, int height)
  {
    SetWindowPos(m_App->GetWindow(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RunPlayerFrame(*m_App);
  }

  void ExpectFrame(const std::map<int32_t, RECT>& expected)
  {
    for (const auto& [id, rect] : expected)
      EXPECT_EQ(Describe(ScreenRectOf(id)), Describe(rect)) << "frame piece " << id;
  }

  PLAYER_FOLDERS m_Folders;
  std::string m_Boxes;
  std::unique_ptr<PLAYER_APP> m_App;
};

// The player started on the framed interface without a game.
class PLAYER_FRAME_TEST : public FRAMED_INTERFACE_TEST
{
protected:
  void SetUp() override
  {
    FRAMED_INTERFACE_TEST::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(StartPlayerApp(m_App)) << m_Boxes;
  }
};

using PLAYER_FRAME_GAME_TEST = FRAMED_INTERFACE_TEST;
} // namespace

TEST_F(PLAYER_FRAME_TEST, TheFrameKeepsItsThicknessAroundTheViewAsTheWindowIsSized)
{
  // As the interface starts, the frame stands around the view in the
  // window as it is.
  RECT area;
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), Describe(GAME_SCREEN_AT_1024));
  ExpectFrame(FRAME_AT_1024);
  const SIZE framed = m_App->AddFrameSize(SIZE{1008, 728});
  EXPECT_EQ(framed.cx, 1024);
  EXPECT_EQ(framed.cy, 768);

  // Smaller: the corners keep their size, the edges shrink, the right
  // side and the bottom row follow the window's right and bottom edges and
  // the bottom row's pieces share what the centre leaves.
  SizeWindow(800, 600);
  ExpectFrame({
    {ID_FRAME_TOP_LEFT, {0, 0, 8, 24}},
    {ID_FRAME_TOP, {8, 0, 792, 24}},
    {ID_FRAME_TOP_RIGHT, {792, 0, 800, 24}},
    {ID_FRAME_LEFT, {0, 24, 8, 584}},
    {ID_FRAME_RIGHT, {792, 24, 800, 584}},
    {ID_FRAME_BOTTOM_LEFT, {0, 584, 8, 600}},
    {ID_FRAME_BOTTOM_LEFT_PIECE, {8, 584, 336, 600}},
    {ID_FRAME_BOTTOM_CENTRE, {336, 584, 464, 600}},
    {ID_FRAME_BOTTOM_RIGHT_PIECE, {464, 584, 792, 600}},
    {ID_FRAME_BOTTOM_RIGHT, {792, 584, 800, 600}},
  });
  // The view is what the frame leaves: the game's screen, the display pane
  // and the layers over it take its size, the 4:3 picture its middle, and
  // the back buffer the window's size.
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), "(8, 24, 792, 584)");
  m_App->GetViewArea(&area);
  EXPECT_EQ(Describe(area), "(8, 24, 792, 584)");
  for (int32_t layer : ID_VIEW_LAYERS)
  {
    const INTERFACE_ELEMENT* element = FindElementById(layer);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetWidth(), 784) << layer;
    EXPECT_EQ(element->GetHeight(), 560) << layer;
  }
  EXPECT_EQ(Describe(m_App->GetInterface().GetGamePlayingPane().GetAspectRect()), "(19, 0, 765, 560)");
  EXPECT_EQ(g_Renderer->GetBackBufferWidth(), 800);
  EXPECT_EQ(g_Renderer->GetBackBufferHeight(), 600);

  // Wider than at first: odd widths leave the pixel over to the right.
  SizeWindow(1281, 720);
  ExpectFrame({
    {ID_FRAME_TOP, {8, 0, 1273, 24}},
    {ID_FRAME_TOP_RIGHT, {1273, 0, 1281, 24}},
    {ID_FRAME_RIGHT, {1273, 24, 1281, 704}},
    {ID_FRAME_BOTTOM_LEFT, {0, 704, 8, 720}},
    {ID_FRAME_BOTTOM_LEFT_PIECE, {8, 704, 576, 720}},
    {ID_FRAME_BOTTOM_CENTRE, {576, 704, 704, 720}},
    {ID_FRAME_BOTTOM_RIGHT_PIECE, {704, 704, 1273, 720}},
    {ID_FRAME_BOTTOM_RIGHT, {1273, 704, 1281, 720}},
  });
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), "(8, 24, 1273, 704)");
}

TEST_F(PLAYER_FRAME_TEST, FullScreenHidesTheFrameAndTheWindowComesBackFramedAroundTheView)
{
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(screenWidth, 0);
  m_App->ToggleFullScreen();
  RunPlayerFrame(*m_App);
  for (const auto& [id, rect] : FRAME_AT_1024)
    EXPECT_FALSE(FindElementById(id)->IsVisible()) << id;
  // The view takes the whole screen.
  RECT area;
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), Describe(RECT{0, 0, screenWidth, screenHeight}));
  EXPECT_EQ(g_Renderer->GetBackBufferWidth(), screenWidth);

  // Back in a window: the frame shows again around a view of the game
  // screen's own size.
  m_App->ToggleFullScreen();
  RunPlayerFrame(*m_App);
  for (const auto& [id, rect] : FRAME_AT_1024)
    EXPECT_TRUE(FindElementById(id)->IsVisible()) << id;
  RECT client = {};
  GetClientRect(m_App->GetWindow(), &client);
  EXPECT_EQ(Describe(client), "(0, 0, 1024, 768)");
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), Describe(GAME_SCREEN_AT_1024));
  ExpectFrame(FRAME_AT_1024);
}

TEST_F(PLAYER_FRAME_TEST, DraggingTheResizeGripSizesTheWindowStepByStep)
{
  // Pressed on the grip, then dragged up and left in two steps: each step
  // sizes the window by the pointer's move since the last, from the size
  // the window has come to.
  PostPlayerMouse(*m_App, WM_MOUSEMOVE, POINT{1020, 760});
  PostPlayerMouse(*m_App, WM_LBUTTONDOWN, POINT{1020, 760});
  RunPlayerFrame(*m_App);
  PostPlayerMouse(*m_App, WM_MOUSEMOVE, POINT{920, 710});
  RunPlayerFrame(*m_App);
  RunPlayerFrame(*m_App);
  PostPlayerMouse(*m_App, WM_MOUSEMOVE, POINT{900, 700});
  RunPlayerFrame(*m_App);
  RunPlayerFrame(*m_App);
  PostPlayerMouse(*m_App, WM_LBUTTONUP, POINT{900, 700});
  RunPlayerFrame(*m_App);
  RECT client = {};
  GetClientRect(m_App->GetWindow(), &client);
  EXPECT_EQ(Describe(client), "(0, 0, 904, 708)");
  EXPECT_EQ(Describe(ScreenRectOf(ID_FRAME_BOTTOM_RIGHT)), "(896, 692, 904, 708)");
  RECT area;
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), "(8, 24, 896, 692)");
}

TEST_F(PLAYER_FRAME_GAME_TEST, AGameThatFillsTheWindowTakesAllOfItAndTheFrameIsLeftAlone)
{
  // The sample, asking for the whole window.
  const std::filesystem::path sample = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(sample, package)) << sample;
  std::string text = package.m_Text;
  const size_t at = text.find(SAMPLE_START_IMMEDIATELY_PROPERTY);
  ASSERT_NE(at, std::string::npos);
  text.insert(at, HiddenGamePropertyText("Game fills window in player", "VTYPE_BOOL", "True"));
  const std::filesystem::path start = m_Folders.Path() / "start";
  ASSERT_TRUE(WritePackageGame(start, "Fills.playvarnel", package, text));
  PrepareInProcessPlayer();
  m_App = std::make_unique<PLAYER_APP>();
  ASSERT_TRUE(StartGameInPlayer(*m_App, (start / "Fills.playvarnel").string(), "-devmode")) << m_Boxes;
  ASSERT_NE(m_App->GetCurrentGame(), nullptr);
  ASSERT_TRUE(m_App->GetCurrentGame()->FillsWindowInPlayer());

  SizeWindow(800, 600);
  RECT area;
  m_App->GetClientArea(&area);
  EXPECT_EQ(Describe(area), "(0, 0, 800, 600)");
  EXPECT_EQ(Describe(ScreenRectOf(ID_FRAME_TOP)), Describe(FRAME_AT_1024.at(ID_FRAME_TOP)));
  EXPECT_EQ(Describe(ScreenRectOf(ID_FRAME_BOTTOM_RIGHT)), Describe(FRAME_AT_1024.at(ID_FRAME_BOTTOM_RIGHT)));
  EXPECT_EQ(Describe(m_App->GetInterface().GetGamePlayingPane().GetAspectRect()), "(0, 0, 800, 600)");
}
