/*
 * Keeps one heap buffer with two independent marks: Write appends at m_Size, while Read and Seek
 * work on m_Position, so writing does not move the reader. ReplaceContents resets both marks but
 * keeps the allocation for reuse. Read, Write and Seek set the error code on every path, success
 * included.
 */
#include "core/memory_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr int64_t INITIAL_CAPACITY = 1024;
}

MEMORY_STREAM::MEMORY_STREAM()
{
  m_Buffer = static_cast<uint8_t*>(std::malloc(INITIAL_CAPACITY));
  m_Capacity = m_Buffer ? INITIAL_CAPACITY : 0;
}

MEMORY_STREAM::MEMORY_STREAM(const void* data, int64_t n) : MEMORY_STREAM()
{
  Write(data, n);
}

MEMORY_STREAM::~MEMORY_STREAM()
{
  std::free(m_Buffer);
}

bool MEMORY_STREAM::Create(const char*, int, int, int)
{
  m_Position = 0;
  m_Flags |= FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
  return true;
}

bool MEMORY_STREAM::Open(const char*, uint32_t)
{
  return Create(nullptr);
}

void MEMORY_STREAM::Close()
{
  m_Flags &= ~FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
}

int64_t MEMORY_STREAM::Seek(int64_t offset, int origin)
{
  switch (origin)
  {
  case 0:
    // Positions are not range-checked here or for origin 1: outside the contents, Read and
    // GetRemaining give 0.
    m_Position = offset;
    break;
  case 1:
    m_Position += offset;
    break;
  case 2:
    // Counted back from the end; an empty stream's end is position 0.
    if (offset < 0 || offset > m_Size)
    {
      SetBinaryFileError(BINARY_FILE_ERROR_SEEK);
      return -1;
    }
    // With 100 bytes held, offset 10 gives position 90.
    m_Position = m_Size - offset;
    break;
  default:
    SetBinaryFileError(BINARY_FILE_ERROR_SEEK);
    return -1;
  }
  SetBinaryFileError(BINARY_FILE_OK);
  return m_Position;
}

int64_t MEMORY_STREAM::Read(void* buffer, int64_t n)
{
  if (n <= 0 || !buffer || m_Position < 0 || m_Position >= m_Size)
  {
    // Asking for no bytes is no error; asking for some and getting none is.
    SetBinaryFileError(n > 0 ? BINARY_FILE_ERROR_READ : BINARY_FILE_OK);
    return 0;
  }
  int64_t count = std::min(n, m_Size - m_Position);
  std::memcpy(buffer, m_Buffer + m_Position, static_cast<size_t>(count));
  m_Position += count;
  // A short read still delivers its bytes: 20 asked at position 90 of 100 returns 10 with the read
  // error set.
  SetBinaryFileError(count == n ? BINARY_FILE_OK : BINARY_FILE_ERROR_READ);
  return count;
}

int64_t MEMORY_STREAM::Write(const void* data, int64_t n)
{
  if (n <= 0 || !data)
  {
    SetBinaryFileError(n < 0 || (n > 0 && !data) ? BINARY_FILE_ERROR_WRITE : BINARY_FILE_OK);
    return 0;
  }
  // Holding the total to a quarter of the int64_t range keeps the doubling below from overflowing.
  if (n > std::numeric_limits<int64_t>::max() / 4 - m_Size)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
    return 0;
  }
  int64_t needed = m_Size + n;
  if (needed > m_Capacity)
  {
    // Capacity is 0 when the constructor's allocation failed; doubling from 0 would never end.
    int64_t capacity = m_Capacity > 0 ? m_Capacity : INITIAL_CAPACITY;
    while (capacity < needed)
      capacity *= 2;
    void* grown = std::realloc(m_Buffer, static_cast<size_t>(capacity));
    if (!grown)
    {
      SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
      return 0;
    }
    m_Buffer = static_cast<uint8_t*>(grown);
    m_Capacity = capacity;
  }
  std::memcpy(m_Buffer + m_Size, data, static_cast<size_t>(n));
  m_Size += n;
  SetBinaryFileError(BINARY_FILE_OK);
  return n;
}

int64_t MEMORY_STREAM::GetRemaining()
{
  return (m_Position >= 0 && m_Position < m_Size) ? m_Size - m_Position : 0;
}

bool MEMORY_STREAM::ReplaceContents(const void* data, int64_t n)
{
  m_Size = 0;
  m_Position = 0;
  // The old contents are gone even when this fails; n = 0 succeeds and leaves the stream empty.
  return Write(data, n) == n;
}

bool MEMORY_STREAM::SaveToFile(const char* name) const
{
  if (!name)
    return false;
  std::FILE* file = OpenFileStream(name, "wb");
  if (!file)
    return false;
  bool written = m_Size == 0 || std::fwrite(m_Buffer, 1, static_cast<size_t>(m_Size), file) == static_cast<size_t>(m_Size);
  // Closing flushes buffered bytes, so a write failure may show up only here.
  if (std::fclose(file) != 0)
    written = false;
  return written;
}
