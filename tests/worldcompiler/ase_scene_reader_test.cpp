/*
 * Checks the ASE scene reader at two levels: single blocks go straight to ReadAseLight,
 * ReadAseMaterials, ReadAseTerrain, ReadAseShape and ReadAsePortal, and whole scenes go through
 * BuildWorldFromAse by way of the fixture's Read. Results land in two places: materials, portals,
 * groups and lighting sets in the records passed in, and shapes, terrain, cameras, ambient and the
 * cluster count in the global scene lists. The global part survives from one read to the next, so
 * tests that read in a loop clear it themselves where they count its entries. Most tests pair a
 * malformed or unusual record with a good one to show that the scan goes on.
 */
#include "worldcompiler/ase_scene_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ase_text.h"
#include "core/diagnostics.h"
#include "scene/mesh_copy_stream.h"
#include "tests/support/temp_folder.h"
#include "worldcompiler/compile_settings.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{

// Absolute tolerance for values that went through scaling, normalising or a cross product, where
// an exact comparison would fail on rounding.
constexpr float SCENE_TOLERANCE = 1e-4f;

// What one read of a scene gives.
struct SCENE_READ : ASE_SCENE_RECORDS
{
    // Starts as false, so only a completed call of BuildWorldFromAse can make it true.
    bool m_Result = false;
    // The messages that name the scene file.
    std::vector<std::string> m_Messages;

    // Gives the first set of that name, or null if there is none. The pointer belongs to this read
    // and dies with it.
    const BBLIGHTLIST* FindSet(const std::string& name) const
    {
        for (const auto& set : m_LightingSets)
            if (set->m_Name == name)
                return set.get();
        return nullptr;
    }
};

// Gives each test default settings and empty scene lists, since both are process-wide. Read wraps
// a text as an in-memory file, runs the full reader on it and collects the messages that name that
// file. It does not clear the scene lists, so a second Read in the same test adds to what the
// first one left there.
class ASE_SCENE_READER : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
        ClearSceneLists();
    }
    void TearDown() override
    {
        // The hooks set in these tests capture local variables by reference. Removing the hook
        // here too keeps it from outliving them when a test leaves early.
        SetLogMessageHook({});
        ClearSceneLists();
    }

    static SCENE_READ Read(const std::string& text, const SCENE_COMPILE_SETTINGS& settings = SCENE_COMPILE_SETTINGS())
    {
        MESH_COPY_STREAM source("test");
        source.AddFile("Hall.ase", text.data(), text.size());
        SCENE_READ read;
        // Only messages containing the file name are kept, so a test that expects exactly one
        // message is not upset by unrelated log output. It also means that a complaint must name
        // the scene file to be counted.
        SetLogMessageHook([&read](const char* message) {
            if (message && std::string(message).find("Hall.ase") != std::string::npos)
                read.m_Messages.emplace_back(message);
        });
        read.m_Result = BuildWorldFromAse("Hall", "Hall.ase", read, settings, &source);
        // The hook refers to the local record, so it has to go before that record is returned.
        SetLogMessageHook({});
        return read;
    }
};

// A whole scene with one record of each kind, used where a test needs the
// others around the one it looks at.
const char* const FULL_SCENE = R"(*3DSMAX_ASCIIEXPORT 200
*SCENE {
    *SCENE_AMBIENT_STATIC 0.2 0.3 0.4
}
*MATERIAL_LIST {
    *MATERIAL_COUNT 1
    *MATERIAL 0 {
        *MATERIAL_CLASS "Standard"
        *MATERIAL_DIFFUSE 0.5 0.5 0.5
        *MAP_DIFFUSE {
            *BITMAP "Textures\Brick.tga"
        }
        *MAP_DISPLACEMENT {
            *BITMAP "height.tga"
        }
    }
}
*PORTAL {
    *NODE_NAME "Door"
    *MESH {
        *MESH_VERTEX_LIST {
            *MESH_VERTEX 0 0 0 0
            *MESH_VERTEX 1 1 0 0
            *MESH_VERTEX 2 1 0 1
        }
        *MESH_FACE_LIST {
            *MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1
        }
    }
    *BSPPORTAL_CLUSTER1 0
    *BSPPORTAL_CLUSTER2 1
}
*SHAPEOBJECT {
    *NODE_NAME "Path"
    *BEZIER_POINTS 2
    *BEZIER_POINT 0 1 2 3
    *BEZIER_POINT 1 4 5 6
}
*TERRAIN {
    *MATERIAL_REF 0
    *BBOX_MIN 0 0 0
    *BBOX_MAX 10 10 1
}
*GROUP "LightsHall" {
    *LIGHTOBJECT {
        *NODE_NAME "Omni01"
        *NODE_TM {
            *TM_POS 1 2 3
        }
        *LIGHT_TYPE Omni
    }
}
*CAMERAOBJECT {
    *NODE_NAME "Camera01"
    *CAMERA_TYPE Free
    *NODE_TM {
        *TM_POS 1 2 3
    }
}
)";

// Begins at the brace because ReadAseLight is given the text that follows the LIGHTOBJECT keyword.
// The lengths are even so that a scale of 2 gives whole results.
const char* const OMNI_LIGHT = R"( {
    *NODE_NAME "Omni01"
    *NODE_TM {
        *NODE_NAME "Omni01"
        *TM_ROW0 1 0 0
        *TM_POS 10 20 30
    }
    *LIGHT_TYPE Omni
    *LIGHT_SHADOWS Off
    *LIGHT_SETTINGS {
        *LIGHT_COLOR 1 0.5 0.25
        *LIGHT_ATTNSTART 2
        *LIGHT_ATTNEND 40
        *MULTIPLIER 1.5
        *DECAY 2
    }
})";

} // namespace

// ---- the file ----

TEST_F(ASE_SCENE_READER, MissingFileFailsSilentlyButStillGivesTheWorldspawnGroup)
{
    // The stream is valid but holds no file, so this is a failed open and not a missing source.
    MESH_COPY_STREAM source("test");
    SCENE_READ read;
    std::vector<std::string> messages;
    SetLogMessageHook([&messages](const char* message) { messages.emplace_back(message); });
    EXPECT_FALSE(BuildWorldFromAse("Hall", "Missing.ase", read, SCENE_COMPILE_SETTINGS(), &source));
    SetLogMessageHook({});
    EXPECT_TRUE(messages.empty());
    // The worldspawn group is present even though no text was read, so callers can rely on it
    // after a failure as well.
    ASSERT_EQ(read.m_Groups.size(), 1u);
    EXPECT_EQ(read.m_Groups[0]->m_Name, "worldspawn");
    EXPECT_EQ(read.m_Groups[0]->m_Flags, SCENE_GROUP_WORLDSPAWN);
}

TEST_F(ASE_SCENE_READER, ReadsTheWholeSceneWithEveryKindOfRecord)
{
    const SCENE_READ read = Read(FULL_SCENE);
    ASSERT_TRUE(read.m_Result);
    EXPECT_TRUE(read.m_Messages.empty());
    // The checks below switch between the two stores: what hangs on the read is owned by the test,
    // what hangs on the lists is global.
    const SCENE_LISTS& lists = GetSceneLists();
    EXPECT_FLOAT_EQ(lists.m_StaticAmbient[2], 0.4f);
    ASSERT_EQ(read.m_Materials.size(), 1u);
    ASSERT_EQ(read.m_Flattened.size(), 1u);
    // A material without submaterials stands for itself in the flattened list. The entry is a
    // plain pointer to the material that m_Materials owns, so it must not be used after that list
    // is gone.
    EXPECT_EQ(read.m_Flattened[0], read.m_Materials[0].get());
    EXPECT_EQ(read.m_Portals.size(), 1u);
    EXPECT_EQ(lists.m_Shapes.size(), 1u);
    EXPECT_EQ(lists.m_Terrain.size(), 1u);
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Name, "Hall");
    EXPECT_EQ(read.m_LightingSets[0]->m_Lights.size(), 1u);
    EXPECT_EQ(lists.m_Cameras.size(), 1u);
}

TEST_F(ASE_SCENE_READER, WindowsLineEndsAreReadAndTheTextEndsAtItsFirstNul)
{
    std::string text = "*GROUP \"LightsHall\" {\r\n*LIGHTOBJECT {\r\n*LIGHT_TYPE Omni\r\n}\r\n}\r\n";
    // The NUL is appended as a one-character string because a string literal would be cut at it.
    // The group behind it is well formed, so a second lighting set would mean that the reader went
    // by the file's size and not by the NUL.
    text += std::string(1, '\0') + "*GROUP \"LightsLost\" { *LIGHTOBJECT { *LIGHT_TYPE Omni } }";
    const SCENE_READ read = Read(text);
    ASSERT_TRUE(read.m_Result);
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Name, "Hall");
}

TEST_F(ASE_SCENE_READER, WithoutSourceTheFileIsReadFromDisk)
{
    TEMP_FOLDER folder;
    const std::string path = folder.WriteFile("Hall.ase", "*MATERIAL_LIST {\n}\n").string();
    SCENE_READ read;
    // A null source makes the reader open the path itself. The list in the file is empty, but an
    // empty list still gives one material, which is enough to show that the file was read.
    ASSERT_TRUE(BuildWorldFromAse("Hall", path.c_str(), read, SCENE_COMPILE_SETTINGS(), nullptr));
    EXPECT_EQ(read.m_Materials.size(), 1u);
}

// Every prefix of a scene ends the text inside some block: nothing may read
// past the end, loop, or keep a record the text did not finish.
TEST_F(ASE_SCENE_READER, EveryCutOfASceneIsReadSafely)
{
    const std::string text = FULL_SCENE;
    // Lengths run 0, 3, 6 and so on, so the cuts fall inside keywords, numbers, quoted names and
    // braces. Length 0 is an empty file.
    for (size_t length = 0; length < text.size(); length += 3)
    {
        // Read leaves the global lists alone, so without this the records of earlier cuts would
        // pile up.
        ClearSceneLists();
        const SCENE_READ read = Read(text.substr(0, length));
        // Text that stops early is not a failure of the read: the result stays true, even for an
        // empty file. A portal that does come out must be whole, with its four corners.
        ASSERT_TRUE(read.m_Result);
        for (const auto& portal : read.m_Portals)
            EXPECT_EQ(portal->m_Points.size(), 4u);
    }
}

// ---- groups and lighting sets ----

TEST_F(ASE_SCENE_READER, LightsGroupsNameTheirSets)
{
    struct CASE
    {
        const char* m_Group;
        const char* m_Set;
    };
    // The set is named by whatever follows the word Lights, taken as it stands: LightsHall gives
    // Hall, while Lights Hall keeps the space in front. When nothing follows, the name is NoName.
    for (const CASE& c : {CASE{"Lights", "NoName"}, CASE{"LightsHall", "Hall"}, CASE{"Lights Hall", " Hall"}})
    {
        ClearSceneLists();
        const std::string text = std::string("*SCENE_AMBIENT_STATIC 0.1 0.2 0.3\n*GROUP \"") + c.m_Group +
                                 "\" {\n*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n}\n}\n";
        const SCENE_READ read = Read(text);
        ASSERT_EQ(read.m_LightingSets.size(), 1u) << c.m_Group;
        const BBLIGHTLIST& set = *read.m_LightingSets[0];
        EXPECT_EQ(set.m_Name, c.m_Set);
        EXPECT_EQ(set.m_Lights.size(), 1u);
        // The set carries the scene's static ambient, which comes before the group in this text.
        // The file gives three values; the fourth is filled in as 1.
        EXPECT_FLOAT_EQ(set.m_Ambient[0], 0.1f);
        EXPECT_FLOAT_EQ(set.m_Ambient[2], 0.3f);
        EXPECT_FLOAT_EQ(set.m_Ambient[3], 1.0f);
    }
}

TEST_F(ASE_SCENE_READER, StrayLightsShareOneNoGroupSet)
{
    const SCENE_READ read = Read(R"(
*LIGHTOBJECT { *LIGHT_TYPE Omni }
*GROUP "LightsHall" {
    *LIGHTOBJECT { *LIGHT_TYPE Omni }
}
*LIGHTOBJECT { *LIGHT_TYPE Spot }
)");
    // Sets appear in the order they were started. The third light comes after the group has
    // closed, so it goes back to the existing NoGroup set instead of opening another: two strays
    // there, one light in Hall.
    ASSERT_EQ(read.m_LightingSets.size(), 2u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Name, "NoGroup");
    EXPECT_EQ(read.m_LightingSets[0]->m_Lights.size(), 2u);
    EXPECT_EQ(read.m_LightingSets[1]->m_Name, "Hall");
    EXPECT_EQ(read.m_LightingSets[1]->m_Lights.size(), 1u);
}

// A lights group that starts while the set of stray lights is current gets
// its own set; its lights do not join the stray ones.
TEST_F(ASE_SCENE_READER, EveryLightsGroupStartsItsOwnSet)
{
    const SCENE_READ read = Read(R"(
*GROUP "LightsA" { *LIGHTOBJECT { *LIGHT_TYPE Omni } }
*LIGHTOBJECT { *LIGHT_TYPE Omni }
*GROUP "LightsB" { *LIGHTOBJECT { *LIGHT_TYPE Omni } *LIGHTOBJECT { *LIGHT_TYPE Omni } }
*GROUP "LightsC" { *LIGHTOBJECT { *LIGHT_TYPE Omni } }
*LIGHTOBJECT { *LIGHT_TYPE Omni }
)");
    // Three named groups and one shared set for the strays make four. The two strays stand apart,
    // one after A and one after C, and both must end up in NoGroup. B holds two lights, so a set
    // also has to stay current until its group closes.
    ASSERT_EQ(read.m_LightingSets.size(), 4u);
    EXPECT_EQ(read.FindSet("A")->m_Lights.size(), 1u);
    EXPECT_EQ(read.FindSet("B")->m_Lights.size(), 2u);
    EXPECT_EQ(read.FindSet("C")->m_Lights.size(), 1u);
    EXPECT_EQ(read.FindSet("NoGroup")->m_Lights.size(), 2u);
}

TEST_F(ASE_SCENE_READER, ClusterGroupsAreCountedOnceAndNestedGroupsIgnored)
{
    const SCENE_READ read = Read(R"(
*GROUP "Room <cluster>" {
    *GROUP "Lights Inner" { *LIGHTOBJECT { *LIGHT_TYPE Omni } }
}
*GROUP "Hall <cluster>" { }
)");
    // Room and Hall count once each. The lights group inside Room is not seen as a group, so it
    // makes no set called Inner and its light is treated as a stray.
    EXPECT_EQ(GetSceneLists().m_ClusterCount, 2);
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Name, "NoGroup");
}

// ---- lights ----

TEST_F(ASE_SCENE_READER, OmniLightIsConvertedAndScaled)
{
    BBLIGHTLIST set;
    const std::string text = OMNI_LIGHT;
    // The scale divides lengths: position 10 20 30 becomes 5 10 15 and then 5 15 10 by the axis
    // swap, and the attenuation goes from 2 and 40 to 1 and 20. Colour, multiplier and decay are
    // not lengths and pass unchanged.
    const char* end = ReadAseLight(text.c_str(), set, 2.0f, "Hall.ase");
    EXPECT_EQ(end, text.c_str() + text.size());
    ASSERT_EQ(set.m_Lights.size(), 1u);
    const SCENE_LIGHT& light = *set.m_Lights[0];
    EXPECT_EQ(light.m_Type, 1);
    ExpectNear(light.m_Position, 5, 15, 10, SCENE_TOLERANCE);
    EXPECT_FLOAT_EQ(light.m_Colour[1], 0.5f);
    EXPECT_FLOAT_EQ(light.m_Colour[3], 1.0f);
    EXPECT_FLOAT_EQ(light.m_AttenuationStart, 1.0f);
    EXPECT_FLOAT_EQ(light.m_Range, 20.0f);
    EXPECT_FLOAT_EQ(light.m_Multiplier, 1.5f);
    EXPECT_EQ(light.m_Decay, 2);
    // The LIGHT_SHADOWS Off line in the text does not clear this flag.
    EXPECT_EQ(light.m_CastsShadows, 1);
    const COMPILE_PARAMETERS& parameters = GetCompileParameters();
    // Reading a light also stretches the scene bounds to its converted position. A minimum of 10
    // is possible only if the bounds hold no earlier point nearer to zero, so this depends on the
    // fixture's setup.
    EXPECT_FLOAT_EQ(parameters.m_SceneMax[1], 15.0f);
    EXPECT_FLOAT_EQ(parameters.m_SceneMin[2], 10.0f);
}

// A direction along the engine's y axis has a zero cross product with that axis, which would leave
// the light without a side vector. The z axis takes its place here. The first two planes carry the
// derived axes and the third carries the light's own direction.
TEST_F(ASE_SCENE_READER, DirectionalLightStraightDownUsesTheUpAxisForItsSide)
{
    BBLIGHTLIST set;
    ReadAseLight(R"( {
    *NODE_TM { *TM_POS 0 0 10 }
    *NODE_TM { *TM_POS 0 0 0 }
    *LIGHT_TYPE Directional
    *LIGHT_SETTINGS { *LIGHT_HOTSPOT 4 *LIGHT_FALLOFF 6 *LIGHT_ATTNEND 50 }
})",
                 set, 2.0f);
    ASSERT_EQ(set.m_Lights.size(), 1u);
    const SCENE_LIGHT& light = *set.m_Lights[0];
    EXPECT_EQ(light.m_Type, 2);
    ExpectNear(light.m_Position, 0, 5, 0, SCENE_TOLERANCE);
    ExpectNear(light.m_Direction, 0, -1, 0, SCENE_TOLERANCE);
    // Unlike a spot light's cone, these are widths, so the scale applies: 4 and 6 become 2 and 3.
    EXPECT_FLOAT_EQ(light.m_InnerWidth, 2.0f);
    EXPECT_FLOAT_EQ(light.m_OuterWidth, 3.0f);
    EXPECT_FLOAT_EQ(light.m_Range, 100.0f); // a directional light has no attenuation end
    // Side s = (0, 0, 1) x d = (1, 0, 0); u = s x d = (0, 0, -1).
    ExpectNear(light.m_Planes[0].GetNormal(), 0, 0, -1, SCENE_TOLERANCE);
    ExpectNear(light.m_Planes[1].GetNormal(), 1, 0, 0, SCENE_TOLERANCE);
    ExpectNear(light.m_Planes[2].GetNormal(), 0, -1, 0, SCENE_TOLERANCE);
    // The third plane passes through the light. Its normal (0, -1, 0) and the position (0, 5, 0)
    // give a product of -5, so d must be 5 for the distance to be 0.
    EXPECT_NEAR(light.m_Planes[2].DistanceTo(light.m_Position), 0.0f, SCENE_TOLERANCE);
    EXPECT_NEAR(light.m_Planes[2].d, 5.0f, SCENE_TOLERANCE);
}

TEST_F(ASE_SCENE_READER, TiltedDirectionalLightHasUnitPlaneNormals)
{
    BBLIGHTLIST set;
    ReadAseLight(" { *NODE_TM { *TM_POS 0 0 0 } *NODE_TM { *TM_POS 3 0 -4 } *LIGHT_TYPE Directional }", set, 1.0f);
    ASSERT_EQ(set.m_Lights.size(), 1u);
    const SCENE_LIGHT& light = *set.m_Lights[0];
    // The target 3 0 -4 becomes (3, -4, 0), which has length 5, hence 0.6 and -0.8.
    ExpectNear(light.m_Direction, 0.6f, -0.8f, 0, SCENE_TOLERANCE);
    // A tilted direction is needed to test this. The cross product of (0, 1, 0) with the direction
    // has length 0.6, so a side taken from it is too short until it is normalised, and plane
    // distances would shrink with it.
    for (const PLANE& plane : light.m_Planes)
        EXPECT_NEAR(plane.GetNormal().Length(), 1.0f, SCENE_TOLERANCE);
    // Both side planes run along the beam, so their normals are perpendicular to it.
    EXPECT_NEAR(DotProduct(light.m_Planes[0].GetNormal(), light.m_Direction), 0.0f, SCENE_TOLERANCE);
    EXPECT_NEAR(DotProduct(light.m_Planes[1].GetNormal(), light.m_Direction), 0.0f, SCENE_TOLERANCE);
}

// The cone of a spot light is an angle: the scene scale does not touch it.
TEST_F(ASE_SCENE_READER, SpotLightTakesItsTargetAndKeepsItsAngles)
{
    BBLIGHTLIST set;
    ReadAseLight(R"( {
    *NODE_TM { *TM_POS 0 0 0 }
    *NODE_TM { *TM_POS 4 0 0 }
    *LIGHT_TYPE Spot
    *LIGHT_SETTINGS { *LIGHT_HOTSPOT 30 *LIGHT_FALLOFF 50 *LIGHT_ATTNEND 60 }
})",
                 set, 2.0f);
    ASSERT_EQ(set.m_Lights.size(), 1u);
    const SCENE_LIGHT& light = *set.m_Lights[0];
    EXPECT_EQ(light.m_Type, 3);
    // The second NODE_TM is the target. Its position is scaled like the light's own, 4 to 2, and
    // the range goes from 60 to 30, while hotspot and falloff keep 30 and 50.
    ExpectNear(light.m_Target, 2, 0, 0, SCENE_TOLERANCE);
    ExpectNear(light.m_Direction, 1, 0, 0, SCENE_TOLERANCE);
    EXPECT_FLOAT_EQ(light.m_Hotspot, 30.0f);
    EXPECT_FLOAT_EQ(light.m_Falloff, 50.0f);
    // For a spot light the outer width repeats the falloff angle, so the field holds a length for
    // one light type and an angle for another.
    EXPECT_FLOAT_EQ(light.m_OuterWidth, 50.0f);
    EXPECT_FLOAT_EQ(light.m_Range, 30.0f);
}

TEST_F(ASE_SCENE_READER, UnknownLightTypesAreSkippedSilentlyAndBadNumbersWithAMessage)
{
    // Sixty nines is far above the largest float, about 3.4e38, so the value cannot be stored as a
    // finite number.
    const std::string huge(60, '9');
    const SCENE_READ read = Read("*LIGHTOBJECT { *NODE_NAME \"Sun\" *LIGHT_TYPE Area *TM_POS 1 2 3 }\n"
                                 "*LIGHTOBJECT { *NODE_NAME \"Odd\" *LIGHT_TYPE Omni *NODE_TM { *TM_POS 1 " +
                                 huge + " 3 } }\n*LIGHTOBJECT { *LIGHT_TYPE Omni }\n");
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    // Only the last light is kept. Sun has an unknown type and leaves no message; Odd has a known
    // type but an unusable position and leaves the one message, which must give its name.
    EXPECT_EQ(read.m_LightingSets[0]->m_Lights.size(), 1u);
    ASSERT_EQ(read.m_Messages.size(), 1u);
    EXPECT_NE(read.m_Messages[0].find("\"Odd\""), std::string::npos);
}

// ---- materials ----

TEST_F(ASE_SCENE_READER, EmptyMaterialListGivesTheNoneMaterialAndNoListGivesNone)
{
    MATERIAL_LIST materials;
    const std::string text = " {\n    *MATERIAL_COUNT 0\n}\n*GEOMOBJECT";
    // The returned position is right behind the closing brace, before the line end, so the caller
    // carries on with the next keyword.
    EXPECT_EQ(ReadAseMaterials(text.c_str(), materials), text.c_str() + text.find("\n*GEOMOBJECT"));
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, "(none)");
    // Even a material with no submaterials has one record in this list, so code that walks the
    // records finds at least one here.
    EXPECT_EQ(materials[0]->m_SubmaterialRecords.size(), 1u);

    // No list at all differs from an empty one: the placeholder material is made only when a
    // MATERIAL_LIST block is present.
    const SCENE_READ read = Read("*SCENE { *SCENE_AMBIENT_STATIC 0 0 0 }\n");
    EXPECT_TRUE(read.m_Materials.empty());
    EXPECT_TRUE(read.m_Flattened.empty());
}

TEST_F(ASE_SCENE_READER, NullTextureIsFoundInAnyFolderAndCase)
{
    struct CASE
    {
        const char* m_Bitmap;
        uint8_t m_Null;
    };
    // Only the last part of the path counts, without regard to case and with either slash. It must
    // match as a whole: notnull.tga merely ends in the name and null.tga.bak merely begins with
    // it, so both give 0. The same bitmap is put in a submaterial to show that the flag is worked
    // out there too.
    for (const CASE& c : {CASE{"null.tga", 1}, CASE{"C:\\\\Maps\\\\NuLL.TgA", 1}, CASE{"maps/NULL.TGA", 1},
                          CASE{"notnull.tga", 0}, CASE{"null.tga.bak", 0}})
    {
        MATERIAL_LIST materials;
        const std::string text = std::string(" { *MATERIAL 0 { *MAP_DIFFUSE { *BITMAP \"") + c.m_Bitmap +
                                 "\" } *SUBMATERIAL 0 { *MAP_DIFFUSE { *BITMAP \"" + c.m_Bitmap + "\" } } } }";
        ReadAseMaterials(text.c_str(), materials);
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0]->m_NullTexture, c.m_Null) << c.m_Bitmap;
        ASSERT_EQ(materials[0]->m_Submaterials.size(), 1u);
        EXPECT_EQ(materials[0]->m_Submaterials[0]->m_NullTexture, c.m_Null) << c.m_Bitmap;
    }
}

TEST_F(ASE_SCENE_READER, MaterialValuesMapsAndSubmaterials)
{
    MATERIAL_LIST materials;
    ReadAseMaterials(R"( {
    *MATERIAL_COUNT 2
    *MATERIAL 0 {
        *MATERIAL_CLASS "Standard"
        *MATERIAL_AMBIENT 0.1 0.2 0.3
        *MATERIAL_SPECULAR 0.9 0.8 0.7
        *MATERIAL_SHINE 0.5
        *MATERIAL_SHINESTRENGTH 0.25
        *MATERIAL_TRANSPARENCY 0.75
        *MATERIAL_SELFILLUM 0.125
        *MAP_DIFFUSE {
            *BITMAP "wall.tga"
            *UVW_U_TILING 2.0
            *UVW_V_TILING 3.0
            *UVW_U_OFFSET 0.5
            *UVW_V_OFFSET -0.5
        }
        *BITMAP "outside.tga"
        *MAP_GENERIC { *BITMAP "ignored.tga" }
        *MAP_REFLECT { *BITMAP "shine.tga" }
        *MAP_OPACITY { *BITMAP "holes.tga" }
    }
    *MATERIAL 1 {
        *MATERIAL_CLASS "Multi/Sub-Object"
        *NUMSUBMTLS 2
        *SUBMATERIAL 0 {
            *MAP_BUMP { *BITMAP "bump.tga" }
            *SUBMATERIAL 0 { *MAP_DIFFUSE { *BITMAP "deep.tga" } }
        }
        *SUBMATERIAL 1 { *MATERIAL_DIFFUSE 1 0 0 }
    }
})",
                     materials);
    ASSERT_EQ(materials.size(), 2u);
    const MATERIAL_DATA& plain = *materials[0];
    EXPECT_FLOAT_EQ(plain.m_Ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(plain.m_Specular[0], 0.9f);
    EXPECT_FLOAT_EQ(plain.m_Shine, 0.5f);
    EXPECT_FLOAT_EQ(plain.m_ShineStrength, 0.25f);
    EXPECT_FLOAT_EQ(plain.m_Transparency, 0.75f);
    EXPECT_FLOAT_EQ(plain.m_SelfIllumination, 0.125f);
    const MATERIAL_MAP_SLOT& diffuse = plain.m_Slots[MATERIAL_SLOT_DIFFUSE];
    EXPECT_EQ(diffuse.m_BitmapName, "wall.tga"); // the bitmap after the map block is not its
    EXPECT_FLOAT_EQ(diffuse.m_TileU, 2.0f);
    EXPECT_FLOAT_EQ(diffuse.m_TileV, 3.0f);
    EXPECT_FLOAT_EQ(diffuse.m_OffsetU, 0.5f);
    EXPECT_FLOAT_EQ(diffuse.m_OffsetV, -0.5f);
    // The generic map is dropped because the material's class is not Blend; in a blend it serves
    // as the mask.
    EXPECT_TRUE(plain.m_Slots[MATERIAL_SLOT_GENERIC].m_BitmapName.empty()); // not a blend
    EXPECT_EQ(plain.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName, "shine.tga");
    // Having an opacity map sets this flag.
    EXPECT_EQ(plain.m_Opacity, 1);
    EXPECT_EQ(plain.m_Blend, 0);
    EXPECT_EQ(plain.m_LayerCount, 2);
    ASSERT_TRUE(plain.m_Lighting);
    // As with the empty list, a material without submaterials still has one record.
    EXPECT_EQ(plain.m_SubmaterialRecords.size(), 1u);

    // A submaterial inside a submaterial joins the same parent.
    const MATERIAL_DATA& multi = *materials[1];
    // Submaterials are stored flat in the order their blocks open: bump, deep, then the red one.
    // NUMSUBMTLS says 2, yet there are three entries, so the list follows the blocks and not the
    // announced count.
    ASSERT_EQ(multi.m_Submaterials.size(), 3u);
    EXPECT_EQ(multi.m_Submaterials[0]->m_Slots[MATERIAL_SLOT_BUMP].m_BitmapName, "bump.tga");
    EXPECT_EQ(multi.m_Submaterials[1]->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, "deep.tga");
    EXPECT_FLOAT_EQ(multi.m_Submaterials[2]->m_Diffuse[0], 1.0f);
    EXPECT_EQ(multi.m_SubmaterialRecords.size(), 3u);
    EXPECT_TRUE(multi.m_Submaterials[1]->m_Lighting);
    EXPECT_EQ(multi.m_Submaterials[1]->m_LayerCount, 1);
}

TEST_F(ASE_SCENE_READER, FlattenedListHoldsPlainMaterialsAndSubmaterials)
{
    const SCENE_READ read = Read(R"(*MATERIAL_LIST {
    *MATERIAL 0 { }
    *MATERIAL 1 { *SUBMATERIAL 0 { } *SUBMATERIAL 1 { } }
    *MATERIAL 2 { }
})");
    ASSERT_EQ(read.m_Materials.size(), 3u);
    // Material 1 is replaced by its two submaterials and does not appear itself, so the order is
    // 0, the two submaterials of 1, then 2. An index into this list is therefore not an index into
    // m_Materials once a material with submaterials has gone by.
    const std::vector<MATERIAL_DATA*> expected = {
        read.m_Materials[0].get(), read.m_Materials[1]->m_Submaterials[0].get(),
        read.m_Materials[1]->m_Submaterials[1].get(), read.m_Materials[2].get()};
    EXPECT_EQ(read.m_Flattened, expected);
}

// ---- terrain ----

const char* const TERRAIN_MATERIALS = R"( {
    *MATERIAL 0 {
        *MAP_DIFFUSE { *BITMAP "grass.tga" *UVW_U_TILING 4 *UVW_V_TILING 5 *UVW_U_OFFSET 0.1 *UVW_V_OFFSET 0.2 }
        *MAP_DISPLACEMENT { *BITMAP "height.tga" }
    }
    *MATERIAL 1 {
        *MATERIAL_CLASS "Blend"
        *MAP_GENERIC { *BITMAP "mask.tga" }
        *SUBMATERIAL 0 { *MAP_DIFFUSE { *BITMAP "sand.tga" *UVW_U_TILING 2 } }
        *SUBMATERIAL 1 {
            *MAP_DIFFUSE { *BITMAP "rock.tga" *UVW_V_OFFSET 0.5 }
            *MAP_DISPLACEMENT { *BITMAP "hills.tga" }
        }
    }
    *MATERIAL 2 { *MAP_DIFFUSE { *BITMAP "plain.tga" } }
    *MATERIAL 3 {
        *MATERIAL_CLASS "Blend"
        *SUBMATERIAL 0 { *MAP_DISPLACEMENT { *BITMAP "h.tga" } }
        *SUBMATERIAL 1 { }
    }
})";

TEST_F(ASE_SCENE_READER, SingleMaterialTerrainIsScaledAndConverted)
{
    MATERIAL_LIST materials;
    // Terrain looks its material up by number while it is read, so the materials have to be there
    // first.
    ReadAseMaterials(TERRAIN_MATERIALS, materials);
    ReadAseTerrain(" { *TM_POS 1 1 1 *MATERIAL_REF 0 *BBOX_MIN 2 4 6 *BBOX_MAX 20 40 60 *BSP_CLUSTER 7 }", materials,
                   2.0f);
    const SCENE_LISTS& lists = GetSceneLists();
    ASSERT_EQ(lists.m_Terrain.size(), 1u);
    const TERRAIN_PATCH& patch = lists.m_Terrain[0];
    // The corner 2 4 6 is halved to 1 2 3 and swapped to 1 3 2; 20 40 60 becomes 10 30 20 in the
    // same way. TM_POS is given as 1 1 1 and does not move the box.
    EXPECT_EQ(std::vector<float>(patch.m_BoxMin, patch.m_BoxMin + 3), (std::vector<float>{1, 3, 2}));
    EXPECT_EQ(std::vector<float>(patch.m_BoxMax, patch.m_BoxMax + 3), (std::vector<float>{10, 30, 20}));
    EXPECT_EQ(patch.m_HeightMap, "height.tga");
    EXPECT_EQ(patch.m_FirstDiffuse, "grass.tga");
    EXPECT_TRUE(patch.m_SecondDiffuse.empty());
    EXPECT_FLOAT_EQ(patch.m_FirstTiling[0], 4.0f);
    EXPECT_FLOAT_EQ(patch.m_FirstTiling[1], 5.0f);
    EXPECT_FLOAT_EQ(patch.m_FirstOffset[0], 0.1f);
    EXPECT_FLOAT_EQ(patch.m_FirstOffset[1], 0.2f);
    EXPECT_EQ(patch.m_Cluster, 7);
    // The patch names cluster 7 and the count rises to 7 from the cleared lists, although no
    // cluster group was read.
    EXPECT_EQ(lists.m_ClusterCount, 7);
}

TEST_F(ASE_SCENE_READER, BlendTerrainTakesBothSubmaterials)
{
    MATERIAL_LIST materials;
    ReadAseMaterials(TERRAIN_MATERIALS, materials);
    // Material 1 is a blend: each submaterial supplies one diffuse layer with its own tiling and
    // offset, and the height map comes from whichever of them has a displacement map.
    ReadAseTerrain(" { *MATERIAL_REF 1 }", materials, 1.0f);
    const SCENE_LISTS& lists = GetSceneLists();
    ASSERT_EQ(lists.m_Terrain.size(), 1u);
    const TERRAIN_PATCH& patch = lists.m_Terrain[0];
    EXPECT_EQ(patch.m_HeightMap, "hills.tga"); // the first submaterial has none
    EXPECT_EQ(patch.m_FirstDiffuse, "sand.tga");
    EXPECT_EQ(patch.m_SecondDiffuse, "rock.tga");
    EXPECT_FLOAT_EQ(patch.m_FirstTiling[0], 2.0f);
    EXPECT_FLOAT_EQ(patch.m_SecondOffset[1], 0.5f);
}

TEST_F(ASE_SCENE_READER, TerrainMaterialReferenceOutsideTheListAtEitherEndTakesTheFirst)
{
    MATERIAL_LIST materials;
    ReadAseMaterials(TERRAIN_MATERIALS, materials);
    struct CASE
    {
        const char* m_Reference;
        const char* m_HeightMap;
    };
    // The list has four materials, so 0 to 3 are valid. Reference 1 is the control that shows a
    // good number is honoured. Then come 4, just past the end, and -1, just before the start,
    // followed by the lowest 32-bit integer and a number too large for 32 bits. These fall back to
    // material 0.
    for (const CASE& c : {CASE{"1", "hills.tga"}, CASE{"4", "height.tga"}, CASE{"-1", "height.tga"},
                          CASE{"-2147483648", "height.tga"}, CASE{"99999999999", "height.tga"}})
    {
        // The terrain list is global and grows with each patch, so it is emptied before the next
        // case is counted.
        ClearSceneLists();
        const std::string text = std::string(" { *MATERIAL_REF ") + c.m_Reference + " }";
        ReadAseTerrain(text.c_str(), materials, 1.0f);
        ASSERT_EQ(GetSceneLists().m_Terrain.size(), 1u) << c.m_Reference;
        EXPECT_EQ(GetSceneLists().m_Terrain[0].m_HeightMap, c.m_HeightMap) << c.m_Reference;
    }
}

TEST_F(ASE_SCENE_READER, TerrainWithoutItsMapsOrMaterialsIsDropped)
{
    MATERIAL_LIST materials;
    ReadAseMaterials(TERRAIN_MATERIALS, materials);
    ReadAseTerrain(" { *MATERIAL_REF 2 }", materials, 1.0f); // no height map
    // Material 3 does have a height map, in its first submaterial, so it is the missing mask that
    // drops this patch.
    ReadAseTerrain(" { *MATERIAL_REF 3 }", materials, 1.0f); // blend without its generic map
    EXPECT_TRUE(GetSceneLists().m_Terrain.empty());

    // Without a material list even reference 0 has nothing to fall back on. The patch is dropped
    // with a message that names its node.
    const SCENE_READ read = Read("*TERRAIN { *NODE_NAME \"Ground\" *MATERIAL_REF 0 }\n");
    EXPECT_TRUE(GetSceneLists().m_Terrain.empty());
    ASSERT_EQ(read.m_Messages.size(), 1u);
    EXPECT_NE(read.m_Messages[0].find("\"Ground\""), std::string::npos);
}

// ---- shapes ----

TEST_F(ASE_SCENE_READER, ShapePointsAreConvertedAndItsMatrixInverted)
{
    SPLINE_SHAPE shape;
    const std::string text = R"( {
    *NODE_NAME "Path"
    *NODE_TM {
        *TM_ROW0 2 0 0
        *TM_ROW1 0 4 0
        *TM_ROW2 0 0 8
        *TM_ROW3 10 20 30
        *TM_POS 10 20 30
    }
    *BEZIER_POINTS 2
    *BEZIER_POINT 1 1 2 3
    *BEZIER_POINT 0 -1 0 0
})";
    EXPECT_EQ(ReadAseShape(text.c_str(), shape), text.c_str() + text.size());
    EXPECT_EQ(shape.m_Name, "Path");
    ASSERT_EQ(shape.m_Points.size(), 2u);
    // The text gives point 1 before point 0. Each point is stored by its own index and not by its
    // place in the text, so -1 0 0 comes first.
    ExpectNear(shape.m_Points[0], -1, 0, 0, SCENE_TOLERANCE);
    ExpectNear(shape.m_Points[1], 1, 3, 2, SCENE_TOLERANCE);
    // The diagonal 2, 4, 8 turns into 1/2, 1/4, 1/8 in the same order, so the matrix is inverted
    // without the axis swap that the points get. Those points are not multiplied by it either: 1 2
    // 3 is only swapped to 1 3 2.
    EXPECT_FLOAT_EQ(shape.m_Matrix.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(shape.m_Matrix.m[1][1], 0.25f);
    EXPECT_FLOAT_EQ(shape.m_Matrix.m[2][2], 0.125f);
    // The file's position 10 20 30 is left out of the matrix; had it been inverted along with the
    // rest, the translation would not be zero.
    ExpectNear(shape.m_Matrix.GetTranslation(), 0, 0, 0, SCENE_TOLERANCE);
}

// A bad shape is dropped with a message and the scan goes on: the records
// after it are still read.
TEST_F(ASE_SCENE_READER, BadShapesAreDroppedAndTheScanGoesOn)
{
    // Two points allow the indices 0 and 1, so 2 and -1 are out of range. Then come a point before
    // any count, a negative count, and a count far beyond what so short a text could hold, which
    // must be refused without trying to make room for it.
    for (const char* bad : {"*BEZIER_POINTS 2 *BEZIER_POINT 2 0 0 0", "*BEZIER_POINTS 2 *BEZIER_POINT -1 0 0 0",
                            "*BEZIER_POINT 0 0 0 0", "*BEZIER_POINTS -3", "*BEZIER_POINTS 2000000000"})
    {
        ClearSceneLists();
        const std::string text = std::string("*SHAPEOBJECT { *NODE_NAME \"Bad\" ") + bad +
                                 " }\n*SHAPEOBJECT { *NODE_NAME \"Good\" *BEZIER_POINTS 1 *BEZIER_POINT 0 1 1 1 }\n"
                                 "*MATERIAL_LIST { *MATERIAL 0 { } }\n";
        const SCENE_READ read = Read(text);
        const SCENE_LISTS& lists = GetSceneLists();
        ASSERT_EQ(lists.m_Shapes.size(), 1u) << bad;
        EXPECT_EQ(lists.m_Shapes[0]->m_Name, "Good");
        EXPECT_EQ(read.m_Materials.size(), 1u) << bad;
        ASSERT_EQ(read.m_Messages.size(), 1u) << bad;
        EXPECT_NE(read.m_Messages[0].find("\"Bad\""), std::string::npos);
    }
}

// ---- portals ----

// The quad is a parallelogram in the plane y = z: its portal is the
// rectangle that bounds it in that plane.
TEST_F(ASE_SCENE_READER, TiltedQuadPortalBecomesItsBoundingRectangle)
{
    // The vertices span 0 to 3 along x, but the edge from 0 to 2 and the one from 1 to 3 are
    // shifted against each other, so the quad does not fill its bounds. Height equals depth at
    // each vertex, so the axis swap leaves the numbers as they are.
    PORTAL_LIST portals;
    ReadAsePortal(R"( {
    *MESH {
        *MESH_NUMVERTEX 4
        *MESH_VERTEX_LIST {
            *MESH_VERTEX    0	0.0	0.0	0.0
            *MESH_VERTEX    1	2.0	0.0	0.0
            *MESH_VERTEX    2	3.0	1.0	1.0
            *MESH_VERTEX    3	1.0	1.0	1.0
        }
        *MESH_FACE_LIST {
            *MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    0	 *MESH_SMOOTHING 1 	*MESH_MTLID 0
            *MESH_FACE    1:    A:    0 B:    2 C:    3 AB:    0 BC:    1 CA:    1	 *MESH_SMOOTHING 1 	*MESH_MTLID 0
        }
    }
    *BSPPORTAL_CLUSTER1 3
})",
                  portals);
    ASSERT_EQ(portals.size(), 1u);
    const PORTAL& portal = *portals[0];
    ASSERT_EQ(portal.m_Points.size(), 4u);
    EXPECT_TRUE(portal.m_HasPoints);
    const std::vector<VECTOR3> expected = {{0, 0, 0}, {3, 0, 0}, {3, 1, 1}, {0, 1, 1}};
    // The corners are searched for in any order, because neither the starting corner nor the
    // winding is fixed by this test.
    for (const VECTOR3& corner : expected)
    {
        const bool found =
            std::any_of(portal.m_Points.begin(), portal.m_Points.end(),
                        [&](const VECTOR3& p) { return PointsNearlyEqual(p, corner, SCENE_TOLERANCE); });
        EXPECT_TRUE(found) << corner.x << " " << corner.y << " " << corner.z;
    }
    // The corners go round the rectangle.
    EXPECT_NEAR(PointDistance(portal.m_Points[0], portal.m_Points[2]), std::sqrt(11.0f), SCENE_TOLERANCE);
    EXPECT_EQ(portal.m_HomeSection, 3);
    // The text has no second cluster, and an absent one is stored as -1.
    EXPECT_EQ(portal.m_FarSection, -1);
    const VECTOR3 normal = portal.m_PlaneA.GetNormal();
    // The vector (0, -1, 1) is perpendicular to the plane and has length sqrt(2), so a unit normal
    // along it gives exactly that product. The absolute value allows either side; the two planes
    // must then face opposite ways.
    EXPECT_NEAR(std::fabs(DotProduct(normal, VECTOR3(0, -1, 1))), std::sqrt(2.0f), SCENE_TOLERANCE);
    ExpectNear(portal.m_PlaneB.GetNormal(), -normal.x, -normal.y, -normal.z, SCENE_TOLERANCE);
    for (const VECTOR3& p : portal.m_Points)
        EXPECT_NEAR(portal.m_PlaneA.DistanceTo(p), 0.0f, SCENE_TOLERANCE);
    // The box holds the three minima first and the three maxima after them.
    const float box[6] = {0, 0, 0, 3, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(portal.m_Box[i], box[i], SCENE_TOLERANCE) << i;
}

TEST_F(ASE_SCENE_READER, BadPortalsAreDroppedWithAMessage)
{
    // Three vertices of a triangle, then what spoils the portal.
    const std::string triangle = "*MESH_VERTEX 0 0 0 0 *MESH_VERTEX 1 1 0 0 *MESH_VERTEX 2 0 1 0 ";
    // The cases are a vertex index of 3 when only 0 to 2 exist, a negative index, face labels out
    // of order, a cluster below zero, three vertices in one line that define no plane, and a
    // portal with no geometry. The material list that follows each one shows that the scan goes
    // on.
    for (const std::string& bad : {triangle + "*MESH_FACE 0: A: 0 B: 1 C: 3", triangle + "*MESH_FACE 0: A: -1 B: 1 C: 2",
                                   triangle + "*MESH_FACE 0: B: 0 A: 1 C: 2",
                                   triangle + "*MESH_FACE 0: A: 0 B: 1 C: 2 *BSPPORTAL_CLUSTER2 -5",
                                   std::string("*MESH_VERTEX 0 0 0 0 *MESH_VERTEX 1 1 0 0 *MESH_VERTEX 2 2 0 0 "
                                               "*MESH_FACE 0: A: 0 B: 1 C: 2"),
                                   std::string()})
    {
        const SCENE_READ read = Read(std::string("*PORTAL { *NODE_NAME \"Gap\" ") + bad + " }\n*MATERIAL_LIST { }\n");
        EXPECT_TRUE(read.m_Portals.empty()) << bad;
        EXPECT_EQ(read.m_Materials.size(), 1u) << bad;
        ASSERT_EQ(read.m_Messages.size(), 1u) << bad;
        EXPECT_NE(read.m_Messages[0].find("\"Gap\""), std::string::npos);
    }
}

// ---- settings ----

TEST_F(ASE_SCENE_READER, LightingOnlySkipsMaterialsObjectsAndPortals)
{
    SCENE_COMPILE_SETTINGS settings;
    // A value of 1 limits the read to lighting. Materials and portals are left out, while lights,
    // ambient, shapes and cameras still come through.
    settings.m_ReaderValue = 1;
    const SCENE_READ read = Read(FULL_SCENE, settings);
    ASSERT_TRUE(read.m_Result);
    EXPECT_TRUE(read.m_Materials.empty());
    EXPECT_TRUE(read.m_Flattened.empty());
    EXPECT_TRUE(read.m_Portals.empty());
    const SCENE_LISTS& lists = GetSceneLists();
    EXPECT_EQ(lists.m_Shapes.size(), 1u);
    EXPECT_EQ(lists.m_Cameras.size(), 1u);
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Lights.size(), 1u);
    EXPECT_FLOAT_EQ(lists.m_StaticAmbient[0], 0.2f);
}

// Refused embedded objects are skipped whole: what follows the first one is
// still read.
TEST_F(ASE_SCENE_READER, WithoutEmbeddedObjectsTheRestOfTheSceneIsStillRead)
{
    SCENE_COMPILE_SETTINGS settings;
    settings.m_SkipImportedExtras = 1;
    const std::string text = std::string(R"(*EMBEDDEDOBJECT {
    *NODE_NAME "Crate"
    *MESH { *MESH_VERTEX 0 0 0 0 *MESH_FACE 0: A: 0 B: 0 C: 0 }
    *PORTAL { }
}
*EMBEDDEDOBJECT { *NODE_NAME "Barrel" }
)") + FULL_SCENE;
    const SCENE_READ read = Read(text, settings);
    ASSERT_TRUE(read.m_Result);
    EXPECT_EQ(read.m_Materials.size(), 1u);
    // The refused object contains a portal block of its own. A count of one means that it was
    // passed over with its parent and that only the scene's Door was read.
    EXPECT_EQ(read.m_Portals.size(), 1u);
    EXPECT_EQ(GetSceneLists().m_Shapes.size(), 1u);
    EXPECT_EQ(GetSceneLists().m_Terrain.size(), 1u);
    EXPECT_TRUE(GetSceneLists().m_ImportedNodes.empty());
}

// Guards against rescanning: a search that starts again at each star or face would cost work in
// the square of the length. Counting steps instead of time keeps the result the same on any
// machine.
TEST_F(ASE_SCENE_READER, RunsOfStarsCostWorkInProportionToTheirLength)
{
    const std::string run(20000, '*');
    std::string faces;
    // The faces share one line with no break until the end. Looking for the line end anew from
    // each of the 4000 faces would pass over some 88 million characters, against a limit of
    // roughly 350 thousand steps.
    for (int i = 0; i < 4000; ++i)
        faces += "*MESH_FACE ";
    for (const std::string& text :
         {run, std::string(FULL_SCENE) + run, "*MATERIAL_LIST {" + run + "}", "*GEOMOBJECT {" + run + "}",
          "*LIGHTOBJECT {" + run + "}", "*SHAPEOBJECT {" + run + "}",
          "*GEOMOBJECT { *NODE_NAME \"Box\" *MESH { " + faces + "\n} }"})
    {
        // The counter keeps running across reads, so only the difference belongs to this text.
        const size_t before = GetAseScanSteps();
        EXPECT_TRUE(Read(text).m_Result);
        EXPECT_LE(GetAseScanSteps() - before, 8 * text.size()) << text.substr(0, 20);
    }
}
