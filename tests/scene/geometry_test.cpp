#include <gtest/gtest.h>

#include <cmath>

#include "scene/bit_array.h"
#include "scene/geometry.h"

TEST(GEOMETRY, PointPredicates)
{
    EXPECT_TRUE(IsPointInSphere(VECTOR3(0, 0, 0), 2.0f, VECTOR3(0, 2, 0)));
    EXPECT_FALSE(IsPointInSphere(VECTOR3(0, 0, 0), 2.0f, VECTOR3(0, 2.001f, 0)));
    EXPECT_TRUE(SameSign(0.0f, 1.0f));
    EXPECT_FALSE(SameSign(-0.5f, 1.0f));
    EXPECT_TRUE(FloatsWithinTolerance(1.0f, 1.25f, 0.25f));

    const VECTOR3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    EXPECT_TRUE(IsPointInTriangle(VECTOR3(0.5f, 0.5f, 0), a, b, c));
    // On an edge or a vertex the point is outside.
    EXPECT_FALSE(IsPointInTriangle(VECTOR3(1, 0, 0), a, b, c));
    EXPECT_FALSE(IsPointInTriangle(a, a, b, c));
    EXPECT_TRUE(PointInTriangleInclusive(VECTOR3(1, 0, 0), a, c, b));
}

TEST(GEOMETRY, ClosestPoints)
{
    VECTOR3 out;
    ClosestPointOnSegment(out, VECTOR3(1, 1, 1), VECTOR3(1, 1, 1), VECTOR3(5, 5, 5), false);
    EXPECT_EQ(out, VECTOR3(1, 1, 1));
    ClosestPointOnSegment(out, VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), VECTOR3(5, 1, 0), false);
    EXPECT_EQ(out, VECTOR3(2, 0, 0));
    ClosestPointOnSegment(out, VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), VECTOR3(5, 1, 0), true);
    EXPECT_EQ(out, VECTOR3(5, 0, 0));
    float d2 = 0;
    EXPECT_FALSE(ClosestPointOnSegmentInside(VECTOR3(-1, 0, 0), VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), out, d2));
    EXPECT_TRUE(ClosestPointOnSegmentInside(VECTOR3(1, 3, 0), VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), out, d2));
    EXPECT_FLOAT_EQ(d2, 9.0f);
}

TEST(GEOMETRY, PlaneSegmentEndOnPlaneCountsAsFront)
{
    PLANE plane(0, 1, 0, 0);
    VECTOR3 out;
    EXPECT_FALSE(PLANE::IntersectSegment(plane, out, VECTOR3(0, 0, 0), VECTOR3(0, 1, 0)));
    EXPECT_TRUE(PLANE::IntersectSegment(plane, out, VECTOR3(0, 0, 0), VECTOR3(0, -1, 0)));
}

TEST(GEOMETRY, Segments2D)
{
    VECTOR3 out;
    EXPECT_FALSE(IntersectSegments2D(VECTOR3(0, 0, 0), VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), VECTOR3(1, 1, 0), out, false));
    // The second segment ends before the crossing: only the line form accepts it.
    EXPECT_FALSE(IntersectSegments2D(VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), VECTOR3(1, 1, 0), VECTOR3(1, 0.5f, 0), out, false));
    EXPECT_TRUE(IntersectSegments2D(VECTOR3(0, 0, 0), VECTOR3(2, 0, 0), VECTOR3(1, 1, 0), VECTOR3(1, 0.5f, 0), out, true));
    EXPECT_FLOAT_EQ(out.x, 1.0f);
}

TEST(GEOMETRY, SegmentSphereUsesEveryCoordinate)
{
    POINT_LIST list;
    // Tangent at (0, 1, 0): one point.
    EXPECT_TRUE(IntersectSegmentSphere(VECTOR3(-2, 1, 0), VECTOR3(2, 1, 0), VECTOR3(0, 0, 0), 1.0f, list));
    EXPECT_EQ(list.GetCount(), 1);
    // A segment along y with constant x: a test of x alone would accept both
    // crossings of the whole line although the segment stops short of them.
    EXPECT_FALSE(IntersectSegmentSphere(VECTOR3(0, -5, 0), VECTOR3(0, -3, 0), VECTOR3(0, 0, 0), 1.0f, list));
    EXPECT_EQ(list.GetCount(), 0);
    // Through the sphere: two points, the far one first.
    EXPECT_TRUE(IntersectSegmentSphere(VECTOR3(0, -5, 0), VECTOR3(0, 5, 0), VECTOR3(0, 0, 0), 1.0f, list));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_FLOAT_EQ(list[0].y, 1.0f);
    EXPECT_FLOAT_EQ(list[1].y, -1.0f);
}

TEST(GEOMETRY, TriangleSphere)
{
    const VECTOR3 a(-1, 0, -1), b(0, 0, 1), c(1, 0, -1);
    EXPECT_TRUE(TriangleTouchesSphere(a, b, c, VECTOR3(0, 0.5f, 0), 1.0f)); // through the face
    EXPECT_FALSE(TriangleTouchesSphere(a, b, c, VECTOR3(0, 1.5f, 0), 1.0f));
    EXPECT_TRUE(TriangleTouchesSphere(a, b, c, VECTOR3(0, 0.5f, -1.0f), 1.0f)); // near an edge
}

TEST(GEOMETRY, RayBox)
{
    VECTOR3 out;
    EXPECT_TRUE(IntersectRayBox(VECTOR3(-5, 0.5f, 0.5f), VECTOR3(5, 0.5f, 0.5f), VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), out));
    EXPECT_EQ(out, VECTOR3(0, 0.5f, 0.5f));
    EXPECT_FALSE(IntersectRayBox(VECTOR3(-5, 2, 0.5f), VECTOR3(5, 2, 0.5f), VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), out));
    EXPECT_TRUE(IntersectRayBox(VECTOR3(0.5f, 0.5f, 0.5f), VECTOR3(5, 5, 5), VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), out));
    EXPECT_EQ(out, VECTOR3(0.5f, 0.5f, 0.5f));
}

TEST(GEOMETRY, TriangleTriangle)
{
    const VECTOR3 p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
    // Crossing: a triangle piercing the first one.
    const VECTOR3 q0(0.5f, 0.5f, -1), q1(0.5f, 0.5f, 1), q2(3, 3, 0);
    EXPECT_TRUE(TriTriIntersect(p0, p1, p2, q0, q1, q2));
    EXPECT_TRUE(TriTriIntersectNoDiv(p0, p1, p2, q0, q1, q2));
    bool coplanar = true;
    VECTOR3 start, end;
    EXPECT_TRUE(TriTriIntersectWithLine(p0, p1, p2, q0, q1, q2, coplanar, start, end));
    EXPECT_FALSE(coplanar);
    EXPECT_NEAR(start.z, 0.0f, 1e-5f);
    EXPECT_NEAR(end.z, 0.0f, 1e-5f);
    // Apart: above the first one.
    const VECTOR3 r0(0, 0, 1), r1(1, 0, 2), r2(0, 1, 2);
    EXPECT_FALSE(TriTriIntersect(p0, p1, p2, r0, r1, r2));
    EXPECT_FALSE(TriTriIntersectNoDiv(p0, p1, p2, r0, r1, r2));
    // Coplanar overlap and coplanar apart.
    EXPECT_TRUE(TriTriIntersect(p0, p1, p2, VECTOR3(0.5f, 0.5f, 0), VECTOR3(3, 0.5f, 0), VECTOR3(0.5f, 3, 0)));
    EXPECT_FALSE(TriTriIntersect(p0, p1, p2, VECTOR3(5, 5, 0), VECTOR3(6, 5, 0), VECTOR3(5, 6, 0)));
}

TEST(POINT_LIST, GrowsInBlocksOf64)
{
    POINT_LIST list;
    for (int i = 0; i < 63; ++i)
        list.Append(VECTOR3(float(i), 0, 0));
    EXPECT_EQ(list.GetCapacity(), 65);
    list.Append(VECTOR3(63, 0, 0)); // the 64th point
    EXPECT_EQ(list.GetCapacity(), 63 + 65);
    list.Append(VECTOR3(64, 0, 0)); // the 65th: no reallocation
    EXPECT_EQ(list.GetCapacity(), 63 + 65);
    list.InsertAt(0, VECTOR3(-1, 0, 0));
    EXPECT_EQ(list[0].x, -1.0f);
    EXPECT_EQ(list[65].x, 64.0f);
    POINT_LIST copy;
    copy.Assign(list);
    EXPECT_EQ(copy.GetCount(), 66);
    EXPECT_EQ(copy[1].x, 0.0f);
}

TEST(BIT_ARRAY, SizeBitsAndFree)
{
    BIT_ARRAY bits;
    EXPECT_EQ(bits.SetSize(20), 1);
    bits.SetBit(3);
    bits.SetBit(19);
    EXPECT_TRUE(bits.TestBit(19));
    // Not above the capacity: the bits stay.
    EXPECT_EQ(bits.SetSize(10), 0);
    EXPECT_TRUE(bits.TestBit(3));
    // Out of range is ignored rather than written past the buffer.
    bits.SetBit(1000);
    EXPECT_FALSE(bits.TestBit(1000));
    // After Free the next SetSize allocates again instead of reusing freed memory.
    bits.Free();
    EXPECT_EQ(bits.GetCapacity(), 0);
    EXPECT_EQ(bits.SetSize(8), 1);
    bits.SetBit(7);
    EXPECT_TRUE(bits.TestBit(7));
    EXPECT_FALSE(bits.TestBit(3));
}
