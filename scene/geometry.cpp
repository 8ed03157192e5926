#include "scene/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

// ---- POINT_LIST ----

POINT_LIST::~POINT_LIST()
{
    std::free(m_Points);
}

bool POINT_LIST::Reserve()
{
    if (m_Points && m_Count / 64 == (m_Count + 1) / 64)
        return true;
    if (m_Count > (1 << 26))
        return false;
    auto* block = static_cast<VECTOR3*>(std::malloc(sizeof(VECTOR3) * size_t(m_Count + 65)));
    if (!block)
        return false;
    if (m_Count > 0)
        std::memcpy(block, m_Points, sizeof(VECTOR3) * size_t(m_Count));
    std::free(m_Points);
    m_Points = block;
    m_Capacity = m_Count + 65;
    return true;
}

bool POINT_LIST::InsertAt(int index, const VECTOR3& point)
{
    if (index < 0 || index > m_Count || !Reserve())
        return false;
    if (index < m_Count)
        std::memmove(m_Points + index + 1, m_Points + index, sizeof(VECTOR3) * size_t(m_Count - index));
    m_Points[index] = point;
    ++m_Count;
    return true;
}

int POINT_LIST::Append(const VECTOR3& point)
{
    InsertAt(m_Count, point);
    return m_Count;
}

bool POINT_LIST::Assign(const POINT_LIST& other)
{
    if (this == &other)
        return true;
    Clear();
    auto* block = static_cast<VECTOR3*>(std::malloc(sizeof(VECTOR3) * size_t(other.m_Count + 65)));
    if (!block)
        return false;
    if (other.m_Count > 0)
        std::memcpy(block, other.m_Points, sizeof(VECTOR3) * size_t(other.m_Count));
    m_Points = block;
    m_Count = other.m_Count;
    m_Capacity = other.m_Count + 65;
    return true;
}

void POINT_LIST::Clear()
{
    std::free(m_Points);
    m_Points = nullptr;
    m_Count = 0;
    m_Capacity = 0;
}

// ---- comparisons, points and segments ----

void WidenBounds(VECTOR3& min, VECTOR3& max, const VECTOR3& point)
{
    min.x = std::min(min.x, point.x);
    min.y = std::min(min.y, point.y);
    min.z = std::min(min.z, point.z);
    max.x = std::max(max.x, point.x);
    max.y = std::max(max.y, point.y);
    max.z = std::max(max.z, point.z);
}

bool FloatsWithinTolerance(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

bool SameSign(float a, float b)
{
    return (a < 0.0f) == (b < 0.0f);
}

bool IsPointInSphere(const VECTOR3& centre, float radius, const VECTOR3& point)
{
    return point.DistanceSquared(centre) <= radius * radius;
}

void ClosestPointOnSegment(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point, bool unbounded)
{
    if (a == b)
    {
        out = a;
        return;
    }
    const VECTOR3 d = b - a;
    const float t = DotProduct(point - a, d) / d.LengthSquared();
    if (unbounded)
        out = a + d * t;
    else if (t >= 1.0f)
        out = b;
    else if (t <= 0.0f)
        out = a;
    else
        out = a * (1.0f - t) + b * t;
}

void ClosestPointOnSegment2D(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point, bool unbounded)
{
    if (a == b)
    {
        out = a;
        return;
    }
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float t = ((point.x - a.x) * dx + (point.y - a.y) * dy) / (dx * dx + dy * dy);
    if (unbounded)
        out = a + (b - a) * t;
    else if (t >= 1.0f)
        out = b;
    else if (t <= 0.0f)
        out = a;
    else
        out = a * (1.0f - t) + b * t;
}

VECTOR3 NearestPointOnSegment(const VECTOR3& a, const VECTOR3& b, const VECTOR3& p)
{
    return NEAREST_ON_SEGMENT(a, b)(p);
}

void ClosestPointOnSegmentClamped(VECTOR3& out, const VECTOR3& a, const VECTOR3& b, const VECTOR3& point)
{
    const VECTOR3 d = b - a;
    float t = DotProduct(point - a, d) / d.LengthSquared();
    t = std::clamp(t, 0.0f, 1.0f);
    out = a + d * t;
}

bool ClosestPointOnSegmentInside(const VECTOR3& point, const VECTOR3& a, const VECTOR3& b, VECTOR3& out,
                                 float& distanceSquared)
{
    const VECTOR3 d = b - a;
    const float t = DotProduct(point - a, d) / d.LengthSquared();
    if (t < 0.0f || t > 1.0f)
        return false;
    out = a + d * t;
    distanceSquared = out.DistanceSquared(point);
    return true;
}

bool IsPointInTriangle(const VECTOR3& point, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    const VECTOR3 e = p2 - p0, f = p1 - p0, g = point - p0;
    const float d00 = DotProduct(e, e), d01 = DotProduct(e, f), d02 = DotProduct(e, g);
    const float d11 = DotProduct(f, f), d12 = DotProduct(f, g);
    const float x = d02 * d11 - d12 * d01;
    const float y = d12 * d00 - d02 * d01;
    const float z = x + y - (d00 * d11 - d01 * d01);
    // Strict on all three: a point on an edge or a vertex is outside.
    return z < 0.0f && x > 0.0f && y > 0.0f;
}

bool PointInTriangleInclusive(const VECTOR3& point, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3 u = c - a, v = b - a, w = point - a;
    const float vv = DotProduct(v, v), uv = DotProduct(v, u), uu = DotProduct(u, u);
    const float vw = DotProduct(v, w), uw = DotProduct(w, u);
    const float s = vw * uu - uw * uv;
    const float t = uw * vv - vw * uv;
    return s >= 0.0f && t >= 0.0f && s + t <= uu * vv - uv * uv;
}

bool IntersectLinePlane(const VECTOR3& point, const VECTOR3& other, const PLANE& plane, VECTOR3& out)
{
    VECTOR3 direction = point - other;
    direction.Normalise();
    const VECTOR3 normal = plane.GetNormal();
    const float denominator = DotProduct(normal, direction);
    if (denominator == 0.0f)
        return false;
    const float t = -(DotProduct(normal, point) + plane.d) / denominator;
    out = point + direction * t;
    return true;
}

bool IntersectSegments2D(const VECTOR3& a0, const VECTOR3& a1, const VECTOR3& b0, const VECTOR3& b1, VECTOR3& out,
                         bool line)
{
    const float den = (b1.y - b0.y) * (a1.x - a0.x) - (b1.x - b0.x) * (a1.y - a0.y);
    if (std::fabs(den) <= 1e-6f)
        return false;
    const float ua = ((b1.x - b0.x) * (a0.y - b0.y) - (b1.y - b0.y) * (a0.x - b0.x)) / den;
    if (ua < 0.0f || ua > 1.0f)
        return false;
    if (!line)
    {
        const float ub = ((a1.x - a0.x) * (a0.y - b0.y) - (a1.y - a0.y) * (a0.x - b0.x)) / den;
        if (ub < 0.0f || ub > 1.0f)
            return false;
    }
    out = a0 + (a1 - a0) * ua;
    return true;
}

bool IntersectSegmentSphere(const VECTOR3& a, const VECTOR3& b, const VECTOR3& centre, float radius, POINT_LIST& list)
{
    list.Clear();
    const VECTOR3 d = b - a;
    const VECTOR3 offset = a - centre;
    const float A = d.LengthSquared();
    if (A == 0.0f)
        return false;
    const float B = 2.0f * DotProduct(offset, d);
    const float C = offset.LengthSquared() - radius * radius;
    const float discriminant = B * B - 4.0f * A * C;
    if (discriminant < 0.0f)
        return false;
    // A candidate is kept when it lies on the segment (every coordinate, by
    // its parameter), not merely between the ends' x coordinates.
    auto onSegment = [](float t) { return t >= 0.0f && t <= 1.0f; };
    if (discriminant == 0.0f)
    {
        const float t = -B / (2.0f * A);
        if (onSegment(t))
            list.Append(a + d * t);
    }
    else
    {
        const float root = std::sqrt(discriminant);
        const float t1 = (-B + root) / (2.0f * A);
        const float t2 = (-B - root) / (2.0f * A);
        if (onSegment(t1))
            list.InsertAt(0, a + d * t1);
        if (onSegment(t2))
            list.Append(a + d * t2);
    }
    return list.GetCount() > 0;
}

bool TriangleTouchesSphere(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& centre,
                           float radiusSquared)
{
    const VECTOR3* edges[3][2] = {{&p0, &p1}, {&p0, &p2}, {&p1, &p2}};
    for (auto& edge : edges)
    {
        VECTOR3 nearest;
        if (*edge[0] == *edge[1])
            nearest = *edge[0];
        else
            ClosestPointOnSegmentClamped(nearest, *edge[0], *edge[1], centre);
        if (nearest.DistanceSquared(centre) < radiusSquared)
            return true;
    }
    PLANE plane;
    plane.FromPoints(p0, p1, p2);
    VECTOR3 crossing;
    if (!PLANE::IntersectSegment(plane, crossing, centre, centre - plane.GetNormal()))
        return false;
    return IsPointInTriangle(crossing, p0, p1, p2);
}

bool IntersectRayBox(const VECTOR3& origin, const VECTOR3& end, const VECTOR3& boxMin, const VECTOR3& boxMax,
                     VECTOR3& out)
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const VECTOR3 dv = end - origin;
    const float d[3] = {dv.x, dv.y, dv.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    bool inside = true;
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    int quadrant[3]; // 0 below, 1 above, 2 within
    for (int i = 0; i < 3; ++i)
    {
        if (o[i] < lo[i])
        {
            quadrant[i] = 0;
            candidate[i] = lo[i];
            inside = false;
        }
        else if (o[i] > hi[i])
        {
            quadrant[i] = 1;
            candidate[i] = hi[i];
            inside = false;
        }
        else
            quadrant[i] = 2;
    }
    if (inside)
    {
        out = origin;
        return true;
    }
    float distance[3];
    for (int i = 0; i < 3; ++i)
        distance[i] = (quadrant[i] != 2 && d[i] != 0.0f) ? (candidate[i] - o[i]) / d[i] : -1.0f;
    int plane = 0;
    for (int i = 1; i < 3; ++i)
        if (distance[plane] < distance[i])
            plane = i;
    if (distance[plane] < 0.0f)
        return false;
    float hit[3];
    for (int i = 0; i < 3; ++i)
    {
        if (i == plane)
            hit[i] = candidate[i];
        else
        {
            hit[i] = o[i] + distance[plane] * d[i];
            if (hit[i] < lo[i] || hit[i] > hi[i])
                return false;
        }
    }
    out.Set(hit[0], hit[1], hit[2]);
    return true;
}

// ---- triangle against triangle ----

namespace
{

constexpr float TRI_EPSILON = 1e-6f;

// Signed distances of three points from the plane of a triangle; false when
// all lie strictly on one side.
bool PlaneDistances(const VECTOR3& a0, const VECTOR3& a1, const VECTOR3& a2, const VECTOR3& b0, const VECTOR3& b1,
                    const VECTOR3& b2, VECTOR3& normal, float d[3])
{
    normal = CrossProduct(a1 - a0, a2 - a0);
    const float offset = -DotProduct(normal, a0);
    d[0] = DotProduct(normal, b0) + offset;
    d[1] = DotProduct(normal, b1) + offset;
    d[2] = DotProduct(normal, b2) + offset;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(d[i]) < TRI_EPSILON)
            d[i] = 0.0f;
    return !(d[0] * d[1] > 0.0f && d[0] * d[2] > 0.0f);
}

int LargestAxis(const VECTOR3& v)
{
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

// Which vertex lies alone on its side: the order (alone, other, other), or
// false when the triangle lies in the plane.
bool LoneVertexOrder(const float d[3], int order[3])
{
    const float d0d1 = d[0] * d[1], d0d2 = d[0] * d[2];
    if (d0d1 > 0.0f)
        order[0] = 2, order[1] = 0, order[2] = 1;
    else if (d0d2 > 0.0f)
        order[0] = 1, order[1] = 0, order[2] = 2;
    else if (d[1] * d[2] > 0.0f || d[0] != 0.0f)
        order[0] = 0, order[1] = 1, order[2] = 2;
    else if (d[1] != 0.0f)
        order[0] = 1, order[1] = 0, order[2] = 2;
    else if (d[2] != 0.0f)
        order[0] = 2, order[1] = 0, order[2] = 1;
    else
        return false;
    return true;
}

// The interval a triangle covers on the intersection line (with the points).
bool ComputeInterval(const VECTOR3 v[3], const float projected[3], const float d[3], float interval[2],
                     VECTOR3 points[2])
{
    int o[3];
    if (!LoneVertexOrder(d, o))
        return false;
    const float t0 = d[o[0]] / (d[o[0]] - d[o[1]]);
    const float t1 = d[o[0]] / (d[o[0]] - d[o[2]]);
    interval[0] = projected[o[0]] + (projected[o[1]] - projected[o[0]]) * t0;
    interval[1] = projected[o[0]] + (projected[o[2]] - projected[o[0]]) * t1;
    points[0] = v[o[0]] + (v[o[1]] - v[o[0]]) * t0;
    points[1] = v[o[0]] + (v[o[2]] - v[o[0]]) * t1;
    if (interval[0] > interval[1])
    {
        std::swap(interval[0], interval[1]);
        std::swap(points[0], points[1]);
    }
    return true;
}

bool EdgesCross2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy)
{
    auto orient = [](float px, float py, float qx, float qy, float rx, float ry) {
        return (qx - px) * (ry - py) - (qy - py) * (rx - px);
    };
    const float o1 = orient(ax, ay, bx, by, cx, cy), o2 = orient(ax, ay, bx, by, dx, dy);
    const float o3 = orient(cx, cy, dx, dy, ax, ay), o4 = orient(cx, cy, dx, dy, bx, by);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    auto onSegment = [](float px, float py, float qx, float qy, float rx, float ry) {
        return std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(py, qy) <= ry && ry <= std::max(py, qy);
    };
    return (o1 == 0 && onSegment(ax, ay, bx, by, cx, cy)) || (o2 == 0 && onSegment(ax, ay, bx, by, dx, dy)) ||
           (o3 == 0 && onSegment(cx, cy, dx, dy, ax, ay)) || (o4 == 0 && onSegment(cx, cy, dx, dy, bx, by));
}

bool PointInTriangle2D(float px, float py, const float tx[3], const float ty[3])
{
    float signs[3];
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        signs[i] = (tx[j] - tx[i]) * (py - ty[i]) - (ty[j] - ty[i]) * (px - tx[i]);
    }
    return (signs[0] >= 0 && signs[1] >= 0 && signs[2] >= 0) || (signs[0] <= 0 && signs[1] <= 0 && signs[2] <= 0);
}

// Shared front of the three forms: the two triangles, their planes, the
// signed distances of each one's corners from the other's plane and the
// projections of the corners on the intersection line.
struct TRI_TRI
{
    VECTOR3 p[3], q[3], n1, n2;
    float dp[3], dq[3], vp[3], vq[3];

    // False when either triangle lies wholly on one side of the other's plane.
    bool SetUp(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0, const VECTOR3& q1,
               const VECTOR3& q2)
    {
        p[0] = p0, p[1] = p1, p[2] = p2;
        q[0] = q0, q[1] = q1, q[2] = q2;
        if (!PlaneDistances(q0, q1, q2, p0, p1, p2, n2, dp) || !PlaneDistances(p0, p1, p2, q0, q1, q2, n1, dq))
            return false;
        const int axis = LargestAxis(CrossProduct(n1, n2));
        for (int i = 0; i < 3; ++i)
        {
            vp[i] = GetComponent(p[i], axis);
            vq[i] = GetComponent(q[i], axis);
        }
        return true;
    }
};

} // namespace

bool CoplanarTriTri(const VECTOR3& normal, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                    const VECTOR3& q1, const VECTOR3& q2)
{
    // Project onto the axis plane where the normal's component is largest.
    const int drop = LargestAxis(normal);
    const int i0 = drop == 0 ? 1 : 0;
    const int i1 = drop == 2 ? 1 : 2;
    const VECTOR3* p[3] = {&p0, &p1, &p2};
    const VECTOR3* q[3] = {&q0, &q1, &q2};
    float px[3], py[3], qx[3], qy[3];
    for (int i = 0; i < 3; ++i)
    {
        px[i] = GetComponent(*p[i], i0);
        py[i] = GetComponent(*p[i], i1);
        qx[i] = GetComponent(*q[i], i0);
        qy[i] = GetComponent(*q[i], i1);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (EdgesCross2D(px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3], qx[j], qy[j], qx[(j + 1) % 3],
                             qy[(j + 1) % 3]))
                return true;
    return PointInTriangle2D(px[0], py[0], qx, qy) || PointInTriangle2D(qx[0], qy[0], px, py);
}

bool TriTriIntersect(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0, const VECTOR3& q1,
                     const VECTOR3& q2)
{
    bool coplanar = false;
    VECTOR3 start, end;
    return TriTriIntersectWithLine(p0, p1, p2, q0, q1, q2, coplanar, start, end);
}

bool TriTriIntersectNoDiv(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                          const VECTOR3& q1, const VECTOR3& q2)
{
    TRI_TRI t;
    if (!t.SetUp(p0, p1, p2, q0, q1, q2))
        return false;
    const float *dp = t.dp, *dq = t.dq, *vp = t.vp, *vq = t.vq;
    // Interval ends as fractions a + b / x with a common denominator, so the
    // comparison needs no division.
    int op[3], oq[3];
    if (!LoneVertexOrder(dp, op) || !LoneVertexOrder(dq, oq))
        return CoplanarTriTri(t.n1, p0, p1, p2, q0, q1, q2);
    const float a = vp[op[0]], b = (vp[op[1]] - vp[op[0]]) * dp[op[0]], c = (vp[op[2]] - vp[op[0]]) * dp[op[0]];
    const float x0 = dp[op[0]] - dp[op[1]], x1 = dp[op[0]] - dp[op[2]];
    const float d = vq[oq[0]], e = (vq[oq[1]] - vq[oq[0]]) * dq[oq[0]], f = (vq[oq[2]] - vq[oq[0]]) * dq[oq[0]];
    const float y0 = dq[oq[0]] - dq[oq[1]], y1 = dq[oq[0]] - dq[oq[2]];
    const float xx = x0 * x1, yy = y0 * y1, xxyy = xx * yy;
    float i1[2] = {a * xxyy + b * x1 * yy, a * xxyy + c * x0 * yy};
    float i2[2] = {d * xxyy + e * xx * y1, d * xxyy + f * xx * y0};
    if (i1[0] > i1[1])
        std::swap(i1[0], i1[1]);
    if (i2[0] > i2[1])
        std::swap(i2[0], i2[1]);
    return !(i1[1] < i2[0] || i2[1] < i1[0]);
}

bool TriTriIntersectWithLine(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& q0,
                             const VECTOR3& q1, const VECTOR3& q2, bool& coplanar, VECTOR3& start, VECTOR3& end)
{
    coplanar = false;
    TRI_TRI t;
    if (!t.SetUp(p0, p1, p2, q0, q1, q2))
        return false;
    float i1[2], i2[2];
    VECTOR3 points1[2], points2[2];
    if (!ComputeInterval(t.p, t.vp, t.dp, i1, points1) || !ComputeInterval(t.q, t.vq, t.dq, i2, points2))
    {
        coplanar = true;
        return CoplanarTriTri(t.n1, p0, p1, p2, q0, q1, q2);
    }
    if (i1[1] < i2[0] || i2[1] < i1[0])
        return false;
    // The overlap of the two intervals gives the segment's ends.
    if (i2[0] < i1[0])
    {
        start = points1[0];
        end = i2[1] < i1[1] ? points2[1] : points1[1];
    }
    else
    {
        start = points2[0];
        end = i2[1] > i1[1] ? points1[1] : points2[1];
    }
    return true;
}
