#pragma once
// Finding the sample's guide in a frame the player saved: where the same
// frame of the game without him differs, his hair by its colour and below
// it his body, and a point of his body that a click meets him at.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphics/image_codec.h"

// The part of the frame the 3D view shows clear of the heads-up display
// (bars on the left, the map on the right, the inventory below).
constexpr double VIEW_LEFT = 0.1, VIEW_TOP = 0.3, VIEW_RIGHT = 0.75, VIEW_BOTTOM = 0.86;

inline int GuideChannel(uint32_t argb, int shift)
{
  return int(argb >> shift & 0xFF);
}

// The guide's body is lit white: grey where the room is coloured. His hair
// is dark brown; the floor is a lighter brown, the debug lines of paths red
// and green.
inline bool IsGuideGrey(uint32_t argb)
{
  const int r = GuideChannel(argb, 16), g = GuideChannel(argb, 8), b = GuideChannel(argb, 0);
  return std::max({r, g, b}) - std::min({r, g, b}) <= 16;
}

inline bool IsHairBrown(uint32_t argb)
{
  const int r = GuideChannel(argb, 16), g = GuideChannel(argb, 8), b = GuideChannel(argb, 0);
  return std::max({r, g, b}) < 110 && r > b + 20;
}

inline bool DiffersFromRoom(uint32_t a, uint32_t b)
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
inline GUIDE_BODY FindGuideBody(const IMAGE& with, const IMAGE& without)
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
