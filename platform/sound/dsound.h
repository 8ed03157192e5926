#pragma once
// The sound device in the shape the sound code calls: a device object that
// makes secondary buffers (play and write cursors, two-part Lock, looping,
// volume in hundredths of a decibel, pan, frequency), a primary buffer with
// the 3D listener, 3D buffers (distances, roll-off, cones, mute at the
// maximum distance, deferred settings committed by the listener), an I3DL2
// reverb done in software, and capture. Every playing buffer is mixed by our
// own mixer into one output stream of the primary buffer's format.
//
// Objects are reference counted: Release deletes at zero. Interfaces that a
// buffer hands out (its 3D face, its reverb) keep the buffer alive.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sound/wave_format.h"
#include "platform/window/window.h"

// ---- results ----
#define DS_OK ((HRESULT)0)
#define DSERR_ALLOCATED ((HRESULT)0x8878000Au)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001Eu)
#define DSERR_INVALIDPARAM ((HRESULT)0x80070057u)
#define DSERR_INVALIDCALL ((HRESULT)0x88780032u)
#define DSERR_BADFORMAT ((HRESULT)0x88780064u)
#define DSERR_NODRIVER ((HRESULT)0x88780078u)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096u)
#define DSERR_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define DSERR_NOINTERFACE ((HRESULT)0x80004002u)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AAu)
#define DSERR_OBJECTNOTFOUND ((HRESULT)0x88781161u)

// ---- cooperative levels ----
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

// ---- buffer flags ----
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;
constexpr DWORD DSBCAPS_LOCDEFER = 0x00040000;

// ---- play, status and lock flags ----
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;
constexpr DWORD DSCBSTART_LOOPING = 0x00000001;
constexpr DWORD DSCBSTATUS_CAPTURING = 0x00000001;
constexpr DWORD DSCBSTATUS_LOOPING = 0x00000002;

// ---- limits ----
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// ---- 3D ----
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
constexpr float DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
constexpr float DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
constexpr float DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
constexpr DWORD DS3D_DEFAULTCONEANGLE = 360;
constexpr LONG DS3D_DEFAULTCONEOUTSIDEVOLUME = 0;

// ---- speaker configurations ----
constexpr DWORD DSSPEAKER_HEADPHONE = 1;
constexpr DWORD DSSPEAKER_MONO = 2;
constexpr DWORD DSSPEAKER_STEREO = 4;

// ---- capability flags (DSCAPS::dwFlags) ----
constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

// ---- I3DL2 reverb ----
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT = 0;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_GENERIC = 1;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_PADDEDCELL = 2;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_ROOM = 3;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM = 4;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_LIVINGROOM = 5;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_STONEROOM = 6;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_AUDITORIUM = 7;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL = 8;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE = 9;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_ARENA = 10;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR = 11;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_CARPETEDHALLWAY = 12;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_HALLWAY = 13;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_STONECORRIDOR = 14;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_ALLEY = 15;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_FOREST = 16;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_CITY = 17;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_MOUNTAINS = 18;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_QUARRY = 19;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_PLAIN = 20;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_PARKINGLOT = 21;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_SEWERPIPE = 22;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_UNDERWATER = 23;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_SMALLROOM = 24;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMROOM = 25;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEROOM = 26;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMHALL = 27;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEHALL = 28;
constexpr DWORD DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE = 29;
constexpr DWORD DSFXR_PRESENT = 0;
constexpr DWORD DSFXR_UNKNOWN = 5;

// ---- identifiers (our own values, except where the sound code stores one) ----
extern const GUID GUID_NULL;
extern const GUID DS3DALG_DEFAULT;   // all zero
extern const GUID DS3DALG_HRTF_FULL; // {C2413340-1C1B-11D2-94F5-00C04FC28ACA}
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSoundCaptureBuffer;
extern const GUID IID_IDirectSoundCaptureBuffer8;
extern const GUID IID_IDirectSoundFXI3DL2Reverb8;
extern const GUID GUID_DSFX_STANDARD_I3DL2REVERB;
extern const GUID GUID_All_Objects;

// ---- records (all fields 32-bit or pointers; dwSize is sizeof the record) ----
struct D3DVECTOR_DS
{
  float x, y, z;
};
typedef D3DVECTOR_DS DSVECTOR;

struct DSBUFFERDESC
{
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCBUFFERDESC
{
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  DWORD dwFXCount;
  void* lpDSCFXDesc;
};

struct DSCAPS
{
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

struct DS3DLISTENER
{
  DWORD dwSize;
  DSVECTOR vPosition;
  DSVECTOR vVelocity;
  DSVECTOR vOrientFront;
  DSVECTOR vOrientTop;
  float flDistanceFactor;
  float flRolloffFactor;
  float flDopplerFactor;
};
static_assert(sizeof(DS3DLISTENER) == 64);

struct DS3DBUFFER
{
  DWORD dwSize;
  DSVECTOR vPosition;
  DSVECTOR vVelocity;
  DWORD dwInsideConeAngle;
  DWORD dwOutsideConeAngle;
  DSVECTOR vConeOrientation;
  LONG lConeOutsideVolume;
  float flMinDistance;
  float flMaxDistance;
  DWORD dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64);

struct DSEFFECTDESC
{
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidDSFXClass;
  uintptr_t dwReserved1;
  uintptr_t dwReserved2;
};

struct DSFXI3DL2Reverb
{
  LONG lRoom;                 // -10000 .. 0 hundredths of a decibel
  LONG lRoomHF;               // -10000 .. 0
  float flRoomRolloffFactor;  // 0 .. 10
  float flDecayTime;          // 0.1 .. 20 s
  float flDecayHFRatio;       // 0.1 .. 2
  LONG lReflections;          // -10000 .. 1000
  float flReflectionsDelay;   // 0 .. 0.3 s
  LONG lReverb;               // -10000 .. 2000
  float flReverbDelay;        // 0 .. 0.1 s
  float flDiffusion;          // 0 .. 100 %
  float flDensity;            // 0 .. 100 %
  float flHFReference;        // 20 .. 20000 Hz
};

// ---- interfaces ----
class DS_UNKNOWN
{
public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object);
  ULONG AddRef();
  ULONG Release();

protected:
  DS_UNKNOWN() = default;
  virtual ~DS_UNKNOWN() = default;
  DS_UNKNOWN(const DS_UNKNOWN&) = delete;
  DS_UNKNOWN& operator=(const DS_UNKNOWN&) = delete;

private:
  std::atomic<ULONG> m_References{1}; // callers on several threads hold the same object
};

class IDirectSoundBuffer : public DS_UNKNOWN
{
public:
  virtual HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // Offset and size within the buffer; the region may wrap into a second part.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  // The primary buffer only: the format of the mix.
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer
{
public:
  // Effects on a buffer made with DSBCAPS_CTRLFX, set while it is stopped;
  // `results` (one per effect, may be null) gets DSFXR_PRESENT or DSFXR_UNKNOWN.
  virtual HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* results) = 0;
  virtual HRESULT GetObjectInPath(const GUID& object, DWORD index, const GUID& iid, void** out) = 0;
};

class IDirectSound3DListener : public DS_UNKNOWN
{
public:
  virtual HRESULT GetAllParameters(DS3DLISTENER* listener) = 0;
  virtual HRESULT SetAllParameters(const DS3DLISTENER* listener, DWORD apply) = 0;
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                 DWORD apply) = 0;
  virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
  // Applies every deferred listener and buffer setting of the device at once.
  virtual HRESULT CommitDeferredSettings() = 0;
};

class IDirectSound3DBuffer : public DS_UNKNOWN
{
public:
  virtual HRESULT GetAllParameters(DS3DBUFFER* buffer) = 0;
  virtual HRESULT SetAllParameters(const DS3DBUFFER* buffer, DWORD apply) = 0;
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
  virtual HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
  virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
};

class IDirectSoundFXI3DL2Reverb8 : public DS_UNKNOWN
{
public:
  virtual HRESULT SetAllParameters(const DSFXI3DL2Reverb* parameters) = 0;
  virtual HRESULT GetAllParameters(DSFXI3DL2Reverb* parameters) = 0;
  virtual HRESULT SetPreset(DWORD preset) = 0;
  virtual HRESULT GetPreset(DWORD* preset) = 0;
  // 0 (cheapest) to 3 (best).
  virtual HRESULT SetQuality(LONG quality) = 0;
  virtual HRESULT GetQuality(LONG* quality) = 0;
};

class IDirectSound8 : public DS_UNKNOWN
{
public:
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
  virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
};

class IDirectSoundCaptureBuffer : public DS_UNKNOWN
{
public:
  virtual HRESULT GetCurrentPosition(DWORD* capturePosition, DWORD* readPosition) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Start(DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
};

class IDirectSoundCaptureBuffer8 : public IDirectSoundCaptureBuffer
{
};

class IDirectSoundCapture8 : public DS_UNKNOWN
{
public:
  // Fails with DSERR_NODRIVER when the machine has no capture device.
  virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                      void* outer) = 0;
};

// Opens the default output device (null device name). Fails with
// DSERR_NODRIVER when no sound device can be opened.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** sound, void* outer);
// The capture side. Succeeds whenever the sound system runs; a machine without
// a capture device fails at CreateCaptureBuffer.
HRESULT DirectSoundCaptureCreate8(const GUID* device, IDirectSoundCapture8** capture, void* outer);

// ---- the layer's own controls ----

// The master gain of the mix (0..1) and its mute: what the wave mixer's
// speaker volume and mute controls act on.
void DirectSoundSetMasterVolume(float gain);
float DirectSoundGetMasterVolume();
void DirectSoundSetMasterMute(bool mute);
bool DirectSoundGetMasterMute();
// The gain applied to captured sound (0..1): the microphone volume.
void DirectSoundSetCaptureGain(float gain);
float DirectSoundGetCaptureGain();

// Pull mode, for tests and benchmarks: the output device is no longer fed
// by the mixer (it plays silence); instead DirectSoundPullFrames mixes the
// next `frames` frames of the primary format (16-bit, interleaved) into `out`
// and advances every playing buffer by that much. Answers the frames mixed
// (0 without a device).
void DirectSoundSetPullMode(bool on);
size_t DirectSoundPullFrames(int16_t* out, size_t frames);
// Sees every block of the mix as it is made (either mode), on the thread
// that mixes, while the mixer is locked: the hook must not call back into the
// device. Null removes the hook.
using DS_CAPTURE_HOOK = void (*)(void* data, const int16_t* samples, size_t frames, int channels, int rate);
void DirectSoundSetCaptureHook(DS_CAPTURE_HOOK hook, void* data);
// Marks every buffer of the device lost, as when another program takes the
// device: Lock and Play answer DSERR_BUFFERLOST until Restore, whose first
// `failedRestores` calls per buffer answer DSERR_BUFFERLOST too. A lost
// buffer's contents are silence after the restore.
void DirectSoundLoseBuffers(int failedRestores);
