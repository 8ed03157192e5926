#pragma once
// A Direct3D-9-shaped graphics device over OpenGL 3.3 core (our own
// declarations). Interfaces are abstract classes with reference counts:
// every Create/Get that hands out an interface adds a reference, Release
// drops one and destroys the object at zero.
//
// Conventions kept from the shape the system is written for: row vectors and
// row-major matrices (a point is transformed as p * World * View * Projection),
// left-handed spaces, depth 0..1 after projection, pixel centres on integer
// screen coordinates, texture row 0 at the top, colours as ARGB words.
//
// Shader programs are GLSL text (see CreateVertexShader/CreatePixelShader):
// - The layer puts "#version 330 core" and a prologue before the text; the text
//   must not carry its own #version line.
// - Vertex inputs are declared by the prologue, all vec4, filled from the
//   vertex declaration by usage: a_Position, a_BlendWeight, a_BlendIndices,
//   a_Normal, a_PointSize, a_TexCoord0..a_TexCoord7, a_Tangent, a_Binormal,
//   a_Colour0, a_Colour1 (colours as floats 0..1 in r, g, b, a order).
//   Missing inputs read (0, 0, 0, 1). a_PointSize and a_BlendIndices are one
//   input (OpenGL offers sixteen).
// - Outputs shared with the fixed-function stages (as the platform's fixed
//   registers are): v_Diffuse, v_Specular (vec4), v_TexCoord[8] (vec4), so a
//   program's pixel text can follow the fixed vertex stage and the reverse.
// - Vertex constants: "uniform vec4 vc[256];" (declared by the prologue), set by
//   SetVertexShaderConstantF. Pixel constants: "uniform vec4 pc[32];" set by
//   SetPixelShaderConstantF.
// - The vertex text writes gl_Position in this device's clip space (z from 0 to
//   w); the layer converts it to OpenGL's after the text's main() returns.
// - The pixel text writes "ps_Colour" (declared by the prologue: out vec4).
//   Samplers are declared by the text as "uniform sampler2D sN;" (or
//   samplerCube / sampler3D) where N is the sampler index 0..15.
// - Further varyings between two texts are their own (matching names).
// - The alpha test, colour writes, blending, depth and stencil states apply to
//   programs as to the fixed pipeline; fog does not (programs do their own).

#include "platform/graphics/d3d9caps.h"
#include "platform/graphics/d3d9types.h"

class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DSurface9;

// Reference counting shared by every interface.
class IDirect3DUnknown9 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IDirect3DUnknown9() = default;
};

class IDirect3DResource9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
  virtual D3DPOOL GetPool() = 0;
  virtual DWORD SetPriority(DWORD priority) = 0;
  virtual DWORD GetPriority() = 0;
  virtual void PreLoad() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;
  virtual DWORD SetLOD(DWORD lod) = 0;
  virtual DWORD GetLOD() = 0;
  virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) = 0;
  virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  // The texture that owns this surface (adds a reference); fails for a
  // stand-alone surface.
  virtual HRESULT GetContainer(IDirect3DBaseTexture9** container) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // rect null locks the whole surface. Pitch is in bytes; row 0 is the top.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DVolume9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDesc(D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;
  virtual HRESULT AddDirtyBox(const D3DBOX* box) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // size 0 locks from offset to the end.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // elements null: *count receives the number of elements including the end.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DVertexShader9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // The GLSL text the shader was made from (data null: *size receives its size
  // including the terminating zero).
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

class IDirect3DPixelShader9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

class IDirect3DQuery9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DQUERYTYPE GetType() = 0;
  virtual DWORD GetDataSize() = 0;
  virtual HRESULT Issue(DWORD flags) = 0;
  // S_OK with the data, S_FALSE while not ready.
  virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;
};

class IDirect3DSwapChain9 : public IDirect3DUnknown9 {
 public:
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion,
                          DWORD flags) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

class IDirect3DDevice9 : public IDirect3DUnknown9 {
 public:
  // ---- device ----
  // D3D_OK, D3DERR_DEVICELOST (cannot reset yet) or D3DERR_DEVICENOTRESET.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** direct3d) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
  virtual HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** result) = 0;
  // Fails with D3DERR_INVALIDCALL while default-pool resources other than the
  // device's own back buffer and depth surface are alive.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) = 0;
  virtual void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
  virtual void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;

  // ---- resources ----
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                      void* sharedHandle) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD multiSampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                     void* sharedHandle) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                            BOOL discard, IDirect3DSurface9** surface, void* sharedHandle) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* sharedHandle) = 0;
  // System-memory surface to default-pool surface.
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const POINT* destPoint) = 0;
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // Render target (or back buffer) to a system-memory surface of the same size and format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) = 0;

  // ---- render targets ----
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

  // ---- frame ----
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                        DWORD stencil) = 0;

  // ---- fixed-function state ----
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // Plane (a, b, c, d) in world space when no vertex shader is bound, in clip space otherwise.
  virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;

  // ---- drawing ----
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                       UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                  UINT vertexStride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT vertexStride) = 0;

  // ---- vertex input ----
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indices) = 0;

  // ---- programs ----
  // function: zero-terminated GLSL text (see the top of this file).
  virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT vector4Count) = 0;
  virtual HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT vector4Count) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vector4Count) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT vector4Count) = 0;

  virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

class IDirect3D9 : public IDirect3DUnknown9 {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* result) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  // usage: 0 or D3DUSAGE_RENDERTARGET / D3DUSAGE_DEPTHSTENCIL; resource type
  // surface, texture, cube or volume texture.
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                             BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                             DWORD* qualityLevels) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  // focusWindow (or parameters->hDeviceWindow) must be a platform window; null
  // makes a hidden window of the back buffer's size that the device owns.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

// Null when no OpenGL 3.3 core context can be made.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Present parameters for a window (null: a hidden window of the device's
// own): X8R8G8B8 back buffer, D24S8 depth and stencil, discard, no waiting
// for the vertical blank.
D3DPRESENT_PARAMETERS D3D9WindowedParameters(UINT width, UINT height, HWND window);

// ---- settings and test controls ----
// Caps reported by devices created afterwards: true gives a card without
// programmable shaders (version 0.0 for both), so the fixed-function paths run.
// The environment variable VARNEL_GFX_FIXED_FUNCTION=1 sets the same at start.
void D3D9SetFixedFunctionOnly(bool on);
bool D3D9IsFixedFunctionOnly();
// Devices refuse CreateDepthStencilSurface while set (tests of callers that
// must survive a refused depth surface).
void D3D9SetRefuseDepthSurfaces(bool on);
bool D3D9RefusesDepthSurfaces();
// Caps reported afterwards (and by devices created afterwards) lack these
// VertexProcessingCaps bits (tests of callers that follow the device's
// vertex processing); 0 reports them all again.
void D3D9SetMaskedVertexProcessingCaps(DWORD bits);
DWORD D3D9GetMaskedVertexProcessingCaps();
// Makes the device lost as if the display had been taken away: Present and
// TestCooperativeLevel report D3DERR_DEVICELOST until D3D9AllowDeviceReset,
// then D3DERR_DEVICENOTRESET until Reset succeeds.
void D3D9SimulateDeviceLost(IDirect3DDevice9* device);
void D3D9AllowDeviceReset(IDirect3DDevice9* device);

// Counters for tests and benchmarks.
struct D3D9_DEVICE_STATISTICS {
  uint64_t DrawCalls;
  uint64_t ProgramsGenerated;     // fixed-function programs built
  uint64_t ProgramCacheHits;      // draws whose program came from the cache
  uint64_t StateChangesSent;      // OpenGL state changes made at draw time
};
void D3D9GetStatistics(IDirect3DDevice9* device, D3D9_DEVICE_STATISTICS* statistics);
// Drawing held back outside the device (pictures batched by a 2D helper)
// that must reach it before anything the device does next: `flush` runs
// once, and is forgotten, before the device draws, clears, presents, takes a
// state or a target, or opens a resource's memory. Null forgets it.
void D3D9SetPendingDrawing(IDirect3DDevice9* device, void (*flush)(void* context), void* context);
void D3D9ResetStatistics(IDirect3DDevice9* device);
// Whether every texel of every level of a texture the device draws from is
// opaque (alpha 1) as far as the device can tell: formats without alpha, and
// DXT1 and DXT3 whose blocks hold no texel below full alpha. False when
// unknown, and while an upload is still to come.
bool D3D9IsTextureOpaque(IDirect3DBaseTexture9* texture);

// Bytes per texel of a format (0 for block-compressed and unknown formats),
// and the pitch of a row (of 4x4 blocks for compressed formats).
UINT D3D9BytesPerPixel(D3DFORMAT format);
bool D3D9IsCompressedFormat(D3DFORMAT format);
UINT D3D9RowPitch(D3DFORMAT format, UINT width);
UINT D3D9RowCount(D3DFORMAT format, UINT height);
// Bytes of one vertex of an FVF code (0 for an invalid code).
UINT D3D9FvfVertexSize(DWORD fvf);
