#pragma once
// Single-precision vectors. Left-handed coordinates; points are row vectors.

#include <cmath>

class VECTOR3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr VECTOR3() = default;
    constexpr VECTOR3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    constexpr VECTOR3 operator+(const VECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr VECTOR3 operator-(const VECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr VECTOR3 operator-() const { return {-x, -y, -z}; }
    constexpr VECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr VECTOR3& operator+=(const VECTOR3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    constexpr VECTOR3& operator-=(const VECTOR3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    constexpr VECTOR3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const VECTOR3&) const = default;

    constexpr void Set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    // this -= v
    constexpr void Subtract(const VECTOR3& v) { *this -= v; }
    // this += v
    constexpr void Add(const VECTOR3& v) { *this += v; }
    // a += b
    static constexpr void Add(VECTOR3& a, const VECTOR3& b) { a += b; }
    // out = (x * v.x, y * v.y, z * v.z)
    constexpr VECTOR3& MultiplyComponents(VECTOR3& out, const VECTOR3& v) const
    {
        out = {x * v.x, y * v.y, z * v.z};
        return out;
    }
    // this *= 1 / s; a zero s gives infinities, as the callers expect never to pass one.
    constexpr void DivideByScalar(float s)
    {
        const float k = 1.0f / s;
        *this *= k;
    }
    // out = a / b component by component
    static constexpr VECTOR3& Divide(VECTOR3& out, const VECTOR3& a, const VECTOR3& b)
    {
        out = {a.x / b.x, a.y / b.y, a.z / b.z};
        return out;
    }
    // out = a - b
    static constexpr VECTOR3& Difference(VECTOR3& out, const VECTOR3& a, const VECTOR3& b)
    {
        out = a - b;
        return out;
    }
    // this - other
    constexpr VECTOR3 Difference(const VECTOR3& other) const { return *this - other; }

    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    static constexpr float LengthSquared(const VECTOR3& a) { return a.LengthSquared(); }
    float Length() const { return std::sqrt(LengthSquared()); }
    constexpr float DistanceSquared(const VECTOR3& p) const { return (*this - p).LengthSquared(); }

    // Scales to unit length unless the length is 0; returns the former length.
    float Normalise()
    {
        const float length = Length();
        if (length != 0.0f)
            *this *= 1.0f / length;
        return length;
    }
};

// Four floats: colours and homogeneous values.
class VECTOR4
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr VECTOR4() = default;
    constexpr VECTOR4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr bool operator==(const VECTOR4&) const = default;
};

constexpr float DotProduct(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// out = a x b; out may be a or b.
constexpr VECTOR3& CrossProduct(VECTOR3& out, const VECTOR3& a, const VECTOR3& b)
{
    const VECTOR3 r(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    out = r;
    return out;
}

constexpr VECTOR3 CrossProduct(const VECTOR3& a, const VECTOR3& b)
{
    VECTOR3 r;
    return CrossProduct(r, a, b);
}

// A coordinate by the number of its axis: 0 x, 1 y, any other z.
constexpr float GetComponent(const VECTOR3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
constexpr void SetComponent(VECTOR3& v, int axis, float value)
{
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

// No coordinate is NaN or infinite: the check every reader of outside
// positions and every mover makes before it trusts a vector.
inline bool IsFinite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline float PointDistance(const VECTOR3& a, const VECTOR3& b) { return std::sqrt(a.DistanceSquared(b)); }

// v scaled to unit length (a zero vector stays zero).
inline VECTOR3 Normalised(VECTOR3 v)
{
    v.Normalise();
    return v;
}

// v turned by angle about the unit axis (right-hand rule).
inline VECTOR3 RotateAboutAxis(const VECTOR3& v, const VECTOR3& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + CrossProduct(axis, v) * s + axis * (DotProduct(axis, v) * (1.0f - c));
}

// Scales v to the given length; a zero vector becomes (length, 0, 0).
void SetVectorLength(VECTOR3& v, float length);

// True when no coordinate differs by more than the tolerance.
bool PointsNearlyEqual(const VECTOR3& a, const VECTOR3& b, float tolerance);

// out = u + v over four floats; returns out.
VECTOR4& AddVector4(VECTOR4& out, const VECTOR4& u, const VECTOR4& v);

// out[i] = in[i] / divisor component by component, for n points (out may be in).
void DivideVectors(VECTOR3* out, const VECTOR3* in, int n, const VECTOR3& divisor);
