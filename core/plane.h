#pragma once
// The plane a*x + b*y + c*z + d = 0; (a, b, c) is its normal.

#include "core/vector3.h"

class PLANE
{
public:
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr PLANE() = default;
    constexpr PLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
    constexpr bool operator==(const PLANE&) const = default;

    VECTOR3 GetNormal() const { return {a, b, c}; }
    // Signed distance (in normal lengths) of a point from the plane.
    float DistanceTo(const VECTOR3& p) const { return a * p.x + b * p.y + c * p.z + d; }

    // Through three points: normal = normalised (p1 - p0) x (p2 - p0), left
    // zero when the points are collinear; d = -(normal . p0).
    void FromPoints(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2);
    // The normal as given (not normalised); d = -(normal . point).
    void FromPointAndNormal(const VECTOR3& point, const VECTOR3& normal);

    // Where segment a-b crosses the plane: false when both ends lie on the
    // same side (an end exactly on the plane counts as in front); otherwise
    // out = a + (b - a) * da / (da - db) and true.
    static bool IntersectSegment(const PLANE& plane, VECTOR3& out, const VECTOR3& a, const VECTOR3& b);
};
