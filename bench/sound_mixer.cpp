// Mixes 10 s of 44.1 kHz stereo through the sound device's pull mode with 64
// voices playing at once: 32 mono voices placed in 3D around the listener, 8
// with the I3DL2 reverb, the rest plain stereo at assorted rates, volumes and
// pans. Reports how many times faster than real time the mix runs (the goal
// is 50 or more).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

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

// A looping buffer of two seconds of a tone.
IDirectSoundBuffer8* MakeVoice(IDirectSound8* sound, DWORD flags, int channels, int rate, double pitch)
{
  WAVEFORMATEX format = Pcm(channels, rate);
  const DWORD frames = DWORD(rate) * 2;
  DSBUFFERDESC desc = {36, flags, frames * format.nBlockAlign, 0, &format, {}};
  IDirectSoundBuffer* made = nullptr;
  if (sound->CreateSoundBuffer(&desc, &made, nullptr) != DS_OK)
    return nullptr;
  IDirectSoundBuffer8* buffer = nullptr;
  made->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer));
  made->Release();
  void* part = nullptr;
  DWORD bytes = 0;
  buffer->Lock(0, 0, &part, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  auto* samples = static_cast<int16_t*>(part);
  for (DWORD i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[i * DWORD(channels) + DWORD(c)] = int16_t(3000.0 * std::sin(2.0 * 3.14159265 * pitch * i / rate));
  buffer->Unlock(part, bytes, nullptr, 0);
  return buffer;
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
  const int rates[] = {44100, 22050, 48000, 11025};
  for (int v = 0; v < VOICES; ++v)
  {
    const double pitch = 110.0 + 37.0 * v;
    IDirectSoundBuffer8* voice = nullptr;
    if (v < VOICES_3D)
    {
      voice = MakeVoice(sound, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE, 1,
                        rates[v % 4], pitch);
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
      voice = MakeVoice(sound, DSBCAPS_CTRLFX | DSBCAPS_CTRLVOLUME, 2, rates[v % 2], pitch);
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
      voice = MakeVoice(sound, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 2, rates[v % 4], pitch);
      voice->SetPan(LONG((v % 9) - 4) * 2000);
      voice->SetFrequency(DWORD(rates[v % 4] + 100 * v));
    }
    voice->SetVolume(-600);
    voice->Play(0, 0, DSBPLAY_LOOPING);
    voices.push_back(voice);
  }
  listener->CommitDeferredSettings();

  // Pulled a tenth of a second at a time, as an output device would.
  constexpr size_t BLOCK = MIX_RATE / 10;
  std::vector<int16_t> out(BLOCK * 2);
  for (auto _ : state)
  {
    for (int block = 0; block < SECONDS * 10; ++block)
      DirectSoundPullFrames(out.data(), BLOCK);
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of sound mixed per second taken.
  state.counters["realtime_factor"] =
    benchmark::Counter(double(SECONDS), benchmark::Counter::kIsIterationInvariantRate);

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
