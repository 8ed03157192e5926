// One view of the world each frame: the visible sections through their
// batches, the height fields, the dynamic lights and their shadows, the
// objects placed in the world through their entries, and the translucent
// meshes put aside by the lit passes, drawn back to front at the end.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/d3dx_effect.h"
#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/height_field.h"
#include "render/lighting_path.h"
#include "render/node_drawing.h"
#include "render/offscreen_target.h"
#include "render/renderer.h"
#include "render/shadow_map.h"
#include "render/shadow_passes.h"
#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

// Entry flags as the frame reads them.
constexpr int32_t ENTRY_OUTLINED = 0x20;
constexpr int32_t ENTRY_FOGGED = 0x200;

// The draw-flag words of the frame's passes.
constexpr uint32_t DRAW_MAIN = DRAW_CHILDREN;
constexpr uint32_t DRAW_PRELIT_FIXED = DRAW_CHILDREN | DRAW_BASE_LIGHT;
constexpr uint32_t DRAW_PRELIT_SHADER = DRAW_CHILDREN | DRAW_BASE_LIGHT | DRAW_SHADER_PATH;
constexpr uint32_t DRAW_SCREEN_DEPTH = DRAW_CHILDREN | DRAW_DEPTH;
constexpr uint32_t DRAW_HIGHLIGHTED = DRAW_CHILDREN | DRAW_TINT;

// The fog of fogged entries and the ambient colour they are drawn with.
constexpr D3DCOLOR FOG_COLOUR = 0xFF576F77u;
constexpr D3DCOLOR FOG_AMBIENT = 0xFF39484Eu;
constexpr D3DCOLOR BLACK = 0xFF000000u;
// Lights the sections' pass and the base-light passes leave switched off.
constexpr int FIXED_LIGHT_SLOTS = 8;
constexpr int BASE_LIGHT_SLOTS = 4;
// How far below the camera the ray for its section reaches.
constexpr float SECTION_RAY_LENGTH = 1000.0f;
// Node kind of particle emitters, outlined through their own drawing.
constexpr uint32_t NODE_KIND_PARTICLES = 0x2000;
// The outline grows with the camera distance so it stays visible far away.
constexpr float OUTLINE_GROWTH = 0.0125f;
// Shadow types drawn through a shadow map, and the one with a screen mask.
constexpr int SHADOW_MAP_FIRST = 2;
constexpr int SHADOW_MAP_LAST = 4;
constexpr int SHADOW_MASK = 4;

// A light slot filled from an entry's light record has no light node: this
// marks it in the renderer's slot cache (never read through).
LIGHT_NODE* RecordSlotMarker()
{
    static LIGHT_NODE marker;
    return &marker;
}

D3DCOLOR PackColour(const VECTOR4& c)
{
    auto byte = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (byte(c.w) << 24) | (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
}

void SetWorldIdentity()
{
    RENDERER* r = g_Renderer;
    r->m_NodeIdentity = r->GetIdentityMatrix();
    if (r->GetDevice())
        r->GetDevice()->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
}

// How many lights the device shows at once for one entry.
int LightSlotLimit()
{
    const int device = int(g_Renderer->GetCaps().MaxActiveLights);
    return std::clamp(device, 0, RENDERER_LIGHT_SLOTS);
}

// The entry's light records, then its dynamic lights that are on, nearest
// first, as far as the device allows; the number of slots loaded.
int LoadEntryLightSlots(WORLD_ENTRY* entry, bool withDynamicLights)
{
    RENDERER* r = g_Renderer;
    const int limit = LightSlotLimit();
    int slot = 0;
    const int records = std::clamp(int(entry->m_LightRecordCount), 0, 4);
    for (int i = 0; i < records && slot < limit; ++i, ++slot)
    {
        D3DLIGHT9 record = entry->m_LightRecords[i];
        r->SetLightSlot(slot, record, VECTOR3(0, 0, 1));
        r->EnableLightSlot(slot, RecordSlotMarker());
    }
    if (!withDynamicLights || slot >= limit)
        return slot;
    std::vector<std::pair<float, DYNAMIC_LIGHT*>> nearest;
    for (DYNAMIC_LIGHT* light : entry->m_Lights)
        if (light && light->m_Enabled)
        {
            const VECTOR3 at(light->m_Light.Position.x, light->m_Light.Position.y, light->m_Light.Position.z);
            nearest.emplace_back(at.DistanceSquared(entry->m_SphereCentre), light);
        }
    std::stable_sort(nearest.begin(), nearest.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, light] : nearest)
    {
        if (slot >= limit)
            break;
        r->SetLightSlot(slot, light);
        r->EnableLightSlot(slot, light);
        ++slot;
    }
    return slot;
}

void DisableLightSlots(int first, int end)
{
    for (int i = first; i < end; ++i)
        g_Renderer->EnableLightSlot(i, nullptr);
}

// The frame's redirection into the offscreen target: the render target and
// depth surface it replaced (references held until the frame ends).
struct OFFSCREEN_REDIRECTION
{
    bool m_Active = false;
    IDirect3DSurface9* m_Target = nullptr;
    IDirect3DSurface9* m_Depth = nullptr;
    IDirect3DSurface9* m_OffscreenTarget = nullptr;
    D3DVIEWPORT9 m_Viewport = {};
};

void BeginOffscreenFrame(OFFSCREEN_REDIRECTION& redirection)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r->GetDevice();
    TEXTURE* texture = GetOffscreenTexture();
    IDirect3DSurface9* depth = GetOffscreenDepthSurface();
    if (!IsOffscreenTargetOn() || !texture || !depth || !texture->GetTexture())
        return;
    IDirect3DSurface9* top = nullptr;
    if (FAILED(texture->GetTexture()->GetSurfaceLevel(0, &top)) || !top)
        return;
    device->GetRenderTarget(0, &redirection.m_Target);
    device->GetDepthStencilSurface(&redirection.m_Depth);
    device->SetRenderTarget(0, top);
    device->SetDepthStencilSurface(depth);
    redirection.m_OffscreenTarget = top;
    redirection.m_Active = true;
    redirection.m_Viewport = r->GetViewportRecord();
    D3DSURFACE_DESC description = {};
    top->GetDesc(&description);
    r->SetViewport(0, 0, description.Width, description.Height, 0.0f, 1.0f);
    // A multisampled back buffer would otherwise resolve the clear too.
    const bool multisampled = r->GetPresentParameters().MultiSampleType != D3DMULTISAMPLE_NONE;
    if (multisampled)
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    r->Clear(0);
    if (multisampled)
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
}

// After a pass drew into another target: the frame's own target again.
void RestoreFrameTarget(const OFFSCREEN_REDIRECTION& redirection)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r->GetDevice();
    if (redirection.m_Active)
    {
        device->SetRenderTarget(0, redirection.m_OffscreenTarget);
        device->SetDepthStencilSurface(GetOffscreenDepthSurface());
    }
    else
    {
        device->SetRenderTarget(0, r->GetBackBufferSurface());
        device->SetDepthStencilSurface(r->GetDepthSurface());
    }
    const D3DVIEWPORT9 viewport = r->GetViewportRecord();
    device->SetViewport(&viewport);
}

void EndOffscreenFrame(OFFSCREEN_REDIRECTION& redirection)
{
    if (!redirection.m_Active)
        return;
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    device->SetRenderTarget(0, redirection.m_Target);
    device->SetDepthStencilSurface(redirection.m_Depth);
    g_Renderer->SetViewportRecord(redirection.m_Viewport);
    for (IDirect3DSurface9* surface : {redirection.m_Target, redirection.m_Depth, redirection.m_OffscreenTarget})
        if (surface)
            surface->Release();
    redirection = {};
}

// Whether the entry's owner stands or faces otherwise than when its sections
// were last marked (the place kept with them).
bool MovedSinceSectionsMarked(WORLD_ENTRY& entry)
{
    SCENE_NODE* owner = entry.m_Owner;
    if (!owner)
        return false;
    UpdateTreeWorldTransforms(owner, false);
    if (!(entry.m_CachedPosition == owner->GetWorldPosition()))
        return true;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (entry.m_CachedRotation[row * 3 + column] != owner->m_WorldMatrix.m[row][column])
                return true;
    return false;
}

} // namespace

bool EntryLiesOutsideSections(const WORLD_ENTRY* entry, const WORLD_OCTREE_NODE* root)
{
    if (!entry)
        return false;
    if (root)
    {
        const VECTOR3 &lo = entry->m_BoxMin, &hi = entry->m_BoxMax;
        if (hi.x < root->m_Min.x || hi.y < root->m_Min.y || hi.z < root->m_Min.z || lo.x > root->m_Max.x ||
            lo.y > root->m_Max.y || lo.z > root->m_Max.z)
            return true;
    }
    const uint8_t* bits = entry->m_Sections.GetData();
    for (int i = 0; i < entry->m_Sections.GetByteLength(); ++i)
        if (bits[i])
            return false;
    return true;
}

bool WORLD::IsEntryPotentiallyVisible(const WORLD_ENTRY* entry) const
{
    return entry && (entry->InAnySection(m_SectionBits) || EntryLiesOutsideSections(entry, m_OctreeRoot));
}

bool WORLD::DrawEntryTree(WORLD_ENTRY* entry, uint32_t flags)
{
    if (!entry || !g_Renderer)
        return false;
    g_Renderer->m_CurrentEntry = entry;
    const bool drawn = g_Renderer->DrawNodeTree(entry->m_Owner, flags);
    g_Renderer->m_CurrentEntry = nullptr;
    return drawn;
}

void WORLD::CullLightShadowVolumes()
{
    if (!g_Renderer)
        return;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
    {
        if (!light || !light->m_Enabled || !light->CastsShadows() || !light->m_Visible)
            continue;
        for (SHADOW_CASTER_LIST* list : light->m_CasterLists)
        {
            if (!list)
                continue;
            for (SHADOW_VOLUME* volume : list->m_Volumes)
            {
                if (!volume)
                    continue;
                const float box[6] = {volume->m_Box[0].x, volume->m_Box[0].y, volume->m_Box[0].z,
                                      volume->m_Box[1].x, volume->m_Box[1].y, volume->m_Box[1].z};
                volume->m_Disabled = !(g_Renderer->SphereInFrustum(volume->m_Centre, volume->m_Radius) &&
                                       g_Renderer->BoxInFrustum(box));
            }
        }
    }
}

bool WORLD::RenderDepthTarget(CAMERA_NODE* camera, float frameTime)
{
    RENDERER* r = g_Renderer;
    TEXTURE* target = GetScreenShadowTarget(SCREEN_SHADOW_DEPTH);
    if (!target || !r->GetDevice())
        return false;
    SetScreenShadowRenderTarget(target);
    r->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // The world's geometry placed by the camera (not by identity matrices):
    // the blur compares these depths with the objects' drawn after them.
    return DrawRenderBatches(camera, frameTime, WORLD_BATCHES_CAMERA_DEPTH);
}

void WORLD::DrawDeferredTranslucent(CAMERA_NODE* camera)
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    r->m_QueueTranslucent = false;
    r->SetZWriteEnable(FALSE);
    r->SetCullMode(D3DCULL_NONE);
    // Farther first; equal distances keep the order they were put aside in.
    auto distanceSquared = [](const TRANSLUCENT_NODE& n) {
        return n.m_ViewPosition[0] * n.m_ViewPosition[0] + n.m_ViewPosition[1] * n.m_ViewPosition[1] +
               n.m_ViewPosition[2] * n.m_ViewPosition[2];
    };
    std::vector<TRANSLUCENT_NODE>& queue = r->m_TranslucentQueue;
    std::stable_sort(queue.begin(), queue.end(), [&](const TRANSLUCENT_NODE& a, const TRANSLUCENT_NODE& b) {
        return distanceSquared(a) > distanceSquared(b);
    });
    const VECTOR3 eye = camera ? camera->m_Position : r->m_CameraPosition;
    for (TRANSLUCENT_NODE& record : queue)
    {
        SCENE_NODE* node = record.m_Node;
        WORLD_ENTRY* entry = record.m_Entry;
        if (!node)
            continue;
        int loaded = 0;
        if (entry)
        {
            if (entry->m_Owner && (entry->m_Owner->m_Kind & m_HideMask))
                continue;
            if ((entry->m_Flags & WORLD_ENTRY_HIDDEN_NEAR_CAMERA) && entry->m_Owner &&
                PointDistance(eye, entry->m_Owner->GetWorldPosition()) < entry->GetRadius())
                continue;
            r->SetCachedRenderState(D3DRS_AMBIENT, PackColour(entry->m_Ambient));
            loaded = LoadEntryLightSlots(entry, true);
        }
        r->SetLighting(TRUE);
        node->m_Position = record.m_Position;
        node->m_Rotation = record.m_Rotation;
        node->m_Scale = record.m_Scale;
        node->m_TransformFlags = record.m_TransformFlags | TRANSFORM_CHANGED;
        r->m_CurrentEntry = entry;
        r->DrawNode(node, record.m_ParentMatrix, VECTOR3(1, 1, 1), DRAW_TRANSLUCENT);
        r->m_CurrentEntry = nullptr;
        DisableLightSlots(0, loaded);
    }
    r->SetZWriteEnable(TRUE);
    r->SetCullMode(D3DCULL_CCW);
}

bool WORLD::RenderFrame(CAMERA_NODE* camera, float frameTime)
{
    RENDERER* r = g_Renderer;
    if (!r || !m_OctreeRoot)
        return false;
    std::fill(std::begin(m_Statistics), std::end(m_Statistics), 0);
    if (!camera)
        return false;
    IDirect3DDevice9* device = r->GetDevice();
    if (!device)
        return false;

    m_FrameLights.assign(m_DynamicLights.begin(), m_DynamicLights.end());
    r->m_WorldLights = &m_FrameLights;

    // Into the offscreen target when one is switched on.
    OFFSCREEN_REDIRECTION offscreen;
    BeginOffscreenFrame(offscreen);

    r->SetCamera(camera);
    r->m_TranslucentQueue.clear();
    r->m_TranslucentQueue.shrink_to_fit();
    CullLightShadowVolumes();

    const DWORD mipFilter =
        (r->GetCaps().TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    r->SetMipFilter(0, mipFilter);
    r->SetMipFilter(1, mipFilter);

    auto hidden = [this](const WORLD_ENTRY* e) { return !e->m_Owner || (e->m_Owner->m_Kind & m_HideMask) != 0; };
    const VECTOR3 eye = camera->m_Position;
    // The player's own body is not drawn while the camera is inside it.
    auto tooNear = [&eye](const WORLD_ENTRY* e) {
        return (e->m_Flags & WORLD_ENTRY_HIDDEN_NEAR_CAMERA) && PointDistance(eye, e->m_Owner->GetWorldPosition()) < e->GetRadius();
    };

    // Entries that moved find their sections again. The lighting pass marks
    // only those that may be seen; one that moved while out of view is found
    // here by its place, and its lighting is told that it moved.
    for (WORLD_ENTRY* e : m_Entries)
    {
        if (!e || hidden(e))
            continue;
        if (!e->m_ChangedThisFrame)
        {
            if (IsEntryPotentiallyVisible(e) || !MovedSinceSectionsMarked(*e))
                continue;
            e->UpdateBounds(0.0f);
            e->m_LightingRefreshPending = 1;
        }
        e->m_Sections.SetSize(m_SectionCount);
        e->m_Sections.ClearAll();
        MarkSectionsInSphere(e, e->m_Sections);
        const VECTOR3 at = e->m_Owner->GetWorldPosition();
        if (r->GetFlags() & RENDERER_WORLD_FLAG)
            e->Moved(at);
        e->m_CachedPosition = at;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                e->m_CachedRotation[row * 3 + column] = e->m_Owner->m_WorldMatrix.m[row][column];
    }

    // The camera's section: the triangle straight below it.
    if (eye.x != m_LastCameraPosition.x || eye.y != m_LastCameraPosition.y || eye.z != m_LastCameraPosition.z)
    {
        m_LastCameraPosition = eye;
        const int polygon = RayTestTriangle(eye, eye - VECTOR3(0, SECTION_RAY_LENGTH, 0));
        if (polygon >= 0 && polygon < m_RenderInfo.GetCount())
        {
            const int section = m_RenderInfo[polygon].m_Section;
            if (section >= 0 && section < m_SectionCount)
                m_CurrentSection = section;
        }
    }

    // Visible sections: the portal search runs again only when the view or
    // its section changed, or a refresh is asked for.
    if (m_CurrentSection < 0 || m_CurrentSection >= m_SectionCount)
    {
        m_SectionBits.SetSize(m_SectionCount);
        m_SectionBits.SetAll();
        m_LastVisibilitySection = -1;
    }
    else if (!m_VisibilityFrozen || m_VisibilityRefresh)
    {
        const MATRIX& view = r->GetViewMatrix();
        const bool viewChanged = std::memcmp(&view, &m_LastVisibilityView, sizeof(MATRIX)) != 0;
        if (viewChanged || m_CurrentSection != m_LastVisibilitySection || m_VisibilityRefresh)
        {
            m_SectionBits.SetSize(m_SectionCount);
            m_SectionBits.ClearAll();
            m_SectionBits.SetBit(m_CurrentSection);
            FindVisibleSections(camera, m_CurrentSection);
            m_LastVisibilityView = view;
            m_LastVisibilitySection = m_CurrentSection;
        }
        m_VisibilityRefresh = 0;
    }
    for (WORLD_SECTION* section : m_Sections)
        if (section)
            section->m_LitThisFrame = 0;
    ++m_FrameStamp;

    r->SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // The frame may start inside the interface's flat overlay states.
    r->SetZEnable(TRUE);
    r->SetZWriteEnable(TRUE);
    r->SetMaterial(r->m_DefaultMaterial);
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER;

    // Height fields in visible sections.
    HEIGHT_FIELD* first = m_HeightFields.GetCount() > 0 ? m_HeightFields[0] : nullptr;
    if (first && first->GetCloudMap())
        UpdateCloudMatrix(frameTime);
    SetWorldIdentity();
    for (HEIGHT_FIELD* field : m_HeightFields)
    {
        if (!field)
            continue;
        const int s = field->m_Section;
        if (s >= 0 && s < m_SectionCount && !m_SectionBits.TestBit(s))
            continue;
        field->ResetIndexSelection();
        field->Render(camera);
        m_Statistics[WORLD_STATISTIC_HEIGHT_FIELDS] += int(field->GetSelectedTriangleCount());
    }

    if (m_DrawLights)
        UpdateDynamicLights(camera, frameTime);

    // Which lights reach which entries, and the shadow maps.
    if (m_DrawEntries && m_DrawLights)
    {
        for (WORLD_ENTRY* e : m_Entries)
        {
            if (!e || hidden(e) || tooNear(e) || (e->m_Flags & WORLD_ENTRY_NOT_LIT))
                continue;
            if (m_Lighting.m_Changed || IsEntryPotentiallyVisible(e))
                UpdateEntryLighting(e);
        }
        m_Lighting.m_Changed = false;
        bool anyMap = false;
        for (DYNAMIC_LIGHT* light : m_DynamicLights)
        {
            if (!light || light->m_Mode < SHADOW_MAP_FIRST || light->m_Mode > SHADOW_MAP_LAST)
                continue;
            anyMap = true;
            if (!light->m_Enabled || !light->m_Visible)
                continue;
            std::vector<SCENE_NODE*> trees;
            for (WORLD_ENTRY* e : light->m_LitEntries)
                if (e && !hidden(e))
                    trees.push_back(e->m_Owner);
            RenderSpotShadowMap(light, trees);
        }
        if (anyMap)
        {
            RestoreFrameTarget(offscreen);
        }
    }

    // Screen depth for the shadow masks.
    m_MaskLightVisible = false;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
        if (light && light->m_Mode == SHADOW_MASK && light->m_Enabled && light->m_Visible)
            m_MaskLightVisible = true;
    if (m_MaskLightVisible && EnsureScreenShadowTargets())
    {
        r->SetCullMode(D3DCULL_CW);
        RenderDepthTarget(camera, frameTime);
        // The objects go through the depth effect: for this pass it measures
        // depth in the world's unit, the fraction of the far distance.
        ID3DXEffect* effect = r->GetVertexPrograms().m_DepthEffect;
        float depthScale = 0.0f;
        if (effect && SUCCEEDED(effect->GetFloat("DepthScale", &depthScale)))
            effect->SetFloat("DepthScale", 1.0f / r->GetFarDistance());
        for (DYNAMIC_LIGHT* light : m_DynamicLights)
        {
            if (!light || light->m_Mode != SHADOW_MASK || !light->m_Enabled || !light->m_Visible)
                continue;
            for (WORLD_ENTRY* e : light->m_LitEntries)
                if (e && !hidden(e) && !tooNear(e) && IsEntryPotentiallyVisible(e))
                    DrawEntryTree(e, DRAW_SCREEN_DEPTH);
        }
        if (effect && depthScale != 0.0f)
            effect->SetFloat("DepthScale", depthScale);
        RestoreFrameTarget(offscreen);
        r->SetCullMode(D3DCULL_CCW);
    }

    // The sections.
    SetWorldIdentity();
    CollectVisibleBatches(m_SectionBits);
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetCachedRenderState(D3DRS_AMBIENT, BLACK);
    SetWorldIdentity();
    DrawRenderBatches(camera, frameTime, WORLD_BATCHES_SECTIONS);
    r->m_QueueTranslucent = true;
    DisableLightSlots(0, FIXED_LIGHT_SLOTS);

    // Entries lit before the light passes: fogged ones, and those that
    // shadowing lights reach (the light passes add to them).
    if (m_DrawEntries && m_DrawLights)
    {
        bool visited = false;
        for (WORLD_ENTRY* e : m_Entries)
        {
            if (!e || hidden(e) || tooNear(e))
                continue;
            visited = true;
            if (e->m_Flags & ENTRY_FOGGED)
            {
                if (!e->m_Solid)
                    continue;
                const float d = PointDistance(eye, e->m_SphereCentre);
                const float reach = 3.0f * e->m_SphereRadius;
                r->EnableFog(d - reach, d + reach, FOG_COLOUR);
                r->SetCachedRenderState(D3DRS_AMBIENT, FOG_AMBIENT);
                r->SetLighting(FALSE);
                DisableLightSlots(0, BASE_LIGHT_SLOTS);
                DrawEntryTree(e, DRAW_PRELIT_FIXED);
                m_Statistics[WORLD_STATISTIC_ENTRIES] += int(r->m_TriangleCount);
                r->DisableFog();
                continue;
            }
            if (!IsEntryPotentiallyVisible(e))
                continue;
            e->m_ShadowLit = 0;
            for (DYNAMIC_LIGHT* light : e->m_Lights)
                if (light && light->m_Enabled && light->CastsShadows())
                    e->m_ShadowLit = 1;
            if (!e->m_ShadowLit || !e->m_Lit)
                continue;
            const int loaded = LoadEntryLightSlots(e, false);
            DisableLightSlots(loaded, BASE_LIGHT_SLOTS);
            r->SetCachedRenderState(D3DRS_AMBIENT, PackColour(e->m_Ambient));
            r->SetLighting(TRUE);
            if (e->m_Solid)
            {
                DrawEntryTree(e, shaderPath ? DRAW_PRELIT_SHADER : DRAW_PRELIT_FIXED);
                m_Statistics[WORLD_STATISTIC_ENTRIES] += int(r->m_TriangleCount);
            }
        }
        if (visited)
            DisableLightSlots(0, BASE_LIGHT_SLOTS);
    }

    r->SetCachedRenderState(D3DRS_AMBIENT, BLACK);
    r->m_QueueTranslucent = false;
    if (m_DrawLights)
        DrawWorldLightPasses(camera, true);

    // The main entry pass.
    if (m_DrawEntries)
    {
        for (WORLD_ENTRY* e : m_Entries)
        {
            if (!e || !e->m_Solid || hidden(e) || tooNear(e) || (e->m_Flags & ENTRY_FOGGED) ||
                !IsEntryPotentiallyVisible(e))
                continue;
            ClearEntryChangeMarks(e);
            if (e->m_Flags & ENTRY_OUTLINED)
            {
                SCENE_NODE* node = e->m_Owner;
                if ((node->m_Kind & NODE_KIND_PARTICLES) && r->m_NodeOperations.m_Draw)
                {
                    r->SetCullMode(D3DCULL_CW);
                    r->SetZWriteEnable(FALSE);
                    const float grow = 1.0f + OUTLINE_GROWTH * PointDistance(eye, node->GetWorldPosition());
                    MATRIX scaled;
                    scaled.SetScaling(VECTOR3(grow, grow, grow));
                    scaled = scaled * node->m_WorldMatrix;
                    device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(scaled));
                    r->SetTextureFactor(e->m_OutlineColour);
                    r->m_NodeOperations.m_Draw(node, camera);
                    r->SetCullMode(D3DCULL_CCW);
                    r->SetZWriteEnable(TRUE);
                }
                else
                    r->DrawNodeSolid(node, e->m_OutlineColour);
            }
            const bool drawnBefore = e->m_ShadowLit && e->m_Lit;
            const bool laterPass =
                (e->m_Flags & WORLD_ENTRY_LATER_PASS) && !(e->m_Flags & WORLD_ENTRY_CHARACTER);
            const bool byLights = (!shaderPath || !e->m_ShadowLit) && m_DrawLights;
            if (drawnBefore || !(byLights || laterPass))
                continue;
            r->SetZWriteEnable(TRUE);
            r->m_QueueTranslucent = true;
            const int loaded = LoadEntryLightSlots(e, true);
            r->SetLighting(TRUE);
            r->SetCachedRenderState(D3DRS_AMBIENT, PackColour(e->m_Ambient));
            if (e->m_HighlightColour != 0)
            {
                r->SetTextureFactor(e->m_HighlightColour);
                DrawEntryTree(e, DRAW_HIGHLIGHTED);
            }
            else
                DrawEntryTree(e, DRAW_MAIN);
            m_Statistics[WORLD_STATISTIC_ENTRIES] += int(r->m_TriangleCount);
            DisableLightSlots(0, loaded);
        }
    }

    // Translucent meshes, back to front, then the lights over them.
    r->SetCachedRenderState(D3DRS_AMBIENT, BLACK);
    r->SetLighting(FALSE);
    SetWorldIdentity();
    const bool anyDeferred = !r->m_TranslucentQueue.empty();
    DrawDeferredTranslucent(camera);
    // Without the world, the light passes draw only the translucent meshes.
    if (anyDeferred && m_DrawLights)
        DrawWorldLightPasses(camera, false);
    r->m_TranslucentQueue.clear();

    for (WORLD_ENTRY* e : m_Entries)
        if (e && e->m_ChangedThisFrame)
            e->UpdateBounds(0.0f);

    if (r->m_PostProcessing)
        RenderDepthOfField(camera, frameTime);
    if (m_DebugSwitches[0] || m_DebugSwitches[1] || m_DebugSwitches[2])
        DrawDebugOverlays();

    for (int stage = 0; stage < 4; ++stage)
        r->SetTexCoordIndex(stage, DWORD(stage));
    int sum = 0;
    for (int i = 0; i < WORLD_STATISTIC_SUM; ++i)
        sum += m_Statistics[i];
    m_Statistics[WORLD_STATISTIC_SUM] = sum;
    EndOffscreenFrame(offscreen);
    r->m_WorldLights = nullptr;
    return true;
}
