// Per-call overhead of the graphics layer: 10,000 small textured batches with
// state changes between them, drawn through the device and drawn the same way
// in plain OpenGL in this program, so that the two times can be compared.
// Also how often the generated fixed-function programs come from the cache.
// On llvmpipe rasterising hides most of the layer's own cost: run it also on
// Mesa's no-op driver (GALLIUM_NOOP=1), where what is left is the cost of the
// calls; bench/graphics_layer_noop.sh runs this program both ways and prints
// the layer / plain OpenGL ratio of each.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/device_wait.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/gl_api.h"

namespace {

// Each pass runs i from 0 to 9,999 over 64 quad slots, so every slot is drawn 156 or 157 times and
// overlaps itself.
constexpr int kBatches = 10000;
constexpr int kSize = 256;

// Both paths upload this struct as raw bytes: 20 a vertex, the position at 0 and the uv at 12. The
// FVF code, the stream stride and the OpenGL attribute offsets all rely on that layout, so a new
// or moved field must be carried into each of them.
struct VERTEX {
  float x, y, z;
  float u, v;
};

// A grid of small quads (a few pixels each, so that the time goes to the
// calls rather than to filling pixels), one per batch slot, in clip space.
void BuildQuads(std::vector<VERTEX>& vertices, std::vector<uint16_t>& indices) {
  // Slot i sits in column i % 8 and row i / 8 of a grid 0.25 apart: slot 9 starts at (-0.75,
  // -0.75) and its vertices at 36. A side of 0.03 is just under 4 pixels on a 256-pixel target.
  // The 64 slots give 256 vertices and 384 indices, which the draw calls count on.
  for (int i = 0; i < 64; ++i) {
    float x = -1.0f + (i % 8) * 0.25f, y = -1.0f + (i / 8) * 0.25f, s = 0.03f;
    uint16_t base = static_cast<uint16_t>(vertices.size());
    vertices.push_back({x, y + s, 0.5f, 0, 0});
    vertices.push_back({x + s, y + s, 0.5f, 1, 0});
    vertices.push_back({x, y, 0.5f, 0, 1});
    vertices.push_back({x + s, y, 0.5f, 1, 1});
    // Both triangles wind clockwise with y up, which Direct3D's default culling keeps; reversing
    // the order would make the layer's quads vanish.
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    for (uint16_t o : order) indices.push_back(static_cast<uint16_t>(base + o));
  }
}

// The shift goes in the fourth row, as Direct3D's row vectors need. It cycles through 0, 0.01 and
// 0.02, so within a pass no batch has the same matrix as the one before it and each transform is a
// real change.
D3DMATRIX Offset(int i) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = (i % 3) * 0.01f;
  return m;
}

// Holds raw references and has no destructor, so whoever opens it must call Close after the last
// draw.
struct LAYER {
  IDirect3D9* Direct3D = nullptr;
  IDirect3DDevice9* Device = nullptr;
  IDirect3DVertexBuffer9* Vertices = nullptr;
  IDirect3DIndexBuffer9* Indices = nullptr;
  IDirect3DTexture9* Textures[2] = {};
  IDirect3DQuery9* Finish = nullptr;

  bool Open() {
    Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!Direct3D) return false;
    D3DPRESENT_PARAMETERS p = D3D9WindowedParameters(kSize, kSize, nullptr);
    if (FAILED(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &Device)))
      return false;
    std::vector<VERTEX> vertices;
    std::vector<uint16_t> indices;
    BuildQuads(vertices, indices);
    void* data = nullptr;
    Device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(VERTEX)), D3DUSAGE_WRITEONLY,
                               D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &Vertices, nullptr);
    // Offset 0 and size 0 lock the whole buffer.
    Vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(VERTEX));
    Vertices->Unlock();
    Device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                              D3DPOOL_MANAGED, &Indices, nullptr);
    Indices->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 2);
    Indices->Unlock();
    for (int t = 0; t < 2; ++t) {
      Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Textures[t], nullptr);
      D3DLOCKED_RECT locked;
      Textures[t]->LockRect(0, &locked, nullptr, 0);
      // Pitch is in bytes and may exceed the 32 bytes of a row, so the row is found on a byte
      // pointer before the cast to texels. Both colours have alpha 0xFF: blending them costs a
      // state change but leaves the same pixels.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
              t ? 0xFF2040C0u : 0xFFC04020u;
      Textures[t]->UnlockRect(0);
    }
    Device->CreateQuery(D3DQUERYTYPE_EVENT, &Finish);
    // The vertices carry neither normals nor colours. With lighting off the missing colour counts
    // as white, and the texture comes through unchanged.
    Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    Device->SetRenderState(D3DRS_ZENABLE, FALSE);
    Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Format, stream and indices are bound once here and stay bound, so the timed loops pay only
    // for the states they change themselves. View and projection keep their identity defaults,
    // which leaves the quads in clip space.
    Device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    Device->SetStreamSource(0, Vertices, 0, sizeof(VERTEX));
    Device->SetIndices(Indices);
    return true;
  }

  void Wait() { WaitForEvent(Finish); }

  // Unbinds the resources before releasing them, then releases the device before the Direct3D
  // object that made it. Does nothing when Open got no device.
  void Close() {
    if (!Device) return;
    Device->SetTexture(0, nullptr);
    Device->SetStreamSource(0, nullptr, 0, 0);
    Device->SetIndices(nullptr);
    for (auto* t : Textures)
      if (t) t->Release();
    if (Finish) Finish->Release();
    Vertices->Release();
    Indices->Release();
    Device->Release();
    Direct3D->Release();
  }
};

void BM_LayerBatches(benchmark::State& state) {
  LAYER layer;
  if (!layer.Open()) {
    state.SkipWithError("no graphics device");
    return;
  }
  IDirect3DDevice9* device = layer.Device;
  // Counting starts after the set-up, so the draw count divided by the iterations covers the timed
  // loop alone.
  D3D9ResetStatistics(device);
  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->BeginScene();
    for (int i = 0; i < kBatches; ++i) {
      // Bit 0 of i picks the texture and bit 1 the blending, a cycle of four: the texture changes
      // on every batch, the blending on every second one. The OpenGL loop must keep the same
      // pattern.
      device->SetTexture(0, layer.Textures[i & 1]);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) ? TRUE : FALSE);
      D3DMATRIX world = Offset(i);
      device->SetTransform(D3DTS_WORLD, &world);
      // The start is counted in indices, six a slot: batch 65 uses slot 1 and starts at index 6.
      // The base vertex stays 0 because the indices already include each quad's first vertex.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 256, (i % 64) * 6, 2);
    }
    device->EndScene();
    // Waiting inside the timed loop charges the drawing to the iteration that queued it, as
    // glFinish does in the plain OpenGL loop.
    layer.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatches);
  D3D9_DEVICE_STATISTICS statistics;
  D3D9GetStatistics(device, &statistics);
  // Every batch must have reached OpenGL for the times to compare.
  state.counters["draws_per_iteration"] = static_cast<double>(statistics.DrawCalls) / state.iterations();
  layer.Close();
}
BENCHMARK(BM_LayerBatches)->Unit(benchmark::kMillisecond);

// The same batches through OpenGL directly, with the program a fixed-function
// translation would need written by hand.
void BM_PlainGlBatches(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video");
    return;
  }
  // SDL reads these attributes when the window and context are created, so they must be set first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    state.SkipWithError("no OpenGL context");
    if (window) SDL_DestroyWindow(window);
    return;
  }
  SDL_GL_MakeCurrent(window, context);
  // Locations 0 and 4 must match the attribute pointers set below.
  const char* vs =
      "#version 330 core\n"
      "layout(location = 0) in vec3 position;\n"
      "layout(location = 4) in vec2 uv;\n"
      "uniform mat4 world;\n"
      "out vec2 tc;\n"
      "void main() { gl_Position = world * vec4(position, 1.0); tc = uv; }\n";
  // The sampler is never assigned: uniforms start at 0, which is the texture unit the loop binds
  // to.
  const char* fs =
      "#version 330 core\n"
      "in vec2 tc;\n"
      "uniform sampler2D s0;\n"
      "out vec4 colour;\n"
      "void main() { colour = texture(s0, tc); }\n";
  GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // An attached shader is only marked for deletion here and goes when the program does.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  // glUniformMatrix4fv writes to the program in use, so this has to come before the loop.
  glUseProgram(program);
  GLint world = glGetUniformLocation(program, "world");

  std::vector<VERTEX> vertices;
  std::vector<uint16_t> indices;
  BuildQuads(vertices, indices);
  GLuint vao, buffers[2], textures[2], framebuffer, target;
  glGenVertexArrays(1, &vao);
  // A core profile draws nothing without a bound vertex array, and this one records the index
  // buffer and attributes set after it.
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(VERTEX)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(VERTEX), nullptr);
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(VERTEX), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(4);
  glGenTextures(2, textures);
  for (int t = 0; t < 2; ++t) {
    std::vector<uint32_t> texels(64, t ? 0xFF2040C0u : 0xFFC04020u);
    glBindTexture(GL_TEXTURE_2D, textures[t]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    // The textures have one level only; the default minifying filter expects mipmaps and would
    // leave them incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Drawing goes to a texture of the layer's size, so the hidden window's own buffer plays no
  // part.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kSize, kSize);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < kBatches; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i & 1]);
      if (i & 2)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
      D3DMATRIX m = Offset(i);
      // Needs no transpose: the row-vector matrix lies in memory just as OpenGL's column-major one
      // does, with the shift in elements 12 to 14.
      glUniformMatrix4fv(world, 1, GL_FALSE, &m._11);
      // The offset here is in bytes, 6 indices of 2 bytes a slot: slot 5 starts at 60, where the
      // layer's call passes index 30.
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(static_cast<size_t>((i % 64) * 12)));
    }
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kBatches);
  // The objects belong to the context, so they are deleted while it is still current.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteTextures(2, textures);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
}
BENCHMARK(BM_PlainGlBatches)->Unit(benchmark::kMillisecond);

// Texture-stage set-ups that come and go between batches: after the first
// pass every one of them is served from the program cache.
void BM_GeneratedProgramCache(benchmark::State& state) {
  LAYER layer;
  if (!layer.Open()) {
    state.SkipWithError("no graphics device");
    return;
  }
  IDirect3DDevice9* device = layer.Device;
  device->SetTexture(0, layer.Textures[0]);
  // Four colour operations, with fog switching every four batches, make eight set-ups; the 1,000
  // batches run through them 125 times.
  const DWORD ops[4] = {D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SELECTARG1, D3DTOP_MODULATE2X};
  D3D9ResetStatistics(device);
  for (auto _ : state) {
    device->BeginScene();
    for (int i = 0; i < 1000; ++i) {
      device->SetTextureStageState(0, D3DTSS_COLOROP, ops[i & 3]);
      device->SetRenderState(D3DRS_FOGENABLE, (i & 4) ? TRUE : FALSE);
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 256, (i % 64) * 6, 2);
    }
    device->EndScene();
    layer.Wait();
  }
  D3D9_DEVICE_STATISTICS statistics;
  D3D9GetStatistics(device, &statistics);
  // Both counters are totals over the whole run, so the hits grow with the number of iterations.
  state.counters["programs_generated"] = static_cast<double>(statistics.ProgramsGenerated);
  state.counters["cache_hits"] = static_cast<double>(statistics.ProgramCacheHits);
  layer.Close();
}
BENCHMARK(BM_GeneratedProgramCache)->Unit(benchmark::kMillisecond);

}  // namespace
