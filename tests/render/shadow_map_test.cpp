/*
 * Tests spot light shadows, from the depth map drawn from the light to the lit pixels on the back
 * buffer. A test builds a small world of triangles, gathers those a spot light reaches, draws
 * their depth into the light's map and then draws the light over the walls. The checks read the
 * map's texels, the brightness of chosen pixels, or the shader programs left bound. Soft shadows
 * add screen-sized targets, in which a mask is blurred and then applied to the light.
 */
#include "render_test_fixture.h"

#include <cstring>

#include "light_test_world.h"
#include "render/device_resource.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/mesh_declarations.h"
#include "render/renderer_programs.h"
#include "render/shadow_map.h"
#include "render/texture.h"
#include "tests/support/back_buffer.h"

namespace
{
class SHADOW_MAP_TEST : public RENDERER_TEST
{
protected:
    // Also runs after a skipped or failed test. The wall texture, the screen targets, the
    // declarations and the lighting state go while the device still exists; the base class
    // destroys it last.
    void TearDown() override
    {
        if (m_Renderer)
            if (TEXTURE* white = m_Renderer->FindTexture("WALL"))
                m_Renderer->ReleaseTexture(white);
        ReleaseScreenShadowTargets();
        ReleaseMeshLayoutDeclarations();
        ResetLightingPathState();
        RENDERER_TEST::TearDown();
    }
    // A spot light at the origin looking along +z.
    static void MakeSpot(DYNAMIC_LIGHT& light)
    {
        light.SetPoint(VECTOR3(0, 0, 0), 10, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.SetType(LIGHT_TYPE_SPOT);
        // Phi is the full outer cone angle in radians, so the cone opens 0.5 to each side: at z =
        // 5 its radius is 5 x tan 0.5, about 2.7.
        light.m_Light.Phi = 1.0f;
        light.m_WorldShadows = light.m_ObjectShadows = false;
        light.UpdateBounds();
    }
    // A section of plain white walls with a flat normal map.
    LIGHT_SECTION WhiteSection()
    {
        TEXTURE* white = m_Renderer->FindTexture("WALL");
        // Made on first use; TearDown finds it by the same name to release it.
        if (!white)
        {
            white = m_Renderer->CreateNamedTexture("WALL", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   0, 8, 8, 0);
            white->FillColour(1, 1, 1, 1);
        }
        LIGHT_SECTION section;
        section.m_Diffuse = white;
        section.m_NormalMap = m_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
        return section;
    }
    // A spot light at (x, 0, 0) looking along +z with a range of 12 and the
    // shadow mode, drawn over the world's one section (its shadow map first):
    // the back buffer.
    std::vector<uint32_t> DrawSpotOver(TEST_LIGHT_WORLD& world, const LIGHT_SECTION& section, float x, int mode)
    {
        DYNAMIC_LIGHT light;
        MakeSpot(light);
        light.SetPosition(VECTOR3(x, 0, 0));
        light.m_Light.Position = {x, 0, 0};
        light.m_Light.Range = 12;
        // MakeSpot worked out the bounds for the origin and a range of 10, so they are redone
        // after the move.
        light.UpdateBounds();
        light.m_Mode = mode;
        EXPECT_TRUE(GatherSpotLightGeometry(world, &light, nullptr));
        light.ComputeScreenRect();
        m_Renderer->m_ClearColour = 0xFF000000;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        if (mode >= 2)
        {
            EXPECT_TRUE(RenderSpotShadowMap(&light, {}));
            // The map pass binds its own target. Without these calls the Clear below would wipe
            // the map, and the light would be drawn into it instead of the back buffer.
            Device()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface());
            Device()->SetDepthStencilSurface(m_Renderer->GetDepthSurface());
            m_Renderer->ResetViewport();
        }
        m_Renderer->Clear(0);
        LIGHT_LOOP loop(&section, 1, nullptr, false);
        loop.DrawLight(light, {});
        loop.Finish();
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }
};
} // namespace

TEST_F(SHADOW_MAP_TEST, OnlySpotLightsGetAShadowMap)
{
    DYNAMIC_LIGHT point;
    point.SetPoint(VECTOR3(0, 0, 0), 10, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    // True means that nothing failed, not that a map exists: a point light gets none and still
    // succeeds.
    EXPECT_TRUE(point.CreateShadowMap());
    EXPECT_EQ(point.m_ShadowMap, nullptr);
    EXPECT_TRUE(RenderSpotShadowMap(&point, {}));
    EXPECT_EQ(point.m_ShadowMap, nullptr);

    DYNAMIC_LIGHT spot;
    MakeSpot(spot);
    ASSERT_TRUE(spot.CreateShadowMap());
    ASSERT_NE(spot.m_ShadowMap, nullptr);
    EXPECT_EQ(spot.m_ShadowMap->GetWidth(), 512u);
    EXPECT_EQ(spot.m_ShadowMap->GetFormat(), D3DFMT_R32F);
    EXPECT_NE(spot.m_ShadowDepthSurface, nullptr);
    spot.OnLostDevice();
    EXPECT_EQ(spot.m_ShadowMap, nullptr);
    EXPECT_EQ(spot.m_ShadowDepthSurface, nullptr);
}

TEST_F(SHADOW_MAP_TEST, ShadowMapHoldsTheDepthOfTheLitTriangles)
{
    // Checks the global as well as the result, so the test goes on only if path 2 is really in
    // use.
    ASSERT_TRUE(SetLightingPath(2) && g_LightingPath == 2);
    TEST_LIGHT_WORLD world;
    // A wall across the cone at z = 5, facing the light.
    world.AddPolygon({{-5, -5, 5}, {-5, 5, 5}, {5, 5, 5}}, 0);
    world.AddPolygon({{-5, -5, 5}, {5, 5, 5}, {5, -5, 5}}, 0);
    world.Finish();
    DYNAMIC_LIGHT light;
    MakeSpot(light);
    ASSERT_TRUE(GatherSpotLightGeometry(world, &light, nullptr));
    ASSERT_GT(light.m_LitBuffer.m_Count, 0);
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    ASSERT_TRUE(RenderSpotShadowMap(&light, {}));
    m_Renderer->EndScene();
    Device()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface());
    Device()->SetDepthStencilSurface(m_Renderer->GetDepthSurface());
    // The map's centre holds the wall's depth as a fraction of the light's range.
    const std::vector<float> texels = ReadFloatTarget(Device(), light.m_ShadowMap->GetTexture());
    ASSERT_EQ(texels.size(), size_t(512 * 512));
    const float centre = texels[256 * 512 + 256];
    // Row and column 256 of the 512 by 512 map lie on the light's axis. The wall is 5 units away
    // and the range set by MakeSpot is 10, so the texel should hold 0.5.
    EXPECT_NEAR(centre, 5.0f / 10.0f, 0.005f);
}

TEST_F(SHADOW_MAP_TEST, ScreenTargetsFollowTheBackBufferAndTheDevice)
{
    ASSERT_TRUE(EnsureScreenShadowTargets());
    TEXTURE* mask = GetScreenShadowTarget(SCREEN_SHADOW_MASK_0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetWidth(), UINT(WIDTH));
    EXPECT_EQ(GetScreenShadowTarget(SCREEN_SHADOW_DEPTH)->GetFormat(), D3DFMT_R32F);
    EXPECT_EQ(GetCurrentShadowMask(), 0);
    FlipCurrentShadowMask();
    EXPECT_EQ(GetCurrentShadowMask(), 1);
    EXPECT_TRUE(EnsureScreenShadowTargets());
    EXPECT_EQ(GetScreenShadowTarget(SCREEN_SHADOW_MASK_0), mask); // kept while the size holds
    // Default-pool targets go before a reset, so the device can be reset.
    ReleaseAllDeviceResources();
    EXPECT_EQ(GetScreenShadowTarget(SCREEN_SHADOW_LIGHT), nullptr);
    D3DPRESENT_PARAMETERS parameters = m_Renderer->GetPresentParameters();
    EXPECT_TRUE(m_Renderer->ResetDevice(&parameters));
    // The reset is followed by a new call to Ensure, which makes the targets that were released.
    EXPECT_TRUE(EnsureScreenShadowTargets());
    EXPECT_NE(GetScreenShadowTarget(SCREEN_SHADOW_LIGHT), nullptr);
}

TEST_F(SHADOW_MAP_TEST, SpotPassLeavesWhatTheMapShadowsUnlit)
{
    ASSERT_TRUE(SetLightingPath(2) && g_LightingPath == 2);
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    TEST_LIGHT_WORLD world;
    world.AddPolygon({{-6, -6, 5}, {-6, 6, 5}, {6, 6, 5}}, 0);
    world.AddPolygon({{-6, -6, 5}, {6, 6, 5}, {6, -6, 5}}, 0);
    // A small square between the light and the wall.
    world.AddPolygon({{-0.5f, -0.5f, 2.5f}, {-0.5f, 0.5f, 2.5f}, {0.5f, 0.5f, 2.5f}}, 0);
    world.AddPolygon({{-0.5f, -0.5f, 2.5f}, {0.5f, 0.5f, 2.5f}, {0.5f, -0.5f, 2.5f}}, 0);
    world.Finish();
    const LIGHT_SECTION section = WhiteSection();

    // With the light at x = 0.75, the square's edges at -0.5 and 0.5 are thrown from z = 2.5 to
    // the wall at z = 5 with twice their offset: 0.75 - 2 x 1.25 = -1.75 and 0.75 - 2 x 0.25 =
    // 0.25. The camera sees the square over the wall from about -0.67 to 0.67, so the shadow shows
    // to its left.
    auto drawWithMode = [&](int mode) { return DrawSpotOver(world, section, 0.75f, mode); };
    // Mean of the blue byte; the light and the walls are white, so one channel is enough. The
    // rectangle must not be empty, as its area is the divisor.
    auto brightness = [](const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom) {
        double sum = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                sum += double(pixels[size_t(y) * WIDTH + size_t(x)] & 0xFF);
        return sum / double((right - left) * (bottom - top));
    };
    for (int mode : {2, 3})
    {
        const auto shadowed = drawWithMode(mode);
        EXPECT_LT(brightness(shadowed, 128, 115, 140, 125), 8.0) << mode;
        EXPECT_GT(brightness(shadowed, 195, 115, 205, 125), 30.0) << mode;
    }
    // Soft shadows: the light and its mask drawn into screen targets, the
    // mask blurred, the light added through it.
    const auto soft = drawWithMode(4);
    // Blurring lets some light into the shadow, so the limit is looser than for modes 2 and 3 and
    // the rectangle keeps further from the edges.
    EXPECT_LT(brightness(soft, 130, 115, 138, 125), 20.0);
    EXPECT_GT(brightness(soft, 195, 115, 205, 125), 30.0);
    EXPECT_NE(GetScreenShadowTarget(SCREEN_SHADOW_LIGHT), nullptr);
    const auto open = drawWithMode(0);
    // The same rectangle is bright with no shadow map, so the darkness above comes from the shadow
    // and not from the light missing the wall.
    EXPECT_GT(brightness(open, 128, 115, 140, 125), 30.0);
}

// A bar casts its shadow on a wall 8 units from the light whether it stands
// close to the wall or close to the light: the map's depths and the receiver's
// are compared in the same units as the depth bias. The camera looks from
// the side, so the shadow and the bar land on different pixels.
TEST_F(SHADOW_MAP_TEST, OccludersNearTheReceiverAndNearTheLightBothShadow)
{
    ASSERT_TRUE(SetLightingPath(2) && g_LightingPath == 2);
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    const LIGHT_SECTION section = WhiteSection();
    // The pixel a point of the world lands on.
    auto pixelOf = [&](const VECTOR3& p, int& x, int& y) {
        const MATRIX viewProjection = m_Renderer->GetViewMatrix() * m_Renderer->GetProjectionMatrix();
        const MATRIX& m = viewProjection;
        // Row vector times matrix, with w = 1; depth is not needed. The point must be in front of
        // the camera, since cw is the divisor.
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        x = int((cx / cw * 0.5f + 0.5f) * float(WIDTH));
        // Screen rows run downwards, so y is flipped: a point in the centre of the view gives x =
        // 160 and y = 120.
        y = int((0.5f - cy / cw * 0.5f) * float(HEIGHT));
    };
    auto brightnessAt = [&](const std::vector<uint32_t>& pixels, const VECTOR3& p) {
        int x = 0, y = 0;
        pixelOf(p, x, y);
        double sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += double(pixels[size_t(y + dy) * WIDTH + size_t(x + dx)] & 0xFF);
        return sum / 15.0;
    };
    const float wall = 8.0f, lightX = 3.0f, shadowHalf = 0.4f;
    for (float occluder : {6.0f, 1.0f})
    {
        TEST_LIGHT_WORLD world;
        world.AddPolygon({{-6, -6, wall}, {-6, 6, wall}, {9, 6, wall}}, 0);
        world.AddPolygon({{-6, -6, wall}, {9, 6, wall}, {9, -6, wall}}, 0);
        // An upright bar on the light's axis, as wide as makes a shadow of
        // 2 x shadowHalf on the wall.
        const float half = shadowHalf * occluder / wall;
        // Seen from the light, the bar's width grows by wall / occluder on the wall. At 6 the half
        // width is 0.4 x 6 / 8 = 0.3, and at 1 it is 0.05; both give a shadow from x = 2.6 to 3.4.
        world.AddPolygon({{lightX - half, -3, occluder}, {lightX - half, 3, occluder}, {lightX + half, 3, occluder}}, 0);
        world.AddPolygon({{lightX - half, -3, occluder}, {lightX + half, 3, occluder}, {lightX + half, -3, occluder}}, 0);
        world.Finish();
        for (int mode : {2, 3})
        {
            const auto pixels = DrawSpotOver(world, section, lightX, mode);
            // The middle of the shadow, and wall in the light beside it.
            const double shadow = brightnessAt(pixels, VECTOR3(lightX - 0.15f, 0, wall));
            // The shadow sample is at x = 2.85, inside 2.6 to 3.4 and on the camera's side of the
            // bar, which hides the wall from about 3.19 on when it stands at 6. The lit sample at
            // 1.8 is well outside the shadow.
            const double lit = brightnessAt(pixels, VECTOR3(lightX - 1.2f, 0, wall));
            EXPECT_GT(lit, 20.0) << "occluder at " << occluder << ", mode " << mode;
            EXPECT_LT(shadow, lit * 0.25) << "occluder at " << occluder << ", mode " << mode;
        }
    }
}

// The programs the shadowed spot passes and the soft-shadow steps leave bound.
TEST_F(SHADOW_MAP_TEST, ShadowedSpotPassesBindTheirPrograms)
{
    ASSERT_TRUE(SetLightingPath(2) && g_LightingPath == 2 && g_ShaderLevel == 3);
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    TEST_LIGHT_WORLD world;
    // One triangle is enough: the checks look at bound programs and not at pixels.
    world.AddPolygon({{-6, -6, 5}, {-6, 6, 5}, {6, 6, 5}}, 0);
    world.Finish();
    LIGHT_SECTION section;
    section.m_Diffuse = m_Renderer->FindTexture(BLANK_TEXTURE_NAME);
    section.m_NormalMap = m_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
    // Compares what the device has bound with the renderer's sets. The Get calls add a reference
    // to each shader, which has to be released, and the last test on p keeps an empty slot from
    // matching no shader at all.
    auto bound = [&](int vertex, int pixel) {
        IDirect3DVertexShader9* v = nullptr;
        IDirect3DPixelShader9* p = nullptr;
        Device()->GetVertexShader(&v);
        Device()->GetPixelShader(&p);
        const bool same = v == m_Renderer->GetVertexPrograms().m_Programs[vertex] &&
                          p == m_Renderer->GetPixelPrograms().m_Slots[pixel] && p;
        if (v)
            v->Release();
        if (p)
            p->Release();
        return same;
    };
    struct CASE
    {
        int mode;
        int pass;
        int pixel;
    };
    // Mode 4 takes two passes, the light first and then the mask, so it appears twice with
    // different pixel programs; modes 2 and 3 use the map within the light's own pass.
    for (const CASE& c : {CASE{2, 0, PIXEL_PROGRAM_SPOT_ONE_TAP}, CASE{3, 0, PIXEL_PROGRAM_SPOT_FILTERED},
                          CASE{4, 0, PIXEL_PROGRAM_SPOT_UNSHADOWED}, CASE{4, 1, PIXEL_PROGRAM_SHADOW_MASK}})
    {
        DYNAMIC_LIGHT light;
        MakeSpot(light);
        light.m_Mode = c.mode;
        light.m_PassIndex = c.pass;
        ASSERT_TRUE(GatherSpotLightGeometry(world, &light, nullptr));
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        ASSERT_TRUE(RenderSpotShadowMap(&light, {}));
        // Checked here because the spot pass below replaces the depth programs.
        EXPECT_TRUE(bound(VERTEX_PROGRAM_NODE_DEPTH, PIXEL_PROGRAM_DEPTH));
        Device()->SetRenderTarget(0, m_Renderer->GetBackBufferSurface());
        Device()->SetDepthStencilSurface(m_Renderer->GetDepthSurface());
        light.DrawShaderSpotPass(&section, 1, nullptr);
        EXPECT_TRUE(bound(VERTEX_PROGRAM_WORLD_SPOT_SHADOWED, c.pixel)) << c.mode << " pass " << c.pass;
        m_Renderer->EndScene();
    }
    // The blur and apply steps draw with the screen targets, so these must exist first.
    ASSERT_TRUE(EnsureScreenShadowTargets());
    DYNAMIC_LIGHT light;
    MakeSpot(light);
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    BlurShadowMask(light, 4.0f);
    IDirect3DPixelShader9* pixel = nullptr;
    Device()->GetPixelShader(&pixel);
    EXPECT_EQ(pixel, m_Renderer->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_SHADOW_BLUR]);
    // Released before the next GetPixelShader overwrites the pointer.
    if (pixel)
        pixel->Release();
    ApplyShadowMask(light);
    Device()->GetPixelShader(&pixel);
    EXPECT_EQ(pixel, m_Renderer->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_SHADOW_APPLY]);
    if (pixel)
        pixel->Release();
    m_Renderer->EndScene();
}
