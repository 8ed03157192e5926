/*
 * Exercises the DirectInput 7 interfaces by pushing made-up SDL events and reading them back
 * through a device, as buffered items or as immediate state. A fixture creates the input object
 * and one device and applies its settings; the test then acquires the device, pushes events and
 * reads. That order matters, because settings are refused while a device is acquired and events
 * from before that point are not reported. The tests share SDL's event queue, so the fixture
 * empties it when it goes away.
 */
#include "platform/input/direct_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace
{
// Owns one reference to each object. Both pointers start as null because Open may stop half way,
// and the destructor then releases only what was made.
struct INPUT_OBJECTS
{
  IDirectInput7A* m_Input = nullptr;
  IDirectInputDevice7A* m_Device = nullptr;

  ~INPUT_OBJECTS()
  {
    // The device goes before the input object that created it.
    if (m_Device)
      m_Device->Release();
    if (m_Input)
      m_Input->Release();
    // Events a test pushed but never read would otherwise reach the device of the next test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // Results are left in the members because the ASSERT macros need a function that returns void.
  // The device is configured but not acquired, so a test can still look at the state before that.
  void Open(const INPUT_GUID& device, const DIDATAFORMAT& format, DWORD bufferSize, HWND window, DWORD level)
  {
    void* made = nullptr;
    ASSERT_EQ(DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION_7, IID_IDirectInput7A, &made, nullptr), DI_OK);
    m_Input = static_cast<IDirectInput7A*>(made);
    ASSERT_EQ(m_Input->CreateDeviceEx(device, IID_IDirectInputDevice7A, &made, nullptr), DI_OK);
    m_Device = static_cast<IDirectInputDevice7A*>(made);
    ASSERT_EQ(m_Device->SetCooperativeLevel(window, level), DI_OK);
    ASSERT_EQ(m_Device->SetDataFormat(&format), DI_OK);
    // DIPH_DEVICE with an object of 0 addresses the device as a whole. The value counts items, not
    // bytes: a size of 2 holds two motions.
    DIPROPDWORD size = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
    ASSERT_EQ(m_Device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  }
};

// Only the scan code is filled in, as the device reports keys by position. The default window 0
// stands for no window, which suits background devices.
void PushKey(SDL_Scancode code, bool down, uint32_t windowId = 0)
{
  SDL_Event event = {};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = windowId;
  event.key.keysym.scancode = code;
  SDL_PushEvent(&event);
}

void PushMotion(int dx, int dy, uint32_t windowId = 0)
{
  SDL_Event event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = windowId;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  SDL_PushEvent(&event);
}
} // namespace

TEST(DIRECT_INPUT, RefusesOtherVersionsAndInterfaces)
{
  // Starting from a non-null value shows that the failed call clears the pointer and does not
  // merely leave it alone.
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(DirectInputCreateEx(nullptr, 0x0500, IID_IDirectInput7A, &made, nullptr), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION_7, IID_IDirectInputDevice7A, &made, nullptr),
            DIERR_NOINTERFACE);
  ASSERT_EQ(DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION_7, IID_IDirectInput7A, &made, nullptr), DI_OK);
  // The pointer is copied out first, since the refused device below sets `made` to null.
  IDirectInput7A* input = static_cast<IDirectInput7A*>(made);
  EXPECT_EQ(input->CreateDeviceEx(GUID_Joystick, IID_IDirectInputDevice7A, &made, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(made, nullptr);
  // A count of 0 shows that the refused device kept no reference to the input object.
  EXPECT_EQ(input->Release(), 0u);
}

TEST(DIRECT_INPUT, DevicesReportTheirCapabilitiesAndCheckTheirSetUp)
{
  INPUT_OBJECTS objects;
  objects.Open(GUID_SysMouse, c_dfDIMouse, 4, nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(objects.m_Device->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwDevType, static_cast<DWORD>(DIDEVTYPE_MOUSE));
  EXPECT_EQ(caps.dwFlags & DIDC_ATTACHED, static_cast<DWORD>(DIDC_ATTACHED));
  // The format must suit the kind of device, so the keyboard layout is refused for a mouse.
  EXPECT_EQ(objects.m_Device->SetDataFormat(&c_dfDIKeyboard), DIERR_INVALIDPARAM);
  // Foreground access depends on a window's focus and cannot do without a window. The next call is
  // refused for asking for both exclusive and shared access.
  EXPECT_EQ(objects.m_Device->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE),
            DIERR_INVALIDPARAM);
  EXPECT_EQ(objects.m_Device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
            DIERR_INVALIDPARAM);
  // Settings are fixed while acquired.
  ASSERT_EQ(objects.m_Device->Acquire(), DI_OK);
  // Acquiring does not count up: the second call changes nothing, and a single Unacquire below
  // undoes both.
  EXPECT_EQ(objects.m_Device->Acquire(), S_FALSE);
  EXPECT_EQ(objects.m_Device->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
  EXPECT_EQ(objects.m_Device->Unacquire(), DI_OK);
  EXPECT_EQ(objects.m_Device->Unacquire(), DI_NOEFFECT);
}

TEST(DIRECT_INPUT, BuffersOnlyWhileAcquiredAndReportsOverflow)
{
  INPUT_OBJECTS objects;
  objects.Open(GUID_SysMouse, c_dfDIMouse, 2, nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  DIDEVICEOBJECTDATA data[4] = {};
  DWORD count = 4;
  // This motion comes before Acquire and must never show up, neither in the buffer nor in the sum
  // read at the end.
  PushMotion(5, 0);
  EXPECT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_NOTACQUIRED);
  ASSERT_EQ(objects.m_Device->Acquire(), DI_OK);
  PushMotion(1, 0);
  PushMotion(2, 0);
  PushMotion(3, 0); // no room: dropped
  // The count goes in as room and comes out as items returned, so it has to be set again before
  // each read.
  count = 4;
  // Overflow is reported along with the data: the two oldest items are still delivered and the
  // newest is missing. The read after this one returns DI_OK, so the report is given once.
  EXPECT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(data[0].dwOfs, static_cast<DWORD>(DIMOFS_X));
  EXPECT_EQ(static_cast<int32_t>(data[0].dwData), 1);
  EXPECT_EQ(static_cast<int32_t>(data[1].dwData), 2);
  EXPECT_LT(data[0].dwSequence, data[1].dwSequence);
  count = 4;
  EXPECT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
  EXPECT_EQ(count, 0u);
  // The immediate state sums the motion since the last read.
  DIMOUSESTATE state = {};
  ASSERT_EQ(objects.m_Device->GetDeviceState(sizeof state, &state), DI_OK);
  // The sum is 1 + 2 + 3 = 6: the motion that found no room in the buffer still counts here, while
  // the 5 from before Acquire does not. Reading resets the axes, so the second read gives 0.
  EXPECT_EQ(state.lX, 6);
  ASSERT_EQ(objects.m_Device->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
}

TEST(DIRECT_INPUT, KeyboardBuffersScanCodes)
{
  INPUT_OBJECTS objects;
  objects.Open(GUID_SysKeyboard, c_dfDIKeyboard, 8, nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  ASSERT_EQ(objects.m_Device->Acquire(), DI_OK);
  PushKey(SDL_SCANCODE_ESCAPE, true);
  PushKey(SDL_SCANCODE_LEFT, true);
  PushKey(SDL_SCANCODE_ESCAPE, false);
  DIDEVICEOBJECTDATA data[4] = {};
  DWORD count = 4;
  ASSERT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(data[0].dwOfs, static_cast<DWORD>(DIK_ESCAPE));
  // A press sets the high bit of the data and a release gives 0; the offset is the key's DIK code.
  EXPECT_EQ(data[0].dwData, 0x80u);
  EXPECT_EQ(data[1].dwOfs, static_cast<DWORD>(DIK_LEFT));
  EXPECT_EQ(data[2].dwOfs, static_cast<DWORD>(DIK_ESCAPE));
  EXPECT_EQ(data[2].dwData, 0u);
  uint8_t keys[256];
  EXPECT_EQ(objects.m_Device->GetDeviceState(sizeof keys, keys), DI_OK);
  // The size must match the data format, 256 bytes for the keyboard, so a smaller buffer is
  // refused and not partly filled.
  EXPECT_EQ(objects.m_Device->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
}

TEST(DIRECT_INPUT, AForegroundDeviceSeesOnlyItsWindowAndIsLostWithItsFocus)
{
  HWND window = PLATFORM_WINDOW::Create("input", 64, 64, PLATFORM_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  SDL_GL_LoadLibrary(nullptr); // kept loaded, so that the leak checker can name its allocations
  uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
  {
    // The inner scope releases the device before the window it is tied to is destroyed.
    INPUT_OBJECTS objects;
    objects.Open(GUID_SysMouse, c_dfDIMouse, 8, window, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_EQ(objects.m_Device->Acquire(), DI_OK);
    // An id that is not the device's window; only the second motion may arrive, which is why one
    // item with the value 4 is expected.
    PushMotion(9, 0, id + 1000);
    PushMotion(4, 0, id);
    DIDEVICEOBJECTDATA data[4] = {};
    DWORD count = 4;
    ASSERT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(static_cast<int32_t>(data[0].dwData), 4);

    // The loss of focus is only another queued event, so the device learns of it at its next read.
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = id;
    SDL_PushEvent(&focus);
    count = 4;
    // The loss is reported once as DIERR_INPUTLOST; from then on the device is simply not
    // acquired. It does not recover by itself: the caller has to acquire it again, as the last
    // call does.
    EXPECT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_INPUTLOST);
    EXPECT_EQ(objects.m_Device->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_NOTACQUIRED);
    EXPECT_EQ(objects.m_Device->Acquire(), DI_OK);
  }
  PLATFORM_WINDOW::Destroy(window);
}
