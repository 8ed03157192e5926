// Sound buffers, streams and 3D streams played through the real sound device
// in pull mode: what they play is checked in the captured mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/sound_buffer.h"
#include "audio/sound_stream.h"
#include "audio/sound_stream_3d.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{
// One 16-bit sample a frame, so the result is mono and its index is the source frame number.
// CheckCounter relies on that numbering to tell which frame it hears. A negative count gives an
// empty vector rather than a huge size.
std::vector<int16_t> CounterTone(int frames)
{
  std::vector<int16_t> samples(size_t(std::max(frames, 0)));
  for (int i = 0; i < frames; ++i)
    samples[size_t(i)] = CounterSample(i);
  return samples;
}

// The end is clamped to the vector and an empty or reversed range gives 0.0, so a window that lies
// beyond a short capture reads as silence instead of running past the samples.
double Rms(const std::vector<int16_t>& samples, size_t begin, size_t end)
{
  double sum = 0.0;
  end = std::min(end, samples.size());
  for (size_t i = begin; i < end; ++i)
    sum += double(samples[i]) * samples[i];
  return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

// Where the captured counter signal starts, how many frames of it were heard
// and how many of them broke the sequence (a source of `frames` frames,
// wrapping to its start when it loops).
struct COUNTER_CHECK
{
  // Stays 0 when nothing was heard, so m_Start at -1 or m_Heard at 0 is what tells an empty result
  // from a sound at index 0.
  size_t m_First = 0;   // index in the capture of the first sound
  int64_t m_Start = -1; // the source frame heard first
  size_t m_Heard = 0;
  // Counted once per jump, not once per wrong sample, because CheckCounter picks up the sequence
  // again at the new place. Silence alone is no break; sound that comes back after silence is one.
  size_t m_Breaks = 0;
  int64_t m_Last = -1; // the source frame heard last
};

// Turns a counter value back into its frame: -16000 to -1 are phases 0 to 15999, and 1 to 16000
// are phases 16000 to 31999. The phase alone is ambiguous in a source longer than 32000 frames, so
// `near` has to lie within about half a period of the true frame.
int64_t FrameOfSample(int16_t value, int64_t near)
{
  // Values repeat every 32000 frames: pick the frame of this value nearest `near`.
  int64_t phase = value > 0 ? value - 1 + 16000 : value + 16000;
  // The start of the period that holds `near`. The true frame may lie in the period before or
  // after it: with near 63900 and value -15900 the phase is 100, the base 32000, and the
  // candidates are 100, 32100 and 64100, of which 64100 wins by a distance of 200. Candidates
  // below 0 are dropped, since no such frame exists.
  int64_t base = near - near % 32000;
  int64_t best = base + phase;
  for (int64_t candidate : {base - 32000 + phase, base + 32000 + phase})
    if (candidate >= 0 && std::llabs(candidate - near) < std::llabs(best - near))
      best = candidate;
  return best;
}

// Walks the capture with `expected` as its state: -1 until the first sound, -2 once sound has
// turned to silence, otherwise the source frame due next. Samples are compared for equality, so it
// suits only sound played at full level and at the mix's own rate. Pass startNear when playback
// begins beyond the first 32000 frames, or m_Start comes out whole periods too low.
COUNTER_CHECK CheckCounter(const std::vector<int16_t>& capture, size_t from, int64_t sourceFrames,
                           int64_t startNear = 0)
{
  COUNTER_CHECK check;
  int64_t expected = -1;
  for (size_t i = from; i < capture.size(); ++i)
  {
    // Zero can stand for silence because the counter skips it: FrameOfSample would give 0 the same
    // phase, 16000, as the value 1.
    if (capture[i] == 0)
    {
      if (expected >= 0)
        expected = -2; // heard, then silence: anything after is a break
      continue;
    }
    if (expected == -1)
    {
      check.m_First = i;
      check.m_Start = FrameOfSample(capture[i], startNear);
      expected = check.m_Start;
    }
    else if (expected == -2 || capture[i] != CounterSample(expected))
    {
      // Following the capture from where it jumped keeps one skip from counting as a break on the
      // samples after it. If frame 500 follows frame 100, that is one break, and 501 is expected
      // next.
      ++check.m_Breaks;
      expected = FrameOfSample(capture[i], std::max<int64_t>(check.m_Last, 0));
    }
    check.m_Last = expected;
    ++check.m_Heard;
    // The wrap makes a looped source continuous: its last frame followed by frame 0 is no break. A
    // source played once gives zeros there instead, which end the sequence without a break.
    expected = (expected + 1) % sourceFrames;
  }
  return check;
}

// Fixture that owns the device's manager, a folder of generated sounds and the capture of the mix.
// A test writes a sound, loads and plays it, pulls frames, and then examines m_Left and m_Right,
// which Hook fills during the pulls. Frame counts are exact because the mix advances by what is
// pulled, not by the clock.
class SOUND_STREAM_TEST : public ::testing::Test
{
protected:
  // The order matters: the hook has to be in place before the one-frame pull, since Hook is what
  // sets m_Rate, and Frames and WriteWav depend on m_Rate. Clear then drops that probe frame, so
  // index 0 of the capture is the first frame a test pulls.
  void SetUp() override
  {
    m_Manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    ASSERT_TRUE(m_Manager->HasDevice());
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&SOUND_STREAM_TEST::Hook, this);
    // One frame tells the mix's rate and channels.
    PullFrames(1);
    ASSERT_GT(m_Rate, 0);
    Clear();
    m_Reader = std::make_unique<FILEREADER_DISK>(m_Folder.Path().c_str());
  }

  // The hook holds a pointer to this fixture, so it is taken out before the members it writes to
  // are destroyed. Sounds local to a test body are already gone by now.
  void TearDown() override
  {
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
  }

  // Keeps the first and the last channel of the mix. With one channel both indexes are 0, so left
  // and right are the same samples; with two they are the usual pair.
  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int rate)
  {
    auto* test = static_cast<SOUND_STREAM_TEST*>(data);
    test->m_Rate = rate;
    test->m_Channels = channels;
    for (size_t i = 0; i < frames; ++i)
    {
      test->m_Left.push_back(samples[i * size_t(channels)]);
      test->m_Right.push_back(samples[i * size_t(channels) + size_t(channels - 1)]);
    }
  }

  // The pulled block is thrown away, because tests read what Hook collected. One unpaced call
  // suits sounds held whole; a stream pulled far this way could outrun the worker that refills its
  // ring.
  void PullFrames(size_t frames)
  {
    std::vector<int16_t> out(frames * 2);
    DirectSoundPullFrames(out.data(), frames);
  }

  // Pulls in blocks of 10 ms at about real-time pace, so that the streams'
  // worker keeps its timing; stops early when `until` says so after a block.
  template <typename UNTIL>
  size_t PullPaced(size_t frames, UNTIL until)
  {
    // A hundredth of the rate is 10 ms: 441 frames at 44100. The last block is cut to what
    // remains, so without an early stop the total is exactly `frames`.
    const size_t block = size_t(m_Rate) / 100;
    size_t pulled = 0;
    auto next = std::chrono::steady_clock::now();
    while (pulled < frames)
    {
      size_t count = std::min(block, frames - pulled);
      PullFrames(count);
      pulled += count;
      if (until())
        break;
      // Sleeping until a scheduled time, rather than for 10 ms, keeps the time spent pulling and
      // in `until` from stretching the pace.
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      // After a delay the pace starts afresh rather than catching up in a burst.
      next = std::max(next, std::chrono::steady_clock::now());
    }
    // Includes the block after which `until` ended the loop, so a stop is seen up to one block
    // late.
    return pulled;
  }
  size_t PullPaced(size_t frames)
  {
    return PullPaced(frames, [] { return false; });
  }

  // Call it before a measurement, so that capture index 0 is the next frame pulled; the tests hand
  // CheckCounter 0 as its start on that basis.
  void Clear()
  {
    m_Left.clear();
    m_Right.clear();
  }

  // Multiplies in 64 bits, as milliseconds times rate would overflow an int from about 44.7 s at
  // 48000. The division rounds down, which is why some length checks allow one frame less.
  int Frames(int milliseconds) const { return int(int64_t(milliseconds) * m_Rate / 1000); }

  // A rate of 0 means the mix's own rate, so the captured samples can equal the written ones
  // without conversion. Several channels are expected interleaved. The name is returned so that
  // the call can stand inside Load's arguments; the temporary string lives until that Load
  // returns.
  std::string WriteWav(const std::string& name, const std::vector<int16_t>& samples, int channels = 1,
                       int rate = 0)
  {
    rate = rate ? rate : m_Rate;
    std::vector<uint8_t> bytes =
        BuildPcmWav(uint32_t(rate), uint16_t(channels), 16, SamplesToBytes16(samples));
    m_Folder.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return name;
  }

  std::string WriteCounterWav(const std::string& name, int frames) { return WriteWav(name, CounterTone(frames)); }

  // Declared first and so destroyed last: the folder outlives the reader and the manager that were
  // set up after it.
  TEMP_FOLDER m_Folder;
  std::unique_ptr<AUDIO_MANAGER> m_Manager;
  std::unique_ptr<FILEREADER_DISK> m_Reader;
  std::vector<int16_t> m_Left;
  std::vector<int16_t> m_Right;
  int m_Rate = 0;
  int m_Channels = 0;
};

// ---- plain sound buffers ----

TEST_F(SOUND_STREAM_TEST, BufferPlaysStopsAndRestarts)
{
  const int frames = Frames(500);
  SOUND_BUFFER sound(m_Manager.get());
  ASSERT_EQ(sound.Load(WriteCounterWav("tone.wav", frames).c_str(), m_Reader.get(), false), 0);
  EXPECT_EQ(sound.IsLoaded(), 1);
  EXPECT_EQ(sound.GetDuration(), 500);
  EXPECT_EQ(sound.GetLength(), 500);
  EXPECT_EQ(sound.Stop(), E_FAIL); // not playing

  ASSERT_EQ(sound.Play(0, 0), 0);
  EXPECT_EQ(sound.IsPlaying(), 1);
  PullFrames(size_t(Frames(100)));
  // Playing already: without restart it fails and the sound plays on.
  EXPECT_LT(sound.Play(0, 0), 0);
  EXPECT_EQ(sound.IsPlaying(), 1);
  PullFrames(size_t(Frames(100)));
  COUNTER_CHECK played = CheckCounter(m_Left, 0, frames);
  EXPECT_EQ(played.m_Start, 0);
  // Two pulls of 100 ms heard as an unbroken 200 ms show that the refused Play between them
  // neither restarted nor interrupted the sound.
  EXPECT_EQ(played.m_Heard, size_t(Frames(200)));
  EXPECT_EQ(played.m_Breaks, 0u);

  // With restart it starts again from its beginning.
  Clear();
  ASSERT_EQ(sound.Play(0, 1), 0);
  PullFrames(size_t(Frames(50)));
  ASSERT_FALSE(m_Left.empty());
  EXPECT_EQ(m_Left[0], CounterSample(0));

  EXPECT_EQ(sound.Stop(), 0);
  EXPECT_EQ(sound.IsPlaying(), 0);
  Clear();
  PullFrames(size_t(Frames(50)));
  EXPECT_EQ(Rms(m_Left, 0, m_Left.size()), 0.0);
}

TEST_F(SOUND_STREAM_TEST, BufferRewindsAfterItsNaturalEnd)
{
  const int frames = Frames(100);
  SOUND_BUFFER sound(m_Manager.get());
  ASSERT_EQ(sound.Load(WriteCounterWav("short.wav", frames).c_str(), m_Reader.get(), false), 0);
  ASSERT_EQ(sound.Play(0, 0), 0);
  PullFrames(size_t(Frames(150)));
  COUNTER_CHECK once = CheckCounter(m_Left, 0, frames);
  // 150 ms are pulled from a 100 ms sound. The 50 ms of zeros add nothing to m_Heard, while a
  // second pass would raise it and count as a break.
  EXPECT_EQ(once.m_Heard, size_t(frames)); // played once, then silence
  EXPECT_EQ(once.m_Breaks, 0u);
  EXPECT_EQ(sound.IsPlaying(), 0);

  Clear();
  // Neither a restart flag nor a seek is given, so starting at frame 0 again depends on the buffer
  // having rewound when it ended.
  ASSERT_EQ(sound.Play(0, 0), 0);
  PullFrames(size_t(Frames(150)));
  COUNTER_CHECK again = CheckCounter(m_Left, 0, frames);
  EXPECT_EQ(again.m_Start, 0);
  EXPECT_EQ(again.m_Heard, size_t(frames));
}

TEST_F(SOUND_STREAM_TEST, FailedLoadsLeaveTheBufferEmptyAndReloadable)
{
  WriteCounterWav("tone.wav", Frames(100));
  // The same valid bytes under another extension: the load has to fail on the name, and ".wave"
  // must not pass for ".wav".
  m_Folder.WriteFile("tone.wave", m_Folder.ReadFile("tone.wav"));

  SOUND_BUFFER noDevice(nullptr);
  EXPECT_LT(noDevice.Load("tone.wav", m_Reader.get(), false), 0);

  SOUND_BUFFER sound(m_Manager.get());
  EXPECT_LT(sound.Load(nullptr, m_Reader.get(), false), 0);
  EXPECT_LT(sound.Load("tone.wave", m_Reader.get(), false), 0);
  EXPECT_LT(sound.Load("missing.wav", m_Reader.get(), false), 0);
  EXPECT_EQ(sound.IsLoaded(), 0);
  EXPECT_EQ(sound.GetBuffer(), nullptr);
  EXPECT_LT(sound.Play(0, 0), 0);

  // Upper case is the same extension.
  m_Folder.WriteFile("LOUD.WAV", m_Folder.ReadFile("tone.wav"));
  ASSERT_EQ(sound.Load("LOUD.WAV", m_Reader.get(), false), 0);
  ASSERT_EQ(sound.Play(0, 0), 0);
  // A second load fails without touching the loaded sound.
  EXPECT_LT(sound.Load("tone.wav", m_Reader.get(), false), 0);
  EXPECT_EQ(sound.IsLoaded(), 1);
  EXPECT_EQ(sound.IsPlaying(), 1);

  // Unloads while the sound is still playing. Afterwards the volume reads 0 without a buffer, and
  // the same object must accept a new load.
  sound.Unload();
  EXPECT_EQ(sound.IsLoaded(), 0);
  EXPECT_EQ(sound.GetBuffer(), nullptr);
  EXPECT_EQ(sound.GetVolume(), 0);
  EXPECT_EQ(sound.Load("tone.wav", m_Reader.get(), false), 0);
}

TEST_F(SOUND_STREAM_TEST, LinearVolumeIsHundredthsOfADecibelAndScalesWhatIsHeard)
{
  SOUND_BUFFER sound(m_Manager.get());
  ASSERT_EQ(sound.Load(WriteCounterWav("tone.wav", Frames(200)).c_str(), m_Reader.get(), false), 0);
  struct CASE
  {
    float m_Gain;
    LONG m_Volume;
  };
  // The result is held between -10000 and 0, in hundredths of a decibel. The value for 0.5 matches
  // 1000 * ln(0.5) = -693.1 cut to a whole number; 0.000001 would give -13815 on that scale and
  // lands on the floor, as zero and negative gains do. A gain of 2 stays at 0, since the volume
  // only attenuates.
  for (CASE c : {CASE{0.0f, -10000}, CASE{0.000001f, -10000}, CASE{-1.0f, -10000}, CASE{1.0f, 0},
                 CASE{0.5f, -693}, CASE{2.0f, 0}})
  {
    EXPECT_EQ(sound.SetVolumeLinear(c.m_Gain), 0) << c.m_Gain;
    EXPECT_EQ(sound.GetVolume(), c.m_Volume) << c.m_Gain;
  }

  // -693 is heard at 0.45 of the amplitude.
  ASSERT_EQ(sound.SetVolumeLinear(0.5f), 0);
  ASSERT_EQ(sound.Play(0, 0), 0);
  PullFrames(size_t(Frames(100)));
  int compared = 0;
  for (size_t i = 0; i < m_Left.size(); ++i)
  {
    int16_t source = CounterSample(int64_t(i));
    // Quiet samples are left out because rounding to whole values spoils their ratio: one step is
    // 0.01 of a sample of 100, twice the tolerance, but only 0.00025 of one of 4000.
    if (std::abs(source) < 4000)
      continue;
    EXPECT_NEAR(double(m_Left[i]) / source, 0.45, 0.005) << i;
    ++compared;
  }
  // Makes sure the loop above did compare samples, since it would pass silently on an empty or
  // very quiet capture.
  EXPECT_GT(compared, 1000);
}

TEST_F(SOUND_STREAM_TEST, LostWholeBufferIsRestoredAndRefilledWhereItStood)
{
  const int frames = Frames(600);
  SOUND_BUFFER sound(m_Manager.get());
  ASSERT_EQ(sound.Load(WriteCounterWav("tone.wav", frames).c_str(), m_Reader.get(), false), 0);
  ASSERT_EQ(sound.Play(0, 0), 0);
  PullFrames(size_t(Frames(200)));

  std::mutex logLock;
  int lostMessages = 0;
  // The hook refers to the local lock and counter, so it must be removed while they still exist.
  // The lock covers messages that come from another thread.
  SetLogMessageHook([&](const char* text) {
    std::lock_guard<std::mutex> guard(logLock);
    if (std::strstr(text, "Buffer lost"))
      ++lostMessages;
  });
  // The 2 given here is expected back as two "Buffer lost" messages within the single Play below,
  // which must succeed all the same.
  DirectSoundLoseBuffers(2);
  EXPECT_EQ(sound.IsPlaying(), 0);
  Clear();
  ASSERT_EQ(sound.Play(0, 0), 0);
  SetLogMessageHook(nullptr);
  EXPECT_EQ(lostMessages, 2);

  // Restored contents are the sound again, not silence, from where it was lost.
  PullFrames(size_t(Frames(600)));
  COUNTER_CHECK rest = CheckCounter(m_Left, 0, frames, Frames(200));
  EXPECT_EQ(rest.m_Start, Frames(200));
  // 200 ms of the 600 were heard before the loss, so 400 ms remain; the 600 ms pulled leave room
  // to notice a sound that started over.
  EXPECT_EQ(rest.m_Heard, size_t(frames - Frames(200)));
  EXPECT_EQ(rest.m_Breaks, 0u);
}

// ---- streams ----

TEST_F(SOUND_STREAM_TEST, SoundsUpTo3000MsAreWholeLongerOnesStream)
{
  SOUND_STREAM whole(m_Manager.get(), true);
  ASSERT_EQ(whole.Load(WriteCounterWav("whole.wav", Frames(3000)).c_str(), m_Reader.get(), false), 0);
  EXPECT_FALSE(whole.IsStreaming());
  // Mono 16-bit sound takes two bytes a frame: 3000 ms at 44100 are 132300 frames and 264600
  // bytes.
  EXPECT_EQ(whole.GetBufferBytes(), uint32_t(Frames(3000)) * 2);
  EXPECT_EQ(whole.GetDuration(), 3000);

  SOUND_STREAM streamed(m_Manager.get(), true);
  ASSERT_EQ(streamed.Load(WriteCounterWav("long.wav", Frames(3001)).c_str(), m_Reader.get(), false), 0);
  EXPECT_TRUE(streamed.IsStreaming());
  EXPECT_EQ(streamed.GetDuration(), 3001);
  EXPECT_EQ(streamed.GetBufferMs(), 3000);
  EXPECT_EQ(streamed.GetBufferBytes(), uint32_t(Frames(3000)) * 2);

  // A shorter ring, and a static load holds the long sound whole.
  SOUND_STREAM shortRing(m_Manager.get(), true);
  // The ring's length is set before Load, which creates the buffer; GetBufferMs then shows 300 in
  // place of the usual 3000.
  shortRing.SetRingSeconds(0.3f);
  ASSERT_EQ(shortRing.Load("long.wav", m_Reader.get(), false), 0);
  EXPECT_EQ(shortRing.GetBufferMs(), 300);
  SOUND_STREAM held(m_Manager.get(), true);
  ASSERT_EQ(held.Load("long.wav", m_Reader.get(), true), 0);
  EXPECT_FALSE(held.IsStreaming());
  EXPECT_EQ(held.GetBufferBytes(), uint32_t(Frames(3001)) * 2);
}

TEST_F(SOUND_STREAM_TEST, StreamWithoutWorkerTakesStaticLoadsOnly)
{
  WriteCounterWav("tone.wav", Frames(200));
  SOUND_STREAM stream(m_Manager.get(), false);
  // 200 ms would fit whole, yet a load that isn't static is refused without a worker. The refusal
  // leaves the stream unloaded, so the static load below works on the same object.
  EXPECT_EQ(stream.Load("tone.wav", m_Reader.get(), false), E_FAIL);
  EXPECT_EQ(stream.LoadInBackground("tone.wav", m_Reader.get()), E_FAIL);
  EXPECT_EQ(stream.IsLoaded(), 0);
  ASSERT_EQ(stream.Load("tone.wav", m_Reader.get(), true), 0);
  ASSERT_EQ(stream.Play(0, 0), 0);
  PullFrames(size_t(Frames(300)));
  EXPECT_EQ(CheckCounter(m_Left, 0, Frames(200)).m_Heard, size_t(Frames(200)));
}

TEST_F(SOUND_STREAM_TEST, PlayLengthRules)
{
  WriteCounterWav("tone.wav", Frames(1000));
  SOUND_STREAM stream(m_Manager.get(), true);
  EXPECT_EQ(stream.SetPlayLength(0), E_FAIL); // not loaded
  ASSERT_EQ(stream.Load("tone.wav", m_Reader.get(), true), 0);
  // A static sound plays once or loops, nothing else.
  EXPECT_EQ(stream.SetPlayLength(500), E_FAIL);
  // Even two full passes are refused: a static sound takes its own length, 1000 here, or 0 for
  // endless, which GetLength then reports as 0.
  EXPECT_EQ(stream.SetPlayLength(2000), E_FAIL);
  EXPECT_EQ(stream.SetPlayLength(0), 0);
  EXPECT_EQ(stream.GetLength(), 0);
  EXPECT_EQ(stream.SetPlayLength(1000), 0);
  ASSERT_EQ(stream.Play(0, 0), 0);
  EXPECT_EQ(stream.SetPlayLength(0), E_FAIL); // playing
  // Playing a playing stream fails.
  EXPECT_LT(stream.Play(0, 0), 0);
  EXPECT_EQ(stream.Stop(), 0);

  // The same 1000 ms file loaded without the static flag is also held whole, so it is the flag
  // that restricts the play length, not the kind of buffer.
  SOUND_STREAM unrestricted(m_Manager.get(), true);
  ASSERT_EQ(unrestricted.Load("tone.wav", m_Reader.get(), false), 0);
  EXPECT_EQ(unrestricted.SetPlayLength(500), 0);
  EXPECT_EQ(unrestricted.SetPlayLength(2500), 0);
  EXPECT_EQ(unrestricted.SetPlayLength(-1), E_FAIL);
}

TEST_F(SOUND_STREAM_TEST, WholeSoundIsCutAtAShorterPlayLengthAndLoopsToALongerOne)
{
  const int frames = Frames(400);
  WriteCounterWav("tone.wav", frames);
  // With a 400 ms sound, 250 cuts the first pass short and 1000 takes two and a half passes, so
  // both the cut and the loop's join are exercised.
  for (int length : {250, 1000})
  {
    SOUND_STREAM stream(m_Manager.get(), true);
    ASSERT_EQ(stream.Load("tone.wav", m_Reader.get(), false), 0);
    ASSERT_EQ(stream.SetPlayLength(length), 0);
    Clear();
    ASSERT_EQ(stream.Play(0, 0), 0);
    // Pulled until the length is reached, then the worker gets time to stop it.
    size_t pulled = PullPaced(size_t(Frames(length + 2000)), [&] { return m_Left.size() >= size_t(Frames(length)); });
    // The worker stops the sound in real time, so the test waits for it without pulling. The 100
    // ms pulled afterwards must then be silent, which the upper limit on m_Heard checks.
    EXPECT_TRUE(WaitUntil([&] { return stream.IsPlaying() == 0; })) << length;
    PullFrames(size_t(Frames(100)));
    COUNTER_CHECK heard = CheckCounter(m_Left, 0, frames);
    EXPECT_GE(heard.m_Heard, size_t(Frames(length)) - 1) << length;
    EXPECT_LE(heard.m_Heard, pulled) << length;
    EXPECT_EQ(heard.m_Breaks, 0u) << length;
  }
}

TEST_F(SOUND_STREAM_TEST, StreamPlayedOnceEndsAtItsLengthEveryTime)
{
  // 3001 ms streams through a 3000 ms ring: the tail of the ring is padded.
  const int frames = Frames(3001);
  SOUND_STREAM stream(m_Manager.get(), true);
  ASSERT_EQ(stream.Load(WriteCounterWav("long.wav", frames).c_str(), m_Reader.get(), false), 0);
  ASSERT_TRUE(stream.IsStreaming());
  for (int round = 0; round < 2; ++round)
  {
    Clear();
    if (round > 0)
    {
      ASSERT_EQ(stream.SetPosition(0), 0);
    }
    ASSERT_EQ(stream.Play(0, 0), 0);
    // The limit of 3 s past the end makes a stream that fails to stop show up as a failed check
    // instead of an endless loop.
    size_t stoppedAt = PullPaced(size_t(frames + Frames(3000)), [&] { return stream.IsPlaying() == 0; });
    COUNTER_CHECK heard = CheckCounter(m_Left, 0, frames);
    // Every frame heard once, in order, nothing cut off at the end.
    EXPECT_EQ(heard.m_Start, 0) << round;
    EXPECT_NEAR(double(heard.m_Heard), double(frames), 2.0) << round;
    EXPECT_EQ(heard.m_Breaks, 0u) << round;
    // Stopped within 20 ms of the end (seen after one 10 ms block at most).
    EXPECT_GE(stoppedAt, size_t(frames) - 1) << round;
    EXPECT_LE(stoppedAt, size_t(frames + Frames(30))) << round;
  }
}

TEST_F(SOUND_STREAM_TEST, StreamsPlayedTogetherEachEndAtTheirOwnLength)
{
  // Longer than their ring, so that each needs refills and a stop of its own.
  WriteCounterWav("long.wav", Frames(3500));
  const int lengths[3] = {3100, 3250, 3400};
  std::vector<std::unique_ptr<SOUND_STREAM>> streams;
  for (int length : lengths)
  {
    streams.push_back(std::make_unique<SOUND_STREAM>(m_Manager.get(), true));
    ASSERT_EQ(streams.back()->Load("long.wav", m_Reader.get(), false), 0);
    ASSERT_TRUE(streams.back()->IsStreaming());
    ASSERT_EQ(streams.back()->SetPlayLength(length), 0);
  }
  for (const auto& stream : streams)
    ASSERT_EQ(stream->Play(0, 0), 0);
  size_t stoppedAt[3] = {0, 0, 0};
  size_t pulled = 0;
  PullPaced(size_t(Frames(3400 + 2000)), [&] {
    // Counted here because PullPaced returns its total only at the end, while the stops have to be
    // timed as they happen. The callback runs after each block, so a block is added per call.
    pulled += size_t(m_Rate) / 100;
    bool all = true;
    for (int i = 0; i < 3; ++i)
    {
      // 0 means still playing; the first block after which the stream reports a stop is recorded
      // and later ones leave it alone.
      if (stoppedAt[i] == 0 && streams[size_t(i)]->IsPlaying() == 0)
        stoppedAt[i] = pulled;
      all = all && stoppedAt[i] != 0;
    }
    return all;
  });
  for (int i = 0; i < 3; ++i)
  {
    // Each ends, none before its own length.
    EXPECT_NE(stoppedAt[i], 0u) << lengths[i];
    EXPECT_GE(stoppedAt[i], size_t(Frames(lengths[i])) - 1) << lengths[i];
  }
}

TEST_F(SOUND_STREAM_TEST, EndlessStreamLoopsWithoutGapAndCountsPositionAcrossWraps)
{
  const int frames = Frames(1600);
  SOUND_STREAM stream(m_Manager.get(), true);
  stream.SetRingSeconds(0.5f);
  // Longer than 3000 ms streams; 1.6 s of it is the counter, the rest too.
  ASSERT_EQ(stream.Load(WriteCounterWav("loop.wav", frames * 2).c_str(), m_Reader.get(), false), 0);
  ASSERT_TRUE(stream.IsStreaming());
  ASSERT_EQ(stream.SetPlayLength(0), 0);
  ASSERT_EQ(stream.Play(0, 0), 0);
  int32_t last = 0;
  bool backwards = false;
  // 4200 ms are pulled from a 3200 ms sound in a 500 ms ring, so the sound wraps once and the ring
  // about eight times. The position has to keep rising through both kinds of wrap, to about 4200.
  size_t pulled = PullPaced(size_t(frames * 2 + Frames(1000)), [&] {
    int32_t position = stream.GetPosition();
    backwards = backwards || position < last;
    last = position;
    return false;
  });
  EXPECT_FALSE(backwards);
  EXPECT_NEAR(double(last), double(pulled) * 1000.0 / m_Rate, 15.0);
  COUNTER_CHECK heard = CheckCounter(m_Left, 0, frames * 2);
  EXPECT_EQ(heard.m_Start, 0);
  // Equality with the pulled count rules out any silent frame, at the loop's join as well as at
  // the refills.
  EXPECT_EQ(heard.m_Heard, pulled);
  EXPECT_EQ(heard.m_Breaks, 0u);
  EXPECT_EQ(stream.IsPlaying(), 1);
  EXPECT_EQ(stream.Stop(), 0);
}

TEST_F(SOUND_STREAM_TEST, SetPositionLimitsAndWhereItStarts)
{
  const int frames = Frames(4000);
  SOUND_STREAM stream(m_Manager.get(), true);
  EXPECT_EQ(stream.SetPosition(0), E_FAIL); // not loaded
  ASSERT_EQ(stream.Load(WriteCounterWav("long.wav", frames).c_str(), m_Reader.get(), false), 0);
  EXPECT_EQ(stream.SetPosition(4000), E_FAIL);
  EXPECT_EQ(stream.SetPosition(-1), E_FAIL);
  // Positions must lie below the play length, not just below the sound's length: 3500 is refused
  // although the file runs to 4000 ms.
  ASSERT_EQ(stream.SetPlayLength(3500), 0);
  EXPECT_EQ(stream.SetPosition(3500), E_FAIL);

  // Beyond the ring's length: the position and the sound both start there.
  ASSERT_EQ(stream.SetPosition(3200), 0);
  EXPECT_EQ(stream.GetPosition(), 3200);
  ASSERT_EQ(stream.Play(0, 0), 0);
  PullPaced(size_t(Frames(200)));
  EXPECT_NEAR(stream.GetPosition(), 3400, 12);
  // The expected start has to be passed along here. At 44100, 3200 ms is frame 141120, which has
  // the same value as frame 13120; searching near 0 would report the latter.
  COUNTER_CHECK heard = CheckCounter(m_Left, 0, frames, Frames(3200));
  EXPECT_EQ(heard.m_Start, Frames(3200));
  EXPECT_EQ(heard.m_Breaks, 0u);

  // A seek while playing goes on playing from there.
  Clear();
  ASSERT_EQ(stream.SetPosition(1000), 0);
  EXPECT_EQ(stream.IsPlaying(), 1);
  PullFrames(size_t(Frames(50)));
  heard = CheckCounter(m_Left, 0, frames, Frames(1000));
  EXPECT_EQ(heard.m_Start, Frames(1000));
  // Hearing the full 50 ms means the ring was refilled at the new place before the first pull,
  // with no silence or leftover sound ahead of it.
  EXPECT_EQ(heard.m_Heard, size_t(Frames(50)));

  EXPECT_EQ(stream.Stop(), 0);

  // A whole sound seeks within its buffer.
  SOUND_STREAM whole(m_Manager.get(), true);
  ASSERT_EQ(whole.Load(WriteCounterWav("whole.wav", Frames(1000)).c_str(), m_Reader.get(), false), 0);
  ASSERT_EQ(whole.SetPosition(600), 0);
  EXPECT_EQ(whole.GetPosition(), 600);
  Clear();
  ASSERT_EQ(whole.Play(0, 0), 0);
  PullFrames(size_t(Frames(50)));
  EXPECT_EQ(CheckCounter(m_Left, 0, Frames(1000), Frames(600)).m_Start, Frames(600));
}

TEST_F(SOUND_STREAM_TEST, BackgroundLoads)
{
  WriteCounterWav("tone.wav", Frames(3500));
  {
    SOUND_STREAM stream(m_Manager.get(), true);
    // Success here only means that the load was started. The missing file shows up later as a
    // negative GetLoadResult, which is why the test polls.
    EXPECT_EQ(stream.LoadInBackground("missing.wav", m_Reader.get()), 0);
    ASSERT_TRUE(WaitUntil([&] { return stream.GetLoadResult() < 0; }));
    EXPECT_EQ(stream.IsLoaded(), 0);
    // The worker keeps running after a failed load.
    EXPECT_EQ(stream.LoadInBackground("tone.wav", m_Reader.get()), 0);
    ASSERT_TRUE(WaitUntil([&] { return stream.IsLoaded() == 1; }));
    EXPECT_TRUE(stream.IsStreaming());
    ASSERT_EQ(stream.Play(0, 0), 0);
    PullPaced(size_t(Frames(200)));
    EXPECT_EQ(CheckCounter(m_Left, 0, Frames(3500)).m_Heard, size_t(Frames(200)));
  }
  // Destroyed with a load still pending, and while streaming: nothing is
  // left behind (the sanitizers watch).
  for (int i = 0; i < 3; ++i)
  {
    SOUND_STREAM stream(m_Manager.get(), true);
    stream.LoadInBackground("tone.wav", m_Reader.get());
  }
  // Destroyed at the end of the test body while still playing; the reader and manager it uses
  // belong to the fixture and outlive it.
  SOUND_STREAM playing(m_Manager.get(), true);
  ASSERT_EQ(playing.Load("tone.wav", m_Reader.get(), false), 0);
  ASSERT_EQ(playing.Play(0, 0), 0);
  PullPaced(size_t(Frames(300)));
}

TEST_F(SOUND_STREAM_TEST, LostStreamIsRestoredAndGoesOnFromItsPosition)
{
  const int frames = Frames(3500);
  SOUND_STREAM stream(m_Manager.get(), true);
  ASSERT_EQ(stream.Load(WriteCounterWav("long.wav", frames).c_str(), m_Reader.get(), false), 0);
  ASSERT_EQ(stream.Play(0, 0), 0);
  PullPaced(size_t(Frames(500)));
  DirectSoundLoseBuffers(1);
  Clear();
  // No seek is made after the loss, so resuming at 500 ms without a break depends on Play
  // restoring the ring's contents and the position.
  ASSERT_EQ(stream.Play(0, 0), 0);
  PullPaced(size_t(Frames(300)));
  COUNTER_CHECK heard = CheckCounter(m_Left, 0, frames, Frames(500));
  EXPECT_EQ(heard.m_Start, Frames(500));
  EXPECT_EQ(heard.m_Heard, size_t(Frames(300)));
  EXPECT_EQ(heard.m_Breaks, 0u);
}

TEST_F(SOUND_STREAM_TEST, ReverbLeavesATail)
{
  const int frames = Frames(200);
  WriteWav("burst.wav", MakeTone16(frames, m_Rate, 1, 440.0));
  double tails[2] = {};
  for (int withReverb = 0; withReverb < 2; ++withReverb)
  {
    SOUND_STREAM stream(m_Manager.get(), true);
    EXPECT_LT(stream.EnableReverb(), 0); // not loaded
    if (withReverb)
      stream.SetFlags(stream.GetFlags() | DSBCAPS_CTRLFX);
    ASSERT_EQ(stream.Load("burst.wav", m_Reader.get(), false), 0);
    if (withReverb)
    {
      ASSERT_EQ(stream.EnableReverb(), 0);
      EXPECT_LT(stream.EnableReverb(), 0); // once only
      EXPECT_EQ(stream.SetReverbPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL), 0);
    }
    else
    {
      // Without the effects flag there is no reverb to set.
      EXPECT_LT(stream.EnableReverb(), 0);
      EXPECT_EQ(stream.SetReverbPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL), E_FAIL);
    }
    Clear();
    ASSERT_EQ(stream.Play(0, 0), 0);
    PullFrames(size_t(frames + Frames(300)));
    // The window opens 20 ms after the burst has ended, so the dry run must be exactly 0 and what
    // the other run holds there is the reverb's tail.
    tails[withReverb] = Rms(m_Left, size_t(frames + Frames(20)), size_t(frames + Frames(300)));
  }
  EXPECT_EQ(tails[0], 0.0);
  EXPECT_GT(tails[1], 30.0);
}

// ---- 3D streams ----

TEST_F(SOUND_STREAM_TEST, MonoSoundGets3DFaceAndStereoDoesNot)
{
  WriteCounterWav("mono.wav", Frames(200));
  WriteWav("stereo.wav", MakeTone16(Frames(200), m_Rate, 2, 440.0), 2);

  SOUND_STREAM_3D mono(m_Manager.get());
  EXPECT_EQ(mono.GetFlags(), DWORD(0x70090));
  ASSERT_EQ(mono.Load("mono.wav", m_Reader.get(), false), 0);
  ASSERT_NE(mono.Get3DBuffer(), nullptr);
  DS3DBUFFER device = {};
  // DirectSound requires dwSize to be filled in before the structure is passed to it.
  device.dwSize = sizeof(device);
  ASSERT_EQ(mono.Get3DBuffer()->GetAllParameters(&device), 0);
  // Comparing bytes works because the structure consists of four-byte fields without padding. It
  // covers dwSize too, so the stream's own copy must have that set.
  EXPECT_EQ(std::memcmp(&device, &mono.GetParameters(), sizeof(device)), 0);
  EXPECT_EQ(mono.GetParameters().flMinDistance, DS3D_DEFAULTMINDISTANCE);
  EXPECT_EQ(mono.GetParameters().dwInsideConeAngle, DS3D_DEFAULTCONEANGLE);

  SOUND_STREAM_3D stereo(m_Manager.get());
  ASSERT_EQ(stereo.Load("stereo.wav", m_Reader.get(), false), 0);
  EXPECT_EQ(stereo.Get3DBuffer(), nullptr);
  EXPECT_EQ(stereo.SetPosition3D(1, 0, 0, DS3D_IMMEDIATE), E_FAIL);
  EXPECT_EQ(stereo.GetParameters().vPosition.x, 1.0f); // stored all the same

  mono.Unload();
  EXPECT_EQ(mono.Get3DBuffer(), nullptr);
  // The flags survive the unload, so the object can take another sound as a 3D one.
  EXPECT_EQ(mono.GetFlags(), DWORD(0x70090));
  EXPECT_EQ(mono.ApplyDistances(DS3D_IMMEDIATE), E_FAIL);
}

TEST_F(SOUND_STREAM_TEST, StereoOggMixedDownLoadsAs3DMono)
{
  std::vector<uint8_t> ogg = EncodeOggVorbis(MakeTone16(Frames(500), m_Rate, 2, 440.0), m_Rate, 2);
  ASSERT_FALSE(ogg.empty());
  m_Folder.WriteFile("music.ogg", std::string(ogg.begin(), ogg.end()));
  SOUND_STREAM_3D stream(m_Manager.get());
  // Without the limit a stereo sound gets no 3D face, as the stereo case above shows. It is set
  // before the load that does the mixing down.
  stream.SetMaxChannels(1);
  ASSERT_EQ(stream.Load("music.ogg", m_Reader.get(), false), 0);
  ASSERT_NE(stream.GetFormat(), nullptr);
  EXPECT_EQ(stream.GetFormat()->nChannels, 1);
  EXPECT_NE(stream.Get3DBuffer(), nullptr);
}

TEST_F(SOUND_STREAM_TEST, SettingsMadeBeforeLoadingAreAppliedByTheLoad)
{
  WriteCounterWav("mono.wav", Frames(200));
  SOUND_STREAM_3D stream(m_Manager.get());
  // E_FAIL reports only that there is no buffer to set yet. The values are stored in the stream's
  // parameters, from which the load takes them.
  EXPECT_EQ(stream.SetDistances(2.0f, 50.0f, DS3D_IMMEDIATE), E_FAIL);
  EXPECT_EQ(stream.SetConeOutsideVolume(-150.7f, DS3D_IMMEDIATE), E_FAIL);
  // Conversion to a whole number drops the fraction towards zero: -150.7 becomes -150, not -151.
  EXPECT_EQ(stream.GetParameters().lConeOutsideVolume, -150);
  EXPECT_EQ(stream.GetParameters().flMinDistance, 2.0f);
  ASSERT_EQ(stream.Load("mono.wav", m_Reader.get(), false), 0);

  DS3DBUFFER device = {};
  device.dwSize = sizeof(device);
  // Read from the buffer itself, since the stream's own copy would show the values even if the
  // load had not passed them on.
  ASSERT_EQ(stream.Get3DBuffer()->GetAllParameters(&device), 0);
  EXPECT_EQ(device.flMinDistance, 2.0f);
  EXPECT_EQ(device.flMaxDistance, 50.0f);
  EXPECT_EQ(device.lConeOutsideVolume, -150);
  // Untouched settings keep the buffer's defaults.
  EXPECT_EQ(device.dwOutsideConeAngle, DS3D_DEFAULTCONEANGLE);
  EXPECT_EQ(stream.ApplyDistances(DS3D_IMMEDIATE), 0);
  EXPECT_EQ(stream.Read3DParameters(), 0);
  EXPECT_EQ(stream.GetParameters().flMaxDistance, 50.0f);
}

TEST_F(SOUND_STREAM_TEST, BackgroundLoadOfA3DStreamGivesIt3DFaceAndKeepsEarlierSettings)
{
  WriteCounterWav("mono.wav", Frames(200));
  SOUND_STREAM_3D stream(m_Manager.get());
  EXPECT_EQ(stream.SetDistances(2.0f, 50.0f, DS3D_IMMEDIATE), E_FAIL);
  ASSERT_EQ(stream.LoadInBackground("mono.wav", m_Reader.get()), 0);
  // The 3D face is examined as soon as IsLoaded turns 1, so the worker must have created it and
  // applied the stored settings before that.
  ASSERT_TRUE(WaitUntil([&] { return stream.IsLoaded() == 1; }));
  ASSERT_EQ(stream.GetLoadResult(), 0);
  ASSERT_NE(stream.Get3DBuffer(), nullptr);
  DS3DBUFFER device = {};
  device.dwSize = sizeof(device);
  ASSERT_EQ(stream.Get3DBuffer()->GetAllParameters(&device), 0);
  EXPECT_EQ(device.flMinDistance, 2.0f);
  EXPECT_EQ(device.flMaxDistance, 50.0f);
  EXPECT_EQ(stream.SetPosition3D(1.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), 0);
}

TEST_F(SOUND_STREAM_TEST, PlacedSoundIsLouderOnItsSideAndFadesPastItsMinimumDistance)
{
  const int frames = Frames(1000);
  WriteWav("hum.wav", MakeTone16(frames, m_Rate, 1, 300.0));
  SOUND_STREAM_3D stream(m_Manager.get());
  ASSERT_EQ(stream.Load("hum.wav", m_Reader.get(), false), 0);
  ASSERT_EQ(stream.SetDistances(1.0f, 100.0f, DS3D_IMMEDIATE), 0);
  // Played endlessly, so the sound cannot run out during the measurements, which take 120 ms each.
  ASSERT_EQ(stream.SetPlayLength(0), 0);
  ASSERT_EQ(stream.Play(0, 0), 0);

  // The listener stands at the origin facing +z: +x is on its right.
  auto heardAt = [&](float x, float z, double& left, double& right) {
    // A fatal assertion needs a function that returns void, so the two levels come back through
    // references. If it fires it leaves only the lambda, with the levels unchanged.
    ASSERT_EQ(stream.SetPosition3D(x, 0.0f, z, DS3D_IMMEDIATE), 0);
    // These 20 ms are pulled and discarded so that the change from the previous place is not part
    // of the measured 100 ms.
    PullFrames(size_t(Frames(20)));
    Clear();
    PullFrames(size_t(Frames(100)));
    left = Rms(m_Left, 0, m_Left.size());
    right = Rms(m_Right, 0, m_Right.size());
  };
  double left = 0, right = 0;
  heardAt(0.5f, 0.0f, left, right);
  EXPECT_GT(right, left * 1.5);
  double nearLeft = 0, nearRight = 0, farLeft = 0, farRight = 0;
  heardAt(0.0f, 0.5f, nearLeft, nearRight);
  double insideLeft = 0, insideRight = 0;
  heardAt(0.0f, 0.9f, insideLeft, insideRight);
  heardAt(0.0f, 4.0f, farLeft, farRight);
  EXPECT_GT(nearLeft, 1000.0);
  // Within the minimum distance it does not fade; past it, it does.
  EXPECT_NEAR(insideLeft / nearLeft, 1.0, 0.05);
  // With a minimum distance of 1, DirectSound's usual rolloff halves the amplitude at 2 and again
  // at 4, so about a quarter is left, well under the limit of a half.
  EXPECT_LT(farLeft, nearLeft * 0.5);
  EXPECT_GT(farLeft, 0.0);
  // Past the maximum distance it is muted.
  heardAt(0.0f, 150.0f, farLeft, farRight);
  EXPECT_EQ(farLeft, 0.0);
  EXPECT_EQ(stream.Stop(), 0);
}
} // namespace
