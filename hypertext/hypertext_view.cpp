/*
 * Loads text into a document, keeps its layout in step with the surface it draws on, and answers
 * questions about scrolling and character format. New text replaces the old, is parsed into
 * elements and ends in Refresh, which numbers the elements, assigns positions and breaks them into
 * lines before any drawing. Lines point into the elements, so they are dropped before the elements
 * are. Scroll positions count scroll lines, which are converted to and from pixels through the
 * total height. The single-attribute getters go through GetFormat, and the matching setters
 * through ApplyCharacterFormat.
 */
#include "hypertext/hypertext_view.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/diagnostics.h"
#include "hypertext/html_reader.h"
#include "hypertext/html_source.h"
#include "hypertext/rtf_reader.h"
#include "image/surface.h"
#include "ui/interface_element.h"

bool g_HypertextPicturesAllowed = false;

// ---------------------------------------------------------------------------
// Construction

HYPERTEXT_VIEW::HYPERTEXT_VIEW()
{
    m_LeftMargin = 2;
    m_RightMargin = 2;
}

// Copies the settings and clones the elements, then builds numbering and lines afresh, because the
// source's lines point into the source's own elements. The surface, archive and callbacks are
// plain pointers that both views then use. Link handlers and the view's own picture permission are
// not carried over.
HYPERTEXT_VIEW::HYPERTEXT_VIEW(const HYPERTEXT_VIEW& source, bool shared)
{
    m_LeftMargin = source.m_LeftMargin;
    m_RightMargin = source.m_RightMargin;
    m_ContentWidth = source.m_ContentWidth;
    m_TotalHeight = source.m_TotalHeight;
    m_BackgroundColour = source.m_BackgroundColour;

    // The device context stays with the source: a copy acquires its own.
    m_RenderSurface = source.m_RenderSurface;
    m_PageWidth = source.m_PageWidth;
    m_PageHeight = source.m_PageHeight;
    m_ScrollPosition = source.m_ScrollPosition;
    m_HasSelection = source.m_HasSelection;
    m_NeedsRelayout = source.m_NeedsRelayout;
    m_SelectionAnchor = source.m_SelectionAnchor;
    m_SelectionEnd = source.m_SelectionEnd;
    m_Caret = source.m_Caret;
    m_WholeLinesOnly = source.m_WholeLinesOnly;
    m_ReadOnly = source.m_ReadOnly;
    m_PictureArchive = source.m_PictureArchive;
    m_ImageLoader = source.m_ImageLoader;
    m_TextProvider = source.m_TextProvider;
    m_ClientData = source.m_ClientData;

    if (shared)
    {
        m_CaretShown = source.m_CaretShown;
        m_Owner = source.m_Owner;
        m_InsertionFont.Share(source.m_InsertionFont.Get());
    }
    else
    {
        // An independent copy gets a font object of its own, a default one if the source has none,
        // so changing it cannot alter the source's insertion format.
        m_InsertionFont.Adopt(source.m_InsertionFont ? new HYPERTEXT_FONT(*source.m_InsertionFont)
                                                     : new HYPERTEXT_FONT);
    }

    // Markers and tables belong to the source's structure and stay behind.
    for (const auto& element : source.m_Elements)
    {
        // The reported type selects the cast, so GetType must agree with the real class of the
        // element.
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
            m_Elements.push_back(
                std::make_unique<HYPERTEXT_TEXT_RUN>(static_cast<const HYPERTEXT_TEXT_RUN&>(*element)));
            break;
        case HT_PICTURE:
            m_Elements.push_back(
                std::make_unique<HYPERTEXT_PICTURE>(static_cast<const HYPERTEXT_PICTURE&>(*element)));
            break;
        case HT_BREAK:
            m_Elements.push_back(std::make_unique<HYPERTEXT_BREAK>(static_cast<const HYPERTEXT_BREAK&>(*element)));
            break;
        default:
            break;
        }
    }

    // The order matters: layout works on numbered and positioned elements, and drawing needs the
    // lines that layout makes. The element pointers are new, so no line may survive from before.
    AssignOrdinals(0);
    AssignPositions(0);
    ClearLines(true);
    LayoutLines();
    RenderHypertextLines(0, 0);
    InvalidateOwner();
}

HYPERTEXT_VIEW::~HYPERTEXT_VIEW()
{
    // The surface is not owned, so a context still held on it is given back before the view
    // disappears.
    if (m_DeviceContext)
        HYPERTEXT_DOCUMENT::ReleaseDC();
    // The lines point into the elements: they go first, while this is still a view.
    ClearLines(true);
    m_Elements.clear();
}

// ---------------------------------------------------------------------------
// Text and callbacks

void HYPERTEXT_VIEW::SetText(const char* text, int32_t format, bool notify)
{
    // Everything pointing at the old elements goes before new ones are read. This also puts the
    // caret at 0, which is where the plain text branch below asks for a format.
    ClearDocument();
    ClearLines(true);
    // From here on the format is a concrete one. Detection answers plain for null, and the null
    // check below then leaves the document empty.
    if (format == HT_FORMAT_DETECT)
        format = DetectTextFormat(text);

    if (text)
    {
        if (format == HT_FORMAT_HTML)
        {
            HTML_SOURCE source(text);
            ReadHtml(this, &source);
        }
        else if (format == HT_FORMAT_RTF)
        {
            std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements = ReadRtf(this, text);
            if (elements && !elements->empty())
                AppendElements(*elements);
        }
        else
        {
            TakeFormatAtCaret();
            // The owner's font is only a fallback: an insertion font that is already set, or was
            // just taken at the caret, wins.
            if (!m_InsertionFont && m_Owner)
            {
                if (HYPERTEXT_FONT* font = GetOwnerFont())
                    m_InsertionFont.Share(font);
            }
            std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements = MakePlainTextElements(text, m_InsertionFont.Get());
            if (elements && !elements->empty())
                AppendElements(*elements);
        }
    }

    // ClearDocument leaves the scroll position and the selection flag alone, so they are reset
    // here, before Refresh lays out and possibly draws the new text.
    m_ScrollPosition = 0;
    m_HasSelection = 0;
    m_CaretShown = 0;
    ResetLinkState();
    Refresh(notify);
}

// Empties the structure and every mark that refers to it, but does no layout or drawing; SetText
// follows it with Refresh. The insertion font, callbacks and owner stay.
void HYPERTEXT_VIEW::ClearDocument()
{
    // Lines and the focused picture point into the elements.
    ClearLines(true);
    m_FocusedPicture = nullptr;
    m_Elements.clear();
    m_Length = 0;
    m_OrdinalCount = 0;
    m_Caret = 0;
    m_SelectionAnchor = 0;
    m_SelectionEnd = 0;
    m_PressOrigin = 0;
}

void HYPERTEXT_VIEW::TakeFormatAtCaret()
{
    // When no font is found near the caret the insertion font stays as it was, so typing keeps its
    // last format.
    if (HYPERTEXT_FONT* font = GetFontNear(m_Caret, HT_FONT_FORWARD | HT_FONT_BACKWARD))
        m_InsertionFont.Share(font);
}

bool HYPERTEXT_VIEW::SetClientData(int32_t word)
{
    // Zero is refused, so a word once set can be replaced here but not cleared.
    if (word == 0)
        return false;
    m_ClientData = word;
    return true;
}

bool HYPERTEXT_VIEW::ArePicturesAllowed() const
{
    return m_PicturesAllowed != 0 || g_HypertextPicturesAllowed;
}

bool HYPERTEXT_VIEW::AddLinkHandler(HYPERTEXT_LINK_HANDLER handler)
{
    if (!handler)
        return false;
    // Adding a handler twice still returns true but keeps a single entry, so one removal is enough
    // to detach it.
    if (std::find(m_LinkHandlers.begin(), m_LinkHandlers.end(), handler) == m_LinkHandlers.end())
        m_LinkHandlers.push_back(handler);
    return true;
}

bool HYPERTEXT_VIEW::RemoveLinkHandler(HYPERTEXT_LINK_HANDLER handler)
{
    if (!handler)
        return false;
    const auto found = std::find(m_LinkHandlers.begin(), m_LinkHandlers.end(), handler);
    if (found == m_LinkHandlers.end())
        return false;
    // Erasing keeps the remaining handlers in the order they were added.
    m_LinkHandlers.erase(found);
    return true;
}

bool HYPERTEXT_VIEW::ClearLinkHandlers()
{
    m_LinkHandlers.clear();
    m_LinkHandlers.shrink_to_fit();
    return true;
}

std::string HYPERTEXT_VIEW::GetProvidedText(int32_t number) const
{
    return m_TextProvider ? m_TextProvider(number) : std::string();
}

// ---------------------------------------------------------------------------
// Page and scrolling

void HYPERTEXT_VIEW::SetRenderSurface(SURFACE* surface, bool apply, const SIZE* size)
{
    // The same surface is ignored altogether, even when the size passed with it differs.
    if (surface == m_RenderSurface)
        return;
    // The context belongs to the old surface and must be released before the pointer to that
    // surface is replaced.
    if (m_DeviceContext)
        HYPERTEXT_DOCUMENT::ReleaseDC();
    if (!surface)
    {
        m_RenderSurface = nullptr;
        return;
    }
    // The old surface may already be gone: compare with the page it gave.
    const int32_t newWidth = size ? static_cast<int32_t>(size->cx) : surface->m_Width;
    // After a detach there is no surface to compare with, so the next one counts as a width change
    // even if the page width is the same.
    const bool widthChanged = !m_RenderSurface || newWidth != m_PageWidth;
    m_RenderSurface = surface;
    // Without apply only the pointer changes: the page size, the measurements and the lines stay
    // as they were.
    if (!apply)
        return;

    m_PageWidth = newWidth;
    m_PageHeight = size ? static_cast<int32_t>(size->cy) : surface->m_Height;
    // Only elements not yet measured are measured here. Line breaks depend on the width, so a
    // change of height alone keeps the lines.
    MeasureElements(false);
    if (widthChanged)
        Refresh(false);

    int32_t top = 0;
    int32_t line = GetFirstVisibleLine(top);
    if (m_WholeLinesOnly && top < 0)
        ++line;
    // The upper limit is negative when the document is shorter than the page, for instance 8
    // scroll lines with 20 per page give -12; SetScrollPosition clamps that to 0. It draws nothing
    // if the position is unchanged, hence the drawing call after it.
    SetScrollPosition(std::min(std::max(line, 0), m_ScrollLines - GetLinesPerPage()));
    RenderHypertextLines(0, 0);
}

void HYPERTEXT_VIEW::SetScrollPosition(int32_t line)
{
    const int32_t lines = m_ScrollLines;
    // The inner max keeps the upper bound at 0 for a document without lines, since clamp requires
    // the bounds to be in order.
    line = std::clamp(line, 0, std::max(lines - 1, 0));
    if (line == m_ScrollPosition)
        return;
    m_ResizeHandle = 0;
    m_ScrollPosition = line;
    RenderHypertextLines(0, 0);
}

int32_t HYPERTEXT_VIEW::GetLinesPerPage() const
{
    const int32_t lines = m_ScrollLines;
    if (lines <= 0 || m_TotalHeight <= 1)
        return 1;
    // Scales the page height into scroll lines: 200 lines over 4000 pixels with a page of 300 give
    // 15. The product is formed in 64 bits because it can exceed 32, and the result is at least 1,
    // so paging always moves.
    const int64_t perPage = static_cast<int64_t>(lines) * m_PageHeight / m_TotalHeight;
    return static_cast<int32_t>(std::clamp<int64_t>(perPage, 1, INT32_MAX));
}

int32_t HYPERTEXT_VIEW::GetVisibleLineCount() const
{
    int32_t top = 0;
    int32_t line = GetFirstVisibleLine(top);
    // A negative top means the first line begins above the page, so counting starts with the next
    // one.
    if (top < 0)
        ++line;
    line = std::max(line, 0);
    int32_t count = 0;
    int64_t sum = 0;
    for (size_t index = static_cast<size_t>(line); index < m_Lines.size(); ++index)
    {
        if (sum >= m_PageHeight)
            break;
        // With a page of 50 and lines of 20, two lines count when only whole lines are shown, and
        // three when the last may be cut off.
        const int32_t height = m_Lines[index]->GetHeight();
        // A line that ends exactly at the bottom fits entirely and is drawn.
        if (m_WholeLinesOnly && sum + height > m_PageHeight)
            break;
        sum += height;
        ++count;
    }
    // A line taller than the page is still the one shown: counting none
    // would have EnsureCaretVisible scroll away from the caret's line.
    return m_Lines.empty() ? 0 : std::max(count, 1);
}

// Changes the scroll position only when the caret's line lies outside the fully visible lines, and
// writes the field directly. Unlike SetScrollPosition it does not draw, so the caller has to.
void HYPERTEXT_VIEW::EnsureCaretVisible()
{
    int32_t top = 0;
    int32_t first = GetFirstVisibleLine(top);
    if (top < 0)
        ++first;
    const int32_t lastLine = static_cast<int32_t>(m_Lines.size()) - 1;
    const int32_t last = std::min(first + GetVisibleLineCount() - 1, lastLine);
    const int32_t caretLine = FindLineOfPosition(m_Caret);
    if (caretLine >= first && caretLine <= last)
        return;

    // A caret on no line, or lines not measured yet, give nothing to scroll
    // by: the top of the document is the one sound place.
    const int32_t lines = m_ScrollLines;
    if (caretLine < 0 || caretLine > lastLine || m_TotalHeight <= 0 || lines <= 0)
    {
        m_ScrollPosition = 0;
        return;
    }
    int64_t position = 0;
    if (caretLine > last)
    {
        const int32_t target = std::clamp(first + (caretLine - last), 0, lastLine);
        const HYPERTEXT_LINE& line = *m_Lines[static_cast<size_t>(target)];
        position = (static_cast<int64_t>(line.m_Top) + line.GetHeight()) * lines / m_TotalHeight - 1;
    }
    else
    {
        position = static_cast<int64_t>(m_Lines[static_cast<size_t>(caretLine)]->m_Top) * lines / m_TotalHeight;
    }
    m_ScrollPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, lines - 1));
}

void HYPERTEXT_VIEW::MeasureElements(bool all)
{
    if (!m_RenderSurface)
        return;
    // A context already held by a caller is used and left in place; only one acquired here is
    // released at the end.
    const bool acquired = !m_DeviceContext && AcquireDC();
    if (!m_DeviceContext)
        return;
    const int32_t count = GetOrdinalCount();
    for (int32_t ordinal = 0; ordinal < count; ++ordinal)
    {
        HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
        if (!element)
            continue;
        const int32_t type = element->GetType();
        if (type != HT_TEXT_RUN && type != HT_BREAK)
            continue;
        // Elements are measured in order: one with a width means the rest are too.
        if (!all && element->GetWidth() != 0)
            break;
        if (type == HT_TEXT_RUN)
        {
            auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(element);
            HYPERTEXT_FONT* font = run->GetFont();
            // A run without a font measures as zero, and so does an empty text. Such an element
            // looks unmeasured to a later partial pass and is simply measured again.
            run->m_Width = font ? MeasureText(run->m_Text, *font) : 0;
            run->m_Ascent = font ? GetFontAscent(*font) : 0;
            run->m_Descent = font ? GetFontDescent(*font) : 0;
        }
        else
        {
            auto* blank = static_cast<HYPERTEXT_BREAK*>(element);
            HYPERTEXT_FONT* font = blank->GetFont();
            // A break is as wide as one blank in its font, whatever kind of break it is.
            blank->SetWidth(font ? MeasureText(" ", *font) : 0);
            blank->SetAscent(font ? GetFontAscent(*font) : 0);
            blank->SetDescent(font ? GetFontDescent(*font) : 0);
        }
    }
    if (acquired)
        HYPERTEXT_DOCUMENT::ReleaseDC();
}

// Rebuilds from the elements upwards: ordinals, positions, then lines. Call it after the elements
// change; without notify the layout is current but the page still shows the old drawing.
void HYPERTEXT_VIEW::Refresh(bool notify)
{
    RenumberFromRoot();
    AssignPositions(0);
    ClearLines(true);
    LayoutLines();
    if (notify)
    {
        RenderHypertextLines(0, 0);
        InvalidateOwner();
    }
}

void HYPERTEXT_VIEW::InvalidateOwner()
{
    if (m_Owner)
        m_Owner->Invalidate();
}

// ---------------------------------------------------------------------------
// Format

namespace
{
// Folds one element's value into the state. The first value is kept and mixed never goes back:
// true, true, false ends as present, mixed, with the value true.
template <class T> void NoteValue(HYPERTEXT_FORMAT_STATE<T>* state, const T& value)
{
    if (!state)
        return;
    if (!state->present)
    {
        state->present = true;
        state->value = value;
    }
    else if (!state->mixed && !(state->value == value))
        state->mixed = true;
}

template <class T> void Reset(HYPERTEXT_FORMAT_STATE<T>* state)
{
    if (state)
        *state = HYPERTEXT_FORMAT_STATE<T>();
}

template <class T> void TakeValue(HYPERTEXT_FORMAT_STATE<T>* state, const T& value)
{
    if (state)
    {
        state->present = true;
        state->mixed = false;
        state->value = value;
    }
}
} // namespace

// The range includes both ends, and any output may be null. An element that is only partly inside
// the range counts in full, since the walk goes by element and not by character.
void HYPERTEXT_VIEW::GetFormatOfRange(int32_t first, int32_t last, HYPERTEXT_FORMAT_STATE<std::string>* face,
                                      HYPERTEXT_FORMAT_STATE<bool>* bold, HYPERTEXT_FORMAT_STATE<bool>* italic,
                                      HYPERTEXT_FORMAT_STATE<bool>* underline,
                                      HYPERTEXT_FORMAT_STATE<COLORREF>* colour, int32_t* size)
{
    Reset(face);
    Reset(bold);
    Reset(italic);
    Reset(underline);
    Reset(colour);
    // 0 means no font met yet and -1 means sizes differ. Sizes 12, 14, 14 go to 12, then -1, and
    // stay there because -1 matches no later positive size.
    int32_t sizeSoFar = 0;
    // Only the part of the range inside the document: the lookups answer the
    // nearest element for a position beyond it.
    first = std::max(first, 0);
    last = std::min(last, GetLength() - 1);
    const HYPERTEXT_ELEMENT* firstElement = first <= last ? FindElementAt(first) : nullptr;
    const HYPERTEXT_ELEMENT* lastElement = first <= last ? FindElementAt(last) : nullptr;
    if (firstElement && lastElement)
    {
        // Lookups turn positions into ordinals, and the bounds are clamped so that the loop stays
        // within the current numbering.
        const int32_t lastOrdinal = std::min(lastElement->m_Ordinal, GetOrdinalCount() - 1);
        for (int32_t ordinal = std::max(firstElement->m_Ordinal, 0); ordinal <= lastOrdinal; ++ordinal)
        {
            const HYPERTEXT_ELEMENT* element = FindElementByIndex(ordinal);
            if (!element)
                continue;
            const HYPERTEXT_FONT* font = GetHypertextElementFont(element);
            if (!font)
                continue;
            if (face)
            {
                // Faces differing only in case are the same face.
                if (!face->present)
                    TakeValue(face, font->m_FaceName);
                else if (!face->mixed && strcasecmp(face->value.c_str(), font->m_FaceName.c_str()) != 0)
                    face->mixed = true;
            }
            NoteValue(bold, font->m_Bold != 0);
            NoteValue(italic, font->m_Italic != 0);
            NoteValue(underline, font->m_Underline != 0);
            NoteValue(colour, font->m_Colour);
            if (sizeSoFar == 0 || sizeSoFar == font->m_Size)
                sizeSoFar = font->m_Size;
            else
                sizeSoFar = -1;
        }
    }
    // No font in the range and differing sizes both come out as -1; the present flags of the other
    // outputs tell them apart.
    if (size)
        *size = sizeSoFar == 0 ? -1 : sizeSoFar;
}

void HYPERTEXT_VIEW::GetFormat(HYPERTEXT_FORMAT_STATE<std::string>* face, HYPERTEXT_FORMAT_STATE<bool>* bold,
                               HYPERTEXT_FORMAT_STATE<bool>* italic, HYPERTEXT_FORMAT_STATE<bool>* underline,
                               HYPERTEXT_FORMAT_STATE<COLORREF>* colour, int32_t* size)
{
    // The marks may be in either order and the later one is exclusive: anchor 9 and end 4 query
    // positions 4 to 8. Equal marks select nothing and fall through to the insertion font.
    if (m_HasSelection && m_SelectionAnchor != m_SelectionEnd)
    {
        GetFormatOfRange(std::min(m_SelectionAnchor, m_SelectionEnd), std::max(m_SelectionAnchor, m_SelectionEnd) - 1,
                         face, bold, italic, underline, colour, size);
        return;
    }
    Reset(face);
    Reset(bold);
    Reset(italic);
    Reset(underline);
    Reset(colour);
    if (size)
        *size = -1;
    const HYPERTEXT_FONT* font = m_InsertionFont.Get();
    if (!font)
        return;
    TakeValue(face, font->m_FaceName);
    TakeValue(bold, font->m_Bold != 0);
    TakeValue(italic, font->m_Italic != 0);
    TakeValue(underline, font->m_Underline != 0);
    TakeValue(colour, font->m_Colour);
    if (size)
        *size = font->m_Size;
}

// This getter and those below ask GetFormat for one attribute and pass null for the rest. The
// answer describes the selection if there is one, otherwise what would be typed next.
HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_VIEW::GetBold()
{
    HYPERTEXT_FORMAT_STATE<bool> state;
    GetFormat(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    return state;
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_VIEW::GetItalic()
{
    HYPERTEXT_FORMAT_STATE<bool> state;
    GetFormat(nullptr, nullptr, &state, nullptr, nullptr, nullptr);
    return state;
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_VIEW::GetUnderline()
{
    HYPERTEXT_FORMAT_STATE<bool> state;
    GetFormat(nullptr, nullptr, nullptr, &state, nullptr, nullptr);
    return state;
}

HYPERTEXT_FORMAT_STATE<std::string> HYPERTEXT_VIEW::GetFontFace()
{
    HYPERTEXT_FORMAT_STATE<std::string> state;
    GetFormat(&state, nullptr, nullptr, nullptr, nullptr, nullptr);
    return state;
}

HYPERTEXT_FORMAT_STATE<COLORREF> HYPERTEXT_VIEW::GetTextColour()
{
    HYPERTEXT_FORMAT_STATE<COLORREF> state;
    GetFormat(nullptr, nullptr, nullptr, nullptr, &state, nullptr);
    return state;
}

int32_t HYPERTEXT_VIEW::GetFontSize()
{
    int32_t size = -1;
    GetFormat(nullptr, nullptr, nullptr, nullptr, nullptr, &size);
    return size;
}

void HYPERTEXT_VIEW::SetBold(bool on)
{
    HYPERTEXT_FORMAT_CHANGE change;
    // The change holds a pointer to the parameter, so it is valid only during this call;
    // attributes left null are not touched.
    change.bold = &on;
    ApplyCharacterFormat(change);
}

void HYPERTEXT_VIEW::SetItalic(bool on)
{
    HYPERTEXT_FORMAT_CHANGE change;
    change.italic = &on;
    ApplyCharacterFormat(change);
}

void HYPERTEXT_VIEW::SetUnderline(bool on)
{
    HYPERTEXT_FORMAT_CHANGE change;
    change.underline = &on;
    ApplyCharacterFormat(change);
}

void HYPERTEXT_VIEW::SetFontFace(const char* face)
{
    HYPERTEXT_FORMAT_CHANGE change;
    // A null face leaves the change empty, as IsEmpty reports it.
    change.face = face;
    ApplyCharacterFormat(change);
}

void HYPERTEXT_VIEW::SetTextColour(COLORREF colour)
{
    HYPERTEXT_FORMAT_CHANGE change;
    change.colour = &colour;
    ApplyCharacterFormat(change);
}

void HYPERTEXT_VIEW::SetFontSize(int32_t size)
{
    HYPERTEXT_FORMAT_CHANGE change;
    change.size = &size;
    ApplyCharacterFormat(change);
}

std::unique_ptr<char[]> HYPERTEXT_VIEW::GetSelectionText(int32_t format)
{
    if (!m_HasSelection || (format != HT_FORMAT_RTF && format != HT_FORMAT_PLAIN))
        return nullptr;
    // Marks set from outside may lie anywhere: only the part inside the
    // document is taken.
    const int32_t first = std::max(std::min(m_SelectionAnchor, m_SelectionEnd), 0);
    // The subtraction is done in 64 bits so that a mark at the lowest 32-bit value cannot
    // overflow. Marks 4 and 9 in a longer document give the inclusive range 4 to 8.
    const auto last = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(std::max(m_SelectionAnchor, m_SelectionEnd)) - 1, GetLength() - 1));
    std::string text;
    if (format == HT_FORMAT_RTF)
    {
        text = GetRtf(first, last, 0);
        // An empty text (nothing of the range inside the document) would look
        // like an empty selection.
        if (text.empty())
            return nullptr;
    }
    else
        text = GetPlainText(first, last);
    // The extra byte carries the terminating zero, and the caller owns the copy. Empty plain text
    // still yields an empty string and not null, unlike the RTF case above.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}
