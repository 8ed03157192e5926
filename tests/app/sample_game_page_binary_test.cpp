// The real player executable, headless, on the packaged sample: the game
// page draws its heads-up display over the world. The clock shows the
// sample's countdown and the score its zeros in the digit strip's glyphs, the
// health bar is tinted by how full it is, the compass needle is turned by the
// player's heading, the map and the inventory strip are shown from the start,
// and the world still shows around them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/frame_colours.h"
#include "tests/app/player_run.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"

namespace
{
// The mean colour of the square of side 2 x `half` + 1 around (x, y): the
// frame is a JPEG, so single pixels are not trusted.
COLOUR At(const IMAGE& image, int x, int y, int half = 1)
{
  COLOUR sum;
  int count = 0;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx)
    {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= int(image.info.width) || py >= int(image.info.height))
        continue;
      const uint32_t argb = image.argb[size_t(py) * image.info.width + size_t(px)];
      sum.r += argb >> 16 & 0xFF;
      sum.g += argb >> 8 & 0xFF;
      sum.b += argb & 0xFF;
      ++count;
    }
  if (count)
  {
    sum.r /= count;
    sum.g /= count;
    sum.b /= count;
  }
  return sum;
}

// The digit a 16 x 24 digit screen at (left, top) shows: the glyphs are
// seven segments lit amber on near black. -1 when the lit segments make no
// digit.
int ReadDigit(const IMAGE& image, int left, int top)
{
  // Segment centres a-g in the glyph, and the segments of each digit.
  constexpr int CENTRES[7][2] = {{8, 3}, {12, 8}, {12, 16}, {8, 20}, {3, 16}, {3, 8}, {8, 11}};
  constexpr uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  uint8_t lit = 0;
  for (int segment = 0; segment < 7; ++segment)
  {
    const COLOUR c = At(image, left + CENTRES[segment][0], top + CENTRES[segment][1], 0);
    if (c.r > 150.0 && c.g > 90.0 && c.b < c.g)
      lit |= uint8_t(1 << segment);
  }
  for (int digit = 0; digit < 10; ++digit)
    if (SEGMENTS[digit] == lit)
      return digit;
  return -1;
}

// The share of pixels of a rectangle whose brightest channel passes `level`.
double LitShare(const IMAGE& image, int left, int top, int right, int bottom, int level)
{
  size_t lit = 0, count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
    {
      const uint32_t argb = image.argb[size_t(y) * image.info.width + size_t(x)];
      lit += std::max({int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}) > level;
      ++count;
    }
  return count ? double(lit) / double(count) : 0.0;
}
} // namespace

using SAMPLE_GAME_PAGE_BINARY = SAMPLE_PACKAGE_TEST;

TEST_F(SAMPLE_GAME_PAGE_BINARY, DrawsTheHeadsUpDisplayOverTheWorld)
{
  const std::filesystem::path framePath = Folder() / "page.jpg";
  const RUN_RESULT run = RunSampleHeadless(Folder(), Game(), 8, {"VARNEL_SAVE_LAST_FRAME=" + framePath.string()});
  ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  for (const char* said : {"Failed", "ERROR", "GAME_PLAYING_INTERFACE::Initialise", "Required default property"})
    EXPECT_EQ(run.m_Errors.find(said), std::string::npos) << said << "\n" << run.m_Errors;
  IMAGE frame;
  ASSERT_TRUE(ReadSavedFrame(framePath, frame)) << run.m_Errors;
  // A 4:3 game in a 1024 x 768 window: one HUD unit is one pixel.
  ASSERT_EQ(frame.info.width, 1024u);
  ASSERT_EQ(frame.info.height, 768u);

  // The clock counts down from two minutes, three once the start rule has
  // added its minute; a few frames are gone.
  const int clockLeft[6] = {16, 32, 56, 72, 96, 112};
  int digits[6];
  for (int i = 0; i < 6; ++i)
  {
    digits[i] = ReadDigit(frame, clockLeft[i], 16);
    ASSERT_GE(digits[i], 0) << "clock digit " << i;
  }
  const int seconds = (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60 + digits[4] * 10 + digits[5];
  EXPECT_GE(seconds, 110);
  EXPECT_LE(seconds, 180);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ReadDigit(frame, 16 + i * 16, 48), 0) << "score digit " << i;

  // Health starts at 800 of 1000: its bar (16-32 by 176-304) is filled to
  // about four fifths from the bottom, tinted (0.2, 0.8, 0); fullness is
  // full and pure green.
  const COLOUR health = At(frame, 24, 290, 2);
  EXPECT_GT(health.g, 150.0);
  EXPECT_LT(health.r, 110.0);
  EXPECT_LT(health.b, 80.0);
  EXPECT_GT(health.g, 2.0 * health.r);
  const COLOUR above = At(frame, 24, 184, 2);
  EXPECT_FALSE(above.g > 150.0 && above.r < 110.0) << "the health bar is drawn above its level";
  const COLOUR fullness = At(frame, 44, 184, 2);
  EXPECT_GT(fullness.g, 180.0);
  EXPECT_LT(fullness.r, 80.0);

  // The player starts facing along +z: the needle is turned half round in
  // the compass (centre 960, 64), its red head below the centre and its white
  // tail above.
  const COLOUR head = At(frame, 960, 86, 1);
  EXPECT_GT(head.r, 150.0);
  EXPECT_LT(head.g, 110.0);
  const COLOUR tail = At(frame, 960, 42, 1);
  EXPECT_GT(tail.r, 170.0);
  EXPECT_GT(tail.g, 170.0);
  EXPECT_GT(tail.b, 170.0);

  // The map is shown from the start: its frame's edge, and the area inside
  // black where the player has not been.
  const COLOUR edge = At(frame, 801, 232, 0);
  EXPECT_GT(edge.b, edge.r);
  EXPECT_GT(edge.b, 110.0);
  EXPECT_LT(LitShare(frame, 808, 136, 1000, 328, 48), 0.5);

  // The inventory strip at the bottom: an empty slot's face.
  const COLOUR slot = At(frame, 328, 710, 2);
  EXPECT_GT(slot.b, slot.r);
  EXPECT_LT(std::max({slot.r, slot.g, slot.b}), 120.0);
  EXPECT_GT(slot.b, 50.0);

  // The world shows between them.
  EXPECT_GT(LitShare(frame, 160, 240, 760, 640, 48), 0.25);
}
