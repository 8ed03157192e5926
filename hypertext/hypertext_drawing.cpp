// Drawing a laid-out document into the root view's surface: background, the
// visible lines with their runs, blanks, rules, pictures and tables, the
// selection, the caret, and the frame and handles of a focused picture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "hypertext/hypertext_document.h"
#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"
#include "platform/window/clipboard.h"

namespace
{
constexpr COLORREF SELECTED_TEXT_COLOUR = 0xFFFFFF;
constexpr COLORREF SELECTED_BACKGROUND_COLOUR = 0;
constexpr int32_t HANDLE_SIZE = 6;

// Sizes come from documents: sums are kept within 32 bits rather than wrap.
int32_t Clamped(int64_t value)
{
    // Out-of-range values stick at the nearest limit, so adding 1 to INT32_MAX through Add gives
    // INT32_MAX and a coordinate keeps its sign.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
int32_t Add(int32_t a, int32_t b)
{
    return Clamped(static_cast<int64_t>(a) + b);
}

int32_t Scaled(int32_t value, float scale)
{
    // The product is formed in double, which holds any 32-bit integer exactly.
    const double scaled = static_cast<double>(value) * static_cast<double>(scale);
    if (std::isnan(scaled))
        return 0;
    // The clamp comes first because converting an out-of-range double to an integer is undefined.
    // The cast drops the fraction towards zero: 7 at scale 1.5 gives 10, and -7 gives -10.
    return static_cast<int32_t>(std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Owns a pen, brush or bitmap; while it is selected into a context the
// previous object of its kind is put back before it is deleted, since a
// selected pen or brush cannot be deleted.
class GDI_HOLDER
{
public:
    // Takes ownership of the object, which may be null when its creation failed. Select then
    // returns false and the destructor deletes nothing.
    explicit GDI_HOLDER(HGDIOBJ object) : m_Object(object) {}
    GDI_HOLDER(const GDI_HOLDER&) = delete;
    GDI_HOLDER& operator=(const GDI_HOLDER&) = delete;
    ~GDI_HOLDER()
    {
        Deselect();
        if (m_Object)
            DeleteObject(m_Object);
    }

    HGDIOBJ Get() const { return m_Object; }
    bool Select(HDC context)
    {
        // A holder serves one context at a time. A further call while it is selected changes
        // nothing and returns true, whichever context is passed.
        if (!m_Object || m_Context)
            return m_Context != nullptr;
        m_Previous = SelectObject(context, m_Object);
        // SelectObject returns null on failure, so m_Context is set only after success. A non-null
        // m_Context therefore means that the object is selected and m_Previous has to be put back.
        if (m_Previous)
            m_Context = context;
        return m_Context != nullptr;
    }
    void Deselect()
    {
        if (m_Context)
            SelectObject(m_Context, m_Previous);
        // Clearing both fields lets the holder be selected again and makes a second Deselect, such
        // as the one in the destructor, do nothing.
        m_Context = nullptr;
        m_Previous = nullptr;
    }

private:
    HGDIOBJ m_Object = nullptr;
    HDC m_Context = nullptr;
    HGDIOBJ m_Previous = nullptr;
};

// A one-pixel black pen that inverts what it draws over, for the caret and
// the frame of a focused picture. The previous mix mode comes back with it.
class INVERTING_PEN
{
public:
    explicit INVERTING_PEN(HDC context) : m_Context(context), m_Pen(MakePen())
    {
        // The mix mode changes only once the pen is in the context. A failure of either step
        // leaves m_PreviousMode at 0, which IsReady reports and the destructor takes as nothing to
        // restore.
        if (m_Pen.Select(context))
            m_PreviousMode = SetROP2(context, R2_NOT);
    }
    INVERTING_PEN(const INVERTING_PEN&) = delete;
    INVERTING_PEN& operator=(const INVERTING_PEN&) = delete;
    ~INVERTING_PEN()
    {
        // This body runs before the members are destroyed, so the mix mode is restored first and
        // m_Pen then deselects and deletes its pen.
        if (m_PreviousMode)
            SetROP2(m_Context, m_PreviousMode);
    }
    // Valid mix modes start at 1, so 0 is free to mean that the pen or the mode could not be set.
    // Callers test this before drawing, as otherwise lines would come out in whatever pen the
    // context holds.
    bool IsReady() const { return m_PreviousMode != 0; }
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
    {
        MoveToEx(m_Context, x1, y1, nullptr);
        LineTo(m_Context, x2, y2);
    }

private:
    static HGDIOBJ MakePen()
    {
        // The colour given here has no effect on the result, since R2_NOT inverts the destination
        // pixel and ignores the pen's colour.
        const LOGBRUSH brush{static_cast<UINT>(BS_SOLID), 0, 0};
        return ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 1, &brush, 0, nullptr);
    }

    HDC m_Context;
    GDI_HOLDER m_Pen;
    int m_PreviousMode = 0;
};

// The working format of one drawing: follows the elements drawn and makes a
// new GDI font only where more than the colour changes.
class WORKING_FONT
{
public:
    WORKING_FONT(HYPERTEXT_DOCUMENT& document, HDC context)
        : m_Document(document), m_Context(context),
          m_Font(HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT))
    {
        // Drawing starts from a default HYPERTEXT_FONT, so there is a font in the context before
        // the first element brings its own.
        m_GdiFont = m_Document.CreateGdiFont(*m_Font);
        if (m_GdiFont)
        {
            m_PreviousFont = SelectObject(m_Context, m_GdiFont);
            m_Selected = true;
        }
    }
    WORKING_FONT(const WORKING_FONT&) = delete;
    WORKING_FONT& operator=(const WORKING_FONT&) = delete;
    ~WORKING_FONT()
    {
        // The context may have had no font before; it is left with none.
        if (m_Selected)
            SelectObject(m_Context, m_PreviousFont);
        if (m_GdiFont)
            DeleteObject(m_GdiFont);
    }

    const HYPERTEXT_FONT& Get() const { return *m_Font; }

    // Called before an element is drawn or measured, so that both use that element's format. A
    // null font keeps the current format.
    void Follow(const HYPERTEXT_FONT* font)
    {
        if (!font || m_Font->IsEqual(*font))
            return;
        // The colour is copied first and the fonts are compared again. If they now match, only the
        // colour differed, and as drawText reads the colour from Get() the GDI font can stay.
        m_Font->m_Colour = font->m_Colour;
        if (m_Font->IsEqual(*font))
            return;
        m_Font->CopyAttributes(*font);
        Remake();
    }
    // Paragraph ends never show an underline.
    void DropUnderline()
    {
        if (!m_Font->m_Underline)
            return;
        // Only the working copy changes, not the document's font. A following element that is
        // underlined compares as different in Follow and gets its underline back.
        m_Font->m_Underline = 0;
        Remake();
    }

private:
    void Remake()
    {
        // The new font is made before the old one is touched, so a failure leaves the previous GDI
        // font selected and text can still be drawn.
        HFONT font = m_Document.CreateGdiFont(*m_Font);
        if (!font)
            return;
        HGDIOBJ previous = SelectObject(m_Context, font);
        // Only the first selection yields the font the context came with. Later ones return this
        // class's own fonts, which are about to be deleted and must not be what the destructor
        // puts back.
        if (!m_Selected)
            m_PreviousFont = previous;
        m_Selected = true;
        // By now the new font has taken the old one's place in the context, so the old one can be
        // deleted.
        if (m_GdiFont)
            DeleteObject(m_GdiFont);
        m_GdiFont = font;
    }

    HYPERTEXT_DOCUMENT& m_Document;
    HDC m_Context;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HFONT m_GdiFont = nullptr;
    HGDIOBJ m_PreviousFont = nullptr;
    bool m_Selected = false;
};

// A locked picture's header and pixels; the lock goes with it. Null parts
// when the block is not a whole uncompressed DIB.
class LOCKED_DIB
{
public:
    // Info() and Bits() stay null unless all the checks below pass, so callers need only test
    // Info() before they draw.
    explicit LOCKED_DIB(const HYPERTEXT_DIB* dib)
    {
        if (!dib || !dib->GetDib())
            return;
        m_Block = dib->GetDib();
        void* data = GlobalLock(m_Block);
        if (!data)
        {
            // Forgetting the block after a failed lock keeps the destructor from unlocking what
            // was never locked. The later early returns keep m_Block, because there the lock is
            // held and must be given back.
            m_Block = nullptr;
            return;
        }
        const auto* info = static_cast<const BITMAPINFO*>(data);
        const int64_t size = static_cast<int64_t>(GlobalSize(m_Block));
        // The header fields may be read only once the block is known to be large enough to contain
        // them.
        if (size < static_cast<int64_t>(sizeof(BITMAPINFOHEADER)))
            return;
        const BITMAPINFOHEADER& header = info->bmiHeader;
        const int64_t bits = header.biBitCount;
        if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return;
        // For up to 8 bits a count of 0 means a full palette: 8 bits give 256 entries, 1 bit gives
        // 2. Deeper pictures have no entries unless the header states a count.
        int64_t colours = header.biClrUsed;
        if (bits <= 8 && colours == 0)
            colours = int64_t{1} << bits;
        // A negative height marks a DIB stored from the top row down. The number of rows is its
        // absolute value.
        const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
        // Rows are padded to whole groups of 4 bytes. A row 3 pixels wide at 24 bits has 72 bits,
        // (72 + 31) / 32 is 3 groups, and so the stride is 12 bytes.
        const int64_t stride = (static_cast<int64_t>(header.biWidth) * bits + 31) / 32 * 4;
        // The pixels follow the header and the palette of 4-byte entries. A 40-byte header with
        // 256 colours puts them at 40 + 1024 = 1064. Using biSize rather than the structure's size
        // allows for longer headers.
        const int64_t offset = static_cast<int64_t>(header.biSize) + colours * 4;
        if (colours < 0 || colours > 65536 || offset + stride * height > size)
            return;
        m_Info = info;
        m_Bits = static_cast<const uint8_t*>(data) + offset;
    }
    LOCKED_DIB(const LOCKED_DIB&) = delete;
    LOCKED_DIB& operator=(const LOCKED_DIB&) = delete;
    ~LOCKED_DIB()
    {
        if (m_Block)
            GlobalUnlock(m_Block);
    }

    const BITMAPINFO* Info() const { return m_Info; }
    const void* Bits() const { return m_Bits; }
    int32_t Width() const { return m_Info ? m_Info->bmiHeader.biWidth : 0; }
    int32_t Height() const
    {
        // Callers get a positive row count for either row order, while the header passed to GDI
        // keeps its sign, which tells GDI which way up the rows are.
        return m_Info ? (m_Info->bmiHeader.biHeight < 0 ? -m_Info->bmiHeader.biHeight : m_Info->bmiHeader.biHeight)
                      : 0;
    }

private:
    HGLOBAL m_Block = nullptr;
    const BITMAPINFO* m_Info = nullptr;
    const uint8_t* m_Bits = nullptr;
};

// The size a picture is shown at: no larger than its own, shrunk so that it
// fits the available width and height. Nothing when nothing is available.
bool FitPicture(const HYPERTEXT_PICTURE& picture, int32_t available, int32_t height, float scale, int32_t& shownWidth,
                int32_t& shownHeight)
{
    shownWidth = shownHeight = 0;
    if (picture.m_Width <= 0 || picture.m_Height <= 0 || available <= 0 || height <= 0)
        return false;
    // One factor serves both sides, so the proportions hold, and the 1.0 keeps a small picture
    // from being enlarged. A picture of 400 by 300 with 200 available and enough height gets 0.5
    // and becomes 200 by 150.
    const float factor = std::min({1.0f, static_cast<float>(available) / static_cast<float>(picture.m_Width),
                                   static_cast<float>(height) / static_cast<float>(picture.m_Height)});
    // In float as the layout measures; a float of the largest sizes rounds
    // up past 32 bits, so it is held back before the conversion.
    auto shrink = [factor](int32_t side)
    {
        const double shrunk = static_cast<double>(static_cast<float>(side) * factor);
        return static_cast<int32_t>(std::min(shrunk, static_cast<double>(INT32_MAX)));
    };
    // The drawing scale is applied after the fit, so at scale 2 a picture fitted to 200 by 150 is
    // shown at 400 by 300.
    shownWidth = Scaled(shrink(picture.m_Width), scale);
    shownHeight = Scaled(shrink(picture.m_Height), scale);
    // Truncation can bring a thin side to 0: a picture of 1000 by 1 shrunk to a tenth has no
    // height left and is reported as not drawable.
    return shownWidth > 0 && shownHeight > 0;
}

// Stretches the whole DIB onto the rectangle, averaging what a shrink drops;
// `rop` MERGECOPY takes the selected brush into the source.
void StretchPicture(HDC context, const LOCKED_DIB& dib, int32_t x, int32_t y, int32_t width, int32_t height,
                    DWORD rop)
{
    SetStretchBltMode(context, COLORONCOLOR);
    // The value returned here is the COLORONCOLOR set just above, so that is the mode the context
    // is left in.
    const int previousMode = SetStretchBltMode(context, HALFTONE);
    StretchDIBits(context, x, y, width, height, 0, 0, dib.Width(), dib.Height(), dib.Bits(), dib.Info(),
                  DIB_RGB_COLORS, rop);
    if (previousMode)
        SetStretchBltMode(context, previousMode);
}

// A selected picture is shown through an 8x8 dither: every other pixel black.
void DrawSelectedPicture(HDC context, const LOCKED_DIB& dib, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Rows of 16 bits, alternating 01010101 and 10101010.
    static const uint8_t pattern[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
    GDI_HOLDER bitmap(CreateBitmap(8, 8, 1, 1, pattern));
    // The bitmap is declared before the brush, so the brush is deselected and deleted first and
    // the bitmap after it.
    GDI_HOLDER brush(bitmap.Get() ? CreatePatternBrush(static_cast<HBITMAP>(bitmap.Get())) : nullptr);
    // Without the dither brush the picture is still drawn, only without a sign that it is
    // selected.
    if (!brush.Select(context))
    {
        StretchPicture(context, dib, x, y, width, height, SRCCOPY);
        return;
    }
    // 0 bits of the pattern take the text colour, 1 bits the background.
    const COLORREF previousText = SetTextColor(context, 0);
    // MERGECOPY combines source and brush with AND. White brush pixels let the picture through and
    // black ones turn it black, so the two colours must be set to exactly these values before the
    // stretch.
    const COLORREF previousBackground = SetBkColor(context, 0xFFFFFF);
    StretchPicture(context, dib, x, y, width, height, MERGECOPY);
    if (previousText != CLR_INVALID)
        SetTextColor(context, previousText);
    if (previousBackground != CLR_INVALID)
        SetBkColor(context, previousBackground);
}

int32_t GetCellWidth(const HYPERTEXT_CELL& cell, const HYPERTEXT_TABLE_ROW& row, int32_t available)
{
    if (cell.m_WidthKind == HT_WIDTH_PIXELS)
        return cell.m_Width;
    // The product is formed in 64 bits and divided last. With 500 available, 25 percent gives
    // 12500 / 100 = 125.
    if (cell.m_WidthKind == HT_WIDTH_PERCENT)
        return static_cast<int32_t>(static_cast<int64_t>(available) * cell.m_WidthValue / 100);
    // Cells with neither a pixel nor a percent width share the one automatic width stored in their
    // row.
    return row.m_AutomaticWidth;
}
} // namespace

// Draws this document with its origin at left and top, given before scaling. Tables call it again
// for their cells, so a nested call works in the same drawing and must leave the context as it
// found it.
void HYPERTEXT_DOCUMENT::RenderHypertextLines(int32_t left, int32_t top)
{
    SURFACE** surfaceSlot = GetSurfaceSlot();
    HDC* contextSlot = GetDCSlot();
    if (!surfaceSlot || !*surfaceSlot || !contextSlot)
        return;
    // Only the call that finds the slot empty acquires the context, and only that call releases it
    // at the end. A nested call that released it would take it away from the caller still drawing.
    const bool acquired = *contextSlot == nullptr;
    if (acquired && !AcquireDC())
        return;
    HDC context = *contextSlot;
    if (!context)
        return;

    const float scale = GetHypertextDrawingScale();
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // Lines and cells starting below the surface are not drawn: a cell taller
    // than the page would otherwise draw at coordinates near the int limit.
    const int32_t surfaceBottom = (*surfaceSlot)->m_Height;
    // The surface limits are in device pixels, so positions are scaled before they are compared
    // with them.
    const int32_t surfaceRight = (*surfaceSlot)->m_Width;

    // The background: the view always, a cell only where it differs from
    // what is behind it.
    bool fillBackground = GetKind() == 0;
    // A cell replaces the default choice: it fills when it has no parent document or when its
    // colour differs from the parent's.
    if (const auto* cell = dynamic_cast<const HYPERTEXT_CELL*>(this))
        fillBackground = !cell->m_ParentDocument || cell->m_ParentDocument->m_BackgroundColour != m_BackgroundColour;
    if (fillBackground && m_OpaqueBackground)
    {
        // Rectangle outlines with the selected pen, so the pen takes the background colour too and
        // no border shows. Both holders end with this block, which puts the context's own pen and
        // brush back before the text is drawn.
        GDI_HOLDER pen(CreatePen(PS_SOLID, 1, m_BackgroundColour));
        GDI_HOLDER brush(CreateSolidBrush(m_BackgroundColour));
        if (pen.Select(context) && brush.Select(context))
            Rectangle(context, left, top, Add(left, width), Add(top, height));
    }

    {
        // The enclosing block makes this object end, and the context's own font return, before
        // ReleaseDC is called below.
        WORKING_FONT font(*this, context);
        const int previousBackgroundMode = SetBkMode(context, TRANSPARENT);
        const COLORREF previousTextColour = SetTextColor(context, font.Get().m_Colour);
        // With baseline alignment the y given to TextOutA is the baseline, so runs of different
        // sizes on one line stand level.
        const UINT previousAlignment = SetTextAlign(context, TA_BASELINE);
        const COLORREF previousBackgroundColour = SetBkColor(context, SELECTED_BACKGROUND_COLOUR);

        // Text in its colour over what is there, or selected: white on black.
        auto drawText = [&](int32_t x, int32_t y, const char* text, int32_t count, bool selected)
        {
            // The mode and colours are set on each call, so a piece does not depend on whether the
            // one before it was selected. OPAQUE is what paints the black box behind selected
            // characters.
            SetBkMode(context, selected ? OPAQUE : TRANSPARENT);
            SetBkColor(context, SELECTED_BACKGROUND_COLOUR);
            SetTextColor(context, selected ? SELECTED_TEXT_COLOUR : font.Get().m_Colour);
            // Text wholly right of the surface would only push the glyph
            // arithmetic towards the int limit.
            if (x >= surfaceRight)
                return;
            TextOutA(context, x, y, text, count);
        };

        int32_t y = 0;
        // y is passed by reference, and the loop below uses it as the top of the current line
        // relative to the document. It is negative when that line starts above the visible area.
        int32_t lineIndex = GetFirstVisibleLine(y);
        const int32_t lineCount = static_cast<int32_t>(m_Lines.size());
        if (lineIndex < 0)
            lineIndex = 0;
        // A first line cut off at the top is passed over in this mode, and the next one is drawn
        // at the very top instead.
        if (IsWholeLinesOnly() && y < 0)
        {
            ++lineIndex;
            y = 0;
        }
        const bool hasSelection = HasSelection();
        // The anchor may lie after the end when the selection was made backwards, so the two are
        // put in order. The range excludes its upper bound: 5 to 8 covers positions 5, 6 and 7.
        const int32_t selectionMin = std::min(GetSelectionAnchor(), GetSelectionEnd());
        const int32_t selectionMax = std::max(GetSelectionAnchor(), GetSelectionEnd());
        auto isSelected = [&](int64_t position) { return position >= selectionMin && position < selectionMax; };
        const int32_t dragMode = GetDragMode();
        HYPERTEXT_PICTURE* focusedPicture = GetPickedPicture();
        const bool caretShows =
            IsCaretShown() && !focusedPicture && (dragMode == HT_DRAG_NONE || dragMode == HT_DRAG_SELECTING);
        // This is a local copy that an alignment element may move on by one. The document's own
        // caret is not changed.
        int32_t caret = GetCaret();
        // Wide margins can make this zero or negative, in which case FitPicture declines to draw
        // the picture.
        const int32_t availableWidth = Clamped(static_cast<int64_t>(width) - m_RightMargin - m_LeftMargin);
        // Set when the focused picture turns up in a drawn line. If its line is out of view, the
        // block after the loop leaves it out.
        bool focusedMet = false;

        for (; lineIndex < lineCount && Scaled(y, scale) < height && Scaled(Add(top, y), scale) < surfaceBottom;
             ++lineIndex)
        {
            const HYPERTEXT_LINE* line = m_Lines[static_cast<size_t>(lineIndex)].get();
            if (!line)
                continue;
            int32_t x = m_LeftMargin;
            // Room left beside the line. In a width of 600 with a left margin of 10, a line of 200
            // has 400 to spare and starts at 400 when right-aligned or at 10 + 200 = 210 when
            // centred. Without enough room it stays at the left margin.
            const int64_t spare = static_cast<int64_t>(width) - line->m_Width;
            if (line->m_Alignment == HT_LINE_RIGHT && spare >= m_LeftMargin)
                x = Clamped(spare);
            else if (line->m_Alignment == HT_LINE_CENTRE && spare >= 0)
                x = Clamped(m_LeftMargin + spare / 2);

            // An empty view still shows where typing would go.
            if (lineIndex == 0 && line->m_Elements.empty() && GetKind() == 0 && m_Elements.empty() && caretShows)
                DrawCaret(Scaled(Add(left, x), scale), Add(GetSelectedFontAscent(), Scaled(Add(top, y), scale)));

            const int32_t lineTop = Add(top, y);
            // Elements on the line share this baseline. With a top of 100, an ascent of 12 and a
            // descent of 4, it lies at 112 and the next line starts at 116.
            const int32_t baseline = Add(lineTop, line->m_Ascent);
            const int32_t lineHeight = Add(line->m_Ascent, line->m_Descent);
            // A partly shown last line keeps its pictures and tables only.
            const bool textHidden = IsWholeLinesOnly() && Scaled(Add(y, lineHeight), scale) > height;

            for (HYPERTEXT_ELEMENT* element : line->m_Elements)
            {
                if (!element)
                    continue;
                const int32_t ex = Add(left, x);
                // Drawing also records where the element stands, in coordinates before scaling.
                // Elements in lines that are not drawn keep the values they had.
                element->m_X = ex;
                element->m_Y = lineTop;
                const int32_t position = element->GetPosition();
                const int64_t end = static_cast<int64_t>(position) + std::max(element->GetLength(), 0);
                // The end is excluded, so a caret between two elements is drawn once, by the
                // second. An element at 10 with length 5 has the caret from 10 to 14. One without
                // length has it only at its own position.
                const bool caretHere = end > position ? caret >= position && caret < end : caret == position;

                switch (element->GetType())
                {
                case HT_ALIGNMENT:
                    // The caret shows on the element that follows.
                    if (caretHere && position < INT32_MAX)
                        caret = position + 1;
                    break;

                case HT_TEXT_RUN:
                {
                    if (textHidden)
                        break;
                    auto* run = static_cast<HYPERTEXT_TEXT_RUN*>(element);
                    // This must come before the drawing and the measuring below, which both rely
                    // on the working font.
                    font.Follow(run->GetFont());
                    const std::string& text = run->m_Text;
                    const int32_t count = static_cast<int32_t>(text.size());
                    const int32_t drawX = Scaled(ex, scale);
                    const int32_t drawY = Scaled(baseline, scale);
                    const int64_t runEnd = static_cast<int64_t>(position) + count;
                    // A run wholly outside or inside the selection is drawn in one call. Only a
                    // run that a selection edge cuts goes character by character: at 10 with 5
                    // characters and a selection from 12 to 14, the third and fourth are shown
                    // selected.
                    if (!hasSelection || runEnd <= selectionMin || position >= selectionMax)
                        drawText(drawX, drawY, text.data(), count, false);
                    else if (position >= selectionMin && runEnd <= selectionMax)
                        drawText(drawX, drawY, text.data(), count, true);
                    else
                    {
                        // Each character where the one before it ends, so
                        // the two parts meet without a gap.
                        int32_t characterX = drawX;
                        for (int32_t i = 0; i < count; ++i)
                        {
                            drawText(characterX, drawY, text.data() + i, 1,
                                     isSelected(static_cast<int64_t>(position) + i));
                            SIZE extent{};
                            // The extent is measured with the font now selected in the context, so
                            // it is already in device units and is not scaled again.
                            if (GetTextExtentPoint32A(context, text.data() + i, 1, &extent))
                                characterX = Add(characterX, extent.cx);
                        }
                    }
                    if (caretHere && caretShows)
                    {
                        // The element's length and the size of its text are separate values, so
                        // the offset is held within the text before it is used as a length.
                        const int32_t before = std::clamp(caret - position, 0, count);
                        const int32_t measured = MeasureText(text.substr(0, static_cast<size_t>(before)), font.Get());
                        const int32_t caretX = Add(measured, x);
                        // The caret is two pixels wide, and starting one pixel early makes it
                        // straddle the boundary between two characters.
                        DrawCaret(Add(Add(Scaled(left, scale), Scaled(caretX, scale)), -1), drawY);
                    }
                    break;
                }

                case HT_BREAK:
                {
                    auto* breakElement = static_cast<HYPERTEXT_BREAK*>(element);
                    if (breakElement->GetKind() == HT_BREAK_RULE)
                    {
                        // The rule runs through the middle of the break's height. As this comes
                        // before the test for hidden text, a rule also shows on a partly visible
                        // last line.
                        const int32_t ruleY = Scaled(Add(lineTop, breakElement->GetHeight() / 2), scale);
                        GDI_HOLDER pen(CreatePen(PS_SOLID, 1, 0));
                        pen.Select(context);
                        MoveToEx(context, Scaled(Add(left, m_LeftMargin), scale), ruleY, nullptr);
                        // The rule spans the document between its margins, wherever x stands. With
                        // left at 0, a width of 600 and margins of 10 and 20 it runs from 10 to
                        // 580.
                        const int64_t ruleEnd = static_cast<int64_t>(width) + left - m_RightMargin;
                        LineTo(context, Scaled(Clamped(ruleEnd), scale), ruleY);
                        break;
                    }
                    if (textHidden)
                        break;
                    font.Follow(breakElement->GetFont());
                    if (breakElement->GetKind() == HT_BREAK_PARAGRAPH)
                        font.DropUnderline();
                    // An unselected blank paints nothing, but a selected one leaves a black box
                    // that shows the break belongs to the selection.
                    drawText(Scaled(ex, scale), Scaled(baseline, scale), " ", 1, hasSelection && isSelected(position));
                    if (caretHere && caretShows)
                        DrawCaret(Scaled(ex, scale), Scaled(baseline, scale));
                    break;
                }

                case HT_PICTURE:
                {
                    auto* picture = static_cast<HYPERTEXT_PICTURE*>(element);
                    if (picture == focusedPicture)
                    {
                        // Drawn after the lines with its frame, where the
                        // mouse is dragging it.
                        int32_t originX = -1, originY = -1;
                        GetDragOrigin(originX, originY);
                        // Without a resize handle held, the origin follows the picture's place in
                        // the layout on each drawing. While a handle is held, an origin already
                        // set is kept.
                        if ((originX == -1 && originY == -1) || GetResizeHandle() == 0)
                            SetDragOrigin(x, y);
                        focusedMet = true;
                        // Leaving the switch here still adds the element's width to x, so what
                        // follows on the line keeps its place.
                        break;
                    }
                    const LOCKED_DIB dib(picture->GetDib());
                    int32_t shownWidth = 0, shownHeight = 0;
                    // In the view only the width shrinks a picture, since its own height is the
                    // limit. Elsewhere it must also fit the height of the document it stands in.
                    const int32_t heightLimit = GetKind() == 0 ? picture->m_Height : height;
                    if (dib.Info() && FitPicture(*picture, availableWidth, heightLimit, scale, shownWidth, shownHeight))
                    {
                        const int32_t drawX = Scaled(ex, scale);
                        const int32_t drawY = Scaled(lineTop, scale);
                        const bool selected = hasSelection && isSelected(position);
                        // The dither shows the selection at any size.
                        if (selected)
                            DrawSelectedPicture(context, dib, drawX, drawY, shownWidth, shownHeight);
                        else if (shownWidth == dib.Width() && shownHeight == dib.Height())
                            SetDIBitsToDevice(context, drawX, drawY, static_cast<DWORD>(shownWidth),
                                              static_cast<DWORD>(shownHeight), 0, 0, 0,
                                              static_cast<UINT>(shownHeight), dib.Bits(), dib.Info(), DIB_RGB_COLORS);
                        else
                            StretchPicture(context, dib, drawX, drawY, shownWidth, shownHeight, SRCCOPY);
                    }
                    if (caretHere && caretShows)
                    {
                        const INVERTING_PEN pen(context);
                        if (pen.IsReady())
                        {
                            const int32_t caretX = Scaled(ex, scale);
                            // The caret before a picture runs from the baseline to the top of the
                            // line and does not depend on a font.
                            pen.Line(caretX, Scaled(baseline, scale), caretX, Scaled(lineTop, scale));
                            pen.Line(Add(caretX, 1), Scaled(baseline, scale), Add(caretX, 1), Scaled(lineTop, scale));
                        }
                    }
                    break;
                }

                case HT_TABLE:
                {
                    auto* table = static_cast<HYPERTEXT_TABLE*>(element);
                    // Tables nested past the bound are shown empty.
                    if (table->IsTooDeep())
                        break;
                    const LOGBRUSH borderBrush{static_cast<UINT>(BS_SOLID), table->m_BorderColour, 0};
                    // Without a border the holder stays empty, and the test of Get() below then
                    // skips the lines for each cell.
                    GDI_HOLDER borderPen(table->m_Border > 0
                                             ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID,
                                                            static_cast<DWORD>(table->m_Border), &borderBrush, 0,
                                                            nullptr)
                                             : nullptr);
                    int32_t rowTop = y;
                    for (const auto& row : table->m_Rows)
                    {
                        if (!row)
                            continue;
                        int32_t cellX = x;
                        for (const auto& cell : row->m_Cells)
                        {
                            if (!cell)
                                continue;
                            // Percent widths are taken from the width between this document's
                            // margins.
                            const int32_t cellWidth = GetCellWidth(*cell, *row, availableWidth);
                            int32_t offset = 0;
                            // Half of the unused row height goes above the content: a row of 100
                            // with content of 40 gives 30. Content taller than the row starts at
                            // the row's top.
                            if (cell->m_VerticalAlignment == HT_VALIGN_MIDDLE)
                                offset = Clamped(std::max<int64_t>(
                                    0, (static_cast<int64_t>(row->m_Height) - cell->m_TotalHeight) / 2));
                            // Only the cell's content is skipped when it starts off the surface.
                            // The positions below still advance, so later cells land where they
                            // belong.
                            if (Scaled(Add(Add(top, rowTop), offset), scale) < surfaceBottom &&
                                Scaled(Add(left, cellX), scale) < surfaceRight)
                                cell->RenderHypertextLines(Add(left, cellX), Add(Add(top, rowTop), offset));
                            // The border comes after the content, so a cell that fills its
                            // background does not paint over its own lines.
                            if (borderPen.Get() && borderPen.Select(context))
                            {
                                const int32_t cellLeft = Add(left, cellX), cellTop = Add(top, rowTop);
                                const int32_t cellRight = Add(cellLeft, cellWidth);
                                const int32_t cellBottom = Add(cellTop, row->m_Height);
                                // Bit 1 draws the horizontal edges and bit 2 the vertical ones, so
                                // 3 frames the cell on all sides.
                                if (table->m_Rules & 1)
                                {
                                    MoveToEx(context, cellLeft, cellTop, nullptr);
                                    LineTo(context, cellRight, cellTop);
                                    MoveToEx(context, cellLeft, cellBottom, nullptr);
                                    LineTo(context, cellRight, cellBottom);
                                }
                                if (table->m_Rules & 2)
                                {
                                    MoveToEx(context, cellRight, cellTop, nullptr);
                                    LineTo(context, cellRight, cellBottom);
                                    MoveToEx(context, cellLeft, cellTop, nullptr);
                                    LineTo(context, cellLeft, cellBottom);
                                }
                                // The pen is taken out after each cell, so the content of the next
                                // one is drawn with the context's own pen in place.
                                borderPen.Deselect();
                            }
                            cellX = Add(Add(cellX, cellWidth), table->m_CellSpacing);
                        }
                        rowTop = Add(Add(rowTop, row->m_Height), table->m_CellSpacing);
                    }
                    break;
                }

                default:
                    break;
                }
                x = Add(x, element->GetWidth());
            }
            y = Add(y, lineHeight);
        }

        // The focused picture over the lines, with its frame and handles.
        if (focusedMet && focusedPicture)
        {
            int32_t originX = 0, originY = 0;
            // Read again here because the loop may just have moved the origin to the picture's
            // place in its line.
            GetDragOrigin(originX, originY);
            const LOCKED_DIB dib(focusedPicture->GetDib());
            // What is left of the page right of and below the drag origin;
            // an origin past the page leaves nothing to draw.
            const int32_t widthLimit = Clamped(static_cast<int64_t>(availableWidth) - originX);
            // As in the loop, the view does not limit the height. Elsewhere, a height of 300 with
            // the origin at 100 leaves 200.
            const int32_t heightLimit =
                GetKind() == 0 ? focusedPicture->m_Height : Clamped(static_cast<int64_t>(height) - originY);
            int32_t shownWidth = 0, shownHeight = 0;
            if (dib.Info() && FitPicture(*focusedPicture, widthLimit, heightLimit, scale, shownWidth, shownHeight))
            {
                const int32_t pictureX = Scaled(Add(left, originX), scale);
                const int32_t pictureY = Scaled(Add(top, originY), scale);
                StretchPicture(context, dib, pictureX, pictureY, shownWidth, shownHeight, SRCCOPY);
                const INVERTING_PEN pen(context);
                if (pen.IsReady())
                {
                    // Each corner once, so the inversion does not cancel.
                    const int32_t right = Add(pictureX, shownWidth - 1), bottom = Add(pictureY, shownHeight - 1);
                    // The sides lie on the picture's last pixels, not past them: 100 pixels wide
                    // from 20 puts the right side at 119. Each line starts where the one before it
                    // ended.
                    pen.Line(pictureX, pictureY, right, pictureY);
                    pen.Line(right, pictureY, right, bottom);
                    pen.Line(right, bottom, pictureX, bottom);
                    pen.Line(pictureX, bottom, pictureX, pictureY);
                    // The inverting mode also applies to filled shapes, so the handles invert the
                    // picture beneath them whatever the brush's colour. This works only while pen
                    // is alive.
                    GDI_HOLDER brush(CreateSolidBrush(0));
                    brush.Select(context);
                    const int32_t middleX = Add(pictureX, shownWidth / 2 - HANDLE_SIZE / 2);
                    const int32_t middleY = Add(pictureY, shownHeight / 2 - HANDLE_SIZE / 2);
                    const int32_t farX = Add(pictureX, shownWidth - HANDLE_SIZE);
                    const int32_t farY = Add(pictureY, shownHeight - HANDLE_SIZE);
                    // The handles go clockwise from the top left and stay within the picture's
                    // edges. For a picture 100 wide at 20 they start at 20, 20 + 50 - 3 = 67 and
                    // 20 + 100 - 6 = 114.
                    const int32_t corners[8][2] = {{pictureX, pictureY}, {middleX, pictureY}, {farX, pictureY},
                                                   {farX, middleY},      {farX, farY},        {middleX, farY},
                                                   {pictureX, farY},     {pictureX, middleY}};
                    for (const auto& corner : corners)
                        Rectangle(context, corner[0], corner[1], Add(corner[0], HANDLE_SIZE),
                                  Add(corner[1], HANDLE_SIZE));
                }
            }
        }

        // Each setter reports failure with its own special value, which must not be passed back as
        // a setting. Restoring matters most for a cell, whose caller goes on drawing in the same
        // context.
        if (previousBackgroundMode)
            SetBkMode(context, previousBackgroundMode);
        if (previousAlignment != static_cast<UINT>(GDI_ERROR))
            SetTextAlign(context, previousAlignment);
        if (previousTextColour != CLR_INVALID)
            SetTextColor(context, previousTextColour);
        if (previousBackgroundColour != CLR_INVALID)
            SetBkColor(context, previousBackgroundColour);
    }

    if (acquired)
        ReleaseDC();
}

// Here x is the left of the caret's two pixel columns and y is the baseline, both in device
// pixels. As the pen inverts, drawing the caret twice at one place removes it again.
void HYPERTEXT_DOCUMENT::DrawCaret(int32_t x, int32_t y)
{
    // The height follows the insertion font, not the font of the text beside the caret. With no
    // such font nothing is drawn.
    HYPERTEXT_FONT* font = GetInsertionFont();
    HDC* contextSlot = GetDCSlot();
    if (!font || !contextSlot)
        return;
    const bool acquired = *contextSlot == nullptr;
    if (acquired && !AcquireDC())
        return;
    if (HDC context = *contextSlot)
    {
        // Ascent and descent are measured from the baseline, so the caret reaches above and below
        // it just as the letters do.
        const int32_t ascent = GetFontAscent(*font);
        const int32_t descent = GetFontDescent(*font);
        int32_t topX = x;
        TEXTMETRICA metrics{};
        // An italic caret leans with the letters.
        if (font->m_Italic && GetFontMetrics(*font, metrics))
            topX = Add(x, static_cast<int32_t>(static_cast<float>(metrics.tmAveCharWidth) * 0.75f));
        // The pen lives in this inner block, so the mix mode and the previous pen are back before
        // the context is released.
        const INVERTING_PEN pen(context);
        if (pen.IsReady())
        {
            const int32_t bottom = Add(y, descent), top = Add(y, -ascent);
            pen.Line(x, bottom, topX, top);
            pen.Line(Add(x, 1), bottom, Add(topX, 1), top);
        }
    }
    if (acquired)
        ReleaseDC();
}
