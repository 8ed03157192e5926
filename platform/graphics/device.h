/*
 * Implements the Direct3D 9 interfaces on an OpenGL 3.3 core context: one object answers for the
 * adapter, another holds a device's state, surfaces and caches. A device comes from a static
 * factory, and its OpenGL calls need its context current on the calling thread. Setters store
 * values and raise bits in shared masks, which tell later work what must be sent again.
 * Framebuffers and linked programs are cached by the objects they were made from, so a texture or
 * shader stage that goes away must be reported to the device. Drawing held back by a helper is
 * carried out before the device's next step.
 */
#pragma once
// The device: state kept raw as the calls set it, with dirty flags raised on
// compare-and-set, translated to OpenGL in one place before each draw.

#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/graphics/device_internal.h"

namespace d3d9gl {

// Dirty flags of the device.
enum : uint32_t {
  // One bit for each group of state, so that several changes can be joined with | and tested with
  // one &. A routine that alters OpenGL state directly must raise the bits of the groups it
  // disturbed, as Clear and StretchRect do.
  DIRTY_BLEND = 1u << 0,
  DIRTY_DEPTH = 1u << 1,
  DIRTY_STENCIL = 1u << 2,
  DIRTY_RASTER = 1u << 3,
  DIRTY_VIEWPORT = 1u << 4,
  DIRTY_SCISSOR = 1u << 5,
  // Raised when a target changes and also after a blit or fill has bound a framebuffer of its own.
  // Clear tests it first, so that it does not clear whatever was bound last.
  DIRTY_FRAMEBUFFER = 1u << 6,
  DIRTY_INPUT = 1u << 7,
  DIRTY_INDICES = 1u << 8,
  DIRTY_VS_KEY = 1u << 9,
  DIRTY_PS_KEY = 1u << 10,
  // ForgetStage raises this when it deletes the program in use, because m_Program is null from
  // then on.
  DIRTY_PROGRAM = 1u << 11,
  // The starting value of m_Dirty: a new context has received nothing yet. It covers bits beyond
  // the twelve named ones, so a flag added later starts raised as well.
  DIRTY_ALL = 0xFFFFFFFFu
};

// Reference counted; each device holds a reference to it from Initialise to its destructor, so it
// outlives the devices made from it.
class DIRECT3D final : public REFCOUNTED<IDirect3D9> {
 public:
  DIRECT3D();
  // A single adapter is reported, so 0 is its only valid index.
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* result) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;
};

// The capability record this device reports.
void FillCaps(D3DCAPS9* caps, bool fixedFunctionOnly);
// Whether OpenGL takes block-compressed textures: learnt from the first
// device, assumed until then.
bool CompressedTexturesSupported();
// Called by DEVICE::Initialise once the context's extensions can be read, and before the first
// surface is made.
void NoteCompressedTextures(bool supported);

// Reference counted, with a private constructor: Create is the way in, and it releases the object
// again if the second stage, Initialise, fails. The destructor therefore has to cope with a device
// that stopped at any step of Initialise.
class DEVICE final : public REFCOUNTED<IDirect3DDevice9> {
 public:
  // On success the caller receives the first reference. On failure *result is null, provided that
  // both pointers were given.
  static HRESULT Create(DIRECT3D* direct3d, HWND focusWindow, DWORD behaviourFlags,
                        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** result);
  // Makes the context current itself, so the last Release needs no preparation by the caller.
  ~DEVICE() override;

  // ---- IDirect3DDevice9 ----
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  // Reports success without evicting anything.
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** direct3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
  HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** result) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multiSampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                             void* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multiSampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                    void* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) override;

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT vertexStride) override;

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;

  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

  // ---- for the layer's own objects ----
  void MakeCurrent();
  // Each call needs a matching ChildDestroyed with the same pool and the same internal flag, or
  // the counts drift and Reset is refused for objects that no longer exist.
  void ChildCreated(D3DPOOL pool, bool internal);
  void ChildDestroyed(D3DPOOL pool, bool internal);
  // The framebuffer cache compares storages by address. Without this call a new storage at a
  // reused address would find a framebuffer built for the old one.
  void ForgetStorage(const TEXTURE_STORAGE* storage);
  // Programs linked with a stage that is going away.
  void ForgetStage(uint64_t id);
  // Texture unit that uploads may use without disturbing the bound stages.
  void BindScratchTexture(GLenum target, GLuint name);
  // Fixed once Initialise has read the extension list; false before that.
  bool HasS3tc() const { return m_HasS3tc; }
  // A software rasteriser decodes a compressed block at every fetch, so
  // there compressed textures are kept decoded: once, at upload.
  bool KeepsCompressedDecoded() const { return m_KeepCompressedDecoded; }
  // Compares with the thread that constructed the device, not with the thread on which the context
  // was last made current.
  bool IsOwnerThread() const { return std::this_thread::get_id() == m_OwnerThread; }
  // The flag is atomic, so it can be raised from a thread other than the owner without a lock.
  void NotePendingUpload() { m_PendingUploads = true; }
  // Increments first, so ids start at 1 and 0 is never handed out. The ids end up in the two
  // halves of the keys of m_Programs.
  uint64_t NextShaderId() { return ++m_ShaderIds; }
  // Puts an operational device into the lost state. It stays there until AllowReset, after which
  // Reset can succeed.
  void SimulateLost();
  void AllowReset();
  // A reference to the live counters, so the caller can change them as well as read them.
  D3D9_DEVICE_STATISTICS& Statistics() { return m_Statistics; }
  const D3DCAPS9& Caps() const { return m_Caps; }
  // There is one slot: a second call replaces the first helper, and a null function empties it.
  // The context has to stay valid for as long as the function is registered.
  void SetPendingDrawing(void (*flush)(void*), void* context) {
    m_PendingDrawing = flush;
    m_PendingDrawingContext = context;
  }
  // Draws what a helper held back, before the device's own next step.
  void DrawPending() {
    // The test is inline because state setters and copies come through here on each call, and
    // usually nothing is waiting.
    if (m_PendingDrawing) DrawPendingNow();
  }

 private:
  DEVICE() = default;
  // Runs once, straight after construction. On failure it leaves what it has made in the members,
  // for the destructor to free.
  HRESULT Initialise(DIRECT3D* direct3d, HWND focusWindow, DWORD behaviourFlags, D3DPRESENT_PARAMETERS* parameters);
  // Fills in defaults in the structure it is given, so a caller that must keep its own copy
  // unchanged passes a duplicate, as Reset does.
  HRESULT ApplyPresentParameters(D3DPRESENT_PARAMETERS* parameters);
  // Drops the current targets along with the back buffer and automatic depth surface;
  // SetDefaultState follows once new ones exist.
  void ReleasePresentation();
  void SetDefaultState();
  void ReleaseBindings();
  void MarkRenderState(D3DRENDERSTATETYPE state);
  // Either argument may be null. The result belongs to the cache and must not be deleted by the
  // caller.
  GLuint FramebufferFor(SURFACE* colour, SURFACE* depth);
  // Returns false, having bound nothing, when the surface has no OpenGL texture.
  bool BindBlitFramebuffer(GLenum target, SURFACE* surface);
  // presenting (device_present.cpp)
  bool DrawBackBufferTurnedOver(const RECT& source, const RECT& dest, int windowHeight);
  bool MakeTurnOverProgram();
  void ReleaseTurnOverProgram();
  // Works on whichever framebuffer is bound for drawing and leaves write masks and the scissor
  // changed, so callers raise the dirty bits afterwards.
  void ClearRectangle(const RECT& rect, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
  RECT ViewportRect() const;

  // drawing (device_draw.cpp)
  bool PrepareDraw();
  void ApplyFixedState();
  void ApplyInput(const uint8_t* upData, UINT upStride, GLuint upBuffer, size_t upOffset);
  void ApplyTextures();
  void ApplySamplers();
  bool ApplyProgram();
  void UploadUniforms(PROGRAM& program);
  PROGRAM* ProgramFor(SHADER_STAGE* vertex, SHADER_STAGE* pixel);
  SHADER_STAGE* FixedVertexStage();
  SHADER_STAGE* FixedPixelStage();
  VERTEX_DECLARATION* CurrentDeclaration();
  VERTEX_DECLARATION* DeclarationForFvf(DWORD fvf);
  size_t StreamUpload(GLuint* buffer, size_t* capacity, size_t* offset, const void* data, size_t bytes);
  void AfterDraw();
  void AfterPointDraw(UINT points);
  // Whether every input the declaration reads lies inside its stream for
  // vertices first to last (so that no draw reads past a buffer).
  bool StreamsCover(int64_t first, int64_t last, size_t upBytes, UINT upStride) const;
  void UpdateTextureKind(DWORD stage);

  friend class DIRECT3D;

  // A counted reference, taken in Initialise and given back in the destructor.
  DIRECT3D* m_Direct3D = nullptr;
  std::thread::id m_OwnerThread = std::this_thread::get_id();
  std::atomic<bool> m_PendingUploads{false};
  // Borrowed from the application unless m_OwnWindow is set, in which case the destructor destroys
  // it.
  HWND m_Window = nullptr;
  bool m_OwnWindow = false;
  // Null until Initialise has created the context. The destructor, ForgetStorage and ForgetStage
  // test it, because a device that failed early has no OpenGL objects to touch.
  void* m_Context = nullptr;
  // The last parameters that were applied in full, with defaults filled in. Reset falls back to
  // them when new ones fail.
  D3DPRESENT_PARAMETERS m_Present{};
  D3DDEVICE_CREATION_PARAMETERS m_Creation{};
  // Filled by FillCaps, after which MaxAnisotropy is replaced by what the driver reports.
  D3DCAPS9 m_Caps{};
  D3DGAMMARAMP m_Gamma{};
  bool m_HasS3tc = false;
  bool m_KeepCompressedDecoded = false;
  float m_MaxAnisotropy = 1.0f;
  // Replaced in Initialise by a unit above those of the samplers, so uploads leave the bound
  // stages alone.
  GLint m_ScratchUnit = 31;
  GLint m_ActiveUnit = -1;  // the context's active texture unit; -1 until first chosen
  void SelectTextureUnit(GLint unit);
  // Owned outright: ReleasePresentation deletes it instead of releasing a reference.
  SURFACE* m_BackBuffer = nullptr;
  // Owned like the back buffer; null unless the parameters asked for an automatic depth surface.
  SURFACE* m_AutoDepth = nullptr;
  // Moves from operational to lost, then to not reset, and back to operational through a
  // successful Reset. Reset can also go straight from operational to not reset, when default-pool
  // objects remain or new parameters fail.
  enum LOST_STATE { DEVICE_OPERATIONAL, DEVICE_LOST, DEVICE_NOT_RESET } m_Lost = DEVICE_OPERATIONAL;
  // Tells a loss by minimising, which ends when the window is restored, from one made by
  // SimulateLost, which waits for AllowReset.
  bool m_LostByMinimise = false;
  // A full-screen device is lost while its window is minimised, as on the platform.
  void CheckFullScreenFocus();
  // Counts only default-pool objects not marked internal, and Reset refuses while it is above
  // zero. The neighbouring m_Objects counts objects of each pool, internal ones included.
  int m_DefaultPoolObjects = 0;
  int m_Objects = 0;
  // Enforces pairing: BeginScene fails when it is set and EndScene when it is not. A successful
  // Reset clears it.
  bool m_InScene = false;
  uint64_t m_ShaderIds = 0;

  // raw state
  DWORD m_RenderStates[D3DRS_COUNT] = {};
  DWORD m_StageStates[D3D_MAX_TEXTURE_STAGES][D3DTSS_COUNT] = {};
  DWORD m_SamplerStates[D3D_MAX_SAMPLERS][D3DSAMP_COUNT] = {};
  D3DMATRIX m_Transforms[D3DTS_COUNT] = {};
  struct LIGHT_SLOT {
    D3DLIGHT9 Light;
    bool Enabled;
  };
  std::vector<LIGHT_SLOT> m_Lights;
  // Kept apart from the slots because a slot's Enabled flag cannot tell the order.
  std::vector<DWORD> m_ActiveLights;  // enabled indices in the order they were enabled
  D3DMATERIAL9 m_Material{};
  D3DVIEWPORT9 m_Viewport{};
  // Kept even while the scissor test is off. SetRenderTarget resets it, with the viewport, to the
  // whole target.
  RECT m_Scissor{};
  float m_ClipPlanes[D3DMAXUSERCLIPPLANES][4] = {};
  IDirect3DBaseTexture9* m_Textures[D3D_MAX_SAMPLERS] = {};
  // The storage behind each bound texture, found once when it is bound: every
  // draw reads it, and finding it from the interface takes a dynamic_cast.
  TEXTURE_STORAGE* m_TextureStorage[D3D_MAX_SAMPLERS] = {};
  uint8_t m_TextureKinds[D3D_MAX_SAMPLERS] = {};
  struct STREAM {
    VERTEX_BUFFER* Buffer = nullptr;
    UINT Offset = 0;
    UINT Stride = 0;
  } m_Streams[D3D_MAX_STREAMS];
  INDEX_BUFFER* m_Indices = nullptr;
  VERTEX_DECLARATION* m_Declaration = nullptr;
  DWORD m_Fvf = 0;
  VERTEX_SHADER* m_VertexShader = nullptr;
  PIXEL_SHADER* m_PixelShader = nullptr;
  float m_VertexConstants[D3D_MAX_VERTEX_CONSTANTS][4] = {};
  float m_PixelConstants[D3D_MAX_PIXEL_CONSTANTS][4] = {};
  UINT m_VertexConstantCount = 0;
  UINT m_PixelConstantCount = 0;
  // A counted reference, separate from the ownership of m_BackBuffer, which may be the same
  // surface.
  SURFACE* m_RenderTarget = nullptr;
  // A counted reference; null means no depth buffer, and then Clear rejects the depth and stencil
  // flags.
  SURFACE* m_DepthStencil = nullptr;

  // dirty tracking
  uint32_t m_Dirty = DIRTY_ALL;
  // One bit for each sampler; 0xFFFF has sixteen bits set, so each of them starts dirty. The mask
  // for sampler states works the same way.
  uint32_t m_DirtyTextures = 0xFFFFu;
  uint32_t m_DirtySamplers = 0xFFFFu;
  // A counter for each group of values, raised on a change. SetRenderTarget raises both the
  // viewport and the point group, since the target's size changes.
  uint64_t m_Serial[GROUP_COUNT] = {};

  // OpenGL objects
  GLuint m_Vao = 0;
  // Sampler n stays bound to texture unit n from Initialise on, so filtering and addressing belong
  // to the stage and not to the texture.
  GLuint m_Samplers[D3D_MAX_SAMPLERS] = {};
  GLuint m_StreamVertices = 0;
  size_t m_StreamVerticesCapacity = 0;
  size_t m_StreamVerticesOffset = 0;
  GLuint m_StreamIndices = 0;
  size_t m_StreamIndicesCapacity = 0;
  size_t m_StreamIndicesOffset = 0;
  // Element 0 is for reading and element 1 for drawing, so that a copy can have both bound at
  // once. Their attachments are replaced at each use.
  GLuint m_BlitFramebuffers[2] = {};
  // Draws the back buffer into the window turned over (device_present.cpp).
  GLuint m_TurnOverProgram = 0;
  GLuint m_TurnOverVao = 0;
  GLuint m_TurnOverSampler = 0;
  GLint m_TurnOverMapping = -1;
  bool m_TurnOverFailed = false;
  // Depth has no face or level here because FramebufferFor attaches its level 0 in every case.
  // Attaching another level would need a further field, or different surfaces would share one
  // entry.
  struct FRAMEBUFFER_KEY {
    const TEXTURE_STORAGE* Colour;
    UINT ColourFace, ColourLevel;
    const TEXTURE_STORAGE* Depth;
    bool operator==(const FRAMEBUFFER_KEY& o) const {
      return Colour == o.Colour && ColourFace == o.ColourFace && ColourLevel == o.ColourLevel && Depth == o.Depth;
    }
  };
  // The depth hash is shifted so that swapping the two pointers gives a different value. Face 2 at
  // level 1 adds 2 << 4 = 32 and 1 << 8 = 256, which do not overlap.
  struct FRAMEBUFFER_HASH {
    size_t operator()(const FRAMEBUFFER_KEY& k) const {
      return std::hash<const void*>()(k.Colour) ^ (std::hash<const void*>()(k.Depth) << 1) ^ (k.ColourFace << 4) ^
             (k.ColourLevel << 8);
    }
  };
  // Owns the OpenGL names; entries go in ForgetStorage or in the destructor.
  std::unordered_map<FRAMEBUFFER_KEY, GLuint, FRAMEBUFFER_HASH> m_Framebuffers;
  // The cached framebuffer believed to be bound. 0 means none, and ~0u means that a blit
  // framebuffer took its place, so no cached name can match by accident.
  GLuint m_BoundFramebuffer = 0;
  GLuint m_EnabledInputs = 0;
  bool m_SamplerHasMips[D3D_MAX_SAMPLERS] = {};
  // What was last sent for blending, so that a change of one blend state
  // does not resend the others.
  struct BLEND_SENT {
    // -1 equals neither false nor true, so the first comparison finds a difference.
    int Enabled = -1;
    GLenum Factors[4] = {};
    GLenum Equations[2] = {};
    D3DCOLOR Colour = 0;
    // ~0u is no possible mask of four channels. ClearRectangle and StretchRect write 0xF here when
    // they open all channels, to keep the record true to OpenGL.
    DWORD Mask = ~0u;
    bool Valid = false;
  } m_BlendSent;

  // program caches
  std::unordered_map<FF_VS_KEY, std::unique_ptr<SHADER_STAGE>, KEY_HASH, KEY_EQUAL> m_FixedVertex;
  std::unordered_map<FF_PS_KEY, std::unique_ptr<SHADER_STAGE>, KEY_HASH, KEY_EQUAL> m_FixedPixel;
  // The key joins two stage ids, one in the upper and one in the lower 32 bits: ids 5 and 9 give
  // (5 << 32) | 9 = 21474836489. ForgetStage takes the key apart again.
  std::unordered_map<uint64_t, std::unique_ptr<PROGRAM>> m_Programs;
  SHADER_STAGE* m_FixedVertexStage = nullptr;
  SHADER_STAGE* m_FixedPixelStage = nullptr;
  // Points into m_Programs without owning, so it must be cleared before its entry is erased.
  PROGRAM* m_Program = nullptr;
  // Declarations made from FVF codes, owned by the device and deleted in its destructor.
  std::unordered_map<DWORD, VERTEX_DECLARATION*> m_FvfDeclarations;

  D3D9_DEVICE_STATISTICS m_Statistics{};

  void DrawPendingNow();
  // Null when no helper is registered, which is what DrawPending tests.
  void (*m_PendingDrawing)(void*) = nullptr;
  void* m_PendingDrawingContext = nullptr;

  // Points drawn since the last flush of commands to OpenGL (see AfterPointDraw).
  UINT m_PointsSinceFlush = 0;
};

}  // namespace d3d9gl
