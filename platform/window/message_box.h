#pragma once
// Message boxes and the cursor display count.
//
// With a display a box is shown through SDL; without one (SDL cannot show it,
// the video driver is "offscreen" or "dummy", or no driver is chosen and
// neither DISPLAY nor WAYLAND_DISPLAY is set) its caption and text go to
// standard error and the box's default answer is returned. Tests install a
// hook that sees every box and answers it.

#include <cstdint>
#include <functional>

#include "platform/window/window.h"

// Box types: one button set, optionally one icon and one default button.
enum : uint32_t
{
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0002,
  MB_YESNOCANCEL = 0x0003,
  MB_RETRYCANCEL = 0x0004,
  MB_ABORTRETRYIGNORE = 0x0005,
  MB_BUTTONMASK = 0x000F,

  MB_ICONERROR = 0x0100,
  MB_ICONWARNING = 0x0200,
  MB_ICONINFORMATION = 0x0300,
  MB_ICONQUESTION = 0x0400,
  MB_ICONSTOP = MB_ICONERROR,
  MB_ICONHAND = MB_ICONERROR,
  MB_ICONEXCLAMATION = MB_ICONWARNING,
  MB_ICONASTERISK = MB_ICONINFORMATION,
  MB_ICONMASK = 0x0F00,

  MB_DEFBUTTON1 = 0x0000,
  MB_DEFBUTTON2 = 0x1000,
  MB_DEFBUTTON3 = 0x2000,
  MB_DEFMASK = 0xF000,
};

// The button pressed.
enum : int
{
  IDOK = 1,
  IDCANCEL = 2,
  IDYES = 3,
  IDNO = 4,
  IDRETRY = 5,
  IDABORT = 6,
  IDIGNORE = 7,
};

// Shows a box and returns the button pressed (0 only for an unknown button set).
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t type);

// The answer a box gives when nobody presses a button: its default button.
int GetMessageBoxDefaultAnswer(uint32_t type);

// A test hook sees every box in place of the display and answers it; an empty
// function removes it.
using MESSAGE_BOX_HOOK = std::function<int(const char* text, const char* caption, uint32_t type)>;
void SetMessageBoxHook(MESSAGE_BOX_HOOK hook);

// The system cursor's display count: shown while it is 0 or more. Returns the
// new count. It reaches the screen only once a window exists.
int ShowCursor(bool show);
// Puts the count back to 0 (shown), for tests.
void ResetCursorDisplayCount();
