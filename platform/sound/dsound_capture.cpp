// Capture through SDL: the capture device object, and capture buffers that
// open the default SDL capture device at the asked format and fill a ring
// from SDL's thread, scaled by the capture gain.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sound/dsound_internal.h"

using namespace dsound_internal;

namespace
{
// One capture ring, written by SDL's thread through Fill and Take and read in place through Lock.
// m_Lock guards the position and the two state flags, but not the bytes a caller reads through
// Lock's pointers, so a reader keeps behind the reported position.
class CAPTURE_BUFFER final : public IDirectSoundCaptureBuffer8
{
public:
  CAPTURE_BUFFER(const WAVEFORMATEX& format, std::vector<uint8_t> ring) : m_Format(format), m_Ring(std::move(ring))
  {
    // No extra bytes are stored after the structure, so the copy GetFormat hands out must not
    // announce any.
    m_Format.cbSize = 0;
  }

  ~CAPTURE_BUFFER() override
  {
    // Closing waits for SDL's thread, so the callback never sees a dead buffer.
    if (m_Device)
      SDL_CloseAudioDevice(m_Device);
    // SDL counts initialisations, so this returns only the one Open took.
    if (m_Subsystem)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // On failure, whatever was obtained stays in the members for the destructor to give back. On
  // success the device is still paused, and nothing arrives until Start.
  bool Open()
  {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return false;
    m_Subsystem = true;
    SDL_AudioSpec wanted = {};
    wanted.freq = int(m_Format.nSamplesPerSec);
    wanted.format = m_Format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    wanted.channels = Uint8(m_Format.nChannels);
    wanted.samples = 512;
    wanted.callback = Fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained = {};
    // Null picks the default device, 1 asks for capture, and the final 0 forbids format changes.
    // SDL therefore converts to the asked format, and Take can use the bytes as they come.
    m_Device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    return m_Device != 0;
  }

  HRESULT QueryInterface(const GUID& iid, void** object) override
  {
    if (!object)
      return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (!(iid == IID_IDirectSoundCaptureBuffer || iid == IID_IDirectSoundCaptureBuffer8))
      return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSoundCaptureBuffer8*>(this);
    return DS_OK;
  }

  HRESULT GetCurrentPosition(DWORD* capturePosition, DWORD* readPosition) override
  {
    // Waits out a Take in progress, so the position never runs ahead of the copied data.
    std::lock_guard<std::mutex> guard(m_Lock);
    // Everything before the capture position has been written.
    if (capturePosition)
      *capturePosition = m_Position;
    if (readPosition)
      *readPosition = m_Position;
    return DS_OK;
  }

  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override
  {
    return CopyWaveFormat(m_Format, format, size, written);
  }

  HRESULT GetStatus(DWORD* status) override
  {
    if (!status)
      return DSERR_INVALIDPARAM;
    // A finished one-shot capture reports 0 here, because Take has cleared m_Capturing even though
    // the SDL device still runs.
    std::lock_guard<std::mutex> guard(m_Lock);
    *status = m_Capturing ? DSCBSTATUS_CAPTURING | (m_Looping ? DSCBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override
  {
    if (!part1 || !bytes1)
      return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
      *part2 = nullptr;
    if (bytes2)
      *bytes2 = 0;
    const DWORD size = DWORD(m_Ring.size());
    if (flags & DSBLOCK_ENTIREBUFFER)
      bytes = size;
    // The offset must lie inside the ring even when the entire buffer is asked for.
    if (offset >= size || bytes == 0 || bytes > size)
      return DSERR_INVALIDPARAM;
    // A range past the end is split: with a ring of 1000 bytes, offset 900 and 300 bytes give 100
    // at the end and 200 from the start.
    const DWORD first = std::min(bytes, size - offset);
    *part1 = m_Ring.data() + offset;
    *bytes1 = first;
    if (part2 && bytes2 && bytes > first)
    {
      *part2 = m_Ring.data();
      *bytes2 = bytes - first;
    }
    return DS_OK;
  }

  // The position is not reset, so capture resumes where it stopped. The flags are set before the
  // device runs, so that the first callback already finds m_Capturing true.
  HRESULT Start(DWORD flags) override
  {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Capturing = true;
      m_Looping = (flags & DSCBSTART_LOOPING) != 0;
    }
    SDL_PauseAudioDevice(m_Device, 0);
    return DS_OK;
  }

  HRESULT Stop() override
  {
    // Paused before m_Lock is taken: SDL's own device lock is held during the callback, so pausing
    // with m_Lock held while Take waits for it could deadlock.
    SDL_PauseAudioDevice(m_Device, 1);
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Capturing = false;
    return DS_OK;
  }

  // Lock gave out the ring itself, so there is nothing to copy back; only the ranges are checked.
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override
  {
    const uint8_t* begin = m_Ring.data();
    const uint8_t* end = begin + m_Ring.size();
    auto inside = [&](void* part, DWORD bytes) {
      const auto* at = static_cast<const uint8_t*>(part);
      // Comparing with the bytes left avoids overflow: at 900 in a ring of 1000, 100 bytes pass
      // and 101 fail. A null part passes.
      return !part || (at >= begin && at <= end && bytes <= size_t(end - at));
    };
    return inside(part1, bytes1) && inside(part2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
  }

private:
  static void Fill(void* data, Uint8* stream, int length)
  {
    static_cast<CAPTURE_BUFFER*>(data)->Take(stream, size_t(length));
  }

  void Take(const uint8_t* stream, size_t length)
  {
    const float gain = Mixer().captureGain.load();
    std::lock_guard<std::mutex> guard(m_Lock);
    const size_t size = m_Ring.size();
    // Copies in runs that end at the ring's end. With 4000 bytes, position 3000 and 2048 arriving,
    // 1000 go to the end and 1048 to the start; without looping, those 1048 are dropped.
    for (size_t done = 0; m_Capturing && done + m_Format.nBlockAlign <= length;)
    {
      const size_t count = std::min(length - done, size - m_Position);
      Scale(stream + done, m_Ring.data() + m_Position, count, gain);
      done += count;
      m_Position = DWORD((m_Position + count) % size);
      // A capture without looping fills the ring once and stops.
      if (m_Position == 0 && !m_Looping)
        m_Capturing = false;
    }
  }

  void Scale(const uint8_t* from, uint8_t* to, size_t bytes, float gain) const
  {
    // The setter caps the gain at 1, so this is the unscaled case.
    if (gain >= 1.0f)
    {
      std::memcpy(to, from, bytes);
      return;
    }
    // 8-bit samples are unsigned around 128, so the distance from 128 is scaled: 200 at gain 0.5
    // becomes 164.
    if (m_Format.wBitsPerSample == 8)
      for (size_t i = 0; i < bytes; ++i)
        to[i] = uint8_t(std::lrint(128.0f + (float(from[i]) - 128.0f) * gain));
    else
      for (size_t i = 0; i + 1 < bytes; i += 2)
      {
        int16_t value;
        std::memcpy(&value, from + i, 2);
        value = int16_t(std::lrint(float(value) * gain));
        std::memcpy(to + i, &value, 2);
      }
  }

  WAVEFORMATEX m_Format;
  // Never resized after construction, so pointers from Lock stay valid as long as the buffer
  // lives.
  std::vector<uint8_t> m_Ring;
  std::mutex m_Lock;
  SDL_AudioDeviceID m_Device = 0;
  bool m_Subsystem = false;
  bool m_Capturing = false;
  bool m_Looping = false;
  // Byte offset of the next write, kept below the ring's size.
  DWORD m_Position = 0;
};

// Owns one count on SDL's audio subsystem, taken by DirectSoundCaptureCreate8. Each buffer takes
// its own count in Open, so it can outlive this object.
class CAPTURE_DEVICE final : public IDirectSoundCapture8
{
public:
  ~CAPTURE_DEVICE() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer, void* outer) override
  {
    if (!buffer)
      return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!desc || outer || !desc->lpwfxFormat || desc->dwSize < 20)
      return DSERR_INVALIDPARAM;
    const WAVEFORMATEX format = *desc->lpwfxFormat;
    // Playback allows up to eight channels, capture two. The check also ensures a nonzero
    // nBlockAlign for the remainder below.
    if (!IsPlayableFormat(format) || format.nChannels > 2)
      return DSERR_BADFORMAT;
    // Whole frames only, so that wrapping at the ring's end never splits a sample.
    if (desc->dwBufferBytes < format.nBlockAlign || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes % format.nBlockAlign)
      return DSERR_INVALIDPARAM;
    std::vector<uint8_t> ring;
    try
    {
      ring.assign(desc->dwBufferBytes, format.wBitsPerSample == 8 ? 0x80 : 0);
    }
    catch (const std::bad_alloc&)
    {
      return DSERR_OUTOFMEMORY;
    }
    auto* made = new CAPTURE_BUFFER(format, std::move(ring));
    if (!made->Open())
    {
      // Drops the only reference, and the destructor undoes the part of Open that succeeded.
      made->Release();
      return DSERR_NODRIVER;
    }
    *buffer = made;
    return DS_OK;
  }
};
} // namespace

HRESULT DirectSoundCaptureCreate8(const GUID* device, IDirectSoundCapture8** capture, void* outer)
{
  if (!capture)
    return DSERR_INVALIDPARAM;
  *capture = nullptr;
  if (outer || (device && !(*device == GUID_NULL)))
    return DSERR_INVALIDPARAM;
  {
    // The output the last sound device left paused holds the audio driver
    // of its day; capture starts afresh, as it would after a closed output.
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.deviceLock);
    if (mixer.devices == 0)
      CloseIdleOutput(mixer);
  }
  // Taken after the idle output has returned its count; the new device object gives this one back.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return DSERR_NODRIVER;
  *capture = new CAPTURE_DEVICE;
  return DS_OK;
}
