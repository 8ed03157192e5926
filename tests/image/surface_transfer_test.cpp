/*
 * Checks the copying of pixels between DirectDraw surfaces, packed DIBs, the clipboard, Direct3D
 * textures and Direct3D surfaces. The tests write known bytes through a lock, run one transfer,
 * then read single pixels back and compare them in memory order, blue first. File-level helpers do
 * this for surfaces, and the texture fixture has its own for 32-bit textures. The clipboard and
 * the global graphics library are shared between tests, so the fixtures reset them around each
 * test. Textures must be gone before the device fixture is torn down.
 */
#include "image/surface_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/clipboard.h"
#include "render/texture.h"
#include "tests/image/display_fixture.h"
#include "tests/render/render_test_fixture.h"

namespace
{
// Sets a pixel of a locked-on-demand surface from its bytes.
void Put(SURFACE& surface, int x, int y, const std::vector<uint8_t>& bytes)
{
    // A failed assertion leaves only this helper, and the calling test carries on. Fatal
    // assertions need a void function, which is why Get tests the lock with a plain if.
    ASSERT_EQ(surface.Lock(), 1);
    // The pitch may be wider than the visible row, so rows are stepped by pitch and not by width.
    // The caller passes exactly one pixel's bytes: three for 24 bits, four for 32.
    std::memcpy(surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel, bytes.data(), bytes.size());
    surface.Unlock();
}

// Returns as many bytes as the surface has per pixel, so expected values must have that length
// too. If the lock fails the bytes stay zero.
std::vector<uint8_t> Get(SURFACE& surface, int x, int y)
{
    std::vector<uint8_t> bytes(size_t(surface.m_BytesPerPixel));
    if (surface.Lock())
    {
        std::memcpy(bytes.data(), surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel, bytes.size());
        surface.Unlock();
    }
    return bytes;
}

void Fill(SURFACE& surface, uint8_t value)
{
    ASSERT_EQ(surface.Lock(), 1);
    // Covers whole rows including the padding, so every byte of every pixel has the value, the
    // fourth byte of 32-bit pixels too.
    std::memset(surface.m_Pixels, value, size_t(surface.m_Pitch) * size_t(surface.m_Height));
    surface.Unlock();
}

// A 24-bit surface whose pixel (x, y) is (blue x, green y, red 0x80).
std::unique_ptr<SURFACE> Gradient(int width, int height)
{
    // Each pixel encodes its own position, so a flipped, shifted or badly padded row shows up as a
    // wrong value. Coordinates are cut to a byte and repeat after 255.
    auto surface = std::make_unique<SURFACE>();
    EXPECT_EQ(surface->Create(SURFACE_FORMAT_24, width, height), 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Put(*surface, x, y, {uint8_t(x), uint8_t(y), 0x80});
    return surface;
}

class TRANSFER_TEST : public DISPLAY_TEST
{
protected:
    // Clears the clipboard before the base fixture goes, so that one test's data is not found by
    // the next.
    void TearDown() override
    {
        ResetClipboardForTests();
        DISPLAY_TEST::TearDown();
    }
};
} // namespace

TEST_F(TRANSFER_TEST, CreateDibPacksRowsOfThreeBytesPaddedToFour)
{
    struct CASE
    {
        int width, height;
        bool topDown;
        size_t bytes;
    };
    // Size is a 40-byte header plus height times the padded row. Width 3 needs 9 bytes, padded to
    // 12; width 10 needs 30, padded to 32, giving 40 + 2 * 32 = 104; width 1 needs 3, padded to 4,
    // giving 44. Row order does not change the size.
    const CASE cases[] = {{3, 2, false, 40 + 2 * 12}, {10, 2, false, 104}, {10, 2, true, 104}, {1, 1, false, 44}};
    for (const CASE& test : cases)
    {
        std::unique_ptr<SURFACE> surface = Gradient(test.width, test.height);
        HGLOBAL dib = surface->CreateDib(test.topDown);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(GlobalSize(dib), test.bytes);
        EXPECT_EQ(PackedDibBytes(test.width, test.height), test.bytes);
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
        ASSERT_NE(bytes, nullptr);
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes, sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, test.width);
        // A negative height is how a DIB header marks its rows as running from the top down.
        EXPECT_EQ(header.biHeight, test.topDown ? -test.height : test.height);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, BI_RGB);
        // Adding 3 and clearing the low two bits rounds up to a multiple of four: 30 becomes 33,
        // then 32, while 9 becomes 12 and stays there.
        const size_t rowBytes = (size_t(test.width) * 3 + 3) & ~size_t(3);
        for (int row = 0; row < test.height; ++row)
        {
            // In a bottom-up DIB the first stored row is the last of the image: with height 2, row
            // 0 holds y = 1.
            const int y = test.topDown ? row : test.height - 1 - row;
            for (int x = 0; x < test.width; ++x)
            {
                // Pixels follow the header directly, since a 24-bit DIB of this kind has no colour
                // table.
                const uint8_t* pixel = bytes + 40 + row * rowBytes + x * 3;
                EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), (std::vector<uint8_t>{uint8_t(x), uint8_t(y), 0x80}))
                    << test.width << "x" << test.height << " at " << x << "," << y;
            }
        }
        GlobalUnlock(dib);
        // The handle from CreateDib belongs to the caller, unlike one fetched from the clipboard.
        GlobalFree(dib);
    }
    SURFACE never;
    EXPECT_EQ(never.CreateDib(false), nullptr);
}

TEST_F(TRANSFER_TEST, ASurfaceGoesToTheClipboardAsA104ByteDib)
{
    std::unique_ptr<SURFACE> surface = Gradient(10, 2);
    ASSERT_TRUE(surface->CopyToClipboard());
    // Clipboard data can be fetched only while the clipboard is open, and the handle may be used
    // only until it is closed.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    HANDLE data = GetClipboardData(CF_DIB);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalSize(data), 104u);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
    ASSERT_NE(bytes, nullptr);
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    EXPECT_EQ(header.biWidth, 10);
    EXPECT_EQ(header.biHeight, 2); // bottom-up
    EXPECT_EQ(header.biBitCount, 24);
    // The bottom row first: row y = 1.
    for (int x = 0; x < 10; ++x)
    {
        // Blue carries x and green carries y. The second stored row starts 32 bytes after the
        // first, so its green bytes are 0, for y = 0.
        EXPECT_EQ(bytes[40 + x * 3], x);
        EXPECT_EQ(bytes[40 + x * 3 + 1], 1);
        EXPECT_EQ(bytes[40 + 32 + x * 3 + 1], 0);
    }
    // Ten pixels fill bytes 0 to 29 of the row; byte 30 is the first of the two padding bytes.
    EXPECT_EQ(bytes[40 + 30], 0); // padding
    // Unlocked but not freed: the clipboard owns this memory.
    GlobalUnlock(data);
    CloseClipboard();

    SURFACE never;
    EXPECT_FALSE(never.CopyToClipboard());
    EXPECT_FALSE(CopyBitmapToClipboard(nullptr, 10, 2));
}

TEST_F(TRANSFER_TEST, StretchDrawScalesAndPicksTheSourceRectangle)
{
    // Top row red, bottom row blue.
    auto source = std::make_unique<SURFACE>();
    ASSERT_EQ(source->Create(SURFACE_FORMAT_32, 2, 2), 1);
    for (int x = 0; x < 2; ++x)
    {
        // Bytes run blue, green, red, unused, so this is pure red and the next line pure blue.
        Put(*source, x, 0, {0, 0, 0xFF, 0});
        Put(*source, x, 1, {0xFF, 0, 0, 0});
    }
    SURFACE destination;
    ASSERT_EQ(destination.Create(SURFACE_FORMAT_24, 4, 4), 1);
    Fill(destination, 0);
    // -1 sizes: the whole source onto the whole destination.
    ASSERT_EQ(destination.StretchDraw(source.get(), 0, 0, -1, -1, 0, 0, -1, -1), 1);
    // Doubling 2x2 to 4x4 turns each source pixel into a 2x2 block, so y 0 and 1 are red and y 2
    // and 3 blue. The exact comparison leaves no room for blending at the seam.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Get(destination, x, y), (y < 2 ? std::vector<uint8_t>{0, 0, 0xFF} : std::vector<uint8_t>{0xFF, 0, 0}))
                << x << "," << y;
    // The source's bottom row alone (source y 1, height 1), into the top half.
    Fill(destination, 0);
    // The destination rectangle comes first, as x, y, width, height, then the source rectangle in
    // the same order.
    ASSERT_EQ(destination.StretchDraw(source.get(), 0, 0, 4, 2, 0, 1, 2, 1), 1);
    EXPECT_EQ(Get(destination, 3, 1), (std::vector<uint8_t>{0xFF, 0, 0}));
    EXPECT_EQ(Get(destination, 0, 0), (std::vector<uint8_t>{0xFF, 0, 0}));
    // Row 2 lies just below the 4x2 target and must keep the black of the fill.
    EXPECT_EQ(Get(destination, 0, 2), (std::vector<uint8_t>{0, 0, 0}));
    // A surface drawn onto itself.
    EXPECT_EQ(source->StretchDraw(source.get(), 0, 0, -1, -1, 0, 0, -1, -1), 1);

    SURFACE never;
    EXPECT_EQ(never.StretchDraw(source.get(), 0, 0, -1, -1, 0, 0, -1, -1), 0);
    EXPECT_EQ(destination.StretchDraw(nullptr, 0, 0, -1, -1, 0, 0, -1, -1), 0);
}

namespace
{
// A renderer on the headless device and the display beside it.
class TEXTURE_TRANSFER_TEST : public RENDERER_TEST
{
protected:
    // A skip in the base SetUp returns only from that function, so it has to be tested again here
    // before anything is initialised. The display settings are put in place before Initialise.
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        if (IsSkipped())
            return;
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(64, 48);
        ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
    }
    void TearDown() override
    {
        // Textures go first, while the base fixture still holds the renderer. GoogleTest calls
        // TearDown after a skipped or failed SetUp as well, so these steps must cope with a
        // partial set-up.
        m_Textures.clear();
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        RENDERER_TEST::TearDown();
    }
    // The fixture keeps ownership and the returned pointer stays valid until TearDown: the vector
    // holds unique_ptrs, so its growth does not move the textures. Returns null if Create fails,
    // which callers must check.
    TEXTURE* MakeTexture(D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width, UINT height)
    {
        auto texture = std::make_unique<TEXTURE>();
        if (!texture->Create(TEXTURE_KIND_TEXTURE, 0, format, pool, usage, width, height, 0))
            return nullptr;
        m_Textures.push_back(std::move(texture));
        return m_Textures.back().get();
    }
    // Texel (x, y) of level 0 as B, G, R, A bytes.
    static std::vector<uint8_t> Texel(TEXTURE* texture, int x, int y)
    {
        // Fits only formats of four bytes per texel in textures that can be locked. A failed lock
        // gives four zeros.
        D3DLOCKED_RECT locked{};
        std::vector<uint8_t> bytes(4, 0);
        if (SUCCEEDED(texture->GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        {
            std::memcpy(bytes.data(), static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            texture->GetTexture()->UnlockRect(0);
        }
        return bytes;
    }
    // Sets the visible part of each row of level 0, at four bytes per texel, and steps by the
    // pitch the lock reports.
    static void FillTexture(TEXTURE* texture, uint8_t value)
    {
        D3DLOCKED_RECT locked{};
        D3DSURFACE_DESC description{};
        texture->GetTexture()->GetLevelDesc(0, &description);
        ASSERT_TRUE(SUCCEEDED(texture->GetTexture()->LockRect(0, &locked, nullptr, 0)));
        for (UINT y = 0; y < description.Height; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, value, description.Width * 4);
        texture->GetTexture()->UnlockRect(0);
    }
    std::vector<std::unique_ptr<TEXTURE>> m_Textures;
};
} // namespace

TEST_F(TEXTURE_TRANSFER_TEST, A565SurfaceGoesIntoAnArgbTextureAndOnScreen)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_16 | SURFACE_LAYOUT_565, 8, 8), 1);
    ASSERT_EQ(surface.Lock(), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // In 5-6-5 red takes the top five bits, hence 0xF800. The word is stored low byte
            // first below.
            const uint16_t word = x < 4 ? 0xFFFF : 0xF800; // white left, red right
            surface.m_Pixels[y * surface.m_Pitch + x * 2] = uint8_t(word);
            surface.m_Pixels[y * surface.m_Pitch + x * 2 + 1] = uint8_t(word >> 8);
        }
    surface.Unlock();
    TEXTURE* texture = MakeTexture(D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8, 8);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(CopyTextureFromSurface(texture, &surface, nullptr, true));
    // Channels are widened by shifting alone: 31 * 8 = 248 for red and blue, 63 * 4 = 252 for
    // green. Repeating the high bits would give 255 instead. Alpha, which the source lacks, comes
    // out opaque.
    EXPECT_EQ(Texel(texture, 0, 0), (std::vector<uint8_t>{248, 252, 248, 255}));
    EXPECT_EQ(Texel(texture, 7, 7), (std::vector<uint8_t>{0, 0, 248, 255}));
    // The copy must give back any lock it took on the source.
    EXPECT_FALSE(surface.IsLocked());

    m_Renderer->m_ClearColour = 0xFF000000;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    ASSERT_TRUE(m_Renderer->Clear(0));
    // Eight texels over 160 pixels make each 20 wide, so white meets red at x = 80. The two areas
    // counted below stay 14 pixels clear of that seam.
    const RECT destination = {0, 0, 160, 80};
    ASSERT_EQ(m_Renderer->DrawTextureRect(texture, &destination, nullptr, nullptr, false, false), 1);
    m_Renderer->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
    // Away from the column where filtering mixes the halves (and the wrapped edges).
    EXPECT_GE(CountNear(pixels, 14, 14, 66, 66, 0xF8FCF8), Area(14, 14, 66, 66) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 94, 14, 146, 66, 0xF80000), Area(94, 14, 146, 66) * 95 / 100);
    // Outside the drawn rectangle there is only the clear colour, so here the full area must match
    // and not just 95 percent.
    EXPECT_EQ(CountNear(pixels, 170, 90, 300, 200, 0x000000), Area(170, 90, 300, 200));
}

TEST_F(TEXTURE_TRANSFER_TEST, CopyFromSurfaceClipsToBothAndReportsFailure)
{
    TEXTURE* texture = MakeTexture(D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8, 8);
    ASSERT_NE(texture, nullptr);
    SURFACE small;
    ASSERT_EQ(small.Create(SURFACE_FORMAT_32, 2, 2), 1);
    Fill(small, 0x11);

    // A rectangle larger than the surface takes only the surface's pixels.
    FillTexture(texture, 0xEE);
    // The rectangle is a place in the texture with right and bottom excluded. Its 5x5 area is cut
    // to the 2x2 surface, so texels (1,1) to (2,2) change and (3,1), (1,3) and (0,0) keep 0xEE.
    const RECT wide = {1, 1, 6, 6};
    ASSERT_TRUE(CopyTextureFromSurface(texture, &small, &wide, false));
    // The surface's fourth byte is 0x11 too, yet the alpha arrives as 0xFF: it is forced opaque,
    // not copied.
    EXPECT_EQ(Texel(texture, 1, 1), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0xFF}));
    EXPECT_EQ(Texel(texture, 2, 2), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0xFF}));
    EXPECT_EQ(Texel(texture, 3, 1), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Texel(texture, 1, 3), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Texel(texture, 0, 0), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));

    // A surface larger than the texture gives the part that fits.
    SURFACE large;
    ASSERT_EQ(large.Create(SURFACE_FORMAT_32, 12, 12), 1);
    Fill(large, 0x22);
    ASSERT_TRUE(CopyTextureFromSurface(texture, &large, nullptr, true));
    EXPECT_EQ(Texel(texture, 7, 7), (std::vector<uint8_t>{0x22, 0x22, 0x22, 0xFF}));

    // Nothing left inside the texture, no surface, no texture, or a surface
    // that cannot be locked: failure, with the texture untouched.
    FillTexture(texture, 0xEE);
    // Left is 8, the texture's width, so clipping leaves no columns.
    const RECT outside = {8, 0, 10, 2};
    EXPECT_FALSE(CopyTextureFromSurface(texture, &small, &outside, false));
    EXPECT_FALSE(CopyTextureFromSurface(texture, nullptr, nullptr, false));
    EXPECT_FALSE(CopyTextureFromSurface(nullptr, &small, nullptr, false));
    SURFACE released;
    ASSERT_EQ(released.Create(SURFACE_FORMAT_32, 2, 2), 1);
    released.Release();
    // The size is set by hand after Release so that the rectangle is not empty and the missing
    // surface itself has to cause the failure.
    released.m_Width = released.m_Height = 2;
    EXPECT_FALSE(CopyTextureFromSurface(texture, &released, nullptr, false));
    EXPECT_EQ(Texel(texture, 0, 0), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(TEXTURE_TRANSFER_TEST, TexturesReturnIntoSurfaces)
{
    // A managed texture into a surface never created: 32 bits, the texture's size.
    TEXTURE* texture = MakeTexture(D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 6, 4);
    ASSERT_NE(texture, nullptr);
    FillTexture(texture, 0x40);
    SURFACE fresh;
    ASSERT_TRUE(CopyTextureToSurface(texture, &fresh, nullptr));
    EXPECT_EQ(fresh.m_State & 0xFF, 0x04u);
    EXPECT_EQ(fresh.m_Width, 6);
    EXPECT_EQ(fresh.m_Height, 4);
    // The texture's alpha was 0x40 like its other bytes, but the surface receives 0xFF.
    EXPECT_EQ(Get(fresh, 5, 3), (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF}));

    // A render target: read through the device's copy of its data.
    TEXTURE* target = MakeTexture(D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 8, 8);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* level = nullptr;
    ASSERT_TRUE(SUCCEEDED(target->GetTexture()->GetSurfaceLevel(0, &level)));
    ASSERT_TRUE(SUCCEEDED(Device()->ColorFill(level, nullptr, 0xFF3366CC)));
    // GetSurfaceLevel adds a reference, which has to be given back here.
    level->Release();
    SURFACE back;
    ASSERT_EQ(back.Create(SURFACE_FORMAT_16 | SURFACE_LAYOUT_565, 4, 4), 1);
    // The target has one colour throughout, so the result does not depend on which of the 8x8
    // texels land in the 4x4 surface.
    ASSERT_TRUE(ReadTextureIntoSurface(target->GetTexture(), &back, nullptr));
    const uint16_t expected = Pack565(0x33, 0x66, 0xCC);
    EXPECT_EQ(Get(back, 3, 3), (std::vector<uint8_t>{uint8_t(expected), uint8_t(expected >> 8)}));

    // A default-pool texture that is no render target goes through a load.
    TEXTURE* plain = MakeTexture(D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, 0, 4, 4);
    // If the device refuses this kind of texture, the step is passed over and the test does not
    // fail.
    if (plain)
    {
        IDirect3DSurface9* plainLevel = nullptr;
        ASSERT_TRUE(SUCCEEDED(plain->GetTexture()->GetSurfaceLevel(0, &plainLevel)));
        ASSERT_TRUE(SUCCEEDED(Device()->ColorFill(plainLevel, nullptr, 0xFF102030)));
        plainLevel->Release();
        SURFACE wide;
        ASSERT_TRUE(CopyTextureToSurface(plain, &wide, nullptr));
        EXPECT_EQ(Get(wide, 0, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}));
    }

    // A rectangle beyond the surface is cut to it.
    SURFACE tiny;
    ASSERT_EQ(tiny.Create(SURFACE_FORMAT_24, 2, 2), 1);
    // The 6x4 rectangle covers the whole texture but only 2x2 pixels fit. At 24 bits there is no
    // alpha byte to compare.
    const RECT rect = {0, 0, 6, 4};
    ASSERT_TRUE(ReadTextureIntoSurface(texture->GetTexture(), &tiny, &rect));
    EXPECT_EQ(Get(tiny, 1, 1), (std::vector<uint8_t>{0x40, 0x40, 0x40}));
    SURFACE none;
    EXPECT_FALSE(CopyTextureToSurface(nullptr, &none, nullptr));
}

TEST_F(TEXTURE_TRANSFER_TEST, Direct3DSurfacesCopyIntoDirectDrawSurfaces)
{
    IDirect3DSurface9* source = nullptr;
    ASSERT_TRUE(SUCCEEDED(
        Device()->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr)));
    D3DLOCKED_RECT locked{};
    ASSERT_TRUE(SUCCEEDED(source->LockRect(&locked, nullptr, 0)));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
            // Blue follows x and green follows y in steps of 64, so the largest value is 3 * 64 =
            // 192 and still fits a byte.
            texel[0] = uint8_t(x * 64), texel[1] = uint8_t(y * 64), texel[2] = 0xFF, texel[3] = 0;
        }
    source->UnlockRect();

    // Into a 5-5-5 surface: packed as 5-5-5, not as 5-6-5.
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_16, 3, 3), 1);
    Fill(surface, 0);
    const RECT rect = {1, 1, 4, 4};
    ASSERT_TRUE(CopyDirect3DSurface(source, surface.m_Surface, &rect));
    // The rectangle starts at (1,1), so surface pixel (0,0) takes source texel (1,1), with green
    // and blue both 64. Pixel (2,2) takes texel (3,3), where both are 192.
    const uint16_t expected = Pack555(0xFF, 64, 64);
    EXPECT_EQ(Get(surface, 0, 0), (std::vector<uint8_t>{uint8_t(expected), uint8_t(expected >> 8)}));
    const uint16_t last = Pack555(0xFF, 192, 192);
    EXPECT_EQ(Get(surface, 2, 2), (std::vector<uint8_t>{uint8_t(last), uint8_t(last >> 8)}));

    // The whole surface into a smaller one is cut to it.
    SURFACE wide;
    ASSERT_EQ(wide.Create(SURFACE_FORMAT_32, 2, 2), 1);
    ASSERT_TRUE(CopyDirect3DSurface(source, wide.m_Surface, nullptr));
    // Texel (1,1) again gives 64 and 64. The unused fourth byte was written as 0 and must come out
    // as 0xFF.
    EXPECT_EQ(Get(wide, 1, 1), (std::vector<uint8_t>{64, 64, 0xFF, 0xFF}));
    source->Release();

    // A render target goes through a copy of its own format.
    IDirect3DSurface9* target = nullptr;
    ASSERT_TRUE(SUCCEEDED(Device()->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                       nullptr)));
    ASSERT_TRUE(SUCCEEDED(Device()->ColorFill(target, nullptr, 0xFF112233)));
    // The destination still holds the previous copy's pixels, so finding the fill colour proves
    // that they were overwritten.
    ASSERT_TRUE(CopyDirect3DSurface(target, wide.m_Surface, nullptr));
    EXPECT_EQ(Get(wide, 0, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF}));
    target->Release();
}
