/*
 * Checks the compiler's polygon type and the helpers around it, from the storage of corner data to
 * the shared lists of planes and points. Per-corner values are numbered after their corner, so
 * that a test can tell where an entry went after a removal, a reversal or a triangulation. The
 * plane tests compare the index with a plain walk over the list, on hand-made planes and on seeded
 * random ones; the lowest matching place is the right answer for both. Planes, points, the epsilon
 * and provoked allocation failures outlive a single test, so the fixture clears them before or
 * after each.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/pointer_array.h"
#include "render/texture.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/plane_index.h"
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
    // An ASSERT in here leaves this helper and not the test that called it, so a failed allocation
    // is reported while the test goes on.
    const int n = polygon.GetCount();
    ASSERT_TRUE(polygon.m_TextureCoordinates.Allocate(n));
    ASSERT_TRUE(polygon.m_Normals.Allocate(n));
    polygon.m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    ASSERT_TRUE(polygon.m_Lightmap->m_Coordinates.Allocate(n));
    for (int i = 0; i < n; ++i)
    {
        // For corner 3 the texture coordinate is (3, 30), the normal (0, 0, 3) and the lightmap u
        // 300. The three arrays differ in scale, so data taken from the wrong array would show
        // too.
        polygon.m_TextureCoordinates[i] = {float(i), float(10 * i)};
        polygon.m_Normals[i] = VECTOR3(0, 0, float(i));
        polygon.m_Lightmap->m_Coordinates[i] = {float(100 * i), 0};
    }
}

// Which original corner each corner's texture coordinate came from.
std::vector<int> CornerOrigins(const POLY& polygon)
{
    // Reads the corner number back from u, so it is of use for polygons filled by AddCornerData
    // and as long as coordinates are moved whole and not interpolated.
    std::vector<int> origins;
    for (int i = 0; i < polygon.m_TextureCoordinates.GetCount(); ++i)
        origins.push_back(int(polygon.m_TextureCoordinates[i].u));
    return origins;
}

class COMPILER_POLY : public ::testing::Test
{
protected:
    // Tests expect the first plane and the first point to get place 0, which holds only if both
    // lists start empty.
    void SetUp() override
    {
        ClearCompilerPlanes();
        ClearCompilerPoints();
        SetPlaneEpsilon(DEFAULT_PLANE_EPSILON);
    }
    void TearDown() override
    {
        // A failure that a stopped test left armed is taken back before anything else runs.
        ARRAY_STORAGE::FailNextAllocations(0);
        ClearCompilerPlanes();
        ClearCompilerPoints();
    }
};

const VECTOR3 kUnitSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
} // namespace

TEST_F(COMPILER_POLY, NewPolygonIsEmptyWithWholeOutlineFlag)
{
    // The indices start at -1 because 0 is a valid place: the first plane in the list gets it.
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
    EXPECT_EQ(lightmap.m_Uniform, 1);
    EXPECT_EQ(lightmap.m_Height, -1);
    EXPECT_EQ(lightmap.m_Scale, 1);
}

TEST_F(COMPILER_POLY, CloneIsDeepAndCountsTextureReferences)
{
    TEXTURE texture;
    texture.AddRef();
    auto polygon = MakePoly({kUnitSquare[0], kUnitSquare[1], kUnitSquare[2], kUnitSquare[3]});
    AddCornerData(*polygon);
    ASSERT_TRUE(polygon->m_Neighbours.Assign(std::vector<int32_t>{4, 5, 6, 7}));
    ASSERT_TRUE(polygon->m_CornerVectors[1].Assign(std::vector<VECTOR3>(4, VECTOR3(1, 2, 3))));
    polygon->m_Lightmap->SetTexture(1, &texture);
    // The material index is the low 16 bits read as a signed number: 0xFFFE gives -2, and the bit
    // above them must not take part.
    polygon->m_Material = 0x0001FFFE;
    polygon->m_PlaneIndex = 3;
    polygon->m_OutputIndex = 8;
    polygon->m_Cluster = 2;
    polygon->m_Source = polygon.get();
    // The test holds one reference and the lightmap record the other. The clone below adds a third
    // for its own record.
    EXPECT_EQ(texture.GetReferenceCount(), 2);

    std::unique_ptr<POLY> copy = polygon->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(texture.GetReferenceCount(), 3);
    EXPECT_EQ(copy->GetMaterialIndex(), -2);
    EXPECT_EQ(copy->m_PlaneIndex, 3);
    EXPECT_EQ(copy->m_OutputIndex, 8);
    EXPECT_EQ(copy->m_Cluster, 2);
    // The source pointer is copied as it stands, so the clone names the original and not itself.
    EXPECT_EQ(copy->m_Source, polygon.get());
    EXPECT_EQ(copy->m_Neighbours[3], 7);
    EXPECT_EQ(copy->m_CornerVectors[1][2], VECTOR3(1, 2, 3));
    ASSERT_NE(copy->m_Lightmap, polygon->m_Lightmap);
    EXPECT_EQ(copy->m_Lightmap->GetTexture(1), &texture);
    // The copy's arrays are its own.
    copy->m_Points[0] = VECTOR3(9, 9, 9);
    // Both writes go to the copy. The original must still show corner 0 at the origin and 100 as
    // the lightmap u of corner 1, which a shared block would not.
    copy->m_Lightmap->m_Coordinates[1] = {-1, -1};
    EXPECT_EQ((*polygon)[0], VECTOR3(0, 0, 0));
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates[1].u, 100.0f);
    copy.reset();
    polygon.reset();
    EXPECT_EQ(texture.GetReferenceCount(), 1);

    // No partial copy when memory runs out.
    auto again = MakePoly({kUnitSquare[0], kUnitSquare[1], kUnitSquare[2]});
    ARRAY_STORAGE::FailNextAllocations(1);
    // The triangle's corners would fit inside the array without a block, but a provoked failure
    // counts there too, so Clone has to give up and return null.
    EXPECT_EQ(again->Clone(), nullptr);
}

TEST_F(COMPILER_POLY, CornerArraysKeepATrianglesItemsInsideAndMoveEitherKind)
{
    // A triangle's items need no block; more corners take one.
    ARRAY_STORAGE::ResetAllocationCount();
    // Up to three items live inside the array object itself, so their address changes when the
    // array moves. That is why moves have to copy such items, while a block can be handed over.
    CORNER_ARRAY<VECTOR3> inside;
    ASSERT_TRUE(inside.Assign(std::vector<VECTOR3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), 0);
    CORNER_ARRAY<VECTOR3> outside;
    ASSERT_TRUE(outside.Assign(std::vector<VECTOR3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), 1);

    // Moves carry the items of either kind, and the source is left empty.
    CORNER_ARRAY<VECTOR3> moved(std::move(inside));
    // The source is read after the move deliberately: being empty with a null item pointer is a
    // promise of this type.
    EXPECT_EQ(inside.GetCount(), 0);
    EXPECT_EQ(inside.GetItems(), nullptr);
    ASSERT_EQ(moved.GetCount(), 3);
    EXPECT_EQ(moved[2], VECTOR3(7, 8, 9));
    // The target holds three items inside and takes over a block of four; the next move gives the
    // block back to the array it came from.
    moved = std::move(outside);
    ASSERT_EQ(moved.GetCount(), 4);
    EXPECT_EQ(moved[3], VECTOR3(4, 0, 0));
    outside = std::move(moved);
    ASSERT_EQ(outside.GetCount(), 4);
    // The source span points into the array's own block. Four items become three, which fit
    // inside, so the block must not be released before the items {2, 3, 4} have been read from it.
    ASSERT_TRUE(outside.Assign(outside.GetSpan().subspan(1)));
    ASSERT_EQ(outside.GetCount(), 3);
    EXPECT_EQ(outside[0], VECTOR3(2, 0, 0));
    EXPECT_EQ(outside[2], VECTOR3(4, 0, 0));
    // Its own items again, copied before they are replaced.
    ASSERT_TRUE(outside.Assign(outside.GetSpan().subspan(1)));
    // This time the source overlaps the inside room it is written to. Items 3 and 4 move down by
    // one place, and writing in the wrong order would lose one of them.
    ASSERT_EQ(outside.GetCount(), 2);
    EXPECT_EQ(outside[0], VECTOR3(3, 0, 0));

    // A provoked failure applies to a triangle too, leaving the items as they were.
    ARRAY_STORAGE::FailNextAllocations(1);
    // Three items need no block, yet the call fails, so tests can provoke a failure for triangles
    // as well. The two items held before are still there afterwards.
    EXPECT_FALSE(outside.Allocate(3));
    ASSERT_EQ(outside.GetCount(), 2);
    EXPECT_EQ(outside[1], VECTOR3(4, 0, 0));

    // Removing down from a block to the inside room keeps the order, and
    // swaps work on either kind.
    CORNER_ARRAY<int32_t> shrinking;
    ASSERT_TRUE(shrinking.Assign(std::vector<int32_t>{10, 11, 12, 13, 14}));
    // {10, 11, 12, 13, 14} becomes {14, 11, 12, 13, 10}, and removing place 1 then leaves {14, 12,
    // 13, 10}, still in a block.
    shrinking.SwapItems(0, 4);
    shrinking.RemoveAt(1);
    EXPECT_EQ(std::vector<int32_t>(shrinking.GetSpan().begin(), shrinking.GetSpan().end()),
              (std::vector<int32_t>{14, 12, 13, 10}));
    // Going from four items to three crosses the limit between a block and the inside room; the
    // items that stay have to keep their order on the way.
    shrinking.RemoveAt(0);
    EXPECT_EQ(std::vector<int32_t>(shrinking.GetSpan().begin(), shrinking.GetSpan().end()),
              (std::vector<int32_t>{12, 13, 10}));
    shrinking.SwapItems(0, 2);
    // The swap made it {10, 13, 12}, so the item removed is the last one and nothing has to close
    // up behind it.
    shrinking.RemoveAt(2);
    EXPECT_EQ(std::vector<int32_t>(shrinking.GetSpan().begin(), shrinking.GetSpan().end()),
              (std::vector<int32_t>{10, 13}));
    shrinking.RemoveAt(0);
    shrinking.RemoveAt(0);
    // An array emptied item by item is the same as one never filled: not present, with a null
    // pointer.
    EXPECT_FALSE(shrinking.IsPresent());
    EXPECT_EQ(shrinking.GetItems(), nullptr);
}

TEST_F(COMPILER_POLY, CoplanarPolygonsShareAPlaneOfTheirFacing)
{
    auto a = MakePoly({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}});
    auto b = MakePoly({{5, 5, 2}, {6, 5, 2}, {6, 6, 2}});
    auto facingAway = MakePoly({{5, 5, 2}, {6, 6, 2}, {6, 5, 2}});
    // The corners are 0.01 above the others, well beyond the default epsilon, so this polygon
    // needs a plane of its own.
    auto offPlane = MakePoly({{0, 0, 2.01f}, {1, 0, 2.01f}, {1, 1, 2.01f}});
    EXPECT_EQ(FindPolyPlane(*a), 0);
    EXPECT_EQ(FindPolyPlane(*b), 0);
    EXPECT_EQ(b->m_PlaneIndex, 0);
    // The same plane in space but wound the other way. A plane that faces away is not shared, so
    // the list gets a second entry with the opposite normal.
    EXPECT_EQ(FindPolyPlane(*facingAway), 1);
    EXPECT_EQ(FindPolyPlane(*offPlane), 2);
    EXPECT_EQ(GetCompilerPlaneCount(), 3);
    // The plane equation is normal times point plus d = 0, so z = 2 facing up has d = -2.
    EXPECT_EQ(GetCompilerPlane(0)->d, -2.0f);
    EXPECT_EQ(GetCompilerPlane(3), nullptr);

    // The given normal decides the facing.
    auto c = MakePoly({{3, 3, 2}, {4, 3, 2}, {4, 4, 2}});
    // Its own winding faces up and would find plane 0. The given normal points down, so the lookup
    // passes plane 0 over and takes plane 1.
    EXPECT_EQ(FindPolyPlaneWithNormal(*c, VECTOR3(0, 0, -1)), 1);

    // Too few corners to have a plane.
    auto line = MakePoly({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(FindPolyPlane(*line), -1);
    EXPECT_EQ(line->m_PlaneIndex, -1);
    POLY empty;
    // A normal is given, but with no corners there is no point to put the plane through, so the
    // lookup fails and adds nothing usable.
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
    // The mark belongs to the plane and is set from the flag of the polygon that brought it into
    // the list.
    EXPECT_EQ(GetCompilerPlaneGridMark(0), 1);
    EXPECT_EQ(GetCompilerPlaneGridMark(1), 0);
    // A place outside the list reads as unmarked, so callers need not check the count first.
    EXPECT_EQ(GetCompilerPlaneGridMark(7), 0);
}

TEST_F(COMPILER_POLY, CornerAtTheEpsilonIsMatchedAndReported)
{
    const PLANE ground(0, 0, 1, 0);
    auto first = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // The third corner lies exactly at the epsilon. The match accepts a distance equal to it,
    // while the report already starts at it, so this polygon gets plane 0 and one message.
    auto edge = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, DEFAULT_PLANE_EPSILON}});
    EXPECT_EQ(FindPlane(*first, ground), 0);
    // As the compiler program shows them.
    SetCompilerMessagesOnStandardOutput(true);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(FindPlane(*edge, ground), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    SetCompilerMessagesOnStandardOutput(false);
    // The whole output is compared, so the first polygon, which lies right on the plane, must not
    // have printed anything.
    EXPECT_EQ(printed, "ERROR - FindPlane() poly wasn't on plane !\n");
}

TEST_F(COMPILER_POLY, FailedPlaneListGrowthFails)
{
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_EQ(FindPolyPlane(*polygon), -1);
    // Nothing is half done: the polygon keeps -1 and the list stays empty.
    EXPECT_EQ(polygon->m_PlaneIndex, -1);
    EXPECT_EQ(GetCompilerPlaneCount(), 0);
    // The list is usable afterwards, the marks still in step.
    polygon->m_Flags |= POLY_FLAG_GRID_SPLITTER;
    // The marks are kept next to the planes. Had the failed attempt added a mark without a plane,
    // this plane would be paired with the wrong one.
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
    // The corners run counter-clockwise about +z, yet the plane found faces -z. A caller that
    // needs the facing has to settle it by other means.
    EXPECT_FLOAT_EQ(plane.c, -1.0f);

    // With all corners on one line no three of them span a plane, so the search runs out and
    // returns false.
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    EXPECT_FALSE(FindFirstPolyPlane(outline, plane));
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}}));
    EXPECT_FALSE(FindFirstPolyPlane(outline, plane));
}

TEST_F(COMPILER_POLY, DuplicateCornerGoesWithItsCornerData)
{
    // Corners 1 and 2 are 0.00005 apart, within the default epsilon, so they count as the same
    // corner although they are not equal.
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 0.00005f, 0}, {1, 1, 0}, {0, 1, 0}});
    AddCornerData(*polygon);
    ASSERT_TRUE(RemoveDuplicateCorner(*polygon));
    ASSERT_EQ(polygon->GetCount(), 4);
    EXPECT_EQ((*polygon)[1], VECTOR3(1, 0, 0));
    // The later corner of the pair goes, with its entry in each of the three per-corner arrays.
    // Corner 3 moves to place 2, which is why 3 and 300 are expected there.
    EXPECT_EQ(CornerOrigins(*polygon), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(polygon->m_Normals[2].z, 3.0f);
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates[2].u, 300.0f);
    EXPECT_EQ(polygon->m_Lightmap->m_Coordinates.GetCount(), 4);
    EXPECT_FALSE(RemoveDuplicateCorner(*polygon));

    // A bare outline has no corner data to keep in step.
    POLY_OUTLINE outline;
    // The last corner repeats the first: the closing edge is checked as well.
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
    // The normal says which way the outline turns, and so which turns are inward; the corners
    // alone could be read either way.
    const VECTOR3 up(0, 0, 1);
    // The middle of a straight edge goes, and so does corner 3 in the second case, which dents the
    // top edge inward to y = 0.9. A convex outline and one with too few corners are left alone.
    const CASE cases[] = {
        {"on the edge", {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1},
        {"inside the edge", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 0.9f, 0}, {0, 1, 0}}, 3},
        {"convex square", {kUnitSquare[0], kUnitSquare[1], kUnitSquare[2], kUnitSquare[3]}, -1},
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
        // The count alone would not show which corner went, so the remaining origins are checked
        // against the one expected to go.
        for (int origin : CornerOrigins(polygon))
            EXPECT_NE(origin, c.removed);
        EXPECT_EQ(polygon.m_Lightmap->m_Coordinates.GetCount(), polygon.GetCount());
    }
}

TEST_F(COMPILER_POLY, ReverseWindingSwapsCornersAndTheirData)
{
    auto polygon = MakePoly({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}});
    AddCornerData(*polygon);
    // The result is the number of swaps: five corners make two, and the middle one stays in its
    // place. The swaps run from both ends towards the middle.
    EXPECT_EQ(ReverseWinding(*polygon), 2);
    EXPECT_EQ((*polygon)[0], VECTOR3(0, 1, 0));
    EXPECT_EQ((*polygon)[2], VECTOR3(2, 1, 0));
    // Each array is swapped along with the corners, so place 0 now carries the data of corner 4.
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
    // Each triangle joins corner 0 to the next edge that does not touch it: (0, 1, 2), (0, 2, 3)
    // and (0, 3, 4). A polygon of n corners gives n - 2 triangles.
    ASSERT_TRUE(FanTriangulate(*pentagon, out));
    ASSERT_EQ(out.GetCount(), 3);
    // The test and the pentagon hold two references, and each of the three triangles adds one
    // through its own lightmap record.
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
        // The neighbours are allocated but not known yet. The pentagon has none, so the -1 is set
        // by the triangulation and not copied.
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
        // Corner 2 of triangle t is corner t + 2 of the pentagon, so the lightmap u is 200, 300
        // and 400 in turn.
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
    // A triangle gives false although nothing failed: there is nothing to cut and nothing is
    // added. Callers therefore cannot read false as out of memory alone.
    EXPECT_FALSE(FanTriangulate(*triangle, out));
    auto line = MakePoly({{0, 0, 0}, {1, 0, 0}});
    // Two corners give no triangle, but this counts as success with nothing added.
    EXPECT_TRUE(FanTriangulate(*line, out));
    EXPECT_EQ(out.GetCount(), 0);

    // Out of memory: false, and the list keeps what it held.
    auto square = MakePoly({kUnitSquare[0], kUnitSquare[1], kUnitSquare[2], kUnitSquare[3]});
    ASSERT_TRUE(FanTriangulate(*square, out));
    ASSERT_EQ(out.GetCount(), 2);
    ARRAY_STORAGE::FailNextAllocations(1);
    // The list already holds the two triangles of the call before; the failed call must neither
    // remove them nor leave a part of the new ones.
    EXPECT_FALSE(FanTriangulate(*square, out));
    EXPECT_EQ(out.GetCount(), 2);
}

TEST_F(COMPILER_POLY, AreaProjectionAndBoundingSphere)
{
    POLY_OUTLINE outline;
    ASSERT_TRUE(outline.SetPoints(kUnitSquare));
    EXPECT_FLOAT_EQ(PolyArea(outline), 1.0f);
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(PolyArea(outline), 0.0f);

    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{0, 5, 0}, {1, -3, 2}}));
    const PLANE floorAt2(0, 1, 0, -2);
    // The corners lie on opposite sides of y = 2 and both move along the normal, one down by 3 and
    // one up by 5. The result counts the corners.
    EXPECT_EQ(ProjectOntoPlane(outline, floorAt2), 2);
    EXPECT_EQ(outline[0], VECTOR3(0, 2, 0));
    EXPECT_EQ(outline[1], VECTOR3(1, 2, 2));
    // A listed plane by index; an index outside the list moves nothing.
    EXPECT_EQ(ProjectOntoListedPlane(outline, 0), nullptr);
    auto polygon = MakePoly({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    ASSERT_EQ(FindPolyPlane(*polygon), 0);
    // The listed plane is z = 1, so corner 1 goes from z = 2 to z = 1. The plane is returned so
    // that a caller can use it without a second lookup.
    const PLANE* listed = ProjectOntoListedPlane(outline, 0);
    ASSERT_EQ(listed, GetCompilerPlane(0));
    EXPECT_FLOAT_EQ(outline[1].z, 1.0f);

    OWNING_POINTER_ARRAY<POLY> list;
    float radius = -1;
    VECTOR3 centre(5, 5, 5);
    EXPECT_FALSE(PolyListBoundingSphere(list, nullptr, &centre));
    EXPECT_FALSE(PolyListBoundingSphere(list, &radius, nullptr));
    // With nothing in the list the sphere is a point at the origin, and both outputs are written
    // over the values they held.
    ASSERT_TRUE(PolyListBoundingSphere(list, &radius, &centre));
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(centre, VECTOR3(0, 0, 0));
    // The list owns what it is given, so the unique_ptr has to let go of the polygon; otherwise it
    // would be deleted twice.
    list.Append(MakePoly({{-2, 0, 0}, {0, 1, 0}, {0, 0, 4}}).release());
    list.Append(MakePoly({{4, 0, 0}, {4, 1, 0}, {4, 0, 1}}).release());
    ASSERT_TRUE(PolyListBoundingSphere(list, &radius, &centre));
    // The box runs from (-2, 0, 0) to (4, 1, 4). Its centre is (1, 0.5, 2), and the half sizes 3,
    // 0.5 and 2 make the radius the root of 13.25.
    EXPECT_EQ(centre, VECTOR3(1, 0.5f, 2));
    EXPECT_FLOAT_EQ(radius, std::sqrt(9.0f + 0.25f + 4.0f));
    // Geometry wholly beyond the usual world extent gets its own box.
    OWNING_POINTER_ARRAY<POLY> far;
    far.Append(MakePoly({{2000, 0, 0}, {2010, 0, 0}, {2000, 4, 0}}).release());
    ASSERT_TRUE(PolyListBoundingSphere(far, &radius, &centre));
    // The box has to start from the geometry. Starting from fixed limits that these corners never
    // reach would pull the centre away from x = 2005.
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
    // All four values are compared within the tolerance, either as they are or all negated. (0,
    // -1, 0, 2) is the plane y = 2 turned round, while (0, -1, 0, -2) is y = -2 and so another
    // plane.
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
        // The size given is half a side: 3 gives sides of 6 and an area of 36.
        EXPECT_NEAR(PolyArea(square), 36.0f, 1e-3f);
        PLANE through;
        through.FromPoints(square[0], square[1], square[2]);
        // The corners have to be wound so that the plane through them faces the way of the given
        // one; a product near -1 would mean the square is inside out.
        EXPECT_GT(DotProduct(through.GetNormal(), plane.GetNormal()), 0.99f);
    }
}

TEST_F(COMPILER_POLY, CopyPolyListAppendsDeepCopies)
{
    OWNING_POINTER_ARRAY<POLY> in;
    in.Append(MakePoly({kUnitSquare[0], kUnitSquare[1], kUnitSquare[2]}).release());
    in.Append(MakePoly({kUnitSquare[1], kUnitSquare[2], kUnitSquare[3]}).release());
    // Only the second polygon has corner data, so the copies cover both a bare polygon and a full
    // one.
    AddCornerData(*in[1]);
    OWNING_POINTER_ARRAY<POLY> out;
    out.Append(MakePoly({kUnitSquare[3]}).release());
    ASSERT_TRUE(CopyPolyList(out, in));
    // The polygon already in the target stays in place 0 and the copies follow in the order of the
    // source.
    ASSERT_EQ(out.GetCount(), 3);
    EXPECT_NE(out[1], in[0]);
    EXPECT_EQ(out[2]->m_TextureCoordinates.GetCount(), 3);
    EXPECT_NE(out[2]->m_Lightmap, in[1]->m_Lightmap);
    out[1]->m_Points[0] = VECTOR3(7, 7, 7);
    EXPECT_EQ((*in[0])[0], kUnitSquare[0]);

    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(CopyPolyList(out, in));
    // Of two copies the first is refused, and the target must not keep anything from a list copied
    // in part.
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
    // The failed attempt added nothing, so the same point now gets place 0.
    EXPECT_EQ(FindOrAddPoint(VECTOR3(4, 5, 6)), 0);
}

// --- The plane index against the plain walk ---

namespace
{
// The rule of the plane list written out: the first plane with every corner
// within the epsilon whose normal does not face away from the given one.
int WalkPlanes(const std::vector<PLANE>& planes, std::span<const VECTOR3> corners, const VECTOR3& normal)
{
    const float epsilon = GetPlaneEpsilon();
    for (size_t i = 0; i < planes.size(); ++i)
    {
        const PLANE& plane = planes[i];
        bool on = true;
        for (const VECTOR3& p : corners)
        {
            // A NaN distance is neither above nor below the epsilon, so the plane still counts as
            // holding the corner. The index has to give the same answer, which is why this test is
            // written as two comparisons and not as an absolute value below a limit.
            const float distance = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
            if (distance > epsilon || distance < -epsilon)
                on = false;
        }
        // A facing of exactly 0 is refused, but NaN passes, because the condition is the negation
        // of <= 0. With a plane of (NaN, 0, 1, 0) both rules together accept any polygon.
        const float facing = plane.a * normal.x + plane.b * normal.y + plane.c * normal.z;
        if (on && !(facing <= 0.0f))
            return int(i);
    }
    return -1;
}

// Lists the planes in order, each added to the index under its place; false
// when the list cannot grow.
bool ListAndIndex(const std::vector<PLANE>& planes, OWNING_POINTER_ARRAY<PLANE>& listed, PLANE_INDEX& index)
{
    for (const PLANE& plane : planes)
    {
        if (!listed.Grow())
            return false;
        listed.Append(new PLANE(plane));
        // The place given has to match the place in the list, and the planes have to come in order
        // without gaps; the index answers with these numbers.
        index.Add(plane, listed.GetCount() - 1);
    }
    return true;
}

// Random planes and polygons of the kinds a compile meets: shared planes,
// near-duplicates, axis and cube-edge normals, polygons from huge to tiny,
// tilted by a little, corners right at the epsilon, and the odd broken one.
class RANDOM_PLANES
{
public:
    // A fixed seed makes a run repeatable, so the query number in a failure message is enough to
    // find the case again.
    explicit RANDOM_PLANES(uint32_t seed) : m_Random(seed) {}

    // A point where a turned copy crosses the plane it was turned from, and
    // both planes' indices.
    using PIVOT = std::pair<std::array<double, 3>, std::array<int, 2>>;

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_Random); }
    // The upper end is included by the distribution, so the result runs from 0 to count - 1. The
    // count must be at least 1, as an empty range is not allowed.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_Random); }
    bool Chance(double p) { return Uniform(0, 1) < p; }

    // Three in ten directions lie along an axis and one in ten has components of -1, 0 or 1 before
    // scaling. The rest take normally distributed components, which favour no direction once
    // scaled to unit length.
    std::array<double, 3> Direction()
    {
        std::array<double, 3> v{};
        const double kind = Uniform(0, 1);
        if (kind < 0.3)
            v[size_t(Pick(3))] = Chance(0.5) ? 1 : -1;
        else if (kind < 0.4)
        {
            // On the edges and corners of the cube map.
            for (double& c : v)
                c = Pick(3) - 1;
            // All three picks can come out as 0, and a zero vector cannot be scaled to unit
            // length.
            if (v[0] == 0 && v[1] == 0 && v[2] == 0)
                v[2] = 1;
        }
        else
            for (double& c : v)
                c = std::normal_distribution<double>()(m_Random);
        return Normalise(v);
    }

    // A zero vector gives NaN in every component and not an error. Frame relies on that to notice
    // that its first choice did not work.
    static std::array<double, 3> Normalise(std::array<double, 3> v)
    {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v)
            c /= length;
        return v;
    }

    std::array<double, 3> Tilt(const std::array<double, 3>& v, double angle)
    {
        std::array<double, 3> w = Direction();
        // A step of the given size in a random direction, scaled back to unit length, turns the
        // vector by about that angle in radians at most. An angle of 0 keeps the direction but for
        // rounding.
        for (size_t k = 0; k < 3; ++k)
            w[k] = v[k] + angle * w[k];
        return Normalise(w);
    }

    double Offset()
    {
        static const double scales[] = {1, 100, 5000};
        const double scale = scales[Pick(3)];
        return Chance(0.3) ? std::round(Uniform(-scale, scale)) : Uniform(-scale, scale);
    }

    static PLANE MakePlane(const std::array<double, 3>& v, double offset)
    {
        // The distance of a point is v times the point minus the offset, so the offset tells how
        // far along v the plane lies and d is its negative.
        return PLANE(float(v[0]), float(v[1]), float(v[2]), float(-offset));
    }

    // Unit normal and offset of a plane; false when it has none.
    static bool UnitForm(const PLANE& plane, std::array<double, 3>& normal, double& offset)
    {
        const double length = std::sqrt(double(plane.a) * plane.a + double(plane.b) * plane.b +
                                        double(plane.c) * plane.c);
        // The negated comparison also catches a NaN length. Planes shorter than 0.1 are refused
        // because dividing by so small a length would magnify their rounding.
        if (!(length > 0.1) || !std::isfinite(length) || !std::isfinite(plane.d))
            return false;
        normal = {plane.a / length, plane.b / length, plane.c / length};
        // The offset has to be scaled like the normal: (0, 0, 0.5, -1) is the plane z = 2, so d /
        // length gives 2 where d alone would give 1.
        offset = -plane.d / length;
        return true;
    }

    // Two unit vectors across the normal.
    static void Frame(const std::array<double, 3>& normal, std::array<double, 3>& across, std::array<double, 3>& up)
    {
        // This is the cross product of the normal with (1, 1, 1). It vanishes for a normal along
        // that diagonal, which the cube directions do produce; the result is then NaN and the
        // cross product with the z axis is used instead.
        across = Normalise({normal[1] - normal[2], normal[2] - normal[0], normal[0] - normal[1]});
        if (!std::isfinite(across[0]))
            across = Normalise({normal[1], -normal[0], 0.0});
        if (!std::isfinite(across[0]))
            across = {1, 0, 0};
        // The cross product of two unit vectors at right angles has unit length already, so it
        // needs no scaling.
        up = {normal[1] * across[2] - normal[2] * across[1], normal[2] * across[0] - normal[0] * across[2],
              normal[0] * across[1] - normal[1] * across[0]};
    }

    // Mostly unit planes, many near or at earlier ones (turned a little about
    // a point of theirs, or moved by about the epsilon), some that the index
    // cannot place (scaled, zero, broken).
    std::vector<PLANE> MakeList(int count, bool withNaN)
    {
        std::vector<PLANE> planes;
        const float epsilon = GetPlaneEpsilon();
        for (int i = 0; i < count; ++i)
        {
            const double kind = Uniform(0, 1);
            std::array<double, 3> v;
            double offset;
            // Often another plane through the point of an earlier turn, so
            // that fans of planes meet there.
            const bool fan = !m_Pivots.empty() && Chance(0.4);
            const PIVOT* shared = fan ? &m_Pivots[size_t(Pick(int(m_Pivots.size())))] : nullptr;
            // A fan starts again from the plane that the earlier turn started from, so that
            // several planes pass near one point. For an empty list the 0 is never used as a
            // place, since the next condition tests for emptiness first.
            const int from = shared ? shared->second[0] : planes.empty() ? 0 : Pick(int(planes.size()));
            // The order of the conditions matters: UnitForm comes last because it reads a listed
            // plane, and because it fills v and offset for the branch that follows. A plane
            // without a unit form gives way to a new random one.
            if (kind < 0.4 || planes.empty() || !UnitForm(planes[size_t(from)], v, offset))
                planes.push_back(MakePlane(Direction(), Offset()));
            else if (kind < 0.85)
            {
                std::array<double, 3> across, up, pivot;
                Frame(v, across, up);
                const double x = Uniform(-100, 100), y = Uniform(-100, 100);
                // A new pivot is the plane's point nearest the origin, moved by up to 100 along
                // each of the two vectors across the normal.
                for (size_t k = 0; k < 3; ++k)
                    pivot[k] = shared ? shared->first[k] : v[k] * offset + x * across[k] + y * up[k];
                static const double tilts[] = {0, 1e-6, 1e-4, 1e-3, 1e-2, 3e-2, 0.1};
                static const double shifts[] = {0, 0.5, 1, 2, 50};
                v = Tilt(v, tilts[Pick(7)]);
                // Three in ten copies face the other way, which gives planes that hold the same
                // corners and differ in facing alone.
                const double sign = Chance(0.3) ? -1 : 1;
                for (double& c : v)
                    c *= sign;
                // With this offset the turned plane passes exactly through the pivot. The shift
                // added next moves it off by up to 0.5, 1, 2 or 50 epsilons, or not at all.
                const double turned = v[0] * pivot[0] + v[1] * pivot[1] + v[2] * pivot[2];
                planes.push_back(MakePlane(v, turned + Uniform(-1, 1) * shifts[Pick(5)] * epsilon));
                // Adding here can move the vector's storage, after which the shared pointer is no
                // longer valid; it has been read for the last time above.
                m_Pivots.push_back({pivot, {from, int(planes.size()) - 1}});
            }
            else
            {
                PLANE odd = MakePlane(Direction(), Offset());
                static const float scales[] = {2.0f, 0.5f, 0.9995f, 1.002f, 0.0f};
                const float scale = scales[Pick(5)];
                // The normal is scaled but d is not, so the plane moves as well: at half length it
                // lies twice as far from the origin. A scale of 0 leaves no normal at all.
                odd.a *= scale;
                odd.b *= scale;
                odd.c *= scale;
                if (Chance(0.15))
                    odd.d = Chance(0.5) ? INFINITY : 1e38f;
                planes.push_back(odd);
            }
        }
        // A NaN plane holds every polygon: late in the list, so that the
        // planes before it still decide most lookups.
        if (withNaN)
            planes.insert(planes.end() - count / 10, PLANE(NAN, 0, 1, 0));
        // In a list of 600 the NaN plane is put in place 540, and a lookup gets there only if none
        // of the planes before it will do.
        return planes;
    }

    struct QUERY
    {
        std::vector<VECTOR3> m_Corners;
        VECTOR3 m_Normal;
    };

    // A polygon on or near a listed plane (often where a turned copy crosses
    // it, or at the plane's point nearest the origin), or on a plane of its
    // own, with a given normal that is mostly its own.
    QUERY MakeQuery(const std::vector<PLANE>& planes)
    {
        // In the base plane's own units: a half-length plane holds corners
        // twice as far.
        double epsilon = GetPlaneEpsilon();
        std::array<double, 3> normal;
        double offset;
        std::array<double, 3> centre{};
        const PIVOT* pivot =
            !m_Pivots.empty() && Chance(0.35) ? &m_Pivots[size_t(Pick(int(m_Pivots.size())))] : nullptr;
        const bool atPivot = pivot != nullptr;
        // Either of the two planes that meet at the pivot can be the base, the one that was turned
        // or its turned copy.
        const int base = pivot ? pivot->second[size_t(Pick(2))] : Pick(int(planes.size()));
        // A pivot can name a place beyond the end, as the list passed in may be shorter than the
        // one the pivots were made with. That has to be tested before the plane is read.
        if (base >= int(planes.size()) || !(atPivot || Chance(0.7)) || !UnitForm(planes[size_t(base)], normal, offset))
        {
            normal = Direction();
            offset = Offset();
        }
        else
        {
            const PLANE& plane = planes[size_t(base)];
            epsilon /= std::sqrt(double(plane.a) * plane.a + double(plane.b) * plane.b + double(plane.c) * plane.c);
        }
        std::array<double, 3> across, up;
        Frame(normal, across, up);
        if (atPivot)
        {
            const std::array<double, 3>& at = pivot->first;
            // A turned copy may have been shifted off its pivot, so the centre is moved along the
            // normal by the remaining gap and lies on the base plane.
            const double off = normal[0] * at[0] + normal[1] * at[1] + normal[2] * at[2];
            for (size_t k = 0; k < 3; ++k)
                centre[k] = at[k] + (offset - off) * normal[k];
        }
        else
        {
            static const double spreads[] = {0, 100, 3000};
            const double spread = spreads[Pick(3)];
            for (size_t k = 0; k < 3; ++k)
                centre[k] =
                    normal[k] * offset + Uniform(-spread, spread) * across[k] + Uniform(-spread, spread) * up[k];
        }

        static const double sizes[] = {1e-5, 1e-3, 0.02, 1, 30, 2000};
        const double size = sizes[Pick(6)];
        // One query in twenty has 0 to 2 corners, the others 3 to 6. With 0 the loop below does
        // not run, so the division by the count is never reached.
        const int count = Chance(0.05) ? Pick(3) : 3 + Pick(4);
        // A quarter of the polygons lean against the plane, with slopes from 1e-6 to 0.1. Whether
        // they still lie on it then depends on their size: at a slope of 1e-4, a size of 1 stays
        // near it and one of 2000 does not.
        const double tilt = Chance(0.25) ? Uniform(-1, 1) * std::pow(10.0, Uniform(-6, -1)) : 0;
        const double edge = Chance(0.3) ? 1.0 : 0.5;
        // Sometimes the whole polygon moved off the plane by about the epsilon.
        const double shift = Chance(0.15) ? (Chance(0.5) ? 1 : -1) * Uniform(0.9, 1.05) * epsilon : 0;
        QUERY query;
        for (int i = 0; i < count; ++i)
        {
            // A corner is turned by at most 0.3 of a step, so the corners keep their order around
            // the centre.
            const double angle = 6.2831853 * (i + Uniform(0, 0.3)) / count;
            const double x = size * std::cos(angle), y = size * std::sin(angle);
            // Off the plane by up to about the epsilon, often right at it.
            const double lift = x * tilt + (shift != 0                 ? shift
                                            : Chance(0.5) ? Uniform(-1.1, 1.1) * epsilon
                                                          : Uniform(-edge, edge) * epsilon);
            VECTOR3 corner;
            corner.x = float(centre[0] + x * across[0] + y * up[0] + lift * normal[0]);
            corner.y = float(centre[1] + x * across[1] + y * up[1] + lift * normal[1]);
            corner.z = float(centre[2] + x * across[2] + y * up[2] + lift * normal[2]);
            query.m_Corners.push_back(corner);
        }
        if (count >= 3 && Chance(0.03))
            query.m_Corners[2] = query.m_Corners[1] * 2.0f - query.m_Corners[0]; // collinear
        if (count >= 1 && Chance(0.02))
            query.m_Corners[size_t(Pick(count))].y = Chance(0.5) ? NAN : INFINITY;

        PLANE own;
        // With fewer than three corners no plane runs through them, and the normal of the base
        // plane is used.
        if (count >= 3)
            own.FromPoints(query.m_Corners[0], query.m_Corners[1], query.m_Corners[2]);
        else
            own = MakePlane(normal, offset);
        query.m_Normal = own.GetNormal();
        // Six in ten queries keep their own normal. The others are reversed, unrelated, nearly at
        // right angles to it, zero, partly NaN, or scaled to be tiny or huge, where only the sign
        // of the facing should count.
        const double kind = Uniform(0, 1);
        if (kind < 0.1)
            query.m_Normal = -query.m_Normal;
        else if (kind < 0.17)
        {
            const std::array<double, 3> v = Direction();
            query.m_Normal = VECTOR3(float(v[0]), float(v[1]), float(v[2]));
        }
        else if (kind < 0.3)
        {
            // Nearly along the polygon: planes on either side may face it.
            const double lean = Uniform(-1, 1) * std::pow(10.0, Uniform(-4, -1));
            // The product with the base normal is just the lean, from 1e-4 to 0.1 in size and of
            // either sign, so a slightly turned plane can come out on the other side of zero.
            query.m_Normal = VECTOR3(float(across[0] + lean * normal[0]), float(across[1] + lean * normal[1]),
                                     float(across[2] + lean * normal[2]));
        }
        else if (kind < 0.33)
            query.m_Normal = VECTOR3();
        else if (kind < 0.35)
            query.m_Normal.x = NAN;
        else if (kind < 0.4)
            query.m_Normal *= Chance(0.5) ? 1e-35f : 1e20f;
        return query;
    }

private:
    std::mt19937 m_Random;
    // Filled by MakeList and read by MakeQuery, so the list has to be made first for queries at
    // pivots to occur.
    std::vector<PIVOT> m_Pivots;
};
} // namespace

TEST_F(COMPILER_POLY, PlaneIndexFindsWhatTheWalkFinds)
{
    int indexed = 0;
    int lookups = 0;
    for (const float epsilon : {DEFAULT_PLANE_EPSILON, 0.0f, 0.01f, 1e-6f})
        for (const bool withNaN : {false, true})
        {
            SetPlaneEpsilon(epsilon);
            // The epsilon and the NaN choice make up the seed, so a failing combination gives the
            // same planes and queries when run again.
            RANDOM_PLANES random(uint32_t(1000 * epsilon * 1000 + (withNaN ? 7 : 3)));
            const std::vector<PLANE> planes = random.MakeList(600, withNaN);
            OWNING_POINTER_ARRAY<PLANE> listed;
            PLANE_INDEX index;
            ASSERT_TRUE(ListAndIndex(planes, listed, index));
            ASSERT_TRUE(index.IsWorking());
            for (int q = 0; q < 2000; ++q)
            {
                const RANDOM_PLANES::QUERY query = random.MakeQuery(planes);
                const int expected = WalkPlanes(planes, query.m_Corners, query.m_Normal);
                // The expected value is the lowest place, so it is not enough for the index to
                // find some plane that fits; with near copies in the list several often do.
                ASSERT_EQ(index.FindLowest(listed, query.m_Corners, query.m_Normal), expected)
                    << "epsilon " << epsilon << " query " << q;
                ++lookups;
                indexed += index.GetLastRoute() == PLANE_INDEX::ROUTE::INDEXED ? 1 : 0;
            }
        }
    SetPlaneEpsilon(DEFAULT_PLANE_EPSILON);
    // Most lookups went through the cells, not the walk.
    EXPECT_GT(indexed, lookups / 2);
}

TEST_F(COMPILER_POLY, FindPlaneMatchesTheWalkAndListsLikeIt)
{
    // The compile's own list, fed polygon by polygon, against a model list
    // kept by the rule.
    RANDOM_PLANES random(42);
    std::vector<PLANE> model;
    std::vector<uint8_t> marks;
    int errors = 0;
    auto feed = [&](const std::vector<VECTOR3>& corners, const PLANE& plane, bool splitter) {
        POLY polygon;
        ASSERT_TRUE(polygon.SetPoints(corners));
        if (splitter)
            polygon.m_Flags |= POLY_FLAG_GRID_SPLITTER;
        // The expected place is worked out before the call, since FindPlane may add a plane that
        // the model does not have yet.
        int expected = WalkPlanes(model, corners, plane.GetNormal());
        if (expected < 0)
        {
            expected = int(model.size());
            model.push_back(plane);
            // A mark is added together with a new plane alone. A splitter that finds its plane
            // already listed changes no mark.
            marks.push_back(splitter ? 1 : 0);
        }
        else
            for (const VECTOR3& corner : corners)
                errors += std::fabs(model[size_t(expected)].DistanceTo(corner)) >= GetPlaneEpsilon() ? 1 : 0;
        // These assertions leave the lambda and not the test, which is why the loop below also
        // looks for a fatal failure.
        ASSERT_EQ(FindPlane(polygon, plane), expected);
        ASSERT_EQ(polygon.m_PlaneIndex, expected);
    };
    // As the compiler program shows them.
    SetCompilerMessagesOnStandardOutput(true);
    ::testing::internal::CaptureStdout();
    // Planes of their own first (a lone far corner lies on few of them).
    for (const PLANE& plane : random.MakeList(200, false))
        feed({{1e30f, 0, 0}}, plane, random.Chance(0.1));
    // A copy, because the model goes on growing while the queries are still made from the first
    // planes.
    const std::vector<PLANE> seeds = model;
    for (int q = 0; q < 4000 && !HasFatalFailure(); ++q)
    {
        const RANDOM_PLANES::QUERY query = random.MakeQuery(seeds);
        PLANE plane;
        // A query without corners gets a plane through the origin, and the model has to list or
        // find it by the same rule as any other.
        plane.FromPointAndNormal(query.m_Corners.empty() ? VECTOR3() : query.m_Corners[0], query.m_Normal);
        feed(query.m_Corners, plane, random.Chance(0.1));
    }
    // The capture is ended before the early return, so that it is not still running when the next
    // test starts.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    SetCompilerMessagesOnStandardOutput(false);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(GetCompilerPlaneCount(), int(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
    {
        // Compared by bytes because random planes may hold NaN, which is not equal to itself; this
        // also tells 0 from -0.
        EXPECT_EQ(std::memcmp(GetCompilerPlane(int(i)), &model[i], sizeof(PLANE)), 0) << i;
        EXPECT_EQ(GetCompilerPlaneGridMark(int(i)), marks[i]) << i;
    }
    std::string expectedPrint;
    for (int i = 0; i < errors; ++i)
        expectedPrint += "ERROR - FindPlane() poly wasn't on plane !\n";
    // The number of messages has to be exact. A corner right at the epsilon is accepted by the
    // walk and still reported, so matches and messages follow two slightly different limits.
    EXPECT_EQ(printed, expectedPrint);

    // A cleared list starts again from nothing, index and all.
    ClearCompilerPlanes();
    auto again = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // Place 0 shows that neither the planes nor the index kept anything from the thousands fed
    // before.
    EXPECT_EQ(FindPolyPlane(*again), 0);
}

TEST_F(COMPILER_POLY, PlaneIndexAnswersAsTheWalkForPolygonsAcrossAnAxis)
{
    // Polygons whose corners share one coordinate exactly, against axis
    // planes about the edges of offset buckets and copies of them leaning a
    // little (within the middle cell of the axis and beyond it), reversed,
    // half-length and broken ones: far from the origin a leaning plane
    // parts from its axis plane by about the epsilon.
    std::mt19937 random(7);
    // The generator is captured by reference, so both lambdas advance the same sequence. A copy
    // would make them repeat each other's numbers.
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&random](int count) { return int(random() % unsigned(count)); };
    static const double offsets[] = {0.0, 0.5, -0.5, 3.4995, 3.5005, 700.5, -41.0, 1e5 + 0.5};
    static const double leans[] = {0.0, 1e-6, 1e-5, 1e-4, 1e-3, 3e-3, 0.01, 0.1};
    static const double sizes[] = {1e-3, 0.5, 4, 60, 3000};
    static const double spreads[] = {0, 10, 900, 2e4};
    int indexed = 0;
    int lookups = 0;
    for (const float epsilon : {DEFAULT_PLANE_EPSILON, 0.0f, 0.01f})
    {
        SetPlaneEpsilon(epsilon);
        std::vector<PLANE> planes;
        for (int i = 0; i < 600; ++i)
        {
            const int axis = pick(3);
            const double sign = pick(2) ? 1.0 : -1.0;
            double n[3] = {0, 0, 0};
            n[axis] = sign;
            const double lean = leans[pick(8)] * uniform(-1, 1);
            // The lean goes to one of the other two axes: for axis 2, place 0 or 1.
            n[(axis + 1 + pick(2)) % 3] = lean;
            // One plane in twenty has half length. The others are divided by the root of 1 + lean
            // * lean, which makes them unit planes again.
            const double scale = pick(20) == 0 ? 0.5 : 1.0 / std::sqrt(1.0 + lean * lean);
            const double offset = offsets[pick(8)] + (pick(3) == 0 ? uniform(-0.01, 0.01) : 0.0);
            planes.push_back(PLANE(float(n[0] * scale), float(n[1] * scale), float(n[2] * scale),
                                   float(-offset * sign * scale)));
        }
        // The NaN plane goes to place 560, so it answers for polygons that none of the first 560
        // planes will take.
        planes.insert(planes.end() - 40, PLANE(NAN, 0, 1, 0));
        OWNING_POINTER_ARRAY<PLANE> listed;
        PLANE_INDEX index;
        ASSERT_TRUE(ListAndIndex(planes, listed, index));
        for (int q = 0; q < 3000; ++q)
        {
            const int axis = pick(3);
            // One float is used for all corners of the polygon, so they agree in this coordinate
            // to the last bit and the polygon lies exactly across the axis.
            const float at = float(offsets[pick(8)] + (pick(2) ? uniform(-1.2, 1.2) * epsilon : 0.0));
            const double size = sizes[pick(5)];
            const double spread = spreads[pick(4)];
            // The centre can be far from the axis. At 900 away a lean of 1e-6 already makes a gap
            // of 0.0009, which is more than the default epsilon.
            const double middle[2] = {uniform(-spread, spread), uniform(-spread, spread)};
            const int count = 3 + pick(2);
            std::vector<VECTOR3> corners;
            for (int c = 0; c < count; ++c)
            {
                const double angle = 6.2831853 * (c + uniform(0, 0.3)) / count;
                float values[3];
                values[axis] = at;
                values[(axis + 1) % 3] = float(middle[0] + size * std::cos(angle));
                values[(axis + 2) % 3] = float(middle[1] + size * std::sin(angle));
                corners.push_back(VECTOR3(values[0], values[1], values[2]));
            }
            PLANE own;
            own.FromPoints(corners[0], corners[1], corners[2]);
            VECTOR3 normal = own.GetNormal();
            // One in ten normals is reversed and one in ten lies at right angles to the axis. The
            // latter has a facing of 0 with the exact axis planes, so that it takes a leaning
            // plane to face it.
            const int kind = pick(10);
            if (kind == 0)
                normal = -normal;
            else if (kind == 1)
                normal = VECTOR3(axis == 0 ? 0.0f : 1.0f, axis == 0 ? 1.0f : 0.0f, 0.0f);
            const int expected = WalkPlanes(planes, corners, normal);
            ASSERT_EQ(index.FindLowest(listed, corners, normal), expected) << "epsilon " << epsilon << " query " << q;
            ++lookups;
            indexed += index.GetLastRoute() == PLANE_INDEX::ROUTE::INDEXED ? 1 : 0;
        }
    }
    SetPlaneEpsilon(DEFAULT_PLANE_EPSILON);
    // Of 9,000 lookups more than half have to use the cells, so the axis cases may not simply fall
    // back on the walk.
    EXPECT_GT(indexed, lookups / 2);
}

TEST_F(COMPILER_POLY, PlaneIndexOutOfStepOrOddPlanesStillAnswersAsTheWalk)
{
    // A sphere's worth of distinct planes, a NaN plane and a half-length one
    // late in the list, and a polygon they all could take.
    OWNING_POINTER_ARRAY<PLANE> listed;
    std::vector<PLANE> planes;
    PLANE_INDEX index;
    for (int i = 0; i < 400; ++i)
    {
        // Place 123 has a = 1.23 and b = 45.51. The normals wind over the sphere, and with d = -10
        // each plane touches the sphere of radius 10.
        const float a = 0.01f * float(i), b = 0.37f * float(i);
        planes.push_back(PLANE(std::cos(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a), -10.0f));
    }
    planes.push_back(PLANE(0, 0, 0.5f, 0));  // holds z = 0 within twice the epsilon
    planes.push_back(PLANE(0, NAN, 0, 0));   // holds everything
    ASSERT_TRUE(ListAndIndex(planes, listed, index));
    // Half again the epsilon above the ground, about the origin.
    const std::vector<VECTOR3> onGround = {{-5, -5, 0.0003f}, {5, -5, 0.0003f}, {5, 5, 0.0003f}, {-5, 5, 0.0003f}};
    const std::vector<VECTOR3> farAway = {{100, 0, 50}, {105, 0, 50}, {105, 5, 50}};
    // A unit triangle on plane 123.
    const VECTOR3 normal = planes[123].GetNormal();
    // The normal of plane 123 is not along z, so this cross product is not zero and can be scaled
    // to unit length.
    VECTOR3 across = CrossProduct(normal, VECTOR3(0, 0, 1));
    across.Normalise();
    const VECTOR3 up = CrossProduct(normal, across);
    // The point normal * 10 is where the plane touches the sphere, and the other two corners are
    // one unit away within the plane.
    const std::vector<VECTOR3> onSphere = {normal * 10.0f, normal * 10.0f + across, normal * 10.0f + up};
    EXPECT_EQ(index.FindLowest(listed, onGround, VECTOR3(0, 0, 1)), 400);
    EXPECT_EQ(index.FindLowest(listed, farAway, VECTOR3(0, 0, 1)), 401);
    EXPECT_EQ(index.FindLowest(listed, onSphere, normal), 123);
    EXPECT_EQ(WalkPlanes(planes, onSphere, normal), 123);
    // The route is that of the last FindLowest call, the one for the sphere triangle; WalkPlanes
    // does not touch the index.
    EXPECT_EQ(index.GetLastRoute(), PLANE_INDEX::ROUTE::INDEXED);
    // A zero given normal faces only the planes the index cannot place.
    EXPECT_EQ(index.FindLowest(listed, onSphere, VECTOR3()), 401);
    // The facing is 0 for all the finite planes and NaN for the one in place 401, and NaN passes
    // the rule. The answer therefore comes from the planes kept apart.
    EXPECT_EQ(index.GetLastRoute(), PLANE_INDEX::ROUTE::UNPLACED);

    // Fed out of step, the index stops and the lookups walk.
    index.Add(planes[0], 7);
    // The list holds 402 planes, so the next place would be 402 and not 7. Once the numbers no
    // longer agree, answers from the cells could name the wrong plane.
    EXPECT_FALSE(index.IsWorking());
    EXPECT_EQ(index.FindLowest(listed, onGround, VECTOR3(0, 0, 1)), 400);
    EXPECT_EQ(index.GetLastRoute(), PLANE_INDEX::ROUTE::WALK);
    index.Clear();
    EXPECT_TRUE(index.IsWorking());
    // The cleared index knows no planes while the list still has 402. It counts as working again,
    // yet the lookup has to answer from the list and not report that nothing was found.
    EXPECT_EQ(index.FindLowest(listed, onGround, VECTOR3(0, 0, 1)), 400);
}
