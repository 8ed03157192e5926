/*
 * Keeps a hypertext document as an owned list of elements arranged in lines, and turns ordinals,
 * text positions and page points into elements. Documents nest: a table's cells are documents too,
 * so numbering, lookups, hit tests and anchor searches recurse through the rows into the cells.
 * Caret, selection and drag state belong to the root view, which the other documents ask. Searches
 * by ordinal or position rest on the numbers AssignOrdinals and AssignPositionsFrom write, so both
 * must run again after the element list changes. Hit tests and line searches need laid-out lines,
 * which hold plain pointers into the elements.
 */
#include "hypertext/hypertext_document.h"

#include <algorithm>
#include <initializer_list>
#include <strings.h>

#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"

namespace
{
// The nesting walk stops here even if parent pointers form a loop.
constexpr int32_t NESTING_WALK_LIMIT = 64;

// The root view when it is a document other than `self`, else null.
HYPERTEXT_VIEW* OtherRoot(const HYPERTEXT_DOCUMENT* self)
{
    // A document that is itself the root gets null, so a forwarding method below falls back to its
    // default instead of calling itself again.
    HYPERTEXT_VIEW* root = self->GetRootView();
    if (!root || static_cast<const HYPERTEXT_DOCUMENT*>(root) == self)
        return nullptr;
    return root;
}

// Null is allowed, so lookup results can be passed straight in. Pictures, tables and alignment
// markers do not count.
bool IsFontElement(const HYPERTEXT_ELEMENT* element)
{
    return element && (element->GetType() == HT_TEXT_RUN || element->GetType() == HT_BREAK);
}

// The binary search behind the lookups by ordinal and by position: element i
// holds the key when its key is at most the key and the next element's is
// above it (the last element holds every key from its own on). Only one
// element can hold a key, so likely indices (`guesses`, -1 for none) are
// tried first: walks over every ordinal then cost a look or two each.
template <class KEY>
HYPERTEXT_ELEMENT* SearchElements(const HYPERTEXT_ELEMENT_LIST& elements, int32_t key, KEY keyOf,
                                  std::initializer_list<int64_t> guesses = {})
{
    const int32_t count = static_cast<int32_t>(elements.size());
    // Of several elements with the same key only the last holds it, since the others fail the test
    // against their neighbour. With keys 0, 5, 5, 9 the key 5 belongs to index 2.
    auto holds = [&](int32_t i) {
        if (keyOf(elements[i].get()) > key)
            return false;
        return i == count - 1 || key < keyOf(elements[i + 1].get());
    };
    // A guess is checked by the same test as the search's own candidates, so a stale or
    // out-of-range one costs a look but never changes the answer.
    for (const int64_t guess : guesses)
    {
        if (guess >= 0 && guess < count && holds(static_cast<int32_t>(guess)))
            return elements[static_cast<size_t>(guess)].get();
    }
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        // Both ends are tested in each round as well as the middle, which is what lets the
        // equal-key case below drop them.
        if (holds(hi))
            return elements[hi].get();
        if (holds(mid))
            return elements[mid].get();
        if (holds(lo))
            return elements[lo].get();
        const int32_t midKey = keyOf(elements[mid].get());
        // Keys must ascend through the list for either half to be dropped. A key below the first
        // element's drives hi under lo, and the answer is null.
        if (key < midKey)
            hi = mid - 1;
        else if (key == midKey)
        {
            // The middle has the key but a later element shares it. lo and hi were both rejected
            // above, so dropping one from each end loses no candidate.
            ++lo;
            --hi;
        }
        else
            lo = mid + 1;
    }
    return nullptr;
}

int32_t AlignedLeft(const HYPERTEXT_LINE& line, int32_t leftMargin, int32_t pageWidth)
{
    // Margins (a cell's padding) come from documents: summed in 64 bits.
    int64_t x0 = leftMargin;
    const int64_t spare = static_cast<int64_t>(pageWidth) - line.m_Width;
    if (line.m_Alignment == HT_LINE_RIGHT)
    {
        // A line too wide to be pushed right without crossing the margin stays at the margin; the
        // centred case below likewise never moves left of it.
        if (spare >= leftMargin)
            x0 = spare;
    }
    else if (line.m_Alignment == HT_LINE_CENTRE)
    {
        if (spare / 2 >= 0)
            x0 = leftMargin + spare / 2;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX));
}

// The part of a row's height a middle-aligned cell leaves above itself.
int32_t CellDrop(const HYPERTEXT_CELL& cell, const HYPERTEXT_TABLE_ROW& row)
{
    if (cell.m_VerticalAlignment != HT_VALIGN_MIDDLE)
        return 0;
    // A cell 20 high in a row 50 high starts 15 pixels down. HitTest and FindAnchorTop both apply
    // this offset, so clicks and anchor jumps agree on where the cell's lines are.
    return static_cast<int32_t>((static_cast<int64_t>(row.m_Height) - cell.m_Height) / 2);
}
} // namespace

// ---------------------------------------------------------------------------
// Life

HYPERTEXT_DOCUMENT::HYPERTEXT_DOCUMENT() = default;

HYPERTEXT_DOCUMENT::~HYPERTEXT_DOCUMENT()
{
    // Lines point into the elements, so they go first.
    for (auto& line : m_Lines)
        line.reset();
    m_Lines.clear();
    for (auto& element : m_Elements)
        element.reset();
    m_Elements.clear();
}

// ---------------------------------------------------------------------------
// The view's state, asked of the root view

int32_t HYPERTEXT_DOCUMENT::GetCaret() const
{
    // The pattern of the methods that follow: ask the root view, and without another root give a
    // neutral answer or, for a setter, do nothing.
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetCaret() : 0;
}

HYPERTEXT_FONT* HYPERTEXT_DOCUMENT::GetInsertionFont() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetInsertionFont() : nullptr;
}

void HYPERTEXT_DOCUMENT::SetCaret(int32_t position)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetCaret(position);
}

void HYPERTEXT_DOCUMENT::SetColumnMark(int32_t mark)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetColumnMark(mark);
}

int32_t HYPERTEXT_DOCUMENT::GetColumnMark() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetColumnMark() : 0;
}

bool HYPERTEXT_DOCUMENT::IsCaretShown() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root && root->IsCaretShown();
}

bool HYPERTEXT_DOCUMENT::HasSelection() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root && root->HasSelection();
}

HYPERTEXT_PICTURE* HYPERTEXT_DOCUMENT::GetPickedPicture() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetPickedPicture() : nullptr;
}

int32_t HYPERTEXT_DOCUMENT::GetResizeHandle() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetResizeHandle() : 0;
}

void HYPERTEXT_DOCUMENT::GetDragOrigin(int32_t& x, int32_t& y) const
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
    {
        root->GetDragOrigin(x, y);
        return;
    }
    // Without a root there is no drag, marked by -1 in both coordinates; the outputs are set on
    // either path.
    x = -1;
    y = -1;
}

void HYPERTEXT_DOCUMENT::SetDragOrigin(int32_t x, int32_t y)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetDragOrigin(x, y);
}

int32_t HYPERTEXT_DOCUMENT::GetDragMode() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetDragMode() : HT_DRAG_NONE;
}

bool HYPERTEXT_DOCUMENT::IsWholeLinesOnly() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root && root->IsWholeLinesOnly();
}

bool HYPERTEXT_DOCUMENT::IsReadOnly() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    // Unlike the other flags this one defaults to true, so a document not attached to a view
    // counts as read-only.
    return root ? root->IsReadOnly() : true;
}

int32_t HYPERTEXT_DOCUMENT::GetSelectionAnchor() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetSelectionAnchor() : 0;
}

void HYPERTEXT_DOCUMENT::SetSelectionAnchor(int32_t position)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetSelectionAnchor(position);
}

int32_t HYPERTEXT_DOCUMENT::GetSelectionEnd() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetSelectionEnd() : 0;
}

void HYPERTEXT_DOCUMENT::SetSelectionEnd(int32_t position)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetSelectionEnd(position);
}

HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindElementByOrdinal(int32_t ordinal) const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->FindElementByOrdinal(ordinal) : nullptr;
}

int32_t HYPERTEXT_DOCUMENT::GetOrdinalCount() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetOrdinalCount() : 0;
}

HYPERTEXT_DOCUMENT* HYPERTEXT_DOCUMENT::GetDocumentAtCaret()
{
    return GetDocumentAt(GetCaret());
}

HYPERTEXT_DOCUMENT* HYPERTEXT_DOCUMENT::GetDocumentAt(int32_t position)
{
    // Positions count through the whole tree, so a cell hands the question to the root; searching
    // only itself would miss positions outside the cell.
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        return root->GetDocumentAt(position);
    return FindDocumentAt(position);
}

void HYPERTEXT_DOCUMENT::DeleteAt(int32_t position)
{
    DeleteCharacterAt(position);
}

void HYPERTEXT_DOCUMENT::DeleteCharacterAt(int32_t position)
{
    // Asks GetRootView directly rather than OtherRoot, so the root can delete from itself too. The
    // limit is the root's length because the position is one of the whole document, not of a cell.
    HYPERTEXT_VIEW* root = GetRootView();
    if (!root || position < 0 || position >= root->GetLength())
        return;
    root->DeleteRange(position, position);
}

HYPERTEXT_FONT* HYPERTEXT_DOCUMENT::GetFontNear(int32_t position, int32_t flags) const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetFontNear(position, flags) : nullptr;
}

int32_t HYPERTEXT_DOCUMENT::AssignPositions(int32_t first)
{
    return AssignPositionsFrom(first);
}

std::string HYPERTEXT_DOCUMENT::GetProvidedText(int32_t number) const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetProvidedText(number) : std::string();
}

HDC* HYPERTEXT_DOCUMENT::GetDCSlot() const
{
    // Null when there is no root, so the result must be tested before the slot is read.
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetDCSlot() : nullptr;
}

SURFACE** HYPERTEXT_DOCUMENT::GetSurfaceSlot() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root ? root->GetSurfaceSlot() : nullptr;
}

bool HYPERTEXT_DOCUMENT::NeedsRelayout() const
{
    HYPERTEXT_VIEW* root = OtherRoot(this);
    return root && root->NeedsRelayout();
}

void HYPERTEXT_DOCUMENT::SetNeedsRelayout(bool on)
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        root->SetNeedsRelayout(on);
}

int32_t HYPERTEXT_DOCUMENT::GetFirstVisibleLine(int32_t& top) const
{
    if (HYPERTEXT_VIEW* root = OtherRoot(this))
        return root->GetFirstVisibleLine(top);
    top = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Numbering

int32_t HYPERTEXT_DOCUMENT::AssignOrdinals(int32_t first)
{
    // Depth-first numbering: a run, a table of two cells with one run each, and another run get 0,
    // then 1 and 2 inside the cells, then 3. The result is the next free ordinal, here 4.
    int32_t next = first;
    // Starts from the top-level elements; each table then takes itself off and adds its cells'
    // counts. In that example 3 - 1 + 1 + 1 = 4, equal to the ordinals handed out.
    m_OrdinalCount = GetElementCount();
    for (int32_t i = 0; i < GetElementCount(); ++i)
    {
        HYPERTEXT_ELEMENT* element = m_Elements[i].get();
        // The index is the place in this document's own list, while the ordinal runs through the
        // whole tree. FindElementByIndex keeps the index as its hint.
        element->m_Index = i;
        // A table is still given the number its first inner element will take. That keeps the keys
        // ascending, so the search lands on the table and can go down into it.
        element->m_Ordinal = next;
        if (element->GetType() != HT_TABLE)
        {
            ++next;
            continue;
        }
        // A table takes no ordinal; its cells continue the count.
        --m_OrdinalCount;
        auto* table = static_cast<HYPERTEXT_TABLE*>(element);
        // The contents of a table nested too deeply get no numbers, which also bounds this
        // recursion.
        if (table->IsTooDeep())
            continue;
        for (const auto& row : table->m_Rows)
        {
            if (!row)
                continue;
            for (const auto& cell : row->m_Cells)
            {
                if (!cell)
                    continue;
                next = cell->AssignOrdinals(next);
                m_OrdinalCount += cell->m_OrdinalCount;
            }
        }
    }
    return next;
}

// Gives each element the position of its first character and returns the position after the last
// one. With a run of 5, a table whose cells hold 3 and 4, and a further run, the table starts at
// 5, its cells at 5 and 8, and the last run at 12.
int32_t HYPERTEXT_DOCUMENT::AssignPositionsFrom(int32_t first)
{
    int32_t position = first;
    for (const auto& element : m_Elements)
    {
        element->SetPosition(position);
        // Counted from this document's own start, so inside a cell it begins again at 0.
        element->SetRelativePosition(position - first);
        if (element->GetType() != HT_TABLE)
        {
            position += element->GetLength();
            continue;
        }
        // A table moves the position on only through its cells, each starting where the previous
        // one ended. One that is too deep takes up no positions here.
        auto* table = static_cast<HYPERTEXT_TABLE*>(element.get());
        if (table->IsTooDeep())
            continue;
        for (const auto& row : table->m_Rows)
        {
            if (!row)
                continue;
            for (const auto& cell : row->m_Cells)
            {
                if (cell)
                    position = cell->AssignPositionsFrom(position);
            }
        }
    }
    m_Length = position - first;
    return position;
}

int32_t HYPERTEXT_DOCUMENT::RenumberFromRoot()
{
    // Ordinals are continuous over all nested documents, so a change in one cell shifts those
    // after it and the numbering has to start at the root. A tree without a root numbers itself
    // from 0.
    HYPERTEXT_VIEW* root = GetRootView();
    if (root)
        return root->AssignOrdinals(0);
    return AssignOrdinals(0);
}

// ---------------------------------------------------------------------------
// Lookups

HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindElementByIndex(int32_t ordinal) const
{
    // A walk asks for the last element again (a table's cells) or the next
    // one; up to the first table, element i has the first one's ordinal plus i.
    const int64_t last = m_OrdinalHint;
    // An empty list has no first element to count from, hence -1. The difference is taken in 64
    // bits so that no ordinal can overflow it.
    const int64_t guess =
        m_Elements.empty() ? -1 : static_cast<int64_t>(ordinal) - m_Elements.front()->m_Ordinal;
    HYPERTEXT_ELEMENT* found = SearchElements(
        m_Elements, ordinal, [](const HYPERTEXT_ELEMENT* element) { return element->m_Ordinal; },
        {last + 1, last, guess});
    // The hint is written even though the method is const; it only speeds up the next call. For a
    // hit inside a table it is the table's index, so a walk through the cells finds the table
    // again at once.
    if (found)
        m_OrdinalHint = found->m_Index;
    if (found && found->GetType() == HT_TABLE)
        return static_cast<HYPERTEXT_TABLE*>(found)->FindElementByIndex(ordinal);
    return found;
}

HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindElementAt(int32_t position) const
{
    // There is no upper limit: a position at or past the end gives the last element, or what its
    // table finds. An element of no length loses to the next one at the same position.
    HYPERTEXT_ELEMENT* found = SearchElements(m_Elements, position,
                                              [](const HYPERTEXT_ELEMENT* element) { return element->GetPosition(); });
    if (found && found->GetType() == HT_TABLE)
        return static_cast<HYPERTEXT_TABLE*>(found)->FindElementAt(position);
    return found;
}

// Stays at this document's level, so a position inside a table gives the table itself. Unlike
// FindElementAt it answers null past the end, and it never returns an element of no length.
HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindTopElementAt(int32_t position) const
{
    for (const auto& element : m_Elements)
    {
        const int32_t start = element->GetPosition();
        if (start > position)
            return nullptr;
        if (position < static_cast<int64_t>(start) + element->GetLength())
            return element.get();
    }
    return nullptr;
}

// Finds the innermost document that holds the position: this one for its own elements, otherwise
// the cell reached through the table. The position just after the last character belongs to none.
HYPERTEXT_DOCUMENT* HYPERTEXT_DOCUMENT::FindDocumentAt(int32_t position)
{
    // With no elements there is no range to test, so an empty document accepts position 0 alone.
    if (m_Elements.empty())
        return position == 0 ? this : nullptr;
    const HYPERTEXT_ELEMENT& last = *m_Elements.back();
    if (position < m_Elements.front()->GetPosition() ||
        position > static_cast<int64_t>(last.GetPosition()) + last.GetLength() - 1)
        return nullptr;
    for (const auto& element : m_Elements)
    {
        const int64_t start = element->GetPosition();
        const int64_t end = start + element->GetLength();
        if (start > position)
            return nullptr;
        // Elements that end at or before the position are passed, including those of no length.
        if (end <= position)
            continue;
        if (element->GetType() != HT_TABLE)
            return this;
        HYPERTEXT_CELL* cell = static_cast<const HYPERTEXT_TABLE&>(*element).FindCellAt(position);
        return cell ? cell->FindDocumentAt(position) : nullptr;
    }
    return nullptr;
}

// Here the position counts from this document's start, as it is matched against summed lengths and
// not stored positions. With lengths 5 and 3, position 6 gives index 1, offset 1.
void HYPERTEXT_DOCUMENT::PositionToElementOffset(int32_t position, int32_t& index, int32_t& offset) const
{
    position = std::max(position, 0);
    int64_t sum = 0;
    for (int32_t i = 0; i < GetElementCount(); ++i)
    {
        const int32_t length = m_Elements[i]->GetLength();
        if (sum + length - 1 >= position)
        {
            index = i;
            offset = static_cast<int32_t>(position - sum);
            return;
        }
        sum += length;
    }
    if (m_Elements.empty())
    {
        // Index 0 names no element in an empty document, so callers must check it against the
        // count, as GetCharacterClass does.
        index = 0;
        offset = 0;
        return;
    }
    // Past the end the answer is the last element with an offset equal to its length, one beyond
    // its last character.
    index = GetElementCount() - 1;
    offset = m_Elements.back()->GetLength();
}

int32_t HYPERTEXT_DOCUMENT::GetCharacterClass(int32_t position) const
{
    int32_t index = 0;
    int32_t offset = 0;
    // Negative positions are taken as 0 and those past the end as the last element, so only an
    // empty document fails the index test below.
    PositionToElementOffset(position, index, offset);
    if (index < 0 || index >= GetElementCount())
        return HT_CLASS_NONE;
    const HYPERTEXT_ELEMENT* element = m_Elements[index].get();
    switch (element->GetType())
    {
    case HT_TEXT_RUN:
        return HT_CLASS_TEXT;
    case HT_PICTURE:
        return HT_CLASS_PICTURE;
    case HT_BREAK:
        switch (static_cast<const HYPERTEXT_BREAK*>(element)->GetKind())
        {
        case HT_BREAK_BLANK:
            return HT_CLASS_BLANK;
        case HT_BREAK_PARAGRAPH:
            return HT_CLASS_PARAGRAPH;
        case HT_BREAK_RULE:
            return HT_CLASS_RULE;
        default:
            return HT_CLASS_NONE;
        }
    default:
        return HT_CLASS_NONE;
    }
}

// ---------------------------------------------------------------------------
// Points to positions

bool HYPERTEXT_DOCUMENT::HitTest(int32_t x, int32_t y, int32_t* position, HYPERTEXT_ELEMENT** element,
                                 HYPERTEXT_DOCUMENT** document, bool nearest)
{
    // Each output is optional and written only when its pointer is given. Always returning true
    // lets the callers return its result directly.
    auto answer = [&](int32_t at, HYPERTEXT_ELEMENT* hit, HYPERTEXT_DOCUMENT* holder) {
        if (position)
            *position = at;
        if (element)
            *element = hit;
        if (document)
            *document = holder;
        return true;
    };
    // A miss can still hit the link of the document as a whole, reported with position -1. In
    // nearest mode, where a real position is wanted, it stays a miss.
    auto noElement = [&]() {
        if (!nearest && !m_DocumentLink.m_Text.empty())
            return answer(-1, &m_DocumentLink, this);
        return false;
    };

    const int32_t lineCount = static_cast<int32_t>(m_Lines.size());
    int32_t pageTop = 0;
    const int32_t first = GetFirstVisibleLine(pageTop);
    if (first < 0 || first >= lineCount)
        return noElement();
    const int32_t firstTop = m_Lines[first]->m_Top;
    // Found beforehand so that in nearest mode a point below all the text goes to the last line
    // that has elements, not to an empty one after it.
    int32_t lastWithElements = -1;
    for (int32_t i = lineCount - 1; i >= first; --i)
    {
        if (!m_Lines[i]->m_Elements.empty())
        {
            lastWithElements = i;
            break;
        }
    }

    const HYPERTEXT_LINE* line = nullptr;
    int32_t lineTop = 0;
    for (int32_t i = first; i < lineCount; ++i)
    {
        const HYPERTEXT_LINE& candidate = *m_Lines[i];
        if (candidate.m_Elements.empty())
            continue;
        // Stored tops count from the document's start and are moved so that the first visible line
        // sits at pageTop. If that line has top 40 and pageTop -6, a line with top 60 appears at
        // 14.
        const int32_t top = candidate.m_Top - firstTop + pageTop;
        // Tops ascend, so a point above this line lies in a gap or above the text and no later
        // line can hold it.
        if (y < top)
            break;
        if (y < top + candidate.GetHeight() || (nearest && i == lastWithElements))
        {
            line = &candidate;
            lineTop = top;
            break;
        }
    }
    if (!line)
        return noElement();

    const int32_t x0 = AlignedLeft(*line, m_LeftMargin, GetWidth());
    if (nearest)
    {
        // Left of the line the nearest position is its first element's. Right of it, below, it is
        // the last element's final character: a run of 5 at position 20 gives 24. An element of no
        // length gives its own start.
        if (x < x0)
        {
            HYPERTEXT_ELEMENT* front = line->m_Elements.front();
            return answer(front->GetPosition(), front, this);
        }
        if (x >= static_cast<int64_t>(x0) + line->m_Width)
        {
            HYPERTEXT_ELEMENT* back = line->m_Elements.back();
            return answer(back->GetPosition() + std::max(back->GetLength() - 1, 0), back, this);
        }
    }

    // Widths from documents may be anything: the sums are taken in 64 bits.
    int64_t left = x0;
    // Lines store no x per element; each one's left edge is the sum of the widths before it,
    // starting from the aligned left.
    for (HYPERTEXT_ELEMENT* candidate : line->m_Elements)
    {
        const int32_t width = candidate->GetWidth();
        if (x < left || x >= left + width)
        {
            left += width;
            continue;
        }
        switch (candidate->GetType())
        {
        case HT_TEXT_RUN:
        {
            auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(candidate);
            HYPERTEXT_FONT* font = run->GetFont();
            if (!font)
                return noElement();
            int32_t offset = 0;
            int64_t cell = left;
            for (size_t c = 0; c < run->m_Text.size(); ++c)
            {
                // Characters are measured one at a time to find the one under x. In nearest mode a
                // character 8 wide puts the caret before it for its first 4 pixels and after it
                // from the fifth, so the offset can equal the run's length.
                const int32_t charWidth = MeasureText(std::string(1, run->m_Text[c]), *font);
                if (x < cell + charWidth)
                {
                    offset = static_cast<int32_t>(c);
                    // The caret goes before the nearer edge of the character.
                    if (nearest && 2 * (x - cell) >= charWidth)
                        ++offset;
                    break;
                }
                cell += charWidth;
            }
            return answer(run->GetPosition() + offset, run, this);
        }
        case HT_PICTURE:
        case HT_BREAK:
            return answer(candidate->GetPosition(), candidate, this);
        case HT_TABLE:
        {
            auto* table = static_cast<HYPERTEXT_TABLE*>(candidate);
            if (table->IsTooDeep())
                return noElement();
            // Rows and cells are placed again from their sizes: each starts after the previous one
            // plus the cell spacing. A point in the spacing belongs to no cell.
            int64_t rowTop = lineTop;
            for (const auto& row : table->m_Rows)
            {
                if (!row)
                    continue;
                if (y >= rowTop && y < rowTop + row->m_Height)
                {
                    int64_t cellLeft = left;
                    for (const auto& cell : row->m_Cells)
                    {
                        if (!cell)
                            continue;
                        if (x >= cellLeft && x < cellLeft + cell->m_Width)
                        {
                            // Both within the cell's own width and row's height here.
                            const auto cellX = static_cast<int32_t>(x - cellLeft);
                            // The cell tests in its own coordinates. For a middle-aligned cell
                            // this y can be negative, meaning the space above its lines.
                            const auto cellY = static_cast<int32_t>(y - rowTop - CellDrop(*cell, *row));
                            // The cell answers first, with its own document link if it has one;
                            // only when it finds nothing does this document's link get its turn.
                            if (cell->HitTest(cellX, cellY, position, element, document, nearest))
                                return true;
                            return noElement();
                        }
                        cellLeft += static_cast<int64_t>(cell->m_Width) + table->m_CellSpacing;
                    }
                    return noElement();
                }
                rowTop += static_cast<int64_t>(row->m_Height) + table->m_CellSpacing;
            }
            return noElement();
        }
        default:
            return noElement();
        }
    }
    return noElement();
}

// ---------------------------------------------------------------------------
// Lines

int32_t HYPERTEXT_DOCUMENT::FindLineOfPosition(int32_t position) const
{
    // Lines run in position order, so a position before a line's first element lies in no line,
    // nor does one past the end. A position inside a table gives the line that holds the table.
    for (size_t i = 0; i < m_Lines.size(); ++i)
    {
        const HYPERTEXT_LINE& line = *m_Lines[i];
        if (line.m_Elements.empty())
            continue;
        const HYPERTEXT_ELEMENT* last = line.m_Elements.back();
        if (position < line.m_Elements.front()->GetPosition())
            return -1;
        if (position <= static_cast<int64_t>(last->GetPosition()) + last->GetLength() - 1)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void HYPERTEXT_DOCUMENT::ComputeExtents()
{
    int32_t width = 0;
    int64_t height = 0;
    for (const auto& line : m_Lines)
    {
        width = std::max(width, line->m_Width);
        height += line->GetHeight();
    }
    // The height is added up in 64 bits and capped, so a very long document cannot turn its total
    // negative.
    m_ContentWidth = width;
    m_TotalHeight = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
}

// A plain line counts as one scroll step, while a line with tables counts the steps of its largest
// table, so tall cells can be scrolled through. A table with one row of cells counting 3 and 5 and
// another row of one-line cells gives 5 + 1 = 6.
int32_t HYPERTEXT_DOCUMENT::CountScrollLines() const
{
    int64_t count = 0;
    for (const auto& line : m_Lines)
    {
        bool hasTable = false;
        int64_t largest = 0;
        for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
        {
            if (element->GetType() != HT_TABLE)
                continue;
            hasTable = true;
            const auto* table = static_cast<const HYPERTEXT_TABLE*>(element);
            if (table->IsTooDeep())
                continue;
            int64_t rows = 0;
            for (const auto& row : table->m_Rows)
            {
                if (!row)
                    continue;
                // A row counts at least one step, even when its cells have no lines.
                int32_t tallest = 1;
                for (const auto& cell : row->m_Cells)
                {
                    if (cell)
                        tallest = std::max(tallest, cell->CountScrollLines());
                }
                rows += tallest;
            }
            largest = std::max(largest, rows);
        }
        count += hasTable ? largest : 1;
    }
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t HYPERTEXT_DOCUMENT::FindAnchorLine(const std::string& name) const
{
    // -1 means the anchor was not found, while 0 is also the answer without a root.
    int32_t top = 0;
    if (!FindAnchorTop(name, top))
        return -1;
    HYPERTEXT_VIEW* root = GetRootView();
    if (!root)
        return 0;
    // Turns the pixel top into a scroll line: top 500 of height 1000 with 40 scroll lines gives
    // 20, less one is 19. Going one line back keeps MulDiv's rounding from scrolling past the
    // anchor, and the floor of 0 also covers its -1 for a height of zero.
    return std::max(MulDiv(top, root->m_ScrollLines, root->m_TotalHeight) - 1, 0);
}

bool HYPERTEXT_DOCUMENT::FindAnchorTop(const std::string& name, int32_t& top) const
{
    // The first match in line order wins, and top is written only on success.
    for (const auto& line : m_Lines)
    {
        for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
        {
            if (element->GetType() == HT_TABLE)
            {
                const auto* table = static_cast<const HYPERTEXT_TABLE*>(element);
                if (table->IsTooDeep())
                    continue;
                // A cell's lines are placed in its row, so its answer moves by
                // the row's and the cell's offsets within the table.
                int64_t rowTop = line->m_Top;
                for (const auto& row : table->m_Rows)
                {
                    if (!row)
                        continue;
                    for (const auto& cell : row->m_Cells)
                    {
                        int32_t inner = 0;
                        // The inner top counts from the cell's own start, so it goes in a separate
                        // variable and is shifted into this document's coordinates below.
                        if (cell && static_cast<const HYPERTEXT_DOCUMENT*>(cell.get())->FindAnchorTop(name, inner))
                        {
                            top = static_cast<int32_t>(
                                std::clamp<int64_t>(rowTop + CellDrop(*cell, *row) + inner, 0, INT32_MAX));
                            return true;
                        }
                    }
                    rowTop += static_cast<int64_t>(row->m_Height) + table->m_CellSpacing;
                }
                continue;
            }
            if (element->GetType() != HT_ALIGNMENT)
                continue;
            const auto* marker = static_cast<const HYPERTEXT_ALIGNMENT*>(element);
            if (marker->m_Value != HT_ALIGN_ANCHOR)
                continue;
            int32_t kind = -1;
            std::string parsed;
            const std::string* anchor = &marker->m_Text;
            // A marker's text may be written as a link target; if it parses as a section, the
            // parsed name is compared, otherwise the raw text.
            if (ParseLinkTarget(marker->m_Text.c_str(), &kind, &parsed, nullptr) && kind == HT_LINK_SECTION)
                anchor = &parsed;
            // Case is ignored. strcasecmp stops at the first NUL, so equal sizes are required too,
            // to tell apart names that differ after one.
            if (strcasecmp(anchor->c_str(), name.c_str()) == 0 && anchor->size() == name.size())
            {
                top = line->m_Top;
                return true;
            }
        }
    }
    return false;
}

void HYPERTEXT_DOCUMENT::ClearLines(bool destroy)
{
    // The document is the lines' only owner, so they go either way.
    (void)destroy;
    for (auto& line : m_Lines)
        line.reset();
    // The elements stay, since the lines held only pointers to them. Until the next layout,
    // searches by line find nothing.
    m_Lines.clear();
}

// Takes ownership of the elements in order, skipping null entries, and leaves the source list
// empty. The new elements are not numbered here.
void HYPERTEXT_DOCUMENT::AppendElements(HYPERTEXT_ELEMENT_LIST& elements)
{
    for (auto& element : elements)
    {
        if (!element)
            continue;
        // A table is told of its new parent before it moves in, because GetNestingDepth climbs
        // through that link.
        if (element->GetType() == HT_TABLE)
            AdoptHypertextTable(static_cast<HYPERTEXT_TABLE&>(*element), *this);
        m_Elements.push_back(std::move(element));
    }
    elements.clear();
}

// Counts the cells between this document and the top: 0 for a page, 1 for a cell of its table, 2
// for a cell of a table inside that cell. A loop of parents ends at the walk limit.
int32_t HYPERTEXT_DOCUMENT::GetNestingDepth() const
{
    int32_t depth = 0;
    const HYPERTEXT_DOCUMENT* document = this;
    while (document && document->GetKind() == 1 && depth < NESTING_WALK_LIMIT)
    {
        ++depth;
        const auto* cell = static_cast<const HYPERTEXT_CELL*>(document);
        // A cell without a parent of its own is traced through its row and table instead.
        document = cell->m_ParentDocument;
        if (!document && cell->m_Row && cell->m_Row->m_Table)
            document = cell->m_Row->m_Table->m_ParentDocument;
    }
    return depth;
}

// ---------------------------------------------------------------------------
// The view's answers

int32_t HYPERTEXT_VIEW::GetFirstVisibleLine(int32_t& top) const
{
    top = 0;
    if (m_Lines.empty())
        return 0;
    // MulDiv answers -1 without scroll lines: no offset then.
    int32_t offset = m_ScrollLines > 0 ? MulDiv(m_ScrollPosition, m_TotalHeight, m_ScrollLines) : 0;
    offset = std::max(offset, 0);
    int64_t y = -static_cast<int64_t>(offset);
    for (size_t i = 0; i < m_Lines.size(); ++i)
    {
        const int64_t bottom = y + m_Lines[i]->GetHeight();
        // The first line with any pixel on the page.
        if (bottom > 0)
        {
            top = static_cast<int32_t>(y);
            return static_cast<int32_t>(i);
        }
        y = bottom;
    }
    // Scrolled past the end: the last line, above the page.
    top = static_cast<int32_t>(std::max<int64_t>(y - m_Lines.back()->GetHeight(), INT32_MIN));
    return static_cast<int32_t>(m_Lines.size()) - 1;
}

// Looks before the position, after it, or both ways. With both flags the earlier text wins and the
// later is tried only when nothing before has a font. Null when neither finds one.
HYPERTEXT_FONT* HYPERTEXT_VIEW::GetFontNear(int32_t position, int32_t flags) const
{
    const int32_t length = GetLength();
    position = std::clamp(position, 0, length);
    if (flags & HT_FONT_BACKWARD)
    {
        // Element by element, so a long run costs one lookup.
        for (int32_t at = position - 1; at >= 0;)
        {
            const HYPERTEXT_ELEMENT* element = FindElementAt(at);
            if (IsFontElement(element))
                return GetHypertextElementFont(element);
            // Jumps to just before the element. Taking at - 1 as the upper limit means each step
            // moves back, even if the element found starts at or after this position.
            at = element ? std::min(element->GetPosition() - 1, at - 1) : at - 1;
        }
    }
    if (flags & HT_FONT_FORWARD)
    {
        for (int32_t at = position; at < length;)
        {
            const HYPERTEXT_ELEMENT* element = FindElementAt(at);
            if (IsFontElement(element))
                return GetHypertextElementFont(element);
            const int64_t next = element ? static_cast<int64_t>(element->GetPosition()) + element->GetLength() : at + 1;
            // Goes to the element's end, but by at least one position, so an element of no length
            // cannot hold the loop in place.
            at = static_cast<int32_t>(std::max<int64_t>(next, static_cast<int64_t>(at) + 1));
        }
    }
    return nullptr;
}
