#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/plane.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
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

// Every face of the sample's world is drawn and collided with from the side
// its corners turn anticlockwise about: each must face into its own tile,
// every tile must be roofed over its whole floor (a ceiling or the sky),
// and every doorway that leads nowhere must be closed by a plate that
// covers it.
TEST(TILE_SAMPLE, EveryTileIsClosedFromInside)
{
    TEMP_FOLDER folder;
    ASSERT_TRUE(WriteSampleTiles(folder.Path().string().c_str()));
    const std::string bytes = folder.ReadFile("Sample.wld");
    auto world = LoadTestWorld(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(world, nullptr);
    const int sections = world->m_Sections.GetCount();
    std::vector<float> floorArea(size_t(sections), 0.0f), roofArea(size_t(sections), 0.0f);
    for (int i = 0; i < world->m_Polygons.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        const POLYGON_RECORD& p = world->m_Polygons[i];
        const int section = world->m_RenderInfo[i].m_Section;
        ASSERT_TRUE(section >= 0 && section < sections);
        ASSERT_GE(p.m_VertexCount, 3);
        const VECTOR3* v = &world->m_Positions[p.m_FirstVertex];
        PLANE plane;
        plane.FromPoints(v[0], v[1], v[2]);
        const VECTOR3 normal = plane.GetNormal();
        VECTOR3 centre(0, 0, 0), twiceArea(0, 0, 0);
        for (int k = 0; k < p.m_VertexCount; ++k)
        {
            centre = centre + v[k] * (1.0f / float(p.m_VertexCount));
            twiceArea = twiceArea + CrossProduct(v[k], v[(k + 1) % p.m_VertexCount]);
        }
        // A little in front of the face is inside its tile.
        const VECTOR3 front = centre + normal * 0.25f;
        const WORLD_SECTION& box = *world->m_Sections[section];
        EXPECT_TRUE(front.x > box.m_BoxMin.x && front.x < box.m_BoxMax.x && front.y > box.m_BoxMin.y &&
                    front.y < box.m_BoxMax.y && front.z > box.m_BoxMin.z && front.z < box.m_BoxMax.z)
            << "a face of section " << section << " at (" << centre.x << ", " << centre.y << ", " << centre.z
            << ") faces out of it along (" << normal.x << ", " << normal.y << ", " << normal.z << ")";
        const float area = 0.5f * twiceArea.Length();
        if (normal.y > 0.99f)
            floorArea[size_t(section)] += area;
        else if (normal.y < -0.99f)
            roofArea[size_t(section)] += area;
    }
    for (int s = 0; s < sections; ++s)
    {
        EXPECT_GT(floorArea[size_t(s)], 0.0f) << s;
        EXPECT_NEAR(roofArea[size_t(s)], floorArea[size_t(s)], 0.01f) << "section " << s << " is open above";
    }

    // Each room's three doorways away from the corridor are closed by the
    // sample's plate, which stands over the whole doorway.
    TILE_WORLD_RESULT built;
    ASSERT_TRUE(BuildSampleWorld(folder.Path().string().c_str(), nullptr, built));
    ASSERT_EQ(built.m_Plates.size(), 6u);
    for (const BLANKING_PLATE& plate : built.m_Plates)
        EXPECT_EQ(plate.m_Name, SAMPLE_PLATE_OBJECT);
    FILEREADER_FOLDER tiles((folder.Path() / "Tiles").string().c_str());
    std::unique_ptr<SCENE_NODE> object(LoadObjectFile(SAMPLE_PLATE_OBJECT, &tiles, &tiles));
    ASSERT_NE(object, nullptr);
    VECTOR3 low, high;
    ComputeHierarchyBounds(object.get(), low, high);
    // Across the wall (x) and up from the floor (y): a doorway is two metres
    // wide and two high.
    EXPECT_LE(low.x, -1.0f);
    EXPECT_GE(high.x, 1.0f);
    EXPECT_LE(low.y, 0.01f);
    EXPECT_GE(high.y, 2.0f);
}
