/*
 * Runs the scene compiler on small scenes and tiles in a temporary folder and judges the return
 * value, the log text and the files it leaves. The fixture writes the inputs, a compile turns them
 * into SCENE files in a separate output folder, and the tests then load the world, place the tile
 * in a tile world or draw a view of it. The log collector must exist before the compile starts,
 * and teardown clears the compiler's shared lists so that no scene leaks into the next test. The
 * last tests call single steps on the compiler's lists with hand-made polygons and materials.
 */
#include "worldcompiler/scene_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tga_writer.h"
#include "tests/world/world_picture.h"
#include "tests/world/world_test_support.h"
#include "tools/sample_hall.h"
#include "tools/sample_tiles.h"
#include "world/tile_world_build.h"
#include "world/world.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_compile_lists.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_file_writer.h"

namespace
{

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, so it shows up later as a world that doesn't
// load.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The compile's messages, in order, from the log.
class MESSAGES
{
public:
    MESSAGES()
    {
        // The hook keeps a pointer to this object, so the destructor has to take it off before the
        // string goes away. Only text logged while the object lives is collected, and a null
        // message adds nothing.
        SetLogMessageHook([this](const char* text) { m_Text += text ? text : ""; });
    }
    ~MESSAGES() { SetLogMessageHook({}); }
    // Finds the text anywhere in the log, so it shows that a message came but not in which order.
    bool Has(const std::string& text) const { return m_Text.find(text) != std::string::npos; }
    std::string m_Text;
};

class SCENE_COMPILER : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The output folder lies below the input folder and apart from it, so tests can tell a
        // file written to the wrong place from one written where it belongs.
        m_Out = m_Folder.Path() / "out";
        fs::create_directories(m_Out);
    }
    void TearDown() override { ClearSceneLists(); }

    // The sample's hall as "scene.ase" and "scene.bse" in the scene folder,
    // with `extra` added to the scene text.
    void WriteHall(const std::string& extra = "")
    {
        // The stream is a temporary and closes at the end of the statement, so the whole text is
        // on disk before a compile reads it. The extra text follows the sample's last block and so
        // forms blocks at the top level.
        std::ofstream(m_Folder.Path() / "scene.ase", std::ios::binary) << BuildSampleHallText() << extra;
        ASSERT_TRUE(WriteBseFile((m_Folder.Path() / "scene.bse").string().c_str(), BuildSampleHallBrushes()));
    }

    // The scene name is in lower case while the outputs are looked for as SCENE, which covers the
    // compiler's upper-casing of it. A texel of 0.5 m is what the log reports as 2.0 pixels per
    // meter (1 / 0.5).
    SCENE_COMPILE_SETTINGS Settings() const
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_InputScene = "scene.ase";
        settings.m_OutputFolder = m_Out.string();
        settings.m_LightmapFolder = m_Out.string();
        settings.m_TexelSize = 0.5f;
        settings.m_MaxLightmapSize = 64;
        settings.m_Verbose = 0;
        return settings;
    }

    // The settings are passed by reference because the compiler writes into them, for instance the
    // upper-cased input name. The reader for tiles stays null here; a modelled scene needs only
    // the other two.
    bool Compile(SCENE_COMPILE_SETTINGS& settings)
    {
        FILEREADER_FOLDER source(m_Folder.Path().string().c_str());
        return CompileAseScene(settings, nullptr, &source, &source);
    }

    // The compiled "SCENE.til" placed alone as a location of a tile world.
    bool PlaceCompiledTile(TILE_WORLD_RESULT& result) const
    {
        // The tile is read back from the output folder, so this checks the file as written and not
        // what the compiler still holds in memory.
        FILEREADER_FOLDER tiles(m_Out.string().c_str());
        TILE_WORLD_INPUT input;
        input.m_Reader = &tiles;
        input.m_Palette = {{"SCENE.til", ""}};
        input.m_Placements = {{0, 0, 0, 3, 3, 2}};
        return CompileWorldFromTiles(input, nullptr, result);
    }

    TEMP_FOLDER m_Folder;
    fs::path m_Out;
};

TEST_F(SCENE_COMPILER, AModelledSceneBecomesItsFourFilesAndLightmapPages)
{
    // A simplified partner lights the day set in what the player loads.
    WriteHall("*GROUP \"LightsDay_Simplified\" {\n*LIGHTOBJECT {\n*NODE_NAME \"Far\"\n*LIGHT_TYPE Omni\n"
              "*NODE_TM {\n*NODE_NAME \"Far\"\n*TM_POS 0 0 2\n}\n*LIGHT_SETTINGS {\n*LIGHT_COLOR 1 1 1\n"
              "*LIGHT_ATTNEND 5\n}\n}\n}\n");
    SCENE_COMPILE_SETTINGS settings = Settings();
    MESSAGES messages;
    ASSERT_TRUE(Compile(settings)) << messages.m_Text;
    EXPECT_EQ(settings.m_InputScene, "SCENE.ASE");
    for (const char* name : {"SCENE.wld", "SCENE.ini", "SCENE_default.py", "SCENE.til", "SCENE_Day_lmap0.tga",
                             "SCENE_Night_lmap0.tga"})
        EXPECT_TRUE(fs::exists(m_Out / name)) << name;
    // Nothing beside the scene itself, and nothing half-written.
    EXPECT_FALSE(fs::exists(m_Folder.Path() / "SCENE.til"));
    // A .part file left behind would mean that an output was begun and not finished.
    EXPECT_FALSE(fs::exists(m_Out / "SCENE.wld.part"));
    EXPECT_FALSE(fs::exists(m_Out / "SCENE.nod"));
    for (const char* line : {"> Reading ASE file\n", "> Gathering brush polys\n", "> Making clusters\n",
                             "> Lighting polys at 2.0 pixels per meter\n", "> Saving tile file\n", "> Writing .ini file",
                             "> Freeing data, and exiting\n"})
        EXPECT_TRUE(messages.Has(line)) << line;
    // Verbose off: nothing but the blank lines after the last step.
    EXPECT_EQ(messages.m_Text.substr(messages.m_Text.rfind("> Freeing data, and exiting\n")),
              "> Freeing data, and exiting\n\n\n");

    auto world = LoadTestWorld(ReadBytes(m_Out / "SCENE.wld"));
    ASSERT_NE(world, nullptr);
    // The hall's brushes have 24 faces, 16 for the room and 8 for the passage. The bound asks for
    // more than 20, not for an exact number.
    EXPECT_GT(world->m_Polygons.GetCount(), 20);
    ASSERT_EQ(world->m_Lighting.GetGroupCount(), 1);
    const LIGHTING_GROUP& group = *world->m_Lighting.GetGroup(0);
    ASSERT_EQ(group.m_Sets.GetCount(), 2);
    EXPECT_EQ(group.m_Sets[0]->m_Name, "Day");
    EXPECT_EQ(group.m_Sets[1]->m_Name, "Night");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(group.m_Sets[i]->m_Lights.GetCount(), 1) << i;
    // Some polygon of the hall is on a page.
    bool paged = false;
    for (int i = 0; i < world->m_Polygons.GetCount(); ++i)
        paged = paged || world->m_RenderInfo[i].m_LightmapPage >= 0;
    EXPECT_TRUE(paged);

    // The tile places as a location of a tile world.
    TILE_WORLD_RESULT result;
    // Remembers where the log ends, so that a failure to place the tile prints only the messages
    // of that step and not the whole compile.
    const size_t before = messages.m_Text.size();
    ASSERT_TRUE(PlaceCompiledTile(result)) << messages.m_Text.substr(before);
    ASSERT_NE(result.m_World, nullptr);
    ASSERT_EQ(result.m_World->m_Polygons.GetCount(), world->m_Polygons.GetCount());
    // The tile numbers neighbours across all its brushes as the world does.
    ASSERT_EQ(result.m_World->m_EdgeNeighbours.GetCount(), world->m_EdgeNeighbours.GetCount());
    int linked = 0;
    for (int i = 0; i < world->m_EdgeNeighbours.GetCount(); ++i)
    {
        EXPECT_EQ(result.m_World->m_EdgeNeighbours[i], world->m_EdgeNeighbours[i]) << i;
        // Counts the edges that really have a neighbour, since negative entries mean none. Without
        // it, two tables full of "no neighbour" would pass the comparison.
        linked += world->m_EdgeNeighbours[i] >= 0 ? 1 : 0;
    }
    EXPECT_GT(linked, 0);

    // The tile carries the scene's own ambient colour.
    FILEREADER_FOLDER again(m_Out.string().c_str());
    // The tile is read from whatever file the reader has open, so it must be opened first.
    ASSERT_NE(again.OpenFile("SCENE.til", FILE_MODE_BINARY), 0);
    SCENE_RECORD tile;
    ASSERT_TRUE(tile.ReadTileFile(again));
    EXPECT_FLOAT_EQ(tile.m_Ambient[0], 0.25f);
    EXPECT_FLOAT_EQ(tile.m_Ambient[1], 0.25f);
    EXPECT_FLOAT_EQ(tile.m_Ambient[2], 0.3f);
}

TEST_F(SCENE_COMPILER, ASceneWithoutLightsIsLitByItsAmbientAndWhatItWritesLoads)
{
    std::string text = BuildSampleHallText();
    const size_t from = text.find("*GROUP \"LightsDay\"");
    const size_t to = text.find("*PORTAL");
    // A day group that isn't found gives npos, the largest value, and fails this check before the
    // erase can run with it.
    ASSERT_LT(from, to);
    // Everything from the day group up to the portal goes, which takes the night group along. This
    // rests on the sample writing its groups before its portal.
    text.erase(from, to - from);
    std::ofstream(m_Folder.Path() / "scene.ase", std::ios::binary) << text;
    ASSERT_TRUE(WriteBseFile((m_Folder.Path() / "scene.bse").string().c_str(), BuildSampleHallBrushes()));
    // The same scene is compiled lit and then unlit. Both runs must give one set without lights
    // and a tile that can be placed; only the lightmap page differs.
    for (const bool lit : {true, false})
    {
        SCENE_COMPILE_SETTINGS settings = Settings();
        settings.m_NoLighting = lit ? 0 : 1;
        MESSAGES messages;
        ASSERT_TRUE(Compile(settings)) << messages.m_Text;
        auto world = LoadTestWorld(ReadBytes(m_Out / "SCENE.wld"));
        ASSERT_NE(world, nullptr) << lit;
        ASSERT_EQ(world->m_Lighting.GetGroupCount(), 1);
        const LIGHTING_GROUP& group = *world->m_Lighting.GetGroup(0);
        ASSERT_EQ(group.m_Sets.GetCount(), 1);
        EXPECT_EQ(group.m_Sets[0]->m_Lights.GetCount(), 0);
        EXPECT_EQ(fs::exists(m_Out / "SCENE_Default_lmap0.tga"), lit);

        TILE_WORLD_RESULT result;
        EXPECT_TRUE(PlaceCompiledTile(result)) << lit;
        // The folder is emptied between the runs because the page of the lit run would still be
        // there and fail the unlit run's check. It is made again here since SetUp runs only once
        // per test.
        fs::remove_all(m_Out);
        fs::create_directories(m_Out);
    }
}

TEST_F(SCENE_COMPILER, AModelledPortalJoinsItsTwoClustersBothWays)
{
    // The passage is a cluster of its own; the entrance portal leads from
    // cluster 0 to cluster 1.
    std::vector<BSE_BRUSH_RECORD> brushes = BuildSampleHallBrushes();
    ASSERT_EQ(brushes.size(), 2u);
    // The sample puts both brushes in cluster 0, where the portal would have nothing to join. The
    // number matches the far section the portal names.
    brushes[1].m_Cluster = 1;
    std::ofstream(m_Folder.Path() / "scene.ase", std::ios::binary) << BuildSampleHallText();
    ASSERT_TRUE(WriteBseFile((m_Folder.Path() / "scene.bse").string().c_str(), brushes));
    SCENE_COMPILE_SETTINGS settings = Settings();
    settings.m_NoLighting = 1;
    MESSAGES messages;
    ASSERT_TRUE(Compile(settings)) << messages.m_Text;
    auto world = LoadTestWorld(ReadBytes(m_Out / "SCENE.wld"));
    ASSERT_NE(world, nullptr);
    ASSERT_GE(world->m_Sections.GetCount(), 2);
    // The portal is modelled once, leading from section 0 to section 1, yet each section must list
    // the other; a link in one direction only would fail the second check.
    EXPECT_EQ(world->m_Sections[0]->m_Neighbours, (std::vector<int32_t>{1}));
    EXPECT_EQ(world->m_Sections[1]->m_Neighbours, (std::vector<int32_t>{0}));
}

TEST_F(SCENE_COMPILER, WithoutLightingEverythingButThePagesIsWritten)
{
    WriteHall();
    SCENE_COMPILE_SETTINGS settings = Settings();
    settings.m_NoLighting = 1;
    // Verbose output is turned on because the counts checked at the end are only logged then.
    settings.m_Verbose = 1;
    MESSAGES messages;
    ASSERT_TRUE(Compile(settings));
    for (const char* name : {"SCENE.wld", "SCENE.ini", "SCENE_default.py", "SCENE.til"})
        EXPECT_TRUE(fs::exists(m_Out / name)) << name;
    EXPECT_FALSE(fs::exists(m_Out / "SCENE_Day_lmap0.tga"));
    EXPECT_FALSE(messages.Has("> Lighting polys"));
    EXPECT_TRUE(messages.Has("NumClusters : "));
    // The scene text does hold a portal, but both brushes are in cluster 0, so the count is still
    // expected to be zero.
    EXPECT_TRUE(messages.Has("NumPortals : 0\n"));
}

TEST_F(SCENE_COMPILER, RefusedInputsWriteNothing)
{
    struct CASE
    {
        const char* m_Name;
        const char* m_Input;
        bool m_WithBrushes;
        const char* m_Message;
    };
    const CASE cases[] = {
        {"not a scene", "scene.txt", true, "ERROR - input file was not ASE.\n"},
        {"no brushes", "scene.ase", false, "ERROR - no polys in scene!\n"},
    };
    for (const CASE& c : cases)
    {
        // Written anew for each case, as a case may have removed the brush file. The first case
        // names a scene.txt that is never written, so only the name in the settings differs from a
        // good run.
        WriteHall();
        if (!c.m_WithBrushes)
            fs::remove(m_Folder.Path() / "scene.bse");
        SCENE_COMPILE_SETTINGS settings = Settings();
        settings.m_InputScene = c.m_Input;
        MESSAGES messages;
        EXPECT_FALSE(Compile(settings)) << c.m_Name;
        EXPECT_TRUE(messages.Has(c.m_Message)) << c.m_Name;
        EXPECT_FALSE(fs::exists(m_Out / "SCENE.wld")) << c.m_Name;
        EXPECT_FALSE(fs::exists(m_Out / "SCENE.til")) << c.m_Name;
    }
}

TEST_F(SCENE_COMPILER, SettingsTheFilesCannotHoldAreRefused)
{
    struct CASE
    {
        float m_Texel;
        int32_t m_Page;
        int32_t m_Percentage;
        bool m_Usable;
    };
    // The first row is usable, with the page size and percentage at the highest values accepted
    // here. Each other row spoils a single value: the texel size must be above zero, 512 is too
    // large a page and 4 too small, and the percentage must lie within 0 to 100. A page of 100 is
    // refused although 64 and 256 pass, so the range isn't the only rule for it.
    const CASE cases[] = {{0.5f, 256, 100, true}, {0.0f, 64, 50, false},  {-1.0f, 64, 50, false},
                          {0.5f, 512, 50, false}, {0.5f, 100, 50, false}, {0.5f, 4, 50, false},
                          {0.5f, 64, 101, false}, {0.5f, 64, -1, false}};
    for (const CASE& c : cases)
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_TexelSize = c.m_Texel;
        settings.m_MaxLightmapSize = c.m_Page;
        settings.m_SplitterPercentage = c.m_Percentage;
        MESSAGES messages;
        EXPECT_EQ(CheckSceneCompileSettings(settings), c.m_Usable) << c.m_Texel << " " << c.m_Page;
    }
}

TEST_F(SCENE_COMPILER, TwoWrittenTilesCompileAndTheirMeetingDoorwaysJoin)
{
    // Two rooms side by side along x: the first's +x doorway meets the
    // second's -x doorway.
    const SCENE_RECORD room = BuildSampleRoom();
    ASSERT_TRUE(room.WriteTileFile((m_Folder.Path() / "room.til").string().c_str()));
    SCENE_COMPILE_SETTINGS settings = Settings();
    settings.m_NoLighting = 1;
    // The second room is moved 18 m along x, which makes the doorways meet at x = 9. With a tile
    // list the scene file isn't needed, and none is written here, but its name still gives the
    // outputs theirs.
    settings.m_TileList = {{"room.til", GetTileRotationMatrix(2, 0.0f, 0.0f)},
                           {"room.til", GetTileRotationMatrix(2, 18.0f, 0.0f)}};
    FILEREADER_FOLDER source(m_Folder.Path().string().c_str());
    MESSAGES messages;
    ASSERT_TRUE(CompileAseScene(settings, &source, nullptr, nullptr)) << messages.m_Text;
    const size_t doorways = room.m_Portals.size();
    // Each room brings all its doorways, and the pair that meets is reported once. With four
    // doorways to a room that would be 8 - 1 = 7.
    ASSERT_EQ(settings.m_PortalPoints.size(), 2 * doorways - 1);
    // Points, normals and tile names are parallel lists: the same index in each describes one
    // doorway.
    ASSERT_EQ(settings.m_PortalNormals.size(), settings.m_PortalPoints.size());
    ASSERT_EQ(settings.m_PortalTiles.size(), settings.m_PortalPoints.size());
    for (const std::string& tile : settings.m_PortalTiles)
        EXPECT_EQ(tile, "room.til");
    // The joined doorway's sill lies on the floor between the rooms.
    bool between = false;
    // Half of the 18 m between the rooms is 9, so the shared doorway is looked for at (9, 0, 0).
    for (const VECTOR3& point : settings.m_PortalPoints)
        between = between || (std::fabs(point.x - 9.0f) < 0.01f && point.y == 0.0f && std::fabs(point.z) < 0.01f);
    EXPECT_TRUE(between);
    EXPECT_TRUE(fs::exists(m_Out / "SCENE.wld"));
    // A tile list writes no tile of its own.
    EXPECT_FALSE(fs::exists(m_Out / "SCENE.til"));
    auto world = LoadTestWorld(ReadBytes(m_Out / "SCENE.wld"));
    ASSERT_NE(world, nullptr);
    // Each placed tile has a lighting group of its own, even when both placements use the same
    // file.
    EXPECT_EQ(world->m_Lighting.GetGroupCount(), 2);

    // A tile that is not there fails the compile.
    settings.m_TileList[1].m_FileName = "missing.til";
    // The settings are those the first compile filled in, with one file name changed, and the
    // first compile's outputs are still in the folder. That is why only the return value is
    // checked.
    EXPECT_FALSE(CompileAseScene(settings, &source, nullptr, nullptr));
}

TEST_F(SCENE_COMPILER, ALitTileListOfTwoRoomsDrawsEachRoomInItsOwnLight)
{
    // The same room twice over, once under a warm lamp and once under a
    // blue one, side by side along x.
    SCENE_RECORD warm = BuildSampleRoom();
    SCENE_RECORD blue = BuildSampleRoom();
    const float colour[3] = {0.2f, 0.4f, 1.0f};
    // The lamp's colour is the only difference between the two tiles, so any difference in the
    // drawn floors comes from the light.
    std::copy(colour, colour + 3, blue.m_LightingSets[0]->m_Lights[0]->m_Colour);
    ASSERT_TRUE(warm.WriteTileFile((m_Folder.Path() / "warm.til").string().c_str()));
    ASSERT_TRUE(blue.WriteTileFile((m_Folder.Path() / "blue.til").string().c_str()));
    SCENE_COMPILE_SETTINGS settings = Settings();
    settings.m_TileList = {{"warm.til", GetTileRotationMatrix(2, 0.0f, 0.0f)},
                           {"blue.til", GetTileRotationMatrix(2, 18.0f, 0.0f)}};
    FILEREADER_FOLDER source(m_Folder.Path().string().c_str());
    MESSAGES messages;
    ASSERT_TRUE(CompileAseScene(settings, &source, nullptr, nullptr)) << messages.m_Text;

    WORLD_PICTURE picture;
    // The skip comes after the compile, so that part is still tested on a machine that can't draw.
    if (!picture.HasDevice())
        GTEST_SKIP() << "no graphics device";
    // The room's pictures are not among the compiler's outputs. Plain single-colour ones are put
    // beside the world, where the loader looks, so that the light decides how the floors differ.
    std::ofstream(m_Out / "sample_room_floor.tga", std::ios::binary) << MakeSolidTestTga(8, 8, 0xFF96785Au);
    std::ofstream(m_Out / "sample_room_wall.tga", std::ios::binary) << MakeSolidTestTga(8, 8, 0xFFC8BEAAu);
    ASSERT_TRUE(picture.Load(ReadBytes(m_Out / "SCENE.wld"), m_Out));
    ASSERT_EQ(picture.m_World->m_Lighting.GetGroupCount(), 2);
    // Each group lists its own pages alone.
    for (int g = 0; g < 2; ++g)
    {
        const LIGHTING_SET& set = *picture.m_World->m_Lighting.GetGroup(g)->m_Sets[0];
        ASSERT_FALSE(set.m_LightmapNames.empty()) << g;
        for (const std::string& name : set.m_LightmapNames)
            EXPECT_EQ(name.rfind("SCENE_" + std::to_string(g) + "_sample_room_lmap", 0), 0u) << name;
    }
    // The floor under each lamp.
    const uint32_t warmFloor = picture.Look({2, 2, 2}, {2, 0, 2.01f});
    const uint32_t blueFloor = picture.Look({20, 2, 2}, {20, 0, 2.01f});
    EXPECT_GT(WORLD_PICTURE::Red(warmFloor), WORLD_PICTURE::Blue(warmFloor) + 20) << std::hex << warmFloor;
    EXPECT_GT(WORLD_PICTURE::Blue(blueFloor), WORLD_PICTURE::Red(blueFloor) + 20) << std::hex << blueFloor;
}

// The middle of the world's level polygons whose every corner lies at
// height `y`, on the ground; false when there is none.
bool FindLevelMiddle(const WORLD& world, float y, VECTOR3& middle)
{
    VECTOR3 sum(0, 0, 0);
    int count = 0;
    for (int i = 0; i < world.m_Polygons.GetCount(); ++i)
    {
        const POLYGON_RECORD& polygon = world.m_Polygons[i];
        // A polygon without corners would pass the height check below for want of anything to fail
        // it, so it is ruled out first.
        bool level = polygon.m_VertexCount > 0;
        for (int k = 0; k < polygon.m_VertexCount; ++k)
            level = level && std::fabs(world.m_Positions[polygon.m_FirstVertex + k].y - y) < 0.01f;
        // The corners are added only for a level polygon. A corner shared by several polygons
        // counts once for each, so the result is a mean of corners and not a centre of area.
        for (int k = 0; level && k < polygon.m_VertexCount; ++k, ++count)
            sum = sum + world.m_Positions[polygon.m_FirstVertex + k];
    }
    // Leaves the caller's vector untouched and avoids dividing by zero.
    if (count == 0)
        return false;
    middle = sum * (1.0f / float(count));
    // The height is dropped so that callers can add one of their own to the ground point.
    middle.y = 0.0f;
    return true;
}

TEST_F(SCENE_COMPILER, TheHallsPassageCeilingSeenThroughTheDoorwayIsLitNotBlack)
{
    // The passage's ceiling is lower than the hall's lamp: seen from the
    // hall, above the doorway's top, it shows as a strip of black unless
    // some light of the day reaches it.
    WriteHall();
    SCENE_COMPILE_SETTINGS settings = Settings();
    MESSAGES messages;
    ASSERT_TRUE(Compile(settings)) << messages.m_Text;
    TILE_WORLD_RESULT result;
    ASSERT_TRUE(PlaceCompiledTile(result)) << messages.m_Text;

    WORLD_PICTURE picture;
    if (!picture.HasDevice())
        GTEST_SKIP() << "no graphics device";
    std::ofstream(m_Out / SAMPLE_HALL_WALL_TEXTURE, std::ios::binary) << MakeSolidTestTga(8, 8, 0xFFBAAE98u);
    // Draws the world built by placing the tile, not SCENE.wld, so the light has to survive the
    // way through the tile file.
    ASSERT_TRUE(picture.Load(result.m_WorldFile, m_Out));
    // The hall's ceiling is 3 m up, the passage's 2 m, as high as the doorway.
    VECTOR3 hall, passage;
    ASSERT_TRUE(FindLevelMiddle(*picture.m_World, 3.0f, hall));
    ASSERT_TRUE(FindLevelMiddle(*picture.m_World, 2.0f, passage));
    // From the hall's middle at eye height, through the doorway: well above
    // the 12 or less in every channel that the rooms' test takes for the void.
    const uint32_t seen = picture.Look(hall + VECTOR3(0, 1.6f, 0), passage + VECTOR3(0, 2.0f, 0));
    // The brightest channel decides, so coloured light counts as well as white.
    EXPECT_GT(std::max({WORLD_PICTURE::Red(seen), WORLD_PICTURE::Green(seen), WORLD_PICTURE::Blue(seen)}), 32)
        << std::hex << seen;
}

// ---- the lists ----

struct MATERIALS
{
    MATERIALS(std::initializer_list<std::pair<bool, const char*>> list)
    {
        for (const auto& [used, diffuse] : list)
        {
            auto material = std::make_unique<MATERIAL_DATA>();
            material->m_Used = used ? 1 : 0;
            if (diffuse)
                material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = diffuse;
            // The plain pointer is taken before the owner is moved away; the move leaves the
            // material at the same address.
            m_Pointers.push_back(material.get());
            m_Owned.push_back(std::move(material));
        }
    }
    // Pruning shortens the list of pointers, while this one keeps every material alive at its
    // first index. That is how a test can tell which ones survived.
    std::vector<std::unique_ptr<MATERIAL_DATA>> m_Owned;
    std::vector<MATERIAL_DATA*> m_Pointers;
};

TEST(SCENE_COMPILE_LISTS, PruningDropsUnusedAndDuplicateMaterialsAndRenumbersPolygons)
{
    // 0 used "a"; 1 and 2 unused side by side; 3 used without maps (a
    // duplicate of 0); 4 used "b".
    MATERIALS materials{{true, "a"}, {false, "x"}, {false, "y"}, {true, nullptr}, {true, "b"}};
    POLY p0, p3, p4, none;
    p0.m_Material = 0;
    p3.m_Material = 3;
    p4.m_Material = 4;
    const std::vector<POLY*> polygons = {&p0, &p3, &p4, &none};
    // Materials 0 and 4 survive as 0 and 1. The polygon with 3 follows its duplicate to 0, the one
    // with 4 moves to 1, and the one without a material keeps its default of -1.
    EXPECT_TRUE(PruneMaterials(polygons, materials.m_Pointers));
    ASSERT_EQ(materials.m_Pointers.size(), 2u);
    EXPECT_EQ(materials.m_Pointers[0], materials.m_Owned[0].get());
    EXPECT_EQ(materials.m_Pointers[1], materials.m_Owned[4].get());
    EXPECT_EQ(p0.m_Material, 0);
    EXPECT_EQ(p3.m_Material, 0);
    EXPECT_EQ(p4.m_Material, 1);
    EXPECT_EQ(none.m_Material, -1);

    // A different transparency or a differing name keeps both.
    MATERIALS distinct{{true, "a"}, {true, "a"}, {true, "c"}};
    distinct.m_Owned[1]->m_Transparency = 0.5f;
    // An empty polygon list is accepted. The first two materials share a name and differ only in
    // transparency; the third differs by name.
    EXPECT_TRUE(PruneMaterials({}, distinct.m_Pointers));
    EXPECT_EQ(distinct.m_Pointers.size(), 3u);
}

TEST(SCENE_COMPILE_LISTS, NeighboursMustShareTheirEdge)
{
    auto triangle = [](std::vector<VECTOR3> corners, std::vector<int32_t> neighbours) {
        auto polygon = std::make_unique<POLY>();
        polygon->SetPoints(corners);
        // Slot k stands for the edge that ends at corner k, coming from the corner before it; slot
        // 0 is the edge from the last corner to the first.
        polygon->m_Neighbours.Assign(neighbours);
        return polygon;
    };
    // Two triangles sharing the edge (1,0,0)-(0,1,0), listed each way round.
    auto a = triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {-1, -1, 1});
    // In the first triangle the shared edge ends at corner 2, so slot 2 names polygon 1. Here it
    // runs from corner 2 back to corner 0, so slot 0 names polygon 0.
    auto b = triangle({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, -1, -1});
    EXPECT_TRUE(CheckPolygonNeighbours({a.get(), b.get()}));
    // An index outside the list is not checked; a neighbour without the edge fails.
    b->m_Neighbours[0] = 7;
    EXPECT_TRUE(CheckPolygonNeighbours({a.get(), b.get()}));
    // Slot 1 is the edge from (1,0,0) to (1,1,0), which the first triangle doesn't have, so naming
    // it as the neighbour there must fail.
    b->m_Neighbours[1] = 0;
    EXPECT_FALSE(CheckPolygonNeighbours({a.get(), b.get()}));
}

} // namespace
