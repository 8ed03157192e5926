// Whole-buffer discard locks of dynamic write-only vertex buffers, which are
// written straight into the OpenGL buffer: what later locks see and what
// draws use must be those bytes.
#include <cstring>

#include "tests/platform/graphics/graphics_test_device.h"

class BUFFER_DISCARD_TEST : public GRAPHICS_DEVICE_TEST {
 protected:
  void SetUp() override {
    GRAPHICS_DEVICE_TEST::SetUp();
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ClearAll();
  }

  // Two quads side by side: the left half of the target, then the right.
  static void FillQuads(SCREEN_VERTEX* v, D3DCOLOR left, D3DCOLOR right) {
    const float edges[3] = {-0.5f, 31.5f, 63.5f};
    const D3DCOLOR colours[2] = {left, right};
    for (int q = 0; q < 2; ++q) {
      v[4 * q + 0] = {edges[q], -0.5f, 0.5f, 1, colours[q], 0, 0};
      v[4 * q + 1] = {edges[q + 1], -0.5f, 0.5f, 1, colours[q], 0, 0};
      v[4 * q + 2] = {edges[q], 63.5f, 0.5f, 1, colours[q], 0, 0};
      v[4 * q + 3] = {edges[q + 1], 63.5f, 0.5f, 1, colours[q], 0, 0};
    }
  }

  void DrawBoth(IDirect3DVertexBuffer9* buffer) {
    ClearAll();
    m_Device->SetFVF(SCREEN_FVF);
    m_Device->SetStreamSource(0, buffer, 0, sizeof(SCREEN_VERTEX));
    ASSERT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    m_Device->SetStreamSource(0, nullptr, 0, 0);
  }
};

TEST_F(BUFFER_DISCARD_TEST, LaterLocksAndDrawsSeeWhatADiscardLockWrote) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(8 * sizeof(SCREEN_VERTEX), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, SCREEN_FVF,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
            D3D_OK);
  SCREEN_VERTEX written[8];
  FillQuads(written, 0xFFFF0000u, 0xFF00FF00u);

  // Discard twice: the second frame's bytes replace the first's.
  for (D3DCOLOR right : {0xFF0000FFu, 0xFF00FF00u}) {
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    ASSERT_NE(data, nullptr);
    FillQuads(static_cast<SCREEN_VERTEX*>(data), 0xFFFF0000u, right);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
  }
  DrawBoth(buffer);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 10), 0x00FF00u, 0);

  // A read-only lock gives the discard's bytes back.
  void* data = nullptr;
  ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(data, written, sizeof written), 0);
  ASSERT_EQ(buffer->Unlock(), D3D_OK);

  // A plain whole lock that changes only the left quad keeps the right one.
  ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
  SCREEN_VERTEX* v = static_cast<SCREEN_VERTEX*>(data);
  for (int i = 0; i < 4; ++i) v[i].colour = 0xFFFFFFFFu;
  ASSERT_EQ(buffer->Unlock(), D3D_OK);
  DrawBoth(buffer);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFFFFFFu, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 10), 0x00FF00u, 0) << "the discard's right quad was lost";

  // Nested locks inside a discard lock write the same bytes; the draw waits
  // for the outer unlock.
  void* outer = nullptr;
  void* inner = nullptr;
  ASSERT_EQ(buffer->Lock(0, 0, &outer, D3DLOCK_DISCARD), D3D_OK);
  FillQuads(static_cast<SCREEN_VERTEX*>(outer), 0xFF00FF00u, 0xFF00FF00u);
  ASSERT_EQ(buffer->Lock(4 * sizeof(SCREEN_VERTEX), 4 * sizeof(SCREEN_VERTEX), &inner, 0), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(inner), static_cast<uint8_t*>(outer) + 4 * sizeof(SCREEN_VERTEX));
  for (int i = 0; i < 4; ++i) static_cast<SCREEN_VERTEX*>(inner)[i].colour = 0xFFFF00FFu;
  ASSERT_EQ(buffer->Unlock(), D3D_OK);
  ASSERT_EQ(buffer->Unlock(), D3D_OK);
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL) << "not locked";
  DrawBoth(buffer);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0x00FF00u, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 10), 0xFF00FFu, 0);
  buffer->Release();
}
