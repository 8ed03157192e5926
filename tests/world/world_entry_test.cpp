/*
 * Puts node trees into a test world as entries and checks what each entry then reports about its
 * extent, its sections and its changes. The expected numbers come from the meshes below the owner
 * node, chiefly the crate's two boxes, which stand 5 units along x from its root. UpdateBounds
 * takes the node's transform as it is at the call, so a test moves the node first and calls it
 * afterwards. The exclusion list belongs to the entry class, not to a world, so the tests that
 * fill it also leave it empty.
 */
#include "world_entry_fixture.h"

#include <cmath>

TEST_F(WORLD_QUERY_TEST, AddingTheSameNodeTwiceGivesTheFirstEntry)
{
    auto crate = LoadCrate({-3, 0, -3});
    WORLD_ENTRY* first = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(m_World->AddObject(crate.get(), 123, false), first);
    EXPECT_EQ(m_World->m_Entries.GetCount(), 1);
    EXPECT_EQ(m_World->FindEntryByOwner(crate.get()), first);
    EXPECT_EQ(m_World->FindEntryContainingNode(crate->GetChild(1)), first);
    EXPECT_EQ(first->m_Sections.GetCapacity() >= 2, true);
    // With the root at x = -3 the larger box spans x 1.5 to 2.5, so the crate lies on both sides
    // of the dividing wall at x = 0 and must be listed in both sections.
    EXPECT_TRUE(first->m_Sections.TestBit(0) && first->m_Sections.TestBit(1));
}

// A node without meshes has no extent, so its radius comes from the kind bits; with both bits set
// the unit radius wins over the half.
TEST_F(WORLD_QUERY_TEST, RadiusRulesOfTheOwnerKind)
{
    struct CASE
    {
        uint32_t kind;
        float radius;
    } cases[] = {{0, 0.0f}, {ENTRY_NODE_HALF_RADIUS, 0.5f}, {ENTRY_NODE_UNIT_RADIUS, 1.0f},
                 {ENTRY_NODE_UNIT_RADIUS | ENTRY_NODE_HALF_RADIUS, 1.0f}};
    for (const CASE& c : cases)
    {
        auto bare = MakeGroupNode({1, 2, 3});
        bare->m_Kind |= c.kind;
        WORLD_ENTRY* e = m_World->AddObject(bare.get(), 0, false);
        ASSERT_TRUE(e);
        EXPECT_FLOAT_EQ(e->GetRadius(), c.radius) << std::hex << c.kind;
        EXPECT_EQ(e->m_LocalBoxBottom, 0.0f);
        for (const VECTOR3& corner : e->m_LocalCorners)
            EXPECT_EQ(corner, VECTOR3());
        // The node is destroyed at the end of each pass, so its entry has to go first.
        EXPECT_TRUE(m_World->RemoveObject(bare.get()));
    }
    EXPECT_EQ(m_World->m_Entries.GetCount(), 0);
}

TEST_F(WORLD_QUERY_TEST, RadiusReachesMeshesSetAwayFromTheRoot)
{
    auto crate = LoadCrate({0, 0, 0});
    crate->m_Scale = {2, 2, 2};
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(e);
    // The larger box's sphere centre sits at (5, 0.5, 0) from the root, its
    // radius is half its diagonal; the owner's mean scale multiplies it.
    const float reach = std::sqrt(25.25f) + std::sqrt(3.0f) * 0.5f;
    // The larger box gives 5.025 + 0.866 = 5.891, doubled to 11.78. The smaller one stands higher
    // but reaches 5.154 + 0.433 = 5.587, so it does not decide the radius.
    EXPECT_NEAR(e->GetRadius(), 2.0f * reach, 1e-3f);
}

TEST_F(WORLD_QUERY_TEST, BoundsFollowMovesTurnsAndScales)
{
    auto root = MakeGroupNode();
    MakeMeshNode(MakeBoxMesh({-1, 0, -2}, {1, 1, 2}), {}, root.get());
    WORLD_ENTRY* e = m_World->AddObject(root.get(), 0, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_LocalBoxBottom, 0.0f);
    EXPECT_EQ(e->m_LocalCorners[0], VECTOR3(-1, 0, -2));
    EXPECT_EQ(e->m_LocalCorners[6], VECTOR3(1, 1, 2));
    EXPECT_EQ(e->m_LocalCentre, VECTOR3(0, 0.5f, 0));

    // A quarter turn about y, scale 2 on x, moved: z extents become x.
    root->m_Rotation.SetRotationY(float(M_PI / 2));
    root->m_Scale = {2, 1, 1};
    root->m_Position = {10, 1, -3};
    e->UpdateBounds(0.0f);
    // The scale acts after the turn: local z of -2 to 2 becomes x and then doubles to 4 either
    // side of 10, while local x of -1 to 1 becomes z unscaled, giving -4 to -2.
    EXPECT_NEAR(e->m_BoxMin.x, 10 - 4, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.x, 10 + 4, 1e-4f);
    EXPECT_NEAR(e->m_BoxMin.y, 1, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.y, 2, 1e-4f);
    EXPECT_NEAR(e->m_BoxMin.z, -4, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.z, -2, 1e-4f);
    EXPECT_NEAR(e->m_SphereCentre.x, 10, 1e-4f);
    EXPECT_NEAR(e->m_SphereRadius, std::sqrt(16 + 0.25f + 1), 1e-3f);
    // The centre is inside all six planes, a point beyond each face outside one.
    for (const PLANE& p : e->m_FacePlanes)
        EXPECT_LT(p.DistanceTo(e->m_SphereCentre), 0.0f);
    for (const VECTOR3& out : {VECTOR3(15, 1.5f, -3), VECTOR3(5, 1.5f, -3), VECTOR3(10, 3, -3),
                               VECTOR3(10, 0, -3), VECTOR3(10, 1.5f, -5), VECTOR3(10, 1.5f, -1)})
    {
        int outside = 0;
        for (const PLANE& p : e->m_FacePlanes)
            outside += p.DistanceTo(out) > 0.0f;
        EXPECT_EQ(outside, 1);
    }
    // Inflating pushes x and z of the local corners outwards before the turn.
    e->UpdateBounds(1.0f);
    // Local z grows from 2 to 3 and doubles to 6 along x; local x grows from 1 to 2 and becomes z.
    // The height is not inflated, so y still ends at 2.
    EXPECT_NEAR(e->m_BoxMax.x, 10 + 2 * 3, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.z, -3 + 2, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.y, 2, 1e-4f);
}

TEST_F(WORLD_QUERY_TEST, TreeBoundsFlagTakesTheWholeTree)
{
    auto crate = LoadCrate({1, 0, 0});
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(e);
    UpdateTreeWorldTransforms(crate.get(), true);
    e->m_Flags |= WORLD_ENTRY_TREE_BOUNDS;
    e->UpdateBounds(0.0f);
    // The root at x = 1 plus the offset of 5 puts the larger box at 6, half a unit each way. The
    // top of 1.5 comes from the smaller box standing on it, so both meshes must have been counted.
    EXPECT_NEAR(e->m_BoxMin.x, 5.5f, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.x, 6.5f, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.y, 1.5f, 1e-4f);
    EXPECT_EQ(e->m_WorldCorners[6], e->m_BoxMax);
}

TEST_F(WORLD_QUERY_TEST, ExclusionListStaysInStepWithTheFlag)
{
    auto a = LoadCrate({}), b = LoadCrate({});
    WORLD_ENTRY* ea = m_World->AddObject(a.get(), 0, false);
    WORLD_ENTRY* eb = m_World->AddObject(b.get(), 0, false);
    EXPECT_TRUE(ea->ExcludeFromQueries());
    EXPECT_TRUE(ea->ExcludeFromQueries());
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 1);
    eb->IncludeInQueries();
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 1);
    EXPECT_TRUE(eb->ExcludeFromQueries());
    EXPECT_EQ(WORLD_ENTRY::GetExcluded(1), eb);
    // Deleting an excluded entry leaves the list.
    m_World->RemoveEntry(ea);
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 1);
    // The later entry moves down from slot 1 to slot 0, and an index past the end gives null.
    EXPECT_EQ(WORLD_ENTRY::GetExcluded(0), eb);
    EXPECT_EQ(WORLD_ENTRY::GetExcluded(1), nullptr);
    ClearQueryExclusions();
    EXPECT_FALSE(eb->IsExcludedFromQueries());
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}

TEST_F(WORLD_QUERY_TEST, ExclusionListRefusesBeyondItsLimit)
{
    std::vector<std::unique_ptr<WORLD_ENTRY>> entries;
    for (int i = 0; i < WORLD_ENTRY_EXCLUSION_LIMIT; ++i)
    {
        entries.push_back(std::make_unique<WORLD_ENTRY>(nullptr));
        ASSERT_TRUE(entries.back()->ExcludeFromQueries());
    }
    WORLD_ENTRY extra(nullptr);
    LOG_CAPTURE log;
    EXPECT_FALSE(extra.ExcludeFromQueries());
    // A refused entry must not keep the flag, or flag and list would disagree.
    EXPECT_FALSE(extra.IsExcludedFromQueries());
    EXPECT_NE(log.m_Text.find("exclusion list is full"), std::string::npos);
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), WORLD_ENTRY_EXCLUSION_LIMIT);
    // Destroying the entries takes them off the list, which would otherwise carry dangling
    // pointers into the next test.
    entries.clear();
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}

TEST_F(WORLD_QUERY_TEST, RemoveObjectFindsTheOwnerByItsParent)
{
    auto crate = LoadCrate({});
    SCENE_NODE* first = crate->GetChild(0);
    ASSERT_TRUE(m_World->AddObject(first, 0, false));
    auto stranger = MakeGroupNode();
    // Having nothing to remove counts as success, for an unknown node as for null.
    EXPECT_TRUE(m_World->RemoveObject(stranger.get()));
    EXPECT_TRUE(m_World->RemoveObject(nullptr));
    EXPECT_TRUE(m_World->RemoveEntry(nullptr));
    EXPECT_EQ(m_World->m_Entries.GetCount(), 1);
    EXPECT_TRUE(m_World->RemoveObject(crate.get()));
    EXPECT_EQ(m_World->m_Entries.GetCount(), 0);
}

// HasChanged neither clears the marks nor fills the cached transform, so the test does both by
// hand and then disturbs one source of change at a time.
TEST_F(WORLD_QUERY_TEST, HasChangedReportsFirstMarkedMovedAndTurned)
{
    auto crate = LoadCrate({});
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->HasChanged()); // first time
    EXPECT_TRUE(e->HasChanged()); // the change mark is still set
    EXPECT_TRUE(m_World->ClearEntryChangeMarks(e));
    EXPECT_TRUE(e->HasChanged()); // the cache was never filled
    auto settle = [&] {
        e->m_CachedPosition = crate->m_Position;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                e->m_CachedRotation[r * 3 + c] = crate->m_Rotation.m[r][c];
    };
    settle();
    EXPECT_FALSE(e->HasChanged());
    crate->m_Position.x += 0.001f;
    EXPECT_TRUE(e->HasChanged());
    settle();
    crate->m_Rotation.SetRotationY(0.1f);
    EXPECT_TRUE(e->HasChanged());
    settle();
    crate->GetChild(1)->GetMesh()->m_Flags |= MESH_FLAG_SKIN_CHANGED;
    EXPECT_TRUE(e->HasChanged());
    // Clearing the entry's marks also clears the skin mark on the mesh below it; the cached
    // transform still matches from the last settle.
    m_World->ClearEntryChangeMarks(e);
    EXPECT_FALSE(e->HasChanged());
    crate->m_Kind |= ENTRY_NODE_ALWAYS_CHANGED;
    EXPECT_TRUE(e->HasChanged());
}

TEST_F(WORLD_QUERY_TEST, InAnySectionComparesTheSetsByteByByte)
{
    auto crate = LoadCrate({});
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    BIT_ARRAY visible;
    visible.SetSize(2);
    visible.ClearAll();
    EXPECT_FALSE(e->InAnySection(visible));
    visible.SetBit(1);
    EXPECT_TRUE(e->InAnySection(visible));
    e->m_Sections.ClearAll();
    e->m_Sections.SetBit(0);
    // Both sets are non-empty and share a byte but no bit, so testing the bytes for non-zero alone
    // would give a false match.
    EXPECT_FALSE(e->InAnySection(visible));
}

TEST_F(WORLD_QUERY_TEST, LaterPassFlagFollowsTheTree)
{
    auto crate = LoadCrate({});
    // The mark sits on a child, not on the owner, so the tree has to be searched for it.
    crate->GetChild(1)->m_Kind |= ENTRY_NODE_LATER_PASS;
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, true);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->m_Flags & WORLD_ENTRY_LATER_PASS);
    auto plain = LoadCrate({});
    EXPECT_FALSE(m_World->AddObject(plain.get(), 0, false)->m_Flags & WORLD_ENTRY_LATER_PASS);
}
