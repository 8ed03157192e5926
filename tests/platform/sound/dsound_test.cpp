// The sound device headless: buffers mixed in pull mode and heard through the
// capture hook, so every check is on what would be played.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/dsound.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{
// Interleaved samples pile up here call after call, so the frame numbers used in the checks count
// from the last reset. Channels and rate hold just the latest call's values; a test that changes
// the format must clear this first, or old and new layouts mix in one vector.
struct HEARD
{
  std::vector<int16_t> samples;
  size_t frames = 0;
  int channels = 0;
  int rate = 0;
};

// The hook itself takes no lock. Whoever reads the HEARD must do so after the pull has returned,
// or after the hook has been taken away when another thread mixes.
void Hear(void* data, const int16_t* samples, size_t frames, int channels, int rate)
{
  auto& heard = *static_cast<HEARD*>(data);
  // One frame is one sample per channel, so 100 stereo frames append 200 values.
  heard.samples.insert(heard.samples.end(), samples, samples + frames * size_t(channels));
  heard.frames += frames;
  heard.channels = channels;
  heard.rate = rate;
}

// Derives the block size and byte rate from the other three: two channels at 44100 Hz and 16 bits
// give 4 bytes a frame and 176400 a second. Nothing is checked, which lets tests build formats the
// device has to refuse.
WAVEFORMATEX Pcm(int channels, int rate, int bits)
{
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = uint16_t(channels);
  format.nSamplesPerSec = uint32_t(rate);
  format.wBitsPerSample = uint16_t(bits);
  format.nBlockAlign = uint16_t(channels * bits / 8);
  // Uses the block size set on the line above, so the order of the two matters.
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

// Sets the audio driver for one test and puts the headless one back.
struct DRIVER
{
  // SDL reads this variable when its audio starts, so the object must exist before the device
  // under test is created.
  explicit DRIVER(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  // Runs on an early return from a failed ASSERT too, so the tests that follow in the same process
  // stay headless.
  ~DRIVER() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

// In pull mode time moves only when a test calls Pull, which makes cursors and levels exact to the
// frame. A test makes buffers with Make, plays them, pulls some frames and then measures them in
// m_Heard with Level.
class DeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Set before the device is created, so that no frame is mixed except by a test's own pull.
    DirectSoundSetPullMode(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_Sound, nullptr), DS_OK);
    ASSERT_EQ(m_Sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    // A primary buffer is described with no size and no format. The 3D flag is what lets tests ask
    // it for the listener.
    DSBUFFERDESC desc = {36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    ASSERT_EQ(m_Sound->CreateSoundBuffer(&desc, &m_Primary, nullptr), DS_OK);
    // The hook keeps a pointer to a member of this fixture, so TearDown has to detach it before
    // the fixture goes away.
    DirectSoundSetCaptureHook(Hear, &m_Heard);
  }

  // GoogleTest calls this even when SetUp stopped at a failed ASSERT, hence the null checks. The
  // hook goes first, then the buffers, and the device that made them last.
  void TearDown() override
  {
    DirectSoundSetCaptureHook(nullptr, nullptr);
    for (IDirectSoundBuffer8* buffer : m_Buffers)
      buffer->Release();
    if (m_Primary)
      m_Primary->Release();
    if (m_Sound)
      m_Sound->Release();
    DirectSoundSetPullMode(false);
    // Master volume and mute are set by free functions, not on the device, so they are put back
    // here for the next test.
    DirectSoundSetMasterVolume(1.0f);
    DirectSoundSetMasterMute(false);
  }

  // A buffer of `frames` frames, every sample at the level `value` (in 16-bit
  // units, also for 8-bit buffers).
  IDirectSoundBuffer8* Make(DWORD flags, int channels, int rate, int bits, DWORD frames, int value)
  {
    WAVEFORMATEX format = Pcm(channels, rate, bits);
    // The size is given in bytes: 250 stereo 16-bit frames make 250 * 4 = 1000.
    DSBUFFERDESC desc = {36, flags, frames * format.nBlockAlign, 0, &format, {}};
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(m_Sound->CreateSoundBuffer(&desc, &made, nullptr), DS_OK);
    if (!made)
      return nullptr;
    IDirectSoundBuffer8* buffer = nullptr;
    EXPECT_EQ(made->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer)), DS_OK);
    // The query above added a reference of its own. Dropping the first one leaves exactly one,
    // which m_Buffers owns and TearDown releases, so tests must not release what Make returns.
    made->Release();
    m_Buffers.push_back(buffer);
    void* part = nullptr;
    DWORD bytes = 0;
    // With the entire-buffer flag the byte count of 0 is ignored and the whole buffer comes back
    // as one region, as the lock starts at offset 0.
    EXPECT_EQ(buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // 8-bit PCM is unsigned with silence at 128, so the level is scaled down by 256 and shifted:
    // 64 * 256 becomes 128 + 64 = 192. Levels that are not multiples of 256 lose their remainder.
    if (bits == 8)
      std::memset(part, 128 + value / 256, bytes);
    else
      for (DWORD i = 0; i < bytes / 2; ++i)
      {
        const int16_t sample = int16_t(value);
        std::memcpy(static_cast<uint8_t*>(part) + 2 * i, &sample, 2);
      }
    EXPECT_EQ(buffer->Unlock(part, bytes, nullptr, 0), DS_OK);
    return buffer;
  }

  // The pulled samples are thrown away, as the checks read what the hook stored. A failed ASSERT
  // here ends this helper but not the test that called it.
  void Pull(size_t frames)
  {
    // Room for two samples a frame, so this suits a stereo primary format only; the mono check
    // further down pulls into a vector of its own.
    std::vector<int16_t> out(frames * 2);
    ASSERT_EQ(DirectSoundPullFrames(out.data(), frames), frames);
  }

  // The mean absolute level of one side over heard frames [from, to).
  double Level(int side, size_t from, size_t to) const
  {
    double sum = 0.0;
    // Absolute values keep positive and negative samples from cancelling out. The range must
    // already have been heard, as the index is not checked.
    for (size_t i = from; i < to; ++i)
      sum += std::abs(double(m_Heard.samples[i * size_t(m_Heard.channels) + size_t(side)]));
    // An empty range reads as silence instead of dividing by zero.
    return to > from ? sum / double(to - from) : 0.0;
  }

  IDirectSound8* m_Sound = nullptr;
  IDirectSoundBuffer* m_Primary = nullptr;
  // Holds one reference per buffer, released in TearDown.
  std::vector<IDirectSoundBuffer8*> m_Buffers;
  HEARD m_Heard;
};
} // namespace

TEST(SoundDevice, OpensHeadlessAndFailsWithoutADriver)
{
  IDirectSound8* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
  DSCAPS caps = {};
  EXPECT_EQ(sound->GetCaps(&caps), DSERR_INVALIDPARAM); // the size must be set
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(sound->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
  EXPECT_NE(caps.dwFlags & DSCAPS_SECONDARY16BIT, 0u);
  DWORD config = 0;
  EXPECT_EQ(sound->SetSpeakerConfig(DSSPEAKER_HEADPHONE), DS_OK);
  EXPECT_EQ(sound->GetSpeakerConfig(&config), DS_OK);
  EXPECT_EQ(config, DSSPEAKER_HEADPHONE);
  EXPECT_EQ(sound->SetSpeakerConfig(DSSPEAKER_STEREO), DS_OK);
  // SDL offers no list of open devices, so the ids are probed one by one. An id with no open
  // device reports stopped and adds nothing to the count.
  auto playing = [] {
    int count = 0;
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id)
      count += SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING;
    return count;
  };
  // No buffer has been made yet: the output runs from the moment the device exists.
  EXPECT_EQ(playing(), 1);
  sound->Release();
  EXPECT_EQ(playing(), 0) << "the output falls silent with the last device";
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
  EXPECT_EQ(playing(), 1) << "the next device plays on one output, not two";
  sound->Release();

  // Stays in force to the end of the test, and its destructor then restores the headless driver.
  DRIVER missing("no-such-driver");
  // A pointer that is not null to begin with, so the check below proves that the failed call
  // cleared it.
  sound = reinterpret_cast<IDirectSound8*>(1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(sound, nullptr);
  IDirectSoundCapture8* capture = nullptr;
  EXPECT_EQ(DirectSoundCaptureCreate8(nullptr, &capture, nullptr), DSERR_NODRIVER);
  // With no device open a pull yields zero frames, even when it is given no memory to write to.
  EXPECT_EQ(DirectSoundPullFrames(nullptr, 10), 0u);
}

TEST_F(DeviceTest, RefusesBadBuffers)
{
  struct CASE
  {
    WAVEFORMATEX format;
    DWORD bytes;
    HRESULT expected;
  };
  WAVEFORMATEX adpcm = Pcm(1, 22050, 16);
  adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  // Two 16-bit channels need 4 bytes a frame, so a block size of 3 contradicts the other fields.
  WAVEFORMATEX lying = Pcm(2, 44100, 16);
  lying.nBlockAlign = 3;
  // Each refused entry breaks one rule alone, so the expected code has one cause. The badly
  // formatted ones all have sizes of whole frames: 1800 bytes are 100 frames of 9 channels, and
  // 300 divides by both the false block size of 3 and the true one of 4.
  const CASE cases[] = {
    {Pcm(2, 44100, 16), 4000, DS_OK},
    {Pcm(8, 48000, 16), 1600, DS_OK},
    {Pcm(2, 44100, 16), 4002, DSERR_INVALIDPARAM}, // not whole frames
    {Pcm(1, 44100, 8), DSBSIZE_MIN - 1, DSERR_INVALIDPARAM},
    {Pcm(1, 44100, 8), DSBSIZE_MAX + 1, DSERR_INVALIDPARAM},
    {Pcm(9, 44100, 16), 1800, DSERR_BADFORMAT},
    {Pcm(1, 44100, 24), 300, DSERR_BADFORMAT},
    {Pcm(1, 10, 16), 300, DSERR_BADFORMAT},
    {adpcm, 300, DSERR_BADFORMAT},
    {lying, 300, DSERR_BADFORMAT},
  };
  for (const CASE& c : cases)
  {
    // The descriptor takes a pointer to a format it may write to, and the table is const, so a
    // copy is handed over.
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc = {36, DSBCAPS_CTRLVOLUME, c.bytes, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(m_Sound->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.bytes;
    // A buffer comes back exactly when the call succeeds; a refusal leaves the pointer null.
    EXPECT_EQ(buffer != nullptr, c.expected == DS_OK);
    if (buffer)
      buffer->Release();
  }
}

TEST_F(DeviceTest, LockWrapsIntoASecondRegionAtTheEnd)
{
  IDirectSoundBuffer8* buffer = Make(0, 2, 44100, 16, 250, 0); // 1000 bytes
  // Address of byte 0, taken from a lock of the whole buffer. The expected regions below are
  // offsets from it, which relies on the memory staying in place between locks.
  uint8_t* base = nullptr;
  {
    void* part1 = nullptr;
    DWORD bytes1 = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &part1, &bytes1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(bytes1, 1000u);
    base = static_cast<uint8_t*>(part1);
    buffer->Unlock(part1, bytes1, nullptr, 0);
  }
  struct CASE
  {
    DWORD offset, bytes, flags;
    HRESULT expected;
    DWORD offset1, bytes1, bytes2;
  };
  // Reading the first row: 200 bytes from 900 leave 100 up to the end at 1000, and the other 100
  // come from the start. In the third the flag overrides the count of 8, so 600 bytes run to the
  // end and 400 wrap. In the fourth the flag overrides the offset of 777. The last three are
  // refused for an offset at the end, a count beyond the size, and no bytes at all.
  const CASE cases[] = {
    {900, 200, 0, DS_OK, 900, 100, 100},
    {0, 1000, 0, DS_OK, 0, 1000, 0},
    {400, 8, DSBLOCK_ENTIREBUFFER, DS_OK, 400, 600, 400},
    {777, 4, DSBLOCK_FROMWRITECURSOR, DS_OK, 0, 4, 0}, // stopped: the write cursor is the play cursor
    {1000, 4, 0, DSERR_INVALIDPARAM, 0, 0, 0},
    {0, 1001, 0, DSERR_INVALIDPARAM, 0, 0, 0},
    {0, 0, 0, DSERR_INVALIDPARAM, 0, 0, 0},
  };
  for (const CASE& c : cases)
  {
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    EXPECT_EQ(buffer->Lock(c.offset, c.bytes, &part1, &bytes1, &part2, &bytes2, c.flags), c.expected) << c.offset;
    if (c.expected != DS_OK)
      continue;
    EXPECT_EQ(part1, base + c.offset1);
    EXPECT_EQ(bytes1, c.bytes1);
    EXPECT_EQ(bytes2, c.bytes2);
    // A second region starts at the top of the buffer; when nothing wraps its pointer is null.
    EXPECT_EQ(part2, c.bytes2 ? base : nullptr);
    EXPECT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
  }
  uint8_t outside[4];
  EXPECT_EQ(buffer->Unlock(outside, 4, nullptr, 0), DSERR_INVALIDPARAM);
  // Starts inside the buffer, but 996 + 8 = 1004 runs past its 1000 bytes.
  EXPECT_EQ(buffer->Unlock(base + 996, 8, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DeviceTest, OneShotStopsAtItsEndAndLoopWraps)
{
  IDirectSoundBuffer8* once = Make(0, 2, 44100, 16, 1000, 1000);
  ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
  Pull(600);
  DWORD play = 0, write = 0, status = 0;
  ASSERT_EQ(once->GetCurrentPosition(&play, &write), DS_OK);
  // Positions are in bytes: 600 frames of 4 bytes are 2400.
  EXPECT_EQ(play, 600u * 4);
  // In numbers, 1041 * 4 = 4164, which wraps to 164.
  EXPECT_EQ(write, (600u + 441) * 4 % 4000); // about 10 ms ahead, wrapped
  ASSERT_EQ(once->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // Just 400 frames are left of the 1000, so the sound ends inside this pull and the last 200
  // frames heard are silent.
  Pull(600);
  ASSERT_EQ(once->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(once->GetCurrentPosition(&play, &write), DS_OK);
  // A sound that ran out goes back to its start, so the next Play needs no SetCurrentPosition.
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
  EXPECT_DOUBLE_EQ(Level(0, 0, 1000), 1000.0);
  EXPECT_DOUBLE_EQ(Level(1, 1000, 1200), 0.0);

  IDirectSoundBuffer8* loop = Make(0, 2, 44100, 16, 1000, 500);
  // Byte 3602 lies inside frame 900, which starts at 3600.
  ASSERT_EQ(loop->SetCurrentPosition(4 * 900 + 2), DS_OK); // rounds down to a frame
  ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Pull(2500);
  // The 1200 frames heard before belong to the one-shot. Starting at frame 900, the loop wraps
  // after 100, 1100 and 2100 frames, all inside this range.
  EXPECT_DOUBLE_EQ(Level(0, 1200, 3700), 500.0); // no gap at the wraps
  ASSERT_EQ(loop->GetCurrentPosition(&play, nullptr), DS_OK);
  // 3400 % 1000 = 400 frames, or byte 1600.
  EXPECT_EQ(play, (900u + 2500) % 1000 * 4);
  ASSERT_EQ(loop->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // The size itself is already out of range; the last valid frame starts at 3996.
  EXPECT_EQ(loop->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
  ASSERT_EQ(loop->Stop(), DS_OK);
  Pull(100);
  EXPECT_DOUBLE_EQ(Level(0, 3700, 3800), 0.0);
}

TEST_F(DeviceTest, VolumePanAndFrequency)
{
  struct CASE
  {
    LONG volume, pan;
    double left, right;
  };
  // Volume and pan are in hundredths of a decibel, so -2000 is a gain of 0.1. Pan turns down the
  // side it moves away from and leaves the other at full: -2000 keeps the left at 10000 and takes
  // the right to 1000.
  const CASE cases[] = {
    {0, 0, 10000, 10000},
    {-693, 0, 4500, 4500}, // 10^(-693/2000) is about 0.45
    {-10000, 0, 0, 0},
    {0, DSBPAN_RIGHT, 0, 10000},
    {0, -2000, 10000, 1000},
  };
  for (const CASE& c : cases)
  {
    // Starts each case at frame 0, so the same range serves them all.
    m_Heard = {};
    IDirectSoundBuffer8* buffer = Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 1, 44100, 16, 500, 10000);
    ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Pull(400);
    // One per cent of the expected level plus one unit, so that a case expecting silence still has
    // a tolerance.
    EXPECT_NEAR(Level(0, 0, 400), c.left, c.left * 0.01 + 1) << c.volume << " " << c.pan;
    EXPECT_NEAR(Level(1, 0, 400), c.right, c.right * 0.01 + 1) << c.volume << " " << c.pan;
    // 100 of the 500 frames are still unplayed and would otherwise sound into the next case.
    buffer->Stop();
  }

  // Made without control flags, so volume, pan and frequency are all refused, for reading the
  // volume as well.
  IDirectSoundBuffer8* plain = Make(0, 1, 44100, 16, 100, 100);
  LONG volume = 0;
  DWORD frequency = 0;
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetVolume(&volume), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);

  // An 8-bit buffer at half the mix rate lasts twice as long; set to the mix
  // rate it lasts its own length.
  IDirectSoundBuffer8* slow = Make(DSBCAPS_CTRLFREQUENCY, 1, 22050, 8, 300, 64 * 256);
  m_Heard = {};
  ASSERT_EQ(slow->Play(0, 0, 0), DS_OK);
  Pull(700);
  // 300 frames at half the mix rate fill 600 heard frames. The two checks stop at 590 and start
  // again at 602, leaving the edge itself alone.
  EXPECT_NEAR(Level(0, 0, 590), 64 * 256, 1.0);
  EXPECT_DOUBLE_EQ(Level(0, 602, 700), 0.0);
  ASSERT_EQ(slow->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);
  EXPECT_EQ(slow->SetFrequency(50), DSERR_INVALIDPARAM);
  ASSERT_EQ(slow->SetFrequency(44100), DS_OK);
  ASSERT_EQ(slow->Play(0, 0, 0), DS_OK);
  Pull(400);
  // 700 frames were heard before this Play, so at the mix rate the 300 frames end at 1000.
  EXPECT_NEAR(Level(0, 700, 999), 64 * 256, 1.0);
  EXPECT_DOUBLE_EQ(Level(0, 1001, 1100), 0.0);
}

TEST_F(DeviceTest, ResamplesByLinearInterpolation)
{
  // A ramp at half the mix rate: every other frame heard lies halfway between
  // two of the sound's, and the last one holds (a one-shot has no next frame).
  // Three channels fold the first and third left, the second right.
  for (int channels : {1, 2, 3})
  {
    m_Heard = {};
    IDirectSoundBuffer8* buffer = Make(0, channels, 22050, 16, 50, 0);
    void* part = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    for (int frame = 0; frame < 50; ++frame)
      for (int c = 0; c < channels; ++c)
      {
        // The second channel gets the ramp negated, so a swapped or wrongly folded channel shows
        // up as a wrong sign.
        const int16_t sample = int16_t(c == 1 ? -100 * frame : 100 * frame);
        std::memcpy(static_cast<uint8_t*>(part) + 2 * (frame * channels + c), &sample, 2);
      }
    buffer->Unlock(part, bytes, nullptr, 0);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Pull(120);
    // Heard frame i reads the sound at i / 2: frame 97 lies between 4800 and 4900 and gives 4850,
    // frame 98 is exactly 4900. Frame 99 would need a frame after the last, so it is checked
    // apart.
    for (int i = 0; i < 99; ++i)
    {
      const int16_t expected = int16_t(50 * i);
      EXPECT_EQ(m_Heard.samples[2 * size_t(i)], expected) << channels << " channels, frame " << i;
      // A mono sound is the same on both sides; otherwise the right side carries the negated
      // second channel. With three channels the left is expected at the level of one channel, not
      // at the sum of two.
      EXPECT_EQ(m_Heard.samples[2 * size_t(i) + 1], channels == 1 ? expected : -expected) << channels;
    }
    EXPECT_EQ(m_Heard.samples[2 * 99], 4900);
    EXPECT_EQ(m_Heard.samples[2 * 100], 0); // ended
  }
}

TEST_F(DeviceTest, EveryFrameBlendsAsTheOneFrameFormulaAtAnyRate)
{
  // Uneven steps give cursors with every fraction, and loud samples of both
  // signs show any rounding apart; frames are made four at a time where they
  // can, and each must be what one frame at a time makes.
  for (int channels : {1, 2})
    for (DWORD rate : {44099u, 48000u, 11025u, 96001u})
    {
      m_Heard = {};
      // Long enough for the fastest rate: 1000 heard frames at 96001 Hz use up about 2177 of the
      // sound's.
      constexpr DWORD FRAMES = 3001;
      IDirectSoundBuffer8* buffer = Make(0, channels, int(rate), 16, FRAMES, 0);
      void* part = nullptr;
      DWORD bytes = 0;
      ASSERT_EQ(buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
      std::vector<int16_t> samples(FRAMES * DWORD(channels));
      // Scatters the samples over -30000 to 30000, so neighbours differ widely: the first two are
      // -30000 and -22081.
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(int((i * 7919u) % 60001u) - 30000);
      std::memcpy(part, samples.data(), bytes);
      buffer->Unlock(part, bytes, nullptr, 0);
      ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
      Pull(1000);
      // The cursor is fixed point with the whole frame in the high 32 bits and the fraction in the
      // low 32. At 11025 Hz the step is exactly a quarter, at 48000 about 1.088.
      const uint64_t step = (uint64_t(rate) << 32) / 44100;
      uint64_t position = 0;
      for (size_t i = 0; i < 1000 && (position >> 32) + 1 < FRAMES; ++i, position += step)
      {
        const size_t index = size_t(position >> 32);
        // Truncating to 32 bits drops the whole frames, and dividing by 2^32 turns the rest into a
        // fraction of one frame.
        const float t = float(uint32_t(position)) * (1.0f / 4294967296.0f);
        for (int side = 0; side < 2; ++side)
        {
          const size_t c = size_t(channels == 1 ? 0 : side);
          const float now = samples[index * size_t(channels) + c];
          const float next = samples[(index + 1) * size_t(channels) + c];
          // lrint rounds to the nearest integer where a plain cast would cut towards zero. The
          // comparison below is exact, so the mixer has to round in the same way.
          const auto expected = int16_t(std::lrint(now + (next - now) * t));
          ASSERT_EQ(m_Heard.samples[2 * i + size_t(side)], expected)
            << channels << " channels at " << rate << ", frame " << i << ", side " << side;
        }
      }
      // At the slower rates much of the sound is still unplayed and would mix into the next
      // combination.
      ASSERT_EQ(buffer->Stop(), DS_OK);
    }
}

TEST_F(DeviceTest, DuplicateSharesTheSoundWithItsOwnCursorAndVolume)
{
  IDirectSoundBuffer8* original = Make(DSBCAPS_CTRLVOLUME, 1, 44100, 16, 1000, 2000);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(m_Sound->DuplicateSoundBuffer(original, &copy), DS_OK);
  ASSERT_NE(copy, nullptr);
  IDirectSoundBuffer* refused = nullptr;
  // The primary buffer cannot be duplicated.
  EXPECT_EQ(m_Sound->DuplicateSoundBuffer(m_Primary, &refused), DSERR_INVALIDPARAM);
  ASSERT_EQ(copy->SetVolume(-10000), DS_OK);
  ASSERT_EQ(original->Play(0, 0, 0), DS_OK);
  Pull(100);
  // Starts at 1 so that the 0 below is known to have been written by the call.
  DWORD play = 1;
  ASSERT_EQ(copy->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);
  // The original is heard at full level although the copy was turned all the way down, so the
  // volume is not shared.
  EXPECT_NEAR(Level(0, 0, 100), 2000.0, 1.0);
  // The copy hears what is written through the original.
  void* part = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(original->Lock(0, 2, &part, &bytes, nullptr, nullptr, 0), DS_OK);
  const int16_t marker = 1234;
  std::memcpy(part, &marker, 2);
  original->Unlock(part, bytes, nullptr, 0);
  ASSERT_EQ(copy->Lock(0, 2, &part, &bytes, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(std::memcmp(part, &marker, 2), 0);
  copy->Unlock(part, bytes, nullptr, 0);
  // The copy did not come from Make, so TearDown knows nothing of it.
  copy->Release();
}

TEST_F(DeviceTest, SourcesAreHeardWhereTheyAreAroundTheListener)
{
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(m_Primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  DS3DLISTENER parameters = {};
  parameters.dwSize = sizeof(parameters);
  ASSERT_EQ(listener->GetAllParameters(&parameters), DS_OK);
  EXPECT_FLOAT_EQ(parameters.vOrientFront.z, 1.0f);
  EXPECT_FLOAT_EQ(parameters.flRolloffFactor, 1.0f);

  // A stereo buffer made for 3D plays, but as a plain buffer.
  IDirectSoundBuffer8* stereo = Make(DSBCAPS_CTRL3D, 2, 44100, 16, 100, 100);
  void* face = nullptr;
  EXPECT_EQ(stereo->QueryInterface(IID_IDirectSound3DBuffer, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);

  IDirectSoundBuffer8* mono =
    Make(DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE, 1, 44100, 16, 1000, 10000);
  IDirectSound3DBuffer* source = nullptr;
  ASSERT_EQ(mono->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&source)), DS_OK);
  DS3DBUFFER defaults = {};
  defaults.dwSize = sizeof(defaults);
  // Kept beyond these checks: further down the same values are written back to undo the cone and
  // the distance limit.
  ASSERT_EQ(source->GetAllParameters(&defaults), DS_OK);
  EXPECT_FLOAT_EQ(defaults.flMinDistance, 1.0f);
  EXPECT_FLOAT_EQ(defaults.flMaxDistance, 1e9f);
  EXPECT_EQ(defaults.dwInsideConeAngle, 360u);
  EXPECT_EQ(defaults.dwMode, DS3DMODE_NORMAL);
  EXPECT_EQ(source->SetMinDistance(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // The inside cone may not be wider than the outside one.
  EXPECT_EQ(source->SetConeAngles(200, 100, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  ASSERT_EQ(source->SetMaxDistance(10.0f, DS3D_IMMEDIATE), DS_OK);
  // Loops because the placements below add up to 1000 frames and the sound must not run out or
  // restart in between.
  ASSERT_EQ(mono->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // Each placement is heard for 100 frames.
  struct CASE
  {
    float x, z;
    double left, right;
  };
  // Past the minimum distance of 1 the gain is 1 / distance, and a source fully to one side
  // reaches the far ear at 0.3 of that. At x = 4 this gives 2500 on the right and 2500 * 0.3 = 750
  // on the left. The mute past 10 comes from the flag given to Make.
  const CASE cases[] = {
    {0.0f, 1.0f, 10000, 10000}, // ahead at the minimum distance: full
    {1.0f, 0.0f, 3000, 10000},  // on the right: louder right
    {-1.0f, 0.0f, 10000, 3000},
    {4.0f, 0.0f, 750, 2500},    // four times the minimum distance: a quarter
    {0.0f, 10.0f, 1000, 1000},  // at the maximum distance
    {0.0f, 11.0f, 0, 0},        // past it, muted
  };
  // First frame of the current placement. m_Heard is not cleared in this test, so it moves on by
  // 100 after each step.
  size_t at = 0;
  for (const CASE& c : cases)
  {
    ASSERT_EQ(source->SetPosition(c.x, 0.0f, c.z, DS3D_IMMEDIATE), DS_OK);
    Pull(100);
    EXPECT_NEAR(Level(0, at, at + 100), c.left, c.left * 0.01 + 1) << c.x << "," << c.z;
    EXPECT_NEAR(Level(1, at, at + 100), c.right, c.right * 0.01 + 1) << c.x << "," << c.z;
    at += 100;
  }

  // Turning the listener to face +x puts a source at +x ahead; a source behind
  // the listener's back with a narrow cone facing away is quieter.
  ASSERT_EQ(source->SetPosition(1.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
  // The first three numbers are the front vector and the last three the top, so the listener now
  // looks along +x with +y still up.
  ASSERT_EQ(listener->SetOrientation(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
  Pull(100);
  EXPECT_NEAR(Level(0, at, at + 100), 10000, 101);
  EXPECT_NEAR(Level(1, at, at + 100), 10000, 101);
  at += 100;
  ASSERT_EQ(source->SetConeAngles(60, 120, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(source->SetConeOutsideVolume(-2000, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(source->SetConeOrientation(1.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK); // pointing away
  Pull(100);
  // The listener sits 180 degrees off the cone's axis, outside the 120 degree cone, so the outside
  // volume of -2000 applies in full: a tenth of 10000. The distance is 1, which takes nothing
  // away.
  EXPECT_NEAR(Level(0, at, at + 100), 1000, 11);
  at += 100;

  // Relative to the head, the listener's place and turn no longer matter.
  ASSERT_EQ(source->SetAllParameters(&defaults, DS3D_IMMEDIATE), DS_OK);
  // Has to come after SetAllParameters, as the defaults carry the normal mode and would overwrite
  // this one.
  ASSERT_EQ(source->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(source->SetPosition(2.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(listener->SetPosition(100.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
  Pull(100);
  // Two units to the right of the head halves the level to 5000, and the left ear gets 0.3 of
  // that. Had the listener's place at x = 100 counted, the sound would be far quieter.
  EXPECT_NEAR(Level(0, at, at + 100), 1500, 16);
  EXPECT_NEAR(Level(1, at, at + 100), 5000, 51);
  at += 100;
  ASSERT_EQ(source->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
  Pull(100);
  // With 3D switched off neither distance nor side counts, and the buffer plays at its plain
  // level.
  EXPECT_NEAR(Level(0, at, at + 100), 10000, 1);

  source->Release();
  listener->Release();
}

TEST_F(DeviceTest, DeferredSettingsWaitForTheCommit)
{
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(m_Primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  IDirectSoundBuffer8* mono = Make(DSBCAPS_CTRL3D, 1, 44100, 16, 1000, 8000);
  IDirectSound3DBuffer* source = nullptr;
  ASSERT_EQ(mono->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&source)), DS_OK);
  ASSERT_EQ(mono->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  ASSERT_EQ(source->SetPosition(0.0f, 0.0f, 2.0f, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(listener->SetRolloffFactor(2.0f, DS3D_DEFERRED), DS_OK);
  // A deferred value is checked at the call, not at the commit, so this refusal leaves the pending
  // 2.0 in place.
  EXPECT_EQ(listener->SetRolloffFactor(20.0f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  // 7 is neither the immediate nor the deferred flag.
  EXPECT_EQ(listener->SetPosition(0.0f, 0.0f, 0.0f, 7), DSERR_INVALIDPARAM);
  Pull(100);
  EXPECT_NEAR(Level(0, 0, 100), 8000, 1); // still at the listener
  DS3DBUFFER now = {};
  now.dwSize = sizeof(now);
  ASSERT_EQ(source->GetAllParameters(&now), DS_OK);
  // Reading back gives the setting in force, not the one still waiting.
  EXPECT_FLOAT_EQ(now.vPosition.z, 0.0f);

  ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
  Pull(100);
  EXPECT_NEAR(Level(0, 100, 200), 8000.0 / 3.0, 27); // 1 / (1 + 2 x (2 - 1))

  // An immediate change is not undone by a later commit.
  ASSERT_EQ(listener->SetRolloffFactor(1.0f, DS3D_IMMEDIATE), DS_OK);
  // Gives the second commit something to apply. Nothing moves, so the Doppler factor cannot change
  // the level itself.
  ASSERT_EQ(listener->SetDopplerFactor(2.0f, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
  Pull(100);
  // The source is still at distance 2, so a rolloff of 1 gives 1 / (1 + 1) = half of 8000. Had the
  // commit applied the old 2.0 again, a third would be heard.
  EXPECT_NEAR(Level(0, 200, 300), 4000, 40);

  source->Release();
  listener->Release();
}

TEST_F(DeviceTest, ReverbLeavesATail)
{
  IDirectSoundBuffer8* plain = Make(DSBCAPS_CTRLVOLUME, 1, 44100, 16, 100, 1000);
  const DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
  EXPECT_EQ(plain->SetFX(1, &effect, nullptr), DSERR_CONTROLUNAVAIL);

  IDirectSoundBuffer8* wet = Make(DSBCAPS_CTRLFX, 1, 44100, 16, 2205, 8000); // 50 ms
  DSEFFECTDESC unknown = effect;
  // An interface id stands in as an effect class that no effect has.
  unknown.guidDSFXClass = IID_IDirectSoundBuffer;
  DWORD results[2] = {};
  const DSEFFECTDESC both[2] = {effect, unknown};
  // One unknown effect fails the whole call, while the results still tell which of the two was at
  // fault.
  EXPECT_EQ(wet->SetFX(2, both, results), DSERR_INVALIDPARAM);
  EXPECT_EQ(results[0], DSFXR_PRESENT);
  EXPECT_EQ(results[1], DSFXR_UNKNOWN);
  void* none = nullptr;
  // The refused call attached nothing, not even the effect that was reported as present.
  EXPECT_EQ(wet->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXI3DL2Reverb8, &none), DSERR_OBJECTNOTFOUND);

  ASSERT_EQ(wet->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(wet->SetFX(1, &effect, nullptr), DSERR_INVALIDCALL); // only while stopped
  ASSERT_EQ(wet->Stop(), DS_OK);
  ASSERT_EQ(wet->SetCurrentPosition(0), DS_OK);
  ASSERT_EQ(wet->SetFX(1, &effect, results), DS_OK);
  IDirectSoundFXI3DL2Reverb8* reverb = nullptr;
  ASSERT_EQ(wet->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                 reinterpret_cast<void**>(&reverb)),
            DS_OK);
  // One effect is attached, so index 1 finds none, whatever class is asked for.
  EXPECT_EQ(wet->GetObjectInPath(GUID_All_Objects, 1, IID_IDirectSoundFXI3DL2Reverb8, &none), DSERR_OBJECTNOTFOUND);
  EXPECT_EQ(reverb->SetPreset(30), DSERR_INVALIDPARAM);
  EXPECT_EQ(reverb->SetQuality(4), DSERR_INVALIDPARAM);
  ASSERT_EQ(reverb->SetQuality(3), DS_OK);
  ASSERT_EQ(reverb->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR), DS_OK);
  DSFXI3DL2Reverb parameters = {};
  ASSERT_EQ(reverb->GetAllParameters(&parameters), DS_OK);
  EXPECT_GT(parameters.flDecayTime, 5.0f); // a hangar rings long
  parameters.flDecayTime = 50.0f;
  EXPECT_EQ(reverb->SetAllParameters(&parameters), DSERR_INVALIDPARAM);
  DWORD preset = 0;
  ASSERT_EQ(reverb->GetPreset(&preset), DS_OK);
  // The refused decay time changed nothing: the preset is still the one set before it.
  EXPECT_EQ(preset, DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR);

  ASSERT_EQ(wet->Play(0, 0, 0), DS_OK);
  Pull(44100);
  DWORD status = 1;
  ASSERT_EQ(wet->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u); // the dry sound has ended
  // The dry sound lasts 2205 frames. Measuring from 4410, twice that, leaves the reverb alone in
  // the range, averaged over the rest of the second.
  const double tail = Level(0, 4410, 44100);
  EXPECT_GT(tail, 20.0);
  EXPECT_LT(tail, 8000.0);

  // The interface keeps the buffer alive after its owner lets go.
  wet->AddRef();
  wet->Release();
  reverb->Release();
}

TEST_F(DeviceTest, LostBuffersFailUntilRestored)
{
  IDirectSoundBuffer8* buffer = Make(0, 1, 44100, 16, 100, 3000);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The argument is how many Restore calls fail before one succeeds, as the three calls below
  // show.
  DirectSoundLoseBuffers(2);
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  // Losing the buffer also ends its playback: the playing and looping bits are gone.
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  void* part = nullptr;
  DWORD bytes = 0;
  EXPECT_EQ(buffer->Lock(0, 2, &part, &bytes, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
  Pull(100);
  EXPECT_DOUBLE_EQ(Level(0, 0, 100), 0.0);
  EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Restore(), DS_OK);
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  // A restored buffer is stopped, so it has to be played again, and refilled if it is to be heard.
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Pull(100);
  EXPECT_DOUBLE_EQ(Level(0, 100, 200), 0.0); // the contents are silence now
}

TEST_F(DeviceTest, CaptureHookSeesThePrimaryFormatAndTheMasterVolume)
{
  IDirectSoundBuffer8* buffer = Make(0, 2, 44100, 16, 2000, 10000);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Pull(3000); // more than one mixing block
  EXPECT_EQ(m_Heard.frames, 3000u);
  EXPECT_EQ(m_Heard.channels, 2);
  EXPECT_EQ(m_Heard.rate, 44100);
  DirectSoundSetMasterVolume(0.5f);
  Pull(100);
  // The hook gets samples after the master volume has been applied: 10000 * 0.5.
  EXPECT_NEAR(Level(0, 3000, 3100), 5000, 1);
  DirectSoundSetMasterMute(true);
  EXPECT_TRUE(DirectSoundGetMasterMute());
  Pull(100);
  EXPECT_DOUBLE_EQ(Level(0, 3100, 3200), 0.0);
  DirectSoundSetMasterMute(false);

  WAVEFORMATEX mono = Pcm(1, 22050, 16);
  ASSERT_EQ(m_Primary->SetFormat(&mono), DS_OK);
  WAVEFORMATEX read = {};
  ASSERT_EQ(m_Primary->GetFormat(&read, sizeof(read), nullptr), DS_OK);
  EXPECT_EQ(read.nSamplesPerSec, 22050u);
  // Needed before the format changes in the recording: Level steps through all the samples with
  // the latest channel count.
  m_Heard = {};
  // 100 samples are enough for 100 mono frames. Pull would expect two a frame, so the device is
  // called directly.
  std::vector<int16_t> out(100);
  ASSERT_EQ(DirectSoundPullFrames(out.data(), 100), 100u);
  EXPECT_EQ(m_Heard.channels, 1);
  EXPECT_EQ(m_Heard.rate, 22050);
  // Both sides at 10000 fold to mono at that same level, and the master volume is still at a half.
  EXPECT_NEAR(std::abs(out[50]), 5000, 1);
  WAVEFORMATEX stereo = Pcm(2, 44100, 16);
  // Pull needs a stereo output again for the last step below.
  ASSERT_EQ(m_Primary->SetFormat(&stereo), DS_OK);
  WAVEFORMATEX wide = Pcm(6, 44100, 16);
  EXPECT_EQ(m_Primary->SetFormat(&wide), DSERR_BADFORMAT);

  DirectSoundSetCaptureHook(nullptr, nullptr);
  m_Heard = {};
  Pull(100);
  // The pull still returned its 100 frames, as Pull checks, but nothing was recorded once the hook
  // was gone.
  EXPECT_EQ(m_Heard.frames, 0u);
}

TEST_F(DeviceTest, CallersOnOtherThreadsWhileTheMixPulls)
{
  // Buffers made, played, locked, placed and released on two threads while a
  // third pulls the mix: the sanitisers see any race on a dying buffer.
  std::atomic<bool> done{false};
  // The capture hook is still set, so Hear appends to m_Heard on this thread. Nothing else may
  // touch m_Heard until the thread is joined.
  std::thread puller([&] {
    std::vector<int16_t> out(512 * 2);
    while (!done.load())
    {
      DirectSoundPullFrames(out.data(), 512);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The two threads share the device and nothing else; the buffers and interfaces are local to
  // each round.
  auto caller = [&](int seed) {
    for (int i = 0; i < 200; ++i)
    {
      // Runs through 11025, 22050, 33075 and 44100 Hz. The seed shifts the sequence by one, so the
      // threads use different rates in the same round.
      WAVEFORMATEX format = Pcm(1, 11025 * (1 + (i + seed) % 4), 16);
      DSBUFFERDESC desc = {36, DSBCAPS_CTRL3D | DSBCAPS_CTRLFX, 4096, 0, &format, {}};
      IDirectSoundBuffer* buffer = nullptr;
      ASSERT_EQ(m_Sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
      auto* buffer8 = static_cast<IDirectSoundBuffer8*>(buffer);
      const DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
      if (i % 3 == 0)
        buffer8->SetFX(1, &effect, nullptr);
      IDirectSound3DBuffer* source = nullptr;
      buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&source));
      buffer->Play(0, 0, i % 2 ? DSBPLAY_LOOPING : 0);
      void *part1 = nullptr, *part2 = nullptr;
      DWORD bytes1 = 0, bytes2 = 0, play = 0;
      // Locks the whole ring starting at the write cursor, which usually yields two regions, since
      // that cursor moves while the mix runs.
      buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER);
      std::memset(part1, i, bytes1);
      buffer->Unlock(part1, bytes1, part2, bytes2);
      source->SetPosition(float(i % 5), 0.0f, 1.0f, DS3D_DEFERRED);
      buffer->GetCurrentPosition(&play, nullptr);
      source->Release();
      // Three rounds out of four skip the stop, so the buffer is released while it may still be
      // playing, just when the mix could be reading it.
      if (i % 4 == 0)
        buffer->Stop();
      buffer->Release();
    }
  };
  std::thread first(caller, 0), second(caller, 1);
  first.join();
  second.join();
  // Set after both callers have finished, so the mix runs for as long as buffers come and go. The
  // puller uses this local flag and must be joined before the function returns.
  done.store(true);
  puller.join();
}

// Does without the fixture, so pull mode is off and the device has to move the cursor without
// help.
TEST(SoundDevice, MixesOnItsOwnThreadOutsidePullMode)
{
  IDirectSound8* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
  WAVEFORMATEX format = Pcm(2, 44100, 16);
  // One second of stereo sound, left unfilled: the test counts frames and does not look at levels.
  DSBUFFERDESC desc = {36, DSBCAPS_GETCURRENTPOSITION2, 44100 * 4, 0, &format, {}};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  HEARD heard;
  DirectSoundSetCaptureHook(Hear, &heard);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD play = 0;
  // Also ends when the call fails, so that the ASSERT below reports the error at once instead of
  // after a timeout.
  EXPECT_TRUE(WaitUntil([&] { return buffer->GetCurrentPosition(&play, nullptr) != DS_OK || play != 0; }));
  ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_GT(play, 0u);
  // The mixing thread writes to `heard`, a local, so the hook has to go before the count is read
  // and before the function returns.
  DirectSoundSetCaptureHook(nullptr, nullptr);
  EXPECT_GT(heard.frames, 0u);
  buffer->Release();
  sound->Release();
}

TEST(SoundCapture, CapturesAtTheGainAndFailsCleanlyWithoutACaptureDevice)
{
  WAVEFORMATEX format = Pcm(1, 22050, 16);
  // 4410 bytes are 2205 frames, a tenth of a second at this rate.
  DSCBUFFERDESC desc = {sizeof(DSCBUFFERDESC), 0, 4410, 0, &format, 0, nullptr};
  {
    IDirectSoundCapture8* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate8(nullptr, &capture, nullptr), DS_OK);
    IDirectSoundCaptureBuffer* buffer = nullptr;
    ASSERT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK); // the headless driver captures silence
    DWORD status = 1, position = 1;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 0u);
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // From 4000 there are 410 bytes up to the end of the 4410, and the other 590 come from the
    // start.
    ASSERT_EQ(buffer->Lock(4000, 1000, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
    EXPECT_EQ(bytes1, 410u);
    EXPECT_EQ(bytes2, 590u);
    EXPECT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    EXPECT_TRUE(WaitUntil([&] { return buffer->GetCurrentPosition(&position, nullptr) != DS_OK || position != 0; }));
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_GT(position, 0u);
    // The position wraps within the ring, so it stays below the size even though the capture
    // loops.
    EXPECT_LT(position, 4410u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    WAVEFORMATEX bad = Pcm(1, 22050, 12);
    DSCBUFFERDESC badDesc = desc;
    badDesc.lpwfxFormat = &bad;
    IDirectSoundCaptureBuffer* refused = nullptr;
    EXPECT_EQ(capture->CreateCaptureBuffer(&badDesc, &refused, nullptr), DSERR_BADFORMAT);
    buffer->Release();
    capture->Release();
  }

  // The file driver captures what its input file holds: a level of 10000 is
  // heard at the capture gain. Without the file there is no capture device.
  TEMP_FOLDER folder;
  // One second of samples, ten times what the capture buffer holds, so the file does not run out
  // first.
  const std::vector<int16_t> level(22050, 10000);
  const auto input = folder.WriteFile(
    "in.raw", std::string(reinterpret_cast<const char*>(level.data()), level.size() * sizeof(int16_t)));
  // SDL's disk driver takes its files from these variables: the output is dropped, the input comes
  // from the file just written, and the short delay keeps the test quick.
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  DRIVER disk("disk");
  IDirectSoundCapture8* capture = nullptr;
  ASSERT_EQ(DirectSoundCaptureCreate8(nullptr, &capture, nullptr), DS_OK);
  // Set before Start so that the whole recording is scaled: 10000 * 0.5 = 5000, at the first
  // sample and the last.
  DirectSoundSetCaptureGain(0.5f);
  IDirectSoundCaptureBuffer* buffer = nullptr;
  ASSERT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
  ASSERT_EQ(buffer->Start(0), DS_OK);
  DWORD status = DSCBSTATUS_CAPTURING;
  EXPECT_TRUE(WaitUntil([&] { return buffer->GetStatus(&status) != DS_OK || status == 0; }));
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u); // without looping the ring fills once
  void* part = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  int16_t first = 0, last = 0;
  std::memcpy(&first, part, 2);
  std::memcpy(&last, static_cast<uint8_t*>(part) + bytes - 2, 2);
  EXPECT_EQ(first, 5000);
  EXPECT_EQ(last, 5000);
  buffer->Unlock(part, bytes, nullptr, 0);
  buffer->Release();
  // The gain belongs to no object, so it is put back by hand for whatever captures next.
  DirectSoundSetCaptureGain(1.0f);

  // The input file is opened with the capture buffer and not with the capture object, so an object
  // made earlier meets the failure here.
  setenv("SDL_DISKAUDIOFILEIN", (folder.Path() / "missing.raw").c_str(), 1);
  // Set to something other than null to prove that the failed call clears it.
  buffer = reinterpret_cast<IDirectSoundCaptureBuffer*>(1);
  EXPECT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(buffer, nullptr);
  capture->Release();
}
