/*
 * Builds small object trees in memory and saves them as object files. Geometry is filled in first,
 * turned into a mesh by CreateMeshFromGeometry, then wrapped by MakeKeyedMeshNode, which also
 * absorbs a null mesh, so a failed step comes out as a null tree. The build functions hand the
 * caller a tree to delete; the write functions hold theirs in a unique_ptr and free it after
 * saving.
 */
#include "scene/sample_objects.h"

#include <memory>
#include <new>
#include <string>

#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"

const char* const STOCK_OBJECT_NAMES[3] = {"metresphere.obj", "metrecylinder.obj", "metrebox.obj"};

SCENE_NODE* MakeKeyedMeshNode(MESH* mesh, const char* name)
{
    if (!mesh)
        return nullptr;
    auto* node = new (std::nothrow) KEYED_MESH_NODE();
    if (!node)
    {
        mesh->ReleaseReference();
        return nullptr;
    }
    node->SetName(name);
    node->AddMesh(mesh, 0.0f);
    return node;
}

SCENE_NODE* BuildStockObject(int index)
{
    static const char* const nodeNames[3] = {"metresphere", "metrecylinder", "metrebox"};
    if (index < 0 || index > 2)
        return nullptr;
    MESH_GEOMETRY geometry;
    if (index == 0)
        BuildSphereGeometry(geometry, 16, 12);
    else if (index == 1)
        BuildCylinderGeometry(geometry, 16);
    else
        BuildBoxGeometry(geometry);
    return MakeKeyedMeshNode(CreateMeshFromGeometry(geometry), nodeNames[index]);
}

bool WriteStockObjects(const char* folder)
{
    bool all = true;
    for (int i = 0; i < 3; ++i)
    {
        // The tree is freed at the end of each pass. A failure clears the result but the loop goes
        // on, so the remaining files are still attempted.
        std::unique_ptr<SCENE_NODE> node(BuildStockObject(i));
        const std::string path = std::string(folder ? folder : ".") + "/" + STOCK_OBJECT_NAMES[i];
        if (!node || !SaveObjectFileAt(node.get(), path.c_str()))
            all = false;
    }
    return all;
}

const char* const MARKER_OBJECT_NAME = "platformarrow.obj";

namespace
{

// A four-sided pyramid 0.3 m across whose tip is the origin, base below it.
void BuildArrowHeadGeometry(MESH_GEOMETRY& out)
{
    const float half = 0.15f, depth = 0.3f;
    const VECTOR3 tip(0.0f, 0.0f, 0.0f);
    const VECTOR3 base[4] = {
        {-half, -depth, -half}, {half, -depth, -half}, {half, -depth, half}, {-half, -depth, half}};
    for (int side = 0; side < 4; ++side)
    {
        const VECTOR3& a = base[side];
        const VECTOR3& b = base[(side + 1) % 4];
        VECTOR3 normal = CrossProduct(a - tip, b - tip);
        // Outward: away from the pyramid's axis.
        const VECTOR3 middle = (a + b) * 0.5f;
        // The tip is the origin, so each side's plane passes through it and a dot product with the
        // full midpoint would be zero. Dropping y leaves the direction away from the axis. For
        // side 0 the cross product is (0, -0.045, 0.09) and the midpoint gives (0, 0, -0.15); the
        // dot is negative, so the normal flips to point out and up.
        if (DotProduct(normal, VECTOR3(middle.x, 0.0f, middle.z)) < 0.0f)
            normal = normal * -1.0f;
        normal.Normalise();
        const int i0 = out.AddVertex(tip, normal, 0.5f, 0.0f);
        const int i1 = out.AddVertex(a, normal, 0.0f, 1.0f);
        const int i2 = out.AddVertex(b, normal, 1.0f, 1.0f);
        out.AddTriangle(i0, i1, i2);
    }
    const VECTOR3 down(0.0f, -1.0f, 0.0f);
    int corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = out.AddVertex(base[k], down, k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
    out.AddTriangle(corners[0], corners[1], corners[2]);
    out.AddTriangle(corners[0], corners[2], corners[3]);
}
} // namespace

SCENE_NODE* BuildPlatformArrow()
{
    // The unit box squashed into a slab whose top is y = 0.
    MESH_GEOMETRY platform;
    BuildBoxGeometry(platform);
    // The box spans y from -0.5 to 0.5, which this maps to -0.02 and 0.
    for (VECTOR3& p : platform.m_Positions)
        p = VECTOR3(p.x, p.y * 0.02f - 0.01f, p.z);
    platform.m_Diffuse[0] = 0.2f;
    platform.m_Diffuse[1] = 0.8f;
    platform.m_Diffuse[2] = 0.3f;
    std::unique_ptr<SCENE_NODE> root(MakeKeyedMeshNode(CreateMeshFromGeometry(platform), "platformarrow"));
    if (!root)
        return nullptr;
    MESH_GEOMETRY head;
    BuildArrowHeadGeometry(head);
    head.m_Diffuse[0] = 0.9f;
    head.m_Diffuse[1] = 0.8f;
    head.m_Diffuse[2] = 0.1f;
    SCENE_NODE* arrow = MakeKeyedMeshNode(CreateMeshFromGeometry(head), "ArrowHead");
    if (!arrow)
        return nullptr;
    arrow->m_Position = VECTOR3(0.0f, 1.0f, 0.0f);
    // From here the root owns the arrow and deletes it with itself, so releasing the root hands
    // over both nodes.
    arrow->SetParent(root.get());
    return root.release();
}

bool WritePlatformArrow(const char* folder)
{
    std::unique_ptr<SCENE_NODE> node(BuildPlatformArrow());
    const std::string path = std::string(folder ? folder : ".") + "/" + MARKER_OBJECT_NAME;
    return node && SaveObjectFileAt(node.get(), path.c_str()) != 0;
}
