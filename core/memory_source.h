#pragma once
// A writer into a growable block of memory. What is written stays across
// Close and later opens (new writes go after it) until DeleteFile or the
// writer's end; the owner reads the block and its size directly.

#include "core/file_reader.h"

class FILEWRITER_MEMORY : public FILEWRITER
{
public:
  FILEWRITER_MEMORY() = default;
  explicit FILEWRITER_MEMORY(const char* name) { SetSource(name); }
  ~FILEWRITER_MEMORY() override;

  int GetType() const override { return FILEWRITER_KIND_MEMORY; }
  // Modes 0 and 1; mode 2 fails.
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  size_t Write(const void* src, size_t size, size_t count) override;
  // The first growth takes 1024 bytes; later ones double the capacity until
  // it is at least the old capacity plus n.
  int Reserve(size_t n) override;
  // With no file open, or for the current file's name: frees the block.
  int DeleteFile(const char* path) override;
  int BuildFileList() override;
  FILEWRITER* Clone() override;

  const char* GetBuffer() const { return m_Buffer; }
  size_t GetBufferSize() const { return m_BufferSize; }
  size_t GetCapacity() const { return m_Capacity; }

private:
  char* m_Buffer = nullptr;
  size_t m_BufferSize = 0;
  size_t m_Capacity = 0;
};
