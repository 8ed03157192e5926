// Sector generation: every location's floor is sampled on the 0.25 m grid,
// walkable cells are formed from the surface layers found in each column,
// merged greedily into the largest rectangles (the sectors), linked to their
// neighbours and, through the world's portals, to the other locations; then
// every sector learns its distance to each exit and the route table between
// exits is closed.

#include "world/pathfinder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <new>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "world/world.h"
#include "world/world_rays.h"

// One walkable cell of a grid square: one surface layer between four grid points.
struct PATH_GEN_CELL
{
    float m_H00 = 0.0f; // at (x, z)
    float m_H10 = 0.0f; // at (x + 0.25, z)
    float m_H01 = 0.0f; // at (x, z + 0.25)
    float m_H11 = 0.0f; // at (x + 0.25, z + 0.25)
    // Toward -z, +x, +z, -x.
    PATH_GEN_CELL* m_Neighbours[4] = {nullptr, nullptr, nullptr, nullptr};
    PATH_GEN_RECTANGLE* m_Rectangle = nullptr;
    // The largest rectangle this cell could start.
    int32_t m_Area = 1;
    int32_t m_CountX = 1;
    int32_t m_CountZ = 1;
    int32_t m_Stamp = 0;
    int32_t m_Kind = 0; // 0 not walkable, 1 flat, 2 sloped
    int32_t m_Square = 0; // row x squares along x + column
};

// A stretch of a rectangle's side along one neighbouring rectangle.
struct PATH_GEN_EDGE
{
    PATH_GEN_RECTANGLE* m_Neighbour = nullptr;
    // Linear indices of the perimeter cells within the rectangle.
    int32_t m_First = 0;
    int32_t m_Last = 0;
    float m_X0 = 0.0f, m_Z0 = 0.0f, m_X1 = 0.0f, m_Z1 = 0.0f;
    int32_t m_Direction = 0;
};

constexpr int32_t PATH_GEN_DISCARDED = int32_t(0x80000000u);

struct PATH_GEN_RECTANGLE
{
    PATH_GEN_CELL* m_Start = nullptr;
    int32_t m_Row = 0;
    int32_t m_Column = 0;
    int32_t m_CountX = 0;
    int32_t m_CountZ = 0;
    int32_t m_Flags = 0;
    PLANE m_Plane;
    std::vector<PATH_GEN_EDGE> m_Edges;
    PATH_SECTOR* m_Sector = nullptr;

    bool IsDiscarded() const { return (m_Flags & PATH_GEN_DISCARDED) != 0; }
};

namespace
{

constexpr int PATH_GEN_MAX_LAYERS = 20;
constexpr int PATH_GEN_MAX_CELLS_PER_SQUARE = 20;
constexpr float PATH_GEN_RAY_TOP = 1000.0f;
constexpr float PATH_GEN_RAY_RADIUS = 0.125f;
// Within a cell the fourth corner may leave the plane of the other three by this.
constexpr float PATH_GEN_CORNER_TOLERANCE = 0.075f;
constexpr float PATH_GEN_HEIGHT_MATCH = 0.001f;
// The largest-rectangle search starts its shortest run at this (27 bits).
constexpr int32_t PATH_GEN_RUN_START = 0x7FFFFFF;
// A doorway's normal must lie this close to an axis to take its direction
// without question.
constexpr float PATH_GEN_AXIS_TOLERANCE = 0.1f;

// The route table is closed in n^3 steps a pass: more doorways than this
// would stall the load.
constexpr int PATH_GEN_MAX_EXITS = std::min(512, PATH_MAX_EXIT_LINKS);

int32_t g_CellStamp = 0;

// Debug lines are kept when asked for, or when both engine options are on.
bool ReadDebugOptions()
{
    if (!g_AppFrame)
        return false;
    APP_OPTIONS& options = g_AppFrame->GetOptions();
    return options.FindOption("devmode").AsBool() && options.FindOption("pfdebug").AsBool();
}

void AddLine(POINT_LIST& list, const VECTOR3& a, const VECTOR3& b)
{
    list.Append(a);
    list.Append(b);
}

void AddOutline(POINT_LIST& list, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& p3)
{
    AddLine(list, p0, p1);
    AddLine(list, p1, p2);
    AddLine(list, p2, p3);
    AddLine(list, p3, p0);
}

float PlaneHeightAt(const PLANE& plane, float x, float z)
{
    if (plane.b == 0.0f)
        return 0.0f;
    return -(plane.a * x + plane.c * z + plane.d) / plane.b;
}

// A rectangle's outline laid onto a plane.
void AddRectangleOnPlane(POINT_LIST& list, const PLANE& plane, float x0, float z0, float x1, float z1)
{
    AddOutline(list, VECTOR3(x0, PlaneHeightAt(plane, x0, z0), z0), VECTOR3(x1, PlaneHeightAt(plane, x1, z0), z0),
               VECTOR3(x1, PlaneHeightAt(plane, x1, z1), z1), VECTOR3(x0, PlaneHeightAt(plane, x0, z1), z1));
}

VECTOR3 CellCentre(const PATH_GEN_CELL& cell, float x, float z)
{
    return VECTOR3(x + PATH_GRID_STEP * 0.5f, (cell.m_H00 + cell.m_H10 + cell.m_H01 + cell.m_H11) * 0.25f,
                   z + PATH_GRID_STEP * 0.5f);
}

// Walks a rectangle's perimeter in four passes from its start cell: across
// -z walking +x, across +x walking +z, across +z walking -x, across -x
// walking -z. `visit` gets the linear index, the pass and the cell across.
template <typename VISIT> void WalkPerimeter(const PATH_GEN_RECTANGLE& rectangle, VISIT&& visit)
{
    PATH_GEN_CELL* cell = rectangle.m_Start;
    if (!cell)
        return;
    int32_t index = 0;
    const int32_t steps[4] = {1, rectangle.m_CountX, -1, -rectangle.m_CountX};
    const int32_t lengths[4] = {rectangle.m_CountX, rectangle.m_CountZ, rectangle.m_CountX, rectangle.m_CountZ};
    for (int pass = 0; pass < 4; ++pass)
    {
        visit(pass, index, cell->m_Neighbours[pass], true);
        // The rectangle's side bounds the walk whatever the cells say.
        for (int32_t walked = 1; walked < lengths[pass]; ++walked)
        {
            PATH_GEN_CELL* next = cell->m_Neighbours[(pass + 1) & 3];
            if (!next || next->m_Rectangle != &rectangle)
                break;
            cell = next;
            index += steps[pass];
            visit(pass, index, cell->m_Neighbours[pass], false);
        }
    }
}

// The rectangle across a side, when it counts as a neighbour.
PATH_GEN_RECTANGLE* NeighbourAcross(const PATH_GEN_RECTANGLE& rectangle, const PATH_GEN_CELL* across)
{
    if (!across || !across->m_Rectangle || across->m_Rectangle == &rectangle || across->m_Rectangle->IsDiscarded())
        return nullptr;
    return across->m_Rectangle;
}

// Cells of one location, kept by grid square; the storage does not move once
// every square is filled.
struct CELL_GRID
{
    int m_Columns = 0; // squares along x
    int m_Rows = 0;    // squares along z
    std::vector<PATH_GEN_CELL> m_Cells;
    std::vector<int32_t> m_First; // per square, into m_Cells
    std::vector<uint8_t> m_Count;

    size_t Square(int column, int row) const { return size_t(row) * size_t(m_Columns) + size_t(column); }
};

// The direction of a doorway from its normal (which points into the
// location holding it): 0 from +z, 1 from +x, 2 from -z, 3 from -x; -1 when
// the doorway is not upright enough to walk through.
int PortalDirection(const VECTOR3& normal, bool& offAxis)
{
    static const VECTOR3 axes[4] = {VECTOR3(0, 0, 1), VECTOR3(1, 0, 0), VECTOR3(0, 0, -1), VECTOR3(-1, 0, 0)};
    offAxis = false;
    for (int k = 0; k < 4; ++k)
        if (normal.DistanceSquared(axes[k]) <= PATH_GEN_AXIS_TOLERANCE * PATH_GEN_AXIS_TOLERANCE)
            return k;
    // A slanted doorway takes the nearest axis of its level part; one lying
    // nearly flat (a hatch) leads nowhere a walker can go.
    const float level = std::sqrt(normal.x * normal.x + normal.z * normal.z);
    if (!std::isfinite(level) || level < 0.5f)
        return -1;
    offAxis = true;
    if (std::fabs(normal.z) >= std::fabs(normal.x))
        return normal.z > 0.0f ? 0 : 2;
    return normal.x > 0.0f ? 1 : 3;
}

float PolylineLength(const std::vector<VECTOR3>& points)
{
    float length = 0.0f;
    for (size_t k = 1; k < points.size(); ++k)
        length += PointDistance(points[k], points[k - 1]);
    return length;
}

// The plane of every world polygon as the surface ray takes it: the world's
// own where the polygon names one, else through its first three corners.
// Polygons too short to have a plane keep a zero one; the ray skips them.
std::vector<PLANE> WorldPolygonPlanes(const WORLD* world)
{
    std::vector<PLANE> planes;
    if (!world)
        return planes;
    const int polygonCount = world->m_Polygons.GetCount();
    const int positionCount = world->m_Positions.GetCount();
    planes.resize(size_t(std::max(polygonCount, 0)));
    for (int index = 0; index < polygonCount; ++index)
    {
        const POLYGON_RECORD& polygon = world->m_Polygons[index];
        const int count = polygon.m_VertexCount;
        if (polygon.m_Plane >= 0 && polygon.m_Plane < world->m_Planes.GetCount())
            planes[size_t(index)] = world->m_Planes[polygon.m_Plane];
        else if (count >= 3 && polygon.m_FirstVertex >= 0 && polygon.m_FirstVertex <= positionCount - count)
        {
            const VECTOR3* corners = &world->m_Positions[polygon.m_FirstVertex];
            planes[size_t(index)].FromPoints(corners[0], corners[1], corners[2]);
        }
    }
    return planes;
}
} // namespace

// ---- the surface ray ----

bool PATHFINDER::FindWalkableSurface(WORLD* world, const WORLD_OCTREE_NODE* node, const VECTOR3& start, VECTOR3& end,
                                     VECTOR3& normal, float& bestDistanceSquared, float radius, float minimumNormalY,
                                     const std::vector<PLANE>* planes)
{
    if (!world || !node || !IsFiniteVector(start) || !IsFiniteVector(end))
        return false;
    // Each ray marks the polygons it tests, so one lying in several leaves is
    // tested once. The walk keeps its own stack: its depth is the octree's.
    const int32_t stamp = int32_t(RaiseWorldQueryStamp());
    const VECTOR3 from = start;
    const VECTOR3 to = end;
    const VECTOR3 direction = to - from;
    const int indexCount = int(world->GetOctreeIndices().size());
    const int polygonCount = world->m_Polygons.GetCount();
    const int positionCount = world->m_Positions.GetCount();
    bool found = false;
    // One stack kept for every ray of the thread: a load casts millions.
    thread_local std::vector<const WORLD_OCTREE_NODE*> stack;
    stack.assign(1, node);
    while (!stack.empty())
    {
        const WORLD_OCTREE_NODE* current = stack.back();
        stack.pop_back();
        const VECTOR3 lo(current->m_Min.x - radius, current->m_Min.y, current->m_Min.z - radius);
        const VECTOR3 hi(current->m_Max.x + radius, current->m_Max.y, current->m_Max.z + radius);
        if (!RayMeetsBox(lo, hi, from, direction))
            continue;
        if (current->m_Kind != OCTREE_LEAF)
        {
            for (int k = 7; k >= 0; --k)
                if (current->m_Children[k])
                    stack.push_back(current->m_Children[k]);
            continue;
        }
        for (int k = 0; k < current->m_Count; ++k)
        {
            const int at = current->m_First + k;
            if (at < 0 || at >= indexCount)
                break;
            const int index = world->GetOctreeIndices()[size_t(at)];
            if (index < 0 || index >= polygonCount)
                continue;
            POLYGON_RECORD& polygon = world->m_Polygons[index];
            if (polygon.m_Mark == stamp)
                continue;
            polygon.m_Mark = stamp;
            const int count = polygon.m_VertexCount;
            if (count < 3 || polygon.m_FirstVertex < 0 || polygon.m_FirstVertex > positionCount - count)
                continue;
            const VECTOR3* corners = &world->m_Positions[polygon.m_FirstVertex];
            const VECTOR3& a = corners[0];
            PLANE plane;
            if (polygon.m_Plane >= 0 && polygon.m_Plane < world->m_Planes.GetCount())
                plane = world->m_Planes[polygon.m_Plane];
            else if (planes && size_t(index) < planes->size())
                plane = (*planes)[size_t(index)];
            else
                plane.FromPoints(a, corners[1], corners[2]);
            const float ds = plane.DistanceTo(from);
            const float de = plane.DistanceTo(to);
            if ((ds < 0.0f) == (de < 0.0f) || !(plane.b >= minimumNormalY))
                continue;
            const VECTOR3 hit = from + direction * (ds / (ds - de));
            VECTOR3 probe = hit;
            if (radius != 0.0f)
            {
                // Grid points on a polygon's rim count: the probe moves inward.
                VECTOR3 centroid;
                for (int k = 0; k < count; ++k)
                    centroid += corners[k];
                centroid *= 1.0f / float(count);
                const VECTOR3 inward = centroid - hit;
                const float distance = inward.Length();
                if (distance > 0.0f)
                    probe = hit + inward * (std::min(radius, distance) / distance);
            }
            // Polygons are convex fans about their first corner. The probe,
            // moved inward, may lie on a diagonal between two of the fan's
            // triangles, which is inside the polygon.
            bool inside = count == 3 && IsPointInTriangle(probe, a, corners[1], corners[2]);
            for (int k = 1; count > 3 && k + 1 < count && !inside; ++k)
                inside = PointInTriangleInclusive(probe, a, corners[k], corners[k + 1]);
            if (!inside)
                continue;
            const float distanceSquared = from.DistanceSquared(hit);
            if (distanceSquared < bestDistanceSquared)
            {
                bestDistanceSquared = distanceSquared;
                end = hit;
                normal = plane.GetNormal();
                found = true;
            }
        }
    }
    return found;
}

// ---- cells ----

int PATHFINDER::EvaluateCell(const VECTOR3& p00, const VECTOR3& p10, const VECTOR3& p01, const VECTOR3& p11,
                             WORLD* world, float cellHeight, float walkableDot, float maxStep, float widthScale)
{
    PLANE plane;
    plane.FromPoints(p01, p10, p00);
    if (!(plane.b >= walkableDot))
        return 0;
    if (!(std::fabs(plane.DistanceTo(p11)) <= PATH_GEN_CORNER_TOLERANCE))
        return 0;
    if (world)
    {
        const float highest = std::max({p00.y, p10.y, p01.y, p11.y});
        const VECTOR3 centre((p00.x + p11.x) * 0.5f, highest + cellHeight * 0.5f + maxStep, (p00.z + p11.z) * 0.5f);
        const VECTOR3 radii(PATH_GRID_STEP * widthScale, (cellHeight - maxStep) * 0.5f, PATH_GRID_STEP * widthScale);
        if (world->TestEllipsoid(11, centre, radii, nullptr, nullptr))
            return 0;
    }
    return plane.b < 0.99f ? 2 : 1;
}

void PATHFINDER::FindLargestCellRectangle(PATH_GEN_CELL& cell, int maxSide)
{
    if (cell.m_Kind == 0)
    {
        cell.m_Area = 0;
        return;
    }
    const int32_t kind = cell.m_Kind;
    const int32_t stamp = ++g_CellStamp;
    const int side = std::max(maxSide, 1);
    int32_t bestArea = 1, bestX = 1, bestZ = 1;
    int32_t shortest = PATH_GEN_RUN_START;
    PATH_GEN_CELL* first = &cell;
    for (int i = 0; first && !first->m_Rectangle && first->m_Kind == kind && i < side; ++i)
    {
        // No column can beat the shortest run so far: walking further down
        // changes nothing, and the next column stops where this one did.
        const int32_t reach = std::min<int32_t>(side, shortest);
        // Nor can the columns left grow a larger rectangle than the best.
        if (int64_t(side) * reach <= bestArea)
            break;
        int32_t j = 0;
        for (PATH_GEN_CELL* walk = first; walk && !walk->m_Rectangle && walk->m_Kind == kind && j < reach;
             walk = walk->m_Neighbours[2])
        {
            if (i > 0 && (!walk->m_Neighbours[3] || walk->m_Neighbours[3]->m_Stamp != stamp))
                break;
            walk->m_Stamp = stamp;
            ++j;
        }
        shortest = std::min(shortest, j);
        if (int64_t(i + 1) * shortest > bestArea)
        {
            bestArea = (i + 1) * shortest;
            bestX = i + 1;
            bestZ = shortest;
        }
        first = first->m_Neighbours[1];
    }
    cell.m_Area = bestArea;
    cell.m_CountX = bestX;
    cell.m_CountZ = bestZ;
}

int PATHFINDER::CountNeighbourRectangles(const PATH_GEN_RECTANGLE& rectangle,
                                         std::vector<const PATH_GEN_RECTANGLE*>& neighbours)
{
    neighbours.clear();
    const PATH_GEN_RECTANGLE* previous = nullptr;
    WalkPerimeter(rectangle, [&](int, int32_t, const PATH_GEN_CELL* across, bool) {
        const PATH_GEN_RECTANGLE* other = NeighbourAcross(rectangle, across);
        if (other && other != previous &&
            std::find(neighbours.begin(), neighbours.end(), other) == neighbours.end())
            neighbours.push_back(other);
        previous = other;
    });
    return int(neighbours.size());
}

// ---- the route table ----

void PATHFINDER::CloseRouteTable()
{
    const int n = m_RouteCount;
    if (n <= 0 || m_Routes.size() != size_t(n) * size_t(n))
        return;
    // Distances never fall below 0, so passes settle; the bound only guards
    // against broken tables.
    for (int pass = 0; pass <= n + 1; ++pass)
    {
        bool changed = false;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                const PATH_ROUTE_ENTRY& ji = m_Routes[size_t(j) * size_t(n) + size_t(i)];
                if (ji.m_Distance == -1.0f)
                    continue;
                for (int k = 0; k < n; ++k)
                {
                    const PATH_ROUTE_ENTRY& ik = m_Routes[size_t(i) * size_t(n) + size_t(k)];
                    if (ik.m_Distance == -1.0f)
                        continue;
                    PATH_ROUTE_ENTRY& jk = m_Routes[size_t(j) * size_t(n) + size_t(k)];
                    const float sum = ji.m_Distance + ik.m_Distance;
                    if (jk.m_Distance == -1.0f || jk.m_Distance > sum)
                    {
                        jk.m_Distance = sum;
                        jk.m_Next = ji.m_Next;
                        changed = true;
                    }
                }
            }
        if (!changed)
            return;
    }
}

// ---- generation ----

namespace
{

// Everything generation builds for one location before it becomes sectors.
class LOCATION_BUILD
{
public:
    LOCATION_BUILD(WORLD* world, const std::vector<PLANE>& planes, const PATH_LOCATION_INFO& info, bool debug,
                   POINT_LIST* lists)
        : m_World(world), m_Planes(planes), m_Info(info), m_Debug(debug), m_Lists(lists)
    {
        m_MinX = info.m_BoxMin.x;
        m_MinZ = info.m_BoxMin.z;
        m_Columns = int(float(info.m_BoxMax.x - info.m_BoxMin.x) * PATH_CELLS_PER_METRE);
        m_Rows = int(float(info.m_BoxMax.z - info.m_BoxMin.z) * PATH_CELLS_PER_METRE);
        m_Columns = std::max(m_Columns, 0);
        m_Rows = std::max(m_Rows, 0);
    }

    // Sample, form cells, clear under the plates, merge and discard; false
    // when storage ran out (nothing is made of the location).
    bool BuildRectangles(const std::vector<PATH_BOX>& plates);
    // The sectors and their links into the location.
    void MakeSectors(PATH_LOCATION& location);

private:
    float X(int column) const { return m_MinX + PATH_GRID_STEP * float(column); }
    float Z(int row) const { return m_MinZ + PATH_GRID_STEP * float(row); }
    void SampleColumns(std::vector<float>& heights, std::vector<int32_t>& first, std::vector<uint8_t>& counts);
    void MakeCells(const std::vector<float>& heights, const std::vector<int32_t>& first,
                   const std::vector<uint8_t>& counts);
    void JoinCells();
    void ClearUnderPlates(const std::vector<PATH_BOX>& plates);
    void MergeCells();
    void DiscardRectangles();
    void MakePlanes();
    void MakeEdges();

    WORLD* m_World;
    // Every world polygon's plane, worked out once for all the rays.
    const std::vector<PLANE>& m_Planes;
    const PATH_LOCATION_INFO& m_Info;
    bool m_Debug;
    POINT_LIST* m_Lists;
    float m_MinX = 0.0f;
    float m_MinZ = 0.0f;
    int m_Columns = 0; // squares along x (I)
    int m_Rows = 0;    // squares along z (H)
    CELL_GRID m_Grid;
    int64_t m_Walkable = 0;
    std::vector<std::unique_ptr<PATH_GEN_RECTANGLE>> m_Rectangles;
};

void LOCATION_BUILD::SampleColumns(std::vector<float>& heights, std::vector<int32_t>& first,
                                   std::vector<uint8_t>& counts)
{
    const int across = m_Columns + 1, deep = m_Rows + 1;
    first.assign(size_t(across) * size_t(deep), 0);
    counts.assign(size_t(across) * size_t(deep), 0);
    const WORLD_OCTREE_NODE* root = m_World ? m_World->GetOctreeRoot() : nullptr;
    for (int j = 0; j < deep; ++j)
        for (int i = 0; i < across; ++i)
        {
            const size_t point = size_t(j) * size_t(across) + size_t(i);
            first[point] = int32_t(heights.size());
            if (!root)
                continue;
            const float x = X(i), z = Z(j);
            VECTOR3 start(x, PATH_GEN_RAY_TOP, z);
            while (counts[point] < PATH_GEN_MAX_LAYERS)
            {
                VECTOR3 end(x, -PATH_GEN_RAY_TOP, z), normal;
                float best = FLT_MAX;
                if (!PATHFINDER::FindWalkableSurface(m_World, root, start, end, normal, best, PATH_GEN_RAY_RADIUS,
                                                     m_Info.m_WalkableDot, &m_Planes))
                    break;
                heights.push_back(end.y);
                ++counts[point];
                if (m_Debug)
                    AddLine(m_Lists[PATH_DEBUG_HEIGHTS], end, end + VECTOR3(0, 0.1f, 0));
                start = VECTOR3(x, end.y - PATH_GEN_RAY_RADIUS, z);
            }
        }
}

void LOCATION_BUILD::MakeCells(const std::vector<float>& heights, const std::vector<int32_t>& first,
                               const std::vector<uint8_t>& counts)
{
    const int across = m_Columns + 1;
    m_Grid.m_Columns = m_Columns;
    m_Grid.m_Rows = m_Rows;
    m_Grid.m_First.assign(size_t(m_Columns) * size_t(m_Rows), 0);
    m_Grid.m_Count.assign(size_t(m_Columns) * size_t(m_Rows), 0);
    for (int j = 0; j < m_Rows; ++j)
        for (int i = 0; i < m_Columns; ++i)
        {
            const size_t square = m_Grid.Square(i, j);
            m_Grid.m_First[square] = int32_t(m_Grid.m_Cells.size());
            const size_t c00 = size_t(j) * size_t(across) + size_t(i), c10 = c00 + 1, c01 = c00 + size_t(across),
                         c11 = c01 + 1;
            const float x = X(i), z = Z(j), x1 = X(i + 1), z1 = Z(j + 1);
            uint8_t made = 0;
            for (int a = 0; a < counts[c00] && made < PATH_GEN_MAX_CELLS_PER_SQUARE; ++a)
                for (int b = 0; b < counts[c10] && made < PATH_GEN_MAX_CELLS_PER_SQUARE; ++b)
                    for (int c = 0; c < counts[c01] && made < PATH_GEN_MAX_CELLS_PER_SQUARE; ++c)
                        for (int d = 0; d < counts[c11] && made < PATH_GEN_MAX_CELLS_PER_SQUARE; ++d)
                        {
                            const VECTOR3 p00(x, heights[size_t(first[c00] + a)], z);
                            const VECTOR3 p10(x1, heights[size_t(first[c10] + b)], z);
                            const VECTOR3 p01(x, heights[size_t(first[c01] + c)], z1);
                            const VECTOR3 p11(x1, heights[size_t(first[c11] + d)], z1);
                            const int kind =
                                PATHFINDER::EvaluateCell(p00, p10, p01, p11, m_World, m_Info.m_CellHeight,
                                                         m_Info.m_WalkableDot, m_Info.m_MaxStep,
                                                         m_Info.m_CellWidthScale);
                            if (kind == 0)
                                continue;
                            PATH_GEN_CELL cell;
                            cell.m_H00 = p00.y;
                            cell.m_H10 = p10.y;
                            cell.m_H01 = p01.y;
                            cell.m_H11 = p11.y;
                            cell.m_Kind = kind;
                            cell.m_Square = int32_t(square);
                            m_Grid.m_Cells.push_back(cell);
                            ++made;
                            ++m_Walkable;
                            if (m_Debug)
                                AddOutline(m_Lists[PATH_DEBUG_CELLS], p00, p10, p11, p01);
                        }
            m_Grid.m_Count[square] = made;
        }
}

void LOCATION_BUILD::JoinCells()
{
    for (int j = 0; j < m_Rows; ++j)
        for (int i = 0; i < m_Columns; ++i)
        {
            const size_t square = m_Grid.Square(i, j);
            for (int k = 0; k < m_Grid.m_Count[square]; ++k)
            {
                PATH_GEN_CELL& r = m_Grid.m_Cells[size_t(m_Grid.m_First[square] + k)];
                const VECTOR3 centre = CellCentre(r, X(i), Z(j));
                if (i + 1 < m_Columns)
                {
                    const size_t next = m_Grid.Square(i + 1, j);
                    for (int m = 0; m < m_Grid.m_Count[next]; ++m)
                    {
                        PATH_GEN_CELL& s = m_Grid.m_Cells[size_t(m_Grid.m_First[next] + m)];
                        if (std::fabs(s.m_H00 - r.m_H10) <= PATH_GEN_HEIGHT_MATCH && !s.m_Neighbours[3])
                        {
                            r.m_Neighbours[1] = &s;
                            s.m_Neighbours[3] = &r;
                            if (m_Debug)
                                AddLine(m_Lists[PATH_DEBUG_ADJACENCIES], centre, CellCentre(s, X(i + 1), Z(j)));
                            break;
                        }
                    }
                }
                if (j + 1 < m_Rows)
                {
                    const size_t next = m_Grid.Square(i, j + 1);
                    for (int m = 0; m < m_Grid.m_Count[next]; ++m)
                    {
                        PATH_GEN_CELL& s = m_Grid.m_Cells[size_t(m_Grid.m_First[next] + m)];
                        if (std::fabs(s.m_H00 - r.m_H01) <= PATH_GEN_HEIGHT_MATCH && !s.m_Neighbours[0])
                        {
                            r.m_Neighbours[2] = &s;
                            s.m_Neighbours[0] = &r;
                            if (m_Debug)
                                AddLine(m_Lists[PATH_DEBUG_ADJACENCIES], centre, CellCentre(s, X(i), Z(j + 1)));
                            break;
                        }
                    }
                }
            }
        }
}

void LOCATION_BUILD::ClearUnderPlates(const std::vector<PATH_BOX>& plates)
{
    const float reach = m_Info.m_CellHeight * 0.5f;
    for (const PATH_BOX& box : plates)
    {
        if (!IsFiniteVector(box.m_Min) || !IsFiniteVector(box.m_Max))
            continue;
        // In doubles: a box far outside the location must not overflow an int.
        const auto clampIndex = [](double value, int limit) {
            return int(std::clamp(value, 0.0, double(limit)));
        };
        const int c0 = clampIndex(std::floor((double(box.m_Min.x) - m_MinX) * PATH_CELLS_PER_METRE), m_Columns);
        const int c1 = clampIndex(std::ceil((double(box.m_Max.x) - m_MinX) * PATH_CELLS_PER_METRE), m_Columns);
        const int r0 = clampIndex(std::floor((double(box.m_Min.z) - m_MinZ) * PATH_CELLS_PER_METRE), m_Rows);
        const int r1 = clampIndex(std::ceil((double(box.m_Max.z) - m_MinZ) * PATH_CELLS_PER_METRE), m_Rows);
        for (int j = r0; j < r1; ++j)
            for (int i = c0; i < c1; ++i)
            {
                const size_t square = m_Grid.Square(i, j);
                for (int k = 0; k < m_Grid.m_Count[square]; ++k)
                {
                    PATH_GEN_CELL& cell = m_Grid.m_Cells[size_t(m_Grid.m_First[square] + k)];
                    if (cell.m_Kind != 0 && std::fabs(cell.m_H00) <= reach)
                    {
                        cell.m_Kind = 0;
                        --m_Walkable;
                    }
                }
            }
    }
}

void LOCATION_BUILD::MergeCells()
{
    // The greedy merge takes, each time, the unmerged cell with the largest
    // rectangle, the first in scan order on equal areas. Cells are stored in
    // scan order, and a cell's rectangle only shrinks as others merge, so a
    // heap of (area, index) with stale entries re-measured when met gives the
    // same choice as measuring every cell each time, without that being
    // quadratic in a large location. Only cells whose reach (max side
    // columns and rows toward +x and +z) meets a new rectangle go stale.
    const int side = std::max(m_Info.m_MaxSector, 1);
    using ENTRY = std::pair<int32_t, int64_t>; // area, minus the cell index
    std::priority_queue<ENTRY> heap;
    std::vector<uint8_t> stale(m_Grid.m_Cells.size(), 0);
    for (size_t index = 0; index < m_Grid.m_Cells.size(); ++index)
    {
        PATH_GEN_CELL& cell = m_Grid.m_Cells[index];
        PATHFINDER::FindLargestCellRectangle(cell, side);
        if (cell.m_Area > 0)
            heap.emplace(cell.m_Area, -int64_t(index));
    }
    while (m_Walkable > 0)
    {
        PATH_GEN_CELL* best = nullptr;
        while (!heap.empty())
        {
            const ENTRY top = heap.top();
            heap.pop();
            const size_t index = size_t(-top.second);
            PATH_GEN_CELL& cell = m_Grid.m_Cells[index];
            if (cell.m_Rectangle)
                continue;
            if (stale[index])
            {
                stale[index] = 0;
                PATHFINDER::FindLargestCellRectangle(cell, side);
                if (cell.m_Area > 0)
                    heap.emplace(cell.m_Area, -int64_t(index));
                continue;
            }
            if (top.first != cell.m_Area)
                continue; // an older entry of a cell measured again since
            best = &cell;
            break;
        }
        if (!best)
        {
            APP_FRAME::ReportError("Error generating pathfinding data for location \"%s\"\nNo sectors were produced\n",
                                   m_Info.m_Name.c_str());
            return;
        }
        auto rectangle = std::make_unique<PATH_GEN_RECTANGLE>();
        rectangle->m_Start = best;
        rectangle->m_Row = best->m_Square / std::max(m_Columns, 1);
        rectangle->m_Column = best->m_Square % std::max(m_Columns, 1);
        rectangle->m_CountX = best->m_CountX;
        rectangle->m_CountZ = best->m_CountZ;
        // Every pass marks at least the start cell, so the loop ends even
        // were the cells to disagree with the counts.
        int64_t marked = 0;
        PATH_GEN_CELL* rowStart = best;
        for (int r = 0; r < rectangle->m_CountZ && rowStart; ++r, rowStart = rowStart->m_Neighbours[2])
        {
            PATH_GEN_CELL* cell = rowStart;
            for (int c = 0; c < rectangle->m_CountX && cell; ++c, cell = cell->m_Neighbours[1])
                if (!cell->m_Rectangle)
                {
                    cell->m_Rectangle = rectangle.get();
                    ++marked;
                }
        }
        m_Walkable -= std::max<int64_t>(marked, 1);
        const int c0 = std::max(rectangle->m_Column - side + 1, 0);
        const int c1 = std::min(rectangle->m_Column + rectangle->m_CountX, m_Columns);
        const int r0 = std::max(rectangle->m_Row - side + 1, 0);
        const int r1 = std::min(rectangle->m_Row + rectangle->m_CountZ, m_Rows);
        // A cell whose measured rectangle misses the new one keeps it whole,
        // and with it the same measure: only the others are measured again.
        for (int j = r0; j < r1; ++j)
            for (int i = c0; i < c1; ++i)
            {
                const size_t square = m_Grid.Square(i, j);
                for (int k = 0; k < m_Grid.m_Count[square]; ++k)
                {
                    const size_t index = size_t(m_Grid.m_First[square] + k);
                    const PATH_GEN_CELL& cell = m_Grid.m_Cells[index];
                    if (i + cell.m_CountX > rectangle->m_Column && j + cell.m_CountZ > rectangle->m_Row)
                        stale[index] = 1;
                }
            }
        m_Rectangles.push_back(std::move(rectangle));
    }
}

void LOCATION_BUILD::DiscardRectangles()
{
    std::vector<const PATH_GEN_RECTANGLE*> neighbours;
    for (const auto& rectangle : m_Rectangles)
    {
        if (rectangle->IsDiscarded())
            continue;
        const int count = PATHFINDER::CountNeighbourRectangles(*rectangle, neighbours);
        const bool single = rectangle->m_CountX == 1 && rectangle->m_CountZ == 1 && count <= 1;
        const bool smallAlone = count == 0 && rectangle->m_CountX <= 4 && rectangle->m_CountZ <= 4;
        if (single || smallAlone)
            rectangle->m_Flags |= PATH_GEN_DISCARDED;
    }
}

void LOCATION_BUILD::MakePlanes()
{
    for (const auto& rectangle : m_Rectangles)
    {
        if (rectangle->IsDiscarded())
            continue;
        PATH_GEN_RECTANGLE& r = *rectangle;
        const float x0 = X(r.m_Column), z0 = Z(r.m_Row);
        const float x1 = x0 + float(r.m_CountX) * PATH_GRID_STEP, z1 = z0 + float(r.m_CountZ) * PATH_GRID_STEP;
        const auto walk = [&r](PATH_GEN_CELL* cell, int side) {
            for (PATH_GEN_CELL* next = cell->m_Neighbours[side]; next && next->m_Rectangle == &r;
                 next = cell->m_Neighbours[side])
                cell = next;
            return cell;
        };
        PATH_GEN_CELL* rowEnd = walk(r.m_Start, 1);
        PATH_GEN_CELL* farCorner = walk(rowEnd, 2);
        PATH_GEN_CELL* columnEnd = walk(r.m_Start, 2);
        const VECTOR3 p0(x0 + 0.01f, r.m_Start->m_H00 + 0.01f, z0 + 0.01f);
        const VECTOR3 p1(x1 - 0.01f, rowEnd->m_H10 + 0.01f, z0 + 0.01f);
        const VECTOR3 p2(x1 - 0.01f, farCorner->m_H11 + 0.01f, z1 - 0.01f);
        r.m_Plane.FromPoints(p0, p1, p2);
        if (m_Debug)
            AddOutline(m_Lists[PATH_DEBUG_OUTLINES], p0, p1, p2,
                       VECTOR3(x0 + 0.01f, columnEnd->m_H01 + 0.01f, z1 - 0.01f));
    }
}

void LOCATION_BUILD::MakeEdges()
{
    for (const auto& rectangle : m_Rectangles)
    {
        if (rectangle->IsDiscarded())
            continue;
        PATH_GEN_RECTANGLE& r = *rectangle;
        PATH_GEN_RECTANGLE* previous = nullptr;
        bool open = false;
        WalkPerimeter(r, [&](int pass, int32_t index, const PATH_GEN_CELL* across, bool passStart) {
            if (passStart)
            {
                previous = nullptr;
                open = false;
            }
            PATH_GEN_RECTANGLE* other = NeighbourAcross(r, across);
            if (!other)
            {
                previous = nullptr;
                open = false;
                return;
            }
            if (open && other == previous)
                r.m_Edges.back().m_Last = index;
            else
            {
                PATH_GEN_EDGE edge;
                edge.m_Neighbour = other;
                edge.m_First = edge.m_Last = index;
                edge.m_Direction = pass;
                r.m_Edges.push_back(edge);
                open = true;
            }
            previous = other;
        });
        for (PATH_GEN_EDGE& edge : r.m_Edges)
        {
            if (edge.m_First > edge.m_Last)
                std::swap(edge.m_First, edge.m_Last);
            const int32_t span = edge.m_Last - edge.m_First;
            const int column = r.m_Column + edge.m_First % r.m_CountX;
            const int row = r.m_Row + edge.m_First / r.m_CountX;
            edge.m_X0 = X(column);
            edge.m_Z0 = Z(row);
            edge.m_X1 = edge.m_X0 + float(span % r.m_CountX + 1) * PATH_GRID_STEP;
            edge.m_Z1 = edge.m_Z0 + float(span / r.m_CountX + 1) * PATH_GRID_STEP;
            if (m_Debug)
                AddRectangleOnPlane(m_Lists[PATH_DEBUG_CROSSINGS], r.m_Plane, edge.m_X0, edge.m_Z0, edge.m_X1,
                                    edge.m_Z1);
        }
    }
}

bool LOCATION_BUILD::BuildRectangles(const std::vector<PATH_BOX>& plates)
{
    try
    {
        {
            std::vector<float> heights;
            std::vector<int32_t> first;
            std::vector<uint8_t> counts;
            SampleColumns(heights, first, counts);
            MakeCells(heights, first, counts);
        } // the columns go here
        JoinCells();
        ClearUnderPlates(plates);
        MergeCells();
        DiscardRectangles();
        MakePlanes();
        MakeEdges();
    }
    catch (const std::bad_alloc&)
    {
        LogMessage("Location \"%s\": out of memory while making its pathfinding data", m_Info.m_Name.c_str());
        m_Rectangles.clear();
        return false;
    }
    return true;
}

void LOCATION_BUILD::MakeSectors(PATH_LOCATION& location)
{
    for (const auto& rectangle : m_Rectangles)
    {
        if (rectangle->IsDiscarded())
            continue;
        const float x0 = X(rectangle->m_Column), z0 = Z(rectangle->m_Row);
        auto sector = std::make_unique<PATH_SECTOR>(x0, z0, x0 + float(rectangle->m_CountX) * PATH_GRID_STEP,
                                                    z0 + float(rectangle->m_CountZ) * PATH_GRID_STEP);
        sector->m_Flags = PATH_AREA_REFRESHABLE;
        sector->m_Plane = rectangle->m_Plane;
        rectangle->m_Sector = location.AddSector(std::move(sector));
    }
    for (const auto& rectangle : m_Rectangles)
    {
        if (!rectangle->m_Sector)
            continue;
        for (const PATH_GEN_EDGE& edge : rectangle->m_Edges)
        {
            if (!edge.m_Neighbour || !edge.m_Neighbour->m_Sector)
                continue;
            auto link = std::make_unique<PATH_SECTOR_LINK>(edge.m_X0, edge.m_Z0, edge.m_X1, edge.m_Z1);
            link->m_Flags = edge.m_Direction;
            link->m_Other = edge.m_Neighbour->m_Sector;
            rectangle->m_Sector->AddLink(std::move(link));
        }
    }
    for (const auto& sector : location.m_Sectors)
        for (const auto& link : sector->m_Links)
        {
            if (link->m_Twin || !link->m_Other)
                continue;
            for (const auto& back : link->m_Other->m_Links)
                if (back->m_Other == sector.get() && !back->m_Twin)
                {
                    link->m_Twin = back.get();
                    back->m_Twin = link.get();
                    break;
                }
        }
}

} // namespace

bool PATHFINDER::GenerateSectors()
{
    if (m_SkipGeneration)
    {
        m_SkipGeneration = false;
        return true;
    }
    const bool debug = m_RecordDebug || ReadDebugOptions();
    Clear();
    WORLD* world = GetWorld();
    const int locationCount = m_Source ? std::min(m_Source->GetLocationCount(), PATH_MAX_LOCATIONS) : 0;
    if (m_Source && m_Source->GetLocationCount() > PATH_MAX_LOCATIONS)
        LogMessage("Pathfinding: only the first %d of %d locations get sectors", PATH_MAX_LOCATIONS,
                   m_Source->GetLocationCount());

    std::vector<PATH_BOX> plates;
    std::vector<std::string> names;
    const std::vector<PLANE> planes = WorldPolygonPlanes(world);
    for (int index = 0; index < locationCount; ++index)
    {
        PATH_LOCATION_INFO info;
        const bool known = m_Source->GetLocationInfo(index, info);
        names.push_back(known ? info.m_Name : std::string());
        auto location = std::make_unique<PATH_LOCATION>();
        if (known && info.m_Valid && CheckPathLocationInfo(info))
        {
            location->m_MinX = info.m_BoxMin.x;
            location->m_MinZ = info.m_BoxMin.z;
            location->m_MaxX = info.m_BoxMax.x;
            location->m_MaxZ = info.m_BoxMax.z;
            m_Source->GetBlankingPlates(index, plates);
            LOCATION_BUILD build(world, planes, info, debug, m_DebugLists);
            if (build.BuildRectangles(plates))
                build.MakeSectors(*location);
        }
        AddLocation(std::move(location));
    }

    MakeExitLinks(debug, names);
    MeasureExitDistances();
    return MakeRouteTable();
}

void PATHFINDER::MakeExitLinks(bool debug, const std::vector<std::string>& names)
{
    WORLD* world = GetWorld();
    if (!world)
        return;
    const int count = std::min(GetLocationCount(), world->m_Sections.GetCount());
    for (int index = 0; index < count; ++index)
    {
        PATH_LOCATION* location = GetLocation(index);
        const WORLD_SECTION* section = world->m_Sections[index];
        if (!section)
            continue;
        for (const WORLD_PORTAL* portal : section->m_Portals)
        {
            if (!portal || portal->m_Beyond < 0 || portal->m_Beyond >= GetLocationCount() || portal->m_Points.empty())
                continue;
            if (int(m_ExitLinks.size()) >= PATH_GEN_MAX_EXITS)
            {
                LogMessage("Pathfinding: more than %d doorways; those from location \"%s\" on are not walked through",
                           PATH_GEN_MAX_EXITS, names[size_t(index)].c_str());
                return;
            }
            PATH_LOCATION* beyond = GetLocation(portal->m_Beyond);
            VECTOR3 centre(0, 0, 0);
            for (const VECTOR3& point : portal->m_Points)
                centre += point;
            centre = centre * (1.0f / float(portal->m_Points.size()));
            const VECTOR3 normal = portal->m_Plane.GetNormal();
            if (!IsFiniteVector(centre) || !IsFiniteVector(normal))
                continue;
            bool offAxis = false;
            const int direction = PortalDirection(normal, offAxis);
            if (direction < 0)
            {
                LogMessage("Location \"%s\": a doorway lies too flat to walk through; it gets no exit",
                           names[size_t(index)].c_str());
                continue;
            }
            if (offAxis)
                LogMessage("Location \"%s\": a doorway does not face along an axis; it is taken as facing the "
                           "nearest one",
                           names[size_t(index)].c_str());
            const int nearIndex = location->FindSectorAt(centre + normal * 0.125f);
            const int farIndex = beyond->FindSectorAt(centre - normal * 0.125f);
            if (nearIndex < 0 || farIndex < 0)
                continue;
            PATH_SECTOR* nearSector = location->m_Sectors[size_t(nearIndex)].get();
            auto exit = std::make_unique<PATH_EXIT_LINK>(nearSector->m_X0, nearSector->m_Z0, nearSector->m_X1,
                                                         nearSector->m_Z1);
            int linkDirection = 0;
            switch (direction)
            {
            case 0:
                exit->m_Z1 = exit->m_Z0 + PATH_GRID_STEP;
                linkDirection = PATH_DIRECTION_MINUS_Z;
                break;
            case 1:
                exit->m_X1 = exit->m_X0 + PATH_GRID_STEP;
                linkDirection = PATH_DIRECTION_MINUS_X;
                break;
            case 2:
                exit->m_Z0 = exit->m_Z1 - PATH_GRID_STEP;
                linkDirection = PATH_DIRECTION_PLUS_Z;
                break;
            default:
                exit->m_X0 = exit->m_X1 - PATH_GRID_STEP;
                linkDirection = PATH_DIRECTION_PLUS_X;
                break;
            }
            exit->m_Flags = linkDirection | PATH_LINK_EXIT;
            exit->m_Other = beyond->m_Sectors[size_t(farIndex)].get();
            exit->m_OtherLocation = beyond;
            auto* added = static_cast<PATH_EXIT_LINK*>(nearSector->AddLink(std::move(exit)));
            location->AddExit(added);
            AddExitLink(added);
            if (debug)
                AddRectangleOnPlane(m_DebugLists[PATH_DEBUG_CROSSINGS], nearSector->m_Plane, added->m_X0,
                                    added->m_Z0, added->m_X1, added->m_Z1);
        }
    }

    // Twins: each exit pairs with the first unpaired exit leading back into
    // its sector, and both are cut to their common stretch of boundary.
    for (const auto& location : m_Locations)
        for (PATH_EXIT_LINK* exit : location->m_Exits)
        {
            if (exit->m_Twin || !exit->m_OtherLocation)
                continue;
            for (PATH_EXIT_LINK* back : exit->m_OtherLocation->m_Exits)
            {
                if (back == exit || back->m_Twin || back->m_Other != exit->m_Owner)
                    continue;
                exit->m_Twin = back;
                back->m_Twin = exit;
                const bool alongZ =
                    std::fabs(exit->m_X0 - back->m_X1) <= 0.01f || std::fabs(back->m_X0 - exit->m_X1) <= 0.01f;
                float& a0 = alongZ ? exit->m_Z0 : exit->m_X0;
                float& a1 = alongZ ? exit->m_Z1 : exit->m_X1;
                float& b0 = alongZ ? back->m_Z0 : back->m_X0;
                float& b1 = alongZ ? back->m_Z1 : back->m_X1;
                const float low = std::max(a0, b0), high = std::min(a1, b1);
                // Strips that do not meet keep their own extent rather than
                // turn inside out.
                if (low < high)
                {
                    a0 = b0 = low;
                    a1 = b1 = high;
                }
                break;
            }
        }
}

void PATHFINDER::MeasureExitDistances()
{
    for (const auto& location : m_Locations)
        if (!MeasureExitDistancesFromExits(*location))
            MeasureExitDistancesBySector(*location);
}

bool PATHFINDER::MeasureExitDistancesFromExits(PATH_LOCATION& location)
{
    // The sectors are measured as the world made them: objects come into
    // them later, and each search brings the sectors it reaches up to date
    // then. A sector already divided into sub-cells leaves the measuring to
    // a search from each sector, which walks sub-cells.
    const size_t count = location.m_Sectors.size();
    std::unordered_map<const PATH_AREA*, size_t> indices;
    indices.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        PATH_SECTOR* sector = location.m_Sectors[i].get();
        if (sector->IsSubdivided())
            return false;
        indices.emplace(sector, i);
    }
    location.ResetSearchMarks(PATH_RESET_ALL);

    // The steps into each sector: from which sector, over which of its
    // links, at the cost a search gives the step (centre to centre).
    struct STEP
    {
        size_t m_From;
        PATH_SECTOR_LINK* m_Link;
        float m_Cost;
    };
    std::vector<std::vector<STEP>> into(count);
    for (size_t i = 0; i < count; ++i)
        for (const auto& owned : location.m_Sectors[i]->m_Links)
        {
            PATH_SECTOR_LINK* link = owned.get();
            if (link->IsBlocked() || link->IsExit() || !link->m_Other)
                continue;
            const auto found = indices.find(link->m_Other);
            if (found == indices.end())
                continue;
            into[found->second].push_back(
                {i, link, PointDistance(location.m_Sectors[i]->GetCentrePoint(), link->m_Other->GetCentrePoint())});
        }

    // For each exit one search runs backwards from the sectors that hold the
    // point a search from a sector heads for, and reaches every sector by
    // its cheapest way there; each sector's distance is then the length of
    // its way through the crossings. A search from every sector to every
    // exit would find the same cheapest ways at a cost that grows with the
    // square of the sectors.
    using ENTRY = std::pair<float, size_t>;
    std::vector<float> cost(count);
    std::vector<PATH_SECTOR_LINK*> next(count);
    std::vector<float> onward(count);
    std::vector<bool> settled(count);
    const VECTOR3 noExtents(0, 0, 0);
    for (size_t e = 0; e < location.m_Exits.size(); ++e)
    {
        PATH_EXIT_LINK* exit = location.m_Exits[e];
        std::fill(cost.begin(), cost.end(), FLT_MAX);
        std::fill(next.begin(), next.end(), nullptr);
        std::fill(onward.begin(), onward.end(), 0.0f);
        std::fill(settled.begin(), settled.end(), false);
        std::priority_queue<ENTRY, std::vector<ENTRY>, std::greater<ENTRY>> open;
        const VECTOR3 crossing = exit->GetCentrePoint();
        if (exit->m_Owner)
        {
            const VECTOR3 goal = exit->m_Owner->GetCentrePoint();
            for (size_t i = 0; i < count; ++i)
            {
                VECTOR3 clamped;
                if (ClampToArea(location.m_Sectors[i].get(), goal, noExtents, clamped) &&
                    clamped.DistanceSquared(goal) <= 0.0f)
                {
                    cost[i] = 0.0f;
                    open.push({0.0f, i});
                }
            }
        }
        while (!open.empty())
        {
            const auto [reached, i] = open.top();
            open.pop();
            if (settled[i] || reached > cost[i])
                continue;
            settled[i] = true;
            ++m_SearchSteps;
            // The way on from this sector's first crossing to the exit's:
            // the sector it leads to was settled before it.
            if (PATH_SECTOR_LINK* link = next[i])
            {
                const size_t j = indices.find(link->m_Other)->second;
                const VECTOR3 after = next[j] ? next[j]->GetCentrePoint() : crossing;
                onward[i] = PointDistance(link->GetCentrePoint(), after) + onward[j];
            }
            for (const STEP& step : into[i])
            {
                const float through = reached + step.m_Cost;
                if (settled[step.m_From] || through >= cost[step.m_From])
                    continue;
                cost[step.m_From] = through;
                next[step.m_From] = step.m_Link;
                open.push({through, step.m_From});
            }
        }
        for (size_t i = 0; i < count; ++i)
        {
            PATH_SECTOR* sector = location.m_Sectors[i].get();
            const VECTOR3 centre = sector->GetCentrePoint();
            float distance = -1.0f;
            if (exit->m_Owner == sector || (settled[i] && !next[i]))
                distance = PointDistance(centre, crossing);
            else if (settled[i])
                distance = PointDistance(centre, next[i]->GetCentrePoint()) + onward[i];
            if (!sector->SetExitDistance(int(e), distance))
                LogMessage("Pathfinding: no room for the distance to exit %d", int(e));
        }
    }
    return true;
}

void PATHFINDER::MeasureExitDistancesBySector(PATH_LOCATION& location)
{
    std::vector<PATH_SECTOR_LINK*> path;
    std::vector<VECTOR3> points;
    const int exits = int(location.m_Exits.size());
    // Every sector searches toward the same point of each exit: its nearest
    // walkable area is found once, by the first search that needs it (the
    // lookup refreshes the sectors it weighs, as that search would), not once
    // per sector, or the work would grow with the square of the sectors.
    std::vector<PATH_AREA*> targets(size_t(exits), nullptr);
    std::vector<bool> looked(size_t(exits), false);
    for (const auto& sector : location.m_Sectors)
        for (int e = 0; e < exits; ++e)
        {
            PATH_EXIT_LINK* exit = location.m_Exits[size_t(e)];
            float distance = -1.0f;
            if (exit->m_Owner && exit->m_Owner != sector.get() && !looked[size_t(e)])
            {
                looked[size_t(e)] = true;
                VECTOR3 spot;
                FindNearestWalkablePoint(exit->m_Owner->GetCentrePoint(), VECTOR3(0, 0, 0), spot,
                                         &targets[size_t(e)]);
            }
            if (exit->m_Owner == sector.get())
                distance = PointDistance(sector->GetCentrePoint(), exit->GetCentrePoint());
            else if (exit->m_Owner && targets[size_t(e)])
            {
                location.ResetSearchMarks(PATH_RESET_ALL);
                float reach = 0.0f;
                path.clear();
                if (SearchToward(sector.get(), exit->m_Owner->GetCentrePoint(), targets[size_t(e)], path, reach,
                                 false))
                {
                    points.clear();
                    points.push_back(sector->GetCentrePoint());
                    for (const PATH_SECTOR_LINK* link : path)
                        points.push_back(link->GetCentrePoint());
                    points.push_back(exit->GetCentrePoint());
                    distance = PolylineLength(points);
                }
            }
            if (!sector->SetExitDistance(e, distance))
                LogMessage("Pathfinding: no room for the distance to exit %d", e);
        }
}

bool PATHFINDER::MakeRouteTable()
{
    const int n = int(m_ExitLinks.size());
    if (!AllocateRouteTable(n))
    {
        APP_FRAME::ReportError("Error generating pathfinding data\nThe route table for %d exits could not be made\n",
                               n);
        return false;
    }
    for (int l = 0; l < n; ++l)
    {
        const PATH_EXIT_LINK* from = m_ExitLinks[size_t(l)];
        PATH_SECTOR* sector = from->m_Owner ? from->m_Owner->GetSector() : nullptr;
        for (int m = 0; m < n; ++m)
        {
            const PATH_EXIT_LINK* to = m_ExitLinks[size_t(m)];
            PATH_ROUTE_ENTRY* entry = GetRoute(l, m);
            entry->m_Next = m;
            if (l == m || from->m_Twin == to)
            {
                entry->m_Distance = 0.0f;
                continue;
            }
            entry->m_Distance = -1.0f;
            if (!sector)
                continue;
            const PATH_SECTOR* toOwner = to->m_Owner ? to->m_Owner->GetSector() : nullptr;
            const auto* twin = static_cast<const PATH_EXIT_LINK*>(to->m_Twin);
            const PATH_SECTOR* twinOwner = twin && twin->m_Owner ? twin->m_Owner->GetSector() : nullptr;
            if (toOwner && sector->m_Location == toOwner->m_Location)
                entry->m_Distance = sector->GetExitDistance(to->m_ExitIndex);
            else if (twinOwner && sector->m_Location == twinOwner->m_Location)
                entry->m_Distance = sector->GetExitDistance(twin->m_ExitIndex);
        }
    }
    CloseRouteTable();
    return true;
}
