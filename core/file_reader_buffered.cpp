/*
 * Serves a file held whole in one malloc'd block, with a size and a read position shared by the
 * read, seek and text methods. LoadFromStream fills a block and hands it to SetBuffer, after which
 * reads copy from the position and advance it. The position stays between 0 and the size, and
 * bounds checks rely on that. A null block means no file is loaded, and Close or DetachData
 * returns to that state.
 */
#include "core/file_reader_buffered.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_reader_names.h"
#include "platform/sound/mmio.h"

FILEREADER_BUFFERED::~FILEREADER_BUFFERED()
{
  std::free(m_Data);
  m_Data = nullptr;
}

char* FILEREADER_BUFFERED::GetData()
{
  return m_Data;
}

int64_t FILEREADER_BUFFERED::GetSize()
{
  return m_Data ? m_Size : 0;
}

int64_t FILEREADER_BUFFERED::GetRemaining()
{
  return m_Data ? m_Size - m_Position : 0;
}

char* FILEREADER_BUFFERED::DetachData()
{
  // The pointer is taken and cleared before Close, which would otherwise free the block now owned
  // by the caller.
  char* data = m_Data;
  m_Data = nullptr;
  m_Position = 0;
  m_Size = 0;
  Close();
  return data;
}

void FILEREADER_BUFFERED::Close()
{
  std::free(m_Data);
  m_Data = nullptr;
  m_Position = 0;
  m_Size = 0;
  FILEREADER::Close();
}

int FILEREADER_BUFFERED::ReadByte()
{
  if (!m_Data)
    return 0;
  // 204 is also a possible data byte, so only GetRemaining tells the end from a real 204.
  if (m_Position >= m_Size)
    return FILE_END_BYTE;
  return uint8_t(m_Data[m_Position++]);
}

int FILEREADER_BUFFERED::UngetByte(int c)
{
  // Both sides are compared as bytes, so a negative char value still matches the stored byte.
  if (!m_Data || m_Position <= 0 || uint8_t(m_Data[m_Position - 1]) != uint8_t(c))
    return FILE_END_BYTE;
  --m_Position;
  return c;
}

template <typename T>
T FILEREADER_BUFFERED::ReadValue()
{
  T value{};
  // A value cut short by the end gives zero and leaves the position where it was.
  if (!m_Data || m_Size - m_Position < int64_t(sizeof(T)))
    return value;
  std::memcpy(&value, m_Data + m_Position, sizeof(T));
  m_Position += int64_t(sizeof(T));
  return value;
}

int16_t FILEREADER_BUFFERED::ReadShort()
{
  return ReadValue<int16_t>();
}

int32_t FILEREADER_BUFFERED::ReadInt()
{
  return ReadValue<int32_t>();
}

float FILEREADER_BUFFERED::ReadFloat()
{
  return ReadValue<float>();
}

double FILEREADER_BUFFERED::ReadDouble()
{
  return ReadValue<double>();
}

size_t FILEREADER_BUFFERED::Read(void* dst, size_t size, size_t count)
{
  if (!m_Data || !dst || size == 0 || count == 0)
    return 0;
  const uint64_t remaining = uint64_t(m_Size - m_Position);
  // Dividing avoids overflow in size * count and keeps whole items only: with 10 bytes left, 5
  // items of 4 become 2, and 2 bytes stay unread.
  if (count > remaining / size)
    count = size_t(remaining / size);
  if (count == 0)
    return 0;
  const size_t bytes = size * count;
  std::memcpy(dst, m_Data + m_Position, bytes);
  m_Position += int64_t(bytes);
  return count;
}

int64_t FILEREADER_BUFFERED::ReadText(char* dst, int64_t n)
{
  if (!dst || n < 1)
    return -1;
  if (!m_Data)
    return 0;
  const int64_t remaining = m_Size - m_Position;
  if (n > remaining)
    n = remaining;
  if (n <= 0)
    return 0;
  // The byte after the copied ones is the NUL that follows the data at the end.
  std::memcpy(dst, m_Data + m_Position, size_t(n) + 1);
  m_Position += n;
  return n;
}

int FILEREADER_BUFFERED::Seek(int32_t low, int32_t high, int origin)
{
  if (!m_Data)
    return 1;
  // The low half goes through uint32_t so its sign cannot spread into the high half: low -4 with
  // high -1 gives -4.
  const int64_t offset = int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
  int64_t target;
  switch (origin)
  {
  case 0:
    if (offset < 0 || offset > m_Size)
      return 1;
    target = offset;
    break;
  case 1:
    // The position stays within the data, whatever the sum's width.
    if (offset < -m_Position || offset > m_Size - m_Position)
      return 1;
    target = m_Position + offset;
    break;
  case 2:
    if (offset < 0 || offset > m_Size)
      return 1;
    // Here the offset counts backwards from the end: 10 in a file of 100 bytes lands on 90.
    target = m_Size - offset;
    break;
  default:
    return 1;
  }
  m_Position = target;
  return 0;
}

int64_t FILEREADER_BUFFERED::Tell()
{
  return m_Data ? m_Position : 0;
}

// Takes ownership of a malloc'd block, which needs a NUL at data[size] because ReadText copies
// that byte.
void FILEREADER_BUFFERED::SetBuffer(char* data, int64_t size)
{
  std::free(m_Data);
  m_Data = data;
  m_Size = data ? size : 0;
  m_Position = 0;
}

void FILEREADER_BUFFERED::FoldLineEnds(bool loneCrToLf)
{
  if (!m_Data)
    return;
  int64_t out = 0;
  // Folding works in place since out never passes in: "a\r\nb" shrinks from 4 bytes to 3.
  for (int64_t in = 0; in < m_Size; ++in)
  {
    char c = m_Data[in];
    if (c == '\r')
    {
      if (in + 1 < m_Size && m_Data[in + 1] == '\n')
        continue;
      if (loneCrToLf)
        c = '\n';
    }
    m_Data[out++] = c;
  }
  m_Data[out] = 0;
  m_Size = out;
  if (m_Position > m_Size)
    m_Position = m_Size;
}

bool FILEREADER_BUFFERED::LoadFromStream(std::FILE* stream, int64_t offset, int64_t size)
{
  // Refusing SIZE_MAX keeps the extra byte for the NUL from wrapping the allocation size to zero.
  if (!stream || offset < 0 || size < 0 || uint64_t(size) >= SIZE_MAX)
    return false;
  char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
  if (!block)
  {
    ReportOutOfMemory("FILEREADER_BUFFERED", __LINE__);
    return false;
  }
  if (std::fseek(stream, long(offset), SEEK_SET) != 0 ||
      (size > 0 && std::fread(block, 1, size_t(size), stream) != size_t(size)))
  {
    std::free(block);
    return false;
  }
  block[size] = 0;
  // Reached only after a full read, so a failed load keeps the previous block.
  SetBuffer(block, size);
  return true;
}

intptr_t FILEREADER_BUFFERED::OpenMmioOverData()
{
  // The buffer length passed on is 32 bits wide, so larger data is refused.
  if (!m_Data || m_Size > INT32_MAX)
    return 0;
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = m_Data;
  info.cchBuffer = int32_t(m_Size);
  HMMIO handle = mmioOpenA(nullptr, &info, MMIO_READ);
  SetMmioHandle(handle);
  return reinterpret_cast<intptr_t>(handle);
}
