#pragma once
// The files of a ZIP archive: a packaged game, the interface file and other
// archives. The archive is read through an underlying reader chosen by its
// name (a web folder, the data appended to an executable, or a folder on
// disk); its local headers are walked once into a directory of entries, and
// one entry at a time is opened whole into memory. Archives stored scrambled
// whole are descrambled first.
//
// Opening a ZIP as a source:
//   FILEREADER_ZIP zip;
//   if (zip.SetSource("C:\\games\\game.zip"))   // or a web address, or an .exe
//     zip.OpenFile("Test.varnel", FILE_MODE_TEXT);

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"

struct ZIP_ENTRY
{
  std::string m_Name;        // stored name, "/" made "\", lower case
  int64_t m_DataOffset = 0;  // where the entry's data starts in the archive
  uint16_t m_Method = 0;     // 0 stored, 8 deflated, 69 deflated after a skip length
  uint64_t m_CompressedSize = 0;
  uint64_t m_UncompressedSize = 0;
  uint32_t m_Crc = 0;
  int m_Index = 0;
};

class FILEREADER_ZIP : public FILEREADER_BUFFERED
{
public:
  FILEREADER_ZIP();
  ~FILEREADER_ZIP() override;

  int GetType() const override { return FILEREADER_KIND_ZIP; }
  // Binds to an archive: a web address ("www.", "http:"), an executable with
  // appended data (".exe"), or an archive on disk.
  int SetSource(const char* name) override;
  int Detach() override;
  int IsRemote() const override { return 0; }
  int IsSameSource(FILEREADER_BASE* other) override;
  // The index of the entry with the file-name part of `name` (folders are
  // ignored, case too); -1 when none.
  int FindEntry(const char* name) const;
  int FileExists(const char* name) override;
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  intptr_t OpenByIndex(int index, int mode, uint32_t flags) override;
  int BuildFileList() override;
  FILEREADER* Clone() override;
  // Walks the archive's local headers through `underlying`, which this reader
  // then owns. True on success. Entries that the archive's central directory
  // lists but the walk cannot reach are reported in the diagnostic trace.
  int ReadDirectory(const char* name, FILEREADER* underlying);
  void ReleaseClone();

  int GetCloneCount() const { return m_CloneCount; }
  int GetEntryCount() const { return m_Directory ? int(m_Directory->m_Entries.size()) : 0; }
  const ZIP_ENTRY* GetEntry(int index) const;
  FILEREADER* GetUnderlyingReader() const { return m_Underlying; }

  // Whether archives on disk are read whole into memory (the default) or
  // streamed from disk. Scrambled archives are always read whole; any other
  // archive larger than the ceiling on whole reads is streamed.
  static void SetReadArchivesWhole(bool whole);
  static bool GetReadArchivesWhole();

protected:
  friend class FILEREADER_ZIP_CLONE;

  struct DIRECTORY
  {
    DIRECTORY() = default;
    DIRECTORY(const DIRECTORY&) = delete;
    DIRECTORY& operator=(const DIRECTORY&) = delete;
    ~DIRECTORY() { m_Names.FreeAll(); }

    std::vector<ZIP_ENTRY> m_Entries;
    // File-name part (lower case) -> entry index; the later entry wins.
    std::map<std::string, int> m_ByName;
    // The file list of the archive and of every clone: made once, on the
    // first request, however many clones ask (from any thread).
    FILE_LIST m_Names;
    std::once_flag m_NamesMade;
  };

  // Reads n bytes at an offset of the archive.
  bool ReadArchive(int64_t offset, void* dst, size_t n);
  void WalkLocalHeaders(DIRECTORY& directory, const char* name);
  // Replaces a streamed underlying reader by one that holds the archive in
  // memory; false when that cannot be had.
  bool LoadUnderlyingWhole();
  void ForgetUnderlying();

  FILEREADER* m_Underlying = nullptr;
  std::unique_ptr<FILEREADER> m_OwnedUnderlying;
  std::shared_ptr<DIRECTORY> m_Directory;
  int m_CloneCount = 0;
};

class FILEREADER_ZIP_CLONE : public FILEREADER_ZIP
{
public:
  // Shares the parent's directory and, unless the parent streams the archive
  // from disk, its underlying reader. The parent must outlive the clone.
  explicit FILEREADER_ZIP_CLONE(FILEREADER_ZIP* parent);
  ~FILEREADER_ZIP_CLONE() override;
  // A clone of the archive itself: a clone made from a clone must not die
  // with it (a stream keeps its reader's clone after the reader is gone).
  FILEREADER* Clone() override;

  int GetType() const override { return FILEREADER_KIND_ZIP_CLONE; }
  FILEREADER_ZIP* GetParent() const { return m_Parent; }

private:
  FILEREADER_ZIP* m_Parent;
};

// XORs the buffer in place with the output of a Mersenne Twister seeded with
// `seed`, word by word (the last 1 to 3 bytes with one more output, lowest
// byte first). Scrambles and descrambles alike. False for a null buffer or a
// length of 0.
bool DescrambleArchiveBuffer(void* buffer, size_t length, uint32_t seed);
