#include "core/zip_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/path_utils.h"
#include "core/zip_format.h"

namespace
{
// The part of a stored name after its last "\" and after its last "/", lower
// case, cut to the limit.
std::string RecordName(const std::string& stored)
{
  const size_t cut = stored.find_last_of("\\/");
  std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  if (name.size() > ZIP_ARCHIVE::NAME_LIMIT)
    name.resize(ZIP_ARCHIVE::NAME_LIMIT);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z')
      c = char(c + 32);
  return name;
}
} // namespace

ZIP_ARCHIVE::~ZIP_ARCHIVE()
{
  ZIP_ARCHIVE::Close();
}

void ZIP_ARCHIVE::Close()
{
  ReleaseEntries();
  m_Records.clear();
  m_File.reset();
}

bool ZIP_ARCHIVE::Open(BINARY_FILE* file, int maxOpenEntries)
{
  Close();
  m_File.reset(file);
  if (!m_File || maxOpenEntries < 1)
  {
    Close();
    return false;
  }
  const int64_t archiveSize = GetFileSize();
  WalkZipLocalHeaders([this](int64_t offset, void* dst, size_t n) { return ReadAt(offset, dst, n); }, archiveSize,
                      [this](const ZIP_WALK_ENTRY& found) {
                        ZIP_ARCHIVE_RECORD record;
                        record.m_Name = RecordName(found.m_StoredName);
                        record.m_DataOffset = found.m_DataOffset;
                        record.m_Method = found.m_Method;
                        record.m_CompressedSize = found.m_CompressedSize;
                        record.m_UncompressedSize = found.m_UncompressedSize;
                        record.m_Crc = found.m_Crc;
                        if (!record.m_Name.empty())
                          m_Records.push_back(std::move(record));
                        return true;
                      });
  if (m_Records.empty())
  {
    Close();
    return false;
  }
  std::stable_sort(m_Records.begin(), m_Records.end(), [](const ZIP_ARCHIVE_RECORD& a, const ZIP_ARCHIVE_RECORD& b) {
    return strcasecmp(a.m_Name.c_str(), b.m_Name.c_str()) < 0;
  });
  m_Table.assign(size_t(maxOpenEntries), OPEN_ARCHIVE_ENTRY{});
  return true;
}

int ZIP_ARCHIVE::Find(const char* name) const
{
  if (!name)
    return -1;
  const std::string key = RecordName(GetFileName(name));
  const auto found = std::lower_bound(m_Records.begin(), m_Records.end(), key,
                                      [](const ZIP_ARCHIVE_RECORD& record, const std::string& wanted) {
                                        return strcasecmp(record.m_Name.c_str(), wanted.c_str()) < 0;
                                      });
  if (found == m_Records.end() || strcasecmp(found->m_Name.c_str(), key.c_str()) != 0)
    return -1;
  return int(found - m_Records.begin());
}

bool ZIP_ARCHIVE::Exists(const char* name)
{
  return Find(name) != -1;
}

OPEN_ARCHIVE_ENTRY* ZIP_ARCHIVE::OpenEntry(const char* name)
{
  const int index = Find(name);
  if (index < 0)
    return nullptr;
  const ZIP_ARCHIVE_RECORD& record = m_Records[size_t(index)];
  if (record.m_Method != ZIP_METHOD_STORED && record.m_Method != ZIP_METHOD_DEFLATED)
    return nullptr;
  OPEN_ARCHIVE_ENTRY* slot = TakeFreeSlot();
  const int64_t archiveSize = GetFileSize();
  if (!slot || !IsZipEntrySizeSound(record.m_Method, record.m_CompressedSize, record.m_UncompressedSize,
                                    record.m_DataOffset, archiveSize))
    return nullptr;
  // The 16 bytes after the data stay zero.
  uint8_t* block = static_cast<uint8_t*>(std::calloc(size_t(record.m_UncompressedSize) + 16, 1));
  if (!block || !ReadZipEntryData([this](int64_t offset, void* dst, size_t n) { return ReadAt(offset, dst, n); },
                                  nullptr, archiveSize, record.m_Method, record.m_Crc, record.m_CompressedSize,
                                  record.m_UncompressedSize, record.m_DataOffset, block))
  {
    std::free(block);
    return nullptr;
  }
  slot->m_Block = block;
  slot->m_Position = 0;
  slot->m_Size = record.m_UncompressedSize;
  slot->m_Record = &record;
  return slot;
}

const char* ZIP_ARCHIVE::GetEntryName(int index)
{
  return index >= 0 && index < GetCount() ? m_Records[size_t(index)].m_Name.c_str() : nullptr;
}

int64_t ZIP_ARCHIVE::GetEntrySize(int index)
{
  return index >= 0 && index < GetCount() ? int64_t(m_Records[size_t(index)].m_CompressedSize) : 0;
}

int64_t ZIP_ARCHIVE::GetEntryOffset(int index)
{
  return index >= 0 && index < GetCount() ? m_Records[size_t(index)].m_DataOffset : 0;
}
