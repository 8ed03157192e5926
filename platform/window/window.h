#pragma once
// The Windows base types the system's code uses (our own declarations), and
// the platform window: an SDL window that can carry an OpenGL context. Only
// platform/ sees SDL; callers see an opaque handle.

#include <cstdint>
#include <string>
#include <vector>

// Scalar types of the Windows interfaces, with the sizes the system expects.
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef int32_t INT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef float FLOAT;
typedef int32_t HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Result words: negative means failure.
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057u)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001u)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#ifndef VARNEL_RECT_DEFINED
#define VARNEL_RECT_DEFINED
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct POINT {
  LONG x;
  LONG y;
};
#endif

// A 128-bit class, interface or adapter identifier; compared by value.
struct GUID
{
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  bool operator==(const GUID&) const = default;
};
typedef GUID IID;
typedef GUID CLSID;

#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif

// One colour of a palette (DirectDraw palettes, the helpers' image calls).
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

class PLATFORM_WINDOW;
typedef PLATFORM_WINDOW* HWND;

// Window creation flags.
enum : DWORD {
  PLATFORM_WINDOW_HIDDEN = 0x1,     // never shown (tests, offscreen rendering)
  PLATFORM_WINDOW_RESIZABLE = 0x2,
  PLATFORM_WINDOW_FULLSCREEN = 0x4,
  PLATFORM_WINDOW_BORDERLESS = 0x8,
};

// One top-level window. The graphics layer creates its OpenGL context on it.
class PLATFORM_WINDOW {
 public:
  ~PLATFORM_WINDOW();
  PLATFORM_WINDOW(const PLATFORM_WINDOW&) = delete;
  PLATFORM_WINDOW& operator=(const PLATFORM_WINDOW&) = delete;

  // Null when SDL's video cannot start or the window cannot be made.
  static HWND Create(const char* title, int width, int height, DWORD flags);
  static void Destroy(HWND window);
  // True for a window made by Create and not yet destroyed (handles such as
  // the desktop's stand for no window of ours).
  static bool IsLive(HWND window);

  int GetClientWidth() const;
  int GetClientHeight() const;
  void SetClientSize(int width, int height);
  void SetTitle(const char* title);
  void Show(bool show);
  bool IsHidden() const { return m_Hidden; }
  // Full screen at the desktop's mode (exclusive modes are not changed on Linux).
  bool SetFullScreen(bool on);
  bool IsFullScreen() const { return m_FullScreen; }
  bool IsMinimised() const;
  // The SDL_Window behind it, for the platform layers only.
  void* GetNativeHandle() const { return m_Native; }

 private:
  PLATFORM_WINDOW() = default;
  void* m_Native = nullptr;
  bool m_Hidden = false;
  bool m_FullScreen = false;
};

// SDL's video subsystem is started on first use; this reports whether it runs.
// A driver named in SDL_VIDEODRIVER is used as given (tests name "offscreen");
// with none named only a real display (X11, Wayland) will do, and without one
// the failure reads NO_DISPLAY_TEXT.
bool StartPlatformVideo();
inline constexpr const char* NO_DISPLAY_TEXT = "no display: set DISPLAY or run under a desktop";

// Why the last window, display or device could not be made, in words a user
// can act on (empty when nothing failed since the last clear). The platform
// layers set it; start-up adds it to its failure message.
std::string GetPlatformFailure();
void SetPlatformFailure(const std::string& text);
void ClearPlatformFailure();
// For the platform layers: the live window over an SDL window id, null if none.
HWND FindPlatformWindowByNativeId(uint32_t nativeId);
// For the platform layers: every live window, in no set order.
std::vector<HWND> ListPlatformWindows();
// The desktop's size and refresh rate (Hz, 0 when unknown); false without video.
bool GetDesktopDisplayMode(int* width, int* height, int* refreshRate, int* bitsPerPixel);
// Every distinct display mode of display 0 (width, height, refresh); false without video.
struct PLATFORM_DISPLAY_MODE {
  int Width;
  int Height;
  int RefreshRate;
  int BitsPerPixel;
};
int CountPlatformDisplayModes();
bool GetPlatformDisplayMode(int index, PLATFORM_DISPLAY_MODE* mode);

// The window that has the keyboard focus, null when none of ours has it
// (another program has). SDL's focus where the driver keeps one; a driver
// without a window manager (offscreen, dummy) keeps none, and then the
// window named by the last focus event the layer saw, gained and not lost.
HWND GetForegroundWindow();
// Whether `child` is a child window of `parent` (or a child of one of its
// children). Every window of this layer is top-level, so never.
BOOL IsChild(HWND parent, HWND child);

// For the keyboard layer: whether the key or mouse button (virtual code) is
// down by the input events that have entered SDL's queue since a window was
// made (from the driver, or pushed there). Generic Shift, Ctrl and Alt stand
// for either side.
bool IsKeyDownByEvents(uint32_t virtualKey);
// For tests: forgets the keys, buttons and focus that events gave.
void ForgetInputEvents();
// Puts a key (or mouse button) event of a virtual key into SDL's event
// queue, as the keyboard would, for the window; false when the key has no
// place on the keyboard or SDL's events do not run. Unattended runs and
// tests hold keys this way.
bool PushKeyEvent(HWND window, uint32_t virtualKey, bool down);
// Puts the window's focus event (gained or lost) into SDL's event queue.
bool PushFocusEvent(HWND window, bool gained);
// Puts a move of the pointer to (x, y) of the window's client area into
// SDL's event queue, with the buttons the input events hold down; false for
// a window that is not live or when SDL's events do not run.
bool PushMouseMoveEvent(HWND window, int x, int y);
// Puts a press or release of a mouse button (VK_LBUTTON, VK_RBUTTON or
// VK_MBUTTON) at (x, y) of the window's client area into SDL's event queue,
// as the mouse would; false for any other key, a window that is not live, or
// when SDL's events do not run. Unattended runs click this way.
bool PushMouseButtonEvent(HWND window, uint32_t button, bool down, int x, int y);
