/*
 * Sets up a Direct3D 9 device without a window for each test and takes it down again, checking
 * that no reference to it is left. Tests draw with the helpers, which send vertices straight from
 * the stack, and then read the result back through a copy in system memory. The vertex structs and
 * their FVF codes belong together, as the device finds the members by the code alone. Textures
 * from the helpers belong to the test, which must release them before TearDown.
 */
#pragma once
// A headless device for the device tests: a 64 x 64 back buffer with depth
// and stencil, and helpers to read pixels back and to draw simple shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphics/d3d9.h"

// The member order is the one the FVF code prescribes, and sizeof is passed as the stride: 16 + 4
// + 8 = 28 bytes.
struct SCREEN_VERTEX {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD SCREEN_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct WORLD_VERTEX {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD WORLD_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Compares channel by channel, so a small error in one cannot carry into the next as it would if
// the packed words were subtracted. Alpha, in the top byte, is left out unless asked for.
inline bool ColourNear(D3DCOLOR a, D3DCOLOR b, int tolerance = 3, bool alpha = false) {
  for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The lambda gives EXPECT_PRED3 a callable with exactly three parameters. It leaves ColourNear's
// alpha flag at false, so alpha is not compared here.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                                      \
  EXPECT_PRED3([](D3DCOLOR a, D3DCOLOR b, int t) { return ColourNear(a, b, t); }, actual, expected, tolerance)

class GRAPHICS_DEVICE_TEST : public ::testing::Test {
 protected:
  static constexpr UINT SIZE = 64;

  void SetUp() override {
    m_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_Direct3D, nullptr);
    m_Parameters = DefaultParameters();
    ASSERT_EQ(m_Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_Parameters, &m_Device),
              D3D_OK);
    ASSERT_NE(m_Device, nullptr);
  }

  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so either pointer may still be
    // null.
    if (m_Device) {
      // A count other than 0 means that something still holds the device, such as a resource the
      // test did not release.
      EXPECT_EQ(m_Device->Release(), 0u);
    }
    if (m_Direct3D) m_Direct3D->Release();
  }

  static D3DPRESENT_PARAMETERS DefaultParameters() { return D3D9WindowedParameters(SIZE, SIZE, nullptr); }

  // The pixels of a render target (the current one when null) as ARGB words.
  std::vector<D3DCOLOR> ReadTarget(IDirect3DSurface9* target = nullptr) {
    // Stays empty if a step fails, which callers have to check before they index it.
    std::vector<D3DCOLOR> pixels;
    bool release = false;
    if (!target) {
      if (FAILED(m_Device->GetRenderTarget(0, &target))) return pixels;
      // GetRenderTarget adds a reference, so only a target fetched here is released at the end;
      // one passed in remains the caller's.
      release = true;
    }
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies only into a system memory surface of the same size and format.
    if (SUCCEEDED(m_Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                        &copy, nullptr)) &&
        SUCCEEDED(m_Device->GetRenderTargetData(target, copy))) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y) {
          // Rows are Pitch bytes apart, which may exceed the width in bytes. Pixels are read as
          // 32-bit words, so the target needs a 32-bit format.
          const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
          pixels.insert(pixels.end(), row, row + desc.Width);
        }
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    if (release) target->Release();
    m_ReadWidth = desc.Width;
    return pixels;
  }

  D3DCOLOR Pixel(int x, int y) {
    std::vector<D3DCOLOR> pixels = ReadTarget();
    // The mask applies to the pixel alone, not to the failure value. 0xDEADBEEF keeps its top byte
    // and so can never equal a real result.
    return pixels.empty() ? 0xDEADBEEFu : pixels[static_cast<size_t>(y) * m_ReadWidth + x] & 0x00FFFFFFu;
  }

  // A screen-space rectangle of one colour through the pretransformed path.
  void DrawRect(float left, float top, float right, float bottom, D3DCOLOR colour, float z = 0.5f) {
    SCREEN_VERTEX v[4] = {{left, top, z, 1.0f, colour, 0.0f, 0.0f},
                          {right, top, z, 1.0f, colour, 1.0f, 0.0f},
                          {left, bottom, z, 1.0f, colour, 0.0f, 1.0f},
                          {right, bottom, z, 1.0f, colour, 1.0f, 1.0f}};
    m_Device->SetFVF(SCREEN_FVF);
    // A fatal assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SCREEN_VERTEX)), D3D_OK);
  }

  // A texture filled with one ARGB colour (or a 2x2 checker of two colours).
  IDirect3DTexture9* MakeTexture(D3DCOLOR a, D3DCOLOR b, UINT size = 4, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(m_Device->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr))) return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Quadrants on the main diagonal get a, the other two b. With size 4, (0, 0) and (3, 3) are a,
    // and (3, 0) is b. Texels are written as 32-bit words, so the format must be that wide.
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
            ((x < size / 2) == (y < size / 2)) ? a : b;
    texture->UnlockRect(0);
    return texture;
  }

  // A texture whose left half is one colour and right half another.
  IDirect3DTexture9* MakeSplitTexture(D3DCOLOR left, D3DCOLOR right, UINT size = 4) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(m_Device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
      return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
            x < size / 2 ? left : right;
    texture->UnlockRect(0);
    return texture;
  }

  // A quad over the whole viewport in clip space (identity transforms), facing the viewer.
  void DrawWorldQuad(D3DCOLOR colour, float z = 0.5f) {
    // Clip space has y pointing up, so the strip starts at the top left and its first triangle is
    // clockwise, which the default culling keeps. The normals point along -z, towards the viewer.
    WORLD_VERTEX v[4] = {{-1, 1, z, 0, 0, -1, colour, 0, 0},
                         {1, 1, z, 0, 0, -1, colour, 1, 0},
                         {-1, -1, z, 0, 0, -1, colour, 0, 1},
                         {1, -1, z, 0, 0, -1, colour, 1, 1}};
    m_Device->SetFVF(WORLD_FVF);
    ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(WORLD_VERTEX)), D3D_OK);
  }

  void ClearAll(D3DCOLOR colour = 0) {
    // Depth 1.0 is the far end, so what is drawn next passes the default depth test.
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0);
  }

  IDirect3D9* m_Direct3D = nullptr;
  IDirect3DDevice9* m_Device = nullptr;
  D3DPRESENT_PARAMETERS m_Parameters{};
  // Width of the target read last. ReadTarget sets it, and Pixel needs it to turn x and y into an
  // index.
  UINT m_ReadWidth = SIZE;
};
