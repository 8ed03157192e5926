// The passes of one mesh: fixed function, the fixed-function light pass, the
// shader base and light passes, the depth passes, the multiplicative pass and
// the vertex-point view.
#include "core/file_reader.h"

#include <cmath>

#include "platform/graphics/d3dx_effect.h"
#include "platform/graphics/d3dx_math.h"
#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/mesh_declarations.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"
#include "render/shadow_map.h"
#include "render/texture.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"

namespace
{
// Looks the layer up in the subset's record, then uses that record's index into the mesh's texture
// array. The result is null when the subset has no such layer, so callers must cope with null;
// IsUnlit, for one, reads it as a lit texture.
TEXTURE* SubsetTexture(MESH* mesh, const MESH_SUBSET* subset, int layer)
{
    TEXTURE_LAYER record;
    if (!subset->GetLayer(layer, record))
        return nullptr;
    return mesh->m_Textures.GetAt(record.m_TextureIndex);
}

// The normal map sits in m_BumpMaps under the same index as the base texture in m_Textures,
// because both lookups go through layer 0. The two arrays must therefore stay parallel. A subset
// without a map falls back to the shared blank one, found by name.
TEXTURE* SubsetNormalMap(MESH* mesh, const MESH_SUBSET* subset)
{
    TEXTURE_LAYER record;
    TEXTURE* map = subset->GetLayer(0, record) ? mesh->m_BumpMaps.GetAt(record.m_TextureIndex) : nullptr;
    if (!map && g_Renderer)
        map = g_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
    return map;
}

// Null counts as lit, so an untextured subset stays with the lit passes.
bool IsUnlit(const TEXTURE* texture)
{
    return texture && (texture->GetKindFlags() & TEXTURE_MARK_UNLIT);
}

// Per-texture lighting leaves unlit textures to the fixed-function pass.
bool SkipUnlitSubset(MESH* mesh, const MESH_SUBSET* subset)
{
    return (mesh->m_Flags & MESH_DRAW_PER_TEXTURE_LIGHTING) && IsUnlit(SubsetTexture(mesh, subset, 0));
}

// The active count wins once it is above zero; otherwise the full count applies. With 0 active and
// 500 stored vertices the draw covers 500; with 120 active it covers 120.
int UsedVertexCount(const MESH* mesh)
{
    return mesh->m_ActiveVertexCount > 0 ? mesh->m_ActiveVertexCount : mesh->m_VertexCount;
}

// Draws one subset with whatever shaders, textures and states are current; the caller must already
// have bound stream 0 and the vertex format. An empty subset reports success, so that
// DrawMeshTexturePass, which stops at the first false, carries on to the next subset.
bool DrawSubset(RENDERER& r, MESH* mesh, MESH_SUBSET* subset)
{
    if (!subset->m_IndexBuffer || subset->m_TriangleCount <= 0)
        return true;
    r.GetDevice()->SetIndices(subset->m_IndexBuffer);
    const HRESULT result =
        r.GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->m_MinimumIndex),
                                            UINT(UsedVertexCount(mesh)), 0, UINT(subset->m_TriangleCount));
    ++r.m_DrawCallCount;
    return SUCCEEDED(result);
}

// Draws all faces in one call, ignoring subsets and their textures, which is why just the depth
// passes use it. It binds stream 0 itself and builds the index buffer on first use; the vertex
// declaration and shaders are left to the caller.
bool DrawWholeMesh(RENDERER& r, MESH* mesh)
{
    if (!mesh->m_IndexBuffer)
        mesh->BuildIndexBuffer();
    if (!mesh->m_IndexBuffer || !mesh->m_VertexBuffer)
        return false;
    r.GetDevice()->SetIndices(mesh->m_IndexBuffer);
    r.GetDevice()->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
    r.GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->m_MinimumIndex),
                                        UINT(UsedVertexCount(mesh)), 0, UINT(mesh->GetFaceCount()));
    ++r.m_DrawCallCount;
    return true;
}

// The test is a strict GREATER against 128, so a texel alpha of 129 is kept and 128 is dropped. A
// tested subset has to take its alpha from the texture; an untested one takes it from the source
// the caller names.
void SetAlphaTestForSubset(RENDERER& r, const MESH_SUBSET* subset, DWORD untestedAlphaArgument)
{
    if (subset->m_Flags & SUBSET_DRAW_ALPHA_TESTED)
    {
        r.SetAlphaFunc(D3DCMP_GREATER);
        r.SetAlphaRef(128);
        r.SetAlphaTestEnable(TRUE);
        r.SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    }
    else
    {
        r.SetAlphaTestEnable(FALSE);
        r.SetAlphaOp(0, D3DTOP_SELECTARG1, untestedAlphaArgument, D3DTA_CURRENT);
    }
}

// The node-space vector of a world vector (by the inverse of the node's rotation).
VECTOR3 IntoNodeSpace(const SCENE_NODE* node, const VECTOR3& v, bool isPoint)
{
    // Works on a copy, so the node's own matrix is not inverted in place. The whole world matrix
    // is inverted, translation and scale included.
    MATRIX inverse = node->m_WorldMatrix;
    inverse.InvertAffine();
    VECTOR3 out;
    // Points take the translation into account and directions do not. For an unrotated, unscaled
    // node at (10,0,0), the world point (12,0,0) becomes (2,0,0), while the direction (0,-1,0)
    // stays as it is.
    if (isPoint)
        TransformPoint(out, v, inverse);
    else
        TransformNormal(out, v, inverse);
    return out;
}

// Writes one four-float register. Vertex and pixel constants are separate register files, so index
// 0 with pixel set and index 0 without it do not overwrite each other.
void SetConstant(bool pixel, int index, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    if (pixel)
        g_Renderer->GetDevice()->SetPixelShaderConstantF(UINT(index), values, 1);
    else
        g_Renderer->GetDevice()->SetVertexShaderConstantF(UINT(index), values, 1);
}

// A built-in vertex program with the declaration for the mesh's vertices:
// the program's own where the mesh has the layout it describes (normals,
// coordinates at byte 24, a tangent buffer when the program reads one),
// otherwise one made for the mesh's layout.
void BindMeshVertexProgram(RENDERER& r, const MESH* mesh, int program, bool tangentStream)
{
    const VERTEX_PROGRAM_SET& programs = r.GetVertexPrograms();
    r.SetVertexShader(programs.m_Programs[program]);
    const int texCoordOffset = mesh->GetTexCoordOffset();
    // Byte 24 is where coordinates start after a three-float position and a three-float normal.
    // The base program is exempt from the tangent condition, so it keeps its own declaration
    // without stream 1. Any other offset, or a light program without a tangent buffer, gets a
    // declaration made for the mesh.
    const bool programLayout = texCoordOffset == 24 && (tangentStream || program == VERTEX_PROGRAM_MESH_BASE);
    r.SetVertexDeclaration(programLayout ? programs.m_Declarations[program]
                                         : GetMeshLayoutDeclaration(texCoordOffset, tangentStream));
}
} // namespace

// Chooses one path by priority: depth, then the translucency filter, then the light passes, then
// plain fixed function. The results of the passes are not passed on. A mesh dropped by the filter
// returns true before its triangles are counted.
bool DrawMeshForFlags(RENDERER& r, SCENE_NODE* node, MESH* mesh, uint32_t flags)
{
    // The debug views come before the translucency filter, so they appear even for a mesh that the
    // rest of the function then skips.
    if (r.m_ShowVertexNormals)
        r.DrawMeshNormals(mesh, r.GetIdentityMatrix());
    if (r.m_ShowTangentFrames)
        r.DrawMeshTangentFrames(mesh);
    // The second debug switch has no view of its own.
    if (r.m_ShowVertexPoints)
        r.DrawMeshVertexPoints(mesh);
    const bool translucent = MeshIsTranslucent(mesh);
    // Depth is tested first, so translucent meshes reach the depth pass whatever the translucency
    // flags say.
    if (flags & DRAW_DEPTH)
        r.DrawMeshDepthEffectPass(mesh, node->m_WorldMatrix);
    else if ((translucent && !(flags & DRAW_TRANSLUCENT)) || ((flags & DRAW_ONLY_TRANSLUCENT) && !translucent))
        return true;
    else if (flags & (DRAW_BASE_LIGHT | DRAW_LIGHT))
    {
        // The lit passes below skip unlit subsets through SkipUnlitSubset, so these are drawn
        // here. DRAW_UNLIT_TEXTURES makes DrawMeshFixedFunction skip the lit ones in turn, which
        // leaves each subset to just one of the two calls.
        if (mesh->m_Flags & MESH_DRAW_PER_TEXTURE_LIGHTING)
            r.DrawMeshFixedFunction(mesh, DRAW_UNLIT_TEXTURES);
        // Base takes precedence when both light flags are set. Its negation becomes the additive
        // argument, so a pass either lays down the base light or adds to it.
        const bool base = (flags & DRAW_BASE_LIGHT) != 0;
        if (translucent)
        {
            // A translucent surface is still tested against depth but does not write it, so it
            // cannot hide what is drawn behind it later. Without culling its far side shows
            // through as well.
            r.SetZWriteEnable(FALSE);
            r.SetZEnable(TRUE);
            r.SetCullMode(D3DCULL_NONE);
        }
        if ((flags & DRAW_SHADER_PATH) && !MeshNeedsFixedFunction(mesh))
            r.DrawMeshShaderPass(node, !base, base);
        else
            r.DrawMeshTexturePass(node, !base, base);
        if (translucent)
        {
            r.SetZWriteEnable(FALSE);
            r.SetZEnable(TRUE);
            r.SetCullMode(D3DCULL_CCW);
        }
    }
    else
        r.DrawMeshFixedFunction(mesh, flags);
    // Counted once per mesh, however many draw calls the passes made; a reflective mesh drawn in
    // two halves adds its faces just once.
    r.m_TriangleCount += uint32_t(mesh->GetFaceCount());
    return true;
}

// Draws each subset with texture stages alone. For each one it picks the textures, chains the
// stages, sets the blending from the mesh and subset flags, and then draws by one of three routes
// depending on the reflection layer. Transforms and lights are used as the device holds them.
bool RENDERER::DrawMeshFixedFunction(MESH* mesh, uint32_t flags)
{
    if (!mesh || !m_Device || !mesh->m_VertexBuffer)
        return false;
    SetMaterial(mesh->m_Material);
    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        if (!subset)
            continue;
        SetAddressU(0, D3DTADDRESS_WRAP);
        SetAddressV(0, D3DTADDRESS_WRAP);
        TEXTURE* base = SubsetTexture(mesh, subset, 0);
        TEXTURE* reflection = nullptr;
        TEXTURE* detail = nullptr;
        TEXTURE_LAYER second;
        if (subset->GetLayerCount() >= 2 && subset->GetLayer(1, second))
        {
            // Reflection needs an exact match, while detail needs just one bit of the mask. A
            // value of 0x40000 is a reflection and 0x200 is a detail layer; 0x40100 fails the
            // equality but has a mask bit, so it is treated as detail.
            if (second.m_Flags == LAYER_KIND_REFLECTION)
                reflection = mesh->m_Textures.GetAt(second.m_TextureIndex);
            else if (second.m_Flags & LAYER_KIND_DETAIL_MASK)
                detail = mesh->m_Textures.GetAt(second.m_TextureIndex);
        }
        if (mesh->m_Flags & MESH_DRAW_PER_TEXTURE_LIGHTING)
        {
            // In the unlit call just the unlit subsets get through, with lighting off. In a plain
            // call every subset is drawn and lighting is switched for each. Meshes without the
            // per-texture bit keep the lighting state the caller set.
            if (flags & DRAW_UNLIT_TEXTURES)
            {
                if (!IsUnlit(base))
                    continue;
                SetLighting(FALSE);
            }
            else
                SetLighting(IsUnlit(base) ? FALSE : TRUE);
        }
        SetTexture(base, 0);
        const bool point = base && (base->GetKindFlags() & TEXTURE_MARK_P);
        SetMinFilter(0, point ? D3DTEXF_POINT : m_BestMinFilter);
        SetMagFilter(0, point ? D3DTEXF_POINT : m_BestMagFilter);
        SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        // Holds the first free stage. Base, detail and tint take stages 0, 1 and 2, so everything
        // from 3 on is disabled; a base texture alone disables from 1.
        int nextStage = 1;
        if (reflection)
        {
            SetTexture(reflection, 1);
            // ADDSMOOTH computes a + b - a*b, so the reflection brightens without running past
            // white: 0.5 with 0.5 gives 0.75.
            SetColourOp(1, D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_CURRENT);
            SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
            SetTextureTransformFlags(1, D3DTTFF_DISABLE);
            nextStage = 2;
        }
        else if (detail)
        {
            SetTexture(detail, 1);
            // ADDSIGNED2X computes (a + b - 0.5) * 2, so the detail can darken as well as
            // brighten. A base of 0.3 with detail 0.5 gives 0.6; with detail 0.25 it gives 0.1.
            SetColourOp(1, D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_CURRENT);
            SetAlphaOp(1, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT);
            // The detail layer shares coordinate set 0 with the base texture.
            SetTexCoordIndex(1, 0);
            // The blending branches further down run after this and may turn blending on again for
            // translucent or alpha-tested surfaces.
            SetAlphaBlendEnable(FALSE);
            nextStage = 2;
        }
        if (flags & DRAW_TINT)
        {
            // Adds whatever the texture factor holds at the moment of the draw, on top of the last
            // stage in use.
            SetColourOp(nextStage, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR);
            SetAlphaOp(nextStage, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR);
            ++nextStage;
        }
        DisableStagesFrom(nextStage);
        SetTexCoordIndex(0, 0);

        // Both bits are needed, 0x1004 together. This kind blends by texture alpha and still
        // writes depth. A mesh with just 0x0004 takes the next branch, and one with just 0x1000 is
        // handled by its subset flags.
        if ((mesh->m_Flags & (MESH_DRAW_ALPHA_BLENDED_TESTED | MESH_DRAW_TRANSLUCENT)) ==
            (MESH_DRAW_ALPHA_BLENDED_TESTED | MESH_DRAW_TRANSLUCENT))
        {
            SetSrcBlend(D3DBLEND_SRCALPHA);
            SetDestBlend(D3DBLEND_INVSRCALPHA);
            SetZWriteEnable(TRUE);
            SetAlphaBlendEnable(TRUE);
            SetAlphaTestEnable(TRUE);
            SetZEnable(TRUE);
        }
        else if (mesh->m_Flags & MESH_DRAW_TRANSLUCENT)
        {
            // Half transparency through the texture factor's alpha.
            SetTextureFactor(0x7F000000u);
            SetSrcBlend(D3DBLEND_SRCALPHA);
            SetDestBlend(D3DBLEND_INVSRCALPHA);
            // Replaces the texture alpha chosen for stage 0 above, so this must come after the
            // stage setup. The factor's 0x7F is 127/255, about 0.498.
            SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
            SetAlphaBlendEnable(TRUE);
            SetAlphaTestEnable(FALSE);
        }
        else if (subset->m_Flags & SUBSET_DRAW_ALPHA_TESTED)
        {
            SetAlphaFunc(D3DCMP_GREATER);
            SetAlphaRef(128);
            SetAlphaTestEnable(TRUE);
            // ONE/ZERO writes the source colour unchanged, so texels that survive the alpha test
            // come out opaque even with blending enabled.
            SetSrcBlend(D3DBLEND_ONE);
            SetDestBlend(D3DBLEND_ZERO);
            SetAlphaBlendEnable(TRUE);
        }
        else if (!detail)
        {
            SetAlphaTestEnable(FALSE);
            SetAlphaBlendEnable(FALSE);
        }

        m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
        // Null shaders hand the work back to the fixed-function pipeline; a program left bound by
        // an earlier shader pass would otherwise override the stages set above.
        SetVertexShader(nullptr);
        SetFVF(mesh->GetBufferFormat());
        SetPixelShader(nullptr);
        if (!reflection)
        {
            const bool twoSided = (subset->m_Flags & SUBSET_DRAW_TWO_SIDED) != 0;
            // Remembered so that a two-sided subset does not switch off culling for the subsets
            // after it.
            const DWORD cull = m_CullMode;
            if (twoSided)
                SetCullMode(D3DCULL_NONE);
            DrawSubset(*this, mesh, subset);
            if (twoSided)
                SetCullMode(cull);
        }
        else if ((mesh->m_Flags & (MESH_DRAW_ALPHA_BLENDED_TESTED | MESH_DRAW_TRANSLUCENT)) ==
                 (MESH_DRAW_ALPHA_BLENDED_TESTED | MESH_DRAW_TRANSLUCENT))
        {
            // The camera-space normal serves as the reflection coordinate. Normals are
            // renormalised for the draw because a scaled world matrix would change their length
            // and so shift the lookup.
            SetTexCoordIndex(1, D3DTSS_TCI_CAMERASPACENORMAL);
            SetCachedRenderState(D3DRS_NORMALIZENORMALS, TRUE);
            DrawSubset(*this, mesh, subset);
            SetCachedRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        }
        else
        {
            // With depth and cull modes as set, the far side is drawn first and the near side over
            // it, so both halves carry the reflection.
            SetCullMode(D3DCULL_CW);
            SetTexCoordIndex(1, D3DTSS_TCI_SPHEREMAP);
            SetTextureTransformFlags(1, D3DTTFF_COUNT2);
            MATRIX doubled;
            // Doubling the sphere-map coordinates turns 0.75 into 1.5, so the map is run through
            // twice in each direction where the stage wraps. The COUNT2 flag is what makes the
            // device apply this matrix, and it is cleared after the draws so that later users of
            // stage 1 are not scaled.
            doubled.SetScaling(VECTOR3(2, 2, 2));
            m_Device->SetTransform(D3DTS_TEXTURE1, AsDeviceMatrix(doubled));
            SetCachedRenderState(D3DRS_NORMALIZENORMALS, TRUE);
            DrawSubset(*this, mesh, subset); // back faces
            SetCullMode(D3DCULL_CCW);
            DrawSubset(*this, mesh, subset); // front faces
            SetCachedRenderState(D3DRS_NORMALIZENORMALS, FALSE);
            SetTextureTransformFlags(1, D3DTTFF_DISABLE);
        }
    }
    return true;
}

// Lights the mesh with the device's own lights and no shaders. The base pass overwrites the
// target, an additive pass adds to it. It stops and returns false at the first subset whose draw
// call fails.
bool RENDERER::DrawMeshTexturePass(SCENE_NODE* node, bool additive, bool base)
{
    MESH* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh || !m_Device || !mesh->m_VertexBuffer)
        return false;
    if (additive)
        SetAdditiveBlending();
    else
        SetAlphaBlendEnable(FALSE);
    m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetFVF(mesh->GetBufferFormat());
    SetLighting(TRUE);
    // The lights act through the mesh's material.
    SetMaterial(mesh->m_Material);
    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        if (!subset || SkipUnlitSubset(mesh, subset))
            continue;
        SetAddressU(0, D3DTADDRESS_WRAP);
        SetAddressV(0, D3DTADDRESS_WRAP);
        SetAddressW(0, D3DTADDRESS_WRAP);
        SetTexture(SubsetTexture(mesh, subset, 0), 0);
        // Light passes are scaled by four, the base pass is not. Diffuse 0.25 on a texture value
        // of 0.8 gives 0.2 in the base pass and 0.8 in a light pass.
        SetColourOp(0, base ? D3DTOP_MODULATE : D3DTOP_MODULATE4X, D3DTA_DIFFUSE, D3DTA_TEXTURE);
        SetAlphaTestForSubset(*this, subset, D3DTA_DIFFUSE);
        DisableStagesFrom(1);
        if (!DrawSubset(*this, mesh, subset))
            return false;
    }
    return true;
}

// Has two separate halves. The base half draws the four base lights and the ambient colour, then
// returns. The other half adds the current light, choosing programs, constants and samplers by
// light type and shader level before one shared loop draws the subsets.
bool RENDERER::DrawMeshShaderPass(SCENE_NODE* node, bool additive, bool base)
{
    MESH* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh || !m_Device || !mesh->m_VertexBuffer)
        return false;
    if (additive)
        SetAdditiveBlending();
    else
        SetAlphaBlendEnable(FALSE);
    // Skinned vertices are already in world space. They therefore skip the node's world matrix,
    // and lights and camera are handed over unconverted for them; every constant below must follow
    // the same choice or lighting and position disagree.
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    const MATRIX viewProjection = m_View * m_Projection;
    const MATRIX transform = skinned ? viewProjection : node->m_WorldMatrix * viewProjection;
    m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));

    if (base)
    {
        BindMeshVertexProgram(*this, mesh, VERTEX_PROGRAM_MESH_BASE, false);
        SetPixelShader(nullptr);
        SetColourOp(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE);
        SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        SetAddressU(0, D3DTADDRESS_WRAP);
        SetAddressV(0, D3DTADDRESS_WRAP);
        DisableStagesFrom(1);
        SetAlphaTestEnable(FALSE);
        SetTransposedVertexConstants(0, transform);
        // Vertex registers for the base program: 0 to 3 hold the transform, 4 to 7 the light
        // directions, 8 to 11 the light colours and 12 the ambient colour.
        for (int i = 0; i < 4; ++i)
        {
            const D3DLIGHT9& light = m_BaseLights[i];
            const VECTOR3 direction(light.Direction.x, light.Direction.y, light.Direction.z);
            VECTOR3 local = skinned ? direction : IntoNodeSpace(node, direction, false);
            // Normalised after the change of space, since a scaled node alters the length. The
            // signs are then flipped so that the stored vector points towards the light: (0,-1,0)
            // is sent as (0,1,0).
            local.Normalise();
            SetConstant(false, 4 + i, -local.x, -local.y, -local.z, 1.0f);
            SetConstant(false, 8 + i, light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, 1.0f);
        }
        const DWORD ambient = m_Ambient;
        // Unpacks an ARGB colour into red, green, blue, alpha order. 0xFF804020 becomes about
        // 0.502, 0.251, 0.125 and 1.0.
        SetConstant(false, 12, float((ambient >> 16) & 0xFF) / 255.0f, float((ambient >> 8) & 0xFF) / 255.0f,
                    float(ambient & 0xFF) / 255.0f, float((ambient >> 24) & 0xFF) / 255.0f);
        for (MESH_SUBSET* subset : mesh->m_Subsets)
        {
            if (!subset || SkipUnlitSubset(mesh, subset))
                continue;
            SetTexture(SubsetTexture(mesh, subset, 0), 0);
            DrawSubset(*this, mesh, subset);
        }
        SetAlphaTestEnable(FALSE);
        return true;
    }

    DYNAMIC_LIGHT* light = m_CurrentLight;
    const int type = light ? light->GetType() : 0;
    // Other light types have no program here; the mesh is left as it is and the call still counts
    // as a success.
    if (type != LIGHT_TYPE_POINT && type != LIGHT_TYPE_SPOT)
    {
        SetAlphaTestEnable(FALSE);
        return true;
    }
    // Made on first use. If there is still no buffer afterwards, tangents below is false and the
    // vertex declaration is chosen without that stream.
    if (!mesh->m_TangentBuffer)
        mesh->CreateTangentVertexBuffer();
    // The stride has to match the layout the mesh stores in this buffer, which differs between
    // skinned and rigid meshes.
    m_Device->SetStreamSource(1, mesh->m_TangentBuffer, 0, skinned ? 12u : 24u);
    const bool tangents = mesh->m_TangentBuffer != nullptr;
    SetTransposedVertexConstants(0, transform);
    const VECTOR3 lightPosition = light->m_Position;
    const VECTOR3 lightLocal = skinned ? lightPosition : IntoNodeSpace(node, lightPosition, true);
    const VECTOR3 cameraLocal = skinned ? m_CameraPosition : IntoNodeSpace(node, m_CameraPosition, true);
    const D3DLIGHT9& block = light->m_Light;
    const float range = block.Range;
    const bool lowLevel = g_ShaderLevel < 2;
    // Samplers for the normal map and base texture differ by program: 1 and 3 for point lights, 1
    // and 0 for spot lights at a low shader level, 1 and 2 for spot lights above it. These are the
    // point values; the spot branch replaces them.
    int normalSampler = 1, baseSampler = 3;
    int pixelProgram = lowLevel ? PIXEL_PROGRAM_POINT_DIFFUSE : PIXEL_PROGRAM_POINT;
    int secondPixelProgram = PIXEL_PROGRAM_POINT_SPECULAR;
    // The light programs read the normal map and the base texture from each
    // other's samplers to the world passes' binding.
    SetConstant(true, 3, 1, 0, 0, 0);

    if (type == LIGHT_TYPE_POINT)
    {
        BindMeshVertexProgram(*this, mesh, skinned ? VERTEX_PROGRAM_SKINNED_POINT : VERTEX_PROGRAM_MESH_POINT,
                              tangents);
        // A range of 100 gives 0.005, so an offset as long as the range scales to 0.5. A zero
        // range would divide by zero and gets a huge factor instead.
        SetConstant(false, 4, lightLocal.x, lightLocal.y, lightLocal.z, range > 0 ? 1.0f / (2.0f * range) : 999999.0f);
        SetConstant(false, 5, cameraLocal.x, cameraLocal.y, cameraLocal.z, 0.5f);
        SetConstant(true, 0, block.Diffuse.r, block.Diffuse.g, block.Diffuse.b, 1.0f);
        SetConstant(true, 1, block.Specular.r, block.Specular.g, block.Specular.b, 0.75f);
        SetTexture(g_NormalisationCubeMap, 0);
        SetTexture(g_AttenuationVolume, 2);
        // Lookup textures are clamped so that filtering at their edges does not pull in the
        // opposite side, while the mesh's own textures on 1 and 3 repeat.
        SetAddressU(0, D3DTADDRESS_CLAMP);
        SetAddressV(0, D3DTADDRESS_CLAMP);
        SetAddressU(2, D3DTADDRESS_CLAMP);
        SetAddressV(2, D3DTADDRESS_CLAMP);
        for (int stage : {1, 3})
        {
            SetAddressU(stage, D3DTADDRESS_WRAP);
            SetAddressV(stage, D3DTADDRESS_WRAP);
        }
        if (!lowLevel)
        {
            SPECULAR_LOOKUP* lookup = g_SpecularLookups.GetAt(0);
            SetTexture(lookup ? lookup->m_Texture : nullptr, 4);
            SetAddressU(4, D3DTADDRESS_CLAMP);
            SetAddressV(4, D3DTADDRESS_CLAMP);
        }
        DisableStagesFrom(lowLevel ? 4 : 5);
    }
    else
    {
        // The spot programs also write what the shadow-map tests read, so one
        // serves every shadow mode.
        BindMeshVertexProgram(*this, mesh, skinned ? VERTEX_PROGRAM_SKINNED_SPOT : VERTEX_PROGRAM_MESH_SPOT,
                              tangents);
        // Node space into the light's view (the light's view alone for world-space vertices).
        MATRIX lightPlacement = light->m_Rotation;
        // The light's rotation and position form its placement in the world; the inverse takes
        // world positions into the light's view. For an unrotated light at (0,10,0), the point
        // (0,10,5) becomes (0,0,5).
        lightPlacement.SetTranslation(lightPosition);
        lightPlacement.InvertAffine();
        const MATRIX toLight = skinned ? lightPlacement : node->m_WorldMatrix * lightPlacement;
        MATRIX projection;
        projection.SetPerspectiveShifted(block.Phi, 1.0f, 0.1f, range, 0.0f, 0.0f, 256.0f, 256.0f);
        const float width = g_QuadraticRadialTexture ? float(g_QuadraticRadialTexture->GetWidth()) : 256.0f;
        // Half, plus half a texel of the cone texture, so that lookups land on texel centres. A
        // width of 256 gives 0.501953125, and 256 is also assumed when the texture is absent or
        // reports no width.
        const float b = 0.5f + 0.5f / (width > 0 ? width : 256.0f);
        // Registers 4 to 7 take light-view positions to cone-texture coordinates, and 8 to 11 take
        // vertices into the light's view.
        SetTransposedVertexConstants(4, projection * SpotTextureBias(b));
        SetTransposedVertexConstants(8, toLight);
        SetConstant(false, 12, lightLocal.x, lightLocal.y, lightLocal.z, range > 0 ? 1.0f / range : 999999.0f);
        SetConstant(false, 13, cameraLocal.x, cameraLocal.y, cameraLocal.z, 0.5f);
        SetConstant(true, 0, block.Diffuse.r, block.Diffuse.g, block.Diffuse.b, 0.0f);
        SetConstant(true, 1, block.Specular.r, block.Specular.g, block.Specular.b, 0.75f);
        if (lowLevel)
        {
            for (int stage = 0; stage < 4; ++stage)
            {
                SetAddressU(stage, stage < 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
                SetAddressV(stage, stage < 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
            }
            SetTexture(g_QuadraticRadialTexture, 2);
            // Makes the sampler divide by the last coordinate, which gives the cone its
            // perspective. It is switched off again after the subsets are drawn.
            SetTextureTransformFlags(2, D3DTTFF_PROJECTED);
            SetTexture(g_FalloffTexture, 3);
            DisableStagesFrom(4);
            normalSampler = 1;
            baseSampler = 0;
            pixelProgram = PIXEL_PROGRAM_SPOT_DIFFUSE;
            secondPixelProgram = PIXEL_PROGRAM_SPOT_SPECULAR;
        }
        else
        {
            // Samplers 1 and 2 repeat because they carry the mesh's own normal map and base
            // texture; the other four are lookups and clamp.
            const D3DTEXTUREADDRESS modes[6] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP,  D3DTADDRESS_WRAP,
                                                D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
            for (int stage = 0; stage < 6; ++stage)
            {
                SetAddressU(stage, modes[stage]);
                SetAddressV(stage, modes[stage]);
            }
            SetTexture(g_NormalisationCubeMap, 0);
            SetTexture(g_QuadraticRadialTexture, 3);
            SPECULAR_LOOKUP* lookup = g_SpecularLookups.GetAt(0);
            SetTexture(lookup ? lookup->m_Texture : nullptr, 4);
            SetTexture(g_FalloffTexture, 5);
            // The returned shadow mode picks the pixel program below. This must run before the
            // stages are disabled, because the next line checks whether stage 6 now holds this
            // light's map and, if so, keeps it enabled.
            const int shadow = BindSpotShadowMap(*light, false);
            DisableStagesFrom(light->m_ShadowMap && m_StageTextures[6] == light->m_ShadowMap ? 7 : 6);
            normalSampler = 1;
            baseSampler = 2;
            pixelProgram = SpotPixelProgram(*light, shadow);
        }
    }
    const bool spot = type == LIGHT_TYPE_SPOT;
    const PIXEL_PROGRAM_SET& pixelPrograms = GetPixelPrograms();
    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        if (!subset || SkipUnlitSubset(mesh, subset))
            continue;
        SetTexture(SubsetNormalMap(mesh, subset), normalSampler);
        SetTexture(SubsetTexture(mesh, subset, 0), baseSampler);
        // Set again for every subset, since at shader level 1 the previous subset ended with the
        // specular program bound.
        SetPixelShader(pixelPrograms.m_Slots[pixelProgram]);
        SetAdditiveBlending();
        DrawSubset(*this, mesh, subset);
        // Level 1 splits the light in two: the diffuse draw above, then a second additive draw of
        // the same triangles for the specular part. Level 0 gets just the diffuse draw, and level
        // 2 and up use a single program.
        if (g_ShaderLevel == 1)
        {
            SetPixelShader(pixelPrograms.m_Slots[secondPixelProgram]);
            DrawSubset(*this, mesh, subset);
        }
    }
    if (spot)
    {
        for (int stage = 0; stage < 6; ++stage)
        {
            SetAddressU(stage, D3DTADDRESS_WRAP);
            SetAddressV(stage, D3DTADDRESS_WRAP);
        }
        if (lowLevel)
            SetTextureTransformFlags(2, D3DTTFF_DISABLE);
    }
    // Releases the tangent stream so that later draws, which bind just stream 0, do not keep it
    // attached.
    m_Device->SetStreamSource(1, nullptr, 0, 0);
    SetAlphaTestEnable(FALSE);
    return true;
}

// Draws the mesh's depth through the D3DX effect. The matrices are set before BeginPass, since
// values changed inside a pass need an explicit commit to reach the device. Just the effect's
// first pass is run.
bool RENDERER::DrawMeshDepthEffectPass(MESH* mesh, const MATRIX& world)
{
    ID3DXEffect* effect = m_VertexPrograms.m_DepthEffect;
    if (!mesh || !m_Device || !effect)
        return false;
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    const MATRIX worldView = (skinned ? m_Identity : world) * m_View;
    const MATRIX worldViewProjection = worldView * m_Projection;
    effect->SetMatrix(m_VertexPrograms.m_WorldViewHandle, reinterpret_cast<const D3DXMATRIX*>(&worldView));
    effect->SetMatrix(m_VertexPrograms.m_WorldViewProjectionHandle,
                      reinterpret_cast<const D3DXMATRIX*>(&worldViewProjection));
    SetVertexDeclaration(m_VertexPrograms.m_PositionDeclaration);
    UINT passes = 0;
    if (FAILED(effect->Begin(&passes, 0)))
        return false;
    effect->BeginPass(0);
    // No subset texture is bound for this draw, so alpha-tested subsets go into the depth image as
    // solid surfaces.
    DrawWholeMesh(*this, mesh);
    effect->EndPass();
    effect->End();
    return true;
}

// The same depth image through the built-in programs instead of the effect. Registers 0 to 3 carry
// the full transform, 8 to 11 the world-view matrix and 12 the depth scale.
bool RENDERER::DrawMeshDepthShaderPass(MESH* mesh, const MATRIX& world)
{
    if (!mesh || !m_Device)
        return false;
    const VERTEX_PROGRAM_SET& programs = GetVertexPrograms();
    SetVertexShader(programs.m_Programs[VERTEX_PROGRAM_MESH_DEPTH]);
    SetVertexDeclaration(programs.m_Declarations[VERTEX_PROGRAM_MESH_DEPTH]);
    SetPixelShader(GetPixelPrograms().m_Slots[PIXEL_PROGRAM_DEPTH]);
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    const MATRIX worldView = skinned ? m_View : world * m_View;
    SetTransposedVertexConstants(0, worldView * m_Projection);
    // The depth program measures along the view, in fractions of the far distance.
    SetTransposedVertexConstants(8, worldView);
    // With a far distance of 1000 the scale is 0.001, so a vertex 250 units along the view
    // measures 0.25. The far distance must not be zero.
    const float depthScale[4] = {1.0f / m_FarDistance, 0, 0, 0};
    m_Device->SetVertexShaderConstantF(12, depthScale, 1);
    DrawWholeMesh(*this, mesh);
    return true;
}

// Draws the plain texture, without lighting, over what is already in the target, by shader or by
// fixed function. With multiply false the caller's blend state is kept.
bool RENDERER::DrawMeshMultiplyPass(SCENE_NODE* node, bool multiply, bool shader)
{
    MESH* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh || !m_Device || !mesh->m_VertexBuffer)
        return false;
    if (multiply)
    {
        SetAlphaBlendEnable(TRUE);
        // DESTCOLOR/ZERO yields source times destination: a texture value of 0.5 over a lit pixel
        // of 0.6 leaves 0.3. Light already gathered in the target is thereby coloured by the
        // texture.
        SetSrcBlend(D3DBLEND_DESTCOLOR);
        SetDestBlend(D3DBLEND_ZERO);
    }
    SetCullMode(D3DCULL_CCW);
    m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    if (shader)
    {
        // The base program with no lights and full ambient passes the texture through.
        BindMeshVertexProgram(*this, mesh, VERTEX_PROGRAM_MESH_BASE, false);
        SetPixelShader(nullptr);
        SetTransposedVertexConstants(0, skinned ? m_View * m_Projection : node->m_WorldMatrix * m_View * m_Projection);
        for (int i = 0; i < 4; ++i)
            SetConstant(false, 4 + i, 0, 0, 0, 0);
        SetConstant(false, 12, 1, 1, 1, 1);
    }
    else
    {
        SetVertexShader(nullptr);
        SetPixelShader(nullptr);
        SetFVF(mesh->GetBufferFormat());
        SetLighting(FALSE);
        SetSpecularEnable(FALSE);
    }
    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        if (!subset)
            continue;
        SetTexture(SubsetTexture(mesh, subset, 0), 0);
        SetAlphaTestForSubset(*this, subset, D3DTA_TEXTURE);
        TEXTURE_LAYER layer;
        // Uses the coordinate set named by the base layer, or set 0 when the subset has no layer.
        SetTexCoordIndex(0, subset->GetLayer(0, layer) ? DWORD(layer.m_TexCoordSet) : 0);
        SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        DisableStagesFrom(1);
        DrawSubset(*this, mesh, subset);
    }
    return true;
}

bool RENDERER::DrawMeshVertexPoints(MESH* mesh)
{
    // Needs the split lists because the ranges read from each subset's m_Values below select the
    // vertices to draw.
    if (!mesh || !m_Device || !mesh->m_HasSplitLists || !mesh->m_VertexBuffer)
        return false;
    m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
    SetVertexShader(nullptr);
    SetFVF(mesh->GetBufferFormat());
    for (MESH_SUBSET* subset : mesh->m_Subsets)
    {
        if (!subset)
            continue;
        m_Device->SetIndices(subset->m_IndexBuffer);
        SetSrcBlend(D3DBLEND_ONE);
        SetDestBlend(D3DBLEND_ONE);
        // Each channel is 0x33, or 51/255 = 0.2. With blending enabled, overlapping points add up,
        // and five on one pixel reach full white.
        SetTextureFactor(0xFF333333u);
        SetTexture(nullptr, 0);
        SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
        SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
        DisableStagesFrom(1);
        // The low 16 bits of the two values give the first vertex and the number of points; the
        // upper halves are masked off, so 0x00020005 reads as 5.
        m_Device->DrawPrimitive(D3DPT_POINTLIST, UINT(subset->m_Values[0] & 0xFFFF),
                                UINT(subset->m_Values[1] & 0xFFFF));
    }
    return true;
}
