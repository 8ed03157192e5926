#pragma once
// The thread's message queue. SDL's events become the window messages and
// virtual-key codes the program reads: keys (WM_KEYDOWN, WM_KEYUP, WM_CHAR),
// the mouse (WM_MOUSEMOVE, button messages, WM_MOUSEWHEEL) in client
// coordinates, activation of the application (WM_ACTIVATEAPP), size
// (WM_SIZE) and the close box (WM_CLOSE). Posted messages join them in order.

#include <cstdint>

#include "platform/window/window_class.h"

enum : UINT
{
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001C,
  WM_KEYFIRST = 0x0100,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_KEYLAST = 0x0109,
  WM_MOUSEFIRST = 0x0200,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_MOUSELAST = 0x020A,
  WM_USER = 0x0400,
  // The audio mixer's notifications.
  MM_MIXM_LINE_CHANGE = 976,
  MM_MIXM_CONTROL_CHANGE = 977,
};

// wParam of WM_SIZE.
enum : WPARAM
{
  SIZE_RESTORED = 0,
  SIZE_MINIMIZED = 1,
  SIZE_MAXIMIZED = 2,
};

// Button and modifier flags in wParam of the mouse messages.
enum : WPARAM
{
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
};

// One notch of the wheel in the high word of WM_MOUSEWHEEL's wParam.
enum : int
{
  WHEEL_DELTA = 120,
};

// PeekMessage: take the message off the queue or leave it.
enum : UINT
{
  PM_NOREMOVE = 0x0000,
  PM_REMOVE = 0x0001,
};

struct MSG
{
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

inline WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(int low, int high)
{
  return static_cast<LPARAM>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}
inline int16_t GET_WHEEL_DELTA_WPARAM(WPARAM wParam) { return static_cast<int16_t>(HIWORD(wParam)); }

// Takes the SDL events that are waiting into the queue, then looks for the
// first message of `window` (null: any) between `first` and `last` (both 0:
// any message). WM_QUIT is found whatever the window and range. Returns TRUE
// with the message copied when one is there; PM_REMOVE takes it off the queue.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Sleeps until a message of `window` (null: any) or WM_QUIT is queued, taking
// the SDL events as they come; TRUE at once when one is there already. FALSE
// only when no events can come at all.
BOOL WaitForMessage(HWND window);
// Posts the characters of a key message: WM_CHAR for Backspace, Tab, Enter,
// Escape and Ctrl with a letter (the printable characters come from the
// platform's text input as WM_CHAR of their own). TRUE when it posted one.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; 0 without one.
LRESULT DispatchMessageA(const MSG* message);
// Appends a message for a window (null: the thread) to the queue.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);

// SIGINT and SIGTERM end the program as the session's quit does: the next
// PeekMessageA posts WM_CLOSE to every window, or WM_QUIT when there is none.
// The handler itself only raises a flag.
void InstallQuitSignalHandlers();

// For the window layer and tests: forgets the messages queued for a window
// (all messages when null).
void DropQueuedMessages(HWND window);
