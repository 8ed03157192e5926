/*
 * Builds and inverts 4x4 matrices: rotations, frames made from direction vectors, and perspective
 * projections. Rotation and Euler angle work is handed to MATRIX_ROWS on the raw array, after
 * which some methods reset the translation row or the fourth column themselves. The frame builders
 * lay vectors into rows and combine the results with MatrixMultiply, and SetPerspectiveShifted
 * only works out edges for SetPerspectiveOffCentre. A false result does not always mean an
 * unchanged matrix, so check each method before relying on the old contents.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>

#include "core/matrix_rows.h"

namespace {

constexpr float RADIANS_TO_DEGREES = 57.295776f;

}  // namespace

bool MATRIX::operator==(const MATRIX& other) const
{
    // Compares values and not bytes: 0 equals -0, and a matrix holding a NaN is unequal even to
    // itself.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c])
                return false;
    return true;
}

void MATRIX::SetScaling(const VECTOR3& s)
{
    SetIdentity();
    m[0][0] = s.x;
    m[1][1] = s.y;
    m[2][2] = s.z;
}

void MATRIX::SetRotationX(float angle) { MATRIX_ROWS::WriteRotation(m, 1, 2, angle); }
void MATRIX::SetRotationY(float angle) { MATRIX_ROWS::WriteRotation(m, 0, 2, angle); }
void MATRIX::SetRotationZ(float angle) { MATRIX_ROWS::WriteRotation(m, 0, 1, angle); }

void MATRIX::FromEulerAngles(float a, float b, float c)
{
    MATRIX_ROWS::FromEulerAngles(m, a, b, c);
    ClearFourthColumn();
}

void MATRIX::GetEulerAngles(float& a, float& b, float& c) const { MATRIX_ROWS::GetEulerAngles(m, a, b, c); }

void MATRIX::GetEulerAnglesDegrees(VECTOR3& angles) const
{
    GetEulerAngles(angles);
    angles *= RADIANS_TO_DEGREES;
}

void MATRIX::FromAxisAngle(const VECTOR3& axis, float angle)
{
    MATRIX_ROWS::FromAxisAngle(m, axis, angle);
    ClearTranslation();
}

void MATRIX::RotateByAngles(const float angles[2]) { MATRIX_ROWS::RotateByAngles(m, angles); }

void MATRIX::FromDirectionAndUp(const VECTOR3& direction, const VECTOR3& up)
{
    // Takes away the part of up that lies along the direction, which is exact only for a unit
    // direction. Direction (0, 0, 1) with up (0, 1, 1) gives second (0, 1, 0) and first (1, 0, 0),
    // the identity.
    VECTOR3 second = up - direction * DotProduct(up, direction);
    second.Normalise();
    VECTOR3 first = CrossProduct(second, direction);
    first.Normalise();
    SetRow(0, first);
    SetRow(1, second);
    SetRow(2, direction);
    ClearTranslation();
}

void MATRIX::FromDirectionAndUpSwapped(const VECTOR3& direction, const VECTOR3& up)
{
    FromDirectionAndUp(direction, up);
    // Saved before row 0 is overwritten. Swapping two rows alone would mirror the frame; negating
    // one of them restores its handedness.
    const VECTOR3 first = GetRow(0);
    SetRow(0, GetRow(2));
    SetRow(2, -first);
}

bool MATRIX::FromVectorToVector(const VECTOR3& from, const VECTOR3& to)
{
    VECTOR3 axis = CrossProduct(to, from);
    // The cross product vanishes for parallel and opposite vectors alike, so the sign of the dot
    // product tells them apart.
    if (axis.Length() == 0.0f)
    {
        SetIdentity();
        if (DotProduct(from, to) >= 0.0f)
            return false;
        // Opposite directions: a half turn about an axis perpendicular to
        // `from` (a sign flip on the diagonal would mirror the geometry).
        const float ax = std::fabs(from.x), ay = std::fabs(from.y), az = std::fabs(from.z);
        // The coordinate axis along which `from` is smallest is chosen, which keeps the cross
        // product well away from zero.
        VECTOR3 other(0.0f, 0.0f, 1.0f);
        if (ax <= ay && ax <= az)
            other = VECTOR3(1.0f, 0.0f, 0.0f);
        else if (ay <= az)
            other = VECTOR3(0.0f, 1.0f, 0.0f);
        VECTOR3 n = CrossProduct(from, other);
        if (n.Normalise() == 0.0f)
            n = other;  // `from` is zero: any half turn will do
        const float v[3] = {n.x, n.y, n.z};
        // A half turn about unit n is 2 * n * n(transposed) minus the identity. For `from` (1, 0,
        // 0), n is (0, 0, 1) and the diagonal becomes -1, -1, 1, which takes `from` to (-1, 0, 0).
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = 2.0f * v[r] * v[c] - (r == c ? 1.0f : 0.0f);
        return false;
    }
    axis.Normalise();
    const VECTOR3 fromSide = CrossProduct(axis, from);
    const VECTOR3 toSide = CrossProduct(axis, to);
    // F has columns from, axis, axis x from; T has rows to, axis, axis x to.
    MATRIX f, t;
    f.SetRow(0, from);
    f.SetRow(1, axis);
    f.SetRow(2, fromSide);
    f.Transpose();
    t.SetRow(0, to);
    t.SetRow(1, axis);
    t.SetRow(2, toSide);
    // With row vectors, f takes `from` to (1, 0, 0) and the axis to (0, 1, 0); t then carries
    // these to `to` and back to the axis. This holds only for unit inputs.
    MatrixMultiply(*this, f, t);
    return true;
}

bool MATRIX::AlignToAxes(const VECTOR3& v, const VECTOR3& w)
{
    MATRIX basis;
    basis.SetRow(0, w);
    basis.SetRow(1, v);
    VECTOR3 third = CrossProduct(w, v);
    third.Normalise();
    basis.SetRow(2, third);
    basis.InvertAffine();
    // The inverted basis takes w to (1, 0, 0) and v to (0, 1, 0); this quarter turn about X keeps
    // the first and sends the second to (0, 0, -1).
    const MATRIX swap(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    MatrixMultiply(*this, basis, swap);
    VECTOR3 mapped;
    // Only v is put through the finished matrix, so the result says nothing about where w went.
    TransformNormal(mapped, v, *this);
    return PointsNearlyEqual(mapped, VECTOR3(0.0f, 0.0f, -1.0f), 0.0001f);
}

void MATRIX::GetScale(VECTOR3& out) const { out.Set(GetRow(0).Length(), GetRow(1).Length(), GetRow(2).Length()); }

void MATRIX::ScaleColumns(const VECTOR3& s)
{
    const float k[3] = {s.x, s.y, s.z};
    // The translation row is scaled too, so the effect is that of a scaling applied after this
    // matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= k[c];
}

bool MATRIX::InvertAffine()
{
    if (std::fabs(m[3][3]) - 1.0f > 0.001f || std::fabs(m[0][3]) > 0.001f || std::fabs(m[1][3]) > 0.001f ||
        std::fabs(m[2][3]) > 0.001f)
        return false;
    const VECTOR3 t = GetTranslation();
    float inverse[3][3];
    if (!MATRIX_ROWS::Invert3x3(m, inverse))
    {
        SetIdentity();
        return false;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = inverse[r][c];
    // Undoing p x R + t needs -t x inverse(R), and t must be a copy because this row is
    // overwritten as it is computed. With scale 2 and translation 4 along x, the inverse has 0.5
    // and -2: 1 goes to 6 and back to 1.
    for (int c = 0; c < 3; ++c)
        m[3][c] = -(t.x * inverse[0][c] + t.y * inverse[1][c] + t.z * inverse[2][c]);
    ClearFourthColumn();
    return true;
}

void MATRIX::Transpose() { MATRIX_ROWS::Transpose(m); }

bool MATRIX::NearlyEqual(const MATRIX& other, float tolerance) const
{
    return MATRIX_ROWS::NearlyEqual(m, other.m, tolerance);
}

bool MATRIX::SetPerspectiveFov(float width, float height, float nearPlane, float farPlane, float fieldOfView)
{
    const float s = std::sin(fieldOfView * 0.5f);
    if (std::fabs(farPlane - nearPlane) < 0.01f || std::fabs(s) < 0.01f || width == 0.0f)
        return false;
    const float cot = std::cos(fieldOfView * 0.5f) / s;
    // Clearing everything also removes the identity's 1 in m[3][3], so the fourth coordinate of a
    // projected point is its z alone.
    std::memset(m, 0, sizeof(m));
    // The field of view is the vertical one, and x is narrowed to suit: 90 degrees at 800 by 600
    // gives 0.75 here and 1 for y.
    m[0][0] = cot * height / width;
    m[1][1] = cot;
    // After division by z, depth runs from 0 at the near plane to 1 at the far one. Planes 1 and
    // 101 give 1.01 and -1.01, so z = 101 yields 101 / 101.
    m[2][2] = farPlane / (farPlane - nearPlane);
    m[2][3] = 1.0f;
    m[3][2] = -nearPlane * m[2][2];
    return true;
}

bool MATRIX::SetPerspectiveOffCentre(float left, float right, float top, float bottom, float nearPlane, float farPlane)
{
    if (right == left || top == bottom || farPlane == nearPlane)
        return false;
    std::memset(m, 0, sizeof(m));
    m[0][0] = 2.0f * nearPlane / (right - left);
    m[1][1] = 2.0f * nearPlane / (top - bottom);
    m[2][0] = (left + right) / (right - left);
    m[2][1] = (top + bottom) / (top - bottom);
    m[2][2] = farPlane / (farPlane - nearPlane);
    m[2][3] = 1.0f;
    m[3][2] = -nearPlane * m[2][2];
    return true;
}

bool MATRIX::SetPerspectiveShifted(float fieldOfView, float aspect, float nearPlane, float farPlane, float shiftX,
                                   float shiftY, float width, float height)
{
    if (std::fabs(farPlane - nearPlane) < 0.01f || std::fabs(std::sin(fieldOfView * 0.5f)) < 0.01f || width == 0.0f ||
        height == 0.0f)
        return false;
    const float h = nearPlane * std::tan(fieldOfView * 0.5f);
    // Turns the shift into near-plane units, with h half the plane's height. A shiftX of 400 at
    // width 800 moves both side edges by -h * aspect, so they land at -2 * h * aspect and 0.
    const float horizontal = -(2.0f * h * aspect / width) * shiftX;
    const float vertical = -(2.0f * h / height) * shiftY;
    return SetPerspectiveOffCentre(-h * aspect + horizontal, h * aspect + horizontal, h + vertical, vertical - h,
                                   nearPlane, farPlane);
}
