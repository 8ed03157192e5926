/*
 * Checks the point list outline: area, centroid, splitting, classification, point and segment
 * tests, and the handling of duplicate points. Tolerances are passed with each call here, so the
 * results depend on the arguments and not on a shared epsilon. A split gives each piece a corner
 * on the plane once, and refuses any piece of more than 63 points. The provoked allocation failure
 * at the end is the one piece of shared state, and the test that arms it also disarms it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "worldcompiler/poly_outline.h"

namespace
{
// The list is cleared first, so a test can refill one outline for case after case without points
// of the last one staying behind.
void Fill(OUTLINE_POINT_LIST& outline, const std::vector<VECTOR3>& points)
{
    outline.Clear();
    for (const VECTOR3& p : points)
        outline.Append(p);
}

std::vector<VECTOR3> Points(const OUTLINE_POINT_LIST& outline)
{
    return {outline.GetPoints().begin(), outline.GetPoints().end()};
}

// Counter-clockwise about +z.
const std::vector<VECTOR3> kSquare{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
} // namespace

TEST(OUTLINE_POINT_LIST, CentroidAndArea)
{
    OUTLINE_POINT_LIST outline;
    // A centre other than zero shows that the call writes (0, 0, 0) even when it returns false for
    // an empty outline.
    VECTOR3 centre(9, 9, 9);
    EXPECT_FALSE(outline.GetCentroid(centre));
    EXPECT_EQ(centre, VECTOR3(0, 0, 0));
    EXPECT_EQ(outline.GetArea(), 0.0f);

    Fill(outline, kSquare);
    ASSERT_TRUE(outline.GetCentroid(centre));
    EXPECT_EQ(centre, VECTOR3(1, 1, 0));
    // The square has sides of 2, which makes 4; the unit square below gives 1, so a missing factor
    // of a half would show in both.
    EXPECT_FLOAT_EQ(outline.GetArea(), 4.0f);

    Fill(outline, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_FLOAT_EQ(outline.GetArea(), 1.0f);
    // Flat triangles give 0, not a failed square root.
    Fill(outline, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {0.1f, 0, 0}});
    // All four points lie on the x axis. The comparison is exact, so a NaN from a root of a
    // slightly negative number would fail it as well.
    EXPECT_EQ(outline.GetArea(), 0.0f);
    Fill(outline, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(outline.GetArea(), 0.0f);
}

TEST(OUTLINE_POINT_LIST, SplitThroughAVertexAndAcrossTheOppositeEdge)
{
    OUTLINE_POINT_LIST triangle;
    // With distance x - 1 the points lie at -1, 1 and 0. The last one is on the plane and goes to
    // both pieces, and the edge from (0, 0, 0) to (2, 0, 0) crosses at (1, 0, 0).
    Fill(triangle, {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}});
    const PLANE plane(1, 0, 0, -1); // x = 1, through (1, 2, 0)
    std::unique_ptr<OUTLINE_POINT_LIST> front, back;
    ASSERT_TRUE(triangle.SplitByPlane(plane, front, back, 0.01f));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Each piece begins with the last point of the triangle and holds it once: an edge that ends
    // or starts on the plane adds no crossing.
    EXPECT_EQ(Points(*front), (std::vector<VECTOR3>{{1, 2, 0}, {1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(Points(*back), (std::vector<VECTOR3>{{1, 2, 0}, {0, 0, 0}, {1, 0, 0}}));

    // A plane that misses it: one piece, the other null.
    ASSERT_TRUE(triangle.SplitByPlane(PLANE(1, 0, 0, 5), front, back, 0.01f));
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(back, nullptr);
    // The distance is x + 5, at least 5, so the whole triangle is the front piece with its three
    // points.
    EXPECT_EQ(front->GetCount(), 3);
    ASSERT_TRUE(triangle.SplitByPlane(PLANE(1, 0, 0, -5), front, back, 0.01f));
    // The front piece of the call before has to be replaced by null, since the same pointers are
    // used again.
    EXPECT_EQ(front, nullptr);
    ASSERT_NE(back, nullptr);

    OUTLINE_POINT_LIST empty;
    // No points is no failure: the split returns true and clears both pointers.
    ASSERT_TRUE(empty.SplitByPlane(plane, front, back, 0.01f));
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
}

TEST(OUTLINE_POINT_LIST, PointWithinTheToleranceLiesOnThePlane)
{
    // Corner 0 lies 0.005 in front: within the tolerance, so on the plane.
    OUTLINE_POINT_LIST triangle;
    // The distances are 0.005, 1 and -1. A strict comparison with zero would put corner 0 in front
    // and cut the edge from corner 2 to it, which would give the front piece a fourth point.
    Fill(triangle, {{1.005f, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    const PLANE plane(1, 0, 0, -1);
    std::unique_ptr<OUTLINE_POINT_LIST> front, back;
    ASSERT_TRUE(triangle.SplitByPlane(plane, front, back, 0.01f));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Both pieces are triangles holding that corner, with one crossing between them.
    EXPECT_EQ(Points(*front), (std::vector<VECTOR3>{{1.005f, 0, 0}, {2, 2, 0}, {1, 2, 0}}));
    // The corner keeps its x of 1.005 in both pieces. It is treated as lying on the plane but is
    // not moved there.
    EXPECT_EQ(Points(*back), (std::vector<VECTOR3>{{0, 2, 0}, {1.005f, 0, 0}, {1, 2, 0}}));

    // Touching the plane within the tolerance is no cut.
    Fill(triangle, {{1.005f, 0, 0}, {2, 2, 0}, {0.995f, 2, 0}});
    // The third point is at -0.005, within the tolerance, so no point is truly behind and no back
    // piece is made.
    ASSERT_TRUE(triangle.SplitByPlane(plane, front, back, 0.01f));
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(front->GetCount(), 3);
    // Wholly within the tolerance: the front piece.
    Fill(triangle, {{1.005f, 0, 0}, {1, 2, 0}, {0.995f, 2, 5}});
    ASSERT_TRUE(triangle.SplitByPlane(plane, front, back, 0.01f));
    // With neither side taken, the outline goes to the front, so a caller still gets it back as
    // one of the pieces.
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(back, nullptr);
}

TEST(OUTLINE_POINT_LIST, PiecesAboveSixtyThreePointsAreRefused)
{
    // 63 points in front and one behind: the front piece would need 65.
    OUTLINE_POINT_LIST outline;
    // The points are a 64th of a turn apart, with point 0 at x = 1 and its neighbours at about
    // 0.9952.
    for (int i = 0; i < 64; ++i)
    {
        const float angle = 6.2831853f * float(i) / 64.0f;
        outline.Append(VECTOR3(std::cos(angle), std::sin(angle), 0));
    }
    // The distance to the plane is 0.999 - x, so point 0 alone is behind, by 0.001. The front
    // piece would hold 63 points and two crossings. The front pointer starts out filled to show
    // that a refusal clears it.
    std::unique_ptr<OUTLINE_POINT_LIST> front = std::make_unique<OUTLINE_POINT_LIST>(), back;
    EXPECT_FALSE(outline.SplitByPlane(PLANE(-1, 0, 0, 0.999f), front, back, 0.0001f));
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
    // Even uncut, 64 points do not fit a piece.
    EXPECT_FALSE(outline.SplitByPlane(PLANE(1, 0, 0, 5), front, back, 0.0001f));
    // A cut through the middle leaves 34 each.
    ASSERT_TRUE(outline.SplitByPlane(PLANE(1, 0, 0, 0.01f), front, back, 0.0001f));
    // Two crossings go into both pieces, so 64 + 4 = 68. The offset of 0.01 keeps points 16 and
    // 48, whose x is near 0, clear of the plane; a point on it would change the sum.
    EXPECT_EQ(front->GetCount() + back->GetCount(), 68);
}

TEST(OUTLINE_POINT_LIST, ClassifyToPlane)
{
    struct CASE
    {
        const char* name;
        std::vector<VECTOR3> points;
        int expected;
    };
    // Points within the tolerance do not decide the side: distances 0, 2 and 1 are in front, -0.5,
    // 0 and -3 are behind. It takes one point beyond the tolerance on either side to span.
    const CASE cases[] = {
        {"in the plane", {{1, 0, 0}, {1, 5, 0}, {1, 0, 5}}, OUTLINE_ON_PLANE},
        {"within the tolerance", {{1.009f, 0, 0}, {0.991f, 5, 0}, {1, 0, 5}}, OUTLINE_ON_PLANE},
        {"no points", {}, OUTLINE_ON_PLANE},
        {"in front", {{1, 0, 0}, {3, 5, 0}, {2, 0, 5}}, OUTLINE_IN_FRONT},
        {"behind", {{0.5f, 0, 0}, {1, 5, 0}, {-2, 0, 5}}, OUTLINE_BEHIND},
        {"spanning", {{0, 0, 0}, {3, 5, 0}, {1, 0, 5}}, OUTLINE_SPANNING},
    };
    const PLANE plane(1, 0, 0, -1);
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        OUTLINE_POINT_LIST outline;
        Fill(outline, c.points);
        EXPECT_EQ(outline.ClassifyToPlane(plane, 0.01f), c.expected);
    }
}

TEST(OUTLINE_POINT_LIST, SurroundsAndContainsPoints)
{
    struct CASE
    {
        const char* name;
        VECTOR3 point;
        // Without a tolerance: a point on an edge still counts, one 0.005 outside does not.
        bool surrounded;
        // The tolerance works both beyond the edges and off the plane: 0.005 is accepted either
        // way, 0.5 above the square is not.
        bool contained; // tolerance 0.01
    };
    const CASE cases[] = {
        {"centre", {1, 1, 0}, true, true},
        {"near a corner", {1.99f, 0.01f, 0}, true, true},
        {"outside in the plane", {3, 1, 0}, false, false},
        {"beyond a corner", {-0.5f, -0.5f, 0}, false, false},
        {"on an edge", {1, 0, 0}, true, true},
        {"just outside, within the tolerance", {2.005f, 1, 0}, false, true},
        {"inside but off the plane", {1, 1, 0.5f}, true, false},
        {"just off the plane", {1, 1, 0.005f}, true, true},
    };
    OUTLINE_POINT_LIST ccw;
    Fill(ccw, kSquare);
    OUTLINE_POINT_LIST cw;
    // The same corners in reverse, so the outline's normal points to -z.
    Fill(cw, {kSquare[3], kSquare[2], kSquare[1], kSquare[0]});
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The outline's own plane decides which side is inside: either winding works.
        for (const OUTLINE_POINT_LIST* outline : {&ccw, &cw})
        {
            // SurroundsPoint is asked about points in the outline's plane alone; for the others
            // ContainsPoint has to do the check against the plane.
            if (c.point.z == 0.0f)
            {
                EXPECT_EQ(outline->SurroundsPoint(c.point), c.surrounded);
            }
            EXPECT_EQ(outline->ContainsPoint(c.point, 0.01f), c.contained);
        }
    }
    OUTLINE_POINT_LIST line;
    Fill(line, {{0, 0, 0}, {1, 0, 0}});
    // The point lies right on the segment, yet two points enclose no area and have no plane, so
    // both tests say no.
    EXPECT_FALSE(line.ContainsPoint(VECTOR3(0.5f, 0, 0), 0.01f));
    EXPECT_FALSE(line.SurroundsPoint(VECTOR3(0.5f, 0, 0)));
}

TEST(OUTLINE_POINT_LIST, SegmentThroughTheOutline)
{
    OUTLINE_POINT_LIST square;
    Fill(square, kSquare);
    float distance = -1;
    EXPECT_TRUE(square.IntersectSegment(VECTOR3(1, 1, 3), VECTOR3(1, 1, -1), &distance));
    // The distance is measured from the start of the segment in world units: from z = 3 down to z
    // = 0 is 3, where a fraction of its length would be 0.75.
    EXPECT_FLOAT_EQ(distance, 3.0f);
    EXPECT_TRUE(square.IntersectSegment(VECTOR3(1, 1, 3), VECTOR3(1, 1, -1), nullptr));
    // Crossing the plane outside the outline, not reaching it, along it.
    EXPECT_FALSE(square.IntersectSegment(VECTOR3(5, 1, 3), VECTOR3(5, 1, -1), &distance));
    EXPECT_FALSE(square.IntersectSegment(VECTOR3(1, 1, 3), VECTOR3(1, 1, 1), &distance));
    // The segment runs parallel to the plane at z = 1, so both ends have the same distance and
    // there is no crossing to compute.
    EXPECT_FALSE(square.IntersectSegment(VECTOR3(1, 1, 1), VECTOR3(1.5f, 1, 1), &distance));
}

TEST(OUTLINE_POINT_LIST, SharedAndDuplicatePoints)
{
    OUTLINE_POINT_LIST a;
    Fill(a, kSquare);
    OUTLINE_POINT_LIST b;
    // (2.001, 0, 0) lies 0.001 from a corner of the square and (2, 2, 0) matches one exactly, so
    // the looser tolerance finds two shared points and the tighter one finds one.
    Fill(b, {{2.001f, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}});
    EXPECT_EQ(a.CountSharedPoints(b, 0.01f), 2);
    EXPECT_EQ(a.CountSharedPoints(b, 0.0001f), 1);

    OUTLINE_POINT_LIST repeated;
    // There are two duplicates: (1, 0.001, 0) next to (1, 0, 0), and the last point, which repeats
    // the first across the closing edge. One call removes both and keeps the earlier point of each
    // pair.
    Fill(repeated, {{0, 0, 0}, {1, 0, 0}, {1, 0.001f, 0}, {1, 1, 0}, {0, 0, 0}});
    EXPECT_TRUE(repeated.RemoveDuplicatePoints(0.01f));
    EXPECT_EQ(Points(repeated), (std::vector<VECTOR3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_FALSE(repeated.RemoveDuplicatePoints(0.01f));

    OUTLINE_POINT_LIST copy;
    // The target holds a point beforehand, to show that a copy replaces the contents and does not
    // append.
    Fill(copy, {{7, 7, 7}});
    ASSERT_TRUE(repeated.CopyTo(copy));
    EXPECT_EQ(Points(copy), Points(repeated));
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(a.CopyTo(copy));
    ARRAY_STORAGE::FailNextAllocations(0);
    // The failed copy leaves the three points from the last good one; four would mean the square
    // had got through.
    EXPECT_EQ(copy.GetCount(), 3);
}
