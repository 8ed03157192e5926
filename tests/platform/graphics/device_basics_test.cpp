// The device's life and its simplest output: creation, clearing, reading
// back, presentation, a lost device and its reset.
#include <SDL2/SDL.h>

#include <cstring>

#include "tests/platform/graphics/graphics_test_device.h"

namespace {
// What the device's window shows, as ARGB words, top row first, read from the
// window's own framebuffer. Only the offscreen driver's single-buffered
// surface keeps the picture after the swap; elsewhere the result is empty.
std::vector<D3DCOLOR> ReadWindow(int width, int height) {
  // Stays empty on each early return, which callers take to mean that the window cannot be read.
  std::vector<D3DCOLOR> pixels;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) return pixels;
  using GET_INTEGER = void (*)(unsigned, int*);
  using BIND_FRAMEBUFFER = void (*)(unsigned, unsigned);
  using READ_PIXELS = void (*)(int, int, int, int, unsigned, unsigned, void*);
  // The GL functions are looked up at run time from the current context, and a missing one gives
  // an empty result, not a crash.
  auto getInteger = reinterpret_cast<GET_INTEGER>(SDL_GL_GetProcAddress("glGetIntegerv"));
  auto bindFramebuffer = reinterpret_cast<BIND_FRAMEBUFFER>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  auto readPixels = reinterpret_cast<READ_PIXELS>(SDL_GL_GetProcAddress("glReadPixels"));
  if (!getInteger || !bindFramebuffer || !readPixels) return pixels;
  constexpr unsigned READ_FRAMEBUFFER = 0x8CA8, READ_FRAMEBUFFER_BINDING = 0x8CAA, BGRA = 0x80E1,
                     UNSIGNED_BYTE = 0x1401;
  int bound = 0;
  // The device may have a framebuffer of its own bound for reading. The binding is remembered and
  // put back after the read, or later device calls would read from the window.
  getInteger(READ_FRAMEBUFFER_BINDING, &bound);
  // Framebuffer 0 is the window's own.
  bindFramebuffer(READ_FRAMEBUFFER, 0);
  // Four bytes per pixel in the order B, G, R, A form an ARGB word on a little-endian machine, so
  // the rows need no swizzling.
  std::vector<D3DCOLOR> rows(static_cast<size_t>(width) * height);
  readPixels(0, 0, width, height, BGRA, UNSIGNED_BYTE, rows.data());
  bindFramebuffer(READ_FRAMEBUFFER, static_cast<unsigned>(bound));
  // GL delivers the bottom row first, so the rows are walked backwards to put the top row first.
  // The mask drops alpha, and callers must mask their own pixels before comparing.
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) pixels.push_back(rows[static_cast<size_t>(y) * width + x] & 0x00FFFFFFu);
  return pixels;
}
}  // namespace

TEST_F(GRAPHICS_DEVICE_TEST, ClearFillsTheViewportAndReadsBack) {
  ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 200, 30), 1.0f, 0), D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(0, 0), 0x0AC81Eu, 1);
  EXPECT_COLOUR_NEAR(Pixel(63, 63), 0x0AC81Eu, 1);

  // Starts at column 16, row 8 and is 16 pixels each way, so it covers columns 16 to 31 and rows 8
  // to 23.
  D3DVIEWPORT9 viewport{16, 8, 16, 16, 0.0f, 1.0f};
  ASSERT_EQ(m_Device->SetViewport(&viewport), D3D_OK);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0);
  std::vector<D3DCOLOR> pixels = ReadTarget();
  EXPECT_COLOUR_NEAR(pixels[8 * SIZE + 16], 0xFF0000u, 1);   // first pixel inside
  EXPECT_COLOUR_NEAR(pixels[23 * SIZE + 31], 0xFF0000u, 1);  // last pixel inside
  EXPECT_COLOUR_NEAR(pixels[7 * SIZE + 16], 0x0AC81Eu, 1);   // row above, untouched
  EXPECT_COLOUR_NEAR(pixels[8 * SIZE + 32], 0x0AC81Eu, 1);   // column right of it

  // The viewport set above still applies. This rectangle ends at column and row 4, so its overlap
  // with the viewport is empty and the red must remain.
  D3DRECT rect{0, 0, 4, 4};
  m_Device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
  EXPECT_COLOUR_NEAR(Pixel(17, 9), 0xFF0000u, 1) << "rectangles outside the viewport clear nothing";
}

TEST_F(GRAPHICS_DEVICE_TEST, PretransformedQuadCoversExactPixels) {
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The stage passes the vertex colour straight through, so the result does not depend on a
  // texture.
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  m_Device->BeginScene();
  // Pixel centres sit on integer coordinates: -0.5 .. 9.5 covers columns 0 to 9.
  DrawRect(9.5f, 19.5f, 19.5f, 29.5f, D3DCOLOR_XRGB(0, 255, 0));
  m_Device->EndScene();
  std::vector<D3DCOLOR> pixels = ReadTarget();
  // The edges 9.5 and 19.5 cover columns 10 to 19, and 19.5 to 29.5 cover rows 20 to 29. The first
  // two checks are opposite corners inside; the other four lie one pixel beyond each side, which
  // catches a shift of one pixel.
  EXPECT_COLOUR_NEAR(pixels[20 * SIZE + 10], 0x00FF00u, 1);
  EXPECT_COLOUR_NEAR(pixels[29 * SIZE + 19], 0x00FF00u, 1);
  EXPECT_COLOUR_NEAR(pixels[19 * SIZE + 10], 0u, 1);
  EXPECT_COLOUR_NEAR(pixels[20 * SIZE + 9], 0u, 1);
  EXPECT_COLOUR_NEAR(pixels[30 * SIZE + 19], 0u, 1);
  EXPECT_COLOUR_NEAR(pixels[20 * SIZE + 20], 0u, 1);
}

// Walks the device through its states: lost, ready for a reset, refused because of a live
// resource, and working again. Two resources are made first because the pools behave differently:
// the default-pool buffer must be released before a reset, while the managed texture lives through
// it.
TEST_F(GRAPHICS_DEVICE_TEST, LostDeviceResetsOnlyAfterDefaultPoolResourcesAreReleased) {
  IDirect3DVertexBuffer9* dynamic = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamic,
                                         nullptr),
            D3D_OK);
  IDirect3DTexture9* managed = MakeTexture(0xFF00FF00u, 0xFF00FF00u);
  ASSERT_NE(managed, nullptr);

  D3D9SimulateDeviceLost(m_Device);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK) << "drawing while lost is ignored";
  D3DPRESENT_PARAMETERS parameters = DefaultParameters();
  // Reset is refused as long as the device is lost; TestCooperativeLevel has to report
  // DEVICENOTRESET first.
  EXPECT_EQ(m_Device->Reset(&parameters), D3DERR_DEVICELOST);

  D3D9AllowDeviceReset(m_Device);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(m_Device->Reset(&parameters), D3DERR_INVALIDCALL) << "a default-pool buffer is still alive";
  // The refused reset changes nothing, so the caller can release what is left and try again.
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  dynamic->Release();
  // A size different from the old one shows that the new parameters were really applied.
  parameters.BackBufferWidth = 32;
  parameters.BackBufferHeight = 16;
  ASSERT_EQ(m_Device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  back->Release();
  D3DVIEWPORT9 viewport;
  // The viewport is not set here, yet it must follow the new back buffer, because a reset returns
  // it to the full target.
  m_Device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 32u);
  DWORD lighting = 0;
  m_Device->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, TRUE) << "a reset restores the default states";

  // The managed texture survived and still draws.
  m_Device->SetTexture(0, managed);
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  m_Device->BeginScene();
  // Half a pixel outside the centres on each side, this covers the whole 32 x 16 buffer.
  DrawRect(-0.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFFFFu);
  m_Device->EndScene();
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x00FF00u, 2);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // A bound texture is also referenced by the device, so it is unbound before the test gives up
  // its own reference.
  m_Device->SetTexture(0, nullptr);
  managed->Release();
}

// Releasing the back buffer down to zero must not destroy it, as the device still draws into it
// and needs it for the reset.
TEST_F(GRAPHICS_DEVICE_TEST, BackBufferSurvivesCallersReleasingItToZero) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Callers drop every reference before a reset; the device keeps its own.
  while (back->Release() > 0) {
  }
  // One release more than was owned still returns 0 and does not wrap around, and the surface is
  // still there to answer.
  EXPECT_EQ(back->Release(), 0u);
  D3DPRESENT_PARAMETERS parameters = DefaultParameters();
  ASSERT_EQ(m_Device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0), D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(1, 1), 0x010203u, 0);
}

TEST_F(GRAPHICS_DEVICE_TEST, CapsFollowTheFixedFunctionSetting) {
  D3DCAPS9 caps;
  ASSERT_EQ(m_Device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_GE(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), 2u);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE);

  // The setting is made through a free function and not on a device. It is switched back straight
  // after the query, before the checks, so that later tests meet the normal caps.
  D3D9SetFixedFunctionOnly(true);
  D3DCAPS9 fixed;
  m_Direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &fixed);
  D3D9SetFixedFunctionOnly(false);
  EXPECT_EQ(fixed.PixelShaderVersion, 0u);
  EXPECT_EQ(fixed.VertexShaderVersion, 0u);
  // Without shaders the eight fixed-function blend stages are still reported.
  EXPECT_EQ(fixed.MaxTextureBlendStages, 8u);
}

TEST_F(GRAPHICS_DEVICE_TEST, AdapterReportsDesktopModeAndFormats) {
  D3DDISPLAYMODE mode;
  ASSERT_EQ(m_Direct3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_GT(mode.Width, 0u);
  EXPECT_GT(m_Direct3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
  D3DDISPLAYMODE first;
  EXPECT_EQ(m_Direct3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &first), D3D_OK);
  // An index past the end of the mode list is refused, which is how a caller counting upwards
  // finds the end.
  EXPECT_EQ(m_Direct3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 100000, &first), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Direct3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
            D3D_OK);
  EXPECT_EQ(m_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                          D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8),
            D3D_OK);
  EXPECT_EQ(m_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3D_OK);
  // The counterpart of the checks above: a colour format cannot serve as a depth buffer.
  EXPECT_NE(m_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                          D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8),
            D3D_OK);
}

TEST_F(GRAPHICS_DEVICE_TEST, FullScreenAndBackToWindowed) {
  D3DPRESENT_PARAMETERS parameters = DefaultParameters();
  // Full screen takes its size from the parameters, so both dimensions are given and then looked
  // up in the new back buffer.
  parameters.Windowed = FALSE;
  parameters.BackBufferWidth = 48;
  parameters.BackBufferHeight = 40;
  ASSERT_EQ(m_Device->Reset(&parameters), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  back->Release();
  EXPECT_EQ(desc.Width, 48u);
  EXPECT_EQ(desc.Height, 40u);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(9, 9, 9), 1.0f, 0);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  parameters.Windowed = FALSE;
  parameters.BackBufferWidth = 0;  // full screen needs a size
  EXPECT_EQ(m_Device->Reset(&parameters), D3DERR_INVALIDCALL);
  // Unlike a refused call that changes nothing, a failed reset leaves a working device in need of
  // another one.
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The parameters are rebuilt, because the old ones still carry the width of zero. The device
  // ends the test windowed and working.
  parameters = DefaultParameters();
  ASSERT_EQ(m_Device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(GRAPHICS_DEVICE_TEST, PresentShowsTheBackBufferUprightAndDrawingGoesOnAsBefore) {
  // Marks at three corners and one inside, so a picture turned or shifted by one pixel shows.
  auto drawMarks = [this] {
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    // Edges are left, top, right, bottom, with right and bottom excluded. The marks differ in size
    // and colour, so a flipped or mirrored picture cannot match, and the third is a single pixel
    // at (10, 20).
    const D3DRECT marks[] = {{0, 0, 8, 4}, {60, 56, 64, 64}, {10, 20, 11, 21}, {0, 60, 2, 64}};
    const D3DCOLOR colours[] = {0xFF0000u, 0x0000FFu, 0x00FF00u, 0xFFFF00u};
    for (int i = 0; i < 4; ++i) m_Device->Clear(1, &marks[i], D3DCLEAR_TARGET, colours[i], 1.0f, 0);
  };
  drawMarks();
  // The back buffer is read before it is presented, so the comparison uses the picture as drawn.
  std::vector<D3DCOLOR> back = ReadTarget();
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<D3DCOLOR> window = ReadWindow(SIZE, SIZE);
  // Leaves the test here on other drivers, so none of the checks below run there.
  if (window.empty()) GTEST_SKIP() << "the window's picture can be read back only on the offscreen driver";
  // ReadWindow strips alpha, so it is cleared here too or equal colours would compare as
  // different.
  for (D3DCOLOR& c : back) c &= 0x00FFFFFFu;
  EXPECT_EQ(window, back) << "the window shows the back buffer exactly, top row at the top";

  // Rectangles of the same size copy without filtering, shifted as asked.
  const RECT source{8, 16, 40, 48}, dest{4, 2, 36, 34};
  ASSERT_EQ(m_Device->Present(&source, &dest, nullptr, nullptr), D3D_OK);
  window = ReadWindow(SIZE, SIZE);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(window[(dest.top + y) * SIZE + dest.left + x], back[(source.top + y) * SIZE + source.left + x])
          << x << "," << y;

  // A stretched picture still fills its rectangle, top at the top.
  const RECT half{0, 0, 32, 32}, whole{0, 0, 64, 64};
  // Doubling turns the 8 x 4 red mark into 16 x 8. Window pixel (12, 6) comes from (6, 3), still
  // inside the mark, and (60, 60) from (30, 30), which is black.
  ASSERT_EQ(m_Device->Present(&half, &whole, nullptr, nullptr), D3D_OK);
  window = ReadWindow(SIZE, SIZE);
  EXPECT_COLOUR_NEAR(window[2 * SIZE + 2], 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(window[6 * SIZE + 12], 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(window[60 * SIZE + 60], 0x000000u, 0);

  // The device's own state is whole again: a viewport, depth and a blended quad draw as before.
  D3DVIEWPORT9 viewport{16, 8, 32, 32, 0.0f, 1.0f};
  // The viewport is set before Present on purpose. Presenting needs state of its own, and the
  // clear and quads that follow only come out right if the viewport is put back afterwards.
  ASSERT_EQ(m_Device->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  m_Device->BeginScene();
  // The nearer quad is drawn first and writes depth 0.25. Where the red one at 0.75 overlaps it
  // the depth test rejects it, leaving 0x80 white over black; with depth lost, red would show at
  // (20, 10).
  DrawRect(15.5f, 7.5f, 31.5f, 23.5f, 0x80FFFFFFu, 0.25f);
  DrawRect(15.5f, 7.5f, 47.5f, 39.5f, 0xFFFF0000u, 0.75f);
  m_Device->EndScene();
  EXPECT_COLOUR_NEAR(Pixel(20, 10), 0x808080u, 2) << "half-white over black, and the farther quad hidden";
  EXPECT_COLOUR_NEAR(Pixel(40, 30), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 30), 0x000000u, 0) << "outside the viewport";
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  back = ReadTarget();
  for (D3DCOLOR& c : back) c &= 0x00FFFFFFu;
  EXPECT_EQ(ReadWindow(SIZE, SIZE), back);

  // Every level of every channel comes through unchanged.
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  D3DSURFACE_DESC desc;
  backBuffer->GetDesc(&desc);
  IDirect3DSurface9* levels = nullptr;
  // UpdateSurface copies without conversion from system memory to the default pool, so this
  // surface takes the back buffer's own format and size.
  ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(SIZE, SIZE, desc.Format, D3DPOOL_SYSTEMMEM, &levels, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(levels->LockRect(&locked, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < SIZE; ++y)
    for (UINT x = 0; x < SIZE; ++x) {
      // Counts through the pixels row by row. Red steps by 1, green by 7 and blue by 13, odd steps
      // that visit all 256 values before they repeat, so each channel shows every level many
      // times. Pixel 1 has red 1, green 10 and blue 242.
      const UINT i = y * SIZE + x;
      // Rows are found through the pitch, which may be larger than the width times four.
      reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          D3DCOLOR_ARGB(255, i & 255u, (i * 7u + 3u) & 255u, 255u - (i * 13u & 255u));
    }
  levels->UnlockRect();
  EXPECT_EQ(m_Device->UpdateSurface(levels, nullptr, backBuffer, nullptr), D3D_OK);
  levels->Release();
  backBuffer->Release();
  // Read before presenting, as above. The comparison is exact, so a rounding or gamma step on the
  // way to the window would show in some shade.
  std::vector<D3DCOLOR> shades = ReadTarget();
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  for (D3DCOLOR& c : shades) c &= 0x00FFFFFFu;
  EXPECT_EQ(ReadWindow(SIZE, SIZE), shades) << "every shade shown as stored";
}
