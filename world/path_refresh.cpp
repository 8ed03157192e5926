// Sector obstacle refresh: the objects standing in a sector block cells of a
// 0.25 m grid laid over it; the free cells are covered with the largest
// rectangles (sub-cells), linked to each other and to the sector's
// neighbours, and searches walk through those instead of the sector.

#include "world/pathfinder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "world/world.h"

// One cell of a sector's obstacle grid (working storage of one refresh).
struct PATH_GRID_CELL
{
    int32_t m_Flags = 0;
    int32_t m_Area = 0;
    int32_t m_CountX = 0;
    int32_t m_CountZ = 0;
    int32_t m_Stamp = 0;
    int32_t m_Record = -1; // the sub-cell record it was merged into
};

namespace
{
enum : int32_t
{
    GRID_MINUS_Z = 0x01, // has a free neighbour toward -z
    GRID_PLUS_X = 0x02,
    GRID_PLUS_Z = 0x04,
    GRID_MINUS_X = 0x08,
    GRID_BLOCKED = 0x10, // a blocked cell is exactly this
    GRID_MERGED = 0x20,
};

// The shortest run starts 27 bits wide.
constexpr int32_t GRID_LONGEST_RUN = 0x7FFFFFF;
constexpr float GRID_CELL_HALF = 0.125f;
// Objects count when some of them lies in this band above the surface.
constexpr float OBSTACLE_BAND_LOW = 0.25f;
constexpr float OBSTACLE_BAND_HIGH = 1.75f;
constexpr float OBSTACLE_SNAP_HEIGHT = 1.75f;
// The gathering sphere reaches this far (squared) above and below the sector.
constexpr float GATHER_HEIGHT_SQUARED = 3.0625f;
// Each cell is probed with a walker-sized ellipsoid standing on it.
const VECTOR3 CELL_PROBE_RADII(0.25f, 0.875f, 0.25f);
// World entries only: the static world made the sector already. Only what
// stops a walker's own sweep blocks a cell: a trigger zone or a character
// standing in an obstacle's box is no wall.
constexpr int CELL_PROBE_FLAGS = 10 | WORLD_QUERY_SOLID_ENTRIES;
// Merging costs about cells x columns per sub-cell: larger grids are refused.
constexpr int64_t MAX_REFRESH_CELLS = int64_t(1) << 16;

// Stamps cells as the rectangle search visits them; nothing reads it back.
int32_t g_GridStamp = 0;

struct GRID_EDGE
{
    int32_t m_First = 0;
    int32_t m_Last = 0;
    int32_t m_Direction = 0;
    int32_t m_Neighbour = -1; // record index
};

struct GRID_RECORD
{
    int32_t m_Start = 0;
    int32_t m_Row = 0;
    int32_t m_Column = 0;
    int32_t m_CountX = 0;
    int32_t m_CountZ = 0;
    std::vector<GRID_EDGE> m_Edges;
};

// The perimeter walk, one pass per side: the side looked across, the bit
// and step of the walk along it, and where the neighbour across lies.
struct PERIMETER_PASS
{
    int32_t m_SideBit;
    int32_t m_WalkBit;
    int m_StepRows;    // step along the walk, in rows ...
    int m_StepColumns; // ... and columns
    int m_AcrossRows;
    int m_AcrossColumns;
};
constexpr PERIMETER_PASS PERIMETER_PASSES[4] = {
    {GRID_MINUS_Z, GRID_PLUS_X, 0, 1, -1, 0},
    {GRID_PLUS_X, GRID_PLUS_Z, 1, 0, 0, 1},
    {GRID_PLUS_Z, GRID_MINUS_X, 0, -1, 1, 0},
    {GRID_MINUS_X, GRID_MINUS_Z, -1, 0, 0, -1},
};

// Snapping outward onto the grid by floor, so that boxes at negative
// coordinates grow outward as well; a maximum on the grid goes a whole step out.
float SnapDown(float v, float g)
{
    return std::floor(v / g) * g;
}

float SnapUp(float v, float g)
{
    return std::floor(v / g) * g + g;
}

// The obstacles of this frame that stand in the sector's band, snapped.
void GatherObstacles(const PATHFINDER& pathfinder, const PATH_SECTOR& sector, std::vector<PATH_OBSTACLE_RECORD>& list)
{
    list.clear();
    PATH_WORLD_SOURCE* source = pathfinder.GetSource();
    if (!source)
        return;
    const float width = sector.GetWidth(), depth = sector.GetDepth();
    const float radius = std::sqrt(width * width + depth * depth + GATHER_HEIGHT_SQUARED) * 0.5f;
    std::vector<PATH_OBSTACLE> found;
    source->GetObstacles(sector.GetCentrePoint(), radius, found);
    for (const PATH_OBSTACLE& obstacle : found)
    {
        // The source names broken objects; here they simply block nothing.
        if (!IsFinite(obstacle.m_Centre) || !IsFinite(obstacle.m_Radii) || obstacle.m_Radii.x < 0.0f ||
            obstacle.m_Radii.y < 0.0f || obstacle.m_Radii.z < 0.0f)
            continue;
        const float halfHeight = obstacle.m_Radii.y;
        const float height = sector.GetHeightAbove(obstacle.m_Centre);
        if (!std::isfinite(height) || height + halfHeight < OBSTACLE_BAND_LOW ||
            height - halfHeight > OBSTACLE_BAND_HIGH)
            continue;
        const VECTOR3 low = obstacle.m_Centre - obstacle.m_Radii, high = obstacle.m_Centre + obstacle.m_Radii;
        PATH_OBSTACLE_RECORD record;
        record.m_Owner = obstacle.m_Owner;
        record.m_Min = {SnapDown(low.x, PATH_GRID_STEP), SnapDown(low.y, OBSTACLE_SNAP_HEIGHT),
                        SnapDown(low.z, PATH_GRID_STEP)};
        record.m_Max = {SnapUp(high.x, PATH_GRID_STEP), SnapUp(high.y, OBSTACLE_SNAP_HEIGHT),
                        SnapUp(high.z, PATH_GRID_STEP)};
        if (record.m_Min.x < sector.m_X1 && record.m_Min.z < sector.m_Z1 && record.m_Max.x > sector.m_X0 &&
            record.m_Max.z > sector.m_Z0)
            list.push_back(record);
    }
}

// The sector's obstacle grid while it is being rebuilt.
struct OBSTACLE_GRID
{
    int m_Cols = 0;
    int m_Rows = 0;
    int64_t m_Free = 0;
    std::vector<PATH_GRID_CELL> m_Cells; // empty until a cell is blocked

    // All cells free, each with the neighbour bits of the cells around it.
    void Create()
    {
        m_Cells.assign(size_t(m_Cols) * size_t(m_Rows), PATH_GRID_CELL());
        for (int row = 0; row < m_Rows; ++row)
            for (int col = 0; col < m_Cols; ++col)
            {
                int32_t flags = 0;
                if (row > 0)
                    flags |= GRID_MINUS_Z;
                if (col < m_Cols - 1)
                    flags |= GRID_PLUS_X;
                if (row < m_Rows - 1)
                    flags |= GRID_PLUS_Z;
                if (col > 0)
                    flags |= GRID_MINUS_X;
                m_Cells[size_t(row) * size_t(m_Cols) + size_t(col)].m_Flags = flags;
            }
        m_Free = int64_t(m_Cols) * m_Rows;
    }

    bool IsBlocked(int row, int col) const
    {
        return !m_Cells.empty() && m_Cells[size_t(row) * size_t(m_Cols) + size_t(col)].m_Flags == GRID_BLOCKED;
    }

    // Blocks a cell and takes it from its neighbours.
    void Block(int row, int col)
    {
        if (m_Cells.empty())
            Create();
        const size_t index = size_t(row) * size_t(m_Cols) + size_t(col);
        if (m_Cells[index].m_Flags == GRID_BLOCKED)
            return;
        if (row > 0)
            m_Cells[index - size_t(m_Cols)].m_Flags &= ~GRID_PLUS_Z;
        if (col < m_Cols - 1)
            m_Cells[index + 1].m_Flags &= ~GRID_MINUS_X;
        if (row < m_Rows - 1)
            m_Cells[index + size_t(m_Cols)].m_Flags &= ~GRID_MINUS_Z;
        if (col > 0)
            m_Cells[index - 1].m_Flags &= ~GRID_PLUS_X;
        m_Cells[index].m_Flags = GRID_BLOCKED;
        --m_Free;
    }
};

// The cells of one axis that the span [from, to) (metres from the sector's
// edge) touches, within 0..limit. A sector's edges need not lie on the world
// grid the boxes are snapped to, so the first cell is the one the span starts
// in, not the first that starts inside it.
void CoveredCells(float from, float to, int limit, int& begin, int& end)
{
    const float first = std::floor(from * PATH_CELLS_PER_METRE), last = std::ceil(to * PATH_CELLS_PER_METRE);
    begin = int(std::clamp(first, 0.0f, float(limit)));
    end = int(std::clamp(last, 0.0f, float(limit)));
}

// Blocks the cells under each obstacle where a walker standing there would
// touch a world entry.
void BlockCells(WORLD* world, const PATH_SECTOR& sector, const std::vector<PATH_OBSTACLE_RECORD>& list,
                OBSTACLE_GRID& grid)
{
    if (!world)
        return;
    const float x0 = sector.m_X0, z0 = sector.m_Z0, x1 = sector.m_X1, z1 = sector.m_Z1;
    for (const PATH_OBSTACLE_RECORD& record : list)
    {
        const float bx0 = std::floor(std::max(x0, record.m_Min.x) * PATH_CELLS_PER_METRE) * PATH_GRID_STEP;
        const float bz0 = std::floor(std::max(z0, record.m_Min.z) * PATH_CELLS_PER_METRE) * PATH_GRID_STEP;
        const float bx1 = std::ceil(std::min(x1, record.m_Max.x) * PATH_CELLS_PER_METRE) * PATH_GRID_STEP;
        const float bz1 = std::ceil(std::min(z1, record.m_Max.z) * PATH_CELLS_PER_METRE) * PATH_GRID_STEP;
        if (!(bx1 > bx0) || !(bz1 > bz0))
            continue;
        int col0, col1, row0, row1;
        CoveredCells(bx0 - x0, bx1 - x0, grid.m_Cols, col0, col1);
        CoveredCells(bz0 - z0, bz1 - z0, grid.m_Rows, row0, row1);
        for (int row = row0; row < row1; ++row)
            for (int col = col0; col < col1; ++col)
            {
                if (grid.IsBlocked(row, col))
                    continue;
                const VECTOR3 under(x0 + GRID_CELL_HALF + PATH_GRID_STEP * float(col), 0.0f,
                                    z0 + GRID_CELL_HALF + PATH_GRID_STEP * float(row));
                VECTOR3 centre = sector.GetHeightPoint(under);
                centre.y += CELL_PROBE_RADII.y;
                if (world->TestEllipsoid(CELL_PROBE_FLAGS, centre, CELL_PROBE_RADII, nullptr, nullptr))
                    grid.Block(row, col);
            }
    }
}

// The area of the largest rectangle from each free cell, by the same walk
// as PATHFINDER::FindLargestGridRectangle but from column runs counted once
// per merge step; cells that cannot beat `best` stop early.
int64_t LargestAreaFrom(const OBSTACLE_GRID& grid, const std::vector<int32_t>& runs, int index, int64_t best)
{
    const int cols = grid.m_Cols;
    const int available = cols - index % cols;
    int64_t area = 1;
    int32_t shortest = GRID_LONGEST_RUN;
    int columns = 0;
    for (int top = index;; ++top)
    {
        shortest = std::min(shortest, runs[size_t(top)]);
        ++columns;
        area = std::max(area, int64_t(columns) * shortest);
        if (int64_t(available) * shortest <= best)
            break;
        if (!(grid.m_Cells[size_t(top)].m_Flags & GRID_PLUS_X) || runs[size_t(top) + 1] == 0)
            break;
    }
    return area;
}

// Free, unmerged cells walked along +z from each cell (0 for the others).
void CountColumnRuns(const OBSTACLE_GRID& grid, std::vector<int32_t>& runs)
{
    const size_t cols = size_t(grid.m_Cols);
    for (size_t i = grid.m_Cells.size(); i-- > 0;)
    {
        const int32_t flags = grid.m_Cells[i].m_Flags;
        if (flags & (GRID_BLOCKED | GRID_MERGED))
            runs[i] = 0;
        else
            runs[i] = 1 + ((flags & GRID_PLUS_Z) && i + cols < runs.size() ? runs[i + cols] : 0);
    }
}

// Covers the free cells with rectangles, largest first (the first cell in
// scan order wins ties).
void MergeCells(OBSTACLE_GRID& grid, std::vector<GRID_RECORD>& records)
{
    std::vector<int32_t> runs(grid.m_Cells.size(), 0);
    while (grid.m_Free > 0)
    {
        CountColumnRuns(grid, runs);
        int best = -1;
        int64_t bestArea = 0;
        for (size_t i = 0; i < grid.m_Cells.size(); ++i)
        {
            if (runs[i] == 0 || int64_t(runs[i]) * (grid.m_Cols - int(i % size_t(grid.m_Cols))) <= bestArea)
                continue;
            const int64_t area = LargestAreaFrom(grid, runs, int(i), bestArea);
            if (area > bestArea)
            {
                bestArea = area;
                best = int(i);
            }
        }
        if (best < 0)
            break;
        PATHFINDER::FindLargestGridRectangle(grid.m_Cells.data(), best, grid.m_Cols);
        const PATH_GRID_CELL& start = grid.m_Cells[size_t(best)];
        GRID_RECORD record;
        record.m_Start = best;
        record.m_Row = best / grid.m_Cols;
        record.m_Column = best % grid.m_Cols;
        record.m_CountX = start.m_CountX;
        record.m_CountZ = start.m_CountZ;
        const int32_t recordIndex = int32_t(records.size());
        records.push_back(std::move(record));
        const GRID_RECORD& kept = records.back();
        for (int row = kept.m_Row; row < kept.m_Row + kept.m_CountZ; ++row)
            for (int col = kept.m_Column; col < kept.m_Column + kept.m_CountX; ++col)
            {
                PATH_GRID_CELL& cell = grid.m_Cells[size_t(row) * size_t(grid.m_Cols) + size_t(col)];
                cell.m_Flags |= GRID_MERGED;
                cell.m_Record = recordIndex;
            }
        grid.m_Free -= int64_t(kept.m_CountX) * kept.m_CountZ;
    }
}

// The edges of each record with the records next to it, by walking its
// perimeter from the start cell.
void FindRecordEdges(const OBSTACLE_GRID& grid, std::vector<GRID_RECORD>& records)
{
    const int cols = grid.m_Cols;
    for (size_t r = 0; r < records.size(); ++r)
    {
        GRID_RECORD& record = records[r];
        int row = record.m_Row, col = record.m_Column;
        for (int pass = 0; pass < 4; ++pass)
        {
            const PERIMETER_PASS& p = PERIMETER_PASSES[pass];
            int32_t previous = -1;
            GRID_EDGE* current = nullptr;
            for (;;)
            {
                const PATH_GRID_CELL& cell = grid.m_Cells[size_t(row) * size_t(cols) + size_t(col)];
                int32_t neighbour = -1;
                if (cell.m_Flags & p.m_SideBit)
                    neighbour = grid.m_Cells[size_t(row + p.m_AcrossRows) * size_t(cols) +
                                             size_t(col + p.m_AcrossColumns)]
                                    .m_Record;
                const int32_t index = row * cols + col;
                if (neighbour >= 0 && neighbour != previous)
                {
                    record.m_Edges.push_back({index, index, pass, neighbour});
                    current = &record.m_Edges.back();
                }
                else if (neighbour >= 0 && current)
                    current->m_Last = index;
                else
                    current = nullptr;
                previous = neighbour;
                if (!(cell.m_Flags & p.m_WalkBit))
                    break;
                const int nextRow = row + p.m_StepRows, nextCol = col + p.m_StepColumns;
                if (grid.m_Cells[size_t(nextRow) * size_t(cols) + size_t(nextCol)].m_Record != int32_t(r))
                    break;
                row = nextRow;
                col = nextCol;
            }
        }
        for (GRID_EDGE& edge : record.m_Edges)
            if (edge.m_First > edge.m_Last)
                std::swap(edge.m_First, edge.m_Last);
    }
}

// Four line pairs round the rectangle, `inset` inside it, lying `inset`
// above the sector's surface.
void AppendOutline(POINT_LIST& list, const PATH_SECTOR& sector, const PATH_REGION& region, float inset)
{
    const float xs[4] = {region.m_X0 + inset, region.m_X1 - inset, region.m_X1 - inset, region.m_X0 + inset};
    const float zs[4] = {region.m_Z0 + inset, region.m_Z0 + inset, region.m_Z1 - inset, region.m_Z1 - inset};
    VECTOR3 corners[4];
    for (int k = 0; k < 4; ++k)
    {
        corners[k] = sector.GetHeightPoint(VECTOR3(xs[k], 0.0f, zs[k]));
        corners[k].y += inset;
    }
    for (int k = 0; k < 4; ++k)
    {
        list.Append(corners[k]);
        list.Append(corners[(k + 1) % 4]);
    }
}

// Builds the sub-cells of the merged records, their links to each other and
// the sector's links carried over to them.
std::vector<std::unique_ptr<PATH_SUBCELL>> MakeSubcells(PATH_SECTOR& sector, const OBSTACLE_GRID& grid,
                                                        const std::vector<GRID_RECORD>& records)
{
    std::vector<std::unique_ptr<PATH_SUBCELL>> subcells;
    const int cols = grid.m_Cols;
    for (const GRID_RECORD& record : records)
    {
        const float x0 = sector.m_X0 + float(record.m_Column) * PATH_GRID_STEP;
        const float z0 = sector.m_Z0 + float(record.m_Row) * PATH_GRID_STEP;
        auto subcell = std::make_unique<PATH_SUBCELL>(x0, z0, x0 + float(record.m_CountX) * PATH_GRID_STEP,
                                                      z0 + float(record.m_CountZ) * PATH_GRID_STEP);
        subcell->m_Flags = PATH_AREA_PARENT_PLANE;
        subcell->m_Parent = &sector;
        subcells.push_back(std::move(subcell));
    }
    for (size_t r = 0; r < records.size(); ++r)
        for (const GRID_EDGE& edge : records[r].m_Edges)
        {
            const int i = edge.m_First, j = edge.m_Last;
            const float x0 = sector.m_X0 + float(i % cols) * PATH_GRID_STEP;
            const float z0 = sector.m_Z0 + float(i / cols) * PATH_GRID_STEP;
            auto link = std::make_unique<PATH_SECTOR_LINK>(x0, z0, x0 + float((j - i) % cols + 1) * PATH_GRID_STEP,
                                                           z0 + float((j - i) / cols + 1) * PATH_GRID_STEP);
            link->m_Flags = edge.m_Direction;
            link->m_Other = subcells[size_t(edge.m_Neighbour)].get();
            subcells[r]->AddLink(std::move(link));
        }
    for (const auto& subcell : subcells)
        for (const auto& link : subcell->m_Links)
        {
            if (link->m_Twin)
                continue;
            for (const auto& back : link->m_Other->m_Links)
                if (back->m_Other == subcell.get() && !back->m_Twin)
                {
                    link->m_Twin = back.get();
                    back->m_Twin = link.get();
                    break;
                }
        }
    for (const auto& subcell : subcells)
        for (const auto& link : sector.m_Links)
        {
            if (!link->OverlapsStrictly(*subcell))
                continue;
            auto carried = std::make_unique<PATH_SECTOR_LINK>(
                std::max(link->m_X0, subcell->m_X0), std::max(link->m_Z0, subcell->m_Z0),
                std::min(link->m_X1, subcell->m_X1), std::min(link->m_Z1, subcell->m_Z1));
            carried->m_Flags = link->m_Flags | PATH_LINK_CARRIED;
            carried->m_Other = link->m_Other;
            carried->m_Twin = link->m_Twin;
            subcell->AddLink(std::move(carried));
        }
    return subcells;
}

// Set while RefreshSectors runs, so the debug lines are redrawn once at its end.
bool g_RefreshingAll = false;
bool g_RedrawPending = false;
} // namespace

bool PATHFINDER::IsRecordingRefreshDebug()
{
    if (m_RefreshDebug < 0)
        m_RefreshDebug = g_AppFrame && g_AppFrame->GetOptions().GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool() ? 1 : 0;
    return m_RefreshDebug != 0;
}

void PATHFINDER::RefreshSectors()
{
    g_RefreshingAll = true;
    g_RedrawPending = false;
    for (const auto& location : m_Locations)
        for (const auto& sector : location->m_Sectors)
            RefreshSectorGrid(sector.get());
    g_RefreshingAll = false;
    if (g_RedrawPending)
        RedrawRefreshDebug();
    g_RedrawPending = false;
}

// The sub-cell lines show the sub-cells there are now: redrawn whole after a
// rebuild rather than appended to, so a moving object does not grow them.
void PATHFINDER::RedrawRefreshDebug()
{
    POINT_LIST& outlines = m_DebugLists[PATH_DEBUG_SUBCELL_OUTLINES];
    POINT_LIST& crossings = m_DebugLists[PATH_DEBUG_SUBCELL_CROSSINGS];
    outlines.Clear();
    crossings.Clear();
    for (const auto& location : m_Locations)
        for (const auto& sector : location->m_Sectors)
            for (const auto& subcell : sector->m_Subcells)
            {
                AppendOutline(outlines, *sector, *subcell, 0.01f);
                for (const auto& link : subcell->m_Links)
                    AppendOutline(crossings, *sector, *link, 0.02f);
            }
}

void PATHFINDER::RefreshSectorGrid(PATH_SECTOR* sector)
{
    if (!sector)
        return;
    const uint32_t stamp = GetFrameStamp();
    if (sector->IsRefreshedAt(stamp))
        return;
    sector->m_Refreshed = true;
    sector->m_RefreshStamp = stamp;

    const float width = sector->GetWidth(), depth = sector->GetDepth();
    if (!(width > 0.0f && depth > 0.0f) || !std::isfinite(width) || !std::isfinite(depth))
        return;
    std::vector<PATH_OBSTACLE_RECORD> list;
    OBSTACLE_GRID grid;
    std::vector<GRID_RECORD> records;
    std::vector<std::unique_ptr<PATH_SUBCELL>> subcells;
    try
    {
        GatherObstacles(*this, *sector, list);
        if (list == sector->m_Obstacles)
            return;
        const double cols = std::ceil(double(width) * PATH_CELLS_PER_METRE);
        const double rows = std::ceil(double(depth) * PATH_CELLS_PER_METRE);
        if (cols * rows > double(MAX_REFRESH_CELLS))
        {
            // The old state stays (no list is stored), so a later frame asks again.
            if (!sector->m_GridRefused)
                LogMessage("PATHFINDER: the sector at (%g, %g)-(%g, %g) is too large for an obstacle grid; "
                           "objects standing in it are not walked round\n",
                           double(sector->m_X0), double(sector->m_Z0), double(sector->m_X1), double(sector->m_Z1));
            sector->m_GridRefused = true;
            return;
        }
        grid.m_Cols = int(cols);
        grid.m_Rows = int(rows);
        BlockCells(GetWorld(), *sector, list, grid);
        if (!grid.m_Cells.empty())
        {
            MergeCells(grid, records);
            FindRecordEdges(grid, records);
            subcells = MakeSubcells(*sector, grid, records);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Without the grid the sector keeps its old state and list; the next
        // frame tries again.
        LogMessage("PATHFINDER: no storage for the obstacle grid of the sector at (%g, %g)-(%g, %g)\n",
                   double(sector->m_X0), double(sector->m_Z0), double(sector->m_X1), double(sector->m_Z1));
        return;
    }
    sector->m_GridRefused = false;
    sector->DeleteSubcells();
    sector->m_Obstacles = std::move(list);
    if (!grid.m_Cells.empty())
    {
        sector->m_Flags |= PATH_AREA_SUBDIVIDED;
        sector->m_Subcells = std::move(subcells);
    }
    // The option is first read when sub-cells are made; until then there is
    // nothing to draw.
    const bool record = sector->m_Subcells.empty() ? m_RefreshDebug > 0 : IsRecordingRefreshDebug();
    if (!record)
        return;
    if (g_RefreshingAll)
        g_RedrawPending = true;
    else
        RedrawRefreshDebug();
}

void PATHFINDER::FindLargestGridRectangle(PATH_GRID_CELL* cells, int index, int cols)
{
    PATH_GRID_CELL& cell = cells[index];
    cell.m_Stamp = ++g_GridStamp;
    int64_t best = 1;
    int32_t countX = 1, countZ = 1;
    int32_t shortest = GRID_LONGEST_RUN;
    int32_t columns = 0;
    for (int top = index;; ++top)
    {
        int32_t count = 0;
        for (int k = top;; k += cols)
        {
            cells[k].m_Stamp = g_GridStamp;
            ++count;
            if (!(cells[k].m_Flags & GRID_PLUS_Z) || (cells[k + cols].m_Flags & (GRID_BLOCKED | GRID_MERGED)))
                break;
        }
        shortest = std::min(shortest, count);
        ++columns;
        if (int64_t(columns) * shortest > best)
        {
            best = int64_t(columns) * shortest;
            countX = columns;
            countZ = shortest;
        }
        if (!(cells[top].m_Flags & GRID_PLUS_X) || (cells[top + 1].m_Flags & (GRID_BLOCKED | GRID_MERGED)))
            break;
    }
    cell.m_Area = int32_t(best);
    cell.m_CountX = countX;
    cell.m_CountZ = countZ;
}
