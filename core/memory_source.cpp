/*
 * Collects written bytes in one heap block that grows on demand. Write asks Reserve for room and
 * then appends at m_BufferSize, which moves only after the copy. DeleteFile returns pointer, size
 * and capacity to zero together, so the next Write allocates afresh.
 */
#include "core/memory_source.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

FILEWRITER_MEMORY::~FILEWRITER_MEMORY()
{
  std::free(m_Buffer);
}

intptr_t FILEWRITER_MEMORY::Open(const char*, int mode, uint32_t)
{
  return mode == FILE_MODE_BINARY || mode == FILE_MODE_TEXT;
}

size_t FILEWRITER_MEMORY::Write(const void* src, size_t size, size_t count)
{
  if (!src || size == 0 || count == 0)
    return 0;
  // Dividing first keeps size * count from wrapping to a small number that would reserve too
  // little.
  if (count > SIZE_MAX / size)
    return 0;
  const size_t bytes = size * count;
  if (!Reserve(bytes))
    return 0;
  std::memcpy(m_Buffer + m_BufferSize, src, bytes);
  m_BufferSize += bytes;
  return count;
}

int FILEWRITER_MEMORY::Reserve(size_t n)
{
  if (m_Capacity == 0)
  {
    char* block = static_cast<char*>(std::malloc(1024));
    if (!block)
      return 0;
    std::free(m_Buffer);
    m_Buffer = block;
    m_Capacity = 1024;
  }
  if (n <= m_Capacity - m_BufferSize)
    return 1;
  if (n > SIZE_MAX / 4 || m_Capacity > SIZE_MAX / 4)
    return 0;
  size_t capacity = m_Capacity * 2;
  // With 1024 bytes held and n = 3000, the target is 4024, so 2048 doubles once more to 4096.
  while (capacity < m_Capacity + n)
    capacity *= 2;
  // A failed realloc leaves the old block valid, so m_Buffer changes only on success.
  char* block = static_cast<char*>(std::realloc(m_Buffer, capacity));
  if (!block)
    return 0;
  m_Buffer = block;
  m_Capacity = capacity;
  return 1;
}

int FILEWRITER_MEMORY::DeleteFile(const char* path)
{
  const char* current = GetCurrentFileName();
  if (current && !(path && strcasecmp(path, current) == 0))
    return 0;
  std::free(m_Buffer);
  m_Buffer = nullptr;
  m_BufferSize = 0;
  m_Capacity = 0;
  return 1;
}

int FILEWRITER_MEMORY::BuildFileList()
{
  if (!m_FileList && GetCurrentFileName())
    AppendToFileList(GetCurrentFileName());
  return m_FileList ? m_FileList->GetCount() : 0;
}

FILEWRITER* FILEWRITER_MEMORY::Clone()
{
  auto* clone = new FILEWRITER_MEMORY;
  if (GetName())
    clone->SetSource(GetName());
  CopySettingsTo(*clone);
  return clone;
}
