#include "scene/sample_objects.h"

#include <memory>
#include <new>
#include <string>

#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"

const char* const STOCK_OBJECT_NAMES[3] = {"metresphere.obj", "metrecylinder.obj", "metrebox.obj"};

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
    MESH* mesh = CreateMeshFromGeometry(geometry);
    if (!mesh)
        return nullptr;
    auto* node = new (std::nothrow) KEYED_MESH_NODE();
    if (!node)
    {
        mesh->ReleaseReference();
        return nullptr;
    }
    node->SetName(nodeNames[index]);
    node->AddMesh(mesh, 0.0f);
    return node;
}

bool WriteStockObjects(const char* folder)
{
    bool all = true;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<SCENE_NODE> node(BuildStockObject(i));
        const std::string path = std::string(folder ? folder : ".") + "/" + STOCK_OBJECT_NAMES[i];
        if (!node || !SaveObjectFileAt(node.get(), path.c_str()))
            all = false;
    }
    return all;
}
