// Path search over the sector graph: A* across sectors and sub-cells with an
// estimate that crosses locations through the route table, and the two path
// requests with their smoothing.
#include "world/pathfinder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace
{
// Path points stand this high above the surface (half the walker's headroom).
constexpr float PATH_POINT_RAISE = 0.875f;
// FindPathToLocation's points stand a little higher.
constexpr float LOCATION_PATH_POINT_RAISE = 1.0f;

float Distance(const VECTOR3& a, const VECTOR3& b)
{
    return std::sqrt(a.DistanceSquared(b));
}

// The open list holds areas in descending order of estimated total, so the
// cheapest is taken from the end. A new entry goes in front of the first
// entry whose total is strictly smaller: among equal totals the newest is
// taken first.
void InsertOpen(std::vector<PATH_AREA*>& open, PATH_AREA* area)
{
    const auto at = std::find_if(open.begin(), open.end(), [area](const PATH_AREA* entry) {
        return entry->m_EstimatedTotal < area->m_EstimatedTotal;
    });
    open.insert(at, area);
    area->m_Flags |= PATH_AREA_OPEN;
}

void RemoveOpen(std::vector<PATH_AREA*>& open, PATH_AREA* area)
{
    const auto at = std::find(open.begin(), open.end(), area);
    if (at != open.end())
        open.erase(at);
    area->m_Flags &= ~PATH_AREA_OPEN;
}

bool IsVisited(const PATH_AREA* area)
{
    return (area->m_Flags & (PATH_AREA_CLOSED | PATH_AREA_OPEN)) != 0;
}

float PolylineLength(const POINT_LIST& points)
{
    float length = 0.0f;
    for (int i = 1; i < points.GetCount(); ++i)
        length += Distance(points[i - 1], points[i]);
    return length;
}

// Where a search from `from` starts: the sub-cell holding it, or its sector,
// once that sector is up to date for this frame. A refresh later in the
// search would delete a stale sub-cell the search started from. Null when
// no sector holds the point.
PATH_AREA* FindStartArea(PATHFINDER& pathfinder, const VECTOR3& from, PATH_SECTOR** sector = nullptr)
{
    PATH_SECTOR* found = pathfinder.FindSectorAt(from);
    if (sector)
        *sector = found;
    if (!found)
        return nullptr;
    pathfinder.RefreshSectorGrid(found);
    const int subcell = found->FindSubcellAt(from);
    if (subcell >= 0)
        return found->m_Subcells[size_t(subcell)].get();
    return found;
}

} // namespace

float PATHFINDER::EstimateDistance(PATH_AREA* a, PATH_AREA* b) const
{
    if (!a || !b)
        return -1.0f;
    PATH_SECTOR* sectorA = a->GetSector();
    PATH_SECTOR* sectorB = b->GetSector();
    if (!sectorA || !sectorB || !sectorA->m_Location || !sectorB->m_Location)
        return -1.0f;
    // A sub-cell stands for itself where centre points are taken, for its
    // sector where exit distances are.
    if (sectorA->m_Location == sectorB->m_Location)
        return Distance(a->GetCentrePoint(), b->GetCentrePoint());

    float best = -1.0f;
    for (const PATH_EXIT_LINK* leave : sectorA->m_Location->m_Exits)
    {
        if (leave->IsBlocked())
            continue;
        const float h = sectorA->GetExitDistance(leave->m_ExitIndex);
        if (h < 0.0f)
            continue;
        for (const PATH_EXIT_LINK* arrive : sectorB->m_Location->m_Exits)
        {
            if (arrive->IsBlocked())
                continue;
            const float l = sectorB->GetExitDistance(arrive->m_ExitIndex);
            if (l < 0.0f)
                continue;
            const float m = GetRouteDistance(leave->m_RouteIndex, arrive->m_RouteIndex);
            if (m < 0.0f)
                continue;
            const float total = h + m + l;
            if (best < 0.0f || total < best)
                best = total;
        }
    }
    return best;
}

bool PATHFINDER::ClampToArea(const PATH_AREA* area, const VECTOR3& point, const VECTOR3& extents, VECTOR3& out)
{
    if (!area)
        return false;
    if (area->m_X1 - area->m_X0 < extents.x || area->m_Z1 - area->m_Z0 < extents.z)
        return false;
    VECTOR3 result;
    result.x = std::clamp(point.x, area->m_X0 + extents.x * 0.5f, area->m_X1 - extents.x * 0.5f);
    result.z = std::clamp(point.z, area->m_Z0 + extents.z * 0.5f, area->m_Z1 - extents.z * 0.5f);
    const float floor = area->GetHeightPoint(result).y;
    // A box taller than the headroom cannot fit under it: it stands on the
    // surface instead (the range would otherwise be empty).
    const float low = floor + extents.y * 0.5f;
    const float high = std::max(low, floor + PATH_REGION_HEADROOM - extents.y * 0.5f);
    result.y = std::clamp(point.y, low, high);
    if (!IsFinite(result))
        return false;
    out = result;
    return true;
}

bool PATHFINDER::Search(PATH_AREA* start, const VECTOR3& goal, PATH_AREA** goalArea,
                        std::vector<PATH_SECTOR_LINK*>& path, float& reach, bool exitsAllowed)
{
    path.clear();
    if (!start || !IsFinite(goal))
        return false;
    VECTOR3 goalPoint;
    PATH_AREA* target = nullptr;
    if (!FindNearestWalkablePoint(goal, VECTOR3(0, 0, 0), goalPoint, &target) || !target)
        return false;
    return SearchToward(start, goal, target, path, reach, exitsAllowed, goalArea);
}

bool PATHFINDER::SearchToward(PATH_AREA* start, const VECTOR3& goal, PATH_AREA* target,
                              std::vector<PATH_SECTOR_LINK*>& path, float& reach, bool exitsAllowed,
                              PATH_AREA** goalArea)
{
    path.clear();
    if (!start || !target || !IsFinite(goal))
        return false;
    const float reachDistance = reach;
    const float reachSquared = reachDistance * reachDistance;
    const float estimate = EstimateDistance(start, target);
    reach = estimate;
    if (estimate < 0.0f)
        return false;

    std::vector<PATH_AREA*> open;
    // Every area on the came-from chain entered the open list at least once.
    size_t insertions = 1;
    start->m_CostSoFar = 0.0f;
    start->m_EstimatedTotal = estimate;
    start->m_CameFrom = nullptr;
    start->m_Flags &= ~PATH_AREA_CLOSED;
    InsertOpen(open, start);

    const VECTOR3 noExtents(0, 0, 0);
    while (!open.empty())
    {
        PATH_AREA* m = open.back();
        open.pop_back();
        m->m_Flags &= ~PATH_AREA_OPEN;
        ++m_SearchSteps;

        VECTOR3 clamped;
        if (ClampToArea(m, goal, noExtents, clamped) && clamped.DistanceSquared(goal) <= reachSquared)
        {
            if (goalArea)
                *goalArea = m;
            // Each area's came-from link was set when its cost last fell, so
            // the chain leads back to the start; the insertions bound it anyway.
            std::vector<PATH_SECTOR_LINK*> reversed;
            PATH_AREA* at = m;
            while (at != start)
            {
                PATH_SECTOR_LINK* link = at->m_CameFrom;
                if (!link || !link->m_Owner || reversed.size() > insertions)
                    return false;
                reversed.push_back(link);
                at = link->m_Owner;
            }
            path.assign(reversed.rbegin(), reversed.rend());
            return true;
        }

        for (const auto& ownedLink : m->m_Links)
        {
            PATH_SECTOR_LINK* a = ownedLink.get();
            if (a->IsBlocked() || (!exitsAllowed && a->IsExit()) || !a->m_Other)
                continue;
            PATH_AREA* b = a->m_Other;
            if (b->m_Flags & PATH_AREA_REFRESHABLE)
                RefreshSectorGrid(b->GetSector());
            if (b->IsSubdivided() && !b->IsSubcell())
            {
                PATH_SECTOR* sector = b->GetSector();
                for (const auto& subcell : sector->m_Subcells)
                {
                    PATH_AREA* c = subcell.get();
                    for (const auto& back : c->m_Links)
                    {
                        const PATH_SECTOR_LINK* twin = back->m_Twin;
                        if (!twin || (twin != a && !twin->OverlapsStrictly(*a)))
                            continue;
                        // The step is measured between centre points, as for
                        // sectors; the route estimate is no step length.
                        const float cost = m->m_CostSoFar + Distance(m->GetCentrePoint(), c->GetCentrePoint());
                        if (IsVisited(c) && c->m_CostSoFar <= cost)
                            continue;
                        const float h = EstimateDistance(c, target);
                        if (h < 0.0f)
                            continue;
                        c->m_CostSoFar = cost;
                        c->m_EstimatedTotal = h + cost;
                        c->m_Flags &= ~PATH_AREA_CLOSED;
                        c->m_CameFrom = a;
                        // A cheaper entry moves to its new place in the list,
                        // or the search may finish on a longer path.
                        if (c->m_Flags & PATH_AREA_OPEN)
                            RemoveOpen(open, c);
                        InsertOpen(open, c);
                        ++insertions;
                    }
                }
                continue;
            }
            const float cost = m->m_CostSoFar + Distance(m->GetCentrePoint(), b->GetCentrePoint());
            if (IsVisited(b) && b->m_CostSoFar <= cost)
                continue;
            const float h = EstimateDistance(b, target);
            if (h < 0.0f)
                continue;
            b->m_CostSoFar = cost;
            b->m_EstimatedTotal = h + cost;
            b->m_Flags &= ~PATH_AREA_CLOSED;
            b->m_CameFrom = a;
            if (b->m_Flags & PATH_AREA_OPEN)
                RemoveOpen(open, b);
            InsertOpen(open, b);
            ++insertions;
        }
        m->m_Flags |= PATH_AREA_CLOSED;
    }
    return false;
}

bool PATHFINDER::FindPath(const VECTOR3& start, const VECTOR3& goal, POINT_LIST& out, float reach)
{
    m_LastPath.Clear();
    ResetSearchMarks(PATH_RESET_ALL);
    if (!IsFinite(start) || !IsFinite(goal) || !std::isfinite(reach))
        return false;

    VECTOR3 from = start;
    if (!SnapToWalkable(from))
        return false;
    PATH_SECTOR* sector = nullptr;
    PATH_AREA* startArea = FindStartArea(*this, from, &sector);
    if (!startArea)
        return false;

    std::vector<PATH_SECTOR_LINK*> links;
    PATH_AREA* goalArea = nullptr;
    float reachAndEstimate = reach;
    if (!Search(startArea, goal, &goalArea, links, reachAndEstimate, true) || !goalArea)
        return false;

    const VECTOR3 raise(0, PATH_POINT_RAISE, 0);
    std::vector<VECTOR3> points;
    points.reserve(links.size() + 2);
    points.push_back(sector->GetHeightPoint(from) + raise);
    for (const PATH_SECTOR_LINK* link : links)
        points.push_back(link->GetCentrePoint() + raise);
    VECTOR3 end;
    if (!ClampToArea(goalArea, goal, VECTOR3(0, 0, 0), end))
        end = goal;
    points.push_back(goalArea->GetHeightPoint(end) + raise);

    // Drop every point that a straight walk can skip, from the front: the
    // first j whose walk from point j to point j + 2 is clear loses point
    // j + 1. A drop gives only the walk from j - 1 a new end; every walk
    // before it is one already found blocked, so the search goes on from
    // there rather than from the front.
    // Successive walks from one point along one line carry on where the
    // last one stopped when that is proved to give the same answer.
    size_t j = 0;
    PATH_WALK_MEMO memo;
    while (j + 2 < points.size())
    {
        bool blocked = false;
        const float walked = TraceWalkableLineOnward(points[j], points[j + 2] - points[j], blocked, memo);
        if (walked >= 0.0f && !blocked)
        {
            points.erase(points.begin() + std::ptrdiff_t(j + 1));
            j = j > 0 ? j - 1 : 0;
        }
        else
            ++j;
    }

    for (const VECTOR3& point : points)
        out.Append(point);
    if (&out != &m_LastPath)
    {
        m_LastPath.Clear();
        for (const VECTOR3& point : points)
            m_LastPath.Append(point);
    }
    return true;
}

bool PATHFINDER::FindPathToLocation(const VECTOR3& start, int locationIndex, POINT_LIST& out)
{
    ResetSearchMarks(PATH_RESET_ALL);
    m_LastPath.Clear();
    PATH_LOCATION* location = GetLocation(locationIndex);
    if (!location || !IsFinite(start))
        return false;

    VECTOR3 from = start;
    if (!SnapToWalkable(from))
        return false;
    PATH_AREA* startArea = FindStartArea(*this, from);
    if (!startArea)
        return false;

    // One candidate per exit (there may be any number of exits); the
    // shortest wins, the first on equal length.
    POINT_LIST best;
    float bestLength = FLT_MAX;
    bool found = false;
    bool searched = false;
    for (PATH_EXIT_LINK* exit : location->m_Exits)
    {
        if (exit->IsBlocked() || !exit->m_Owner)
            continue;
        // Each search leaves its marks in the areas: without clearing them
        // the next search would take every area as already reached.
        if (searched)
            ResetSearchMarks(PATH_RESET_SECTOR_FLAGS | PATH_RESET_SUBCELLS);
        searched = true;
        std::vector<PATH_SECTOR_LINK*> links;
        float reach = 0.0f;
        if (!Search(startArea, exit->m_Owner->GetCentrePoint(), nullptr, links, reach, true))
            continue;
        POINT_LIST candidate;
        candidate.Append(start);
        for (const PATH_SECTOR_LINK* link : links)
            candidate.Append(link->GetCentrePoint() + VECTOR3(0, LOCATION_PATH_POINT_RAISE, 0));
        const float length = PolylineLength(candidate);
        if (!found || length < bestLength)
        {
            best = candidate;
            bestLength = length;
            found = true;
        }
    }
    if (!found)
        return false;
    for (int i = 0; i < best.GetCount(); ++i)
        out.Append(best[i]);
    if (&out != &m_LastPath)
        m_LastPath = best;
    return true;
}
