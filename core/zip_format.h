#pragma once
// The parts of the ZIP layout that both archive readers share: local headers,
// the central directory (the only place that holds the sizes of entries
// written with a data descriptor), the ZIP64 extensions that carry sizes and
// offsets of 64 bits, raw inflate and the CRC-32 check.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP_DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
// The extra-field block that holds the 64-bit values.
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
// A 32-bit size or offset of this value stands for one in the ZIP64 block.
constexpr uint32_t ZIP64_MARK = 0xFFFFFFFFu;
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

inline uint64_t ZipQuad(const uint8_t* p)
{
  return uint64_t(ZipLong(p)) | (uint64_t(ZipLong(p + 4)) << 32);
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
  uint64_t m_CompressedSize = 0;
  uint64_t m_UncompressedSize = 0;
};

// Reads `n` bytes at an offset of the archive; false when they are not all there.
using ZIP_READ_AT = std::function<bool(int64_t offset, void* dst, size_t n)>;

// Finds the end record within the last 64 KB of the archive (and the ZIP64
// end record it points to, when it has one) and reads the central directory
// into a map keyed by local-header offset; `listed` (when given) receives the
// number of records the directory holds. False when there is none or it does
// not fit in the archive.
bool ReadZipCentralDirectory(const ZIP_READ_AT& readAt, int64_t archiveSize,
                             std::map<int64_t, ZIP_CENTRAL_RECORD>& records, uint64_t* listed = nullptr);

// Whether an entry's sizes are believable before anything is allocated for it:
// its data lies in the archive, a stored entry's two sizes agree, and a
// deflated entry does not claim more than deflate can expand to.
bool IsZipEntrySizeSound(uint16_t method, uint64_t compressedSize, uint64_t uncompressedSize, int64_t dataOffset,
                         int64_t archiveSize);

// Whether an entry may be read whole into memory: its claimed sizes (the data
// and, when it is compressed, the compressed bytes) are within the one
// ceiling on whole reads (core/read_limits.h). Logs the entry's name when not.
bool IsZipEntryWithinReadLimit(uint64_t compressedSize, uint64_t uncompressedSize, const char* name);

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
  uint64_t m_CompressedSize = 0;
  uint64_t m_UncompressedSize = 0;
  int64_t m_DataOffset = 0;
};

// How far a walk got: the entries it reached, and what the central directory
// lists (when the archive has one).
struct ZIP_WALK_SUMMARY
{
  uint64_t m_Reached = 0;
  uint64_t m_Listed = 0;
  bool m_HasCentralDirectory = false;

  // False when the central directory lists entries the walk did not reach.
  bool IsComplete() const { return !m_HasCentralDirectory || m_Reached >= m_Listed; }
};

// Walks the local headers from the start of the archive and hands each entry
// to `visit` (which answers false to stop). Method 69 entries skip by their
// own length; entries with a data descriptor take their sizes and CRC from
// the central directory; sizes marked as ZIP64 come from the ZIP64 block of
// the extra field. The walk ends at the first header that is not one, does
// not fit in the archive, or skips backwards or past the end.
ZIP_WALK_SUMMARY WalkZipLocalHeaders(const ZIP_READ_AT& readAt, int64_t archiveSize,
                                     const std::function<bool(const ZIP_WALK_ENTRY&)>& visit);

// Reads one entry (stored or deflated, method 69 included) into `out`, which
// holds its uncompressed size, and checks its CRC-32: over the data, or, for
// a compressed entry, over the compressed bytes (as the kit's own packager
// writes it). `wholeArchive`, when given, is the archive in memory and is read
// in place. False when the sizes are not sound, the data is damaged or cut
// short, or the CRC matches neither.
bool ReadZipEntryData(const ZIP_READ_AT& readAt, const uint8_t* wholeArchive, int64_t archiveSize, uint16_t method,
                      uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize, int64_t dataOffset,
                      uint8_t* out);
