/*
 * Hands the matrix's array to the row templates, which deduce N as 3 from it; the two scaling
 * methods alone do their own arithmetic.
 */
#include "core/matrix3.h"

#include "core/matrix_rows.h"

// Zero tolerance demands equal elements, though 0 and -0 match; a matrix holding a NaN differs
// even from itself.
bool MATRIX3::operator==(const MATRIX3& other) const { return MATRIX_ROWS::NearlyEqual(m, other.m, 0.0f); }

void MATRIX3::SetIdentity() { MATRIX_ROWS::SetIdentity(m); }
// The other five elements keep their values, so a pure rotation needs an identity matrix
// beforehand.
void MATRIX3::SetRotationX(float angle) { MATRIX_ROWS::WriteRotation(m, 1, 2, angle); }
void MATRIX3::SetRotationY(float angle) { MATRIX_ROWS::WriteRotation(m, 0, 2, angle); }
void MATRIX3::SetRotationZ(float angle) { MATRIX_ROWS::WriteRotation(m, 0, 1, angle); }
void MATRIX3::FromEulerAngles(float a, float b, float c) { MATRIX_ROWS::FromEulerAngles(m, a, b, c); }
void MATRIX3::GetEulerAngles(float& a, float& b, float& c) const { MATRIX_ROWS::GetEulerAngles(m, a, b, c); }
void MATRIX3::FromAxisAngle(const VECTOR3& axis, float angle) { MATRIX_ROWS::FromAxisAngle(m, axis, angle); }
void MATRIX3::RotateByAngles(const float angles[2]) { MATRIX_ROWS::RotateByAngles(m, angles); }

void MATRIX3::SetScaling(const VECTOR3& s)
{
    SetIdentity();
    m[0][0] = s.x;
    m[1][1] = s.y;
    m[2][2] = s.z;
}

void MATRIX3::ScaleRows(const VECTOR3& s)
{
    const float k[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= k[r];
}

// Source and target may be the same array: the template gathers the inverse in a local one before
// writing.
bool MATRIX3::Invert() { return MATRIX_ROWS::Invert3x3(m, m); }
void MATRIX3::Transpose() { MATRIX_ROWS::Transpose(m); }

bool MATRIX3::NearlyEqual(const MATRIX3& other, float tolerance) const
{
    return MATRIX_ROWS::NearlyEqual(m, other.m, tolerance);
}
