/*
 * Runs images through the D3DX texture functions and compares the texels that come out: loading
 * from memory and files, saving, format conversion, colour keys, mip chains, procedural fills and
 * surface copies. Test pictures are ARGB words, encoded to a file image or written into a texture,
 * and read back through the fixture's Level helper. Lossless paths must match exactly, while JPG
 * gets a tolerance per channel. Textures, surfaces and buffers are reference counted and released
 * by the test that obtained them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/graphics/d3dx_texture.h"
#include "platform/graphics/image_codec.h"
#include "tests/platform/graphics/d3dx_test_device.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds an opaque picture whose texels tell their position: red is x * 32, green y * 64, blue
// fixed. Texel (3, 2) is 0xFF608040. From row 4 on the green product outgrows its byte and sets
// the lowest bit of red, so row 5 has the green of row 1 with red one higher and the rows still
// differ. The width must stay at 8 or less, because column 8 would repeat column 0.
std::vector<uint32_t> Picture(uint32_t width, uint32_t height)
{
    std::vector<uint32_t> texels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            texels[y * width + x] = 0xFF000000u | ((x * 32) << 16) | ((y * 64) << 8) | 0x40;
    return texels;
}

// Returns the largest difference found in one of the four channels, alpha included. A sum would
// let many small errors look like one large one. For 0xFF102030 and 0xFF142031 the result is 4.
int Distance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

class D3DX_TEXTURE_TEST : public D3DX_DEVICE_TEST {
protected:
    // Reads one mip level as ARGB words whatever the texture's own format. A level that cannot be
    // fetched gives an empty vector, so callers check the size before they index. The surface
    // reference is released here; the texture stays with the caller.
    std::vector<uint32_t> Level(IDirect3DTexture9* texture, UINT level)
    {
        IDirect3DSurface9* surface = nullptr;
        std::vector<uint32_t> texels;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, &surface))) {
            uint32_t w = 0, h = 0;
            D3DXReadSurfaceArgb(surface, nullptr, w, h, texels);
            surface->Release();
        }
        return texels;
    }

    // Creates a managed texture with a single level and writes the texels into it, converted to
    // the given format. Returns null if creation fails; otherwise the caller owns the reference.
    // The vector must hold width * height words.
    IDirect3DTexture9* MakeTexture(const std::vector<uint32_t>& texels, UINT width, UINT height, D3DFORMAT format)
    {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(m_Device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        D3DXWriteSurfaceArgb(surface, nullptr, texels.data(), width, height);
        surface->Release();
        return texture;
    }
};

} // namespace

TEST_F(D3DX_TEXTURE_TEST, LoadsEveryFileKindFromMemory)
{
    std::vector<uint32_t> source = Picture(8, 4);
    struct CASE {
        IMAGE_FILE_KIND kind;
        D3DXIMAGE_FILEFORMAT fileFormat;
        // The format the file itself is reported to have, which is separate from the A8R8G8B8
        // asked for when loading.
        D3DFORMAT infoFormat;
        // JPG is lossy, and a picture this small with steps of 32 and 64 between neighbours
        // suffers visibly from it. The other kinds must come back exact.
        int tolerance;
    } cases[] = {
        {IMAGE_FILE_KIND::BMP, D3DXIFF_BMP, D3DFMT_R8G8B8, 0},   {IMAGE_FILE_KIND::TGA, D3DXIFF_TGA, D3DFMT_R8G8B8, 0},
        {IMAGE_FILE_KIND::PNG, D3DXIFF_PNG, D3DFMT_X8R8G8B8, 0}, {IMAGE_FILE_KIND::DDS, D3DXIFF_DDS, D3DFMT_X8R8G8B8, 0},
        {IMAGE_FILE_KIND::JPG, D3DXIFF_JPG, D3DFMT_X8R8G8B8, 40},
    };
    for (const CASE& c : cases) {
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeImage(c.kind, source.data(), 8, 4, false, file));
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
        EXPECT_EQ(info.Width, 8u);
        EXPECT_EQ(info.Height, 4u);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        EXPECT_EQ(info.Format, c.infoFormat) << int(c.kind);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        IDirect3DTexture9* texture = nullptr;
        // Zero for width and height takes the size from the file, and zero for the levels asks for
        // the full chain: 8 x 4, 4 x 2, 2 x 1, 1 x 1.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), UINT(file.size()), 0, 0, 0, 0,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                      D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture),
                  D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), 4u); // full chain of 8 x 4
        std::vector<uint32_t> top = Level(texture, 0);
        ASSERT_EQ(top.size(), source.size());
        for (size_t i = 0; i < top.size(); ++i)
            EXPECT_LE(Distance(top[i], source[i]), c.tolerance) << int(c.kind) << " " << i;
        EXPECT_EQ(Level(texture, 3).size(), 1u);
        texture->Release();
    }
}

TEST_F(D3DX_TEXTURE_TEST, SavesAndReloadsThroughFiles)
{
    TEMP_FOLDER folder;
    std::vector<uint32_t> source = Picture(8, 8);
    // Half alpha makes it visible whether a file format carries the alpha channel; an opaque
    // picture would pass either way.
    for (auto& texel : source)
        texel = (texel & 0x00FFFFFFu) | 0x80000000u;
    IDirect3DTexture9* texture = MakeTexture(source, 8, 8, D3DFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    const struct {
        D3DXIMAGE_FILEFORMAT format;
        const char* name;
        int tolerance;
        // Whether alpha survives the trip. JPG has no alpha channel, so its texels are expected
        // back opaque.
        bool alpha;
    } cases[] = {{D3DXIFF_BMP, "a.bmp", 0, true}, {D3DXIFF_TGA, "b.TGA", 0, true}, {D3DXIFF_PNG, "c.png", 0, true},
                 {D3DXIFF_DDS, "d.dds", 0, true}, {D3DXIFF_JPG, "e.jpg", 64, false}};
    for (const auto& c : cases) {
        std::string path = (folder.Path() / c.name).string();
        // The format is passed explicitly, so the file name's extension does not have to choose
        // it.
        ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), c.format, texture, nullptr), D3D_OK) << c.name;
        IDirect3DTexture9* back = nullptr;
        // The default size may be rounded up to a power of two, which leaves 8 x 8 as it is. One
        // level is enough, since only the top is compared.
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_Device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &back),
                  D3D_OK)
            << c.name;
        std::vector<uint32_t> texels = Level(back, 0);
        ASSERT_EQ(texels.size(), source.size());
        for (size_t i = 0; i < texels.size(); ++i) {
            uint32_t expected = c.alpha ? source[i] : (source[i] | 0xFF000000u);
            EXPECT_LE(Distance(texels[i], expected), c.tolerance) << c.name << " " << i;
        }
        back->Release();
    }
    ID3DXBuffer* buffer = nullptr;
    // The same save into memory. Only the header is read back here, as the texels were compared
    // above.
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_JPG, texture, nullptr), D3D_OK);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(buffer->GetBufferPointer(), buffer->GetBufferSize(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    buffer->Release();
    texture->Release();
}

TEST_F(D3DX_TEXTURE_TEST, DdsBlocksAndLevelsComeFromTheFile)
{
    std::vector<uint32_t> source = Picture(8, 8);
    std::vector<IMAGE_LEVEL> levels;
    // Two levels are built, 8 x 8 and 4 x 4. A full chain would have four, so the count of 2
    // checked below can only come from the file.
    for (uint32_t size = 8; size >= 4; size /= 2) {
        IMAGE_LEVEL level;
        level.width = level.height = size;
        std::vector<uint32_t> texels = Picture(size, size);
        // DXT1 packs each 4 x 4 block into 8 bytes, so the levels take 32 and 8 bytes.
        level.bytes.resize(ImageLevelSize(IMAGE_PIXEL_FORMAT::DXT1, size, size));
        ConvertFromArgb(IMAGE_PIXEL_FORMAT::DXT1, texels.data(), size, size, level.bytes.data(),
                        ImageRowPitch(IMAGE_PIXEL_FORMAT::DXT1, size));
        levels.push_back(level);
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeDds(IMAGE_PIXEL_FORMAT::DXT1, levels, file));
    IDirect3DTexture9* texture = nullptr;
    // The FROM_FILE values keep the size, level count and format as stored, without rounding or
    // conversion.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), UINT(file.size()), D3DX_FROM_FILE,
                                                  D3DX_FROM_FILE, D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The 16 bytes are the first row of two blocks. The second row starts one pitch further on,
    // and the pitch need not be 16. Equal bytes are what a plain copy of the blocks gives.
    EXPECT_EQ(std::memcmp(locked.pBits, levels[0].bytes.data(), 16), 0);
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(D3DX_TEXTURE_TEST, ConvertsIntoSixteenBitFormatsAndKeysColours)
{
    std::vector<uint32_t> source = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::PNG, source.data(), 2, 2, false, file));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), UINT(file.size()), 0, 0, 1, 0, D3DFMT_R5G6B5,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  &texture),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // R5G6B5 keeps five bits of red at the top and six of green in the middle, so full red is
    // 0xF800 and full green 0x07E0. Both texels lie in the first row, so the pitch plays no part.
    EXPECT_EQ(static_cast<const uint16_t*>(locked.pBits)[0], 0xF800);
    EXPECT_EQ(static_cast<const uint16_t*>(locked.pBits)[1], 0x07E0);
    texture->UnlockRect(0);
    texture->Release();

    // The key colour (white) turns transparent black; the texture takes an alpha format.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), UINT(file.size()), 0, 0, 1, 0,
                                                  D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0xFFFFFFFF, nullptr, nullptr, &texture),
              D3D_OK);
    std::vector<uint32_t> texels = Level(texture, 0);
    ASSERT_EQ(texels.size(), 4u);
    // The fourth texel is opaque white and matches the key in its alpha as well. Reading it back
    // as 0 needs a format that stores alpha, although X8R8G8B8 was asked for.
    EXPECT_EQ(texels[3], 0u);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    texture->Release();
}

TEST_F(D3DX_TEXTURE_TEST, BadInputFails)
{
    // A pointer that is neither null nor valid, and is not followed. It shows that a failed load
    // sets the output to null instead of leaving it alone.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileA(m_Device, "no\\such\\file.png", &texture), D3DERR_NOTFOUND);
    EXPECT_EQ(texture, nullptr);
    // The BMP signature is right, but ten bytes are fewer than the 14 of a BMP file header.
    const uint8_t junk[] = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_NE(D3DXCreateTextureFromFileInMemory(m_Device, junk, sizeof(junk), &texture), D3D_OK);
    EXPECT_EQ(texture, nullptr);
    D3DXIMAGE_INFO info{};
    EXPECT_NE(D3DXGetImageInfoFromFileInMemory(junk, sizeof(junk), &info), D3D_OK);

    // A 16-bit grey map is not a kind the loader reads, whatever its name says;
    // a BMP cut short is refused rather than padded.
    TEMP_FOLDER folder;
    // The maximum of 65535 makes each grey sample two bytes wide, so the 2 x 2 map needs the eight
    // bytes that follow its header.
    std::string pgm = std::string("P5\n2 2\n65535\n") + std::string(8, '\x7f');
    // The length of 30 is given because the literal holds zero bytes and would otherwise end at
    // the first one. Headers take 54 bytes and two rows of 6, padded to 8, take 16, which makes
    // the 70 (0x46) the file declares. Only 30 + 24 + 15 = 69 are written, one short.
    std::string bmp = std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 30) +
                      std::string(24 + 15, '\0');
    for (const auto& [name, bytes] : {std::pair{"grey.pgm", pgm}, std::pair{"grey.tga", pgm}, std::pair{"short.bmp", bmp}}) {
        std::string path = folder.WriteFile(name, bytes).string();
        // Set again on each pass, since the load before it has left the pointer null.
        texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileExA(m_Device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, &texture),
                  D3DXERR_INVALIDDATA)
            << name;
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3DXERR_INVALIDDATA) << name;
    }
}

namespace {
// Fill callback that raises the horizontal coordinate to the exponent behind data and puts the
// result in all four channels. The coordinate is a texel centre between 0 and 1; the texel size is
// not needed. The caller must pass a pointer to a float.
void Power(D3DXVECTOR4* out, const D3DXVECTOR2* coordinate, const D3DXVECTOR2*, void* data)
{
    float v = std::pow(coordinate->x, *static_cast<float*>(data));
    *out = D3DXVECTOR4(v, v, v, v);
}
} // namespace

TEST_F(D3DX_TEXTURE_TEST, FillsEveryLevelAndRebuildsMips)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(m_Device, 64, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    // The chain halves the longer side from 64 down to 1, which takes seven levels, while the
    // height stops at 1 after three.
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    float exponent = 16.0f;
    ASSERT_EQ(D3DXFillTexture(texture, Power, &exponent), D3D_OK);
    std::vector<uint32_t> top = Level(texture, 0);
    ASSERT_EQ(top.size(), 256u);
    EXPECT_EQ(top[63], 0xE1E1E1E1u); // (63.5 / 64)^16 = 0.882 -> 225
    EXPECT_EQ(top[0], 0u);
    std::vector<uint32_t> last = Level(texture, 6);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], 0u); // the 1 x 1 level samples u = 0.5: 0.5^16 rounds to 0
    texture->Release();

    // Two black and two white texels, all opaque. The box average of a colour channel is 510 / 4 =
    // 127.5, which rounds up to 0x80, and alpha stays 0xFF.
    std::vector<uint32_t> square = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    IDirect3DTexture9* chain = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    chain->GetSurfaceLevel(0, &surface);
    ASSERT_TRUE(D3DXWriteSurfaceArgb(surface, nullptr, square.data(), 2, 2));
    surface->Release();
    // Level 0 is the source and the level below it is rebuilt from it. The null stands for a
    // palette, which this format does not use.
    ASSERT_EQ(D3DXFilterTexture(chain, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    EXPECT_EQ(Level(chain, 1), std::vector<uint32_t>{0xFF808080u});
    chain->Release();
}

TEST_F(D3DX_TEXTURE_TEST, LoadsSurfacesFromSurfacesAndRenderTargets)
{
    std::vector<uint32_t> source = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* small = MakeTexture(source, 2, 2, D3DFMT_A8R8G8B8);
    ASSERT_NE(small, nullptr);
    IDirect3DSurface9* from = nullptr;
    small->GetSurfaceLevel(0, &from);
    IDirect3DSurface9* to = nullptr;
    ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &to, nullptr), D3D_OK);
    // Null rectangles mean whole surfaces, so 2 x 2 is stretched to 4 x 4. Point filtering repeats
    // texels without blending: index 5 is (1, 1) and takes source (0, 0), index 15 is (3, 3) and
    // takes source (1, 1).
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> texels;
    ASSERT_TRUE(D3DXReadSurfaceArgb(to, nullptr, w, h, texels));
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[5], 0xFFFF0000u);
    EXPECT_EQ(texels[15], 0xFFFFFFFFu);
    to->Release();
    from->Release();
    small->Release();

    // A render target is read back through the device when saved.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    // A render target in the default pool cannot be locked and written like the managed textures
    // above, so the device fills it.
    ASSERT_EQ(m_Device->ColorFill(level, nullptr, 0xFF2040C0), D3D_OK);
    level->Release();
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_PNG, target, nullptr), D3D_OK);
    IMAGE image;
    ASSERT_TRUE(DecodeImage(static_cast<const uint8_t*>(buffer->GetBufferPointer()), buffer->GetBufferSize(), image));
    // The target has no alpha channel, so its texels must be saved as opaque.
    EXPECT_EQ(image.argb[0], 0xFF2040C0u);
    buffer->Release();
    target->Release();
}
