#include "core/plane.h"

void PLANE::FromPoints(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    VECTOR3 normal = CrossProduct(p1 - p0, p2 - p0);
    normal.Normalise();
    FromPointAndNormal(p0, normal);
}

void PLANE::FromPointAndNormal(const VECTOR3& point, const VECTOR3& normal)
{
    a = normal.x;
    b = normal.y;
    c = normal.z;
    d = -DotProduct(normal, point);
}

bool PLANE::IntersectSegment(const PLANE& plane, VECTOR3& out, const VECTOR3& a, const VECTOR3& b)
{
    const float da = plane.DistanceTo(a);
    const float db = plane.DistanceTo(b);
    if ((da < 0.0f) == (db < 0.0f))
        return false;
    out = a + (b - a) * (da / (da - db));
    return true;
}
