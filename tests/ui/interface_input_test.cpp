// Mouse and keyboard input of the interface: the mouse messages, relative
// mode, the cursor's size, one frame's transitions, leave checks, dispatch,
// focus and timers, presses that come and go between two frames, the window
// drag, the key word and accent composition.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "app/app_options.h"
#include "core/typed_value.h"
#include "game/game_object.h"
#include "game/palette_entry.h"
#include "platform/window/message_box.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_button.h"
#include "ui/interface_input.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"
#include "tests/ui/cursor_objects.h"

namespace
{
// A control that records what reaches it. Presses on it make it the
// pressed element and report the usual events.
class PROBE : public INTERFACE_ELEMENT
{
public:
    PROBE(int32_t id, uint32_t kind, std::vector<std::string>& log) : m_Log(log)
    {
        SetId(id);
        AddFlags(kind | ELEMENT_VISIBLE);
    }
    int Draw(void*, int, int, int) override { return 1; }
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override
    {
        if (!IsVisible() || (!ContainsPoint(x, y) && g_InterfaceRoles.m_Captured != this))
            return nullptr;
        m_Points.push_back({x, y});
        m_Seen.push_back(transitions);
        INTERFACE_ROLES& roles = g_InterfaceRoles;
        if (transitions.m_LeftPressed)
        {
            roles.m_LeftPressed = this;
            SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
        }
        if (transitions.m_RightPressed)
        {
            roles.m_RightPressed = this;
            SetInterfaceEvent(MOUSE_RIGHT_PRESSED, this);
        }
        if (transitions.m_LeftReleased && roles.m_LeftPressed == this)
        {
            roles.m_LeftPressed = nullptr;
            SetInterfaceEvent(MOUSE_LEFT_CLICKED, this);
        }
        if (transitions.m_RightReleased && roles.m_RightPressed == this)
        {
            roles.m_RightPressed = nullptr;
            SetInterfaceEvent(MOUSE_RIGHT_CLICKED, this);
        }
        return this;
    }
    int OnGainFocus() override { return Note("gain"); }
    int OnLoseFocus() override { return Note("lose"); }
    int OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS&) override
    {
        return Note("down " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnChar(uint32_t keyWord) override
    {
        Note("char " + std::to_string(keyWord));
        if (m_DropFocusOnChar)
            g_InterfaceRoles.m_Focused = nullptr;
    }
    void OnKeyDown(int32_t key) override { Note("key " + std::to_string(key)); }
    void OnTimer() override { ++m_Timers; }

    std::vector<POINT> m_Points;
    std::vector<MOUSE_TRANSITIONS> m_Seen;
    int m_Timers = 0;
    bool m_DropFocusOnChar = false;

private:
    int Note(const std::string& what)
    {
        m_Log.push_back(std::to_string(GetId()) + " " + what);
        return 1;
    }
    std::vector<std::string>& m_Log;
};

// A texture stand-in with a size.
class SIZED_TEXTURE : public TEXTURE
{
public:
    SIZED_TEXTURE(UINT width, UINT height)
    {
        m_Width = width;
        m_Height = height;
    }
};

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// A root with one screen offset from the window's corner, holding a
// focusable box (1), a second one (2), and a control that cannot have the
// focus (3).
class INPUT_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetInterfaceRoles();
        ResetInterfaceEvent();
        ResetInterfaceInputState();
        ClearElementTimers();
        m_Root = std::make_unique<INTERFACE_ROOT>(640, 480);
        auto screen = std::make_unique<SCREEN>();
        screen->SetId(10);
        screen->SetRect({20, 10, 620, 470});
        screen->AddFlags(ELEMENT_VISIBLE);
        m_Screen = static_cast<SCREEN*>(m_Root->AddScreen(std::move(screen)));
        m_Box = AddProbe(1, ELEMENT_TEXTBOX, {10, 10, 110, 60}, true);
        m_Other = AddProbe(2, ELEMENT_TEXTBOX, {200, 10, 300, 60}, true);
        m_Plain = AddProbe(3, ELEMENT_BUTTON, {400, 10, 500, 60}, false);
    }
    void TearDown() override
    {
        m_Root.reset();
        ResetInterfaceRoles();
        ClearElementTimers();
        ReleaseKeysHeldForTests();
        ResetInterfaceInputState();
    }

    PROBE* AddProbe(int32_t id, uint32_t kind, RECT rect, bool focusable)
    {
        auto probe = std::make_unique<PROBE>(id, kind, m_Log);
        probe->SetRect(rect);
        probe->SetCanHaveFocus(focusable);
        return static_cast<PROBE*>(m_Screen->AddControl(std::move(probe)));
    }

    // One frame straight through the root; the event code it left.
    int32_t Frame(int x, int y, int left = 0, int right = 0, int middle = 0, float seconds = 0.02f)
    {
        m_Root->ProcessMouseInput(x, y, left, right, middle, seconds);
        return g_InterfaceEvent.m_Code;
    }

    // One frame of the interface from the messages since the last: the
    // events handed on, in order.
    std::vector<int32_t> InterfaceFrame(float seconds = 0.02f)
    {
        std::vector<int32_t> events;
        ProcessInterfaceMouse(m_Mouse, m_Root.get(), seconds,
                              [&events](const INTERFACE_EVENT& event) { events.push_back(event.m_Code); });
        return events;
    }

    std::vector<std::string> m_Log;
    std::unique_ptr<INTERFACE_ROOT> m_Root;
    SCREEN* m_Screen = nullptr;
    PROBE* m_Box = nullptr;
    PROBE* m_Other = nullptr;
    PROBE* m_Plain = nullptr;
    MOUSE_INFO m_Mouse;
};
} // namespace

TEST_F(INPUT_TEST, TransitionsCompareEachFrameWithTheLast)
{
    // Box 1 lies at window (30, 20) to (130, 70).
    Frame(40, 30);
    Frame(40, 30, 1);
    Frame(41, 30, 1);
    Frame(41, 30, 0);
    ASSERT_EQ(m_Box->m_Seen.size(), 4u);
    const MOUSE_TRANSITIONS& rest = m_Box->m_Seen[0];
    EXPECT_TRUE(rest.m_Moved); // from (0, 0), where the root starts
    EXPECT_FALSE(rest.m_LeftPressed || rest.m_LeftHeld || rest.m_LeftReleased);
    const MOUSE_TRANSITIONS& press = m_Box->m_Seen[1];
    EXPECT_TRUE(press.m_LeftPressed);
    EXPECT_FALSE(press.m_LeftHeld);
    EXPECT_FALSE(press.m_Moved);
    const MOUSE_TRANSITIONS& held = m_Box->m_Seen[2];
    EXPECT_TRUE(held.m_LeftHeld);
    EXPECT_FALSE(held.m_LeftPressed);
    EXPECT_TRUE(held.m_Moved);
    EXPECT_TRUE(m_Box->m_Seen[3].m_LeftReleased);
    // The point reaches the control in its parent's (the screen's) coordinates.
    EXPECT_EQ(m_Box->m_Points[0].x, 20);
    EXPECT_EQ(m_Box->m_Points[0].y, 20);
    EXPECT_EQ(g_PreviousMouseState.m_X, 41);
    EXPECT_EQ(g_PreviousMouseState.m_Left, 0);
}

TEST_F(INPUT_TEST, CtrlAndShiftWithTheLeftButtonAreARightPress)
{
    BUTTON_CONTROL* button = static_cast<BUTTON_CONTROL*>(m_Screen->AddControl(std::make_unique<BUTTON_CONTROL>()));
    button->SetId(40);
    button->SetRect({10, 100, 110, 150});
    button->AddFlags(ELEMENT_VISIBLE);
    SetKeyHeldForTests(VK_CONTROL, true);
    SetKeyHeldForTests(VK_SHIFT, true);
    Frame(50, 130);
    EXPECT_EQ(Frame(50, 130, 1), MOUSE_RIGHT_PRESSED);
    EXPECT_EQ(g_InterfaceRoles.m_RightPressed, button);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);
    EXPECT_EQ(Frame(50, 130, 0), MOUSE_RIGHT_CLICKED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 40);
    // Shift alone leaves the left button as it is.
    SetKeyHeldForTests(VK_CONTROL, false);
    EXPECT_EQ(Frame(50, 130, 1), MOUSE_LEFT_PRESSED);
}

TEST_F(INPUT_TEST, LeaveChecksDropRolesAndShowAHeldButtonPressedAgain)
{
    SIZED_TEXTURE over(4, 4), pressed(4, 4);
    over.AddRef(); // the test's own reference: the element never frees them
    pressed.AddRef();
    m_Plain->SetStateImage(ELEMENT_IMAGE_MOUSEOVER, &over);
    m_Plain->SetStateImage(ELEMENT_IMAGE_PRESSED, &pressed);
    // Hovered and pressed on the plain control (window 420..520, 20..70).
    Frame(450, 40);
    g_InterfaceRoles.m_Hovered = m_Plain;
    m_Plain->AddFlags(ELEMENT_HOVER);
    Frame(450, 40, 1);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, m_Plain);
    m_Plain->AddFlags(ELEMENT_PRESSED);

    // Off it with the button held: no longer hovered, still pressed, flags cleared and drawn again.
    m_Plain->ClearDirty();
    Frame(630, 475, 1);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, m_Plain);
    EXPECT_FALSE(m_Plain->HasFlags(ELEMENT_PRESSED | ELEMENT_HOVER));
    EXPECT_TRUE(m_Plain->IsDirty());

    // Back on while held: pressed again.
    m_Plain->ClearDirty();
    Frame(450, 40, 1);
    EXPECT_TRUE(m_Plain->HasFlags(ELEMENT_PRESSED));
    EXPECT_TRUE(m_Plain->IsDirty());

    // Released outside: the role goes.
    Frame(630, 475, 1);
    Frame(630, 475, 0);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);

    // A hidden element loses every role it holds, wherever the mouse is.
    g_InterfaceRoles.m_Hovered = m_Box;
    g_InterfaceRoles.m_RightPressed = m_Box;
    g_InterfaceRoles.m_MiddlePressed = m_Box;
    m_Screen->RemoveFlags(ELEMENT_VISIBLE);
    Frame(40, 30);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_RightPressed, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_MiddlePressed, nullptr);
    m_Plain->SetStateImage(ELEMENT_IMAGE_MOUSEOVER, nullptr);
    m_Plain->SetStateImage(ELEMENT_IMAGE_PRESSED, nullptr);
}

TEST_F(INPUT_TEST, PressesMoveTheFocus)
{
    // A press on a box that can have the focus gives it the focus.
    Frame(40, 30);
    Frame(40, 30, 1);
    Frame(40, 30, 0);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, m_Box);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"1 gain"}));

    // Pressing it again changes nothing.
    m_Log.clear();
    Frame(40, 30, 1);
    Frame(40, 30, 0);
    EXPECT_TRUE(m_Log.empty());

    // A press on the other box moves the focus and tells it where, from its own window position.
    Frame(235, 45, 1);
    Frame(235, 45, 0);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, m_Other);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"1 lose", "2 gain", "2 down 15,25"}));

    // A text box loses the focus to a press on a control that cannot have it.
    m_Log.clear();
    Frame(450, 40, 1);
    Frame(450, 40, 0);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"2 lose"}));

    // The right button moves it too, without the extra press.
    m_Log.clear();
    Frame(40, 30, 0, 1);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, m_Box);
    Frame(235, 45, 0, 0);
    Frame(235, 45, 0, 1);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"1 gain", "1 lose", "2 gain"}));
}

TEST_F(INPUT_TEST, TheCapturedElementAloneTakesTheFrame)
{
    g_InterfaceRoles.m_Captured = m_Box;
    Frame(500, 300, 1); // far outside the box
    ASSERT_EQ(m_Box->m_Points.size(), 1u);
    EXPECT_EQ(m_Box->m_Points[0].x, 480); // its parent's coordinates
    EXPECT_EQ(m_Box->m_Points[0].y, 290);
    EXPECT_TRUE(m_Other->m_Points.empty());
    EXPECT_TRUE(m_Plain->m_Points.empty());
    // Only buttons, scroll bars and text boxes are given the frame.
    m_Box->RemoveFlags(ELEMENT_TEXTBOX);
    Frame(40, 30);
    EXPECT_EQ(m_Box->m_Points.size(), 1u);
}

TEST_F(INPUT_TEST, TimersRunWithTheFrameTimeEveryFrame)
{
    SetElementTimer(m_Box, 0.6f);
    for (int i = 0; i < 5; ++i)
        InterfaceFrame(0.1f); // no mouse message at all
    EXPECT_EQ(m_Box->m_Timers, 0);
    InterfaceFrame(0.1f);
    EXPECT_EQ(m_Box->m_Timers, 1); // 0.6 seconds of frames
    for (int i = 0; i < 6; ++i)
        InterfaceFrame(0.1f);
    EXPECT_EQ(m_Box->m_Timers, 2);
}

TEST_F(INPUT_TEST, APressAndReleaseBetweenTwoFramesAreBothSeen)
{
    BUTTON_CONTROL* button = static_cast<BUTTON_CONTROL*>(m_Screen->AddControl(std::make_unique<BUTTON_CONTROL>()));
    button->SetId(40);
    button->SetRect({10, 100, 110, 150});
    button->AddFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(50, 130)), 1);
    InterfaceFrame();
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(50, 130)), 1);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_LBUTTONUP, 0, At(50, 130)), 1);
    EXPECT_EQ(m_Mouse.m_Changed, 1);
    EXPECT_EQ(InterfaceFrame(), (std::vector<int32_t>{MOUSE_LEFT_PRESSED, MOUSE_LEFT_CLICKED}));
    EXPECT_EQ(m_Mouse.m_Changed, 0);
    EXPECT_EQ(m_Mouse.GetButtonStepCount(), 0);
    // A double click is two presses and two releases.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP})
        m_Mouse.HandleWindowMessage(message, 0, At(50, 130));
    EXPECT_EQ(InterfaceFrame(), (std::vector<int32_t>{MOUSE_LEFT_PRESSED, MOUSE_LEFT_CLICKED, MOUSE_LEFT_PRESSED,
                                                      MOUSE_LEFT_CLICKED}));
    // Held without a message, the button still reports that it is held.
    m_Mouse.HandleWindowMessage(WM_LBUTTONDOWN, 0, At(50, 130));
    EXPECT_EQ(InterfaceFrame(), (std::vector<int32_t>{MOUSE_LEFT_PRESSED}));
    EXPECT_EQ(InterfaceFrame(), (std::vector<int32_t>{MOUSE_LEFT_HELD}));
    m_Mouse.HandleWindowMessage(WM_LBUTTONUP, 0, At(50, 130));
    EXPECT_EQ(InterfaceFrame(), (std::vector<int32_t>{MOUSE_LEFT_CLICKED}));
    // A flood of clicks between two frames is bounded.
    for (int i = 0; i < 100; ++i)
        m_Mouse.HandleWindowMessage(i % 2 ? WM_LBUTTONUP : WM_LBUTTONDOWN, 0, At(50, 130));
    EXPECT_EQ(m_Mouse.GetButtonStepCount(), MOUSE_INFO::MAX_BUTTON_STEPS);
    EXPECT_LE(InterfaceFrame().size(), size_t(MOUSE_INFO::MAX_BUTTON_STEPS));
}

TEST_F(INPUT_TEST, MouseMessagesAndRelativeMode)
{
    ResetCursorDisplayCount();
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_RBUTTONDOWN, 0, 0), 1);
    EXPECT_EQ(m_Mouse.m_Right, 1);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MBUTTONDOWN, 0, 0), 1);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MBUTTONUP, 0, 0), 1);
    EXPECT_EQ(m_Mouse.m_Middle, 0);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_LBUTTONDBLCLK, 0, 0), 0); // the class asks for none
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MOUSEWHEEL, 0, 0), 0);
    // Positions are the signed words of lParam.
    m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(-5, 7));
    EXPECT_EQ(m_Mouse.m_X, -5);
    EXPECT_EQ(m_Mouse.m_Y, 7);
    m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(100, 50));
    EXPECT_EQ(m_Mouse.m_DX, 105);
    EXPECT_EQ(m_Mouse.m_DY, 43);

    m_Mouse.m_Shown = 1;
    m_Mouse.SetRelativeMode(1);
    EXPECT_EQ(m_Mouse.m_Relative, 1);
    EXPECT_EQ(m_Mouse.m_Shown, 0);
    const int32_t heldX = m_Mouse.m_X, heldY = m_Mouse.m_Y;
    // The motion is in dx and dy; the position stays.
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(heldX + 30, heldY - 10)), 1);
    EXPECT_EQ(m_Mouse.m_DX, 30);
    EXPECT_EQ(m_Mouse.m_DY, -10);
    EXPECT_EQ(m_Mouse.m_X, heldX);
    EXPECT_EQ(m_Mouse.m_Y, heldY);
    // The warp back causes a move of its own, which is dropped.
    m_Mouse.m_Changed = 0;
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(heldX, heldY)), 0);
    EXPECT_EQ(m_Mouse.m_Changed, 0);
    EXPECT_EQ(m_Mouse.m_DX, 30);
    EXPECT_EQ(m_Mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, At(heldX + 1, heldY)), 1);
    EXPECT_EQ(m_Mouse.m_DX, 1);
    m_Mouse.SetRelativeMode(1); // already on: nothing
    EXPECT_EQ(ShowCursor(true) - 1, -1);
    ShowCursor(false);

    // Off: back where the mode began, the cursor shown, the display count balanced.
    m_Mouse.SetRelativeMode(0);
    EXPECT_EQ(m_Mouse.m_Relative, 0);
    EXPECT_EQ(m_Mouse.m_Shown, 1);
    EXPECT_EQ(m_Mouse.m_X, 100);
    EXPECT_EQ(m_Mouse.m_Y, 50);
    EXPECT_EQ(m_Mouse.ShowCursor(1), 1); // no change: the request
    EXPECT_EQ(m_Mouse.ShowCursor(0), -1);
    EXPECT_EQ(m_Mouse.ShowCursor(1), 0);
    ResetCursorDisplayCount();
}

TEST_F(INPUT_TEST, TheCursorSizeFollowsItsImage)
{
    SIZED_TEXTURE tall(64, 80), small(30, 20);
    EXPECT_EQ(m_Mouse.GetCursorImage(), nullptr);
    m_Mouse.UpdateCursor();
    EXPECT_EQ(m_Mouse.m_CursorWidth, NO_CURSOR_IMAGE_SIDE);
    EXPECT_EQ(m_Mouse.m_CursorHeight, NO_CURSOR_IMAGE_SIDE);
    m_Mouse.m_CursorImages[MOUSE_CURSOR_ZOOM] = &tall;
    m_Mouse.SetCursorIndex(MOUSE_CURSOR_ZOOM);
    EXPECT_EQ(m_Mouse.GetCursorImage(), &tall);
    EXPECT_EQ(m_Mouse.m_CursorWidth, 64); // a table cursor keeps its size
    EXPECT_EQ(m_Mouse.m_CursorHeight, 80);
    m_Mouse.SetCursorIndex(9); // outside the table: no image
    EXPECT_EQ(m_Mouse.m_CursorWidth, NO_CURSOR_IMAGE_SIDE);

    // An object's cursor comes from its palette entry, capped at 50 x 50.
    CURSOR_ENTRY entry;
    entry.SetCursorTexture(&tall);
    CURSOR_ENTRY bare;
    CURSOR_OBJECT* object = new CURSOR_OBJECT(&entry);
    CURSOR_OBJECT* plain = new CURSOR_OBJECT(&bare);
    m_Mouse.SetObjectCursor(object);
    EXPECT_EQ(m_Mouse.m_CursorObject, object);
    EXPECT_EQ(m_Mouse.GetCursorImage(), &tall);
    EXPECT_EQ(m_Mouse.m_CursorWidth, OBJECT_CURSOR_MAX_SIDE);
    EXPECT_EQ(m_Mouse.m_CursorHeight, OBJECT_CURSOR_MAX_SIDE);
    entry.SetCursorTexture(&small);
    m_Mouse.SetObjectCursor(object);
    EXPECT_EQ(m_Mouse.m_CursorWidth, 30);
    EXPECT_EQ(m_Mouse.m_CursorHeight, 20);
    // An entry without one, or no object, clears it.
    m_Mouse.SetObjectCursor(plain);
    EXPECT_EQ(m_Mouse.m_CursorObject, nullptr);
    EXPECT_EQ(m_Mouse.m_ObjectCursor, nullptr);
    m_Mouse.SetObjectCursor(object);
    m_Mouse.SetObjectCursor(nullptr);
    EXPECT_EQ(m_Mouse.m_ObjectCursor, nullptr);
    entry.SetCursorTexture(nullptr);
    object->Release();
    plain->Release();
    m_Mouse.m_CursorImages[MOUSE_CURSOR_ZOOM] = nullptr;
}

TEST_F(INPUT_TEST, TheKeyWordReachesTheFocusedBox)
{
    EXPECT_EQ(HandleInterfaceKey('a'), 0); // nothing focused: the application's
    g_InterfaceRoles.m_Focused = m_Plain;
    EXPECT_EQ(HandleInterfaceKey('a'), 0); // not a box
    EXPECT_TRUE(m_Log.empty());

    g_InterfaceRoles.m_Focused = m_Box;
    EXPECT_EQ(HandleInterfaceKey('a'), 1);
    EXPECT_EQ(HandleInterfaceKey(INTERFACE_KEY_BACKSPACE << 8), 1);
    EXPECT_EQ(HandleInterfaceKey((INTERFACE_KEY_LEFT << 8) | 'b'), 1);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"1 char 97", "1 key 11", "1 char 354", "1 key 1"}));

    // A character that takes the focus away leaves the key to nobody.
    m_Log.clear();
    m_Box->m_DropFocusOnChar = true;
    EXPECT_EQ(HandleInterfaceKey((INTERFACE_KEY_DOWN << 8) | '\r'), 1);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"1 char 1037"}));
}

TEST_F(INPUT_TEST, WindowDragMovesOnEitherAxis)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.lpszClassName = "InputDragClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND window = CreateWindowExA(0, "InputDragClass", "Drag", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window)
    {
        UnregisterClassA("InputDragClass", nullptr);
        GTEST_SKIP() << "no window";
    }
    {
        APP_FRAME frame;
        frame.SetWindow(window);
        m_Mouse.m_Left = 1;
        m_Mouse.m_X = 50;
        m_Mouse.m_Y = 50;
        InterfaceFrame();
        frame.SetMouseCapture(2, 50, 50);

        // Purely horizontal: the window follows.
        m_Mouse.m_X = 60;
        EXPECT_TRUE(InterfaceFrame().empty()); // the event is not passed on in a drag
        RECT rect = {};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, 110);
        EXPECT_EQ(rect.top, 100);
        EXPECT_EQ(m_Mouse.m_X, 50); // the window moved under the cursor
        EXPECT_EQ(frame.GetCaptureValue(0), 50);
        // Purely vertical.
        m_Mouse.m_Y = 45;
        InterfaceFrame();
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, 110);
        EXPECT_EQ(rect.top, 95);
        // No movement: nothing.
        InterfaceFrame();
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.top, 95);

        // Resizing: the root's size plus the drag.
        frame.SetMouseCapture(1, 50, 50);
        m_Mouse.m_Y = 80;
        InterfaceFrame();
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, 640);
        EXPECT_EQ(rect.bottom - rect.top, 510);
        EXPECT_EQ(rect.left, 110);
        EXPECT_EQ(frame.GetCaptureValue(1), 80);

        // Letting go ends the capture.
        m_Mouse.m_Left = 0;
        InterfaceFrame();
        EXPECT_EQ(frame.GetCaptureMode(), 0);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    UnregisterClassA("InputDragClass", nullptr);
}

TEST(ACCENT_TEST, MarksSetThePendingAccentAndLettersTakeIt)
{
    ResetInterfaceInputState();
    EXPECT_EQ(SetAccentFromKey('!'), 161u);
    EXPECT_EQ(SetAccentFromKey('?'), 191u);
    EXPECT_EQ(GetPendingAccent(), 0);
    EXPECT_EQ(SetAccentFromKey('x'), 0u);
    EXPECT_EQ(ComposeAccent('e'), uint32_t('e')); // nothing pending
    struct CASE
    {
        char mark;
        char letter;
        uint32_t composed;
    };
    const CASE cases[] = {
        {'`', 'a', 224}, {'`', 'U', 217}, {'\'', 'e', 233}, {'\'', 'Y', 221}, {'\'', 'd', 240}, {'\'', 'D', 'D'},
        {'^', 'o', 244}, {'~', 'n', 241}, {'~', 'A', 195},  {':', 'y', 255},  {':', 'Y', 'Y'},  {':', 'U', 220},
        {'@', 'A', 197}, {'&', 'O', 140}, {'&', 'o', 156},  {'&', 's', 223},  {'/', 'O', 216}, {'/', 'o', 248},
        {',', 'C', 199}, {',', 'c', 231}, {',', 'x', 'x'},  {'~', 'e', 'e'},
    };
    for (const CASE& c : cases)
    {
        EXPECT_EQ(SetAccentFromKey(uint32_t(c.mark)), 0u);
        EXPECT_NE(GetPendingAccent(), 0) << c.mark;
        EXPECT_EQ(ComposeAccent(uint32_t(uint8_t(c.letter))), c.composed) << c.mark << c.letter;
        EXPECT_EQ(GetPendingAccent(), 0); // used once
    }
    // With Ctrl held the accent stays and the high byte is Ctrl's state.
    SetKeyHeldForTests(VK_CONTROL, true);
    SetAccentFromKey('\'');
    EXPECT_EQ(ComposeAccent('a'), 0x8000u | 225u);
    EXPECT_EQ(GetPendingAccent(), 2);
    ReleaseKeysHeldForTests();
    ResetInterfaceInputState();
}

TEST(INPUT_COORDINATES_TEST, ClientPointsScaleToTheBackBufferUnlessTheScreenIsExclusive)
{
    class FRAME : public APP_FRAME
    {
    public:
        void SetExclusive(bool on)
        {
            m_Flags = on ? (m_Flags | FLAG_STARTED_FULL_SCREEN) : (m_Flags & ~FLAG_STARTED_FULL_SCREEN);
        }
    };
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    if (!renderer->CreateDevice(nullptr, 640, 480, 0x605))
    {
        DestroyGlobalRenderer();
        GTEST_SKIP() << "no graphics device";
    }
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.lpszClassName = "InputScaleClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    {
        FRAME frame;
        // Without a window nothing is scaled.
        EXPECT_EQ(ToInterfaceCoordinates({160, 120}).x, 160);
        frame.SetWindow(CreateWindowExA(0, "InputScaleClass", "Scale", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                        nullptr, nullptr));
        ASSERT_NE(frame.GetWindow(), nullptr);
        POINT point = ToInterfaceCoordinates({160, 121});
        EXPECT_EQ(point.x, 320);
        EXPECT_EQ(point.y, 242);
        point = ToClientCoordinates({321, 243});
        EXPECT_EQ(point.x, 161); // rounded, as MulDiv does
        EXPECT_EQ(point.y, 122);
        // A move message lands on the scaled point.
        MOUSE_INFO mouse;
        mouse.HandleWindowMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
        EXPECT_EQ(mouse.m_X, 200);
        EXPECT_EQ(mouse.m_Y, 100);
        frame.SetExclusive(true);
        point = ToInterfaceCoordinates({160, 121});
        EXPECT_EQ(point.x, 160);
        EXPECT_EQ(point.y, 121);
        frame.SetExclusive(false);
        // Centring puts the position at the middle of the interface.
        mouse.CentreCursor();
        EXPECT_EQ(mouse.m_X, 320);
        EXPECT_EQ(mouse.m_Y, 240);
    }
    UnregisterClassA("InputScaleClass", nullptr);
    DestroyGlobalRenderer();
}

TEST(MOUSE_CURSOR_TEST, SystemCursorLoadsNothingAndAMissingImageFails)
{
    APP_FRAME frame;
    ASSERT_TRUE(frame.GetOptions().SetDefaults());
    ResetCursorDisplayCount();
    {
        frame.GetOptions().SetOption(APP_OPTIONS::OPTION_SYSCUR, TYPED_VALUE(true));
        MOUSE_INFO mouse;
        EXPECT_EQ(mouse.Initialise(nullptr), 1);
        EXPECT_EQ(mouse.m_Shown, 1);
        for (TEXTURE* image : mouse.m_CursorImages)
            EXPECT_EQ(image, nullptr);
        EXPECT_EQ(ShowCursor(true), 1); // the system cursor was left shown
        ShowCursor(false);
    }
    {
        // Without "syscur" the system cursor is hidden and the table must load:
        // with nothing to load it from, start-up fails.
        frame.GetOptions().SetOption(APP_OPTIONS::OPTION_SYSCUR, TYPED_VALUE(false));
        MOUSE_INFO mouse;
        EXPECT_EQ(mouse.Initialise(nullptr), 0);
        EXPECT_EQ(ShowCursor(true), 0);
        ShowCursor(false);
        EXPECT_EQ(mouse.m_CursorWidth, NO_CURSOR_IMAGE_SIDE);
    }
    ResetCursorDisplayCount();
}
