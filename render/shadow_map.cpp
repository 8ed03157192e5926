// Shadow maps of spot lights and the screen shadow targets.
#include "core/file_reader.h"

#include "render/offscreen_target.h"
#include "render/shadow_map.h"

#include <memory>

#include "platform/graphics/d3dx_object.h"
#include "render/camera_frustum.h"
#include "render/device_resource.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/lighting_path.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"
#include "render/texture.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"

// Renders each spot light's depth into a texture of its own and keeps a set of screen-sized
// targets through which shadow masks are blurred and applied. RenderSpotShadowMap makes the
// light's map and depth surface on demand, then draws the light's own triangles and the node
// trees; BindSpotShadowMap later hands that map to the light's pixel program. The screen targets
// share one lazily made object, whose current mask index tells the blur which mask to read and the
// apply step which comes first. EnsureScreenShadowTargets must succeed before those steps draw
// anything. The functions set device state directly and mostly leave it set, so callers bind their
// own target and programs around them.
bool DYNAMIC_LIGHT::CreateShadowMap()
{
    if (GetType() != LIGHT_TYPE_SPOT)
        return true;
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (m_ShadowMap)
    {
        m_ShadowMap->ReleaseResource();
        delete m_ShadowMap;
        m_ShadowMap = nullptr;
    }
    // Held by a unique_ptr until creation succeeds, so a failed Create frees the object and leaves
    // m_ShadowMap null.
    auto map = std::make_unique<TEXTURE>();
    if (!device || !map->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_R32F, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                UINT(m_ShadowMapSize), UINT(m_ShadowMapSize), 0))
        return false;
    m_ShadowMap = map.release();
    D3DXReleaseAndClear(m_ShadowDepthSurface);
    // The size and the lack of multisampling match the colour map, as Direct3D 9 needs for the two
    // to be bound together. If this fails the colour map stays, but RenderSpotShadowMap tests both
    // pointers and so tries again.
    if (FAILED(device->CreateDepthStencilSurface(UINT(m_ShadowMapSize), UINT(m_ShadowMapSize), D3DFMT_D24X8,
                                                 D3DMULTISAMPLE_NONE, 0, TRUE, &m_ShadowDepthSurface, nullptr)))
    {
        m_ShadowDepthSurface = nullptr;
        return false;
    }
    return true;
}

// Draws one node's mesh and then recurses into its children. The depth programs, blend state and
// c12 must already be set by the caller; only c0, c8, the buffers and the draw change per node. A
// node without a drawable mesh, or one that draws itself, is passed over while its children are
// still visited.
void RenderNodeDepth(SCENE_NODE* node, const MATRIX& lightView, const MATRIX& lightViewProjection)
{
    RENDERER* r = g_Renderer;
    if (!node || !r || !r->GetDevice())
        return;
    MESH* mesh = node->GetMesh();
    if (mesh && !(node->m_Kind & NODE_KIND_OWN_DRAW) && mesh->m_VertexBuffer)
    {
        // Built on first use; if the build yields no buffer, this mesh casts nothing but the
        // recursion goes on.
        if (!mesh->m_IndexBuffer)
            mesh->BuildIndexBuffer();
        if (mesh->m_IndexBuffer)
        {
            const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
            // Skinned vertices get the light matrices alone, so they are taken to be in world
            // space already; applying the node's matrix too would move them twice. Others go from
            // node to world to light, in row-vector order.
            SetTransposedVertexConstants(0, skinned ? lightViewProjection : node->m_WorldMatrix * lightViewProjection);
            SetTransposedVertexConstants(8, skinned ? lightView : node->m_WorldMatrix * lightView);
            IDirect3DDevice9* device = r->GetDevice();
            device->SetIndices(mesh->m_IndexBuffer);
            device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
            // An active vertex count of zero or less means no reduced set, and the full vertex
            // count is declared instead.
            const int used = mesh->m_ActiveVertexCount > 0 ? mesh->m_ActiveVertexCount : mesh->m_VertexCount;
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->m_MinimumIndex), UINT(used), 0,
                                         UINT(mesh->GetFaceCount()));
            ++r->m_DrawCallCount;
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        RenderNodeDepth(node->GetChild(i), lightView, lightViewProjection);
}

bool RenderSpotShadowMap(DYNAMIC_LIGHT* light, const std::vector<SCENE_NODE*>& trees)
{
    RENDERER* r = g_Renderer;
    if (!light || !r || !r->GetDevice())
        return false;
    // Either surface may be missing, since creation can fail halfway. For a light that is not a
    // spot, CreateShadowMap returns true without making a map, so the type test below must come
    // before the map is used.
    if ((!light->m_ShadowMap || !light->m_ShadowDepthSurface) && !light->CreateShadowMap())
        return false;
    if (light->GetType() != LIGHT_TYPE_SPOT)
        return true;
    IDirect3DDevice9* device = r->GetDevice();
    const float size = float(light->m_ShadowMapSize);
    MATRIX projection;
    // A refused projection leaves last frame's map in place.
    if (!projection.SetPerspectiveShifted(light->m_Light.Phi, 1.0f, 0.1f, light->m_Light.Range, 0, 0, size, size))
        return true;
    // The light's rotation and position form its world placement; the inverse takes world
    // positions into the light's view.
    MATRIX view = light->m_Rotation;
    view.SetTranslation(light->m_Position);
    view.InvertAffine();
    const MATRIX viewProjection = view * projection;

    IDirect3DSurface9* target = nullptr;
    if (!light->m_ShadowMap->GetTexture() || FAILED(light->m_ShadowMap->GetTexture()->GetSurfaceLevel(0, &target)))
        return false;
    // The target is bound before the clear because binding it also resets the viewport to the
    // whole map. The device keeps its own reference, so the one from GetSurfaceLevel is released
    // at once. Neither the old target nor the old depth surface is restored on return.
    device->SetRenderTarget(0, target);
    target->Release();
    device->SetDepthStencilSurface(light->m_ShadowDepthSurface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    SetTransposedVertexConstants(0, viewProjection);
    SetTransposedVertexConstants(8, view);
    // Scales view depth to a fraction of the range: with range 200 the factor is 0.005, and a
    // point 50 away is stored as 0.25. A zero range gives 0 instead of a division by zero.
    const float depthScale[4] = {light->m_Light.Range != 0 ? 1.0f / light->m_Light.Range : 0.0f, 0, 0, 0};
    device->SetVertexShaderConstantF(12, depthScale, 1);
    const VERTEX_PROGRAM_SET& programs = r->GetVertexPrograms();
    r->SetVertexShader(programs.m_Programs[VERTEX_PROGRAM_LIGHT_DEPTH]);
    r->SetVertexDeclaration(programs.m_Declarations[VERTEX_PROGRAM_LIGHT_DEPTH]);
    r->SetPixelShader(r->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_DEPTH]);
    r->SetSrcBlend(D3DBLEND_ONE);
    r->SetDestBlend(D3DBLEND_ZERO);
    r->SetAlphaBlendEnable(FALSE);
    // These triangles use the c0 and c8 set above without any node matrix, so they must be drawn
    // before RenderNodeDepth overwrites those registers.
    if (light->m_LitBuffer.m_Buffer && light->m_LitBuffer.m_Count >= 3)
    {
        device->SetStreamSource(0, light->m_LitBuffer.m_Buffer, 0, LIT_VERTEX_SIZE_SHADER);
        // Whole triangles only: a count of 10 draws 3 and drops the last vertex.
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(light->m_LitBuffer.m_Count / 3));
        ++r->m_DrawCallCount;
    }
    r->SetVertexShader(programs.m_Programs[VERTEX_PROGRAM_NODE_DEPTH]);
    r->SetVertexDeclaration(programs.m_Declarations[VERTEX_PROGRAM_NODE_DEPTH]);
    for (SCENE_NODE* tree : trees)
        RenderNodeDepth(tree, view, viewProjection);
    return true;
}

namespace
{
// The offsets of the filtered comparisons, c10 to c17.
const float FILTER_OFFSETS[8][4] = {
    {-0.000692f, -0.000868f, -0.002347f, 0.00045f},  {0.000773f, -0.002042f, -0.001592f, 0.00188f},
    {-0.001208f, -0.001198f, -0.000425f, -0.000915f}, {-0.00005f, 0.000105f, -0.000753f, 0.001719f},
    {-0.001855f, -0.000004f, 0.00114f, -0.001212f},  {0.000684f, 0.000273f, 0.000177f, 0.000647f},
    {-0.001448f, 0.002095f, 0.000811f, 0.000421f},   {0.000542f, 0.001491f, 0.000537f, 0.002367f},
};
} // namespace

// Binds the map and its constants for a light's pass and returns the shadow mode that pass should
// use, 0 meaning unshadowed. Mode 2 needs shader level 3, modes 3 and 4 need level 2. On an early
// 0 no state has been touched.
int BindSpotShadowMap(DYNAMIC_LIGHT& light, bool withFilterScale)
{
    RENDERER* r = g_Renderer;
    const int mode = light.m_Mode;
    if (!r || !r->GetDevice() || g_ShaderLevel < 2 || !light.m_ShadowMap ||
        !(mode == 3 || mode == 4 || (mode == 2 && g_ShaderLevel == 3)))
        return 0;
    // Clamping keeps offset samples from wrapping to the opposite edge, and point filtering keeps
    // stored depths from being averaged before they are compared.
    r->SetTexture(light.m_ShadowMap, 6);
    r->SetAddressU(6, D3DTADDRESS_CLAMP);
    r->SetAddressV(6, D3DTADDRESS_CLAMP);
    r->SetAddressW(6, D3DTADDRESS_CLAMP);
    r->SetMinFilter(6, D3DTEXF_POINT);
    r->SetMagFilter(6, D3DTEXF_POINT);
    const float constants[4] = {0.0f, 1.0f, 0.0625f, light.m_ShadowDepthBias};
    r->GetDevice()->SetPixelShaderConstantF(18, constants, 1);
    if (mode >= 3)
    {
        // The offsets grow with the map size relative to 1024: a 512 map with scale 1 gives 0.5,
        // turning -0.000692 into -0.000346.
        const float s = float(light.m_ShadowMapSize) * (withFilterScale ? light.m_ShadowFilterScale : 1.0f) / 1024.0f;
        float offsets[8][4];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                offsets[i][j] = FILTER_OFFSETS[i][j] * s;
        r->GetDevice()->SetPixelShaderConstantF(10, &offsets[0][0], 8);
    }
    // Mode 4 spreads over passes: pass 0 gets 0 although the map and constants are now bound,
    // later passes get 4.
    if (mode == 4)
        return light.m_PassIndex == 0 ? 0 : 4;
    return mode;
}

// ---- screen shadow targets ----

namespace
{
// The targets live in the default pool: they go before a reset and are
// made again by the next frame that needs them.
class SCREEN_SHADOW_TARGETS : public DEVICE_RESOURCE
{
public:
    ~SCREEN_SHADOW_TARGETS() override { Release(); }
    // Direct3D 9 refuses a reset while default-pool resources exist. The object itself survives
    // with null slots, which EnsureScreenShadowTargets sees as an incomplete set.
    void OnLostDevice() override { Release(); }
    bool OnResetDevice() override { return true; }

    void Release()
    {
        for (TEXTURE*& target : m_Targets)
        {
            if (!target)
                continue;
            target->ReleaseResource();
            delete target;
            target = nullptr;
        }
    }

    TEXTURE* m_Targets[SCREEN_SHADOW_TARGET_COUNT] = {};
    // Always 0 or 1, choosing between SCREEN_SHADOW_MASK_0 and SCREEN_SHADOW_MASK_1.
    int m_CurrentMask = 0;
};

std::unique_ptr<SCREEN_SHADOW_TARGETS>& Targets()
{
    static std::unique_ptr<SCREEN_SHADOW_TARGETS> targets;
    return targets;
}
} // namespace

bool EnsureScreenShadowTargets()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return false;
    if (!Targets())
        Targets() = std::make_unique<SCREEN_SHADOW_TARGETS>();
    SCREEN_SHADOW_TARGETS& set = *Targets();
    const UINT width = UINT(r->GetBackBufferWidth()), height = UINT(r->GetBackBufferHeight());
    bool complete = true;
    for (TEXTURE*& target : set.m_Targets)
    {
        // After a change of back buffer size, say from 800x600 to 1024x768, each old target is
        // dropped here and the set counts as incomplete.
        if (target && (target->GetWidth() != width || target->GetHeight() != height))
        {
            target->ReleaseResource();
            delete target;
            target = nullptr;
        }
        complete = complete && target;
    }
    if (complete)
        return true;
    // An incomplete set is made anew as a whole: the blur and apply steps need all four.
    set.Release();
    // In the order of the target indices, since the loop stores formats[i] at slot i.
    const D3DFORMAT formats[SCREEN_SHADOW_TARGET_COUNT] = {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
                                                            D3DFMT_R32F};
    for (int i = 0; i < SCREEN_SHADOW_TARGET_COUNT; ++i)
    {
        auto target = std::make_unique<TEXTURE>();
        if (!target->Create(TEXTURE_KIND_TEXTURE, 0, formats[i], D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, width,
                            height, 0))
        {
            // Targets already made are freed, so a failure leaves no partial set and the next call
            // starts afresh.
            set.Release();
            return false;
        }
        set.m_Targets[i] = target.release();
        if (i == SCREEN_SHADOW_MASK_1)
            set.m_CurrentMask = 0;
    }
    return true;
}

// The pointer stays owned by the set and goes stale once the targets are released or remade, so
// fetch it anew for each use.
TEXTURE* GetScreenShadowTarget(SCREEN_SHADOW_TARGET target)
{
    if (!Targets() || target < 0 || target >= SCREEN_SHADOW_TARGET_COUNT)
        return nullptr;
    return Targets()->m_Targets[target];
}

int GetCurrentShadowMask()
{
    return Targets() ? Targets()->m_CurrentMask : 0;
}

void FlipCurrentShadowMask()
{
    if (Targets())
        Targets()->m_CurrentMask ^= 1;
}

// Destroys the holder too, not just its textures; a later EnsureScreenShadowTargets makes a new
// one with mask 0 current.
void ReleaseScreenShadowTargets()
{
    Targets().reset();
}

// ---- blur and apply ----

namespace
{
// Two triangles over a target of the size, from memory.
void DrawScreenQuad(float width, float height)
{
    const SCREEN_QUAD_VERTEX corners[6] = {
        {0, 0, 0, 1, 0xFFFFFFFFu, 0, 0, 0},           {width, 0, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
        {0, height, 0, 1, 0xFFFFFFFFu, 0, 0, 1},      {0, height, 0, 1, 0xFFFFFFFFu, 0, 0, 1},
        {width, 0, 0, 1, 0xFFFFFFFFu, 0, 1, 0},       {width, height, 0, 1, 0xFFFFFFFFu, 0, 1, 1}};
    // Positions are given in pixels, so no vertex program runs. The pixel program, textures and
    // blending are the caller's; afterwards the null vertex shader and this format stay set, and
    // later draws must bind their own.
    g_Renderer->SetVertexShader(nullptr);
    g_Renderer->SetFVF(SCREEN_QUAD_VERTEX_FVF);
    g_Renderer->GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, corners, sizeof(SCREEN_QUAD_VERTEX));
    ++g_Renderer->m_DrawCallCount;
}

// Passing false sets linear filtering; it does not bring back whatever filters were set before.
void SetPointFiltering(int stages, bool point)
{
    for (int stage = 0; stage < stages; ++stage)
    {
        g_Renderer->SetMagFilter(stage, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        g_Renderer->SetMinFilter(stage, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    }
}
} // namespace

// A null target, or one whose surface cannot be had, selects the back buffer, so passing null is
// the way back to the screen. The depth surface is left alone.
void SetScreenShadowRenderTarget(TEXTURE* target)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    IDirect3DSurface9* surface = nullptr;
    if (target && target->GetTexture() && SUCCEEDED(target->GetTexture()->GetSurfaceLevel(0, &surface)))
    {
        r->GetDevice()->SetRenderTarget(0, surface);
        surface->Release();
    }
    else
        r->GetDevice()->SetRenderTarget(0, r->GetBackBufferSurface());
}

// Filters the current mask into whichever render target the caller has bound. That must not be the
// current mask itself, as reading a texture while drawing to it is undefined.
void BlurShadowMask(DYNAMIC_LIGHT&, float step)
{
    RENDERER* r = g_Renderer;
    TEXTURE* mask = GetScreenShadowTarget(GetCurrentShadowMask() ? SCREEN_SHADOW_MASK_1 : SCREEN_SHADOW_MASK_0);
    if (!r || !r->GetDevice() || !mask)
        return;
    const float W = float(r->GetBackBufferWidth()), H = float(r->GetBackBufferHeight());
    SetPointFiltering(3, true);
    r->SetTexture(mask, 0);
    r->SetTexture(mask, 1);
    r->SetTexture(GetScreenShadowTarget(SCREEN_SHADOW_DEPTH), 2);
    r->DisableStagesFrom(3);
    r->SetPixelShader(r->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_SHADOW_BLUR]);
    // Steps are turned from pixels into texture coordinates: step 1 at 800x600 gives 0.00125 and
    // about 0.00167. The two diagonals carry 0.25 and the two axes 0.5. The last row expresses 0.1
    // units as a fraction of the far distance, 0.0001 when that is 1000.
    const float constants[5][4] = {{step / W, step / H, 0, 0.25f},
                                   {-step / W, step / H, 0, 0.25f},
                                   {step / W, 0, 0, 0.5f},
                                   {0, step / H, 0, 0.5f},
                                   {0.1f / r->GetFarDistance(), 0, 0, 1}};
    r->GetDevice()->SetPixelShaderConstantF(0, &constants[0][0], 5);
    // One and zero with blending off overwrite the target, so nothing left in it from earlier
    // mixes into the result.
    r->SetSrcBlend(D3DBLEND_ONE);
    r->SetDestBlend(D3DBLEND_ZERO);
    r->SetAlphaBlendEnable(FALSE);
    DrawScreenQuad(float(mask->GetWidth()), float(mask->GetHeight()));
    SetPointFiltering(3, false);
}

void ApplyShadowMask(DYNAMIC_LIGHT&)
{
    RENDERER* r = g_Renderer;
    const int current = GetCurrentShadowMask();
    if (!r || !r->GetDevice() || !GetScreenShadowTarget(SCREEN_SHADOW_LIGHT))
        return;
    SetPointFiltering(4, true);
    r->SetTexture(GetScreenShadowTarget(SCREEN_SHADOW_LIGHT), 0);
    // The current mask goes to stage 1 and the other to stage 2, so a flip between blur and apply
    // swaps what the program sees on them.
    r->SetTexture(GetScreenShadowTarget(current ? SCREEN_SHADOW_MASK_1 : SCREEN_SHADOW_MASK_0), 1);
    r->SetTexture(GetScreenShadowTarget(current ? SCREEN_SHADOW_MASK_0 : SCREEN_SHADOW_MASK_1), 2);
    r->DisableStagesFrom(3);
    r->SetPixelShader(r->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_SHADOW_APPLY]);
    // Adds the program's colour times its alpha to the bound target: colour 0.8 with alpha 0.5
    // adds 0.4, and alpha 0 leaves the pixel unchanged. Blending remains enabled on return.
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_ONE);
    r->SetAlphaBlendEnable(TRUE);
    DrawScreenQuad(float(r->GetBackBufferWidth()), float(r->GetBackBufferHeight()));
    SetPointFiltering(4, false);
}
