// TEXTURE as a plain image: system-memory surfaces without a device, the
// blur, and TGA pages read back by the graphics layer's image reader.
#include "render_test_fixture.h"

#include <cstring>
#include <string>

#include "platform/graphics/image_codec.h"
#include "render/texture.h"
#include "tests/support/temp_folder.h"

namespace
{
// Runs a test body with no renderer, as the offline compiler does.
class NO_RENDERER
{
public:
    // The swap is undone in the destructor, so a failed ASSERT that returns early still restores
    // the renderer for later tests. Declare this object first in a test: locals are destroyed in
    // reverse order, so the textures then go away while the global is still null.
    NO_RENDERER() : m_Saved(g_Renderer) { g_Renderer = nullptr; }
    ~NO_RENDERER() { g_Renderer = m_Saved; }

private:
    RENDERER* m_Saved;
};

// Passes on the result of Create, so tests can use it both to build a one-level image and to check
// that a format or size is refused.
bool MakeImage(TEXTURE& texture, D3DFORMAT format, UINT width, UINT height)
{
    return texture.Create(TEXTURE_KIND_SURFACE, 0, format, D3DPOOL_SYSTEMMEM, 0, width, height, 1);
}

// Bytes of one texel (B, G, R, A for 32-bit).
std::vector<uint8_t> Texel(TEXTURE& texture, UINT x, UINT y)
{
    D3DLOCKED_RECT locked = {};
    // A failed lock gives an empty vector, which compares unequal to any expected texel.
    if (!texture.Lock(0, 0, nullptr, &locked))
        return {};
    // Rows are stepped by the pitch, not by width times texel size, because they may be padded: in
    // a 3-wide 24-bit image with pitch 12, texel (2, 1) starts at byte 12 + 6 = 18.
    const uint8_t* at =
        static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + x * texture.GetBytesPerTexel();
    // The bytes are copied out because the locked pointer is valid only until Unlock.
    std::vector<uint8_t> bytes(at, at + texture.GetBytesPerTexel());
    texture.Unlock(0, 0);
    return bytes;
}

// The texel size is taken from the vector, so pass exactly one texel's bytes. A failed ASSERT here
// leaves only this helper, not the calling test.
void SetTexel(TEXTURE& texture, UINT x, UINT y, std::vector<uint8_t> bytes)
{
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(texture.Lock(0, 0, nullptr, &locked));
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + x * bytes.size(),
                bytes.data(), bytes.size());
    texture.Unlock(0, 0);
}

// A 3 x 2 image with a distinct colour in every texel.
void Paint(TEXTURE& texture)
{
    for (UINT y = 0; y < texture.GetHeight(); ++y)
        for (UINT x = 0; x < texture.GetWidth(); ++x)
        {
            std::vector<uint8_t> bytes(texture.GetBytesPerTexel());
            // Channels differ by 3, so a swapped byte order shows up. The largest value, at x 2, y
            // 1, c 3, is 20 + 100 + 9 + 1 = 130, which still fits in a byte.
            for (size_t c = 0; c < bytes.size(); ++c)
                bytes[c] = uint8_t(10 * x + 100 * y + 3 * c + 1);
            SetTexel(texture, x, y, bytes);
        }
}

// Converts char to uint8_t, so file bytes above 127 compare equal to those from Texel.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Five rows of five weights, symmetric about the centre. They sum to 48 rather than 1, so the blur
// has to divide by the weights it used.
const float BLUR[25] = {0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0};
} // namespace

TEST(TEXTURE_IMAGE, SystemMemorySurfaceWithoutDevice)
{
    NO_RENDERER headless;
    TEXTURE page;
    ASSERT_TRUE(MakeImage(page, D3DFMT_X8R8G8B8, 5, 3));
    EXPECT_EQ(page.GetKind(), TEXTURE_KIND_SURFACE);
    EXPECT_EQ(page.GetWidth(), 5u);
    EXPECT_EQ(page.GetBytesPerTexel(), 4u);
    ASSERT_TRUE(page.FillColour(0, 0, 0, 1));
    EXPECT_EQ(Texel(page, 4, 2), (std::vector<uint8_t>{0, 0, 0, 255}));

    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(page.Lock(0, 0, nullptr, &locked));
    EXPECT_GE(locked.Pitch, 20);
    EXPECT_FALSE(page.Lock(0, 0, nullptr, &locked)); // one lock at a time
    EXPECT_TRUE(page.Unlock(0, 0));
    EXPECT_FALSE(page.Unlock(0, 0));

    // 24-bit rows are padded to whole words; 8-bit indices are one byte.
    TEXTURE rgb, indices;
    ASSERT_TRUE(MakeImage(rgb, D3DFMT_R8G8B8, 3, 2));
    ASSERT_TRUE(rgb.Lock(0, 0, nullptr, &locked));
    // Three texels take 9 bytes, rounded up to 12.
    EXPECT_EQ(locked.Pitch, 12);
    rgb.Unlock(0, 0);
    ASSERT_TRUE(MakeImage(indices, TEXTURE_FORMAT_P8, 3, 2));
    EXPECT_EQ(indices.GetBytesPerTexel(), 1u);

    // What needs a device still fails without one.
    TEXTURE refused;
    // Each of these three calls differs in one respect from a creation that works without a
    // device: the kind, the pool, then the flag.
    EXPECT_FALSE(refused.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, 4, 4, 1));
    EXPECT_FALSE(refused.Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 4, 4, 1));
    EXPECT_FALSE(
        refused.Create(TEXTURE_KIND_SURFACE, TEXTURE_CREATE_ALPHA_FORMAT, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, 4, 4, 1));
    EXPECT_FALSE(MakeImage(refused, D3DFMT_DXT1, 4, 4));
    EXPECT_FALSE(MakeImage(refused, D3DFMT_A8R8G8B8, 0, 4));
    EXPECT_FALSE(MakeImage(refused, D3DFMT_A8R8G8B8, TEXTURE_IMAGE_MAX_EDGE + 1, 1));
    // None of the refusals may leave a half-made resource behind.
    EXPECT_EQ(refused.GetResource(), nullptr);
}

TEST(TEXTURE_IMAGE, BlurKeepsUniformImageAndAlpha)
{
    NO_RENDERER headless;
    TEXTURE map;
    ASSERT_TRUE(MakeImage(map, D3DFMT_A8R8G8B8, 7, 6));
    ASSERT_TRUE(map.FillColour(0.2f, 0.6f, 1.0f, 0.0f));
    const std::vector<uint8_t> before = Texel(map, 0, 0);
    ASSERT_TRUE(map.Convolve(BLUR, 5));
    // The loop includes the edges, where the 5 x 5 kernel reaches outside the image. Counting
    // outside texels as black would darken them.
    for (UINT y = 0; y < 6; ++y)
        for (UINT x = 0; x < 7; ++x)
            ASSERT_EQ(Texel(map, x, y), before) << x << ", " << y;
}

TEST(TEXTURE_IMAGE, BlurSpreadsWithRenormalisedBordersAndRefusesOtherFormats)
{
    NO_RENDERER headless;
    TEXTURE map;
    ASSERT_TRUE(MakeImage(map, D3DFMT_X8R8G8B8, 3, 1));
    // The three alphas differ, so blurring alpha along with the colours would be noticed.
    SetTexel(map, 0, 0, {0, 0, 0, 7});
    SetTexel(map, 1, 0, {0, 0, 0, 8});
    SetTexel(map, 2, 0, {255, 90, 30, 9});
    const float box[9] = {0, 0, 0, 1, 2, 1, 0, 0, 0};
    ASSERT_TRUE(map.Convolve(box, 3));
    // Texel 0 sees itself (2) and texel 1 (1): its weights sum to 3, not 4.
    EXPECT_EQ(Texel(map, 0, 0), (std::vector<uint8_t>{0, 0, 0, 7}));
    // Blue is 255 / 4 = 63.75, stored as 64; green 22.5 becomes 23 and red 7.5 becomes 8, so
    // halves round up.
    EXPECT_EQ(Texel(map, 1, 0), (std::vector<uint8_t>{64, 23, 8, 8}));
    // Blue is (2 * 255 + 0) / 3 = 170. Blurring in place would read the already changed 64 from
    // texel 1 and give 191, so the sources must be the original texels.
    EXPECT_EQ(Texel(map, 2, 0), (std::vector<uint8_t>{170, 60, 20, 9}));

    TEXTURE rgb;
    ASSERT_TRUE(MakeImage(rgb, D3DFMT_R8G8B8, 3, 2));
    Paint(rgb);
    const std::vector<uint8_t> corner = Texel(rgb, 2, 1);
    EXPECT_FALSE(rgb.Convolve(BLUR, 5));
    EXPECT_EQ(Texel(rgb, 2, 1), corner);
    EXPECT_FALSE(map.Convolve(nullptr, 5));
    EXPECT_FALSE(map.Convolve(BLUR, 0));
}

TEST(TEXTURE_IMAGE, TgaHeaderAndRowsReadBackEqual)
{
    NO_RENDERER headless;
    TEMP_FOLDER folder;
    struct CASE
    {
        D3DFORMAT format;
        // mapLength is the high byte of a little-endian 16-bit count, so 1 means 256 palette
        // entries.
        uint8_t mapType, imageType, mapLength, bits;
    };
    for (const CASE& c : {CASE{D3DFMT_X8R8G8B8, 0, 2, 0, 32}, CASE{D3DFMT_A8R8G8B8, 0, 2, 0, 32},
                          CASE{D3DFMT_R8G8B8, 0, 2, 0, 24}, CASE{TEXTURE_FORMAT_P8, 1, 1, 1, 8}})
    {
        SCOPED_TRACE(int(c.format));
        TEXTURE page;
        ASSERT_TRUE(MakeImage(page, c.format, 3, 2));
        Paint(page);
        // The system's own paths use "\"; the file layer turns it.
        const std::string name = (folder.Path() / "sub").string();
        std::filesystem::create_directories(name);
        ASSERT_TRUE(page.SaveTga(false, (name + "\\page.tga").c_str()));
        const std::string file = folder.ReadFile("sub/page.tga");
        const size_t palette = c.mapLength ? 768 : 0;
        const size_t bytes = c.bits / 8;
        // The file holds no row padding and nothing after the texels: the 24-bit page is 18 + 18 =
        // 36 bytes, the 8-bit one 18 + 768 + 6 = 792.
        ASSERT_EQ(file.size(), 18 + palette + 6 * bytes);
        const std::string header(file, 0, 18);
        // Built from a list of chars because the header contains zero bytes, which would end a C
        // string. The 24 is the palette entry size, written even without a palette; the final 32
        // sets the bit for a top-left origin.
        EXPECT_EQ(header, std::string({0, char(c.mapType), char(c.imageType), 0, 0, 0, char(c.mapLength), 24, 0, 0,
                                       0, 0, 3, 0, 2, 0, char(c.bits), 32}));
        // Top row first, texels as stored (B, G, R, A for 32-bit).
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 3; ++x)
                EXPECT_EQ(Bytes(file.substr(18 + palette + (y * 3 + x) * bytes, bytes)), Texel(page, x, y));

        IMAGE image;
        ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image));
        EXPECT_EQ(image.info.file, IMAGE_FILE_KIND::TGA);
        ASSERT_EQ(image.argb.size(), 6u);
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 3; ++x)
            {
                const std::vector<uint8_t> t = Texel(page, x, y);
                uint32_t expected = 0;
                // Multiplying copies the index into all three channels: index 21 gives 0xFF151515.
                // Of the other formats, 24-bit texels decode as opaque, while 32-bit ones keep
                // their fourth byte as alpha, even for X8R8G8B8.
                if (bytes == 1)
                    expected = 0xFF000000u | t[0] * 0x010101u; // the grey palette
                else
                    expected = (bytes == 4 ? uint32_t(t[3]) << 24 : 0xFF000000u) | uint32_t(t[2]) << 16 |
                               uint32_t(t[1]) << 8 | t[0];
                EXPECT_EQ(image.argb[y * 3 + x], expected) << x << ", " << y;
            }
    }
}

TEST(TEXTURE_IMAGE, TgaRefusals)
{
    NO_RENDERER headless;
    TEMP_FOLDER folder;
    const std::string name = (folder.Path() / "page.tga").string();
    TEXTURE page, words;
    ASSERT_TRUE(MakeImage(page, D3DFMT_X8R8G8B8, 2, 2));
    EXPECT_FALSE(page.SaveTga(true, name.c_str())); // no run-length encoder
    // The refusal must come before the file is created, so no empty page is left on disk.
    EXPECT_FALSE(std::filesystem::exists(name));
    ASSERT_TRUE(MakeImage(words, D3DFMT_R5G6B5, 2, 2));
    EXPECT_FALSE(words.SaveTga(false, name.c_str()));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(page.SaveTga(false, (folder.Path() / "missing" / "page.tga").string().c_str()));
    TEXTURE empty;
    EXPECT_FALSE(empty.SaveTga(false, name.c_str()));
    // A locked page cannot be locked again for writing.
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(page.Lock(0, 0, nullptr, &locked));
    EXPECT_FALSE(page.SaveTga(false, name.c_str()));
    page.Unlock(0, 0);
    // The same call succeeds once unlocked, which shows the lock was the only obstacle.
    EXPECT_TRUE(page.SaveTga(false, name.c_str()));
}

// With a device the surface comes from it, and the image operations work the same.
class TEXTURE_IMAGE_DEVICE : public RENDERER_TEST
{
};

TEST_F(TEXTURE_IMAGE_DEVICE, SystemMemorySurfaceSavesTga)
{
    TEMP_FOLDER folder;
    TEXTURE page;
    ASSERT_TRUE(MakeImage(page, D3DFMT_X8R8G8B8, 4, 4));
    ASSERT_TRUE(page.FillColour(0, 0, 0, 1));
    SetTexel(page, 1, 2, {10, 20, 30, 255});
    ASSERT_TRUE(page.Convolve(BLUR, 5));
    const std::string name = (folder.Path() / "page.tga").string();
    ASSERT_TRUE(page.SaveTga(false, name.c_str()));
    const std::string file = folder.ReadFile("page.tga");
    IMAGE image;
    ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image));
    ASSERT_EQ(image.argb.size(), 16u);
    const std::vector<uint8_t> t = Texel(page, 1, 2);
    // Guards against a page that is black throughout. The weights inside the image sum to 40 here
    // and the centre is 8, so blue 10 becomes 2.
    EXPECT_NE(t[0], 0);
    EXPECT_EQ(image.argb[2 * 4 + 1], uint32_t(t[3]) << 24 | uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0]);
}
