/*
 * Creates, locks, converts and frees DirectDraw surfaces, with the display object
 * g_GraphicsLibrary supplying the IDirectDraw7 pointer and the default format. Creation turns the
 * format bits of a state word into a DirectDraw description, tries memory placements in turn, and
 * sets SURFACE_VALID once the result is understood. Pixel access depends on that bit: Lock fills
 * m_Pixels, nested locks are counted, and the last Unlock clears the pointer. Converting or
 * cloning builds a second surface, blits into it, and carries the palette and colour key across.
 * Format codes in m_State decide how keys are packed and which pixel operations apply.
 */
#include "image/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/graphics_library.h"

// Head of the list, so the newest surface; its m_Previous is null.
SURFACE* g_SurfaceList = nullptr;

void NoteDirectDrawError(HRESULT result)
{
    // Creation tries several placements; a failed one is expected and dropped.
    (void)result;
}

namespace
{
// Bits of a state word that describe one surface's pixels rather than a
// request: a new surface made from the word starts without them.
constexpr uint32_t INSTANCE_BITS = SURFACE_VALID | SURFACE_LOCKED | SURFACE_NOT_OWNED;

// The display's format code (low nibble of its state word).
uint32_t DisplayFormatCode()
{
    return g_GraphicsLibrary.m_State & SURFACE_FORMAT_MASK;
}

bool IsMasks(const DDPIXELFORMAT& format, uint32_t red, uint32_t green, uint32_t blue)
{
    return format.dwRBitMask == red && format.dwGBitMask == green && format.dwBBitMask == blue;
}

// The format code and layout of a described surface; 0 when none fits.
uint32_t FormatOfDescription(const DDPIXELFORMAT& format)
{
    // A FOURCC format is not described by RGB masks, so it is turned away before the bit count is
    // looked at.
    if (format.dwFlags & DDPF_FOURCC)
        return 0;
    // Only 16-bit formats need their masks compared, because two layouts share that size. The
    // 4-4-4-4 layout, which DescribeFormat can write, is not recognised here and gives 0.
    switch (format.dwRGBBitCount)
    {
    case 8: return SURFACE_FORMAT_8;
    case 16:
        if (IsMasks(format, 0x7C00, 0x03E0, 0x001F))
            return SURFACE_FORMAT_16 | SURFACE_LAYOUT_555;
        if (IsMasks(format, 0xF800, 0x07E0, 0x001F))
            return SURFACE_FORMAT_16 | SURFACE_LAYOUT_565;
        return 0;
    case 24: return SURFACE_FORMAT_24;
    case 32: return SURFACE_FORMAT_32;
    default: return 0;
    }
}

// Writes the pixel format of a format code and layout; false for a pair that
// names no format of the system.
bool DescribeFormat(uint32_t flags, DDPIXELFORMAT& format)
{
    // Cleared first so that masks a case does not set, such as those of the 8-bit format, stay
    // zero.
    format = DDPIXELFORMAT{};
    format.dwSize = sizeof(DDPIXELFORMAT);
    const uint32_t layout = flags & SURFACE_LAYOUT_MASK;
    switch (flags & SURFACE_FORMAT_MASK)
    {
    case SURFACE_FORMAT_8:
        // Layout bits only tell 16-bit formats apart; with another format code they make the
        // request invalid.
        if (layout != 0)
            return false;
        format.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        format.dwRGBBitCount = 8;
        return true;
    case SURFACE_FORMAT_16:
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = 16;
        if (layout == SURFACE_LAYOUT_555)
        {
            format.dwRBitMask = 0x7C00, format.dwGBitMask = 0x03E0, format.dwBBitMask = 0x001F;
            // The top bit gets a mask, but DDPF_ALPHAPIXELS is not set, so unlike 4-4-4-4 this
            // format does not announce alpha.
            format.dwRGBAlphaBitMask = 0x8000;
            return true;
        }
        if (layout == SURFACE_LAYOUT_565)
        {
            format.dwRBitMask = 0xF800, format.dwGBitMask = 0x07E0, format.dwBBitMask = 0x001F;
            return true;
        }
        if (layout == SURFACE_LAYOUT_4444)
        {
            format.dwFlags |= DDPF_ALPHAPIXELS;
            format.dwRBitMask = 0x0F00, format.dwGBitMask = 0x00F0, format.dwBBitMask = 0x000F;
            format.dwRGBAlphaBitMask = 0xF000;
            return true;
        }
        return false;
    case SURFACE_FORMAT_24:
        if (layout != 0)
            return false;
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = 24;
        format.dwRBitMask = 0xFF0000, format.dwGBitMask = 0x00FF00, format.dwBBitMask = 0x0000FF;
        format.dwRGBAlphaBitMask = 0xFF000000u;
        return true;
    case SURFACE_FORMAT_32:
        if (layout != 0)
            return false;
        format.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
        format.dwRGBBitCount = 32;
        format.dwRBitMask = 0xFF0000, format.dwGBitMask = 0x00FF00, format.dwBBitMask = 0x0000FF;
        format.dwRGBAlphaBitMask = 0xFF000000u;
        return true;
    default: return false;
    }
}

// The surface whose palette an 8-bit surface uses: the primary's when the
// surface is the display's back buffer.
IDirectDrawSurface7* PaletteOwner(IDirectDrawSurface7* surface)
{
    // Both palette methods go through this, so reading or changing the back buffer's palette acts
    // on the one attached to the primary.
    if (surface && surface == g_GraphicsLibrary.m_Back && g_GraphicsLibrary.m_Primary)
        return g_GraphicsLibrary.m_Primary;
    return surface;
}
} // namespace

SURFACE::SURFACE()
{
    // Pushes the new surface at the head in constant time; the old head's back link must be set
    // before the head moves.
    m_Next = g_SurfaceList;
    if (g_SurfaceList)
        g_SurfaceList->m_Previous = this;
    g_SurfaceList = this;
}

SURFACE::SURFACE(const SURFACE& other) : SURFACE()
{
    // SURFACE_KEYED is not among the stripped bits, so it survives through the flags. The key
    // itself is copied raw because it is already packed for the same format.
    Create(other.m_State & ~INSTANCE_BITS, other.m_Width, other.m_Height);
    m_ColourKey = other.m_ColourKey;
    m_HalfSize = other.m_HalfSize;
    // CopyFrom takes a non-const pointer, hence the cast.
    CopyFrom(const_cast<SURFACE*>(&other));
}

SURFACE::~SURFACE()
{
    // A surface marked as not owned gives up its lock but not its DirectDraw reference. If it is
    // not locked, Unlock just records an error and returns.
    if (m_State & SURFACE_NOT_OWNED)
        Unlock();
    else
        SURFACE::Release();
    // The head has no newer neighbour, so removing it moves g_SurfaceList on instead of patching a
    // link.
    if (m_Previous)
        m_Previous->m_Next = m_Next;
    else if (g_SurfaceList == this)
        g_SurfaceList = m_Next;
    if (m_Next)
        m_Next->m_Previous = m_Previous;
    m_Previous = m_Next = nullptr;
}

void SURFACE::Release()
{
    if (m_State & SURFACE_LOCKED)
        Unlock();
    // The display object keeps its surface pointer here and only loses its state bits; other
    // surfaces drop their reference and forget the pointer.
    if (m_Surface && this != static_cast<SURFACE*>(&g_GraphicsLibrary))
        m_Surface->Release();
    if (this != static_cast<SURFACE*>(&g_GraphicsLibrary))
        m_Surface = nullptr;
    // Clearing the word makes IsValid and IsLocked false. Size, pitch and colour key keep their
    // old values, so they mean nothing until the next Create.
    m_State = 0;
}

int SURFACE::Create(uint32_t flags, int32_t width, int32_t height)
{
    // The old surface goes first, so a failed Create does not leave the previous picture in place.
    SURFACE::Release();
    if (!CreateDirectDrawSurface(flags, width, height, &m_Surface))
        return 0;
    m_Width = width;
    m_Height = height;
    // Replaces the whole word, so a key set earlier stays active only if the flags carry
    // SURFACE_KEYED.
    m_State = flags;
    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    if (FAILED(m_Surface->GetSurfaceDesc(&description)))
        return 0;
    // DirectDraw may pad rows, so the pitch is taken from it and not worked out from the width.
    m_Pitch = description.lPitch;
    const uint32_t code = flags & SURFACE_FORMAT_MASK;
    if (code >= SURFACE_FORMAT_8 && code <= SURFACE_FORMAT_32)
        m_BytesPerPixel = BytesPerPixelOfFormatCode(code);
    else
    {
        // With no format code DirectDraw picks the format, so it is read back. For example, a
        // 16-bit surface with masks F800, 07E0 and 001F gets the 16-bit code with the 5-6-5
        // layout. A format that fits none is released again.
        const uint32_t format = FormatOfDescription(description.ddpfPixelFormat);
        if (format == 0)
        {
            SURFACE::Release();
            return 0;
        }
        m_State = (m_State & ~(SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK)) | format;
        m_BytesPerPixel = BytesPerPixelOfFormatCode(format & SURFACE_FORMAT_MASK);
    }
    // Set last, because Lock refuses a surface without this bit.
    m_State |= SURFACE_VALID;
    return 1;
}

int SURFACE::CreateDirectDrawSurface(uint32_t flags, int32_t width, int32_t height, IDirectDrawSurface7** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    IDirectDraw7* directDraw = g_GraphicsLibrary.m_DirectDraw;
    if (!directDraw)
        return 0;
    // Sizes reach here from files: refuse what cannot be a picture before any
    // memory is asked for.
    if (width <= 0 || height <= 0 || width > SURFACE_MAX_SIDE || height > SURFACE_MAX_SIDE)
        return 0;
    const uint32_t code = flags & SURFACE_FORMAT_MASK;
    // An unspecified format is counted at 4 bytes, the largest pixel size here, since the real one
    // is not known yet.
    const int64_t bytesPerPixel = code == SURFACE_FORMAT_NONE ? 4 : BytesPerPixelOfFormatCode(code);
    // The 3 extra bytes allow for row padding. A 32-bit 8192 x 8192 picture comes to 32771 x 8192
    // = 268460032, just over the limit of 268435456, and is refused; 8192 x 8191 passes.
    if ((int64_t{width} * bytesPerPixel + 3) * height > SURFACE_MAX_BYTES)
        return 0;

    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    description.dwWidth = static_cast<DWORD>(width);
    description.dwHeight = static_cast<DWORD>(height);
    description.ddsCaps.dwCaps = (flags & SURFACE_TEXTURE) ? DDSCAPS_TEXTURE : DDSCAPS_OFFSCREENPLAIN;
    // DirectDraw requires a mipmap surface to be declared complex as well.
    if (flags & SURFACE_MIPMAP)
        description.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    if (flags & SURFACE_RENDER_TARGET)
        description.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
    if (code != SURFACE_FORMAT_NONE)
    {
        if (!DescribeFormat(flags, description.ddpfPixelFormat))
            return 0;
        description.dwFlags |= DDSD_PIXELFORMAT;
    }
    else if (flags & SURFACE_LAYOUT_MASK)
    {
        // A layout without a format code names nothing.
        return 0;
    }

    const uint32_t displayCode = DisplayFormatCode();
    // Video memory is tried only when a format code is given and equals the display's; a request
    // without a code skips both video attempts.
    const bool displayFormat = code != SURFACE_FORMAT_NONE && code == displayCode;
    constexpr DWORD placement = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM |
                                DDSCAPS_SYSTEMMEMORY;
    HRESULT result;
    // Placement falls back in order: local video memory, non-local video memory, then system
    // memory. Each attempt works on a copy, so a failed one leaves the base description untouched.
    if ((flags & SURFACE_LOCAL_VIDEO) && !(flags & SURFACE_ANY_MEMORY) && displayFormat)
    {
        DDSURFACEDESC2 attempt = description;
        attempt.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
        g_GraphicsLibrary.GetSurfaceDescription(&attempt.ddpfPixelFormat);
        attempt.dwFlags |= DDSD_PIXELFORMAT;
        result = directDraw->CreateSurface(&attempt, out, nullptr);
        if (SUCCEEDED(result) && *out)
            return 1;
        NoteDirectDrawError(result);
        // Switches on the next attempt even if the caller did not ask for it. This changes only
        // the local flags; Create still stores the flags it was given.
        flags = (flags & ~SURFACE_LOCAL_VIDEO) | SURFACE_NONLOCAL_VIDEO;
    }
    if ((flags & SURFACE_NONLOCAL_VIDEO) && !(flags & SURFACE_ANY_MEMORY) && displayFormat)
    {
        DDSURFACEDESC2 attempt = description;
        attempt.ddsCaps.dwCaps = (attempt.ddsCaps.dwCaps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM |
                                 DDSCAPS_VIDEOMEMORY;
        result = directDraw->CreateSurface(&attempt, out, nullptr);
        if (SUCCEEDED(result) && *out)
            return 1;
        NoteDirectDrawError(result);
    }
    // Without SURFACE_ANY_MEMORY the last attempt is pinned to system memory; with it, no
    // placement bit is given and DirectDraw chooses.
    if (!(flags & SURFACE_ANY_MEMORY))
        description.ddsCaps.dwCaps = (description.ddsCaps.dwCaps & ~placement) | DDSCAPS_SYSTEMMEMORY;
    result = directDraw->CreateSurface(&description, out, nullptr);
    if (SUCCEEDED(result) && *out)
        return 1;
    NoteDirectDrawError(result);
    *out = nullptr;
    return 0;
}

int SURFACE::Lock()
{
    if (!IsValid())
    {
        m_LastError = SURFACE_ERROR_NOT_VALID;
        return 0;
    }
    // A lost surface cannot be locked. If restoring fails, the DirectDraw lock below fails too and
    // 0 is returned.
    RestoreIfLost();
    // Only the outermost lock reaches DirectDraw. Two calls to Lock leave the count at 2, and
    // m_Pixels stays usable until the second Unlock.
    if (m_LockCount == 0)
    {
        if (!m_Surface)
            return 0;
        DDSURFACEDESC2 description{};
        description.dwSize = sizeof description;
        // DDLOCK_WAIT makes DirectDraw retry while the surface is busy drawing instead of failing
        // at once.
        if (FAILED(m_Surface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr)) || !description.lpSurface)
            return 0;
        m_Pixels = static_cast<uint8_t*>(description.lpSurface);
        m_State |= SURFACE_LOCKED;
    }
    ++m_LockCount;
    return 1;
}

int SURFACE::Unlock()
{
    if (!IsLocked())
    {
        m_LastError = SURFACE_ERROR_NOT_LOCKED;
        return 0;
    }
    if (!m_Surface)
        return 0;
    // An inner unlock, such as 2 to 1, succeeds and keeps the pixels mapped for the outer holder.
    if (--m_LockCount > 0)
        return 1;
    // The bookkeeping is cleared before DirectDraw is called, so the surface counts as unlocked
    // even when that call fails and 0 is returned.
    m_Pixels = nullptr;
    m_State &= ~SURFACE_LOCKED;
    m_LockCount = 0;
    return SUCCEEDED(m_Surface->Unlock(nullptr)) ? 1 : 0;
}

int SURFACE::RestoreIfLost()
{
    // An invalid or locked surface is left alone, and that counts as success.
    if (!IsValid() || IsLocked())
        return 1;
    if (!m_Surface)
        return 0;
    // Restore gives the surface its memory back but not its picture, so the pixels must be drawn
    // again. A surface with a nonzero m_Attached is not restored here.
    if (m_Surface->IsLost() == DDERR_SURFACELOST && m_Attached == 0)
        return SUCCEEDED(m_Surface->Restore()) ? 1 : 0;
    return 1;
}

int SURFACE::Recreate(uint32_t format)
{
    // The low byte holds format code and layout and is replaced whole; request bits and
    // SURFACE_KEYED carry over. A format of 0 leaves no code, so Create adopts what DirectDraw
    // chooses.
    const uint32_t flags = (m_State & ~(0xFFu | INSTANCE_BITS)) | (format & 0xFFu);
    SURFACE temporary;
    temporary.Create(flags, m_Width, m_Height);
    PALETTEENTRY palette[256];
    // This fails for a surface without a palette, and the step is then skipped.
    if (GetPalette(0, 256, palette))
        temporary.SetPalette(0, 256, palette);
    // The blit does the conversion. When it fails, this surface has not been touched and the
    // temporary frees its own.
    if (!temporary.Blt(0, this, 0, 0, 0, 0, m_Width, m_Height, m_Width, m_Height))
        return 0;

    const bool wasLocked = IsLocked();
    if (wasLocked)
        Unlock();
    if (m_Surface)
        m_Surface->Release();
    // The key must be read while m_State still names the old layout; SetColourKey then packs it
    // again for the new one.
    const uint32_t key = GetColourKey();

    // Moves the reference without adding one, so exactly one object releases it.
    m_Surface = std::exchange(temporary.m_Surface, nullptr);
    m_BytesPerPixel = temporary.m_BytesPerPixel;
    m_Pitch = temporary.m_Pitch;
    m_State = temporary.m_State;
    if (m_State & SURFACE_KEYED)
        SetColourKey(key);
    // The new lock gives a new m_Pixels, so a pixel pointer taken before the call must be fetched
    // again.
    if (wasLocked)
        Lock();
    // The temporary no longer holds a surface; its destruction only unlinks.
    temporary.m_State = SURFACE_NOT_OWNED;
    return 1;
}

std::unique_ptr<SURFACE> SURFACE::Clone(bool copyPixels)
{
    auto copy = std::make_unique<SURFACE>();
    if (!copy->Create(m_State & ~INSTANCE_BITS, m_Width, m_Height))
        return nullptr;
    PALETTEENTRY palette[256];
    if (GetPalette(0, 256, palette))
        copy->SetPalette(0, 256, palette);
    if (copyPixels && !copy->Blt(0, this, 0, 0, 0, 0, m_Width, m_Height, m_Width, m_Height))
        return nullptr;
    // The clone has the same format, so the packed key is copied as it is, and the keyed bit is
    // made to match the source's.
    copy->m_ColourKey = m_ColourKey;
    copy->m_State = (copy->m_State & ~SURFACE_KEYED) | (m_State & SURFACE_KEYED);
    return copy;
}

int SURFACE::GetPalette(int32_t first, int32_t count, PALETTEENTRY* entries)
{
    RestoreIfLost();
    IDirectDrawSurface7* owner = PaletteOwner(m_Surface);
    // The range must end inside the 256 entries: first 200 with count 56 is accepted, count 57 is
    // not. A count of 0 passes this check.
    if (!owner || !entries || first < 0 || count < 0 || first + count > 256)
        return 0;
    IDirectDrawPalette* palette = nullptr;
    if (FAILED(owner->GetPalette(&palette)) || !palette)
        return 0;
    const HRESULT result = palette->GetEntries(0, static_cast<DWORD>(first), static_cast<DWORD>(count), entries);
    // The surface's GetPalette added a reference, which has to be dropped whatever GetEntries
    // returned.
    palette->Release();
    return SUCCEEDED(result) ? 1 : 0;
}

int SURFACE::SetPalette(int32_t first, int32_t count, const PALETTEENTRY* entries)
{
    RestoreIfLost();
    IDirectDrawSurface7* owner = PaletteOwner(m_Surface);
    if (!owner || !entries || first < 0 || count < 0 || first + count > 256)
        return 0;
    IDirectDrawPalette* palette = nullptr;
    // The palette is created on first use and reused afterwards, so a later call changes only the
    // entries in its range.
    if (FAILED(owner->GetPalette(&palette)) || !palette)
    {
        IDirectDraw7* directDraw = g_GraphicsLibrary.m_DirectDraw;
        if (!directDraw)
            return 0;
        // Even entries white, odd ones black, until the caller's arrive.
        PALETTEENTRY initial[256];
        for (int i = 0; i < 256; ++i)
        {
            const BYTE level = (i % 2 == 0) ? 255 : 0;
            initial[i] = PALETTEENTRY{level, level, level, 0};
        }
        palette = nullptr;
        // DDPCAPS_ALLOW256 lets all 256 entries be defined, including the first and last, which
        // DirectDraw otherwise reserves.
        if (FAILED(directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, initial, &palette, nullptr)) ||
            !palette)
            return 0;
        const HRESULT attached = owner->SetPalette(palette);
        if (FAILED(attached))
        {
            palette->Release();
            return 0;
        }
    }
    const HRESULT result = palette->SetEntries(0, static_cast<DWORD>(first), static_cast<DWORD>(count),
                                               const_cast<PALETTEENTRY*>(entries));
    // The surface holds its own reference to an attached palette, so this drops just the local
    // one.
    palette->Release();
    return SUCCEEDED(result) ? 1 : 0;
}

void SURFACE::SetColourKey(uint32_t rgb)
{
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    // The key is stored in the form the pixels have, so the format must be known first: call this
    // after Create. Magenta, 0xFF00FF, becomes 0x7C1F in 5-5-5 and 0xF81F in 5-6-5, and stays as
    // given in 24 and 32 bits.
    switch (GetFormatCode())
    {
    case SURFACE_FORMAT_8:
    case SURFACE_FORMAT_24:
    case SURFACE_FORMAT_32: m_ColourKey = rgb; break;
    case SURFACE_FORMAT_16:
        if (GetLayout() == SURFACE_LAYOUT_555)
            m_ColourKey = Pack555(red, green, blue);
        else if (GetLayout() == SURFACE_LAYOUT_565)
            m_ColourKey = Pack565(red, green, blue);
        break;
    // With no known format the key and the keyed bit are left unchanged.
    default: return;
    }
    m_State |= SURFACE_KEYED;
}

void SURFACE::SetColourKeyRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    SetColourKey(uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
}

uint32_t SURFACE::GetColourKey() const
{
    // Other depths store the key as given. A 16-bit key lost its low bits when packed, so the
    // colour returned can differ slightly from the one set.
    if (GetFormatCode() != SURFACE_FORMAT_16)
        return m_ColourKey;
    uint8_t red, green, blue;
    const uint16_t word = static_cast<uint16_t>(m_ColourKey);
    if (GetLayout() == SURFACE_LAYOUT_555)
        Unpack555Saturating(word, red, green, blue);
    else if (GetLayout() == SURFACE_LAYOUT_565)
        Unpack565Saturating(word, red, green, blue);
    else
        return m_ColourKey;
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

int SURFACE::FlipRows()
{
    if (!IsValid())
    {
        m_LastError = SURFACE_ERROR_NOT_VALID;
        return 0;
    }
    // Lock would simply nest here, so the check is what keeps rows from moving under a caller that
    // already holds the pixels.
    if (IsLocked())
    {
        m_LastError = SURFACE_ERROR_LOCKED;
        return 0;
    }
    RestoreIfLost();
    if (!Lock())
    {
        m_LastError = SURFACE_ERROR_LOCK_FAILED;
        return 0;
    }
    const size_t pitch = static_cast<size_t>(m_Pitch);
    // Row i changes places with row height - 1 - i, padding included. With 5 rows, 0 swaps with 4
    // and 1 with 3, while row 2 stays.
    for (int32_t i = 0; i < m_Height / 2; ++i)
        std::swap_ranges(m_Pixels + i * pitch, m_Pixels + (i + 1) * pitch, m_Pixels + (m_Height - 1 - i) * pitch);
    Unlock();
    return 1;
}

int SURFACE::SwapRedBlue()
{
    if (!Lock())
        return 0;
    uint32_t format = m_State & 0xFF;
    // A surface without format bits is treated as having the display's format.
    if (format == 0)
        format = g_GraphicsLibrary.m_State & 0xFF;
    int result = 0;
    // Other formats are left unchanged and give 0, but still pass through the Unlock below.
    if ((format & SURFACE_FORMAT_MASK) == SURFACE_FORMAT_32)
    {
        for (int32_t row = 0; row < m_Height; ++row)
        {
            uint8_t* pixel = m_Pixels + static_cast<ptrdiff_t>(row) * m_Pitch;
            // With the 32-bit masks used here, byte 0 is blue and byte 2 is red in memory; green
            // and the top byte stay put.
            for (int32_t column = 0; column < m_Width; ++column, pixel += 4)
                std::swap(pixel[0], pixel[2]);
        }
        result = 1;
    }
    Unlock();
    return result;
}

int SURFACE::GetDepthCode() const
{
    // Answers from the state word alone, whereas GetPixelFormatCode asks DirectDraw for the actual
    // format.
    return DepthCodeOfState(m_State);
}

int SURFACE::GetPixelFormatCode() const
{
    if (!m_Surface)
        return PIXEL_FORMAT_NONE;
    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    if (FAILED(m_Surface->GetSurfaceDesc(&description)))
        return PIXEL_FORMAT_NONE;
    // The layout is part of the value compared, which separates the two 16-bit cases. A 4-4-4-4
    // surface ends in the default.
    switch (FormatOfDescription(description.ddpfPixelFormat))
    {
    case SURFACE_FORMAT_8: return PIXEL_FORMAT_INDEX8;
    case SURFACE_FORMAT_16 | SURFACE_LAYOUT_555: return PIXEL_FORMAT_555;
    case SURFACE_FORMAT_16 | SURFACE_LAYOUT_565: return PIXEL_FORMAT_565;
    case SURFACE_FORMAT_24: return PIXEL_FORMAT_24;
    case SURFACE_FORMAT_32: return PIXEL_FORMAT_32;
    default: return PIXEL_FORMAT_NONE;
    }
}
