#pragma once
// Multimedia file I/O in the shape the RIFF readers call: a handle over a file
// on disk or over a block of memory, with reads, writes, seeks and the RIFF
// chunk walk (descend into a chunk, ascend out of it).

#include <cstdint>

struct MMIO_FILE;
using HMMIO = MMIO_FILE*;
using FOURCC = uint32_t;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

// The I/O procedure of a memory file.
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');
constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// Open flags.
constexpr uint32_t MMIO_READ = 0x0000;
constexpr uint32_t MMIO_WRITE = 0x0001;
constexpr uint32_t MMIO_READWRITE = 0x0002;
constexpr uint32_t MMIO_CREATE = 0x1000;
constexpr uint32_t MMIO_ALLOCBUF = 0x10000;

// Descend flags.
constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr uint32_t MMIO_FINDRIFF = 0x0020;
constexpr uint32_t MMIO_FINDLIST = 0x0040;

// Results (0 is success).
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMIOERR_FILENOTFOUND = 257;
constexpr uint32_t MMIOERR_CANNOTSEEK = 264;
constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;
constexpr uint32_t MMIOERR_CANNOTREAD = 259;
constexpr uint32_t MMIOERR_CANNOTWRITE = 260;

struct MMIOINFO
{
  uint32_t dwFlags = 0;
  FOURCC fccIOProc = 0; // FOURCC_MEM for a memory file
  uint32_t wErrorRet = 0;
  int32_t cchBuffer = 0; // the memory file's length
  char* pchBuffer = nullptr; // the memory file's data (not owned)
};

struct MMCKINFO
{
  FOURCC ckid = 0;
  uint32_t cksize = 0;
  FOURCC fccType = 0;
  uint32_t dwDataOffset = 0;
  uint32_t dwFlags = 0;
};

// Opens a file by its system path, or, with a null name and an MMIOINFO whose
// fccIOProc is FOURCC_MEM, a memory file over pchBuffer. Null on failure (the
// reason in info->wErrorRet when given).
HMMIO mmioOpenA(const char* name, MMIOINFO* info, uint32_t flags);
uint32_t mmioClose(HMMIO handle, uint32_t flags);
// Bytes read or written, -1 on failure.
int32_t mmioRead(HMMIO handle, char* buffer, int32_t n);
int32_t mmioWrite(HMMIO handle, const char* data, int32_t n);
// Origins 0 start, 1 current, 2 end; the new position or -1.
int32_t mmioSeek(HMMIO handle, int32_t offset, int origin);
// Finds a chunk from the current position (within the parent when given) and
// stands at its data; a RIFF or LIST chunk's form type is read too.
uint32_t mmioDescend(HMMIO handle, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags);
// Steps past the end of a chunk entered by mmioDescend (and its pad byte).
uint32_t mmioAscend(HMMIO handle, MMCKINFO* chunk, uint32_t flags);
