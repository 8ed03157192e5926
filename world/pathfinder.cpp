// The pathfinder's model: regions, links, locations, the route table, the
// lifetime of all of it and the door crossings.
#include "world/pathfinder.h"

#include <cmath>
#include <new>

#include "core/diagnostics.h"
#include "world/game_world.h"

namespace
{
// The vertical segment the centre and height points are found on.
constexpr float SURFACE_PROBE_HEIGHT = 1000.0f;
// A door acts on an exit crossing at most this far away (squared metres).
constexpr float DOOR_REACH_SQUARED = 1.0f;

// A NaN coordinate fails its comparison, so it counts as outside the limit; a coordinate exactly
// on the limit passes.
bool WithinCoordinateLimit(const VECTOR3& v)
{
    return std::fabs(v.x) <= PATH_MAX_COORDINATE && std::fabs(v.y) <= PATH_MAX_COORDINATE &&
           std::fabs(v.z) <= PATH_MAX_COORDINATE;
}

// The plane's height at (x, z), kept on the probe segment. A vertical plane
// has no single height: the centre of the segment stands for it.
float SurfaceHeightAt(const PLANE& plane, float x, float z)
{
    // Solving the plane equation for y divides by b, so a zero or non-finite b has to leave here
    // first.
    if (plane.b == 0.0f || !std::isfinite(plane.b))
        return 0.0f;
    // With a = c = 0, b = -1 and d = 2 this gives -(2) / -1 = 2, a level floor at y 2.
    const float y = -(plane.a * x + plane.c * z + plane.d) / plane.b;
    // A tiny b can still overflow the division, and a NaN would slip through both clamps below
    // because its comparisons are false.
    if (!std::isfinite(y))
        return 0.0f;
    if (y > SURFACE_PROBE_HEIGHT)
        return SURFACE_PROBE_HEIGHT;
    if (y < -SURFACE_PROBE_HEIGHT)
        return -SURFACE_PROBE_HEIGHT;
    return y;
}

// Tuning values beyond this size are taken as broken.
constexpr float LARGEST_TUNING_VALUE = 1000.0f;

// Negative values are accepted unless `positive` is set, and a size of exactly 1000 still passes.
// The value is changed in place, so the checks that follow see the repaired number.
void FixValue(float& value, float fallback, const char* property, const std::string& location,
              bool positive = false)
{
    if (std::isfinite(value) && std::fabs(value) <= LARGEST_TUNING_VALUE && (!positive || value > 0.0f))
        return;
    LogMessage("Location \"%s\": \"%s\" is not a usable number; %g is used", location.c_str(), property,
               double(fallback));
    value = fallback;
}
} // namespace

// ---- location values ----

bool CheckPathLocationInfo(PATH_LOCATION_INFO& info)
{
    // The fallbacks come from the struct's own initialisers, so changing a default in the header
    // changes it here too.
    const PATH_LOCATION_INFO defaults;
    FixValue(info.m_WalkableDot, defaults.m_WalkableDot, "PF_WalkableDot", info.m_Name);
    FixValue(info.m_CellHeight, defaults.m_CellHeight, "PF_CellHeight", info.m_Name);
    FixValue(info.m_MaxStep, defaults.m_MaxStep, "PF_MaxStep", info.m_Name);
    // The free-space test needs a real width.
    FixValue(info.m_CellWidthScale, defaults.m_CellWidthScale, "PF_CellWidthScale", info.m_Name, true);
    // Unlike the values above, this one is raised to 1 without a message.
    if (info.m_MaxSector < 1)
        info.m_MaxSector = 1;
    // This comes before any subtraction of the corners, so the extents worked out below are
    // finite.
    if (!IsFinite(info.m_BoxMin) || !IsFinite(info.m_BoxMax) || !WithinCoordinateLimit(info.m_BoxMin) ||
        !WithinCoordinateLimit(info.m_BoxMax))
    {
        LogMessage("Location \"%s\": its bounding box is not usable; no pathfinding data is made for it",
                   info.m_Name.c_str());
        return false;
    }
    // Only x and z are compared. Equal edges are allowed and count as one grid point on that axis.
    if (info.m_BoxMax.x < info.m_BoxMin.x || info.m_BoxMax.z < info.m_BoxMin.z)
    {
        LogMessage("Location \"%s\": its bounding box is inverted; no pathfinding data is made for it",
                   info.m_Name.c_str());
        return false;
    }
    // Equal values are refused as well. Both are finite by now, since they have been through
    // FixValue.
    if (!(info.m_CellHeight > info.m_MaxStep))
    {
        LogMessage("Location \"%s\": \"PF_CellHeight\" (%g) is not above \"PF_MaxStep\" (%g); no pathfinding data is "
                   "made for it",
                   info.m_Name.c_str(), double(info.m_CellHeight), double(info.m_MaxStep));
        return false;
    }
    // Points are counted, not cells: 10 m gives 40 cells and so 41 points. A 512 m square gives
    // 2049 x 2049 = 4198401 points, just over the limit of 4194304. Doubles hold the product for
    // the largest permitted box, which a 32-bit integer could not.
    const double across = std::floor(double(info.m_BoxMax.x - info.m_BoxMin.x) * PATH_CELLS_PER_METRE) + 1.0;
    const double deep = std::floor(double(info.m_BoxMax.z - info.m_BoxMin.z) * PATH_CELLS_PER_METRE) + 1.0;
    if (across * deep > double(PATH_MAX_GRID_POINTS))
    {
        LogMessage("Location \"%s\": its grid of %.0f x %.0f points is too large; no pathfinding data is made for it",
                   info.m_Name.c_str(), across, deep);
        return false;
    }
    return true;
}

// ---- regions ----

float PATH_REGION::GetHeightAbove(const VECTOR3& point) const
{
    // The plane's normal points down, so its signed distance is negative above the floor; the
    // minus sign makes standing height positive.
    return -GetPlane().DistanceTo(point);
}

bool PATH_REGION::Contains(const VECTOR3& point) const
{
    return ContainsWithMargin(point, 0.0f);
}

bool PATH_REGION::ContainsWithMargin(const VECTOR3& point, float margin) const
{
    // Half-open edges keep two rectangles that share an edge from both claiming a point on it. The
    // test is written as a negation so that a NaN coordinate is rejected. The margin widens the
    // rectangle only; the height limits below stay the same.
    if (!(point.x >= m_X0 - margin && point.x < m_X1 + margin && point.z >= m_Z0 - margin && point.z < m_Z1 + margin))
        return false;
    const float height = GetHeightAbove(point);
    // A point lying exactly on the surface is not contained, so a result of GetHeightPoint or
    // GetCentrePoint has to be raised before it can be relied on to pass.
    return height > 0.0f && height < PATH_REGION_HEADROOM;
}

VECTOR3 PATH_REGION::GetCentrePoint() const
{
    const float x = (m_X0 + m_X1) * 0.5f;
    const float z = (m_Z0 + m_Z1) * 0.5f;
    return {x, SurfaceHeightAt(GetPlane(), x, z), z};
}

VECTOR3 PATH_REGION::GetHeightPoint(const VECTOR3& point) const
{
    return {point.x, SurfaceHeightAt(GetPlane(), point.x, point.z), point.z};
}

bool PATH_REGION::OverlapsStrictly(const PATH_REGION& other) const
{
    return other.m_X0 < m_X1 && other.m_X1 > m_X0 && other.m_Z0 < m_Z1 && other.m_Z1 > m_Z0;
}

// ---- areas ----

PATH_AREA::~PATH_AREA() = default;

PATH_SECTOR_LINK* PATH_AREA::AddLink(std::unique_ptr<PATH_SECTOR_LINK> link)
{
    if (!link)
        return nullptr;
    // The owner is also where the link gets its plane, so its height tests and centre point depend
    // on this being set.
    link->m_Owner = this;
    m_Links.push_back(std::move(link));
    return m_Links.back().get();
}

// The count goes through IsBlocked, so a carried link whose twin is blocked is left out even when
// its own bit is clear.
int PATH_AREA::CountOpenLinks() const
{
    int count = 0;
    for (const auto& link : m_Links)
        if (!link->IsBlocked())
            ++count;
    return count;
}

// Sub-cells go before the sector's own links: carried links share twins with
// the sector's neighbours, never the other way round.
PATH_SECTOR::~PATH_SECTOR()
{
    m_Subcells.clear();
}

int PATH_SECTOR::FindSubcellAt(const VECTOR3& point) const
{
    return FindSubcellAtWithMargin(point, 0.0f);
}

// Grown rectangles of neighbouring sub-cells overlap, so with a margin several may match; the
// first in storage order is returned, not the nearest.
int PATH_SECTOR::FindSubcellAtWithMargin(const VECTOR3& point, float margin) const
{
    for (size_t i = 0; i < m_Subcells.size(); ++i)
        if (m_Subcells[i]->ContainsWithMargin(point, margin))
            return int(i);
    return -1;
}

float PATH_SECTOR::GetExitDistance(int exitIndex) const
{
    if (exitIndex < 0 || size_t(exitIndex) >= m_ExitDistances.size())
        return -1.0f;
    return m_ExitDistances[size_t(exitIndex)];
}

bool PATH_SECTOR::SetExitDistance(int exitIndex, float distance)
{
    // The upper bound also limits how far a bad index could make the slots grow.
    if (exitIndex < 0 || exitIndex >= PATH_MAX_EXIT_LINKS)
        return false;
    try
    {
        // Setting index 3 on an empty list makes four slots, with 0 to 2 left at -1, which reads
        // as unreachable.
        if (size_t(exitIndex) >= m_ExitDistances.size())
            m_ExitDistances.resize(size_t(exitIndex) + 1, -1.0f);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    m_ExitDistances[size_t(exitIndex)] = distance;
    return true;
}

// Pointers to the sub-cells or their links, such as a search's m_CameFrom, dangle after this. The
// obstacle records and the refresh stamp are left as they were.
void PATH_SECTOR::DeleteSubcells()
{
    m_Subcells.clear();
    m_Flags &= ~PATH_AREA_SUBDIVIDED;
}

const PLANE& PATH_SUBCELL::GetPlane() const
{
    // A sub-cell without a parent is treated as lying on level ground at y 0, with the normal
    // pointing down as for other regions.
    static const PLANE s_Level(0.0f, -1.0f, 0.0f, 0.0f);
    return m_Parent ? m_Parent->GetPlane() : s_Level;
}

// ---- links ----

const PLANE& PATH_SECTOR_LINK::GetPlane() const
{
    static const PLANE s_Level(0.0f, -1.0f, 0.0f, 0.0f);
    return m_Owner ? m_Owner->GetPlane() : s_Level;
}

// The twin's flags are written directly because calling SetBlocked on it would come straight back
// here when the twins point at each other.
void PATH_SECTOR_LINK::SetBlocked(bool blocked)
{
    if (blocked)
    {
        m_Flags |= PATH_LINK_BLOCKED;
        if (m_Twin)
            m_Twin->m_Flags |= PATH_LINK_BLOCKED;
    }
    else
    {
        m_Flags &= ~PATH_LINK_BLOCKED;
        if (m_Twin)
            m_Twin->m_Flags &= ~PATH_LINK_BLOCKED;
    }
}

// ---- locations ----

PATH_LOCATION::~PATH_LOCATION()
{
    // The exits belong to the sectors; forget them before the sectors go.
    m_Exits.clear();
    m_Sectors.clear();
}

int PATH_LOCATION::FindSectorAt(const VECTOR3& point) const
{
    for (size_t i = 0; i < m_Sectors.size(); ++i)
        if (m_Sectors[i]->Contains(point))
            return int(i);
    return -1;
}

PATH_SECTOR* PATH_LOCATION::AddSector(std::unique_ptr<PATH_SECTOR> sector)
{
    if (!sector)
        return nullptr;
    sector->m_Location = this;
    m_Sectors.push_back(std::move(sector));
    return m_Sectors.back().get();
}

// The exit index is the slot that each sector's m_ExitDistances uses for this exit. It is separate
// from the route index, which AddExitLink gives out across all locations.
void PATH_LOCATION::AddExit(PATH_EXIT_LINK* exit)
{
    if (!exit)
        return;
    exit->m_ExitIndex = int32_t(m_Exits.size());
    m_Exits.push_back(exit);
}

void PATH_LOCATION::ResetSearchMarks(uint32_t what)
{
    // The mask keeps bits 4 to 6, so the initial flag 0x10 survives; everything else, including
    // bits above the low byte, is cleared.
    if (what & PATH_RESET_LOCATION_FLAGS)
        m_Flags &= 0x70;
    if (what & PATH_RESET_EXITS)
        for (PATH_EXIT_LINK* exit : m_Exits)
            exit->m_Flags &= ~PATH_LINK_BLOCKED;
    for (const auto& sector : m_Sectors)
    {
        // This mask also keeps 0x80, because the sub-cells still exist and the sector must stay
        // marked as subdivided. The open and closed bits of the last search go.
        if (what & PATH_RESET_SECTOR_FLAGS)
            sector->m_Flags &= 0xf0;
        if (what & PATH_RESET_SUBCELLS)
            for (const auto& subcell : sector->m_Subcells)
            {
                // The parent-plane bit 0x40 has to survive, since IsSubcell reads it.
                subcell->m_Flags &= 0x70;
                for (const auto& link : subcell->m_Links)
                    link->m_Flags &= ~PATH_LINK_BLOCKED;
            }
        // Exits are skipped so that their door state changes only under PATH_RESET_EXITS.
        if (what & PATH_RESET_SECTOR_LINKS)
            for (const auto& link : sector->m_Links)
                if (!link->IsExit())
                    link->m_Flags &= ~PATH_LINK_BLOCKED;
    }
}

bool PATH_LOCATION::BoundsContain(const VECTOR3& point) const
{
    return point.x >= m_MinX && point.x < m_MaxX && point.z >= m_MinZ && point.z < m_MaxZ;
}

// ---- the pathfinder ----

PATHFINDER::PATHFINDER(GAME_WORLD* owner) : m_Owner(owner) {}

PATHFINDER::~PATHFINDER()
{
    Clear();
}

WORLD* PATHFINDER::GetWorld() const
{
    if (m_World)
        return m_World;
    return m_Owner ? m_Owner->GetWorld() : nullptr;
}

uint32_t PATHFINDER::GetFrameStamp() const
{
    return m_Source ? m_Source->GetFrameStamp() : 0;
}

void PATHFINDER::Clear()
{
    for (int i = 0; i < PATH_DEBUG_GENERATION_LISTS; ++i)
        m_DebugLists[i].Clear();
    // These are raw pointers to links owned by the sectors, so they are dropped before the
    // locations that own those sectors are deleted.
    m_ExitLinks.clear();
    m_Locations.clear();
    FreeRouteTable();
}

PATH_LOCATION* PATHFINDER::GetLocation(int index) const
{
    if (index < 0 || size_t(index) >= m_Locations.size())
        return nullptr;
    return m_Locations[size_t(index)].get();
}

PATH_LOCATION* PATHFINDER::AddLocation(std::unique_ptr<PATH_LOCATION> location)
{
    if (!location)
        return nullptr;
    location->m_Index = int32_t(m_Locations.size());
    m_Locations.push_back(std::move(location));
    return m_Locations.back().get();
}

int PATHFINDER::FindLocationIndexAt(const VECTOR3& point) const
{
    if (m_Source)
    {
        const int index = m_Source->GetLocationIndexAt(point);
        // An index the model has no location for is not trusted; the bounds search below is tried
        // instead.
        if (index >= 0 && size_t(index) < m_Locations.size())
            return index;
    }
    for (size_t i = 0; i < m_Locations.size(); ++i)
        if (m_Locations[i]->BoundsContain(point))
            return int(i);
    return -1;
}

PATH_LOCATION* PATHFINDER::FindLocationAt(const VECTOR3& point) const
{
    // GetLocation turns the -1 of a failed lookup into null.
    return GetLocation(FindLocationIndexAt(point));
}

PATH_SECTOR* PATHFINDER::FindSectorAt(const VECTOR3& point) const
{
    PATH_LOCATION* location = FindLocationAt(point);
    if (!location)
        return nullptr;
    // Only the one location found is searched, even if a sector of another location contains the
    // point.
    const int index = location->FindSectorAt(point);
    return index < 0 ? nullptr : location->m_Sectors[size_t(index)].get();
}

void PATHFINDER::AddExitLink(PATH_EXIT_LINK* link)
{
    if (!link)
        return;
    // The route index is this link's row and column in the route table.
    link->m_RouteIndex = int32_t(m_ExitLinks.size());
    m_ExitLinks.push_back(link);
}

bool PATHFINDER::AllocateRouteTable(int n)
{
    // The old table goes first, so a refused size or a failed allocation leaves an empty table
    // rather than a stale one.
    FreeRouteTable();
    if (n < 0 || n > PATH_MAX_EXIT_LINKS)
        return false;
    try
    {
        m_Routes.assign(size_t(n) * size_t(n), PATH_ROUTE_ENTRY{});
    }
    catch (const std::bad_alloc&)
    {
        m_Routes.clear();
        return false;
    }
    // The count is set only once the storage exists, because GetRoute checks its indices against
    // the count alone.
    m_RouteCount = n;
    return true;
}

void PATHFINDER::FreeRouteTable()
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<PATH_ROUTE_ENTRY>().swap(m_Routes);
    m_RouteCount = 0;
}

PATH_ROUTE_ENTRY* PATHFINDER::GetRoute(int l, int m)
{
    if (l < 0 || m < 0 || l >= m_RouteCount || m >= m_RouteCount)
        return nullptr;
    // Rows are stored one after another: with three exit links, entry [1][2] is at 1 * 3 + 2 = 5.
    return &m_Routes[size_t(l) * size_t(m_RouteCount) + size_t(m)];
}

const PATH_ROUTE_ENTRY* PATHFINDER::GetRoute(int l, int m) const
{
    if (l < 0 || m < 0 || l >= m_RouteCount || m >= m_RouteCount)
        return nullptr;
    return &m_Routes[size_t(l) * size_t(m_RouteCount) + size_t(m)];
}

float PATHFINDER::GetRouteDistance(int l, int m) const
{
    const PATH_ROUTE_ENTRY* entry = GetRoute(l, m);
    return entry ? entry->m_Distance : -1.0f;
}

void PATHFINDER::UpdateDoorCrossings()
{
    if (!m_Source || m_ExitLinks.empty())
        return;
    std::vector<PATH_DOOR> doors;
    m_Source->GetDoors(doors);
    for (const PATH_DOOR& door : doors)
    {
        if (!IsFinite(door.m_Position))
            continue;
        for (PATH_EXIT_LINK* link : m_ExitLinks)
        {
            const VECTOR3 offset = link->GetCentrePoint() - door.m_Position;
            const float distanceSquared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
            // Height counts too: an offset of (0.5, 0.5, 0.5) gives 0.75 and is in reach, while
            // (1, 0, 0.5) gives 1.25 and is not.
            if (distanceSquared <= DOOR_REACH_SQUARED)
            {
                link->SetBlocked(!door.m_Open);
                // Each door acts on one link at most, the first in route order and not the
                // nearest; SetBlocked carries the state to the twin. If two doors reach the same
                // link, the later one decides.
                break;
            }
        }
    }
}

void PATHFINDER::ResetSearchMarks(uint32_t what)
{
    for (const auto& location : m_Locations)
        location->ResetSearchMarks(what);
    // The reset has just cleared the blocked bits, so closed doors must be applied again. This
    // waits until every location is done, because a later location's reset would clear a bit just
    // set on a twin there. After a partial reset that includes the exits, they stay open until
    // UpdateDoorCrossings is called.
    if ((what & PATH_RESET_ALL) == PATH_RESET_ALL)
        UpdateDoorCrossings();
}
