// TEXTURE: making, loading, filling and locking one device texture or surface.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "render/texture.h"

#include <algorithm>
#include <cstdlib>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "core/path_utils.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/renderer.h"

// Wraps one Direct3D 9 resource behind a base pointer, with a kind word that says how to treat it.
// Creating and loading both end by adopting the new resource and recording its real format and
// size; filling, locking and saving then read those records or ask the resource for its type.
// Loading settles format, pool and size first, asks the game's memory budget before decoding, and
// books the bytes it ends up holding, which releasing or destroying the texture hands back. The
// free functions at the top supply the format arithmetic that these steps share.
int BitsPerPixelOfFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_A4R4G4B4: return 16;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 15;
    default: return 0;
    }
}

// Zero doubles as the signal for a format without whole-byte texels, such as DXT1. FillColour
// steps along a row by this size, so a format that WriteTexelColour can write needs an entry here
// too; with 0 a whole row would land on its first texel.
UINT BytesPerTexelOfFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    default: return 0;
    }
}

// X1R5G5B5 stays at 16 bits, while R5G6B5 grows from 2 to 4 bytes a texel. Formats that already
// carry alpha, and those not listed, come back unchanged, so applying it twice does no harm.
D3DFORMAT AlphaVariantOfFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X1R5G5B5: return D3DFMT_A4R4G4B4;
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5: return D3DFMT_A8R8G8B8;
    default: return format;
    }
}

// Bytes go out lowest first, which puts blue at the front in the 24-bit and 32-bit formats. The
// texel pointer needs room for up to 4 bytes. An unsupported format, A1R5G5B5 and A4R4G4B4 among
// them, returns false before anything is written, which lets FillColour use a call as a test.
bool WriteTexelColour(uint8_t* texel, D3DFORMAT format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
        texel[0] = blue;
        texel[1] = green;
        texel[2] = red;
        return true;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        texel[0] = blue;
        texel[1] = green;
        texel[2] = red;
        texel[3] = alpha;
        return true;
    case D3DFMT_R5G6B5:
    {
        // The low bits are cut off to fit 5, 6 and 5 bits. Red 255, green 128, blue 0 gives 31 <<
        // 11 plus 32 << 5, which is 0xFC00, stored as 0x00 then 0xFC.
        const uint16_t word = uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        texel[0] = uint8_t(word);
        texel[1] = uint8_t(word >> 8);
        return true;
    }
    case D3DFMT_X1R5G5B5:
    {
        // Green has 5 bits here, so red moves down to bit 10 and the top bit stays 0. Red 255,
        // green 128, blue 0 gives 0x7E00.
        const uint16_t word = uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
        texel[0] = uint8_t(word);
        texel[1] = uint8_t(word >> 8);
        return true;
    }
    default: return false;
    }
}

TEXTURE::~TEXTURE()
{
    if (GetKind() != TEXTURE_KIND_ANIMATED && m_Resource)
        m_Resource->Release();
    m_Resource = nullptr;
    ReturnHeldBytes();
}

// Clearing the count makes a second call hand back nothing more, so ReleaseResource followed by
// the destructor does not return the same bytes twice.
void TEXTURE::ReturnHeldBytes()
{
    ReturnGameMemory(m_HeldBytes);
    m_HeldBytes = 0;
}

// Adds up the levels by halving both edges until the count is reached or a 1 x 1 level has been
// counted. A 4 x 2 texture of 32-bit texels with levels 0 gives 32 + 8 + 4 = 44 bytes. A count
// beyond the chain's real length stops at 1 x 1 as well. The sum is 64-bit because 32768 x 32768 x
// 4 already overflows 32 bits.
uint64_t TextureLevelBytes(D3DFORMAT format, UINT width, UINT height, UINT levels)
{
    // Formats without a size of their own are counted as 32-bit texels, the
    // format the device falls back on.
    const uint64_t texel = BytesPerTexelOfFormat(format) ? BytesPerTexelOfFormat(format) : 4;
    uint64_t bytes = 0;
    for (UINT level = 0; levels == 0 || level < levels; ++level)
    {
        // DXT1 stores blocks of 4 x 4 texels in 8 bytes, and a partly used block costs a full one:
        // 5 x 3 texels take 2 x 1 blocks, 16 bytes.
        bytes += format == D3DFMT_DXT1 ? uint64_t((width + 3) / 4) * ((height + 3) / 4) * 8
                                       : uint64_t(width) * height * texel;
        if (width == 1 && height == 1)
            break;
        // An edge that reaches 1 stays there while the other goes on shrinking: 8 x 2, 4 x 1, 2 x
        // 1, 1 x 1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return bytes;
}

// A flat 1024 x 512 picture counts as 1024 * 512 * 4 * 2 bytes, 4 MB. A depth of 0 is taken as one
// slice, so that the estimate does not drop to nothing.
uint64_t DecodingBytes(const D3DXIMAGE_INFO& info)
{
    // The picture decoded at full size to 32-bit texels, and the copy the
    // texture is scaled from, for every face or slice.
    const uint64_t faces = info.ResourceType == D3DRTYPE_CUBETEXTURE ? 6 : std::max<uint64_t>(info.Depth, 1);
    return uint64_t(info.Width) * info.Height * faces * 4 * 2;
}

bool TEXTURE::Update(float)
{
    return true;
}

// Format and size fields keep their old values. The texture cache calls this before it reloads a
// picture, so the old bytes are back in the budget when LoadImage asks whether the new ones fit.
bool TEXTURE::ReleaseResource()
{
    if (!m_Resource)
        return false;
    m_Resource->Release();
    m_Resource = nullptr;
    ReturnHeldBytes();
    return true;
}

// Asks the resource for its type instead of trusting the kind word, which makes the downcast valid
// whatever kind is recorded. The pointer comes without an added reference, so the caller must not
// release it.
IDirect3DBaseTexture9* TEXTURE::GetBaseTexture() const
{
    if (!m_Resource)
        return nullptr;
    switch (m_Resource->GetType())
    {
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
    case D3DRTYPE_VOLUMETEXTURE: return static_cast<IDirect3DBaseTexture9*>(m_Resource);
    default: return nullptr;
    }
}

// This getter and the three after it follow one pattern: the pointer when the resource's own type
// matches, null when it differs or there is no resource, and no reference added.
IDirect3DTexture9* TEXTURE::GetTexture() const
{
    return m_Resource && m_Resource->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(m_Resource)
                                                                    : nullptr;
}

IDirect3DCubeTexture9* TEXTURE::GetCubeTexture() const
{
    return m_Resource && m_Resource->GetType() == D3DRTYPE_CUBETEXTURE
               ? static_cast<IDirect3DCubeTexture9*>(m_Resource)
               : nullptr;
}

IDirect3DVolumeTexture9* TEXTURE::GetVolumeTexture() const
{
    return m_Resource && m_Resource->GetType() == D3DRTYPE_VOLUMETEXTURE
               ? static_cast<IDirect3DVolumeTexture9*>(m_Resource)
               : nullptr;
}

IDirect3DSurface9* TEXTURE::GetSurface() const
{
    return m_Resource && m_Resource->GetType() == D3DRTYPE_SURFACE ? static_cast<IDirect3DSurface9*>(m_Resource)
                                                                    : nullptr;
}

// Neither adds a reference nor releases the previous resource; the caller has to deal with the old
// one first. Only the kind bits are replaced, so marks set from the name survive: 0x42 adopted as
// a cube becomes 0x43.
void TEXTURE::Adopt(uint32_t kind, IDirect3DResource9* resource)
{
    m_Resource = resource;
    m_KindFlags = (m_KindFlags & ~TEXTURE_KIND_MASK) | kind;
}

void TEXTURE::DescribeFormat(D3DFORMAT format)
{
    m_Format = format;
    m_BytesPerTexel = BytesPerTexelOfFormat(format);
}

// Usage and pool are checked before the old resource is touched, so a call refused there leaves
// the texture as it was. Once the old one is released, a failure leaves the texture without a
// resource. The usage must equal one of the accepted values; combined usage flags are refused.
bool TEXTURE::Create(uint32_t kind, uint32_t flags, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width,
                     UINT height, UINT depth)
{
    if (usage != 0 && usage != D3DUSAGE_RENDERTARGET && usage != D3DUSAGE_DEPTHSTENCIL)
        return false;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
        return false;
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device)
        return CreateSystemImage(kind, flags, format, pool, usage, width, height, depth);
    if (m_Resource && GetKind() != TEXTURE_KIND_ANIMATED)
        m_Resource->Release();
    m_Resource = nullptr;

    // Either flag overrides the caller's format with the back buffer's, read from the surface
    // itself or, if that fails, from the renderer's record.
    if (flags & (TEXTURE_CREATE_BACKBUFFER_FORMAT | TEXTURE_CREATE_ALPHA_FORMAT))
    {
        D3DSURFACE_DESC description = {};
        IDirect3DSurface9* backBuffer = g_Renderer->GetBackBufferSurface();
        format = backBuffer && SUCCEEDED(backBuffer->GetDesc(&description)) ? description.Format
                                                                             : g_Renderer->GetBackBufferFormat();
        // The alpha choice keeps the texel size of the back buffer: 32-bit formats become
        // A8R8G8B8, 16-bit ones A1R5G5B5 with a single alpha bit.
        if (flags & TEXTURE_CREATE_ALPHA_FORMAT)
        {
            switch (format)
            {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8: format = D3DFMT_A8R8G8B8; break;
            case D3DFMT_R5G6B5:
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5:
            case D3DFMT_A4R4G4B4: format = D3DFMT_A1R5G5B5; break;
            default: break;
            }
        }
    }
    // Zero asks Direct3D for the full chain down to 1 x 1.
    const UINT levels = (flags & TEXTURE_CREATE_MIPS) ? 0 : 1;
    IDirect3DResource9* made = nullptr;
    switch (kind)
    {
    case TEXTURE_KIND_SURFACE:
    {
        IDirect3DSurface9* surface = nullptr;
        // A plain surface is made in the scratch pool whatever pool the caller named, and takes no
        // usage.
        if (SUCCEEDED(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, &surface, nullptr)))
            made = surface;
        break;
    }
    case TEXTURE_KIND_TEXTURE:
    {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr)))
        {
            // D3DXCreateTexture gets a second try because it adjusts size and format to what the
            // device supports, where the device call just fails.
            texture = nullptr;
            if (FAILED(D3DXCreateTexture(device, width, height, levels, usage, format, pool, &texture)))
                texture = nullptr;
        }
        made = texture;
        if (texture)
        {
            // What was made may differ from what was asked, so format and size are read back
            // before they are recorded.
            D3DSURFACE_DESC description = {};
            if (SUCCEEDED(texture->GetLevelDesc(0, &description)))
            {
                format = description.Format;
                width = description.Width;
                height = description.Height;
            }
        }
        break;
    }
    case TEXTURE_KIND_CUBE:
    {
        // Cube faces are square, so the largest of the three sizes becomes the edge: 64, 32 and 0
        // make 64 x 64 faces.
        const UINT edge = std::max({width, height, depth});
        IDirect3DCubeTexture9* cube = nullptr;
        if (SUCCEEDED(device->CreateCubeTexture(edge, levels, usage, format, pool, &cube, nullptr)))
            made = cube;
        width = height = edge;
        break;
    }
    case TEXTURE_KIND_VOLUME:
    {
        IDirect3DVolumeTexture9* volume = nullptr;
        if (SUCCEEDED(device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, &volume,
                                                  nullptr)))
            made = volume;
        break;
    }
    default: return false;
    }
    if (!made)
        return false;
    Adopt(kind, made);
    DescribeFormat(format);
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    return true;
}

// Works on local variables until a new texture exists, so a failed load leaves the current
// resource, its size and its booked bytes alone. The picture is tried from the reader's memory
// first and from disk second; a refusal by the memory budget ends the load at once.
bool TEXTURE::LoadImage(uint32_t flags, const char* path, D3DFORMAT format, FILEREADER* reader)
{
    RENDERER* renderer = g_Renderer;
    IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device || !path)
        return false;

    // The format: the display's unless the caller's is given or accepted,
    // then its alpha variant or DXT1 as the flags ask.
    if (!(flags & TEXTURE_LOAD_GIVEN_FORMAT))
    {
        D3DDISPLAYMODE display = {};
        device->GetDisplayMode(0, &display);
        // D3DFMT_UNKNOWN skips the query and takes the display's format. Otherwise the device is
        // asked whether it can use the format for textures under the current display mode.
        const bool accepted = format != D3DFMT_UNKNOWN && renderer->GetDirect3D() &&
                              SUCCEEDED(renderer->GetDirect3D()->CheckDeviceFormat(
                                  0, renderer->GetDeviceType(), display.Format, 0, D3DRTYPE_TEXTURE, format));
        if (!accepted)
            format = display.Format;
    }
    if (flags & TEXTURE_LOAD_ALPHA)
        format = AlphaVariantOfFormat(format);
    // Runs after the alpha step, so DXT1 wins when both flags are set.
    if ((flags & TEXTURE_LOAD_DXT1) && renderer->m_Dxt1Textures)
        format = D3DFMT_DXT1;
    // Scratch is tested first and wins over managed: flags of 0x50 give the scratch pool.
    const D3DPOOL pool = (flags & TEXTURE_LOAD_SCRATCH)   ? D3DPOOL_SCRATCH
                         : (flags & TEXTURE_LOAD_MANAGED) ? D3DPOOL_MANAGED
                                                          : D3DPOOL_DEFAULT;
    const UINT levels = (flags & TEXTURE_LOAD_MIPS) ? D3DX_DEFAULT : 1;

    // The renderer's divisor and largest size, and the device's largest
    // size, which the device would hold it to anyway.
    auto size = [&](const D3DXIMAGE_INFO& info, UINT& width, UINT& height) {
        // The edges are divided and clamped independently, so a long picture can change its
        // proportions. With divisor 2 and a limit of 1024, 4096 x 1 becomes 1024 x 1: 2048 is cut
        // to the limit and 0 is raised to 1. The limit is kept at 1 or more because std::clamp
        // needs its bounds in order.
        const int divisor = std::max(renderer->m_TextureSizeDivisor, 1);
        UINT limit = UINT(std::max(renderer->m_MaxTextureSize, 1));
        if (renderer->m_MaxTextureWidth > 0)
            limit = std::min(limit, UINT(renderer->m_MaxTextureWidth));
        width = std::clamp(info.Width / UINT(divisor), 1u, limit);
        height = std::clamp(info.Height / UINT(divisor), 1u, limit);
    };
    // Whether the texture, and the decoded picture it is made from, fit in
    // what the game may hold; asked before anything is decoded.
    auto fits = [&](const D3DXIMAGE_INFO& info, UINT width, UINT height) {
        const uint64_t texture =
            TextureLevelBytes(format, width, height, (flags & TEXTURE_LOAD_MIPS) ? 0 : 1);
        if (FitsGameMemory(texture, DecodingBytes(info)))
            return true;
        // Noted under the bare file name, which is the key LoadTextureFile looks up to skip later
        // attempts at the same picture.
        NoteRefusedPicture(GetFileName(path), texture, DecodingBytes(info));
        if (TakeGameMemoryMessage())
            APP_FRAME::ReportError("This game needs more memory than the player allows a game (the option "
                                   "GameMemory, %llu MB).\n\nThe picture \"%s\" (%u x %u) is shown blank, as is "
                                   "any other that does not fit.",
                                   static_cast<unsigned long long>(GetGameMemoryLimit() >> 20), path,
                                   unsigned(info.Width), unsigned(info.Height));
        else
            LogMessage("The picture %s (%u x %u) does not fit in the game's memory\n", path, unsigned(info.Width),
                       unsigned(info.Height));
        return false;
    };

    IDirect3DTexture9* texture = nullptr;
    // From the reader's copy in memory, then from the file on disk.
    char* data = reader && reader->GetCurrentFileName() ? reader->GetData() : nullptr;
    const int64_t length = data ? reader->GetSize() : 0;
    // The length is checked before it is narrowed to UINT. An empty or oversized copy goes on to
    // the disk attempt.
    if (data && length > 0 && length <= INT32_MAX)
    {
        D3DXIMAGE_INFO info = {};
        UINT width = 0, height = 0;
        if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, UINT(length), &info)))
        {
            size(info, width, height);
            if (!fits(info, width, height))
                return false;
            // A failed decode leaves the pointer null, which sends the load on to the disk copy.
            if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, data, UINT(length), width, height, levels, 0,
                                                           format, pool, D3DX_FILTER_LINEAR, D3DX_FILTER_BOX, 0,
                                                           nullptr, nullptr, &texture)))
                texture = nullptr;
        }
    }
    if (!texture)
    {
        // On disk only through the source's own path, so that a name from
        // game data never reaches outside the source's folder.
        std::string diskPath;
        if (reader)
        {
            // The returned string is the caller's to free. Without one, diskPath stays empty and
            // the disk attempt is skipped.
            char* full = reader->GetFullPath(path);
            if (full)
            {
                diskPath = full;
                std::free(full);
            }
        }
        else if (!ResolveSourcePath(nullptr, path, false, diskPath))
            diskPath.clear();
        D3DXIMAGE_INFO info = {};
        UINT width = 0, height = 0;
        if (!diskPath.empty() && SUCCEEDED(D3DXGetImageInfoFromFileA(diskPath.c_str(), &info)))
        {
            size(info, width, height);
            if (!fits(info, width, height))
                return false;
            if (FAILED(D3DXCreateTextureFromFileExA(device, diskPath.c_str(), width, height, levels, 0, format, pool,
                                                    D3DX_FILTER_LINEAR, D3DX_FILTER_BOX, 0, nullptr, nullptr,
                                                    &texture)))
                texture = nullptr;
        }
    }
    if (!texture)
        return false;

    // The old resource goes only now that its replacement exists. Its bytes must be returned
    // before m_HeldBytes is overwritten, or the count of what to give back would be lost.
    if (m_Resource && GetKind() != TEXTURE_KIND_ANIMATED)
        m_Resource->Release();
    ReturnHeldBytes();
    D3DSURFACE_DESC description = {};
    texture->GetLevelDesc(0, &description);
    Adopt(TEXTURE_KIND_TEXTURE, texture);
    // Counted from the finished texture, since D3DX may have chosen another format or size than
    // the one requested.
    m_HeldBytes = TextureLevelBytes(description.Format, description.Width, description.Height,
                                   texture->GetLevelCount());
    HoldGameMemory(m_HeldBytes);
    DescribeFormat(description.Format);
    m_Width = description.Width;
    m_Height = description.Height;
    // The 5-5-5 formats count as 16 here, unlike the 15 of BitsPerPixelOfFormat. DXT1 gives 0.
    switch (description.Format)
    {
    case D3DFMT_R8G8B8: m_Depth = 24; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: m_Depth = 32; break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: m_Depth = 16; break;
    default: m_Depth = 0; break;
    }
    return true;
}

// Writes the colour straight into each mip level, so no filtering is needed afterwards. True also
// covers kinds and formats that are left untouched. A level that cannot be locked turns the result
// false, but the remaining levels are still filled.
bool TEXTURE::FillColour(float red, float green, float blue, float alpha)
{
    if (!m_Resource)
        return false;
    const uint32_t kind = GetKind();
    if (kind != TEXTURE_KIND_SURFACE && kind != TEXTURE_KIND_TEXTURE)
        return true;
    // Clamping comes first because converting an out-of-range float to a byte is undefined. The
    // fraction is dropped: 0.5 becomes 127.
    auto byte = [](float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    const uint8_t r = byte(red), g = byte(green), b = byte(blue), a = byte(alpha);
    uint8_t probe[4];
    if (!WriteTexelColour(probe, m_Format, r, g, b, a))
        return true; // other formats are left alone
    const UINT levels = kind == TEXTURE_KIND_SURFACE ? 1 : GetTexture()->GetLevelCount();
    bool all = true;
    for (UINT level = 0; level < levels; ++level)
    {
        UINT width = m_Width, height = m_Height;
        if (kind == TEXTURE_KIND_TEXTURE)
        {
            D3DSURFACE_DESC description = {};
            GetTexture()->GetLevelDesc(level, &description);
            width = description.Width;
            height = description.Height;
        }
        D3DLOCKED_RECT locked = {};
        if (!Lock(level, 0, nullptr, &locked))
        {
            all = false;
            continue;
        }
        for (UINT y = 0; y < height; ++y)
        {
            // Rows lie Pitch bytes apart, which can be more than the width times the texel size.
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
            for (UINT x = 0; x < width; ++x)
                WriteTexelColour(row + size_t(x) * m_BytesPerTexel, m_Format, r, g, b, a);
        }
        Unlock(level, 0);
    }
    return all;
}

// Surfaces ignore level and face, 2D textures ignore face, and a cube needs a face from 0 to 5.
// The other kinds fail through the initial E_FAIL. After a success, Unlock must be called with the
// same level and face.
bool TEXTURE::Lock(UINT level, UINT face, const RECT* rect, D3DLOCKED_RECT* locked, DWORD lockFlags)
{
    if (!m_Resource || !locked)
        return false;
    HRESULT result = E_FAIL;
    switch (GetKind())
    {
    case TEXTURE_KIND_SURFACE:
        if (IDirect3DSurface9* surface = GetSurface())
            result = surface->LockRect(locked, rect, lockFlags);
        break;
    case TEXTURE_KIND_TEXTURE:
        if (IDirect3DTexture9* texture = GetTexture())
            result = texture->LockRect(level, locked, rect, lockFlags);
        break;
    case TEXTURE_KIND_CUBE:
        if (IDirect3DCubeTexture9* cube = GetCubeTexture(); cube && face < 6)
            result = cube->LockRect(D3DCUBEMAP_FACES(face), level, locked, rect, lockFlags);
        break;
    default: break;
    }
    return SUCCEEDED(result);
}

// Picks the interface the same way Lock does, so a pair of calls with equal arguments reaches the
// same level.
bool TEXTURE::Unlock(UINT level, UINT face)
{
    if (!m_Resource)
        return false;
    HRESULT result = E_FAIL;
    switch (GetKind())
    {
    case TEXTURE_KIND_SURFACE:
        if (IDirect3DSurface9* surface = GetSurface())
            result = surface->UnlockRect();
        break;
    case TEXTURE_KIND_TEXTURE:
        if (IDirect3DTexture9* texture = GetTexture())
            result = texture->UnlockRect(level);
        break;
    case TEXTURE_KIND_CUBE:
        if (IDirect3DCubeTexture9* cube = GetCubeTexture(); cube && face < 6)
            result = cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
        break;
    default: break;
    }
    return SUCCEEDED(result);
}

// A plain surface and a texture need different D3DX calls, so the surface is tried first and any
// texture type second.
std::vector<uint8_t> TEXTURE::SaveToMemory()
{
    std::vector<uint8_t> bytes;
    ID3DXBuffer* buffer = nullptr;
    HRESULT result = E_FAIL;
    if (IDirect3DSurface9* surface = GetSurface())
        result = D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_DIB, surface, nullptr, nullptr);
    else if (IDirect3DBaseTexture9* texture = GetBaseTexture())
        result = D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DIB, texture, nullptr);
    if (SUCCEEDED(result) && buffer)
    {
        const uint8_t* data = static_cast<const uint8_t*>(buffer->GetBufferPointer());
        // The bytes are copied out because the D3DX buffer is released before returning.
        bytes.assign(data, data + buffer->GetBufferSize());
    }
    if (buffer)
        buffer->Release();
    return bytes;
}
