// A dynamic light's screen rectangles, stencil shadows and additive passes,
// and the per-light steps of the light loop.
#include "core/file_reader.h"

#include "render/light_passes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"
#include "render/shadow_map.h"
#include "render/shadow_passes.h"
#include "render/texture.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"

namespace
{
// Points closer to the camera plane than this are cut off.
constexpr float NEAR_W = 1e-3f;

// Writes one four-float register straight to the device. The shader passes use it for registers
// above those that hold matrices, so an index must stay clear of the four registers a matrix
// takes.
void SetVertexConstant(int index, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    g_Renderer->GetDevice()->SetVertexShaderConstantF(UINT(index), values, 1);
}

void SetPixelConstant(int index, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    g_Renderer->GetDevice()->SetPixelShaderConstantF(UINT(index), values, 1);
}

// W is written only on request. With `withW` false the stage keeps the W mode it already had,
// which matters for cube and volume textures.
void SetAddress(int stage, D3DTEXTUREADDRESS mode, bool withW)
{
    g_Renderer->SetAddressU(stage, mode);
    g_Renderer->SetAddressV(stage, mode);
    if (withW)
        g_Renderer->SetAddressW(stage, mode);
}

// Prefers the table made for exponent 16 and otherwise takes the first entry of the list. The
// result can be null, and the callers bind it to their stage without a test.
TEXTURE* SpecularLookup()
{
    for (SPECULAR_LOOKUP* lookup : g_SpecularLookups)
        if (lookup && lookup->m_Exponent == 16.0f)
            return lookup->m_Texture;
    SPECULAR_LOOKUP* first = g_SpecularLookups.GetAt(0);
    return first ? first->m_Texture : nullptr;
}

// The light's placement inverted: world space into the light's view.
MATRIX LightView(const DYNAMIC_LIGHT& light)
{
    // Works on a copy, so the light's own rotation is untouched. The translation has to be in
    // place before the inversion, since the inverse must undo both the turn and the move.
    MATRIX view = light.m_Rotation;
    view.SetTranslation(light.m_Position);
    view.InvertAffine();
    return view;
}

// Binds one of the renderer's built-in vertex programs with its declaration,
// and a pixel program slot.
void BindPrograms(RENDERER* r, int vertexProgram, int pixelSlot)
{
    // One index picks both the program and its declaration, so the vertex layout matches the
    // program that reads it.
    const VERTEX_PROGRAM_SET& programs = r->GetVertexPrograms();
    r->SetVertexShader(programs.m_Programs[vertexProgram]);
    r->SetVertexDeclaration(programs.m_Declarations[vertexProgram]);
    r->SetPixelShader(r->GetPixelPrograms().m_Slots[pixelSlot]);
}

// The stride must be that of the path the buffer was gathered for: 24 bytes for the fixed-function
// layout, 44 for the shader layout. A wrong stride would read every vertex after the first from
// the wrong place.
void BindLitStream(DYNAMIC_LIGHT& light, int stride)
{
    g_Renderer->GetDevice()->SetStreamSource(0, light.m_LitBuffer.m_Buffer, 0, UINT(stride));
}

// Both arguments count vertices, not triangles: first 30 and count 12 draw four triangles from
// vertices 30 to 41. Fewer than three vertices make no triangle and no draw call, and left-over
// vertices are dropped by the division.
void DrawLitRun(int first, int count)
{
    if (count < 3)
        return;
    g_Renderer->GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(first), UINT(count / 3));
    ++g_Renderer->m_DrawCallCount;
}
} // namespace

MATRIX SpotTextureBias(float offset)
{
    return MATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, offset, offset, 1, 1);
}

// `shadow` is the kind BindSpotShadowMap reported. Kinds 2 to 4 decide alone; with any other value
// the light's mode chooses, so a mode 4 light without such a kind gets the unshadowed program.
int SpotPixelProgram(const DYNAMIC_LIGHT& light, int shadow)
{
    switch (shadow)
    {
    case 2: return PIXEL_PROGRAM_SPOT_ONE_TAP;
    case 3: return PIXEL_PROGRAM_SPOT_FILTERED;
    case 4: return PIXEL_PROGRAM_SHADOW_MASK;
    default: break;
    }
    return light.m_Mode == 4 ? PIXEL_PROGRAM_SPOT_UNSHADOWED : PIXEL_PROGRAM_SPOT;
}

// Gives left, top, right and bottom in pixels. Without a renderer the rectangle stays inverted,
// with its minimum above its maximum, which the min/max in MergeScreenRects ignores. A box wholly
// behind the camera plane gives four zeros instead.
void ProjectBoxToScreen(const float minimum[3], const float maximum[3], float rect[4])
{
    RENDERER* r = g_Renderer;
    rect[0] = rect[1] = FLT_MAX;
    rect[2] = rect[3] = -FLT_MAX;
    if (!r)
        return;
    const MATRIX& projection = r->GetProjectionMatrix();
    const float W = float(r->GetBackBufferWidth()), H = float(r->GetBackBufferHeight());
    VECTOR3 view[8];
    float w[8];
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the corner: 1 takes the maximum x, 2 the maximum y, 4 the maximum
        // z. Corner 5 is therefore maximum x, minimum y, maximum z, and two corners joined by an
        // edge differ in exactly one bit.
        const VECTOR3 corner((i & 1) ? maximum[0] : minimum[0], (i & 2) ? maximum[1] : minimum[1],
                             (i & 4) ? maximum[2] : minimum[2]);
        TransformPoint(view[i], corner, r->GetViewMatrix());
        // Only clip w is needed at this point: it tells which corners lie in front of the camera
        // plane and can be divided by.
        w[i] = view[i].x * projection.m[0][3] + view[i].y * projection.m[1][3] + view[i].z * projection.m[2][3] +
               projection.m[3][3];
    }
    bool any = false;
    // Takes w from the caller, so points cut at the plane divide by exactly NEAR_W and not by a
    // recomputed value that rounding could bring nearer to zero. On a screen 800 by 600, clip x/w
    // = 0.5 gives x = 600 and clip y/w = 0.5 gives y = 150, since pixel rows count downwards.
    auto widen = [&](const VECTOR3& v, float pointW) {
        const float cx = v.x * projection.m[0][0] + v.y * projection.m[1][0] + v.z * projection.m[2][0] +
                         projection.m[3][0];
        const float cy = v.x * projection.m[0][1] + v.y * projection.m[1][1] + v.z * projection.m[2][1] +
                         projection.m[3][1];
        const float x = (cx / pointW) * W / 2 + W / 2;
        const float y = H / 2 - (cy / pointW) * H / 2;
        rect[0] = std::min(rect[0], x);
        rect[1] = std::min(rect[1], y);
        rect[2] = std::max(rect[2], x);
        rect[3] = std::max(rect[3], y);
        any = true;
    };
    for (int i = 0; i < 8; ++i)
        if (w[i] >= NEAR_W)
            widen(view[i], w[i]);
    // Edges crossing the camera plane contribute the point where they leave the view.
    for (int a = 0; a < 8; ++a)
        for (int bit : {1, 2, 4})
        {
            // Setting a bit that is already set gives b == a, so each of the box's twelve edges is
            // handled once, from its end with the lower number. Edges with both ends on the same
            // side of the plane add no cut point.
            const int b = a | bit;
            if (b == a || (w[a] >= NEAR_W) == (w[b] >= NEAR_W))
                continue;
            // w changes linearly along an edge, so this is the fraction at which it reaches
            // NEAR_W. With w of -1 at a and 3 at b, t = 1.001 / 4, about 0.25. The divisor cannot
            // be zero, because the test above let through only ends on opposite sides; it also
            // works when a is the end in front.
            const float t = (NEAR_W - w[a]) / (w[b] - w[a]);
            widen(view[a] + (view[b] - view[a]) * t, NEAR_W);
        }
    // A cut edge needs one end in front, so nothing was widened only if all eight corners lie
    // behind the plane. The rectangle still holds its FLT_MAX start values then and must be
    // replaced.
    if (!any)
    {
        rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
        return;
    }
    // Cut points divided by the tiny NEAR_W can land far outside the screen, and the clamp brings
    // them to its border. A box wholly to one side collapses to no width: x from 900 to 1000 on a
    // screen 800 wide becomes 800 to 800.
    rect[0] = std::clamp(rect[0], 0.0f, W);
    rect[2] = std::clamp(rect[2], 0.0f, W);
    rect[1] = std::clamp(rect[1], 0.0f, H);
    rect[3] = std::clamp(rect[3], 0.0f, H);
}

// ---- rectangles ----

void DYNAMIC_LIGHT::ComputeScreenRect()
{
    float minimum[3], maximum[3];
    if (GetType() == LIGHT_TYPE_POINT)
    {
        // A point light is boxed by the cube that encloses its sphere of reach, which may cover
        // more of the screen than the sphere but never less.
        const float range = m_Light.Range;
        const VECTOR3 p = m_Position;
        minimum[0] = p.x - range, minimum[1] = p.y - range, minimum[2] = p.z - range;
        maximum[0] = p.x + range, maximum[1] = p.y + range, maximum[2] = p.z + range;
    }
    else
    {
        // Lights of other types use their stored bounds, which must be up to date before this
        // call.
        minimum[0] = m_BoundsMin.x, minimum[1] = m_BoundsMin.y, minimum[2] = m_BoundsMin.z;
        maximum[0] = m_BoundsMax.x, maximum[1] = m_BoundsMax.y, maximum[2] = m_BoundsMax.z;
    }
    // LIGHT_LOOP::DrawLight uses this rectangle as the scissor rectangle, so it has to be computed
    // for the current camera before the light is drawn.
    ProjectBoxToScreen(minimum, maximum, m_ScreenRect);
}

void DYNAMIC_LIGHT::ComputeCornerScreenRect()
{
    // A minimum x above the maximum x marks the box as empty. The x axis alone is tested.
    if (m_ShadowBox[0].x > m_ShadowBox[1].x)
    {
        // No shadow volume was gathered: it marks nothing.
        m_ShadowScreenRect[0] = m_ShadowScreenRect[1] = FLT_MAX;
        // The inverted rectangle is neutral when merged: min(100, FLT_MAX) stays 100 and max(300,
        // -FLT_MAX) stays 300.
        m_ShadowScreenRect[2] = m_ShadowScreenRect[3] = -FLT_MAX;
        return;
    }
    const float minimum[3] = {m_ShadowBox[0].x, m_ShadowBox[0].y, m_ShadowBox[0].z};
    const float maximum[3] = {m_ShadowBox[1].x, m_ShadowBox[1].y, m_ShadowBox[1].z};
    ProjectBoxToScreen(minimum, maximum, m_ShadowScreenRect);
}

// Both source rectangles must have been computed first. The result encloses the two, so it covers
// the lit area as well as the shadow volume's box.
void DYNAMIC_LIGHT::MergeScreenRects()
{
    m_StencilRect[0] = std::min(m_ScreenRect[0], m_ShadowScreenRect[0]);
    m_StencilRect[1] = std::min(m_ScreenRect[1], m_ShadowScreenRect[1]);
    m_StencilRect[2] = std::max(m_ScreenRect[2], m_ShadowScreenRect[2]);
    m_StencilRect[3] = std::max(m_ScreenRect[3], m_ShadowScreenRect[3]);
}

// ---- stencil shadows ----

bool DYNAMIC_LIGHT::RenderShadowVolumes()
{
    return RenderShadowVolumesWithFlags(GetShadowFlags());
}

// Marks the object volumes and then the world volume in the stencil buffer, between the begin and
// end calls that set up and undo the state. False means there was no renderer or device; a light
// with nothing to draw still returns true. The two triangle counters start again at zero here, and
// DrawLight adds them to the loop's totals afterwards.
bool DYNAMIC_LIGHT::RenderShadowVolumesWithFlags(uint32_t flags)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return false;
    IDirect3DDevice9* device = r->GetDevice();
    m_WorldVolumeTriangles = 0;
    m_ObjectVolumeTriangles = 0;
    BeginStencilShadowPass();
    if (flags & LIGHT_SHADOW_OBJECTS)
        for (SHADOW_CASTER_LIST* list : m_CasterLists)
        {
            if (!list)
                continue;
            for (SHADOW_VOLUME* volume : list->m_Volumes)
            {
                if (!volume || volume->m_Disabled || !volume->m_Node || volume->m_IndexCount <= 0)
                    continue;
                MESH* mesh = volume->m_Node->GetMesh();
                if (!mesh || (mesh->m_Flags & MESH_DRAW_NO_SHADOW))
                    continue;
                // A skinned mesh's volume is drawn with the identity matrix, so its vertices must
                // already be in world space. Other volumes are in the node's space and need the
                // node's world matrix.
                const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
                device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(skinned ? r->GetIdentityMatrix()
                                                                         : volume->m_Node->m_WorldMatrix));
                // Even on the shader path a mesh that needs fixed function gets its volume bound
                // for fixed function, so the choice is made per mesh and not once per light.
                volume->BindBuffers((flags & LIGHT_SHADOW_SHADER_PATH) && !MeshNeedsFixedFunction(mesh));
                SetStencilShadowFaces(flags);
                volume->DrawAll();
                const int triangles = volume->m_IndexCount >= 3 ? volume->m_IndexCount / 3 : 0;
                m_ObjectVolumeTriangles += triangles;
                // Without two-sided stencil one draw can handle only one facing, so the same
                // volume is drawn again with the faces of the second pass. Its triangles are then
                // counted twice, as they are drawn twice.
                if (!(flags & LIGHT_SHADOW_TWO_SIDED))
                {
                    SetStencilShadowFaces(flags | STENCIL_SHADOW_SECOND_PASS);
                    volume->DrawAll();
                    m_ObjectVolumeTriangles += triangles;
                }
            }
        }
    // The world volume is one indexed mesh for the whole light. Both buffers must exist and hold
    // indices; after a failed gathering they are empty and this part is left out.
    if ((flags & LIGHT_SHADOW_WORLD) && m_ShadowVertices.m_Buffer && m_ShadowIndices.m_Buffer &&
        m_ShadowIndices.m_Count > 0)
    {
        SetStencilShadowFaces(flags);
        // The stride of 12 bytes is a bare position of three floats, the same layout D3DFVF_XYZ
        // names below.
        device->SetStreamSource(0, m_ShadowVertices.m_Buffer, 0, 12);
        device->SetIndices(m_ShadowIndices.m_Buffer);
        if (flags & LIGHT_SHADOW_SHADER_PATH)
        {
            r->SetVertexShader(r->GetVertexPrograms().m_Programs[VERTEX_PROGRAM_WORLD_VOLUME]);
            r->SetVertexDeclaration(r->GetVertexPrograms().m_Declarations[VERTEX_PROGRAM_WORLD_VOLUME]);
            // No world matrix enters the product, because the gathered volume is already in world
            // space. The fixed-function branch says the same with an identity world transform.
            SetTransposedVertexConstants(0, r->GetViewMatrix() * r->GetProjectionMatrix());
        }
        else
        {
            r->SetVertexShader(nullptr);
            r->SetFVF(D3DFVF_XYZ);
            device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
        }
        const UINT triangles = UINT(m_ShadowIndices.m_Count / 3);
        auto draw = [&] {
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_ShadowVertices.m_Count), 0, triangles);
            ++r->m_DrawCallCount;
            m_WorldVolumeTriangles += int(triangles);
        };
        // The faces are set before each draw. With one-sided stencil the second draw repeats the
        // whole volume for the other facing, and the counter grows by the triangle count both
        // times.
        draw();
        if (!(flags & LIGHT_SHADOW_TWO_SIDED))
        {
            SetStencilShadowFaces(flags | STENCIL_SHADOW_SECOND_PASS);
            draw();
        }
    }
    // Reached even when no volume was drawn, so that every begin is matched by its end.
    EndStencilShadowPass();
    return true;
}

// ---- fixed-function passes ----

namespace
{
// The radial fall-off texture times the vertex colour; with a second stage the
// texture's alpha also blends the colour towards black.
void SetRadialAttenuationStages(RENDERER* r)
{
    // With one stage there is no room for the blend, so the colour is texture times vertex colour
    // and the alpha comes from the vertex.
    if (r->m_MaxTextureBlendStages < 2)
    {
        r->SetTexture(g_RadialAttenuationTexture, 0);
        r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        r->DisableStagesFrom(1);
    }
    else
    {
        // The factor is the black that stage 1 blends towards. The vertex alpha is the weight: 1
        // keeps the colour of stage 0, 0.25 leaves a quarter of it, and 0 gives black, which adds
        // nothing in an additive pass.
        r->SetTextureFactor(0);
        r->SetTexture(g_RadialAttenuationTexture, 0);
        r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        // The texture's alpha is handed on unchanged through stage 1, so an alpha test after these
        // stages sees the texture's alpha and not the vertex's.
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        r->SetTexture(nullptr, 1);
        r->SetColourOp(1, D3DTOP_BLENDDIFFUSEALPHA, D3DTA_CURRENT, D3DTA_TFACTOR);
        r->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        r->DisableStagesFrom(2);
    }
}
} // namespace

// Draws the gathered triangles of a point light as one run, since they all share the fall-off
// texture and need no section textures. An empty buffer counts as success.
bool DYNAMIC_LIGHT::DrawFixedPointPass()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || m_LitBuffer.m_Count <= 0 || !m_LitBuffer.m_Buffer)
        return true;
    SetRadialAttenuationStages(r);
    // With clamping, coordinates beyond the texture take its border texels; wrapping would repeat
    // the light across large triangles. The stage goes back to wrapping after the draw.
    SetAddress(0, D3DTADDRESS_CLAMP, false);
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetTexCoordIndex(0, 0);
    if (r->m_HardwareTransformLighting)
        r->SetTexCoordIndex(1, 0);
    SetAdditiveBlending();
    // Pixels with zero alpha are rejected before blending.
    r->SetAlphaFunc(D3DCMP_GREATER);
    r->SetAlphaRef(0);
    r->SetAlphaTestEnable(TRUE);
    BindLitStream(*this, LIT_VERTEX_SIZE_FIXED);
    r->SetVertexShader(nullptr);
    r->SetFVF(LIT_VERTEX_FVF_FIXED);
    r->SetPixelShader(nullptr);
    DrawLitRun(0, m_LitBuffer.m_Count);
    SetAddress(0, D3DTADDRESS_WRAP, false);
    r->SetAlphaTestEnable(FALSE);
    return true;
}

// Has two ways to draw: with projected textures and two stages the cone is shaped per pixel by a
// projected texture and a fall-off texture; otherwise the triangles are drawn like a point
// light's, with the radial texture and vertex colours. Fewer than three vertices return false,
// unlike the empty case of the point pass.
bool DYNAMIC_LIGHT::DrawFixedSpotPass()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || m_LitBuffer.m_Count < 3 || !m_LitBuffer.m_Buffer)
        return false;
    IDirect3DDevice9* device = r->GetDevice();
    if (r->m_ProjectedTextures && r->m_MaxTextureBlendStages >= 2)
    {
        MATRIX projection;
        // A refused projection (a needle-thin cone) lights nothing this frame.
        if (!projection.SetPerspectiveShifted(m_Light.Phi, 1.0f, 1.0f, 500.0f, 0.0f, 0.0f, 256.0f, 256.0f))
            return true;
        // The texture coordinates are generated from camera-space positions. Both texture matrices
        // therefore start with the inverse view, which leads back to world space, and go on into
        // the light's space from there.
        MATRIX cameraInverse = r->GetViewMatrix();
        cameraInverse.InvertAffine();
        const MATRIX view = LightView(*this);
        m_ProjectionMatrix = cameraInverse * view * projection * SpotTextureBias(0.5f);
        MATRIX scale;
        // Scales distances so that the light's range becomes 1: with a range of 200, a point 50
        // along an axis lands at 0.25. A range of zero or less gives a scale of 0 and avoids the
        // division.
        const float inverseRange = m_Light.Range > 0 ? 1.0f / m_Light.Range : 0.0f;
        scale.SetScaling(VECTOR3(inverseRange, inverseRange, inverseRange));
        MATRIX turn;
        // The quarter turn about Y exchanges the x and z axes, up to sign. Stage 1 reads just two
        // coordinates, so without the turn the depth along z would be lost to the fall-off lookup.
        turn.SetRotationY(-1.5707964f);
        m_FalloffMatrix = cameraInverse * view * scale * turn;
        SetAddress(0, D3DTADDRESS_CLAMP, true);
        SetAddress(1, D3DTADDRESS_CLAMP, true);
        r->SetTexCoordIndex(0, D3DTSS_TCI_CAMERASPACEPOSITION);
        // Divides by the third component, which is where SpotTextureBias puts w.
        SetTextureTransformFlags(0, D3DTTFF_PROJECTED | D3DTTFF_COUNT3);
        device->SetTransform(D3DTS_TEXTURE0, AsDeviceMatrix(m_ProjectionMatrix));
        r->SetTexCoordIndex(1, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
        SetTextureTransformFlags(1, D3DTTFF_COUNT2);
        device->SetTransform(D3DTS_TEXTURE1, AsDeviceMatrix(m_FalloffMatrix));
        r->SetTextureFactor(0);
        r->SetTexture(g_RadialAttenuationTexture, 0);
        // Over the two stages the colour becomes projected texture times vertex colour times
        // fall-off texture. The final alpha is the fall-off texture's, picked as the second
        // argument in stage 1, and this is the alpha the test below compares with zero.
        r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        r->SetTexture(g_FalloffTexture, 1);
        r->SetColourOp(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
        r->SetAlphaOp(1, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE);
        r->SetTexture(nullptr, 2);
        r->DisableStagesFrom(2);
        r->SetLighting(FALSE);
        r->SetSpecularEnable(FALSE);
        SetAdditiveBlending();
        r->SetAlphaFunc(D3DCMP_GREATER);
        r->SetAlphaRef(0);
        r->SetAlphaTestEnable(TRUE);
        BindLitStream(*this, LIT_VERTEX_SIZE_FIXED);
        r->SetFVF(LIT_VERTEX_FVF_FIXED);
        r->SetVertexShader(nullptr);
        r->SetPixelShader(nullptr);
        DrawLitRun(0, m_LitBuffer.m_Count);
        r->SetAlphaTestEnable(FALSE);
        // Both stages go back to plain texture coordinates, without generation or transform.
        // Otherwise the next draw that uses them would have its textures projected from this
        // light.
        r->DisableStagesFrom(0);
        const MATRIX identity;
        r->SetTexCoordIndex(0, 0);
        SetTextureTransformFlags(0, D3DTTFF_DISABLE);
        device->SetTransform(D3DTS_TEXTURE0, AsDeviceMatrix(identity));
        SetAddress(0, D3DTADDRESS_WRAP, false);
        r->SetTexCoordIndex(1, 1);
        SetTextureTransformFlags(1, D3DTTFF_DISABLE);
        device->SetTransform(D3DTS_TEXTURE1, AsDeviceMatrix(identity));
        SetAddress(1, D3DTADDRESS_WRAP, false);
        return true;
    }
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    // In this branch the pass switches the stencil test on and off itself, for lights with world
    // shadows.
    if (m_WorldShadows)
        SetStencilTestForLitPixels();
    SetRadialAttenuationStages(r);
    SetAddress(0, D3DTADDRESS_CLAMP, true);
    SetAdditiveBlending();
    BindLitStream(*this, LIT_VERTEX_SIZE_FIXED);
    r->SetVertexShader(nullptr);
    r->SetFVF(LIT_VERTEX_FVF_FIXED);
    r->SetPixelShader(nullptr);
    DrawLitRun(0, m_LitBuffer.m_Count);
    if (m_WorldShadows)
        r->SetStencilEnable(FALSE);
    SetAddress(0, D3DTADDRESS_WRAP, true);
    return true;
}

// ---- shader passes ----

bool DYNAMIC_LIGHT::DrawShaderPointPass(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera)
{
    // Draws the lit triangles run by run, because every world section has its own textures. Stages
    // 0 to 3 hold the normalisation cube, diffuse texture, attenuation volume and normal map. From
    // shader level 2 a specular table joins them at stage 4 and one draw suffices; level 1 adds a
    // second draw for the specular part, and level 0 has the diffuse part alone.
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || !m_LitBuffer.m_Buffer)
        return true;
    // The test is left on when this returns; DrawLight switches it off after the objects have been
    // drawn with it too.
    if (CastsShadows())
        SetStencilTestForLitPixels();
    const bool lowLevel = g_ShaderLevel < 2;
    r->SetTexture(g_NormalisationCubeMap, 0);
    r->SetTexture(g_AttenuationVolume, 2);
    if (lowLevel)
        r->DisableStagesFrom(4);
    else
    {
        r->SetTexture(SpecularLookup(), 4);
        r->DisableStagesFrom(5);
        SetAddress(4, D3DTADDRESS_CLAMP, false);
    }
    SetAddress(0, D3DTADDRESS_CLAMP, true);
    BindLitStream(*this, LIT_VERTEX_SIZE_SHADER);
    SetTransposedVertexConstants(0, r->GetViewMatrix() * r->GetProjectionMatrix());
    const float range = m_Light.Range;
    // The scale maps offsets from the light of -range..range to -0.5..0.5: with a range of 200 it
    // is 0.0025, and a point 200 away gives 0.5. A zero range takes a huge scale in place of a
    // division by zero.
    SetVertexConstant(4, m_Position.x, m_Position.y, m_Position.z, range != 0 ? 1.0f / (2.0f * range) : 999999.0f);
    const VECTOR3 eye = camera ? camera->m_Position : r->m_CameraPosition;
    SetVertexConstant(5, eye.x, eye.y, eye.z, 0.5f);
    SetPixelConstant(0, m_Light.Diffuse.r, m_Light.Diffuse.g, m_Light.Diffuse.b, 0.0f);
    SetPixelConstant(1, m_Light.Specular.r, m_Light.Specular.g, m_Light.Specular.b, 0.75f);
    // The normal map and the base texture sit where the light programs expect them.
    SetPixelConstant(3, 0, 0, 0, 0);
    r->SetAlphaTestEnable(FALSE);
    // The caller's sections and the gathered runs are separate arrays joined by index, so the
    // shorter one sets the limit.
    const int count = std::min(sectionCount, int(m_SectionCount.size()));
    for (int i = 0; i < count; ++i)
    {
        // A run needs both textures. If either is missing, the section gets no light from this
        // pass.
        if (m_SectionCount[size_t(i)] == 0 || !sections || !sections[i].m_Diffuse || !sections[i].m_NormalMap)
            continue;
        r->SetTexture(sections[i].m_Diffuse, 1);
        r->SetTexture(sections[i].m_NormalMap, 3);
        if (lowLevel)
            BindPrograms(r, VERTEX_PROGRAM_WORLD_POINT_LOW, PIXEL_PROGRAM_POINT_DIFFUSE);
        else
            BindPrograms(r, VERTEX_PROGRAM_WORLD_POINT, PIXEL_PROGRAM_POINT);
        SetAdditiveBlending();
        DrawLitRun(m_SectionFirst[size_t(i)], m_SectionCount[size_t(i)]);
        // The specular part is added over the diffuse draw of the same run, with the same textures
        // and blending still set.
        if (g_ShaderLevel == 1)
        {
            BindPrograms(r, VERTEX_PROGRAM_WORLD_POINT_SECOND, PIXEL_PROGRAM_POINT_SPECULAR);
            DrawLitRun(m_SectionFirst[size_t(i)], m_SectionCount[size_t(i)]);
        }
    }
    r->SetAlphaTestEnable(FALSE);
    return true;
}

// Loads registers 0 to 11 with the camera transform, the light's projection with the texture bias,
// and the light's view. The two member matrices are transposed in place for the upload and stay
// so, while DrawShaderSpotPass keeps them untransposed and leaves the turning to its upload
// helper.
void DYNAMIC_LIGHT::SetSpotProjectionConstants()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    MATRIX projection;
    projection.SetPerspectiveShifted(m_Light.Phi, 1.0f, 1.0f, 500.0f, 0.0f, 0.0f, 256.0f, 256.0f);
    m_ProjectionMatrix = projection * SpotTextureBias(0.5f);
    m_FalloffMatrix = LightView(*this);
    r->SetCullMode(D3DCULL_CCW);
    BindLitStream(*this, LIT_VERTEX_SIZE_SHADER);
    SetTransposedVertexConstants(0, r->GetViewMatrix() * r->GetProjectionMatrix());
    m_ProjectionMatrix.Transpose();
    m_FalloffMatrix.Transpose();
    r->GetDevice()->SetVertexShaderConstantF(4, &m_ProjectionMatrix.m[0][0], 4);
    r->GetDevice()->SetVertexShaderConstantF(8, &m_FalloffMatrix.m[0][0], 4);
}

bool DYNAMIC_LIGHT::DrawShaderSpotPass(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || !m_LitBuffer.m_Buffer)
        return true;
    MATRIX projection;
    // A refused projection keeps last frame's matrix (identity at first).
    if (projection.SetPerspectiveShifted(m_Light.Phi, 1.0f, 0.1f, m_Light.Range, 0.0f, 0.0f, 256.0f, 256.0f))
        m_ProjectionMatrix = projection * SpotTextureBias(0.5f);
    // Here the matrix leads from world space into the light's view. The fixed-function pass stores
    // a matrix that starts in camera space in the same member, so its content is valid only for
    // the pass that filled it last.
    m_FalloffMatrix = LightView(*this);
    r->SetCullMode(D3DCULL_CCW);
    BindLitStream(*this, LIT_VERTEX_SIZE_SHADER);
    SetTransposedVertexConstants(0, r->GetViewMatrix() * r->GetProjectionMatrix());
    SetTransposedVertexConstants(4, m_ProjectionMatrix);
    SetTransposedVertexConstants(8, m_FalloffMatrix);
    SetVertexConstant(12, m_Position.x, m_Position.y, m_Position.z, m_Light.Range != 0 ? 1.0f / m_Light.Range : 0);
    const VECTOR3 eye = camera ? camera->m_Position : r->m_CameraPosition;
    SetVertexConstant(13, eye.x, eye.y, eye.z, 0.5f);
    SetPixelConstant(0, m_Light.Diffuse.r, m_Light.Diffuse.g, m_Light.Diffuse.b, 1.0f);
    SetPixelConstant(1, m_Light.Specular.r, m_Light.Specular.g, m_Light.Specular.b, 0.75f);
    SetPixelConstant(2, r->GetCaps().PixelShader1xMaxValue, 4.0f, m_Light.Specular.b, 0.75f);
    SetPixelConstant(3, 0, 0, 0, 0);
    // The two levels lay out their samplers differently. Low: normal map 0, diffuse 1, radial
    // texture 2, fall-off 3. High: normalisation cube 0, diffuse 1, normal map 2, radial texture
    // 3, specular table 4, fall-off 5, and the shadow map at 6 when there is one. The address
    // modes and texture binds have to follow the same order.
    const bool lowLevel = g_ShaderLevel < 2;
    if (lowLevel)
    {
        SetAddress(0, D3DTADDRESS_WRAP, true);
        SetAddress(1, D3DTADDRESS_WRAP, true);
        SetAddress(2, D3DTADDRESS_CLAMP, true);
        SetAddress(3, D3DTADDRESS_CLAMP, true);
        r->SetTexture(g_QuadraticRadialTexture, 2);
        SetTextureTransformFlags(2, D3DTTFF_PROJECTED);
        r->SetTexture(g_FalloffTexture, 3);
    }
    else
    {
        SetAddress(0, D3DTADDRESS_CLAMP, true);
        SetAddress(1, D3DTADDRESS_WRAP, false);
        SetAddress(2, D3DTADDRESS_WRAP, false);
        SetAddress(3, D3DTADDRESS_CLAMP, true);
        SetAddress(4, D3DTADDRESS_CLAMP, false);
        SetAddress(5, D3DTADDRESS_CLAMP, true);
        r->SetTexture(g_NormalisationCubeMap, 0);
        r->SetTexture(g_QuadraticRadialTexture, 3);
        r->SetTexture(SpecularLookup(), 4);
        r->SetTexture(g_FalloffTexture, 5);
    }
    // Must come before the stages are cut off below, since that step looks at what is bound to
    // stage 6. The returned kind also chooses the vertex and pixel programs; low levels draw
    // without a shadow map.
    const int shadow = lowLevel ? 0 : BindSpotShadowMap(*this, true);
    if (!lowLevel)
        r->DisableStagesFrom(m_ShadowMap && r->m_StageTextures[6] == m_ShadowMap ? 7 : 6);
    r->SetAlphaTestEnable(FALSE);
    SetAdditiveBlending();
    const int normalSampler = lowLevel ? 0 : 2;
    const int baseSampler = 1;
    // A mode 4 light takes the shadowed vertex program even when no shadow map was bound, as its
    // pixel program then is the unshadowed one of that mode and not the plain spot program.
    const int vertexProgram = lowLevel ? VERTEX_PROGRAM_WORLD_SPOT_LOW
                              : shadow != 0 || m_Mode == 4 ? VERTEX_PROGRAM_WORLD_SPOT_SHADOWED
                                                           : VERTEX_PROGRAM_WORLD_SPOT;
    const int pixelProgram = lowLevel ? PIXEL_PROGRAM_SPOT_DIFFUSE : SpotPixelProgram(*this, shadow);
    const int count = std::min(sectionCount, int(m_SectionCount.size()));
    for (int i = 0; i < count; ++i)
    {
        if (m_SectionCount[size_t(i)] == 0 || !sections || !sections[i].m_Diffuse || !sections[i].m_NormalMap)
            continue;
        r->SetTexture(sections[i].m_NormalMap, normalSampler);
        r->SetTexture(sections[i].m_Diffuse, baseSampler);
        BindPrograms(r, vertexProgram, pixelProgram);
        DrawLitRun(m_SectionFirst[size_t(i)], m_SectionCount[size_t(i)]);
        // At level 1 sampler 0 held the normal map for the first draw and is given the
        // normalisation cube for the specular one. The next section binds its own normal map there
        // again.
        if (g_ShaderLevel == 1)
        {
            r->SetTexture(g_NormalisationCubeMap, 0);
            BindPrograms(r, VERTEX_PROGRAM_WORLD_SPOT_SECOND, PIXEL_PROGRAM_SPOT_SPECULAR);
            DrawLitRun(m_SectionFirst[size_t(i)], m_SectionCount[size_t(i)]);
        }
    }
    r->SetAlphaTestEnable(FALSE);
    if (lowLevel)
    {
        SetAddress(2, D3DTADDRESS_WRAP, false);
        SetAddress(3, D3DTADDRESS_WRAP, false);
        SetTextureTransformFlags(2, D3DTTFF_DISABLE);
    }
    else
    {
        SetAddress(3, D3DTADDRESS_WRAP, false);
        SetAddress(4, D3DTADDRESS_WRAP, true);
        SetAddress(5, D3DTADDRESS_WRAP, false);
    }
    return true;
}

// ---- the light loop ----

namespace
{
// The objects a light reaches are drawn once more with its light; in the
// translucent run only their translucent meshes.
constexpr uint32_t LIT_OBJECT_FLAGS = DRAW_CHILDREN | DRAW_LIGHT;
constexpr uint32_t LIT_TRANSLUCENT_FLAGS = LIT_OBJECT_FLAGS | DRAW_TRANSLUCENT | DRAW_ONLY_TRANSLUCENT;
} // namespace

// The sections and the camera are kept as pointers and used by each DrawLight, so they must
// outlive the loop.
LIGHT_LOOP::LIGHT_LOOP(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera, bool translucentRun)
    : m_Sections(sections), m_SectionCount(sectionCount), m_Camera(camera), m_TranslucentRun(translucentRun)
{
}

// Wraps the trees in a drawer for the general overload. The drawer ignores the third argument, so
// fogged objects are not left out here. It refers to the caller's list, which is enough because it
// is used only during this call.
void LIGHT_LOOP::DrawLight(DYNAMIC_LIGHT& light, const std::vector<SCENE_NODE*>& litTrees)
{
    DrawLight(light, int(litTrees.size()), [&litTrees](int index, uint32_t flags, bool) {
        return g_Renderer && g_Renderer->DrawNodeTree(litTrees[size_t(index)], flags);
    });
}

// Draws one light in a fixed order: clear old stencil marks if needed, set the scissor rectangle,
// draw the shadow volumes, switch the stencil test on, then add the light to the world and to the
// objects. The order matters, as the test reads the marks the volumes leave. Disabled lights and
// lights whose gathering failed are skipped before any state changes.
void LIGHT_LOOP::DrawLight(DYNAMIC_LIGHT& light, int objectCount, const LIT_OBJECT_DRAWER& drawObject)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || !light.m_Enabled || light.m_GatherFailed)
        return;
    IDirect3DDevice9* device = r->GetDevice();
    const bool fixedFunction = g_LightingPath == LIGHTING_PATH_FIXED_FUNCTION;
    const bool point = light.GetType() == LIGHT_TYPE_POINT;
    const bool casts = light.CastsShadows();
    const bool stencilShadows = r->m_StencilShadows != 0;
    // The fixed-function path draws the volumes of every light that casts
    // shadows; the shader path only those of stencil-shadow lights (mode 1).
    const bool drawsVolumes = casts && stencilShadows && (fixedFunction || light.m_Mode == 1);
    // Which lights read the stencil buffer: all that cast shadows, except
    // shader-path spot lights, which read it only with their own volumes.
    const bool usesStencil = casts && (fixedFunction || point || drawsVolumes);
    // Volumes an earlier light left in the stencil buffer would mask this
    // light: clear them first. Lights that do not read the stencil leave
    // them for the next one that does.
    if (m_StencilUsed && usesStencil)
    {
        r->SetClearStencil(0);
        r->Clear(D3DCLEAR_STENCIL);
        m_StencilUsed = false;
        ++m_StencilClears;
    }
    // Set after the clear above, for the volumes this light is about to draw. The next light that
    // reads the stencil then finds the flag and clears them: two volume lights in a row cost one
    // clear, before the second.
    if (drawsVolumes)
        m_StencilUsed = true;
    const bool scissor = (r->GetCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
    if (scissor)
    {
        const RECT rect = {LONG(light.m_ScreenRect[0]), LONG(light.m_ScreenRect[1]), LONG(light.m_ScreenRect[2]),
                           LONG(light.m_ScreenRect[3])};
        // Keeps the light's draws inside its screen rectangle. The test stays enabled when this
        // returns; the next light replaces the rectangle and Finish ends it.
        device->SetScissorRect(&rect);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    m_AnyDrawn = true;
    const uint32_t objectFlags = m_TranslucentRun ? LIT_TRANSLUCENT_FLAGS : LIT_OBJECT_FLAGS;
    // Draws the objects again with this light as the current one and in slot 0. Lights that cast
    // no shadows draw no objects here. Lighting is switched on anew for each object, because the
    // step before may have switched it off.
    auto drawObjects = [&](uint32_t flags, bool lightingOffAfterEach, bool leaveOutFogged) {
        if (!casts || objectCount <= 0 || !drawObject)
            return;
        r->m_CurrentLight = &light;
        r->SetLightSlot(0, &light);
        r->EnableLightSlot(0, &light);
        for (int i = 0; i < objectCount; ++i)
        {
            r->SetLighting(TRUE);
            drawObject(i, flags, leaveOutFogged);
            if (lightingOffAfterEach)
                r->SetLighting(FALSE);
        }
    };
    // RenderShadowVolumes resets the light's counters, so they are added to the loop's totals
    // right after it.
    auto drawVolumes = [&] {
        light.RenderShadowVolumes();
        m_WorldVolumeTriangles += light.m_WorldVolumeTriangles;
        m_ObjectVolumeTriangles += light.m_ObjectVolumeTriangles;
    };

    if (fixedFunction)
    {
        r->SetLighting(FALSE);
        // Ambient is set to black for the additive draws; otherwise every light would add the
        // ambient light once more.
        r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        if (drawsVolumes)
            drawVolumes();
        if (usesStencil)
            SetStencilTestForLitPixels();
        // Drawing object volumes leaves the last caster's matrix as world transform, while the lit
        // buffer is in world space, so the identity has to be put back.
        device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
        if (!m_TranslucentRun)
        {
            if (point)
                light.DrawFixedPointPass();
            else
            {
                // For a spot light the world is drawn through the callback with the device's own
                // lighting from slot 0, not from the gathered buffer. Without a callback the world
                // gets no light here.
                r->SetLightSlot(0, &light);
                r->EnableLightSlot(0, &light);
                r->SetLighting(TRUE);
                if (m_DrawWorldBatchesLit)
                    m_DrawWorldBatchesLit();
            }
        }
        drawObjects(objectFlags, false, !point);
        r->SetStencilEnable(FALSE);
    }
    else
    {
        if (drawsVolumes)
        {
            for (int stage = 0; stage < 4; ++stage)
                r->SelectTexCoordSet(stage, DWORD(stage));
            drawVolumes();
        }
        r->SetLighting(FALSE);
        r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        const uint32_t shaderFlags = objectFlags | DRAW_SHADER_PATH;
        if (point)
        {
            if (usesStencil)
                SetStencilTestForLitPixels();
            device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
            if (!m_TranslucentRun)
                light.DrawShaderPointPass(m_Sections, m_SectionCount, m_Camera);
            drawObjects(shaderFlags, false, true);
            r->SetStencilEnable(FALSE);
        }
        else
        {
            if (usesStencil)
                SetStencilTestForLitPixels();
            device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
            // Soft shadows draw the light and its mask into screen targets first.
            const bool soft = light.m_Mode == 4 && EnsureScreenShadowTargets();
            // A mode 4 light runs both passes even when the screen targets could not be made; they
            // are then drawn without switching targets. m_PassIndex tells the drawing code which
            // pass is running.
            const int passes = light.m_Mode == 4 ? 2 : 1;
            for (int pass = 0; pass < passes; ++pass)
            {
                light.m_PassIndex = pass;
                if (soft)
                {
                    // The first pass goes to the light target, the second to the mask that is
                    // current. Each target is cleared to black first because the draws add to it;
                    // depth and stencil are left alone.
                    const int mask = GetCurrentShadowMask() ? SCREEN_SHADOW_MASK_1 : SCREEN_SHADOW_MASK_0;
                    SetScreenShadowRenderTarget(
                        GetScreenShadowTarget(pass == 0 ? SCREEN_SHADOW_LIGHT : SCREEN_SHADOW_TARGET(mask)));
                    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
                }
                if (!m_TranslucentRun)
                    light.DrawShaderSpotPass(m_Sections, m_SectionCount, m_Camera);
                drawObjects(shaderFlags, true, true);
            }
            if (usesStencil)
                r->SetStencilEnable(FALSE);
            if (soft)
            {
                r->SetZEnable(FALSE);
                // Each blur writes to the mask that is not current and then makes it current, so
                // whatever the number of passes, the last result is the current mask when it is
                // applied. The spread doubles each time: 4, 8, 16 for k = 0, 1, 2.
                for (int k = 0; k < m_BlurPasses; ++k)
                {
                    SetScreenShadowRenderTarget(
                        GetScreenShadowTarget(GetCurrentShadowMask() ? SCREEN_SHADOW_MASK_0 : SCREEN_SHADOW_MASK_1));
                    BlurShadowMask(light, float(1 << (k + 2)));
                    FlipCurrentShadowMask();
                }
                SetScreenShadowRenderTarget(nullptr);
                ApplyShadowMask(light);
                r->SetZEnable(TRUE);
            }
        }
    }
    // Takes the programs off, so that fixed-function drawing after this light is not run through
    // them.
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
}

// To be called after the last light: it opens the scissor rectangle to the whole back buffer and
// ends the test, without which later drawing would stay cut to the last light's rectangle. It does
// nothing if no light got as far as drawing, and a second call has no effect.
void LIGHT_LOOP::Finish()
{
    RENDERER* r = g_Renderer;
    if (!m_AnyDrawn || !r || !r->GetDevice() || !(r->GetCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST))
        return;
    const RECT whole = {0, 0, LONG(r->GetBackBufferWidth()), LONG(r->GetBackBufferHeight())};
    r->GetDevice()->SetScissorRect(&whole);
    r->GetDevice()->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    m_AnyDrawn = false;
}
