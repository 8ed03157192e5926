#pragma once
// A grid of square cells on which rectangular tiles are placed without
// overlapping: the location map (the tile world is built from its
// placements) and the widget grid, and the plan map drawn from either.
// Every cell holds the index of the placement covering it, or -1.
//
// The vertices of the plan map (grid lines, then four corners per
// placement) are refilled lazily when placements change; placements of one
// tile that follow each other share one batch.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/matrix.h"

class TEXTURE;

// Placement edges are 8-bit: no map is wider or taller than this.
constexpr int TILE_MAP_MAX_CELLS_ACROSS = 255;
// Flag of PlaceTile and MovePlacement: centre the tile on the cell.
constexpr uint32_t TILE_PLACE_CENTRED = 2;

struct TILE_PLACEMENT_RECORD
{
    uint8_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0; // right and bottom exclusive
    uint16_t m_PaletteIndex = 0;
    int16_t m_Rotation = 0; // quarter turns 0..3
};

struct TILE_MAP_VERTEX
{
    float x, y, z;
    float u, v;
};

struct TILE_BATCH_ENTRY
{
    TEXTURE* m_Texture = nullptr;
    uint16_t m_FirstIndex = 0;
    uint16_t m_TriangleCount = 0;
    int32_t m_LowestVertex = 0;
    int32_t m_VertexCount = 0;
};

struct TILE_CELL_RECT
{
    int m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    bool operator==(const TILE_CELL_RECT&) const = default;
};

class TILE_MAP
{
public:
    // A palette entry's size in cells (false when there is none) and its map
    // texture; the dataset's palette answers both.
    using SIZE_SOURCE = std::function<bool(int page, int index, int& width, int& height)>;
    using TEXTURE_SOURCE = std::function<TEXTURE*(int page, int index)>;

    // 1, or 0 (reported) when the grid is empty or wider or taller than
    // placements can describe, or its vertices overflow 16-bit indices.
    int Create(int columns, int rows, int palettePage, float cellSize, bool centreLines, uint32_t gridColour,
               uint32_t centreColour);
    void Release();
    void SetSources(SIZE_SOURCE sizes, TEXTURE_SOURCE textures);

    int GetColumns() const { return m_Columns; }
    int GetRows() const { return m_Rows; }
    int GetCellCount() const { return m_Columns * m_Rows; }
    int GetPlacementCount() const { return int(m_Placements.size()); }
    float GetWidth() const { return m_Width; }
    float GetHeight() const { return m_Height; }
    float GetCellSize() const { return m_CellSize; }
    int GetPalettePage() const { return m_PalettePage; }
    // -1 when free or outside the grid.
    int GetCell(int index) const;
    // False for an index outside the placements.
    bool GetPlacementRect(int index, int& left, int& top, int& right, int& bottom) const;
    int GetPlacementRotation(int index) const;
    int GetPlacementPaletteIndex(int index) const;
    bool GetTileSize(int paletteIndex, int& width, int& height) const;
    void GetViewScale(float& width, float& height) const;

    void Clear();
    // 1 when placed at position `position` (0..count; later placements move
    // up one), 0 when the tile does not fit or the position is outside.
    int PlaceTile(int paletteIndex, int position, int cell, uint32_t flags, int rotation);
    int MovePlacement(int index, int cell, uint32_t flags);
    void RemovePlacement(int index);
    // The resulting width or height (a placement can also shrink).
    int GrowPlacementWidth(int index, int n);
    int GrowPlacementHeight(int index, int n);
    int RotatePlacement(int index);

    // ---- cell rectangles ----
    void FillRect(const TILE_CELL_RECT& r, int16_t value);
    void AddToRect(const TILE_CELL_RECT& r, int16_t value);
    bool RectEquals(const TILE_CELL_RECT& r, int16_t value) const;
    bool RectIsOneOf(const TILE_CELL_RECT& r, const std::vector<int16_t>& values) const;
    bool RectInGrid(const TILE_CELL_RECT& r) const;
    // False when there are no placements.
    bool GetBoundingRect(TILE_CELL_RECT& out) const;
    // Where a placement of tile `paletteIndex` goes among placements ordered
    // by tile: after every placement of a lower or equal tile, found by
    // halving (the placements must already be in that order).
    int FindInsertPosition(int paletteIndex) const;

    // ---- the view ----
    void ResetView();
    void CentreViewOnPlayer(float x, float z);
    void ZoomView(float px, float py, float factor);
    void ScrollView(float dx, float dy);
    void PaneToMap(float px, float py, float& x, float& y) const;
    int CellIndexAt(float px, float py) const;
    int PlacementAt(float px, float py) const;
    float GetViewX() const { return m_ViewX; }
    float GetViewY() const { return m_ViewY; }
    // The orthographic projection of the view, rebuilt when the view changed.
    const MATRIX& GetViewProjection();

    // Draws the plan map into the viewport rectangle (pixels) of the
    // renderer's device: placements, grid and centre lines. With `follow`
    // the map turns by `heading` (radians) about the player at world (x, z).
    // 0 without a device.
    int Draw(int left, int top, int width, int height, bool follow, float playerX, float playerZ, float heading);

    // ---- the plan map's geometry ----
    bool IsDirty() const { return m_Dirty; }
    // Refills the vertices and batches when the placements changed.
    void Refill();
    const std::vector<TILE_MAP_VERTEX>& GetVertices() const { return m_Vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
    const std::vector<TILE_BATCH_ENTRY>& GetBatches() const { return m_Batches; }
    int GetLineVertexCount() const { return 2 * (m_Columns + m_Rows + 2); }
    // The first vertex of the middle vertical and horizontal line.
    int GetCentreLineBase(int which) const { return which == 0 ? m_Columns : m_Rows + 2 * m_Columns + 2; }
    bool HasCentreLines() const { return m_CentreLines; }
    uint32_t GetGridColour() const { return m_GridColour; }
    uint32_t GetCentreColour() const { return m_CentreColour; }

private:
    bool RectFitsFor(const TILE_CELL_RECT& r, int index) const;
    TILE_CELL_RECT RectOf(int index) const;
    void SetRect(int index, const TILE_CELL_RECT& r);
    bool ValidIndex(int index) const { return index >= 0 && index < GetPlacementCount(); }

    int m_Columns = 0, m_Rows = 0;
    float m_CellSize = 0.0f, m_Width = 0.0f, m_Height = 0.0f;
    int m_PalettePage = 16;
    bool m_CentreLines = false;
    uint32_t m_GridColour = 0, m_CentreColour = 0;
    std::vector<int16_t> m_Cells;
    std::vector<TILE_PLACEMENT_RECORD> m_Placements;
    std::vector<TILE_MAP_VERTEX> m_Vertices;
    std::vector<uint16_t> m_Indices;
    std::vector<TILE_BATCH_ENTRY> m_Batches;
    bool m_Dirty = true;
    SIZE_SOURCE m_Sizes;
    TEXTURE_SOURCE m_Textures;

    float m_ViewX = 0.0f, m_ViewY = 0.0f, m_ViewWidth = 0.0f, m_ViewHeight = 0.0f;
    MATRIX m_Projection;
    bool m_ViewDirty = true;
};
