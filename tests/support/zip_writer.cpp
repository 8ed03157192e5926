/*
 * Builds ZIP archives in memory, including deliberately odd or damaged ones. Build goes over the
 * entries once, writing local headers and data to the output while collecting the matching
 * directory records in a second string, which is appended afterwards with the end records.
 * Compression goes through zlib in DeflateRaw, and the Put functions write integers low byte first
 * whatever the host's order.
 */
#include "tests/support/zip_writer.h"

#include <stdexcept>
#include <zlib.h>

namespace
{
void Put16(std::string& out, uint32_t v)
{
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Put64(std::string& out, uint64_t v)
{
  Put32(out, uint32_t(v));
  Put32(out, uint32_t(v >> 32));
}

// Placed in a 32-bit size or offset field to say that the real value is in a ZIP64 block.
constexpr uint32_t MARK = 0xFFFFFFFFu;
} // namespace

std::string DeflateRaw(const std::string& data)
{
  z_stream stream{};
  // Negative window bits make zlib leave out its header and checksum, as ZIP entries require.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // With room for the worst case, a single deflate call can finish the stream; anything but
  // Z_STREAM_END is then an error.
  std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The reference points into the vector, and a later Add may move its elements. Set an entry's
// options before adding the next one.
ZIP_TEST_ENTRY& ZIP_WRITER::Add(const std::string& name, const std::string& data, uint16_t method)
{
  ZIP_TEST_ENTRY entry;
  entry.m_Name = name;
  entry.m_Data = data;
  entry.m_Method = method;
  m_Entries.push_back(entry);
  return m_Entries.back();
}

std::string ZIP_WRITER::Build(bool withCentralDirectory) const
{
  std::string out;
  std::string central;
  bool anyZip64 = false;
  for (const ZIP_TEST_ENTRY& entry : m_Entries)
  {
    anyZip64 = anyZip64 || entry.m_Zip64;
    // Taken before the local header is written, since the directory record must point at that
    // header. A stored 3-byte entry named "a.txt" takes 30 + 5 + 3 bytes, so the next offset is
    // 38.
    const uint32_t offset = uint32_t(out.size());
    // Every method except 0 is deflated, 69 included.
    const std::string packed = entry.m_Method == 0 ? entry.m_Data : DeflateRaw(entry.m_Data);
    const std::string& summed = entry.m_CrcOverPacked ? packed : entry.m_Data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(summed.data()), uInt(summed.size())));
    if (entry.m_BreakCrc)
      crc ^= 0x5A5A5A5A;
    // Zero counts as a claimed size; negative values select the real one. The packed size is not
    // affected.
    const uint32_t size = entry.m_ClaimedSize >= 0 ? uint32_t(entry.m_ClaimedSize) : uint32_t(entry.m_Data.size());
    const uint16_t flags = entry.m_Descriptor ? 8 : 0;
    // Local header.
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, entry.m_Method);
    Put32(out, 0); // time and date
    Put32(out, entry.m_Descriptor ? 0 : crc);
    // The ZIP64 mark wins over the descriptor's zero; the extra block below then holds the zeros.
    Put32(out, entry.m_Zip64 ? MARK : entry.m_Descriptor ? 0 : uint32_t(packed.size()));
    Put32(out, entry.m_Zip64 ? MARK : entry.m_Descriptor ? 0 : size);
    Put16(out, uint32_t(entry.m_Name.size()));
    // A 4-byte block header and two 8-byte sizes make 20. Inside the block the uncompressed size
    // comes first, the reverse of the header's order.
    Put16(out, entry.m_Zip64 ? 20 : 0);
    out += entry.m_Name;
    if (entry.m_Zip64)
    {
      Put16(out, 1);
      Put16(out, 16);
      Put64(out, entry.m_Descriptor ? 0 : size);
      Put64(out, entry.m_Descriptor ? 0 : packed.size());
    }
    // This word sits between the header and the data, and neither the packed size nor the CRC
    // counts it. A skip of -1 writes the packed size, while other negative values go out as they
    // are.
    if (entry.m_Method == 69)
      Put32(out, uint32_t(int32_t(entry.m_Skip >= 0 || entry.m_Skip < -1 ? entry.m_Skip : int64_t(packed.size()))));
    out += packed;
    if (entry.m_Descriptor)
    {
      if (entry.m_DescriptorSignature)
        Put32(out, 0x08074B50);
      Put32(out, crc);
      if (entry.m_Zip64)
      {
        Put64(out, packed.size());
        Put64(out, size);
      }
      else
      {
        Put32(out, uint32_t(packed.size()));
        Put32(out, size);
      }
    }
    // Central directory record.
    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, entry.m_Method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, entry.m_Zip64 ? MARK : uint32_t(packed.size()));
    Put32(central, entry.m_Zip64 ? MARK : size);
    Put16(central, uint32_t(entry.m_Name.size()));
    // The offset joins the two sizes here: 4 + 3 * 8 = 28.
    Put16(central, entry.m_Zip64 ? 28 : 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, entry.m_Zip64 ? MARK : offset);
    central += entry.m_Name;
    if (entry.m_Zip64)
    {
      Put16(central, 1);
      Put16(central, 24);
      Put64(central, size);
      Put64(central, packed.size());
      Put64(central, offset);
    }
  }
  if (!withCentralDirectory)
    return out;
  const uint32_t centralOffset = uint32_t(out.size());
  out += central;
  if (anyZip64)
  {
    const uint64_t recordOffset = out.size();
    Put32(out, 0x06064B50);
    // Counts the bytes of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, m_Entries.size());
    Put64(out, m_Entries.size());
    Put64(out, central.size());
    Put64(out, centralOffset);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, recordOffset);
    Put32(out, 1);
  }
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  // A single ZIP64 entry is enough to fill these fields with marks, which send a reader to the
  // 64-bit record through its locator.
  Put16(out, anyZip64 ? 0xFFFF : uint32_t(m_Entries.size()));
  Put16(out, anyZip64 ? 0xFFFF : uint32_t(m_Entries.size()));
  Put32(out, anyZip64 ? MARK : uint32_t(central.size()));
  Put32(out, anyZip64 ? MARK : centralOffset);
  Put16(out, 0);
  return out;
}
