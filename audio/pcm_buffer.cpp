// What every sound source shares: choosing the decoder, dispatching reads and
// seeks, the decoded-PCM store, the mix-down and the teardown.
#include "audio/pcm_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vorbis/vorbisfile.h>

#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/read_limits.h"
#include "platform/media/filter_base.h"

// Keeps one sound source at a time, with m_FormatTag as its state: zero means closed, and any
// other tag selects the reader that ReadPcm and SeekSource hand over to. OpenSoundByExtension
// closes the previous source, runs one opener, and closes again if that fails, so whatever a
// failed opener allocated is released. Decoded bytes enter the store through AppendData and leave
// through CopyFromStore, with m_StoreRead and m_StoreWrite bounding the unread part. Sources with
// too many channels get two formats from ApplyMixDown, which MixDown then converts between.
PCM_BUFFER::PCM_BUFFER() = default;

PCM_BUFFER::~PCM_BUFFER()
{
  Close();
}

int32_t PCM_BUFFER::GetLength()
{
  return m_Duration;
}

const char* PCM_BUFFER::GetFilename()
{
  return m_Filename;
}

uint8_t PCM_BUFFER::GetSilenceByte() const
{
  // 8-bit PCM is unsigned with its midpoint at 128, while the wider formats are signed and rest at
  // zero. Without a format the answer is 0.
  return m_Format && m_Format->wBitsPerSample == 8 ? 0x80 : 0;
}

HRESULT PCM_BUFFER::OpenSoundByExtension(const char* name, FILEREADER* reader)
{
  // A source opened over an open one would lose the first: start empty.
  Close();
  const size_t length = name ? std::strlen(name) : 0;
  bool opened = false;
  // Shorter names would put `ending` before the start of the string; a null name counts as length
  // 0 and fails here too.
  if (reader && length >= 4)
  {
    const char* ending = name + length - 4;
    if (strcasecmp(ending, ".wav") == 0)
      opened = OpenWav(name, reader);
    else if (strcasecmp(ending, ".mp3") == 0)
      opened = OpenMp3(name, reader);
    else if (strcasecmp(ending, ".ogg") == 0)
      opened = OpenVorbis(name, reader);
    else if (strcasecmp(ending, ".avi") == 0)
      opened = OpenAvi(name, reader);
  }
  if (!opened)
  {
    LogMessage("The sound %s cannot be opened\n", name ? name : "(no name)");
    Close();
    return E_FAIL;
  }
  // One byte is kept for the terminator, so a 300-character name is stored as its first 259. The
  // copy comes after the open because Close clears m_Filename.
  const size_t copied = std::min(length, PCM_FILENAME_SIZE - 1);
  std::memcpy(m_Filename, name, copied);
  m_Filename[copied] = 0;
  return 0;
}

bool PCM_BUFFER::ReadPcm(void* destination, uint32_t size, bool loop)
{
  // A null destination succeeds only as a zero-byte request on an open source.
  if (!destination)
    return size == 0 && m_FormatTag != 0;
  switch (m_FormatTag)
  {
  case PCM_SOURCE_RIFF:
    return ReadRiff(destination, size, loop);
  case PCM_SOURCE_ACM:
    return ReadAcm(destination, size, loop);
  case PCM_SOURCE_MP3:
    return ReadMp3(destination, size, loop);
  case PCM_SOURCE_VORBIS:
    return ReadVorbis(destination, size, loop);
  default:
    return false;
  }
}

bool PCM_BUFFER::SeekSource(int32_t milliseconds)
{
  switch (m_FormatTag)
  {
  case PCM_SOURCE_RIFF:
    return SeekRiff(milliseconds);
  case PCM_SOURCE_ACM:
  case PCM_SOURCE_MP3:
  {
    // MP3 sound inside an AVI has a chunk table and is positioned by chunk like other RIFF data; a
    // plain MP3 file has no table.
    if (m_FormatTag == PCM_SOURCE_MP3 && !m_AviChunks)
      return SeekMp3(milliseconds);
    // What was decoded before the seek belongs to the old position.
    m_StoreRead = m_StoreWrite = m_Store;
    m_Discontinuity = true;
    return SeekRiff(milliseconds);
  }
  case PCM_SOURCE_VORBIS:
    return SeekVorbis(milliseconds);
  default:
    return false;
  }
}

void PCM_BUFFER::Close()
{
  m_Mmio = nullptr;
  if (m_AcmStream)
  {
    // The header has to be unprepared while its stream is still open and before the buffers are
    // freed below; the driver closes after the stream that uses it.
    if (m_AcmHeaderPrepared)
      acmStreamUnprepareHeader(m_AcmStream, &m_AcmHeader, 0);
    acmStreamClose(m_AcmStream, 0);
  }
  if (m_AcmDriver)
    acmDriverClose(m_AcmDriver, 0);
  m_AcmStream = nullptr;
  m_AcmDriver = nullptr;
  m_AcmHeaderPrepared = false;
  m_AcmHeader = {};
  // The chain's renderer delivers into the store through AppendData, so the filters are stopped
  // before the store is freed.
  CloseMp3Chain();
  std::free(m_AviChunks);
  m_AviChunks = nullptr;
  if (m_Vorbis)
  {
    // Its close callback closes m_Stream's file; the reader goes below.
    ov_clear(m_Vorbis);
    // ov_clear releases what the structure holds, not the structure itself.
    delete m_Vorbis;
    m_Vorbis = nullptr;
  }
  // Must follow ov_clear, whose close callback still uses this reader.
  delete m_Stream;
  m_Stream = nullptr;
  std::free(m_Format);
  std::free(m_SourceFormat);
  m_Format = nullptr;
  m_SourceFormat = nullptr;
  // During an MP3 delivery the chunk buffer is the sample's, not ours.
  if (m_FormatTag != PCM_SOURCE_MP3)
    std::free(m_ChunkBuffer);
  m_ChunkBuffer = nullptr;
  std::free(m_Store);
  m_Store = m_StoreRead = m_StoreWrite = nullptr;
  std::free(m_MixBuffer);
  m_MixBuffer = nullptr;
  m_MixCapacity = 0;

  // m_MaxChannels is the owner's setting, not the source's: it stays for the
  // next open.
  std::memset(m_Filename, 0, sizeof(m_Filename));
  m_Duration = 0;
  m_ByteCount = 0;
  // Cleared only now, because the m_ChunkBuffer ownership test above depends on the old tag.
  m_FormatTag = 0;
  m_ChunkSize = 0;
  m_StoreCapacity = 0;
  m_Discontinuity = false;
  m_SourceEnded = false;
  m_RiffChunk = {};
  m_DataChunk = {};
  m_FrameSize = 0;
  m_ChunkPos = 0;
  m_ChunkLength = 0;
  m_ChunkIndex = 0;
  m_AviChunkCount = 0;
  std::memset(m_StreamHeader, 0, sizeof(m_StreamHeader));
  m_StreamCount = 0;
  m_FileSize = 0;
  m_SoundStart = 0;
}

// `filled` is both input and output, so repeated calls continue one destination. With size 100,
// filled 20 and 50 bytes stored, 50 are copied and filled becomes 70; with `pad` the last 30
// become silence and filled ends at 100.
bool PCM_BUFFER::CopyFromStore(uint8_t* destination, bool pad, uint32_t size, uint32_t& filled)
{
  // Rejecting filled > size keeps the unsigned `size - filled` below from wrapping.
  if (!destination || filled > size)
    return false;
  const uint32_t available =
      m_StoreRead && m_StoreWrite > m_StoreRead ? uint32_t(m_StoreWrite - m_StoreRead) : 0;
  const uint32_t count = std::min(available, size - filled);
  if (count)
  {
    std::memcpy(destination + filled, m_StoreRead, count);
    m_StoreRead += count;
    filled += count;
  }
  if (pad)
  {
    std::memset(destination + filled, GetSilenceByte(), size - filled);
    filled = size;
  }
  // True when the store had unread bytes, even if the destination was already full.
  return available > 0 || pad;
}

HRESULT PCM_BUFFER::AppendData(IMediaSample* sample)
{
  if (!sample)
    return E_FAIL;
  BYTE* data = nullptr;
  const long length = sample->GetActualDataLength();
  if (length <= 0)
    return 0;
  if (sample->GetPointer(&data) != 0 || !data || length > sample->GetSize())
    return E_FAIL;

  // Counted in 64 bits so that adding the sample's length cannot wrap before the capacity check.
  const uint64_t unread = m_StoreRead && m_StoreWrite > m_StoreRead ? uint64_t(m_StoreWrite - m_StoreRead) : 0;
  const uint64_t needed = unread + uint64_t(length);
  // Only unread bytes count towards the need. With capacity 1000, 300 unread bytes at offset 600
  // and a 200-byte sample, 500 bytes fit, but writing at 900 would overrun, so the unread part
  // moves to the start instead of the store growing.
  if (needed > m_StoreCapacity)
  {
    // A store that cannot grow refuses the sample whole: nothing is written
    // past the block it has.
    uint8_t* grown = nullptr;
    if (needed <= UINT32_MAX && IsWithinWholeReadLimit(needed, m_Filename[0] ? m_Filename : "decoded sound"))
      grown = static_cast<uint8_t*>(std::calloc(size_t(needed), 1));
    if (!grown)
    {
      LogMessage("The decoded sound's store cannot grow to %llu bytes\n", static_cast<unsigned long long>(needed));
      return E_OUTOFMEMORY;
    }
    if (unread)
      std::memcpy(grown, m_StoreRead, size_t(unread));
    // The old block is freed only after its unread bytes are copied; both cursors are then
    // rebuilt, since they pointed into it.
    std::free(m_Store);
    m_Store = grown;
    m_StoreCapacity = uint32_t(needed);
    m_StoreRead = m_Store;
    m_StoreWrite = m_Store + unread;
  }
  else if (!m_StoreRead || m_StoreWrite + length > m_Store + m_StoreCapacity)
  {
    // Room enough, but not after the unread bytes: move them to the start.
    if (unread)
      std::memmove(m_Store, m_StoreRead, size_t(unread));
    m_StoreRead = m_Store;
    m_StoreWrite = m_Store + unread;
  }
  std::memcpy(m_StoreWrite, data, size_t(length));
  m_StoreWrite += length;
  return 0;
}

// A failure can leave m_Stream set; the Close that OpenSoundByExtension makes after a failed open
// deletes it.
bool PCM_BUFFER::OpenRiffFile(const char* name, FILEREADER* reader)
{
  if (!name || !reader)
    return false;
  m_Stream = reader->Clone();
  if (!m_Stream)
    return false;
  const intptr_t opened = m_Stream->OpenFile(name, FILE_MODE_MMIO, MMIO_ALLOCBUF);
  if (!opened)
    return false;
  // A composite source opens the file in one of its members, which keeps
  // the handle: the open's result is that handle.
  m_Mmio = m_Stream->GetMmioHandle();
  if (!m_Mmio)
    m_Mmio = reinterpret_cast<MMIO_FILE*>(opened);
  if (!m_Mmio)
    return false;
  // Seeking to the end yields the file's size; the position then returns to the start for whoever
  // parses the file.
  const int32_t end = mmioSeek(m_Mmio, 0, 2);
  if (end < 0 || mmioSeek(m_Mmio, 0, 0) != 0)
    return false;
  m_FileSize = end;
  return true;
}

// Both format pointers are overwritten without being freed, so they must be null on entry. Nothing
// is returned: an allocation failure shows as a null m_Format, and a null m_SourceFormat beside a
// valid m_Format means no mix-down.
void PCM_BUFFER::ApplyMixDown(const WAVEFORMATEX& stored)
{
  m_Format = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX)));
  if (!m_Format)
    return;
  *m_Format = stored;
  // Only the base structure is allocated, so no extra bytes follow it.
  m_Format->cbSize = 0;
  if (!m_MaxChannels || m_MaxChannels >= stored.nChannels)
    return;
  m_SourceFormat = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX)));
  if (!m_SourceFormat)
  {
    std::free(m_Format);
    m_Format = nullptr;
    return;
  }
  *m_SourceFormat = *m_Format;
  m_Format->nChannels = uint16_t(m_MaxChannels);
  // 16-bit stereo at 44100 Hz limited to one channel gets a block of 2 bytes and 88200 bytes per
  // second.
  m_Format->nBlockAlign = uint16_t(m_Format->nChannels * m_Format->wBitsPerSample / 8);
  m_Format->nAvgBytesPerSec = m_Format->nBlockAlign * m_Format->nSamplesPerSec;
}

bool PCM_BUFFER::IsMixingDown() const
{
  // The tag is tested because for compressed sources m_SourceFormat holds the compressed format,
  // not a wider PCM one.
  return (m_FormatTag == PCM_SOURCE_RIFF || m_FormatTag == PCM_SOURCE_VORBIS) && m_Format && m_SourceFormat &&
         m_Format->nChannels < m_SourceFormat->nChannels && m_Format->nChannels > 0;
}

namespace
{
int32_t ReadSample(const uint8_t* p, int bytes)
{
  switch (bytes)
  {
  case 1:
    return int32_t(p[0]) - 128;
  case 2:
    // The cast to int16_t restores the sign: bytes 00 80 give -32768.
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
  case 3:
    // The three bytes fill the top of a 32-bit word, so the shift back down extends the sign: FF
    // FF FF gives -1.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
  default:
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

// Takes the signed scale ReadSample returns and does not clamp; an average of samples of the same
// width always fits.
void WriteSample(uint8_t* p, int bytes, int64_t value)
{
  if (bytes == 1)
  {
    p[0] = uint8_t(value + 128);
    return;
  }
  for (int i = 0; i < bytes; ++i)
    p[i] = uint8_t(uint64_t(value) >> (8 * i));
}
} // namespace

void PCM_BUFFER::MixDown(const uint8_t* source, uint8_t* destination, uint32_t frames) const
{
  if (!IsMixingDown())
    return;
  const int bytes = m_Format->wBitsPerSample / 8;
  const uint32_t in = m_SourceFormat->nChannels;
  const uint32_t out = m_Format->nChannels;
  if (bytes < 1 || bytes > 4)
    return;
  for (uint32_t frame = 0; frame < frames; ++frame)
  {
    const uint8_t* from = source + size_t(frame) * in * bytes;
    uint8_t* to = destination + size_t(frame) * out * bytes;
    // Output channel d averages the input channels that fall on it; for mono,
    // all of them.
    for (uint32_t d = 0; d < out; ++d)
    {
      int64_t sum = 0;
      int64_t count = 0;
      // With 6 inputs and 2 outputs, output 0 takes channels 0 to 2 and output 1 takes 3 to 5;
      // with 3 inputs the split is 0, then 1 and 2. Because out is less than in, no range is empty
      // and count is never zero.
      for (uint32_t c = d * in / out; c < (d + 1) * in / out; ++c, ++count)
        sum += ReadSample(from + size_t(c) * bytes, bytes);
      // Stored bytes 127 and 128 read as -1 and 0; adding 256 to their sum gives 255, halved to
      // 127, so 127 is written. Dividing the signed sum would truncate to 0 and write 128.
      if (bytes == 1)
      {
        // Unsigned bytes, averaged as unsigned values (rounding down).
        WriteSample(to + size_t(d) * bytes, bytes, (sum + 128 * count) / count - 128);
      }
      else
      {
        WriteSample(to + size_t(d) * bytes, bytes, sum / count);
      }
    }
  }
}

// The buffer never shrinks, and a failed growth leaves the old block and its capacity valid.
bool PCM_BUFFER::ReserveMixBuffer(uint32_t bytes)
{
  if (bytes <= m_MixCapacity)
    return true;
  auto* grown = static_cast<uint8_t*>(std::realloc(m_MixBuffer, bytes));
  if (!grown)
    return false;
  m_MixBuffer = grown;
  m_MixCapacity = bytes;
  return true;
}

int32_t PCM_BUFFER::MulDiv(int64_t number, int64_t numerator, int64_t denominator)
{
  if (denominator <= 0 || number <= 0 || numerator <= 0)
    return 0;
  // Both factors fit in 32 bits where it is used; the product in 64.
  const unsigned __int128 product = (unsigned __int128)uint64_t(number) * uint64_t(numerator);
  // Adding half the denominator rounds to nearest, halves upward: 10 x 1 / 4 becomes 12 / 4 = 3.
  const unsigned __int128 result = (product + uint64_t(denominator) / 2) / uint64_t(denominator);
  return result > INT32_MAX ? INT32_MAX : int32_t(result);
}
