/*
 * Opens DirectSound, its primary buffer with the 3D listener, and the capture device, then offers
 * them through thin calls. The constructor does this in one pass; a failed step releases what was
 * already opened, and the null pointers left behind make later device calls return E_FAIL.
 * Listener setters store their values in m_Listener first and then hand them to the device, so the
 * record can also be filled directly and applied afterwards. Volume and mute requests are
 * forwarded to the output mixer, which is opened only once the device is complete.
 */
#include "audio/audio_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "audio/mixer_records.h"
#include "core/diagnostics.h"
#include "platform/files/files.h"
#include "platform/sound/winmm_mixer.h"

namespace
{
// The mix format of the primary buffer, also asked of the wave-in device.
WAVEFORMATEX MixFormat()
{
  // The derived fields must agree with the chosen ones: a frame is 2 channels of 2 bytes, so
  // nBlockAlign is 4, and 44100 frames of 4 bytes make 176400 bytes a second. Changing one means
  // recomputing the others.
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  format.cbSize = 0;
  return format;
}

const char* YesNo(DWORD flags, DWORD flag)
{
  return (flags & flag) ? "Yes" : "No";
}

// Creates a new file in the temporary folder, never opening one that exists
// (nor following a link planted under the name): "caps.txt", else
// "caps_1.txt" and so on.
std::FILE* CreateCapsFile()
{
  const std::string folder = ToHostPath(GetTempFolder().c_str());
  for (int attempt = 0; attempt < 1000; ++attempt)
  {
    std::string name = folder;
    // An empty folder gets no slash, which leaves a name relative to the current directory instead
    // of one in the root.
    if (!name.empty() && name.back() != '/')
      name += '/';
    name += attempt == 0 ? std::string("caps.txt") : "caps_" + std::to_string(attempt) + ".txt";
    // O_CREAT with O_EXCL makes the test and the creation one step, so a name taken in the
    // meantime fails with EEXIST. Mode 0600 keeps the file to its owner.
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0)
    {
      // On success the stream owns the descriptor and fclose closes both; only a failed fdopen
      // leaves it to be closed by hand.
      std::FILE* file = ::fdopen(descriptor, "w");
      if (!file)
        ::close(descriptor);
      return file;
    }
    // Only a taken name is worth another number; a missing folder or a refused permission would
    // fail the same way again. The last name tried is "caps_999.txt".
    if (errno != EEXIST)
      return nullptr;
  }
  return nullptr;
}
} // namespace

// Runs the steps in order of dependence and stops at the first failure, with failed naming the
// step and result holding its code. Every step up to the speaker configuration is required, the
// capture device included: if one fails, the device is released and the mixers are not opened.
AUDIO_MANAGER::AUDIO_MANAGER(HWND mainWindow)
{
  m_Listener.dwSize = sizeof(DS3DLISTENER);
  const char* failed = nullptr;
  HRESULT result = DS_OK;
  // The else-if chain keeps result from being overwritten once a step has failed. Priority level
  // is needed for SetFormat on the primary buffer further down.
  if (FAILED(result = DirectSoundCreate8(nullptr, &m_DirectSound, nullptr)))
    failed = "the sound device could not be opened";
  else if (FAILED(result = m_DirectSound->SetCooperativeLevel(mainWindow, DSSCL_PRIORITY)))
    failed = "the sound device refused the window";
  else if (FAILED(result = DirectSoundCaptureCreate8(nullptr, &m_Capture, nullptr)))
    failed = "the capture device could not be opened";
  if (!failed)
  {
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // The listener interface can only be queried from a primary buffer created with 3D control. A
    // primary buffer's description carries no format, so that is set separately below.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    if (FAILED(result = m_DirectSound->CreateSoundBuffer(&desc, &m_PrimaryBuffer, nullptr)))
      failed = "the primary buffer could not be made";
  }
  if (!failed)
  {
    const WAVEFORMATEX format = MixFormat();
    void* listener = nullptr;
    if (FAILED(result = m_PrimaryBuffer->SetFormat(&format)))
      failed = "the mix format was refused";
    else if (FAILED(result = m_PrimaryBuffer->QueryInterface(IID_IDirectSound3DListener, &listener)))
      failed = "the primary buffer has no listener";
    else
      m_Listener3D = static_cast<IDirectSound3DListener*>(listener);
  }
  if (!failed)
  {
    // DirectSound checks dwSize before it fills the structure. Reading the current parameters
    // first means a later ApplyListener sends the device's own values for whatever has not been
    // changed.
    m_Listener.dwSize = sizeof(DS3DLISTENER);
    if (FAILED(result = m_Listener3D->GetAllParameters(&m_Listener)))
      failed = "the listener could not be read";
    else if (FAILED(result = m_DirectSound->GetSpeakerConfig(&m_SpeakerConfig)))
      failed = "the speaker configuration could not be read";
  }
  if (failed)
  {
    // The player runs silent: every sound's load then fails quietly.
    LogMessage("AUDIO_MANAGER: %s (0x%08X); sounds will not play", failed, static_cast<unsigned>(result));
    ReleaseDevice();
    return;
  }

  // The mixers only add control over volumes: without them sound still plays.
  m_OutputMixer.Open(mainWindow, 0, 0);
  // The recording device is opened only to learn which mixer belongs to it, and is closed again
  // before that mixer is opened. If the device cannot be opened or has no mixer, the microphone
  // mixer stays closed.
  const WAVEFORMATEX format = MixFormat();
  HWAVEIN waveIn = nullptr;
  if (waveInOpen(&waveIn, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
  {
    UINT mixerId = 0;
    const bool found = mixerGetID(static_cast<HMIXEROBJ>(waveIn), &mixerId, MIXER_OBJECTF_HWAVEIN) ==
                       MMSYSERR_NOERROR;
    waveInClose(waveIn);
    if (found)
      m_MicrophoneMixer.Open(mainWindow, 0, mixerId);
  }
}

// The mixers are members and close themselves in their own destructors after this body.
AUDIO_MANAGER::~AUDIO_MANAGER()
{
  ReleaseDevice();
}

// Releases the objects made from the device before the device itself. Each pointer is nulled, so
// the destructor can run this again after a failed constructor, and the null checks in the other
// methods see that the device is gone.
void AUDIO_MANAGER::ReleaseDevice()
{
  if (m_PrimaryBuffer)
  {
    m_PrimaryBuffer->Release();
    m_PrimaryBuffer = nullptr;
  }
  if (m_Listener3D)
  {
    m_Listener3D->Release();
    m_Listener3D = nullptr;
  }
  if (m_Capture)
  {
    m_Capture->Release();
    m_Capture = nullptr;
  }
  if (m_DirectSound)
  {
    m_DirectSound->Release();
    m_DirectSound = nullptr;
  }
}

// DirectSound creates a buffer with the older interface, so the newer one is queried from it. On
// any failure after the argument check *buffer is null; on success the caller owns one reference
// and must release it.
HRESULT AUDIO_MANAGER::CreateSoundBuffer8(IDirectSoundBuffer8** buffer, const DSBUFFERDESC* desc)
{
  if (!buffer)
    return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (!m_DirectSound)
    return E_FAIL;
  IDirectSoundBuffer* first = nullptr;
  HRESULT result = m_DirectSound->CreateSoundBuffer(desc, &first, nullptr);
  if (FAILED(result))
    return result;
  void* object = nullptr;
  result = first->QueryInterface(IID_IDirectSoundBuffer8, &object);
  *buffer = SUCCEEDED(result) ? static_cast<IDirectSoundBuffer8*>(object) : nullptr;
  // Drops only the creation reference. The queried interface holds its own, so the buffer lives
  // on; if the query failed, this frees the buffer.
  first->Release();
  return result;
}

// Follows the same steps as CreateSoundBuffer8, with the capture device as the source: create,
// query the newer interface, drop the first reference.
HRESULT AUDIO_MANAGER::CreateCaptureBuffer8(IDirectSoundCaptureBuffer8** buffer, const DSCBUFFERDESC* desc)
{
  if (!buffer)
    return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (!m_Capture)
    return E_FAIL;
  IDirectSoundCaptureBuffer* first = nullptr;
  HRESULT result = m_Capture->CreateCaptureBuffer(desc, &first, nullptr);
  if (FAILED(result))
    return result;
  void* object = nullptr;
  result = first->QueryInterface(IID_IDirectSoundCaptureBuffer8, &object);
  *buffer = SUCCEEDED(result) ? static_cast<IDirectSoundCaptureBuffer8*>(object) : nullptr;
  first->Release();
  return result;
}

HRESULT AUDIO_MANAGER::DuplicateBuffer(IDirectSoundBuffer* buffer, IDirectSoundBuffer** duplicate)
{
  if (!m_DirectSound)
  {
    // Clears the output so that a caller who tests the pointer instead of the result does not use
    // a stale one.
    if (duplicate)
      *duplicate = nullptr;
    return E_FAIL;
  }
  return m_DirectSound->DuplicateSoundBuffer(buffer, duplicate);
}

// Sends the whole m_Listener record in one call, where the methods below send one property each.
// The apply value goes through unchanged: with DS3D_DEFERRED the change waits for
// CommitListenerSettings, with DS3D_IMMEDIATE it takes effect at once.
HRESULT AUDIO_MANAGER::ApplyListener(DWORD apply)
{
  return m_Listener3D ? m_Listener3D->SetAllParameters(&m_Listener, apply) : E_FAIL;
}

// The new position is stored even when there is no listener, in which case the result is E_FAIL.
// The other listener setters work the same way.
HRESULT AUDIO_MANAGER::SetListenerPosition(float x, float y, float z, DWORD apply)
{
  m_Listener.vPosition = {x, y, z};
  return ApplyListenerPosition(apply);
}

HRESULT AUDIO_MANAGER::ApplyListenerPosition(DWORD apply)
{
  const DSVECTOR& v = m_Listener.vPosition;
  return m_Listener3D ? m_Listener3D->SetPosition(v.x, v.y, v.z, apply) : E_FAIL;
}

HRESULT AUDIO_MANAGER::SetListenerVelocity(float x, float y, float z, DWORD apply)
{
  m_Listener.vVelocity = {x, y, z};
  return ApplyListenerVelocity(apply);
}

HRESULT AUDIO_MANAGER::ApplyListenerVelocity(DWORD apply)
{
  const DSVECTOR& v = m_Listener.vVelocity;
  return m_Listener3D ? m_Listener3D->SetVelocity(v.x, v.y, v.z, apply) : E_FAIL;
}

// Front and top are set together because the device takes both vectors in one call; changing one
// alone means passing the other again.
HRESULT AUDIO_MANAGER::SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                              float topZ, DWORD apply)
{
  m_Listener.vOrientFront = {frontX, frontY, frontZ};
  m_Listener.vOrientTop = {topX, topY, topZ};
  return ApplyListenerOrientation(apply);
}

HRESULT AUDIO_MANAGER::ApplyListenerOrientation(DWORD apply)
{
  const DSVECTOR& f = m_Listener.vOrientFront;
  const DSVECTOR& t = m_Listener.vOrientTop;
  return m_Listener3D ? m_Listener3D->SetOrientation(f.x, f.y, f.z, t.x, t.y, t.z, apply) : E_FAIL;
}

HRESULT AUDIO_MANAGER::SetDistanceFactor(float factor, DWORD apply)
{
  m_Listener.flDistanceFactor = factor;
  return ApplyDistanceFactor(apply);
}

HRESULT AUDIO_MANAGER::ApplyDistanceFactor(DWORD apply)
{
  return m_Listener3D ? m_Listener3D->SetDistanceFactor(m_Listener.flDistanceFactor, apply) : E_FAIL;
}

HRESULT AUDIO_MANAGER::SetRolloffFactor(float factor, DWORD apply)
{
  m_Listener.flRolloffFactor = factor;
  return ApplyRolloffFactor(apply);
}

HRESULT AUDIO_MANAGER::ApplyRolloffFactor(DWORD apply)
{
  return m_Listener3D ? m_Listener3D->SetRolloffFactor(m_Listener.flRolloffFactor, apply) : E_FAIL;
}

HRESULT AUDIO_MANAGER::SetDopplerFactor(float factor, DWORD apply)
{
  m_Listener.flDopplerFactor = factor;
  return ApplyDopplerFactor(apply);
}

HRESULT AUDIO_MANAGER::ApplyDopplerFactor(DWORD apply)
{
  return m_Listener3D ? m_Listener3D->SetDopplerFactor(m_Listener.flDopplerFactor, apply) : E_FAIL;
}

// Zero means "keep the stored configuration" and sends it to the device again; any other value
// replaces it first. The stored value starts as the one the constructor read from the device.
HRESULT AUDIO_MANAGER::SetSpeakerConfiguration(DWORD configuration)
{
  if (!m_DirectSound)
    return E_FAIL;
  if (configuration != 0)
    m_SpeakerConfig = configuration;
  return m_DirectSound->SetSpeakerConfig(m_SpeakerConfig);
}

// Makes the listener changes given with DS3D_DEFERRED take effect together, which costs one
// recalculation instead of one for each property.
HRESULT AUDIO_MANAGER::CommitListenerSettings()
{
  return m_Listener3D ? m_Listener3D->CommitDeferredSettings() : E_FAIL;
}

// DirectSound accepts only looping play for the primary buffer. Keeping it playing holds the
// mixing engine active through gaps between sounds.
HRESULT AUDIO_MANAGER::PlayPrimary()
{
  return m_PrimaryBuffer ? m_PrimaryBuffer->Play(0, 0, DSBPLAY_LOOPING) : E_FAIL;
}

HRESULT AUDIO_MANAGER::StopPrimary()
{
  return m_PrimaryBuffer ? m_PrimaryBuffer->Stop() : E_FAIL;
}

void AUDIO_MANAGER::DumpCaps()
{
  if (!m_DirectSound)
    return;
  DSCAPS caps = {};
  // GetCaps needs the structure's size set beforehand. The file is created only after the call
  // succeeds, so a failure leaves no empty file behind.
  caps.dwSize = sizeof(DSCAPS);
  if (FAILED(m_DirectSound->GetCaps(&caps)))
    return;
  std::FILE* file = CreateCapsFile();
  if (!file)
    return;
  const DWORD flags = caps.dwFlags;
  std::fprintf(file, "\n************ SoundCard Capabilities ************\n");
  if (flags & DSCAPS_EMULDRIVER)
    std::fprintf(file, "!!Device does NOT have DirectSound driver installed!!\n");
  std::fprintf(file, "Primary 16bit : %s   Primary 8bit   : %s\n", YesNo(flags, DSCAPS_PRIMARY16BIT),
               YesNo(flags, DSCAPS_PRIMARY8BIT));
  std::fprintf(file, "Primary mono  : %s   Primary stereo : %s\n", YesNo(flags, DSCAPS_PRIMARYMONO),
               YesNo(flags, DSCAPS_PRIMARYSTEREO));
  std::fprintf(file, "Secondary 16bit : %s   Secondary 8bit   : %s\n", YesNo(flags, DSCAPS_SECONDARY16BIT),
               YesNo(flags, DSCAPS_SECONDARY8BIT));
  std::fprintf(file, "Secondary mono  : %s   Secondary stereo : %s\n", YesNo(flags, DSCAPS_SECONDARYMONO),
               YesNo(flags, DSCAPS_SECONDARYSTEREO));
  std::fprintf(file, "Minimum/maximum secondary buffer sample rates : %dHz - %dHz\n",
               static_cast<int>(caps.dwMinSecondarySampleRate), static_cast<int>(caps.dwMaxSecondarySampleRate));
  std::fprintf(file, "Maximum h/w mixed buffers (static/streaming): %d (%d/%d)\n",
               static_cast<int>(caps.dwMaxHwMixingAllBuffers), static_cast<int>(caps.dwMaxHwMixingStaticBuffers),
               static_cast<int>(caps.dwMaxHwMixingStreamingBuffers));
  std::fprintf(file, "Free h/w mixed buffers (static/streaming): %d (%d/%d)\n",
               static_cast<int>(caps.dwFreeHwMixingAllBuffers), static_cast<int>(caps.dwFreeHwMixingStaticBuffers),
               static_cast<int>(caps.dwFreeHwMixingStreamingBuffers));
  std::fprintf(file, "Maximum 3d mixed buffers (static/streaming): %d (%d/%d)\n",
               static_cast<int>(caps.dwMaxHw3DAllBuffers), static_cast<int>(caps.dwMaxHw3DStaticBuffers),
               static_cast<int>(caps.dwMaxHw3DStreamingBuffers));
  std::fprintf(file, "Free 3d mixed buffers (static/streaming): %d (%d/%d)\n",
               static_cast<int>(caps.dwFreeHw3DAllBuffers), static_cast<int>(caps.dwFreeHw3DStaticBuffers),
               static_cast<int>(caps.dwFreeHw3DStreamingBuffers));
  // The device reports total and free memory, so the used part is the difference: 8000 in total
  // with 3000 free prints "8000/5000".
  std::fprintf(file, "Total/used h/w memory : %d/%d\n", static_cast<int>(caps.dwTotalHwMemBytes),
               static_cast<int>(caps.dwTotalHwMemBytes - caps.dwFreeHwMemBytes));
  std::fprintf(file, "S/w buffer CPU mixing overhead : %d%%\n", static_cast<int>(caps.dwPlayCpuOverheadSwBuffers));
  std::fprintf(file, "************************************************\n\n");
  m_OutputMixer.WriteDetails(file);
  m_MicrophoneMixer.WriteDetails(file);
  std::fclose(file);
}

// The four mixer calls here work on the output mixer only; the microphone's control is reached
// through GetMicrophoneMixer. A request obtained here has to go back through FreeMixerControl.
MIXER_CONTROL_REQUEST* AUDIO_MANAGER::GetMixerControl(DWORD a, DWORD b, DWORD c, int mode)
{
  return m_OutputMixer.GetMixerControl(a, b, c, mode);
}

void AUDIO_MANAGER::FreeMixerControl(MIXER_CONTROL_REQUEST* request)
{
  m_OutputMixer.FreeMixerControl(request);
}

bool AUDIO_MANAGER::SetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG value, int channel)
{
  return m_OutputMixer.SetMixerControlValue(request, value, channel);
}

bool AUDIO_MANAGER::GetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG* value, int channel)
{
  return m_OutputMixer.GetMixerControlValue(request, value, channel);
}

// Looks for the mute control on the speaker line itself, as the 0 for the source type selects the
// destination's own record. Without such a control it answers 0, the same as for speakers that
// were not muted.
LONG AUDIO_MANAGER::MuteSpeakers()
{
  MIXER_CONTROL_REQUEST* mute = GetMixerControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0,
                                                MIXERCONTROL_CONTROLTYPE_MUTE, MIXER_SEARCH_BY_TYPE);
  if (!mute)
    return 0;
  LONG previous = 0;
  // The old value must be read before the write, since both calls use the request's one value
  // store. Channel 0 reads the largest channel value and then writes all channels.
  GetMixerControlValue(mute, &previous, 0);
  SetMixerControlValue(mute, 1, 0);
  FreeMixerControl(mute);
  return previous;
}

// Writes 0 whatever the state was before MuteSpeakers; a caller who wants to keep an earlier mute
// has to check the value that call returned.
void AUDIO_MANAGER::UnmuteSpeakers()
{
  MIXER_CONTROL_REQUEST* mute = GetMixerControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0,
                                                MIXERCONTROL_CONTROLTYPE_MUTE, MIXER_SEARCH_BY_TYPE);
  if (!mute)
    return;
  SetMixerControlValue(mute, 0, 0);
  FreeMixerControl(mute);
}
