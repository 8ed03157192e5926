#pragma once
// A whole file read into one memory block, optionally zero-terminated: the
// game texts and the options file are read this way.

#include <cstdint>
#include <memory>

class FILEREADER;

class TEXT_FILE_BUFFER
{
public:
  TEXT_FILE_BUFFER() = default;
  TEXT_FILE_BUFFER(const TEXT_FILE_BUFFER&) = delete;
  TEXT_FILE_BUFFER& operator=(const TEXT_FILE_BUFFER&) = delete;

  // Frees the old data and allocates `size` bytes.
  bool Allocate(uint32_t size);
  void Free();
  // The rest of the reader's current file from its start, with a zero after
  // it when asked; null for an empty or unreadable file. The reader is closed
  // in every case.
  char* LoadFromStream(FILEREADER* reader, bool terminate);
  // The same from a file on disk (a system path).
  char* LoadFile(const char* path, bool terminate);

  char* GetData() { return m_Data.get(); }
  const char* GetData() const { return m_Data.get(); }
  // The allocated size, counting the terminating zero when one was asked for.
  uint32_t GetSize() const { return m_Size; }

private:
  std::unique_ptr<char[]> m_Data;
  uint32_t m_Size = 0;
};
