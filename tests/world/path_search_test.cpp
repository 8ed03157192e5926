// Path search and walkability queries: hand-built sector graphs where exact
// numbers matter, real tile worlds (generated sectors, doorways, the route
// table) where the whole chain matters, real obstacles for sub-cells, and
// the debug view on the headless device.
#include "core/folder_source.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/render/render_test_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/world/path_graph_fixture.h"
#include "tests/world/sample_room_row.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_entry_fixture.h"
#include "world/pathfinder.h"
#include "world/tile_world_build.h"
#include "world/world.h"

namespace
{
VECTOR3 Above(float x, float z, float height = 0.5f)
{
    return VECTOR3(x, height, z);
}

// Every leg of a path can be walked straight.
void ExpectWalkable(PATHFINDER& pathfinder, const POINT_LIST& path)
{
    for (int i = 0; i + 1 < path.GetCount(); ++i)
    {
        bool blocked = true;
        const VECTOR3 leg = path[i + 1] - path[i];
        const float walked = pathfinder.TraceWalkableLine(path[i], leg, blocked);
        EXPECT_FALSE(blocked) << "leg " << i;
        EXPECT_NEAR(walked, std::sqrt(leg.x * leg.x + leg.z * leg.z), 1e-3f) << "leg " << i;
    }
}

// ---- hand-built graphs ----

class PATH_SEARCH_GRAPH_TEST : public ::testing::Test
{
protected:
    void SetUp() override { m_Pathfinder.SetSource(&m_Source); }

    PLAIN_PATH_SOURCE m_Source;
    PATHFINDER m_Pathfinder;
};

// Three rooms in a row (x 0..4, 4..8, 8..12; z 0..2); the middle one in two
// sectors, each owning one of its exits. Exit distances and routes as
// generation would give them.
struct THREE_ROOMS
{
    explicit THREE_ROOMS(PATHFINDER& pathfinder)
    {
        PATH_LOCATION& west = AddPathLocation(pathfinder, 0, 0, 4, 2);
        PATH_LOCATION& middle = AddPathLocation(pathfinder, 4, 0, 8, 2);
        PATH_LOCATION& east = AddPathLocation(pathfinder, 8, 0, 12, 2);
        m_West = AddLevelSector(west, 0, 0, 4, 2);
        m_MiddleWest = AddLevelSector(middle, 4, 0, 6, 2);
        m_MiddleEast = AddLevelSector(middle, 6, 0, 8, 2);
        m_East = AddLevelSector(east, 8, 0, 12, 2);
        LinkSectors(*m_MiddleWest, *m_MiddleEast, PATH_DIRECTION_PLUS_X);
        m_WestDoor = LinkExit(pathfinder, *m_MiddleWest, *m_West, PATH_DIRECTION_MINUS_X).first;
        m_EastDoor = LinkExit(pathfinder, *m_MiddleEast, *m_East, PATH_DIRECTION_PLUS_X).first;
        // Middle exits: 0 west (crossing x 4.125), 1 east (crossing x 7.875).
        m_MiddleWest->SetExitDistance(0, 0.875f);
        m_MiddleWest->SetExitDistance(1, 2.875f);
        m_MiddleEast->SetExitDistance(0, 2.875f);
        m_MiddleEast->SetExitDistance(1, 0.875f);
        m_West->SetExitDistance(0, 1.875f);
        m_East->SetExitDistance(0, 1.875f);
        pathfinder.AllocateRouteTable(4);
        for (int l = 0; l < 4; ++l)
            for (int m = 0; m < 4; ++m)
                *pathfinder.GetRoute(l, m) = PATH_ROUTE_ENTRY{(l / 2 == m / 2) ? 0.0f : 3.75f, m};
    }
    PATH_SECTOR* m_West = nullptr;
    PATH_SECTOR* m_MiddleWest = nullptr;
    PATH_SECTOR* m_MiddleEast = nullptr;
    PATH_SECTOR* m_East = nullptr;
    PATH_EXIT_LINK* m_WestDoor = nullptr;
    PATH_EXIT_LINK* m_EastDoor = nullptr;
};
} // namespace

TEST_F(PATH_SEARCH_GRAPH_TEST, ClampToAreaKeepsBoxesInsideTheAreaAndUnderTheHeadroom)
{
    PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 2, 1);
    const PATH_SECTOR* sector = AddLevelSector(location, 0, 0, 2, 1, 0.5f);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Point, m_Extents;
        bool m_Fits;
        VECTOR3 m_Out;
    };
    const CASE cases[] = {
        {"inside stays", {1.0f, 1.0f, 0.5f}, {0, 0, 0}, true, {1.0f, 1.0f, 0.5f}},
        {"beyond x1 lands on it", {5.0f, 1.0f, 0.5f}, {0, 0, 0}, true, {2.0f, 1.0f, 0.5f}},
        {"below the surface rises to it", {1.0f, -3.0f, 0.5f}, {0, 0, 0}, true, {1.0f, 0.5f, 0.5f}},
        {"high up comes under the headroom", {1.0f, 9.0f, 0.5f}, {0, 0, 0}, true, {1.0f, 2.25f, 0.5f}},
        {"a box keeps half its size from the sides", {-1.0f, 1.0f, 2.0f}, {1.0f, 1.0f, 0.5f}, true,
         {0.5f, 1.0f, 0.75f}},
        {"a box too wide", {1.0f, 1.0f, 0.5f}, {2.5f, 1.0f, 0.5f}, false, {}},
        {"a box too deep", {1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 1.5f}, false, {}},
        {"exactly as wide fits", {7.0f, 1.0f, 0.5f}, {2.0f, 0.0f, 1.0f}, true, {1.0f, 1.0f, 0.5f}},
        // Taller than the headroom: the range would be empty, so it stands
        // on the surface wherever it was asked for.
        {"a character taller than the headroom stands", {1.0f, 9.0f, 0.5f}, {0.5f, 1.8f, 0.5f}, true,
         {1.0f, 1.4f, 0.5f}},
        {"and from below too", {1.0f, -9.0f, 0.5f}, {0.5f, 2.5f, 0.5f}, true, {1.0f, 1.75f, 0.5f}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        VECTOR3 out(-99, -99, -99);
        ASSERT_EQ(PATHFINDER::ClampToArea(sector, c.m_Point, c.m_Extents, out), c.m_Fits);
        if (!c.m_Fits)
            continue;
        EXPECT_FLOAT_EQ(out.x, c.m_Out.x);
        EXPECT_FLOAT_EQ(out.y, c.m_Out.y);
        EXPECT_FLOAT_EQ(out.z, c.m_Out.z);
    }
}

TEST_F(PATH_SEARCH_GRAPH_TEST, TraceWalkableLineEdgesCornersAndZero)
{
    PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 1, 1);
    PATH_SECTOR* sector = AddLevelSector(location, 0, 0, 1, 1);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Delta;
        bool m_Blocked;
        float m_Walked;
        VECTOR3 m_Normal;
    };
    const float corner = std::sqrt(0.5f);
    const CASE cases[] = {
        {"no move", {0, 0, 0}, false, 0.0f, {}},
        {"inside", {0.25f, 0, -0.25f}, false, std::sqrt(0.125f), {}},
        {"upward moves count nothing", {0, 5, 0}, false, 0.0f, {}},
        {"out through -z", {0, 0, -2}, true, 0.5f, {0, 0, 1}},
        {"out through +x", {2, 0, 0}, true, 0.5f, {-1, 0, 0}},
        {"out through +z", {0, 0, 2}, true, 0.5f, {0, 0, -1}},
        {"out through -x", {-2, 0, 0}, true, 0.5f, {1, 0, 0}},
        // Through a corner the first edge in the order -z, +x, +z, -x wins.
        {"corner -z/+x", {1, 0, -1}, true, corner, {0, 0, 1}},
        {"corner +x/+z", {1, 0, 1}, true, corner, {-1, 0, 0}},
        {"corner +z/-x", {-1, 0, 1}, true, corner, {0, 0, -1}},
        {"corner -z/-x", {-1, 0, -1}, true, corner, {0, 0, 1}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        bool blocked = !c.m_Blocked;
        VECTOR3 normal(9, 9, 9);
        PATH_SECTOR* hint = nullptr;
        EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(0.5f, 0.5f), c.m_Delta, blocked, &normal, &hint), c.m_Walked,
                    1e-5f);
        EXPECT_EQ(blocked, c.m_Blocked);
        EXPECT_EQ(hint, sector);
        if (c.m_Blocked)
        {
            EXPECT_FLOAT_EQ(normal.x, c.m_Normal.x);
            EXPECT_FLOAT_EQ(normal.z, c.m_Normal.z);
        }
    }
    bool blocked = true;
    EXPECT_EQ(m_Pathfinder.TraceWalkableLine(Above(5, 5), VECTOR3(1, 0, 0), blocked), -1.0f);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(m_Pathfinder.TraceWalkableLine(Above(0.5f, 0.5f, 2.0f), VECTOR3(1, 0, 0), blocked), -1.0f)
        << "above the headroom is on no sector";
}

TEST_F(PATH_SEARCH_GRAPH_TEST, TraceWalkableLineCrossesLinksButNotTheirEndsOrClosedDoors)
{
    const TWO_ROOMS rooms(m_Pathfinder);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Start, m_Delta;
        bool m_Blocked;
        float m_Walked;
    };
    const CASE cases[] = {
        {"through both crossings", Above(1, 1), {6, 0, 0}, false, 6.0f},
        {"to the far wall", Above(1, 1), {8, 0, 0}, true, 7.0f},
        {"back west from the east room", Above(7, 1), {-6.5f, 0, 0}, false, 6.5f},
        // Crossings longer than 0.5 m lose 0.25 m at both ends.
        {"too near the crossing's end", Above(1, 0.1f), {2, 0, 0}, true, 1.0f},
        {"diagonal through a crossing", Above(1, 0.5f), {2, 0, 1}, false, std::sqrt(5.0f)},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        bool blocked = !c.m_Blocked;
        EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(c.m_Start, c.m_Delta, blocked), c.m_Walked, 1e-4f);
        EXPECT_EQ(blocked, c.m_Blocked);
    }
    rooms.m_Out->SetBlocked(true);
    bool blocked = false;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(3, 1), VECTOR3(2, 0, 0), blocked), 1.0f, 1e-5f);
    EXPECT_TRUE(blocked) << "a closed door stops the walk at the wall";
}

// A link's crossing is taken from its rectangle as it stands at each walk,
// however often it was walked before.
TEST_F(PATH_SEARCH_GRAPH_TEST, AReshapedCrossingIsWalkedWhereItNowLies)
{
    const TWO_ROOMS rooms(m_Pathfinder);
    PATH_SECTOR_LINK* crossing = rooms.m_West->m_Links[0].get();
    bool blocked = true;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(1, 1), VECTOR3(2, 0, 0), blocked), 2.0f, 1e-5f);
    EXPECT_FALSE(blocked);

    // Narrowed to z 0..0.5 (too short to lose its ends): the walk at z 1
    // meets the wall beside it, one at z 0.4 still goes through.
    crossing->m_Z1 = 0.5f;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(1, 1), VECTOR3(2, 0, 0), blocked), 1.0f, 1e-5f);
    EXPECT_TRUE(blocked);
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(1, 0.4f), VECTOR3(2, 0, 0), blocked), 2.0f, 1e-5f);
    EXPECT_FALSE(blocked);
    VECTOR3 nearest;
    crossing->GetNearestCrossingPoint(nearest, Above(2, 1.5f));
    EXPECT_FLOAT_EQ(nearest.z, 0.5f);

    // Turned to face -x, the same strip no longer lies on the walk's way out.
    crossing->m_Flags = (crossing->m_Flags & ~PATH_LINK_DIRECTION_MASK) | PATH_DIRECTION_MINUS_X;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(Above(1, 0.4f), VECTOR3(2, 0, 0), blocked), 1.0f, 1e-5f);
    EXPECT_TRUE(blocked);
}

TEST_F(PATH_SEARCH_GRAPH_TEST, SmoothingDropsOnlyTheNeedlessPoints)
{
    // An L: A [0,2]x[0,2] and B [2,4]x[0,2] side by side, C [2,4]x[2,4] above B.
    PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 4, 4);
    PATH_SECTOR* a = AddLevelSector(location, 0, 0, 2, 2);
    PATH_SECTOR* b = AddLevelSector(location, 2, 0, 4, 2);
    PATH_SECTOR* c = AddLevelSector(location, 2, 2, 4, 4);
    LinkSectors(*a, *b, PATH_DIRECTION_PLUS_X);
    LinkSectors(*b, *c, PATH_DIRECTION_PLUS_Z);

    // Straight along the bottom: the crossing A-B is not needed.
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    ASSERT_TRUE(m_Pathfinder.FindPath(Above(0.5f, 1), Above(3.5f, 1), path, 0.0f));
    ASSERT_EQ(path.GetCount(), 2);
    EXPECT_FLOAT_EQ(path[0].x, 0.5f);
    EXPECT_FLOAT_EQ(path[0].y, 0.875f);
    EXPECT_FLOAT_EQ(path[1].x, 3.5f);

    // Round the corner: the crossing B-C must stay, the crossing A-B goes.
    ASSERT_TRUE(m_Pathfinder.FindPath(Above(0.5f, 0.5f), Above(3, 3.5f), path, 0.0f));
    ASSERT_EQ(path.GetCount(), 3);
    EXPECT_FLOAT_EQ(path[1].x, 3.0f);
    EXPECT_FLOAT_EQ(path[1].y, 0.875f);
    EXPECT_FLOAT_EQ(path[1].z, 1.875f);
    EXPECT_FLOAT_EQ(path[2].z, 3.5f);
    ExpectWalkable(m_Pathfinder, path);

    // A goal in the start's own sector gives the start and the goal.
    ASSERT_TRUE(m_Pathfinder.FindPath(Above(2.5f, 2.5f), Above(3.5f, 3.5f), path, 0.0f));
    EXPECT_EQ(path.GetCount(), 2);

    // A start far off the sectors is snapped onto the nearest; with no
    // sectors at all nothing is found.
    EXPECT_TRUE(m_Pathfinder.FindPath(Above(9, 9), Above(1, 1), path, 0.0f));
    PATHFINDER empty;
    EXPECT_FALSE(empty.FindPath(Above(1, 1), Above(1, 1), empty.GetLastPath(), 0.0f));
    EXPECT_EQ(empty.GetLastPath().GetCount(), 0);
}

// A walk carried on from where the last one from its start stopped gives
// what a walk from the start gives, bit for bit: where the shortcut is proved
// (a row walked further and further) and where each part of the proof fails.
TEST_F(PATH_SEARCH_GRAPH_TEST, WalksCarriedOnMatchWalksFromTheStart)
{
    // Each walk of a sequence against a plain one; counts the walks that
    // began where the one before stopped (the memo was kept).
    const auto walkInTurn = [this](const VECTOR3& start, const std::vector<VECTOR3>& deltas) {
        PATH_WALK_MEMO memo;
        int carried = 0;
        for (size_t i = 0; i < deltas.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "walk " << i);
            carried += memo.m_Valid ? 1 : 0;
            bool blocked = false, onwardBlocked = true;
            const float walked = m_Pathfinder.TraceWalkableLine(start, deltas[i], blocked);
            const float onward = m_Pathfinder.TraceWalkableLineOnward(start, deltas[i], onwardBlocked, memo);
            EXPECT_EQ(std::bit_cast<uint32_t>(onward), std::bit_cast<uint32_t>(walked));
            EXPECT_EQ(onwardBlocked, blocked);
        }
        return carried;
    };

    {
        SCOPED_TRACE("a row of ten sectors");
        PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 40, 4);
        std::vector<PATH_SECTOR*> row;
        for (int i = 0; i < 10; ++i)
            row.push_back(AddLevelSector(location, float(4 * i), 0, float(4 * i + 4), 4));
        for (int i = 0; i + 1 < 10; ++i)
            LinkSectors(*row[size_t(i)], *row[size_t(i + 1)], PATH_DIRECTION_PLUS_X);
        // Further along x each time, past the row's end, off the line, back
        // on it nearer, along it again, and off a line that leaves by the
        // same sides (it meets the row's side before the last walk's end).
        const std::vector<VECTOR3> deltas = {{5, 0, 0},  {9, 0, 0},  {18.5f, 0, 0}, {38.5f, 0, 0}, {40, 0, 0},
                                             {20, 0, 1}, {25, 0, 0}, {6, 0, 0},     {30, 0, 0},    {-0.5f, 0, 0},
                                             {9, 0, 0.1f}, {9, 0, 3}};
        EXPECT_GE(walkInTurn(Above(1, 2), deltas), 4) << "the walks along the row are carried on";
        m_Pathfinder.Clear();
    }
    {
        // A crossing owned by the first sector but lying beyond the second:
        // only the longer walk meets it, before the one both take.
        SCOPED_TRACE("a crossing off its sector's edge");
        PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 22, 2);
        PATH_SECTOR* a = AddLevelSector(location, 0, 0, 2, 2);
        PATH_SECTOR* b = AddLevelSector(location, 2, 0, 4, 2);
        PATH_SECTOR* far = AddLevelSector(location, 20, 0, 22, 2);
        auto stray = std::make_unique<PATH_SECTOR_LINK>(5.75f, 0.0f, 6.0f, 2.0f);
        stray->m_Flags = PATH_DIRECTION_PLUS_X;
        a->AddLink(std::move(stray))->m_Other = far;
        LinkSectors(*a, *b, PATH_DIRECTION_PLUS_X);
        walkInTurn(Above(0.5f, 1), {{3, 0, 0}, {6.5f, 0, 0}});
        m_Pathfinder.Clear();
    }
    {
        // A line through the end of the crossing (4, 3.75) from a start with
        // fine fractions, long enough that the crossing tests round: the
        // shorter walk goes through, the longer one meets the wall.
        SCOPED_TRACE("rounding far from a fine start");
        PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 1200, 1200);
        PATH_SECTOR* a = AddLevelSector(location, 0, 0, 4, 4);
        PATH_SECTOR* b = AddLevelSector(location, 4, 0, 1200, 1200);
        LinkSectors(*a, *b, PATH_DIRECTION_PLUS_X);
        const VECTOR3 start = Above(0x1.1d8d5p-2f, 0x1.d8d5p-6f);
        const VECTOR3 shorter(0x1.099d8ap+9f, 0, 0x1.099d8ap+9f), longer(0x1.1400dp+10f, 0, 0x1.1400dp+10f);
        bool blocked = true;
        m_Pathfinder.TraceWalkableLine(start, shorter, blocked);
        ASSERT_FALSE(blocked);
        m_Pathfinder.TraceWalkableLine(start, longer, blocked);
        ASSERT_TRUE(blocked);
        walkInTurn(start, {shorter, longer});
    }
}

TEST_F(PATH_SEARCH_GRAPH_TEST, ReachEndsTheSearchNearTheGoal)
{
    const TWO_ROOMS rooms(m_Pathfinder);
    std::vector<PATH_SECTOR_LINK*> links;
    PATH_AREA* goalArea = nullptr;
    // Within 3 m of a goal in the east room: the middle sector is near enough.
    float reach = 3.0f;
    ASSERT_TRUE(m_Pathfinder.Search(rooms.m_West, Above(6, 1), &goalArea, links, reach, true));
    EXPECT_EQ(goalArea, rooms.m_Middle);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->m_Other, rooms.m_Middle);
    EXPECT_FLOAT_EQ(reach, 2.9f + 0.0f + 1.9f) << "the estimate comes back through the reach";

    // Without exits the east room cannot be reached.
    m_Pathfinder.ResetSearchMarks();
    reach = 0.0f;
    EXPECT_FALSE(m_Pathfinder.Search(rooms.m_West, Above(6, 1), &goalArea, links, reach, false));
    m_Pathfinder.ResetSearchMarks();
    reach = 0.0f;
    ASSERT_TRUE(m_Pathfinder.Search(rooms.m_West, Above(6, 1), &goalArea, links, reach, true));
    EXPECT_EQ(goalArea, rooms.m_East);
    EXPECT_EQ(links.size(), 2u);
}

TEST_F(PATH_SEARCH_GRAPH_TEST, ACheaperSubcellMovesUpTheOpenList)
{
    // Unit squares on one floor; the goal G lies in a second location, so the
    // estimates come from exit distances and can be set freely. The sub-cell
    // C (of sector X) is first reached the long way from m1, then cheaply
    // from m2; the way through C to G (cost 12) beats the way through D
    // (cost 13.4), which is already in the open list when C gets cheaper.
    PATH_LOCATION& floor = AddPathLocation(m_Pathfinder, -1, -6, 11, 2);
    PATH_LOCATION& beyond = AddPathLocation(m_Pathfinder, 11.5f, -0.5f, 12.5f, 0.5f);
    auto square = [](PATH_LOCATION& location, float x, float z) {
        return AddLevelSector(location, x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f);
    };
    PATH_SECTOR* s = square(floor, 0, 0);
    PATH_SECTOR* m1 = square(floor, 0, -5);
    PATH_SECTOR* p = square(floor, 4.5f, 0);
    PATH_SECTOR* m2 = square(floor, 9, 0);
    PATH_SECTOR* x = square(floor, 10, 0);
    PATH_SECTOR* d = square(floor, 6, -3);
    PATH_SECTOR* g = square(beyond, 12, 0);
    for (PATH_SECTOR* sector : {s, m1, p, m2, x, d, g})
        sector->m_Flags = 0; // nothing to refresh here
    x->m_Flags = PATH_AREA_SUBDIVIDED;
    auto subcell = std::make_unique<PATH_SUBCELL>(9.5f, -0.5f, 10.5f, 0.5f);
    subcell->m_Parent = x;
    subcell->m_Flags = PATH_AREA_PARENT_PLANE;
    PATH_SUBCELL* c = subcell.get();
    x->m_Subcells.push_back(std::move(subcell));

    auto link = [](PATH_AREA& from, PATH_AREA& to, std::unique_ptr<PATH_SECTOR_LINK> made = nullptr) {
        if (!made)
            made = std::make_unique<PATH_SECTOR_LINK>(from.m_X0, from.m_Z0, from.m_X1, from.m_Z1);
        made->m_Flags |= PATH_DIRECTION_PLUS_X;
        made->m_Other = &to;
        return from.AddLink(std::move(made));
    };
    link(*s, *m1);
    link(*s, *p);
    link(*s, *d);
    link(*p, *m2);
    PATH_SECTOR_LINK* a1 = link(*m1, *x);
    PATH_SECTOR_LINK* a2 = link(*m2, *x);
    // The sub-cell's carried links lead back through the links into X.
    link(*c, *m1)->m_Twin = a1;
    link(*c, *m2)->m_Twin = a2;
    link(*c, *g);
    auto exitPair = [&](PATH_SECTOR& from) {
        auto there = std::make_unique<PATH_EXIT_LINK>(from.m_X0, from.m_Z0, from.m_X1, from.m_Z1);
        auto back = std::make_unique<PATH_EXIT_LINK>(g->m_X0, g->m_Z0, g->m_X1, g->m_Z1);
        there->m_Flags = PATH_LINK_EXIT;
        back->m_Flags = PATH_LINK_EXIT;
        auto* out = static_cast<PATH_EXIT_LINK*>(link(from, *g, std::move(there)));
        auto* in = static_cast<PATH_EXIT_LINK*>(link(*g, from, std::move(back)));
        out->m_Twin = in;
        in->m_Twin = out;
        floor.AddExit(out);
        beyond.AddExit(in);
        m_Pathfinder.AddExitLink(out);
        m_Pathfinder.AddExitLink(in);
    };
    exitPair(*x);
    exitPair(*d);
    ASSERT_TRUE(m_Pathfinder.AllocateRouteTable(4));
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            *m_Pathfinder.GetRoute(l, m) = PATH_ROUTE_ENTRY{0.0f, m};
    // Estimates to G: 1 from P (so m1 goes first), 0 from the rest.
    for (PATH_SECTOR* sector : {s, m1, m2, x, d})
        sector->SetExitDistance(0, 0.0f);
    p->SetExitDistance(0, 1.0f);
    g->SetExitDistance(0, 0.0f);
    g->SetExitDistance(1, 0.0f);

    std::vector<PATH_SECTOR_LINK*> links;
    PATH_AREA* goalArea = nullptr;
    float reach = 0.0f;
    ASSERT_TRUE(m_Pathfinder.Search(s, Above(12, 0), &goalArea, links, reach, true));
    EXPECT_EQ(goalArea, g);
    ASSERT_EQ(links.size(), 4u) << "S, P, m2, C, G";
    EXPECT_EQ(links[1]->m_Other, m2);
    EXPECT_EQ(links[2], a2);
    EXPECT_EQ(links[3]->m_Owner, c);
    EXPECT_FLOAT_EQ(g->m_CostSoFar, 12.0f);
}

TEST_F(PATH_SEARCH_GRAPH_TEST, EstimatesAcrossLocationsComeFromTheRouteTable)
{
    const TWO_ROOMS rooms(m_Pathfinder);
    EXPECT_FLOAT_EQ(m_Pathfinder.EstimateDistance(rooms.m_West, rooms.m_Middle), 2.0f);
    EXPECT_FLOAT_EQ(m_Pathfinder.EstimateDistance(rooms.m_West, rooms.m_East), 2.9f + 0.0f + 1.9f);
    m_Pathfinder.GetRoute(rooms.m_Out->m_RouteIndex, rooms.m_In->m_RouteIndex)->m_Distance = 1.5f;
    EXPECT_FLOAT_EQ(m_Pathfinder.EstimateDistance(rooms.m_West, rooms.m_East), 2.9f + 1.5f + 1.9f);

    POINT_LIST& path = m_Pathfinder.GetLastPath();
    EXPECT_TRUE(m_Pathfinder.FindPath(Above(1, 1), Above(7, 1), path, 0.0f));
    // No route between the exits: the east room is out of reach however the
    // sectors are linked.
    m_Pathfinder.GetRoute(rooms.m_Out->m_RouteIndex, rooms.m_In->m_RouteIndex)->m_Distance = -1.0f;
    EXPECT_EQ(m_Pathfinder.EstimateDistance(rooms.m_West, rooms.m_East), -1.0f);
    EXPECT_FALSE(m_Pathfinder.FindPath(Above(1, 1), Above(7, 1), path, 0.0f));
    EXPECT_TRUE(m_Pathfinder.FindPath(Above(1, 1), Above(3, 1), path, 0.0f)) << "inside the room still works";
}

TEST_F(PATH_SEARCH_GRAPH_TEST, FindPathToLocationTriesEveryExitEvenPastEight)
{
    // Location 0 has nine sectors in a row (x k..k+1, z 2..3), not linked to
    // each other, each with an exit down into a room of its own. Only the
    // ninth room's exit has routes, so only the ninth candidate exists.
    PATH_LOCATION& target = AddPathLocation(m_Pathfinder, 0, 2, 9, 3);
    std::vector<PATH_SECTOR*> tops;
    for (int k = 0; k < 9; ++k)
        tops.push_back(AddLevelSector(target, float(k), 2, float(k + 1), 3));
    std::vector<PATH_SECTOR*> rooms;
    for (int k = 0; k < 9; ++k)
    {
        PATH_LOCATION& room = AddPathLocation(m_Pathfinder, float(k), 0, float(k + 1), 2);
        rooms.push_back(AddLevelSector(room, float(k), 0, float(k + 1), 2));
        LinkExit(m_Pathfinder, *tops[size_t(k)], *rooms[size_t(k)], PATH_DIRECTION_MINUS_Z);
        tops[size_t(k)]->SetExitDistance(k, 0.375f);
        rooms[size_t(k)]->SetExitDistance(0, 0.875f);
    }
    ASSERT_EQ(target.m_Exits.size(), 9u);
    ASSERT_TRUE(m_Pathfinder.AllocateRouteTable(18));
    for (int l : {16, 17})
        for (int m : {16, 17})
            *m_Pathfinder.GetRoute(l, m) = PATH_ROUTE_ENTRY{0.0f, m};

    POINT_LIST& path = m_Pathfinder.GetLastPath();
    const VECTOR3 start = Above(8.5f, 0.5f, 0.3f);
    ASSERT_TRUE(m_Pathfinder.FindPathToLocation(start, 0, path));
    ASSERT_EQ(path.GetCount(), 2);
    EXPECT_FLOAT_EQ(path[0].y, 0.3f) << "the start as given, not snapped";
    EXPECT_FLOAT_EQ(path[1].x, 8.5f);
    EXPECT_FLOAT_EQ(path[1].y, 1.0f);
    EXPECT_FLOAT_EQ(path[1].z, 1.875f) << "the room's crossing strip (z 1.75..2)";

    // From the first room there is no route, and nonsense targets fail.
    EXPECT_FALSE(m_Pathfinder.FindPathToLocation(Above(0.5f, 0.5f), 0, path));
    EXPECT_FALSE(m_Pathfinder.FindPathToLocation(start, 99, path));
    EXPECT_FALSE(m_Pathfinder.FindPathToLocation(start, -1, path));
}

TEST_F(PATH_SEARCH_GRAPH_TEST, FindPathToLocationKeepsTheShortestCandidate)
{
    // The middle room of three has two exits; from the west room the west
    // exit's route is the shorter, and each exit needs its own search.
    const THREE_ROOMS rooms(m_Pathfinder);
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    ASSERT_TRUE(m_Pathfinder.FindPathToLocation(Above(1, 1), 1, path));
    ASSERT_EQ(path.GetCount(), 2);
    EXPECT_FLOAT_EQ(path[1].x, 3.875f);
    // From the east room the east exit wins.
    ASSERT_TRUE(m_Pathfinder.FindPathToLocation(Above(11, 1), 1, path));
    ASSERT_EQ(path.GetCount(), 2);
    EXPECT_FLOAT_EQ(path[1].x, 8.125f);
    // With the east door closed the east room's walker goes nowhere.
    m_Source.m_Doors.push_back({VECTOR3(8, 0, 1), {}, {}, false});
    EXPECT_FALSE(m_Pathfinder.FindPathToLocation(Above(11, 1), 1, path));
    m_Source.m_Doors[0].m_Open = true;
    EXPECT_TRUE(m_Pathfinder.FindPathToLocation(Above(11, 1), 1, path)) << "opening acts at once";
}

TEST_F(PATH_SEARCH_GRAPH_TEST, ExitsBehindTheHeadingAreNeverChosen)
{
    const THREE_ROOMS rooms(m_Pathfinder);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Point, m_Heading;
        float m_Max;
        bool m_Found;
        float m_ExitX;      // the chosen exit's crossing
        VECTOR3 m_Towards;  // the chosen link's nearest crossing point
        float m_Score;
    };
    const CASE cases[] = {
        // Next to the west exit but heading east: through the middle link.
        {"behind is passed over", Above(4.5f, 1), {1, 0, 0}, 20.0f, true, 7.875f, {6, 0, 1},
         std::sqrt(1.375f * 1.375f + 0.25f) + 1.125f + 0.875f},
        {"ahead and near", Above(4.5f, 1), {-1, 0, 0}, 20.0f, true, 4.125f, {4, 0, 1},
         std::sqrt(0.375f * 0.375f + 0.25f)},
        {"sideways still counts", Above(4.5f, 1), {0, 0, 1}, 20.0f, true, 4.125f, {4, 0, 1},
         std::sqrt(0.375f * 0.375f + 0.25f)},
        {"ahead but too far", Above(4.5f, 1), {1, 0, 0}, 3.0f, false, 0, {}, 0},
        {"slightly behind (dot -0.2) is behind", Above(4.5f, 1), {0.2f, 0, std::sqrt(0.96f)}, 20.0f, true, 7.875f,
         {6, 0, 1}, std::sqrt(1.375f * 1.375f + 0.25f) + 1.125f + 0.875f},
        {"no sector", Above(4.5f, 1, 3.0f), {1, 0, 0}, 20.0f, false, 0, {}, 0},
        {"a room whose exit is behind", Above(2, 1), {-1, 0, 0}, 20.0f, false, 0, {}, 0},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        VECTOR3 direction, exitPoint, offset, exitPoint2;
        float distance = -1.0f, distance2 = -1.0f;
        ASSERT_EQ(m_Pathfinder.FindExitDirection(c.m_Point, c.m_Heading, c.m_Max, direction, exitPoint, distance),
                  c.m_Found);
        ASSERT_EQ(m_Pathfinder.FindCrossingAhead(c.m_Point, c.m_Heading, c.m_Max, offset, exitPoint2, distance2),
                  c.m_Found);
        if (!c.m_Found)
            continue;
        EXPECT_FLOAT_EQ(exitPoint.x, c.m_ExitX);
        EXPECT_NEAR(distance, c.m_Score, 1e-4f);
        // The unit direction and the raw offset agree.
        VECTOR3 raw = c.m_Towards - c.m_Point;
        raw.y = 0;
        EXPECT_NEAR(offset.x, raw.x, 1e-5f);
        EXPECT_NEAR(offset.z, raw.z, 1e-5f);
        EXPECT_EQ(offset.y, 0.0f);
        raw.Normalise();
        EXPECT_NEAR(direction.x, raw.x, 1e-5f);
        EXPECT_NEAR(direction.z, raw.z, 1e-5f);
        EXPECT_FLOAT_EQ(exitPoint2.x, exitPoint.x);
        EXPECT_FLOAT_EQ(distance2, distance);
    }
    // A closed door takes its exit out of the choice.
    m_Source.m_Doors.push_back({VECTOR3(4, 0, 1), {}, {}, false});
    VECTOR3 direction, exitPoint;
    float distance = 0;
    ASSERT_TRUE(
        m_Pathfinder.FindExitDirection(Above(4.5f, 1), VECTOR3(0, 0, 1), 20.0f, direction, exitPoint, distance));
    EXPECT_FLOAT_EQ(exitPoint.x, 7.875f);
}

TEST_F(PATH_SEARCH_GRAPH_TEST, WanderDirectionWeighsTheWaysOn)
{
    // S [0,2]x[0,2]; ahead (+x) two ways on, N1 [2,4]x[0,1] and N2 [2,4]x[1,2],
    // each going further to F [4,6]x[0,2]; to +z a narrow dead end D [0,2]x[2,2.5].
    PATH_LOCATION& location = AddPathLocation(m_Pathfinder, 0, 0, 6, 3);
    PATH_SECTOR* s = AddLevelSector(location, 0, 0, 2, 2);
    PATH_SECTOR* n1 = AddLevelSector(location, 2, 0, 4, 1);
    PATH_SECTOR* n2 = AddLevelSector(location, 2, 1, 4, 2);
    PATH_SECTOR* f = AddLevelSector(location, 4, 0, 6, 2);
    PATH_SECTOR* d = AddLevelSector(location, 0, 2, 2, 2.5f);
    PATH_SECTOR_LINK* toN1 = LinkSectors(*s, *n1, PATH_DIRECTION_PLUS_X).first;
    PATH_SECTOR_LINK* toN2 = LinkSectors(*s, *n2, PATH_DIRECTION_PLUS_X).first;
    LinkSectors(*n1, *f, PATH_DIRECTION_PLUS_X);
    LinkSectors(*n2, *f, PATH_DIRECTION_PLUS_X);
    LinkSectors(*s, *d, PATH_DIRECTION_PLUS_Z);

    // Two open ways ahead weigh nearly 0.98 each: the sum is longer than
    // 1 but still points ahead, and the dead end adds nothing.
    VECTOR3 direction;
    ASSERT_TRUE(m_Pathfinder.GetWanderDirection(Above(1, 1), VECTOR3(1, 0, 0), direction));
    EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-5f);
    EXPECT_EQ(direction.y, 0.0f);

    // Heading away they weigh little, but they are still the only ways on.
    ASSERT_TRUE(m_Pathfinder.GetWanderDirection(Above(1, 1), VECTOR3(-1, 0, 0), direction));
    EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
    // With one of them closed the other pulls toward its crossing.
    toN2->SetBlocked(true);
    ASSERT_TRUE(m_Pathfinder.GetWanderDirection(Above(1, 1), VECTOR3(1, 0, 0), direction));
    EXPECT_LT(direction.z, -0.1f) << "toward N1's crossing";
    toN1->SetBlocked(true);
    EXPECT_FALSE(m_Pathfinder.GetWanderDirection(Above(1, 1), VECTOR3(1, 0, 0), direction));

    // Once the dead end gets a second open way it counts.
    toN1->SetBlocked(false);
    toN2->SetBlocked(false);
    PATH_SECTOR* beyond = AddLevelSector(location, 2, 2, 4, 2.5f);
    LinkSectors(*d, *beyond, PATH_DIRECTION_PLUS_X);
    ASSERT_TRUE(m_Pathfinder.GetWanderDirection(Above(1, 1), VECTOR3(1, 0, 0), direction));
    EXPECT_GT(direction.z, 0.1f);
    EXPECT_FALSE(m_Pathfinder.GetWanderDirection(Above(9, 9), VECTOR3(1, 0, 0), direction));
}

TEST_F(PATH_SEARCH_GRAPH_TEST, NearestWalkablePointAndSnapping)
{
    const TWO_ROOMS rooms(m_Pathfinder);
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Point, m_Extents;
        VECTOR3 m_Out;
        const PATH_SECTOR* m_Area;
    };
    const CASE cases[] = {
        {"east of everything", {20, 0.5f, 1}, {0, 0, 0}, {8, 0.5f, 1}, rooms.m_East},
        {"a box keeps off the wall", {20, 0.5f, 1}, {1, 1, 1}, {7.5f, 0.5f, 1}, rooms.m_East},
        {"a box too deep for any sector", {1, 0.5f, 1}, {1, 1, 3}, {}, nullptr},
        {"high above the west room", {1, 30, 1}, {0, 0, 0}, {1, 1.75f, 1}, rooms.m_West},
        {"on the middle room's floor", {3, 0, 1.5f}, {0, 0, 0}, {3, 0, 1.5f}, rooms.m_Middle},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        VECTOR3 out;
        PATH_AREA* area = nullptr;
        ASSERT_EQ(m_Pathfinder.FindNearestWalkablePoint(c.m_Point, c.m_Extents, out, &area), c.m_Area != nullptr);
        if (!c.m_Area)
            continue;
        EXPECT_EQ(area, c.m_Area);
        EXPECT_FLOAT_EQ(out.x, c.m_Out.x);
        EXPECT_FLOAT_EQ(out.y, c.m_Out.y);
        EXPECT_FLOAT_EQ(out.z, c.m_Out.z);
    }

    // Snapping lands inside an area (regions are half-open and the surface
    // belongs to none), so a path can start from the floor or past an edge.
    for (VECTOR3 point : {VECTOR3(3, 0, 1.5f), VECTOR3(20, 0.5f, 1), VECTOR3(1, 30, 1), VECTOR3(1, -4, 2)})
    {
        const VECTOR3 asked = point;
        ASSERT_TRUE(m_Pathfinder.SnapToWalkable(point));
        EXPECT_TRUE(m_Pathfinder.IsOnWalkableArea(point)) << asked.x << " " << asked.y << " " << asked.z;
        EXPECT_NE(m_Pathfinder.GetAreaAt(point), nullptr);
        POINT_LIST& path = m_Pathfinder.GetLastPath();
        EXPECT_TRUE(m_Pathfinder.FindPath(asked, Above(0.5f, 0.5f), path, 0.0f));
    }
    VECTOR3 nowhere(NAN, 0, 0);
    EXPECT_FALSE(m_Pathfinder.SnapToWalkable(nowhere));
    VECTOR3 out;
    EXPECT_FALSE(m_Pathfinder.FindNearestWalkablePoint(VECTOR3(1, 1, 1), VECTOR3(INFINITY, 0, 0), out));
}

TEST_F(PATH_SEARCH_GRAPH_TEST, DebugModesCycleThroughSeven)
{
    EXPECT_EQ(m_Pathfinder.GetDebugMode(), 0);
    for (int k = 1; k <= 7; ++k)
    {
        m_Pathfinder.CyclePathDebugMode();
        EXPECT_EQ(m_Pathfinder.GetDebugMode(), k % 7);
    }
    m_Pathfinder.SetDebugMode(2);
    m_Pathfinder.DrawDebug(); // no renderer: nothing, and no fault
}

// ---- sub-cells around real obstacles ----

namespace
{
class PATH_SEARCH_OBSTACLE_TEST : public WORLD_QUERY_TEST
{
protected:
    void SetUp() override
    {
        WORLD_QUERY_TEST::SetUp();
        m_Pathfinder.SetSource(&m_Source);
        m_Pathfinder.SetWorld(m_World.get());
        m_Pathfinder.SetRecordingRefreshDebug(false);
        // On the query world's west floor, clear of its walls and ramp.
        PATH_LOCATION& location = AddPathLocation(m_Pathfinder, -9, -4, -1, 2);
        m_West = AddLevelSector(location, -9, -4, -6, 2);
        m_Middle = AddLevelSector(location, -6, -4, -3, 2);
        m_East = AddLevelSector(location, -3, -4, -1, 2);
        LinkSectors(*m_West, *m_Middle, PATH_DIRECTION_PLUS_X);
        LinkSectors(*m_Middle, *m_East, PATH_DIRECTION_PLUS_X);
    }
    void TearDown() override
    {
        for (auto& node : m_Nodes)
            m_World->RemoveObject(node.get());
        WORLD_QUERY_TEST::TearDown();
    }

    void PlaceObstacle(const VECTOR3& lo, const VECTOR3& hi)
    {
        auto node = MakeGroupNode();
        MakeMeshNode(MakeBoxMesh(lo, hi), {}, node.get());
        UpdateTreeWorldTransforms(node.get(), true);
        ASSERT_TRUE(m_World->AddObject(node.get(), 0, false));
        m_Source.m_Obstacles.push_back({(lo + hi) * 0.5f, (hi - lo) * 0.5f, node.get()});
        m_Nodes.push_back(std::move(node));
    }

    PLAIN_PATH_SOURCE m_Source;
    PATHFINDER m_Pathfinder;
    PATH_SECTOR* m_West = nullptr;
    PATH_SECTOR* m_Middle = nullptr;
    PATH_SECTOR* m_East = nullptr;
    std::vector<std::unique_ptr<SCENE_NODE>> m_Nodes;
};
} // namespace

TEST_F(PATH_SEARCH_OBSTACLE_TEST, PathsGoRoundAWallThroughSubcells)
{
    // A wall across the middle sector from z -4 to 0: the way is round its
    // +z end.
    PlaceObstacle({-4.9f, 0, -4.5f}, {-4.1f, 1.5f, 0.0f});
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    ASSERT_TRUE(m_Pathfinder.FindPath(Above(-8, -3), Above(-2, -3), path, 0.0f));
    ASSERT_TRUE(m_Middle->IsSubdivided());
    ASSERT_FALSE(m_Middle->m_Subcells.empty());
    ASSERT_GE(path.GetCount(), 3);
    ExpectWalkable(m_Pathfinder, path);
    bool passesAbove = false;
    for (int i = 0; i < path.GetCount(); ++i)
        passesAbove = passesAbove || path[i].z > 0.0f;
    EXPECT_TRUE(passesAbove) << "round the wall's end";

    // Straight through, the walk stops at the wall.
    bool blocked = false;
    const float walked = m_Pathfinder.TraceWalkableLine(Above(-8, -3), VECTOR3(6, 0, 0), blocked);
    EXPECT_TRUE(blocked);
    EXPECT_LT(walked, 3.1f);
    EXPECT_GT(walked, 2.5f);

    // Free spots avoid it; a point inside it moves out.
    VECTOR3 spot;
    PATH_AREA* area = nullptr;
    ASSERT_TRUE(m_Pathfinder.FindNearestWalkablePoint(Above(-4.5f, -1), VECTOR3(0, 0, 0), spot, &area));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->IsSubcell());
    EXPECT_GE(std::fabs(spot.x + 4.5f), 0.4f);
    EXPECT_FALSE(m_Pathfinder.IsOnWalkableArea(Above(-4.5f, -1)));
}

TEST_F(PATH_SEARCH_OBSTACLE_TEST, AWallRightAcrossLeavesNoPath)
{
    PlaceObstacle({-4.9f, 0, -4.5f}, {-4.1f, 1.5f, 2.5f});
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    EXPECT_FALSE(m_Pathfinder.FindPath(Above(-8, -3), Above(-2, -3), path, 0.0f));
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_TRUE(m_Pathfinder.FindPath(Above(-8, -3), Above(-5.75f, 1), path, 0.0f)) << "this side still walks";
}

// A walk is carried on only within its frame: in the next, the areas it
// would skip may have been divided round new obstacles.
TEST_F(PATH_SEARCH_OBSTACLE_TEST, AWalkIsCarriedOnOnlyWithinItsFrame)
{
    PATH_WALK_MEMO memo;
    bool blocked = true;
    m_Pathfinder.TraceWalkableLineOnward(Above(-8, -3), VECTOR3(5, 0, 0), blocked, memo);
    EXPECT_FALSE(blocked);
    ASSERT_TRUE(memo.m_Valid);

    // Next frame a wall stands right across the middle sector.
    PlaceObstacle({-4.9f, 0, -4.5f}, {-4.1f, 1.5f, 2.5f});
    ++m_Source.m_Stamp;
    bool onwardBlocked = false, plainBlocked = false;
    const float onward = m_Pathfinder.TraceWalkableLineOnward(Above(-8, -3), VECTOR3(6, 0, 0), onwardBlocked, memo);
    const float plain = m_Pathfinder.TraceWalkableLine(Above(-8, -3), VECTOR3(6, 0, 0), plainBlocked);
    EXPECT_TRUE(m_Middle->IsSubdivided());
    EXPECT_TRUE(plainBlocked);
    EXPECT_EQ(onwardBlocked, plainBlocked);
    EXPECT_EQ(std::bit_cast<uint32_t>(onward), std::bit_cast<uint32_t>(plain));
}

// ---- real tile worlds ----

namespace
{
// Rooms of the test tile (6 x 6 floor, doorways on +x and -x) in a row:
// room k spans x -6(k+1)..-6k, z 0..6; doorways at z 2..4.
class PATH_SEARCH_WORLD_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().string().c_str());
        m_Input.m_Reader = m_Reader.get();
    }

    bool BuildRooms(int count)
    {
        for (int column = 0; column < count; ++column)
        {
            const std::string file = "t" + std::to_string(column) + ".til";
            const auto bytes = WriteTestTile(MakeTestTile());
            m_Folder.WriteFile(file, std::string(bytes.begin(), bytes.end()));
            m_Input.m_Placements.push_back({column, column, 0, column + 1, 1, 2});
            m_Input.m_Palette.push_back({file, ""});
        }
        return Generate();
    }

    // The sample's rooms joined by its corridors (sample_room_row.h).
    bool BuildSampleRooms(int count)
    {
        PlaceSampleRoomRow(m_Folder, m_Input, count, count - 1);
        return Generate();
    }

    bool Generate()
    {
        if (!CompileWorldFromTiles(m_Input, nullptr, m_Result) || !m_Result.m_World)
            return false;
        for (int s = 0; s < m_Result.m_World->m_Sections.GetCount(); ++s)
        {
            PATH_LOCATION_INFO info;
            info.m_Name = "Room " + std::to_string(s);
            info.m_BoxMin = m_Result.m_World->m_Sections[s]->m_BoxMin;
            info.m_BoxMax = m_Result.m_World->m_Sections[s]->m_BoxMax;
            m_Source.m_Locations.push_back(info);
        }
        m_Pathfinder.SetWorld(m_Result.m_World.get());
        m_Pathfinder.SetSource(&m_Source);
        return m_Pathfinder.GenerateSectors();
    }

    static VECTOR3 InRoom(int room, float x, float z, float height = 0.5f)
    {
        return VECTOR3(-6.0f * float(room + 1) + x, height, z);
    }

    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
    TILE_WORLD_INPUT m_Input;
    TILE_WORLD_RESULT m_Result;
    PLAIN_PATH_SOURCE m_Source;
    PATHFINDER m_Pathfinder;
};
} // namespace

TEST_F(PATH_SEARCH_WORLD_TEST, PathsCrossRoomsByTheRouteTableAndDoors)
{
    ASSERT_TRUE(BuildRooms(3));
    ASSERT_EQ(m_Pathfinder.GetLocationCount(), 3);
    for (int k = 0; k < 3; ++k)
        ASSERT_FALSE(m_Pathfinder.GetLocation(k)->m_Sectors.empty()) << k;

    // From the floor itself (the surface lies 0.01 above it) to the far room.
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    const VECTOR3 start = InRoom(0, 3, 1, 0.0f), goal = InRoom(2, 3, 5);
    ASSERT_TRUE(m_Pathfinder.FindPath(start, goal, path, 0.0f));
    ASSERT_GE(path.GetCount(), 2);
    EXPECT_NEAR(path[0].x, start.x, 1e-5f);
    EXPECT_NEAR(path[0].y, 0.885f, 1e-3f);
    EXPECT_NEAR(path[path.GetCount() - 1].x, goal.x, 1e-5f);
    EXPECT_NEAR(path[path.GetCount() - 1].z, goal.z, 1e-5f);
    ExpectWalkable(m_Pathfinder, path);

    // The estimate between rooms is exit distance + route + exit distance.
    PATH_SECTOR* from = m_Pathfinder.FindSectorAt(InRoom(0, 3, 1));
    PATH_SECTOR* to = m_Pathfinder.FindSectorAt(goal);
    ASSERT_TRUE(from && to);
    const float estimate = m_Pathfinder.EstimateDistance(from, to);
    float best = -1.0f;
    for (const PATH_EXIT_LINK* e : from->m_Location->m_Exits)
        for (const PATH_EXIT_LINK* x : to->m_Location->m_Exits)
        {
            const float h = from->GetExitDistance(e->m_ExitIndex), l = to->GetExitDistance(x->m_ExitIndex);
            const float m = m_Pathfinder.GetRouteDistance(e->m_RouteIndex, x->m_RouteIndex);
            if (h >= 0 && l >= 0 && m >= 0 && (best < 0 || h + m + l < best))
                best = h + m + l;
        }
    EXPECT_FLOAT_EQ(estimate, best);

    // A closed door at the doorway between rooms 1 and 2 cuts the way; an
    // opening one restores it at once.
    m_Source.m_Doors.push_back({VECTOR3(-12, 1, 3), {}, {}, false});
    EXPECT_FALSE(m_Pathfinder.FindPath(start, goal, path, 0.0f));
    EXPECT_TRUE(m_Pathfinder.FindPath(start, InRoom(1, 3, 3), path, 0.0f)) << "the first doorway is open";
    m_Source.m_Doors[0].m_Open = true;
    EXPECT_TRUE(m_Pathfinder.FindPath(start, goal, path, 0.0f));

    // Into room 2 by location: the start as given, then the two doorway
    // crossings 1 m up, ending before room 2's sector.
    ASSERT_TRUE(m_Pathfinder.FindPathToLocation(start, 2, path));
    ASSERT_EQ(path.GetCount(), 3);
    EXPECT_EQ(path[0].y, 0.0f);
    EXPECT_NEAR(path[1].x, -6.0f + 0.125f, 1e-4f);
    EXPECT_NEAR(path[2].x, -12.0f + 0.125f, 1e-4f);
    EXPECT_NEAR(path[2].y, 1.01f, 1e-3f);
    EXPECT_NEAR(path[1].z, path[2].z, 1e-4f);
}

// Paths along the sample's rooms that must bend at the corridors, from
// corner to corner and back, keep every point they had when smoothing started its search
// for a needless point over from the front after each one it dropped.
TEST_F(PATH_SEARCH_WORLD_TEST, BentPathsKeepTheirPointsBitForBit)
{
    ASSERT_TRUE(BuildSampleRooms(3));
    const std::pair<VECTOR3, VECTOR3> requests[] = {
        {VECTOR3(-1, 0.5f, 1), VECTOR3(-65, 0.5f, 17)},
        {VECTOR3(-65, 0.5f, 1), VECTOR3(-1, 0.5f, 17)},
        {VECTOR3(-17, 0.5f, 17), VECTOR3(-49, 0.5f, 1)},
        {VECTOR3(-9, 0.5f, 1), VECTOR3(-57, 0.5f, 9)},
    };
    std::string text;
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    for (const auto& [start, goal] : requests)
    {
        ASSERT_TRUE(m_Pathfinder.FindPath(start, goal, path, 0.0f));
        char line[128];
        for (int i = 0; i < path.GetCount(); ++i)
        {
            std::snprintf(line, sizeof(line), "%a %a %a\n", double(path[i].x), double(path[i].y), double(path[i].z));
            text += line;
        }
        text += "--\n";
    }
    // As hexadecimal floats: start, the crossings kept, goal; each path ends with "--".
    EXPECT_EQ(text,
        "-0x1p+0 0x1.c51eb8p-1 0x1p+0\n"
        "-0x1.d8p+3 0x1.c51eb8p-1 0x1.88p+2\n"
        "-0x1.22p+4 0x1.c51eb8p-1 0x1.2p+3\n"
        "-0x1.ddp+5 0x1.c51eb8p-1 0x1.28p+3\n"
        "-0x1.04p+6 0x1.c51eb8p-1 0x1.1p+4\n"
        "--\n"
        "-0x1.04p+6 0x1.c51eb8p-1 0x1p+0\n"
        "-0x1.98p+5 0x1.c51eb8p-1 0x1.88p+2\n"
        "-0x1.7fp+5 0x1.c51eb8p-1 0x1.2p+3\n"
        "-0x1.7cp+3 0x1.c51eb8p-1 0x1.28p+3\n"
        "-0x1p+0 0x1.c51eb8p-1 0x1.1p+4\n"
        "--\n"
        "-0x1.1p+4 0x1.c51eb8p-1 0x1.1p+4\n"
        "-0x1.1ap+4 0x1.c51eb8p-1 0x1.2p+3\n"
        "-0x1.81p+5 0x1.c51eb8p-1 0x1.2p+3\n"
        "-0x1.98p+5 0x1.c51eb8p-1 0x1.98p+2\n"
        "-0x1.88p+5 0x1.c51eb8p-1 0x1p+0\n"
        "--\n"
        "-0x1.2p+3 0x1.c51eb8p-1 0x1p+0\n"
        "-0x1.22p+4 0x1.c51eb8p-1 0x1.2p+3\n"
        "-0x1.c8p+5 0x1.c51eb8p-1 0x1.2p+3\n"
        "--\n");
}

// Walks and paths over the sample's rooms, one of them split round a box,
// from a lattice of starts that lands on sector edges, corners and the
// box's sub-cells, give the very bits they always have: the walked length,
// the blocked flag and the normal of every walk, and every point of every
// path. The texts are long, so they are held as a 64-bit FNV-1a digest.
TEST_F(PATH_SEARCH_WORLD_TEST, WalksAndPathsKeepTheirResultsBitForBit)
{
    ASSERT_TRUE(BuildSampleRooms(3));
    const VECTOR3 lo(-7.0f, 0.0f, 4.0f), hi(-5.5f, 1.0f, 5.0f);
    auto node = MakeGroupNode();
    MakeMeshNode(MakeBoxMesh(lo, hi), {}, node.get());
    UpdateTreeWorldTransforms(node.get(), true);
    ASSERT_TRUE(m_Result.m_World->AddObject(node.get(), 0, false));
    m_Source.m_Obstacles.push_back({(lo + hi) * 0.5f, (hi - lo) * 0.5f, node.get()});

    const auto digest = [](const std::string& text) {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : text)
            hash = (hash ^ uint8_t(c)) * 1099511628211ull;
        return hash;
    };
    const VECTOR3 deltas[] = {{0, 0, 0},     {-6, 0, 0},    {6, 0, 0},       {0, 0, 6},      {0, 0, -6},
                              {-6, 0, 6},    {6, 0, -6},    {-24, 0, 0.75f}, {-3.5f, 0, -1}, {1.25f, 0, 4.5f},
                              {-60, 0, 12},  {0.3f, 0, -17}};
    std::string walks;
    int blocked = 0, clear = 0, off = 0;
    char line[160];
    for (float x = 1.5f; x > -70.0f; x -= 1.5f)
        for (float z = -1.0f; z < 20.0f; z += 1.5f)
            for (const VECTOR3& delta : deltas)
            {
                bool stopped = false;
                VECTOR3 normal(9, 9, 9);
                const float walked = m_Pathfinder.TraceWalkableLine(VECTOR3(x, 0.5f, z), delta, stopped, &normal);
                std::snprintf(line, sizeof(line), "%a %d %a %a\n", double(walked), int(stopped), double(normal.x),
                              double(normal.z));
                walks += line;
                (walked < 0.0f ? off : stopped ? blocked : clear) += 1;
            }
    EXPECT_GT(blocked, 1000);
    EXPECT_GT(clear, 1000);
    EXPECT_GT(off, 1000);
    const PATH_SECTOR* split = m_Pathfinder.FindSectorAt((lo + hi) * 0.5f);
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->IsSubdivided());
    EXPECT_EQ(digest(walks), 4301503327003777543ull) << walks.size();

    std::string paths;
    int found = 0;
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    for (float x = -0.75f; x > -66.0f; x -= 7.5f)
        for (float z = 0.5f; z < 18.0f; z += 4.25f)
        {
            const VECTOR3 start(x, 0.5f, z), goal(-66.0f - x, 0.5f, 18.0f - z);
            if (!m_Pathfinder.FindPath(start, goal, path, 0.0f))
                continue;
            ++found;
            for (int i = 0; i < path.GetCount(); ++i)
            {
                std::snprintf(line, sizeof(line), "%a %a %a\n", double(path[i].x), double(path[i].y),
                              double(path[i].z));
                paths += line;
            }
            paths += "--\n";
        }
    EXPECT_GT(found, 20);
    EXPECT_EQ(digest(paths), 7873426635739759649ull) << paths.size();
    m_Result.m_World->RemoveObject(node.get());
}

TEST_F(PATH_SEARCH_WORLD_TEST, AClosedDoorHoldsInARoomSplitRoundAnObject)
{
    ASSERT_TRUE(BuildRooms(2));
    // A box in room 0's far corner, off the way, makes its sector walk
    // through sub-cells, whose copies of the doorway link meet the door.
    const VECTOR3 lo = InRoom(0, 4.5f, 4.5f, 0.0f), hi = InRoom(0, 5.5f, 5.5f, 1.0f);
    auto node = MakeGroupNode();
    MakeMeshNode(MakeBoxMesh(lo, hi), {}, node.get());
    UpdateTreeWorldTransforms(node.get(), true);
    ASSERT_TRUE(m_Result.m_World->AddObject(node.get(), 0, false));
    m_Source.m_Obstacles.push_back({(lo + hi) * 0.5f, (hi - lo) * 0.5f, node.get()});

    POINT_LIST& path = m_Pathfinder.GetLastPath();
    const VECTOR3 start = InRoom(0, 3, 1), goal = InRoom(1, 3, 3);
    ASSERT_TRUE(m_Pathfinder.FindPath(start, goal, path, 0.0f));
    PATH_SECTOR* sector = m_Pathfinder.FindSectorAt(start);
    ASSERT_TRUE(sector);
    ASSERT_FALSE(sector->m_Subcells.empty());

    m_Source.m_Doors.push_back({VECTOR3(-6, 1, 3), {}, {}, false});
    ++m_Source.m_Stamp;
    EXPECT_FALSE(m_Pathfinder.FindPath(start, goal, path, 0.0f)) << "out through the closed door";
    EXPECT_FALSE(m_Pathfinder.FindPath(goal, start, path, 0.0f)) << "in through the closed door";
    m_Source.m_Doors[0].m_Open = true;
    ++m_Source.m_Stamp;
    EXPECT_TRUE(m_Pathfinder.FindPath(start, goal, path, 0.0f));
    m_Result.m_World->RemoveObject(node.get());
}

TEST_F(PATH_SEARCH_WORLD_TEST, QueriesOnTheGeneratedFloor)
{
    ASSERT_TRUE(BuildRooms(2));
    // A character-sized box asked for far past the east wall lands inside,
    // standing on the floor.
    VECTOR3 spot;
    ASSERT_TRUE(m_Pathfinder.FindNearestWalkablePoint(VECTOR3(5, 0, 3), VECTOR3(1, 1.8f, 1), spot));
    EXPECT_NEAR(spot.x, -0.5f, 1e-4f);
    EXPECT_NEAR(spot.y, 0.01f + 0.9f, 1e-3f);
    EXPECT_NEAR(spot.z, 3.0f, 1e-4f);

    // A walk through the doorway between the rooms, and one into the outer
    // doorway, which leads nowhere.
    bool blocked = true;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(InRoom(0, 3, 3), VECTOR3(-6, 0, 0), blocked), 6.0f, 1e-4f);
    EXPECT_FALSE(blocked);
    VECTOR3 normal;
    EXPECT_NEAR(m_Pathfinder.TraceWalkableLine(InRoom(0, 3, 3), VECTOR3(6, 0, 0), blocked, &normal), 3.0f, 1e-4f);
    EXPECT_TRUE(blocked);
    EXPECT_FLOAT_EQ(normal.x, -1.0f);

    // Steering in room 0 heading west finds the doorway ahead.
    VECTOR3 direction, exitPoint;
    float distance = 0;
    ASSERT_TRUE(m_Pathfinder.FindExitDirection(InRoom(0, 3, 3), VECTOR3(-1, 0, 0), 10.0f, direction, exitPoint,
                                               distance));
    EXPECT_NEAR(direction.x, -1.0f, 1e-4f);
    EXPECT_NEAR(exitPoint.x, -5.875f, 1e-4f);
    EXPECT_FALSE(m_Pathfinder.FindExitDirection(InRoom(0, 3, 3), VECTOR3(1, 0, 0), 10.0f, direction, exitPoint,
                                                distance));
}

// ---- the debug view on the headless device ----

namespace
{
class PATH_DEBUG_DRAW_TEST : public RENDERER_TEST
{
protected:
    // Looking straight down on room 0 (x -6..0, z 0..6) from 12 m up.
    std::vector<uint32_t> Draw()
    {
        m_Renderer->m_ClearColour = 0xFF000000;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        m_Renderer->Clear(0);
        MATRIX rotation;
        rotation.SetRow(0, VECTOR3(1, 0, 0));
        rotation.SetRow(1, VECTOR3(0, 0, 1));
        rotation.SetRow(2, VECTOR3(0, -1, 0));
        EXPECT_TRUE(m_Renderer->SetCameraView(VECTOR3(-3, 12, 3), rotation, false, 1.0f, 1.0f));
        m_Pathfinder.DrawDebug();
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }
    static int Count(const std::vector<uint32_t>& pixels, uint32_t rgb)
    {
        return CountNear(pixels, 0, 0, WIDTH, HEIGHT, rgb, 24);
    }

    PATHFINDER m_Pathfinder;
};
} // namespace

TEST_F(PATH_DEBUG_DRAW_TEST, ModesDrawTheirListsInTheirColours)
{
    // One room's outline and crossing lines, and a path across it, as
    // generation and a request would leave them.
    POINT_LIST& outlines = m_Pathfinder.GetDebugList(PATH_DEBUG_OUTLINES);
    const VECTOR3 corners[4] = {{-5.5f, 0.01f, 0.5f}, {-0.5f, 0.01f, 0.5f}, {-0.5f, 0.01f, 5.5f}, {-5.5f, 0.01f, 5.5f}};
    for (int k = 0; k < 4; ++k)
    {
        outlines.Append(corners[k]);
        outlines.Append(corners[(k + 1) % 4]);
    }
    POINT_LIST& crossings = m_Pathfinder.GetDebugList(PATH_DEBUG_CROSSINGS);
    crossings.Append(VECTOR3(-3.5f, 0.01f, 1.5f));
    crossings.Append(VECTOR3(-3.5f, 0.01f, 4.5f));
    POINT_LIST& path = m_Pathfinder.GetLastPath();
    for (const VECTOR3& p : {VECTOR3(-2.5f, 0.5f, 1.5f), VECTOR3(-2.0f, 0.5f, 3.0f), VECTOR3(-2.5f, 0.5f, 4.5f)})
        path.Append(p);

    const uint32_t green = 0x00FF00, magenta = 0xFF00FF, white = 0xFFFFFF;
    std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(Count(pixels, green) + Count(pixels, magenta) + Count(pixels, white), 0) << "mode 0 draws nothing";

    m_Pathfinder.SetDebugMode(1);
    pixels = Draw();
    EXPECT_EQ(Count(pixels, green), 0);
    EXPECT_GT(Count(pixels, white), 20) << "the last path";

    m_Pathfinder.SetDebugMode(2);
    pixels = Draw();
    EXPECT_GT(Count(pixels, green), 200) << "four outline sides";
    EXPECT_EQ(Count(pixels, magenta), 0);
    EXPECT_GT(Count(pixels, white), 20);

    m_Pathfinder.SetDebugMode(3);
    pixels = Draw();
    EXPECT_GT(Count(pixels, magenta), 20) << "the crossings";
    EXPECT_GT(Count(pixels, green), 200);
}

TEST_F(PATH_DEBUG_DRAW_TEST, GeneratedOutlinesLieOnTheSectors)
{
    // A real room's generated outlines in mode 2: green along the sector's
    // edges (x -6..0 less the margin the free-space test leaves), none in
    // its middle.
    TEMP_FOLDER folder;
    FILEREADER_FOLDER reader(folder.Path().string().c_str());
    TILE_WORLD_INPUT input;
    input.m_Reader = &reader;
    const auto bytes = WriteTestTile(MakeTestTile());
    folder.WriteFile("t.til", std::string(bytes.begin(), bytes.end()));
    input.m_Placements.push_back({0, 0, 0, 1, 1, 2});
    input.m_Palette.push_back({"t.til", ""});
    TILE_WORLD_RESULT result;
    ASSERT_TRUE(CompileWorldFromTiles(input, nullptr, result));
    PLAIN_PATH_SOURCE source;
    PATH_LOCATION_INFO info;
    info.m_Name = "Room";
    info.m_BoxMin = result.m_World->m_Sections[0]->m_BoxMin;
    info.m_BoxMax = result.m_World->m_Sections[0]->m_BoxMax;
    source.m_Locations.push_back(info);
    m_Pathfinder.SetSource(&source);
    m_Pathfinder.SetWorld(result.m_World.get());
    m_Pathfinder.SetRecordingDebug(true);
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    ASSERT_GE(m_Pathfinder.GetDebugList(PATH_DEBUG_OUTLINES).GetCount(), 8);

    m_Pathfinder.SetDebugMode(2);
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_GT(Count(pixels, 0x00FF00), 200);
    // The screen centre looks at the room's middle: no line there.
    EXPECT_EQ(CountNear(pixels, WIDTH / 2 - 10, HEIGHT / 2 - 10, WIDTH / 2 + 10, HEIGHT / 2 + 10, 0x00FF00, 24), 0);
    m_Pathfinder.SetSource(nullptr);
}
