/*
 * Opens the system keyboard and mouse through DirectInput 7 and reads them by polling. Initialise
 * creates the input object, then creates, acquires and polls each device in turn; a device that
 * fails leaves its pointer null, and later calls on it return 0 or null. The keyboard is read as a
 * whole state, the mouse as a run of buffered events, and both write into a pair of buffers that
 * alternate. Release may run more than once, from the global object table and again from the
 * destructor.
 */
#include "app/input_library.h"

#include <cstring>

#include "core/global_tables.h"

INPUT_LIBRARY g_InputLibrary;

namespace
{
// The devices go in their place in the order of the program's global objects.
const bool g_InputLibraryHooked =
  RegisterGlobalObject(GLOBAL_SLOT_INPUT_LIBRARY, nullptr, [] { g_InputLibrary.Release(); });
} // namespace

namespace
{
// Moves to the other entry of a pair; the entry returned is the one to fill.
template <typename T> T* Swap(T* first, T* second, T*& current)
{
  // Any value other than first selects first, so two calls in a row come back to the same entry.
  current = current == first ? second : first;
  return current;
}
} // namespace

INPUT_LIBRARY::INPUT_LIBRARY()
{
  std::memset(m_KeyStates, 0, sizeof m_KeyStates);
  std::memset(m_MouseStates, 0, sizeof m_MouseStates);
  std::memset(m_JoystickStates, 0, sizeof m_JoystickStates);
  // Starting on entry 1 makes the first poll fill entry 0, with the zeroed entry 1 standing as the
  // state before it.
  m_KeyState = m_KeyStates[1];
  m_MouseState = &m_MouseStates[1];
  m_JoystickState = m_JoystickStates[1];
}

INPUT_LIBRARY::~INPUT_LIBRARY()
{
  Release();
}

int INPUT_LIBRARY::Initialise(HWND window, HINSTANCE instance)
{
  return Initialise(window, instance, FOREGROUND);
}

int INPUT_LIBRARY::Initialise(HWND window, HINSTANCE instance, uint32_t flags)
{
  // The window and flags are stored before any device is made, because CreateDevice reads both for
  // the cooperative level.
  m_Window = window;
  m_Instance = instance;
  m_Flags = flags;
  void* created = nullptr;
  if (FAILED(DirectInputCreateEx(instance, DIRECTINPUT_VERSION_7, IID_IDirectInput7A, &created, nullptr)))
    return 0;
  m_DirectInput = static_cast<IDirectInput7A*>(created);
  if (CreateKeyboard())
  {
    AcquireKeyboard();
    PollKeyboard();
  }
  if (CreateMouse())
  {
    AcquireMouse();
    PollMouse();
  }
  if (CreateJoystick())
  {
    AcquireJoystick();
    PollJoystick();
  }
  return 1;
}

int INPUT_LIBRARY::CreateDevice(const INPUT_GUID& device, const DIDATAFORMAT& format, IDirectInputDevice7A** result)
{
  *result = nullptr;
  if (!m_DirectInput)
    return 0;
  void* created = nullptr;
  if (FAILED(m_DirectInput->CreateDeviceEx(device, IID_IDirectInputDevice7A, &created, nullptr)))
    return 0;
  IDirectInputDevice7A* made = static_cast<IDirectInputDevice7A*>(created);
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof caps;
  bool usable = SUCCEEDED(made->GetCapabilities(&caps));
  if (usable)
  {
    DWORD level = ((m_Flags & FOREGROUND) ? DISCL_FOREGROUND : DISCL_BACKGROUND) |
                  ((m_Flags & EXCLUSIVE) ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE);
    made->SetCooperativeLevel(m_Window, level);
    usable = SUCCEEDED(made->SetDataFormat(&format));
  }
  if (usable)
  {
    // GetDeviceData has nothing to read unless a buffer size is set, and DirectInput takes this
    // property only while the device is unacquired, so it is set here, before any Acquire.
    DIPROPDWORD buffer = {};
    buffer.diph.dwSize = sizeof(DIPROPDWORD);
    buffer.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = BUFFERED_EVENTS;
    usable = SUCCEEDED(made->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph));
  }
  // A device that cannot be set up is given back, so that it counts as absent.
  if (!usable)
  {
    made->Release();
    return 0;
  }
  *result = made;
  return 1;
}

int INPUT_LIBRARY::CreateKeyboard()
{
  return CreateDevice(GUID_SysKeyboard, c_dfDIKeyboard, &m_Keyboard);
}

int INPUT_LIBRARY::CreateMouse()
{
  return CreateDevice(GUID_SysMouse, c_dfDIMouse, &m_Mouse);
}

int INPUT_LIBRARY::CreateJoystick()
{
  return 0;
}

int INPUT_LIBRARY::AcquireKeyboard()
{
  return m_Keyboard && m_Keyboard->Acquire() == DI_OK ? 1 : 0;
}

int INPUT_LIBRARY::AcquireJoystick()
{
  return m_Joystick && m_Joystick->Acquire() == DI_OK ? 1 : 0;
}

int INPUT_LIBRARY::AcquireMouse()
{
  HRESULT result = m_Mouse ? m_Mouse->Acquire() : DIERR_NOTINITIALIZED;
  // S_FALSE means the mouse was already acquired, so it counts as success and keeps the flag set.
  if (m_Mouse && (result == DI_OK || result == S_FALSE))
  {
    m_Flags |= MOUSE_ACQUIRED;
    return 1;
  }
  m_Flags &= ~MOUSE_ACQUIRED;
  return 0;
}

int INPUT_LIBRARY::UnacquireKeyboard()
{
  return m_Keyboard && m_Keyboard->Unacquire() == DI_OK ? 1 : 0;
}

int INPUT_LIBRARY::UnacquireMouse()
{
  return m_Mouse && m_Mouse->Unacquire() == DI_OK ? 1 : 0;
}

int INPUT_LIBRARY::UnacquireJoystick()
{
  return m_Joystick && m_Joystick->Unacquire() == DI_OK ? 1 : 0;
}

const uint8_t* INPUT_LIBRARY::PollState(IDirectInputDevice7A* device, uint8_t* first, uint8_t* second,
                                        uint8_t*& current, DWORD size)
{
  if (!device)
    return nullptr;
  // The switch comes before the read, so the state handed out by the last poll is not overwritten
  // by this one.
  uint8_t* state = Swap(first, second, current);
  if (FAILED(device->GetDeviceState(size, state)))
  {
    // A lost device is taken back for the next poll.
    device->Acquire();
    return nullptr;
  }
  return state;
}

const uint8_t* INPUT_LIBRARY::PollKeyboard()
{
  return PollState(m_Keyboard, m_KeyStates[0], m_KeyStates[1], m_KeyState, KEY_STATE_SIZE);
}

const MOUSE_RECORD* INPUT_LIBRARY::PollMouse()
{
  if (!(m_Flags & MOUSE_ACQUIRED) && !AcquireMouse())
    return nullptr;
  if (!m_Mouse)
    return nullptr;
  // Taken before Swap moves m_MouseState, since the button bytes are copied from this record.
  MOUSE_RECORD* previous = m_MouseState;
  MOUSE_RECORD* record = Swap(&m_MouseStates[0], &m_MouseStates[1], m_MouseState);
  record->m_X = record->m_Y = record->m_Z = 0;
  // Events report only changes, so a button held since an earlier poll must be carried over, while
  // motion starts again from zero.
  std::memcpy(record->m_Buttons, previous->m_Buttons, sizeof record->m_Buttons);
  // With X +3, X -1, button 0 down (0x80) and X +5 waiting, this poll returns X = 2 with button 0
  // at 0x80; the +5 stays buffered for the next poll.
  for (;;)
  {
    DIDEVICEOBJECTDATA event = {};
    // Holds the room for events on the way in and the number read on the way out; 0 means the
    // buffer is empty.
    DWORD count = 1;
    if (FAILED(m_Mouse->GetDeviceData(sizeof event, &event, &count, 0)))
    {
      // Motion summed before the failure is still returned. If this acquire fails too, the flag is
      // cleared and the next poll tries again before reading.
      AcquireMouse();
      return record;
    }
    if (count == 0)
      return record;
    // Motion is signed but arrives in an unsigned field: 0xFFFFFFFF becomes -1.
    int32_t value = static_cast<int32_t>(event.dwData);
    switch (event.dwOfs)
    {
    case DIMOFS_X: record->m_X += value; break;
    case DIMOFS_Y: record->m_Y += value; break;
    case DIMOFS_Z: record->m_Z += value; break;
    case DIMOFS_BUTTON0:
    case DIMOFS_BUTTON1:
    case DIMOFS_BUTTON2:
    case DIMOFS_BUTTON3:
      // A button ends the poll: what follows it belongs to the next one.
      record->m_Buttons[event.dwOfs - DIMOFS_BUTTON0] = static_cast<uint8_t>(event.dwData & 0xFF);
      return record;
    default: break;
    }
  }
}

const uint8_t* INPUT_LIBRARY::PollJoystick()
{
  return PollState(m_Joystick, m_JoystickStates[0], m_JoystickStates[1], m_JoystickState, JOYSTICK_STATE_SIZE);
}

int INPUT_LIBRARY::Release()
{
  // Devices go before the object that created them, and each pointer is cleared so that a second
  // call finds nothing to release.
  for (IDirectInputDevice7A** device : {&m_Keyboard, &m_Mouse, &m_Joystick})
  {
    if (*device)
    {
      (*device)->Unacquire();
      (*device)->Release();
      *device = nullptr;
    }
  }
  if (m_DirectInput)
  {
    m_DirectInput->Release();
    m_DirectInput = nullptr;
  }
  return 1;
}
