/*
 * Feeds hand-written ASE text to the embedded object importer and checks the results from parsed
 * lists to drawn pixels. Small string builders assemble a block, which goes either to
 * ReadEmbeddedObjectPart, yielding one part and a verdict, or to ReadAseWorldObject, which also
 * gathers groups, writes object files and fills the global scene lists. Both fixtures apply their
 * settings and clear those lists before a test, and clear the lists again afterwards, because the
 * lists outlive a single call. The material merging tests need no fixture, as they work on local
 * lists alone.
 */
#include "worldcompiler/embedded_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/ase_text.h"
#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "render/node_drawing.h"
#include "scene/mesh.h"
#include "scene/object_file.h"
#include "tests/core/log_capture.h"
#include "tests/render/render_test_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tga_writer.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/object_materials.h"
#include "worldcompiler/scene_lists.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{

// Submaterials are named after the parent with their index appended: "multi.tga" with 3 gives
// "multi.tga0", "multi.tga1" and "multi.tga2". The inner calls leave the count at 0, so the
// recursion stops one level down.
std::unique_ptr<MATERIAL_DATA> MakeMaterial(const std::string& diffuse, int submaterials = 0)
{
    auto material = std::make_unique<MATERIAL_DATA>();
    material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = diffuse;
    for (int i = 0; i < submaterials; ++i)
        material->m_Submaterials.push_back(MakeMaterial(diffuse + std::to_string(i)));
    // Runs once the bitmap name and the submaterials are in place; each submaterial had its own
    // run inside the recursive call.
    BuildMaterialLayers(*material);
    return material;
}

// The block of an embedded object as it follows its keyword.
std::string ObjectBlock(const std::string& name, const std::string& body)
{
    // The text starts after the keyword and ends in a newline behind the closing brace. The
    // readers stop at that brace, so tests that append more text expect the rest to begin with
    // this newline.
    return " {\n\t*NODE_NAME \"" + name + "\"\n" + body + "}\n";
}

// Three vertices, one face (A 0, B 1, C 2) and its texture face.
const std::string TRIANGLE = "\t*MESH {\n"
                             "\t\t*MESH_VERTEX 0 0.0 0.0 0.0\n"
                             "\t\t*MESH_VERTEX 1 1.0 0.0 0.0\n"
                             "\t\t*MESH_VERTEX 2 0.0 0.0 1.0\n"
                             "\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n"
                             "\t\t*MESH_TVERT 0 0.0 0.0 0.0\n"
                             "\t\t*MESH_TVERT 1 1.0 0.0 0.0\n"
                             "\t\t*MESH_TVERT 2 0.0 1.0 0.0\n"
                             "\t\t*MESH_TFACE 0 0 1 2\n"
                             "\t}\n";

// Looks inside one captured line at a time, so a text spread over two lines would not be found.
// Expected texts that end in a newline also pin down the end of the message.
bool Logged(const LOG_CAPTURE& log, const std::string& text)
{
    for (const std::string& line : log.m_Lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Serves the tests that need no renderer: one plain material, the scene name "Hall", and no
// texture source for the world reader.
class EMBEDDED_OBJECTS : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Applied settings are global, so a scale set by an earlier test would otherwise still be
        // in force here.
        ApplyCompileSettings(m_Settings);
        ClearSceneLists();
        m_Materials.push_back(MakeMaterial("red.tga"));
    }
    void TearDown() override { ClearSceneLists(); }

    // Reads one block; the part when the block was read and accepted.
    bool Read(const std::string& text, EMBEDDED_OBJECT_PART& part)
    {
        // Two results are folded into one: a null end means that the text ran out inside the
        // block, while accepted tells whether a complete block held a usable object. A null end
        // also fails the test, so truncated text has to go to the reader directly.
        bool accepted = false;
        const char* end = ReadEmbeddedObjectPart(text.c_str(), m_Materials, m_Settings, part, accepted);
        EXPECT_NE(end, nullptr);
        return end && accepted;
    }
    // Returns what the world reader returns: the place where the scan goes on, or null. Changes to
    // m_Settings, m_Materials or the scene lists made by one call are seen by the next one in the
    // same test.
    const char* ReadWorld(const std::string& text, int kind, bool inGroup = false, bool groupEnd = false)
    {
        return ReadAseWorldObject(m_SceneName.c_str(), m_Materials, text.c_str(), nullptr, m_Portals, 0, inGroup,
                                  groupEnd, kind, m_Settings, nullptr);
    }

    SCENE_COMPILE_SETTINGS m_Settings;
    MATERIAL_LIST m_Materials;
    PORTAL_LIST m_Portals;
    std::string m_SceneName = "Hall";
};

} // namespace

TEST_F(EMBEDDED_OBJECTS, ReadsListsInEngineAxesUnitsAndWinding)
{
    // A scale other than 1 shows what is divided by it: vertex 1 at (-2, 0, 8) becomes (-1, 4, 0),
    // while normals and texture coordinates keep their size.
    m_Settings.m_SceneScale = 2.0f;
    const std::string text = ObjectBlock("Box", "\t*MESH {\n"
                                                "\t\t*MESH_VERTEX 0 2.0 4.0 6.0\n"
                                                "\t\t*MESH_VERTEX 1 -2.0 0.0 8.0\n"
                                                "\t\t*MESH_VERTEX 2 0.0 2.0 0.0\n"
                                                "\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1 *MESH_MTLID 0\n"
                                                "\t\t*MESH_TVERT 0 0.25 0.75 0.0\n"
                                                "\t\t*MESH_TVERT 1 0.5 0.5 0.0\n"
                                                "\t\t*MESH_TVERT 2 1.0 0.0 0.0\n"
                                                "\t\t*MESH_TFACE 0 0 1 2\n"
                                                "\t\t*MESH_FACENORMAL 0 0.0 0.0 1.0\n"
                                                "\t\t\t*MESH_VERTEXNORMAL 0 1.0 0.0 0.0\n"
                                                "\t\t\t*MESH_VERTEXNORMAL 1 0.0 2.0 0.0\n"
                                                "\t\t\t*MESH_VERTEXNORMAL 2 0.0 0.0 3.0\n"
                                                "\t}\n"
                                                "\t*MATERIAL_REF 0\n") +
                             "*AFTER";
    EMBEDDED_OBJECT_PART part;
    bool accepted = false;
    const char* end = ReadEmbeddedObjectPart(text.c_str(), m_Materials, m_Settings, part, accepted);
    ASSERT_TRUE(accepted);
    // The reader stops right behind the closing brace and leaves the newline for the caller.
    EXPECT_STREQ(end, "\n*AFTER");
    EXPECT_EQ(part.m_Name, "Box");
    ASSERT_EQ(part.m_Vertices.size(), 3u);
    ExpectNear(part.m_Vertices[0], 1, 3, 2); // (x, z, y) / scale
    ExpectNear(part.m_Vertices[1], -1, 4, 0);
    ASSERT_EQ(part.m_Faces.size(), 1u);
    const EMBEDDED_OBJECT_FACE& face = part.m_Faces[0];
    // Corners A 0, B 1, C 2 come back as 2, 1, 0. The texture corners are turned round in the same
    // way, so each corner keeps its own coordinate.
    EXPECT_EQ(std::vector<int32_t>(face.m_Vertices, face.m_Vertices + 3), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>(face.m_TextureVertices, face.m_TextureVertices + 3),
              (std::vector<int32_t>{2, 1, 0}));
    // The face normal (0, 0, 1) gets the same exchange of y and z as the vertices, but no scaling.
    ExpectNear(face.m_Normal, 0, 1, 0);
    ASSERT_EQ(part.m_TextureVertices.size(), 3u);
    EXPECT_FLOAT_EQ(part.m_TextureVertices[0].u, 0.25f);
    // V changes sign, 0.75 to -0.75, while U is kept.
    EXPECT_FLOAT_EQ(part.m_TextureVertices[0].v, -0.75f);
    // Corner normals follow the corners: normalised, converted, reversed.
    ASSERT_EQ(part.m_CornerNormals.size(), 1u);
    // Corner 0 holds the last normal of the text: (0, 0, 3) is normalised to (0, 0, 1) and becomes
    // (0, 1, 0) in engine axes. Corner 1 comes from (0, 2, 0) in the same way, and corner 2 from
    // the first, (1, 0, 0).
    ExpectNear(part.m_CornerNormals[0].m_Normals[0], 0, 1, 0);
    ExpectNear(part.m_CornerNormals[0].m_Normals[1], 0, 0, 1);
    ExpectNear(part.m_CornerNormals[0].m_Normals[2], 1, 0, 0);
    EXPECT_EQ(part.m_MaterialIds, std::vector<int32_t>{0});
}

TEST_F(EMBEDDED_OBJECTS, MaterialReferencesAndIdsStayInRange)
{
    // The list now has two entries: a plain material at 0 and one with three submaterials at 1, so
    // the count that the references are measured against is 2.
    m_Materials.push_back(MakeMaterial("multi.tga", 3));
    struct CASE
    {
        // Placed behind the mesh, so the material is known only after the face ids were read. The
        // ids therefore have to be checked against it once the block is complete.
        const char* tail;
        const char* id;
        int32_t reference;
        // An id is kept when the chosen material has such a submaterial: with three of them 2
        // stays 2, while 3 and -2 become 0. In the first case reference 2 is turned into 1 and id
        // 1 survives, so the check uses the corrected reference.
        int32_t expectedId;
    } cases[] = {
        {"*MATERIAL_REF 2", "1", 1, 1},                        // the count: the last material
        {"*MATERIAL_REF 3", "0", 0, 0},                        // above the count: the first
        {"*MATERIAL_REF -1", "0", 0, 0},                       // negative: the first
        {"*MATERIAL_REF 1\n\t*WIREFRAME_COLOR 1 1 1", "0", 0, 0}, // no material of its own
        {"*MATERIAL_REF 0", "4", 0, 0},                        // a plain material takes id 0 only
        {"*MATERIAL_REF 1", "2", 1, 2},
        {"*MATERIAL_REF 1", "3", 1, 0},
        {"*MATERIAL_REF 1", "-2", 1, 0},
    };
    for (const CASE& c : cases)
    {
        std::string body = TRIANGLE;
        // 13 is the length of "*MESH_MTLID 0", so the keyword and its number are replaced as a
        // whole, even by a longer id such as -2.
        body.replace(body.find("*MESH_MTLID 0"), 13, std::string("*MESH_MTLID ") + c.id);
        EMBEDDED_OBJECT_PART part;
        ASSERT_TRUE(Read(ObjectBlock("Box", body + "\t" + c.tail + "\n"), part)) << c.tail;
        EXPECT_EQ(part.m_MaterialReference, c.reference) << c.tail;
        EXPECT_EQ(part.m_MaterialIds, std::vector<int32_t>{c.expectedId}) << c.tail << " id " << c.id;
    }
}

TEST_F(EMBEDDED_OBJECTS, BadIndicesAreMadeSafeOrTheirRecordDropped)
{
    LOG_CAPTURE log;
    // Two faces, three vertices and a single texture vertex: valid face numbers are 0 and 1, and
    // the one valid texture index is 0.
    const std::string text = ObjectBlock("Crate", "\t*MESH {\n"
                                                  "\t\t*MESH_VERTEX 0 0.0 0.0 0.0\n"
                                                  "\t\t*MESH_VERTEX 1 1.0 0.0 0.0\n"
                                                  "\t\t*MESH_VERTEX 2 0.0 0.0 1.0\n"
                                                  "\t\t*MESH_FACE 0: A: 7 B: -1 C: 2 *MESH_MTLID 0\n"
                                                  "\t\t*MESH_FACE 1: A: 0 B: 1\n"
                                                  "\t\t*MESH_TVERT 0 0.5 0.5 0.0\n"
                                                  "\t\t*MESH_TFACE 0 0 3 -4\n"
                                                  "\t\t*MESH_TFACE 2 0 0 0\n"
                                                  "\t\t*MESH_TFACE -1 0 0 0\n"
                                                  "\t\t*MESH_FACENORMAL -3 0.0 0.0 1.0\n"
                                                  "\t\t\t*MESH_VERTEXNORMAL 0 1.0 0.0 0.0\n"
                                                  "\t\t*MESH_FACENORMAL 1 0.0 0.0 0.5\n"
                                                  "\t}\n");
    EMBEDDED_OBJECT_PART part;
    ASSERT_TRUE(Read(text, part));
    ASSERT_EQ(part.m_Faces.size(), 2u);
    const EMBEDDED_OBJECT_FACE& first = part.m_Faces[0];
    // Corners 7, -1, 2 are reversed to 2, -1, 7, and the two indices outside 0 to 2 become 0.
    EXPECT_EQ(std::vector<int32_t>(first.m_Vertices, first.m_Vertices + 3), (std::vector<int32_t>{2, 0, 0}));
    // With one texture vertex, 3 and -4 are both out of range and fall back to 0.
    EXPECT_EQ(std::vector<int32_t>(first.m_TextureVertices, first.m_TextureVertices + 3),
              (std::vector<int32_t>{0, 0, 0}));
    // A face without its last corner or material id keeps index 0 there.
    const EMBEDDED_OBJECT_FACE& second = part.m_Faces[1];
    // The missing C counts as 0, and 0, 1, 0 reads the same once reversed.
    EXPECT_EQ(std::vector<int32_t>(second.m_Vertices, second.m_Vertices + 3), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(part.m_MaterialIds, (std::vector<int32_t>{0, 0}));
    // The dropped normal record's vertex normal went nowhere.
    for (const IMPORT_CORNER_NORMALS& corners : part.m_CornerNormals)
        for (const VECTOR3& normal : corners.m_Normals)
            ExpectNear(normal, 0, 0, 0);
    // Face 2 equals the number of faces and is the first number out of range. The message gives
    // both the number named and the count.
    EXPECT_TRUE(Logged(log, "object 'Crate': *MESH_TFACE names face 2 of 2"));
    EXPECT_TRUE(Logged(log, "object 'Crate': *MESH_TFACE names face -1 of 2"));
    EXPECT_TRUE(Logged(log, "object 'Crate': *MESH_FACENORMAL names face -3 of 2"));
    // The normal for face 1 names an existing face but has length 0.5 instead of 1, which is
    // reported without refusing the object.
    EXPECT_TRUE(Logged(log, "ERROR - bad ASE poly normal!\n"));
}

TEST_F(EMBEDDED_OBJECTS, ObjectsThatCannotBeImportedAreRefusedByName)
{
    // Ten to the power 400 lies beyond the range of float and double alike, so it cannot be read
    // as a finite number.
    const std::string huge = "1" + std::string(400, '0') + ".0";
    struct CASE
    {
        std::string body;
        // Swaps the fixture's list for an empty one, leaving the body itself acceptable.
        bool noMaterials;
        // TRIANGLE has coordinates of 0 and 1, so dividing them by a scale of 0 gives NaN and
        // infinity.
        float scale;
        const char* message;
    } cases[] = {
        {"\t*MESH {\n\t\t*MESH_FACE 0: A: 0 B: 0 C: 0\n\t}\n", false, 1.0f,
         "ERROR - no vertices for object 'Thing' (not loaded)\n"},
        {"\t*MESH {\n\t\t*MESH_VERTEX 0 0.0 0.0 0.0\n\t}\n", false, 1.0f,
         "ERROR - no faces for object 'Thing' (not loaded)\n"},
        {TRIANGLE, true, 1.0f, "ERROR - no materials for object 'Thing' (not loaded)\n"},
        {"\t*MESH_VERTEX 3 " + huge + " 0.0 0.0\n" + TRIANGLE, false, 1.0f, "object 'Thing' is not finite"},
        {TRIANGLE + "\t*MESH_TVERT 3 0.0 " + huge + " 0.0\n", false, 1.0f, "object 'Thing' is not finite"},
        {TRIANGLE, false, 0.0f, "object 'Thing' is not finite"},
    };
    for (const CASE& c : cases)
    {
        LOG_CAPTURE log;
        // Set in each round, so that no case runs with the scale of the one before it.
        m_Settings.m_SceneScale = c.scale;
        MATERIAL_LIST none;
        // Starts as true, so the reader has to clear it itself; a refusal that left it alone would
        // fail the check below.
        bool accepted = true;
        EMBEDDED_OBJECT_PART part;
        const std::string text = ObjectBlock("Thing", c.body);
        // A refused object still gives a non-null end, because its block was complete and the scan
        // can go on behind it.
        EXPECT_NE(ReadEmbeddedObjectPart(text.c_str(), c.noMaterials ? none : m_Materials, m_Settings, part, accepted),
                  nullptr);
        EXPECT_FALSE(accepted) << c.message;
        EXPECT_TRUE(Logged(log, c.message)) << c.message;
    }
}

TEST_F(EMBEDDED_OBJECTS, ObjectWithoutMappingGetsZeroCoordinatesForEveryVertex)
{
    LOG_CAPTURE log;
    std::string body = TRIANGLE;
    // Cuts from the first texture vertex to the brace that closes the mesh, which takes the
    // texture face away too and leaves the vertices and the face.
    body.erase(body.find("\t\t*MESH_TVERT 0"), body.find("\t}") - body.find("\t\t*MESH_TVERT 0"));
    EMBEDDED_OBJECT_PART part;
    ASSERT_TRUE(Read(ObjectBlock("Plain", body), part));
    // Three vertices give three coordinates of (0, 0), and the object is still accepted despite
    // the logged error.
    EXPECT_EQ(part.m_TextureVertices, std::vector<TEXTURE_COORDINATE>(3, TEXTURE_COORDINATE{0, 0}));
    EXPECT_TRUE(Logged(log, "ERROR - no UV mapping set for object 'Plain' (0,0) will be set for every vertex)\n"));
}

TEST_F(EMBEDDED_OBJECTS, RefusedAndUnfinishedObjectsWriteAndListNothing)
{
    TEMP_FOLDER output;
    // An empty folder of its own lets the last check of the test show that none of the calls wrote
    // a file.
    m_Settings.m_OutputFolder = output.Path().string();
    LOG_CAPTURE log;
    // The cuts below run from the empty text up to two characters short of the whole, so even the
    // longest one lacks the closing brace and has to give null.
    const std::string full = ObjectBlock("Box", TRIANGLE);
    // Every cut inside the block: the text ends inside it.
    for (size_t length = 0; length + 1 < full.size(); ++length)
        EXPECT_EQ(ReadWorld(full.substr(0, length), ASE_OBJECT_EMBEDDED), nullptr) << length;
    // No materials: refused, the scan goes on after the block.
    m_Materials.clear();
    const std::string text = full + "*NEXT";
    // In contrast to a cut block, a refused one returns the place behind its brace, so one bad
    // object does not end the scan.
    EXPECT_STREQ(ReadWorld(text, ASE_OBJECT_EMBEDDED), "\n*NEXT");
    EXPECT_TRUE(Logged(log, "no materials for object 'Box'"));
    // The setting for no embedded objects: null at once.
    m_Settings.m_SkipImportedExtras = 1;
    EXPECT_EQ(ReadWorld(text, ASE_OBJECT_EMBEDDED), nullptr);
    // Put back so that the group end below is answered by the group handling and not by this
    // setting.
    m_Settings.m_SkipImportedExtras = 0;
    // A group end with nothing gathered reads nothing.
    EXPECT_EQ(ReadWorld(text, ASE_OBJECT_EMBEDDED, false, true), text.c_str());

    // All calls above share the lists, so checking once at the end covers the cuts, the refusal,
    // the skipped import and the empty group.
    EXPECT_TRUE(GetSceneLists().m_ImportedNodes.empty());
    EXPECT_TRUE(GetSceneLists().m_ObjectNames.empty());
    EXPECT_EQ(GetSceneLists().m_ObjectCounter, 0);
    EXPECT_TRUE(std::filesystem::is_empty(output.Path()));
}

TEST_F(EMBEDDED_OBJECTS, ObjectTooLargeForItsFacesIsNotWritten)
{
    TEMP_FOLDER output;
    m_Settings.m_OutputFolder = output.Path().string();
    std::string body = TRIANGLE;
    // Together with the triangle's three vertices this makes 65539, past the limit of 65536, which
    // is as many as a 16-bit index can tell apart. Each added record carries the number 3 and
    // still counts, so vertices are counted by record and not by number.
    for (int i = 0; i < 65536; ++i)
        body += "\t*MESH_VERTEX 3 1.0 1.0 1.0\n";
    LOG_CAPTURE log;
    // The block itself reads to its end, so the result is not null; the failure comes at the
    // writing stage and shows in the log.
    EXPECT_NE(ReadWorld(ObjectBlock("Mountain", body), ASE_OBJECT_EMBEDDED), nullptr);
    EXPECT_TRUE(Logged(log, "ERROR - object 'Mountain' has 65539 vertices, more than 65536\n"));
    EXPECT_TRUE(Logged(log, "ERROR - object 'Mountain' could not be imported (no file written)\n"));
    EXPECT_TRUE(GetSceneLists().m_ObjectNames.empty());
    // A failed object uses up no number, so the next one written would still be object 0.
    EXPECT_EQ(GetSceneLists().m_ObjectCounter, 0);
    EXPECT_TRUE(std::filesystem::is_empty(output.Path()));
}

TEST_F(EMBEDDED_OBJECTS, StartPositionsAndClusters)
{
    m_Settings.m_SceneScale = 2.0f;
    // SetUp applied the settings with their original scale, so the change has to be applied again
    // before the start block is read.
    ApplyCompileSettings(m_Settings);
    LOG_CAPTURE log;
    const std::string text = " {\n\t*NODE_NAME \"Start\"\n\t*NODE_TM {\n\t\t*TM_ROW0 1.0 0.0 0.0\n"
                             "\t\t*TM_POS 2.0 4.0 6.0\n\t}\n"
                             "\t*MESH_VERTEX 0 2400.0 0.0 -10.0\n\t*BSP_CLUSTER 5\n}\n*NEXT";
    EXPECT_STREQ(ReadWorld(text, ASE_OBJECT_START), "\n*NEXT");
    ASSERT_EQ(GetSceneLists().m_Starts.size(), 1u);
    // The position (2, 4, 6) is treated like a vertex: y and z are exchanged and the result is
    // halved by the scale.
    ExpectNear(GetSceneLists().m_Starts[0], 1, 3, 2);
    EXPECT_TRUE(Logged(log, "ERROR - vertex exceeds the world maximum.\n"));
    // The vertex at 2400 is halved to 1200. It is reported as too far out, yet the scene box still
    // grows to include it.
    EXPECT_FLOAT_EQ(GetCompileParameters().m_SceneMax[0], 1200.0f);
    // The text's z of -10 becomes the engine's y of -5, hence index 1.
    EXPECT_FLOAT_EQ(GetCompileParameters().m_SceneMin[1], -5.0f);

    // A position that is not finite is left out; the cluster count only rises.
    const std::string infinite = " {\n\t*TM_POS 1" + std::string(400, '0') + " 0 0\n\t*BSP_CLUSTER 2\n}";
    EXPECT_NE(ReadWorld(infinite, ASE_OBJECT_START), nullptr);
    EXPECT_EQ(GetSceneLists().m_Starts.size(), 1u);
    // The first block named cluster 5 and this one names 2, so the count stays at the highest
    // number seen.
    EXPECT_EQ(GetSceneLists().m_ClusterCount, 5);
    // Without its closing brace a start block gives null, just like an embedded object.
    EXPECT_EQ(ReadWorld(" {\n\t*TM_POS 1 2 3\n", ASE_OBJECT_START), nullptr);
}

TEST_F(EMBEDDED_OBJECTS, DamagedBlocksNeverCrashTheReader)
{
    const std::string valid = ObjectBlock("Box", TRIANGLE + "\t*MESH_FACENORMAL 0 0.0 0.0 1.0\n"
                                                            "\t\t*MESH_VERTEXNORMAL 0 1.0 0.0 0.0\n"
                                                            "\t*MATERIAL_REF 0\n");
    // Made of characters that the format itself uses, so the damage tends to give braces, numbers
    // and keywords that are almost right instead of plain noise.
    const std::string alphabet = "*{}\"-0123456789.: \n\tABCMESH_FACEVRTXNOLID";
    // A fixed seed makes the same 400 texts in each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round)
    {
        std::string text = valid;
        // One to eight characters are overwritten, not inserted, so the length stays that of the
        // valid text.
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            text[random() % text.size()] = alphabet[random() % alphabet.size()];
        EMBEDDED_OBJECT_PART part;
        bool accepted = false;
        const char* end = ReadEmbeddedObjectPart(text.c_str(), m_Materials, m_Settings, part, accepted);
        // Null and a refusal are both proper answers to damaged text; the checks below concern
        // what the reader claims to have read.
        if (!end || !accepted)
            continue;
        EXPECT_LE(end, text.c_str() + text.size());
        for (const EMBEDDED_OBJECT_FACE& face : part.m_Faces)
            for (int corner = 0; corner < 3; ++corner)
            {
                // The cast turns a negative index into a huge number, so this one comparison
                // checks both ends of the range.
                EXPECT_LT(size_t(face.m_Vertices[corner]), part.m_Vertices.size());
                EXPECT_LT(size_t(face.m_TextureVertices[corner]), part.m_TextureVertices.size());
            }
        // Ids and corner normals run parallel to the faces, one entry for each, whatever records
        // the damage removed.
        EXPECT_EQ(part.m_MaterialIds.size(), part.m_Faces.size());
        EXPECT_EQ(part.m_CornerNormals.size(), part.m_Faces.size());
    }
}

TEST(EMBEDDED_OBJECT_MATERIALS, FacesThatDrawAlikeShareASubmaterial)
{
    MATERIAL_LIST materials;
    // Takes index 0, so the material under test is at 1 and a mix-up of the two would show.
    materials.push_back(MakeMaterial("plain.tga"));
    auto multi = std::make_unique<MATERIAL_DATA>();
    multi->m_Diffuse[0] = 0.25f;
    multi->m_SelfIllumination = 0.5f;
    // Each pair is a diffuse name and a bump name for one submaterial.
    const char* names[4][2] = {{"a.tga", ""}, {"a.tga", "x.tga"}, {"a.tga", ""}, {"b.tga", "X.tga"}};
    for (const auto& name : names)
    {
        multi->m_Submaterials.push_back(MakeMaterial(name[0]));
        multi->m_Submaterials.back()->m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName = name[1];
    }
    multi->m_Submaterials[2]->m_Transparency = 0.5f;
    multi->m_Submaterials[3]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_TileU = 2.0f;
    multi->m_Submaterials[3]->m_Opacity = 1;
    materials.push_back(std::move(multi));

    // Submaterial 1 only adds a bump map to 0; 2 differs in transparency, 3
    // in its bitmap; id 7 names the last.
    std::vector<std::vector<int32_t>> ids = {{0, 1, 2, 3, 1, 7}};
    // The first list holds a material index for each part and ids holds one list of face ids for
    // each part. The ids are rewritten in place to number the merged submaterials.
    std::unique_ptr<MATERIAL_DATA> merged = MergeObjectMaterials({1}, ids, materials);
    ASSERT_TRUE(merged);
    // Numbers are given in order of first use: 0 gets 0, 1 shares it, 2 gets 1 and 3 gets 2. Id 7
    // is past the end, counts as 3 and so also becomes 2.
    EXPECT_EQ(ids[0], (std::vector<int32_t>{0, 0, 1, 2, 0, 2}));
    ASSERT_EQ(merged->m_Submaterials.size(), 3u);
    ASSERT_EQ(merged->m_SubmaterialRecords.size(), 3u);
    EXPECT_EQ(merged->m_SubmaterialRecords[2].m_Diffuse, "b.tga");
    EXPECT_EQ(merged->m_SubmaterialRecords[2].m_Bump, "X.tga");
    EXPECT_EQ(merged->m_SubmaterialRecords[2].m_Opacity, 1);
    // The record keeps the values of the first submaterial that opened it, so the "x.tga" of
    // submaterial 1, which joined later, is lost.
    EXPECT_EQ(merged->m_SubmaterialRecords[0].m_Bump, "");
    // Colour and self-illumination come from the object's material itself, not from its
    // submaterials.
    EXPECT_FLOAT_EQ(merged->m_Diffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(merged->m_SelfIllumination, 0.5f);
    EXPECT_FLOAT_EQ(merged->m_Slots[MATERIAL_SLOT_DIFFUSE].m_TileU, 2.0f); // the last submaterial's
    ASSERT_TRUE(merged->m_Lighting);

    // Bump names compare with their case.
    materials[1]->m_Submaterials[3]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "a.tga";
    materials[1]->m_Submaterials[3]->m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName = "X.tga";
    // Filled anew because the first merge has already overwritten the ids.
    ids = {{1, 3}};
    ASSERT_TRUE(MergeObjectMaterials({1}, ids, materials));
    // Submaterials 1 and 3 have the same diffuse name now, but "x.tga" and "X.tga" count as
    // different bumps, so two entries remain.
    EXPECT_EQ(ids[0], (std::vector<int32_t>{0, 1}));
}

TEST(EMBEDDED_OBJECT_MATERIALS, PlainMaterialGivesItsTexturesAndMapping)
{
    MATERIAL_LIST materials;
    materials.push_back(MakeMaterial("wood.tga"));
    MATERIAL_DATA& wood = *materials[0];
    wood.m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName = "woodbump.tga";
    wood.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName = "shine.tga";
    wood.m_Slots[MATERIAL_SLOT_DIFFUSE].m_OffsetV = 0.5f;
    wood.m_Opacity = 1;
    std::vector<std::vector<int32_t>> ids = {{0, 0, 0}};
    std::unique_ptr<MATERIAL_DATA> merged = MergeObjectMaterials({0}, ids, materials);
    ASSERT_TRUE(merged);
    // A material without submaterials still yields one submaterial record, and its faces use
    // number 0.
    EXPECT_EQ(ids[0], (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(merged->m_SubmaterialRecords.size(), 1u);
    const MATERIAL_TEXTURE_RECORD& record = merged->m_SubmaterialRecords[0];
    EXPECT_EQ(record.m_Diffuse, "wood.tga");
    EXPECT_EQ(record.m_Bump, "woodbump.tga");
    EXPECT_EQ(record.m_Reflect, "shine.tga");
    EXPECT_EQ(record.m_Opacity, 1);
    EXPECT_EQ(merged->m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName, "shine.tga");
    EXPECT_FLOAT_EQ(merged->m_Slots[MATERIAL_SLOT_DIFFUSE].m_OffsetV, 0.5f);

    ids = {{0}};
    // A reference has to name an entry of the list, here only 0, and there must be one list of ids
    // for each reference; the third call has two references for a single list.
    EXPECT_FALSE(MergeObjectMaterials({1}, ids, materials));
    EXPECT_FALSE(MergeObjectMaterials({-1}, ids, materials));
    EXPECT_FALSE(MergeObjectMaterials({0, 0}, ids, materials));
}

namespace
{

// A square panel of the package's x-z plane (the engine's x-y plane) with
// corners 0 (-1, -1), 1 (-1, 1), 2 (1, 1), 3 (1, -1) in engine x and y,
// offset by `shift` along x; `faces` in the package's corner order.
std::string PanelBody(float shift, const char* faces, const char* materialRef)
{
    std::string body = "\t*NODE_TM {\n\t\t*TM_POS 0.0 0.0 0.0\n\t}\n\t*MESH {\n";
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    // The second engine coordinate is written as the text's third, because the importer exchanges
    // y and z.
    for (int i = 0; i < 4; ++i)
        body += "\t\t*MESH_VERTEX " + std::to_string(i) + " " + std::to_string(corners[i][0] + shift) + " 0.0 " +
                std::to_string(corners[i][1]) + "\n";
    body += faces;
    // (c + 1) / 2 maps corners from -1 to 1 onto 0 to 1. The shift is left out, so a moved panel
    // keeps its mapping.
    for (int i = 0; i < 4; ++i)
        body += "\t\t*MESH_TVERT " + std::to_string(i) + " " + std::to_string((corners[i][0] + 1) / 2) + " " +
                std::to_string((corners[i][1] + 1) / 2) + " 0.0\n";
    body += "\t\t*MESH_TFACE 0 2 1 0\n\t\t*MESH_TFACE 1 3 2 0\n\t}\n\t*MATERIAL_REF ";
    return body + materialRef + "\n";
}

// Faces that the engine winds clockwise as seen from -z: (0, 1, 2) and
// (0, 2, 3) once reversed.
const char* const FRONT_FACES = "\t\t*MESH_FACE 0: A: 2 B: 1 C: 0 *MESH_MTLID 0\n"
                                "\t\t*MESH_FACE 1: A: 3 B: 2 C: 0 *MESH_MTLID 0\n";
// The same two triangles with their corners in the other order; the import turns them into (2, 1,
// 0) and (3, 2, 0).
const char* const BACK_FACES = "\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 *MESH_MTLID 0\n"
                               "\t\t*MESH_FACE 1: A: 0 B: 2 C: 3 *MESH_MTLID 0\n";

class EMBEDDED_OBJECTS_DRAWN : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        // Without a created renderer there is nothing to set the camera on, so the rest of the
        // preparation is left out.
        if (!m_Created)
            return;
        ApplyCompileSettings(m_Settings);
        ClearSceneLists();
        m_Textures.WriteFile("red.tga", MakeSolidTestTga(8, 8, 0xFFFF0000));
        m_Textures.WriteFile("blue.tga", MakeSolidTestTga(8, 8, 0xFF0000FF));
        // Textures come from a folder apart from the output, so the output folder holds just what
        // an import writes.
        m_TextureSource.SetSource(m_Textures.Path().string().c_str());
        m_Materials.push_back(MakeMaterial("red.tga"));
        m_Materials.push_back(MakeMaterial("blue.tga"));
        m_Settings.m_OutputFolder = m_Output.Path().string();
        // The camera stands at z -5, the side from which FRONT_FACES are wound clockwise.
        ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    }
    void TearDown() override
    {
        // The imported meshes hold device buffers.
        ClearSceneLists();
        RENDERER_TEST::TearDown();
    }

    // The scene name carries a folder here, which lets the tests check that it is dropped from
    // object names and file paths.
    const char* Import(const std::string& name, const std::string& body, bool inGroup = false)
    {
        const std::string text = ObjectBlock(name, body);
        return ReadAseWorldObject("levels/Hall", m_Materials, text.c_str(), nullptr, m_Portals, 0, inGroup, false,
                                  ASE_OBJECT_EMBEDDED, m_Settings, &m_TextureSource);
    }
    // The end of a group is a call without text: the reader then writes the parts gathered so far
    // as one object.
    void EndGroup()
    {
        ReadAseWorldObject("levels/Hall", m_Materials, "", nullptr, m_Portals, 0, false, true, ASE_OBJECT_EMBEDDED,
                           m_Settings, &m_TextureSource);
    }

    // Reads the written file back from the output folder, so the tests check the file and not the
    // node left in memory by the import. The caller owns the result.
    std::unique_ptr<SCENE_NODE> Load(const std::string& file)
    {
        FILEREADER_FOLDER reader(m_Output.Path().string().c_str());
        return std::unique_ptr<SCENE_NODE>(LoadObjectFile(file.c_str(), &reader, &m_TextureSource));
    }

    std::vector<uint32_t> Draw(SCENE_NODE* node)
    {
        m_Renderer->m_ClearColour = 0xFF000000;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        EXPECT_TRUE(m_Renderer->Clear(0));
        // Without lighting a solid texture shows its own colour, which the tests can compare
        // directly.
        m_Renderer->SetLighting(FALSE);
        // Counterclockwise faces are dropped, so a panel with the wrong winding leaves the black
        // background.
        m_Renderer->SetCullMode(D3DCULL_CCW);
        m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }

    SCENE_COMPILE_SETTINGS m_Settings;
    MATERIAL_LIST m_Materials;
    PORTAL_LIST m_Portals;
    TEMP_FOLDER m_Textures;
    TEMP_FOLDER m_Output;
    FILEREADER_FOLDER m_TextureSource;
};

} // namespace

TEST_F(EMBEDDED_OBJECTS_DRAWN, TwoObjectsOfHallAreWrittenLoadedAndDrawnTextured)
{
    // The reference equal to the count takes the last material (blue), one
    // above it the first (red).
    ASSERT_NE(Import("Left", PanelBody(0, FRONT_FACES, "2")), nullptr);
    EndGroup(); // the counter runs on across groups
    ASSERT_NE(Import("Right", PanelBody(3, FRONT_FACES, "3")), nullptr);

    const SCENE_LISTS& lists = GetSceneLists();
    // The names use "Hall" without its folder and are numbered by the running counter.
    EXPECT_EQ(lists.m_ObjectNames, (std::vector<std::string>{"Hall_object_0", "Hall_object_1"}));
    EXPECT_EQ(lists.m_ObjectCounter, 2);
    ASSERT_EQ(lists.m_ImportedNodes.size(), 2u);
    EXPECT_STREQ(lists.m_ImportedNodes[1]->GetName(), "Right");
    // Nothing is written beside the scene's folder.
    EXPECT_FALSE(std::filesystem::exists(m_Output.Path() / "levels"));
    EXPECT_FALSE(std::filesystem::exists("levels/Hall_object_0.obj"));

    struct EXPECTED
    {
        const char* file;
        const char* node;
        float centreX;
        uint32_t colour;
    } expected[] = {{"Hall_object_0.obj", "Left", 0, 0x0000FF}, {"Hall_object_1.obj", "Right", 3, 0xFF0000}};
    for (const EXPECTED& e : expected)
    {
        std::unique_ptr<SCENE_NODE> loaded = Load(e.file);
        ASSERT_TRUE(loaded) << e.file;
        EXPECT_STREQ(loaded->GetName(), e.node);
        EXPECT_TRUE(loaded->HasKind(NODE_KIND_KEYED_MESH | NODE_KIND_DERIVED_TRANSFORM));
        EXPECT_FALSE(loaded->HasKind(NODE_KIND_WORLD_SPACE));
        // The second panel spans x 2 to 4 and its TM_POS is 0, yet the node sits at 3: the
        // position is taken from the middle of the vertices.
        ExpectNear(loaded->m_Position, e.centreX, 0, 0);
        ASSERT_TRUE(loaded->GetMesh());
        EXPECT_EQ(loaded->GetMesh()->GetFaceCount(), 2);
        // Drawn at the origin: the panel fills the middle of the picture.
        loaded->SetPosition(VECTOR3(0, 0, 0));
        const std::vector<uint32_t> pixels = Draw(loaded.get());
        // The window is 20 by 20 pixels, 400 in all, so up to ten may be off in colour. The corner
        // window below has to be black throughout.
        EXPECT_GE(CountNear(pixels, 150, 110, 170, 130, e.colour), 390) << e.file;
        EXPECT_EQ(CountNear(pixels, 0, 0, 20, 20, 0x000000), 400) << e.file;
    }
}

TEST_F(EMBEDDED_OBJECTS_DRAWN, PackageWindingIsReversed)
{
    // Faces wound the engine's way round in the text face away once reversed.
    ASSERT_NE(Import("Front", PanelBody(0, FRONT_FACES, "0")), nullptr);
    ASSERT_NE(Import("Back", PanelBody(0, BACK_FACES, "0")), nullptr);
    const auto& nodes = GetSceneLists().m_ImportedNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_GE(CountNear(Draw(nodes[0].get()), 150, 110, 170, 130, 0xFF0000), 390);
    // The reversed panel is culled as a whole, so all 400 pixels keep the clear colour.
    EXPECT_EQ(CountNear(Draw(nodes[1].get()), 150, 110, 170, 130, 0x000000), 400);

    // Face (0, 1, 2) of the text is the engine face (2, 1, 0).
    MESH* mesh = nodes[1]->GetMesh();
    ASSERT_TRUE(mesh);
    mesh->CachePositions();
    ASSERT_TRUE(mesh->GetPositions());
    const MESH_FACE& face = mesh->m_Faces[0];
    // Engine corner 0 is the text's C, panel corner 2 at (1, 1); corners 1 and 0 of the panel
    // follow.
    ExpectNear(mesh->GetPositions()[face.m_Vertices[0]], 1, 1, 0);
    ExpectNear(mesh->GetPositions()[face.m_Vertices[1]], -1, 1, 0);
    ExpectNear(mesh->GetPositions()[face.m_Vertices[2]], -1, -1, 0);
}

TEST_F(EMBEDDED_OBJECTS_DRAWN, ObjectsOfOneGroupBecomeOneFile)
{
    ASSERT_NE(Import("First", PanelBody(-2, FRONT_FACES, "0"), true), nullptr);
    ASSERT_NE(Import("Second", PanelBody(2, FRONT_FACES, "1"), true), nullptr);
    // Parts inside a group are held back, so no name is listed before the group ends.
    EXPECT_TRUE(GetSceneLists().m_ObjectNames.empty());
    EndGroup();
    EXPECT_EQ(GetSceneLists().m_ObjectNames, std::vector<std::string>{"Hall_object_0"});
    std::unique_ptr<SCENE_NODE> loaded = Load("Hall_object_0.obj");
    ASSERT_TRUE(loaded);
    // The joined object takes the name of the first part.
    EXPECT_STREQ(loaded->GetName(), "First");
    MESH* mesh = loaded->GetMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetFaceCount(), 4);
    // The second part's faces use the second part's vertices.
    mesh->CachePositions();
    ASSERT_TRUE(mesh->GetPositions());
    // Faces 0 and 1 belong to the first part, so face 2 opens the second. Its first corner is
    // panel corner 0 at (-1, -1) moved by 2, which holds only if the indices were raised by the
    // four vertices of the first part.
    ExpectNear(mesh->GetPositions()[mesh->m_Faces[2].m_Vertices[0]], 1, -1, 0);
    // Left half red, right half blue.
    const std::vector<uint32_t> pixels = Draw(loaded.get());
    EXPECT_GT(CountNear(pixels, 0, 100, WIDTH / 2 - 10, 140, 0xFF0000), 0);
    EXPECT_GT(CountNear(pixels, WIDTH / 2 + 10, 100, WIDTH, 140, 0x0000FF), 0);
    // The panels span x -3 to -1 and 1 to 3, so the middle strip falls into the gap and must show
    // no red.
    EXPECT_EQ(CountNear(pixels, WIDTH / 2 - 10, 100, WIDTH / 2 + 10, 140, 0xFF0000), 0);
}

TEST_F(EMBEDDED_OBJECTS, RunsOfStarsAndKeywordsOnOneLineCostWorkInProportionToTheirLength)
{
    std::string faces;
    // Keywords with no values after them, all on one line, so each one is an unfinished record
    // followed by a long rest of line.
    for (int i = 0; i < 4000; ++i)
        faces += "*MESH_FACE ";
    for (const std::string& body : {std::string(20000, '*') + "\n", TRIANGLE + faces + "\n"})
    {
        const std::string text = ObjectBlock("Box", body);
        EMBEDDED_OBJECT_PART part;
        bool accepted = false;
        // The step counter runs on across reads, so the cost of one read is the difference between
        // two readings.
        const size_t before = GetAseScanSteps();
        EXPECT_NE(ReadEmbeddedObjectPart(text.c_str(), m_Materials, m_Settings, part, accepted), nullptr);
        // Four steps per character allow about 80000 for the 20000 stars. A reader that scanned
        // the rest of the line again from each star would need some 200 million.
        EXPECT_LE(GetAseScanSteps() - before, 4 * text.size()) << body.substr(0, 20);
    }
}
