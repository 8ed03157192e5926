// Walkability queries over the sector graph: straight walks, free spots,
// steering directions, and the debug view of the model.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "world/pathfinder.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/camera_frustum.h"
#include "render/renderer.h"
#include "world/path_nodes.h"

namespace
{
// Crossing segments longer than this lose a quarter metre at both ends, so
// walkers keep off door frames and corners.
constexpr float CROSSING_TRIM_LENGTH = 0.5f;
constexpr float CROSSING_TRIM = 0.25f;
// A sector this narrow or shallower is a dead end for wandering when it has
// one way on at most.
constexpr float WANDER_NARROW = 0.5f;
constexpr float WANDER_WEIGHT = 0.49f;
// Exits further behind the heading than this are never chosen.
constexpr float EXIT_BEHIND_DOT = -0.2f;
// A snapped point is kept this far inside its area: regions are half-open
// and the surface itself belongs to no region.
constexpr float SNAP_INSET = 0.001f;
constexpr float SNAP_LIFT = 0.01f;
// However the data is shaped, a walk moves through at most this many areas.
constexpr int MAX_WALK_MOVES = 1 << 20;

// Debug colours (ARGB).
constexpr uint32_t DEBUG_PATH_COLOUR = 0xFFFFFFFF;
constexpr uint32_t DEBUG_LIST_COLOURS[PATH_DEBUG_LIST_COUNT] = {
    0xFFFFFF00, // sampled heights
    0xFFFF0000, // cells
    0xFF0000FF, // cell adjacencies
    0xFF00FF00, // sector outlines
    0xFFFF00FF, // crossings
    0xFF00E000, // sub-cell outlines
    0xFFE000E0, // sub-cell crossings
};

// Leaving sides of a walk, one bit per link direction.
unsigned LeavingSides(const VECTOR3& delta)
{
    unsigned sides = 0;
    if (delta.z < 0.0f)
        sides |= 1u << PATH_DIRECTION_MINUS_Z;
    if (delta.x > 0.0f)
        sides |= 1u << PATH_DIRECTION_PLUS_X;
    if (delta.z > 0.0f)
        sides |= 1u << PATH_DIRECTION_PLUS_Z;
    if (delta.x < 0.0f)
        sides |= 1u << PATH_DIRECTION_MINUS_X;
    return sides;
}

// The exponent of the lowest set bit of a float; zero lies on every grid.
int LowestPlace(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const int exponent = int((bits >> 23) & 0xff);
    uint32_t mantissa = bits & 0x7fffff;
    if (exponent != 0)
        mantissa |= 0x800000;
    if (mantissa == 0)
        return INT_MAX / 2;
    return (exponent != 0 ? exponent - 150 : -149) + std::countr_zero(mantissa);
}

bool SameBits(const VECTOR3& a, const VECTOR3& b)
{
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// What a carried-on walk must know of the coordinates its crossing tests
// used: the finest binary place among them and the farthest from the start.
struct WALK_PROOF
{
    int m_Grid = INT_MAX / 2;
    double m_Reach = 0.0;
    bool m_Finite = true;

    void Note(float value, float origin)
    {
        m_Grid = std::min(m_Grid, LowestPlace(value));
        const double distance = std::fabs(double(value) - double(origin));
        if (!std::isfinite(distance))
            m_Finite = false;
        else if (distance > m_Reach)
            m_Reach = distance;
    }
    void NotePoint(const VECTOR3& point, const VECTOR3& start)
    {
        Note(point.x, start.x);
        Note(point.z, start.z);
    }
    // In whole units of the grid, differences from the start below 2^25 keep
    // every difference, product and sum of CrossSegmentsXZ below 2^53 units
    // squared: all exact, so each test decides as exact arithmetic would.
    bool IsExact() const
    {
        const int place = m_Grid + 25;
        if (place > 1023)
            return m_Finite;
        // 2^place built from its bits (place is at least -149 + 25).
        return m_Finite && m_Reach < std::bit_cast<double>(uint64_t(place + 1023) << 52);
    }
};

// The crossing lies on the area's side that its direction leaves by (the
// area a true rectangle): a line leaving by that side meets it where it
// leaves the area, wherever the line ends.
bool LiesOnEdge(const PATH_AREA& area, int direction, const VECTOR3& a, const VECTOR3& b)
{
    if (!(area.m_X0 <= area.m_X1 && area.m_Z0 <= area.m_Z1))
        return false;
    const auto alongX = [&](float z) {
        return a.z == z && b.z == z && a.x >= area.m_X0 && b.x >= area.m_X0 && a.x <= area.m_X1 && b.x <= area.m_X1;
    };
    const auto alongZ = [&](float x) {
        return a.x == x && b.x == x && a.z >= area.m_Z0 && b.z >= area.m_Z0 && a.z <= area.m_Z1 && b.z <= area.m_Z1;
    };
    switch (direction)
    {
    case PATH_DIRECTION_MINUS_Z:
        return alongX(area.m_Z0);
    case PATH_DIRECTION_PLUS_X:
        return alongZ(area.m_X1);
    case PATH_DIRECTION_PLUS_Z:
        return alongX(area.m_Z1);
    default:
        return alongZ(area.m_X0);
    }
}

// A walk from `start` to `end` may begin where the memo's walk stopped: the
// same start, frame and leaving sides, the end on the same line from the
// start and no nearer, and the coordinates still exact with the new end
// (`proof` then takes in the memo's).
//
// Why the skipped areas would decide the same: with exact tests, a leaving
// crossing on an area's edge is met by a line only where the line leaves the
// area. The memo's walk met its crossing there, so the longer line meets
// there too and meets no other crossing of the area that the shorter one
// missed; the first crossing in order is the same.
bool CanCarryOn(const PATH_WALK_MEMO& memo, const VECTOR3& start, const VECTOR3& end, unsigned leaving,
                uint32_t stamp, WALK_PROOF& proof)
{
    if (!memo.m_Valid || !memo.m_Area || memo.m_Stamp != stamp || memo.m_Leaving != leaving ||
        !SameBits(memo.m_Start, start))
        return false;
    WALK_PROOF merged = proof;
    merged.m_Grid = std::min(merged.m_Grid, memo.m_Grid);
    merged.m_Reach = std::max(merged.m_Reach, memo.m_Reach);
    if (!merged.IsExact())
        return false;
    // Exact for the same reason as the tests.
    const double dx = double(memo.m_EndX) - double(start.x), dz = double(memo.m_EndZ) - double(start.z);
    const double nx = double(end.x) - double(start.x), nz = double(end.z) - double(start.z);
    if ((dx == 0.0 && dz == 0.0) || dx * nz != dz * nx)
        return false;
    const auto noNearer = [](double near, double far) {
        return near == 0.0 ? far == 0.0 : (near > 0.0 ? far >= near : far <= near);
    };
    if (!noNearer(dx, nx) || !noNearer(dz, nz))
        return false;
    proof = merged;
    return true;
}

// Bounded intersection of segments s-e and a-b on x and z, ends included;
// parallel segments do not cross.
bool CrossSegmentsXZ(const VECTOR3& s, const VECTOR3& e, const VECTOR3& a, const VECTOR3& b, VECTOR3& at)
{
    const double rx = double(e.x) - s.x, rz = double(e.z) - s.z;
    const double qx = double(b.x) - a.x, qz = double(b.z) - a.z;
    const double den = rx * qz - rz * qx;
    if (den == 0.0 || !std::isfinite(den))
        return false;
    const double ox = double(a.x) - s.x, oz = double(a.z) - s.z;
    const double t = (ox * qz - oz * qx) / den;
    const double u = (ox * rz - oz * rx) / den;
    if (!(t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0))
        return false;
    at = VECTOR3(float(s.x + rx * t), 0.0f, float(s.z + rz * t));
    return true;
}

float Distance2D(const VECTOR3& a, const VECTOR3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Clamps on one axis; a range left empty by a large box gives its centre.
float ClampOrCentre(float value, float low, float high)
{
    if (low > high)
        return (low + high) * 0.5f;
    return std::clamp(value, low, high);
}

// The sub-cell of a subdivided sector entered from `from` through a walk
// crossing at `at` in `direction`: one with a link back to `from` whose
// crossing spans the point across the walk (half-open).
PATH_AREA* FindEnteredSubcell(PATH_SECTOR* sector, const PATH_SECTOR* from, int direction, const VECTOR3& at)
{
    const bool acrossZ = direction == PATH_DIRECTION_PLUS_X || direction == PATH_DIRECTION_MINUS_X;
    for (const auto& subcell : sector->m_Subcells)
        for (const auto& link : subcell->m_Links)
        {
            if (link->m_Other != from)
                continue;
            const bool spans = acrossZ ? (at.z >= link->m_Z0 && at.z < link->m_Z1)
                                       : (at.x >= link->m_X0 && at.x < link->m_X1);
            if (spans)
                return subcell.get();
        }
    return nullptr;
}

// The exit choice shared by FindExitDirection and FindCrossingAhead: the
// chosen link's nearest crossing point, the exit's crossing point and the score.
bool ChooseExit(PATHFINDER& pathfinder, const VECTOR3& point, const VECTOR3& heading, float maxDistance,
                VECTOR3& nearest, VECTOR3& exitPoint, float& score)
{
    if (!IsFinite(point) || !IsFinite(heading) || std::isnan(maxDistance))
        return false;
    PATH_LOCATION* location = pathfinder.FindLocationAt(point);
    if (!location)
        return false;
    pathfinder.UpdateDoorCrossings();
    if (location->m_Exits.empty())
        return false;
    PATH_SECTOR* sector = pathfinder.FindSectorAt(point);
    if (!sector)
        return false;

    // Exits near enough and not behind the heading, by exit index.
    std::vector<char> candidate(location->m_Exits.size(), 0);
    for (size_t i = 0; i < location->m_Exits.size(); ++i)
    {
        VECTOR3 crossing;
        location->m_Exits[i]->GetNearestCrossingPoint(crossing, point);
        VECTOR3 d = crossing - point;
        d.y = 0.0f;
        const float length = d.Normalise();
        candidate[i] = length < maxDistance && DotProduct(d, heading) > EXIT_BEHIND_DOT ? 1 : 0;
    }

    const PATH_SECTOR_LINK* chosen = nullptr;
    const PATH_EXIT_LINK* chosenExit = nullptr;
    float best = FLT_MAX;
    for (const auto& owned : sector->m_Links)
    {
        const PATH_SECTOR_LINK* link = owned.get();
        if (link->IsBlocked() || !link->m_Other)
            continue;
        const VECTOR3 crossing = link->GetCentrePoint();
        if (link->IsExit())
        {
            const auto* exit = static_cast<const PATH_EXIT_LINK*>(link);
            const int index = exit->m_ExitIndex;
            if (index < 0 || size_t(index) >= candidate.size() || location->m_Exits[size_t(index)] != exit ||
                !candidate[size_t(index)])
                continue;
            const float s = std::sqrt(crossing.DistanceSquared(point));
            if (s < best)
            {
                best = s;
                chosen = link;
                chosenExit = exit;
            }
            continue;
        }
        // Through a neighbour of the same location: its distance to the
        // nearest open candidate exit.
        PATH_SECTOR* next = link->m_Other->GetSector();
        if (!next || next->m_Location != location)
            continue;
        float nearestExit = FLT_MAX;
        const PATH_EXIT_LINK* via = nullptr;
        for (size_t i = 0; i < location->m_Exits.size(); ++i)
        {
            const PATH_EXIT_LINK* exit = location->m_Exits[i];
            if (!candidate[i] || exit->IsBlocked())
                continue;
            const float d = next->GetExitDistance(int(i));
            if (d >= 0.0f && d < nearestExit)
            {
                nearestExit = d;
                via = exit;
            }
        }
        if (!via)
            continue;
        const float s = std::sqrt(crossing.DistanceSquared(point)) +
                        std::sqrt(crossing.DistanceSquared(next->GetCentrePoint())) + nearestExit;
        if (s < best)
        {
            best = s;
            chosen = link;
            chosenExit = via;
        }
    }
    if (!chosen)
        return false;
    chosen->GetNearestCrossingPoint(nearest, point);
    exitPoint = chosenExit->GetCentrePoint();
    score = best;
    return true;
}

void DrawList(IDirect3DDevice9* device, const POINT_LIST& list, uint32_t colour, bool strip)
{
    const int count = list.GetCount();
    if (count < 2)
        return;
    g_Renderer->SetTextureFactor(colour);
    if (strip)
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, UINT(count - 1), list.GetPoints(), sizeof(VECTOR3));
    else
        device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(count / 2), list.GetPoints(), sizeof(VECTOR3));
    ++g_Renderer->m_DrawCallCount;
}
} // namespace

// ---- links ----

void PATH_SECTOR_LINK::GetCrossingSegment(VECTOR3& a, VECTOR3& b) const
{
    // Walks ask at every step: the ends are worked out again only when the
    // rectangle or the direction is not the one they were worked out from.
    const float key[4] = {m_X0, m_Z0, m_X1, m_Z1};
    const int32_t direction = GetDirection();
    if (!m_Crossing.m_Valid || m_Crossing.m_Direction != direction ||
        std::memcmp(key, m_Crossing.m_Key, sizeof(key)) != 0)
    {
        VECTOR3 from, to;
        switch (direction)
        {
        case PATH_DIRECTION_MINUS_Z:
            from = VECTOR3(m_X0, 0, m_Z0);
            to = VECTOR3(m_X1, 0, m_Z0);
            break;
        case PATH_DIRECTION_PLUS_X:
            from = VECTOR3(m_X1, 0, m_Z0);
            to = VECTOR3(m_X1, 0, m_Z1);
            break;
        case PATH_DIRECTION_PLUS_Z:
            from = VECTOR3(m_X0, 0, m_Z1);
            to = VECTOR3(m_X1, 0, m_Z1);
            break;
        default:
            from = VECTOR3(m_X0, 0, m_Z0);
            to = VECTOR3(m_X0, 0, m_Z1);
            break;
        }
        VECTOR3 along = to - from;
        const float length = along.Normalise();
        if (length > CROSSING_TRIM_LENGTH)
        {
            from += along * CROSSING_TRIM;
            to -= along * CROSSING_TRIM;
        }
        std::memcpy(m_Crossing.m_Key, key, sizeof(key));
        m_Crossing.m_Direction = direction;
        m_Crossing.m_A = from;
        m_Crossing.m_B = to;
        m_Crossing.m_Valid = true;
    }
    a = m_Crossing.m_A;
    b = m_Crossing.m_B;
}

void PATH_SECTOR_LINK::GetNearestCrossingPoint(VECTOR3& out, const VECTOR3& point) const
{
    VECTOR3 a, b;
    GetCrossingSegment(a, b);
    a = GetHeightPoint(a);
    b = GetHeightPoint(b);
    if (a.DistanceSquared(b) == 0.0f)
    {
        out = a;
        return;
    }
    ClosestPointOnSegmentClamped(out, a, b, point);
}

// ---- walks ----

float PATHFINDER::TraceWalkableLine(const VECTOR3& start, const VECTOR3& delta, bool& blocked, VECTOR3* normal,
                                    PATH_SECTOR** hint)
{
    return TraceWalk<false>(start, delta, blocked, normal, hint, nullptr);
}

float PATHFINDER::TraceWalkableLineOnward(const VECTOR3& start, const VECTOR3& delta, bool& blocked,
                                          PATH_WALK_MEMO& memo)
{
    return TraceWalk<true>(start, delta, blocked, nullptr, nullptr, &memo);
}

template <bool CARRY>
float PATHFINDER::TraceWalk(const VECTOR3& start, const VECTOR3& delta, bool& blocked, VECTOR3* normal,
                            PATH_SECTOR** hint, PATH_WALK_MEMO* memo)
{
    blocked = false;
    if (!IsFinite(start) || !IsFinite(delta))
    {
        if constexpr (CARRY)
            memo->m_Valid = false;
        return -1.0f;
    }
    const unsigned leaving = LeavingSides(delta);
    const VECTOR3 end(start.x + delta.x, 0.0f, start.z + delta.z);
    PATH_AREA* area = nullptr;
    int moves = 0;
    uint32_t stamp = 0;
    WALK_PROOF proof;
    if constexpr (CARRY)
    {
        proof.NotePoint(start, start);
        proof.NotePoint(end, start);
        stamp = GetFrameStamp();
        if (CanCarryOn(*memo, start, end, leaving, stamp, proof))
        {
            area = memo->m_Area;
            moves = memo->m_Moves;
        }
        memo->m_Valid = false;
    }
    // Whether the areas left so far keep to the proof.
    bool provable = CARRY;
    if (!area)
    {
        PATH_SECTOR* sector = nullptr;
        if (hint && *hint && (*hint)->Contains(start))
            sector = *hint;
        else
        {
            sector = FindSectorAt(start);
            if (!sector)
                return -1.0f;
            if (hint)
                *hint = sector;
        }
        RefreshSectorGrid(sector);
        area = sector;
        if (sector->IsSubdivided())
        {
            const int index = sector->FindSubcellAt(start);
            if (index < 0)
                return -1.0f;
            area = sector->m_Subcells[size_t(index)].get();
        }
        stamp = GetFrameStamp();
        if constexpr (CARRY)
            provable = sector->IsRefreshedAt(stamp);
    }

    for (; moves < MAX_WALK_MOVES; ++moves)
    {
        PATH_AREA* next = nullptr;
        WALK_PROOF areaProof = proof;
        bool areaProvable = provable;
        for (const auto& owned : area->m_Links)
        {
            const PATH_SECTOR_LINK* link = owned.get();
            if (link->IsBlocked() || !(leaving & (1u << link->GetDirection())) || !link->m_Other)
                continue;
            VECTOR3 a, b, at;
            link->GetCrossingSegment(a, b);
            if (CARRY && areaProvable)
            {
                areaProvable = LiesOnEdge(*area, link->GetDirection(), a, b);
                areaProof.NotePoint(a, start);
                areaProof.NotePoint(b, start);
            }
            if (!CrossSegmentsXZ(start, end, a, b, at))
                continue;
            PATH_AREA* other = link->m_Other;
            // The frame stamp stays put through a walk: asked once, it spares
            // a call for every area already refreshed this frame.
            if (other->m_Flags & PATH_AREA_REFRESHABLE)
                if (PATH_SECTOR* entered = other->GetSector(); entered && !entered->IsRefreshedAt(stamp))
                    RefreshSectorGrid(entered);
            if (other->IsSubdivided() && !other->IsSubcell())
            {
                // The sub-cell is found by the crossing point, which is not exact.
                areaProvable = false;
                other = FindEnteredSubcell(other->GetSector(), area->GetSector(), link->GetDirection(), at);
                if (!other)
                    continue;
            }
            else if (CARRY && areaProvable)
            {
                // A carried-on walk refreshes nothing it skips, and an area
                // whose sector was refreshed this frame stays as it is
                // through the frame (a sector is refreshed once a frame).
                const PATH_SECTOR* entered = other->GetSector();
                areaProvable = entered && entered->IsRefreshedAt(stamp);
            }
            next = other;
            break;
        }
        if (!next)
            break;
        if constexpr (CARRY)
        {
            provable = areaProvable;
            proof = areaProof;
        }
        area = next;
    }
    if constexpr (CARRY)
    {
        memo->m_Start = start;
        memo->m_EndX = end.x;
        memo->m_EndZ = end.z;
        memo->m_Leaving = leaving;
        memo->m_Stamp = stamp;
        memo->m_Area = area;
        memo->m_Moves = moves;
        memo->m_Grid = proof.m_Grid;
        memo->m_Reach = proof.m_Reach;
        memo->m_Valid = provable && proof.IsExact();
    }

    // The edges of the last area, in the order -z, +x, +z, -x.
    const VECTOR3 corners[4] = {VECTOR3(area->m_X0, 0, area->m_Z0), VECTOR3(area->m_X1, 0, area->m_Z0),
                                VECTOR3(area->m_X1, 0, area->m_Z1), VECTOR3(area->m_X0, 0, area->m_Z1)};
    const std::pair<int, int> edges[4] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    const VECTOR3 normals[4] = {VECTOR3(0, 0, 1), VECTOR3(-1, 0, 0), VECTOR3(0, 0, -1), VECTOR3(1, 0, 0)};
    for (int side = 0; side < 4; ++side)
    {
        if (!(leaving & (1u << side)))
            continue;
        VECTOR3 at;
        if (!CrossSegmentsXZ(start, end, corners[edges[side].first], corners[edges[side].second], at))
            continue;
        blocked = true;
        if (normal)
            *normal = normals[side];
        return Distance2D(start, at);
    }
    return std::sqrt(delta.x * delta.x + delta.z * delta.z);
}

// ---- free spots ----

bool PATHFINDER::FindNearestWalkablePoint(const VECTOR3& point, const VECTOR3& extents, VECTOR3& out, PATH_AREA** area)
{
    if (!IsFinite(point) || !IsFinite(extents))
        return false;
    const VECTOR3 size(std::fabs(extents.x), std::fabs(extents.y), std::fabs(extents.z));

    // Locations nearest first by their bounds (a lower bound of any spot in them).
    std::vector<std::pair<float, PATH_LOCATION*>> locations;
    locations.reserve(size_t(GetLocationCount()));
    for (int i = 0; i < GetLocationCount(); ++i)
    {
        PATH_LOCATION* location = GetLocation(i);
        const float x = ClampOrCentre(point.x, location->m_MinX + size.x * 0.5f, location->m_MaxX - size.x * 0.5f);
        const float z = ClampOrCentre(point.z, location->m_MinZ + size.z * 0.5f, location->m_MaxZ - size.z * 0.5f);
        location->m_SortKey = (x - point.x) * (x - point.x) + (z - point.z) * (z - point.z);
        locations.emplace_back(location->m_SortKey, location);
    }
    std::stable_sort(locations.begin(), locations.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    float best = FLT_MAX;
    bool found = false;
    std::vector<std::pair<float, PATH_SECTOR*>> sectors;
    for (const auto& [locationDistance, location] : locations)
    {
        if (!(locationDistance < best))
            break;
        sectors.clear();
        m_NearestSearchSteps += location->m_Sectors.size();
        for (const auto& sector : location->m_Sectors)
        {
            VECTOR3 clamped;
            if (ClampToArea(sector.get(), point, size, clamped))
                sectors.emplace_back(clamped.DistanceSquared(point), sector.get());
        }
        std::stable_sort(sectors.begin(), sectors.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [sectorDistance, sector] : sectors)
        {
            if (!(sectorDistance < best))
                break;
            RefreshSectorGrid(sector);
            if (!sector->IsSubdivided())
            {
                VECTOR3 clamped;
                ClampToArea(sector, point, size, clamped);
                best = sectorDistance;
                out = clamped;
                if (area)
                    *area = sector;
                found = true;
                continue;
            }
            for (const auto& subcell : sector->m_Subcells)
            {
                VECTOR3 clamped;
                if (!ClampToArea(subcell.get(), point, size, clamped))
                    continue;
                const float d = clamped.DistanceSquared(point);
                if (d < best)
                {
                    best = d;
                    out = clamped;
                    if (area)
                        *area = subcell.get();
                    found = true;
                }
            }
        }
    }
    return found;
}

bool PATHFINDER::IsOnWalkableArea(const VECTOR3& point) const
{
    PATH_SECTOR* sector = FindSectorAt(point);
    if (!sector)
        return false;
    return !sector->IsSubdivided() || sector->FindSubcellAt(point) >= 0;
}

bool PATHFINDER::SnapToWalkable(VECTOR3& point)
{
    if (!IsFinite(point))
        return false;
    if (IsOnWalkableArea(point))
        return true;
    VECTOR3 spot;
    PATH_AREA* area = nullptr;
    if (!FindNearestWalkablePoint(point, VECTOR3(0, 0, 0), spot, &area) || !area)
        return false;
    // The clamp may land on the far edges or on the surface itself, which no
    // region contains: keep the spot just inside, just above the surface.
    spot.x = std::max(area->m_X0, std::min(spot.x, area->m_X1 - SNAP_INSET));
    spot.z = std::max(area->m_Z0, std::min(spot.z, area->m_Z1 - SNAP_INSET));
    const float floor = area->GetHeightPoint(spot).y;
    spot.y = std::clamp(spot.y, floor + SNAP_LIFT, floor + PATH_REGION_HEADROOM - SNAP_LIFT);
    point = spot;
    return true;
}

PATH_AREA* PATHFINDER::GetAreaAt(const VECTOR3& point) const
{
    PATH_SECTOR* sector = FindSectorAt(point);
    if (!sector)
        return nullptr;
    const int index = sector->FindSubcellAt(point);
    if (index >= 0)
        return sector->m_Subcells[size_t(index)].get();
    return sector;
}

// ---- steering ----

bool PATHFINDER::GetWanderDirection(const VECTOR3& point, const VECTOR3& heading, VECTOR3& direction)
{
    if (!IsFinite(point) || !IsFinite(heading))
        return false;
    PATH_SECTOR* sector = FindSectorAt(point);
    if (!sector)
        return false;
    VECTOR3 sum(0, 0, 0);
    if (sector->m_Links.empty())
        return false;
    int counted = int(sector->m_Links.size());
    for (const auto& owned : sector->m_Links)
    {
        const PATH_SECTOR_LINK* link = owned.get();
        PATH_SECTOR* next = link->m_Other ? link->m_Other->GetSector() : nullptr;
        if (!next)
        {
            --counted;
            continue;
        }
        if (next->GetWidth() <= WANDER_NARROW || next->GetDepth() <= WANDER_NARROW)
        {
            if (next->m_Links.size() == 1 || next->CountOpenLinks() <= 1)
            {
                --counted;
                continue;
            }
        }
        if (link->IsBlocked())
            continue;
        VECTOR3 crossing;
        link->GetNearestCrossingPoint(crossing, point);
        VECTOR3 d = crossing - point;
        d.y = 0.0f;
        if (d.Normalise() == 0.0f)
            continue;
        sum += d * ((DotProduct(d, heading) + 1.0f) * WANDER_WEIGHT);
    }
    if (counted <= 0)
        return false;
    // Several open ways ahead add up past unit length; they still agree on a
    // direction, so only a sum that cancels out gives none.
    if (sum.Normalise() == 0.0f || !IsFinite(sum))
        return false;
    direction = sum;
    return true;
}

bool PATHFINDER::FindExitDirection(const VECTOR3& point, const VECTOR3& heading, float maxDistance, VECTOR3& direction,
                                   VECTOR3& exitPoint, float& distance)
{
    // The unit direction towards the crossing that steering gets raw.
    VECTOR3 offset;
    if (!FindCrossingAhead(point, heading, maxDistance, offset, exitPoint, distance))
        return false;
    offset.Normalise();
    direction = offset;
    return true;
}

bool PATHFINDER::FindCrossingAhead(const VECTOR3& point, const VECTOR3& heading, float maxDistance, VECTOR3& offset,
                                   VECTOR3& exitPoint, float& distance)
{
    VECTOR3 nearest, exit;
    float score = 0.0f;
    if (!ChooseExit(*this, point, heading, maxDistance, nearest, exit, score))
        return false;
    offset = nearest - point;
    offset.y = 0.0f;
    exitPoint = exit;
    distance = score;
    return true;
}

// ---- debug view ----

void PATHFINDER::CyclePathDebugMode()
{
    m_DebugMode = (m_DebugMode + 1) % PATH_DEBUG_MODE_COUNT;
}

void PATHFINDER::DrawDebug()
{
    if (m_DebugMode <= 0 || m_DebugMode >= PATH_DEBUG_MODE_COUNT)
        return;
    IDirect3DDevice9* device = BeginTextureFactorLines(false);
    if (!device)
        return;

    // Each mode draws the lists of the one below it and more.
    static constexpr int ORDER[PATH_DEBUG_MODE_COUNT][PATH_DEBUG_LIST_COUNT + 1] = {
        {-1},
        {-1},
        {PATH_DEBUG_OUTLINES, -1},
        {PATH_DEBUG_CROSSINGS, PATH_DEBUG_OUTLINES, -1},
        {PATH_DEBUG_SUBCELL_OUTLINES, PATH_DEBUG_SUBCELL_CROSSINGS, PATH_DEBUG_CROSSINGS, PATH_DEBUG_OUTLINES, -1},
        {PATH_DEBUG_CELLS, PATH_DEBUG_ADJACENCIES, PATH_DEBUG_SUBCELL_OUTLINES, PATH_DEBUG_SUBCELL_CROSSINGS,
         PATH_DEBUG_CROSSINGS, PATH_DEBUG_OUTLINES, -1},
        {PATH_DEBUG_HEIGHTS, PATH_DEBUG_CELLS, PATH_DEBUG_ADJACENCIES, PATH_DEBUG_SUBCELL_OUTLINES,
         PATH_DEBUG_SUBCELL_CROSSINGS, PATH_DEBUG_CROSSINGS, PATH_DEBUG_OUTLINES, -1},
    };
    for (const int list : ORDER[m_DebugMode])
    {
        if (list < 0)
            break;
        DrawList(device, m_DebugLists[list], DEBUG_LIST_COLOURS[list], false);
    }
    DrawList(device, m_LastPath, DEBUG_PATH_COLOUR, true);
    g_Renderer->SetZWriteEnable(TRUE);
}
