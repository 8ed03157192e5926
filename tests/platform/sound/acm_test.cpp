// The converter API: its one driver, format suggestions, and conversion
// streams checked against the decoders they run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/audio_writer.h"
#include "platform/media/media_backend.h"
#include "platform/sound/acm.h"
#include "platform/sound/mmio.h"

namespace
{
// Interleaved 16-bit frames; channel c is a sine at hz x (c + 1).
std::vector<int16_t> Sine(int frames, int rate, int channels, double hz, double amplitude)
{
  // The cast comes first so that the product is computed as size_t and not as int.
  std::vector<int16_t> samples(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[size_t(i) * channels + c] =
          int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate)));
  return samples;
}

// Reads a little-endian 32-bit number, so 10 27 00 00 in hex gives 0x2710, which is 10000. The
// last byte is made unsigned before the shift, because a value of 0x80 or more would otherwise
// reach the sign bit of an int.
uint32_t Long(const uint8_t* p)
{
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// A compressed wave file's format block (record and extra bytes) and data.
struct WAV
{
  // The record and its extra bytes lie in one block, since a reader of the record expects the
  // codec's extras right behind it.
  std::vector<uint8_t> format;
  std::vector<uint8_t> data;
  // The pointer looks into the vector, so it holds only until format is changed, and format must
  // be at least one full record long before it is read through.
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

// Encodes a whole file in memory and then walks its chunks to pick out the two parts a stream
// needs. When the encoder fails both vectors stay empty, which is why callers assert on one of
// them before using the record.
WAV Encode(AUDIO_WRITER_CODEC codec, const std::vector<int16_t>& samples, int rate, int channels)
{
  std::vector<uint8_t> file;
  WAV wav;
  if (!EncodeAudioFile(codec, samples.data(), int(samples.size() / channels), rate, channels, 0, file))
    return wav;
  // The first chunk follows the 12 bytes of the RIFF header. Each chunk needs 8 bytes for its name
  // and size before either can be read.
  for (size_t at = 12; at + 8 <= file.size();)
  {
    const uint32_t size = Long(&file[at + 4]);
    // The loop condition guarantees that the subtraction cannot wrap. A chunk that claims more
    // bytes than remain ends the walk before its body is copied.
    if (size > file.size() - at - 8)
      break;
    const auto body = file.begin() + long(at) + 8;
    if (std::memcmp(&file[at], "fmt ", 4) == 0)
      wav.format.assign(body, body + size);
    else if (std::memcmp(&file[at], "data", 4) == 0)
      wav.data.assign(body, body + size);
    // Chunks are padded to an even length and the size leaves the padding out: a body of 5 bytes
    // moves the position by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return wav;
}

WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate)
{
  // The derived fields must agree with each other. Two channels at 22050 give a block of 4 bytes
  // and 88200 bytes per second.
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16, 0};
}

// Decodes the whole data with the backend's decoder: what the stream must give.
std::vector<int16_t> DecodeDirectly(const WAV& wav)
{
  const WAVEFORMATEX& f = *wav.Format();
  AUDIO_CODEC_FORMAT format{f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign,
                            f.wBitsPerSample, {}};
  // Whatever follows the fixed record is the codec's own data and is handed to the decoder apart
  // from the fields.
  format.extra.assign(wav.format.begin() + sizeof(WAVEFORMATEX), wav.format.end());
  std::vector<int16_t> out;
  auto decoder = GetMediaBackend()->CreateAudioDecoder(format);
  // A missing decoder is recorded as a failure and gives an empty result, because this function
  // returns a value and cannot use ASSERT.
  EXPECT_NE(decoder, nullptr);
  if (decoder)
  {
    EXPECT_TRUE(decoder->Decode(wav.data.data(), wav.data.size(), out));
  }
  return out;
}

// The instance value is the address of the caller's vector, passed through the enumeration
// untouched. Returning TRUE asks for the next driver, so a second one would be noticed.
BOOL CollectDriver(HACMDRIVERID driver, uintptr_t instance, DWORD support)
{
  auto* found = reinterpret_cast<std::vector<std::pair<HACMDRIVERID, DWORD>>*>(instance);
  found->push_back({driver, support});
  return TRUE;
}

// Records a failure unless exactly one driver is listed. With none it returns null, which the
// caller can assert on.
HACMDRIVERID TheDriver()
{
  std::vector<std::pair<HACMDRIVERID, DWORD>> found;
  EXPECT_EQ(acmDriverEnum(CollectDriver, reinterpret_cast<uintptr_t>(&found), 0), MMSYSERR_NOERROR);
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? nullptr : found[0].first;
}

// An open stream with a prepared header over its own buffers, closed at the end.
struct STREAM
{
  HACMSTREAM handle = nullptr;
  // The header holds the addresses of both vectors, so neither may be resized while the header is
  // prepared.
  std::vector<uint8_t> source;
  std::vector<uint8_t> destination;
  ACMSTREAMHEADER header{};

  // The header is released before its stream is closed, since unpreparing needs a valid handle. A
  // test that closes the handle itself must null it and clear the status, or this would use the
  // closed stream.
  ~STREAM()
  {
    if (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
      acmStreamUnprepareHeader(handle, &header, 0);
    if (handle)
      acmStreamClose(handle, 0);
  }

  // Returns the first error met. If opening fails, the buffers and header stay untouched and the
  // destructor has nothing to undo. Call it only while handle is null, because the new handle
  // overwrites the old one.
  MMRESULT Open(const WAV& wav, const WAVEFORMATEX& to, size_t sourceBytes, size_t destinationBytes)
  {
    const MMRESULT opened =
        acmStreamOpen(&handle, nullptr, wav.Format(), &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (opened != MMSYSERR_NOERROR)
      return opened;
    source.assign(sourceBytes, 0);
    destination.assign(destinationBytes, 0);
    header.cbStruct = sizeof(header);
    header.pbSrc = source.data();
    // These lengths become the limits of the prepared header. Later conversions may lower them but
    // not go beyond them.
    header.cbSrcLength = DWORD(sourceBytes);
    header.pbDst = destination.data();
    header.cbDstLength = DWORD(destinationBytes);
    return acmStreamPrepareHeader(handle, &header, 0);
  }
};
} // namespace

TEST(ACM, OneDriverListsTheFormatsTheBackendDecodes)
{
  ASSERT_NE(GetMediaBackend(), nullptr);
  HACMDRIVERID id = TheDriver();
  ASSERT_NE(id, nullptr);

  ACMDRIVERDETAILS details{};
  // The caller states the size of the structure before the call, as with the other structures of
  // this API.
  details.cbStruct = sizeof(details);
  ASSERT_EQ(acmDriverDetailsA(id, &details, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(details.fdwSupport & ACMDRIVERDETAILS_SUPPORTF_CODEC, ACMDRIVERDETAILS_SUPPORTF_CODEC);
  EXPECT_EQ(std::string(details.szShortName), "Varnel sound decoders");
  EXPECT_EQ(details.cFormatTags, 4u);

  HACMDRIVER driver = nullptr;
  ASSERT_EQ(acmDriverOpen(&driver, id, 0), MMSYSERR_NOERROR);
  std::vector<DWORD> tags;
  // Walks the tags by index. The comparison after the loop fixes their order as well as their
  // number.
  for (DWORD i = 0; i < details.cFormatTags; ++i)
  {
    ACMFORMATTAGDETAILS tag{};
    tag.cbStruct = sizeof(tag);
    tag.dwFormatTagIndex = i;
    ASSERT_EQ(acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_INDEX), MMSYSERR_NOERROR);
    EXPECT_EQ(tag.dwFormatTagIndex, i);
    EXPECT_GE(tag.cbFormatSize, sizeof(WAVEFORMATEX));
    EXPECT_NE(tag.szFormatTag[0], 0);
    tags.push_back(tag.dwFormatTag);
  }
  EXPECT_EQ(tags, (std::vector<DWORD>{WAVE_FORMAT_ADPCM, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW, WAVE_FORMAT_IMA_ADPCM}));

  ACMFORMATTAGDETAILS tag{};
  tag.cbStruct = sizeof(tag);
  // The count is one past the last valid index and must be refused.
  tag.dwFormatTagIndex = details.cFormatTags;
  EXPECT_NE(acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_INDEX), MMSYSERR_NOERROR);
  // A lookup by tag ignores the index left in the structure, here 4, and replaces it with the
  // tag's place in the list, 3.
  tag.dwFormatTag = WAVE_FORMAT_IMA_ADPCM;
  ASSERT_EQ(acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
  EXPECT_EQ(tag.dwFormatTagIndex, 3u);
  tag.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
  EXPECT_EQ(acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);

  // The largest format holds MS ADPCM's record and coefficient table.
  DWORD largest = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), MMSYSERR_NOERROR);
  // The figure is the 18-byte record plus 32 extra bytes: two 16-bit counts and seven coefficient
  // pairs of 4 bytes.
  EXPECT_GE(largest, 50u);
  EXPECT_EQ(acmMetrics(nullptr, 1, &largest), MMSYSERR_NOTSUPPORTED);
  EXPECT_NE(acmGetVersion(), 0u);

  EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_NOERROR);
  // A closed handle is refused by a second close and by later use.
  EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_INVALHANDLE);
  HACMDRIVER other = nullptr;
  // The address of a local is neither null nor a driver, so a mere null check would let it
  // through.
  int notADriver = 0;
  EXPECT_EQ(acmDriverOpen(&other, reinterpret_cast<HACMDRIVERID>(&notADriver), 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(acmDriverOpen(nullptr, id, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmDriverDetailsA(reinterpret_cast<HACMDRIVERID>(&notADriver), &details, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmDriverEnum(nullptr, 0, 0), MMSYSERR_INVALPARAM);
}

TEST(ACM, SuggestsPcmOfTheSourceKeepingWhatTheFlagsName)
{
  const WAV ima = Encode(AUDIO_CODEC_IMA_ADPCM_WAV, Sine(3000, 22050, 2, 300, 8000), 22050, 2);
  ASSERT_FALSE(ima.format.empty());
  // Each flag marks a destination field as input that the suggestion must keep. Fields without a
  // flag are filled in by the call.
  constexpr DWORD kKeep = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                          ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
  uint8_t block[64];
  auto* suggested = reinterpret_cast<WAVEFORMATEX*>(block);

  // The filler makes a field that the call leaves unset show up in the comparison with the
  // expected record.
  std::memset(block, 0xCC, sizeof(block));
  ASSERT_EQ(acmFormatSuggest(nullptr, ima.Format(), suggested, sizeof(block), 0), MMSYSERR_NOERROR);
  const WAVEFORMATEX stereo = Pcm(2, 22050);
  EXPECT_EQ(std::memcmp(suggested, &stereo, sizeof(stereo)), 0);

  // Kept fields: one channel is made by averaging; a rate or a channel count
  // that cannot be made is refused.
  *suggested = Pcm(1, 22050);
  ASSERT_EQ(acmFormatSuggest(nullptr, ima.Format(), suggested, sizeof(block), kKeep), MMSYSERR_NOERROR);
  const WAVEFORMATEX mono = Pcm(1, 22050);
  EXPECT_EQ(std::memcmp(suggested, &mono, sizeof(mono)), 0);

  struct REFUSED
  {
    const char* what;
    WAVEFORMATEX destination;
    DWORD flags;
  };
  // Each row keeps the field that makes the request impossible. The row without channels shows
  // that a kept zero is taken as a request and not as "choose for me".
  const REFUSED refused[] = {
      {"more channels", Pcm(3, 22050), kKeep},
      {"no channels", Pcm(0, 22050), ACM_FORMATSUGGESTF_NCHANNELS},
      {"another rate", Pcm(2, 44100), kKeep},
      {"another tag", WAVEFORMATEX{WAVE_FORMAT_ALAW, 2, 22050, 44100, 2, 8, 0}, ACM_FORMATSUGGESTF_WFORMATTAG},
      {"8-bit", WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0}, ACM_FORMATSUGGESTF_WBITSPERSAMPLE},
  };
  // The structure is both input and output, so it is loaded again for every row.
  for (const REFUSED& r : refused)
  {
    *suggested = r.destination;
    EXPECT_EQ(acmFormatSuggest(nullptr, ima.Format(), suggested, sizeof(block), r.flags), ACMERR_NOTPOSSIBLE)
        << r.what;
  }

  // Sources the driver cannot decode.
  const WAVEFORMATEX mp3{WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 0};
  const WAVEFORMATEX pcm = Pcm(2, 44100);
  // The tag is one the driver knows, so it is the channel count that has to cause the refusal.
  WAVEFORMATEX absurd = *ima.Format();
  absurd.nChannels = 300;
  // The cast gives all three pointers one type, which the braced list needs to deduce its element
  // type.
  for (const WAVEFORMATEX* source : {&mp3, &pcm, static_cast<const WAVEFORMATEX*>(&absurd)})
    EXPECT_EQ(acmFormatSuggest(nullptr, source, suggested, sizeof(block), 0), ACMERR_NOTPOSSIBLE);

  // Eight bytes cannot hold the record that would be written.
  EXPECT_EQ(acmFormatSuggest(nullptr, ima.Format(), suggested, 8, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatSuggest(nullptr, nullptr, suggested, sizeof(block), 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatSuggest(nullptr, ima.Format(), suggested, sizeof(block), 0x1), MMSYSERR_INVALFLAG);
  int notADriver = 0;
  EXPECT_EQ(acmFormatSuggest(reinterpret_cast<HACMDRIVER>(&notADriver), ima.Format(), suggested, sizeof(block), 0),
            MMSYSERR_INVALHANDLE);
}

namespace
{
// channels is the count in the encoded source and outChannels the count asked of the stream. Equal
// values test plain decoding, and a lower output count tests averaging.
struct CONVERT_CASE
{
  AUDIO_WRITER_CODEC codec;
  int channels;
  int outChannels;
};

class ACM_CONVERSION : public testing::TestWithParam<CONVERT_CASE>
{
};
} // namespace

// A stream converts whole blocks into exactly what the decoder gives (averaged
// per frame when fewer channels are asked), which is close to the sine.
TEST_P(ACM_CONVERSION, ConvertsWholeBlocksLikeTheDecoder)
{
  const CONVERT_CASE& c = GetParam();
  // The rate also serves as the number of frames, so the signal lasts one second.
  const int rate = 22050;
  const std::vector<int16_t> sine = Sine(rate, rate, c.channels, 440, 10000);
  const WAV wav = Encode(c.codec, sine, rate, c.channels);
  ASSERT_FALSE(wav.data.empty());
  const DWORD blockAlign = wav.Format()->nBlockAlign;
  const std::vector<int16_t> direct = DecodeDirectly(wav);
  const size_t blocks = wav.data.size() / blockAlign;
  ASSERT_GT(blocks, 4u);
  // The decoder's output shows how many frames one block yields per channel, so no codec formula
  // is needed here. This relies on every block giving the same number.
  const size_t samplesPerBlock = direct.size() / c.channels / blocks;

  // Three blocks and a half per conversion, as a reader's chunk might be.
  const DWORD chunk = blockAlign * 7 / 2;
  const WAVEFORMATEX pcm = Pcm(uint16_t(c.outChannels), rate);
  STREAM stream;
  DWORD outSize = 0;
  // Opened by hand the first time, because the output size has to be asked of a stream before
  // STREAM::Open can allocate the buffer.
  ASSERT_EQ(acmStreamOpen(&stream.handle, nullptr, wav.Format(), &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamSize(stream.handle, chunk, &outSize, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  // The half block at the end counts for nothing: with blocks of 512 bytes the chunk is 1792, of
  // which 1536 can be converted.
  EXPECT_EQ(outSize, 3 * samplesPerBlock * c.outChannels * 2);
  DWORD back = 0;
  // Five spare bytes do not make room for another block, so the answer stays at three.
  ASSERT_EQ(acmStreamSize(stream.handle, outSize + 5, &back, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(back, 3 * blockAlign);
  EXPECT_EQ(acmStreamSize(stream.handle, blockAlign - 1, &back, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
  // Open stores a new handle over this one, so the first stream has to be closed here.
  acmStreamClose(stream.handle, 0);
  stream.handle = nullptr;

  ASSERT_EQ(stream.Open(wav, pcm, chunk, outSize), MMSYSERR_NOERROR);
  EXPECT_TRUE(stream.header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  std::vector<int16_t> converted;
  size_t at = 0;
  while (at < wav.data.size())
  {
    // Each round starts at the first byte the last one left unused. With 512-byte blocks the
    // second round begins at 1536, and the half block already offered is offered again, now
    // complete.
    const size_t take = std::min<size_t>(chunk, wav.data.size() - at);
    std::memcpy(stream.source.data(), wav.data.data() + at, take);
    stream.header.cbSrcLength = DWORD(take);
    ASSERT_EQ(acmStreamConvert(stream.handle, &stream.header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_TRUE(stream.header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    const DWORD wholeBlocks = DWORD(take / blockAlign * blockAlign);
    // This has to stop the test at once: a count of zero would leave the position where it is and
    // the loop would never end.
    ASSERT_EQ(stream.header.cbSrcLengthUsed, wholeBlocks);
    ASSERT_EQ(stream.header.cbDstLengthUsed, wholeBlocks / blockAlign * samplesPerBlock * c.outChannels * 2);
    const auto* pcm = reinterpret_cast<const int16_t*>(stream.destination.data());
    // The used length is in bytes, so half of it is the number of 16-bit samples.
    converted.insert(converted.end(), pcm, pcm + stream.header.cbDstLengthUsed / 2);
    at += stream.header.cbSrcLengthUsed;
  }
  ASSERT_EQ(converted.size(), direct.size() / c.channels * c.outChannels);
  size_t far = 0;
  double error = 0;
  for (size_t f = 0; f < direct.size() / c.channels; ++f)
  {
    // The sum is an int because two 16-bit samples can exceed their own range. Division drops the
    // fraction toward zero, so -5 and 2 sum to -3 and average to -1.
    int expected = 0;
    if (c.outChannels == c.channels)
      expected = direct[f * c.channels];
    else
    {
      for (int ch = 0; ch < c.channels; ++ch)
        expected += direct[f * c.channels + ch];
      expected /= c.channels;
    }
    // Adds one for each wrong frame, which gives a single failure with a count instead of one
    // message per sample. Only the first output channel is compared.
    far += converted[f * c.outChannels] != expected;
    // Decoding can give more frames than were encoded when the last block is filled up, and the
    // sine has no samples beyond rate.
    if (f < size_t(rate))
    {
      int original = 0;
      for (int ch = 0; ch < c.channels; ++ch)
        original += sine[f * c.channels + ch];
      original = c.outChannels == c.channels ? sine[f * c.channels] : original / c.channels;
      // The first factor is a double, so the product is too. A difference near 65535 would
      // overflow an int when squared.
      error += double(converted[f * c.outChannels] - original) * (converted[f * c.outChannels] - original);
    }
  }
  EXPECT_EQ(far, 0u);
  // The root of the mean square over one second must stay below 600, which is 6 percent of the
  // amplitude of 10000.
  EXPECT_LT(std::sqrt(error / rate), 600.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ACM_CONVERSION,
                         testing::Values(CONVERT_CASE{AUDIO_CODEC_IMA_ADPCM_WAV, 1, 1},
                                         CONVERT_CASE{AUDIO_CODEC_IMA_ADPCM_WAV, 2, 1},
                                         CONVERT_CASE{AUDIO_CODEC_MS_ADPCM_WAV, 2, 2},
                                         CONVERT_CASE{AUDIO_CODEC_MS_ADPCM_WAV, 2, 1}));

TEST(ACM, ConversionNeverWritesPastTheDestination)
{
  const WAV wav = Encode(AUDIO_CODEC_IMA_ADPCM_WAV, Sine(11025, 11025, 1, 440, 10000), 11025, 1);
  ASSERT_FALSE(wav.data.empty());
  const DWORD blockAlign = wav.Format()->nBlockAlign;
  STREAM probe;
  // One byte of destination is enough, because this stream only answers a size question and never
  // converts.
  ASSERT_EQ(probe.Open(wav, Pcm(1, 11025), blockAlign, 1), MMSYSERR_NOERROR);
  DWORD blockOutput = 0;
  ASSERT_EQ(acmStreamSize(probe.handle, blockAlign, &blockOutput, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);

  // Room for one block and a half: one block is converted, nothing past the room.
  const DWORD room = blockOutput * 3 / 2;
  STREAM stream;
  // The header is prepared for 64 bytes more than the room announced later, so writing too far
  // lands in the test's own buffer and can be seen.
  ASSERT_EQ(stream.Open(wav, Pcm(1, 11025), 4 * blockAlign, room + 64), MMSYSERR_NOERROR);
  std::memcpy(stream.source.data(), wav.data.data(), 4 * blockAlign);
  std::memset(stream.destination.data(), 0x5A, stream.destination.size());
  stream.header.cbDstLength = room;
  ASSERT_EQ(acmStreamConvert(stream.handle, &stream.header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_EQ(stream.header.cbSrcLengthUsed, blockAlign);
  EXPECT_EQ(stream.header.cbDstLengthUsed, blockOutput);
  // The check starts right after the one converted block, so it covers the unused half block
  // inside the room as well as the 64 bytes behind it.
  for (size_t i = blockOutput; i < stream.destination.size(); ++i)
    ASSERT_EQ(stream.destination[i], 0x5A) << i;

  // Less room than one block: nothing is converted.
  stream.header.cbDstLength = blockOutput - 1;
  // Too little room is not an error: the call succeeds and reports zero for both lengths.
  ASSERT_EQ(acmStreamConvert(stream.handle, &stream.header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_EQ(stream.header.cbSrcLengthUsed, 0u);
  EXPECT_EQ(stream.header.cbDstLengthUsed, 0u);

  // Lengths beyond those prepared are refused, not trusted.
  stream.header.cbDstLength = room + 65;
  EXPECT_EQ(acmStreamConvert(stream.handle, &stream.header, 0), MMSYSERR_INVALPARAM);
  // The destination length is put back to a valid value so that the source length alone causes the
  // next refusal.
  stream.header.cbDstLength = room;
  stream.header.cbSrcLength = 4 * blockAlign + 1;
  EXPECT_EQ(acmStreamConvert(stream.handle, &stream.header, 0), MMSYSERR_INVALPARAM);
}

TEST(ACM, StreamsRefuseWhatTheyCannotConvertAndCheckEveryHandle)
{
  const WAV ima = Encode(AUDIO_CODEC_IMA_ADPCM_WAV, Sine(4000, 22050, 2, 300, 8000), 22050, 2);
  ASSERT_FALSE(ima.format.empty());
  // Starting from a value that is not null proves that a failed open clears the handle.
  HACMSTREAM stream = reinterpret_cast<HACMSTREAM>(1);

  struct REFUSED
  {
    const char* what;
    WAVEFORMATEX destination;
  };
  // Each destination breaks one rule for this source. In the last row the bytes per second are
  // right, but two 16-bit channels need a block of 4 and not 2.
  const REFUSED refused[] = {
      {"more channels", Pcm(3, 22050)},
      {"another rate", Pcm(2, 11025)},
      {"8-bit", WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0}},
      {"compressed", *ima.Format()},
      {"wrong block alignment", WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 88200, 2, 16, 0}},
  };
  for (const REFUSED& r : refused)
  {
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, ima.Format(), &r.destination, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE)
        << r.what;
    EXPECT_EQ(stream, nullptr) << r.what;
  }
  const WAVEFORMATEX mp3{WAVE_FORMAT_MPEGLAYER3, 2, 22050, 16000, 1, 0, 0};
  const WAVEFORMATEX stereo = Pcm(2, 22050);
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, &mp3, &stereo, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  // A query answers without opening anything.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, ima.Format(), &stereo, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
            MMSYSERR_NOERROR);
  // Only a query may leave out the place for the handle.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, ima.Format(), &stereo, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  int filter = 0;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, ima.Format(), &stereo, &filter, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, ima.Format(), &stereo, nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);

  STREAM open;
  ASSERT_EQ(open.Open(ima, stereo, ima.Format()->nBlockAlign, 65536), MMSYSERR_NOERROR);
  // A header prepared on this stream is unknown to another.
  STREAM other;
  // The second stream is valid and open, so the error concerns the header and not the handle.
  ASSERT_EQ(other.Open(ima, Pcm(1, 22050), ima.Format()->nBlockAlign, 65536), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamConvert(other.handle, &open.header, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamUnprepareHeader(other.handle, &open.header, 0), MMSYSERR_INVALPARAM);

  // Unprepared headers are refused by convert and unprepare alike.
  ASSERT_EQ(acmStreamUnprepareHeader(open.handle, &open.header, 0), MMSYSERR_NOERROR);
  // With the flag cleared, the destructor of STREAM skips its own unprepare call.
  EXPECT_FALSE(open.header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  EXPECT_EQ(acmStreamConvert(open.handle, &open.header, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(open.handle, &open.header, 0), ACMERR_UNPREPARED);

  // Each copy changes one field of a header that prepare accepted before, so the refusal can only
  // come from that field.
  ACMSTREAMHEADER shortHeader = open.header;
  shortHeader.cbStruct = 84;
  EXPECT_EQ(acmStreamPrepareHeader(open.handle, &shortHeader, 0), MMSYSERR_INVALPARAM);
  ACMSTREAMHEADER noBuffer = open.header;
  noBuffer.pbDst = nullptr;
  EXPECT_EQ(acmStreamPrepareHeader(open.handle, &noBuffer, 0), MMSYSERR_INVALPARAM);

  DWORD size = 0;
  EXPECT_EQ(acmStreamSize(open.handle, 4096, &size, 2), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamSize(open.handle, 4096, nullptr, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamSize(open.handle, 0, &size, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
  // The header is unprepared at this point, yet the answer names the flag, so flags are checked
  // before the header's state.
  EXPECT_EQ(acmStreamConvert(open.handle, &open.header, 0x8000), MMSYSERR_INVALFLAG);

  // Handles that are not open streams.
  int notAStream = 0;
  // One value is null and the other points to unrelated memory. The header passed along is
  // unprepared, so the expected error also shows that the handle is checked first.
  for (HACMSTREAM bad : {static_cast<HACMSTREAM>(nullptr), reinterpret_cast<HACMSTREAM>(&notAStream)})
  {
    EXPECT_EQ(acmStreamSize(bad, 4096, &size, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamPrepareHeader(bad, &open.header, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamConvert(bad, &open.header, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamUnprepareHeader(bad, &open.header, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(bad, 0), MMSYSERR_INVALHANDLE);
  }
  // A stream can be closed while its header is still prepared.
  ASSERT_EQ(acmStreamClose(other.handle, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(other.handle, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamSize(other.handle, 4096, &size, 0), MMSYSERR_INVALHANDLE);
  // Clearing both fields keeps the destructor from using the stream that was closed above.
  other.handle = nullptr;
  other.header.fdwStatus = 0;
}

// The laws convert byte for byte: one sample per byte.
TEST(ACM, ConvertsTheLawsSamplePerByte)
{
  WAV alaw;
  // The format is built by hand, with no extra bytes. The data stays empty because the test writes
  // its input straight into the stream's buffer.
  alaw.format.resize(sizeof(WAVEFORMATEX));
  const WAVEFORMATEX format{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8, 0};
  std::memcpy(alaw.format.data(), &format, sizeof(format));
  STREAM stream;
  ASSERT_EQ(stream.Open(alaw, Pcm(1, 8000), 5, 64), MMSYSERR_NOERROR);
  DWORD size = 0;
  ASSERT_EQ(acmStreamSize(stream.handle, 5, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  // Five bytes become five 16-bit samples, which is 10 bytes.
  EXPECT_EQ(size, 10u);
  // The first two bytes differ only in their top bit, as do the next two, and the results differ
  // only in sign. The fifth repeats the first and must give 8 again, whatever came between.
  const uint8_t bytes[] = {0xD5, 0x55, 0xAA, 0x2A, 0xD5};
  std::memcpy(stream.source.data(), bytes, sizeof(bytes));
  ASSERT_EQ(acmStreamConvert(stream.handle, &stream.header, ACM_STREAMCONVERTF_START), MMSYSERR_NOERROR);
  ASSERT_EQ(stream.header.cbDstLengthUsed, 10u);
  int16_t out[5];
  std::memcpy(out, stream.destination.data(), sizeof(out));
  EXPECT_EQ(std::vector<int16_t>(out, out + 5), (std::vector<int16_t>{8, -8, 32256, -32256, 8}));
}
