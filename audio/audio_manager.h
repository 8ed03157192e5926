#pragma once
// The one sound device of the player: the device object, the primary buffer
// with its 3D listener, the capture device, and the output and microphone
// mixers. Without a working device the manager still exists and every
// buffer creation fails, so that sounds simply do not load.
#include <cstdint>

#include "audio/audio_mixer.h"
#include "platform/sound/dsound.h"

class AUDIO_MANAGER
{
public:
  explicit AUDIO_MANAGER(HWND mainWindow);
  virtual ~AUDIO_MANAGER();
  AUDIO_MANAGER(const AUDIO_MANAGER&) = delete;
  AUDIO_MANAGER& operator=(const AUDIO_MANAGER&) = delete;

  virtual HRESULT CreateSoundBuffer8(IDirectSoundBuffer8** buffer, const DSBUFFERDESC* desc);
  virtual HRESULT CreateCaptureBuffer8(IDirectSoundCaptureBuffer8** buffer, const DSCBUFFERDESC* desc);
  virtual HRESULT DuplicateBuffer(IDirectSoundBuffer* buffer, IDirectSoundBuffer** duplicate);
  virtual HRESULT ApplyListener(DWORD apply);
  virtual HRESULT SetListenerPosition(float x, float y, float z, DWORD apply);
  virtual HRESULT ApplyListenerPosition(DWORD apply);
  virtual HRESULT SetListenerVelocity(float x, float y, float z, DWORD apply);
  virtual HRESULT ApplyListenerVelocity(DWORD apply);
  virtual HRESULT SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                         float topZ, DWORD apply);
  virtual HRESULT ApplyListenerOrientation(DWORD apply);
  virtual HRESULT SetDistanceFactor(float factor, DWORD apply);
  virtual HRESULT ApplyDistanceFactor(DWORD apply);
  virtual HRESULT SetRolloffFactor(float factor, DWORD apply);
  virtual HRESULT ApplyRolloffFactor(DWORD apply);
  virtual HRESULT SetDopplerFactor(float factor, DWORD apply);
  virtual HRESULT ApplyDopplerFactor(DWORD apply);
  virtual HRESULT SetSpeakerConfiguration(DWORD configuration);
  virtual HRESULT CommitListenerSettings();
  virtual HRESULT PlayPrimary();
  virtual HRESULT StopPrimary();
  // Writes the device's capabilities and both mixers' details to a new file
  // in the temporary folder; nothing without a device.
  virtual void DumpCaps();
  virtual MIXER_CONTROL_REQUEST* GetMixerControl(DWORD a, DWORD b, DWORD c, int mode);
  virtual void FreeMixerControl(MIXER_CONTROL_REQUEST* request);
  virtual bool SetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG value, int channel);
  virtual bool GetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG* value, int channel);

  // Mutes the speakers; answers the mute control's previous value.
  LONG MuteSpeakers();
  void UnmuteSpeakers();

  bool HasDevice() const { return m_DirectSound != nullptr; }
  DWORD GetSpeakerConfig() const { return m_SpeakerConfig; }
  AUDIO_MIXER& GetOutputMixer() { return m_OutputMixer; }
  MICROPHONE_MIXER& GetMicrophoneMixer() { return m_MicrophoneMixer; }

  // Written by the player's movement update, then applied as a whole.
  DS3DLISTENER m_Listener = {};

private:
  void ReleaseDevice();

  DWORD m_SpeakerConfig = 0;
  IDirectSound8* m_DirectSound = nullptr;
  IDirectSoundBuffer* m_PrimaryBuffer = nullptr;
  IDirectSound3DListener* m_Listener3D = nullptr;
  IDirectSoundCapture8* m_Capture = nullptr;
  AUDIO_MIXER m_OutputMixer;
  MICROPHONE_MIXER m_MicrophoneMixer;
};
