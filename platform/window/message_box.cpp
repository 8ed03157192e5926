/*
 * Asks the user a question in a message box, and keeps the count that decides whether the cursor
 * shows. MessageBox turns the type into a set of buttons, then lets an installed hook answer;
 * without one it tries the display, and if nothing can be shown it writes the text to stderr and
 * gives the default answer. One mutex guards the hook and the cursor count, and it is not held
 * while a hook or a box runs.
 */
#include "platform/window/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/files/files.h"

namespace
{
std::mutex g_BoxLock;
MESSAGE_BOX_HOOK g_Hook;
int g_CursorCount = 0;

struct BUTTON_SET
{
  int m_Count;
  int m_Ids[3];
  const char* m_Labels[3];
};

BUTTON_SET GetButtons(uint32_t type)
{
  switch (type & MB_BUTTONMASK)
  {
  case MB_OK: return {1, {IDOK}, {"OK"}};
  case MB_OKCANCEL: return {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}};
  case MB_YESNO: return {2, {IDYES, IDNO}, {"Yes", "No"}};
  case MB_YESNOCANCEL: return {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
  case MB_RETRYCANCEL: return {2, {IDRETRY, IDCANCEL}, {"Retry", "Cancel"}};
  case MB_ABORTRETRYIGNORE: return {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}};
  // An unknown button set has count 0; callers must check that before taking an id from it, and
  // they answer 0.
  default: return {0, {}, {}};
  }
}

int DefaultIndex(uint32_t type, int count)
{
  int index = static_cast<int>((type & MB_DEFMASK) >> 12);
  // An index past the last button falls back to the first, so it can be used on m_Ids unchecked.
  return index < count ? index : 0;
}

// The button that Escape stands for: Cancel, else No, else the only button.
int EscapeId(const BUTTON_SET& buttons)
{
  for (int i = 0; i < buttons.m_Count; ++i)
    if (buttons.m_Ids[i] == IDCANCEL)
      return IDCANCEL;
  for (int i = 0; i < buttons.m_Count; ++i)
    if (buttons.m_Ids[i] == IDNO)
      return IDNO;
  // Abort, Retry, Ignore has neither Cancel nor No, so it gives -1 and no button is tied to
  // Escape.
  return buttons.m_Count == 1 ? buttons.m_Ids[0] : -1;
}

bool IsScreenlessDriver(const char* driver)
{
  return driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

bool IsSet(const char* name)
{
  const char* value = SDL_getenv(name);
  return value && *value;
}

// Whether a box has nowhere to show: a driver without a screen is chosen or
// running, or, with none chosen, the environment names no display.
bool HasNoDisplay()
{
  // A driver named in the environment settles the question alone; the display variables and the
  // running driver are then not looked at.
  const char* driver = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && *driver)
    return IsScreenlessDriver(driver);
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
    return true;
  return SDL_WasInit(SDL_INIT_VIDEO) && IsScreenlessDriver(SDL_GetCurrentVideoDriver());
}

int ShowOnDisplay(HWND owner, const char* text, const char* caption, uint32_t type,
                  const BUTTON_SET& buttons)
{
  SDL_MessageBoxButtonData data[3] = {};
  int defaultIndex = DefaultIndex(type, buttons.m_Count);
  int escape = EscapeId(buttons);
  for (int i = 0; i < buttons.m_Count; ++i)
  {
    data[i].buttonid = buttons.m_Ids[i];
    data[i].text = buttons.m_Labels[i];
    // One button can carry both flags: a lone OK answers Return and Escape.
    if (i == defaultIndex)
      data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons.m_Ids[i] == escape)
      data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  }
  SDL_MessageBoxData box = {};
  switch (type & MB_ICONMASK)
  {
  case MB_ICONERROR: box.flags = SDL_MESSAGEBOX_ERROR; break;
  case MB_ICONWARNING: box.flags = SDL_MESSAGEBOX_WARNING; break;
  default: box.flags = SDL_MESSAGEBOX_INFORMATION; break;
  }
  box.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = owner ? static_cast<SDL_Window*>(owner->GetNativeHandle()) : nullptr;
  box.title = caption;
  box.message = text;
  box.numbuttons = buttons.m_Count;
  box.buttons = data;
  int pressed = -1;
  // The 0 tells MessageBox that no box appeared, so it falls back to stderr.
  if (SDL_ShowMessageBox(&box, &pressed) != 0)
    return 0;
  // Closing the box without a button answers as Escape would.
  if (pressed < 0)
    pressed = escape >= 0 ? escape : buttons.m_Ids[defaultIndex];
  return pressed;
}
} // namespace

int GetMessageBoxDefaultAnswer(uint32_t type)
{
  BUTTON_SET buttons = GetButtons(type);
  if (buttons.m_Count == 0)
    return 0;
  return buttons.m_Ids[DefaultIndex(type, buttons.m_Count)];
}

int MessageBox(HWND owner, const char* text, const char* caption, uint32_t type)
{
  if (!text)
    text = "";
  if (!caption)
    caption = "Error";
  BUTTON_SET buttons = GetButtons(type);
  if (buttons.m_Count == 0)
    return 0;

  // The hook is copied under the lock and called outside it, so it may itself call MessageBox or
  // SetMessageBoxHook without deadlock.
  MESSAGE_BOX_HOOK hook;
  {
    std::lock_guard<std::mutex> lock(g_BoxLock);
    hook = g_Hook;
  }
  if (hook)
    return hook(text, caption, type);

  // The person reading it sees paths as they type them.
  const std::string shown = ToUserText(text);
  if (!HasNoDisplay())
  {
    int pressed = ShowOnDisplay(owner, shown.c_str(), caption, type, buttons);
    if (pressed > 0)
      return pressed;
  }
  std::fprintf(stderr, "%s: %s\n", caption, shown.c_str());
  std::fflush(stderr);
  return GetMessageBoxDefaultAnswer(type);
}

void SetMessageBoxHook(MESSAGE_BOX_HOOK hook)
{
  std::lock_guard<std::mutex> lock(g_BoxLock);
  g_Hook = std::move(hook);
}

// Calls nest: from 0, two hides give -2, one show gives -1 and the cursor stays hidden, and the
// next show gives 0 and brings it back.
int ShowCursor(bool show)
{
  int count;
  {
    std::lock_guard<std::mutex> lock(g_BoxLock);
    count = show ? ++g_CursorCount : --g_CursorCount;
  }
  // Before the video system runs there is no cursor to show or hide.
  if (SDL_WasInit(SDL_INIT_VIDEO))
    SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

// Only the count changes; SDL's cursor stays as it is until the next ShowCursor.
void ResetCursorDisplayCount()
{
  std::lock_guard<std::mutex> lock(g_BoxLock);
  g_CursorCount = 0;
}
