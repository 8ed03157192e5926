/*
 * Moves typed values, packed-length texts, text lines and whole files through a few virtual
 * operations, once over a disk handle and once over a file source. The typed helpers reach the
 * bytes through Read and Write alone, so a subclass that overrides those gets every format for
 * free. The open flag decides whether an operation may touch the handle or the source. Each
 * operation also leaves its outcome in one shared error word, which later successes overwrite, so
 * a caller must look at it before the next call, and before the file is closed or destroyed.
 */
#include "core/binary_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/file_reader.h"
#include "core/plane.h"
#include "core/vector3.h"

namespace
{
// Shared by all threads: the atomic keeps each load and store whole, but a file used on another
// thread can replace the code before it is read.
std::atomic<uint32_t> g_LastError{BINARY_FILE_OK};

// Goes from the last byte down, so the first byte ends up lowest: 0x34, 0x12 gives 0x1234 whatever
// the host's byte order.
uint64_t LoadLittleEndian(const uint8_t* bytes, int width)
{
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

void StoreLittleEndian(uint64_t value, uint8_t* bytes, int width)
{
  for (int i = 0; i < width; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
// The packed length of n (at most 4 bytes); the number of bytes.
int PackLength(uint32_t n, uint8_t out[4])
{
  // Highest group first, with the top bit set on each group but the last. The masks nest, so once
  // a high group is written the lower ones follow even when they are zero. 300 gives 130 (2 with
  // the top bit) and then 44.
  int count = 0;
  if (n & 0x0FE00000u)
    out[count++] = static_cast<uint8_t>((n >> 21) | 128);
  if (n & 0x0FFFC000u)
    out[count++] = static_cast<uint8_t>((n >> 14) | 128);
  if (n & 0x0FFFFF80u)
    out[count++] = static_cast<uint8_t>((n >> 7) | 128);
  out[count++] = static_cast<uint8_t>(n & 127);
  return count;
}
} // namespace

uint32_t GetBinaryFileError()
{
  return g_LastError.load(std::memory_order_relaxed);
}

void SetBinaryFileError(uint32_t code)
{
  g_LastError.store(code, std::memory_order_relaxed);
}

BINARY_FILE::BINARY_FILE() = default;

// Closes the handle itself, since a virtual Close called here would not reach a subclass. The
// error word is cleared as well, so a failure must be read while the object still lives.
BINARY_FILE::~BINARY_FILE()
{
  if (m_Handle >= 0)
    CloseFileHandle(m_Handle);
  m_Handle = -1;
  m_Flags = 0;
  SetBinaryFileError(BINARY_FILE_OK);
}

bool BINARY_FILE::Create(const char* name, int, int, int)
{
  Close();
  m_Handle = OpenFileHandle(name, OPEN_READ_WRITE | OPEN_CREATE | OPEN_TRUNCATE | OPEN_BINARY);
  if (m_Handle < 0)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_CREATE);
    return false;
  }
  m_Flags |= FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
  return true;
}

bool BINARY_FILE::Open(const char* name, uint32_t flags)
{
  // Unlike Create, which closes the old file first, this refuses and leaves the open file as it
  // was.
  if (IsOpen())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_ALREADY_OPEN);
    return false;
  }
  m_Handle = OpenFileHandle(name, flags | OPEN_BINARY);
  if (m_Handle < 0)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_OPEN);
    return false;
  }
  m_Flags |= FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
  return true;
}

void BINARY_FILE::Close()
{
  if (m_Handle >= 0)
    CloseFileHandle(m_Handle);
  m_Handle = -1;
  m_Flags &= ~FLAG_OPEN;
  // Closing clears the error, so code that closes after a failure has to set its code afterwards,
  // as the whole-file methods do.
  SetBinaryFileError(BINARY_FILE_OK);
}

int64_t BINARY_FILE::Seek(int64_t offset, int origin)
{
  int64_t position = IsOpen() ? SeekFileHandle(m_Handle, offset, origin) : -1;
  SetBinaryFileError(position < 0 ? BINARY_FILE_ERROR_SEEK : BINARY_FILE_OK);
  return position < 0 ? -1 : position;
}

int64_t BINARY_FILE::Read(void* buffer, int64_t n)
{
  if (!IsOpen() || n < 0 || (n > 0 && !buffer))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_READ);
    return -1;
  }
  int64_t got = n ? ReadFileHandle(m_Handle, buffer, static_cast<size_t>(n)) : 0;
  // Covers both a failed read (-1) and a short one. The bytes of a short read have been consumed,
  // and the position is not moved back.
  if (got != n)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_READ);
    return -1;
  }
  SetBinaryFileError(BINARY_FILE_OK);
  return n;
}

int64_t BINARY_FILE::Write(const void* data, int64_t n)
{
  if (!IsOpen())
  {
    // Writing to a closed file counts as no error: 0 bytes written and the code cleared.
    SetBinaryFileError(BINARY_FILE_OK);
    return 0;
  }
  if (n < 0 || (n > 0 && !data))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
    return -1;
  }
  int64_t put = n ? WriteFileHandle(m_Handle, data, static_cast<size_t>(n)) : 0;
  if (put != n)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
    // A short write gives its real count, so callers compare the answer with n and do not just
    // test for -1.
    return put < 0 ? -1 : put;
  }
  SetBinaryFileError(BINARY_FILE_OK);
  return n;
}

int64_t BINARY_FILE::GetRemaining()
{
  if (!IsOpen())
    return 0;
  // The size is found by moving to the end, so the old position is taken first and put back
  // afterwards.
  int64_t here = SeekFileHandle(m_Handle, 0, 1);
  int64_t end = SeekFileHandle(m_Handle, 0, 2);
  if (here < 0 || end < 0)
    return 0;
  SeekFileHandle(m_Handle, here, 0);
  return end > here ? end - here : 0;
}

uint64_t BINARY_FILE::ReadLittleEndian(int width)
{
  // Starts zeroed: after a short read the value holds what arrived.
  uint8_t bytes[8] = {};
  // The answer is not passed on: a typed read that hits the end looks like a small value, and the
  // error word alone tells them apart.
  Read(bytes, width);
  return LoadLittleEndian(bytes, width);
}

void BINARY_FILE::WriteLittleEndian(uint64_t value, int width)
{
  uint8_t bytes[8];
  StoreLittleEndian(value, bytes, width);
  Write(bytes, width);
}

uint8_t BINARY_FILE::ReadUChar()
{
  return static_cast<uint8_t>(ReadLittleEndian(1));
}

uint8_t BINARY_FILE::ReadByte()
{
  return ReadUChar();
}

char BINARY_FILE::ReadChar()
{
  return static_cast<char>(ReadUChar());
}

int16_t BINARY_FILE::ReadShort()
{
  return static_cast<int16_t>(ReadWord());
}

uint16_t BINARY_FILE::ReadWord()
{
  return static_cast<uint16_t>(ReadLittleEndian(2));
}

int32_t BINARY_FILE::ReadInt()
{
  return static_cast<int32_t>(ReadUInt());
}

int32_t BINARY_FILE::ReadLong()
{
  return ReadInt();
}

uint32_t BINARY_FILE::ReadUInt()
{
  return static_cast<uint32_t>(ReadLittleEndian(4));
}

float BINARY_FILE::ReadFloat()
{
  // Reinterprets the 32 bits as they are; a numeric cast would turn the bit pattern into a
  // different number.
  return std::bit_cast<float>(ReadUInt());
}

double BINARY_FILE::ReadDouble()
{
  return std::bit_cast<double>(ReadLittleEndian(8));
}

int BINARY_FILE::WriteChar(char v)
{
  return WriteUChar(static_cast<uint8_t>(v));
}

int BINARY_FILE::WriteUChar(uint8_t v)
{
  WriteLittleEndian(v, 1);
  return 1;
}

int BINARY_FILE::WriteShort(int16_t v)
{
  return WriteWord(static_cast<uint16_t>(v));
}

int BINARY_FILE::WriteWord(uint16_t v)
{
  WriteLittleEndian(v, 2);
  return 1;
}

int BINARY_FILE::WriteInt(int32_t v)
{
  return WriteUInt(static_cast<uint32_t>(v));
}

int BINARY_FILE::WriteUInt(uint32_t v)
{
  WriteLittleEndian(v, 4);
  return 1;
}

int BINARY_FILE::WriteFloat(float v)
{
  return WriteUInt(std::bit_cast<uint32_t>(v));
}

int BINARY_FILE::WriteDouble(double v)
{
  WriteLittleEndian(std::bit_cast<uint64_t>(v), 8);
  return 1;
}

int32_t BINARY_FILE::ReadPackedLength()
{
  uint32_t value = 0;
  for (int group = 0; group < PACKED_LENGTH_MAX_GROUPS; ++group)
  {
    uint8_t b = 0;
    if (Read(&b, 1) != 1)
      return -1;
    // Undoes PackLength: 130 and 44 give (2 << 7) | 44 = 300. Four groups make at most 28 bits, so
    // the result is never negative and -1 stays free for failure.
    value = (value << 7) | (b & 127u);
    if (!(b & 128))
      return static_cast<int32_t>(value);
  }
  // A fifth group is never written: the length is corrupt.
  SetBinaryFileError(BINARY_FILE_ERROR_READ);
  return -1;
}

bool BINARY_FILE::ReadString(char* buffer, int size)
{
  if (!buffer || size < 1)
    return false;
  // Makes the buffer an empty text for the failures below.
  buffer[0] = 0;
  int32_t length = ReadPackedLength();
  // The length must leave room for the NUL: a buffer of 256 takes at most 255 characters. On
  // refusal the characters stay unread, with the position just after the length.
  if (length < 0 || length >= size)
    return false;
  // Checked before reading, so a corrupt length is refused without consuming the rest of the file.
  if (length > GetRemaining())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_READ);
    return false;
  }
  if (length > 0 && Read(buffer, length) != length)
  {
    // A failed read may have put some bytes here already; the text is made empty again.
    buffer[0] = 0;
    return false;
  }
  buffer[length] = 0;
  return true;
}

bool BINARY_FILE::WriteString(const char* text)
{
  size_t length = text ? std::strlen(text) : 0;
  // From 2^28 on a length would need a fifth group, which ReadPackedLength refuses.
  if (length >= PACKED_LENGTH_LIMIT)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
    return false;
  }
  uint8_t header[4];
  int count = PackLength(static_cast<uint32_t>(length), header);
  if (Write(header, count) != count)
    return false;
  // An empty or null text is just the one length byte 0.
  if (length == 0)
    return true;
  return Write(text, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
}

bool BINARY_FILE::ExpectString(const char* tag)
{
  char text[256];
  if (!ReadString(text, sizeof text))
    return false;
  return tag && strcasecmp(text, tag) == 0;
}

int BINARY_FILE::ReadLine(char* buffer, int size)
{
  if (!buffer || size < 1)
    return 0;
  int stored = 0;
  buffer[0] = 0;
  for (;;)
  {
    // Tested before the next byte is read, so none is lost when the buffer is full: the rest of a
    // long line, its line end included, goes to the next call.
    if (stored >= size - 1)
    {
      buffer[stored] = 0;
      return 1;
    }
    uint8_t b = 0;
    if (Read(&b, 1) != 1)
    {
      buffer[stored] = 0;
      // Data that ends without a line end still counts as a last line if it held a character.
      return stored > 0 ? 1 : 0;
    }
    if (b == 26 || b == 10)
    {
      buffer[stored] = 0;
      return 1;
    }
    if (b == 13)
    {
      // CR needs a look at the byte after it to tell CR-LF from a CR alone.
      uint8_t next = 0;
      if (Read(&next, 1) != 1)
      {
        buffer[stored] = 0;
        return 1;
      }
      if (next == 0)
        continue; // a NUL after CR is dropped and the line goes on
      // A CR alone ends the line too: the byte after it belongs to the next one.
      if (next != 10)
        Seek(-1, 1);
      buffer[stored] = 0;
      return 1;
    }
    buffer[stored++] = static_cast<char>(b);
  }
}

char* BINARY_FILE::LoadWholeFile(const char* name, uint32_t flags)
{
  if (IsOpen())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_OPEN);
    return nullptr;
  }
  if (!Open(name, flags))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_OPEN);
    return nullptr;
  }
  // The size is the position at the end; the second seek goes back so that Read starts at the
  // first byte.
  int64_t size = Seek(0, 2);
  if (size < 0 || Seek(0, 0) < 0)
  {
    Close();
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_FILE);
    return nullptr;
  }
  // The extra byte holds the NUL, so an empty file gives a valid empty text and not null.
  char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!block)
  {
    Close();
    SetBinaryFileError(BINARY_FILE_ERROR_NO_MEMORY);
    return nullptr;
  }
  block[size] = 0;
  if (Read(block, size) != size)
  {
    std::free(block);
    Close();
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_FILE);
    return nullptr;
  }
  Close();
  return block;
}

bool BINARY_FILE::LoadWholeFileInto(const char* name, void* block, int64_t capacity)
{
  if (IsOpen())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_OPEN);
    return false;
  }
  // A null block is refused before Open, so nothing needs closing on this path.
  if (!block || !Open(name, OPEN_READ_ONLY))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_OPEN);
    return false;
  }
  int64_t size = Seek(0, 2);
  // The block must hold the data and the NUL after it.
  if (size < 0 || size >= capacity || Seek(0, 0) < 0 || Read(block, size) != size)
  {
    Close();
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_FILE);
    return false;
  }
  static_cast<char*>(block)[size] = 0;
  Close();
  return true;
}

bool BINARY_FILE::SaveWholeFile(const char* name, const void* data, int64_t n)
{
  if (IsOpen())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_WHOLE_OPEN);
    return false;
  }
  if (!Create(name, 2, 0, 0))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_CREATE);
    return false;
  }
  // Kept in a local because Close resets the error word.
  bool written = Write(data, n) == n;
  Close();
  SetBinaryFileError(written ? BINARY_FILE_OK : BINARY_FILE_ERROR_WHOLE_FILE);
  return written;
}

SOURCE_BINARY_FILE::SOURCE_BINARY_FILE(FILEREADER* source) : m_Source(source)
{
}

SOURCE_BINARY_FILE::~SOURCE_BINARY_FILE()
{
  // The open flag stands for the source's current file. The base destructor has no handle to close
  // here, as m_Handle stays -1 in this class.
  if (IsOpen() && m_Source)
    m_Source->Close();
  m_Flags = 0;
}

bool SOURCE_BINARY_FILE::Create(const char*, int, int, int)
{
  Close();
  SetBinaryFileError(BINARY_FILE_ERROR_CREATE);
  return false;
}

bool SOURCE_BINARY_FILE::Open(const char* name, uint32_t)
{
  if (IsOpen())
  {
    SetBinaryFileError(BINARY_FILE_ERROR_ALREADY_OPEN);
    return false;
  }
  // The flag is set after this test alone, so an open file implies a source that is not null;
  // Seek, Read and GetRemaining rely on that.
  if (!m_Source || !m_Source->OpenFile(name, FILE_MODE_BINARY, 0))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_OPEN);
    return false;
  }
  m_Flags |= FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
  return true;
}

void SOURCE_BINARY_FILE::Close()
{
  if (IsOpen() && m_Source)
    m_Source->Close();
  m_Flags &= ~FLAG_OPEN;
  SetBinaryFileError(BINARY_FILE_OK);
}

int64_t SOURCE_BINARY_FILE::Seek(int64_t offset, int origin)
{
  if (!IsOpen() || origin < 0 || origin > 2)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_SEEK);
    return -1;
  }
  // The source takes the offset as two 32-bit halves. -1 becomes a low half of 0xFFFFFFFF and a
  // high half of -1, so offsets backwards keep their sign.
  uint64_t bits = static_cast<uint64_t>(offset);
  if (m_Source->Seek(static_cast<int32_t>(bits & 0xFFFFFFFFu), static_cast<int32_t>(bits >> 32), origin) != 0)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_SEEK);
    return -1;
  }
  SetBinaryFileError(BINARY_FILE_OK);
  return m_Source->Tell();
}

int64_t SOURCE_BINARY_FILE::Read(void* buffer, int64_t n)
{
  if (!IsOpen() || n < 0 || (n > 0 && !buffer))
  {
    SetBinaryFileError(BINARY_FILE_ERROR_READ);
    return -1;
  }
  // Asks for one item of n bytes, so an answer of 1 means that all of them came. Zero bytes skip
  // the call, since a read of nothing could not answer 1 reliably.
  if (n > 0 && m_Source->Read(buffer, static_cast<size_t>(n), 1) != 1)
  {
    SetBinaryFileError(BINARY_FILE_ERROR_READ);
    return -1;
  }
  SetBinaryFileError(BINARY_FILE_OK);
  return n;
}

int64_t SOURCE_BINARY_FILE::Write(const void*, int64_t)
{
  // Matches the base class on a closed file (0, no error), while an open one fails as it is for
  // reading.
  SetBinaryFileError(IsOpen() ? BINARY_FILE_ERROR_WRITE : BINARY_FILE_OK);
  return IsOpen() ? -1 : 0;
}

int64_t SOURCE_BINARY_FILE::GetRemaining()
{
  // A negative answer from the source becomes 0, so ReadString can compare a length with it
  // directly.
  return IsOpen() ? std::max<int64_t>(0, m_Source->GetRemaining()) : 0;
}

void WriteVectorFloats(BINARY_FILE& file, const VECTOR3& v)
{
  file.WriteFloat(v.x);
  file.WriteFloat(v.y);
  file.WriteFloat(v.z);
}

void WritePlaneFloats(BINARY_FILE& file, const PLANE& p)
{
  file.WriteFloat(p.a);
  file.WriteFloat(p.b);
  file.WriteFloat(p.c);
  file.WriteFloat(p.d);
}
