/*
 * Tests how a world links one object's entry to nearby dynamic lights and derives light records,
 * ambient colour and shadow volumes from them. The fixture loads the query world, adds the two-box
 * crate as an entry and lets each test append lights. A test then changes the lights, the crate or
 * the settings, runs UpdateEntryLighting again and compares the result. Links are kept on both
 * sides, in the entry's light and caster lists and in the light's lists, so tests that delete or
 * move something check both. The last tests cover global shadow volumes, which have their own
 * update call, and ambient taken from lighting groups.
 */
#include "world_entry_fixture.h"

#include "render/dynamic_light.h"
#include "render/shadow_volume.h"
#include "world/world_lighting.h"

namespace
{
class WORLD_ENTRY_LIGHTING_TEST : public WORLD_RENDER_TEST
{
protected:
    void SetUp() override
    {
        WORLD_RENDER_TEST::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before anything is loaded.
        if (IsSkipped())
            return;
        m_World = LoadQueryTestWorld();
        ASSERT_TRUE(m_World);
        // The boxes sit 5 units along x from the root, so with the root at x = -3 they stand
        // around x = 2.
        m_Crate = LoadCrate({-3, 0.5f, 0});
        m_Entry = m_World->AddObject(m_Crate.get(), 0, false);
        ASSERT_TRUE(m_Entry);
        UpdateTreeWorldTransforms(m_Crate.get(), true);
    }
    void TearDown() override
    {
        // The world goes first, while the lights in its list and the crate its entry refers to
        // still exist.
        m_World.reset();
        m_Lights.clear();
        m_Crate.reset();
        WORLD_RENDER_TEST::TearDown();
    }
    // The world's list gets a plain pointer while m_Lights owns the light, and the returned
    // pointer stays valid as the vector grows. Mode 1 gives the entry a caster list for the light,
    // mode 0 gives none. Only m_Light.Position is filled here; tests that check shadow volumes set
    // m_Position themselves.
    DYNAMIC_LIGHT* AddLight(D3DLIGHTTYPE type, const VECTOR3& at, float range, int mode = 1)
    {
        auto light = std::make_unique<DYNAMIC_LIGHT>();
        light->m_Light.Type = type;
        light->m_Light.Position = {at.x, at.y, at.z};
        light->m_Light.Range = range;
        light->m_Light.Phi = 0.5f;
        light->m_Light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        light->m_Enabled = true;
        light->m_Visible = true;
        light->m_Mode = mode;
        m_World->m_DynamicLights.Append(light.get());
        m_Lights.push_back(std::move(light));
        return m_Lights.back().get();
    }
    // Unlinks the light before destroying it. Its slot in m_Lights stays as null, so the indexes
    // of the other lights do not shift.
    void DeleteLight(DYNAMIC_LIGHT* light)
    {
        m_World->m_DynamicLights.Remove(light);
        for (auto& l : m_Lights)
            if (l.get() == light)
                l.reset();
    }
    std::unique_ptr<WORLD> m_World;
    std::unique_ptr<SCENE_NODE> m_Crate;
    WORLD_ENTRY* m_Entry = nullptr;
    std::vector<std::unique_ptr<DYNAMIC_LIGHT>> m_Lights;
};
} // namespace

TEST_F(WORLD_ENTRY_LIGHTING_TEST, PointLightBuildsCasterListsAndRecords)
{
    DYNAMIC_LIGHT* light = AddLight(D3DLIGHT_POINT, {-3, 0.5f, 4}, 8.0f);
    ASSERT_TRUE(m_World->UpdateEntryLighting(m_Entry));
    ASSERT_EQ(m_Entry->m_Lights.GetCount(), 1);
    EXPECT_EQ(light->m_LitEntries.GetAt(0), m_Entry);
    ASSERT_EQ(light->m_CasterLists.GetCount(), 1);
    ASSERT_TRUE(m_Entry->m_CasterLists[0]);
    EXPECT_EQ(light->m_CasterLists[0], m_Entry->m_CasterLists[0]);
    EXPECT_EQ(m_Entry->m_CasterLists[0]->m_Nodes.GetCount(), 2);
    ASSERT_EQ(m_Entry->m_LightRecordCount, 1);
    const D3DLIGHT9& record = m_Entry->m_LightRecords[0];
    EXPECT_EQ(record.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_NEAR(record.Direction.z, -1.0f, 1e-5f);
    // The light is 4 units from the crate's root with a range of 8, so t is 0.5: red becomes 0.5,
    // green 0.25 and the ambient 0.1 * 0.25 = 0.025. The point light has been turned into a
    // directional record that points from the light to the root.
    const float t = 1.0f - 4.0f / 8.0f;
    EXPECT_NEAR(record.Diffuse.r, t, 1e-5f);
    EXPECT_NEAR(record.Diffuse.g, 0.5f * t, 1e-5f);
    EXPECT_NEAR(m_Entry->m_Ambient.x, 0.1f * t * t, 1e-5f);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(m_Entry->m_LightRecords[i].Diffuse.r, 0.0f);

    // Out of reach: the light and its list go from both sides.
    light->m_Light.Position = {-3, 0.5f, 400};
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(m_Entry->m_Lights.GetCount(), 0);
    EXPECT_TRUE(m_Entry->m_CasterLists.empty());
    EXPECT_EQ(light->m_LitEntries.GetCount(), 0);
    EXPECT_EQ(light->m_CasterLists.GetCount(), 0);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, DeletingLightOrEntryFirstLeavesNothingDangling)
{
    DYNAMIC_LIGHT* first = AddLight(D3DLIGHT_POINT, {-3, 0.5f, 2}, 8.0f);
    DYNAMIC_LIGHT* second = AddLight(D3DLIGHT_POINT, {-3, 0.5f, -2}, 8.0f, 0);
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_Lights.GetCount(), 2);
    EXPECT_EQ(m_Entry->m_CasterLists[1], nullptr); // no stencil shadows: no list
    DeleteLight(first);
    // The slot is nulled by the deletion itself, before any update. The next update closes the
    // gap, which moves the second light to index 0.
    EXPECT_EQ(m_Entry->m_CasterLists[0], nullptr);
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_Lights.GetCount(), 1);
    EXPECT_EQ(m_Entry->m_Lights[0], second);
    // The entry goes first: the light keeps no pointer to it.
    EXPECT_TRUE(m_World->RemoveObject(m_Crate.get()));
    EXPECT_EQ(second->m_LitEntries.GetCount(), 0);
    EXPECT_EQ(second->m_CasterLists.GetCount(), 0);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, NearLightsIgnoredWithTheFlag)
{
    // About 5 units from the root and well within the range of 8, so only the flag can keep this
    // light out.
    AddLight(D3DLIGHT_POINT, {2, 0.6f, 0}, 8.0f); // inside the entry's radius of the root
    m_Entry->m_Flags |= WORLD_ENTRY_NO_NEAR_LIGHTS;
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(m_Entry->m_Lights.GetCount(), 0);
    m_Entry->m_Flags = 0;
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(m_Entry->m_Lights.GetCount(), 1);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, SpotLightOnItsAxisLightsFully)
{
    // Forward is +z; the crate's sphere lies straight ahead.
    DYNAMIC_LIGHT* spot = AddLight(D3DLIGHT_SPOT, {m_Entry->m_SphereCentre.x, 0.5f, -6}, 20.0f);
    spot->m_Light.Position.y = 0.5f;
    // Puts the root on the spot's x and y, 6 units ahead of it and inside its range of 20. The
    // bounds are then refreshed by hand, since the owner has moved.
    m_Crate->SetPosition({m_Entry->m_SphereCentre.x, 0.5f, 0});
    m_Entry->UpdateBounds(0.0f);
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_Lights.GetCount(), 1);
    ASSERT_EQ(m_Entry->m_LightRecordCount, 1);
    EXPECT_GT(m_Entry->m_LightRecords[0].Diffuse.r, 0.0f);
    // Turned away, it is no candidate.
    spot->m_Rotation.SetRotationY(3.14159265f);
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(m_Entry->m_Lights.GetCount(), 0);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, NoLightGivesBlackRecordsAndClampedAmbient)
{
    m_Entry->m_AmbientOffset = {2.0f, 0.5f, 0.0f, 1.0f};
    // A leftover white record: the update has to blacken unused records as well as report a count
    // of 0.
    m_Entry->m_LightRecords[2].Diffuse = {1, 1, 1, 1};
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(m_Entry->m_LightRecordCount, 0);
    for (const D3DLIGHT9& r : m_Entry->m_LightRecords)
        EXPECT_EQ(r.Diffuse.r + r.Diffuse.g + r.Diffuse.b, 0.0f);
    // With no light and no lighting group the ambient is the offset alone, limited to 1, so 2.0
    // becomes 1.0.
    EXPECT_EQ(m_Entry->m_Ambient.x, 1.0f);
    EXPECT_EQ(m_Entry->m_Ambient.y, 0.5f);
    EXPECT_EQ(m_Entry->m_Ambient.z, 0.0f);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, AtMostSixtyFourCandidatesFirstKept)
{
    // All 70 lights, at z 1.00 to 1.69, are in range, so only the candidate limit drops any:
    // indexes 0 to 63 stay in the order added, and 64 to 69 are left out. Of those kept, four
    // become records.
    for (int i = 0; i < 70; ++i)
        AddLight(D3DLIGHT_POINT, {-3, 0.5f, 1.0f + 0.01f * float(i)}, 8.0f, 0);
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_Lights.GetCount(), WORLD_ENTRY_CANDIDATE_LIGHTS);
    EXPECT_EQ(m_Entry->m_Lights[0], m_Lights[0].get());
    EXPECT_EQ(m_Entry->m_Lights[63], m_Lights[63].get());
    EXPECT_EQ(m_Entry->m_LightRecordCount, 4);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, GatherPutsDirectionalFirstThenNearest)
{
    DYNAMIC_LIGHT* far = AddLight(D3DLIGHT_POINT, {0, 0, 9}, 1.0f);
    DYNAMIC_LIGHT* sunA = AddLight(D3DLIGHT_DIRECTIONAL, {}, 0.0f);
    DYNAMIC_LIGHT* near = AddLight(D3DLIGHT_POINT, {0, 0, 3}, 1.0f);
    DYNAMIC_LIGHT* sunB = AddLight(D3DLIGHT_DIRECTIONAL, {}, 0.0f);
    AddLight(D3DLIGHT_POINT, {0, 0, 50}, 1.0f); // beyond the reach
    DYNAMIC_LIGHT* out[8] = {};
    // The reach is the 10 passed in, not the lights' own range of 1. The directional lights come
    // first, the last added leading, followed by the point lights at distances 3 and 9.
    ASSERT_EQ(m_World->GatherNearestLights({0, 0, 0}, 10.0f, out, 8), 4);
    EXPECT_EQ(out[0], sunB);
    EXPECT_EQ(out[1], sunA);
    EXPECT_EQ(out[2], near);
    EXPECT_EQ(out[3], far);
    EXPECT_EQ(m_World->GatherNearestLights({0, 0, 0}, 10.0f, out, 2), 2);
}

namespace
{
// What the world frame does once a frame: the entry counts as unmoved.
void SettleEntry(WORLD& world, WORLD_ENTRY& e)
{
    world.ClearEntryChangeMarks(&e);
    e.m_CachedPosition = e.m_Owner->m_Position;
    // The rotation is cached row by row in a flat array, so m[1][2] goes to index 5.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e.m_CachedRotation[r * 3 + c] = e.m_Owner->m_Rotation.m[r][c];
}
} // namespace

TEST_F(WORLD_ENTRY_LIGHTING_TEST, CasterVolumesFollowTheCasterAndGoWithTheEntry)
{
    DYNAMIC_LIGHT* light = AddLight(D3DLIGHT_POINT, {-3, 0.5f, 4}, 8.0f);
    // The volumes take the light's place from m_Position, so it has to agree with m_Light.Position
    // set by AddLight.
    light->m_Position = {-3, 0.5f, 4};
    ASSERT_TRUE(m_World->UpdateEntryLighting(m_Entry));
    ASSERT_TRUE(m_Entry->m_CasterLists[0]);
    const SHADOW_CASTER_LIST& list = *m_Entry->m_CasterLists[0];
    ASSERT_EQ(list.m_Volumes.GetCount(), 2); // one per box mesh
    auto* volume = static_cast<POINT_SHADOW_VOLUME*>(list.m_Volumes.GetAt(0));
    EXPECT_GT(volume->m_IndexCount, 0);
    // A copy, because the volume is later rebuilt in place and a reference would show the new
    // position.
    const VECTOR3 before = volume->m_ObjectPosition;

    // The caster moves: the same volume is rebuilt where it now stands.
    m_Crate->SetPosition({-3, 0.5f, 1});
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_CasterLists[0], &list);
    EXPECT_NEAR(volume->m_ObjectPosition.z - before.z, 1.0f, 1e-4f);

    // A settled light and an unmoved entry leave the volume alone; an
    // unsettled light brings it up to date.
    SettleEntry(*m_World, *m_Entry);
    light->m_Static = true;
    light->m_Position = {-3, 0.5f, 5};
    m_World->UpdateEntryLighting(m_Entry);
    // Still 4 although m_Position is already 5: the light is static and the entry was settled
    // beforehand. Without settling, the crate's earlier move could still count as a change.
    EXPECT_NEAR(volume->m_LightPosition.z, 4.0f, 1e-5f);
    light->m_Static = false;
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_NEAR(volume->m_LightPosition.z, 5.0f, 1e-5f);

    // Switched off, not deleted, when the entry stops casting shadows.
    m_Entry->m_CastsShadows = 0;
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_EQ(m_Entry->m_CasterLists[0], &list);
    EXPECT_TRUE(volume->m_Disabled);
    EXPECT_EQ(m_Entry->RenderShadowVolumes(), 0);

    EXPECT_TRUE(m_World->RemoveObject(m_Crate.get()));
    // The light is still alive here, so it must have dropped its pointer to the removed entry's
    // list.
    EXPECT_EQ(light->m_CasterLists.GetCount(), 0);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, DynamicShadowSwitchOffFreezesVolumes)
{
    DYNAMIC_LIGHT* light = AddLight(D3DLIGHT_POINT, {-3, 0.5f, 4}, 8.0f);
    light->m_Position = {-3, 0.5f, 4};
    m_World->UpdateEntryLighting(m_Entry);
    ASSERT_TRUE(m_Entry->m_CasterLists[0]);
    const SHADOW_VOLUME* volume = m_Entry->m_CasterLists[0]->m_Volumes.GetAt(0);
    ASSERT_TRUE(volume);
    // One volume is drawn for each of the two boxes.
    EXPECT_EQ(m_Entry->RenderShadowVolumes(), 2);
    const VECTOR3 before = volume->m_ObjectPosition;
    // With the switch off, the crate's one-unit move must not reach the volume that already
    // exists.
    m_World->m_DynamicShadows = false;
    m_Crate->SetPosition({-3, 0.5f, 1});
    m_World->UpdateEntryLighting(m_Entry);
    EXPECT_EQ(volume->m_ObjectPosition.z, before.z);
    // The light leaving takes its list: nothing is drawn for it any more.
    DeleteLight(light);
    EXPECT_EQ(m_Entry->RenderShadowVolumes(), 0);
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, GlobalShadowVolumesMadeOnceThenUpdated)
{
    EXPECT_FALSE(m_World->UpdateGlobalShadowCasters(m_Entry)); // mode 0: off
    EXPECT_FALSE(m_Entry->m_GlobalCasterList);
    m_World->m_GlobalShadowMode = 2;
    m_World->m_GlobalShadowLength = 3.0f;
    ASSERT_TRUE(m_World->UpdateGlobalShadowCasters(m_Entry));
    ASSERT_TRUE(m_Entry->m_GlobalCasterList);
    const SHADOW_CASTER_LIST* list = m_Entry->m_GlobalCasterList.get();
    ASSERT_EQ(list->m_Volumes.GetCount(), 2);
    auto* volume = static_cast<DIRECTIONAL_SHADOW_VOLUME*>(list->m_Volumes.GetAt(1));
    EXPECT_EQ(volume->m_Length, 3.0f);
    EXPECT_GT(volume->m_IndexCount, 0);

    // Both length and position change before the second update. The same list must come back with
    // 2 volumes, not 4, their length going from 3 to 6 and z from 0 to 2.
    m_World->m_GlobalShadowLength = 6.0f;
    m_Crate->SetPosition({-3, 0.5f, 2});
    UpdateTreeWorldTransforms(m_Crate.get(), true);
    ASSERT_TRUE(m_World->UpdateGlobalShadowCasters(m_Entry));
    EXPECT_EQ(m_Entry->m_GlobalCasterList.get(), list);
    EXPECT_EQ(list->m_Volumes.GetCount(), 2);
    EXPECT_EQ(volume->m_Length, 6.0f);
    EXPECT_NEAR(volume->m_ObjectPosition.z, 2.0f, 1e-4f);
    m_World->m_DynamicShadows = false;
    EXPECT_FALSE(m_World->UpdateGlobalShadowCasters(m_Entry));
}

TEST_F(WORLD_ENTRY_LIGHTING_TEST, AmbientComesFromTheNearestSectionsGroup)
{
    // The groups appended below must get indexes 0 and 1, which holds only if the world starts
    // without any.
    ASSERT_EQ(m_World->m_Lighting.GetGroupCount(), 0);
    const D3DCOLORVALUE colours[2] = {{0.2f, 0.1f, 0.0f, 0.0f}, {0.3f, 0.6f, 0.9f, 0.0f}};
    for (const D3DCOLORVALUE& c : colours)
    {
        auto group = std::make_unique<LIGHTING_GROUP>();
        auto* set = new LIGHTING_SET(m_World.get());
        set->m_Ambient = c;
        group->m_Sets.Append(set);
        group->m_Current = set;
        // The world's list takes the group over from the unique_ptr. Its m_Current has to point at
        // a set by then, as that set supplies the ambient colour.
        m_World->m_Lighting.m_Groups.Append(group.release());
    }
    m_Entry->m_AmbientOffset = {0.0f, 0.5f, 0.5f, 1.0f};
    const struct
    {
        int section;
        VECTOR3 expected;
    } cases[] = {
        {0, {0.2f, 0.6f, 0.5f}},
        {1, {0.3f, 1.0f, 1.0f}}, // clamped
        {2, {0.0f, 0.5f, 0.5f}}, // no such section: black
        {-1, {0.0f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        m_Entry->m_NearestSection = c.section;
        // Set again for every case, because neither the crate nor a light changes between passes.
        // Section 0 gives 0.1 + 0.5 = 0.6 in green; section 1 gives 0.6 + 0.5 = 1.1, limited to 1.
        m_Entry->m_LightingRefreshPending = 1;
        m_World->UpdateEntryLighting(m_Entry);
        EXPECT_NEAR(m_Entry->m_Ambient.x, c.expected.x, 1e-6f) << c.section;
        EXPECT_NEAR(m_Entry->m_Ambient.y, c.expected.y, 1e-6f) << c.section;
        EXPECT_NEAR(m_Entry->m_Ambient.z, c.expected.z, 1e-6f) << c.section;
    }
}
