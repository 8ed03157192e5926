#pragma once
// 4x4 single-precision matrices: row-major (m[row][column], m[0][0] is m11),
// points as row vectors multiplied on the left (p x M), the translation in the
// fourth row, left-handed. An affine matrix has m14 = m24 = m34 = 0, m44 = 1.

#include "core/matrix_rows.h"
#include "core/vector3.h"

class MATRIX
{
public:
    float m[4][4];

    // A new matrix is the identity.
    MATRIX() { SetIdentity(); }
    MATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
           float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}}
    {
    }

    bool operator==(const MATRIX& other) const;

    // The small accessors and products below sit in this header so that the
    // per-bone work of the animation nodes inlines them.
    void SetIdentity() { MATRIX_ROWS::SetIdentity(m); }
    VECTOR3 GetRow(int row) const { return {m[row][0], m[row][1], m[row][2]}; }
    void SetRow(int row, const VECTOR3& v)
    {
        m[row][0] = v.x;
        m[row][1] = v.y;
        m[row][2] = v.z;
    }
    VECTOR3 GetTranslation() const { return GetRow(3); }
    // The fourth row's first three elements.
    void SetTranslation(float x, float y, float z) { SetRow(3, VECTOR3(x, y, z)); }
    void SetTranslation(const VECTOR3& t) { SetTranslation(t.x, t.y, t.z); }
    // The identity with the diagonal set to the scale factors.
    void SetScaling(const VECTOR3& s);

    // Each writes only the four elements of its elementary rotation:
    // X: m22 = m33 = cos, m23 = sin, m32 = -sin; Y: m11 = m33 = cos, m13 = sin,
    // m31 = -sin; Z: m11 = m22 = cos, m12 = sin, m21 = -sin.
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);

    // The upper 3x3 := RotX(-a) x RotY(b) x RotZ(-c); fourth column (0,0,0,1);
    // the translation row is kept.
    void FromEulerAngles(float a, float b, float c);
    void FromEulerAngles(const VECTOR3& angles) { FromEulerAngles(angles.x, angles.y, angles.z); }
    void GetEulerAngles(float& a, float& b, float& c) const;
    void GetEulerAngles(VECTOR3& angles) const { GetEulerAngles(angles.x, angles.y, angles.z); }
    void GetEulerAnglesDegrees(VECTOR3& angles) const;

    // Rotation about the axis (normalised first unless zero); translation cleared.
    void FromAxisAngle(const VECTOR3& axis, float angle);
    // M := M x RotX(-angles[1]) x RotZ(-angles[0]), all four rows.
    void RotateByAngles(const float angles[2]);

    // Row 3 the direction (unit length expected), row 2 the up vector made
    // perpendicular to it, row 1 = row 2 x row 3; no translation.
    void FromDirectionAndUp(const VECTOR3& direction, const VECTOR3& up);
    // As above, then row 1 := the direction and row 3 := minus the former row 1.
    void FromDirectionAndUpSwapped(const VECTOR3& direction, const VECTOR3& up);

    // The rotation taking the unit vector `from` onto `to`. Parallel vectors
    // give the identity and opposite ones a half turn about an axis
    // perpendicular to `from`; both report false.
    bool FromVectorToVector(const VECTOR3& from, const VECTOR3& to);
    // The basis that takes v to (0, 0, -1) and w to (1, 0, 0); true when v
    // does map to (0, 0, -1) within 0.0001 (v and w unit and perpendicular).
    bool AlignToAxes(const VECTOR3& v, const VECTOR3& w);

    // Copies the upper 3x3; the fourth row and column stay.
    void CopyRotation(const MATRIX& other)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = other.m[r][c];
    }
    // The upper 3x3 of `other`, the rest the identity's; `other` may be this.
    void SetRotationOnly(const MATRIX& other)
    {
        CopyRotation(other);
        ClearTranslation();
    }
    // The fourth column becomes (0, 0, 0, 1); the translation row is kept.
    void ClearFourthColumn()
    {
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
        m[3][3] = 1.0f;
    }
    // The translation row becomes zero and the fourth column (0, 0, 0, 1).
    void ClearTranslation()
    {
        m[3][0] = m[3][1] = m[3][2] = 0.0f;
        ClearFourthColumn();
    }
    // The lengths of rows 1 to 3.
    void GetScale(VECTOR3& out) const;
    // Normalises rows 1 to 3 (a zero row is left); the former lengths.
    void NormaliseRows(VECTOR3& lengths)
    {
        float former[3];
        for (int r = 0; r < 3; ++r)
        {
            VECTOR3 row = GetRow(r);
            former[r] = row.Normalise();
            SetRow(r, row);
        }
        lengths.Set(former[0], former[1], former[2]);
    }
    void NormaliseRows()
    {
        VECTOR3 unused;
        NormaliseRows(unused);
    }
    // Rows 1 to 3 times s.x, s.y, s.z (first three elements of each).
    void ScaleRows(const VECTOR3& s)
    {
        const float k[3] = {s.x, s.y, s.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] *= k[r];
    }
    // Columns 1 to 3 of all four rows times s.x, s.y, s.z.
    void ScaleColumns(const VECTOR3& s);

    // Inverts an affine matrix in place. False, matrix unchanged, when it is
    // not affine (|m14|, |m24| or |m34| above 0.001, or |m44| above 1.001).
    // False with the identity when the 3x3 part is singular.
    bool InvertAffine();
    void Transpose();
    bool NearlyEqual(const MATRIX& other, float tolerance) const;

    // Left-handed perspective projections. Each fails (false, matrix
    // unchanged) when its volume is degenerate.
    bool SetPerspectiveFov(float width, float height, float nearPlane, float farPlane, float fieldOfView);
    bool SetPerspectiveOffCentre(float left, float right, float top, float bottom, float nearPlane, float farPlane);
    bool SetPerspectiveShifted(float fieldOfView, float aspect, float nearPlane, float farPlane, float shiftX,
                               float shiftY, float width, float height);
};

// out = a x b; out may be a or b.
inline MATRIX& MatrixMultiply(MATRIX& out, const MATRIX& a, const MATRIX& b)
{
    MATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
    return out;
}

inline MATRIX operator*(const MATRIX& a, const MATRIX& b)
{
    MATRIX r;
    return MatrixMultiply(r, a, b);
}

// The upper-left 3x3 of out = 3x3 of a x 3x3 of b; the rest of out untouched.
inline MATRIX& MatrixMultiplyRotation(MATRIX& out, const MATRIX& a, const MATRIX& b)
{
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
    return out;
}

// out = (x, y, z, 1) x M without the fourth column and without division.
inline VECTOR3& TransformPoint(VECTOR3& out, const VECTOR3& p, const MATRIX& matrix)
{
    const auto& m = matrix.m;
    out = VECTOR3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                  p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                  p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
    return out;
}

// out = v x the upper-left 3x3 of M.
inline VECTOR3& TransformNormal(VECTOR3& out, const VECTOR3& v, const MATRIX& matrix)
{
    const auto& m = matrix.m;
    out = VECTOR3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                  v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    return out;
}

// out = a x b for affine a and b: MatrixMultiply's sums without the terms of
// the fourth column, which is (0, 0, 0, 1) in out. out may be a or b.
inline MATRIX& MatrixMultiplyAffine(MATRIX& out, const MATRIX& a, const MATRIX& b)
{
    VECTOR3 translation;
    TransformPoint(translation, a.GetTranslation(), b);
    MatrixMultiplyRotation(out, a, b);
    out.SetTranslation(translation);
    out.ClearFourthColumn();
    return out;
}
