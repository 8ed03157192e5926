// The device object and the mixer every device object shares: one SDL output
// stream at the primary buffer's format, fed by SDL's callback with the mix of
// every playing buffer, or silent in pull mode while the caller pulls the mix.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sound/dsound_internal.h"

using namespace dsound_internal;

const GUID GUID_NULL = {};
const GUID DS3DALG_DEFAULT = {};
const GUID DS3DALG_HRTF_FULL = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// The interface ids from here on differ only in their last byte. They are compared by value, so
// each must stay unique.
const GUID IID_IDirectSoundBuffer = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectSoundBuffer8 = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 2}};
const GUID IID_IDirectSound3DListener = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 3}};
const GUID IID_IDirectSound3DBuffer = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 4}};
const GUID IID_IDirectSoundCaptureBuffer = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 5}};
const GUID IID_IDirectSoundCaptureBuffer8 = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 6}};
const GUID IID_IDirectSoundFXI3DL2Reverb8 = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 7}};
const GUID GUID_DSFX_STANDARD_I3DL2REVERB = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 8}};
const GUID GUID_All_Objects = {0x56A86A01, 0x5D01, 0x4B6E, {0x91, 0x01, 0, 0, 0, 0, 0, 9}};

// The base supports no interface, yet still clears the result so that callers never keep a stale
// pointer. Classes that offer interfaces override it, as the capture buffer does.
HRESULT DS_UNKNOWN::QueryInterface(const GUID&, void** object)
{
  if (object)
    *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DS_UNKNOWN::AddRef()
{
  return ++m_References;
}

ULONG DS_UNKNOWN::Release()
{
  // Kept in a local because the member is gone once the object has deleted itself.
  const ULONG left = --m_References;
  if (!left)
    delete this;
  return left;
}

namespace dsound_internal
{
// Turns hundredths of a decibel into an amplitude factor: -2000 gives 10^-1 = 0.1, and 0 gives 1.
// Positive volumes count as 0, so the result never exceeds 1, and the minimum gives exact silence.
float GainFromVolume(LONG volume)
{
  if (volume <= DSBVOLUME_MIN)
    return 0.0f;
  return float(std::pow(10.0, double(std::min<LONG>(volume, 0)) / 2000.0));
}

// The block size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4. Creators of
// buffers rely on this before they divide by nBlockAlign.
bool IsPlayableFormat(const WAVEFORMATEX& format)
{
  return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels >= 1 && format.nChannels <= 8 &&
         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
         format.nSamplesPerSec >= FREQUENCY_MIN && format.nSamplesPerSec <= FREQUENCY_MAX;
}

namespace
{
WAVEFORMATEX DefaultFormat()
{
  // The derived fields must follow the others: 2 channels of 16 bits make 4 bytes a frame, and
  // 44100 * 4 = 176400 bytes a second.
  return {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
}
} // namespace

// The mixer is built on the first call. Initialising a local static is thread-safe, so callers on
// different threads get the same finished object.
MIXER& Mixer()
{
  // Never destroyed: buffers may outlive every device object, and SDL's
  // thread may still be winding down at exit.
  static MIXER* mixer = [] {
    MIXER* made = new MIXER;
    made->format = DefaultFormat();
    DefaultListener(made->listener.current);
    made->listener.deferred = made->listener.current;
    return made;
  }();
  return *mixer;
}

namespace
{
// Rounded to the nearest (ties to even) and held within 16 bits.
inline int16_t ToSample(float value)
{
  // Clamped before the cast, which would otherwise wrap: 40000 becomes 32767, not a negative
  // sample.
  return int16_t(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
}

// `count` mixed values scaled by `master` as samples: four at a time, each as
// ToSample makes it (the conversion rounds as lrint does, and the low 16 bits
// are kept as the cast keeps them).
void ToSamples(const float* mix, float master, int16_t* out, size_t count)
{
  // Shared by both loops: of 10 values, the vector loop takes eight and the scalar loop the last
  // two. Without SSE2 the scalar loop takes them all.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(master), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  auto convert = [&](size_t at) {
    // Operands in this order let a NaN through to the conversion, as std::clamp does.
    const __m128 held = _mm_min_ps(high, _mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(mix + at), scale)));
    const __m128i whole = _mm_cvtps_epi32(held);
    // Sign-extends the low 16 bits. Clamped values pass unchanged; the out-of-range integer a NaN
    // converts to becomes 0, where the saturating pack alone would make it -32768.
    return _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
  };
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(convert(i), convert(i + 4)));
#endif
  for (; i < count; ++i)
    out[i] = ToSample(mix[i] * master);
}
} // namespace

// The caller holds mixer.lock, which guards the buffer list, format, scratch mix and hook. Work
// goes in blocks, so 2500 frames are mixed as 1024, 1024 and 452.
void MixFrames(MIXER& mixer, int16_t* out, size_t frames)
{
  // A primary format with more than two channels is still put out as stereo.
  const int channels = mixer.format.nChannels >= 2 ? 2 : 1;
  const int rate = int(mixer.format.nSamplesPerSec);
  const float master = mixer.masterMute.load() ? 0.0f : mixer.masterVolume.load();
  constexpr size_t BLOCK = 1024;
  for (size_t done = 0; done < frames;)
  {
    const size_t count = std::min(BLOCK, frames - done);
    // Cleared for each block, since the buffers are summed into it. It holds two values a frame
    // even when the output is mono.
    mixer.mix.assign(count * 2, 0.0f);
    for (DS_BUFFER* buffer : mixer.buffers)
      if (!buffer->IsPrimary() && buffer->IsAudible())
        buffer->MixInto(mixer.mix.data(), count, rate);
    int16_t* block = out + done * size_t(channels);
    const float* mix = mixer.mix.data();
    // Mono output is the average of both sides: 10000 and 6000 at full volume give 8000.
    if (channels == 2)
      ToSamples(mix, master, block, count * 2);
    else
      for (size_t i = 0; i < count; ++i)
        block[i] = ToSample(0.5f * (mix[2 * i] * master + mix[2 * i + 1] * master));
    // The hook gets finished samples, after master volume and mute. It runs with mixer.lock held,
    // so it must not call functions that take that lock, such as DirectSoundSetCaptureHook.
    if (mixer.hook)
      mixer.hook(mixer.hookData, block, count, channels, rate);
    done += count;
  }
}

namespace
{
void FeedOutput(void* data, Uint8* stream, int length)
{
  MIXER& mixer = *static_cast<MIXER*>(data);
  // Silence comes first, so that the early return below leaves a quiet stream. In pull mode,
  // mixing here as well would advance the buffers a second time.
  std::memset(stream, 0, size_t(length));
  if (mixer.pull.load())
    return;
  std::lock_guard<std::mutex> guard(mixer.lock);
  const int channels = mixer.format.nChannels >= 2 ? 2 : 1;
  // Bytes become frames: 4096 bytes of 16-bit stereo are 4096 / 4 = 1024 frames.
  MixFrames(mixer, reinterpret_cast<int16_t*>(stream), size_t(length) / (2 * size_t(channels)));
}
} // namespace

// Called with deviceLock held, but never with mixer.lock: closing waits for SDL's thread, which
// may itself be waiting for mixer.lock in FeedOutput. Clearing both fields makes a second call do
// nothing.
void CloseIdleOutput(MIXER& mixer)
{
  if (mixer.output)
    SDL_CloseAudioDevice(mixer.output);
  mixer.output = 0;
  if (mixer.subsystem)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  mixer.subsystem = false;
}

// Opens the output at the mixer's current rate and channel count, after closing the old one. On
// failure mixer.output stays 0, and the subsystem count is left for the caller to return.
bool ReopenOutput(MIXER& mixer)
{
  if (mixer.output)
  {
    SDL_CloseAudioDevice(mixer.output);
    mixer.output = 0;
  }
  SDL_AudioSpec wanted = {};
  {
    // Held only while the format is read, and released before SDL opens the device.
    std::lock_guard<std::mutex> guard(mixer.lock);
    wanted.freq = int(mixer.format.nSamplesPerSec);
    wanted.channels = Uint8(mixer.format.nChannels >= 2 ? 2 : 1);
  }
  wanted.format = AUDIO_S16SYS;
  wanted.samples = 1024;
  wanted.callback = FeedOutput;
  wanted.userdata = &mixer;
  SDL_AudioSpec obtained = {};
  // The final 0 allows no changes, so SDL converts where the hardware differs and FeedOutput can
  // count on 16-bit samples at the mixer's rate.
  mixer.output = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!mixer.output)
    return false;
  // SDL opens devices paused; the callback starts only from here.
  SDL_PauseAudioDevice(mixer.output, 0);
  return true;
}
} // namespace dsound_internal

namespace
{
// Keeps no state of its own: everything lives in the shared mixer, and mixer.devices counts the
// live objects. A setting made through one device is therefore seen through all.
class DS_DEVICE final : public IDirectSound8
{
public:
  ~DS_DEVICE() override
  {
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.deviceLock);
    if (--mixer.devices > 0)
      return;
    // Silent at once, but left open: closing waits for SDL's thread to play
    // out two periods (tens of milliseconds), which would hold up every exit
    // of the program. The next device closes it before it starts afresh.
    if (mixer.output)
      SDL_PauseAudioDevice(mixer.output, 1);
    // The next device starts afresh, as a new device would.
    std::lock_guard<std::mutex> state(mixer.lock);
    // Only the format and listener go back to their defaults. Speaker configuration, master
    // volume, mute and pull mode carry over to the next device.
    mixer.format = DefaultFormat();
    DefaultListener(mixer.listener.current);
    mixer.listener.deferred = mixer.listener.current;
    mixer.listener.pending = false;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override
  {
    if (!buffer)
      return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!desc || outer || desc->dwSize < 36)
      return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
    {
      // A primary buffer has no sample bytes of its own, so a size or format in the description is
      // refused.
      if (desc->dwBufferBytes || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_CTRLFX))
        return DSERR_INVALIDPARAM;
      *buffer = new DS_BUFFER(true, desc->dwFlags, nullptr, nullptr);
      return DS_OK;
    }
    if (!desc->lpwfxFormat)
      return DSERR_INVALIDPARAM;
    WAVEFORMATEX format = *desc->lpwfxFormat;
    if (!IsPlayableFormat(format))
      return DSERR_BADFORMAT;
    // The size must hold whole frames: for 16-bit stereo, a multiple of 4.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes % format.nBlockAlign)
      return DSERR_INVALIDPARAM;
    auto data = std::make_shared<SOUND_DATA>();
    try
    {
      // Silence, so that a buffer played before it is written is quiet.
      data->bytes.assign(desc->dwBufferBytes, format.wBitsPerSample == 8 ? 0x80 : 0);
    }
    catch (const std::bad_alloc&)
    {
      return DSERR_OUTOFMEMORY;
    }
    *buffer = new DS_BUFFER(false, desc->dwFlags, &format, std::move(data));
    return DS_OK;
  }

  HRESULT GetCaps(DSCAPS* caps) override
  {
    if (!caps || caps->dwSize != sizeof(DSCAPS))
      return DSERR_INVALIDPARAM;
    *caps = {};
    // Set again because the line above wiped it.
    caps->dwSize = sizeof(DSCAPS);
    // Everything is mixed in software: no hardware buffers or memory.
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                    DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = FREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = FREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    caps->dwPlayCpuOverheadSwBuffers = 1;
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
  {
    if (!duplicate)
      return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    // The cast gives null both for a null pointer and for a foreign implementation, so one test
    // refuses both.
    auto* source = dynamic_cast<DS_BUFFER*>(original);
    if (!source || source->IsPrimary())
      return DSERR_INVALIDPARAM;
    *duplicate = source->MakeDuplicate();
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override
  {
    // The level is only checked against its range; neither it nor the window is stored.
    return level >= DSSCL_NORMAL && level <= 3 ? DS_OK : DSERR_INVALIDPARAM;
  }

  HRESULT GetSpeakerConfig(DWORD* config) override
  {
    if (!config)
      return DSERR_INVALIDPARAM;
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.lock);
    *config = mixer.speakerConfig;
    return DS_OK;
  }

  HRESULT SetSpeakerConfig(DWORD config) override
  {
    if (!config)
      return DSERR_INVALIDPARAM;
    MIXER& mixer = Mixer();
    std::lock_guard<std::mutex> guard(mixer.lock);
    // Stored to be reported by GetSpeakerConfig; MixFrames does not read it.
    mixer.speakerConfig = config;
    return DS_OK;
  }
};
} // namespace

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** sound, void* outer)
{
  if (!sound)
    return DSERR_INVALIDPARAM;
  *sound = nullptr;
  if (outer || (device && !(*device == GUID_NULL)))
    return DSERR_INVALIDPARAM;
  MIXER& mixer = Mixer();
  // Held to the end, so that two threads creating the first device cannot both open the output.
  std::lock_guard<std::mutex> guard(mixer.deviceLock);
  if (mixer.devices == 0)
  {
    // Closes the output the last device left paused and returns its subsystem count before a new
    // one is taken. The wait that device's destructor avoided is paid here.
    CloseIdleOutput(mixer);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return DSERR_NODRIVER;
    mixer.subsystem = true;
    if (!ReopenOutput(mixer))
    {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      mixer.subsystem = false;
      return DSERR_NODRIVER;
    }
  }
  // Counted only after the output is open, so a failed first attempt leaves zero devices and the
  // next call tries again from the start.
  ++mixer.devices;
  *sound = new DS_DEVICE;
  return DS_OK;
}

// Takes effect at the next MixFrames call, which reads the value once for all its blocks.
void DirectSoundSetMasterVolume(float gain)
{
  Mixer().masterVolume.store(std::clamp(gain, 0.0f, 1.0f));
}

float DirectSoundGetMasterVolume()
{
  return Mixer().masterVolume.load();
}

// Kept apart from the volume, so unmuting brings back the earlier level.
void DirectSoundSetMasterMute(bool mute)
{
  Mixer().masterMute.store(mute);
}

bool DirectSoundGetMasterMute()
{
  return Mixer().masterMute.load();
}

void DirectSoundSetCaptureGain(float gain)
{
  Mixer().captureGain.store(std::clamp(gain, 0.0f, 1.0f));
}

float DirectSoundGetCaptureGain()
{
  return Mixer().captureGain.load();
}

void DirectSoundSetPullMode(bool on)
{
  Mixer().pull.store(on);
}

// Mixes on the caller's thread and advances the buffers. The result is either 0 or the full count
// asked for, and `out` must hold frames times output channels: 512 stereo frames need 1024
// samples.
size_t DirectSoundPullFrames(int16_t* out, size_t frames)
{
  MIXER& mixer = Mixer();
  // Keeps the last device from going away during the pull. The order, deviceLock before
  // mixer.lock, matches the device destructor; reversing it in one place could deadlock.
  std::lock_guard<std::mutex> devices(mixer.deviceLock);
  if (mixer.devices == 0 || !out)
    return 0;
  std::lock_guard<std::mutex> guard(mixer.lock);
  MixFrames(mixer, out, frames);
  return frames;
}

void DirectSoundSetCaptureHook(DS_CAPTURE_HOOK hook, void* data)
{
  MIXER& mixer = Mixer();
  // Hook and data change together under the lock MixFrames runs under. Once this returns, the old
  // hook is no longer running and its data can be released.
  std::lock_guard<std::mutex> guard(mixer.lock);
  mixer.hook = hook;
  mixer.hookData = hook ? data : nullptr;
}

// Marks every registered secondary buffer as lost and passes on the count, with negative values
// taken as 0. Primary buffers are left alone.
void DirectSoundLoseBuffers(int failedRestores)
{
  MIXER& mixer = Mixer();
  std::lock_guard<std::mutex> guard(mixer.lock);
  for (DS_BUFFER* buffer : mixer.buffers)
    if (!buffer->IsPrimary())
      buffer->MarkLost(std::max(failedRestores, 0));
}
