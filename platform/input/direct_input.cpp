#include "platform/input/direct_input.h"

#include <SDL.h>

#include <cstring>
#include <deque>
#include <mutex>

const INPUT_GUID GUID_SysKeyboard = {1};
const INPUT_GUID GUID_SysMouse = {2};
const INPUT_GUID GUID_Joystick = {3};
const INPUT_GUID IID_IDirectInput7A = {0x107};
const INPUT_GUID IID_IDirectInputDevice7A = {0x207};

const DIDATAFORMAT c_dfDIKeyboard = {DIDEVTYPE_KEYBOARD, 256};
const DIDATAFORMAT c_dfDIMouse = {DIDEVTYPE_MOUSE, sizeof(DIMOUSESTATE)};
const DIDATAFORMAT c_dfDIJoystick = {DIDEVTYPE_JOYSTICK, 80};

namespace
{
// SDL scan code -> PC scan code (0 for keys without one).
uint8_t ToKeyCode(SDL_Scancode code)
{
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
    return static_cast<uint8_t>(0x02 + (code - SDL_SCANCODE_1));
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
    return static_cast<uint8_t>(0x3B + (code - SDL_SCANCODE_F1));
  switch (code)
  {
  case SDL_SCANCODE_ESCAPE: return 0x01;
  case SDL_SCANCODE_0: return 0x0B;
  case SDL_SCANCODE_MINUS: return 0x0C;
  case SDL_SCANCODE_EQUALS: return 0x0D;
  case SDL_SCANCODE_BACKSPACE: return 0x0E;
  case SDL_SCANCODE_TAB: return 0x0F;
  case SDL_SCANCODE_Q: return 0x10;
  case SDL_SCANCODE_W: return 0x11;
  case SDL_SCANCODE_E: return 0x12;
  case SDL_SCANCODE_R: return 0x13;
  case SDL_SCANCODE_T: return 0x14;
  case SDL_SCANCODE_Y: return 0x15;
  case SDL_SCANCODE_U: return 0x16;
  case SDL_SCANCODE_I: return 0x17;
  case SDL_SCANCODE_O: return 0x18;
  case SDL_SCANCODE_P: return 0x19;
  case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
  case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
  case SDL_SCANCODE_RETURN: return 0x1C;
  case SDL_SCANCODE_LCTRL: return 0x1D;
  case SDL_SCANCODE_A: return 0x1E;
  case SDL_SCANCODE_S: return 0x1F;
  case SDL_SCANCODE_D: return 0x20;
  case SDL_SCANCODE_F: return 0x21;
  case SDL_SCANCODE_G: return 0x22;
  case SDL_SCANCODE_H: return 0x23;
  case SDL_SCANCODE_J: return 0x24;
  case SDL_SCANCODE_K: return 0x25;
  case SDL_SCANCODE_L: return 0x26;
  case SDL_SCANCODE_SEMICOLON: return 0x27;
  case SDL_SCANCODE_APOSTROPHE: return 0x28;
  case SDL_SCANCODE_GRAVE: return 0x29;
  case SDL_SCANCODE_LSHIFT: return 0x2A;
  case SDL_SCANCODE_BACKSLASH: return 0x2B;
  case SDL_SCANCODE_Z: return 0x2C;
  case SDL_SCANCODE_X: return 0x2D;
  case SDL_SCANCODE_C: return 0x2E;
  case SDL_SCANCODE_V: return 0x2F;
  case SDL_SCANCODE_B: return 0x30;
  case SDL_SCANCODE_N: return 0x31;
  case SDL_SCANCODE_M: return 0x32;
  case SDL_SCANCODE_COMMA: return 0x33;
  case SDL_SCANCODE_PERIOD: return 0x34;
  case SDL_SCANCODE_SLASH: return 0x35;
  case SDL_SCANCODE_RSHIFT: return 0x36;
  case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
  case SDL_SCANCODE_LALT: return 0x38;
  case SDL_SCANCODE_SPACE: return 0x39;
  case SDL_SCANCODE_CAPSLOCK: return 0x3A;
  case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
  case SDL_SCANCODE_SCROLLLOCK: return 0x46;
  case SDL_SCANCODE_KP_7: return 0x47;
  case SDL_SCANCODE_KP_8: return 0x48;
  case SDL_SCANCODE_KP_9: return 0x49;
  case SDL_SCANCODE_KP_MINUS: return 0x4A;
  case SDL_SCANCODE_KP_4: return 0x4B;
  case SDL_SCANCODE_KP_5: return 0x4C;
  case SDL_SCANCODE_KP_6: return 0x4D;
  case SDL_SCANCODE_KP_PLUS: return 0x4E;
  case SDL_SCANCODE_KP_1: return 0x4F;
  case SDL_SCANCODE_KP_2: return 0x50;
  case SDL_SCANCODE_KP_3: return 0x51;
  case SDL_SCANCODE_KP_0: return 0x52;
  case SDL_SCANCODE_KP_PERIOD: return 0x53;
  case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
  case SDL_SCANCODE_F11: return 0x57;
  case SDL_SCANCODE_F12: return 0x58;
  case SDL_SCANCODE_KP_ENTER: return 0x9C;
  case SDL_SCANCODE_RCTRL: return 0x9D;
  case SDL_SCANCODE_KP_DIVIDE: return 0xB5;
  case SDL_SCANCODE_PRINTSCREEN: return 0xB7;
  case SDL_SCANCODE_RALT: return 0xB8;
  case SDL_SCANCODE_PAUSE: return 0xC5;
  case SDL_SCANCODE_HOME: return 0xC7;
  case SDL_SCANCODE_UP: return 0xC8;
  case SDL_SCANCODE_PAGEUP: return 0xC9;
  case SDL_SCANCODE_LEFT: return 0xCB;
  case SDL_SCANCODE_RIGHT: return 0xCD;
  case SDL_SCANCODE_END: return 0xCF;
  case SDL_SCANCODE_DOWN: return 0xD0;
  case SDL_SCANCODE_PAGEDOWN: return 0xD1;
  case SDL_SCANCODE_INSERT: return 0xD2;
  case SDL_SCANCODE_DELETE: return 0xD3;
  case SDL_SCANCODE_LGUI: return 0xDB;
  case SDL_SCANCODE_RGUI: return 0xDC;
  case SDL_SCANCODE_APPLICATION: return 0xDD;
  default: return 0;
  }
}

// SDL mouse button -> button index of the mouse record (-1: none).
int ToButtonIndex(uint8_t button)
{
  switch (button)
  {
  case SDL_BUTTON_LEFT: return 0;
  case SDL_BUTTON_RIGHT: return 1;
  case SDL_BUTTON_MIDDLE: return 2;
  case SDL_BUTTON_X1: return 3;
  default: return -1;
  }
}

int g_EventUsers = 0;
std::mutex g_EventUsersLock;

bool BeginEventUse()
{
  std::lock_guard<std::mutex> lock(g_EventUsersLock);
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
    return false;
  ++g_EventUsers;
  return true;
}

void EndEventUse()
{
  std::lock_guard<std::mutex> lock(g_EventUsersLock);
  if (g_EventUsers > 0)
  {
    --g_EventUsers;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
}
} // namespace

struct IDirectInputDevice7A::STATE
{
  DWORD m_Kind = 0;
  ULONG m_References = 1;
  std::mutex m_Lock;
  const DIDATAFORMAT* m_Format = nullptr;
  HWND m_Window = nullptr;
  uint32_t m_WindowId = 0; // 0: input of every window
  DWORD m_Level = 0;
  bool m_Acquired = false;
  bool m_Lost = false;
  DWORD m_BufferSize = 0;
  bool m_Overflow = false;
  DWORD m_Sequence = 0;
  std::deque<DIDEVICEOBJECTDATA> m_Buffer;
  DIMOUSESTATE m_Mouse = {};

  void Buffer(DWORD offset, DWORD data, DWORD time)
  {
    if (m_BufferSize == 0)
      return;
    if (m_Buffer.size() >= m_BufferSize)
    {
      m_Overflow = true;
      return;
    }
    m_Buffer.push_back({offset, data, time, ++m_Sequence});
  }

  bool IsOurWindow(uint32_t windowId) const { return m_WindowId == 0 || windowId == m_WindowId; }

  void See(const SDL_Event& event)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
    {
      // A foreground device gives up its input with its window's focus.
      if (m_Acquired && (m_Level & DISCL_FOREGROUND) && IsOurWindow(event.window.windowID))
      {
        m_Acquired = false;
        m_Lost = true;
      }
      return;
    }
    if (!m_Acquired)
      return;
    if (m_Kind == DIDEVTYPE_MOUSE)
      SeeMouse(event);
    else if (m_Kind == DIDEVTYPE_KEYBOARD)
      SeeKeyboard(event);
  }

  void SeeMouse(const SDL_Event& event)
  {
    switch (event.type)
    {
    case SDL_MOUSEMOTION:
      if (!IsOurWindow(event.motion.windowID))
        return;
      if (event.motion.xrel != 0)
      {
        m_Mouse.lX += event.motion.xrel;
        Buffer(DIMOFS_X, static_cast<DWORD>(event.motion.xrel), event.motion.timestamp);
      }
      if (event.motion.yrel != 0)
      {
        m_Mouse.lY += event.motion.yrel;
        Buffer(DIMOFS_Y, static_cast<DWORD>(event.motion.yrel), event.motion.timestamp);
      }
      break;
    case SDL_MOUSEWHEEL:
    {
      if (!IsOurWindow(event.wheel.windowID))
        return;
      int32_t notches = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        notches = -notches;
      if (notches != 0)
      {
        m_Mouse.lZ += notches * DI_WHEEL_DELTA;
        Buffer(DIMOFS_Z, static_cast<DWORD>(notches * DI_WHEEL_DELTA), event.wheel.timestamp);
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
      if (!IsOurWindow(event.button.windowID))
        return;
      int index = ToButtonIndex(event.button.button);
      if (index < 0)
        return;
      BYTE value = event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0x00;
      m_Mouse.rgbButtons[index] = value;
      Buffer(DIMOFS_BUTTON0 + static_cast<DWORD>(index), value, event.button.timestamp);
      break;
    }
    default: break;
    }
  }

  void SeeKeyboard(const SDL_Event& event)
  {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
      return;
    if (!IsOurWindow(event.key.windowID) || event.key.repeat)
      return;
    uint8_t code = ToKeyCode(event.key.keysym.scancode);
    if (code != 0)
      Buffer(code, event.type == SDL_KEYDOWN ? 0x80 : 0x00, event.key.timestamp);
  }

  static int Watch(void* self, SDL_Event* event)
  {
    static_cast<STATE*>(self)->See(*event);
    return 1;
  }
};

// --- the input object --------------------------------------------------------

HRESULT DirectInputCreateEx(void*, DWORD version, const INPUT_GUID& iid, void** result, void* outer)
{
  if (!result)
    return DIERR_INVALIDPARAM;
  *result = nullptr;
  if (outer)
    return DIERR_NOINTERFACE;
  if (!(iid == IID_IDirectInput7A))
    return DIERR_NOINTERFACE;
  if (version != DIRECTINPUT_VERSION_7)
    return DIERR_OLDDIRECTINPUTVERSION;
  if (!BeginEventUse())
    return DIERR_GENERIC;
  *result = new IDirectInput7A();
  return DI_OK;
}

IDirectInput7A::~IDirectInput7A()
{
  EndEventUse();
}

ULONG IDirectInput7A::AddRef()
{
  return ++m_References;
}

ULONG IDirectInput7A::Release()
{
  ULONG left = --m_References;
  if (left == 0)
    delete this;
  return left;
}

HRESULT IDirectInput7A::CreateDeviceEx(const INPUT_GUID& device, const INPUT_GUID& iid, void** result,
                                       void* outer)
{
  if (!result)
    return DIERR_INVALIDPARAM;
  *result = nullptr;
  if (outer || !(iid == IID_IDirectInputDevice7A))
    return DIERR_NOINTERFACE;
  DWORD kind = 0;
  if (device == GUID_SysKeyboard)
    kind = DIDEVTYPE_KEYBOARD;
  else if (device == GUID_SysMouse)
    kind = DIDEVTYPE_MOUSE;
  else
    return DIERR_DEVICENOTREG; // no joystick is attached here
  *result = new IDirectInputDevice7A(kind);
  return DI_OK;
}

// --- devices -----------------------------------------------------------------

IDirectInputDevice7A::IDirectInputDevice7A(DWORD kind) : m_State(new STATE)
{
  m_State->m_Kind = kind;
  BeginEventUse();
  SDL_AddEventWatch(&STATE::Watch, m_State);
}

IDirectInputDevice7A::~IDirectInputDevice7A()
{
  SDL_DelEventWatch(&STATE::Watch, m_State);
  EndEventUse();
  delete m_State;
}

ULONG IDirectInputDevice7A::AddRef()
{
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  return ++m_State->m_References;
}

ULONG IDirectInputDevice7A::Release()
{
  ULONG left;
  {
    std::lock_guard<std::mutex> lock(m_State->m_Lock);
    left = --m_State->m_References;
  }
  if (left == 0)
    delete this;
  return left;
}

HRESULT IDirectInputDevice7A::GetCapabilities(DIDEVCAPS* caps)
{
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
    return DIERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof(DIDEVCAPS));
  caps->dwSize = sizeof(DIDEVCAPS);
  caps->dwFlags = DIDC_ATTACHED;
  caps->dwDevType = m_State->m_Kind;
  if (m_State->m_Kind == DIDEVTYPE_MOUSE)
  {
    caps->dwAxes = 3;
    caps->dwButtons = 4;
  }
  else
  {
    caps->dwButtons = 128;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice7A::SetCooperativeLevel(HWND window, DWORD flags)
{
  bool oneMode = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
  bool oneGround = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
  if (!oneMode || !oneGround)
    return DIERR_INVALIDPARAM;
  if ((flags & DISCL_FOREGROUND) && !window)
    return DIERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  m_State->m_Window = window;
  m_State->m_Level = flags;
  SDL_Window* native = window ? static_cast<SDL_Window*>(window->GetNativeHandle()) : nullptr;
  m_State->m_WindowId = native ? SDL_GetWindowID(native) : 0;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::SetDataFormat(const DIDATAFORMAT* format)
{
  if (!format || format->m_Kind != m_State->m_Kind)
    return DIERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (m_State->m_Acquired)
    return DIERR_ACQUIRED;
  m_State->m_Format = format;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::SetProperty(DIPROPERTY property, const DIPROPHEADER* header)
{
  if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
    return DIERR_INVALIDPARAM;
  if (property != DIPROP_BUFFERSIZE || header->dwHow != DIPH_DEVICE || header->dwObj != 0 ||
      header->dwSize != sizeof(DIPROPDWORD))
    return DIERR_INVALIDPARAM;
  const DIPROPDWORD* value = reinterpret_cast<const DIPROPDWORD*>(header);
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (m_State->m_Acquired)
    return DIERR_ACQUIRED;
  m_State->m_BufferSize = value->dwData;
  m_State->m_Buffer.clear();
  m_State->m_Overflow = false;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::Acquire()
{
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (!m_State->m_Format)
    return DIERR_INVALIDPARAM;
  if (m_State->m_Acquired)
    return S_FALSE;
  m_State->m_Acquired = true;
  m_State->m_Lost = false;
  m_State->m_Mouse.lX = m_State->m_Mouse.lY = m_State->m_Mouse.lZ = 0;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::Unacquire()
{
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (!m_State->m_Acquired)
    return DI_NOEFFECT;
  m_State->m_Acquired = false;
  m_State->m_Buffer.clear();
  m_State->m_Overflow = false;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::GetDeviceState(DWORD size, void* data)
{
  if (!data)
    return DIERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (!m_State->m_Format || size != m_State->m_Format->m_DataSize)
    return DIERR_INVALIDPARAM;
  if (!m_State->m_Acquired)
  {
    HRESULT result = m_State->m_Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    m_State->m_Lost = false;
    return result;
  }
  if (m_State->m_Kind == DIDEVTYPE_KEYBOARD)
  {
    uint8_t* keys = static_cast<uint8_t*>(data);
    std::memset(keys, 0, 256);
    int count = 0;
    const Uint8* pressed = SDL_GetKeyboardState(&count);
    for (int code = 0; pressed && code < count; ++code)
    {
      uint8_t key = ToKeyCode(static_cast<SDL_Scancode>(code));
      if (key != 0 && pressed[code])
        keys[key] = 0x80;
    }
    return DI_OK;
  }
  // The mouse: motion since the previous read, and the buttons.
  std::memcpy(data, &m_State->m_Mouse, sizeof(DIMOUSESTATE));
  m_State->m_Mouse.lX = m_State->m_Mouse.lY = m_State->m_Mouse.lZ = 0;
  return DI_OK;
}

HRESULT IDirectInputDevice7A::GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                            DWORD flags)
{
  if (!count || objectDataSize < sizeof(DIDEVICEOBJECTDATA) || flags != 0)
    return DIERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_State->m_Lock);
  if (!m_State->m_Format)
    return DIERR_NOTINITIALIZED;
  if (m_State->m_BufferSize == 0)
    return DIERR_NOTBUFFERED;
  if (!m_State->m_Acquired)
  {
    *count = 0;
    HRESULT result = m_State->m_Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    m_State->m_Lost = false;
    return result;
  }
  DWORD wanted = *count;
  DWORD taken = 0;
  uint8_t* out = reinterpret_cast<uint8_t*>(data);
  while (taken < wanted && !m_State->m_Buffer.empty())
  {
    if (out)
    {
      std::memset(out + static_cast<size_t>(taken) * objectDataSize, 0, objectDataSize);
      std::memcpy(out + static_cast<size_t>(taken) * objectDataSize, &m_State->m_Buffer.front(),
                  sizeof(DIDEVICEOBJECTDATA));
    }
    m_State->m_Buffer.pop_front();
    ++taken;
  }
  *count = taken;
  HRESULT result = m_State->m_Overflow ? DI_BUFFEROVERFLOW : DI_OK;
  m_State->m_Overflow = false;
  return result;
}
