/*
 * Gives RIFF readers one handle type over either a disk stream or a caller's memory block, and
 * walks the chunks inside it. Each basic operation branches on whether the handle has a stream;
 * the memory side keeps its own position and size. The chunk walk is built on those reads and
 * seeks, so it works the same over both. A reader opens, descends into a RIFF or LIST chunk,
 * descends again with that chunk as parent, ascends to reach the next sibling, and finally closes
 * the handle.
 */
#include "platform/sound/mmio.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files/files.h"

struct MMIO_FILE
{
  std::FILE* m_Stream = nullptr; // a file on disk, or
  char* m_Memory = nullptr;      // a block of memory (not owned)
  int64_t m_Size = 0;
  int64_t m_Position = 0;
  bool m_Writable = false;
};

namespace
{
// Measures by seeking to the end, then puts the stream back where it was, because the chunk search
// goes on reading from that position.
int64_t StreamSize(std::FILE* stream)
{
  const long here = std::ftell(stream);
  if (std::fseek(stream, 0, SEEK_END) != 0)
    return -1;
  const long size = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return size;
}
} // namespace

HMMIO mmioOpenA(const char* name, MMIOINFO* info, uint32_t flags)
{
  auto file = std::make_unique<MMIO_FILE>();
  file->m_Writable = (flags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
  if (!name)
  {
    // An empty memory file may come with a null buffer; a null buffer with a positive length is
    // refused.
    if (!info || info->fccIOProc != FOURCC_MEM || info->cchBuffer < 0 || (!info->pchBuffer && info->cchBuffer > 0))
    {
      if (info)
        info->wErrorRet = MMIOERR_FILENOTFOUND;
      return nullptr;
    }
    file->m_Memory = info->pchBuffer;
    file->m_Size = info->cchBuffer;
    return file.release();
  }
  const char* mode = "rb";
  if (flags & MMIO_CREATE)
    mode = (flags & MMIO_READWRITE) ? "w+b" : "wb";
  else if (flags & MMIO_READWRITE)
    mode = "r+b";
  else if (flags & MMIO_WRITE)
    mode = "ab";
  file->m_Stream = OpenFileStream(name, mode);
  if (!file->m_Stream)
  {
    if (info)
      info->wErrorRet = MMIOERR_FILENOTFOUND;
    return nullptr;
  }
  return file.release();
}

uint32_t mmioClose(HMMIO handle, uint32_t)
{
  if (!handle)
    return MMIOERR_CANNOTWRITE;
  if (handle->m_Stream)
    std::fclose(handle->m_Stream);
  // A memory file's block is not freed here; it stays with the caller.
  delete handle;
  return MMSYSERR_NOERROR;
}

int32_t mmioRead(HMMIO handle, char* buffer, int32_t n)
{
  if (!handle || n < 0 || (!buffer && n > 0))
    return -1;
  if (handle->m_Stream)
    return int32_t(std::fread(buffer, 1, size_t(n), handle->m_Stream));
  const int64_t left = handle->m_Size - handle->m_Position;
  // Reads stop at the end of the block: with 3 bytes left, a request for 8 copies 3 and returns 3,
  // and the next one returns 0.
  const int64_t count = left <= 0 ? 0 : (n < left ? n : left);
  if (count > 0)
    std::memcpy(buffer, handle->m_Memory + handle->m_Position, size_t(count));
  handle->m_Position += count;
  return int32_t(count);
}

int32_t mmioWrite(HMMIO handle, const char* data, int32_t n)
{
  if (!handle || !handle->m_Writable || n < 0 || (!data && n > 0))
    return -1;
  if (handle->m_Stream)
    return int32_t(std::fwrite(data, 1, size_t(n), handle->m_Stream));
  // A memory file cannot grow past the block it was given.
  const int64_t left = handle->m_Size - handle->m_Position;
  const int64_t count = left <= 0 ? 0 : (n < left ? n : left);
  if (count > 0)
    std::memcpy(handle->m_Memory + handle->m_Position, data, size_t(count));
  handle->m_Position += count;
  return int32_t(count);
}

int32_t mmioSeek(HMMIO handle, int32_t offset, int origin)
{
  if (!handle || origin < 0 || origin > 2)
    return -1;
  if (handle->m_Stream)
  {
    if (std::fseek(handle->m_Stream, offset, origin) != 0)
      return -1;
    return int32_t(std::ftell(handle->m_Stream));
  }
  const int64_t base = origin == 0 ? 0 : origin == 1 ? handle->m_Position : handle->m_Size;
  const int64_t target = base + offset;
  // Standing exactly at the end is allowed, so a reader can ascend out of a chunk that closes the
  // file.
  if (target < 0 || target > handle->m_Size)
    return -1;
  handle->m_Position = target;
  return int32_t(target);
}

namespace
{
bool ReadWord(HMMIO handle, uint32_t& value)
{
  uint8_t bytes[4];
  if (mmioRead(handle, reinterpret_cast<char*>(bytes), 4) != 4)
    return false;
  // Assembled low byte first, whatever the host's byte order, which matches how mmioFOURCC packs
  // its letters.
  value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return true;
}

int64_t Position(HMMIO handle)
{
  return handle->m_Stream ? std::ftell(handle->m_Stream) : handle->m_Position;
}

int64_t Size(HMMIO handle)
{
  return handle->m_Stream ? StreamSize(handle->m_Stream) : handle->m_Size;
}
} // namespace

// On success `chunk` is overwritten with the header found; on failure it keeps the caller's
// values, but the position may have moved, so a new search needs a seek first.
uint32_t mmioDescend(HMMIO handle, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags)
{
  if (!handle || !chunk)
    return MMIOERR_CHUNKNOTFOUND;
  // A parent that claims more than the file holds ends with the file.
  const int64_t size = Size(handle);
  // Summed in 64 bits so that a huge claimed size cannot wrap round to a small end.
  const int64_t claimed = parent ? int64_t(parent->dwDataOffset) + parent->cksize : size;
  const int64_t end = claimed < size ? claimed : size;
  const FOURCC wantedId = chunk->ckid;
  const FOURCC wantedType = chunk->fccType;
  for (;;)
  {
    const int64_t start = Position(handle);
    if (start < 0 || start + 8 > end)
      return MMIOERR_CHUNKNOTFOUND;
    MMCKINFO found;
    if (!ReadWord(handle, found.ckid) || !ReadWord(handle, found.cksize))
      return MMIOERR_CHUNKNOTFOUND;
    found.dwDataOffset = uint32_t(start + 8);
    // The form type counts as part of the chunk's data: a RIFF chunk at 0 has its data offset at
    // 8, but the handle is left at 12, where its first child starts.
    const bool grouped = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
    if (grouped && !ReadWord(handle, found.fccType))
      return MMIOERR_CHUNKNOTFOUND;
    // Without a find flag the next chunk matches, whatever its id.
    bool match = true;
    if (flags & MMIO_FINDCHUNK)
      match = found.ckid == wantedId;
    else if (flags & MMIO_FINDRIFF)
      match = found.ckid == FOURCC_RIFF && found.fccType == wantedType;
    else if (flags & MMIO_FINDLIST)
      match = found.ckid == FOURCC_LIST && found.fccType == wantedType;
    if (match)
    {
      *chunk = found;
      return MMSYSERR_NOERROR;
    }
    // Step over the chunk and its pad byte; a chunk that claims more than
    // there is ends the search.
    const int64_t next = int64_t(found.dwDataOffset) + found.cksize + (found.cksize & 1);
    if (next > end || next > INT32_MAX || mmioSeek(handle, int32_t(next), 0) < 0)
      return MMIOERR_CHUNKNOTFOUND;
  }
}

uint32_t mmioAscend(HMMIO handle, MMCKINFO* chunk, uint32_t)
{
  if (!handle || !chunk)
    return MMIOERR_CANNOTSEEK;
  const int64_t end = int64_t(chunk->dwDataOffset) + chunk->cksize;
  // A last chunk of odd size may lack its pad byte.
  if (end + 1 <= INT32_MAX && (chunk->cksize & 1) && mmioSeek(handle, int32_t(end + 1), 0) >= 0)
    return MMSYSERR_NOERROR;
  if (end > INT32_MAX || mmioSeek(handle, int32_t(end), 0) < 0)
    return MMIOERR_CANNOTSEEK;
  return MMSYSERR_NOERROR;
}
