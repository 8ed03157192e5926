// AVI sound: the first audio stream of the header list, and an index of its
// chunks in the "movi" list, read through the RIFF reader.
#include "audio/pcm_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/diagnostics.h"

namespace
{
constexpr FOURCC AVI_TYPE = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC HDRL_TYPE = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC STRL_TYPE = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC MOVI_TYPE = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC STRH_ID = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC STRF_ID = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC AUDS_TYPE = mmioFOURCC('a', 'u', 'd', 's');

// The stream header fields the reader uses end with the length (at 32).
constexpr uint32_t STREAM_HEADER_NEEDED = 36;
// Chunk ids carry the stream number in two digits.
constexpr uint32_t MAX_STREAMS = 100;

uint32_t Field(const uint8_t* header, size_t offset)
{
  uint32_t value;
  std::memcpy(&value, header + offset, 4);
  return value;
}

} // namespace

bool PCM_BUFFER::OpenAvi(const char* name, FILEREADER* reader)
{
  if (!OpenRiffFile(name, reader))
    return FailToOpen(name, "the file cannot be opened");
  m_RiffChunk = {};
  if (mmioDescend(m_Mmio, &m_RiffChunk, nullptr, 0) != 0 || m_RiffChunk.ckid != FOURCC_RIFF ||
      m_RiffChunk.fccType != AVI_TYPE)
    return FailToOpen(name, "not a RIFF AVI file");
  m_DataChunk = {};
  m_DataChunk.fccType = HDRL_TYPE;
  if (mmioDescend(m_Mmio, &m_DataChunk, &m_RiffChunk, MMIO_FINDLIST) != 0)
    return FailToOpen(name, "no header list");

  m_StreamCount = 0;
  MMCKINFO list;
  for (;;)
  {
    list = {};
    list.fccType = STRL_TYPE;
    if (mmioDescend(m_Mmio, &list, &m_DataChunk, MMIO_FINDLIST) != 0)
      return FailToOpen(name, "no audio stream");
    MMCKINFO header;
    header.ckid = STRH_ID;
    if (mmioDescend(m_Mmio, &header, &list, MMIO_FINDCHUNK) != 0)
      return FailToOpen(name, "a stream without header");
    // Only what the chunk holds is read; the rest of the record stays zero.
    std::memset(m_StreamHeader, 0, sizeof(m_StreamHeader));
    const uint32_t wanted = std::min<uint32_t>(header.cksize, AVI_STREAM_HEADER_SIZE);
    if (wanted < STREAM_HEADER_NEEDED ||
        mmioRead(m_Mmio, reinterpret_cast<char*>(m_StreamHeader), int32_t(wanted)) != int32_t(wanted))
      return FailToOpen(name, "a stream header is cut short");
    if (++m_StreamCount > MAX_STREAMS)
      return FailToOpen(name, "too many streams");
    if (Field(m_StreamHeader, 0) == AUDS_TYPE)
      break;
    if (mmioAscend(m_Mmio, &list, 0) != 0)
      return FailToOpen(name, "no audio stream");
  }

  MMCKINFO formatChunk;
  formatChunk.ckid = STRF_ID;
  if (mmioDescend(m_Mmio, &formatChunk, &list, MMIO_FINDCHUNK) != 0 || formatChunk.cksize < 16)
    return FailToOpen(name, "no audio format");
  WAVEFORMATEX stored{};
  if (mmioRead(m_Mmio, reinterpret_cast<char*>(&stored), 16) != 16)
    return FailToOpen(name, "the audio format is cut short");
  stored.cbSize = 0;
  const uint32_t scale = Field(m_StreamHeader, 20);
  const uint32_t rate = Field(m_StreamHeader, 24);
  const uint32_t length = Field(m_StreamHeader, 32);
  if (rate == 0)
    return FailToOpen(name, "the audio stream has no rate");
  // Both fields are any 32-bit value: their product needs all 64 bits.
  const uint64_t units = uint64_t(scale) * length;
  m_Duration = MulDiv(int64_t(std::min<uint64_t>(units, INT64_MAX)), 1000, rate);

  if (stored.wFormatTag == WAVE_FORMAT_PCM)
  {
    if (!CompletePcmFormat(stored))
      return FailToOpen(name, "unusable PCM format");
    ApplyMixDown(stored);
    if (!m_Format)
      return FailToOpen(name, "out of memory");
    m_FormatTag = PCM_SOURCE_RIFF;
  }
  else if (stored.wFormatTag == WAVE_FORMAT_ADPCM || stored.wFormatTag == WAVE_FORMAT_MPEGLAYER3)
  {
    // MP3 of a varying bit rate states no bytes per second; its chunks and
    // the stream's length give the average below.
    const bool variable = stored.wFormatTag == WAVE_FORMAT_MPEGLAYER3 && stored.nAvgBytesPerSec == 0;
    if (stored.nChannels < 1 || stored.nSamplesPerSec < 1 || (stored.nAvgBytesPerSec < 1 && !variable))
      return FailToOpen(name, "unusable compressed format");
    if (!ReadSourceFormat(stored, formatChunk.cksize, name))
      return false;
    m_FormatTag = stored.wFormatTag;
  }
  else
  {
    return FailToOpen(name, "unknown audio format");
  }

  if (mmioAscend(m_Mmio, &m_DataChunk, 0) != 0)
    return FailToOpen(name, "the header list is cut short");
  MMCKINFO movi = {};
  movi.fccType = MOVI_TYPE;
  if (mmioDescend(m_Mmio, &movi, &m_RiffChunk, MMIO_FINDLIST) != 0)
    return FailToOpen(name, "no \"movi\" list");
  m_DataChunk = movi;

  char id[8];
  std::snprintf(id, sizeof(id), "%.2uwb", unsigned(m_StreamCount - 1));
  const FOURCC audioId = mmioFOURCC(id[0], id[1], id[2], id[3]);
  // Every chunk has an 8-byte header, so the file bounds the count.
  std::vector<AVI_CHUNK> chunks;
  uint64_t audioBytes = 0;
  for (;;)
  {
    MMCKINFO chunk;
    chunk.ckid = audioId;
    if (mmioDescend(m_Mmio, &chunk, &movi, MMIO_FINDCHUNK) != 0)
      break;
    // A chunk that claims more than the file holds ends at the file's end.
    const int64_t held = std::max<int64_t>(0, m_FileSize - int64_t(chunk.dwDataOffset));
    chunk.cksize = uint32_t(std::min<int64_t>(chunk.cksize, held));
    chunks.push_back({chunk.ckid, chunk.cksize, chunk.fccType, chunk.dwDataOffset, chunk.dwFlags});
    audioBytes += chunk.cksize;
    if (mmioAscend(m_Mmio, &chunk, 0) != 0)
      break;
  }
  if (chunks.empty())
    return FailToOpen(name, "no audio chunks");
  m_AviChunks = static_cast<AVI_CHUNK*>(std::malloc(chunks.size() * sizeof(AVI_CHUNK)));
  if (!m_AviChunks)
    return FailToOpen(name, "out of memory");
  std::memcpy(m_AviChunks, chunks.data(), chunks.size() * sizeof(AVI_CHUNK));
  m_AviChunkCount = uint32_t(chunks.size());

  if (m_FormatTag == PCM_SOURCE_RIFF)
  {
    // The header's length, but never more than the chunks hold.
    const uint32_t storedAlign = m_SourceFormat ? m_SourceFormat->nBlockAlign : m_Format->nBlockAlign;
    // With the usual scale of one block the header counts blocks; any other
    // scale counts time.
    const WAVEFORMATEX* storedFormat = m_SourceFormat ? m_SourceFormat : m_Format;
    uint64_t bytes = scale == storedAlign ? uint64_t(scale) * length
                                          : uint64_t(MulDiv(storedFormat->nAvgBytesPerSec, m_Duration, 1000));
    bytes = std::min(bytes, audioBytes);
    bytes -= bytes % storedAlign;
    if (IsMixingDown())
      bytes = bytes / storedAlign * m_Format->nBlockAlign;
    m_ByteCount = uint32_t(std::min<uint64_t>(bytes, INT32_MAX));
    m_Duration = std::min(m_Duration, MulDiv(m_ByteCount, 1000, m_Format->nAvgBytesPerSec));
  }
  else if (m_FormatTag == PCM_SOURCE_ACM)
  {
    m_Duration = std::min(m_Duration, MulDiv(int64_t(audioBytes), 1000, m_SourceFormat->nAvgBytesPerSec));
    if (!OpenAcm())
      return FailToOpen(name, "no converter for its format");
  }
  else
  {
    if (m_SourceFormat->nAvgBytesPerSec == 0)
    {
      if (m_Duration <= 0)
        return FailToOpen(name, "a varying bit rate without a length");
      const uint64_t average = (audioBytes * 1000 + uint64_t(m_Duration) - 1) / uint64_t(m_Duration);
      m_SourceFormat->nAvgBytesPerSec = uint32_t(std::clamp<uint64_t>(average, 1, UINT32_MAX));
    }
    m_Duration = std::min(m_Duration, MulDiv(int64_t(audioBytes), 1000, m_SourceFormat->nAvgBytesPerSec));
    if (!BuildMp3DecodeChain())
      return FailToOpen(name, "the MP3 decoder cannot be built");
  }
  return SeekSource(0) || FailToOpen(name, "cannot seek to its start");
}
