#include "tools/sample_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "game/dataset.h"
#include "platform/media/audio_writer.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"

const SAMPLE_SOUND SAMPLE_SOUNDS[4] = {
    {"Chime.wav", 1, 22050, 1, 600},
    {"Footstep.wav", 0x11, 22050, 1, 300},
    {"Music.ogg", 0x674F, 44100, 2, 4800},
    {"Bell.mp3", 0x55, 44100, 1, 1500},
};

const SAMPLE_SOUND SAMPLE_EFFECT_SOUNDS[5] = {
    {"RayGun.wav", 1, 22050, 1, 250},
    {"Wand.wav", 1, 22050, 1, 400},
    {"Explosion 1.wav", 1, 22050, 1, 900},
    {"Explosion 2.wav", 1, 22050, 1, 1100},
    {"Explosion 3.wav", 1, 22050, 1, 1300},
};

namespace
{

const SAMPLE_SOUND* FindSound(const char* name)
{
  for (const SAMPLE_SOUND& sound : SAMPLE_SOUNDS)
    if (name && std::strcmp(sound.m_Name, name) == 0)
      return &sound;
  for (const SAMPLE_SOUND& sound : SAMPLE_EFFECT_SOUNDS)
    if (name && std::strcmp(sound.m_Name, name) == 0)
      return &sound;
  return nullptr;
}

// A fixed noise sequence in [-1, 1): every run writes the same bytes.
double NextNoise(uint32_t& seed)
{
  seed = seed * 1664525u + 1013904223u;
  return double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
}

// A zap: a bright tone that falls an octave and a half, with a buzz of
// its own third harmonic, cut off by a fast decay.
std::vector<int16_t> MakeRayGun(const SAMPLE_SOUND& sound)
{
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  double phase = 0.0;
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    const double share = double(i) / double(frames);
    phase += SAMPLE_TWO_PI * (1800.0 * std::pow(0.35, share)) / sound.m_Rate;
    const double attack = std::min(1.0, t / 0.002);
    const double tail = std::min(1.0, double(frames - 1 - i) / (sound.m_Rate * 0.01));
    const double value = (0.45 * std::sin(phase) + 0.15 * std::sin(3.0 * phase)) * std::exp(-t * 9.0);
    samples[size_t(i)] = SampleFromLevel(value * attack * tail);
  }
  return samples;
}

// A shimmer: three high partials that beat against each other and rise.
std::vector<int16_t> MakeWand(const SAMPLE_SOUND& sound)
{
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    const double rise = 1.0 + 0.5 * t;
    const double value = 0.2 * std::sin(SAMPLE_TWO_PI * 1318.5 * rise * t) + 0.15 * std::sin(SAMPLE_TWO_PI * 1975.5 * rise * t) +
                         0.1 * std::sin(SAMPLE_TWO_PI * 2637.0 * rise * t) * (0.5 + 0.5 * std::sin(SAMPLE_TWO_PI * 12.0 * t));
    const double envelope = std::min(1.0, t / 0.03) * std::min(1.0, double(frames - 1 - i) / (sound.m_Rate * 0.15));
    samples[size_t(i)] = SampleFromLevel(value * envelope);
  }
  return samples;
}

// A bang: a burst of noise, darker as it dies, over a low thump. Each of the
// three differs in length, seed and pitch so that repeats do not sound alike.
std::vector<int16_t> MakeExplosion(const SAMPLE_SOUND& sound, int number)
{
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  uint32_t seed = 0x6A09E667u + uint32_t(number) * 0x9E3779B9u;
  const double thump = 45.0 + 10.0 * number;
  double low = 0.0;
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    // The noise is smoothed more as the bang fades: it rumbles away.
    const double smoothing = 0.6 * std::exp(-t * 4.0) + 0.05;
    low += (NextNoise(seed) - low) * smoothing;
    const double attack = std::min(1.0, t / 0.003);
    const double tail = std::min(1.0, double(frames - 1 - i) / (sound.m_Rate * 0.05));
    const double value = 0.7 * low * std::exp(-t * 3.5) + 0.45 * std::sin(SAMPLE_TWO_PI * thump * t) * std::exp(-t * 6.0);
    samples[size_t(i)] = SampleFromLevel(value * attack * tail);
  }
  return samples;
}

// A bright two-note strike that dies away quickly.
std::vector<int16_t> MakeChime(const SAMPLE_SOUND& sound)
{
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    const double attack = std::min(1.0, t / 0.005);
    const double value = 0.35 * std::sin(SAMPLE_TWO_PI * 1046.5 * t) * std::exp(-t * 5.0) +
                         0.2 * std::sin(SAMPLE_TWO_PI * 1568.0 * t) * std::exp(-t * 8.0) +
                         0.1 * std::sin(SAMPLE_TWO_PI * 2637.0 * t) * std::exp(-t * 14.0);
    samples[size_t(i)] = SampleFromLevel(value * attack);
  }
  return samples;
}

// A soft thud with a scuff of noise on top. The noise comes from a fixed
// generator so that every run writes the same bytes.
std::vector<int16_t> MakeFootstep(const SAMPLE_SOUND& sound)
{
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  uint32_t seed = 0x2545F491u;
  double smoothed = 0.0;
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
    smoothed += (noise - smoothed) * 0.25; // dull the hiss
    const double attack = std::min(1.0, t / 0.004);
    const double value = 0.5 * std::sin(SAMPLE_TWO_PI * 80.0 * t) * std::exp(-t * 18.0) +
                         0.35 * smoothed * std::exp(-t * 30.0);
    samples[size_t(i)] = SampleFromLevel(value * attack);
  }
  return samples;
}

// The music loop: eight notes of equal length, each a plain tone at
// SAMPLE_MUSIC_LEVEL with short fades so that neither the notes nor the
// loop's join click. Both channels carry the same tune.
std::vector<int16_t> MakeMusic(const SAMPLE_SOUND& sound)
{
  static const int NOTES[] = {72, 74, 76, 79, 76, 74, 72, 67};
  constexpr int NOTE_COUNT = int(sizeof(NOTES) / sizeof(NOTES[0]));
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  const int noteFrames = frames / NOTE_COUNT;
  const int fadeFrames = sound.m_Rate * 15 / 1000;
  std::vector<int16_t> samples(size_t(frames) * size_t(sound.m_Channels));
  for (int i = 0; i < frames; ++i)
  {
    const int note = std::min(i / noteFrames, NOTE_COUNT - 1);
    const int within = i - note * noteFrames;
    const int left = std::min(within, noteFrames - 1 - within);
    const double fade = std::min(1.0, double(left) / fadeFrames);
    const double t = double(within) / sound.m_Rate;
    const int16_t value = SampleFromLevel(SAMPLE_MUSIC_LEVEL * fade * std::sin(SAMPLE_TWO_PI * NoteFrequency(NOTES[note]) * t));
    for (int c = 0; c < sound.m_Channels; ++c)
      samples[size_t(i) * size_t(sound.m_Channels) + size_t(c)] = value;
  }
  return samples;
}

// A struck bell: partials at the ratios a bell's modes have, the higher ones
// dying sooner.
std::vector<int16_t> MakeBell(const SAMPLE_SOUND& sound)
{
  struct PARTIAL
  {
    double ratio, level, decay;
  };
  static const PARTIAL PARTIALS[] = {
      {0.5, 0.15, 1.5}, {1.0, 0.3, 2.5}, {1.19, 0.12, 3.5}, {1.56, 0.1, 4.5}, {2.0, 0.1, 5.5}, {2.51, 0.06, 7.0}};
  const int frames = sound.m_Rate * sound.m_Milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / sound.m_Rate;
    double value = 0.0;
    for (const PARTIAL& partial : PARTIALS)
      value += partial.level * std::sin(SAMPLE_TWO_PI * 523.25 * partial.ratio * t) * std::exp(-t * partial.decay);
    // The last 20 ms fade to nothing: the file ends, not a cut.
    const double tail = std::min(1.0, double(frames - 1 - i) / (sound.m_Rate * 0.02));
    samples[size_t(i)] = SampleFromLevel(value * std::min(1.0, t / 0.003) * tail);
  }
  return samples;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  return bool(file);
}

// The file's bytes for one sound, by its stored format.
bool EncodeSound(const SAMPLE_SOUND& sound, const std::vector<int16_t>& samples, std::vector<uint8_t>& bytes)
{
  const int frames = int(samples.size() / size_t(sound.m_Channels));
  switch (sound.m_FormatTag)
  {
  case 1:
    bytes = BuildPcmWav(uint32_t(sound.m_Rate), uint16_t(sound.m_Channels), 16, SamplesToBytes16(samples));
    return !bytes.empty();
  case 0x674F:
    // Low quality keeps the loop small; plain tones lose nothing audible.
    bytes = EncodeOggVorbis(samples, sound.m_Rate, sound.m_Channels, 0.1f, 0x5A4D);
    return !bytes.empty();
  case 0x11:
    return EncodeAudioFile(AUDIO_CODEC_IMA_ADPCM_WAV, samples.data(), frames, sound.m_Rate, sound.m_Channels, 0,
                           bytes);
  case 0x55:
    return EncodeAudioFile(AUDIO_CODEC_MP3, samples.data(), frames, sound.m_Rate, sound.m_Channels, 64, bytes);
  default:
    return false;
  }
}
} // namespace

double NoteFrequency(int note)
{
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

std::vector<int16_t> MakeSampleSound(const char* name)
{
  const SAMPLE_SOUND* sound = FindSound(name);
  if (!sound)
    return {};
  if (std::strcmp(name, "Chime.wav") == 0)
    return MakeChime(*sound);
  if (std::strcmp(name, "Footstep.wav") == 0)
    return MakeFootstep(*sound);
  if (std::strcmp(name, "Music.ogg") == 0)
    return MakeMusic(*sound);
  if (std::strcmp(name, "Bell.mp3") == 0)
    return MakeBell(*sound);
  if (std::strcmp(name, "RayGun.wav") == 0)
    return MakeRayGun(*sound);
  if (std::strcmp(name, "Wand.wav") == 0)
    return MakeWand(*sound);
  return MakeExplosion(*sound, int(sound - SAMPLE_EFFECT_SOUNDS) - 1);
}

namespace
{
template <size_t COUNT>
bool WriteSoundTable(const std::filesystem::path& folder, const SAMPLE_SOUND (&table)[COUNT])
{
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
  {
    std::fprintf(stderr, "WriteSampleSounds: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  bool ok = true;
  for (const SAMPLE_SOUND& sound : table)
  {
    std::vector<uint8_t> bytes;
    if (!EncodeSound(sound, MakeSampleSound(sound.m_Name), bytes) || !WriteBytes(folder / sound.m_Name, bytes))
    {
      std::fprintf(stderr, "WriteSampleSounds: cannot write %s\n", (folder / sound.m_Name).c_str());
      ok = false;
    }
  }
  return ok;
}
} // namespace

bool WriteSampleSounds(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::filesystem::path data(dataFolder);
  const bool music = WriteSoundTable(data / SAMPLE_SOUNDS_FOLDER, SAMPLE_SOUNDS);
  // The controllers play their sounds from the sound effects' kind folder.
  const bool effects = WriteSoundTable(data / GetPaletteKindFolder(PALETTE_SFX), SAMPLE_EFFECT_SOUNDS);
  return music && effects;
}

int16_t SampleFromLevel(double value)
{
  return int16_t(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
}
