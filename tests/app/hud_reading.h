#pragma once
// Reading the game page's heads-up display back from a frame the player
// saved: mean colours, the digit screens of the clock and the score, and how
// much of an area is lit.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/graphics/image_codec.h"
#include "tests/app/frame_colours.h"
#include "tests/app/player_run.h"

// The mean colour of the square of side 2 x `half` + 1 around (x, y): the
// frame is a JPEG, so single pixels are not trusted.
inline COLOUR HudColourAt(const IMAGE& image, int x, int y, int half = 1)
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
inline int ReadHudDigit(const IMAGE& image, int left, int top)
{
  // Segment centres a-g in the glyph, and the segments of each digit.
  constexpr int CENTRES[7][2] = {{8, 3}, {12, 8}, {12, 16}, {8, 20}, {3, 16}, {3, 8}, {8, 11}};
  constexpr uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  uint8_t lit = 0;
  for (int segment = 0; segment < 7; ++segment)
  {
    const COLOUR c = HudColourAt(image, left + CENTRES[segment][0], top + CENTRES[segment][1], 0);
    if (c.r > 150.0 && c.g > 90.0 && c.b < c.g)
      lit |= uint8_t(1 << segment);
  }
  for (int digit = 0; digit < 10; ++digit)
    if (SEGMENTS[digit] == lit)
      return digit;
  return -1;
}

// The seconds the clock (hh mm ss at the top left of a 1024 x 768 game page)
// shows; -1 when a digit cannot be read.
inline int ReadHudClockSeconds(const IMAGE& image)
{
  const int clockLeft[6] = {16, 32, 56, 72, 96, 112};
  int digits[6];
  for (int i = 0; i < 6; ++i)
    if ((digits[i] = ReadHudDigit(image, clockLeft[i], 16)) < 0)
      return -1;
  return (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60 + digits[4] * 10 + digits[5];
}

// The share of pixels of a rectangle whose brightest channel passes `level`;
// with `white`, whose every channel passes it.
inline double HudLitShare(const IMAGE& image, int left, int top, int right, int bottom, int level, bool white = false)
{
  size_t lit = 0, count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
    {
      const uint32_t argb = image.argb[size_t(y) * image.info.width + size_t(x)];
      const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
      lit += (white ? std::min({r, g, b}) : std::max({r, g, b})) > level;
      ++count;
    }
  return count ? double(lit) / double(count) : 0.0;
}

// The band across the middle of the view where the pause is said: dimmed,
// with the word in white.
inline bool ShowsPaused(const IMAGE& frame)
{
  const double white = HudLitShare(frame, 412, 360, 612, 408, 220);
  const double lit = HudLitShare(frame, 200, 362, 824, 406, 100);
  return white > 0.02 && lit < 0.3;
}

// Whether a card pops up with words over it, and `channel` (0 red, 1 green,
// 2 blue) its colour: the pop-up cards of a 1024 x 768 game page fill
// (192, 196)-(832, 544), their words in white across the middle; the card's
// own colour shows above them.
inline ::testing::AssertionResult ShowsCard(const IMAGE& frame, int channel)
{
  const COLOUR card = HudColourAt(frame, 512, 230, 6);
  const double values[3] = {card.r, card.g, card.b};
  for (int other = 0; other < 3; ++other)
    if (other != channel && !(values[channel] > values[other] + 40.0))
      return ::testing::AssertionFailure() << "the card's colour is " << card.r << " " << card.g << " " << card.b;
  if (!(HudLitShare(frame, 232, 330, 792, 410, 210, true) > 0.01))
    return ::testing::AssertionFailure() << "no words on the card";
  return ::testing::AssertionSuccess();
}

// The share of a rectangle's pixels (in shares of the frame) within
// 40 of `colour` in every channel.
inline double ColourShare(const IMAGE& image, uint32_t colour, double left, double top, double right, double bottom)
{
  return MeanOverFrameRect(image.info.width, image.info.height, left, top, right, bottom, [&](size_t at) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(image.argb[at] >> shift & 0xFF) - int(colour >> shift & 0xFF)) > 40)
        return 0.0;
    return 1.0;
  });
}

// Talking, the sample's speech panel stands over the lower view of the
// 1024 x 768 window, one HUD unit a pixel: the transcript cream on the
// left, the choices pale blue on the right, the player's lines in it, the
// first on top. Whether a frame shows it, by the boxes' colours below their
// first lines.
constexpr uint32_t TRANSCRIPT_COLOUR = 0xFFF4F3DEu, CHOICES_COLOUR = 0xFFDAECF6u;
constexpr int FIRST_CHOICE_X = 680, FIRST_CHOICE_Y = 418;

inline bool ShowsConversation(const IMAGE& frame)
{
  const double width = frame.info.width, height = frame.info.height;
  return ColourShare(frame, TRANSCRIPT_COLOUR, 210 / width, 470 / height, 590 / width, 590 / height) > 0.8 &&
         ColourShare(frame, CHOICES_COLOUR, 624 / width, 470 / height, 800 / width, 590 / height) > 0.8;
}
