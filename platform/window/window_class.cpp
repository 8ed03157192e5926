/*
 * Offers window classes, windows and their messages in the manner of the Win32 calls, on top of
 * PLATFORM_WINDOW. Classes and windows sit in two lists of records; a window copies its procedure
 * and class style from its class, and most calls begin by finding the record of the handle.
 * Records hold the outer corner, and FrameOf's fixed metrics convert between that and the client
 * area SDL works with. Creation and destruction call the window's procedure directly, so these
 * functions can be re-entered from it. The lists, the capture and the cursor position carry no
 * lock and must be used from one thread.
 */
#include "platform/window/window_class.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_queue.h"

const HWND HWND_TOP = nullptr;
// Marker values for SetWindowPos, to be compared and not read through. HWND_TOP is null, so
// passing no window there means the same.
const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

namespace
{
// Frame metrics of the windows drawn by the window manager, as the program sees them.
constexpr int CAPTION_HEIGHT = 23;
constexpr int MENU_HEIGHT = 20;
constexpr int BORDER_SIZE = 1;
constexpr int DIALOG_FRAME_SIZE = 3;
constexpr int SIZING_FRAME_SIZE = 4;

struct CLASS_RECORD
{
  std::string m_Name;
  WNDCLASSEXA m_Class;
  ATOM m_Atom;
};

// The record does not own the window: dropping it leaves the PLATFORM_WINDOW alive, and
// DestroyWindow deletes that separately.
struct WINDOW_RECORD
{
  HWND m_Handle = nullptr;
  // The class name, procedure and class style are copies, so a window that is being destroyed can
  // outlive its class.
  std::string m_ClassName;
  WNDPROC m_Procedure = nullptr;
  UINT m_ClassStyle = 0;
  DWORD m_Style = 0;
  std::string m_Title;
  int m_X = 0; // outer rectangle's corner
  int m_Y = 0;
  // What ShowWindow last asked for; a minimised window still counts as visible.
  bool m_Visible = false;
  bool m_Minimised = false;
  // Set before WM_DESTROY is sent. From then on a nested DestroyWindow returns FALSE and the
  // window no longer holds its class in UnregisterClassA.
  bool m_Destroying = false;
};

std::vector<std::unique_ptr<CLASS_RECORD>> g_Classes;
// Holding records by pointer keeps each at one address while the list grows or closes a gap, so a
// WINDOW_RECORD* survives the creation of other windows. It ends when its own window is destroyed.
std::vector<std::unique_ptr<WINDOW_RECORD>> g_Windows;
ATOM g_NextAtom = 0xC000;
HWND g_Capture = nullptr;
POINT g_CursorPosition = {0, 0};

// Stand-ins with an address of their own for handles that carry no data.
char g_ModuleToken;
char g_ArrowToken;
char g_DesktopToken;

// The handle is the address of a char and not a PLATFORM_WINDOW, so it may be compared but not
// read through. It has no record, so calls that can answer for the desktop test for it before
// FindRecord.
HWND DesktopHandle()
{
  return reinterpret_cast<HWND>(&g_DesktopToken);
}

// Case is ignored, so "Main" and "MAIN" are one name; a null name matches nothing.
bool SameName(const std::string& a, const char* b)
{
  return b && SDL_strcasecmp(a.c_str(), b) == 0;
}

CLASS_RECORD* FindClass(const char* name)
{
  for (auto& record : g_Classes)
    if (SameName(record->m_Name, name))
      return record.get();
  return nullptr;
}

// Compares pointers without reading through them, so a marker, the desktop or a platform window
// made without a class gives null. A window procedure may destroy its window, so look the record
// up again after sending a message.
WINDOW_RECORD* FindRecord(HWND window)
{
  if (!window)
    return nullptr;
  for (auto& record : g_Windows)
    if (record->m_Handle == window)
      return record.get();
  return nullptr;
}

// Reads through the handle, so it must come from a record or have passed FindRecord first.
SDL_Window* Native(HWND window)
{
  return window ? static_cast<SDL_Window*>(window->GetNativeHandle()) : nullptr;
}

// How far the frame reaches beyond the client area on each side.
RECT FrameOf(DWORD style, bool menu)
{
  RECT frame = {0, 0, 0, 0};
  int border = 0;
  // The thickest border wins and the styles do not add up. With WS_THICKFRAME, WS_CAPTION and a
  // menu the sides and bottom are 4 and the top is 4 + 23 + 20 = 47.
  if (style & WS_THICKFRAME)
    border = SIZING_FRAME_SIZE;
  else if (style & WS_DLGFRAME)
    border = DIALOG_FRAME_SIZE;
  else if (style & WS_BORDER)
    border = BORDER_SIZE;
  frame.left = frame.right = frame.top = frame.bottom = border;
  // WS_CAPTION is the WS_BORDER and WS_DLGFRAME bits together, so a plain & would take either one
  // alone for a caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    frame.top += CAPTION_HEIGHT;
  if (menu)
    frame.top += MENU_HEIGHT;
  return frame;
}

bool HasDecorations(DWORD style)
{
  return (style & WS_CAPTION) == WS_CAPTION;
}

void PlaceNative(WINDOW_RECORD& record)
{
  SDL_Window* native = Native(record.m_Handle);
  if (!native)
    return;
  RECT frame = FrameOf(record.m_Style, false);
  // SDL places the client area while the record holds the outer corner. For a sizing window with a
  // caption, corner (100, 100) puts the client area at (104, 127).
  SDL_SetWindowPosition(native, record.m_X + frame.left, record.m_Y + frame.top);
}

void SizeNative(WINDOW_RECORD& record, int outerWidth, int outerHeight)
{
  RECT frame = FrameOf(record.m_Style, false);
  // For a sizing window with a caption, an outer 640 x 480 leaves a client area of 632 x 449.
  // Sizes smaller than the frame end at 1 rather than below zero.
  int width = std::max(1, outerWidth - frame.left - frame.right);
  int height = std::max(1, outerHeight - frame.top - frame.bottom);
  record.m_Handle->SetClientSize(width, height);
}
} // namespace

// The number sits in the pointer itself and there is no text behind it, so it may only be
// compared.
const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);

const char* MAKEINTRESOURCEA(int id)
{
  // Only the low 16 bits are kept: 65537 becomes 1.
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}

HINSTANCE GetModuleHandleA(const char* moduleName)
{
  // Only a null name, meaning the program itself, has a handle, and that handle is a token with no
  // module data behind it.
  return moduleName ? nullptr : reinterpret_cast<HINSTANCE>(&g_ModuleToken);
}

HICON LoadIconA(HINSTANCE, const char*)
{
  return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, const char* name)
{
  // Compares the pointers, not the text, because the name may be a number from MAKEINTRESOURCEA
  // that cannot be read as a string.
  return name == IDC_ARROW ? reinterpret_cast<HCURSOR>(&g_ArrowToken) : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
  // The size must match exactly, which shows that the caller filled in this layout of the
  // structure.
  if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc)
    return 0;
  const char* name = windowClass->lpszClassName;
  // A name already registered is refused, whatever its case. The result 0 means failure.
  if (!name || !*name || FindClass(name) || windowClass->cbClsExtra < 0 || windowClass->cbWndExtra < 0)
    return 0;
  auto record = std::make_unique<CLASS_RECORD>();
  record->m_Name = name;
  record->m_Class = *windowClass;
  record->m_Class.lpszClassName = nullptr; // the record's own copy of the name stands in
  record->m_Class.lpszMenuName = nullptr;
  record->m_Atom = g_NextAtom++;
  ATOM atom = record->m_Atom;
  g_Classes.push_back(std::move(record));
  return atom;
}

BOOL GetClassInfoExA(HINSTANCE, const char* className, WNDCLASSEXA* windowClass)
{
  CLASS_RECORD* record = FindClass(className);
  if (!record || !windowClass)
    return FALSE;
  *windowClass = record->m_Class;
  windowClass->cbSize = sizeof(WNDCLASSEXA);
  // Points into the record's own string, so the name is good only until the class is unregistered.
  windowClass->lpszClassName = record->m_Name.c_str();
  return TRUE;
}

BOOL UnregisterClassA(const char* className, HINSTANCE)
{
  CLASS_RECORD* record = FindClass(className);
  if (!record)
    return FALSE;
  // A window keeps its class registered until its destruction begins, so a procedure may
  // unregister the class while it handles WM_DESTROY.
  for (auto& window : g_Windows)
    if (SameName(window->m_ClassName, className) && !window->m_Destroying)
      return FALSE;
  g_Classes.erase(std::find_if(g_Classes.begin(), g_Classes.end(),
                               [record](const auto& item) { return item.get() == record; }));
  return TRUE;
}

HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, void*)
{
  CLASS_RECORD* windowClass = FindClass(className);
  if (!windowClass)
    return nullptr;
  // A default, zero or negative size becomes 640 x 480, each side on its own. These are outer
  // sizes, from which the frame is then taken.
  if (width == CW_USEDEFAULT || width <= 0)
    width = 640;
  if (height == CW_USEDEFAULT || height <= 0)
    height = 480;
  RECT frame = FrameOf(style, false);
  int clientWidth = std::max(1, width - frame.left - frame.right);
  int clientHeight = std::max(1, height - frame.top - frame.bottom);
  // The window starts hidden whatever the style says, so it is placed and has handled WM_CREATE
  // before it appears; WS_VISIBLE is honoured at the end through ShowWindow.
  DWORD flags = PLATFORM_WINDOW_HIDDEN;
  if (!HasDecorations(style))
    flags |= PLATFORM_WINDOW_BORDERLESS;
  if (style & WS_THICKFRAME)
    flags |= PLATFORM_WINDOW_RESIZABLE;
  HWND handle = PLATFORM_WINDOW::Create(title ? title : "", clientWidth, clientHeight, flags);
  if (!handle)
    return nullptr;
  // The OpenGL library stays loaded for the process once a window has used
  // it, rather than going and coming back with every main window.
  static const bool keepOpenGl = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)keepOpenGl;

  auto record = std::make_unique<WINDOW_RECORD>();
  record->m_Handle = handle;
  record->m_ClassName = windowClass->m_Name;
  record->m_Procedure = windowClass->m_Class.lpfnWndProc;
  record->m_ClassStyle = windowClass->m_Class.style;
  record->m_Style = style;
  record->m_Title = title ? title : "";
  record->m_X = x == CW_USEDEFAULT ? 0 : x;
  record->m_Y = y == CW_USEDEFAULT ? 0 : y;
  // Taken before the pointer moves into the list; the record itself stays where it is, so the
  // reference holds afterwards.
  WINDOW_RECORD& placed = *record;
  g_Windows.push_back(std::move(record));
  PlaceNative(placed);

  // The record has to be listed by now: SendMessageA finds the procedure through it, and the
  // procedure may already call functions that look the window up.
  SendMessageA(handle, WM_CREATE, 0, 0);
  if (!IsWindow(handle))
    return nullptr; // the procedure destroyed it
  if (style & WS_VISIBLE)
    ShowWindow(handle, SW_SHOW);
  return handle;
}

BOOL DestroyWindow(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record || record->m_Destroying)
    return FALSE;
  record->m_Destroying = true;
  // Sent while the record and the SDL window still exist, so the procedure can still ask for the
  // window's size, title or position.
  SendMessageA(window, WM_DESTROY, 0, 0);
  // Released before the handle dies, so GetCapture does not go on returning a deleted window.
  if (g_Capture == window)
    ReleaseCapture();
  // Comes after WM_DESTROY so that messages the procedure posted while handling it are dropped
  // too.
  DropQueuedMessages(window);
  // Searches afresh because the procedure may have created or destroyed other windows and so
  // shifted the list.
  g_Windows.erase(std::find_if(g_Windows.begin(), g_Windows.end(),
                               [window](const auto& item) { return item->m_Handle == window; }));
  PLATFORM_WINDOW::Destroy(window);
  return TRUE;
}

BOOL IsWindow(HWND window)
{
  return FindRecord(window) != nullptr;
}

// WM_CLOSE is the one message with an effect here: the window is destroyed before this returns, so
// the caller must not use the handle afterwards. The answer is 0 for every message.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
  if (message == WM_CLOSE)
    DestroyWindow(window);
  return 0;
}

WNDPROC GetWindowProcedure(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  return record ? record->m_Procedure : nullptr;
}

// Runs the procedure at once on the caller's stack, past the queue. The window may be gone on
// return, so callers that go on using it check IsWindow, as CreateWindowExA does. A handle without
// a record gives 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  WNDPROC procedure = GetWindowProcedure(window);
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// A null argument matches anything. The class name ignores case, the title must match exactly, and
// the earliest created match wins.
HWND FindWindowA(const char* className, const char* title)
{
  for (auto& record : g_Windows)
  {
    if (className && !SameName(record->m_ClassName, className))
      continue;
    if (title && record->m_Title != title)
      continue;
    return record->m_Handle;
  }
  return nullptr;
}

BOOL ShowWindow(HWND window, int command)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record)
    return FALSE;
  // The result is the visibility before the call, not success: showing a hidden window returns
  // FALSE.
  BOOL wasVisible = record->m_Visible ? TRUE : FALSE;
  SDL_Window* native = Native(window);
  switch (command)
  {
  case SW_HIDE:
    window->Show(false);
    record->m_Visible = false;
    break;
  case SW_MINIMIZE:
  case SW_SHOWMINIMIZED:
    window->Show(true);
    record->m_Visible = true;
    if (native)
      SDL_MinimizeWindow(native);
    record->m_Minimised = true;
    break;
  case SW_SHOWMAXIMIZED:
    window->Show(true);
    record->m_Visible = true;
    if (native)
      SDL_MaximizeWindow(native);
    record->m_Minimised = false;
    break;
  case SW_RESTORE:
  case SW_SHOWNORMAL:
    window->Show(true);
    record->m_Visible = true;
    // SDL_RestoreWindow is called only for a window that is minimised or maximised; otherwise
    // showing it is enough.
    if (native && (record->m_Minimised || (SDL_GetWindowFlags(native) & SDL_WINDOW_MAXIMIZED)))
      SDL_RestoreWindow(native);
    record->m_Minimised = false;
    break;
  // SW_SHOW ends up here: the window is shown and its minimised state is left as it was.
  default:
    window->Show(true);
    record->m_Visible = true;
    break;
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
  return IsWindow(window) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record)
    return FALSE;
  if (!(flags & SWP_NOSIZE))
    SizeNative(*record, width, height);
  if (!(flags & SWP_NOMOVE))
  {
    record->m_X = x;
    record->m_Y = y;
    PlaceNative(*record);
  }
  SDL_Window* native = Native(window);
  // The two topmost markers switch SDL's always-on-top state. HWND_TOP raises the window, which in
  // SDL also asks for the input focus, so SWP_NOACTIVATE prevents it. Another window's handle
  // changes nothing.
  if (!(flags & SWP_NOZORDER) && native)
  {
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
      SDL_SetWindowAlwaysOnTop(native, insertAfter == HWND_TOPMOST ? SDL_TRUE : SDL_FALSE);
    else if (insertAfter == HWND_TOP && !(flags & SWP_NOACTIVATE))
      SDL_RaiseWindow(native);
  }
  // Goes through ShowWindow so that the record follows. With both flags set, hiding comes last and
  // wins.
  if (flags & SWP_SHOWWINDOW)
    ShowWindow(window, SW_SHOW);
  if (flags & SWP_HIDEWINDOW)
    ShowWindow(window, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
  // SWP_NOZORDER makes the HWND_TOP argument have no effect, so a move leaves the stacking alone.
  return SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
  if (!rect)
    return FALSE;
  if (window == DesktopHandle())
  {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    // A size of 0 is how GetSystemMetrics reports that there is no display.
    if (width <= 0 || height <= 0)
      return FALSE;
    *rect = {0, 0, width, height};
    return TRUE;
  }
  WINDOW_RECORD* record = FindRecord(window);
  if (!record)
    return FALSE;
  RECT frame = FrameOf(record->m_Style, false);
  rect->left = record->m_X;
  rect->top = record->m_Y;
  // Adds the frame back to SDL's present client size, so a resize made by the user is included.
  // Corner (100, 100) with a 632 x 449 client area and a captioned sizing frame gives right 740
  // and bottom 580, the outer 640 x 480 again.
  rect->right = record->m_X + window->GetClientWidth() + frame.left + frame.right;
  rect->bottom = record->m_Y + window->GetClientHeight() + frame.top + frame.bottom;
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
  if (!rect)
    return FALSE;
  // The desktop has no frame, so its client area is its whole rectangle.
  if (window == DesktopHandle())
    return GetWindowRect(window, rect);
  if (!FindRecord(window))
    return FALSE;
  *rect = {0, 0, window->GetClientWidth(), window->GetClientHeight()};
  return TRUE;
}

BOOL IsIconic(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record)
    return FALSE;
  // Either source is enough: the record has what ShowWindow or NoteWindowMinimised set, SDL's flag
  // what the window system reports.
  return (record->m_Minimised || window->IsMinimised()) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  return record && record->m_Visible ? TRUE : FALSE;
}

DWORD GetWindowStyle(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  return record ? record->m_Style : 0;
}

BOOL SetForegroundWindow(HWND window)
{
  SDL_Window* native = FindRecord(window) ? Native(window) : nullptr;
  if (!native)
    return FALSE;
  SDL_RaiseWindow(native);
  return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* text)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record)
    return FALSE;
  record->m_Title = text ? text : "";
  window->SetTitle(record->m_Title.c_str());
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu)
{
  if (!rect)
    return FALSE;
  RECT frame = FrameOf(style, menu != FALSE);
  // Turns a wanted client area into the outer rectangle to create. For a captioned sizing window
  // without a menu, (0, 0, 640, 480) becomes (-4, -27, 644, 484).
  rect->left -= frame.left;
  rect->top -= frame.top;
  rect->right += frame.right;
  rect->bottom += frame.bottom;
  return TRUE;
}

HWND GetDesktopWindow()
{
  return DesktopHandle();
}

int GetSystemMetrics(int index)
{
  switch (index)
  {
  case SM_CXSCREEN:
  case SM_CYSCREEN:
  {
    int width = 0;
    int height = 0;
    // Starts SDL's video if it is not running yet, so asking for the screen size works before any
    // window exists.
    if (!GetDesktopDisplayMode(&width, &height, nullptr, nullptr))
      return 0;
    return index == SM_CXSCREEN ? width : height;
  }
  case SM_CYCAPTION: return CAPTION_HEIGHT;
  case SM_CXBORDER:
  case SM_CYBORDER: return BORDER_SIZE;
  case SM_CXDLGFRAME:
  case SM_CYDLGFRAME: return DIALOG_FRAME_SIZE;
  case SM_CYMENU: return MENU_HEIGHT;
  case SM_CXFRAME:
  case SM_CYFRAME: return SIZING_FRAME_SIZE;
  default: return 0;
  }
}

BOOL ClientToScreen(HWND window, POINT* point)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record || !point)
    return FALSE;
  RECT frame = FrameOf(record->m_Style, false);
  // The same offset that PlaceNative gives SDL, and the one ScreenToClient takes off; all three
  // must change together.
  point->x += record->m_X + frame.left;
  point->y += record->m_Y + frame.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record || !point)
    return FALSE;
  RECT frame = FrameOf(record->m_Style, false);
  point->x -= record->m_X + frame.left;
  point->y -= record->m_Y + frame.top;
  return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
  // Stored even when no window holds the point, so GetCursorPos returns it either way.
  g_CursorPosition = {x, y};
  // The window whose client area holds the point hears of the move.
  for (auto& record : g_Windows)
  {
    if (record->m_Destroying)
      continue;
    POINT client = {x, y};
    ScreenToClient(record->m_Handle, &client);
    // The right and bottom edges are outside: in a client area 640 wide, x = 639 is a hit and x =
    // 640 is not.
    if (client.x < 0 || client.y < 0 || client.x >= record->m_Handle->GetClientWidth() ||
        client.y >= record->m_Handle->GetClientHeight())
      continue;
    SDL_Window* native = Native(record->m_Handle);
    if (native && SDL_GetMouseFocus() == native)
      SDL_WarpMouseInWindow(native, client.x, client.y); // its motion event becomes the message
    else
      PostMessageA(record->m_Handle, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    // Only one window is told. Where windows overlap it is the earliest created, as the stacking
    // is not looked at.
    break;
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
  if (!point)
    return FALSE;
  *point = g_CursorPosition;
  return TRUE;
}

BOOL GetWindowInfo(HWND window, WINDOWINFO* info)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (!record || !info)
    return FALSE;
  *info = {};
  info->cbSize = sizeof(WINDOWINFO);
  GetWindowRect(window, &info->rcWindow);
  RECT frame = FrameOf(record->m_Style, false);
  info->rcClient = {info->rcWindow.left + frame.left, info->rcWindow.top + frame.top,
                    info->rcWindow.right - frame.right, info->rcWindow.bottom - frame.bottom};
  info->dwStyle = record->m_Style;
  info->cxWindowBorders = static_cast<UINT>(frame.left);
  // The left side serves for the height too, because frame.top would include the caption.
  info->cyWindowBorders = static_cast<UINT>(frame.left);
  return TRUE;
}

HWND SetCapture(HWND window)
{
  HWND previous = g_Capture;
  // A handle without a record, null included, leaves the capture as it is; giving it up is done
  // through ReleaseCapture.
  if (!FindRecord(window))
    return previous;
  g_Capture = window;
  SDL_CaptureMouse(SDL_TRUE); // not every video driver can; the window keeps its own input either way
  return previous;
}

BOOL ReleaseCapture()
{
  if (g_Capture)
    SDL_CaptureMouse(SDL_FALSE);
  g_Capture = nullptr;
  return TRUE;
}

HWND GetCapture()
{
  return g_Capture;
}

HWND FindWindowBySdlId(uint32_t sdlWindowId)
{
  for (auto& record : g_Windows)
  {
    SDL_Window* native = Native(record->m_Handle);
    if (native && SDL_GetWindowID(native) == sdlWindowId)
      return record->m_Handle;
  }
  // A bare platform window (one made without a class) gets its events too.
  return FindPlatformWindowByNativeId(sdlWindowId);
}

void NoteWindowMinimised(HWND window, bool minimised)
{
  WINDOW_RECORD* record = FindRecord(window);
  if (record)
    record->m_Minimised = minimised;
}

// A copy in order of creation, so the caller may destroy windows while walking it. Windows made
// without a class are not in it.
std::vector<HWND> ListWindows()
{
  std::vector<HWND> windows;
  for (auto& record : g_Windows)
    windows.push_back(record->m_Handle);
  return windows;
}

UINT GetWindowClassStyle(HWND window)
{
  WINDOW_RECORD* record = FindRecord(window);
  return record ? record->m_ClassStyle : 0;
}
