#include "render_test_fixture.h"

#include "render/debug_drawing.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"

namespace
{
class DEBUG_DRAWING_TEST : public RENDERER_TEST
{
protected:
    void TearDown() override
    {
        for (MESH* mesh : m_Meshes)
            delete mesh;
        RENDERER_TEST::TearDown();
    }

    // A row of `count` vertices along x from -1 to 1 at height `y`, normals
    // and tangent frames up, right and forward.
    static MESH_GEOMETRY Row(int count, float y)
    {
        MESH_GEOMETRY geometry;
        for (int i = 0; i < count; ++i)
            geometry.AddVertex(VECTOR3(-1.0f + 2.0f * float(i) / float(count - 1), y, 0), VECTOR3(0, 1, 0), 0, 0);
        for (int i = 0; i + 2 < count; i += 3)
            geometry.AddTriangle(i, i + 1, i + 2);
        return geometry;
    }

    MESH* Keep(MESH* mesh)
    {
        if (mesh)
            m_Meshes.push_back(mesh);
        return mesh;
    }

    static void GiveTangentFrames(MESH* mesh)
    {
        mesh->m_Tangents.assign(size_t(mesh->GetVertexCount()), VECTOR3(1, 0, 0));
        mesh->m_Binormals.assign(size_t(mesh->GetVertexCount()), VECTOR3(0, 0, 1));
    }

    // Camera 2 units in front of the origin, looking along +z.
    void Begin()
    {
        m_Renderer->m_ClearColour = 0xFF000000;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        m_Renderer->Clear(0);
        ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -2), MATRIX(), false, 1.309f, 1.0f));
        Device()->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&m_Renderer->GetIdentityMatrix()));
    }
    std::vector<uint32_t> End()
    {
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }

    std::vector<MESH*> m_Meshes;
};
} // namespace

TEST(DEBUG_VERTICES, DirectionColoursAndTriangles)
{
    DEBUG_VERTEX vertex = {};
    MakeDebugVertex(VECTOR3(2, 0, 0), vertex);
    EXPECT_EQ(vertex.diffuse, 0x19FF0000u);
    EXPECT_FLOAT_EQ(vertex.x, 2.0f);
    MakeDebugVertex(VECTOR3(0, 0, 0), vertex);
    EXPECT_EQ(vertex.diffuse, 0x19000000u);
    MakeDebugVertex(VECTOR3(0, -3, 0), vertex);
    EXPECT_EQ(vertex.diffuse, 0x19000100u); // -255 in its low 8 bits

    DEBUG_TRIANGLE triangle;
    for (const DEBUG_VERTEX& corner : triangle.m_Vertices)
        EXPECT_EQ(corner.diffuse, 0x40FFFFFFu);
    triangle.SetPoints(VECTOR3(1, 2, 3), VECTOR3(4, 5, 6), VECTOR3(7, 8, 9));
    VECTOR3 a, b, c;
    triangle.GetPoints(a, b, c);
    EXPECT_FLOAT_EQ(b.y, 5.0f);
    EXPECT_FLOAT_EQ(c.z, 9.0f);
}

TEST_F(DEBUG_DRAWING_TEST, VertexNormalsAreRedLinesAndLeaveLightingOn)
{
    MESH* mesh = Keep(CreateMeshFromGeometry(Row(100, -0.2f)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_VertexStride, 32);
    Begin();
    m_Renderer->SetLighting(FALSE);
    m_Renderer->SetSpecularEnable(FALSE);
    EXPECT_TRUE(m_Renderer->DrawMeshNormals(mesh, m_Renderer->GetIdentityMatrix()));
    EXPECT_EQ(m_Renderer->m_Lighting, DWORD(TRUE));
    EXPECT_EQ(m_Renderer->m_SpecularEnable, DWORD(TRUE));
    const std::vector<uint32_t> pixels = End();
    // From -0.2 up to about 0: a band of short red lines across the middle.
    const int red = CountNear(pixels, 40, 120, 280, 150, 0xFF0000, 16);
    EXPECT_GT(red, 200);
    EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, 100, 0x000000), Area(0, 0, WIDTH, 100));
    EXPECT_EQ(CountNear(pixels, 0, 120, WIDTH, HEIGHT, 0xFF0000, 16) , red + CountNear(pixels, 0, 150, WIDTH, HEIGHT, 0xFF0000, 16));

    // Moved by the matrix: the lines go up with it.
    MATRIX raised;
    raised.m[3][1] = 0.5f;
    Begin();
    EXPECT_TRUE(m_Renderer->DrawMeshNormals(mesh, raised));
    const std::vector<uint32_t> moved = End();
    EXPECT_EQ(CountNear(moved, 40, 120, 280, 150, 0xFF0000, 16), 0);
    EXPECT_GT(CountNear(moved, 40, 60, 280, 120, 0xFF0000, 16), 200);
}

TEST_F(DEBUG_DRAWING_TEST, TangentFramesOfStaticAndSkinnedMeshes)
{
    MESH* plain = Keep(CreateMeshFromGeometry(Row(30, 0.0f)));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(m_Renderer->DrawMeshTangentFrames(plain)); // no tangent-frame buffer yet
    GiveTangentFrames(plain);
    if (!plain->CreateTangentVertexBuffer())
        GTEST_SKIP() << "the device takes no tangent streams";
    Begin();
    const DWORD lighting = m_Renderer->m_Lighting;
    EXPECT_TRUE(m_Renderer->DrawMeshTangentFrames(plain));
    EXPECT_EQ(m_Renderer->m_Lighting, lighting);
    std::vector<uint32_t> pixels = End();
    // Tangents (red) along x, binormals (green) straight away from the
    // camera, normals (blue) up.
    EXPECT_GT(CountNear(pixels, 20, 90, 300, 119, 0x0000FF, 16), 100);
    EXPECT_GT(CountNear(pixels, 20, 118, 300, 123, 0xFF0000, 16), 20);

    // A skinned mesh's buffer holds tangents alone (12 bytes a vertex).
    // Its normals face the camera, so the binormal, normal x tangent, points down.
    MESH_GEOMETRY geometry = Row(30, 0.0f);
    for (VECTOR3& normal : geometry.m_Normals)
        normal = VECTOR3(0, 0, -1);
    std::vector<SKIN_ENTRY> entries(geometry.m_Positions.size());
    for (SKIN_ENTRY& entry : entries)
    {
        entry.m_InfluenceCount = 1;
        entry.m_Weights[0] = 1.0f;
    }
    MESH* skinned = Keep(CreateSkinnedMeshFromGeometry(geometry, entries));
    ASSERT_NE(skinned, nullptr);
    GiveTangentFrames(skinned);
    if (!skinned->m_TangentBuffer)
    {
        ASSERT_TRUE(skinned->CreateTangentVertexBuffer());
    }
    D3DVERTEXBUFFER_DESC description = {};
    skinned->m_TangentBuffer->GetDesc(&description);
    EXPECT_EQ(description.Size, 30u * 12u);
    Begin();
    EXPECT_TRUE(m_Renderer->DrawMeshTangentFrames(skinned));
    pixels = End();
    EXPECT_GT(CountNear(pixels, 20, 118, 300, 123, 0xFF0000, 16), 20);
    EXPECT_GT(CountNear(pixels, 20, 124, 300, 136, 0x00FF00, 16), 100);
    EXPECT_EQ(CountNear(pixels, 20, 90, 300, 117, 0x00FF00, 16), 0);
}

TEST_F(DEBUG_DRAWING_TEST, LinesQuadsAndEllipsoids)
{
    Begin();
    // Cyan at the left end; the right end loses alpha and blue: green.
    DrawDebugLine(VECTOR3(-1, 0.5f, 0), VECTOR3(1, 0.5f, 0), 0xFF00FFFF);
    DrawDebugEllipsoid(VECTOR3(0, -0.5f, 0), 0.3f, 0.2f, 0.3f);
    std::vector<uint32_t> pixels = End();
    int leftBlue = 0, rightBlue = 0, green = 0;
    for (int y = 70; y < 95; ++y)
    {
        const uint32_t left = pixels[size_t(y) * WIDTH + 90], right = pixels[size_t(y) * WIDTH + 230];
        leftBlue += (left & 0xFF) > 150 ? 1 : 0;
        rightBlue += (right & 0xFF) > 80 ? 1 : 0;
        green += ((right >> 8) & 0xFF) > 150 ? 1 : 0;
    }
    EXPECT_GE(leftBlue, 1);
    EXPECT_EQ(rightBlue, 0);
    EXPECT_GE(green, 1);
    // The ellipsoid: translucent white (alpha 0x40) over black, front and
    // back faces both (no culling): 1 - 0.75 x 0.75 of white.
    EXPECT_GT(CountNear(pixels, 150, 150, 170, 168, 0x707070, 12), 150);
    EXPECT_EQ(m_Renderer->m_ZWriteEnable, DWORD(TRUE));
    DWORD cull = 0, zwrite = 0;
    Device()->GetRenderState(D3DRS_CULLMODE, &cull);
    Device()->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
    EXPECT_EQ(cull, m_Renderer->m_CullMode);
    EXPECT_EQ(zwrite, DWORD(TRUE));

    DEBUG_LINE_LIST list;
    for (int i = 0; i < 5; ++i)
        list.AddPoint(VECTOR3(float(i) * 0.1f, 0, 0));
    Begin();
    EXPECT_EQ(list.DrawDebugLineList(), 5);
    POINTER_ARRAY<VECTOR3> none;
    EXPECT_EQ(list.DrawDebugLineList(&none), 0);
    DrawDebugQuad(VECTOR3(-1, -1, 0), VECTOR3(-1, -0.5f, 0), VECTOR3(-0.5f, -0.5f, 0), VECTOR3(-0.5f, -1, 0));
    DrawDebugAxesAt(VECTOR3(0, 0, 0));
    pixels = End();
    EXPECT_EQ(m_Renderer->m_AlphaBlendEnable, DWORD(FALSE)); // the last line turned blending off
}
