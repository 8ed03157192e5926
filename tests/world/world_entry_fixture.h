#pragma once
// The query tests' fixture: the query world loaded by the real loader.
#include "tests/world/world_entry_world.h"
#include "world/world_collision.h"
#include "world/world_entry.h"
#include "world_test_support.h"

inline std::unique_ptr<WORLD> LoadQueryTestWorld()
{
    return LoadTestWorld(WriteTestWorldFile(MakeQueryTestWorld()));
}

// Every test starts and ends with an empty exclusion list.
class WORLD_QUERY_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearQueryExclusions();
        LOG_CAPTURE log;
        m_World = LoadQueryTestWorld();
        ASSERT_TRUE(m_World) << log.m_Text;
        ASSERT_TRUE(m_World->GetOctreeRoot());
    }
    void TearDown() override
    {
        ClearQueryExclusions();
        SetWorldOptions(0);
        SetPlayerCollisionShape(nullptr);
    }
    std::unique_ptr<WORLD> m_World;
};
