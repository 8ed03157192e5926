#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly_outline.h"
#include "worldcompiler/tile_records.h"

namespace
{

const char* const LEAK_LINE = "LEAK ERROR - world is not enclosed or has a small gap..\n";
const char* const SNAP_LINE =
    "please make sure that structural brushes (especially worldboxes) use SNAP-TO-GRID\n";
const char* const LAST_LEAF_LINE = "LEAK ERROR - last OK leaf in leak chain had centroid";
const char* const OUTSIDE_LINE = "LEAK ERROR - initial leaf was outside world.\n";

class LEAF_PORTALS : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCompilerPlanes();
        m_SavedSettings = GetCompileParameters().m_Settings;
        SetWorldExtent(1000.0f);
        m_Settings.m_PortalSwitch = 1;
        SetLogMessageHook([this](const char* text) { m_Log.push_back(text); });
    }
    void TearDown() override
    {
        SetLogMessageHook({});
        GetCompileParameters().m_Settings = m_SavedSettings;
        ClearCompilerPlanes();
    }

    // A rectangle at `position` on `axis` spanning [lowU, highU] x [lowV, highV]
    // on the other two axes (in cyclic order), facing +axis or -axis.
    void Rect(int axis, float position, float lowU, float highU, float lowV, float highV, bool positive)
    {
        VECTOR3 points[4];
        GetAxisRectangle(axis, position, lowU, highU, lowV, highV, !positive, points);
        auto polygon = std::make_unique<POLY>();
        ASSERT_TRUE(polygon->SetPoints(points));
        ASSERT_GE(FindPolyPlane(*polygon), 0);
        m_Polygons.Append(polygon.get());
        m_Owned.Append(polygon.release());
    }

    // A room [-10, 10]^3 inside walls one unit thick: the inner faces look into
    // the room, the outer ones out into the world. With a hole, a 4 x 4 tunnel
    // runs through the +x wall.
    void AddShell(bool hole)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            Rect(axis, -10, -10, 10, -10, 10, true);
            Rect(axis, -11, -11, 11, -11, 11, false);
            if (axis == 0 && hole)
                continue;
            Rect(axis, 10, -10, 10, -10, 10, false);
            Rect(axis, 11, -11, 11, -11, 11, true);
        }
        if (!hole)
            return;
        // The inner face looks into the room, the outer one out.
        for (float e : {10.0f, 11.0f})
        {
            const bool out = e == 11.0f;
            Rect(0, e, -e, -2, -e, e, out);
            Rect(0, e, 2, e, -e, e, out);
            Rect(0, e, -2, 2, -e, -2, out);
            Rect(0, e, -2, 2, 2, e, out);
        }
        Rect(1, -2, -2, 2, 10, 11, true);
        Rect(1, 2, -2, 2, 10, 11, false);
        Rect(2, -2, 10, 11, -2, 2, true);
        Rect(2, 2, 10, 11, -2, 2, false);
    }

    void BuildWithPortals()
    {
        POINTER_ARRAY<POLY> list(m_Polygons);
        m_Root = BuildBspTree(list, nullptr, true, false);
        ASSERT_TRUE(m_Root);
        CollectLeaves(m_Root.get(), m_Leaves);
        ASSERT_TRUE(BuildLeafPortals(m_Root.get(), m_Leaves, false, true, m_Settings));
    }

    int CountLog(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : m_Log)
            count += line.find(text) != std::string::npos;
        return count;
    }

    // Portal corners at or beyond the leak threshold in the leaves the flood reached.
    int CountOuterCornersReached() const
    {
        const float threshold = 0.707f * GetWorldExtent();
        int count = 0;
        for (const BSP_LEAF* leaf : m_Leaves)
            if (leaf->m_Flags & BSP_NODE_VISITED)
                for (const auto& portal : leaf->m_Portals)
                    for (const VECTOR3& p : portal->GetPoints())
                        count += std::fabs(p.x) >= threshold || std::fabs(p.y) >= threshold ||
                                 std::fabs(p.z) >= threshold;
        return count;
    }

    SCENE_COMPILE_SETTINGS m_Settings;
    SCENE_COMPILE_SETTINGS m_SavedSettings;
    OWNING_POINTER_ARRAY<POLY> m_Owned;
    POINTER_ARRAY<POLY> m_Polygons;
    std::unique_ptr<BSP_NODE> m_Root;
    std::vector<BSP_LEAF*> m_Leaves;
    std::vector<std::string> m_Log;
};

TEST_F(LEAF_PORTALS, HullOfAClosedBoxIsItsSixWalls)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        Rect(axis, -10, -10, 10, -10, 10, true);
        Rect(axis, 10, -10, 10, -10, 10, false);
    }
    POINTER_ARRAY<POLY> list(m_Polygons);
    m_Root = BuildBspTree(list, nullptr, true, false);
    BSP_LEAF* room = FindLeaf(m_Root.get(), VECTOR3(0, 0, 0));
    ASSERT_TRUE(room && !room->IsSolid());
    std::vector<PLANE> planes;
    std::vector<std::unique_ptr<BSP_PORTAL>> faces;
    ASSERT_TRUE(BuildLeafHull(room, &planes, &faces, false));
    EXPECT_EQ(planes.size(), 6u);
    ASSERT_EQ(faces.size(), 6u);
    for (const auto& face : faces)
    {
        EXPECT_EQ(face->GetCount(), 4);
        EXPECT_EQ(face->m_Neighbour, nullptr);
        for (const VECTOR3& p : face->GetPoints())
        {
            EXPECT_NEAR(std::fabs(p.x), 10.0f, 1e-3f);
            EXPECT_NEAR(std::fabs(p.y), 10.0f, 1e-3f);
            EXPECT_NEAR(std::fabs(p.z), 10.0f, 1e-3f);
            // Every plane has the room in front of it.
            EXPECT_GT(face->m_Plane.DistanceTo(VECTOR3(0, 0, 0)), 0.0f);
        }
    }
    EXPECT_NEAR(room->m_Centroid.x, 0.0f, 1e-3f);
    EXPECT_NEAR(room->m_Centroid.y, 0.0f, 1e-3f);
    EXPECT_NEAR(room->m_Centroid.z, 0.0f, 1e-3f);
    EXPECT_EQ(room->m_BoxMin, VECTOR3(-11, -11, -11));
    EXPECT_EQ(room->m_BoxMax, VECTOR3(11, 11, 11));
    EXPECT_EQ(CountLog("ERROR"), 0);

    // Solid leaves have no hull, and a hull needs somewhere to put its planes.
    EXPECT_FALSE(BuildLeafHull(FindLeaf(m_Root.get(), VECTOR3(20, 0, 0)), &planes, &faces, false));
    EXPECT_FALSE(BuildLeafHull(room, nullptr, nullptr, false));
    EXPECT_TRUE(BuildLeafHull(room, &planes, nullptr, false));
}

TEST_F(LEAF_PORTALS, OuterFacesCanBeSkipped)
{
    // Open space above one floor reaches the edge of the world on every side.
    Rect(2, 0, -4, 4, -4, 4, true);
    POINTER_ARRAY<POLY> list(m_Polygons);
    m_Root = BuildBspTree(list, nullptr, true, false);
    auto* above = static_cast<BSP_LEAF*>(m_Root->GetFront());
    for (bool skip : {false, true})
    {
        std::vector<PLANE> planes;
        std::vector<std::unique_ptr<BSP_PORTAL>> faces;
        ASSERT_TRUE(BuildLeafHull(above, &planes, &faces, skip));
        EXPECT_EQ(planes.size(), 1u);
        ASSERT_EQ(faces.size(), skip ? 0u : 1u);
        if (!skip)
            for (const VECTOR3& p : faces[0]->GetPoints())
            {
                EXPECT_NEAR(std::fabs(p.x), 1000.0f, 0.01f);
                EXPECT_NEAR(std::fabs(p.y), 1000.0f, 0.01f);
            }
    }
}

TEST_F(LEAF_PORTALS, ClosedRoomHasNoLeak)
{
    AddShell(false);
    BuildWithPortals();
    int portals = 0;
    for (const BSP_LEAF* leaf : m_Leaves)
    {
        EXPECT_TRUE(leaf->m_BoundingPlanes.empty());
        if (leaf->IsSolid())
        {
            EXPECT_TRUE(leaf->m_Portals.empty());
            continue;
        }
        std::set<const BSP_LEAF*> neighbours;
        for (const auto& portal : leaf->m_Portals)
        {
            ++portals;
            EXPECT_TRUE(portal->m_Flags & PORTAL_FLAG_LINKED);
            EXPECT_GE(portal->GetCount(), 3);
            // Joined to an empty neighbour, once, through a twin going back.
            ASSERT_TRUE(portal->m_Neighbour);
            EXPECT_FALSE(portal->m_Neighbour->IsSolid());
            EXPECT_TRUE(neighbours.insert(portal->m_Neighbour).second);
            ASSERT_TRUE(portal->m_Twin);
            EXPECT_EQ(portal->m_Twin->m_Twin, portal.get());
            EXPECT_EQ(portal->m_Twin->m_Neighbour, leaf);
            EXPECT_EQ(portal->m_Twin->m_Plane.d, -portal->m_Plane.d);
            EXPECT_EQ(portal->m_Twin->GetCount(), portal->GetCount());
        }
    }
    // The world around the walls is in pieces joined to each other.
    EXPECT_GT(portals, 0);
    BSP_LEAF* room = FindLeaf(m_Root.get(), VECTOR3(1, 2, 3));
    ASSERT_TRUE(room && !room->IsSolid());
    EXPECT_TRUE(room->m_Portals.empty());

    m_Log.clear();
    EXPECT_TRUE(LeakTest(m_Root.get(), VECTOR3(1, 2, 3)));
    EXPECT_TRUE(m_Log.empty());
    // Run twice: the marks of the first flood do not stop the second.
    EXPECT_FALSE(LeakTest(m_Root.get(), VECTOR3(500, 0, 0)));
    EXPECT_FALSE(LeakTest(m_Root.get(), VECTOR3(500, 0, 0)));
    EXPECT_FALSE(LeakTest(nullptr, VECTOR3(0, 0, 0)));

    // Without the portal switch the leaves keep no faces at all.
    m_Settings.m_PortalSwitch = 0;
    ASSERT_TRUE(BuildLeafPortals(m_Root.get(), m_Leaves, true, true, m_Settings));
    for (const BSP_LEAF* leaf : m_Leaves)
    {
        EXPECT_TRUE(leaf->m_Portals.empty());
        // Kept this time (planes cut off by nearer ones may stay too).
        if (leaf == room)
        {
            EXPECT_GE(leaf->m_BoundingPlanes.size(), 6u);
        }
    }
}

TEST_F(LEAF_PORTALS, HoleInAWallLeaksPerOuterCorner)
{
    AddShell(true);
    BuildWithPortals();
    for (uint8_t verbose : {uint8_t(0), uint8_t(1)})
    {
        GetCompileParameters().m_Settings.m_Verbose = verbose;
        m_Log.clear();
        EXPECT_FALSE(LeakTest(m_Root.get(), VECTOR3(0, 0, 0)));
        const int corners = CountOuterCornersReached();
        EXPECT_GT(corners, 0);
        EXPECT_EQ(CountLog(LEAK_LINE), corners);
        EXPECT_EQ(CountLog(LAST_LEAF_LINE), corners);
        EXPECT_EQ(CountLog(SNAP_LINE), verbose ? corners : 0);
        EXPECT_EQ(CountLog(OUTSIDE_LINE), 0);
    }
    // The flood went out through the tunnel.
    EXPECT_TRUE(FindLeaf(m_Root.get(), VECTOR3(10.5f, 0, 0))->m_Flags & BSP_NODE_VISITED);
}

TEST_F(LEAF_PORTALS, StartOutsideTheWorldSaysSo)
{
    AddShell(true);
    BuildWithPortals();
    GetCompileParameters().m_Settings.m_Verbose = 0;
    m_Log.clear();
    EXPECT_FALSE(LeakTest(m_Root.get(), VECTOR3(500, 0, 0)));
    ASSERT_GE(m_Log.size(), 2u);
    EXPECT_EQ(m_Log[0], LEAK_LINE);
    EXPECT_EQ(m_Log[1], OUTSIDE_LINE);
}

TEST_F(LEAF_PORTALS, PortalIsTheOverlapOfOppositeFaces)
{
    // A's face on z = 0 looks up into A over x in [0, 1]; B's looks down into
    // B over x in [from, to]. Both span y in [0, 1].
    struct CASE
    {
        float m_From, m_To;
        bool m_Flip; // B's face looks the same way as A's
        bool m_Portal;
        float m_Area;
    } cases[] = {
        {0.5f, 1.5f, false, true, 0.5f},
        {-1.0f, 2.0f, false, true, 1.0f},
        {1.0f, 2.0f, false, false, 0.0f}, // an edge in common, no area
        {1.5f, 2.0f, false, false, 0.0f},
        {0.5f, 1.5f, true, false, 0.0f},
    };
    for (const CASE& c : cases)
    {
        BSP_LEAF a(false), b(false);
        auto r = std::make_unique<BSP_PORTAL>();
        const VECTOR3 up[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        r->SetPoints(up);
        r->m_Plane = PLANE(0, 0, 1, 0);
        a.m_Portals.push_back(std::move(r));
        auto f = std::make_unique<BSP_PORTAL>();
        const VECTOR3 down[4] = {{c.m_From, 1, 0}, {c.m_To, 1, 0}, {c.m_To, 0, 0}, {c.m_From, 0, 0}};
        f->SetPoints(down);
        f->m_Plane = c.m_Flip ? PLANE(0, 0, 1, 0) : PLANE(0, 0, -1, 0);
        b.m_Portals.push_back(std::move(f));

        EXPECT_EQ(MakePortal(&a, 0, &b), c.m_Portal) << c.m_From;
        ASSERT_EQ(a.m_Portals.size(), c.m_Portal ? 2u : 1u);
        ASSERT_EQ(b.m_Portals.size(), c.m_Portal ? 2u : 1u);
        if (!c.m_Portal)
            continue;
        const BSP_PORTAL& portal = *a.m_Portals[1];
        const BSP_PORTAL& twin = *b.m_Portals[1];
        EXPECT_NEAR(PolyArea(portal), c.m_Area, 1e-4f);
        EXPECT_TRUE(portal.m_Flags & PORTAL_FLAG_LINKED);
        EXPECT_TRUE(twin.m_Flags & PORTAL_FLAG_LINKED);
        EXPECT_EQ(portal.m_Neighbour, &b);
        EXPECT_EQ(twin.m_Neighbour, &a);
        EXPECT_EQ(portal.m_Twin, &twin);
        EXPECT_EQ(twin.m_Twin, &portal);
        EXPECT_EQ(portal.m_Plane, PLANE(0, 0, 1, 0));
        EXPECT_EQ(twin.m_Plane, PLANE(0, 0, -1, 0));
        ASSERT_EQ(twin.GetCount(), portal.GetCount());
        for (int i = 0; i < portal.GetCount(); ++i)
            EXPECT_EQ(twin[i], portal[portal.GetCount() - 1 - i]);
    }
}

TEST_F(LEAF_PORTALS, LeavesAcrossAFaceLookBack)
{
    BSP_LEAF own(false), across(false), sameWay(false), far(false);
    auto face = [](BSP_LEAF& leaf, const PLANE& plane, float z) {
        auto f = std::make_unique<BSP_PORTAL>();
        const VECTOR3 square[4] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
        f->SetPoints(square);
        f->m_Plane = plane;
        leaf.m_Portals.push_back(std::move(f));
    };
    const PLANE up(0, 0, 1, 0), down(0, 0, -1, 0);
    // Boxes below the face (across it), the far one on the face's side.
    for (BSP_LEAF* leaf : {&own, &across, &sameWay})
    {
        leaf->m_BoxMin = VECTOR3(0, 0, -2);
        leaf->m_BoxMax = VECTOR3(1, 1, 0);
    }
    far.m_BoxMin = VECTOR3(0, 0, 1);
    far.m_BoxMax = VECTOR3(1, 1, 2);
    face(own, down, 0);
    face(across, down, 0);
    face(sameWay, up, 0);
    face(far, down, 0);
    std::vector<BSP_LEAF*> out;
    FindLeavesAcrossFace({&own, &across, &sameWay, &far}, out, up, &own);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], &across);
}

} // namespace
