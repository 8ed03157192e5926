#pragma once
// Reading the game page's heads-up display back from a frame the player
// saved: mean colours, the digit screens of the clock and the score, and how
// much of an area is lit.

#include <algorithm>
#include <cstdint>

#include "platform/graphics/image_codec.h"
#include "tests/app/frame_colours.h"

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
