// Surfaces in system memory: locking, descriptions, keys, palettes, clippers,
// blits between surfaces of one layout, colour fills and device contexts.
#include <algorithm>
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_format.h"

namespace
{
// Right and bottom are exclusive, so equal edges hold no pixel. Inverted edges count as empty too,
// which is what Intersect yields for rectangles that do not meet.
bool IsEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// An empty rectangle fails even when it lies within the bounds, so callers that pass this test can
// count on at least one pixel each way.
bool Inside(const RECT& rect, int width, int height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height && !IsEmpty(rect);
}

// Rectangles that do not overlap give crossed or equal edges rather than a zeroed result, so test
// it with IsEmpty before use.
RECT Intersect(const RECT& a, const RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Assembles the pixel lowest byte first, one byte at a time, so the address needs no alignment and
// a three-byte pixel never reads into its neighbour.
uint32_t ReadPixel(const uint8_t* at, int bytes)
{
    switch (bytes)
    {
    case 1: return at[0];
    case 2: return uint32_t(at[0]) | uint32_t(at[1]) << 8;
    case 3: return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    default: return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
}

// What a blit copies from where: the whole rectangles, so that clipping never
// changes which source pixel a destination pixel takes.
struct BLIT
{
    const uint8_t* source; // pixel (0, 0) of the source rectangle
    int sourcePitch;
    int sourceWidth, sourceHeight;
    RECT destination; // whole destination rectangle
    bool mirrorX, mirrorY;
    bool keyed;
    uint32_t keyLow, keyHigh, keyMask;
};

// Draws one clipped part of the blit. The part must lie inside both the destination surface and
// blit.destination: offsets are taken from the whole rectangle's corner, and nothing here checks
// them again. The pixel size is a template argument so that each copy has a constant length.
template <int BYTES>
void BltRect(const BLIT& blit, uint8_t* pixels, int pitch, const RECT& part)
{
    // A clipped destination may be far larger than any surface: work in 64 bits.
    const int64_t left = blit.destination.left, top = blit.destination.top;
    const int64_t dw = int64_t(blit.destination.right) - left;
    const int64_t dh = int64_t(blit.destination.bottom) - top;
    const int columns = part.right - part.left;
    // Same size, unmirrored, unkeyed: whole rows.
    if (dw == blit.sourceWidth && dh == blit.sourceHeight && !blit.mirrorX && !blit.mirrorY && !blit.keyed)
    {
        for (int y = part.top; y < part.bottom; ++y)
        {
            const uint8_t* from = blit.source + size_t(y - top) * size_t(blit.sourcePitch) +
                                  size_t(part.left - left) * BYTES;
            std::memmove(pixels + size_t(y) * size_t(pitch) + size_t(part.left) * BYTES, from, size_t(columns) * BYTES);
        }
        return;
    }
    // The source column for each destination column is worked out once and reused for every row,
    // which keeps the division out of the pixel loop.
    std::vector<int> sourceColumns(static_cast<size_t>(columns));
    for (int x = part.left; x < part.right; ++x)
    {
        // Nearest pixel, rounded down. Stretching 4 source columns to 8, offset 5 takes column 5 *
        // 4 / 8 = 2, and the last offset 7 takes 3, so the result never reaches the source width.
        const int column = int((x - left) * blit.sourceWidth / dw);
        // Mirroring counts from the far edge: with a width of 4, column 0 becomes 3 and column 3
        // becomes 0.
        sourceColumns[size_t(x - part.left)] = blit.mirrorX ? blit.sourceWidth - 1 - column : column;
    }
    for (int y = part.top; y < part.bottom; ++y)
    {
        int row = int((y - top) * blit.sourceHeight / dh);
        if (blit.mirrorY)
            row = blit.sourceHeight - 1 - row;
        const uint8_t* from = blit.source + size_t(row) * size_t(blit.sourcePitch);
        uint8_t* to = pixels + size_t(y) * size_t(pitch) + size_t(part.left) * BYTES;
        for (int i = 0; i < columns; ++i, to += BYTES)
        {
            const uint8_t* pixel = from + size_t(sourceColumns[size_t(i)]) * BYTES;
            if (blit.keyed)
            {
                // The bounds were masked the same way in Blt, so bits outside the mask cannot keep
                // a pixel from matching.
                const uint32_t value = ReadPixel(pixel, BYTES) & blit.keyMask;
                // Both bounds are inclusive. A matching pixel leaves the destination as it was,
                // and the loop header still moves on to the next one.
                if (value >= blit.keyLow && value <= blit.keyHigh)
                    continue;
            }
            std::memcpy(to, pixel, BYTES);
        }
    }
}
} // namespace

// The context was made from pointers into the pixels and the context palette. Those members are
// destroyed only after this body, so the context goes while they still exist.
IDirectDrawSurface7::~IDirectDrawSurface7()
{
    if (m_Context)
        DeleteDC(m_Context);
    if (m_Palette)
        m_Palette->Release();
    if (m_Clipper)
        m_Clipper->Release();
}

ULONG IDirectDrawSurface7::AddRef() { return ++m_References; }

ULONG IDirectDrawSurface7::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

// Clears the whole structure first, so fields without a flag read as zero. The pixel pointer is
// left out, and only Lock adds it.
void IDirectDrawSurface7::FillDescription(DDSURFACEDESC2& description) const
{
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(DDSURFACEDESC2);
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    description.dwWidth = DWORD(m_Width);
    description.dwHeight = DWORD(m_Height);
    description.lPitch = m_Pitch;
    description.ddpfPixelFormat = m_Format;
    description.ddsCaps.dwCaps = m_Caps;
    if (m_HasSourceKey)
    {
        description.dwFlags |= DDSD_CKSRCBLT;
        description.ddckCKSrcBlt = m_SourceKey;
    }
}

// Checks everything before writing, so a refused call leaves the description untouched and the
// count unchanged. Locks may be nested, each needing its own Unlock.
HRESULT IDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC2* description, DWORD /*flags*/, void* /*event*/)
{
    if (!description || description->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    RECT area = {0, 0, m_Width, m_Height};
    if (rect)
    {
        if (!Inside(*rect, m_Width, m_Height))
            return DDERR_INVALIDRECT;
        area = *rect;
    }
    FillDescription(*description);
    description->dwFlags |= DDSD_LPSURFACE;
    // The pointer is to the rectangle's first pixel, while the pitch stays that of the whole
    // surface. With a pitch of 1280 and 2 bytes a pixel, a rectangle at (10, 2) starts 2 * 1280 +
    // 10 * 2 = 2580 bytes in.
    description->lpSurface = m_Pixels.data() + size_t(area.top) * size_t(m_Pitch) + size_t(area.left) * size_t(m_BytesPerPixel);
    ++m_LockCount;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT* /*rect*/)
{
    if (m_LockCount == 0)
        return DDERR_NOTLOCKED;
    --m_LockCount;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2* description)
{
    if (!description || description->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    FillDescription(*description);
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPixelFormat(DDPIXELFORMAT* format)
{
    if (!format || format->dwSize != sizeof(DDPIXELFORMAT))
        return DDERR_INVALIDPARAMS;
    *format = m_Format;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetCaps(DDSCAPS2* caps)
{
    if (!caps)
        return DDERR_INVALIDPARAMS;
    *caps = {m_Caps, 0, 0, 0};
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetColorKey(DWORD flags, DDCOLORKEY* key)
{
    // The source blit flag is required and the colour space flag optional; any other bit refuses
    // the call before the current key changes.
    if ((flags & ~(DDCKEY_SRCBLT | DDCKEY_COLORSPACE)) || !(flags & DDCKEY_SRCBLT))
        return DDERR_UNSUPPORTED;
    // A null key removes the current one, after which a blit with DDBLT_KEYSRC fails with
    // DDERR_NOCOLORKEY.
    if (!key)
    {
        m_HasSourceKey = false;
        return DD_OK;
    }
    m_HasSourceKey = true;
    m_SourceKey = *key;
    // Without a colour space the key is one value.
    if (!(flags & DDCKEY_COLORSPACE))
        m_SourceKey.dwColorSpaceHighValue = m_SourceKey.dwColorSpaceLowValue;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetColorKey(DWORD flags, DDCOLORKEY* key)
{
    if (!key)
        return DDERR_INVALIDPARAMS;
    if (flags != DDCKEY_SRCBLT)
        return DDERR_UNSUPPORTED;
    if (!m_HasSourceKey)
        return DDERR_NOCOLORKEY;
    *key = m_SourceKey;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetPalette(IDirectDrawPalette* palette)
{
    if (palette && !IsPalettised(m_Format))
        return DDERR_NOTPALETTIZED;
    // The new palette is referenced before the old one is released. The other way round, setting
    // the palette already attached could destroy it when this surface held the last reference.
    if (palette)
        palette->AddRef();
    if (m_Palette)
        m_Palette->Release();
    m_Palette = palette;
    return DD_OK;
}

// On success the caller owns the added reference and must release it. With no palette attached,
// the output is still set to null.
HRESULT IDirectDrawSurface7::GetPalette(IDirectDrawPalette** palette)
{
    if (!palette)
        return DDERR_INVALIDPARAMS;
    *palette = m_Palette;
    if (!m_Palette)
        return DDERR_NOPALETTEATTACHED;
    m_Palette->AddRef();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* clipper)
{
    // Same order as in SetPalette, so attaching the current clipper again cannot free it.
    if (clipper)
        clipper->AddRef();
    if (m_Clipper)
        m_Clipper->Release();
    m_Clipper = clipper;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetClipper(IDirectDrawClipper** clipper)
{
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = m_Clipper;
    if (!m_Clipper)
        return DDERR_NOCLIPPERATTACHED;
    m_Clipper->AddRef();
    return DD_OK;
}

// Turns a destination into the parts that may be drawn. Without a clipper the destination must fit
// the surface whole, and false reports that it does not. With one, whatever hangs over the edge or
// lies outside the clipper's rectangles is cut away.
bool IDirectDrawSurface7::ClipRects(const RECT& destination, std::vector<RECT>& out) const
{
    const RECT bounds = Intersect(destination, RECT{0, 0, m_Width, m_Height});
    out.clear();
    if (!m_Clipper)
    {
        out.push_back(destination);
        return Inside(destination, m_Width, m_Height);
    }
    for (const RECT& rect : m_Clipper->CurrentRects())
    {
        const RECT part = Intersect(rect, bounds);
        if (!IsEmpty(part))
            out.push_back(part);
    }
    // An empty list is still a success: a destination that is entirely covered draws nothing and
    // reports no error.
    return true;
}

// Writes the colour as a raw pixel value in the surface's own format, without conversion. Bits
// above the pixel size are dropped.
HRESULT IDirectDrawSurface7::FillColour(const RECT& destination, DWORD colour)
{
    std::vector<RECT> parts;
    if (!ClipRects(destination, parts))
        return DDERR_INVALIDRECT;
    const int bytes = m_BytesPerPixel;
    for (const RECT& part : parts)
    {
        for (int y = part.top; y < part.bottom; ++y)
        {
            uint8_t* row = m_Pixels.data() + size_t(y) * size_t(m_Pitch) + size_t(part.left) * size_t(bytes);
            const int count = part.right - part.left;
            if (bytes == 1)
            {
                std::memset(row, int(colour & 0xFF), size_t(count));
                continue;
            }
            if (bytes == 4)
            {
                const uint32_t value = colour;
                for (int x = 0; x < count; ++x)
                    std::memcpy(row + size_t(x) * 4, &value, 4);
                continue;
            }
            if (bytes == 2)
            {
                const uint16_t value = uint16_t(colour);
                for (int x = 0; x < count; ++x)
                    std::memcpy(row + size_t(x) * 2, &value, 2);
                continue;
            }
            for (int x = 0; x < count; ++x)
            {
                // Lowest byte first, the order ReadPixel expects: 0x112233 is stored as 33 22 11.
                row[size_t(x) * 3] = uint8_t(colour);
                row[size_t(x) * 3 + 1] = uint8_t(colour >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(colour >> 16);
            }
        }
    }
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                                 DDBLTFX* effects)
{
    const DWORD served = DDBLT_COLORFILL | DDBLT_DDFX | DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE | DDBLT_ROP | DDBLT_WAIT |
                         DDBLT_ASYNC | DDBLT_DONOTWAIT;
    // Unknown flags are refused rather than ignored. The wait and async flags pass but change
    // nothing, as the work is finished before the call returns.
    if (flags & ~served)
        return DDERR_UNSUPPORTED;
    // Every later use of effects is behind one of these flags, so this single test covers them
    // all.
    const bool needsEffects = flags & (DDBLT_COLORFILL | DDBLT_DDFX | DDBLT_KEYSRCOVERRIDE | DDBLT_ROP);
    if (needsEffects && (!effects || effects->dwSize != sizeof(DDBLTFX)))
        return DDERR_INVALIDPARAMS;
    const RECT whole = {0, 0, m_Width, m_Height};
    const RECT target = destination ? *destination : whole;
    if (IsEmpty(target))
        return DDERR_INVALIDRECT;

    if (flags & DDBLT_COLORFILL)
    {
        if (flags & (DDBLT_DDFX | DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE | DDBLT_ROP))
            return DDERR_UNSUPPORTED;
        // Fills finish here, before the source is looked at, so a source passed along with a fill
        // is ignored.
        return FillColour(target, effects->dwFillColor);
    }
    if (!source)
        return DDERR_INVALIDPARAMS;
    if ((flags & DDBLT_ROP) && effects->dwROP != SRCCOPY)
        return DDERR_UNSUPPORTED;
    if ((flags & DDBLT_DDFX) && (effects->dwDDFX & ~(DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN)))
        return DDERR_UNSUPPORTED;
    if ((flags & DDBLT_KEYSRC) && (flags & DDBLT_KEYSRCOVERRIDE))
        return DDERR_INVALIDPARAMS;
    // Conversions are left to the caller's own blitter.
    if (!IsSameLayout(m_Format, source->m_Format))
        return DDERR_UNSUPPORTED;
    const RECT from = sourceRect ? *sourceRect : RECT{0, 0, source->m_Width, source->m_Height};
    // The source is never clipped, only refused. Passing also means both source sizes are at least
    // 1.
    if (!Inside(from, source->m_Width, source->m_Height))
        return DDERR_INVALIDRECT;

    BLIT blit = {};
    blit.sourceWidth = from.right - from.left;
    blit.sourceHeight = from.bottom - from.top;
    // The unclipped target goes in, since the scale must come from the full size even when only a
    // part is drawn.
    blit.destination = target;
    blit.mirrorX = (flags & DDBLT_DDFX) && (effects->dwDDFX & DDBLTFX_MIRRORLEFTRIGHT);
    blit.mirrorY = (flags & DDBLT_DDFX) && (effects->dwDDFX & DDBLTFX_MIRRORUPDOWN);
    if (flags & (DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE))
    {
        DDCOLORKEY key = {};
        // An override key comes from the effects, so the source needs no key of its own.
        if (flags & DDBLT_KEYSRCOVERRIDE)
            key = effects->ddckSrcColorkey;
        else if (source->m_HasSourceKey)
            key = source->m_SourceKey;
        else
            return DDERR_NOCOLORKEY;
        blit.keyed = true;
        blit.keyMask = KeyMask(source->m_Format);
        blit.keyLow = key.dwColorSpaceLowValue & blit.keyMask;
        // An upper bound below the lower one collapses the range to a single value: 5 to 2 matches
        // only 5.
        blit.keyHigh = std::max(blit.keyLow, key.dwColorSpaceHighValue & blit.keyMask);
    }

    std::vector<RECT> parts;
    if (!ClipRects(target, parts))
        return DDERR_INVALIDRECT;
    const int bytes = m_BytesPerPixel;
    // A surface blitted onto itself reads from a copy of the source rectangle.
    std::vector<uint8_t> copy;
    blit.source = source->m_Pixels.data() + size_t(from.top) * size_t(source->m_Pitch) + size_t(from.left) * size_t(bytes);
    blit.sourcePitch = source->m_Pitch;
    // Writing could otherwise overwrite source pixels that a later row or part has still to read.
    // The copy is packed without padding, so its pitch is just the row length.
    if (source == this)
    {
        const size_t rowBytes = size_t(blit.sourceWidth) * size_t(bytes);
        copy.resize(rowBytes * size_t(blit.sourceHeight));
        for (int y = 0; y < blit.sourceHeight; ++y)
            std::memcpy(copy.data() + size_t(y) * rowBytes, blit.source + size_t(y) * size_t(m_Pitch), rowBytes);
        blit.source = copy.data();
        blit.sourcePitch = int(rowBytes);
    }
    for (const RECT& part : parts)
    {
        // The pixel size is chosen once per part instead of once per pixel.
        switch (bytes)
        {
        case 1: BltRect<1>(blit, m_Pixels.data(), m_Pitch, part); break;
        case 2: BltRect<2>(blit, m_Pixels.data(), m_Pitch, part); break;
        case 3: BltRect<3>(blit, m_Pixels.data(), m_Pitch, part); break;
        default: BltRect<4>(blit, m_Pixels.data(), m_Pitch, part); break;
        }
    }
    return DD_OK;
}

// The pixels are in system memory, so there is no lost state to report and nothing for Restore to
// bring back.
HRESULT IDirectDrawSurface7::IsLost() { return DD_OK; }

HRESULT IDirectDrawSurface7::Restore() { return DD_OK; }

HRESULT IDirectDrawSurface7::GetDC(HDC* context)
{
    if (!context)
        return DDERR_INVALIDPARAMS;
    *context = nullptr;
    // Only one context can be out at a time; ReleaseDC must be called before another is taken. The
    // output is already null here.
    if (m_Context)
        return DDERR_DCALREADYCREATED;
    GDI_SURFACE surface;
    if (!GdiFormatOf(m_Format, surface.format))
        return DDERR_CANTCREATEDC;
    if (surface.format == GDI_PIXEL_FORMAT::P8)
    {
        if (!m_Palette)
            return DDERR_NOPALETTEATTACHED;
        // The context draws with the colours of the moment it was taken.
        m_ContextPalette.resize(256);
        const PALETTEENTRY* entries = m_Palette->Entries();
        for (size_t i = 0; i < 256; ++i)
            m_ContextPalette[i] = RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
        surface.palette = m_ContextPalette.data();
    }
    surface.pixels = m_Pixels.data();
    surface.pitch = m_Pitch;
    surface.width = m_Width;
    surface.height = m_Height;
    m_Context = CreateSurfaceDC(surface);
    if (!m_Context)
        return DDERR_CANTCREATEDC;
    *context = m_Context;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::ReleaseDC(HDC context)
{
    // Null is tested by itself because m_Context is also null when no context is out, and the two
    // would compare equal.
    if (!context || context != m_Context)
        return DDERR_NODC;
    DeleteDC(m_Context);
    // Clearing the handle lets GetDC work again and keeps the destructor from deleting the context
    // twice.
    m_Context = nullptr;
    return DD_OK;
}
