/*
 * Reads files out of packed archives and writes the simpler of the two formats. ARCHIVE holds what
 * the formats share: a fixed table of slots, each with one entry loaded whole into memory, so
 * reading and seeking an open entry work on that block and not on the file. FASTFILE adds the
 * directory, searched by halves, and ARCHIVE_FILE chooses the format from the first word and
 * forwards its calls. WriteFastFile must sort names by the same comparison that FASTFILE::Find
 * uses, or lookups miss.
 */
#include "core/packed_archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/path_utils.h"
#include "core/read_limits.h"
#include "core/zip_archive.h"
#include "core/zip_format.h"
#include "platform/files/files.h"

namespace
{
// Whether the name is a plain file itself, not a link to one.
bool IsPlainFileNotLink(const char* path)
{
  std::vector<FOLDER_ENTRY> found;
  return FindEntries(path, found) && found.size() == 1 && found[0].m_IsFile && !found[0].m_IsLink;
}
} // namespace

// ---------------------------------------------------------------- ARCHIVE

ARCHIVE::~ARCHIVE()
{
  ReleaseEntries();
}

OPEN_ARCHIVE_ENTRY* ARCHIVE::TakeFreeSlot()
{
  // A slot counts as free while its block is null. The slot is not reserved here; it is taken once
  // the caller stores a block in it.
  for (OPEN_ARCHIVE_ENTRY& slot : m_Table)
    if (!slot.m_Block)
      return &slot;
  return nullptr;
}

void ARCHIVE::ReleaseEntries()
{
  // Entry pointers handed out earlier point into this table and must not be used after this.
  for (OPEN_ARCHIVE_ENTRY& slot : m_Table)
    std::free(slot.m_Block);
  m_Table.clear();
}

int64_t ARCHIVE::GetFileSize()
{
  if (!m_File)
    return -1;
  // The position goes back to the start, and FASTFILE::Open relies on that when it reads the count
  // next. Without a file the answer is -1.
  const int64_t size = m_File->Seek(0, 2);
  m_File->Seek(0, 0);
  return size;
}

bool ARCHIVE::ReadAt(int64_t offset, void* dst, size_t n)
{
  // A seek that lands anywhere but at the offset is a failure, as is a short read. A read of zero
  // bytes succeeds without touching the destination.
  if (!m_File || offset < 0 || m_File->Seek(offset, 0) != offset)
    return false;
  return n == 0 || m_File->Read(dst, int64_t(n)) == int64_t(n);
}

// Gives the whole entry in a block that the caller releases with free. The reported size includes
// an added zero byte: an entry of 5 bytes reports 6.
char* ARCHIVE::LoadEntry(const char* name, int* size)
{
  OPEN_ARCHIVE_ENTRY* entry = OpenEntry(name);
  if (!entry)
    return nullptr;
  const int64_t length = GetEntryLength(entry);
  // An empty entry gives null like a missing one. The upper bound keeps length + 1 within an int.
  if (length <= 0 || length >= INT32_MAX)
  {
    CloseEntry(entry);
    return nullptr;
  }
  char* block = static_cast<char*>(std::calloc(size_t(length) + 1, 1));
  const bool read = block && ReadEntry(entry, block, length);
  // The entry is closed whether or not the read worked, so its slot does not stay taken.
  CloseEntry(entry);
  if (!read)
  {
    std::free(block);
    return nullptr;
  }
  block[length] = 0;
  if (size)
    *size = int(length + 1);
  return block;
}

int ARCHIVE::ReadEntry(OPEN_ARCHIVE_ENTRY* entry, void* dst, int64_t n)
{
  // Subtracting the position avoids the overflow that adding n to it could cause. A request beyond
  // the end reads nothing and leaves the position alone; there are no partial reads.
  if (!entry || !entry->m_Block || n < 0 || n > entry->m_Size - entry->m_Position)
    return 0;
  if (n > 0)
    std::memcpy(dst, entry->m_Block + entry->m_Position, size_t(n));
  entry->m_Position += n;
  return 1;
}

int ARCHIVE::SeekEntry(OPEN_ARCHIVE_ENTRY* entry, int64_t offset, int origin)
{
  if (!entry)
    return 0;
  int64_t target;
  switch (origin)
  {
  case 0: target = offset; break;
  case 1: target = entry->m_Position + offset; break;
  // The offset counts back from the end: in an entry of 10 bytes, offset 1 leads to position 9.
  case 2: target = entry->m_Size - offset; break;
  default: return 0;
  }
  // The end itself cannot be sought.
  if (target < 0 || target >= entry->m_Size)
    return 0;
  entry->m_Position = target;
  return 1;
}

int64_t ARCHIVE::TellEntry(OPEN_ARCHIVE_ENTRY* entry)
{
  return entry ? entry->m_Position : -1;
}

int64_t ARCHIVE::GetEntryLength(OPEN_ARCHIVE_ENTRY* entry)
{
  return entry ? entry->m_Size : -1;
}

int ARCHIVE::CloseEntry(OPEN_ARCHIVE_ENTRY* entry)
{
  if (!entry)
    return 0;
  // Resetting the slot makes its block null, which is what frees it for TakeFreeSlot.
  std::free(entry->m_Block);
  *entry = OPEN_ARCHIVE_ENTRY{};
  return 1;
}

int ARCHIVE::ExtractEntry(const char* name, const char* folder)
{
  int size = 0;
  char* block = LoadEntry(name, &size);
  if (!block)
    return 0;
  std::string base = folder ? folder : "";
  // Trailing separators go, since the format below puts in its own.
  while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
    base.pop_back();
  // Only the file-name part: the file lands in the folder whatever the name says.
  const char* fileName = GetFileName(name);
  // The two extra characters are the separator and the terminator.
  std::string path(base.size() + std::strlen(fileName) + 2, '\0');
  FormatPath(path.data(), path.size(), "%s\\%s", base.c_str(), fileName);
  // The file is made afresh, exclusively, so nothing is ever written through
  // a link: a plain file already there is replaced, a link (or anything else)
  // at the name is left alone and the extraction fails.
  constexpr uint32_t CREATE_NEW = OPEN_WRITE_ONLY | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_BINARY;
  int handle = OpenFileHandle(path.c_str(), CREATE_NEW);
  // The second attempt is exclusive too, so it fails if something else has appeared at the name
  // since the deletion.
  if (handle < 0 && IsPlainFileNotLink(path.c_str()) && DeleteFileAt(path.c_str()) == FILE_OK)
    handle = OpenFileHandle(path.c_str(), CREATE_NEW);
  int result = 0;
  if (handle >= 0)
  {
    // The zero byte that LoadEntry adds is not part of the file.
    const size_t n = size_t(size - 1);
    result = WriteFileHandle(handle, block, n) == int64_t(n);
    // The close stands first so that it runs even after a failed write. A failed close makes the
    // extraction fail.
    result = (CloseFileHandle(handle) == 0) && result;
  }
  std::free(block);
  return result;
}

// ---------------------------------------------------------------- FASTFILE

FASTFILE::~FASTFILE()
{
  FASTFILE::Close();
}

void FASTFILE::Close()
{
  // The open entries go first because their slots point at records of the directory.
  ReleaseEntries();
  m_Directory.clear();
  m_File.reset();
}

bool FASTFILE::Open(BINARY_FILE* file, int maxOpenEntries)
{
  Close();
  // The archive owns the file from here on, and the failing paths below release it through Close.
  m_File.reset(file);
  if (!m_File || maxOpenEntries < 1)
  {
    Close();
    return false;
  }
  const int64_t fileSize = GetFileSize();
  // Only the low 24 bits count: 0x01000002 means 2 entries. GetFileSize has just put the position
  // back on this word.
  const uint32_t count = m_File->ReadUInt() & 0x00FFFFFFu;
  // The directory must fit in the file, and within the ceiling on whole
  // reads, before room is made for it.
  if (count == 0 || GetBinaryFileError() != BINARY_FILE_OK ||
      int64_t(count) * FASTFILE_RECORD_SIZE > fileSize - 4 ||
      !IsWithinWholeReadLimit(uint64_t(count) * FASTFILE_RECORD_SIZE, "A packed archive's directory"))
  {
    Close();
    return false;
  }
  std::vector<uint8_t> raw(size_t(count) * FASTFILE_RECORD_SIZE);
  if (m_File->Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size()))
  {
    Close();
    return false;
  }
  m_Directory.resize(count);
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint8_t* record = &raw[size_t(i) * FASTFILE_RECORD_SIZE];
    // Each record is the offset, the size and the name, in the layout WriteFastFile writes.
    m_Directory[i].m_Offset = ZipLong(record);
    m_Directory[i].m_Size = ZipLong(record + 4);
    std::memcpy(m_Directory[i].m_Name, record + 8, FASTFILE_NAME_SIZE);
    // The last byte is forced to zero, so a name that fills its field cannot lead the comparisons
    // past it.
    m_Directory[i].m_Name[FASTFILE_NAME_SIZE - 1] = 0;
  }
  // The table has its final size here, so pointers to its slots stay valid until Close. It also
  // limits how many entries can be open at once.
  m_Table.assign(size_t(maxOpenEntries), OPEN_ARCHIVE_ENTRY{});
  return true;
}

int FASTFILE::Find(const char* name) const
{
  if (!name)
    return -1;
  char key[FASTFILE_NAME_SIZE] = {};
  // Any folder part is dropped and the name is cut to the length of the stored field, as the
  // writer does. A longer name therefore still finds its shortened record.
  std::strncpy(key, GetFileName(name), FASTFILE_NAME_SIZE - 1);
  // Halving works only if the records are sorted without regard to case. With three records the
  // search begins at index 1 and goes on to 0 or 2.
  int low = 0;
  int high = int(m_Directory.size()) - 1;
  while (low <= high)
  {
    const int middle = low + (high - low) / 2;
    const int order = strcasecmp(key, m_Directory[size_t(middle)].m_Name);
    if (order == 0)
      return middle;
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return -1;
}

bool FASTFILE::Exists(const char* name)
{
  return Find(name) != -1;
}

OPEN_ARCHIVE_ENTRY* FASTFILE::OpenEntry(const char* name)
{
  const int index = Find(name);
  if (index < 0)
    return nullptr;
  // The slot is filled only after everything has succeeded, so a return on failure leaves it free.
  OPEN_ARCHIVE_ENTRY* slot = TakeFreeSlot();
  if (!slot)
    return nullptr;
  const FASTFILE_RECORD& record = m_Directory[size_t(index)];
  // The entry must lie in the file, and within the ceiling on whole reads,
  // before its block is allocated.
  if (int64_t(record.m_Offset) + record.m_Size > GetFileSize() || !IsWithinWholeReadLimit(record.m_Size, name))
    return nullptr;
  // The extra byte gives even an empty entry a block of its own; a null block would mark the slot
  // as free.
  uint8_t* block = static_cast<uint8_t*>(std::calloc(size_t(record.m_Size) + 1, 1));
  if (!block || !ReadAt(record.m_Offset, block, record.m_Size))
  {
    std::free(block);
    return nullptr;
  }
  slot->m_Block = block;
  slot->m_Position = 0;
  slot->m_Size = record.m_Size;
  // The record belongs to the directory and remains valid until Close.
  slot->m_Record = &record;
  return slot;
}

const char* FASTFILE::GetEntryName(int index)
{
  return index >= 0 && index < GetCount() ? m_Directory[size_t(index)].m_Name : nullptr;
}

int64_t FASTFILE::GetEntrySize(int index)
{
  // An index out of range gives 0, the same as an empty entry; GetEntryName tells the two apart
  // with null.
  return index >= 0 && index < GetCount() ? int64_t(m_Directory[size_t(index)].m_Size) : 0;
}

int64_t FASTFILE::GetEntryOffset(int index)
{
  return index >= 0 && index < GetCount() ? int64_t(m_Directory[size_t(index)].m_Offset) : 0;
}

// ---------------------------------------------------------------- ARCHIVE_FILE

int ARCHIVE_FILE::Open(const char* name)
{
  // The archive held before is closed first, so it is gone even when the new one cannot be opened.
  Clear();
  auto file = std::make_unique<BINARY_FILE>();
  if (!name || !file->Open(name, OPEN_READ_ONLY))
    return 0;
  // The word is only looked at. The position goes back so that the chosen format reads from the
  // start.
  const uint32_t word = file->ReadUInt();
  file->Seek(0, 0);
  std::unique_ptr<ARCHIVE> archive;
  // Whatever does not begin with the zip signature is tried as a FASTFILE, whose own checks then
  // decide.
  if (word == ZIP_LOCAL_SIGNATURE)
    archive = std::make_unique<ZIP_ARCHIVE>();
  else
    archive = std::make_unique<FASTFILE>();
  // Ownership passes to the archive with this call. At most 128 entries can be open at a time.
  if (!archive->Open(file.release(), 128))
    return 0;
  m_Archive = std::move(archive);
  return 1;
}

void ARCHIVE_FILE::Clear()
{
  m_Archive.reset();
}

bool ARCHIVE_FILE::Exists(const char* name)
{
  // Without an archive this and the calls below answer as they do for a missing entry: false, 0,
  // -1 or null.
  return m_Archive && m_Archive->Exists(name);
}

OPEN_ARCHIVE_ENTRY* ARCHIVE_FILE::OpenEntry(const char* name)
{
  return m_Archive ? m_Archive->OpenEntry(name) : nullptr;
}

int ARCHIVE_FILE::CloseEntry(OPEN_ARCHIVE_ENTRY* entry)
{
  return m_Archive ? m_Archive->CloseEntry(entry) : 0;
}

int ARCHIVE_FILE::ReadEntry(OPEN_ARCHIVE_ENTRY* entry, void* dst, int64_t n)
{
  return m_Archive ? m_Archive->ReadEntry(entry, dst, n) : 0;
}

int ARCHIVE_FILE::SeekEntry(OPEN_ARCHIVE_ENTRY* entry, int64_t offset, int origin)
{
  return m_Archive ? m_Archive->SeekEntry(entry, offset, origin) : 0;
}

int64_t ARCHIVE_FILE::TellEntry(OPEN_ARCHIVE_ENTRY* entry)
{
  return m_Archive ? m_Archive->TellEntry(entry) : -1;
}

int64_t ARCHIVE_FILE::GetEntryLength(OPEN_ARCHIVE_ENTRY* entry)
{
  return m_Archive ? m_Archive->GetEntryLength(entry) : -1;
}

char* ARCHIVE_FILE::LoadEntry(const char* name, int* size)
{
  return m_Archive ? m_Archive->LoadEntry(name, size) : nullptr;
}

int ARCHIVE_FILE::ExtractEntry(const char* name, const char* folder)
{
  return m_Archive ? m_Archive->ExtractEntry(name, folder) : 0;
}

const char* ARCHIVE_FILE::GetEntryName(int index)
{
  return m_Archive ? m_Archive->GetEntryName(index) : nullptr;
}

int64_t ARCHIVE_FILE::GetEntrySize(int index)
{
  return m_Archive ? m_Archive->GetEntrySize(index) : 0;
}

int64_t ARCHIVE_FILE::GetEntryOffset(int index)
{
  return m_Archive ? m_Archive->GetEntryOffset(index) : 0;
}

namespace
{
// Both are shared by the whole program; clearing one makes the entries still open in it invalid.
ARCHIVE_FILE s_ImageArchive;
ARCHIVE_FILE s_InterfaceArchive;
} // namespace

ARCHIVE_FILE& GetImageArchiveFile()
{
  return s_ImageArchive;
}

ARCHIVE_FILE& GetInterfaceArchiveFile()
{
  return s_InterfaceArchive;
}

void ClearArchiveFiles()
{
  s_ImageArchive.Clear();
  s_InterfaceArchive.Clear();
}

// ---------------------------------------------------------------- writer

int WriteFastFile(const char* outName, int count, const char* const* paths, ARCHIVE_FILE* sourceHolder, bool verbose)
{
  // Works in two passes over the sorted paths: the first finds the sizes and lays out the
  // directory, the second writes the contents in the same order.
  if (verbose)
    std::printf("Directory <%s>\n", outName ? outName : "");
  // A null path list is accepted only with a count of zero.
  if (!outName || count < 0 || (count > 0 && !paths))
    return 0;
  std::FILE* out = OpenFileStream(outName, "wb");
  if (!out)
  {
    if (verbose)
      std::printf("Error: fopen(%s)\n", outName);
    return 0;
  }
  // Only the pointers are sorted, by file name without folder or case, which is the order Find
  // expects.
  std::vector<const char*> sorted(paths, paths + count);
  std::sort(sorted.begin(), sorted.end(),
            [](const char* a, const char* b) { return strcasecmp(GetFileName(a), GetFileName(b)) < 0; });

  std::vector<uint8_t> directory(size_t(count) * FASTFILE_RECORD_SIZE, 0);
  // The contents begin after the four bytes of the count and the whole directory.
  uint32_t offset = uint32_t(4 + FASTFILE_RECORD_SIZE * count);
  for (int i = 0; i < count; ++i)
  {
    const char* path = sorted[size_t(i)];
    const char* fileName = GetFileName(path);
    // The file on disk comes first, then the entry of that name in the source archive. The second
    // pass keeps this order, so size and contents come from the same place.
    int64_t size = GetFileSize(path);
    if (size < 0 && sourceHolder && sourceHolder->Exists(fileName))
    {
      OPEN_ARCHIVE_ENTRY* entry = sourceHolder->OpenEntry(fileName);
      size = sourceHolder->GetEntryLength(entry);
      sourceHolder->CloseEntry(entry);
    }
    if (size < 0)
    {
      if (std::FILE* text = OpenFileStream(path, "r"))
      {
        std::fseek(text, 0, SEEK_END);
        size = std::ftell(text);
        std::fclose(text);
      }
    }
    if (size < 0)
    {
      // The name keeps its record with size 0, and the message appears even when not verbose.
      std::printf("Couldn't open file %s\n", path);
      size = 0;
    }
    uint8_t* record = &directory[size_t(i) * FASTFILE_RECORD_SIZE];
    for (int b = 0; b < 4; ++b)
    {
      // The low byte goes first: 0x01020304 is stored as 04 03 02 01.
      record[b] = uint8_t(offset >> (8 * b));
      record[4 + b] = uint8_t(uint32_t(size) >> (8 * b));
    }
    // The name is cut to leave room for a terminator, which the zeroed directory already supplies.
    // Lower case does not disturb the order, as sorting ignored case.
    for (int c = 0; c < FASTFILE_NAME_SIZE - 1 && fileName[c]; ++c)
      record[8 + c] = uint8_t(std::tolower(static_cast<unsigned char>(fileName[c])));
    offset += uint32_t(size);
  }

  auto fail = [out](const char* message, const char* argument) {
    // The argument is passed along each time, so a message needs exactly one "%s", even where the
    // text for it is empty.
    if (message)
      std::printf(message, argument);
    std::fclose(out);
    return 0;
  };
  const uint8_t number[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
  if (std::fwrite(number, 1, 4, out) != 4)
    return fail(verbose ? "Error: fwrite(numberFiles)\n%s" : nullptr, "");
  if (count > 0 && std::fwrite(directory.data(), 1, directory.size(), out) != directory.size())
    return fail(verbose ? "Error: fwrite(ff)\n%s" : nullptr, "");

  std::vector<char> buffer(16384);
  for (int i = 0; i < count; ++i)
  {
    const char* path = sorted[size_t(i)];
    const uint8_t* record = &directory[size_t(i) * FASTFILE_RECORD_SIZE];
    const uint32_t recordOffset = ZipLong(record);
    const uint32_t size = ZipLong(record + 4);
    if (verbose)
      std::printf("%9d %9d %s\n", int(recordOffset), int(size), reinterpret_cast<const char*>(record + 8));
    if (std::FILE* in = OpenFileStream(path, "rb"))
    {
      // Exactly the size noted in the directory is copied, since later offsets depend on it; a
      // file that has become shorter ends the whole write. For 40000 bytes the chunks are 16384,
      // 16384 and 7232.
      uint32_t left = size;
      while (left > 0)
      {
        const size_t chunk = std::min<size_t>(left, buffer.size());
        if (std::fread(buffer.data(), 1, chunk, in) != chunk)
        {
          std::fclose(in);
          if (verbose)
            std::printf("Error: fread('%d')\n", int(chunk));
          // The message has been printed above, so this call only closes the output and answers 0.
          return fail(nullptr, nullptr);
        }
        if (std::fwrite(buffer.data(), 1, chunk, out) != chunk)
        {
          std::fclose(in);
          if (verbose)
            std::printf("Error: fwrite('%d')\n", int(chunk));
          return fail(nullptr, nullptr);
        }
        left -= uint32_t(chunk);
      }
      std::fclose(in);
      continue;
    }
    const char* fileName = GetFileName(path);
    if (sourceHolder && sourceHolder->Exists(fileName))
    {
      int length = 0;
      char* block = sourceHolder->LoadEntry(fileName, &length);
      if (!block)
        return fail(verbose ? "Error: FASTFILE::Open('%s')\n" : nullptr, path);
      // The length from LoadEntry counts its added zero byte, which must stay out or later
      // contents would shift by one.
      const size_t n = size_t(length - 1);
      const bool written = std::fwrite(block, 1, n, out) == n;
      std::free(block);
      if (!written)
        return fail(verbose ? "Error: fwrite()\n%s" : nullptr, "");
    }
  }
  std::fclose(out);
  return 1;
}
