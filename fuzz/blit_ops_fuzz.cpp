// Surfaces of any format and size, and a stream of blits, fills, spans,
// lines, polygon edges and pixel conversions with arbitrary rectangles, all
// taken from the input: nothing may read or write outside a surface, and
// every call returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/blitters.h"
#include "image/graphics_library.h"
#include "image/pixel_format.h"
#include "image/primitives.h"
#include "image/surface.h"

namespace
{
// Trapping rather than asserting keeps the test active in every build type, and the fuzzer records
// the abnormal end as a finding for that input.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Bytes of the input in order; zeros once it runs out.
class INPUT
{
public:
    // Keeps the pointer and does not copy, so the bytes must outlive this object.
    INPUT(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Empty() const { return m_Offset >= m_Size; }
    // Running out is not an error here, so callers can ask for as many values as they like; the
    // step loop tests Empty() to stop.
    uint8_t Byte() { return m_Offset < m_Size ? m_Data[m_Offset++] : 0; }
    // Low byte first whatever the host's byte order: 78 56 34 12 in the input gives 0x12345678.
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    // Mostly small values near the surfaces, now and then extreme ones.
    int32_t Coordinate()
    {
        // The low three bits choose the kind, so five of the eight values reach the default. Case
        // 2 also looks at the top bit: 0x82 gives INT32_MAX and 0x02 gives INT32_MIN. An exhausted
        // input gives kind 0 and a zero word, hence 0.
        const uint8_t kind = Byte();
        switch (kind & 7)
        {
        case 0: return int32_t(Word());
        case 1: return -1;
        case 2: return kind & 0x80 ? INT32_MAX : INT32_MIN;
        // The signed byte gives -128 to 127, which lands on, beside or just past surfaces that are
        // at most 38 pixels a side: 0xF0 becomes -16.
        default: return int32_t(int8_t(Byte()));
        }
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

// The index is taken modulo 7 here and in the Recreate step, so a change in the number of entries
// must be made in both places.
const uint32_t kFormats[] = {0x01, 0x02, 0x12, 0x03, 0x04, 0x22, 0x00};

// The pointer returned is never null, but the surface behind it may be one that Create refused.
// The steps are run on such surfaces too; Convert alone tests IsValid first.
std::unique_ptr<SURFACE> MakeSurface(INPUT& input)
{
    auto surface = std::make_unique<SURFACE>();
    const uint32_t format = kFormats[input.Byte() % 7];
    const int32_t width = int32_t(input.Byte() % 40) - 1; // -1 and 0 are refused
    const int32_t height = int32_t(input.Byte() % 40) - 1;
    if (!surface->Create(format | (input.Byte() & 1 ? SURFACE_KEYED : 0), width, height))
        return surface;
    // The second byte is read only for an 8-bit surface, so other formats leave it for the colour
    // key.
    if (surface->GetFormatCode() == SURFACE_FORMAT_8 && input.Byte() & 1)
    {
        // Each product wraps to a byte: entry 40 is 24, 8, 136. The odd factors make each channel
        // take all 256 values once.
        PALETTEENTRY entries[256];
        for (int i = 0; i < 256; ++i)
            entries[i] = PALETTEENTRY{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), 0};
        surface->SetPalette(0, 256, entries);
    }
    surface->SetColourKey(input.Word() & 0xFFFFFF);
    // Some pixels from the input, the rest as created.
    if (surface->Lock())
    {
        const size_t bytes = size_t(surface->m_Pitch) * size_t(surface->m_Height);
        // The step of 37 scatters up to 64 bytes over the block, row padding included: with 100
        // bytes, i = 3 writes offset 11. An empty block ends the loop before the modulo could
        // divide by zero.
        for (size_t i = 0; i < bytes && !input.Empty() && i < 64; ++i)
            surface->m_Pixels[(i * 37) % bytes] = input.Byte();
        surface->Unlock();
    }
    return surface;
}

// A rectangle of the given size cut to a buffer, or false when nothing is left.
bool FitRect(INPUT& input, int32_t width, int32_t height, int32_t w, int32_t h, RECT& rect)
{
    // Must come before the modulo below, which would divide by zero on an empty buffer.
    if (width <= 0 || height <= 0)
        return false;
    const int32_t left = int32_t(input.Byte()) % width, top = int32_t(input.Byte()) % height;
    // left is below width, so at least one column remains: width 30, left 25 and w 10 give 5. Only
    // a w or h that was not positive on entry can fail the test below.
    w = std::min(w, width - left);
    h = std::min(h, height - top);
    if (w <= 0 || h <= 0)
        return false;
    rect = RECT{left, top, left + w, top + h};
    return true;
}

int32_t BitsOf(int32_t bytesPerPixel, uint8_t pick)
{
    switch (bytesPerPixel)
    {
    case 2: return pick & 1 ? 15 : 16;
    case 3: return 24;
    case 4: return 32;
    default: return pick & 1 ? 8 : 0; // unknown widths read and write nothing
    }
}

const int32_t kPixelFormats[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 20, 21, 22, 23, 24, 25, 26, 30, 0, 77};

// The pixel format code a buffer of this width may be written as.
int32_t PixelFormatFor(int32_t bytesPerPixel, uint8_t pick)
{
    // The code must match the destination's bytes per pixel, since a wider one would make the
    // converter write past the end of a row.
    switch (bytesPerPixel)
    {
    case 2:
    {
        static const int32_t words[] = {1001, 1002, 1003, 23, 24, 25, 26, 30};
        return words[pick % 8];
    }
    case 3: return pick & 1 ? 1004 : 20;
    case 4:
    {
        static const int32_t wide[] = {1005, 1006, 21, 22};
        return wide[pick % 4];
    }
    default: return pick & 1 ? 1000 : 0; // written as nothing
    }
}

// Both arguments may be the same surface, in which case the two rectangles can overlap.
void Convert(INPUT& input, SURFACE& source, SURFACE& destination)
{
    if (!source.IsValid() || !destination.IsValid())
        return;
    const int32_t w = int32_t(input.Byte() % 40) + 1, h = int32_t(input.Byte() % 40) + 1;
    RECT from, to;
    if (!FitRect(input, source.m_Width, source.m_Height, w, h, from) ||
        !FitRect(input, destination.m_Width, destination.m_Height, w, h, to))
        return;
    // The converters copy equal sizes only: the smaller of the two is used.
    const int32_t width = std::min(from.right - from.left, to.right - to.left);
    // Both rectangles keep their corner and shrink to the common size: 10x8 and 6x12 both become
    // 6x8.
    const int32_t height = std::min(from.bottom - from.top, to.bottom - to.top);
    from.right = from.left + width, from.bottom = from.top + height;
    to.right = to.left + width, to.bottom = to.top + height;
    if (!source.Lock())
        return;
    // When both are one surface it is already locked, so it is locked once here and unlocked once
    // below.
    if (&destination == &source || destination.Lock())
    {
        const uint8_t pick = input.Byte();
        // Any source format reads at most as many bytes as its pixels hold.
        int32_t sourceFormat = kPixelFormats[pick % 17];
        const int32_t sourceBytes = sourceFormat == 1004 || sourceFormat == 20 ? 3
                                    : sourceFormat >= 1005 || sourceFormat == 21 || sourceFormat == 22 ? 4
                                    : sourceFormat == 0 || sourceFormat == 77 || sourceFormat == 1000 ? 0
                                                                                                     : 2;
        // A wider source format would read past the row. Pick 5 gives 1005, counted as 4 bytes, so
        // on a 2-byte surface it is replaced by 0; narrower formats are let through.
        if (sourceBytes > source.m_BytesPerPixel)
            sourceFormat = 0;
        Check(ConvertPixels(source.m_Pixels, source.m_Pitch, from, sourceFormat, destination.m_Pixels,
                            destination.m_Pitch, to, PixelFormatFor(destination.m_BytesPerPixel, input.Byte()),
                            input.Byte() & 1));
        Check(CopyImageRect(source.m_Pixels, from, BitsOf(source.m_BytesPerPixel, input.Byte()), source.m_Pitch,
                            destination.m_Pixels, to, BitsOf(destination.m_BytesPerPixel, input.Byte()),
                            destination.m_Pitch, input.Byte() & 1));
        if (&destination != &source)
            destination.Unlock();
    }
    source.Unlock();
}

void Draw(INPUT& input, SURFACE& surface)
{
    const uint8_t red = input.Byte(), green = input.Byte(), blue = input.Byte();
    const int32_t x0 = input.Coordinate(), y0 = input.Coordinate(), x1 = input.Coordinate(),
                  y1 = input.Coordinate();
    const int32_t size = input.Coordinate();
    switch (input.Byte() % 6)
    {
    case 0:
        // The span and column fills run under a lock taken here, while the line calls below are
        // made on an unlocked surface.
        if (surface.Lock())
        {
            FillSpanRGB(&surface, x0, x1, y0, red, green, blue);
            FillColumnRGB(&surface, x0, y0, y1, red, green, blue);
            surface.Unlock();
        }
        break;
    case 1: DrawThickLine(&surface, x0, y0, x1, y1, red, green, blue, size); break;
    case 2:
    {
        // The four edges are independent, so the rectangle may be empty or inside out.
        const RECT rect{input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate()};
        DrawThickLineClipped(&surface, x0, y0, x1, y1, red, green, blue, size, &rect);
        DrawGradientLineClipped(&surface, x0, y0, x1, y1, red, green, blue, blue, green, red, size, &rect);
        break;
    }
    case 3: DrawGradientLine(&surface, x0, y0, x1, y1, red, green, blue, blue, green, red, size); break;
    case 4:
    {
        const RECT rect{input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate()};
        // The clippers change the ends they are given, so each works on fresh copies of the
        // original line.
        int32_t a = x0, b = y0, c = x1, d = y1;
        // Right and bottom are exclusive, so an accepted line also proves the rectangle was not
        // empty.
        if (ClipLine(a, b, c, d, rect))
            Check(a >= rect.left && a < rect.right && b >= rect.top && b < rect.bottom && c >= rect.left &&
                  c < rect.right && d >= rect.top && d < rect.bottom);
        a = x0, b = y0, c = x1, d = y1;
        if (ClipLineFloat(a, b, c, d, rect))
            Check(a >= rect.left && a < rect.right && b >= rect.top && b < rect.bottom && c >= rect.left &&
                  c < rect.right && d >= rect.top && d < rect.bottom);
        break;
    }
    default:
    {
        // Gives -4 to 251, so zero and negative row counts reach Allocate as well.
        const int32_t rows = int32_t(input.Byte()) - 4;
        if (g_PolygonSpans.Allocate(rows))
        {
            // The span table is global, so it is reset before use and again after the fill to keep
            // edges from leaking into a later step.
            g_PolygonSpans.Reset();
            const RECT rect{input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate()};
            for (int edge = input.Byte() % 5; edge > 0; --edge)
                AddPolygonEdgeOffset(POLYGON_LINE{input.Coordinate(), input.Coordinate(), input.Coordinate(),
                                                  input.Coordinate()},
                                     rect, input.Coordinate(), input.Coordinate());
            g_PolygonSpans.AddPoint(x0, y0);
            g_PolygonSpans.Fill(&surface, red, green, blue);
            g_PolygonSpans.Reset();
        }
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The display is set up once per process, with its size set before Initialise; if that fails,
    // every input is skipped.
    static const bool display = [] {
        DirectDrawSetDisplaySize(32, 24);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    if (!display)
        return 0;
    INPUT input(data, size);
    // A braced list is evaluated left to right, so the first surface takes its bytes before the
    // second.
    std::unique_ptr<SURFACE> surfaces[2] = {MakeSurface(input), MakeSurface(input)};
    for (int step = 0; step < 64 && !input.Empty(); ++step)
    {
        // One byte drives the whole step: bits 7 and 6 pick a and b, bits 5 and 4 together pick
        // the display, bit 3 the translucency and bits 0 to 2 the operation. 0x83 copies surface 0
        // to surface 1; 0x03 copies surface 0 onto itself.
        const uint8_t op = input.Byte();
        SURFACE& a = *surfaces[op >> 7];
        SURFACE& b = *surfaces[(op >> 6) & 1];
        // Now and then the display itself is drawn on.
        SURFACE& target = (op & 0x20) && (op & 0x10) ? static_cast<SURFACE&>(g_GraphicsLibrary) : a;
        g_Translucency = (op & 8) ? 0.5f : 0.0f;
        switch (op & 7)
        {
        case 0:
        case 1:
        {
            const uint32_t flags = uint32_t(input.Byte()) << 24;
            target.Blt(flags, &b, input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate(),
                       input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate());
            break;
        }
        case 2:
            target.BltRect(uint32_t(input.Byte()) << 24, &b, input.Coordinate(), input.Coordinate(),
                           input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate(),
                           input.Coordinate(), input.Coordinate());
            break;
        case 3: target.CopyFrom(&b); break;
        case 4:
            target.FillRect(0, input.Word(), input.Coordinate(), input.Coordinate(), input.Coordinate(),
                            input.Coordinate());
            break;
        case 5: Draw(input, target); break;
        case 6: Convert(input, b, a); break;
        default:
            // Recreate and Clone convert whole surfaces through the blitters.
            if (input.Byte() & 1)
                a.Recreate(kFormats[input.Byte() % 7]);
            else if (auto copy = a.Clone(true))
                b.Blt(0, copy.get(), 0, 0, 0, 0, -1, -1, -1, -1);
            break;
        }
        // Every operation must give back the locks it took, on its early exits too.
        Check(!a.IsLocked() && !b.IsLocked());
    }
    // The global keeps the last step's value, so it is cleared to stop one input from affecting
    // the next.
    g_Translucency = 0.0f;
    return 0;
}
