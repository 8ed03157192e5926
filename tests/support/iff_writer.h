#pragma once
// Builds IFF pictures in memory for tests and the sample: "FORM" files of type
// "ILBM" (bit planes) or "PBM " (one byte per pixel), uncompressed or packed
// with ByteRun1, and loose chunks and forms for hand-made variants (an "8SVX"
// sound form first, odd header sizes, missing chunks).
#include <cstdint>
#include <string>
#include <vector>

using IFF_BYTES = std::vector<uint8_t>;

struct IFF_PICTURE
{
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  // 1-8 (palette indices), 15 (5-5-5), 16 (5-6-5), 17-24 (24-bit).
  int32_t m_Planes = 8;
  bool m_Chunky = false; // a "PBM " form
  bool m_Compressed = false;
  // ILBM only: a mask plane after the colour planes of each row (all set).
  bool m_MaskPlane = false;
  // Row by row, one value a pixel: bit n is plane n. With 24 planes that is
  // red in bits 0-7, green 8-15, blue 16-23.
  std::vector<uint32_t> m_Pixels;
  // Red, green, blue bytes; written as a "CMAP" unless empty.
  IFF_BYTES m_ColourMap;
};

// ByteRun1: repeats of 3 bytes or more become runs, the rest literals.
IFF_BYTES PackByteRun1(const uint8_t* data, size_t size);
IFF_BYTES PackByteRun1(const IFF_BYTES& data);

// A chunk: id, big-endian size, the data and a pad byte when the size is odd.
// A claimed size other than -1 is written in place of the real one.
IFF_BYTES IffChunk(const char* id, const IFF_BYTES& data, int64_t claimedSize = -1);
// A "FORM" of `type` holding the chunks, one after another.
IFF_BYTES IffForm(const char* type, const std::vector<IFF_BYTES>& chunks);
// The 20 bytes of a bitmap header.
IFF_BYTES IffBitmapHeader(int32_t width, int32_t height, int32_t planes, bool masked, bool compressed);
// The rows of a picture as a "BODY" expects them (packed when asked).
IFF_BYTES IffBodyData(const IFF_PICTURE& picture);
// The whole picture: a FORM with BMHD, CMAP (when there is one) and BODY.
IFF_BYTES BuildIffPicture(const IFF_PICTURE& picture);
// A small "8SVX" sound form (VHDR and BODY of a few samples).
IFF_BYTES BuildIff8svxForm();

IFF_BYTES operator+(IFF_BYTES first, const IFF_BYTES& second);
std::string IffString(const IFF_BYTES& bytes);
// Writes the bytes to a file; false on failure.
bool WriteIffFile(const std::string& path, const IFF_BYTES& bytes);
