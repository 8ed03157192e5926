// Pens, brushes, rectangles, lines and whole-DIB copies on a device context.
// Every loop is bounded by the surface, whatever the coordinates asked for.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_context.h"

namespace
{
// Pen widths beyond this draw as this; nothing useful is wider.
constexpr int MAX_PEN_WIDTH = 1024;
// Monochrome bitmaps only feed pattern brushes; keep them small.
constexpr int MAX_MONOCHROME_SIDE = 4096;

bool IsServedPenStyle(int style)
{
    return style >= PS_SOLID && style <= PS_INSIDEFRAME;
}

// Writes pixels through the context's mix mode.
class MIXER
{
public:
    explicit MIXER(const GDI_CONTEXT& context) : m_Surface(context.surface), m_Writer(context.surface), m_Mode(context.rop2)
    {
    }
    void Plot(int x, int y, COLORREF colour)
    {
        if (x < 0 || y < 0 || x >= m_Surface.width || y >= m_Surface.height)
            return;
        if (m_Mode == R2_NOT)
            colour = ~ReadSurfaceColour(m_Surface, x, y) & 0xFFFFFFu;
        m_Writer.Write(x, y, colour);
    }

private:
    const GDI_SURFACE& m_Surface;
    GDI_PIXEL_WRITER m_Writer;
    int m_Mode;
};

// Half-open row spans of a shape, one per surface row, so that every pixel is
// written once (an inverting pen must not touch a pixel twice).
class ROW_SPANS
{
public:
    explicit ROW_SPANS(int height) : m_Left(size_t(std::max(height, 0)), INT32_MAX), m_Right(m_Left.size(), INT32_MIN) {}
    void Add(int64_t y, int64_t left, int64_t right, int width)
    {
        if (y < 0 || y >= int64_t(m_Left.size()))
            return;
        left = std::max<int64_t>(left, 0);
        right = std::min<int64_t>(right, width);
        if (left >= right)
            return;
        m_Left[size_t(y)] = std::min<int32_t>(m_Left[size_t(y)], int32_t(left));
        m_Right[size_t(y)] = std::max<int32_t>(m_Right[size_t(y)], int32_t(right));
    }
    void Fill(MIXER& mixer, COLORREF colour) const
    {
        for (size_t y = 0; y < m_Left.size(); ++y)
            for (int32_t x = m_Left[y]; x < m_Right[y]; ++x)
                mixer.Plot(x, int(y), colour);
    }

private:
    std::vector<int32_t> m_Left, m_Right;
};

// n / d rounded half away from zero, d > 0; wide enough for any product of
// two 32-bit distances.
int64_t RoundedDivide(__int128 n, int64_t d)
{
    const __int128 twice = 2 * static_cast<__int128>(d);
    return int64_t(n >= 0 ? (2 * n + d) / twice : -((-2 * n + d) / twice));
}

// The pixels of a line from (x0, y0) towards (x1, y1), the last one left out,
// with a square pen of the width centred on each. Only the part of the line
// that can reach the surface is walked.
void DrawPenLine(GDI_CONTEXT& context, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const GDI_PEN& pen = *context.pen;
    if (pen.Style() == PS_NULL)
        return;
    const GDI_SURFACE& surface = context.surface;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    if (steps == 0)
        return;
    const int width = std::min(pen.Width(), MAX_PEN_WIDTH);
    const int before = width / 2, after = width - 1 - width / 2;
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    // Step i puts the pen at the major coordinate start + i * sign; keep the
    // steps whose square can touch the surface.
    const int64_t start = alongX ? x0 : y0;
    const int64_t sign = (alongX ? dx : dy) > 0 ? 1 : -1;
    const int64_t extent = alongX ? surface.width : surface.height;
    int64_t first = 0, last = steps - 1;
    const int64_t low = -after, high = extent - 1 + before; // centres that can touch
    if (sign > 0)
    {
        first = std::max(first, low - start);
        last = std::min(last, high - start);
    }
    else
    {
        first = std::max(first, start - high);
        last = std::min(last, start - low);
    }
    MIXER mixer(context);
    ROW_SPANS spans(surface.height);
    for (int64_t i = first; i <= last; ++i)
    {
        const int64_t major = start + i * sign;
        const int64_t minor = (alongX ? y0 : x0) + RoundedDivide(static_cast<__int128>(i) * (alongX ? dy : dx), steps);
        const int64_t x = alongX ? major : minor, y = alongX ? minor : major;
        if (width == 1)
        {
            if (x >= 0 && y >= 0 && x < surface.width && y < surface.height)
                mixer.Plot(int(x), int(y), pen.Colour());
            continue;
        }
        // The union of the squares along a straight line is convex: one span a row.
        const int64_t top = std::max<int64_t>(y - before, 0), bottom = std::min<int64_t>(y + after, surface.height - 1);
        for (int64_t row = top; row <= bottom; ++row)
            spans.Add(row, x - before, x + after + 1, surface.width);
    }
    if (width > 1)
        spans.Fill(mixer, pen.Colour());
}
} // namespace

COLORREF BrushColourAt(const GDI_CONTEXT& context, int x, int y)
{
    const GDI_BRUSH& brush = *context.brush;
    if (brush.style == BS_PATTERN)
    {
        const bool set = (brush.pattern[size_t(y & 7)] >> (7 - (x & 7))) & 1;
        return set ? context.backColour : context.textColour;
    }
    if (brush.style == BS_NULL)
        return 0xFFFFFF;
    return brush.colour & 0xFFFFFFu;
}

GDI_PEN* StockPen()
{
    static GDI_PEN pen(PS_SOLID, 1, 0);
    return &pen;
}

GDI_BRUSH* StockBrush()
{
    static GDI_BRUSH brush = [] {
        GDI_BRUSH white;
        white.colour = 0xFFFFFF;
        return white;
    }();
    return &brush;
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if ((style & ~PS_STYLE_MASK) != 0 || !IsServedPenStyle(style))
        return nullptr;
    return new GDI_PEN(style, std::max(width, 0), colour & 0xFFFFFFu);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles)
{
    const int type = int(style) & PS_TYPE_MASK;
    const int lineStyle = int(style) & PS_STYLE_MASK;
    if (!brush || brush->lbStyle != UINT(BS_SOLID) || styleCount != 0 || styles ||
        (type != PS_GEOMETRIC && type != PS_COSMETIC) || !IsServedPenStyle(lineStyle))
        return nullptr;
    // A cosmetic pen is one pixel wide whatever was asked.
    const int penWidth = type == PS_COSMETIC ? 1 : int(std::min<DWORD>(width, DWORD(MAX_PEN_WIDTH)));
    return new GDI_PEN(lineStyle, penWidth, brush->lbColor & 0xFFFFFFu);
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto* brush = new GDI_BRUSH;
    brush->style = BS_SOLID;
    brush->colour = colour & 0xFFFFFFu;
    return brush;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (planes != 1 || bitsPerPixel != 1 || width <= 0 || height <= 0 || width > MAX_MONOCHROME_SIDE ||
        height > MAX_MONOCHROME_SIDE)
        return nullptr;
    const int pitch = (width + 15) / 16 * 2;
    const size_t bytes = size_t(pitch) * size_t(height);
    auto copy = std::make_unique<uint8_t[]>(bytes);
    if (bits)
        std::memcpy(copy.get(), bits, bytes);
    else
        std::memset(copy.get(), 0, bytes);
    return new GDI_MONOCHROME_BITMAP(width, height, std::move(copy), pitch);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    const auto* source = dynamic_cast<const GDI_MONOCHROME_BITMAP*>(bitmap);
    if (!source)
        return nullptr;
    auto* brush = new GDI_BRUSH;
    brush->style = BS_PATTERN;
    // A bitmap smaller than the pattern repeats across it.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (source->Bit(x % source->Width(), y % source->Height()))
                brush->pattern[size_t(y)] |= uint8_t(0x80 >> x);
    return brush;
}

BOOL Rectangle(HDC context, int left, int top, int right, int bottom)
{
    if (!context)
        return FALSE;
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    if (r - l < 1 || b - t < 1)
        return TRUE;
    const GDI_SURFACE& surface = context->surface;
    const GDI_PEN& pen = *context->pen;
    // The outline is the border path (l, t)-(r-1, b-1) under a square pen
    // centred on it; the rest of the inside (l+1..r-2, t+1..b-2) takes the
    // brush. Each pixel is written once.
    const bool outline = pen.Style() != PS_NULL;
    const int width = outline ? std::min(pen.Width(), MAX_PEN_WIDTH) : 0;
    const int64_t before = width / 2, after = width > 0 ? width - 1 - width / 2 : -1;
    const int64_t outerLeft = outline ? l - before : l + 1, outerRight = outline ? r - 1 + after : r - 2;
    const int64_t outerTop = outline ? t - before : t + 1, outerBottom = outline ? b - 1 + after : b - 2;
    // The part of the inside the pen leaves free.
    const int64_t holeLeft = std::max(l + 1, l + after + 1), holeRight = std::min(r - 2, r - 1 - before - 1);
    const int64_t holeTop = std::max(t + 1, t + after + 1), holeBottom = std::min(b - 2, b - 1 - before - 1);
    const bool fill = context->brush->style != BS_NULL;
    MIXER mixer(*context);
    const int64_t y0 = std::max<int64_t>(outerTop, 0), y1 = std::min<int64_t>(outerBottom, surface.height - 1);
    const int64_t x0 = std::max<int64_t>(outerLeft, 0), x1 = std::min<int64_t>(outerRight, surface.width - 1);
    // A plain brush under the copying mix paints the same pixel all along a
    // row of the inside: it is written once and copied, which makes filling
    // a whole page cheap.
    const bool plainFill = fill && context->brush->style != BS_PATTERN && context->rop2 != R2_NOT && surface.pixels;
    const int64_t bytes = BytesPerPixelOf(surface.format);
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
        {
            const bool inHole = x >= holeLeft && x <= holeRight && y >= holeTop && y <= holeBottom;
            if (inHole && plainFill)
            {
                const int64_t last = std::min(holeRight, x1);
                mixer.Plot(int(x), int(y), BrushColourAt(*context, int(x), int(y)));
                uint8_t* first = static_cast<uint8_t*>(surface.pixels) + y * int64_t(surface.pitch) + x * bytes;
                const int64_t count = last - x + 1;
                for (int64_t done = 1; done < count;)
                {
                    const int64_t step = std::min(done, count - done);
                    std::memcpy(first + done * bytes, first, size_t(step * bytes));
                    done += step;
                }
                x = last;
                continue;
            }
            if (!inHole)
            {
                if (outline)
                    mixer.Plot(int(x), int(y), pen.Colour());
            }
            else if (fill)
                mixer.Plot(int(x), int(y), BrushColourAt(*context, int(x), int(y)));
        }
    return TRUE;
}

BOOL MoveToEx(HDC context, int x, int y, POINT* previous)
{
    if (!context)
        return FALSE;
    if (previous)
        *previous = context->position;
    context->position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC context, int x, int y)
{
    if (!context)
        return FALSE;
    DrawPenLine(*context, context->position.x, context->position.y, x, y);
    context->position = {x, y};
    return TRUE;
}

int SetROP2(HDC context, int mode)
{
    if (!context || (mode != R2_COPYPEN && mode != R2_NOT))
        return 0;
    return std::exchange(context->rop2, mode);
}

int GetROP2(HDC context)
{
    return context ? context->rop2 : 0;
}

UINT SetTextAlign(HDC context, UINT align)
{
    if (!context)
        return UINT(GDI_ERROR);
    return std::exchange(context->textAlign, align);
}

UINT GetTextAlign(HDC context)
{
    return context ? context->textAlign : UINT(GDI_ERROR);
}

int SetDIBitsToDevice(HDC context, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (!context || !info || !bits || sourceX != 0 || sourceY != 0 || startScan != 0)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const int64_t rows = std::llabs(int64_t(header.biHeight));
    if (header.biWidth <= 0 || rows == 0 || int64_t(width) != header.biWidth || int64_t(height) != rows ||
        int64_t(lines) != rows)
        return 0;
    // One pixel per pixel is a stretch onto the same size.
    const int drawn = StretchDIBits(context, x, y, int(width), int(height), 0, 0, int(width), int(height), bits, info,
                                    usage, SRCCOPY);
    return drawn == GDI_ERROR ? 0 : drawn;
}
