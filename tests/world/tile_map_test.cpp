#include "world/tile_map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/window/message_box.h"
#include "render/texture.h"
#include "tests/world/world_test_support.h"

namespace
{

// A map whose palette holds tiles of 1x1, 2x1, 3x3 and 3x2 cells (indices
// 0 to 3).
class TILE_MAP_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text);
            return 1;
        });
        ASSERT_EQ(m_Map.Create(8, 6, 0, 6.0f, false, 0xFFFFFFFF, 0xFFFFFFFF), 1);
        m_Map.SetSources(
            [](int, int index, int& w, int& h) {
                static const int sizes[4][2] = {{1, 1}, {2, 1}, {3, 3}, {3, 2}};
                if (index < 0 || index > 3)
                    return false;
                w = sizes[index][0];
                h = sizes[index][1];
                return true;
            },
            nullptr);
    }
    void TearDown() override { SetMessageBoxHook({}); }

    int Cell(int column, int row) const { return m_Map.GetCell(row * m_Map.GetColumns() + column); }
    TILE_CELL_RECT Rect(int i) const
    {
        TILE_CELL_RECT r;
        EXPECT_TRUE(m_Map.GetPlacementRect(i, r.m_Left, r.m_Top, r.m_Right, r.m_Bottom));
        return r;
    }

    TILE_MAP m_Map;
    std::vector<std::string> m_Boxes;
};

} // namespace

TEST_F(TILE_MAP_TEST, CreateRefusesGridsPlacementsCannotDescribe)
{
    TILE_MAP map;
    EXPECT_EQ(map.Create(255, 1, 0, 6.0f, false, 0, 0), 1);
    EXPECT_EQ(map.Create(256, 1, 0, 6.0f, false, 0, 0), 0);
    EXPECT_EQ(map.Create(1, 300, 0, 6.0f, false, 0, 0), 0);
    EXPECT_EQ(map.Create(0, 5, 0, 6.0f, false, 0, 0), 0);
    // 4 x 128 x 128 + lines exceeds 16-bit indices.
    EXPECT_EQ(map.Create(128, 128, 0, 6.0f, false, 0, 0), 0);
    ASSERT_EQ(m_Boxes.size(), 4u);
    EXPECT_NE(m_Boxes[3].find("too big for 16-bit index buffer"), std::string::npos);
    // The widget grid of the interface fits.
    EXPECT_EQ(map.Create(64, 48, 13, 8.0f, true, 0xFF808080, 0xFFFFFFFF), 1);
    EXPECT_EQ(map.GetIndices().size(), size_t(2 * (64 + 48 + 2) + 6 * 64 * 48));
}

TEST_F(TILE_MAP_TEST, PlacingTurningCentringAndRenumbering)
{
    // A 2 x 1 tile turned once covers 1 x 2 cells.
    ASSERT_EQ(m_Map.PlaceTile(1, 0, 0, 0, 1), 1);
    EXPECT_EQ(Rect(0), (TILE_CELL_RECT{0, 0, 1, 2}));
    // Centred on (1, 1)... is taken at (0, 1); on (5, 3) it covers 4..6 x 2..4.
    EXPECT_EQ(m_Map.PlaceTile(2, 1, 1 * 8 + 1, TILE_PLACE_CENTRED, 0), 0);
    ASSERT_EQ(m_Map.PlaceTile(2, 1, 3 * 8 + 5, TILE_PLACE_CENTRED, 0), 1);
    EXPECT_EQ(Rect(1), (TILE_CELL_RECT{4, 2, 7, 5}));
    // Centred on (0, 0) a 3 x 3 tile leaves the grid.
    EXPECT_EQ(m_Map.PlaceTile(2, 2, 0, TILE_PLACE_CENTRED, 0), 0);

    // Positions outside 0..count, unknown tiles and cells outside are refused.
    for (const auto& [tile, position, cell] : {std::tuple{0, 3, 20}, {0, -1, 20}, {9, 0, 20}, {0, 0, 48}, {0, 0, -1}})
        EXPECT_EQ(m_Map.PlaceTile(tile, position, cell, 0, 0), 0) << tile << " " << position << " " << cell;

    // Inserting at 0 renumbers the others' cells; removing 0 renumbers back.
    ASSERT_EQ(m_Map.PlaceTile(0, 0, 7, 0, 0), 1);
    EXPECT_EQ(Cell(7, 0), 0);
    EXPECT_EQ(Cell(0, 1), 1);
    EXPECT_EQ(Cell(5, 3), 2);
    m_Map.RemovePlacement(0);
    EXPECT_EQ(Cell(7, 0), -1);
    EXPECT_EQ(Cell(0, 1), 0);
    EXPECT_EQ(Cell(5, 3), 1);
    EXPECT_EQ(m_Map.GetPlacementCount(), 2);

    // Every operation checks its index.
    m_Map.RemovePlacement(5);
    EXPECT_EQ(m_Map.RotatePlacement(-1), 0);
    EXPECT_EQ(m_Map.GrowPlacementWidth(2, 3), 0);
    EXPECT_EQ(m_Map.MovePlacement(9, 0, 0), 0);
    int l, t, r, b;
    EXPECT_FALSE(m_Map.GetPlacementRect(2, l, t, r, b));
    EXPECT_EQ(m_Map.GetPlacementCount(), 2);

    TILE_CELL_RECT bounds;
    ASSERT_TRUE(m_Map.GetBoundingRect(bounds));
    EXPECT_EQ(bounds, (TILE_CELL_RECT{0, 0, 7, 5}));
    m_Map.Clear();
    EXPECT_FALSE(m_Map.GetBoundingRect(bounds));
    EXPECT_EQ(Cell(5, 3), -1);
}

TEST_F(TILE_MAP_TEST, InsertPositionKeepsPlacementsOrderedByTile)
{
    EXPECT_EQ(m_Map.FindInsertPosition(1), 0);
    // Placed through the search, tiles arrive in any order and stay sorted.
    const int cells[] = {0, 10, 20, 25, 40, 4};
    const int tiles[] = {1, 0, 1, 3, 0, 1};
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(m_Map.PlaceTile(tiles[k], m_Map.FindInsertPosition(tiles[k]), cells[k], 0, 0), 1) << k;
    std::vector<int> order;
    for (int i = 0; i < m_Map.GetPlacementCount(); ++i)
        order.push_back(m_Map.GetPlacementPaletteIndex(i));
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 1, 1, 3}));
    // A new key goes after its equals: one batch per run of equal tiles.
    for (const auto& [key, position] : {std::pair{-1, 0}, {0, 2}, {1, 5}, {2, 5}, {3, 6}, {9, 6}})
        EXPECT_EQ(m_Map.FindInsertPosition(key), position) << key;
    m_Map.Refill();
    EXPECT_EQ(m_Map.GetBatches().size(), 3u);
}

TEST_F(TILE_MAP_TEST, GrowShrinkMoveAndRotate)
{
    ASSERT_EQ(m_Map.PlaceTile(0, 0, 0, 0, 0), 1);
    ASSERT_EQ(m_Map.PlaceTile(0, 1, 4, 0, 0), 1);
    EXPECT_EQ(m_Map.GrowPlacementWidth(0, 6), 4); // stops at placement 1
    EXPECT_EQ(m_Map.GrowPlacementWidth(0, 2), 2); // shrinks
    EXPECT_EQ(m_Map.GrowPlacementWidth(0, 0), 2);
    EXPECT_EQ(Cell(2, 0), -1);
    EXPECT_EQ(m_Map.GrowPlacementHeight(0, 9), 6);
    EXPECT_EQ(m_Map.MovePlacement(1, 4, 0), 0); // where it is
    EXPECT_EQ(m_Map.MovePlacement(1, 8, 0), 0); // onto placement 0
    EXPECT_EQ(m_Map.MovePlacement(1, 7, 0), 1);
    EXPECT_EQ(Cell(7, 0), 1);
    EXPECT_EQ(Cell(4, 0), -1);

    // A 3 x 2 at rotation 0 keeps its top-left cell and becomes 2 x 3.
    m_Map.Clear();
    ASSERT_EQ(m_Map.PlaceTile(3, 0, 2 * 8 + 2, 0, 0), 1);
    EXPECT_EQ(m_Map.RotatePlacement(0), 1);
    EXPECT_EQ(Rect(0), (TILE_CELL_RECT{2, 2, 4, 5}));
    EXPECT_EQ(m_Map.GetPlacementRotation(0), 1);
    // A turn that does not fit changes only the rotation, by two.
    m_Map.Clear();
    ASSERT_EQ(m_Map.PlaceTile(3, 0, 4 * 8 + 0, 0, 0), 1); // rows 4..5: turned it would need rows 4..6
    const TILE_CELL_RECT before = Rect(0);
    ASSERT_EQ(m_Map.RotatePlacement(0), 1);
    EXPECT_EQ(Rect(0), before);
    EXPECT_EQ(m_Map.GetPlacementRotation(0), 2);
}

TEST_F(TILE_MAP_TEST, RotationOneShapeMovesRightAndUp)
{
    // A 3 x 2 rectangle at rotation 1, made with the grow operations.
    ASSERT_EQ(m_Map.PlaceTile(3, 0, 2 * 8 + 2, 0, 1), 1); // 2 x 3 at (2, 2)
    EXPECT_EQ(m_Map.GrowPlacementWidth(0, 3), 3);
    EXPECT_EQ(m_Map.GrowPlacementHeight(0, 2), 2); // now 3 x 2 at rotation 1
    ASSERT_EQ(m_Map.RotatePlacement(0), 1);
    EXPECT_EQ(Rect(0), (TILE_CELL_RECT{3, 1, 5, 4}));
    EXPECT_EQ(m_Map.GetPlacementRotation(0), 2);
}

TEST_F(TILE_MAP_TEST, ViewZoomScrollAndPicking)
{
    float w = 0, h = 0;
    m_Map.GetViewScale(w, h);
    EXPECT_EQ(w, 48.0f);
    EXPECT_EQ(h, 36.0f);
    m_Map.ZoomView(0.5f, 0.5f, 0.01f);
    m_Map.GetViewScale(w, h);
    EXPECT_EQ(w, 4.0f);
    EXPECT_EQ(h, 3.0f);
    EXPECT_FLOAT_EQ(m_Map.GetViewX(), 22.0f);
    m_Map.ScrollView(100.0f, -100.0f);
    EXPECT_FLOAT_EQ(m_Map.GetViewX(), 44.0f);
    EXPECT_FLOAT_EQ(m_Map.GetViewY(), 0.0f);
    m_Map.ZoomView(0.5f, 0.5f, 100.0f);
    m_Map.GetViewScale(w, h);
    EXPECT_EQ(w, 48.0f);
    EXPECT_EQ(m_Map.GetViewX(), 0.0f);

    ASSERT_EQ(m_Map.PlaceTile(0, 0, 8 + 1, 0, 0), 1);
    EXPECT_EQ(m_Map.CellIndexAt(0.0f, 0.0f), 0);
    EXPECT_EQ(m_Map.CellIndexAt(1.0f, 0.5f), -1); // right edge
    EXPECT_EQ(m_Map.CellIndexAt(0.5f, 1.0f), -1); // bottom edge
    EXPECT_EQ(m_Map.CellIndexAt(7.0f / 48.0f, 7.0f / 36.0f), 9);
    EXPECT_EQ(m_Map.PlacementAt(7.0f / 48.0f, 7.0f / 36.0f), 0);
    EXPECT_EQ(m_Map.PlacementAt(0.0f, 0.0f), -1);

    m_Map.CentreViewOnPlayer(-10.0f, 5.0f);
    float x = 0, y = 0;
    m_Map.PaneToMap(0.5f, 0.5f, x, y);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
}

TEST_F(TILE_MAP_TEST, RefillBatchesRunsOfOneTileAndTurnsTextures)
{
    ASSERT_EQ(m_Map.PlaceTile(0, 0, 0, 0, 0), 1);
    ASSERT_EQ(m_Map.PlaceTile(0, 1, 1, 0, 1), 1);
    ASSERT_EQ(m_Map.PlaceTile(1, 2, 8, 0, 0), 1);
    ASSERT_EQ(m_Map.PlaceTile(0, 3, 20, 0, 0), 1);
    EXPECT_TRUE(m_Map.IsDirty());
    m_Map.Refill();
    EXPECT_FALSE(m_Map.IsDirty());
    const int lines = m_Map.GetLineVertexCount();
    ASSERT_EQ(m_Map.GetVertices().size(), size_t(lines + 16));
    ASSERT_EQ(m_Map.GetBatches().size(), 3u);
    EXPECT_EQ(m_Map.GetBatches()[0].m_TriangleCount, 4);
    EXPECT_EQ(m_Map.GetBatches()[0].m_VertexCount, 8);
    EXPECT_EQ(m_Map.GetBatches()[1].m_FirstIndex, lines + 12);
    EXPECT_EQ(m_Map.GetBatches()[2].m_LowestVertex, lines + 12);
    // Corner 0 of a placement turned once takes texture corner 3, (0, 1).
    const TILE_MAP_VERTEX& turned = m_Map.GetVertices()[size_t(lines + 4)];
    EXPECT_EQ(turned.x, 6.0f);
    EXPECT_EQ(turned.u, 0.0f);
    EXPECT_EQ(turned.v, 1.0f);
    // Grid lines: the last vertical line's bottom end.
    const TILE_MAP_VERTEX& line = m_Map.GetVertices()[17];
    EXPECT_EQ(line.x, 48.0f);
    EXPECT_EQ(line.y, 36.0f);
    EXPECT_EQ(m_Map.GetCentreLineBase(1), 6 + 2 * 8 + 2);
}

namespace
{
class TILE_MAP_DRAW_TEST : public WORLD_RENDER_TEST
{
protected:
    // The back buffer's pixel as 0xRRGGBB.
    uint32_t Pixel(int x, int y)
    {
        IDirect3DDevice9* device = m_Renderer->GetDevice();
        IDirect3DSurface9* copy = nullptr;
        if (FAILED(device->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
            return 0xDEAD;
        uint32_t value = 0xDEAD;
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(device->GetRenderTargetData(m_Renderer->GetBackBufferSurface(), copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            copy->UnlockRect();
        }
        copy->Release();
        return value & 0xFFFFFF;
    }
};
} // namespace

// A 4 x 2 grid of unit cells fills the 320 x 240 pane: cells are 80 x 120
// pixels, the grid lines red and the centre lines green; following the
// player turns the map about him.
TEST_F(TILE_MAP_DRAW_TEST, GridAndCentreLinesLandOnTheirPixels)
{
    TILE_MAP map;
    ASSERT_EQ(map.Create(4, 2, 0, 1.0f, true, 0xFFFF0000, 0xFF00FF00), 1);
    IDirect3DDevice9* device = m_Renderer->GetDevice();
    auto draw = [&](bool follow, float heading) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        // The player stands at world (-2, 1), map (2, 1): the grid's centre.
        EXPECT_EQ(map.Draw(0, 0, 320, 240, follow, -2.0f, 1.0f, heading), 1);
        m_Renderer->EndScene();
    };
    // Lines may fall on either pixel next to their edge.
    auto near = [&](int x, int y, uint32_t colour) {
        for (int d = -1; d <= 1; ++d)
            if (Pixel(x + d, y) == colour || Pixel(x, y + d) == colour)
                return true;
        return false;
    };
    draw(false, 0.0f);
    EXPECT_TRUE(near(160, 60, 0x00FF00)); // the middle vertical line, x = 2
    EXPECT_TRUE(near(40, 120, 0x00FF00)); // the middle horizontal line, y = 1
    EXPECT_TRUE(near(80, 60, 0xFF0000));  // the grid line x = 1
    EXPECT_EQ(Pixel(40, 60), 0x000000u);  // inside a cell

    // A quarter turn about the player: the centre lines swap, and the
    // turned vertical one (2 units long) no longer reaches the pane's left
    // quarter.
    draw(true, 1.5707964f);
    EXPECT_TRUE(near(160, 60, 0x00FF00));
    EXPECT_TRUE(near(200, 120, 0x00FF00));
    EXPECT_FALSE(near(40, 120, 0x00FF00));
}

// A placement shows its palette entry's map texture, turned with it: the
// texture's top-left texel lands top-left at rotation 0 and top-right at 1.
TEST_F(TILE_MAP_DRAW_TEST, PlacementTexturesTurnWithTheirRotation)
{
    TEXTURE picture;
    ASSERT_TRUE(picture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, 2, 2, 0));
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(picture.Lock(0, 0, nullptr, &locked));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const uint32_t colour = (x == 0 && y == 0) ? 0xFF0000FF : 0xFFFFFF00;
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
        }
    picture.Unlock(0, 0);

    TILE_MAP map;
    ASSERT_EQ(map.Create(4, 2, 0, 1.0f, false, 0xFFFF0000, 0xFFFF0000), 1);
    map.SetSources(
        [](int, int, int& w, int& h) {
            w = h = 1;
            return true;
        },
        [&](int, int) { return &picture; });
    for (int rotation : {0, 1})
    {
        map.Clear();
        ASSERT_EQ(map.PlaceTile(0, 0, 0, 0, rotation), 1);
        m_Renderer->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        EXPECT_EQ(map.Draw(0, 0, 320, 240, false, 0, 0, 0), 1);
        m_Renderer->EndScene();
        // The cell is 80 x 120 pixels; read the centres of its top quarters.
        EXPECT_EQ(Pixel(20, 30), rotation == 0 ? 0x0000FFu : 0xFFFF00u) << rotation;
        EXPECT_EQ(Pixel(60, 30), rotation == 0 ? 0xFFFF00u : 0x0000FFu) << rotation;
        EXPECT_EQ(Pixel(120, 30), 0x000000u); // the free cell beside it
    }
}
