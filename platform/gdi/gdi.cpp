// Fonts and text drawing into locked surfaces. Glyph coverage from FONT_FACE
// is blended over the pixels in the text colour; layout by LayoutText.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_context.h"
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
// What a realised font was asked for: the face name as given, not as found.
struct REALISED_FONT_KEY
{
    // Compared byte for byte, so two spellings of one name that differ in case make two entries
    // even if they lead to the same face.
    std::string faceName;
    // Kept as the caller passed them: -12 (character height) and 12 (cell height) are different
    // fonts, and weights 0 and 400 take separate entries.
    int height = 0, weight = 0;
    bool italic = false;
    bool operator==(const REALISED_FONT_KEY&) const = default;
};
struct REALISED_FONT_ENTRY
{
    REALISED_FONT_KEY key;
    // Shared with the GDI_FONT handles made from it, so erasing the entry does not pull the face
    // from under a font still in use.
    std::shared_ptr<GDI_REALISED_FONT> font;
};

// Callers make, use and delete a font for each measurement, so realised fonts
// are kept here, most recently used first. One cache per thread, so that no
// two threads reach one FreeType face through it: a face is not safe to share
// between threads, and threads drawing text (the loading thread among them)
// never contend for one. An entry dropped here lives on in the fonts still
// using it.
thread_local std::vector<REALISED_FONT_ENTRY> t_RealisedFonts;

// Glyphs of very large fonts are big: past this many bytes of coverage the
// least recently used fonts go, whatever their number.
constexpr size_t REALISED_FONT_CACHE_BYTES = size_t(16) << 20;

// Returns the cached font for the key or opens a new face, leaving it at the front of the list
// either way, and then trims the tail. Null when no face opens; the cache is then unchanged and
// the next request tries again.
std::shared_ptr<GDI_REALISED_FONT> RealiseFont(const REALISED_FONT_KEY& key)
{
    std::vector<REALISED_FONT_ENTRY>& entries = t_RealisedFonts;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&key](const REALISED_FONT_ENTRY& entry) { return entry.key == key; });
    if (found != entries.end())
    {
        // Moves the hit to the front and shifts the entries before it back by one, keeping their
        // order: A B C D with C found becomes C A B D.
        std::rotate(entries.begin(), found, found + 1);
    }
    else
    {
        // Opened before anything is inserted, so a failed lookup leaves no entry holding a null
        // face.
        std::unique_ptr<FONT_FACE> face = FONT_FACE::Open(key.faceName, key.height, key.weight, key.italic);
        if (!face)
            return nullptr;
        entries.insert(entries.begin(), {key, std::make_shared<GDI_REALISED_FONT>(std::move(face))});
    }
    // Glyphs are drawn after a font is kept, so its size is looked at each time.
    size_t keep = 0, bytes = 0;
    // Counts how many entries from the front may stay. With fonts of 10, 5 and 4 MiB the running
    // total goes 10, 15, 19; the third passes 16 MiB, so keep ends at 2. The test for keep > 0
    // spares the first entry however big it is, because it is the one about to be returned.
    for (; keep < entries.size() && keep < GDI_FONT_CACHE_SIZE; ++keep)
    {
        bytes += entries[keep].font->GlyphBytes();
        if (keep > 0 && bytes > REALISED_FONT_CACHE_BYTES)
            break;
    }
    // Cuts from the first entry that did not fit to the end, so a small old font goes too once a
    // more recent one has passed the limit.
    entries.erase(entries.begin() + std::ptrdiff_t(keep), entries.end());
    return entries.front().font;
}
} // namespace

// Counts the calling thread's cache alone, as the list is thread_local.
size_t CachedRealisedFontCount() { return t_RealisedFonts.size(); }

// Underline and strike-out are left out of the cache key because DrawLine adds them itself; a
// plain and an underlined font of the same face therefore share their glyphs. The unnamed
// parameters have no effect.
HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD /*charSet*/, DWORD /*outputPrecision*/,
                  DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/, const char* faceName)
{
    std::shared_ptr<GDI_REALISED_FONT> face = RealiseFont({faceName ? faceName : "", height, weight, italic != 0});
    if (!face)
        return nullptr;
    GDI_FONT::STYLE style;
    // The sign says what was asked: -16 records a character height of 16, while 16 is a cell
    // height and records 0, which GetTextMetricsA takes to mean that the character height is
    // unknown.
    style.emHeight = height < 0 ? -height : 0;
    // This default is for reported metrics; the face lookup above was given the 0 itself.
    style.weight = weight == 0 ? 400 : weight;
    style.italic = italic != 0;
    style.underline = underline != 0;
    style.strikeOut = strikeOut != 0;
    return new GDI_FONT(std::move(face), style);
}

HFONT CreateFontIndirectA(const LOGFONTA* description)
{
    if (!description)
        return nullptr;
    // The face name need not be terminated within its field.
    const std::string face(description->lfFaceName, strnlen(description->lfFaceName, LF_FACESIZE));
    return CreateFontA(description->lfHeight, description->lfWidth, description->lfEscapement,
                       description->lfOrientation, description->lfWeight, description->lfItalic,
                       description->lfUnderline, description->lfStrikeOut, description->lfCharSet,
                       description->lfOutPrecision, description->lfClipPrecision, description->lfQuality,
                       description->lfPitchAndFamily, face.c_str());
}

namespace
{
// Every live context, so that a font deleted while selected leaves none
// pointing at it.
std::mutex g_ContextLock;
// Holds plain pointers and owns nothing. AdoptContext adds a context and DestroyContext removes
// it, so a context made or freed any other way would break the walks over this set.
std::unordered_set<GDI_CONTEXT*> g_Contexts;

// Hands ownership to the caller as a raw handle. The context is registered before release, so if
// the insertion throws, the unique_ptr still frees it.
HDC AdoptContext(std::unique_ptr<GDI_CONTEXT> context)
{
    std::lock_guard<std::mutex> lock(g_ContextLock);
    g_Contexts.insert(context.get());
    return context.release();
}

// Unregisters first and deletes after, so that a walk over g_Contexts under the lock cannot meet a
// context already freed.
void DestroyContext(HDC context)
{
    {
        std::lock_guard<std::mutex> lock(g_ContextLock);
        g_Contexts.erase(context);
    }
    delete context;
}
} // namespace

// Looks at pens and brushes but not fonts, since DeleteObject treats a selected font differently:
// it is taken out of its contexts instead of being refused.
bool IsSelectedInAnyContext(const GDI_OBJECT* object)
{
    std::lock_guard<std::mutex> lock(g_ContextLock);
    for (GDI_CONTEXT* context : g_Contexts)
        if (context->pen == object || context->brush == object)
            return true;
    return false;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // A context's bitmap lives as long as its context; monochrome bitmaps
    // (CreateBitmap) belong to the caller.
    if (!object || (dynamic_cast<GDI_BITMAP*>(object) && !dynamic_cast<GDI_MONOCHROME_BITMAP*>(object)))
        return FALSE;
    // Stock objects are never freed, as deleting them is harmless on Windows.
    if (object == StockPen() || object == StockBrush())
        return TRUE;
    // A pen or brush still selected would leave the context pointing at nothing.
    if ((dynamic_cast<GDI_PEN*>(object) || dynamic_cast<GDI_BRUSH*>(object)) && IsSelectedInAnyContext(object))
        return FALSE;
    {
        // Clears the font from the contexts before it is freed. Drawing and measuring calls test
        // for a null font and fail from then on, until another one is selected.
        std::lock_guard<std::mutex> lock(g_ContextLock);
        for (GDI_CONTEXT* context : g_Contexts)
            if (context->font == object)
                context->font = nullptr;
    }
    // For a font this drops one reference to the realised font, which stays while the cache or
    // another GDI_FONT holds it.
    delete object;
    return TRUE;
}

int BytesPerPixelOf(GDI_PIXEL_FORMAT format)
{
    switch (format)
    {
    case GDI_PIXEL_FORMAT::X8R8G8B8: return 4;
    case GDI_PIXEL_FORMAT::R8G8B8: return 3;
    case GDI_PIXEL_FORMAT::P8: return 1;
    case GDI_PIXEL_FORMAT::X1R5G5B5:
    case GDI_PIXEL_FORMAT::R5G6B5: break;
    }
    return 2;
}

HDC CreateSurfaceDC(const GDI_SURFACE& surface)
{
    // Computed in 64 bits so that a huge width cannot wrap and slip past the pitch test. A 24-bit
    // surface 5 pixels wide needs 15 bytes, so a pitch of 15 passes and 14 fails; a negative pitch
    // fails as well.
    const int64_t rowBytes = int64_t(surface.width) * BytesPerPixelOf(surface.format);
    if (!surface.pixels || surface.width < 0 || surface.height < 0 || surface.pitch < rowBytes)
        return nullptr;
    // Reading and writing P8 pixels both look into the palette without testing it, so its presence
    // is settled here.
    if (surface.format == GDI_PIXEL_FORMAT::P8 && !surface.palette)
        return nullptr;
    auto context = std::make_unique<GDI_CONTEXT>();
    context->surface = surface;
    // The bitmap object carries the same description of the caller's pixels, so that
    // GetCurrentObject has something to return for OBJ_BITMAP; no pixels are copied.
    context->bitmap = std::make_unique<GDI_BITMAP>(surface);
    return AdoptContext(std::move(context));
}

HGDIOBJ GetCurrentObject(HDC context, UINT kind)
{
    if (!context)
        return nullptr;
    if (kind == OBJ_FONT)
        return context->font;
    if (kind == OBJ_BITMAP)
        return context->bitmap.get();
    if (kind == OBJ_PEN)
        return context->pen;
    if (kind == OBJ_BRUSH)
        return context->brush;
    return nullptr;
}

int SetStretchBltMode(HDC context, int mode)
{
    if (!context || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    // Recorded before the mode changes, so a recording that fails leaves the context in its old
    // mode. Modes start at 1, which keeps 0 free to mean failure.
    if (context->recorder && !RecordStretchBltMode(context, mode))
        return 0;
    return std::exchange(context->stretchMode, mode);
}

int GetStretchBltMode(HDC context) { return context ? context->stretchMode : 0; }

namespace
{
// Makes no bounds check: callers must have clipped x and y to the surface, as a negative one would
// turn into a huge offset. The factors are widened before multiplying so that large surfaces do
// not overflow int.
uint8_t* PixelAt(const GDI_SURFACE& surface, int x, int y)
{
    return static_cast<uint8_t*>(surface.pixels) + size_t(y) * size_t(surface.pitch) +
           size_t(x) * size_t(BytesPerPixelOf(surface.format));
}

// 5 or 6 bits to 8 by repeating the top bits, so all ones give 255.
int Widen5(int v) { return (v << 3) | (v >> 2); }
// For example 32 becomes 128 | 2 = 130, and 63 becomes 252 | 3 = 255.
int Widen6(int v) { return (v << 2) | (v >> 4); }
} // namespace

// Gives any format's pixel as 0x00BBGGRR. The coordinates must lie inside the surface, as with
// PixelAt.
COLORREF ReadSurfaceColour(const GDI_SURFACE& surface, int x, int y)
{
    const uint8_t* at = PixelAt(surface, x, y);
    switch (surface.format)
    {
    case GDI_PIXEL_FORMAT::X8R8G8B8:
    // Memory holds blue first, whereas RGB takes red first, hence the reversed indices.
    case GDI_PIXEL_FORMAT::R8G8B8: return RGB(at[2], at[1], at[0]);
    case GDI_PIXEL_FORMAT::P8: return surface.palette[at[0]] & 0xFFFFFFu;
    case GDI_PIXEL_FORMAT::X1R5G5B5:
    {
        // Put together from bytes, low one first, so the pixel needs no alignment and the host's
        // byte order does not matter.
        const int v = at[0] | at[1] << 8;
        return RGB(Widen5((v >> 10) & 0x1F), Widen5((v >> 5) & 0x1F), Widen5(v & 0x1F));
    }
    case GDI_PIXEL_FORMAT::R5G6B5: break;
    }
    const int v = at[0] | at[1] << 8;
    // For example 0xFFE0 holds red 31, green 63 and blue 0, and reads as (255, 255, 0).
    return RGB(Widen5((v >> 11) & 0x1F), Widen6((v >> 5) & 0x3F), Widen5(v & 0x1F));
}

// Finds the palette entry with the least squared distance in red, green and blue, and remembers
// the answer per colour. The palette must have 256 entries and must not change while a writer is
// in use, or remembered answers go stale.
uint8_t GDI_PIXEL_WRITER::NearestIndex(COLORREF colour)
{
    const auto found = m_Nearest.find(colour);
    if (found != m_Nearest.end())
        return found->second;
    const int red = int(colour & 0xFF), green = int((colour >> 8) & 0xFF), blue = int((colour >> 16) & 0xFF);
    int best = 0;
    // Above the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry is always
    // taken.
    int bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i)
    {
        const COLORREF entry = m_Surface.palette[i];
        const int dr = int(entry & 0xFF) - red, dg = int((entry >> 8) & 0xFF) - green,
                  db = int((entry >> 16) & 0xFF) - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so among equally near entries the lowest index wins.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    m_Nearest.emplace(colour, uint8_t(best));
    return uint8_t(best);
}

// Replaces a pixel outright, without blending; the caller must keep x and y inside the surface.
void GDI_PIXEL_WRITER::Write(int x, int y, COLORREF colour)
{
    uint8_t* at = PixelAt(m_Surface, x, y);
    const int red = int(colour & 0xFF), green = int((colour >> 8) & 0xFF), blue = int((colour >> 16) & 0xFF);
    switch (m_Surface.format)
    {
    // Clears the unused top byte, then falls into the 24-bit case, whose three bytes lie in the
    // same order.
    case GDI_PIXEL_FORMAT::X8R8G8B8: at[3] = 0; [[fallthrough]];
    case GDI_PIXEL_FORMAT::R8G8B8:
        at[0] = uint8_t(blue);
        at[1] = uint8_t(green);
        at[2] = uint8_t(red);
        return;
    // The top byte is masked off so that colours differing only there share one remembered answer.
    case GDI_PIXEL_FORMAT::P8: at[0] = NearestIndex(colour & 0xFFFFFFu); return;
    case GDI_PIXEL_FORMAT::X1R5G5B5:
    {
        // The low three bits of each channel are dropped, and the unused top bit comes out 0.
        const int v = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        return;
    }
    case GDI_PIXEL_FORMAT::R5G6B5: break;
    }
    // For example (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00, stored as the bytes 0x00
    // and 0xFC.
    const int v = (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3;
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

BOOL DeleteDC(HDC context)
{
    if (!context)
        return FALSE;
    DestroyContext(context);
    return TRUE;
}

// The object's class decides which slot it goes into. A null object fails all the casts and, like
// a bitmap, changes nothing and returns null; the same null comes back when a first font is
// selected, so it does not by itself mean failure.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object)
{
    if (!context)
        return nullptr;
    if (GDI_PEN* pen = dynamic_cast<GDI_PEN*>(object))
        return std::exchange(context->pen, pen);
    if (GDI_BRUSH* brush = dynamic_cast<GDI_BRUSH*>(object))
        return std::exchange(context->brush, brush);
    GDI_FONT* font = dynamic_cast<GDI_FONT*>(object);
    if (!font)
        return nullptr;
    GDI_FONT* previous = context->font;
    context->font = font;
    return previous;
}

COLORREF SetTextColor(HDC context, COLORREF colour)
{
    if (!context)
        return CLR_INVALID;
    // Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, so a later call
    // cannot return one that looks like a failure.
    return std::exchange(context->textColour, colour & 0xFFFFFFu);
}

COLORREF SetBkColor(HDC context, COLORREF colour)
{
    if (!context)
        return CLR_INVALID;
    return std::exchange(context->backColour, colour & 0xFFFFFFu);
}

int SetBkMode(HDC context, int mode)
{
    if (!context || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(context->backMode, mode);
}

namespace
{
struct CLIP
{
    // Right and bottom are exclusive. An empty area may have right below left; the loops over it
    // then run zero times.
    int left, top, right, bottom;
};

// Blends a colour (0x00BBGGRR) over one pixel by an 8-bit coverage.
void BlendPixel(const GDI_SURFACE& surface, int x, int y, COLORREF colour, int coverage)
{
    uint8_t* row = static_cast<uint8_t*>(surface.pixels) + size_t(y) * size_t(surface.pitch);
    const int red = int(colour & 0xFF), green = int((colour >> 8) & 0xFF), blue = int((colour >> 16) & 0xFF);
    // Weighted mean with rounding; the ends are exact, coverage 0 giving the old value and 255 the
    // new. White over black at coverage 128 gives (32640 + 127) / 255 = 128.
    auto mix = [coverage](int under, int over) { return (under * (255 - coverage) + over * coverage + 127) / 255; };
    // Palette indices cannot be averaged, so the pixel is read as a colour, mixed and written back
    // as the nearest entry. 24-bit pixels take the same path.
    if (surface.format == GDI_PIXEL_FORMAT::R8G8B8 || surface.format == GDI_PIXEL_FORMAT::P8)
    {
        const COLORREF under = ReadSurfaceColour(surface, x, y);
        const COLORREF mixed = RGB(mix(int(under & 0xFF), red), mix(int((under >> 8) & 0xFF), green),
                                   mix(int((under >> 16) & 0xFF), blue));
        GDI_PIXEL_WRITER(surface).Write(x, y, mixed);
        return;
    }
    if (surface.format == GDI_PIXEL_FORMAT::X8R8G8B8)
    {
        uint32_t pixel;
        std::memcpy(&pixel, row + size_t(x) * 4, 4);
        // Keeps the top byte that was there, unlike GDI_PIXEL_WRITER::Write, which zeroes it.
        const uint32_t out = (pixel & 0xFF000000u) | uint32_t(mix(int((pixel >> 16) & 0xFF), red)) << 16 |
                             uint32_t(mix(int((pixel >> 8) & 0xFF), green)) << 8 |
                             uint32_t(mix(int(pixel & 0xFF), blue));
        std::memcpy(row + size_t(x) * 4, &out, 4);
        return;
    }
    uint16_t pixel;
    std::memcpy(&pixel, row + size_t(x) * 2, 2);
    const bool wideGreen = surface.format == GDI_PIXEL_FORMAT::R5G6B5;
    const int greenBits = wideGreen ? 6 : 5;
    const int greenMax = (1 << greenBits) - 1;
    // Widen to 8 bits, blend, and narrow again.
    const int r5 = (pixel >> (5 + greenBits)) & 0x1F, g = (pixel >> 5) & greenMax, b5 = pixel & 0x1F;
    // Scaled by 255 / 31 and back, with fractions dropped. Over black, white at coverage 128 mixes
    // to 128 and is stored as 128 * 31 / 255 = 15; at full coverage it is stored as 31.
    const int r = mix(r5 * 255 / 31, red) * 31 / 255;
    const int gg = mix(g * 255 / greenMax, green) * greenMax / 255;
    const int b = mix(b5 * 255 / 31, blue) * 31 / 255;
    // In X1R5G5B5 the top bit is no colour and is carried over; in R5G6B5 it is part of red, so
    // nothing is kept.
    const uint16_t keep = wideGreen ? 0 : uint16_t(pixel & 0x8000u);
    const uint16_t out = uint16_t(keep | (r << (5 + greenBits)) | (gg << 5) | b);
    std::memcpy(row + size_t(x) * 2, &out, 2);
}

void FillArea(const GDI_SURFACE& surface, CLIP area, const CLIP& clip, COLORREF colour)
{
    // Cut to the clip once here, since BlendPixel does not check bounds. Coverage 255 then makes
    // each blend a plain replacement of the colour.
    area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
            std::min(area.bottom, clip.bottom)};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            BlendPixel(surface, x, y, colour, 255);
}

// Draws one laid-out line from left to right. The context must have a font, and the clip must lie
// within the surface, because the pixels are written unchecked.
void DrawLine(GDI_CONTEXT& context, const TEXT_LINE& line, const CLIP& clip)
{
    GDI_FONT& font = *context.font;
    int pen = line.x;
    const int baseline = line.y + font.Face().Ascent();
    for (unsigned char c : line.text)
    {
        const FONT_GLYPH& glyph = font.Glyph(c);
        // glyph.top counts upwards from the baseline to the bitmap's first row: with the baseline
        // at 20 and glyph.top 9, drawing starts at row 11.
        const int left = pen + glyph.left, top = baseline - glyph.top;
        for (int gy = 0; gy < glyph.height; ++gy)
        {
            const int y = top + gy;
            if (y < clip.top || y >= clip.bottom)
                continue;
            for (int gx = 0; gx < glyph.width; ++gx)
            {
                const int x = left + gx;
                // Coverage is stored row after row with no padding, one byte per pixel.
                const int coverage = glyph.coverage[size_t(gy) * size_t(glyph.width) + size_t(gx)];
                if (coverage != 0 && x >= clip.left && x < clip.right)
                    BlendPixel(context.surface, x, y, context.textColour, coverage);
            }
        }
        // Uses the font's Advance and not the glyph's own, so that a tab moves eight spaces,
        // matching the widths measured elsewhere.
        pen += font.Advance(c);
    }
    // Underline and strike-out run under the whole advance, blanks included,
    // as Windows draws them: a line about 1/14 of the cell thick, the
    // underline half the descent below the baseline (inside the cell), the
    // strike-out a third of the ascent above it.
    const GDI_FONT::STYLE& style = font.Style();
    if (!style.underline && !style.strikeOut)
        return;
    FONT_FACE& face = font.Face();
    const int thickness = std::max(1, face.LineHeight() / 14);
    // Relies on pen having reached the end of the text. The top is capped so that the whole
    // thickness stays in the cell: with a line height of 28 the rule is 2 thick and starts at most
    // 26 below line.y.
    auto rule = [&](int top) {
        top = std::min(top, line.y + face.LineHeight() - thickness);
        FillArea(context.surface, {line.x, top, pen, top + thickness}, clip, context.textColour);
    };
    // With ascent 22 and descent 6 the underline starts 22 + 3 = 25 rows below line.y, and the
    // strike-out 22 - 7 = 15.
    if (style.underline)
        rule(baseline + std::max(1, face.Descent() / 2));
    if (style.strikeOut)
        rule(baseline - std::max(1, face.Ascent() / 3));
}
} // namespace

int DrawTextA(HDC context, const char* text, int count, RECT* rect, UINT format)
{
    if (!context || !context->font || !text || !rect)
        return 0;
    // A positive count is an upper limit: the text still ends at an earlier terminator, whereas
    // TextOutA takes exactly the bytes counted.
    const std::string content = count < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(count)));
    GDI_FONT& font = *context->font;
    // Layout gets its widths from the same Advance that DrawLine moves by, so measured and drawn
    // text agree.
    const TEXT_LAYOUT_RESULT layout =
        LayoutText(content, rect->left, rect->top, rect->right, rect->bottom, format, font.Face().LineHeight(),
                   [&font](uint8_t c) { return font.Advance(c); });
    const int height = layout.bottom - layout.top;
    if (format & DT_CALCRECT)
    {
        // Left and top stay as given and the right and bottom edges follow from the extent; the
        // call returns before any pixel is touched.
        rect->right = rect->left + (layout.right - layout.left);
        rect->bottom = rect->top + height;
        return height;
    }
    const GDI_SURFACE& surface = context->surface;
    CLIP clip = {0, 0, surface.width, surface.height};
    // DT_NOCLIP lifts the rectangle's limit but not the surface's, which has to hold for every
    // write.
    if (!(format & DT_NOCLIP))
        clip = {std::max(0, int(rect->left)), std::max(0, int(rect->top)), std::min(surface.width, int(rect->right)),
                std::min(surface.height, int(rect->bottom))};
    const int lineHeight = font.Face().LineHeight();
    for (const TEXT_LINE& line : layout.lines)
    {
        // Filled before the glyphs so that they blend over the background. It covers the line's
        // own width, not the whole rectangle.
        if (context->backMode == OPAQUE)
            FillArea(surface, {line.x, line.y, line.x + line.width, line.y + lineHeight}, clip, context->backColour);
        DrawLine(*context, line, clip);
    }
    return height;
}

HDC GetDC(HWND window)
{
    if (window && window != GetDesktopWindow())
        return nullptr;
    auto context = std::make_unique<GDI_CONTEXT>();
    context->screen = true;
    // The surface points into the context itself, which works because the context is on the heap
    // and keeps its address when ownership moves to the caller.
    context->surface = {&context->screenPixel, 4, GDI_PIXEL_FORMAT::X8R8G8B8, 1, 1, nullptr};
    context->bitmap = std::make_unique<GDI_BITMAP>(context->surface);
    return AdoptContext(std::move(context));
}

int ReleaseDC(HWND /*window*/, HDC context)
{
    // Surface contexts belong to whoever made them (DeleteDC).
    if (!context || !context->screen)
        return 0;
    DestroyContext(context);
    return 1;
}

int GetDeviceCaps(HDC context, int index)
{
    if (!context)
        return 0;
    switch (index)
    {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    // A screen context answers with the system's screen size, as its own surface is a single
    // pixel.
    case HORZRES: return context->screen ? GetSystemMetrics(SM_CXSCREEN) : context->surface.width;
    case VERTRES: return context->screen ? GetSystemMetrics(SM_CYSCREEN) : context->surface.height;
    default: return 0;
    }
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Two 32-bit factors give at most 2 to the power 62, so the product cannot overflow.
    const int64_t product = int64_t(number) * int64_t(numerator);
    // Works on magnitudes so that halves round away from zero on both sides: 10 * 96 / 72 gives
    // (960 + 36) / 72 = 13, and -5 * 1 / 2 gives (5 + 1) / 2 = 3, negated below.
    const int64_t magnitude = (std::llabs(product) + std::llabs(int64_t(denominator)) / 2) / std::llabs(int64_t(denominator));
    const int64_t result = (product < 0) != (denominator < 0) ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    // A true result of -1 looks the same as the failure value, so callers cannot tell the two
    // apart.
    return int(result);
}

BOOL GetTextHeights(HDC context, TEXT_HEIGHTS* heights)
{
    if (!context || !context->font || !heights)
        return FALSE;
    FONT_FACE& face = context->font->Face();
    heights->height = face.LineHeight();
    heights->ascent = face.Ascent();
    heights->descent = face.Descent();
    return TRUE;
}

BOOL GetTextMetricsA(HDC context, TEXTMETRICA* metrics)
{
    TEXT_HEIGHTS heights;
    // GetTextHeights also checks the context and its font, so both can be used below without
    // another test; on failure the caller's structure is left untouched.
    if (!metrics || !GetTextHeights(context, &heights))
        return FALSE;
    GDI_FONT& font = *context->font;
    FONT_FACE& face = font.Face();
    const GDI_FONT::STYLE& style = font.Style();
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = heights.height;
    metrics->tmAscent = heights.ascent;
    metrics->tmDescent = heights.descent;
    // The part of the line height beyond the character height: 19 for a character height of 16
    // gives 3. It is 0 when a cell height was asked, there being no character height to subtract.
    metrics->tmInternalLeading = style.emHeight > 0 ? std::max(0, face.LineHeight() - style.emHeight) : 0;
    metrics->tmAveCharWidth = font.Advance('x');
    // The first call goes through the printable characters; the result is kept in the realised
    // font, so fonts asked for alike reuse it.
    metrics->tmMaxCharWidth = font.MaxAdvance();
    metrics->tmWeight = style.weight;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
    metrics->tmItalic = style.italic ? 1 : 0;
    metrics->tmUnderlined = style.underline ? 1 : 0;
    metrics->tmStruckOut = style.strikeOut ? 1 : 0;
    return TRUE;
}

// Measures a single line: exactly count bytes are added up, with no stop at a terminator and no
// new line at a line break. A count of 0 succeeds even with null text, giving width 0 and the full
// line height.
BOOL GetTextExtentPoint32A(HDC context, const char* text, int count, SIZE* size)
{
    if (!context || !context->font || !size || count < 0 || (!text && count > 0))
        return FALSE;
    GDI_FONT& font = *context->font;
    int width = 0;
    for (int i = 0; i < count; ++i)
        width += font.Advance(uint8_t(text[i]));
    size->cx = width;
    size->cy = font.Face().LineHeight();
    return TRUE;
}

BOOL TextOutA(HDC context, int x, int y, const char* text, int count)
{
    if (!context || !context->font || count < 0 || (!text && count > 0))
        return FALSE;
    GDI_FONT& font = *context->font;
    TEXT_LINE line;
    line.text.assign(text ? text : "", size_t(count));
    // The width is needed before the alignment below can move x, and again for the background.
    for (unsigned char c : line.text)
        line.width += font.Advance(c);
    // The alignment says which point of the text (x, y) names.
    const UINT vertical = context->textAlign & TA_BASELINE;
    // Compared as a whole field, because TA_BASELINE (24) contains the bit of TA_BOTTOM (8);
    // testing single bits would confuse the two.
    if (vertical == TA_BASELINE)
        y -= font.Face().Ascent();
    else if (vertical == TA_BOTTOM)
        y -= font.Face().LineHeight();
    // TA_CENTER (6) likewise contains TA_RIGHT (2). For x = 100 and a width of 31, right alignment
    // starts the text at 69 and centring at 85.
    const UINT horizontal = context->textAlign & TA_CENTER;
    if (horizontal == TA_RIGHT)
        x -= line.width;
    else if (horizontal == TA_CENTER)
        x -= line.width / 2;
    line.x = x;
    line.y = y;
    const GDI_SURFACE& surface = context->surface;
    const CLIP clip = {0, 0, surface.width, surface.height};
    if (context->backMode == OPAQUE)
        FillArea(surface, {x, y, x + line.width, y + font.Face().LineHeight()}, clip, context->backColour);
    DrawLine(*context, line, clip);
    return TRUE;
}

// Copies without scaling. A rectangle that falls wholly outside either surface counts as success
// with nothing to do; FALSE is for bad arguments or another raster operation.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    if (!destination || !source || rop != SRCCOPY || width < 0 || height < 0)
        return FALSE;
    const GDI_SURFACE& to = destination->surface;
    const GDI_SURFACE& from = source->surface;
    // Keep the part of the rectangle inside both surfaces.
    const int64_t left = std::max<int64_t>({0, -int64_t(x), -int64_t(sourceX)});
    const int64_t top = std::max<int64_t>({0, -int64_t(y), -int64_t(sourceY)});
    // The four limits are offsets within the requested rectangle. With x = -3, sourceX = 2, width
    // 10 and surfaces 5 and 20 wide, left is 3 and right is min(10, 8, 18) = 8: five columns go
    // from source column 5 to destination column 0.
    const int64_t right = std::min<int64_t>({width, int64_t(to.width) - x, int64_t(from.width) - sourceX});
    const int64_t bottom = std::min<int64_t>({height, int64_t(to.height) - y, int64_t(from.height) - sourceY});
    if (left >= right || top >= bottom)
        return TRUE;
    const int columns = int(right - left), rows = int(bottom - top);
    const int toX = int(x + left), toY = int(y + top), fromX = int(sourceX + left), fromY = int(sourceY + top);
    // Palettes are compared by address, so two equal tables held in different places take the
    // slower path through colours.
    const bool sameKind = to.format == from.format && (to.format != GDI_PIXEL_FORMAT::P8 || to.palette == from.palette);
    if (sameKind)
    {
        // Rows as they are; overlapping copies within one surface run away from the overlap.
        const size_t rowBytes = size_t(columns) * size_t(BytesPerPixelOf(to.format));
        // When moving down within one surface, the last row goes first; otherwise writing row 1
        // from row 0 would destroy row 1 before it was read. Overlap along a single row is left to
        // memmove.
        const bool upwards = to.pixels == from.pixels && toY > fromY;
        for (int i = 0; i < rows; ++i)
        {
            const int row = upwards ? rows - 1 - i : i;
            std::memmove(PixelAt(to, toX, toY + row), PixelAt(from, fromX, fromY + row), rowBytes);
        }
        return TRUE;
    }
    // Different formats: read everything first, then write, so the source is never read after being written.
    std::vector<COLORREF> colours(size_t(columns) * size_t(rows));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            colours[size_t(row) * size_t(columns) + size_t(column)] = ReadSurfaceColour(from, fromX + column, fromY + row);
    // One writer serves the whole copy, so for a P8 destination a repeated colour is searched for
    // in the palette once.
    GDI_PIXEL_WRITER writer(to);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            writer.Write(toX + column, toY + row, colours[size_t(row) * size_t(columns) + size_t(column)]);
    return TRUE;
}
