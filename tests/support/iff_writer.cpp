/*
 * Files are put together from the inside out: IffBodyData turns pixels into rows, IffChunk wraps
 * data with an id and size, and IffForm wraps finished chunks in an outer chunk. BuildIffPicture
 * runs these steps for a whole picture. Everything is returned as a byte vector, so a test can
 * swap or join parts at any level.
 */
#include "tests/support/iff_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
void PutBigEndian32(IFF_BYTES& out, uint32_t value)
{
  out.push_back(uint8_t(value >> 24));
  out.push_back(uint8_t(value >> 16));
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void PutBigEndian16(IFF_BYTES& out, uint32_t value)
{
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void PutId(IFF_BYTES& out, const char* id)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(id[i]));
}

// Rounds up to whole bytes: 8 planes take 1, 15 take 2 and 24 take 3.
int32_t BytesPerPixel(int32_t planes)
{
  return (planes + 7) / 8;
}
} // namespace

// Alternates between runs and literals. The bytes 1 1 2 2 2 become 1, 1, 1 (a literal of two) and
// then 254, 2 (a run of three).
IFF_BYTES PackByteRun1(const uint8_t* data, size_t size)
{
  IFF_BYTES out;
  size_t i = 0;
  while (i < size)
  {
    size_t run = 1;
    while (i + run < size && run < 128 && data[i + run] == data[i])
      ++run;
    if (run >= 3)
    {
      // Runs of 3 to 128 give control bytes 254 down to 129, and literals give 0 to 127, so 128,
      // which ByteRun1 keeps as a no-operation, is never written.
      out.push_back(uint8_t(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // A literal up to the next run of three or 128 bytes.
    size_t end = i;
    // A run of three cannot start at i itself, as it would have been taken above, so the literal
    // holds at least one byte and the outer loop always advances.
    while (end < size && end - i < 128)
    {
      if (end + 2 < size && data[end] == data[end + 1] && data[end] == data[end + 2])
        break;
      ++end;
    }
    out.push_back(uint8_t(end - i - 1));
    out.insert(out.end(), data + i, data + end);
    i = end;
  }
  return out;
}

IFF_BYTES PackByteRun1(const IFF_BYTES& data)
{
  return PackByteRun1(data.data(), data.size());
}

IFF_BYTES IffChunk(const char* id, const IFF_BYTES& data, int64_t claimedSize)
{
  IFF_BYTES out;
  PutId(out, id);
  PutBigEndian32(out, claimedSize >= 0 ? uint32_t(claimedSize) : uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // The pad byte follows the real size, even when a different one is claimed, and is not counted
  // in the size field.
  if (data.size() & 1)
    out.push_back(0);
  return out;
}

IFF_BYTES IffForm(const char* type, const std::vector<IFF_BYTES>& chunks)
{
  IFF_BYTES data;
  PutId(data, type);
  for (const IFF_BYTES& chunk : chunks)
    data.insert(data.end(), chunk.begin(), chunk.end());
  return IffChunk("FORM", data);
}

IFF_BYTES IffBitmapHeader(int32_t width, int32_t height, int32_t planes, bool masked, bool compressed)
{
  IFF_BYTES out;
  PutBigEndian16(out, uint32_t(width));
  PutBigEndian16(out, uint32_t(height));
  PutBigEndian32(out, 0); // x, y
  out.push_back(uint8_t(planes));
  out.push_back(masked ? 1 : 0);
  out.push_back(compressed ? 1 : 0);
  out.push_back(0);      // pad
  PutBigEndian16(out, 0); // transparent colour
  out.push_back(10);     // aspect
  out.push_back(11);
  PutBigEndian16(out, uint32_t(width));
  PutBigEndian16(out, uint32_t(height));
  return out;
}

IFF_BYTES IffBodyData(const IFF_PICTURE& picture)
{
  const int32_t width = picture.m_Width;
  // Rows are rounded up to 16 pixels: a width of 17 becomes 32, or 4 bytes for each plane.
  const int32_t rounded = (width + 15) & ~15;
  const int32_t bytesPerPixel = BytesPerPixel(picture.m_Planes);
  IFF_BYTES body;
  for (int32_t y = 0; y < picture.m_Height; ++y)
  {
    // m_Pixels must hold at least width times height values; this is not checked.
    const uint32_t* pixels = picture.m_Pixels.data() + size_t(y) * size_t(width);
    if (picture.m_Chunky)
    {
      // Pixel bytes low first; packed rows are padded to a multiple of 16 pixels.
      const int32_t count = picture.m_Compressed ? rounded : width;
      IFF_BYTES row(size_t(count) * size_t(bytesPerPixel), 0);
      for (int32_t x = 0; x < width; ++x)
        for (int32_t b = 0; b < bytesPerPixel; ++b)
          row[size_t(x) * bytesPerPixel + b] = uint8_t(pixels[x] >> (8 * b));
      // Each row is packed by itself, so no run crosses into the next one.
      const IFF_BYTES packed = picture.m_Compressed ? PackByteRun1(row) : row;
      body.insert(body.end(), packed.begin(), packed.end());
      continue;
    }
    const int32_t planeBytes = rounded / 8;
    const int32_t planes = picture.m_Planes + (picture.m_MaskPlane ? 1 : 0);
    for (int32_t plane = 0; plane < planes; ++plane)
    {
      IFF_BYTES row(size_t(planeBytes), 0);
      for (int32_t x = 0; x < width; ++x)
      {
        // The plane after the last colour plane is the mask, where every pixel of the picture is
        // set; padding bits stay 0.
        const bool set = plane == picture.m_Planes || ((pixels[x] >> plane) & 1) != 0;
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        if (set)
          row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
      const IFF_BYTES packed = picture.m_Compressed ? PackByteRun1(row) : row;
      body.insert(body.end(), packed.begin(), packed.end());
    }
  }
  return body;
}

IFF_BYTES BuildIffPicture(const IFF_PICTURE& picture)
{
  std::vector<IFF_BYTES> chunks;
  chunks.push_back(IffChunk("BMHD", IffBitmapHeader(picture.m_Width, picture.m_Height, picture.m_Planes,
                                                     picture.m_MaskPlane, picture.m_Compressed)));
  if (!picture.m_ColourMap.empty())
    chunks.push_back(IffChunk("CMAP", picture.m_ColourMap));
  chunks.push_back(IffChunk("BODY", IffBodyData(picture)));
  return IffForm(picture.m_Chunky ? "PBM " : "ILBM", chunks);
}

IFF_BYTES BuildIff8svxForm()
{
  IFF_BYTES header;
  PutBigEndian32(header, 7);    // one-shot samples
  PutBigEndian32(header, 0);    // repeat samples
  PutBigEndian32(header, 0);    // samples per high cycle
  PutBigEndian16(header, 8000); // rate
  header.push_back(1);          // octaves
  header.push_back(0);          // compression
  PutBigEndian32(header, 0x10000);
  // Seven samples match the count in the header, and being odd they also make IffChunk add its pad
  // byte.
  const IFF_BYTES samples = {0, 40, 80, 120, 80, 40, 0};
  // A BODY of its own: a reader that strays into this form finds the wrong one.
  return IffForm("8SVX", {IffChunk("VHDR", header), IffChunk("BODY", samples)});
}

IFF_BYTES operator+(IFF_BYTES first, const IFF_BYTES& second)
{
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::string IffString(const IFF_BYTES& bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

bool WriteIffFile(const std::string& path, const IFF_BYTES& bytes)
{
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the test so that it happens even after a short write. Its result counts
  // because buffered bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && written;
}
