/*
 * Builds shadow volumes for small meshes under one light and checks their shape by counts of
 * vertices and indices. A test puts a mesh in a node, has its world matrix computed, then calls
 * Update, which extrudes the faces turned to the light into near and far caps joined by sides. The
 * light belongs to the fixture, so a test can move it between two updates and watch the global
 * build stamp to see whether the volume was made again. The last test works through
 * SHADOW_CASTER_LIST, which makes the volumes for a whole tree.
 */
#include "render_test_fixture.h"

#include <cstring>

#include "render/dynamic_light.h"
#include "render/shadow_passes.h"
#include "render/shadow_volume.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"

namespace
{
class SHADOW_VOLUME_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        // The light stands 10 above the origin with a range of 30. The hand-made meshes below lie
        // in the plane y = 0 and wind upwards, so they face it.
        m_Light.SetPoint(VECTOR3(0, 10, 0), 30, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    }

    // A mesh node (placed, world matrix computed) owning the mesh.
    std::unique_ptr<MESH_NODE> Node(MESH* mesh, const VECTOR3& position = VECTOR3(0, 0, 0))
    {
        auto node = std::make_unique<MESH_NODE>();
        node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        node->AddLevel(mesh);
        node->SetPosition(position);
        // Has to follow SetPosition: a node that is moved later needs this call again before the
        // volume can see the move.
        m_Renderer->UpdateTreeTransforms(node.get(), true);
        return node;
    }
    static MESH* Triangle()
    {
        MESH_GEOMETRY g;
        g.AddVertex({0, 0, 0}, {0, 1, 0}, 0, 0);
        g.AddVertex({0, 0, 1}, {0, 1, 0}, 0, 1);
        g.AddVertex({1, 0, 0}, {0, 1, 0}, 1, 0);
        // The edges (0,0,1) and (1,0,0) have the cross product (0,1,0), so this corner order turns
        // the face up to the light.
        g.AddTriangle(0, 1, 2);
        return CreateMeshFromGeometry(g);
    }
    static MESH* Grid(int cells)
    {
        MESH_GEOMETRY g;
        BuildGridGeometry(g, cells, 4.0f);
        return CreateMeshFromGeometry(g);
    }

    DYNAMIC_LIGHT m_Light;
};
} // namespace

// One lit face without neighbours: 3 corners, near and far, give 6 vertices; two caps give 6
// indices; 3 edges with two triangles each give 18; together 24.
TEST_F(SHADOW_VOLUME_TEST, FreeStandingTriangleMakesAClosedPrism)
{
    auto node = Node(Triangle());
    POINT_SHADOW_VOLUME volume;
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(volume.m_VertexCount, 6);
    EXPECT_EQ(volume.m_CapIndexCount, 6);
    EXPECT_EQ(volume.m_SideIndexCount, 18);
    EXPECT_EQ(volume.m_IndexCount, 24);
    EXPECT_FLOAT_EQ(m_Light.m_Reach, 30.0f);
    EXPECT_LT(volume.m_Box[0].y, -15.0f); // extruded down, away from the light
    // A face turned away from the light makes nothing to draw.
    m_Light.SetPosition(VECTOR3(0, -10, 0));
    m_Light.m_Light.Position = {0, -10, 0};
    // An empty volume still counts as success, so a caller must look at m_IndexCount to learn
    // whether there is anything to draw.
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(volume.m_IndexCount, 0);
}

TEST_F(SHADOW_VOLUME_TEST, RebuildsOnlyForChangesThatMatter)
{
    // A square of two triangles sharing an edge, facing the light: only
    // its four border edges get sides.
    MESH_GEOMETRY g;
    g.AddVertex({0, 0, 0}, {0, 1, 0}, 0, 0);
    g.AddVertex({0, 0, 1}, {0, 1, 0}, 0, 1);
    g.AddVertex({1, 0, 1}, {0, 1, 0}, 1, 1);
    g.AddVertex({1, 0, 0}, {0, 1, 0}, 1, 0);
    g.AddTriangle(0, 1, 2);
    g.AddTriangle(0, 2, 3);
    MESH* square = CreateMeshFromGeometry(g);
    ASSERT_NE(square, nullptr);
    // Entry k names the face across the edge from corner k to the next one, or -1 for none. The
    // shared edge 0-2 is the last edge of face 0 and the first of face 1.
    const int16_t neighbours[2][3] = {{-1, -1, 1}, {0, -1, -1}};
    for (int f = 0; f < 2; ++f)
        std::memcpy(square->m_Faces[size_t(f)].m_Neighbours, neighbours[f], sizeof neighbours[f]);
    auto node = Node(square);
    POINT_SHADOW_VOLUME volume;
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(volume.m_CapIndexCount, 2 * 6);
    EXPECT_EQ(volume.m_SideIndexCount, 4 * 6);
    const int32_t stamp = g_ShadowBuildStamp;
    // A shift of 0.005 and a new range do not cause a build. The next step brings the shift to
    // 0.025 from the built position, and that does.
    m_Light.m_Position.x += 0.005f;
    m_Light.m_Light.Range = 50;
    EXPECT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(g_ShadowBuildStamp, stamp);
    m_Light.m_Position.x += 0.02f;
    EXPECT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(g_ShadowBuildStamp, stamp + 1);
    // The node gets less leeway than the light: 0.001 is enough to build again once its matrix is
    // recomputed.
    node->SetPosition(VECTOR3(0, 0, 0.001f));
    m_Renderer->UpdateTreeTransforms(node.get(), true);
    EXPECT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_EQ(g_ShadowBuildStamp, stamp + 2);
    // A directional light is refused.
    m_Light.SetType(3);
    EXPECT_FALSE(volume.Update(node.get(), &m_Light, true));
}

TEST_F(SHADOW_VOLUME_TEST, LostDeviceLeavesNoStaleBuffers)
{
    auto node = Node(Triangle());
    POINT_SHADOW_VOLUME volume;
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, false));
    volume.OnLostDevice();
    EXPECT_EQ(volume.m_VertexBuffer, nullptr);
    EXPECT_EQ(volume.m_IndexBuffer, nullptr);
    EXPECT_EQ(volume.m_IndexCount, 0);
    volume.OnLostDevice(); // a second loss finds nothing to release
    EXPECT_TRUE(volume.OnResetDevice());
    // With the mesh forgotten, the next Update builds from scratch although neither node nor light
    // has changed.
    EXPECT_EQ(volume.m_Mesh, nullptr);
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, false));
    EXPECT_NE(volume.m_VertexBuffer, nullptr);
    EXPECT_EQ(volume.m_IndexCount, 24);
}

TEST_F(SHADOW_VOLUME_TEST, LargerMeshGetsLargerBuffers)
{
    KEYED_MESH_NODE node;
    node.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    MESH* small = Triangle();
    MESH* large = Grid(10);
    small->AddReference();
    large->AddReference();
    node.AddMesh(small, 0.0f);
    node.AddMesh(large, 1.0f);
    m_Renderer->UpdateTreeTransforms(&node, true);
    // A value between the keys 0 and 1 selects the first mesh, so the buffers start out sized for
    // a small volume and must grow later.
    node.m_Value = 0.5f;
    POINT_SHADOW_VOLUME volume;
    ASSERT_TRUE(volume.Update(&node, &m_Light, false));
    EXPECT_EQ(volume.m_VertexCount, 6);
    node.m_Value = 5.0f; // the last mesh: 200 faces
    ASSERT_TRUE(volume.Update(&node, &m_Light, false));
    EXPECT_GE(volume.m_BufferFaces, 200);
    // The grid has 10 * 10 * 2 = 200 faces, and each takes six vertices of its own, three near and
    // three far.
    EXPECT_EQ(volume.m_VertexCount, 6 * 200);
    EXPECT_EQ(volume.m_CapIndexCount, 6 * 200);
}

TEST_F(SHADOW_VOLUME_TEST, LargeVolumesUseWideIndices)
{
    auto node = Node(Grid(80)); // 12,800 faces: 76,800 volume vertices
    POINT_SHADOW_VOLUME volume;
    m_Light.m_Position.Set(0, 100, 0);
    ASSERT_TRUE(volume.Update(node.get(), &m_Light, true));
    ASSERT_GT(volume.m_VertexCount, 65536);
    EXPECT_TRUE(volume.m_Index32);
    // The caps lie at the start of the buffer, so this many 4-byte entries end with the far cap of
    // the last face. The index expected there is 76,797, which 16 bits would cut to 11,261.
    std::vector<uint32_t> indices(size_t(volume.m_CapIndexCount));
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(volume.m_IndexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)));
    std::memcpy(indices.data(), data, indices.size() * 4);
    volume.m_IndexBuffer->Unlock();
    // The far cap of the last face names the last vertices: no wrap.
    EXPECT_EQ(indices.back(), uint32_t(volume.m_VertexCount - 3));
}

TEST_F(SHADOW_VOLUME_TEST, CasterListRecordsTheMeshesOfATree)
{
    GROUP_NODE root;
    root.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    auto* a = new MESH_NODE;
    a->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    a->AddLevel(Triangle());
    a->SetParent(&root);
    auto* b = new MESH_NODE;
    b->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    b->AddLevel(Triangle());
    b->GetMesh()->m_Flags |= MESH_FLAG_NO_SHADOW;
    b->SetParent(&root);
    m_Renderer->UpdateTreeTransforms(&root, true);
    SHADOW_CASTER_LIST list;
    // The world matrices must be ready by now. The flag on the mesh of b keeps that node out of
    // both arrays, and a lookup for it gives null.
    list.AddNodeTree(&root, &m_Light);
    EXPECT_EQ(list.m_Nodes.GetCount(), 1);
    ASSERT_EQ(list.m_Volumes.GetCount(), 1);
    EXPECT_EQ(list.FindVolume(a), list.m_Volumes[0]);
    EXPECT_EQ(list.FindVolume(b), nullptr);
}
