// Meshes on a real (headless) graphics device: buffers from the device,
// textures through the renderer's cache, skinning into dynamic buffers.
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "render/renderer.h"
#include "scene/mesh_node.h"
#include "scene/sample_objects.h"
#include "scene_test_support.h"
#include "tests/support/tga_writer.h"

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

// A skinned triangle read from a chunk, each corner on bone 0 alone.
std::unique_ptr<MESH> MakeSkinnedTriangle()
{
    std::vector<SKIN_ENTRY> entries(3);
    for (SKIN_ENTRY& entry : entries)
    {
        entry.m_InfluenceCount = 1;
        entry.m_Weights[0] = 1.0f;
    }
    return MakeSkinnedMesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, entries, 1);
}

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

// A corner shared by a small right-angled face and a large sliver: the
// recomputed normal weighs each face by its angle at the corner, not by its
// area, so the right-angled face leads.
TEST_F(DEVICE_MESH_TEST, RecomputedNormalsWeighFacesByTheirCornerAngle)
{
    auto mesh = MakeMesh([](MESH_GEOMETRY& g) {
        const VECTOR3 n(0.0f, 1.0f, 0.0f);
        g.AddVertex(VECTOR3(0, 0, 0), n, 0, 0);
        g.AddVertex(VECTOR3(1, 0, 0), n, 1, 0);
        g.AddVertex(VECTOR3(0, 1, 0), n, 0, 1);
        g.AddVertex(VECTOR3(0, 10, 1), n, 1, 1);
        g.AddVertex(VECTOR3(0, 10, -1), n, 0, 1);
        g.AddTriangle(0, 1, 2); // area 0.5, right angle at 0, normal +z
        g.AddTriangle(0, 3, 4); // area 10, angle 2 atan(0.1) at 0, normal -x
    });
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->RecomputeNormals(), 1);
    const float right = 1.5707963f, sliver = 2.0f * std::atan(0.1f);
    VECTOR3 expected(-sliver, 0.0f, right);
    expected.Normalise();
    const uint8_t* vertices = mesh->LockVerticesReadOnly();
    ASSERT_NE(vertices, nullptr);
    const VECTOR3 corner = mesh->GetVertexNormal(vertices, 0);
    const VECTOR3 alone = mesh->GetVertexNormal(vertices, 1);
    mesh->UnlockVertices();
    EXPECT_NEAR(corner.x, expected.x, 1e-4f);
    EXPECT_NEAR(corner.y, expected.y, 1e-4f);
    EXPECT_NEAR(corner.z, expected.z, 1e-4f);
    EXPECT_NEAR(alone.z, 1.0f, 1e-5f);
}

// Mesh textures follow the renderer's compression switch: compressed while
// it is on, as they are by default, and as stored once it is cleared.
TEST_F(DEVICE_MESH_TEST, MeshTexturesFollowTheRenderersCompressionSwitch)
{
    if (!g_Renderer->m_Dxt1Textures)
        GTEST_SKIP() << "no compressed textures on this device";
    auto textureFormat = [](const char* name) {
        MESH_GEOMETRY geometry;
        BuildBoxGeometry(geometry);
        geometry.m_TextureName = name;
        std::unique_ptr<MESH> built(CreateMeshFromGeometry(geometry));
        const std::vector<uint8_t> chunk = ChunkBytes(*built);
        const std::string picture = MakeSolidTestTga(8, 8, 0xFF804020u);
        MESH_COPY_STREAM source("files");
        source.AddFile("chunk", chunk.data(), chunk.size());
        source.AddFile(name, picture.data(), picture.size());
        MESH mesh;
        if (!source.OpenFile("chunk") || !mesh.ReadMeshChunk(nullptr, source, &source) ||
            mesh.m_Textures.GetCount() != 1 || !mesh.m_Textures[0])
            return D3DFMT_UNKNOWN;
        return mesh.m_Textures[0]->GetFormat();
    };
    ASSERT_TRUE(g_Renderer->m_Dxt1Compression);
    EXPECT_EQ(textureFormat("packed.tga"), D3DFMT_DXT1);
    g_Renderer->m_Dxt1Compression = false;
    const D3DFORMAT plain = textureFormat("plain.tga");
    EXPECT_NE(plain, D3DFMT_DXT1);
    EXPECT_NE(plain, D3DFMT_UNKNOWN);
}

// A skinned mesh with tangents gets its tangent stream back after a reset as
// it was made: one tangent per vertex, filled with the rest tangents.
TEST_F(DEVICE_MESH_TEST, ResetRestoresTheTangentStreamAsMade)
{
    auto mesh = MakeSkinnedTriangle();
    ASSERT_TRUE(mesh);
    if (!mesh->CanHaveTangentBuffer())
        GTEST_SKIP() << "no tangent stream on this device";
    mesh->CreateTangentVertexBuffer();
    mesh->OnLostDevice();
    ASSERT_TRUE(mesh->OnResetDevice());
    ASSERT_TRUE(mesh->m_TangentBuffer);
    D3DVERTEXBUFFER_DESC description = {};
    mesh->m_TangentBuffer->GetDesc(&description);
    EXPECT_EQ(description.Size, 3u * 12u);
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(mesh->m_TangentBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)) && data);
    const auto* tangents = static_cast<const float*>(data);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VECTOR3(tangents[3 * i], tangents[3 * i + 1], tangents[3 * i + 2]), VECTOR3(1, 0, 0)) << i;
    mesh->m_TangentBuffer->Unlock();
}

// The scaled positions of a skinned mesh are its skinned positions as they
// are (world space, already scaled): asking for them scaled makes them
// present and leaves them unchanged, however often it is asked.
TEST_F(DEVICE_MESH_TEST, SkinnedMeshesScaledPositionsAreTheirSkinnedPositions)
{
    auto mesh = MakeSkinnedTriangle();
    ASSERT_TRUE(mesh);
    mesh->BuildScaledPositions(VECTOR3(2, 2, 2));
    mesh->BuildScaledPositions(VECTOR3(2, 2, 2));
    EXPECT_TRUE(mesh->m_HasScaledPositions);
    ASSERT_NE(mesh->GetScaledPositions(), nullptr);
    EXPECT_EQ(mesh->GetScaledPositions(), mesh->GetPositions());
    EXPECT_EQ(mesh->GetScaledPositions()[1], VECTOR3(0, 1, 0));
}

// The environment texture goes onto every mesh of a tree as a sphere-mapped
// layer of each subset, and the most recent one comes off again with its
// texture.
TEST_F(DEVICE_MESH_TEST, EnvironmentTextureLayersComeAndGoOverATree)
{
    if (!CanGenerateSphereMapCoordinates())
        GTEST_SKIP() << "no sphere-map coordinates on this device";
    MESH_NODE root;
    root.AddLevel(MakeMesh(BuildBoxGeometry).release());
    auto* child = new MESH_NODE();
    child->AddLevel(MakeMesh(SphereGeometry).release());
    root.GetChildren().Append(child);
    const std::string picture = MakeSolidTestTga(8, 8, 0xFF8080FFu);
    MESH_COPY_STREAM source("files");
    source.AddFile("shine.tga", picture.data(), picture.size());
    std::vector<std::vector<TEXTURE_LAYER>> before;
    std::vector<int> textures;
    for (MESH* mesh : {root.GetMesh(), child->GetMesh()})
    {
        textures.push_back(mesh->m_Textures.GetCount());
        for (MESH_SUBSET* subset : mesh->m_Subsets)
            before.push_back(subset->m_Layers);
    }

    EXPECT_EQ(root.AddEnvironmentTexture("shine.tga", &source), 2);
    for (MESH* mesh : {root.GetMesh(), child->GetMesh()})
    {
        const int index = mesh->m_Textures.GetCount() - 1;
        EXPECT_STREQ(mesh->GetTextureName(index), "shine.tga");
        for (MESH_SUBSET* subset : mesh->m_Subsets)
            EXPECT_EQ(subset->m_Layers.back(), (TEXTURE_LAYER{TEXTURE_LAYER_SPHERE_MAP, index, 0}));
    }

    EXPECT_EQ(root.RemoveEnvironmentTexture(), 2);
    std::vector<std::vector<TEXTURE_LAYER>> after;
    std::vector<int> texturesAfter;
    for (MESH* mesh : {root.GetMesh(), child->GetMesh()})
    {
        texturesAfter.push_back(mesh->m_Textures.GetCount());
        for (MESH_SUBSET* subset : mesh->m_Subsets)
            after.push_back(subset->m_Layers);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(texturesAfter, textures);
    EXPECT_EQ(g_Renderer->FindTexture("shine.tga"), nullptr); // its last reference went
    EXPECT_EQ(root.RemoveEnvironmentTexture(), 0);
}
