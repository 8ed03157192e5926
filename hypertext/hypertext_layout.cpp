#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "hypertext/hypertext_document.h"
#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"

namespace
{
HYPERTEXT_TEXT_RUN* AsTextRun(HYPERTEXT_ELEMENT* element)
{
    return element && element->GetType() == HT_TEXT_RUN ? static_cast<HYPERTEXT_TEXT_RUN*>(element) : nullptr;
}

HYPERTEXT_BREAK* AsBreak(HYPERTEXT_ELEMENT* element)
{
    return element && element->GetType() == HT_BREAK ? static_cast<HYPERTEXT_BREAK*>(element) : nullptr;
}

bool IsParagraphEnd(HYPERTEXT_ELEMENT* element)
{
    const HYPERTEXT_BREAK* item = AsBreak(element);
    return item && item->GetKind() == HT_BREAK_PARAGRAPH;
}

// Widths that come from files (cell widths, percentages) are kept in a range
// where sums of a few of them cannot overflow.
int32_t ClampWidth(double width)
{
    if (!(width > 0.0))
        return 0;
    return width >= static_cast<double>(INT32_MAX / 4) ? INT32_MAX / 4 : static_cast<int32_t>(width);
}

int32_t ClampWidth(int64_t width)
{
    return static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX / 4));
}

// The width between the margins; margins from a file may be anything.
int32_t GetAvailableWidth(const HYPERTEXT_DOCUMENT& document)
{
    const int64_t width = static_cast<int64_t>(document.GetWidth()) - document.m_RightMargin - document.m_LeftMargin;
    return static_cast<int32_t>(std::clamp<int64_t>(width, -(INT32_MAX / 4), INT32_MAX / 4));
}
} // namespace

// ---------------------------------------------------------------------------
// Lines

int32_t HYPERTEXT_DOCUMENT::IndexOfOwnElement(const HYPERTEXT_ELEMENT* element) const
{
    const int32_t count = GetElementCount();
    const int32_t hint = element ? element->m_Index : -1;
    if (hint >= 0 && hint < count && m_Elements[static_cast<size_t>(hint)].get() == element)
        return hint;
    for (int32_t i = 0; element && i < count; ++i)
        if (m_Elements[static_cast<size_t>(i)].get() == element)
            return i;
    return -1;
}

bool HYPERTEXT_DOCUMENT::TakeOverLines(HYPERTEXT_LINE_LIST& lines, size_t from, const HYPERTEXT_ELEMENT* paragraphEnd,
                                       size_t next, int32_t alignment, int32_t top)
{
    // The old line that the break ended, then the lines after it.
    size_t start = from;
    while (start < lines.size() && !(lines[start] && !lines[start]->m_Elements.empty() &&
                                     lines[start]->m_Elements.back() == paragraphEnd))
        ++start;
    ++start;
    if (start >= lines.size() || lines[start - 1]->m_Alignment != alignment)
        return false;
    size_t index = next;
    auto skipEmpty = [&]
    {
        while (index < m_Elements.size() && !m_Elements[index])
            ++index;
    };
    for (size_t j = start; j < lines.size(); ++j)
    {
        if (!lines[j])
            return false;
        for (const HYPERTEXT_ELEMENT* element : lines[j]->m_Elements)
        {
            skipEmpty();
            if (index >= m_Elements.size() || m_Elements[index].get() != element)
                return false;
            ++index;
        }
    }
    skipEmpty();
    if (index != m_Elements.size())
        return false;
    // Moved without reaching the bound the layout holds tops and bottoms to.
    const int64_t shift = static_cast<int64_t>(top) - lines[start]->m_Top;
    const HYPERTEXT_LINE& last = *lines.back();
    if (static_cast<int64_t>(last.m_Top) + last.m_Ascent + last.m_Descent + std::max<int64_t>(shift, 0) >=
        INT32_MAX / 4)
        return false;
    for (size_t j = start; j < lines.size(); ++j)
    {
        lines[j]->m_Top = static_cast<int32_t>(lines[j]->m_Top + shift);
        m_Lines.push_back(std::move(lines[j]));
    }
    lines.clear();
    return true;
}

size_t HYPERTEXT_DOCUMENT::CountLinesThrough(const HYPERTEXT_LINE_LIST& lines,
                                            const HYPERTEXT_ELEMENT* paragraphEnd) const
{
    const int32_t last = IndexOfOwnElement(paragraphEnd);
    if (last < 0 || !IsParagraphEnd(m_Elements[static_cast<size_t>(last)].get()))
        return 0;
    // Every element goes into exactly one line, in order: the lines kept must
    // hold the elements up to the break, no more, no fewer, the break last.
    size_t next = 0;
    const size_t end = static_cast<size_t>(last) + 1;
    auto skipEmpty = [&]
    {
        while (next < end && !m_Elements[next])
            ++next;
    };
    for (size_t j = 0; j < lines.size(); ++j)
    {
        if (!lines[j])
            return 0;
        for (const HYPERTEXT_ELEMENT* element : lines[j]->m_Elements)
        {
            skipEmpty();
            if (next >= end || m_Elements[next].get() != element)
                return 0;
            ++next;
        }
        skipEmpty();
        if (next == end)
            return j + 1;
    }
    return 0;
}

void HYPERTEXT_LINE::AddElement(HYPERTEXT_ELEMENT* element)
{
    if (!element)
        return;
    m_Elements.push_back(element);
    // Sizes from documents may be anything: kept where a line's top plus its
    // height, or its left plus its width, still fits in 32 bits.
    const int64_t width = static_cast<int64_t>(m_Width) + element->GetWidth();
    m_Width = static_cast<int32_t>(std::clamp<int64_t>(width, -(INT32_MAX / 4), INT32_MAX / 4));
    m_Ascent = std::max(m_Ascent, std::clamp(element->GetAscent(), 0, INT32_MAX / 4));
    m_Descent = std::max(m_Descent, std::clamp(element->GetDescent(), 0, INT32_MAX / 4));
}

void HYPERTEXT_DOCUMENT::LayoutLines()
{
    LayoutLinesAfter(nullptr);
}

const HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindParagraphEndBefore(int32_t position) const
{
    // Positions only grow along the list.
    auto after = std::partition_point(m_Elements.begin(), m_Elements.end(),
                                      [position](const auto& element)
                                      { return !element || element->GetPosition() < position; });
    return FindParagraphEndBeforeIndex(static_cast<int32_t>(after - m_Elements.begin()));
}

const HYPERTEXT_ELEMENT* HYPERTEXT_DOCUMENT::FindParagraphEndBeforeIndex(int32_t index) const
{
    for (int32_t i = std::min(index, GetElementCount()) - 1; i >= 0; --i)
        if (IsParagraphEnd(m_Elements[static_cast<size_t>(i)].get()))
            return m_Elements[static_cast<size_t>(i)].get();
    return nullptr;
}

void HYPERTEXT_DOCUMENT::LayoutLinesAfter(const HYPERTEXT_ELEMENT* paragraphEnd)
{
    // Lines point into the element list: the old ones are only compared
    // with it, never followed, and a stale set must never survive.
    HYPERTEXT_LINE_LIST previous = std::move(m_Lines);
    m_Lines.clear();

    // A laid-out document ends with a paragraph break, before any trailing
    // alignment markers (a document of markers alone gets it after them).
    const int32_t count = GetElementCount();
    int32_t last = count - 1;
    while (last >= 0 && m_Elements[last] && m_Elements[last]->GetType() == HT_ALIGNMENT)
        --last;
    if (last < 0 || !IsParagraphEnd(m_Elements[last].get()))
    {
        const HYPERTEXT_VIEW* root = GetRootView();
        HYPERTEXT_FONT* font = root ? GetFontNear(root->GetLength() - 1, HT_FONT_BACKWARD) : nullptr;
        if (!font)
            font = GetInsertionFont();
        if (!font)
            font = GetOwnerFont();
        if (font)
        {
            auto closing = std::make_unique<HYPERTEXT_BREAK>();
            closing->SetKind(HT_BREAK_PARAGRAPH);
            closing->SetFont(font);
            closing->SetWidth(MeasureText(" ", *font));
            closing->SetAscent(GetFontAscent(*font));
            closing->SetDescent(GetFontDescent(*font));
            const int32_t at = last < 0 ? count : last + 1;
            m_Elements.insert(m_Elements.begin() + at, std::move(closing));
            // Renumbered from the root so that a cell keeps the ordinals of
            // the whole document.
            RenumberFromRoot();
            AssignPositions(0);
        }
    }

    const int32_t available = GetAvailableWidth(*this);
    const double scale = GetHypertextDrawingScale();
    int32_t alignment = m_DefaultAlignment;
    int32_t y = 0;
    bool forceBreak = false;
    bool afterParagraph = false;
    size_t first = 0;
    HYPERTEXT_LINE* line = nullptr;
    // The old lines after the kept ones, which the layout may take over
    // below the edited paragraph; none when nothing was kept.
    size_t tail = previous.size();

    // The kept lines end with the paragraph break, so the state after them
    // is the one the whole layout has there: the next element starts a new
    // line below them, at the alignment they end with.
    if (paragraphEnd && available == m_LaidOutWidth && scale == m_LaidOutScale &&
        m_DefaultAlignment == m_LaidOutAlignment)
    {
        const size_t kept = CountLinesThrough(previous, paragraphEnd);
        if (kept > 0)
        {
            for (size_t j = 0; j < kept; ++j)
                m_Lines.push_back(std::move(previous[j]));
            tail = kept;
            line = m_Lines.back().get();
            alignment = line->m_Alignment;
            const int64_t bottom = static_cast<int64_t>(line->m_Top) + line->m_Ascent + line->m_Descent;
            y = static_cast<int32_t>(std::clamp<int64_t>(bottom, 0, INT32_MAX / 4));
            forceBreak = true;
            afterParagraph = true;
            first = static_cast<size_t>(IndexOfOwnElement(paragraphEnd)) + 1;
        }
    }
    if (tail >= previous.size())
        previous.clear();
    m_LaidOutWidth = available;
    m_LaidOutScale = scale;
    m_LaidOutAlignment = m_DefaultAlignment;

    auto startLine = [&]() -> HYPERTEXT_LINE*
    {
        auto line = std::make_unique<HYPERTEXT_LINE>();
        line->m_Alignment = alignment;
        line->m_Top = y;
        m_Lines.push_back(std::move(line));
        return m_Lines.back().get();
    };
    if (!line)
        line = startLine();

    // Indexed, not iterated: laying out a table lays out its cells, which
    // may renumber the whole document (never this list, though).
    for (size_t i = first; i < m_Elements.size(); ++i)
    {
        HYPERTEXT_ELEMENT* element = m_Elements[i].get();
        if (!element)
            continue;
        const double reach = std::trunc((static_cast<double>(line->m_Width) + element->GetWidth()) * scale);
        const bool overflow = reach >= available;
        const bool lineEmpty = line->m_Width == 0;
        const bool forced = forceBreak;
        bool breakLine = overflow || forceBreak;
        forceBreak = false;

        bool newLine = breakLine;
        switch (element->GetType())
        {
        case HT_TABLE:
        {
            auto* table = static_cast<HYPERTEXT_TABLE*>(element);
            if (table->IsTooDeep())
            {
                table->m_Width = 0;
                table->m_Height = 0;
            }
            else
            {
                table->Layout();
            }
            forceBreak = true;
            newLine = true;
            break;
        }
        case HT_ALIGNMENT:
            newLine = (!line->m_Elements.empty() && static_cast<int64_t>(line->m_Ascent) + line->m_Descent != 0) ||
                      breakLine;
            break;
        case HT_BREAK:
            switch (static_cast<HYPERTEXT_BREAK*>(element)->GetKind())
            {
            case HT_BREAK_BLANK:
                // A blank hangs at the end of a full line and stays at the
                // start of an empty one; but an empty line that a rule or a
                // table has closed takes nothing more.
                if ((overflow || (lineEmpty && !forced)) && !afterParagraph)
                    newLine = false;
                break;
            case HT_BREAK_PARAGRAPH:
                if (overflow && !afterParagraph)
                    breakLine = false;
                forceBreak = true;
                newLine = breakLine;
                break;
            case HT_BREAK_RULE:
                forceBreak = true;
                newLine = true;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }

        if (newLine)
            line = startLine();
        line->AddElement(element);
        if (element->GetType() == HT_ALIGNMENT)
        {
            switch (static_cast<HYPERTEXT_ALIGNMENT*>(element)->m_Value)
            {
            case HT_ALIGN_LEFT: alignment = HT_LINE_LEFT; break;
            case HT_ALIGN_RIGHT: alignment = HT_LINE_RIGHT; break;
            case HT_ALIGN_CENTRE: alignment = HT_LINE_CENTRE; break;
            default: break;
            }
            line->m_Alignment = alignment;
        }
        const int64_t bottom = static_cast<int64_t>(line->m_Top) + line->m_Ascent + line->m_Descent;
        y = static_cast<int32_t>(std::clamp<int64_t>(bottom, 0, INT32_MAX / 4));
        afterParagraph = IsParagraphEnd(element);
        // At the first paragraph break after the edit, the old lines below
        // it are taken over, moved to the new height, when they still hold
        // exactly the elements after it and start at the same alignment:
        // the whole layout would lay them out the same from the same state.
        if (afterParagraph && tail < previous.size())
        {
            if (TakeOverLines(previous, tail, element, i + 1, alignment, y))
                break;
            previous.clear();
            tail = 0;
        }
    }

    m_ScrollLines = CountScrollLines();
    ComputeExtents();
    // A document that got shorter keeps its page on the text, not past the end.
    if (GetKind() == 0)
    {
        if (HYPERTEXT_VIEW* view = GetRootView())
            view->m_ScrollPosition = std::clamp(view->m_ScrollPosition, 0, std::max(m_ScrollLines - 1, 0));
    }
}

// ---------------------------------------------------------------------------
// Runs wider than the page

namespace
{
// A run's font made once and selected into the held context for a series of
// measurements, at the unscaled size measuring uses; without a context each
// measurement goes the ordinary way.
class SELECTED_FONT
{
public:
    SELECTED_FONT(HYPERTEXT_DOCUMENT& document, const HYPERTEXT_FONT& font) : m_Document(document), m_Font(font)
    {
        HDC* slot = document.GetDCSlot();
        if (!slot || !*slot)
            return;
        const float scale = GetHypertextDrawingScale();
        SetHypertextDrawingScale(1.0f);
        m_GdiFont = document.CreateGdiFont(font);
        SetHypertextDrawingScale(scale);
        if (!m_GdiFont)
            return;
        m_Context = *slot;
        m_Previous = SelectObject(m_Context, m_GdiFont);
    }
    ~SELECTED_FONT()
    {
        if (m_Context)
            SelectObject(m_Context, m_Previous);
        if (m_GdiFont)
            DeleteObject(m_GdiFont);
    }
    SELECTED_FONT(const SELECTED_FONT&) = delete;
    SELECTED_FONT& operator=(const SELECTED_FONT&) = delete;

    int32_t Measure(const std::string& text)
    {
        return m_Context ? m_Document.MeasureTextInSelectedFont(text) : m_Document.MeasureText(text, m_Font);
    }

private:
    HYPERTEXT_DOCUMENT& m_Document;
    const HYPERTEXT_FONT& m_Font;
    HFONT m_GdiFont = nullptr;
    HDC m_Context = nullptr;
    HGDIOBJ m_Previous = nullptr;
};

// The longest prefix of the text from `start` (at least one character) that
// measures within the width. Probed from the short end, so a long run costs a
// few measurements of about a page of text rather than one per character;
// only prefixes measured to fit are taken.
template <class MEASURE>
size_t FittingPrefix(const std::string& text, size_t start, int32_t available, MEASURE measure)
{
    const size_t size = start < text.size() ? text.size() - start : 0;
    size_t fits = 0;
    size_t tooLong = size + 1;
    for (size_t probe = 1; probe <= size; probe *= 2)
    {
        // The last probe takes the whole text.
        const size_t length = probe * 2 > size ? size : probe;
        if (measure(text.substr(start, length)) > available)
        {
            tooLong = length;
            break;
        }
        fits = length;
        if (length == size)
            break;
    }
    while (tooLong - fits > 1)
    {
        const size_t middle = fits + (tooLong - fits) / 2;
        if (measure(text.substr(start, middle)) <= available)
            fits = middle;
        else
            tooLong = middle;
    }
    return std::max<size_t>(fits, 1);
}
} // namespace

void HYPERTEXT_DOCUMENT::NormaliseRunWidths()
{
    SURFACE** surfaceSlot = GetSurfaceSlot();
    if (!surfaceSlot || !*surfaceSlot || !(*surfaceSlot)->IsValid())
        return;
    const int32_t available = GetAvailableWidth(*this);
    // One context for all the measuring, rather than one per measurement.
    HDC* contextSlot = GetDCSlot();
    const bool acquired = contextSlot && !*contextSlot && AcquireDC();

    // Every step moves on, removes an element, or cuts a piece of at least
    // one character off a run; the budget only backs that up.
    int64_t budget = 16 + 4 * static_cast<int64_t>(m_Elements.size());
    for (const auto& element : m_Elements)
    {
        if (element)
            budget += 4 * static_cast<int64_t>(element->GetLength());
    }

    bool changed = false;
    size_t i = 0;
    while (i < m_Elements.size() && budget-- > 0)
    {
        HYPERTEXT_TEXT_RUN* run = AsTextRun(m_Elements[i].get());
        if (!run)
        {
            ++i;
            continue;
        }
        HYPERTEXT_TEXT_RUN* next = i + 1 < m_Elements.size() ? AsTextRun(m_Elements[i + 1].get()) : nullptr;
        HYPERTEXT_FONT* font = run->GetFont();
        // Runs of different links are never joined, or a link would lose
        // its characters to the other.
        if (next && font && next->GetFont() && run->m_Text != " " && next->m_Text != " " &&
            font->IsEqual(*next->GetFont()) && run->m_LinkTarget == next->m_LinkTarget)
        {
            SELECTED_FONT selected(*this, *font);
            auto measure = [&](const std::string& text) { return selected.Measure(text); };
            std::string first = run->m_Text;
            const std::string& second = next->m_Text;
            size_t taken = 0;
            int32_t firstWidth = measure(first);
            while (taken < second.size() &&
                   static_cast<int64_t>(firstWidth) + measure(second.substr(taken, 1)) <= available)
            {
                first.push_back(second[taken++]);
                firstWidth = measure(first);
            }
            std::string rest = second.substr(taken);
            bool moved = taken > 0;
            if (first.size() > 1 && firstWidth > available)
            {
                moved = true;
                const size_t keep = FittingPrefix(first, 0, available, measure);
                rest.insert(0, first, keep, std::string::npos);
                first.resize(keep);
            }

            const bool firstGoes = first.empty();
            const bool secondGoes = rest.empty();
            // Positions after the pair change with its lengths.
            changed = changed || moved || firstGoes || secondGoes;
            if (!secondGoes)
            {
                next->m_Text = std::move(rest);
                next->m_Width = measure(next->m_Text);
            }
            if (!firstGoes)
            {
                run->m_Text = std::move(first);
                run->m_Width = measure(run->m_Text);
            }
            if (secondGoes)
                m_Elements.erase(m_Elements.begin() + static_cast<ptrdiff_t>(i) + 1);
            if (firstGoes)
                m_Elements.erase(m_Elements.begin() + static_cast<ptrdiff_t>(i));
            // The run that now follows the pair is looked at next; when the
            // second run was used up, the first may take in the one after.
            if (!firstGoes && !secondGoes)
                ++i;
            continue;
        }
        if (font && run->m_Text.size() > 1 && run->m_Width > available)
        {
            // Cut into pieces as long as fit, each a run of its own after
            // the one before. Cutting off one character at a time and
            // rebalancing gives the same pieces, but measures the rest of a
            // long word again for every piece.
            SELECTED_FONT selected(*this, *font);
            auto measure = [&](const std::string& text) { return selected.Measure(text); };
            const std::string text = std::move(run->m_Text);
            HYPERTEXT_ELEMENT_LIST pieces;
            HYPERTEXT_TEXT_RUN* piece = run;
            size_t start = 0;
            while (true)
            {
                const size_t length = FittingPrefix(text, start, available, measure);
                piece->m_Text = text.substr(start, length);
                piece->m_Width = measure(piece->m_Text);
                start += length;
                if (start >= text.size())
                    break;
                auto copy = std::make_unique<HYPERTEXT_TEXT_RUN>(*run);
                piece = copy.get();
                pieces.push_back(std::move(copy));
            }
            m_Elements.insert(m_Elements.begin() + static_cast<ptrdiff_t>(i) + 1,
                              std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
            changed = true;
            // The walk goes on from the last piece, as from any run.
            i += pieces.size();
            continue;
        }
        ++i;
    }

    if (acquired)
        ReleaseDC();
    if (changed)
    {
        // The lines may point at elements that are gone.
        m_Lines.clear();
        RenumberFromRoot();
        AssignPositions(0);
    }
}

bool HYPERTEXT_DOCUMENT::SplitTextRun(int32_t index, int32_t offset)
{
    if (index < 0 || index >= GetElementCount())
        return false;
    HYPERTEXT_TEXT_RUN* run = AsTextRun(m_Elements[index].get());
    if (!run || offset <= 0 || offset >= run->GetLength())
        return false;
    // The lines before the run's paragraph stay.
    const HYPERTEXT_ELEMENT* kept = FindParagraphEndBeforeIndex(index);
    auto rest = std::make_unique<HYPERTEXT_TEXT_RUN>(*run);
    rest->m_Text = run->m_Text.substr(static_cast<size_t>(offset));
    run->m_Text.resize(static_cast<size_t>(offset));
    HYPERTEXT_FONT* font = run->GetFont();
    run->m_Width = font ? MeasureText(run->m_Text, *font) : 0;
    rest->m_Width = font ? MeasureText(rest->m_Text, *font) : 0;
    m_Elements.insert(m_Elements.begin() + index + 1, std::move(rest));
    if (!kept)
        m_Lines.clear();
    AssignPositions(0);
    RenumberFromRoot();
    LayoutLinesAfter(kept);
    return true;
}

// ---------------------------------------------------------------------------
// Table rows

bool HYPERTEXT_TABLE_ROW::Layout(HYPERTEXT_DOCUMENT& holder)
{
    if (!m_Table || !m_Table->m_View)
        return false;
    if (m_Table->IsTooDeep())
    {
        // Too deep to show: empty, and the cells are left alone.
        m_Width = 0;
        m_Height = 0;
        m_AutomaticWidth = 0;
        return true;
    }
    const int32_t available = GetAvailableWidth(holder);
    const int32_t width = available;

    const int64_t cellCount = static_cast<int64_t>(m_Cells.size());
    int64_t fixed = static_cast<int64_t>(m_Table->m_CellPadding) * cellCount * 2 +
                    static_cast<int64_t>(m_Table->m_CellSpacing) * (cellCount - 1);
    int64_t automaticCount = 0;
    for (const auto& cell : m_Cells)
    {
        if (!cell)
            continue;
        if (cell->m_WidthKind == HT_WIDTH_PIXELS)
            fixed += cell->m_WidthValue;
        else if (cell->m_WidthKind == HT_WIDTH_PERCENT)
            fixed += ClampWidth(width * 0.01 * cell->m_WidthValue);
        else
            ++automaticCount;
    }
    const int32_t automatic =
        automaticCount > 0 ? ClampWidth(std::max<int64_t>(width - fixed, 0) / automaticCount) : 0;

    m_Height = 0;
    for (const auto& cell : m_Cells)
    {
        if (!cell)
            continue;
        if (cell->m_WidthKind == HT_WIDTH_PIXELS)
        {
            // Scaled down in proportion when the fixed widths do not fit;
            // nothing to scale by when they add up to nothing.
            const int64_t given = cell->m_WidthValue;
            const int64_t scaled = fixed > 0 ? static_cast<int64_t>(width) * given / fixed : given;
            cell->m_Width = ClampWidth(std::min(scaled, given));
        }
        else if (cell->m_WidthKind == HT_WIDTH_PERCENT)
        {
            cell->m_Width = ClampWidth(width * 0.01 * cell->m_WidthValue);
        }
        else
        {
            cell->m_Width = automatic;
        }
        cell->m_LeftMargin = m_Table->m_CellPadding;
        cell->m_RightMargin = m_Table->m_CellPadding;
        cell->ClearLines(true);
        cell->NormaliseRunWidths();
        cell->RenumberFromRoot();
        cell->AssignPositions(0);
        cell->LayoutLines();
        cell->m_Height = cell->m_TotalHeight;
        cell->m_HeightKind = HT_WIDTH_PIXELS;
        m_Height = std::max(m_Height, cell->m_Height);
    }

    m_Width = width;
    m_AutomaticWidth = automatic;
    return true;
}
