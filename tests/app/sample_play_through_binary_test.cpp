// The real player executable on the packaged sample, played through as a
// learner plays it, in a window on a virtual X server of the test's own,
// with clicks and keys posted as a user gives them and the sample's own
// point-and-click scheme: the player walks by clicking on the floor out of
// room one into the modelled wing's hall and back, then through the
// corridor into room two, without the void showing or leaving the rooms;
// half a minute in the game is won; in room two the player clicks the
// guide, who stands there at the end of his walk, and talks with him until
// his map's film plays; the picture switched to full screen
// fills the screen, and back in the window fills the window; and the Pause
// key stops the clock. Without a game the player shows its start page,
// whose buttons are labelled and whose about page opens and closes (the
// readme, the notes and the game page's panel buttons are checked in
// start_page_controls_test.cpp; talking to the guide at other frame lengths,
// in sample_guide_binary_test.cpp). The runs are long: they have an entry of
// their own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/virtual_keys.h"
#include "tests/app/guide_talk.h"
#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"
#include "tests/app/sample_rooms.h"
#include "tests/app/virtual_desktop.h"

namespace
{
// Frames of a tenth of a second: the rules' half minute in some three
// hundred frames, and a walk across a room in a few dozen.
constexpr int PLAY_STEP_MS = 100;

// The desktop is 4:3 like the sample, so that in full screen its picture
// fills the screen edge to edge; the window opens at the view's own size.
constexpr int SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 960;
constexpr int WINDOW_WIDTH = 1024, WINDOW_HEIGHT = 768;

// The walk, frame by frame. The player starts at (-9, 12) in room one
// looking along +z, its eye 1.68 m up, with a 60-degree view: a click on
// the floor walks it there and leaves it facing the way it walked, and the
// left arrow held for ten frames turns it a quarter turn to the left (from
// +z towards -x). Each click aims at the floor through the doorways on the
// way with room to spare; the last one, through two doorways, is aimed from
// where the walk before it left the player.
struct TURN
{
  int m_From, m_To; // the frames the left arrow goes down and up
};
constexpr TURN TURNS[] = {
  {2, 12},    // to face -x, the wing's doorway ahead on the left
  {182, 202}, // in the hall, round to face room one again
  {357, 367}, // in room one, to face +z and the corridor
};
struct CLICK
{
  int m_Frame;
  int m_X, m_Y;
};
constexpr CLICK CLICKS[] = {
  {14, 340, 470},  // the far end of the wing's passage, 13 m off through its doorway
  {125, 512, 560}, // the hall's floor 6.5 m ahead
  {204, 528, 446}, // room one's floor 18 m off at the far end of the passage
  {369, 738, 612}, // the floor of room one in front of the corridor's doorway
};
// Then room two's floor, 4 m beyond its doorway on the line from the player
// through the middle of the corridor.
constexpr int INTO_ROOM_TWO_FRAME = 415;
constexpr double CORRIDOR_MIDDLE_X = -9.0, CORRIDOR_MIDDLE_Z = 21.0, ROOM_TWO_AIM_Z = 28.0;
// The player's eye above the floor, and the view's height (60 degrees).
constexpr double EYE_HEIGHT = 1.68;
constexpr double VIEW_HALF_HEIGHT_RADIANS = 3.14159265358979 / 6.0;
// The frames that show where the walk led: the space the player stands in
// then (null: any of the rooms, on its way).
struct PLACE
{
  int m_Frame;
  const char* m_Space;
};
constexpr PLACE PLACES[] = {
  {60, nullptr},  {120, "the wing's passage"}, {180, "the wing's hall"}, {250, nullptr},
  {355, "room one"}, {414, "room one"},        {470, nullptr},           {545, "room two"},
  {599, "room two"},
};
// Coming into room two brings up its card; the shot that shows it.
constexpr int ROOM_TWO_CARD_SHOT = 545;

// The moments of the rest of the play, in frames. The game is won after
// thirty seconds of play, and a card says so for five seconds (no click
// comes while it shows, as it would take it). In room two, once its card is
// gone, the guide is clicked where he stands, seen from where the player
// stands then, and talked with for some six seconds.
constexpr int WON_SHOT = 310;
constexpr int TALK_FRAME = 600;
// Where the click meets him: his body a metre above the floor.
constexpr double GUIDE_CLICK_HEIGHT = 1.0;
constexpr int FULL_SCREEN_FRAME = 660, FULL_SCREEN_SHOT = 665;
constexpr int WINDOWED_FRAME = 666, WINDOWED_SHOT = 671;
constexpr int PAUSE_FRAME = 674;
constexpr int PAUSED_SHOTS[] = {679, 689};
constexpr int LAST_FRAME = 690;

std::string Step(int frame, const std::string& action)
{
  return std::to_string(frame) + " " + action + ";";
}

std::string Click(int x, int y)
{
  return "click " + std::to_string(x) + "," + std::to_string(y);
}

std::string Shot(const std::filesystem::path& path)
{
  return "shot " + path.string();
}

// The window pixel where the point `height` above the floor at (x, z) shows
// to the player as the walk left it, looking level; false when the point is
// not well ahead.
bool FindViewPixel(const PLAYED_WALK& walk, double x, double height, double z, int& px, int& py)
{
  const double fx = walk.m_FacingTo[0], fz = walk.m_FacingTo[2];
  const double length = std::hypot(fx, fz);
  const double dx = x - walk.m_End[0], dz = z - walk.m_End[2];
  if (length <= 0.0)
    return false;
  // Looking along +z, +x is on the right.
  const double ahead = (dx * fx + dz * fz) / length, right = (dx * fz - dz * fx) / length;
  if (ahead < 1.0)
    return false;
  const double focal = WINDOW_HEIGHT / 2.0 / std::tan(VIEW_HALF_HEIGHT_RADIANS);
  px = int(std::lround(WINDOW_WIDTH / 2.0 + focal * right / ahead));
  py = int(std::lround(WINDOW_HEIGHT / 2.0 + focal * (EYE_HEIGHT - height) / ahead));
  return true;
}

// The steps of a script up to and with frame `last`.
struct STEP
{
  int m_Frame;
  std::string m_Action;
};
std::string ScriptUpTo(const std::vector<STEP>& steps, int last)
{
  std::string script;
  for (const STEP& step : steps)
    if (step.m_Frame <= last)
      script += Step(step.m_Frame, step.m_Action);
  return script;
}

// The runs are long: ctest gives them an entry of their own
// (app_play_through_x11) rather than a share of the executable's shards.
bool RunsInItsOwnEntry()
{
  const char* own = std::getenv("VARNEL_PLAY_THROUGH");
  return own && std::string(own) == "1";
}

// The world fills the frame: no block of it shows the void.
::testing::AssertionResult ShowsNoVoid(const IMAGE& frame)
{
  const std::vector<std::string> voids = sample_rooms::FindVoid(frame);
  if (voids.empty())
    return ::testing::AssertionSuccess();
  std::string listed;
  for (const std::string& block : voids)
    listed += block + " ";
  return ::testing::AssertionFailure() << "the void shows in " << voids.size() << " blocks: " << listed;
}
} // namespace

using SAMPLE_PLAY_THROUGH_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_PLAY_THROUGH_BINARY, TheSampleIsWalkedByClickingToItsEnding)
{
  if (!RunsInItsOwnEntry())
    GTEST_SKIP() << "runs in its own entry: ctest -R app_play_through_x11 (or set VARNEL_PLAY_THROUGH=1)";
  VIRTUAL_DESKTOP desktop(SCREEN_WIDTH, SCREEN_HEIGHT);
  ASSERT_FALSE(desktop.Display().empty()) << "Xvfb could not be started: run scripts/install-deps";

  // The window takes the focus first, as a window manager gives it.
  std::vector<STEP> steps = {{1, "key " + std::to_string(VK_SHIFT)}};
  for (const TURN& turn : TURNS)
  {
    steps.push_back({turn.m_From, "down " + std::to_string(VK_LEFT)});
    steps.push_back({turn.m_To, "up " + std::to_string(VK_LEFT)});
  }
  for (const CLICK& click : CLICKS)
    steps.push_back({click.m_Frame, Click(click.m_X, click.m_Y)});
  std::vector<std::filesystem::path> walked;
  for (const PLACE& place : PLACES)
  {
    walked.push_back(Folder() / ("walked" + std::to_string(place.m_Frame) + ".jpg"));
    steps.push_back({place.m_Frame, Shot(walked.back())});
  }
  const std::filesystem::path won = Folder() / "won.jpg", full = Folder() / "full.jpg",
                              windowed = Folder() / "windowed.jpg";
  steps.push_back({WON_SHOT, Shot(won)});
  steps.push_back({FULL_SCREEN_FRAME, "fullscreen"});
  steps.push_back({FULL_SCREEN_SHOT, Shot(full)});
  steps.push_back({WINDOWED_FRAME, "fullscreen"});
  steps.push_back({WINDOWED_SHOT, Shot(windowed)});
  steps.push_back({PAUSE_FRAME, "key " + std::to_string(VK_PAUSE)});
  std::vector<std::filesystem::path> paused;
  for (int frame : PAUSED_SHOTS)
  {
    paused.push_back(Folder() / ("paused" + std::to_string(frame) + ".jpg"));
    steps.push_back({frame, Shot(paused.back())});
  }
  const auto play = [&](const std::string& script, int frames) {
    return RunSampleOnDesktop(Folder(), Game(), desktop.Display(), frames,
                              {"VARNEL_FRAME_STEP=" + std::to_string(PLAY_STEP_MS), "VARNEL_INPUT=" + script});
  };

  // The same play up to the last click says where the player stands and
  // which way it looks then (runs of the same input play alike): the click
  // aims through both doorways from there.
  const RUN_RESULT before = play(ScriptUpTo(steps, INTO_ROOM_TWO_FRAME - 1), INTO_ROOM_TWO_FRAME - 1);
  ASSERT_EQ(before.m_ExitCode, 0) << before.m_Errors;
  const PLAYED_WALK there = ReadPlayedWalk(before);
  ASSERT_TRUE(there.m_Logged) << before.m_Errors;
  const double share = (ROOM_TWO_AIM_Z - there.m_End[2]) / (CORRIDOR_MIDDLE_Z - there.m_End[2]);
  int aimX = 0, aimY = 0;
  ASSERT_TRUE(FindViewPixel(there, there.m_End[0] + share * (CORRIDOR_MIDDLE_X - there.m_End[0]), 0.0,
                            ROOM_TWO_AIM_Z, aimX, aimY))
    << "room two is not ahead: " << before.m_Errors;
  steps.push_back({INTO_ROOM_TWO_FRAME, Click(aimX, aimY)});

  // The same play up to the talk says where the player and the guide then
  // stand (its last shot): the click meets him there.
  const RUN_RESULT inRoomTwo = play(ScriptUpTo(steps, TALK_FRAME - 1), TALK_FRAME - 1);
  ASSERT_EQ(inRoomTwo.m_ExitCode, 0) << inRoomTwo.m_Errors;
  const PLAYED_WALK here = ReadPlayedWalk(inRoomTwo);
  double guide[3] = {};
  ASSERT_TRUE(here.m_Logged && ReadShotCharacter(inRoomTwo, walked.back(), "Guide", guide)) << inRoomTwo.m_Errors;
  int guideX = 0, guideY = 0;
  ASSERT_TRUE(FindViewPixel(here, guide[0], GUIDE_CLICK_HEIGHT, guide[2], guideX, guideY))
    << "the guide is not ahead: " << inRoomTwo.m_Errors;
  const GUIDE_TALK talk = PlanGuideTalk(TALK_FRAME, PLAY_STEP_MS, Folder(), "");
  static_assert(FULL_SCREEN_FRAME > TALK_FRAME + 5400 / PLAY_STEP_MS, "the talk ends before full screen");
  const RUN_RESULT run =
    play(ScriptUpTo(steps, LAST_FRAME) + GuideTalkScript(talk, guideX, guideY), LAST_FRAME);
  ASSERT_FALSE(run.m_TimedOut);
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;

  // The clicks walked the player out of room one into the wing's hall and
  // back, then through the corridor into room two, with the rooms closed
  // all round it.
  for (size_t i = 0; i < walked.size(); ++i)
  {
    SCOPED_TRACE(walked[i].filename().string());
    const PLAYER_SHOT taken = ReadPlayerShot(run, walked[i]);
    ASSERT_TRUE(taken.m_Taken) << run.m_Errors;
    const char* space = sample_rooms::FindSpaceName(taken.m_At[0], taken.m_At[2]);
    EXPECT_NE(space, nullptr) << "the player left the rooms: (" << taken.m_At[0] << ", " << taken.m_At[2] << ")";
    if (PLACES[i].m_Space)
    {
      EXPECT_STREQ(space, PLACES[i].m_Space) << "(" << taken.m_At[0] << ", " << taken.m_At[2] << ")";
    }
    EXPECT_TRUE(ShowsNoVoid(taken.m_Frame));
  }
  // In room two, the guide talks and shows his map and its film.
  {
    SCOPED_TRACE("the talk with the guide");
    ExpectGuideTalk(talk, run);
  }

  // Half a minute in, the game is won: the green card says so. Coming into
  // room two, the blue card says what that gave.
  IMAGE shot;
  ASSERT_TRUE(ReadSavedFrame(won, shot)) << run.m_Errors;
  EXPECT_TRUE(ShowsCard(shot, 1));
  ASSERT_TRUE(ReadSavedFrame(Folder() / ("walked" + std::to_string(ROOM_TWO_CARD_SHOT) + ".jpg"), shot));
  EXPECT_TRUE(ShowsCard(shot, 2));

  // In full screen the picture is the screen's size and the world fills it,
  // out to the parts of the screen beyond the window's size (right of the
  // window's width, between the map and the inventory; below its height,
  // above the inventory); back in the window it fills the window again.
  IMAGE fullFrame, windowedFrame;
  ASSERT_TRUE(ReadSavedFrame(full, fullFrame)) << run.m_Errors;
  ASSERT_TRUE(ReadSavedFrame(windowed, windowedFrame)) << run.m_Errors;
  EXPECT_EQ(fullFrame.info.width, uint32_t(SCREEN_WIDTH));
  EXPECT_EQ(fullFrame.info.height, uint32_t(SCREEN_HEIGHT));
  if (fullFrame.info.width == uint32_t(SCREEN_WIDTH) && fullFrame.info.height == uint32_t(SCREEN_HEIGHT))
  {
    EXPECT_TRUE(ShowsNoVoid(fullFrame));
    EXPECT_GT(HudLitShare(fullFrame, WINDOW_WIDTH + 8, 440, SCREEN_WIDTH - 8, 820, 24), 0.9);
    EXPECT_GT(HudLitShare(fullFrame, 8, WINDOW_HEIGHT + 8, SCREEN_WIDTH - 8, 820, 24), 0.9);
  }
  EXPECT_EQ(windowedFrame.info.width, uint32_t(WINDOW_WIDTH));
  EXPECT_EQ(windowedFrame.info.height, uint32_t(WINDOW_HEIGHT));
  EXPECT_TRUE(ShowsNoVoid(windowedFrame));

  // Paused, the game says so and its clock stands still.
  IMAGE pausedShots[2];
  for (size_t i = 0; i < paused.size(); ++i)
    ASSERT_TRUE(ReadSavedFrame(paused[i], pausedShots[i])) << run.m_Errors;
  EXPECT_TRUE(ShowsPaused(pausedShots[1]));
  EXPECT_GE(ReadHudClockSeconds(pausedShots[0]), 0);
  EXPECT_EQ(ReadHudClockSeconds(pausedShots[0]), ReadHudClockSeconds(pausedShots[1]));
}

namespace
{
// The start page (640 x 480) centred in the window, and its buttons where
// data/interface/default.asc puts them in the page: Open, Play again and
// About along the bottom, and the about page's Close.
constexpr int PAGE_LEFT = (WINDOW_WIDTH - 640) / 2, PAGE_TOP = (WINDOW_HEIGHT - 480) / 2;
struct PAGE_RECT
{
  const char* m_Name;
  int m_Left, m_Top, m_Right, m_Bottom;
  int MiddleX() const { return PAGE_LEFT + (m_Left + m_Right) / 2; }
  int MiddleY() const { return PAGE_TOP + (m_Top + m_Bottom) / 2; }
};
constexpr PAGE_RECT START_BUTTONS[] = {
  {"Open", 20, 424, 180, 464},
  {"Play again", 200, 424, 360, 464},
  {"About", 380, 424, 540, 464},
};
constexpr const PAGE_RECT& ABOUT_BUTTON = START_BUTTONS[2];
constexpr PAGE_RECT ABOUT_CLOSE = {"Close", 500, 432, 620, 468};
// The start page's chequered banner across its top, where the about page
// has its heading's lines.
constexpr PAGE_RECT BANNER = {"the banner", 20, 48, 620, 96};

// The share of a rectangle of the page (inset by `inset` pixels, clear of
// the JPEG's smear at its edges) whose every channel passes `level` (with
// `white`), or whose brightest does.
double PageShare(const IMAGE& frame, const PAGE_RECT& rect, int level, int inset, bool white = true)
{
  return HudLitShare(frame, PAGE_LEFT + rect.m_Left + inset, PAGE_TOP + rect.m_Top + inset,
                     PAGE_LEFT + rect.m_Right - inset, PAGE_TOP + rect.m_Bottom - inset, level, white);
}

// The about page's white paper with dark words on it, where the start page
// shows its banner.
bool ShowsAboutPage(const IMAGE& frame)
{
  return PageShare(frame, BANNER, 0xCF, 4) > 0.5 && 1.0 - PageShare(frame, BANNER, 0x5F, 4, false) > 0.01;
}

// Light ink on a button's face: its label, with enough of the face round it
// to read it.
::testing::AssertionResult ShowsLabel(const IMAGE& frame, const PAGE_RECT& button)
{
  const double ink = PageShare(frame, button, 0xCF, 3);
  if (ink > 0.01 && ink < 0.5)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << button.m_Name << ": " << ink << " of its face is light";
}
} // namespace

TEST_F(SAMPLE_PLAY_THROUGH_BINARY, TheStartPageButtonsAreLabelledAndItsAboutPageOpensAndCloses)
{
  if (!RunsInItsOwnEntry())
    GTEST_SKIP() << "runs in its own entry: ctest -R app_play_through_x11 (or set VARNEL_PLAY_THROUGH=1)";
  VIRTUAL_DESKTOP desktop(SCREEN_WIDTH, SCREEN_HEIGHT);
  ASSERT_FALSE(desktop.Display().empty()) << "Xvfb could not be started: run scripts/install-deps";

  const std::filesystem::path start = Folder() / "start.jpg", about = Folder() / "about.jpg",
                              back = Folder() / "back.jpg";
  const std::string script = Step(1, "key " + std::to_string(VK_SHIFT)) + Step(3, Shot(start)) +
                             Step(4, Click(ABOUT_BUTTON.MiddleX(), ABOUT_BUTTON.MiddleY())) +
                             Step(8, Shot(about)) + Step(9, Click(ABOUT_CLOSE.MiddleX(), ABOUT_CLOSE.MiddleY())) +
                             Step(13, Shot(back));
  const RUN_RESULT run = RunSampleOnDesktop(Folder(), {}, desktop.Display(), 14, {"VARNEL_INPUT=" + script});
  ASSERT_FALSE(run.m_TimedOut);
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  IMAGE shots[3];
  for (int i = 0; const std::filesystem::path& path : {start, about, back})
    ASSERT_TRUE(ReadSavedFrame(path, shots[i++])) << path << "\n" << run.m_Errors;

  for (const PAGE_RECT& button : START_BUTTONS)
    EXPECT_TRUE(ShowsLabel(shots[0], button));
  // The About button opens the about page over the start page, its Close
  // button labelled; closed, the start page shows as it was.
  EXPECT_FALSE(ShowsAboutPage(shots[0]));
  EXPECT_TRUE(ShowsAboutPage(shots[1]));
  EXPECT_TRUE(ShowsLabel(shots[1], ABOUT_CLOSE));
  EXPECT_FALSE(ShowsAboutPage(shots[2]));
  EXPECT_LT(MeanFrameDifference(shots[0], shots[2], 0.0, 0.0, 1.0, 1.0), 2.0);
}
