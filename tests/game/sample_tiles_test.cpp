#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/folder_source.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_test_support.h"
#include "tools/sample_tiles.h"

// The sample's world: two rooms joined by the corridor, built from the
// sample's tile files, loads as three sections with the corridor joined to
// both rooms; the same run writes the same bytes.
TEST(TILE_SAMPLE, SampleWorldJoinsTwoRoomsThroughTheCorridor)
{
    TEMP_FOLDER first, second;
    ASSERT_TRUE(WriteSampleTiles(first.Path().string().c_str()));
    ASSERT_TRUE(WriteSampleTiles(second.Path().string().c_str()));
    const std::string bytes = first.ReadFile("Sample.wld");
    EXPECT_EQ(bytes, second.ReadFile("Sample.wld"));
    EXPECT_EQ(first.ReadFile("Tiles/sample_room.til"), second.ReadFile("Tiles/sample_room.til"));
    EXPECT_LT(bytes.size(), 64u * 1024u);

    auto world = LoadTestWorld(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->m_Sections.GetCount(), 3);
    auto leadsTo = [&](int from, int to) {
        const auto& n = world->m_Sections[from]->m_Neighbours;
        return std::find(n.begin(), n.end(), to) != n.end();
    };
    EXPECT_TRUE(leadsTo(0, 1));
    EXPECT_TRUE(leadsTo(1, 0));
    EXPECT_TRUE(leadsTo(1, 2));
    EXPECT_TRUE(leadsTo(2, 1));
    EXPECT_FALSE(leadsTo(0, 2));
    // Each tile brings its own lighting set and lightmap.
    ASSERT_EQ(world->m_Lighting.GetGroupCount(), 3);
    EXPECT_EQ(world->m_Lighting.GetGroup(1)->m_Sets[0]->m_Name, "sample_corridor");
    EXPECT_EQ(world->m_Lighting.GetGroup(1)->m_Sets[0]->m_LightmapNames,
              std::vector<std::string>{"sample_corridor_lm0.tga"});

    // The corridor is roofed with sky polygons facing down, keyed by the
    // sky key texture; nothing else is.
    int skyPolygons = 0;
    for (int i = 0; i < world->m_Polygons.GetCount(); ++i)
    {
        const POLYGON_RECORD& p = world->m_Polygons[i];
        if (p.m_Material < 0 || world->m_Materials[p.m_Material]->m_DiffuseName != "sky_key.tga")
            continue;
        ++skyPolygons;
        EXPECT_EQ(world->m_RenderInfo[i].m_Section, 1);
        EXPECT_LT(GetPolygonNormal(*world, i).y, -0.99f);
    }
    EXPECT_GT(skyPolygons, 0);
    // The key and six sky faces beside the tiles, each face its own picture.
    EXPECT_TRUE(std::filesystem::exists(first.Path() / "Tiles" / "sky_key.tga"));
    std::vector<std::string> faces;
    for (const char* face : SKY_FACE_NAMES)
    {
        faces.push_back(first.ReadFile(std::string("Tiles/sample_sky_") + face + ".tga"));
        EXPECT_FALSE(faces.back().empty()) << face;
        EXPECT_EQ(faces.back(), second.ReadFile(std::string("Tiles/sample_sky_") + face + ".tga"));
    }
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(std::unique(faces.begin(), faces.end()), faces.end());

    // Read back through the tile reader, the room keeps its four doorways.
    BYTES_READER reader([&] {
        const std::string room = first.ReadFile("Tiles/sample_room.til");
        return std::vector<uint8_t>(room.begin(), room.end());
    }());
    SCENE_RECORD room;
    ASSERT_TRUE(room.ReadTileFile(reader));
    EXPECT_EQ(room.m_Portals.size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(first.Path() / "Tiles" / "sample_corridor_lm0.tga"));
}
