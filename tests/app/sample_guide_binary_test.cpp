// The real player executable, headless, on the packaged sample: the guide
// walks from his spot behind the player's start towards room two and passes
// in front of the view. There his whole figure is drawn (his body, not only
// his hair: the same frame of the sample without him shows the room where
// his body stands).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/player_run.h"
#include "tests/app/sample_package_test.h"

namespace
{
// A frame in which the guide, on his way, stands in front of the view.
constexpr int GUIDE_IN_VIEW_FRAME = 299;

// The part of the frame the 3D view shows clear of the heads-up display
// (bars on the left, the map on the right, the inventory below).
constexpr double VIEW_LEFT = 0.1, VIEW_TOP = 0.3, VIEW_RIGHT = 0.75, VIEW_BOTTOM = 0.86;

int GuideChannel(uint32_t argb, int shift)
{
  return int(argb >> shift & 0xFF);
}

// The guide's body is lit white: grey where the room is coloured. His hair
// is dark brown; the floor is a lighter brown, the debug lines of paths red
// and green.
bool IsGuideGrey(uint32_t argb)
{
  const int r = GuideChannel(argb, 16), g = GuideChannel(argb, 8), b = GuideChannel(argb, 0);
  return std::max({r, g, b}) - std::min({r, g, b}) <= 16;
}

bool IsHairBrown(uint32_t argb)
{
  const int r = GuideChannel(argb, 16), g = GuideChannel(argb, 8), b = GuideChannel(argb, 0);
  return std::max({r, g, b}) < 110 && r > b + 20;
}

bool DiffersFromRoom(uint32_t a, uint32_t b)
{
  for (int shift : {16, 8, 0})
    if (std::abs(GuideChannel(a, shift) - GuideChannel(b, shift)) > 40)
      return true;
  return false;
}

struct GUIDE_BODY
{
  int m_HairCount = 0;
  int m_Count = 0;
  int m_Top = 0;
  int m_Bottom = -1;
  // A body pixel inside one of his parts: a click there meets him.
  int m_ClickX = 0;
  int m_ClickY = 0;
};

// Where the frame without the guide differs: his hair, found by its colour,
// and below it, within a band as wide as a figure, the grey of his body. The
// band keeps out what else he changes by being there (the rover that waits
// beside him leaves otherwise).
GUIDE_BODY FindGuideBody(const IMAGE& with, const IMAGE& without)
{
  GUIDE_BODY body;
  const int width = int(with.info.width), height = int(with.info.height);
  if (width != int(without.info.width) || height != int(without.info.height))
    return body;
  const int left = int(VIEW_LEFT * width), right = int(VIEW_RIGHT * width);
  const int top = int(VIEW_TOP * height), bottom = int(VIEW_BOTTOM * height);
  const auto pixel = [width](const IMAGE& image, int x, int y) { return image.argb[size_t(y) * size_t(width) + size_t(x)]; };
  long hairX = 0;
  int hairTop = bottom;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (IsHairBrown(pixel(with, x, y)) && DiffersFromRoom(pixel(with, x, y), pixel(without, x, y)))
      {
        ++body.m_HairCount;
        hairX += x;
        hairTop = std::min(hairTop, y);
      }
  if (body.m_HairCount == 0)
    return body;
  const int middle = int(hairX / body.m_HairCount);
  const int half = width / 14;
  std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
  for (int y = hairTop; y < bottom; ++y)
    for (int x = std::max(left, middle - half); x < std::min(right, middle + half); ++x)
    {
      if (!IsGuideGrey(pixel(with, x, y)) || !DiffersFromRoom(pixel(with, x, y), pixel(without, x, y)))
        continue;
      mask[size_t(y) * size_t(width) + size_t(x)] = 1;
      if (body.m_Count++ == 0)
        body.m_Top = y;
      body.m_Bottom = y;
    }
  // Well inside one of his parts, and of those the nearest his middle (his
  // chest), clear of the hair on his head.
  int best = -1, bestOff = height;
  const int waist = (body.m_Top + body.m_Bottom) / 2;
  constexpr int REACH = 7;
  for (int y = REACH; y < height - REACH; ++y)
    for (int x = REACH; x < width - REACH; ++x)
    {
      if (!mask[size_t(y) * size_t(width) + size_t(x)])
        continue;
      int around = 0;
      for (int dy = -REACH; dy <= REACH; ++dy)
        for (int dx = -REACH; dx <= REACH; ++dx)
          around += mask[size_t(y + dy) * size_t(width) + size_t(x + dx)];
      const int off = std::abs(y - waist);
      if (around > best || (around == best && off < bestOff))
      {
        best = around;
        bestOff = off;
        body.m_ClickX = x;
        body.m_ClickY = y;
      }
    }
  return body;
}
} // namespace

using SAMPLE_GUIDE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_GUIDE_BINARY, HisWholeFigureIsDrawnOnHisWay)
{
  PACKAGE_GAME package;
  ASSERT_TRUE(ReadPackageGame(Game(), package));
  const std::string alone = WithoutObjects(package.m_Text, {"CHARACTER"});
  ASSERT_LT(alone.size(), package.m_Text.size());
  ASSERT_TRUE(WritePackageGame(Folder(), "Alone.playvarnel", package, alone));

  const auto play = [this](const std::filesystem::path& game, int frames, const char* frameName,
                           std::vector<std::string> more, IMAGE& frame) {
    more.push_back("VARNEL_SAVE_LAST_FRAME=" + (Folder() / frameName).string());
    const RUN_RESULT run = RunSampleHeadless(Folder(), game, frames, more);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
    ASSERT_TRUE(ReadSavedFrame(Folder() / frameName, frame));
  };
  IMAGE shown, empty;
  play(Game(), GUIDE_IN_VIEW_FRAME, "guide.jpg", {}, shown);
  play(Folder() / "Alone.playvarnel", GUIDE_IN_VIEW_FRAME, "alone.jpg", {}, empty);
  if (HasFatalFailure())
    return;

  // Head to feet: a body stands well over a fifth of the frame high from
  // there, where hair alone is a small tuft.
  const GUIDE_BODY body = FindGuideBody(shown, empty);
  ASSERT_GT(body.m_HairCount, 30) << "the guide is not in view";
  ASSERT_GT(body.m_Count, 300) << "no body is drawn where the guide stands";
  EXPECT_GT(body.m_Bottom - body.m_Top, int(shown.info.height) / 5) << body.m_Top << " to " << body.m_Bottom;
}

// Runs of the same input play the same game: the guide's walk, which reads
// the time as he goes, brings him to the same place at the same frame.
TEST_F(SAMPLE_GUIDE_BINARY, RunsOfTheSameInputWalkHimTheSameWay)
{
  constexpr int FRAME = 200; // on his way, past the first turns of his path
  double at[2][3] = {};
  for (int run = 0; run < 2; ++run)
  {
    const std::filesystem::path shot = Folder() / ("same" + std::to_string(run) + ".jpg");
    const RUN_RESULT played =
      RunSampleHeadless(Folder(), Game(), FRAME, {"VARNEL_INPUT=" + std::to_string(FRAME) + " shot " + shot.string()});
    ASSERT_EQ(played.m_ExitCode, 0) << played.m_Errors;
    ASSERT_TRUE(ReadShotCharacter(played, shot, "Guide", at[run])) << played.m_Errors;
  }
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(at[0][axis], at[1][axis], 1e-3) << "axis " << axis;
}
