// The converter API over the media module's sound decoders: one driver,
// present when the module loads, that decodes the compressed wave formats
// the module knows into 16-bit PCM of the same rate.
#include "platform/sound/acm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/media/media_backend.h"
#include "platform/sound/mmio.h" // MMSYSERR_NOERROR

// The one driver's identity (its address is the driver id).
struct ACM_DRIVER_ENTRY
{
  int m_Unused = 0;
};

// One is allocated per acmDriverOpen and its address is the handle. Streams keep no pointer to it,
// so closing a driver handle leaves streams opened with it working.
struct ACM_DRIVER
{
  int m_Unused = 0;
};

// What acmStreamOpen builds and acmStreamClose deletes. m_BlockAlign and m_SamplesPerBlock are
// divisors in acmStreamSize and acmStreamConvert, so a stream is handed out only after
// RefuseSource has shown both to be nonzero.
struct ACM_STREAM
{
  std::unique_ptr<AUDIO_CODEC_DECODER> m_Decoder;
  uint16_t m_SourceChannels = 0;
  uint16_t m_DestinationChannels = 0;
  DWORD m_BlockAlign = 0;      // compressed bytes per block
  DWORD m_SamplesPerBlock = 0; // frames each block decodes to
  // Scratch for acmStreamConvert, interleaved in source channels; kept in the stream so that its
  // capacity is reused between calls.
  std::vector<int16_t> m_Decoded;
};

namespace
{
// Our own version word: 1.2, build 0.
constexpr DWORD kVersion = 0x01020000;
// Formats whose fields are beyond any sound we play.
constexpr uint16_t kMaxChannels = 8;
// With at most 8 channels of 2 bytes, this keeps the PCM byte rate within a DWORD: 384000 * 16 =
// 6144000.
constexpr uint32_t kMaxRate = 384000;
// Caps how many bytes CodecFormat copies from behind the caller's record.
constexpr uint16_t kMaxExtra = 1024;

// The tags the driver can list, in its order, with their names and the
// size of their format block (the record and its usual extra bytes).
struct TAG_INFO
{
  uint16_t m_Tag;
  const char* m_Name;
  // Answered as cbFormatSize, and the largest one is what acmMetrics reports.
  DWORD m_FormatSize;
};
constexpr TAG_INFO kTags[] = {
    {WAVE_FORMAT_ADPCM, "Adaptive PCM", sizeof(WAVEFORMATEX) + 32},
    {WAVE_FORMAT_ALAW, "A-Law", sizeof(WAVEFORMATEX)},
    {WAVE_FORMAT_MULAW, "u-Law", sizeof(WAVEFORMATEX)},
    {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", sizeof(WAVEFORMATEX) + 2},
};

// Never opened or freed: callers get its address from acmDriverEnum and hand it back, and it is
// compared by address alone.
ACM_DRIVER_ENTRY g_Entry;

// Guards the set only, not the objects behind the handles, so a stream must not be closed while
// another call is still using it.
std::mutex g_HandleLock;
std::set<const void*> g_Handles; // open drivers and streams

void AddHandle(const void* handle)
{
  std::lock_guard<std::mutex> lock(g_HandleLock);
  g_Handles.insert(handle);
}

// The erase result decides who may delete: of two closes of the same handle, only one gets true.
bool RemoveHandle(const void* handle)
{
  std::lock_guard<std::mutex> lock(g_HandleLock);
  return g_Handles.erase(handle) > 0;
}

// Compares the address without dereferencing it, so a closed handle can be tested before anything
// is read through it.
bool IsHandle(const void* handle)
{
  std::lock_guard<std::mutex> lock(g_HandleLock);
  return handle && g_Handles.count(handle) > 0;
}

MEDIA_BACKEND* Backend()
{
  return GetMediaBackend();
}

// The tags the driver lists: those the backend decodes.
std::vector<const TAG_INFO*> DriverTags()
{
  // Filtering keeps the table's order but closes the gaps, so an index counts listed tags: if
  // A-Law is not decoded, u-Law moves from index 2 to 1. The pointers lead into the static table
  // and outlive the vector. Without a backend the list is empty.
  std::vector<const TAG_INFO*> tags;
  if (MEDIA_BACKEND* backend = Backend())
    for (const TAG_INFO& info : kTags)
      if (backend->CanDecodeAudioTag(info.m_Tag))
        tags.push_back(&info);
  return tags;
}

uint16_t ReadWord(const uint8_t* bytes)
{
  // Low byte first and one byte at a time, so the extra bytes need no alignment: F9 03 gives
  // 0x03F9, which is 1017.
  return uint16_t(bytes[0] | (bytes[1] << 8));
}

// Frames one block of `format` decodes to; 0 when its fields do not make
// whole blocks of that codec.
DWORD SamplesPerBlock(const WAVEFORMATEX& format)
{
  const DWORD channels = format.nChannels;
  const DWORD align = format.nBlockAlign;
  // The codec's extra bytes follow the record directly in the caller's memory; they may be read
  // only as far as cbSize says.
  const auto* extra = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
  switch (format.wFormatTag)
  {
  case WAVE_FORMAT_IMA_ADPCM:
  {
    // An IMA block opens with a 4-byte header per channel, so a block no longer than its headers
    // holds no packed data.
    if (channels > 2 || align <= 4 * channels)
      return 0;
    // The header carries one sample per channel, then data comes in 4-byte groups per channel, 8
    // samples to a group. A 1024-byte stereo block gives (1024 - 8) / 8 * 8 + 1 = 1017 frames; an
    // incomplete last group is dropped by the division.
    const DWORD whole = (align - 4 * channels) / (4 * channels) * 8 + 1;
    if (format.cbSize >= 2)
    {
      // The format may state a smaller count than the block could hold. Zero or a count too large
      // for the block is ignored in favour of the computed one.
      const DWORD stated = ReadWord(extra);
      if (stated > 0 && stated <= whole)
        return stated;
    }
    return whole;
  }
  case WAVE_FORMAT_ADPCM:
  {
    // Here the header takes 7 bytes per channel, and the format must bring at least 4 extra bytes,
    // which begin with the frames per block.
    if (channels > 2 || align <= 7 * channels || format.cbSize < 4)
      return 0;
    // Two samples per channel sit in the header and every later byte holds two more, shared among
    // the channels. A 256-byte mono block gives 249 * 2 + 2 = 500 frames.
    const DWORD whole = (align - 7 * channels) * 2 / channels + 2;
    const DWORD stated = ReadWord(extra);
    // Unlike IMA there is no fallback: a zero or oversized count makes the format refused.
    return stated > 0 && stated <= whole ? stated : 0;
  }
  case WAVE_FORMAT_ALAW:
  case WAVE_FORMAT_MULAW:
    // One byte per sample, so a block is a single frame with one byte for each channel.
    return align == channels ? 1 : 0;
  default:
    return 0;
  }
}

// Whether the source's plain fields are sound at all (the codec checks the rest).
bool IsPlausibleSource(const WAVEFORMATEX& source)
{
  // The nonzero channel count and block size matter beyond plausibility: later code divides by
  // both. PCM is turned away because there is nothing to decode.
  return source.wFormatTag != WAVE_FORMAT_PCM && source.nChannels >= 1 && source.nChannels <= kMaxChannels &&
         source.nSamplesPerSec >= 1 && source.nSamplesPerSec <= kMaxRate && source.nBlockAlign > 0 &&
         source.cbSize <= kMaxExtra;
}

AUDIO_CODEC_FORMAT CodecFormat(const WAVEFORMATEX& source)
{
  AUDIO_CODEC_FORMAT format;
  format.tag = source.wFormatTag;
  format.channels = source.nChannels;
  format.rate = source.nSamplesPerSec;
  format.bytesPerSecond = source.nAvgBytesPerSec;
  format.blockAlign = source.nBlockAlign;
  format.bitsPerSample = source.wBitsPerSample;
  const auto* extra = reinterpret_cast<const uint8_t*>(&source) + sizeof(WAVEFORMATEX);
  // Copies cbSize bytes from behind the record, so RefuseSource must have accepted the source
  // first; that bounds the size to kMaxExtra.
  format.extra.assign(extra, extra + source.cbSize);
  return format;
}

// What the driver answers for a source it cannot take.
MMRESULT RefuseSource(const WAVEFORMATEX& source)
{
  MEDIA_BACKEND* backend = Backend();
  if (!backend)
    return MMSYSERR_NODRIVER;
  // The order counts: SamplesPerBlock divides by the channel count, which IsPlausibleSource has to
  // find nonzero first.
  if (!IsPlausibleSource(source) || !backend->CanDecodeAudioTag(source.wFormatTag) || SamplesPerBlock(source) == 0)
    return ACMERR_NOTPOSSIBLE;
  return MMSYSERR_NOERROR;
}

bool IsDriverHandle(HACMDRIVER handle)
{
  return IsHandle(handle);
}

ACM_STREAM* StreamOf(HACMSTREAM stream)
{
  // Null, closed and unknown handles all come out as null, which the stream calls answer with
  // MMSYSERR_INVALHANDLE.
  return IsHandle(stream) ? stream : nullptr;
}

// Header fields the driver keeps while a header is prepared: the stream and
// the buffers and lengths it was prepared with, which later calls may not
// exceed.
enum
{
  // Indexes into dwReservedDriver, filled by acmStreamPrepareHeader and zeroed by
  // acmStreamUnprepareHeader.
  kReservedStream = 0,
  kReservedSource,
  kReservedSourceLength,
  kReservedDestination,
  kReservedDestinationLength,
};

bool IsPreparedFor(const ACMSTREAMHEADER& header, const ACM_STREAM* stream)
{
  // The stream is compared too, so a header prepared for one stream is refused by another.
  return (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) != 0 &&
         header.dwReservedDriver[kReservedStream] == reinterpret_cast<uintptr_t>(stream);
}

// Averages each frame's channels down to `to` channels: output channel d takes
// the source channels d, d + to, d + 2 to ...
void MixDown(const int16_t* in, size_t frames, int from, int to, int16_t* out)
{
  for (size_t f = 0; f < frames; ++f)
  {
    const int16_t* frame = in + f * from;
    for (int d = 0; d < to; ++d)
    {
      int sum = 0;
      int count = 0;
      // Three channels into two: output 0 averages channels 0 and 2, output 1 takes channel 1
      // alone. Since `to` never exceeds `from`, which acmStreamOpen enforces, count is at least 1
      // at the division below.
      for (int c = d; c < from; c += to)
      {
        sum += frame[c];
        ++count;
      }
      out[f * to + d] = int16_t(sum / count);
    }
  }
}
} // namespace

MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, DWORD flags)
{
  if (!callback)
    return MMSYSERR_INVALPARAM;
  (void)flags;
  // Without the media module the enumeration still succeeds, just with no call. With a single
  // driver there is nothing left to stop, so the callback's answer is not looked at.
  if (Backend())
    callback(&g_Entry, instance, ACMDRIVERDETAILS_SUPPORTF_CODEC);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetailsA(HACMDRIVERID driver, ACMDRIVERDETAILS* details, DWORD flags)
{
  if (driver != &g_Entry)
    return MMSYSERR_INVALHANDLE;
  // Only the size field has to be present; a shorter record than ours is filled as far as it
  // reaches.
  if (!details || details->cbStruct < sizeof(DWORD))
    return MMSYSERR_INVALPARAM;
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  if (!Backend())
    return MMSYSERR_NODRIVER;
  // Built zeroed on the side and copied as a prefix, so a short record is not overrun and the
  // strings keep their terminators.
  ACMDRIVERDETAILS full{};
  // Tells the caller how much was really written: a cbStruct of 24 gets 24 bytes back, a larger
  // one than ours gets our size.
  full.cbStruct = DWORD(std::min<size_t>(details->cbStruct, sizeof(ACMDRIVERDETAILS)));
  full.fccType = 0x63647561; // "audc"
  full.fccComp = 0;
  full.wMid = 1;
  full.wPid = 1;
  full.vdwACM = kVersion;
  full.vdwDriver = kVersion;
  full.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  full.cFormatTags = DWORD(DriverTags().size());
  full.cFilterTags = 0;
  std::strncpy(full.szShortName, "Varnel sound decoders", sizeof(full.szShortName) - 1);
  std::strncpy(full.szLongName, "Varnel ADPCM, A-Law and u-Law sound decoders", sizeof(full.szLongName) - 1);
  std::strncpy(full.szFeatures, "Decodes compressed wave sound to 16-bit PCM.", sizeof(full.szFeatures) - 1);
  std::memcpy(details, &full, full.cbStruct);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverOpen(HACMDRIVER* handle, HACMDRIVERID driver, DWORD flags)
{
  if (!handle)
    return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  if (driver != &g_Entry)
    return MMSYSERR_INVALHANDLE;
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  if (!Backend())
    return MMSYSERR_NODRIVER;
  auto opened = std::make_unique<ACM_DRIVER>();
  // Registered while the unique_ptr still owns it, so an insertion that throws frees the object
  // instead of leaking it.
  AddHandle(opened.get());
  *handle = opened.release();
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER handle, DWORD flags)
{
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  // The handle leaves the set before the object is deleted, so a second close fails here rather
  // than freeing it twice.
  if (!handle || !RemoveHandle(handle))
    return MMSYSERR_INVALHANDLE;
  std::unique_ptr<ACM_DRIVER> closed(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagDetailsA(HACMDRIVER handle, ACMFORMATTAGDETAILS* details, DWORD flags)
{
  // A null handle is accepted and means the one driver; only a non-null handle has to be open.
  if (handle && !IsDriverHandle(handle))
    return MMSYSERR_INVALHANDLE;
  if (!details || details->cbStruct < sizeof(ACMFORMATTAGDETAILS))
    return MMSYSERR_INVALPARAM;
  if (flags != ACM_FORMATTAGDETAILSF_INDEX && flags != ACM_FORMATTAGDETAILSF_FORMATTAG)
    return MMSYSERR_INVALFLAG;
  if (!Backend())
    return MMSYSERR_NODRIVER;
  const std::vector<const TAG_INFO*> tags = DriverTags();
  DWORD index = 0;
  if (flags == ACM_FORMATTAGDETAILSF_INDEX)
  {
    index = details->dwFormatTagIndex;
    // Running past the end answers differently from an unlisted tag below, so a caller can count
    // the index up from 0 until MMSYSERR_INVALPARAM.
    if (index >= tags.size())
      return MMSYSERR_INVALPARAM;
  }
  else
  {
    while (index < tags.size() && tags[index]->m_Tag != details->dwFormatTag)
      ++index;
    if (index >= tags.size())
      return ACMERR_NOTPOSSIBLE;
  }
  const TAG_INFO& info = *tags[index];
  details->cbStruct = sizeof(ACMFORMATTAGDETAILS);
  // Both lookups fill in index and tag alike, so a search by tag also yields its place in the
  // list.
  details->dwFormatTagIndex = index;
  details->dwFormatTag = info.m_Tag;
  details->cbFormatSize = info.m_FormatSize;
  details->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  details->cStandardFormats = 1;
  std::memset(details->szFormatTag, 0, sizeof(details->szFormatTag));
  std::strncpy(details->szFormatTag, info.m_Name, sizeof(details->szFormatTag) - 1);
  return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ object, UINT metric, void* value)
{
  if (object && object != &g_Entry && !IsHandle(object))
    return MMSYSERR_INVALHANDLE;
  if (!value)
    return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT)
    return MMSYSERR_NOTSUPPORTED;
  // Starting from the bare record gives a usable size even when no tag is listed. With ADPCM
  // listed, its 32 extra bytes make it the largest.
  DWORD largest = sizeof(WAVEFORMATEX);
  for (const TAG_INFO* info : DriverTags())
    largest = std::max(largest, info->m_FormatSize);
  std::memcpy(value, &largest, sizeof(largest));
  return MMSYSERR_NOERROR;
}

DWORD acmGetVersion()
{
  return kVersion;
}

MMRESULT acmFormatSuggest(HACMDRIVER handle, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD cbDestination, DWORD flags)
{
  constexpr DWORD kKnown = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                           ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  if (handle && !IsDriverHandle(handle))
    return MMSYSERR_INVALHANDLE;
  if (flags & ~kKnown)
    return MMSYSERR_INVALFLAG;
  // A destination smaller than the 16 bytes of a PCM format cannot hold the answer.
  if (!source || !destination || cbDestination < sizeof(WAVEFORMATEX) - sizeof(uint16_t))
    return MMSYSERR_INVALPARAM;
  if (const MMRESULT refused = RefuseSource(*source))
    return refused;
  // Starts as 16-bit PCM with the source's channels and rate. A flag then turns the matching
  // destination field into a demand; fields without a flag are ignored and overwritten.
  WAVEFORMATEX suggested{};
  suggested.wFormatTag = WAVE_FORMAT_PCM;
  suggested.nChannels = source->nChannels;
  suggested.nSamplesPerSec = source->nSamplesPerSec;
  suggested.wBitsPerSample = 16;
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
    return ACMERR_NOTPOSSIBLE;
  if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && destination->wBitsPerSample != 16)
    return ACMERR_NOTPOSSIBLE;
  if (flags & ACM_FORMATSUGGESTF_NCHANNELS)
  {
    // Fewer channels are made by averaging; more cannot be made.
    if (destination->nChannels < 1 || destination->nChannels > source->nChannels)
      return ACMERR_NOTPOSSIBLE;
    suggested.nChannels = destination->nChannels;
  }
  if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && destination->nSamplesPerSec != source->nSamplesPerSec)
    return ACMERR_NOTPOSSIBLE;
  // Worked out after the channel count is settled: 22050 Hz in mono gives 2 bytes per frame and
  // 44100 bytes per second.
  suggested.nBlockAlign = uint16_t(suggested.nChannels * 2);
  suggested.nAvgBytesPerSec = suggested.nSamplesPerSec * suggested.nBlockAlign;
  // A 16-byte destination gets everything but the trailing cbSize, which plain PCM does not need.
  std::memcpy(destination, &suggested, std::min<size_t>(cbDestination, sizeof(WAVEFORMATEX)));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER handle, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback, uintptr_t instance,
                       DWORD flags)
{
  (void)instance;
  if (stream)
    *stream = nullptr;
  if (handle && !IsDriverHandle(handle))
    return MMSYSERR_INVALHANDLE;
  if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME))
    return MMSYSERR_INVALFLAG;
  const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
  // A callback is refused because conversion finishes inside acmStreamConvert. The stream pointer
  // may be null only for a query.
  if (!source || !destination || (!stream && !query) || callback != 0)
    return MMSYSERR_INVALPARAM;
  if (filter)
    return MMSYSERR_NOTSUPPORTED;
  if (const MMRESULT refused = RefuseSource(*source))
    return refused;
  // PCM 16-bit of the same rate and the same or fewer channels.
  if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
      destination->nSamplesPerSec != source->nSamplesPerSec || destination->nChannels < 1 ||
      destination->nChannels > source->nChannels ||
      destination->nBlockAlign != destination->nChannels * 2)
    return ACMERR_NOTPOSSIBLE;
  auto opened = std::make_unique<ACM_STREAM>();
  // Backend() can be used unchecked because RefuseSource has already answered when there is none.
  // The decoder is created even for a query, since the codec may still reject fields that passed
  // the checks above.
  opened->m_Decoder = Backend()->CreateAudioDecoder(CodecFormat(*source));
  if (!opened->m_Decoder)
    return ACMERR_NOTPOSSIBLE;
  // The trial decoder is destroyed on return and no handle is registered.
  if (query)
    return MMSYSERR_NOERROR;
  opened->m_SourceChannels = source->nChannels;
  opened->m_DestinationChannels = destination->nChannels;
  opened->m_BlockAlign = source->nBlockAlign;
  opened->m_SamplesPerBlock = SamplesPerBlock(*source);
  AddHandle(opened.get());
  *stream = opened.release();
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags)
{
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  if (!stream || !RemoveHandle(stream))
    return MMSYSERR_INVALHANDLE;
  std::unique_ptr<ACM_STREAM> closed(stream);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags)
{
  ACM_STREAM* converter = StreamOf(stream);
  if (!converter)
    return MMSYSERR_INVALHANDLE;
  if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION)
    return MMSYSERR_INVALFLAG;
  if (!output)
    return MMSYSERR_INVALPARAM;
  *output = 0;
  // Whole blocks only, both ways.
  const uint64_t blockOutput = uint64_t(converter->m_SamplesPerBlock) * converter->m_DestinationChannels * 2;
  // IMA stereo with 1024-byte blocks of 1017 frames makes 4068 bytes per block. As a source size,
  // 5000 bytes are 4 blocks and give 16272; as a destination size, 10000 bytes hold 2 blocks and
  // give 2048.
  uint64_t size = 0;
  if (flags == ACM_STREAMSIZEF_SOURCE)
    size = uint64_t(input / converter->m_BlockAlign) * blockOutput;
  else
    size = uint64_t(input / blockOutput) * converter->m_BlockAlign;
  // An input shorter than one block ends here with *output left at 0, as does a result that does
  // not fit a DWORD.
  if (size == 0 || size > 0xFFFFFFFFu)
    return ACMERR_NOTPOSSIBLE;
  *output = DWORD(size);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
  ACM_STREAM* converter = StreamOf(stream);
  if (!converter)
    return MMSYSERR_INVALHANDLE;
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst ||
      header->cbSrcLength == 0 || header->cbDstLength == 0)
    return MMSYSERR_INVALPARAM;
  // Preparing again for the same stream succeeds but keeps the buffers and lengths first recorded;
  // to change them the header must be unprepared first.
  if (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
    return IsPreparedFor(*header, converter) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
  header->dwReservedDriver[kReservedStream] = reinterpret_cast<uintptr_t>(converter);
  header->dwReservedDriver[kReservedSource] = reinterpret_cast<uintptr_t>(header->pbSrc);
  header->dwReservedDriver[kReservedSourceLength] = header->cbSrcLength;
  header->dwReservedDriver[kReservedDestination] = reinterpret_cast<uintptr_t>(header->pbDst);
  header->dwReservedDriver[kReservedDestinationLength] = header->cbDstLength;
  // Drops an old DONE mark so a reused header does not look finished; other status bits are kept.
  header->fdwStatus = (header->fdwStatus & ~ACMSTREAMHEADER_STATUSF_DONE) | ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
  ACM_STREAM* converter = StreamOf(stream);
  if (!converter)
    return MMSYSERR_INVALHANDLE;
  if (flags != 0)
    return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER))
    return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
    return ACMERR_UNPREPARED;
  if (!IsPreparedFor(*header, converter))
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  // Forgets the stream and buffers, leaving the header free to be prepared for another stream.
  std::fill(std::begin(header->dwReservedDriver), std::end(header->dwReservedDriver), uintptr_t(0));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
  ACM_STREAM* converter = StreamOf(stream);
  if (!converter)
    return MMSYSERR_INVALHANDLE;
  if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
    return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER))
    return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
    return ACMERR_UNPREPARED;
  // The buffers must be those prepared, and no longer than they were then.
  if (!IsPreparedFor(*header, converter) ||
      header->dwReservedDriver[kReservedSource] != reinterpret_cast<uintptr_t>(header->pbSrc) ||
      header->dwReservedDriver[kReservedDestination] != reinterpret_cast<uintptr_t>(header->pbDst) ||
      header->cbSrcLength > header->dwReservedDriver[kReservedSourceLength] ||
      header->cbDstLength > header->dwReservedDriver[kReservedDestinationLength])
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  // Zeroed before decoding, so a failed or empty conversion reports nothing used.
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  // Start marks a new sound: the decoder drops the state of the previous one. The other two flags
  // are accepted but change nothing, as whole blocks are converted regardless.
  if (flags & ACM_STREAMCONVERTF_START)
    converter->m_Decoder->Reset();
  // Whole blocks only (a partial block stays unused), and no more than the
  // destination can take.
  const size_t blockOutput = size_t(converter->m_SamplesPerBlock) * converter->m_DestinationChannels * 2;
  // With 1024-byte blocks that decode to 4068 bytes, 5000 source bytes hold 4 blocks but a
  // 10000-byte destination takes only 2, so 2 are decoded. The caller passes the remaining source
  // again, starting after cbSrcLengthUsed.
  const size_t blocks = std::min<size_t>(header->cbSrcLength / converter->m_BlockAlign,
                                         header->cbDstLength / blockOutput);
  MMRESULT result = MMSYSERR_NOERROR;
  // Less than one block on either side is not an error: the call succeeds with both used lengths
  // at 0.
  if (blocks > 0)
  {
    std::vector<int16_t>& decoded = converter->m_Decoded;
    decoded.clear();
    if (!converter->m_Decoder->Decode(header->pbSrc, blocks * converter->m_BlockAlign, decoded))
      result = MMSYSERR_ERROR;
    else
    {
      const int from = converter->m_SourceChannels;
      const int to = converter->m_DestinationChannels;
      // Goes by what the decoder really produced and checks the destination once more, so a
      // surplus is cut off instead of written past pbDst and a shortfall shows in cbDstLengthUsed.
      const size_t frames = std::min(decoded.size() / from, size_t(header->cbDstLength) / (size_t(to) * 2));
      if (to == from)
        std::memcpy(header->pbDst, decoded.data(), frames * to * 2);
      else
      {
        std::vector<int16_t> mixed(frames * to);
        MixDown(decoded.data(), frames, from, to, mixed.data());
        // Mixed in a separate buffer and copied as bytes, since pbDst is a byte pointer that need
        // not be aligned for 16-bit samples.
        std::memcpy(header->pbDst, mixed.data(), frames * to * 2);
      }
      header->cbSrcLengthUsed = DWORD(blocks * converter->m_BlockAlign);
      header->cbDstLengthUsed = DWORD(frames * to * 2);
    }
  }
  // Set after a decoding failure too, so DONE means only that the call has ended; success is told
  // by the result.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return result;
}
