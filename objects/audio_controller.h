#pragma once
// AUDIO_CONTROLLER: makes its owner a sound source in the world. Every entity
// has one, so rules ("Emit Sound"), characters speaking, weapons and
// explosions all sound from where the object stands. Each sound is an
// AUDIO_SOUND_INSTANCE of two 3D streams: the dry sound, and a companion
// made with effects control that carries the reverb of the location the
// owner stands in. Requests made during a frame start together at the next
// update; finished sounds are dropped then, unless the caller asked to keep
// them for replaying.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_stream_3d.h"
#include "objects/controller.h"

class FILEREADER;
class GAME_OBJECT;
class PROPERTY;

// The 3D settings every sound of an owner gets.
constexpr float AUDIO_MINIMUM_DISTANCE = 6.0f;
constexpr float AUDIO_MAXIMUM_DISTANCE = 1e10f;
// The reverb outside any location (the "Generic" environment).
constexpr uint32_t AUDIO_DEFAULT_REVERB_PRESET = 1;
// The ring of streamed sounds, in seconds.
constexpr float AUDIO_RING_SECONDS = 0.3f;

// A 3D stream the controller can hand a whole parameter block, which also
// finds its 3D face after a load on the stream's worker (that load does not
// look for one).
class AUDIO_STREAM_3D final : public SOUND_STREAM_3D
{
public:
  explicit AUDIO_STREAM_3D(AUDIO_MANAGER* manager) : SOUND_STREAM_3D(manager) {}

  // Copies the block and applies it at once; a stream still loading keeps
  // it for when the load ends.
  HRESULT ApplyAllParameters(const DS3DBUFFER& block);
  bool HasReverb() const { return m_Reverb != nullptr; }
  // True while a background load has not finished.
  bool IsLoading();
};

class AUDIO_SOUND_INSTANCE
{
public:
  AUDIO_SOUND_INSTANCE();
  ~AUDIO_SOUND_INSTANCE();
  AUDIO_SOUND_INSTANCE(const AUDIO_SOUND_INSTANCE&) = delete;
  AUDIO_SOUND_INSTANCE& operator=(const AUDIO_SOUND_INSTANCE&) = delete;

  // Makes and loads both streams from the source; false (nothing kept) when
  // the dry stream cannot be made or loaded. A companion that fails is
  // dropped and the sound plays dry.
  bool Open(const char* file, FILEREADER* source, const char* speechName, bool keep, const float* position,
            bool background, float volume);
  // Plays both streams from their start (a playing sound restarts); false
  // when the dry stream cannot play.
  bool Start();
  void Stop();
  bool IsPlaying() const;
  // True while a background load of either stream has not finished.
  bool IsLoading() const;
  // The owner's settings, with the instance's own position when it has one.
  void ApplyParameters(const DS3DBUFFER& block, uint32_t preset);

  AUDIO_STREAM_3D* GetStream() const { return m_Stream.get(); }
  AUDIO_STREAM_3D* GetReverbStream() const { return m_ReverbStream.get(); }
  bool IsPending() const { return m_Pending != 0; }
  bool IsKept() const { return m_Keep != 0; }
  const std::string& GetSpeechName() const { return m_SpeechName; }
  const std::string& GetFileName() const { return m_FileName; }
  int32_t GetLength() const { return m_Length; }
  float GetVolume() const { return m_Volume; }

  std::unique_ptr<AUDIO_STREAM_3D> m_Stream;
  std::unique_ptr<AUDIO_STREAM_3D> m_ReverbStream;
  uint8_t m_Pending = 0;
  uint8_t m_Keep = 0;
  // Empty: not a speech.
  std::string m_SpeechName;
  const float* m_Position = nullptr; // not owned
  int32_t m_Length = 0;
  float m_Volume = 1.0f;
  // The name the sound was asked for by (kept sounds are found by it).
  std::string m_FileName;
  // Started and not yet seen ended.
  uint8_t m_Sounding = 0;
  // The reverb preset last set on the companion; -1 for none yet.
  int64_t m_Preset = -1;
};

class AUDIO_CONTROLLER : public CONTROLLER
{
public:
  explicit AUDIO_CONTROLLER(GAME_ENTITY* owner);
  ~AUDIO_CONTROLLER() override;

  // Registers "Emit Sound" and the hidden "Play Sound"; true.
  bool Initialise() override;
  bool Update(float seconds) override;
  // Stops every stream of every sound.
  void Reset() override;

  // Requests a sound for the next update. 0 on failure; otherwise 1 when
  // loading in the background, else the sound's length in milliseconds.
  // The sound of a medium (media not null) is looked for first where the
  // medium finds its own files, then where effects are.
  int PlaySound(const char* file, const char* speechName, bool keep, const float* position, bool background,
                float volume, GAME_OBJECT* media = nullptr);
  // An audio or speech medium's file at volume 1, loaded whole; its length
  // in milliseconds, 0 when it cannot play.
  int PlayMediaSound(GAME_OBJECT* media);
  // Stops the sounds that are speeches; true when there was one.
  bool StopAllSounds();
  // The handler of "Emit Sound" and "Play Sound" ("Audio Media Name").
  int OnEmitSound(PROPERTY* argument);

  int GetInstanceCount() const { return int(m_Instances.size()); }
  AUDIO_SOUND_INSTANCE* GetInstance(int index) const;
  int GetPendingCount() const { return m_PendingCount; }
  // The preset the last update gave the reverb.
  uint32_t GetReverbPreset() const { return m_ReverbPreset; }

private:
  // The 3D settings of the owner this frame and the reverb preset of its
  // location.
  void BuildParameters(DS3DBUFFER& block, uint32_t& preset) const;
  // Sets "Spoken" of the speech medium of that name.
  void MarkSpoken(const std::string& speechName) const;

  std::vector<std::unique_ptr<AUDIO_SOUND_INSTANCE>> m_Instances;
  int32_t m_PendingCount = 0;
  // Speeches whose sound could not be opened: told as spoken at the next
  // update, so that nothing waits on them for ever.
  std::vector<std::string> m_FailedSpeeches;
  uint32_t m_ReverbPreset = AUDIO_DEFAULT_REVERB_PRESET;
};

// What the sound controller needs of a medium: its resolved file and its
// volume (0..1) when it is an audio or speech medium; false for any other
// object, and (logged once) until the media classes join.
bool GetMediaSound(GAME_OBJECT* media, std::string& file, float& volume);
