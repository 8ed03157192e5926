// Sound sources read by value: WAV (plain and compressed), AVI sound and Ogg
// Vorbis files written at test time, opened through a folder reader, and the
// decoded-PCM store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "audio/acm_converter.h"
#include "audio/pcm_buffer.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "core/read_limits.h"
#include "platform/media/audio_writer.h"
#include "platform/media/filter_base.h"
#include "platform/media/media_backend.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"

namespace
{
// Opens the store and mix-down state to the tests.
class TEST_SOURCE : public PCM_BUFFER
{
public:
  using PCM_BUFFER::m_Store;
  using PCM_BUFFER::m_StoreCapacity;
  using PCM_BUFFER::m_StoreRead;
  using PCM_BUFFER::m_StoreWrite;
};

// Bytes that tell their position, never a run of silence.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1)
{
  // The `| 1` makes every byte odd, so neither 16-bit silence (0) nor 8-bit silence (0x80) can
  // occur in a pattern, nor the 0xEE that read buffers start with. With seed 1 the bytes begin 1,
  // 9, 15, 23. The `i / 251` term shifts the values along, so that they do not simply repeat every
  // 256 bytes.
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t((i * 7 + seed + i / 251) | 1);
  return bytes;
}

// Gives each test a temporary folder and a reader on it. A test writes a file's bytes there, opens
// it by its bare name through the reader, and compares what it reads with bytes worked out on its
// own.
class PCM_SOURCE : public ::testing::Test
{
protected:
  // The reader takes the folder's path, so m_Folder has to be constructed first. Members are built
  // in the order of their declaration, which is why m_Folder stands before m_Reader below.
  PCM_SOURCE() : m_Reader(m_Folder.Path().c_str()) {}

  void Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    ASSERT_TRUE(WriteBytesToFile((m_Folder.Path() / name).string(), bytes));
  }
  // Writes the bytes first, replacing an earlier file of the same name, then opens them. A failed
  // write ends only Write, so the open is still tried and its result returned.
  HRESULT Open(PCM_BUFFER& source, const std::string& name, const std::vector<uint8_t>& bytes)
  {
    Write(name, bytes);
    return source.OpenSoundByExtension(name.c_str(), &m_Reader);
  }
  std::vector<uint8_t> Read(PCM_BUFFER& source, size_t size, bool loop)
  {
    // The 0xEE filling shows up any byte that ReadPcm leaves unwritten, as neither a pattern nor
    // silence holds that value. ReadPcm has to report success even when the read runs past the end
    // and is padded.
    std::vector<uint8_t> out(size, 0xEE);
    EXPECT_TRUE(source.ReadPcm(out.data(), uint32_t(size), loop));
    return out;
  }
  std::string PathOf(const std::string& name) const { return (m_Folder.Path() / name).string(); }

  TEMP_FOLDER m_Folder;
  FILEREADER_FOLDER m_Reader;
};

// The state expected after a failed open and after Close: no formats, a zero tag, no length and an
// empty name instead of a null one. Tests call it on reused objects to show that nothing is left
// of the sound before.
void ExpectEmpty(PCM_BUFFER& source)
{
  EXPECT_EQ(source.GetFormat(), nullptr);
  EXPECT_EQ(source.GetSourceFormat(), nullptr);
  EXPECT_EQ(source.GetFormatTag(), 0);
  EXPECT_EQ(source.GetByteCount(), 0u);
  EXPECT_EQ(source.GetLength(), 0);
  EXPECT_STREQ(source.GetFilename(), "");
}

// The "data" chunk's bytes and the "fmt " record of a WAV file's bytes.
struct WAV_CHUNKS
{
  AUDIO_CODEC_FORMAT format;
  std::vector<uint8_t> data;
};

// Walks the chunks by their sizes to get the compressed bytes and the format apart, so that a
// decoder can be run on them without going through PCM_BUFFER.
WAV_CHUNKS SplitWav(const std::vector<uint8_t>& file)
{
  WAV_CHUNKS chunks;
  // The first chunk follows the 12 bytes of "RIFF", the size and the form type.
  size_t at = 12;
  while (at + 8 <= file.size())
  {
    uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
    const uint8_t* body = &file[at + 8];
    if (id == "fmt ")
    {
      // The record starts zeroed and takes at most its own size, so a 16-byte PCM "fmt " chunk
      // leaves cbSize at 0 and a longer one does not overrun it.
      WAVEFORMATEX record{};
      std::memcpy(&record, body, std::min<size_t>(size, sizeof(record)));
      chunks.format.tag = record.wFormatTag;
      chunks.format.channels = record.nChannels;
      chunks.format.rate = record.nSamplesPerSec;
      chunks.format.bytesPerSecond = record.nAvgBytesPerSec;
      chunks.format.blockAlign = record.nBlockAlign;
      chunks.format.bitsPerSample = record.wBitsPerSample;
      // The codec's extra bytes exist only if the chunk reaches past cbSize, which ends at offset
      // 18. cbSize gives their count.
      if (size >= 18)
        chunks.format.extra.assign(body + 18, body + 18 + record.cbSize);
    }
    else if (id == "data")
    {
      chunks.data.assign(body, body + size);
    }
    // Chunks start at even offsets, so an odd size is followed by a pad byte that the size does
    // not count: a 301-byte chunk moves on by 8 + 301 + 1 = 310.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes)
{
  // An odd last byte is dropped, as half a sample has no value.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// A plain decode of the whole file by vorbisfile itself.
std::vector<uint8_t> DecodeOgg(const std::string& path)
{
  OggVorbis_File file;
  std::vector<uint8_t> out;
  // On a failed open the result stays empty, which the callers notice when they check the size.
  // There is nothing to clear then, as ov_clear is for files that were opened.
  if (ov_fopen(path.c_str(), &file) != 0)
    return out;
  char buffer[4096];
  int section = 0;
  for (;;)
  {
    // The arguments ask for little-endian, 2-byte, signed samples, the layout of 16-bit WAV data,
    // so the result can be compared byte for byte. One call may return less than the buffer holds.
    const long read = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &section);
    // These two codes report a gap or a bad link in the stream, after which reading can go on.
    // Zero is the end, and other negative values end the loop as well.
    if (read == OV_HOLE || read == OV_EBADLINK)
      continue;
    if (read <= 0)
      break;
    out.insert(out.end(), buffer, buffer + read);
  }
  ov_clear(&file);
  return out;
}
} // namespace

// ---- plain WAV ----

TEST_F(PCM_SOURCE, PcmWavFilesReadByValueAndPadWithTheirSilence)
{
  struct CASE
  {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint32_t frames;
  };
  // Short, and longer than a streamed sound's 3000 ms.
  const CASE cases[] = {
      {"m8.wav", 8000, 1, 8, 800},      {"s8.wav", 8000, 2, 8, 800},       {"m16.wav", 8000, 1, 16, 800},
      {"S16.WAV", 22050, 2, 16, 2205},  {"long8.wav", 8000, 1, 8, 24800},  {"long16.wav", 11025, 2, 16, 34178},
  };
  // "S16.WAV" also shows that the extension is matched without regard to case. The two long files
  // last 24800 / 8000 = 3.1 s and 34178 / 11025 = 3.1 s, just over the streaming length.
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    const uint32_t align = c.channels * c.bits / 8;
    const std::vector<uint8_t> data = Pattern(size_t(c.frames) * align);
    PCM_BUFFER source;
    ASSERT_EQ(Open(source, c.name, BuildPcmWav(c.rate, c.channels, c.bits, data)), 0);
    const WAVEFORMATEX* format = source.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format->nChannels, c.channels);
    EXPECT_EQ(format->nSamplesPerSec, c.rate);
    EXPECT_EQ(format->wBitsPerSample, c.bits);
    EXPECT_EQ(format->nBlockAlign, align);
    // No second format is reported, because the file's own format is the one delivered. It appears
    // only when the sound is converted or mixed down.
    EXPECT_EQ(source.GetSourceFormat(), nullptr);
    EXPECT_EQ(source.GetFormatTag(), PCM_SOURCE_RIFF);
    EXPECT_STREQ(source.GetFilename(), c.name);
    // Adding half the rate rounds to the nearest millisecond: for long16.wav (34178000 + 5512) /
    // 11025 gives 3100.
    const int64_t milliseconds = (int64_t(c.frames) * 1000 + c.rate / 2) / c.rate;
    EXPECT_EQ(source.GetLength(), milliseconds);
    // The byte count may be off by up to one millisecond of sound, which for long16.wav is 4 *
    // 11025 / 1000 = 44 bytes.
    EXPECT_NEAR(double(source.GetByteCount()), double(data.size()), double(align * c.rate / 1000));

    // The whole sound, then silence of the format's kind.
    const std::vector<uint8_t> out = Read(source, data.size() + 100, false);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed with its middle at
    // 0. Padding with the wrong one would be heard as a click.
    const uint8_t silence = c.bits == 8 ? 0x80 : 0;
    EXPECT_EQ(std::count(out.begin() + long(data.size()), out.end(), silence), 100);
    // The end rewinds: the next read starts again.
    EXPECT_EQ(Read(source, 16, false), std::vector<uint8_t>(data.begin(), data.begin() + 16));
  }
}

// Each case must fail with E_FAIL and for its own reason, which is looked up in the trace, since
// the result alone would not tell one refusal from another. The same object is then used for a
// good file, so anything left over from the failure would spoil that open.
TEST_F(PCM_SOURCE, FailedOpensLeaveTheSourceEmptyAndReloadable)
{
  const std::vector<uint8_t> data = Pattern(400);
  const std::vector<uint8_t> good = BuildPcmWav(8000, 1, 16, data);
  RIFF_WAV_OPTIONS oldRecord;
  // 14 bytes end the record before its bits per sample, so the sample size cannot be known.
  oldRecord.m_FmtSize = 14;
  RIFF_WAV_OPTIONS notWave;
  notWave.m_FormType = "AVI ";
  WAVEFORMATEX unknown = MakePcmFormat(8000, 1, 16);
  unknown.wFormatTag = 0x1234;
  WAVEFORMATEX longExtra = MakePcmFormat(8000, 1, 4);
  longExtra.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  longExtra.nBlockAlign = 256;
  longExtra.nAvgBytesPerSec = 4055;
  longExtra.cbSize = 200; // the chunk holds 2
  WAVEFORMATEX noChannels = MakePcmFormat(8000, 1, 16);
  noChannels.nChannels = 0;
  WAVEFORMATEX noDriver = MakePcmFormat(8000, 1, 4);
  noDriver.wFormatTag = 64; // a listed compressed tag no converter decodes
  noDriver.nBlockAlign = 64;
  noDriver.nAvgBytesPerSec = 4000;

  struct CASE
  {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why; // in the trace
  };
  // The cut files are counted from the start of the good one: 30 bytes are the 12-byte RIFF
  // header, the 8-byte chunk header and 10 of the record's 16 bytes, while 36 bytes end exactly
  // behind the record, before the "data" chunk.
  const CASE cases[] = {
      {"old.wav", BuildPcmWav(8000, 1, 16, data, oldRecord), "\"fmt \" chunk is too short"},
      {"tone.wave", good, "cannot be opened"},
      {"tone.wa", good, "cannot be opened"},
      {"wav", good, "cannot be opened"},
      {"empty.wav", {}, "not a RIFF WAVE file"},
      {"short.wav", std::vector<uint8_t>(good.begin(), good.begin() + 30), "\"fmt \" chunk is cut short"},
      {"notwave.wav", BuildPcmWav(8000, 1, 16, data, notWave), "not a RIFF WAVE file"},
      {"nodata.wav", std::vector<uint8_t>(good.begin(), good.begin() + 36), "no \"data\" chunk"},
      {"unknown.wav", BuildWav(unknown, {}, data), "unknown sound format"},
      {"extra.wav", BuildWav(longExtra, {2, 0}, data, {}), "extra size exceeds its chunk"},
      {"channels.wav", BuildWav(noChannels, {}, data), "unusable PCM format"},
      {"nodriver.wav", BuildWav(noDriver, {}, data), "no converter"},
      {"missing.wav", {}, "the file cannot be opened"},
      {"notogg.ogg", good, "not an Ogg Vorbis file"},
      {"notavi.avi", good, "not a RIFF AVI file"},
  };
  // Collects the trace for the test's length only.
  struct TRACE_WATCH
  {
    std::string m_Text;
    // The hook holds a pointer to this object, so the destructor has to take it out again. That
    // also covers an ASSERT that leaves the test early, after which the next log message would
    // otherwise reach a dead object.
    TRACE_WATCH() { SetLogMessageHook([this](const char* text) { m_Text += text; }); }
    ~TRACE_WATCH() { SetLogMessageHook({}); }
  } watch;
  std::string& trace = watch.m_Text;
  PCM_BUFFER source;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    // This file is left unwritten on purpose, so the reader finds nothing under its name.
    if (std::string(c.name) != "missing.wav")
      Write(c.name, c.bytes);
    // Cleared for each case, so that a reason found below cannot come from an earlier one.
    trace.clear();
    EXPECT_EQ(source.OpenSoundByExtension(c.name, &m_Reader), E_FAIL);
    EXPECT_NE(trace.find(c.why), std::string::npos) << trace;
    ExpectEmpty(source);
    uint8_t byte = 0;
    EXPECT_FALSE(source.ReadPcm(&byte, 1, false));
    EXPECT_FALSE(source.SeekSource(0));
    // The same object opens a good file afterwards.
    ASSERT_EQ(Open(source, "good.wav", good), 0);
    EXPECT_EQ(Read(source, data.size(), false), data);
    source.Close();
    ExpectEmpty(source);
  }
  // good.wav is in the folder by now, so the second refusal can only be due to the null reader.
  EXPECT_EQ(source.OpenSoundByExtension(nullptr, &m_Reader), E_FAIL);
  EXPECT_EQ(source.OpenSoundByExtension("good.wav", nullptr), E_FAIL);
}

// Odd-sized chunks stand before the format and before the data. A reader that forgot their pad
// bytes would look for the next chunk one byte too early and miss it.
TEST_F(PCM_SOURCE, ChunksAroundTheDataAreSteppedOver)
{
  const std::vector<uint8_t> data = Pattern(301); // odd: a pad byte follows
  RIFF_WAV_OPTIONS options;
  options.m_ChunksBeforeFormat = {{"JUNK", Pattern(13, 9)}};
  options.m_ChunksBeforeData = {{"fact", {1, 2, 3, 4}}, {"LIST", Pattern(7, 3)}};
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "chunks.wav", BuildPcmWav(8000, 1, 8, data, options)), 0);
  const std::vector<uint8_t> out = Read(source, 302, false);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  // The 302nd byte lies past the sound and has to be silence, not the pad byte that follows the
  // data in the file.
  EXPECT_EQ(out.back(), 0x80);
}

// The sizes in the headers claim about 2 GB, while 400 bytes are there. Length, padding and
// looping must all go by the real bytes: 400 bytes at 16 bytes a millisecond are 25 ms.
TEST_F(PCM_SOURCE, ADataSizeLongerThanTheFileEndsAtTheFilesEnd)
{
  const std::vector<uint8_t> data = Pattern(400);
  RIFF_WAV_OPTIONS lying;
  lying.m_DataSize = 0x7FFFFFF0;
  lying.m_RiffSize = 0x7FFFFFFF;
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "lying.wav", BuildPcmWav(8000, 1, 16, data, lying)), 0);
  EXPECT_EQ(source.GetLength(), 25);
  EXPECT_EQ(source.GetByteCount(), 400u);
  std::vector<uint8_t> out = Read(source, 1000, false);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(std::count(out.begin() + 400, out.end(), 0), 600);
  // Looping wraps at the real end.
  out = Read(source, 1000, true);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], data[i % 400]) << i;
}

TEST_F(PCM_SOURCE, LoopingWrapsFromTheLastByteToTheFirstWithoutAGap)
{
  const std::vector<uint8_t> data = Pattern(1000);
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "loop.wav", BuildPcmWav(8000, 1, 16, data)), 0);
  // Reads of sizes that do not divide the sound, each going on from the last.
  size_t at = 0;
  // `at` counts on over all reads. The second read runs from 333 to 1332 and crosses the end once,
  // and the third runs from 1332 to 3832 and crosses it twice within one call. Odd sizes also
  // leave the position in the middle of a 16-bit sample, and the next read has to go on from
  // there.
  for (size_t size : {333u, 999u, 2500u, 1u, 17u})
  {
    const std::vector<uint8_t> out = Read(source, size, true);
    for (size_t i = 0; i < size; ++i, ++at)
      ASSERT_EQ(out[i], data[at % data.size()]) << at;
  }
}

TEST_F(PCM_SOURCE, SeeksMoveByTheStoredBytesPerSecondInWholeFrames)
{
  const std::vector<uint8_t> data = Pattern(44100 * 4);
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "cd.wav", BuildPcmWav(44100, 2, 16, data)), 0);
  struct CASE
  {
    int32_t milliseconds;
    size_t offset;
  };
  // 1 ms is 176.4 bytes: 44 frames.
  for (const CASE& c : {CASE{1, 176}, CASE{0, 0}, CASE{10, 1764}, CASE{999, 176224}, CASE{-5, 0}})
  {
    SCOPED_TRACE(c.milliseconds);
    ASSERT_TRUE(source.SeekSource(c.milliseconds));
    EXPECT_EQ(Read(source, 8, false), std::vector<uint8_t>(data.begin() + long(c.offset), data.begin() + long(c.offset) + 8));
  }
  // Past the end: at the end, so only silence follows.
  ASSERT_TRUE(source.SeekSource(5000));
  EXPECT_EQ(Read(source, 8, false), std::vector<uint8_t>(8, 0));
}

// ---- mix-down ----

TEST_F(PCM_SOURCE, MixingDownAveragesEachFramesChannels)
{
  struct CASE
  {
    const char* name;
    uint16_t channels;
    uint16_t bits;
    std::vector<int> frame; // one frame's samples (8-bit: unsigned bytes)
    int mono;
  };
  // Worked out: 1000 - 3001 = -2001, halved to -1000; 0x10 + 0xF1 = 0x101, shifted to 0x80, which
  // needs more than 8 bits on the way. Two samples of 32767 likewise need a sum wider than 16
  // bits. For four channels 1600 / 4 = 400, where the first pair alone would give 150, and for six
  // 765 / 6 = 127.
  const CASE cases[] = {
      {"s16.wav", 2, 16, {1000, -3001}, -1000},         // (a + b) / 2, toward zero
      {"s16neg.wav", 2, 16, {-3, 0}, -1},
      {"s16max.wav", 2, 16, {32767, 32767}, 32767},
      {"s8.wav", 2, 8, {0x10, 0xF1}, 0x80},              // (a + b) >> 1 unsigned
      {"s8low.wav", 2, 8, {0x00, 0x03}, 0x01},
      {"q16.wav", 4, 16, {100, 200, 300, 1000}, 400},    // every channel, not a pair
      {"six8.wav", 6, 8, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 0x7F},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    const int frames = 800;
    std::vector<uint8_t> data;
    for (int f = 0; f < frames; ++f)
      for (int sample : c.frame)
      {
        // WAV samples are stored low byte first; an 8-bit sample has no second byte.
        data.push_back(uint8_t(sample & 0xFF));
        if (c.bits == 16)
          data.push_back(uint8_t((sample >> 8) & 0xFF));
      }
    PCM_BUFFER source;
    // Set before the open, as the format and the byte count checked right after it already
    // describe the mixed sound.
    source.SetMaxChannels(1);
    ASSERT_EQ(Open(source, c.name, BuildPcmWav(8000, c.channels, c.bits, data)), 0);
    // While mixing, the file's own format stays available here, and GetFormat describes the mono
    // result.
    ASSERT_NE(source.GetSourceFormat(), nullptr);
    EXPECT_EQ(source.GetSourceFormat()->nChannels, c.channels);
    const WAVEFORMATEX* format = source.GetFormat();
    EXPECT_EQ(format->nChannels, 1);
    EXPECT_EQ(format->nBlockAlign, c.bits / 8);
    EXPECT_EQ(format->nAvgBytesPerSec, 8000u * c.bits / 8);
    // Mixing leaves the number of frames and the sample size alone, so only the channel count
    // divides the bytes, and the playing time stays 800 / 8000 s = 100 ms.
    EXPECT_EQ(source.GetByteCount(), data.size() / c.channels);
    EXPECT_EQ(source.GetLength(), 100);

    // Past the end the mixed frames are followed by silence.
    const uint32_t bytes = c.bits / 8;
    const std::vector<uint8_t> out = Read(source, (frames + 10) * bytes, false);
    for (int f = 0; f < frames + 10; ++f)
    {
      // Puts the 16-bit sample together from its two bytes. The cast to int16_t brings back the
      // sign, without which -1000 would read as 64536.
      const int value = bytes == 1 ? out[f] : int16_t(out[2 * f] | (out[2 * f + 1] << 8));
      const int expected = f < frames ? c.mono : (bytes == 1 ? 0x80 : 0);
      ASSERT_EQ(value, expected) << f;
    }
  }
}

// Mixing happens only when the file has more channels than the limit. A sound at or below it
// passes through, which the null source format shows.
TEST_F(PCM_SOURCE, MonoAndAllowedChannelCountsAreNotMixed)
{
  PCM_BUFFER mono;
  mono.SetMaxChannels(1);
  ASSERT_EQ(Open(mono, "m.wav", BuildPcmWav(8000, 1, 16, Pattern(200))), 0);
  EXPECT_EQ(mono.GetSourceFormat(), nullptr);
  PCM_BUFFER stereo;
  stereo.SetMaxChannels(2);
  ASSERT_EQ(Open(stereo, "s.wav", BuildPcmWav(8000, 2, 16, Pattern(200))), 0);
  EXPECT_EQ(stereo.GetSourceFormat(), nullptr);
  EXPECT_EQ(stereo.GetFormat()->nChannels, 2);
}

// ---- AVI ----

namespace
{
// 8000 frames of 4 bytes a second make 32 bytes a millisecond, the figure behind the lengths and
// seek offsets in the AVI tests.
RIFF_AVI_AUDIO PcmAviAudio(std::vector<std::vector<uint8_t>> chunks)
{
  RIFF_AVI_AUDIO audio;
  audio.m_Format = MakePcmFormat(8000, 2, 16);
  audio.m_Chunks = std::move(chunks);
  return audio;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& chunks)
{
  std::vector<uint8_t> all;
  for (const auto& chunk : chunks)
    all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}
} // namespace

// The four chunks hold 400 + 800 + 4 + 396 = 1600 bytes, or 50 ms, and must come out as one
// unbroken sound, without video data between them. The third chunk holds a single frame. With the
// stray chunk the byte count must still be 1600.
TEST_F(PCM_SOURCE, AviSoundReadsOnlyItsStreamsChunks)
{
  const std::vector<std::vector<uint8_t>> chunks = {Pattern(400, 1), Pattern(800, 2), Pattern(4, 3), Pattern(396, 4)};
  const std::vector<uint8_t> all = Joined(chunks);
  struct CASE
  {
    const char* name;
    bool audioFirst;
    bool strayChunk;
  };
  for (const CASE& c : {CASE{"one.avi", false, false}, CASE{"stray.avi", false, true}, CASE{"ZERO.AVI", true, false}})
  {
    SCOPED_TRACE(c.name);
    RIFF_AVI_OPTIONS options;
    options.m_AudioFirst = c.audioFirst;
    options.m_AudioChunkAfterMovi = c.strayChunk;
    options.m_VideoFrames = 6;
    PCM_BUFFER source;
    ASSERT_EQ(Open(source, c.name, BuildAvi(PcmAviAudio(chunks), options)), 0);
    EXPECT_EQ(source.GetFormatTag(), PCM_SOURCE_RIFF);
    EXPECT_EQ(source.GetFormat()->nChannels, 2);
    EXPECT_EQ(source.GetByteCount(), all.size());
    EXPECT_EQ(source.GetLength(), 50);
    std::vector<uint8_t> out = Read(source, all.size() + 20, false);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), out.begin()));
    EXPECT_EQ(std::count(out.begin() + long(all.size()), out.end(), 0), 20);
    // Looping goes from the last chunk back to the first.
    out = Read(source, all.size() * 2 + 10, true);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], all[i % all.size()]) << i;
  }
}

TEST_F(PCM_SOURCE, AviSeeksAcrossChunks)
{
  // 32 bytes a millisecond; chunks of 25, 50 and 25 ms.
  const std::vector<std::vector<uint8_t>> chunks = {Pattern(800, 1), Pattern(1600, 2), Pattern(800, 3)};
  const std::vector<uint8_t> all = Joined(chunks);
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "seek.avi", BuildAvi(PcmAviAudio(chunks))), 0);
  // The chunks meet at 25 and 75 ms. From 24 ms the 64-byte read covers 768 to 832 and crosses the
  // first border at 800, and from 74 ms it crosses the second at 2400. From 99 ms, at 3168, it
  // takes the last 32 bytes and loops to the first 32.
  for (int32_t milliseconds : {0, 1, 24, 25, 26, 74, 80, 99})
  {
    SCOPED_TRACE(milliseconds);
    ASSERT_TRUE(source.SeekSource(milliseconds));
    const size_t at = size_t(milliseconds) * 32;
    const std::vector<uint8_t> out = Read(source, 64, true);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], all[(at + i) % all.size()]) << i;
  }
}

TEST_F(PCM_SOURCE, AviMixesDownAndRefusesBrokenFiles)
{
  // Stereo frames (100, 300) become 200.
  std::vector<uint8_t> frames;
  // Little-endian: 100, 0 is 100 and 44, 1 is 44 + 256 = 300, so each frame averages (100 + 300) /
  // 2 = 200. Two chunks of such stereo data mix down to the size of one.
  for (int i = 0; i < 400; ++i)
    frames.insert(frames.end(), {100, 0, 44, 1});
  PCM_BUFFER mixed;
  mixed.SetMaxChannels(1);
  ASSERT_EQ(Open(mixed, "mix.avi", BuildAvi(PcmAviAudio({frames, frames}))), 0);
  EXPECT_EQ(mixed.GetByteCount(), frames.size());
  const std::vector<uint8_t> out = Read(mixed, frames.size(), false);
  for (size_t i = 0; i < out.size(); i += 2)
    ASSERT_EQ(out[i] | (out[i + 1] << 8), 200) << i;

  RIFF_AVI_OPTIONS shortHeader;
  shortHeader.m_AudioStrhSize = 20;
  RIFF_AVI_AUDIO unknown = PcmAviAudio({Pattern(64)});
  unknown.m_Format.wFormatTag = 0x1234;
  RIFF_AVI_AUDIO noRate = PcmAviAudio({Pattern(64)});
  noRate.m_Rate = 0;
  noRate.m_Format.nAvgBytesPerSec = 0; // the derived rate is 0 too
  const std::vector<uint8_t> good = BuildAvi(PcmAviAudio({Pattern(640)}));
  struct CASE
  {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const CASE cases[] = {
      {"strh.avi", BuildAvi(PcmAviAudio({Pattern(64)}), shortHeader)},
      {"unknown.avi", BuildAvi(unknown)},
      {"norate.avi", BuildAvi(noRate)},
      {"nochunks.avi", BuildAvi(PcmAviAudio({}))},
      {"cut.avi", std::vector<uint8_t>(good.begin(), good.begin() + 120)},
      {"wave.avi", BuildPcmWav(8000, 1, 16, Pattern(64))},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    PCM_BUFFER source;
    EXPECT_EQ(Open(source, c.name, c.bytes), E_FAIL);
    ExpectEmpty(source);
  }

  // Cut inside its sound: what the file holds plays, then silence.
  const std::vector<uint8_t> sound = Pattern(640);
  // The sound has to be the last thing in this file, because the cut is counted from the end:
  // taking off 240 bytes then leaves exactly 400 of the sound's 640.
  const std::vector<uint8_t> whole = BuildAvi(PcmAviAudio({sound}), RIFF_AVI_OPTIONS{0, 48, false, 56, false, false});
  PCM_BUFFER cut;
  ASSERT_EQ(Open(cut, "cutdata.avi", std::vector<uint8_t>(whole.begin(), whole.end() - 240)), 0);
  EXPECT_EQ(cut.GetByteCount(), 400u);
  const std::vector<uint8_t> held = Read(cut, 640, false);
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 400, held.begin()));
  EXPECT_EQ(std::count(held.begin() + 400, held.end(), 0), 240);
}

// ---- compressed WAV and AVI ----

TEST(ACM_CONVERTER_LIST, FindsTheDriverOfTheDecodableTagsOnly)
{
  ACM_CONVERTER& converter = ACM_CONVERTER::Get();
  ASSERT_GE(converter.GetDriverCount(), 1u);
  EXPECT_GE(converter.GetMaxFormatSize(), sizeof(WAVEFORMATEX));
  for (uint16_t tag : {WAVE_FORMAT_ADPCM, WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_MULAW, WAVE_FORMAT_ALAW})
    EXPECT_NE(converter.FindDriverForTag(tag), nullptr) << tag;
  for (uint16_t tag : {uint16_t(0x1234), uint16_t(64), WAVE_FORMAT_PCM})
    EXPECT_EQ(converter.FindDriverForTag(tag), nullptr) << tag;
}

// The expected samples come from the media backend's decoder, given the whole data in a single
// call. PCM_BUFFER converts the same data step by step, so a sample lost or doubled between two
// steps shows up as a difference.
TEST_F(PCM_SOURCE, AdpcmWavEqualsTheLibrarysOwnDecode)
{
  MEDIA_BACKEND* backend = GetMediaBackend();
  ASSERT_NE(backend, nullptr);
  struct CASE
  {
    const char* name;
    AUDIO_WRITER_CODEC codec;
    int channels;
    int frames;
    uint32_t maxChannels = 0;
  };
  // Long enough for several conversion steps of 20000 bytes; stereo mixed
  // down by the converter.
  const CASE cases[] = {
      {"ima_m.wav", AUDIO_CODEC_IMA_ADPCM_WAV, 1, 22050 * 5},
      {"ima_s.wav", AUDIO_CODEC_IMA_ADPCM_WAV, 2, 22050 * 2},
      {"ms_m.wav", AUDIO_CODEC_MS_ADPCM_WAV, 1, 22050 * 5},
      {"ms_s.wav", AUDIO_CODEC_MS_ADPCM_WAV, 2, 3000},
      {"ima_mix.wav", AUDIO_CODEC_IMA_ADPCM_WAV, 2, 22050, 1},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> tone = MakeTone16(c.frames, 22050, c.channels, 440.0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeAudioFile(c.codec, tone.data(), c.frames, 22050, c.channels, 0, file));
    const WAV_CHUNKS chunks = SplitWav(file);
    ASSERT_GT(chunks.format.blockAlign, 0);
    std::unique_ptr<AUDIO_CODEC_DECODER> decoder = backend->CreateAudioDecoder(chunks.format);
    ASSERT_NE(decoder, nullptr);
    std::vector<int16_t> expected;
    // Only whole blocks can be decoded, so a part block at the end is left out.
    const size_t whole = chunks.data.size() - chunks.data.size() % chunks.format.blockAlign;
    ASSERT_TRUE(decoder->Decode(chunks.data.data(), whole, expected));
    int channels = c.channels;
    if (c.maxChannels == 1)
    {
      // Mixes in place: frame f is read from 2f and 2f + 1 and written to f, so a write never
      // reaches a sample that is still to be read. The division goes toward zero, as in the plain
      // mix-down.
      for (size_t f = 0; f < expected.size() / 2; ++f)
        expected[f] = int16_t((expected[2 * f] + expected[2 * f + 1]) / 2);
      expected.resize(expected.size() / 2);
      channels = 1;
    }

    PCM_BUFFER source;
    source.SetMaxChannels(c.maxChannels);
    ASSERT_EQ(Open(source, c.name, file), 0);
    EXPECT_EQ(source.GetFormatTag(), PCM_SOURCE_ACM);
    ASSERT_NE(source.GetSourceFormat(), nullptr);
    EXPECT_EQ(source.GetSourceFormat()->wFormatTag, chunks.format.tag);
    EXPECT_EQ(source.GetSourceFormat()->cbSize, chunks.format.extra.size());
    const WAVEFORMATEX* format = source.GetFormat();
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format->nChannels, channels);
    EXPECT_EQ(format->nSamplesPerSec, 22050u);
    EXPECT_EQ(format->wBitsPerSample, 16);
    // The length in bytes is the decoded sound's, to a millisecond.
    EXPECT_NEAR(double(source.GetByteCount()), double(expected.size() * 2), double(format->nAvgBytesPerSec) / 1000 + 4);

    // Read in pieces that do not match the conversion steps, the last one
    // past the end, which is silence.
    std::vector<uint8_t> out;
    const size_t end = expected.size() * 2;
    // Leaves between 1 and 7777 bytes for the last read, which therefore takes in the sound's end.
    // The odd piece size also splits samples between two reads.
    while (out.size() + 7777 < end)
    {
      const std::vector<uint8_t> piece = Read(source, 7777, false);
      out.insert(out.end(), piece.begin(), piece.end());
    }
    // The 1000 bytes past the end are the 500 zero samples counted below.
    const std::vector<uint8_t> last = Read(source, end - out.size() + 1000, false);
    out.insert(out.end(), last.begin(), last.end());
    const std::vector<int16_t> samples = ToSamples(out);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin()));
    EXPECT_EQ(std::count(samples.begin() + long(expected.size()), samples.end(), 0), 500);

    // A seek and a loop land on the decode again.
    ASSERT_TRUE(source.SeekSource(0));
    // The 400 bytes beyond the sound are 200 samples of its beginning, so the converter has to
    // start afresh when the sound wraps.
    const std::vector<int16_t> again = ToSamples(Read(source, expected.size() * 2 + 400, true));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again.begin()));
    EXPECT_TRUE(std::equal(again.begin() + long(expected.size()), again.end(), expected.begin()));
  }
}

// Spreads the blocks of an ADPCM WAV over several AVI chunks. The conversion has to carry on
// across the chunk borders and give the same samples as one decode of the whole data.
TEST_F(PCM_SOURCE, AdpcmInAviConvertsItsChunks)
{
  const std::vector<int16_t> tone = MakeTone16(22050, 22050, 1, 300.0);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MS_ADPCM_WAV, tone.data(), 22050, 22050, 1, 0, file));
  const WAV_CHUNKS chunks = SplitWav(file);
  std::unique_ptr<AUDIO_CODEC_DECODER> decoder = GetMediaBackend()->CreateAudioDecoder(chunks.format);
  ASSERT_NE(decoder, nullptr);
  std::vector<int16_t> expected;
  const size_t align = chunks.format.blockAlign;
  const size_t whole = chunks.data.size() - chunks.data.size() % align;
  ASSERT_TRUE(decoder->Decode(chunks.data.data(), whole, expected));

  // Chunks of three blocks each, the last shorter.
  RIFF_AVI_AUDIO audio;
  audio.m_Format.wFormatTag = chunks.format.tag;
  audio.m_Format.nChannels = chunks.format.channels;
  audio.m_Format.nSamplesPerSec = chunks.format.rate;
  audio.m_Format.nAvgBytesPerSec = chunks.format.bytesPerSecond;
  audio.m_Format.nBlockAlign = chunks.format.blockAlign;
  audio.m_Format.wBitsPerSample = chunks.format.bitsPerSample;
  audio.m_Format.cbSize = uint16_t(chunks.format.extra.size());
  // The extra bytes have to go along with the format, since MS ADPCM keeps its predictor
  // coefficients there and cannot be decoded without them.
  audio.m_Extra = chunks.format.extra;
  // Each chunk starts on a block border, and std::min ends the last one at the final whole block.
  for (size_t at = 0; at < whole; at += 3 * align)
    audio.m_Chunks.emplace_back(chunks.data.begin() + long(at), chunks.data.begin() + long(std::min(whole, at + 3 * align)));
  PCM_BUFFER source;
  ASSERT_EQ(Open(source, "adpcm.avi", BuildAvi(audio)), 0);
  EXPECT_EQ(source.GetFormatTag(), PCM_SOURCE_ACM);
  const std::vector<int16_t> samples = ToSamples(Read(source, expected.size() * 2, false));
  EXPECT_EQ(samples, expected);
}

// ---- Ogg Vorbis ----

TEST_F(PCM_SOURCE, OggEqualsAPlainVorbisfileDecode)
{
  for (int channels : {1, 2})
  {
    SCOPED_TRACE(channels);
    const int frames = 44100 * 3 + 123;
    const std::string name = "tone" + std::to_string(channels) + ".ogg";
    Write(name, EncodeOggVorbis(MakeTone16(frames, 44100, channels, 440.0), 44100, channels));
    const std::vector<uint8_t> expected = DecodeOgg(PathOf(name));
    // Vorbis stores the exact length, so the decode has neither more nor fewer frames than went
    // in. This also catches a failed DecodeOgg, which returns nothing.
    ASSERT_EQ(expected.size(), size_t(frames) * channels * 2);

    PCM_BUFFER source;
    ASSERT_EQ(source.OpenSoundByExtension(name.c_str(), &m_Reader), 0);
    EXPECT_EQ(source.GetFormatTag(), PCM_SOURCE_VORBIS);
    const WAVEFORMATEX* format = source.GetFormat();
    EXPECT_EQ(format->nChannels, channels);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->wBitsPerSample, 16);
    EXPECT_EQ(format->nBlockAlign, channels * 2);
    EXPECT_EQ(source.GetByteCount(), expected.size());
    // 132423 frames last 3002.79 ms, of which the whole 3002 are reported.
    EXPECT_EQ(source.GetLength(), frames * 1000 / 44100);

    // In pieces of odd sizes (a part frame at a piece's end stays silent, so
    // whole frames are asked for), then silence after the end.
    std::vector<uint8_t> out;
    while (out.size() < expected.size() + 64)
    {
      // 1001 frames are 2002 bytes in mono and 4004 in stereo. The last piece is cut to what
      // remains, 646 or 1228 bytes, so the sound's end and all 64 bytes of padding fall into one
      // read.
      const size_t piece = std::min<size_t>(size_t(channels) * 2 * 1001, expected.size() + 64 - out.size());
      const std::vector<uint8_t> part = Read(source, piece, false);
      out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_EQ(std::count(out.begin() + long(expected.size()), out.end(), 0), 64);

    // Looping goes on from the start; a seek lands where vorbisfile puts it.
    ASSERT_TRUE(source.SeekSource(0));
    out = Read(source, expected.size() + 4000, true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_TRUE(std::equal(out.begin() + long(expected.size()), out.end(), expected.begin()));
    ASSERT_TRUE(source.SeekSource(1000));
    out = Read(source, 4000, false);
    // 1000 ms at 44100 Hz is exactly frame 44100, so the offset needs no rounding.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 44100 * channels * 2));
  }
}

TEST_F(PCM_SOURCE, StereoOggMixesDownToOneChannel)
{
  const int frames = 22050;
  Write("mix.ogg", EncodeOggVorbis(MakeTone16(frames, 22050, 2, 330.0), 22050, 2));
  const std::vector<int16_t> stereo = ToSamples(DecodeOgg(PathOf("mix.ogg")));
  ASSERT_EQ(stereo.size(), size_t(frames) * 2);
  PCM_BUFFER source;
  source.SetMaxChannels(1);
  ASSERT_EQ(source.OpenSoundByExtension("mix.ogg", &m_Reader), 0);
  EXPECT_EQ(source.GetFormat()->nChannels, 1);
  EXPECT_EQ(source.GetSourceFormat()->nChannels, 2);
  EXPECT_EQ(source.GetByteCount(), uint32_t(frames) * 2);
  const std::vector<int16_t> mono = ToSamples(Read(source, size_t(frames) * 2 + 20, false));
  // The same average toward zero as for WAV, taken from vorbisfile's own stereo samples. The 20
  // extra bytes read above are the 10 silent samples counted after the loop.
  for (int f = 0; f < frames; ++f)
    ASSERT_EQ(mono[size_t(f)], (stereo[2 * size_t(f)] + stereo[2 * size_t(f) + 1]) / 2) << f;
  EXPECT_EQ(std::count(mono.begin() + frames, mono.end(), 0), 10);
}

// The two links of the chain differ in channel count, which one fixed output format could not
// describe. One source goes through all the refusals and must still open the good file at the end.
TEST_F(PCM_SOURCE, ChainedAndBrokenOggFilesAreRefused)
{
  const std::vector<int16_t> tone = MakeTone16(8000, 8000, 1, 200.0);
  const std::vector<uint8_t> good = EncodeOggVorbis(tone, 8000, 1);
  ASSERT_FALSE(good.empty());
  std::vector<uint8_t> bad = good;
  // Spoils the "OggS" mark that every Ogg page begins with.
  bad[0] = 'X';
  struct CASE
  {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // A chain cut inside its second link's headers, as well as a whole one.
  std::vector<uint8_t> cutChain = good;
  const std::vector<uint8_t> second = EncodeOggVorbis(MakeTone16(800, 8000, 2, 300.0), 8000, 2, 0.3f, 7);
  // The first link is complete and would play by itself; the 100 bytes after it are enough to have
  // the file refused.
  cutChain.insert(cutChain.end(), second.begin(), second.begin() + 100);
  const CASE cases[] = {
      {"chained.ogg", EncodeChainedOggVorbis(tone, 1, MakeTone16(8000, 8000, 2, 300.0), 2, 8000)},
      {"chaincut.ogg", cutChain},
      {"cut.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"bad.ogg", bad},
      {"empty.ogg", {}},
      {"wave.ogg", BuildPcmWav(8000, 1, 16, Pattern(100))},
  };
  PCM_BUFFER source;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(source, c.name, c.bytes), E_FAIL);
    ExpectEmpty(source);
  }
  ASSERT_EQ(Open(source, "good.ogg", good), 0);
  // 8000 mono frames of 2 bytes each.
  EXPECT_EQ(source.GetByteCount(), 16000u);
}

// ---- the store ----

namespace
{
// A media sample that lives on the test's stack. References are not counted, so Release destroys
// nothing and the object must outlast the AppendData call it is passed to.
class TEST_SAMPLE : public IMediaSample
{
public:
  // A `claimed` of 0 or more is reported as the data length in place of the real size, which lets
  // a test hand over a sample that promises more than it holds.
  explicit TEST_SAMPLE(std::vector<uint8_t> bytes, long claimed = -1)
      : m_Bytes(std::move(bytes)), m_Length(claimed >= 0 ? claimed : long(m_Bytes.size()))
  {
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override
  {
    *buffer = m_Bytes.data();
    return 0;
  }
  long GetSize() override { return long(m_Bytes.size()); }
  long GetActualDataLength() override { return m_Length; }
  HRESULT SetActualDataLength(long length) override
  {
    m_Length = length;
    return 0;
  }
  HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_FAIL; }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return 0; }
  // 1 is S_FALSE, the answer that the sample is not a discontinuity.
  HRESULT IsDiscontinuity() override { return 1; }
  HRESULT SetDiscontinuity(BOOL) override { return 0; }

private:
  // Has to stay declared before m_Length, whose initialiser reads the size of the moved-in bytes.
  std::vector<uint8_t> m_Bytes;
  long m_Length;
};
} // namespace

// Follows one store through append, partial read, growth, draining, padding and reuse. The steps
// build on each other, so the order matters and the capacities only hold in this sequence.
TEST(PCM_STORE, AppendingGrowsTheStoreAndKeepsTheUnreadBytesInOrder)
{
  TEST_SOURCE source;
  const std::vector<uint8_t> a = Pattern(100, 1);
  const std::vector<uint8_t> b = Pattern(50, 2);
  TEST_SAMPLE first(a);
  TEST_SAMPLE second(b);
  ASSERT_EQ(source.AppendData(&first), 0);
  EXPECT_EQ(source.m_StoreCapacity, 100u);

  std::vector<uint8_t> out(40);
  uint32_t filled = 0;
  EXPECT_TRUE(source.CopyFromStore(out.data(), false, 40, filled));
  EXPECT_EQ(filled, 40u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));

  // 60 unread and 50 new: the store grows to exactly 110, unread first.
  ASSERT_EQ(source.AppendData(&second), 0);
  EXPECT_EQ(source.m_StoreCapacity, 110u);
  // The unread bytes have moved to the front of the store, so the 40 already read no longer take
  // up room.
  EXPECT_EQ(source.m_StoreRead, source.m_Store);
  out.assign(120, 0xEE);
  filled = 0;
  // Asking for more than is stored still succeeds and reports 110 of 120; the bytes behind stay
  // untouched, as the 0xEE below shows.
  EXPECT_TRUE(source.CopyFromStore(out.data(), false, 120, filled));
  EXPECT_EQ(filled, 110u);
  EXPECT_TRUE(std::equal(a.begin() + 40, a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 60));
  EXPECT_EQ(out[110], 0xEE);
  // Empty: nothing copied unless padding, which fills with the silence.
  EXPECT_FALSE(source.CopyFromStore(out.data(), false, 120, filled));
  EXPECT_TRUE(source.CopyFromStore(out.data(), true, 120, filled));
  EXPECT_EQ(filled, 120u);
  EXPECT_EQ(std::count(out.begin() + 110, out.end(), 0), 10);

  // Room enough after the read bytes are gone: the store does not grow.
  TEST_SAMPLE small(Pattern(80, 3));
  ASSERT_EQ(source.AppendData(&small), 0);
  EXPECT_EQ(source.m_StoreCapacity, 110u);
}

TEST(PCM_STORE, AFailedGrowthFailsTheAppendAndLeavesTheStore)
{
  TEST_SOURCE source;
  const std::vector<uint8_t> a = Pattern(64, 1);
  TEST_SAMPLE first(a);
  ASSERT_EQ(source.AppendData(&first), 0);
  uint8_t* store = source.m_Store;

  // A growth past the ceiling on what is held whole is refused.
  SetWholeReadLimit(100);
  TEST_SAMPLE big(Pattern(200, 2));
  EXPECT_NE(source.AppendData(&big), 0);
  // Set back at once, so that the limit bears on this one append and not on what follows.
  SetWholeReadLimit(0);
  // The same pointer, capacity and unread count show that the old store is given up only once a
  // larger one is there.
  EXPECT_EQ(source.m_Store, store);
  EXPECT_EQ(source.m_StoreCapacity, 64u);
  EXPECT_EQ(source.m_StoreWrite - source.m_StoreRead, 64);
  // A sample claiming more than it holds is refused too.
  TEST_SAMPLE lying(Pattern(8, 3), 1 << 20);
  EXPECT_NE(source.AppendData(&lying), 0);

  std::vector<uint8_t> out(64);
  uint32_t filled = 0;
  EXPECT_TRUE(source.CopyFromStore(out.data(), false, 64, filled));
  // After both refusals the first sample's 64 bytes still come out complete and in order.
  EXPECT_EQ(out, a);
}
