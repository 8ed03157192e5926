#pragma once
// The keyboard and mouse, opened at start-up. Keys reach the program as window
// messages; the keyboard is read once when opened. The mouse is acquired while
// the application is active, and the interface polls the motion and buttons
// gathered since its last poll.

#include <cstdint>

#include "platform/input/direct_input.h"
#include "platform/window/window_class.h"

// One poll of the mouse: summed relative motion and the four button bytes
// (high bit set while pressed).
struct MOUSE_RECORD
{
  int32_t m_X;
  int32_t m_Y;
  int32_t m_Z;
  uint8_t m_Buttons[4];
};
static_assert(sizeof(MOUSE_RECORD) == 16);

class INPUT_LIBRARY
{
public:
  // Flag bits.
  enum : uint32_t
  {
    FOREGROUND = 0x1,
    EXCLUSIVE = 0x2,
    MOUSE_ACQUIRED = 0x4,
  };
  static constexpr int KEY_STATE_SIZE = 256;
  static constexpr int JOYSTICK_STATE_SIZE = 80;
  static constexpr uint32_t BUFFERED_EVENTS = 128;

  INPUT_LIBRARY();
  ~INPUT_LIBRARY();
  INPUT_LIBRARY(const INPUT_LIBRARY&) = delete;
  INPUT_LIBRARY& operator=(const INPUT_LIBRARY&) = delete;

  // Foreground and non-exclusive.
  int Initialise(HWND window, HINSTANCE instance);
  // 0 only when the input object cannot be created; devices that cannot be
  // opened stay absent.
  int Initialise(HWND window, HINSTANCE instance, uint32_t flags);
  int CreateKeyboard();
  int CreateMouse();
  // No joystick is ever opened.
  int CreateJoystick();
  int AcquireKeyboard();
  int AcquireMouse();
  int AcquireJoystick();
  int UnacquireKeyboard();
  int UnacquireMouse();
  int UnacquireJoystick();
  // The state just read, or null. Each pair of buffers is used in turn, so the
  // other one holds the previous state.
  const uint8_t* PollKeyboard();
  // Reads buffered mouse events up to and including the first button event,
  // so that a press and a release in one frame come out in two polls.
  const MOUSE_RECORD* PollMouse();
  const uint8_t* PollJoystick();
  int Release();

  uint32_t GetFlags() const { return m_Flags; }
  bool HasKeyboard() const { return m_Keyboard != nullptr; }
  bool HasMouse() const { return m_Mouse != nullptr; }

private:
  int CreateDevice(const INPUT_GUID& device, const DIDATAFORMAT& format, IDirectInputDevice7A** result);
  // Reads a device's immediate state into the other buffer of its pair.
  const uint8_t* PollState(IDirectInputDevice7A* device, uint8_t* first, uint8_t* second, uint8_t*& current,
                           DWORD size);

  HWND m_Window = nullptr;
  HINSTANCE m_Instance = nullptr;
  uint32_t m_Flags = 0;
  IDirectInput7A* m_DirectInput = nullptr;
  IDirectInputDevice7A* m_Keyboard = nullptr;
  IDirectInputDevice7A* m_Mouse = nullptr;
  IDirectInputDevice7A* m_Joystick = nullptr;
  uint8_t m_KeyStates[2][KEY_STATE_SIZE];
  uint8_t* m_KeyState;
  MOUSE_RECORD m_MouseStates[2];
  MOUSE_RECORD* m_MouseState;
  uint8_t m_JoystickStates[2][JOYSTICK_STATE_SIZE];
  uint8_t* m_JoystickState;
};

// The one input library of the program.
extern INPUT_LIBRARY g_InputLibrary;
