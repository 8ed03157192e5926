/*
 * Draws sprites and lines into the headless device's back buffer and checks single pixels at the
 * edges of what they should cover. The fixture clears the target to black and opens a scene before
 * each test. A test therefore has to close its batch and call EndScene before it reads pixels
 * back.
 */
#include <gtest/gtest.h>

#include "platform/graphics/d3dx_line.h"
#include "platform/graphics/d3dx_sprite.h"
#include "tests/platform/graphics/d3dx_test_device.h"

namespace {

class D3DX_SPRITE_TEST : public D3DX_DEVICE_TEST {
protected:
    void SetUp() override
    {
        // The base fixture may end without a device. SetUp then returns early and both members
        // stay null, which is why TearDown tests them.
        D3DX_DEVICE_TEST::SetUp();
        if (!m_Device)
            return;
        ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_White, nullptr), D3D_OK);
        // Opaque white leaves a tint unchanged when multiplied, so a drawn pixel shows the tint
        // itself.
        std::vector<uint32_t> white(16, 0xFFFFFFFFu);
        IDirect3DSurface9* surface = nullptr;
        m_White->GetSurfaceLevel(0, &surface);
        ASSERT_TRUE(D3DXWriteSurfaceArgb(surface, nullptr, white.data(), 4, 4));
        surface->Release();
        ASSERT_EQ(D3DXCreateSprite(m_Device, &m_Sprite), D3D_OK);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_Device->BeginScene();
    }

    void TearDown() override
    {
        if (m_Sprite)
            m_Sprite->Release();
        if (m_White)
            m_White->Release();
        // The base teardown comes last, after the objects made on its device have been released.
        D3DX_DEVICE_TEST::TearDown();
    }

    IDirect3DTexture9* m_White = nullptr;
    ID3DXSprite* m_Sprite = nullptr;
};

} // namespace

TEST_F(D3DX_SPRITE_TEST, DrawsTintedTexturesWhereAsked)
{
    ASSERT_EQ(m_Sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
    // A second Begin is refused and leaves the first batch open, so the draws below still belong
    // to it.
    EXPECT_EQ(m_Sprite->Begin(0), D3DERR_INVALIDCALL);
    D3DXVECTOR3 position(10, 10, 0);
    ASSERT_EQ(m_Sprite->Draw(m_White, nullptr, nullptr, &position, 0xFFFF0000), D3D_OK);
    // Scaled by 2: a 4 x 4 source covers 8 x 8 pixels from (40, 20).
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 1);
    m_Sprite->SetTransform(&scale);
    // The transform scales the position as well as the size: (20, 10) becomes (40, 20), and the
    // last covered pixel is (47, 27).
    D3DXVECTOR3 scaled(20, 10, 0);
    ASSERT_EQ(m_Sprite->Draw(m_White, nullptr, nullptr, &scaled, 0x8000FF00), D3D_OK);
    ASSERT_EQ(m_Sprite->End(), D3D_OK);
    m_Device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(SIZE) * SIZE);
    EXPECT_EQ(Pixel(pixels, 10, 10), 0xFF0000u);
    // Four texels from column 10 reach column 13, so 14 is the first one left black.
    EXPECT_EQ(Pixel(pixels, 13, 13), 0xFF0000u);
    EXPECT_EQ(Pixel(pixels, 14, 14), 0u);
    EXPECT_EQ(Pixel(pixels, 9, 10), 0u);
    // Half-transparent green over black.
    uint32_t green = (Pixel(pixels, 47, 27) >> 8) & 0xFF;
    // Alpha 0x80 is 128/255, so full green over black comes to about 128, give or take rounding.
    EXPECT_NEAR(int(green), 128, 3);
    EXPECT_EQ(Pixel(pixels, 48, 28), 0u);
}

TEST_F(D3DX_SPRITE_TEST, EndRestoresTheDeviceState)
{
    // These values differ from what the sprite needs or sets, so finding them again after End
    // shows a real restore.
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_Device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(m_Sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
    DWORD value = 0;
    m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    // A caller's blend change inside Begin/End applies to the queued sprites and is undone by End.
    m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_Sprite->End();
    m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    m_Device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));
    m_Device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CW));
    m_Device->EndScene();
}

TEST_F(D3DX_SPRITE_TEST, LinesFillTheirWidth)
{
    ID3DXLine* line = nullptr;
    ASSERT_EQ(D3DXCreateLine(m_Device, &line), D3D_OK);
    // A filled rectangle drawn as a line, as the 2D drawing does: 20..40 x 30..36.
    line->SetWidth(6);
    // A width of 6 reaches 3 pixels to either side of y = 33, giving rows 30 to 35. The right and
    // bottom edges, column 40 and row 36, are left out, so neighbouring rectangles would not
    // overlap.
    D3DXVECTOR2 points[2] = {D3DXVECTOR2(20, 33), D3DXVECTOR2(40, 33)};
    ASSERT_EQ(line->Begin(), D3D_OK);
    ASSERT_EQ(line->Draw(points, 2, 0xFF0000FF), D3D_OK);
    ASSERT_EQ(line->End(), D3D_OK);
    // One point makes no segment, and the call is refused.
    EXPECT_EQ(line->Draw(points, 1, 0xFF0000FF), D3DERR_INVALIDCALL);
    m_Device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(Pixel(pixels, 20, 30), 0x0000FFu);
    EXPECT_EQ(Pixel(pixels, 39, 35), 0x0000FFu);
    EXPECT_EQ(Pixel(pixels, 40, 33), 0u);
    EXPECT_EQ(Pixel(pixels, 30, 29), 0u);
    EXPECT_EQ(Pixel(pixels, 30, 36), 0u);
    line->Release();
}
