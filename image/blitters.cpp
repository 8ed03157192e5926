// Blits and fills between surfaces: same-format blits and colour fills go to
// DirectDraw, conversions and blends to the software blitters, which run on
// locked memory once per clip rectangle of the display.
#include "image/blitters.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/display_clip.h"
#include "image/graphics_library.h"
#include "image/software_blitters.h"
#include "image/surface.h"

// SURFACE::Blt is the main entry: it checks and restores both surfaces, then chooses a route from
// the flags, the depths and the rectangles. The software route runs through RunBlitter, which
// picks the clip rectangles, to RunBlitCore, which builds one pixel job, maps both axes, locks
// both surfaces and writes. The DirectDraw route, shared in outline by FillRect, may attach the
// spare clipper for one call and must detach it before returning. Both routes depend on the
// display surfaces and clippers held in g_GraphicsLibrary, and this global sets the blend weights
// read on every software pass.
float g_Translucency = 0.0f;

// Rectangles that do not overlap give an inverted result instead of a zeroed one: left to right 0
// to 10 against 20 to 30 yields left 20, right 10. Callers must treat right <= left or bottom <=
// top as empty.
RECT IntersectRects(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsDisplayDrawingSurface(const SURFACE* surface, bool withBack)
{
    if (!surface || !surface->m_Surface)
        return false;
    // Compares the DirectDraw interfaces, not the SURFACE objects, so a different wrapper around
    // the same primary or back surface is recognised too.
    return surface->m_Surface == g_GraphicsLibrary.m_Primary ||
           (withBack && surface->m_Surface == g_GraphicsLibrary.m_Back);
}

RECT GetDisplayClipRect() { return g_GraphicsLibrary.m_ClipRect; }

// The result says whether the display follows a clip window, not whether the list was read. True
// with an empty vector therefore means that no pass is to be drawn, while false tells the caller
// to use the plain clip rectangle.
bool GetDisplayClipPasses(std::vector<RECT>& rects)
{
    rects.clear();
    if (!g_GraphicsLibrary.m_ClipWindow)
        return false;
    IDirectDrawClipper* clipper = g_GraphicsLibrary.m_DisplayClipper;
    if (!clipper)
        return true;
    RECT clip = g_GraphicsLibrary.m_ClipRect;
    DWORD size = 0;
    // With a null buffer GetClipList only reports the bytes it needs; the second call below fills
    // storage of that size. Anything smaller than a header cannot hold a list.
    if (FAILED(clipper->GetClipList(&clip, nullptr, &size)) || size < sizeof(RGNDATAHEADER))
        return true;
    // RECT-aligned storage for the header and its rectangles.
    std::vector<RECT> storage((size + sizeof(RECT) - 1) / sizeof(RECT));
    auto* list = reinterpret_cast<RGNDATA*>(storage.data());
    if (FAILED(clipper->GetClipList(&clip, list, &size)))
        return true;
    // Rectangles that fit behind the header: a size of 64 bytes gives four RECTs of storage, and
    // (64 - 32) / 16 leaves room for two. The loop stops at this limit even if nCount claims more,
    // so it cannot read past the storage.
    const size_t room = (storage.size() * sizeof(RECT) - sizeof(RGNDATAHEADER)) / sizeof(RECT);
    const RECT* first = reinterpret_cast<const RECT*>(list->Buffer);
    for (size_t i = 0; i < std::min<size_t>(list->rdh.nCount, room); ++i)
        rects.push_back(IntersectRects(first[i], clip));
    return true;
}

namespace
{
// A blit as Blt passes it on.
struct BLIT_REQUEST
{
    uint32_t m_Flags;
    // Position and size in destination and source pixels. RunBlitter has already replaced sizes of
    // -1, so RunBlitCore can use these as they are.
    int32_t m_Dx, m_Dy, m_Sx, m_Sy, m_Sw, m_Sh, m_Dw, m_Dh;
};

// On failure colours keeps what it held before, and the callers give up the blit.
bool ReadPalette(SURFACE* surface, std::array<BLIT_RGB, 256>& colours)
{
    PALETTEENTRY entries[256] = {};
    if (!surface->GetPalette(0, 256, entries))
        return false;
    for (size_t i = 0; i < 256; ++i)
        colours[i] = BLIT_RGB{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    return true;
}

// One pass of a software blitter, kept to clip on a display surface.
int RunBlitCore(BLIT_RULE rule, SURFACE* destination, SURFACE* source, const BLIT_REQUEST& request, const RECT& clip)
{
    const int destinationDepth = destination->GetDepthCode();
    const int sourceDepth = source->GetDepthCode();
    if (!destinationDepth || !sourceDepth)
        return 0;
    RECT bounds{0, 0, destination->m_Width, destination->m_Height};
    // The clip rectangle matters only for the primary and back surfaces; other destinations are
    // bounded by their own size alone.
    if (IsDisplayDrawingSurface(destination, true))
        bounds = IntersectRects(bounds, clip);

    // The job only points at the palette, the nearest-entry table and the two axes, all locals of
    // this function, so they must stay alive until RunBlitPixels returns.
    BLIT_PIXEL_JOB job;
    job.m_Rule = rule;
    std::array<BLIT_RGB, 256> sourcePalette{};
    if (sourceDepth == DEPTH_8)
    {
        if (!ReadPalette(source, sourcePalette))
            return 0;
        job.m_SourcePalette = &sourcePalette;
        // Packed once per call, not per pixel.
        if (destinationDepth == DEPTH_555 || destinationDepth == DEPTH_565)
            for (size_t i = 0; i < 256; ++i)
            {
                const BLIT_RGB& c = sourcePalette[i];
                job.m_Packed[i] = destinationDepth == DEPTH_555 ? Pack555(c.m_Red, c.m_Green, c.m_Blue)
                                                                : Pack565(c.m_Red, c.m_Green, c.m_Blue);
            }
    }
    // Indices for an 8-bit destination come from its own palette: the nearest
    // entry to each colour, so the picture keeps its look.
    std::unique_ptr<NEAREST_PALETTE_INDEX> nearest;
    // Skipped when both sides are 8-bit, so no table is built for that case and m_Nearest is not
    // set here.
    if (destinationDepth == DEPTH_8 && sourceDepth != DEPTH_8)
    {
        std::array<BLIT_RGB, 256> destinationPalette{};
        if (!ReadPalette(destination, destinationPalette))
            return 0;
        nearest = std::make_unique<NEAREST_PALETTE_INDEX>(destinationPalette);
        job.m_Nearest = nearest.get();
    }

    BLIT_AXIS columns, rows;
    // Clipping happens in this mapping: each axis gets the full request, the allowed destination
    // range and the source size. The origin and scale are never adjusted beforehand, so a clipped
    // stretch still starts from the unclipped rectangle.
    MapBlitAxis(request.m_Dx, request.m_Dw, request.m_Sx, request.m_Sw, (request.m_Flags & BLIT_MIRROR_LEFT_RIGHT) != 0,
                bounds.left, bounds.right, source->m_Width, columns);
    MapBlitAxis(request.m_Dy, request.m_Dh, request.m_Sy, request.m_Sh, (request.m_Flags & BLIT_MIRROR_UP_DOWN) != 0,
                bounds.top, bounds.bottom, source->m_Height, rows);
    // Tested before locking, so a blit that is clipped away entirely counts as success and touches
    // neither surface.
    if (columns.m_Count <= 0 || rows.m_Count <= 0)
        return 1; // nothing of it lies inside both surfaces

    // From here on both locks must be released on every path; if the second one fails, the first
    // is undone before returning.
    if (!source->Lock())
        return 0;
    if (!destination->Lock())
    {
        source->Unlock();
        return 0;
    }
    // Pixel addresses and pitches are taken only after both locks, because DirectDraw hands out
    // the address of surface memory when it is locked and it may differ next time.
    job.m_Destination = BLIT_PLANE{destination->m_Pixels, destination->m_Pitch, destinationDepth};
    job.m_Source = BLIT_PLANE{source->m_Pixels, source->m_Pitch, sourceDepth};
    job.m_Columns = &columns;
    job.m_Rows = &rows;
    job.m_Keyed = (request.m_Flags & BLIT_SOURCE_KEY) != 0;
    job.m_Key = source->m_ColourKey;
    TranslucentWeights(g_Translucency, job.m_SourceWeight, job.m_DestinationWeight);

    const bool sameSize = request.m_Sw == request.m_Dw && request.m_Sh == request.m_Dh;
    const uint32_t effects = BLIT_SOURCE_KEY | BLIT_MIRROR_LEFT_RIGHT | BLIT_MIRROR_UP_DOWN;
    // Rows can be moved as raw bytes only if no pixel needs a test, a conversion or a new
    // position. A key, a mirror, a stretch or a second depth sends the job to the per-pixel
    // blitter.
    if (rule == BLIT_RULE::COPY && sameSize && !(request.m_Flags & effects) && sourceDepth == destinationDepth &&
        columns.m_Linear && rows.m_Linear)
    {
        // A plain copy moves whole rows (the two may be one surface).
        const int32_t bytes = BytesPerPixelOfDepth(sourceDepth);
        // Pitch is in bytes but the column offsets are in pixels, hence the factor: at two bytes
        // per pixel, a first column of 10 starts 20 bytes into the row.
        for (int32_t row = 0; row < rows.m_Count; ++row)
            std::memmove(destination->m_Pixels + ptrdiff_t(rows.m_Destination + row) * destination->m_Pitch +
                             ptrdiff_t(columns.m_Destination) * bytes,
                         source->m_Pixels + ptrdiff_t(rows.m_First + row) * source->m_Pitch +
                             ptrdiff_t(columns.m_First) * bytes,
                         size_t(columns.m_Count) * size_t(bytes));
    }
    else
        RunBlitPixels(job);

    destination->Unlock();
    source->Unlock();
    return 1;
}

// The front end: on the display while it follows a window, one pass per
// rectangle of its clip list (1 even when the list cannot be read); else one
// pass with the display clip rectangle.
int RunBlitter(BLIT_RULE rule, SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy,
               int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    if (!destination || !source)
        return 0;
    // -1 sizes mean the source's, as in Blt.
    const BLIT_REQUEST request{flags,
                               dx,
                               dy,
                               sx,
                               sy,
                               sw == -1 ? source->m_Width : sw,
                               sh == -1 ? source->m_Height : sh,
                               dw == -1 ? source->m_Width : dw,
                               dh == -1 ? source->m_Height : dh};
    std::vector<RECT> passes;
    if (IsDisplayDrawingSurface(destination, true) && GetDisplayClipPasses(passes))
    {
        // Every pass receives the whole request and differs only in its clip rectangle, so a
        // stretched picture lines up across neighbouring rectangles. The results of the passes are
        // not collected.
        for (const RECT& pass : passes)
            RunBlitCore(rule, destination, source, request, pass);
        return 1;
    }
    return RunBlitCore(rule, destination, source, request, GetDisplayClipRect());
}

// The spare clipper with the one rectangle of the whole surface, attached
// for one call so DirectDraw cuts a rectangle that leaves the surface.
bool AttachSpareClipper(SURFACE* surface)
{
    GRAPHICS_LIBRARY& display = g_GraphicsLibrary;
    if (!display.m_SpareClipper || !display.m_SpareRegion)
        return false;
    REGION_RECORD& region = *display.m_SpareRegion;
    // DirectDraw reads the record as RGNDATA, a header followed by its rectangles, so header and
    // rect must both describe the same area. The region is shared and rewritten for each surface
    // that needs it.
    region.rect = RECT{0, 0, surface->m_Width, surface->m_Height};
    region.header.rcBound = region.rect;
    region.header.iType = RDH_RECTANGLES;
    region.header.nCount = 1;
    region.header.nRgnSize = sizeof(RECT);
    if (FAILED(display.m_SpareClipper->SetClipList(reinterpret_cast<const RGNDATA*>(&region), 0)))
        return false;
    return SUCCEEDED(surface->m_Surface->SetClipper(display.m_SpareClipper));
}

// Attaches the spare clipper when the rectangle leaves an ordinary surface
// (the display clips itself); false when it is needed and cannot be had.
bool ClipToSurfaceWhenOutside(SURFACE* surface, int64_t left, int64_t top, int64_t right, int64_t bottom,
                              bool& clipped)
{
    clipped = false;
    // Right and bottom are exclusive: on a surface 640 wide, a right edge of 640 needs no clipper
    // and 641 does. The edges are 64-bit so that position plus size cannot wrap around and appear
    // to be inside.
    if ((left >= 0 && top >= 0 && right <= surface->m_Width && bottom <= surface->m_Height) ||
        surface->m_Surface == g_GraphicsLibrary.m_Primary)
        return true;
    if (!AttachSpareClipper(surface))
    {
        // Leaves the surface without a clipper when attaching failed, so the caller has nothing to
        // undo.
        surface->m_Surface->SetClipper(nullptr);
        return false;
    }
    // Tells the caller that it now has to detach the clipper on every way out.
    clipped = true;
    return true;
}

// Rectangle edges for DirectDraw, kept where the sums cannot overflow.
LONG Edge(int64_t value)
{
    // Limits a value to 1073741824 either way, so 2000000000 becomes 1073741824. Blt compares the
    // result with the input to learn whether an edge was changed.
    return LONG(std::clamp<int64_t>(value, -(int64_t{1} << 30), int64_t{1} << 30));
}
} // namespace

int CopyingBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    return RunBlitter(BLIT_RULE::COPY, destination, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
}

int TranslucentBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    return RunBlitter(BLIT_RULE::TRANSLUCENT, destination, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
}

int AveragingBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    return RunBlitter(BLIT_RULE::AVERAGE, destination, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
}

// Returns 1 when the blit was done or there was nothing to draw, and 0 on failure. Only the
// invalid-surface check here records m_LastError.
int SURFACE::Blt(uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t sw,
                 int32_t sh, int32_t dw, int32_t dh)
{
    if (!source)
        return 0;
    if (!IsValid() || !source->IsValid())
    {
        m_LastError = SURFACE_ERROR_NOT_VALID;
        return 0;
    }
    // DirectDraw surfaces can lose their memory, for instance on a display mode change, so both
    // are restored before any pixel or palette is used.
    RestoreIfLost();
    source->RestoreIfLost();
    if (sw == -1)
        sw = source->m_Width;
    if (sh == -1)
        sh = source->m_Height;
    // A destination size of -1 takes the full size of the source, not sw or sh: with a source 64
    // wide, sw 16 and dw -1, sixteen columns are stretched to 64.
    if (dw == -1)
        dw = source->m_Width;
    if (dh == -1)
        dh = source->m_Height;
    // Empty or negative sizes and positions beyond the right or bottom edge succeed without
    // drawing. Negative positions go on, since part of the picture may still be visible.
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || dx > m_Width || dy > m_Height)
        return 1;
    // Averaging is tested first and so wins when both blend flags are set. Blends leave before the
    // depth comparison and use the software blitters even between equal formats.
    if (flags & BLIT_AVERAGE)
        return AveragingBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
    if (flags & BLIT_TRANSLUCENT)
        return TranslucentBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);

    const int destinationDepth = GetDepthCode();
    const int sourceDepth = source->GetDepthCode();
    if (!destinationDepth || !sourceDepth)
        return 0;
    if (destinationDepth != sourceDepth)
        return CopyingBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
    if (!m_Surface || !source->m_Surface)
        return 0;

    // DirectDraw refuses a source rectangle that leaves its surface; the
    // copying blitter clips it instead.
    const int64_t sourceRight = int64_t(sx) + sw, sourceBottom = int64_t(sy) + sh;
    // For example, sx 60 with sw 8 on a source 64 wide ends at 68, so the software route draws it.
    if (sx < 0 || sy < 0 || sourceRight > source->m_Width || sourceBottom > source->m_Height)
        return CopyingBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);

    const int64_t right = int64_t(dx) + dw, bottom = int64_t(dy) + dh;
    // Edges DirectDraw could not be given unchanged: the software blitter
    // works in wide arithmetic.
    if (Edge(dx) != dx || Edge(dy) != dy || Edge(right) != right || Edge(bottom) != bottom)
        return CopyingBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
    // The narrowing is lossless: the source edges were just found to lie within the surface, and
    // the destination edges passed the Edge comparison.
    RECT sourceRect{sx, sy, LONG(sourceRight), LONG(sourceBottom)};
    RECT destinationRect{dx, dy, LONG(right), LONG(bottom)};
    bool clipped = false;
    // Placed after the early exits to CopyingBlit, so none of them can leave the spare clipper
    // attached.
    if (!ClipToSurfaceWhenOutside(this, dx, dy, right, bottom, clipped))
        return 0;

    DDBLTFX effects{};
    effects.dwSize = sizeof(effects);
    DWORD bltFlags = DDBLT_WAIT;
    if (flags & BLIT_SOURCE_KEY)
    {
        // Low and high are equal, which makes the key a single colour. The override flag makes
        // DirectDraw use this value instead of a key stored on the source surface.
        effects.ddckSrcColorkey.dwColorSpaceLowValue = source->m_ColourKey;
        effects.ddckSrcColorkey.dwColorSpaceHighValue = source->m_ColourKey;
        bltFlags |= DDBLT_KEYSRCOVERRIDE;
    }
    if (flags & BLIT_MIRROR_LEFT_RIGHT)
        effects.dwDDFX |= DDBLTFX_MIRRORLEFTRIGHT;
    if (flags & BLIT_MIRROR_UP_DOWN)
        effects.dwDDFX |= DDBLTFX_MIRRORUPDOWN;
    // DirectDraw looks at dwDDFX only when this flag is given; without it the mirror bits would
    // have no effect.
    if (flags & (BLIT_MIRROR_LEFT_RIGHT | BLIT_MIRROR_UP_DOWN))
        bltFlags |= DDBLT_DDFX;

    HRESULT result;
    int tries = 0;
    // Repeats while the surface is reported busy, for at most 1000 calls in all; after that the
    // busy code is treated as a failure below.
    do
        result = m_Surface->Blt(&destinationRect, source->m_Surface, &sourceRect, bltFlags, &effects);
    while (result == DDERR_WASSTILLDRAWING && ++tries < 1000);

    int ok = 1;
    // The DirectDraw headers define DDERR_UNSUPPORTED as this same code, so an operation the
    // driver cannot do is redone in software.
    if (result == E_NOTIMPL)
    {
        // The clipper would not cut what the software blitter writes: it
        // clips for itself.
        if (clipped && FAILED(m_Surface->SetClipper(nullptr)))
            return 0;
        // Prevents a second detach after the software blit.
        clipped = false;
        ok = CopyingBlit(this, flags, source, dx, dy, sx, sy, sw, sh, dw, dh);
    }
    else if (FAILED(result))
        ok = 0; // reported, not hidden
    // Runs after failed blits as well, so the spare clipper does not stay on the surface.
    if (clipped && FAILED(m_Surface->SetClipper(nullptr)))
        return 0;
    return ok;
}

int SURFACE::BltRect(uint32_t flags, SURFACE* source, int32_t sourceLeft, int32_t sourceTop, int32_t sourceRight,
                     int32_t sourceBottom, int32_t destinationLeft, int32_t destinationTop, int32_t destinationRight,
                     int32_t destinationBottom)
{
    // Widths from far-apart edges would overflow; such a blit draws nothing.
    auto extent = [](int32_t from, int32_t to) {
        // Edges are exclusive on the right and bottom, so 10 to 42 is an extent of 32. The
        // subtraction is done in 64 bits before the result is narrowed.
        return int32_t(std::clamp<int64_t>(int64_t(to) - from, INT32_MIN, INT32_MAX));
    };
    return Blt(flags, source, destinationLeft, destinationTop, sourceLeft, sourceTop, extent(sourceLeft, sourceRight),
               extent(sourceTop, sourceBottom), extent(destinationLeft, destinationRight),
               extent(destinationTop, destinationBottom));
}

int SURFACE::CopyFrom(SURFACE* source)
{
    if (!source || !source->IsValid())
        return 0;
    // Stretches the whole source over this whole surface. The bits of m_State serve as the blit
    // flags, so any key, mirror or blend bits set there apply; this surface's own validity is
    // checked in Blt.
    return Blt(m_State, source, 0, 0, 0, 0, source->m_Width, source->m_Height, m_Width, m_Height);
}

// The first argument is ignored. A size of -1 means this surface's own width or height. The colour
// is 0xRRGGBB on 16-bit surfaces and is passed on unchanged in the other formats, so on an 8-bit
// surface it is a palette index.
int SURFACE::FillRect(uint32_t, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!IsValid())
    {
        m_LastError = SURFACE_ERROR_NOT_VALID;
        return 0;
    }
    RestoreIfLost();
    if (w == -1)
        w = m_Width;
    if (h == -1)
        h = m_Height;
    // DirectDraw cannot blit to a surface while it is locked, so the fill is refused here with an
    // error of its own.
    if (IsLocked())
    {
        m_LastError = SURFACE_ERROR_LOCKED;
        return 0;
    }
    DWORD packed;
    switch (GetFormatCode())
    {
    case SURFACE_FORMAT_8:
    case SURFACE_FORMAT_24:
    case SURFACE_FORMAT_32: packed = colour; break;
    case SURFACE_FORMAT_16:
        // The two 16-bit layouts place their channels differently, so the colour is split first:
        // 0xFF8000 gives red 0xFF, green 0x80 and blue 0. Another layout fails before anything is
        // drawn.
        if (GetLayout() == SURFACE_LAYOUT_555)
            packed = Pack555((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        else if (GetLayout() == SURFACE_LAYOUT_565)
            packed = Pack565((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        else
            return 0;
        break;
    default: return 0;
    }
    if (!m_Surface)
        return 0;
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    // Clamping is harmless for a fill, unlike in Blt: there is no source to scale, so moving an
    // edge that lies far outside leaves the visible pixels the same.
    RECT rect{Edge(x), Edge(y), Edge(right), Edge(bottom)};
    bool clipped = false;
    if (!ClipToSurfaceWhenOutside(this, x, y, right, bottom, clipped))
        return 0;
    DDBLTFX effects{};
    effects.dwSize = sizeof(effects);
    effects.dwFillColor = packed;
    HRESULT result;
    int tries = 0;
    do
        result = m_Surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &effects);
    while (result == DDERR_WASSTILLDRAWING && ++tries < 1000);
    // Detaches whether or not the fill worked; a failed detach makes the whole call return 0.
    if (clipped && FAILED(m_Surface->SetClipper(nullptr)))
        return 0;
    return SUCCEEDED(result) ? 1 : 0;
}

int SURFACE::FillRectRGB(uint32_t, uint8_t red, uint8_t green, uint8_t blue, int32_t x, int32_t y, int32_t w,
                         int32_t h)
{
    // Builds the 0xRRGGBB value FillRect expects: 255, 128, 0 becomes 0xFF8000.
    return FillRect(0, uint32_t(red) << 16 | uint32_t(green) << 8 | blue, x, y, w, h);
}

// Draws one glyph stored at two bits per pixel, leftmost pixel in the highest bits, and returns
// where the next glyph starts. Nothing is clipped: the caller must provide locked 16-bit memory
// with room for width plus spacing on each row. Normal mode leaves code 0 pixels untouched;
// inverse mode writes every pixel.
uint16_t* DrawGlyph16(uint32_t mode, uint8_t character, const GLYPH_BITMAP_FONT* font, uint16_t* destination,
                      int32_t pitch)
{
    if (!font || !destination)
        return destination;
    const int32_t width = std::max(font->GetCharWidth(character), 0);
    const int32_t spacing = std::max(font->m_Spacing, 0);
    const bool inverse = (mode & GLYPH_INVERSE) != 0;
    // Four pixels share a byte, and a remainder is dropped: a cell 10 wide has 2 bytes per row and
    // covers 8 pixels.
    const int32_t rowBytes = font->m_CellWidth / 4;
    const int32_t height = font->m_GlyphHeight;
    // Glyphs lie one after another in character order: character 65 with 16 rows of 2 bytes starts
    // at 65 * 16 * 2 = 2080.
    const size_t start = size_t(character) * size_t(std::max(height, 0)) * size_t(std::max(rowBytes, 0));
    // A font whose bitmap is shorter than its geometry says draws nothing.
    if (rowBytes > 0 && height > 0 && start + size_t(height) * size_t(rowBytes) <= font->m_Bitmap.size())
    {
        // Entry 0 only fills the slot, since both loops handle code 0 before looking up a colour.
        const uint16_t colours[4] = {font->m_Colour1, font->m_Colour1, font->m_Colour2, font->m_Colour3};
        const uint16_t c1 = font->m_Colour1, notC1 = uint16_t(~c1);
        // Pixels past the cell have no bitmap: they count as code 0.
        const int32_t covered = std::min(width, rowBytes * 4);
        for (int32_t row = 0; row < height; ++row)
        {
            // The pitch is in bytes, so the row offset is added to a byte pointer before returning
            // to 16-bit pixels.
            uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(destination) +
                                                        ptrdiff_t(row) * pitch);
            const uint8_t* bits = font->m_Bitmap.data() + start + size_t(row) * size_t(rowBytes);
            int32_t x = 0;
            for (; x + 4 <= covered; x += 4)
            {
                const uint8_t byte = bits[x / 4];
                // 0xAA selects the high bit of each pair, so zero means that codes 2 and 3 are
                // absent. Byte 0x44 holds codes 1, 0, 1, 0 and colours the first and third pixels.
                if ((byte & 0xAA) == 0)
                {
                    // Plain text uses codes 0 and 1 only: four pixels at once.
                    if (inverse)
                    {
                        out[x] = (byte & 0x40) ? notC1 : c1;
                        out[x + 1] = (byte & 0x10) ? notC1 : c1;
                        out[x + 2] = (byte & 0x04) ? notC1 : c1;
                        out[x + 3] = (byte & 0x01) ? notC1 : c1;
                    }
                    else
                    {
                        if (byte & 0x40)
                            out[x] = c1;
                        if (byte & 0x10)
                            out[x + 1] = c1;
                        if (byte & 0x04)
                            out[x + 2] = c1;
                        if (byte & 0x01)
                            out[x + 3] = c1;
                    }
                    continue;
                }
                for (int32_t pair = 0; pair < 4; ++pair)
                {
                    // Takes the pairs from the top down: 0x1B is 00 01 10 11 and gives codes 0, 1,
                    // 2, 3.
                    const int code = (byte >> (6 - 2 * pair)) & 3;
                    if (inverse)
                        out[x + pair] = code ? uint16_t(~colours[code]) : c1;
                    else if (code)
                        out[x + pair] = colours[code];
                }
            }
            // Finishes the one to three covered pixels left over from the groups of four, then
            // those beyond the cell. For x 6 the code is in byte 1, shifted right by 2.
            for (; x < width; ++x)
            {
                const int code = x < covered ? (bits[x / 4] >> (6 - 2 * (x % 4))) & 3 : 0;
                if (inverse)
                    out[x] = code ? uint16_t(~colours[code]) : c1;
                else if (code)
                    out[x] = colours[code];
            }
            // Fills the gap after the glyph with the background of inverse text, so that a run of
            // characters forms one unbroken bar.
            if (inverse)
                for (int32_t i = 0; i < spacing; ++i)
                    out[width + i] = c1;
        }
    }
    // The position advances even if the bitmap was too short to draw, which keeps the following
    // characters in place.
    return destination + width + spacing;
}
