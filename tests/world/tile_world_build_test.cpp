#include "world/tile_world_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "core/folder_source.h"
#include "core/game_memory.h"
#include "platform/window/message_box.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tga_writer.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_picture.h"
#include "tests/world/world_test_support.h"
#include "world/tile_map.h"
#include "worldcompiler/compile_settings.h"

namespace
{

// Tile files in a folder read through a folder reader, every message box
// recorded.
class TILE_WORLD_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text ? text : "");
            return 1;
        });
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().string().c_str());
        m_Input.m_Reader = m_Reader.get();
    }
    void TearDown() override { SetMessageBoxHook({}); }

    void AddTile(const std::string& file, const SCENE_RECORD& tile, const std::string& plate = "")
    {
        const auto bytes = WriteTestTile(tile);
        m_Folder.WriteFile(file, std::string(bytes.begin(), bytes.end()));
        m_Input.m_Palette.push_back({file, plate});
    }
    void Place(int palette, int left, int top, int rotation = 2)
    {
        m_Input.m_Placements.push_back({palette, left, top, left + 1, top + 1, rotation});
    }
    bool Build(const char* name = nullptr) { return CompileWorldFromTiles(m_Input, name, m_Result); }

    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
    TILE_WORLD_INPUT m_Input;
    TILE_WORLD_RESULT m_Result;
    std::vector<std::string> m_Boxes;
};

} // namespace

TEST_F(TILE_WORLD_TEST, NeighbouringDoorwaysJoinAndOpenOnesGetPlates)
{
    AddTile("a.til", MakeTestTile(), "plate.obj");
    AddTile("b.til", MakeTestTile());
    Place(0, 0, 0); // centred on (-3, 3)
    Place(1, 1, 0); // centred on (-9, 3): its +x doorway meets a's -x one at x = -6
    ASSERT_TRUE(Build());
    EXPECT_TRUE(m_Boxes.empty());
    ASSERT_NE(m_Result.m_World, nullptr);
    WORLD& world = *m_Result.m_World;
    ASSERT_EQ(world.m_Sections.GetCount(), 2);
    // Open doorways stay in their section, leading nowhere.
    EXPECT_EQ(world.m_Sections[0]->m_Neighbours, (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(world.m_Sections[1]->m_Neighbours, (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(world.m_Polygons.GetCount(), 4);
    EXPECT_EQ(world.m_RenderInfo[2].m_Section, 1);

    // a's +x doorway (x = 0) is open and a names a plate; b's -x doorway is
    // open but b names none.
    ASSERT_EQ(m_Result.m_Plates.size(), 1u);
    const BLANKING_PLATE& plate = m_Result.m_Plates[0];
    EXPECT_EQ(plate.m_Name, "plate.obj");
    EXPECT_NEAR(plate.m_Position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(plate.m_Position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(plate.m_Position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(plate.m_Orientation.m[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(plate.m_Orientation.m[0][2], -1.0f, 1e-5f);
    EXPECT_EQ(plate.m_Section, 0);
    EXPECT_TRUE(GetTilePageMap().empty());
    EXPECT_EQ(GetCompiledOctree(), nullptr);
}

TEST_F(TILE_WORLD_TEST, RepeatedTileIsRewoundAndUsesItsFirstCopysMaterials)
{
    AddTile("a.til", MakeTestTile({.m_Materials = 2}));
    Place(0, 0, 0);
    Place(0, 1, 0);
    Place(0, 2, 0);
    ASSERT_TRUE(Build());
    const WORLD& world = *m_Result.m_World;
    EXPECT_EQ(world.m_Materials.GetCount(), 6); // every copy is still counted
    ASSERT_EQ(world.m_Polygons.GetCount(), 6);
    // Each copy refers to the copy before it: the first two to the first.
    const int16_t expected[6] = {0, 0, 0, 0, 2, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(world.m_Polygons[i].m_Material, expected[i]) << i;
    // The joined doorways: 0-1 and 1-2.
    EXPECT_EQ(world.m_Sections[1]->m_Neighbours.size(), 2u);
}

TEST_F(TILE_WORLD_TEST, PlacementsMoveAndTurnTheirTiles)
{
    // Rotation 2 (no turn) on cells 1..3 x 2..3 of 6: centred on (-12, 15).
    AddTile("a.til", MakeTestTile({.m_Doorways = TEST_TILE_PLUS_X}), "plate.obj");
    m_Input.m_Placements.push_back({0, 1, 2, 3, 3, 2});
    ASSERT_TRUE(Build());
    const WORLD& world = *m_Result.m_World;
    EXPECT_NEAR((world.m_GeometryMin.x + world.m_GeometryMax.x) * 0.5f, -12.0f, 1e-4f);
    EXPECT_NEAR((world.m_GeometryMin.z + world.m_GeometryMax.z) * 0.5f, 15.0f, 1e-4f);
    ASSERT_EQ(m_Result.m_Plates.size(), 1u);
    EXPECT_NEAR(m_Result.m_Plates[0].m_Position.x, -9.0f, 1e-4f);

    // A quarter turn (index 1) takes the +x doorway to +z.
    m_Input.m_Placements = {{0, 0, 0, 1, 1, 1}};
    ASSERT_TRUE(Build());
    ASSERT_EQ(m_Result.m_Plates.size(), 1u);
    EXPECT_NEAR(m_Result.m_Plates[0].m_Position.x, -3.0f, 1e-4f);
    EXPECT_NEAR(m_Result.m_Plates[0].m_Position.z, 6.0f, 1e-4f);
    EXPECT_NEAR(m_Result.m_Plates[0].m_Orientation.m[2][2], 1.0f, 1e-4f);
}

namespace
{
// A face of a tile in the tile file's own numbering: its material and the
// polygon across each edge (edge k runs from corner k - 1 to corner k).
std::unique_ptr<POLY> MakeNumberedFace(std::vector<VECTOR3> corners, int material, std::vector<int32_t> neighbours)
{
    auto face = std::make_unique<POLY>();
    face->SetPoints(corners);
    face->m_Material = material;
    face->m_Cluster = 0;
    face->m_Neighbours.Assign(neighbours);
    const int n = int(corners.size());
    face->m_Normals.Allocate(n);
    face->m_TextureCoordinates.Allocate(n);
    face->m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    face->m_Lightmap->m_Page = 0;
    face->m_Lightmap->m_Coordinates.Allocate(n);
    for (int k = 0; k < n; ++k)
    {
        const VECTOR3& p = corners[size_t(k)];
        face->m_Normals[k] = VECTOR3(0, 1, 0);
        face->m_TextureCoordinates[k] = {p.x / 6.0f, p.z / 6.0f};
        face->m_Lightmap->m_Coordinates[k] = {p.x / 6.0f + 0.5f, p.z / 6.0f + 0.5f};
    }
    return face;
}
} // namespace

TEST_F(TILE_WORLD_TEST, ATileOfSeveralBrushesNumbersItsPolygonsWithinTheTileAndKeepsItsUntexturedFace)
{
    // Tile b: the floor (brush 0: faces 0 and 1), a wall on its +x side
    // (brush 1: faces 2 and 3, the wall's foot across the floor's edge) and
    // a face without a texture hovering over the floor (brush 2: face 4).
    SCENE_RECORD b = MakeTestTile({.m_Brush = false});
    b.m_Materials[0]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "b_floor.tga";
    auto floor = std::make_unique<BRUSH>();
    floor->m_Faces.push_back(MakeNumberedFace({{-3, 0, -3}, {-3, 0, 3}, {3, 0, 3}}, 0, {1, -1, -1}));
    floor->m_Faces.push_back(MakeNumberedFace({{-3, 0, -3}, {3, 0, 3}, {3, 0, -3}}, 0, {-1, 0, 2}));
    auto wall = std::make_unique<BRUSH>();
    wall->m_Faces.push_back(MakeNumberedFace({{3, 0, -3}, {3, 0, 3}, {3, 2, 3}}, 0, {3, 1, -1}));
    wall->m_Faces.push_back(MakeNumberedFace({{3, 0, -3}, {3, 2, 3}, {3, 2, -3}}, 0, {-1, 2, -1}));
    auto slab = std::make_unique<BRUSH>();
    slab->m_Faces.push_back(MakeNumberedFace({{-2, 1, -2}, {-2, 1, 2}, {2, 1, 2}, {2, 1, -2}}, -1, {-1, -1, -1, -1}));
    for (auto* brush : {floor.get(), wall.get(), slab.get()})
    {
        const float box[6] = {-3, 0, -3, 3, 2, 3};
        std::copy(box, box + 6, brush->m_Box);
        brush->m_Material = 0;
    }
    b.m_Brushes.push_back(std::move(floor));
    b.m_Brushes.push_back(std::move(wall));
    b.m_Brushes.push_back(std::move(slab));

    // Tile a comes first, so b's polygons and materials follow a's.
    AddTile("a.til", MakeTestTile());
    AddTile("b.til", b);
    Place(0, 0, 0); // centred on (-3, 3)
    Place(1, 1, 0); // centred on (-9, 3)
    ASSERT_TRUE(Build()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    const WORLD& world = *m_Result.m_World;
    ASSERT_EQ(world.m_Polygons.GetCount(), 7);
    // Every neighbour of b's polygons (world 2 to 6) lies across the edge.
    const int32_t expected[5][4] = {{3, -1, -1}, {-1, 2, 4}, {5, 3, -1}, {-1, 4, -1}, {-1, -1, -1, -1}};
    for (int i = 0; i < 5; ++i)
    {
        const POLYGON_RECORD& polygon = world.m_Polygons[2 + i];
        for (int k = 0; k < polygon.m_VertexCount; ++k)
            EXPECT_EQ(world.m_EdgeNeighbours[polygon.m_FirstVertex + k], expected[i][k]) << 2 + i << " " << k;
    }
    EXPECT_EQ(world.m_Polygons[2].m_Material, 1);
    EXPECT_EQ(world.m_Polygons[6].m_Material, -1);

    // Drawn from above: b's floor shows through the untextured face.
    WORLD_PICTURE picture;
    if (!picture.HasDevice())
        GTEST_SKIP() << "no graphics device";
    m_Folder.WriteFile("floor0.tga", MakeSolidTestTga(8, 8, 0xFFFF0000u));
    m_Folder.WriteFile("b_floor.tga", MakeSolidTestTga(8, 8, 0xFF00FF00u));
    m_Folder.WriteFile("lm0.tga", MakeSolidTestTga(8, 8, 0xFFFFFFFFu));
    ASSERT_TRUE(picture.Load(m_Result.m_WorldFile, m_Folder.Path()));
    const uint32_t seen = picture.Look({-8.5f, 1.8f, 3.5f}, {-8.5f, 0, 3.51f});
    EXPECT_GT(WORLD_PICTURE::Green(seen), 150) << std::hex << seen;
    EXPECT_LT(WORLD_PICTURE::Red(seen), 60) << std::hex << seen;
}

TEST_F(TILE_WORLD_TEST, LightmapPagesBecomeWorldPages)
{
    AddTile("a.til", MakeTestTile({.m_Lightmaps = 2}));
    AddTile("b.til", MakeTestTile({.m_Lightmaps = 3, .m_FacePage = 1}));
    Place(0, 0, 0);
    Place(1, 1, 0);
    ASSERT_TRUE(Build());
    const WORLD& world = *m_Result.m_World;
    EXPECT_EQ(world.m_RenderInfo[0].m_LightmapPage, 0);
    EXPECT_EQ(world.m_RenderInfo[2].m_LightmapPage, 3);
    EXPECT_EQ(world.m_RenderInfo[3].m_LightmapPage, 3);
}

TEST_F(TILE_WORLD_TEST, EveryFailureIsReportedAndLeavesNoWorld)
{
    AddTile("good.til", MakeTestTile());
    AddTile("nosets.til", MakeTestTile({.m_Sets = 0}));
    AddTile("nobrush.til", MakeTestTile({.m_Brush = false}));
    AddTile("nomaterial.til", MakeTestTile({.m_Materials = 0}));
    {
        MEMORY_STREAM stream;
        stream.WriteString("HALVTIL_9_9");
        m_Folder.WriteFile("magic.til", std::string(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()));
        m_Input.m_Palette.push_back({"magic.til", ""});
        const auto good = WriteTestTile(MakeTestTile());
        m_Folder.WriteFile("cut.til", std::string(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 30)));
        m_Input.m_Palette.push_back({"cut.til", ""});
    }
    m_Input.m_Palette.push_back({"absent.til", ""});
    m_Input.m_Palette.push_back({"../outside.til", ""});

    struct CASE
    {
        int m_Palette;
        std::vector<std::string> m_Texts;
    };
    const CASE cases[] = {
        {1, {"Failed to load tile[ 1 ]; missing data", "nosets.til"}},
        {2, {"Failed to load tile[ 1 ]; missing data", "nobrush.til"}},
        {3, {"Failed to load tile[ 1 ]; missing data", "nomaterial.til"}},
        {4, {"\"magic.til\"s header is invalid", "Expected: \"HALVTIL_1_2\"", "Found: \"HALVTIL_9_9\""}},
        {5, {"Failed to load tile[ 1 ]->", "Corruput file: \"cut.til\""}},
        {6, {"Error opening .TIL file \"absent.til\""}},
        {7, {"Error opening .TIL file \"../outside.til\""}},
        {42, {"Error opening .TIL file"}},
    };
    for (const CASE& c : cases)
    {
        m_Boxes.clear();
        m_Input.m_Placements.clear();
        Place(0, 0, 0);
        Place(c.m_Palette, 1, 0);
        EXPECT_FALSE(Build()) << c.m_Palette;
        EXPECT_EQ(m_Result.m_World, nullptr);
        EXPECT_TRUE(m_Result.m_Plates.empty());
        ASSERT_EQ(m_Boxes.size(), 1u) << c.m_Palette;
        for (const std::string& text : c.m_Texts)
            EXPECT_NE(m_Boxes[0].find(text), std::string::npos) << m_Boxes[0];
        EXPECT_TRUE(GetTilePageMap().empty());
    }
    // An empty map has nothing to build an octree from.
    m_Boxes.clear();
    m_Input.m_Placements.clear();
    EXPECT_FALSE(Build());
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("Failed to make world octree"), std::string::npos);
}

// Placements repeat a small tile for free: the world's polygons are bounded
// by what the game may hold, and the build stops as it reads past it.
TEST_F(TILE_WORLD_TEST, AWorldOfMorePolygonsThanTheGameMayHoldIsRefused)
{
    AddTile("a.til", MakeTestTile({.m_Doorways = 0}));
    SetGameMemoryLimit(GetGameMemoryHeld() + 100 * WORLD_POLYGON_BYTES);
    struct CASE
    {
        int m_Placements;
        bool m_Built;
    };
    for (const CASE c : {CASE{50, true}, CASE{51, false}, CASE{5000, false}})
    {
        m_Boxes.clear();
        m_Input.m_Placements.clear();
        for (int i = 0; i < c.m_Placements; ++i)
            Place(0, i % 64, i / 64);
        const uint64_t before = GetGameMemoryHeld();
        EXPECT_EQ(Build(), c.m_Built) << c.m_Placements;
        if (c.m_Built)
        {
            ASSERT_NE(m_Result.m_World, nullptr);
            EXPECT_EQ(m_Result.m_World->m_Polygons.GetCount(), 100);
            EXPECT_TRUE(m_Boxes.empty());
            // The loaded world holds its geometry until it goes.
            EXPECT_GT(m_Result.m_World->m_GeometryBytes, 100 * 84);
            EXPECT_EQ(GetGameMemoryHeld() - before, uint64_t(m_Result.m_World->m_GeometryBytes));
            m_Result.m_World.reset();
            EXPECT_EQ(GetGameMemoryHeld(), before);
            continue;
        }
        EXPECT_EQ(m_Result.m_World, nullptr);
        ASSERT_EQ(m_Boxes.size(), 1u) << c.m_Placements;
        EXPECT_NE(m_Boxes[0].find("the option GameMemory"), std::string::npos) << m_Boxes[0];
        EXPECT_NE(m_Boxes[0].find("more than the 100 polygons that fit (at tile[ 50 ] \"a.til\")"),
                  std::string::npos)
            << m_Boxes[0];
        EXPECT_TRUE(GetTilePageMap().empty());
    }
    SetGameMemoryLimit(0);
}

// No compiled tile holds an infinite or NaN value: one in a tile a game
// carries is refused with the corrupt-file message, and no world is built.
TEST_F(TILE_WORLD_TEST, TilesWithValuesThatAreNoFiniteNumberAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct CASE
    {
        const char* m_File;
        std::function<void(POLY&)> m_Spoil;
    };
    const CASE cases[] = {
        {"normal.til", [&](POLY& face) { face.m_Normals[1] = VECTOR3(nan, nan, nan); }},
        {"lightmap.til", [&](POLY& face) { face.m_Lightmap->m_Coordinates[0] = {nan, inf}; }},
        {"depth.til", [&](POLY& face) { face.m_Lightmap->m_Depth = -inf; }},
        {"point.til", [&](POLY& face) { face[2].x = inf; }},
        {"texture.til", [&](POLY& face) { face.m_TextureCoordinates[0].v = nan; }},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_File);
        SCENE_RECORD tile = MakeTestTile();
        c.m_Spoil(*tile.m_Brushes[0]->m_Faces[1]);
        m_Input.m_Palette.clear();
        m_Input.m_Placements.clear();
        AddTile(c.m_File, tile);
        Place(0, 0, 0);
        m_Boxes.clear();
        EXPECT_FALSE(Build());
        EXPECT_EQ(m_Result.m_World, nullptr);
        ASSERT_EQ(m_Boxes.size(), 1u);
        EXPECT_NE(m_Boxes[0].find(std::string("Corruput file: \"") + c.m_File + "\""), std::string::npos) << m_Boxes[0];
    }
}

TEST_F(TILE_WORLD_TEST, NamedBuildWritesTheWorldFileButNeverOverAnother)
{
    AddTile("a.til", MakeTestTile());
    Place(0, 0, 0);
    const std::filesystem::path path = m_Folder.Path() / "built.wld";
    ASSERT_TRUE(Build(path.string().c_str()));
    const std::string written = m_Folder.ReadFile("built.wld");
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), m_Result.m_WorldFile);

    m_Folder.WriteFile("built.wld", "keep");
    ASSERT_TRUE(Build(path.string().c_str()));
    EXPECT_EQ(m_Folder.ReadFile("built.wld"), "keep");
}

TEST_F(TILE_WORLD_TEST, TheLocationMapsPlacementsAreBuilt)
{
    AddTile("room.til", MakeTestTile({.m_Half = 9.0f}), "plate.obj");
    AddTile("a.til", MakeTestTile());
    TILE_MAP map;
    ASSERT_EQ(map.Create(12, 9, 0, 6.0f, false, 0xFFFFFFFF, 0xFFFFFFFF), 1);
    map.SetSources(
        [](int, int index, int& w, int& h) {
            w = h = index == 0 ? 3 : 1;
            return true;
        },
        nullptr);
    ASSERT_EQ(map.PlaceTile(0, 0, 0, 0, 2), 1);  // cells 0..3: its -x doorway at x = -18, z = 9
    ASSERT_EQ(map.PlaceTile(1, 1, 12 + 3, 0, 2), 1); // cell (3, 1): its +x doorway at x = -18, z = 9
    TakeTileMapPlacements(map, m_Input);
    ASSERT_EQ(m_Input.m_Placements.size(), 2u);
    EXPECT_EQ(m_Input.m_Placements[1].m_Left, 3);
    ASSERT_TRUE(Build());
    EXPECT_EQ(m_Result.m_World->m_Sections[1]->m_Neighbours[0], 0);
    EXPECT_EQ(m_Result.m_Plates.size(), 1u); // the room's +x doorway; a has no plate
}
