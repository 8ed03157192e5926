#pragma once
// Uncompressed 32-bit TGA pictures for tests.
#include <cstdint>
#include <functional>
#include <string>

// Rows are stored bottom up; pixel (x, y), y counted from the top, is
// argb(x, y).
inline std::string MakeTestTga(int width, int height, const std::function<uint32_t(int x, int y)>& argb)
{
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = char(width & 255);
  tga[13] = char(width >> 8);
  tga[14] = char(height & 255);
  tga[15] = char(height >> 8);
  tga[16] = 32;
  tga[17] = 8;
  for (int row = height - 1; row >= 0; --row)
    for (int x = 0; x < width; ++x)
    {
      const uint32_t c = argb(x, row);
      for (int shift : {0, 8, 16, 24})
        tga += char((c >> shift) & 255);
    }
  return tga;
}

// A picture of one colour.
inline std::string MakeSolidTestTga(int width, int height, uint32_t argb)
{
  return MakeTestTga(width, height, [argb](int, int) { return argb; });
}
