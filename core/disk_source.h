#pragma once
// Files of a folder streamed from disk (FILEREADER_DISK), and the writer into
// a folder on disk (FILEWRITER_DISK). Names stay inside the folder, as for
// the folder reader; OpenPlainPath (FILEREADER_BASE) opens a path the user gave.

#include <cstdio>

#include "core/file_reader.h"

class FILEREADER_DISK : public FILEREADER
{
public:
  FILEREADER_DISK() = default;
  explicit FILEREADER_DISK(const char* folder) { SetSource(folder); }
  ~FILEREADER_DISK() override;

  int GetType() const override { return FILEREADER_KIND_DISK; }
  // Mode 1 reads CR-LF as LF. The result is the stream (or the mmio handle).
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  int64_t GetSize() override;
  // The end value is the C runtime's end of file (-1).
  int ReadByte() override;
  int UngetByte(int c) override;
  size_t Read(void* dst, size_t size, size_t count) override;
  // fseek's rule (from the end the offset is added); -1 without a stream.
  // The high half completes the offset to 64 bits.
  int Seek(int32_t low, int32_t high, int origin) override;
  int64_t Tell() override;
  void Close() override;
  char* GetFullPath(const char* name) override;
  int BuildFileList() override;
  int CanOpen(const char* name) override;
  FILEREADER* Clone() override;

private:
  std::FILE* m_Stream = nullptr;
  int64_t m_FileSize = 0;
  bool m_Text = false;
};

class FILEWRITER_DISK : public FILEWRITER
{
public:
  FILEWRITER_DISK() = default;
  explicit FILEWRITER_DISK(const char* folder) { SetSource(folder); }
  ~FILEWRITER_DISK() override;

  int GetType() const override { return FILEWRITER_KIND_DISK; }
  // An unbound writer accepts only an existing folder.
  int SetSource(const char* folder) override;
  // Flags bit 0 (FILE_WRITE_APPEND) keeps an existing file; otherwise it is
  // deleted first. The result is the stream (or the mmio handle in mode 2).
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  int DeleteFile(const char* path) override;
  // Takes over a handle opened for writing (platform/files OpenFileHandle) as
  // the current file, named `name`; writes then go to that very file, whatever
  // its name has come to point at. False (the handle closed) on failure.
  int AdoptHandle(int handle, const char* name);
  size_t Write(const void* src, size_t size, size_t count) override;
  int VPrintf(const char* format, va_list args) override;
  int Flush() override;
  void Close() override;
  int BuildFileList() override;
  FILEWRITER* Clone() override;

private:
  std::FILE* m_Stream = nullptr;
};
