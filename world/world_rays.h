#pragma once
// Segment tests shared by the world's ray queries.

#include <cmath>

#include "core/plane.h"
#include "core/vector3.h"

// True when some part of the segment lies on the inner (negative) side of
// all six planes.
bool SegmentCrossesConvexBox(const VECTOR3& start, const VECTOR3& end, const PLANE planes[6]);
// True when the segment passes within `radius` of the centre.
bool SegmentTouchesSphere(const VECTOR3& start, const VECTOR3& end, const VECTOR3& centre, float radius);
// True when the ray from `start` along `direction` meets the box; false for
// a box shrunk to a point.
bool RayMeetsBox(const VECTOR3& minimum, const VECTOR3& maximum, const VECTOR3& start, const VECTOR3& direction);
// Coordinates beyond this are no place in a world: queries refuse them
// rather than lose all precision or overflow.
constexpr float WORLD_QUERY_COORDINATE_LIMIT = 1.0e8f;
// True when every coordinate is finite and within the limit.
inline bool IsFiniteVector(const VECTOR3& v)
{
    return std::fabs(v.x) <= WORLD_QUERY_COORDINATE_LIMIT && std::fabs(v.y) <= WORLD_QUERY_COORDINATE_LIMIT &&
           std::fabs(v.z) <= WORLD_QUERY_COORDINATE_LIMIT;
}
