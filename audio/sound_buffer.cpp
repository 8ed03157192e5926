/*
 * Plays a sound through one DirectSound buffer filled with PCM that the PCM_BUFFER base decodes.
 * Load opens the source, sizes, creates and fills the buffer, and only then marks the sound
 * loaded; Play, Stop and IsPlaying afterwards keep m_Playing in step with the device. FillBuffer
 * works out which bytes are due and FillRegion writes them. A lost buffer goes through
 * RestoreLostBuffer and then RefillAfterRestore. Sizing, filling and resetting are virtual, so
 * SOUND_STREAM runs the same steps over a ring, while calls qualified with SOUND_BUFFER:: stay in
 * this class.
 */
#include "audio/sound_buffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/audio_manager.h"
#include "core/diagnostics.h"

namespace
{
// SetVolume and GetVolume work only on a buffer created with DSBCAPS_CTRLVOLUME.
constexpr DWORD SOUND_BUFFER_FLAGS = DSBCAPS_LOCDEFER | DSBCAPS_CTRLVOLUME;
constexpr HRESULT SOUND_FAIL = E_FAIL;
// A device that never gives its buffers back must not hold the caller for
// ever: about ten seconds of attempts.
constexpr int MAX_RESTORE_ATTEMPTS = 1000;
// Bounds the rounds of restore, refill and play in Play, for a buffer that is lost again each time
// before it can start.
constexpr int MAX_LOST_PLAYS = 50;

// Logs the failure and returns a code that is sure to be one: a success value passed in, such as
// 0, comes back as E_FAIL.
HRESULT BufferFail(const char* what, HRESULT result = SOUND_FAIL)
{
  LogMessage("SOUND_BUFFER: %s (0x%08X)\n", what, unsigned(result));
  return FAILED(result) ? result : SOUND_FAIL;
}
} // namespace

SOUND_BUFFER::SOUND_BUFFER(AUDIO_MANAGER* manager) : m_AudioManager(manager)
{
  SOUND_BUFFER::ResetSettings();
}

SOUND_BUFFER::~SOUND_BUFFER()
{
  if (m_Buffer)
    m_Buffer->Stop();
  m_Playing = false;
  Close();
  if (m_Buffer)
  {
    m_Buffer->Release();
    // Cleared because ResetSettings releases whatever m_Buffer still points to; a stale pointer
    // would be released twice.
    m_Buffer = nullptr;
  }
  SOUND_BUFFER::ResetSettings();
}

int32_t SOUND_BUFFER::GetLength()
{
  return m_PlayLength;
}

HRESULT SOUND_BUFFER::Load(const char* name, FILEREADER* reader, bool isStatic)
{
  (void)isStatic;
  if (!m_AudioManager)
    return BufferFail("no sound device to load into");
  if (!name || !*name)
    return BufferFail("no sound name");
  if (m_Loaded)
    return BufferFail("the sound is already loaded");

  HRESULT result = OpenSoundByExtension(name, reader);
  if (SUCCEEDED(result))
  {
    // Needs the opened source, as it reads m_Format and m_ByteCount. A stream's override picks its
    // ring size here.
    ComputeBufferSize();
    m_Desc = {};
    m_Desc.dwSize = sizeof(DSBUFFERDESC);
    m_Desc.dwFlags = m_Flags;
    m_Desc.dwBufferBytes = m_BufferBytes;
    m_Desc.dwReserved = 0;
    m_Desc.lpwfxFormat = m_Format;
    m_Desc.guid3DAlgorithm = m_3DAlgorithm;
    result = m_AudioManager->CreateSoundBuffer8(&m_Buffer, &m_Desc);
    if (FAILED(result))
    {
      m_Buffer = nullptr;
      BufferFail("the device refused the sound's buffer", result);
    }
  }
  else
  {
    LogMessage("SOUND_BUFFER: %s cannot be opened\n", name);
  }
  if (SUCCEEDED(result))
  {
    result = FillBuffer();
    if (FAILED(result))
      BufferFail("the sound's buffer cannot be filled", result);
  }
  if (SUCCEEDED(result))
  {
    // Read after ComputeBufferSize, which in a stream may change m_Duration. Until now the play
    // length is 0, so the fill above ran with looping on.
    m_PlayLength = m_Duration;
    // Set last: another thread asking IsLoaded sees a finished load.
    std::atomic_ref<bool>(m_Loaded).store(true);
    return result;
  }
  // The virtual Unload lets a derived class drop its own state too. It also puts m_Flags back to
  // the defaults, so flags given through SetFlags must be set again before another try.
  if (!m_Loaded)
    Unload();
  return result;
}

void SOUND_BUFFER::Unload()
{
  SOUND_BUFFER::Stop();
  Close();
  if (m_Buffer)
  {
    m_Buffer->Release();
    m_Buffer = nullptr;
  }
  ResetSettings();
}

HRESULT SOUND_BUFFER::Play(DWORD flags, int restart)
{
  if (!m_Loaded || !m_Buffer)
    return SOUND_FAIL;
  if (SOUND_BUFFER::IsPlaying())
  {
    if (restart != 1)
      return BufferFail("the sound already plays");
    SOUND_BUFFER::Stop();
    // Stopping leaves the cursor where it was, so a restart has to move it back itself.
    m_Buffer->SetCurrentPosition(0);
  }
  HRESULT result = m_Buffer->Play(0, 0, flags);
  for (int attempt = 0; result == DSERR_BUFFERLOST && attempt < MAX_LOST_PLAYS; ++attempt)
  {
    if (FAILED(RestoreLostBuffer()))
      break;
    RefillAfterRestore();
    result = m_Buffer->Play(0, 0, flags);
  }
  if (FAILED(result))
    return BufferFail("the sound cannot be played", result);
  m_Playing = true;
  return 0;
}

HRESULT SOUND_BUFFER::Stop()
{
  if (!SOUND_BUFFER::IsPlaying())
    return SOUND_FAIL;
  if (!m_Buffer)
    return 0;
  HRESULT result = m_Buffer->Stop();
  if (SUCCEEDED(result))
    m_Playing = false;
  return result;
}

int SOUND_BUFFER::IsLoaded()
{
  return std::atomic_ref<bool>(m_Loaded).load() ? 1 : 0;
}

// Asks the device and corrects m_Playing on the way, so a call can change state. Without a usable
// status the last known m_Playing is the answer.
int SOUND_BUFFER::IsPlaying()
{
  DWORD status = 0;
  if (!m_Buffer || FAILED(m_Buffer->GetStatus(&status)))
    return m_Playing ? 1 : 0;
  if (status & DSBSTATUS_PLAYING)
  {
    m_Playing = true;
    return 1;
  }
  if (status & DSBSTATUS_BUFFERLOST)
  {
    // Taken away, not ended: the next play restores it where it stood.
    m_Playing = false;
    return 0;
  }
  // Only a sound believed to be playing is rewound. After Stop the flag is already false, so the
  // cursor stays and the next Play goes on from there.
  if (m_Playing)
  {
    // Ended by itself: the next play starts at the beginning.
    m_Buffer->SetCurrentPosition(0);
    m_Playing = false;
  }
  return 0;
}

int32_t SOUND_BUFFER::GetDuration()
{
  return m_Duration;
}

LONG SOUND_BUFFER::GetVolume()
{
  LONG volume = 0;
  if (!m_Buffer || FAILED(m_Buffer->GetVolume(&volume)))
    return 0;
  return volume;
}

HRESULT SOUND_BUFFER::SetVolume(LONG volume)
{
  if (!m_Buffer)
    return SOUND_FAIL;
  return m_Buffer->SetVolume(volume);
}

HRESULT SOUND_BUFFER::SetVolumeLinear(float gain)
{
  LONG volume = DSBVOLUME_MIN;
  // A gain of zero, below zero or NaN fails this test and leaves silence. A gain of 0.5 gives 1000
  // * ln(0.5) = -693.1, cut to -693; a gain above 1 is clamped to full volume.
  if (gain > 0.000001f)
  {
    // The device takes nothing louder than full volume nor quieter than silence.
    double level = std::trunc(1000.0 * std::log(double(gain)));
    volume = LONG(std::clamp(level, double(DSBVOLUME_MIN), double(DSBVOLUME_MAX)));
  }
  return SetVolume(volume);
}

void SOUND_BUFFER::ResetSettings()
{
  m_Flags = SOUND_BUFFER_FLAGS;
  m_3DAlgorithm = DS3DALG_DEFAULT;
  if (m_Buffer)
  {
    m_Buffer->Release();
    m_Buffer = nullptr;
  }
  m_Loaded = false;
  m_Playing = false;
  m_PlayLength = 0;
  m_BufferBytes = 0;
  Rewind();
}

void SOUND_BUFFER::ComputeBufferSize()
{
  uint32_t align = (m_Format && m_Format->nBlockAlign) ? m_Format->nBlockAlign : 1;
  // Keeps whole sample frames only: 1002 bytes with a block of 4 become 1000.
  m_BufferBytes = m_ByteCount - m_ByteCount % align;
}

HRESULT SOUND_BUFFER::RestoreLostBuffer()
{
  if (!m_Buffer)
    return SOUND_FAIL;
  for (int attempt = 0; attempt < MAX_RESTORE_ATTEMPTS; ++attempt)
  {
    if (m_Buffer->Restore() != DSERR_BUFFERLOST)
      return 0;
    LogMessage("Buffer lost\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return DSERR_BUFFERLOST;
}

HRESULT SOUND_BUFFER::RefillAfterRestore()
{
  // A whole sound: decode it again from its beginning into the whole buffer;
  // its bytes sit where they always did, so the play cursor may stay.
  if (!m_Buffer || m_BufferBytes == 0)
    return SOUND_FAIL;
  m_StoreRead = nullptr;
  m_StoreWrite = nullptr;
  if (!SeekSource(0))
    return BufferFail("the sound cannot be read again after its buffer was lost");
  HRESULT result = FillRegion(0, m_BufferBytes, m_PlayLength == 0 || m_PlayLength > m_Duration);
  if (SUCCEEDED(result))
  {
    m_NextWrite = 0;
    m_PlayCursor = 0;
    m_Filled = true;
  }
  return result;
}

HRESULT SOUND_BUFFER::FillRegion(uint32_t start, uint32_t bytes, bool loop)
{
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  // A region that passes the buffer's end comes back in two parts: 500 bytes from 800 in a buffer
  // of 1000 give 200 at the end and 300 at the start. They are read in that order because the
  // source is read sequentially.
  HRESULT result = m_Buffer->Lock(start, bytes, &part1, &bytes1, &part2, &bytes2, 0);
  // Returned without a log entry, because FillBuffer answers this code by restoring the buffer.
  if (result == DSERR_BUFFERLOST)
    return result;
  if (FAILED(result))
    return BufferFail("the sound's buffer cannot be locked", result);
  bool read = true;
  if (part1 && bytes1)
    read = ReadPcm(part1, bytes1, loop);
  if (read && part2 && bytes2)
    read = ReadPcm(part2, bytes2, loop);
  // Runs even when reading failed, so the buffer never stays locked.
  m_Buffer->Unlock(part1, bytes1, part2, bytes2);
  if (!read)
    return BufferFail("the sound's source cannot be read");
  return result;
}

HRESULT SOUND_BUFFER::FillBuffer()
{
  bool loop = m_PlayLength == 0 || m_PlayLength > m_Duration;
  if (!m_Buffer || m_BufferBytes == 0)
    return SOUND_FAIL;
  uint32_t bytes = 0;
  // The first fill after a Rewind takes the whole buffer. Later ones cover the stretch from
  // m_NextWrite round to m_PlayCursor: with 1000 bytes, a next write at 800 and a cursor at 300,
  // that is 1000 - 800 + 300 = 500.
  if (!m_Filled)
    bytes = m_BufferBytes;
  else if (m_NextWrite < m_PlayCursor)
    bytes = m_PlayCursor - m_NextWrite;
  else if (m_NextWrite > m_PlayCursor)
    bytes = m_BufferBytes - m_NextWrite + m_PlayCursor;
  // An unmoved play cursor leaves nothing played to refill; rewriting the
  // whole ring would skip everything not yet heard.
  uint32_t align = (m_Format && m_Format->nBlockAlign) ? m_Format->nBlockAlign : 1;
  bytes -= bytes % align;
  if (bytes == 0)
    return 0;
  uint32_t start = m_NextWrite % m_BufferBytes;
  HRESULT result = FillRegion(start, bytes, loop);
  if (result == DSERR_BUFFERLOST)
  {
    // Lost (another program took the device): restore it and put back all
    // that should be heard, not only the part this refill owed.
    result = RestoreLostBuffer();
    // The refill sets the write position itself, so the bookkeeping below must not run after it.
    return FAILED(result) ? result : RefillAfterRestore();
  }
  if (FAILED(result))
    return result;
  // Continues the example: (800 + 500) % 1000 = 300, level with the play cursor, so nothing is due
  // until the cursor moves. The 64-bit sum cannot overflow.
  m_NextWrite = uint32_t((uint64_t(start) + bytes) % m_BufferBytes);
  m_Filled = true;
  return result;
}

// Resets the cursors but does not seek the source; a caller that wants other sound in the buffer
// calls SeekSource before the next FillBuffer.
void SOUND_BUFFER::Rewind()
{
  m_LastPlayCursor = 0;
  m_NextWrite = 0;
  m_PlayCursor = 0;
  m_WriteCursor = 0;
  m_Filled = false;
  m_StoreRead = nullptr;
  m_StoreWrite = nullptr;
  if (m_Buffer)
    m_Buffer->SetCurrentPosition(0);
}
