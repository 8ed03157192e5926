// The keyboard focus and key state that events entering SDL's queue give:
// what a headless run (no window manager, no keyboard) sees of a user.
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace
{
class WINDOW_FOCUS_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Window = PLATFORM_WINDOW::Create("focus", 64, 48, PLATFORM_WINDOW_HIDDEN);
    if (!m_Window)
      GTEST_SKIP() << "no video";
    ForgetInputEvents();
  }
  void TearDown() override
  {
    ForgetInputEvents();
    PLATFORM_WINDOW::Destroy(m_Window);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DropQueuedMessages(nullptr);
  }
  uint32_t NativeId() const { return SDL_GetWindowID(static_cast<SDL_Window*>(m_Window->GetNativeHandle())); }
  void PushKey(SDL_EventType type, SDL_Keycode sym, SDL_Scancode scancode)
  {
    SDL_Event key = {};
    key.type = type;
    key.key.windowID = NativeId();
    key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    key.key.keysym.sym = sym;
    key.key.keysym.scancode = scancode;
    SDL_PushEvent(&key);
  }
  static bool Down(uint32_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

  HWND m_Window = nullptr;
};
} // namespace

TEST_F(WINDOW_FOCUS_TEST, KeysPushedIntoTheQueueAreDownUntilTheirRelease)
{
  ASSERT_FALSE(Down('W'));
  PushKey(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
  EXPECT_TRUE(Down('W'));
  EXPECT_FALSE(Down('S'));
  // The window's messages carry it too.
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, m_Window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>('W'));
  PushKey(SDL_KEYUP, SDLK_w, SDL_SCANCODE_W);
  EXPECT_FALSE(Down('W'));

  // Either Shift stands for the generic key, each side for its own.
  PushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
  EXPECT_TRUE(Down(VK_SHIFT));
  EXPECT_TRUE(Down(VK_RSHIFT));
  EXPECT_FALSE(Down(VK_LSHIFT));
  PushKey(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
  PushKey(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
  EXPECT_TRUE(Down(VK_SHIFT)); // the left one is still held
  PushKey(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
  EXPECT_FALSE(Down(VK_SHIFT));
}

TEST_F(WINDOW_FOCUS_TEST, TheLayersOwnPushesGiveKeysButtonsAndFocus)
{
  ASSERT_TRUE(PushKeyEvent(m_Window, VK_OEM_COMMA, true));
  EXPECT_TRUE(Down(VK_OEM_COMMA));
  ASSERT_TRUE(PushKeyEvent(m_Window, VK_LMENU, true));
  EXPECT_TRUE(Down(VK_MENU));
  EXPECT_TRUE(Down(VK_LMENU));
  ASSERT_TRUE(PushKeyEvent(m_Window, VK_MBUTTON, true));
  EXPECT_TRUE(Down(VK_MBUTTON));
  ASSERT_TRUE(PushKeyEvent(m_Window, VK_MBUTTON, false));
  EXPECT_FALSE(Down(VK_MBUTTON));
  // A code no key gives cannot be pushed.
  EXPECT_FALSE(PushKeyEvent(m_Window, 0xE8, true));

  ForgetInputEvents();
  EXPECT_FALSE(Down(VK_OEM_COMMA));
}

TEST_F(WINDOW_FOCUS_TEST, TheForegroundWindowFollowsFocusEvents)
{
  // A headless driver gives no window the focus of its own accord.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  ASSERT_TRUE(PushFocusEvent(m_Window, true));
  EXPECT_EQ(GetForegroundWindow(), m_Window);
  EXPECT_FALSE(IsChild(m_Window, m_Window));

  // Losing another window's focus leaves this one's.
  HWND other = PLATFORM_WINDOW::Create("other", 32, 32, PLATFORM_WINDOW_HIDDEN);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(PushFocusEvent(other, false));
  EXPECT_EQ(GetForegroundWindow(), m_Window);
  ASSERT_TRUE(PushFocusEvent(other, true));
  EXPECT_EQ(GetForegroundWindow(), other);
  // A window that is gone has no focus.
  PLATFORM_WINDOW::Destroy(other);
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  ASSERT_TRUE(PushFocusEvent(m_Window, true));
  ASSERT_TRUE(PushFocusEvent(m_Window, false));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_FALSE(PushFocusEvent(nullptr, true));
}
