#include "core/quaternion.h"

#include <algorithm>
#include <cmath>

void QUATERNION::Set(const float& qx, const float& qy, const float& qz, const float& qw)
{
    x = qx;
    y = qy;
    z = qz;
    w = qw;
}

void QUATERNION::SetConjugate(const QUATERNION& q) { *this = QUATERNION(-q.x, -q.y, -q.z, q.w); }

float QUATERNION::Length() const { return std::sqrt(LengthSquared()); }

void QUATERNION::Normalise()
{
    const float length = Length();
    if (length == 0.0f)
        return;
    const float k = 1.0f / length;
    *this = QUATERNION(x * k, y * k, z * k, w * k);
}

MATRIX& QUATERNION::ToMatrix(MATRIX& out) const
{
    out = MATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f,
                 2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f,
                 2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f,
                 0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

MATRIX QUATERNION::ToMatrix() const
{
    MATRIX out;
    return ToMatrix(out);
}

void QUATERNION::SetFromMatrix(const MATRIX& matrix)
{
    const auto& m = matrix.m;
    float q[4];  // x, y, z, w
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 1e-7f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float k = s != 0.0f ? 0.5f / s : 0.0f;
        q[3] = 0.5f * s;
        q[0] = (m[2][1] - m[1][2]) * k;
        q[1] = (m[0][2] - m[2][0]) * k;
        q[2] = (m[1][0] - m[0][1]) * k;
    }
    else
    {
        int i = 0;
        if (m[1][1] > m[0][0])
            i = 1;
        if (m[2][2] > m[i][i])
            i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        // A non-rotation can make the radicand negative; 0 keeps NaN out.
        const float s = std::sqrt(std::max(0.0f, m[i][i] - (m[k][k] + m[j][j]) + 1.0f));
        const float f = s != 0.0f ? 0.5f / s : 0.0f;
        q[i] = 0.5f * s;
        q[3] = (m[k][j] - m[j][k]) * f;
        q[j] = (m[j][i] + m[i][j]) * f;
        q[k] = (m[k][i] + m[i][k]) * f;
    }
    Set(q[0], q[1], q[2], q[3]);
    const float lengthSquared = LengthSquared();
    if (std::fabs(lengthSquared - 1.0f) > 1e-7f && lengthSquared != 0.0f)
        Normalise();
}

void QUATERNION::Slerp(const QUATERNION& a, const QUATERNION& b, const float& t)
{
    const float d = QuaternionDot(a, b);
    const float c = std::fabs(d);
    float k0, k1;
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
    if (d < 0.0f)
        k1 = -k1;
    *this = QUATERNION(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
}

void QUATERNION::Spline(const QUATERNION& q0, const QUATERNION& q1, const QUATERNION& q2, const QUATERNION& q3,
                        const float& t)
{
    QUATERNION a1, a2, a3, b1, b2;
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
    Slerp(outer, inner, 2.0f * t * (1.0f - t));
}

void QUATERNION::SetFromAxisAngle(const VECTOR3& axis, const float& angle)
{
    const float s = std::sin(angle * 0.5f);
    Set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    Normalise();
}

VECTOR3& QUATERNION::ToAxisAngle(VECTOR3& axis, float& angle)
{
    Normalise();
    // Rounding can leave |w| a hair above 1: clamp so acos and sqrt stay real.
    const float cw = std::clamp(w, -1.0f, 1.0f);
    angle = 2.0f * std::acos(cw);
    float s = std::sqrt(1.0f - cw * cw);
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

QUATERNION& QuaternionMultiply(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    out = QUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return out;
}

QUATERNION& QuaternionCompose(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    return QuaternionMultiply(out, a, b);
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
