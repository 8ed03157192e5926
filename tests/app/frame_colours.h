#pragma once
// Colours read back from a frame the player drew.

#include <cstdint>

// A mean colour over some pixels, each channel 0..255.
struct COLOUR
{
  double r = 0.0, g = 0.0, b = 0.0;
};

// Whether an 0xRRGGBB pixel is dark in every channel (text on a light page).
inline bool IsDark(uint32_t pixel)
{
  return (pixel & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel >> 16) < 0x60;
}
