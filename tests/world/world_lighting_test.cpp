/*
 * Loads small test worlds with lightmap files in a temporary folder and checks what their lighting
 * library makes of them. A world holds groups of lighting sets, and the current set of each group
 * supplies the lights, ambient colour and lightmaps gathered into the library's flat lists, so
 * selecting a set has to gather again. The tests follow that path from texture names to shared,
 * counted textures, then through brightness and tint changes, sky faces and the triangles gathered
 * for a point light. A world must be destroyed before a test can check that its textures were
 * given back.
 */
#include "world_test_support.h"

#include "core/folder_source.h"
#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "tests/support/temp_folder.h"
#include "tests/support/world_file_octree.h"

namespace
{
// Adds a temporary folder to the rendering fixture, so that textures are found by name through a
// folder reader as they would be on disk.
class WORLD_LIGHTING : public WORLD_RENDER_TEST
{
protected:
    // Writes TGA bytes whatever the extension in the name. The tests depend on which name is
    // found, not on the picture in it.
    void WriteTga(const std::string& name, uint8_t grey = 200)
    {
        m_Folder.WriteFile(name, AsText(MakeTestTga(8, 8, grey, grey, grey)));
    }
    // The two-room world with its lightmaps beside it.
    std::vector<uint8_t> WriteRooms()
    {
        // These are the names listed by the sets of the two-room world, Night's included, so any
        // set can find its files.
        for (const char* name : {"room_lmap0.tga", "room_lmap1.tga", "room_night_lmap0.tga", "hall_lmap0.tga"})
            WriteTga(name);
        TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
        // Has to come before the file is turned into bytes, or the bytes would lack the octree.
        BuildTestWorldOctree(file);
        const std::vector<uint8_t> bytes = WriteTestWorldFile(file);
        m_Folder.WriteFile("rooms.wld", AsText(bytes));
        return bytes;
    }
    TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(WORLD_LIGHTING, RoomsLoadByNameAndFromMemoryWithOneWhiteTextureLeading)
{
    const std::vector<uint8_t> bytes = WriteRooms();
    FILEREADER_FOLDER reader(m_Folder.Path().c_str());
    // The first pass loads by file name and the second from the bytes. Each world dies at the end
    // of its pass, so the second cannot lean on textures the first still holds.
    for (int pass = 0; pass < 2; ++pass)
    {
        auto world = pass == 0 ? LoadNewWorld("rooms.wld", 7, &reader, &reader) : LoadTestWorld(bytes, 15, &reader);
        ASSERT_TRUE(world) << pass;
        EXPECT_EQ(world->m_Sections[1]->m_PolygonCount, 8);
        const LIGHTING_LIBRARY& lighting = world->m_Lighting;
        const LIGHTING_SET* day = lighting.GetCurrentSet(0);
        const LIGHTING_SET* lit = lighting.GetCurrentSet(1);
        ASSERT_TRUE(day && lit && day->m_WhiteTexture && lit->m_WhiteTexture);
        // Day's white, its two lightmaps, then Lit's lightmap without its white.
        ASSERT_EQ(lighting.m_Lightmaps.size(), 4u);
        EXPECT_EQ(lighting.m_Lightmaps[0], day->m_WhiteTexture.get());
        // Slot 0 of a set's own list is its white texture, so page 0 of Lit is its slot 1. In the
        // gathered list that page follows Day's three entries, at index 3.
        EXPECT_EQ(lighting.m_Lightmaps[3], lit->m_Lightmaps[1]);
        EXPECT_EQ(std::count(lighting.m_Lightmaps.begin(), lighting.m_Lightmaps.end(), lit->m_WhiteTexture.get()), 0);
        for (size_t i = 1; i < 4; ++i)
            EXPECT_NE(lighting.m_Lightmaps[i], m_Renderer->GetBlankTexture()) << i;
        EXPECT_TRUE(day->m_AmbientTexture);
        EXPECT_TRUE(lighting.GetAmbientRecord(0));
        EXPECT_FLOAT_EQ(lighting.GetAmbient(0).r, 0.3f);
    }
    // Every texture went back with the worlds.
    EXPECT_EQ(m_Renderer->FindTexture("room_lmap0.tga"), nullptr);
}

// Page p of a set draws with its listed name p: a name listed twice keeps
// its two slots, which share one counted texture, so that the later pages
// keep theirs.
TEST_F(WORLD_LIGHTING, ALightmapNamedTwiceKeepsBothSlotsSharingOneTextureAndNormalMapsStayInStep)
{
    // Must be on before the load, which is when the normal map list checked below is filled.
    SetWorldNormalMapping(true);
    // There is no b_nmap1.tga, and plain.tga has no "lmap" in its name to swap for "nmap". Those
    // two pages are the ones that must fall back to the default bump texture.
    for (const char* name : {"a_lmap0.tga", "a_nmap0.tga", "plain.tga", "b_lmap1.tga"})
        WriteTga(name, 100);
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    const std::vector<std::string> names = {"a_lmap0.tga", "a_lmap0.tga", "plain.tga", "b_lmap1.tga"};
    file.m_Groups = {{TEST_WORLD_SET{"Only", {}, names, {0, 0, 0}}}};
    FILEREADER_FOLDER reader(m_Folder.Path().c_str());
    {
        auto world = LoadTestWorld(WriteTestWorldFile(file), 15, &reader);
        ASSERT_TRUE(world);
        const LIGHTING_SET* set = world->m_Lighting.GetCurrentSet(0);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->m_LightmapNames, names);
        // Four names plus the leading white texture make five slots, so page p sits at slot p + 1
        // in both lists.
        ASSERT_EQ(set->m_Lightmaps.size(), 5u);
        ASSERT_EQ(set->m_NormalMaps.size(), 5u);
        for (size_t page = 0; page < names.size(); ++page)
            EXPECT_EQ(set->m_Lightmaps[page + 1], m_Renderer->FindTexture(names[page].c_str())) << page;
        // Slots 1 and 2 each hold their own reference to the one texture.
        EXPECT_EQ(set->m_Lightmaps[1]->GetReferenceCount(), 2);
        EXPECT_EQ(set->m_NormalMaps[0], set->m_GreyTexture.get());
        TEXTURE* bump = m_Renderer->GetDefaultTexture(3);
        EXPECT_EQ(set->m_NormalMaps[1], m_Renderer->FindTexture("a_nmap0.tga"));
        EXPECT_EQ(set->m_NormalMaps[2], set->m_NormalMaps[1]);
        EXPECT_EQ(set->m_NormalMaps[3], bump) << "a name without lmap";
        EXPECT_EQ(set->m_NormalMaps[4], bump) << "no normal map on disk";
        // The gathered list the pages draw with: white first, then one per page.
        EXPECT_EQ(world->m_Lighting.m_Lightmaps, set->m_Lightmaps);
        EXPECT_EQ(world->m_Lighting.m_NormalMaps.size(), world->m_Lighting.m_Lightmaps.size());
    }
    EXPECT_EQ(m_Renderer->FindTexture("a_lmap0.tga"), nullptr);
    EXPECT_EQ(m_Renderer->FindTexture("a_nmap0.tga"), nullptr);
}

TEST_F(WORLD_LIGHTING, SelectionBrightnessAndAccessors)
{
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    // Becomes group 2, after the world's own two groups. It has one default light, no lightmaps
    // and an ambient of 0.5.
    file.m_Groups.push_back({TEST_WORLD_SET{"Alone", {TEST_WORLD_LIGHT{}}, {}, {0.5f, 0.5f, 0.5f}}});
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    LIGHTING_LIBRARY& lighting = world->m_Lighting;
    // A group of one set keeps it but regathers and marks the change.
    lighting.m_Changed = false;
    // Emptied so that a gathering shows: two lights of Day, one of Lit and one of Alone give the 4
    // expected below.
    lighting.m_Lights.clear();
    ASSERT_TRUE(lighting.SelectNext(2));
    EXPECT_EQ(lighting.GetGroup(2)->m_CurrentIndex, 0);
    EXPECT_TRUE(lighting.m_Changed);
    EXPECT_EQ(lighting.m_Lights.size(), 4u);
    // Set names are matched with their case, so "night" finds nothing.
    EXPECT_FALSE(lighting.SelectByName(0, "night"));
    EXPECT_TRUE(lighting.SelectByName(0, "Night"));
    EXPECT_EQ(lighting.GetGroup(0)->m_CurrentIndex, 1);
    EXPECT_FALSE(lighting.SelectByName(5, "Night"));

    struct CASE
    {
        float level, stored;
    };
    // Levels are clamped to 0..1 before they are stored. With the ambient of 0.5, a level of 1.7
    // gives 0.5, -0.2 gives 0 and 0.5 gives 0.25.
    for (const CASE c : {CASE{1.7f, 1.0f}, CASE{-0.2f, 0.0f}, CASE{0.5f, 0.5f}})
    {
        ASSERT_TRUE(lighting.SetGroupBrightness(2, c.level, nullptr));
        EXPECT_FLOAT_EQ(lighting.GetBrightness(2), c.stored) << c.level;
        EXPECT_FLOAT_EQ(lighting.GetAmbient(2).g, 0.5f * c.stored) << c.level;
        EXPECT_FLOAT_EQ(lighting.GetCurrentSet(2)->m_Lights[0]->m_Light.Diffuse.r, c.stored) << c.level;
    }
    const D3DCOLORVALUE red = {3.0f, 0.5f, 0.0f, 1.0f};
    // A colour passed with the level is kept unclamped as the tint, 3.0 in red, while the light
    // colour made from it stops at 1. Its zero blue takes the ambient's blue to zero.
    ASSERT_TRUE(lighting.SetGroupBrightness(2, 0.25f, &red));
    const LIGHTING_SET* alone = lighting.GetCurrentSet(2);
    EXPECT_FLOAT_EQ(alone->m_Tint.r, 3.0f);
    EXPECT_FLOAT_EQ(alone->m_Lights[0]->m_Light.Diffuse.r, 1.0f) << "clamped";
    EXPECT_FLOAT_EQ(alone->m_Lights[0]->m_Light.Specular.g, 0.5f);
    EXPECT_FLOAT_EQ(alone->m_Ambient.b, 0.0f);
    // Drops the red tint: the tint returns to 0.5, the brightness to 1 and the ambient to the 0.5
    // from the file.
    lighting.ApplyAll();
    EXPECT_FLOAT_EQ(alone->m_Tint.r, 0.5f);
    EXPECT_FLOAT_EQ(alone->m_Brightness, 1.0f);
    EXPECT_FLOAT_EQ(alone->m_Ambient.r, 0.5f);
    ASSERT_TRUE(lighting.ScaleGroup(2, 0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(alone->m_Ambient.r, 0.25f);

    // Valid groups are 0 to 2. For an index past either end the setter returns false and the
    // getters give zero or null.
    EXPECT_FALSE(lighting.SetGroupBrightness(3, 1.0f, nullptr));
    EXPECT_EQ(lighting.GetBrightness(3), 0.0f);
    EXPECT_EQ(lighting.GetAmbient(-1).r, 0.0f);
    EXPECT_EQ(lighting.GetSkybox(-1), nullptr);
    EXPECT_EQ(lighting.GetAmbientRecord(9), nullptr);

    std::vector<std::string> names;
    std::vector<int> values;
    // Names come from every set, not only the current ones: Night is selected in group 0, yet
    // Day's two names are still listed. Each name gets the value 7 beside it.
    lighting.CollectLightmapNames(names, values, 7);
    EXPECT_EQ(names,
              (std::vector<std::string>{"room_lmap0.tga", "room_lmap1.tga", "room_night_lmap0.tga", "hall_lmap0.tga"}));
    EXPECT_EQ(values, std::vector<int>(4, 7));
}

TEST_F(WORLD_LIGHTING, LightRecordsBecomeTheirThreeKinds)
{
    auto world = LoadTestWorld(WriteTestWorldFile(MakeTwoRoomTestWorld()));
    ASSERT_TRUE(world);
    const LIGHTING_SET* day = world->m_Lighting.GetCurrentSet(0);
    const LIGHTING_SET* lit = world->m_Lighting.GetCurrentSet(1);
    ASSERT_EQ(day->m_Lights.GetCount(), 2);
    EXPECT_EQ(day->m_Lights[0]->m_Light.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(day->m_Lights[0]->m_Light.Attenuation1, 0.25f);
    EXPECT_EQ(day->m_Lights[1]->m_Light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(day->m_Lights[1]->m_Light.Diffuse.g, 0.7f);
    EXPECT_FLOAT_EQ(day->m_LightColours[1].b, 0.6f);
    ASSERT_EQ(lit->m_Lights.GetCount(), 1);
    EXPECT_EQ(lit->m_Lights[0]->m_Light.Type, D3DLIGHT_SPOT);
    // Direct3D takes both cone angles in radians, so 20 degrees becomes about 0.349 and 40 about
    // 0.698.
    EXPECT_NEAR(lit->m_Lights[0]->m_Light.Theta, 20.0f * 3.1415927f / 180.0f, 1e-5f);
    EXPECT_NEAR(lit->m_Lights[0]->m_Light.Phi, 40.0f * 3.1415927f / 180.0f, 1e-5f);
}

TEST_F(WORLD_LIGHTING, SkyFacesAreFoundUnderEachExtension)
{
    // Listed in the order of the face constants, because the loop below indexes it by face.
    const char* found[SKY_FACE_COUNT] = {"sky_Up.jpg",    "sky_Down.tga",  "sky_Left.png",
                                         "sky_Right.dds", "sky_Front.tga", "sky_Back.jpg"};
    FILEREADER_FOLDER reader(m_Folder.Path().c_str());
    auto world = LoadTestWorld(WriteTestWorldFile(MakeTwoRoomTestWorld()));
    ASSERT_TRUE(world);
    LIGHTING_SET& set = *world->m_Lighting.GetCurrentSet(0);
    TEXTURE* key = m_Renderer->GetDefaultTexture(2);
    // Missing faces: false, with the faces found so far kept.
    WriteTga("sky_Up.tga");
    // Only the up face exists so far, so the call fails, and GetSkybox must not offer a
    // half-filled sky.
    EXPECT_FALSE(SetSkyboxTextures(set, &reader, key, "sky"));
    EXPECT_TRUE(set.m_SkyFaces[SKY_UP]);
    EXPECT_EQ(world->m_Lighting.GetSkybox(0), nullptr);
    for (const char* name : found)
        WriteTga(name);
    // The up face now exists both as .tga and as .jpg, and the .jpg is the one expected.
    ASSERT_TRUE(SetSkyboxTextures(set, &reader, key, "sky"));
    for (int face = 0; face < SKY_FACE_COUNT; ++face)
    {
        ASSERT_TRUE(set.m_SkyFaces[face]) << face;
        EXPECT_EQ(set.m_SkyFaces[face], m_Renderer->FindTexture(found[face])) << found[face];
    }
    EXPECT_EQ(world->m_Lighting.GetSkybox(0), key);

    std::vector<std::string> names;
    std::vector<int> values;
    AddSkyboxTextureNames(names, values, 1, "sky");
    // Six faces with four extensions each make 24 names. The second call finds them all present,
    // so it adds none and leaves the values at 1.
    AddSkyboxTextureNames(names, values, 2, "sky");
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names[0], "sky_Up.jpg");
    EXPECT_EQ(names[5], "sky_Down.tga");
    EXPECT_EQ(values, std::vector<int>(24, 1));
}

TEST_F(WORLD_LIGHTING, LightGatheringFillsOneRunPerMaterialAndNoneOutsideTheSections)
{
    SetLightingPath(LIGHTING_PATH_SHADER);
    if (g_LightingPath != LIGHTING_PATH_SHADER)
        GTEST_SKIP() << "no shader lighting path on this device";
    TEST_WORLD_FILE file = MakeTwoRoomTestWorld();
    BuildTestWorldOctree(file);
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    DYNAMIC_LIGHT light;
    // The bounds set below are the position plus and minus the range of 10, for example y from 1 -
    // 10 = -9 to 1 + 10 = 11.
    light.SetPoint(VECTOR3(0, 1, 1), 10, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.m_BoundsMin = VECTOR3(-10, -9, -9);
    light.m_BoundsMax = VECTOR3(10, 11, 11);
    light.m_WorldShadows = false;
    light.m_ObjectShadows = false;
    ASSERT_TRUE(GatherPointLightGeometry(*world, &light, nullptr));
    // One run per surface material, so that each is drawn with its own
    // textures: the floor's sixteen triangles of both sections, then the
    // five-cornered wall (facing the light); the glass pane of no section
    // adds nothing.
    ASSERT_EQ(light.m_SectionCount.size(), 3u);
    EXPECT_EQ(light.m_SectionFirst[0], 0);
    // Counts are in vertices: 16 triangles give 48, and the five-cornered wall splits into 3
    // triangles, giving 9 more.
    EXPECT_EQ(light.m_SectionCount[0], 16 * 3);
    EXPECT_EQ(light.m_SectionFirst[1], light.m_SectionCount[0]);
    EXPECT_EQ(light.m_SectionCount[1], 3 * 3);
    EXPECT_EQ(light.m_SectionCount[2], 0);
    EXPECT_EQ(light.m_LitBuffer.m_Count, 16 * 3 + 3 * 3);
    // The lighting path is global state, so it is put back for the tests that follow.
    ResetLightingPathState();
}

TEST_F(WORLD_LIGHTING, LightListRecordsOutsideTheViewAreHidden)
{
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, 0), MATRIX(), false, 1.309f, 1.0f));
    // The last value is the starting hidden flag. Each record starts with the opposite of its
    // expected result, so a flag the cull left untouched would fail.
    LIGHT_LIST_RECORD records[3];
    // In view; behind the camera; sphere in view but its box behind.
    records[0] = {VECTOR3(0, 0, 10), 1.0f, {-1, -1, 9, 1, 1, 11}, 1};
    records[1] = {VECTOR3(0, 0, -10), 1.0f, {-1, -1, -11, 1, 1, -9}, 0};
    records[2] = {VECTOR3(0, 0, 10), 1.0f, {-1, -1, -11, 1, 1, -9}, 0};
    WORLD::CullLightList(records, 3);
    EXPECT_EQ(records[0].m_Hidden, 0);
    EXPECT_EQ(records[1].m_Hidden, 1);
    EXPECT_EQ(records[2].m_Hidden, 1);
}
