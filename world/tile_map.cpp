/*
 * Keeps a grid of tiles, edits it, and draws it with Direct3D 9 through a view that can be
 * scrolled and zoomed. Two records of one state must agree: m_Placements holds the rectangle,
 * palette index and rotation of each tile, and m_Cells holds for each cell the index of the
 * placement that covers it, or -1. Edits that claim cells check them first, then change both
 * records and set m_Dirty. Draw has Refill rebuild the vertices and texture batches from the
 * placements when m_Dirty is set. Create must come first, and SetSources before tiles are placed,
 * since their sizes come from there.
 */
#include "world/tile_map.h"

#include <algorithm>
#include <cmath>

#include "app/app_frame.h"
#include "render/camera_frustum.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace
{
// Halves towards minus infinity, where plain C++ division goes towards zero: -3 gives -2, not -1,
// and 3 gives 1. For an odd v the halves of v and -v therefore add up to -1, which RotatePlacement
// makes good with its one-cell step.
int FloorHalf(int v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
} // namespace

// Returns 1 on success and 0 on refusal. The old map is released before the checks, so a refused
// call leaves no cells at all. The sources given to SetSources are kept.
int TILE_MAP::Create(int columns, int rows, int palettePage, float cellSize, bool centreLines, uint32_t gridColour,
                     uint32_t centreColour)
{
    Release();
    if (columns < 1 || rows < 1 || columns > TILE_MAP_MAX_CELLS_ACROSS || rows > TILE_MAP_MAX_CELLS_ACROSS)
    {
        APP_FRAME::ReportError("ERROR: Tile map of %d x %d cells; placements reach %d cells across", columns, rows,
                               TILE_MAP_MAX_CELLS_ACROSS);
        return 0;
    }
    const int cells = columns * rows;
    const int lineVertices = 2 * (columns + rows + 2);
    const int vertices = 4 * cells + lineVertices;
    // Indices are 16-bit, so the worst case of one placement per cell must fit. 127 x 127 cells
    // need 4 * 16129 + 512 = 65028 vertices and pass; 128 x 128 need 66052 and don't. The limit
    // also keeps the cell count under 16384, so a placement index fits the int16_t of m_Cells.
    if (vertices > 65535)
    {
        APP_FRAME::ReportError("ERROR: Tile map too big for 16-bit index buffer ( %d > 65535 vertices)", vertices);
        return 0;
    }
    m_Columns = columns;
    m_Rows = rows;
    m_PalettePage = palettePage;
    m_CellSize = cellSize;
    m_Width = float(columns) * cellSize;
    m_Height = float(rows) * cellSize;
    m_CentreLines = centreLines;
    m_GridColour = gridColour;
    m_CentreColour = centreColour;
    m_Cells.assign(size_t(cells), -1);
    m_Placements.clear();
    m_Placements.reserve(size_t(cells));
    // The indices never change: the line vertices in order, then two
    // triangles per cell.
    m_Indices.clear();
    // Placements don't overlap and cover at least one cell each, so there are never more of them
    // than cells, and six indices per cell are enough for whatever is placed later.
    m_Indices.reserve(size_t(lineVertices + 6 * cells));
    for (int i = 0; i < lineVertices; ++i)
        m_Indices.push_back(uint16_t(i));
    for (int c = 0, i = lineVertices; c < cells; ++c, i += 4)
        for (int k : {0, 1, 2, 2, 3, 0})
            m_Indices.push_back(uint16_t(i + k));
    m_Dirty = true;
    // Needs m_Width and m_Height, which it copies into the view, so it comes after they are set.
    ResetView();
    return 1;
}

void TILE_MAP::Release()
{
    m_Cells.clear();
    m_Placements.clear();
    m_Vertices.clear();
    m_Indices.clear();
    m_Batches.clear();
    m_Columns = m_Rows = 0;
    m_Dirty = true;
}

// The batches hold texture pointers fetched from the old source, so they have to be rebuilt. The
// new source is asked during Refill, not at each draw, and its textures must live as long as the
// batches that point to them.
void TILE_MAP::SetSources(SIZE_SOURCE sizes, TEXTURE_SOURCE textures)
{
    m_Sizes = std::move(sizes);
    m_Textures = std::move(textures);
    m_Dirty = true;
}

// -1 means either a free cell or an index outside the grid; PlacementAt relies on the second case
// for points off the map.
int TILE_MAP::GetCell(int index) const
{
    return index >= 0 && index < GetCellCount() ? int(m_Cells[size_t(index)]) : -1;
}

// Right and bottom are exclusive, one past the last covered cell. For a bad index the outputs keep
// their old values.
bool TILE_MAP::GetPlacementRect(int index, int& left, int& top, int& right, int& bottom) const
{
    if (!ValidIndex(index))
        return false;
    const TILE_CELL_RECT r = RectOf(index);
    left = r.m_Left;
    top = r.m_Top;
    right = r.m_Right;
    bottom = r.m_Bottom;
    return true;
}

int TILE_MAP::GetPlacementRotation(int index) const
{
    return ValidIndex(index) ? m_Placements[size_t(index)].m_Rotation : 0;
}

int TILE_MAP::GetPlacementPaletteIndex(int index) const
{
    return ValidIndex(index) ? m_Placements[size_t(index)].m_PaletteIndex : -1;
}

// False without a size source, and for a tile with a zero or negative side. PlaceTile relies on
// this to keep empty rectangles out of the map.
bool TILE_MAP::GetTileSize(int paletteIndex, int& width, int& height) const
{
    width = height = 0;
    return m_Sizes && m_Sizes(m_PalettePage, paletteIndex, width, height) && width > 0 && height > 0;
}

void TILE_MAP::GetViewScale(float& width, float& height) const
{
    width = m_ViewWidth;
    height = m_ViewHeight;
}

void TILE_MAP::Clear()
{
    m_Placements.clear();
    std::fill(m_Cells.begin(), m_Cells.end(), int16_t(-1));
    m_Dirty = true;
}

TILE_CELL_RECT TILE_MAP::RectOf(int index) const
{
    const TILE_PLACEMENT_RECORD& p = m_Placements[size_t(index)];
    return {p.m_Left, p.m_Top, p.m_Right, p.m_Bottom};
}

// The record stores the edges in a byte each, so callers check the rectangle against the grid
// before they store it.
void TILE_MAP::SetRect(int index, const TILE_CELL_RECT& r)
{
    TILE_PLACEMENT_RECORD& p = m_Placements[size_t(index)];
    p.m_Left = uint8_t(r.m_Left);
    p.m_Top = uint8_t(r.m_Top);
    p.m_Right = uint8_t(r.m_Right);
    p.m_Bottom = uint8_t(r.m_Bottom);
}

// An edge may equal the column or row count because right and bottom are exclusive: in a 10-column
// grid a tile over columns 8 and 9 has right = 10. A rectangle of zero width or height passes too.
bool TILE_MAP::RectInGrid(const TILE_CELL_RECT& r) const
{
    return r.m_Left >= 0 && r.m_Top >= 0 && r.m_Right <= m_Columns && r.m_Bottom <= m_Rows && r.m_Left <= r.m_Right &&
           r.m_Top <= r.m_Bottom;
}

// A placement may overlap its own old cells when it moves, grows or turns, so its index counts as
// free here along with -1.
bool TILE_MAP::RectFitsFor(const TILE_CELL_RECT& r, int index) const
{
    return RectInGrid(r) && RectIsOneOf(r, {int16_t(-1), int16_t(index)});
}

void TILE_MAP::FillRect(const TILE_CELL_RECT& r, int16_t value)
{
    if (!RectInGrid(r))
        return;
    for (int y = r.m_Top; y < r.m_Bottom; ++y)
        for (int x = r.m_Left; x < r.m_Right; ++x)
            m_Cells[size_t(y * m_Columns + x)] = value;
}

// Renumbers a placement in m_Cells after its index shifts. All cells of its rectangle hold the
// same index, so one sum serves them all.
void TILE_MAP::AddToRect(const TILE_CELL_RECT& r, int16_t value)
{
    if (!RectInGrid(r))
        return;
    for (int y = r.m_Top; y < r.m_Bottom; ++y)
        for (int x = r.m_Left; x < r.m_Right; ++x)
            m_Cells[size_t(y * m_Columns + x)] = int16_t(m_Cells[size_t(y * m_Columns + x)] + value);
}

bool TILE_MAP::RectEquals(const TILE_CELL_RECT& r, int16_t value) const
{
    return RectIsOneOf(r, {value});
}

bool TILE_MAP::RectIsOneOf(const TILE_CELL_RECT& r, const std::vector<int16_t>& values) const
{
    if (!RectInGrid(r))
        return false;
    for (int y = r.m_Top; y < r.m_Bottom; ++y)
        for (int x = r.m_Left; x < r.m_Right; ++x)
            if (std::find(values.begin(), values.end(), m_Cells[size_t(y * m_Columns + x)]) == values.end())
                return false;
    return true;
}

// Starts from the first placement rather than from zeros, which would pull the left and top edges
// to 0. With no placements it returns false and leaves the output alone.
bool TILE_MAP::GetBoundingRect(TILE_CELL_RECT& out) const
{
    if (m_Placements.empty())
        return false;
    out = RectOf(0);
    for (int i = 1; i < GetPlacementCount(); ++i)
    {
        const TILE_CELL_RECT r = RectOf(i);
        out.m_Left = std::min(out.m_Left, r.m_Left);
        out.m_Top = std::min(out.m_Top, r.m_Top);
        out.m_Right = std::max(out.m_Right, r.m_Right);
        out.m_Bottom = std::max(out.m_Bottom, r.m_Bottom);
    }
    return true;
}

// Binary search for the place after the last placement with an equal or lower palette index. With
// palette indices 2, 2, 5, a new 2 goes to position 2 and a 9 to position 3. It needs the list
// sorted by palette index; keeping it so puts equal tiles side by side, and Refill then makes one
// batch for each texture.
int TILE_MAP::FindInsertPosition(int paletteIndex) const
{
    int low = 0, high = GetPlacementCount();
    while (low < high)
    {
        const int middle = low + (high - low) / 2;
        if (int(m_Placements[size_t(middle)].m_PaletteIndex) <= paletteIndex)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Inserts at the given list position, so the placements from there on move up by one and indices
// held by callers may go stale. Returns 0 with nothing changed when an argument is out of range,
// the size is unknown, or the cells aren't all free and inside the grid.
int TILE_MAP::PlaceTile(int paletteIndex, int position, int cell, uint32_t flags, int rotation)
{
    if (position < 0 || position > GetPlacementCount() || cell < 0 || cell >= GetCellCount() || paletteIndex < 0 ||
        paletteIndex > 0xFFFF)
        return 0;
    int w = 0, h = 0;
    if (!GetTileSize(paletteIndex, w, h))
        return 0;
    // Keeps the quarter turns in 0 to 3, so -1 becomes 3. An odd number of turns lays the tile on
    // its side, hence the swapped sides.
    rotation &= 3;
    if (rotation & 1)
        std::swap(w, h);
    TILE_CELL_RECT r{cell % m_Columns, cell / m_Columns, cell % m_Columns + w, cell / m_Columns + h};
    // Halves round down: a tile 3 wide at column 5 covers columns 4 to 6, and one 2 wide covers 4
    // and 5.
    if (flags & TILE_PLACE_CENTRED)
    {
        r.m_Left -= w / 2;
        r.m_Right -= w / 2;
        r.m_Top -= h / 2;
        r.m_Bottom -= h / 2;
    }
    if (!RectInGrid(r) || !RectEquals(r, -1))
        return 0;
    // Must run before the insert, while k still matches the indices in m_Cells. Inserting at 1
    // among three placements turns cells of 1 and 2 into 2 and 3, which frees 1 for the new tile.
    for (int k = GetPlacementCount() - 1; k >= position; --k)
        AddToRect(RectOf(k), 1);
    TILE_PLACEMENT_RECORD record;
    record.m_PaletteIndex = uint16_t(paletteIndex);
    record.m_Rotation = int16_t(rotation);
    m_Placements.insert(m_Placements.begin() + position, record);
    SetRect(position, r);
    FillRect(r, int16_t(position));
    m_Dirty = true;
    return 1;
}

// Keeps the current size, which may differ from the tile's own after growing. A move to the same
// place returns 0, like one that doesn't fit.
int TILE_MAP::MovePlacement(int index, int cell, uint32_t flags)
{
    if (!ValidIndex(index) || cell < 0 || cell >= GetCellCount())
        return 0;
    const TILE_CELL_RECT old = RectOf(index);
    const int w = old.m_Right - old.m_Left, h = old.m_Bottom - old.m_Top;
    TILE_CELL_RECT r{cell % m_Columns, cell / m_Columns, cell % m_Columns + w, cell / m_Columns + h};
    if (flags & TILE_PLACE_CENTRED)
        r = {r.m_Left - w / 2, r.m_Top - h / 2, r.m_Right - w / 2, r.m_Bottom - h / 2};
    if (r == old || !RectFitsFor(r, index))
        return 0;
    // Clear first, then fill: the rectangles may overlap, and the other order would wipe shared
    // cells that now belong to the new one.
    FillRect(old, -1);
    FillRect(r, int16_t(index));
    SetRect(index, r);
    m_Dirty = true;
    return 1;
}

void TILE_MAP::RemovePlacement(int index)
{
    if (!ValidIndex(index))
        return;
    FillRect(RectOf(index), -1);
    // Closes the gap in the numbering while the list still has its old order; after the erase,
    // RectOf(k) would give the wrong placement.
    for (int k = index + 1; k < GetPlacementCount(); ++k)
        AddToRect(RectOf(k), -1);
    m_Placements.erase(m_Placements.begin() + index);
    m_Dirty = true;
}

// Sets the width to the largest value up to n that fits, with the left edge fixed, and returns the
// resulting width. It also shrinks: a width of 4 with n = 2 becomes 2. With n = 5 and a neighbour
// starting 3 cells from the left edge, the result is 3.
int TILE_MAP::GrowPlacementWidth(int index, int n)
{
    if (!ValidIndex(index))
        return 0;
    const TILE_CELL_RECT old = RectOf(index);
    int width = old.m_Right - old.m_Left;
    if (n < 1)
        return width;
    int accepted = 0;
    for (int w = 1; w <= n; ++w)
    {
        if (!RectFitsFor({old.m_Left, old.m_Top, old.m_Left + w, old.m_Bottom}, index))
            break;
        accepted = w;
    }
    if (accepted > 0 && accepted != width)
    {
        const TILE_CELL_RECT r{old.m_Left, old.m_Top, old.m_Left + accepted, old.m_Bottom};
        FillRect(old, -1);
        FillRect(r, int16_t(index));
        SetRect(index, r);
        width = accepted;
        m_Dirty = true;
    }
    return width;
}

// The same search downwards with the top edge fixed. An n below 1 just reads the height.
int TILE_MAP::GrowPlacementHeight(int index, int n)
{
    if (!ValidIndex(index))
        return 0;
    const TILE_CELL_RECT old = RectOf(index);
    int height = old.m_Bottom - old.m_Top;
    if (n < 1)
        return height;
    int accepted = 0;
    for (int h = 1; h <= n; ++h)
    {
        if (!RectFitsFor({old.m_Left, old.m_Top, old.m_Right, old.m_Top + h}, index))
            break;
        accepted = h;
    }
    if (accepted > 0 && accepted != height)
    {
        const TILE_CELL_RECT r{old.m_Left, old.m_Top, old.m_Right, old.m_Top + accepted};
        FillRect(old, -1);
        FillRect(r, int16_t(index));
        SetRect(index, r);
        height = accepted;
        m_Dirty = true;
    }
    return height;
}

// Turns a quarter clockwise about the middle if the turned rectangle fits, otherwise a half turn
// in place. Returns 1 in both cases, and 0 only for a bad index.
int TILE_MAP::RotatePlacement(int index)
{
    if (!ValidIndex(index))
        return 0;
    TILE_PLACEMENT_RECORD& p = m_Placements[size_t(index)];
    int tw = 0, th = 0;
    GetTileSize(p.m_PaletteIndex, tw, th);
    // A square tile covers the same cells after a quarter turn, so no cells need checking. Without
    // a size source both sides are 0 and this path is taken as well.
    if (tw == th)
    {
        p.m_Rotation = int16_t((p.m_Rotation + 1) & 3);
        m_Dirty = true;
        return 1;
    }
    const TILE_CELL_RECT old = RectOf(index);
    const int W = old.m_Right - old.m_Left, H = old.m_Bottom - old.m_Top;
    int left = old.m_Left + FloorHalf(W - H);
    int top = old.m_Top + FloorHalf(H - W);
    // With an odd difference the middle falls between cells. Picking the axis by rotation makes
    // the next quarter turn undo the shift. A 4 x 1 tile at (5,5) with rotation 0 goes to left 5 +
    // 1 = 6 and top 5 - 2 + 1 = 4; turned again as 1 x 4, it gets left 6 - 2 + 1 = 5 and top 4 + 1
    // = 5.
    if ((W - H) & 1)
    {
        if (p.m_Rotation & 1)
            ++left;
        else
            ++top;
    }
    const TILE_CELL_RECT r{left, top, left + H, top + W};
    if (RectFitsFor(r, index))
    {
        FillRect(old, -1);
        FillRect(r, int16_t(index));
        SetRect(index, r);
        p.m_Rotation = int16_t((p.m_Rotation + 1) & 3);
    }
    else
        p.m_Rotation = int16_t(p.m_Rotation ^ 2);
    m_Dirty = true;
    return 1;
}

void TILE_MAP::ResetView()
{
    m_ViewX = m_ViewY = 0.0f;
    m_ViewWidth = m_Width;
    m_ViewHeight = m_Height;
    m_ViewDirty = true;
}

// Map x runs against world x, so the player stands at (-x, z). The offsets are half the view: x =
// -50, z = 40 gives a view from 32 to 68 across and 26.5 to 53.5 down. The view isn't held inside
// the map, so the player stays central at its edges.
void TILE_MAP::CentreViewOnPlayer(float x, float z)
{
    m_ViewWidth = 36.0f;
    m_ViewHeight = 27.0f;
    m_ViewX = -x - 18.0f;
    m_ViewY = z - 13.5f;
    m_ViewDirty = true;
}

// A factor below 1 zooms in. px and py are fractions of the pane, and the map point under them
// stays put until a map edge interferes.
void TILE_MAP::ZoomView(float px, float py, float factor)
{
    float width = m_ViewWidth * factor, height = m_ViewHeight * factor;
    if (width < 4.0f || height < 3.0f)
    {
        width = 4.0f;
        height = 3.0f;
    }
    // Uses the size after the lower limit, or the point would drift. Going from width 40 to 20
    // with px = 0.25 moves x by 5; the point was 10 from the old left edge and is now 5 from the
    // new one.
    m_ViewX += (m_ViewWidth - width) * px;
    m_ViewY += (m_ViewHeight - height) * py;
    m_ViewWidth = width;
    m_ViewHeight = height;
    // If either side outgrows the map, both go back to the whole map. This also covers maps
    // smaller than the 4 x 3 minimum.
    if (width > m_Width || height > m_Height)
    {
        m_ViewX = m_ViewY = 0.0f;
        m_ViewWidth = m_Width;
        m_ViewHeight = m_Height;
    }
    m_ViewX = std::max(m_ViewX, 0.0f);
    m_ViewY = std::max(m_ViewY, 0.0f);
    if (m_ViewX + m_ViewWidth >= m_Width)
        m_ViewX = m_Width - m_ViewWidth;
    if (m_ViewY + m_ViewHeight >= m_Height)
        m_ViewY = m_Height - m_ViewHeight;
    m_ViewDirty = true;
}

void TILE_MAP::ScrollView(float dx, float dy)
{
    // CentreViewOnPlayer can leave a view wider than the map. The inner max then keeps the upper
    // bound at 0, since std::clamp needs its bounds in order.
    m_ViewX = std::clamp(m_ViewX + dx, 0.0f, std::max(0.0f, m_Width - m_ViewWidth));
    m_ViewY = std::clamp(m_ViewY + dy, 0.0f, std::max(0.0f, m_Height - m_ViewHeight));
    m_ViewDirty = true;
}

void TILE_MAP::PaneToMap(float px, float py, float& x, float& y) const
{
    x = m_ViewWidth * px + m_ViewX;
    y = m_ViewHeight * py + m_ViewY;
}

int TILE_MAP::CellIndexAt(float px, float py) const
{
    float a = 0, b = 0;
    PaneToMap(px, py, a, b);
    // Written as a negated range test so that NaN, which fails every comparison, also gives -1.
    if (!(a >= 0.0f && a < m_Width && b >= 0.0f && b < m_Height) || m_CellSize <= 0.0f)
        return -1;
    // The min guards against a division that rounds up to the column count just inside the right
    // edge.
    const int column = std::min(int(std::floor(a / m_CellSize)), m_Columns - 1);
    const int row = std::min(int(std::floor(b / m_CellSize)), m_Rows - 1);
    return row * m_Columns + column;
}

int TILE_MAP::PlacementAt(float px, float py) const
{
    return GetCell(CellIndexAt(px, py));
}

const MATRIX& TILE_MAP::GetViewProjection()
{
    if (m_ViewDirty)
    {
        // Left-handed orthographic off-centre: left = view x, right = view x +
        // width, bottom = view y + height, top = view y, depth 0 to 1.
        const float l = m_ViewX, r = m_ViewX + m_ViewWidth, b = m_ViewY + m_ViewHeight, t = m_ViewY;
        // The vertical scale is negative because top is less than bottom: map y grows downwards
        // while clip space y grows upwards.
        m_Projection = MATRIX(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f, 0, (l + r) / (l - r),
                              (t + b) / (b - t), 0, 1);
        m_ViewDirty = false;
    }
    return m_Projection;
}

// The vertex order must match the indices built in Create: two for each vertical line, two for
// each horizontal line, then four for each placement in list order.
void TILE_MAP::Refill()
{
    if (!m_Dirty)
        return;
    m_Vertices.clear();
    m_Batches.clear();
    const float cell = m_CellSize;
    for (int k = 0; k <= m_Columns; ++k)
    {
        const float u = float(k) / float(m_Columns);
        m_Vertices.push_back({float(k) * cell, 0, 1, u, 0});
        m_Vertices.push_back({float(k) * cell, m_Height, 1, u, m_Height / float(m_Rows)});
    }
    for (int k = 0; k <= m_Rows; ++k)
    {
        const float v = float(k) / float(m_Rows);
        m_Vertices.push_back({0, float(k) * cell, 1, 0, v});
        m_Vertices.push_back({m_Width, float(k) * cell, 1, m_Width / float(m_Columns), v});
    }
    static constexpr float CORNERS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int indexPosition = GetLineVertexCount();
    int previous = -1;
    for (const TILE_PLACEMENT_RECORD& p : m_Placements)
    {
        // A new batch starts whenever the palette index changes from the placement before, so an
        // unsorted list still draws correctly but with more batches.
        if (p.m_PaletteIndex != previous || m_Batches.empty())
        {
            TILE_BATCH_ENTRY entry;
            entry.m_Texture = m_Textures ? m_Textures(m_PalettePage, p.m_PaletteIndex) : nullptr;
            entry.m_FirstIndex = uint16_t(indexPosition);
            entry.m_LowestVertex = int32_t(m_Vertices.size());
            m_Batches.push_back(entry);
            previous = p.m_PaletteIndex;
        }
        const float x[4] = {float(p.m_Left), float(p.m_Right), float(p.m_Right), float(p.m_Left)};
        const float y[4] = {float(p.m_Top), float(p.m_Top), float(p.m_Bottom), float(p.m_Bottom)};
        for (int k = 0; k < 4; ++k)
        {
            // Shifts the texture corners against the rectangle corners. With rotation 1 the top
            // right corner (k = 1) gets texture corner 0, the image's top left, which is a quarter
            // turn clockwise.
            const int t = (k - p.m_Rotation + 4) & 3;
            m_Vertices.push_back({x[k] * cell, y[k] * cell, 1, CORNERS[t][0], CORNERS[t][1]});
        }
        m_Batches.back().m_TriangleCount = uint16_t(m_Batches.back().m_TriangleCount + 2);
        m_Batches.back().m_VertexCount += 4;
        indexPosition += 6;
    }
    m_Dirty = false;
}

// Returns 0 with nothing drawn when there is no device, no map or an empty pane. Following only
// turns the map; centring it is up to CentreViewOnPlayer.
int TILE_MAP::Draw(int left, int top, int width, int height, bool follow, float playerX, float playerZ, float heading)
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || m_Columns < 1 || width < 1 || height < 1)
        return 0;
    D3DVIEWPORT9 viewport = {DWORD(left), DWORD(top), DWORD(width), DWORD(height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(GetViewProjection()));
    MATRIX world;
    if (follow)
    {
        // Turn the map about the player's map position (-x, z).
        const float c = std::cos(heading), s = std::sin(heading);
        const float px = -playerX, py = playerZ;
        // The translation is the point minus its rotated self, which keeps the player's position
        // fixed. For (10, 0) and a quarter turn, the rotation gives (0, 10) and the translation
        // (10, -10) brings it back.
        world = MATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, px - (px * c - py * s), py - (px * s + py * c), 0, 1);
    }
    device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(world));
    const MATRIX identity;
    device->SetTransform(D3DTS_VIEW, AsDeviceMatrix(identity));

    Refill();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

    const UINT stride = sizeof(TILE_MAP_VERTEX);
    const UINT vertexCount = UINT(m_Vertices.size());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The indices count from the start of the whole vertex array, so each batch passes all
    // vertices and only picks its own run of indices.
    for (const TILE_BATCH_ENTRY& batch : m_Batches)
    {
        device->SetTexture(0, batch.m_Texture ? batch.m_Texture->GetBaseTexture() : nullptr);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, batch.m_TriangleCount,
                                       &m_Indices[batch.m_FirstIndex], D3DFMT_INDEX16, m_Vertices.data(), stride);
    }
    device->SetTexture(0, nullptr);

    // Lines come after the tiles because the depth test is off and later drawing covers earlier.
    // Their colour comes from the texture factor, as the vertices carry none.
    const int lines = GetLineVertexCount();
    device->SetRenderState(D3DRS_TEXTUREFACTOR, m_GridColour);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, vertexCount, UINT(lines / 2), m_Indices.data(), D3DFMT_INDEX16,
                                   m_Vertices.data(), stride);
    if (m_CentreLines)
    {
        device->SetRenderState(D3DRS_TEXTUREFACTOR, m_CentreColour);
        for (int which = 0; which < 2; ++which)
            device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, vertexCount, 1,
                                           &m_Indices[size_t(GetCentreLineBase(which))], D3DFMT_INDEX16,
                                           m_Vertices.data(), stride);
    }
    // Later textured drawing needs the texture arguments and depth states back. The viewport,
    // transforms, lighting and blending stay as set here.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    return 1;
}
