#pragma once
// The sound device's inside: one mixer shared by every device object, the
// buffers it mixes, their 3D state and the software reverb. Only the files
// of platform/sound/dsound_*.cpp include this.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/dsound.h"

namespace dsound_internal
{
constexpr DWORD FREQUENCY_MIN = 100;
constexpr DWORD FREQUENCY_MAX = 200000;
// How far the write cursor runs ahead of the play cursor.
constexpr DWORD WRITE_AHEAD_MS = 10;

// Hundredths of a decibel to an amplitude factor; the minimum is silence.
float GainFromVolume(LONG volume);

// A format the buffers can hold: PCM, 8 or 16 bits, 1 to 8 channels.
bool IsPlayableFormat(const WAVEFORMATEX& format);
// GetFormat of buffers and capture buffers: the size needed when `format` is
// null, else as much of `current` as `size` allows (at least 16 bytes).
HRESULT CopyWaveFormat(const WAVEFORMATEX& current, WAVEFORMATEX* format, DWORD size, DWORD* written);

// ---- the software reverb ----
class REVERB
{
public:
  REVERB(int rate);
  ~REVERB();
  bool SetParameters(const DSFXI3DL2Reverb& parameters);
  const DSFXI3DL2Reverb& GetParameters() const { return m_Parameters; }
  bool SetPreset(DWORD preset);
  DWORD GetPreset() const { return m_Preset; }
  bool SetQuality(LONG quality);
  LONG GetQuality() const { return m_Quality; }
  // Adds the wet signal of the interleaved stereo `frames` to them in place.
  void Process(float* stereo, size_t frames);
  // Frames the reverb still rings once its input falls silent.
  size_t TailFrames() const;
  void SetRate(int rate);
  void Clear();

private:
  struct STATE;
  void Rebuild();

  DSFXI3DL2Reverb m_Parameters = {};
  DWORD m_Preset = DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT;
  LONG m_Quality = 2;
  int m_Rate = 44100;
  std::unique_ptr<STATE> m_State;
};

// ---- 3D ----
struct LISTENER_STATE
{
  DS3DLISTENER current = {};
  DS3DLISTENER deferred = {};
  bool pending = false;
};
void DefaultListener(DS3DLISTENER& listener);
void DefaultBuffer3D(DS3DBUFFER& buffer);
// Left and right gains of a source with `source` parameters heard by `listener`.
void Compute3DGains(const DS3DLISTENER& listener, const DS3DBUFFER& source, bool muteAtMax, float& left,
                    float& right);

// ---- buffers ----
struct SOUND_DATA
{
  std::vector<uint8_t> bytes;
};

class DS_BUFFER final : public IDirectSoundBuffer8
{
public:
  // A primary buffer when `primary`; else the description was checked.
  DS_BUFFER(bool primary, DWORD flags, const WAVEFORMATEX* format, std::shared_ptr<SOUND_DATA> data);
  ~DS_BUFFER() override;

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) override;
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT GetPan(LONG* pan) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
  HRESULT Restore() override;
  HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* results) override;
  HRESULT GetObjectInPath(const GUID& object, DWORD index, const GUID& iid, void** out) override;

  // A copy sharing the sound data, stopped at position 0.
  DS_BUFFER* MakeDuplicate();
  bool IsPrimary() const { return m_Primary; }
  bool Has3D() const { return m_3DAllowed; }

  // Mixer side, under the mixer lock: adds this buffer's next `frames` frames
  // at `rate` to the stereo `mix` and advances its cursor.
  void MixInto(float* mix, size_t frames, int rate);
  bool IsAudible() const { return m_Playing || m_TailLeft > 0; }
  void MarkLost(int failedRestores);

  // 3D parameters (under the mixer lock).
  DS3DBUFFER m_3D = {};
  DS3DBUFFER m_3DDeferred = {};
  bool m_3DPending = false;
  std::unique_ptr<REVERB> m_Reverb;

private:
  DWORD FrameCount() const;
  DWORD BufferBytes() const { return m_Data ? DWORD(m_Data->bytes.size()) : 0; }
  DWORD WriteCursorLocked() const;

  bool m_Primary;
  DWORD m_Flags;
  WAVEFORMATEX m_Format = {};
  std::shared_ptr<SOUND_DATA> m_Data;
  bool m_3DAllowed = false;
  bool m_Playing = false;
  bool m_Looping = false;
  bool m_Lost = false;
  int m_FailedRestores = 0;
  LONG m_Volume = 0;
  LONG m_Pan = 0;
  DWORD m_Frequency = 0; // 0: the format's own rate
  uint64_t m_Position = 0; // frames, 32.32 fixed point
  size_t m_TailLeft = 0;
  std::vector<float> m_Scratch;
};

// ---- the mixer every device object shares ----
struct MIXER
{
  std::mutex lock;                 // every buffer's state, the listener, the format
  std::mutex deviceLock;           // opening and closing the output device
  std::vector<DS_BUFFER*> buffers; // every live buffer, primary ones too
  LISTENER_STATE listener;
  WAVEFORMATEX format = {};        // the primary format
  DWORD speakerConfig = DSSPEAKER_STEREO;
  uint32_t output = 0;             // the output device, 0 when closed; paused once no device is left
  int devices = 0;                 // live device objects
  bool subsystem = false;
  std::atomic<bool> pull{false};
  std::atomic<float> masterVolume{1.0f};
  std::atomic<bool> masterMute{false};
  std::atomic<float> captureGain{1.0f};
  DS_CAPTURE_HOOK hook = nullptr;
  void* hookData = nullptr;
  std::vector<float> mix;
};
MIXER& Mixer();
// Reopens the output device at the mixer's format (the caller holds deviceLock, not lock).
bool ReopenOutput(MIXER& mixer);
// Closes the output the last device left paused, and the audio subsystem with
// it (the caller holds deviceLock, not lock).
void CloseIdleOutput(MIXER& mixer);
// Mixes `frames` frames of the primary format into `out` (under the mixer lock).
void MixFrames(MIXER& mixer, int16_t* out, size_t frames);

// The 3D faces and the reverb face, each holding its buffer alive.
IDirectSound3DListener* MakeListenerFace(DS_BUFFER* primary);
IDirectSound3DBuffer* Make3DBufferFace(DS_BUFFER* buffer);
IDirectSoundFXI3DL2Reverb8* MakeReverbFace(DS_BUFFER* buffer);
} // namespace dsound_internal
