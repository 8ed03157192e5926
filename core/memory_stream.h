#pragma once
// MEMORY_STREAM: a BINARY_FILE over a growable buffer in memory. Writing always
// appends at the end; reading goes from the read position; Create and Open only
// rewind, so what was written can be read back.

#include "core/binary_file.h"

class MEMORY_STREAM : public BINARY_FILE
{
public:
  // Starts with room for 1024 bytes (none when that allocation fails).
  MEMORY_STREAM();
  // A stream holding a copy of the bytes.
  MEMORY_STREAM(const void* data, int64_t n);
  ~MEMORY_STREAM() override;

  bool Create(const char* name, int a = 0, int b = 0, int c = 0) override;
  bool Open(const char* name, uint32_t flags = OPEN_READ_ONLY) override;
  void Close() override;
  // Origin 0 sets the read position, 1 moves it, 2 counts `offset` back from
  // the end (0 is the end itself); an unknown origin or an offset beyond the
  // size from the end fails.
  int64_t Seek(int64_t offset, int origin) override;
  // Copies what there is, up to n bytes; the count copied.
  int64_t Read(void* buffer, int64_t n) override;
  // Appends, doubling the capacity until the bytes fit; n, or 0 without memory.
  int64_t Write(const void* data, int64_t n) override;
  int64_t GetRemaining() override;

  // Empties the stream and writes the bytes.
  bool ReplaceContents(const void* data, int64_t n);
  // Writes the whole contents to a file.
  bool SaveToFile(const char* name) const;

  const uint8_t* GetBuffer() const { return m_Buffer; }
  int64_t GetSize() const { return m_Size; }
  int64_t GetCapacity() const { return m_Capacity; }
  int64_t GetPosition() const { return m_Position; }

private:
  uint8_t* m_Buffer = nullptr;
  int64_t m_Capacity = 0;
  int64_t m_Size = 0;
  int64_t m_Position = 0;
};
