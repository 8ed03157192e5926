#pragma once
// OUTLINE_POINT_LIST: the corner points of one polygon outline, in order,
// with the operations the compiler, the lightmap code, the mesh checks and
// pathfinding use on it. The outline's plane is always the plane through its
// first three points.

#include <memory>
#include <span>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

// Results of OUTLINE_POINT_LIST::ClassifyToPlane.
constexpr int OUTLINE_ON_PLANE = 0;
constexpr int OUTLINE_IN_FRONT = 1;
constexpr int OUTLINE_BEHIND = 2;
constexpr int OUTLINE_SPANNING = 3;

// The most points a piece of SplitByPlane may hold.
constexpr int OUTLINE_SPLIT_MAXIMUM = 63;

// The unit normal the corners wind counter-clockwise about (Newell's sum),
// whatever plane they are listed with; zero for a degenerate outline.
VECTOR3 GetWindingNormal(std::span<const VECTOR3> points);
// Whether the point lies no further than `reach` outside any edge of an
// outline that winds counter-clockwise about `normal`; a zero-length edge
// decides nothing.
bool IsWithinOutlineEdges(std::span<const VECTOR3> points, const VECTOR3& normal, const VECTOR3& point, float reach);
// The corners of the rectangle [lowU, highU] x [lowV, highV] at `position`
// on `axis`, u and v being the next two axes in cyclic order: counter-
// clockwise about +axis, or the other way round when `reversed`.
void GetAxisRectangle(int axis, float position, float lowU, float highU, float lowV, float highV, bool reversed,
                      VECTOR3 (&points)[4]);

class OUTLINE_POINT_LIST
{
public:
    OUTLINE_POINT_LIST() = default;
    OUTLINE_POINT_LIST(const OUTLINE_POINT_LIST&) = delete;
    OUTLINE_POINT_LIST& operator=(const OUTLINE_POINT_LIST&) = delete;
    virtual ~OUTLINE_POINT_LIST() = default;

    int GetCount() const { return m_Points.GetCount(); }
    const VECTOR3& operator[](int index) const { return m_Points[index]; }
    std::span<const VECTOR3> GetPoints() const { return {m_Points.GetItems(), size_t(m_Points.GetCount())}; }
    // The new count (unchanged when memory runs out).
    int Append(const VECTOR3& point) { return m_Points.Append(point); }
    void Clear() { m_Points.Clear(); }

    // The plane through the first three points; false below three.
    bool GetPlane(PLANE& out) const;
    // The mean of the points; false (out zero) without points.
    bool GetCentroid(VECTOR3& out) const;
    // The sum of the fan triangles' areas; 0 below three points.
    float GetArea() const;
    // Cuts the outline by the plane. Points within the tolerance of the plane
    // go to both pieces and make no crossing; a side with no point beyond the
    // tolerance gets no piece (an outline wholly within it goes to the front).
    // False, with neither piece made, when a piece would hold more than 63
    // points or memory runs out.
    bool SplitByPlane(const PLANE& plane, std::unique_ptr<OUTLINE_POINT_LIST>& front,
                      std::unique_ptr<OUTLINE_POINT_LIST>& back, float tolerance) const;
    // OUTLINE_ON_PLANE when every point is within the tolerance, OUTLINE_IN_FRONT
    // (OUTLINE_BEHIND) when every point is beyond it in front (behind) or
    // within it, OUTLINE_SPANNING otherwise.
    int ClassifyToPlane(const PLANE& plane, float tolerance) const;
    // For a point in the outline's plane: whether every edge turns about the
    // point the way the outline's normal does (strictly inside a convex
    // outline wound counter-clockwise about its normal).
    bool SurroundsPoint(const VECTOR3& point) const;
    // Whether the point lies within the tolerance of the outline's plane and
    // inside every edge, or beyond one by no more than the tolerance. False
    // below three points.
    bool ContainsPoint(const VECTOR3& point, float tolerance) const;
    // Whether the segment crosses the outline's plane at a point the outline
    // surrounds; `distance` (when given) gets the distance from the start.
    bool IntersectSegment(const VECTOR3& start, const VECTOR3& end, float* distance) const;
    // The pairs (a point here, a point there) equal within the tolerance.
    int CountSharedPoints(const OUTLINE_POINT_LIST& other, float tolerance) const;
    // For each point, removes the first other point equal to it within the
    // tolerance; whether any was removed.
    bool RemoveDuplicatePoints(float tolerance);
    // `other` gets a copy of the points; false (other unchanged) when memory runs out.
    bool CopyTo(OUTLINE_POINT_LIST& other) const;

private:
    GROWABLE_ARRAY<VECTOR3> m_Points;
};
