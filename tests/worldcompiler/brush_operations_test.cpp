#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "worldcompiler/brush_operations.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_placement.h"
#include "worldcompiler/scene_sounds.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{
struct TRIANGLE
{
    int32_t m_Vertices[3];
    int32_t m_Textures[3];
};

// A brush whose faces are the triangles, corners taken from the vertex list
// through the index lists as the scene reader leaves them.
std::unique_ptr<BRUSH> MakeBrush(const std::vector<VECTOR3>& vertices, const std::vector<TEXTURE_COORDINATE>& textures,
                                 const std::vector<TRIANGLE>& triangles)
{
    auto brush = std::make_unique<BRUSH>();
    brush->m_Vertices.assign(vertices.begin(), vertices.end());
    brush->m_VertexNormals.assign(vertices.size(), VECTOR3(0, 0, 0));
    brush->m_TextureCoordinates.assign(textures.begin(), textures.end());
    for (const VECTOR3& v : vertices)
    {
        const float values[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            brush->m_Box[axis] = std::min(brush->m_Box[axis], values[axis]);
            brush->m_Box[axis + 3] = std::max(brush->m_Box[axis + 3], values[axis]);
        }
    }
    for (const TRIANGLE& t : triangles)
    {
        auto face = std::make_unique<POLY>();
        const VECTOR3 corners[3] = {vertices[size_t(t.m_Vertices[0])], vertices[size_t(t.m_Vertices[1])],
                                    vertices[size_t(t.m_Vertices[2])]};
        EXPECT_TRUE(face->SetPoints(corners));
        EXPECT_TRUE(face->m_TextureCoordinates.Allocate(3));
        EXPECT_TRUE(face->m_Normals.Allocate(3));
        face->m_Source = face.get();
        for (int k = 0; k < 3; ++k)
        {
            brush->m_CornerVertices.push_back(t.m_Vertices[k]);
            brush->m_CornerTextures.push_back(t.m_Textures[k]);
        }
        brush->m_Faces.push_back(std::move(face));
    }
    RefillBrushFaces(*brush);
    return brush;
}

std::vector<TEXTURE_COORDINATE> ZeroCoordinates(size_t n)
{
    return std::vector<TEXTURE_COORDINATE>(n);
}

// Every face corner is the position of the vertex its index names, and the
// lists keep three entries per face.
void ExpectIndicesDescribeFaces(const BRUSH& brush)
{
    ASSERT_EQ(brush.m_CornerVertices.size(), 3 * brush.m_Faces.size());
    ASSERT_EQ(brush.m_CornerTextures.size(), 3 * brush.m_Faces.size());
    for (size_t i = 0; i < brush.m_Faces.size(); ++i)
    {
        const POLY& face = *brush.m_Faces[i];
        ASSERT_EQ(face.GetCount(), 3);
        for (int k = 0; k < 3; ++k)
        {
            const int32_t vertex = brush.m_CornerVertices[3 * i + size_t(k)];
            const int32_t texture = brush.m_CornerTextures[3 * i + size_t(k)];
            ASSERT_GE(vertex, 0);
            ASSERT_LT(size_t(vertex), brush.m_Vertices.size());
            ASSERT_GE(texture, 0);
            ASSERT_LT(size_t(texture), brush.m_TextureCoordinates.size());
            ExpectNear(brush.m_Vertices[size_t(vertex)], face[k]);
            EXPECT_NEAR(brush.m_TextureCoordinates[size_t(texture)].u, face.m_TextureCoordinates[k].u, 1e-5f);
            EXPECT_NEAR(brush.m_TextureCoordinates[size_t(texture)].v, face.m_TextureCoordinates[k].v, 1e-5f);
        }
    }
}

class BRUSH_OPERATIONS : public ::testing::Test
{
protected:
    void SetUp() override { ClearCompilerPlanes(); }
    void TearDown() override { SetLogMessageHook({}); }

    void WatchLog()
    {
        SetLogMessageHook([this](const char* text) { m_Log += text; });
    }

    std::string m_Log;
};

// Two triangles hinged on the edge (0,0,0)-(0,1,0): the first lies in z = 0
// (normal +z), the second is folded up about the hinge so that the normals
// are `degrees` apart.
std::unique_ptr<BRUSH> MakeHinge(float degrees)
{
    const float angle = degrees * std::numbers::pi_v<float> / 180.0f;
    const std::vector<VECTOR3> vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-std::cos(angle), 0, std::sin(angle)}};
    return MakeBrush(vertices, ZeroCoordinates(4), {{{0, 2, 1}, {0, 0, 0}}, {{0, 1, 3}, {0, 0, 0}}});
}
} // namespace

TEST_F(BRUSH_OPERATIONS, HardEdgesSplitAtRightAnglesAndShareBelow)
{
    struct CASE
    {
        float m_Fold; // degrees between the normals: 0 flat, 90 a right angle
        bool m_Split;
    };
    for (const CASE& c : {CASE{45.0f, false}, CASE{90.0f, true}, CASE{135.0f, true}, CASE{0.0f, false}})
    {
        SCOPED_TRACE(c.m_Fold);
        auto brush = MakeHinge(c.m_Fold);
        ASSERT_TRUE(SplitBrushHardEdges(*brush));
        const VECTOR3 first = CrossProduct((*brush->m_Faces[0])[1] - (*brush->m_Faces[0])[0],
                                           (*brush->m_Faces[0])[2] - (*brush->m_Faces[0])[0]);
        ExpectNear(first, VECTOR3(0, 0, 1));
        if (c.m_Split)
        {
            // The hinge's two vertices are copied for the second face.
            ASSERT_EQ(brush->m_Vertices.size(), 6u);
            EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 2, 1, 4, 5, 3}));
            ExpectNear(brush->m_Vertices[4], brush->m_Vertices[0]);
            ExpectNear(brush->m_Vertices[5], brush->m_Vertices[1]);
            ExpectNear(brush->m_VertexNormals[0], VECTOR3(0, 0, 1));
        }
        else
        {
            ASSERT_EQ(brush->m_Vertices.size(), 4u);
            EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 2, 1, 0, 1, 3}));
            // The shared vertices get the mean of the two normals.
            const float half = (c.m_Fold * std::numbers::pi_v<float> / 180.0f) / 2.0f;
            ExpectNear(brush->m_VertexNormals[0], VECTOR3(std::sin(half), 0, std::cos(half)));
            ExpectNear(brush->m_VertexNormals[1], brush->m_VertexNormals[0]);
        }
        // Vertices of one face only take that face's normal.
        ExpectNear(brush->m_VertexNormals[2], VECTOR3(0, 0, 1));
    }
}

TEST_F(BRUSH_OPERATIONS, HardEdgeCopiesAreSharedByEveryLaterFaceOfThatCorner)
{
    // A floor triangle and two wall triangles standing on its corner 0.
    const std::vector<VECTOR3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    auto brush = MakeBrush(vertices, ZeroCoordinates(5),
                           {{{0, 1, 2}, {0, 0, 0}}, {{0, 2, 4}, {0, 0, 0}}, {{0, 4, 3}, {0, 0, 0}}});
    ASSERT_TRUE(SplitBrushHardEdges(*brush));
    // Corner 0 and 2 of the floor each get one copy for both walls; the walls,
    // coplanar, share theirs.
    EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 1, 2, 5, 6, 4, 5, 4, 3}));
    ExpectNear(brush->m_VertexNormals[5], VECTOR3(1, 0, 0));
}

TEST_F(BRUSH_OPERATIONS, FacesLinkAcrossSharedAndNearlySharedEdges)
{
    // Face 0 and face 1 share the edge 1-2 by index; face 2 repeats it by
    // position within the tolerance (vertices 4 and 5); face 3 is just too far
    // (vertices 7 and 8).
    const float near = 0.004f, far = 0.006f;
    const std::vector<VECTOR3> vertices = {{0, 0, 0},        {1, 0, 0},        {0, 1, 0}, {1, 1, 0},
                                           {1 + near, 0, 0}, {0, 1 - near, 0}, {1, 1, 1}, {1 + far, 0, 0},
                                           {0, 1 + far, 0},  {1, 1, -1}};
    auto brush =
        MakeBrush(vertices, ZeroCoordinates(10),
                  {{{0, 1, 2}, {0, 0, 0}}, {{2, 1, 3}, {0, 0, 0}}, {{5, 4, 6}, {0, 0, 0}}, {{8, 7, 9}, {0, 0, 0}}});
    ASSERT_TRUE(LinkBrushFaces(*brush));
    // Edge k runs from corner k - 1 to corner k.
    const auto neighbours = [&](size_t face) {
        return std::vector<int32_t>(brush->m_Faces[face]->m_Neighbours.GetSpan().begin(),
                                    brush->m_Faces[face]->m_Neighbours.GetSpan().end());
    };
    EXPECT_EQ(neighbours(0), (std::vector<int32_t>{-1, -1, 1}));
    EXPECT_EQ(neighbours(1), (std::vector<int32_t>{-1, 0, -1}));
    // The first other face wins.
    EXPECT_EQ(neighbours(2), (std::vector<int32_t>{-1, 0, -1}));
    EXPECT_EQ(neighbours(3), (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(BRUSH_OPERATIONS, AWideFanLinksEachTriangleToItsTwoSides)
{
    // Triangles (hub, rim i, rim i + 1) all round one hub: every lookup from
    // the hub meets only the edges that also reach its own rim corner.
    constexpr int TRIANGLES = 20000;
    std::vector<VECTOR3> vertices = {{0.5f, 0, 0.5f}};
    for (int i = 0; i < TRIANGLES; ++i)
    {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(TRIANGLES);
        vertices.push_back({0.5f + 500.0f * std::cos(angle), 0, 0.5f + 500.0f * std::sin(angle)});
    }
    std::vector<TRIANGLE> triangles;
    for (int i = 0; i < TRIANGLES; ++i)
        triangles.push_back({{0, 1 + i, 1 + (i + 1) % TRIANGLES}, {0, 0, 0}});
    auto brush = MakeBrush(vertices, ZeroCoordinates(vertices.size()), triangles);
    ASSERT_TRUE(LinkBrushFaces(*brush));
    for (int i = 0; i < TRIANGLES; ++i)
    {
        const POLY& face = *brush->m_Faces[size_t(i)];
        ASSERT_EQ(face.m_Neighbours.GetCount(), 3);
        // Edge 0 runs from rim i + 1 to the hub, edge 1 from the hub to rim i.
        ASSERT_EQ(face.m_Neighbours[0], (i + 1) % TRIANGLES) << i;
        ASSERT_EQ(face.m_Neighbours[1], (i + TRIANGLES - 1) % TRIANGLES) << i;
        ASSERT_EQ(face.m_Neighbours[2], -1) << i;
    }
}

TEST_F(BRUSH_OPERATIONS, LinksMatchTheLowestNearEdgeOfAnyFace)
{
    // Corners drawn from a lattice finer than the tolerance, around whole
    // numbers and cell edges, far out, and not finite: the links must be the
    // lowest other face with an edge near both ends, either way round, as a
    // plain comparison of every pair of edges finds it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bases[] = {0.0f, 1.0f, -2.0f, 0.01f, -0.03f, 3.0e4f, 1.0e6f};
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto coordinate = [&] {
        const uint32_t pick = next() % 64;
        if (pick == 0)
            return nan;
        if (pick == 1)
            return -inf;
        return bases[next() % std::size(bases)] + 0.0025f * float(int(next() % 7) - 3);
    };
    const auto near = [](const VECTOR3& a, const VECTOR3& b) {
        return std::fabs(a.x - b.x) <= BRUSH_NEIGHBOUR_TOLERANCE && std::fabs(a.y - b.y) <= BRUSH_NEIGHBOUR_TOLERANCE &&
               std::fabs(a.z - b.z) <= BRUSH_NEIGHBOUR_TOLERANCE;
    };
    // The later rounds keep every two vertices just beyond the tolerance on
    // some axis, as a modelled brush's are: matching ends are then one vertex.
    // The last ones put them all on one x (a wall across the axis), the final
    // vertex near the first.
    for (int round = 0; round < 32; ++round)
    {
        SCOPED_TRACE(round);
        const bool apart = round >= 20;
        const bool wall = round >= 30;
        const uint32_t vertexCount = apart && !wall && round % 2 != 0 ? 8 : 40;
        std::vector<VECTOR3> vertices;
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            if (wall)
                vertices.push_back({2.0f, 0.0051f * float(v % 8), 0.0051f * float(v / 8)});
            else if (apart)
                vertices.push_back({0.0051f * float(v % 4), 0.0051f * float(v / 4 % 4), 2.0f + 0.0051f * float(v / 16)});
            else
            {
                // Few distinct values on each axis, so that many edges come close.
                vertices.push_back({coordinate(), v % 3 == 0 ? 0.0f : coordinate(), coordinate()});
            }
        }
        if (wall)
            vertices.back() = {2.0f, 0.004f, 0.0f};
        std::vector<TRIANGLE> triangles;
        for (int t = 0; t < 300; ++t)
            triangles.push_back({{int32_t(next() % vertexCount), int32_t(next() % vertexCount),
                                  int32_t(next() % vertexCount)},
                                 {0, 0, 0}});
        auto brush = MakeBrush(vertices, ZeroCoordinates(vertices.size()), triangles);
        ASSERT_TRUE(LinkBrushFaces(*brush));
        const auto ends = [&](size_t face, int k, VECTOR3& from, VECTOR3& to) {
            const POLY& poly = *brush->m_Faces[face];
            from = poly[(k + 2) % 3];
            to = poly[k];
        };
        for (size_t f = 0; f < triangles.size(); ++f)
            for (int k = 0; k < 3; ++k)
            {
                VECTOR3 from, to;
                ends(f, k, from, to);
                int32_t expected = -1;
                for (size_t g = 0; g < triangles.size() && expected < 0; ++g)
                    for (int m = 0; m < 3 && g != f; ++m)
                    {
                        VECTOR3 otherFrom, otherTo;
                        ends(g, m, otherFrom, otherTo);
                        if ((near(otherFrom, from) && near(otherTo, to)) || (near(otherFrom, to) && near(otherTo, from)))
                        {
                            expected = int32_t(g);
                            break;
                        }
                    }
                ASSERT_EQ(brush->m_Faces[f]->m_Neighbours[k], expected) << "face " << f << " edge " << k;
            }
    }
}

TEST_F(BRUSH_OPERATIONS, TangentsFollowTheTextureAxes)
{
    // A floor in the engine's x-z plane, u along x and v along z.
    const std::vector<VECTOR3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const std::vector<TEXTURE_COORDINATE> textures = {{0, 0}, {1, 0}, {0, 1}};
    auto brush = MakeBrush(vertices, textures, {{{0, 1, 2}, {0, 1, 2}}});
    brush->m_VertexNormals.assign(3, VECTOR3(0, 1, 0));
    ASSERT_TRUE(ComputeBrushTangents(*brush));
    const POLY& face = *brush->m_Faces[0];
    ASSERT_EQ(face.m_CornerVectors[0].GetCount(), 3);
    ASSERT_EQ(face.m_CornerVectors[1].GetCount(), 3);
    for (int k = 0; k < 3; ++k)
    {
        ExpectNear(face.m_CornerVectors[0][k], VECTOR3(1, 0, 0));
        // The binormal is tangent x normal.
        ExpectNear(face.m_CornerVectors[1][k], VECTOR3(0, 0, 1));
    }
}

TEST_F(BRUSH_OPERATIONS, ZeroAreaFacesAreReportedAndRemovedWithTheirEntries)
{
    const std::vector<VECTOR3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {1, 1, 0}};
    // Face 1 is a sliver along the x axis.
    auto brush = MakeBrush(vertices, ZeroCoordinates(5),
                           {{{0, 1, 2}, {0, 0, 0}}, {{0, 1, 3}, {1, 1, 1}}, {{1, 4, 2}, {2, 2, 2}}});
    brush->m_Name = "Hall";
    ASSERT_TRUE(LinkBrushFaces(*brush));
    WatchLog();
    ASSERT_TRUE(RemoveZeroAreaFaces(*brush));
    EXPECT_EQ(m_Log, "WARNING - brush \"Hall\" face 1 has zero area (slither or dot poly).\nRemoving it...\n");
    ASSERT_EQ(brush->m_Faces.size(), 2u);
    EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 1, 2, 1, 4, 2}));
    EXPECT_EQ(brush->m_CornerTextures, (SLOT_VECTOR<int32_t>{0, 0, 0, 2, 2, 2}));
    // The faces still name each other at their new places; the sliver's
    // edges lead nowhere.
    const auto neighbours = [&](size_t face) {
        return std::vector<int32_t>(brush->m_Faces[face]->m_Neighbours.GetSpan().begin(),
                                    brush->m_Faces[face]->m_Neighbours.GetSpan().end());
    };
    EXPECT_EQ(neighbours(0), (std::vector<int32_t>{-1, -1, 1}));
    EXPECT_EQ(neighbours(1), (std::vector<int32_t>{0, -1, -1}));
}

TEST_F(BRUSH_OPERATIONS, CuttingSplitsSpanningFacesIntoTrianglesThatKeepTheirData)
{
    const std::vector<VECTOR3> vertices = {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}};
    const std::vector<TEXTURE_COORDINATE> textures = {{0, 0}, {1, 0}, {1, 1}};
    auto brush = MakeBrush(vertices, textures, {{{0, 1, 2}, {0, 1, 2}}, {{3, 4, 5}, {0, 1, 2}}});
    brush->m_Faces[0]->m_SceneValue = 7;
    brush->m_Faces[0]->m_Material = 4;
    const POLY* untouched = brush->m_Faces[1].get();
    ASSERT_TRUE(CutBrushByPlane(*brush, PLANE(1, 0, 0, 0)));
    // One piece is a triangle, the other a quad made two triangles; the face
    // that lies in front stays as it was.
    ASSERT_EQ(brush->m_Faces.size(), 4u);
    EXPECT_EQ(brush->m_Faces[3].get(), untouched);
    float area = 0.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        const POLY& piece = *brush->m_Faces[i];
        EXPECT_EQ(piece.m_Source, &piece);
        EXPECT_EQ(piece.m_SceneValue, 7);
        EXPECT_EQ(piece.m_Material, 4);
        EXPECT_EQ(piece.m_Neighbours.GetCount(), 3);
        area += PolyArea(piece);
        bool behind = true, inFront = true;
        for (const VECTOR3& corner : piece.GetPoints())
        {
            behind = behind && corner.x <= 1e-6f;
            inFront = inFront && corner.x >= -1e-6f;
        }
        EXPECT_TRUE(behind || inFront);
    }
    EXPECT_NEAR(area, 1.0f, 1e-5f);
    ExpectIndicesDescribeFaces(*brush);
    // The crossings are new vertices, each made once for both pieces.
    EXPECT_EQ(brush->m_Vertices.size(), 8u);
}

TEST_F(BRUSH_OPERATIONS, GridCutsEveryTenUnitsAndStopsOnAnyBox)
{
    // A floor from x = 5 to 25 is cut at x = 10 and 20 only.
    const std::vector<VECTOR3> vertices = {{5, 0, 0}, {25, 0, 0}, {5, 0, 1}};
    const std::vector<TEXTURE_COORDINATE> textures = {{0, 0}, {1, 0}, {0, 1}};
    auto brush = MakeBrush(vertices, textures, {{{0, 1, 2}, {0, 1, 2}}});
    ASSERT_TRUE(CutBrushOnGrid(*brush));
    EXPECT_EQ(brush->m_Faces.size(), 5u);
    for (const auto& face : brush->m_Faces)
    {
        float low = 1e9f, high = -1e9f;
        for (const VECTOR3& corner : face->GetPoints())
        {
            low = std::min(low, corner.x);
            high = std::max(high, corner.x);
        }
        EXPECT_EQ(std::floor((low + 1e-3f) / 10.0f), std::floor((high - 1e-3f) / 10.0f));
    }
    ExpectIndicesDescribeFaces(*brush);

    // Boxes that are empty, not finite or beyond the world end at once.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    const std::vector<std::vector<float>> boxes = {{huge, huge, huge, -huge, -huge, -huge},
                                                   {nan, 0, 0, 1, 1, 1},
                                                   {-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f},
                                                   {-huge, 0, 0, huge, 1, 1}};
    for (const std::vector<float>& box : boxes)
    {
        auto small = MakeBrush(vertices, textures, {{{0, 1, 2}, {0, 1, 2}}});
        std::copy(box.begin(), box.end(), small->m_Box);
        ASSERT_TRUE(CutBrushOnGrid(*small));
        EXPECT_LE(small->m_Faces.size(), 5u);
    }
}

TEST_F(BRUSH_OPERATIONS, UvSeamsSplitOnlyBeyondTheTolerance)
{
    struct CASE
    {
        float m_Apart;
        bool m_Split;
    };
    for (const CASE& c : {CASE{0.0003f, false}, CASE{0.01f, true}})
    {
        SCOPED_TRACE(c.m_Apart);
        const std::vector<VECTOR3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        const std::vector<TEXTURE_COORDINATE> textures = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1 + c.m_Apart}};
        // Face 1 uses vertex 2 with texture coordinate 4 where face 0 uses 2.
        auto brush = MakeBrush(vertices, textures, {{{0, 1, 2}, {0, 1, 2}}, {{2, 1, 3}, {4, 1, 3}}});
        ASSERT_TRUE(SplitBrushUvSeams(*brush));
        if (c.m_Split)
        {
            EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 1, 2, 4, 1, 3}));
            ExpectNear(brush->m_Vertices[4], brush->m_Vertices[2]);
        }
        else
            EXPECT_EQ(brush->m_CornerVertices, (SLOT_VECTOR<int32_t>{0, 1, 2, 2, 1, 3}));
    }
}

TEST_F(BRUSH_OPERATIONS, BadIndicesAreLeftAlone)
{
    auto brush = MakeBrush({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, ZeroCoordinates(3), {{{0, 1, 2}, {0, 1, 2}}});
    brush->m_CornerVertices = {-1, 7, 2};
    brush->m_CornerTextures = {9, -4, 0};
    EXPECT_TRUE(SplitBrushHardEdges(*brush));
    EXPECT_TRUE(SplitBrushUvSeams(*brush));
    RefillBrushFaces(*brush);
    EXPECT_TRUE(ComputeBrushTangents(*brush));
    EXPECT_TRUE(LinkBrushFaces(*brush));
    EXPECT_TRUE(CutBrushByPlane(*brush, PLANE(1, 0, 0, -0.5f)));
    EXPECT_EQ(brush->m_CornerVertices.size(), 3 * brush->m_Faces.size());
}

TEST(SCENE_SOUNDS, OneBlockPerTexturedMaterialWithCrLfLines)
{
    MATERIAL_DATA wall, plain, floor;
    wall.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "Maps\\Stone\\Wall.TGA";
    floor.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "c:/art/Floor.tga";
    std::string text;
    ASSERT_TRUE(WriteSoundsSection(text, {&wall, &plain, nullptr, &floor}));
    const std::string block =
        "*CONTACTSOUND {\r\n  *TEXTURE \"%s\"\r\n  *SCRAPESOUND \"\"\r\n  *IMPACTSOUND \"\"\r\n}\r\n";
    const auto blockFor = [&block](const std::string& name) {
        std::string out = block;
        out.replace(out.find("%s"), 2, name);
        return out;
    };
    EXPECT_EQ(text, "[SOUNDS]\r\n\r\n" + blockFor("wall.tga") + blockFor("floor.tga"));

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteSoundsSection(file, {&wall}));
    std::rewind(file);
    std::string written(256, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, "[SOUNDS]\r\n\r\n" + blockFor("wall.tga"));
}

TEST(SCENE_PLACEMENT, BrushesPortalsAndLightsMoveWithTheTile)
{
    const MATRIX placement = GetTileRotationMatrix(1, 20.0f, 30.0f);
    std::vector<std::unique_ptr<BRUSH>> brushes;
    brushes.push_back(MakeBrush({{1, 0, 0}, {2, 0, 0}, {1, 0, 1}}, ZeroCoordinates(3), {{{0, 1, 2}, {0, 0, 0}}}));
    brushes.push_back(nullptr);
    std::vector<std::unique_ptr<PORTAL>> portals;
    portals.push_back(std::make_unique<PORTAL>());
    portals[0]->m_Points = {{1, 2, 3}};
    std::vector<std::unique_ptr<BBLIGHTLIST>> sets;
    sets.push_back(std::make_unique<BBLIGHTLIST>());
    sets[0]->m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
    sets[0]->m_Lights[0]->m_Position = VECTOR3(4, 5, 6);

    ASSERT_TRUE(PlaceSceneRecords(brushes, portals, sets, placement));
    ExpectNear(brushes[0]->m_Vertices[1], PlaceTilePoint(placement, VECTOR3(2, 0, 0)));
    ExpectNear((*brushes[0]->m_Faces[0])[1], PlaceTilePoint(placement, VECTOR3(2, 0, 0)));
    ExpectNear(portals[0]->m_Points[0], PlaceTilePoint(placement, VECTOR3(1, 2, 3)));
    ExpectNear(sets[0]->m_Lights[0]->m_Position, PlaceTilePoint(placement, VECTOR3(4, 5, 6)));
}
