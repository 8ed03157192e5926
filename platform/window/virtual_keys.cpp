/*
 * Maps SDL keys to virtual-key codes and tells by those codes whether a key is held or toggled.
 * The mapping tries the keypad's scan codes, then the layout's key code, then the key's position.
 * Held state joins the keys set by tests, those IsKeyDownByEvents reports, and SDL's keyboard and
 * mouse state. A key without a case of its own is looked up by running the same mapping over the
 * pressed scan codes, so key state and key messages agree on codes.
 */
#include "platform/window/virtual_keys.h"

#include <SDL.h>

#include <set>

#include "platform/window/window.h"

namespace
{
// Code 0 means the key is not handled here and sends VirtualKeyFromSdl on to the key codes. The
// extended flag is what tells the keypad's Enter from the main one, as both give VK_RETURN.
VIRTUAL_KEY FromScancode(SDL_Scancode code)
{
  switch (code)
  {
  case SDL_SCANCODE_KP_0:
  case SDL_SCANCODE_KP_1:
  case SDL_SCANCODE_KP_2:
  case SDL_SCANCODE_KP_3:
  case SDL_SCANCODE_KP_4:
  case SDL_SCANCODE_KP_5:
  case SDL_SCANCODE_KP_6:
  case SDL_SCANCODE_KP_7:
  case SDL_SCANCODE_KP_8:
  case SDL_SCANCODE_KP_9:
  {
    // SDL orders the keypad digits 1..9 then 0.
    int digit = code == SDL_SCANCODE_KP_0 ? 0 : 1 + (code - SDL_SCANCODE_KP_1);
    // Keypad 7 gives 1 + 6 = 7, so 0x60 + 7 = 0x67, whether Num Lock is on or off.
    return {VK_NUMPAD0 + static_cast<uint32_t>(digit), false};
  }
  case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, false};
  case SDL_SCANCODE_KP_PLUS: return {VK_ADD, false};
  case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, false};
  case SDL_SCANCODE_KP_PERIOD: return {VK_DECIMAL, false};
  case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, true};
  case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, true};
  default: return {};
  }
}
} // namespace

VIRTUAL_KEY VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode)
{
  // The keypad is told apart by its scan codes, since its key codes depend on Num Lock.
  VIRTUAL_KEY pad = FromScancode(static_cast<SDL_Scancode>(sdlScancode));
  if (pad.m_Code != 0)
    return pad;

  SDL_Keycode key = sdlKeycode;
  // SDL's letter key codes are lower-case ASCII, with or without Shift: SDLK_c gives 'A' + 2 =
  // 0x43.
  if (key >= SDLK_a && key <= SDLK_z)
    return {static_cast<uint32_t>('A' + (key - SDLK_a)), false};
  if (key >= SDLK_0 && key <= SDLK_9)
    return {static_cast<uint32_t>('0' + (key - SDLK_0)), false};
  if (key >= SDLK_F1 && key <= SDLK_F12)
    return {VK_F1 + static_cast<uint32_t>(key - SDLK_F1), false};
  // A range of its own because SDL's code for F13 does not follow that of F12, though the virtual
  // codes do (0x7B, 0x7C).
  if (key >= SDLK_F13 && key <= SDLK_F24)
    return {VK_F13 + static_cast<uint32_t>(key - SDLK_F13), false};
  switch (key)
  {
  case SDLK_BACKSPACE: return {VK_BACK, false};
  case SDLK_TAB: return {VK_TAB, false};
  case SDLK_CLEAR: return {VK_CLEAR, false};
  case SDLK_RETURN: return {VK_RETURN, false};
  case SDLK_PAUSE: return {VK_PAUSE, false};
  case SDLK_CAPSLOCK: return {VK_CAPITAL, false};
  case SDLK_ESCAPE: return {VK_ESCAPE, false};
  case SDLK_SPACE: return {VK_SPACE, false};
  // The separate navigation keys are extended. Keypad keys with the same legends have already
  // returned as digits or the decimal key.
  case SDLK_PAGEUP: return {VK_PRIOR, true};
  case SDLK_PAGEDOWN: return {VK_NEXT, true};
  case SDLK_END: return {VK_END, true};
  case SDLK_HOME: return {VK_HOME, true};
  case SDLK_LEFT: return {VK_LEFT, true};
  case SDLK_UP: return {VK_UP, true};
  case SDLK_RIGHT: return {VK_RIGHT, true};
  case SDLK_DOWN: return {VK_DOWN, true};
  case SDLK_SELECT: return {VK_SELECT, false};
  case SDLK_PRINTSCREEN: return {VK_SNAPSHOT, true};
  case SDLK_INSERT: return {VK_INSERT, true};
  case SDLK_DELETE: return {VK_DELETE, true};
  case SDLK_HELP: return {VK_HELP, false};
  case SDLK_LGUI: return {VK_LWIN, true};
  case SDLK_RGUI: return {VK_RWIN, true};
  case SDLK_APPLICATION: return {VK_APPS, true};
  case SDLK_NUMLOCKCLEAR: return {VK_NUMLOCK, true};
  case SDLK_SCROLLLOCK: return {VK_SCROLL, false};
  // The messages carry the generic Shift, Ctrl and Alt codes.
  case SDLK_LSHIFT: return {VK_SHIFT, false};
  // The right Shift is not an extended key, unlike the right Ctrl and Alt, so key messages do not
  // tell the two Shifts apart.
  case SDLK_RSHIFT: return {VK_SHIFT, false};
  case SDLK_LCTRL: return {VK_CONTROL, false};
  case SDLK_RCTRL: return {VK_CONTROL, true};
  case SDLK_LALT: return {VK_MENU, false};
  case SDLK_RALT: return {VK_MENU, true};
  case SDLK_SEMICOLON: return {VK_OEM_1, false};
  case SDLK_EQUALS: return {VK_OEM_PLUS, false};
  case SDLK_PLUS: return {VK_OEM_PLUS, false};
  case SDLK_COMMA: return {VK_OEM_COMMA, false};
  case SDLK_MINUS: return {VK_OEM_MINUS, false};
  case SDLK_PERIOD: return {VK_OEM_PERIOD, false};
  case SDLK_SLASH: return {VK_OEM_2, false};
  case SDLK_BACKQUOTE: return {VK_OEM_3, false};
  case SDLK_LEFTBRACKET: return {VK_OEM_4, false};
  case SDLK_BACKSLASH: return {VK_OEM_5, false};
  case SDLK_RIGHTBRACKET: return {VK_OEM_6, false};
  case SDLK_QUOTE: return {VK_OEM_7, false};
  default: break;
  }
  // Keys of other layouts: place them by their position on the keyboard.
  switch (static_cast<SDL_Scancode>(sdlScancode))
  {
  case SDL_SCANCODE_NONUSBACKSLASH: return {VK_OEM_102, false};
  // The ö key of a German layout, for example, has no case above and becomes VK_OEM_1 here.
  case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, false};
  case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, false};
  case SDL_SCANCODE_GRAVE: return {VK_OEM_3, false};
  case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, false};
  case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, false};
  case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, false};
  // With code 0, AppendKey queues no message for the key.
  default: return {};
  }
}

namespace
{
// Built on first use, so it does not depend on the order in which static objects are initialised.
// The set has no lock, so it must not be changed while another thread reads key state.
std::set<uint32_t>& KeysHeldForTests()
{
  static std::set<uint32_t> keys;
  return keys;
}

// The checks run before the read, so a missing table or a code past its end counts as not pressed.
bool IsScancodeDown(const Uint8* keys, int count, SDL_Scancode code)
{
  return keys && code < count && keys[code] != 0;
}

bool IsVirtualKeyDown(uint32_t virtualKey)
{
  // The test set matches exact codes: holding VK_SHIFT there does not make VK_LSHIFT read as down.
  if (KeysHeldForTests().count(virtualKey) != 0 || IsKeyDownByEvents(virtualKey))
    return true;
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  switch (virtualKey)
  {
  case VK_SHIFT:
    return IsScancodeDown(keys, count, SDL_SCANCODE_LSHIFT) || IsScancodeDown(keys, count, SDL_SCANCODE_RSHIFT);
  case VK_CONTROL:
    return IsScancodeDown(keys, count, SDL_SCANCODE_LCTRL) || IsScancodeDown(keys, count, SDL_SCANCODE_RCTRL);
  case VK_MENU:
    return IsScancodeDown(keys, count, SDL_SCANCODE_LALT) || IsScancodeDown(keys, count, SDL_SCANCODE_RALT);
  // The mapping yields only the generic Shift, Ctrl and Alt codes, so the scan at the end would
  // not find the left and right ones.
  case VK_LSHIFT: return IsScancodeDown(keys, count, SDL_SCANCODE_LSHIFT);
  case VK_RSHIFT: return IsScancodeDown(keys, count, SDL_SCANCODE_RSHIFT);
  case VK_LCONTROL: return IsScancodeDown(keys, count, SDL_SCANCODE_LCTRL);
  case VK_RCONTROL: return IsScancodeDown(keys, count, SDL_SCANCODE_RCTRL);
  case VK_LMENU: return IsScancodeDown(keys, count, SDL_SCANCODE_LALT);
  case VK_RMENU: return IsScancodeDown(keys, count, SDL_SCANCODE_RALT);
  case VK_LBUTTON: return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
  case VK_RBUTTON: return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
  case VK_MBUTTON: return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
  default: break;
  }
  // Which physical key carries a code depends on the layout, so every pressed key is mapped and
  // compared. On a French layout the key in the Q position answers for 'A'.
  for (int code = 0; keys && code < count; ++code)
  {
    if (!keys[code])
      continue;
    SDL_Scancode scancode = static_cast<SDL_Scancode>(code);
    if (VirtualKeyFromSdl(SDL_GetKeyFromScancode(scancode), scancode).m_Code == virtualKey)
      return true;
  }
  return false;
}

// The lock state is independent of whether the key is held; keys other than these three read as
// off.
bool IsToggledOn(uint32_t virtualKey)
{
  SDL_Keymod mod = SDL_GetModState();
  switch (virtualKey)
  {
  case VK_CAPITAL: return (mod & KMOD_CAPS) != 0;
  case VK_NUMLOCK: return (mod & KMOD_NUM) != 0;
  case VK_SCROLL: return (mod & KMOD_SCROLL) != 0;
  default: return false;
  }
}
} // namespace

uint32_t GetDoubleClickTime()
{
    return 500;
}

int16_t GetKeyState(uint32_t virtualKey)
{
  int state = 0;
  if (IsVirtualKeyDown(virtualKey))
    state |= 0x8000;
  if (IsToggledOn(virtualKey))
    state |= 0x0001;
  // 0x8000 becomes the sign bit, so a held key reads as negative: Caps Lock both held and on is
  // 0x8001, or -32767.
  return static_cast<int16_t>(state);
}

void SetKeyHeldForTests(uint32_t virtualKey, bool held)
{
  // A set holds each code once, so one release undoes repeated holds of the same key.
  if (held)
    KeysHeldForTests().insert(virtualKey);
  else
    KeysHeldForTests().erase(virtualKey);
}

void ReleaseKeysHeldForTests()
{
  KeysHeldForTests().clear();
}

int16_t GetAsyncKeyState(uint32_t virtualKey)
{
  // SDL's key and mouse state changes only as events are pumped. The events gathered here stay in
  // SDL's queue for the next TakeSdlEvents. SDL wants this called on the thread that initialised
  // video.
  SDL_PumpEvents();
  return GetKeyState(virtualKey);
}
