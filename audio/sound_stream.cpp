#include "audio/sound_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "core/diagnostics.h"
#include "core/file_reader.h"

namespace
{
constexpr DWORD SOUND_STREAM_FLAGS = DSBCAPS_LOCDEFER | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME;
// Sounds up to this long are held whole in their buffer.
constexpr int32_t WHOLE_SOUND_MS = 3000;
constexpr uint32_t DEFAULT_WAIT_MS = 127;
constexpr float DEFAULT_RING_SECONDS = 3.0f;
// A play cursor that went back by more than this has wrapped round the ring.
constexpr uint32_t WRAP_THRESHOLD_BYTES = 1000;
// How close to the end the worker stops sleeping and watches the cursor.
constexpr int32_t END_MARGIN_MS = 20;
// A cursor that stands still this long while the worker waits for the end
// (a stalled device) gives the lock back; the next tick tries again.
constexpr auto STALLED_CURSOR = std::chrono::milliseconds(1000);
constexpr LONG REVERB_QUALITY = 3;

using CLOCK = std::chrono::steady_clock;

// The wait before the next step towards an end `left` ms away: most of it.
uint32_t StepTowardsEnd(int32_t left)
{
  return uint32_t(left > END_MARGIN_MS ? left - END_MARGIN_MS : 1);
}

HRESULT StreamFail(const char* what, HRESULT result = E_FAIL)
{
  LogMessage("SOUND_STREAM: %s (0x%08X)\n", what, unsigned(result));
  return FAILED(result) ? result : E_FAIL;
}

} // namespace

// The one thread that serves every stream: background loads first, in the
// order they were asked for, then each stream's pass when it falls due. A
// stream whose sound does not play rests until a play wakes it. The thread
// keeps the normal priority: raising a thread's priority needs privileges
// the player does not have, and the ring's seconds of slack cover the
// 127 ms tick.
class SOUND_STREAM_WORKER
{
public:
  SOUND_STREAM_WORKER() = default;
  SOUND_STREAM_WORKER(const SOUND_STREAM_WORKER&) = delete;
  SOUND_STREAM_WORKER& operator=(const SOUND_STREAM_WORKER&) = delete;
  ~SOUND_STREAM_WORKER()
  {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Stopping = true;
    }
    m_Signal.notify_all();
    if (m_Thread.joinable())
      m_Thread.join();
  }

  // The worker the live streams share; a new one when none is left.
  static std::shared_ptr<SOUND_STREAM_WORKER> Shared()
  {
    static std::mutex lock;
    static std::weak_ptr<SOUND_STREAM_WORKER> shared;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<SOUND_STREAM_WORKER> worker = shared.lock();
    if (!worker)
    {
      worker = std::make_shared<SOUND_STREAM_WORKER>();
      shared = worker;
    }
    return worker;
  }

  // Serves the stream from now on, its first pass after `delayMs`; a
  // stream already served keeps its turn.
  void Resume(SOUND_STREAM* stream, uint32_t delayMs)
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (ServeLocked(stream, delayMs))
      m_Signal.notify_all();
  }

  // A resting stream that is served gets its next pass now.
  void Wake(SOUND_STREAM* stream)
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto entry = m_Streams.find(stream);
    if (entry == m_Streams.end())
      return;
    if (m_Busy == stream)
    {
      m_WokenWhileBusy = true;
      return;
    }
    if (entry->second == m_Schedule.end())
    {
      entry->second = m_Schedule.emplace(CLOCK::now(), stream);
      m_Signal.notify_all();
    }
  }

  // Queues the stream's background load behind those asked for before.
  void RequestLoad(SOUND_STREAM* stream, uint32_t delayMs)
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!ServeLocked(stream, delayMs))
      return;
    if (std::find(m_Loads.begin(), m_Loads.end(), stream) == m_Loads.end())
      m_Loads.push_back(stream);
    m_Signal.notify_all();
  }

  // Forgets the stream once no pass or load of it is under way.
  void Remove(SOUND_STREAM* stream)
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (std::this_thread::get_id() != m_Thread.get_id())
      m_Signal.wait(lock, [&] { return m_Busy != stream; });
    auto entry = m_Streams.find(stream);
    if (entry != m_Streams.end())
    {
      if (entry->second != m_Schedule.end())
        m_Schedule.erase(entry->second);
      m_Streams.erase(entry);
    }
    m_Loads.erase(std::remove(m_Loads.begin(), m_Loads.end(), stream), m_Loads.end());
  }

private:
  using SCHEDULE = std::multimap<CLOCK::time_point, SOUND_STREAM*>;

  // Starts the thread if need be and serves the stream, its first pass
  // after `delayMs` when it is new; false once the worker is stopping.
  bool ServeLocked(SOUND_STREAM* stream, uint32_t delayMs)
  {
    if (m_Stopping)
      return false;
    if (!m_Thread.joinable())
      m_Thread = std::thread(&SOUND_STREAM_WORKER::Run, this);
    auto [entry, added] = m_Streams.try_emplace(stream, m_Schedule.end());
    if (added)
      entry->second = m_Schedule.emplace(CLOCK::now() + std::chrono::milliseconds(delayMs), stream);
    return true;
  }

  void Run()
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stopping)
    {
      if (!m_Loads.empty())
      {
        SOUND_STREAM* stream = m_Loads.front();
        m_Loads.pop_front();
        m_Busy = stream;
        m_WokenWhileBusy = false;
        lock.unlock();
        stream->RunBackgroundLoad();
        lock.lock();
        // A load keeps the stream's turn.
        EndBusy(0);
        continue;
      }
      if (m_Schedule.empty())
      {
        m_Signal.wait(lock);
        continue;
      }
      const auto first = m_Schedule.begin();
      // A copy: the entry may go while the lock is given up in the wait.
      const CLOCK::time_point due = first->first;
      if (due > CLOCK::now())
      {
        m_Signal.wait_until(lock, due);
        continue;
      }
      SOUND_STREAM* stream = first->second;
      m_Schedule.erase(first);
      m_Streams[stream] = m_Schedule.end();
      m_Busy = stream;
      m_WokenWhileBusy = false;
      lock.unlock();
      const uint32_t next = stream->WorkerPass();
      lock.lock();
      EndBusy(next);
    }
  }

  // After a pass or load of the busy stream, under the lock: a stream out
  // of the schedule gets its next pass after `nextMs` (0: it rests), or now
  // when a play woke it meanwhile.
  void EndBusy(uint32_t nextMs)
  {
    auto entry = m_Streams.find(m_Busy);
    if (entry != m_Streams.end() && entry->second == m_Schedule.end() && (nextMs != 0 || m_WokenWhileBusy))
      entry->second = m_Schedule.emplace(CLOCK::now() + std::chrono::milliseconds(m_WokenWhileBusy ? 0 : nextMs),
                                         m_Busy);
    m_Busy = nullptr;
    m_Signal.notify_all();
  }

  std::mutex m_Lock;
  // Work has come, a pass has ended or the worker is to stop.
  std::condition_variable m_Signal;
  SCHEDULE m_Schedule;
  // Every stream served, with its place in the schedule (the schedule's end
  // while it rests or its pass runs).
  std::unordered_map<SOUND_STREAM*, SCHEDULE::iterator> m_Streams;
  std::deque<SOUND_STREAM*> m_Loads;
  SOUND_STREAM* m_Busy = nullptr;
  bool m_WokenWhileBusy = false;
  bool m_Stopping = false;
  std::thread m_Thread;
};

SOUND_STREAM::SOUND_STREAM(AUDIO_MANAGER* manager, bool withThread) : SOUND_BUFFER(manager)
{
  ApplyStreamDefaults();
  m_Flags = SOUND_STREAM_FLAGS;
  if (withThread)
  {
    // The shared worker's thread starts only when a stream first needs it.
    m_HasWorker = true;
    m_Worker = SOUND_STREAM_WORKER::Shared();
  }
}

SOUND_STREAM::~SOUND_STREAM()
{
  StopWorker();
  SOUND_STREAM::Unload();
  std::lock_guard<std::mutex> guard(m_EventLock);
  delete m_LoadReader;
  m_LoadReader = nullptr;
}

void SOUND_STREAM::ApplyStreamDefaults()
{
  if (m_Reverb)
  {
    m_Reverb->Release();
    m_Reverb = nullptr;
  }
  m_Flags = SOUND_STREAM_FLAGS;
  m_Streaming = false;
  m_Wraps = 0;
  m_OffsetMs = 0;
  m_BufferMs = 0;
  m_Static = false;
  m_WaitMs = DEFAULT_WAIT_MS;
  m_RingSeconds = DEFAULT_RING_SECONDS;
  m_LastEndPosition = 0;
  m_ClosingIn = false;
  // A background request waiting on the worker is not a setting of the
  // loaded sound: an unload or a failed load leaves it to run.
}

void SOUND_STREAM::ResetSettings()
{
  SOUND_BUFFER::ResetSettings();
  ApplyStreamDefaults();
}

void SOUND_STREAM::ResumeWorker()
{
  if (!m_HasWorker || !m_Worker)
    return;
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    if (m_Ending)
      return;
  }
  m_Worker->Resume(this, m_WaitMs);
}

void SOUND_STREAM::WakeWorker()
{
  if (m_Worker)
    m_Worker->Wake(this);
}

bool SOUND_STREAM::IsEnding()
{
  std::lock_guard<std::mutex> guard(m_EventLock);
  return m_Ending;
}

void SOUND_STREAM::StopWorker()
{
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_Ending = true;
    m_LoadRequest = false;
  }
  if (m_Worker)
  {
    m_Worker->Remove(this);
    m_Worker.reset();
  }
}

HRESULT SOUND_STREAM::Load(const char* name, FILEREADER* reader, bool isStatic)
{
  if (!m_HasWorker && !isStatic)
    return StreamFail("a stream without worker loads static sounds only");
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (m_Loaded)
    return StreamFail("the sound is already loaded");
  m_Static = isStatic;
  HRESULT result = SOUND_BUFFER::Load(name, reader, isStatic);
  if (SUCCEEDED(result) && !isStatic)
    ResumeWorker();
  return result;
}

HRESULT SOUND_STREAM::LoadInBackground(const char* name, FILEREADER* reader)
{
  if (!m_HasWorker)
    return StreamFail("a stream without worker cannot load in the background");
  if (!name || !*name)
    return StreamFail("no sound name");
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    if (m_Ending)
      return E_FAIL;
    m_LoadRequest = true;
    std::strncpy(m_LoadName, name, PCM_FILENAME_SIZE - 1);
    m_LoadName[PCM_FILENAME_SIZE - 1] = '\0';
    delete m_LoadReader;
    m_LoadReader = reader ? reader->Clone() : nullptr;
    m_Event = true;
  }
  m_Worker->RequestLoad(this, m_WaitMs);
  return 0;
}

void SOUND_STREAM::Unload()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // The reverb keeps the buffer alive: let it go before the buffer.
  if (m_Reverb)
  {
    m_Reverb->Release();
    m_Reverb = nullptr;
  }
  SOUND_BUFFER::Unload();
  ApplyStreamDefaults();
}

HRESULT SOUND_STREAM::Play(DWORD flags, int restart)
{
  (void)flags;
  (void)restart;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // Each play closes in on its own end.
  m_LastEndPosition = 0;
  m_ClosingIn = false;
  DWORD playFlags = (m_PlayLength == 0 || m_PlayLength > m_BufferMs) ? DSBPLAY_LOOPING : 0;
  HRESULT result = SOUND_BUFFER::Play(playFlags, 0);
  if (SUCCEEDED(result))
    WakeWorker();
  return result;
}

HRESULT SOUND_STREAM::Stop()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_ClosingIn = false;
  return SOUND_BUFFER::Stop();
}

void SOUND_STREAM::ComputeBufferSize()
{
  uint32_t average = m_Format ? m_Format->nAvgBytesPerSec : 0;
  uint32_t align = (m_Format && m_Format->nBlockAlign) ? m_Format->nBlockAlign : 1;
  if (m_Static || m_Duration <= WHOLE_SOUND_MS)
  {
    m_BufferBytes = m_ByteCount;
  }
  else
  {
    m_Streaming = true;
    double bytes = double(average) * double(m_RingSeconds);
    // A ring of nothing, or larger than the device takes, cannot be made.
    if (!(bytes >= double(align)))
      bytes = double(align);
    m_BufferBytes = uint32_t(std::min(bytes, double(DSBSIZE_MAX)));
  }
  m_BufferBytes -= m_BufferBytes % align;
  m_BufferMs = MulDiv(m_BufferBytes, 1000, average);
  if (!m_Streaming)
    m_Duration = m_BufferMs;
}

HRESULT SOUND_STREAM::RefillAfterRestore()
{
  if (!m_Streaming)
    return SOUND_BUFFER::RefillAfterRestore();
  if (!m_Buffer || m_BufferBytes == 0 || !m_Format)
    return E_FAIL;
  // The whole ring is silence now: decode it anew from what plays at the
  // play cursor on.
  DWORD play = m_PlayCursor;
  DWORD write = 0;
  m_Buffer->GetCurrentPosition(&play, &write);
  uint32_t align = m_Format->nBlockAlign ? m_Format->nBlockAlign : 1;
  play = (play % m_BufferBytes) / align * align;
  int32_t wraps = m_Wraps + (play < m_LastPlayCursor ? 1 : 0);
  int32_t position = wraps * m_BufferMs + m_OffsetMs + MulDiv(play, 1000, m_Format->nAvgBytesPerSec);
  bool loop = m_PlayLength == 0 || m_PlayLength > m_Duration;
  if (m_Duration > 0)
    position = loop ? position % m_Duration : std::min(position, m_Duration);
  m_StoreRead = nullptr;
  m_StoreWrite = nullptr;
  if (!SeekSource(position))
    LogMessage("SOUND_STREAM: the sound cannot be found again at %d ms after its buffer was lost\n", position);
  HRESULT result = FillRegion(play, m_BufferBytes, loop);
  if (SUCCEEDED(result))
  {
    m_PlayCursor = play;
    m_NextWrite = play;
    m_Filled = true;
  }
  return result;
}

HRESULT SOUND_STREAM::SetPlayLength(int32_t milliseconds)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Loaded || milliseconds < 0)
    return E_FAIL;
  if (SOUND_BUFFER::IsPlaying())
    return E_FAIL;
  if (m_Static && milliseconds != 0 && milliseconds != m_Duration)
    return E_FAIL;
  m_PlayLength = milliseconds;
  return 0;
}

int32_t SOUND_STREAM::UpdatePosition()
{
  DWORD play = 0;
  DWORD write = 0;
  if (!m_Buffer || !m_Format || FAILED(m_Buffer->GetCurrentPosition(&play, &write)))
    return 0;
  std::lock_guard<std::mutex> positionGuard(m_PositionLock);
  m_PlayCursor = play;
  m_WriteCursor = write;
  // Not started yet. A ring that has wrapped to exactly 0 has started: it
  // must not read as position 0, or the approach to the end loses its place.
  if (play == 0 && m_LastPlayCursor == 0 && m_Wraps == 0 && m_OffsetMs == 0)
    return 0;
  if (play + WRAP_THRESHOLD_BYTES < m_LastPlayCursor)
    ++m_Wraps;
  m_LastPlayCursor = play;
  return m_Wraps * m_BufferMs + m_OffsetMs + MulDiv(play, 1000, m_Format->nAvgBytesPerSec);
}

int32_t SOUND_STREAM::GetPosition()
{
  DWORD play = 0;
  DWORD write = 0;
  std::lock_guard<std::mutex> positionGuard(m_PositionLock);
  if (!m_Buffer || !m_Format || FAILED(m_Buffer->GetCurrentPosition(&play, &write)))
    return 0;
  int32_t wraps = m_Wraps + (play < m_LastPlayCursor ? 1 : 0);
  return wraps * m_BufferMs + m_OffsetMs + MulDiv(play, 1000, m_Format->nAvgBytesPerSec);
}

HRESULT SOUND_STREAM::SetPosition(int32_t milliseconds)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Loaded || !m_Buffer || !m_Format || m_BufferMs <= 0)
    return E_FAIL;
  int32_t limit = m_PlayLength ? m_PlayLength : m_Duration;
  if (milliseconds < 0 || milliseconds >= limit)
    return E_FAIL;
  bool wasPlaying = SOUND_BUFFER::IsPlaying() != 0;
  if (wasPlaying)
    SOUND_BUFFER::Stop();
  // A seek starts a new approach to the end.
  m_LastEndPosition = 0;
  m_ClosingIn = false;
  uint32_t align = m_Format->nBlockAlign ? m_Format->nBlockAlign : 1;
  std::unique_lock<std::mutex> positionGuard(m_PositionLock);
  if (!m_Streaming)
  {
    Rewind();
    uint64_t byte = uint64_t(m_Format->nAvgBytesPerSec) * uint64_t(milliseconds % m_BufferMs) / 1000;
    byte -= byte % align;
    m_Buffer->SetCurrentPosition(DWORD(std::min<uint64_t>(byte, m_BufferBytes ? m_BufferBytes - align : 0)));
    m_Wraps = milliseconds / m_BufferMs;
    positionGuard.unlock();
  }
  else
  {
    Rewind();
    if (!SeekSource(m_Duration > 0 ? milliseconds % m_Duration : 0))
      return StreamFail("the sound's source cannot be sought");
    m_OffsetMs = milliseconds % m_BufferMs;
    m_Wraps = milliseconds / m_BufferMs;
    positionGuard.unlock();
    HRESULT result = FillBuffer();
    if (FAILED(result))
      return StreamFail("the sound's buffer cannot be filled after a seek", result);
  }
  if (wasPlaying)
  {
    DWORD playFlags = (m_PlayLength == 0 || m_PlayLength > m_BufferMs) ? DSBPLAY_LOOPING : 0;
    HRESULT result = SOUND_BUFFER::Play(playFlags, 0);
    if (FAILED(result))
      return result;
    WakeWorker();
  }
  return 0;
}

HRESULT SOUND_STREAM::EnableReverb()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Loaded || !m_Buffer)
    return StreamFail("reverb needs a loaded sound");
  if (m_Reverb)
    return StreamFail("the sound already has reverb");
  DSEFFECTDESC effect = {};
  effect.dwSize = sizeof(DSEFFECTDESC);
  effect.dwFlags = 0;
  effect.guidDSFXClass = GUID_DSFX_STANDARD_I3DL2REVERB;
  DWORD effectResult = 0;
  HRESULT result = m_Buffer->SetFX(1, &effect, &effectResult);
  if (FAILED(result))
    return StreamFail("the reverb cannot be set on the sound", result);
  void* reverb = nullptr;
  result = m_Buffer->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8, &reverb);
  if (FAILED(result) || !reverb)
    return StreamFail("the sound's reverb cannot be reached", FAILED(result) ? result : E_FAIL);
  m_Reverb = static_cast<IDirectSoundFXI3DL2Reverb8*>(reverb);
  return m_Reverb->SetQuality(REVERB_QUALITY);
}

HRESULT SOUND_STREAM::SetReverbPreset(DWORD preset)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Reverb)
    return E_FAIL;
  return m_Reverb->SetPreset(preset);
}

uint32_t SOUND_STREAM::StartCloseIn(int32_t position)
{
  m_ClosingIn = true;
  m_ClosePosition = position;
  m_CloseSeen = position;
  m_CloseMovedAt = CLOCK::now();
  if (position >= m_PlayLength)
    return CloseInOnEnd();
  return StepTowardsEnd(m_PlayLength - position);
}

uint32_t SOUND_STREAM::CloseInOnEnd()
{
  // The step after the wait: a position that went back since the last step
  // has wrapped past the end.
  if (m_ClosePosition < m_PlayLength)
  {
    if (m_LastEndPosition > uint32_t(m_ClosePosition))
    {
      m_ClosePosition = m_PlayLength;
    }
    else
    {
      m_LastEndPosition = uint32_t(m_ClosePosition);
      const int32_t position = UpdatePosition();
      if (position == 0)
      {
        m_ClosingIn = false;
        return m_WaitMs;
      }
      if (position != m_CloseSeen)
      {
        m_CloseSeen = position;
        m_CloseMovedAt = CLOCK::now();
      }
      else if (CLOCK::now() - m_CloseMovedAt > STALLED_CURSOR)
      {
        // A stalled device: the next tick tries again.
        m_ClosingIn = false;
        return m_WaitMs;
      }
      m_ClosePosition = position;
    }
  }
  if (m_ClosePosition < m_PlayLength)
    return StepTowardsEnd(m_PlayLength - m_ClosePosition);
  if (m_Buffer)
    m_Buffer->Stop();
  m_Playing = false;
  m_ClosingIn = false;
  return m_WaitMs;
}

uint32_t SOUND_STREAM::WorkerPass()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  DWORD status = 0;
  if (!m_Buffer || FAILED(m_Buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING))
  {
    m_ClosingIn = false;
    return 0;
  }
  // A whole sound that plays to its end, or loops, needs nothing.
  if (!m_Streaming && (m_PlayLength == 0 || m_PlayLength == m_BufferMs))
    return m_WaitMs;
  if (m_ClosingIn)
    return CloseInOnEnd();
  int32_t position = UpdatePosition();
  if (position == 0)
    return m_WaitMs;
  // The end is near: the passes come closer, each waiting for most of what
  // is left, so that the sound stops at its play length.
  if (m_PlayLength != 0 && double(m_PlayLength - position) < 1.5 * double(m_WaitMs))
    return StartCloseIn(position);
  if (m_Streaming)
  {
    HRESULT result = FillBuffer();
    if (FAILED(result))
      StreamFail("the sound's ring cannot be refilled", result);
  }
  return m_WaitMs;
}

HRESULT SOUND_STREAM::GetLoadResult() const
{
  std::lock_guard<std::mutex> guard(m_EventLock);
  return m_LoadResult;
}

void SOUND_STREAM::RunBackgroundLoad()
{
  std::unique_ptr<FILEREADER> reader;
  char name[PCM_FILENAME_SIZE] = {};
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_Event = false;
    if (!m_LoadRequest)
      return;
    reader.reset(m_LoadReader);
    m_LoadReader = nullptr;
    std::memcpy(name, m_LoadName, sizeof(name));
  }
  // The object's own load: a 3D stream attaches its 3D face in it. The
  // worker is stopped before a derived part of the object goes.
  HRESULT result = Load(name, reader.get(), false);
  if (FAILED(result))
    LogMessage("SOUND_STREAM: %s cannot be loaded in the background\n", name);
  std::lock_guard<std::mutex> guard(m_EventLock);
  m_LoadResult = result;
  // A request made while this one loaded stays for the next wake-up.
  if (!m_Event)
    m_LoadRequest = false;
}
