#pragma once
// Row operations shared by the 4x4 and 3x3 matrices: both keep their
// rotation in the upper-left 3x3 block of a square row-major array.

#include <cmath>

#include "core/vector3.h"

namespace MATRIX_ROWS
{

template <int N>
void SetIdentity(float (&m)[N][N])
{
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            m[r][c] = (r == c) ? 1.0f : 0.0f;
}

// The elementary rotation about one axis writes four elements only.
template <int N>
void WriteRotation(float (&m)[N][N], int first, int second, float t)
{
    const float c = std::cos(t), s = std::sin(t);
    m[first][first] = c;
    m[second][second] = c;
    m[first][second] = s;
    m[second][first] = -s;
}

template <int N>
void FromEulerAngles(float (&m)[N][N], float a, float b, float c)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    m[0][0] = cb * cc;
    m[0][1] = -cb * sc;
    m[0][2] = sb;
    m[1][0] = sa * sb * cc + ca * sc;
    m[1][1] = ca * cc - sa * sb * sc;
    m[1][2] = -sa * cb;
    m[2][0] = sa * sc - ca * sb * cc;
    m[2][1] = sa * cc + ca * sb * sc;
    m[2][2] = ca * cb;
}

template <int N>
void GetEulerAngles(const float (&m)[N][N], float& a, float& b, float& c)
{
    // Rounding can push the sine a hair past 1; asin would then give NaN.
    const float sb = std::fmax(-1.0f, std::fmin(1.0f, m[0][2]));
    b = std::asin(sb);
    const float cb = std::cos(b);
    if (std::fabs(cb) > 0.005f)
    {
        a = std::atan2(-m[1][2] / cb, m[2][2] / cb);
        c = std::atan2(-m[0][1] / cb, m[0][0] / cb);
    }
    else
    {
        a = 0.0f;
        c = std::atan2(m[1][0], m[1][1]);
    }
}

template <int N>
void FromAxisAngle(float (&m)[N][N], const VECTOR3& axis, float t)
{
    VECTOR3 n = axis;
    n.Normalise();
    const float c = std::cos(t), s = std::sin(t), k = 1.0f - c;
    const float x = n.x, y = n.y, z = n.z;
    m[0][0] = c + k * x * x;
    m[0][1] = k * x * y + s * z;
    m[0][2] = k * x * z - s * y;
    m[1][0] = k * x * y - s * z;
    m[1][1] = c + k * y * y;
    m[1][2] = k * y * z + s * x;
    m[2][0] = k * x * z + s * y;
    m[2][1] = k * y * z - s * x;
    m[2][2] = c + k * z * z;
}

// M := M x RotX(-angles[1]) x RotZ(-angles[0]) over every row.
template <int N>
void RotateByAngles(float (&m)[N][N], const float angles[2])
{
    const float c1 = std::cos(angles[1]), s1 = std::sin(angles[1]);
    const float c0 = std::cos(angles[0]), s0 = std::sin(angles[0]);
    for (int r = 0; r < N; ++r)
    {
        const float y = m[r][1], z = m[r][2];
        m[r][1] = c1 * y + s1 * z;
        m[r][2] = c1 * z - s1 * y;
        const float x = m[r][0], y2 = m[r][1];
        m[r][0] = c0 * x + s0 * y2;
        m[r][1] = c0 * y2 - s0 * x;
    }
}

template <int N>
void Transpose(float (&m)[N][N])
{
    for (int r = 0; r < N; ++r)
        for (int c = r + 1; c < N; ++c)
        {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
}

template <int N>
bool NearlyEqual(const float (&a)[N][N], const float (&b)[N][N], float tolerance)
{
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            if (!(std::fabs(a[r][c] - b[r][c]) <= tolerance))
                return false;
    return true;
}

// Inverts the upper-left 3x3 block as adjugate / determinant into `out`.
// A singular (or non-finite) block gives the identity and false, so no
// infinities or NaNs leak into the callers' transforms.
template <int N, int M>
bool Invert3x3(const float (&m)[N][N], float (&out)[M][M])
{
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    float r[3][3];
    bool good = det != 0.0f && std::isfinite(det);
    if (good)
    {
        const float k = 1.0f / det;
        r[0][0] = c00 * k;
        r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
        r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
        r[1][0] = c01 * k;
        r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
        r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
        r[2][0] = c02 * k;
        r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
        r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
        for (int i = 0; i < 3 && good; ++i)
            for (int j = 0; j < 3; ++j)
                good = good && std::isfinite(r[i][j]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = good ? r[i][j] : (i == j ? 1.0f : 0.0f);
    return good;
}

}  // namespace MATRIX_ROWS
