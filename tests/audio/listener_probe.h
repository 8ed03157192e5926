#pragma once
// The sound device's listener read from outside the audio manager: a second
// device object shares the listener, so the 3D listener of its primary buffer
// shows what the manager wrote.

#include "platform/sound/dsound.h"

class LISTENER_PROBE
{
public:
  LISTENER_PROBE() = default;
  ~LISTENER_PROBE()
  {
    if (m_Listener)
      m_Listener->Release();
    if (m_Primary)
      m_Primary->Release();
    if (m_Device)
      m_Device->Release();
  }
  LISTENER_PROBE(const LISTENER_PROBE&) = delete;
  LISTENER_PROBE& operator=(const LISTENER_PROBE&) = delete;

  // DS_OK, or the failure of the first step that failed.
  HRESULT Open()
  {
    HRESULT result = DirectSoundCreate8(nullptr, &m_Device, nullptr);
    if (result != DS_OK)
      return result;
    DSBUFFERDESC primaryDesc = {};
    primaryDesc.dwSize = sizeof(primaryDesc);
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    result = m_Device->CreateSoundBuffer(&primaryDesc, &m_Primary, nullptr);
    if (result != DS_OK)
      return result;
    void* object = nullptr;
    result = m_Primary->QueryInterface(IID_IDirectSound3DListener, &object);
    if (result == DS_OK)
      m_Listener = static_cast<IDirectSound3DListener*>(object);
    return result;
  }

  // Every listener setting as the device holds it.
  HRESULT Read(DS3DLISTENER& seen) const
  {
    seen = {};
    seen.dwSize = sizeof(seen);
    return m_Listener ? m_Listener->GetAllParameters(&seen) : DSERR_INVALIDCALL;
  }

private:
  IDirectSound8* m_Device = nullptr;
  IDirectSoundBuffer* m_Primary = nullptr;
  IDirectSound3DListener* m_Listener = nullptr;
};
