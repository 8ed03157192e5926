// Spans, columns, brush lines and the polygon span buffer. Coordinates may
// come from files, so every write is kept inside the surface and every walk
// is bounded by clipping before it starts.
#include "image/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/display_clip.h"
#include "image/pixel_format.h"
#include "image/surface.h"

// The one buffer that AddPolygonEdge writes to. A shape goes through it in order: Allocate for the
// row count, Reset, its edges, then Fill. Edges of a second shape added without a Reset between
// would merge with the first shape's spans.
POLYGON_SPANS g_PolygonSpans;

namespace
{
// The surface is locked and its pixels are bytesPerPixel wide.
bool CanDraw(const SURFACE* surface, int32_t bytesPerPixel)
{
    // The span and column routines don't lock the surface themselves, so their caller must hold
    // the lock, as POLYGON_SPANS::Fill does. The width test keeps a routine from stepping through
    // pixels of another size.
    return surface && surface->m_Pixels && surface->m_BytesPerPixel == bytesPerPixel && surface->m_Width > 0 &&
           surface->m_Height > 0;
}

// Does no bounds check: callers clip x and y first. The products are widened before multiplying so
// that large surfaces don't overflow 32 bits.
uint8_t* PixelAt(SURFACE* surface, int32_t x, int32_t y)
{
    return surface->m_Pixels + ptrdiff_t(y) * surface->m_Pitch + ptrdiff_t(x) * surface->m_BytesPerPixel;
}

// The part of [from, to) inside [0, limit); false when nothing is left.
bool ClipRange(int32_t& from, int32_t& to, int32_t limit)
{
    // Changes the caller's values in place: -5 to 12 with a limit of 10 becomes 0 to 10. A
    // reversed range such as 8 to 3 isn't swapped; it counts as empty.
    from = std::max(from, 0);
    to = std::min(to, limit);
    return to > from;
}

// Serves both 16-bit layouts, since the colour arrives already packed. x2 is exclusive, so a span
// from 3 to 8 writes five pixels.
void FillSpan16(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint16_t packed)
{
    if (!CanDraw(surface, 2) || y < 0 || y >= surface->m_Height || !ClipRange(x1, x2, surface->m_Width))
        return;
    uint8_t* p = PixelAt(surface, x1, y);
    int32_t count = x2 - x1;
    // Two pixels per store.
    const uint32_t pair = uint32_t(packed) | uint32_t(packed) << 16;
    // memcpy is used because p may be aligned to two bytes only. Five pixels take two stores here
    // and leave one for the line after the loop. Both halves of the pair are equal, so byte order
    // doesn't matter.
    for (; count >= 2; count -= 2, p += 4)
        std::memcpy(p, &pair, 4);
    if (count)
        std::memcpy(p, &packed, 2);
}

// The colour is a packed word for two-byte pixels and 0xRRGGBB for wider ones, stored low byte
// first, which puts blue first. For four-byte pixels the fourth byte keeps its old value. y2 is
// exclusive.
void FillColumnBytes(SURFACE* surface, int32_t bytesPerPixel, int32_t x, int32_t y1, int32_t y2, uint32_t colour)
{
    if (!CanDraw(surface, bytesPerPixel) || x < 0 || x >= surface->m_Width || !ClipRange(y1, y2, surface->m_Height))
        return;
    for (int32_t y = y1; y < y2; ++y)
    {
        uint8_t* p = PixelAt(surface, x, y);
        if (bytesPerPixel == 2)
        {
            const uint16_t word = uint16_t(colour);
            std::memcpy(p, &word, 2);
        }
        else
        {
            p[0] = uint8_t(colour);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour >> 16);
        }
    }
}

// Red 255, green 128, blue 0 packs to 0x7E00 for 5-5-5, 0xFC00 for 5-6-5 and 0xFF8000 otherwise.
// Depths that can't be drawn also get the last form, but the switches that follow in the callers
// ignore it.
uint32_t PackFor(int depth, uint8_t red, uint8_t green, uint8_t blue)
{
    if (depth == DEPTH_555)
        return Pack555(red, green, blue);
    if (depth == DEPTH_565)
        return Pack565(red, green, blue);
    return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

// One bit per edge the point lies beyond: 1 left, 2 right, 4 above, 8 below. Against 0 to 10 both
// ways, (12, -1) gives 6. Right and bottom are exclusive. Two ends that share a bit lie beyond the
// same edge, so the line between them can't enter the rectangle.
int OutCode(int64_t x, int64_t y, const RECT& rect)
{
    int code = 0;
    if (x < rect.left)
        code |= 1;
    else if (x >= rect.right)
        code |= 2;
    if (y < rect.top)
        code |= 4;
    else if (y >= rect.bottom)
        code |= 8;
    return code;
}

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

RECT SurfaceRect(const SURFACE* surface) { return RECT{0, 0, surface->m_Width, surface->m_Height}; }

// Which arms of the brush may be drawn at a point.
enum class ARMS
{
    WIDE_ACROSS, // 5-5-5 lines running more across than down: arms reach row 0 and column 0
    WIDE_LEFT,   // other 5-5-5 lines: the left arm reaches column 0
    NARROW,      // everything else stops one pixel short of column 0 and row 0
};

// Bresenham's walk from (x0, y0) to (x1, y1); visit(x, y, across) per point.
template <class VISIT> void WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, VISIT visit)
{
    int64_t x = x0, y = y0;
    // The deltas are doubled so that the half step in the starting error stays a whole number, and
    // held in 64 bits because the difference of two 32-bit coordinates may need 33.
    const int64_t dx2 = 2 * std::llabs(int64_t(x1) - x0);
    const int64_t dy2 = 2 * std::llabs(int64_t(y1) - y0);
    const int64_t sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
    const int64_t sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    // Exactly diagonal lines and single points take the other branch, so they are reported with
    // across false.
    if (dx2 > dy2)
    {
        // From (0,0) to (4,2) dx2 is 8 and dy2 is 4, so the error starts at 0 and the points are
        // (0,0), (1,1), (2,1), (3,2), (4,2). The error decides before each step whether the minor
        // coordinate moves too.
        int64_t error = dy2 - dx2 / 2;
        for (;;)
        {
            visit(int32_t(x), int32_t(y), true);
            // Tested after the visit, so the end point is drawn and never passed. In the other
            // branch this also makes a line of zero length visit its one point and stop.
            if (x == x1)
                break;
            if (error >= 0)
            {
                y += sy;
                error -= dx2;
            }
            x += sx;
            error += dy2;
        }
    }
    else
    {
        int64_t error = dx2 - dy2 / 2;
        for (;;)
        {
            visit(int32_t(x), int32_t(y), false);
            if (y == y1)
                break;
            if (error >= 0)
            {
                x += sx;
                error -= dy2;
            }
            y += sy;
            error += dx2;
        }
    }
}

// Draws the walk with the brush; plot(x, y, point index) writes one pixel
// already known to be inside the surface.
template <class PLOT>
int DrawBrushLine(SURFACE* surface, int32_t bytesPerPixel, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t size, bool wide, PLOT plot)
{
    // Returns 0 when the surface doesn't fit or can't be locked, and 1 otherwise, even if the
    // whole line lies off the surface. The lock taken here is released below on the single way
    // out.
    if (!surface || surface->m_BytesPerPixel != bytesPerPixel || !surface->Lock())
        return 0;
    const int32_t width = surface->m_Width, height = surface->m_Height;
    // The walk never leaves the surface, so it is as long as the surface at most.
    if (width > 0 && height > 0 && ClipLine(x0, y0, x1, y1, SurfaceRect(surface)))
    {
        // An arm longer than the larger side of the surface could reach no further pixel, so a
        // huge size costs no extra loops. A size of 0 or less draws the bare line.
        const int32_t arms = std::min(size, std::max(width, height));
        int64_t index = 0;
        WalkLine(x0, y0, x1, y1, [&](int32_t x, int32_t y, bool across) {
            const ARMS rule = !wide ? ARMS::NARROW : across ? ARMS::WIDE_ACROSS : ARMS::WIDE_LEFT;
            // The point and its arms get the same index, which lets a caller give them one colour.
            plot(x, y, index);
            for (int32_t i = 1; i <= arms; ++i)
            {
                // With x at 3 and a size of 5, the narrow rule draws columns 2 and 1, while the
                // wide rules also draw column 0. Both tests keep x - i from going negative.
                if (rule == ARMS::NARROW ? x > i : x >= i)
                    plot(x - i, y, index);
                // Written as a subtraction from the width so that nothing is added to x before it
                // is known to fit.
                if (x < width - i)
                    plot(x + i, y, index);
                if (rule == ARMS::WIDE_ACROSS ? y >= i : y > i)
                    plot(x, y - i, index);
                if (y < height - i)
                    plot(x, y + i, index);
            }
            ++index;
        });
    }
    surface->Unlock();
    return 1;
}

int DrawThickLine16(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    int32_t size, bool wide)
{
    const uint16_t word = uint16_t(colour);
    // The pixel address is worked out at each plot, so m_Pixels is read while DrawBrushLine holds
    // the lock.
    return DrawBrushLine(surface, 2, x0, y0, x1, y1, size, wide,
                         [&](int32_t x, int32_t y, int64_t) { std::memcpy(PixelAt(surface, x, y), &word, 2); });
}

int DrawThickLineBytes(SURFACE* surface, int32_t bytesPerPixel, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint32_t colour, int32_t size)
{
    return DrawBrushLine(surface, bytesPerPixel, x0, y0, x1, y1, size, false, [&](int32_t x, int32_t y, int64_t) {
        uint8_t* p = PixelAt(surface, x, y);
        p[0] = uint8_t(colour);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour >> 16);
    });
}

// The clip rectangle kept inside the surface.
bool ClipToSurface(const SURFACE* surface, const RECT* rect, RECT& clip)
{
    // A null rectangle stands for the whole surface. False means there is no area left to draw in,
    // and clip is then not meant for use.
    clip = SurfaceRect(surface);
    if (rect)
        clip = IntersectRects(clip, *rect);
    return !IsEmpty(clip);
}
} // namespace

// Same work as the 5-6-5 version. The surface's layout isn't checked, so the caller must have
// packed the colour to match.
void FillSpan555(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint16_t packed)
{
    FillSpan16(surface, x1, x2, y, packed);
}

void FillSpan565(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint16_t packed)
{
    FillSpan16(surface, x1, x2, y, packed);
}

void FillSpan24(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!CanDraw(surface, 3) || y < 0 || y >= surface->m_Height || !ClipRange(x1, x2, surface->m_Width))
        return;
    for (uint8_t* p = PixelAt(surface, x1, y); x1 < x2; ++x1, p += 3)
    {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
}

void FillSpan32(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!CanDraw(surface, 4) || y < 0 || y >= surface->m_Height || !ClipRange(x1, x2, surface->m_Width))
        return;
    // Steps four bytes but writes three, so the top byte of each pixel stays as it was.
    for (uint8_t* p = PixelAt(surface, x1, y); x1 < x2; ++x1, p += 4)
    {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
}

// Picks the routine by depth code and packs the colour for it. Surfaces of 8 bits or no known
// depth are left alone without an error. The surface must already be locked.
void FillSpanRGB(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!surface)
        return;
    switch (surface->GetDepthCode())
    {
    case DEPTH_555: FillSpan555(surface, x1, x2, y, Pack555(red, green, blue)); break;
    case DEPTH_565: FillSpan565(surface, x1, x2, y, Pack565(red, green, blue)); break;
    case DEPTH_24: FillSpan24(surface, x1, x2, y, red, green, blue); break;
    case DEPTH_32: FillSpan32(surface, x1, x2, y, red, green, blue); break;
    default: break;
    }
}

void FillColumn555(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour)
{
    FillColumnBytes(surface, 2, x, y1, y2, colour);
}

void FillColumn565(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour)
{
    FillColumnBytes(surface, 2, x, y1, y2, colour);
}

void FillColumn24(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour)
{
    FillColumnBytes(surface, 3, x, y1, y2, colour);
}

void FillColumn32(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour)
{
    FillColumnBytes(surface, 4, x, y1, y2, colour);
}

void FillColumnRGB(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!surface)
        return;
    const int depth = surface->GetDepthCode();
    // Packed once for the whole column, in the form FillColumnBytes expects for this depth.
    const uint32_t colour = PackFor(depth, red, green, blue);
    switch (depth)
    {
    case DEPTH_555: FillColumn555(surface, x, y1, y2, colour); break;
    case DEPTH_565: FillColumn565(surface, x, y1, y2, colour); break;
    case DEPTH_24: FillColumn24(surface, x, y1, y2, colour); break;
    case DEPTH_32: FillColumn32(surface, x, y1, y2, colour); break;
    default: break;
    }
}

// Cuts the line to the rectangle by outside codes, moving one end to an edge at a time. The
// caller's coordinates change only when 1 is returned; a rejected line leaves them as they were.
// Returned ends lie inside, at right - 1 and bottom - 1 at most.
int ClipLine(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, const RECT& rect)
{
    if (IsEmpty(rect))
        return 0;
    int64_t ax = x0, ay = y0, bx = x1, by = y1;
    // Each pass puts one end on an edge; a handful always suffices.
    for (int pass = 0; pass < 16; ++pass)
    {
        const int codeA = OutCode(ax, ay, rect);
        const int codeB = OutCode(bx, by, rect);
        if (!(codeA | codeB))
        {
            x0 = int32_t(ax);
            y0 = int32_t(ay);
            x1 = int32_t(bx);
            y1 = int32_t(by);
            return 1;
        }
        if (codeA & codeB)
            return 0;
        // The first end is brought fully inside before the second is touched.
        const int code = codeA ? codeA : codeB;
        // Products of two 33-bit differences need more than 64 bits.
        int64_t x, y;
        // The division can't be by zero: this end is above or below, and a shared bit was rejected
        // earlier, so the ends differ in y. The same holds for x in the other branch. For example
        // (-10,0) to (10,20) against a left edge of 0 gives y = 0 + 20 * 10 / 20 = 10.
        if (code & (8 | 4))
        {
            y = (code & 8) ? int64_t(rect.bottom) - 1 : int64_t(rect.top);
            x = int64_t(ax + __int128(bx - ax) * (y - ay) / (by - ay));
        }
        else
        {
            x = (code & 2) ? int64_t(rect.right) - 1 : int64_t(rect.left);
            y = int64_t(ay + __int128(by - ay) * (x - ax) / (bx - ax));
        }
        if (codeA)
        {
            ax = x;
            ay = y;
        }
        else
        {
            bx = x;
            by = y;
        }
    }
    return 0;
}

// Same contract as ClipLine, but it moves the ends by a float slope taken once from the original
// line. The gradient lines use it. Results may differ from ClipLine by rounding.
int ClipLineFloat(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, const RECT& rect)
{
    if (IsEmpty(rect))
        return 0;
    int64_t x[2] = {x0, x1}, y[2] = {y0, y1};
    int codeA = OutCode(x[0], y[0], rect), codeB = OutCode(x[1], y[1], rect);
    if (codeA & codeB)
        return 0;
    const float dx = float(int64_t(x1) - x0), dy = float(int64_t(y1) - y0);
    // The zero for a vertical line is never put to use in moving an end: if its shared x is
    // outside, both ends have the same code and the line is rejected before any move.
    const float slope = dx != 0.0f ? dy / dx : 0.0f;
    const float inverse = dy != 0.0f ? dx / dy : 0.0f;
    // Advances are truncated; kept in a range that converts safely.
    auto advance = [](float value) {
        // The clamp comes before the cast because converting a float beyond the range of int64_t
        // is undefined.
        return int64_t(std::clamp(value, -4.0e12f, 4.0e12f));
    };
    // A line that only passes a corner keeps trading one outside edge for
    // another: it is rejected when its ends fall outside the same edge, and
    // the passes are bounded whatever the rounding does.
    for (int pass = 0; pass < 4; ++pass)
    {
        if (!(codeA | codeB))
        {
            x0 = int32_t(x[0]);
            y0 = int32_t(y[0]);
            x1 = int32_t(x[1]);
            y1 = int32_t(y[1]);
            return 1;
        }
        if (codeA & codeB)
            return 0;
        // Both ends are treated in each pass, x first and then y. Fixing y can push x out again,
        // which is why the codes are worked out afresh and the pass repeated.
        for (int end = 0; end < 2; ++end)
        {
            if (x[end] < rect.left)
            {
                y[end] += advance(slope * float(rect.left - x[end]));
                x[end] = rect.left;
            }
            else if (x[end] >= rect.right)
            {
                y[end] += advance(slope * float(rect.right - x[end]));
                x[end] = int64_t(rect.right) - 1;
            }
            if (y[end] < rect.top)
            {
                x[end] += advance(inverse * float(rect.top - y[end]));
                y[end] = rect.top;
            }
            else if (y[end] >= rect.bottom)
            {
                x[end] += advance(inverse * float(rect.bottom - y[end]));
                y[end] = int64_t(rect.bottom) - 1;
            }
        }
        codeA = OutCode(x[0], y[0], rect);
        codeB = OutCode(x[1], y[1], rect);
    }
    // The loop tests at its top, so the outcome of the fourth pass is judged here. An end that is
    // still outside means the line is rejected.
    if (!(codeA | codeB))
    {
        x0 = int32_t(x[0]);
        y0 = int32_t(y[0]);
        x1 = int32_t(x[1]);
        y1 = int32_t(y[1]);
        return 1;
    }
    return 0;
}

int DrawThickLine555(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                     int32_t size)
{
    // The depth code is checked because 5-5-5 and 5-6-5 are both two bytes wide, which the width
    // test in DrawBrushLine can't tell apart.
    if (!surface || surface->GetDepthCode() != DEPTH_555)
        return 0;
    return DrawThickLine16(surface, x0, y0, x1, y1, colour, size, true);
}

int DrawThickLine565(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                     int32_t size)
{
    if (!surface || surface->GetDepthCode() != DEPTH_565)
        return 0;
    // Passing false selects the narrow brush rule; among the thick line routines only the 5-5-5
    // one asks for the wide rules.
    return DrawThickLine16(surface, x0, y0, x1, y1, colour, size, false);
}

int DrawThickLine24(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    int32_t size)
{
    if (!surface || surface->GetDepthCode() != DEPTH_24)
        return 0;
    return DrawThickLineBytes(surface, 3, x0, y0, x1, y1, colour, size);
}

int DrawThickLine32(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    int32_t size)
{
    if (!surface || surface->GetDepthCode() != DEPTH_32)
        return 0;
    return DrawThickLineBytes(surface, 4, x0, y0, x1, y1, colour, size);
}

// The rectangle bounds the points of the walk, while the brush arms around them are bounded by the
// surface. With a null rectangle the only clipping is the one DrawBrushLine does. A line clipped
// away returns 1, an unsupported depth 0.
int DrawThickLineClipped(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red,
                         uint8_t green, uint8_t blue, int32_t size, const RECT* rect)
{
    if (!surface)
        return 0;
    RECT clip;
    if (rect && (!ClipToSurface(surface, rect, clip) || !ClipLine(x0, y0, x1, y1, clip)))
        return 1; // nothing of the line is left
    const int depth = surface->GetDepthCode();
    const uint32_t colour = PackFor(depth, red, green, blue);
    switch (depth)
    {
    case DEPTH_555: return DrawThickLine555(surface, x0, y0, x1, y1, colour, size);
    case DEPTH_565: return DrawThickLine565(surface, x0, y0, x1, y1, colour, size);
    case DEPTH_24: return DrawThickLine24(surface, x0, y0, x1, y1, colour, size);
    case DEPTH_32: return DrawThickLine32(surface, x0, y0, x1, y1, colour, size);
    default: return 0;
    }
}

int DrawThickLine(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t size)
{
    if (!surface)
        return 0;
    std::vector<RECT> passes;
    if (IsDisplayDrawingSurface(surface, false) && GetDisplayClipPasses(passes))
    {
        // Coordinates are passed by value, so each pass clips the original line and not the
        // remains of the pass before. The results of single passes aren't looked at.
        for (const RECT& pass : passes)
            DrawThickLineClipped(surface, x0, y0, x1, y1, red, green, blue, size, &pass);
        return 1;
    }
    const RECT whole = SurfaceRect(surface);
    return DrawThickLineClipped(surface, x0, y0, x1, y1, red, green, blue, size, &whole);
}

int DrawGradientLine555(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                        uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1, int32_t size)
{
    if (!surface || surface->GetDepthCode() != DEPTH_555)
        return 0;
    // Clipped to the surface first, so the colour starts at the first drawn point.
    RECT clip;
    // Clipping here also leaves both ends inside the surface, so DrawBrushLine's own clip changes
    // nothing and the walk has exactly as many steps as are counted below. The two end colours
    // thus belong to the ends of the clipped line.
    if (!ClipToSurface(surface, nullptr, clip) || !ClipLineFloat(x0, y0, x1, y1, clip))
        return 1;
    const int64_t across = std::llabs(int64_t(x1) - x0), down = std::llabs(int64_t(y1) - y0);
    // The number of steps is the longer side, as in WalkLine; at least 1 avoids dividing by zero
    // for a single point. Red 0 to 100 along (0,0) to (50,10) gives 50 steps of 2, so point 10 has
    // red 20.
    const float steps = float(std::max<int64_t>(across > down ? across : down, 1));
    float red = red0, green = green0, blue = blue0;
    const float stepRed = (float(red1) - red0) / steps;
    const float stepGreen = (float(green1) - green0) / steps;
    const float stepBlue = (float(blue1) - blue0) / steps;
    // Starting at -1 makes the first plot pack the starting colour without adding a step to it.
    int64_t current = -1;
    uint16_t word = 0;
    // Pack555 doesn't mask its inputs, so a component above 255 would spill into the neighbouring
    // field. The clamp absorbs float drift at the ends.
    auto round = [](float value) { return uint32_t(std::clamp(std::lround(value), 0l, 255l)); };
    return DrawBrushLine(surface, 2, x0, y0, x1, y1, size, false, [&](int32_t x, int32_t y, int64_t index) {
        // One colour per point of the walk, its brush included.
        while (current < index)
        {
            if (current >= 0)
            {
                red += stepRed;
                green += stepGreen;
                blue += stepBlue;
            }
            ++current;
            word = Pack555(round(red), round(green), round(blue));
        }
        std::memcpy(PixelAt(surface, x, y), &word, 2);
    });
}

int DrawGradientLineClipped(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                            uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1,
                            int32_t size, const RECT* rect)
{
    if (!surface)
        return 0;
    RECT clip;
    // Clipping comes before the depth test, so a line with nothing left reports 1 whatever the
    // surface's depth.
    if (!ClipToSurface(surface, rect, clip) || !ClipLineFloat(x0, y0, x1, y1, clip))
        return 1;
    if (surface->GetDepthCode() != DEPTH_555)
        return 0;
    return DrawGradientLine555(surface, x0, y0, x1, y1, red0, green0, blue0, red1, green1, blue1, size);
}

int DrawGradientLine(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                     uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1, int32_t size)
{
    if (!surface)
        return 0;
    std::vector<RECT> passes;
    // On the display's drawing surface the line is drawn once per clip pass, each from the
    // original coordinates and colours. Otherwise a single call with no rectangle covers the whole
    // surface.
    if (IsDisplayDrawingSurface(surface, true) && GetDisplayClipPasses(passes))
    {
        for (const RECT& pass : passes)
            DrawGradientLineClipped(surface, x0, y0, x1, y1, red0, green0, blue0, red1, green1, blue1, size, &pass);
        return 1;
    }
    return DrawGradientLineClipped(surface, x0, y0, x1, y1, red0, green0, blue0, red1, green1, blue1, size,
                                   nullptr);
}

// With both arrays at size 0, the next Allocate of at least one row fills them afresh with empty
// spans. Until then a capacity of 0 makes AddPoint ignore every row.
void POLYGON_SPANS::Clear()
{
    m_MinimumX.clear();
    m_MaximumX.clear();
    m_FirstRow = 0;
    m_LastRow = 0;
    m_Capacity = 0;
}

bool POLYGON_SPANS::Allocate(int32_t rows)
{
    if (rows < 0 || rows > MAX_ROWS)
        return false;
    // The arrays only grow. After 600 rows, a request for 480 keeps all 600 entries with their old
    // contents and just lowers the capacity. A refused row count changes nothing.
    if (size_t(rows) > m_MinimumX.size())
    {
        m_MinimumX.assign(size_t(rows), EMPTY_MINIMUM);
        m_MaximumX.assign(size_t(rows), EMPTY_MAXIMUM);
    }
    m_Capacity = rows;
    // Marking the full range as touched makes the next Reset clear every usable row, including
    // spans left from an earlier use of the arrays.
    m_LastRow = rows;
    m_FirstRow = 0;
    return true;
}

void POLYGON_SPANS::Reset()
{
    // The last row is the last one touched (inclusive): left as it was, the
    // next shape over that row would take its old span with it.
    const int32_t from = std::max(m_FirstRow, 0);
    const int32_t to = std::min(m_LastRow, m_Capacity - 1);
    // Only rows from the first to the last touched are cleared, so the cost follows the height of
    // the last shape and not that of the buffer.
    for (int32_t row = from; row <= to; ++row)
    {
        m_MinimumX[size_t(row)] = EMPTY_MINIMUM;
        m_MaximumX[size_t(row)] = EMPTY_MAXIMUM;
    }
    // First above last means no row is touched, and the minimum and maximum in AddPoint then work
    // from the first point on: with 480 rows these are 481 and -1, and a point on row 100 makes
    // both 100.
    m_FirstRow = m_Capacity + 1;
    m_LastRow = -1;
}

// Widens the row's span to take in x. The order of points doesn't matter, and a row holds a single
// span, so any gap between two points on it will be filled.
void POLYGON_SPANS::AddPoint(int32_t x, int32_t row)
{
    if (row < 0 || row >= m_Capacity)
        return;
    // Spans are stored in 16 bits; clamping keeps a far x at its own end instead of letting it
    // wrap to the other side.
    const int16_t value = int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
    m_FirstRow = std::min(m_FirstRow, row);
    m_LastRow = std::max(m_LastRow, row);
    m_MinimumX[size_t(row)] = std::min(m_MinimumX[size_t(row)], value);
    m_MaximumX[size_t(row)] = std::max(m_MaximumX[size_t(row)], value);
}

// Locks the surface for all rows at once, as FillSpanRGB needs it locked. The spans stay in the
// buffer afterwards, so a Reset is due before the next shape. Returns 1 even when no row had
// anything to fill.
int POLYGON_SPANS::Fill(SURFACE* surface, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!surface)
        return 0;
    if (!surface->Lock())
        return 0;
    const int32_t from = std::max(m_FirstRow, 0);
    const int32_t to = std::min(m_LastRow, m_Capacity);
    for (int32_t row = from; row < to; ++row)
        if (m_MinimumX[size_t(row)] < m_MaximumX[size_t(row)])
            FillSpanRGB(surface, m_MinimumX[size_t(row)], m_MaximumX[size_t(row)], row, red, green, blue);
    surface->Unlock();
    return 1;
}

void POLYGON_SPANS::Free()
{
    // Assigning empty arrays in place of clearing them lets their storage go, which Clear doesn't
    // ask for.
    m_MinimumX = {};
    m_MaximumX = {};
    // Nothing may be added to arrays that are gone.
    m_Capacity = 0;
    // First above last leaves Fill and Reset with no rows to visit, so neither indexes the empty
    // arrays.
    m_FirstRow = 1;
    m_LastRow = -1;
}

// Records one edge in g_PolygonSpans and draws nothing; Fill does that once the edges are in. With
// a capacity of 0 the row rectangle is empty and the edge is dropped.
void AddPolygonEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const RECT& rect)
{
    // Clipped first, also to the buffer's rows and the x a row can hold, so
    // the walk is short; every point of the clipped walk is inside.
    const RECT rows{INT16_MIN, 0, INT16_MAX + 1, g_PolygonSpans.m_Capacity};
    if (!ClipLine(x0, y0, x1, y1, IntersectRects(rect, rows)))
        return;
    WalkLine(x0, y0, x1, y1, [](int32_t x, int32_t y, bool) { g_PolygonSpans.AddPoint(x, y); });
}

void AddPolygonEdgeOffset(const POLYGON_LINE& line, const RECT& rect, int32_t dx, int32_t dy)
{
    // Moved in wide arithmetic and kept in range; such far points are clipped away anyway.
    auto move = [](int32_t value, int32_t by) {
        // Half the 32-bit range leaves room for later differences. For example 2000000000 moved by
        // 500 becomes 1073741823, still far outside the columns a row can hold.
        return int32_t(std::clamp<int64_t>(int64_t(value) + by, INT32_MIN / 2, INT32_MAX / 2));
    };
    AddPolygonEdge(move(line.m_X0, dx), move(line.m_Y0, dy), move(line.m_X1, dx), move(line.m_Y1, dy), rect);
}
