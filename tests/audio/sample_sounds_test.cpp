// The sample's sounds as make-sample writes them: each opens through the
// player's own readers with the format and length it was made with, and the
// music, streamed and looped, is heard in the device's mix at its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/pcm_buffer.h"
#include "audio/sound_stream.h"
#include "core/disk_source.h"
#include "game/dataset.h"
#include "platform/sound/dsound.h"
#include "tests/support/temp_folder.h"

#include "tools/sample_sounds.h"

namespace
{

const SAMPLE_SOUND& SoundNamed(const char* name)
{
  for (const SAMPLE_SOUND& sound : SAMPLE_SOUNDS)
    if (std::strcmp(sound.m_Name, name) == 0)
      return sound;
  ADD_FAILURE() << "no sample sound " << name;
  return SAMPLE_SOUNDS[0];
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Rms(const int16_t* samples, size_t count, size_t stride = 1)
{
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = 0; i < count; i += stride, ++n)
    sum += double(samples[i]) * double(samples[i]);
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Signal to error ratio in decibels of a decoded sound against what was encoded.
double SignalToError(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded)
{
  const size_t count = std::min(original.size(), decoded.size());
  double signal = 0.0, error = 0.0;
  for (size_t i = 0; i < count; ++i)
  {
    signal += double(original[i]) * double(original[i]);
    const double difference = double(original[i]) - double(decoded[i]);
    error += difference * difference;
  }
  return 10.0 * std::log10(signal / std::max(error, 1.0));
}

class SAMPLE_SOUNDS_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(WriteSampleSounds(m_Data.Path().string().c_str()));
    m_Folder = m_Data.Path() / SAMPLE_SOUNDS_FOLDER;
  }

  TEMP_FOLDER m_Data;
  std::filesystem::path m_Folder;
};

// The writer is deterministic and the folder stays small.
TEST_F(SAMPLE_SOUNDS_TEST, WritesTheSameSmallFilesEveryRun)
{
  TEMP_FOLDER again;
  ASSERT_TRUE(WriteSampleSounds(again.Path().string().c_str()));
  uintmax_t total = 0;
  for (const SAMPLE_SOUND& sound : SAMPLE_SOUNDS)
  {
    const std::vector<uint8_t> first = ReadWholeFile(m_Folder / sound.m_Name);
    ASSERT_FALSE(first.empty()) << sound.m_Name;
    EXPECT_EQ(first, ReadWholeFile(again.Path() / SAMPLE_SOUNDS_FOLDER / sound.m_Name)) << sound.m_Name;
    total += first.size();
  }
  EXPECT_LT(total, 300u * 1024u);
  EXPECT_FALSE(WriteSampleSounds(""));
  EXPECT_TRUE(MakeSampleSound("Nothing.wav").empty());
}

// Every sound opens by its extension with the decoder of its stored format,
// delivers 16-bit PCM of the rate and channels it was made with, lasts as
// long, and decodes to what was encoded.
TEST_F(SAMPLE_SOUNDS_TEST, EverySoundOpensAndDecodesToItsTone)
{
  struct CASE
  {
    const char* m_Name;
    uint16_t m_Source;      // the reader PCM_BUFFER picks
    int m_LengthSlackMs;    // compressed files end on a whole block or frame
    // Against the generated tone (a shift of one sample falls below 30 dB);
    // 0 compares the level only.
    double m_MinimumSnrDb;
  };
  // The MP3 encoder's delay shifts the sound, so it is compared by level.
  const CASE cases[] = {
      {"Chime.wav", PCM_SOURCE_RIFF, 0, 90.0},
      {"Footstep.wav", PCM_SOURCE_ACM, 50, 30.0},
      {"Music.ogg", PCM_SOURCE_VORBIS, 0, 30.0},
      {"Bell.mp3", PCM_SOURCE_MP3, 80, 0.0},
  };
  FILEREADER_DISK reader(m_Folder.string().c_str());
  for (const CASE& test : cases)
  {
    SCOPED_TRACE(test.m_Name);
    const SAMPLE_SOUND& sound = SoundNamed(test.m_Name);
    PCM_BUFFER buffer;
    ASSERT_EQ(buffer.OpenSoundByExtension(test.m_Name, &reader), 0);
    EXPECT_EQ(buffer.GetFormatTag(), test.m_Source);
    const WAVEFORMATEX* format = buffer.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format->wBitsPerSample, 16);
    EXPECT_EQ(int(format->nChannels), sound.m_Channels);
    EXPECT_EQ(int(format->nSamplesPerSec), sound.m_Rate);
    EXPECT_GE(buffer.GetLength(), sound.m_Milliseconds - 1);
    EXPECT_LE(buffer.GetLength(), sound.m_Milliseconds + test.m_LengthSlackMs);

    const std::vector<int16_t> original = MakeSampleSound(test.m_Name);
    std::vector<int16_t> decoded(buffer.GetByteCount() / 2);
    ASSERT_GE(decoded.size(), original.size());
    ASSERT_TRUE(buffer.ReadPcm(decoded.data(), uint32_t(decoded.size() * 2), false));
    if (test.m_MinimumSnrDb > 0.0)
    {
      EXPECT_GE(SignalToError(original, decoded), test.m_MinimumSnrDb);
    }
    const double level = Rms(original.data(), original.size());
    EXPECT_NEAR(Rms(decoded.data(), decoded.size()) * std::sqrt(double(decoded.size()) / double(original.size())),
                level, level * 0.15);
  }
}

// The shots and bangs are plain PCM in the sound effects' kind folder, where
// the weapons and explosions look for them: each opens as written, is heard,
// and fades out rather than ending on a click; the three bangs differ.
TEST_F(SAMPLE_SOUNDS_TEST, TheShotAndExplosionSoundsOpenFromTheSoundEffectsFolder)
{
  TEMP_FOLDER again;
  ASSERT_TRUE(WriteSampleSounds(again.Path().string().c_str()));
  const std::string folder = GetPaletteKindFolder(PALETTE_SFX);
  FILEREADER_DISK reader((m_Data.Path() / folder).string().c_str());
  std::vector<std::vector<int16_t>> bangs;
  for (const SAMPLE_SOUND& sound : SAMPLE_EFFECT_SOUNDS)
  {
    SCOPED_TRACE(sound.m_Name);
    const std::vector<uint8_t> bytes = ReadWholeFile(m_Data.Path() / folder / sound.m_Name);
    EXPECT_EQ(bytes, ReadWholeFile(again.Path() / folder / sound.m_Name));
    PCM_BUFFER buffer;
    ASSERT_EQ(buffer.OpenSoundByExtension(sound.m_Name, &reader), 0);
    EXPECT_EQ(buffer.GetFormatTag(), PCM_SOURCE_RIFF);
    const WAVEFORMATEX* format = buffer.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(int(format->nSamplesPerSec), sound.m_Rate);
    EXPECT_EQ(int(format->nChannels), sound.m_Channels);
    EXPECT_EQ(buffer.GetLength(), sound.m_Milliseconds);
    const std::vector<int16_t> original = MakeSampleSound(sound.m_Name);
    std::vector<int16_t> decoded(buffer.GetByteCount() / 2);
    ASSERT_EQ(decoded.size(), original.size());
    ASSERT_TRUE(buffer.ReadPcm(decoded.data(), uint32_t(decoded.size() * 2), false));
    EXPECT_EQ(decoded, original);
    EXPECT_GT(Rms(decoded.data(), decoded.size()), 1500.0);
    EXPECT_LT(std::abs(int(decoded.back())), 200);
    if (std::strncmp(sound.m_Name, "Explosion ", 10) == 0)
      bangs.push_back(decoded);
  }
  ASSERT_EQ(bangs.size(), 3u);
  EXPECT_NE(bangs[0], bangs[1]);
  EXPECT_NE(bangs[1], bangs[2]);
}

// What the device's mix hands to the capture hook, kept for the test.
struct CAPTURED
{
  std::mutex m_Lock;
  std::vector<int16_t> m_Samples;
  int m_Channels = 0;
  int m_Rate = 0;

  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int rate)
  {
    CAPTURED* self = static_cast<CAPTURED*>(data);
    std::lock_guard<std::mutex> lock(self->m_Lock);
    self->m_Channels = channels;
    self->m_Rate = rate;
    self->m_Samples.insert(self->m_Samples.end(), samples, samples + frames * size_t(channels));
  }
};

// The frequency of a steady tone from its rising zero crossings.
double ToneFrequency(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames, int channels, int channel,
                     int rate)
{
  const auto at = [&](size_t frame) { return samples[frame * size_t(channels) + size_t(channel)]; };
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = firstFrame + 1; i < firstFrame + frames; ++i)
    if (at(i - 1) < 0 && at(i) >= 0)
    {
      if (!crossings)
        first = i;
      last = i;
      ++crossings;
    }
  return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

class DEVICE_IN_PULL_MODE
{
public:
  explicit DEVICE_IN_PULL_MODE(CAPTURED& captured)
  {
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&CAPTURED::Hook, &captured);
  }
  ~DEVICE_IN_PULL_MODE()
  {
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
  }
};

// The music is longer than a whole buffer holds, so it streams through the
// ring; played with no end it loops. Heard in the mix: every note of the tune
// at its pitch and level, through the ring's refills and across the loop's
// join back to the first note.
TEST_F(SAMPLE_SOUNDS_TEST, MusicStreamsAndIsHeardAtItsLevel)
{
  CAPTURED captured;
  DEVICE_IN_PULL_MODE pullMode(captured);
  AUDIO_MANAGER manager(nullptr);
  // The dummy driver of the test environment is a real device.
  ASSERT_TRUE(manager.HasDevice());
  const SAMPLE_SOUND& music = SoundNamed("Music.ogg");
  {
    SOUND_STREAM stream(&manager, true);
    FILEREADER_DISK reader(m_Folder.string().c_str());
    ASSERT_EQ(stream.Load(music.m_Name, &reader, false), 0);
    EXPECT_TRUE(stream.IsStreaming());
    EXPECT_EQ(stream.GetLength(), music.m_Milliseconds);
    ASSERT_EQ(stream.SetPlayLength(0), 0);
    ASSERT_EQ(stream.Play(0, 0), 0);

    // A little faster than real time, so the worker's refills (every 127 ms
    // of real time) keep well ahead of the play cursor in the 3 s ring.
    std::vector<int16_t> block;
    size_t pulled = 0;
    int rate = 0;
    const int playedMs = music.m_Milliseconds + 900;
    while (true)
    {
      {
        std::lock_guard<std::mutex> lock(captured.m_Lock);
        rate = captured.m_Rate;
      }
      if (rate && pulled >= size_t(rate) * size_t(playedMs) / 1000)
        break;
      const size_t frames = rate ? size_t(rate) / 50 : 882;
      block.resize(frames * 8);
      ASSERT_GT(DirectSoundPullFrames(block.data(), frames), 0u);
      pulled += frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stream.Stop();
  }

  std::lock_guard<std::mutex> lock(captured.m_Lock);
  ASSERT_GT(captured.m_Channels, 0);
  const int channels = captured.m_Channels;
  const int rate = captured.m_Rate;
  const std::vector<int16_t>& mix = captured.m_Samples;
  const size_t frames = mix.size() / size_t(channels);
  // The tune starts where the mix first stops being silent.
  size_t onset = 0;
  while (onset < frames && std::abs(mix[onset * size_t(channels)]) < 64)
    ++onset;
  ASSERT_LT(onset, size_t(rate) / 10) << "the music did not start at once";

  // No gap anywhere, the ring's refills and the loop's join included: the
  // notes' fades pass zero within a few samples.
  size_t quiet = 0, longestQuiet = 0;
  for (size_t i = onset; i < frames; ++i)
  {
    quiet = std::abs(mix[i * size_t(channels)]) < 64 ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
  }
  EXPECT_LT(longestQuiet, size_t(rate) / 500) << "a gap in the music";

  const int notes[] = {72, 74, 76, 79, 76, 74, 72, 67, 72};
  const size_t noteFrames = size_t(rate) * size_t(music.m_Milliseconds) / 8 / 1000;
  const double expectedRms = SAMPLE_MUSIC_LEVEL * 32767.0 / std::sqrt(2.0);
  for (size_t n = 0; n < std::size(notes); ++n)
  {
    SCOPED_TRACE("note " + std::to_string(n));
    // The middle of the note, away from its fades.
    const size_t first = onset + n * noteFrames + noteFrames / 5;
    const size_t length = noteFrames * 3 / 5;
    ASSERT_LE(first + length, frames);
    const double expected = NoteFrequency(notes[n]);
    for (int c = 0; c < channels; ++c)
    {
      EXPECT_NEAR(ToneFrequency(mix, first, length, channels, c, rate), expected, expected * 0.01);
      EXPECT_NEAR(Rms(mix.data() + first * size_t(channels) + size_t(c), length * size_t(channels), size_t(channels)),
                  expectedRms, expectedRms * 0.05)
          << "channel " << c;
    }
  }
}

} // namespace
