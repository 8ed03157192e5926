// The real player executable, headless, on the packaged sample: its rooms and
// corridor are locations built into the world as the game starts, and ten
// seconds in a rule switches room two's lights off. The player stands in room
// one looking along the corridor into room two, so the last frame of a run
// short of ten seconds of game time shows room two lit and that of a run past
// them shows it darker, while room one around the doorway stays as it was.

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
// Steps of a fifth of a second, so that ten seconds of game time take fifty
// frames.
constexpr int FRAME_STEP_MS = 200;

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
// doorway, 12 m from the corridor's far doorway into room two, eyes 1.6 m
// up, looking straight along the corridor): room two's far wall, seen
// through both doorways, on either side of the plate that closes its own
// doorway; room one's own wall, left of its doorway.
struct REGION
{
  double m_Left, m_Top, m_Right, m_Bottom;
};
constexpr REGION ROOM_TWO[2] = {{0.458, 0.49, 0.472, 0.55}, {0.533, 0.49, 0.545, 0.55}};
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

  // One run of thirteen seconds: nine seconds in, every light is on;
  // thirteen seconds in, the rule has put room two's lights out.
  const std::filesystem::path litPath = Folder() / "lit.jpg";
  const std::filesystem::path darkPath = Folder() / "dark.jpg";
  const RUN_RESULT run =
    RunSampleHeadless(Folder(), game, 13000 / FRAME_STEP_MS,
                      {"VARNEL_INPUT=" + std::to_string(9000 / FRAME_STEP_MS) + " shot " + litPath.string(),
                       "VARNEL_SAVE_LAST_FRAME=" + darkPath.string(),
                       "VARNEL_FRAME_STEP=" + std::to_string(FRAME_STEP_MS)});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  for (const char* message : MISSING_PROPERTY_MESSAGES)
    EXPECT_EQ(run.m_Errors.find(message), std::string::npos) << run.m_Errors;
  EXPECT_EQ(run.m_Errors.find("ERROR"), std::string::npos) << run.m_Errors;
  EXPECT_EQ(run.m_Errors.find("Failed"), std::string::npos) << run.m_Errors;

  FRAME before;
  ASSERT_TRUE(ReadFrame(litPath, before)) << run.m_Errors;
  const double roomTwoLit = RoomTwoLevel(before);
  const double roomOneLit = MeanLevel(before, ROOM_ONE);
  // The rooms are the same tile under the same light: equally bright.
  EXPECT_GT(roomOneLit, 60.0);
  EXPECT_NEAR(roomTwoLit, roomOneLit, 0.1 * roomOneLit);

  FRAME after;
  ASSERT_TRUE(ReadFrame(darkPath, after)) << run.m_Errors;
  const double roomTwoDark = RoomTwoLevel(after);
  // "Lights Off" leaves room two at a fifth of its light; room one is as it was.
  EXPECT_LT(roomTwoDark, 0.6 * roomTwoLit) << "lit " << roomTwoLit << ", after the rule " << roomTwoDark;
  const double roomOneAfter = MeanLevel(after, ROOM_ONE);
  EXPECT_NEAR(roomOneAfter, roomOneLit, 0.1 * roomOneLit);
}
