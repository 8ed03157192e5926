/*
 * Builds small sector graphs by hand and checks how regions, exits, the route table, doors and
 * search marks of the pathfinder behave on them. Sectors are added to locations, then joined
 * inside one location or across two; only the second kind of join creates the exit links that
 * doors and routes work with. The door tests share one layout and change a source object's doors
 * between updates, because a crossing's blocked state follows a door only when an update or a full
 * reset runs. The last test needs no graph and feeds broken location values to the checker while
 * capturing the log.
 */
#include "world/pathfinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/world/path_graph_fixture.h"
#include "tests/world/world_test_support.h"

namespace
{

// Ordered comparisons with NaN are false, so a plain range check can let it through; the cases
// below make sure it is caught explicitly.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// ---- regions ----

struct CONTAINMENT_CASE
{
    // Printed when an expectation fails, since the loop over the cases would otherwise not show
    // which row broke.
    const char* m_What;
    VECTOR3 m_Point;
    bool m_Inside;
};

TEST(PathRegionTest, ContainsIsHalfOpenAndBetweenTheSurfaceAndHeadroom)
{
    // The band over the surface is 1.75 high and open at both ends: with the surface at 0.5,
    // heights between 0.5 and 2.25 count, and neither limit does.
    PATH_LOCATION location;
    // Surface at y = 0.5 over [1, 3] x [2, 4].
    PATH_SECTOR* sector = AddLevelSector(location, 1, 2, 3, 4, 0.5f);
    const CONTAINMENT_CASE cases[] = {
        {"inside", {2, 1, 3}, true},
        {"on x0", {1, 1, 3}, true},
        {"on z0", {2, 1, 2}, true},
        {"on x1", {3, 1, 3}, false},
        {"on z1", {2, 1, 4}, false},
        {"below x0", {0.999f, 1, 3}, false},
        {"on the surface", {2, 0.5f, 3}, false},
        {"just above the surface", {2, 0.501f, 3}, true},
        {"below the surface", {2, 0.4f, 3}, false},
        {"just under the headroom", {2, 2.249f, 3}, true},
        {"at the headroom", {2, 2.25f, 3}, false},
        {"above the headroom", {2, 3.0f, 3}, false},
    };
    for (const CONTAINMENT_CASE& c : cases)
        EXPECT_EQ(sector->Contains(c.m_Point), c.m_Inside) << c.m_What;

    // The margin grows the rectangle on every side, not the height band.
    EXPECT_TRUE(sector->ContainsWithMargin({0.75f, 1, 3}, 0.25f));
    // The grown rectangle ends at x = 3.25 and z = 4.25, so 3.2 and 4.2 are inside.
    EXPECT_TRUE(sector->ContainsWithMargin({3.2f, 1, 4.2f}, 0.25f));
    // The upper edge stays exclusive after growing: 3 + 0.25 is exactly 3.25 and is refused, while
    // the lower edge 1 - 0.25 = 0.75 was accepted above.
    EXPECT_FALSE(sector->ContainsWithMargin({3.25f, 1, 3}, 0.25f));
    EXPECT_FALSE(sector->ContainsWithMargin({2, 0.5f, 3}, 0.25f));
}

TEST(PathRegionTest, CentreAndHeightPointsLieOnASlopedSurface)
{
    PATH_LOCATION location;
    PATH_SECTOR* sector = AddLevelSector(location, 0, 0, 2, 2);
    // The surface y = 0.5 x, normal pointing down.
    const float length = std::sqrt(0.25f + 1.0f);
    // Dividing by the length makes the normal a unit vector, which plane distances rely on. On the
    // plane 0.5 x - y = 0, so x = 1 gives y = 0.5.
    sector->m_Plane = PLANE(0.5f / length, -1.0f / length, 0.0f, 0.0f);

    const VECTOR3 centre = sector->GetCentrePoint();
    EXPECT_FLOAT_EQ(centre.x, 1.0f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(centre.z, 1.0f);
    // The probe's own height of 9 plays no part in the result; x = 2 alone puts the surface at y =
    // 1.
    const VECTOR3 height = sector->GetHeightPoint({2, 9, 1.5f});
    EXPECT_NEAR(height.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(height.z, 1.5f);
    // Height above is measured along the normal, not straight up: the point is 0.5 over the
    // surface vertically, which is 0.5 / 1.118, about 0.447, from the plane.
    EXPECT_NEAR(sector->GetHeightAbove({2, 1.5f, 0}), 0.5f / length, 1e-5f);

    // A link and a sub-cell stand on their owner's surface.
    PATH_SECTOR* other = AddLevelSector(location, 2, 0, 4, 2);
    PATH_SECTOR_LINK* link = LinkSectors(*sector, *other, PATH_DIRECTION_PLUS_X).first;
    // The link is a strip 0.25 wide on its owner's side of the border, x from 1.75 to 2, so its
    // middle is x = 1.875 and its height 0.9375.
    EXPECT_NEAR(link->GetCentrePoint().y, 0.5f * 1.875f, 1e-5f);
    auto subcell = std::make_unique<PATH_SUBCELL>(0.0f, 0.0f, 1.0f, 1.0f);
    subcell->m_Parent = sector;
    subcell->m_Flags = PATH_AREA_PARENT_PLANE;
    // The sub-cell has no plane set here; the flag and the parent pointer lead it to the sector's
    // plane, where its middle x = 0.5 gives 0.25.
    EXPECT_NEAR(subcell->GetCentrePoint().y, 0.25f, 1e-5f);
    EXPECT_TRUE(subcell->IsSubcell());
    EXPECT_EQ(subcell->GetSector(), sector);

    // A vertical plane has no height: the probe's middle stands for it, and
    // nothing becomes infinite.
    sector->m_Plane = PLANE(1.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_TRUE(std::isfinite(sector->GetCentrePoint().y));
}

TEST(PathRegionTest, FindersTakeTheFirstInCreationOrder)
{
    PATH_LOCATION location;
    AddLevelSector(location, 0, 0, 2, 2);
    AddLevelSector(location, 1, 0, 3, 2); // overlaps the first
    // x = 1.5 lies in both sectors, and the lower index wins; 2.5 lies only in the second.
    EXPECT_EQ(location.FindSectorAt({1.5f, 0.5f, 1}), 0);
    EXPECT_EQ(location.FindSectorAt({2.5f, 0.5f, 1}), 1);
    EXPECT_EQ(location.FindSectorAt({3.5f, 0.5f, 1}), -1);
    // Inside both rectangles but above their headroom, so neither sector is found.
    EXPECT_EQ(location.FindSectorAt({1.5f, 2.0f, 1}), -1);

    PATH_SECTOR& sector = *location.m_Sectors[0];
    // The three strips cover x from 0 to 1, 0.5 to 1.5 and 1 to 2, so neighbours overlap by half
    // and most probes have two candidates.
    for (float x0 : {0.0f, 0.5f, 1.0f})
    {
        auto subcell = std::make_unique<PATH_SUBCELL>(x0, 0.0f, x0 + 1.0f, 2.0f);
        subcell->m_Parent = &sector;
        sector.m_Subcells.push_back(std::move(subcell));
    }
    EXPECT_EQ(sector.FindSubcellAt({0.75f, 0.5f, 1}), 0);
    EXPECT_EQ(sector.FindSubcellAt({1.25f, 0.5f, 1}), 1);
    EXPECT_EQ(sector.FindSubcellAt({1.75f, 0.5f, 1}), 2);
    // The last strip's upper edge is exclusive, so its far border belongs to no sub-cell.
    EXPECT_EQ(sector.FindSubcellAt({2.0f, 0.5f, 1}), -1);
    // With the margin the last strip reaches 2.25 and the middle one only 1.75, so 2.1 matches the
    // last alone.
    EXPECT_EQ(sector.FindSubcellAtWithMargin({2.1f, 0.5f, 1}, 0.25f), 2);
    // The flag is set by hand because pushing sub-cells directly does not set it; deleting them
    // must clear the flag together with the list.
    sector.m_Flags |= PATH_AREA_SUBDIVIDED;
    sector.DeleteSubcells();
    EXPECT_TRUE(sector.m_Subcells.empty());
    EXPECT_FALSE(sector.IsSubdivided());
}

// ---- the model ----

TEST(PathfinderTest, ExitDistanceSlotsGrowPastEightExits)
{
    PATHFINDER pathfinder;
    PATH_LOCATION& hall = AddPathLocation(pathfinder, 0, 0, 40, 2);
    PATH_LOCATION& rooms = AddPathLocation(pathfinder, 0, 2, 40, 4);
    PATH_SECTOR* corridor = AddLevelSector(hall, 0, 0, 40, 2);
    // Nine rooms, each 2 wide and 4 apart, give the corridor one exit more than the eight in the
    // test's name.
    for (int i = 0; i < 9; ++i)
    {
        PATH_SECTOR* room = AddLevelSector(rooms, float(4 * i), 2, float(4 * i + 2), 4);
        LinkExit(pathfinder, *corridor, *room, PATH_DIRECTION_PLUS_Z);
    }
    ASSERT_EQ(hall.m_Exits.size(), 9u);
    EXPECT_EQ(hall.m_Exits[8]->m_ExitIndex, 8);
    // Each join adds a link in both directions, so nine joins fill route indices 0 to 17, while
    // the exit index counts within one location only.
    EXPECT_EQ(pathfinder.GetExitLinks()[17]->m_RouteIndex, 17);
    EXPECT_EQ(hall.m_Exits[8]->m_OtherLocation, &rooms);

    // Writing slot 8 first makes the array grow to nine at once; the skipped slots 0 to 7 must
    // then read as -1, the value for an unknown distance.
    EXPECT_TRUE(corridor->SetExitDistance(8, 35.5f));
    EXPECT_EQ(corridor->m_ExitDistances.size(), 9u);
    EXPECT_FLOAT_EQ(corridor->GetExitDistance(8), 35.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corridor->GetExitDistance(i), -1.0f) << i;
    // Reading outside the stored slots answers -1 instead of growing the array; only writing grows
    // it, and only for indices from 0 to below the limit.
    EXPECT_EQ(corridor->GetExitDistance(9), -1.0f);
    EXPECT_EQ(corridor->GetExitDistance(-1), -1.0f);
    EXPECT_FALSE(corridor->SetExitDistance(-1, 1.0f));
    EXPECT_FALSE(corridor->SetExitDistance(PATH_MAX_EXIT_LINKS, 1.0f));
}

TEST(PathfinderTest, RouteTableIsSquareAndRefusesAbsurdSizes)
{
    PATHFINDER pathfinder;
    EXPECT_FALSE(pathfinder.AllocateRouteTable(-1));
    EXPECT_FALSE(pathfinder.AllocateRouteTable(PATH_MAX_EXIT_LINKS + 1));
    EXPECT_EQ(pathfinder.GetRouteCount(), 0);

    ASSERT_TRUE(pathfinder.AllocateRouteTable(3));
    EXPECT_EQ(pathfinder.GetRouteCount(), 3);
    for (int l = 0; l < 3; ++l)
        for (int m = 0; m < 3; ++m)
        {
            // An assertion rather than an expectation, because the next lines dereference the
            // pointer.
            ASSERT_NE(pathfinder.GetRoute(l, m), nullptr);
            EXPECT_EQ(pathfinder.GetRoute(l, m)->m_Distance, -1.0f);
            EXPECT_EQ(pathfinder.GetRoute(l, m)->m_Next, -1);
        }
    // Only one direction is written: the entries (1, 2) and (2, 1) are separate, so the reverse
    // must still read -1.
    pathfinder.GetRoute(1, 2)->m_Distance = 4.5f;
    EXPECT_FLOAT_EQ(pathfinder.GetRouteDistance(1, 2), 4.5f);
    EXPECT_EQ(pathfinder.GetRouteDistance(2, 1), -1.0f);
    EXPECT_EQ(pathfinder.GetRoute(3, 0), nullptr);
    EXPECT_EQ(pathfinder.GetRoute(0, -1), nullptr);
    EXPECT_EQ(pathfinder.GetRouteDistance(0, 3), -1.0f);

    // A failed allocation leaves no table behind.
    EXPECT_FALSE(pathfinder.AllocateRouteTable(PATH_MAX_EXIT_LINKS + 1));
    EXPECT_EQ(pathfinder.GetRouteCount(), 0);
    EXPECT_EQ(pathfinder.GetRoute(0, 0), nullptr);
}

TEST(PathfinderTest, ClearKeepsTheLastPathAndTheRefreshLists)
{
    PATHFINDER pathfinder;
    TWO_ROOMS rooms(pathfinder);
    // Every list gets two points, so a list that was cleared can be told from one that was kept.
    for (int i = 0; i < PATH_DEBUG_LIST_COUNT; ++i)
    {
        pathfinder.GetDebugList(i).Append({float(i), 0, 0});
        pathfinder.GetDebugList(i).Append({float(i), 1, 0});
    }
    pathfinder.GetLastPath().Append({1, 2, 3});
    pathfinder.SetDebugMode(4);

    pathfinder.Clear();
    EXPECT_EQ(pathfinder.GetLocationCount(), 0);
    EXPECT_TRUE(pathfinder.GetExitLinks().empty());
    EXPECT_EQ(pathfinder.GetRouteCount(), 0);
    // The generation lists occupy the lowest indices and describe the graph being dropped; the two
    // sub-cell lists checked next keep their points.
    for (int i = 0; i < PATH_DEBUG_GENERATION_LISTS; ++i)
        EXPECT_EQ(pathfinder.GetDebugList(i).GetCount(), 0) << i;
    EXPECT_EQ(pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_OUTLINES).GetCount(), 2);
    EXPECT_EQ(pathfinder.GetDebugList(PATH_DEBUG_SUBCELL_CROSSINGS).GetCount(), 2);
    EXPECT_EQ(pathfinder.GetLastPath().GetCount(), 1);
    EXPECT_EQ(pathfinder.GetDebugMode(), 4);

    // An unsupported mode turns into 0 instead of being stored or ignored, which would have left
    // 4.
    pathfinder.SetDebugMode(7);
    EXPECT_EQ(pathfinder.GetDebugMode(), 0);
}

TEST(PathfinderTest, SubcellsWithCarriedLinksGoWithTheirSectors)
{
    // The sanitizer watches the order of deletion: carried links share twins
    // with the neighbour's links.
    PATHFINDER pathfinder;
    // No expectation covers the deletion itself: it happens when the pathfinder goes out of scope
    // at the end of the test.
    TWO_ROOMS rooms(pathfinder);
    PATH_SECTOR& middle = *rooms.m_Middle;
    auto subcell = std::make_unique<PATH_SUBCELL>(3.0f, 0.0f, 4.0f, 2.0f);
    subcell->m_Parent = &middle;
    subcell->m_Flags = PATH_AREA_PARENT_PLANE;
    auto carried = std::make_unique<PATH_SECTOR_LINK>(3.75f, 0.0f, 4.0f, 2.0f);
    carried->m_Flags = rooms.m_Out->m_Flags | PATH_LINK_CARRIED;
    carried->m_Other = rooms.m_Out->m_Other;
    // The carried link points at the same twin as the original, but the twin is not pointed back
    // at it. Deletion therefore meets two links naming one twin.
    carried->m_Twin = rooms.m_Out->m_Twin;
    subcell->AddLink(std::move(carried));
    middle.m_Subcells.push_back(std::move(subcell));
    middle.m_Flags |= PATH_AREA_SUBDIVIDED;
    // Adding a link sets its owner, and that pointer stays valid after the sub-cell is moved into
    // the list because only the unique_ptr moves.
    EXPECT_EQ(middle.m_Subcells[0]->m_Links[0]->m_Owner, middle.m_Subcells[0].get());
    // Addresses are compared: link, sub-cell and sector must share one plane object, not equal
    // copies.
    EXPECT_EQ(&middle.m_Subcells[0]->m_Links[0]->GetPlane(), &middle.m_Plane);
}

TEST(PathfinderTest, LocationsAreFoundByTheSourceOrByTheirBounds)
{
    PATHFINDER pathfinder;
    TWO_ROOMS rooms(pathfinder);
    EXPECT_EQ(pathfinder.FindLocationIndexAt({1, 0.5f, 1}), 0);
    EXPECT_EQ(pathfinder.FindLocationIndexAt({4, 0.5f, 1}), 1);
    EXPECT_EQ(pathfinder.FindLocationIndexAt({9, 0.5f, 1}), -1);
    EXPECT_EQ(pathfinder.FindSectorAt({3, 0.5f, 1}), rooms.m_Middle);
    EXPECT_EQ(pathfinder.FindSectorAt({3, 2.5f, 1}), nullptr);
    EXPECT_EQ(pathfinder.GetLocation(2), nullptr);
    EXPECT_EQ(pathfinder.GetLocation(-1), nullptr);
    EXPECT_EQ(pathfinder.GetLocation(1)->m_Index, 1);

    // The game's answer comes first; one it cannot give falls back.
    class ANSWERING_SOURCE : public PLAIN_PATH_SOURCE
    {
    public:
        // Only locations 0 and 1 exist, so 7 stands for an answer the pathfinder cannot use.
        int GetLocationIndexAt(const VECTOR3& point) const override { return point.y > 5 ? 7 : 1; }
    } source;
    pathfinder.SetSource(&source);
    // The point lies within the bounds of location 0, yet the source's answer of 1 wins.
    EXPECT_EQ(pathfinder.FindLocationIndexAt({1, 0.5f, 1}), 1);
    // The source answers 7 here, so the bounds decide and give 0.
    EXPECT_EQ(pathfinder.FindLocationIndexAt({1, 6.0f, 1}), 0);
    EXPECT_EQ(pathfinder.GetFrameStamp(), 1u);
    pathfinder.SetSource(nullptr);
    EXPECT_EQ(pathfinder.GetFrameStamp(), 0u);
}

// Room 0 is split along z at the doorway side, so two exit crossings lie
// within 1 m of a door at (4, 0, 1).
struct TWO_DOORWAYS
{
    // The order of creation matters: tests take the south sector as index 0 and expect the
    // southern exit to be found first.
    explicit TWO_DOORWAYS(PATHFINDER& pathfinder)
    {
        PATH_LOCATION& room0 = AddPathLocation(pathfinder, 0, 0, 4, 2);
        PATH_LOCATION& room1 = AddPathLocation(pathfinder, 4, 0, 8, 2);
        PATH_SECTOR* south = AddLevelSector(room0, 2, 0, 4, 1);
        PATH_SECTOR* north = AddLevelSector(room0, 2, 1, 4, 2);
        m_Inner = LinkSectors(*south, *north, PATH_DIRECTION_PLUS_Z).first;
        PATH_SECTOR* eastSouth = AddLevelSector(room1, 4, 0, 8, 1);
        PATH_SECTOR* eastNorth = AddLevelSector(room1, 4, 1, 8, 2);
        m_First = LinkExit(pathfinder, *south, *eastSouth, PATH_DIRECTION_PLUS_X).first;
        m_Second = LinkExit(pathfinder, *north, *eastNorth, PATH_DIRECTION_PLUS_X).first;
    }
    PATH_SECTOR_LINK* m_Inner = nullptr;
    PATH_EXIT_LINK* m_First = nullptr;
    PATH_EXIT_LINK* m_Second = nullptr;
};

// The door stands at z = 1, the border between both exits, so they are equally far away and
// creation order decides.
TEST(PathfinderTest, ADoorActsOnTheFirstExitWithinReachAndItsTwin)
{
    PATHFINDER pathfinder;
    TWO_DOORWAYS doorways(pathfinder);
    PLAIN_PATH_SOURCE source;
    pathfinder.SetSource(&source);
    source.m_Doors.push_back({{4, 0, 1}, {3.9f, 0, 0.5f}, {4.1f, 2, 1.5f}, false});

    // Nothing is blocked until crossings are updated.
    EXPECT_FALSE(doorways.m_First->IsBlocked());
    pathfinder.UpdateDoorCrossings();
    EXPECT_TRUE(doorways.m_First->IsBlocked());
    EXPECT_TRUE(doorways.m_First->m_Twin->IsBlocked());
    EXPECT_FALSE(doorways.m_Second->IsBlocked());
    EXPECT_FALSE(doorways.m_Second->m_Twin->IsBlocked());

    // Opening (or opening in progress) unblocks at once; closing blocks again.
    source.m_Doors[0].m_Open = true;
    // Changing the door's state has no effect by itself; the update reads it from the source
    // again.
    pathfinder.UpdateDoorCrossings();
    EXPECT_FALSE(doorways.m_First->IsBlocked());
    EXPECT_FALSE(doorways.m_First->m_Twin->IsBlocked());
    source.m_Doors[0].m_Open = false;
    pathfinder.UpdateDoorCrossings();
    EXPECT_TRUE(doorways.m_First->IsBlocked());
}

TEST(PathfinderTest, DoorsOutOfReachOrInsideALocationBlockNothing)
{
    PATHFINDER pathfinder;
    TWO_DOORWAYS doorways(pathfinder);
    PLAIN_PATH_SOURCE source;
    pathfinder.SetSource(&source);
    // Far from every exit, right on the inner crossing, and broken data.
    source.m_Doors.push_back({{4, 0, 4}, {}, {}, false});
    // The inner crossing joins two sectors of one location and is not an exit link, so a door
    // standing on it must leave it open.
    source.m_Doors.push_back({{3, 0, 1}, {}, {}, false});
    source.m_Doors.push_back({{NOT_A_NUMBER, 0, 1}, {}, {}, false});
    pathfinder.UpdateDoorCrossings();
    for (const PATH_EXIT_LINK* exit : pathfinder.GetExitLinks())
        EXPECT_FALSE(exit->IsBlocked());
    EXPECT_FALSE(doorways.m_Inner->IsBlocked());
}

TEST(PathfinderTest, ResetSearchMarksClearsTheSearchAndPutsDoorsBack)
{
    PATHFINDER pathfinder;
    TWO_DOORWAYS doorways(pathfinder);
    PLAIN_PATH_SOURCE source;
    pathfinder.SetSource(&source);
    // The door's box is left empty: its position alone is enough to match it with an exit.
    source.m_Doors.push_back({{4, 0, 1}, {}, {}, false});

    PATH_LOCATION& room0 = *pathfinder.GetLocation(0);
    PATH_SECTOR& south = *room0.m_Sectors[0];
    room0.m_Flags = 0x7f;
    // Two lasting properties mixed with the two marks a search leaves; a reset must strip only the
    // latter.
    south.m_Flags = PATH_AREA_REFRESHABLE | PATH_AREA_SUBDIVIDED | PATH_AREA_CLOSED | PATH_AREA_OPEN;
    auto subcell = std::make_unique<PATH_SUBCELL>(2.0f, 0.0f, 3.0f, 1.0f);
    subcell->m_Parent = &south;
    subcell->m_Flags = PATH_AREA_PARENT_PLANE | PATH_AREA_CLOSED | PATH_AREA_OPEN;
    auto subcellLink = std::make_unique<PATH_SECTOR_LINK>(2.75f, 0.0f, 3.0f, 1.0f);
    subcellLink->m_Flags = PATH_DIRECTION_PLUS_X | PATH_LINK_BLOCKED;
    // The raw pointer is kept because ownership moves into the sub-cell here.
    PATH_SECTOR_LINK* inSubcell = subcell->AddLink(std::move(subcellLink));
    south.m_Subcells.push_back(std::move(subcell));
    doorways.m_Inner->m_Flags |= PATH_LINK_BLOCKED;
    doorways.m_Second->SetBlocked(true);

    // Only the chosen steps run.
    pathfinder.ResetSearchMarks(PATH_RESET_SECTOR_FLAGS);
    EXPECT_EQ(south.m_Flags, PATH_AREA_REFRESHABLE | PATH_AREA_SUBDIVIDED);
    EXPECT_EQ(room0.m_Flags, 0x7f);
    EXPECT_TRUE(doorways.m_Inner->IsBlocked());
    EXPECT_TRUE(doorways.m_Second->IsBlocked());
    EXPECT_FALSE(doorways.m_First->IsBlocked()) << "no door update on a partial reset";

    // Without an argument every step runs. The doors must be applied after the links are
    // unblocked, or the closed door's block would be wiped again.
    pathfinder.ResetSearchMarks();
    // Only the low four bits are search marks: 0x7f loses 0x0f and keeps 0x70.
    EXPECT_EQ(room0.m_Flags, 0x70);
    EXPECT_EQ(south.m_Subcells[0]->m_Flags, PATH_AREA_PARENT_PLANE);
    EXPECT_FALSE(inSubcell->IsBlocked());
    EXPECT_FALSE(doorways.m_Inner->IsBlocked());
    // This block was set by hand with no door behind it, as the door acts on the first exit, so
    // nothing restores it.
    EXPECT_FALSE(doorways.m_Second->IsBlocked());
    EXPECT_TRUE(doorways.m_First->IsBlocked()) << "the closed door blocks its crossing again";
}

// ---- location values ----

TEST(PathLocationInfoTest, BrokenValuesBecomeDefaultsOrRefuseTheLocation)
{
    struct CASE
    {
        const char* m_What;
        // A plain function pointer suffices because the lambdas below capture nothing.
        void (*m_Break)(PATH_LOCATION_INFO&);
        bool m_Accepted;
        const char* m_Message; // a part of the trace text
    };
    const CASE cases[] = {
        {"sound", [](PATH_LOCATION_INFO&) {}, true, ""},
        {"NaN walkable dot", [](PATH_LOCATION_INFO& i) { i.m_WalkableDot = NOT_A_NUMBER; }, true, "PF_WalkableDot"},
        {"infinite width scale", [](PATH_LOCATION_INFO& i) { i.m_CellWidthScale = INFINITE; }, true,
         "PF_CellWidthScale"},
        {"absurd cell height", [](PATH_LOCATION_INFO& i) { i.m_CellHeight = 1e30f; }, true, "PF_CellHeight"},
        {"negative width scale", [](PATH_LOCATION_INFO& i) { i.m_CellWidthScale = -2.0f; }, true,
         "PF_CellWidthScale"},
        {"cell height at the step", [](PATH_LOCATION_INFO& i) { i.m_CellHeight = i.m_MaxStep; }, false,
         "\"PF_CellHeight\" (0.25) is not above \"PF_MaxStep\""},
        {"NaN step, then too tall",
         [](PATH_LOCATION_INFO& i) {
             // The step must be repaired before the two values are compared, since a comparison
             // with NaN could not refuse anything. The default 0.25 replaces it, and a cell height
             // of 0.1 is not above that.
             i.m_MaxStep = NOT_A_NUMBER;
             i.m_CellHeight = 0.1f;
         },
         false, "PF_MaxStep"},
        {"NaN box", [](PATH_LOCATION_INFO& i) { i.m_BoxMax.x = NOT_A_NUMBER; }, false, "bounding box"},
        {"far box", [](PATH_LOCATION_INFO& i) { i.m_BoxMin.z = -2e6f; }, false, "bounding box"},
        {"inverted box", [](PATH_LOCATION_INFO& i) { i.m_BoxMax.x = i.m_BoxMin.x - 1; }, false, "inverted"},
        {"huge grid", [](PATH_LOCATION_INFO& i) { i.m_BoxMax = {5000, 1, 5000}; }, false, "too large"},
    };
    for (const CASE& c : cases)
    {
        // Each case starts from fresh values, because both the breaking function and the check
        // modify them.
        PATH_LOCATION_INFO info;
        info.m_Name = "Cellar";
        info.m_BoxMin = {-6, 0, -6};
        info.m_BoxMax = {0, 3, 0};
        c.m_Break(info);
        // Created inside the loop so that it holds the messages of this case only.
        LOG_CAPTURE log;
        EXPECT_EQ(CheckPathLocationInfo(info), c.m_Accepted) << c.m_What;
        EXPECT_NE(log.m_Text.find(c.m_Message), std::string::npos) << c.m_What << ": " << log.m_Text;
        if (*c.m_Message)
        {
            EXPECT_NE(log.m_Text.find("Cellar"), std::string::npos) << c.m_What;
        }
        // Holds for refused locations too: these values are usable whether or not the location is
        // accepted.
        EXPECT_TRUE(std::isfinite(info.m_WalkableDot) && info.m_CellWidthScale > 0.0f &&
                    info.m_CellHeight <= 1000.0f)
            << c.m_What;
    }

    PATH_LOCATION_INFO info;
    info.m_MaxSector = -3;
    info.m_BoxMax = {4, 1, 4};
    EXPECT_TRUE(CheckPathLocationInfo(info));
    // A sector limit below 1 is raised to 1 and does not refuse the location.
    EXPECT_EQ(info.m_MaxSector, 1);
}

} // namespace
