// WAV sources: the RIFF walk over a multimedia handle, plain PCM reads and
// the positioning shared with AVI sound.
#include "audio/pcm_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/file_reader.h"

namespace
{
constexpr FOURCC WAVE_TYPE = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC FMT_ID = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC DATA_ID = mmioFOURCC('d', 'a', 't', 'a');

// The compressed formats a WAV may hold; they are decoded through the
// converter when a driver lists them.
constexpr uint16_t COMPRESSED_TAGS[] = {2,   16,  17,  18,  19,  20,  23,  24,  32,  51,  56,   57,
                                        59,  64,  100, 101, 151, 256, 293, 368, 512, 528, 4097};

bool IsCompressedTag(uint16_t tag)
{
  return std::find(std::begin(COMPRESSED_TAGS), std::end(COMPRESSED_TAGS), tag) != std::end(COMPRESSED_TAGS);
}

} // namespace

bool PCM_BUFFER::FailToOpen(const char* name, const char* why)
{
  LogMessage("%s: %s\n", name ? name : "sound", why);
  return false;
}

bool PCM_BUFFER::ReadSourceFormat(const WAVEFORMATEX& stored, uint32_t chunkSize, const char* name)
{
  // The extra bytes must lie within the chunk; a 16-byte record has none.
  uint16_t extra = 0;
  if (chunkSize >= 18)
  {
    if (mmioRead(m_Mmio, reinterpret_cast<char*>(&extra), 2) != 2)
      return FailToOpen(name, "the format chunk is cut short");
    if (uint32_t(extra) + 18 > chunkSize)
      return FailToOpen(name, "the format's extra size exceeds its chunk");
  }
  m_SourceFormat = static_cast<WAVEFORMATEX*>(std::calloc(sizeof(WAVEFORMATEX) + extra, 1));
  if (!m_SourceFormat)
    return FailToOpen(name, "out of memory");
  *m_SourceFormat = stored;
  m_SourceFormat->cbSize = extra;
  if (extra && mmioRead(m_Mmio, reinterpret_cast<char*>(m_SourceFormat + 1), extra) != extra)
    return FailToOpen(name, "the format's extra bytes are cut short");
  return true;
}

bool PCM_BUFFER::CompletePcmFormat(WAVEFORMATEX& format)
{
  if (format.nChannels < 1 || format.nChannels > 32 || format.nSamplesPerSec < 1 || format.nSamplesPerSec > 768000)
    return false;
  if (format.wBitsPerSample < 8 || format.wBitsPerSample > 32 || format.wBitsPerSample % 8)
    return false;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nBlockAlign = uint16_t(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.cbSize = 0;
  return true;
}

bool PCM_BUFFER::OpenWav(const char* name, FILEREADER* reader)
{
  m_FormatTag = PCM_SOURCE_RIFF;
  if (!OpenRiffFile(name, reader))
    return FailToOpen(name, "the file cannot be opened");
  m_RiffChunk = {};
  if (mmioDescend(m_Mmio, &m_RiffChunk, nullptr, 0) != 0 || m_RiffChunk.ckid != FOURCC_RIFF ||
      m_RiffChunk.fccType != WAVE_TYPE)
    return FailToOpen(name, "not a RIFF WAVE file");
  MMCKINFO fmt;
  fmt.ckid = FMT_ID;
  if (mmioDescend(m_Mmio, &fmt, &m_RiffChunk, MMIO_FINDCHUNK) != 0)
    return FailToOpen(name, "no \"fmt \" chunk");
  // An old 14-byte record lacks the bits per sample.
  if (fmt.cksize < 16)
    return FailToOpen(name, "the \"fmt \" chunk is too short");
  WAVEFORMATEX stored{};
  if (mmioRead(m_Mmio, reinterpret_cast<char*>(&stored), 16) != 16)
    return FailToOpen(name, "the \"fmt \" chunk is cut short");
  stored.cbSize = 0;

  if (stored.wFormatTag == WAVE_FORMAT_PCM)
  {
    if (!CompletePcmFormat(stored))
      return FailToOpen(name, "unusable PCM format");
    ApplyMixDown(stored);
    if (!m_Format || !SeekRiff(0))
      return FailToOpen(name, "no \"data\" chunk");
    m_Duration = MulDiv(m_ChunkLength, 1000, stored.nAvgBytesPerSec);
    // The length in whole milliseconds, but never past the data's last frame.
    const uint32_t frames = m_ChunkLength / stored.nBlockAlign;
    m_ByteCount = std::min(uint32_t(MulDiv(m_Format->nAvgBytesPerSec, m_Duration, 1000)),
                           frames * m_Format->nBlockAlign);
    return true;
  }
  if (!IsCompressedTag(stored.wFormatTag))
    return FailToOpen(name, "unknown sound format");
  if (stored.nChannels < 1 || stored.nBlockAlign < 1 || stored.nAvgBytesPerSec < 1 || stored.nSamplesPerSec < 1)
    return FailToOpen(name, "unusable compressed format");
  if (!ReadSourceFormat(stored, fmt.cksize, name))
    return false;
  m_FormatTag = PCM_SOURCE_ACM;
  if (!SeekRiff(0))
    return FailToOpen(name, "no \"data\" chunk");
  m_Duration = MulDiv(m_ChunkLength, 1000, stored.nAvgBytesPerSec);
  return OpenAcm() || FailToOpen(name, "no converter for its format");
}

bool PCM_BUFFER::SelectChunk(uint32_t index)
{
  if (!m_Mmio)
    return false;
  if (m_AviChunks)
  {
    if (index >= m_AviChunkCount)
      return false;
    const AVI_CHUNK& chunk = m_AviChunks[index];
    if (mmioSeek(m_Mmio, int32_t(chunk.dwDataOffset), 0) < 0)
      return false;
    m_ChunkIndex = index;
    m_ChunkLength = chunk.cksize;
    m_ChunkPos = 0;
    return true;
  }
  if (index != 0)
    return false;
  if (mmioSeek(m_Mmio, 0, 0) != 0)
    return false;
  MMCKINFO riff;
  if (mmioDescend(m_Mmio, &riff, nullptr, 0) != 0 || riff.ckid != FOURCC_RIFF)
    return false;
  m_RiffChunk = riff;
  m_DataChunk = {};
  m_DataChunk.ckid = DATA_ID;
  if (mmioDescend(m_Mmio, &m_DataChunk, &m_RiffChunk, MMIO_FINDCHUNK) != 0)
    return false;
  // A size that claims more than the file holds ends at the file's end.
  const int64_t held = std::max<int64_t>(0, m_FileSize - int64_t(m_DataChunk.dwDataOffset));
  m_ChunkLength = uint32_t(std::min<int64_t>(m_DataChunk.cksize, held));
  m_ChunkIndex = 0;
  m_ChunkPos = 0;
  return true;
}

bool PCM_BUFFER::SeekRiff(int32_t milliseconds)
{
  m_SourceEnded = false;
  if (!m_Mmio || !SelectChunk(0))
    return false;
  const WAVEFORMATEX* stored = m_SourceFormat ? m_SourceFormat : m_Format;
  if (!stored)
    return false;
  int64_t bytes = MulDiv(milliseconds, stored->nAvgBytesPerSec, 1000);
  if (bytes <= 0)
    return true;
  const uint32_t align = stored->nBlockAlign ? stored->nBlockAlign : 1;
  if (m_AviChunks)
  {
    // A position past the end wraps, as the chunk walk does; with no sound
    // in any chunk there is nowhere to go.
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_AviChunkCount; ++i)
      total += m_AviChunks[i].cksize;
    if (total == 0)
      return true;
    bytes = int64_t(uint64_t(bytes) % total);
    uint32_t index = 0;
    while (m_AviChunks[index].cksize < bytes)
    {
      bytes -= m_AviChunks[index].cksize;
      index = (index + 1) % m_AviChunkCount;
    }
    const uint32_t offset = uint32_t(bytes) - uint32_t(bytes) % align;
    if (!SelectChunk(index) || mmioSeek(m_Mmio, int32_t(m_AviChunks[index].dwDataOffset + offset), 0) < 0)
      return false;
    m_ChunkPos = offset;
    return true;
  }
  // Past the end of the data: at its end.
  uint32_t offset = uint32_t(std::min<int64_t>(bytes, m_ChunkLength));
  offset -= offset % align;
  if (mmioSeek(m_Mmio, int32_t(m_DataChunk.dwDataOffset + offset), 0) < 0)
    return false;
  m_ChunkPos = offset;
  return true;
}

bool PCM_BUFFER::ReadRiffData(uint8_t* destination, uint32_t size, bool loop, uint8_t silence, uint32_t& real)
{
  real = 0;
  if (!m_Mmio || (!destination && size))
    return false;
  uint32_t done = 0;
  // Bytes read since the last return to the start: a source with nothing in
  // it must not loop forever.
  bool progress = true;
  while (done < size)
  {
    if (m_ChunkPos >= m_ChunkLength)
    {
      if (SelectChunk(m_ChunkIndex + 1))
        continue;
      if (loop && progress)
      {
        if (!SeekRiff(0))
          return false;
        progress = false;
        continue;
      }
      // The end: the next play starts at the beginning; the rest is silence.
      SelectChunk(0);
      std::memset(destination + done, silence, size - done);
      return true;
    }
    const uint32_t wanted = std::min(m_ChunkLength - m_ChunkPos, size - done);
    const int32_t read = mmioRead(m_Mmio, reinterpret_cast<char*>(destination + done), int32_t(wanted));
    if (read < 0)
      return false;
    if (uint32_t(read) < wanted)
    {
      // The file ended before the chunk did: the chunk ends here.
      m_ChunkLength = m_ChunkPos + uint32_t(read);
    }
    if (read > 0)
      progress = true;
    m_ChunkPos += uint32_t(read);
    done += uint32_t(read);
    real += uint32_t(read);
  }
  return true;
}

bool PCM_BUFFER::ReadRiff(void* destination, uint32_t size, bool loop)
{
  if (!m_Mmio || !destination)
    return false;
  auto* out = static_cast<uint8_t*>(destination);
  // Compressed bytes (read for the converter or the MP3 chain) are padded
  // with zeros, PCM with its own silence.
  const uint8_t silence = m_FormatTag == PCM_SOURCE_RIFF ? GetSilenceByte() : 0;
  uint32_t real = 0;
  if (!IsMixingDown())
    return ReadRiffData(out, size, loop, silence, real);

  const uint32_t outAlign = m_Format->nBlockAlign;
  const uint32_t inAlign = m_SourceFormat->nBlockAlign;
  const uint32_t frames = size / outAlign;
  const uint64_t scratch = uint64_t(frames) * inAlign;
  if (scratch > UINT32_MAX || !ReserveMixBuffer(uint32_t(scratch)))
    return false;
  if (!ReadRiffData(m_MixBuffer, uint32_t(scratch), loop, silence, real))
    return false;
  // Only the frames that came from the file are mixed; the rest is silence.
  const uint32_t mixed = std::min(frames, real / inAlign);
  MixDown(m_MixBuffer, out, mixed);
  std::memset(out + size_t(mixed) * outAlign, silence, size - size_t(mixed) * outAlign);
  return true;
}
