/*
 * Writes small world files to bytes, usually the same two-room model with a value or two changed,
 * and loads them back through the world loader. Good files are checked field by field against what
 * the writer was given, while spoiled or shortened ones must give no world. One test uses a real
 * folder to cover file names, sounds and path nodes; the others load from bytes in memory. The
 * expected indices follow from the order of the polygons in the model, so a change to that model
 * shifts the numbers here.
 */
#include "world_test_support.h"

#include <cmath>

#include "core/folder_source.h"
#include "render/height_field.h"
#include "tests/support/temp_folder.h"
#include "tests/support/world_file_octree.h"
#include "world/world_batches.h"

namespace
{
// Keeps a load to the bytes given: no companions are looked up beside the file, no rendering is
// set up, and the reader counts as already open.
constexpr uint32_t FROM_MEMORY =
    WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN;

void ExpectNear(const VECTOR3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}
} // namespace

TEST(WORLD_FILE, TwoRoomWorldReadsBackFromMemory)
{
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    BuildTestWorldOctree(file);
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    // Polygons 0 to 7 are triangles, 8 is the five-cornered wall, 9 the three-cornered pane and 10
    // to 17 the second room's triangles. The vertices follow in that order, so these runs start at
    // 0, 24, 29 and 32.
    ASSERT_EQ(world->m_Polygons.GetCount(), 18);
    ASSERT_EQ(world->m_Positions.GetCount(), 8 * 3 + 5 + 3 + 8 * 3);
    EXPECT_EQ(world->m_Materials.GetCount(), 3);
    EXPECT_EQ(world->m_Materials[1]->m_BumpName, "wall_bump.tga");
    EXPECT_TRUE(world->m_Materials[2]->m_Opacity);
    EXPECT_EQ(world->m_Materials[2]->m_LayerCount, 2);
    EXPECT_FLOAT_EQ(world->m_LightmapScale, 4.0f);
    EXPECT_EQ(world->m_LightmapBorder, 2);

    // The wall: five corners, normals along +x, lightmap coordinates to 1/32767.
    const POLYGON_RECORD& wall = world->m_Polygons[8];
    EXPECT_EQ(wall.m_VertexCount, 5);
    EXPECT_EQ(wall.m_FirstVertex, 24);
    EXPECT_EQ(wall.m_Material, 1);
    EXPECT_EQ(wall.m_Plane, 1);
    // Vertex 26 is the wall's third corner, 24 + 2.
    ExpectNear(world->m_Normals[26], 1, 0, 0);
    EXPECT_NEAR(world->m_LightmapCoordinates[26].u, 0.25f, 1e-4f);
    EXPECT_NEAR(world->m_LightmapCoordinates[26].v, 0.75f, 1e-4f);
    ExpectNear(world->m_Positions[26], -4, 3, 1);
    EXPECT_EQ(world->m_RenderInfo[8].m_LightmapPage, 0);
    EXPECT_EQ(world->m_RenderInfo[3].m_LightmapColumn, 3);
    EXPECT_EQ(world->m_RenderInfo[3].m_LightmapRow, 3);
    // Neighbours are stored per edge in step with the vertices, so a polygon's first vertex also
    // indexes its first edge.
    EXPECT_EQ(world->m_EdgeNeighbours[world->m_Polygons[10].m_FirstVertex], 11);
    // Tangent frames are computed (no format bit): u along x and v along z
    // is mirrored against the up-facing plane, so the frame is (-B, -T).
    ExpectNear(world->m_TangentFrames[0].m_Tangent, 0, 0, -1);
    ExpectNear(world->m_TangentFrames[0].m_Binormal, -1, 0, 0);
    ExpectNear(world->m_TangentFrames[0].m_Normal, 0, 1, 0);

    // Sections: runs, the pane of no section inside the first run, portals.
    ASSERT_EQ(world->m_SectionCount, 2);
    const WORLD_SECTION& first = *world->m_Sections[0];
    const WORLD_SECTION& second = *world->m_Sections[1];
    EXPECT_EQ(first.m_FirstPolygon, 0);
    EXPECT_EQ(first.m_PolygonCount, 10);
    EXPECT_EQ(second.m_FirstPolygon, 10);
    EXPECT_EQ(second.m_PolygonCount, 8);
    EXPECT_EQ(second.m_Index, 1);
    EXPECT_FLOAT_EQ(first.m_Radius, 3.2f);
    EXPECT_FLOAT_EQ(second.m_Radius, 2.5f);
    ASSERT_EQ(first.m_Portals.GetCount(), 1);
    // The doorway is flat in x: a 2 by 2 opening in the plane x = 0, clipped with four points.
    ExpectNear(first.m_Portals[0]->m_BoxMin, 0, 0, 0);
    ExpectNear(first.m_Portals[0]->m_BoxMax, 0, 2, 2);
    EXPECT_EQ(first.m_Portals[0]->m_ClipPoints.size(), 4u);
    EXPECT_EQ(first.m_Neighbours, std::vector<int32_t>{1});
    ASSERT_EQ(first.m_TriangleSets.GetCount(), 1);
    EXPECT_EQ(first.m_TriangleSets[0]->GetTriangleCount(), 1);
    ASSERT_TRUE(world->m_SectionSwitches);
    EXPECT_TRUE(world->m_SectionSwitches->TestBit(0) && world->m_SectionSwitches->TestBit(1));

    // Lighting: two groups of two sets; the first set of each is current.
    ASSERT_EQ(world->m_Lighting.GetGroupCount(), 2);
    EXPECT_EQ(world->m_Lighting.GetCurrentSet(0)->m_Name, "Day");
    EXPECT_EQ(world->m_Lighting.GetCurrentSet(1)->m_Name, "Lit");
    EXPECT_EQ(world->m_Lighting.m_Lights.size(), 3u);
    ASSERT_EQ(world->m_HeightFields.GetCount(), 1);
    EXPECT_EQ(world->m_HeightFields[0]->m_Section, 1);
    EXPECT_EQ(world->m_HeightFields[0]->m_SecondTextureName, "rock.tga");

    // The octree came through whole.
    ASSERT_TRUE(world->GetOctreeRoot());
    EXPECT_EQ(world->GetOctreeRoot()->m_Kind, OCTREE_BRANCH);
    // A polygon may be listed by more than one leaf, so the 18 polygons give a lower bound.
    EXPECT_GE(world->GetOctreeIndices().size(), 18u);
}

TEST(WORLD_FILE, RenderingIsSetUpAfterTheSectionRunsUnlessFlagTwo)
{
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeTwoRoomTestWorld());
    auto world = LoadTestWorld(bytes, FROM_MEMORY & ~WORLD_LOAD_NO_RENDERING);
    ASSERT_TRUE(world);
    EXPECT_TRUE(world->m_RenderingInitialised);
    // The batches were built over the sections' runs.
    ASSERT_TRUE(world->m_Batches);
    EXPECT_EQ(world->m_Batches->m_Sections.size(), 2u);
    EXPECT_EQ(world->m_Sections[1]->m_PolygonCount, 8);
    auto plain = LoadTestWorld(bytes, FROM_MEMORY);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->m_RenderingInitialised);
    EXPECT_FALSE(plain->m_Batches);
    EXPECT_EQ(plain->m_Materials[0]->m_DiffuseTexture, nullptr);
    // The instance count covers both worlds, so they have to be released before it can be expected
    // to reach 0.
    world.reset();
    plain.reset();
    EXPECT_EQ(GetWorldInstanceCount(), 0);
}

TEST(WORLD_FILE, OlderVersionsGetADefaultGroupAndTangentsAsStored)
{
    struct CASE
    {
        int version;
        int32_t formatFlags;
        bool storedFrames;
    };
    // Stored frames need both version 2 or later and format flag 1. Version 1 with the flag set
    // still gets computed frames, as does version 2 without it.
    for (const CASE c : {CASE{1, 1, false}, CASE{2, 0, false}, CASE{2, 1, true}, CASE{3, 1, true}})
    {
        TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
        file.m_Version = c.version;
        file.m_FormatFlags = c.formatFlags;
        file.m_DefaultLightmaps = {"old_lmap0.tga", "old_lmap1.tga"};
        file.m_DefaultSet.m_Lights.resize(2);
        file.m_DefaultSet.m_Ambient = {0.4f, 0.5f, 0.6f};
        // One record per vertex, also for the five-cornered wall.
        for (int i = 0; i < 24 + 5 + 3 + 24; ++i)
            file.m_TangentFrames.push_back({0, 0, float(i), 0, 1, 0});
        auto world = LoadTestWorld(WriteTestWorldFile(file));
        ASSERT_TRUE(world) << c.version;
        if (c.version < 3)
        {
            // Files before version 3 carry a single set of lightmaps, lights and ambient colour,
            // which ends up as one group holding one set, both named "Default".
            ASSERT_EQ(world->m_Lighting.GetGroupCount(), 1);
            EXPECT_EQ(world->m_Lighting.GetGroup(0)->m_Name, "Default");
            const LIGHTING_SET* set = world->m_Lighting.GetCurrentSet(0);
            ASSERT_TRUE(set);
            EXPECT_EQ(set->m_Name, "Default");
            EXPECT_EQ(set->m_LightmapNames.size(), 2u);
            EXPECT_EQ(set->m_Lights.GetCount(), 2);
            EXPECT_FLOAT_EQ(set->m_AmbientBase.b, 0.6f);
            EXPECT_EQ(world->m_Sections[1]->m_Index, 0) << "no section index before 2.3";
        }
        // Record 28 belongs to the wall's fifth corner, 24 + 4. Its tangent was written with the
        // vertex number as z, so reading back 28 shows that the right record was taken and that
        // stored frames are not normalised.
        const TANGENT_FRAME& wallCorner = world->m_TangentFrames[28];
        if (c.storedFrames)
        {
            ExpectNear(wallCorner.m_Tangent, 0, 0, 28);
            ExpectNear(wallCorner.m_Binormal, 0, 1, 0);
        }
        else
            ExpectNear(wallCorner.m_Tangent, 0, -1, 0);
        ExpectNear(wallCorner.m_Normal, 1, 0, 0);
    }
}

TEST(WORLD_FILE, OnlyTheThreeMagicsAreAccepted)
{
    // Near misses such as an extra letter, an unknown last digit, a missing one and the wrong
    // case, so the comparison has to be exact and cover the whole string.
    for (const char* magic : {"HALVWLD_2_3x", "HALVWLD_2_4", "HALVWLD_2_", "halvwld_2_3", ""})
    {
        TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
        file.m_Magic = magic;
        EXPECT_FALSE(LoadTestWorld(WriteTestWorldFile(file))) << magic;
    }
}

TEST(WORLD_FILE, PolygonsOfThreeTo127CornersLoad)
{
    TEST_WORLD_FILE file;
    file.m_Materials.resize(1);
    file.m_Groups = {{TEST_WORLD_SET{"One", {}, {}, {0, 0, 0}}}};
    file.m_Sections.resize(1);
    // The corner count is a signed byte in the file, so 127 is the largest it can hold; 3 is the
    // smallest polygon.
    for (int n : {3, 4, 64, 127})
    {
        TEST_WORLD_POLYGON p;
        for (int i = 0; i < n; ++i)
        {
            const float a = 6.2831853f * float(i) / float(n);
            p.m_Positions.push_back({std::cos(a), 0, -std::sin(a)});
            p.m_Texture.push_back({std::cos(a), -std::sin(a)});
        }
        file.m_Polygons.push_back(p);
    }
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    EXPECT_EQ(world->m_Polygons[3].m_VertexCount, 127);
    EXPECT_EQ(world->m_Polygons[3].m_FirstVertex, 3 + 4 + 64);
    EXPECT_EQ(world->m_Positions.GetCount(), 198);
    // The array is given room for 65 entries beyond the 198 vertices, so a change to that reserve
    // has to be matched here.
    EXPECT_EQ(world->m_Positions.GetCapacity(), 198 + 65);
}

TEST(WORLD_FILE, CorruptFilesFailWithTheProblemLogged)
{
    using EDIT = void (*)(TEST_WORLD_FILE&);
    // Each case spoils one part of a file that otherwise loads, so the refusal can be traced to
    // it. Several indices sit just past the end: material 3 of three, section 2 of two, neighbour
    // 18 of eighteen polygons.
    const struct
    {
        const char* name;
        EDIT edit;
    } cases[] = {
        {"negative vertex count", [](TEST_WORLD_FILE& f) { f.m_Polygons[0].m_CountByte = -3; }},
        {"two vertices", [](TEST_WORLD_FILE& f) { f.m_Polygons[0].m_CountByte = 2; }},
        {"count beyond its vertices", [](TEST_WORLD_FILE& f) { f.m_Polygons[0].m_CountByte = 100; }},
        {"vertex total", [](TEST_WORLD_FILE& f) { f.m_VertexTotal = 1 << 28; }},
        {"short vertex total", [](TEST_WORLD_FILE& f) { f.m_VertexTotal = 3; }},
        {"polygon count", [](TEST_WORLD_FILE& f) { f.m_PolygonCount = 0x7FFFFFFF; }},
        {"block size", [](TEST_WORLD_FILE& f) { f.m_BlockSize = 1000; }},
        {"material", [](TEST_WORLD_FILE& f) { f.m_Polygons[2].m_Material = 3; }},
        {"plane", [](TEST_WORLD_FILE& f) { f.m_Polygons[2].m_Plane = 2; }},
        {"section", [](TEST_WORLD_FILE& f) { f.m_Polygons.back().m_Section = 2; }},
        {"section order", [](TEST_WORLD_FILE& f) { f.m_Polygons[0].m_Section = 1; }},
        {"neighbour",
         [](TEST_WORLD_FILE& f) {
             f.m_Polygons[1].m_Neighbours = {18, -1, -1};
         }},
        {"texel size 0", [](TEST_WORLD_FILE& f) { f.m_TexelSize = 0.0f; }},
        {"texel size below 0", [](TEST_WORLD_FILE& f) { f.m_TexelSize = -1.0f; }},
        {"group without sets", [](TEST_WORLD_FILE& f) { f.m_Groups[1].clear(); }},
        {"name of 256", [](TEST_WORLD_FILE& f) { f.m_Materials[0].m_Diffuse.assign(256, 'a'); }},
        {"object name of 300", [](TEST_WORLD_FILE& f) { f.m_ObjectNames[0].assign(300, 'b'); }},
        {"portal beyond", [](TEST_WORLD_FILE& f) { f.m_Sections[0].m_Portals[0].m_Beyond = 5; }},
        {"height field section", [](TEST_WORLD_FILE& f) { f.m_HeightFields[0].m_Section = 9; }},
        {"tangent frames missing", [](TEST_WORLD_FILE& f) { f.m_FormatFlags = 1, f.m_TangentFrames.resize(1); }},
    };
    for (const auto& c : cases)
    {
        TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
        c.edit(file);
        std::vector<uint8_t> bytes = WriteTestWorldFile(file);
        // This case also needs the written bytes shortened, here by 960, the size of forty records
        // of six floats.
        if (std::string(c.name) == "tangent frames missing")
            bytes.resize(bytes.size() - 24 * 40);
        // A fresh capture per case keeps an earlier message from passing for this one.
        LOG_CAPTURE log;
        EXPECT_FALSE(LoadTestWorld(bytes)) << c.name;
        EXPECT_NE(log.m_Text.find("WORLD::LoadWorldFile"), std::string::npos) << c.name;
    }
    // A layer list longer than three is read and dropped.
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    file.m_Materials[0].m_Layers = {1, 2, 3, 4, 5};
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    EXPECT_EQ(world->m_Materials[0]->m_LayerCount, 3);
    EXPECT_EQ(world->m_Materials[0]->m_LayerFlags[2], 3);
    // The next material reads correctly only if the two dropped layers were consumed as well.
    EXPECT_EQ(world->m_Materials[1]->m_BumpName, "wall_bump.tga");
}

TEST(WORLD_FILE, EveryTruncationFails)
{
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    BuildTestWorldOctree(file);
    file.m_FormatFlags = 1;
    const std::vector<uint8_t> bytes = WriteTestWorldFile(file);
    // The whole file has to load first, or the failures below would prove nothing about the cuts.
    ASSERT_TRUE(LoadTestWorld(bytes));
    // A step of 7 has no common factor with 4, so the cuts fall at each byte position within
    // four-byte values while trying about a seventh of the lengths.
    for (size_t size = 0; size < bytes.size(); size += 7)
        EXPECT_FALSE(LoadTestWorld(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)))) << size;
}

TEST(WORLD_FILE, ZeroNormalStaysZero)
{
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    // The loader normalises: the third normal grows from 0.5 to 1, while the zero one must be left
    // alone, since dividing by its length would give NaN.
    file.m_Polygons[0].m_Normals = {{0, 0, 0}, {0, 1, 0}, {0, 0.5f, 0}};
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    ExpectNear(world->m_Normals[0], 0, 0, 0);
    ExpectNear(world->m_Normals[2], 0, 1, 0);
}

TEST(WORLD_FILE, ByNameWithCompanionsBesideTheFileName)
{
    TEMP_FOLDER folder;
    // A '.' in a folder name does not cut the companions' names.
    folder.WriteFile("maps.v2/level.wld", AsText(WriteTestWorldFile(MakeTwoRoomTestWorld())));
    // The companion's name comes from cutting at the last dot, so maps.v2/level.wld leads to
    // maps.v2/level.snds. Cutting at the first dot would look for maps.snds.
    folder.WriteFile("maps.v2/level.snds", "*SOUND {\n *NAME = hum\n *POS = 1 2 3\n}\n");
    FILEREADER_FOLDER reader(folder.Path().c_str());
    auto world = LoadNewWorld("maps.v2/level.wld", WORLD_LOAD_NO_RENDERING, &reader, &reader);
    ASSERT_TRUE(world);
    ASSERT_EQ(world->m_Sounds.GetCount(), 1);
    EXPECT_EQ(world->m_Sounds[0]->m_Name, "hum");
    // No path nodes beside it: floors facing up are walkable, walls are not.
    EXPECT_TRUE(world->m_Polygons[0].m_Flags & POLYGON_WALKABLE);
    EXPECT_TRUE(world->m_Polygons[17].m_Flags & POLYGON_WALKABLE);
    EXPECT_FALSE(world->m_Polygons[8].m_Flags & POLYGON_WALKABLE);

    // A path-node file of no known kind marks no floors; the load goes on.
    folder.WriteFile("maps.v2/level.nod", "nodes");
    LOG_CAPTURE log;
    world = LoadNewWorld("maps.v2/level.wld", WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS, &reader, &reader);
    ASSERT_TRUE(world);
    // The fallback that marks upward floors depends on the path-node file being absent, not on its
    // being unusable.
    EXPECT_FALSE(world->m_Polygons[0].m_Flags & POLYGON_WALKABLE);

    LOG_CAPTURE missing;
    // The reader has to open the file itself here, and with companions and rendering off, the
    // missing world file is what fails.
    EXPECT_FALSE(LoadNewWorld("maps.v2/none.wld", 15 & ~WORLD_LOAD_ALREADY_OPEN, &reader, &reader));
    EXPECT_NE(missing.m_Text.find("maps.v2/none.wld"), std::string::npos);
    // Outside the folder is never reached.
    EXPECT_FALSE(LoadNewWorld("../level.wld", 7, &reader, &reader));
}

TEST(WORLD_FILE, NullPathOnlyWithoutCompanionsAndAnOpenReader)
{
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeTwoRoomTestWorld());
    // With all four low flag bits set the bytes load; without bit 0 (14) or without bit 3 (7) the
    // same bytes are refused. A null path gives no name from which to find companions or open a
    // file.
    EXPECT_TRUE(LoadTestWorld(bytes, 15));
    EXPECT_FALSE(LoadTestWorld(bytes, 14));
    EXPECT_FALSE(LoadTestWorld(bytes, 7));
}
