// Device-independent bitmaps drawn into a context's surface (StretchDIBits)
// and read back out of it (GetDIBits).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_context.h"
#include "platform/gdi/metafile.h"

namespace
{
// Sides larger than this are refused, so row sizes stay far from overflow.
constexpr int64_t MAX_DIB_SIDE = 1 << 16;

// A DIB being read: its rows and colour table, checked once.
struct DIB_SOURCE
{
    // Both pointers are borrowed from the caller, never copied or freed, so the caller's memory
    // must outlive this object.
    const uint8_t* bits = nullptr;
    int width = 0, height = 0;
    bool bottomUp = true;
    int bitCount = 0;
    size_t stride = 0;
    const RGBQUAD* colours = nullptr;
    int colourCount = 0;

    // Fills the fields from the header and returns false on a layout that Colour cannot decode.
    // The length of rows is not known here, so the caller vouches for height * stride bytes.
    bool Open(const BITMAPINFO* info, const void* rows)
    {
        const BITMAPINFOHEADER& header = info->bmiHeader;
        // A longer header passes too, since only its leading fields are read. The height is
        // widened before abs because the most negative 32-bit value has no positive counterpart.
        if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0 ||
            header.biWidth > MAX_DIB_SIDE || std::abs(int64_t(header.biHeight)) > MAX_DIB_SIDE ||
            header.biPlanes != 1 || header.biCompression != BI_RGB)
            return false;
        bitCount = header.biBitCount;
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return false;
        width = int(header.biWidth);
        height = int(std::abs(int64_t(header.biHeight)));
        bottomUp = header.biHeight > 0;
        // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, which round up
        // to 128, so 16 bytes.
        stride = ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
        bits = static_cast<const uint8_t*>(rows);
        if (bitCount <= 8)
        {
            const int most = 1 << bitCount;
            // Zero means a full table, and a count beyond what the index can reach is cut: 4 bits
            // give at most 16 entries.
            colourCount = header.biClrUsed ? int(std::min<DWORD>(header.biClrUsed, DWORD(most))) : most;
            // The table follows the header at its declared size, not at sizeof, so longer headers
            // still find their colours.
            colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + header.biSize);
        }
        return true;
    }

    // The colour at (x, y), y counted from the top of the picture.
    COLORREF Colour(int x, int y) const
    {
        // Nothing is range-checked here: callers clip x and y to the picture first. In a bottom-up
        // DIB of height 100, y = 0 reads stored row 99.
        const uint8_t* row = bits + size_t(bottomUp ? height - 1 - y : y) * stride;
        int index = 0;
        switch (bitCount)
        {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        // An even x takes the high half of the byte, an odd x the low half.
        case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
        case 8: index = row[x]; break;
        case 16:
        {
            const int v = row[size_t(x) * 2] | row[size_t(x) * 2 + 1] << 8;
            // Repeating the top bits at the bottom makes 31 widen to 255 and keeps 0 at 0; a plain
            // shift would stop at 248.
            auto widen = [](int c) { return (c << 3) | (c >> 2); };
            return RGB(widen((v >> 10) & 0x1F), widen((v >> 5) & 0x1F), widen(v & 0x1F));
        }
        // Pixels are stored blue first, so red is the third byte. The fourth byte of a 32-bit
        // pixel is ignored.
        case 24: return RGB(row[size_t(x) * 3 + 2], row[size_t(x) * 3 + 1], row[size_t(x) * 3]);
        default: return RGB(row[size_t(x) * 4 + 2], row[size_t(x) * 4 + 1], row[size_t(x) * 4]);
        }
        // An index past the table reads black.
        if (index >= colourCount)
            return 0;
        const RGBQUAD& entry = colours[index];
        return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
};

// One axis of a stretch: destination pixel i (0-based within the destination)
// takes source pixels [first, last) relative to the source start.
struct AXIS
{
    int64_t destinationSize, sourceSize;
    bool mirrored;

    // Shrinking 10 source pixels to 4, i = 1 gives [2, 5), or [5, 8) when mirrored. When
    // enlarging, both quotients can be equal, and the max keeps the span one pixel long.
    void Span(int64_t i, int64_t& first, int64_t& last) const
    {
        first = i * sourceSize / destinationSize;
        last = std::max(first + 1, (i + 1) * sourceSize / destinationSize);
        if (mirrored)
        {
            const int64_t f = sourceSize - last;
            last = sourceSize - first;
            first = f;
        }
    }
    // Takes the first pixel of the unmirrored span, counted from the far end if mirrored: with 10
    // to 4 and i = 1, pixel 2 or 7.
    int64_t Nearest(int64_t i) const
    {
        const int64_t at = i * sourceSize / destinationSize;
        return mirrored ? sourceSize - 1 - at : at;
    }
};
} // namespace

int StretchDIBits(HDC context, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    // Recording comes before the checks below, so a metafile context gets the arguments exactly as
    // passed.
    if (context && context->recorder)
        return RecordStretchDIBits(context, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, bits,
                                   info, usage, rop);
    if (!context || !bits || !info || usage != DIB_RGB_COLORS || (rop != SRCCOPY && rop != MERGECOPY) || width == 0 || height == 0 ||
        sourceWidth == 0 || sourceHeight == 0)
        return GDI_ERROR;
    DIB_SOURCE dib;
    if (!dib.Open(info, bits))
        return GDI_ERROR;

    // Normalise both rectangles; opposite signs mirror.
    int64_t left = x, top = y, dw = width, dh = height;
    // With top-down rows sBottom is a distance from the top and becomes sTop unchanged. With
    // bottom-up rows, height 100, sourceY 10 and 20 rows give sTop 70.
    int64_t sLeft = sourceX, sBottom = sourceY, sw = sourceWidth, sh = sourceHeight;
    bool mirrorX = false, mirrorY = false;
    // x = 10 with width -4 covers pixels 6 to 9. Each negative size toggles the flag, so a
    // negative source and destination width cancel out.
    if (dw < 0) { left += dw; dw = -dw; mirrorX = !mirrorX; }
    if (dh < 0) { top += dh; dh = -dh; mirrorY = !mirrorY; }
    if (sw < 0) { sLeft += sw; sw = -sw; mirrorX = !mirrorX; }
    if (sh < 0) { sBottom += sh; sh = -sh; mirrorY = !mirrorY; }
    // The source origin is the picture's bottom-left corner for bottom-up rows.
    const int64_t sTop = dib.bottomUp ? dib.height - sBottom - sh : sBottom;

    const GDI_SURFACE& surface = context->surface;
    // Only the loop range is clipped. The axes still get the full sizes and offsets from the
    // unclipped corner, so a partly hidden picture keeps its scale.
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + dw, surface.width);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + dh, surface.height);
    const AXIS across = {dw, sw, mirrorX}, down = {dh, sh, mirrorY};
    // Every other stretch mode samples the nearest pixel.
    const bool halftone = context->stretchMode == HALFTONE;
    // One writer serves the whole call, so its remembered palette matches carry over from row to
    // row.
    GDI_PIXEL_WRITER surfaceWriter(surface);
    // MERGECOPY: the source AND the selected brush at each destination pixel.
    const bool merge = rop == MERGECOPY;
    struct
    {
        GDI_PIXEL_WRITER& pixels;
        const GDI_CONTEXT& context;
        bool merge;
        void Write(int px, int py, COLORREF colour)
        {
            // The brush is looked up at surface coordinates, so a pattern does not shift with the
            // picture.
            pixels.Write(px, py, merge ? colour & BrushColourAt(context, px, py) : colour);
        }
    } writer{surfaceWriter, *context, merge};
    for (int64_t py = y0; py < y1; ++py)
    {
        int64_t rowFirst, rowLast;
        down.Span(py - top, rowFirst, rowLast);
        if (!halftone)
            rowFirst = down.Nearest(py - top), rowLast = rowFirst + 1;
        // Destination pixels whose source lies wholly outside the picture are skipped and keep
        // what the surface held.
        rowFirst = std::max<int64_t>(rowFirst + sTop, 0);
        rowLast = std::min<int64_t>(rowLast + sTop, dib.height);
        if (rowFirst >= rowLast)
            continue;
        for (int64_t px = x0; px < x1; ++px)
        {
            int64_t columnFirst, columnLast;
            across.Span(px - left, columnFirst, columnLast);
            if (!halftone)
                columnFirst = across.Nearest(px - left), columnLast = columnFirst + 1;
            columnFirst = std::max<int64_t>(columnFirst + sLeft, 0);
            columnLast = std::min<int64_t>(columnLast + sLeft, dib.width);
            if (columnFirst >= columnLast)
                continue;
            if (!halftone)
            {
                writer.Write(int(px), int(py), dib.Colour(int(columnFirst), int(rowFirst)));
                continue;
            }
            // Averages the source block channel by channel. Both ranges are non-empty by now, so
            // count is at least 1; adding half of it rounds to nearest, as a sum of 5 over 2
            // pixels gives 3.
            int64_t red = 0, green = 0, blue = 0, count = 0;
            for (int64_t sy = rowFirst; sy < rowLast; ++sy)
                for (int64_t sx = columnFirst; sx < columnLast; ++sx)
                {
                    const COLORREF colour = dib.Colour(int(sx), int(sy));
                    red += colour & 0xFF;
                    green += (colour >> 8) & 0xFF;
                    blue += (colour >> 16) & 0xFF;
                    ++count;
                }
            writer.Write(int(px), int(py),
                         RGB((red + count / 2) / count, (green + count / 2) / count, (blue + count / 2) / count));
        }
    }
    // This is the requested source height, whatever clipping left undrawn; SetDIBitsToDevice
    // passes it on to its caller.
    return int(sh);
}

int GetDIBits(HDC context, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    if (!context || !bitmap || !bits || !info || usage != DIB_RGB_COLORS)
        return 0;
    const GDI_SURFACE& surface = bitmap->Surface();
    BITMAPINFOHEADER& header = info->bmiHeader;
    const int bitCount = header.biBitCount;
    // The header is input only and must match the surface's size exactly, with either sign of
    // height. With 24 or 32 bits there is no colour table to fill in.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth != surface.width ||
        std::abs(int64_t(header.biHeight)) != surface.height || header.biPlanes != 1 ||
        header.biCompression != BI_RGB || (bitCount != 24 && bitCount != 32))
        return 0;
    // Must precede the subtraction below, which is unsigned and would wrap around.
    if (start >= UINT(surface.height))
        return 0;
    // On a surface 100 high, start 90 with 20 lines yields 10.
    lines = std::min<UINT>(lines, UINT(surface.height) - start);
    const bool bottomUp = header.biHeight > 0;
    const size_t stride = ((size_t(surface.width) * size_t(bitCount) + 31) / 32) * 4;
    const int bytes = bitCount / 8;
    for (UINT i = 0; i < lines; ++i)
    {
        // Scan line s of a bottom-up bitmap is counted from the bottom.
        const UINT scan = start + i;
        const int row = bottomUp ? surface.height - 1 - int(scan) : int(scan);
        // Output is packed from the start of the buffer by i, not by scan, so the caller needs
        // room for the lines requested and not for the whole picture.
        uint8_t* out = static_cast<uint8_t*>(bits) + size_t(i) * stride;
        // Clears the row padding and the fourth byte of 32-bit pixels, which the loop below never
        // writes.
        std::memset(out, 0, stride);
        for (int px = 0; px < surface.width; ++px)
        {
            const COLORREF colour = ReadSurfaceColour(surface, px, row);
            // A COLORREF keeps red in its low byte while the DIB wants blue first, hence the
            // reversed order.
            out[size_t(px) * bytes] = uint8_t(colour >> 16);
            out[size_t(px) * bytes + 1] = uint8_t(colour >> 8);
            out[size_t(px) * bytes + 2] = uint8_t(colour);
        }
    }
    return int(lines);
}
