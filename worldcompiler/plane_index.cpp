#include "worldcompiler/plane_index.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "worldcompiler/poly_clip.h"

// Why a lookup through the index finds the same plane as the walk
// ------------------------------------------------------------------
// A listed plane (a, b, c, d) holds a polygon when, computed in float, every
// corner p has -e <= a*p.x + b*p.y + c*p.z + d <= e (e the plane epsilon)
// and the plane's normal N has a dot product with the given normal g that is
// not <= 0. The index places a plane only when a, b, c, d are finite and
// s = |N| lies in [0.999, 1.001]; it then keeps the unit normal u = N / s
// (as a cube-map cell) and the offset q = -d / s (as a bucket and as a
// number). A lookup only runs when e is finite and >= 0, g is finite and
// every corner is finite and small enough (LARGEST_COORDINATE) that no
// product can overflow. Then:
//
// 1. Distance. The float sum differs from the exact value v = N.p + d by at
//    most 2.5e-7 (|N||p| + |d|) plus a few subnormal steps (at most four
//    roundings on any term: gamma_4 < 2.39e-7). For a holding plane
//    |v| <= e + that, and |d| <= |v| + s|p|, so |u.p - q| = |v| / s <= T
//    with T = (e / 0.999 + 5e-7 P + 1e-39)(1 + 1e-6), P the largest |p|.
//    The corners' mean m is a weighted mean of them, so |u.m - q| <= T too
//    (plus the rounding of the mean, added to T).
// 2. Direction. Take the polygon's widest corner triangle, edges e1, e2
//    (area-normal n, A = |e1 x e2|, F = sqrt(|e1|^2 + |e2|^2)). Both
//    |u.e1| and |u.e2| are <= 2T. The part w of u across n has
//    max(|w.e1|, |w.e2|) >= |w| A / (sqrt(2) F) (the smallest singular value
//    of the 2x2 map w -> (w.e1, w.e2) is at least its determinant over its
//    Frobenius norm), and |w| = sin(angle(u, n)) or sin(angle(u, -n)); so u
//    lies within asin(2 sqrt(2) T F / A) of n or of -n. The angle gets a
//    margin for the rounding of n. Also |u.e1| <= 2T / |e1| on its own: a
//    strip about the great circle across e1, of use even when the polygon
//    is too small or thin for a cone.
// 3. Offset. For u within angle a of n, with h = n.m and r the distance of m
//    from the line along n, u.m lies in [min(h, h cos a) - r sin a,
//    max(h, h cos a) + r sin a], so q lies in that range widened by T (and
//    negated for the cone about -n). Each plane met in a cell is also
//    checked against steps 1 to 3 directly (u within the cone, q within T
//    of u.m) before the full test.
// 4. Facing. When n.g/|g| >= sin(a) + 1e-3, every u about -n has
//    u.g <= -1e-3 |g| exactly, far beyond the rounding of the float dot
//    product, so no plane there can face g: that cone is left out (and the
//    one about n in the mirrored case).
// 5. Cells. Over a cone the component u_k ranges over exact bounds; on the
//    cube face u was filed under (its largest component, which is at least
//    1/sqrt(3)), the face coordinates u_i/|u_k| then lie in the box those
//    bounds give. Cell and bucket numbers are monotone in the coordinates,
//    so the cells and buckets of the widened ranges include the plane's own.
// 6. Within a cell. Face coordinates map to directions with no stretch (the
//    map's derivative has singular values 1/(1 + x^2) and 1/sqrt(1 + x^2)),
//    so every u of a cell lies within sqrt(2)/N (half the cell's diagonal)
//    of the direction c of its middle. A cell whose c is farther than
//    a + that from the axis holds no candidate; otherwise, with phi the
//    angle between c and m, u.m lies between |m| cos(phi + that) and
//    |m| cos(max(0, phi - that)), which narrows the cell's offsets to
//    visit; a bucket whose planes' offsets all lie outside is passed over.
//
// So every plane that can hold the polygon is in a visited cell, in the
// unplaced list, or has a zero normal (which cannot face a finite g: its
// dot product is 0). Each cell lists its planes in index order, and every
// candidate goes through PlaneHoldsPolygon, so the lowest index found is the
// walk's. A polygon with no usable cone (or too many cells to visit) is
// sifted: every placed plane in index order through the checks of steps 1
// and 2 that need no cone, then the full test. All margins are far wider
// than the double-precision rounding of the bounds themselves.

namespace
{
// Cells along a cube face's edge and distance-bucket widths, coarse to fine.
// The odd counts put the axis directions in the middle of a cell, and the
// half-bucket shift puts whole-number offsets in the middle of a bucket:
// the common floors and walls then need one cell and one bucket.
constexpr int LEVEL_CELLS[PLANE_INDEX::LEVEL_COUNT] = {3, 15, 63, 255};
constexpr double LEVEL_BUCKET[PLANE_INDEX::LEVEL_COUNT] = {64.0, 16.0, 4.0, 1.0};
constexpr int64_t BUCKET_LIMIT = int64_t(1) << 40;

constexpr double LOWEST_NORMAL_LENGTH = 0.999;
constexpr double HIGHEST_NORMAL_LENGTH = 1.001;
constexpr double LARGEST_COORDINATE = 1e30;
constexpr double INVERSE_ROOT_THREE = 0.57735026918962576;
constexpr double PI = 3.14159265358979323846;
// Far wider than double rounding of the bounds.
constexpr double SLACK = 1e-9;
// Polygons whose cone would be wider than this are sifted.
constexpr double WIDEST_CONE = 1.2;
// Below this many planes the walk costs less than any bound.
constexpr int SHORTEST_INDEXED_LIST = 32;
// The finest level visiting at most this many cell buckets is taken.
constexpr double FEW_PROBES = 32.0;
// A probe costs about as much as testing this many planes.
constexpr double PROBE_COST = 2.0;
constexpr uint64_t EMPTY_KEY = ~uint64_t(0);
// A polygon across an axis whose holding planes' normals lean from it by at
// most this sine keeps them in the middle cell of the finest level: the
// tangent stays well inside half a cell (1 / 255).
constexpr double AXIS_CONE_SINE = 0.0035;
// More offset buckets than this, and the general lookup picks its level.
constexpr int64_t AXIS_BUCKETS = 8;

int CellOf(double coordinate, int cells)
{
    // Clamped first, the floor is the truncation (a call-free conversion).
    const double at = (coordinate + 1.0) * 0.5 * double(cells);
    return int(std::clamp(at, 0.0, double(cells - 1)));
}

int64_t BucketOf(double offset, double width)
{
    // Clamped first, every value is a whole number away from an exact
    // conversion: the floor is the truncation, one less below zero.
    const double at = std::clamp(offset / width + 0.5, -double(BUCKET_LIMIT), double(BUCKET_LIMIT));
    const int64_t truncated = int64_t(at);
    return double(truncated) > at ? truncated - 1 : truncated;
}

uint64_t CellKey(int face, int i, int j, int64_t bucket)
{
    return (uint64_t(bucket + BUCKET_LIMIT) << 19) | (uint64_t(face) << 16) | (uint64_t(i) << 8) | uint64_t(j);
}

uint64_t Mix(uint64_t key)
{
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    return key ^ (key >> 31);
}

// The root of a sum of squares (never negative; NaN passes through). The
// processor's instruction gives the correctly rounded root, as the library
// does; the library call, which may set errno, was made with every live value
// saved around it, and cost more than the root.
double RootOfSquares(double value)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(value)));
#else
    return std::sqrt(value);
#endif
}

bool IsSmallFinite(const VECTOR3& v)
{
    return std::fabs(v.x) <= LARGEST_COORDINATE && std::fabs(v.y) <= LARGEST_COORDINATE &&
           std::fabs(v.z) <= LARGEST_COORDINATE;
}

double Dot(const double (&a)[3], const double (&b)[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The angle within which every direction of a cell of the level lies from
// the cell's middle (step 6), with its cosine and sine.
struct CELL_RADIUS
{
    double m_Angle;
    double m_Cosine;
    double m_Sine;
};

const CELL_RADIUS& GetCellRadius(int level)
{
    static const auto radii = [] {
        std::array<CELL_RADIUS, PLANE_INDEX::LEVEL_COUNT> made{};
        for (int l = 0; l < PLANE_INDEX::LEVEL_COUNT; ++l)
        {
            const double radius = std::sqrt(2.0) / double(LEVEL_CELLS[l]) * (1.0 + 1e-6) + SLACK;
            made[size_t(l)] = {radius, std::cos(radius), std::sin(radius)};
        }
        return made;
    }();
    return radii[size_t(level)];
}

// What a polygon allows of a holding plane (steps 1 to 3 above): always the
// reach about the corners' mean and the strip across its longest stretch;
// the cone when the polygon is wide enough to give one.
struct POLYGON_BOUND
{
    double m_Centre[3];
    double m_Reach;
    double m_Stretch[3];
    double m_StripWidth;
    bool m_HasCone;
    double m_Axis[3];
    double m_Angle;
    // Of m_Angle, worked out once for both cones and every cell they visit.
    double m_Cosine;
    double m_Sine;
    double m_Along;
    double m_Across;
};

// Step 4: the cones a holding plane's normal may lie in, about the axis (0)
// and about its reverse (1), from the given normal and its part `along` the
// axis. Both when the given normal is too short to tell which way it faces.
void ChooseFacingCones(const double (&given)[3], double along, double sine, bool (&visit)[2])
{
    visit[0] = visit[1] = true;
    const double givenLength = RootOfSquares(Dot(given, given));
    if (!(givenLength >= 1e-30))
        return;
    const double facing = along / givenLength;
    const double clear = sine + 1e-3;
    visit[1] = facing < clear;
    visit[0] = facing > -clear;
}

// The corners' mean, and how far a holding plane may pass from each corner
// (T of step 1) and from the mean (T with the mean's rounding).
struct CORNER_REACH
{
    double m_Centre[3];
    double m_Reach;
    double m_MeanReach;
};

// Corners finite and small enough, at least one of them.
CORNER_REACH MeasureReach(std::span<const VECTOR3> corners, double epsilon)
{
    CORNER_REACH out{{0, 0, 0}, 0, 0};
    double largest = 0;
    for (const VECTOR3& p : corners)
    {
        out.m_Centre[0] += p.x;
        out.m_Centre[1] += p.y;
        out.m_Centre[2] += p.z;
        largest = std::max(largest, double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
    }
    for (double& c : out.m_Centre)
        c /= double(corners.size());
    largest = RootOfSquares(largest);
    out.m_Reach = (epsilon / LOWEST_NORMAL_LENGTH + 5e-7 * largest + 1e-39) * (1.0 + 1e-6);
    out.m_MeanReach = out.m_Reach + double(corners.size() + 2) * 4e-16 * largest;
    return out;
}

// Corners finite and small enough, at least one of them.
void BoundPolygon(std::span<const VECTOR3> corners, double epsilon, POLYGON_BOUND& out)
{
    const size_t n = corners.size();
    const CORNER_REACH measured = MeasureReach(corners, epsilon);
    const double (&centre)[3] = measured.m_Centre;
    const double reach = measured.m_Reach;

    auto apart = [](const VECTOR3& p, const double (&from)[3], double (&out)[3]) {
        out[0] = double(p.x) - from[0];
        out[1] = double(p.y) - from[1];
        out[2] = double(p.z) - from[2];
    };
    // A wide triangle of corners: the corner farthest from the centre, the one
    // farthest from it, and the one farthest from the line through both.
    double d[3];
    size_t first = 0;
    double best = -1;
    for (size_t k = 0; k < n; ++k)
    {
        apart(corners[k], centre, d);
        if (Dot(d, d) > best)
        {
            best = Dot(d, d);
            first = k;
        }
    }
    const double origin[3] = {corners[first].x, corners[first].y, corners[first].z};
    double e1[3] = {0, 0, 0};
    best = -1;
    for (size_t k = 0; k < n; ++k)
    {
        apart(corners[k], origin, d);
        if (Dot(d, d) > best)
        {
            best = Dot(d, d);
            std::copy(d, d + 3, e1);
        }
    }
    double e2[3] = {0, 0, 0};
    double cross[3] = {0, 0, 0};
    best = -1;
    for (size_t k = 0; k < n; ++k)
    {
        apart(corners[k], origin, d);
        const double c[3] = {e1[1] * d[2] - e1[2] * d[1], e1[2] * d[0] - e1[0] * d[2], e1[0] * d[1] - e1[1] * d[0]};
        if (Dot(c, c) > best)
        {
            best = Dot(c, c);
            std::copy(d, d + 3, e2);
            std::copy(c, c + 3, cross);
        }
    }
    std::copy(centre, centre + 3, out.m_Centre);
    out.m_Reach = measured.m_MeanReach;

    // |u.e1| <= 2T: u lies in a strip about the great circle across e1.
    const double stretch = RootOfSquares(Dot(e1, e1));
    out.m_StripWidth = 2.0;
    out.m_Stretch[0] = out.m_Stretch[1] = out.m_Stretch[2] = 0;
    if (stretch > 0)
    {
        for (int k = 0; k < 3; ++k)
            out.m_Stretch[k] = e1[k] / stretch;
        out.m_StripWidth = 2.0 * reach / stretch * (1.0 + SLACK) + SLACK;
    }

    out.m_HasCone = false;
    const double area = RootOfSquares(Dot(cross, cross));
    const double spread = RootOfSquares(Dot(e1, e1) + Dot(e2, e2));
    if (!(area > 0))
        return;
    const double sine = 2.0 * std::sqrt(2.0) * reach * spread / area * (1.0 + SLACK);
    if (!(sine < 1.0))
        return;
    // The axis's own rounding, as an angle.
    const double arcsine = std::asin(sine);
    const double angle = arcsine + SLACK + 1e-15 * spread * spread / area;
    if (!(angle < WIDEST_CONE))
        return;

    out.m_HasCone = true;
    for (int k = 0; k < 3; ++k)
        out.m_Axis[k] = cross[k] / area;
    out.m_Angle = angle;
    // The sum rule on the arcsine, whose cosine and sine are known, and the
    // small angle added, whose own are a short series: two calls fewer a
    // lookup, and every error far inside SLACK.
    const double added = angle - arcsine;
    if (added < 1e-4)
    {
        const double cosine = RootOfSquares(1.0 - sine * sine);
        const double addedCosine = 1.0 - 0.5 * added * added;
        const double addedSine = added * (1.0 - added * added / 6.0);
        out.m_Cosine = cosine * addedCosine - sine * addedSine;
        out.m_Sine = sine * addedCosine + cosine * addedSine;
    }
    else
    {
        out.m_Cosine = std::cos(angle);
        out.m_Sine = std::sin(angle);
    }
    out.m_Along = Dot(out.m_Axis, centre);
    double across[3];
    for (int k = 0; k < 3; ++k)
        across[k] = centre[k] - out.m_Along * out.m_Axis[k];
    out.m_Across = RootOfSquares(Dot(across, across));
}
} // namespace

// A cone of unit normals with the offsets its planes may have (steps 3 and 5).
struct PLANE_INDEX::CONE
{
    double m_Low;
    double m_High;
    // For the test of each plane: the cone's axis and the cosine of its
    // angle, the corners' mean and how far a holding plane may pass from it.
    double m_Axis[3];
    double m_Cosine;
    double m_Centre[3];
    double m_Reach;
    double m_Angle;
    double m_AngleCosine;
    double m_AngleSine;
    double m_Stretch[3];
    double m_StripWidth;
    // Per cube face: whether the cone reaches it and the box of face
    // coordinates it covers there.
    bool m_Reaches[6];
    double m_Box[6][4];

    // Sets every field a lookup reads. A lookup leaves its two cones
    // uninitialised until it knows which it visits: clearing them both
    // every time was a measurable part of a lookup.
    void Aim(const POLYGON_BOUND& bound, double sign)
    {
        const double along = sign * bound.m_Along;
        const double cosine = bound.m_Cosine;
        const double sine = bound.m_Sine;
        const double low = std::min(along, along * cosine) - bound.m_Across * sine;
        const double high = std::max(along, along * cosine) + bound.m_Across * sine;
        const double margin = SLACK * (std::fabs(along) + bound.m_Across + bound.m_Reach);
        m_Low = low - bound.m_Reach - margin;
        m_High = high + bound.m_Reach + margin;
        for (int k = 0; k < 3; ++k)
        {
            m_Axis[k] = sign * bound.m_Axis[k];
            m_Centre[k] = bound.m_Centre[k];
            m_Stretch[k] = bound.m_Stretch[k];
        }
        m_StripWidth = bound.m_StripWidth;
        m_Cosine = cosine - SLACK;
        m_Angle = bound.m_Angle;
        m_AngleCosine = cosine;
        m_AngleSine = sine;
        m_Reach = bound.m_Reach + margin;

        double lowest[3];
        double highest[3];
        for (int k = 0; k < 3; ++k)
        {
            const double v = sign * bound.m_Axis[k];
            const double o1 = bound.m_Axis[(k + 1) % 3];
            const double o2 = bound.m_Axis[(k + 2) % 3];
            const double across = RootOfSquares(o1 * o1 + o2 * o2);
            highest[k] = (v >= cosine ? 1.0 : v * cosine + across * sine) + SLACK;
            lowest[k] = (-v >= cosine ? -1.0 : v * cosine - across * sine) - SLACK;
        }
        for (int face = 0; face < 6; ++face)
        {
            const int k = face / 2;
            const bool negative = face % 2 != 0;
            const double zLow = negative ? -highest[k] : lowest[k];
            const double zHigh = negative ? -lowest[k] : highest[k];
            m_Reaches[face] = zHigh >= INVERSE_ROOT_THREE - SLACK;
            if (!m_Reaches[face])
                continue;
            const double z = std::max(zLow, INVERSE_ROOT_THREE - SLACK);
            for (int side = 0; side < 2; ++side)
            {
                const int axis = (k + 1 + side) % 3;
                m_Box[face][2 * side] = std::min(lowest[axis] / z, lowest[axis] / zHigh) - SLACK;
                m_Box[face][2 * side + 1] = std::max(highest[axis] / z, highest[axis] / zHigh) + SLACK;
            }
        }
    }

    // Steps 1 to 3 for one placed plane: false when it cannot hold the polygon.
    bool MayHold(const PLACED_PLANE& plane) const
    {
        return plane.m_Offset >= m_Low && plane.m_Offset <= m_High && Dot(plane.m_Normal, m_Axis) >= m_Cosine &&
               std::fabs(Dot(plane.m_Normal, m_Centre) - plane.m_Offset) <= m_Reach &&
               std::fabs(Dot(plane.m_Normal, m_Stretch)) <= m_StripWidth;
    }

    double CountProbes(int level) const
    {
        const int cells = LEVEL_CELLS[level];
        const double buckets =
            double(BucketOf(m_High, LEVEL_BUCKET[level]) - BucketOf(m_Low, LEVEL_BUCKET[level]) + 1);
        double count = 0;
        for (int face = 0; face < 6; ++face)
            if (m_Reaches[face])
                count += double(CellOf(m_Box[face][1], cells) - CellOf(m_Box[face][0], cells) + 1) *
                         double(CellOf(m_Box[face][3], cells) - CellOf(m_Box[face][2], cells) + 1);
        return count * buckets;
    }
};

bool PlaneHoldsPolygon(const PLANE& listed, std::span<const VECTOR3> corners, const VECTOR3& normal)
{
    // Written as the walk always tested it: a NaN dot product does not refuse.
    return ClassifyPolygonToPlane(listed, corners) == POLY_SIDE_ON && !(DotProduct(listed.GetNormal(), normal) <= 0.0f);
}

int ScanForPlane(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners, const VECTOR3& normal)
{
    for (int i = 0; i < planes.GetCount(); ++i)
        if (PlaneHoldsPolygon(*planes[i], corners, normal))
            return i;
    return -1;
}

// --- PLANE_INDEX::CELL_TABLE ---

const PLANE_INDEX::CELL_SLOT* PLANE_INDEX::CELL_TABLE::Find(uint64_t key) const
{
    if (m_Slots.empty())
        return nullptr;
    const size_t mask = m_Slots.size() - 1;
    for (size_t at = Mix(key) & mask;; at = (at + 1) & mask)
    {
        const CELL_SLOT& slot = m_Slots[at];
        if (slot.m_Key == key)
            return &slot;
        if (slot.m_Key == EMPTY_KEY)
            return nullptr;
    }
}

PLANE_INDEX::CELL_SLOT& PLANE_INDEX::CELL_TABLE::Insert(uint64_t key)
{
    if ((m_Used + 1) * 2 > m_Slots.size())
    {
        std::vector<CELL_SLOT> old(std::max<size_t>(64, m_Slots.size() * 2), CELL_SLOT{EMPTY_KEY, -1, -1, 0, 0});
        old.swap(m_Slots);
        const size_t mask = m_Slots.size() - 1;
        for (const CELL_SLOT& slot : old)
        {
            if (slot.m_Key == EMPTY_KEY)
                continue;
            size_t at = Mix(slot.m_Key) & mask;
            while (m_Slots[at].m_Key != EMPTY_KEY)
                at = (at + 1) & mask;
            m_Slots[at] = slot;
        }
    }
    const size_t mask = m_Slots.size() - 1;
    size_t at = Mix(key) & mask;
    while (m_Slots[at].m_Key != EMPTY_KEY && m_Slots[at].m_Key != key)
        at = (at + 1) & mask;
    if (m_Slots[at].m_Key == EMPTY_KEY)
    {
        m_Slots[at].m_Key = key;
        ++m_Used;
    }
    return m_Slots[at];
}

// --- PLANE_INDEX ---

void PLANE_INDEX::Clear()
{
    for (LEVEL& level : m_Levels)
        level = LEVEL();
    m_Placed = std::vector<PLACED_PLANE>();
    m_Unplaced = std::vector<int32_t>();
    m_Working = true;
}

void PLANE_INDEX::Add(const PLANE& plane, int index)
{
    if (!m_Working)
        return;
    try
    {
        if (index >= 0 && size_t(index) == m_Placed.size())
        {
            Place(plane, index);
            return;
        }
    }
    catch (const std::bad_alloc&)
    {
    }
    // Lookups walk the list from now on; the memory goes back.
    Clear();
    m_Working = false;
}

void PLANE_INDEX::Place(const PLANE& plane, int index)
{
    constexpr double NOT_PLACED = std::numeric_limits<double>::quiet_NaN();
    m_Placed.push_back({{NOT_PLACED, NOT_PLACED, NOT_PLACED}, NOT_PLACED});
    for (LEVEL& level : m_Levels)
        level.m_Next.push_back(-1);

    const double normal[3] = {plane.a, plane.b, plane.c};
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0)
        return; // faces nothing: never holds a polygon for a finite given normal
    const double length = RootOfSquares(Dot(normal, normal));
    if (!std::isfinite(plane.a) || !std::isfinite(plane.b) || !std::isfinite(plane.c) || !std::isfinite(plane.d) ||
        !(length >= LOWEST_NORMAL_LENGTH && length <= HIGHEST_NORMAL_LENGTH))
    {
        m_Unplaced.push_back(index);
        return;
    }

    int k = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (std::fabs(normal[axis]) > std::fabs(normal[k]))
            k = axis;
    const int face = 2 * k + (normal[k] < 0 ? 1 : 0);
    const double s = normal[(k + 1) % 3] / std::fabs(normal[k]);
    const double t = normal[(k + 2) % 3] / std::fabs(normal[k]);
    const double offset = -double(plane.d) / length;
    m_Placed.back() = {{normal[0] / length, normal[1] / length, normal[2] / length}, offset};
    for (int l = 0; l < LEVEL_COUNT; ++l)
    {
        LEVEL& level = m_Levels[l];
        CELL_SLOT& slot = level.m_Cells.Insert(CellKey(face, CellOf(s, LEVEL_CELLS[l]), CellOf(t, LEVEL_CELLS[l]),
                                                       BucketOf(offset, LEVEL_BUCKET[l])));
        if (slot.m_Last < 0)
        {
            slot.m_First = index;
            slot.m_Lowest = slot.m_Highest = offset;
        }
        else
        {
            level.m_Next[size_t(slot.m_Last)] = index;
            slot.m_Lowest = std::min(slot.m_Lowest, offset);
            slot.m_Highest = std::max(slot.m_Highest, offset);
        }
        slot.m_Last = index;
    }
}

int PLANE_INDEX::VisitCone(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners,
                           const VECTOR3& normal, const CONE& cone, int level, int best) const
{
    const LEVEL& cells = m_Levels[level];
    const int count = LEVEL_CELLS[level];
    const double width = LEVEL_BUCKET[level];
    // Every direction of a cell lies within this angle of the cell's middle
    // (step 6).
    const CELL_RADIUS& radius = GetCellRadius(level);
    // cos(angle + radius) by the sum rule: its rounding is far inside SLACK.
    const double nearest = cone.m_Angle + radius.m_Angle < PI
                               ? cone.m_AngleCosine * radius.m_Cosine - cone.m_AngleSine * radius.m_Sine - SLACK
                               : -2.0;
    const double radiusCosine = radius.m_Cosine;
    const double radiusSine = radius.m_Sine;
    const double distance = RootOfSquares(Dot(cone.m_Centre, cone.m_Centre));
    double towards[3] = {1, 0, 0};
    if (distance > 0)
        for (int k = 0; k < 3; ++k)
            towards[k] = cone.m_Centre[k] / distance;
    for (int face = 0; face < 6; ++face)
    {
        if (!cone.m_Reaches[face])
            continue;
        const int k = face / 2;
        const double* box = cone.m_Box[face];
        for (int i = CellOf(box[0], count); i <= CellOf(box[1], count); ++i)
            for (int j = CellOf(box[2], count); j <= CellOf(box[3], count); ++j)
            {
                double middle[3];
                middle[k] = face % 2 != 0 ? -1.0 : 1.0;
                middle[(k + 1) % 3] = (2.0 * i + 1.0) / double(count) - 1.0;
                middle[(k + 2) % 3] = (2.0 * j + 1.0) / double(count) - 1.0;
                const double length = RootOfSquares(Dot(middle, middle));
                for (double& c : middle)
                    c /= length;
                if (Dot(middle, cone.m_Axis) < nearest)
                    continue;
                // The offsets a holding plane of this cell may have.
                const double cosine = Dot(middle, towards);
                const double across[3] = {middle[1] * towards[2] - middle[2] * towards[1],
                                          middle[2] * towards[0] - middle[0] * towards[2],
                                          middle[0] * towards[1] - middle[1] * towards[0]};
                const double sine = RootOfSquares(Dot(across, across));
                const double high = cosine >= radiusCosine ? 1.0 : cosine * radiusCosine + sine * radiusSine;
                const double low = cosine <= -radiusCosine ? -1.0 : cosine * radiusCosine - sine * radiusSine;
                const double slack = cone.m_Reach + SLACK * distance;
                const double lowest = std::max(cone.m_Low, distance * low - slack);
                const double highest = std::min(cone.m_High, distance * high + slack);
                if (lowest > highest)
                    continue;
                const int64_t lastBucket = BucketOf(highest, width);
                for (int64_t bucket = BucketOf(lowest, width); bucket <= lastBucket; ++bucket)
                {
                    const CELL_SLOT* slot = cells.m_Cells.Find(CellKey(face, i, j, bucket));
                    if (!slot || slot->m_Highest < lowest || slot->m_Lowest > highest)
                        continue;
                    // In index order: nothing past the best so far can win.
                    for (int32_t p = slot->m_First; p >= 0 && p < best; p = cells.m_Next[size_t(p)])
                    {
                        if (cone.MayHold(m_Placed[size_t(p)]) && PlaneHoldsPolygon(*planes[p], corners, normal))
                        {
                            best = p;
                            break;
                        }
                    }
                }
            }
    }
    return best;
}

// A polygon whose corners all share one coordinate lies across that axis: its
// edges have no part along it, so by the direction bound above (any two
// edges from one corner serve) a holding plane's unit normal u has
// |w| <= 2 sqrt(2) T F / A for its part w across the axis, and lies within
// that sine of the axis or its reverse. Filed by its largest component, such
// a normal is in the middle cell of the finest level on the axis's two cube
// faces (the cell bound with an exact axis); the offset bound narrows the
// buckets and the facing bound may leave out one face. No arcsine, no search
// for a wide corner triangle and no cells to count: most brushwork lies
// across an axis. False (best untouched) when the polygon does not, or leans
// too far for the middle cell.
bool PLANE_INDEX::FindAcrossAxis(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners,
                                 const VECTOR3& normal, double epsilon, int& best) const
{
    const size_t n = corners.size();
    if (n < 3)
        return false;
    const float first[3] = {corners[0].x, corners[0].y, corners[0].z};
    int k = -1;
    for (int axis = 0; axis < 3; ++axis)
    {
        bool shared = true;
        for (size_t c = 1; c < n && shared; ++c)
            shared = GetComponent(corners[c], axis) == first[axis];
        if (!shared)
            continue;
        // Two shared coordinates: the corners lie on a line.
        if (k >= 0)
            return false;
        k = axis;
    }
    if (k < 0)
        return false;
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;

    const CORNER_REACH measured = MeasureReach(corners, epsilon);
    const double (&centre)[3] = measured.m_Centre;
    const double reach = measured.m_Reach;
    const double meanReach = measured.m_MeanReach;

    const double e1[2] = {double(GetComponent(corners[1], i)) - first[i], double(GetComponent(corners[1], j)) - first[j]};
    const double e2[2] = {double(GetComponent(corners[2], i)) - first[i], double(GetComponent(corners[2], j)) - first[j]};
    const double area = std::fabs(e1[0] * e2[1] - e1[1] * e2[0]);
    if (!(area > 0))
        return false;
    const double spreadSquared = e1[0] * e1[0] + e1[1] * e1[1] + e2[0] * e2[0] + e2[1] * e2[1];
    // The general cone's margins, though the axis here is exact.
    const double sine = 2.0 * std::sqrt(2.0) * reach * RootOfSquares(spreadSquared) / area * (1.0 + SLACK) + SLACK +
                        1e-15 * spreadSquared / area;
    if (!(sine <= AXIS_CONE_SINE))
        return false;
    const double cosine = RootOfSquares(1.0 - sine * sine);

    // The facing bound, with the axis along +k.
    const double given[3] = {normal.x, normal.y, normal.z};
    bool visit[2];
    ChooseFacingCones(given, given[k], sine, visit);

    constexpr int FINEST = LEVEL_COUNT - 1;
    const LEVEL& cells = m_Levels[FINEST];
    const int middle = LEVEL_CELLS[FINEST] / 2;
    const double across = RootOfSquares(centre[i] * centre[i] + centre[j] * centre[j]);
    int64_t firstBucket[2] = {0, 0}, lastBucket[2] = {-1, -1};
    double lowest[2] = {0, 0}, highest[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
    {
        if (!visit[c])
            continue;
        // The offset bound about the axis (c = 0) or its reverse, widened as
        // the general cone's.
        const double along = c == 0 ? centre[k] : -centre[k];
        const double margin = SLACK * (std::fabs(along) + across + meanReach);
        lowest[c] = std::min(along, along * cosine) - across * sine - meanReach - margin;
        highest[c] = std::max(along, along * cosine) + across * sine + meanReach + margin;
        firstBucket[c] = BucketOf(lowest[c], LEVEL_BUCKET[FINEST]);
        lastBucket[c] = BucketOf(highest[c], LEVEL_BUCKET[FINEST]);
        if (lastBucket[c] - firstBucket[c] >= AXIS_BUCKETS)
            return false;
    }

    m_LastRoute = ROUTE::INDEXED;
    for (int c = 0; c < 2; ++c)
        for (int64_t bucket = firstBucket[c]; bucket <= lastBucket[c]; ++bucket)
        {
            // A normal with a positive largest component is filed on the even face.
            const CELL_SLOT* slot = cells.m_Cells.Find(CellKey(2 * k + c, middle, middle, bucket));
            if (!slot || slot->m_Highest < lowest[c] || slot->m_Lowest > highest[c])
                continue;
            for (int32_t p = slot->m_First; p >= 0 && p < best; p = cells.m_Next[size_t(p)])
            {
                const double offset = m_Placed[size_t(p)].m_Offset;
                if (offset >= lowest[c] && offset <= highest[c] && PlaneHoldsPolygon(*planes[p], corners, normal))
                {
                    best = p;
                    break;
                }
            }
        }
    return true;
}

int PLANE_INDEX::FindLowest(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners,
                            const VECTOR3& normal) const
{
    m_LastRoute = ROUTE::WALK;
    const int count = planes.GetCount();
    if (!m_Working || m_Placed.size() != size_t(count) || count < SHORTEST_INDEXED_LIST)
        return ScanForPlane(planes, corners, normal);
    const double epsilon = GetPlaneEpsilon();
    if (!(epsilon >= 0 && epsilon <= LARGEST_COORDINATE) || !IsSmallFinite(normal))
        return ScanForPlane(planes, corners, normal);

    auto unplaced = [&](int best) {
        for (int32_t p : m_Unplaced)
        {
            if (p >= best)
                break;
            if (PlaneHoldsPolygon(*planes[p], corners, normal))
                return int(p);
        }
        return best;
    };
    // A zero given normal faces no finite plane.
    if (normal.x == 0 && normal.y == 0 && normal.z == 0)
    {
        m_LastRoute = ROUTE::UNPLACED;
        const int found = unplaced(INT_MAX);
        return found == INT_MAX ? -1 : found;
    }

    // Through a lambda, which the compiler inlines; the function passed by
    // name was called for every corner.
    const auto isSmallFinite = [](const VECTOR3& p) { return IsSmallFinite(p); };
    if (corners.empty() || !std::all_of(corners.begin(), corners.end(), isSmallFinite))
        return ScanForPlane(planes, corners, normal);
    if (int best = INT_MAX; FindAcrossAxis(planes, corners, normal, epsilon, best))
    {
        best = unplaced(best);
        return best == INT_MAX ? -1 : best;
    }
    POLYGON_BOUND bound;
    BoundPolygon(corners, epsilon, bound);
    // Every placed plane through the checks of steps 1 and 2 that need no
    // cone, then the unplaced ones.
    auto sift = [&] {
        m_LastRoute = ROUTE::SIFTED;
        int best = INT_MAX;
        for (int p = 0; p < count; ++p)
        {
            const PLACED_PLANE& placed = m_Placed[size_t(p)];
            if (std::fabs(Dot(placed.m_Normal, bound.m_Centre) - placed.m_Offset) <= bound.m_Reach &&
                std::fabs(Dot(placed.m_Normal, bound.m_Stretch)) <= bound.m_StripWidth &&
                PlaneHoldsPolygon(*planes[p], corners, normal))
            {
                best = p;
                break;
            }
        }
        best = unplaced(best);
        return best == INT_MAX ? -1 : best;
    };
    if (!bound.m_HasCone)
        return sift();

    // Step 4: a cone whose planes all face away from the given normal.
    const double given[3] = {normal.x, normal.y, normal.z};
    bool visit[2];
    ChooseFacingCones(given, Dot(bound.m_Axis, given), bound.m_Sine, visit);
    // Only the cones to visit are worked out.
    CONE cones[2];
    for (int c = 0; c < 2; ++c)
        if (visit[c])
            cones[c].Aim(bound, c == 0 ? 1.0 : -1.0);

    // The finest level with few probes, else the one with fewest.
    int level = -1;
    double fewest = 0;
    for (int l = LEVEL_COUNT - 1; l >= 0; --l)
    {
        double probes = 0;
        for (int c = 0; c < 2; ++c)
            if (visit[c])
                probes += cones[c].CountProbes(l);
        if (level < 0 || probes < fewest)
        {
            level = l;
            fewest = probes;
        }
        if (probes <= FEW_PROBES)
        {
            level = l;
            fewest = probes;
            break;
        }
    }
    if (fewest * PROBE_COST + double(m_Unplaced.size()) >= double(count))
        return sift();

    m_LastRoute = ROUTE::INDEXED;
    int best = INT_MAX;
    for (int c = 0; c < 2; ++c)
        if (visit[c])
            best = VisitCone(planes, corners, normal, cones[c], level, best);
    best = unplaced(best);
    return best == INT_MAX ? -1 : best;
}
