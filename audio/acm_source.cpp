// Compressed WAV and AVI sound: converted to PCM through the converter in
// steps of at most 20000 compressed bytes, the output kept in the store.
#include "audio/pcm_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/acm_converter.h"
#include "core/diagnostics.h"

namespace
{
constexpr uint32_t MAX_CHUNK_BYTES = 20000;
// One step's output: far above what any converter makes of 20000 bytes.
constexpr uint32_t MAX_STORE_BYTES = 64u << 20;
} // namespace

bool PCM_BUFFER::OpenAcm()
{
  if (!m_SourceFormat || !m_Mmio)
    return false;
  ACM_CONVERTER& converter = ACM_CONVERTER::Get();
  HACMDRIVERID id = converter.FindDriverForTag(m_SourceFormat->wFormatTag);
  if (!id)
    return false;
  m_AcmDriver = converter.OpenDriver(id);
  if (!m_AcmDriver)
    return false;

  const uint32_t formatSize = std::max<uint32_t>(converter.GetMaxFormatSize(), sizeof(WAVEFORMATEX));
  std::free(m_Format);
  m_Format = static_cast<WAVEFORMATEX*>(std::calloc(formatSize, 1));
  if (!m_Format)
    return false;
  m_Format->wFormatTag = WAVE_FORMAT_PCM;
  m_Format->nSamplesPerSec = m_SourceFormat->nSamplesPerSec;
  m_Format->nChannels = m_SourceFormat->nChannels;
  if (m_MaxChannels && m_MaxChannels < m_Format->nChannels)
    m_Format->nChannels = uint16_t(m_MaxChannels);
  if (!converter.SuggestFormat(m_AcmDriver, m_SourceFormat, m_Format, formatSize,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                   ACM_FORMATSUGGESTF_NSAMPLESPERSEC))
    return false;
  if (m_Format->wFormatTag != WAVE_FORMAT_PCM || m_Format->nBlockAlign == 0 || m_Format->nAvgBytesPerSec == 0)
    return false;
  m_AcmStream = converter.OpenStream(m_AcmDriver, m_SourceFormat, m_Format);
  if (!m_AcmStream)
    return false;

  // Half the data, at most 20000 bytes, in whole blocks (one block at least,
  // so that a very short sound still converts).
  const uint32_t align = std::max<uint32_t>(m_SourceFormat->nBlockAlign, 1);
  uint32_t chunk = uint32_t(MulDiv(m_SourceFormat->nAvgBytesPerSec, m_Duration, 1000)) / 2;
  chunk = std::min(chunk, MAX_CHUNK_BYTES);
  chunk -= chunk % align;
  m_ChunkSize = std::max(chunk, align);
  m_StoreCapacity = converter.DestinationSizeFor(m_AcmStream, m_ChunkSize);
  if (m_StoreCapacity == 0 || m_StoreCapacity > MAX_STORE_BYTES)
    return false;
  m_ChunkBuffer = static_cast<uint8_t*>(std::calloc(m_ChunkSize, 1));
  m_Store = static_cast<uint8_t*>(std::calloc(m_StoreCapacity, 1));
  if (!m_ChunkBuffer || !m_Store)
    return false;
  m_StoreRead = m_StoreWrite = m_Store;

  m_AcmHeader = {};
  m_AcmHeader.cbStruct = sizeof(ACMSTREAMHEADER);
  m_AcmHeader.pbSrc = m_ChunkBuffer;
  m_AcmHeader.cbSrcLength = m_ChunkSize;
  m_AcmHeader.pbDst = m_Store;
  m_AcmHeader.cbDstLength = m_StoreCapacity;
  if (!converter.PrepareHeader(m_AcmStream, &m_AcmHeader))
    return false;
  m_AcmHeaderPrepared = true;

  // The length the header claims, but never more than the file's data
  // converts to.
  uint64_t dataBytes = 0;
  if (m_AviChunks)
    for (uint32_t i = 0; i < m_AviChunkCount; ++i)
      dataBytes += m_AviChunks[i].cksize;
  else
    dataBytes = m_ChunkLength;
  m_ByteCount = uint32_t(MulDiv(m_Format->nAvgBytesPerSec, m_Duration, 1000));
  const uint64_t blocks = (dataBytes + align - 1) / align;
  const uint64_t perBlock = converter.DestinationSizeFor(m_AcmStream, align);
  if (perBlock && blocks * perBlock < m_ByteCount)
  {
    m_ByteCount = uint32_t(blocks * perBlock);
    m_Duration = MulDiv(m_ByteCount, 1000, m_Format->nAvgBytesPerSec);
  }
  return true;
}

bool PCM_BUFFER::ReadAcm(void* destination, uint32_t size, bool loop)
{
  if (!m_Mmio || !destination || !m_AcmStream || !m_SourceFormat)
    return false;
  auto* out = static_cast<uint8_t*>(destination);
  const uint32_t align = std::max<uint32_t>(m_SourceFormat->nBlockAlign, 1);
  uint32_t filled = 0;
  bool pad = false;
  while (filled < size)
  {
    CopyFromStore(out, pad, size, filled);
    if (filled >= size)
      break;
    // The store is empty: after the last step, silence; else convert the
    // next step of compressed bytes.
    if (m_SourceEnded)
    {
      m_SourceEnded = false;
      pad = true;
      continue;
    }
    uint32_t real = 0;
    if (!ReadRiffData(m_ChunkBuffer, m_ChunkSize, loop, 0, real))
      return false;
    // At the end of the data only what came from the file is converted:
    // zeros are not silence in every format.
    const uint32_t source = loop ? m_ChunkSize : real;
    m_StoreRead = m_StoreWrite = m_Store;
    if (source == 0)
    {
      pad = true;
      continue;
    }
    m_AcmHeader.cbSrcLength = source;
    m_AcmHeader.cbSrcLengthUsed = 0;
    m_AcmHeader.cbDstLength = m_StoreCapacity;
    m_AcmHeader.cbDstLengthUsed = 0;
    const DWORD flags = source % align == 0 ? ACM_STREAMCONVERTF_BLOCKALIGN : 0;
    if (acmStreamConvert(m_AcmStream, &m_AcmHeader, flags) != 0)
    {
      LogMessage("%s: the sound cannot be converted\n", m_Filename[0] ? m_Filename : "sound");
      return false;
    }
    m_StoreWrite = m_Store + std::min(m_AcmHeader.cbDstLengthUsed, m_StoreCapacity);
    if (m_AcmHeader.cbDstLengthUsed == 0)
      pad = true;
    else if (source < m_ChunkSize)
      m_SourceEnded = true;
  }
  return true;
}
