#pragma once
// The engine's handle on one device texture or surface, with an engine
// reference count. Textures loaded from files are shared through the
// renderer's named list (render/renderer.h, the texture cache).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/d3d9.h"

class FILEREADER;
struct D3DXIMAGE_INFO;

// The low four bits of the kind word.
enum TEXTURE_KIND : uint32_t
{
    TEXTURE_KIND_NONE = 0,
    TEXTURE_KIND_SURFACE = 1,
    TEXTURE_KIND_TEXTURE = 2,
    TEXTURE_KIND_CUBE = 3,
    TEXTURE_KIND_VOLUME = 4,
    TEXTURE_KIND_ANIMATED = 5,
    TEXTURE_KIND_MOVIE = 7,
};
constexpr uint32_t TEXTURE_KIND_MASK = 0x0F;
constexpr uint32_t TEXTURE_MARK_L = 0x20; // name option "L"
constexpr uint32_t TEXTURE_MARK_P = 0x40; // name option "P": point filtering in mesh drawing

// 8-bit palette indices; the device layer has no name for it, but system-memory
// images and the TGA writer take it.
constexpr D3DFORMAT TEXTURE_FORMAT_P8 = D3DFORMAT(41);
// Largest edge of a system-memory image.
constexpr UINT TEXTURE_IMAGE_MAX_EDGE = 16384;

// Flags of TEXTURE::Create.
constexpr uint32_t TEXTURE_CREATE_MIPS = 0x1;
constexpr uint32_t TEXTURE_CREATE_BACKBUFFER_FORMAT = 0x4;
constexpr uint32_t TEXTURE_CREATE_ALPHA_FORMAT = 0x8;

// Load flags of TEXTURE::LoadImage and the texture cache.
constexpr uint32_t TEXTURE_LOAD_MIPS = 0x001;
constexpr uint32_t TEXTURE_LOAD_DXT1 = 0x002;
constexpr uint32_t TEXTURE_LOAD_COMMON = 0x004;
constexpr uint32_t TEXTURE_LOAD_ALPHA = 0x008;
constexpr uint32_t TEXTURE_LOAD_MANAGED = 0x010;
constexpr uint32_t TEXTURE_LOAD_SCRATCH = 0x040;
constexpr uint32_t TEXTURE_LOAD_RELOAD = 0x080;
constexpr uint32_t TEXTURE_LOAD_GIVEN_FORMAT = 0x200;

class TEXTURE
{
public:
    TEXTURE() = default;
    // Releases the device object unless the texture is animated (an animated
    // texture's device object belongs to its current frame).
    virtual ~TEXTURE();
    TEXTURE(const TEXTURE&) = delete;
    TEXTURE& operator=(const TEXTURE&) = delete;

    // Per-frame work; nothing for plain textures.
    virtual bool Update(float frameTime);
    // Drops the texture's own reference on its device object (other holders
    // keep theirs) and forgets it; true when there was one.
    virtual bool ReleaseResource();

    bool Create(uint32_t kind, uint32_t flags, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width,
                UINT height, UINT depth);
    // `path` names the file the reader has open (or a disk path without a reader).
    bool LoadImage(uint32_t flags, const char* path, D3DFORMAT format, FILEREADER* reader);
    bool FillColour(float red, float green, float blue, float alpha);
    bool Lock(UINT level, UINT face, const RECT* rect, D3DLOCKED_RECT* locked, DWORD lockFlags = 0);
    bool Unlock(UINT level, UINT face);
    int AddRef() { return ++m_References; }
    int ReleaseRef() { return --m_References; }
    // The texture as a device-independent bitmap file; empty on failure.
    std::vector<uint8_t> SaveToMemory();
    // Blurs blue, green and red of a 32-bit image (A8R8G8B8, X8R8G8B8) with a
    // size x size kernel (rows top to bottom) centred on each texel; texels
    // outside the image are left out and the weights renormalised, so a
    // uniform image stays as it is. Alpha is kept. False (image unchanged)
    // for other formats or when the image cannot be locked.
    bool Convolve(const float* kernel, int size);
    // Writes the image as an uncompressed TGA file (R8G8B8, A8R8G8B8,
    // X8R8G8B8, or P8 with a grey palette) through the system's file layer.
    // Run-length files are refused: no row encoder is settled. False when
    // the format is another, the image cannot be locked, or the file cannot
    // be created or fully written.
    bool SaveTga(bool runLength, const char* name);

    uint32_t GetKind() const { return m_KindFlags & TEXTURE_KIND_MASK; }
    uint32_t GetKindFlags() const { return m_KindFlags; }
    void SetMarks(uint32_t marks) { m_KindFlags |= marks; }
    D3DFORMAT GetFormat() const { return m_Format; }
    int GetReferenceCount() const { return m_References; }
    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    UINT GetDepth() const { return m_Depth; }
    UINT GetBytesPerTexel() const { return m_BytesPerTexel; }
    // What a texture loaded from a file holds of the game's memory.
    uint64_t GetHeldBytes() const { return m_HeldBytes; }
    uint32_t GetLastFrame() const { return m_LastFrame; }
    void SetLastFrame(uint32_t frame) { m_LastFrame = frame; }

    IDirect3DResource9* GetResource() const { return m_Resource; }
    // The device object as a texture of any kind (null for a plain surface).
    IDirect3DBaseTexture9* GetBaseTexture() const;
    IDirect3DTexture9* GetTexture() const;
    IDirect3DCubeTexture9* GetCubeTexture() const;
    IDirect3DVolumeTexture9* GetVolumeTexture() const;
    IDirect3DSurface9* GetSurface() const;

protected:
    // Takes over one reference on a device object of the kind.
    void Adopt(uint32_t kind, IDirect3DResource9* resource);
    void DescribeFormat(D3DFORMAT format);
    // Create without a device: a surface in system memory (the offline
    // compiler runs with no renderer). Other kinds and pools fail.
    void ReturnHeldBytes();
    bool CreateSystemImage(uint32_t kind, uint32_t flags, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width,
                           UINT height, UINT depth);

    IDirect3DResource9* m_Resource = nullptr;
    uint32_t m_KindFlags = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    uint32_t m_LastFrame = 0;
    int32_t m_References = 0;
    UINT m_Width = 0;
    UINT m_Height = 0;
    UINT m_Depth = 0; // volume depth, or bits per pixel of a file texture
    UINT m_BytesPerTexel = 0;
    void* m_MovieTables[2] = {nullptr, nullptr};
    uint64_t m_HeldBytes = 0;
};

// Bits per pixel as the 2D surfaces count them (15 for the 5-5-5 formats).
int BitsPerPixelOfFormat(D3DFORMAT format);
// Bytes of one texel of the formats textures are made in; 0 otherwise.
UINT BytesPerTexelOfFormat(D3DFORMAT format);
// Bytes of a texture's levels (0: the whole chain down to 1 x 1).
uint64_t TextureLevelBytes(D3DFORMAT format, UINT width, UINT height, UINT levels);
// Bytes the loader works in while it makes a texture from a picture.
uint64_t DecodingBytes(const D3DXIMAGE_INFO& info);
// The alpha-capable variant of a format for loaded images.
D3DFORMAT AlphaVariantOfFormat(D3DFORMAT format);
// Writes a colour (bytes 0..255) into one texel of the format; false for
// formats that cannot take it.
bool WriteTexelColour(uint8_t* texel, D3DFORMAT format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
