// MP3 sources: the frame search and header decode on encoded files and
// hostile headers, reading through the decoding chain checked against the
// library's own decode, looping, seeking, MP3 audio inside AVI, and the
// chain's two filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3_filters.h"
#include "audio/pcm_buffer.h"
#include "core/folder_source.h"
#include "platform/media/audio_writer.h"
#include "platform/media/media_backend.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"

namespace
{

// Reaches the reading position and the frame size the readers keep.
class MP3_PROBE : public PCM_BUFFER
{
public:
  int64_t StreamPosition() const { return m_Stream ? m_Stream->Tell() : -1; }
  uint32_t FrameSize() const { return m_FrameSize; }
  bool IsChainBuilt() const { return m_SourceFilter && m_RendererFilter && m_Decoder; }
};

std::vector<uint8_t> EncodeMp3(int channels, int milliseconds, int rate = 44100, int kbps = 128)
{
  const int frames = rate * milliseconds / 1000;
  const std::vector<int16_t> tone = MakeTone16(frames, rate, channels, 440.0);
  std::vector<uint8_t> file;
  EXPECT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, tone.data(), frames, rate, channels, kbps, file));
  return file;
}

std::vector<uint8_t> WithId3v1Tag(std::vector<uint8_t> file)
{
  std::vector<uint8_t> tag(128, 0);
  std::memcpy(tag.data(), "TAGA tone", 9);
  file.insert(file.end(), tag.begin(), tag.end());
  return file;
}

// The library's own decode of the bytes, fed at once.
std::vector<uint8_t> LibraryDecode(const std::vector<uint8_t>& bytes)
{
  MEDIA_BACKEND* backend = GetMediaBackend();
  EXPECT_NE(backend, nullptr);
  if (!backend)
    return {};
  std::unique_ptr<MP3_FRAME_DECODER> decoder = backend->CreateMp3Decoder();
  EXPECT_NE(decoder, nullptr);
  std::vector<int16_t> pcm;
  int rate = 0;
  int channels = 0;
  EXPECT_TRUE(decoder->Decode(bytes.data(), bytes.size(), pcm, rate, channels));
  std::vector<uint8_t> out(pcm.size() * 2);
  std::memcpy(out.data(), pcm.data(), out.size());
  return out;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& bytes, int times)
{
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Reads `total` bytes through ReadPcm in uneven pieces, so that the store is
// drained across calls.
std::vector<uint8_t> ReadAll(PCM_BUFFER& sound, size_t total, bool loop, uint32_t piece = 7777)
{
  std::vector<uint8_t> out(total, 0xAB);
  for (size_t at = 0; at < total;)
  {
    const uint32_t size = uint32_t(std::min<size_t>(piece, total - at));
    EXPECT_TRUE(sound.ReadPcm(out.data() + at, size, loop));
    at += size;
  }
  return out;
}

bool AllZero(const uint8_t* data, size_t size)
{
  return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

// An ID3v2 tag whose title is UTF-16 text with a byte order mark: the mark
// and the title's first letter, FF FE 54, look like a frame header. Version
// 4 with `footer` adds the footer the tag's flags announce.
std::vector<uint8_t> Id3v2Tag(int version, bool footer)
{
  std::vector<uint8_t> body = {'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0, 0x01, 0xFF, 0xFE};
  for (const char c : std::string("Tone in the hall"))
    body.insert(body.end(), {uint8_t(c), 0});
  body[7] = uint8_t(body.size() - 10); // the frame's size, under 128 either way
  body.resize(body.size() + 300, 0);    // padding
  const uint32_t size = uint32_t(body.size());
  std::vector<uint8_t> tag = {'I', 'D', '3', uint8_t(version), 0, uint8_t(footer ? 0x10 : 0)};
  for (const int shift : {21, 14, 7, 0})
    tag.push_back(uint8_t((size >> shift) & 0x7F));
  tag.insert(tag.end(), body.begin(), body.end());
  if (footer)
  {
    const std::vector<uint8_t> head(tag.begin(), tag.begin() + 10);
    tag.insert(tag.end(), {'3', 'D', 'I'});
    tag.insert(tag.end(), head.begin() + 3, head.end());
  }
  return tag;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The frames of an encoded MPEG-1 Layer III file, each frame's bytes.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& file)
{
  static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + 4 <= file.size();)
  {
    const int kbps = kKbps[file[at + 2] >> 4];
    const int rate = kRates[(file[at + 2] >> 2) & 3];
    EXPECT_TRUE(file[at] == 0xFF && (file[at + 1] & 0xFE) == 0xFA && kbps > 0 && rate > 0) << at;
    if (kbps == 0 || rate == 0)
      break;
    const size_t size = size_t(144000 * kbps / rate + ((file[at + 2] >> 1) & 1));
    frames.emplace_back(file.begin() + std::ptrdiff_t(at),
                        file.begin() + std::ptrdiff_t(std::min(file.size(), at + size)));
    at += size;
  }
  return frames;
}

// MP3 frames of 44.1 kHz stereo: `fast` ms at 128 kbit/s, then `slow` ms
// at `slowKbps`, and all their bytes.
std::vector<std::vector<uint8_t>> VaryingBitRateFrames(int fast, int slow, int slowKbps, std::vector<uint8_t>& bytes)
{
  std::vector<std::vector<uint8_t>> frames = SplitFrames(EncodeMp3(2, fast, 44100, 128));
  const std::vector<std::vector<uint8_t>> after = SplitFrames(EncodeMp3(2, slow, 44100, slowKbps));
  frames.insert(frames.end(), after.begin(), after.end());
  bytes.clear();
  for (const std::vector<uint8_t>& frame : frames)
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  return frames;
}

// The audio stream of an AVI holding 44.1 kHz stereo MP3 stated at
// `bytesPerSecond` with blocks of `blockSize`.
RIFF_AVI_AUDIO Mp3AviAudio(uint32_t bytesPerSecond, uint16_t blockAlign, uint16_t blockSize)
{
  RIFF_AVI_AUDIO audio;
  MPEGLAYER3WAVEFORMAT format = {};
  format.wfx = {WAVE_FORMAT_MPEGLAYER3, 2, 44100, bytesPerSecond, blockAlign, 0, MPEGLAYER3_WFX_EXTRA_BYTES};
  format.wID = MPEGLAYER3_ID_MPEG;
  format.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  format.nBlockSize = blockSize;
  format.nFramesPerBlock = 1;
  audio.m_Format = format.wfx;
  const auto* extra = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
  audio.m_Extra.assign(extra, extra + MPEGLAYER3_WFX_EXTRA_BYTES);
  return audio;
}

class Mp3SourceTest : public ::testing::Test
{
protected:
  HRESULT Open(PCM_BUFFER& sound, const std::string& name, const std::vector<uint8_t>& bytes)
  {
    m_Folder.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return sound.OpenSoundByExtension(name.c_str(), &m_Reader);
  }

  TEMP_FOLDER m_Folder;
  FILEREADER_FOLDER m_Reader{m_Folder.Path().c_str()};
};

TEST_F(Mp3SourceTest, HeaderGivesFormatFrameSizeAndDurationWithoutTheTag)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 1000);
  ASSERT_GT(plain.size(), 4000u);
  // 128 kbit/s, 44.1 kHz, MPEG-1 Layer III.
  ASSERT_EQ(plain[0], 0xFF);
  ASSERT_EQ(plain[1] & 0xFE, 0xFA);
  ASSERT_EQ(plain[2] >> 4, 9);

  for (const bool tagged : {false, true})
  {
    SCOPED_TRACE(tagged ? "with ID3v1 tag" : "without tag");
    MP3_PROBE sound;
    ASSERT_EQ(Open(sound, tagged ? "tagged.mp3" : "plain.mp3", tagged ? WithId3v1Tag(plain) : plain), 0);
    EXPECT_EQ(sound.FrameSize(), 417u);
    // 26.12 ms per frame of 417 bytes, over the sound's bytes only.
    const double frames = double(plain.size()) / 417.0;
    EXPECT_NEAR(sound.GetLength(), int32_t(1152000.0 / 44100.0 * frames), 1);
    EXPECT_NEAR(double(sound.GetLength()) / frames, 26.12, 0.01);

    const auto* stored = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(sound.GetSourceFormat());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(stored->wfx.nChannels, 2);
    EXPECT_EQ(stored->wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(stored->wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(stored->wfx.nBlockAlign, 4);
    EXPECT_EQ(stored->wfx.wBitsPerSample, 0);
    EXPECT_EQ(stored->wfx.cbSize, 12);
    EXPECT_EQ(stored->wID, 1);
    EXPECT_EQ(stored->fdwFlags, 2u);
    EXPECT_EQ(stored->nBlockSize, 417);
    EXPECT_EQ(stored->nFramesPerBlock, 1);

    const WAVEFORMATEX* pcm = sound.GetFormat();
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm->nChannels, 2);
    EXPECT_EQ(pcm->nSamplesPerSec, 44100u);
    EXPECT_EQ(pcm->wBitsPerSample, 16);
    EXPECT_NEAR(double(sound.GetByteCount()), 176400.0 * sound.GetLength() / 1000.0, 1.0);
  }
}

// Versions and layers by their tables: frame sizes and samples per frame.
TEST_F(Mp3SourceTest, HeaderDecodeAcrossVersionsAndLayers)
{
  struct CASE
  {
    const char* what;
    uint8_t header[4];
    uint32_t frameSize;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t channels;
    int samplesPerFrame;
  };
  const CASE cases[] = {
    {"MPEG-1 Layer III 128k 44.1k", {0xFF, 0xFB, 0x90, 0x00}, 417, 44100, 16000, 2, 1152},
    {"MPEG-1 Layer II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, 576, 48000, 24000, 2, 1152},
    {"MPEG-1 Layer I 128k 32k", {0xFF, 0xFF, 0x48, 0x00}, 192, 32000, 16000, 2, 384},
    {"MPEG-2 Layer III 64k 24k mono", {0xFF, 0xF3, 0x84, 0xC0}, 192, 24000, 8000, 1, 576},
    {"MPEG-2.5 Layer III 8k 8k", {0xFF, 0xE3, 0x18, 0x40}, 72, 8000, 1000, 2, 576},
  };
  constexpr int kFrames = 20;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file;
    for (int i = 0; i < kFrames; ++i)
    {
      file.insert(file.end(), c.header, c.header + 4);
      file.resize(file.size() + c.frameSize - 4, 0);
    }
    MP3_PROBE sound;
    ASSERT_EQ(Open(sound, "frames.mp3", file), 0);
    EXPECT_EQ(sound.FrameSize(), c.frameSize);
    EXPECT_NEAR(sound.GetLength(), c.samplesPerFrame * 1000.0 / c.rate * kFrames, 1.0);
    EXPECT_EQ(sound.GetSourceFormat()->nSamplesPerSec, c.rate);
    EXPECT_EQ(sound.GetSourceFormat()->nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(sound.GetSourceFormat()->nChannels, c.channels);
  }
}

TEST_F(Mp3SourceTest, MonoFileIsStoredAndDeliveredWithOneChannel)
{
  MP3_PROBE sound;
  ASSERT_EQ(Open(sound, "mono.mp3", EncodeMp3(1, 500, 44100, 64)), 0);
  ASSERT_NE(sound.GetSourceFormat(), nullptr);
  EXPECT_EQ(sound.GetSourceFormat()->nChannels, 1);
  EXPECT_EQ(sound.GetFormat()->nChannels, 1);
  EXPECT_EQ(sound.GetFormat()->nBlockAlign, 2);
}

TEST_F(Mp3SourceTest, StereoFileLimitedToOneChannelIsDecodedToMono)
{
  const std::vector<uint8_t> file = EncodeMp3(2, 500);
  MP3_PROBE sound;
  sound.SetMaxChannels(1);
  ASSERT_EQ(Open(sound, "stereo.mp3", file), 0);
  EXPECT_EQ(sound.GetSourceFormat()->nChannels, 2);
  EXPECT_EQ(sound.GetFormat()->nChannels, 1);
  std::vector<uint8_t> pcm = ReadAll(sound, sound.GetByteCount(), false);
  EXPECT_FALSE(AllZero(pcm.data(), pcm.size() / 2));
}

// Whole reads, with and without an ID3v1 tag, give exactly what the library
// decodes from the file's sound; past the end without loop, silence.
TEST_F(Mp3SourceTest, ReadEqualsTheLibrarysDecodeAndEndsInSilence)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 1200);
  const std::vector<uint8_t> reference = LibraryDecode(plain);
  ASSERT_GT(reference.size(), 44100u * 4);

  for (const bool tagged : {false, true})
  {
    SCOPED_TRACE(tagged ? "with ID3v1 tag" : "without tag");
    PCM_BUFFER sound;
    ASSERT_EQ(Open(sound, "read.mp3", tagged ? WithId3v1Tag(plain) : plain), 0);
    const size_t total = reference.size() + 20000;
    const std::vector<uint8_t> pcm = ReadAll(sound, total, false);
    ASSERT_EQ(pcm.size(), total);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
    EXPECT_TRUE(AllZero(pcm.data() + reference.size(), total - reference.size()));
    // And silence goes on.
    std::vector<uint8_t> more(5000, 0xAB);
    EXPECT_TRUE(sound.ReadPcm(more.data(), uint32_t(more.size()), false));
    EXPECT_TRUE(AllZero(more.data(), more.size()));
  }
}

// Looping runs the last frame straight into the first, so the output is the
// decode of the file's sound played again and again, with no gap.
TEST_F(Mp3SourceTest, LoopWrapsToTheFirstFrameWithoutSilence)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 700);
  const std::vector<uint8_t> once = LibraryDecode(plain);
  const std::vector<uint8_t> thrice = LibraryDecode(Repeat(plain, 3));
  ASSERT_GT(thrice.size(), 2 * once.size());

  PCM_BUFFER sound;
  ASSERT_EQ(Open(sound, "loop.mp3", WithId3v1Tag(plain)), 0);
  const std::vector<uint8_t> pcm = ReadAll(sound, thrice.size(), true, 5000);
  EXPECT_TRUE(std::equal(thrice.begin(), thrice.end(), pcm.begin()));
  // The seam itself is sound.
  EXPECT_FALSE(AllZero(pcm.data() + once.size() - 400, 800));
}

// A chunk is half the compressed sound, so the first chunk of a very short
// sound, or one behind leading junk, may hold no whole frame: the read goes
// on with the next chunk rather than falling silent.
TEST_F(Mp3SourceTest, ChunksThatDecodeToNothingDoNotSilenceTheSound)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 40);
  const std::vector<uint8_t> reference = LibraryDecode(plain);
  ASSERT_FALSE(reference.empty());
  std::vector<uint8_t> junkFirst(3000, 0x20);
  junkFirst.insert(junkFirst.end(), plain.begin(), plain.end());
  for (const std::vector<uint8_t>* file : {&plain, static_cast<const std::vector<uint8_t>*>(&junkFirst)})
  {
    SCOPED_TRACE(file->size());
    PCM_BUFFER sound;
    ASSERT_EQ(Open(sound, "short.mp3", *file), 0);
    std::vector<uint8_t> pcm(reference.size() + 4000, 0xAB);
    ASSERT_TRUE(sound.ReadPcm(pcm.data(), uint32_t(pcm.size()), false));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
  }
}

TEST_F(Mp3SourceTest, SeekLandsOnAFrameAndReadingGoesOnFromThere)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 2000);
  MP3_PROBE sound;
  ASSERT_EQ(Open(sound, "seek.mp3", plain), 0);

  for (const int milliseconds : {500, 1000, 1500})
  {
    SCOPED_TRACE(milliseconds);
    ASSERT_TRUE(sound.SeekSource(milliseconds));
    const int64_t at = sound.StreamPosition();
    const int64_t asked = int64_t(milliseconds) * 16000 / 1000;
    EXPECT_GE(at, asked);
    EXPECT_LT(at, asked + 5000);
    ASSERT_LT(size_t(at) + 4, plain.size());
    EXPECT_EQ(plain[at], 0xFF);
    EXPECT_EQ(plain[at + 1], plain[1]);
    EXPECT_EQ(plain[at + 2] & 0xFC, plain[2] & 0xFC);
    std::vector<uint8_t> pcm(20000);
    ASSERT_TRUE(sound.ReadPcm(pcm.data(), uint32_t(pcm.size()), false));
    EXPECT_FALSE(AllZero(pcm.data() + 10000, 10000));
  }

  // Past the end: silence without loop, the start again with it.
  ASSERT_TRUE(sound.SeekSource(sound.GetLength() + 5000));
  std::vector<uint8_t> tail(30000, 0xAB);
  ASSERT_TRUE(sound.ReadPcm(tail.data(), uint32_t(tail.size()), false));
  EXPECT_TRUE(AllZero(tail.data(), tail.size()));
  ASSERT_TRUE(sound.SeekSource(sound.GetLength() + 5000));
  ASSERT_TRUE(sound.ReadPcm(tail.data(), uint32_t(tail.size()), true));
  EXPECT_FALSE(AllZero(tail.data() + 15000, 15000));

  ASSERT_TRUE(sound.SeekSource(0));
  EXPECT_EQ(sound.StreamPosition(), 0);
  const std::vector<uint8_t> reference = LibraryDecode(plain);
  const std::vector<uint8_t> pcm = ReadAll(sound, 50000, false);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference.begin()));
}

// The frame search looks at the first 5000 offsets only, and takes only
// headers that give a frame size: a reserved sampling rate, a free-format or
// forbidden bit rate, a reserved version or layer are not frames.
TEST_F(Mp3SourceTest, FrameSearchBoundsAndHostileHeaders)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 300);
  struct CASE
  {
    const char* what;
    std::vector<uint8_t> prefix;
    bool opens;
  };
  auto repeated = [](std::vector<uint8_t> header, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i)
      out.insert(out.end(), header.begin(), header.end());
    return out;
  };
  const std::vector<CASE> cases = {
    {"frame at offset 4999", std::vector<uint8_t>(4999, 0), true},
    {"frame at offset 5000", std::vector<uint8_t>(5000, 0), false},
    {"sampling-rate index 3", repeated({0xFF, 0xFB, 0x9C, 0x00}, 1500), false},
    {"free-format bit rate", repeated({0xFF, 0xFB, 0x00, 0x00}, 1500), false},
    {"bit-rate index 15", repeated({0xFF, 0xFB, 0xF0, 0x00}, 1500), false},
    {"reserved version", repeated({0xFF, 0xEB, 0x90, 0x00}, 1500), false},
    {"reserved layer", repeated({0xFF, 0xF9, 0x90, 0x00}, 1500), false},
    {"hostile headers before a real frame", repeated({0xFF, 0xFB, 0x9C, 0x00}, 100), true},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = c.prefix;
    file.insert(file.end(), plain.begin(), plain.end());
    MP3_PROBE sound;
    const HRESULT result = Open(sound, "case.mp3", file);
    if (!c.opens)
    {
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(sound.GetFormat(), nullptr);
      EXPECT_EQ(sound.GetLength(), 0);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(sound.FrameSize(), 417u);
    std::vector<uint8_t> pcm(40000);
    EXPECT_TRUE(sound.ReadPcm(pcm.data(), uint32_t(pcm.size()), false));
    EXPECT_FALSE(AllZero(pcm.data() + 20000, 20000));
  }

  // Headers alone, with nothing after them.
  for (const std::vector<uint8_t>& tiny : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xFB, 0x90, 0x00},
                                           std::vector<uint8_t>{0xFF, 0xFB, 0x90, 0x00, 0x00}})
  {
    SCOPED_TRACE(tiny.size());
    PCM_BUFFER sound;
    const HRESULT result = Open(sound, "tiny.mp3", tiny);
    if (result == 0)
    {
      // A lone header opens but decodes to nothing: the reads are silence.
      std::vector<uint8_t> pcm(4096, 0xAB);
      EXPECT_TRUE(sound.ReadPcm(pcm.data(), uint32_t(pcm.size()), true));
      EXPECT_TRUE(AllZero(pcm.data(), pcm.size()));
    }
    else
    {
      EXPECT_EQ(result, E_FAIL);
    }
  }
}

TEST_F(Mp3SourceTest, FailedOpenLeavesTheSourceReloadable)
{
  PCM_BUFFER sound;
  EXPECT_EQ(Open(sound, "junk.mp3", std::vector<uint8_t>(6000, 0x11)), E_FAIL);
  ASSERT_EQ(Open(sound, "good.mp3", EncodeMp3(1, 300, 22050, 32)), 0);
  EXPECT_EQ(sound.GetFormat()->nSamplesPerSec, 22050u);
  EXPECT_EQ(sound.GetSourceFormat()->nSamplesPerSec, 22050u);
  // MPEG-2 Layer III: 576 samples per frame.
  EXPECT_GT(sound.GetLength(), 250);
  EXPECT_LT(sound.GetLength(), 450);
}

// MP3 audio as stream 1 of an AVI file: only its "01wb" chunks inside "movi"
// reach the decoder, and the result is the library's decode of those bytes.
TEST_F(Mp3SourceTest, Mp3InsideAviReadsOnlyItsAudioChunks)
{
  const std::vector<uint8_t> plain = EncodeMp3(2, 800);
  const std::vector<uint8_t> reference = LibraryDecode(plain);

  RIFF_AVI_AUDIO audio = Mp3AviAudio(16000, 1, 417);
  for (size_t at = 0; at < plain.size(); at += 1500)
    audio.m_Chunks.emplace_back(plain.begin() + at, plain.begin() + std::min(plain.size(), at + 1500));
  RIFF_AVI_OPTIONS options;
  options.m_AudioChunkAfterMovi = true;

  PCM_BUFFER sound;
  ASSERT_EQ(Open(sound, "clip.avi", BuildAvi(audio, options)), 0);
  EXPECT_EQ(sound.GetFormatTag(), PCM_SOURCE_MP3);
  EXPECT_NEAR(sound.GetLength(), double(plain.size()) * 1000 / 16000, 1.0);
  ASSERT_EQ(sound.GetFormat()->nChannels, 2);
  const size_t total = reference.size() + 8000;
  const std::vector<uint8_t> pcm = ReadAll(sound, total, false);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
  EXPECT_TRUE(AllZero(pcm.data() + reference.size(), total - reference.size()));
  // Reading on without loop stays silent; a seek to the start plays it again.
  std::vector<uint8_t> more(20000, 0xAB);
  ASSERT_TRUE(sound.ReadPcm(more.data(), uint32_t(more.size()), false));
  EXPECT_TRUE(AllZero(more.data(), more.size()));
  ASSERT_TRUE(sound.SeekSource(0));
  ASSERT_TRUE(sound.ReadPcm(more.data(), uint32_t(more.size()), false));
  EXPECT_TRUE(std::equal(more.begin(), more.end(), reference.begin()));

  // A format the decoder refuses fails after part of the chain is built;
  // the source is left empty and can be loaded again.
  audio.m_Format.nChannels = 3;
  PCM_BUFFER refused;
  EXPECT_EQ(Open(refused, "three.avi", BuildAvi(audio, options)), E_FAIL);
  EXPECT_EQ(refused.GetFormat(), nullptr);
  audio.m_Format.nChannels = 2;
  EXPECT_EQ(Open(refused, "clip2.avi", BuildAvi(audio, options)), 0);
}

// A 22.05 kHz mono file behind an ID3v2 tag holding UTF-16 text opens with
// its own rate, channels and length, and plays as the file without the tag.
TEST_F(Mp3SourceTest, Id3v2TagAtTheStartIsSkippedByItsSize)
{
  const std::vector<uint8_t> plain = EncodeMp3(1, 1000, 22050, 32);
  const std::vector<uint8_t> reference = LibraryDecode(plain);
  MP3_PROBE untagged;
  ASSERT_EQ(Open(untagged, "plain.mp3", plain), 0);
  ASSERT_GT(untagged.GetLength(), 900);

  struct CASE
  {
    const char* what;
    std::vector<uint8_t> tags;
  };
  const CASE cases[] = {
    {"version 3", Id3v2Tag(3, false)},
    {"version 4 with footer", Id3v2Tag(4, true)},
    {"two tags", Joined(Id3v2Tag(3, false), Id3v2Tag(4, false))},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    MP3_PROBE sound;
    ASSERT_EQ(Open(sound, "tagged.mp3", Joined(c.tags, plain)), 0);
    ASSERT_NE(sound.GetSourceFormat(), nullptr);
    EXPECT_EQ(sound.GetSourceFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(sound.GetSourceFormat()->nChannels, 1);
    EXPECT_EQ(sound.GetFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(sound.GetFormat()->nChannels, 1);
    EXPECT_EQ(sound.FrameSize(), untagged.FrameSize());
    EXPECT_EQ(sound.GetLength(), untagged.GetLength());
    EXPECT_EQ(sound.GetByteCount(), untagged.GetByteCount());
    const std::vector<uint8_t> pcm = ReadAll(sound, reference.size(), false);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
    // The start again is the first frame, not the tag.
    ASSERT_TRUE(sound.SeekSource(0));
    EXPECT_EQ(sound.StreamPosition(), int64_t(c.tags.size()));
  }
}

// A file of varying bit rate: a first frame holding a Xing or VBRI header
// that counts the frames after it, then frames of 128 and of 32 kbit/s. Its
// length is that of the counted frames, not of the file's bytes at the first
// frame's rate, and it plays whole.
TEST_F(Mp3SourceTest, FrameCountOfAXingOrVbriHeaderGivesTheLength)
{
  std::vector<uint8_t> sound;
  const std::vector<std::vector<uint8_t>> frames = VaryingBitRateFrames(500, 1000, 32, sound);
  ASSERT_GT(frames.size(), 55u);
  const uint32_t count = uint32_t(frames.size());
  auto bigEndian = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  };

  // The first frame's header without padding: 417 bytes of no sound.
  std::vector<uint8_t> head = {0xFF, 0xFB, 0x90, uint8_t(frames[0][3])};
  head.resize(417, 0);
  const std::vector<uint8_t> bytes = bigEndian(uint32_t(sound.size() + 417));
  // Xing after the 32 bytes of side information: flags (frames and bytes),
  // the frame count, the byte count.
  std::vector<uint8_t> xing = head;
  const std::vector<uint8_t> xingFields = Joined(Joined({'X', 'i', 'n', 'g', 0, 0, 0, 3}, bigEndian(count)), bytes);
  std::copy(xingFields.begin(), xingFields.end(), xing.begin() + 36);
  // VBRI 32 bytes after the header: version, delay, quality, bytes, frames.
  std::vector<uint8_t> vbri = head;
  const std::vector<uint8_t> vbriFields =
    Joined(Joined({'V', 'B', 'R', 'I', 0, 1, 0x04, 0x40, 0, 75}, bytes), bigEndian(count));
  std::copy(vbriFields.begin(), vbriFields.end(), vbri.begin() + 36);

  const double expected = count * 1152000.0 / 44100.0;
  for (const std::vector<uint8_t>* first : {&xing, &vbri})
  {
    SCOPED_TRACE(first == &xing ? "Xing" : "VBRI");
    const std::vector<uint8_t> file = Joined(*first, sound);
    const std::vector<uint8_t> reference = LibraryDecode(file);
    MP3_PROBE probe;
    ASSERT_EQ(Open(probe, "vbr.mp3", file), 0);
    EXPECT_NEAR(probe.GetLength(), expected, 1.0);
    EXPECT_NEAR(double(probe.GetByteCount()), 176400.0 * probe.GetLength() / 1000.0, 4.0);
    // The average rate, which seeking goes by.
    EXPECT_NEAR(probe.GetSourceFormat()->nAvgBytesPerSec, double(file.size()) * 1000.0 / expected, 2.0);
    ASSERT_GE(reference.size(), size_t(probe.GetByteCount()));
    const std::vector<uint8_t> pcm = ReadAll(probe, probe.GetByteCount(), false);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference.begin()));
    // The slow frames at the end are sound.
    EXPECT_FALSE(AllZero(pcm.data() + pcm.size() - 40000, 20000));
  }
}

// MP3 of a varying bit rate in an AVI states no bytes per second: its
// stream header counts frames (scale 1152 samples, rate 44100), which give
// the length, and the chunks' bytes over that length the average rate.
TEST_F(Mp3SourceTest, VaryingBitRateInsideAviOpensAndPlays)
{
  std::vector<uint8_t> sound;
  const std::vector<std::vector<uint8_t>> frames = VaryingBitRateFrames(500, 800, 40, sound);
  const std::vector<uint8_t> reference = LibraryDecode(sound);

  RIFF_AVI_AUDIO audio = Mp3AviAudio(0, 1152, 1152);
  audio.m_Chunks = frames;
  audio.m_Scale = 1152;
  audio.m_Rate = 44100;
  audio.m_Length = uint32_t(frames.size());

  PCM_BUFFER avi;
  ASSERT_EQ(Open(avi, "vbr.avi", BuildAvi(audio)), 0);
  EXPECT_EQ(avi.GetFormatTag(), PCM_SOURCE_MP3);
  const double expected = frames.size() * 1152000.0 / 44100.0;
  EXPECT_NEAR(avi.GetLength(), expected, 1.0);
  // Over the length in whole milliseconds.
  EXPECT_NEAR(avi.GetSourceFormat()->nAvgBytesPerSec, double(sound.size()) * 1000.0 / expected, 10.0);
  const size_t total = reference.size() + 8000;
  const std::vector<uint8_t> pcm = ReadAll(avi, total, false);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
  EXPECT_TRUE(AllZero(pcm.data() + reference.size(), total - reference.size()));
}

TEST(Mp3FiltersTest, SourceFilterTakesTwoNamedPins)
{
  auto* filter = new HVSourceFilter();
  filter->AddRef();
  EXPECT_STREQ(filter->GetName(), "HVSourceFilter");
  EXPECT_EQ(filter->GetClassId(), CLSID_HVSourceFilter);
  EXPECT_EQ(filter->GetPinCount(), 0);
  EXPECT_EQ(filter->GetPin(0), nullptr);
  EXPECT_TRUE(filter->AddOutputPin(4000, HV_PIN_KIND_AUDIO));
  EXPECT_TRUE(filter->AddOutputPin(2000, HV_PIN_KIND_AUDIO));
  EXPECT_FALSE(filter->AddOutputPin(1000, HV_PIN_KIND_AUDIO));
  EXPECT_EQ(filter->GetPinCount(), 2);
  ASSERT_NE(filter->GetPin(1), nullptr);
  EXPECT_STREQ(filter->GetPin(0)->GetName(), "Output 01");
  EXPECT_STREQ(filter->GetPin(1)->GetName(), "Output 02");
  EXPECT_STREQ(filter->GetPin(0)->GetClassName(), "HVOutputPin");
  EXPECT_EQ(filter->GetPin(2), nullptr);
  IPin* found = nullptr;
  ASSERT_EQ(filter->FindPin("Output 02", &found), S_OK);
  EXPECT_EQ(found, filter->GetPin(1));
  found->Release();
  EXPECT_EQ(filter->Release(), 0u);
}

TEST(Mp3FiltersTest, MediaTypesThePinAndTheRendererAccept)
{
  auto* source = new HVSourceFilter();
  source->AddRef();
  ASSERT_TRUE(source->AddOutputPin(4000, HV_PIN_KIND_AUDIO));
  BASE_PIN* pin = source->GetPin(0);

  // The renderer checks against its owner's stored format and limit.
  PCM_BUFFER owner;
  TEMP_FOLDER folder;
  folder.WriteFile("x.mp3", [] {
    const std::vector<uint8_t> file = EncodeMp3(2, 300);
    return std::string(file.begin(), file.end());
  }());
  FILEREADER_FOLDER reader(folder.Path().c_str());
  ASSERT_EQ(owner.OpenSoundByExtension("x.mp3", &reader), 0);
  auto* renderer = new HVRendererFilter(&owner);
  renderer->AddRef();
  EXPECT_STREQ(renderer->GetName(), "HVRendererFilter");
  EXPECT_EQ(renderer->GetClassId(), CLSID_HVRendererFilter);

  struct CASE
  {
    const char* what;
    WAVEFORMATEX format;
    uint32_t maxChannels;
    HRESULT pin;
    HRESULT rendered;
  };
  const WAVEFORMATEX pcm = MakePcmFormat(44100, 2, 16);
  WAVEFORMATEX mp3 = {WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 0};
  const std::vector<CASE> cases = {
    {"16-bit stereo PCM", pcm, 0, S_OK, S_OK},
    {"stereo over a one-channel limit", pcm, 1, S_OK, S_FALSE},
    {"mono under a one-channel limit", MakePcmFormat(44100, 1, 16), 1, S_OK, S_OK},
    {"another rate", MakePcmFormat(22050, 2, 16), 0, S_OK, S_FALSE},
    {"8-bit", MakePcmFormat(44100, 2, 8), 0, S_OK, S_FALSE},
    {"compressed MP3", mp3, 0, S_OK, S_FALSE},
    {"another compressed tag", {WAVE_FORMAT_ADPCM, 2, 44100, 16000, 1024, 4, 0}, 0, S_FALSE, S_FALSE},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    owner.SetMaxChannels(c.maxChannels);
    AM_MEDIA_TYPE type;
    ASSERT_EQ(CreateAudioMediaType(&c.format, &type, TRUE), S_OK);
    EXPECT_EQ(pin->CheckMediaType(&type), c.pin);
    EXPECT_EQ(renderer->CheckMediaType(&type), c.rendered);
    FreeMediaType(type);
  }
  AM_MEDIA_TYPE video;
  video.majortype = MEDIATYPE_Video;
  video.subtype = MEDIASUBTYPE_RGB24;
  video.formattype = FORMAT_VideoInfo;
  EXPECT_EQ(pin->CheckMediaType(&video), S_FALSE);
  EXPECT_EQ(renderer->CheckMediaType(&video), S_FALSE);

  EXPECT_EQ(renderer->Release(), 0u);
  EXPECT_EQ(source->Release(), 0u);
}

TEST(Mp3FiltersTest, BufferDecisionAsksForThePinsSizeAndCommits)
{
  auto* source = new HVSourceFilter();
  source->AddRef();
  ASSERT_TRUE(source->AddOutputPin(3000, HV_PIN_KIND_AUDIO));
  auto* pin = static_cast<HVOutputPin*>(source->GetPin(0));

  MEMORY_ALLOCATOR* allocator = MEMORY_ALLOCATOR::Create();
  allocator->AddRef();
  ALLOCATOR_PROPERTIES none;
  EXPECT_EQ(pin->DecideBufferSize(allocator, &none), S_OK);
  ALLOCATOR_PROPERTIES granted;
  ASSERT_EQ(allocator->GetProperties(&granted), S_OK);
  EXPECT_EQ(granted.cBuffers, 1);
  EXPECT_GE(granted.cbBuffer, 3000);
  EXPECT_EQ(granted.cbAlign, 1);
  EXPECT_TRUE(allocator->IsCommitted());
  allocator->Decommit();
  allocator->Release();

  // An alignment the allocator cannot grant as asked is refused.
  MEMORY_ALLOCATOR* odd = MEMORY_ALLOCATOR::Create();
  odd->AddRef();
  ALLOCATOR_PROPERTIES request;
  request.cBuffers = 1;
  request.cbAlign = 3;
  EXPECT_NE(pin->DecideBufferSize(odd, &request), S_OK);
  odd->Decommit();
  odd->Release();
  EXPECT_EQ(source->Release(), 0u);
}

} // namespace
