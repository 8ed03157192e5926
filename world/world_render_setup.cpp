// The render set-up of a freshly loaded world and the release of its render
// data, drawing a view into another target, and the frame's extras: the
// height fields' moving clouds, depth of field and the debug overlays.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "world/world_render_setup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/diagnostics.h"
#include "render/camera_frustum.h"
#include "render/height_field.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/node_drawing.h"
#include "render/offscreen_target.h"
#include "render/post_process_manager.h"
#include "render/renderer.h"
#include "render/shadow_map.h"
#include "render/texture.h"
#include "scene/camera_node.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_batches.h"
#include "world/world_entry.h"

namespace
{
// The cloud overlay turns about x by this angle, in radians as the overlay
// has always been laid (not a quarter turn), moves by 100 texture units per
// unit of phase, is scaled down to texture units, and drifts by this much
// phase per second.
constexpr float CLOUD_ANGLE = 90.0f;
constexpr float CLOUD_PHASE_SCALE = 100.0f;
constexpr float CLOUD_SCALE = 0.001f;
constexpr float CLOUD_DRIFT = 0.25f;
float g_CloudPhase = 0.0f;

// Autofocus: how far ahead the ray looks, the distance of a miss, and how
// much of the way to the target the focus moves each frame.
constexpr float FOCUS_RAY_LENGTH = 50.0f;
constexpr float FOCUS_MISS_DISTANCE = 1000.0f;
constexpr float FOCUS_STEP = 0.4f;
constexpr int FOCUS_QUERY_FLAGS = 1;
// The depth picture starts just off black so that nothing drawn reads as
// an empty background.
constexpr D3DCOLOR DEPTH_CLEAR_COLOUR = 0xFF000001u;
constexpr uint32_t DRAW_DEPTH_OF_FIELD = DRAW_CHILDREN | DRAW_DEPTH | DRAW_UNLIT_TEXTURES;

// The debug overlay's vertex: position, diffuse, specular, one pair.
struct OVERLAY_VERTEX
{
    float x, y, z;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(OVERLAY_VERTEX) == 28);
constexpr DWORD OVERLAY_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
// Paths float this far over the floor they follow.
constexpr float OVERLAY_LIFT = 0.01f;
constexpr D3DCOLOR WHITE = 0xFFFFFFFFu;

// Whether the offscreen target was on when the device went.
bool g_OffscreenOnBeforeLoss = false;

// The table index of the texture, appending it when new; -1 for none.
int32_t FileTexture(POINTER_ARRAY<TEXTURE>& table, TEXTURE* texture)
{
    if (!texture)
        return -1;
    for (int i = 0; i < table.GetCount(); ++i)
        if (table[i] == texture)
            return i;
    const int before = table.GetCount();
    return table.Append(texture) == before + 1 ? before : -1;
}

// Gives back a held reference and empties the slot.
template <typename T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Everything the worlds share, once the last of them is gone.
void ReleaseSharedRenderObjects()
{
    ReleaseLightingTextures();
    ReleaseScreenShadowTargets();
    SetOffscreenTarget(nullptr, nullptr, false, false);
    g_OffscreenOnBeforeLoss = false;
}

// Copies the rows both surfaces cover, four bytes a texel; an opaque alpha
// goes into a destination with alpha when the source has none.
bool CopyTexels(const D3DLOCKED_RECT& from, D3DFORMAT fromFormat, const D3DLOCKED_RECT& to, D3DFORMAT toFormat,
                UINT width, UINT height)
{
    auto is32 = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; };
    if (!is32(fromFormat) || !is32(toFormat))
        return false;
    const uint32_t opaque = (fromFormat == D3DFMT_X8R8G8B8 && toFormat == D3DFMT_A8R8G8B8) ? 0xFF000000u : 0u;
    for (UINT row = 0; row < height; ++row)
    {
        const auto* in = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from.pBits) +
                                                           size_t(row) * size_t(from.Pitch));
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to.pBits) + size_t(row) * size_t(to.Pitch));
        for (UINT column = 0; column < width; ++column)
            out[column] = in[column] | opaque;
    }
    return true;
}
} // namespace

float GetCloudPhase()
{
    return g_CloudPhase;
}

void SetCloudPhase(float phase)
{
    g_CloudPhase = std::isfinite(phase) ? phase : 0.0f;
}

void ReleaseWorldFrameTargets()
{
    if (IsOffscreenTargetOn() && GetOffscreenTexture() == GetSharedOffscreenTexture())
        g_OffscreenOnBeforeLoss = true;
    ReleaseOffscreenTargetOnDeviceLoss();
    ReleaseScreenShadowTargets();
}

bool RestoreWorldFrameTargets()
{
    if (!g_OffscreenOnBeforeLoss)
        return true;
    // Kept on failure, so the renderer's retry makes it later.
    if (!SetOffscreenTarget(nullptr, nullptr, true, false))
        return false;
    g_OffscreenOnBeforeLoss = false;
    return true;
}

// ---- set-up ----

bool WORLD::InitialiseWorldRendering(FILEREADER* source)
{
    RENDERER* r = g_Renderer;
    const bool device = r && r->GetDevice();
    // Made for the first world, kept for the others.
    if (device)
    {
        CreateLightingTextures();
        CreateNormalisationCubeMap();
    }
    m_BumpMaps = device && r->m_DotProduct3 && g_LightingPath == LIGHTING_PATH_SHADER;
    const HEIGHT_FIELD_LIGHTING vertexLighting = MakeHeightFieldLighting(*this);

    const auto start = std::chrono::steady_clock::now();
    for (SURFACE_MATERIAL* material : m_Materials)
    {
        if (!material)
            continue;
        material->ReleaseTextures();
        if (m_BumpMaps)
        {
            if (material->m_BumpName.empty())
                material->m_BumpName = BLANK_BUMPMAP_NAME;
            // Normals would be spoilt by compression.
            material->m_BumpTexture = r->LoadTextureWithOptions(material->m_BumpName.c_str(), true, true, false,
                                                                false, false, false, D3DFMT_UNKNOWN, source);
            material->m_BumpIndex = FileTexture(m_TextureTable, material->m_BumpTexture);
        }
        if (material->m_DiffuseName.empty())
            material->m_DiffuseName = BLANK_TEXTURE_NAME;
        if (r)
        {
            material->m_DiffuseTexture = r->LoadTextureWithOptions(material->m_DiffuseName.c_str(), true, true, true,
                                                                   false, false, false, D3DFMT_UNKNOWN, source);
            material->m_DiffuseIndex = FileTexture(m_TextureTable, material->m_DiffuseTexture);
            if (!material->m_ReflectionName.empty())
            {
                material->m_ReflectionTexture =
                    r->LoadTextureWithOptions(material->m_ReflectionName.c_str(), true, true, true, false, false,
                                              false, D3DFMT_UNKNOWN, source);
                material->m_ReflectionIndex = FileTexture(m_TextureTable, material->m_ReflectionTexture);
            }
        }
    }
    m_Lighting.RecreateAmbientTextures();
    m_CloudMatrix.SetIdentity();

    for (HEIGHT_FIELD* field : m_HeightFields)
    {
        if (!field)
            continue;
        field->m_CloudMatrix = &m_CloudMatrix;
        if (!r)
            continue;
        if (!field->m_Image)
            field->m_Image = r->LoadTextureForReading(field->m_ImageName.c_str(), D3DFMT_A8R8G8B8, source);
        if (!field->m_BaseTexture && !field->m_BaseTextureName.empty())
            field->m_BaseTexture = r->LoadTexture(field->m_BaseTextureName.c_str(), source);
        if (!field->m_SecondTexture && !field->m_SecondTextureName.empty())
            field->m_SecondTexture = r->LoadTexture(field->m_SecondTextureName.c_str(), source);
    }
    m_TextureLoadTime = ElapsedMilliseconds(start);

    const auto building = std::chrono::steady_clock::now();
    for (HEIGHT_FIELD* field : m_HeightFields)
        if (field && device)
            field->Build(source, vertexLighting);
    m_HeightFieldBuildTime = ElapsedMilliseconds(building);
    m_RenderingInitialised = true;
    return true;
}

bool WORLD::ReleaseRenderData()
{
    if (m_RenderDataReleased)
        return false;
    m_Batches.reset();
    bool last = false;
    if (!CountWorldOut(last))
        return false;
    m_RenderDataReleased = true;
    ReleaseOctree();
    // The lights belong to the objects that shine them: the world only lets
    // go of its list.
    m_DynamicLights.Clear();
    for (SURFACE_MATERIAL* material : m_Materials)
        if (material)
            material->ReleaseTextures();
    m_Materials.DeleteAll();
    m_TextureTable.Clear();
    m_Sections.DeleteAll();
    m_DebugPaths.clear();
    m_RenderingInitialised = false;
    // The static lighting is read only while a world builds, and may name
    // this world's lights: none stays behind.
    SetStaticVertexLighting({}, {0.0f, 0.0f, 0.0f, 1.0f});
    if (last)
        ReleaseSharedRenderObjects();
    return true;
}

// ---- drawing into another target ----

bool WORLD::RenderToSurface(CAMERA_NODE* camera, float frameTime, IDirect3DSurface9* target,
                            IDirect3DSurface9* depth)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device || !camera)
        return false;
    // No target given: the shared offscreen target, made when missing.
    IDirect3DSurface9* sharedTop = nullptr;
    if (!target)
    {
        if (!GetSharedOffscreenTexture() &&
            !CreateOffscreenTarget(r->GetBackBufferWidth() / 2, r->GetBackBufferHeight() / 2, false))
            return false;
        TEXTURE* shared = GetSharedOffscreenTexture();
        if (!shared || !shared->GetTexture() || FAILED(shared->GetTexture()->GetSurfaceLevel(0, &sharedTop)) ||
            !sharedTop)
            return false;
        target = sharedTop;
        if (!depth)
            depth = GetSharedOffscreenDepthSurface();
    }
    if (!depth)
        depth = r->GetDepthSurface();
    D3DSURFACE_DESC description = {};
    if (FAILED(target->GetDesc(&description)))
    {
        ReleaseAndClear(sharedTop);
        return false;
    }

    // The frame draws where it is pointed here, not into the offscreen
    // target it would otherwise redirect to.
    const bool offscreenOn = IsOffscreenTargetOn();
    TEXTURE* offscreenTexture = GetOffscreenTexture();
    IDirect3DSurface9* offscreenDepth = GetOffscreenDepthSurface();
    if (offscreenOn)
    {
        TEXTURE* none = nullptr;
        IDirect3DSurface9* noDepth = nullptr;
        SetOffscreenTarget(&none, &noDepth, false, false);
    }
    IDirect3DSurface9* previousTarget = nullptr;
    IDirect3DSurface9* previousDepth = nullptr;
    device->GetRenderTarget(0, &previousTarget);
    device->GetDepthStencilSurface(&previousDepth);
    const D3DVIEWPORT9 previousViewport = r->GetViewportRecord();

    bool drawn = false;
    if (SUCCEEDED(device->SetRenderTarget(0, target)) && SUCCEEDED(device->SetDepthStencilSurface(depth)))
    {
        r->SetViewport(0, 0, description.Width, description.Height, 0.0f, 1.0f);
        r->Clear(0);
        drawn = RenderFrame(camera, frameTime);
    }

    device->SetRenderTarget(0, previousTarget);
    device->SetDepthStencilSurface(previousDepth);
    r->SetViewportRecord(previousViewport);
    ReleaseAndClear(previousTarget);
    ReleaseAndClear(previousDepth);
    ReleaseAndClear(sharedTop);
    if (offscreenOn && offscreenTexture && offscreenDepth)
        SetOffscreenTarget(&offscreenTexture, &offscreenDepth, true, false);
    return drawn;
}

bool WORLD::RenderToTexture(CAMERA_NODE* camera, float frameTime, TEXTURE* destination, IDirect3DSurface9* depth)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device || !camera || !destination || !destination->GetTexture())
        return false;
    if (!RenderToSurface(camera, frameTime, nullptr, depth))
        return false;
    TEXTURE* shared = GetSharedOffscreenTexture();
    IDirect3DSurface9* top = nullptr;
    if (!shared || !shared->GetTexture() || FAILED(shared->GetTexture()->GetSurfaceLevel(0, &top)) || !top)
        return false;
    D3DSURFACE_DESC from = {};
    top->GetDesc(&from);
    // A render target cannot be read directly: through system memory.
    IDirect3DSurface9* copy = nullptr;
    bool copied = false;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(from.Width, from.Height, from.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)) &&
        copy && SUCCEEDED(device->GetRenderTargetData(top, copy)))
    {
        const UINT width = std::min(from.Width, destination->GetWidth());
        const UINT height = std::min(from.Height, destination->GetHeight());
        D3DLOCKED_RECT in = {};
        D3DLOCKED_RECT out = {};
        if (SUCCEEDED(copy->LockRect(&in, nullptr, D3DLOCK_READONLY)))
        {
            if (destination->Lock(0, 0, nullptr, &out))
            {
                copied = CopyTexels(in, from.Format, out, destination->GetFormat(), width, height);
                destination->Unlock(0, 0);
            }
            copy->UnlockRect();
        }
        // A destination in the default pool cannot be locked: copied whole.
        if (!copied)
        {
            IDirect3DSurface9* level = nullptr;
            const RECT area = {0, 0, LONG(width), LONG(height)};
            const POINT corner = {0, 0};
            if (SUCCEEDED(destination->GetTexture()->GetSurfaceLevel(0, &level)) && level)
            {
                copied = SUCCEEDED(device->UpdateSurface(copy, &area, level, &corner));
                level->Release();
            }
        }
    }
    ReleaseAndClear(copy);
    ReleaseAndClear(top);
    return copied;
}

// ---- frame extras ----

void WORLD::UpdateCloudMatrix(float frameTime)
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    MATRIX inverseView = r->GetViewMatrix();
    inverseView.InvertAffine();
    MATRIX turn, move, scale;
    turn.SetRotationX(CLOUD_ANGLE);
    const float offset = CLOUD_PHASE_SCALE * g_CloudPhase;
    move.SetTranslation(offset, offset, offset);
    scale.SetScaling(VECTOR3(CLOUD_SCALE, CLOUD_SCALE, CLOUD_SCALE));
    m_CloudMatrix = inverseView * turn * move * scale;

    if (std::isfinite(frameTime))
        g_CloudPhase += CLOUD_DRIFT * frameTime;
    const HEIGHT_FIELD* first = m_HeightFields.GetCount() > 0 ? m_HeightFields[0] : nullptr;
    const TEXTURE* clouds = first ? first->GetCloudMap() : nullptr;
    const float width = clouds ? float(clouds->GetWidth()) : 0.0f;
    // Reduced while it exceeds the width; in one step however long the
    // frame was.
    if (width > 0.0f && g_CloudPhase > width)
    {
        g_CloudPhase = std::fmod(g_CloudPhase, width);
        if (g_CloudPhase == 0.0f)
            g_CloudPhase = width;
    }
}

void WORLD::SetDepthOfFieldParameters(CAMERA_NODE* camera, float frameTime)
{
    RENDERER* r = g_Renderer;
    if (!r || !camera)
        return;
    if (ID3DXEffect* effect = r->GetVertexPrograms().m_DepthEffect)
    {
        effect->SetFloat("d_range", camera->GetFocusRange());
        effect->SetFloat("d_focus", camera->GetFocusDistance());
    }
    DrawRenderBatches(camera, frameTime, WORLD_BATCHES_DEPTH);
    if (!m_DrawEntries || !m_DrawLights)
        return;
    const VECTOR3 eye = camera->m_Position;
    for (WORLD_ENTRY* entry : m_Entries)
    {
        if (!entry || !entry->m_Owner || !entry->m_Solid || (entry->m_Owner->m_Kind & m_HideMask))
            continue;
        if ((entry->m_Flags & WORLD_ENTRY_HIDDEN_NEAR_CAMERA) &&
            PointDistance(eye, entry->m_Owner->GetWorldPosition()) < entry->GetRadius())
            continue;
        if (!IsEntryPotentiallyVisible(entry))
            continue;
        DrawEntryTree(entry, DRAW_DEPTH_OF_FIELD);
        m_Statistics[WORLD_STATISTIC_ENTRIES] += int(r->m_TriangleCount);
    }
}

void WORLD::RenderDepthOfField(CAMERA_NODE* camera, float frameTime)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device || !camera)
        return;
    POST_PROCESS_MANAGER* chain = g_PostProcessManager ? g_PostProcessManager : CreateGlobalPostProcessManager();
    if (chain && !chain->m_Initialised)
        chain->m_Initialised = chain->Initialise();

    if (r->m_AutoFocus)
    {
        VECTOR3 forward = camera->m_Rotation.GetRow(2);
        if (forward.Length() > 0.0f)
            forward.Normalise();
        const VECTOR3 start = camera->m_Position;
        VECTOR3 end = start + forward * FOCUS_RAY_LENGTH;
        float distance = 0.0f;
        float target = FOCUS_MISS_DISTANCE;
        if (RayTest(start, end, distance, FOCUS_QUERY_FLAGS, nullptr, nullptr, nullptr) &&
            distance < FOCUS_MISS_DISTANCE)
            target = distance;
        if (target > 0.0f)
        {
            const float focus = camera->GetFocusDistance();
            camera->SetFocusDistance(focus + FOCUS_STEP * (target - focus));
        }
    }
    if (!chain || !chain->m_Initialised || !chain->m_DepthSurface.m_Surface)
        return;

    IDirect3DSurface9* previousTarget = nullptr;
    device->GetRenderTarget(0, &previousTarget);
    const D3DVIEWPORT9 viewport = r->GetViewportRecord();
    device->SetRenderTarget(0, chain->m_DepthSurface.m_Surface);
    device->SetDepthStencilSurface(r->GetDepthSurface());
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, DEPTH_CLEAR_COLOUR, 1.0f, 0);
    SetDepthOfFieldParameters(camera, frameTime);
    r->SetViewportRecord(viewport);
    device->SetRenderTarget(0, previousTarget);
    device->SetViewport(&viewport);
    chain->m_OutputTarget.m_Surface = previousTarget;
    chain->Render();
    ReleaseAndClear(previousTarget);
}

void WORLD::DrawDebugOverlays()
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device)
        return;
    if (m_DebugSwitches[0] || m_DebugSwitches[1])
        DrawPathNodes();
    if (!m_DebugSwitches[2] || (m_DebugPaths.empty() && m_ReferencedDebugPaths.empty()))
        return;
    r->SetTexture(nullptr, 0);
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r->DisableStagesFrom(1);
    r->SetSrcBlend(D3DBLEND_ONE);
    r->SetDestBlend(D3DBLEND_ZERO);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetFVF(OVERLAY_FVF);
    r->SetLighting(FALSE);
    device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
    std::vector<OVERLAY_VERTEX> vertices;
    // A path as one strip from red at its start to green at its end.
    auto drawStrip = [&](const std::vector<VECTOR3>& points) {
        const size_t n = points.size();
        if (n < 2)
            return;
        vertices.clear();
        for (size_t i = 0; i < n; ++i)
        {
            const float along = float(i) / float(n);
            const DWORD red = DWORD(255.0f * (1.0f - along)), green = DWORD(255.0f * along);
            const VECTOR3& p = points[i];
            vertices.push_back({p.x, p.y + OVERLAY_LIFT, p.z, 0xFF000000u | (red << 16) | (green << 8), 0, 0, 0});
        }
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, UINT(n - 1), vertices.data(), sizeof(OVERLAY_VERTEX));
        ++r->m_DrawCallCount;
    };
    for (const std::vector<VECTOR3>* points : m_ReferencedDebugPaths)
        if (points)
            drawStrip(*points);
    for (const WORLD_DEBUG_PATH& path : m_DebugPaths)
    {
        drawStrip(path.m_Points);
        const size_t lines = path.m_PolygonPoints.size() / 2;
        if (lines > 0)
        {
            vertices.clear();
            for (size_t i = 0; i < 2 * lines; ++i)
            {
                const VECTOR3& p = path.m_PolygonPoints[i];
                vertices.push_back({p.x, p.y, p.z, WHITE, 0, 0, 0});
            }
            device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(lines), vertices.data(), sizeof(OVERLAY_VERTEX));
            ++r->m_DrawCallCount;
        }
    }
}
