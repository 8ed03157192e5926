// TEXT_LAYOUT: the measuring device, line breaking, caret movements, hit
// tests, search and the drawing of lines.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "ui/interface_font.h"
#include "ui/text_layout.h"

// The device context a measuring or drawing pass works through. It is taken
// from the layout's own surface once per pass and lent to the font; a font
// that already holds one (an enclosing pass) is used as it is. Character
// widths are asked of the font once per pass.
class TEXT_LAYOUT::DEVICE
{
public:
    // If the font already holds a context, this pass borrows it and m_Surface stays null, which
    // tells the destructor to leave it alone. Otherwise the pass opens the layout's surface
    // itself. Without a font there is no context and each width is 0; when GetDC fails, widths are
    // still asked of the font, but drawing has no context to work with.
    DEVICE(TEXT_LAYOUT& layout, bool drawing) : m_Font(layout.MeasuringFont())
    {
        m_Widths.fill(-1);
        if (!m_Font)
            return;
        m_Context = m_Font->GetDeviceContext();
        if (!m_Context)
        {
            IDirectDrawSurface7* surface = layout.m_Surface.m_Surface;
            HDC context = nullptr;
            if (surface && SUCCEEDED(surface->GetDC(&context)) && context)
            {
                m_Surface = surface;
                m_Context = context;
                // The font gets the context before any width is asked, so a nested DEVICE finds it
                // there and does not call GetDC again on a surface whose context is still out.
                m_Font->SetDeviceContext(context);
                m_Previous = SelectObject(context, m_Font->GetHandle());
            }
        }
        if (drawing && m_Context)
        {
            // The font colour keeps red in its high byte, while a COLORREF keeps red in the low
            // one: 0xFF8000 becomes RGB(255, 128, 0), which is 0x0080FF.
            const uint32_t rgb = m_Font->GetColour();
            m_Colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            SetTextColor(m_Context, m_Colour);
            SetBkMode(m_Context, TRANSPARENT);
        }
    }
    // Undoes only what this pass took, in reverse: the old object goes back into the context, the
    // font forgets the context, then the surface takes it back. Releasing first would leave the
    // font holding a dead handle.
    ~DEVICE()
    {
        if (!m_Surface)
            return;
        SelectObject(m_Context, m_Previous);
        m_Font->SetDeviceContext(nullptr);
        m_Surface->ReleaseDC(m_Context);
    }
    DEVICE(const DEVICE&) = delete;
    DEVICE& operator=(const DEVICE&) = delete;

    bool HasFont() const { return m_Font != nullptr; }
    HDC Context() const { return m_Context; }
    COLORREF Colour() const { return m_Colour; }
    int32_t Width(char character)
    {
        // The cast keeps characters above 127 from becoming negative indices. A negative entry
        // means "not asked yet", so the font's answer is raised to at least 0 before it is stored;
        // otherwise a negative width would be asked for again each time.
        int32_t& width = m_Widths[uint8_t(character)];
        if (width < 0)
            width = m_Font ? std::max(0, m_Font->GetCharWidth(character)) : 0;
        return width;
    }

private:
    INTERFACE_FONT* m_Font = nullptr;
    HDC m_Context = nullptr;
    IDirectDrawSurface7* m_Surface = nullptr; // set when this pass took the context
    // Only meaningful while m_Surface is set; the destructor selects it back.
    HGDIOBJ m_Previous = nullptr;
    COLORREF m_Colour = 0;
    std::array<int32_t, 256> m_Widths{};
};

namespace
{
bool IsBlankOrNewline(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// One step of the markup depth: runs nest, a newline ends every open run, and
// a "]" with no run open leaves the depth at 0.
void StepDepth(char c, int32_t& depth)
{
    if (c == '[')
        ++depth;
    else if (c == ']')
        depth = std::max(0, depth - 1);
    else if (c == '\n')
        depth = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Runs

int32_t TEXT_LAYOUT::SkipRun(int32_t index) const
{
    // Expects a "[" at the index and returns the index after its matching "]". In "[a[b]c]d" from
    // 0 the inner "]" only brings the depth back to 1, and the result is 7. An unclosed run ends
    // at its newline, which is not consumed, or at the end of the text.
    int32_t depth = 0;
    for (int32_t i = index; i < m_Length; ++i)
    {
        const char c = m_Text[i];
        if (c == '\n')
            return i;
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return i + 1;
    }
    return m_Length;
}

int32_t TEXT_LAYOUT::SkipRuns(int32_t index) const
{
    // SkipRun moves past at least the "[" it starts on, so adjoining runs are passed one by one
    // and the loop ends.
    while (index < m_Length && m_Text[index] == '[')
        index = SkipRun(index);
    return index;
}

int32_t TEXT_LAYOUT::RunStartBefore(int32_t closeIndex) const
{
    // The mirror of SkipRun: expects a "]" at closeIndex and counts brackets backwards to the "["
    // that matches it. A newline or the start of the text reached first gives -1, and callers then
    // treat the "]" as an ordinary character.
    int32_t depth = 0;
    for (int32_t i = closeIndex; i >= 0; --i)
    {
        const char c = m_Text[i];
        if (c == '\n')
            return -1;
        if (c == ']')
            ++depth;
        else if (c == '[' && --depth == 0)
            return i;
    }
    return -1;
}

int32_t TEXT_LAYOUT::SkipLeadingMarkup() const { return m_Text ? SkipRuns(0) : 0; }

// ---------------------------------------------------------------------------
// Lines

void TEXT_LAYOUT::Relayout()
{
    DEVICE device(*this, false);
    RelayoutWith(device, 0, false);
}

void TEXT_LAYOUT::Relayout(int32_t index)
{
    DEVICE device(*this, false);
    RelayoutWith(device, index, true);
}

void TEXT_LAYOUT::RelayoutWith(DEVICE& device, int32_t index, bool fromIndex)
{
    // The edit record is read and then reset before anything can return early. If there is no text
    // or font, m_StartsValid stays false, and the next relayout cannot reuse starts that were
    // never rebuilt.
    const bool resumable = m_StartsValid && m_EditHigh >= 0;
    const int32_t editHigh = m_EditHigh;
    const int32_t editDelta = m_EditDelta;
    m_StartsValid = false;
    m_EditHigh = -1;
    m_EditDelta = 0;
    if (!m_Text || !device.HasFont())
    {
        m_LineStarts.Clear();
        return;
    }

    int32_t start = 0;
    std::vector<int32_t> oldStarts; // the old starts after the edited line
    const int32_t count = m_LineStarts.GetCount();
    if (fromIndex && count > 0)
    {
        // Each break of a paragraph hangs on the one before it (with a face of
        // varying widths a character typed on one line can move a break
        // several lines up), so the paragraph is laid out again from its
        // first line. The text before the edited index is as it was, and so
        // are the line starts there.
        start = std::clamp(index, 0, m_Length);
        while (start > 0 && m_Text[start - 1] != '\n')
            --start;
        const int32_t* begin = m_LineStarts.begin();
        const int32_t* end = m_LineStarts.end();
        // Starts before the paragraph stay in the list. Those after it are copied to oldStarts,
        // still in indices from before the edit, and this must happen before RemoveRange drops
        // them. The paragraph's own start is left out of the copy because it is appended again
        // below.
        const int32_t* first = std::lower_bound(begin, end, start);
        const int32_t line = int32_t(first - begin);
        if (resumable)
            oldStarts.assign(first != end && *first == start ? first + 1 : first, end);
        m_LineStarts.RemoveRange(line, count - line);
    }
    else
        m_LineStarts.Clear();
    // Appended even for an empty text, so a layout with text and a font has at least one line for
    // the caret to stand on.
    m_LineStarts.Append(start);
    m_StartsValid = true;
    // A single-line layout looks for no breaks, neither by width nor at newlines.
    if (m_Flags & TEXT_LAYOUT_SINGLE_LINE)
        return;

    // One pixel stays free on each side, matching the pen, which starts at x = 1 when lines are
    // drawn and hit-tested. A width of 100 leaves 98 for text.
    const int32_t limit = m_Width - 2;
    int32_t width = 0;
    int32_t depth = 0;
    int32_t lineStart = start;
    // The index just after the last blank seen outside markup, where the line may break. While it
    // equals lineStart, the line has no such blank.
    int32_t candidate = start;
    for (int32_t i = start; i < m_Length;)
    {
        const char c = m_Text[i];
        if (c == '\n')
        {
            depth = 0;
            width = 0;
            lineStart = candidate = i + 1;
            m_LineStarts.Append(lineStart);
            // Past the edited text a line after a newline is laid out as it
            // was before the edit, and so is every line after it.
            if (resumable && i >= editHigh)
            {
                // Translates the new start into an index from before the edit. After inserting 3
                // characters, a newline at 20 gives a start of 21, which was 18. If 18 was a start
                // then, the later old starts are taken over with 3 added and no further text is
                // measured.
                const int32_t before = lineStart - editDelta;
                auto found = std::lower_bound(oldStarts.begin(), oldStarts.end(), before);
                if (found != oldStarts.end() && *found == before)
                {
                    for (++found; found != oldStarts.end(); ++found)
                        m_LineStarts.Append(*found + editDelta);
                    return;
                }
            }
            ++i;
        }
        else if (c == ' ')
        {
            // Blanks inside a run have no width and offer no break. A blank outside adds width but
            // never breaks the line itself, so trailing blanks may hang over the limit; the next
            // visible character then starts the new line.
            if (depth == 0)
            {
                width += device.Width(m_MaskCharacter ? m_MaskCharacter : ' ');
                candidate = i + 1;
            }
            ++i;
        }
        else if (c == '[')
        {
            // A picture widens the line without a limit check of its own. The next visible
            // character finds the overflow and breaks the line there or after the last blank, in
            // which case the picture is measured again on the new line.
            width += PictureWidthAt(i);
            ++depth;
            ++i;
        }
        else if (c == ']')
        {
            depth = std::max(0, depth - 1);
            ++i;
        }
        else if (depth == 0)
        {
            const int32_t w = device.Width(m_MaskCharacter ? m_MaskCharacter : c);
            width += w;
            if (width <= limit || i == lineStart)
            {
                // A first character wider than the layout keeps its line.
                ++i;
                continue;
            }
            // With a limit of 98 and characters 10 wide, the tenth overflows. "abcdefghijk" breaks
            // at index 9, and the new line starts with that character's width already counted.
            if (candidate == lineStart || candidate >= i)
            {
                // No blank on the line: break at the character that overflows.
                m_LineStarts.Append(i);
                lineStart = candidate = i;
                width = w;
                ++i;
            }
            else
            {
                // Break after the last blank that fits and measure the rest of
                // the word again on the new line.
                m_LineStarts.Append(candidate);
                // "abcd efghijk" overflows at index 9 as well, but breaks at 5 and goes back
                // there. The candidate was noted outside markup, so depth 0 is right. It now
                // equals lineStart, so the same blank cannot be chosen again and the loop moves
                // on.
                lineStart = candidate;
                width = 0;
                depth = 0;
                i = candidate;
            }
        }
        else
            ++i;
    }
}

int32_t TEXT_LAYOUT::LineOfPosition(int32_t index) const
{
    const int32_t count = m_LineStarts.GetCount();
    if (!m_Text || count == 0)
        return 0;
    const int32_t* first = m_LineStarts.begin();
    const int32_t* after = std::upper_bound(first, m_LineStarts.end(), index);
    return after == first ? 0 : int32_t(after - first) - 1;
}

int32_t TEXT_LAYOUT::GetLineStart(int32_t line) const
{
    if (!m_Text || line < 0 || line >= m_LineStarts.GetCount())
        return 0;
    // Between an edit and its relayout the stored starts can lie beyond a shortened text, hence
    // the cut to m_Length.
    return std::min(m_LineStarts[line], m_Length);
}

// The end of a line: the next line's start, or the end of the text.
static int32_t LineEndOf(const GROWABLE_ARRAY<int32_t>& starts, int32_t line, int32_t length)
{
    return line + 1 < starts.GetCount() ? std::min(starts[line + 1], length) : length;
}

int32_t TEXT_LAYOUT::LineEndBeforeNewlines(int32_t line) const
{
    const int32_t start = GetLineStart(line);
    int32_t end = LineEndOf(m_LineStarts, line, m_Length);
    // Keeps a hit test or LineEnd in front of the newline, not behind it on the next line. A line
    // holding only a newline ends at its own start.
    while (end > start && m_Text[end - 1] == '\n')
        --end;
    return end;
}

int32_t TEXT_LAYOUT::MeasureTextWith(DEVICE& device, const char* text, int32_t count)
{
    int32_t width = 0;
    int32_t depth = 0;
    // Stops at count or at the terminating zero, whichever comes first, so MeasureText can pass
    // INT32_MAX. A newline counts as a blank and other control characters have no width.
    for (int32_t i = 0; i < count && text[i]; ++i)
    {
        char c = text[i];
        StepDepth(c, depth);
        if (c == '[' || c == ']' || depth != 0)
            continue;
        if (c == '\n')
            c = ' ';
        if (uint8_t(c) < 32)
            continue;
        width += device.Width(m_MaskCharacter ? m_MaskCharacter : c);
    }
    return width;
}

int32_t TEXT_LAYOUT::MeasureText(const char* text)
{
    DEVICE device(*this, false);
    if (!text || !device.HasFont())
        return 0;
    return MeasureTextWith(device, text, INT32_MAX);
}

int32_t TEXT_LAYOUT::MeasurePrefix(const char* text, int32_t n)
{
    DEVICE device(*this, false);
    if (!text || !device.HasFont())
        return 0;
    int32_t width = 0;
    int32_t count = 0;
    // n works as the index of the last visible character to include: n = 2 measures three. Markup
    // and control characters are not counted, and a run here reaches to the first "]" without
    // following nesting. m_MeasuredCount then tells how many characters were measured; the early
    // return above leaves it unchanged.
    for (const char* p = text; *p && count <= n;)
    {
        if (*p == '[')
        {
            while (*p && *p != ']')
                ++p;
            if (*p)
                ++p;
            continue;
        }
        if (uint8_t(*p) >= 32)
        {
            width += device.Width(m_MaskCharacter ? m_MaskCharacter : *p);
            ++count;
        }
        ++p;
    }
    m_MeasuredCount = count;
    return width;
}

int32_t TEXT_LAYOUT::SingleLineOffsetX(DEVICE& device, int32_t line)
{
    if (!(m_Flags & TEXT_LAYOUT_SINGLE_LINE) || !(m_Flags & (TEXT_LAYOUT_RIGHT_JUSTIFIED | TEXT_LAYOUT_CENTRED)))
        return 0;
    const int32_t start = GetLineStart(line);
    // In a layout 100 wide, a text of 38 is shifted by 30 when centred and by 60 when
    // right-justified, the 2 being the side margins. Text too wide for the layout gets 0 and so
    // starts at the left edge.
    const int32_t w = MeasureTextWith(device, m_Text + start, LineEndOf(m_LineStarts, line, m_Length) - start);
    if (m_Flags & TEXT_LAYOUT_CENTRED)
        return std::max(0, (m_Width - w - 2) / 2);
    return std::max(0, m_Width - w - 2);
}

int32_t TEXT_LAYOUT::SingleLineOffsetY() const
{
    if (!(m_Flags & TEXT_LAYOUT_SINGLE_LINE))
        return 0;
    // Not clamped: a line of 16 in a height of 20 starts at 2, but in a height of 12 it starts at
    // -2 and is cut evenly at top and bottom.
    return (m_Height - LineHeight()) / 2;
}

// ---------------------------------------------------------------------------
// Hit tests

int32_t TEXT_LAYOUT::PositionAtWith(DEVICE& device, int32_t x, int32_t y)
{
    if (!m_Text || !device.HasFont())
        return 0;
    // Works in layout coordinates. A point above the text gives index 0, one below the last line
    // the end of the text.
    y -= SingleLineOffsetY();
    if (y < 0)
        return 0;
    const int32_t line = y / LineHeight();
    if (line >= GetLineCount())
        return m_Length;
    const int32_t start = GetLineStart(line);
    const int32_t end = LineEndBeforeNewlines(line);
    int32_t pen = 1 + SingleLineOffsetX(device, line);
    int32_t depth = 0;
    for (int32_t i = start; i < end; ++i)
    {
        char c = m_Text[i];
        // The pen jumps over the picture before the next character is tested, so a point on a
        // picture gives the first visible character after its run, or the line's end.
        if (c == '[')
            pen += PictureWidthAt(i);
        StepDepth(c, depth);
        if (c == '[' || c == ']' || depth != 0)
            continue;
        if (c == '\n')
            c = ' ';
        const int32_t w = c == 1 ? 0 : device.Width(m_MaskCharacter ? m_MaskCharacter : c);
        // The nearer edge wins. For a character 10 wide at pen 21, an x up to 26 gives its own
        // index; 27 goes on to the next.
        if (pen + w / 2 >= x)
            return i;
        pen += w;
    }
    return end;
}

int32_t TEXT_LAYOUT::PositionAt(int32_t x, int32_t y)
{
    DEVICE device(*this, false);
    return PositionAtWith(device, x, y);
}

int32_t TEXT_LAYOUT::PositionAtView(int32_t x, int32_t y)
{
    return PositionAt(x, y + m_FirstLine * LineHeight());
}

POINT TEXT_LAYOUT::PointOfPositionWith(DEVICE& device, int32_t index)
{
    if (!m_Text || !device.HasFont() || GetLineCount() == 0)
        return POINT{0, 0};
    const int32_t line = LineOfPosition(index);
    const int32_t start = GetLineStart(line);
    POINT point{1 + SingleLineOffsetX(device, line), line * LineHeight() + SingleLineOffsetY()};
    int32_t depth = 0;
    // Adds up the same widths as PositionAtWith, so the two agree on where a character begins. The
    // result is the left edge of the character at the index, in layout coordinates.
    for (int32_t i = start; i < std::min(index, m_Length); ++i)
    {
        char c = m_Text[i];
        if (c == '[')
            point.x += PictureWidthAt(i);
        StepDepth(c, depth);
        if (c == '[' || c == ']' || depth != 0 || c == 1)
            continue;
        if (c == '\n')
            c = ' ';
        point.x += device.Width(m_MaskCharacter ? m_MaskCharacter : c);
    }
    return point;
}

POINT TEXT_LAYOUT::PointOfPosition(int32_t index)
{
    DEVICE device(*this, false);
    return PointOfPositionWith(device, index);
}

const TEXT_LAYOUT_PICTURE* TEXT_LAYOUT::PictureAtPoint(int32_t x, int32_t y, int32_t* runIndex)
{
    DEVICE device(*this, false);
    if (!m_Text || !device.HasFont() || m_Pictures.empty())
        return nullptr;
    // Takes view coordinates: the scrolled-off lines are added and the vertical centring removed,
    // after which y compares directly with line * LineHeight().
    y += m_FirstLine * LineHeight() - SingleLineOffsetY();
    if (y < 0)
        return nullptr;
    const int32_t line = y / LineHeight();
    if (line >= GetLineCount())
        return nullptr;
    const int32_t top = line * LineHeight();
    const int32_t start = GetLineStart(line);
    const int32_t end = LineEndBeforeNewlines(line);
    int32_t pen = 1 + SingleLineOffsetX(device, line);
    int32_t depth = 0;
    for (int32_t i = start; i < end; ++i)
    {
        char c = m_Text[i];
        if (c == '[')
        {
            for (const auto& entry : m_Pictures)
            {
                // The run's text only has to begin with the name, in any case: "pic" matches "[PIC
                // 12]". Several names can match one run, and their pictures then stand side by
                // side, so the search goes on after a match that the point misses. runIndex is
                // written only on a hit.
                const std::string& name = entry->m_Name;
                if (name.empty() || !entry->m_Picture || !entry->m_Shown ||
                    strncasecmp(m_Text + i + 1, name.c_str(), name.size()) != 0)
                    continue;
                const int32_t w = entry->m_Picture->m_Width + 1;
                if (x >= pen && x < pen + w && y >= top && y < top + entry->m_Picture->m_Height)
                {
                    if (runIndex)
                        *runIndex = i;
                    return entry.get();
                }
                pen += w;
            }
        }
        StepDepth(c, depth);
        if (c == '[' || c == ']' || depth != 0 || c == 1)
            continue;
        if (c == '\n')
            c = ' ';
        pen += device.Width(m_MaskCharacter ? m_MaskCharacter : c);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Movements

int32_t TEXT_LAYOUT::CharLeft(int32_t index) const
{
    if (!m_Text || index <= 0 || index > m_Length)
        return index;
    int32_t i = index - 1;
    // A run is passed as a whole, with the character before it.
    while (m_Text[i] == ']')
    {
        // In "ab[c]d" a step left from 5 meets the "]" at 4, finds its "[" at 2 and lands on 1. A
        // run at the very start of the text gives 0, and a "]" without a "[" on its line is
        // stepped over like any character.
        const int32_t open = RunStartBefore(i);
        if (open < 0)
            break;
        if (open == 0)
            return 0;
        i = open - 1;
    }
    return i;
}

int32_t TEXT_LAYOUT::CharRight(int32_t index) const
{
    if (!m_Text || index < 0 || index >= m_Length)
        return index;
    // Runs are skipped both before and after the one character passed, so the caret comes to rest
    // in front of something visible. In "ab[c]d" a step right from 1 gives 5, the reverse of
    // CharLeft's example.
    int32_t i = SkipRuns(index);
    if (i < m_Length)
        ++i;
    return SkipRuns(i);
}

int32_t TEXT_LAYOUT::WordLeft(int32_t index) const
{
    if (!m_Text || index < 0 || index > m_Length)
        return index;
    int32_t i = index;
    // Blanks before the index go first, then the word before them: in "one two", 7 leads to 4 and
    // 4 leads to 0.
    while (i > 0 && IsBlankOrNewline(m_Text[i - 1]))
        --i;
    while (i > 0 && !IsBlankOrNewline(m_Text[i - 1]))
    {
        if (m_Text[i - 1] == ']')
        {
            const int32_t open = RunStartBefore(i - 1);
            if (open >= 0)
            {
                i = std::max(0, open - 1);
                continue;
            }
        }
        --i;
    }
    return i;
}

int32_t TEXT_LAYOUT::WordRight(int32_t index) const
{
    if (!m_Text || index < 0 || index > m_Length)
        return index;
    int32_t i = index;
    // A run is passed whole, so a blank inside it does not end the word: in "ab[x y]c d" index 0
    // leads to 9, the start of "d". The blanks after the word are passed too.
    while (i < m_Length && !IsBlankOrNewline(m_Text[i]))
        i = m_Text[i] == '[' ? SkipRun(i) : i + 1;
    while (i < m_Length && IsBlankOrNewline(m_Text[i]))
        ++i;
    return i;
}

int32_t TEXT_LAYOUT::LineStart(int32_t index) const
{
    if (!m_Text || index < 0 || index > m_Length || GetLineCount() == 0)
        return index;
    // Leading runs are passed, so on a line that begins with "[b]text" the caret lands before the
    // "t".
    return SkipRuns(GetLineStart(LineOfPosition(index)));
}

int32_t TEXT_LAYOUT::LineEnd(int32_t index) const
{
    if (!m_Text || index < 0 || index > m_Length || GetLineCount() == 0)
        return index;
    return SkipRuns(LineEndBeforeNewlines(LineOfPosition(index)));
}

int32_t TEXT_LAYOUT::MoveToLine(int32_t index, int32_t line)
{
    DEVICE device(*this, false);
    // A line outside the text leaves the index alone, which is what makes LineUp on the first line
    // and LineDown on the last do nothing.
    if (!m_Text || !device.HasFont() || index < 0 || index > m_Length || line < 0 || line >= GetLineCount())
        return index;
    // Keeps the horizontal pixel position, not the character count. The x comes from the current
    // index each time, so after crossing a short line the caret keeps that line's column.
    // SingleLineOffsetY is added below because PositionAtWith takes it off again.
    const POINT point = PointOfPositionWith(device, index);
    const int32_t found = PositionAtWith(device, point.x, line * LineHeight() + SingleLineOffsetY());
    return SkipRuns(found);
}

int32_t TEXT_LAYOUT::LineUp(int32_t index) { return MoveToLine(index, LineOfPosition(index) - 1); }

int32_t TEXT_LAYOUT::LineDown(int32_t index) { return MoveToLine(index, LineOfPosition(index) + 1); }

int32_t TEXT_LAYOUT::PageUpCaret(int32_t index)
{
    return MoveToLine(index, std::max(0, LineOfPosition(index) - (m_VisibleLines - 1)));
}

int32_t TEXT_LAYOUT::PageDownCaret(int32_t index)
{
    // With no lines at all the target becomes -1, which MoveToLine refuses.
    return MoveToLine(index, std::min(GetLineCount() - 1, LineOfPosition(index) + (m_VisibleLines - 1)));
}

// ---------------------------------------------------------------------------
// Search

int32_t TEXT_LAYOUT::LineOfText(const char* text) const
{
    if (!m_Text || !text || !*text)
        return 0;
    // Searches the raw buffer, so unlike Find it is case-sensitive and also matches inside markup.
    // A result of 0 means either the first line or not found.
    const char* found = std::strstr(m_Text, text);
    return found ? LineOfPosition(int32_t(found - m_Text)) : 0;
}

int32_t TEXT_LAYOUT::Find(const char* text) const
{
    if (!m_Text || !text || !*text)
        return -1;
    std::string search(text);
    for (char& c : search)
        c = char(std::tolower(uint8_t(c)));
    const int32_t length = int32_t(std::min<size_t>(search.size(), size_t(INT32_MAX)));
    auto lower = [](char c) { return char(std::tolower(uint8_t(c))); };

    // Starting behind the selection makes repeated searches move on: a match of "cat" at 10 sets
    // the end to 13, and the next search begins there. The second pass restarts from 0, so it can
    // come back to the match already selected.
    int32_t from = m_SelectionEnd >= 0 ? m_SelectionEnd : (m_Caret >= 0 ? m_Caret : 0);
    from = std::clamp(from, 0, m_Length);
    for (int pass = 0; pass < 2; ++pass)
    {
        int32_t depth = 0;
        for (int32_t i = from; i < m_Length; ++i)
        {
            const char c = m_Text[i];
            StepDepth(c, depth);
            if (c == '[' || c == ']' || depth != 0)
                continue;
            // The length test also keeps the inner loop's m_Text[i + k] within the text.
            if (lower(c) != search[0] || m_Length - i < length)
                continue;
            // Markup is not skipped inside a match.
            int32_t k = 1;
            while (k < length && lower(m_Text[i + k]) == search[size_t(k)])
                ++k;
            if (k == length)
                return i;
        }
        if (from == 0)
            break;
        from = 0;
    }
    return -1;
}

bool TEXT_LAYOUT::FindAndSelect(const char* text)
{
    const int32_t found = Find(text);
    if (found < 0)
        return false;
    m_SelectionAnchor = found;
    // Safe to measure here, since Find returns an index only for a text that is not null or empty.
    // The end is exclusive, as GetSelection reports it.
    m_SelectionEnd = found + int32_t(std::strlen(text));
    m_Caret = found;
    const int32_t line = std::min(LineOfPosition(found), GetLineCount() - m_VisibleLines);
    if (line >= m_VisibleLines)
        m_FirstLine = line;
    MarkDirty();
    BlitToTarget();
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

void TEXT_LAYOUT::DrawLine(int32_t row)
{
    DEVICE device(*this, true);
    DrawLineWith(device, row);
}

void TEXT_LAYOUT::DrawVisibleLines()
{
    // One device serves all rows, so the context is taken once and widths already asked are reused
    // from line to line.
    DEVICE device(*this, true);
    if (m_Flags & TEXT_LAYOUT_SINGLE_LINE)
    {
        if (GetLineCount() > 0)
            DrawLineWith(device, 0);
        return;
    }
    for (int32_t row = 0; row < m_VisibleLines && m_FirstLine + row < GetLineCount(); ++row)
        DrawLineWith(device, row);
}

void TEXT_LAYOUT::DrawLineWith(DEVICE& device, int32_t row)
{
    const HDC context = device.Context();
    // Rows count from the first visible line, so y below is a position in the surface and not in
    // the whole text.
    const int32_t line = m_FirstLine + row;
    if (!m_Text || !context || line < 0 || line >= GetLineCount())
        return;
    const int32_t lineHeight = LineHeight();
    const int32_t start = GetLineStart(line);
    const int32_t end = LineEndOf(m_LineStarts, line, m_Length);
    int32_t x = 1 + SingleLineOffsetX(device, line);
    const int32_t y = row * lineHeight + SingleLineOffsetY();

    const COLORREF colour = device.Colour();
    // Selected characters swap roles: the font colour fills the cell and its complement draws the
    // letter, for instance 0xFF7F00 on 0x0080FF.
    const COLORREF inverted = colour ^ 0xFFFFFFu;
    int32_t selectionStart = 0, selectionEnd = 0;
    const bool selection = GetSelection(selectionStart, selectionEnd);
    // The selection is half-open, so a caret at its start is hidden while one at its end is still
    // drawn.
    const bool caretInSelection = selection && m_Caret >= selectionStart && m_Caret < selectionEnd;
    // Shifts the bar left by half its width, so that it straddles the boundary between two
    // characters.
    const int32_t halfBar = device.Width('|') / 2;
    std::vector<int32_t> carets; // drawn last, over the text

    int32_t depth = 0;
    for (int32_t i = start; i < end; ++i)
    {
        char c = m_Text[i];
        if (c == '\n')
        {
            // A newline closes any open run and is then drawn as a blank, so a selected line break
            // shows as a highlighted cell.
            depth = 0;
            c = ' ';
        }
        // Tested before the character is skipped or drawn, so a caret in front of a run or of a
        // character without width still shows. Inside a run the depth is not 0 and no caret
        // appears.
        if (m_CaretShown && i == m_Caret && depth == 0 && !caretInSelection)
            carets.push_back(x - halfBar);
        if (c == 1)
            continue;
        if (c == '[')
        {
            for (const auto& entry : m_Pictures)
            {
                const std::string& name = entry->m_Name;
                if (name.empty() || !entry->m_Picture || !entry->m_Shown ||
                    strncasecmp(m_Text + i + 1, name.c_str(), name.size()) != 0)
                    continue;
                SURFACE& picture = *entry->m_Picture;
                HDC source = nullptr;
                if (picture.m_Surface && SUCCEEDED(picture.m_Surface->GetDC(&source)) && source)
                {
                    BitBlt(context, x, y, picture.m_Width, picture.m_Height, source, 0, 0, SRCCOPY);
                    picture.m_Surface->ReleaseDC(source);
                }
                // The text moves along even when the picture's context could not be had, so a
                // failed copy leaves a gap and does not shift the line.
                x += picture.m_Width;
            }
            ++depth;
            continue;
        }
        if (c == ']')
        {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (depth != 0 || uint8_t(c) < 32)
            continue;
        const char shown = m_MaskCharacter ? m_MaskCharacter : c;
        if (selection && i >= selectionStart && i < selectionEnd)
        {
            SetTextColor(context, inverted);
            SetBkColor(context, colour);
            SetBkMode(context, OPAQUE);
            TextOutA(context, x, y, &shown, 1);
            // Colour and mode go back at once, because the next unselected character and the caret
            // bar rely on the transparent setting made by DEVICE.
            SetTextColor(context, colour);
            SetBkMode(context, TRANSPARENT);
        }
        else
            TextOutA(context, x, y, &shown, 1);
        x += device.Width(shown);
    }
    // The caret after the last character of the text.
    if (m_CaretShown && (end == start || line == GetLineCount() - 1) && m_Caret == end)
        carets.push_back(x - halfBar);
    // Drawn after the whole line, since the opaque cell of a selected character could otherwise
    // paint over half of the bar.
    for (const int32_t caretX : carets)
        TextOutA(context, caretX, y, "|", 1);
}
