// Draws a lit, textured, rotating cube through the graphics layer: in a real
// window on a desktop, or for a number of frames without a display.
//
//   gfx-demo [--frames N] [--screenshot file.bmp]
//
// Escape, closing the window, SIGINT or SIGTERM end it; with --frames it stops by itself
// after N frames (60 by default when SDL_VIDEODRIVER is "offscreen").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

namespace {

// The field order is the one VERTEX_FVF describes: position, then normal, then one pair of texture
// coordinates. The eight floats make 32 bytes, the stride given to SetStreamSource, so a field
// added or moved here needs the same change in the flags.
struct VERTEX {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
constexpr DWORD VERTEX_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Vectors are rows multiplied from the left, so the product applies `a` first and `b` second. The
// result must start at zero because the inner loop adds into it.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Each row is where an axis ends up: a positive angle turns +z towards +x.
D3DMATRIX RotationY(float angle) {
  D3DMATRIX m = Identity();
  m._11 = std::cos(angle);
  m._13 = -std::sin(angle);
  m._31 = std::sin(angle);
  m._33 = std::cos(angle);
  return m;
}

// A positive angle turns +y towards +z.
D3DMATRIX RotationX(float angle) {
  D3DMATRIX m = Identity();
  m._22 = std::cos(angle);
  m._23 = std::sin(angle);
  m._32 = -std::sin(angle);
  m._33 = std::cos(angle);
  return m;
}

// Left-handed perspective: depth 0 at the near plane, 1 at the far one.
D3DMATRIX Perspective(float fieldOfView, float aspect, float zn, float zf) {
  // The field of view is the vertical angle in radians, and the aspect is width over height. For
  // 1.0 and 640 by 480, y is about 1.83 and _11 about 1.37.
  float y = 1.0f / std::tan(fieldOfView / 2.0f);
  D3DMATRIX m{};
  m._11 = y / aspect;
  m._22 = y;
  m._33 = zf / (zf - zn);
  // This puts the view-space z into w, so after the divide depth is _33 + _43 / z. At z = zn the
  // two terms cancel to 0, and at z = zf they leave (zf - zn) / (zf - zn) = 1. The planes must
  // differ, or both terms divide by zero.
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

// Appends 24 vertices and 36 indices for a cube from -1 to 1 on each axis. Corners are not shared
// between faces, because each face needs its own normal and texture coordinates.
void BuildCube(std::vector<VERTEX>& vertices, std::vector<uint16_t>& indices) {
  // Each face: normal, then the two axes spanning it.
  const float faces[6][9] = {{0, 0, -1, 1, 0, 0, 0, 1, 0},  {0, 0, 1, -1, 0, 0, 0, 1, 0},
                             {-1, 0, 0, 0, 0, -1, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 1, 0},
                             {0, 1, 0, 1, 0, 0, 0, 0, 1},   {0, -1, 0, 1, 0, 0, 0, 0, -1}};
  for (const auto& f : faces) {
    uint16_t base = static_cast<uint16_t>(vertices.size());
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner picks the side along the first axis and bit 1 the side along the
      // second, starting at its positive end. On the first face corner 0 is (-1, 1, -1) with u, v
      // = 0, 0, and corner 3 is (1, -1, -1) with 1, 1.
      float s = (corner & 1) ? 1.0f : -1.0f, t = (corner & 2) ? -1.0f : 1.0f;
      VERTEX v;
      v.x = f[0] + s * f[3] + t * f[6];
      v.y = f[1] + s * f[4] + t * f[7];
      v.z = f[2] + s * f[5] + t * f[8];
      v.nx = f[0];
      v.ny = f[1];
      v.nz = f[2];
      v.u = (s + 1.0f) * 0.5f;
      v.v = (1.0f - t) * 0.5f;
      vertices.push_back(v);
    }
    // Clockwise seen from outside, which the default culling keeps.
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    // The base shifts the pattern to this face's own vertices: the second face gets 4, 5, 6, 6, 5,
    // 7.
    for (uint16_t i : order) indices.push_back(static_cast<uint16_t>(base + i));
  }
}

// Returns null if the texture cannot be created; otherwise the caller owns the reference and must
// release it.
IDirect3DTexture9* MakeCheckerTexture(IDirect3DDevice9* device) {
  IDirect3DTexture9* texture = nullptr;
  // Zero levels asks for the whole mipmap chain, and the usage flag has the smaller levels
  // generated, so only level 0 is filled below.
  if (FAILED(device->CreateTexture(64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                   nullptr)))
    return nullptr;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    for (int y = 0; y < 64; ++y) {
      // Pitch counts bytes and may be larger than 64 pixels' worth, so the row is found with byte
      // arithmetic before the cast.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      // Squares are 8 texels wide, coloured by the parity of column plus row: x = 8, y = 0 gives 1
      // and the first colour, x = 8, y = 8 gives 2 and the second.
      for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) & 1) ? 0xFFE8C060u : 0xFF3050A0u;
    }
    texture->UnlockRect(0);
  }
  return texture;
}

bool SaveScreenshot(IDirect3DDevice9* device, const char* path) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData needs a system-memory surface of the same size and format as the source.
  // The && keeps it from running with a null copy when creation failed.
  bool ok = SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(back, copy));
  D3DLOCKED_RECT locked;
  if (ok) ok = SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  if (ok) {
    // A 24-bit bottom-up BMP.
    uint32_t rowBytes = (desc.Width * 3 + 3) & ~3u;
    // Rows are padded to a multiple of four bytes, as BMP requires: a width of 641 needs 1923
    // bytes and takes 1924.
    uint32_t imageBytes = rowBytes * desc.Height;
    uint8_t header[54] = {'B', 'M'};
    // Writes the low byte first, whatever the byte order of the machine.
    auto put32 = [&header](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The pixels follow a 14-byte file header and a 40-byte info header, hence 54. At 640 by 480
    // the file size is 921654.
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, desc.Width);
    // A positive height marks the rows as stored bottom-up, which the descending loop below must
    // match.
    put32(22, desc.Height);
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    FILE* file = std::fopen(path, "wb");
    ok = file != nullptr;
    if (file) {
      std::fwrite(header, 1, sizeof header, file);
      std::vector<uint8_t> row(rowBytes, 0);
      // The test comes before the decrement, so the unsigned counter visits Height - 1 down to 0
      // and does not wrap inside the body.
      for (UINT y = desc.Height; y-- > 0;) {
        const auto* source = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) {
          // BMP stores blue, green, red. This relies on 32-bit pixels with blue in the lowest
          // byte; the top byte is dropped.
          row[x * 3 + 0] = static_cast<uint8_t>(source[x]);
          row[x * 3 + 1] = static_cast<uint8_t>(source[x] >> 8);
          row[x * 3 + 2] = static_cast<uint8_t>(source[x] >> 16);
        }
        std::fwrite(row.data(), 1, row.size(), file);
      }
      ok = std::fclose(file) == 0;
    }
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  back->Release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;
  const char* screenshot = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option without a value after it fails this test and ends in the usage message.
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, which counts as no limit given.
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: gfx-demo [--frames N] [--screenshot file.bmp]\n");
      return 2;
    }
  }
  // SIGINT and SIGTERM close the window like its close box.
  InstallQuitSignalHandlers();
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  bool headless = driver && std::strcmp(driver, "offscreen") == 0;
  if (frames <= 0 && headless) frames = 60;

  const int width = 640, height = 480;
  HWND window = PLATFORM_WINDOW::Create("gfx-demo", width, height, headless ? DWORD{PLATFORM_WINDOW_HIDDEN} : DWORD{0});
  if (!window) {
    std::fprintf(stderr, "gfx-demo: no window could be made: %s\n", GetPlatformFailure().c_str());
    return 1;
  }
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3d) {
    std::fprintf(stderr, "gfx-demo: no graphics device\n");
    PLATFORM_WINDOW::Destroy(window);
    return 1;
  }
  D3DPRESENT_PARAMETERS parameters = D3D9WindowedParameters(width, height, window);
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &parameters, &device))) {
    std::fprintf(stderr, "gfx-demo: the device could not be created: %s\n", GetPlatformFailure().c_str());
    direct3d->Release();
    PLATFORM_WINDOW::Destroy(window);
    return 1;
  }
  window->Show(!headless);

  std::vector<VERTEX> vertices;
  std::vector<uint16_t> indices;
  BuildCube(vertices, indices);
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  void* data = nullptr;
  device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(VERTEX)), D3DUSAGE_WRITEONLY, VERTEX_FVF,
                             D3DPOOL_MANAGED, &vertexBuffer, nullptr);
  device->CreateIndexBuffer(static_cast<UINT>(indices.size() * sizeof(uint16_t)), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                            D3DPOOL_MANAGED, &indexBuffer, nullptr);
  // A size of 0 locks the whole buffer.
  if (vertexBuffer && SUCCEEDED(vertexBuffer->Lock(0, 0, &data, 0))) {
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(VERTEX));
    vertexBuffer->Unlock();
  }
  if (indexBuffer && SUCCEEDED(indexBuffer->Lock(0, 0, &data, 0))) {
    std::memcpy(data, indices.data(), indices.size() * sizeof(uint16_t));
    indexBuffer->Unlock();
  }
  IDirect3DTexture9* texture = MakeCheckerTexture(device);

  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
  material.Power = 24.0f;
  device->SetMaterial(&material);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0.9f, 0.85f, 0.8f, 1.0f};
  sun.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  // The direction is the way the light travels: left, down and away from the viewer, so it comes
  // from the upper right in front.
  sun.Direction = {-0.4f, -0.6f, 0.7f};
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  D3DLIGHT9 lamp{};
  lamp.Type = D3DLIGHT_POINT;
  lamp.Diffuse = {0.2f, 0.4f, 1.0f, 1.0f};
  lamp.Position = {2.5f, 1.5f, -2.0f};
  lamp.Range = 10.0f;
  // Brightness falls as 1 / (0.5 + 0.2 d): full at a distance of 2.5, and nothing beyond the range
  // of 10.
  lamp.Attenuation0 = 0.5f;
  lamp.Attenuation1 = 0.2f;
  device->SetLight(1, &lamp);
  device->LightEnable(1, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 48));
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  device->SetTexture(0, texture);
  // Multiplies the texture by the lit vertex colour, so the lighting shows on the checker pattern.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  D3DMATRIX view = Identity();
  // Moving the world 5 along +z is the same as placing the eye at (0, 0, -5) looking towards +z.
  view._43 = 5.0f;
  device->SetTransform(D3DTS_VIEW, &view);
  D3DMATRIX projection = Perspective(1.0f, static_cast<float>(width) / height, 0.1f, 100.0f);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetFVF(VERTEX_FVF);
  device->SetStreamSource(0, vertexBuffer, 0, sizeof(VERTEX));
  device->SetIndices(indexBuffer);

  bool running = true;
  for (int frame = 0; running && (frames <= 0 || frame < frames); ++frame) {
    MSG message;
    // Empties the queue before each frame. The null window also lets through WM_QUIT, which
    // belongs to no window. The frame during which an end message arrives is still drawn.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT || message.message == WM_CLOSE ||
          (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE))
        running = false;
    }
    // The angle depends on the frame number, not on elapsed time, so a given frame has the same
    // pose in every run. A full turn takes about 314 frames.
    float angle = frame * 0.02f;
    D3DMATRIX world = Multiply(RotationY(angle), RotationX(angle * 0.6f));
    device->SetTransform(D3DTS_WORLD, &world);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(24, 24, 32), 1.0f, 0);
    device->BeginScene();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(vertices.size()), 0,
                                 static_cast<UINT>(indices.size() / 3));
    device->EndScene();
    // Taken before Present, while the back buffer still holds the frame just drawn.
    if (screenshot && frames > 0 && frame == frames - 1) {
      if (!SaveScreenshot(device, screenshot)) std::fprintf(stderr, "gfx-demo: could not write %s\n", screenshot);
    }
    if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
      if (device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) device->Reset(&parameters);
    }
  }
  if (screenshot && frames <= 0 && !SaveScreenshot(device, screenshot))
    std::fprintf(stderr, "gfx-demo: could not write %s\n", screenshot);

  // The device holds references to whatever is bound, so unbinding first lets the releases below
  // drop the last ones.
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  if (texture) texture->Release();
  if (vertexBuffer) vertexBuffer->Release();
  if (indexBuffer) indexBuffer->Release();
  device->Release();
  direct3d->Release();
  PLATFORM_WINDOW::Destroy(window);
  return 0;
}
