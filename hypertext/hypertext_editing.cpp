// Editing of a hypertext view: keys, typing, deletion, caret movement,
// character format changes and moving parts of the element list.
//
// Every operation that changes a list brings the whole document back to its
// invariants (numbers, positions, lines) before anything reads it again, and
// every position that comes in is checked against the document first.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "platform/window/virtual_keys.h"

namespace
{
// Key numbers of OnKeyDown.
constexpr int32_t KEY_LEFT = 1;
constexpr int32_t KEY_RIGHT = 2;
constexpr int32_t KEY_UP = 3;
constexpr int32_t KEY_DOWN = 4;
constexpr int32_t KEY_DELETE = 5;
constexpr int32_t KEY_PAGE_UP = 6;
constexpr int32_t KEY_PAGE_DOWN = 7;
constexpr int32_t KEY_HOME = 8;
constexpr int32_t KEY_END = 9;
constexpr int32_t KEY_INSERT = 10;
constexpr int32_t KEY_BACKSPACE = 11;

// Control characters of OnControlKey.
constexpr int32_t CONTROL_BOLD = 2;
constexpr int32_t CONTROL_COPY = 3;
constexpr int32_t CONTROL_ITALIC = 9;
constexpr int32_t CONTROL_UNDERLINE = 21;
constexpr int32_t CONTROL_PASTE = 22;
constexpr int32_t CONTROL_CUT = 24;

bool IsKeyHeld(uint32_t virtualKey)
{
    return GetKeyState(virtualKey) < 0;
}

// Renumbers, positions and lays out the whole document again; a change in a
// cell changes the heights of its row and the positions after its table.
void RestoreDocument(HYPERTEXT_VIEW& view, bool normalise)
{
    view.RenumberFromRoot();
    view.AssignPositions(0);
    view.ClearLines(true);
    if (normalise)
        view.NormaliseRunWidths();
    view.LayoutLines();
}

// RestoreDocument with the widths normalised after an edit that changed
// nothing before `paragraphEnd` (a paragraph break of the view's own list,
// or null): the lines up to it are kept.
void RestoreDocumentAfter(HYPERTEXT_VIEW& view, const HYPERTEXT_ELEMENT* paragraphEnd)
{
    view.RenumberFromRoot();
    view.AssignPositions(0);
    view.NormaliseRunWidths();
    view.LayoutLinesAfter(paragraphEnd);
}

void RedrawAndInvalidate(HYPERTEXT_VIEW& view)
{
    view.RenderHypertextLines(0, 0);
    view.InvalidateOwner();
}

// The index of the element in the document's own list, or -1.
int32_t IndexOf(const HYPERTEXT_DOCUMENT& document, const HYPERTEXT_ELEMENT* element)
{
    return document.IndexOfOwnElement(element);
}

void MeasureRun(HYPERTEXT_VIEW& view, HYPERTEXT_TEXT_RUN& run)
{
    HYPERTEXT_FONT* font = run.GetFont();
    if (!font)
        return;
    run.m_Width = view.MeasureText(run.m_Text, *font);
    run.m_Ascent = view.GetFontAscent(*font);
    run.m_Descent = view.GetFontDescent(*font);
}

void MeasureBreak(HYPERTEXT_VIEW& view, HYPERTEXT_BREAK& item)
{
    HYPERTEXT_FONT* font = item.GetFont();
    if (!font)
        return;
    item.m_Width = view.MeasureText(" ", *font);
    item.m_Ascent = view.GetFontAscent(*font);
    item.m_Descent = view.GetFontDescent(*font);
}

void ApplyChange(HYPERTEXT_FONT& font, const HYPERTEXT_FORMAT_CHANGE& change)
{
    if (change.face)
        font.m_FaceName = change.face;
    if (change.bold)
        font.m_Bold = *change.bold ? 1 : 0;
    if (change.italic)
        font.m_Italic = *change.italic ? 1 : 0;
    if (change.underline)
        font.m_Underline = *change.underline ? 1 : 0;
    if (change.colour)
        font.m_Colour = *change.colour;
    if (change.size)
        font.m_Size = *change.size;
}

// The cell of the table whose own list holds the position, or null.
HYPERTEXT_CELL* FindCellAt(const HYPERTEXT_TABLE& table, int32_t position)
{
    for (const auto& row : table.m_Rows)
    {
        if (!row)
            continue;
        for (const auto& cell : row->m_Cells)
            if (cell && cell->FindTopElementAt(position))
                return cell.get();
    }
    return nullptr;
}

// The documents holding the position, from the view down to the innermost
// cell.
std::vector<HYPERTEXT_DOCUMENT*> DocumentsAt(HYPERTEXT_VIEW& view, int32_t position)
{
    std::vector<HYPERTEXT_DOCUMENT*> chain{&view};
    HYPERTEXT_DOCUMENT* document = &view;
    for (int32_t depth = 0; depth <= HYPERTEXT_MAX_TABLE_DEPTH; ++depth)
    {
        HYPERTEXT_ELEMENT* top = document->FindTopElementAt(position);
        if (!top || top->GetType() != HT_TABLE)
            break;
        HYPERTEXT_CELL* cell = FindCellAt(*static_cast<HYPERTEXT_TABLE*>(top), position);
        if (!cell)
            break;
        chain.push_back(cell);
        document = cell;
    }
    return chain;
}

// Cuts the top-level run of the document that holds the position so that an
// element starts there.
void SplitAt(HYPERTEXT_DOCUMENT& document, int32_t position)
{
    HYPERTEXT_ELEMENT* element = document.FindTopElementAt(position);
    if (!element || element->GetType() != HT_TEXT_RUN || position <= element->GetPosition())
        return;
    const int32_t index = IndexOf(document, element);
    if (index >= 0)
        document.SplitTextRun(index, position - element->GetPosition());
}

// Deletes positions first..last (ordered, inside the document). A range that
// lies in one cell is deleted inside that cell; a range that covers a table
// only in part is refused, since removing the whole table would lose what
// was never selected. True when something was deleted.
bool DeleteRangeChecked(HYPERTEXT_VIEW& view, int32_t first, int32_t last)
{
    const std::vector<HYPERTEXT_DOCUMENT*> firstChain = DocumentsAt(view, first);
    const std::vector<HYPERTEXT_DOCUMENT*> lastChain = DocumentsAt(view, last);
    size_t level = 0;
    while (level + 1 < firstChain.size() && level + 1 < lastChain.size() &&
           firstChain[level + 1] == lastChain[level + 1])
        ++level;
    // A range that covers a whole table removes the table, not just the
    // contents of its one cell.
    while (level > 0)
    {
        const HYPERTEXT_ELEMENT* table = firstChain[level - 1]->FindTopElementAt(first);
        if (!table || first > table->GetPosition() || last < table->GetPosition() + table->GetLength() - 1)
            break;
        --level;
    }
    HYPERTEXT_DOCUMENT& document = *firstChain[level];

    HYPERTEXT_ELEMENT* head = document.FindTopElementAt(first);
    HYPERTEXT_ELEMENT* tail = document.FindTopElementAt(last);
    if (!head || !tail)
        return false;
    if (head->GetType() == HT_TABLE && first != head->GetPosition())
        return false;
    if (tail->GetType() == HT_TABLE && last != tail->GetPosition() + tail->GetLength() - 1)
        return false;

    if (head == tail && head->GetType() == HT_TEXT_RUN && last - first + 1 < head->GetLength())
    {
        auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(head);
        const int32_t offset = first - run->GetPosition();
        run->m_Text.erase(static_cast<size_t>(offset), static_cast<size_t>(last - first + 1));
        MeasureRun(view, *run);
    }
    else
    {
        SplitAt(document, first);
        SplitAt(document, last + 1);
        view.RenumberFromRoot();
        view.AssignPositions(0);
        const int32_t from = IndexOf(document, document.FindTopElementAt(first));
        const int32_t to = IndexOf(document, document.FindTopElementAt(last));
        if (from < 0 || to < from)
            return false;
        // Lines point to the elements about to go.
        document.ClearLines(true);
        view.ClearLines(true);
        document.m_Elements.erase(document.m_Elements.begin() + from, document.m_Elements.begin() + to + 1);
        view.m_FocusedPicture = nullptr;
        view.m_ResizeHandle = 0;
        if (view.m_DragMode == HT_DRAG_PICTURE_FOCUSED || view.m_DragMode == HT_DRAG_RESIZING)
            view.m_DragMode = HT_DRAG_NONE;
        view.m_HasSelection = 0;
    }
    view.SetCaret(first);
    RestoreDocument(view, true);
    view.SetCaret(std::clamp(first, 0, std::max(view.GetLength() - 1, 0)));
    // A selection mark left behind may not point past the shorter document.
    view.m_SelectionAnchor = std::clamp(view.m_SelectionAnchor, 0, view.GetLength());
    view.m_SelectionEnd = std::clamp(view.m_SelectionEnd, 0, view.GetLength());
    view.m_PressOrigin = std::clamp(view.m_PressOrigin, 0, view.GetLength());
    RedrawAndInvalidate(view);
    return true;
}

// The line holding the caret when it has elements, else null.
const HYPERTEXT_LINE* CaretLine(const HYPERTEXT_VIEW& view)
{
    const int32_t line = view.FindLineOfPosition(view.GetCaret());
    if (line < 0 || line >= static_cast<int32_t>(view.m_Lines.size()))
        return nullptr;
    const HYPERTEXT_LINE* found = view.m_Lines[static_cast<size_t>(line)].get();
    return found && !found->m_Elements.empty() ? found : nullptr;
}

// The focused picture when it is still an element of the document (found
// by address, so a stale pointer is never followed), else null.
HYPERTEXT_PICTURE* FocusedPicture(const HYPERTEXT_VIEW& view)
{
    if (!view.m_FocusedPicture)
        return nullptr;
    for (int32_t ordinal = 0; ordinal < view.GetOrdinalCount(); ++ordinal)
        if (view.FindElementByIndex(ordinal) == view.m_FocusedPicture)
            return view.m_FocusedPicture;
    return nullptr;
}

// Deletes the selection; false (the selection kept) when it was refused.
bool DeleteSelectionChecked(HYPERTEXT_VIEW& view)
{
    if (!view.HasSelection())
        return true;
    const int32_t low = std::min(view.m_SelectionAnchor, view.m_SelectionEnd);
    const int32_t high = std::max(view.m_SelectionAnchor, view.m_SelectionEnd);
    const int32_t length = view.GetLength();
    const int32_t first = std::max(low, 0);
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(high) - 1, length - 1));
    if (first <= last && !DeleteRangeChecked(view, first, last))
        return false;
    view.m_HasSelection = 0;
    view.SetCaret(std::clamp(low, 0, std::max(view.GetLength() - 1, 0)));
    return true;
}

// Cuts the run at `index` of the document's own list after `offset`
// characters as SplitTextRun does, but without its layout: laying out the
// view lays out the tables, whose cells merge runs of equal formats again,
// so a piece cut in a cell before would be gone (and freed) after the next
// cut.
bool SplitRunWithoutLayout(HYPERTEXT_VIEW& view, HYPERTEXT_DOCUMENT& document, int32_t index, int32_t offset)
{
    if (index < 0 || index >= document.GetElementCount())
        return false;
    HYPERTEXT_ELEMENT* element = document.m_Elements[static_cast<size_t>(index)].get();
    if (!element || element->GetType() != HT_TEXT_RUN || offset <= 0 || offset >= element->GetLength())
        return false;
    auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(element);
    auto rest = std::make_unique<HYPERTEXT_TEXT_RUN>(*run);
    rest->m_Text = run->m_Text.substr(static_cast<size_t>(offset));
    run->m_Text.resize(static_cast<size_t>(offset));
    MeasureRun(view, *run);
    MeasureRun(view, *rest);
    document.ClearLines(true);
    document.m_Elements.insert(document.m_Elements.begin() + index + 1, std::move(rest));
    return true;
}

// Splits the runs at both ends of the range and gives every element in it a
// private font. No layout: laying out merges the pieces of a cell's runs
// again while their fonts are still equal.
void IsolateRangeInPlace(HYPERTEXT_VIEW& view, int32_t first, int32_t last)
{
    if (first > last)
        std::swap(first, last);
    const int32_t length = view.GetLength();
    if (length <= 0 || last < 0 || first >= length)
        return;
    first = std::max(first, 0);
    last = std::min(last, length - 1);

    HYPERTEXT_ELEMENT* head = view.FindElementAt(first);
    if (head && first != head->GetPosition())
    {
        if (HYPERTEXT_DOCUMENT* document = view.GetDocumentAt(first))
            SplitRunWithoutLayout(view, *document, IndexOf(*document, head), first - head->GetPosition());
        view.RenumberFromRoot();
        view.AssignPositions(0);
        head = view.FindElementAt(first);
    }
    HYPERTEXT_ELEMENT* tail = view.FindElementAt(last);
    if (tail)
    {
        if (HYPERTEXT_DOCUMENT* document = view.GetDocumentAt(last))
            SplitRunWithoutLayout(view, *document, IndexOf(*document, tail), last - tail->GetPosition() + 1);
        view.RenumberFromRoot();
        view.AssignPositions(0);
        tail = view.FindElementAt(last);
    }
    if (head && tail)
    {
        // A private font for every element of the range, so a format change
        // never reaches the elements around it.
        for (int32_t ordinal = head->m_Ordinal; ordinal <= tail->m_Ordinal; ++ordinal)
        {
            HYPERTEXT_ELEMENT* element = view.FindElementByIndex(ordinal);
            HYPERTEXT_FONT* font = GetHypertextElementFont(element);
            if (!font)
                continue;
            auto copy = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*font));
            if (element->GetType() == HT_TEXT_RUN)
                static_cast<HYPERTEXT_TEXT_RUN*>(element)->SetFont(copy.Get());
            else
                static_cast<HYPERTEXT_BREAK*>(element)->SetFont(copy.Get());
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Keys

void HYPERTEXT_VIEW::OnControlKey(int32_t code)
{
    if (code == CONTROL_COPY)
    {
        // Copying changes nothing, so it works in a read-only view too.
        if (HasSelection())
            CopySelection();
        else if (FocusedPicture(*this))
            CopyPictureToClipboard();
        return;
    }
    if (IsReadOnly())
        return;

    const HYPERTEXT_ELEMENT* kept = nullptr;
    switch (code)
    {
    case CONTROL_BOLD:
    {
        const HYPERTEXT_FORMAT_STATE<bool> state = GetBold();
        SetBold(!(state.present && state.value));
        break;
    }
    case CONTROL_ITALIC:
    {
        const HYPERTEXT_FORMAT_STATE<bool> state = GetItalic();
        SetItalic(!(state.present && state.value));
        break;
    }
    case CONTROL_UNDERLINE:
    {
        const HYPERTEXT_FORMAT_STATE<bool> state = GetUnderline();
        SetUnderline(!(state.present && state.value));
        break;
    }
    case CONTROL_PASTE: Paste(); break;
    case CONTROL_CUT:
        if (HasSelection())
        {
            CopySelection();
            DeleteSelection();
        }
        else if (HYPERTEXT_PICTURE* picture = FocusedPicture(*this))
        {
            CopyPictureToClipboard();
            const int32_t position = picture->GetPosition();
            if (position >= 0 && position < GetLength())
            {
                SetCaret(position);
                DeleteRange(position, position);
            }
        }
        break;
    default:
        // Typing changes the text from the caret, or from the selection it
        // replaces, on: the lines before that paragraph stay.
        kept = FindParagraphEndBefore(HasSelection() ? std::min({m_Caret, m_SelectionAnchor, m_SelectionEnd}) : m_Caret);
        TypeCharacter(code);
        break;
    }

    RenumberFromRoot();
    AssignPositions(0);
    if (!kept)
        ClearLines(true);
    NormaliseRunWidths();
    RenumberFromRoot();
    AssignPositions(0);
    LayoutLinesAfter(kept);
    EnsureCaretVisible();
    ComputeExtents();
    RedrawAndInvalidate(*this);
}

void HYPERTEXT_VIEW::OnKeyDown(int32_t key)
{
    const bool shift = IsKeyHeld(VK_SHIFT);
    const bool control = IsKeyHeld(VK_CONTROL);
    const int32_t oldCaret = m_Caret;

    switch (key & 0xFF)
    {
    case KEY_LEFT: CaretLeft(1); break;
    case KEY_RIGHT: CaretRight(1); break;
    case KEY_UP: CaretUp(1); break;
    case KEY_DOWN: CaretDown(1); break;
    case KEY_DELETE:
        if (IsReadOnly())
            break;
        if (HasSelection())
        {
            if (shift)
                CopySelection();
            DeleteSelection();
            Refresh(false);
        }
        else if (HYPERTEXT_PICTURE* picture = FocusedPicture(*this))
        {
            const int32_t position = picture->GetPosition();
            if (position >= 0 && position < GetLength())
                DeleteRange(position, position);
            m_FocusedPicture = nullptr;
        }
        else
            DeleteForward();
        break;
    case KEY_PAGE_UP: PageUp(); break;
    case KEY_PAGE_DOWN: PageDown(); break;
    case KEY_HOME:
    case KEY_END:
        if (control)
        {
            CaretUp(static_cast<int32_t>(m_Lines.size()));
            if ((key & 0xFF) == KEY_HOME)
                CaretLeft(GetLength());
            else
                CaretRight(GetLength());
        }
        else if ((key & 0xFF) == KEY_HOME)
            CaretHome();
        else
            CaretEnd();
        break;
    case KEY_INSERT:
        if (control)
        {
            if (HasSelection())
                CopySelection();
            else if (FocusedPicture(*this))
                CopyPictureToClipboard();
        }
        else if (shift && !IsReadOnly())
            Paste();
        break;
    case KEY_BACKSPACE:
        if (IsReadOnly())
            break;
        if (HasSelection())
        {
            DeleteSelection();
            Refresh(false);
        }
        else
            Backspace();
        break;
    default: return;
    }

    // Only caret movement extends the selection: after a deletion or a paste
    // the old caret may lie past the end of the text.
    const bool edited = (key & 0xFF) == KEY_DELETE || (key & 0xFF) == KEY_BACKSPACE || (key & 0xFF) == KEY_INSERT;
    if (m_Caret != oldCaret && !edited)
    {
        if (shift)
        {
            if (!HasSelection())
            {
                m_SelectionAnchor = oldCaret;
                m_HasSelection = 1;
            }
            m_SelectionEnd = m_Caret;
        }
        else
            m_HasSelection = 0;
    }
    if (!shift)
        ClearSelection();

    EnsureCaretVisible();
    RedrawAndInvalidate(*this);
}

// ---------------------------------------------------------------------------
// Typing and deleting

void HYPERTEXT_VIEW::TypeCharacter(int32_t code)
{
    if ((code < 32 && code != 13) || code >= 256 || IsReadOnly())
        return;
    // A selection that cannot be deleted is not typed over either.
    if (!DeleteSelectionChecked(*this))
        return;
    const int32_t length = GetLength();
    // A caret set from outside may lie anywhere: type at the nearest place.
    m_Caret = std::clamp(m_Caret, 0, std::max(length - 1, 0));
    InsertCharacter(m_Caret, static_cast<uint8_t>(code), GetInsertionFont());
    // Nothing inserted (no format anywhere): the caret stays.
    if (GetLength() > length)
        CaretRight(1);
}

void HYPERTEXT_VIEW::InsertCharacter(int32_t position, uint8_t character, HYPERTEXT_FONT* font)
{
    if (character < 32 && character != 13)
        return;
    HYPERTEXT_DOCUMENT* document = GetDocumentAt(position);
    if (!document)
        return;
    const bool isCharacter = character != ' ' && character != 13;
    // Nothing before the paragraph of the position changes: its lines stay.
    const HYPERTEXT_ELEMENT* kept = FindParagraphEndBefore(position);

    int32_t index = 0;
    std::string link;
    if (position != 0 && document->GetElementCount() > 0)
    {
        HYPERTEXT_ELEMENT* element = document->FindTopElementAt(position);
        const int32_t found = IndexOf(*document, element);
        if (found >= 0)
        {
            index = found;
            HYPERTEXT_ELEMENT* previous =
                index > 0 ? document->m_Elements[static_cast<size_t>(index - 1)].get() : nullptr;
            if (element->GetType() == HT_TEXT_RUN)
            {
                auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(element);
                link = run->m_LinkTarget;
                const int32_t offset = position - run->GetPosition();
                const bool sameFont = !font || (run->GetFont() && font->IsEqual(*run->GetFont()));
                if (isCharacter && sameFont)
                {
                    run->m_Text.insert(static_cast<size_t>(std::clamp(offset, 0, run->GetLength())), 1,
                                       static_cast<char>(character));
                    MeasureRun(*this, *run);
                    RestoreDocumentAfter(*this, kept);
                    return;
                }
                if (document->SplitTextRun(index, offset))
                    ++index;
            }
            else if (previous && previous->GetType() == HT_TEXT_RUN)
            {
                auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(previous);
                link = run->m_LinkTarget;
                if (isCharacter && (!font || (run->GetFont() && font->IsEqual(*run->GetFont()))))
                {
                    run->m_Text.push_back(static_cast<char>(character));
                    MeasureRun(*this, *run);
                    RestoreDocumentAfter(*this, kept);
                    return;
                }
            }
        }
    }

    if (!font)
        font = document->GetFontNear(position, HT_FONT_FORWARD | HT_FONT_BACKWARD);
    if (!font)
        font = GetInsertionFont();
    if (!font)
        return;

    std::unique_ptr<HYPERTEXT_ELEMENT> item;
    if (isCharacter)
    {
        auto run = std::make_unique<HYPERTEXT_TEXT_RUN>();
        run->m_Text.assign(1, static_cast<char>(character));
        run->SetFont(font);
        run->m_LinkTarget = link;
        MeasureRun(*this, *run);
        item = std::move(run);
    }
    else
    {
        auto mark = std::make_unique<HYPERTEXT_BREAK>();
        mark->SetKind(character == 13 ? HT_BREAK_PARAGRAPH : HT_BREAK_BLANK);
        mark->SetFont(font);
        mark->SetLinkTarget(link);
        MeasureBreak(*this, *mark);
        item = std::move(mark);
    }
    HYPERTEXT_ELEMENT_LIST& list = document->m_Elements;
    index = std::clamp(index, 0, static_cast<int32_t>(list.size()));
    // The lines hold pointers to the elements, not places in the list: the
    // view's own are only compared with the list when it is laid out again.
    if (document != this || !kept)
        document->ClearLines(true);
    list.insert(list.begin() + index, std::move(item));
    RestoreDocumentAfter(*this, kept);
}

void HYPERTEXT_VIEW::DeleteRange(int32_t first, int32_t last)
{
    if (first > last)
        std::swap(first, last);
    const int32_t length = GetLength();
    if (length <= 0 || last < 0 || first >= length)
        return;
    DeleteRangeChecked(*this, std::max(first, 0), std::min(last, length - 1));
}

void HYPERTEXT_VIEW::DeleteSelection()
{
    DeleteSelectionChecked(*this);
}

void HYPERTEXT_VIEW::Backspace()
{
    if (m_Caret <= 0)
        return;
    CaretLeft(1);
    DeleteAt(m_Caret);
    Refresh(true);
}

void HYPERTEXT_VIEW::DeleteForward()
{
    // Never the closing paragraph break.
    if (m_Caret >= 0 && GetLength() - m_Caret > 1)
        DeleteAt(m_Caret);
    Refresh(true);
}

// ---------------------------------------------------------------------------
// Caret movement

void HYPERTEXT_VIEW::CaretLeft(int32_t count)
{
    const int64_t target = static_cast<int64_t>(m_Caret) - std::max(count, 0);
    m_Caret = static_cast<int32_t>(std::clamp<int64_t>(target, 0, std::max(GetLength() - 1, 0)));
    m_ColumnMark = -1;
    TakeFormatAtCaret();
}

void HYPERTEXT_VIEW::CaretRight(int32_t count)
{
    const int64_t target = static_cast<int64_t>(m_Caret) + std::max(count, 0);
    m_Caret = static_cast<int32_t>(std::clamp<int64_t>(target, 0, std::max(GetLength() - 1, 0)));
    m_ColumnMark = -1;
    TakeFormatAtCaret();
}

void HYPERTEXT_VIEW::CaretUp(int32_t count)
{
    const int32_t line = FindLineOfPosition(m_Caret);
    if (count > 0 && line > 0 && line < static_cast<int32_t>(m_Lines.size()))
    {
        const int32_t target = std::max(line - count, 0);
        if (!m_Lines[static_cast<size_t>(line)]->m_Elements.empty() &&
            !m_Lines[static_cast<size_t>(target)]->m_Elements.empty())
        {
            const int32_t x = GetCaretX(m_Caret);
            const int32_t position = FindPositionInLine(target, x);
            if (position >= 0)
            {
                m_Caret = position;
                if (GetCaretX(position) < x && GetCharWidthAt(position) > 0)
                    CaretRight(1);
            }
        }
    }
    TakeFormatAtCaret();
}

void HYPERTEXT_VIEW::CaretDown(int32_t count)
{
    const int32_t line = FindLineOfPosition(m_Caret);
    const int32_t lastLine = static_cast<int32_t>(m_Lines.size()) - 1;
    if (count > 0 && line >= 0 && line < lastLine)
    {
        const int32_t target = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(line) + count, lastLine));
        if (!m_Lines[static_cast<size_t>(line)]->m_Elements.empty() &&
            !m_Lines[static_cast<size_t>(target)]->m_Elements.empty())
        {
            const int32_t x = GetCaretX(m_Caret);
            const int32_t position = FindPositionInLine(target, x);
            if (position > 0)
            {
                m_Caret = position;
                if (GetCaretX(position) < x && GetCharWidthAt(position) > 0)
                    CaretRight(1);
            }
        }
    }
    TakeFormatAtCaret();
}

void HYPERTEXT_VIEW::CaretHome()
{
    if (const HYPERTEXT_LINE* line = CaretLine(*this))
        m_Caret = line->m_Elements.front()->GetPosition();
    m_ColumnMark = -1;
    TakeFormatAtCaret();
}

void HYPERTEXT_VIEW::CaretEnd()
{
    // Before the blank or paragraph end that closes the line.
    if (const HYPERTEXT_LINE* line = CaretLine(*this))
        m_Caret = line->m_Elements.back()->GetPosition();
    m_ColumnMark = -1;
    TakeFormatAtCaret();
}

// The page keys turn the page: the view moves by a page and the caret with
// it. Moving the caret alone would scroll only as far as the caret's new
// line, a line or two from a caret at the top, and a reader sees nothing
// happen.
void HYPERTEXT_VIEW::PageUp()
{
    const int32_t page = GetLinesPerPage();
    CaretUp(page);
    SetScrollPosition(std::max(m_ScrollPosition - page, 0));
}

void HYPERTEXT_VIEW::PageDown()
{
    const int32_t page = GetLinesPerPage();
    CaretDown(page);
    SetScrollPosition(std::clamp(m_ScrollPosition + page, 0, std::max(m_ScrollLines - page, 0)));
}

int32_t HYPERTEXT_VIEW::GetCaretX(int32_t position)
{
    const HYPERTEXT_ELEMENT* element = FindElementAt(position);
    if (!element)
        return 0;
    int32_t x = element->m_X;
    // Only a run spans several positions; measure its characters in its own
    // font, which also holds inside table cells.
    if (element->GetType() == HT_TEXT_RUN)
    {
        const auto* run = static_cast<const HYPERTEXT_TEXT_RUN*>(element);
        const int32_t end = std::clamp(position - run->GetPosition(), 0, run->GetLength());
        if (run->GetFont())
            for (int32_t i = 0; i < end; ++i)
                x += MeasureText(std::string(1, run->m_Text[static_cast<size_t>(i)]), *run->GetFont());
    }
    return x;
}

int32_t HYPERTEXT_VIEW::GetCharWidthAt(int32_t position)
{
    if (m_Elements.empty())
        return 0;
    int32_t index = 0;
    int32_t offset = 0;
    PositionToElementOffset(position, index, offset);
    if (index < 0 || index >= GetElementCount())
        return 0;
    const HYPERTEXT_ELEMENT* element = m_Elements[static_cast<size_t>(index)].get();
    if (!element)
        return 0;
    if (element->GetType() != HT_TEXT_RUN)
        return element->GetWidth();
    const auto* run = static_cast<const HYPERTEXT_TEXT_RUN*>(element);
    if (!run->GetFont() || offset < 0 || offset >= run->GetLength())
        return 0;
    return MeasureText(std::string(1, run->m_Text[static_cast<size_t>(offset)]), *run->GetFont());
}

int32_t HYPERTEXT_VIEW::FindPositionInLine(int32_t line, int32_t x)
{
    if (line < 0 || line >= static_cast<int32_t>(m_Lines.size()))
        return -1;
    const HYPERTEXT_LINE& row = *m_Lines[static_cast<size_t>(line)];
    if (row.m_Elements.empty())
        return -1;
    const int32_t first = row.m_Elements.front()->GetPosition();
    const int32_t last = row.m_Elements.back()->GetPosition() + row.m_Elements.back()->GetLength() - 1;
    // Margins and widths from documents may be anything: summed in 64 bits.
    int64_t left = m_LeftMargin;
    if (x <= left)
        return first;
    if (x >= left + row.m_Width)
        return std::max(last, first);
    for (int32_t i = first; i <= last; ++i)
    {
        const int32_t width = GetCharWidthAt(i);
        if (left <= x && x <= left + width)
            return i;
        left += width;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Character format

void HYPERTEXT_VIEW::IsolateRange(int32_t first, int32_t last)
{
    IsolateRangeInPlace(*this, first, last);
    RestoreDocument(*this, false);
}

void HYPERTEXT_VIEW::FormatRange(int32_t first, int32_t last, const HYPERTEXT_FORMAT_CHANGE& change)
{
    if (change.IsEmpty())
        return;
    if (first > last)
        std::swap(first, last);
    const int32_t length = GetLength();
    if (length <= 0 || last < 0 || first >= length)
        return;
    first = std::max(first, 0);
    last = std::min(last, length - 1);

    IsolateRangeInPlace(*this, first, last);
    const HYPERTEXT_ELEMENT* head = FindElementAt(first);
    const HYPERTEXT_ELEMENT* tail = FindElementAt(last);
    if (!head || !tail)
        return;
    for (int32_t ordinal = head->m_Ordinal; ordinal <= tail->m_Ordinal; ++ordinal)
    {
        HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        HYPERTEXT_FONT* font = GetHypertextElementFont(element);
        if (!font)
            continue;
        ApplyChange(*font, change);
        if (element->GetType() == HT_TEXT_RUN)
            MeasureRun(*this, *static_cast<HYPERTEXT_TEXT_RUN*>(element));
        else
            MeasureBreak(*this, *static_cast<HYPERTEXT_BREAK*>(element));
    }
    RestoreDocument(*this, false);
    ComputeExtents();
    RedrawAndInvalidate(*this);
}

void HYPERTEXT_VIEW::ApplyCharacterFormat(const HYPERTEXT_FORMAT_CHANGE& change)
{
    if (HasSelection() && m_SelectionAnchor != m_SelectionEnd)
    {
        FormatRange(std::min(m_SelectionAnchor, m_SelectionEnd), std::max(m_SelectionAnchor, m_SelectionEnd) - 1,
                    change);
        return;
    }
    HYPERTEXT_FONT* current = GetInsertionFont();
    if (!current)
        return;
    // A copy: the insertion format is often the font of the run at the caret.
    auto copy = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*current));
    ApplyChange(*copy, change);
    SetInsertionFont(copy.Get());
}

// ---------------------------------------------------------------------------
// Element lists

void HYPERTEXT_VIEW::Paste()
{
    if (!DeleteSelectionChecked(*this))
        return;
    PasteClipboard();
    RestoreDocument(*this, false);
    ComputeExtents();
    RedrawAndInvalidate(*this);
}

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> HYPERTEXT_VIEW::CopySelectionElements()
{
    if (!HasSelection())
        return nullptr;
    const int32_t low = std::min(m_SelectionAnchor, m_SelectionEnd);
    const int32_t high = std::max(m_SelectionAnchor, m_SelectionEnd);
    const HYPERTEXT_ELEMENT* head = FindElementAt(low);
    const HYPERTEXT_ELEMENT* tail = FindElementAt(high);
    if (!head || !tail)
        return nullptr;

    auto list = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    bool skipBlank = false;
    for (int32_t ordinal = head->m_Ordinal; ordinal <= tail->m_Ordinal; ++ordinal)
    {
        const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        // The selection ends before `high`: an element starting there was
        // never selected.
        if (!element || (high > low && element->GetPosition() >= high))
            continue;
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
        {
            const auto* run = static_cast<const HYPERTEXT_TEXT_RUN*>(element);
            const int32_t length = run->GetLength();
            const int32_t cutHead = std::max(low - run->GetPosition(), 0);
            const int32_t cutTail = std::max(run->GetPosition() + length - high, 0);
            if (cutHead > 0 || cutTail > 0)
            {
                if (cutHead >= length - cutTail)
                    break;
                const std::string piece =
                    run->m_Text.substr(static_cast<size_t>(cutHead), static_cast<size_t>(length - cutTail - cutHead));
                std::unique_ptr<HYPERTEXT_TEXT_RUN> copy;
                if (run->GetFont())
                    copy = NewTextRun(piece, run->GetFont());
                if (!copy)
                {
                    copy = std::make_unique<HYPERTEXT_TEXT_RUN>(*run);
                    copy->m_Text = piece;
                    copy->m_LinkTarget.clear();
                }
                list->push_back(std::move(copy));
            }
            else if (run->m_Text == " " && skipBlank)
                skipBlank = false;
            else
            {
                auto copy = std::make_unique<HYPERTEXT_TEXT_RUN>(*run);
                copy->m_LinkTarget.clear();
                list->push_back(std::move(copy));
            }
            break;
        }
        case HT_PICTURE:
            if (ArePicturesAllowed())
            {
                auto copy = std::make_unique<HYPERTEXT_PICTURE>(*static_cast<const HYPERTEXT_PICTURE*>(element));
                copy->m_LinkTarget.clear();
                list->push_back(std::move(copy));
            }
            else
                skipBlank = true;
            break;
        case HT_BREAK:
        {
            const auto* mark = static_cast<const HYPERTEXT_BREAK*>(element);
            if (mark->GetKind() == HT_BREAK_BLANK && skipBlank)
            {
                skipBlank = false;
                break;
            }
            auto copy = std::make_unique<HYPERTEXT_BREAK>(*mark);
            copy->m_LinkTarget.clear();
            list->push_back(std::move(copy));
            break;
        }
        default: break; // alignment markers and tables stay behind
        }
    }
    return list;
}

void HYPERTEXT_VIEW::InsertElementsAtPoint(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y)
{
    if (!elements)
        return;
    int32_t position = -1;
    if (*elements && HitTest(x, y, &position, nullptr, nullptr, true) && position >= 0)
    {
        const int32_t taken = InsertElements(position, elements->get());
        RestoreDocument(*this, false);
        const int64_t caret = static_cast<int64_t>(position) + std::max(taken, 0);
        m_Caret = static_cast<int32_t>(std::clamp<int64_t>(caret, 0, std::max(GetLength() - 1, 0)));
    }
    elements->reset();
    RestoreDocument(*this, false);
    ComputeExtents();
}

std::unique_ptr<std::vector<std::string>> HYPERTEXT_VIEW::GetSelectedPictureLinks()
{
    if (!HasSelection())
        return nullptr;
    const int32_t low = std::min(m_SelectionAnchor, m_SelectionEnd);
    const int32_t high = std::max(m_SelectionAnchor, m_SelectionEnd);
    const HYPERTEXT_ELEMENT* head = FindTopElementAt(low);
    if (!head)
        return nullptr;
    const HYPERTEXT_ELEMENT* tail = FindTopElementAt(high);
    const int32_t lastOrdinal = tail ? tail->m_Ordinal : GetOrdinalCount() - 1;

    auto links = std::make_unique<std::vector<std::string>>();
    for (int32_t ordinal = head->m_Ordinal; ordinal <= lastOrdinal; ++ordinal)
    {
        const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        if (!element || element->GetType() != HT_PICTURE)
            continue;
        const int32_t position = element->GetPosition();
        const std::string& link = element->GetLinkTarget();
        if (position >= low && position < high && !link.empty())
            links->push_back(link);
    }
    if (links->empty())
        return nullptr;
    return links;
}
