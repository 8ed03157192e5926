/*
 * Measures, classifies, cuts and tests a closed loop of corners, in which the last corner joins
 * the first. The containment and segment tests take their plane from the first three corners, so
 * they return false for a shorter list. Splitting and classifying sort corners with the tolerance
 * the caller passes in, and a corner within it counts as on the plane. The point tests compare
 * against one edge at a time and expect a convex outline.
 */
#include "worldcompiler/poly_outline.h"

#include <cmath>

#include "core/centroid.h"

namespace
{
// +1 beyond the tolerance in front, -1 beyond it behind, 0 within it.
int SideOf(float distance, float tolerance)
{
    // A distance equal to the tolerance gives 0. The signs are chosen so that the product of two
    // results is negative only for points on opposite sides.
    if (distance > tolerance)
        return 1;
    if (distance < -tolerance)
        return -1;
    return 0;
}
} // namespace

bool OUTLINE_POINT_LIST::GetPlane(PLANE& out) const
{
    if (GetCount() < 3)
        return false;
    // Later corners have no influence, so the first three must not lie on one line if the plane is
    // to be meaningful.
    out.FromPoints(m_Points[0], m_Points[1], m_Points[2]);
    return true;
}

bool OUTLINE_POINT_LIST::GetCentroid(VECTOR3& out) const
{
    // The leading :: picks the free function; without it the name would find this member.
    return ::GetCentroid(GetPoints(), out);
}

float OUTLINE_POINT_LIST::GetArea() const
{
    float area = 0.0f;
    const int n = GetCount();
    // Adds up a fan of triangles that share corner 0. Fewer than three corners give an area of 0.
    for (int i = 2; i < n; ++i)
    {
        const float a = PointDistance(m_Points[0], m_Points[i - 1]);
        const float b = PointDistance(m_Points[i - 1], m_Points[i]);
        const float c = PointDistance(m_Points[i], m_Points[0]);
        // This is Heron's formula with the full perimeter instead of half of it, hence the factor
        // 0.25 below. Sides 3, 4 and 5 give s = 12, a product of 12 * 6 * 4 * 2 = 576, a root of
        // 24 and an area of 6.
        const float s = a + b + c;
        // Rounding can take a flat triangle's product just below zero.
        const float product = s * (s - 2.0f * a) * (s - 2.0f * b) * (s - 2.0f * c);
        area += std::fabs(0.25f * std::sqrt(std::fmax(product, 0.0f)));
    }
    return area;
}

bool OUTLINE_POINT_LIST::SplitByPlane(const PLANE& plane, std::unique_ptr<OUTLINE_POINT_LIST>& front,
                                      std::unique_ptr<OUTLINE_POINT_LIST>& back, float tolerance) const
{
    // The outputs are emptied first, so neither may own this list.
    front.reset();
    back.reset();
    const int n = GetCount();
    if (n == 0)
        return true;
    bool anyFront = false;
    bool anyBack = false;
    for (const VECTOR3& p : m_Points)
    {
        const int side = SideOf(plane.DistanceTo(p), tolerance);
        anyFront |= side > 0;
        anyBack |= side < 0;
    }

    OUTLINE_POINT_LIST pieces[2];
    auto add = [&](int piece, const VECTOR3& point) {
        const int before = pieces[piece].GetCount();
        // An unchanged count is taken as a failed append.
        return pieces[piece].Append(point) != before;
    };
    if (!anyBack || !anyFront)
    {
        // Nothing to cut: the whole outline is one side's piece.
        if (n > OUTLINE_SPLIT_MAXIMUM)
            return false;
        // An outline lying wholly on the plane has neither flag set and goes to the front.
        const int piece = anyBack ? 1 : 0;
        if (!CopyTo(pieces[piece]))
            return false;
    }
    else
    {
        int previous = n - 1;
        float dp = plane.DistanceTo(m_Points[previous]);
        for (int current = 0; current < n; ++current)
        {
            const float dc = plane.DistanceTo(m_Points[current]);
            const int sp = SideOf(dp, tolerance);
            const int sc = SideOf(dc, tolerance);
            // A point within the tolerance lies on the plane: both pieces get it.
            if (sp >= 0 && !add(0, m_Points[previous]))
                return false;
            if (sp <= 0 && !add(1, m_Points[previous]))
                return false;
            // Only corners strictly on opposite sides need a crossing. If either is on the plane,
            // that corner already goes to both pieces, and a crossing would nearly repeat it.
            if (sp * sc < 0)
            {
                const VECTOR3 crossing =
                    m_Points[previous] + (m_Points[current] - m_Points[previous]) * (dp / (dp - dc));
                if (!add(0, crossing) || !add(1, crossing))
                    return false;
            }
            // Checked after every edge, so an oversized piece stops the walk early.
            if (pieces[0].GetCount() > OUTLINE_SPLIT_MAXIMUM || pieces[1].GetCount() > OUTLINE_SPLIT_MAXIMUM)
                return false;
            previous = current;
            dp = dc;
        }
    }

    for (int piece = 0; piece < 2; ++piece)
    {
        if (pieces[piece].GetCount() == 0)
            continue;
        auto made = std::make_unique<OUTLINE_POINT_LIST>();
        if (!pieces[piece].CopyTo(*made))
            return false;
        (piece == 0 ? front : back) = std::move(made);
    }
    return true;
}

int OUTLINE_POINT_LIST::ClassifyToPlane(const PLANE& plane, float tolerance) const
{
    int inFront = 0;
    int behind = 0;
    for (const VECTOR3& p : m_Points)
    {
        const int side = SideOf(plane.DistanceTo(p), tolerance);
        inFront += side > 0;
        behind += side < 0;
    }
    // An empty list also ends here, as on the plane.
    if (inFront == 0 && behind == 0)
        return OUTLINE_ON_PLANE;
    if (behind == 0)
        return OUTLINE_IN_FRONT;
    if (inFront == 0)
        return OUTLINE_BEHIND;
    return OUTLINE_SPANNING;
}

bool OUTLINE_POINT_LIST::SurroundsPoint(const VECTOR3& point) const
{
    PLANE plane;
    if (!GetPlane(plane))
        return false;
    const VECTOR3 normal = plane.GetNormal();
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
    {
        const VECTOR3& previous = m_Points[(i + n - 1) % n];
        // For a point inside a counter-clockwise outline this product points against the normal at
        // every edge, so a positive dot product means the point is outside that edge. A point
        // exactly on an edge gives zero and passes; there is no tolerance here.
        VECTOR3 turn = CrossProduct(m_Points[i] - point, previous - point);
        turn.Normalise();
        if (DotProduct(turn, normal) > 0.0f)
            return false;
    }
    return true;
}

bool OUTLINE_POINT_LIST::ContainsPoint(const VECTOR3& point, float tolerance) const
{
    PLANE plane;
    if (!GetPlane(plane))
        return false;
    // The edge test cannot see height above the plane, because its inward vectors are at right
    // angles to the normal. The distance has to be checked separately.
    if (std::fabs(plane.DistanceTo(point)) > tolerance)
        return false;
    // The outline winds counter-clockwise about its own plane's normal.
    return IsWithinOutlineEdges({m_Points.GetItems(), size_t(GetCount())}, plane.GetNormal(), point, tolerance);
}

// Newell's method: every edge contributes, so a few corners in a straight line do no harm. A unit
// square wound counter-clockwise in x and y sums to z = 2, twice its area, before it is
// normalised.
VECTOR3 GetWindingNormal(std::span<const VECTOR3> points)
{
    VECTOR3 sum(0.0f, 0.0f, 0.0f);
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const VECTOR3& a = points[i];
        const VECTOR3& b = points[(i + 1) % n];
        sum.x += (a.y - b.y) * (a.z + b.z);
        sum.y += (a.z - b.z) * (a.x + b.x);
        sum.z += (a.x - b.x) * (a.y + b.y);
    }
    sum.Normalise();
    return sum;
}

void GetAxisRectangle(int axis, float position, float lowU, float highU, float lowV, float highV, bool reversed,
                      VECTOR3 (&points)[4])
{
    // Taking the axes in cyclic order makes the corners run counter-clockwise about the positive
    // axis when low is below high. For axis 1, u is 2 and v is 0; reversed flips the winding.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float corners[4][2] = {{lowU, lowV}, {highU, lowV}, {highU, highV}, {lowU, highV}};
    for (int k = 0; k < 4; ++k)
    {
        const int corner = reversed ? 3 - k : k;
        points[k] = VECTOR3(0, 0, 0);
        SetComponent(points[k], axis, position);
        SetComponent(points[k], u, corners[corner][0]);
        SetComponent(points[k], v, corners[corner][1]);
    }
}

bool IsWithinOutlineEdges(std::span<const VECTOR3> points, const VECTOR3& normal, const VECTOR3& point, float reach)
{
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const VECTOR3& from = points[(i + n - 1) % n];
        const VECTOR3& to = points[i];
        // Counter-clockwise about the normal, normal x edge points inwards.
        VECTOR3 inward = CrossProduct(normal, to - from);
        // Unit length turns the dot product into a distance. With a reach of 0.1, a point 0.05
        // outside an edge gives -0.05 and still passes.
        inward.Normalise();
        if (DotProduct(inward, point - from) < -reach)
            return false;
    }
    return true;
}

bool OUTLINE_POINT_LIST::IntersectSegment(const VECTOR3& start, const VECTOR3& end, float* distance) const
{
    PLANE plane;
    if (!GetPlane(plane))
        return false;
    VECTOR3 crossing;
    // The plane test must run first, as it fills in the crossing that SurroundsPoint reads.
    if (!PLANE::IntersectSegment(plane, crossing, start, end) || !SurroundsPoint(crossing))
        return false;
    if (distance)
        *distance = PointDistance(crossing, start);
    return true;
}

int OUTLINE_POINT_LIST::CountSharedPoints(const OUTLINE_POINT_LIST& other, float tolerance) const
{
    int shared = 0;
    // Counts matching pairs, so one point close to two points of the other list adds 2.
    for (const VECTOR3& a : m_Points)
        for (const VECTOR3& b : other.m_Points)
            shared += PointsNearlyEqual(a, b, tolerance);
    return shared;
}

bool OUTLINE_POINT_LIST::RemoveDuplicatePoints(float tolerance)
{
    bool removed = false;
    for (int i = 0; i < GetCount(); ++i)
    {
        for (int j = 0; j < GetCount(); ++j)
        {
            // Compares all pairs, not just neighbours. For three equal points, i = 0 removes index
            // 1, then i = 1 removes index 0, leaving one.
            if (j == i || !PointsNearlyEqual(m_Points[i], m_Points[j], tolerance))
                continue;
            m_Points.RemoveAt(j);
            removed = true;
            // Point i moved down one place when an earlier one went.
            if (j < i)
                --i;
            break;
        }
    }
    return removed;
}

bool OUTLINE_POINT_LIST::CopyTo(OUTLINE_POINT_LIST& other) const
{
    if (&other == this)
        return true;
    // Copied aside first, so a failed copy leaves the other list as it was.
    GROWABLE_ARRAY<VECTOR3> copy;
    if (!copy.CopyFrom(m_Points))
        return false;
    other.m_Points = std::move(copy);
    return true;
}
