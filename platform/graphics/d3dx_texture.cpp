/*
 * Creates 2D textures from image data, saves surfaces and textures as images, and copies, fills
 * and filters texels. The file loaders all lead to D3DXCreateTextureFromFileInMemoryEx, which
 * decodes the data and lets CreateFromImage settle size, format and level count, create the
 * texture and upload it. Texels are handled as 32-bit ARGB arrays in memory, except that stored
 * levels matching the texture, and levels saved as DDS, pass through unconverted. Saving encodes
 * into a byte vector first and only then fills a buffer or opens a file. Palette arguments are
 * accepted but have no effect.
 */
#include "platform/graphics/d3dx_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/files.h"
#include "platform/graphics/d3dx_object.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "platform/graphics/image_codec.h"

namespace {

// The file kind is converted by a plain cast, as SaveSurfaceToMemory does in the other direction,
// so both enums must keep the same numbering. A resource that is neither cube nor volume is
// reported as a 2D texture.
D3DXIMAGE_INFO ToD3DXInfo(const IMAGE_INFO& info)
{
    D3DXIMAGE_INFO out{};
    out.Width = info.width;
    out.Height = info.height;
    out.Depth = info.depth;
    out.MipLevels = info.mipLevels;
    out.Format = D3DXDeviceFormatOf(info.format);
    out.ResourceType = info.resource == IMAGE_RESOURCE_KIND::CUBE     ? D3DRTYPE_CUBETEXTURE
                       : info.resource == IMAGE_RESOURCE_KIND::VOLUME ? D3DRTYPE_VOLUMETEXTURE
                                                                      : D3DRTYPE_TEXTURE;
    out.ImageFileFormat = D3DXIMAGE_FILEFORMAT(info.file);
    return out;
}

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and 0 gives 1. The second loop
// condition stops at the top bit; without it a larger v would shift p to 0 and the loop would
// never end.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

bool IsDefaultSize(UINT v) { return v == 0 || v == D3DX_DEFAULT; }

bool LinearFilter(DWORD filter)
{
    // The low 16 bits hold the filter kind and the higher bits hold flags such as mirroring and
    // dithering, so the flags are masked off first. Box and triangle filters count as linear here;
    // only none and point do not.
    DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_LINEAR : (filter & 0xFFFF);
    return kind != D3DX_FILTER_NONE && kind != D3DX_FILTER_POINT;
}

// What the device can make: its caps (power-of-two only, largest size).
void DeviceLimits(IDirect3DDevice9* device, bool& powerOfTwo, uint32_t& maxWidth, uint32_t& maxHeight)
{
    D3DCAPS9 caps{};
    // These values stand when the caps cannot be read, and 4096 also stands for a size limit
    // reported as 0.
    powerOfTwo = false;
    maxWidth = maxHeight = 4096;
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        powerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        if (caps.MaxTextureWidth)
            maxWidth = caps.MaxTextureWidth;
        if (caps.MaxTextureHeight)
            maxHeight = caps.MaxTextureHeight;
    }
}

// Creates the texture, falling back on a 32-bit format when the device
// refuses the one asked for.
HRESULT CreateWithFallback(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                           D3DFORMAT& format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    // `format` is both input and output. It changes only when the fallback succeeds, so that a
    // caller comparing formats afterwards sees what the texture really has.
    HRESULT result = device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
    if (SUCCEEDED(result))
        return result;
    IMAGE_PIXEL_FORMAT image = D3DXImageFormatOf(format);
    // Only a known format without alpha falls back on X8R8G8B8; an unknown one gets A8R8G8B8, so
    // that possible alpha is not lost.
    D3DFORMAT fallback = image != IMAGE_PIXEL_FORMAT::UNKNOWN && !ImageFormatHasAlpha(image) ? D3DFMT_X8R8G8B8
                                                                                              : D3DFMT_A8R8G8B8;
    // A second try with the same format would be pointless, so the first error is returned.
    if (fallback == format)
        return result;
    result = device->CreateTexture(width, height, levels, usage, fallback, pool, texture, nullptr);
    if (SUCCEEDED(result))
        format = fallback;
    return result;
}

// Writes level 0 and a box-filtered chain below it into every level.
bool WriteChain(IDirect3DTexture9* texture, std::vector<uint32_t> level, uint32_t width, uint32_t height,
                bool filterMips)
{
    DWORD count = texture->GetLevelCount();
    for (DWORD i = 0; i < count; ++i) {
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(texture->GetLevelDesc(i, &desc)) || FAILED(texture->GetSurfaceLevel(i, &surface)))
            return false;
        // Brings the image to the size the device reports for this level, because
        // D3DXWriteSurfaceArgb refuses any other size.
        if (desc.Width != width || desc.Height != height) {
            level = ResampleArgb(level.data(), width, height, desc.Width, desc.Height, filterMips);
            width = desc.Width;
            height = desc.Height;
        }
        bool ok = D3DXWriteSurfaceArgb(surface, nullptr, level.data(), width, height);
        surface->Release();
        if (!ok)
            return false;
        // Each side is halved but never goes below 1, as in Direct3D's own mip chains: 8x2 is
        // followed by 4x1, 2x1 and 1x1. After the last level there is nothing left to prepare.
        if (i + 1 < count) {
            level = filterMips ? BoxFilterDown(level.data(), width, height)
                               : ResampleArgb(level.data(), width, height, std::max(1u, width / 2),
                                              std::max(1u, height / 2), false);
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
        }
    }
    return true;
}

// DDS levels in the texture's own format go up as they are.
bool WriteStoredLevels(IDirect3DTexture9* texture, const IMAGE& image)
{
    DWORD count = texture->GetLevelCount();
    // A texture with more levels than the file is refused, and the caller then builds the chain
    // itself. A full chain for 256x256 has 9 levels, so a file storing only the top one ends here.
    // Extra levels in the file are ignored.
    if (count > image.info.mipLevels || image.stored.size() < count)
        return false;
    // All sizes are checked before the first upload, so a mismatch is found while the texture is
    // still unwritten.
    for (DWORD i = 0; i < count; ++i) {
        D3DSURFACE_DESC desc{};
        if (FAILED(texture->GetLevelDesc(i, &desc)) || desc.Width != image.stored[i].width ||
            desc.Height != image.stored[i].height)
            return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(texture->GetSurfaceLevel(i, &surface)))
            return false;
        bool ok = D3DXWriteSurfaceRaw(surface, image.stored[i].bytes.data(), image.stored[i].bytes.size());
        surface->Release();
        if (!ok)
            return false;
    }
    return true;
}

// Turns a decoded image into a texture in three steps: settle the parameters, create the texture,
// then upload either the stored levels or a chain built from the ARGB texels. The texture's
// reference passes to the caller on success, and `info` and `texture` are written only then.
HRESULT CreateFromImage(IDirect3DDevice9* device, const IMAGE& image, UINT width, UINT height, UINT mipLevels,
                        DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                        D3DCOLOR colourKey, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture)
{
    bool powerOfTwo;
    uint32_t maxWidth, maxHeight;
    DeviceLimits(device, powerOfTwo, maxWidth, maxHeight);
    uint32_t w = image.info.width, h = image.info.height;
    // The two special values keep the file's size even on a power-of-two device, while 0 and
    // D3DX_DEFAULT round up there: a 300x200 file becomes 512x256. An explicit size is taken as
    // given.
    if (width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE)
        width = w;
    else if (IsDefaultSize(width))
        width = powerOfTwo ? NextPowerOfTwo(w) : w;
    if (height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE)
        height = h;
    else if (IsDefaultSize(height))
        height = powerOfTwo ? NextPowerOfTwo(h) : h;
    // Clamping comes last so that it also covers sizes that were rounded up.
    width = std::min<uint32_t>(width, maxWidth);
    height = std::min<uint32_t>(height, maxHeight);
    // To CreateTexture, 0 levels means the full chain down to 1x1.
    if (mipLevels == D3DX_FROM_FILE)
        mipLevels = image.info.mipLevels;
    else if (mipLevels == D3DX_DEFAULT)
        mipLevels = 0;
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) {
        format = D3DXDeviceFormatOf(image.info.format);
        // Devices seldom support 24-bit textures, so R8G8B8 is widened to the 32-bit format
        // without alpha.
        if (format == D3DFMT_UNKNOWN || format == D3DFMT_R8G8B8)
            format = D3DFMT_X8R8G8B8;
    }
    // Keyed texels become transparent, which a format without alpha could not store.
    if (colourKey && !ImageFormatHasAlpha(D3DXImageFormatOf(format)))
        format = D3DFMT_A8R8G8B8;
    IDirect3DTexture9* made = nullptr;
    HRESULT result = CreateWithFallback(device, width, height, mipLevels, usage, format, pool, &made);
    if (FAILED(result))
        return result;

    bool written = false;
    // Stored bytes can go up unchanged only if format and size equal the file's and no colour key
    // has to edit the texels. `format` is the one actually created, so a fallback rules this path
    // out where it differs from the file.
    bool storedUsable = !image.stored.empty() && !colourKey && D3DXImageFormatOf(format) == image.info.format &&
                        width == image.info.width && height == image.info.height;
    if (storedUsable)
        written = WriteStoredLevels(made, image);
    // Also reached when the stored upload stopped halfway; the chain then overwrites every level
    // from the ARGB texels.
    if (!written) {
        // Copies just the w * h texels of the top image, since image.argb may hold more. The
        // caller has checked that it does not hold fewer.
        std::vector<uint32_t> top(image.argb.begin(), image.argb.begin() + size_t(w) * h);
        // A key of 0 turns keying off. The comparison covers all 32 bits, alpha included, so
        // 0xFFFF00FF matches opaque magenta only. It runs before resampling, which could blend key
        // texels with their neighbours so that they no longer match.
        if (colourKey)
            for (uint32_t& texel : top)
                if (texel == colourKey)
                    texel = 0;
        if (width != w || height != h) {
            top = ResampleArgb(top.data(), w, h, width, height, LinearFilter(filter));
            w = width;
            h = height;
        }
        // With D3DX_FILTER_NONE the lower levels are still written, but by unfiltered resampling;
        // other filter kinds all use the box filter.
        bool boxMips = mipFilter == D3DX_DEFAULT || (mipFilter & 0xFFFF) != D3DX_FILTER_NONE;
        written = WriteChain(made, std::move(top), w, h, boxMips);
    }
    if (!written) {
        made->Release();
        return D3DERR_INVALIDCALL;
    }
    // Describes the image as it was in the file, which can differ from the created texture in
    // size, format and levels.
    if (info)
        *info = ToD3DXInfo(image.info);
    *texture = made;
    return D3D_OK;
}

// Reads the rectangle, or the full surface when `rect` is null, as ARGB and encodes it. The
// surface's own format only decides whether the encoder is told that alpha matters.
HRESULT SaveSurfaceToMemory(std::vector<uint8_t>& out, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                            const RECT* rect)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    if (!D3DXReadSurfaceArgb(surface, rect, width, height, argb))
        return D3DERR_INVALIDCALL;
    bool alpha = ImageFormatHasAlpha(D3DXImageFormatOf(desc.Format));
    if (!EncodeImage(IMAGE_FILE_KIND(format), argb.data(), width, height, alpha, out))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Handles 2D textures only. DDS receives every level in the texture's own format, while the other
// file formats receive level 0 through SaveSurfaceToMemory.
HRESULT SaveTextureToMemory(std::vector<uint8_t>& out, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* base)
{
    if (!base || base->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    if (format == D3DXIFF_DDS) {
        D3DSURFACE_DESC desc{};
        if (FAILED(texture->GetLevelDesc(0, &desc)))
            return D3DERR_INVALIDCALL;
        IMAGE_PIXEL_FORMAT stored = D3DXImageFormatOf(desc.Format);
        std::vector<IMAGE_LEVEL> levels;
        // For a format with no image equivalent the loop does not run and the encoder gets an
        // empty level list.
        for (DWORD i = 0; i < texture->GetLevelCount() && stored != IMAGE_PIXEL_FORMAT::UNKNOWN; ++i) {
            IDirect3DSurface9* surface = nullptr;
            D3DSURFACE_DESC levelDesc{};
            if (FAILED(texture->GetLevelDesc(i, &levelDesc)) || FAILED(texture->GetSurfaceLevel(i, &surface)))
                return D3DERR_INVALIDCALL;
            IMAGE_LEVEL level;
            level.width = levelDesc.Width;
            level.height = levelDesc.Height;
            bool ok = D3DXReadSurfaceRaw(surface, level.bytes);
            // GetSurfaceLevel added a reference, so it is released before the result is looked at.
            surface->Release();
            if (!ok)
                return D3DERR_INVALIDCALL;
            levels.push_back(std::move(level));
        }
        return EncodeDds(stored, levels, out) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    IDirect3DSurface9* top = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &top)))
        return D3DERR_INVALIDCALL;
    HRESULT result = SaveSurfaceToMemory(out, format, top, nullptr);
    top->Release();
    return result;
}

HRESULT WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = path ? OpenFileStream(path, "wb") : nullptr;
    if (!file)
        return D3DERR_INVALIDCALL;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace

// Null arguments give D3DERR_INVALIDCALL and unreadable data gives D3DXERR_INVALIDDATA; `info` is
// untouched in both cases.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    IMAGE_INFO read;
    if (!data || !info)
        return D3DERR_INVALIDCALL;
    if (!ReadImageInfo(static_cast<const uint8_t*>(data), size, read))
        return D3DXERR_INVALIDDATA;
    *info = ToD3DXInfo(read);
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileA(const char* path, D3DXIMAGE_INFO* info)
{
    std::vector<uint8_t> bytes;
    if (!info)
        return D3DERR_INVALIDCALL;
    // A null or empty path also ends here, because D3DXReadWholeFile refuses it.
    if (!D3DXReadWholeFile(path, bytes))
        return D3DERR_NOTFOUND;
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), info);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colourKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    // Cleared before the other checks, so the caller finds null after any failure.
    if (texture)
        *texture = nullptr;
    if (!device || !data || !texture)
        return D3DERR_INVALIDCALL;
    IMAGE image;
    // CreateFromImage copies width * height texels from the start of argb, so a shorter array is
    // refused here instead of being read past its end.
    if (!DecodeImage(static_cast<const uint8_t*>(data), size, image) ||
        image.argb.size() < size_t(image.info.width) * image.info.height)
        return D3DXERR_INVALIDDATA;
    return CreateFromImage(device, image, width, height, mipLevels, usage, format, pool, filter, mipFilter, colourKey,
                           info, texture);
}

// Uses the defaults: the file's size, rounded up on power-of-two devices, a full mip chain, the
// managed pool and no colour key.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture)
{
    // Cleared here too, because a file that cannot be read returns before the in-memory function
    // runs.
    if (texture)
        *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (!D3DXReadWholeFile(path, bytes))
        return D3DERR_NOTFOUND;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colourKey, info, palette,
                                               texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Creates an empty texture with missing values filled in. `format` is a local copy, so the caller
// is not told when CreateWithFallback chose another format and has to ask the texture.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (texture)
        *texture = nullptr;
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    bool powerOfTwo;
    uint32_t maxWidth, maxHeight;
    DeviceLimits(device, powerOfTwo, maxWidth, maxHeight);
    if (IsDefaultSize(width) || width == D3DX_DEFAULT_NONPOW2)
        width = 256;
    if (IsDefaultSize(height) || height == D3DX_DEFAULT_NONPOW2)
        height = 256;
    // Applies to explicit sizes too, unlike in CreateFromImage: 300 becomes 512 on a power-of-two
    // device. The clamp to the device's limits follows, as rounding can exceed them.
    if (powerOfTwo) {
        width = NextPowerOfTwo(width);
        height = NextPowerOfTwo(height);
    }
    width = std::min<uint32_t>(width, maxWidth);
    height = std::min<uint32_t>(height, maxHeight);
    if (mipLevels == D3DX_DEFAULT)
        mipLevels = 0;
    if (format == D3DFMT_UNKNOWN)
        format = D3DFMT_A8R8G8B8;
    return CreateWithFallback(device, width, height, mipLevels, usage, format, pool, texture);
}

HRESULT D3DXSaveSurfaceToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                                      const PALETTEENTRY*, const RECT* rect)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    std::vector<uint8_t> bytes;
    HRESULT result = SaveSurfaceToMemory(bytes, format, surface, rect);
    // The buffer is made only after a successful encoding; otherwise *buffer stays null.
    if (SUCCEEDED(result))
        *buffer = D3DXMakeBuffer(bytes.data(), bytes.size());
    return result;
}

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* rect)
{
    std::vector<uint8_t> bytes;
    HRESULT result = SaveSurfaceToMemory(bytes, format, surface, rect);
    // Opening for writing empties an existing file, so encoding comes first and a failure there
    // leaves the old file alone.
    return SUCCEEDED(result) ? WriteFile(path, bytes) : result;
}

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const PALETTEENTRY*)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    std::vector<uint8_t> bytes;
    HRESULT result = SaveTextureToMemory(bytes, format, texture);
    // As with surfaces, a failed encoding leaves *buffer null.
    if (SUCCEEDED(result))
        *buffer = D3DXMakeBuffer(bytes.data(), bytes.size());
    return result;
}

HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY*)
{
    std::vector<uint8_t> bytes;
    HRESULT result = SaveTextureToMemory(bytes, format, texture);
    return SUCCEEDED(result) ? WriteFile(path, bytes) : result;
}

// Decodes a rectangle of the source memory to ARGB, applies the colour key, scales to the
// destination size if needed and writes the result. `source` points at texel 0, 0 of the source
// image, not at the rectangle, and sourceRect is required because the image's size is not known
// otherwise.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                  const void* source, D3DFORMAT sourceFormat, UINT sourcePitch,
                                  const PALETTEENTRY*, const RECT* sourceRect, DWORD filter, D3DCOLOR colourKey)
{
    IMAGE_PIXEL_FORMAT format = D3DXImageFormatOf(sourceFormat);
    if (!dest || !source || !sourceRect || format == IMAGE_PIXEL_FORMAT::UNKNOWN ||
        sourceRect->right <= sourceRect->left || sourceRect->bottom <= sourceRect->top || sourceRect->left < 0 ||
        sourceRect->top < 0)
        return D3DERR_INVALIDCALL;
    uint32_t width = uint32_t(sourceRect->right - sourceRect->left), height = uint32_t(sourceRect->bottom - sourceRect->top);
    std::vector<uint32_t> argb(size_t(width) * height);
    if (ImageFormatIsBlock(format)) {
        // Blocks decode whole; the rectangle is cut from the decoded image.
        uint32_t fullWidth = uint32_t(sourceRect->right), fullHeight = uint32_t(sourceRect->bottom);
        std::vector<uint32_t> whole(size_t(fullWidth) * fullHeight);
        ConvertToArgb(format, static_cast<const uint8_t*>(source), sourcePitch, fullWidth, fullHeight, whole.data());
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(argb.data() + size_t(y) * width,
                        whole.data() + size_t(y + sourceRect->top) * fullWidth + sourceRect->left, width * 4);
    } else {
        // Advances to the rectangle's first texel: with left 8, top 4, a pitch of 256 and 4 bytes
        // per texel, that is 4 * 256 + 8 * 4 = 1056 bytes in. The pitch stays that of the full
        // image, so each following row lines up.
        const uint8_t* first = static_cast<const uint8_t*>(source) + size_t(sourceRect->top) * sourcePitch +
                               size_t(sourceRect->left) * ImageBytesPerTexel(format);
        ConvertToArgb(format, first, sourcePitch, width, height, argb.data());
    }
    // Comes before the resampling so that the exact comparison sees the source's own texels.
    if (colourKey)
        for (uint32_t& texel : argb)
            if (texel == colourKey)
                texel = 0;
    D3DSURFACE_DESC desc{};
    if (FAILED(dest->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    RECT target = destRect ? *destRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
    // An empty or inverted rectangle must stop here, since the unsigned sizes below would wrap
    // around. Whether the rectangle lies inside the surface is checked by D3DXWriteSurfaceArgb.
    if (target.right <= target.left || target.bottom <= target.top)
        return D3DERR_INVALIDCALL;
    uint32_t targetWidth = uint32_t(target.right - target.left), targetHeight = uint32_t(target.bottom - target.top);
    if (targetWidth != width || targetHeight != height)
        argb = ResampleArgb(argb.data(), width, height, targetWidth, targetHeight, LinearFilter(filter));
    return D3DXWriteSurfaceArgb(dest, &target, argb.data(), targetWidth, targetHeight) ? D3D_OK : D3DERR_INVALIDCALL;
}

// Reads the source into memory and passes it on as a packed A8R8G8B8 image. Reading ends before
// writing starts, so source and destination may be the same surface.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY*, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colourKey)
{
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    if (!dest || !D3DXReadSurfaceArgb(source, sourceRect, width, height, argb))
        return D3DERR_INVALIDCALL;
    // The rectangle was already cut out by the read, so the image in memory starts at 0, 0 and its
    // pitch is width * 4 bytes.
    RECT whole{0, 0, LONG(width), LONG(height)};
    return D3DXLoadSurfaceFromMemory(dest, nullptr, destRect, argb.data(), D3DFMT_A8R8G8B8, width * 4, nullptr, &whole,
                                     filter, colourKey);
}

// Computes each level by calling `function` once per texel, so lower levels are not filtered from
// the one above. A failure part of the way leaves the levels already written in place.
HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, void* data)
{
    if (!texture || !function)
        return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < texture->GetLevelCount(); ++i) {
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(texture->GetLevelDesc(i, &desc)) || FAILED(texture->GetSurfaceLevel(i, &surface)))
            return D3DERR_INVALIDCALL;
        std::vector<uint32_t> argb(size_t(desc.Width) * desc.Height);
        D3DXVECTOR2 size(1.0f / desc.Width, 1.0f / desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                D3DXVECTOR4 value;
                // Coordinates run from 0 to 1 and are taken at texel centres: in a level 4 wide, x
                // is 0.125, 0.375, 0.625 and 0.875.
                D3DXVECTOR2 centre((x + 0.5f) * size.x, (y + 0.5f) * size.y);
                function(&value, &centre, &size, data);
                // The vector's x, y, z and w are red, green, blue and alpha, packed into one ARGB
                // value.
                argb[size_t(y) * desc.Width + x] = D3DXCOLOR(value.x, value.y, value.z, value.w);
            }
        bool ok = D3DXWriteSurfaceArgb(surface, nullptr, argb.data(), desc.Width, desc.Height);
        surface->Release();
        if (!ok)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Rebuilds the levels below sourceLevel and leaves that level and those above it unchanged. When
// sourceLevel is the last level there is nothing to do and the call succeeds.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* base, const PALETTEENTRY*, UINT sourceLevel, DWORD filter)
{
    if (!base || base->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    if (sourceLevel == D3DX_DEFAULT)
        sourceLevel = 0;
    if (sourceLevel >= texture->GetLevelCount())
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* top = nullptr;
    if (FAILED(texture->GetSurfaceLevel(sourceLevel, &top)))
        return D3DERR_INVALIDCALL;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    bool ok = D3DXReadSurfaceArgb(top, nullptr, width, height, argb);
    top->Release();
    bool box = filter == D3DX_DEFAULT || (filter & 0xFFFF) != D3DX_FILTER_NONE;
    // Each level is made from the previous result in memory, not read back from the texture, so
    // losses from a low-precision or compressed format do not add up. After a failed read the loop
    // does not run at all.
    for (DWORD i = sourceLevel + 1; ok && i < texture->GetLevelCount(); ++i) {
        argb = box ? BoxFilterDown(argb.data(), width, height)
                   : ResampleArgb(argb.data(), width, height, std::max(1u, width / 2), std::max(1u, height / 2), false);
        // These must follow the texture's own level sizes, because D3DXWriteSurfaceArgb refuses an
        // image whose size differs from the level's.
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        IDirect3DSurface9* surface = nullptr;
        ok = SUCCEEDED(texture->GetSurfaceLevel(i, &surface)) &&
             D3DXWriteSurfaceArgb(surface, nullptr, argb.data(), width, height);
        // The surface is released even when the write failed, and it is null when GetSurfaceLevel
        // gave none.
        if (surface)
            surface->Release();
    }
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}
