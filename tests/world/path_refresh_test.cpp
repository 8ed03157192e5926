// Obstacle refresh: objects standing in a sector split it into sub-cells,
// on the query world's floor (y = 0, x -10..10), with the objects as real
// world entries (box meshes) and the game's obstacle list as plain data.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "world/pathfinder.h"
#include "world_entry_fixture.h"

namespace
{
class TEST_PATH_SOURCE : public PATH_WORLD_SOURCE
{
public:
    int GetLocationCount() const override { return 0; }
    bool GetLocationInfo(int, PATH_LOCATION_INFO&) const override { return false; }
    void GetObstacles(const VECTOR3&, float, std::vector<PATH_OBSTACLE>& obstacles) const override
    {
        obstacles = m_Obstacles;
    }
    uint32_t GetFrameStamp() const override { return m_Stamp; }

    std::vector<PATH_OBSTACLE> m_Obstacles;
    uint32_t m_Stamp = 1;
};

constexpr PLANE FLOOR_PLANE(0.0f, -1.0f, 0.0f, 0.0f);

class PATH_REFRESH_TEST : public WORLD_QUERY_TEST
{
protected:
    void SetUp() override
    {
        WORLD_QUERY_TEST::SetUp();
        m_Pathfinder.SetSource(&m_Source);
        m_Pathfinder.SetWorld(m_World.get());
        m_Pathfinder.SetRecordingRefreshDebug(false);
        auto location = std::make_unique<PATH_LOCATION>();
        location->m_MinX = -10.0f;
        location->m_MinZ = -5.0f;
        location->m_MaxX = 0.0f;
        location->m_MaxZ = 5.0f;
        m_Location = m_Pathfinder.AddLocation(std::move(location));
    }

    // Twin links across the shared edge of two sectors, a lying at lower x or z.
    static void Join(PATH_SECTOR* a, PATH_SECTOR* b, bool alongX)
    {
        std::unique_ptr<PATH_SECTOR_LINK> ab, ba;
        if (alongX)
        {
            ab = std::make_unique<PATH_SECTOR_LINK>(a->m_X1 - 0.25f, b->m_Z0, a->m_X1, b->m_Z1);
            ab->m_Flags = PATH_DIRECTION_PLUS_X;
            ba = std::make_unique<PATH_SECTOR_LINK>(b->m_X0, b->m_Z0, b->m_X0 + 0.25f, b->m_Z1);
            ba->m_Flags = PATH_DIRECTION_MINUS_X;
        }
        else
        {
            ab = std::make_unique<PATH_SECTOR_LINK>(b->m_X0, a->m_Z1 - 0.25f, b->m_X1, a->m_Z1);
            ab->m_Flags = PATH_DIRECTION_PLUS_Z;
            ba = std::make_unique<PATH_SECTOR_LINK>(b->m_X0, b->m_Z0, b->m_X1, b->m_Z0 + 0.25f);
            ba->m_Flags = PATH_DIRECTION_MINUS_Z;
        }
        ab->m_Other = b;
        ba->m_Other = a;
        PATH_SECTOR_LINK* there = a->AddLink(std::move(ab));
        PATH_SECTOR_LINK* back = b->AddLink(std::move(ba));
        there->m_Twin = back;
        back->m_Twin = there;
    }

    PATH_SECTOR* AddSector(float x0, float z0, float x1, float z1)
    {
        auto sector = std::make_unique<PATH_SECTOR>(x0, z0, x1, z1);
        sector->m_Plane = FLOOR_PLANE;
        sector->m_Flags = PATH_AREA_REFRESHABLE;
        return m_Location->AddSector(std::move(sector));
    }

    // Two sectors side by side at x = -4, linked both ways.
    void AddTwoSectors()
    {
        m_A = AddSector(-8, -2, -4, 2);
        m_B = AddSector(-4, -2, -1, 2);
        auto ab = std::make_unique<PATH_SECTOR_LINK>(-4.25f, -2.0f, -4.0f, 2.0f);
        ab->m_Flags = PATH_DIRECTION_PLUS_X;
        ab->m_Other = m_B;
        auto ba = std::make_unique<PATH_SECTOR_LINK>(-4.0f, -2.0f, -3.75f, 2.0f);
        ba->m_Flags = PATH_DIRECTION_MINUS_X;
        ba->m_Other = m_A;
        m_AB = m_A->AddLink(std::move(ab));
        m_BA = m_B->AddLink(std::move(ba));
        m_AB->m_Twin = m_BA;
        m_BA->m_Twin = m_AB;
    }

    // A box standing in the world and named in the obstacle list.
    void PlaceObstacle(const VECTOR3& lo, const VECTOR3& hi)
    {
        auto node = MakeGroupNode();
        MakeMeshNode(MakeBoxMesh(lo, hi), {}, node.get());
        UpdateTreeWorldTransforms(node.get(), true);
        ASSERT_TRUE(m_World->AddObject(node.get(), 0, false));
        m_Source.m_Obstacles.push_back({(lo + hi) * 0.5f, (hi - lo) * 0.5f, node.get()});
        m_Nodes.push_back(std::move(node));
    }

    void RemoveObstacles()
    {
        for (auto& node : m_Nodes)
            m_World->RemoveObject(node.get());
        m_Source.m_Obstacles.clear();
    }

    void TearDown() override
    {
        RemoveObstacles();
        WORLD_QUERY_TEST::TearDown();
    }

    // The sub-cells tile the sector's free ground: no overlaps, each inside
    // the sector, and their area that of the free cells.
    static void ExpectTiling(const PATH_SECTOR& sector, int freeCells)
    {
        float area = 0.0f;
        for (size_t i = 0; i < sector.m_Subcells.size(); ++i)
        {
            const PATH_SUBCELL& a = *sector.m_Subcells[i];
            EXPECT_EQ(a.m_Flags, PATH_AREA_PARENT_PLANE);
            EXPECT_EQ(a.m_Parent, &sector);
            EXPECT_GE(a.m_X0, sector.m_X0);
            EXPECT_LE(a.m_X1, sector.m_X1);
            EXPECT_GE(a.m_Z0, sector.m_Z0);
            EXPECT_LE(a.m_Z1, sector.m_Z1);
            area += a.GetWidth() * a.GetDepth();
            for (size_t j = i + 1; j < sector.m_Subcells.size(); ++j)
                EXPECT_FALSE(a.OverlapsStrictly(*sector.m_Subcells[j])) << i << " " << j;
        }
        EXPECT_NEAR(area, float(freeCells) * 0.0625f, 1e-3f);
    }

    TEST_PATH_SOURCE m_Source;
    PATHFINDER m_Pathfinder;
    PATH_LOCATION* m_Location = nullptr;
    PATH_SECTOR* m_A = nullptr;
    PATH_SECTOR* m_B = nullptr;
    PATH_SECTOR_LINK* m_AB = nullptr;
    PATH_SECTOR_LINK* m_BA = nullptr;
    std::vector<std::unique_ptr<SCENE_NODE>> m_Nodes;
};

bool InSomeSubcell(const PATH_SECTOR& sector, float x, float z)
{
    return sector.FindSubcellAt({x, 0.5f, z}) >= 0;
}
} // namespace

TEST_F(PATH_REFRESH_TEST, AnObjectSplitsItsSectorIntoLinkedSubcells)
{
    AddTwoSectors();
    // Wholly between the centres of two cell columns (-5.125 and -4.875) and
    // two rows: the walker-sized probe of each of the four touches it. It
    // stands at negative x, where snapping must still cover it.
    PlaceObstacle({-5.1f, 0, -0.1f}, {-4.9f, 1, 0.1f});
    m_Pathfinder.RefreshSectors();

    EXPECT_TRUE(m_A->IsSubdivided());
    EXPECT_FALSE(m_B->IsSubdivided());
    EXPECT_TRUE(m_B->m_Subcells.empty());
    ExpectTiling(*m_A, 16 * 16 - 4);
    for (float x : {-5.2f, -5.05f, -4.95f, -4.8f})
        for (float z : {-0.2f, 0.2f})
            EXPECT_FALSE(InSomeSubcell(*m_A, x, z)) << x << " " << z;
    for (auto [x, z] : {std::pair{-5.3f, 0.0f}, {-4.7f, 0.0f}, {-5.0f, -0.3f}, {-5.0f, 0.3f}, {-7.9f, -1.9f}})
        EXPECT_TRUE(InSomeSubcell(*m_A, x, z)) << x << " " << z;

    // Links between sub-cells come in twin pairs along shared edges.
    int inner = 0;
    float carriedDepth = 0.0f;
    for (const auto& subcell : m_A->m_Subcells)
        for (const auto& link : subcell->m_Links)
        {
            EXPECT_EQ(link->m_Owner, subcell.get());
            if (link->m_Flags & PATH_LINK_CARRIED)
            {
                // The sector's link to B, cut to the sub-cell.
                EXPECT_EQ(link->m_Flags, int32_t(PATH_DIRECTION_PLUS_X) | PATH_LINK_CARRIED);
                EXPECT_EQ(link->m_Other, m_B);
                EXPECT_EQ(link->m_Twin, m_BA);
                EXPECT_FLOAT_EQ(link->m_X0, -4.25f);
                EXPECT_FLOAT_EQ(link->m_X1, -4.0f);
                EXPECT_TRUE(link->OverlapsStrictly(*subcell));
                carriedDepth += link->GetDepth();
                continue;
            }
            ++inner;
            ASSERT_TRUE(link->m_Twin);
            EXPECT_EQ(link->m_Twin->m_Twin, link.get());
            EXPECT_EQ(link->m_Twin->m_Owner, link->m_Other);
            EXPECT_EQ(link->m_Twin->m_Other, subcell.get());
            EXPECT_EQ((link->m_Twin->GetDirection() + 2) % 4, link->GetDirection());
            // One cell deep, inside its owner, on the side it crosses.
            const bool alongZ = link->GetDirection() % 2 == 1;
            EXPECT_FLOAT_EQ(alongZ ? link->GetWidth() : link->GetDepth(), 0.25f);
            EXPECT_GE(link->m_X0, subcell->m_X0);
            EXPECT_LE(link->m_X1, subcell->m_X1);
            EXPECT_GE(link->m_Z0, subcell->m_Z0);
            EXPECT_LE(link->m_Z1, subcell->m_Z1);
        }
    EXPECT_GT(inner, 0);
    // The whole edge at x = -4 is free, so the carried links cover it.
    EXPECT_FLOAT_EQ(carriedDepth, 4.0f);
    // The sector keeps its own links; B's link still leads to A itself.
    EXPECT_EQ(m_A->m_Links.size(), 1u);
    EXPECT_EQ(m_BA->m_Other, m_A);
}

TEST_F(PATH_REFRESH_TEST, CellsPartlyUnderAnObjectBlockInSectorsOffTheWorldGrid)
{
    // Cells start at -7.9 + k / 4; the box's snapped span starts at -6.25,
    // inside the cell -6.4..-6.15, which the box reaches into.
    PATH_SECTOR* sector = AddSector(-7.9f, -2.1f, -3.9f, 1.9f);
    PlaceObstacle({-6.24f, 0, -0.14f}, {-6.1f, 1, -0.1f});
    m_Pathfinder.RefreshSectors();
    ASSERT_TRUE(sector->IsSubdivided());
    for (auto [x, z] : {std::pair{-6.2f, -0.12f}, {-6.3f, -0.12f}, {-6.1f, -0.12f}})
        EXPECT_FALSE(InSomeSubcell(*sector, x, z)) << x << " " << z;
    EXPECT_TRUE(InSomeSubcell(*sector, -5.0f, -0.12f));
    // Sub-cells keep to the sector's own grid.
    for (const auto& subcell : sector->m_Subcells)
    {
        const float cells = (subcell->m_X0 - sector->m_X0) * 4.0f;
        EXPECT_NEAR(cells, std::round(cells), 1e-3f);
    }
}

TEST_F(PATH_REFRESH_TEST, ASectorFillingObjectLeavesNoSubcells)
{
    AddTwoSectors();
    PlaceObstacle({-8.5f, 0, -2.5f}, {-3.5f, 1, 2.5f});
    m_Pathfinder.RefreshSectors();
    EXPECT_TRUE(m_A->IsSubdivided());
    EXPECT_TRUE(m_A->m_Subcells.empty());
    EXPECT_EQ(m_A->FindSubcellAt({-6, 0.5f, 0}), -1);
    // B is covered only along its first columns.
    EXPECT_TRUE(m_B->IsSubdivided());
    EXPECT_FALSE(InSomeSubcell(*m_B, -3.6f, 0.0f));
    EXPECT_TRUE(InSomeSubcell(*m_B, -2.0f, 0.0f));
}

TEST_F(PATH_REFRESH_TEST, ObstacleListsAreSnappedOutwardAndBanded)
{
    PATH_SECTOR* sector = AddSector(-8, -2, -4, 2);
    struct CASE
    {
        VECTOR3 lo, hi;
        bool kept;
        VECTOR3 min, max;
    };
    const CASE cases[] = {
        // Negative minima go out a step, not in; a maximum on the grid goes a whole step out.
        {{-5.1f, 0, 0.1f}, {-4.5f, 1, 0.3f}, true, {-5.25f, 0, 0}, {-4.25f, 1.75f, 0.5f}},
        {{-6.0f, 0.5f, -1.0f}, {-5.9f, 2.0f, -0.9f}, true, {-6.0f, 0, -1.0f}, {-5.75f, 3.5f, -0.75f}},
        // The band 0.25 to 1.75 above the floor, edges included.
        {{-6, -1.0f, 0}, {-5, 0.25f, 1}, true, {-6, -1.75f, 0}, {-4.75f, 1.75f, 1.25f}},
        {{-6, -1.0f, 0}, {-5, 0.2f, 1}, false, {}, {}},
        {{-6, 1.75f, 0}, {-5, 3.0f, 1}, true, {-6, 1.75f, 0}, {-4.75f, 3.5f, 1.25f}},
        {{-6, 1.8f, 0}, {-5, 3.0f, 1}, false, {}, {}},
        // Beside the sector (its maximum snaps onto the sector's edge): not kept.
        {{-9.0f, 0, 0}, {-8.1f, 1, 1}, false, {}, {}},
        {{-3.9f, 0, 0}, {-3.0f, 1, 1}, false, {}, {}},
        // Broken numbers block nothing.
        {{NAN, 0, 0}, {-5, 1, 1}, false, {}, {}},
        {{-6, 0, 0}, {INFINITY, 1, 1}, false, {}, {}},
    };
    uint32_t stamp = 10;
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo.x << " " << c.lo.y << " " << c.hi.x << " " << c.hi.y);
        m_Source.m_Obstacles = {{(c.lo + c.hi) * 0.5f, (c.hi - c.lo) * 0.5f, &c}};
        m_Source.m_Stamp = ++stamp;
        m_Pathfinder.RefreshSectorGrid(sector);
        ASSERT_EQ(sector->m_Obstacles.size(), c.kept ? 1u : 0u);
        if (!c.kept)
            continue;
        const PATH_OBSTACLE_RECORD& r = sector->m_Obstacles[0];
        EXPECT_EQ(r.m_Owner, &c);
        EXPECT_NEAR(r.m_Min.x, c.min.x, 1e-5f);
        EXPECT_NEAR(r.m_Min.y, c.min.y, 1e-5f);
        EXPECT_NEAR(r.m_Min.z, c.min.z, 1e-5f);
        EXPECT_NEAR(r.m_Max.x, c.max.x, 1e-5f);
        EXPECT_NEAR(r.m_Max.y, c.max.y, 1e-5f);
        EXPECT_NEAR(r.m_Max.z, c.max.z, 1e-5f);
        // No world entry stands there, so nothing is blocked.
        EXPECT_FALSE(sector->IsSubdivided());
    }
}

TEST_F(PATH_REFRESH_TEST, RefreshRunsOncePerFrameAndOnlyOnChange)
{
    PATH_SECTOR* sector = AddSector(-8, -2, -4, 2);
    PlaceObstacle({-6.1f, 0, -0.1f}, {-5.9f, 1, 0.1f});
    m_Source.m_Stamp = 1;
    m_Pathfinder.RefreshSectorGrid(sector);
    ASSERT_TRUE(sector->IsSubdivided());
    const size_t count = sector->m_Subcells.size();
    const PATH_SUBCELL* first = sector->m_Subcells[0].get();

    // Moved by less than the snapping step: the same list, nothing rebuilt.
    m_Source.m_Obstacles[0].m_Centre.x += 0.02f;
    m_Source.m_Stamp = 2;
    m_Pathfinder.RefreshSectorGrid(sector);
    ASSERT_EQ(sector->m_Subcells.size(), count);
    EXPECT_EQ(sector->m_Subcells[0].get(), first);
    EXPECT_EQ(sector->m_RefreshStamp, 2u);

    // Gone, but within the same frame nothing is looked at again.
    RemoveObstacles();
    m_Pathfinder.RefreshSectorGrid(sector);
    EXPECT_TRUE(sector->IsSubdivided());
    EXPECT_EQ(sector->m_Obstacles.size(), 1u);
    // The next frame makes the sector whole.
    m_Source.m_Stamp = 3;
    m_Pathfinder.RefreshSectorGrid(sector);
    EXPECT_FALSE(sector->IsSubdivided());
    EXPECT_TRUE(sector->m_Subcells.empty());
    EXPECT_TRUE(sector->m_Obstacles.empty());
    EXPECT_EQ(sector->m_Flags, PATH_AREA_REFRESHABLE);

    // Placed somewhere else, it blocks there.
    PlaceObstacle({-7.1f, 0, 0.9f}, {-6.9f, 1, 1.1f});
    m_Source.m_Stamp = 4;
    m_Pathfinder.RefreshSectorGrid(sector);
    EXPECT_TRUE(sector->IsSubdivided());
    EXPECT_FALSE(InSomeSubcell(*sector, -7.0f, 1.0f));
    EXPECT_TRUE(InSomeSubcell(*sector, -6.0f, 0.0f));
    ExpectTiling(*sector, 16 * 16 - 4);
}

TEST_F(PATH_REFRESH_TEST, TooLargeAGridKeepsTheOldStateAndSaysSoOnce)
{
    PATH_SECTOR* sector = AddSector(-60, -60, 60, 60);
    PlaceObstacle({-6.1f, 0, -0.1f}, {-5.9f, 1, 0.1f});
    LOG_CAPTURE log;
    m_Pathfinder.RefreshSectors();
    EXPECT_NE(log.m_Text.find("too large for an obstacle grid"), std::string::npos) << log.m_Text;
    EXPECT_FALSE(sector->IsSubdivided());
    // The list is not taken, so later frames ask again, without saying it again.
    EXPECT_TRUE(sector->m_Obstacles.empty());
    log.m_Text.clear();
    m_Source.m_Stamp = 2;
    m_Pathfinder.RefreshSectors();
    EXPECT_TRUE(log.m_Text.empty()) << log.m_Text;
    EXPECT_TRUE(sector->m_Obstacles.empty());
}

TEST_F(PATH_REFRESH_TEST, EmptyAndBrokenSectorsAreLeftAlone)
{
    // Without a source or a world nothing can block.
    PATHFINDER bare;
    auto location = std::make_unique<PATH_LOCATION>();
    PATH_LOCATION* l = bare.AddLocation(std::move(location));
    auto s = std::make_unique<PATH_SECTOR>(-8.0f, -2.0f, -4.0f, 2.0f);
    s->m_Plane = FLOOR_PLANE;
    PATH_SECTOR* sector = l->AddSector(std::move(s));
    bare.RefreshSectors();
    EXPECT_FALSE(sector->IsSubdivided());
    bare.RefreshSectorGrid(nullptr);

    PATH_SECTOR* flat = AddSector(-6, 0, -6, 2);
    PATH_SECTOR* broken = AddSector(-6, 0, NAN, 2);
    PlaceObstacle({-6.1f, 0, -0.1f}, {-5.9f, 1, 0.1f});
    m_Pathfinder.RefreshSectors();
    EXPECT_FALSE(flat->IsSubdivided());
    EXPECT_FALSE(broken->IsSubdivided());
}

TEST_F(PATH_REFRESH_TEST, DebugLinesShowTheSubcellsThereAreNow)
{
    AddTwoSectors();
    m_Pathfinder.SetRecordingRefreshDebug(true);
    PlaceObstacle({-6.1f, 0, -0.1f}, {-5.9f, 1, 0.1f});
    const auto expectLines = [&] {
        size_t subcells = 0, links = 0;
        for (const PATH_SECTOR* sector : {m_A, m_B})
            for (const auto& subcell : sector->m_Subcells)
            {
                ++subcells;
                links += subcell->m_Links.size();
            }
        EXPECT_EQ(m_Pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_OUTLINES).GetCount(), int(8 * subcells));
        EXPECT_EQ(m_Pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_CROSSINGS).GetCount(), int(8 * links));
    };
    m_Pathfinder.RefreshSectors();
    ASSERT_TRUE(m_A->IsSubdivided());
    expectLines();
    // Each outline lies 0.01 inside its sub-cell and 0.01 above the floor.
    const POINT_LIST& outlines = m_Pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_OUTLINES);
    const PATH_SUBCELL& first = *m_A->m_Subcells[0];
    EXPECT_NEAR(outlines[0].x, first.m_X0 + 0.01f, 1e-5f);
    EXPECT_NEAR(outlines[0].z, first.m_Z0 + 0.01f, 1e-5f);
    EXPECT_NEAR(outlines[0].y, 0.01f, 1e-5f);

    // A moving object rebuilds each frame; the lines follow instead of piling up.
    for (uint32_t frame = 2; frame < 6; ++frame)
    {
        RemoveObstacles();
        const float x = -7.0f + 0.5f * float(frame);
        PlaceObstacle({x - 0.1f, 0, -0.1f}, {x + 0.1f, 1, 0.1f});
        m_Source.m_Stamp = frame;
        m_Pathfinder.RefreshSectorGrid(m_A);
        m_Pathfinder.RefreshSectorGrid(m_B);
        expectLines();
    }
    RemoveObstacles();
    m_Source.m_Stamp = 10;
    m_Pathfinder.RefreshSectors();
    EXPECT_EQ(m_Pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_OUTLINES).GetCount(), 0);
}

TEST_F(PATH_REFRESH_TEST, PathsGoRoundObjectsAndNeverThroughAFilledSector)
{
    // Three sectors in a row along x, z -1..1.
    PATH_SECTOR* a = AddSector(-9, -1, -7, 1);
    PATH_SECTOR* b = AddSector(-7, -1, -5, 1);
    PATH_SECTOR* c = AddSector(-5, -1, -3, 1);
    Join(a, b, true);
    Join(b, c, true);
    const VECTOR3 from(-8.5f, 0.1f, 0.0f), to(-3.5f, 0.1f, 0.0f);
    POINT_LIST path;
    ASSERT_TRUE(m_Pathfinder.FindPath(from, to, path, 0.0f));
    EXPECT_EQ(path.GetCount(), 2); // straight along z = 0

    // A wall across most of the middle sector: the way bends round its end.
    PlaceObstacle({-6.1f, 0, -1.5f}, {-5.9f, 1, 0.4f});
    m_Source.m_Stamp = 2;
    ASSERT_TRUE(m_Pathfinder.FindPath(from, to, path, 0.0f));
    ASSERT_TRUE(b->IsSubdivided());
    ASSERT_GE(path.GetCount(), 3);
    float furthest = -1.0f;
    for (int i = 0; i < path.GetCount(); ++i)
        furthest = std::max(furthest, path[i].z);
    EXPECT_GT(furthest, 0.4f);

    // Across the whole of it (and no further): no way through.
    RemoveObstacles();
    PlaceObstacle({-6.9f, 0, -1.5f}, {-5.1f, 1, 1.5f});
    m_Source.m_Stamp = 3;
    EXPECT_FALSE(m_Pathfinder.FindPath(from, to, path, 0.0f));
    EXPECT_TRUE(b->IsSubdivided());
    EXPECT_TRUE(b->m_Subcells.empty());

    // Taken away, the next frame opens it again.
    RemoveObstacles();
    m_Source.m_Stamp = 4;
    EXPECT_TRUE(m_Pathfinder.FindPath(from, to, path, 0.0f));
    EXPECT_FALSE(b->IsSubdivided());
}
