#include "core/plane.h"

namespace
{
// Local, so that FromPoints takes it inline: the exported member, which a
// position-independent build may not inline, read the normal back from
// memory just after it was written, and waited on that store.
void SetFromPointAndNormal(PLANE& plane, const VECTOR3& point, const VECTOR3& normal)
{
    plane.a = normal.x;
    plane.b = normal.y;
    plane.c = normal.z;
    plane.d = -DotProduct(normal, point);
}
} // namespace

void PLANE::FromPoints(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    VECTOR3 normal = CrossProduct(p1 - p0, p2 - p0);
    normal.Normalise();
    SetFromPointAndNormal(*this, p0, normal);
}

void PLANE::FromPointAndNormal(const VECTOR3& point, const VECTOR3& normal)
{
    SetFromPointAndNormal(*this, point, normal);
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
