// Path nodes: the ".nod" companion read through the world loader, its
// refusals, the node search with smoothing, entry occupancy, the corridor
// and ground tests, and the node flags drawn on a headless device.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "tests/support/back_buffer.h"
#include "tests/support/path_node_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/world/world_entry_world.h"
#include "tests/world/world_frame_support.h"
#include "tests/world/world_test_support.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
std::string AsBytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Polygons of the query world: one floor triangle and one wall triangle.
struct QUERY_POLYGONS
{
    int m_Floor = -1;
    int m_Wall = -1;
};

QUERY_POLYGONS FindQueryPolygons()
{
    QUERY_POLYGONS found;
    auto world = LoadTestWorld(WriteTestWorldFile(MakeQueryTestWorld()));
    for (int i = 0; world && i < world->m_Polygons.GetCount(); ++i)
    {
        const VECTOR3 n = GetPolygonNormal(*world, i);
        if (found.m_Floor < 0 && n.y > 0.99f)
            found.m_Floor = i;
        if (found.m_Wall < 0 && std::fabs(n.y) < 0.01f)
            found.m_Wall = i;
    }
    return found;
}

// The search graph over the query world (floor y = 0, a wall at x = 0
// with a doorway for |z| < 1):
//   0 S(-6,-3) - 1 A(-3,-3) - 2 B(-1,0) - 3 D(1,0) - 4 E(4,-3) - 5 G(6,-3)
//   6 inside the wall (free-space test blocks it), 7 stored blocked,
//   8 y just below 0 with a "none" link.
TEST_PATH_NODE_FILE MakeSearchGraph(int version, int floorPolygon)
{
    TEST_PATH_NODE_FILE f;
    f.m_Version = version;
    f.m_Spacing = 0.75f;
    const std::vector<std::array<float, 3>> at = {{-6, 0, -3}, {-3, 0, -3}, {-1, 0, 0}, {1, 0, 0}, {4, 0, -3},
                                                  {6, 0, -3},  {0, 0, 3},   {-6, 0, 3}, {-8, -0.00005f, -4}};
    for (const auto& p : at)
    {
        TEST_PATH_NODE n;
        n.m_Position = p;
        n.m_Polygon = floorPolygon;
        f.m_Nodes.push_back(n);
    }
    for (int i = 0; i + 1 < 6; ++i)
    {
        f.m_Nodes[size_t(i)].m_Links.push_back(i + 1);
        f.m_Nodes[size_t(i + 1)].m_Links.push_back(i);
    }
    f.m_Nodes[6].m_Links = {2};
    f.m_Nodes[7].m_Flags = 1;
    f.m_Nodes[7].m_Links = {0};
    f.m_Nodes[8].m_Links = {-1};
    return f;
}

// Writes the query world and its ".nod" into a folder and loads them.
struct NODE_WORLD
{
    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
    std::unique_ptr<WORLD> m_World;
    std::string m_Log;

    explicit NODE_WORLD(const std::vector<uint8_t>& nodes)
    {
        m_Folder.WriteFile("level.wld", AsBytes(WriteTestWorldFile(MakeQueryTestWorld())));
        m_Folder.WriteFile("level.nod", AsBytes(nodes));
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().c_str());
        LOG_CAPTURE log;
        m_World = LoadNewWorld("level.wld", WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS, m_Reader.get(),
                               m_Reader.get());
        m_Log = log.m_Text;
    }
    const PATH_NODE& Node(size_t i) const { return m_World->m_PathNodes.m_Nodes[i]; }
    std::vector<VECTOR3> Result() const
    {
        std::vector<VECTOR3> points;
        for (const PATH_NODE_STEP& s : m_World->m_PathNodes.m_Result)
            points.push_back(s.m_Position);
        return points;
    }
};

void ExpectPoints(const std::vector<VECTOR3>& got, const std::vector<VECTOR3>& expected, const char* what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_LT(PointDistance(got[i], expected[i]), 1e-4f) << what << " point " << i;
}
} // namespace

TEST(PATH_NODES, BothVersionsLoadBesideTheWorldFile)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    ASSERT_GE(polygons.m_Floor, 0);
    ASSERT_GE(polygons.m_Wall, 0);
    for (int version : {2, 3})
    {
        SCOPED_TRACE(version);
        TEST_PATH_NODE_FILE f = MakeSearchGraph(version, polygons.m_Floor);
        // A listed wall polygon becomes walkable: the file, not the slope, decides.
        f.m_Floors = {polygons.m_Wall};
        NODE_WORLD w(WritePathNodeFile(f));
        ASSERT_TRUE(w.m_World) << w.m_Log;
        const PATH_NODE_STORE& s = w.m_World->m_PathNodes;
        ASSERT_EQ(s.m_Nodes.size(), 9u);
        EXPECT_FLOAT_EQ(s.m_Spacing, 0.75f);
        EXPECT_TRUE(w.m_World->m_Polygons[polygons.m_Wall].m_Flags & POLYGON_WALKABLE);
        EXPECT_TRUE(w.m_World->m_Polygons[polygons.m_Floor].m_Flags & POLYGON_WALKABLE);
        int walkable = 0;
        for (int i = 0; i < w.m_World->m_Polygons.GetCount(); ++i)
            walkable += (w.m_World->m_Polygons[i].m_Flags & POLYGON_WALKABLE) ? 1 : 0;
        EXPECT_EQ(walkable, 2);

        EXPECT_EQ(w.Node(1).m_Links, (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(w.Node(0).m_Flags, 0);
        // Inside the wall: blocked by the free-space test, links dropped.
        EXPECT_EQ(w.Node(6).m_Flags & PATH_NODE_BLOCKED, PATH_NODE_BLOCKED);
        EXPECT_EQ(w.Node(6).m_LinkCount, 0);
        EXPECT_TRUE(w.Node(6).m_Links.empty());
        // Stored blocked: linkless as well.
        EXPECT_EQ(w.Node(7).m_Flags, PATH_NODE_BLOCKED);
        EXPECT_TRUE(w.Node(7).m_Links.empty());
        // Just below the floor reads as on it; "none" stays none.
        EXPECT_EQ(w.Node(8).m_Position.y, 0.0f);
        EXPECT_FALSE(std::signbit(w.Node(8).m_Position.y));
        EXPECT_EQ(w.Node(8).m_Links, (std::vector<int32_t>{-1}));
        // Every node landed on a leaf list.
        size_t listed = 0;
        for (const auto& leaf : s.m_LeafNodes)
            listed += leaf.size();
        EXPECT_EQ(listed, 9u);
    }
}

TEST(PATH_NODES, DamagedFilesLoadNothingAndNameTheFile)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct CASE
    {
        const char* name;
        std::function<void(TEST_PATH_NODE_FILE&)> damage;
        bool truncate = false;
    };
    const std::vector<CASE> cases = {
        {"unknown magic", [](TEST_PATH_NODE_FILE& f) { f.m_Magic = "HALVPATHNODES_2_4"; }},
        {"node count beyond the file", [](TEST_PATH_NODE_FILE& f) { f.m_NodeCount = 1000000; }},
        {"negative node count", [](TEST_PATH_NODE_FILE& f) { f.m_NodeCount = -1; }},
        {"link total beyond the file", [](TEST_PATH_NODE_FILE& f) { f.m_LinkTotal = 0x7FFFFFFF; }},
        {"links beyond the total", [](TEST_PATH_NODE_FILE& f) { f.m_LinkTotal = 3; }},
        {"link to no node", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[2].m_Links.push_back(9); }},
        {"link below none", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[2].m_Links.push_back(-2); }},
        {"negative link count", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[4].m_LinkCount = -3; }},
        {"polygon out of range", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[3].m_Polygon = 100000; }},
        {"negative polygon", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[3].m_Polygon = -1; }},
        {"floor out of range", [](TEST_PATH_NODE_FILE& f) { f.m_Floors = {0, 100000}; }},
        {"spacing not a number", [nan](TEST_PATH_NODE_FILE& f) { f.m_Spacing = nan; }},
        {"negative spacing", [](TEST_PATH_NODE_FILE& f) { f.m_Spacing = -1.0f; }},
        {"position not a number", [nan](TEST_PATH_NODE_FILE& f) { f.m_Nodes[1].m_Position[0] = nan; }},
        {"position far out", [](TEST_PATH_NODE_FILE& f) { f.m_Nodes[1].m_Position[2] = 5.0e6f; }},
        {"cut short", [](TEST_PATH_NODE_FILE&) {}, true},
    };
    for (int version : {2, 3})
        for (const CASE& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (version == 2 ? " (2.2)" : " (2.3)"));
            TEST_PATH_NODE_FILE f = MakeSearchGraph(version, polygons.m_Floor);
            f.m_Floors = {polygons.m_Wall};
            c.damage(f);
            std::vector<uint8_t> bytes = WritePathNodeFile(f);
            if (c.truncate)
                bytes.resize(bytes.size() - 3);
            NODE_WORLD w(bytes);
            // The world itself still loads; the nodes do not, nor their floors.
            ASSERT_TRUE(w.m_World) << w.m_Log;
            EXPECT_TRUE(w.m_World->m_PathNodes.m_Nodes.empty());
            for (int i = 0; i < w.m_World->m_Polygons.GetCount(); ++i)
                EXPECT_FALSE(w.m_World->m_Polygons[i].m_Flags & POLYGON_WALKABLE) << i;
            EXPECT_NE(w.m_Log.find("level.nod"), std::string::npos) << w.m_Log;
            EXPECT_FALSE(w.m_World->FindNodePath({-6, 0, -3}, {6, 0, -3}, 0, 0));
        }
}

TEST(PATH_NODES, SearchFollowsLinksAndSmoothsThroughTheDoorway)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    const VECTOR3 start(-6, 0, -3), goal(6, 0, -3), door(1, 0, 0), nodeA(-3, 0, -3);
    for (int version : {2, 3})
    {
        SCOPED_TRACE(version);
        TEST_PATH_NODE_FILE f = MakeSearchGraph(version, polygons.m_Floor);
        f.m_Nodes[2].m_Flags = PATH_NODE_OCCUPIED; // B, stored occupied
        NODE_WORLD w(WritePathNodeFile(f));
        ASSERT_TRUE(w.m_World) << w.m_Log;
        WORLD& world = *w.m_World;
        struct CASE
        {
            const char* name;
            int mask;
            std::vector<VECTOR3> expected;
        };
        // Straight from the start to the far side of the doorway, then to the
        // goal: the nodes in between go. Without leave to use B the walk
        // ends at the reached node nearest the goal.
        const std::vector<CASE> cases = {
            {"occupied allowed", PATH_NODE_MASK_OCCUPIED, {start, door, goal}},
            {"occupied allowed, hop limit", PATH_NODE_MASK_OCCUPIED | PATH_NODE_MASK_HOP_LIMIT, {start, door, goal}},
            {"occupied refused", 0, {start, nodeA}},
        };
        for (const CASE& c : cases)
        {
            EXPECT_TRUE(world.FindNodePath(start, goal, 0, c.mask)) << c.name;
            ExpectPoints(w.Result(), c.expected, c.name);
            EXPECT_EQ(world.m_PathNodes.m_Result.front().m_Node, -1) << c.name;
        }
        // The same node at both ends: found, nothing to walk.
        EXPECT_TRUE(world.FindNodePath(start, start + VECTOR3(0.1f, 0, 0), 0, 0));
        EXPECT_TRUE(world.m_PathNodes.m_Result.empty());
        // No node within reach of the goal.
        EXPECT_FALSE(world.FindNodePath(start, VECTOR3(50, 0, 50), 0, 2));
        EXPECT_FALSE(world.FindNodePath(start, VECTOR3(std::nanf(""), 0, 0), 0, 2));
        // A blocked node is a start only with leave to use it.
        EXPECT_TRUE(world.FindNodePath({-6, 0, 3}, {-6, 0, 3.2f}, 0, PATH_NODE_MASK_BLOCKED));
        EXPECT_FALSE(world.FindNodePath({-6, 0, 3}, {-6, 0, 3.2f}, 0, 0));
    }
}

TEST(PATH_NODES, EntriesOccupyNodesAndExcludedOnesDoNotBlockThemselves)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    NODE_WORLD w(WritePathNodeFile(MakeSearchGraph(3, polygons.m_Floor)));
    ASSERT_TRUE(w.m_World) << w.m_Log;
    WORLD& world = *w.m_World;
    // A crate standing on B.
    auto crate = MakeGroupNode({-1, 0, 0});
    MakeMeshNode(MakeBoxMesh({-0.3f, 0, -0.3f}, {0.3f, 1, 0.3f}), {0, 0, 0}, crate.get());
    UpdateTreeWorldTransforms(crate.get(), true);
    WORLD_ENTRY* entry = world.AddObject(crate.get(), 0, false);
    ASSERT_TRUE(entry);
    entry->UpdateBounds(0.0f);
    world.UpdateAllEntryNodes();
    EXPECT_EQ(entry->m_PathNodes, (std::vector<int32_t>{2}));
    EXPECT_EQ(w.Node(2).m_Flags, PATH_NODE_OCCUPIED);
    EXPECT_EQ(w.Node(1).m_Flags, 0);

    const VECTOR3 start(-6, 0, -3), goal(6, 0, -3);
    ASSERT_TRUE(world.FindNodePath(start, goal, 0, 0));
    EXPECT_LT(PointDistance(world.m_PathNodes.m_Result.back().m_Position, VECTOR3(-3, 0, -3)), 1e-4f);
    // The crate's own search walks through the node it stands on.
    ASSERT_TRUE(world.FindNodePathExcluding(start, goal, 0, entry, nullptr, 0));
    EXPECT_LT(PointDistance(world.m_PathNodes.m_Result.back().m_Position, goal), 1e-4f);
    EXPECT_FALSE(entry->IsExcludedFromQueries());
    ASSERT_TRUE(world.FindNodePathExcludingOne(start, goal, 0, entry, 0));
    EXPECT_TRUE(entry->IsExcludedFromQueries());
    ClearQueryExclusions();

    // Moved away, the node is free again.
    crate->m_Position = VECTOR3(-6, 0, 4);
    UpdateTreeWorldTransforms(crate.get(), true);
    entry->UpdateBounds(0.0f);
    world.UpdateEntryNodes(entry);
    EXPECT_EQ(w.Node(2).m_Flags, 0);
    EXPECT_TRUE(entry->m_PathNodes.empty());
    world.RemoveObject(crate.get());

    // Two posts either side of B: their box covers it, their meshes stand
    // clear of its free space, so it stays free until a post comes close.
    for (auto [offset, occupied] : {std::pair{0.6f, false}, std::pair{0.2f, true}})
    {
        auto posts = MakeGroupNode({-1, 0, 0});
        MakeMeshNode(MakeBoxMesh({-0.05f, 0, -0.05f}, {0.05f, 1, 0.05f}), {-0.6f, 0, 0}, posts.get());
        MakeMeshNode(MakeBoxMesh({-0.05f, 0, -0.05f}, {0.05f, 1, 0.05f}), {offset, 0, 0}, posts.get());
        UpdateTreeWorldTransforms(posts.get(), true);
        WORLD_ENTRY* e = world.AddObject(posts.get(), 0, false);
        ASSERT_TRUE(e);
        e->UpdateBounds(0.0f);
        world.UpdateEntryNodes(e);
        EXPECT_EQ(w.Node(2).m_Flags, occupied ? PATH_NODE_OCCUPIED : 0) << offset;
        world.UpdateEntryNodes(e); // again: the same answer, listed once
        EXPECT_EQ(e->m_PathNodes.size(), occupied ? 1u : 0u) << offset;
        world.RemoveObject(posts.get());
        EXPECT_EQ(w.Node(2).m_Flags, 0) << offset << ": the posts left the world";
    }
}

// An object leaving the world frees the nodes it stood on, and only those no
// other object still stands on.
TEST(PATH_NODES, AnEntryLeavingTheWorldFreesItsNodes)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    NODE_WORLD w(WritePathNodeFile(MakeSearchGraph(3, polygons.m_Floor)));
    ASSERT_TRUE(w.m_World) << w.m_Log;
    WORLD& world = *w.m_World;
    // Two crates on B, one of them also blocked as stored.
    w.m_World->m_PathNodes.m_Nodes[2].m_Flags |= PATH_NODE_BLOCKED;
    std::vector<std::unique_ptr<SCENE_NODE>> crates;
    for (float x : {-1.1f, -0.9f})
    {
        crates.push_back(MakeGroupNode({x, 0, 0}));
        MakeMeshNode(MakeBoxMesh({-0.3f, 0, -0.3f}, {0.3f, 1, 0.3f}), {0, 0, 0}, crates.back().get());
        UpdateTreeWorldTransforms(crates.back().get(), true);
        WORLD_ENTRY* entry = world.AddObject(crates.back().get(), 0, false);
        ASSERT_TRUE(entry);
        entry->UpdateBounds(0.0f);
    }
    world.UpdateAllEntryNodes();
    ASSERT_EQ(w.Node(2).m_Flags, PATH_NODE_BLOCKED | PATH_NODE_OCCUPIED);

    world.RemoveObject(crates[0].get());
    EXPECT_EQ(w.Node(2).m_Flags, PATH_NODE_BLOCKED | PATH_NODE_OCCUPIED) << "the other crate still stands on B";
    world.RemoveObject(crates[1].get());
    EXPECT_EQ(w.Node(2).m_Flags, PATH_NODE_BLOCKED) << "both crates left; the stored block stays";
}

TEST(PATH_NODES, CorridorGroundAndFreeSpaceTests)
{
    auto world = LoadTestWorld(WriteTestWorldFile(MakeQueryTestWorld()));
    ASSERT_TRUE(world);
    struct CASE
    {
        VECTOR3 a, b;
        bool blocked, ground;
    };
    const std::vector<CASE> cases = {
        {{-6, 0, -3}, {-2, 0, -3}, false, true},  // open floor
        {{-6.05f, 0, -3}, {4, 0, -3}, true, true},      // through the wall
        {{-3.03f, 0, 0.05f}, {3.03f, 0, 0.05f}, false, true}, // through the doorway
        {{-3.03f, 0, 0.9f}, {3.03f, 0, 0.9f}, true, true},    // grazing the door post
        {{5, 0, 0}, {9, 0, 0}, true, true},       // into the far wall
        {{-2, 0, 0}, {-2, 0, 0}, false, true},    // one point
        {{-8, 0, -4}, {-12, 0, -4}, false, false}, // off the floor's edge
    };
    for (const CASE& c : cases)
    {
        EXPECT_EQ(world->IsCorridorBlocked(c.a, c.b, 1), c.blocked) << c.a.x << "," << c.a.z << " to " << c.b.x;
        EXPECT_EQ(world->IsGroundContinuous(c.a, c.b), c.ground) << c.a.x << "," << c.a.z << " to " << c.b.x;
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(world->IsCorridorBlocked({0, 0, 0}, {inf, 0, 0}, 1));
    EXPECT_FALSE(world->IsGroundContinuous({0, 0, 0}, {inf, 0, 0}));
    EXPECT_FALSE(world->IsGroundContinuous({0, 0, 0}, {1e9f, 0, 0}));
    // The swept box: a wide one catches the door post a narrow one misses.
    const VECTOR3 narrow[2] = {{-0.2f, 0.25f, -0.2f}, {0.2f, 1.8f, 0.2f}};
    const VECTOR3 wide[2] = {{-1.2f, 0.25f, -1.2f}, {1.2f, 1.8f, 1.2f}};
    EXPECT_FALSE(world->TestSweptBox(narrow, {-3, 0, 0}, {3, 0, 0}));
    EXPECT_TRUE(world->TestSweptBox(wide, {-3, 0, 0}, {3, 0, 0}));

    // Free space counts entries (and the world with flag 1).
    EXPECT_TRUE(world->IsPointFree({-5, 0, -2}, 1));
    EXPECT_FALSE(world->IsPointFree({0, 0, 3}, 1));
    EXPECT_TRUE(world->IsPointFree({0, 0, 3}, 0));
    auto crate = MakeGroupNode({-5, 0, -2});
    MakeMeshNode(MakeBoxMesh({-0.3f, 0, -0.3f}, {0.3f, 1, 0.3f}), {0, 0, 0}, crate.get());
    UpdateTreeWorldTransforms(crate.get(), true);
    WORLD_ENTRY* entry = world->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(entry);
    entry->UpdateBounds(0.0f);
    EXPECT_FALSE(world->IsPointFree({-5, 0, -2}, 0));
    // Entries block corridors only when asked.
    EXPECT_TRUE(world->IsCorridorBlocked({-7, 0, -2}, {-3, 0, -2}, 2));
    EXPECT_FALSE(world->IsCorridorBlocked({-7, 0, -2}, {-3, 0, -2}, 1));
    world->RemoveObject(crate.get());
}

TEST_F(WORLD_RENDER_TEST, NodeFlagsDrawInTheirColours)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    TEST_PATH_NODE_FILE f;
    // Green (free), yellow (stored occupied), red (stored blocked), far apart.
    for (auto [x, flags] : {std::pair{-4.0f, 0}, std::pair{-2.0f, 2}, std::pair{-6.0f, 1}})
    {
        TEST_PATH_NODE n;
        n.m_Flags = int8_t(flags);
        n.m_Position = {x, 0, -2};
        n.m_Polygon = polygons.m_Floor;
        f.m_Nodes.push_back(n);
    }
    NODE_WORLD w(WritePathNodeFile(f));
    ASSERT_TRUE(w.m_World) << w.m_Log;
    CAMERA_NODE camera;
    PlaceCamera(camera, {-4, 0.3f, -8}, {-4, 0.3f, -2});
    ASSERT_TRUE(m_Renderer->BeginScene(0.02f));
    m_Renderer->Clear(0);
    ASSERT_TRUE(m_Renderer->SetCamera(&camera));
    w.m_World->DrawPathNodes();
    m_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(m_Renderer->GetDevice());
    ASSERT_FALSE(pixels.empty());
    const D3DVIEWPORT9& viewport = m_Renderer->GetViewportRecord();
    // Each flag's colour, counted in the columns around its pole.
    for (auto [x, colour] : {std::pair{-4.0f, 0xFF00FF00u}, std::pair{-2.0f, 0xFFFFFF00u}, std::pair{-6.0f, 0xFFFF0000u}})
    {
        int px = 0, py = 0;
        ASSERT_TRUE(ProjectToScreen({x, 0.25f, -2}, px, py));
        int hits = 0, others = 0;
        for (int row = 0; row < int(viewport.Height); ++row)
            for (int column = std::max(0, px - 3); column <= std::min(int(viewport.Width) - 1, px + 12); ++column)
            {
                const uint32_t p = pixels[size_t(row) * viewport.Width + size_t(column)] | 0xFF000000u;
                if (p == colour)
                    ++hits;
                else if (p != 0xFF000000u)
                    ++others;
            }
        EXPECT_GT(hits, 5) << std::hex << colour;
        EXPECT_EQ(others, 0) << std::hex << colour;
    }
}

TEST(PATH_NODES, NodesOutsideTheOctreeAreStillFound)
{
    const QUERY_POLYGONS polygons = FindQueryPolygons();
    TEST_PATH_NODE_FILE f;
    // High above the world's box: on no leaf, in open air.
    for (float x : {-2.0f, 2.0f})
    {
        TEST_PATH_NODE n;
        n.m_Position = {x, 20, 0};
        n.m_Polygon = polygons.m_Floor;
        n.m_Links = {x < 0 ? 1 : 0};
        f.m_Nodes.push_back(n);
    }
    NODE_WORLD w(WritePathNodeFile(f));
    ASSERT_TRUE(w.m_World) << w.m_Log;
    EXPECT_EQ(w.m_World->m_PathNodes.m_UnplacedNodes, (std::vector<int32_t>{0, 1}));
    ASSERT_TRUE(w.m_World->FindNodePath({-2.5f, 20, 0}, {2.5f, 20, 0}, 0, 0));
    // No ground under them, so nothing is smoothed away.
    ExpectPoints(w.Result(), {{-2.5f, 20, 0}, {-2, 20, 0}, {2, 20, 0}}, "in the air");
}
