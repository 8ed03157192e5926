// The game page's map and compass: the compass heading of an orientation,
// the reveal levels and texels, the reveal on a real visited texture (its
// clipping at the texture's edges, a player off the grid, a map without
// size, the timer, "All"), the fog grid, and on the device: fog black where
// the player has not been, the map objects (mirrored, black footprints with
// their kind colours, higher over lower, triggers only off the game page)
// and the needle turned by the heading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "characters/player.h"
#include "core/matrix.h"
#include "render/camera_frustum.h"
#include "render/texture.h"
#include "tests/game/entity_test_support.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/map_drawing.h"

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

// An orientation whose forward row (the third) is the given direction.
MATRIX Facing(float x, float y, float z)
{
    MATRIX m;
    m.SetRow(2, VECTOR3(x, y, z));
    return m;
}

uint32_t Level(int value)
{
    return uint32_t(value) * 0x01010101u;
}

// The visited texture's texels, row by row; empty when it does not lock.
std::vector<uint32_t> ReadTexels(TEXTURE* texture)
{
    std::vector<uint32_t> texels;
    D3DLOCKED_RECT locked = {};
    if (!texture || !texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY))
        return texels;
    texels.resize(size_t(MAP_VISITED_SIZE) * MAP_VISITED_SIZE);
    for (int y = 0; y < MAP_VISITED_SIZE; ++y)
        std::memcpy(&texels[size_t(y) * MAP_VISITED_SIZE],
                    static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                    size_t(MAP_VISITED_SIZE) * 4);
    texture->Unlock(0, 0);
    return texels;
}

uint32_t TexelAt(const std::vector<uint32_t>& texels, int column, int row)
{
    return texels[size_t(row) * MAP_VISITED_SIZE + size_t(column)];
}

size_t CountLit(const std::vector<uint32_t>& texels)
{
    size_t lit = 0;
    for (const uint32_t texel : texels)
        lit += texel != 0;
    return lit;
}

uint32_t Rgb(uint32_t argb)
{
    return argb & 0xFFFFFFu;
}
} // namespace

// ---- the compass heading ----

TEST(GPI_COMPASS_ANGLE, ForwardDirectionsTurnTheNeedleClockwise)
{
    struct CASE
    {
        VECTOR3 forward;
        float angle;
    };
    const CASE cases[] = {
        {{0, 0, -1}, 0.0f},            // upright
        {{1, 0, 0}, PI / 2},           // a quarter turn
        {{0, 0, 1}, PI},               // half a turn
        {{-1, 0, 0}, 3 * PI / 2},      // three quarters
        {{0, 0, -5}, 0.0f},            // the length does not matter
        {{3, 7, -3}, PI / 4},          // nor does the height
        {{-1, 0, -1}, 2 * PI - PI / 4}, // between -x and -z
        {{0, 1, 0}, PI / 2},           // straight up: no direction, no NaN
    };
    for (const CASE& c : cases)
    {
        const float angle = CompassAngleFromMatrix(Facing(c.forward.x, c.forward.y, c.forward.z));
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.forward.x << "," << c.forward.y << "," << c.forward.z;
    }
}

// ---- reveal levels and texels ----

TEST(GPI_MAP_REVEAL, LevelsFallWithDistanceToNothingAt32Texels)
{
    struct CASE
    {
        int i, j;
        uint32_t level;
    };
    const CASE cases[] = {
        {0, 0, Level(255)}, {3, 4, Level(215)}, {31, 0, Level(7)}, {0, 31, Level(7)},
        {22, 22, Level(7)}, {22, 23, Level(1)}, // 31.8 away
        {23, 23, 0},                            // 32.5 away
        {31, 31, 0},        {-1, 0, 0},         {32, 0, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(GetMapRevealLevel(c.i, c.j), c.level) << c.i << "," << c.j;
}

TEST(GPI_MAP_REVEAL, TexelsMirrorXAndScaleByTheMapSize)
{
    int column = -1, row = -1;
    ASSERT_TRUE(GetMapRevealTexel(-12.0f, 12.0f, 24.0f, 24.0f, column, row));
    EXPECT_EQ(column, 256);
    EXPECT_EQ(row, 256);
    ASSERT_TRUE(GetMapRevealTexel(-1.0f, 3.0f, 32.0f, 64.0f, column, row));
    EXPECT_EQ(column, 16);
    EXPECT_EQ(row, 24);
    // Towards zero, as the integer part.
    ASSERT_TRUE(GetMapRevealTexel(0.05f, -0.05f, 24.0f, 24.0f, column, row));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    // Far off the map: a column far outside, still an integer.
    ASSERT_TRUE(GetMapRevealTexel(1.0e30f, 0.0f, 24.0f, 24.0f, column, row));
    EXPECT_LT(column, -1000);

    // A map without size, or a position that is no number, has no texel.
    column = row = 7;
    for (const float size : {0.0f, -24.0f, NAN})
        EXPECT_FALSE(GetMapRevealTexel(-12.0f, 12.0f, size, 24.0f, column, row)) << size;
    EXPECT_FALSE(GetMapRevealTexel(-12.0f, 12.0f, 24.0f, 0.0f, column, row));
    EXPECT_FALSE(GetMapRevealTexel(NAN, 12.0f, 24.0f, 24.0f, column, row));
    EXPECT_FALSE(GetMapRevealTexel(-12.0f, INFINITY, 24.0f, 24.0f, column, row));
    EXPECT_EQ(column, 7);
    EXPECT_EQ(row, 7);
}

// ---- the fog grid ----

TEST(GPI_MAP_FOG, TheGridCoversTheMapAndAUnitAroundIt)
{
    MAP_FOG_GRID grid;
    grid.Build(24.0f, 24.0f);
    const MAP_FOG_VERTEX* v = grid.GetVertices();
    const uint16_t* indices = grid.GetIndices();
    auto at = [v](int row, int column) { return v[row * MAP_FOG_SIDE + column]; };

    EXPECT_EQ(MAP_FOG_VERTEX_COUNT, 1089);
    EXPECT_EQ(MAP_FOG_INDEX_COUNT, 6144);
    EXPECT_EQ(MAP_FOG_TRIANGLE_COUNT, 2048);
    struct CASE
    {
        int row, column;
        float x, y, u, v;
    };
    const CASE cases[] = {
        {0, 0, -1.0f, -1.0f, 0.0f, 0.0f},
        {1, 2, 0.625f, -0.1875f, 2.0f / 32, 1.0f / 32},
        {16, 16, 12.0f, 12.0f, 0.5f, 0.5f},
        {32, 32, 25.0f, 25.0f, 1.0f, 1.0f},
    };
    for (const CASE& c : cases)
    {
        const MAP_FOG_VERTEX vertex = at(c.row, c.column);
        EXPECT_FLOAT_EQ(vertex.x, c.x) << c.row << "," << c.column;
        EXPECT_FLOAT_EQ(vertex.y, c.y) << c.row << "," << c.column;
        EXPECT_EQ(vertex.z, 0.0f);
        EXPECT_FLOAT_EQ(vertex.u, c.u);
        EXPECT_FLOAT_EQ(vertex.v, c.v);
    }
    const uint16_t first[6] = {0, 1, 33, 33, 1, 34};
    const uint16_t last[6] = {1054, 1055, 1087, 1087, 1055, 1088};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(indices[i], first[i]);
        EXPECT_EQ(indices[MAP_FOG_INDEX_COUNT - 6 + i], last[i]);
    }
    uint16_t highest = 0;
    for (int i = 0; i < MAP_FOG_INDEX_COUNT; ++i)
        highest = std::max(highest, indices[i]);
    EXPECT_EQ(highest, MAP_FOG_VERTEX_COUNT - 1);

    // A map of another size moves the positions.
    grid.Build(12.0f, 48.0f);
    EXPECT_FLOAT_EQ(at(32, 32).x, 13.0f);
    EXPECT_FLOAT_EQ(at(32, 32).y, 49.0f);
}

TEST(GPI_MAP_FOG, TheTextureCoordinatesShimmerVertexByVertex)
{
    MAP_FOG_GRID grid;
    grid.Build(24.0f, 24.0f);
    for (const uint32_t milliseconds : {0u, 1000u, 4000000000u})
    {
        grid.Shimmer(milliseconds);
        const double a0 = double(milliseconds) * 0.002;
        const MAP_FOG_VERTEX* v = grid.GetVertices();
        struct CASE
        {
            int index, row, column;
        };
        for (const CASE c : {CASE{0, 0, 0}, CASE{1, 0, 1}, CASE{34, 1, 1}, CASE{1088, 32, 32}})
        {
            const double a = a0 + c.index;
            EXPECT_NEAR(v[c.index].u, c.column / 32.0 + 0.003 * std::sin(a), 1e-5) << milliseconds << " " << c.index;
            EXPECT_NEAR(v[c.index].v, c.row / 32.0 + 0.003 * std::cos(a), 1e-5) << milliseconds << " " << c.index;
        }
        // The positions stay.
        EXPECT_FLOAT_EQ(v[34].x, -1.0f + 26.0f / 32);
    }
}

// ---- on the device ----

namespace
{
class GPI_MAP_TEST : public GPI_FIXTURE
{
protected:
    void SetUp() override
    {
        GPI_FIXTURE::SetUp();
        ResetMapRevealTimer();
    }

    // The game page started with the map's visited texture made and
    // cleared and the player at a world position.
    bool StartWithMap(const VECTOR3& player = VECTOR3(-12.0f, 0.0f, 12.0f))
    {
        if (!StartGamePage() || !Pane().ResetForGame() || !Pane().GetMapVisitedTexture())
            return false;
        m_Game->GetPlayer()->SetPosition(player);
        return true;
    }

    // One reveal whatever the timer held.
    void RevealOnce()
    {
        ResetMapRevealTimer();
        Pane().RevealMap(MAP_REVEAL_INTERVAL);
    }

    TEXTURE* Visited() { return Pane().GetMapVisitedTexture(); }
};
} // namespace

TEST_F(GPI_MAP_TEST, ResetMapMakesTheVisitedTextureOnceAndClearsIt)
{
    ASSERT_TRUE(StartWithMap()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    TEXTURE* visited = Visited();
    EXPECT_EQ(visited->GetWidth(), 512u);
    EXPECT_EQ(visited->GetHeight(), 512u);
    EXPECT_EQ(visited->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(g_Renderer->FindTexture(MAP_VISITED_TEXTURE_NAME), visited);
    EXPECT_TRUE(Pane().IsMapRotating());

    RevealOnce();
    ASSERT_GT(CountLit(ReadTexels(visited)), 0u);
    Pane().ToggleMapRotation();
    ASSERT_TRUE(Pane().ResetMap());
    EXPECT_EQ(Visited(), visited);
    EXPECT_EQ(CountLit(ReadTexels(visited)), 0u);
    EXPECT_TRUE(Pane().IsMapRotating());
}

TEST_F(GPI_MAP_TEST, WithoutARendererTheVisitedTextureFailsTheReset)
{
    ASSERT_TRUE(StartGamePage());
    RENDERER* renderer = g_Renderer;
    g_Renderer = nullptr;
    const bool reset = Pane().ResetMap();
    g_Renderer = renderer;
    EXPECT_FALSE(reset);
    EXPECT_TRUE(Reported("Couldn't create map 'visited' fog overlay texture"));
    EXPECT_EQ(Visited(), nullptr);
}

TEST_F(GPI_MAP_TEST, RevealIsClippedAtTheTexturesCornersAndEdges)
{
    ASSERT_TRUE(StartWithMap());
    TEXTURE* visited = Visited();
    ASSERT_TRUE(RevealMapAt(visited, 0, 0));
    ASSERT_TRUE(RevealMapAt(visited, 511, 511));
    ASSERT_TRUE(RevealMapAt(visited, -30, 300)); // one column left inside
    const std::vector<uint32_t> texels = ReadTexels(visited);
    ASSERT_FALSE(texels.empty());

    // Top-left corner: columns and rows 0..30.
    EXPECT_EQ(TexelAt(texels, 0, 0), Level(255));
    EXPECT_EQ(TexelAt(texels, 30, 0), Level(15));
    EXPECT_EQ(TexelAt(texels, 0, 30), Level(15));
    EXPECT_EQ(TexelAt(texels, 3, 4), Level(215));
    EXPECT_EQ(TexelAt(texels, 31, 0), 0u);
    EXPECT_EQ(TexelAt(texels, 0, 31), 0u);
    // Bottom-right corner: columns and rows 480..511.
    EXPECT_EQ(TexelAt(texels, 511, 511), Level(255));
    EXPECT_EQ(TexelAt(texels, 480, 511), Level(7));
    EXPECT_EQ(TexelAt(texels, 511, 480), Level(7));
    EXPECT_EQ(TexelAt(texels, 479, 511), 0u);
    // Beyond the right edge the last column is still within reach.
    ASSERT_TRUE(RevealMapAt(visited, 542, 100));
    EXPECT_EQ(TexelAt(ReadTexels(visited), 511, 100), Level(7));
    // The left edge: only column 0, 30 texels from the player's.
    EXPECT_EQ(TexelAt(texels, 0, 300), Level(15));
    EXPECT_EQ(TexelAt(texels, 1, 300), 0u);
    EXPECT_EQ(TexelAt(texels, 0, 269), 0u);
    EXPECT_EQ(TexelAt(texels, 0, 310), Level(3)); // (30, 10) away
    EXPECT_EQ(TexelAt(texels, 0, 311), 0u);       // (30, 11) is 31.95 away
    size_t lit = 0;
    for (int row = 200; row < MAP_VISITED_SIZE; ++row)
        lit += TexelAt(texels, 0, row) != 0;
    EXPECT_EQ(lit, 21u);

    // Wholly outside: nothing locked, nothing written.
    const size_t before = CountLit(ReadTexels(visited));
    for (const auto& [column, row] : {std::pair{-31, 10}, std::pair{10, -31}, std::pair{543, 10}, std::pair{10, 600},
                                      std::pair{-100000, -100000}})
        EXPECT_FALSE(RevealMapAt(visited, column, row)) << column << "," << row;
    EXPECT_EQ(CountLit(ReadTexels(visited)), before);
}

TEST_F(GPI_MAP_TEST, RevealKeepsTheLargerWordNotTheLargerBytes)
{
    ASSERT_TRUE(StartWithMap());
    TEXTURE* visited = Visited();
    // An opaque black texel beside the player's: as a word it is larger
    // than any level below 255, though its colour bytes are smaller.
    D3DLOCKED_RECT locked = {};
    const RECT one = {105, 100, 106, 101};
    ASSERT_TRUE(visited->Lock(0, 0, &one, &locked));
    *static_cast<uint32_t*>(locked.pBits) = 0xFF000000u;
    visited->Unlock(0, 0);

    ASSERT_TRUE(RevealMapAt(visited, 100, 100));
    ASSERT_TRUE(RevealMapAt(visited, 100, 100)); // a second reveal changes nothing
    const std::vector<uint32_t> texels = ReadTexels(visited);
    EXPECT_EQ(TexelAt(texels, 105, 100), 0xFF000000u);
    EXPECT_EQ(TexelAt(texels, 104, 100), Level(223));
    EXPECT_EQ(TexelAt(texels, 100, 100), Level(255));
}

TEST_F(GPI_MAP_TEST, RevealsAtThePlayer15TimesASecond)
{
    ASSERT_TRUE(StartWithMap(VECTOR3(-12.0f, 0.0f, 6.0f))); // texel (256, 128) of the 24 x 24 map
    TEXTURE* visited = Visited();

    // Below 1/15 s nothing happens; the time adds up.
    Pane().RevealMap(0.05f);
    EXPECT_EQ(CountLit(ReadTexels(visited)), 0u);
    Pane().RevealMap(0.02f);
    std::vector<uint32_t> texels = ReadTexels(visited);
    EXPECT_EQ(TexelAt(texels, 256, 128), Level(255));
    EXPECT_EQ(TexelAt(texels, 256 + 30, 128), Level(15));
    EXPECT_EQ(TexelAt(texels, 256, 128 - 31), Level(7));
    EXPECT_EQ(TexelAt(texels, 256, 128 + 31), 0u);
    EXPECT_NEAR(GetMapRevealTimer(), 0.07f - MAP_REVEAL_INTERVAL, 1e-6f);

    // The leftover counts towards the next reveal: the player moved, but
    // 0.06 s more is still short of it.
    m_Game->GetPlayer()->SetPosition(VECTOR3(-6.0f, 0.0f, 6.0f)); // texel (128, 128)
    Pane().RevealMap(0.06f);
    EXPECT_EQ(TexelAt(ReadTexels(visited), 128, 128), 0u);
    Pane().RevealMap(0.01f);
    EXPECT_EQ(TexelAt(ReadTexels(visited), 128, 128), Level(255));
}

TEST_F(GPI_MAP_TEST, NothingIsRevealedOffTheGridOnAMapWithoutSizeOrWithAll)
{
    ASSERT_TRUE(StartWithMap());
    TEXTURE* visited = Visited();
    // Off the grid: mirrored, a positive x lies left of the map.
    for (const VECTOR3& outside : {VECTOR3(3.0f, 0.0f, 12.0f), VECTOR3(-12.0f, 0.0f, -2.0f),
                                   VECTOR3(-30.0f, 0.0f, 12.0f), VECTOR3(-12.0f, 0.0f, 1.0e9f)})
    {
        m_Game->GetPlayer()->SetPosition(outside);
        RevealOnce();
        EXPECT_EQ(CountLit(ReadTexels(visited)), 0u) << outside.x << "," << outside.z;
    }
    // Just off the edge, the reveal still reaches in.
    m_Game->GetPlayer()->SetPosition(VECTOR3(1.0f, 0.0f, 12.0f)); // column -20
    RevealOnce();
    EXPECT_GT(CountLit(ReadTexels(visited)), 0u);
    ASSERT_TRUE(Pane().ResetMap());

    // "All" shows the whole map: no reveal is needed.
    m_Game->GetPlayer()->SetPosition(VECTOR3(-12.0f, 0.0f, 12.0f));
    m_Game->GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("All"));
    RevealOnce();
    EXPECT_EQ(CountLit(ReadTexels(visited)), 0u);
    m_Game->GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("Visited"));

    // A map of no size would divide by zero: nothing is revealed.
    ASSERT_TRUE(m_Interface->GetTileMap().Create(4, 4, 0, 0.0f, false, 0, 0));
    ASSERT_EQ(m_Interface->GetTileMap().GetWidth(), 0.0f);
    RevealOnce();
    EXPECT_EQ(CountLit(ReadTexels(visited)), 0u);
}

// ---- pixels ----

namespace
{
// The map area's pixel of a map point, with the map view centred on the
// player at world (-12, z = 12): 36 x 27 units from map (-6, -1.5).
struct MAP_VIEW_PIXELS
{
    RECT m_Area;
    POINT At(float mapX, float mapY) const
    {
        const float width = float(m_Area.right - m_Area.left), height = float(m_Area.bottom - m_Area.top);
        return POINT{m_Area.left + int((mapX + 6.0f) / 36.0f * width), m_Area.top + int((mapY + 1.5f) / 27.0f * height)};
    }
};

class GPI_MAP_PIXELS_TEST : public GPI_MAP_TEST
{
protected:
    void TearDown() override
    {
        m_Interface.reset();
        m_Objects.reset();
        GPI_MAP_TEST::TearDown();
    }

    // The game page shown with the map (north up) centred on world
    // (-12, 12), for the fixture's game or the objects' world.
    MAP_VIEW_PIXELS ShowMap()
    {
        if (m_Objects)
            Pane().SetGameWorld(&m_Objects->GameWorld());
        m_Interface->SetPage(INTERFACE_PAGE_GAME);
        FindElementById(ID_GPI_MAP)->Show(1);
        if (Pane().IsMapRotating())
            Pane().ToggleMapRotation();
        m_Interface->GetTileMap().CentreViewOnPlayer(-12.0f, 12.0f);
        return MAP_VIEW_PIXELS{FindElementById(ID_GPI_MAP_AREA)->GetScreenRect()};
    }
    uint32_t Pixel(const std::vector<uint32_t>& pixels, POINT p) { return Rgb(PixelAt(pixels, p.x, p.y)); }
    // Whether a pixel of the row near x has the colour.
    bool RowHasNear(const std::vector<uint32_t>& pixels, POINT p, uint32_t colour, int reach = 2)
    {
        for (int dx = -reach; dx <= reach; ++dx)
            if (Near(Pixel(pixels, POINT{p.x + dx, p.y}), Rgb(colour)))
                return true;
        return false;
    }

    std::unique_ptr<TEST_ENTITY_WORLD> m_Objects;
};
} // namespace

TEST_F(GPI_MAP_PIXELS_TEST, FogIsBlackWhereThePlayerHasNotBeenAndTheMapShowsWhereItHas)
{
    ASSERT_TRUE(StartWithMap(VECTOR3(-12.0f, 0.0f, 12.0f)));
    const MAP_VIEW_PIXELS map = ShowMap();
    RevealOnce();
    std::vector<uint32_t> pixels = DrawInterface(0xFF203040);
    ASSERT_FALSE(pixels.empty());
    // Beside the player (off the grid's centre lines) the map is lit.
    const uint32_t visited = Pixel(pixels, map.At(12.4f, 12.4f));
    EXPECT_GT(visited & 255, 100u) << std::hex << visited;
    // Away from it, over the map, black.
    for (const auto& [x, y] : {std::pair{4.0f, 12.0f}, std::pair{20.0f, 20.0f}, std::pair{12.0f, 3.0f},
                               std::pair{15.0f, 12.0f}})
        EXPECT_EQ(Pixel(pixels, map.At(x, y)), 0u) << x << "," << y;

    // "All": the whole map shows.
    m_Game->GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("All"));
    pixels = DrawInterface(0xFF203040);
    for (const auto& [x, y] : {std::pair{4.0f, 12.0f}, std::pair{20.0f, 20.0f}, std::pair{12.4f, 12.4f}})
        EXPECT_TRUE(Near(Pixel(pixels, map.At(x, y)), 0xFFFFFF)) << std::hex << Pixel(pixels, map.At(x, y));
}

TEST_F(GPI_MAP_PIXELS_TEST, MapObjectsAreMirroredFootprintsWithHigherOnesOverLowerOnes)
{
    m_Objects = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_Objects->IsReady());
    // Registered first but standing higher: drawn over the character.
    ASSERT_NE(m_Objects->AddMovable("Crate", {-15.0f, 2.5f, 12.0f}, {6, 1, 6}, KIND_PROP), nullptr);
    ASSERT_NE(m_Objects->AddMovable("Guard", {-12.0f, 0.5f, 12.0f}, {6, 1, 6}, KIND_CHARACTER), nullptr);
    ASSERT_NE(m_Objects->AddMovable("Zone", {-12.0f, 0.5f, 4.0f}, {2, 1, 2}, KIND_TRIGGER), nullptr);
    // Across the view's right edge (map x 28..32 of -6..30): still drawn.
    ASSERT_NE(m_Objects->AddMovable("Edge", {-30.0f, 0.5f, 12.0f}, {4, 1, 4}, KIND_PROP), nullptr);
    // A door is a bar of its own size, whatever its box.
    ASSERT_NE(m_Objects->AddMovable("Door", {-12.0f, 0.5f, 20.0f}, {6, 1, 6}, KIND_DOOR), nullptr);
    ASSERT_TRUE(m_Objects->AddAllToWorld());
    ASSERT_TRUE(StartGamePage());
    const MAP_VIEW_PIXELS map = ShowMap();
    m_Objects->Game().GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("All"));

    const std::vector<uint32_t> pixels = DrawInterface();
    ASSERT_FALSE(pixels.empty());
    const uint32_t character = GetKindColour(KIND_CHARACTER);
    const uint32_t prop = GetKindColour(KIND_PROP);
    // The guard spans map x 9..15 (world x -9..-15), the crate 12..18: the
    // map mirrors x, so the crate lies to the right.
    EXPECT_TRUE(RowHasNear(pixels, map.At(9.0f, 12.0f), character));
    EXPECT_EQ(Pixel(pixels, map.At(10.5f, 12.0f)), 0u);
    EXPECT_TRUE(RowHasNear(pixels, map.At(12.0f, 12.0f), prop));
    EXPECT_TRUE(RowHasNear(pixels, map.At(18.0f, 12.0f), prop));
    // The guard's right edge lies under the crate's black fill.
    const POINT from = map.At(12.5f, 12.0f), to = map.At(17.5f, 12.0f);
    for (int x = from.x; x <= to.x; ++x)
        EXPECT_FALSE(Near(Pixel(pixels, POINT{x, from.y}), Rgb(character))) << x;
    EXPECT_EQ(Pixel(pixels, map.At(15.0f, 12.0f)), 0u);
    EXPECT_EQ(Pixel(pixels, map.At(16.5f, 13.0f)), 0u);
    // Off the objects the plain map shows; triggers are left out on the
    // game page.
    EXPECT_EQ(Pixel(pixels, map.At(5.0f, 5.0f)), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pixels, map.At(12.3f, 4.3f)), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pixels, map.At(29.0f, 12.5f)), 0u);
    // The door's bar: 1.15 either side along its axis, 0.18 across.
    EXPECT_NE(Pixel(pixels, map.At(12.5f, 20.0f)), 0xFFFFFFu);
    EXPECT_TRUE(RowHasNear(pixels, map.At(12.5f, 20.0f), GetKindColour(KIND_DOOR), 8));
    EXPECT_EQ(Pixel(pixels, map.At(14.0f, 20.0f)), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pixels, map.At(12.5f, 21.5f)), 0xFFFFFFu);

    // Off the game page the trigger is drawn like the others.
    m_Interface->SetPage(INTERFACE_PAGE_START);
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    const MATRIX identity;
    device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(identity));
    Pane().DrawMapObjects(map.m_Area);
    g_Renderer->ResetViewport();
    g_Renderer->EndScene();
    const std::vector<uint32_t> offPage = ReadBackBufferPixels(device);
    EXPECT_EQ(Pixel(offPage, map.At(12.3f, 4.3f)), 0u);
    EXPECT_TRUE(RowHasNear(offPage, map.At(11.0f, 4.3f), GetKindColour(KIND_TRIGGER)));
}

TEST_F(GPI_MAP_PIXELS_TEST, HeadingUpTurnsTheMapObjectsAboutThePlayer)
{
    m_Objects = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_Objects->IsReady());
    // Three units ahead of a player who faces +x.
    ASSERT_NE(m_Objects->AddMovable("Crate", {-9.0f, 0.5f, 12.0f}, {2, 1, 2}, KIND_PROP), nullptr);
    ASSERT_TRUE(m_Objects->AddAllToWorld());
    PLAYER* player = m_Objects->Game().GetPlayer();
    player->SetPosition(VECTOR3(-12.0f, 1.0f, 12.0f));
    player->SetOrientation(Facing(1, 0, 0));
    ASSERT_TRUE(StartGamePage());
    const MAP_VIEW_PIXELS map = ShowMap();
    m_Objects->Game().GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("All"));

    // North up: the crate lies left of the player (the map mirrors x).
    std::vector<uint32_t> pixels = DrawInterface();
    EXPECT_EQ(Pixel(pixels, map.At(9.3f, 12.3f)), 0u);
    EXPECT_EQ(Pixel(pixels, map.At(12.3f, 9.3f)), 0xFFFFFFu);
    // Heading up (a click on the map turns it back on): what is ahead is up.
    Pane().ToggleMapRotation();
    pixels = DrawInterface();
    EXPECT_EQ(Pixel(pixels, map.At(12.3f, 9.3f)), 0u);
    EXPECT_EQ(Pixel(pixels, map.At(9.3f, 12.3f)), 0xFFFFFFu);
}

TEST_F(GPI_MAP_PIXELS_TEST, ThePlayerShowsAsItsIconOnlyInAGameWithLocations)
{
    m_Objects = std::make_unique<TEST_ENTITY_WORLD>();
    ASSERT_TRUE(m_Objects->IsReady());
    ASSERT_NE(m_Objects->AddMovable("Rug", {-12.0f, -0.4f, 12.0f}, {8, 0.2f, 8}, KIND_PROP), nullptr);
    ASSERT_TRUE(m_Objects->AddAllToWorld());
    m_Objects->Game().GetPlayer()->SetPosition(VECTOR3(-12.0f, 1.0f, 12.0f));
    ASSERT_TRUE(StartGamePage());
    const MAP_VIEW_PIXELS map = ShowMap();
    m_Objects->Game().GetProperties().Find("Map All or Visited")->SetValue(TYPED_VALUE("All"));

    // The player's map position, off the map's centre lines: inside its
    // icon of 2 x 0.25 either side (white without an icon image).
    const POINT beside = map.At(12.3f, 12.3f);
    EXPECT_EQ(Pixel(DrawInterface(), beside), 0u);
    ASSERT_NE(AddTestBoxedLocation(&m_Objects->Game(), "Hall", {-24, 0, 0}, {0, 4, 24}), nullptr);
    const std::vector<uint32_t> pixels = DrawInterface();
    EXPECT_EQ(Pixel(pixels, beside), 0xFFFFFFu);
    // The icon is a unit across: the rug shows around it.
    EXPECT_EQ(Pixel(pixels, map.At(13.5f, 12.3f)), 0u);
    EXPECT_EQ(Pixel(pixels, map.At(12.3f, 13.6f)), 0u);
}

TEST_F(GPI_MAP_PIXELS_TEST, TheNeedleTurnsClockwiseWithTheHeading)
{
    // Red above, green below.
    WriteInterfaceFile("needle.tga",
                       MakeGpiTestTga(32, 32, [](int, int y) { return y < 16 ? 0xFFFF0000u : 0xFF00FF00u; }));
    GAME_PAGE_ASC_OPTIONS options;
    options.m_Images[356] = "needle.tga";
    ASSERT_TRUE(StartGamePage(options)) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    // Only the turned needle shows: its own screen is hidden.
    FindElementById(356)->Show(0);
    m_Interface->SetPage(INTERFACE_PAGE_GAME);
    INTERFACE_ELEMENT* compass = FindElementById(ID_GPI_COMPASS);
    compass->Show(1);
    // The map below the compass would cover the needle's lower corners.
    FindElementById(ID_GPI_MAP)->Show(0);
    const RECT rect = compass->GetScreenRect();
    const int cx = rect.left + (rect.right - rect.left) / 2, cy = rect.top + (rect.bottom - rect.top) / 2;
    const POINT above = {cx, cy - 30}, right = {cx + 30, cy}, below = {cx, cy + 30}, left = {cx - 30, cy};

    struct CASE
    {
        VECTOR3 forward;
        POINT red, green;
    };
    const CASE cases[] = {
        {{0, 0, -1}, above, below},
        {{1, 0, 0}, right, left},
        {{0, 0, 1}, below, above},
        {{-1, 0, 0}, left, right},
    };
    for (const CASE& c : cases)
    {
        m_Game->GetPlayer()->SetOrientation(Facing(c.forward.x, c.forward.y, c.forward.z));
        const std::vector<uint32_t> pixels = DrawInterface();
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(Rgb(PixelAt(pixels, c.red.x, c.red.y)), 0xFF0000u) << c.forward.x << "," << c.forward.z;
        EXPECT_EQ(Rgb(PixelAt(pixels, c.green.x, c.green.y)), 0x00FF00u) << c.forward.x << "," << c.forward.z;
    }
    // A square of 94 pixels whatever the HUD's scale (0.625 here, where the
    // compass is 60 pixels across): its corners reach 47 pixels out.
    m_Game->GetPlayer()->SetOrientation(Facing(0, 0, -1));
    const std::vector<uint32_t> pixels = DrawInterface();
    EXPECT_EQ(Rgb(PixelAt(pixels, cx - 45, cy - 45)), 0xFF0000u);
    EXPECT_EQ(Rgb(PixelAt(pixels, cx - 45, cy + 45)), 0x00FF00u);
    EXPECT_EQ(Rgb(PixelAt(pixels, cx + 39, cy - 45)), 0xFF0000u);
    EXPECT_EQ(Rgb(PixelAt(pixels, cx - 49, cy - 49)), 0u);
    EXPECT_EQ(Rgb(PixelAt(pixels, cx - 49, cy + 20)), 0u);
}
