// Meshes on a real (headless) graphics device: buffers from the device,
// textures through the renderer's cache, skinning into dynamic buffers.
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/renderer.h"
#include "scene/mesh_node.h"
#include "scene/sample_objects.h"
#include "scene_test_support.h"

using namespace scene_test;

namespace
{

class DEVICE_MESH_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DestroyGlobalRenderer();
        RENDERER* renderer = CreateGlobalRenderer();
        if (!renderer->CreateDevice(nullptr, 64, 64, 0x605))
            GTEST_SKIP() << "no graphics device";
    }
    void TearDown() override { DestroyGlobalRenderer(); }

    SCENE_STATE_RESET m_Reset;
};

} // namespace

TEST_F(DEVICE_MESH_TEST, StockObjectLoadsIntoDeviceBuffers)
{
    std::unique_ptr<SCENE_NODE> built(BuildStockObject(0));
    const auto bytes = ObjectFileBytes(*built);
    built.reset();
    auto node = LoadFromBytes(bytes, "metresphere.obj");
    ASSERT_TRUE(node);
    MESH* mesh = node->GetMesh();
    ASSERT_TRUE(mesh && mesh->m_VertexBuffer);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(mesh->m_VertexBuffer->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, g_Renderer->GetDevice());
    device->Release();
    EXPECT_EQ(mesh->m_VertexBuffer->GetPool(), D3DPOOL_MANAGED);
    EXPECT_TRUE(mesh->BuildIndexBuffer());
    // The material is the renderer's shared record.
    EXPECT_NE(mesh->m_Material, &mesh->m_OwnMaterial);
    // Written back from the device buffer and read again, the mesh is the same.
    auto again = LoadFromBytes(ObjectFileBytes(*node), "again.obj");
    ASSERT_TRUE(again);
    MESH* copy = again->GetMesh();
    ASSERT_EQ(copy->GetVertexCount(), mesh->GetVertexCount());
    ASSERT_EQ(copy->GetFaceCount(), mesh->GetFaceCount());
    for (int i = 0; i < mesh->GetVertexCount(); ++i)
        EXPECT_EQ(copy->GetPositions()[i], mesh->GetPositions()[i]);
    EXPECT_EQ(copy->m_Subsets[0]->m_IndexCount, mesh->m_Subsets[0]->m_IndexCount);
}

TEST_F(DEVICE_MESH_TEST, MissingTexturesKeepTheirNames)
{
    MESH_GEOMETRY geometry;
    BuildBoxGeometry(geometry);
    geometry.m_TextureName = "textures\\nowhere.png";
    std::unique_ptr<MESH> mesh(CreateMeshFromGeometry(geometry));
    ASSERT_TRUE(mesh);
    auto copy = ReadChunk(ChunkBytes(*mesh));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->m_Textures.GetCount(), 1);
    // The renderer substitutes its blank texture; the chunk keeps the name.
    EXPECT_NE(copy->m_Textures[0], nullptr);
    EXPECT_STREQ(copy->GetTextureName(0), "textures\\nowhere.png");
}

TEST_F(DEVICE_MESH_TEST, SkinningWritesTheDynamicBuffer)
{
    MESH_GEOMETRY geometry;
    TriangleGeometry(geometry);
    std::vector<SKIN_ENTRY> entries(3);
    for (SKIN_ENTRY& entry : entries)
    {
        entry.m_InfluenceCount = 1;
        entry.m_Weights[0] = 1.0f;
    }
    geometry.m_Diffuse[0] = 0.25f;
    std::unique_ptr<MESH> mesh(CreateSkinnedMeshFromGeometry(geometry, entries));
    ASSERT_TRUE(mesh && mesh->m_VertexBuffer);
    EXPECT_EQ(mesh->m_VertexBuffer->GetPool(), D3DPOOL_DEFAULT);
    // Its colour, as the plain builder gives it, lights it (none would be black).
    ASSERT_TRUE(mesh->m_Material);
    EXPECT_FLOAT_EQ(mesh->m_Material->Diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(mesh->m_Material->Diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(mesh->m_Material->Ambient.b, 1.0f);
    // Its rest pose's sphere, as a loaded skinned mesh carries, for the queries' first stage.
    EXPECT_GT(mesh->m_SphereRadius, 0.5f);
    MATRIX bone;
    bone.SetTranslation(0, 0, 3);
    g_BonePalette.Append(bone);
    ASSERT_TRUE(SkinMesh(mesh.get()));
    EXPECT_EQ(mesh->GetPositions()[1], VECTOR3(0, 1, 3));
    // Lost and reset: the buffers come back empty and the next skinning refills them.
    mesh->OnLostDevice();
    EXPECT_EQ(mesh->m_VertexBuffer, nullptr);
    EXPECT_FALSE(SkinMesh(mesh.get()));
    ASSERT_TRUE(mesh->OnResetDevice());
    ASSERT_TRUE(SkinMesh(mesh.get()));
    const uint8_t* data = mesh->LockVerticesReadOnly();
    ASSERT_TRUE(data);
    EXPECT_EQ(mesh->GetVertexPosition(data, 2), VECTOR3(1, 0, 3));
    mesh->UnlockVertices();
}
