// The real player executable, headless, on the packaged sample: the guide
// walks from his spot behind the player's start towards room two and passes
// in front of the view. There his whole figure is drawn (his body, not only
// his hair: the same frame of the sample without him shows the room where
// his body stands), and a click on his body opens the conversation with him.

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
// The frames a click is given to take effect.
constexpr int AFTER_CLICK_FRAMES = 10;

// The part of the frame the 3D view shows clear of the heads-up display
// (bars on the left, the map on the right, the inventory below).
constexpr double VIEW_LEFT = 0.1, VIEW_TOP = 0.3, VIEW_RIGHT = 0.75, VIEW_BOTTOM = 0.86;

int GuideChannel(uint32_t argb, int shift)
{
  return int(argb >> shift & 0xFF);
}

// The guide's body is lit white: grey where the room is coloured. His hair
// is brown, the debug lines of paths red and green.
bool IsGuideGrey(uint32_t argb)
{
  const int r = GuideChannel(argb, 16), g = GuideChannel(argb, 8), b = GuideChannel(argb, 0);
  return std::max({r, g, b}) - std::min({r, g, b}) <= 16;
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
  int m_Count = 0;
  int m_Top = 0;
  int m_Bottom = -1;
  // The body pixel with most body pixels around it: a click there meets him.
  int m_ClickX = 0;
  int m_ClickY = 0;
};

// The grey pixels of the view that the frame without the guide does not have.
GUIDE_BODY FindGuideBody(const IMAGE& with, const IMAGE& without)
{
  GUIDE_BODY body;
  const int width = int(with.info.width), height = int(with.info.height);
  if (width != int(without.info.width) || height != int(without.info.height))
    return body;
  std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
  for (int y = int(VIEW_TOP * height); y < int(VIEW_BOTTOM * height); ++y)
    for (int x = int(VIEW_LEFT * width); x < int(VIEW_RIGHT * width); ++x)
    {
      const size_t at = size_t(y) * size_t(width) + size_t(x);
      if (!IsGuideGrey(with.argb[at]) || !DiffersFromRoom(with.argb[at], without.argb[at]))
        continue;
      mask[at] = 1;
      if (body.m_Count++ == 0)
        body.m_Top = y;
      body.m_Bottom = y;
    }
  int best = -1;
  constexpr int REACH = 4;
  for (int y = REACH; y < height - REACH; ++y)
    for (int x = REACH; x < width - REACH; ++x)
    {
      if (!mask[size_t(y) * size_t(width) + size_t(x)])
        continue;
      int around = 0;
      for (int dy = -REACH; dy <= REACH; ++dy)
        for (int dx = -REACH; dx <= REACH; ++dx)
          around += mask[size_t(y + dy) * size_t(width) + size_t(x + dx)];
      if (around > best)
      {
        best = around;
        body.m_ClickX = x;
        body.m_ClickY = y;
      }
    }
  return body;
}

} // namespace

using SAMPLE_GUIDE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_GUIDE_BINARY, HisWholeFigureIsDrawnOnHisWayAndAClickOnHimOpensTheConversation)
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
  ASSERT_GT(body.m_Count, 300) << "no body is drawn where the guide stands";
  EXPECT_GT(body.m_Bottom - body.m_Top, int(shown.info.height) / 5) << body.m_Top << " to " << body.m_Bottom;

  // The click comes as the frame above is on the screen.
  IMAGE clicked;
  play(Game(), GUIDE_IN_VIEW_FRAME + AFTER_CLICK_FRAMES, "clicked.jpg",
       {"VARNEL_CLICK=" + std::to_string(body.m_ClickX) + "," + std::to_string(body.m_ClickY) + "," +
        std::to_string(GUIDE_IN_VIEW_FRAME + 1)},
       clicked);
  if (HasFatalFailure())
    return;
  // The conversation's panel, the player's lines to choose from, covers the
  // middle of the view below the horizon: where the room was.
  EXPECT_GT(MeanFrameDifference(clicked, shown, 0.2, 0.55, 0.78, 0.75), 40.0);
}
