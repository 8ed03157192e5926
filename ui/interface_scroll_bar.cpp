/*
 * Keeps an integer value and the position of a thumb on a track in step, in both directions.
 * UpdateThumb turns the value into a position; DragThumb and PageTowards turn a mouse position
 * into a value, and SetValue clamps, stores and tells the callback. HandleMouse tries the arrows,
 * then the thumb, then the track, and reads g_InterfaceEvent straight after the child has handled
 * the mouse, so nothing may set another event in between. A drag is kept in g_ScrollbarDrag, which
 * all bars share; arrows and paging are timed by IsRepeatDue.
 */
#include "ui/interface_scroll_bar.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/time/time.h"
#include "render/renderer.h"

SCROLLBAR_DRAG g_ScrollbarDrag;

namespace
{
// Shared by all bars, since SetClock is static.
SCROLLBAR_CLOCK g_Clock = nullptr;

uint32_t Now()
{
    return g_Clock ? g_Clock() : timeGetTime();
}

// The clock wraps at 2^32: compare by the signed difference.
bool HasCome(uint32_t now, uint32_t due)
{
    // With due at 0x10 and now at 0xFFFFFFF0 the difference is -32, so the time has not come,
    // though now is the larger number. This holds while the two are less than 2^31 ms apart.
    return static_cast<int32_t>(now - due) >= 0;
}

// Kept within [low, high]; a range that is empty (high below low) gives low.
int32_t ClampTo(int32_t value, int32_t low, int32_t high)
{
    // The lower bound is applied last, so it wins: ClampTo(5, 0, -3) first gives -3, then 0.
    // std::clamp would be undefined for such a range.
    return std::max(low, std::min(value, high));
}

// The thumb's image in three slices along one axis: two-pixel ends copied,
// the middle stretched.
int32_t DrawThreeSlices(INTERFACE_ELEMENT* thumb, int x, int y, bool horizontal)
{
    TEXTURE* image = thumb ? thumb->GetNormalImage() : nullptr;
    if (!thumb || !thumb->IsVisible() || !image)
        return 0;
    const int w = static_cast<int>(image->GetWidth());
    const int h = static_cast<int>(image->GetHeight());
    // The thumb's rectangle is relative to its parent, so x and y must be the parent's corner in
    // the window.
    const int left = x + thumb->GetLeft(), top = y + thumb->GetTop();
    const int right = x + thumb->GetRight(), bottom = y + thumb->GetBottom();
    RECT sources[3], destinations[3];
    if (horizontal)
    {
        // A 10-pixel-wide image is cut at 2 and 8. On a thumb from 100 to 140 the slices land on
        // 100-102, 102-138 and 138-140. Across the axis the whole image height is fitted to the
        // thumb's height.
        sources[0] = {0, 0, 2, h};
        sources[1] = {2, 0, w - 2, h};
        sources[2] = {w - 2, 0, w, h};
        destinations[0] = {left, top, left + 2, bottom};
        destinations[1] = {left + 2, top, right - 2, bottom};
        destinations[2] = {right - 2, top, right, bottom};
    }
    else
    {
        sources[0] = {0, 0, w, 2};
        sources[1] = {0, 2, w, h - 2};
        sources[2] = {0, h - 2, w, h};
        destinations[0] = {left, top, right, top + 2};
        destinations[1] = {left, top + 2, right, bottom - 2};
        destinations[2] = {left, bottom - 2, right, bottom};
    }
    if (g_Renderer)
        for (int i = 0; i < 3; ++i)
            g_Renderer->DrawTextureRect(image, &destinations[i], &sources[i], nullptr, false, false);
    return 1;
}

// A draw callback is not told the axis, so each direction has its own function with the callback's
// signature.
int32_t DrawThumbHorizontal(INTERFACE_ELEMENT* thumb, void*, int x, int y, int)
{
    return DrawThreeSlices(thumb, x, y, true);
}

int32_t DrawThumbVertical(INTERFACE_ELEMENT* thumb, void*, int x, int y, int)
{
    return DrawThreeSlices(thumb, x, y, false);
}
} // namespace

void EndThumbDrag()
{
    // Resets the bar pointer together with the dragging mark, so no pointer to a bar stays behind
    // after the drag.
    g_ScrollbarDrag = SCROLLBAR_DRAG{};
}

void SCROLLBAR_CONTROL::SetClock(SCROLLBAR_CLOCK clock)
{
    g_Clock = clock;
}

SCROLLBAR_CONTROL::SCROLLBAR_CONTROL()
{
    m_Flags = ELEMENT_SCROLLBAR;
}

SCROLLBAR_CONTROL::SCROLLBAR_CONTROL(const SCROLLBAR_CONTROL& other)
    : INTERFACE_ELEMENT(other), m_Value(other.m_Value), m_Minimum(other.m_Minimum), m_Maximum(other.m_Maximum),
      m_Page(other.m_Page), m_Step(other.m_Step), m_NextRepeatTime(other.m_NextRepeatTime),
      m_ChangeCallback(other.m_ChangeCallback), m_CallbackData(this)
{
}

SCROLLBAR_CONTROL::~SCROLLBAR_CONTROL()
{
    // g_ScrollbarDrag does not own the bar and would keep pointing at it after its end. A drag of
    // another bar goes on.
    if (g_ScrollbarDrag.m_ScrollBar == this)
        EndThumbDrag();
}

INTERFACE_ELEMENT* SCROLLBAR_CONTROL::GetTrack() const
{
    return GetScreen(0);
}

INTERFACE_ELEMENT* SCROLLBAR_CONTROL::GetThumb() const
{
    INTERFACE_ELEMENT* track = GetTrack();
    return track ? track->GetControl(0) : nullptr;
}

POINT SCROLLBAR_CONTROL::WindowToTrack(int x, int y) const
{
    // Without a track the point comes back unchanged. With the track's corner at (200, 50), the
    // point (210, 90) becomes (10, 40).
    INTERFACE_ELEMENT* track = GetTrack();
    if (!track)
        return {x, y};
    const POINT origin = track->GetScreenPosition();
    return {x - origin.x, y - origin.y};
}

int32_t SCROLLBAR_CONTROL::SetValue(int32_t value)
{
    if (value == m_Value)
        return 0;
    value = ClampTo(value, m_Minimum, m_Maximum);
    // The second test catches a request past an end the value already stands at: in a range of 0
    // to 100 with the value at 100, asking for 150 clamps to 100 and the callback is not run.
    if (value == m_Value)
        return 0;
    // The value is stored and the thumb placed before the callback runs, so the callback sees the
    // new state of both.
    m_Value = value;
    m_LayoutDirty = 1;
    UpdateThumb();
    return m_ChangeCallback ? m_ChangeCallback(this, m_CallbackData) : 0;
}

int32_t SCROLLBAR_CONTROL::SetRange(int32_t minimum, int32_t maximum, int32_t value, int32_t step)
{
    // The limits must be stored before SetValue clamps to them. Going from 0-10 to 20-30, the
    // first UpdateThumb sees 20-10, which it treats as an empty range, and the second puts that
    // right.
    m_Step = step;
    if (minimum != m_Minimum)
    {
        m_Minimum = minimum;
        UpdateThumb();
    }
    if (maximum != m_Maximum)
    {
        m_Maximum = maximum;
        UpdateThumb();
    }
    return SetValue(value);
}

int32_t SCROLLBAR_CONTROL::ThumbLength(int32_t trackLength) const
{
    // Taken in 64 bits because the distance between two extreme 32-bit limits does not fit in 32.
    // A range that is empty or too wide for MulDiv gives a thumb as long as the track.
    const int64_t range = int64_t(m_Maximum) - m_Minimum;
    if (range <= 0 || range > INT32_MAX)
        return trackLength;
    // The page's share of the range: page 20 of 100 on a track of 200 gives 40. Page 1 would give
    // 2 and is raised to the minimum of 16. That minimum comes last, so on a track shorter than 16
    // the thumb is longer than the track and the callers get a negative free length.
    int32_t length = MulDiv(m_Page, trackLength, static_cast<int32_t>(range));
    length = std::min(length, trackLength);
    return std::max(length, SCROLLBAR_MIN_THUMB);
}

int SCROLLBAR_CONTROL::UpdateThumb()
{
    m_LayoutDirty = 1;
    Invalidate();
    INTERFACE_ELEMENT* track = GetTrack();
    INTERFACE_ELEMENT* thumb = GetThumb();
    if (!track || !thumb)
        return 1;
    const int32_t width = track->GetWidth(), height = track->GetHeight();
    // With nothing to scroll the thumb fills the track in both directions.
    if (m_Minimum >= m_Maximum)
    {
        thumb->SetRect({0, 0, width, height});
        return 1;
    }
    // SetRange calls this before its SetValue, so the stored value may still lie outside the new
    // limits.
    const int32_t value = ClampTo(m_Value, m_Minimum, m_Maximum);
    const bool horizontal = IsHorizontal();
    const int32_t trackLength = horizontal ? width : height;
    const int32_t length = ThumbLength(trackLength);
    const int32_t free = trackLength - length;
    // The thumb reaches the end of the track at maximum minus page, not at the maximum. For 0 to
    // 100, page 20, track 200 and value 40: length 40, free 160, divisor 80, start 40 * 160 / 80 =
    // 80. A value of 100 would give 200 and is cut to 160. A page that covers the range leaves no
    // positive divisor, and the thumb stays at the start.
    const int32_t divisor = m_Maximum - m_Page - m_Minimum;
    int32_t start = divisor > 0 ? MulDiv(value - m_Minimum, free, divisor) : 0;
    start = ClampTo(std::min(start, free), 0, std::max(free, 0));
    RECT rect = thumb->GetRect();
    if (horizontal)
    {
        rect.left = start;
        rect.right = start + length;
    }
    else
    {
        rect.top = start;
        rect.bottom = start + length;
    }
    thumb->SetRect(rect);
    return 1;
}

void SCROLLBAR_CONTROL::DragThumb(int x, int y)
{
    Invalidate();
    INTERFACE_ELEMENT* track = GetTrack();
    INTERFACE_ELEMENT* thumb = GetThumb();
    if (!track || !thumb)
        return;
    const int32_t width = track->GetWidth(), height = track->GetHeight();
    if (m_Minimum >= m_Maximum)
    {
        thumb->SetRect({0, 0, width, height});
        return;
    }
    const bool horizontal = IsHorizontal();
    const int32_t trackLength = horizontal ? width : height;
    const int32_t length = ThumbLength(trackLength);
    const int32_t free = trackLength - length;
    // Subtracting the grab point keeps the thumb under the pointer where it was taken hold of.
    // Grabbed 10 pixels in and moved to 130, it starts at 120; with 160 free and 80 values to
    // cover, that is value 60.
    int32_t start = horizontal ? x - g_ScrollbarDrag.m_Grab.x : y - g_ScrollbarDrag.m_Grab.y;
    start = ClampTo(start, 0, std::max(free, 0));
    const int32_t value = free > 0 ? m_Minimum + MulDiv(start, m_Maximum - m_Page - m_Minimum, free) : m_Minimum;
    // SetValue also lays the thumb out from the rounded value. For 0 to 5, page 1 and track 100, a
    // start of 30 gives value 2, whose own place is 40; the lines below bring the thumb back to
    // 30.
    SetValue(value);
    // The thumb follows the mouse, not the value's own rounding.
    RECT rect = thumb->GetRect();
    if (horizontal)
    {
        rect.left = start;
        rect.right = start + length;
    }
    else
    {
        rect.top = start;
        rect.bottom = start + length;
    }
    thumb->SetRect(rect);
}

bool SCROLLBAR_CONTROL::IsRepeatDue(int32_t code, bool held)
{
    // A press steps at once and sets the first wait. Pressed at 1000 the next step is due at 1500;
    // if the frame comes at 1510, the one after is due at 1560. Counting from now and not from the
    // due time means a slow frame causes one step, not a burst.
    const uint32_t now = Now();
    if (code == MOUSE_LEFT_PRESSED)
    {
        m_NextRepeatTime = now + SCROLLBAR_FIRST_REPEAT_MS;
        return true;
    }
    if ((code == MOUSE_LEFT_HELD || held) && HasCome(now, m_NextRepeatTime))
    {
        m_NextRepeatTime = now + SCROLLBAR_REPEAT_MS;
        return true;
    }
    return false;
}

void SCROLLBAR_CONTROL::StepFromArrow(int32_t arrowId)
{
    if (arrowId != ID_SCROLLBAR_BUTTON_DECREMENT && arrowId != ID_SCROLLBAR_BUTTON_INCREMENT)
        return;
    // The page already shows the whole range, so there is nowhere to step.
    if (int64_t(m_Maximum) - m_Minimum <= m_Page)
        return;
    const int32_t before = m_Value;
    // With maximum 100, page 20 and step 30, a value of 60 goes to 80, not 90, and at 80 the
    // increment arrow does nothing. The lower end is left to SetValue's clamp.
    if (arrowId == ID_SCROLLBAR_BUTTON_DECREMENT)
        SetValue(m_Value - m_Step);
    else if (m_Value + m_Page < m_Maximum)
        // The arrows keep value + page within the maximum.
        SetValue(std::min(m_Value + m_Step, m_Maximum - m_Page));
    // Only a real change is reported: at either end the arrow stays quiet.
    if (m_Value == before)
        return;
    // The step event is set for the bar, after HandleMouse has read the arrow's own event for the
    // repeat timing.
    SetInterfaceEvent(SCROLL_STEPPED, this);
    g_InterfaceEvent.m_Value = m_Value;
}

void SCROLLBAR_CONTROL::PageTowards(INTERFACE_ELEMENT& track, INTERFACE_ELEMENT* thumb, int trackX, int trackY)
{
    const bool horizontal = IsHorizontal();
    const int32_t trackLength = horizontal ? track.GetWidth() : track.GetHeight();
    // Without a thumb its length and start count as 0, so a point on the track lies after it and
    // pages upwards.
    const int32_t thumbLength = thumb ? (horizontal ? thumb->GetWidth() : thumb->GetHeight()) : 0;
    const int32_t thumbStart = thumb ? (horizontal ? thumb->GetLeft() : thumb->GetTop()) : 0;
    const int32_t d = horizontal ? trackX : trackY;
    // The value whose thumb would stand at the point.
    const int32_t free = trackLength - thumbLength;
    const double target = free > 0 ? double(m_Minimum) + double(d) * double(int64_t(m_Maximum) - m_Page - m_Minimum) /
                                                               double(free)
                                    : double(m_Minimum);
    // The target is clamped while still a double, because converting an out-of-range double to an
    // integer is undefined.
    const int32_t t = static_cast<int32_t>(std::clamp(target, double(INT32_MIN), double(INT32_MAX)));
    bool targetApplied = false;
    if (d < thumbStart)
    {
        // A page step must not jump past the point. For 0 to 100, page 20, track 200 and value 50
        // the thumb starts at 100; a click at 90 has target 45, the step gives 30, and the value
        // is set back to 45.
        SetValue(m_Value - m_Page);
        if (m_Value < t)
        {
            SetValue(t);
            targetApplied = true;
        }
    }
    else
    {
        SetValue(m_Value + m_Page);
        // SetValue alone would allow values up to the maximum, so paging holds itself to maximum
        // minus page: with those numbers, 70 goes to 90 and back to 80.
        if (m_Value > m_Maximum - m_Page)
            SetValue(m_Maximum - m_Page);
        if (m_Value > t)
        {
            SetValue(t);
            targetApplied = true;
        }
    }
    if (!thumb)
        return;
    if (targetApplied)
    {
        thumb->AddFlags(ELEMENT_HOVER);
        g_InterfaceRoles.m_Hovered = thumb;
    }
    // Handing the press to the thumb is what HandleMouse tests to go on paging while the button
    // stays down.
    g_InterfaceRoles.m_LeftPressed = thumb;
    SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
}

INTERFACE_ELEMENT* SCROLLBAR_CONTROL::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible() || !ContainsPoint(x, y))
        return nullptr;
    const int localX = x - m_Rect.left, localY = y - m_Rect.top;
    // The arrows, in list order.
    for (size_t i = 0; i < GetControlCount(); ++i)
    {
        // The arrow's handling leaves its code and id in g_InterfaceEvent, and both are used right
        // below.
        INTERFACE_ELEMENT* arrow = GetControl(i)->HandleMouse(localX, localY, transitions);
        if (!arrow)
            continue;
        if (IsRepeatDue(g_InterfaceEvent.m_Code, false))
            StepFromArrow(g_InterfaceEvent.m_ElementId);
        return arrow;
    }
    INTERFACE_ELEMENT* track = GetTrack();
    // A point on the bar but off the track is taken by the bar without any effect.
    if (!track || !track->IsVisible() || !track->ContainsPoint(localX, localY))
        return this;
    const int trackX = localX - track->GetLeft(), trackY = localY - track->GetTop();
    INTERFACE_ELEMENT* thumb = GetThumb();
    if (thumb && thumb->IsVisible() && thumb->ContainsPoint(trackX, trackY))
    {
        thumb->HandleMouse(trackX, trackY, transitions);
        if (g_InterfaceEvent.m_Code == MOUSE_LEFT_PRESSED)
        {
            g_ScrollbarDrag.m_Dragging = 1;
            g_ScrollbarDrag.m_ScrollBar = this;
            g_ScrollbarDrag.m_Press = {trackX, trackY};
            // DragThumb subtracts this offset: a press at 90 on a thumb that starts at 80 stores
            // 10.
            g_ScrollbarDrag.m_Grab = {trackX - thumb->GetLeft(), trackY - thumb->GetTop()};
        }
        return this;
    }
    // While a thumb is being dragged, a pointer that has slipped off it must not start paging.
    if (g_ScrollbarDrag.m_Dragging)
        return this;
    // The track takes the point relative to the bar, as the thumb above takes it relative to the
    // track: each child gets its parent's coordinates.
    track->HandleMouse(localX, localY, transitions);
    // After a page step the thumb holds the press, so a left button that
    // stays down on the track repeats the paging.
    const bool held = transitions.m_LeftHeld && thumb &&
                      (g_InterfaceRoles.m_LeftPressed == thumb || g_InterfaceRoles.m_LeftPressed == track);
    if (IsRepeatDue(g_InterfaceEvent.m_Code, held))
        PageTowards(*track, thumb, trackX, trackY);
    return this;
}

int SCROLLBAR_CONTROL::Draw(void* context, int x, int y, int force)
{
    if (!IsVisible())
        return 0;
    const int windowX = x + m_Rect.left, windowY = y + m_Rect.top;
    for (size_t i = 0; i < GetControlCount(); ++i)
        DrawElement(GetControl(i), context, windowX, windowY, force);
    for (size_t i = 0; i < GetScreenCount(); ++i)
        DrawElement(GetScreen(i), context, windowX, windowY, force);
    return 1;
}

int SetThumbThreeSliceDraw(SCROLLBAR_CONTROL* bar)
{
    if (!bar)
        return 0;
    INTERFACE_ELEMENT* thumb = bar->FindById(ID_SCROLLBAR_BUTTON_THUMB);
    if (!thumb)
        return 0;
    // The direction is chosen once, here. If the bar's horizontal flag changes later, this has to
    // be called again.
    thumb->SetDrawCallback(bar->IsHorizontal() ? DrawThumbHorizontal : DrawThumbVertical);
    thumb->AddFlags(ELEMENT_MANUALDRAW);
    return 1;
}
