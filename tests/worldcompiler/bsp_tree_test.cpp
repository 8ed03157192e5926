#include "worldcompiler/bsp_tree.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/memory_stream.h"
#include "worldcompiler/bsp_writer.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly_outline.h"

namespace
{

// Runs the work on a thread whose stack is far smaller than a call per tree
// level would need.
void RunOnSmallStack(std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class BSP_TREE : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCompilerPlanes();
        m_SavedSettings = GetCompileParameters().m_Settings;
        SetWorldExtent(1000.0f);
        SetKeepSolidPolygons(true);
        SetLogMessageHook([this](const char* text) { m_Log.push_back(text); });
    }
    void TearDown() override
    {
        SetLogMessageHook({});
        GetCompileParameters().m_Settings = m_SavedSettings;
        SetKeepSolidPolygons(true);
        ClearCompilerPlanes();
    }

    // A polygon on its own plane, owned by the fixture.
    POLY* Polygon(std::vector<VECTOR3> points, uint32_t flags = 0)
    {
        auto polygon = std::make_unique<POLY>();
        polygon->m_Flags |= flags;
        EXPECT_TRUE(polygon->SetPoints(points));
        EXPECT_GE(FindPolyPlane(*polygon), 0);
        m_Owned.Append(polygon.get());
        return polygon.release();
    }

    // A rectangle at `position` on `axis`, spanning [lowU, highU] x [lowV, highV]
    // on the two other axes (in cyclic order), facing +axis or -axis.
    POLY* AxisQuad(int axis, float position, float lowU, float highU, float lowV, float highV, bool positive,
                   uint32_t flags = 0)
    {
        VECTOR3 corners[4];
        GetAxisRectangle(axis, position, lowU, highU, lowV, highV, !positive, corners);
        const std::vector<VECTOR3> points(std::begin(corners), std::end(corners));
        return Polygon(points, flags);
    }

    // The six inward faces of the cube [-half, half]^3.
    void AddBox(POINTER_ARRAY<POLY>& list, float half)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            list.Append(AxisQuad(axis, -half, -half, half, -half, half, true));
            list.Append(AxisQuad(axis, half, -half, half, -half, half, false));
        }
    }

    int CountLog(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : m_Log)
            count += line.find(text) != std::string::npos;
        return count;
    }

    OWNING_POINTER_ARRAY<POLY> m_Owned;
    std::vector<std::string> m_Log;
    SCENE_COMPILE_SETTINGS m_SavedSettings;
};

TEST_F(BSP_TREE, ClosedBoxIsAChainOfSixNodesWithOneEmptyLeaf)
{
    for (bool heuristic : {true, false})
    {
        ClearCompilerPlanes();
        POINTER_ARRAY<POLY> polygons;
        AddBox(polygons, 5.0f);
        POINTER_ARRAY<POLY> all(polygons);
        POINTER_ARRAY<POLY> used;
        std::unique_ptr<BSP_NODE> root = BuildBspTree(polygons, &used, heuristic, false);
        ASSERT_TRUE(root);
        EXPECT_TRUE(polygons.IsEmpty());
        // Every face but the root's went down a side; nothing was split.
        EXPECT_EQ(used.GetCount(), 5);
        const BSP_COUNTERS& counters = GetBspCounters();
        EXPECT_EQ(counters.m_InternalNodes, 6);
        EXPECT_EQ(counters.m_SolidLeaves, 6);
        EXPECT_EQ(counters.m_NonSolidLeaves, 1);

        // Each face in list order, a solid leaf behind it, the room in front of the last.
        const BSP_NODE* node = root.get();
        for (int i = 0; i < 6; ++i)
        {
            ASSERT_FALSE(node->IsLeaf());
            EXPECT_EQ(node->m_PlaneIndex, all[i]->m_PlaneIndex);
            ASSERT_TRUE(node->GetBack() && node->GetBack()->IsSolid());
            EXPECT_EQ(node->GetBack()->m_Parent, node);
            EXPECT_EQ(node->GetBack()->m_PlaneIndex, node->m_PlaneIndex);
            node = node->GetFront();
        }
        ASSERT_TRUE(node->IsLeaf());
        EXPECT_FALSE(node->IsSolid());
        // The empty leaf sits just in front of the last splitter.
        const auto* room = static_cast<const BSP_LEAF*>(node);
        EXPECT_NEAR(room->m_Centroid.z, 5.0f - 0.0001f, 1e-6f);
        EXPECT_EQ(room->m_Cluster, -1);

        EXPECT_EQ(FindLeaf(root.get(), VECTOR3(1, 2, 3)), room);
        EXPECT_TRUE(FindLeaf(root.get(), VECTOR3(6, 0, 0))->IsSolid());
        m_Log.clear();
        EXPECT_TRUE(ValidateBspTree(root.get(), all));
        EXPECT_TRUE(m_Log.empty());

        const BSP_MEASURE measure = MeasureBspTree(root.get());
        EXPECT_EQ(measure.m_InternalNodes, 6);
        EXPECT_EQ(measure.m_Leaves, 7);
        EXPECT_EQ(measure.m_Bytes, 6 * 18 + 7 * 28);
        std::vector<int32_t> planes;
        CollectNodePlanes(root.get(), planes);
        ASSERT_EQ(planes.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(planes[size_t(i)], all[i]->m_PlaneIndex);
        std::vector<BSP_LEAF*> leaves;
        CollectLeaves(root.get(), leaves);
        ASSERT_EQ(leaves.size(), 7u);
        // Front subtrees first: the room is reached before the first solid leaf.
        EXPECT_EQ(leaves[0]->m_Parent->m_Parent, room->m_Parent->m_Parent);
        EXPECT_EQ(leaves.back(), root->GetBack());
        DeleteBspTree(std::move(root), true);
    }
}

TEST_F(BSP_TREE, ValidationReportsFacesTurnedTheWrongWay)
{
    POINTER_ARRAY<POLY> polygons;
    AddBox(polygons, 5.0f);
    POINTER_ARRAY<POLY> all(polygons);
    auto root = BuildBspTree(polygons, nullptr, true, false);
    // Faces floating in the room have empty space behind them.
    POINTER_ARRAY<POLY> outward;
    outward.Append(AxisQuad(0, 2.0f, -1, 1, -1, 1, true));
    outward.Append(AxisQuad(0, -2.0f, -1, 1, -1, 1, true));
    m_Log.clear();
    EXPECT_TRUE(ValidateBspTree(root.get(), all));
    EXPECT_TRUE(m_Log.empty());
    EXPECT_TRUE(ValidateBspTree(root.get(), outward));
    EXPECT_EQ(CountLog("BSP ERROR - point in front of poly is in SOLID space.\n"), 0);
    EXPECT_EQ(CountLog("BSP ERROR - point behind poly is in EMPTY space.\n"), 2);
    // One within a unit of a wall has the wall's solid in front of it.
    m_Log.clear();
    POINTER_ARRAY<POLY> inside;
    inside.Append(AxisQuad(0, 4.5f, -1, 1, -1, 1, true));
    ValidateBspTree(root.get(), inside);
    EXPECT_EQ(CountLog("BSP ERROR - point in front of poly is in SOLID space.\n"), 1);
    EXPECT_EQ(CountLog("BSP ERROR - point behind poly is in EMPTY space.\n"), 1);
}

TEST_F(BSP_TREE, EmptyListGivesNoTree)
{
    POINTER_ARRAY<POLY> polygons;
    GetBspCounters().m_InternalNodes = 9;
    EXPECT_EQ(BuildBspTree(polygons, nullptr, true, false), nullptr);
    EXPECT_EQ(GetBspCounters().m_InternalNodes, 0);
    EXPECT_EQ(GetBspCounters().m_SolidLeaves + GetBspCounters().m_NonSolidLeaves, 0);
}

TEST_F(BSP_TREE, SplitPiecesAreCountedOnceAndOwnedAsAsked)
{
    // A floor facing up and a wall standing across it: the wall is split.
    for (bool freeUsed : {false, true})
    {
        POINTER_ARRAY<POLY> polygons;
        polygons.Append(AxisQuad(1, 0.0f, -4, 4, -4, 4, true));
        polygons.Append(AxisQuad(0, 0.0f, -4, 4, -4, 4, true));
        POINTER_ARRAY<POLY> used;
        auto root = BuildBspTree(polygons, &used, false, freeUsed);
        ASSERT_TRUE(root);
        // The floor, then each half of the wall on its own side.
        EXPECT_EQ(GetBspCounters().m_InternalNodes, 3);
        EXPECT_EQ(GetBspCounters().m_SolidLeaves, 2);
        EXPECT_EQ(GetBspCounters().m_NonSolidLeaves, 2);
        if (freeUsed)
            EXPECT_TRUE(used.IsEmpty());
        else
        {
            // The wall, then its two pieces, which are the caller's now.
            ASSERT_EQ(used.GetCount(), 3);
            EXPECT_FALSE(m_Owned.Contains(used[1]));
            EXPECT_FALSE(m_Owned.Contains(used[2]));
            delete used[1];
            delete used[2];
        }
    }
}

TEST_F(BSP_TREE, BalancedSearchKeepsTheEarlierOfEqualScores)
{
    // P0 (x = 0) and P1 (y = 0) each split the other and have P2 in front:
    // imbalance 1 for both. P2 (x = 5) has both behind it: imbalance 2, but
    // no split.
    POLY* p0 = AxisQuad(0, 0.0f, -1, 1, -1, 1, true);
    POLY* p1 = AxisQuad(1, 0.0f, -1, 1, -1, 1, true);
    POLY* p2 = AxisQuad(0, 5.0f, 4, 6, -1, 1, true);
    GetCompileParameters().m_Settings.m_SplitterPercentage = 99;
    struct CASE
    {
        std::vector<POLY*> m_Order;
        POLY* m_Balanced;
        POLY* m_FewestSplits;
    } cases[] = {
        {{p0, p1, p2}, p0, p2},
        {{p1, p0, p2}, p1, p2},
        {{p2, p1, p0}, p1, p2},
    };
    for (const CASE& c : cases)
    {
        for (bool balanced : {true, false})
        {
            POINTER_ARRAY<POLY> list;
            for (POLY* p : c.m_Order)
                list.Append(p);
            POLY* chosen = balanced ? ChooseBalancedSplitter(list, false) : ChooseFewestSplitsSplitter(list, false);
            EXPECT_EQ(chosen, balanced ? c.m_Balanced : c.m_FewestSplits);
            EXPECT_EQ(list.GetCount(), 2);
            EXPECT_FALSE(list.Contains(chosen));
        }
    }
    // With a percentage of 0 only the first polygon is tried.
    GetCompileParameters().m_Settings.m_SplitterPercentage = 0;
    POINTER_ARRAY<POLY> list;
    list.Append(p2);
    list.Append(p1);
    list.Append(p0);
    EXPECT_EQ(ChooseBalancedSplitter(list, false), p2);
}

TEST_F(BSP_TREE, BalancedSearchStopsAtAPerfectSplit)
{
    // The middle plane of three parallel faces leaves one on each side.
    POLY* left = AxisQuad(0, -1.0f, -1, 1, -1, 1, true);
    POLY* middle = AxisQuad(0, 0.0f, -1, 1, -1, 1, true);
    POLY* right = AxisQuad(0, 1.0f, -1, 1, -1, 1, true);
    GetCompileParameters().m_Settings.m_SplitterPercentage = 99;
    POINTER_ARRAY<POLY> list;
    list.Append(left);
    list.Append(middle);
    list.Append(right);
    EXPECT_EQ(ChooseBalancedSplitter(list, false), middle);
}

TEST_F(BSP_TREE, PercentageOfHundredActsAsNinetyNine)
{
    // A hundred percent asks for one candidate more than the list holds.
    for (int size : {1, 3, 100})
    {
        std::vector<POLY*> faces;
        for (int i = 0; i < size; ++i)
            faces.push_back(AxisQuad(2, float(i), -1, 1, -1, 1, true));
        POLY* chosen[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            GetCompileParameters().m_Settings.m_SplitterPercentage = k == 0 ? 100 : 99;
            POINTER_ARRAY<POLY> list;
            for (POLY* p : faces)
                list.Append(p);
            chosen[k] = ChooseBalancedSplitter(list, false);
        }
        EXPECT_NE(chosen[0], nullptr) << size;
        EXPECT_EQ(chosen[0], chosen[1]) << size;
        // The middle face (the earlier of two middles).
        EXPECT_EQ(chosen[0], faces[size_t((size - 1) / 2)]) << size;
    }
}

TEST_F(BSP_TREE, GridSplittersAreTriedFirstAndAlone)
{
    // The grid quad is a poor split for the room but goes first all the same.
    POLY* wall = AxisQuad(0, 0.0f, -1, 1, -1, 1, true);
    POLY* grid = AxisQuad(2, 3.0f, -1, 1, -1, 1, true, POLY_FLAG_GRID_SPLITTER);
    POINTER_ARRAY<POLY> list;
    list.Append(wall);
    list.Append(grid);
    EXPECT_EQ(ChooseBalancedSplitter(list, true), grid);
    EXPECT_EQ(ChooseBalancedSplitter(list, true), nullptr);
    EXPECT_EQ(ChooseFewestSplitsSplitter(list, true), nullptr);
    EXPECT_EQ(ChooseBalancedSplitter(list, false), wall);
}

TEST_F(BSP_TREE, GridSplittersCoverTheBoxInSteps)
{
    GetCompileParameters().m_Settings.m_GridSplitterDivisions = 2.0f;
    POINTER_ARRAY<POLY> quads;
    // Largest extent 8: steps of 4, so x at -4 and 0, y at 0, z at -2 and 2.
    ASSERT_TRUE(AddGridSplitters(quads, VECTOR3(-4, 0, -2), VECTOR3(4, 2, 6)));
    ASSERT_EQ(quads.GetCount(), 2 * (2 + 1 + 2));
    const float expected[][2] = {{0, -4}, {0, 0}, {1, 0}, {2, -2}, {2, 2}};
    for (int i = 0; i < quads.GetCount(); ++i)
    {
        const POLY& quad = *quads[i];
        const int axis = int(expected[i / 2][0]);
        EXPECT_TRUE(quad.m_Flags & POLY_FLAG_GRID_SPLITTER);
        ASSERT_EQ(quad.GetCount(), 4);
        const PLANE* plane = GetCompilerPlane(quad.m_PlaneIndex);
        ASSERT_TRUE(plane);
        EXPECT_EQ(GetCompilerPlaneGridMark(quad.m_PlaneIndex), 1);
        const float normal[3] = {plane->a, plane->b, plane->c};
        EXPECT_FLOAT_EQ(normal[axis], i % 2 == 0 ? 1.0f : -1.0f);
        for (const VECTOR3& p : quad.GetPoints())
        {
            const float xyz[3] = {p.x, p.y, p.z};
            EXPECT_FLOAT_EQ(xyz[axis], expected[i / 2][1]);
        }
    }
    quads.DeleteAll();
    // No usable step adds nothing.
    for (float divisions : {0.0f, -1.0f, std::nanf("")})
    {
        GetCompileParameters().m_Settings.m_GridSplitterDivisions = divisions;
        EXPECT_TRUE(AddGridSplitters(quads, VECTOR3(-4, 0, -2), VECTOR3(4, 2, 6)));
        EXPECT_TRUE(quads.IsEmpty());
    }
}

TEST_F(BSP_TREE, TenThousandPolygonsSplitByTheGridFirstAndValidate)
{
    // Solid boxes on a jittered lattice through a hall, split by a 4 x 4 x 4
    // grid first.
    POINTER_ARRAY<POLY> polygons;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int box = 0; box < 1666; ++box)
    {
        const VECTOR3 cell(float(box % 12), float(box / 12 % 12), float(box / 144));
        const VECTOR3 c = cell * 15.0f + VECTOR3(-82.5f + next() * 6 - 3, -82.5f + next() * 6 - 3, -82.5f + next() * 6 - 3);
        const float h = 1.2f + next();
        for (int axis = 0; axis < 3; ++axis)
        {
            const float at[3] = {c.x, c.y, c.z};
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int side = 0; side < 2; ++side)
                polygons.Append(AxisQuad(axis, at[axis] + (side ? h : -h), at[u] - h, at[u] + h, at[v] - h, at[v] + h,
                                         side == 1));
        }
    }
    GetCompileParameters().m_Settings.m_GridSplitterDivisions = 4.0f;
    POINTER_ARRAY<POLY> grid;
    ASSERT_TRUE(AddGridSplitters(grid, VECTOR3(-100, -100, -100), VECTOR3(100, 100, 100)));
    EXPECT_EQ(grid.GetCount(), 24);
    for (POLY* quad : grid)
        m_Owned.Append(quad);
    POINTER_ARRAY<POLY> all(polygons);
    polygons.AppendAll(grid);
    ASSERT_EQ(polygons.GetCount(), 9996 + 24);
    auto root = BuildBspTree(polygons, nullptr, true, false);
    ASSERT_TRUE(root);
    // The grid went first.
    EXPECT_EQ(GetCompilerPlaneGridMark(root->m_PlaneIndex), 1);
    m_Log.clear();
    ValidateBspTree(root.get(), all);
    EXPECT_EQ(CountLog("BSP ERROR"), 0);
}

TEST_F(BSP_TREE, CoplanarPolygonsFilterByFacing)
{
    POINTER_ARRAY<POLY> polygons;
    polygons.Append(AxisQuad(2, 0.0f, -4, 4, -4, 4, true));
    auto root = BuildBspTree(polygons, nullptr, true, false);
    ASSERT_TRUE(root);
    for (bool keepSolid : {true, false})
    {
        SetKeepSolidPolygons(keepSolid);
        POLY* same = AxisQuad(2, 0.0f, -1, 1, -1, 1, true);
        POLY* away = AxisQuad(2, 0.0f, -1, 1, -1, 1, false);
        same->m_Flags |= POLY_FLAG_REACHED_EMPTY; // cleared by the filter first
        away->m_Flags |= POLY_FLAG_REACHED_EMPTY;
        POINTER_ARRAY<POLY> input;
        input.Append(same);
        input.Append(away);
        OWNING_POINTER_ARRAY<POLY> output;
        GetBspCounters().m_LeafPolygonRecords = 0;
        ASSERT_TRUE(FilterPolygonsIntoTree(root.get(), input, output));
        const auto* front = static_cast<const BSP_LEAF*>(root->GetFront());
        const auto* back = static_cast<const BSP_LEAF*>(root->GetBack());
        ASSERT_EQ(front->m_PolygonIndices.size(), 1u);
        EXPECT_TRUE(same->m_Flags & POLY_FLAG_REACHED_EMPTY);
        EXPECT_FALSE(away->m_Flags & POLY_FLAG_REACHED_EMPTY);
        // The output holds copies, indexed by the leaves.
        ASSERT_EQ(output.GetCount(), keepSolid ? 2 : 1);
        EXPECT_NE(output[0], same);
        EXPECT_EQ(output[0]->m_PlaneIndex, same->m_PlaneIndex);
        EXPECT_EQ(output[0]->m_OutputIndex, 0);
        EXPECT_EQ(same->m_OutputIndex, 0);
        EXPECT_EQ(back->m_PolygonIndices.size(), keepSolid ? 1u : 0u);
        EXPECT_EQ(GetBspCounters().m_LeafPolygonRecords, keepSolid ? 2 : 1);
        // The root's box grew around both.
        EXPECT_EQ(root->m_BoxMin, VECTOR3(-1, -1, 0));
        EXPECT_EQ(root->m_BoxMax, VECTOR3(1, 1, 0));

        PruneHiddenPolygonIndices(root.get(), output);
        EXPECT_EQ(front->m_PolygonIndices.size(), 1u);
        EXPECT_TRUE(back->m_PolygonIndices.empty());
        static_cast<BSP_LEAF*>(root->GetFront())->m_PolygonIndices.clear();
    }
}

TEST_F(BSP_TREE, SpanningPolygonIsSplitAcrossLeaves)
{
    POINTER_ARRAY<POLY> polygons;
    AddBox(polygons, 5.0f);
    POINTER_ARRAY<POLY> walls(polygons);
    auto root = BuildBspTree(polygons, nullptr, true, false);
    // A plank through the -x wall: half inside the room, half in the wall's solid.
    POLY* plank = AxisQuad(1, 0.0f, -1, 1, -7, -3, true);
    POINTER_ARRAY<POLY> input(walls);
    input.Append(plank);
    OWNING_POINTER_ARRAY<POLY> output;
    ASSERT_TRUE(FilterPolygonsIntoTree(root.get(), input, output));
    ASSERT_EQ(output.GetCount(), 8);
    std::vector<BSP_LEAF*> leaves;
    CollectLeaves(root.get(), leaves);
    int records = 0;
    for (const BSP_LEAF* leaf : leaves)
        records += int(leaf->m_PolygonIndices.size());
    EXPECT_EQ(records, 8);
    int reachedEmpty = 0;
    for (const POLY* p : output)
        reachedEmpty += (p->m_Flags & POLY_FLAG_REACHED_EMPTY) != 0;
    // Six walls in front of themselves, and the plank's inner half.
    EXPECT_EQ(reachedEmpty, 7);
    EXPECT_FALSE(plank->m_Flags & POLY_FLAG_REACHED_EMPTY);
    EXPECT_EQ(plank->m_OutputIndex, -1);

    // Removing output polygon 2 moves every later index down by one.
    std::vector<int32_t> before;
    for (const BSP_LEAF* leaf : leaves)
        before.insert(before.end(), leaf->m_PolygonIndices.begin(), leaf->m_PolygonIndices.end());
    RenumberPolygonIndices(root.get(), 2);
    std::vector<int32_t> after;
    for (const BSP_LEAF* leaf : leaves)
        after.insert(after.end(), leaf->m_PolygonIndices.begin(), leaf->m_PolygonIndices.end());
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i] > 2 ? before[i] - 1 : before[i]);
}

TEST_F(BSP_TREE, SegmentClearance)
{
    // One floor at z = 0: open above, solid below.
    POINTER_ARRAY<POLY> polygons;
    polygons.Append(AxisQuad(2, 0.0f, -4, 4, -4, 4, true));
    auto root = BuildBspTree(polygons, nullptr, true, false);
    struct CASE
    {
        float m_StartZ, m_EndZ;
        bool m_Clear;
    } cases[] = {
        {0.0f, 0.0f, true},          // in the plane: the front side only
        {-0.0001f, 0.0001f, true},   // within the plane's thickness
        {-0.0001f, -0.0001f, true},  // likewise, just below
        {1.0f, 0.0001f, true},       // above and down to the plane
        {1.0f, -1.0f, false},        // through the floor
        {-1.0f, 1.0f, false},        // up through it
        {-0.0001f, -1.0f, false},    // from the plane down: behind
        {0.0f, -0.001f, false},      // just through
    };
    for (const CASE& c : cases)
        EXPECT_EQ(IsSegmentClear(root.get(), VECTOR3(0, 0, c.m_StartZ), VECTOR3(3, 0, c.m_EndZ)), c.m_Clear)
            << c.m_StartZ << " to " << c.m_EndZ;
    // A solid leaf that lets sight through.
    root->GetBack()->m_Flags |= BSP_NODE_PASS;
    EXPECT_TRUE(IsSegmentClear(root.get(), VECTOR3(0, 0, 1), VECTOR3(0, 0, -1)));
    EXPECT_TRUE(IsSegmentClear(nullptr, VECTOR3(0, 0, 1), VECTOR3(0, 0, -1)));
}

TEST_F(BSP_TREE, TraceFindsTheWallHitAndTheNearestLeaf)
{
    POINTER_ARRAY<POLY> polygons;
    AddBox(polygons, 5.0f);
    POINTER_ARRAY<POLY> walls(polygons);
    auto root = BuildBspTree(polygons, nullptr, true, false);
    OWNING_POINTER_ARRAY<POLY> output;
    ASSERT_TRUE(FilterPolygonsIntoTree(root.get(), walls, output));

    // Out through the +z wall (list entry 5).
    POLY* hit = TracePolygonHit(root.get(), VECTOR3(1, 1, 0), VECTOR3(1, 1, 20), output);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->m_PlaneIndex, walls[5]->m_PlaneIndex);
    EXPECT_EQ(TracePolygonHit(root.get(), VECTOR3(1, 1, 0), VECTOR3(1, 1, 2), output), nullptr);
    EXPECT_EQ(FindPolygonAtPoint(VECTOR3(1, 1, 5), root.get(), walls[5]->m_PlaneIndex, output), hit);
    EXPECT_EQ(FindPolygonAtPoint(VECTOR3(1, 1, 5), root.get(), -1, output), nullptr);
    // Beyond the wall's edge (plus its tolerance) on its plane.
    EXPECT_EQ(FindPolygonAtPoint(VECTOR3(5.05f, 1, 5), root.get(), walls[5]->m_PlaneIndex, output), nullptr);

    BSP_LEAF* room = FindLeaf(root.get(), VECTOR3(0, 0, 0));
    EXPECT_EQ(FindNearestLeaf(root.get(), nullptr, VECTOR3(0, 0, 0), VECTOR3(0, 0, 20)), room);
    BSP_LEAF* beyond = FindNearestLeaf(root.get(), room, VECTOR3(0, 0, 0), VECTOR3(0, 0, 20));
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->IsSolid());
    EXPECT_EQ(beyond->m_Parent->m_PlaneIndex, walls[5]->m_PlaneIndex);
    // Nothing within the world extent.
    SetWorldExtent(1.0f);
    EXPECT_EQ(FindNearestLeaf(root.get(), room, VECTOR3(0, 0, 0), VECTOR3(0, 0, 20)), nullptr);
}

TEST_F(BSP_TREE, DegenerateDeepChainBuildsOnASmallStack)
{
    // Thin slabs stacked on z, each facing up: without the heuristic each
    // splitter has all the rest in front, so the tree is one long chain. (A
    // chain costs a classification per polygon per level, so it is kept short
    // here; the small stack is what a call per level would overflow.)
    constexpr int DEPTH = 2500;
    POINTER_ARRAY<POLY> polygons;
    for (int i = 0; i < DEPTH; ++i)
        polygons.Append(Polygon({{0, 0, float(i)}, {1, 0, float(i)}, {0, 1, float(i)}}));
    POINTER_ARRAY<POLY> input;
    input.Append(polygons[DEPTH - 1]);
    OWNING_POINTER_ARRAY<POLY> output;
    std::unique_ptr<BSP_NODE> root;
    RunOnSmallStack([&] {
        root = BuildBspTree(polygons, nullptr, false, false);
        FilterPolygonsIntoTree(root.get(), input, output);
    });
    ASSERT_TRUE(root);
    EXPECT_EQ(GetBspCounters().m_InternalNodes, DEPTH);
    EXPECT_EQ(GetBspCounters().m_SolidLeaves, DEPTH);
    EXPECT_EQ(GetBspCounters().m_NonSolidLeaves, 1);
    // The top slab filtered down the whole chain into the one empty leaf.
    BSP_LEAF* above = FindLeaf(root.get(), VECTOR3(0.1f, 0.1f, float(DEPTH)));
    ASSERT_TRUE(above && !above->IsSolid());
    EXPECT_EQ(above->m_PolygonIndices, std::vector<int32_t>{0});
    EXPECT_EQ(root->m_BoxMax.z, float(DEPTH - 1));
    RunOnSmallStack([&] { root.reset(); });
}

TEST_F(BSP_TREE, DeepTreeWalksNeedNoDeepCallStack)
{
    // A chain of 20,000 inner nodes put together directly, all on the plane
    // z = 0: a solid leaf behind each, the one empty leaf at the far end.
    constexpr int DEPTH = 20000;
    const int32_t plane = AxisQuad(2, 0.0f, -1, 1, -1, 1, true)->m_PlaneIndex;
    auto root = std::make_unique<BSP_INTERNAL_NODE>();
    BSP_INTERNAL_NODE* node = root.get();
    for (int i = 0; i < DEPTH; ++i)
    {
        node->m_PlaneIndex = plane;
        auto solid = std::make_unique<BSP_LEAF>(true);
        solid->m_Parent = node;
        node->SetBack(std::move(solid));
        if (i + 1 == DEPTH)
        {
            auto room = std::make_unique<BSP_LEAF>(false);
            room->m_Parent = node;
            node->SetFront(std::move(room));
            break;
        }
        auto next = std::make_unique<BSP_INTERNAL_NODE>();
        next->m_Parent = node;
        BSP_INTERNAL_NODE* raw = next.get();
        node->SetFront(std::move(next));
        node = raw;
    }
    POINTER_ARRAY<POLY> input;
    input.Append(AxisQuad(2, 1.0f, -1, 1, -1, 1, true));
    OWNING_POINTER_ARRAY<POLY> output;
    // The leak flood along a chain of as many empty leaves, joined by portals.
    std::vector<std::unique_ptr<BSP_LEAF>> chain;
    for (int i = 0; i < DEPTH; ++i)
        chain.push_back(std::make_unique<BSP_LEAF>(false));
    const VECTOR3 triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i + 1 < DEPTH; ++i)
    {
        auto portal = std::make_unique<BSP_PORTAL>();
        portal->SetPoints(triangle);
        portal->m_Neighbour = chain[size_t(i + 1)].get();
        chain[size_t(i)]->m_Portals.push_back(std::move(portal));
    }

    std::vector<BSP_LEAF*> leaves;
    std::vector<int32_t> planes;
    BSP_MEASURE measure;
    bool clear = true, written = false, closed = false, flooded = false;
    bool nearestEmpty = false;
    RunOnSmallStack([&] {
        FilterPolygonsIntoTree(root.get(), input, output);
        PruneHiddenPolygonIndices(root.get(), output);
        RenumberPolygonIndices(root.get(), 5);
        CollectLeaves(root.get(), leaves);
        CollectNodePlanes(root.get(), planes);
        measure = MeasureBspTree(root.get());
        clear = IsSegmentClear(root.get(), VECTOR3(0, 0, 1), VECTOR3(0, 0, -1));
        const BSP_LEAF* nearest = FindNearestLeaf(root.get(), nullptr, VECTOR3(0, 0, 1), VECTOR3(0, 0, 2));
        nearestEmpty = nearest && !nearest->IsSolid();
        TracePolygonHit(root.get(), VECTOR3(0, 0, 1), VECTOR3(0, 0, -1), output);
        MEMORY_STREAM stream;
        written = SaveBspTree(stream, *root);
        closed = LeakTest(root.get(), VECTOR3(0, 0, 1));
        flooded = FindLeak(chain[0].get());
        DeleteBspTree(std::move(root), true);
    });
    EXPECT_EQ(output.GetCount(), 1);
    EXPECT_EQ(leaves.size(), size_t(DEPTH + 1));
    EXPECT_EQ(planes.size(), size_t(DEPTH));
    EXPECT_EQ(measure.m_InternalNodes, DEPTH);
    EXPECT_FALSE(clear);
    EXPECT_TRUE(nearestEmpty);
    EXPECT_TRUE(written);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(flooded);
    EXPECT_TRUE(chain.back()->m_Flags & BSP_NODE_VISITED);
    RunOnSmallStack([&] { chain.clear(); });
}

TEST_F(BSP_TREE, WorldExtentDefaultsToAThousand)
{
    EXPECT_EQ(GetWorldExtent(), 1000.0f);
    SetWorldExtent(12.5f);
    EXPECT_EQ(GetWorldExtent(), 12.5f);
}

} // namespace
