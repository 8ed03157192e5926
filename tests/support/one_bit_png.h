#pragma once
// A black PNG of one bit a texel, for tests of pictures that claim far more
// texels than their bytes: a few kilobytes that decode to `edge` x `edge`.
#include <zlib.h>

#include <cstdint>
#include <string>

inline void AppendTestPngChunk(std::string& png, const char* type, const std::string& data)
{
  for (int shift : {24, 16, 8, 0})
    png.push_back(char((data.size() >> shift) & 0xFF));
  const std::string body = std::string(type, 4) + data;
  png += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  for (int shift : {24, 16, 8, 0})
    png.push_back(char((crc >> shift) & 0xFF));
}

inline std::string OneBitPng(uint32_t edge)
{
  std::string ihdr;
  for (uint32_t value : {edge, edge})
    for (int shift : {24, 16, 8, 0})
      ihdr.push_back(char((value >> shift) & 0xFF));
  ihdr += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
  const std::string rows(size_t(edge) * (1 + (edge + 7) / 8), '\0');
  uLongf packed = compressBound(uLong(rows.size()));
  std::string idat(packed, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
            uLong(rows.size()), 9);
  idat.resize(packed);
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendTestPngChunk(png, "IHDR", ihdr);
  AppendTestPngChunk(png, "IDAT", idat);
  AppendTestPngChunk(png, "IEND", "");
  return png;
}
