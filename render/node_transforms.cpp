// The renderer's work on scene nodes: the camera node, culling nodes by
// their bounding spheres, and node world transforms.
// The file sources come before the platform headers (see texture.cpp).
#include "core/file_reader.h"

#include <algorithm>

#include "render/camera_frustum.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"

bool RENDERER::SetCamera(CAMERA_NODE* camera)
{
    m_Camera = camera;
    if (!camera)
        return false;
    return SetCameraView(camera->m_Position, camera->m_Rotation, camera->m_Mode == CAMERA_MODE_ORTHOGRAPHIC,
                         camera->m_FieldOfView, camera->m_OrthographicScale);
}

bool RENDERER::NodeInFrustum(SCENE_NODE* node, const MATRIX& world, const VECTOR3& scale)
{
    m_LastNodeVisible = 0;
    if (!node)
        return false;
    VECTOR3 centre;
    float radius;
    if (node->m_Kind & (NODE_KIND_MESH | NODE_KIND_KEYED_MESH))
    {
        MESH* mesh = node->GetMesh();
        if (!mesh)
            return false;
        radius = mesh->m_SphereRadius;
        if (mesh->m_ReferenceNode)
            centre = mesh->m_ReferenceNode->m_WorldMatrix.GetTranslation();
        else
            TransformPoint(centre, mesh->m_SphereCentre, world);
    }
    else if ((node->m_Kind & NODE_KIND_OWN_DRAW) && m_NodeRadius)
    {
        radius = m_NodeRadius(node);
        TransformPoint(centre, VECTOR3(0, 0, 0), world);
    }
    else
        return false;
    radius *= std::max({scale.x, scale.y, scale.z});
    m_LastNodeVisible = SphereInFrustum(centre, radius) ? 1 : 0;
    return m_LastNodeVisible != 0;
}

// ---- node transforms ----

bool RENDERER::UpdateNodeWorldTransform(SCENE_NODE* node, MATRIX& matrix, const VECTOR3& scale)
{
    // The node computes its own matrix; a node already in world space also
    // resets the renderer's second identity, which the outline draw restores.
    if (!(node->m_Kind & NODE_KIND_DERIVED_TRANSFORM) && (node->m_Kind & NODE_KIND_WORLD_SPACE))
        m_NodeIdentity.SetIdentity();
    return node->UpdateWorldTransform(matrix, scale);
}

void RENDERER::HandDownKeptTransform(const SCENE_NODE* node, MATRIX& matrix) const
{
    // A node whose stored world matrix is kept hands its children what a
    // recomputation would: the world matrix without its own accumulated
    // scale, which each child takes again through its own scale. The stored
    // matrix carries that scale in its rows, so passing it on would apply a
    // parent's scale twice; rebuilding the rotation (rather than dividing the
    // scale out) also survives a zero scale.
    if (node->m_Kind & NODE_KIND_DERIVED_TRANSFORM)
    {
        MATRIX unscaled = node->m_WorldMatrix;
        MatrixMultiplyRotation(unscaled, node->m_Rotation, matrix);
        matrix = unscaled;
    }
    else
        matrix = node->m_WorldMatrix;
}

bool RENDERER::UpdateTreeBranch(SCENE_NODE* node, const MATRIX& incoming, const VECTOR3& incomingScale, bool force)
{
    MATRIX matrix = incoming;
    VECTOR3 scale;
    node->m_Scale.MultiplyComponents(scale, incomingScale);
    if (force || (node->m_TransformFlags & TRANSFORM_OUT_OF_DATE))
    {
        if (!UpdateNodeWorldTransform(node, matrix, scale))
            return false;
        force = true;
    }
    else
        HandDownKeptTransform(node, matrix);
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (!UpdateTreeBranch(node->GetChild(i), matrix, scale, force))
            return false;
    return true;
}

bool RENDERER::UpdateTreeTransforms(SCENE_NODE* node, bool force)
{
    if (!node)
        return false;
    return UpdateTreeBranch(node, MATRIX(), VECTOR3(1, 1, 1), force);
}

bool RENDERER::UpdateRootChain(SCENE_NODE* node, MATRIX& matrix, VECTOR3& scale)
{
    if (!node->m_Parent)
    {
        matrix.SetIdentity();
        scale = node->m_Scale;
        const BRANCH_WALK_MARK mark(*node);
        UpdateNodeWorldTransform(node, matrix, scale);
        return true;
    }
    const bool parentUpdated = UpdateRootChain(node->m_Parent, matrix, scale);
    VECTOR3 incoming = scale;
    incoming.MultiplyComponents(scale, node->m_Scale);
    if (parentUpdated || (node->m_TransformFlags & TRANSFORM_OUT_OF_DATE))
    {
        const BRANCH_WALK_MARK mark(*node);
        UpdateNodeWorldTransform(node, matrix, scale);
        return true;
    }
    return false;
}

bool RENDERER::UpdateNodeTransformFromRoot(SCENE_NODE* node)
{
    if (!node)
        return false;
    MATRIX matrix;
    VECTOR3 scale;
    return UpdateRootChain(node, matrix, scale);
}

bool RENDERER::SetWorldTransformFromNode(SCENE_NODE* node)
{
    if (!node || !m_Device)
        return false;
    if (node->m_Kind & NODE_KIND_DERIVED_TRANSFORM)
    {
        if (FAILED(m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(node->m_WorldMatrix))))
            return false;
        m_LastWorldInverse = node->m_WorldMatrix;
        m_LastWorldInverse.InvertAffine();
        TransformPoint(m_CameraInNodeSpace, m_CameraPosition, m_LastWorldInverse);
        return true;
    }
    if (node->m_Kind & NODE_KIND_WORLD_SPACE)
    {
        m_LastWorldInverse.SetIdentity();
        if (FAILED(m_Device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_Identity))))
            return false;
        m_CameraInNodeSpace = m_CameraPosition;
        return true;
    }
    return false;
}

bool RENDERER::SetLightSlot(int index, LIGHT_NODE* light)
{
    if (!light)
        return false;
    // A spot light shines along the node's forward axis.
    return SetLightSlot(index, light->m_Light, light->m_Rotation.GetRow(2));
}
