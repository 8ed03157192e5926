#pragma once
// Keyboard and mouse devices in the shape of the version-7 input interfaces the
// application opens at start-up: a device object per system device, with a
// cooperative level, a data format, an event buffer of a chosen size, acquire
// and unacquire, immediate state and buffered data. Behind it stand SDL's
// keyboard state and SDL events, watched as SDL queues them, so the devices see
// input whoever pumps the event queue.

#include <cstdint>

#include "platform/window/window.h"

// Identifies devices and interfaces; compared by value.
struct INPUT_GUID
{
  uint32_t m_Id;
  bool operator==(const INPUT_GUID& other) const { return m_Id == other.m_Id; }
};

extern const INPUT_GUID GUID_SysKeyboard;
extern const INPUT_GUID GUID_SysMouse;
extern const INPUT_GUID GUID_Joystick;
extern const INPUT_GUID IID_IDirectInput7A;
extern const INPUT_GUID IID_IDirectInputDevice7A;

// The only interface version served.
enum : DWORD
{
  DIRECTINPUT_VERSION_7 = 0x0700,
};

// Results. DI_BUFFEROVERFLOW is a success: events were dropped since the last read.
enum : HRESULT
{
  DI_OK = 0,
  DI_NOEFFECT = 1,
  DI_BUFFEROVERFLOW = 1,
  DIERR_INVALIDPARAM = (HRESULT)0x80070057u,
  DIERR_NOINTERFACE = (HRESULT)0x80004002u,
  DIERR_GENERIC = (HRESULT)0x80004005u,
  DIERR_OLDDIRECTINPUTVERSION = (HRESULT)0x8007047Eu,
  DIERR_DEVICENOTREG = (HRESULT)0x80040154u,
  DIERR_NOTINITIALIZED = (HRESULT)0x80070015u,
  DIERR_INPUTLOST = (HRESULT)0x8007001Eu,
  DIERR_NOTACQUIRED = (HRESULT)0x8007000Cu,
  DIERR_ACQUIRED = (HRESULT)0x800700AAu,
  DIERR_NOTBUFFERED = (HRESULT)0x80040207u,
  DIERR_OTHERAPPHASPRIO = (HRESULT)0x80070005u,
};

// Cooperative levels.
enum : DWORD
{
  DISCL_EXCLUSIVE = 0x01,
  DISCL_NONEXCLUSIVE = 0x02,
  DISCL_FOREGROUND = 0x04,
  DISCL_BACKGROUND = 0x08,
};

// Device kinds reported in DIDEVCAPS::dwDevType (low byte).
enum : DWORD
{
  DIDEVTYPE_MOUSE = 2,
  DIDEVTYPE_KEYBOARD = 3,
  DIDEVTYPE_JOYSTICK = 4,
};

enum : DWORD
{
  DIDC_ATTACHED = 0x01,
};

// Offsets of the mouse record's fields, as reported in buffered data.
enum : DWORD
{
  DIMOFS_X = 0,
  DIMOFS_Y = 4,
  DIMOFS_Z = 8,
  DIMOFS_BUTTON0 = 12,
  DIMOFS_BUTTON1 = 13,
  DIMOFS_BUTTON2 = 14,
  DIMOFS_BUTTON3 = 15,
};

// The wheel's motion per notch.
enum : int32_t
{
  DI_WHEEL_DELTA = 120,
};

// Property identifiers and how a property header addresses its object.
enum DIPROPERTY : uint32_t
{
  DIPROP_BUFFERSIZE = 1,
};

enum : DWORD
{
  DIPH_DEVICE = 0,
  DIPH_BYOFFSET = 1,
};

struct DIDEVCAPS
{
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIPROPHEADER
{
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

struct DIPROPDWORD
{
  DIPROPHEADER diph;
  DWORD dwData;
};

// One buffered event: which field changed (an offset of the data format), the
// value (a relative motion, or a button byte), when, and its order.
struct DIDEVICEOBJECTDATA
{
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 16);

// The immediate mouse state: relative motion since the previous read, buttons.
struct DIMOUSESTATE
{
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

// The data formats a device can be given; the state each one reads.
struct DIDATAFORMAT
{
  DWORD m_Kind;     // DIDEVTYPE_* of the device the format fits
  DWORD m_DataSize; // bytes of the state GetDeviceState fills
};

extern const DIDATAFORMAT c_dfDIKeyboard; // 256 bytes, one per key code (DIK_*)
extern const DIDATAFORMAT c_dfDIMouse;    // DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIJoystick; // 80 bytes

// Key codes of the keyboard state: the PC keyboard's scan codes (extended keys
// with bit 7 set).
enum : uint8_t
{
  DIK_ESCAPE = 0x01,
  DIK_1 = 0x02,
  DIK_0 = 0x0B,
  DIK_BACK = 0x0E,
  DIK_TAB = 0x0F,
  DIK_Q = 0x10,
  DIK_W = 0x11,
  DIK_E = 0x12,
  DIK_A = 0x1E,
  DIK_S = 0x1F,
  DIK_D = 0x20,
  DIK_RETURN = 0x1C,
  DIK_LCONTROL = 0x1D,
  DIK_LSHIFT = 0x2A,
  DIK_RSHIFT = 0x36,
  DIK_LMENU = 0x38,
  DIK_SPACE = 0x39,
  DIK_F1 = 0x3B,
  DIK_F10 = 0x44,
  DIK_F11 = 0x57,
  DIK_F12 = 0x58,
  DIK_RCONTROL = 0x9D,
  DIK_RMENU = 0xB8,
  DIK_HOME = 0xC7,
  DIK_UP = 0xC8,
  DIK_PRIOR = 0xC9,
  DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD,
  DIK_END = 0xCF,
  DIK_DOWN = 0xD0,
  DIK_NEXT = 0xD1,
  DIK_INSERT = 0xD2,
  DIK_DELETE = 0xD3,
};

class IDirectInputDevice7A;

// The input object: creates the devices. Ends the event subsystem's use on its
// last Release.
class IDirectInput7A
{
public:
  HRESULT CreateDeviceEx(const INPUT_GUID& device, const INPUT_GUID& iid, void** result, void* outer);
  ULONG AddRef();
  ULONG Release();

private:
  friend HRESULT DirectInputCreateEx(void*, DWORD, const INPUT_GUID&, void**, void*);
  IDirectInput7A() = default;
  ~IDirectInput7A();
  ULONG m_References = 1;
};

class IDirectInputDevice7A
{
public:
  HRESULT GetCapabilities(DIDEVCAPS* caps);
  // The level's result is given as the platform gives it; the window is the one
  // whose focus a foreground device follows and whose input it sees.
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  // Only while not acquired; the format must fit the device.
  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  // DIPROP_BUFFERSIZE for the whole device: how many events the buffer keeps
  // (0 turns buffering off). Only while not acquired.
  HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header);
  // DI_OK, or S_FALSE when already acquired; fails without a data format.
  HRESULT Acquire();
  // DI_OK, or DI_NOEFFECT when not acquired.
  HRESULT Unacquire();
  HRESULT GetDeviceState(DWORD size, void* data);
  // Removes up to *count events (oldest first) into data, each objectDataSize
  // bytes (at least sizeof(DIDEVICEOBJECTDATA)); *count receives how many.
  // A null data with flags 0 discards them. DIERR_INPUTLOST once after a
  // foreground device lost its window's focus, DIERR_NOTACQUIRED after that.
  HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags);
  ULONG AddRef();
  ULONG Release();

private:
  friend class IDirectInput7A;
  struct STATE;
  explicit IDirectInputDevice7A(DWORD kind);
  ~IDirectInputDevice7A();
  STATE* m_State;
};

// Creates the input object. Only version 0x0700 and IID_IDirectInput7A are
// served; fails when SDL's event subsystem cannot start.
HRESULT DirectInputCreateEx(void* instance, DWORD version, const INPUT_GUID& iid, void** result, void* outer);
