#pragma once
// Mouse and keyboard input of the 2D interface: the mouse state the main
// window's messages fill (MOUSE_INFO), with the cursor images and the
// relative (mouse-look) mode; one frame's mouse processing over the element
// tree (transitions, leave checks, dispatch, focus, timers, window drag);
// the key word sent to the focused box; accent composition.
#include <array>
#include <cstdint>
#include <functional>

#include "platform/window/message_queue.h"
#include "ui/interface_element.h"

class FILEREADER;
class GAME_OBJECT;
class INTERFACE_ROOT;
class TEXTURE;

// The cursor table: images by index, loaded from the interface's files.
constexpr int MOUSE_CURSOR_COUNT = 7;
extern const std::array<const char*, MOUSE_CURSOR_COUNT> MOUSE_CURSOR_FILES;
constexpr int MOUSE_CURSOR_OPEN_HAND = 0;
constexpr int MOUSE_CURSOR_ZOOM = 1;
constexpr int MOUSE_CURSOR_CAN_GRAB = 2;
constexpr int MOUSE_CURSOR_CLOSED_HAND = 3;
constexpr int MOUSE_CURSOR_MOUTH = 4;
constexpr int MOUSE_CURSOR_TOO_HEAVY = 5;
constexpr int MOUSE_CURSOR_QUESTION_MARK = 6;
// An object's cursor is drawn at most this wide and high.
constexpr int OBJECT_CURSOR_MAX_SIDE = 50;
// The size placed tooltips reckon with when there is no cursor image.
constexpr int NO_CURSOR_IMAGE_SIDE = 10;
// The look values are kept within -LOOK_LIMIT to LOOK_LIMIT.
constexpr float LOOK_LIMIT = 6.0f;

// Navigation keys of the key word (bits 8 to 15), in the order of the
// application's key table.
enum INTERFACE_KEY : int32_t
{
    INTERFACE_KEY_LEFT = 1,
    INTERFACE_KEY_RIGHT = 2,
    INTERFACE_KEY_UP = 3,
    INTERFACE_KEY_DOWN = 4,
    INTERFACE_KEY_DELETE = 5,
    INTERFACE_KEY_PAGE_UP = 6,
    INTERFACE_KEY_PAGE_DOWN = 7,
    INTERFACE_KEY_HOME = 8,
    INTERFACE_KEY_END = 9,
    INTERFACE_KEY_INSERT = 10,
    INTERFACE_KEY_BACKSPACE = 11,
};

// The mouse of the interface, as the window's messages leave it. Zero at
// construction; its cursor images are released by the interface's shutdown.
class MOUSE_INFO
{
public:
    // Button states of one mouse message, kept so that a press and release
    // that both arrive between two frames are each seen by a frame.
    struct BUTTON_STEP
    {
        int32_t m_X = 0;
        int32_t m_Y = 0;
        int32_t m_Left = 0;
        int32_t m_Right = 0;
        int32_t m_Middle = 0;
    };
    // Button messages kept between two frames; more are folded into the last.
    static constexpr int MAX_BUTTON_STEPS = 16;

    MOUSE_INFO() = default;
    MOUSE_INFO(const MOUSE_INFO&) = delete;
    MOUSE_INFO& operator=(const MOUSE_INFO&) = delete;

    // Unless "syscur" is set: hides the system cursor and loads the cursor
    // table from the source (load flags 28). Then the cursor is updated and
    // shown. False when an image is missing (true with "syscur").
    int Initialise(FILEREADER* source);
    // Gives back the cursor images.
    void ReleaseCursorImages();
    // The mouse messages (button downs and ups, moves); 1 when handled.
    int HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Moves the system cursor's display count only when the state changes;
    // the new count, or `show` when nothing changed.
    int ShowCursor(int show);
    // Relative mode holds the position at the centre and reports motion in
    // dx and dy; leaving it puts the cursor back where it was.
    void SetRelativeMode(int on);
    // The object's palette entry's cursor image becomes the cursor; an object
    // without one (or null) clears the object cursor.
    void SetObjectCursor(GAME_OBJECT* object);
    void SetCursorIndex(int index);
    // The shown image and the size tooltips reckon with (Algorithms of the
    // cursor: object cursor capped at 50 x 50, table image at its size,
    // 10 x 10 without an image).
    void UpdateCursor();
    // The image the cursor shows: the object cursor, else the table image.
    TEXTURE* GetCursorImage() const;
    // Position at the middle of the interface, the system cursor warped there.
    void CentreCursor();
    // Subtracts a sixth of the input library's buffered mouse motion from the
    // look values (each kept within -6 to 6); 0 without a motion record.
    int PollLook();

    // The button messages kept since the last processed frame, oldest first;
    // the last one stands for the current state.
    int GetButtonStepCount() const { return m_ButtonStepCount; }
    const BUTTON_STEP& GetButtonStep(int index) const { return m_ButtonSteps[size_t(index)]; }
    void ClearButtonSteps() { m_ButtonStepCount = 0; }

    int32_t m_X = 0;
    int32_t m_Y = 0;
    int32_t m_Left = 0;
    int32_t m_Right = 0;
    int32_t m_Middle = 0;
    int32_t m_DX = 0;
    int32_t m_DY = 0;
    uint8_t m_Changed = 0;
    float m_LookX = 0.0f;
    float m_LookY = 0.0f;
    float m_LookZ = 0.0f;
    int32_t m_Shown = 0;
    int32_t m_Relative = 0;
    GAME_OBJECT* m_CursorObject = nullptr;
    TEXTURE* m_ObjectCursor = nullptr;
    int32_t m_Pulse = 0;
    std::array<TEXTURE*, MOUSE_CURSOR_COUNT> m_CursorImages = {};
    int32_t m_CursorIndex = 0;
    int32_t m_CursorWidth = 0;
    int32_t m_CursorHeight = 0;

private:
    void KeepButtonStep();

    std::array<BUTTON_STEP, MAX_BUTTON_STEPS> m_ButtonSteps = {};
    int m_ButtonStepCount = 0;
};

// Between the window's client area and the interface (the renderer's back
// buffer): scaled with MulDiv, unchanged while the application has the
// screen exclusively or no window or renderer exists.
POINT ToInterfaceCoordinates(POINT point);
POINT ToClientCoordinates(POINT point);
// Moves the system cursor to an interface point.
void WarpCursor(int x, int y);

// Moves the keyboard focus: the old element loses it, the new one gains it.
void SetFocusElement(INTERFACE_ELEMENT* element);
// The leave check of one role holder at a point in its parent's coordinates.
void TrackMouse(INTERFACE_ELEMENT* element, int x, int y, const MOUSE_TRANSITIONS& transitions);

// What the interface does with a frame's event (its HandleEvent).
using INTERFACE_EVENT_HANDLER = std::function<void(const INTERFACE_EVENT& event)>;
// One frame of the interface's mouse: every button message kept since the
// last frame is processed in turn (so no press is lost), then the current
// state; the element timers run once with the frame time, also in frames
// without mouse messages, so carets blink and held arrows repeat while the
// mouse rests. After each step the capture ends when the left button is up, a
// window drag moves or sizes the main window (when either distance is
// non-zero), or else an event goes to the handler.
void ProcessInterfaceMouse(MOUSE_INFO& mouse, INTERFACE_ROOT* root, float frameTime,
                           const INTERFACE_EVENT_HANDLER& handleEvent);

// The key word to the focused text or hypertext box: the typed character (low
// byte) to OnChar, then the navigation key (bits 8 to 15) to OnKeyDown of the
// element focused after that. 1 when a box took it; 0 leaves the key to the
// application.
int HandleInterfaceKey(uint32_t keyWord);

// Accent composition sharing one pending accent (0: none). "!" and "?" give
// 161 and 191; ` ' ^ ~ : @ & / , set the pending accent and give 0.
uint32_t SetAccentFromKey(uint32_t character);
// The letter with the pending accent in the low byte, the high byte that of
// GetKeyState(VK_CONTROL); the pending accent is cleared unless Ctrl is held.
uint32_t ComposeAccent(uint32_t character);
int32_t GetPendingAccent();

// Program-wide input state back to program start (ignore-next-move mark,
// saved position and mode of relative mode, pending accent), for tests.
void ResetInterfaceInputState();

// Whether the key is down now.
bool IsKeyHeld(uint32_t virtualKey);
