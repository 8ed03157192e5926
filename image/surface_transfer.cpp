/*
 * Moves pixels between SURFACE objects, Direct3D 9 textures or surfaces, DirectDraw surfaces, GDI
 * contexts and the clipboard. The Direct3D paths share one scheme: the requested rectangle is cut
 * by ClipToBoth, both sides are locked, and a converter runs over two areas that both start at (0,
 * 0). A source that IsDirectlyLockable refuses is first brought into system memory by CopyLevel.
 * The GDI paths instead meet in a packed 24-bit DIB, sized by PackedDibBytes, which StretchDraw
 * paints from and CopyBitmapToClipboard hands over. A surface's lock and its device context are
 * held only around the transfer itself.
 */
#include "image/surface_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_texture.h"
#include "platform/window/clipboard.h"
#include "render/texture.h"

namespace
{
int32_t Width(const RECT& rect)
{
    return rect.right - rect.left;
}

int32_t Height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

// The rectangle cut to a target of the given size and to a copy of at most
// the other side's size from its top-left corner; false when nothing is left.
bool ClipToBoth(RECT& rect, int64_t targetWidth, int64_t targetHeight, int64_t otherWidth, int64_t otherHeight)
{
    // The sums below are done in 64 bits, so a corner near the end of the LONG range plus the
    // other side's size cannot overflow. Raising a negative corner to 0 does not shift the other
    // side, whose pixels still start at its own corner.
    const int64_t left = std::max<int64_t>(rect.left, 0);
    const int64_t top = std::max<int64_t>(rect.top, 0);
    int64_t right = std::min<int64_t>(rect.right, targetWidth);
    int64_t bottom = std::min<int64_t>(rect.bottom, targetHeight);
    // The limit counts from the already clipped corner. With a rectangle of (-10, 0, 50, 40), a
    // 256 x 256 target and a 32 x 32 other side, left becomes 0 and right goes from 50 to 32,
    // giving (0, 0, 32, 32).
    right = std::min(right, left + otherWidth);
    bottom = std::min(bottom, top + otherHeight);
    // Empty and inverted rectangles end here too, and the caller's rectangle is then left as it
    // was. After a true result Width and Height are at least 1.
    if (right <= left || bottom <= top)
        return false;
    rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
    return true;
}

bool IsDirectlyLockable(const D3DSURFACE_DESC& description)
{
    // Textures in the default pool cannot in general be locked by the CPU, and DXT1 holds
    // compressed blocks rather than single texels. Both are sent through a copy instead.
    return description.Pool != D3DPOOL_DEFAULT && description.Format != D3DFMT_DXT1;
}

// Bits per pixel of a DirectDraw surface as CopyImageRect counts them (15 for
// 5-5-5); 0 for a format it does not take.
int CopyBitsOfDescription(const DDSURFACEDESC2& description)
{
    const DDPIXELFORMAT& format = description.ddpfPixelFormat;
    // The bit count alone cannot tell 5-5-5 from 5-6-5, since both store 16 bits, so the masks
    // decide: a red mask of 0x7C00 gives 15 and 0xF800 gives 16. For 24 and 32 bits the masks are
    // not looked at.
    switch (format.dwRGBBitCount)
    {
    case 16:
        if (format.dwRBitMask == 0x7C00 && format.dwGBitMask == 0x03E0 && format.dwBBitMask == 0x001F)
            return 15;
        if (format.dwRBitMask == 0xF800 && format.dwGBitMask == 0x07E0 && format.dwBBitMask == 0x001F)
            return 16;
        return 0;
    case 24: return 24;
    case 32: return 32;
    default: return 0;
    }
}

// Locks a rectangle of a readable texture level and converts it into the
// surface's top-left corner.
bool ConvertLevelIntoSurface(IDirect3DTexture9* texture, D3DFORMAT format, const RECT& rect, SURFACE* surface)
{
    D3DLOCKED_RECT locked{};
    // The returned pointer already addresses the rectangle's top-left texel, while the pitch
    // remains that of the level. That is why the area used for the conversion starts at (0, 0) and
    // not at the rectangle's corner.
    if (FAILED(texture->LockRect(0, &locked, &rect, D3DLOCK_READONLY)) || !locked.pBits)
        return false;
    bool converted = false;
    if (surface->Lock())
    {
        const RECT area{0, 0, Width(rect), Height(rect)};
        // Both sides get the same area, so nothing is scaled. The last argument is the one through
        // which CopyTextureFromSurface passes its forceOpaque; reading back always sets it.
        converted = ConvertPixels(locked.pBits, locked.Pitch, area, static_cast<int32_t>(format), surface->m_Pixels,
                                  surface->m_Pitch, area, surface->GetPixelFormatCode(), true);
        surface->Unlock();
    }
    // Reached also when the surface could not be locked, so the texture level does not stay locked
    // after a failure.
    texture->UnlockRect(0);
    return converted;
}

// A system-memory copy of a level that cannot be locked: through the render
// target's data, or a format-converting load.
bool CopyLevel(IDirect3DSurface9* source, const D3DSURFACE_DESC& description, IDirect3DSurface9* copy)
{
    if (description.Usage & D3DUSAGE_RENDERTARGET)
    {
        IDirect3DDevice9* device = nullptr;
        if (FAILED(source->GetDevice(&device)) || !device)
            return false;
        // Direct3D requires the destination to be in system memory with the size and format of the
        // render target, so callers must create the copy to match.
        const HRESULT result = device->GetRenderTargetData(source, copy);
        device->Release();
        return SUCCEEDED(result);
    }
    // Null rectangles mean the whole of both surfaces, and D3DX converts between their formats, so
    // here the copy may have another format than the source. The 0 is the colour key, which turns
    // keying off.
    return SUCCEEDED(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, source, nullptr, nullptr, D3DX_DEFAULT, 0));
}
} // namespace

size_t PackedDibBytes(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // DIB rows are padded to a multiple of four bytes. A width of 5 takes 15 bytes, and (15 + 3)
    // with the low two bits cleared is 16; two such rows and the 40-byte header make 72. Widening
    // to size_t before multiplying keeps the product out of 32-bit int arithmetic.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    return sizeof(BITMAPINFOHEADER) + row * static_cast<size_t>(height);
}

bool CopyTextureFromSurface(TEXTURE* texture, SURFACE* surface, const RECT* rect, bool forceOpaque)
{
    IDirect3DTexture9* d3dTexture = texture ? texture->GetTexture() : nullptr;
    if (!surface || !d3dTexture)
        return false;
    D3DSURFACE_DESC description{};
    if (FAILED(d3dTexture->GetLevelDesc(0, &description)))
        return false;
    // The surface's pixels come from its top-left corner: the rectangle may be
    // no larger than the surface, nor reach outside the level.
    RECT target = rect ? *rect : RECT{0, 0, surface->m_Width, surface->m_Height};
    if (!ClipToBoth(target, description.Width, description.Height, surface->m_Width, surface->m_Height))
        return false;

    // GetSurfaceLevel adds a reference, which has to be released on each path after this point
    // whether or not the copy works.
    IDirect3DSurface9* level = nullptr;
    if (FAILED(d3dTexture->GetSurfaceLevel(0, &level)) || !level)
        return false;
    bool copied = false;
    D3DLOCKED_RECT locked{};
    // The lock covers only the clipped rectangle, so pBits is its first texel and the surface's
    // pixels from (0, 0) land at the rectangle's corner.
    if (SUCCEEDED(level->LockRect(&locked, &target, 0)) && locked.pBits)
    {
        if (surface->Lock())
        {
            const RECT area{0, 0, Width(target), Height(target)};
            copied = ConvertPixels(surface->m_Pixels, surface->m_Pitch, area, surface->GetPixelFormatCode(),
                                   locked.pBits, locked.Pitch, area, static_cast<int32_t>(description.Format),
                                   forceOpaque);
            surface->Unlock();
        }
        level->UnlockRect();
    }
    level->Release();
    // A null rectangle marks the whole texture as changed, not just the part that was written.
    d3dTexture->AddDirtyRect(nullptr);
    return copied;
}

bool CopyTextureToSurface(TEXTURE* texture, SURFACE* surface, const RECT* rect)
{
    IDirect3DTexture9* d3dTexture = texture ? texture->GetTexture() : nullptr;
    if (!d3dTexture || !surface)
        return false;
    return ReadTextureIntoSurface(d3dTexture, surface, rect);
}

bool ReadTextureIntoSurface(IDirect3DTexture9* texture, SURFACE* surface, const RECT* rect)
{
    if (!texture || !surface)
        return false;
    D3DSURFACE_DESC description{};
    if (FAILED(texture->GetLevelDesc(0, &description)))
        return false;
    // With a rectangle, the size already stored in the uncreated surface is used, so the caller
    // must set it beforehand. Without one, the surface takes the size of level 0 and receives the
    // entire level.
    if (!surface->IsValid())
    {
        if (rect)
            surface->Create(SURFACE_FORMAT_32, surface->m_Width, surface->m_Height);
        else
            surface->Create(SURFACE_FORMAT_32, static_cast<int32_t>(description.Width),
                            static_cast<int32_t>(description.Height));
        if (!surface->IsValid())
            return false;
    }
    // Read after the creation above, because a null rectangle relies on the surface's final size.
    RECT source = rect ? *rect : RECT{0, 0, surface->m_Width, surface->m_Height};
    if (!ClipToBoth(source, description.Width, description.Height, surface->m_Width, surface->m_Height))
        return false;

    bool result = false;
    if (IsDirectlyLockable(description))
        result = ConvertLevelIntoSurface(texture, description.Format, source, surface);
    else
    {
        // A render target's data come over only into its own format; any
        // other texture is converted by the load into plain 32-bit texels.
        const D3DFORMAT copyFormat =
            (description.Usage & D3DUSAGE_RENDERTARGET) ? description.Format : D3DFMT_X8R8G8B8;
        IDirect3DDevice9* device = nullptr;
        IDirect3DTexture9* copy = nullptr;
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* copyLevel = nullptr;
        // The copy has the full size of the level, so the source rectangle applies to it
        // unchanged. The chain stops at the first step that fails; as all four pointers start out
        // null, the releases below free exactly what was obtained.
        if (SUCCEEDED(texture->GetDevice(&device)) && device &&
            SUCCEEDED(device->CreateTexture(description.Width, description.Height, 1, 0, copyFormat,
                                            D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            copy && SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level &&
            SUCCEEDED(copy->GetSurfaceLevel(0, &copyLevel)) && copyLevel &&
            CopyLevel(level, description, copyLevel))
            result = ConvertLevelIntoSurface(copy, copyFormat, source, surface);
        if (copyLevel)
            copyLevel->Release();
        if (level)
            level->Release();
        if (copy)
            copy->Release();
        if (device)
            device->Release();
    }
    texture->AddDirtyRect(nullptr);
    return result;
}

bool CopyDirect3DSurface(IDirect3DSurface9* source, IDirectDrawSurface7* destination, const RECT* rect)
{
    if (!source || !destination)
        return false;
    D3DSURFACE_DESC description{};
    if (FAILED(source->GetDesc(&description)))
        return false;

    if (!IsDirectlyLockable(description))
    {
        IDirect3DDevice9* device = nullptr;
        if (FAILED(source->GetDevice(&device)) || !device)
            return false;
        IDirect3DSurface9* copy = nullptr;
        bool result = false;
        if (SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                          D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            copy && CopyLevel(source, description, copy))
            result = CopyDirect3DSurface(copy, destination, rect);
        if (copy)
            copy->Release();
        device->Release();
        return result;
    }

    DDSURFACEDESC2 target{};
    // DirectDraw checks this size field and refuses the call unless it is set before Lock. Lock
    // then fills in the size, pitch, pixel format and address used below.
    target.dwSize = sizeof target;
    if (FAILED(destination->Lock(nullptr, &target, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr)) || !target.lpSurface)
        return false;
    RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(description.Width), static_cast<LONG>(description.Height)};
    bool result = false;
    const int sourceBits = BitsPerPixelOfFormat(description.Format);
    const int targetBits = CopyBitsOfDescription(target);
    D3DLOCKED_RECT locked{};
    // The order matters: an unknown format or an empty area ends the test before the source is
    // locked, so UnlockRect is called only for a lock that succeeded. The destination is unlocked
    // in either case.
    if (sourceBits && targetBits &&
        ClipToBoth(area, description.Width, description.Height, target.dwWidth, target.dwHeight) &&
        SUCCEEDED(source->LockRect(&locked, &area, D3DLOCK_READONLY)) && locked.pBits)
    {
        const RECT copyArea{0, 0, Width(area), Height(area)};
        result = CopyImageRect(locked.pBits, copyArea, sourceBits, locked.Pitch, target.lpSurface, copyArea, targetBits,
                               target.lPitch, true);
        source->UnlockRect();
    }
    destination->Unlock(nullptr);
    return result;
}

// Answers 1 when drawn and 0 on failure. A size of -1 stands for the full width or height of the
// side it belongs to, whatever the x and y offsets are.
int SURFACE::StretchDraw(SURFACE* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                         int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight)
{
    if (!source || !m_Surface)
        return 0;
    if (width == -1)
        width = m_Width;
    if (height == -1)
        height = m_Height;
    if (sourceWidth == -1)
        sourceWidth = source->m_Width;
    if (sourceHeight == -1)
        sourceHeight = source->m_Height;
    // The picture is taken before this surface lends its context, so a
    // surface may be drawn onto itself.
    HGLOBAL dib = source->CreateDib(false);
    if (!dib)
        return 0;
    const auto* info = static_cast<const BITMAPINFO*>(GlobalLock(dib));
    int result = 0;
    HDC context = nullptr;
    if (info && SUCCEEDED(m_Surface->GetDC(&context)) && context)
    {
        SetStretchBltMode(context, COLORONCOLOR);
        SetStretchBltMode(context, HALFTONE);
        // CreateDib(false) stores the bottom row first and GDI counts source rows from the bottom,
        // so the top-based sourceY is turned over. In a picture 100 high, 20 rows from sourceY 10
        // begin at 100 - 20 - 10 = 70.
        const int rows = StretchDIBits(context, x, y, width, height, sourceX,
                                       source->m_Height - sourceHeight - sourceY, sourceWidth, sourceHeight,
                                       reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), info,
                                       DIB_RGB_COLORS, SRCCOPY);
        m_Surface->ReleaseDC(context);
        result = rows == GDI_ERROR ? 0 : 1;
    }
    if (info)
        GlobalUnlock(dib);
    GlobalFree(dib);
    return result;
}

// The caller owns the returned block and must free it with GlobalFree, as StretchDraw does. On
// failure the block is freed here, and since GlobalFree answers null on success, assigning its
// result makes the method return null.
HGLOBAL SURFACE::CreateDib(bool topDown)
{
    if (!m_Surface || m_Width <= 0 || m_Height <= 0)
        return nullptr;
    HDC context = nullptr;
    if (FAILED(m_Surface->GetDC(&context)) || !context)
        return nullptr;
    HGLOBAL block = nullptr;
    auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(context, OBJ_BITMAP));
    if (bitmap)
    {
        // Zeroed memory leaves the header fields not set below at 0. That includes the colour
        // count, so no colour table follows and the pixels start directly after the header.
        block = GlobalAlloc(GMEM_ZEROINIT | GMEM_MOVEABLE, PackedDibBytes(m_Width, m_Height));
        auto* info = block ? static_cast<BITMAPINFO*>(GlobalLock(block)) : nullptr;
        if (info)
        {
            info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info->bmiHeader.biWidth = m_Width;
            // The sign of the height gives the row order of a DIB: negative puts the top row
            // first, positive the bottom row.
            info->bmiHeader.biHeight = topDown ? -m_Height : m_Height;
            info->bmiHeader.biPlanes = 1;
            info->bmiHeader.biBitCount = 24;
            info->bmiHeader.biCompression = BI_RGB;
            // GDI converts from the surface's own format to the 24 bits asked for in the header,
            // and answers how many rows it copied.
            const int rows = GetDIBits(context, bitmap, 0, static_cast<UINT>(m_Height),
                                       reinterpret_cast<uint8_t*>(info) + sizeof(BITMAPINFOHEADER), info,
                                       DIB_RGB_COLORS);
            GlobalUnlock(block);
            // A picture with rows missing is no picture.
            if (rows != m_Height)
                block = GlobalFree(block);
        }
        else if (block)
            block = GlobalFree(block);
    }
    m_Surface->ReleaseDC(context);
    return block;
}

bool CopyBitmapToClipboard(HDC context, int32_t width, int32_t height)
{
    // The handle is only borrowed from the context, so it is not deleted here.
    auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(context, OBJ_BITMAP));
    if (!bitmap || width <= 0 || height <= 0)
        return false;
    // The clipboard accepts only movable global memory, hence a handle that must be locked before
    // it can be filled.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, PackedDibBytes(width, height));
    if (!block)
        return false;
    auto* info = static_cast<BITMAPINFO*>(GlobalLock(block));
    if (!info)
    {
        GlobalFree(block);
        return false;
    }
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = BI_RGB;
    const int rows = GetDIBits(context, bitmap, 0, static_cast<UINT>(height),
                               reinterpret_cast<uint8_t*>(info) + sizeof(BITMAPINFOHEADER), info, DIB_RGB_COLORS);
    // The block must be unlocked before its handle is given to the clipboard.
    GlobalUnlock(block);
    bool taken = false;
    // The rows are checked before the clipboard is opened and emptied, so a failed read leaves the
    // previous contents in place.
    if (rows == height && OpenClipboard(nullptr))
    {
        EmptyClipboard();
        // On success the system owns the block, which must then be neither freed nor written to.
        taken = SetClipboardData(CF_DIB, block) != nullptr;
        CloseClipboard();
    }
    // A picture the clipboard did not take stays ours to free.
    if (!taken)
        GlobalFree(block);
    return taken;
}

bool SURFACE::CopyToClipboard()
{
    if (!IsValid())
        return false;
    RestoreIfLost();
    // Tested again because restoring works on the underlying surface, and the context below is
    // taken from it.
    if (!m_Surface)
        return false;
    HDC context = nullptr;
    if (FAILED(m_Surface->GetDC(&context)) || !context)
        return false;
    const bool result = CopyBitmapToClipboard(context, m_Width, m_Height);
    // The context can be given back whatever the result, since the clipboard receives a separate
    // block of pixels and not the surface's bitmap.
    m_Surface->ReleaseDC(context);
    return result;
}
