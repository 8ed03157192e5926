#pragma once
// The sample's sounds, generated tones written with the system's sound-file
// writers into the folder "Sounds" of the data: "Chime.wav" (a short 16-bit
// PCM effect), "Footstep.wav" (IMA ADPCM), "Music.ogg" (an Ogg Vorbis loop
// long enough to be streamed rather than held whole) and "Bell.mp3"; and the
// sound effects that the weapons and explosions play ("RayGun.wav",
// "Wand.wav", "Explosion 1.wav" .. "Explosion 3.wav", 16-bit PCM) in the sound
// effects' kind folder, where those controllers look for them. The same run
// writes the same bytes.
#include <cstdint>
#include <numbers>
#include <vector>

constexpr const char* SAMPLE_SOUNDS_FOLDER = "Sounds";

// What each sound is made of, so that tests can check what they read back.
struct SAMPLE_SOUND
{
  const char* m_Name;     // file name within the folder
  uint16_t m_FormatTag;   // the stored format: 1 PCM, 0x11 IMA ADPCM, 0x55 MP3, 0x674F Ogg Vorbis
  int m_Rate;
  int m_Channels;
  int m_Milliseconds;     // length of the generated tone
};

extern const SAMPLE_SOUND SAMPLE_SOUNDS[4];
// The shots and bangs, written into the sound effects' kind folder.
extern const SAMPLE_SOUND SAMPLE_EFFECT_SOUNDS[5];

// The music's notes peak at this fraction of full scale.
constexpr float SAMPLE_MUSIC_LEVEL = 0.4f;

// Equal temperament from the note number (69 is the A of 440 Hz).
double NoteFrequency(int note);

// The generated sound of one entry of either table: interleaved 16-bit
// samples of its rate and channels; empty for an unknown name.
std::vector<int16_t> MakeSampleSound(const char* name);

// A whole turn in radians, for the generated tones.
constexpr double SAMPLE_TWO_PI = 2.0 * std::numbers::pi;
// A level of -1..1 (clamped) as a 16-bit sample.
int16_t SampleFromLevel(double value);

// Writes both folders below `dataFolder` (made when missing); false when any
// sound cannot be encoded or written.
bool WriteSampleSounds(const char* dataFolder);
