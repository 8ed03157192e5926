// The world's dynamic lights: the list of lights the objects switch on, the
// per-frame update (sections in reach, visibility, movement and regathering)
// and the per-light passes, which the renderer's light loop draws with the
// world's lit entries standing for its objects.
#include "core/file_reader.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/shadow_passes.h"
#include "scene/camera_node.h"
#include "scene/skinning.h"
#include "world/world_entry.h"

namespace
{
// A light counts as moved, and gathers its geometry again, past these.
constexpr float MOVED_DISTANCE = 0.005f; // or more
constexpr float MOVED_RANGE = 0.1f;      // or more
constexpr float MOVED_COLOUR = 0.01f;    // more than, per channel
constexpr float MOVED_ANGLE = 0.017453294f; // more than one degree of turn
constexpr float MOVED_CONE = 0.01f;      // more than, in radians

// Entries drawn only in the fogged pass never take a light's spot or shader pass.
constexpr int32_t FOGGED_ENTRY_FLAG = 0x200;
constexpr uint32_t AMBIENT_BLACK = 0xFF000000u;
// Pixels inside a shadow volume are darkened by half in the combined form.
constexpr D3DCOLOR SHADOW_SHADE = 0x80000000u;

bool HasMoved(const DYNAMIC_LIGHT& light)
{
    const VECTOR3 offset = light.m_Position - light.m_CachedPosition;
    // A cache far away (unset) overflows to infinity: moved.
    if (!(offset.Length() < MOVED_DISTANCE))
        return true;
    if (!(std::fabs(light.m_Light.Range - light.m_CachedRange) < MOVED_RANGE))
        return true;
    const D3DCOLORVALUE& colour = light.m_Light.Diffuse;
    const float channels[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(channels[i] - light.m_CachedColour[i]) <= MOVED_COLOUR))
            return true;
    if (light.GetType() != LIGHT_TYPE_SPOT)
        return false;
    const float cosine = std::clamp(DotProduct(light.GetForward(), light.m_CachedDirection), -1.0f, 1.0f);
    if (std::acos(cosine) > MOVED_ANGLE)
        return true;
    return !(std::fabs(light.m_Light.Phi - light.m_CachedConeAngle) <= MOVED_CONE);
}

void CacheLight(DYNAMIC_LIGHT& light)
{
    light.m_CachedPosition = light.m_Position;
    light.m_CachedRange = light.m_Light.Range;
    light.m_CachedColour[0] = light.m_Light.Diffuse.r;
    light.m_CachedColour[1] = light.m_Light.Diffuse.g;
    light.m_CachedColour[2] = light.m_Light.Diffuse.b;
    light.m_CachedColour[3] = light.m_Light.Diffuse.a;
    if (light.GetType() == LIGHT_TYPE_SPOT)
    {
        light.m_CachedDirection = light.GetForward();
        light.m_CachedConeAngle = light.m_Light.Phi;
        light.UpdateBounds();
    }
    else
    {
        // The point gathering queries the polygons in this box.
        const float range = light.m_Light.Range;
        light.m_BoundsMin = light.m_Position - VECTOR3(range, range, range);
        light.m_BoundsMax = light.m_Position + VECTOR3(range, range, range);
    }
}

bool LightInView(const DYNAMIC_LIGHT& light)
{
    const RENDERER* r = g_Renderer;
    if (!r)
        return false;
    if (light.GetType() == LIGHT_TYPE_POINT)
        return r->SphereInFrustum(light.m_Position, light.m_Light.Range);
    const float length = std::max(light.m_Reach, light.m_Light.Range);
    return r->ConeInFrustum(light.m_Position, light.GetForward(), light.m_Light.Phi * 0.5f, length);
}

// Each run of a light's gathered triangles is one surface material's: its
// diffuse texture and normal map, blank where missing.
std::vector<LIGHT_SECTION> MaterialRuns(const WORLD& world)
{
    const RENDERER* r = g_Renderer;
    TEXTURE* blank = r ? r->GetBlankTexture() : nullptr;
    TEXTURE* flat = r ? r->FindTexture(BLANK_BUMPMAP_NAME) : nullptr;
    std::vector<LIGHT_SECTION> runs(size_t(std::max(world.m_Materials.GetCount(), 0)));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const SURFACE_MATERIAL* material = world.m_Materials.GetAt(int(i));
        runs[i].m_Diffuse = material && material->m_DiffuseTexture ? material->m_DiffuseTexture : blank;
        runs[i].m_NormalMap = material && material->m_BumpTexture ? material->m_BumpTexture : flat;
    }
    return runs;
}

bool IsVisibleLight(const DYNAMIC_LIGHT* light)
{
    return light && light->m_Enabled && light->m_Visible;
}

// The stencil-shaded screen of the combined form: every pixel whose stencil
// value a shadow volume changed is darkened.
void ShadeStencilledPixels()
{
    RENDERER* r = g_Renderer;
    struct SCREEN_VERTEX
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float w = float(r->GetBackBufferWidth()), h = float(r->GetBackBufferHeight());
    const SCREEN_VERTEX corners[4] = {
        {0, 0, 0, 1, SHADOW_SHADE}, {w, 0, 0, 1, SHADOW_SHADE}, {0, h, 0, 1, SHADOW_SHADE}, {w, h, 0, 1, SHADOW_SHADE}};
    r->SetStencilEnable(TRUE);
    r->SetStencilRef(0);
    r->SetStencilFunc(D3DCMP_NOTEQUAL);
    r->SetStencilPass(D3DSTENCILOP_KEEP);
    r->SetStencilZFail(D3DSTENCILOP_KEEP);
    r->SetStencilFail(D3DSTENCILOP_KEEP);
    r->SetZEnable(FALSE);
    r->SetLighting(FALSE);
    r->SetAlphaTestEnable(FALSE);
    r->SetAlphaBlendEnable(TRUE);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_INVSRCALPHA);
    r->SetTexture(nullptr, 0);
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r->DisableStagesFrom(1);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    r->GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(SCREEN_VERTEX));
    ++r->m_DrawCallCount;
    r->SetAlphaBlendEnable(FALSE);
    r->SetZEnable(TRUE);
    r->SetStencilEnable(FALSE);
}
} // namespace

bool WORLD::AddDynamicLight(DYNAMIC_LIGHT* light)
{
    if (light && !m_DynamicLights.Contains(light))
        m_DynamicLights.Append(light);
    return true;
}

bool WORLD::RemoveDynamicLight(DYNAMIC_LIGHT* light)
{
    const int index = light ? m_DynamicLights.IndexOf(light) : -1;
    if (index < 0)
        return false;
    m_DynamicLights.RemoveAt(index);
    // The entries keep a caster-list slot beside every light, so the slot at
    // the light's place goes with it; the list itself is the light's.
    for (WORLD_ENTRY* entry : m_Entries)
    {
        if (!entry)
            continue;
        for (int i = entry->m_Lights.IndexOf(light); i >= 0; i = entry->m_Lights.IndexOf(light))
        {
            entry->m_Lights.RemoveAt(i);
            if (size_t(i) < entry->m_CasterLists.size())
                entry->m_CasterLists.erase(entry->m_CasterLists.begin() + i);
        }
    }
    // Lists left with the light would still name their entries as holders.
    for (int i = light->m_CasterLists.GetCount() - 1; i >= 0; --i)
        if (SHADOW_CASTER_LIST* list = light->m_CasterLists.GetAt(i))
            light->DeleteCasterList(list); // tells its entry first
    light->m_CasterLists.Clear();
    light->m_LitEntries.Clear();
    if (g_Renderer && g_Renderer->m_CurrentLight == light)
        g_Renderer->m_CurrentLight = nullptr;
    return true;
}

bool WORLD::DeleteDynamicLight(DYNAMIC_LIGHT* light)
{
    if (!RemoveDynamicLight(light))
        return false;
    delete light;
    return true;
}

void WORLD::UpdateDynamicLights(CAMERA_NODE* camera, float frameTime)
{
    m_MaskLightVisible = false;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
    {
        if (!light)
            continue;
        BIT_ARRAY& reach = light->m_SectionsInReach;
        if (reach.GetCapacity() == 0 || reach.GetCapacity() < m_SectionCount)
        {
            reach.Free();
            reach.SetSize(m_SectionCount);
        }
        const int type = light->GetType();
        // Lights that are off mark their sections too.
        if (type == LIGHT_TYPE_POINT)
            MarkSectionsInPointLight(light, reach);
        else if (type == LIGHT_TYPE_SPOT)
            MarkSectionsInSpotLight(light, reach);
        else
            reach.ClearAll();
        if (!light->m_Enabled)
        {
            light->m_Visible = false;
            continue;
        }

        // Tested against the view only when it reaches a visible section.
        light->m_Visible = false;
        bool tested = false, inView = false;
        for (int s = 0; s < m_SectionCount; ++s)
        {
            if (!m_SectionBits.TestBit(s) || !reach.TestBit(s))
                continue;
            if (!tested)
            {
                inView = LightInView(*light);
                tested = true;
            }
            if (!inView)
                break;
            light->m_Visible = true;
            if (WORLD_SECTION* section = m_Sections.GetAt(s))
                section->m_LitThisFrame = 1;
        }
        if (light->m_Visible && light->m_Mode == 4)
            m_MaskLightVisible = true;

        // The cache moves only with the light, so a slow creep adds up
        // until it counts.
        if (HasMoved(*light))
        {
            light->m_StableTime = 0.0f;
            light->m_Static = false;
            CacheLight(*light);
        }
        else
        {
            light->m_StableTime += frameTime;
            light->m_Static = light->m_StableTime > 0.0f;
        }
        if (type != LIGHT_TYPE_POINT && type != LIGHT_TYPE_SPOT)
            continue;
        // A failed gathering is tried again even when the light stays still.
        if (!light->m_Static || light->m_GatherFailed)
        {
            if (type == LIGHT_TYPE_POINT)
                GatherPointLightGeometry(*this, light, camera);
            else
                GatherSpotLightGeometry(*this, light, camera);
        }
        light->ComputeScreenRect();
        light->ComputeCornerScreenRect();
        light->MergeScreenRects();
    }
}

void WORLD::DrawWorldLightPasses(CAMERA_NODE* camera, bool drawWorld)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    r->SetZWriteEnable(FALSE);
    r->SetCachedRenderState(D3DRS_AMBIENT, AMBIENT_BLACK);
    if (m_CombinedFixedLightPasses && g_LightingPath == LIGHTING_PATH_FIXED_FUNCTION)
    {
        DrawCombinedFixedLightPasses(camera, drawWorld);
        return;
    }
    const std::vector<LIGHT_SECTION> runs = MaterialRuns(*this);
    LIGHT_LOOP loop(runs.data(), int(runs.size()), camera, !drawWorld);
    loop.m_BlurPasses = m_ShadowMaskBlurPasses;
    loop.m_DrawWorldBatchesLit = [this, camera] { DrawRenderBatches(camera, 0.0f, WORLD_BATCHES_LIGHT_GEOMETRY); };
    const VECTOR3 eye = camera ? camera->m_Position : r->m_CameraPosition;
    const int geometryPasses = g_LightingPath == LIGHTING_PATH_SHADER ? 2 : 1;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
    {
        if (!IsVisibleLight(light))
            continue;
        // The batches that light a spot light's world on the fixed-function
        // path count what they draw themselves.
        const bool batchesLit = g_LightingPath == LIGHTING_PATH_FIXED_FUNCTION && light->GetType() == LIGHT_TYPE_SPOT;
        if (drawWorld && !light->m_GatherFailed && !batchesLit)
            m_Statistics[WORLD_STATISTIC_LIGHT_GEOMETRY] += geometryPasses * (light->m_LitBuffer.m_Count / 3);
        loop.DrawLight(*light, light->m_LitEntries.GetCount(), [&](int index, uint32_t flags, bool leaveOutFogged) {
            return DrawLitEntry(light->m_LitEntries.GetAt(index), flags, leaveOutFogged, eye);
        });
    }
    loop.Finish();
    m_Statistics[WORLD_STATISTIC_SHADOW_GEOMETRY] += loop.m_WorldVolumeTriangles + loop.m_ObjectVolumeTriangles;
}

bool WORLD::DrawLitEntry(WORLD_ENTRY* entry, uint32_t flags, bool leaveOutFogged, const VECTOR3& eye)
{
    if (!entry || !entry->m_Owner || !entry->m_Solid || (entry->m_Owner->m_Kind & m_HideMask))
        return false;
    // The player's own body is not drawn while the camera is inside it.
    if ((entry->m_Flags & WORLD_ENTRY_NO_NEAR_LIGHTS) &&
        PointDistance(eye, entry->m_Owner->m_Position) < entry->GetRadius())
        return false;
    if (leaveOutFogged && (entry->m_Flags & FOGGED_ENTRY_FLAG))
        return false;
    // Entries whose lighting is not kept up are skinned once only.
    g_SkinningSettings.m_Reskin = entry->m_LightingByte == 0;
    const bool drawn = DrawEntryTree(entry, flags);
    if (g_Renderer)
        m_Statistics[WORLD_STATISTIC_ENTRIES] += int(g_Renderer->m_TriangleCount);
    return drawn;
}

void WORLD::DrawCombinedFixedLightPasses(CAMERA_NODE* camera, bool drawWorld)
{
    RENDERER* r = g_Renderer;
    std::vector<DYNAMIC_LIGHT*> lights;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
        if (IsVisibleLight(light) && !light->m_GatherFailed)
            lights.push_back(light);
    if (lights.empty())
        return;
    const VECTOR3 eye = camera ? camera->m_Position : r->m_CameraPosition;
    r->SetStencilEnable(FALSE);
    r->GetDevice()->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
    // The world geometry, light by light, through the fixed-function light
    // (the batches count what they draw).
    if (drawWorld)
        for (DYNAMIC_LIGHT* light : lights)
        {
            r->SetLightSlot(0, light);
            r->EnableLightSlot(0, light);
            r->SetLighting(TRUE);
            DrawRenderBatches(camera, 0.0f, WORLD_BATCHES_LIGHT_GEOMETRY);
        }
    // Each entry once, with as many lights as the device enables at a time.
    const int slots = std::min({RENDERER_LIGHT_SLOTS, int(r->GetCaps().MaxActiveLights), int(lights.size())});
    for (int i = 0; i < slots; ++i)
    {
        r->SetLightSlot(i, lights[size_t(i)]);
        r->EnableLightSlot(i, lights[size_t(i)]);
    }
    r->SetCachedRenderState(D3DRS_AMBIENT, AMBIENT_BLACK);
    const uint32_t flags = drawWorld ? DRAW_CHILDREN | DRAW_LIGHT
                                     : DRAW_CHILDREN | DRAW_LIGHT | DRAW_TRANSLUCENT | DRAW_ONLY_TRANSLUCENT;
    for (WORLD_ENTRY* entry : m_Entries)
    {
        r->SetLighting(TRUE);
        DrawLitEntry(entry, flags, false, eye);
    }
    for (int i = 0; i < slots; ++i)
        r->EnableLightSlot(i, nullptr);
    r->SetLighting(FALSE);
    if (!drawWorld || !r->m_StencilShadows)
        return;
    // The shadows of all lights at once: what any volume marks is shaded.
    bool anyVolumes = false;
    for (DYNAMIC_LIGHT* light : lights)
    {
        if (!light->CastsShadows())
            continue;
        if (!anyVolumes)
        {
            r->SetClearStencil(0);
            r->Clear(D3DCLEAR_STENCIL);
            anyVolumes = true;
        }
        light->RenderShadowVolumes();
        m_Statistics[WORLD_STATISTIC_SHADOW_GEOMETRY] += light->m_WorldVolumeTriangles + light->m_ObjectVolumeTriangles;
    }
    if (anyVolumes)
        ShadeStencilledPixels();
}
