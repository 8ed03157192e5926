#pragma once
// 3x3 single-precision matrices: the rotation-and-scale part alone, row-major
// (m[row][column]), with the same conventions as MATRIX.

#include "core/vector3.h"

class MATRIX3
{
public:
    float m[3][3];

    // A new matrix is the identity.
    MATRIX3() { SetIdentity(); }

    bool operator==(const MATRIX3& other) const;

    void SetIdentity();
    // Four elements each, as the 4x4 rotations.
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    void FromEulerAngles(float a, float b, float c);
    void GetEulerAngles(float& a, float& b, float& c) const;
    void FromAxisAngle(const VECTOR3& axis, float angle);
    void RotateByAngles(const float angles[2]);
    // Diagonal s.x, s.y, s.z; zeros elsewhere.
    void SetScaling(const VECTOR3& s);
    // Row 1 times s.x, row 2 times s.y, row 3 times s.z.
    void ScaleRows(const VECTOR3& s);
    // Adjugate / determinant. A singular matrix becomes the identity and the
    // result is false, so no infinities reach the caller.
    bool Invert();
    void Transpose();
    bool NearlyEqual(const MATRIX3& other, float tolerance) const;
};
