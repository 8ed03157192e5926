#include "core/zip_format.h"

#include <algorithm>
#include <climits>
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

bool ReadZipCentralDirectory(const ZIP_READ_AT& readAt, int64_t archiveSize, std::map<int64_t, ZIP_CENTRAL_RECORD>& records)
{
  constexpr int64_t END_SIZE = 22;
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
  const uint32_t count = ZipWord(record + 10);
  const int64_t directorySize = ZipLong(record + 12);
  const int64_t directoryOffset = ZipLong(record + 16);
  if (directoryOffset + directorySize > archiveSize)
    return false;
  std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
  if (directorySize > 0 && !readAt(directoryOffset, directory.data(), directory.size()))
    return false;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    if (at + 46 > directory.size() || ZipLong(&directory[at]) != ZIP_CENTRAL_SIGNATURE)
      break;
    const uint8_t* p = &directory[at];
    ZIP_CENTRAL_RECORD entry;
    entry.m_Crc = ZipLong(p + 16);
    entry.m_CompressedSize = ZipLong(p + 20);
    entry.m_UncompressedSize = ZipLong(p + 24);
    records[int64_t(ZipLong(p + 42))] = entry;
    at += 46 + size_t(ZipWord(p + 28)) + ZipWord(p + 30) + ZipWord(p + 32);
  }
  return true;
}

bool IsZipEntrySizeSound(uint16_t method, uint32_t compressedSize, uint32_t uncompressedSize, int64_t dataOffset, int64_t archiveSize)
{
  if (dataOffset < 0 || dataOffset > archiveSize || int64_t(compressedSize) > archiveSize - dataOffset)
    return false;
  if (method == ZIP_METHOD_STORED)
    return compressedSize == uncompressedSize;
  // Deflate never expands more than about 1032 to 1.
  return uint64_t(uncompressedSize) <= uint64_t(compressedSize) * 1032 + 64;
}

bool InflateZipData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
  if (inSize > UINT_MAX || outSize > UINT_MAX)
    return false;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = uInt(inSize);
  // A non-null target even for empty entries: zlib wants somewhere to write.
  uint8_t spare = 0;
  stream.next_out = outSize ? out : &spare;
  stream.avail_out = uInt(outSize);
  const int result = inflate(&stream, Z_FINISH);
  const bool complete = result == Z_STREAM_END && stream.total_out == outSize;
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

void WalkZipLocalHeaders(const ZIP_READ_AT& readAt, int64_t archiveSize,
                         const std::function<bool(const ZIP_WALK_ENTRY&)>& visit)
{
  std::map<int64_t, ZIP_CENTRAL_RECORD> central;
  bool centralRead = false;
  int64_t position = 0;
  uint8_t raw[ZIP_LOCAL_HEADER_SIZE];
  while (position + int64_t(ZIP_LOCAL_HEADER_SIZE) <= archiveSize && readAt(position, raw, sizeof raw))
  {
    const ZIP_LOCAL_HEADER header = ParseZipLocalHeader(raw);
    if (header.m_Signature != ZIP_LOCAL_SIGNATURE || header.m_NameLength > ZIP_MAX_NAME)
      return;
    const int64_t nameAt = position + int64_t(ZIP_LOCAL_HEADER_SIZE);
    const int64_t afterExtra = nameAt + header.m_NameLength + header.m_ExtraLength;
    if (afterExtra > archiveSize)
      return;
    ZIP_WALK_ENTRY entry;
    entry.m_StoredName.assign(header.m_NameLength, '\0');
    if (!readAt(nameAt, entry.m_StoredName.data(), entry.m_StoredName.size()))
      return;
    entry.m_Flags = header.m_Flags;
    entry.m_Method = header.m_Method;
    entry.m_Crc = header.m_Crc;
    entry.m_CompressedSize = header.m_CompressedSize;
    entry.m_UncompressedSize = header.m_UncompressedSize;
    int64_t next;
    if (header.m_Method == ZIP_METHOD_SKIPPED)
    {
      uint8_t field[4];
      if (!readAt(afterExtra, field, 4))
        return;
      const int64_t skip = int32_t(ZipLong(field));
      entry.m_DataOffset = afterExtra + 4;
      // A skip that goes backwards or past the end ends the walk.
      if (skip < 0 || skip > archiveSize - entry.m_DataOffset)
        return;
      next = entry.m_DataOffset + skip;
    }
    else
    {
      entry.m_DataOffset = afterExtra;
      if (header.m_Flags & ZIP_FLAG_DESCRIPTOR)
      {
        // The local header holds no sizes: the central directory has them.
        if (!centralRead)
        {
          centralRead = true;
          ReadZipCentralDirectory(readAt, archiveSize, central);
        }
        const auto found = central.find(position);
        if (found == central.end())
          return;
        entry.m_Crc = found->second.m_Crc;
        entry.m_CompressedSize = found->second.m_CompressedSize;
        entry.m_UncompressedSize = found->second.m_UncompressedSize;
      }
      next = entry.m_DataOffset + int64_t(entry.m_CompressedSize);
      if (next > archiveSize)
        return;
      if (header.m_Flags & ZIP_FLAG_DESCRIPTOR)
      {
        uint8_t field[4];
        const bool withSignature = readAt(next, field, 4) && ZipLong(field) == ZIP_DESCRIPTOR_SIGNATURE;
        next += withSignature ? 16 : 12;
      }
    }
    if (!visit(entry))
      return;
    position = next;
  }
}

bool ReadZipEntryData(const ZIP_READ_AT& readAt, const uint8_t* wholeArchive, int64_t archiveSize, uint16_t method,
                      uint32_t crc, uint32_t compressedSize, uint32_t uncompressedSize, int64_t dataOffset, uint8_t* out)
{
  if (!IsZipEntrySizeSound(method, compressedSize, uncompressedSize, dataOffset, archiveSize))
    return false;
  if (method == ZIP_METHOD_STORED)
  {
    // A short read fails rather than serve bytes that were never read.
    const bool ok = wholeArchive ? (std::copy_n(wholeArchive + dataOffset, uncompressedSize, out), true)
                                 : readAt(dataOffset, out, uncompressedSize);
    return ok && ZipCrc32(out, uncompressedSize) == crc;
  }
  if (method != ZIP_METHOD_DEFLATED && method != ZIP_METHOD_SKIPPED)
    return false;
  std::vector<uint8_t> scratch;
  const uint8_t* input = wholeArchive ? wholeArchive + dataOffset : nullptr;
  if (!input)
  {
    scratch.resize(compressedSize);
    if (!readAt(dataOffset, scratch.data(), scratch.size()))
      return false;
    input = scratch.data();
  }
  if (!InflateZipData(input, compressedSize, out, uncompressedSize))
    return false;
  // The standard CRC is over the data; the kit's own packager stores it over
  // the compressed bytes, and the games it packaged must still open.
  return ZipCrc32(out, uncompressedSize) == crc || ZipCrc32(input, compressedSize) == crc;
}
