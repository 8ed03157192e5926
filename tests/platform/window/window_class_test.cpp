/*
 * Registers a window class, drives a window of it with SDL events and Win32-style calls, and
 * checks both what its procedure receives and what the calls report. Pushed events pass from SDL's
 * queue into the message queue as PeekMessageA reads it; Pump dispatches them to the recording
 * procedure, which appends to g_Seen and then lets the default procedure act. Some tests stop
 * earlier and look at the peeked messages themselves. The class must be registered before the
 * window is created and can be unregistered only after the window is gone. A separate test covers
 * the instance lock, which needs no window.
 */
#include "platform/window/message_queue.h"
#include "platform/window/instance_lock.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window_class.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/temp_folder.h"

namespace
{
struct SEEN_MESSAGE
{
  HWND m_Window;
  UINT m_Message;
  WPARAM m_WParam;
  LPARAM m_LParam;
};

// Global because the window procedure is a plain function with no way to the fixture; SetUp
// empties it for the next test.
std::vector<SEEN_MESSAGE> g_Seen;

// Recording comes before the default handling, so a message that the default procedure sends in
// turn is listed after its cause: WM_CLOSE, then WM_DESTROY.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  g_Seen.push_back({window, message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// One registered class and a window of it, gone with the fixture.
class WINDOW_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_Seen.clear();
    DropQueuedMessages(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &RecordingProcedure;
    windowClass.lpszClassName = "TestClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    // The class was registered as TestClass, so creation works only if class names are matched
    // without regard to case.
    m_Window = CreateWindowExA(0, "testclass", "Test", WS_POPUP, 10, 20, 320, 200, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(m_Window, nullptr);
  }
  void TearDown() override
  {
    // Tests may have destroyed the window already. It has to go before the class, which cannot be
    // unregistered while a window of it exists.
    if (IsWindow(m_Window))
      DestroyWindow(m_Window);
    UnregisterClassA("TestClass", nullptr);
    DropQueuedMessages(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  uint32_t WindowId() const { return SDL_GetWindowID(static_cast<SDL_Window*>(m_Window->GetNativeHandle())); }

  // Takes the SDL events into the queue and dispatches everything there.
  void Pump()
  {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
      // WM_QUIT belongs to no window, so it is not dispatched; the loop goes on until the queue is
      // empty.
      if (message.message == WM_QUIT)
        continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  std::vector<UINT> SeenMessages(UINT first, UINT last) const
  {
    std::vector<UINT> messages;
    for (const SEEN_MESSAGE& seen : g_Seen)
      if (seen.m_Message >= first && seen.m_Message <= last)
        messages.push_back(seen.m_Message);
    return messages;
  }

  HWND m_Window = nullptr;
};
} // namespace

TEST_F(WINDOW_TEST, ClassesAreKnownByNameAndOutliveNoWindow)
{
  WNDCLASSEXA known = {};
  ASSERT_TRUE(GetClassInfoExA(nullptr, "TESTCLASS", &known));
  EXPECT_EQ(known.lpfnWndProc, &RecordingProcedure);
  // Starting from a valid class, each refusal below can only come from the one thing wrong with
  // it: first the taken name, then the missing procedure.
  WNDCLASSEXA again = known;
  again.lpszClassName = "TestClass";
  EXPECT_EQ(RegisterClassExA(&again), 0); // a name registers once
  again.lpszClassName = "Other";
  again.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassExA(&again), 0); // a class needs a procedure
  EXPECT_FALSE(UnregisterClassA("TestClass", nullptr)); // its window still exists
  EXPECT_EQ(CreateWindowExA(0, "Unknown", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowA("TestClass", nullptr), m_Window);
  ASSERT_FALSE(g_Seen.empty());
  EXPECT_EQ(g_Seen.front().m_Message, static_cast<UINT>(WM_CREATE));
}

TEST_F(WINDOW_TEST, DestroyingSendsDestroyAndDropsQueuedMessages)
{
  // This message is never pumped. It must vanish with the window, which the peek for any window
  // below confirms.
  ASSERT_TRUE(PostMessageA(m_Window, WM_USER, 1, 2));
  ASSERT_TRUE(DestroyWindow(m_Window));
  EXPECT_FALSE(IsWindow(m_Window));
  EXPECT_EQ(g_Seen.back().m_Message, static_cast<UINT>(WM_DESTROY));
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_FALSE(PostMessageA(m_Window, WM_USER, 0, 0));
  // With its only window gone the class can be unregistered here, so TearDown's own call finds
  // nothing left and its result is ignored.
  EXPECT_TRUE(UnregisterClassA("TestClass", nullptr));
}

TEST_F(WINDOW_TEST, CloseBoxDestroysThroughTheDefaultProcedure)
{
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = WindowId();
  SDL_PushEvent(&close);
  Pump();
  EXPECT_FALSE(IsWindow(m_Window));
  // WM_DESTROY is 2 and WM_CLOSE is 16, so the range holds both. Finding the close first shows
  // that the destruction followed from it, and the count of two that no other message in the range
  // came.
  std::vector<UINT> seen = SeenMessages(WM_DESTROY, WM_CLOSE);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], static_cast<UINT>(WM_CLOSE));
  EXPECT_EQ(seen[1], static_cast<UINT>(WM_DESTROY));
}

TEST_F(WINDOW_TEST, KeysBecomeVirtualKeyMessagesWithTheirCharacters)
{
  auto key = [this](SDL_Keycode code, SDL_Scancode scancode, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId();
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
  };
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);
  key(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, true);
  key(SDLK_F11, SDL_SCANCODE_F11, true);
  key(SDLK_a, SDL_SCANCODE_A, true);
  SDL_Event text = {};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = WindowId();
  // SDL hands over text as UTF-8: 0xC3 0xA9 is (3 << 6) | 0x29 = 0xE9, one character, so the two
  // letters give two WM_CHAR messages.
  SDL_strlcpy(text.text.text, "a\xC3\xA9", sizeof text.text.text); // "a", e acute
  SDL_PushEvent(&text);
  Pump();

  std::vector<SEEN_MESSAGE> keys;
  for (const SEEN_MESSAGE& seen : g_Seen)
    if (seen.m_Message >= WM_KEYFIRST && seen.m_Message <= WM_KEYLAST)
      keys.push_back(seen);
  // Escape gives down, character and up; Page Up, F11 and A give one down each; the text event
  // gives two characters: 3 + 3 + 2 = 8. The A key brings no character itself, since printable
  // text comes from the text event.
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[0].m_Message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(keys[0].m_WParam, static_cast<WPARAM>(VK_ESCAPE));
  EXPECT_EQ(keys[1].m_Message, static_cast<UINT>(WM_CHAR)); // Escape's character follows its key
  EXPECT_EQ(keys[1].m_WParam, 27u);
  EXPECT_EQ(keys[2].m_Message, static_cast<UINT>(WM_KEYUP));
  EXPECT_NE(keys[2].m_LParam & (1u << 31), 0);
  EXPECT_EQ(keys[3].m_WParam, static_cast<WPARAM>(VK_PRIOR));
  EXPECT_NE(keys[3].m_LParam & (1 << 24), 0); // an extended key
  EXPECT_EQ(keys[4].m_WParam, static_cast<WPARAM>(VK_F11));
  EXPECT_EQ(keys[5].m_WParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(keys[6].m_Message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(keys[6].m_WParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(keys[7].m_WParam, 0xE9u);
}

TEST_F(WINDOW_TEST, MouseMessagesCarryClientPointsAndButtons)
{
  SDL_Event button = {};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.windowID = WindowId();
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.clicks = 1;
  button.button.x = 12;
  button.button.y = 34;
  SDL_PushEvent(&button);
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = WindowId();
  motion.motion.x = 5;
  motion.motion.y = 6;
  motion.motion.state = SDL_BUTTON_LMASK;
  SDL_PushEvent(&motion);
  // A copy that differs only in its window, so a third mouse message would mean that foreign
  // events get through; the last peek finds none.
  SDL_Event other = motion;
  other.motion.windowID = WindowId() + 100; // no window of ours
  SDL_PushEvent(&other);

  // The mouse range alone is taken first.
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, m_Window, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_EQ(LOWORD(message.lParam), 12);
  EXPECT_EQ(HIWORD(message.lParam), 34);
  ASSERT_TRUE(PeekMessageA(&message, m_Window, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(message.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(LOWORD(message.lParam), 5);
  EXPECT_FALSE(PeekMessageA(&message, m_Window, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE));
}

TEST_F(WINDOW_TEST, FocusBecomesActivationAndQuitIsFoundWhateverTheFilter)
{
  SDL_Event focus = {};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  focus.window.windowID = WindowId();
  SDL_PushEvent(&focus);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)); // takes the event in
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessageA(&message, m_Window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_ACTIVATEAPP));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(FALSE));
  // WM_QUIT lies outside the mouse range and names no window, yet it must come through, or a loop
  // that filters would never end. Its wParam is the exit code 3.
  ASSERT_TRUE(PeekMessageA(&message, m_Window, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(WINDOW_TEST, PlacementFollowsTheStyleFrame)
{
  RECT rect = {0, 0, 1024, 768};
  ASSERT_TRUE(AdjustWindowRect(&rect, WS_POPUP | WS_CLIPCHILDREN, FALSE));
  EXPECT_EQ(rect.right - rect.left, 1024);
  EXPECT_EQ(rect.bottom - rect.top, 768);
  RECT framed = {0, 0, 1024, 768};
  // A caption adds a frame around the client area. Its thickness is not fixed here, so only growth
  // is checked.
  ASSERT_TRUE(AdjustWindowRect(&framed, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE));
  EXPECT_GT(framed.right - framed.left, 1024);
  EXPECT_GT(framed.bottom - framed.top, 768);

  ASSERT_TRUE(SetWindowPos(m_Window, HWND_NOTOPMOST, 30, 40, 200, 100, SWP_NOZORDER));
  RECT window = {};
  ASSERT_TRUE(GetWindowRect(m_Window, &window));
  EXPECT_EQ(window.left, 30);
  EXPECT_EQ(window.top, 40);
  RECT client = {};
  ASSERT_TRUE(GetClientRect(m_Window, &client));
  // The popup style has no frame, so the client area has the full outer size.
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  RECT desktop = {};
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GT(desktop.right, 0);

  EXPECT_FALSE(IsWindowVisible(m_Window));
  // ShowWindow returns whether the window was visible before, not whether the call worked, so
  // FALSE is right for a hidden one.
  EXPECT_FALSE(ShowWindow(m_Window, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(m_Window));
  ShowWindow(m_Window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(m_Window));
  ShowWindow(m_Window, SW_RESTORE);
  EXPECT_FALSE(IsIconic(m_Window));
}

TEST(INSTANCE_LOCK, OneHolderAtATime)
{
  TEMP_FOLDER folder;
  // The lock files go to a folder of the test's own, so a running program cannot affect the
  // result.
  setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
  INSTANCE_LOCK first;
  INSTANCE_LOCK second;
  ASSERT_EQ(first.TryAcquire("TestProgram"), INSTANCE_LOCK::TAKEN);
  EXPECT_EQ(second.TryAcquire("TestProgram"), INSTANCE_LOCK::HELD_ELSEWHERE);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_TRUE(second.Acquire("OtherProgram"));
  EXPECT_EQ(INSTANCE_LOCK::GetLockPath("TestProgram"), (folder.Path() / "TestProgram.lock").string());
  first.Release();
  INSTANCE_LOCK third;
  EXPECT_TRUE(third.Acquire("TestProgram"));
  // A name that is no plain file name, or a lock file that cannot be made, is
  // no sign of another copy.
  EXPECT_EQ(INSTANCE_LOCK().TryAcquire("../escape"), INSTANCE_LOCK::UNAVAILABLE);
  setenv("XDG_RUNTIME_DIR", (folder.Path() / "missing").c_str(), 1);
  EXPECT_EQ(INSTANCE_LOCK().TryAcquire("TestProgram"), INSTANCE_LOCK::UNAVAILABLE);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(WINDOW_TEST, CursorMovesReachTheWindowUnderThePointInClientCoordinates)
{
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // The fixture's window has no frame. A captioned one keeps the client and outer corners apart,
  // so a mix-up of the two would show. It is stored in m_Window, so TearDown removes it.
  DestroyWindow(m_Window);
  m_Window = CreateWindowExA(0, "TestClass", "Test", style, 30, 40, 200, 120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m_Window, nullptr);
  WINDOWINFO info = {};
  ASSERT_TRUE(GetWindowInfo(m_Window, &info));
  RECT outer = {};
  ASSERT_TRUE(GetWindowRect(m_Window, &outer));
  EXPECT_EQ(info.rcWindow.left, outer.left);
  EXPECT_EQ(info.rcWindow.bottom, outer.bottom);
  EXPECT_GT(info.rcClient.top, info.rcWindow.top); // the caption lies above the client area
  RECT client = {};
  ASSERT_TRUE(GetClientRect(m_Window, &client));
  EXPECT_EQ(info.rcClient.right - info.rcClient.left, client.right);
  EXPECT_EQ(info.rcClient.bottom - info.rcClient.top, client.bottom);
  EXPECT_EQ(info.dwStyle, style);

  POINT point = {5, 6};
  ASSERT_TRUE(ClientToScreen(m_Window, &point));
  EXPECT_EQ(point.x, info.rcClient.left + 5);
  EXPECT_EQ(point.y, info.rcClient.top + 6);
  ASSERT_TRUE(ScreenToClient(m_Window, &point));
  EXPECT_EQ(point.x, 5);
  EXPECT_EQ(point.y, 6);
  EXPECT_FALSE(ClientToScreen(nullptr, &point));

  // A point in the client area: the window hears of the move where it lands.
  g_Seen.clear();
  ASSERT_TRUE(SetCursorPos(info.rcClient.left + 17, info.rcClient.top + 9));
  POINT at = {};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, info.rcClient.left + 17);
  Pump();
  ASSERT_EQ(SeenMessages(WM_MOUSEMOVE, WM_MOUSEMOVE).size(), 1u);
  for (const SEEN_MESSAGE& seen : g_Seen)
    if (seen.m_Message == WM_MOUSEMOVE)
    {
      // Client coordinates, not screen ones: (9 << 16) | 17 = 589841.
      EXPECT_EQ(seen.m_LParam, MAKELPARAM(17, 9));
    }

  // Outside every window nothing is told.
  g_Seen.clear();
  ASSERT_TRUE(SetCursorPos(info.rcWindow.right + 50, info.rcWindow.bottom + 50));
  Pump();
  EXPECT_TRUE(SeenMessages(WM_MOUSEMOVE, WM_MOUSEMOVE).empty());
}
