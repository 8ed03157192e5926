#pragma once
// Builds small ZIP archives in memory for tests, with the variants the readers
// must cope with: stored, deflated and skip-length (method 69) entries,
// entries written with a data descriptor, a wrong CRC, no central directory,
// ZIP64 records.
#include <cstdint>
#include <string>
#include <vector>

struct ZIP_TEST_ENTRY
{
  std::string m_Name;
  std::string m_Data;
  uint16_t m_Method = 8;
  // Sizes and CRC only in a descriptor after the data (flag bit 3).
  bool m_Descriptor = false;
  bool m_DescriptorSignature = true;
  // Stored in the headers in place of the real CRC when set.
  bool m_BreakCrc = false;
  // The CRC taken over the packed (compressed) bytes instead of the data, as
  // the kit's own packager writes it.
  bool m_CrcOverPacked = false;
  // Method 69: the skip length written before the data (-1: the data's size).
  int64_t m_Skip = -1;
  // Written in place of the real uncompressed size when not -1.
  int64_t m_ClaimedSize = -1;
  // Sizes (and, in the central directory, the offset) marked 0xFFFFFFFF and
  // held in a ZIP64 block; a descriptor then has sizes of 64 bits. An archive
  // with such an entry ends with the ZIP64 end record and its locator.
  bool m_Zip64 = false;
};

class ZIP_WRITER
{
public:
  ZIP_TEST_ENTRY& Add(const std::string& name, const std::string& data, uint16_t method = 8);
  // The archive's bytes; the central directory and end record only when asked.
  std::string Build(bool withCentralDirectory = true) const;

private:
  std::vector<ZIP_TEST_ENTRY> m_Entries;
};

// Raw deflate (no zlib header) of the data.
std::string DeflateRaw(const std::string& data);
