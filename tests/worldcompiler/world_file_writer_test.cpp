/*
 * Checks the world file both in its raw bytes and by loading it again. A helper builds two floors
 * joined by a doorway and bundles pointers to them as the content to save. Where sections matter,
 * BuildMaterialSections runs first, since it fills the clusters and turns the doorway's planes.
 * The terrain list, the compiled octree and the log hook belong to the whole process, so the tests
 * that set them clear them again.
 */
#include "worldcompiler/world_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/memory_stream.h"
#include "tests/support/temp_folder.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_test_support.h"
#include "render/height_field.h"
#include "world/world_octree.h"

namespace
{

// Two floors side by side (sections 0 and 1) joined by one doorway, with
// the world compiler's state set as a build leaves it.
struct TWO_SECTIONS
{
    TWO_SECTIONS()
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_TexelSize = 0.2f;
        ApplyCompileSettings(settings);
        GetCompileParameters().m_SectionCount = 2;
        for (int s = 0; s < 2; ++s)
        {
            SCENE_RECORD tile = MakeTestTile({.m_Doorways = 0});
            for (auto& face : tile.m_Brushes[0]->m_Faces)
            {
                face->m_Cluster = s;
                // The test floor spans x from -3 to 3. Moving it by 3 either way puts section 0 at
                // 0..6 and section 1 at -6..0, so they meet at the doorway's plane.
                for (int k = 0; k < 3; ++k)
                    (*face)[k].x += s == 0 ? 3.0f : -3.0f;
                // The faces are on the heap, so these pointers still hold after the tile moves
                // into m_Tiles. Polygons 0 and 1 belong to section 0, 2 and 3 to section 1.
                m_Polygons.push_back(face.get());
            }
            m_Tiles.push_back(std::move(tile));
        }
        m_Portal = MakeTestDoorway(TEST_TILE_PLUS_X, 0.0f); // the plane x = 0
        // Its home section is 1, on the negative side of x, and its far section is 0, on the
        // positive side.
        m_Portal->m_HomeSectionCopy = 1;
        m_Portal->m_FarSection = 0;
        m_Material.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "floor.tga";
    }

    // The result holds pointers into this object, which must outlive it. Each tile's lighting set
    // forms a group of its own. The clusters are empty until BuildMaterialSections has run.
    WORLD_FILE_CONTENT Content()
    {
        WORLD_FILE_CONTENT content;
        content.m_Materials = {&m_Material};
        content.m_Polygons = m_Polygons;
        for (const SCENE_RECORD& tile : m_Tiles)
            content.m_LightingGroups.push_back({tile.m_LightingSets[0].get()});
        content.m_Clusters = &m_Clusters;
        return content;
    }

    std::vector<SCENE_RECORD> m_Tiles;
    std::vector<POLY*> m_Polygons;
    std::unique_ptr<PORTAL> m_Portal;
    MATERIAL_DATA m_Material;
    std::vector<std::unique_ptr<CLUSTER>> m_Clusters;
};

std::vector<uint8_t> Save(const WORLD_FILE_CONTENT& content)
{
    MEMORY_STREAM stream;
    SCENE_COMPILE_SETTINGS settings;
    settings.m_TexelSize = 0.2f;
    EXPECT_TRUE(SaveWorldFile(stream, content, settings));
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}

// Where the corner normals of a world's only polygon, a triangle, start:
// after the vertex total, count and block size, its flags, material and
// point count, and its points.
size_t TriangleNormalsAt(const std::vector<uint8_t>& bytes)
{
    // The place is searched for because the parts in front of it vary in length. For one triangle
    // the three numbers are 3, 1 and 31 * 3 + 16 = 109.
    MEMORY_STREAM find;
    find.WriteInt(3);
    find.WriteInt(1);
    find.WriteInt(31 * 3 + 16);
    const std::vector<uint8_t> head(find.GetBuffer(), find.GetBuffer() + find.GetSize());
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    EXPECT_NE(at, bytes.end());
    // From the match it is 12 bytes for the three numbers, 4 for flags, material and point count,
    // and 36 for three points. A result of 0 means not found, which callers have to check.
    return at == bytes.end() ? 0 : size_t(at - bytes.begin()) + 12 + 4 + 36;
}

} // namespace

TEST(WORLD_FILE_WRITER, SectionsCollectTheirBoxPortalsAndPlanes)
{
    TWO_SECTIONS world;
    ASSERT_TRUE(BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()}));
    ASSERT_EQ(world.m_Clusters.size(), 2u);
    EXPECT_FLOAT_EQ(world.m_Clusters[0]->m_Box[0], 0.0f);
    EXPECT_FLOAT_EQ(world.m_Clusters[0]->m_Box[3], 6.0f);
    // The flat box is 6 by 6, so its corners lie sqrt(3 * 3 + 3 * 3) from the centre.
    EXPECT_NEAR(world.m_Clusters[0]->m_Radius, std::sqrt(18.0f), 1e-5f);
    ASSERT_EQ(world.m_Clusters[1]->m_Portals.size(), 1u);
    // Plane A faces the far section (x > 0), plane B the home section.
    const PORTAL& p = *world.m_Portal;
    EXPECT_GT(p.m_PlaneA.DistanceTo({3, 0, 0}), 0.0f);
    EXPECT_GT(p.m_PlaneB.DistanceTo({-3, 0, 0}), 0.0f);
}

TEST(WORLD_FILE_WRITER, PortalPlaneCases)
{
    struct CASE
    {
        int32_t m_Far;
        float m_Shift; // moves section 1 so both lie on one side
        bool m_Zero;
    };
    // Without a far section the planes still get opposite normals. In the second case section 1
    // moves from x -6..0 to 6..12. Both sections then lie on the positive side, the plane no
    // longer separates them, and both normals become zero.
    for (const CASE& c : {CASE{-1, 0.0f, false}, CASE{0, 12.0f, true}})
    {
        // Each case needs a fresh world, because building the sections changes the portal's
        // planes.
        TWO_SECTIONS world;
        for (int i = 2; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                (*world.m_Polygons[size_t(i)])[k].x += c.m_Shift;
        world.m_Portal->m_FarSection = c.m_Far;
        BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
        const PORTAL& p = *world.m_Portal;
        if (c.m_Zero)
        {
            EXPECT_EQ(p.m_PlaneA.GetNormal(), VECTOR3(0, 0, 0));
            EXPECT_EQ(p.m_PlaneB.GetNormal(), VECTOR3(0, 0, 0));
        }
        else
        {
            EXPECT_NE(p.m_PlaneA.GetNormal(), VECTOR3(0, 0, 0));
            EXPECT_FLOAT_EQ(p.m_PlaneA.a, -p.m_PlaneB.a);
        }
    }
}

TEST(WORLD_FILE_WRITER, HeightFieldSectionsTurnPortalPlanesTowardsTheOtherSide)
{
    // Both sections on the plane's positive side: only a height field
    // decides which way the planes face.
    for (const int32_t terrainSection : {0, 1})
    {
        TWO_SECTIONS world;
        for (int i = 2; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                (*world.m_Polygons[size_t(i)])[k].x += 12.0f;
        TERRAIN_ENTRY terrain;
        terrain.m_Section = terrainSection;
        // This has to come after the world is made: its constructor applies compile settings, and
        // that empties the terrain list.
        GetCompileParameters().m_Terrain = {terrain};
        BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
        EXPECT_EQ(world.m_Clusters[0]->m_HeightField, terrainSection == 0);
        EXPECT_EQ(world.m_Clusters[1]->m_HeightField, terrainSection == 1);
        const PORTAL& p = *world.m_Portal;
        EXPECT_FLOAT_EQ(p.m_PlaneA.a, -p.m_PlaneB.a) << terrainSection;
        // A height field in the far section turns plane B to the home
        // section's centre (x = 9); one in the home section turns plane A to
        // the far section's (x = 3).
        if (terrainSection == 0)
            EXPECT_GT(p.m_PlaneB.DistanceTo({9, 0, 0}), 0.0f);
        else
            EXPECT_GT(p.m_PlaneA.DistanceTo({3, 0, 0}), 0.0f);
    }
    GetCompileParameters().m_Terrain.clear();
}

TEST(WORLD_FILE_WRITER, HeightFieldRecordStartsWithItsSectionAndLoads)
{
    TWO_SECTIONS world;
    TERRAIN_ENTRY terrain;
    terrain.m_Section = 1;
    // Fills the box with (0, -1, -2) and (3, 4, 5). All six numbers differ, so a swapped
    // coordinate would show.
    for (int i = 0; i < 6; ++i)
        terrain.m_Box[i] = float(i < 3 ? -i : i);
    terrain.m_MapImage = "hills.tga";
    terrain.m_FirstTexture = "grass.tga";
    terrain.m_SecondTexture = "rock.tga";
    const float scales[4] = {2.0f, 3.0f, 4.0f, 5.0f};
    std::copy(scales, scales + 4, terrain.m_TextureScales);
    GetCompileParameters().m_Terrain = {terrain};
    BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
    const auto bytes = Save(world.Content());
    // The terrain is not part of the content, so it must stay in the compile parameters until Save
    // is done.
    GetCompileParameters().m_Terrain.clear();

    // The record ends just before the tangent frames: two vectors per corner.
    const size_t tangents = 4 * 3 * 2 * 12;
    // Section 4, box 24, each name with one extra byte, then four scales in 16, which makes 73
    // bytes. The number of records is the integer just before them.
    const size_t record = 4 + 24 + (1 + 9) + (1 + 9) + (1 + 8) + 16;
    ASSERT_GT(bytes.size(), tangents + record + 4);
    const size_t at = bytes.size() - tangents - record;
    int32_t count = 0, section = 0;
    std::memcpy(&count, &bytes[at - 4], 4);
    std::memcpy(&section, &bytes[at], 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(section, 1);

    auto loaded = LoadTestWorld(bytes);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->m_HeightFields.GetCount(), 1);
    const HEIGHT_FIELD& field = *loaded->m_HeightFields[0];
    EXPECT_EQ(field.m_Section, 1);
    EXPECT_EQ(field.m_BoxMin, VECTOR3(0, -1, -2));
    EXPECT_EQ(field.m_BoxMax, VECTOR3(3, 4, 5));
    EXPECT_EQ(field.m_ImageName, "hills.tga");
    EXPECT_EQ(field.m_BaseTextureName, "grass.tga");
    EXPECT_EQ(field.m_SecondTextureName, "rock.tga");
    EXPECT_EQ(field.m_UScale0, 2.0f);
    EXPECT_EQ(field.m_VScale1, 5.0f);
}

TEST(WORLD_FILE_WRITER, SavedWorldLoadsAndEqualsItsInput)
{
    TWO_SECTIONS world;
    BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
    // A lightmap coordinate beyond 1 is clamped rather than wrapped; a
    // polygon without a lightmap writes page -1.
    world.m_Polygons[0]->m_Lightmap->m_Coordinates[0] = {1.5f, -0.5f};
    world.m_Polygons[3]->m_Lightmap.reset();
    world.m_Polygons[1]->m_Normals[0] = VECTOR3(0, 0, 2);
    // A paired set goes out once, with its partner's lights.
    auto partner = std::make_unique<BBLIGHTLIST>();
    // The name has to be the first set's name plus this exact suffix, or the two would be written
    // as separate sets.
    partner->m_Name = "Set0_Simplified";
    partner->m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
    partner->m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
    WORLD_FILE_CONTENT content = world.Content();
    content.m_LightingGroups[0].push_back(partner.get());
    POINTER_ARRAY<POLY> list;
    for (POLY* p : world.m_Polygons)
        list.Append(p);
    content.m_Octree = BuildOctree(list);

    const auto bytes = Save(content);
    // The content points at the compiled octree, so it can be cleared only after Save has used it.
    ClearCompiledOctree();
    auto loaded = LoadTestWorld(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Polygons.GetCount(), 4);
    // Corners are not shared between polygons: 4 triangles give 12 positions.
    EXPECT_EQ(loaded->m_Positions.GetCount(), 12);
    EXPECT_EQ(loaded->m_Materials.GetCount(), 1);
    // The scale is one over the texel size: 1 / 0.2 = 5.
    EXPECT_NEAR(loaded->m_LightmapScale, 5.0f, 1e-4f);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const VECTOR3& p = loaded->m_Positions[loaded->m_Polygons[i].m_FirstVertex + k];
            EXPECT_EQ(p, (*world.m_Polygons[size_t(i)])[k]);
        }
    EXPECT_NEAR(loaded->m_LightmapCoordinates[0].u, 1.0f, 1e-4f);
    EXPECT_EQ(loaded->m_LightmapCoordinates[0].v, 0.0f);
    EXPECT_EQ(loaded->m_RenderInfo[3].m_LightmapPage, -1);
    EXPECT_EQ(loaded->m_RenderInfo[0].m_LightmapPage, 0);
    EXPECT_EQ(loaded->m_EdgeNeighbours[1], 1);
    EXPECT_EQ(loaded->m_RenderInfo[2].m_Section, 1);
    // Entry 3 is the first corner of polygon 1, whose normal (0, 0, 2) comes back at unit length.
    EXPECT_NEAR(loaded->m_Normals[3].z, 1.0f, 1e-5f);

    ASSERT_EQ(loaded->m_Sections.GetCount(), 2);
    ASSERT_EQ(loaded->m_Sections[1]->m_Portals.GetCount(), 1);
    // One doorway makes each section the neighbour of the other.
    EXPECT_EQ(loaded->m_Sections[1]->m_Neighbours[0], 0);
    EXPECT_EQ(loaded->m_Sections[0]->m_Neighbours[0], 1);

    ASSERT_EQ(loaded->m_Lighting.GetGroupCount(), 2);
    const LIGHTING_GROUP& group = *loaded->m_Lighting.GetGroup(0);
    ASSERT_EQ(group.m_Sets.GetCount(), 1);
    EXPECT_EQ(group.m_Sets[0]->m_Name, "Set0");
    EXPECT_EQ(group.m_Sets[0]->m_Lights.GetCount(), 2);
    // The content is unchanged by writing.
    EXPECT_EQ(world.m_Tiles[0].m_LightingSets[0]->m_Lights.size(), 1u);
    EXPECT_EQ(partner->m_Lights.size(), 2u);
}

TEST(WORLD_FILE_WRITER, CornerNormalsAreBytesOfTheUnitVector)
{
    TWO_SECTIONS world;
    world.m_Polygons[0]->m_Normals[0] = VECTOR3(0, 0, 2);
    WORLD_FILE_CONTENT content = world.Content();
    // With a single triangle the vertex total is 3 and the count 1, the numbers TriangleNormalsAt
    // looks for.
    content.m_Polygons = {world.m_Polygons[0]};
    content.m_Clusters = nullptr;
    const auto bytes = Save(content);
    const size_t normals = TriangleNormalsAt(bytes);
    ASSERT_NE(normals, 0u);
    EXPECT_EQ(bytes[normals], 0);
    EXPECT_EQ(bytes[normals + 1], 0);
    // The length of 2 is divided out first, so z is 1 and is stored as 127. Scaled as it stands, 2
    // would give 254, too much for a signed byte.
    EXPECT_EQ(bytes[normals + 2], 127);
}

// Corner normals and lightmap coordinates that are no number, infinite or
// far out of range are stored as defined values in range: lightmap
// coordinates clamped to 0..1 (no number as 0), normal components in -1..1.
TEST(WORLD_FILE_WRITER, ValuesOutOfRangeOrNoNumberAreStoredInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TWO_SECTIONS world;
    POLY& face = *world.m_Polygons[0];
    face.m_Normals[0] = VECTOR3(nan, nan, nan);
    face.m_Normals[1] = VECTOR3(inf, 0, 0);
    // The length of this one is no number, so nothing is divided: 0 stays 0, minus infinity is
    // clamped to -1 and stored as -127, and the last component becomes 0.
    face.m_Normals[2] = VECTOR3(0, -inf, nan);
    face.m_Lightmap->m_Coordinates[0] = {nan, inf};
    face.m_Lightmap->m_Coordinates[1] = {-inf, 1e30f};
    face.m_Lightmap->m_Coordinates[2] = {0.5f, -1e30f};
    WORLD_FILE_CONTENT content = world.Content();
    content.m_Polygons = {&face};
    content.m_Clusters = nullptr;
    const auto bytes = Save(content);
    const size_t normals = TriangleNormalsAt(bytes);
    ASSERT_NE(normals, 0u);
    // No number is 0, and so is (inf, 0, 0) divided by its infinite length;
    // where the length is no number the components are kept, clamped.
    const int8_t normalBytes[9] = {0, 0, 0, 0, 0, 0, 0, -127, 0};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(int8_t(bytes[normals + i]), normalBytes[i]) << i;
    // After the normals: three neighbours, three texture coordinates, the
    // page, column and row; then u and v of each corner as shorts.
    const size_t lightmap = normals + 9 + 12 + 24 + 4;
    // The range 0..1 maps to 0..32767 and the fraction is cut off: 0.5 gives 16383.5 and is stored
    // as 16383. Infinity and 1e30 clamp to 1, their negatives to 0.
    const int16_t expected[6] = {0, 32767, 0, 32767, 16383, 0};
    for (size_t i = 0; i < 6; ++i)
    {
        int16_t stored = 0;
        // Copied bytewise, since the shorts may start at an odd offset.
        std::memcpy(&stored, &bytes[lightmap + 2 * i], 2);
        EXPECT_EQ(stored, expected[i]) << i;
    }
}

TEST(WORLD_FILE_WRITER, SavingByNameWritesTheSameBytes)
{
    TEMP_FOLDER folder;
    TWO_SECTIONS world;
    BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
    const std::string path = (folder.Path() / "w.wld").string();
    SCENE_COMPILE_SETTINGS settings;
    settings.m_TexelSize = 0.2f;
    ASSERT_TRUE(SaveWorldFileByName(path.c_str(), world.Content(), settings));
    const std::string text = folder.ReadFile("w.wld");
    // The string is compared by its full length, so zero bytes in the file do not end the
    // comparison early.
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), Save(world.Content()));
    EXPECT_FALSE(SaveWorldFileByName((folder.Path() / "no" / "w.wld").string().c_str(), world.Content(), settings));
}

TEST(WORLD_FILE_WRITER, APolygonOfMorePointsThanTheFileHoldsIsRefused)
{
    // Tries both sides of the limit: 127 points must be saved and load again, 128 must be refused.
    for (const int points : {WORLD_POLYGON_MOST_POINTS, WORLD_POLYGON_MOST_POINTS + 1})
    {
        TWO_SECTIONS world;
        BuildMaterialSections(world.m_Clusters, world.m_Polygons, {}, {world.m_Portal.get()});
        // A flat fan round the first floor's middle.
        std::vector<VECTOR3> ring;
        for (int k = 0; k < points; ++k)
        {
            // The ring has radius 2 round x = 3, so it stays inside the first floor. The negative
            // angle orders the points so that their right-handed normal points up.
            const float angle = -6.2831853f * float(k) / float(points);
            ring.emplace_back(3.0f + 2.0f * std::cos(angle), 0.0f, 2.0f * std::sin(angle));
        }
        world.m_Polygons[0]->SetPoints(ring);
        WORLD_FILE_CONTENT content = world.Content();
        POINTER_ARRAY<POLY> list;
        for (POLY* p : world.m_Polygons)
            list.Append(p);
        content.m_Octree = BuildOctree(list);
        MEMORY_STREAM stream;
        SCENE_COMPILE_SETTINGS settings;
        std::string log;
        SetLogMessageHook([&log](const char* text) { log += text; });
        const bool saved = SaveWorldFile(stream, content, settings);
        // The hook refers to a string that ends with this round of the loop, so it is removed as
        // soon as saving is done.
        SetLogMessageHook({});
        const std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
        // Cleared before the branch below, so that the refused case does not leave an octree
        // behind.
        ClearCompiledOctree();
        if (points > WORLD_POLYGON_MOST_POINTS)
        {
            EXPECT_FALSE(saved);
            // The point count has to be checked before the first byte goes out; a refused world
            // must not leave half a file in the stream.
            EXPECT_TRUE(bytes.empty());
            EXPECT_NE(log.find("polygon 0 has 128 points; a world file holds polygons of 3 to 127 points"),
                      std::string::npos)
                << log;
            continue;
        }
        ASSERT_TRUE(saved) << log;
        auto loaded = LoadTestWorld(bytes);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_Polygons[0].m_VertexCount, WORLD_POLYGON_MOST_POINTS);
    }
}
