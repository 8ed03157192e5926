/*
 * Hands the base writer a memory file, then reads the written bytes back through a second pointer
 * to it.
 */
#include "core/object_memory_writer.h"

#include "core/memory_source.h"

OBJECT_MEMORY_WRITER::OBJECT_MEMORY_WRITER() : OBJECT_WRITER(std::make_unique<FILEWRITER_MEMORY>())
{
  m_Memory = static_cast<FILEWRITER_MEMORY*>(m_File.get());
}

OBJECT_MEMORY_WRITER::~OBJECT_MEMORY_WRITER() = default;

const char* OBJECT_MEMORY_WRITER::GetBuffer() const
{
  return m_Memory->GetBuffer();
}

size_t OBJECT_MEMORY_WRITER::GetSize() const
{
  return m_Memory->GetBufferSize();
}

std::string OBJECT_MEMORY_WRITER::GetText() const
{
  const char* buffer = m_Memory->GetBuffer();
  // A null buffer must not reach the string constructor, so it gives empty text.
  return buffer ? std::string(buffer, m_Memory->GetBufferSize()) : std::string();
}
