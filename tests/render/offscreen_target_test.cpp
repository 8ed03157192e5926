/*
 * Checks the offscreen target, a texture with a depth surface that a view is drawn into and that
 * is then copied onto the back buffer. CreateOffscreenTarget makes a shared pair,
 * SetOffscreenTarget switches between on and off with either that pair or one from the caller, and
 * PresentOffscreenTarget does the copy. All of them work on state outside the test objects, so the
 * fixture has to put it back after each test. Much of the checking is about ownership: who
 * releases a pair, and which pointers are null afterwards.
 */
#include "render_test_fixture.h"

#include "render/offscreen_target.h"
#include "render/texture.h"

namespace
{
class OFFSCREEN_TARGET_TEST : public RENDERER_TEST
{
protected:
    // A test may stop halfway at an ASSERT, so the refusal switch, the used size and the target
    // are put back here and not in the tests. The base teardown comes last so that the target is
    // released while the renderer still exists.
    void TearDown() override
    {
        D3D9SetRefuseDepthSurfaces(false);
        SetOffscreenUsedSize(0, 0);
        SetOffscreenTarget(nullptr, nullptr, false, false);
        RENDERER_TEST::TearDown();
    }

    static D3DSURFACE_DESC Describe(IDirect3DSurface9* surface)
    {
        // Starting from zeroes makes a failed GetDesc show up as a size of 0 and not as random
        // numbers.
        D3DSURFACE_DESC description = {};
        surface->GetDesc(&description);
        return description;
    }

    // Fills a rectangle of the texture's top level with a colour through the device.
    void Fill(TEXTURE* texture, const D3DRECT& rect, D3DCOLOR colour)
    {
        IDirect3DSurface9* top = nullptr;
        ASSERT_TRUE(SUCCEEDED(texture->GetTexture()->GetSurfaceLevel(0, &top)));
        ASSERT_TRUE(SUCCEEDED(Device()->SetRenderTarget(0, top)));
        // Direct3D 9 wants a depth surface at least as large as the render target, and the shared
        // one was made at the texture's size. Both bindings outlive this call, so the caller must
        // set its own target again before drawing elsewhere.
        ASSERT_TRUE(SUCCEEDED(Device()->SetDepthStencilSurface(GetSharedOffscreenDepthSurface())));
        Device()->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
        // GetSurfaceLevel added a reference. A render target surface that is still held would make
        // a later device reset fail.
        top->Release();
    }
};
} // namespace

TEST_F(OFFSCREEN_TARGET_TEST, SizesRoundUpUnlessExact)
{
    struct CASE
    {
        int m_Width, m_Height;
        bool m_Exact;
        UINT m_MadeWidth, m_MadeHeight;
    };
    // Without the exact flag each side goes up to the next power of two, 300 to 512 and 200 to
    // 256, while 256 and 1 already are powers and stay. Zero and negative sizes become 1.
    const CASE cases[] = {{300, 200, false, 512, 256}, {300, 200, true, 300, 200}, {256, 1, false, 256, 1},
                          {0, -5, false, 1, 1}};
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Width << "x" << c.m_Height << (c.m_Exact ? " exact" : ""));
        // Nothing is released between the rounds, so each call must replace the pair of the one
        // before.
        ASSERT_TRUE(CreateOffscreenTarget(c.m_Width, c.m_Height, c.m_Exact));
        TEXTURE* texture = GetSharedOffscreenTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.m_MadeWidth);
        EXPECT_EQ(texture->GetHeight(), c.m_MadeHeight);
        const D3DSURFACE_DESC depth = Describe(GetSharedOffscreenDepthSurface());
        EXPECT_EQ(depth.Width, c.m_MadeWidth);
        EXPECT_EQ(depth.Height, c.m_MadeHeight);
        EXPECT_EQ(depth.Format, m_Renderer->GetPresentParameters().AutoDepthStencilFormat);
    }
}

TEST_F(OFFSCREEN_TARGET_TEST, EnablingMakesHalfTheBackBufferAndDisablingReleasesIt)
{
    EXPECT_FALSE(IsOffscreenTargetOn());
    // With no pair handed in, enabling makes the shared one. The last argument asks for the exact
    // size, so the texture is 160 wide here, where the next test passes false and gets 256.
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, true, true));
    EXPECT_TRUE(IsOffscreenTargetOn());
    TEXTURE* texture = GetOffscreenTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, GetSharedOffscreenTexture());
    EXPECT_EQ(GetOffscreenDepthSurface(), GetSharedOffscreenDepthSurface());
    EXPECT_EQ(texture->GetWidth(), UINT(WIDTH / 2));
    EXPECT_EQ(texture->GetHeight(), UINT(HEIGHT / 2));

    // A texture bound for drawing is unbound before it goes.
    m_Renderer->SetTexture(texture, 0);
    ASSERT_TRUE(SetOffscreenTarget(nullptr, nullptr, false, false));
    EXPECT_FALSE(IsOffscreenTargetOn());
    EXPECT_EQ(GetOffscreenTexture(), nullptr);
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);
    EXPECT_EQ(GetSharedOffscreenDepthSurface(), nullptr);
    // A pointer left in this record would name a texture that is gone, and a new texture at the
    // same address could be taken for one already bound.
    EXPECT_EQ(m_Renderer->m_StageTextures[0], nullptr);
}

TEST_F(OFFSCREEN_TARGET_TEST, CallersPairIsFilledAndOnlyAPairMadeHereIsReleased)
{
    TEXTURE* texture = nullptr;
    IDirect3DSurface9* depth = nullptr;
    // Both pointers are null on entry, which asks for a new pair to be made and written back
    // through them.
    ASSERT_TRUE(SetOffscreenTarget(&texture, &depth, true, false));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(texture, GetSharedOffscreenTexture());
    EXPECT_EQ(texture->GetWidth(), 256u); // 160 rounded up
    EXPECT_TRUE(SetOffscreenTarget(&texture, &depth, false, false));
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);

    // A pair made elsewhere is used as it is and left to its owner.
    TEXTURE own;
    ASSERT_TRUE(own.Create(TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                           D3DUSAGE_RENDERTARGET, 64, 64, 0));
    IDirect3DSurface9* ownDepth = nullptr;
    ASSERT_TRUE(SUCCEEDED(Device()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                              &ownDepth, nullptr)));
    // The call takes the address of a pointer and may write to it, so the local texture needs a
    // pointer variable. The check after disabling shows that it was left alone.
    TEXTURE* ownPointer = &own;
    ASSERT_TRUE(SetOffscreenTarget(&ownPointer, &ownDepth, true, false));
    EXPECT_EQ(GetOffscreenTexture(), &own);
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);
    EXPECT_TRUE(SetOffscreenTarget(&ownPointer, &ownDepth, false, false));
    EXPECT_EQ(ownPointer, &own);
    ASSERT_NE(ownDepth, nullptr);
    EXPECT_FALSE(IsOffscreenTargetOn());
    // The test made this surface and still holds its reference; had disabling released it as well,
    // this would be one release too many.
    ownDepth->Release();
}

TEST_F(OFFSCREEN_TARGET_TEST, RefusedDepthSurfaceFailsTheCreation)
{
    D3D9SetRefuseDepthSurfaces(true);
    // A failure must not leave half a pair behind, so the texture has to be null as well as the
    // depth surface.
    EXPECT_FALSE(CreateOffscreenTarget(300, 200, false));
    EXPECT_EQ(GetSharedOffscreenTexture(), nullptr);
    EXPECT_EQ(GetSharedOffscreenDepthSurface(), nullptr);

    TEXTURE* texture = nullptr;
    IDirect3DSurface9* depth = nullptr;
    EXPECT_FALSE(SetOffscreenTarget(&texture, &depth, true, false));
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(depth, nullptr);
    EXPECT_FALSE(IsOffscreenTargetOn());
    EXPECT_FALSE(PresentOffscreenTarget(nullptr));

    D3D9SetRefuseDepthSurfaces(false);
    // The same null pointers work as soon as the device agrees again, so the failed attempt has
    // left nothing in the way.
    EXPECT_TRUE(SetOffscreenTarget(&texture, &depth, true, false));
    EXPECT_NE(depth, nullptr);
}

TEST_F(OFFSCREEN_TARGET_TEST, PresentCopiesTheUsedPartOntoTheBackBuffer)
{
    EXPECT_FALSE(PresentOffscreenTarget(nullptr)); // off
    ASSERT_TRUE(CreateOffscreenTarget(300, 200, false));
    TEXTURE* texture = GetSharedOffscreenTexture();
    TEXTURE* pointer = texture;
    IDirect3DSurface9* depth = GetSharedOffscreenDepthSurface();
    ASSERT_TRUE(SetOffscreenTarget(&pointer, &depth, true, false));
    // The view used 300 x 200 of the 512 x 256 texture; the rest must not show.
    Fill(texture, {0, 0, 512, 256}, 0xFF00FF00u);
    // Red covers the used part and green the rest. A copy of the whole texture would bring green
    // onto the screen.
    Fill(texture, {0, 0, 300, 200}, 0xFFFF0000u);
    SetOffscreenUsedSize(300, 200);

    // Fill left the texture bound as render target, and it cannot be drawn into while it is being
    // read.
    ASSERT_TRUE(SUCCEEDED(Device()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface())));
    // Binding the offscreen depth surface here gives the check below its meaning: only the present
    // call can have put the renderer's own one back.
    ASSERT_TRUE(SUCCEEDED(Device()->SetDepthStencilSurface(depth)));
    // Blue appears nowhere in the texture, so a present that drew nothing would be found out.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    ASSERT_TRUE(SUCCEEDED(Device()->BeginScene()));
    EXPECT_TRUE(PresentOffscreenTarget(nullptr));
    Device()->EndScene();

    // Back on the back buffer and its own depth surface.
    IDirect3DSurface9* bound = nullptr;
    ASSERT_TRUE(SUCCEEDED(Device()->GetDepthStencilSurface(&bound)));
    EXPECT_EQ(bound, m_Renderer->GetDepthSurface());
    bound->Release();
    EXPECT_EQ(m_Renderer->m_StageTextures[0], nullptr);

    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(WIDTH * HEIGHT));
    // Two pixels along each side are left out, since filtering at the border of the used part may
    // mix in some green. Inside that frame every pixel must be red.
    EXPECT_EQ(CountNear(pixels, 2, 2, WIDTH - 2, HEIGHT - 2, 0xFF0000u), Area(2, 2, WIDTH - 2, HEIGHT - 2));
}
