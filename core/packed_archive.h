#pragma once
// A second family of archive readers beside the file sources: ARCHIVE reads
// entries of an archive file through a BINARY_FILE into blocks of memory. Two
// kinds: FASTFILE (the program's own packed format, which also has a writer,
// WriteFastFile) and ZIP_ARCHIVE (core/zip_archive.h). ARCHIVE_FILE holds the
// archive currently open; two program-wide holders exist, which the image and
// interface-file loaders ask before they look on disk.
//
// The packed format, little-endian: a 32-bit count (low 24 bits used), then
// count records of 40 bytes (data offset, data size, 32-byte lower-case name
// without folders, NUL-terminated, sorted by name ignoring case), then the
// data of the entries back to back.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/binary_file.h"

constexpr int FASTFILE_RECORD_SIZE = 40;
constexpr int FASTFILE_NAME_SIZE = 32;

struct FASTFILE_RECORD
{
  uint32_t m_Offset = 0;
  uint32_t m_Size = 0;
  char m_Name[FASTFILE_NAME_SIZE] = {};
};

// One entry read whole into memory.
struct OPEN_ARCHIVE_ENTRY
{
  uint8_t* m_Block = nullptr; // null while the slot is free
  int64_t m_Position = 0;
  int64_t m_Size = 0;
  const void* m_Record = nullptr; // the entry's directory record
};

class ARCHIVE
{
public:
  ARCHIVE() = default;
  virtual ~ARCHIVE();
  ARCHIVE(const ARCHIVE&) = delete;
  ARCHIVE& operator=(const ARCHIVE&) = delete;

  // Takes over the file and reads the directory; at most `maxOpenEntries`
  // entries are open at once.
  virtual bool Open(BINARY_FILE* file, int maxOpenEntries) = 0;
  virtual int GetCount() const = 0;
  // Frees every open entry, the directory and the table, and deletes the file.
  virtual void Close() = 0;
  // Whether the archive holds the file-name part of `name`.
  virtual bool Exists(const char* name) = 0;
  // Reads the entry whole into a free slot (position 0); null when absent,
  // when no slot is free or on a read error.
  virtual OPEN_ARCHIVE_ENTRY* OpenEntry(const char* name) = 0;
  // The entry as a new block (std::free) with a NUL after it; *size receives
  // its length plus the NUL. Null when absent or empty.
  virtual char* LoadEntry(const char* name, int* size);
  // Copies n bytes from the position; 0 (nothing copied) when they do not remain.
  virtual int ReadEntry(OPEN_ARCHIVE_ENTRY* entry, void* dst, int64_t n);
  // Origin 0 start, 1 current, 2 back from the end; the new position must lie
  // below the size. 1 on success.
  virtual int SeekEntry(OPEN_ARCHIVE_ENTRY* entry, int64_t offset, int origin);
  virtual int64_t TellEntry(OPEN_ARCHIVE_ENTRY* entry);
  virtual int64_t GetEntryLength(OPEN_ARCHIVE_ENTRY* entry);
  virtual int CloseEntry(OPEN_ARCHIVE_ENTRY* entry);
  // Writes the entry into the folder, under its file-name part only.
  virtual int ExtractEntry(const char* name, const char* folder);
  virtual const char* GetEntryName(int index) = 0;
  virtual int64_t GetEntrySize(int index) = 0;
  virtual int64_t GetEntryOffset(int index) = 0;

protected:
  // The first free slot of the table; null when all are taken.
  OPEN_ARCHIVE_ENTRY* TakeFreeSlot();
  void ReleaseEntries();
  // The size of the archive file; -1 when it cannot be had.
  int64_t GetFileSize();
  // Reads n bytes at an offset of the archive file.
  bool ReadAt(int64_t offset, void* dst, size_t n);

  std::unique_ptr<BINARY_FILE> m_File;
  std::vector<OPEN_ARCHIVE_ENTRY> m_Table;
};

class FASTFILE : public ARCHIVE
{
public:
  ~FASTFILE() override;

  bool Open(BINARY_FILE* file, int maxOpenEntries) override;
  int GetCount() const override { return int(m_Directory.size()); }
  void Close() override;
  bool Exists(const char* name) override;
  OPEN_ARCHIVE_ENTRY* OpenEntry(const char* name) override;
  const char* GetEntryName(int index) override;
  int64_t GetEntrySize(int index) override;
  int64_t GetEntryOffset(int index) override;

private:
  // Bisection over the directory by the file-name part cut to 31 characters.
  int Find(const char* name) const;

  std::vector<FASTFILE_RECORD> m_Directory;
};

class ARCHIVE_FILE
{
public:
  // Opens a packed archive or a ZIP archive (told by its first word).
  int Open(const char* name);
  // Deletes the archive held.
  void Clear();
  ARCHIVE* GetArchive() const { return m_Archive.get(); }

  bool Exists(const char* name);
  OPEN_ARCHIVE_ENTRY* OpenEntry(const char* name);
  int CloseEntry(OPEN_ARCHIVE_ENTRY* entry);
  int ReadEntry(OPEN_ARCHIVE_ENTRY* entry, void* dst, int64_t n);
  int SeekEntry(OPEN_ARCHIVE_ENTRY* entry, int64_t offset, int origin);
  int64_t TellEntry(OPEN_ARCHIVE_ENTRY* entry);
  int64_t GetEntryLength(OPEN_ARCHIVE_ENTRY* entry);
  char* LoadEntry(const char* name, int* size);
  int ExtractEntry(const char* name, const char* folder);
  const char* GetEntryName(int index);
  int64_t GetEntrySize(int index);
  int64_t GetEntryOffset(int index);

private:
  std::unique_ptr<ARCHIVE> m_Archive;
};

// The program-wide holders: the one the image loaders ask and the one the
// interface-file loader asks. Both stay empty in the player.
ARCHIVE_FILE& GetImageArchiveFile();
ARCHIVE_FILE& GetInterfaceArchiveFile();
// Empties both (at program exit, and for tests).
void ClearArchiveFiles();

// Writes a packed archive of the files named by `paths` (sorted by file name),
// taking a file from the source holder's archive when it is not on disk.
// Progress and errors go to the standard output when `verbose` is set.
int WriteFastFile(const char* outName, int count, const char* const* paths, ARCHIVE_FILE* sourceHolder, bool verbose);
