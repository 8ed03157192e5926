/*
 * Gives a mono sound stream a DirectSound 3D face and carries settings over from the time before
 * that face exists. Load runs the base load first, then asks the finished buffer for the face,
 * reads the device's values into m_Params and lays the earlier settings over them. Each setter
 * writes m_Params, flags the field when there is no face, and leaves the sending to its Apply
 * twin. m_FaceSettled is set last by Load and cleared by Unload before anything is released, so
 * IsLoaded can be asked from another thread.
 */
#include "audio/sound_stream_3d.h"

#include <atomic>
#include <cmath>

#include "core/diagnostics.h"

namespace
{
// CTRL3D is what lets Load query the 3D face from the buffer. MUTE3DATMAXDISTANCE makes the
// maximum of SetDistances a cut-off; without it the sound stays audible beyond that distance at a
// constant level.
constexpr DWORD SOUND_STREAM_3D_FLAGS = DSBCAPS_LOCDEFER | DSBCAPS_MUTE3DATMAXDISTANCE |
                                        DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D;
} // namespace

SOUND_STREAM_3D::SOUND_STREAM_3D(AUDIO_MANAGER* manager) : SOUND_STREAM(manager, true)
{
  // Virtual calls made by the base constructor cannot reach this class, so the 3D flags have to be
  // put in place here.
  Apply3DDefaults();
}

SOUND_STREAM_3D::~SOUND_STREAM_3D()
{
  // The worker may be loading or refilling this very object: end it before
  // anything of it goes.
  StopWorker();
  SOUND_STREAM_3D::Unload();
}

void SOUND_STREAM_3D::Apply3DDefaults()
{
  // Unload has already cleared the pointer when it gets here; ResetSettings may still bring a
  // face, whose reference must be given back.
  if (m_Buffer3D)
  {
    m_Buffer3D->Release();
    m_Buffer3D = nullptr;
  }
  m_Flags = SOUND_STREAM_3D_FLAGS;
  m_3DAlgorithm = DS3DALG_HRTF_FULL;
}

void SOUND_STREAM_3D::ResetSettings()
{
  SOUND_STREAM::ResetSettings();
  Apply3DDefaults();
}

HRESULT SOUND_STREAM_3D::Load(const char* name, FILEREADER* reader, bool isStatic)
{
  // The mutex is recursive, so Unload on the failure path below can take it again.
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  HRESULT result = SOUND_STREAM::Load(name, reader, isStatic);
  if (FAILED(result))
    return result;
  if (!m_Buffer || !m_Format || m_Format->nChannels != 1)
  {
    // A sound without a 3D face is complete as it is; left unsettled, IsLoaded would answer 0 for
    // it for good. Its stored settings stay flagged for a later mono load.
    std::atomic_ref<bool>(m_FaceSettled).store(true);
    return result;
  }
  // Read3DParameters overwrites the whole of m_Params, so the settings made before the load are
  // put aside first.
  DS3DBUFFER stored = m_Params;
  void* face = nullptr;
  result = m_Buffer->QueryInterface(IID_IDirectSound3DBuffer, &face);
  if (SUCCEEDED(result) && face)
  {
    // QueryInterface has added a reference, which m_Buffer3D now owns.
    m_Buffer3D = static_cast<IDirectSound3DBuffer*>(face);
    result = Read3DParameters();
  }
  else if (SUCCEEDED(result))
  {
    result = E_FAIL;
  }
  if (FAILED(result))
  {
    LogMessage("SOUND_STREAM_3D: %s has no 3D face (0x%08X)\n", name, unsigned(result));
    m_Loaded = false;
    // Also releases a face that was obtained but could not be read.
    Unload();
    return result;
  }
  // Only flagged fields are taken from the copy. With flags 5 (1 + 4), position and distances come
  // from the caller, while velocity and cone keep what the device reported.
  if (m_StoredParams)
  {
    // Settings made before the sound was loaded take over from the defaults.
    if (m_StoredParams & STORED_POSITION)
      m_Params.vPosition = stored.vPosition;
    if (m_StoredParams & STORED_VELOCITY)
      m_Params.vVelocity = stored.vVelocity;
    if (m_StoredParams & STORED_DISTANCES)
    {
      m_Params.flMinDistance = stored.flMinDistance;
      m_Params.flMaxDistance = stored.flMaxDistance;
    }
    if (m_StoredParams & STORED_CONE_ANGLES)
    {
      m_Params.dwInsideConeAngle = stored.dwInsideConeAngle;
      m_Params.dwOutsideConeAngle = stored.dwOutsideConeAngle;
    }
    if (m_StoredParams & STORED_CONE_ORIENTATION)
      m_Params.vConeOrientation = stored.vConeOrientation;
    if (m_StoredParams & STORED_CONE_OUTSIDE_VOLUME)
      m_Params.lConeOutsideVolume = stored.lConeOutsideVolume;
    m_StoredParams = 0;
    // A failure here is only logged: the sound stays loaded and playable, and Load still succeeds.
    HRESULT applied = Apply3DParameters(DS3D_IMMEDIATE);
    if (FAILED(applied))
      LogMessage("SOUND_STREAM_3D: the 3D settings of %s cannot be applied (0x%08X)\n", name, unsigned(applied));
  }
  // Comes last, so a thread that reads true also sees the finished face and parameters.
  std::atomic_ref<bool>(m_FaceSettled).store(true);
  return result;
}

int SOUND_STREAM_3D::IsLoaded()
{
  return std::atomic_ref<bool>(m_FaceSettled).load() ? SOUND_STREAM::IsLoaded() : 0;
}

void SOUND_STREAM_3D::Unload()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // Cleared before the face goes, so other threads stop seeing the sound as loaded first.
  std::atomic_ref<bool>(m_FaceSettled).store(false);
  // The 3D face keeps the buffer alive: let it go first.
  if (m_Buffer3D)
  {
    m_Buffer3D->Release();
    m_Buffer3D = nullptr;
  }
  SOUND_STREAM::Unload();
  Apply3DDefaults();
}

HRESULT SOUND_STREAM_3D::Apply3DParameters(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  return m_Buffer3D->SetAllParameters(&m_Params, apply);
}

HRESULT SOUND_STREAM_3D::SetDistances(float minimum, float maximum, DWORD apply)
{
  // The pattern of all the setters: before a load the call answers E_FAIL, yet the values are kept
  // and flagged, and the next load that makes a face sends them.
  m_Params.flMinDistance = minimum;
  m_Params.flMaxDistance = maximum;
  if (!m_Buffer3D)
    m_StoredParams |= STORED_DISTANCES;
  return ApplyDistances(apply);
}

HRESULT SOUND_STREAM_3D::ApplyDistances(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  // The maximum is not sent when the minimum is refused, though m_Params keeps both new values.
  HRESULT result = m_Buffer3D->SetMinDistance(m_Params.flMinDistance, apply);
  if (SUCCEEDED(result))
    result = m_Buffer3D->SetMaxDistance(m_Params.flMaxDistance, apply);
  return result;
}

HRESULT SOUND_STREAM_3D::SetPosition3D(float x, float y, float z, DWORD apply)
{
  m_Params.vPosition = {x, y, z};
  if (!m_Buffer3D)
    m_StoredParams |= STORED_POSITION;
  return ApplyPosition3D(apply);
}

HRESULT SOUND_STREAM_3D::ApplyPosition3D(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  const DSVECTOR& p = m_Params.vPosition;
  return m_Buffer3D->SetPosition(p.x, p.y, p.z, apply);
}

HRESULT SOUND_STREAM_3D::SetVelocity3D(float x, float y, float z, DWORD apply)
{
  m_Params.vVelocity = {x, y, z};
  if (!m_Buffer3D)
    m_StoredParams |= STORED_VELOCITY;
  return ApplyVelocity3D(apply);
}

HRESULT SOUND_STREAM_3D::ApplyVelocity3D(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  const DSVECTOR& v = m_Params.vVelocity;
  return m_Buffer3D->SetVelocity(v.x, v.y, v.z, apply);
}

HRESULT SOUND_STREAM_3D::SetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
  m_Params.dwInsideConeAngle = inside;
  m_Params.dwOutsideConeAngle = outside;
  if (!m_Buffer3D)
    m_StoredParams |= STORED_CONE_ANGLES;
  return ApplyConeAngles(apply);
}

HRESULT SOUND_STREAM_3D::ApplyConeAngles(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  return m_Buffer3D->SetConeAngles(m_Params.dwInsideConeAngle, m_Params.dwOutsideConeAngle, apply);
}

HRESULT SOUND_STREAM_3D::SetConeOrientation(float x, float y, float z, DWORD apply)
{
  m_Params.vConeOrientation = {x, y, z};
  if (!m_Buffer3D)
    m_StoredParams |= STORED_CONE_ORIENTATION;
  return ApplyConeOrientation(apply);
}

HRESULT SOUND_STREAM_3D::ApplyConeOrientation(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  const DSVECTOR& o = m_Params.vConeOrientation;
  return m_Buffer3D->SetConeOrientation(o.x, o.y, o.z, apply);
}

HRESULT SOUND_STREAM_3D::SetConeOutsideVolume(float volume, DWORD apply)
{
  // Truncated toward zero; a value no integer holds is kept in range.
  double level = std::isfinite(volume) ? std::trunc(double(volume)) : 0.0;
  // Converting a double outside LONG's range is undefined, hence the limits: 3e9 becomes
  // 2147483647, -600.7 becomes -600, and NaN or an infinity has already become 0. A double holds
  // both limits exactly, which a float would not.
  if (level < -2147483648.0)
    level = -2147483648.0;
  if (level > 2147483647.0)
    level = 2147483647.0;
  m_Params.lConeOutsideVolume = LONG(level);
  if (!m_Buffer3D)
    m_StoredParams |= STORED_CONE_OUTSIDE_VOLUME;
  return ApplyConeOutsideVolume(apply);
}

HRESULT SOUND_STREAM_3D::ApplyConeOutsideVolume(DWORD apply)
{
  if (!m_Loaded || !m_Buffer3D)
    return E_FAIL;
  return m_Buffer3D->SetConeOutsideVolume(m_Params.lConeOutsideVolume, apply);
}

HRESULT SOUND_STREAM_3D::Read3DParameters()
{
  // DirectSound checks the size field, so it must be set before the structure is passed in;
  // Apply3DParameters relies on it later too.
  m_Params.dwSize = sizeof(DS3DBUFFER);
  if (!m_Buffer3D)
    return E_FAIL;
  return m_Buffer3D->GetAllParameters(&m_Params);
}
