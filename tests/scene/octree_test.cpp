#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/octree.h"

namespace
{

class TEST_ENTRY : public OCTREE_ENTRY
{
public:
    TEST_ENTRY(const VECTOR3& position, float half, bool withCorners, float radius = 0.0f)
        : m_Position(position), m_Half(half), m_WithCorners(withCorners), m_Radius(radius)
    {
        SetCorners();
    }
    void GetPosition(VECTOR3& out) const override { out = m_Position; }
    const MATRIX& GetRotation() const override { return m_Rotation; }
    void GetBoxSize(VECTOR3& out) const override { out.Set(2 * m_Half, 2 * m_Half, 2 * m_Half); }
    const VECTOR3* GetCorners() const override { return m_WithCorners ? m_Corners : nullptr; }
    float GetRadius() const override { return m_Radius; }
    void MoveTo(const VECTOR3& p)
    {
        m_Position = p;
        SetCorners();
        Moved(p);
    }

private:
    void SetCorners()
    {
        for (int i = 0; i < 8; ++i)
            m_Corners[i] = m_Position + VECTOR3((i & 1) ? m_Half : -m_Half, (i & 2) ? m_Half : -m_Half,
                                                (i & 4) ? m_Half : -m_Half);
    }
    VECTOR3 m_Position;
    float m_Half;
    bool m_WithCorners;
    float m_Radius;
    MATRIX m_Rotation;
    VECTOR3 m_Corners[8];
};

std::vector<OCTREE_ENTRY*> Query(OCTREE& grid, const VECTOR3& centre, float radius)
{
    POINTER_ARRAY<OCTREE_ENTRY> results;
    grid.QuerySphere(centre, radius, results, nullptr, false);
    return std::vector<OCTREE_ENTRY*>(results.begin(), results.end());
}

} // namespace

TEST(OCTREE, LevelsHalveTheLongestAxes)
{
    OCTREE grid;
    ASSERT_EQ(grid.BuildLevels(VECTOR3(0, 0, 0), VECTOR3(8, 1, 4), 8, 1, 4), 1);
    ASSERT_EQ(grid.GetLevelCount(), 4);
    const int expected[4][3] = {{8, 1, 4}, {4, 1, 4}, {2, 1, 2}, {1, 1, 1}};
    for (int l = 0; l < 4; ++l)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(grid.GetLevel(l).m_Counts[a], expected[l][a]);
    EXPECT_EQ(grid.BuildLevels(VECTOR3(0, 0, 0), VECTOR3(8, 1, 4), 6, 1, 4), 0);
    EXPECT_EQ(grid.GetLevelCount(), 0);
    EXPECT_EQ(grid.Build(VECTOR3(0, 0, 0), VECTOR3(0, 1, 1), 1.0f), 0);
}

TEST(OCTREE, FilingAndOverflow)
{
    OCTREE grid;
    ASSERT_EQ(grid.BuildLevels(VECTOR3(0, 0, 0), VECTOR3(8, 8, 8), 8, 8, 8), 1);
    TEST_ENTRY small(VECTOR3(1.5f, 1.5f, 1.5f), 0.25f, true);
    TEST_ENTRY straddling(VECTOR3(4.0f, 4.0f, 4.0f), 0.25f, true); // spans cells below the coarsest level
    TEST_ENTRY outside(VECTOR3(-5, -5, -5), 0.5f, true);
    ASSERT_EQ(small.Insert(&grid), 1);
    EXPECT_EQ(small.Insert(&grid), 0);
    straddling.Insert(&grid);
    outside.Insert(&grid);
    EXPECT_EQ(small.m_Link->m_FiledLevel, 0);
    EXPECT_EQ(straddling.m_Link->m_FiledLevel, grid.GetLevelCount() - 1);
    EXPECT_EQ(outside.m_Link->m_FiledLevel, -1);
    EXPECT_EQ(grid.GetOverflowList(), outside.m_Link);

    // Inside the grid only the nearby entry; a sphere outside visits only the overflow list.
    auto found = Query(grid, VECTOR3(1.5f, 1.5f, 1.5f), 0.5f);
    EXPECT_EQ(found, std::vector<OCTREE_ENTRY*>{&small});
    found = Query(grid, VECTOR3(-5, -5, -5), 0.5f);
    EXPECT_EQ(found, std::vector<OCTREE_ENTRY*>{&outside});
    // A sphere sticking out of the grid sees both cells and overflow.
    found = Query(grid, VECTOR3(0.2f, 0.2f, 0.2f), 20.0f);
    EXPECT_EQ(found.size(), 3u);

    small.MoveTo(VECTOR3(6.5f, 6.5f, 6.5f));
    EXPECT_TRUE(small.m_Moved);
    EXPECT_TRUE(Query(grid, VECTOR3(1.5f, 1.5f, 1.5f), 0.5f).empty());
    EXPECT_EQ(grid.FindNearest(VECTOR3(6, 6, 6), 2.0f, nullptr), &small);
    EXPECT_EQ(small.DeleteLink(), 1);
    EXPECT_EQ(small.DeleteLink(), 0);
    grid.Destroy();
    EXPECT_EQ(straddling.m_Link->m_HeadSlot, nullptr);
}

TEST(OCTREE, DistanceIsStrict)
{
    OCTREE grid; // no levels: every entry lives in the overflow list
    TEST_ENTRY entry(VECTOR3(3, 0, 0), 0.5f, false, 1.0f);
    entry.Insert(&grid);
    EXPECT_EQ(entry.m_Link->m_FiledLevel, -1); // an entry without corners in the overflow list counts in no level
    EXPECT_TRUE(Query(grid, VECTOR3(0, 0, 0), 2.0f).empty()); // exactly radius + entry radius
    EXPECT_EQ(Query(grid, VECTOR3(0, 0, 0), 2.01f).size(), 1u);
    EXPECT_EQ(Query(grid, VECTOR3(100, 100, 100), 1000.0f).size(), 1u);
}

TEST(OCTREE, NonFiniteQueriesStaySafe)
{
    OCTREE grid;
    ASSERT_EQ(grid.Build(VECTOR3(0, 0, 0), VECTOR3(16, 4, 16), 1.0f), 1);
    TEST_ENTRY entry(VECTOR3(2, 1, 2), 0.25f, true);
    entry.Insert(&grid);
    const float nan = std::nanf("");
    EXPECT_TRUE(Query(grid, VECTOR3(nan, 0, 0), 1.0f).empty());
    EXPECT_EQ(Query(grid, VECTOR3(2, 1, 2), 1e30f).size(), 1u);
    entry.MoveTo(VECTOR3(nan, nan, nan));
    EXPECT_EQ(entry.m_Link->m_FiledLevel, -1);
}
