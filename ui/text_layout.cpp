// TEXT_LAYOUT: set-up, the text buffer and its edits, caret and selection,
// scrolling, markup runs and inline pictures, and output to surfaces and
// textures. Measuring, line breaking, movements and drawing are in
// ui/text_layout_geometry.cpp.
#include "ui/text_layout.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "image/surface_transfer.h"
#include "ui/interface_font.h"

namespace
{
// Keeps one zero-terminated text in an ARRAY_STORAGE block, edits, searches and scrolls it, and
// draws it on a surface. Square brackets enclose markup, which stays in the buffer but is left out
// by GetText. Line starts are a cache: m_StartsValid tells whether they can be used, and NoteEdit
// records the span changed since they were made. Inserting and deleting do not mark the layout for
// redrawing, so the caller has to see to that; SetText and the font setters do it themselves.
// Output methods call Render before they copy the surface.
INTERFACE_FONT* s_DefaultOverrideFont = nullptr;

// Gives null instead of throwing when memory runs out, so callers must test the result.
std::unique_ptr<char[]> NewString(size_t bytes)
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
}

std::unique_ptr<char[]> CopyOf(const char* text, size_t length)
{
    std::unique_ptr<char[]> copy = NewString(length + 1);
    if (copy)
    {
        std::memcpy(copy.get(), text, length);
        copy[length] = 0;
    }
    return copy;
}
} // namespace

// The default is read when a layout is constructed, so a change does not reach existing layouts; a
// copy takes its source's override font instead.
void TEXT_LAYOUT::SetDefaultOverrideFont(INTERFACE_FONT* font) { s_DefaultOverrideFont = font; }
INTERFACE_FONT* TEXT_LAYOUT::GetDefaultOverrideFont() { return s_DefaultOverrideFont; }

// If the allocation fails, m_Text stays without a block, and the methods that read or edit the
// text test for that.
TEXT_LAYOUT::TEXT_LAYOUT() : m_OverrideFont(s_DefaultOverrideFont)
{
    m_Text = static_cast<char*>(ARRAY_STORAGE::Allocate(TEXT_LAYOUT_BLOCK));
    if (m_Text)
    {
        m_Text[0] = 0;
        m_Capacity = TEXT_LAYOUT_BLOCK;
    }
}

// Gives the copy its own text block and surface. The selection and the inline pictures are not
// taken over.
TEXT_LAYOUT::TEXT_LAYOUT(const TEXT_LAYOUT& source)
    : m_Caret(source.m_Caret), m_TargetRect(source.m_TargetRect), m_Width(source.m_Width),
      m_Height(source.m_Height), m_BackgroundColour(source.m_BackgroundColour), m_FirstLine(source.m_FirstLine),
      m_VisibleLines(source.m_VisibleLines), m_MeasuredCount(source.m_MeasuredCount),
      m_CaretShown(source.m_CaretShown), m_MaskCharacter(source.m_MaskCharacter), m_Font(source.m_Font),
      m_OverrideFont(source.m_OverrideFont)
{
    if (source.m_Text)
    {
        m_Text = static_cast<char*>(ARRAY_STORAGE::Allocate(size_t(source.m_Capacity)));
        if (m_Text)
        {
            // The extra byte is the closing zero.
            std::memcpy(m_Text, source.m_Text, size_t(source.m_Length) + 1);
            m_Length = source.m_Length;
            m_Capacity = source.m_Capacity;
        }
    }
    // Comes last because Create lays out the text, which must be in place by then. It also resets
    // the target to null and the target rectangle to the layout's own size, so a copy is not tied
    // to the source's target.
    Create(source.m_Width, source.m_Height, source.m_Flags);
}

TEXT_LAYOUT::~TEXT_LAYOUT() { ARRAY_STORAGE::Free(m_Text); }

// ---------------------------------------------------------------------------
// Setting up

void TEXT_LAYOUT::Create(int32_t width, int32_t height, int32_t flags)
{
    m_Surface.Release();
    m_Surface.Create(SURFACE_CONVERT_TO_DISPLAY, width, height);
    m_Surface.FillRect(0, m_BackgroundColour, 0, 0, -1, -1);
    m_Width = width;
    m_Height = height;
    // Replaces all earlier flags, so a redraw still pending is forgotten unless the flags passed
    // in carry it.
    m_Flags = flags | TEXT_LAYOUT_SET_UP;
    m_Target = nullptr;
    m_TargetRect = RECT{0, 0, width, height};
    // Needs the new m_Height, so it has to follow the assignments above.
    UpdateVisibleLines();
    // The old line starts were made for another width.
    m_StartsValid = false;
    // Without a text or a usable font the starts simply stay invalid.
    if (m_Text && MeasuringFont())
    {
        Relayout();
        MarkDirty();
    }
}

// Takes the edges of a rectangle on the target; the own surface gets only its size. The target is
// kept as a plain pointer and must outlive its use by BlitToTarget.
void TEXT_LAYOUT::CreateForTarget(int32_t flags, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  SURFACE* target, uint32_t backgroundColour)
{
    m_Surface.Release();
    m_Surface.Create(0, right - left, bottom - top);
    m_Width = right - left;
    m_Height = bottom - top;
    // The redraw flag is set here, so the first Render fills and draws the new surface even if no
    // layout was possible.
    m_Flags = flags | TEXT_LAYOUT_SET_UP | TEXT_LAYOUT_REDRAW_DUE;
    m_Target = target;
    m_TargetRect = RECT{left, top, right, bottom};
    m_BackgroundColour = backgroundColour;
    UpdateVisibleLines();
    m_StartsValid = false;
    if (m_Text && MeasuringFont())
        Relayout();
}

INTERFACE_FONT* TEXT_LAYOUT::MeasuringFont() const
{
    // The override font wins whenever it is set: if its height is 0 the result is null, with no
    // falling back to m_Font. Callers can therefore rely on a positive height.
    INTERFACE_FONT* font = m_OverrideFont ? m_OverrideFont : m_Font;
    return font && font->GetHeight() > 0 ? font : nullptr;
}

int32_t TEXT_LAYOUT::LineHeight() const
{
    const INTERFACE_FONT* font = MeasuringFont();
    return font ? font->GetHeight() : 0;
}

void TEXT_LAYOUT::UpdateVisibleLines()
{
    const int32_t lineHeight = LineHeight();
    // Only whole lines count: a height of 100 with lines of 16 gives 6. At least one line is
    // reported, so paging always moves and the division in LineHeight's absence is avoided.
    m_VisibleLines = lineHeight > 0 ? std::max(1, m_Height / lineHeight) : 1;
}

void TEXT_LAYOUT::SetFont(INTERFACE_FONT* font)
{
    m_Font = font;
    UpdateVisibleLines();
    // Without a measuring font the starts are emptied: none of them would hold.
    Relayout();
    MarkDirty();
}

void TEXT_LAYOUT::SetOverrideFont(INTERFACE_FONT* font)
{
    m_OverrideFont = font;
    UpdateVisibleLines();
    Relayout();
    MarkDirty();
}

// Other characters may have other widths, so the lines are broken again. The stored text does not
// change, and GetText still returns the real characters.
void TEXT_LAYOUT::SetMaskCharacter(char character)
{
    m_MaskCharacter = character;
    Relayout();
    MarkDirty();
}

// ---------------------------------------------------------------------------
// Text

void TEXT_LAYOUT::SetText(const char* text)
{
    // The old text goes first, so if the new allocation fails the layout is left with no text
    // block and length 0.
    ARRAY_STORAGE::Free(m_Text);
    m_Text = nullptr;
    m_Length = 0;
    m_Capacity = 0;
    m_Caret = 0;
    ClearSelection();
    m_FirstLine = 0;

    size_t length = 0;
    if (text)
    {
        // Counts what will be kept, without carriage returns, and stops at the maximum length;
        // anything beyond is dropped. The copying loop below must use the same test to fit the
        // block.
        for (const char* p = text; *p && length < size_t(TEXT_LAYOUT_MAX_LENGTH); ++p)
            if (*p != '\r')
                ++length;
    }
    m_Text = static_cast<char*>(ARRAY_STORAGE::Allocate(length + TEXT_LAYOUT_BLOCK));
    if (m_Text)
    {
        size_t kept = 0;
        for (const char* p = text; p && *p && kept < length; ++p)
            if (*p != '\r')
                m_Text[kept++] = *p;
        m_Text[kept] = 0;
        m_Length = int32_t(kept);
        m_Capacity = int32_t(length) + TEXT_LAYOUT_BLOCK;
    }
    Relayout();
    MarkDirty();
}

void TEXT_LAYOUT::Clear()
{
    // The new block is obtained before the old one is freed, so a failure still leaves a usable
    // buffer.
    char* text = static_cast<char*>(ARRAY_STORAGE::Allocate(TEXT_LAYOUT_BLOCK));
    if (text)
    {
        ARRAY_STORAGE::Free(m_Text);
        m_Text = text;
        m_Text[0] = 0;
        m_Length = 0;
        m_Capacity = TEXT_LAYOUT_BLOCK;
    }
    else if (m_Text)
    {
        // Keep the old block; an empty text fits in it.
        m_Text[0] = 0;
        m_Length = 0;
    }
    m_LineStarts.Clear();
    // An empty text still has one line, which starts at 0. If the entry could not be added, the
    // count is not 1 and the starts are marked invalid.
    m_LineStarts.Append(0);
    m_StartsValid = m_LineStarts.GetCount() == 1;
    // The starts now match the text, so the record of earlier edits is emptied as well.
    m_EditHigh = -1;
    m_EditDelta = 0;
    m_Pictures.clear();
    ClearSelection();
    m_Caret = 0;
    m_FirstLine = 0;
    m_Surface.FillRect(0, m_BackgroundColour, 0, 0, -1, -1);
    MarkDirty();
    BlitToTarget();
}

// Copies the text from start up to but not including end, without markup and with each line feed
// written as CR LF. For "a[b]c", a line feed and "d" the result is "ac", CR LF and "d". Null means
// there is no text block or no memory; an empty range gives an empty string.
std::unique_ptr<char[]> TEXT_LAYOUT::CopyVisible(int32_t start, int32_t end) const
{
    if (!m_Text)
        return nullptr;
    start = std::clamp(start, 0, m_Length);
    // The lower bound is start, so an end before it makes an empty range.
    end = std::clamp(end, start, m_Length);
    // The depth at the start: runs end with their line.
    int32_t depth = 0;
    int32_t lineStart = start;
    while (lineStart > 0 && m_Text[lineStart - 1] != '\n')
        --lineStart;
    // Without this count, a range that begins inside a run would let the rest of the run through
    // as plain text.
    for (int32_t i = lineStart; i < start; ++i)
    {
        if (m_Text[i] == '[')
            ++depth;
        else if (m_Text[i] == ']' && depth > 0)
            --depth;
    }
    size_t bytes = 0;
    // The first pass only counts, the second writes into a block of that size. Both run the same
    // code, so count and output cannot drift apart.
    for (int pass = 0; pass < 2; ++pass)
    {
        std::unique_ptr<char[]> out;
        if (pass == 1)
        {
            out = NewString(bytes + 1);
            if (!out)
                return nullptr;
        }
        size_t n = 0;
        int32_t d = depth;
        for (int32_t i = start; i < end; ++i)
        {
            const char c = m_Text[i];
            if (c == '\n')
            {
                d = 0;
                if (out)
                {
                    out[n] = '\r';
                    out[n + 1] = '\n';
                }
                n += 2;
            }
            else if (c == '[')
                ++d;
            else if (c == ']')
                d = std::max(0, d - 1);
            else if (d == 0)
            {
                if (out)
                    out[n] = c;
                ++n;
            }
        }
        if (out)
        {
            out[n] = 0;
            return out;
        }
        bytes = n;
    }
    return nullptr;
}

std::unique_ptr<char[]> TEXT_LAYOUT::GetText() const { return CopyVisible(0, m_Length); }

std::unique_ptr<char[]> TEXT_LAYOUT::GetSelectedText() const
{
    int32_t start = 0, end = 0;
    if (!GetSelection(start, end))
        return nullptr;
    return CopyVisible(start, end);
}

// ---------------------------------------------------------------------------
// Edits

bool TEXT_LAYOUT::Reserve(int32_t bytes)
{
    // On failure m_Text and m_Capacity keep their values, so callers can just give up the edit.
    char* moved = static_cast<char*>(ARRAY_STORAGE::Reallocate(m_Text, size_t(bytes)));
    if (!moved)
        return false;
    m_Text = moved;
    m_Capacity = bytes;
    return true;
}

void TEXT_LAYOUT::ShrinkIfSpare()
{
    // Only a large spare is given back, so typing after deleting does not
    // reallocate at once; a failed shrink keeps the larger block.
    if (m_Length + 2049 < m_Capacity)
        Reserve(m_Length + 1025);
}

// Merges an edit into the span recorded since the starts were made. Inserting 1 character at 5
// gives an end of 6 and a delta of 1; removing 2 at index 2 then moves the end to 4 and the delta
// to -1. With invalid starts there is nothing to record.
void TEXT_LAYOUT::NoteEdit(int32_t index, int32_t inserted, int32_t removed)
{
    if (!m_StartsValid)
        return;
    // The span of changed text in today's indices: an earlier span's end moves
    // with this edit.
    int32_t high = m_EditHigh;
    if (high >= 0)
    {
        // An end behind the removed text shifts with it; an end inside the removed text falls back
        // to the end of what was inserted.
        if (high >= index + removed)
            high += inserted - removed;
        else if (high > index)
            high = index + inserted;
    }
    m_EditHigh = std::max(high, index + inserted);
    m_EditDelta += inserted - removed;
}

void TEXT_LAYOUT::InsertChar(char character, int32_t index)
{
    // A zero would end the text early; carriage returns are never kept.
    if (!m_Text || index < 0 || index > m_Length || character == 0 || character == '\r')
        return;
    if (m_Length >= TEXT_LAYOUT_MAX_LENGTH)
        return;
    // The longer text needs m_Length + 2 bytes with its zero. Growing by about 1 KB spares a
    // reallocation for each typed character.
    if (m_Length + 2 >= m_Capacity && !Reserve(m_Length + 1026))
        return;
    // Moves the tail together with its closing zero.
    std::memmove(m_Text + index + 1, m_Text + index, size_t(m_Length - index) + 1);
    m_Text[index] = character;
    ++m_Length;
    NoteEdit(index, 1, 0);
}

// Inserts all or nothing and returns the number of characters added, which can be less than the
// length of the text because of the filter. Callers can move the caret by that number.
int32_t TEXT_LAYOUT::InsertFiltered(const char* text, int32_t index, bool dropMarkup)
{
    if (!m_Text || !text || index < 0 || index > m_Length)
        return 0;
    // Used for counting and for copying, so the gap opened below is filled exactly.
    auto kept = [dropMarkup](char c) { return c != '\r' && !(dropMarkup && (c == '[' || c == ']')); };
    // 64 bits keep the sum with m_Length from overflowing before it is compared with the maximum.
    int64_t count = 0;
    for (const char* p = text; *p; ++p)
        if (kept(*p))
            ++count;
    if (count == 0 || m_Length + count > TEXT_LAYOUT_MAX_LENGTH)
        return 0;
    const int32_t n = int32_t(count);
    if (m_Length + n + 1 > m_Capacity && !Reserve(m_Length + n + 1 + TEXT_LAYOUT_BLOCK))
        return 0;
    std::memmove(m_Text + index + n, m_Text + index, size_t(m_Length - index) + 1);
    char* out = m_Text + index;
    for (const char* p = text; *p; ++p)
        if (kept(*p))
            *out++ = *p;
    m_Length += n;
    NoteEdit(index, n, 0);
    return n;
}

int32_t TEXT_LAYOUT::InsertText(const char* text, int32_t index) { return InsertFiltered(text, index, false); }

int32_t TEXT_LAYOUT::InsertPlainText(const char* text, int32_t index) { return InsertFiltered(text, index, true); }

void TEXT_LAYOUT::DeleteChar(int32_t index)
{
    if (!m_Text || index < 0 || index >= m_Length)
        return;
    // The count includes the closing zero: with length 5 and index 4 just that one byte moves.
    std::memmove(m_Text + index, m_Text + index + 1, size_t(m_Length - index));
    --m_Length;
    NoteEdit(index, 0, 1);
    ShrinkIfSpare();
}

// Both ends are included and may come in either order; a range that reaches outside the text is
// refused as a whole.
void TEXT_LAYOUT::DeleteRange(int32_t first, int32_t last)
{
    const int32_t low = std::min(first, last);
    const int32_t high = std::max(first, last);
    if (!m_Text || low < 0 || high >= m_Length)
        return;
    const int32_t n = high - low + 1;
    std::memmove(m_Text + low, m_Text + high + 1, size_t(m_Length - high));
    m_Length -= n;
    NoteEdit(low, 0, n);
    ShrinkIfSpare();
}

bool TEXT_LAYOUT::DeleteSelection()
{
    int32_t start = 0, end = 0;
    if (!m_Text || !GetSelection(start, end))
        return false;
    // The selection is not adjusted by other edits, so its end may lie beyond the present text.
    end = std::min(end, m_Length);
    if (start < 0 || start >= end)
        return false;
    // The selection excludes its higher end; DeleteRange includes both.
    DeleteRange(start, end - 1);
    // Both ends on the same index mean no selection, so GetSelection now returns false.
    m_Caret = m_SelectionAnchor = m_SelectionEnd = start;
    return true;
}

// A negative end or two equal ends mean no selection, and then start and end are not written.
// Otherwise they come out in ascending order, whichever way the selection was made.
bool TEXT_LAYOUT::GetSelection(int32_t& start, int32_t& end) const
{
    if (m_SelectionAnchor < 0 || m_SelectionEnd < 0 || m_SelectionAnchor == m_SelectionEnd)
        return false;
    start = std::min(m_SelectionAnchor, m_SelectionEnd);
    end = std::max(m_SelectionAnchor, m_SelectionEnd);
    return true;
}

// ---------------------------------------------------------------------------
// Scrolling

void TEXT_LAYOUT::ScrollUp()
{
    if (m_FirstLine > 0)
        --m_FirstLine;
    MarkDirty();
}

void TEXT_LAYOUT::ScrollDown()
{
    // With fewer lines than fit, the right side is 0 or negative and the first line stays where it
    // is.
    if (m_FirstLine < GetLineCount() - m_VisibleLines)
        ++m_FirstLine;
    MarkDirty();
}

void TEXT_LAYOUT::PageUp()
{
    m_FirstLine = std::max(0, m_FirstLine - m_VisibleLines);
    MarkDirty();
}

void TEXT_LAYOUT::PageDown()
{
    // Past the last page it stays on the last page rather than jumping back
    // to the top.
    const int32_t last = std::max(0, GetLineCount() - m_VisibleLines);
    m_FirstLine = std::min(m_FirstLine + m_VisibleLines, last);
    MarkDirty();
}

void TEXT_LAYOUT::SetFirstLine(int32_t line)
{
    if (line < 0)
        return;
    // The outer limit of 0 is needed when the text is shorter than the view: 5 lines with 20
    // visible would give -15.
    m_FirstLine = std::max(0, std::min(line, GetLineCount() - m_VisibleLines));
    MarkDirty();
}

float TEXT_LAYOUT::GetVisibleFraction() const
{
    const int32_t lines = GetLineCount();
    if (lines <= m_VisibleLines)
        return 1.0f;
    return float(m_VisibleLines) / float(lines);
}

float TEXT_LAYOUT::GetScrollFraction() const
{
    const int32_t lines = GetLineCount();
    if (lines == 0)
        return 1.0f;
    // Relative to all lines, not to the last possible position: with 100 lines and 20 visible the
    // largest value reached by scrolling is 0.8. SetScrollFraction uses the same scale.
    return float(m_FirstLine) / float(lines);
}

void TEXT_LAYOUT::SetScrollFraction(float fraction)
{
    const int32_t lines = GetLineCount();
    const int32_t line = int32_t(float(lines) * fraction);
    m_FirstLine = std::clamp(line, 0, std::max(0, lines - m_VisibleLines));
    MarkDirty();
}

// ---------------------------------------------------------------------------
// Markup and inline pictures

bool TEXT_LAYOUT::SetInlinePicture(const char* name, SURFACE* picture, int32_t userValue)
{
    if (!name)
        return false;
    // Picture widths take part in line breaking: the old starts no longer hold.
    m_StartsValid = false;
    // Names are compared without regard to case, so each name has at most one entry. A null
    // picture removes it.
    for (auto entry = m_Pictures.begin(); entry != m_Pictures.end(); ++entry)
    {
        if (strcasecmp((*entry)->m_Name.c_str(), name) != 0)
            continue;
        if (!picture)
        {
            // Erasing invalidates the iterator, so the method has to return at once.
            m_Pictures.erase(entry);
            return true;
        }
        // The layout holds its own clone, and the old picture is replaced only after cloning has
        // worked.
        std::unique_ptr<SURFACE> clone = picture->Clone(true);
        if (!clone)
            return false;
        (*entry)->m_Picture = std::move(clone);
        return true;
    }
    if (!picture)
        return false;
    auto entry = std::make_unique<TEXT_LAYOUT_PICTURE>();
    entry->m_Picture = picture->Clone(true);
    if (!entry->m_Picture)
        return false;
    entry->m_Name = name;
    entry->m_Shown = 1;
    entry->m_UserValue = userValue;
    m_Pictures.push_back(std::move(entry));
    return true;
}

void TEXT_LAYOUT::SetInlinePictureShown(const char* name, bool shown)
{
    if (!name)
        return;
    for (auto& entry : m_Pictures)
        if (strcasecmp(entry->m_Name.c_str(), name) == 0)
        {
            entry->m_Shown = shown ? 1 : 0;
            m_StartsValid = false;
        }
}

// The index must be that of an opening bracket in an existing text. The widths of all shown
// pictures whose names match there are added up.
int32_t TEXT_LAYOUT::PictureWidthAt(int32_t index) const
{
    int32_t width = 0;
    const char* after = m_Text + index + 1;
    for (const auto& entry : m_Pictures)
    {
        if (entry->m_Name.empty() || !entry->m_Picture || !entry->m_Shown)
            continue;
        // Only the length of the name is compared, so further text may follow the name inside the
        // brackets.
        if (strncasecmp(after, entry->m_Name.c_str(), entry->m_Name.size()) == 0)
            width += entry->m_Picture->m_Width + 1;
    }
    return width;
}

// Returns the run with both brackets, or up to the end of the text if no bracket closes it. Null
// if the index is outside the text or not on an opening bracket.
std::unique_ptr<char[]> TEXT_LAYOUT::ExtractMarkupAt(const char* text, int32_t index)
{
    if (!text || index < 0)
        return nullptr;
    const size_t length = std::strlen(text);
    if (size_t(index) >= length || text[index] != '[')
        return nullptr;
    const char* close = std::strchr(text + index, ']');
    const size_t end = close ? size_t(close - text) + 1 : length;
    return CopyOf(text + index, end - size_t(index));
}

std::unique_ptr<char[]> TEXT_LAYOUT::GetMarkupAt(int32_t x, int32_t y)
{
    int32_t run = -1;
    if (!PictureAtPoint(x, y, &run))
        return nullptr;
    return ExtractMarkupAt(m_Text, run);
}

const TEXT_LAYOUT_PICTURE* TEXT_LAYOUT::GetInlinePictureAt(int32_t x, int32_t y) { return PictureAtPoint(x, y, nullptr); }

int32_t TEXT_LAYOUT::GetSelectedMarkup(std::vector<std::string>& list) const
{
    int32_t start = 0, end = 0;
    if (m_Text && GetSelection(start, end))
    {
        end = std::min(end, m_Length);
        for (int32_t i = std::max(0, start); i < end; ++i)
        {
            if (m_Text[i] != '[')
                continue;
            const char* close = std::strchr(m_Text + i, ']');
            // If the first closing bracket lies beyond the selection, no later run can close
            // inside it either, so the search ends.
            if (!close || close - m_Text >= end)
                break;
            list.emplace_back(m_Text + i, size_t(close - m_Text - i) + 1);
            // Goes on after the closing bracket, so an opening bracket inside a run does not start
            // an entry of its own.
            i = int32_t(close - m_Text);
        }
    }
    // Counts the whole list, including entries the caller had put there before.
    return static_cast<int32_t>(list.size());
}

// Null means that memory ran out; without a selection the list is empty.
std::unique_ptr<std::vector<std::string>> TEXT_LAYOUT::GetSelectedMarkup() const
{
    std::unique_ptr<std::vector<std::string>> list(new (std::nothrow) std::vector<std::string>);
    if (list)
        GetSelectedMarkup(*list);
    return list;
}

namespace
{
bool TagMatches(const char* afterBracket, const char* tag)
{
    if (!tag)
        return true;
    const size_t length = std::strlen(tag);
    // The space must follow directly: "link" matches "[link a]" but neither "[links a]" nor
    // "[link]".
    return std::strncmp(afterBracket, tag, length) == 0 && afterBracket[length] == ' ';
}
} // namespace

// The result points into m_Text just after the bracket, so it holds only until the text is edited
// or replaced.
const char* TEXT_LAYOUT::FindNextMarkup(int32_t offset, const char* tag) const
{
    if (!m_Text)
        return nullptr;
    for (int32_t i = std::max(0, offset); i < m_Length; ++i)
        if (m_Text[i] == '[' && TagMatches(m_Text + i + 1, tag))
            return m_Text + i + 1;
    return nullptr;
}

const char* TEXT_LAYOUT::FindPreviousMarkup(int32_t offset, const char* tag) const
{
    if (!m_Text)
        return nullptr;
    // Starts one before the offset, so a bracket exactly at the offset is not found again.
    for (int32_t i = std::min(offset, m_Length) - 1; i >= 0; --i)
        if (m_Text[i] == '[' && TagMatches(m_Text + i + 1, tag))
            return m_Text + i + 1;
    return nullptr;
}

// Works on any text, which need not be terminated if length bounds it. Runs do not nest here: each
// ends at the first closing bracket, so "a[b]c" becomes "ac". An unclosed run swallows the rest.
std::unique_ptr<char[]> TEXT_LAYOUT::StripMarkup(const char* text, int32_t length)
{
    if (!text || length < 0)
        return nullptr;
    const size_t n = strnlen(text, size_t(length));
    std::unique_ptr<char[]> out = NewString(n + 1);
    if (!out)
        return nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (text[i] == '[')
        {
            // Stops on the closing bracket, and the step of the outer loop then skips it.
            while (i < n && text[i] != ']')
                ++i;
            continue;
        }
        out[kept++] = text[i];
    }
    out[kept] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Output

bool TEXT_LAYOUT::Render()
{
    // With neither flag set the surface is already up to date, and false tells the caller that
    // nothing was drawn.
    if (!(m_Flags & (TEXT_LAYOUT_REDRAW_DUE | TEXT_LAYOUT_DRAWN_ONCE)))
        return false;
    m_Surface.FillRect(0, m_BackgroundColour, 0, 0, -1, -1);
    DrawVisibleLines();
    // Every change is drawn in two successive renders.
    if (m_Flags & TEXT_LAYOUT_REDRAW_DUE)
        m_Flags = (m_Flags & ~TEXT_LAYOUT_REDRAW_DUE) | TEXT_LAYOUT_DRAWN_ONCE;
    else
        m_Flags &= ~TEXT_LAYOUT_DRAWN_ONCE;
    return true;
}

void TEXT_LAYOUT::BlitTo(SURFACE* surface, const RECT& rect, uint32_t blitFlags)
{
    // Comes before the checks, so pending changes are drawn even when there is nothing to copy to.
    Render();
    if (!surface || surface == &m_Surface)
        return;
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    surface->Blt(blitFlags, &m_Surface, rect.left, rect.top, 0, 0, width, height, width, height);
}

bool TEXT_LAYOUT::CopyToTexture(TEXTURE* texture, const RECT* rect)
{
    Render();
    // GDI leaves the top byte of 32-bit pixels 0: the texture takes them opaque.
    return CopyTextureFromSurface(texture, &m_Surface, rect, true);
}

void TEXT_LAYOUT::BlitToTarget()
{
    Render();
    if (!m_Target)
        return;
    // The second call completes the pair of renders for a change, so no redraw is left pending
    // when the surface is copied.
    Render();
    if (m_Target == &m_Surface)
        return;
    const int32_t width = m_TargetRect.right - m_TargetRect.left;
    const int32_t height = m_TargetRect.bottom - m_TargetRect.top;
    m_Target->Blt(0, &m_Surface, m_TargetRect.left, m_TargetRect.top, 0, 0, width, height, width, height);
}
