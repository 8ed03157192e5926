// TEXTURE as a plain image: surfaces in system memory for work without a
// graphics device (the offline compiler), the blur of lightmaps, and the TGA
// writer of lightmap pages.
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/binary_file.h"
#include "core/tga_header.h"
#include "platform/graphics/d3dx_object.h"

namespace
{
// A stand-alone surface whose texels live in an ordinary block of memory.
// It has no device, so nothing may hand it to one.
class MEMORY_SURFACE final : public D3DX_OBJECT<IDirect3DSurface9>
{
public:
    // The block must hold at least pitch * height bytes, because LockRect hands out pointers into
    // it and checks a rectangle only against the width and height.
    MEMORY_SURFACE(D3DFORMAT format, UINT width, UINT height, UINT pitch, std::vector<uint8_t>&& bits)
        : m_Format(format), m_Width(width), m_Height(height), m_Pitch(pitch), m_Bits(std::move(bits))
    {
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        // The out pointer is cleared before failing, so a caller that ignores the result finds
        // null and not a stale pointer.
        if (device)
            *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    D3DPOOL GetPool() override { return D3DPOOL_SYSTEMMEM; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}

    HRESULT GetContainer(IDirect3DBaseTexture9** container) override
    {
        if (container)
            *container = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = {};
        desc->Format = m_Format;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Pool = D3DPOOL_SYSTEMMEM;
        desc->MultiSampleType = D3DMULTISAMPLE_NONE;
        desc->Width = m_Width;
        desc->Height = m_Height;
        return D3D_OK;
    }
    // One lock at a time: a second call fails until UnlockRect, even for another rectangle. The
    // flags are ignored, so a read-only lock is the same as any other.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        if (!locked || m_Locked)
            return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect)
        {
            // Right and bottom are exclusive, so they may equal the width and height. The sign and
            // order tests come first, which means the casts to UINT only see positive values.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                UINT(rect->right) > m_Width || UINT(rect->bottom) > m_Height)
                return D3DERR_INVALIDCALL;
            // With 4-byte texels and a pitch of 40, a rectangle at left 3, top 2 starts at 2 * 40
            // + 3 * 4 = 92. The pitch returned is still that of the full surface.
            offset = size_t(rect->top) * m_Pitch + size_t(rect->left) * BytesPerTexel();
        }
        locked->pBits = m_Bits.data() + offset;
        locked->Pitch = INT(m_Pitch);
        m_Locked = true;
        return D3D_OK;
    }
    HRESULT UnlockRect() override
    {
        if (!m_Locked)
            return D3DERR_INVALIDCALL;
        m_Locked = false;
        return D3D_OK;
    }

private:
    // Private, so the surface can't be a local variable or be deleted from outside.
    ~MEMORY_SURFACE() override = default;
    // Must agree with the texel size CreateSystemImage uses for the pitch, or rectangle offsets
    // would point at the wrong texels.
    UINT BytesPerTexel() const { return m_Format == TEXTURE_FORMAT_P8 ? 1 : BytesPerTexelOfFormat(m_Format); }

    D3DFORMAT m_Format;
    UINT m_Width;
    UINT m_Height;
    UINT m_Pitch;
    bool m_Locked = false;
    std::vector<uint8_t> m_Bits;
};

// Unlocks level 0 when it goes out of scope.
class LEVEL_LOCK
{
public:
    // A failed lock is only recorded, so callers must test IsHeld before using Row, whose base
    // pointer would otherwise be null.
    explicit LEVEL_LOCK(TEXTURE& texture) : m_Texture(texture) { m_Held = texture.Lock(0, 0, nullptr, &m_Locked); }
    ~LEVEL_LOCK()
    {
        if (m_Held)
            m_Texture.Unlock(0, 0);
    }
    LEVEL_LOCK(const LEVEL_LOCK&) = delete;
    LEVEL_LOCK& operator=(const LEVEL_LOCK&) = delete;

    bool IsHeld() const { return m_Held; }
    // Steps by the pitch and not by the width, since rows may end in padding.
    uint8_t* Row(UINT y) const { return static_cast<uint8_t*>(m_Locked.pBits) + size_t(y) * size_t(m_Locked.Pitch); }

private:
    TEXTURE& m_Texture;
    D3DLOCKED_RECT m_Locked = {};
    bool m_Held = false;
};
} // namespace

// The new surface is complete before the texture's own members are touched, so every false return
// leaves the previous image in place.
bool TEXTURE::CreateSystemImage(uint32_t kind, uint32_t flags, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                UINT width, UINT height, UINT depth)
{
    // The back-buffer formats need a device to ask.
    if (kind != TEXTURE_KIND_SURFACE || pool != D3DPOOL_SYSTEMMEM || usage != 0 ||
        (flags & (TEXTURE_CREATE_BACKBUFFER_FORMAT | TEXTURE_CREATE_ALPHA_FORMAT)))
        return false;
    const UINT bytes = format == TEXTURE_FORMAT_P8 ? 1 : BytesPerTexelOfFormat(format);
    if (bytes == 0 || width == 0 || height == 0 || width > TEXTURE_IMAGE_MAX_EDGE || height > TEXTURE_IMAGE_MAX_EDGE)
        return false;
    // Rows start on 4-byte boundaries, as the device's surfaces do.
    const UINT pitch = (width * bytes + 3) & ~3u;
    std::vector<uint8_t> bits;
    try
    {
        // Texels start as zero. A row of 5 texels of 3 bytes needs 15 bytes and is rounded up to a
        // pitch of 16.
        bits.assign(size_t(pitch) * height, 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // If this allocation fails the constructor never runs, so the local vector still owns the
    // block and frees it.
    auto* surface = new (std::nothrow) MEMORY_SURFACE(format, width, height, pitch, std::move(bits));
    if (!surface)
        return false;
    // The old resource is let go only now that its replacement exists. The m_Resource of an
    // animated texture is not released here.
    if (m_Resource && GetKind() != TEXTURE_KIND_ANIMATED)
        m_Resource->Release();
    Adopt(kind, surface);
    DescribeFormat(format);
    m_BytesPerTexel = bytes;
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    return true;
}

// Replaces each colour of level 0 with the weighted average of its neighbours. The kernel holds
// size * size weights, row by row, and is centred on size / 2: size 3 reaches from -1 to +1, size
// 4 from -2 to +1.
bool TEXTURE::Convolve(const float* kernel, int size)
{
    // Both accepted formats have four bytes a texel, which the fixed steps of 4 below rely on.
    if (!kernel || size < 1 || (m_Format != D3DFMT_A8R8G8B8 && m_Format != D3DFMT_X8R8G8B8))
        return false;
    const uint32_t kind = GetKind();
    if (kind != TEXTURE_KIND_SURFACE && kind != TEXTURE_KIND_TEXTURE)
        return false;
    // Held until return, as the texels are read through it and later written back through it.
    LEVEL_LOCK lock(*this);
    if (!lock.IsHeld())
        return false;

    const int width = int(m_Width), height = int(m_Height), half = size / 2;
    // Every result goes to a scratch copy first, so later texels read the
    // original neighbours.
    std::vector<uint8_t> scratch(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            double sum[3] = {0, 0, 0}, weights = 0;
            for (int ky = 0; ky < size; ++ky)
            {
                const int sy = y + ky - half;
                // Neighbours outside the image add neither colour nor weight. With a 3 x 3 kernel
                // of ones, a corner texel of a larger image averages 4 texels and divides by 4, so
                // borders don't darken.
                if (sy < 0 || sy >= height)
                    continue;
                const uint8_t* row = lock.Row(UINT(sy));
                for (int kx = 0; kx < size; ++kx)
                {
                    const int sx = x + kx - half;
                    if (sx < 0 || sx >= width)
                        continue;
                    // The kernel is applied without mirroring: its first weight belongs to the
                    // upper left neighbour. This matters for kernels that are not symmetric.
                    const double weight = kernel[ky * size + kx];
                    const uint8_t* texel = row + size_t(sx) * 4;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += weight * texel[c];
                    weights += weight;
                }
            }
            const uint8_t* original = lock.Row(UINT(y)) + size_t(x) * 4;
            uint8_t* out = scratch.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
            {
                // Weights that cancel out, such as -1 and 1, leave nothing to divide by, so the
                // original colour stays.
                const double value = weights != 0 ? sum[c] / weights : double(original[c]);
                // Negative weights can push a value out of range. Clamping first turns 300 into
                // 255, where the bare cast would wrap it to 44. Values that are not finite fall
                // back to the original.
                out[c] = std::isfinite(value) ? uint8_t(std::lround(std::clamp(value, 0.0, 255.0))) : original[c];
            }
            // The fourth byte is never blurred.
            out[3] = original[3];
        }
    }
    // The scratch copy has no row padding while the surface may have some, hence a copy per row.
    for (int y = 0; y < height; ++y)
        std::memcpy(lock.Row(UINT(y)), scratch.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return true;
}

// Builds the whole file in memory and writes it in one call. Run-length output is refused.
bool TEXTURE::SaveTga(bool runLength, const char* name)
{
    if (runLength || !name || !*name)
        return false;
    // Stays 0 for a format that can't be written, which the check below rejects.
    int bits = 0;
    switch (m_Format)
    {
    case D3DFMT_R8G8B8: bits = 24; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: bits = 32; break;
    default: bits = m_Format == TEXTURE_FORMAT_P8 ? 8 : 0; break;
    }
    const uint32_t kind = GetKind();
    // The header takes the sizes as 16-bit values, so anything above 0xFFFF would be cut by the
    // casts below.
    if (bits == 0 || (kind != TEXTURE_KIND_SURFACE && kind != TEXTURE_KIND_TEXTURE) || m_Width == 0 ||
        m_Height == 0 || m_Width > 0xFFFF || m_Height > 0xFFFF)
        return false;
    const bool mapped = m_Format == TEXTURE_FORMAT_P8;

    LEVEL_LOCK lock(*this);
    if (!lock.IsHeld())
        return false;

    const size_t rowBytes = size_t(m_Width) * size_t(bits / 8);
    // Three bytes an entry. It is 0 for direct colour, so the ramp loop then does nothing and the
    // pixels follow the header directly.
    const size_t paletteBytes = mapped ? TGA_MAX_MAP_ENTRIES * 3 : 0;
    std::vector<uint8_t> file(TGA_HEADER_SIZE + paletteBytes + rowBytes * m_Height, 0);
    uint8_t header[TGA_HEADER_SIZE];
    BuildTgaHeader(header, mapped, false, uint16_t(m_Width), uint16_t(m_Height), uint8_t(bits));
    std::memcpy(file.data(), header, TGA_HEADER_SIZE);
    // Nothing says which colours a page of indices stands for: a grey ramp
    // keeps the indices readable.
    for (size_t i = 0; i < paletteBytes / 3; ++i)
        std::memset(file.data() + TGA_HEADER_SIZE + i * 3, int(i), 3);
    uint8_t* pixels = file.data() + TGA_HEADER_SIZE + paletteBytes;
    // Rows go out in memory order without the pitch's padding: 5 texels of 24 bits take 15 bytes
    // here, even if the surface uses 16.
    for (UINT y = 0; y < m_Height; ++y)
        std::memcpy(pixels + size_t(y) * rowBytes, lock.Row(y), rowBytes);

    BINARY_FILE out;
    // The file is created only after the checks and the lock have succeeded, so those failures
    // don't touch an existing file.
    if (!out.Create(name))
        return false;
    // A short write counts as failure. The result is taken before Close, which runs either way.
    const bool written = out.Write(file.data(), int64_t(file.size())) == int64_t(file.size());
    out.Close();
    return written;
}
