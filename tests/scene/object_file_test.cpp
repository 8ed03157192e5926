/*
 * Saves small node trees to bytes with ObjectFileBytes, reads them back and checks what comes
 * through. Most tests go straight from those bytes to LoadFromBytes; the sharing test loads one
 * named file twice through a stream, and the stock objects come from files on disk. The tests for
 * bad input patch or cut the saved bytes first and expect a null result. Every test declares its
 * SCENE_STATE_RESET first, so it is destroyed last, after the trees and the meshes they hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "scene/bone_node.h"
#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "scene/mesh_node.h"
#include "scene/progressive_mesh.h"
#include "scene/sample_objects.h"
#include "scene_test_support.h"
#include "tests/support/temp_folder.h"

using namespace scene_test;

namespace
{

// A tree of every kind: group root, keyed mesh, mesh node with two levels,
// bone with a child bone, light, camera.
std::unique_ptr<SCENE_NODE> BuildTree()
{
    // Only the root has an owning pointer here. The children are made with new and handed to the
    // tree through SetParent.
    auto root = std::make_unique<GROUP_NODE>();
    root->SetName("Root");
    root->SetPosition(VECTOR3(1, 2, 3));
    root->m_WorldScale = VECTOR3(2, 2, 2);
    // A unit quaternion, since 0.36 + 0.64 = 1, with distinct parts, so swapped components would
    // show in the comparison after loading.
    root->m_Quaternion = QUATERNION(0, 0.6f, 0, 0.8f);

    auto* keyed = new KEYED_MESH_NODE();
    keyed->SetName("Body");
    keyed->AddMesh(MakeMesh(BuildBoxGeometry).release(), 0.0f);
    keyed->SetParent(root.get());

    auto* levels = new MESH_NODE();
    levels->SetName("Levels");
    levels->AddLevel(MakeMesh(SphereGeometry).release());
    levels->AddLevel(MakeMesh(BuildBoxGeometry).release());
    levels->SetParent(root.get());

    auto* bone = new BONE_NODE();
    bone->SetName("Hip");
    bone->m_BoneFlags = BONE_FLAG_SKIN;
    bone->m_Length = 0.5f;
    // The offset moves down by one, so its inverse, which the loaded bone holds as m_BindMatrix,
    // moves up by one. The position set next comes back as m_RestPosition.
    bone->m_BoneOffset.SetTranslation(0, -1, 0);
    bone->SetPosition(VECTOR3(0, 1, 0));
    bone->SetParent(root.get());
    auto* knee = new BONE_NODE();
    knee->SetParent(bone); // no name

    auto* light = new LIGHT_NODE();
    light->m_Kind = NODE_KIND_LIGHT;
    light->SetName("Lamp");
    // The 7 is the range that the round trip reads back from m_Light.Range.
    light->SetPoint(VECTOR3(0, 3, 0), 7.0f, {1, 0.5f, 0.25f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0);
    light->m_Multiplier = 2.0f;
    light->SetParent(root.get());

    auto* camera = new CAMERA_NODE();
    camera->m_Kind = NODE_KIND_CAMERA;
    camera->SetName("Eye");
    camera->SetParent(root.get());
    return root;
}

// Replaces the first occurrence of a 4-byte value.
void PatchInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    // Overwrites four bytes at the caller's offset, in the machine's own byte order. There is no
    // bounds check, so offset + 4 must lie within the buffer. The copy also works at unaligned
    // offsets such as 5.
    std::memcpy(bytes.data() + offset, &value, 4);
}

} // namespace

TEST(OBJECT_FILE, EveryKindRoundTrips)
{
    SCENE_STATE_RESET reset;
    auto tree = BuildTree();
    const auto bytes = ObjectFileBytes(*tree);
    auto loaded = LoadFromBytes(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->HasKind(NODE_KIND_GROUP));
    EXPECT_EQ(loaded->m_Position, VECTOR3(1, 2, 3));
    EXPECT_EQ(loaded->m_WorldScale, VECTOR3(2, 2, 2));
    EXPECT_EQ(loaded->m_Quaternion, QUATERNION(0, 0.6f, 0, 0.8f));
    // Five direct children: mesh, levels, bone, light and camera. The second bone hangs under the
    // first and is not counted here.
    ASSERT_EQ(loaded->GetChildCount(), 5);

    // Saved as "Body" and looked up as "body": finding a node by name ignores case.
    auto* keyed = dynamic_cast<KEYED_MESH_NODE*>(FindNodeByName(loaded.get(), "body"));
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(keyed->GetMesh());
    // Six sides of two triangles each.
    EXPECT_EQ(keyed->GetMesh()->GetFaceCount(), 12);
    auto* levels = dynamic_cast<MESH_NODE*>(FindNodeByName(loaded.get(), "Levels"));
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->GetLevelCount(), 2);
    // Level meshes carry no counted reference. Keyed meshes do, one for each node that shares
    // them.
    EXPECT_EQ(levels->GetLevel(0)->GetReferenceCount(), 0);

    auto* bone = dynamic_cast<BONE_NODE*>(FindNodeByName(loaded.get(), "Hip"));
    ASSERT_TRUE(bone);
    EXPECT_EQ(bone->m_BoneFlags, BONE_FLAG_SKIN);
    EXPECT_EQ(bone->m_RestPosition, VECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(bone->m_BindMatrix.m[3][1], 1.0f); // the inverse of the offset
    ASSERT_EQ(bone->GetChildCount(), 1);
    // A node that was never given a name reports this one after loading.
    EXPECT_STREQ(bone->GetChild(0)->GetName(), "UNNAMED");

    auto* light = dynamic_cast<LIGHT_NODE*>(FindNodeByName(loaded.get(), "Lamp"));
    ASSERT_TRUE(light);
    EXPECT_FLOAT_EQ(light->m_Light.Range, 7.0f);
    EXPECT_FLOAT_EQ(light->m_Multiplier, 2.0f);
    auto* camera = dynamic_cast<CAMERA_NODE*>(FindNodeByName(loaded.get(), "Eye"));
    ASSERT_TRUE(camera);
    // BuildTree sets neither the focus range nor the field of view, so these are the values of a
    // camera left untouched.
    EXPECT_FLOAT_EQ(camera->GetFocusRange(), 10.0f);
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 0.0f);

    // Saved again, the file is the same.
    EXPECT_EQ(ObjectFileBytes(*loaded), bytes);
}

TEST(OBJECT_FILE, VersionsAndTags)
{
    SCENE_STATE_RESET reset;
    auto tree = BuildTree();
    auto bytes = ObjectFileBytes(*tree);
    // The version is the four-byte integer at offset 5. The rest of the file stays the same, so
    // the version alone decides whether it loads.
    for (int32_t version : {0, 3, 5})
    {
        PatchInt(bytes, 5, version);
        auto loaded = LoadFromBytes(bytes, "v.obj");
        EXPECT_TRUE(loaded) << version;
    }
    // One above the highest version accepted in the loop.
    PatchInt(bytes, 5, 6);
    EXPECT_FALSE(LoadFromBytes(bytes));
    // A valid version goes back in first, so that the changed tag byte is the only reason left to
    // refuse the file.
    PatchInt(bytes, 5, 5);
    bytes[1] = 'X';
    EXPECT_FALSE(LoadFromBytes(bytes));
    EXPECT_FALSE(LoadFromBytes({}));
}

TEST(OBJECT_FILE, SameFileSharesKeyedMeshes)
{
    SCENE_STATE_RESET reset;
    auto tree = BuildTree();
    const auto bytes = ObjectFileBytes(*tree);
    MESH_COPY_STREAM source("props");
    source.AddFile("chair.obj", bytes.data(), bytes.size());
    std::unique_ptr<SCENE_NODE> first(LoadObjectFile("chair.obj", &source, nullptr));
    std::unique_ptr<SCENE_NODE> second(LoadObjectFile("chair.obj", &source, nullptr));
    ASSERT_TRUE(first && second);
    // Plain pointers without a reference of their own: they stay valid only while one of the two
    // trees holds the mesh.
    MESH* a = FindNodeByName(first.get(), "Body")->GetMesh();
    MESH* b = FindNodeByName(second.get(), "Body")->GetMesh();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    // Level meshes are never shared.
    EXPECT_NE(FindNodeByName(first.get(), "Levels")->GetMesh(), FindNodeByName(second.get(), "Levels")->GetMesh());
    // Drops one of the two references. The second tree keeps the mesh alive, so it can still be
    // read through a.
    first.reset();
    EXPECT_EQ(a->GetReferenceCount(), 1);
    // Only the mesh of "Body" counts as shared; the two level meshes do not appear in this number.
    EXPECT_EQ(GetSharedMeshCount(), 1);
    // The last reference goes here and takes the mesh out of the shared set. From here on a and b
    // must not be used.
    second.reset();
    EXPECT_EQ(GetSharedMeshCount(), 0);
}

TEST(OBJECT_FILE, DifferentFilesUnderOneNameDoNotShare)
{
    SCENE_STATE_RESET reset;
    auto tree = BuildTree();
    const auto boxBytes = ObjectFileBytes(*tree);
    auto* keyed = dynamic_cast<KEYED_MESH_NODE*>(FindNodeByName(tree.get(), "Body"));
    // The node's reference to the box has to be given back before the pointer is overwritten, or
    // the box would never be freed. The box version of the tree is already saved in boxBytes.
    keyed->m_Meshes[0]->ReleaseReference();
    keyed->m_Meshes[0] = MakeMesh(SphereGeometry).release();
    const auto sphereBytes = ObjectFileBytes(*tree);
    // The same source name and file name, different data.
    auto first = LoadFromBytes(boxBytes, "model.obj", "folder");
    // Both names match the first load while that tree is still alive, so sharing by name alone
    // would hand out the box again.
    auto second = LoadFromBytes(sphereBytes, "model.obj", "folder");
    ASSERT_TRUE(first && second);
    MESH* a = FindNodeByName(first.get(), "Body")->GetMesh();
    MESH* b = FindNodeByName(second.get(), "Body")->GetMesh();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetFaceCount(), 12);
    EXPECT_GT(b->GetFaceCount(), 12);
}

TEST(OBJECT_FILE, NoShadowNamesAndChildFailures)
{
    SCENE_STATE_RESET reset;
    {
        // A single mesh node serves as the root of the file; it need not be a group.
        KEYED_MESH_NODE teeth;
        teeth.m_Kind = NODE_KIND_KEYED_MESH;
        teeth.SetName("TeethUpper");
        teeth.AddMesh(MakeMesh(BuildBoxGeometry).release(), 0.0f);
        auto loaded = LoadFromBytes(ObjectFileBytes(teeth), "teeth.obj");
        ASSERT_TRUE(loaded);
        // The test sets no flag itself, only the node's name.
        EXPECT_TRUE(loaded->GetMesh()->m_Flags & MESH_FLAG_NO_SHADOW);
    }
    // A child whose own load fails: the group fails, the light goes on.
    for (const bool lightParent : {false, true})
    {
        std::unique_ptr<SCENE_NODE> parent;
        if (lightParent)
        {
            parent = std::make_unique<LIGHT_NODE>();
            parent->m_Kind = NODE_KIND_LIGHT;
        }
        else
            parent = std::make_unique<GROUP_NODE>();
        auto* child = new GROUP_NODE();
        child->SetParent(parent.get());
        // Three levels are needed: the mesh node fails to load, which makes the group above it
        // fail, and that failed group is the child the outer parent has to deal with.
        auto* grandchild = new MESH_NODE();
        grandchild->SetParent(child);
        auto bytes = ObjectFileBytes(*parent);
        // Cut the file inside the grandchild's header, so that its load fails.
        const int32_t meshKind = NODE_KIND_MESH;
        // The grandchild is the only mesh node in the tree, so its kind word is found by searching
        // for those four bytes.
        auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(&meshKind),
                              reinterpret_cast<const uint8_t*>(&meshKind) + 4);
        ASSERT_NE(at, bytes.end());
        // Keeps the kind word and 152 bytes after it. With the word at offset 100, the file ends
        // at 256.
        bytes.resize(size_t(at - bytes.begin()) + 4 + 88 + 64);
        auto loaded = LoadFromBytes(bytes, lightParent ? "light.obj" : "group.obj");
        EXPECT_EQ(bool(loaded), lightParent);
    }
}

TEST(OBJECT_FILE, LightsAndCamerasRefuseChildrenOfUnknownKind)
{
    SCENE_STATE_RESET reset;
    // The casts give both values one type, which the braced list needs for its element type to be
    // deduced.
    for (const uint32_t parentKind : {uint32_t(NODE_KIND_LIGHT), uint32_t(NODE_KIND_CAMERA)})
    {
        for (const uint32_t childKind : {uint32_t(NODE_KIND_GROUP), 0x01u, 0x100u, 0x200u})
        {
            std::unique_ptr<SCENE_NODE> parent;
            if (parentKind == NODE_KIND_LIGHT)
                parent = std::make_unique<LIGHT_NODE>();
            else
                parent = std::make_unique<CAMERA_NODE>();
            parent->m_Kind = parentKind;
            auto* child = new GROUP_NODE();
            child->SetParent(parent.get());
            auto bytes = ObjectFileBytes(*parent);
            // The child list: a count of one, then the child's kind word.
            const uint32_t list[2] = {1, NODE_KIND_GROUP};
            // Searching for both words together avoids stopping at a kind word that has no count
            // of one before it.
            auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(list),
                                  reinterpret_cast<const uint8_t*>(list) + sizeof list);
            ASSERT_NE(at, bytes.end());
            // Skips the count and replaces only the kind word. The child's remaining data is still
            // that of a group.
            std::memcpy(&*(at + 4), &childKind, 4);
            auto loaded = LoadFromBytes(bytes, "parent.obj");
            // For the group kind the patch writes back the value already there, so the file is
            // unchanged and must load. The other three kinds must make the whole parent fail.
            EXPECT_EQ(bool(loaded), childKind == NODE_KIND_GROUP) << parentKind << " " << childKind;
            if (loaded)
            {
                EXPECT_EQ(loaded->GetChildCount(), 1);
            }
        }
    }
}

TEST(OBJECT_FILE, DeepNestingIsRefused)
{
    SCENE_STATE_RESET reset;
    auto root = std::make_unique<GROUP_NODE>();
    SCENE_NODE* node = root.get();
    // With the root this makes a chain of 401 nodes, each the only child of the one above. The
    // test does not pin down the exact limit, only that this depth exceeds it.
    for (int i = 0; i < 400; ++i)
    {
        auto* child = new GROUP_NODE();
        child->SetParent(node);
        node = child;
    }
    EXPECT_FALSE(LoadFromBytes(ObjectFileBytes(*root)));
}

TEST(OBJECT_FILE, StockObjectsAreOneMetreAcross)
{
    SCENE_STATE_RESET reset;
    TEMP_FOLDER folder;
    ASSERT_TRUE(WriteStockObjects(folder.Path().string().c_str()));
    for (int i = 0; i < 3; ++i)
    {
        const std::string bytes = folder.ReadFile(STOCK_OBJECT_NAMES[i]);
        ASSERT_FALSE(bytes.empty());
        auto node = LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), STOCK_OBJECT_NAMES[i]);
        ASSERT_TRUE(node) << STOCK_OBJECT_NAMES[i];
        MESH* mesh = node->GetMesh();
        ASSERT_TRUE(mesh);
        EXPECT_NEAR(mesh->m_BoxMax.x - mesh->m_BoxMin.x, 1.0f, 1e-5f);
        EXPECT_NEAR(mesh->m_BoxMax.y - mesh->m_BoxMin.y, 1.0f, 1e-5f);
        EXPECT_NEAR(mesh->m_BoxMax.z - mesh->m_BoxMin.z, 1.0f, 1e-5f);
        // Opposite limits add up to zero, so the shape is centred in height as well as one unit
        // tall.
        EXPECT_NEAR(mesh->m_BoxMax.y + mesh->m_BoxMin.y, 0.0f, 1e-5f);
        // Closed shapes with outward faces: the centre is behind every face.
        mesh->ComputeFacePlanes();
        for (const PLANE& plane : mesh->m_FacePlanes)
            EXPECT_LT(plane.DistanceTo(VECTOR3(0, 0, 0)), 0.0f) << STOCK_OBJECT_NAMES[i];
        // A ray from outside hits the front face one half metre from the centre.
        VECTOR3 end(0.0f, 0.0f, 5.0f);
        // Starts far beyond the length of the ray, so that the first hit counts as nearer.
        float distance = 1e30f;
        // With an identity world matrix the ray's coordinates are also those of the mesh.
        node->m_WorldMatrix.SetIdentity();
        // The end point goes in at z = 5 and comes back as the hit point. The ray starts at z =
        // -5, so it meets the near side at -0.5, not the far side at 0.5.
        EXPECT_TRUE(node->IntersectRay(VECTOR3(0.0f, 0.01f, -5.0f), end, distance, RAY_FRONT_FACES, nullptr, nullptr));
        EXPECT_NEAR(end.z, -0.5f, 0.02f);
    }
}

TEST(OBJECT_FILE, ProgressiveMeshLevelsLoad)
{
    SCENE_STATE_RESET reset;
    MESH_GEOMETRY geometry;
    BuildGridGeometry(geometry, 6, 2.0f);
    std::unique_ptr<MESH> source(CreateMeshFromGeometry(geometry));
    auto* progressive = new PROGRESSIVE_MESH();
    auto bytes = ChunkBytes(*source);
    MESH_COPY_STREAM chunks("c");
    chunks.AddFile("c", bytes.data(), bytes.size());
    chunks.OpenFile("c");
    // The qualified call runs the plain MESH reader, which fills the progressive mesh from the
    // chunk of an ordinary one.
    ASSERT_TRUE(progressive->MESH::ReadMeshChunk(nullptr, chunks, &chunks));
    progressive->m_Flags |= MESH_FLAG_PROGRESSIVE;
    progressive->m_HasSplitLists = true;
    // Build runs on one split list per vertex, so the array is sized after the vertices are read
    // and before Build is called.
    progressive->m_SplitLists.resize(size_t(progressive->GetVertexCount()));
    ASSERT_EQ(progressive->Build(), 1);
    // With no records at all, the comparison of counts after loading would prove nothing.
    EXPECT_GT(progressive->GetRecordCount(), 0);
    MESH_NODE node;
    // Hands the mesh to the node. The plain pointer stays usable below because the node lives
    // until the test ends.
    node.AddLevel(progressive);
    auto loaded = LoadFromBytes(ObjectFileBytes(node), "pm.obj");
    ASSERT_TRUE(loaded);
    auto* read = dynamic_cast<PROGRESSIVE_MESH*>(loaded->GetMesh());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetRecordCount(), progressive->GetRecordCount());
    EXPECT_FLOAT_EQ(read->GetDetail(), 1.0f);
    // At detail 1 every face is active.
    EXPECT_EQ(read->GetActiveFaceCount(), read->GetFaceCount());
}
