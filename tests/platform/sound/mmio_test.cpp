// Multimedia file handles over memory and disk, and the RIFF chunk walk.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/sound/mmio.h"
#include "tests/support/temp_folder.h"

namespace
{
// The size field holds the body length without the pad byte, so "abc" gives size 3 yet takes 12
// bytes in all: 8 of header, 3 of body and 1 of padding. The size is copied as it lies in memory,
// which matches RIFF on a little-endian host. Chunks nest by passing built chunks as the body.
std::string Chunk(const char* id, const std::string& body)
{
  std::string out(id, 4);
  const uint32_t size = uint32_t(body.size());
  out.append(reinterpret_cast<const char*>(&size), 4);
  out += body;
  if (body.size() & 1)
    out += '\0';
  return out;
}

// RIFF WAVE with a "fmt " chunk and a "data" chunk of odd size, without its
// pad byte at the very end.
std::string Wave()
{
  std::string body = "WAVE" + Chunk("fmt ", std::string(16, 'f')) + Chunk("data", "abc");
  // The body is 4 + 24 + 12 = 40 bytes. Dropping the last pad leaves 39, an odd length that Chunk
  // would pad again, so the substr below cuts the result to 47.
  body.pop_back();
  return Chunk("RIFF", body).substr(0, 8 + body.size());
}
} // namespace

TEST(MMIO, WalksTheChunksOfAMemoryFile)
{
  std::string bytes = Wave();
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = bytes.data();
  info.cchBuffer = int32_t(bytes.size());
  HMMIO handle = mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(handle, nullptr);
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(handle, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  MMCKINFO data;
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(handle, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(data.cksize, 3u);
  char body[4] = {};
  EXPECT_EQ(mmioRead(handle, body, 3), 3);
  EXPECT_STREQ(body, "abc");
  EXPECT_EQ(mmioAscend(handle, &data, 0), MMSYSERR_NOERROR);
  MMCKINFO missing;
  missing.ckid = mmioFOURCC('c', 'u', 'e', ' ');
  // Offset 12 is just past the WAVE type, at the "fmt " chunk. The search passes both chunks;
  // rounding the odd data chunk up leads to 48, one past the 47-byte end.
  mmioSeek(handle, 12, 0);
  EXPECT_EQ(mmioDescend(handle, &missing, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioSeek(handle, int32_t(bytes.size()) + 1, 0), -1);
  EXPECT_EQ(mmioWrite(handle, "x", 1), -1); // opened for reading
  EXPECT_EQ(mmioClose(handle, 0), MMSYSERR_NOERROR);
}

TEST(MMIO, AChunkThatClaimsTooMuchEndsTheSearch)
{
  // The junk size is 0x7FFFFFF0. Added to its body offset of 20 it exceeds the largest signed
  // 32-bit value, so the walk must end without wrapping round.
  std::string bytes = "RIFF\xFF\xFF\xFF\x7FWAVEjunk\xF0\xFF\xFF\x7F";
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = bytes.data();
  info.cchBuffer = int32_t(bytes.size());
  HMMIO handle = mmioOpenA(nullptr, &info, MMIO_READ);
  ASSERT_NE(handle, nullptr);
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(handle, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  MMCKINFO data;
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  EXPECT_EQ(mmioDescend(handle, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  mmioClose(handle, 0);
}

TEST(MMIO, FilesOnDiskReadAndWrite)
{
  TEMP_FOLDER folder;
  const std::string path = (folder.Path() / "out.bin").string();
  HMMIO writer = mmioOpenA(path.c_str(), nullptr, MMIO_WRITE | MMIO_CREATE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(mmioWrite(writer, "hello", 5), 5);
  mmioClose(writer, 0);
  MMIOINFO info;
  EXPECT_EQ(mmioOpenA((folder.Path() / "missing.bin").c_str(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  HMMIO reader = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(reader, nullptr);
  char text[6] = {};
  EXPECT_EQ(mmioSeek(reader, 1, 0), 1);
  // Offset 1 of five bytes leaves four, so asking for ten is a short read and not an error.
  EXPECT_EQ(mmioRead(reader, text, 10), 4);
  EXPECT_STREQ(text, "ello");
  mmioClose(reader, 0);
}
