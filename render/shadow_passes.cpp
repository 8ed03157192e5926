// Stencil shadow presets, the drawing of one shadow volume, and caster lists.
#include "core/file_reader.h"

#include "render/shadow_passes.h"

#include <memory>

#include "platform/graphics/d3dx_object.h"
#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"

// Counts shadow volumes into the stencil buffer and gathers the volumes of a node tree for one
// light. Drawing a volume takes three state steps in order: the begin preset turns off colour and
// depth writes, the face preset picks stencil operations and culling for each draw, and the end
// preset switches the stencil test off and colour writes on again. Buffers are bound after the
// begin preset, because that preset removes the vertex shader the shader path needs. Caster lists
// build one volume per mesh node that can have one, and look it up by node later.
void BeginStencilShadowPass()
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    r->DisableStagesFrom(0);
    r->SetTexture(nullptr, 0);
    r->SetZWriteEnable(FALSE);
    r->SetStencilEnable(TRUE);
    r->SetSrcBlend(D3DBLEND_ZERO);
    r->SetDestBlend(D3DBLEND_ONE);
    r->SetAlphaBlendEnable(FALSE);
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    if (r->GetDevice())
        r->GetDevice()->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    r->SetStencilFunc(D3DCMP_ALWAYS);
    r->SetStencilFail(D3DSTENCILOP_KEEP);
    r->SetStencilZFail(D3DSTENCILOP_KEEP);
    r->SetCachedRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    r->SetCcwStencilFail(D3DSTENCILOP_KEEP);
    r->SetCcwStencilZFail(D3DSTENCILOP_KEEP);
    r->SetStencilRef(0);
    r->SetCachedRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    r->SetCachedRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    r->SetCachedRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetCachedRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// Relies on the begin preset: its stencil test always passes, so the stencil-fail operations set
// here do not come into play and the depth test alone decides. INCR and DECR wrap instead of
// clamping, so a decrement drawn before its matching increment still cancels out.
void SetStencilShadowFaces(uint32_t flags)
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    const bool depthFail = (flags & STENCIL_SHADOW_DEPTH_FAIL) != 0;
    // LESS makes a fragment at equal depth fail and be counted. On a caster's own lit face the
    // near cap lies at that depth and gives -1, the back of the volume gives +1, and the face ends
    // at 0, unshadowed.
    r->SetCachedRenderState(D3DRS_ZFUNC, depthFail ? D3DCMP_LESS : D3DCMP_LESSEQUAL);
    if (flags & STENCIL_SHADOW_TWO_SIDED)
    {
        // In two-sided mode the plain operations act on clockwise triangles and the CCW ones on
        // counter-clockwise triangles, so culling must be off for both to arrive in one draw.
        r->SetCachedRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        r->SetCullMode(D3DCULL_NONE);
        if (depthFail)
        {
            r->SetCcwStencilPass(D3DSTENCILOP_KEEP);
            r->SetCcwStencilZFail(D3DSTENCILOP_INCR);
            r->SetCcwStencilFail(D3DSTENCILOP_INCR);
            r->SetStencilPass(D3DSTENCILOP_KEEP);
            r->SetStencilZFail(D3DSTENCILOP_DECR);
            r->SetStencilFail(D3DSTENCILOP_DECR);
        }
        else
        {
            r->SetCcwStencilPass(D3DSTENCILOP_DECR);
            r->SetCcwStencilZFail(D3DSTENCILOP_KEEP);
            r->SetCcwStencilFail(D3DSTENCILOP_KEEP);
            r->SetStencilPass(D3DSTENCILOP_INCR);
            r->SetStencilZFail(D3DSTENCILOP_KEEP);
            r->SetStencilFail(D3DSTENCILOP_KEEP);
        }
        return;
    }
    const bool second = (flags & STENCIL_SHADOW_SECOND_PASS) != 0;
    if (depthFail)
    {
        // The first pass draws back faces and counts up, the second draws front faces and counts
        // down. For a surface inside the volume only the back face lies behind it and fails: 1 - 0
        // = 1, in shadow.
        const DWORD op = second ? D3DSTENCILOP_DECR : D3DSTENCILOP_INCR;
        r->SetStencilPass(D3DSTENCILOP_KEEP);
        r->SetStencilZFail(op);
        r->SetStencilFail(op);
        r->SetCullMode(second ? D3DCULL_CCW : D3DCULL_CW);
    }
    else
    {
        // Depth-pass counts the faces in front of the surface, front faces up and then back faces
        // down, hence culling opposite to the branch above.
        r->SetStencilPass(second ? D3DSTENCILOP_DECR : D3DSTENCILOP_INCR);
        r->SetStencilZFail(D3DSTENCILOP_KEEP);
        r->SetStencilFail(D3DSTENCILOP_KEEP);
        r->SetCullMode(second ? D3DCULL_CW : D3DCULL_CCW);
    }
}

// Lighting, specular, blending, shaders and textures stay as the begin preset or the volume left
// them, so later drawing must set what it needs. GREATER passes where the reference exceeds the
// stored count: with a reference of 1, only where the count is 0.
void EndStencilShadowPass()
{
    RENDERER* r = g_Renderer;
    if (!r)
        return;
    r->SetStencilFunc(D3DCMP_GREATER);
    r->SetStencilPass(D3DSTENCILOP_KEEP);
    r->SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    r->SetZWriteEnable(TRUE);
    r->SetCachedRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    r->SetCullMode(D3DCULL_CCW);
    r->SetStencilEnable(FALSE);
    r->SetCachedRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    if (r->GetDevice())
        r->GetDevice()->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
}

// The second-pass choice has no effect together with two-sided stencil, which handles both facings
// at once.
void SetStencilShadowFacesFromFlags(bool depthFail, bool twoSided, bool secondPass)
{
    SetStencilShadowFaces((depthFail ? STENCIL_SHADOW_DEPTH_FAIL : 0) | (twoSided ? STENCIL_SHADOW_TWO_SIDED : 0) |
                          (secondPass ? STENCIL_SHADOW_SECOND_PASS : 0));
}

// ---- SHADOW_VOLUME ----

bool SHADOW_VOLUME::BindBuffers(bool shaderPath)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return false;
    if (shaderPath)
    {
        const VERTEX_PROGRAM_SET& programs = r->GetVertexPrograms();
        r->SetVertexShader(programs.m_Programs[VERTEX_PROGRAM_OBJECT_VOLUME]);
        r->SetVertexDeclaration(programs.m_Declarations[VERTEX_PROGRAM_OBJECT_VOLUME]);
        const bool skinned = m_Mesh && (m_Mesh->m_Flags & MESH_FLAG_SKINNED);
        // Vectors multiply from the left, so the world matrix comes first. Skinned vertices are
        // already in world space and take only view and projection.
        MATRIX transform = r->GetViewMatrix() * r->GetProjectionMatrix();
        if (!skinned && m_Node)
            transform = m_Node->m_WorldMatrix * transform;
        SetTransposedVertexConstants(0, transform);
    }
    else
    {
        r->SetVertexShader(nullptr);
        r->SetFVF(D3DFVF_XYZ);
    }
    r->GetDevice()->SetIndices(m_IndexBuffer);
    // The stride of 12 bytes is one vertex: three floats of position.
    r->GetDevice()->SetStreamSource(0, m_VertexBuffer, 0, 12);
    return true;
}

void SHADOW_VOLUME::DrawAll()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || m_IndexCount < 3)
        return;
    r->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_VertexCount), 0, UINT(m_IndexCount / 3));
    ++r->m_DrawCallCount;
}

// Starts behind the caps, so it needs the sides stored as one run directly after them, as point
// volumes leave them. Directional volumes mix both and keep a side count of 0, so nothing is drawn
// for them.
void SHADOW_VOLUME::DrawSides()
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice() || m_SideIndexCount < 3)
        return;
    r->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_VertexCount), UINT(m_CapIndexCount),
                                         UINT(m_SideIndexCount / 3));
    ++r->m_DrawCallCount;
}

bool SHADOW_VOLUME::Render()
{
    if (m_Disabled || !g_Renderer)
        return true;
    BeginStencilShadowPass();
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER && !MeshNeedsFixedFunction(m_Mesh);
    BindBuffers(shaderPath);
    if (g_Renderer->GetCaps().StencilCaps & D3DSTENCILCAPS_TWOSIDED)
    {
        // Depth-fail together with the caps in DrawAll gives right counts even with the camera
        // inside the volume, so no camera test is needed here.
        SetStencilShadowFaces(STENCIL_SHADOW_TWO_SIDED | STENCIL_SHADOW_DEPTH_FAIL);
        DrawAll();
    }
    else
    {
        SetStencilShadowFaces(STENCIL_SHADOW_DEPTH_FAIL);
        DrawAll();
        SetStencilShadowFaces(STENCIL_SHADOW_DEPTH_FAIL | STENCIL_SHADOW_SECOND_PASS);
        DrawAll();
    }
    EndStencilShadowPass();
    return true;
}

// ---- SHADOW_CASTER_LIST ----

SHADOW_CASTER_LIST::~SHADOW_CASTER_LIST()
{
    // This body runs before the members are destroyed, so the volumes still exist while the holder
    // drops its pointer.
    if (m_Holder)
        m_Holder->ForgetCasterList(this);
}

void SHADOW_CASTER_LIST::AddNodeTree(SCENE_NODE* node, DYNAMIC_LIGHT* light)
{
    if (!node)
        return;
    MESH* mesh = node->GetMesh();
    if (mesh && !(mesh->m_Flags & MESH_FLAG_NO_SHADOW))
    {
        // The node is recorded even when no volume can be built for it. Nothing checks for
        // duplicates, so adding the same tree twice lists its nodes twice.
        m_Nodes.Append(node);
        // Skinning comes before the update because the volume is built from the mesh's positions.
        if ((mesh->m_Flags & MESH_FLAG_SKINNED) && g_Renderer)
            g_Renderer->SkinMesh(mesh);
        // The list takes ownership only of a volume that was built; otherwise the unique_ptr
        // deletes it here.
        auto volume = std::make_unique<POINT_SHADOW_VOLUME>();
        if (volume->Update(node, light, false))
            m_Volumes.Append(volume.release());
    }
    // Children are visited even when this node has no mesh or its mesh casts no shadow.
    for (int i = 0; i < node->GetChildCount(); ++i)
        AddNodeTree(node->GetChild(i), light);
}

SHADOW_VOLUME* SHADOW_CASTER_LIST::FindVolume(const SCENE_NODE* node) const
{
    for (SHADOW_VOLUME* volume : m_Volumes)
        if (volume && volume->m_Node == node)
            return volume;
    return nullptr;
}
