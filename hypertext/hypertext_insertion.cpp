/*
 * Turns text into elements, splices them into the document at a character position, and reads a
 * range of positions back as plain text. A drop picks a reader by format, then passes the
 * resulting list to InsertElements, which cuts a run in two if the position falls inside it and
 * takes the elements over. Insertion discards the laid-out lines, since they point at elements,
 * and renumbers before fitting the runs to the page.
 */
#include <algorithm>
#include <iterator>

#include "core/diagnostics.h"
#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_reader.h"

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> HYPERTEXT_VIEW::MakePlainTextElements(const char* text, HYPERTEXT_FONT* font)
{
    if (!text || !font)
        return nullptr;
    auto elements = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    const int32_t ascent = GetFontAscent(*font);
    const int32_t descent = GetFontDescent(*font);
    const int32_t blankWidth = MeasureText(" ", *font);

    // A run is measured once it is complete rather than after every character.
    HYPERTEXT_TEXT_RUN* run = nullptr;
    auto finishRun = [&]()
    {
        if (run)
            run->m_Width = MeasureText(run->m_Text, *font);
        run = nullptr;
    };
    // The text "ab c\n" becomes a run "ab", a blank, a run "c" and a paragraph end, taking 2 + 1 +
    // 1 + 1 = 5 positions.
    for (const char* cursor = text; *cursor; ++cursor)
    {
        // Unsigned, so that bytes above 127 pass the test for 33 and up; as a signed char they
        // would be negative and be dropped.
        const auto character = static_cast<unsigned char>(*cursor);
        if (character == ' ' || character == '\n')
        {
            finishRun();
            auto blank = std::make_unique<HYPERTEXT_BREAK>();
            blank->SetKind(character == ' ' ? HT_BREAK_BLANK : HT_BREAK_PARAGRAPH);
            blank->SetFont(font);
            blank->SetWidth(blankWidth);
            blank->SetAscent(ascent);
            blank->SetDescent(descent);
            elements->push_back(std::move(blank));
        }
        else if (character >= 33)
        {
            if (!run)
            {
                auto fresh = std::make_unique<HYPERTEXT_TEXT_RUN>();
                fresh->SetFont(font);
                fresh->m_Ascent = ascent;
                fresh->m_Descent = descent;
                // The pointer stays valid while the list grows, because the vector moves its
                // unique_ptrs and not the run itself.
                run = fresh.get();
                elements->push_back(std::move(fresh));
            }
            run->m_Text += static_cast<char>(character);
        }
        // Tabs, carriage returns and the other control characters are dropped.
    }
    finishRun();
    return elements;
}

// Returns the number of positions added. The caller keeps the list object, but its elements move
// into the document and it is left empty.
int32_t HYPERTEXT_VIEW::InsertElements(int32_t position, HYPERTEXT_ELEMENT_LIST* elements)
{
    // A list from outside may hold empty slots.
    if (elements)
        std::erase(*elements, nullptr);
    if (!elements || elements->empty())
    {
        TakeFormatAtCaret();
        return 0;
    }

    size_t index = 0;
    if (HYPERTEXT_ELEMENT* found = FindTopElementAt(position))
    {
        const auto at = std::find_if(m_Elements.begin(), m_Elements.end(),
                                     [found](const std::unique_ptr<HYPERTEXT_ELEMENT>& e) { return e.get() == found; });
        index = static_cast<size_t>(at - m_Elements.begin());
        const int32_t offset = position - found->GetPosition();
        // Only a position strictly inside a run needs a cut. With "hello" at 10 and position 12
        // the offset is 2, so the run becomes "he" and "llo" and the new elements go between them;
        // at offset 0 they go before the element found.
        if (at != m_Elements.end() && found->GetType() == HT_TEXT_RUN && offset > 0 && offset < found->GetLength())
        {
            // The lines point at the run being cut: they go until the next layout.
            ClearLines(true);
            // SplitTextRun lays out lines again, which is why they are cleared a second time after
            // the insertion.
            if (SplitTextRun(static_cast<int32_t>(index), offset))
                ++index;
        }
    }
    else if (position >= GetLength())
    {
        // Past the last element the text goes at the end, not the start.
        index = m_Elements.size();
    }
    index = std::min(index, m_Elements.size());

    int32_t inserted = 0;
    for (const auto& element : *elements)
    {
        // A table made for another document still points at it.
        if (element->GetType() == HT_TABLE)
            AdoptHypertextTable(static_cast<HYPERTEXT_TABLE&>(*element), *this);
        // Summed before the fitting below, which may join or cut runs but keeps their characters,
        // so the total still holds afterwards.
        inserted += element->GetLength();
    }
    m_Elements.insert(m_Elements.begin() + static_cast<std::ptrdiff_t>(index),
                      std::make_move_iterator(elements->begin()), std::make_move_iterator(elements->end()));
    elements->clear();

    // Fitting the runs may merge or cut elements the old lines still point at.
    ClearLines(true);
    RenumberFromRoot();
    AssignPositions(0);
    NormaliseRunWidths();
    TakeFormatAtCaret();
    return inserted;
}

int32_t HYPERTEXT_VIEW::DropText(const char* text, int32_t x, int32_t y, int32_t format)
{
    if (!text || !*text)
        return 0;
    if (format != HT_FORMAT_RTF && format != HT_FORMAT_PLAIN)
        format = DetectTextFormat(text);
    if (format == HT_FORMAT_HTML)
        return format - HT_FORMAT_PLAIN;
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements = format == HT_FORMAT_RTF
                                                           ? ReadRtf(this, text)
                                                           : MakePlainTextElements(text, m_InsertionFont.Get());
    // Checked before the selection is touched, so text that yields no elements leaves the document
    // as it was.
    if (!elements || elements->empty())
        return 0;

    // Deleting changes positions, so it must come before the hit test that supplies the insertion
    // position.
    if (m_ClickPending)
        DeleteSelection();
    int32_t position = 0;
    HYPERTEXT_ELEMENT* element = nullptr;
    HYPERTEXT_DOCUMENT* document = nullptr;
    if (!HitTest(x, y, &position, &element, &document, true))
        return 0;
    // The text goes after the character hit: a hit at 4 inserts at 5. The caret is set first
    // because InsertElements finishes by taking the format at the caret.
    m_Caret = position + 1;
    const int32_t inserted = InsertElements(position + 1, elements.get());
    Refresh(true);
    return inserted;
}

// Both ends are inclusive; a reversed range, or one reaching outside the document, gives an empty
// text.
std::string HYPERTEXT_VIEW::GetPlainText(int32_t first, int32_t last)
{
    std::string text;
    if (first > last || first < 0 || last >= GetLength())
        return text;
    const HYPERTEXT_ELEMENT* firstElement = FindElementAt(first);
    const HYPERTEXT_ELEMENT* lastElement = FindElementAt(last);
    if (!firstElement || !lastElement)
        return text;
    const int32_t lastOrdinal = std::min(lastElement->m_Ordinal, GetOrdinalCount() - 1);
    for (int32_t ordinal = std::max(firstElement->m_Ordinal, 0); ordinal <= lastOrdinal; ++ordinal)
    {
        const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        if (!element)
            continue;
        if (element->GetType() == HT_TEXT_RUN)
        {
            const auto* run = static_cast<const HYPERTEXT_TEXT_RUN*>(element);
            const int32_t start = element->GetPosition();
            // Clips the run to the range. For positions 12 to 20 and a run of 5 characters at 10,
            // from is 2 and to is min(11, 5) = 5, so its last three characters are taken.
            const int32_t from = std::max(first - start, 0);
            const int32_t to = std::min(last - start + 1, run->GetLength());
            if (from < to)
                text.append(run->m_Text, static_cast<size_t>(from), static_cast<size_t>(to - from));
        }
        else if (element->GetType() == HT_BREAK)
        {
            // A paragraph end takes one position but adds two characters, while rules add none, so
            // the text's length can differ from that of the range.
            const int32_t kind = static_cast<const HYPERTEXT_BREAK*>(element)->GetKind();
            if (kind == HT_BREAK_BLANK)
                text += ' ';
            else if (kind == HT_BREAK_PARAGRAPH)
                text += "\r\n";
        }
    }
    return text;
}
