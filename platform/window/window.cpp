#include "platform/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/window/message_queue.h"

namespace {
std::mutex g_LiveLock;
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
  return FailureText();
}

void SetPlatformFailure(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_FailureLock);
  FailureText() = text;
}

void ClearPlatformFailure() { SetPlatformFailure(std::string()); }

bool StartPlatformVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    SetPlatformFailure(std::string("the video driver \"") + chosen + "\" did not start: " + SDL_GetError());
    return false;
  }
  // Left to itself SDL falls back to drivers without a screen (offscreen,
  // dummy, the console's), and the program would run on with no window.
  for (const char* driver : {"x11", "wayland"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  SetPlatformFailure(NO_DISPLAY_TEXT);
  return false;
}

PLATFORM_WINDOW::~PLATFORM_WINDOW() {
  {
    std::lock_guard<std::mutex> lock(g_LiveLock);
    LiveWindows().erase(this);
  }
  // Messages still queued for it must not reach a window that is gone.
  DropQueuedMessages(this);
  if (m_Native) SDL_DestroyWindow(static_cast<SDL_Window*>(m_Native));
}

HWND FindPlatformWindowByNativeId(uint32_t nativeId) {
  std::lock_guard<std::mutex> lock(g_LiveLock);
  for (PLATFORM_WINDOW* window : LiveWindows())
    if (window->GetNativeHandle() && SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle())) == nativeId)
      return window;
  return nullptr;
}

std::vector<HWND> ListPlatformWindows() {
  std::lock_guard<std::mutex> lock(g_LiveLock);
  return std::vector<HWND>(LiveWindows().begin(), LiveWindows().end());
}

HWND PLATFORM_WINDOW::Create(const char* title, int width, int height, DWORD flags) {
  if (!StartPlatformVideo()) return nullptr;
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
  HWND window = new PLATFORM_WINDOW();
  window->m_Native = native;
  window->m_Hidden = (flags & PLATFORM_WINDOW_HIDDEN) != 0;
  window->m_FullScreen = (flags & PLATFORM_WINDOW_FULLSCREEN) != 0;
  std::lock_guard<std::mutex> lock(g_LiveLock);
  LiveWindows().insert(window);
  return window;
}

void PLATFORM_WINDOW::Destroy(HWND window) {
  if (IsLive(window)) delete window;
}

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
  m_Hidden = !show;
}

bool PLATFORM_WINDOW::SetFullScreen(bool on) {
  if (on == m_FullScreen) return true;
  if (SDL_SetWindowFullscreen(static_cast<SDL_Window*>(m_Native), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    return false;
  m_FullScreen = on;
  return true;
}

bool PLATFORM_WINDOW::IsMinimised() const {
  return (SDL_GetWindowFlags(static_cast<SDL_Window*>(m_Native)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool GetDesktopDisplayMode(int* width, int* height, int* refreshRate, int* bitsPerPixel) {
  if (!StartPlatformVideo()) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  if (refreshRate) *refreshRate = mode.refresh_rate;
  if (bitsPerPixel) {
    int bits = SDL_BITSPERPIXEL(mode.format);
    *bitsPerPixel = bits == 24 || bits == 0 ? 32 : bits;
  }
  return true;
}

namespace {
std::vector<PLATFORM_DISPLAY_MODE> ListModes() {
  std::vector<PLATFORM_DISPLAY_MODE> modes;
  if (!StartPlatformVideo()) return modes;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    int bits = SDL_BITSPERPIXEL(mode.format);
    PLATFORM_DISPLAY_MODE m{mode.w, mode.h, mode.refresh_rate, bits == 24 || bits == 0 ? 32 : bits};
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
  std::vector<PLATFORM_DISPLAY_MODE> modes = ListModes();
  if (index < 0 || index >= static_cast<int>(modes.size()) || !mode) return false;
  *mode = modes[index];
  return true;
}
