#pragma once
// The scroll bar: an integer value within a range, changed with two arrow
// buttons, by clicking the track beside the thumb, or by dragging the thumb.
// Its parts are children found by their reserved ids: the arrows among its
// controls, the track as its first screen and the thumb as the track's first
// control.

#include <cstdint>

#include "ui/interface_element.h"

class SCROLLBAR_CONTROL;

// Told of every change of the value.
using SCROLLBAR_CHANGE_CALLBACK = int32_t (*)(SCROLLBAR_CONTROL* bar, void* data);
// The millisecond clock the auto-repeat reads.
using SCROLLBAR_CLOCK = uint32_t (*)();

// Auto-repeat of a held arrow or track: the first repeat after this long, the
// next ones at this interval.
constexpr uint32_t SCROLLBAR_FIRST_REPEAT_MS = 500;
constexpr uint32_t SCROLLBAR_REPEAT_MS = 50;
// The thumb never gets shorter than this, whatever the page.
constexpr int32_t SCROLLBAR_MIN_THUMB = 16;

class SCROLLBAR_CONTROL : public INTERFACE_ELEMENT
{
public:
    SCROLLBAR_CONTROL();
    // Copies the element part and every member; the callback data points to
    // the copy.
    SCROLLBAR_CONTROL(const SCROLLBAR_CONTROL& other);
    // Ends a thumb drag of this bar.
    ~SCROLLBAR_CONTROL() override;

    // Clamps to the range; 0 when nothing changed, else the callback's
    // answer (0 without one).
    int32_t SetValue(int32_t value);
    // Step, minimum and maximum (the thumb laid out again for each change),
    // then SetValue.
    int32_t SetRange(int32_t minimum, int32_t maximum, int32_t value, int32_t step);
    void SetPage(int32_t page) { m_Page = page; }
    void SetStep(int32_t step) { m_Step = step; }
    void SetChangeCallback(SCROLLBAR_CHANGE_CALLBACK callback, void* data)
    {
        m_ChangeCallback = callback;
        m_CallbackData = data;
    }
    int32_t GetValue() const { return m_Value; }
    int32_t GetMinimum() const { return m_Minimum; }
    int32_t GetMaximum() const { return m_Maximum; }
    int32_t GetPage() const { return m_Page; }
    int32_t GetStep() const { return m_Step; }
    SCROLLBAR_CHANGE_CALLBACK GetChangeCallback() const { return m_ChangeCallback; }
    void* GetCallbackData() const { return m_CallbackData; }
    bool IsHorizontal() const { return HasFlags(ELEMENT_HORIZONTAL); }

    // The track (first screen) and the thumb (the track's first control);
    // null when missing.
    INTERFACE_ELEMENT* GetTrack() const;
    INTERFACE_ELEMENT* GetThumb() const;
    // A window point in the track's coordinates (those of the thumb's rectangle).
    POINT WindowToTrack(int x, int y) const;

    // Places the thumb from the value. Returns 1.
    int UpdateThumb();
    // The mouse (in the track's coordinates) while the thumb is dragged.
    void DragThumb(int x, int y);

    // Hidden or outside: null. Arrows step with auto-repeat, a press on the
    // thumb starts a drag, a press beside it pages towards the point.
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    // The controls, then the screens; the bar's own images are not drawn.
    int Draw(void* context, int x, int y, int force) override;

    // The repeat clock (null: the platform's millisecond timer), for tests.
    static void SetClock(SCROLLBAR_CLOCK clock);

private:
    // Whether the repeat timing lets a step happen now, given the frame's
    // event code (and for the track, whether the left button stays down on it).
    bool IsRepeatDue(int32_t code, bool held);
    void StepFromArrow(int32_t arrowId);
    void PageTowards(INTERFACE_ELEMENT& track, INTERFACE_ELEMENT* thumb, int trackX, int trackY);
    // The thumb's length along a track of this length.
    int32_t ThumbLength(int32_t trackLength) const;

    int32_t m_Value = 0;
    int32_t m_Minimum = 0;
    int32_t m_Maximum = 0;
    int32_t m_Page = 0;
    int32_t m_Step = 1;
    uint32_t m_NextRepeatTime = 0;
    SCROLLBAR_CHANGE_CALLBACK m_ChangeCallback = nullptr;
    void* m_CallbackData = nullptr;
};

// The thumb drag, one for the whole program: the mouse processing passes the
// mouse to the dragged bar while the left button stays down.
struct SCROLLBAR_DRAG
{
    int32_t m_Dragging = 0;
    SCROLLBAR_CONTROL* m_ScrollBar = nullptr; // non-owning
    POINT m_Press = {0, 0};                   // in the track's coordinates
    POINT m_Grab = {0, 0};                    // the press within the thumb
};
extern SCROLLBAR_DRAG g_ScrollbarDrag;
// No drag under way.
void EndThumbDrag();

// Makes the bar's thumb draw its normal image in three slices (ends kept,
// middle stretched); 0 for a null bar or one without a thumb.
int SetThumbThreeSliceDraw(SCROLLBAR_CONTROL* bar);
