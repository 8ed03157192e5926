#pragma once
// Rotation quaternions (x, y, z, w; w the scalar part last). A rotation by
// angle a about the unit axis n is (n sin(a/2), cos(a/2)). Nothing keeps a
// quaternion at unit length; the operations normalise where they say so.

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "core/vector3.h"

class QUATERNION
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr QUATERNION() = default;
    constexpr QUATERNION(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
    constexpr bool operator==(const QUATERNION&) const = default;

    void Set(const float& qx, const float& qy, const float& qz, const float& qw)
    {
        x = qx;
        y = qy;
        z = qz;
        w = qw;
    }
    void Copy(const QUATERNION& q) { *this = q; }
    // (-q.x, -q.y, -q.z, q.w)
    void SetConjugate(const QUATERNION& q);
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Divides by the length; a quaternion of length 0 is left unchanged.
    // This and the conversions below sit in the header so that the per-bone
    // work of the animation nodes inlines them.
    void Normalise()
    {
        const float length = Length();
        if (length == 0.0f)
            return;
        const float k = 1.0f / length;
        *this = QUATERNION(x * k, y * k, z * k, w * k);
    }

    // The whole 4x4 rotation, translation row zero; used as it is (a
    // quaternion off unit length gives a matrix that is not a pure rotation).
    MATRIX& ToMatrix(MATRIX& out) const
    {
        out = MATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f,
                     2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f,
                     2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f,
                     0.0f, 0.0f, 0.0f, 1.0f);
        return out;
    }
    MATRIX ToMatrix() const
    {
        MATRIX out;
        return ToMatrix(out);
    }
    // The rotation part of m, renormalised when off unit length by over 1e-7.
    void SetFromMatrix(const MATRIX& matrix)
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

    // this = spherical interpolation from a (t = 0) to b (t = 1) along the
    // shorter arc; linear when 1 - |a.b| <= 0.005. Not normalised.
    void Slerp(const QUATERNION& a, const QUATERNION& b, const float& t);
    // Catmull-Rom through q1 (t = 0) and q2 (t = 1), q0 and q3 the neighbours.
    void Spline(const QUATERNION& q0, const QUATERNION& q1, const QUATERNION& q2, const QUATERNION& q3,
                const float& t);
    // Slerp(Slerp(q0, q3, t), Slerp(q1, q2, t), 2t(1 - t)).
    void Squad(const QUATERNION& q0, const QUATERNION& q1, const QUATERNION& q2, const QUATERNION& q3,
               const float& t);

    // (axis sin(angle/2), cos(angle/2)), then normalised; the axis is taken as it is.
    void SetFromAxisAngle(const VECTOR3& axis, const float& angle)
    {
        const float s = std::sin(angle * 0.5f);
        Set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
        Normalise();
    }
    // Normalises this quaternion, then angle = 2 acos(w) (0 to 2 pi) and
    // axis = (x, y, z) / sqrt(1 - w^2), the divisor 1 when below 0.0005.
    VECTOR3& ToAxisAngle(VECTOR3& axis, float& angle);
    // (qx qy) qz of the rotations about x, y and z; not normalised.
    void SetFromEuler(const float& ax, const float& ay, const float& az);
};

// No component is NaN or infinite.
inline bool IsFinite(const QUATERNION& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

constexpr float QuaternionDot(const QUATERNION& a, const QUATERNION& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// out = a b (Hamilton product); out may be a or b.
inline QUATERNION& QuaternionMultiply(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    out = QUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return out;
}
inline QUATERNION& QuaternionCompose(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    return QuaternionMultiply(out, a, b);
}
// out = a b^-1, b^-1 = conjugate of b / |b|^2 (the zero quaternion has the zero inverse).
QUATERNION& QuaternionMultiplyInverse(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
// out = a b, normalised.
QUATERNION& QuaternionMultiplyNormalised(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
