// Feeds arbitrary bytes to the object-file loader, then exercises whatever
// tree it built: bounds, a ray, a pose, a second load sharing its meshes,
// and writing it back. Particle-effect nodes are made as in the player.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/file_reader.h"
#include "core/memory_stream.h"
#include "objects/particle_effect.h"
#include "scene/mesh_cache.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Particle nodes are read as the player reads them (no renderer: no buffer, no texture).
    SetParticleNodeFactory(CreateParticleNode);
    MESH_COPY_STREAM source("fuzz");
    source.AddFile("input.obj", data, size);
    std::unique_ptr<SCENE_NODE> node(LoadObjectFile("input.obj", &source, nullptr));
    if (node)
    {
        std::unique_ptr<SCENE_NODE> again(LoadObjectFile("input.obj", &source, nullptr));
        VECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        node->AccumulateBounds(MATRIX(), VECTOR3(1, 1, 1), min, max, 0);
        ComputeHierarchyBounds(node.get(), min, max);
        VECTOR3 end(0, 0, 10);
        float distance = FLT_MAX;
        node->IntersectRay(VECTOR3(0, 0, -10), end, distance, RAY_BOTH_SIDES, nullptr, nullptr);
        node->IntersectsSphere(VECTOR3(0, 0, 0), 1.0f, 0);
        if (POSE* pose = CreatePoseFromHierarchy(node.get()))
            pose->ApplyToNodes();
        MEMORY_STREAM out;
        node->Save(out);
    }
    node.reset();
    ResetSharedMeshCache();
    return 0;
}
