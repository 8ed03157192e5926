#pragma once
// Rotation quaternions (x, y, z, w; w the scalar part last). A rotation by
// angle a about the unit axis n is (n sin(a/2), cos(a/2)). Nothing keeps a
// quaternion at unit length; the operations normalise where they say so.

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

    void Set(const float& qx, const float& qy, const float& qz, const float& qw);
    void Copy(const QUATERNION& q) { *this = q; }
    // (-q.x, -q.y, -q.z, q.w)
    void SetConjugate(const QUATERNION& q);
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    float Length() const;
    // Divides by the length; a quaternion of length 0 is left unchanged.
    void Normalise();

    // The whole 4x4 rotation, translation row zero; used as it is (a
    // quaternion off unit length gives a matrix that is not a pure rotation).
    MATRIX& ToMatrix(MATRIX& out) const;
    MATRIX ToMatrix() const;
    // The rotation part of m, renormalised when off unit length by over 1e-7.
    void SetFromMatrix(const MATRIX& m);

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
    void SetFromAxisAngle(const VECTOR3& axis, const float& angle);
    // Normalises this quaternion, then angle = 2 acos(w) (0 to 2 pi) and
    // axis = (x, y, z) / sqrt(1 - w^2), the divisor 1 when below 0.0005.
    VECTOR3& ToAxisAngle(VECTOR3& axis, float& angle);
    // (qx qy) qz of the rotations about x, y and z; not normalised.
    void SetFromEuler(const float& ax, const float& ay, const float& az);
};

constexpr float QuaternionDot(const QUATERNION& a, const QUATERNION& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// out = a b (Hamilton product); out may be a or b.
QUATERNION& QuaternionMultiply(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
QUATERNION& QuaternionCompose(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
// out = a b^-1, b^-1 = conjugate of b / |b|^2 (the zero quaternion has the zero inverse).
QUATERNION& QuaternionMultiplyInverse(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
// out = a b, normalised.
QUATERNION& QuaternionMultiplyNormalised(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
