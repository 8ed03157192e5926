/*
 * Checks quaternion conversions, products and interpolation against results known from geometry,
 * for example that two quarter turns make a half turn. Most comparisons are made component by
 * component within a tolerance, with exact equality kept for cases whose arithmetic is exact. A
 * quaternion and its negative describe the same rotation but differ in every non-zero component,
 * so the sign is brought into line where a conversion may flip it.
 */
#include "core/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/core/core_test_support.h"

namespace {

void ExpectNear(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(QUATERNION_TEST, MatrixConversions)
{
    MATRIX identity;
    MATRIX m;
    // A translation other than zero shows that ToMatrix overwrites that row and does not leave it
    // alone.
    m.SetTranslation(4, 5, 6);
    QUATERNION(0, 0, 0, 1).ToMatrix(m);
    EXPECT_EQ(m, identity);  // translation row written as zero

    // Filler values, so that a component left unwritten would show.
    QUATERNION q(9, 9, 9, 9);
    q.SetFromMatrix(identity);
    EXPECT_EQ(q, QUATERNION(0, 0, 0, 1));

    // A half turn about x: trace -1, diagonal branch with i = 0.
    MATRIX half;
    half.SetRotationX(PI);
    q.SetFromMatrix(half);
    ExpectNear(q, QUATERNION(1, 0, 0, 0));

    // Round trips through both branches and every largest-diagonal choice.
    const VECTOR3 axes[] = {{1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {-1, 0.2f, 0.1f}};
    for (const VECTOR3& axis : axes)
        for (float angle : {0.3f, 2.0f, 3.1f})
        {
            QUATERNION original;
            // The axis is scaled to unit length first, since most of those listed are not.
            original.SetFromAxisAngle(axis * (1.0f / axis.Length()), angle);
            QUATERNION back;
            back.SetFromMatrix(original.ToMatrix());
            if (QuaternionDot(back, original) < 0)
                back = QUATERNION(-back.x, -back.y, -back.z, -back.w);
            ExpectNear(back, original, 1e-4f);
        }
}

TEST(QUATERNION_TEST, ProductsAndInverse)
{
    QUATERNION a, b, out;
    a.SetFromAxisAngle(VECTOR3(0, 0, 1), PI / 2);
    b.SetFromAxisAngle(VECTOR3(0, 0, 1), PI / 2);
    QuaternionMultiply(out, a, b);
    ExpectNear(out, QUATERNION(0, 0, 1, 0));  // a half turn
    // i j = k
    QuaternionMultiply(out, QUATERNION(1, 0, 0, 0), QUATERNION(0, 1, 0, 0));
    EXPECT_EQ(out, QUATERNION(0, 0, 1, 0));
    // The output is also both inputs, so the product must read all components before it writes
    // any.
    QuaternionMultiply(a, a, a);  // aliasing
    ExpectNear(a, QUATERNION(0, 0, 1, 0));

    QUATERNION c(1, 2, 3, 4);
    // c has a squared length of 30, so the inverse has to divide by that; a plain conjugate would
    // not give the identity.
    QuaternionMultiplyInverse(out, c, c);
    ExpectNear(out, QUATERNION(0, 0, 0, 1));
    QuaternionMultiplyInverse(out, c, QUATERNION());
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.w));
    // The scalar parts multiply to 6, which normalising brings back to 1.
    QuaternionMultiplyNormalised(out, QUATERNION(0, 0, 0, 2), QUATERNION(0, 0, 0, 3));
    EXPECT_EQ(out, QUATERNION(0, 0, 0, 1));
    QUATERNION conjugate;
    conjugate.SetConjugate(c);
    EXPECT_EQ(conjugate, QUATERNION(-1, -2, -3, 4));
}

TEST(QUATERNION_TEST, Interpolation)
{
    QUATERNION a, b, r;
    a.SetFromAxisAngle(VECTOR3(0, 1, 0), 0.2f);
    b.SetFromAxisAngle(VECTOR3(0, 1, 0), 1.4f);
    r.Slerp(a, b, 0.0f);
    ExpectNear(r, a);
    r.Slerp(a, b, 1.0f);
    ExpectNear(r, b);
    // Both turns share an axis, so halfway between 0.2 and 1.4 is 0.8.
    r.Slerp(a, b, 0.5f);
    QUATERNION mid;
    mid.SetFromAxisAngle(VECTOR3(0, 1, 0), 0.8f);
    ExpectNear(r, mid);

    const QUATERNION negated(-b.x, -b.y, -b.z, -b.w);
    r.Slerp(a, negated, 1.0f);  // the shorter arc: -negated
    ExpectNear(r, b);

    // Dot 0.996: the linear branch, slightly short of unit length.
    const QUATERNION p(0, 0, 0, 1);
    const QUATERNION q(std::sqrt(1 - 0.996f * 0.996f), 0, 0, 0.996f);
    r.Slerp(p, q, 0.5f);
    // Averaging gives x of about 0.045 and w of 0.998, a length of about 0.999.
    ExpectNear(r, QUATERNION(q.x * 0.5f, 0, 0, 0.998f));
    EXPECT_LT(r.Length(), 1.0f);

    for (float t : {0.0f, 0.3f, 1.0f})
    {
        r.Spline(mid, mid, mid, mid, t);
        ExpectNear(r, mid);
        r.Squad(mid, mid, mid, mid, t);
        ExpectNear(r, mid);
    }
    QUATERNION q0, q1, q2, q3;
    q0.SetFromAxisAngle(VECTOR3(1, 0, 0), 0.0f);
    q1.SetFromAxisAngle(VECTOR3(1, 0, 0), 0.5f);
    q2.SetFromAxisAngle(VECTOR3(1, 0, 0), 1.0f);
    q3.SetFromAxisAngle(VECTOR3(1, 0, 0), 1.5f);
    // The curve runs from q1 to q2 and meets them at its ends; q0 and q3 must not shift those
    // points.
    r.Spline(q0, q1, q2, q3, 0.0f);
    ExpectNear(r, q1);
    r.Spline(q0, q1, q2, q3, 1.0f);
    ExpectNear(r, q2);
}

TEST(QUATERNION_TEST, AxisAngleAndEuler)
{
    QUATERNION q;
    // The axis has length 2, yet the result is a unit quaternion.
    q.SetFromAxisAngle(VECTOR3(0, 0, 2), PI);
    ExpectNear(q, QUATERNION(0, 0, 1, 0));

    VECTOR3 axis(9, 9, 9);
    float angle = 9;
    QUATERNION scalar(0, 0, 0, 2);
    // The quaternion itself is normalised by the call. With no vector part there is no direction
    // to report, so axis and angle both become zero.
    scalar.ToAxisAngle(axis, angle);
    EXPECT_EQ(scalar, QUATERNION(0, 0, 0, 1));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, VECTOR3(0, 0, 0));

    q.SetFromAxisAngle(VECTOR3(0, 1, 0), 1.2f);
    q.ToAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    EXPECT_TRUE(PointsNearlyEqual(axis, VECTOR3(0, 1, 0), 1e-5f));

    // Slightly over unit w after normalising must not give NaN.
    QUATERNION near(1e-9f, 0, 0, 1.0f);
    near.ToAxisAngle(axis, angle);
    EXPECT_TRUE(std::isfinite(angle) && std::isfinite(axis.x));

    QUATERNION euler, qx, qy, qz, xy, expected;
    euler.SetFromEuler(0.3f, -0.4f, 0.9f);
    qx.SetFromAxisAngle(VECTOR3(1, 0, 0), 0.3f);
    qy.SetFromAxisAngle(VECTOR3(0, 1, 0), -0.4f);
    qz.SetFromAxisAngle(VECTOR3(0, 0, 1), 0.9f);
    // Rotations do not commute, so composing x, then y, then z fixes the order the Euler form must
    // follow.
    QuaternionCompose(xy, qx, qy);
    QuaternionCompose(expected, xy, qz);
    ExpectNear(euler, expected);

    QUATERNION zero;
    // A length of zero must not lead to a division; the quaternion stays as it was.
    zero.Normalise();
    EXPECT_EQ(zero, QUATERNION());
}

}  // namespace
