// Mixes 10 s of 44.1 kHz stereo through the sound device's pull mode with 64
// voices playing at once: 32 mono voices placed in 3D around the listener, 8
// with the I3DL2 reverb, the rest plain stereo at assorted rates, volumes and
// pans. Reports how many times faster than real time the mix runs (the goal
// is 50 or more), against the same mix written as plain scalar loops in the
// same run (the goal is to be at least as fast).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_compare.h"
#include "platform/sound/dsound.h"

namespace
{
constexpr int MIX_RATE = 44100;
constexpr int SECONDS = 10;
constexpr int VOICES = 64;
constexpr int VOICES_3D = 32;
constexpr int VOICES_REVERB = 8;

WAVEFORMATEX Pcm(int channels, int rate)
{
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = uint16_t(channels);
  format.nSamplesPerSec = uint32_t(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = uint16_t(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

// Two seconds of a tone, interleaved.
std::vector<int16_t> Tone(int channels, int rate, double pitch)
{
  const size_t frames = size_t(rate) * 2;
  std::vector<int16_t> samples(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[i * size_t(channels) + size_t(c)] = int16_t(3000.0 * std::sin(2.0 * 3.14159265 * pitch * double(i) / rate));
  return samples;
}

// A looping buffer of two seconds of a tone.
IDirectSoundBuffer8* MakeVoice(IDirectSound8* sound, DWORD flags, int channels, int rate, double pitch)
{
  WAVEFORMATEX format = Pcm(channels, rate);
  const std::vector<int16_t> tone = Tone(channels, rate, pitch);
  DSBUFFERDESC desc = {36, flags, DWORD(tone.size() * 2), 0, &format, {}};
  IDirectSoundBuffer* made = nullptr;
  if (sound->CreateSoundBuffer(&desc, &made, nullptr) != DS_OK)
    return nullptr;
  IDirectSoundBuffer8* buffer = nullptr;
  made->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer));
  made->Release();
  void* part = nullptr;
  DWORD bytes = 0;
  buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  std::copy(tone.begin(), tone.end(), static_cast<int16_t*>(part));
  buffer->Unlock(part, bytes, nullptr, 0);
  return buffer;
}

// ---- the reference: the same mix as plain scalar loops ----

// A delay line with a cursor that wraps at its end.
struct PLAIN_LINE
{
  std::vector<float> samples;
  size_t at = 0;

  explicit PLAIN_LINE(size_t length, size_t start = 0) : samples(length, 0.0f), at(start) {}
  float& Here() { return samples[at]; }
  void Advance() { at = at + 1 == samples.size() ? 0 : at + 1; }
};

// A reverb of the device's shape and size for its concert hall at quality 3:
// a pre-delay with an early and a late tap, three series all-passes, eight
// damped combs heard alternately left and right.
struct PLAIN_REVERB
{
  static constexpr size_t DELAY = 2162, EARLY = 882, LATE = 2160;
  PLAIN_LINE delay{DELAY};
  size_t early = DELAY - EARLY, late = DELAY - LATE; // the taps trail the write cursor
  std::vector<PLAIN_LINE> allpasses{PLAIN_LINE(556), PLAIN_LINE(441), PLAIN_LINE(341)};
  std::vector<PLAIN_LINE> combs{PLAIN_LINE(1116), PLAIN_LINE(1188), PLAIN_LINE(1277), PLAIN_LINE(1356),
                                PLAIN_LINE(1422), PLAIN_LINE(1491), PLAIN_LINE(1557), PLAIN_LINE(1617)};
  float stores[8] = {};
  float lowPassed = 0.0f;

  // Adds the wet signal of one stereo frame to it.
  void Process(float& left, float& right)
  {
    lowPassed = lowPassed * 0.1f + 0.5f * (left + right) * 0.9f;
    delay.Here() = lowPassed;
    const float reflected = delay.samples[early] * 0.07f;
    float wet = delay.samples[late] * 0.03f;
    delay.Advance();
    early = early + 1 == DELAY ? 0 : early + 1;
    late = late + 1 == DELAY ? 0 : late + 1;
    for (PLAIN_LINE& allpass : allpasses)
    {
      const float held = allpass.Here();
      allpass.Here() = wet + held * 0.6f;
      wet = held - wet;
      allpass.Advance();
    }
    float sums[2] = {0.0f, 0.0f};
    for (size_t k = 0; k < combs.size(); ++k)
    {
      const float y = combs[k].Here();
      stores[k] = stores[k] * 0.3f + y * 0.7f;
      combs[k].Here() = wet + stores[k] * 0.9f;
      sums[k & 1] += y;
      combs[k].Advance();
    }
    left += reflected + sums[0] * 0.3f;
    right += reflected + sums[1] * 0.3f;
  }
};

struct PLAIN_VOICE
{
  std::vector<int16_t> samples;
  int channels = 1;
  uint64_t frames = 0;
  uint64_t position = 0; // 32.32 fixed point
  uint64_t step = 0;
  float left = 0.0f, right = 0.0f;
  std::unique_ptr<PLAIN_REVERB> reverb;
};

// Each voice's frames blended from its own rate, scaled and added; the sum
// rounded and clamped to 16 bits.
void PlainMix(std::vector<PLAIN_VOICE>& voices, std::vector<float>& mix, int16_t* out, size_t frames)
{
  mix.assign(frames * 2, 0.0f);
  for (PLAIN_VOICE& voice : voices)
  {
    const uint64_t end = voice.frames << 32;
    const size_t channels = size_t(voice.channels), last = channels - 1;
    for (size_t i = 0; i < frames; ++i)
    {
      const uint64_t index = voice.position >> 32;
      const uint64_t next = index + 1 < voice.frames ? index + 1 : 0;
      const float t = float(uint32_t(voice.position)) * (1.0f / 4294967296.0f);
      const float a = voice.samples[index * channels], b = voice.samples[next * channels];
      const float c = voice.samples[index * channels + last], d = voice.samples[next * channels + last];
      float left = a + (b - a) * t, right = c + (d - c) * t;
      if (voice.reverb)
        voice.reverb->Process(left, right);
      mix[2 * i] += left * voice.left;
      mix[2 * i + 1] += right * voice.right;
      voice.position += voice.step;
      if (voice.position >= end)
        voice.position -= end;
    }
  }
  for (size_t i = 0; i < frames * 2; ++i)
    out[i] = int16_t(std::lrint(std::clamp(mix[i], -32768.0f, 32767.0f)));
}

void BM_MixVoices(benchmark::State& state)
{
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  DirectSoundSetPullMode(true);
  IDirectSound8* sound = nullptr;
  if (DirectSoundCreate8(nullptr, &sound, nullptr) != DS_OK)
  {
    state.SkipWithError("no sound device");
    return;
  }
  DSBUFFERDESC primaryDesc = {36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
  IDirectSoundBuffer* primary = nullptr;
  sound->CreateSoundBuffer(&primaryDesc, &primary, nullptr);
  IDirectSound3DListener* listener = nullptr;
  primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener));

  std::vector<IDirectSoundBuffer8*> voices;
  std::vector<IDirectSound3DBuffer*> sources;
  std::vector<IDirectSoundFXI3DL2Reverb8*> reverbs;
  std::vector<PLAIN_VOICE> plainVoices(VOICES);
  const int rates[] = {44100, 22050, 48000, 11025};
  const float volume = float(std::pow(10.0, -600.0 / 2000.0));
  for (int v = 0; v < VOICES; ++v)
  {
    const double pitch = 110.0 + 37.0 * v;
    IDirectSoundBuffer8* voice = nullptr;
    PLAIN_VOICE& plain = plainVoices[size_t(v)];
    int rate = rates[v % 4];
    plain.channels = 2;
    plain.left = plain.right = volume;
    if (v < VOICES_3D)
    {
      plain.channels = 1;
      plain.left = plain.right = 0.3f * volume;
      voice = MakeVoice(sound, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE, 1, rate, pitch);
      IDirectSound3DBuffer* source = nullptr;
      voice->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&source));
      const double angle = v * 0.7;
      source->SetPosition(float(5.0 * std::cos(angle)), 0.0f, float(5.0 * std::sin(angle)), DS3D_DEFERRED);
      source->SetMinDistance(2.0f, DS3D_DEFERRED);
      source->SetMaxDistance(100.0f, DS3D_DEFERRED);
      source->SetConeAngles(90, 240, DS3D_DEFERRED);
      source->SetConeOutsideVolume(-1500, DS3D_DEFERRED);
      sources.push_back(source);
    }
    else if (v < VOICES_3D + VOICES_REVERB)
    {
      rate = rates[v % 2];
      plain.reverb = std::make_unique<PLAIN_REVERB>();
      voice = MakeVoice(sound, DSBCAPS_CTRLFX | DSBCAPS_CTRLVOLUME, 2, rate, pitch);
      const DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
      voice->SetFX(1, &effect, nullptr);
      IDirectSoundFXI3DL2Reverb8* reverb = nullptr;
      voice->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                             reinterpret_cast<void**>(&reverb));
      reverb->SetQuality(3);
      reverb->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL);
      reverbs.push_back(reverb);
    }
    else
    {
      const LONG pan = LONG((v % 9) - 4) * 2000;
      voice = MakeVoice(sound, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 2, rate, pitch);
      voice->SetPan(pan);
      voice->SetFrequency(DWORD(rate + 100 * v));
      (pan < 0 ? plain.right : plain.left) *= float(std::pow(10.0, -std::abs(double(pan)) / 2000.0));
      plain.step = (uint64_t(rate + 100 * v) << 32) / MIX_RATE;
    }
    voice->SetVolume(-600);
    voice->Play(0, 0, DSBPLAY_LOOPING);
    voices.push_back(voice);
    plain.samples = Tone(plain.channels, rate, pitch);
    plain.frames = uint64_t(rate) * 2;
    if (!plain.step)
      plain.step = (uint64_t(rate) << 32) / MIX_RATE;
  }
  listener->CommitDeferredSettings();

  // Pulled a tenth of a second at a time, as an output device would.
  constexpr size_t BLOCK = MIX_RATE / 10;
  std::vector<int16_t> out(BLOCK * 2), plainOut(BLOCK * 2);
  std::vector<float> plainMix;
  Compare(
    state, 1.0,
    [&] {
      for (int block = 0; block < SECONDS * 10; ++block)
        DirectSoundPullFrames(out.data(), BLOCK);
      benchmark::DoNotOptimize(out.data());
    },
    [&] {
      for (int block = 0; block < SECONDS * 10; ++block)
        PlainMix(plainVoices, plainMix, plainOut.data(), BLOCK);
      benchmark::DoNotOptimize(plainOut.data());
    });
  // Seconds of sound mixed per second taken.
  const double oursMs = state.counters["ours_ms"], plainMs = state.counters["baseline_ms"];
  state.counters["realtime_factor"] = oursMs > 0 ? 1000.0 * SECONDS / oursMs : 0.0;
  state.counters["plain_realtime_factor"] = plainMs > 0 ? 1000.0 * SECONDS / plainMs : 0.0;

  for (IDirectSoundFXI3DL2Reverb8* reverb : reverbs)
    reverb->Release();
  for (IDirectSound3DBuffer* source : sources)
    source->Release();
  for (IDirectSoundBuffer8* voice : voices)
    voice->Release();
  listener->Release();
  primary->Release();
  sound->Release();
  DirectSoundSetPullMode(false);
}
BENCHMARK(BM_MixVoices)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
