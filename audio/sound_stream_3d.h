#pragma once
// A sound stream whose device buffer is placed in the world relative to the
// listener: position, distances and cones. Only mono sounds get the 3D face.
#include "audio/sound_stream.h"

class SOUND_STREAM_3D : public SOUND_STREAM
{
public:
  explicit SOUND_STREAM_3D(AUDIO_MANAGER* manager);
  ~SOUND_STREAM_3D() override;

  HRESULT Load(const char* name, FILEREADER* reader, bool isStatic) override;
  void Unload() override;
  void ResetSettings() override;
  // Loaded only once the 3D face is attached too, so a load on the worker is
  // never seen half done.
  int IsLoaded() override;

  // The apply flag: DS3D_IMMEDIATE, or DS3D_DEFERRED until the listener commits.
  virtual HRESULT Apply3DParameters(DWORD apply);
  virtual HRESULT SetDistances(float minimum, float maximum, DWORD apply);
  virtual HRESULT ApplyDistances(DWORD apply);
  virtual HRESULT SetPosition3D(float x, float y, float z, DWORD apply);
  virtual HRESULT ApplyPosition3D(DWORD apply);
  virtual HRESULT SetVelocity3D(float x, float y, float z, DWORD apply);
  virtual HRESULT ApplyVelocity3D(DWORD apply);
  virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply);
  virtual HRESULT ApplyConeAngles(DWORD apply);
  virtual HRESULT SetConeOrientation(float x, float y, float z, DWORD apply);
  virtual HRESULT ApplyConeOrientation(DWORD apply);
  // Hundredths of a decibel, truncated to an integer.
  virtual HRESULT SetConeOutsideVolume(float volume, DWORD apply);
  virtual HRESULT ApplyConeOutsideVolume(DWORD apply);
  virtual HRESULT Read3DParameters();

  const DS3DBUFFER& GetParameters() const { return m_Params; }
  IDirectSound3DBuffer* Get3DBuffer() const { return m_Buffer3D; }

protected:
  void Apply3DDefaults();

  // What was set while there was no 3D face, sent when a load makes one.
  enum : uint32_t
  {
    STORED_POSITION = 1,
    STORED_VELOCITY = 2,
    STORED_DISTANCES = 4,
    STORED_CONE_ANGLES = 8,
    STORED_CONE_ORIENTATION = 16,
    STORED_CONE_OUTSIDE_VOLUME = 32,
  };
  uint32_t m_StoredParams = 0;

  DS3DBUFFER m_Params = {};
  IDirectSound3DBuffer* m_Buffer3D = nullptr; // owned (a reference)
  bool m_FaceSettled = false;                  // read across threads
};
