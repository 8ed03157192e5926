/*
 * Binds a reader to a ZIP archive and serves its entries one at a time from memory. SetSource
 * picks and opens an underlying reader, then ReadDirectory takes it over, undoes scrambling where
 * needed and walks the local headers into a directory. Open turns a name into an index, and
 * OpenByIndex checks the entry's sizes, unpacks it and hands the result to the buffered base
 * class. One of these binding calls must succeed before an entry can be opened. Clones share the
 * directory, and also the underlying reader unless that one streams from disk.
 */
#include "core/zip_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/appended_source.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/file_reader_names.h"
#include "core/path_utils.h"
#include "core/folder_source.h"
#include "core/http_source.h"
#include "core/random.h"
#include "core/read_limits.h"
#include "core/zip_format.h"
#include "platform/files/files.h"

namespace
{
// Shared by all readers in the process and consulted when SetSource binds, so a change does not
// affect archives already open.
bool s_ReadArchivesWhole = true;

// Changes ASCII letters alone, whatever the locale, and leaves bytes above 127 as they are.
// Directory keys and looked-up names both pass through here, which is what makes the lookup ignore
// case.
std::string LowerCase(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = char(c + 32);
  return text;
}

} // namespace

// XOR with the same sequence undoes itself, so a second call with the same seed restores the
// buffer. A length of 30 uses eight outputs: seven for whole words and one for the last 2 bytes.
bool DescrambleArchiveBuffer(void* buffer, size_t length, uint32_t seed)
{
  if (!buffer || length == 0)
    return false;
  MERSENNE_TWISTER generator(seed);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  const size_t words = length / 4;
  for (size_t i = 0; i < words; ++i)
  {
    uint32_t word;
    // Copying through a local word avoids any alignment demand on the buffer.
    std::memcpy(&word, bytes + 4 * i, 4);
    word ^= generator.Next();
    std::memcpy(bytes + 4 * i, &word, 4);
  }
  const size_t rest = length % 4;
  if (rest)
  {
    // With 3 bytes left and a mask of 0xAABBCCDD, they are XORed with DD, CC and BB. On a
    // little-endian machine a whole word would get the same bytes, so descrambling just the start
    // of an archive gives the same start as descrambling all of it.
    const uint32_t mask = generator.Next();
    for (size_t i = 0; i < rest; ++i)
      bytes[4 * words + i] ^= uint8_t(mask >> (8 * i));
  }
  return true;
}

void FILEREADER_ZIP::SetReadArchivesWhole(bool whole)
{
  s_ReadArchivesWhole = whole;
}

bool FILEREADER_ZIP::GetReadArchivesWhole()
{
  return s_ReadArchivesWhole;
}

FILEREADER_ZIP::FILEREADER_ZIP() = default;

FILEREADER_ZIP::~FILEREADER_ZIP()
{
  FILEREADER_BUFFERED::Close();
  ForgetUnderlying();
}

// A borrowed reader, as a clone has, is merely forgotten; an owned one is detached and destroyed.
// The raw pointer is cleared in both cases, so later reads fail instead of following it.
void FILEREADER_ZIP::ForgetUnderlying()
{
  if (m_OwnedUnderlying)
  {
    m_OwnedUnderlying->Detach();
    m_OwnedUnderlying.reset();
  }
  m_Underlying = nullptr;
}

// Returns 1 when bound and 0 on failure. A failed attempt leaves the source name empty and no
// underlying reader, so another may follow.
int FILEREADER_ZIP::SetSource(const char* name)
{
  if (!name || !*name)
    return 0;
  // A bound reader is not rebound: the call just answers whether the name is the one given at
  // binding, ignoring case. Detach must come first to switch archives.
  if (m_Underlying || !m_SourceName.empty())
    return strcasecmp(m_SourceName.c_str(), name) == 0;

  std::string archivePath;
  std::unique_ptr<FILEREADER> underlying;
  if (IsUrl(name, true))
  {
    archivePath = name;
    underlying = std::make_unique<FILEREADER_HTTP>();
  }
  else
  {
    archivePath = ::GetFullPath(name);
    // The last dot counts as an extension only if it lies in the file name: in "C:\tools.exe\data"
    // it belongs to the folder, so the file is not taken for a program.
    const char* dot = std::strrchr(archivePath.c_str(), '.');
    const char* fileName = GetFileName(archivePath.c_str());
    // An archive beyond the ceiling on whole reads is streamed instead.
    // Data appended to a program is known by its trailer, whatever the
    // program's name.
    const bool exe = dot && dot >= fileName && strcasecmp(dot + 1, "exe") == 0;
    if (exe || HasAppendedArchive(archivePath.c_str()))
    {
      auto appended = std::make_unique<FILEREADER_APPENDED>();
      appended->SetAnyName(!exe);
      underlying = std::move(appended);
    }
    else if (s_ReadArchivesWhole &&
             uint64_t(std::max<int64_t>(::GetFileSize(archivePath.c_str()), 0)) <= GetWholeReadLimit())
      underlying = std::make_unique<FILEREADER_FOLDER>();
    else
      underlying = std::make_unique<FILEREADER_DISK>();
  }
  // The archive's folder: its path cut after the last separator, without
  // trailing separators, at most 260 characters.
  std::string folder = archivePath.substr(0, size_t(GetFileName(archivePath.c_str()) - archivePath.c_str()));
  if (folder.size() > 260)
    folder.resize(260);
  // "C:\games\game.zip" gives "C:\games\" above and "C:\games" here.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.pop_back();
  // Until this succeeds the unique_ptr still owns the reader and destroys it on the early return.
  if (!underlying->SetSource(folder.c_str()) || !underlying->OpenFile(GetFileName(name), FILE_MODE_BINARY, 0))
    return 0;
  FILEREADER* reader = underlying.release();
  if (!ReadDirectory(name, reader))
  {
    // ReadDirectory took the reader over and has already let it go on failure.
    return 0;
  }
  return 1;
}

int FILEREADER_ZIP::Detach()
{
  FILEREADER_BUFFERED::Close();
  m_SourceName.clear();
  ForgetUnderlying();
  m_Directory.reset();
  FreeFileList();
  return 1;
}

// An unbound reader has an empty name and matches nothing, not even itself. A clone carries its
// parent's name, so the two count as the same source.
int FILEREADER_ZIP::IsSameSource(FILEREADER_BASE* other)
{
  if (!other)
    return 0;
  // A composite makes the comparison itself, so the question is turned round and put to it.
  if (other->GetType() == FILEREADER_KIND_COMPOSITE)
    return other->IsSameSource(this);
  const int kind = other->GetType();
  return (kind == FILEREADER_KIND_ZIP || kind == FILEREADER_KIND_ZIP_CLONE) && !m_SourceName.empty() &&
         other->HasName(m_SourceName.c_str());
}

int FILEREADER_ZIP::FindEntry(const char* name) const
{
  if (!name || !*name || !m_Directory)
    return -1;
  const auto found = m_Directory->m_ByName.find(LowerCase(GetFileName(name)));
  return found == m_Directory->m_ByName.end() ? -1 : found->second;
}

int FILEREADER_ZIP::FileExists(const char* name)
{
  return FindEntry(name) != -1;
}

const ZIP_ENTRY* FILEREADER_ZIP::GetEntry(int index) const
{
  if (!m_Directory || index < 0 || index >= int(m_Directory->m_Entries.size()))
    return nullptr;
  return &m_Directory->m_Entries[size_t(index)];
}

intptr_t FILEREADER_ZIP::Open(const char* name, int mode, uint32_t flags)
{
  return OpenByIndex(FindEntry(name), mode, flags);
}

// Seeks before each read, so callers need not care where the previous read ended. A short read
// counts as failure, and reading 0 bytes succeeds without moving the position.
bool FILEREADER_ZIP::ReadArchive(int64_t offset, void* dst, size_t n)
{
  if (!m_Underlying || offset < 0)
    return false;
  if (n == 0)
    return true;
  // Seek takes the offset as two 32-bit halves: 0x100000010 is passed as low 0x10 and high 1.
  const uint64_t bits = uint64_t(offset);
  if (m_Underlying->Seek(int32_t(uint32_t(bits & 0xFFFFFFFFu)), int32_t(uint32_t(bits >> 32)), 0) != 0)
    return false;
  return m_Underlying->Read(dst, 1, n) == n;
}

// Returns 0 on any failure; otherwise 1, or in MMIO mode whatever OpenMmioOverData gives.
intptr_t FILEREADER_ZIP::OpenByIndex(int index, int mode, uint32_t flags)
{
  (void)flags;
  if (!m_Underlying)
    return 0;
  // Recorded before the checks, so a failed open changes the current index too. A name that was
  // not found arrives as -1, for which GetEntry gives null.
  m_CurrentIndex = index;
  const ZIP_ENTRY* entry = GetEntry(index);
  if (!entry)
    return 0;
  if (entry->m_Method != ZIP_METHOD_STORED && entry->m_Method != ZIP_METHOD_DEFLATED &&
      entry->m_Method != ZIP_METHOD_SKIPPED)
    return 0;
  // Sizes are checked before anything is allocated for them: the entry is
  // inflated whole, so one beyond the ceiling on whole reads is refused.
  if (!IsZipEntrySizeSound(entry->m_Method, entry->m_CompressedSize, entry->m_UncompressedSize, entry->m_DataOffset,
                           m_Underlying->GetSize()))
    return 0;
  if (!IsZipEntryWithinReadLimit(entry->m_CompressedSize, entry->m_UncompressedSize,
                                 (m_SourceName + ": " + entry->m_Name).c_str()))
    return 0;

  // Must follow the limit check, since this size decides the allocation. The 16 extra bytes also
  // give an empty entry a real buffer.
  const size_t size = size_t(entry->m_UncompressedSize);
  // The zero fill after the data terminates it as a text.
  char* data = static_cast<char*>(std::calloc(size + 16, 1));
  if (!data)
  {
    ReportOutOfMemory("FILEREADER_ZIP", __LINE__);
    return 0;
  }
  // A reader that holds the archive in memory is read in place.
  const int kind = m_Underlying->GetType();
  // The other kinds get null here, and the data is then fetched through ReadArchive.
  const char* whole = (kind == FILEREADER_KIND_FOLDER || kind == FILEREADER_KIND_APPENDED || kind == FILEREADER_KIND_HTTP)
                        ? m_Underlying->GetData()
                        : nullptr;
  if (!ReadZipEntryData([this](int64_t offset, void* dst, size_t n) { return ReadArchive(offset, dst, n); },
                        reinterpret_cast<const uint8_t*>(whole), m_Underlying->GetSize(), entry->m_Method,
                        entry->m_Crc, entry->m_CompressedSize, entry->m_UncompressedSize, entry->m_DataOffset,
                        reinterpret_cast<uint8_t*>(data)))
  {
    std::free(data);
    return 0;
  }
  // On failure the data is freed above; from here on the pointer is left to the buffered base
  // class.
  SetBuffer(data, int64_t(size));
  // Line ends are folded after the CRC check, which needs the bytes as they were stored.
  if (mode == FILE_MODE_TEXT)
    FoldLineEnds(false);
  if (mode == FILE_MODE_MMIO)
    return OpenMmioOverData();
  return 1;
}

// An unbound reader gets an empty list of its own. A bound one borrows the directory's list, which
// follows entry order, so positions in it match entry indexes and duplicate names stay in.
int FILEREADER_ZIP::BuildFileList()
{
  if (!m_Directory)
  {
    if (!m_FileList)
      m_FileList = new FILE_LIST;
    return m_FileList->GetCount();
  }
  DIRECTORY& directory = *m_Directory;
  std::call_once(directory.m_NamesMade, [&directory] {
    for (const ZIP_ENTRY& entry : directory.m_Entries)
      AppendNameCopy(directory.m_Names, GetFileName(entry.m_Name.c_str()));
  });
  BorrowFileList(&directory.m_Names);
  return m_FileList->GetCount();
}

// The count rises here and falls in the clone's destructor, so clones have to be made through this
// method for it to balance.
FILEREADER* FILEREADER_ZIP::Clone()
{
  auto* clone = new FILEREADER_ZIP_CLONE(this);
  ++m_CloneCount;
  return clone;
}

void FILEREADER_ZIP::ReleaseClone()
{
  --m_CloneCount;
}

// Readers other than the disk stream already hold the archive, so there is nothing to do for them.
// If loading fails, the old reader stays in place.
bool FILEREADER_ZIP::LoadUnderlyingWhole()
{
  if (m_Underlying->GetType() != FILEREADER_KIND_DISK)
    return true;
  const char* folder = m_Underlying->GetName();
  const char* file = m_Underlying->GetCurrentFileName();
  if (!file || !IsWithinWholeReadLimit(uint64_t(std::max<int64_t>(m_Underlying->GetSize(), 0)), file))
    return false;
  auto whole = std::make_unique<FILEREADER_FOLDER>();
  if (folder && !whole->SetSource(folder))
    return false;
  if (!whole->OpenFile(file, FILE_MODE_BINARY, 0))
    return false;
  // The old reader goes last because the folder and file names used above were obtained from it.
  ForgetUnderlying();
  m_OwnedUnderlying = std::move(whole);
  m_Underlying = m_OwnedUnderlying.get();
  return true;
}

// Returns 1 on success. The first 30 bytes must start with a local-header signature, either as
// they are or after descrambling, so a ZIP without entries, which is just an end record, is
// refused.
int FILEREADER_ZIP::ReadDirectory(const char* name, FILEREADER* underlying)
{
  if (!underlying || (m_Underlying && m_Underlying != underlying))
    return 0;
  if (m_Underlying != underlying)
  {
    m_OwnedUnderlying.reset(underlying);
    m_Underlying = underlying;
  }
  m_Underlying->Rewind();
  uint8_t header[ZIP_LOCAL_HEADER_SIZE];
  const bool got = m_Underlying->Read(header, 1, sizeof header) == sizeof header;
  if (!got || ZipLong(header) != ZIP_LOCAL_SIGNATURE)
  {
    // The archive's size is the seed, so a scrambled archive with bytes added or cut off no longer
    // descrambles.
    const uint32_t seed = uint32_t(m_Underlying->GetSize());
    if (got)
      DescrambleArchiveBuffer(header, sizeof header, seed);
    // A scrambled archive is descrambled in memory, so one streamed from disk
    // is first read whole.
    char* data = nullptr;
    // The trial on the header copy comes first, so a file that is no ZIP at all is not read whole
    // for nothing. Loading may replace the underlying reader, so the code below goes through
    // m_Underlying and not the parameter.
    if (got && ZipLong(header) == ZIP_LOCAL_SIGNATURE && LoadUnderlyingWhole())
      data = m_Underlying->GetData();
    if (!data)
    {
      ForgetUnderlying();
      return 0;
    }
    // Works in the reader's own memory, so the walk and later entry reads see plain bytes.
    DescrambleArchiveBuffer(data, size_t(m_Underlying->GetSize()), seed);
  }
  auto directory = std::make_shared<DIRECTORY>();
  WalkLocalHeaders(*directory, name);
  m_Directory = directory;
  FreeFileList();
  m_Underlying->Rewind();
  // Set last, so the name marks a binding that has succeeded.
  m_SourceName = name ? name : "";
  return 1;
}

// An incomplete walk is logged but does not fail the binding. With 10 entries listed and 7
// reached, the message says that 3 of the 10 could not be read.
void FILEREADER_ZIP::WalkLocalHeaders(DIRECTORY& directory, const char* name)
{
  const ZIP_READ_AT readAt = [this](int64_t offset, void* dst, size_t n) { return ReadArchive(offset, dst, n); };
  const ZIP_WALK_SUMMARY summary =
    WalkZipLocalHeaders(readAt, m_Underlying->GetSize(), [&directory](const ZIP_WALK_ENTRY& found) {
                        ZIP_ENTRY entry;
                        entry.m_Name = LowerCase(found.m_StoredName);
                        for (char& c : entry.m_Name)
                          if (c == '/')
                            c = '\\';
                        entry.m_DataOffset = found.m_DataOffset;
                        entry.m_Method = found.m_Method;
                        entry.m_CompressedSize = found.m_CompressedSize;
                        entry.m_UncompressedSize = found.m_UncompressedSize;
                        entry.m_Crc = found.m_Crc;
                        // The size before the push is the entry's position: 0 for the first, 1 for
                        // the next.
                        entry.m_Index = int(directory.m_Entries.size());
                        // A later entry with the same file name takes over the key, even from
                        // another folder; the earlier one can still be opened by index. This must
                        // precede the push, which moves the name away.
                        directory.m_ByName[LowerCase(GetFileName(entry.m_Name.c_str()))] = entry.m_Index;
                        directory.m_Entries.push_back(std::move(entry));
                        return true;
                      });
  // The walk ends where the archive is damaged, keeping the entries before;
  // what it could not reach is said, never lost in silence.
  if (!summary.IsComplete())
    LogMessage("%s: %llu of the %llu entries its directory lists could not be read", name ? name : "A ZIP archive",
               static_cast<unsigned long long>(summary.m_Listed - summary.m_Reached),
               static_cast<unsigned long long>(summary.m_Listed));
}

// ---------------------------------------------------------------- clone

FILEREADER_ZIP_CLONE::FILEREADER_ZIP_CLONE(FILEREADER_ZIP* parent) : m_Parent(parent)
{
  // Sharing the directory spares the clone a walk of its own, and the shared pointer keeps the
  // entries alive as long as any reader uses them.
  m_SourceName = parent->GetName() ? parent->GetName() : "";
  m_Directory = parent->m_Directory;
  parent->CopySettingsTo(*this);
  FILEREADER* underlying = parent->m_Underlying;
  if (underlying && underlying->GetType() == FILEREADER_KIND_DISK)
  {
    // A stream from disk has one position: the clone gets its own.
    auto own = std::make_unique<FILEREADER_DISK>();
    if (underlying->GetName())
      own->SetSource(underlying->GetName());
    if (const char* file = underlying->GetCurrentFileName())
    {
      if (own->OpenFile(file, FILE_MODE_BINARY, 0))
      {
        const uint64_t position = uint64_t(underlying->Tell());
        own->Seek(int32_t(uint32_t(position & 0xFFFFFFFFu)), int32_t(uint32_t(position >> 32)), 0);
      }
    }
    m_OwnedUnderlying = std::move(own);
    m_Underlying = m_OwnedUnderlying.get();
  }
  else
  {
    // Borrowed, not owned, so the clone's destruction leaves the parent's reader open.
    m_Underlying = underlying;
  }
}

// Calls into the parent, which is why the parent has to live longer than its clones.
FILEREADER_ZIP_CLONE::~FILEREADER_ZIP_CLONE()
{
  if (m_Parent)
    m_Parent->ReleaseClone();
}

// The new clone is tied to and counted by the parent, not this clone.
FILEREADER* FILEREADER_ZIP_CLONE::Clone()
{
  return m_Parent ? m_Parent->Clone() : FILEREADER_ZIP::Clone();
}
