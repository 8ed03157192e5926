// The mouse over a hypertext view: presses on links, pictures and text, drag
// selection, picture resizing, double clicks, and the picture lookups by file
// name that let a document show one file's pixels once.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "platform/time/time.h"
#include "platform/window/virtual_keys.h"
#include "ui/interface_element.h"

namespace
{

// Resizing never makes a picture smaller than this, nor (through a drag that
// runs far off the page) taller than the cap.
constexpr int32_t SMALLEST_PICTURE_SIDE = 6;
constexpr int32_t TALLEST_PICTURE = 16384;
// A resize handle's square and half its side.
constexpr int32_t HANDLE_SIDE = 6;
constexpr int32_t HANDLE_HALF = 3;

void Redraw(HYPERTEXT_VIEW& view)
{
    view.RenderHypertextLines(0, 0);
}

// The range is half open: for a selection from 3 to 7, positions 3 and 6 are inside and 7 is not.
// An empty range, with first equal to last, holds nothing.
bool IsInside(int32_t position, int32_t first, int32_t last)
{
    return position >= first && position < last;
}

// Handlers may change the list (or the document) while they run, so they are
// called from a copy. True when one of them handled the link.
bool CallLinkHandlers(const std::vector<HYPERTEXT_LINK_HANDLER>& handlers, const std::string& target,
                      INTERFACE_ELEMENT* owner, int32_t phase)
{
    const std::vector<HYPERTEXT_LINK_HANDLER> copy = handlers;
    for (HYPERTEXT_LINK_HANDLER handler : copy)
    {
        // Null entries are skipped. The first handler to answer true ends the round, so those
        // registered after it do not hear of this press or release.
        if (handler && handler(target.c_str(), owner, phase))
            return true;
    }
    return false;
}

// std::clamp needs low <= high, so an upper limit below the lower one is raised to it and low
// wins. For example, Clamp64(-40, 6, INT32_MAX) gives 6, which is how a page with no room left
// still yields a usable width limit.
int32_t Clamp64(int64_t value, int32_t low, int32_t high)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, std::max(low, high)));
}

// Whether a character position of the element's document lies in the element.
bool Contains(const HYPERTEXT_ELEMENT& element, int32_t position)
{
    return position >= element.GetPosition() && position < element.GetPosition() + element.GetLength();
}

// Whether a word (mode 0) or paragraph (mode 1) goes on over the element. A
// table's positions belong to its cells, never to the document holding it.
bool ExtendsSelection(const HYPERTEXT_ELEMENT& element, int32_t mode)
{
    const int32_t type = element.GetType();
    if (mode == 0)
        return type == HT_TEXT_RUN;
    if (type == HT_TABLE)
        return false;
    // In paragraph mode blanks, pictures and text all carry the selection on; a paragraph break
    // ends it.
    return !(type == HT_BREAK && static_cast<const HYPERTEXT_BREAK&>(element).GetKind() == HT_BREAK_PARAGRAPH);
}

// Whether the element is still part of the document (cells included), so a
// picture deleted while its handle was held is not resized.
bool HoldsElement(const HYPERTEXT_DOCUMENT& document, const HYPERTEXT_ELEMENT* wanted, int32_t depth)
{
    // The wanted pointer is compared and not followed, so it may point to an element that has
    // already been destroyed.
    for (const std::unique_ptr<HYPERTEXT_ELEMENT>& element : document.m_Elements)
    {
        if (element.get() == wanted)
            return true;
        if (!element || element->GetType() != HT_TABLE || depth >= HYPERTEXT_MAX_TABLE_DEPTH)
            continue;
        for (const auto& row : static_cast<const HYPERTEXT_TABLE&>(*element).m_Rows)
        {
            if (!row)
                continue;
            for (const auto& cell : row->m_Cells)
            {
                if (cell && HoldsElement(*cell, wanted, depth + 1))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

void HYPERTEXT_VIEW::OnMouseDown(int32_t x, int32_t y)
{
    // A link handler may release the last other reference to this view.
    const HYPERTEXT_REF<HYPERTEXT_VIEW> keepAlive = HYPERTEXT_REF<HYPERTEXT_VIEW>::Sharing(this);

    int32_t exactPosition = -1;
    HYPERTEXT_ELEMENT* exactElement = nullptr;
    // Two hit tests serve different ends: the exact one finds the element really under the point,
    // for links and pictures, and the nearest one gives a caret position even when the point is
    // beside the text.
    bool exact = HitTest(x, y, &exactPosition, &exactElement, nullptr, false);
    int32_t nearestPosition = -1;
    bool nearest = HitTest(x, y, &nearestPosition, nullptr, nullptr, true);

    // State of the previous press is dropped before anything can return, so an old handle or link
    // cannot act in this one. The focused picture stays, because its handles are tested below.
    m_ClickPending = 0;
    m_DragMode = HT_DRAG_NONE;
    m_PressedLink.clear();
    m_ResizeHandle = 0;
    // Saved before it is overwritten: the double click test further down compares the two times.
    const uint32_t previousPress = m_PressTime;
    m_PressTime = GetTickCount();

    // With a selection showing, a press beside the content does no more than drop it; the caret
    // keeps its place.
    if (m_HasSelection && nearest && !exact)
    {
        ClearSelection();
        return;
    }

    if (m_FocusedPicture)
    {
        // Handles are tried before links and text, so a picture that carries a link can still be
        // resized by its edges.
        const int32_t handle = GetResizeHandleAt(x, y);
        if (handle != 0)
        {
            m_ResizeHandle = handle;
            m_DragMode = HT_DRAG_RESIZING;
            m_PressWidth = m_FocusedPicture->m_Width;
            m_PressHeight = m_FocusedPicture->m_Height;
            return;
        }
    }

    if (exact && exactElement && !exactElement->GetLinkTarget().empty())
    {
        // A link lying wholly in the selection makes the press a pending click, which lets
        // OnMouseUp drop the selection unless a link handler takes the release first. With a
        // selection from 4 to 12, a link at 5 of length 6 ends at 11 and qualifies.
        if (m_HasSelection)
        {
            const int32_t first = std::min(m_SelectionAnchor, m_SelectionEnd);
            const int32_t last = std::max(m_SelectionAnchor, m_SelectionEnd);
            const int32_t start = exactElement->GetPosition();
            if (start >= first && start + exactElement->GetLength() <= last)
                m_ClickPending = 1;
        }
        m_DragMode = HT_DRAG_LINK;
        // Kept as text rather than as an element, since OnMouseUp compares it with the target
        // under the release after the document may have changed. Phase 0 tells the handlers of a
        // press, phase 1 of a release.
        m_PressedLink = exactElement->GetLinkTarget();
        if (CallLinkHandlers(m_LinkHandlers, m_PressedLink, m_Owner, 0))
            return;
        // The handlers may have replaced the document: nothing found before
        // them is trusted after.
        exactElement = nullptr;
        exact = HitTest(x, y, &exactPosition, &exactElement, nullptr, false);
        nearest = HitTest(x, y, &nearestPosition, nullptr, nullptr, true);
    }

    if (exact && exactElement && exactElement->GetType() == HT_PICTURE && !m_ReadOnly)
    {
        const int32_t first = std::min(m_SelectionAnchor, m_SelectionEnd);
        const int32_t last = std::max(m_SelectionAnchor, m_SelectionEnd);
        // A picture outside the selection takes the focus. One inside it falls through to the text
        // handling below, so pressing it does not lose the selection at once. Both ends count as
        // inside here, unlike in IsInside.
        if (!m_HasSelection || exactPosition < first || exactPosition > last)
        {
            m_DragMode = HT_DRAG_PICTURE_FOCUSED;
            m_DragOriginX = -1;
            m_DragOriginY = -1;
            m_FocusedPicture = static_cast<HYPERTEXT_PICTURE*>(exactElement);
            // The focus replaces the selection; the other way round, SelectAround and a plain
            // press in the text drop the focus.
            m_HasSelection = 0;
            Redraw(*this);
            return;
        }
    }

    if (!nearest)
        return;

    m_DragMode = HT_DRAG_SELECTING;
    if (m_HasSelection)
    {
        const int32_t first = std::min(m_SelectionAnchor, m_SelectionEnd);
        const int32_t last = std::max(m_SelectionAnchor, m_SelectionEnd);
        // A press inside the selection is held back as a pending click. The selection survives
        // until the release, when OnMouseUp clears it and moves the caret.
        m_ClickPending = IsInside(nearestPosition, first, last) ? 1 : 0;
    }

    // A press time of 0 means no earlier press (or one forgotten since).
    const bool quick = previousPress != 0 && m_PressTime - previousPress < GetDoubleClickTime();
    // The first press put the caret here, so an equal position means the same spot was pressed
    // twice. The second press finds no selection and takes the word; a third quick one lands
    // inside that word, counts as pending and takes the paragraph.
    if (nearestPosition == m_Caret && quick)
    {
        if (m_ClickPending)
        {
            SelectAround(nearestPosition, 1);
            m_ClickPending = 0;
        }
        else
        {
            SelectAround(m_Caret, 0);
        }
        Redraw(*this);
        return;
    }

    // Anchor, end, caret and origin start at the same position, an empty selection that
    // OnMouseMove widens later. The drag begins by whole words. For a pending click nothing moves,
    // or the selection would be gone before the release.
    if (!m_ClickPending)
    {
        m_SelectionAnchor = nearestPosition;
        m_SelectionEnd = nearestPosition;
        m_Caret = nearestPosition;
        m_PressOrigin = nearestPosition;
        m_HasSelection = 0;
        m_FocusedPicture = nullptr;
        m_WordDrag = 1;
        m_ColumnMark = -1;
        TakeFormatAtCaret();
    }
    Redraw(*this);
}

void HYPERTEXT_VIEW::OnMouseMove(int32_t x, int32_t y, int32_t)
{
    // Only the drag of the box's own press counts.
    if (!m_Owner || g_InterfaceRoles.m_LeftPressed != m_Owner)
        return;

    if (m_FocusedPicture && m_ResizeHandle != 0)
    {
        if (!HoldsElement(*this, m_FocusedPicture, 0))
        {
            m_FocusedPicture = nullptr;
            m_ResizeHandle = 0;
            return;
        }
        HYPERTEXT_PICTURE& picture = *m_FocusedPicture;
        const int32_t handle = m_ResizeHandle;
        // Worked out in 64 bits, so a pointer far off the page cannot overflow the differences;
        // the results are clamped back into 32 bits below.
        int64_t width = picture.m_Width;
        int64_t height = picture.m_Height;
        int64_t originX = m_DragOriginX;
        int64_t originY = m_DragOriginY;
        // Handles run clockwise from the top left corner, so 1 to 3 hold the top edge. The origin
        // moves by what the height loses and the bottom edge stays put: height 100 at 20 with y at
        // 50 gives height 70 at 50, bottom still 120. With y at 200 the move is cut from 180 to
        // 94, leaving height 6 at 114.
        if (handle >= 1 && handle <= 3)
        {
            const int64_t move =
                std::clamp<int64_t>(int64_t(y) - originY, height - TALLEST_PICTURE, height - SMALLEST_PICTURE_SIDE);
            height -= move;
            originY += move;
        }
        // Handles 3 to 5 hold the right edge: the left edge stays and the width is the pointer's
        // distance from it. The bottom edge below works the same way, and a corner handle passes
        // through two of these tests.
        if (handle >= 3 && handle <= 5)
            width = std::max<int64_t>(SMALLEST_PICTURE_SIDE, int64_t(x) - originX);
        if (handle >= 5 && handle <= 7)
            height = std::max<int64_t>(SMALLEST_PICTURE_SIDE, int64_t(y) - originY);
        // The left edge works like the top one: width 50 at 30 with x at 70 becomes width 10 at
        // 70. A move to the left has no limit here, as the page width caps the result below.
        if (handle == 7 || handle == 8 || handle == 1)
        {
            const int64_t move = std::min<int64_t>(int64_t(x) - originX, width - SMALLEST_PICTURE_SIDE);
            width -= move;
            originX += move;
        }
        // The picture stays within the page's width beside where it starts,
        // and within a sane height.
        const int64_t widest = int64_t(m_PageWidth) - m_LeftMargin - m_RightMargin - originX;
        const int32_t maxWidth = Clamp64(widest, SMALLEST_PICTURE_SIDE, INT32_MAX);
        picture.m_Width = Clamp64(width, SMALLEST_PICTURE_SIDE, maxWidth);
        picture.m_Height = Clamp64(height, SMALLEST_PICTURE_SIDE, TALLEST_PICTURE);
        m_DragOriginX = Clamp64(originX, INT32_MIN, INT32_MAX);
        m_DragOriginY = Clamp64(originY, INT32_MIN, INT32_MAX);
        // Where lines break depends on the picture's size, so the lines are made anew before they
        // are drawn.
        ClearLines(true);
        LayoutLines();
        Redraw(*this);
        InvalidateOwner();
        return;
    }

    // Presses that went to a link, a picture or a handle do not turn into a text selection.
    if (m_DragMode != HT_DRAG_NONE && m_DragMode != HT_DRAG_SELECTING)
        return;
    int32_t position = -1;
    if (!HitTest(x, y, &position, nullptr, nullptr, true) || position == m_Caret)
        return;

    if (!m_HasSelection)
    {
        // The press set the anchor and the end.
        m_HasSelection = 1;
    }
    else
    {
        // True when the pointer moves further from the anchor than the caret was. With anchor and
        // end equal it is false, so the end then simply follows the pointer.
        const bool extending = (m_SelectionAnchor < m_SelectionEnd && position > m_Caret) ||
                               (m_SelectionAnchor > m_SelectionEnd && position < m_Caret);
        HYPERTEXT_ELEMENT* atPoint = FindElementAt(position);
        HYPERTEXT_ELEMENT* atCaret = FindElementAt(m_Caret);
        HYPERTEXT_ELEMENT* atOrigin = FindElementAt(m_PressOrigin);
        // If one of these positions has no element, the selection and the caret stay as they were.
        if (atPoint && atCaret && atOrigin && FindElementAt(m_SelectionAnchor) && FindElementAt(m_SelectionEnd))
        {
            if (m_WordDrag)
            {
                if (atPoint == atOrigin)
                {
                    // Back in the word the drag started in: characters from
                    // now on.
                    if (atCaret == atOrigin)
                        m_SelectionEnd = position;
                    else
                        m_WordDrag = 0;
                }
                else if (extending)
                {
                    // Both ends snap outwards to whole elements. Pressed at 12 in a word covering
                    // 10 to 15 and dragged right into one covering 16 to 20, the selection becomes
                    // 10 to 20. Dragged left, the anchor goes to the end of the first word
                    // instead, so that word stays selected.
                    if (m_SelectionEnd >= m_SelectionAnchor)
                    {
                        m_SelectionAnchor = atOrigin->GetPosition();
                        m_SelectionEnd = atPoint->GetPosition() + atPoint->GetLength();
                    }
                    else
                    {
                        m_SelectionEnd = atPoint->GetPosition();
                        m_SelectionAnchor = atOrigin->GetPosition() + atOrigin->GetLength();
                    }
                }
                else
                {
                    m_SelectionEnd = position;
                }
            }
            if (m_WordDrag)
            {
                m_Caret = position;
            }
            else
            {
                // By characters the anchor returns to the pressed position, undoing the earlier
                // snap to the word's edge.
                m_SelectionAnchor = m_PressOrigin;
                m_SelectionEnd = position;
                m_Caret = position;
            }
            m_ColumnMark = -1;
        }
    }
    Redraw(*this);
    InvalidateOwner();
}

void HYPERTEXT_VIEW::OnMouseUp(int32_t x, int32_t y)
{
    const HYPERTEXT_REF<HYPERTEXT_VIEW> keepAlive = HYPERTEXT_REF<HYPERTEXT_VIEW>::Sharing(this);

    int32_t position = -1;
    HYPERTEXT_ELEMENT* element = nullptr;
    if (HitTest(x, y, &position, &element, nullptr, false) && element)
    {
        // Copied: a handler may replace the document the element lives in.
        const std::string target = element->GetLinkTarget();
        // A link counts as clicked when the release is over the same target as the press. Targets
        // are compared as text, so another element with the same target will do. Phase 1 marks the
        // release.
        if (!target.empty() && target == m_PressedLink && CallLinkHandlers(m_LinkHandlers, target, m_Owner, 1))
            return;
    }

    if (m_ClickPending)
    {
        ClearSelection();
        m_ClickPending = 0;
        int32_t caret = -1;
        if (HitTest(x, y, &caret, nullptr, nullptr, true))
        {
            m_Caret = caret;
            m_ColumnMark = -1;
            m_CaretShown = 1;
            Redraw(*this);
            InvalidateOwner();
        }
    }
    m_DragOriginX = -1;
    m_DragOriginY = -1;
    m_ResizeHandle = 0;
}

void HYPERTEXT_VIEW::DragSelection(int32_t x, int32_t y)
{
    // Scrolls one line per call while the pointer is above or below the page, then extends the
    // selection at the new scroll position.
    if (y < 0)
    {
        if (m_ScrollPosition > 0)
            SetScrollPosition(m_ScrollPosition - 1);
    }
    else if (y > m_PageHeight)
    {
        // With 100 lines and 30 visible, scrolling down stops at position 70.
        if (m_ScrollPosition < m_ScrollLines - GetVisibleLineCount())
            SetScrollPosition(m_ScrollPosition + 1);
    }
    // Brought back within the page sideways; the inner maximum keeps the clamp's range valid when
    // the page has no width.
    x = std::clamp(x, 0, std::max(0, m_PageWidth - 1));
    OnMouseMove(x, y, 0);
}

void HYPERTEXT_VIEW::EndDrag()
{
    // Also cancels a pending click, so a release that follows leaves the selection alone.
    m_ClickPending = 0;
    if (m_FocusedPicture && m_ResizeHandle != 0)
    {
        m_DragOriginX = -1;
        m_DragOriginY = -1;
        ClearLines(true);
        LayoutLines();
        Redraw(*this);
        InvalidateOwner();
        m_ResizeHandle = 0;
    }
}

// Gives the handle under the point, 1 to 8 clockwise from the top left corner, or 0 for none. The
// numbers are the ones OnMouseMove sorts into edges.
int32_t HYPERTEXT_VIEW::GetResizeHandleAt(int32_t x, int32_t y)
{
    if (!m_FocusedPicture)
        return 0;
    int32_t position = -1;
    HYPERTEXT_ELEMENT* element = nullptr;
    HYPERTEXT_DOCUMENT* document = nullptr;
    if (!HitTest(x, y, &position, &element, &document, false) || element != m_FocusedPicture)
        return 0;

    const HYPERTEXT_PICTURE& picture = *m_FocusedPicture;
    const int64_t originX = m_DragOriginX;
    const int64_t originY = m_DragOriginY;
    int64_t px = x;
    int64_t py = y;
    int64_t available = int64_t(m_PageWidth) - m_RightMargin - m_LeftMargin - originX;
    if (document && document != this)
    {
        // The drag origin of a picture in a cell is the cell's: the point
        // moves into the cell, whose place the drawing left in the picture.
        px -= int64_t(picture.m_X) - originX;
        py -= int64_t(picture.m_Y) - originY;
        available = int64_t(document->GetWidth()) - document->m_RightMargin - document->m_LeftMargin - originX;
    }
    // A picture wider than its room is measured at the reduced scale, and a smaller one is not
    // enlarged: 400 by 200 in a room of 300 counts as 300 by 150. Negative room gives scale 0.
    double scale = 1.0;
    if (picture.m_Width > 0)
        scale = std::clamp(double(available) / double(picture.m_Width), 0.0, 1.0);
    const int64_t w = int64_t(double(picture.m_Width) * scale);
    const int64_t h = int64_t(double(picture.m_Height) * scale);

    struct SPOT
    {
        int64_t left;
        int64_t top;
    };
    // The squares lie inside the picture's edges. For a picture of 100 by 60 at (10, 20), handle 2
    // starts at (57, 20) and handle 5 at (104, 74).
    const SPOT spots[8] = {
        {originX, originY},
        {originX + w / 2 - HANDLE_HALF, originY},
        {originX + w - HANDLE_SIDE, originY},
        {originX + w - HANDLE_SIDE, originY + h / 2 - HANDLE_HALF},
        {originX + w - HANDLE_SIDE, originY + h - HANDLE_SIDE},
        {originX + w / 2 - HANDLE_HALF, originY + h - HANDLE_SIDE},
        {originX, originY + h - HANDLE_SIDE},
        {originX, originY + h / 2 - HANDLE_HALF},
    };
    for (int32_t i = 0; i < 8; ++i)
    {
        // On a small picture the squares overlap, and the lowest number wins.
        if (px >= spots[i].left && px <= spots[i].left + HANDLE_SIDE && py >= spots[i].top &&
            py <= spots[i].top + HANDLE_SIDE)
            return i + 1;
    }
    return 0;
}

// Returns null when there is no element or no link. Otherwise the text belongs to the element, so
// use or copy it before the document changes.
const char* HYPERTEXT_VIEW::GetLinkAt(int32_t x, int32_t y)
{
    int32_t position = -1;
    HYPERTEXT_ELEMENT* element = nullptr;
    if (!HitTest(x, y, &position, &element, nullptr, false) || !element)
        return nullptr;
    const std::string& target = element->GetLinkTarget();
    return target.empty() ? nullptr : target.c_str();
}

// Selects the word (mode 0) or the paragraph (mode 1) around a position. The walk stays in the
// document holding the position, so in a table it does not leave the cell. Positions outside the
// text change nothing.
void HYPERTEXT_VIEW::SelectAround(int32_t position, int32_t mode)
{
    if (position < 0 || position >= m_Length)
        return;
    HYPERTEXT_DOCUMENT* document = GetDocumentAt(position);
    if (!document)
        return;
    // Walked by element rather than by position: every position of an
    // element has the element's class, and an element of the document's own
    // list lies in the document unless it is a table.
    const HYPERTEXT_ELEMENT_LIST& elements = document->m_Elements;
    const int32_t count = static_cast<int32_t>(elements.size());
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        if (elements[i] && elements[i]->GetLength() > 0 && Contains(*elements[i], position))
        {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;

    // Walks back while the element holding anchor - 1 carries the selection on. With a word at 0
    // to 5, a blank at 5 and a word at 6 to 10, position 8 moves the anchor to 6 and the blank
    // stops it. From position 5 the walk reaches 0, so a double click on a blank takes the word
    // before it.
    int32_t anchor = position;
    for (int32_t i = index; i >= 0; --i)
    {
        const HYPERTEXT_ELEMENT* element = elements[i].get();
        if (!element || element->GetLength() <= 0)
            continue;
        if (!Contains(*element, anchor - 1))
        {
            // An element ending before anchor - 1 means that position belongs to nothing in this
            // list, so the walk stops at the gap.
            if (element->GetPosition() + element->GetLength() <= anchor - 1)
                break;
            continue;
        }
        if (!ExtendsSelection(*element, mode))
            break;
        anchor = element->GetPosition();
    }

    int32_t end = position;
    // The end stops at the document's last position, which is therefore left out of the selection.
    const int32_t lastPosition = m_Length - 1;
    for (int32_t i = index; i < count && end < lastPosition; ++i)
    {
        const HYPERTEXT_ELEMENT* element = elements[i].get();
        if (!element || element->GetLength() <= 0)
            continue;
        if (!Contains(*element, end))
        {
            if (element->GetPosition() > end)
                break;
            continue;
        }
        if (!ExtendsSelection(*element, mode))
            break;
        end = std::min(element->GetPosition() + element->GetLength(), lastPosition);
    }

    m_SelectionAnchor = anchor;
    m_SelectionEnd = end;
    m_HasSelection = 1;
    m_FocusedPicture = nullptr;
}

// Clears the flag and the focus and redraws if either was set. The anchor and the end keep their
// old values.
void HYPERTEXT_VIEW::ClearSelection()
{
    if (!m_HasSelection && !m_FocusedPicture)
        return;
    m_HasSelection = 0;
    m_FocusedPicture = nullptr;
    Redraw(*this);
    InvalidateOwner();
}

// Forgets the press and the picture it may point to. A press time of 0 keeps the next press from
// counting as a double click, and without a focused picture a held handle no longer resizes.
void HYPERTEXT_VIEW::ResetLinkState()
{
    m_DragMode = HT_DRAG_NONE;
    m_FocusedPicture = nullptr;
    m_PressTime = 0;
    m_PressedLink.clear();
    m_DragOriginX = -1;
    m_DragOriginY = -1;
}

// Looks through one list without entering its tables. The picture data returned is still owned by
// the document.
HYPERTEXT_DIB* HYPERTEXT_VIEW::FindPictureByName(const std::string& name, const HYPERTEXT_ELEMENT_LIST& elements) const
{
    for (const std::unique_ptr<HYPERTEXT_ELEMENT>& element : elements)
    {
        if (!element || element->GetType() != HT_PICTURE)
            continue;
        HYPERTEXT_DIB* data = static_cast<const HYPERTEXT_PICTURE&>(*element).GetDib();
        // Only pixels that were really loaded are worth sharing.
        if (data && data->GetDib() && data->GetName() == name)
            return data;
    }
    return nullptr;
}

HYPERTEXT_DIB* HYPERTEXT_VIEW::FindSharedPicture(const std::string& name,
                                                 const std::vector<const HYPERTEXT_ELEMENT_LIST*>* stack) const
{
    // The view's own pictures come first, then the lists on the stack from the last one pushed
    // outwards. A null stack means the view alone is searched.
    if (HYPERTEXT_DIB* data = FindPictureByName(name, m_Elements))
        return data;
    if (!stack)
        return nullptr;
    for (auto list = stack->rbegin(); list != stack->rend(); ++list)
    {
        if (!*list)
            continue;
        if (HYPERTEXT_DIB* data = FindPictureByName(name, **list))
            return data;
    }
    return nullptr;
}
