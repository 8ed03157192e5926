#pragma once
// A sound played whole through one device buffer made by the sound device:
// the PCM of its source is decoded into the buffer at load (streams reuse
// the buffer as a ring, see sound_stream.h).
#include <cstdint>

#include "audio/pcm_buffer.h"
#include "platform/sound/dsound.h"

class AUDIO_MANAGER;

class SOUND_BUFFER : public PCM_BUFFER
{
public:
  explicit SOUND_BUFFER(AUDIO_MANAGER* manager);
  ~SOUND_BUFFER() override;

  // Milliseconds: where playback ends.
  int32_t GetLength() override;
  // 0 or a failure code. Plain buffers ignore `isStatic`.
  virtual HRESULT Load(const char* name, FILEREADER* reader, bool isStatic);
  virtual void Unload();
  // Play flags of the device (DSBPLAY_LOOPING); `restart` 1 starts a playing
  // sound again from its beginning.
  virtual HRESULT Play(DWORD flags, int restart);
  virtual HRESULT Stop();
  virtual int IsLoaded();
  virtual int IsPlaying();
  virtual int32_t GetDuration();
  // Hundredths of a decibel.
  virtual LONG GetVolume();
  virtual HRESULT SetVolume(LONG volume);
  virtual HRESULT SetVolumeLinear(float gain);
  virtual void ResetSettings();
  virtual void ComputeBufferSize();
  virtual HRESULT RestoreLostBuffer();
  virtual HRESULT FillBuffer();
  virtual void Rewind();
  // After a lost buffer's restore its contents are silence: puts back what
  // should be heard from the play cursor on.
  virtual HRESULT RefillAfterRestore();

  IDirectSoundBuffer8* GetBuffer() const { return m_Buffer; }
  uint32_t GetBufferBytes() const { return m_BufferBytes; }
  DWORD GetFlags() const { return m_Flags; }
  // Buffer flags to create the next load with (the effects flag, say).
  void SetFlags(DWORD flags) { m_Flags = flags; }

protected:
  // Decodes `bytes` of the source into the buffer from `start` (wrapping
  // round the end); the lock result, or the failure.
  HRESULT FillRegion(uint32_t start, uint32_t bytes, bool loop);

  IDirectSoundBuffer8* m_Buffer = nullptr; // owned (a reference)
  DSBUFFERDESC m_Desc = {};
  AUDIO_MANAGER* m_AudioManager = nullptr;
  GUID m_3DAlgorithm = {};
  DWORD m_Flags = 0;
  bool m_Loaded = false;
  bool m_Playing = false;
  uint32_t m_BufferBytes = 0;
  int32_t m_PlayLength = 0;
  uint32_t m_LastPlayCursor = 0;
  uint32_t m_NextWrite = 0;
  uint32_t m_PlayCursor = 0;
  uint32_t m_WriteCursor = 0;
  // The buffer holds decoded sound since the last Rewind: later fills
  // refill only what was played.
  bool m_Filled = false;
};
