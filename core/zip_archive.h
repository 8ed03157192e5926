#pragma once
// The ZIP reader of the packed-archive family: entries are found by the last
// part of their stored name (lower case, at most 63 characters) and read whole
// into memory. Stored and deflated entries only. Of two entries with one
// name, the later in the archive is found, as by the ZIP file source.

#include <string>
#include <vector>

#include "core/packed_archive.h"

struct ZIP_ARCHIVE_RECORD
{
  int64_t m_DataOffset = 0;
  uint16_t m_Method = 0;
  uint64_t m_CompressedSize = 0;
  uint64_t m_UncompressedSize = 0;
  uint32_t m_Crc = 0;
  std::string m_Name;
};

class ZIP_ARCHIVE : public ARCHIVE
{
public:
  static constexpr size_t NAME_LIMIT = 63;

  ~ZIP_ARCHIVE() override;

  bool Open(BINARY_FILE* file, int maxOpenEntries) override;
  int GetCount() const override { return int(m_Records.size()); }
  void Close() override;
  bool Exists(const char* name) override;
  OPEN_ARCHIVE_ENTRY* OpenEntry(const char* name) override;
  const char* GetEntryName(int index) override;
  // The compressed size.
  int64_t GetEntrySize(int index) override;
  int64_t GetEntryOffset(int index) override;

private:
  // The index of the last record of the name (records of one name keep their
  // archive order); -1 when none.
  int Find(const char* name) const;

  std::vector<ZIP_ARCHIVE_RECORD> m_Records;
};
