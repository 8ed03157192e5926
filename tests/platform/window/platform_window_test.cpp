/*
 * Drives a window created without a window class through hand-made SDL events, signals and
 * destruction, and checks the messages that come out of the queue. Events pushed to SDL are read
 * back as messages through PeekMessageA, and the helpers call it until nothing is left. The SDL
 * queue, the message queue and the signal handlers are shared by the whole process; the fixture
 * empties both queues before a test, and the signal test puts the old handlers back.
 */
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace
{
uint32_t NativeId(HWND window)
{
  return SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
}

std::vector<MSG> TakeMessages()
{
  std::vector<MSG> taken;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    taken.push_back(message);
  return taken;
}

bool HasMessage(const std::vector<MSG>& messages, HWND window, UINT kind)
{
  for (const MSG& message : messages)
    if (message.hwnd == window && message.message == kind)
      return true;
  return false;
}

// A window made without a class, as a program that draws on its own makes it.
class BARE_WINDOW_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Window = PLATFORM_WINDOW::Create("bare", 64, 48, PLATFORM_WINDOW_HIDDEN);
    if (!m_Window)
      GTEST_SKIP() << "no video";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DropQueuedMessages(nullptr);
  }
  void TearDown() override
  {
    // This also runs after a skip or after a test destroyed the window itself, and then passes
    // null.
    PLATFORM_WINDOW::Destroy(m_Window);
    DropQueuedMessages(nullptr);
  }
  HWND m_Window = nullptr;
};
} // namespace

TEST_F(BARE_WINDOW_TEST, GetsItsKeysCloseBoxAndTheSessionsQuit)
{
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.windowID = NativeId(m_Window);
  key.key.keysym.sym = SDLK_ESCAPE;
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&key);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(message.hwnd, m_Window);
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(VK_ESCAPE));

  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = NativeId(m_Window);
  SDL_PushEvent(&close);
  EXPECT_TRUE(HasMessage(TakeMessages(), m_Window, WM_CLOSE));

  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // The earlier close message was already taken out, so this one can only come from SDL_QUIT.
  EXPECT_TRUE(HasMessage(TakeMessages(), m_Window, WM_CLOSE));
}

TEST_F(BARE_WINDOW_TEST, ItsQueuedMessagesGoWithIt)
{
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = NativeId(m_Window);
  SDL_PushEvent(&close);
  MSG message;
  // PM_NOREMOVE leaves the close message queued, so the empty queue after Destroy shows that it
  // was dropped with the window.
  ASSERT_TRUE(PeekMessageA(&message, m_Window, 0, 0, PM_NOREMOVE));
  PLATFORM_WINDOW::Destroy(m_Window);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  m_Window = nullptr;
}

TEST_F(BARE_WINDOW_TEST, QuitSignalsCloseEveryWindowThenQuit)
{
  struct sigaction oldInterrupt = {};
  struct sigaction oldTerminate = {};
  // A null new action only reads the current handler, kept here for the restore at the end.
  sigaction(SIGINT, nullptr, &oldInterrupt);
  sigaction(SIGTERM, nullptr, &oldTerminate);
  InstallQuitSignalHandlers();

  std::raise(SIGTERM); // the process lives on: the signal only asks
  std::vector<MSG> messages = TakeMessages();
  EXPECT_TRUE(HasMessage(messages, m_Window, WM_CLOSE));
  EXPECT_TRUE(TakeMessages().empty()); // asked once, closed once

  // With no window left the request ends the message loop itself.
  PLATFORM_WINDOW::Destroy(m_Window);
  m_Window = nullptr;
  // Other windows in the process would still take the request as WM_CLOSE, so what to expect
  // depends on this list.
  std::vector<HWND> left = ListPlatformWindows();
  std::raise(SIGINT);
  messages = TakeMessages();
  if (left.empty())
  {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(messages[0].wParam, 0u);
  }
  else
  {
    EXPECT_TRUE(HasMessage(messages, left[0], WM_CLOSE));
  }

  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGTERM, &oldTerminate, nullptr);
}
