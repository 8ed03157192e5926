#include "world_entry_fixture.h"

#include <cmath>
#include <random>

namespace
{
const VECTOR3 BODY(0.4f, 0.9f, 0.4f);

struct SWEEP
{
    bool hit = false;
    VECTOR3 position;
    VECTOR3 contact;
};

SWEEP Sweep(WORLD& world, const VECTOR3& from, const VECTOR3& move, int flags = 9, const VECTOR3& radii = BODY)
{
    SWEEP s;
    s.position = from;
    s.hit = world.SweepEllipsoid(flags, s.position, move, nullptr, radii, nullptr, &s.contact);
    return s;
}

std::unique_ptr<SCENE_NODE> PlaceBox(WORLD& world, const VECTOR3& at, float half, WORLD_ENTRY*& entry)
{
    auto node = MakeGroupNode(at);
    MakeMeshNode(MakeBoxMesh({-half, -half, -half}, {half, half, half}), {}, node.get());
    entry = world.AddObject(node.get(), 0, false);
    UpdateTreeWorldTransforms(node.get(), true);
    return node;
}
} // namespace

TEST_F(WORLD_QUERY_TEST, MoveIntoAWallStopsShortOfIt)
{
    const SWEEP s = Sweep(*m_World, {6, 1, 0}, {3, 0, 0});
    EXPECT_TRUE(s.hit);
    // 0.01 ellipsoid units short of x = 8 - 0.4.
    EXPECT_NEAR(s.position.x, 7.6f - 0.004f, 1e-4f);
    EXPECT_NEAR(s.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(s.contact.x, 8.0f - 0.004f, 1e-3f);
    EXPECT_EQ(GetEllipsoidSlideSteps(), 0);
    // The single step does the same without sliding.
    VECTOR3 p(6, 1, 0), contact;
    EXPECT_TRUE(m_World->SlideEllipsoid(9, p, {3, 0, 2}, BODY, nullptr, &contact));
    EXPECT_LT(p.x, 7.6f);
    EXPECT_LT(p.z, 1.2f);
}

TEST_F(WORLD_QUERY_TEST, SlideAlongAWallEndsFree)
{
    const SWEEP s = Sweep(*m_World, {6, 1, 0}, {3, 0, 2});
    EXPECT_FALSE(s.hit);
    EXPECT_NEAR(s.position.x, 7.596f, 1e-3f);
    EXPECT_GT(s.position.z, 1.9f);
    EXPECT_LE(s.position.z, 2.0f + 1e-4f);
    // A second move continues from there.
    VECTOR3 p(6, 1, 0);
    const VECTOR3 second(0, 0, -1);
    m_World->SweepEllipsoid(9, p, {3, 0, 2}, &second, BODY, nullptr, nullptr);
    EXPECT_NEAR(p.z, s.position.z - 1.0f, 1e-3f);
}

TEST_F(WORLD_QUERY_TEST, SlidesUpTheRamp)
{
    const SWEEP s = Sweep(*m_World, {-4, 0.95f, 3.5f}, {-3, 0, 0});
    EXPECT_LT(s.position.x, -5.5f);
    EXPECT_GT(s.position.y, 1.3f);
    EXPECT_TRUE(std::isfinite(s.position.y));
    EXPECT_TRUE(IsFloorNormal(VECTOR3(1, 2, 0) * (1.0f / std::sqrt(5.0f))));
    EXPECT_FALSE(IsFloorNormal(VECTOR3(1, 0, 0)));
}

TEST_F(WORLD_QUERY_TEST, BackFacesAndSlideRemaindersDoNotStop)
{
    // From behind the one-sided wall the body passes through it.
    const SWEEP through = Sweep(*m_World, {9, 1, 0}, {-3, 0, 0});
    EXPECT_FALSE(through.hit);
    EXPECT_NEAR(through.position.x, 6.0f, 1e-5f);
    // A nearly head-on move leaves a remainder of 0.01 or less: one contact.
    const SWEEP square = Sweep(*m_World, {6, 1, 0}, {3, 0, 0.001f});
    EXPECT_TRUE(square.hit);
    EXPECT_EQ(GetEllipsoidSlideSteps(), 0);
}

TEST_F(WORLD_QUERY_TEST, EntriesStopSweepsByTheirFlags)
{
    WORLD_ENTRY* e = nullptr;
    auto box = PlaceBox(*m_World, {4, 1, 0}, 0.5f, e);
    ASSERT_TRUE(e);
    const VECTOR3 from(2, 1, 0), move(4, 0, 0);
    EXPECT_FALSE(Sweep(*m_World, from, move, 9).hit); // entries not asked for
    SWEEP s = Sweep(*m_World, from, move, 11);
    EXPECT_TRUE(s.hit);
    EXPECT_NEAR(s.position.x, 3.5f - 0.4f - 0.004f, 1e-3f);
    // The entry handed over as the mover's own is no obstacle.
    VECTOR3 p = from;
    EXPECT_FALSE(m_World->SweepEllipsoid(11, p, move, nullptr, BODY, e, nullptr));
    e->m_Flags |= WORLD_ENTRY_NO_SWEEPS;
    EXPECT_FALSE(Sweep(*m_World, from, move, 11).hit);
    e->m_Flags = 0;
    m_World->MarkBlankingPlate(e);
    EXPECT_TRUE(Sweep(*m_World, from, move, 9).hit);
    e->m_Flags = 0;
    e->ExcludeFromQueries();
    EXPECT_FALSE(Sweep(*m_World, from, move, 11).hit);
    ClearQueryExclusions();
    // The overlap test.
    EXPECT_FALSE(m_World->TestEllipsoid(0, {4, 1, 0}, BODY, nullptr, nullptr));
    EXPECT_TRUE(m_World->TestEllipsoid(2, {3.3f, 1, 0}, BODY, nullptr, nullptr));
    EXPECT_FALSE(m_World->TestEllipsoid(1, {3.3f, 1, 0}, BODY, nullptr, nullptr));
    EXPECT_TRUE(m_World->TestEllipsoid(1, {-2, 0.5f, 1}, BODY, nullptr, nullptr));
    EXPECT_FALSE(m_World->TestEllipsoid(3, {-2, 2, 1}, BODY, nullptr, nullptr));
}

TEST_F(WORLD_QUERY_TEST, ASecondMoveMeetsTheEntriesItsOwnQueryWould)
{
    // The body slides along one box, then falls onto another that the first
    // move never comes near; radii of powers of two scale exactly, so the
    // two moves in one query end where two queries one after the other do.
    WORLD_ENTRY* wall = nullptr;
    WORLD_ENTRY* step = nullptr;
    auto a = PlaceBox(*m_World, {4, 3, 0}, 0.5f, wall);
    auto b = PlaceBox(*m_World, {3, 1, 1}, 0.5f, step);
    ASSERT_TRUE(wall && step);
    const VECTOR3 radii(0.5f, 1.0f, 0.5f), from(2, 3, 0), move(4, 0, 1), fall(0, -1.5f, 0);
    VECTOR3 both = from;
    m_World->SweepEllipsoid(11, both, move, &fall, radii, nullptr, nullptr);
    VECTOR3 apart = from;
    m_World->SweepEllipsoid(11, apart, move, nullptr, radii, nullptr, nullptr);
    EXPECT_LT(apart.x, 3.0f);
    EXPECT_GT(apart.z, 0.9f);
    m_World->SweepEllipsoid(11, apart, fall, nullptr, radii, nullptr, nullptr);
    EXPECT_NEAR(apart.y, 2.5f, 0.02f);
    EXPECT_EQ(both.x, apart.x);
    EXPECT_EQ(both.y, apart.y);
    EXPECT_EQ(both.z, apart.z);
}

TEST_F(WORLD_QUERY_TEST, CrateMeshesAwayFromTheRootStopSweeps)
{
    auto crate = LoadCrate({-6, 0, -3});
    ASSERT_TRUE(crate);
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(e);
    // Adding the entry measures the tree about its root: place it again.
    UpdateTreeWorldTransforms(crate.get(), true);
    // The larger box spans x -1.5..-0.5, y 0..1, z -3.5..-2.5, 5 units along
    // x from the root; a ball low enough to pass under the smaller one meets it.
    const VECTOR3 ball(0.2f, 0.2f, 0.2f);
    SWEEP s = Sweep(*m_World, {-1, 0.5f, -1}, {0, 0, -3}, 11, ball);
    EXPECT_TRUE(s.hit);
    EXPECT_NEAR(s.position.z, -2.5f + 0.202f, 1e-3f);
    // Passing beyond the boxes, nothing is met.
    EXPECT_FALSE(Sweep(*m_World, {-3, 0.5f, -1}, {0, 0, -3}, 11, ball).hit);
}

TEST_F(WORLD_QUERY_TEST, CollisionShapeIsScaledToTheLocalBox)
{
    WORLD_ENTRY* e = nullptr;
    auto box = PlaceBox(*m_World, {5, 1, 0}, 1.0f, e);
    ASSERT_TRUE(e);
    const VECTOR3 from(2, 1, 0), move(4, 0, 0);
    EXPECT_NEAR(Sweep(*m_World, from, move, 11).position.x, 4.0f - 0.404f, 1e-3f);
    // A shape of a quarter of the unit box stretched over the 2-unit local box.
    std::unique_ptr<MESH> shape(MakeBoxMesh({-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f}));
    e->m_CollisionShape = shape.get();
    EXPECT_NEAR(Sweep(*m_World, from, move, 11).position.x, 4.5f - 0.404f, 1e-3f);
    e->m_CollisionShape = nullptr;
}

TEST_F(WORLD_QUERY_TEST, SweepsAgainstTwentyThousandVertices)
{
    constexpr int SIDE = 142; // 20,164 vertices
    std::vector<VECTOR3> v;
    std::vector<std::array<int, 3>> faces;
    for (int i = 0; i < SIDE; ++i)
        for (int j = 0; j < SIDE; ++j)
            v.emplace_back(float(i) * 0.1f, 0.0f, float(j) * 0.1f);
    for (int i = 0; i + 1 < SIDE; ++i)
        for (int j = 0; j + 1 < SIDE; ++j)
        {
            const int a = i * SIDE + j;
            faces.push_back({a, a + 1, a + SIDE + 1});
            faces.push_back({a, a + SIDE + 1, a + SIDE});
        }
    auto root = MakeGroupNode({-9.5f, 2.5f, -4.5f});
    MakeMeshNode(MakeTestMesh(v, faces), {}, root.get());
    WORLD_ENTRY* e = m_World->AddObject(root.get(), 0, false);
    ASSERT_TRUE(e);
    UpdateTreeWorldTransforms(root.get(), true);
    // Dropped where the grid's vertices are numbered far past 8,192.
    for (float x : {-9.0f, 3.0f})
    {
        const SWEEP s = Sweep(*m_World, {x, 4.5f, 4.0f}, {0, -2, 0}, 11);
        EXPECT_TRUE(s.hit) << x;
        EXPECT_NEAR(s.position.y, 3.4f + 0.009f, 1e-3f) << x;
    }
}

TEST_F(WORLD_QUERY_TEST, NearestCandidatesAreKeptBeyondTheLimit)
{
    std::vector<std::unique_ptr<SCENE_NODE>> boxes;
    for (int i = 0; i < 1100; ++i)
    {
        WORLD_ENTRY* e = nullptr;
        boxes.push_back(PlaceBox(*m_World, {-9.5f + 0.0075f * float(i), 1, 4}, 0.1f, e));
    }
    LOG_CAPTURE log;
    // The move reaches past every box, so all of them are candidates.
    const SWEEP s = Sweep(*m_World, {-0.5f, 1, 4}, {-10, 0, 0}, 11);
    EXPECT_TRUE(s.hit);
    EXPECT_NE(log.m_Text.find("1100 entries"), std::string::npos);
    // The nearest box along the move stops the body.
    EXPECT_NEAR(s.position.x, -9.5f + 0.0075f * 1099 + 0.1f + 0.4f + 0.004f, 1e-3f);
}

TEST_F(WORLD_QUERY_TEST, BadEllipsoidInputMovesNothing)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct CASE
    {
        VECTOR3 position, move, radii;
    } cases[] = {
        {{nan, 1, 0}, {1, 0, 0}, BODY},     {{2, 1, 0}, {inf, 0, 0}, BODY},
        {{2, 1, 0}, {1, 0, 0}, {nan, 1, 1}}, {{2, 1, 0}, {1, 0, 0}, {inf, 0.9f, 0.4f}},
        {{2, 1, 0}, {1e30f, 0, 0}, {1e-30f, 1, 1}},
    };
    for (const CASE& c : cases)
    {
        VECTOR3 p = c.position;
        EXPECT_FALSE(m_World->SweepEllipsoid(11, p, c.move, nullptr, c.radii, nullptr, nullptr));
        EXPECT_TRUE(p == c.position || (std::isnan(p.x) && std::isnan(c.position.x)))
            << p.x << " " << p.y << " " << p.z;
        VECTOR3 q = c.position;
        EXPECT_FALSE(m_World->SlideEllipsoid(11, q, c.move, c.radii, nullptr, nullptr));
        EXPECT_FALSE(m_World->TestEllipsoid(3, c.position, c.radii, nullptr, nullptr) && std::isnan(c.position.x));
    }
    // A zero radius is floored: the sweep still moves and stays finite.
    SWEEP zero = Sweep(*m_World, {2, 1, 0}, {1, 0, 0}, 9, {0, 0.9f, 0.4f});
    EXPECT_TRUE(std::isfinite(zero.position.x));
    EXPECT_NEAR(zero.position.x, 3.0f, 1e-4f);
    VECTOR3 p(2, 1, 0);
    m_World->SlideEllipsoid(9, p, {1, 0, 0}, {0, 0, 0}, nullptr, nullptr);
    EXPECT_TRUE(std::isfinite(p.x));
}

TEST_F(WORLD_QUERY_TEST, RandomSweepsSlideTenTimesAtMost)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> x(-9, 9), y(0.95f, 3), z(-4, 4), step(-3, 3);
    for (int i = 0; i < 2000; ++i)
    {
        const VECTOR3 from(x(random), y(random), z(random));
        VECTOR3 move(step(random), step(random), step(random));
        // Kept over the floor so that the body cannot fall past its edge.
        move.x = std::clamp(from.x + move.x, -9.0f, 9.0f) - from.x;
        move.z = std::clamp(from.z + move.z, -4.0f, 4.0f) - from.z;
        const SWEEP s = Sweep(*m_World, from, move, 11);
        ASSERT_LE(GetEllipsoidSlideSteps(), 10);
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.y) && std::isfinite(s.position.z));
        // Moves that start clear of the floor never end below it.
        EXPECT_GT(s.position.y, 0.9f - 0.02f) << i << " from " << from.x << " " << from.y << " " << from.z << " by "
                                              << move.x << " " << move.y << " " << move.z;
    }
}

TEST_F(WORLD_QUERY_TEST, LeavesByPointAndBox)
{
    const VECTOR3 point(-3.3f, 0.5f, 1.2f);
    WORLD_OCTREE_NODE* leaf = m_World->FindLeafAt(point);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->m_Kind, OCTREE_LEAF);
    EXPECT_TRUE(point.x >= leaf->m_Min.x && point.x <= leaf->m_Max.x && point.y >= leaf->m_Min.y &&
                point.y <= leaf->m_Max.y);
    EXPECT_EQ(m_World->FindLeafAt({100, 0, 0}), nullptr);
    std::vector<WORLD_OCTREE_NODE*> leaves;
    m_World->CollectLeavesInBox(point - VECTOR3(0.1f, 0.1f, 0.1f), point + VECTOR3(0.1f, 0.1f, 0.1f), leaves);
    EXPECT_NE(std::find(leaves.begin(), leaves.end(), leaf), leaves.end());
    std::vector<WORLD_OCTREE_NODE*> all;
    m_World->CollectLeavesInBox({-100, -100, -100}, {100, 100, 100}, all);
    EXPECT_GT(all.size(), leaves.size());
    std::vector<WORLD_OCTREE_NODE*> none;
    m_World->CollectLeavesInBox({50, 50, 50}, {60, 60, 60}, none);
    EXPECT_TRUE(none.empty());
}

namespace
{
// The player as the object grid files it: kind 1, a box size and a place.
class TEST_PLAYER : public OCTREE_ENTRY
{
public:
    TEST_PLAYER() { m_EntryKind = OCTREE_ENTRY_PLAYER; }
    void GetPosition(VECTOR3& out) const override { out = m_At; }
    const MATRIX& GetRotation() const override { return m_Rotation; }
    void GetBoxSize(VECTOR3& out) const override { out = VECTOR3(1, 2, 1); }
    VECTOR3 m_At;
    MATRIX m_Rotation;
};
} // namespace

TEST_F(WORLD_QUERY_TEST, GridRoadFindsEntriesAndThePlayer)
{
    SetWorldOptions(WORLD_OPTION_ENTRY_GRID);
    ASSERT_EQ(m_World->m_EntryGrid.Build({-10, -5, -5}, {20, 10, 10}, 2.0f), 1);
    WORLD_ENTRY* e = nullptr;
    auto box = PlaceBox(*m_World, {4, 1, 0}, 0.5f, e);
    ASSERT_TRUE(e);
    e->Insert(&m_World->m_EntryGrid);
    const VECTOR3 from(2, 1, 0), move(4, 0, 0);
    EXPECT_NEAR(Sweep(*m_World, from, move, 11).position.x, 3.5f - 0.404f, 1e-3f);
    // The excluded object is left out of the grid's answer.
    VECTOR3 p = from;
    EXPECT_FALSE(m_World->SweepEllipsoid(11, p, move, nullptr, BODY, e, nullptr));

    std::unique_ptr<MESH> sphere(MakeBoxMesh({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    SetPlayerCollisionShape(sphere.get());
    TEST_PLAYER player;
    player.m_At = VECTOR3(2, 1, 3);
    ASSERT_EQ(player.Insert(&m_World->m_EntryGrid), 1);
    const VECTOR3 across(2, 1, 0.5f), towards(0, 0, 3);
    EXPECT_FALSE(Sweep(*m_World, across, towards, 11).hit); // player not asked for
    const SWEEP s = Sweep(*m_World, across, towards, 11 | 4);
    EXPECT_TRUE(s.hit);
    EXPECT_NEAR(s.position.z, 2.5f - 0.404f, 1e-3f);
    SetPlayerCollisionShape(nullptr);
    SetWorldOptions(0);
}

TEST_F(WORLD_QUERY_TEST, OverlapTestAsksTheGridWhenItIsOn)
{
    ASSERT_EQ(m_World->m_EntryGrid.Build({-10, -5, -5}, {20, 10, 10}, 2.0f), 1);
    WORLD_ENTRY* filed = nullptr;
    WORLD_ENTRY* unfiled = nullptr;
    auto a = PlaceBox(*m_World, {4, 1, 0}, 0.5f, filed);
    auto b = PlaceBox(*m_World, {4, 1, 3}, 0.5f, unfiled);
    ASSERT_TRUE(filed && unfiled);
    filed->Insert(&m_World->m_EntryGrid);
    // Without the switch the entry list answers: both boxes are found.
    EXPECT_TRUE(m_World->TestEllipsoid(2, {3.3f, 1, 0}, BODY, nullptr, nullptr));
    EXPECT_TRUE(m_World->TestEllipsoid(2, {3.3f, 1, 3}, BODY, nullptr, nullptr));
    // With it only what the grid holds is seen, and exclusion still holds.
    SetWorldOptions(WORLD_OPTION_ENTRY_GRID);
    EXPECT_TRUE(m_World->TestEllipsoid(2, {3.3f, 1, 0}, BODY, nullptr, nullptr));
    EXPECT_FALSE(m_World->TestEllipsoid(2, {3.3f, 1, 3}, BODY, nullptr, nullptr));
    EXPECT_FALSE(m_World->TestEllipsoid(2, {2.0f, 1, 0}, BODY, nullptr, nullptr)); // near, not touching
    filed->ExcludeFromQueries();
    EXPECT_FALSE(m_World->TestEllipsoid(2, {3.3f, 1, 0}, BODY, nullptr, nullptr));
    ClearQueryExclusions();
    unfiled->Insert(&m_World->m_EntryGrid);
    EXPECT_TRUE(m_World->TestEllipsoid(2, {3.3f, 1, 3}, BODY, nullptr, nullptr));
}

TEST_F(WORLD_QUERY_TEST, SweepsFollowEntriesAsTheyComeMoveAndGo)
{
    // The world keeps a copy of each entry's box in the entries' order; the
    // sweeps read it first, so it must follow every change of the entries.
    WORLD_ENTRY* first = nullptr;
    WORLD_ENTRY* middle = nullptr;
    WORLD_ENTRY* last = nullptr;
    auto a = PlaceBox(*m_World, {4, 1, 0}, 0.5f, first);
    auto b = PlaceBox(*m_World, {4, 1, 3}, 0.5f, middle);
    auto c = PlaceBox(*m_World, {4, 1, -3}, 0.5f, last);
    ASSERT_TRUE(first && middle && last);
    const auto copiesMatch = [&] {
        if (m_World->m_EntryBoxes.size() != size_t(m_World->m_Entries.GetCount()))
            return false;
        for (int i = 0; i < m_World->m_Entries.GetCount(); ++i)
        {
            const WORLD_ENTRY* e = m_World->m_Entries[i];
            const WORLD_ENTRY_BOX& copy = m_World->m_EntryBoxes[size_t(i)];
            if (!(copy.m_Min == e->m_BoxMin) || !(copy.m_Max == e->m_BoxMax) || e->m_BoxSlot != i)
                return false;
        }
        return true;
    };
    const auto stops = [&](float z) { return Sweep(*m_World, {2, 1, z}, {4, 0, 0}, 11).hit; };
    EXPECT_TRUE(copiesMatch());
    EXPECT_TRUE(stops(0) && stops(3) && stops(-3));

    // The middle one goes: the last takes its place, and still stops.
    ASSERT_TRUE(m_World->RemoveObject(b.get()));
    EXPECT_TRUE(copiesMatch());
    EXPECT_FALSE(stops(3));
    EXPECT_TRUE(stops(-3));

    // The first moves aside: its old place is free, its new one stops.
    a->m_Position = VECTOR3(4, 1, 6);
    UpdateTreeWorldTransforms(a.get(), true);
    first->UpdateBounds(0.0f);
    EXPECT_TRUE(copiesMatch());
    EXPECT_FALSE(stops(0));
    EXPECT_TRUE(stops(6));

    // One more comes after the removal.
    WORLD_ENTRY* added = nullptr;
    auto d = PlaceBox(*m_World, {4, 1, 0}, 0.5f, added);
    ASSERT_TRUE(added);
    EXPECT_TRUE(copiesMatch());
    EXPECT_TRUE(stops(0));
    m_World->DeleteEntries();
    EXPECT_TRUE(m_World->m_EntryBoxes.empty());
    EXPECT_FALSE(stops(0));
}

// A world polygon of more than three corners is a fan about its first
// corner: a sweep into any triangle of the fan stops short of it, and one
// that passes the polygon's edge goes on.
TEST(WORLD_POLYGON_FAN_TEST, SweepsMeetEveryTriangleOfTheFan)
{
    // A hexagon in the plane x = 8, facing -x; fanned from (z, y) = (-2, 0)
    // into triangles ending at (4, 2), (2, 4), (-2, 4) and (-4, 2).
    const TEST_WORLD_FILE w = MakeOnePolygonWorld(
        {{8, 0, -2}, {8, 0, 2}, {8, 2, 4}, {8, 4, 2}, {8, 4, -2}, {8, 2, -4}}, {8, 2, 0}, 6, {7, 0, -5, 9, 4, 5});
    LOG_CAPTURE log;
    const std::unique_ptr<WORLD> world = LoadTestWorld(WriteTestWorldFile(w));
    ASSERT_TRUE(world) << log.m_Text;
    // The sweep passes over polygons by the boxes the load makes.
    EXPECT_EQ(world->GetOctreeBoxes().size(), world->GetOctreeIndices().size());

    struct CASE
    {
        const char* m_Name;
        float m_Z, m_Y;
        bool m_Hit;
    };
    const CASE cases[] = {
        {"first triangle", 3.5f, 2.0f, true},
        {"second triangle", 2.5f, 3.0f, true},
        {"third triangle", 0.0f, 3.5f, true},
        {"last triangle", -3.5f, 2.0f, true},
        {"past the cut corner", -4.5f, 0.5f, false},
        {"past the top", 0.0f, 4.5f, false},
    };
    const VECTOR3 radii(0.2f, 0.2f, 0.2f);
    for (const CASE& c : cases)
    {
        const SWEEP s = Sweep(*world, {6, c.m_Y, c.m_Z}, {3, 0, 0}, 9, radii);
        EXPECT_EQ(s.hit, c.m_Hit) << c.m_Name;
        if (c.m_Hit)
            EXPECT_NEAR(s.position.x, 7.8f - 0.002f, 1e-4f) << c.m_Name;
        else
            EXPECT_NEAR(s.position.x, 9.0f, 1e-5f) << c.m_Name;
    }
}
