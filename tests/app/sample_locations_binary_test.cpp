// The real player executable, headless, on the packaged sample: its rooms and
// corridor are locations built into the world as the game starts, and ten
// seconds in a rule switches room two's lights off. The player stands in room
// one looking along the corridor into room two, so the last frame of a short
// run shows room two lit and that of a run past ten seconds shows it darker,
// while room one around the doorway stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
using PLAYER_RUN = RUN_RESULT;

// Runs the player on the game for `frames` frames in `folder` (its current
// folder, holding the interface archive), saving the last frame to `frame`.
PLAYER_RUN RunSample(const std::filesystem::path& folder, const std::filesystem::path& game, int frames,
                     const std::filesystem::path& frame)
{
  return RunSampleHeadless(folder, game, frames, {"VARNEL_SAVE_LAST_FRAME=" + frame.string()});
}

struct FRAME
{
  uint32_t m_Width = 0, m_Height = 0;
  std::vector<uint32_t> m_Argb;
};

bool ReadFrame(const std::filesystem::path& path, FRAME& frame)
{
  IMAGE image;
  if (!ReadSavedFrame(path, image))
    return false;
  frame.m_Width = image.info.width;
  frame.m_Height = image.info.height;
  frame.m_Argb = std::move(image.argb);
  return true;
}

// The mean of the three channels over a rectangle given in shares of the
// frame's width and height.
double MeanLevel(const FRAME& frame, double left, double top, double right, double bottom)
{
  return MeanOverFrameRect(frame.m_Width, frame.m_Height, left, top, right, bottom,
                           [&frame](size_t at) { return ChannelMean(frame.m_Argb[at]); });
}

// Where the rooms show in the frame (the player stands 6 m from room one's
// doorway, 12 m from room two's, eyes 1.6 m up, looking straight along the
// corridor): room two's near wall on either side of its doorway, framed by
// room one's doorway; room one's own wall, left of its doorway.
struct REGION
{
  double m_Left, m_Top, m_Right, m_Bottom;
};
constexpr REGION ROOM_TWO[2] = {{0.40, 0.46, 0.44, 0.60}, {0.56, 0.46, 0.60, 0.60}};
constexpr REGION ROOM_ONE = {0.05, 0.40, 0.25, 0.60};

double MeanLevel(const FRAME& frame, const REGION& r)
{
  return MeanLevel(frame, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom);
}

double RoomTwoLevel(const FRAME& frame)
{
  return (MeanLevel(frame, ROOM_TWO[0]) + MeanLevel(frame, ROOM_TWO[1])) / 2.0;
}

// What a missing property looks like in the log.
const char* const MISSING_PROPERTY_MESSAGES[] = {"Required default property does not exist",
                                                 "property does not exist", "has no object", "failed to load"};
} // namespace

using SAMPLE_LOCATIONS_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_LOCATIONS_BINARY, RoomTwoGoesDarkTenSecondsInAndNothingIsMissing)
{
  // Played with the keyboard scheme: under the sample's point-and-click
  // scheme a pointer resting at the window's edge turns the view, and these
  // runs leave the pointer wherever the display puts it.
  const std::filesystem::path game = WriteKeyboardSchemeCopy(Folder(), Game());
  ASSERT_FALSE(game.empty()) << "the sample's package cannot be copied with the keyboard scheme";

  // A few frames in, every light is on.
  const std::filesystem::path litPath = Folder() / "lit.jpg";
  const PLAYER_RUN lit = RunSample(Folder(), game, 5, litPath);
  ASSERT_EQ(lit.m_ExitCode, 0) << lit.m_Errors;
  for (const char* message : MISSING_PROPERTY_MESSAGES)
    EXPECT_EQ(lit.m_Errors.find(message), std::string::npos) << lit.m_Errors;
  EXPECT_EQ(lit.m_Errors.find("ERROR"), std::string::npos) << lit.m_Errors;
  EXPECT_EQ(lit.m_Errors.find("Failed"), std::string::npos) << lit.m_Errors;
  FRAME before;
  ASSERT_TRUE(ReadFrame(litPath, before)) << lit.m_Errors;
  const double roomTwoLit = RoomTwoLevel(before);
  const double roomOneLit = MeanLevel(before, ROOM_ONE);
  // The rooms are the same tile under the same light: equally bright.
  EXPECT_GT(roomOneLit, 60.0);
  EXPECT_NEAR(roomTwoLit, roomOneLit, 0.1 * roomOneLit);

  // Frames are counted, game time is the clock's: the pace of this build
  // (from a second, longer run) gives the frames that last past ten seconds.
  // A run whose game cannot have reached ten seconds is made longer.
  const std::filesystem::path pacePath = Folder() / "pace.jpg";
  const PLAYER_RUN pace = RunSample(Folder(), game, 65, pacePath);
  ASSERT_EQ(pace.m_ExitCode, 0) << pace.m_Errors;
  const double perFrame = std::max(0.001, (pace.m_Seconds - lit.m_Seconds) / 60.0);
  const double startUp = std::max(0.0, lit.m_Seconds - 5.0 * perFrame);
  int frames = 5 + int(std::ceil(13.0 / perFrame));
  const std::filesystem::path darkPath = Folder() / "dark.jpg";
  PLAYER_RUN dark;
  FRAME after;
  double roomTwoDark = roomTwoLit;
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    dark = RunSample(Folder(), game, frames, darkPath);
    ASSERT_EQ(dark.m_ExitCode, 0) << dark.m_Errors;
    ASSERT_TRUE(ReadFrame(darkPath, after)) << dark.m_Errors;
    roomTwoDark = RoomTwoLevel(after);
    if (roomTwoDark < 0.6 * roomTwoLit || dark.m_Seconds - startUp > 12.0)
      break;
    frames *= 2;
  }
  // When the rule fires (not before ten seconds of game time) is the game
  // tests' to check; wall-clock time here only sizes the runs.
  for (const char* message : MISSING_PROPERTY_MESSAGES)
    EXPECT_EQ(dark.m_Errors.find(message), std::string::npos) << dark.m_Errors;
  EXPECT_EQ(dark.m_Errors.find("ERROR"), std::string::npos) << dark.m_Errors;
  EXPECT_EQ(dark.m_Errors.find("Failed"), std::string::npos) << dark.m_Errors;
  // "Lights Off" leaves room two at a fifth of its light; room one is as it was.
  EXPECT_LT(roomTwoDark, 0.6 * roomTwoLit) << "lit " << roomTwoLit << ", after the rule " << roomTwoDark;
  const double roomOneAfter = MeanLevel(after, ROOM_ONE);
  EXPECT_NEAR(roomOneAfter, roomOneLit, 0.1 * roomOneLit);
}
