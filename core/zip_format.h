#pragma once
// The parts of the ZIP layout that both archive readers share: local headers,
// the central directory (the only place that holds the sizes of entries
// written with a data descriptor), raw inflate and the CRC-32 check.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP_DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr size_t ZIP_LOCAL_HEADER_SIZE = 30;
constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;
constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATED = 8;
// Deflated, with a 32-bit length of the bytes to skip before the data.
constexpr uint16_t ZIP_METHOD_SKIPPED = 69;
// Entry names longer than this end the directory walk.
constexpr size_t ZIP_MAX_NAME = 511;

inline uint16_t ZipWord(const uint8_t* p)
{
  return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t ZipLong(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct ZIP_LOCAL_HEADER
{
  uint32_t m_Signature = 0;
  uint16_t m_Flags = 0;
  uint16_t m_Method = 0;
  uint32_t m_Crc = 0;
  uint32_t m_CompressedSize = 0;
  uint32_t m_UncompressedSize = 0;
  uint16_t m_NameLength = 0;
  uint16_t m_ExtraLength = 0;
};

ZIP_LOCAL_HEADER ParseZipLocalHeader(const uint8_t header[ZIP_LOCAL_HEADER_SIZE]);

// What the central directory says of the entry whose local header is at an offset.
struct ZIP_CENTRAL_RECORD
{
  uint32_t m_Crc = 0;
  uint32_t m_CompressedSize = 0;
  uint32_t m_UncompressedSize = 0;
};

// Reads `n` bytes at an offset of the archive; false when they are not all there.
using ZIP_READ_AT = std::function<bool(int64_t offset, void* dst, size_t n)>;

// Finds the end record within the last 64 KB of the archive and reads the
// central directory into a map keyed by local-header offset. False when there
// is none or it does not fit in the archive.
bool ReadZipCentralDirectory(const ZIP_READ_AT& readAt, int64_t archiveSize, std::map<int64_t, ZIP_CENTRAL_RECORD>& records);

// Whether an entry's sizes are believable before anything is allocated for it:
// its data lies in the archive, a stored entry's two sizes agree, and a
// deflated entry does not claim more than deflate can expand to.
bool IsZipEntrySizeSound(uint16_t method, uint32_t compressedSize, uint32_t uncompressedSize, int64_t dataOffset, int64_t archiveSize);

// Raw inflate (no zlib header) of exactly `outSize` bytes; false when the
// stream is damaged or does not produce exactly that many.
bool InflateZipData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

uint32_t ZipCrc32(const void* data, size_t n);

// One entry met by the walk over the local headers.
struct ZIP_WALK_ENTRY
{
  std::string m_StoredName; // as stored (up to ZIP_MAX_NAME characters)
  uint16_t m_Flags = 0;
  uint16_t m_Method = 0;
  uint32_t m_Crc = 0;
  uint32_t m_CompressedSize = 0;
  uint32_t m_UncompressedSize = 0;
  int64_t m_DataOffset = 0;
};

// Walks the local headers from the start of the archive and hands each entry
// to `visit` (which answers false to stop). Method 69 entries skip by their
// own length; entries with a data descriptor take their sizes and CRC from
// the central directory. The walk ends at the first header that is not one,
// does not fit in the archive, or skips backwards or past the end.
void WalkZipLocalHeaders(const ZIP_READ_AT& readAt, int64_t archiveSize,
                         const std::function<bool(const ZIP_WALK_ENTRY&)>& visit);

// Reads one entry (stored or deflated, method 69 included) into `out`, which
// holds its uncompressed size, and checks its CRC-32: over the data, or, for
// a compressed entry, over the compressed bytes (as the kit's own packager
// writes it). `wholeArchive`, when given, is the archive in memory and is read
// in place. False when the sizes are not sound, the data is damaged or cut
// short, or the CRC matches neither.
bool ReadZipEntryData(const ZIP_READ_AT& readAt, const uint8_t* wholeArchive, int64_t archiveSize, uint16_t method,
                      uint32_t crc, uint32_t compressedSize, uint32_t uncompressedSize, int64_t dataOffset, uint8_t* out);
