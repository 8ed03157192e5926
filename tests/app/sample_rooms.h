#pragma once
// Where the packaged sample's rooms let the player walk, and the void (the
// clear colour showing where a wall, a ceiling or the sky should be) found
// in a frame the player saved, clear of the heads-up display.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/image_codec.h"

namespace sample_rooms
{
// A space the player may walk in, in world metres (x and z).
struct SPACE
{
  const char* m_Name;
  float m_MinX, m_MaxX, m_MinZ, m_MaxZ;
};

// The sample's walkable spaces: room one, the corridor, room two and the
// wing's hall with its passage to room one (columns of six metres run
// along -x, rows along +z).
constexpr SPACE SAMPLE_SPACES[] = {
  {"room one", -18.0f, 0.0f, 0.0f, 18.0f},
  {"the corridor", -12.0f, -6.0f, 18.0f, 24.0f},
  {"room two", -18.0f, 0.0f, 24.0f, 42.0f},
  {"the wing's hall", -31.0f, -23.0f, 5.0f, 13.0f},
  {"the wing's passage", -23.0f, -18.0f, 8.0f, 10.0f},
};

// The name of the space that holds a point; null outside them all.
inline const char* FindSpaceName(double x, double z)
{
  for (const SPACE& s : SAMPLE_SPACES)
    if (x >= s.m_MinX && x <= s.m_MaxX && z >= s.m_MinZ && z <= s.m_MaxZ)
      return s.m_Name;
  return nullptr;
}

inline bool IsInsideTheRooms(double x, double z)
{
  return FindSpaceName(x, z) != nullptr;
}

// The HUD's places, in shares of the frame: the clock and bars, the
// compass, the map, the arrows and the inventory. The void is looked for
// everywhere else.
struct AREA
{
  double m_Left, m_Top, m_Right, m_Bottom;
};
constexpr AREA HUD_AREAS[] = {
  {0.0, 0.0, 0.10, 0.42}, {0.88, 0.0, 1.0, 0.16}, {0.77, 0.16, 1.0, 0.45}, {0.0, 0.86, 0.25, 1.0},
  {0.26, 0.86, 0.75, 1.0},
};

inline bool IsUnderHud(double x, double y)
{
  for (const AREA& a : HUD_AREAS)
    if (x >= a.m_Left && x < a.m_Right && y >= a.m_Top && y < a.m_Bottom)
      return true;
  return false;
}

// The blocks of the view (32 pixels square) that are all but wholly the
// clear colour: the void showing where the world should be.
constexpr int BLOCK = 32;
inline std::vector<std::string> FindVoid(const IMAGE& image)
{
  std::vector<std::string> found;
  const uint32_t width = image.info.width, height = image.info.height;
  for (uint32_t top = 0; top + BLOCK <= height; top += BLOCK)
    for (uint32_t left = 0; left + BLOCK <= width; left += BLOCK)
    {
      if (IsUnderHud((left + BLOCK / 2.0) / width, (top + BLOCK / 2.0) / height) ||
          IsUnderHud(double(left) / width, double(top) / height) ||
          IsUnderHud(double(left + BLOCK - 1) / width, double(top + BLOCK - 1) / height) ||
          IsUnderHud(double(left + BLOCK - 1) / width, double(top) / height) ||
          IsUnderHud(double(left) / width, double(top + BLOCK - 1) / height))
        continue;
      int black = 0;
      for (uint32_t y = top; y < top + BLOCK; ++y)
        for (uint32_t x = left; x < left + BLOCK; ++x)
        {
          const uint32_t p = image.argb[size_t(y) * width + x];
          // JPEG leaves a little noise on the clear colour.
          black += ((p >> 16 & 0xFF) <= 12 && (p >> 8 & 0xFF) <= 12 && (p & 0xFF) <= 12) ? 1 : 0;
        }
      if (black * 100 >= BLOCK * BLOCK * 95)
        found.push_back("(" + std::to_string(left) + ", " + std::to_string(top) + ")");
    }
  return found;
}
} // namespace sample_rooms
