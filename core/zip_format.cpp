#include "core/zip_format.h"

#include "core/read_limits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <vector>
#include <zlib.h>

ZIP_LOCAL_HEADER ParseZipLocalHeader(const uint8_t header[ZIP_LOCAL_HEADER_SIZE])
{
  ZIP_LOCAL_HEADER h;
  h.m_Signature = ZipLong(header);
  h.m_Flags = ZipWord(header + 6);
  h.m_Method = ZipWord(header + 8);
  h.m_Crc = ZipLong(header + 14);
  h.m_CompressedSize = ZipLong(header + 18);
  h.m_UncompressedSize = ZipLong(header + 22);
  h.m_NameLength = ZipWord(header + 26);
  h.m_ExtraLength = ZipWord(header + 28);
  return h;
}

namespace
{
// The data of the ZIP64 block in an extra field; false when there is none or
// the field is cut short.
bool FindZip64Block(const uint8_t* extra, size_t length, const uint8_t*& data, size_t& size)
{
  size_t at = 0;
  while (at + 4 <= length)
  {
    const uint16_t id = ZipWord(extra + at);
    const size_t n = ZipWord(extra + at + 2);
    if (n > length - at - 4)
      return false;
    if (id == ZIP64_EXTRA_ID)
    {
      data = extra + at + 4;
      size = n;
      return true;
    }
    at += 4 + n;
  }
  return false;
}

// Replaces each marked value by the next 64-bit value of the block, in the
// order given (the order of the format). False when the block runs out.
bool TakeZip64Values(const uint8_t* data, size_t size, std::initializer_list<uint64_t*> values)
{
  size_t at = 0;
  for (uint64_t* value : values)
  {
    if (*value != ZIP64_MARK)
      continue;
    if (at > size || size - at < 8)
      return false;
    *value = ZipQuad(data + at);
    at += 8;
  }
  return true;
}
} // namespace

bool ReadZipCentralDirectory(const ZIP_READ_AT& readAt, int64_t archiveSize,
                             std::map<int64_t, ZIP_CENTRAL_RECORD>& records, uint64_t* listed)
{
  constexpr int64_t END_SIZE = 22;
  constexpr int64_t LOCATOR_SIZE = 20;
  constexpr int64_t ZIP64_END_SIZE = 56;
  if (listed)
    *listed = 0;
  if (archiveSize < END_SIZE)
    return false;
  const int64_t tailSize = std::min<int64_t>(archiveSize, END_SIZE + 65535);
  std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
  if (!readAt(archiveSize - tailSize, tail.data(), tail.size()))
    return false;
  int64_t end = -1;
  for (int64_t i = tailSize - END_SIZE; i >= 0; --i)
  {
    if (ZipLong(&tail[size_t(i)]) == ZIP_END_SIGNATURE)
    {
      end = i;
      break;
    }
  }
  if (end < 0)
    return false;
  const uint8_t* record = &tail[size_t(end)];
  const int64_t endAt = archiveSize - tailSize + end;
  uint64_t count = ZipWord(record + 10);
  uint64_t directorySize = ZipLong(record + 12);
  uint64_t directoryOffset = ZipLong(record + 16);
  // Where the directory ends: at the end record, or at the ZIP64 end record.
  int64_t directoryEnd = endAt;
  if (count == 0xFFFF || directorySize == ZIP64_MARK || directoryOffset == ZIP64_MARK)
  {
    uint8_t locator[LOCATOR_SIZE];
    uint8_t zip64End[ZIP64_END_SIZE];
    if (endAt >= LOCATOR_SIZE && readAt(endAt - LOCATOR_SIZE, locator, sizeof locator) &&
        ZipLong(locator) == ZIP64_LOCATOR_SIGNATURE)
    {
      const uint64_t at = ZipQuad(locator + 8);
      if (at <= uint64_t(endAt - LOCATOR_SIZE) && uint64_t(endAt - LOCATOR_SIZE) - at >= uint64_t(ZIP64_END_SIZE) &&
          readAt(int64_t(at), zip64End, sizeof zip64End) && ZipLong(zip64End) == ZIP64_END_SIGNATURE)
      {
        count = ZipQuad(zip64End + 32);
        directorySize = ZipQuad(zip64End + 40);
        directoryOffset = ZipQuad(zip64End + 48);
        directoryEnd = int64_t(at);
      }
    }
    // Some streaming writers mark the offset without a ZIP64 end record: the
    // directory then lies just before the end record.
    if (directoryOffset == ZIP64_MARK && directorySize <= uint64_t(directoryEnd))
      directoryOffset = uint64_t(directoryEnd) - directorySize;
  }
  if (directoryOffset > uint64_t(archiveSize) || directorySize > uint64_t(archiveSize) - directoryOffset)
    return false;
  if (!IsWithinWholeReadLimit(directorySize, "The ZIP central directory"))
    return false;
  std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
  if (directorySize > 0 && !readAt(int64_t(directoryOffset), directory.data(), directory.size()))
    return false;
  size_t at = 0;
  uint64_t found = 0;
  for (uint64_t i = 0; i < count; ++i)
  {
    if (directory.size() - at < 46 || ZipLong(&directory[at]) != ZIP_CENTRAL_SIGNATURE)
      break;
    const uint8_t* p = &directory[at];
    const size_t nameLength = ZipWord(p + 28);
    const size_t extraLength = ZipWord(p + 30);
    const size_t length = 46 + nameLength + extraLength + ZipWord(p + 32);
    if (directory.size() - at < length)
      break;
    ZIP_CENTRAL_RECORD entry;
    entry.m_Crc = ZipLong(p + 16);
    entry.m_CompressedSize = ZipLong(p + 20);
    entry.m_UncompressedSize = ZipLong(p + 24);
    uint64_t offset = ZipLong(p + 42);
    bool known = true;
    if (entry.m_CompressedSize == ZIP64_MARK || entry.m_UncompressedSize == ZIP64_MARK || offset == ZIP64_MARK)
    {
      const uint8_t* block = nullptr;
      size_t blockSize = 0;
      known = FindZip64Block(p + 46 + nameLength, extraLength, block, blockSize) &&
              TakeZip64Values(block, blockSize, {&entry.m_UncompressedSize, &entry.m_CompressedSize, &offset});
    }
    // A record whose marked values cannot be had is left out (still counted):
    // its entry is then not reached, which the walk reports.
    if (known && offset <= uint64_t(INT64_MAX))
      records[int64_t(offset)] = entry;
    ++found;
    at += length;
  }
  if (listed)
    *listed = found;
  return true;
}

bool IsZipEntrySizeSound(uint16_t method, uint64_t compressedSize, uint64_t uncompressedSize, int64_t dataOffset,
                         int64_t archiveSize)
{
  if (dataOffset < 0 || dataOffset > archiveSize || compressedSize > uint64_t(archiveSize - dataOffset))
    return false;
  if (method == ZIP_METHOD_STORED)
    return compressedSize == uncompressedSize;
  // Deflate never expands more than about 1032 to 1 (no overflow: the
  // compressed size lies within the archive).
  return uncompressedSize <= compressedSize * 1032 + 64;
}

bool IsZipEntryWithinReadLimit(uint64_t compressedSize, uint64_t uncompressedSize, const char* name)
{
  return IsWithinWholeReadLimit(std::max(compressedSize, uncompressedSize), name);
}

bool InflateZipData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = const_cast<Bytef*>(in);
  // Room for one byte more than wanted, so a stream that goes on past the
  // size is seen; a non-null target even for empty entries.
  uint8_t spare = 0;
  size_t inLeft = inSize;
  size_t outLeft = outSize;
  int result = Z_OK;
  // zlib counts in 32 bits: large entries go through in pieces.
  while (result == Z_OK)
  {
    const uInt inChunk = uInt(std::min<size_t>(inLeft, UINT_MAX));
    const uInt outChunk = outLeft ? uInt(std::min<size_t>(outLeft, UINT_MAX)) : 1;
    stream.next_out = outLeft ? out + (outSize - outLeft) : &spare;
    stream.avail_in = inChunk;
    stream.avail_out = outChunk;
    result = inflate(&stream, Z_NO_FLUSH);
    const size_t used = inChunk - stream.avail_in;
    const size_t made = outChunk - stream.avail_out;
    inLeft -= used;
    if (!outLeft && made)
    {
      result = Z_DATA_ERROR; // more data than the entry claims
      break;
    }
    outLeft -= made;
    if (result == Z_OK && used == 0 && made == 0)
      break; // no progress: the input ran out before the end
  }
  const bool complete = result == Z_STREAM_END && outLeft == 0 && stream.total_out == outSize;
  inflateEnd(&stream);
  return complete;
}

uint32_t ZipCrc32(const void* data, size_t n)
{
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = static_cast<const Bytef*>(data);
  while (n > 0)
  {
    const uInt chunk = n > UINT_MAX ? UINT_MAX : uInt(n);
    crc = crc32(crc, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return uint32_t(crc);
}

namespace
{
// The length of the data descriptor at `at`: with or without its signature,
// sizes of 32 or 64 bits. The layout whose values match the entry's is taken;
// when none does, the signature decides the one and the ZIP64 block the other.
int64_t MeasureZipDescriptor(const ZIP_READ_AT& readAt, int64_t at, int64_t archiveSize, const ZIP_WALK_ENTRY& entry,
                             bool zip64)
{
  uint8_t bytes[24] = {};
  const size_t have = size_t(std::min<int64_t>(24, archiveSize - at));
  if (have > 0 && !readAt(at, bytes, have))
    return zip64 ? 20 : 12;
  const bool signature = have >= 4 && ZipLong(bytes) == ZIP_DESCRIPTOR_SIGNATURE;
  for (const bool withSignature : {true, false})
  {
    if (withSignature && !signature)
      continue;
    for (const bool wide : {zip64, !zip64})
    {
      const size_t base = withSignature ? 4 : 0;
      const size_t length = base + 4 + (wide ? 16 : 8);
      if (length > have)
        continue;
      const uint8_t* p = bytes + base;
      const uint64_t compressed = wide ? ZipQuad(p + 4) : ZipLong(p + 4);
      const uint64_t uncompressed = wide ? ZipQuad(p + 12) : ZipLong(p + 8);
      if (ZipLong(p) == entry.m_Crc && compressed == entry.m_CompressedSize && uncompressed == entry.m_UncompressedSize)
        return int64_t(length);
    }
  }
  return (signature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
}
} // namespace

ZIP_WALK_SUMMARY WalkZipLocalHeaders(const ZIP_READ_AT& readAt, int64_t archiveSize,
                                     const std::function<bool(const ZIP_WALK_ENTRY&)>& visit)
{
  ZIP_WALK_SUMMARY summary;
  std::map<int64_t, ZIP_CENTRAL_RECORD> central;
  bool centralRead = false;
  auto readCentral = [&]() {
    if (centralRead)
      return;
    centralRead = true;
    summary.m_HasCentralDirectory = ReadZipCentralDirectory(readAt, archiveSize, central, &summary.m_Listed);
  };
  int64_t position = 0;
  uint8_t raw[ZIP_LOCAL_HEADER_SIZE];
  std::vector<uint8_t> extra;
  while (position + int64_t(ZIP_LOCAL_HEADER_SIZE) <= archiveSize && readAt(position, raw, sizeof raw))
  {
    const ZIP_LOCAL_HEADER header = ParseZipLocalHeader(raw);
    if (header.m_Signature != ZIP_LOCAL_SIGNATURE || header.m_NameLength > ZIP_MAX_NAME)
      break;
    const int64_t nameAt = position + int64_t(ZIP_LOCAL_HEADER_SIZE);
    const int64_t afterExtra = nameAt + header.m_NameLength + header.m_ExtraLength;
    if (afterExtra > archiveSize)
      break;
    ZIP_WALK_ENTRY entry;
    entry.m_StoredName.assign(header.m_NameLength, '\0');
    extra.assign(header.m_ExtraLength, 0);
    if (!readAt(nameAt, entry.m_StoredName.data(), entry.m_StoredName.size()) ||
        !readAt(nameAt + header.m_NameLength, extra.data(), extra.size()))
      break;
    entry.m_Flags = header.m_Flags;
    entry.m_Method = header.m_Method;
    entry.m_Crc = header.m_Crc;
    entry.m_CompressedSize = header.m_CompressedSize;
    entry.m_UncompressedSize = header.m_UncompressedSize;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    const bool zip64 = FindZip64Block(extra.data(), extra.size(), block, blockSize);
    if (zip64 && (entry.m_CompressedSize == ZIP64_MARK || entry.m_UncompressedSize == ZIP64_MARK))
    {
      // The local block holds both sizes, the data's first; a shorter one
      // holds only the marked ones, in that order.
      if (blockSize >= 16)
      {
        if (entry.m_UncompressedSize == ZIP64_MARK)
          entry.m_UncompressedSize = ZipQuad(block);
        if (entry.m_CompressedSize == ZIP64_MARK)
          entry.m_CompressedSize = ZipQuad(block + 8);
      }
      else
        TakeZip64Values(block, blockSize, {&entry.m_UncompressedSize, &entry.m_CompressedSize});
    }
    int64_t next;
    if (header.m_Method == ZIP_METHOD_SKIPPED)
    {
      uint8_t field[4];
      if (!readAt(afterExtra, field, 4))
        break;
      const int64_t skip = int32_t(ZipLong(field));
      entry.m_DataOffset = afterExtra + 4;
      // A skip that goes backwards or past the end ends the walk.
      if (skip < 0 || skip > archiveSize - entry.m_DataOffset)
        break;
      next = entry.m_DataOffset + skip;
    }
    else
    {
      entry.m_DataOffset = afterExtra;
      if (header.m_Flags & ZIP_FLAG_DESCRIPTOR)
      {
        // The local header holds no sizes: the central directory has them.
        readCentral();
        const auto found = central.find(position);
        if (found == central.end())
          break;
        entry.m_Crc = found->second.m_Crc;
        entry.m_CompressedSize = found->second.m_CompressedSize;
        entry.m_UncompressedSize = found->second.m_UncompressedSize;
      }
      if (entry.m_CompressedSize > uint64_t(archiveSize - entry.m_DataOffset))
        break;
      next = entry.m_DataOffset + int64_t(entry.m_CompressedSize);
      if (header.m_Flags & ZIP_FLAG_DESCRIPTOR)
        next += MeasureZipDescriptor(readAt, next, archiveSize, entry, zip64);
    }
    ++summary.m_Reached;
    if (!visit(entry))
      return summary;
    position = next;
  }
  readCentral();
  return summary;
}

bool ReadZipEntryData(const ZIP_READ_AT& readAt, const uint8_t* wholeArchive, int64_t archiveSize, uint16_t method,
                      uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize, int64_t dataOffset,
                      uint8_t* out)
{
  if (!IsZipEntrySizeSound(method, compressedSize, uncompressedSize, dataOffset, archiveSize))
    return false;
  if (method == ZIP_METHOD_STORED)
  {
    // A short read fails rather than serve bytes that were never read.
    const bool ok = wholeArchive ? (std::copy_n(wholeArchive + dataOffset, size_t(uncompressedSize), out), true)
                                 : readAt(dataOffset, out, size_t(uncompressedSize));
    return ok && ZipCrc32(out, size_t(uncompressedSize)) == crc;
  }
  if (method != ZIP_METHOD_DEFLATED && method != ZIP_METHOD_SKIPPED)
    return false;
  std::vector<uint8_t> scratch;
  const uint8_t* input = wholeArchive ? wholeArchive + dataOffset : nullptr;
  if (!input)
  {
    scratch.resize(size_t(compressedSize));
    if (!readAt(dataOffset, scratch.data(), scratch.size()))
      return false;
    input = scratch.data();
  }
  if (!InflateZipData(input, size_t(compressedSize), out, size_t(uncompressedSize)))
    return false;
  // The standard CRC is over the data; the kit's own packager stores it over
  // the compressed bytes, and the games it packaged must still open.
  return ZipCrc32(out, size_t(uncompressedSize)) == crc || ZipCrc32(input, size_t(compressedSize)) == crc;
}
