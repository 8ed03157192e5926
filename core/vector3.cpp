/*
 * Holds the out-of-line vector helpers: rescaling, comparison within a tolerance, four-float
 * addition and component-wise division of an array.
 */
#include "core/vector3.h"

void SetVectorLength(VECTOR3& v, float length)
{
    const float current = v.Length();
    if (current == 0.0f)
    {
        v.Set(length, 0.0f, 0.0f);
        return;
    }
    // (3, 4, 0) has length 5; asked for 10, the factor is 2 and gives (6, 8, 0).
    v *= length / current;
}

bool PointsNearlyEqual(const VECTOR3& a, const VECTOR3& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

VECTOR4& AddVector4(VECTOR4& out, const VECTOR4& u, const VECTOR4& v)
{
    out = VECTOR4(u.x + v.x, u.y + v.y, u.z + v.z, u.w + v.w);
    return out;
}

void DivideVectors(VECTOR3* out, const VECTOR3* in, int n, const VECTOR3& divisor)
{
    for (int i = 0; i < n; ++i)
        VECTOR3::Divide(out[i], in[i], divisor);
}
