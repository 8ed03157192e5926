/*
 * Loads a whole file into one owned heap block, from an open reader or from a path. Both loaders
 * drop the old contents first, measure the length by seeking to the end, allocate through
 * Allocate, then read in one call. A failure leaves the buffer empty, so the returned pointer is
 * null.
 */
#include "core/text_file_buffer.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "core/file_reader.h"
#include "platform/files/files.h"

namespace
{
// The size field is 32 bits wide; a file too large for it is refused.
constexpr int64_t MAX_TEXT_FILE_SIZE = INT32_MAX - 1;
} // namespace

bool TEXT_FILE_BUFFER::Allocate(uint32_t size)
{
  Free();
  // A size of 0 still takes one byte, so null means only that the allocation failed.
  m_Data.reset(new (std::nothrow) char[size ? size : 1]);
  if (!m_Data)
    return false;
  m_Size = size;
  return true;
}

void TEXT_FILE_BUFFER::Free()
{
  m_Data.reset();
  m_Size = 0;
}

char* TEXT_FILE_BUFFER::LoadFromStream(FILEREADER* reader, bool terminate)
{
  Free();
  if (!reader)
    return nullptr;
  reader->Seek(0, 0, 0);
  int64_t start = reader->Tell();
  reader->Seek(0, 0, 2);
  int64_t end = reader->Tell();
  reader->Seek(0, 0, 0);
  // A 10-byte file with a terminator allocates 11 bytes and puts the zero at index 10.
  int64_t length = end - start;
  if (length > 0 && length <= MAX_TEXT_FILE_SIZE && Allocate(uint32_t(length + (terminate ? 1 : 0))))
  {
    // A short read discards the whole block, so callers never get partial text.
    if (reader->Read(m_Data.get(), 1, size_t(length)) != size_t(length))
      Free();
    else if (terminate)
      m_Data[length] = '\0';
  }
  reader->Close();
  return m_Data.get();
}

char* TEXT_FILE_BUFFER::LoadFile(const char* path, bool terminate)
{
  Free();
  if (!path)
    return nullptr;
  std::FILE* file = OpenFileStream(path, "rb");
  if (!file)
    return nullptr;
  // Stays -1 when the seek fails, which the length check below rejects.
  int64_t length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0)
    length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (length > 0 && length <= MAX_TEXT_FILE_SIZE && Allocate(uint32_t(length + (terminate ? 1 : 0))))
  {
    if (std::fread(m_Data.get(), 1, size_t(length), file) != size_t(length))
      Free();
    else if (terminate)
      m_Data[length] = '\0';
  }
  std::fclose(file);
  return m_Data.get();
}
