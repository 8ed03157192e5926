#pragma once
// BINARY_FILE: the small binary file under every binary format of the system,
// with typed little-endian reads and writes and texts stored with their length
// in 7-bit groups. The virtual operations (Create, Open, Close, Seek, Read,
// Write) decide where the bytes live: a disk file here, a growable memory
// buffer in MEMORY_STREAM, the current file of a file source in
// SOURCE_BINARY_FILE. Every helper is built on them.
//
// Failures set one module-wide last-error word (0 after success).

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

enum : uint32_t
{
  BINARY_FILE_OK = 0,
  BINARY_FILE_ERROR_CREATE = 0x1000000,       // Create could not create the file
  BINARY_FILE_ERROR_ALREADY_OPEN = 0x1000001, // Open of a file that is already open
  BINARY_FILE_ERROR_OPEN = 0x1000002,         // the file could not be opened
  BINARY_FILE_ERROR_SEEK = 0x1000003,         // a seek failed, or the file is not open
  BINARY_FILE_ERROR_READ = 0x1000004,         // Read did not get every byte asked for
  BINARY_FILE_ERROR_WRITE = 0x1000005,        // Write failed
  BINARY_FILE_ERROR_WHOLE_OPEN = 0x1000006,   // a whole-file operation on an open file
  BINARY_FILE_ERROR_WHOLE_FILE = 0x1000007,   // a whole-file read or write failed
  BINARY_FILE_ERROR_NO_MEMORY = 0x1000008,    // no memory for a whole-file read
};

// The last-error word shared by every binary file and memory stream. Other
// subsystems number their own codes above BINARY_FILE_ERROR_NO_MEMORY.
uint32_t GetBinaryFileError();
void SetBinaryFileError(uint32_t code);

// Packed lengths are written with at most 4 groups of 7 bits, so a text must be
// shorter than this; readers refuse a fifth group.
constexpr uint32_t PACKED_LENGTH_LIMIT = 1u << 28;
constexpr int PACKED_LENGTH_MAX_GROUPS = 4;

class BINARY_FILE
{
public:
  BINARY_FILE();
  virtual ~BINARY_FILE();
  BINARY_FILE(const BINARY_FILE&) = delete;
  BINARY_FILE& operator=(const BINARY_FILE&) = delete;

  // Closes any open file, then creates or truncates `name` for reading and
  // writing. The three values after the name are taken and ignored.
  virtual bool Create(const char* name, int a = 0, int b = 0, int c = 0);
  // Opens with the caller's OPEN_* flags (always binary). Fails on an open file.
  virtual bool Open(const char* name, uint32_t flags = OPEN_READ_ONLY);
  virtual void Close();
  // Origins 0 start, 1 current, 2 end (the offset is added to the end). The
  // new position, or -1.
  virtual int64_t Seek(int64_t offset, int origin);
  // Exactly n bytes: n, or -1 when fewer came (those that did are in the buffer).
  virtual int64_t Read(void* buffer, int64_t n);
  // The count written, -1 on failure; 0 when no file is open.
  virtual int64_t Write(const void* data, int64_t n);
  // Bytes from the current position to the end; 0 when not open.
  virtual int64_t GetRemaining();

  bool IsOpen() const { return (m_Flags & FLAG_OPEN) != 0; }

  // Typed reads: little-endian; the value starts zeroed and keeps what was
  // read before the end.
  uint8_t ReadUChar();
  uint8_t ReadByte();
  char ReadChar();
  int16_t ReadShort();
  uint16_t ReadWord();
  int32_t ReadInt();
  int32_t ReadLong(); // the second 4-byte read beside ReadInt
  uint32_t ReadUInt();
  float ReadFloat();
  double ReadDouble();

  // Typed writes answer 1 whatever Write answers; failures show in the last error.
  int WriteChar(char v);
  int WriteUChar(uint8_t v);
  int WriteShort(int16_t v);
  int WriteWord(uint16_t v);
  int WriteInt(int32_t v);
  int WriteUInt(uint32_t v);
  int WriteFloat(float v);
  int WriteDouble(double v);

  // A text with a packed length into buffer (with its NUL). False when the
  // length does not fit in `size` with the NUL, when more bytes are claimed than
  // remain, or when the length itself is malformed.
  bool ReadString(char* buffer, int size);
  // A packed length alone; -1 when the data ends inside it or it has more
  // groups than a writer makes.
  int32_t ReadPackedLength();
  // A text as a packed length (0 for null) and its characters.
  bool WriteString(const char* text);
  // Reads a text of at most 255 characters and compares it with `tag`, ignoring case.
  bool ExpectString(const char* tag);
  // One line of text without its line end (CR-LF, LF or CR); Ctrl-Z also ends
  // a line. 1 when a line was read, 0 at the end of the data with nothing stored.
  int ReadLine(char* buffer, int size);

  // The whole file as a new NUL-terminated block (std::free); null on failure.
  char* LoadWholeFile(const char* name, uint32_t flags = OPEN_READ_ONLY);
  // The whole file into the caller's block of `capacity` bytes (with a NUL
  // after the data); false when it does not fit.
  bool LoadWholeFileInto(const char* name, void* block, int64_t capacity);
  bool SaveWholeFile(const char* name, const void* data, int64_t n);

protected:
  enum : uint32_t
  {
    FLAG_OPEN = 1,
  };
  // A little-endian value of `width` bytes (at most 8).
  uint64_t ReadLittleEndian(int width);
  void WriteLittleEndian(uint64_t value, int width);

  uint32_t m_Flags = 0;
  int m_Handle = -1;
};

class PLANE;
class VECTOR3;

// x, y, z, and a, b, c, d, as floats: how the scene, tile and world files
// store vectors and planes.
void WriteVectorFloats(BINARY_FILE& file, const VECTOR3& v);
void WritePlaneFloats(BINARY_FILE& file, const PLANE& p);

class FILEREADER;

// A BINARY_FILE over the files of a file source (a folder, an archive, a web
// folder...): Open names a file of the source, and the bytes come from it. The
// source is the caller's and outlives this object. Reading only: Create and
// Write fail.
class SOURCE_BINARY_FILE : public BINARY_FILE
{
public:
  explicit SOURCE_BINARY_FILE(FILEREADER* source);
  ~SOURCE_BINARY_FILE() override;

  bool Create(const char* name, int a = 0, int b = 0, int c = 0) override;
  bool Open(const char* name, uint32_t flags = OPEN_READ_ONLY) override;
  void Close() override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Read(void* buffer, int64_t n) override;
  int64_t Write(const void* data, int64_t n) override;
  int64_t GetRemaining() override;

private:
  FILEREADER* m_Source;
};
