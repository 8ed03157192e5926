/*
 * Checks how polygons are cut by a plane: classification, splitting into a front and a back piece,
 * keeping the front alone, and the variants for bare outlines and portals. Most cases cut at x =
 * 1, so a corner's signed distance is simply x - 1 and the pieces can be worked out by hand. Where
 * corner lists are expected they are compared exactly, in order and with repeated corners, because
 * callers see the starting corner and the repeats. The plane epsilon and the provoked allocation
 * failures are state shared with the code under test, so the fixture puts both back after a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "render/texture.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/poly_clip.h"

namespace
{
// x = 1, front towards +x.
const PLANE kPlaneX1(1, 0, 0, -1);

// ASSERT_TRUE cannot be used in a function that returns a value, so a failure here is recorded and
// the polygon is returned all the same. Without withTextures the coordinate array is never
// allocated, which lets a test check that absent coordinates stay absent in the pieces.
std::unique_ptr<POLY> MakePoly(const std::vector<VECTOR3>& corners, bool withTextures)
{
    auto polygon = std::make_unique<POLY>();
    EXPECT_TRUE(polygon->SetPoints(corners));
    if (withTextures)
    {
        // u follows x, so an interpolated coordinate shows where it was cut.
        EXPECT_TRUE(polygon->m_TextureCoordinates.Allocate(int(corners.size())));
        for (size_t i = 0; i < corners.size(); ++i)
            polygon->m_TextureCoordinates[int(i)] = {corners[i].x, corners[i].y};
    }
    return polygon;
}

std::vector<VECTOR3> Corners(const POLY_OUTLINE& outline)
{
    return {outline.GetPoints().begin(), outline.GetPoints().end()};
}

// A regular polygon of n corners about the origin in the z = 0 plane.
std::vector<VECTOR3> Circle(int n, float radius)
{
    std::vector<VECTOR3> corners;
    for (int i = 0; i < n; ++i)
    {
        // Corner n would fall back on corner 0, so the loop stops before it and the outline closes
        // by itself. For n = 4 the angles are 0, 90, 180 and 270 degrees.
        const float angle = 6.2831853f * float(i) / float(n);
        corners.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
    }
    return corners;
}

// A portal as the compiler's portal code presents it.
struct TEST_PORTAL : POLY_OUTLINE
{
    int m_Leaf = -1;
    int m_Indices[2] = {-1, -1};
    PLANE m_Planes[2];
    TEST_PORTAL* m_Twin = nullptr;
    // Not copied by CopySplitFields, so a piece must show the default 0 here whatever the cut
    // portal held.
    int m_Unshared = 0;

    // Carries a portal's own fields over to a piece; the corners and m_Flags belong to the base
    // and are not handled here. The twin is copied as a plain pointer, so both pieces refer to the
    // same twin as the portal they came from.
    void CopySplitFields(const TEST_PORTAL& from)
    {
        m_Leaf = from.m_Leaf;
        m_Indices[0] = from.m_Indices[0];
        m_Indices[1] = from.m_Indices[1];
        m_Planes[0] = from.m_Planes[0];
        m_Planes[1] = from.m_Planes[1];
        m_Twin = from.m_Twin;
    }
};

class POLY_CLIP : public ::testing::Test
{
protected:
    void SetUp() override { SetPlaneEpsilon(DEFAULT_PLANE_EPSILON); }
    void TearDown() override
    {
        // A test that stops early can leave a failure armed or the epsilon changed, and either
        // would upset the next test in the same process.
        ARRAY_STORAGE::FailNextAllocations(0);
        SetPlaneEpsilon(DEFAULT_PLANE_EPSILON);
    }
};
} // namespace

TEST_F(POLY_CLIP, ClassifiesAgainstThePlaneWithTheEpsilon)
{
    struct CASE
    {
        const char* name;
        std::vector<VECTOR3> corners;
        int expected;
    };
    // With distance x - 1, the cases put 0.00015 within the default epsilon and 0.0003 beyond it.
    // Corners on the plane have no say in the side: distances 0, 2 and 0 are in front, 0, -1 and 0
    // are behind. With no corners there is nothing on either side, which counts as on the plane.
    const CASE cases[] = {
        {"in front", {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, POLY_SIDE_FRONT},
        {"behind", {{0, 0, 0}, {-3, 0, 0}, {0, 1, 0}}, POLY_SIDE_BACK},
        {"within the epsilon", {{1.0001f, 0, 0}, {0.99985f, 5, 0}, {1.00015f, 0, 5}}, POLY_SIDE_ON},
        {"no corners", {}, POLY_SIDE_ON},
        {"touching in front", {{1, 0, 0}, {3, 0, 0}, {1, 1, 0}}, POLY_SIDE_FRONT},
        {"touching behind", {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}}, POLY_SIDE_BACK},
        {"spanning", {{0, 0, 0}, {3, 0, 0}, {2, 1, 0}}, POLY_SIDE_SPANNING},
        {"just beyond the epsilon", {{1.0003f, 0, 0}, {1, 1, 0}, {0.9997f, 0, 1}}, POLY_SIDE_SPANNING},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        POLY_OUTLINE outline;
        ASSERT_TRUE(outline.SetPoints(c.corners));
        EXPECT_EQ(ClassifyPolygonToPlane(kPlaneX1, outline), c.expected);
    }
    // The epsilon is shared and can be changed for a while.
    POLY_OUTLINE outline;
    // These are the corners of the last case, 0.0003 to either side of the plane. They span it
    // under the default epsilon and lie on it once the epsilon is 0.001; the outline need not be
    // rebuilt for the new value to count.
    ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{1.0003f, 0, 0}, {1, 1, 0}, {0.9997f, 0, 1}}));
    SetPlaneEpsilon(0.001f);
    EXPECT_EQ(GetPlaneEpsilon(), 0.001f);
    EXPECT_EQ(ClassifyPolygonToPlane(kPlaneX1, outline), POLY_SIDE_ON);
}

TEST_F(POLY_CLIP, TriangleThroughOneCornerSplitsIntoTwoTriangles)
{
    // Corner 0 on the plane, corner 1 in front, corner 2 behind.
    auto triangle = MakePoly({{1, 0, 0}, {2, 2, 0}, {0, 2, 0}}, true);
    std::unique_ptr<POLY> front, back;
    // The distances are 0, 1 and -1. The edge from corner 2 to corner 0 gives the crossing (1, 0,
    // 0), corner 0 itself then goes to both pieces, and the edge from corner 1 to corner 2 crosses
    // halfway at (1, 2, 0). Each piece so ends up with 4 corners.
    ASSERT_TRUE(SplitPolygon(kPlaneX1, *triangle, front, back));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Each piece starts with the last corner or the crossing before it; the
    // edge from behind onto the corner on the plane crosses at that corner.
    EXPECT_EQ(Corners(*front), (std::vector<VECTOR3>{{1, 0, 0}, {1, 0, 0}, {2, 2, 0}, {1, 2, 0}}));
    EXPECT_EQ(Corners(*back), (std::vector<VECTOR3>{{0, 2, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0}}));
    // Texture coordinates are interpolated at the crossing.
    ASSERT_EQ(front->m_TextureCoordinates.GetCount(), 4);
    // Index 3 is the crossing (1, 2, 0), halfway between u = 2 and u = 0, while v is 2 at both
    // ends and must stay so.
    EXPECT_FLOAT_EQ(front->m_TextureCoordinates[3].u, 1.0f);
    EXPECT_FLOAT_EQ(front->m_TextureCoordinates[3].v, 2.0f);
    EXPECT_FLOAT_EQ(back->m_TextureCoordinates[3].u, 1.0f);
    // Without the repeated corner, two triangles sharing the corner on the
    // plane and the crossing.
    EXPECT_TRUE(RemoveDuplicateCorner(*front));
    EXPECT_TRUE(RemoveDuplicateCorner(*back));
    EXPECT_EQ(Corners(*front), (std::vector<VECTOR3>{{1, 0, 0}, {2, 2, 0}, {1, 2, 0}}));
    EXPECT_EQ(Corners(*back), (std::vector<VECTOR3>{{0, 2, 0}, {1, 0, 0}, {1, 2, 0}}));
    // The coordinate of the dropped corner has to go with it, or the later corners would be paired
    // with the wrong coordinates.
    EXPECT_EQ(front->m_TextureCoordinates.GetCount(), 3);
}

TEST_F(POLY_CLIP, CornerOnThePlaneBeforeOneBehindGoesTwiceToBothPieces)
{
    // Edge (on, behind) crosses at t = 0.
    POLY_OUTLINE square;
    // The edge from (2, 0, 0) in front to (1, 0, 0) on the plane adds no crossing, but the next
    // one, from the plane to behind, does. The last edge, from (0, 1, 0) to (2, 1, 0), crosses at
    // (1, 1, 0). Five corners become two pieces of five.
    ASSERT_TRUE(square.SetPoints(std::vector<VECTOR3>{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 1, 0}}));
    std::unique_ptr<POLY_OUTLINE> front, back;
    ASSERT_TRUE(SplitOutline(kPlaneX1, square, front, back));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Corners(*front), (std::vector<VECTOR3>{{2, 1, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(Corners(*back), (std::vector<VECTOR3>{{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
}

TEST_F(POLY_CLIP, PiecesKeepTheFieldsOfTheirPolygon)
{
    TEXTURE texture;
    // The test holds a reference of its own, so the count must come back to 1 once all lightmap
    // records are gone.
    texture.AddRef();
    auto polygon = MakePoly({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, false);
    polygon->m_Flags |= POLY_FLAG_NOT_LIGHTMAPPED;
    // The source is the polygon itself, which tells a copied pointer apart from a piece that names
    // itself as its source.
    polygon->m_Source = polygon.get();
    polygon->m_Cluster = 4;
    polygon->m_OutputIndex = 12;
    polygon->m_Material = 3;
    polygon->m_PlaneIndex = 6;
    // Both arrays are present in the polygon, so their absence in the pieces shows that the split
    // leaves them behind.
    ASSERT_TRUE(polygon->m_Neighbours.Allocate(4));
    ASSERT_TRUE(polygon->m_Normals.Allocate(4));
    polygon->m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    polygon->m_Lightmap->m_Page = 2;
    polygon->m_Lightmap->SetTexture(0, &texture);
    ASSERT_TRUE(polygon->m_Lightmap->m_Coordinates.Assign(
        std::vector<TEXTURE_COORDINATE>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

    std::unique_ptr<POLY> front, back;
    ASSERT_TRUE(SplitPolygon(kPlaneX1, *polygon, front, back));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    for (const POLY* piece : {front.get(), back.get()})
    {
        EXPECT_EQ(piece->m_Flags, polygon->m_Flags);
        EXPECT_EQ(piece->m_Source, polygon.get());
        EXPECT_EQ(piece->m_Cluster, 4);
        EXPECT_EQ(piece->m_OutputIndex, 12);
        EXPECT_EQ(piece->m_Material, 3);
        EXPECT_EQ(piece->m_PlaneIndex, 6);
        // No texture coordinates in, none out; neighbours and normals stay behind.
        EXPECT_FALSE(piece->m_TextureCoordinates.IsPresent());
        EXPECT_FALSE(piece->m_Neighbours.IsPresent());
        EXPECT_FALSE(piece->m_Normals.IsPresent());
        // A lightmap record of its own, its coordinates cut with the corners.
        ASSERT_NE(piece->m_Lightmap, nullptr);
        EXPECT_NE(piece->m_Lightmap, polygon->m_Lightmap);
        EXPECT_EQ(piece->m_Lightmap->m_Page, 2);
        EXPECT_EQ(piece->m_Lightmap->m_Coordinates.GetCount(), piece->GetCount());
    }
    // The front piece starts with the crossing (1, 0, 0), halfway along the first edge, where the
    // lightmap u runs from 0 to 1.
    EXPECT_FLOAT_EQ(front->m_Lightmap->m_Coordinates[0].u, 0.5f);
    // One reference is the test's, one the polygon's and one for each of the two pieces.
    EXPECT_EQ(texture.GetReferenceCount(), 4);
    front.reset();
    back.reset();
    polygon.reset();
    EXPECT_EQ(texture.GetReferenceCount(), 1);
}

TEST_F(POLY_CLIP, ClipKeepsTheFrontPart)
{
    std::unique_ptr<POLY> kept;
    auto behind = MakePoly({{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, true);
    ASSERT_TRUE(ClipPolygonToPlane(kPlaneX1, *behind, kept));
    EXPECT_EQ(kept, nullptr);

    // Wholly in front: a copy, starting from its last corner.
    auto inFront = MakePoly({{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, true);
    ASSERT_TRUE(ClipPolygonToPlane(kPlaneX1, *inFront, kept));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Corners(*kept), (std::vector<VECTOR3>{{2, 1, 0}, {2, 0, 0}, {3, 0, 0}}));
    // Index 2 of the copy is corner 1 of the source, x = 3: the coordinates are rotated together
    // with the corners.
    EXPECT_EQ(kept->m_TextureCoordinates[2].u, 3.0f);

    // Touching the plane: the corners on it stay.
    auto touching = MakePoly({{1, 0, 0}, {3, 0, 0}, {1, 2, 0}}, true);
    ASSERT_TRUE(ClipPolygonToPlane(kPlaneX1, *touching, kept));
    ASSERT_NE(kept, nullptr);
    // Two corners lie on the plane and none is behind, so no crossing is made and no corner is
    // repeated.
    EXPECT_EQ(kept->GetCount(), 3);

    auto spanning = MakePoly({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, true);
    ASSERT_TRUE(ClipPolygonToPlane(kPlaneX1, *spanning, kept));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Corners(*kept), (std::vector<VECTOR3>{{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}}));
    EXPECT_FLOAT_EQ(kept->m_TextureCoordinates[3].u, 1.0f);
    EXPECT_FLOAT_EQ(kept->m_TextureCoordinates[3].v, 2.0f);

    POLY empty;
    ASSERT_TRUE(ClipPolygonToPlane(kPlaneX1, empty, kept));
    // The piece kept by the call before has to be replaced by null; a caller may reuse the same
    // pointer from one clip to the next.
    EXPECT_EQ(kept, nullptr);
}

TEST_F(POLY_CLIP, OutlineSplitSnapsCrossingsInFrontOntoThePlane)
{
    // Far corners make the crossing's rounding larger than the epsilon.
    int movedBySnap = 0;
    // The rounding of a crossing varies with the plane's offset, so many planes from d = -0.1 to
    // about -2.83 are tried. Floats near 31000 are about 0.002 apart, far coarser than the
    // epsilon.
    for (int k = 0; k < 200; ++k)
    {
        const PLANE plane(0.6f, 0.8f, 0, -0.1f - 0.0137f * float(k));
        POLY_OUTLINE outline;
        ASSERT_TRUE(outline.SetPoints(std::vector<VECTOR3>{{-31000, 17, 0}, {12000, 23, 0}, {12000, 900, 5}}));
        std::unique_ptr<POLY_OUTLINE> front, back;
        ASSERT_TRUE(SplitOutline(plane, outline, front, back));
        ASSERT_NE(front, nullptr);
        ASSERT_NE(back, nullptr);
        POLY polygon;
        ASSERT_TRUE(polygon.SetPoints(outline.GetPoints()));
        std::unique_ptr<POLY> plainFront, plainBack;
        ASSERT_TRUE(SplitPolygon(plane, polygon, plainFront, plainBack));
        // Snapping may move a corner but not add or drop one; the comparison by index below
        // depends on that.
        ASSERT_EQ(plainFront->GetCount(), front->GetCount());
        for (int i = 0; i < front->GetCount(); ++i)
        {
            if ((*front)[i] == (*plainFront)[i])
                continue;
            // Only crossings at or beyond the epsilon move, onto the plane.
            EXPECT_GE(plane.DistanceTo((*plainFront)[i]), GetPlaneEpsilon());
            // The check above takes the signed distance, so the corners that moved were in front.
            // After the move, the absolute distance has to be under the epsilon.
            EXPECT_LT(std::fabs(plane.DistanceTo((*front)[i])), GetPlaneEpsilon());
            ++movedBySnap;
        }
    }
    // Without this the test would also pass if no crossing ever needed the snap.
    EXPECT_GT(movedBySnap, 0);
}

TEST_F(POLY_CLIP, LargePolygonsSplitWhole)
{
    // Pieces larger than any fixed scratch of 1,024 corners.
    POLY_OUTLINE circle;
    ASSERT_TRUE(circle.SetPoints(Circle(3000, 10.0f)));
    const PLANE throughCentre(1, 0, 0, 0);
    std::unique_ptr<POLY_OUTLINE> front, back;
    ASSERT_TRUE(SplitOutline(throughCentre, circle, front, back));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Two edges are cut and each crossing goes into both pieces, which makes 4 corners more than
    // the circle had.
    EXPECT_EQ(front->GetCount() + back->GetCount(), 3000 + 4);
    EXPECT_GT(front->GetCount(), 1024);

    POLY polygon;
    ASSERT_TRUE(polygon.SetPoints(Circle(2500, 10.0f)));
    std::unique_ptr<POLY> kept;
    // The distance is 5 - y, so the front is y <= 5. On a radius of 10 the cut removes the arc
    // from 30 to 150 degrees, a third of the circle, and leaves about 1,667 corners.
    ASSERT_TRUE(ClipPolygonToPlane(PLANE(0, -1, 0, 5), polygon, kept));
    ASSERT_NE(kept, nullptr);
    EXPECT_GT(kept->GetCount(), 1024);
    for (const VECTOR3& corner : kept->GetPoints())
        EXPECT_LE(corner.y, 5.0f + 1e-4f);
}

TEST_F(POLY_CLIP, FailedAllocationMakesNoPiece)
{
    auto polygon = MakePoly({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, true);
    // The front pointer starts out holding a polygon, so the null check below shows that a failed
    // split clears what the caller passed in.
    std::unique_ptr<POLY> front = std::make_unique<POLY>(), back;
    // As the compiler program shows them.
    SetCompilerMessagesOnStandardOutput(true);
    ::testing::internal::CaptureStdout();
    // One failure is armed before each call, so the split, the clip and the outline split each
    // meet their own.
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(SplitPolygon(kPlaneX1, *polygon, front, back));
    ARRAY_STORAGE::FailNextAllocations(1);
    std::unique_ptr<POLY> kept;
    EXPECT_FALSE(ClipPolygonToPlane(kPlaneX1, *polygon, kept));
    ARRAY_STORAGE::FailNextAllocations(1);
    std::unique_ptr<POLY_OUTLINE> outlineFront, outlineBack;
    EXPECT_FALSE(SplitOutline(kPlaneX1, *polygon, outlineFront, outlineBack));
    // The captured text is taken before the checks, so that their own output is not swallowed by
    // the capture.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    SetCompilerMessagesOnStandardOutput(false);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(outlineFront, nullptr);
    // The text ends before the line number, which changes whenever the source does.
    EXPECT_NE(printed.find("ERROR - Couldn't alloc memory in file BB_BuildBSP, at line "), std::string::npos);
    // Nothing left failing: the same split succeeds.
    EXPECT_TRUE(SplitPolygon(kPlaneX1, *polygon, front, back));
    EXPECT_NE(front, nullptr);

    // No corners: nothing to allocate, no piece, success.
    POLY empty;
    // The pointers still hold the pieces of the split just made, and an empty polygon must clear
    // them.
    EXPECT_TRUE(SplitPolygon(kPlaneX1, empty, front, back));
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
}

TEST_F(POLY_CLIP, PortalPiecesKeepTheirLinks)
{
    TEST_PORTAL twin;
    TEST_PORTAL portal;
    // The flags are a field of the base outline that CopySplitFields does not touch, so the split
    // has to carry them over itself.
    portal.m_Flags = 0x8000000;
    portal.m_Leaf = 5;
    portal.m_Indices[1] = 9;
    portal.m_Planes[1] = PLANE(0, 0, 1, -4);
    portal.m_Twin = &twin;
    portal.m_Unshared = 77;
    ASSERT_TRUE(portal.SetPoints(std::vector<VECTOR3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
    std::unique_ptr<TEST_PORTAL> front, back;
    ASSERT_TRUE(SplitPortal(kPlaneX1, portal, front, back));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    for (const TEST_PORTAL* piece : {front.get(), back.get()})
    {
        EXPECT_EQ(piece->m_Flags, 0x8000000u);
        EXPECT_EQ(piece->m_Leaf, 5);
        EXPECT_EQ(piece->m_Indices[1], 9);
        EXPECT_EQ(piece->m_Planes[1], PLANE(0, 0, 1, -4));
        EXPECT_EQ(piece->m_Twin, &twin);
        EXPECT_EQ(piece->m_Unshared, 0);
        EXPECT_EQ(piece->GetCount(), 4);
    }
    // The distance is -x - 5, from -5 to -7 over the portal, so it lies wholly behind. The back
    // piece is a full copy and the earlier front piece is released.
    ASSERT_TRUE(SplitPortal(PLANE(-1, 0, 0, -5), portal, front, back));
    EXPECT_EQ(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCount(), 4);
}
