#pragma once
// The sound the rest of the program plays. A sound of at most 3000 ms is held
// whole in its device buffer; a longer one plays through a ring of a few
// seconds that the streams' worker thread refills every 127 ms. The worker
// also ends a sound exactly at its play length, loads sounds in the
// background and keeps the play position across the ring's wraps. One worker
// serves every stream: it starts with the first stream that needs it and is
// joined when the last stream that shares it goes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/sound_buffer.h"

class SOUND_STREAM_WORKER;

class SOUND_STREAM : public SOUND_BUFFER
{
public:
  // With `withThread` the stream has a worker (streamed sounds, background
  // loads); without, it loads static sounds only.
  SOUND_STREAM(AUDIO_MANAGER* manager, bool withThread);
  ~SOUND_STREAM() override;

  HRESULT Load(const char* name, FILEREADER* reader, bool isStatic) override;
  void Unload() override;
  // Both arguments are ignored: a stream loops by its play length.
  HRESULT Play(DWORD flags, int restart) override;
  HRESULT Stop() override;
  void ResetSettings() override;
  void ComputeBufferSize() override;
  HRESULT RefillAfterRestore() override;

  virtual HRESULT SetPlayLength(int32_t milliseconds);
  // Milliseconds.
  virtual int32_t GetPosition();
  virtual HRESULT SetPosition(int32_t milliseconds);
  virtual HRESULT EnableReverb();
  virtual HRESULT SetReverbPreset(DWORD preset);
  virtual int32_t UpdatePosition();

  // The load happens on the worker; IsLoaded tells when it is done.
  HRESULT LoadInBackground(const char* name, FILEREADER* reader);
  // Written by the worker when a background load ends.
  HRESULT GetLoadResult() const;
  // Ring length in seconds of streamed sounds (before loading).
  void SetRingSeconds(float seconds) { m_RingSeconds = seconds; }
  bool IsStreaming() const { return m_Streaming; }
  int32_t GetBufferMs() const { return m_BufferMs; }

protected:
  friend class SOUND_STREAM_WORKER;

  void ApplyStreamDefaults();
  // Lets the worker serve this stream (the first non-static load or
  // background request).
  void ResumeWorker();
  // Takes this stream off the worker and waits for any pass of it under way
  // (a pending background load is dropped); never called with m_Lock held.
  // Safe to call again.
  void StopWorker();
  // One pass of the worker: end, position, refill. Answers the milliseconds
  // until the next pass, or 0 while the sound does not play.
  uint32_t WorkerPass();
  // The approach to the play length from `position`, a step a pass under
  // m_Lock: the sound is stopped at its end. Each answers the milliseconds
  // until the next step (while m_ClosingIn) or the next pass.
  uint32_t StartCloseIn(int32_t position);
  uint32_t CloseInOnEnd();
  // StopWorker has been called.
  bool IsEnding();
  void RunBackgroundLoad();
  // A play started: a resting stream gets its passes again.
  void WakeWorker();

  IDirectSoundFXI3DL2Reverb8* m_Reverb = nullptr; // owned (a reference)
  float m_RingSeconds = 3.0f;
  bool m_Streaming = false;
  int32_t m_BufferMs = 0;
  std::shared_ptr<SOUND_STREAM_WORKER> m_Worker;
  bool m_HasWorker = false;
  int32_t m_Wraps = 0;
  int32_t m_OffsetMs = 0;
  bool m_Static = false;
  std::recursive_mutex m_Lock;
  // Keeps the wrap count and the last cursor consistent for GetPosition,
  // which runs without m_Lock while the worker counts wraps.
  std::mutex m_PositionLock;
  // The background request, handed to the worker.
  mutable std::mutex m_EventLock;
  bool m_Event = false;
  bool m_Ending = false;
  bool m_LoadRequest = false;
  char m_LoadName[PCM_FILENAME_SIZE] = {};
  FILEREADER* m_LoadReader = nullptr; // owned
  HRESULT m_LoadResult = 0;
  uint32_t m_WaitMs = 127;
  uint32_t m_LastEndPosition = 0;
  // The approach to the play length, a step a pass.
  bool m_ClosingIn = false;
  int32_t m_ClosePosition = 0;
  int32_t m_CloseSeen = 0;
  std::chrono::steady_clock::time_point m_CloseMovedAt;
};
