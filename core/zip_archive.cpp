/*
 * Serves the entries of a ZIP file by bare file name. Open walks the local headers into a table of
 * records and sorts it by name; Find then does a binary search, reducing the asked name as the
 * stored ones were. OpenEntry reads the whole entry into a heap block and hands it out in one of a
 * fixed number of slots. A slot points at its record, so the table must not change while entries
 * are open; Close releases entries, records and file in that order.
 */
#include "core/zip_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/diagnostics.h"
#include "core/path_utils.h"
#include "core/zip_format.h"

namespace
{
// The part of a stored name after its last "\" and after its last "/", lower
// case, cut to the limit.
std::string RecordName(const std::string& stored)
{
  // Cuts at whichever separator comes last: "Data\Maps/Town.MAP" gives "town.map", and a folder
  // name ending in "/" gives an empty string.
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
  // Taken over before the checks, so a failed Open lets go of the file too, through Close.
  m_File.reset(file);
  if (!m_File || maxOpenEntries < 1)
  {
    Close();
    return false;
  }
  const int64_t archiveSize = GetFileSize();
  const ZIP_READ_AT readAt = [this](int64_t offset, void* dst, size_t n) { return ReadAt(offset, dst, n); };
  const ZIP_WALK_SUMMARY summary = WalkZipLocalHeaders(readAt, archiveSize, [this](const ZIP_WALK_ENTRY& found) {
                        ZIP_ARCHIVE_RECORD record;
                        record.m_Name = RecordName(found.m_StoredName);
                        record.m_DataOffset = found.m_DataOffset;
                        record.m_Method = found.m_Method;
                        record.m_CompressedSize = found.m_CompressedSize;
                        record.m_UncompressedSize = found.m_UncompressedSize;
                        record.m_Crc = found.m_Crc;
                        // Folder entries reduce to an empty name and are left out.
                        if (!record.m_Name.empty())
                          m_Records.push_back(std::move(record));
                        return true;
                      });
  // A partly read archive is still used; only one without a single usable record fails.
  if (!summary.IsComplete())
    LogMessage("A ZIP archive: %llu of the %llu entries its directory lists could not be read",
               static_cast<unsigned long long>(summary.m_Listed - summary.m_Reached),
               static_cast<unsigned long long>(summary.m_Listed));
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
  // Cut to 63 characters like the stored names, so a longer name still matches; names alike in
  // their first 63 count as duplicates.
  const std::string key = RecordName(GetFileName(name));
  // Two entries of one name: the later wins, as in the ZIP file source and as
  // common unzip tools take the last of the directory. The stable sort keeps
  // them in archive order, so the later is the last of its run.
  const auto after = std::upper_bound(m_Records.begin(), m_Records.end(), key,
                                      [](const std::string& wanted, const ZIP_ARCHIVE_RECORD& record) {
                                        return strcasecmp(wanted.c_str(), record.m_Name.c_str()) < 0;
                                      });
  // With names a, b, b, c and key b, after is index 3 and the answer 2, the later b. With no b,
  // the record before after has another name.
  if (after == m_Records.begin() || strcasecmp((after - 1)->m_Name.c_str(), key.c_str()) != 0)
    return -1;
  return int(after - m_Records.begin()) - 1;
}

bool ZIP_ARCHIVE::Exists(const char* name)
{
  // Also true for an entry whose method OpenEntry refuses.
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
  // The claimed sizes are checked before anything is allocated or inflated.
  if (!slot ||
      !IsZipEntrySizeSound(record.m_Method, record.m_CompressedSize, record.m_UncompressedSize, record.m_DataOffset,
                           archiveSize) ||
      !IsZipEntryWithinReadLimit(record.m_CompressedSize, record.m_UncompressedSize, name))
    return nullptr;
  // The 16 bytes after the data stay zero.
  uint8_t* block = static_cast<uint8_t*>(std::calloc(size_t(record.m_UncompressedSize) + 16, 1));
  // The null says no copy of the archive is in memory, so the bytes come through ReadAt. A failed
  // read, bad deflate data or a CRC mismatch ends here, before the slot is written.
  if (!block || !ReadZipEntryData([this](int64_t offset, void* dst, size_t n) { return ReadAt(offset, dst, n); },
                                  nullptr, archiveSize, record.m_Method, record.m_Crc, record.m_CompressedSize,
                                  record.m_UncompressedSize, record.m_DataOffset, block))
  {
    std::free(block);
    return nullptr;
  }
  slot->m_Block = block;
  slot->m_Position = 0;
  slot->m_Size = int64_t(record.m_UncompressedSize);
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
  // Where the data starts, past the local header, not where the entry starts.
  return index >= 0 && index < GetCount() ? m_Records[size_t(index)].m_DataOffset : 0;
}
