#pragma once
// The one renderer of the program: the graphics device and its set-up, loss
// and reset, the per-frame calls, the caches of device state, the camera and
// frustum, the named texture list, the shared materials, the built-in
// programs and the 2D drawing on the sprite and line. Reached through
// g_Renderer (see the end of this file).
//
// The methods are spread over several sources by concern:
//   renderer_device.cpp     creation, capabilities, reset, frame calls, shutdown
//   renderer_programs.cpp   the built-in vertex and pixel programs
//   render_state_cache.cpp  compare-and-set state records, clears, fog, light slots
//   camera_frustum.cpp      projection, viewport, camera view, frustum tests
//   node_transforms.cpp     camera nodes, node culling, node world transforms, light nodes
//   texture_cache.cpp       the named texture list and the loaders
//   sprite_drawing.cpp      screen-space textures, rectangles and text

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"
#include "render/render_state_cache.h"
#include "render/texture.h"

class FILEREADER;
class ID3DXSprite;
class ID3DXLine;
class ID3DXFont;
class ID3DXEffect;
class ID3DXEffectPool;
class TEXT_CONSOLE;
class CAMERA_NODE;
class SCENE_NODE;
class LIGHT_NODE;
class MESH;
class DYNAMIC_LIGHT;
class WORLD_ENTRY;

// A translucent node put aside by the node drawing for the world's sorted
// pass: its view-space centre, a copy of its local transform, the matrix its
// parent handed down, the node and the world entry it belongs to.
struct TRANSLUCENT_NODE
{
    float m_ViewPosition[3] = {0.0f, 0.0f, 0.0f};
    VECTOR3 m_Position;
    MATRIX m_Rotation;
    VECTOR3 m_Scale{1.0f, 1.0f, 1.0f};
    uint32_t m_TransformFlags = 0;
    MATRIX m_ParentMatrix;
    SCENE_NODE* m_Node = nullptr;
    WORLD_ENTRY* m_Entry = nullptr;
};

class GDI_FONT;

// A tooltip drawn through the tooltip texture. Both colours are GDI colours
// (0x00BBGGRR; the top byte is ignored); a background of 0 leaves the texture
// as it is.
struct TOOLTIP_RECORD
{
    const char* m_Text = nullptr;
    GDI_FONT* m_Font = nullptr; // an HFONT
    int m_X = 0;
    int m_Y = 0;
    uint32_t m_TextColour = 0;
    uint32_t m_BackgroundColour = 0;
};

// The operations of nodes that draw themselves (own-draw, particle and
// self-drawing kinds), given by the subsystems that make such nodes.
struct NODE_DRAW_OPERATIONS
{
    bool (*m_Draw)(SCENE_NODE* node, CAMERA_NODE* camera) = nullptr;
    // light null: the base pass; else the additive pass of that light.
    bool (*m_DrawLit)(SCENE_NODE* node, DYNAMIC_LIGHT* light, CAMERA_NODE* camera) = nullptr;
    void (*m_UpdateParticles)(SCENE_NODE* node, float frameTime) = nullptr;
};

// Creation flags of RENDERER::CreateDevice.
constexpr uint32_t RENDERER_STENCIL = 0x001;
constexpr uint32_t RENDERER_ALPHA_BACKBUFFER = 0x002;
constexpr uint32_t RENDERER_MULTITHREADED = 0x004;
constexpr uint32_t RENDERER_REFERENCE = 0x008;
constexpr uint32_t RENDERER_LOCKABLE = 0x010;
constexpr uint32_t RENDERER_TWO_BACKBUFFERS = 0x020;
constexpr uint32_t RENDERER_MULTISAMPLE = 0x040;
constexpr uint32_t RENDERER_WAIT_VBLANK = 0x080;
constexpr uint32_t RENDERER_16BIT_MODES = 0x100;
constexpr uint32_t RENDERER_PURE_DEVICE = 0x200;
constexpr uint32_t RENDERER_WORLD_FLAG = 0x400;

constexpr int RENDERER_STAGES = 8;
constexpr int RENDERER_LIGHT_SLOTS = 32;
constexpr int VERTEX_PROGRAM_COUNT = 37;
constexpr int PIXEL_PROGRAM_SLOTS = 26;

// The default textures' names.
inline constexpr const char* BLANK_TEXTURE_NAME = "RENDERER_BLANK_TEXTURE";
inline constexpr const char* GREY_TEXTURE_NAME = "RENDERER_GREY_TEXTURE";
inline constexpr const char* BLACK_TEXTURE_NAME = "RENDERER_BLACK_TEXTURE";
inline constexpr const char* BLANK_BUMPMAP_NAME = "RENDERER_BLANK_BUMPMAP";
inline constexpr const char* TOOLTIP_TEXTURE_NAME = "TOOLTIP_TEXTURE";

struct VERTEX_PROGRAM_SET
{
    IDirect3DVertexShader9* m_Programs[VERTEX_PROGRAM_COUNT] = {};
    IDirect3DVertexDeclaration9* m_Declarations[VERTEX_PROGRAM_COUNT] = {};
    IDirect3DVertexDeclaration9* m_PositionDeclaration = nullptr;
    // The depth effect and its two parameters (absent without the shaders folder).
    ID3DXEffectPool* m_EffectPool = nullptr;
    ID3DXEffect* m_DepthEffect = nullptr;
    const char* m_WorldViewHandle = nullptr;
    const char* m_WorldViewProjectionHandle = nullptr;
};

struct PIXEL_PROGRAM_SET
{
    IDirect3DPixelShader9* m_Slots[PIXEL_PROGRAM_SLOTS] = {};
    std::vector<IDirect3DPixelShader9*> m_All;
};

// One entry of the named texture list.
struct NAMED_TEXTURE
{
    TEXTURE* m_Texture = nullptr;
    std::string m_Name;
    bool m_Named = false;
};

// Per-frame counters.
struct RENDERER_COUNTERS
{
    uint32_t m_TextureBinds = 0;
};

// Builds a per-texel fill (D3DXFillTexture's callback shape).
struct D3DXVECTOR4;
struct D3DXVECTOR2;
using TEXEL_FILL_FUNCTION = void (*)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize,
                                     void* data);

class RENDERER : public RENDER_STATE_RECORDS
{
public:
    RENDERER();
    ~RENDERER();
    RENDERER(const RENDERER&) = delete;
    RENDERER& operator=(const RENDERER&) = delete;

    // ---- device (renderer_device.cpp) ----
    // A null window: the desktop (the device then makes a hidden window of
    // its own); a negative size: the back buffer's, or the window's at first.
    // The renderer owns the readers given and deletes them at shutdown.
    bool CreateDevice(HWND window, int width, int height, uint32_t flags, FILEREADER* reader1 = nullptr,
                      FILEREADER* reader2 = nullptr, FILEREADER* reader3 = nullptr);
    D3DFORMAT ChooseDisplayMode(int width, int height, uint32_t flags);
    void BuildPresentParameters(D3DPRESENT_PARAMETERS* parameters, uint32_t flags);
    bool ReadDeviceCaps();
    bool InitialiseDevice();
    void OnLostDevice();
    // False when the device was not reset. Device resources that could not
    // make their objects again are tried again by the next BeginScenes
    // (HasPendingResources), at most DEVICE_RESOURCE_RETRY_LIMIT times.
    bool ResetDevice(const D3DPRESENT_PARAMETERS* parameters);
    // Releases and makes again the device resources that failed to restore;
    // after DEVICE_RESOURCE_RETRY_LIMIT failed frames the user is told and
    // they wait for the next reset. True when none is missing.
    bool RetryDeviceResources();
    bool HasPendingResources() const { return m_RestorePending; }
    bool SetDisplaySize(int width, int height);
    bool BeginScene(float frameTime);
    bool EndScene();
    // Hands what has been drawn so far to the device without waiting for it,
    // so that a rasteriser that starts only on handed-over work draws it
    // while the rest of the frame is issued.
    void SubmitDrawing();
    // False on every failure; IsLost() then tells whether a reset is due.
    bool Present();
    const D3DMATERIAL9* FindOrAddMaterial(const float values[17]);
    void Shutdown();

    // ---- programs (renderer_programs.cpp) ----
    bool CreateVertexPrograms();
    bool AssembleShaders();
    // The depth effect of post-processing, read from the shaders folder.
    void CreateDepthEffect();
    void MakeProgramsOnce();

    // ---- camera and projection (camera_frustum.cpp, node_transforms.cpp) ----
    bool SetPerspective(int width, int height, float nearDistance, float farDistance, float fieldOfViewDegrees);
    bool SetPerspectiveFromCamera(float fieldOfView);
    bool SetOrthographic(float scale);
    bool SetProjectionMatrix(const MATRIX& matrix);
    bool ResetProjection();
    const MATRIX& GetProjectionMatrix() const { return m_Projection; }
    const MATRIX& GetViewMatrix() const { return m_View; }
    void GetViewport(DWORD* x, DWORD* y, DWORD* width, DWORD* height, float* minZ, float* maxZ) const;
    const D3DVIEWPORT9& GetViewportRecord() const { return m_Viewport; }
    bool SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, float minZ, float maxZ);
    bool SetViewportRecord(const D3DVIEWPORT9& viewport);
    bool ResetViewport();
    // Places the view by position and rotation rows (right, up, forward) and
    // projects with the stored perspective or orthographic settings.
    bool SetCameraView(const VECTOR3& position, const MATRIX& rotation, bool orthographic, float fieldOfView,
                       float orthographicScale);
    bool SetCamera(CAMERA_NODE* camera);
    bool UpdateFrustum();
    bool SphereInFrustum(const VECTOR3& centre, float radius) const;
    bool SegmentInFrustum(const VECTOR3& a, const VECTOR3& b) const;
    bool ConeInFrustum(const VECTOR3& apex, const VECTOR3& direction, float angle, float length) const;
    bool PointsInFrustum(const VECTOR3 points[8]) const;
    bool BoxInFrustum(const float box[6]) const;
    // Culls a mesh node (or a node with its own radius) by its bounding
    // sphere; records the answer in m_LastNodeVisible.
    bool NodeInFrustum(SCENE_NODE* node, const MATRIX& world, const VECTOR3& scale);
    const PLANE& GetFrustumPlane(int index) const { return m_Frustum[index]; }

    // ---- node transforms (camera_frustum.cpp) ----
    bool UpdateNodeWorldTransform(SCENE_NODE* node, MATRIX& matrix, const VECTOR3& scale);
    bool UpdateTreeTransforms(SCENE_NODE* node, bool force);
    bool UpdateNodeTransformFromRoot(SCENE_NODE* node);
    bool SetWorldTransformFromNode(SCENE_NODE* node);
    const MATRIX& GetIdentityMatrix() const { return m_Identity; }

    // ---- render-state cache (render_state_cache.cpp) ----
    void SetAlphaBlendEnable(DWORD value);
    void SetSrcBlend(DWORD value);
    void SetDestBlend(DWORD value);
    void SetAlphaTestEnable(DWORD value);
    void SetAlphaFunc(DWORD value);
    void SetAlphaRef(DWORD value);
    void SetLighting(DWORD value);
    void SetSpecularEnable(DWORD value);
    void SetTextureFactor(DWORD value);
    void SetZEnable(DWORD value);
    void SetZWriteEnable(DWORD value);
    void SetCullMode(DWORD value);
    void SetStencilEnable(DWORD value);
    void SetStencilRef(DWORD value);
    void SetStencilFunc(DWORD value);
    void SetStencilPass(DWORD value);
    void SetStencilZFail(DWORD value);
    void SetStencilFail(DWORD value);
    void SetCcwStencilPass(DWORD value);
    void SetCcwStencilZFail(DWORD value);
    void SetCcwStencilFail(DWORD value);
    void SetWireframe(bool on);
    void SetColourOp(int stage, DWORD operation, DWORD argument1, DWORD argument2);
    void SetAlphaOp(int stage, DWORD operation, DWORD argument1, DWORD argument2);
    void DisableStagesFrom(int firstStage);
    void SetTexCoordIndex(int stage, DWORD index);
    bool SelectTexCoordSet(int stage, DWORD index, DWORD ignored = 0);
    void SetAddressU(int stage, DWORD mode);
    void SetAddressV(int stage, DWORD mode);
    void SetAddressW(int stage, DWORD mode);
    void SetMinFilter(int stage, DWORD filter);
    void SetMagFilter(int stage, DWORD filter);
    void SetMipFilter(int stage, DWORD filter);
    void SetVertexShader(IDirect3DVertexShader9* shader);
    void SetPixelShader(IDirect3DPixelShader9* shader);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetFVF(DWORD fvf);
    bool SetTexture(TEXTURE* texture, int stage);
    bool SetMaterial(const D3DMATERIAL9* material);
    // The recorded-state form for states without a named setter.
    void SetCachedRenderState(D3DRENDERSTATETYPE state, DWORD value);
    bool Clear(DWORD flags);
    bool ClearRects(DWORD flags, const D3DRECT* rectangles, DWORD count);
    bool SetClearStencil(DWORD value);
    bool EnableLightSlot(int index, LIGHT_NODE* light);
    // Sends a light record to a hardware slot. `light` is the node's record
    // (Theta is clamped to Phi in it); `forward` is the node's forward axis,
    // used as a spot light's direction.
    bool SetLightSlot(int index, D3DLIGHT9& light, const VECTOR3& forward);
    // The same for a light node's record (node_transforms.cpp).
    bool SetLightSlot(int index, LIGHT_NODE* light);
    void EnableFog(float start, float end, DWORD colour);
    void DisableFog();

    // ---- textures (texture_cache.cpp) ----
    TEXTURE* LoadTextureFile(uint32_t flags, const char* name, bool bypass, D3DFORMAT format, FILEREADER* reader);
    TEXTURE* LoadTextureEx(uint32_t flags, const char* name, bool bypass, D3DFORMAT format, FILEREADER* reader);
    TEXTURE* LoadTexture(const char* name, FILEREADER* reader = nullptr);
    TEXTURE* LoadBumpMap(const char* name, FILEREADER* reader = nullptr);
    TEXTURE* LoadCompressedTexture(const char* name, FILEREADER* reader = nullptr);
    TEXTURE* LoadTextureForReading(const char* name, D3DFORMAT format, FILEREADER* reader = nullptr);
    TEXTURE* LoadTextureWithOptions(const char* name, bool mips, bool managed, bool dxt1, bool bypass, bool alpha,
                                    bool scratch, D3DFORMAT format, FILEREADER* reader = nullptr);
    TEXTURE* CreateNamedTexture(const char* name, uint32_t kind, uint32_t flags, D3DFORMAT format, D3DPOOL pool,
                                DWORD usage, UINT width, UINT height, UINT depth);
    TEXTURE* CreateRenderTexture(UINT width, UINT height, TEXEL_FILL_FUNCTION fill);
    TEXTURE* FindTexture(const char* name) const;
    const char* GetTextureName(const TEXTURE* texture) const;
    bool ReleaseTexture(TEXTURE* texture);
    const std::vector<NAMED_TEXTURE>& GetTextureList() const { return m_Textures; }
    void SetTextureFolder(const char* folder) { m_TextureFolder = folder ? folder : ""; }
    const std::string& GetTextureFolder() const { return m_TextureFolder; }
    TEXTURE* GetBlankTexture() const { return m_DefaultTextures[0]; }
    TEXTURE* GetDefaultTexture(int index) const { return m_DefaultTextures[index]; }

    // ---- 2D drawing (sprite_drawing.cpp) ----
    int DrawTextureRect(TEXTURE* texture, const RECT* destination, const RECT* source, const float* colour,
                        bool useAlpha, bool additive);
    bool DrawFilledRect(int left, int top, int right, int bottom, D3DCOLOR colour);
    bool DrawTextBox(const char* text, ID3DXFont* font, int x, int y, D3DCOLOR textColour, D3DCOLOR boxColour);
    // DrawTextureRect holds its pictures back so that a run of them goes to
    // the device in one sprite pass; the device asks for them before it does
    // anything else. These draw them now, or let them go unseen.
    void DrawHeldPictures();
    void DropHeldPictures();
    // Through "TOOLTIP_TEXTURE" (tooltip_drawing.cpp).
    bool DrawTooltipTexture(const TOOLTIP_RECORD& tooltip);

    // ---- debug views of meshes (debug_drawing.cpp) ----
    bool DrawMeshNormals(MESH* mesh, const MATRIX& matrix);
    bool DrawMeshTangentFrames(MESH* mesh);

    // ---- plain accessors ----
    IDirect3D9* GetDirect3D() const { return m_Direct3D; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    ID3DXSprite* GetSprite() const { return m_Sprite; }
    ID3DXLine* GetLine() const { return m_Line; }
    D3DDEVTYPE GetDeviceType() const { return m_DeviceType; }
    uint32_t GetFlags() const { return m_Flags; }
    HWND GetWindow() const { return m_Window; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParameters; }
    const D3DCAPS9& GetCaps() const { return m_Caps; }
    int GetBackBufferWidth() const { return m_BackBufferWidth; }
    int GetBackBufferHeight() const { return m_BackBufferHeight; }
    D3DFORMAT GetBackBufferFormat() const { return m_PresentParameters.BackBufferFormat; }
    IDirect3DSurface9* GetBackBufferSurface() const { return m_BackBuffer; }
    IDirect3DSurface9* GetDepthSurface() const { return m_DepthSurface; }
    bool HasStencil() const { return m_Stencil; }
    bool IsMultithreaded() const { return m_Multithreaded; }
    bool IsInScene() const { return m_InScene; }
    // Whether a reset is due: the lost-device sequence ran, or the device
    // reports itself lost or waiting for a reset.
    bool IsLost() const;
    uint32_t GetFrameNumber() const { return m_FrameNumber; }
    // A frame drawn a second time (a screenshot of it) must not play on:
    // effects that advance as they are drawn hold still meanwhile, so that
    // their state and the shared random numbers they draw stay as they were.
    void HoldDrawnEffects(bool hold) { m_HoldDrawnEffects = hold; }
    float GetFrameTime() const { return m_FrameTime; }
    const RENDERER_COUNTERS& GetCounters() const { return m_Counters; }
    FILEREADER* GetFileReader(int slot) const { return slot >= 0 && slot < 3 ? m_Readers[slot] : nullptr; }
    // The built-in programs are compiled when first asked for: a start page
    // drawn in 2D never needs them.
    const VERTEX_PROGRAM_SET& GetVertexPrograms()
    {
        MakeProgramsOnce();
        return m_VertexPrograms;
    }
    const PIXEL_PROGRAM_SET& GetPixelPrograms()
    {
        MakeProgramsOnce();
        return m_PixelPrograms;
    }
    float GetFieldOfView() const { return m_FieldOfView; }
    float GetNearDistance() const { return m_NearDistance; }
    float GetFarDistance() const { return m_FarDistance; }
    int GetProjectionMode() const { return m_ProjectionMode; }
    float GetOrthographicScale() const { return m_OrthographicScale; }
    const D3DGAMMARAMP& GetGammaRamp() const { return m_GammaRamp; }

    // ---- decoded capabilities (public members, read by the drawing code) ----
    bool m_HardwareRasterisation = false;
    bool m_HardwareTransformLighting = false;
    bool m_SeparateTextureMemories = false;
    bool m_NonLocalVideoTextures = false;
    bool m_SystemMemoryTextures = false;
    bool m_TlVerticesSystemMemory = false;
    bool m_TlVerticesVideoMemory = false;
    bool m_WBuffer = false;
    int m_TexCoordSets = 0;
    int m_MaxTextureBlendStages = 0;
    int m_MaxSimultaneousTextures = 0;
    bool m_TexGen = false;
    bool m_Pow2Only = false;
    bool m_SquareOnly = false;
    bool m_BumpEnvMap = false;
    bool m_DotProduct3 = false;
    bool m_CubeTextures = false;
    bool m_VolumeTextures = false;
    bool m_ProjectedTextures = false;
    bool m_ColourWriteEnable = false;
    int m_MaxTextureWidth = 0;
    int m_MaxTextureHeight = 0;
    int m_VertexShaderMajor = 0;
    int m_VertexShaderMinor = 0;
    int m_PixelShaderMajor = 0;
    int m_PixelShaderMinor = 0;
    int m_VertexCacheSize = 0;
    int m_UsableTextures = 0;
    bool m_Multitexture = false;
    bool m_AlphaBackBuffer = false;
    int m_BitsPerPixel = 0;
    bool m_Dxt1Textures = false;
    bool m_DxtSupport[5] = {};
    bool m_Dxt1Compression = true;
    // The best sampler filters the device offers (the default states').
    DWORD m_BestMinFilter = D3DTEXF_LINEAR;
    DWORD m_BestMagFilter = D3DTEXF_LINEAR;
    int m_TextureSizeDivisor = 1;
    int m_MaxTextureSize = 65536;

    // ---- switches of other drawing code ----
    bool m_FullScreen = false;
    uint32_t m_StencilShadows = 1;
    bool m_BoundsScale = true;
    bool m_PostProcessing = false;
    bool m_AutoFocus = false;
    bool m_ShowVertexNormals = false;
    bool m_ShowNodeMarkers = false;
    TEXT_CONSOLE* m_Console = nullptr;
    // The scene compiler's mesh import: check each mesh's faces before
    // building it, and make vertex buffers without a vertex format (drawn
    // through declarations). Both off unless set.
    bool m_CheckImportedMeshes = false;
    bool m_ShaderVertexBuffers = false;

    // ---- camera records (camera_frustum.cpp) ----
    CAMERA_NODE* m_Camera = nullptr;
    uint8_t m_LastNodeVisible = 0;
    MATRIX m_LastWorldInverse;
    VECTOR3 m_CameraInNodeSpace;
    MATRIX m_NodeIdentity; // reset whenever a world-space node's transform is updated
    VECTOR3 m_CameraPosition;
    MATRIX m_CameraRotation;
    bool m_HasCamera = false;
    // The radius operation of nodes that draw themselves (kind 0x100), given
    // by the subsystem that makes them.
    float (*m_NodeRadius)(SCENE_NODE* node) = nullptr;

    // ---- node and mesh drawing (node_drawing.cpp, node_drawing_passes.cpp) ----
    bool DrawNodeTree(SCENE_NODE* node, uint32_t flags);
    bool UpdateNodeTree(SCENE_NODE* node);
    bool DrawNodeTreeUnculled(SCENE_NODE* node);
    bool DrawNode(SCENE_NODE* node, const MATRIX& matrix, const VECTOR3& scale, uint32_t flags);
    bool DrawNodeSolid(SCENE_NODE* node, D3DCOLOR colour);
    void QueueTranslucentNode(SCENE_NODE* node, const MATRIX& matrix);
    bool DrawMeshFixedFunction(MESH* mesh, uint32_t flags);
    bool DrawMeshTexturePass(SCENE_NODE* node, bool additive, bool base);
    bool DrawMeshShaderPass(SCENE_NODE* node, bool additive, bool base);
    bool DrawMeshDepthEffectPass(MESH* mesh, const MATRIX& world);
    bool DrawMeshMultiplyPass(SCENE_NODE* node, bool multiply, bool shader);
    bool DrawMeshDepthShaderPass(MESH* mesh, const MATRIX& world);
    bool DrawMeshVertexPoints(MESH* mesh);
    bool SkinMesh(MESH* mesh);
    // Whether a shadow volume of an enabled, visible light of the current
    // world that casts object shadows needs this node.
    bool NodeCastsShadow(SCENE_NODE* node) const;
    void DrawObjectTree(SCENE_NODE* node);
    bool DrawObjectPreview(SCENE_NODE* node, const float position[4], float range, const float diffuse[4],
                           const float ambient[4], const float specular[4]);

    bool m_TransformChanged = false;
    uint32_t m_DrawCallCount = 0; // one per draw of the mesh and light paths; zeroed by BeginScene
    uint32_t m_TriangleCount = 0;
    bool m_ShowTangentFrames = false;
    bool m_SecondDebugSwitch = false;
    bool m_ShowVertexPoints = false;
    float m_MarkerSize = 1.0f;
    bool m_QueueTranslucent = false;
    bool m_HoldDrawnEffects = false;
    std::vector<TRANSLUCENT_NODE> m_TranslucentQueue;
    WORLD_ENTRY* m_CurrentEntry = nullptr;
    D3DLIGHT9 m_BaseLights[4] = {};
    DYNAMIC_LIGHT* m_CurrentLight = nullptr;
    // The lights of the world being drawn (kept by the world), read for the
    // shadow casters of the node drawing.
    const std::vector<DYNAMIC_LIGHT*>* m_WorldLights = nullptr;
    NODE_DRAW_OPERATIONS m_NodeOperations;

private:
    bool CreateDefaultTextures();
    bool FillsLikeAClear(int left, int top, int right, int bottom, D3DCOLOR colour) const;
    bool UpdateTreeBranch(SCENE_NODE* node, const MATRIX& incoming, const VECTOR3& incomingScale, bool force);
    bool UpdateRootChain(SCENE_NODE* node, MATRIX& matrix, VECTOR3& scale);
    // The matrix a node whose world matrix is kept passes to its children
    // (`matrix` is the one it received).
    void HandDownKeptTransform(const SCENE_NODE* node, MATRIX& matrix) const;
    void ReleaseOwnSurfaces();
    bool ReadSurfaces();
    void ResetStageBindings();
    void WriteDefaultStates();
    void ReleasePrograms();
    void DescribeDepthFormat(D3DFORMAT format);
    D3DFORMAT ChooseDepthFormat(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool stencilWanted,
                                bool fullScreen16);
    int FindTextureIndex(const TEXTURE* texture) const;
    TEXTURE* LoadImageTexture(TEXTURE* reuse, uint32_t flags, const char* name, const char* key, D3DFORMAT format,
                              FILEREADER* reader, bool& fileFound);
    bool OpenTextureFile(FILEREADER* reader, const char* name, const char* key, std::string& opened);
    bool FindMovieFile(FILEREADER* reader, const char* name, const char* key, std::string& path);
    void MergeAlphaCompanion(TEXTURE* main, TEXTURE* companion);
    void SendRenderState(D3DRENDERSTATETYPE state, DWORD value, DWORD& record);
    void SendStageState(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, DWORD* records);
    void SendSamplerState(int stage, D3DSAMPLERSTATETYPE type, DWORD value, DWORD* records);
    bool BeginSprite(DWORD flags);
    static void DrawHeldPicturesFor(void* renderer);

    // Device objects.
    IDirect3D9* m_Direct3D = nullptr;
    D3DDEVTYPE m_DeviceType = D3DDEVTYPE_HAL;
    IDirect3DDevice9* m_Device = nullptr;
    ID3DXSprite* m_Sprite = nullptr;
    ID3DXLine* m_Line = nullptr;
    // A picture that DrawTextureRect held back: the sprite's draw of the
    // source rectangle at the position, scaled.
    struct HELD_PICTURE
    {
        IDirect3DTexture9* m_Texture;
        RECT m_Source;
        float m_X, m_Y, m_ScaleX, m_ScaleY;
        D3DCOLOR m_Colour;
        bool m_Additive;
    };
    std::vector<HELD_PICTURE> m_HeldPictures;
    // Its own sprite, free while others hold m_Sprite begun.
    ID3DXSprite* m_PictureSprite = nullptr;
    D3DPRESENT_PARAMETERS m_PresentParameters = {};
    uint32_t m_Flags = 0;
    HWND m_Window = nullptr;
    bool m_Multithreaded = false;
    bool m_Lost = false;
    bool m_RestorePending = false; // a device resource failed to restore
    int m_RestoreRetries = 0;      // frames that retried it since the reset

    // Capabilities.
    D3DCAPS9 m_Caps = {};
    bool m_Stencil = false;

    // Back buffer.
    int m_BackBufferWidth = 0;
    int m_BackBufferHeight = 0;
    IDirect3DSurface9* m_BackBuffer = nullptr;   // a reference of our own while held
    IDirect3DSurface9* m_DepthSurface = nullptr; // likewise
    D3DSURFACE_DESC m_DepthDescription = {};
    D3DVIEWPORT9 m_Viewport = {0, 0, 0, 0, 0.0f, 1.0f};

    // Projection and view.
    float m_FieldOfView = 1.309f;
    float m_NearDistance = 0.01f;
    float m_FarDistance = 2500.0f;
    int m_ProjectionMode = 0;
    float m_OrthographicScale = 1.0f;
    MATRIX m_Projection;
    MATRIX m_View;
    PLANE m_Frustum[6];
    MATRIX m_Identity;

    // Frame.
    uint32_t m_FrameNumber = 0;
    float m_FrameTime = 0.0f;
    bool m_InScene = false;
    RENDERER_COUNTERS m_Counters;

    // Textures and materials.
    std::string m_TextureFolder;
    std::vector<NAMED_TEXTURE> m_Textures;
    std::vector<std::string> m_TexturesLoading; // animations whose frames are being loaded
    std::vector<std::unique_ptr<D3DMATERIAL9>> m_Materials;
    TEXTURE* m_DefaultTextures[5] = {};

    // Programs.
    VERTEX_PROGRAM_SET m_VertexPrograms;
    PIXEL_PROGRAM_SET m_PixelPrograms;
    // The device is made and its built-in programs are not yet.
    bool m_ProgramsPending = false;

    D3DGAMMARAMP m_GammaRamp = {};
    FILEREADER* m_Readers[3] = {};
};

// Counts the displays attached to the desktop.
int CountDesktopDisplays();

// The one renderer. Made by the global-object start-up (or by
// CreateGlobalRenderer, which tests call to start clean); null before.
extern RENDERER* g_Renderer;
RENDERER* CreateGlobalRenderer();
void DestroyGlobalRenderer();

// One more holder of a texture (nothing for null).
void HoldTexture(TEXTURE* texture);
// One holder fewer: the renderer destroys a texture that loses its last
// holder; without a renderer nothing else owns it and only the count moves.
void ReleaseTextureHold(TEXTURE* texture);
