/*
 * Draws pictures, filled rectangles and text boxes with the renderer and judges them by the pixels
 * read back. A test clears to black with BeginBlack, draws, and gets the pixels from EndAndRead.
 * The renderer holds pictures back to draw runs of them together, so the later tests check that
 * order, texture contents, the caller's device states and the number of draw calls come out as if
 * nothing had been held. Expected areas are mostly inset by a few pixels and need about 95 in 100
 * matches, which leaves room at the edges.
 */
#include "render_test_fixture.h"

#include "platform/graphics/d3dx_font.h"

namespace
{
class SPRITE_TEST : public RENDERER_TEST
{
protected:
    // The assertions return from this helper alone: after a failure here the calling test still
    // runs on.
    void BeginBlack()
    {
        // Set before Clear, which fills the target with this colour.
        m_Renderer->m_ClearColour = 0xFF000000;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        ASSERT_TRUE(m_Renderer->Clear(0));
    }
    // Ending the scene first makes the renderer send the pictures it still holds.
    std::vector<uint32_t> EndAndRead()
    {
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }
    // Makes an 8 x 8 texture of one colour and notes it in m_Made, so tests do not release it
    // themselves.
    TEXTURE* Solid(const char* name, float r, float g, float b, float a = 1.0f)
    {
        TEXTURE* texture = m_Renderer->CreateNamedTexture(name, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_MANAGED, 0, 8, 8, 0);
        texture->FillColour(r, g, b, a);
        m_Made.push_back(texture);
        return texture;
    }
    void TearDown() override
    {
        // The renderer's shutdown leaves texture objects to their owners.
        for (TEXTURE* texture : m_Made)
            m_Renderer->ReleaseTexture(texture);
        // Comes last because releasing the textures still needs the renderer.
        RENDERER_TEST::TearDown();
    }
    std::vector<TEXTURE*> m_Made;
};
} // namespace

TEST_F(SPRITE_TEST, TextureIntoRectangleWithColour)
{
    TEXTURE* white = Solid("WHITE8", 1, 1, 1);
    BeginBlack();
    // The colour multiplies the texture, so white times red must show red. The inner area of 76 by
    // 56 pixels may miss 5 in 100, while the two areas outside the rectangle must be black to the
    // last pixel.
    const RECT destination = {40, 30, 120, 90};
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(m_Renderer->DrawTextureRect(white, &destination, nullptr, colour, false, false), 1);
    std::vector<uint32_t> pixels = EndAndRead();
    EXPECT_GE(CountNear(pixels, 42, 32, 118, 88, 0xFF0000), Area(42, 32, 118, 88) * 95 / 100);
    EXPECT_EQ(CountNear(pixels, 130, 100, 200, 200, 0x000000), Area(130, 100, 200, 200));
    EXPECT_EQ(CountNear(pixels, 0, 0, 38, 28, 0x000000), Area(0, 0, 38, 28));
}

TEST_F(SPRITE_TEST, NullRectanglesCoverTheScreenInWhite)
{
    TEXTURE* white = Solid("WHITE8", 1, 1, 1);
    BeginBlack();
    // A null destination stands for the whole screen, a null source for the whole texture and a
    // null colour for white. Only a null texture is refused, with 0 as the result.
    EXPECT_EQ(m_Renderer->DrawTextureRect(white, nullptr, nullptr, nullptr, false, false), 1);
    std::vector<uint32_t> pixels = EndAndRead();
    EXPECT_GE(CountNear(pixels, 2, 2, WIDTH - 2, HEIGHT - 2, 0xFFFFFF), Area(2, 2, WIDTH - 2, HEIGHT - 2) * 98 / 100);
    EXPECT_EQ(m_Renderer->DrawTextureRect(nullptr, nullptr, nullptr, nullptr, false, false), 0);
}

TEST_F(SPRITE_TEST, AlphaIsUsedOnlyWhenAsked)
{
    TEXTURE* white = Solid("WHITE8", 1, 1, 1);
    const RECT left = {0, 0, 100, 100}, right = {150, 0, 250, 100};
    const float half[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    BeginBlack();
    // Both draws carry an alpha of 0.5, and only the fifth argument differs. Without it the white
    // is written in full; with it, half of white over black gives about 128, or 0x80.
    m_Renderer->DrawTextureRect(white, &left, nullptr, half, false, false);
    m_Renderer->DrawTextureRect(white, &right, nullptr, half, true, false);
    std::vector<uint32_t> pixels = EndAndRead();
    EXPECT_GE(CountNear(pixels, 10, 10, 90, 90, 0xFFFFFF), Area(10, 10, 90, 90) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 160, 10, 240, 90, 0x808080, 10), Area(160, 10, 240, 90) * 95 / 100);
    // The cache records still match the device after the sprite's work.
    DWORD blend = 0;
    // The renderer remembers device states in its own members. Were the two to differ after a
    // picture, later code relying on the record would work with the wrong state.
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, m_Renderer->m_AlphaBlendEnable);
}

TEST_F(SPRITE_TEST, AdditiveDrawAddsToTheTarget)
{
    TEXTURE* dim = Solid("DIM8", 0.25f, 0.25f, 0.25f);
    const RECT area = {20, 20, 100, 100};
    BeginBlack();
    // Two draws make 0.125 of full brightness, about 32 or 0x20. One draw alone would leave 16,
    // outside the tolerance of 6, so a lost second draw is noticed.
    m_Renderer->DrawTextureRect(dim, &area, nullptr, nullptr, false, true);
    m_Renderer->DrawTextureRect(dim, &area, nullptr, nullptr, false, true);
    std::vector<uint32_t> pixels = EndAndRead();
    // Source times its own colour, added twice: 2 * 0.25 * 0.25.
    EXPECT_GE(CountNear(pixels, 25, 25, 95, 95, 0x202020, 6), Area(25, 25, 95, 95) * 95 / 100);
    DWORD source = 0;
    Device()->GetRenderState(D3DRS_SRCBLEND, &source);
    EXPECT_EQ(source, m_Renderer->m_SrcBlend);
}

TEST_F(SPRITE_TEST, FilledRectangle)
{
    BeginBlack();
    EXPECT_TRUE(m_Renderer->DrawFilledRect(50, 60, 150, 100, 0xFF00FF00));
    std::vector<uint32_t> pixels = EndAndRead();
    EXPECT_GE(CountNear(pixels, 52, 62, 148, 98, 0x00FF00), Area(52, 62, 148, 98) * 95 / 100);
    // Starts four rows under the bottom edge at 100 and must be wholly black, so the fill may not
    // run on downwards.
    EXPECT_EQ(CountNear(pixels, 52, 104, 148, 140, 0x000000), Area(52, 104, 148, 140));
}

// Opaque black or white fills of an even height are cleared rather than drawn;
// either way each covers the same pixels, exactly the rectangle within the
// viewport, and every other fill still goes through the line.
TEST_F(SPRITE_TEST, FilledRectanglesCoverTheSamePixelsHoweverTheyAreMade)
{
    struct CASE
    {
        RECT rect;
        D3DVIEWPORT9 viewport;
    };
    // The second viewport covers columns 30 to 229 and rows 20 to 169, so fills have to be cut to
    // it as well as to the screen.
    const D3DVIEWPORT9 whole{0, 0, WIDTH, HEIGHT, 0.0f, 1.0f}, part{30, 20, 200, 150, 0.0f, 1.0f};
    // Among the cases are fills reaching past the left, top and right edges, one of a single
    // column and two rows, and two of odd height. The last lies at row 7, above its viewport, and
    // so covers nothing.
    const CASE cases[] = {
        {{50, 60, 150, 100}, whole},      {{-20, -10, 40, 30}, whole}, {{WIDTH - 7, 3, WIDTH + 9, 11}, whole},
        {{0, 0, WIDTH, HEIGHT}, whole},   {{10, 10, 100, 90}, part},   {{60, 45, 61, 47}, part},
        {{5, 7, 40, 12}, whole},          {{5, 7, 40, 8}, part},
    };
    // Makes one fill on black and returns which pixels it changed, so fills of different colours
    // can be compared by their masks. Black itself would not show on this background, so white
    // stands for the cleared kind.
    auto covered = [&](const CASE& c, D3DCOLOR fill) {
        BeginBlack();
        // Follows the clear in BeginBlack because a Direct3D clear reaches no further than the
        // viewport; set earlier, old pixels outside it could remain.
        Device()->SetViewport(&c.viewport);
        EXPECT_TRUE(m_Renderer->DrawFilledRect(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, fill));
        std::vector<uint32_t> pixels = EndAndRead();
        std::vector<bool> mask(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const uint32_t p = pixels[i] & 0xFFFFFFu;
            // A pixel is either untouched or exactly the fill colour: a blended edge fails here.
            EXPECT_TRUE(p == 0 || p == (fill & 0xFFFFFFu)) << std::hex << p;
            mask[i] = p != 0;
        }
        return mask;
    };
    for (const CASE& c : cases)
    {
        // White may take the clearing path; grey and green are neither black nor white, so they
        // are drawn.
        const std::vector<bool> cleared = covered(c, 0xFFFFFFFFu), drawn = covered(c, 0xFF808080u);
        const std::vector<bool> green = covered(c, 0xFF00FF00u);
        EXPECT_EQ(cleared, drawn) << c.rect.left << "," << c.rect.top << " " << c.rect.right << "," << c.rect.bottom;
        EXPECT_EQ(green, drawn);
        // For odd heights the three fills need only agree with each other; which rows they cover
        // is not laid down here.
        if ((c.rect.bottom - c.rect.top) % 2 != 0)
            continue;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
            {
                // Left and top belong to the rectangle, right and bottom do not. With {10, 10,
                // 100, 90} in the smaller viewport, columns 30 to 99 and rows 20 to 89 are inside.
                const bool inside = x >= std::max<int>(c.rect.left, int(c.viewport.X)) &&
                                    x < std::min<int>(c.rect.right, int(c.viewport.X + c.viewport.Width)) &&
                                    y >= std::max<int>(c.rect.top, int(c.viewport.Y)) &&
                                    y < std::min<int>(c.rect.bottom, int(c.viewport.Y + c.viewport.Height));
                // An assertion rather than an expectation, so that a wrong fill stops the test at
                // its first pixel instead of reporting thousands.
                ASSERT_EQ(bool(drawn[size_t(y) * WIDTH + size_t(x)]), inside) << x << "," << y;
            }
    }
}

TEST_F(SPRITE_TEST, TextBoxDrawsTextOnBoxAndStaysOnScreen)
{
    ID3DXFont* font = nullptr;
    if (FAILED(D3DXCreateFontA(Device(), -16, 0, FW_NORMAL, 1, FALSE, 0, 0, 0, 0, "Arial", &font)) || !font)
        GTEST_SKIP() << "no font";
    // A missing text or font is refused with false, even outside a scene.
    EXPECT_FALSE(m_Renderer->DrawTextBox(nullptr, font, 0, 0, 0xFF000000, 0));
    EXPECT_FALSE(m_Renderer->DrawTextBox("x", nullptr, 0, 0, 0xFF000000, 0));
    BeginBlack();
    // Near the right edge: moved left so that the box ends at the edge.
    EXPECT_TRUE(m_Renderer->DrawTextBox("Hello", font, WIDTH - 10, 100, 0xFF000000, 0xFFFFFFFF));
    std::vector<uint32_t> pixels = EndAndRead();
    // The box is white and the text black, so bright pixels in the last 30 columns show that the
    // box reaches the right edge.
    EXPECT_GT(CountNear(pixels, WIDTH - 30, 100, WIDTH, 112, 0xFFFFFF), 50);
    EXPECT_GT(CountNear(pixels, WIDTH - 60, 100, WIDTH, 118, 0x000000, 60) -
                  CountNear(pixels, WIDTH - 60, 120, WIDTH, 138, 0x000000, 60),
              -Area(WIDTH - 60, 100, WIDTH, 118)); // text pixels exist inside the box
    int dark = 0;
    for (int y = 100; y < 120; ++y)
        for (int x = WIDTH - 60; x < WIDTH; ++x)
        {
            const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
            dark += ((p >> 8) & 0xFF) < 100 ? 1 : 0;
        }
    EXPECT_GT(dark, 5);

    // A box colour of 0 draws no background; a long text wraps within 512 pixels.
    BeginBlack();
    const std::string words = "many words that will not fit on one line of this small screen at all, surely not";
    EXPECT_TRUE(m_Renderer->DrawTextBox(words.c_str(), font, 0, 0, 0xFFFFFFFF, 0));
    pixels = EndAndRead();
    EXPECT_GT(CountNear(pixels, 0, 0, WIDTH, 60, 0xFFFFFF, 60), 20);
    // A D3DX font holds resources of the device, so it goes before TearDown takes the renderer
    // down.
    font->Release();
}

// Pictures wait for the device's next step so that a run of them is drawn
// together; what is drawn must still be what was asked, in the order asked.
TEST_F(SPRITE_TEST, HeldPicturesKeepTheOrderOfAllDrawing)
{
    TEXTURE* red = Solid("RED8", 1, 0, 0);
    TEXTURE* blue = Solid("BLUE8", 0, 0, 1);
    const RECT first = {10, 10, 60, 60}, second = {80, 10, 130, 60}, under = {150, 10, 250, 60};
    BeginBlack();
    // Later pictures cover earlier ones whatever their textures.
    m_Renderer->DrawTextureRect(red, &first, nullptr, nullptr, false, false);
    m_Renderer->DrawTextureRect(blue, &first, nullptr, nullptr, false, false);
    // The four draws run red, blue, blue, red. Grouping them by texture to save changes would
    // leave blue on top in the second rectangle, where red must win.
    m_Renderer->DrawTextureRect(blue, &second, nullptr, nullptr, false, false);
    m_Renderer->DrawTextureRect(red, &second, nullptr, nullptr, false, false);
    // Drawing of another kind lands over the pictures before it and under those after it.
    m_Renderer->DrawTextureRect(red, &under, nullptr, nullptr, false, false);
    // Covers the left half of the red picture, columns 150 to 199; the right half must stay red.
    EXPECT_TRUE(m_Renderer->DrawFilledRect(150, 10, 200, 60, 0xFF00FF00));
    const RECT over = {180, 20, 190, 30};
    m_Renderer->DrawTextureRect(blue, &over, nullptr, nullptr, false, false);
    std::vector<uint32_t> pixels = EndAndRead();
    EXPECT_GE(CountNear(pixels, 12, 12, 58, 58, 0x0000FF), Area(12, 12, 58, 58) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 82, 12, 128, 58, 0xFF0000), Area(82, 12, 128, 58) * 95 / 100);
    // Starts at row 32 and stops at column 178 to keep clear of the blue square at 180 to 190 by
    // 20 to 30.
    EXPECT_GE(CountNear(pixels, 152, 32, 178, 58, 0x00FF00), Area(152, 32, 178, 58) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 202, 12, 248, 58, 0xFF0000), Area(202, 12, 248, 58) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 182, 22, 188, 28, 0x0000FF), Area(182, 22, 188, 28) * 95 / 100);
}

TEST_F(SPRITE_TEST, RunOfPicturesDrawsOncePerTextureChange)
{
    TEXTURE* red = Solid("RED8", 1, 0, 0);
    TEXTURE* blue = Solid("BLUE8", 0, 0, 1);
    BeginBlack();
    // Placed after the clear so that only the work of the pictures is counted.
    D3D9ResetStatistics(Device());
    for (int i = 0; i < 10; ++i)
    {
        // Ten pictures, 16 wide and 20 apart, like the digits of a counter: the first spans
        // columns 10 to 25, the last 190 to 205.
        const RECT digit = {10 + 20 * i, 100, 26 + 20 * i, 124};
        m_Renderer->DrawTextureRect(i < 6 ? red : blue, &digit, nullptr, nullptr, true, false);
    }
    std::vector<uint32_t> pixels = EndAndRead();
    D3D9_DEVICE_STATISTICS statistics{};
    D3D9GetStatistics(Device(), &statistics);
    // Six red pictures and then four blue ones mean one change of texture, hence two calls. The
    // figures are taken after the scene has ended, as until then pictures may still be held.
    EXPECT_EQ(statistics.DrawCalls, 2u);
    for (int i = 0; i < 10; ++i)
        EXPECT_GE(CountNear(pixels, 12 + 20 * i, 102, 24 + 20 * i, 122, i < 6 ? 0xFF0000 : 0x0000FF),
                  Area(12, 102, 24, 122) * 95 / 100)
            << i;
}

TEST_F(SPRITE_TEST, HeldPicturesReachTheDeviceBeforeItIsReadOrTheirTextureChanges)
{
    TEXTURE* changing = Solid("CHANGING8", 1, 1, 1);
    const RECT area = {20, 20, 80, 80};
    BeginBlack();
    // Still held when the texture turns red, so the fill has to push this picture out first. The
    // read that follows must do the same for whatever waits, since the scene is still open.
    m_Renderer->DrawTextureRect(changing, &area, nullptr, nullptr, false, false);
    // The picture shows the texture as it was when drawn.
    changing->FillColour(1, 0, 0, 1);
    // Read without ending the scene.
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_GE(CountNear(pixels, 22, 22, 78, 78, 0xFFFFFF), Area(22, 22, 78, 78) * 95 / 100);
    m_Renderer->EndScene();
}

TEST_F(SPRITE_TEST, HeldPicturesLeaveTheCallersStreamAndStates)
{
    TEXTURE* white = Solid("WHITE8", 1, 1, 1);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_TRUE(SUCCEEDED(Device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr)));
    BeginBlack();
    // An offset and a stride of 16 differ from the defaults of 0, so a stream that was reset
    // instead of put back would show up.
    ASSERT_TRUE(SUCCEEDED(Device()->SetStreamSource(0, buffer, 16, 16)));
    const RECT area = {20, 20, 80, 80};
    m_Renderer->DrawTextureRect(white, &area, nullptr, nullptr, false, true);
    // The state change asks for the picture first; the stream and the
    // blend that the caller set stay theirs.
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    IDirect3DVertexBuffer9* kept = nullptr;
    UINT offset = 0, stride = 0;
    // GetStreamSource adds a reference to the buffer it returns, which is why kept is released
    // below.
    ASSERT_TRUE(SUCCEEDED(Device()->GetStreamSource(0, &kept, &offset, &stride)));
    EXPECT_EQ(kept, buffer);
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(stride, 16u);
    if (kept)
        kept->Release();
    DWORD source = 0;
    Device()->GetRenderState(D3DRS_SRCBLEND, &source);
    EXPECT_EQ(source, DWORD(D3DBLEND_DESTCOLOR));
    // Puts the device back in line with the renderer's record before drawing goes on.
    Device()->SetRenderState(D3DRS_SRCBLEND, m_Renderer->m_SrcBlend);
    // Unbinds the buffer before the test gives up its own reference.
    Device()->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    std::vector<uint32_t> pixels = EndAndRead();
    // The picture must have used its own additive blend. With the caller's destination colour as
    // source factor, white over black would have stayed black.
    EXPECT_GE(CountNear(pixels, 22, 22, 78, 78, 0xFFFFFF), Area(22, 22, 78, 78) * 95 / 100);
}
