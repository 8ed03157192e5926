// The recursive drawing of scene-node trees: transforms, levels of detail,
// culling, skinning, the bone palette, the translucent queue, node markers,
// the highlight outline and the object drawing outside the world.
#include "core/file_reader.h"

#include "render/node_drawing.h"

#include <algorithm>
#include <cmath>

#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/renderer.h"
#include "render/shadow_passes.h"
#include "scene/bone_node.h"
#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "scene/mesh.h"
#include "scene/mesh_node.h"
#include "scene/scene_node.h"
#include "scene/skinning.h"

// ---- shared helpers ----

void SetTransposedVertexConstants(int start, const MATRIX& matrix)
{
    // After transposing, each of the four registers holds a column of the matrix, so a shader can
    // form an output component with one dot product. Without a device nothing is sent.
    if (!g_Renderer || !g_Renderer->GetDevice())
        return;
    MATRIX t = matrix;
    t.Transpose();
    g_Renderer->GetDevice()->SetVertexShaderConstantF(UINT(start), &t.m[0][0], 4);
}

void SetTextureTransformFlags(int stage, DWORD flags)
{
    RENDERER* r = g_Renderer;
    // The range test comes before the stage is used as an index. The record changes only when the
    // device accepted the value, so a refused value is tried again on the next call.
    if (!r || stage < 0 || stage >= STATE_CACHE_STAGES || r->m_TextureTransformFlags[stage] == flags)
        return;
    if (r->GetDevice() && SUCCEEDED(r->GetDevice()->SetTextureStageState(DWORD(stage),
                                                                         D3DTSS_TEXTURETRANSFORMFLAGS, flags)))
        r->m_TextureTransformFlags[stage] = flags;
}

// The result is source plus destination, so a further pass adds its light to what is already
// drawn.
void SetAdditiveBlending()
{
    g_Renderer->SetSrcBlend(D3DBLEND_ONE);
    g_Renderer->SetDestBlend(D3DBLEND_ONE);
    g_Renderer->SetAlphaBlendEnable(TRUE);
}

// Lets through the pixels whose stencil value is 0. KEEP for all three outcomes leaves the mask
// intact, so several passes can test against it.
void SetStencilTestForLitPixels()
{
    RENDERER* r = g_Renderer;
    r->SetStencilEnable(TRUE);
    r->SetStencilRef(0);
    r->SetStencilFunc(D3DCMP_EQUAL);
    r->SetStencilPass(D3DSTENCILOP_KEEP);
    r->SetStencilZFail(D3DSTENCILOP_KEEP);
    r->SetStencilFail(D3DSTENCILOP_KEEP);
}

bool MeshNeedsFixedFunction(const MESH* mesh)
{
    return mesh && (mesh->m_Flags & MESH_DRAW_FIXED_ONLY) != 0;
}

bool MeshIsTranslucent(const MESH* mesh)
{
    return mesh && (mesh->m_Flags & MESH_DRAW_TRANSLUCENT) != 0;
}

TEXTURE* GetLayerTexture(MESH* mesh, int index)
{
    return mesh ? mesh->m_Textures.GetAt(index) : nullptr;
}

// ---- trees ----

bool RENDERER::DrawNodeTree(SCENE_NODE* node, uint32_t flags)
{
    // Clears the per-tree records that DrawNode fills on its way down, then starts from an
    // identity matrix and unit scale. The palette has to be empty because bones append to it.
    if (!node)
        return false;
    m_TransformChanged = false;
    m_LastNodeVisible = 0;
    g_BonePalette.Reset();
    m_TriangleCount = 0;
    const bool drawn = DrawNode(node, MATRIX(), VECTOR3(1, 1, 1), flags);
    // DrawNode turns this mark into m_TransformChanged, so it is cleared after the walk, on the
    // root alone. UpdateNodeTree leaves it set, so a drawing that follows an update still sees it.
    node->m_Kind &= ~uint32_t(NODE_KIND_POSE_WRITTEN);
    return drawn;
}

bool RENDERER::UpdateNodeTree(SCENE_NODE* node)
{
    if (!node)
        return false;
    m_TransformChanged = false;
    m_LastNodeVisible = 0;
    g_BonePalette.Reset();
    m_TriangleCount = 0;
    // DrawNode skins meshes in this kind of walk and not while drawing, so the update has to come
    // before DrawNodeTree if the drawn vertices are to follow the pose.
    return DrawNode(node, MATRIX(), VECTOR3(1, 1, 1), DRAW_UPDATE_ONLY | DRAW_CHILDREN);
}

bool RENDERER::DrawNodeTreeUnculled(SCENE_NODE* node)
{
    return DrawNodeTree(node, DRAW_NO_CULLING | DRAW_CHILDREN);
}

bool RENDERER::SkinMesh(MESH* mesh)
{
    // The leading colons pick the free function; without them the method would call itself.
    g_SkinningSettings.m_FrameNumber = m_FrameNumber;
    return ::SkinMesh(mesh);
}

// One light is enough: it must be enabled, visible and have object shadows on, and one of its
// caster lists must hold the node with a volume that is not disabled. DrawNode uses this to keep
// nodes outside the view in play.
bool RENDERER::NodeCastsShadow(SCENE_NODE* node) const
{
    if (!m_WorldLights)
        return false;
    for (DYNAMIC_LIGHT* light : *m_WorldLights)
    {
        if (!light || !light->m_Enabled || !light->m_Visible || !light->m_ObjectShadows)
            continue;
        for (SHADOW_CASTER_LIST* list : light->m_CasterLists)
        {
            if (!list || !list->m_Nodes.Contains(node))
                continue;
            SHADOW_VOLUME* volume = list->FindVolume(node);
            if (volume && !volume->m_Disabled)
                return true;
        }
    }
    return false;
}

namespace
{
// A line marker of three axes, or one line, in the node's world space.
struct MARKER_VERTEX
{
    // The field order has to match the vertex format set in DrawMarker: position, diffuse,
    // specular, one coordinate pair, which is 12 + 4 + 4 + 8 = 28 bytes.
    float x, y, z;
    D3DCOLOR diffuse;
    D3DCOLOR specular;
    float u, v;
};
static_assert(sizeof(MARKER_VERTEX) == 28);

void DrawMarker(RENDERER& r, SCENE_NODE* node, const VECTOR3 tips[3], int tipCount, D3DCOLOR tipColour)
{
    IDirect3DDevice9* device = r.GetDevice();
    if (!device || !r.SetWorldTransformFromNode(node))
        return;
    // Vertex 0 stays at the node's origin and is white, so a line blends from white to the tip
    // colour.
    MARKER_VERTEX vertices[4] = {};
    vertices[0].diffuse = 0xFFFFFFFFu;
    for (int i = 0; i < tipCount; ++i)
    {
        vertices[i + 1] = {tips[i].x, tips[i].y, tips[i].z, tipColour, 0, 0, 0};
    }
    // The strip returns to the origin after each tip: 0-1, 1-0, 0-2, 2-0, 0-3, 3-0 are six lines
    // from seven indices. A single tip uses the first line alone.
    const uint16_t indices[7] = {0, 1, 0, 2, 0, 3, 0};
    const DWORD specular = r.m_SpecularEnable;
    r.SetTexture(nullptr, 0);
    r.SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r.SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    r.DisableStagesFrom(1);
    r.SetAlphaBlendEnable(FALSE);
    r.SetLighting(FALSE);
    r.SetSpecularEnable(FALSE);
    r.SetVertexShader(nullptr);
    r.SetPixelShader(nullptr);
    r.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    const UINT lines = tipCount == 1 ? 1u : 6u;
    device->DrawIndexedPrimitiveUP(D3DPT_LINESTRIP, 0, UINT(tipCount + 1), lines, indices, D3DFMT_INDEX16,
                                   vertices, sizeof(MARKER_VERTEX));
    // Specular returns to its saved value, whereas lighting and blending are switched on whatever
    // they were before.
    r.SetLighting(TRUE);
    r.SetSpecularEnable(specular);
    r.SetAlphaBlendEnable(TRUE);
}

void DrawAxesMarker(RENDERER& r, SCENE_NODE* node, D3DCOLOR tipColour)
{
    const float m = r.m_MarkerSize;
    const VECTOR3 tips[3] = {{m, 0, 0}, {0, m, 0}, {0, 0, m}};
    DrawMarker(r, node, tips, 3, tipColour);
}
} // namespace

// Handles one node by the first kind that matches, then its children. The matrix comes in as the
// parent's, and the scale is multiplied by the node's own before it is handed down. With
// DRAW_UPDATE_ONLY the walk brings transforms, skins and the palette up to date without drawing.
// Returning false leaves out the node's whole subtree.
bool RENDERER::DrawNode(SCENE_NODE* node, const MATRIX& matrix, const VECTOR3& scale, uint32_t flags)
{
    if (!node)
        return false;
    MATRIX M = matrix;
    VECTOR3 S;
    node->m_Scale.MultiplyComponents(S, scale);

    // The transform step shared by every kind; false when the node's world
    // matrix cannot be computed.
    auto transformStep = [&](bool clearMovedBit) {
        // The lambda changes this call's copy of flags, so once a node is out of date its
        // descendants are recomputed as well, but its siblings are not. m_TransformChanged belongs
        // to the renderer and stays set for the rest of the tree.
        if (flags & DRAW_RECOMPUTE)
            return UpdateNodeWorldTransform(node, M, S);
        if (node->m_TransformFlags & TRANSFORM_OUT_OF_DATE)
        {
            flags |= DRAW_RECOMPUTE;
            m_TransformChanged = true;
            return UpdateNodeWorldTransform(node, M, S);
        }
        if (clearMovedBit && (node->m_TransformFlags & TRANSFORM_MOVED))
        {
            node->m_TransformFlags &= ~TRANSFORM_MOVED;
            m_TransformChanged = true;
        }
        HandDownKeptTransform(node, M);
        return true;
    };

    const uint32_t kind = node->m_Kind;
    if (kind & (NODE_KIND_MESH | NODE_KIND_KEYED_MESH | NODE_KIND_OWN_DRAW))
    {
        MESH* mesh = node->GetMesh();
        // While queueing is on, translucent meshes are put aside; a walk with DRAW_TRANSLUCENT
        // draws them directly, or they would be queued again.
        if (m_QueueTranslucent && !(flags & (DRAW_TRANSLUCENT | DRAW_UPDATE_ONLY)) && MeshIsTranslucent(mesh))
        {
            QueueTranslucentNode(node, M);
        }
        else
        {
            if (!transformStep(false))
                return false;
            if (kind & NODE_KIND_POSE_WRITTEN)
                m_TransformChanged = true;
            if (kind & NODE_KIND_MESH)
            {
                // The distance needs the world matrix, so the level is chosen after the transform
                // step. The mesh is fetched again because the choice can change it.
                const VECTOR3 position = node->m_WorldMatrix.GetTranslation();
                const float distance = PointDistance(m_CameraPosition, position);
                const float fieldOfView = m_Camera ? m_Camera->m_FieldOfView : m_FieldOfView;
                static_cast<MESH_NODE*>(node)->SelectLevel(distance, fieldOfView);
                mesh = node->GetMesh();
            }
            bool visible = NodeInFrustum(node, node->m_WorldMatrix, S);
            if (flags & DRAW_NO_CULLING)
                visible = true;
            // A shadow caster outside the view still counts as drawn, so its skin is kept up to
            // date too.
            const bool casts = NodeCastsShadow(node);
            bool draw = casts || visible;
            // Skinning is put off while the mesh is not to be drawn: a change just marks it. If a
            // figure moves out of view and then stands still, the first update that finds it
            // visible sees the mark and skins it, although nothing changed in that frame.
            if (mesh && (mesh->m_Flags & MESH_DRAW_SKINNED))
            {
                if (!draw)
                {
                    if (m_TransformChanged)
                        mesh->m_Flags |= MESH_DRAW_SKIN_OUT_OF_DATE;
                }
                else if (flags & DRAW_UPDATE_ONLY)
                {
                    const bool pending = (mesh->m_Flags & MESH_DRAW_SKIN_OUT_OF_DATE) != 0;
                    mesh->m_Flags &= ~MESH_DRAW_SKIN_OUT_OF_DATE;
                    if (m_TransformChanged || pending)
                        SkinMesh(mesh);
                }
            }
            if (draw && !(flags & DRAW_UPDATE_ONLY))
            {
                const bool skinned = mesh && (mesh->m_Flags & MESH_DRAW_SKINNED);
                // Skinned vertices are already in world space, so the node's matrix must not be
                // applied a second time.
                if (skinned)
                {
                    if (m_Device)
                        m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_Identity));
                }
                else if (!SetWorldTransformFromNode(node))
                    return false;
                if (mesh)
                    DrawMeshForFlags(*this, node, mesh, flags);
                else if (kind & NODE_KIND_OWN_DRAW)
                {
                    // Lighting passes use the lit callback, with a null light for the base pass
                    // and the current light otherwise; a plain pass uses the other callback. A
                    // callback that is not set is skipped.
                    if ((flags & (DRAW_BASE_LIGHT | DRAW_LIGHT)) && m_NodeOperations.m_DrawLit)
                        m_NodeOperations.m_DrawLit(node, (flags & DRAW_BASE_LIGHT) ? nullptr : m_CurrentLight,
                                                   m_Camera);
                    else if (!(flags & (DRAW_BASE_LIGHT | DRAW_LIGHT)) && m_NodeOperations.m_Draw)
                        m_NodeOperations.m_Draw(node, m_Camera);
                }
            }
        }
    }
    else if (kind & NODE_KIND_GROUP)
    {
        if (!transformStep(true))
            return false;
        if (kind & NODE_KIND_POSE_WRITTEN)
            m_TransformChanged = true;
        if (m_ShowNodeMarkers && !(flags & DRAW_UPDATE_ONLY))
            DrawAxesMarker(*this, node, 0xFF0000FFu);
    }
    else if (kind & NODE_KIND_BONE)
    {
        if (!transformStep(false))
            return false;
        if (kind & NODE_KIND_POSE_WRITTEN)
            m_TransformChanged = true;
        BONE_NODE* bone = static_cast<BONE_NODE*>(node);
        // Palette entries follow the order of the walk, so adding or moving a skin bone in the
        // tree shifts the entries after it. Bones without the flag take no entry.
        if (bone->m_BoneFlags & BONE_FLAG_SKIN)
        {
            MATRIX entry;
            bone->GetPaletteMatrix(entry);
            g_BonePalette.Append(entry);
        }
        if (m_ShowNodeMarkers && !(flags & DRAW_UPDATE_ONLY))
        {
            if (bone->m_BoneFlags & BONE_FLAG_SKIN)
            {
                const VECTOR3 tip(-bone->m_Length, 0, 0);
                DrawMarker(*this, node, &tip, 1, 0xFFFFFFFFu);
            }
            else if (bone->m_BoneFlags & (BONE_FLAG_MARKER_A | BONE_FLAG_MARKER_B))
                DrawAxesMarker(*this, node, (bone->m_BoneFlags & BONE_FLAG_MARKER_A) ? 0xFFFF0000u : 0xFF00FF00u);
        }
    }
    else if (kind & (NODE_KIND_PARTICLE_EFFECT | NODE_KIND_SELF_DRAW))
    {
        if (kind & NODE_KIND_BILLBOARD)
        {
            // The node's rotation is later combined with its parent's, so the parent's is divided
            // out first: camera * inverse(parent) * parent gives the camera's rotation again.
            // Translation and scale are removed before inverting, so that just the turning is
            // undone.
            MATRIX rotation = m_CameraRotation;
            if (node->m_Parent)
            {
                MATRIX inverse = node->m_Parent->m_WorldMatrix;
                inverse.SetTranslation(0, 0, 0);
                inverse.NormaliseRows();
                inverse.InvertAffine();
                rotation = m_CameraRotation * inverse;
            }
            node->SetRotation(rotation);
        }
        else if (kind & NODE_KIND_CAMERA_ROWS)
        {
            // Rows 0 and 2 follow the camera while row 1 keeps the node's own axis. The rotation
            // is written directly, so the change has to be marked by hand.
            node->m_Rotation.SetRow(0, m_CameraRotation.GetRow(0));
            node->m_Rotation.SetRow(2, m_CameraRotation.GetRow(2));
            node->MarkChanged();
        }
        else
            node->MarkChanged();
        SetWorldTransformFromNode(node);
        // Unlike meshes, these nodes are queued without a test for translucency.
        if (m_QueueTranslucent && !(flags & (DRAW_TRANSLUCENT | DRAW_UPDATE_ONLY)))
            QueueTranslucentNode(node, M);
        else
        {
            if (!transformStep(false))
                return false;
            // Left out of the per-light passes, or the effect would be drawn again for each light.
            if (!(flags & (DRAW_UPDATE_ONLY | DRAW_LIGHT)))
            {
                // Particles advance by the frame time as part of being drawn. Setting
                // m_HoldDrawnEffects freezes them while they are still drawn.
                if ((kind & NODE_KIND_PARTICLE_EFFECT) && m_NodeOperations.m_UpdateParticles && !m_HoldDrawnEffects)
                    m_NodeOperations.m_UpdateParticles(node, m_FrameTime);
                if (m_NodeOperations.m_Draw)
                    m_NodeOperations.m_Draw(node, m_Camera);
            }
        }
    }
    else if (kind & NODE_KIND_SELF_DRAW_PLACED)
    {
        SetWorldTransformFromNode(node);
        if (!transformStep(false))
            return false;
        if (!(flags & DRAW_UPDATE_ONLY) && m_NodeOperations.m_Draw)
            m_NodeOperations.m_Draw(node, m_Camera);
    }
    else if (!transformStep(false))
        return false;

    // The children's results are ignored, so a child that fails drops its own subtree and its
    // siblings are still handled.
    if (flags & DRAW_CHILDREN)
        for (int i = 0; i < node->GetChildCount(); ++i)
            DrawNode(node->GetChild(i), M, S, flags);
    return true;
}

void RENDERER::QueueTranslucentNode(SCENE_NODE* node, const MATRIX& matrix)
{
    VECTOR3 centre;
    MESH* mesh = node->GetMesh();
    if (!mesh)
        centre = node->m_Position;
    else if (node->m_Kind & NODE_KIND_WORLD_SPACE)
        centre = VECTOR3(0, 0, 0);
    else
    {
        // Puts the centre of the mesh's sphere into the world by the node's rotation and position,
        // then the parent's matrix. A centre of (0, 1, 0) on an unrotated node at (5, 0, 0) under
        // an identity matrix gives (5, 1, 0).
        MATRIX local = node->m_Rotation;
        local.SetTranslation(node->m_Position);
        TransformPoint(centre, mesh->m_SphereCentre, local * matrix);
    }
    VECTOR3 view;
    TransformPoint(view, centre, m_View);
    TRANSLUCENT_NODE record;
    record.m_ViewPosition[0] = view.x;
    record.m_ViewPosition[1] = view.y;
    record.m_ViewPosition[2] = view.z;
    // The record copies the transform as it is now, so a later change to the node does not alter
    // it. The parent's matrix is stored too, since it exists just during this walk.
    record.m_Position = node->m_Position;
    record.m_Rotation = node->m_Rotation;
    record.m_Scale = node->m_Scale;
    record.m_TransformFlags = node->m_TransformFlags | TRANSFORM_CHANGED;
    record.m_ParentMatrix = matrix;
    record.m_Node = node;
    record.m_Entry = m_CurrentEntry;
    m_TranslucentQueue.push_back(record);
}

// ---- outline ----

bool RENDERER::DrawNodeSolid(SCENE_NODE* node, D3DCOLOR colour)
{
    // Most states are set on the device directly, past the renderer's setters. The renderer's
    // records therefore keep the earlier values, and the end of the method can restore from them.
    if (!node || !m_Device)
        return false;
    // Direct3D's usual mode culls counter-clockwise faces; culling the clockwise ones leaves the
    // far side of the enlarged shape, which shows as a rim where it sticks out. Without culling
    // the mode stays as it is.
    if (m_CullMode != D3DCULL_NONE)
        m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    for (DWORD stage = 1; stage < 8; ++stage)
    {
        m_Device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_Device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m_Device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    const DWORD fvfBefore = m_FVF;
    const VECTOR3 origin = node->m_WorldMatrix.GetTranslation();
    // The enlargement grows with distance so that the rim does not thin out on screen: 8 units
    // away gives 1.1, 40 units away gives 1.5.
    const float s = 1.0f + 0.0125f * PointDistance(m_CameraPosition, origin);
    // The node and its descendants, each enlarged about the node's position.
    std::vector<SCENE_NODE*> pending{node};
    while (!pending.empty())
    {
        SCENE_NODE* current = pending.back();
        pending.pop_back();
        // Pushed in reverse, so the first child is taken from the stack first. This happens before
        // the mesh test, so a node without a mesh still passes its children on.
        for (int i = current->GetChildCount() - 1; i >= 0; --i)
            pending.push_back(current->GetChild(i));
        MESH* mesh = current->GetMesh();
        if (!mesh || !mesh->m_VertexBuffer)
            continue;
        MATRIX scaling;
        scaling.SetScaling(VECTOR3(s, s, s));
        MATRIX world;
        // Skinned vertices are in world space, so they are moved to the origin, scaled and moved
        // back: with the origin at x = 10 and a scale of 1.1, x = 12 becomes 12.2. Other meshes
        // are scaled in their own space before the world matrix.
        if (mesh->m_Flags & MESH_DRAW_SKINNED)
        {
            // Scale about the node's world position.
            MATRIX toOrigin, back;
            toOrigin.SetTranslation(-origin);
            back.SetTranslation(origin);
            world = toOrigin * scaling * back;
        }
        else
            world = scaling * current->m_WorldMatrix;
        m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(world));
        SetFVF(mesh->GetBufferFormat());
        // The index buffer is built on demand; a mesh that still has none is passed over.
        if (!mesh->m_IndexBuffer)
            mesh->BuildIndexBuffer();
        if (!mesh->m_IndexBuffer)
            continue;
        m_Device->SetIndices(mesh->m_IndexBuffer);
        m_Device->SetStreamSource(0, mesh->m_VertexBuffer, 0, UINT(mesh->m_VertexStride));
        m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->m_MinimumIndex),
                                       UINT(mesh->m_ActiveVertexCount), 0, UINT(mesh->GetFaceCount()));
        ++m_DrawCallCount;
    }
    if (m_FVF != fvfBefore)
        m_Device->SetFVF(m_FVF);
    m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_NodeIdentity));
    // Everything changed above goes back to what the records say.
    m_Device->SetRenderState(D3DRS_ZWRITEENABLE, m_ZWriteEnable);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        m_Device->SetTextureStageState(stage, D3DTSS_COLOROP, m_ColourOp[stage]);
        m_Device->SetTextureStageState(stage, D3DTSS_COLORARG1, m_ColourArg1[stage]);
        m_Device->SetTextureStageState(stage, D3DTSS_ALPHAOP, m_AlphaOp[stage]);
        m_Device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, m_AlphaArg1[stage]);
    }
    m_Device->SetRenderState(D3DRS_TEXTUREFACTOR, m_TextureFactor);
    m_Device->SetVertexShader(m_VertexShader);
    m_Device->SetPixelShader(m_PixelShader);
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, m_AlphaBlendEnable);
    m_Device->SetRenderState(D3DRS_CULLMODE, m_CullMode);
    return true;
}

// ---- objects outside the world ----

void RENDERER::DrawObjectTree(SCENE_NODE* node)
{
    // Uses the world matrices as they stand and computes none, so a walk such as
    // DrawNodeTreeUnculled has to run first, as DrawObjectPreview does.
    if (!node || !m_Device)
        return;
    MESH* mesh = node->GetMesh();
    if (mesh)
    {
        if (!(mesh->m_Flags & MESH_DRAW_SKINNED))
            m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(node->m_WorldMatrix));
        const bool additive = mesh->m_AdditiveValue != 0.0f;
        DrawMeshTexturePass(node, additive, true);
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        DrawObjectTree(node->GetChild(i));
}

// Draws the tree twice: first with the four light slots empty, which also brings the world
// matrices up to date, then a texture pass lit by one point light made from the arguments. Depth,
// specular and light slots are saved before and put back after.
bool RENDERER::DrawObjectPreview(SCENE_NODE* node, const float position[4], float range, const float diffuse[4],
                                 const float ambient[4], const float specular[4])
{
    if (!node || !m_Device)
        return false;
    const DWORD zEnable = m_ZEnable, zWrite = m_ZWriteEnable, specularEnable = m_SpecularEnable;
    LIGHT_NODE* lights[4];
    for (int i = 0; i < 4; ++i)
        lights[i] = m_LightSlots[i];
    SetZEnable(TRUE);
    SetZWriteEnable(TRUE);
    SetSpecularEnable(FALSE);
    for (int i = 0; i < 4; ++i)
        EnableLightSlot(i, nullptr);
    DrawNodeTreeUnculled(node);

    LIGHT_NODE light;
    auto colour = [](const float* c) { return D3DCOLORVALUE{c[0], c[1], c[2], c[3]}; };
    light.SetPoint(VECTOR3(position[0], position[1], position[2]), range, colour(diffuse), colour(specular),
                   colour(ambient), 1.0f, 0.0f, 0.0f);
    SetSpecularEnable(TRUE);
    EnableLightSlot(0, &light);
    SetLightSlot(0, &light);
    DrawObjectTree(node);

    m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_NodeIdentity));
    SetZWriteEnable(zWrite);
    SetZEnable(zEnable);
    SetSpecularEnable(specularEnable);
    // The preview light is a local object, so slot 0 must let go of it before the method returns.
    // Each slot is emptied first and then gets its saved light, which may be null.
    for (int i = 0; i < 4; ++i)
    {
        EnableLightSlot(i, nullptr);
        EnableLightSlot(i, lights[i]);
    }
    return true;
}
