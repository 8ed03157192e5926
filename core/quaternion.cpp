/*
 * Blends, converts and multiplies rotation quaternions. Spline and Squad are nested Slerps, so its
 * shorter arc and unnormalised result carry through to them. Results are computed before being
 * stored, so the output may also be an input.
 */
#include "core/quaternion.h"

#include <algorithm>
#include <cmath>

void QUATERNION::SetConjugate(const QUATERNION& q) { *this = QUATERNION(-q.x, -q.y, -q.z, q.w); }

void QUATERNION::Slerp(const QUATERNION& a, const QUATERNION& b, const float& t)
{
    const float d = QuaternionDot(a, b);
    const float c = std::fabs(d);
    float k0, k1;
    // Nearly parallel inputs would divide by a sine close to 0. A dot rounded above 1 also goes to
    // the linear branch, so acos never sees it.
    if (1.0f - c > 0.005f)
    {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    }
    else
    {
        k0 = 1.0f - t;
        k1 = t;
    }
    // q and -q are the same rotation; with a negative dot, t = 1 therefore yields -b.
    if (d < 0.0f)
        k1 = -k1;
    *this = QUATERNION(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
}

void QUATERNION::Spline(const QUATERNION& q0, const QUATERNION& q1, const QUATERNION& q2, const QUATERNION& q3,
                        const float& t)
{
    QUATERNION a1, a2, a3, b1, b2;
    // Weights t + 1 and t - 1 extrapolate beyond q1 and before q2. At t = 0, a1 and a2 are both q1
    // up to sign, so the curve passes through it.
    a1.Slerp(q0, q1, t + 1.0f);
    a2.Slerp(q1, q2, t);
    a3.Slerp(q2, q3, t - 1.0f);
    b1.Slerp(a1, a2, (t + 1.0f) * 0.5f);
    b2.Slerp(a2, a3, t * 0.5f);
    Slerp(b1, b2, t);
}

void QUATERNION::Squad(const QUATERNION& q0, const QUATERNION& q1, const QUATERNION& q2, const QUATERNION& q3,
                       const float& t)
{
    QUATERNION outer, inner;
    outer.Slerp(q0, q3, t);
    inner.Slerp(q1, q2, t);
    // The weight is 0 at both ends and 0.5 at t = 0.5, so the curve runs from q0 to q3, only
    // pulled towards q1 and q2.
    Slerp(outer, inner, 2.0f * t * (1.0f - t));
}

VECTOR3& QUATERNION::ToAxisAngle(VECTOR3& axis, float& angle)
{
    Normalise();
    // Rounding can leave |w| a hair above 1: clamp so acos and sqrt stay real.
    const float cw = std::clamp(w, -1.0f, 1.0f);
    angle = 2.0f * std::acos(cw);
    float s = std::sqrt(1.0f - cw * cw);
    // The identity gives angle 0 and axis (0, 0, 0), not a unit axis.
    if (std::fabs(s) < 0.0005f)
        s = 1.0f;
    axis.Set(x / s, y / s, z / s);
    return axis;
}

void QUATERNION::SetFromEuler(const float& ax, const float& ay, const float& az)
{
    QUATERNION qx(std::sin(ax * 0.5f), 0.0f, 0.0f, std::cos(ax * 0.5f));
    QUATERNION qy(0.0f, std::sin(ay * 0.5f), 0.0f, std::cos(ay * 0.5f));
    QUATERNION qz(0.0f, 0.0f, std::sin(az * 0.5f), std::cos(az * 0.5f));
    qx.Normalise();
    qy.Normalise();
    qz.Normalise();
    QUATERNION xy;
    QuaternionCompose(xy, qx, qy);
    QuaternionCompose(*this, xy, qz);
}

QUATERNION& QuaternionMultiplyInverse(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    const float lengthSquared = b.LengthSquared();
    const float k = lengthSquared != 0.0f ? 1.0f / lengthSquared : 0.0f;
    const QUATERNION inverse(-b.x * k, -b.y * k, -b.z * k, b.w * k);
    return QuaternionMultiply(out, a, inverse);
}

QUATERNION& QuaternionMultiplyNormalised(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    QuaternionMultiply(out, a, b);
    out.Normalise();
    return out;
}
