// Skyboxes seen through sky polygons: the polygons mark the stencil with one
// value per skybox, then each skybox's faces fill exactly the marked pixels,
// whatever the distance of the polygons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/renderer.h"
#include "scene/camera_node.h"
#include "world/world.h"
#include "world/world_batches.h"
#include "world/world_lighting.h"
#include "world/world_visibility.h"

namespace
{
// Half the edge of the cube the faces are drawn on, around the camera.
constexpr float SKYBOX_HALF_EDGE = 1000.0f;
// The stencil holds eight bits; reference 0 is unmarked.
constexpr int SKYBOX_MAX_REFERENCE = 255;

struct SKY_FACE_VERTEX
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SKY_FACE_VERTEX) == 20);
constexpr DWORD SKY_FACE_FVF = D3DFVF_XYZ | D3DFVF_TEX1;
constexpr UINT SKY_RUN_STRIDE = 32;

// Corners of each face as seen from inside the cube: top left, top right,
// bottom left, bottom right, so that the two triangles 0-1-2 and 2-1-3 turn
// clockwise on screen and the image stands upright; the top and bottom faces
// join the front face along their lower and upper edges.
constexpr float FACE_CORNERS[SKYBOX_FACE_COUNT][4][3] = {
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     // top (+y)
    {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}, // bottom (-y)
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}}, // -x
    {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},     // +x
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     // +z
    {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, // -z
};
constexpr uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

bool SameSkybox(const LIGHTING_SET* a, const LIGHTING_SET* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->m_SkyKey != b->m_SkyKey)
        return false;
    for (int face = 0; face < SKY_FACE_COUNT; ++face)
        if (a->m_SkyFaces[face] != b->m_SkyFaces[face])
            return false;
    return true;
}

void BeginSkyboxMarking(RENDERER* r)
{
    r->SetStencilEnable(TRUE);
    r->SetStencilFunc(D3DCMP_ALWAYS);
    r->SetStencilFail(D3DSTENCILOP_KEEP);
    r->SetStencilZFail(D3DSTENCILOP_KEEP);
    r->SetStencilPass(D3DSTENCILOP_REPLACE);
    r->SetCachedRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    r->SetCachedRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    r->SetCullMode(D3DCULL_CCW);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetTexture(nullptr, 0);
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
    r->DisableStagesFrom(1);
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    r->SetAlphaTestEnable(FALSE);
    r->SetAlphaBlendEnable(FALSE);
    r->SetFVF(WORLD_BATCH_FVF);
}

void BeginSkyboxFill(RENDERER* r)
{
    r->SetStencilEnable(TRUE);
    r->SetStencilFunc(D3DCMP_EQUAL);
    r->SetStencilPass(D3DSTENCILOP_KEEP);
    r->SetStencilZFail(D3DSTENCILOP_KEEP);
    r->SetStencilFail(D3DSTENCILOP_KEEP);
    r->SetZEnable(FALSE);
    r->SetZWriteEnable(FALSE);
    r->DisableStagesFrom(1);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetAlphaBlendEnable(FALSE);
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    r->SetAddressU(0, D3DTADDRESS_CLAMP);
    r->SetAddressV(0, D3DTADDRESS_CLAMP);
    r->SetFVF(SKY_FACE_FVF);
}

void EndSkyboxFill(RENDERER* r)
{
    r->SetZEnable(TRUE);
    r->SetZWriteEnable(TRUE);
    r->SetStencilEnable(FALSE);
    r->SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

// Where on the screen a skybox's sky polygons lie: the bounds of their
// corners once projected. A corner at or behind the eye's plane makes the
// bounds unknown (the whole viewport).
struct SKY_SCREEN_BOUNDS
{
    bool m_Unknown = false;
    bool m_Any = false;
    float m_Left = 0.0f, m_Top = 0.0f, m_Right = 0.0f, m_Bottom = 0.0f;

    void Add(const WORLD_SKY_RUN& run, const MATRIX& viewProjection, const D3DVIEWPORT9& viewport)
    {
        if (m_Unknown)
            return;
        void* data = nullptr;
        const UINT offset = UINT(run.m_First) * SKY_RUN_STRIDE;
        if (FAILED(run.m_Buffer->Lock(offset, UINT(run.m_Count) * SKY_RUN_STRIDE, &data, D3DLOCK_READONLY)) || !data)
        {
            m_Unknown = true;
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        const float(*m)[4] = viewProjection.m;
        for (int i = 0; i < run.m_Count && !m_Unknown; ++i)
        {
            const auto* p = reinterpret_cast<const float*>(bytes + size_t(i) * SKY_RUN_STRIDE);
            const float x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
            const float y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
            const float w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
            if (!(w > 1e-6f))
            {
                m_Unknown = true;
                break;
            }
            const float sx = float(viewport.X) + (x / w + 1.0f) * 0.5f * float(viewport.Width);
            const float sy = float(viewport.Y) + (1.0f - y / w) * 0.5f * float(viewport.Height);
            m_Left = m_Any ? std::min(m_Left, sx) : sx;
            m_Right = m_Any ? std::max(m_Right, sx) : sx;
            m_Top = m_Any ? std::min(m_Top, sy) : sy;
            m_Bottom = m_Any ? std::max(m_Bottom, sy) : sy;
            m_Any = true;
        }
        run.m_Buffer->Unlock();
    }

    // The pixels the polygons may cover, two wider all round for the
    // rasteriser's rounding and the half-pixel shift, inside the viewport;
    // false when that leaves none.
    bool GetArea(const D3DVIEWPORT9& viewport, RECT& area) const
    {
        const float left = float(viewport.X), top = float(viewport.Y);
        const float right = left + float(viewport.Width), bottom = top + float(viewport.Height);
        if (m_Unknown)
        {
            area = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
            return true;
        }
        if (!m_Any)
            return false;
        const float margin = 2.0f;
        area.left = LONG(std::max(left, std::floor(m_Left - margin)));
        area.top = LONG(std::max(top, std::floor(m_Top - margin)));
        area.right = LONG(std::min(right, std::ceil(m_Right + margin)));
        area.bottom = LONG(std::min(bottom, std::ceil(m_Bottom + margin)));
        return area.left < area.right && area.top < area.bottom;
    }
};

void DrawSkyboxFaces(RENDERER* r, const LIGHTING_SET* set, CAMERA_NODE* camera)
{
    const D3DVIEWPORT9& viewport = r->GetViewportRecord();
    const VECTOR3 forward = camera->m_Rotation.GetRow(2);
    const VECTOR3 centre = camera->GetParent() ? camera->GetWorldPosition() : camera->m_Position;
    bool faces[SKYBOX_FACE_COUNT] = {};
    ChooseSkyboxFaces(forward, float(viewport.Width), float(viewport.Height), faces);
    static constexpr float CORNER_UV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int face = 0; face < SKYBOX_FACE_COUNT; ++face)
    {
        if (!faces[face])
            continue;
        SKY_FACE_VERTEX quad[4];
        for (int k = 0; k < 4; ++k)
        {
            quad[k].x = centre.x + FACE_CORNERS[face][k][0] * SKYBOX_HALF_EDGE;
            quad[k].y = centre.y + FACE_CORNERS[face][k][1] * SKYBOX_HALF_EDGE;
            quad[k].z = centre.z + FACE_CORNERS[face][k][2] * SKYBOX_HALF_EDGE;
            quad[k].u = CORNER_UV[k][0];
            quad[k].v = CORNER_UV[k][1];
        }
        // A face that did not load draws blank.
        TEXTURE* texture = set ? set->m_SkyFaces[face] : nullptr;
        r->SetTexture(texture ? texture : r->GetBlankTexture(), 0);
        r->GetDevice()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, QUAD_INDICES, D3DFMT_INDEX16, quad,
                                               sizeof(SKY_FACE_VERTEX));
        ++r->m_DrawCallCount;
    }
}
} // namespace

bool WORLD::DrawStencilMaskedScreenTextures(CAMERA_NODE* camera)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || !m_Batches)
        return false;
    IDirect3DDevice9* device = r->GetDevice();
    const std::vector<WORLD_SKY_RUN>& runs = m_Batches->m_SkyRuns;
    bool any = false;
    for (const WORLD_SKY_RUN& run : runs)
        any = any || (run.m_Stamp == m_FrameStamp && run.m_Buffer && run.m_Count >= 3);
    if (!any)
        return true;

    BeginSkyboxMarking(r);
    // The skyboxes in reference order: reference k is skyboxes[k - 1].
    std::vector<const LIGHTING_SET*> skyboxes;
    std::vector<SKY_SCREEN_BOUNDS> bounds;
    const MATRIX viewProjection = r->GetViewMatrix() * r->GetProjectionMatrix();
    const D3DVIEWPORT9 viewport = r->GetViewportRecord();
    const LIGHTING_SET* previous = nullptr;
    for (const WORLD_SKY_RUN& run : runs)
    {
        if (run.m_Stamp != m_FrameStamp || !run.m_Buffer || run.m_Count < 3 || run.m_First < 0)
            continue;
        if (skyboxes.empty() || !SameSkybox(run.m_LightingSet, previous))
        {
            if (int(skyboxes.size()) >= SKYBOX_MAX_REFERENCE)
                break; // the stencil cannot tell more skyboxes apart
            skyboxes.push_back(run.m_LightingSet);
            bounds.emplace_back();
            previous = run.m_LightingSet;
        }
        bounds.back().Add(run, viewProjection, viewport);
        r->SetStencilRef(DWORD(skyboxes.size()));
        if (FAILED(device->SetStreamSource(0, run.m_Buffer, 0, SKY_RUN_STRIDE)))
            continue;
        const int triangles = run.m_Count / 3;
        device->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(run.m_First), UINT(triangles));
        ++r->m_DrawCallCount;
        m_Statistics[WORLD_STATISTIC_SECTIONS] += triangles;
    }

    // Each skybox fills only where its polygons can have marked the
    // stencil: the faces cover most of the screen, and the rasteriser would
    // test every pixel of them.
    BeginSkyboxFill(r);
    DWORD scissorWas = FALSE;
    RECT scissorRectWas = {};
    device->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorWas);
    device->GetScissorRect(&scissorRectWas);
    bool scissored = false;
    if (camera)
        for (size_t k = 0; k < skyboxes.size(); ++k)
        {
            RECT area;
            if (!bounds[k].GetArea(viewport, area))
                continue;
            if (scissorWas)
            {
                area.left = std::max(area.left, scissorRectWas.left);
                area.top = std::max(area.top, scissorRectWas.top);
                area.right = std::min(area.right, scissorRectWas.right);
                area.bottom = std::min(area.bottom, scissorRectWas.bottom);
                if (area.left >= area.right || area.top >= area.bottom)
                    continue;
            }
            device->SetScissorRect(&area);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            scissored = true;
            r->SetStencilRef(DWORD(k + 1));
            DrawSkyboxFaces(r, skyboxes[k], camera);
        }
    if (scissored)
    {
        device->SetScissorRect(&scissorRectWas);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorWas);
    }
    EndSkyboxFill(r);
    return true;
}

void EmptyBatchHook()
{
}

float SkyboxFaceMargin(float viewportWidth, float viewportHeight)
{
    const float aspect = viewportHeight > 0.0f ? viewportWidth / viewportHeight : 4.0f / 3.0f;
    return (aspect * 0.75f - 1.0f) * 0.4f + 0.05f;
}

int ChooseSkyboxFaces(const VECTOR3& forward, float viewportWidth, float viewportHeight,
                      bool faces[SKYBOX_FACE_COUNT])
{
    const float g = SkyboxFaceMargin(viewportWidth, viewportHeight);
    faces[SKYBOX_FACE_TOP] = forward.y > -g;
    faces[SKYBOX_FACE_BOTTOM] = forward.y < g;
    faces[SKYBOX_FACE_LEFT] = forward.x < g;
    faces[SKYBOX_FACE_RIGHT] = forward.x > -g;
    faces[SKYBOX_FACE_FRONT] = forward.z > -g;
    faces[SKYBOX_FACE_BACK] = forward.z < g;
    int chosen = 0;
    for (int face = 0; face < SKYBOX_FACE_COUNT; ++face)
        chosen += faces[face] ? 1 : 0;
    return chosen;
}
