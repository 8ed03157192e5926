// Mouse and keyboard input of the 2D interface.
#include "ui/interface_input.h"

#include <algorithm>

#include "app/app_frame.h"
#include "app/app_options.h"
#include "app/input_library.h"
#include "game/game_object.h"
#include "game/palette_entry.h"
#include "platform/gdi/gdi.h"
#include "platform/window/message_box.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_root.h"
#include "ui/interface_scroll_bar.h"

// Turns window mouse messages and key words into calls on interface elements. MOUSE_INFO collects
// position and buttons as messages arrive and keeps a short list of button steps;
// ProcessInterfaceMouse replays them each frame through INTERFACE_ROOT::ProcessMouseInput, which
// works out what changed, refreshes the roles, finds the element that takes the mouse, moves the
// focus and runs the timers. Keys go straight to the focused text element, and an accent key waits
// in a global until the next letter is composed. The roles, the previous mouse state and the
// pending event are globals, so the order of steps within a frame matters.
const std::array<const char*, MOUSE_CURSOR_COUNT> MOUSE_CURSOR_FILES = {
    "cursor_openhand.tga", "cursor_zoom.tga",      "cursor_cangrab.tga",      "cursor_closedhand.tga",
    "cursor_mouth.tga",    "cursor_too_heavy.tga", "cursor_question_mark.tga",
};

namespace
{
// Set when the cursor was warped back in relative mode, so that the move
// message the warp causes is dropped.
bool g_IgnoreNextMove = false;
// Where the cursor was when relative mode began, and the mode itself.
POINT g_SavedPosition = {0, 0};
// SetRelativeMode compares with this flag, while the handling of moves reads the member
// m_Relative; both are set there together.
bool g_RelativeMode = false;
// The accent waiting for its letter (0: none).
int32_t g_PendingAccent = 0;

// The application has the screen to itself: client and interface coincide.
bool IsScreenExclusive()
{
    return g_AppFrame && (g_AppFrame->GetFlags() & APP_FRAME::FLAG_STARTED_FULL_SCREEN) != 0;
}

// The client size and the interface size; false when either is unknown.
bool GetScales(SIZE& client, SIZE& interfaceSize)
{
    // False makes both conversions return their point unchanged, which is also the right answer
    // when client and interface coincide.
    if (!g_AppFrame || !g_Renderer || IsScreenExclusive())
        return false;
    RECT rect = {};
    if (!GetClientRect(g_AppFrame->GetWindow(), &rect))
        return false;
    client = {rect.right - rect.left, rect.bottom - rect.top};
    interfaceSize = {g_Renderer->GetBackBufferWidth(), g_Renderer->GetBackBufferHeight()};
    // A minimised window has an empty client area. Refusing zero sizes keeps a zero divisor out of
    // MulDiv, which would answer -1.
    return client.cx > 0 && client.cy > 0 && interfaceSize.cx > 0 && interfaceSize.cy > 0;
}

float ClampLook(float value) { return std::clamp(value, -LOOK_LIMIT, LOOK_LIMIT); }
} // namespace

// The top bit of GetKeyState means down. The state is the one that goes with the messages the
// thread has read so far, not the keyboard at this instant.
bool IsKeyHeld(uint32_t virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

// ---- MOUSE_INFO ----

int MOUSE_INFO::Initialise(FILEREADER* source)
{
    // With the system cursor chosen no images are loaded, and the result is still 1.
    const bool systemCursor = g_AppFrame && g_AppFrame->GetOptions().GetOption(APP_OPTIONS::OPTION_SYSCUR).AsBool();
    int loaded = 1;
    if (!systemCursor)
    {
        ::ShowCursor(false);
        for (int i = 0; i < MOUSE_CURSOR_COUNT; ++i)
        {
            TEXTURE* image = g_Renderer ? g_Renderer->LoadTextureWithOptions(MOUSE_CURSOR_FILES[size_t(i)], false,
                                                                              true, false, false, true, false,
                                                                              D3DFMT_UNKNOWN, source)
                                        : nullptr;
            if (g_Renderer)
                g_Renderer->ReleaseTexture(m_CursorImages[size_t(i)]);
            m_CursorImages[size_t(i)] = image;
            // One missing image makes the result 0 but does not stop the others from loading.
            if (!image)
                loaded = 0;
        }
    }
    UpdateCursor();
    m_Shown = 1;
    return loaded;
}

void MOUSE_INFO::ReleaseCursorImages()
{
    for (TEXTURE*& image : m_CursorImages)
    {
        if (image && g_Renderer)
            g_Renderer->ReleaseTexture(image);
        // Cleared even without a renderer, so no pointer to an old texture stays behind for
        // GetCursorImage.
        image = nullptr;
    }
    UpdateCursor();
}

void MOUSE_INFO::KeepButtonStep()
{
    // A flood of clicks between two frames folds into the last kept step.
    if (m_ButtonStepCount < MAX_BUTTON_STEPS)
        ++m_ButtonStepCount;
    // Once the list is full the count stays put and the last slot is overwritten, so the last step
    // holds the newest button state. With two steps kept before, a third goes to index 2.
    m_ButtonSteps[size_t(m_ButtonStepCount - 1)] = {m_X, m_Y, m_Left, m_Right, m_Middle};
}

// Returns 1 when the message changed the mouse state, 0 for other messages and for the move that a
// warp caused.
int MOUSE_INFO::HandleWindowMessage(UINT message, WPARAM /*wParam*/, LPARAM lParam)
{
    switch (message)
    {
    // Button messages take no position from lParam; their step records the position of the last
    // move.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: m_Left = message == WM_LBUTTONDOWN ? 1 : 0; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: m_Right = message == WM_RBUTTONDOWN ? 1 : 0; break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: m_Middle = message == WM_MBUTTONDOWN ? 1 : 0; break;
    case WM_MOUSEMOVE:
    {
        if (g_IgnoreNextMove)
        {
            g_IgnoreNextMove = false;
            return 0;
        }
        // The words are signed: with the mouse captured, a point left of the client area arrives
        // as 0xFFF6 and must become -10, not 65526.
        const POINT client = {int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))};
        const POINT point = ToInterfaceCoordinates(client);
        const int32_t oldX = m_X, oldY = m_Y;
        // The movement is taken before relative mode puts the position back, so m_DX and m_DY
        // still tell how far the mouse went.
        m_DX = point.x - oldX;
        m_DY = point.y - oldY;
        m_X = point.x;
        m_Y = point.y;
        PollLook();
        if (m_Relative)
        {
            // In relative mode the pointer stays where it was: the old position is restored and
            // the cursor sent back there. That warp brings a move message of its own, which would
            // otherwise count as movement the opposite way.
            m_X = oldX;
            m_Y = oldY;
            WarpCursor(oldX, oldY);
            g_IgnoreNextMove = true;
        }
        m_Changed = 1;
        return 1;
    }
    default: return 0;
    }
    // Moves have returned by now, so only button changes become steps; a rest or a move needs no
    // replay.
    m_Changed = 1;
    KeepButtonStep();
    return 1;
}

int MOUSE_INFO::ShowCursor(int show)
{
    const int32_t wanted = show ? 1 : 0;
    // The Win32 ShowCursor counts its calls, so a repeated request must not reach it or one later
    // call would no longer undo it. The result is the argument when nothing changes, otherwise the
    // new Win32 counter.
    if (wanted == m_Shown)
        return show;
    m_Shown = wanted;
    return ::ShowCursor(wanted != 0);
}

void MOUSE_INFO::SetRelativeMode(int on)
{
    const bool wanted = on != 0;
    if (wanted == g_RelativeMode)
        return;
    if (wanted)
    {
        // Saved before CentreCursor, which overwrites m_X and m_Y.
        g_SavedPosition = {m_X, m_Y};
        CentreCursor();
        m_Relative = 1;
        if (m_Shown)
        {
            m_Shown = 0;
            ::ShowCursor(false);
        }
    }
    else
    {
        // The saved position is restored in the fields and on the screen together, so the move
        // message from the warp finds almost no distance to report.
        m_X = g_SavedPosition.x;
        m_Y = g_SavedPosition.y;
        WarpCursor(m_X, m_Y);
        m_Relative = 0;
        if (!m_Shown)
        {
            m_Shown = 1;
            ::ShowCursor(true);
        }
    }
    g_RelativeMode = wanted;
}

void MOUSE_INFO::SetObjectCursor(GAME_OBJECT* object)
{
    PALETTE_ENTRY* entry = object ? object->GetPaletteEntry() : nullptr;
    TEXTURE* image = entry ? entry->GetCursorTexture() : nullptr;
    // An object without a cursor texture counts as none: both fields are cleared and the indexed
    // cursor shows again. The texture is not among m_CursorImages, so ReleaseCursorImages leaves
    // it alone.
    m_CursorObject = image ? object : nullptr;
    m_ObjectCursor = image;
    UpdateCursor();
}

void MOUSE_INFO::SetCursorIndex(int index)
{
    // Any index may be stored; GetCursorImage checks the range and gives no image for one outside
    // it.
    m_CursorIndex = index;
    UpdateCursor();
}

TEXTURE* MOUSE_INFO::GetCursorImage() const
{
    // An object's picture goes before the indexed cursor.
    if (m_ObjectCursor)
        return m_ObjectCursor;
    if (m_CursorIndex < 0 || m_CursorIndex >= MOUSE_CURSOR_COUNT)
        return nullptr;
    return m_CursorImages[size_t(m_CursorIndex)];
}

// Must run after each change of image, object or index, since m_CursorWidth and m_CursorHeight are
// copies and not read from the texture on demand.
void MOUSE_INFO::UpdateCursor()
{
    const TEXTURE* image = GetCursorImage();
    if (!image)
    {
        m_CursorWidth = m_CursorHeight = NO_CURSOR_IMAGE_SIDE;
        return;
    }
    m_CursorWidth = int32_t(image->GetWidth());
    m_CursorHeight = int32_t(image->GetHeight());
    if (image == m_ObjectCursor)
    {
        // Each side is limited by itself, so a long narrow picture does not keep its proportions.
        m_CursorWidth = std::min(m_CursorWidth, OBJECT_CURSOR_MAX_SIDE);
        m_CursorHeight = std::min(m_CursorHeight, OBJECT_CURSOR_MAX_SIDE);
    }
}

void MOUSE_INFO::CentreCursor()
{
    if (!g_Renderer)
        return;
    // A back buffer of 1024 by 768 gives 512, 384. The fields are in interface coordinates and
    // WarpCursor converts them for the screen.
    m_X = g_Renderer->GetBackBufferWidth() / 2;
    m_Y = g_Renderer->GetBackBufferHeight() / 2;
    WarpCursor(m_X, m_Y);
}

// Adds the input library's movement to the look values; returns 0 and leaves them alone when there
// is no record.
int MOUSE_INFO::PollLook()
{
    const MOUSE_RECORD* record = g_InputLibrary.PollMouse();
    if (!record)
        return 0;
    // Six units of movement make one unit of look, with the sign turned: a record of 12 takes
    // m_LookX from 10 to 8. The clamp holds the sum, so movement past the limit is not stored up.
    m_LookX = ClampLook(m_LookX - float(record->m_X) / 6.0f);
    m_LookY = ClampLook(m_LookY - float(record->m_Y) / 6.0f);
    m_LookZ = ClampLook(m_LookZ - float(record->m_Z) / 6.0f);
    return 1;
}

// ---- coordinates ----

POINT ToInterfaceCoordinates(POINT point)
{
    SIZE client{}, interfaceSize{};
    if (!GetScales(client, interfaceSize))
        return point;
    // MulDiv multiplies in 64 bits and rounds to the nearest. With a client 800 wide and an
    // interface 1024 wide, x 400 becomes 512.
    return {MulDiv(point.x, interfaceSize.cx, client.cx), MulDiv(point.y, interfaceSize.cy, client.cy)};
}

// The reverse of ToInterfaceCoordinates apart from rounding: with the same 1024 and 800, interface
// x 2 becomes client 2 and comes back as 3. Code that needs an exact position must keep it, not
// convert it twice.
POINT ToClientCoordinates(POINT point)
{
    SIZE client{}, interfaceSize{};
    if (!GetScales(client, interfaceSize))
        return point;
    return {MulDiv(point.x, client.cx, interfaceSize.cx), MulDiv(point.y, client.cy, interfaceSize.cy)};
}

// Takes interface coordinates and goes through client to screen coordinates, which SetCursorPos
// expects.
void WarpCursor(int x, int y)
{
    POINT point = ToClientCoordinates({x, y});
    if (g_AppFrame)
        ClientToScreen(g_AppFrame->GetWindow(), &point);
    SetCursorPos(point.x, point.y);
}

// ---- roles and focus ----

void SetFocusElement(INTERFACE_ELEMENT* element)
{
    INTERFACE_ELEMENT* previous = g_InterfaceRoles.m_Focused;
    if (element == previous)
        return;
    // The old element is told while it still holds the role, and the new one after it has it, so
    // each sees itself as focused during its call. Null only takes the focus away.
    if (previous)
        previous->OnLoseFocus();
    g_InterfaceRoles.m_Focused = element;
    if (element)
        element->OnGainFocus();
}

// Checks whether a role holder still deserves its roles. The point is in the coordinates of the
// element's parent, and the current state must already be in g_PreviousMouseState.
void TrackMouse(INTERFACE_ELEMENT* element, int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!element)
        return;
    INTERFACE_ROLES& roles = g_InterfaceRoles;
    if (!element->IsVisibleInTree())
    {
        // A hidden element loses its mouse roles at once, without a redraw or a callback; the
        // focus and the capture are not touched here.
        for (INTERFACE_ELEMENT** role :
             {&roles.m_Hovered, &roles.m_LeftPressed, &roles.m_RightPressed, &roles.m_MiddlePressed})
            if (*role == element)
                *role = nullptr;
        return;
    }
    if (!element->ContainsPoint(x, y))
    {
        if (roles.m_Hovered == element)
        {
            // Redrawn only when it has a hover image, since otherwise leaving does not alter its
            // look.
            if (element->GetMouseOverImage())
                element->Invalidate();
            roles.m_Hovered = nullptr;
            element->RemoveFlags(ELEMENT_PRESSED | ELEMENT_HOVER);
        }
        if (roles.m_LeftPressed == element)
        {
            // ProcessMouseInput has already stored the current state in g_PreviousMouseState, so
            // the second test means that the button is up now, even if its release was not seen as
            // a transition.
            if (transitions.m_LeftReleased || !g_PreviousMouseState.m_Left)
            {
                // A hypertext box ends a pending click or a picture resize
                // that the release outside it will never finish.
                if (element->HasFlags(ELEMENT_HYPERTEXTBOX))
                    if (auto* box = dynamic_cast<HYPERTEXTBOX_CONTROL*>(element))
                        box->EndDrag();
                roles.m_LeftPressed = nullptr;
            }
            // With the button still down outside, only the pressed look goes. The role stays, so
            // that moving back in can restore the look below.
            element->RemoveFlags(ELEMENT_PRESSED | ELEMENT_HOVER);
            if (element->GetPressedImage())
                element->Invalidate();
        }
        if (roles.m_RightPressed == element && transitions.m_RightReleased)
            roles.m_RightPressed = nullptr;
        if (roles.m_MiddlePressed == element && transitions.m_MiddleReleased)
            roles.m_MiddlePressed = nullptr;
        return;
    }
    // Moving back onto a held button shows it pressed again.
    if (roles.m_LeftPressed == element && transitions.m_LeftHeld && !element->HasFlags(ELEMENT_PRESSED))
    {
        element->Invalidate();
        element->AddFlags(ELEMENT_PRESSED);
        element->RemoveFlags(ELEMENT_HOVER);
    }
}

namespace
{
// The role holder's leave check with the window point in its parent's coordinates.
void TrackRole(INTERFACE_ELEMENT* element, int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!element)
        return;
    const POINT local = element->ScreenToLocal(x, y);
    TrackMouse(element, local.x, local.y, transitions);
}

// A press that gives the focus: to an element that can have it, else away.
void MoveFocusOnPress(INTERFACE_ELEMENT* pressed, int x, int y, const MOUSE_TRANSITIONS& transitions, bool left)
{
    INTERFACE_ROLES& roles = g_InterfaceRoles;
    // The caller guarantees a pressed element. One that cannot have the focus still takes it from
    // whoever had it.
    if (!pressed->CanHaveFocus())
    {
        if (roles.m_Focused)
            roles.m_Focused->OnLoseFocus();
        roles.m_Focused = nullptr;
        return;
    }
    if (roles.m_Focused == pressed)
        return;
    if (roles.m_Focused)
    {
        SetFocusElement(pressed);
        if (left)
        {
            // After the focus came from another element, a left press is passed to the new holder
            // in its own coordinates: window x 130 on an element at 100 gives 30. When nobody had
            // the focus there is no such call.
            const POINT position = pressed->GetScreenPosition();
            pressed->OnLeftButtonDown(x - position.x, y - position.y, transitions);
        }
        return;
    }
    roles.m_Focused = pressed;
    pressed->OnGainFocus();
}
} // namespace

// ---- one frame ----

int INTERFACE_ROOT::ProcessMouseInput(int x, int y, int left, int right, int middle, float frameTime)
{
    // Ctrl and Shift with the left button stand for the right button.
    if (left && !right && IsKeyHeld(VK_CONTROL) && IsKeyHeld(VK_SHIFT))
    {
        // The swapped buttons are also what is stored as the previous state, so letting go of Ctrl
        // or Shift with the button down reads as a right release and a left press in the same
        // step.
        left = 0;
        right = 1;
    }
    MOUSE_STATE& previous = g_PreviousMouseState;
    MOUSE_TRANSITIONS transitions;
    // All transitions compare with the last step, so they must be worked out before previous is
    // overwritten. Pressed and released each hold for one step, held from the second step on.
    transitions.m_LeftPressed = left && !previous.m_Left;
    transitions.m_RightPressed = right && !previous.m_Right;
    transitions.m_MiddlePressed = middle && !previous.m_Middle;
    transitions.m_LeftReleased = !left && previous.m_Left;
    transitions.m_RightReleased = !right && previous.m_Right;
    transitions.m_MiddleReleased = !middle && previous.m_Middle;
    transitions.m_LeftHeld = left && previous.m_Left;
    transitions.m_RightHeld = right && previous.m_Right;
    transitions.m_MiddleHeld = middle && previous.m_Middle;
    transitions.m_Moved = x != previous.m_X || y != previous.m_Y;
    previous = {x, y, left ? 1 : 0, right ? 1 : 0, middle ? 1 : 0};
    // Clears the event of the step before, so what the caller finds afterwards was raised by this
    // step.
    ResetInterfaceEvent();

    INTERFACE_ROLES& roles = g_InterfaceRoles;
    // Each role is read just before its own call, so when an element held several and the first
    // call cleared them, the later calls get null and do nothing.
    TrackRole(roles.m_Hovered, x, y, transitions);
    TrackRole(roles.m_LeftPressed, x, y, transitions);
    TrackRole(roles.m_RightPressed, x, y, transitions);
    TrackRole(roles.m_MiddlePressed, x, y, transitions);

    // A thumb drag follows the mouse while the left button stays down.
    if (g_ScrollbarDrag.m_Dragging)
    {
        // Runs before the elements see the step. A drag that starts in HandleMouse below is
        // therefore first followed in the next step, when the button counts as held.
        SCROLLBAR_CONTROL* bar = g_ScrollbarDrag.m_ScrollBar;
        if (transitions.m_LeftHeld && bar)
        {
            const POINT track = bar->WindowToTrack(x, y);
            bar->DragThumb(track.x, track.y);
        }
        else
        {
            EndThumbDrag();
        }
    }

    INTERFACE_ELEMENT* target = nullptr;
    if (INTERFACE_ELEMENT* captured = roles.m_Captured)
    {
        // While an element holds the capture, the screens are not asked. A captured element of
        // another kind gets no mouse call here, and the target stays null.
        if (captured->HasFlags(ELEMENT_BUTTON | ELEMENT_SCROLLBAR | ELEMENT_TEXTBOX))
        {
            const POINT local = captured->ScreenToLocal(x, y);
            target = captured->HandleMouse(local.x, local.y, transitions);
        }
    }
    else
    {
        const size_t count = m_Screens.size();
        for (size_t i = 0; i < count && !target; ++i)
        {
            // The first screen that returns an element ends the search. With three screens the
            // reverse order asks 2, 1, 0.
            INTERFACE_ELEMENT* screen = m_Screens[IsReverseHitOrder() ? count - 1 - i : i].get();
            target = screen->HandleMouse(x, y, transitions);
        }
    }
    roles.m_LastMouseTarget = target;

    // Done after the elements had the step, so the pressed role is up to date. A press that leaves
    // the role empty does not move the focus.
    if (transitions.m_LeftPressed && roles.m_LeftPressed)
        MoveFocusOnPress(roles.m_LeftPressed, x, y, transitions, true);
    if (transitions.m_RightPressed && roles.m_RightPressed)
        MoveFocusOnPress(roles.m_RightPressed, x, y, transitions, false);

    RunElementTimers(frameTime);
    return 1;
}

void ProcessInterfaceMouse(MOUSE_INFO& mouse, INTERFACE_ROOT* root, float frameTime,
                           const INTERFACE_EVENT_HANDLER& handleEvent)
{
    if (!root)
        return;
    // What follows each processed step: the capture, a window drag or the event.
    auto finishStep = [&](int32_t& x, int32_t& y, int32_t leftDown) {
        // A released button ends a window drag before its mode is read, so the release step can
        // still deliver its event.
        if (!leftDown && g_AppFrame)
            g_AppFrame->SetMouseCapture(0, 0, 0);
        const int mode = g_AppFrame ? g_AppFrame->GetCaptureMode() : 0;
        if (mode == 1 || mode == 2)
        {
            // The capture values are the point from which the drag was last measured.
            const int dx = x - g_AppFrame->GetCaptureValue(0);
            const int dy = y - g_AppFrame->GetCaptureValue(1);
            // A purely horizontal or vertical drag moves the window too.
            if (dx == 0 && dy == 0)
                return;
            // Returning here and after the drag keeps the event back for as long as the window is
            // being dragged, even in a step without movement.
            HWND window = g_AppFrame->GetWindow();
            if (mode == 1)
            {
                // Mode 1 changes the size: a root of 800 by 600 and a movement of 10, 0 ask for
                // 810 by 600. Mode 2 moves the window instead.
                SetWindowPos(window, nullptr, 0, 0, root->GetWidth() + dx, root->GetHeight() + dy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            else
            {
                WINDOWINFO info{};
                info.cbSize = sizeof(info);
                if (GetWindowInfo(window, &info))
                    SetWindowPos(window, nullptr, info.rcWindow.left + dx, info.rcWindow.top + dy, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                // The window moved under the cursor.
                x -= dx;
                // Grabbed at 100 and now at 110, the window moves by 10 and the cursor is at 100
                // in it again. Without this the next step would count the same 10 once more. The
                // parameters are references, so the correction also reaches mouse.m_X and
                // mouse.m_Y.
                y -= dy;
            }
            // Makes the present point the new start, so each step applies only its own movement.
            g_AppFrame->SetMouseCapture(mode, x, y);
            return;
        }
        if (g_InterfaceEvent.m_Code != INTERFACE_NO_EVENT && handleEvent)
            handleEvent(g_InterfaceEvent);
    };

    // Button messages that came before the last one are each a step of their
    // own, so a press released before the frame is still seen.
    const int steps = mouse.GetButtonStepCount();
    // Stops before the last step, because the call with the current state below stands for it. A
    // press and release within one frame make two steps: the press is replayed here and the
    // release follows below. The time is 0, so the frame's time reaches the timers only once.
    for (int i = 0; i + 1 < steps; ++i)
    {
        MOUSE_INFO::BUTTON_STEP step = mouse.GetButtonStep(i);
        root->ProcessMouseInput(step.m_X, step.m_Y, step.m_Left, step.m_Right, step.m_Middle, 0.0f);
        finishStep(step.m_X, step.m_Y, step.m_Left);
    }
    mouse.ClearButtonSteps();
    // The current state, every frame: timers and held buttons go on while the mouse rests.
    root->ProcessMouseInput(mouse.m_X, mouse.m_Y, mouse.m_Left, mouse.m_Right, mouse.m_Middle, frameTime);
    mouse.m_Changed = 0;
    finishStep(mouse.m_X, mouse.m_Y, mouse.m_Left);
}

// ---- keys ----

int HandleInterfaceKey(uint32_t keyWord)
{
    INTERFACE_ELEMENT* focused = g_InterfaceRoles.m_Focused;
    if (!focused || !focused->HasFlags(ELEMENT_TEXTBOX | ELEMENT_HYPERTEXTBOX))
        return 0;
    if (keyWord & 0xFFu)
        focused->OnChar(keyWord);
    // The low byte of the word is the character and the next one the virtual key: 0x2541 calls
    // OnChar for 0x41 and then OnKeyDown with 0x25. A zero byte skips its call.
    const int32_t key = int32_t((keyWord >> 8) & 0xFFu);
    // The character may have moved the focus (Enter in a single-line box).
    if (key != 0 && g_InterfaceRoles.m_Focused)
        g_InterfaceRoles.m_Focused->OnKeyDown(key);
    return 1;
}

// ---- accents ----

uint32_t SetAccentFromKey(uint32_t character)
{
    switch (character)
    {
    // These two need no letter to follow: the result is the inverted mark itself in Windows-1252.
    // The other keys return 0 and only set the accent, and an unknown key keeps the one already
    // waiting.
    case '!': return 161;
    case '?': return 191;
    case '`': g_PendingAccent = 1; break;
    case '\'': g_PendingAccent = 2; break;
    case '^': g_PendingAccent = 3; break;
    case '~': g_PendingAccent = 4; break;
    case ':': g_PendingAccent = 5; break;
    case '@': g_PendingAccent = 6; break;
    case '&': g_PendingAccent = 7; break;
    case '/': g_PendingAccent = 8; break;
    case ',': g_PendingAccent = 9; break;
    default: break;
    }
    return 0;
}

namespace
{
struct ACCENTED
{
    char letter;
    uint8_t composed;
};
// Windows-1252 forms of the letters, by pending accent (1 to 9).
const ACCENTED GRAVE[] = {{'A', 192}, {'E', 200}, {'I', 204}, {'O', 210}, {'U', 217},
                          {'a', 224}, {'e', 232}, {'i', 236}, {'o', 242}, {'u', 249}};
// Also makes eth (240) from d; a capital D has no entry and stays as it is.
const ACCENTED ACUTE[] = {{'A', 193}, {'E', 201}, {'I', 205}, {'O', 211}, {'U', 218}, {'Y', 221}, {'a', 225},
                          {'e', 233}, {'i', 237}, {'o', 243}, {'u', 250}, {'y', 253}, {'d', 240}};
const ACCENTED CIRCUMFLEX[] = {{'A', 194}, {'E', 202}, {'I', 206}, {'O', 212}, {'U', 219},
                               {'a', 226}, {'e', 234}, {'i', 238}, {'o', 244}, {'u', 251}};
const ACCENTED TILDE[] = {{'A', 195}, {'N', 209}, {'O', 213}, {'a', 227}, {'n', 241}, {'o', 245}};
const ACCENTED DIAERESIS[] = {{'A', 196}, {'E', 203}, {'I', 207}, {'O', 214}, {'U', 220}, {'a', 228},
                              {'e', 235}, {'i', 239}, {'o', 246}, {'u', 252}, {'y', 255}};
const ACCENTED RING[] = {{'A', 197}, {'a', 229}};
// Holds the joined letters of A and O in both cases, and sharp s (223) from a small s.
const ACCENTED LIGATURE[] = {{'A', 198}, {'O', 140}, {'a', 230}, {'o', 156}, {'s', 223}};
const ACCENTED STROKE[] = {{'O', 216}, {'o', 248}};
const ACCENTED CEDILLA[] = {{'C', 199}, {'c', 231}};

// A letter without an entry comes back unchanged, so an accent that does not fit is simply lost.
template <size_t N> uint32_t Compose(const ACCENTED (&table)[N], uint32_t character)
{
    // The step through uint8_t stops a signed char from being extended, which would never match a
    // character above 127.
    for (const ACCENTED& entry : table)
        if (uint32_t(uint8_t(entry.letter)) == character)
            return entry.composed;
    return character;
}
} // namespace

// Applies the waiting accent to a character: with accent 2, e (101) becomes 233. The low byte of
// the result is the character, the high byte the state of Ctrl.
uint32_t ComposeAccent(uint32_t character)
{
    uint32_t composed = character;
    switch (g_PendingAccent)
    {
    case 1: composed = Compose(GRAVE, character); break;
    case 2: composed = Compose(ACUTE, character); break;
    case 3: composed = Compose(CIRCUMFLEX, character); break;
    case 4: composed = Compose(TILDE, character); break;
    case 5: composed = Compose(DIAERESIS, character); break;
    case 6: composed = Compose(RING, character); break;
    case 7: composed = Compose(LIGATURE, character); break;
    case 8: composed = Compose(STROKE, character); break;
    case 9: composed = Compose(CEDILLA, character); break;
    default: break;
    }
    // GetKeyState returns a signed short; going through uint16_t keeps its sign from filling the
    // upper half of the word.
    const uint32_t control = uint32_t(uint16_t(GetKeyState(VK_CONTROL)));
    // With Ctrl down the accent goes on waiting, so a character that arrives before Ctrl is let go
    // does not use it up.
    if (!(control & 0x8000u))
        g_PendingAccent = 0;
    return (control & 0xFF00u) | (composed & 0xFFu);
}

int32_t GetPendingAccent() { return g_PendingAccent; }

// Resets only the globals of this file; the fields of MOUSE_INFO and the interface roles keep
// their values.
void ResetInterfaceInputState()
{
    g_IgnoreNextMove = false;
    g_SavedPosition = {0, 0};
    g_RelativeMode = false;
    g_PendingAccent = 0;
}
