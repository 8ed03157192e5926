/*
 * Pins down the conventions and edge cases of the vector, plane and matrix code. Vectors are rows
 * multiplied from the left, translation sits in the fourth row, and a default matrix is the
 * identity. Small helpers build single-axis rotations, and the tests compare composed results with
 * products of those. Exact comparison is used where a value must be untouched or exactly
 * representable, a tolerance where rounding enters. Many cases write over an input or start from a
 * filled matrix, to show which elements an operation reads and writes.
 */
#include "core/matrix.h"
#include "core/matrix3.h"
#include "core/plane.h"
#include "core/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/core/core_test_support.h"

namespace {

bool AllFinite(const MATRIX& m)
{
    for (auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// Expands the upper left 3x3 block along its first row; translation and the fourth column play no
// part.
float Determinant3(const MATRIX& m)
{
    const auto& a = m.m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// A proper rotation: orthonormal rows and determinant +1.
void ExpectRotation(const MATRIX& m)
{
    MATRIX transposed = m;
    // The transpose of a rotation is its inverse, so the product must be the identity. Only the
    // 3x3 part is multiplied, so a translation in m does not disturb the check.
    transposed.Transpose();
    MATRIX product;
    MatrixMultiplyRotation(product, m, transposed);
    MATRIX identity;
    EXPECT_TRUE(product.NearlyEqual(identity, 1e-5f));
    // Orthonormal rows also allow a mirror image, whose determinant is -1; this rules it out.
    EXPECT_NEAR(Determinant3(m), 1.0f, 1e-5f);
}

// Any letter other than x or y means z. The setters write only their own elements, so the rest
// stays identity.
MATRIX Elementary(char axis, float angle)
{
    MATRIX m;
    if (axis == 'x')
        m.SetRotationX(angle);
    else if (axis == 'y')
        m.SetRotationY(angle);
    else
        m.SetRotationZ(angle);
    return m;
}

TEST(VECTOR3_TEST, LengthsAndHelpers)
{
    VECTOR3 zero;
    // A zero vector has no direction to keep, so the requested length is laid along x.
    SetVectorLength(zero, 5.0f);
    EXPECT_EQ(zero, VECTOR3(5, 0, 0));
    VECTOR3 v(3, 0, 4);
    // The length of (3, 0, 4) is 5, so reaching 10 doubles each component.
    SetVectorLength(v, 10.0f);
    EXPECT_NEAR(v.x, 6.0f, 1e-5f);
    EXPECT_NEAR(v.z, 8.0f, 1e-5f);

    VECTOR3 n(0, 3, 4);
    EXPECT_FLOAT_EQ(n.Normalise(), 5.0f);
    EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
    VECTOR3 z;
    // Normalising a zero vector reports length 0 and leaves it alone instead of dividing by zero.
    EXPECT_EQ(z.Normalise(), 0.0f);
    EXPECT_EQ(z, VECTOR3());

    VECTOR3 cross;
    CrossProduct(cross, VECTOR3(1, 0, 0), VECTOR3(0, 1, 0));
    EXPECT_EQ(cross, VECTOR3(0, 0, 1));
    VECTOR3 a(1, 2, 3);
    // If x were stored before y is computed, y would come from the new x of 2 and give -2 instead
    // of -1.
    CrossProduct(a, a, VECTOR3(0, 0, 1));  // out may alias an input
    EXPECT_EQ(a, VECTOR3(2, -1, 0));

    // The tolerance holds for each component: these points are about 0.14 apart, yet no single
    // difference exceeds 0.11.
    EXPECT_TRUE(PointsNearlyEqual(VECTOR3(1, 1, 1), VECTOR3(1.1f, 0.9f, 1), 0.11f));
    EXPECT_FALSE(PointsNearlyEqual(VECTOR3(1, 1, 1), VECTOR3(1, 1, 1.2f), 0.11f));
    EXPECT_FLOAT_EQ(PointDistance(VECTOR3(1, 1, 1), VECTOR3(4, 5, 1)), 5.0f);

    VECTOR3 product;
    VECTOR3(1, 2, 3).MultiplyComponents(product, VECTOR3(2, 3, 4));
    EXPECT_EQ(product, VECTOR3(2, 6, 12));
    product.DivideByScalar(2.0f);
    EXPECT_EQ(product, VECTOR3(1, 3, 6));
    VECTOR3 points[2] = {{2, 4, 8}, {1, 1, 1}};
    // Input and output are the same array; the second point becomes 1/2, 1/4 and 1/8.
    DivideVectors(points, points, 2, VECTOR3(2, 4, 8));
    EXPECT_EQ(points[0], VECTOR3(1, 1, 1));
    EXPECT_EQ(points[1], VECTOR3(0.5f, 0.25f, 0.125f));
    VECTOR4 sum;
    AddVector4(sum, VECTOR4(1, 2, 3, 4), VECTOR4(1, 1, 1, 1));
    EXPECT_EQ(sum, VECTOR4(2, 3, 4, 5));
}

TEST(PLANE_TEST, FromPointsAndSegments)
{
    PLANE plane;
    plane.FromPoints(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), VECTOR3(2, 2, 2));
    EXPECT_EQ(plane, PLANE(0, 0, 0, 0));  // collinear: zero normal

    // The edges from the first point are (0, 0, 1) and (1, 0, 0); their cross product is (0, 1,
    // 0), and the last term is minus its dot product with the point, -2. Swapping two points would
    // flip the normal.
    plane.FromPoints(VECTOR3(0, 2, 0), VECTOR3(0, 2, 1), VECTOR3(1, 2, 0));
    EXPECT_EQ(plane, PLANE(0, 1, 0, -2));

    plane.FromPointAndNormal(VECTOR3(0, 0, 3), VECTOR3(0, 0, 2));
    EXPECT_EQ(plane, PLANE(0, 0, 2, -6));  // not normalised

    VECTOR3 hit;
    const PLANE ground(0, 1, 0, 0);
    // Height falls from 2 to -2, so the crossing is halfway along the segment, at (1, 0, 2).
    EXPECT_TRUE(PLANE::IntersectSegment(ground, hit, VECTOR3(1, 2, 0), VECTOR3(1, -2, 4)));
    EXPECT_EQ(hit, VECTOR3(1, 0, 2));
    EXPECT_FALSE(PLANE::IntersectSegment(ground, hit, VECTOR3(0, 1, 0), VECTOR3(0, 2, 0)));
    // An end on the plane counts as in front.
    EXPECT_FALSE(PLANE::IntersectSegment(ground, hit, VECTOR3(0, 0, 0), VECTOR3(0, 2, 0)));
    // The start counts as in front and the end lies behind, so this one does cross, unlike the
    // segment before.
    EXPECT_TRUE(PLANE::IntersectSegment(ground, hit, VECTOR3(0, 0, 0), VECTOR3(0, -2, 0)));
}

TEST(MATRIX_TEST, ElementaryRotationsWriteOnlyTheirElements)
{
    // Filled with sevens so that an element written by mistake, or reset to identity, would show.
    MATRIX m(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    m.SetRotationX(PI / 2);
    EXPECT_EQ(m.m[0][0], 7.0f);
    EXPECT_EQ(m.m[3][3], 7.0f);
    EXPECT_NEAR(m.m[1][1], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[1][2], 1.0f);
    EXPECT_FLOAT_EQ(m.m[2][1], -1.0f);

    // Points are row vectors: RotZ(90 degrees) takes x onto y.
    VECTOR3 out;
    TransformNormal(out, VECTOR3(1, 0, 0), Elementary('z', PI / 2));
    EXPECT_TRUE(PointsNearlyEqual(out, VECTOR3(0, 1, 0), 1e-6f));
    // FromAxisAngle about y is RotY(-t); about x it is RotX(t).
    MATRIX axis;
    // The axis need not have unit length: 2 along y here and 3 along x below act like unit axes.
    axis.FromAxisAngle(VECTOR3(0, 2, 0), 0.7f);
    EXPECT_TRUE(axis.NearlyEqual(Elementary('y', -0.7f), 1e-6f));
    axis.FromAxisAngle(VECTOR3(3, 0, 0), 0.7f);
    EXPECT_TRUE(axis.NearlyEqual(Elementary('x', 0.7f), 1e-6f));
}

TEST(MATRIX_TEST, EulerAnglesRoundTrip)
{
    // The middle angles stay within a quarter turn either way. Beyond that another triple
    // describes the same rotation, and the extracted angles could differ from those put in.
    const float cases[][3] = {{0.3f, 0.2f, -1.1f}, {-2.0f, 1.2f, 0.5f}, {1.0f, -1.3f, 2.9f}};
    for (const auto& c : cases)
    {
        MATRIX m;
        // Set beforehand to show that building from angles leaves the translation alone.
        m.SetTranslation(1, 2, 3);
        m.FromEulerAngles(c[0], c[1], c[2]);
        EXPECT_EQ(m.GetTranslation(), VECTOR3(1, 2, 3));
        // This product fixes both the order, x then y then z for row vectors, and the signs: the
        // first and third angles are negated.
        const MATRIX expected = Elementary('x', -c[0]) * Elementary('y', c[1]) * Elementary('z', -c[2]);
        MATRIX rotation = m;
        rotation.SetTranslation(0, 0, 0);
        EXPECT_TRUE(rotation.NearlyEqual(expected, 1e-5f));
        float a, b, cc;
        m.GetEulerAngles(a, b, cc);
        EXPECT_NEAR(a, c[0], 1e-4f);
        EXPECT_NEAR(b, c[1], 1e-4f);
        EXPECT_NEAR(cc, c[2], 1e-4f);
    }
    MATRIX gimbal;
    // With the middle angle at a quarter turn, the first and third turn about the same line, so
    // only their combination can be recovered. The first is reported as 0, and the rebuilt matrix
    // is compared instead of the angles.
    gimbal.FromEulerAngles(0.4f, PI / 2, 0.3f);
    VECTOR3 angles;
    gimbal.GetEulerAngles(angles);
    EXPECT_EQ(angles.x, 0.0f);
    MATRIX rebuilt;
    rebuilt.FromEulerAngles(angles);
    EXPECT_TRUE(rebuilt.NearlyEqual(gimbal, 1e-5f));

    // A sine rounded past 1 must not turn into NaN.
    MATRIX over;
    over.m[0][2] = 1.0000001f;
    over.GetEulerAngles(angles);
    EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z));
    VECTOR3 degrees;
    gimbal.GetEulerAnglesDegrees(degrees);
    EXPECT_NEAR(degrees.y, 90.0f, 1e-3f);
}

TEST(MATRIX_TEST, VectorToVectorIsAlwaysARotation)
{
    struct CASE
    {
        VECTOR3 from, to;
        // False is not a failure: it is returned for equal or opposite directions, where the two
        // vectors fix no single turning axis. The matrix must still be a rotation that maps one
        // onto the other.
        bool result;
    };
    VECTOR3 diagonal(1, 2, 3);
    diagonal.Normalise();
    VECTOR3 tilted(0.3f, -0.5f, 0.8f);
    tilted.Normalise();
    const CASE cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, false}, {{0, 0, 1}, {0, 0, -1}, false}, {{0, 1, 0}, {0, -1, 0}, false},
        {diagonal, -diagonal, false},   {{1, 0, 0}, {1, 0, 0}, false},   {{1, 0, 0}, {0, 1, 0}, true},
        {diagonal, tilted, true},
    };
    for (const CASE& c : cases)
    {
        MATRIX m;
        m.SetTranslation(5, 5, 5);
        EXPECT_EQ(m.FromVectorToVector(c.from, c.to), c.result);
        VECTOR3 mapped;
        TransformNormal(mapped, c.from, m);
        EXPECT_TRUE(PointsNearlyEqual(mapped, c.to, 1e-5f)) << mapped.x << " " << mapped.y << " " << mapped.z;
        ExpectRotation(m);
    }
    MATRIX half;
    half.FromVectorToVector(VECTOR3(1, 0, 0), VECTOR3(-1, 0, 0));
    // For opposite vectors the half turn is exact, with no rounding from a sine or cosine.
    EXPECT_EQ(half.m[0][0], -1.0f);
}

TEST(MATRIX_TEST, InvertAffine)
{
    MATRIX m;
    m.FromAxisAngle(VECTOR3(1, 2, 3), 0.9f);
    // Uneven row scales make sure a mere transpose would not pass as the inverse.
    m.ScaleRows(VECTOR3(2, 3, 0.5f));
    m.SetTranslation(4, -5, 6);
    MATRIX inverse = m;
    EXPECT_TRUE(inverse.InvertAffine());
    MATRIX identity;
    EXPECT_TRUE((m * inverse).NearlyEqual(identity, 1e-5f));

    MATRIX projection;
    ASSERT_TRUE(projection.SetPerspectiveFov(4, 3, 1, 100, 1.0f));
    MATRIX before = projection;
    // A projection is not affine, so it is refused and left as it was. A singular or NaN matrix
    // below is also refused, but is replaced by the identity, so callers must not count on the old
    // content after false.
    EXPECT_FALSE(projection.InvertAffine());
    EXPECT_EQ(projection, before);

    // A singular matrix gives a defined result, never infinities or NaNs.
    MATRIX flat;
    flat.SetScaling(VECTOR3(1, 0, 1));
    flat.SetTranslation(1, 2, 3);
    EXPECT_FALSE(flat.InvertAffine());
    EXPECT_TRUE(AllFinite(flat));
    EXPECT_EQ(flat, identity);
    MATRIX nan;
    nan.m[1][1] = NAN;
    EXPECT_FALSE(nan.InvertAffine());
    EXPECT_EQ(nan, identity);
}

TEST(MATRIX_TEST, Matrix3Operations)
{
    MATRIX3 m;
    m.FromAxisAngle(VECTOR3(0, 1, 1), 1.2f);
    m.ScaleRows(VECTOR3(2, 1, 3));
    MATRIX3 inverse = m;
    EXPECT_TRUE(inverse.Invert());
    MATRIX3 product;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product.m[r][c] = m.m[r][0] * inverse.m[0][c] + m.m[r][1] * inverse.m[1][c] + m.m[r][2] * inverse.m[2][c];
    EXPECT_TRUE(product.NearlyEqual(MATRIX3(), 1e-5f));

    MATRIX3 singular;
    singular.SetScaling(VECTOR3(0, 1, 1));
    EXPECT_EQ(singular.m[0][0], 0.0f);
    // The 3x3 form follows the same rule: false, and the identity in place of the singular matrix.
    EXPECT_FALSE(singular.Invert());
    EXPECT_EQ(singular, MATRIX3());

    // The same rows as the 4x4 forms.
    MATRIX big;
    big.FromEulerAngles(0.1f, 0.2f, 0.3f);
    MATRIX3 small;
    small.FromEulerAngles(0.1f, 0.2f, 0.3f);
    const float angles[2] = {0.4f, -0.6f};
    big.RotateByAngles(angles);
    small.RotateByAngles(angles);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(big.m[r][c], small.m[r][c]);
}

TEST(MATRIX_TEST, RotateByAnglesPostMultiplies)
{
    MATRIX m;
    m.FromEulerAngles(0.5f, -0.2f, 1.0f);
    m.SetTranslation(1, 2, 3);
    // The second angle turns about x first, then the first angle about z, both negated. As a full
    // product on the right it also turns the translation (1, 2, 3).
    const MATRIX expected = m * Elementary('x', -0.3f) * Elementary('z', -0.8f);
    const float angles[2] = {0.8f, 0.3f};
    m.RotateByAngles(angles);
    EXPECT_TRUE(m.NearlyEqual(expected, 1e-5f));
}

TEST(MATRIX_TEST, BasesFromDirections)
{
    VECTOR3 direction(1, 0, 1);
    direction.Normalise();
    MATRIX m;
    m.SetTranslation(9, 9, 9);
    // This up vector is not perpendicular to the direction; it is only a hint, and row 1 is the
    // part of it made perpendicular.
    m.FromDirectionAndUp(direction, VECTOR3(0.2f, 1, 0));
    EXPECT_EQ(m.GetRow(2), direction);
    // Unlike building from Euler angles, this clears the earlier translation of 9, 9, 9.
    EXPECT_EQ(m.GetTranslation(), VECTOR3());
    EXPECT_NEAR(DotProduct(m.GetRow(1), direction), 0.0f, 1e-6f);
    ExpectRotation(m);

    MATRIX swapped;
    swapped.FromDirectionAndUpSwapped(direction, VECTOR3(0.2f, 1, 0));
    EXPECT_EQ(swapped.GetRow(0), direction);
    EXPECT_EQ(swapped.GetRow(1), m.GetRow(1));
    // Exchanging rows 0 and 2 alone would make a mirror image; the minus sign keeps the
    // determinant at +1.
    EXPECT_EQ(swapped.GetRow(2), -m.GetRow(0));

    MATRIX aligned;
    EXPECT_TRUE(aligned.AlignToAxes(VECTOR3(0, 1, 0), VECTOR3(1, 0, 0)));
    VECTOR3 w;
    TransformNormal(w, VECTOR3(1, 0, 0), aligned);
    EXPECT_TRUE(PointsNearlyEqual(w, VECTOR3(1, 0, 0), 1e-5f));
    // Parallel vectors span no plane, so no basis follows from them; the result is false, but the
    // matrix must stay finite.
    EXPECT_FALSE(aligned.AlignToAxes(VECTOR3(1, 0, 0), VECTOR3(1, 0, 0)));
    EXPECT_TRUE(AllFinite(aligned));
}

TEST(MATRIX_TEST, RowsScaleAndCopies)
{
    MATRIX m;
    m.SetScaling(VECTOR3(2, 0, 4));
    m.SetTranslation(1, 2, 3);
    VECTOR3 scale;
    m.GetScale(scale);
    EXPECT_EQ(scale, VECTOR3(2, 0, 4));
    VECTOR3 lengths;
    // Hands back the old row lengths while scaling the rows to one; the row of length 0 must not
    // be divided.
    m.NormaliseRows(lengths);
    EXPECT_EQ(lengths, VECTOR3(2, 0, 4));
    EXPECT_EQ(m.GetRow(0), VECTOR3(1, 0, 0));
    EXPECT_EQ(m.GetRow(1), VECTOR3(0, 0, 0));  // a zero row is left

    MATRIX target;
    target.SetTranslation(7, 8, 9);
    target.m[0][3] = 0.5f;
    // Only the 3x3 part is taken over, so the translation and the 0.5 in the fourth column must
    // survive.
    target.CopyRotation(Elementary('z', 0.3f));
    EXPECT_EQ(target.GetTranslation(), VECTOR3(7, 8, 9));
    EXPECT_EQ(target.m[0][3], 0.5f);
    EXPECT_FLOAT_EQ(target.m[0][1], std::sin(0.3f));

    MATRIX columns;
    columns.SetTranslation(1, 1, 1);
    // The translation is a row, so scaling columns scales it too: (1, 1, 1) becomes (2, 3, 4).
    columns.ScaleColumns(VECTOR3(2, 3, 4));
    EXPECT_EQ(columns.GetTranslation(), VECTOR3(2, 3, 4));
}

TEST(MATRIX_TEST, ProductsAndTransforms)
{
    MATRIX translate;
    translate.SetTranslation(10, 0, 0);
    const MATRIX rotate = Elementary('z', PI / 2);
    // A point goes through a first, then b.
    VECTOR3 p;
    // The point moves to (11, 0, 0) and then turns to (0, 11, 0); the other order would give (10,
    // 1, 0).
    TransformPoint(p, VECTOR3(1, 0, 0), translate * rotate);
    EXPECT_TRUE(PointsNearlyEqual(p, VECTOR3(0, 11, 0), 1e-5f));
    MATRIX aliased = translate;
    MatrixMultiply(aliased, aliased, rotate);
    EXPECT_EQ(aliased, translate * rotate);

    MATRIX partial;
    partial.SetTranslation(3, 3, 3);
    // Two quarter turns make a half turn, hence the -1 below, and the translation already in the
    // output stays.
    MatrixMultiplyRotation(partial, rotate, rotate);
    EXPECT_EQ(partial.GetTranslation(), VECTOR3(3, 3, 3));
    EXPECT_NEAR(partial.m[0][0], -1.0f, 1e-6f);

    TransformPoint(p, p, translate);  // in place
    EXPECT_TRUE(PointsNearlyEqual(p, VECTOR3(10, 11, 0), 1e-5f));
}

TEST(MATRIX_TEST, PerspectiveProjections)
{
    // Sixteen different values, so that a refused call that wrote even one element would fail the
    // comparison with before.
    MATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const MATRIX before = m;
    EXPECT_FALSE(m.SetPerspectiveFov(4, 3, 1.0f, 1.005f, 1.0f));
    EXPECT_FALSE(m.SetPerspectiveFov(4, 3, 1.0f, 100.0f, 0.0f));
    EXPECT_FALSE(m.SetPerspectiveFov(0, 3, 1.0f, 100.0f, 1.0f));
    EXPECT_FALSE(m.SetPerspectiveOffCentre(1, 1, 1, -1, 1, 100));
    EXPECT_FALSE(m.SetPerspectiveShifted(1.0f, 4.0f / 3, 1, 100, 0, 0, 0, 480));
    EXPECT_EQ(m, before);

    ASSERT_TRUE(m.SetPerspectiveFov(640, 480, 1.0f, 101.0f, PI / 2));
    // The vertical scale is 1 / tan(45 degrees) = 1, and the horizontal one is that times 480 /
    // 640. Depth uses 101 / (101 - 1) = 1.01.
    EXPECT_NEAR(m.m[0][0], 0.75f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.01f);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -1.01f);
    EXPECT_EQ(m.m[3][3], 0.0f);

    // Without a shift the shifted projection is the plain one.
    MATRIX shifted;
    ASSERT_TRUE(shifted.SetPerspectiveShifted(PI / 2, 640.0f / 480, 1.0f, 101.0f, 0, 0, 640, 480));
    EXPECT_TRUE(shifted.NearlyEqual(m, 1e-5f));
    ASSERT_TRUE(shifted.SetPerspectiveShifted(PI / 2, 640.0f / 480, 1.0f, 101.0f, 32, 0, 640, 480));
    // A shift of 32 in a width of 640 gives 2 * 32 / 640 = 0.1, entered with a minus sign.
    EXPECT_NEAR(shifted.m[2][0], -0.1f, 1e-5f);
}

}  // namespace

namespace {

// The rotation setter leaves the translation row alone, so the two calls do not disturb each
// other.
MATRIX TurnedAndMoved(float angle, const VECTOR3& at)
{
    MATRIX m;
    m.SetRotationY(angle);
    m.SetTranslation(at);
    return m;
}

void ExpectSameMatrix(const MATRIX& a, const MATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-6f) << r << "," << c;
}

} // namespace

TEST(MATRIX_TEST, AffineProductAndRotationOnlyMayWriteOverTheirInputs)
{
    const MATRIX a = TurnedAndMoved(0.7f, VECTOR3(1.0f, 2.0f, 3.0f));
    const MATRIX b = TurnedAndMoved(-0.2f, VECTOR3(-4.0f, 0.5f, 2.0f));
    MATRIX full;
    MatrixMultiply(full, a, b);
    MATRIX affine;
    // Both inputs have 0, 0, 0, 1 as fourth column, the case in which the affine product must
    // equal the full one.
    MatrixMultiplyAffine(affine, a, b);
    ExpectSameMatrix(affine, full);
    // The output may be either input.
    MATRIX intoA = a;
    MatrixMultiplyAffine(intoA, intoA, b);
    ExpectSameMatrix(intoA, full);
    MATRIX intoB = b;
    MatrixMultiplyAffine(intoB, a, intoB);
    ExpectSameMatrix(intoB, full);

    MATRIX onItself = a;
    // Source and target are the same matrix: the turn must stay while the translation (1, 2, 3)
    // goes.
    onItself.SetRotationOnly(onItself);
    MATRIX expected;
    expected.SetRotationY(0.7f);
    ExpectSameMatrix(onItself, expected);
}

TEST(VECTOR3_TEST, RotateAboutAxisFollowsTheRightHand)
{
    // A quarter turn about z carries x onto y, the same sense as the row-vector z rotation matrix.
    const VECTOR3 turned = RotateAboutAxis(VECTOR3(1.0f, 0.0f, 0.0f), VECTOR3(0.0f, 0.0f, 1.0f), PI / 2.0f);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-6f);
}

TEST(VECTOR3_TEST, ComponentsGoByAxisNumberWithZForAnyOther)
{
    VECTOR3 v(1.0f, 2.0f, 3.0f);
    const float expected[] = {1.0f, 2.0f, 3.0f, 3.0f};
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_EQ(GetComponent(v, axis), expected[axis]) << axis;
    SetComponent(v, 1, 7.0f);
    // Axis numbers other than 0 and 1 fall through to z, so 3 reads 3.0 above and -1 overwrites z
    // with 9.
    SetComponent(v, -1, 9.0f);
    EXPECT_EQ(v, VECTOR3(1.0f, 7.0f, 9.0f));
}
