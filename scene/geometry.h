#pragma once
// Stand-alone geometric predicates and constructions on points and planes,
// shared by the ray and collision queries, meshes and nodes, pathfinding and
// the scene importers; and POINT_LIST, the growable list of points several of
// them fill. Single precision, no state.

#include <algorithm>
#include <cstdint>

#include "core/centroid.h"
#include "core/plane.h"
#include "core/vector3.h"

// A growable list of points; storage grows in blocks of 64 points (room for
// count + 65 whenever the count enters a new block).
class POINT_LIST
{
public:
    POINT_LIST() = default;
    POINT_LIST(const POINT_LIST& other) { Assign(other); }
    POINT_LIST& operator=(const POINT_LIST& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~POINT_LIST();

    // Room for one more point; false only when allocation fails.
    bool Reserve();
    // Stores the point at `index` (0 .. count), moving later ones up.
    bool InsertAt(int index, const VECTOR3& point);
    // The new count (unchanged when allocation failed).
    int Append(const VECTOR3& point);
    // A copy of the other's points; nothing for itself.
    bool Assign(const POINT_LIST& other);
    void Clear();

    int GetCount() const { return m_Count; }
    int GetCapacity() const { return m_Capacity; }
    const VECTOR3& operator[](int index) const { return m_Points[index]; }
    VECTOR3& operator[](int index) { return m_Points[index]; }
    const VECTOR3* GetPoints() const { return m_Points; }
    // The mean of the points; false (out zero) without points.
    bool GetCentroid(VECTOR3& out) const { return ::GetCentroid({m_Points, size_t(m_Count)}, out); }

private:
    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    VECTOR3* m_Points = nullptr;
};

// Widens a box (min, max) by a point.
void WidenBounds(VECTOR3& min, VECTOR3& max, const VECTOR3& point);

bool FloatsWithinTolerance(float a, float b, float tolerance);
// True when a < 0 and b < 0 agree (0 counts as positive).
bool SameSign(float a, float b);

bool IsPointInSphere(const VECTOR3& centre, float radius, const VECTOR3& point);
// Nearest point of segment a-b to the point (of the whole line when unbounded).
void ClosestPointOnSegment(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point, bool unbounded);
// The same on x and y only (z of out from the same formula).
void ClosestPointOnSegment2D(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point, bool unbounded);
// t clamped to 0..1; the segment must not have zero length.
// The point of segment a-b nearest to p; a for a segment of no length.
VECTOR3 NearestPointOnSegment(const VECTOR3& a, const VECTOR3& b, const VECTOR3& p);
// Segment a-b with its direction and squared length worked out once, for a
// walk that asks for the nearest point to many others; each answer is
// NearestPointOnSegment's.
struct NEAREST_ON_SEGMENT
{
    NEAREST_ON_SEGMENT(const VECTOR3& a, const VECTOR3& b) : m_Start(a), m_Along(b - a), m_Length(m_Along.LengthSquared())
    {
    }
    VECTOR3 operator()(const VECTOR3& p) const
    {
        if (m_Length <= 0.0f)
            return m_Start;
        return m_Start + m_Along * std::clamp(DotProduct(p - m_Start, m_Along) / m_Length, 0.0f, 1.0f);
    }
    VECTOR3 m_Start, m_Along;
    float m_Length;
};
void ClosestPointOnSegmentClamped(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point);
// False when the nearest point of the line lies beyond either end.
bool ClosestPointOnSegmentInside(const VECTOR3& point, const VECTOR3& a, const VECTOR3& b, VECTOR3& out,
                                 float& distanceSquared);
// For a point in the triangle's plane; a point on an edge is outside.
bool IsPointInTriangle(const VECTOR3& point, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2);
// The barycentric test of the ray tests: accepts points on the edges.
bool PointInTriangleInclusive(const VECTOR3& point, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
bool IntersectLinePlane(const VECTOR3& point, const VECTOR3& other, const PLANE& plane, VECTOR3& out);
bool IntersectSegments2D(const VECTOR3& a0, const VECTOR3& a1, const VECTOR3& b0, const VECTOR3& b1, VECTOR3& out,
                         bool line);
// The points where segment a-b meets the sphere (nearest the far end first);
// true when there is one.
bool IntersectSegmentSphere(const VECTOR3& a, const VECTOR3& b, const VECTOR3& centre, float radius, POINT_LIST& list);
bool TriangleTouchesSphere(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& centre,
                           float radiusSquared);
bool IntersectRayBox(const VECTOR3& origin, const VECTOR3& end, const VECTOR3& boxMin, const VECTOR3& boxMax,
                     VECTOR3& out);

// Triangle-triangle overlap (interval test), with and without divisions, and
// the form that reports the intersection segment.
bool TriTriIntersect(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0, const VECTOR3& q1,
                     const VECTOR3& q2);
bool TriTriIntersectNoDiv(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                          const VECTOR3& q1, const VECTOR3& q2);
bool TriTriIntersectWithLine(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                             const VECTOR3& q1, const VECTOR3& q2, bool& coplanar, VECTOR3& start, VECTOR3& end);
bool CoplanarTriTri(const VECTOR3& normal, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                    const VECTOR3& q1, const VECTOR3& q2);
