#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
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
    void SetRadius(float radius) { m_Radius = radius; }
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

// One whose radius the grid reads in place.
class FIELD_ENTRY : public TEST_ENTRY
{
public:
    FIELD_ENTRY(const VECTOR3& position, float radius) : TEST_ENTRY(position, 0.0f, false), m_Field(radius) {}
    float GetRadius() const override { return m_Field; }
    const float* GetRadiusField() const override { return &m_Field; }
    // The grid copies the field: a write tells it, as a world entry's does.
    void SetField(float radius)
    {
        m_Field = radius;
        RadiusChanged();
    }
    float m_Field;
};

std::vector<OCTREE_ENTRY*> Query(OCTREE& grid, const VECTOR3& centre, float radius)
{
    POINTER_ARRAY<OCTREE_ENTRY> results;
    grid.QuerySphere(centre, radius, results, nullptr, false);
    return std::vector<OCTREE_ENTRY*>(results.begin(), results.end());
}

// What a walk of the overflow list from its head answers.
std::vector<OCTREE_ENTRY*> WalkOverflow(const OCTREE& grid, const VECTOR3& centre, float radius)
{
    std::vector<OCTREE_ENTRY*> found;
    for (OCTREE_LINK* link = grid.GetOverflowList(); link; link = link->m_Next)
    {
        const float reach = radius + link->m_Entry->GetRadius();
        if (link->m_FiledPosition.DistanceSquared(centre) < reach * reach)
            found.push_back(link->m_Entry);
    }
    return found;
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

TEST(OCTREE, OverflowQueriesAnswerAsTheListWalkAsEntriesComeMoveAndGo)
{
    OCTREE grid; // no levels, as the player's object grid
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-20.0f, 20.0f), size(0.0f, 2.0f);
    std::vector<std::unique_ptr<TEST_ENTRY>> entries;
    const auto add = [&](int i) {
        const VECTOR3 at(place(random), place(random) * 0.1f, place(random));
        if (i % 2)
            entries.push_back(std::make_unique<FIELD_ENTRY>(at, size(random)));
        else
            entries.push_back(std::make_unique<TEST_ENTRY>(at, 0.0f, false, size(random)));
        entries.back()->Insert(&grid);
    };
    // Radii below 0 square to positive reaches; infinite ones reach all or
    // nothing.
    const float odd[] = {-1.5f, -30.0f, INFINITY, -INFINITY, 1e30f, std::nanf("")};
    const auto check = [&] {
        for (int q = 0; q < 46; ++q)
        {
            const VECTOR3 centre(place(random), place(random) * 0.1f, place(random));
            const float radius = q < 40 ? 4.0f * size(random) : odd[q - 40];
            ASSERT_EQ(Query(grid, centre, radius), WalkOverflow(grid, centre, radius)) << radius;
        }
    };
    for (int i = 0; i < 60; ++i)
        add(i);
    check();
    // Moved, resized (read at the query), some gone, others come.
    for (size_t i = 0; i < entries.size(); i += 3)
        entries[i]->MoveTo(VECTOR3(place(random), 0.0f, place(random)));
    for (size_t i = 1; i < entries.size(); i += 4)
        if (auto* field = dynamic_cast<FIELD_ENTRY*>(entries[i].get()))
            field->SetField(3.0f);
        else
            entries[i]->SetRadius(3.0f);
    check();
    // Far away, to no number and back; a field radius grows, shrinks and
    // goes below 0.
    const VECTOR3 back = VECTOR3(1.0f, 0.0f, 1.0f);
    const float nan = std::nanf("");
    const VECTOR3 away[] = {{1e30f, 0, 1e30f}, {nan, nan, nan}, {INFINITY, 0, 0}, {0, nan, 0}};
    for (size_t i = 0; i < 4; ++i)
        entries[i * 7]->MoveTo(away[i]);
    for (size_t i = 1; i < entries.size(); i += 6)
        if (auto* field = dynamic_cast<FIELD_ENTRY*>(entries[i].get()))
            field->SetField(i % 4 == 1 ? -2.0f : (i % 4 == 3 ? 9.0f : 0.0f));
    check();
    for (size_t i = 0; i < 4; ++i)
        entries[i * 7]->MoveTo(back);
    check();
    for (size_t i = 5; i < entries.size(); i += 5)
        entries[i]->DeleteLink();
    entries.erase(entries.begin() + 10, entries.begin() + 20);
    for (int i = 0; i < 15; ++i)
        add(i);
    check();
    grid.Destroy();
    EXPECT_TRUE(Query(grid, VECTOR3(), 1000.0f).empty());
    for (auto& entry : entries)
    {
        if (entry->m_Link)
        {
            EXPECT_EQ(entry->m_Link->m_OverflowSlot, -1);
        }
    }
}

TEST(OCTREE, AVisitorMayRefileTheEntryItIsGiven)
{
    // Entries outside the grid's box overflow; one visited is moved inside,
    // another within the overflow list: every entry is still met once, in
    // the list's order after the one inside.
    OCTREE grid;
    ASSERT_EQ(grid.Build(VECTOR3(0, 0, 0), VECTOR3(16, 4, 16), 1.0f), 1);
    TEST_ENTRY inside(VECTOR3(1, 1, 1), 0.25f, true, 0.5f);
    inside.Insert(&grid);
    std::vector<std::unique_ptr<TEST_ENTRY>> entries;
    for (int i = 0; i < 6; ++i)
    {
        entries.push_back(std::make_unique<TEST_ENTRY>(VECTOR3(-2.0f - float(i), 1, 1), 0.25f, true, 0.5f));
        entries.back()->Insert(&grid);
    }
    struct VISIT
    {
        std::vector<OCTREE_ENTRY*> m_Met;
        std::vector<std::unique_ptr<TEST_ENTRY>>* m_Entries;
    } visit{{}, &entries};
    grid.VisitSphere(
        VECTOR3(-4, 1, 1), 10.0f,
        [](OCTREE_ENTRY* entry, float, void* user) {
            auto* v = static_cast<VISIT*>(user);
            v->m_Met.push_back(entry);
            if (entry == (*v->m_Entries)[4].get())
                (*v->m_Entries)[4]->MoveTo(VECTOR3(3, 1, 3));
            if (entry == (*v->m_Entries)[2].get())
                (*v->m_Entries)[2]->MoveTo(VECTOR3(-30, 1, 1));
        },
        &visit);
    const std::vector<OCTREE_ENTRY*> expected{&inside,          entries[5].get(), entries[4].get(), entries[3].get(),
                                              entries[2].get(), entries[1].get(), entries[0].get()};
    EXPECT_EQ(visit.m_Met, expected);
    EXPECT_EQ(entries[4]->m_Link->m_OverflowSlot, -1);
    EXPECT_EQ(Query(grid, VECTOR3(3, 1, 3), 0.1f), std::vector<OCTREE_ENTRY*>{entries[4].get()});
    EXPECT_EQ(Query(grid, VECTOR3(-30, 1, 1), 0.1f), std::vector<OCTREE_ENTRY*>{entries[2].get()});
}

TEST(OCTREE, AVisitorMayChangeTheOverflowListUnderTheWalk)
{
    // Six entries in a row, each reaching the query; the visit of the
    // fifth takes the second out, adds one, moves the third to no number and
    // grows the first, which the query did not reach. The walk goes on from
    // the slot it was at: the items after the one taken out came one slot
    // down, so the fifth is met again; the one added is not.
    OCTREE grid;
    std::vector<std::unique_ptr<FIELD_ENTRY>> entries;
    for (int i = 0; i < 6; ++i)
    {
        entries.push_back(std::make_unique<FIELD_ENTRY>(VECTOR3(float(i), 0, 0), i == 0 ? 0.0f : 0.5f));
        entries.back()->Insert(&grid);
    }
    FIELD_ENTRY added(VECTOR3(3, 0, 0), 1.0f);
    struct VISIT
    {
        std::vector<OCTREE_ENTRY*> m_Met;
        std::vector<std::unique_ptr<FIELD_ENTRY>>* m_Entries;
        FIELD_ENTRY* m_Added;
        OCTREE* m_Grid;
    } visit{{}, &entries, &added, &grid};
    grid.VisitSphere(
        VECTOR3(3, 0, 0), 2.9f,
        [](OCTREE_ENTRY* entry, float, void* user) {
            auto* v = static_cast<VISIT*>(user);
            auto& e = *v->m_Entries;
            v->m_Met.push_back(entry);
            if (entry != e[4].get() || v->m_Met.size() > 2)
                return;
            e[1]->DeleteLink();
            v->m_Added->Insert(v->m_Grid);
            const float nan = std::nanf("");
            e[2]->MoveTo(VECTOR3(nan, nan, nan));
            e[0]->SetField(0.5f);
        },
        &visit);
    const std::vector<OCTREE_ENTRY*> expected{entries[5].get(), entries[4].get(), entries[4].get(), entries[3].get(),
                                              entries[0].get()};
    EXPECT_EQ(visit.m_Met, expected);
    // Afterwards the copies answer as the walk again.
    for (float radius : {0.1f, 1.0f, 2.9f, 10.0f})
        EXPECT_EQ(Query(grid, VECTOR3(2, 0, 0), radius), WalkOverflow(grid, VECTOR3(2, 0, 0), radius)) << radius;
}

TEST(OCTREE, AFieldRadiusWrittenAfterInsertIsSeen)
{
    // The overflow list's copy of a radius follows each write the entry
    // tells the grid of.
    OCTREE grid;
    ASSERT_EQ(grid.Build(VECTOR3(0, 0, 0), VECTOR3(16, 4, 16), 1.0f), 1);
    FIELD_ENTRY outside(VECTOR3(-9, 1, 4), 0.5f);
    outside.Insert(&grid);
    ASSERT_EQ(outside.m_Link->m_FiledLevel, -1);
    const VECTOR3 from(-6, 1, 4);
    EXPECT_TRUE(Query(grid, from, 1.0f).empty());
    outside.SetField(2.5f);
    EXPECT_EQ(Query(grid, from, 1.0f), std::vector<OCTREE_ENTRY*>{&outside});
    outside.SetField(1.5f);
    EXPECT_TRUE(Query(grid, from, 1.0f).empty());
}
