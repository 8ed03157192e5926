// The sample's modelled hall: what make-sample writes, read back by the
// scene compiler's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ase_text.h"
#include "core/folder_source.h"
#include "game/dataset.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_hall.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/bse_reader.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// The result points to the side from which a, b, c run counter-clockwise when called as Cross(b -
// a, c - a); the facing tests below rest on that sign. For example (1,0,0) with (0,1,0) gives
// (0,0,1).
VECTOR3 Cross(const VECTOR3& a, const VECTOR3& b)
{
    return VECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const VECTOR3& a, const VECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Binary mode keeps line ends as they are, so two texts compare byte for byte. A file that can't
// be opened gives an empty string, not an error, so callers that care check for emptiness.
std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names of the blocks of `keyword` at the top of the text: the quoted
// name on the keyword's line, else the block's first node name.
std::vector<std::string> TopLevelNames(const std::string& text, const char* keyword)
{
    std::vector<std::string> names;
    const char* p = text.c_str();
    while (const char* star = FindAseStar(p))
    {
        // Each turn reads one keyword and then decides whether it opens a block. The brace has to
        // stand on the keyword's own line; a brace further down belongs to some later keyword.
        const ASE_KEYWORD found = ReadAseKeyword(star);
        const char* lineEnd = std::strchr(found.m_Value, '\n');
        const char* open = std::strchr(found.m_Value, '{');
        const bool block = open && (!lineEnd || open < lineEnd);
        if (found.Is(keyword) && block)
        {
            const char* quote = std::strchr(found.m_Value, '"');
            const char* nodeName = std::strstr(open, "*NODE_NAME");
            // A quote counts as the block's name only when it comes before the brace. Otherwise it
            // would be a string from inside the block, and the node name is used instead.
            if (quote && quote < open)
                names.push_back(ReadAseQuotedName(found.m_Value));
            else if (nodeName)
                names.push_back(ReadAseQuotedName(ReadAseKeyword(nodeName).m_Value));
        }
        // Jumping to the block's end keeps nested keywords out of the result, so a light inside a
        // GROUP is never seen as top level. A plain keyword is stepped over by its value alone.
        // When no block end is found the walk stops with the names gathered so far.
        p = block ? FindAseBlockEnd(found.m_Value) : found.m_Value;
        if (!p)
            break;
    }
    return names;
}

TEST(SAMPLE_HALL, TheSceneTextHoldsEveryKindOfBlockOnce)
{
    const std::string text = BuildSampleHallText();
    // Building the text twice must give the same result, since make-sample is expected to write
    // identical files on every run.
    EXPECT_EQ(text, BuildSampleHallText());
    EXPECT_EQ(TopLevelNames(text, "GROUP"), (std::vector<std::string>{"LightsDay", "LightsNight"}));
    EXPECT_EQ(TopLevelNames(text, "PORTAL"), std::vector<std::string>{SAMPLE_HALL_ENTRANCE});
    EXPECT_EQ(TopLevelNames(text, "CAMERAOBJECT"), std::vector<std::string>{"HallCamera"});
    EXPECT_EQ(TopLevelNames(text, "START"), std::vector<std::string>{"HallStart"});
    EXPECT_EQ(TopLevelNames(text, "SHAPEOBJECT"), std::vector<std::string>{"WalkRound"});
    EXPECT_EQ(TopLevelNames(text, "EMBEDDEDOBJECT"), std::vector<std::string>{SAMPLE_HALL_PILLAR_NODE});
    // Decimals are plain: the readers take no exponent.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9][eE][-+0-9]")));
    EXPECT_EQ(text.find("nan"), std::string::npos);
    // A tiny negative number printed with four decimals would show up as -0.0000, a sign that
    // carries nothing but noise into the text.
    EXPECT_EQ(text.find("-0.0000"), std::string::npos);
}

TEST(SAMPLE_HALL, ThePillarIsClosedAndFacesOutwards)
{
    const ASE_MESH_RECORD mesh = BuildSamplePillarMesh();
    ASSERT_FALSE(mesh.m_Faces.empty());
    // Every edge is met once each way: no hole, no face turned over.
    std::map<std::pair<int, int>, int> edges;
    std::set<int> materials;
    float volume = 0.0f;
    for (const ASE_MESH_FACE& face : mesh.m_Faces)
    {
        for (int k = 0; k < 3; ++k)
        {
            ASSERT_GE(face.m_Vertices[k], 0);
            ASSERT_LT(size_t(face.m_Vertices[k]), mesh.m_Vertices.size());
            ASSERT_GE(face.m_TextureVertices[k], 0);
            ASSERT_LT(size_t(face.m_TextureVertices[k]), mesh.m_TextureVertices.size());
            // The key is the edge in its running direction: a face 0, 1, 2 adds (0,1), (1,2) and
            // (2,0). The face across the first edge has to add (1,0), which is looked up after the
            // loop.
            ++edges[{face.m_Vertices[k], face.m_Vertices[(k + 1) % 3]}];
        }
        materials.insert(face.m_MaterialId);
        const VECTOR3& a = mesh.m_Vertices[size_t(face.m_Vertices[0])];
        const VECTOR3& b = mesh.m_Vertices[size_t(face.m_Vertices[1])];
        const VECTOR3& c = mesh.m_Vertices[size_t(face.m_Vertices[2])];
        // The winding gives one normal and the record stores another; a positive product means
        // both point to the same side of the face.
        EXPECT_GT(Dot(Cross(b - a, c - a), face.m_Normal), 0.0f);
        EXPECT_NEAR(face.m_Normal.Length(), 1.0f, 1e-4f);
        // This is the signed volume of the tetrahedron between the origin and the face. Over a
        // closed mesh the parts outside the solid cancel, so the sum is the enclosed volume
        // wherever the origin lies, and it turns negative if the faces are wound inwards.
        volume += Dot(a, Cross(b, c)) / 6.0f;
    }
    // Closed and wound counter-clockwise from outside: a positive volume,
    // that of the shaft and its two bands.
    const float octagon = 4.0f * std::sin(6.2831855f / 8.0f); // times the radius squared
    // An octagon of radius r has the area 4 sin(45 degrees) r squared, about 2.828 r squared. The
    // shaft is 2.828 * 0.0625 * 1.1 = 0.194 and the two bands 2 * 2.828 * 0.09 * 0.25 = 0.127, so
    // about 0.322 is expected.
    const float shaft = octagon * 0.25f * 0.25f * 1.1f;
    const float bands = 2.0f * octagon * 0.3f * 0.3f * 0.25f;
    EXPECT_NEAR(volume, shaft + bands, 1e-3f);
    for (const auto& [edge, count] : edges)
    {
        // No direction of an edge may be used twice, and its reverse must exist. Together these
        // rule out holes, flipped faces and edges shared by more than two faces.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
    EXPECT_EQ(materials, (std::set<int>{0, 1}));
}

TEST(SAMPLE_HALL, BrushFacesLookIntoTheRoomAndThePassage)
{
    const std::vector<BSE_BRUSH_RECORD> brushes = BuildSampleHallBrushes();
    ASSERT_EQ(brushes.size(), 2u);
    // Points inside the two brushes, in the modeller's axes with z up: 1.5 is half the room's
    // height of 3 m, 1.0 half the passage's 2 m.
    const VECTOR3 middles[2] = {VECTOR3(0, 0, 1.5f), VECTOR3(0, 6.5f, 1.0f)};
    for (size_t i = 0; i < brushes.size(); ++i)
    {
        EXPECT_EQ(brushes[i].m_Cluster, 0);
        for (const BSE_FACE_RECORD& face : brushes[i].m_Faces)
        {
            const VECTOR3& a = brushes[i].m_Vertices[size_t(face.m_Vertices[0])];
            const VECTOR3& b = brushes[i].m_Vertices[size_t(face.m_Vertices[1])];
            const VECTOR3& c = brushes[i].m_Vertices[size_t(face.m_Vertices[2])];
            // The brushes are hollow spaces seen from within, so the inner point must lie in front
            // of every face. This is the opposite of the pillar, whose faces look away from its
            // inside.
            EXPECT_GT(Dot(Cross(b - a, c - a), middles[i] - a), 0.0f) << "brush " << i;
        }
    }
}

// make-sample's own writing, with the readers' view of it.
class SAMPLE_HALL_FILES : public testing::Test
{
protected:
    void SetUp() override
    {
        // The writer gets the root of the data folder, and its files land in the prop palette's
        // folder below it. A failure here ends the test before its body runs.
        ASSERT_TRUE(WriteSampleHall(m_Data.Path().string().c_str()));
        m_Props = m_Data.Path() / GetPaletteKindFolder(PALETTE_PROP);
    }

    TEMP_FOLDER m_Data;
    std::filesystem::path m_Props;
};

TEST_F(SAMPLE_HALL_FILES, AreTheSameBytesEveryTime)
{
    const char* files[] = {SAMPLE_HALL_SCENE,          SAMPLE_HALL_BRUSHES,         SAMPLE_HALL_PILLAR_MODEL,
                           SAMPLE_PILLAR_STONE_TEXTURE, SAMPLE_PILLAR_BAND_TEXTURE, SAMPLE_HALL_WALL_TEXTURE,
                           SAMPLE_PILLAR_ENTRY};
    std::vector<std::string> first;
    for (const char* name : files)
    {
        // The first run's bytes are kept in memory because the second run writes over the same
        // files. The check for emptiness matters: two unreadable files would otherwise compare as
        // equal.
        first.push_back(ReadFileText(m_Props / name));
        EXPECT_FALSE(first.back().empty()) << name;
    }
    ASSERT_TRUE(WriteSampleHall(m_Data.Path().string().c_str()));
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(ReadFileText(m_Props / files[i]), first[i]) << files[i];
    // The import leaves nothing behind in the compiler's lists.
    EXPECT_TRUE(GetSceneLists().m_ObjectNames.empty());
    EXPECT_TRUE(GetSceneLists().m_ImportedNodes.empty());
}

TEST_F(SAMPLE_HALL_FILES, ReadBackByTheSceneReader)
{
    SCENE_COMPILE_SETTINGS settings;
    settings.m_OutputFolder = (m_Data.Path() / "out").string();
    // The import writes the pillar's object file into this folder, so it is made before the scene
    // is read.
    std::filesystem::create_directories(settings.m_OutputFolder);
    ApplyCompileSettings(settings);
    // The scene lists are shared by the whole process. Clearing them first makes the counts below
    // those of this scene alone.
    ClearSceneLists();
    ASE_SCENE_RECORDS read;
    FILEREADER_FOLDER source(m_Props.string().c_str());
    ASSERT_TRUE(BuildWorldFromAse(SAMPLE_HALL_NAME, SAMPLE_HALL_SCENE, read, settings, &source));
    // The names bind to the members of the records in the order they are declared, not by name, so
    // reordering that struct changes what each one means here.
    const auto& [groups, materials, flattened, sets, portals] = read;

    // The walls, then the pillar with its stone and its bands.
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, SAMPLE_HALL_WALL_TEXTURE);
    ASSERT_EQ(materials[1]->m_Submaterials.size(), 2u);
    EXPECT_EQ(materials[1]->m_Submaterials[0]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName,
              SAMPLE_PILLAR_STONE_TEXTURE);
    EXPECT_EQ(materials[1]->m_Submaterials[1]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName,
              SAMPLE_PILLAR_BAND_TEXTURE);
    // One entry for the walls and one for each of the pillar's two submaterials: 1 + 2 = 3.
    EXPECT_EQ(flattened.size(), 3u);

    // One lighting set per group, named after what follows "Lights".
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->m_Name, "Day");
    EXPECT_EQ(sets[1]->m_Name, "Night");
    // The day has the hall's lamp and the passage's.
    ASSERT_EQ(sets[0]->m_Lights.size(), 2u);
    ASSERT_EQ(sets[1]->m_Lights.size(), 1u);
    EXPECT_EQ(sets[0]->m_Lights[0]->m_Type, 1);
    EXPECT_EQ(sets[0]->m_Lights[1]->m_Type, 1);
    EXPECT_EQ(sets[1]->m_Lights[0]->m_Type, 3);
    // The spot looks down at the pillar's foot, in engine axes (y up).
    EXPECT_LT(sets[1]->m_Lights[0]->m_Direction.y, -0.5f);

    ASSERT_EQ(portals.size(), 1u);
    EXPECT_EQ(portals[0]->m_HomeSection, 0);
    EXPECT_EQ(portals[0]->m_FarSection, 1);
    // The entrance lies on the edge of a room tile, 9 m out.
    for (const VECTOR3& corner : portals[0]->m_Points)
        EXPECT_NEAR(corner.z, 9.0f, 1e-4f);

    const SCENE_LISTS& lists = GetSceneLists();
    ASSERT_EQ(lists.m_Starts.size(), 1u);
    EXPECT_NEAR(lists.m_Starts[0].z, -3.0f, 1e-4f);
    ASSERT_EQ(lists.m_Shapes.size(), 1u);
    EXPECT_EQ(lists.m_Shapes[0]->m_Points.size(), 4u);
    ASSERT_EQ(lists.m_Cameras.size(), 1u);
    EXPECT_EQ(lists.m_Cameras[0]->m_CameraName, "HallCamera");
    ASSERT_EQ(lists.m_ObjectNames, std::vector<std::string>{"SampleHall_object_0"});
    ASSERT_EQ(lists.m_ImportedNodes.size(), 1u);

    // The pillar's object file names both of its pictures.
    const std::string object = ReadFileText(std::filesystem::path(settings.m_OutputFolder) / SAMPLE_HALL_PILLAR_MODEL);
    EXPECT_NE(object.find(SAMPLE_PILLAR_STONE_TEXTURE), std::string::npos);
    EXPECT_NE(object.find(SAMPLE_PILLAR_BAND_TEXTURE), std::string::npos);

    // The brushes: the room and the passage, their floors facing up.
    ASSERT_EQ(groups.size(), 1u);
    // The brushes are read after the scene, because the reader fills a group and uses materials
    // that the scene has already given.
    ASSERT_TRUE(ReadBseFile(SAMPLE_HALL_BRUSHES, *groups[0], materials, settings, &source));
    ASSERT_EQ(groups[0]->m_Brushes.size(), 2u);
    // One cluster: the later brush (the passage) comes first.
    EXPECT_EQ(groups[0]->m_Brushes[0]->m_Faces.size(), 8u);
    EXPECT_EQ(groups[0]->m_Brushes[1]->m_Faces.size(), 16u);
    for (const auto& brush : groups[0]->m_Brushes)
    {
        int floors = 0;
        for (const auto& face : brush->m_Faces)
        {
            const PLANE* plane = GetCompilerPlane(face->m_PlaneIndex);
            ASSERT_NE(plane, nullptr);
            // A face counts as floor when its normal is within about 8 degrees of straight up. The
            // check uses y because the reader has turned the modeller's z-up brushes into engine
            // axes, and a floor comes out as two faces.
            if (plane->GetNormal().y > 0.99f)
                ++floors;
        }
        EXPECT_EQ(floors, 2);
    }
    ClearSceneLists();
}

} // namespace
