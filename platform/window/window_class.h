#pragma once
// Window classes, window procedures and the window calls of the application
// frame: registering a class, creating a top-level window of a class over a
// platform window, showing, placing and sizing it, the desktop and screen
// metrics, focus and mouse capture. Messages reach a window's procedure
// through the message queue (message_queue.h).

#include <cstdint>
#include <vector>

#include "platform/window/window.h"

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;

// Handles without a body: the program's module, icons, cursors, brushes, menus.
struct MODULE_INSTANCE;
using HINSTANCE = MODULE_INSTANCE*;
struct ICON_RESOURCE;
using HICON = ICON_RESOURCE*;
using HCURSOR = ICON_RESOURCE*;
struct BRUSH_RESOURCE;
using HBRUSH = BRUSH_RESOURCE*;
struct MENU_RESOURCE;
using HMENU = MENU_RESOURCE*;

struct SIZE
{
  LONG cx;
  LONG cy;
};

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Class styles.
enum : UINT
{
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
  CS_DBLCLKS = 0x0008,
  CS_OWNDC = 0x0020,
  CS_BYTEALIGNCLIENT = 0x1000,
  CS_BYTEALIGNWINDOW = 0x2000,
};

// Window styles.
enum : DWORD
{
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_MAXIMIZE = 0x01000000,
  WS_BORDER = 0x00800000,
  WS_DLGFRAME = 0x00400000,
  WS_CAPTION = 0x00C00000, // WS_BORDER | WS_DLGFRAME
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
};

// ShowWindow commands.
enum : int
{
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_RESTORE = 9,
};

// SetWindowPos flags.
enum : UINT
{
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};

// Places in the z-order for SetWindowPos.
extern const HWND HWND_TOP;
extern const HWND HWND_TOPMOST;
extern const HWND HWND_NOTOPMOST;

// GetSystemMetrics indices.
enum : int
{
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CYMENU = 15,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
};

// The position that lets the window manager choose.
enum : int
{
  CW_USEDEFAULT = static_cast<int>(0x80000000u),
};

// Stock resources: the arrow cursor, and a resource named by number.
const char* MAKEINTRESOURCEA(int id);
extern const char* const IDC_ARROW;

struct WNDCLASSEXA
{
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
  HICON hIconSm;
};

// The running program's module handle (for a null module name).
HINSTANCE GetModuleHandleA(const char* moduleName);

// The executable carries no icon resources: null for every icon. The arrow
// cursor is the platform's own pointer.
HICON LoadIconA(HINSTANCE instance, const char* name);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);

// Classes are known by name without regard to case. Registering a known name,
// or one without a procedure, fails (0).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL GetClassInfoExA(HINSTANCE instance, const char* className, WNDCLASSEXA* windowClass);
// Fails while a window of the class exists (one that is being destroyed no
// longer counts), or for an unknown class.
BOOL UnregisterClassA(const char* className, HINSTANCE instance);

// Creates a top-level window of a registered class. The rectangle is the
// window's outer one; its client area is what AdjustWindowRect leaves of it.
// The window is shown only with WS_VISIBLE or a later ShowWindow. It receives
// WM_CREATE before the call returns. Null when the class is unknown or the
// platform cannot make a window.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY to the window's procedure, then destroys the window and
// drops the messages still queued for it.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The procedure of a window's class for the messages it leaves: WM_CLOSE
// destroys the window; everything else answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once; 0 for an unknown window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure registered for a window's class (null for an unknown window).
WNDPROC GetWindowProcedure(HWND window);
// The window of a given class (and title, when not null), else null.
HWND FindWindowA(const char* className, const char* title);

// Previous visibility: nonzero when the window was visible.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL IsIconic(HWND window);
BOOL IsWindowVisible(HWND window);
DWORD GetWindowStyle(HWND window);
BOOL SetForegroundWindow(HWND window);
BOOL SetWindowTextA(HWND window, const char* text);

// Grows a client rectangle into the window rectangle of the style (caption and
// borders; a menu bar when `menu` is set).
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);

// The desktop stands as a window of its own: its rectangle is the screen's.
HWND GetDesktopWindow();
// Screen size and frame metrics; 0 for an unknown index or without a display.
int GetSystemMetrics(int index);

// A point between a window's client coordinates and the screen's.
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

// Moves the cursor to a screen point. Like the system's, the move reaches the
// window under the point as WM_MOUSEMOVE: from the platform's own warp where
// the window has the pointer, else posted. GetCursorPos answers the last
// position set.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);

struct WINDOWINFO
{
  DWORD cbSize;
  RECT rcWindow; // outer rectangle, screen coordinates
  RECT rcClient; // client area, screen coordinates
  DWORD dwStyle;
  DWORD dwExStyle;
  DWORD dwWindowStatus;
  UINT cxWindowBorders;
  UINT cyWindowBorders;
  ATOM atomWindowType;
  WORD wCreatorVersion;
};
BOOL GetWindowInfo(HWND window, WINDOWINFO* info);

// Mouse capture: the window keeps receiving the mouse while a button is held
// outside it. Returns the window that had it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// For the window layer: the window made over an SDL window id (0 if none),
// and the class style of a window.
HWND FindWindowBySdlId(uint32_t sdlWindowId);
UINT GetWindowClassStyle(HWND window);
std::vector<HWND> ListWindows();
// For the window layer: the window manager minimised or restored the window.
void NoteWindowMinimised(HWND window, bool minimised);
