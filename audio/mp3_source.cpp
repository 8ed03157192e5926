// MP3 sources: the frame search, the header decode that gives the stored
// format and the duration, and the reading through the decoding chain (the
// program's source filter -> the Layer-3 decoder -> the program's renderer,
// which appends the PCM to the store).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/mp3_filters.h"
#include "audio/pcm_buffer.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "platform/gdi/gdi.h"

namespace
{

// The most bytes FindMp3Frame looks through.
constexpr int MP3_FRAME_SEARCH_LIMIT = 5000;
// The most compressed bytes of one delivery.
constexpr uint32_t MP3_CHUNK_LIMIT = 10000;
constexpr int64_t ID3V1_TAG_SIZE = 128;
// An ID3v2 tag's header (and its footer, when it has one).
constexpr int64_t ID3V2_HEADER_SIZE = 10;
// The most of a first frame that a Xing or VBRI header needs.
constexpr size_t MP3_FIRST_FRAME_READ = 64;
// The most PCM the store starts with: a whole chunk at the lowest bit rate
// decodes to well under it.
constexpr uint32_t MP3_STORE_LIMIT = 2u << 20;

struct MP3_HEADER
{
  bool mpeg1 = false;
  bool mpeg25 = false;
  int layer = 0;        // 1, 2 or 3
  int kbps = 0;
  int rate = 0;
  int channelMode = 0;  // 3: single channel
  bool padded = false;
  uint32_t frameSize = 0; // without the padding byte
};

// The first three bytes of a frame header as the frame search tests them.
// Besides the sync word, the version and a layer, the bit rate must be one of
// the table (neither free format, index 0, nor the forbidden index 15) and
// the sampling rate must not be the reserved index 3: anything else gives no
// frame size to step by.
bool IsFrameCandidate(const uint8_t* b)
{
  if (b[0] != 0xFF)
    return false;
  const int sync = b[1] >> 4;
  if (sync != 0xF && sync != 0xE)
    return false;
  // The version pair "01" (bit 4 clear, bit 3 set) is reserved.
  if (sync == 0xE && (b[1] & 0x08))
    return false;
  if (((b[1] >> 1) & 3) == 0)
    return false;
  const int bitRateIndex = b[2] >> 4;
  if (bitRateIndex == 0 || bitRateIndex == 0xF)
    return false;
  return ((b[2] >> 2) & 3) != 3;
}

// Decodes a frame header (at least 4 bytes); false for anything that is not
// a frame by IsFrameCandidate.
bool DecodeMp3Header(const uint8_t* b, MP3_HEADER& header)
{
  static const int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2 Layers II, III
  };
  static const int kRates[3] = {44100, 48000, 32000};

  if (!IsFrameCandidate(b))
    return false;
  header.mpeg1 = (b[1] & 0x08) != 0;
  header.mpeg25 = !header.mpeg1 && (b[1] & 0x10) == 0;
  header.layer = 4 - ((b[1] >> 1) & 3);
  const int table = header.mpeg1 ? header.layer - 1 : (header.layer == 1 ? 3 : 4);
  header.kbps = kBitRates[table][b[2] >> 4];
  header.rate = kRates[(b[2] >> 2) & 3] / (header.mpeg1 ? 1 : (header.mpeg25 ? 4 : 2));
  header.padded = (b[2] & 0x02) != 0;
  header.channelMode = b[3] >> 6;
  if (header.kbps <= 0 || header.rate <= 0)
    return false;
  const uint32_t kbps = uint32_t(header.kbps);
  const uint32_t rate = uint32_t(header.rate);
  if (header.layer == 1)
    header.frameSize = 4 * (12000 * kbps / rate);
  else if (header.layer == 2 || header.mpeg1)
    header.frameSize = 144000 * kbps / rate;
  else
    header.frameSize = 72000 * kbps / rate;
  return header.frameSize > 0;
}

// The frame's full length in bytes, its padding included (a Layer I slot is
// four bytes).
uint32_t PaddedFrameSize(const MP3_HEADER& header)
{
  return header.frameSize + (header.padded ? (header.layer == 1 ? 4 : 1) : 0);
}

// PCM frames one MP3 frame holds.
int SamplesPerFrame(const MP3_HEADER& header)
{
  if (header.layer == 1)
    return 384;
  if (header.layer == 2 || header.mpeg1)
    return 1152;
  return 576;
}

// The bytes of the ID3v2 tag whose header is `b`, its header and footer
// included; 0 when `b` is no such header. The tag's size is stored in four
// groups of seven bits, so that no byte of it looks like a frame's sync.
int64_t Id3v2TagSize(const uint8_t* b)
{
  if (std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80))
    return 0;
  const int64_t body = (int64_t(b[6]) << 21) | (int64_t(b[7]) << 14) | (int64_t(b[8]) << 7) | b[9];
  const bool footer = b[3] >= 4 && (b[5] & 0x10) != 0;
  return ID3V2_HEADER_SIZE + body + (footer ? ID3V2_HEADER_SIZE : 0);
}

uint32_t BigEndian32(const uint8_t* b)
{
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// The number of sound frames that a Xing ("Xing" or "Info") or VBRI header in
// the first frame counts, that frame not among them; 0 when it holds none.
// A file of varying bit rate starts with such a frame, whose own bit rate
// says nothing of the others'.
uint32_t CountedFrames(const uint8_t* frame, size_t size, const MP3_HEADER& header)
{
  if (header.layer != 3)
    return 0;
  // The Xing header follows the frame's side information.
  const bool mono = header.channelMode == 3;
  const size_t xing = 4 + (header.mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (xing + 12 <= size && (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0))
    return (BigEndian32(frame + xing + 4) & 1) ? BigEndian32(frame + xing + 8) : 0;
  // VBRI stands 32 bytes after the header: its version, delay and quality,
  // the byte count, then the frame count.
  constexpr size_t VBRI_AT = 36;
  if (VBRI_AT + 18 <= size && std::memcmp(frame + VBRI_AT, "VBRI", 4) == 0)
    return BigEndian32(frame + VBRI_AT + 14);
  return 0;
}

bool SeekTo(FILEREADER* stream, int64_t offset)
{
  if (offset < 0)
    return false;
  return stream->Seek(int32_t(uint32_t(uint64_t(offset) & 0xFFFFFFFFu)), int32_t(uint32_t(uint64_t(offset) >> 32)),
                      0) == 0;
}

bool ReadExactly(FILEREADER* stream, void* destination, size_t size)
{
  return stream->Read(destination, 1, size) == size;
}

bool Mp3Error(const char* text)
{
  LogMessage("PCM_BUFFER: %s\n", text);
  return false;
}

} // namespace

int64_t PCM_BUFFER::FindMp3Frame()
{
  if (!m_Stream)
    return -1;
  const int64_t start = m_Stream->Tell();
  if (start < 0)
    return -1;
  int64_t found = -1;
  for (int attempt = 0; attempt < MP3_FRAME_SEARCH_LIMIT; ++attempt)
  {
    const int64_t position = start + attempt;
    uint8_t bytes[4] = {};
    if (!SeekTo(m_Stream, position) || !ReadExactly(m_Stream, bytes, 3))
      break;
    if (!IsFrameCandidate(bytes))
      continue;
    if (m_FrameSize == 0)
    {
      found = position;
      break;
    }
    // A frame is confirmed by the header that follows it. The next header
    // lies where this frame ends, its own padding byte included: most frames
    // of a constant bit rate carry one, so the bare size would miss them.
    MP3_HEADER header;
    bytes[3] = 0;
    uint32_t length = m_FrameSize;
    if (DecodeMp3Header(bytes, header))
      length = PaddedFrameSize(header);
    uint8_t next[3] = {};
    if (SeekTo(m_Stream, position + length) && ReadExactly(m_Stream, next, 3) && IsFrameCandidate(next))
    {
      found = position;
      break;
    }
  }
  SeekTo(m_Stream, start);
  return found;
}

bool PCM_BUFFER::OpenMp3(const char* name, FILEREADER* reader)
{
  m_FormatTag = PCM_SOURCE_MP3;
  if (!name || !reader)
    return Mp3Error("no MP3 file to open");
  delete m_Stream;
  m_Stream = reader->Clone();
  if (!m_Stream)
    return Mp3Error("cannot clone the reader");
  if (!m_Stream->OpenFile(name, FILE_MODE_BINARY))
    return Mp3Error("cannot open the MP3 file");

  // The sound begins after the ID3v2 tags: text in a tag (a UTF-16 byte
  // order mark before a "T", say) can look like a frame header.
  m_SoundStart = 0;
  for (;;)
  {
    uint8_t tag[ID3V2_HEADER_SIZE];
    if (!SeekTo(m_Stream, m_SoundStart) || !ReadExactly(m_Stream, tag, sizeof(tag)))
      break;
    const int64_t tagSize = Id3v2TagSize(tag);
    if (tagSize == 0)
      break;
    m_SoundStart += tagSize;
  }
  if (!SeekTo(m_Stream, m_SoundStart))
    return Mp3Error("cannot seek in the MP3 file");

  m_FrameSize = 0;
  const int64_t first = FindMp3Frame();
  if (first < 0)
    return Mp3Error("no MP3 frame header found");

  // The frame header and one more byte at least; as much as a Xing or VBRI
  // header needs when the file holds it.
  uint8_t header[MP3_FIRST_FRAME_READ] = {};
  if (!SeekTo(m_Stream, first))
    return Mp3Error("cannot read the MP3 frame header");
  const size_t headerBytes = m_Stream->Read(header, 1, sizeof(header));
  if (headerBytes < 5)
    return Mp3Error("cannot read the MP3 frame header");

  if (m_Stream->Seek(0, 0, 2) != 0)
    return Mp3Error("cannot seek in the MP3 file");
  int64_t size = m_Stream->Tell();
  if (size <= 0)
    return Mp3Error("cannot seek in the MP3 file");
  // An ID3v1 tag at the end is no sound.
  if (size >= ID3V1_TAG_SIZE)
  {
    char tag[ID3V1_TAG_SIZE];
    if (!SeekTo(m_Stream, size - ID3V1_TAG_SIZE) || !ReadExactly(m_Stream, tag, sizeof(tag)))
      return Mp3Error("cannot read the end of the MP3 file");
    if (std::memcmp(tag, "TAG", 3) == 0)
      size -= ID3V1_TAG_SIZE;
  }
  if (!SeekTo(m_Stream, m_SoundStart))
    return Mp3Error("cannot seek in the MP3 file");
  m_FileSize = size;

  MP3_HEADER decoded;
  if (!DecodeMp3Header(header, decoded))
    return Mp3Error("not an MP3 frame header");

  // Without a count, every frame is taken to be as long as the first.
  const double soundBytes = double(std::max<int64_t>(size - m_SoundStart, 0));
  // Every frame holds its 4-byte header at least: a larger count is a lie.
  uint32_t counted = CountedFrames(header, headerBytes, decoded);
  if (double(counted) > soundBytes / 4)
    counted = 0;
  const double frames = counted ? double(counted) : soundBytes / double(decoded.frameSize);
  const double milliseconds = double(SamplesPerFrame(decoded)) * 1000.0 / decoded.rate * frames;
  m_Duration = int32_t(std::min(milliseconds, double(INT32_MAX)));
  m_FrameSize = decoded.frameSize;
  // With counted frames the rate is the file's average, which seeking and
  // the chunk sizes go by; else that of the first frame.
  uint32_t bytesPerSecond = uint32_t(decoded.kbps) * 1000 / 8;
  if (counted && milliseconds >= 1.0)
    bytesPerSecond = uint32_t(std::clamp(soundBytes * 1000.0 / milliseconds, 1.0, double(UINT32_MAX)));

  auto* format = static_cast<MPEGLAYER3WAVEFORMAT*>(std::calloc(1, sizeof(MPEGLAYER3WAVEFORMAT)));
  if (!format)
    return Mp3Error("out of memory");
  std::free(m_SourceFormat);
  m_SourceFormat = &format->wfx;
  format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  format->wfx.nChannels = decoded.channelMode == 3 ? 1 : 2;
  format->wfx.nSamplesPerSec = uint32_t(decoded.rate);
  format->wfx.nAvgBytesPerSec = bytesPerSecond;
  format->wfx.nBlockAlign = 4;
  format->wfx.wBitsPerSample = 0;
  format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  format->wID = MPEGLAYER3_ID_MPEG;
  format->fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  format->nBlockSize = uint16_t(m_FrameSize);
  format->nFramesPerBlock = 1;
  format->nCodecDelay = 0;
  return BuildMp3DecodeChain();
}

bool PCM_BUFFER::SeekMp3(int32_t milliseconds)
{
  if (!m_Stream || !m_SourceFormat)
    return false;
  int64_t offset = m_SoundStart + (int64_t(std::max(milliseconds, 0)) * m_SourceFormat->nAvgBytesPerSec + 500) / 1000;
  // A time past the estimated length ends at the sound's end.
  offset = std::min(offset, m_FileSize);
  if (!SeekTo(m_Stream, offset))
    return false;
  if (offset != m_SoundStart)
  {
    const int64_t frame = FindMp3Frame();
    if (frame >= 0 && !SeekTo(m_Stream, frame))
      return false;
  }
  // What the store holds came from before the seek.
  m_StoreRead = m_StoreWrite = m_Store;
  m_Discontinuity = true;
  return true;
}

bool PCM_BUFFER::BuildMp3DecodeChain()
{
  if (!m_SourceFormat || m_SourceFormat->nAvgBytesPerSec == 0)
    return Mp3Error("no MP3 format to decode");
  const WAVEFORMATEX& stored = *m_SourceFormat;

  // Half the compressed sound per delivery, so that a short sound is not
  // decoded in one go, but never more than the limit.
  const int64_t compressed = int64_t(stored.nAvgBytesPerSec) * std::max<int64_t>(m_Duration, 0) / 1000 / 2;
  const uint32_t align = std::max<uint32_t>(stored.nBlockAlign, 1);
  uint32_t chunk = uint32_t(std::min<int64_t>(compressed, MP3_CHUNK_LIMIT));
  chunk -= chunk % align;
  if (chunk == 0)
    chunk = std::min(align, MP3_CHUNK_LIMIT);
  m_ChunkSize = chunk;

  HRESULT result = CoCreateInstance(CLSID_MP3DecoderFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&m_Decoder));
  if (FAILED(result) || !m_Decoder)
  {
    m_Decoder = nullptr;
    result = CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&m_Decoder));
  }
  if (FAILED(result) || !m_Decoder)
  {
    m_Decoder = nullptr;
    return Mp3Error("no MPEG Layer-3 decoder");
  }

  m_SourceFilter = new HVSourceFilter();
  m_SourceFilter->AddRef();
  if (!m_SourceFilter->AddOutputPin(long(m_ChunkSize), HV_PIN_KIND_AUDIO))
    return Mp3Error("cannot add the source pin");
  m_RendererFilter = new HVRendererFilter(this);
  m_RendererFilter->AddRef();

  if (FAILED(m_Decoder->FindPin("In", &m_DecoderIn)) || !m_DecoderIn)
    return Mp3Error("the decoder has no input pin");
  m_SourcePin = m_SourceFilter->GetPin(0);
  if (!m_SourcePin)
    return Mp3Error("the source filter has no pin");
  m_SourcePin->AddRef();

  AM_MEDIA_TYPE type;
  if (FAILED(CreateAudioMediaType(m_SourceFormat, &type, TRUE)))
    return Mp3Error("cannot describe the MP3 format");
  result = m_SourcePin->Connect(m_DecoderIn, &type);
  FreeMediaType(type);
  if (FAILED(result))
    return Mp3Error("the decoder refuses the MP3 format");

  if (FAILED(m_Decoder->FindPin("Out", &m_DecoderOut)) || !m_DecoderOut)
    return Mp3Error("the decoder has no output pin");
  m_RendererIn = m_RendererFilter->GetInputPin();
  m_RendererIn->AddRef();
  if (FAILED(m_DecoderOut->Connect(m_RendererIn, nullptr)))
    return Mp3Error("the decoder's output cannot be rendered");

  const WAVEFORMATEX* delivered = GetWaveFormat(&m_RendererFilter->GetConnectedType());
  if (!delivered || delivered->nAvgBytesPerSec == 0 || delivered->nBlockAlign == 0)
    return Mp3Error("no PCM format from the decoder");
  const size_t formatBytes = sizeof(WAVEFORMATEX) + delivered->cbSize;
  auto* format = static_cast<WAVEFORMATEX*>(std::malloc(formatBytes));
  if (!format)
    return Mp3Error("out of memory");
  std::memcpy(format, delivered, formatBytes);
  std::free(m_Format);
  m_Format = format;

  const int byteCount = MulDiv(int(std::min<uint32_t>(m_Format->nAvgBytesPerSec, INT32_MAX)), m_Duration, 1000);
  if (byteCount < 0)
    return Mp3Error("the sound is too long");
  m_ByteCount = uint32_t(byteCount);

  // Room for one chunk's PCM; AppendData grows it when a chunk gives more.
  // A stored rate that lies (AVI headers) must not make a huge block of it:
  // no real chunk decodes to more than the cap.
  const double capacity = double(m_ChunkSize) / stored.nAvgBytesPerSec * m_Format->nAvgBytesPerSec;
  m_StoreCapacity = uint32_t(std::min(capacity, double(MP3_STORE_LIMIT)));
  std::free(m_Store);
  m_Store = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(m_StoreCapacity, 1), 1));
  if (!m_Store)
  {
    m_StoreCapacity = 0;
    return Mp3Error("out of memory");
  }
  m_StoreRead = m_StoreWrite = m_Store;

  if (FAILED(m_RendererFilter->Run(0)) || FAILED(m_Decoder->Run(0)))
    return Mp3Error("the decoding chain does not start");
  return true;
}

bool PCM_BUFFER::ReadMp3(void* destination, uint32_t size, bool loop)
{
  if ((!m_Stream && !m_AviChunks) || !destination)
    return false;
  auto* sourcePin = dynamic_cast<BASE_OUTPUT_PIN*>(m_SourcePin);
  if (!sourcePin || !m_Store)
    return false;
  auto* output = static_cast<uint8_t*>(destination);
  uint32_t filled = 0;
  bool pad = false;
  uint64_t silentBytes = 0;
  while (filled < size)
  {
    const uint32_t before = filled;
    CopyFromStore(output, pad, size, filled);
    if (filled != before || filled >= size)
      continue;
    // Padding always fills the rest: reaching here with it set means the
    // store cannot serve it, and nothing more is to come.
    if (pad)
    {
      std::memset(output + filled, GetSilenceByte(), size - filled);
      break;
    }

    IMediaSample* sample = nullptr;
    if (FAILED(sourcePin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
      return Mp3Error("no buffer to deliver MP3 data");
    if (FAILED(sample->GetPointer(&m_ChunkBuffer)) || !m_ChunkBuffer)
    {
      sample->Release();
      m_ChunkBuffer = nullptr;
      return Mp3Error("no buffer to deliver MP3 data");
    }
    const uint32_t chunk = std::min<uint32_t>(m_ChunkSize, uint32_t(std::max<long>(sample->GetSize(), 0)));
    bool delivered = true;
    bool end = false;
    if (m_AviChunks)
    {
      // The RIFF reader pads the end with zeros: a short read without loop
      // is the last delivery. It also goes back to the first chunk, for a
      // sound read whole; a stream reads on, so the reader stays at the end
      // (until a seek) and later reads stay silent as with an MP3 file.
      uint32_t real = 0;
      delivered = ReadRiffData(m_ChunkBuffer, chunk, loop, 0, real);
      if (delivered && real < chunk && !loop)
      {
        end = true;
        if (m_AviChunkCount > 0 && SelectChunk(m_AviChunkCount - 1))
          m_ChunkPos = m_ChunkLength;
      }
    }
    else
    {
      const bool discontinuity = m_Discontinuity;
      bool wrapped = false;
      uint32_t got = ReadMp3Bytes(m_ChunkBuffer, chunk);
      while (got < chunk && loop)
      {
        if (!SeekMp3(0))
          break;
        wrapped = true;
        const uint32_t more = ReadMp3Bytes(m_ChunkBuffer + got, chunk - got);
        if (more == 0)
          break;
        got += more;
      }
      // The last frame runs straight into the first: the decoder goes on
      // as with any next frame, and a reset here would drop the frame the
      // chunk began with.
      if (wrapped)
        m_Discontinuity = discontinuity;
      if (got < chunk)
      {
        std::memset(m_ChunkBuffer + got, 0, chunk - got);
        end = true;
      }
    }

    m_StoreRead = m_StoreWrite = m_Store;
    HRESULT result = E_FAIL;
    if (delivered)
    {
      sample->SetActualDataLength(long(chunk));
      sample->SetDiscontinuity(m_Discontinuity ? TRUE : FALSE);
      result = sourcePin->Deliver(sample);
    }
    sample->Release();
    m_ChunkBuffer = nullptr;
    if (!delivered)
      return Mp3Error("cannot read the MP3 data");
    if (FAILED(result))
      LogMessage("PCM_BUFFER: the MP3 decoder refused a chunk\n");
    m_Discontinuity = false;
    // After the input's end the rest is silence. A chunk that decodes to
    // nothing before it (a tag or junk ahead of the first frame, or a chunk
    // shorter than a frame) is followed by the next one; only a whole pass
    // over the input without any sound gives up.
    if (end)
      pad = true;
    else if (m_StoreRead != m_StoreWrite)
      silentBytes = 0;
    else if ((silentBytes += chunk) > CompressedBytes() + 2 * uint64_t(chunk))
      pad = true;
  }
  return true;
}

uint64_t PCM_BUFFER::CompressedBytes()
{
  if (!m_AviChunks)
    return uint64_t(std::max<int64_t>(m_FileSize, 0));
  uint64_t total = 0;
  for (uint32_t i = 0; i < m_AviChunkCount; ++i)
    total += m_AviChunks[i].cksize;
  // Chunk sizes may lie; the file holds no more than its length.
  if (m_Stream)
    total = std::min<uint64_t>(total, uint64_t(std::max<int64_t>(m_Stream->GetSize(), 0)));
  return total;
}

uint32_t PCM_BUFFER::ReadMp3Bytes(uint8_t* destination, uint32_t size)
{
  // The sound ends before an ID3v1 tag.
  const int64_t position = m_Stream->Tell();
  if (position < 0 || position >= m_FileSize)
    return 0;
  const uint32_t wanted = uint32_t(std::min<int64_t>(size, m_FileSize - position));
  return uint32_t(m_Stream->Read(destination, 1, wanted));
}

void PCM_BUFFER::CloseMp3Chain()
{
  if (m_RendererFilter)
    m_RendererFilter->Stop();
  if (m_Decoder)
    m_Decoder->Stop();
  for (IPin* pin : {m_SourcePin, m_DecoderIn, m_DecoderOut, m_RendererIn})
    if (pin)
      pin->Disconnect();
  for (IPin** pin : {&m_SourcePin, &m_DecoderIn, &m_DecoderOut, &m_RendererIn})
    if (*pin)
    {
      (*pin)->Release();
      *pin = nullptr;
    }
  if (m_Decoder)
  {
    m_Decoder->Release();
    m_Decoder = nullptr;
  }
  // Their last references: the filters go with them.
  if (m_SourceFilter)
  {
    m_SourceFilter->Release();
    m_SourceFilter = nullptr;
  }
  if (m_RendererFilter)
  {
    m_RendererFilter->Release();
    m_RendererFilter = nullptr;
  }
}
