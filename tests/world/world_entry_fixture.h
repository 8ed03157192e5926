#pragma once
// The query tests' fixture: the query world loaded by the real loader.
#include <string>

#include "scene/mesh_builder.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_entry_world.h"
#include "world/world_collision.h"
#include "world/world_entry.h"
#include "world_test_support.h"

inline std::unique_ptr<WORLD> LoadQueryTestWorld()
{
    return LoadTestWorld(WriteTestWorldFile(MakeQueryTestWorld()));
}

// A box mesh from the mesh builder, stretched over lo..hi, so that the
// object-file writer has vertex data to write.
inline MESH* MakeBuiltBoxMesh(const VECTOR3& lo, const VECTOR3& hi)
{
    MESH_GEOMETRY g;
    BuildBoxGeometry(g);
    const VECTOR3 centre = (lo + hi) * 0.5f, size = hi - lo;
    for (VECTOR3& p : g.m_Positions)
        p = centre + VECTOR3(p.x * size.x, p.y * size.y, p.z * size.z);
    return CreateMeshFromGeometry(g);
}

// Writes a tree with the object-file writer and reads it back with the
// object-file reader; null when either refuses it.
inline std::unique_ptr<SCENE_NODE> RoundTripObjectFile(SCENE_NODE& tree, const char* name)
{
    TEMP_FOLDER folder;
    if (!SaveObjectFileAt(&tree, (folder.Path() / name).string().c_str()))
        return nullptr;
    const std::string bytes = folder.ReadFile(name);
    MESH_COPY_STREAM source("objects");
    source.AddFile(name, bytes.data(), bytes.size());
    std::unique_ptr<SCENE_NODE> loaded(LoadObjectFile(name, &source, nullptr));
    if (loaded)
        UpdateTreeWorldTransforms(loaded.get(), true);
    return loaded;
}

// The crate as loaded from its object file: a root at `position` with two
// box meshes set 5 units away from it (the larger 1 unit, the smaller half
// a unit across, both standing on the root's height or 1 above it).
inline std::unique_ptr<SCENE_NODE> LoadCrate(const VECTOR3& position)
{
    auto root = MakeGroupNode(position);
    MakeMeshNode(MakeBuiltBoxMesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), {5, 0, 0}, root.get());
    MakeMeshNode(MakeBuiltBoxMesh({-0.25f, 0, -0.25f}, {0.25f, 0.5f, 0.25f}), {5, 1, 0}, root.get());
    UpdateTreeWorldTransforms(root.get(), true);
    return RoundTripObjectFile(*root, "crate.obj");
}

// Every test starts and ends with an empty exclusion list.
class WORLD_QUERY_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearQueryExclusions();
        LOG_CAPTURE log;
        m_World = LoadQueryTestWorld();
        ASSERT_TRUE(m_World) << log.m_Text;
        ASSERT_TRUE(m_World->GetOctreeRoot());
    }
    void TearDown() override
    {
        ClearQueryExclusions();
        SetWorldOptions(0);
        SetPlayerCollisionShape(nullptr);
    }
    std::unique_ptr<WORLD> m_World;
};
