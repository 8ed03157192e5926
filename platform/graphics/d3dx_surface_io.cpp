/*
 * Reads and writes the texels of Direct3D 9 surfaces, either as 32-bit ARGB or as raw rows in the
 * surface's own format, and loads whole files into memory. Each surface function first has
 * Describe check the surface and rectangle, then hands a lambda to WithReadableLevel or
 * WithWritableLevel, which lock the surface or a staging copy and call the lambda on the locked
 * memory. The lambdas work on the full level, so a rectangle is cut out or patched in on the ARGB
 * side.
 */
#include "platform/graphics/d3dx_surface_io.h"

#include <cstdio>
#include <cstring>

#include "platform/files/files.h"
#include "platform/graphics/d3dx_object.h"

namespace {

// Filled by Describe; the fields are meaningful only after it has returned true.
struct SURFACE_VIEW {
    D3DSURFACE_DESC desc{};
    IMAGE_PIXEL_FORMAT format = IMAGE_PIXEL_FORMAT::UNKNOWN;
    RECT rect{};
    uint32_t width = 0, height = 0;
};

// Succeeds only for a format with an image equivalent and a non-empty rectangle fully inside the
// surface. The row copies further down do no bounds checks and depend on this. On a 64x64 surface
// {8, 4, 24, 12} gives width 16 and height 8, while {8, 4, 72, 12} is refused because 72 exceeds
// 64.
bool Describe(IDirect3DSurface9* surface, const RECT* rect, SURFACE_VIEW& view)
{
    if (!surface || FAILED(surface->GetDesc(&view.desc)))
        return false;
    view.format = D3DXImageFormatOf(view.desc.Format);
    if (view.format == IMAGE_PIXEL_FORMAT::UNKNOWN)
        return false;
    view.rect = rect ? *rect : RECT{0, 0, LONG(view.desc.Width), LONG(view.desc.Height)};
    if (view.rect.left < 0 || view.rect.top < 0 || view.rect.right <= view.rect.left ||
        view.rect.bottom <= view.rect.top || UINT(view.rect.right) > view.desc.Width ||
        UINT(view.rect.bottom) > view.desc.Height)
        return false;
    view.width = uint32_t(view.rect.right - view.rect.left);
    view.height = uint32_t(view.rect.bottom - view.rect.top);
    return true;
}

// Comparing sizes is enough: a rectangle inside the surface and as large as the surface can only
// start at 0, 0.
bool IsWhole(const SURFACE_VIEW& view) { return view.width == view.desc.Width && view.height == view.desc.Height; }

// A system-memory surface of the same size and format (one reference).
IDirect3DSurface9* MakeStaging(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc)
{
    // GetDevice adds a reference, which is given back below whether or not the creation worked.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(surface->GetDevice(&device)) || !device)
        return nullptr;
    IDirect3DSurface9* staging = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging,
                                                   nullptr)))
        staging = nullptr;
    device->Release();
    return staging;
}

// Calls `use` with the locked whole level of the surface, or of a system
// memory copy read back from it.
template <class USE>
bool WithReadableLevel(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, USE use)
{
    D3DLOCKED_RECT locked{};
    // A failed lock is no error yet, since many default-pool surfaces cannot be locked; it only
    // selects the slower path through a staging copy.
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        bool ok = use(locked);
        surface->UnlockRect();
        return ok;
    }
    IDirect3DSurface9* staging = MakeStaging(surface, desc);
    if (!staging)
        return false;
    IDirect3DDevice9* device = nullptr;
    bool ok = false;
    if (SUCCEEDED(surface->GetDevice(&device)) && device) {
        // GetRenderTargetData wants a system-memory destination of the same size and format, which
        // is what MakeStaging creates. It reads render targets only, so another kind of surface
        // that cannot be locked ends in false.
        if (SUCCEEDED(device->GetRenderTargetData(surface, staging)) &&
            SUCCEEDED(staging->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            ok = use(locked);
            staging->UnlockRect();
        }
        device->Release();
    }
    staging->Release();
    return ok;
}

// Calls `fill` with a locked whole level to write, then makes it reach the
// surface (directly, or through a system-memory copy and UpdateSurface).
template <class FILL>
bool WithWritableLevel(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, FILL fill)
{
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
        bool ok = fill(locked);
        surface->UnlockRect();
        return ok;
    }
    IDirect3DSurface9* staging = MakeStaging(surface, desc);
    if (!staging)
        return false;
    bool ok = false;
    // The staging surface does not hold the surface's present texels, so `fill` has to write the
    // full level.
    if (SUCCEEDED(staging->LockRect(&locked, nullptr, 0))) {
        ok = fill(locked);
        staging->UnlockRect();
        IDirect3DDevice9* device = nullptr;
        if (ok && SUCCEEDED(surface->GetDevice(&device)) && device) {
            // UpdateSurface copies from system memory to the default pool; the null rectangle and
            // point select the full surface. It is skipped when `fill` failed.
            ok = SUCCEEDED(device->UpdateSurface(staging, nullptr, surface, nullptr));
            device->Release();
        }
    }
    staging->Release();
    return ok;
}

// A pitch is the byte distance between row starts and may exceed rowBytes, so rows are copied one
// by one and padding is left out. With a pitch of 16 and rows of 10 bytes, row 2 starts at byte
// 32.
void CopyRows(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
              size_t rowBytes, size_t rows)
{
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(destination + y * destinationPitch, source + y * sourcePitch, rowBytes);
}

} // namespace

bool D3DXReadSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, uint32_t& width, uint32_t& height,
                         std::vector<uint32_t>& argb)
{
    SURFACE_VIEW view;
    if (!Describe(surface, rect, view))
        return false;
    // The whole level is decoded even for a small rectangle, because the conversion starts at the
    // first locked byte.
    std::vector<uint32_t> whole(size_t(view.desc.Width) * view.desc.Height);
    bool ok = WithReadableLevel(surface, view.desc, [&](const D3DLOCKED_RECT& locked) {
        return ConvertToArgb(view.format, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch),
                             view.desc.Width, view.desc.Height, whole.data());
    });
    if (!ok)
        return false;
    // The outputs are set only after a good read, so a failed call leaves them as they were.
    width = view.width;
    height = view.height;
    argb.resize(size_t(width) * height);
    // For {8, 4, 24, 12} on a surface 64 wide, row 0 is taken from texel 4 * 64 + 8 = 264 and is
    // 16 * 4 = 64 bytes long.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(argb.data() + size_t(y) * width,
                    whole.data() + size_t(y + view.rect.top) * view.desc.Width + view.rect.left, width * 4);
    return true;
}

bool D3DXWriteSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, const uint32_t* argb, uint32_t width,
                          uint32_t height)
{
    SURFACE_VIEW view;
    // The size passed in must equal the rectangle's, as nothing is scaled here.
    if (!argb || !Describe(surface, rect, view) || view.width != width || view.height != height)
        return false;
    // A part of a level is written by patching the whole level, which keeps
    // block formats whole and needs one path only.
    std::vector<uint32_t> whole;
    const uint32_t* source = argb;
    if (!IsWhole(view)) {
        uint32_t w = 0, h = 0;
        if (!D3DXReadSurfaceArgb(surface, nullptr, w, h, whole))
            whole.assign(size_t(view.desc.Width) * view.desc.Height, 0);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(whole.data() + size_t(y + view.rect.top) * view.desc.Width + view.rect.left,
                        argb + size_t(y) * width, width * 4);
        source = whole.data();
    }
    return WithWritableLevel(surface, view.desc, [&](const D3DLOCKED_RECT& locked) {
        return ConvertFromArgb(view.format, source, view.desc.Width, view.desc.Height,
                               static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch));
    });
}

bool D3DXWriteSurfaceRaw(IDirect3DSurface9* surface, const uint8_t* bytes, size_t size)
{
    SURFACE_VIEW view;
    if (!bytes || !Describe(surface, nullptr, view))
        return false;
    size_t rowBytes = ImageRowPitch(view.format, view.desc.Width), rows = ImageRowCount(view.format, view.desc.Height);
    // Too few bytes are refused before the surface is touched; surplus bytes are ignored.
    if (size < rowBytes * rows)
        return false;
    return WithWritableLevel(surface, view.desc, [&](const D3DLOCKED_RECT& locked) {
        CopyRows(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), bytes, rowBytes, rowBytes, rows);
        return true;
    });
}

bool D3DXReadSurfaceRaw(IDirect3DSurface9* surface, std::vector<uint8_t>& bytes)
{
    SURFACE_VIEW view;
    if (!Describe(surface, nullptr, view))
        return false;
    size_t rowBytes = ImageRowPitch(view.format, view.desc.Width), rows = ImageRowCount(view.format, view.desc.Height);
    // Resized before the lock, so the vector has changed even when the read then fails.
    bytes.resize(rowBytes * rows);
    return WithReadableLevel(surface, view.desc, [&](const D3DLOCKED_RECT& locked) {
        CopyRows(bytes.data(), rowBytes, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), rowBytes,
                 rows);
        return true;
    });
}

bool D3DXReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    if (!path || !*path)
        return false;
    std::FILE* file = OpenFileStream(path, "rb");
    if (!file)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. An
    // empty file therefore gives true and an empty vector.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}
