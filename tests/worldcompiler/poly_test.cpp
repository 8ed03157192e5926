#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/pointer_array.h"
#include "render/texture.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/poly_clip.h"

namespace
{
std::unique_ptr<POLY> MakePoly(std::initializer_list<VECTOR3> corners)
{
    auto polygon = std::make_unique<POLY>();
    EXPECT_TRUE(polygon->SetPoints(std::vector<VECTOR3>(corners)));
    return polygon;
}

// Texture coordinates (i, 10 i), normals (0, 0, i) and lightmap coordinates
// (100 i, 0) on every corner, so the per-corner data shows which corner it
// belongs to.
void AddCornerData(POLY& polygon)
{
    const int n = polygon.GetCount();
    ASSERT_TRUE(polygon.m_TextureCoordinates.Allocate(n));
    ASSERT_TRUE(polygon.m_Normals.Allocate(n));
    polygon.m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    ASSERT_TRUE(polygon.m_Lightmap->m_Coordinates.Allocate(n));
    for (int i = 0; i < n; ++i)
    {
        polygon.m_TextureCoordinates[i] = {float(i), float(10 * i)};
        polygon.m_Normals[i] = VECTOR3(0, 0, float(i));
        polygon.m_Lightmap->m_Coordinates[i] = {float(100 * i), 0};
    }
}

// Which original corner each corner's texture coordinate came from.
std::vector<int> CornerOrigins(const POLY& polygon)
{
    std::vector<int> origins;
    for (int i = 0; i < polygon.m_TextureCoordinates.GetCount(); ++i)
        origins.push_back(int(polygon.m_TextureCoordinates[i].u));
    return origins;
}

class COMPILER_POLY : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCompilerPlanes();
        ClearCompilerPoints();
        SetPlaneEpsilon(DEFAULT_PLANE_EPSILON);
    }
    void TearDown() override
    {
        ARRAY_STORAGE::FailNextAllocations(0);
        ClearCompilerPlanes();
        ClearCompilerPoints();
    }
};

const VECTOR3 kSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
} // namespace

TEST_F(COMPILER_POLY, NewPolygonIsEmptyWithWholeOutlineFlag)
{
    POLY polygon;
    EXPECT_EQ(polygon.m_Flags, POLY_FLAG_WHOLE_POLYGON);
    EXPECT_EQ(polygon.GetCount(), 0);
    EXPECT_EQ(polygon.m_PlaneIndex, -1);
    EXPECT_EQ(polygon.m_Material, -1);
    EXPECT_EQ(polygon.GetMaterialIndex(), -1);
    EXPECT_EQ(polygon.m_OutputIndex, -1);
    EXPECT_EQ(polygon.m_Cluster, -1);
    EXPECT_FALSE(polygon.m_TextureCoordinates.IsPresent());
    EXPECT_EQ(polygon.m_Lightmap, nullptr);

    POLY_LIGHTMAP lightmap;
    EXPECT_EQ(lightmap.m_Page, -1);
    EXPECT_EQ(lightmap.m_Bytes[2], 1);
    EXPECT_EQ(lightmap.m_Shorts[0], -1);
    EXPECT_EQ(lightmap.m_Shorts[2], 1);
}

TEST_F(COMPILER_POLY, CloneIsDeepAndCountsTextureReferences)
{
    TEXTURE texture;
    texture.AddRef();
    auto polygon = MakePoly({kSquare[0], kSquare[1], kSquare[2], kSquare[3]});
    AddCornerData(*polygon);
    ASSERT_TRUE(polygon->m_Neighbours.Assign(std::vector<int32_t>{4, 5, 6, 7}));
    ASSERT_TRUE(polygon->m_CornerVectors[1].Assign(std::vector<VECTOR3>(4, VECTOR3(1, 2, 3))));
    polygon->m_Lightmap->SetTexture(1, &texture);
    polygon->m_Material = 0x0001FFFE;
    polygon->m_PlaneIndex = 3;
    polygon->m_OutputIndex = 8;
    polygon->m_Cluster = 2;
    polygon->m_Source = polygon.get();
    EXPECT_EQ(texture.GetReferenceCount(), 2);

    std::unique_ptr<POLY> copy = polygon->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(texture.GetReferenceCount(), 3);
    EXPECT_EQ(copy->GetMaterialIndex(), -2);
    EXPECT_EQ(copy->m_PlaneIndex, 3);
    EXPECT_EQ(copy->m_OutputIndex, 8);
    EXPECT_EQ(copy->m_Cluster, 2);
    EXPECT_EQ(copy->m_Source, polygon.get());
    EXPECT_EQ(copy->m_Neighbours[3], 7);
    EXPECT_EQ(copy->m_CornerVectors[1][2], VECTOR3(1, 2, 3));
    ASSERT_NE(copy->m_Lightmap, polygon->m_Lightmap);
    EXPECT_EQ(copy->m_Lightmap->GetTexture(1), &texture);
    // The copy's arrays are its own.
    copy->m_Points[0] = VECTOR3(9, 9, 9);
    copy->m_Lightmap->m_Coordinates[1] = {-1, -1};
    EXPECT_EQ((*polygon)[0], VECTOR3(0, 0, 0));
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates[1].u, 100.0f);
    copy.reset();
    polygon.reset();
    EXPECT_EQ(texture.GetReferenceCount(), 1);

    // No partial copy when memory runs out.
    auto again = MakePoly({kSquare[0], kSquare[1], kSquare[2]});
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_EQ(again->Clone(), nullptr);
}

TEST_F(COMPILER_POLY, CoplanarPolygonsShareAPlaneOfTheirFacing)
{
    auto a = MakePoly({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
    auto b = MakePoly({{5, 5, 2}, {6, 5, 2}, {6, 6, 2}});
    auto facingAway = MakePoly({{5, 5, 2}, {6, 6, 2}, {6, 5, 2}});
    auto offPlane = MakePoly({{0, 0, 2.01f}, {1, 0, 2.01f}, {1, 1, 2.01f}});
    EXPECT_EQ(FindPolyPlane(*a), 0);
    EXPECT_EQ(FindPolyPlane(*b), 0);
    EXPECT_EQ(b->m_PlaneIndex, 0);
    EXPECT_EQ(FindPolyPlane(*facingAway), 1);
    EXPECT_EQ(FindPolyPlane(*offPlane), 2);
    EXPECT_EQ(GetCompilerPlaneCount(), 3);
    EXPECT_EQ(GetCompilerPlane(0)->d, -2.0f);
    EXPECT_EQ(GetCompilerPlane(3), nullptr);

    // The given normal decides the facing.
    auto c = MakePoly({{3, 3, 2}, {4, 3, 2}, {4, 4, 2}});
    EXPECT_EQ(FindPolyPlaneWithNormal(*c, VECTOR3(0, 0, -1)), 1);

    // Too few corners to have a plane.
    auto line = MakePoly({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(FindPolyPlane(*line), -1);
    EXPECT_EQ(line->m_PlaneIndex, -1);
    POLY empty;
    EXPECT_EQ(FindPolyPlaneWithNormal(empty, VECTOR3(0, 1, 0)), -1);

    ClearCompilerPlanes();
    EXPECT_EQ(GetCompilerPlaneCount(), 0);
}

TEST_F(COMPILER_POLY, GridSplitterMarksThePlaneItCreates)
{
    auto splitter = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    splitter->m_Flags |= POLY_FLAG_GRID_SPLITTER;
    auto plain = MakePoly({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}});
    auto later = MakePoly({{2, 2, 0}, {3, 2, 0}, {3, 3, 0}});
    later->m_Flags |= POLY_FLAG_GRID_SPLITTER;
    EXPECT_EQ(FindPolyPlane(*splitter), 0);
    EXPECT_EQ(FindPolyPlane(*plain), 1);
    EXPECT_EQ(GetCompilerPlaneGridMark(0), 1);
    EXPECT_EQ(GetCompilerPlaneGridMark(1), 0);
    EXPECT_EQ(GetCompilerPlaneGridMark(7), 0);
}

TEST_F(COMPILER_POLY, CornerAtTheEpsilonIsMatchedAndReported)
{
    const PLANE ground(0, 0, 1, 0);
    auto first = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    auto edge = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, DEFAULT_PLANE_EPSILON}});
    EXPECT_EQ(FindPlane(*first, ground), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(FindPlane(*edge, ground), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "ERROR - FindPlane() poly wasn't on plane !\n");
}

TEST_F(COMPILER_POLY, FailedPlaneListGrowthFails)
{
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_EQ(FindPolyPlane(*polygon), -1);
    EXPECT_EQ(polygon->m_PlaneIndex, -1);
    EXPECT_EQ(GetCompilerPlaneCount(), 0);
    // The list is usable afterwards, the marks still in step.
    polygon->m_Flags |= POLY_FLAG_GRID_SPLITTER;
    EXPECT_EQ(FindPolyPlane(*polygon), 0);
    EXPECT_EQ(GetCompilerPlaneGridMark(0), 1);
}

TEST_F(COMPILER_POLY, FirstUsablePlaneSkipsDegenerateCorners)
{
    // Last corner, corner 0 and corner 1 are collinear; so are last, 1, 1.
    POLY_OUTLINE outline;
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}));
    PLANE plane;
    ASSERT_TRUE(FindFirstPolyPlane(outline, plane));
    EXPECT_FLOAT_EQ(plane.c, -1.0f);

    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    EXPECT_FALSE(FindFirstPolyPlane(outline, plane));
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}}));
    EXPECT_FALSE(FindFirstPolyPlane(outline, plane));
}

TEST_F(COMPILER_POLY, DuplicateCornerGoesWithItsCornerData)
{
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 0.00005f, 0}, {1, 1, 0}, {0, 1, 0}});
    AddCornerData(*polygon);
    ASSERT_TRUE(RemoveDuplicateCorner(*polygon));
    ASSERT_EQ(polygon->GetCount(), 4);
    EXPECT_EQ((*polygon)[1], VECTOR3(1, 0, 0));
    EXPECT_EQ(CornerOrigins(*polygon), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(polygon->m_Normals[2].z, 3.0f);
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates[2].u, 300.0f);
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates.GetCount(), 4);
    EXPECT_FALSE(RemoveDuplicateCorner(*polygon));

    // A bare outline has no corner data to keep in step.
    POLY_OUTLINE outline;
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(RemoveDuplicateCorner(outline));
    EXPECT_EQ(outline.GetCount(), 2);
}

TEST_F(COMPILER_POLY, CollinearAndInwardCornersAreRemoved)
{
    struct CASE
    {
        const char* name;
        std::vector<VECTOR3> corners;
        int removed; // index of the corner that goes, -1 for none
    };
    const VECTOR3 up(0, 0, 1);
    const CASE cases[] = {
        {"on the edge", {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1},
        {"inside the edge", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 0.9f, 0}, {0, 1, 0}}, 3},
        {"convex square", {kSquare[0], kSquare[1], kSquare[2], kSquare[3]}, -1},
        {"two corners", {{0, 0, 0}, {1, 0, 0}}, -1},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        POLY polygon;
        ASSERT_TRUE(polygon.SetPoints(c.corners));
        AddCornerData(polygon);
        EXPECT_EQ(RemoveCollinearCorner(polygon, up), c.removed >= 0);
        if (c.removed < 0)
        {
            EXPECT_EQ(polygon.GetCount(), int(c.corners.size()));
            continue;
        }
        ASSERT_EQ(polygon.GetCount(), int(c.corners.size()) - 1);
        for (int origin : CornerOrigins(polygon))
            EXPECT_NE(origin, c.removed);
        EXPECT_EQ(polygon.m_Lightmap->m_Coordinates.GetCount(), polygon.GetCount());
    }
}

TEST_F(COMPILER_POLY, ReverseWindingSwapsCornersAndTheirData)
{
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}});
    AddCornerData(*polygon);
    EXPECT_EQ(ReverseWinding(*polygon), 2);
    EXPECT_EQ((*polygon)[0], VECTOR3(0, 1, 0));
    EXPECT_EQ((*polygon)[2], VECTOR3(2, 1, 0));
    EXPECT_EQ(CornerOrigins(*polygon), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(polygon->m_Normals[0].z, 4.0f);
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates[1].u, 300.0f);
    POLY empty;
    EXPECT_EQ(ReverseWinding(empty), 0);
}

TEST_F(COMPILER_POLY, FanTriangulateGivesEachTriangleItsOwnLightmap)
{
    TEXTURE texture;
    texture.AddRef();
    auto pentagon = MakePoly({{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}});
    AddCornerData(*pentagon);
    pentagon->m_Lightmap->SetTexture(0, &texture);
    pentagon->m_Flags |= POLY_FLAG_NO_SHADOWS;
    pentagon->m_Material = 7;
    pentagon->m_PlaneIndex = 4;
    pentagon->m_Cluster = 3;
    pentagon->m_OutputIndex = 11;
    pentagon->m_StageValue = 99;
    pentagon->m_Source = pentagon.get();

    OWNING_POINTER_ARRAY<POLY> out;
    ASSERT_TRUE(FanTriangulate(*pentagon, out));
    ASSERT_EQ(out.GetCount(), 3);
    EXPECT_EQ(texture.GetReferenceCount(), 2 + 3);
    for (int t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        const POLY& triangle = *out[t];
        const std::vector<int> corners{0, t + 1, t + 2};
        ASSERT_EQ(triangle.GetCount(), 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(triangle[k], (*pentagon)[corners[size_t(k)]]);
        EXPECT_EQ(CornerOrigins(triangle), corners);
        EXPECT_EQ(triangle.m_Neighbours.GetCount(), 3);
        EXPECT_EQ(triangle.m_Neighbours[1], -1);
        EXPECT_EQ(triangle.m_Flags, pentagon->m_Flags);
        EXPECT_EQ(triangle.m_Material, 7);
        EXPECT_EQ(triangle.m_PlaneIndex, 4);
        EXPECT_EQ(triangle.m_Cluster, 3);
        EXPECT_EQ(triangle.m_OutputIndex, 11);
        EXPECT_EQ(triangle.m_StageValue, 99u);
        EXPECT_EQ(triangle.m_Source, pentagon.get());
        ASSERT_NE(triangle.m_Lightmap, nullptr);
        EXPECT_NE(triangle.m_Lightmap, pentagon->m_Lightmap);
        ASSERT_EQ(triangle.m_Lightmap->m_Coordinates.GetCount(), 3);
        EXPECT_EQ(triangle.m_Lightmap->m_Coordinates[2].u, 100.0f * float(t + 2));
    }
    // Every record frees only its own reference.
    out.DeleteAll();
    EXPECT_EQ(texture.GetReferenceCount(), 2);
    pentagon.reset();
    EXPECT_EQ(texture.GetReferenceCount(), 1);
}

TEST_F(COMPILER_POLY, FanTriangulateOfSmallPolygonsAndFailures)
{
    OWNING_POINTER_ARRAY<POLY> out;
    auto triangle = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    EXPECT_FALSE(FanTriangulate(*triangle, out));
    auto line = MakePoly({{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(FanTriangulate(*line, out));
    EXPECT_EQ(out.GetCount(), 0);

    // Out of memory: false, and the list keeps what it held.
    auto square = MakePoly({kSquare[0], kSquare[1], kSquare[2], kSquare[3]});
    ASSERT_TRUE(FanTriangulate(*square, out));
    ASSERT_EQ(out.GetCount(), 2);
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(FanTriangulate(*square, out));
    EXPECT_EQ(out.GetCount(), 2);
}

TEST_F(COMPILER_POLY, AreaProjectionAndBoundingSphere)
{
    POLY_OUTLINE outline;
    ASSERT_TRUE(outline.SetPoints(kSquare));
    EXPECT_FLOAT_EQ(PolyArea(outline), 1.0f);
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(PolyArea(outline), 0.0f);

    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 5, 0}, {1, -3, 2}}));
    const PLANE floorAt2(0, 1, 0, -2);
    EXPECT_EQ(ProjectOntoPlane(outline, floorAt2), 2);
    EXPECT_EQ(outline[0], VECTOR3(0, 2, 0));
    EXPECT_EQ(outline[1], VECTOR3(1, 2, 2));
    // A listed plane by index; an index outside the list moves nothing.
    EXPECT_EQ(ProjectOntoListedPlane(outline, 0), nullptr);
    auto polygon = MakePoly({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    ASSERT_EQ(FindPolyPlane(*polygon), 0);
    const PLANE* listed = ProjectOntoListedPlane(outline, 0);
    ASSERT_EQ(listed, GetCompilerPlane(0));
    EXPECT_FLOAT_EQ(outline[1].z, 1.0f);

    OWNING_POINTER_ARRAY<POLY> list;
    float radius = -1;
    VECTOR3 centre(5, 5, 5);
    EXPECT_FALSE(PolyListBoundingSphere(list, nullptr, &centre));
    EXPECT_FALSE(PolyListBoundingSphere(list, &radius, nullptr));
    ASSERT_TRUE(PolyListBoundingSphere(list, &radius, &centre));
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(centre, VECTOR3(0, 0, 0));
    list.Append(MakePoly({{-2, 0, 0}, {0, 1, 0}, {0, 0, 4}}).release());
    list.Append(MakePoly({{4, 0, 0}, {4, 1, 0}, {4, 0, 1}}).release());
    ASSERT_TRUE(PolyListBoundingSphere(list, &radius, &centre));
    EXPECT_EQ(centre, VECTOR3(1, 0.5f, 2));
    EXPECT_FLOAT_EQ(radius, std::sqrt(9.0f + 0.25f + 4.0f));
    // Geometry wholly beyond the usual world extent gets its own box.
    OWNING_POINTER_ARRAY<POLY> far;
    far.Append(MakePoly({{2000, 0, 0}, {2010, 0, 0}, {2000, 4, 0}}).release());
    ASSERT_TRUE(PolyListBoundingSphere(far, &radius, &centre));
    EXPECT_EQ(centre, VECTOR3(2005, 2, 0));
    EXPECT_FLOAT_EQ(radius, std::sqrt(29.0f));
}

TEST_F(COMPILER_POLY, PlanesCoincideInEitherOrientation)
{
    struct CASE
    {
        PLANE a, b;
        int expected;
    };
    const CASE cases[] = {
        {{0, 1, 0, -2}, {0, 1, 0, -2}, 1},
        {{0, 1, 0, -2}, {0.005f, 0.999f, 0, -2.005f}, 1},
        {{0, 1, 0, -2}, {0, -1, 0, 2}, 1},
        {{0, 1, 0, -2}, {0, -1, 0, -2}, 0},
        {{0, 1, 0, -2}, {0, 1, 0, -2.02f}, 0},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(PlanesCoincide(c.a, c.b, 0.01f), c.expected) << c.b.a << " " << c.b.b << " " << c.b.d;
}

TEST_F(COMPILER_POLY, PlaneSquareLiesOnThePlaneFacingItsWay)
{
    const PLANE planes[] = {{0, 1, 0, -2}, {0, 0, -1, 3}, {0.6f, 0, 0.8f, 1}, {0, 0, 1, 0}};
    for (const PLANE& plane : planes)
    {
        SCOPED_TRACE(plane.c);
        POLY square;
        ASSERT_TRUE(MakePlaneSquare(plane, 3.0f, square));
        ASSERT_EQ(square.GetCount(), 4);
        for (const VECTOR3& corner : square.GetPoints())
            EXPECT_NEAR(plane.DistanceTo(corner), 0.0f, 1e-5f);
        EXPECT_NEAR(PolyArea(square), 36.0f, 1e-3f);
        PLANE through;
        through.FromPoints(square[0], square[1], square[2]);
        EXPECT_GT(DotProduct(through.GetNormal(), plane.GetNormal()), 0.99f);
    }
}

TEST_F(COMPILER_POLY, CopyPolyListAppendsDeepCopies)
{
    OWNING_POINTER_ARRAY<POLY> in;
    in.Append(MakePoly({kSquare[0], kSquare[1], kSquare[2]}).release());
    in.Append(MakePoly({kSquare[1], kSquare[2], kSquare[3]}).release());
    AddCornerData(*in[1]);
    OWNING_POINTER_ARRAY<POLY> out;
    out.Append(MakePoly({kSquare[3]}).release());
    ASSERT_TRUE(CopyPolyList(out, in));
    ASSERT_EQ(out.GetCount(), 3);
    EXPECT_NE(out[1], in[0]);
    EXPECT_EQ(out[2]->m_TextureCoordinates.GetCount(), 3);
    EXPECT_NE(out[2]->m_Lightmap, in[1]->m_Lightmap);
    out[1]->m_Points[0] = VECTOR3(7, 7, 7);
    EXPECT_EQ((*in[0])[0], kSquare[0]);

    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(CopyPolyList(out, in));
    EXPECT_EQ(out.GetCount(), 3);
}

TEST_F(COMPILER_POLY, FindOrAddPointKeepsUniquePoints)
{
    EXPECT_EQ(FindOrAddPoint(VECTOR3(1, 2, 3)), 0);
    EXPECT_EQ(FindOrAddPoint(VECTOR3(4, 5, 6)), 1);
    EXPECT_EQ(FindOrAddPoint(VECTOR3(1, 2, 3)), 0);
    // Equal means equal: no tolerance.
    EXPECT_EQ(FindOrAddPoint(VECTOR3(1, 2, 3.00001f)), 2);
    EXPECT_EQ(GetCompilerPoints().GetCount(), 3);
    ClearCompilerPoints();
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_EQ(FindOrAddPoint(VECTOR3(4, 5, 6)), -1);
    EXPECT_EQ(FindOrAddPoint(VECTOR3(4, 5, 6)), 0);
}
