/*
 * Backs the platform window handle with an SDL window and keeps a process-wide set of live
 * windows, so that a handle or an SDL window id can be checked before use. Creation starts the
 * video subsystem on demand, registers an event watch and then adds the window to the set; the
 * destructor takes it out first and destroys the SDL window last. The watch records keys, buttons
 * and focus as events enter SDL's queue, so events from the Push functions take the same path as
 * the driver's. Separate mutexes guard the live set, the failure text and the input record.
 */
#include "platform/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"

namespace {
std::mutex g_LiveLock;
// The set is built on the first call, so it exists however early another file's initialisation
// asks for it. Code that touches it holds g_LiveLock.
std::unordered_set<PLATFORM_WINDOW*>& LiveWindows() {
  static std::unordered_set<PLATFORM_WINDOW*> live;
  return live;
}

std::mutex g_FailureLock;
std::string& FailureText() {
  static std::string text;
  return text;
}
}  // namespace

std::string GetPlatformFailure() {
  std::lock_guard<std::mutex> lock(g_FailureLock);
  // The returned copy is made while the lock is held, so a later SetPlatformFailure cannot change
  // the string a caller is reading.
  return FailureText();
}

void SetPlatformFailure(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_FailureLock);
  FailureText() = text;
}

void ClearPlatformFailure() { SetPlatformFailure(std::string()); }

namespace {
// What the input events entering SDL's queue say: the keys and buttons down
// and the window that gained the focus. SDL keeps its own keyboard state
// only for the driver's events; events pushed into the queue (a test, a
// recorded run) reach the program through this record.
std::mutex g_InputLock;
// Shift, Ctrl and Alt go in under their left or right code; IsKeyDownByEvents puts the generic
// codes together from those.
std::unordered_set<uint32_t> g_KeysDown;
// SDL numbers its windows from 1, so 0 can stand for no focus.
uint32_t g_FocusWindowId = 0;

uint32_t ButtonKey(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return 0;
  }
}

// Shift, Ctrl and Alt are kept by side, so that either side answers for the
// generic key and each for its own.
uint32_t SidedKey(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    default: return 0;
  }
}

// SDL calls this while an event is being added, on whatever thread adds it, hence the lock.
// Because the record is a set, key repeat does no harm: further key-downs insert the same code and
// a single key-up removes it.
int SDLCALL WatchInputEvent(void*, SDL_Event* event) {
  std::lock_guard<std::mutex> lock(g_InputLock);
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint32_t key = SidedKey(event->key.keysym.scancode);
      // The side is tried first, and only other keys go through the general table. A key that has
      // no virtual code in either is left out of the record.
      if (key == 0) key = VirtualKeyFromSdl(event->key.keysym.sym, event->key.keysym.scancode).m_Code;
      if (key == 0) break;
      if (event->type == SDL_KEYDOWN)
        g_KeysDown.insert(key);
      else
        g_KeysDown.erase(key);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint32_t key = ButtonKey(event->button.button);
      if (key == 0) break;
      if (event->type == SDL_MOUSEBUTTONDOWN)
        g_KeysDown.insert(key);
      else
        g_KeysDown.erase(key);
      break;
    }
    case SDL_WINDOWEVENT:
      // A loss counts only when it names the window on record. If window 2 gains the focus before
      // window 1's loss arrives, the record stays at 2.
      if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        g_FocusWindowId = event->window.windowID;
      else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST && g_FocusWindowId == event->window.windowID)
        g_FocusWindowId = 0;
      break;
    default: break;
  }
  // SDL ignores the result of a watch; only an event filter can drop an event by returning 0.
  return 1;
}

// One watch however many windows are made, and one again after SDL's events
// were stopped and started (which may drop the watches).
void WatchInputEvents() {
  // Removing first keeps a single registration, since SDL calls a watch once for each time it was
  // added. Removing one that is not there does nothing.
  SDL_DelEventWatch(WatchInputEvent, nullptr);
  SDL_AddEventWatch(WatchInputEvent, nullptr);
}
}  // namespace

// With the right Ctrl held the set contains VK_RCONTROL, so VK_CONTROL and VK_RCONTROL answer true
// and VK_LCONTROL false.
bool IsKeyDownByEvents(uint32_t virtualKey) {
  std::lock_guard<std::mutex> lock(g_InputLock);
  auto down = [](uint32_t key) { return g_KeysDown.count(key) != 0; };
  switch (virtualKey) {
    case VK_SHIFT: return down(VK_LSHIFT) || down(VK_RSHIFT);
    case VK_CONTROL: return down(VK_LCONTROL) || down(VK_RCONTROL);
    case VK_MENU: return down(VK_LMENU) || down(VK_RMENU);
    default: return down(virtualKey);
  }
}

// A key still held down reads as up after this until its next key-down event arrives.
void ForgetInputEvents() {
  std::lock_guard<std::mutex> lock(g_InputLock);
  g_KeysDown.clear();
  g_FocusWindowId = 0;
}

HWND GetForegroundWindow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  // When SDL names a focus window its answer is final: if that window is not in the live set the
  // result is null, and the event record is not consulted.
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) return FindPlatformWindowByNativeId(SDL_GetWindowID(focus));
  uint32_t id = 0;
  {
    // The id is copied and the lock given back before the lookup takes g_LiveLock, so this
    // function never holds both locks at once.
    std::lock_guard<std::mutex> lock(g_InputLock);
    id = g_FocusWindowId;
  }
  return id != 0 ? FindPlatformWindowByNativeId(id) : nullptr;
}

BOOL IsChild(HWND parent, HWND child) {
  (void)parent;
  (void)child;
  return FALSE;
}

namespace {
bool HasEnvironmentValue(const char* name) {
  const char* value = SDL_getenv(name);
  // A variable set to an empty string counts as not set.
  return value && *value;
}
}  // namespace

bool StartPlatformVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    // A named driver gets no fallback: if it fails, SDL's reason is stored together with the
    // driver's name and the X11 and Wayland attempts below are not made.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    SetPlatformFailure(std::string("the video driver \"") + chosen + "\" did not start: " + SDL_GetError());
    return false;
  }
  // Left to itself SDL falls back to drivers without a screen (offscreen,
  // dummy, the console's), and the program would run on with no window.
  for (const char* driver : {"x11", "wayland"}) {
    // A compositor is reached through the runtime folder or a named socket;
    // with neither the Wayland library only prints its complaint to the user.
    const bool reachable = SDL_strcmp(driver, "wayland") != 0 || HasEnvironmentValue("WAYLAND_DISPLAY") ||
                           HasEnvironmentValue("XDG_RUNTIME_DIR");
    if (!reachable) continue;
    // The hint names the driver for the SDL_InitSubSystem call that follows, so each pass of the
    // loop tries one driver and a failure moves on to the next.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  SetPlatformFailure(NO_DISPLAY_TEXT);
  return false;
}

// The window leaves the live set first, so IsLive and the lookups stop answering for it before the
// SDL window behind it goes.
PLATFORM_WINDOW::~PLATFORM_WINDOW() {
  {
    // The inner block gives the lock back before the message queue is called, so code reached from
    // there can look windows up without waiting on this thread.
    std::lock_guard<std::mutex> lock(g_LiveLock);
    LiveWindows().erase(this);
  }
  // Messages still queued for it must not reach a window that is gone.
  DropQueuedMessages(this);
  if (m_Native) SDL_DestroyWindow(static_cast<SDL_Window*>(m_Native));
}

// Asks SDL for the id of each live window in turn. The lock covers the search only; the handle
// returned is good until someone destroys the window.
HWND FindPlatformWindowByNativeId(uint32_t nativeId) {
  std::lock_guard<std::mutex> lock(g_LiveLock);
  for (PLATFORM_WINDOW* window : LiveWindows())
    if (window->GetNativeHandle() && SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle())) == nativeId)
      return window;
  return nullptr;
}

std::vector<HWND> ListPlatformWindows() {
  std::lock_guard<std::mutex> lock(g_LiveLock);
  // A copy, so the caller may create or destroy windows while walking it. A handle in it can die
  // meanwhile, which IsLive tells.
  return std::vector<HWND>(LiveWindows().begin(), LiveWindows().end());
}

// Either failure stores its reason in the failure text and leaves the live set unchanged. On
// success the caller ends the window with Destroy.
HWND PLATFORM_WINDOW::Create(const char* title, int width, int height, DWORD flags) {
  if (!StartPlatformVideo()) return nullptr;
  // SDL wants the OpenGL flag when the window is made; without it no context could be created on
  // the window later.
  Uint32 sdlFlags = SDL_WINDOW_OPENGL;
  if (flags & PLATFORM_WINDOW_HIDDEN) sdlFlags |= SDL_WINDOW_HIDDEN;
  if (flags & PLATFORM_WINDOW_RESIZABLE) sdlFlags |= SDL_WINDOW_RESIZABLE;
  if (flags & PLATFORM_WINDOW_BORDERLESS) sdlFlags |= SDL_WINDOW_BORDERLESS;
  if (flags & PLATFORM_WINDOW_FULLSCREEN) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  width = std::max(width, 1);
  height = std::max(height, 1);
  SDL_Window* native = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                        height, sdlFlags);
  if (!native) {
    SetPlatformFailure(std::string("the window could not be made: ") + SDL_GetError());
    return nullptr;
  }
  WatchInputEvents();
  HWND window = new PLATFORM_WINDOW();
  window->m_Native = native;
  window->m_Hidden = (flags & PLATFORM_WINDOW_HIDDEN) != 0;
  window->m_FullScreen = (flags & PLATFORM_WINDOW_FULLSCREEN) != 0;
  // The window is listed last, so another thread walking the set finds one whose native handle and
  // flags are already filled in.
  std::lock_guard<std::mutex> lock(g_LiveLock);
  LiveWindows().insert(window);
  return window;
}

void PLATFORM_WINDOW::Destroy(HWND window) {
  // IsLive has released g_LiveLock by the time delete runs. The destructor takes the same mutex,
  // which is not recursive, so holding it here would deadlock.
  if (IsLive(window)) delete window;
}

// Compares the pointer value without reading through it, so null and marker handles such as the
// desktop's can be asked about.
bool PLATFORM_WINDOW::IsLive(HWND window) {
  std::lock_guard<std::mutex> lock(g_LiveLock);
  return window && LiveWindows().count(window) != 0;
}

int PLATFORM_WINDOW::GetClientWidth() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(m_Native), &w, &h);
  return w;
}

int PLATFORM_WINDOW::GetClientHeight() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(m_Native), &w, &h);
  return h;
}

void PLATFORM_WINDOW::SetClientSize(int width, int height) {
  SDL_SetWindowSize(static_cast<SDL_Window*>(m_Native), std::max(width, 1), std::max(height, 1));
}

void PLATFORM_WINDOW::SetTitle(const char* title) {
  SDL_SetWindowTitle(static_cast<SDL_Window*>(m_Native), title ? title : "");
}

void PLATFORM_WINDOW::Show(bool show) {
  if (show)
    SDL_ShowWindow(static_cast<SDL_Window*>(m_Native));
  else
    SDL_HideWindow(static_cast<SDL_Window*>(m_Native));
  // Keeps what was last asked for here, not what SDL or the window manager reports.
  m_Hidden = !show;
}

bool PLATFORM_WINDOW::SetFullScreen(bool on) {
  // Asking for the present state succeeds without a call to SDL. The flag changes only after SDL
  // agrees, so a failed switch can be tried again.
  if (on == m_FullScreen) return true;
  if (SDL_SetWindowFullscreen(static_cast<SDL_Window*>(m_Native), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    return false;
  m_FullScreen = on;
  return true;
}

bool PLATFORM_WINDOW::IsMinimised() const {
  return (SDL_GetWindowFlags(static_cast<SDL_Window*>(m_Native)) & SDL_WINDOW_MINIMIZED) != 0;
}

// Each output pointer may be null, and on failure none of the outputs is written.
bool GetDesktopDisplayMode(int* width, int* height, int* refreshRate, int* bitsPerPixel) {
  if (!StartPlatformVideo()) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  if (refreshRate) *refreshRate = mode.refresh_rate;
  if (bitsPerPixel) {
    // A depth of 24 (colour bits without the padding byte) or 0 (unknown) is reported as 32; a
    // 16-bit format stays 16.
    int bits = SDL_BITSPERPIXEL(mode.format);
    *bitsPerPixel = bits == 24 || bits == 0 ? 32 : bits;
  }
  return true;
}

namespace {
std::vector<PLATFORM_DISPLAY_MODE> ListModes() {
  std::vector<PLATFORM_DISPLAY_MODE> modes;
  if (!StartPlatformVideo()) return modes;
  // SDL reports failure with a negative count, which skips the loop and leads to the desktop's
  // mode below.
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    int bits = SDL_BITSPERPIXEL(mode.format);
    PLATFORM_DISPLAY_MODE m{mode.w, mode.h, mode.refresh_rate, bits == 24 || bits == 0 ? 32 : bits};
    // Depth is left out of the comparison: 1920 x 1080 at 60 Hz in 32 and in 16 bits gives one
    // entry, the one SDL lists first.
    bool seen = std::any_of(modes.begin(), modes.end(), [&](const PLATFORM_DISPLAY_MODE& o) {
      return o.Width == m.Width && o.Height == m.Height && o.RefreshRate == m.RefreshRate;
    });
    if (!seen) modes.push_back(m);
  }
  if (modes.empty()) {
    // Drivers without a mode list (offscreen) still have the desktop's mode.
    PLATFORM_DISPLAY_MODE m{};
    if (GetDesktopDisplayMode(&m.Width, &m.Height, &m.RefreshRate, &m.BitsPerPixel)) modes.push_back(m);
  }
  return modes;
}
}  // namespace

int CountPlatformDisplayModes() { return static_cast<int>(ListModes().size()); }

bool GetPlatformDisplayMode(int index, PLATFORM_DISPLAY_MODE* mode) {
  // The list is built anew on each call, so an index from an earlier count holds only while the
  // display offers the same modes.
  std::vector<PLATFORM_DISPLAY_MODE> modes = ListModes();
  if (index < 0 || index >= static_cast<int>(modes.size()) || !mode) return false;
  *mode = modes[index];
  return true;
}

namespace {
// Doubles as a liveness test for the mouse and focus events, since no SDL window has the id 0.
uint32_t NativeIdOf(HWND window) {
  if (!PLATFORM_WINDOW::IsLive(window) || !window->GetNativeHandle()) return 0;
  return SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
}

// The scan code that gives a virtual key: the side keys by their own code,
// Shift, Ctrl and Alt by the left one, every other key as SDL's keymap
// places it.
SDL_Scancode ScancodeOf(uint32_t virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT: return SDL_SCANCODE_LSHIFT;
    case VK_CONTROL: return SDL_SCANCODE_LCTRL;
    case VK_MENU: return SDL_SCANCODE_LALT;
    default: break;
  }
  // SDL's keymap runs from scan code to key, so the reverse is a search; where two scan codes give
  // one virtual key, the lower wins.
  for (int code = SDL_SCANCODE_UNKNOWN + 1; code < SDL_NUM_SCANCODES; ++code) {
    SDL_Scancode scancode = static_cast<SDL_Scancode>(code);
    // These are the same two steps as in WatchInputEvent, so a pushed key is recorded under the
    // virtual code asked for. Generic VK_SHIFT goes out as the left key and is recorded as
    // VK_LSHIFT.
    uint32_t key = SidedKey(scancode);
    if (key == 0) key = VirtualKeyFromSdl(SDL_GetKeyFromScancode(scancode), scancode).m_Code;
    if (key == virtualKey) return scancode;
  }
  return SDL_SCANCODE_UNKNOWN;
}
}  // namespace

// Unlike the mouse and focus events, this one is still pushed for a window that is not live, with
// window id 0.
bool PushKeyEvent(HWND window, uint32_t virtualKey, bool down) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_Event event = {};
  // Mouse buttons have no scan code, so they leave as button events; their position stays at the
  // zeros the event was filled with.
  if (virtualKey == VK_LBUTTON || virtualKey == VK_RBUTTON || virtualKey == VK_MBUTTON) {
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = NativeIdOf(window);
    event.button.button = virtualKey == VK_LBUTTON   ? SDL_BUTTON_LEFT
                          : virtualKey == VK_RBUTTON ? SDL_BUTTON_RIGHT
                                                     : SDL_BUTTON_MIDDLE;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    return SDL_PushEvent(&event) == 1;
  }
  SDL_Scancode scancode = ScancodeOf(virtualKey);
  if (scancode == SDL_SCANCODE_UNKNOWN) return false;
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = NativeIdOf(window);
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  // SDL_PushEvent gives 1 when the event was queued; 0 (filtered out) and a negative result
  // (failed) both read as false.
  return SDL_PushEvent(&event) == 1;
}

bool PushMouseMoveEvent(HWND window, int x, int y) {
  uint32_t id = NativeIdOf(window);
  if (id == 0 || !SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_Event event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = id;
  event.motion.x = x;
  event.motion.y = y;
  // Built from the recorded buttons, so a move between a pushed press and release looks like a
  // drag. Left and right held give 1 | 4 = 5.
  Uint32 state = 0;
  if (IsKeyDownByEvents(VK_LBUTTON)) state |= SDL_BUTTON_LMASK;
  if (IsKeyDownByEvents(VK_RBUTTON)) state |= SDL_BUTTON_RMASK;
  if (IsKeyDownByEvents(VK_MBUTTON)) state |= SDL_BUTTON_MMASK;
  event.motion.state = state;
  return SDL_PushEvent(&event) == 1;
}

bool PushMouseButtonEvent(HWND window, uint32_t button, bool down, int x, int y) {
  uint32_t id = NativeIdOf(window);
  if (id == 0 || !SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_Event event = {};
  switch (button) {
    case VK_LBUTTON: event.button.button = SDL_BUTTON_LEFT; break;
    case VK_RBUTTON: event.button.button = SDL_BUTTON_RIGHT; break;
    case VK_MBUTTON: event.button.button = SDL_BUTTON_MIDDLE; break;
    default: return false;
  }
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = id;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  return SDL_PushEvent(&event) == 1;
}

// The watch runs inside SDL_PushEvent, so the focus record has changed by the time this returns,
// before anyone polls the queue.
bool PushFocusEvent(HWND window, bool gained) {
  uint32_t id = NativeIdOf(window);
  if (id == 0 || !SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = id;
  event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return SDL_PushEvent(&event) == 1;
}
