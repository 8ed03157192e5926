/*
 * Tests the octree built over world polygons, from construction through saving and loading to ray
 * traces, leaf queries and renumbering. Each test fills a polygon array and calls BuildOctree,
 * which leaves one compiled tree that the count getters, traces and leaf queries then read without
 * being handed it. That tree, its counters, the last trace result, the minimum volume and the back
 * face switch are shared state, so a build has to come before any query and the fixture resets the
 * settings between tests. The file tests put octree bytes into a test world and check what the
 * loader accepts or refuses.
 */
#include "world_test_support.h"

#include <cmath>
#include <functional>
#include <random>

#include "tests/support/world_file_octree.h"
#include "worldcompiler/poly.h"

namespace
{
std::unique_ptr<POLY> MakePoly(std::vector<VECTOR3> points)
{
    auto poly = std::make_unique<POLY>();
    poly->SetPoints(points);
    return poly;
}

// A bumpy floor of triangles over [0, n) x [0, n).
void AddBumpyFloor(OWNING_POINTER_ARRAY<POLY>& polygons, int n)
{
    // Height depends only on the grid corner, so neighbouring cells compute the same value and
    // share their edges without gaps. Corner (1, 0) gives 7 % 5 = 2, a height of 0.6; the range is
    // 0 to 1.2.
    auto height = [](int x, int z) { return float((x * 7 + z * 3) % 5) * 0.3f; };
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
        {
            const VECTOR3 a(float(x), height(x, z), float(z)), b(float(x), height(x, z + 1), float(z + 1));
            const VECTOR3 c(float(x + 1), height(x + 1, z + 1), float(z + 1)),
                d(float(x + 1), height(x + 1, z), float(z));
            // The four corners of a cell need not lie in one plane, so the cell is split along a-c
            // into two triangles, 2 * n * n in all. release() gives up the unique_ptr's hold,
            // leaving the array with the pointer.
            polygons.Append(MakePoly({a, b, c}).release());
            polygons.Append(MakePoly({a, c, d}).release());
        }
}

// Visits a node before its children and takes the children in index order, which the renumbering
// test relies on to find the first filled leaf. A null node is skipped, and child pointers are
// read only on branches.
void ForEachNode(const POLYGON_OCTREE_NODE* node, const std::function<void(const POLYGON_OCTREE_NODE&)>& visit)
{
    if (!node)
        return;
    visit(*node);
    if (node->m_Kind == OCTREE_BRANCH)
        for (const auto& child : node->m_Children)
            ForEachNode(child.get(), visit);
}

class WORLD_OCTREE : public ::testing::Test
{
protected:
    // Set before each test body, so the trees are built with this limit and not with the default.
    void SetUp() override { SetOctreeMinimumVolume(1.0f); }
    void TearDown() override
    {
        // Runs after the test body has returned, when the polygon arrays local to the test are
        // already destroyed.
        ClearCompiledOctree();
        SetOctreeMinimumVolume(OCTREE_DEFAULT_MINIMUM_VOLUME);
        SetOctreeBackFaceCulling(false);
    }
};
} // namespace

TEST_F(WORLD_OCTREE, FewPolygonsGiveARootOfEightLeavesInInvertedOrder)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    polygons.Append(MakePoly({{0.5f, 0, 0.5f}, {0.5f, 0, 1}, {1, 0, 1}}).release()); // lower x, y, z
    polygons.Append(MakePoly({{3, 4, 3}, {3, 4, 3.5f}, {3.5f, 4, 3.5f}}).release()); // upper on all axes
    const POLYGON_OCTREE_NODE* root = BuildOctree(polygons);
    ASSERT_TRUE(root);
    // The root itself is not counted as a branch, so a root holding only leaves reports zero.
    EXPECT_EQ(GetOctreeBranchCount(), 0);
    EXPECT_EQ(GetOctreeLeafCount(), 8);
    // The root is a cube over the smallest and largest coordinates.
    EXPECT_EQ(root->m_Min.x, 0.0f);
    EXPECT_EQ(root->m_Max.z, 4.0f);
    for (const auto& child : root->m_Children)
        ASSERT_TRUE(child && child->m_Kind == OCTREE_LEAF);
    // A set bit in the child index means the lower half: child 0 is upper on all three axes and
    // child 7 lower on all three. The cube runs from 0 to 4 and splits at 2, so polygon 1 with
    // coordinates from 3 to 4 lands in child 0, and polygon 0 with coordinates up to 1 in child 7.
    EXPECT_EQ(root->m_Children[0]->m_Polygons, std::vector<int32_t>{1});
    EXPECT_EQ(root->m_Children[7]->m_Polygons, std::vector<int32_t>{0});
    EXPECT_TRUE(root->m_Children[3]->m_Polygons.empty());
    EXPECT_EQ(root->m_Children[0]->m_Min.x, 2.0f);
    // Child 1 ends at x = 2 where child 0 begins, so bit 0 selects the lower x half.
    EXPECT_EQ(root->m_Children[1]->m_Max.x, 2.0f);
}

TEST_F(WORLD_OCTREE, PolygonOnASplitPlaneGoesBothWaysOncePerLeaf)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    // Lies in x = 2, the root's middle, and spans y and z halves.
    polygons.Append(MakePoly({{2, 0, 0}, {2, 4, 0}, {2, 4, 4}, {2, 0, 4}}).release());
    polygons.Append(MakePoly({{0, 0, 0}, {0, 0, 0.1f}, {4, 4, 4}}).release());
    ASSERT_TRUE(BuildOctree(polygons));
    int leavesWithWall = 0;
    ForEachNode(GetCompiledOctree(), [&](const POLYGON_OCTREE_NODE& node) {
        if (node.m_Kind != OCTREE_LEAF)
            return;
        // This counts entries, not leaves. Only together with the duplicate check below does a
        // total of 8 mean eight different leaves.
        leavesWithWall += int(std::count(node.m_Polygons.begin(), node.m_Polygons.end(), 0));
        std::vector<int32_t> sorted = node.m_Polygons;
        // adjacent_find sees only equal neighbours, so the list is sorted first, in a copy because
        // the node is const.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    });
    EXPECT_EQ(leavesWithWall, 8);
}

TEST_F(WORLD_OCTREE, SaveAndLoadKeepBoxesRadiiAndListsWithEmptyLeavesLeftNull)
{
    TEST_WORLD_FILE file = MakeLargeTestWorld(800, 2);
    OWNING_POINTER_ARRAY<POLY> polygons;
    // Polygons are appended in file order, so the indices stored in the built leaves also fit the
    // polygons of the file.
    for (const TEST_WORLD_POLYGON& p : file.m_Polygons)
    {
        std::vector<VECTOR3> points;
        for (const TEST_POINT& v : p.m_Positions)
            points.emplace_back(v[0], v[1], v[2]);
        polygons.Append(MakePoly(points).release());
    }
    const POLYGON_OCTREE_NODE* built = BuildOctree(polygons);
    ASSERT_TRUE(built);
    ASSERT_GT(GetOctreeBranchCount(), 0);
    MEMORY_STREAM stream;
    ASSERT_TRUE(SaveOctree(stream, built));
    // The saved bytes become the octree section of the file, so the loader reads exactly what
    // SaveOctree wrote.
    file.m_Octree.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
    auto world = LoadTestWorld(WriteTestWorldFile(file));
    ASSERT_TRUE(world);
    EXPECT_EQ(world->GetOctreeNodeCount(), GetOctreeBranchCount() + 1);
    EXPECT_EQ(int(world->GetOctreeIndices().size()), GetOctreeIndexCount());

    // Walk both trees side by side.
    int compared = 0;
    // A std::function is used because the lambda calls itself through the captured name. A failed
    // ASSERT inside it ends only the current call, not the whole walk.
    std::function<void(const POLYGON_OCTREE_NODE*, const WORLD_OCTREE_NODE*)> walk = [&](const POLYGON_OCTREE_NODE* a,
                                                                                         const WORLD_OCTREE_NODE* b) {
        // An empty leaf has no node on the loaded side, so null is expected here and must be
        // tested before b is used.
        if (a->m_Kind == OCTREE_LEAF && a->m_Polygons.empty())
        {
            EXPECT_EQ(b, nullptr);
            return;
        }
        ASSERT_TRUE(b);
        ++compared;
        EXPECT_EQ(a->m_Kind, b->m_Kind);
        EXPECT_EQ(a->m_Min, b->m_Min);
        EXPECT_EQ(a->m_Max, b->m_Max);
        // The radius is half the box diagonal: a cube with side 2 gives 0.5 * sqrt(12), about
        // 1.73.
        EXPECT_FLOAT_EQ(b->m_Radius, 0.5f * (b->m_Max - b->m_Min).Length());
        if (a->m_Kind == OCTREE_LEAF)
        {
            // Loaded leaves hold no list of their own; m_First and m_Count mark a run in one index
            // array shared by the world.
            const std::vector<int32_t> run(world->GetOctreeIndices().begin() + b->m_First,
                                           world->GetOctreeIndices().begin() + b->m_First + b->m_Count);
            EXPECT_EQ(run, a->m_Polygons);
            return;
        }
        for (int k = 0; k < 8; ++k)
            walk(a->m_Children[k].get(), b->m_Children[k]);
    };
    walk(built, world->GetOctreeRoot());
    // Guards against a walk that ends early and passes after comparing next to nothing.
    EXPECT_GT(compared, 20);
}

TEST_F(WORLD_OCTREE, LoaderChecksCountsIndicesAndDepth)
{
    TEST_WORLD_FILE good = MakeTwoRoomTestWorld();
    good.m_HeightFields.clear(); // the octree section ends the file
    BuildTestWorldOctree(good);
    // The unpatched file has to load, otherwise the refusals below would prove nothing about the
    // patched field.
    ASSERT_TRUE(LoadTestWorld(WriteTestWorldFile(good)));
    const size_t octreeAt = WriteTestWorldFile(good).size() - good.m_Octree.size();
    // Overwrites four bytes in a fresh copy at an offset within the octree section, so patches
    // never add up and the file size stays the same. Offset 4 is the leaf count and offset 8 the
    // index count.
    auto patched = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> bytes = WriteTestWorldFile(good);
        std::memcpy(&bytes[octreeAt + offset], &value, 4);
        return bytes;
    };
    // Fewer leaves or indices announced than the tree holds; an index past the polygons.
    EXPECT_FALSE(LoadTestWorld(patched(4, 7)));
    EXPECT_FALSE(LoadTestWorld(patched(8, 3)));
    EXPECT_FALSE(LoadTestWorld(patched(4, 1 << 30)));
    // A node head is one kind byte and six floats, 25 bytes. The first leaf starts at 12 + 25 =
    // 37, its count is at 62 and its first index at 66.
    const size_t firstLeafIndex = 12 + 25 + 25 + 4; // counts, root, first leaf head and count
    ASSERT_EQ(good.m_Octree[12 + 25], 2) << "the first child is a leaf";
    int32_t count = 0;
    std::memcpy(&count, &good.m_Octree[12 + 25 + 25], 4);
    // With an empty first leaf, offset 66 would fall into the next node instead of on an index.
    ASSERT_GT(count, 0);
    EXPECT_FALSE(LoadTestWorld(patched(firstLeafIndex, 18)));
    EXPECT_FALSE(LoadTestWorld(patched(firstLeafIndex, -1)));

    // A chain of branches deeper than the bound.
    TEST_WORLD_FILE deep = MakeTwoRoomTestWorld();
    std::vector<uint8_t>& o = deep.m_Octree;
    const int depth = OCTREE_MAXIMUM_DEPTH + 2;
    auto put = [&o](const void* p, size_t n) { o.insert(o.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    const int32_t counts[3] = {depth, 7 * depth + 8, 0};
    put(counts, sizeof counts);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    const int32_t zero = 0;
    // Runs depth + 1 times because the root is written too but left out of the branch count. Nodes
    // are stored parent first, so the branch written by the next pass takes the place of child 0,
    // and the inner loop starts at 1.
    for (int d = 0; d <= depth; ++d)
    {
        o.push_back(1);
        put(box, sizeof box);
        for (int k = 1; k < 8; ++k)
        {
            o.push_back(2);
            put(box, sizeof box);
            put(&zero, 4);
        }
    }
    EXPECT_FALSE(LoadTestWorld(WriteTestWorldFile(deep)));
}

TEST_F(WORLD_OCTREE, TraceEqualsTheBruteForceLoopOnRandomSegments)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    AddBumpyFloor(polygons, 16);
    // A few walls across the floor.
    for (int i = 0; i < 6; ++i)
        polygons.Append(
            MakePoly({{float(4 * i), 0, 2}, {float(4 * i), 3, 2}, {float(4 * i), 3, 20}, {float(4 * i), 0, 20}})
                .release());
    ASSERT_TRUE(BuildOctree(polygons));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-2.0f, 18.0f), height(-1.0f, 4.0f);
    int hits = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const VECTOR3 a(coordinate(random), height(random), coordinate(random));
        const VECTOR3 b(coordinate(random), height(random), coordinate(random));
        float best = FLT_MAX;
        int bestIndex = -1;
        for (int k = 0; k < polygons.GetCount(); ++k)
        {
            // A negative result is a miss; otherwise it is the squared distance from a, hence the
            // square root in the comparison below.
            const float d = IntersectSegmentPolygon(a, b, *polygons[k]);
            if (d >= 0.0f && d < best)
                best = d, bestIndex = k;
        }
        const bool hit = TraceOctreeRay(a, b);
        ASSERT_EQ(hit, bestIndex >= 0) << i;
        if (hit)
        {
            ++hits;
            // Distances are compared rather than polygon indices, since a hit on a shared edge can
            // lie equally near in two polygons and either may be reported.
            EXPECT_FLOAT_EQ(GetOctreeTraceResult().m_Distance, std::sqrt(best)) << i;
            EXPECT_EQ(GetOctreeTraceResult().m_Record, polygons[GetOctreeTraceResult().m_Polygon]);
        }
    }
    // Makes sure that agreement was not reached mainly on misses.
    EXPECT_GT(hits, 1000);
}

TEST_F(WORLD_OCTREE, BackFaceSwitchMissesSegmentsStartingBehind)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    polygons.Append(MakePoly({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}).release()); // faces +y
    ASSERT_TRUE(BuildOctree(polygons));
    // The triangle covers x <= z, so x = z = 0.6 meets it exactly on its slanted edge, and an edge
    // counts as a hit.
    const VECTOR3 above(0.6f, 1, 0.6f), below(0.6f, -1, 0.6f);
    EXPECT_TRUE(TraceOctreeRay(above, below));
    EXPECT_FLOAT_EQ(GetOctreeTraceResult().m_Distance, 1.0f);
    EXPECT_EQ(GetOctreeTraceResult().m_Point, VECTOR3(0.6f, 0, 0.6f));
    EXPECT_TRUE(TraceOctreeRay(below, above));
    // The switch acts on traces through the tree already built; no rebuild is needed.
    SetOctreeBackFaceCulling(true);
    EXPECT_FALSE(TraceOctreeRay(below, above));
    EXPECT_TRUE(TraceOctreeRay(above, below));
    // Outside the triangle, and a segment ending short of the plane.
    EXPECT_FALSE(TraceOctreeRay(VECTOR3(0.9f, 1, 0.1f), VECTOR3(0.9f, -1, 0.1f)));
    EXPECT_FALSE(TraceOctreeRay(above, VECTOR3(0.6f, 0.5f, 0.6f)));
}

TEST_F(WORLD_OCTREE, LeafQueriesAndRenumbering)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    AddBumpyFloor(polygons, 8);
    // Slot 2 holds the polygon's own index, so after renumbering it must equal the new position.
    // Slot 1 holds -1, which must pass through unchanged.
    for (int i = 0; i < polygons.GetCount(); ++i)
        polygons[i]->m_Neighbours.Assign(std::vector<int32_t>{(i + 1) % polygons.GetCount(), -1, i});
    ASSERT_TRUE(BuildOctree(polygons));
    const POLYGON_OCTREE_NODE* leaf = FindOctreeLeafAt(VECTOR3(0.2f, 0.5f, 0.2f));
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->m_Kind, OCTREE_LEAF);
    EXPECT_LE(leaf->m_Min.x, 0.2f);
    EXPECT_GE(leaf->m_Max.x, 0.2f);
    EXPECT_FALSE(FindOctreeLeafAt(VECTOR3(-5, 0, 0)));
    std::vector<const POLYGON_OCTREE_NODE*> leaves, all;
    CollectOctreeLeavesInBox(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), leaves);
    // This box encloses the whole tree, so the result must match the leaf count, empty leaves
    // included.
    CollectOctreeLeavesInBox(VECTOR3(-100, -100, -100), VECTOR3(100, 100, 100), all);
    EXPECT_FALSE(leaves.empty());
    EXPECT_LT(leaves.size(), all.size());
    EXPECT_EQ(int(all.size()), GetOctreeLeafCount());

    POINTER_ARRAY<POLY> output;
    ASSERT_TRUE(RenumberOctreePolygons(polygons, output));
    // A polygon may be listed in several leaves but still takes one place in the output.
    ASSERT_EQ(output.GetCount(), polygons.GetCount());
    // Leaves now list output positions; neighbours follow their polygons.
    const POLYGON_OCTREE_NODE* first = nullptr;
    ForEachNode(GetCompiledOctree(), [&](const POLYGON_OCTREE_NODE& node) {
        if (!first && node.m_Kind == OCTREE_LEAF && !node.m_Polygons.empty())
            first = &node;
    });
    ASSERT_TRUE(first);
    // New numbers start at the first entry of the first filled leaf in child order.
    EXPECT_EQ(first->m_Polygons[0], 0);
    for (int i = 0; i < output.GetCount(); ++i)
    {
        const POLY* p = output[i];
        EXPECT_EQ(p->m_Neighbours[2], i);
        EXPECT_EQ(p->m_Neighbours[1], -1);
    }
}

TEST_F(WORLD_OCTREE, EachBuildCountsItsOwnTree)
{
    OWNING_POINTER_ARRAY<POLY> big, small;
    AddBumpyFloor(big, 16);
    AddBumpyFloor(small, 2);
    ASSERT_TRUE(BuildOctree(big));
    // Copied now because the next build replaces the counters.
    const int bigLeaves = GetOctreeLeafCount();
    ASSERT_TRUE(BuildOctree(small));
    EXPECT_EQ(GetOctreeBranchCount(), 0);
    EXPECT_EQ(GetOctreeLeafCount(), 8);
    EXPECT_GT(bigLeaves, 8);
    MEMORY_STREAM stream;
    ASSERT_TRUE(SaveOctree(stream, GetCompiledOctree()));
    // The saved stream opens with three 32-bit counts: branches without the root, leaves, and
    // indices.
    int32_t counts[3];
    std::memcpy(counts, stream.GetBuffer(), sizeof counts);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 8);
    EXPECT_EQ(counts[2], GetOctreeIndexCount());
}
