/*
 * Checks the lookup textures for lighting by reading single texels and comparing them with values
 * worked out by hand. The global g_LightingPath has to be set before the create functions are
 * called, since it decides which textures they make: one set for fixed function, another for
 * shaders, none for other values. The results are shared globals, so each test has to leave them
 * released and the path back at fixed function.
 */
#include "render_test_fixture.h"

#include <cstring>

#include "render/lighting_path.h"
#include "render/lighting_textures.h"

namespace
{
class LIGHTING_TEST : public RENDERER_TEST
{
protected:
    void TearDown() override
    {
        // Released while the renderer is still there, before the base fixture takes it down.
        ReleaseLightingTextures();
        g_LightingPath = LIGHTING_PATH_FIXED_FUNCTION;
        RENDERER_TEST::TearDown();
    }
    // A texel of level 0 as a 32-bit word (the back buffer here is 32-bit).
    static uint32_t Texel(TEXTURE* texture, UINT x, UINT y, UINT face = 0)
    {
        D3DLOCKED_RECT locked = {};
        if (!texture->Lock(0, face, nullptr, &locked, D3DLOCK_READONLY))
            return 0xDEADBEEF;
        uint32_t word = 0;
        // Rows are Pitch bytes apart and a texel is 4 bytes, so this suits 32-bit formats only.
        std::memcpy(&word, static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + x * 4, 4);
        texture->Unlock(0, face);
        return word;
    }
};
} // namespace

TEST(LightingTexels, GreyAndDirectionPacking)
{
    uint8_t texel[4] = {};
    ASSERT_TRUE(WriteGreyTexel(texel, D3DFMT_R5G6B5, 1.0f));
    EXPECT_EQ(texel[0] | texel[1] << 8, 0xFFFF);
    ASSERT_TRUE(WriteGreyTexel(texel, D3DFMT_X1R5G5B5, 2.0f)); // clamped
    // The input of 2 is cut to 1, which fills the 15 colour bits; the unused top bit stays 0.
    EXPECT_EQ(texel[0] | texel[1] << 8, 0x7FFF);
    EXPECT_FALSE(WriteGreyTexel(texel, D3DFMT_DXT1, 0.5f));
    // Each component goes from -1..1 to 0..255: 1 gives 255, 0 gives 127.5 cut to 127, and -1
    // gives 0.
    EXPECT_EQ(PackNormalX8R8G8B8(1, 0, -1), 0xFF7F00u);
    EXPECT_EQ(PackNormalR5G6B5(1, 1, 1), 0xFFFF);
    EXPECT_FALSE(WriteDirectionTexel(texel, D3DFMT_L8, 1, 0, 0, 1));
}

TEST_F(LIGHTING_TEST, FixedFunctionPathTextures)
{
    // Texel reads 4 bytes for each texel, so the checks below need a 32-bit back buffer format.
    ASSERT_EQ(BytesPerTexelOfFormat(m_Renderer->GetBackBufferFormat()), 4u);
    EXPECT_TRUE(CreateLightingTextures());
    ASSERT_NE(g_RadialAttenuationTexture, nullptr);
    ASSERT_NE(g_FalloffTexture, nullptr);
    EXPECT_EQ(g_QuadraticRadialTexture, nullptr);
    EXPECT_FALSE(CreateNormalisationCubeMap());
    EXPECT_EQ(Texel(g_RadialAttenuationTexture, 128, 128), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(g_RadialAttenuationTexture, 0, 128), 0u);
    // 63 texels from the centre. The value fits a linear fall over 127 texels: (1 - 63 / 127) *
    // 255 is 128.5, cut to 128.
    EXPECT_EQ(Texel(g_RadialAttenuationTexture, 191, 128) & 0xFF, 128u);
    // Column 0 is black although column 1 next to it is almost full.
    EXPECT_EQ(Texel(g_FalloffTexture, 0, 0), 0u);
    EXPECT_EQ(Texel(g_FalloffTexture, 1, 0) & 0xFF, 254u);
    EXPECT_EQ(Texel(g_FalloffTexture, 255, 3) & 0xFF, 1u);
    // A second world on the same path makes nothing new.
    TEXTURE* radial = g_RadialAttenuationTexture;
    EXPECT_TRUE(CreateLightingTextures());
    EXPECT_EQ(g_RadialAttenuationTexture, radial);
}

TEST_F(LIGHTING_TEST, ShaderPathTextures)
{
    g_LightingPath = LIGHTING_PATH_SHADER;
    EXPECT_TRUE(CreateLightingTextures());
    EXPECT_TRUE(CreateNormalisationCubeMap());
    ASSERT_NE(g_QuadraticRadialTexture, nullptr);
    ASSERT_NE(g_AttenuationVolume, nullptr);
    ASSERT_NE(g_NormalisationCubeMap, nullptr);
    ASSERT_EQ(g_SpecularLookups.GetCount(), 1);
    EXPECT_EQ(g_RadialAttenuationTexture, nullptr);
    // The same texel as on the other path, now with the distance squared: (1 - (63 / 127)^2) * 255
    // is about 192.
    EXPECT_EQ(Texel(g_QuadraticRadialTexture, 191, 128) & 0xFF, 192u);

    // This texel lies beside the middle of the face and points almost along +x. Its x falls just
    // short of 1 and packs to 254, while y and z near 0 give 127.
    const uint32_t direction = Texel(g_NormalisationCubeMap, 127, 127, D3DCUBEMAP_FACE_POSITIVE_X);
    EXPECT_EQ((direction >> 16) & 0xFF, 254u);
    EXPECT_EQ((direction >> 8) & 0xFF, 127u);
    EXPECT_EQ(direction & 0xFF, 127u);
    EXPECT_EQ(direction >> 24, 0u);

    SPECULAR_LOOKUP* lookup = g_SpecularLookups.GetAt(0);
    EXPECT_FLOAT_EQ(lookup->m_Exponent, 16.0f);
    EXPECT_EQ(lookup->m_Texture->GetWidth(), UINT(m_Renderer->m_MaxTextureWidth));

    D3DLOCKED_BOX box = {};
    IDirect3DVolumeTexture9* volume = g_AttenuationVolume->GetVolumeTexture();
    ASSERT_TRUE(SUCCEEDED(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY)));
    uint32_t centre = 0;
    // Slice 16, row 16, column 16: the middle of the volume, where the light is at full strength.
    std::memcpy(&centre, static_cast<uint8_t*>(box.pBits) + 16 * box.SlicePitch + 16 * box.RowPitch + 16 * 4, 4);
    volume->UnlockBox(0);
    EXPECT_EQ(centre, 0xFFFFFFFFu);

    ReleaseLightingTextures();
    EXPECT_EQ(g_NormalisationCubeMap, nullptr);
    EXPECT_TRUE(g_SpecularLookups.IsEmpty());
}

TEST_F(LIGHTING_TEST, OtherPathsBuildNothing)
{
    g_LightingPath = 3;
    EXPECT_FALSE(CreateLightingTextures());
    EXPECT_FALSE(CreateNormalisationCubeMap());
    EXPECT_EQ(g_FalloffTexture, nullptr);
}

// Uses no fixture, so it makes its own renderer and has to clean up the path, the textures and the
// renderer itself. The create functions still return true when the device refuses each texture;
// only the null references show it.
TEST(LightingWithoutDevice, RefusedTexturesLeaveReferencesEmpty)
{
    DestroyGlobalRenderer();
    CreateGlobalRenderer(); // no device: every creation is refused
    g_LightingPath = LIGHTING_PATH_SHADER;
    EXPECT_TRUE(CreateLightingTextures());
    EXPECT_TRUE(CreateNormalisationCubeMap());
    EXPECT_EQ(g_QuadraticRadialTexture, nullptr);
    EXPECT_EQ(g_AttenuationVolume, nullptr);
    EXPECT_EQ(g_FalloffTexture, nullptr);
    EXPECT_EQ(g_NormalisationCubeMap, nullptr);
    EXPECT_TRUE(g_SpecularLookups.IsEmpty());
    g_LightingPath = LIGHTING_PATH_FIXED_FUNCTION;
    ReleaseLightingTextures();
    DestroyGlobalRenderer();
}
