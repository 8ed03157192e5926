#pragma once
// File sources: every file the player reads or writes goes through an object
// bound to one named source (a folder, an archive, an executable with appended
// data, a web folder or a list of other sources) that opens one file of that
// source at a time by name and serves its bytes.
//
//   FILEREADER_BASE      the root: source name, file list, current file, COM face
//   FILEREADER           reading (byte, typed, text and block reads)
//   FILEWRITER           writing (typed writes, texts, formatted text)
//
// The concrete kinds live beside this header: core/file_reader_buffered.h,
// core/folder_source.h, core/appended_source.h, core/disk_source.h,
// core/memory_source.h, core/zip_source.h, core/composite_source.h and
// core/http_source.h.
//
// Names of files use "\" (or "/"); inside a source a file is found by name
// without regard to letter case. Blocks handed to callers (DetachData,
// GetFullPath, the texts of the file list) are released with std::free.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_reader_stream.h"
#include "core/pointer_array.h"

// A multimedia-I/O handle (mode-2 opens); see platform/sound/mmio.h.
struct MMIO_FILE;

// Kinds, as answered by GetType.
enum FILE_SOURCE_KIND : int
{
  FILEWRITER_KIND_DISK = 1,
  FILEWRITER_KIND_MEMORY = 3,
  FILEREADER_KIND_FOLDER = 10,
  FILEREADER_KIND_ZIP = 11,
  FILEREADER_KIND_ZIP_CLONE = 12,
  FILEREADER_KIND_COMPOSITE = 13,
  FILEREADER_KIND_HTTP = 14,
  FILEREADER_KIND_DISK = 15,
  FILEREADER_KIND_APPENDED = 16,
};

// Modes of opening a file (the `mode` argument of OpenFile).
enum FILE_OPEN_MODE : int
{
  FILE_MODE_BINARY = 0, // the bytes as stored
  FILE_MODE_TEXT = 1,   // CR-LF read as LF
  FILE_MODE_MMIO = 2,   // the result of the open is a multimedia-I/O handle (MMIO_FILE*)
  FILE_MODE_NONE = 4,   // the recorded mode while no file is open
};

// Writers: bit 0 of the third argument of OpenFile appends to an existing file;
// without it an existing file is deleted first.
constexpr uint32_t FILE_WRITE_APPEND = 1;

// What the byte readers of in-memory sources answer at the end of the data.
constexpr int FILE_END_BYTE = 204;

// Progress of long transfers: called with the user word and the fraction done.
using FILE_PROGRESS_CALLBACK = int (*)(intptr_t userWord, float value);

// A list of file names: owned texts (std::malloc'd), released with FreeAll.
using FILE_LIST = POINTER_ARRAY<char>;

class FILEWRITER;

class FILEREADER_BASE : public IStream
{
public:
  FILEREADER_BASE();
  virtual ~FILEREADER_BASE();
  FILEREADER_BASE(const FILEREADER_BASE&) = delete;
  FILEREADER_BASE& operator=(const FILEREADER_BASE&) = delete;

  // The COM face. QueryInterface answers only IID_IStream (without adding a
  // reference); Release never deletes: sources are owned by the program.
  HRESULT QueryInterface(const IID& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t newSize) override;
  HRESULT CopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT Stat(STATSTG* stat, uint32_t flags) override;
  HRESULT Clone(IStream** ppstm) override;

  // The kind number (FILE_SOURCE_KIND).
  virtual int GetType() const = 0;
  // Binds the source. False for a null or empty name; once bound, true only
  // for the same name (ignoring case).
  virtual int SetSource(const char* name);
  // Close, then forget the source name.
  virtual int Detach();
  virtual int IsRemote() const;
  // Whether the other object reads the same source (a composite answers for
  // its members).
  virtual int IsSameSource(FILEREADER_BASE* other);
  virtual int HasName(const char* text) const;
  // The source name (not a copy); null while unbound.
  const char* GetName() const;
  void SetProgressCallback(intptr_t userWord, FILE_PROGRESS_CALLBACK callback, int64_t expectedSize);
  // Closes the current file (and its multimedia handle).
  virtual void Close();
  // Back to the first byte of the current file: 0 on success (readers), -1
  // for writers.
  virtual int Rewind() = 0;
  // The names of the files of the source, built on first request and kept.
  FILE_LIST* GetFileList();
  // How many names the process has copied into file lists so far: the
  // measure of the work of listing sources, which a source of many entries
  // read through many copies must not repeat for every copy.
  static uint64_t GetNameCopyCount();
  // Whether the source holds the file-name part of `name` (ignoring case).
  virtual int FileExists(const char* name);
  // A new text (std::free) with the full path of a file of this source; null
  // when it has none.
  virtual char* GetFullPath(const char* name);
  virtual intptr_t OpenByIndex(int index, int mode, uint32_t flags);
  // Opens one file: non-zero on success (in mode 2 the MMIO_FILE*).
  virtual intptr_t Open(const char* name, int mode, uint32_t flags) = 0;
  virtual int BuildFileList() = 0;
  virtual int ReportProgress(float value);

  // Opens a file by name. When the same file (ignoring case) is open it is
  // only rewound and the answer is 1. Non-zero on success.
  intptr_t OpenFile(const char* name, int mode = FILE_MODE_BINARY, uint32_t flags = 0);
  intptr_t OpenFileByIndex(int index, int mode = FILE_MODE_BINARY, uint32_t flags = 0);

  // The name of the current file; null when none is open.
  const char* GetCurrentFileName() const;
  int GetCurrentIndex() const { return m_CurrentIndex; }
  int GetCurrentMode() const { return m_CurrentMode; }
  uint32_t GetReferenceCount() const { return m_ReferenceCount; }
  // While non-zero a web download gives up; the owner raises it.
  void SetStopFlag(int32_t stop) { m_StopFlag = stop; }
  int32_t GetStopFlag() const { return m_StopFlag; }
  MMIO_FILE* GetMmioHandle() const { return m_Mmio; }
  // Copies the progress settings and the stop flag into a clone.
  void CopySettingsTo(FILEREADER_BASE& clone) const;
  // Opens a path as given, wherever it lies: for paths the user named (a
  // command-line argument). Names that come from game data go to OpenFile,
  // which keeps folder sources inside their folder.
  intptr_t OpenPlainPath(const char* path, int mode = FILE_MODE_BINARY, uint32_t flags = 0);

protected:
  // The COM face's reading and writing work, supplied by FILEREADER and
  // FILEWRITER; E_NOTIMPL here.
  virtual HRESULT StreamRead(void* pv, uint32_t cb, uint32_t* pcbRead);
  virtual HRESULT StreamWrite(const void* pv, uint32_t cb, uint32_t* pcbWritten);
  virtual HRESULT StreamSeek(int64_t move, uint32_t origin, uint64_t* newPosition);
  virtual HRESULT StreamSetSize(uint64_t newSize);
  virtual HRESULT StreamCopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten);
  virtual HRESULT StreamCommit(uint32_t flags);
  virtual HRESULT StreamClone(IStream** ppstm);

  // Keeps a multimedia handle as the current file's; Close closes it.
  void SetMmioHandle(MMIO_FILE* handle);
  // The system path of a name of this folder source; false when it cannot
  // be had or lies outside the folder (unless OpenPlainPath is at work).
  bool ResolveName(const char* name, std::string& path) const;
  // A new copy (std::free) of the resolved path when it exists; null otherwise.
  char* CopyExistingPath(const char* name) const;
  // Opens a file of this folder source for reading ("rb") and measures it,
  // leaving the stream at its start; null when it cannot be had (not a
  // regular file, outside the folder, unreadable).
  std::FILE* OpenMeasuredStream(const char* name, int64_t& size) const;
  // Opens a multimedia handle on a path and keeps it as the current file's.
  intptr_t OpenMmioPath(const std::string& path, uint32_t flags);
  // The file list as the files (not folders) of the bound folder.
  int BuildFolderFileList();
  // Adds a copy of `name` to the file list (made when missing).
  void AppendToFileList(const char* name);
  // Adds a copy of `name` to `list`.
  static void AppendNameCopy(FILE_LIST& list, const char* name);
  // Takes `list`, which another owns and outlives this reader's use of it,
  // as the file list: readers of one source share their names.
  void BorrowFileList(FILE_LIST* list);
  void FreeFileList();

  intptr_t m_ProgressUser = 0;
  FILE_PROGRESS_CALLBACK m_ProgressCallback = nullptr;
  int64_t m_ExpectedSize = 0;
  std::string m_SourceName; // empty while unbound
  FILE_LIST* m_FileList = nullptr;
  bool m_FileListBorrowed = false; // then another owns it
  int m_CurrentIndex = -1;
  std::string m_CurrentName;
  bool m_HasCurrentName = false;
  uint32_t m_ReferenceCount = 0;
  int m_CurrentMode = FILE_MODE_NONE;
  int32_t m_StopFlag = 0;
  MMIO_FILE* m_Mmio = nullptr;
  bool m_AllowOutside = false;
};

class FILEREADER : public FILEREADER_BASE
{
public:
  ~FILEREADER() override;

  void Close() override;
  int Rewind() override;
  // Whether this reader can open the name; false here.
  virtual int CanOpen(const char* name);
  // The whole current file as one NUL-terminated block (owned by the reader
  // until Close); null when no file is open.
  virtual char* GetData();
  virtual int64_t GetSize() = 0;
  virtual int64_t GetRemaining();
  // Hands the GetData block to the caller (std::free) and closes the file.
  virtual char* DetachData();
  // Steps back one byte when the previous byte equals `c` and answers `c`;
  // otherwise the end value.
  virtual int UngetByte(int c) = 0;
  // The next byte, or the end value (204 for in-memory readers).
  virtual int ReadByte() = 0;
  virtual int16_t ReadShort();
  virtual int32_t ReadInt();
  virtual float ReadFloat();
  virtual double ReadDouble();
  // Copies up to `count` items of `size` bytes; the number of whole items.
  virtual size_t Read(void* dst, size_t size, size_t count) = 0;
  // Reads n bytes (or what remains) into dst: -1 for a null destination or
  // n < 1, 0 when nothing could be read, else a positive count.
  virtual int64_t ReadText(char* dst, int64_t n);
  // A text stored with its length in 7-bit groups; 0 when it does not fit in
  // `size` bytes with its NUL or is cut short.
  int ReadString(char* buffer, int size);
  // One line without its line end; 0 at the end of the data.
  int ReadLine(char* buffer, int size);
  // Origin 0 start, 1 current, 2 end; 0 on success.
  virtual int Seek(int32_t low, int32_t high, int origin) = 0;
  virtual int64_t Tell() = 0;
  // Copies the current file into a new file of the writer (named `name`, or
  // the current file's name).
  int CopyFileTo(FILEWRITER* writer, const char* name);
  // Copies the rest of the current file into the writer's current file.
  int CopyTo(FILEWRITER* writer);
  // A new reader of the same kind on the same source, with no file open.
  virtual FILEREADER* Clone() = 0;

protected:
  HRESULT StreamRead(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT StreamSeek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT StreamCopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT StreamClone(IStream** ppstm) override;

  char* m_Block = nullptr; // the block made by GetData
};

class FILEWRITER : public FILEREADER_BASE
{
public:
  int Rewind() override;
  // Deletes the file at the path as given (not joined to the folder).
  virtual int DeleteFile(const char* path) = 0;
  int WriteChar(char c);
  int WriteUChar(uint8_t c);
  int WriteShort(int16_t v);
  int WriteWord(uint16_t v);
  int WriteInt(int32_t v);
  int WriteUInt(uint32_t v);
  int WriteFloat(float v);
  int WriteDouble(double v);
  // A text with its length in 7-bit groups; 0 when it could not be written.
  int WriteString(const char* text);
  int WriteBlock(const void* src, size_t n);
  // Writes `count` items of `size` bytes; the number of items written.
  virtual size_t Write(const void* src, size_t size, size_t count) = 0;
  // Formatted text; the number of characters.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual int VPrintf(const char* format, va_list args);
  virtual FILEWRITER* Clone() = 0;
  virtual int Flush();
  // Makes room for n more bytes.
  virtual int Reserve(size_t n);

protected:
  HRESULT StreamWrite(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT StreamSetSize(uint64_t newSize) override;
  HRESULT StreamCommit(uint32_t flags) override;
  HRESULT StreamClone(IStream** ppstm) override;
};

// True when the text begins (ignoring case) with "www." or "http:", or, with
// `withFile`, with "file:".
bool IsUrl(const char* text, bool withFile);

// Joins a name to a source's folder (the current folder when there is none)
// and answers whether the result stays inside it. Names that come from game
// data must not reach outside their folder through ".." or an absolute path;
// `allowOutside` is for paths the user gave. On success `path` holds the
// system path to open.
bool ResolveSourcePath(const char* folder, const char* name, bool allowOutside, std::string& path);

// The data source of the Ogg Vorbis decoder over a FILEREADER (the callbacks
// of ov_open_callbacks).
size_t FileReaderOggRead(void* buffer, size_t size, size_t nmemb, void* source);
int FileReaderOggSeek(void* source, int64_t offset, int whence);
int FileReaderOggSeek32(void* source, int32_t offset, int whence);
int FileReaderOggClose(void* source);
long FileReaderOggTell(void* source);
