/*
 * Turns SDL events into window messages and keeps them, together with posted messages, in one
 * queue. Waiting and peeking first drain SDL: Translate finds the window an event belongs to and
 * passes it to an Append helper, which queues the result. g_QueueLock guards only the queue itself
 * and is not held while SDL or window functions run. A message loop peeks, calls TranslateMessage,
 * then dispatches; a character goes to the front of the queue, so translation must come before the
 * next peek. Termination signals only set a flag, which the next drain turns into close messages.
 */
#include "platform/window/message_queue.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>

#include "platform/window/virtual_keys.h"

namespace
{
std::mutex g_QueueLock;
std::deque<MSG> g_Queue;
// Cleared by the exchange in TakeSdlEvents, so several signals before one drain close the windows
// only once.
std::atomic<bool> g_QuitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is raised from a signal handler");

// Runs in signal context, where locking g_QueueLock or allocating could deadlock, so the closing
// is left to TakeSdlEvents.
void OnQuitSignal(int)
{
  g_QuitSignalled.store(true);
}

// Time and cursor position are those of the moment of queuing, not of the SDL event. It takes
// g_QueueLock itself and the mutex is not recursive, so a caller must not hold it.
void Append(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  MSG entry = {};
  entry.hwnd = window;
  entry.message = message;
  entry.wParam = wParam;
  entry.lParam = lParam;
  entry.time = SDL_GetTicks();
  int x = 0;
  int y = 0;
  // Messages can be posted while SDL video is not running; their point is then (0, 0).
  if (SDL_WasInit(SDL_INIT_VIDEO))
    SDL_GetGlobalMouseState(&x, &y);
  entry.pt = {x, y};
  std::lock_guard<std::mutex> lock(g_QueueLock);
  g_Queue.push_back(entry);
}

// SDL's mouse events carry no modifiers, so they are read from the current keyboard state.
WPARAM ModifierFlags()
{
  WPARAM flags = 0;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT)
    flags |= MK_SHIFT;
  if (mod & KMOD_CTRL)
    flags |= MK_CONTROL;
  return flags;
}

// The state is an SDL button mask. Shift with the left button gives 0x0004 | 0x0001 = 0x0005.
WPARAM ButtonFlags(uint32_t state)
{
  WPARAM flags = ModifierFlags();
  if (state & SDL_BUTTON_LMASK)
    flags |= MK_LBUTTON;
  if (state & SDL_BUTTON_RMASK)
    flags |= MK_RBUTTON;
  if (state & SDL_BUTTON_MMASK)
    flags |= MK_MBUTTON;
  return flags;
}

// Appends the characters of a UTF-8 text as WM_CHAR messages, one per code point.
void AppendText(HWND window, const char* text)
{
  // Unsigned, so that bytes from 0x80 up compare as 128 to 255 and not as negative numbers.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p)
  {
    uint32_t code = *p++;
    int more = 0;
    // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits.
    // 0xC3 0xA9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if (code >= 0xF0)
    {
      code &= 0x07;
      more = 3;
    }
    else if (code >= 0xE0)
    {
      code &= 0x0F;
      more = 2;
    }
    else if (code >= 0xC0)
    {
      code &= 0x1F;
      more = 1;
    }
    else if (code >= 0x80)
    {
      continue; // a stray continuation byte
    }
    bool broken = false;
    for (int i = 0; i < more; ++i)
    {
      // The terminating zero fails this test too, so a cut-off sequence cannot run past the end of
      // the text. The byte that fails is not consumed and is decoded next as a new start.
      if ((*p & 0xC0) != 0x80)
      {
        broken = true;
        break;
      }
      code = (code << 6) | (*p++ & 0x3F);
    }
    if (!broken)
      Append(window, WM_CHAR, code, 1);
  }
}

void AppendKey(HWND window, const SDL_KeyboardEvent& key)
{
  VIRTUAL_KEY virtualKey = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
  if (virtualKey.m_Code == 0)
    return;
  bool down = key.type == SDL_KEYDOWN;
  // Alt alone makes system key messages. With Ctrl also down the key stays an ordinary one.
  bool alt = (key.keysym.mod & KMOD_ALT) != 0 && (key.keysym.mod & KMOD_CTRL) == 0;
  UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count, extended-key bit, context (Alt) bit, previous state, transition.
  uint32_t bits = 1;
  if (virtualKey.m_Extended)
    bits |= 1u << 24;
  if (alt)
    bits |= 1u << 29;
  // Bit 30 means the key was already down: true of a release and of an auto-repeat, not of a first
  // press.
  if (!down || key.repeat)
    bits |= 1u << 30;
  if (!down)
    bits |= 1u << 31;
  // Going through int32_t extends bit 31 into a wider LPARAM. A plain release has the bits
  // 0xC0000001.
  Append(window, message, virtualKey.m_Code, static_cast<LPARAM>(static_cast<int32_t>(bits)));
}

void AppendButton(HWND window, const SDL_MouseButtonEvent& button)
{
  bool down = button.type == SDL_MOUSEBUTTONDOWN;
  // SDL counts presses in a row, and each even one completes a pair: clicks 1, 2, 3, 4 give down,
  // double, down, double. A window whose class lacks CS_DBLCLKS gets plain presses.
  bool twice = down && button.clicks >= 2 && button.clicks % 2 == 0 &&
               (GetWindowClassStyle(window) & CS_DBLCLKS) != 0;
  UINT message;
  switch (button.button)
  {
  case SDL_BUTTON_LEFT: message = twice ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
  case SDL_BUTTON_RIGHT: message = twice ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
  case SDL_BUTTON_MIDDLE: message = twice ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
  default: return;
  }
  // The event names only the button that changed, so the buttons held are asked of SDL.
  Append(window, message, ButtonFlags(SDL_GetMouseState(nullptr, nullptr)), MAKELPARAM(button.x, button.y));
}

void AppendWindowEvent(HWND window, const SDL_WindowEvent& event)
{
  switch (event.event)
  {
  case SDL_WINDOWEVENT_CLOSE: Append(window, WM_CLOSE, 0, 0); break;
  case SDL_WINDOWEVENT_FOCUS_GAINED: Append(window, WM_ACTIVATEAPP, TRUE, 0); break;
  case SDL_WINDOWEVENT_FOCUS_LOST: Append(window, WM_ACTIVATEAPP, FALSE, 0); break;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
  {
    SDL_Window* native = static_cast<SDL_Window*>(window->GetNativeHandle());
    // Without a native window the size is reported as restored.
    bool maximised = native && (SDL_GetWindowFlags(native) & SDL_WINDOW_MAXIMIZED);
    Append(window, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
    break;
  }
  case SDL_WINDOWEVENT_MINIMIZED:
    // The window's state changes before the message is queued, so whoever reads WM_SIZE finds it
    // already minimised.
    NoteWindowMinimised(window, true);
    Append(window, WM_SIZE, SIZE_MINIMIZED, 0);
    break;
  case SDL_WINDOWEVENT_RESTORED: NoteWindowMinimised(window, false); break;
  case SDL_WINDOWEVENT_EXPOSED: Append(window, WM_PAINT, 0, 0); break;
  default: break;
  }
}

// The session (or a signal) asks the program to end: every window is closed
// as by its close box, those of a class first, then bare platform windows.
void CloseEveryWindow()
{
  std::vector<HWND> windows = ListWindows();
  // The search keeps a window that is in both lists from getting WM_CLOSE twice.
  for (HWND window : ListPlatformWindows())
    if (std::find(windows.begin(), windows.end(), window) == windows.end())
      windows.push_back(window);
  for (HWND window : windows)
    Append(window, WM_CLOSE, 0, 0);
  // With no window to receive WM_CLOSE, nothing else would end the message loop.
  if (windows.empty())
    PostQuitMessage(0);
}

// Input and window events whose SDL id matches no window are dropped.
void Translate(const SDL_Event& event)
{
  switch (event.type)
  {
  case SDL_QUIT: CloseEveryWindow(); break;
  case SDL_WINDOWEVENT:
    if (HWND window = FindWindowBySdlId(event.window.windowID))
      AppendWindowEvent(window, event.window);
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    if (HWND window = FindWindowBySdlId(event.key.windowID))
      AppendKey(window, event.key);
    break;
  case SDL_TEXTINPUT:
    if (HWND window = FindWindowBySdlId(event.text.windowID))
      AppendText(window, event.text.text);
    break;
  case SDL_MOUSEMOTION:
    if (HWND window = FindWindowBySdlId(event.motion.windowID))
      Append(window, WM_MOUSEMOVE, ButtonFlags(event.motion.state), MAKELPARAM(event.motion.x, event.motion.y));
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    if (HWND window = FindWindowBySdlId(event.button.windowID))
      AppendButton(window, event.button);
    break;
  case SDL_MOUSEWHEEL:
    if (HWND window = FindWindowBySdlId(event.wheel.windowID))
    {
      // A flipped wheel reports its values with the opposite sign, so they are negated back.
      int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      // A purely horizontal scroll has y = 0 and queues nothing.
      if (notches == 0)
        break;
      int x = 0;
      int y = 0;
      // The wheel message carries desktop coordinates, while motion and button messages carry the
      // window's own.
      SDL_GetGlobalMouseState(&x, &y);
      // The uint16_t cast keeps the sign bits inside the high word: one notch of -1 gives -120,
      // stored as 0xFF88, which GET_WHEEL_DELTA_WPARAM reads back as -120.
      WPARAM wParam = (static_cast<WPARAM>(static_cast<uint16_t>(notches * WHEEL_DELTA)) << 16) |
                      ButtonFlags(SDL_GetMouseState(nullptr, nullptr));
      Append(window, WM_MOUSEWHEEL, wParam, MAKELPARAM(x, y));
    }
    break;
  default: break;
  }
}

void TakeSdlEvents()
{
  // Checked before the test for SDL events, so a signal still works when they are not initialised.
  if (g_QuitSignalled.exchange(false))
    CloseEveryWindow();
  if (!SDL_WasInit(SDL_INIT_EVENTS))
    return;
  SDL_Event event;
  while (SDL_PollEvent(&event))
    Translate(event);
}

bool Matches(const MSG& entry, HWND window, UINT first, UINT last)
{
  // WM_QUIT is queued without a window, so a window or range filter would otherwise hide it.
  if (entry.message == WM_QUIT)
    return true;
  // A null window accepts everything, thread messages included; a given window skips messages
  // queued without one.
  if (window && entry.hwnd != window)
    return false;
  if (first == 0 && last == 0)
    return true;
  return entry.message >= first && entry.message <= last;
}

bool HasMessageFor(HWND window)
{
  std::lock_guard<std::mutex> lock(g_QueueLock);
  return std::any_of(g_Queue.begin(), g_Queue.end(),
                     [window](const MSG& entry) { return Matches(entry, window, 0, 0); });
}

// How long a wait for a message sleeps at most before it looks at the quit
// flag, which a signal raises without waking anyone.
constexpr int QUIT_CHECK_MS = 100;
} // namespace

BOOL WaitForMessage(HWND window)
{
  for (;;)
  {
    TakeSdlEvents();
    if (HasMessageFor(window))
      return TRUE;
    // Without events nothing could come but from this thread.
    if (!SDL_WasInit(SDL_INIT_EVENTS))
      return FALSE;
    SDL_Event event;
    // The wait has already taken this event off SDL's queue, so it would be lost if not translated
    // here. The timeout also bounds how late a message posted by another thread is noticed.
    if (SDL_WaitEventTimeout(&event, QUIT_CHECK_MS))
      Translate(event);
  }
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
  TakeSdlEvents();
  std::lock_guard<std::mutex> lock(g_QueueLock);
  // The oldest match wins, and WM_QUIT gets no priority: matching messages queued before it are
  // returned first.
  for (auto it = g_Queue.begin(); it != g_Queue.end(); ++it)
  {
    if (!Matches(*it, window, first, last))
      continue;
    if (message)
      *message = *it;
    // The entry is copied before the erase destroys it, and returning at once leaves the
    // invalidated iterator unused.
    if (remove & PM_REMOVE)
      g_Queue.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* message)
{
  if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
    return FALSE;
  WPARAM character = 0;
  switch (message->wParam)
  {
  case VK_BACK: character = 8; break;
  case VK_TAB: character = 9; break;
  case VK_RETURN: character = 13; break;
  case VK_ESCAPE: character = 27; break;
  default:
    // Ctrl with a letter gives the control characters 1 to 26: Ctrl+C is 0x43 - 0x41 + 1 = 3. The
    // modifiers are read as they are now, not from the message.
    if (message->wParam >= 'A' && message->wParam <= 'Z' && (GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetKeyState(VK_MENU) & 0x8000))
      character = message->wParam - 'A' + 1;
    break;
  }
  if (character == 0)
    return FALSE;
  // The character comes next, before anything queued after its key.
  MSG entry = *message;
  // The copy keeps the key's window, time, position and lParam.
  entry.message = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  entry.wParam = character;
  std::lock_guard<std::mutex> lock(g_QueueLock);
  g_Queue.push_front(entry);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* message)
{
  if (!message || !message->hwnd)
    return 0;
  // Called without the queue lock, so the window procedure may itself post or peek.
  return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Null passes as a thread message; any other handle must be a live window.
  if (window && !IsWindow(window))
    return FALSE;
  Append(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode)
{
  Append(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

void InstallQuitSignalHandlers()
{
  // SDL leaves handlers that are already installed alone, so these stay the
  // only ones whatever starts later.
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls carry on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void DropQueuedMessages(HWND window)
{
  std::lock_guard<std::mutex> lock(g_QueueLock);
  if (!window)
  {
    // This discards a waiting WM_QUIT too, but not a raised quit flag.
    g_Queue.clear();
    return;
  }
  // Messages without a window, WM_QUIT among them, stay queued.
  for (auto it = g_Queue.begin(); it != g_Queue.end();)
    it = it->hwnd == window ? g_Queue.erase(it) : it + 1;
}
