/*
 * Checks the state that WORLD objects share (the instance count, the query scratch list, the
 * current-world pointer) and what one world does on content release, device loss and a
 * lighting-set change. The shared parts follow the number of worlds, so the tests create and
 * delete worlds in a fixed order and read the globals between steps.
 */
#include "world_test_support.h"

TEST(WORLD_CONTAINER, WorldsShareOneScratchListFreedByTheLast)
{
    // Starts at -1 so that the 0 expected below must have been written by the call, even though it
    // returns null.
    int capacity = -1;
    EXPECT_EQ(GetWorldQueryScratch(capacity), nullptr);
    EXPECT_EQ(capacity, 0);
    auto first = std::make_unique<WORLD>();
    WORLD_QUERY_RECORD* scratch = GetWorldQueryScratch(capacity);
    ASSERT_TRUE(scratch);
    EXPECT_EQ(capacity, WORLD_QUERY_SCRATCH_SIZE);
    auto second = std::make_unique<WORLD>();
    EXPECT_EQ(GetWorldQueryScratch(capacity), scratch);
    // The first world created goes first: the list must outlive it, at the same address, while the
    // second still stands.
    first.reset();
    EXPECT_EQ(GetWorldQueryScratch(capacity), scratch);
    EXPECT_EQ(GetWorldInstanceCount(), 1);
    second.reset();
    EXPECT_EQ(GetWorldQueryScratch(capacity), nullptr);
    EXPECT_EQ(capacity, 0);
}

TEST(WORLD_CONTAINER, ContentIsReleasedOnce)
{
    auto world = LoadTestWorld(WriteTestWorldFile(MakeTwoRoomTestWorld()));
    ASSERT_TRUE(world);
    // A second world keeps the count at 1 after the first is gone, so a double count-down would
    // show as 0.
    auto other = std::make_unique<WORLD>();
    EXPECT_EQ(GetWorldInstanceCount(), 2);
    EXPECT_TRUE(world->ReleaseContent());
    EXPECT_TRUE(world->IsReleased());
    EXPECT_EQ(world->m_Materials.GetCount(), 0);
    EXPECT_EQ(world->m_Sections.GetCount(), 0);
    EXPECT_EQ(world->GetOctreeRoot(), nullptr);
    EXPECT_FALSE(world->ReleaseContent());
    // Deleting the released world does not count down again.
    world.reset();
    EXPECT_EQ(GetWorldInstanceCount(), 1);
    int capacity = 0;
    EXPECT_TRUE(GetWorldQueryScratch(capacity));
    // Made current before deletion, so the null below shows that the deleted world cleared the
    // pointer.
    SetCurrentWorld(other.get());
    other.reset();
    EXPECT_EQ(GetCurrentWorld(), nullptr);
}

TEST(WORLD_CONTAINER, LostAndResetDeviceAreHarmlessWithoutAFrame)
{
    ReleaseAllDeviceResources();
    auto world = LoadTestWorld(WriteTestWorldFile(MakeTwoRoomTestWorld()));
    ASSERT_TRUE(world);
    ReleaseAllDeviceResources();
    EXPECT_TRUE(RestoreAllDeviceResources());
    EXPECT_EQ(world->m_Polygons.GetCount(), 18);
}

TEST(WORLD_CONTAINER, CycleLightingSetWrapsAndRefusesMissingGroups)
{
    auto world = LoadTestWorld(WriteTestWorldFile(MakeTwoRoomTestWorld()));
    ASSERT_TRUE(world);
    // Cleared by hand, so a true value afterwards can only come from the cycle call.
    world->m_Lighting.m_Changed = false;
    ASSERT_TRUE(world->CycleLightingSet(0));
    EXPECT_EQ(world->m_Lighting.GetCurrentSet(0)->m_Name, "Night");
    EXPECT_TRUE(world->m_Lighting.m_Changed);
    // Night has one light, Lit one: the gathered list follows.
    EXPECT_EQ(world->m_Lighting.m_Lights.size(), 2u);
    ASSERT_TRUE(world->CycleLightingSet(0));
    EXPECT_EQ(world->m_Lighting.GetCurrentSet(0)->m_Name, "Day");
    EXPECT_FALSE(world->CycleLightingSet(2));
    EXPECT_FALSE(world->CycleLightingSet(-1));
    world->m_Lighting.m_Changed = false;
    world->ApplyLighting();
    EXPECT_TRUE(world->m_Lighting.m_Changed);
}
