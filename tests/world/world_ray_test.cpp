#include "world_entry_fixture.h"

#include <cmath>
#include <random>

#include "scene/geometry.h"
#include "world/world_rays.h"

namespace
{
struct RAY_RESULT
{
    bool hit = false;
    VECTOR3 end;
    float distance = 0.0f;
    VECTOR3 normal;
    WORLD_ENTRY* entry = nullptr;
};

RAY_RESULT Ray(WORLD& world, const VECTOR3& start, const VECTOR3& end, int flags = 1)
{
    RAY_RESULT r;
    r.end = end;
    r.distance = -1.0f; // not read
    r.hit = world.RayTest(start, r.end, r.distance, flags, &r.normal, &r.entry, nullptr);
    return r;
}

// A placed entry: a box mesh of the given half size under a root at `at`.
struct PLACED
{
    std::unique_ptr<SCENE_NODE> node;
    WORLD_ENTRY* entry = nullptr;
};

PLACED PlaceBox(WORLD& world, const VECTOR3& at, float half = 0.5f)
{
    PLACED p;
    p.node = MakeGroupNode(at);
    MakeMeshNode(MakeBoxMesh({-half, -half, -half}, {half, half, half}), {}, p.node.get());
    p.entry = world.AddObject(p.node.get(), 0, false);
    // Making the local box leaves the tree in its own frame until the next
    // transform update, as the renderer's frame would do.
    UpdateTreeWorldTransforms(p.node.get(), true);
    return p;
}

void BruteTree(SCENE_NODE* node, const VECTOR3& s, const VECTOR3& e, float& best)
{
    if (MESH* mesh = node->GetMesh())
    {
        std::vector<VECTOR3> w(size_t(mesh->GetVertexCount()));
        for (size_t i = 0; i < w.size(); ++i)
            TransformPoint(w[i], mesh->GetPositions()[i], node->m_WorldMatrix);
        for (const MESH_FACE& f : mesh->m_Faces)
        {
            const float d = CrossFront(s, e, w[f.m_Vertices[0]], w[f.m_Vertices[1]], w[f.m_Vertices[2]]);
            if (d >= 0.0f && d < best)
                best = d;
        }
    }
    for (SCENE_NODE* child : node->m_Children)
        BruteTree(child, s, e, best);
}
} // namespace

TEST_F(WORLD_QUERY_TEST, RaysHitTheFloorFromAboveOnly)
{
    const RAY_RESULT down = Ray(*m_World, {-3.3f, 2, 1.2f}, {-3.3f, -2, 1.2f});
    ASSERT_TRUE(down.hit);
    EXPECT_NEAR(down.distance, 2.0f, 1e-5f);
    EXPECT_NEAR(down.end.y, 0.0f, 1e-5f);
    EXPECT_NEAR(down.normal.y, 1.0f, 1e-5f);
    EXPECT_EQ(down.entry, nullptr);
    EXPECT_GT(m_World->m_RayLeaves, 0);
    EXPECT_GT(m_World->m_RayPolygonsHit, 0);
    // Ending exactly on the floor is not a crossing.
    EXPECT_FALSE(Ray(*m_World, {-3.3f, 2, 1.2f}, {-3.3f, 0, 1.2f}).hit);
    // From below, whatever the caller's side bits say.
    for (int flags : {1, 2, 3})
        EXPECT_FALSE(Ray(*m_World, {-3.3f, -2, 1.2f}, {-3.3f, 2, 1.2f}, flags).hit) << flags;
    EXPECT_FALSE(Ray(*m_World, {-3.3f, 2, 1.2f}, {-3.3f, -2, 1.2f}, 4 | 8).hit);
    // Through the doorway nothing is hit; beside it the wall is.
    EXPECT_FALSE(Ray(*m_World, {-3, 1, 0.2f}, {3, 1, 0.2f}).hit);
    const RAY_RESULT wall = Ray(*m_World, {-3, 1, 3}, {3, 1, 3});
    ASSERT_TRUE(wall.hit);
    EXPECT_NEAR(wall.end.x, 0.0f, 1e-5f);
    EXPECT_NEAR(wall.normal.x, -1.0f, 1e-5f);
}

TEST_F(WORLD_QUERY_TEST, NearerOfPolygonAndEntryIsReported)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    ASSERT_TRUE(box.entry);
    // The wall at x = 8 stands behind the box: the box wins, with its normal.
    RAY_RESULT r = Ray(*m_World, {2, 1, 0}, {9, 1, 0});
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.entry, box.entry);
    EXPECT_NEAR(r.end.x, 4.5f, 1e-4f);
    EXPECT_NEAR(r.distance, 2.5f, 1e-4f);
    EXPECT_NEAR(r.normal.x, -1.0f, 1e-4f);
    // From the far side of the dividing wall the wall comes first and the
    // entry is left untouched.
    r = Ray(*m_World, {-2, 1, 3}, {9, 1, 3});
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.entry, nullptr);
    EXPECT_NEAR(r.end.x, 0.0f, 1e-5f);
    // Entries skipped by flag 4, polygons by flag 8.
    EXPECT_FALSE(Ray(*m_World, {2, 1, 0}, {7, 1, 0}, 1 | 4).hit);
    r = Ray(*m_World, {-2, 1, 0}, {9, 1, 0}, 1 | 8);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.entry, box.entry);
}

TEST_F(WORLD_QUERY_TEST, ExcludedOwnerlessAndPointEntriesAreSkipped)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    const VECTOR3 from(2, 1, 0), to(7, 1, 0);
    box.entry->ExcludeFromQueries();
    EXPECT_FALSE(Ray(*m_World, from, to).hit);
    ClearQueryExclusions();
    EXPECT_TRUE(Ray(*m_World, from, to).hit);
    // A box shrunk to a point is skipped unless the owner is asked at once.
    box.entry->SetBox(VECTOR3(5, 1, 0), VECTOR3(5, 1, 0));
    EXPECT_FALSE(Ray(*m_World, from, to).hit);
    box.entry->m_Flags |= WORLD_ENTRY_ASK_OWNER;
    EXPECT_TRUE(Ray(*m_World, from, to).hit);
    box.entry->m_Owner = nullptr;
    EXPECT_FALSE(Ray(*m_World, from, to).hit);
    box.entry->m_Owner = box.node.get();
}

// Rays read the world's copies of the entries' boxes and flags, a run of them
// at a time: across several runs, the entry met must follow each entry's
// flags (left out by the caller or not), its box set anew, and entries going.
TEST_F(WORLD_QUERY_TEST, RaysFollowEntryFlagsAndBoxesAcrossRuns)
{
    constexpr int32_t LEFT_OUT = WORLD_ENTRY_NO_SWEEPS;
    std::vector<PLACED> row;
    for (int i = 0; i < 20; ++i)
        row.push_back(PlaceBox(*m_World, {3.0f + 2.0f * float(i), 10, 0}, 0.25f)); // above the walls
    const auto firstMet = [&](const VECTOR3& from, const VECTOR3& to, int32_t leftOut) {
        VECTOR3 end = to;
        float distance = 0.0f;
        WORLD_ENTRY* met = nullptr;
        if (!m_World->RayTest(from, end, distance, 1, nullptr, &met, nullptr, leftOut) || !met)
            return -1;
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i].entry == met)
                return int(i);
        return -2;
    };
    const VECTOR3 from(0, 10, 0), to(60, 10, 0);
    EXPECT_EQ(firstMet(from, to, LEFT_OUT), 0);
    // Flagged ones are passed over only when the caller leaves them out.
    for (int i : {0, 1, 2, 9})
        row[size_t(i)].entry->m_Flags |= LEFT_OUT;
    EXPECT_EQ(firstMet(from, to, LEFT_OUT), 3);
    EXPECT_EQ(firstMet(from, to, 0), 0);
    // A ray down onto the tenth meets it only when it is not left out.
    const VECTOR3 above(21, 12, 0), below(21, 8, 0);
    EXPECT_EQ(firstMet(above, below, LEFT_OUT), -1);
    row[9].entry->m_Flags &= ~LEFT_OUT;
    EXPECT_EQ(firstMet(above, below, LEFT_OUT), 9);
    // A box set far off the ray is no longer met, unless its owner is asked.
    row[9].entry->SetBox(VECTOR3(40, 15, 5), VECTOR3(41, 16, 6));
    EXPECT_EQ(firstMet(above, below, LEFT_OUT), -1);
    row[9].entry->m_Flags |= WORLD_ENTRY_ASK_OWNER;
    EXPECT_EQ(firstMet(above, below, LEFT_OUT), 9);
    // The first ones going leaves the later ones in new slots.
    for (int i : {0, 1, 2, 3})
        ASSERT_TRUE(m_World->RemoveObject(row[size_t(i)].node.get()));
    EXPECT_EQ(firstMet(from, to, LEFT_OUT), 4);
    EXPECT_EQ(firstMet(above, below, LEFT_OUT), 9);
}

TEST_F(WORLD_QUERY_TEST, OrientedBoxTestAndItsSkipFlag)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    // A shrunken oriented box the segment misses, inside a box it meets.
    for (VECTOR3& c : box.entry->m_LocalCorners)
        c = c * 0.01f;
    box.entry->UpdateBounds(0.0f);
    box.entry->SetBox(VECTOR3(4, 0, -1), VECTOR3(6, 2, 1));
    const VECTOR3 from(2, 1.4f, 0), to(7, 1.4f, 0);
    EXPECT_FALSE(Ray(*m_World, from, to).hit);
    box.node->m_Kind |= ENTRY_NODE_NO_BOX_TEST;
    EXPECT_TRUE(Ray(*m_World, from, to).hit);
}

TEST_F(WORLD_QUERY_TEST, RadiusJustReachingTheSegmentIsTested)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    const VECTOR3 from(2, 1.25f, 0), to(7, 1.25f, 0);
    box.entry->SetRadius(0.25f); // exactly the distance to the segment
    EXPECT_TRUE(Ray(*m_World, from, to).hit);
    box.entry->SetRadius(0.2499f);
    EXPECT_FALSE(Ray(*m_World, from, to).hit);
}

TEST_F(WORLD_QUERY_TEST, BackFaceFlagReachesChildMeshes)
{
    // From inside the box only back faces are crossed; the flags go down to
    // the child node that holds the mesh.
    PLACED box = PlaceBox(*m_World, {5, 1, 0}, 1.0f);
    box.entry->m_Flags |= WORLD_ENTRY_ASK_OWNER;
    EXPECT_FALSE(Ray(*m_World, {5, 1, 0}, {5, 1, 3}, 1 | 8).hit);
    const RAY_RESULT r = Ray(*m_World, {5, 1, 0}, {5, 1, 3}, 2 | 8);
    ASSERT_TRUE(r.hit);
    EXPECT_NEAR(r.end.z, 1.0f, 1e-4f);
}

TEST_F(WORLD_QUERY_TEST, CrateMeshesAwayFromTheRootArePicked)
{
    auto crate = LoadCrate({-6, 0, -3});
    WORLD_ENTRY* e = m_World->AddObject(crate.get(), 0, false);
    ASSERT_TRUE(e);
    // The crate's boxes sit 5 units along x from its root, and are found there
    // straight after the crate joins the world, with no transform update.
    const RAY_RESULT r = Ray(*m_World, {-1, 0.5f, -1}, {-1, 0.5f, -4});
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.entry, e);
    EXPECT_NEAR(r.end.z, -2.5f, 1e-4f);
    void* object = nullptr;
    int token = 0;
    e->m_GameObject = &token;
    VECTOR3 end(-1, 0.5f, -4);
    EXPECT_TRUE(m_World->RayTestLength({-1, 0.5f, -1}, end, 1, &object, nullptr));
    EXPECT_EQ(object, &token);
}

TEST_F(WORLD_QUERY_TEST, PolygonNormalsAndConvexBoxes)
{
    VECTOR3 n;
    EXPECT_FALSE(m_World->GetPolygonNormal(-1, n));
    EXPECT_FALSE(m_World->GetPolygonNormal(m_World->m_Polygons.GetCount(), n));
    // The fixture's polygons carry no plane record: normals come from vertices.
    ASSERT_TRUE(m_World->GetPolygonNormal(0, n));
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);

    VECTOR3 corners[8];
    const VECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    corners[0] = {lo.x, lo.y, lo.z}, corners[1] = {lo.x, hi.y, lo.z}, corners[2] = {hi.x, hi.y, lo.z};
    corners[3] = {hi.x, lo.y, lo.z}, corners[4] = {lo.x, lo.y, hi.z}, corners[5] = {lo.x, hi.y, hi.z};
    corners[6] = {hi.x, hi.y, hi.z}, corners[7] = {hi.x, lo.y, hi.z};
    const PLANE* planes = ComputeBoxFacePlanes(corners);
    PLANE copy[6];
    std::copy(planes, planes + 6, copy);
    EXPECT_TRUE(SegmentCrossesConvexBox({-5, 0, 0}, {5, 0, 0}, copy));
    EXPECT_TRUE(SegmentCrossesConvexBox({0, 0, 0}, {0.5f, 0, 0}, copy));
    EXPECT_FALSE(SegmentCrossesConvexBox({-5, 2, 0}, {5, 2, 0}, copy));
    EXPECT_FALSE(SegmentCrossesConvexBox({-5, 0, 0}, {-2, 0, 0}, copy));
    EXPECT_FALSE(SegmentCrossesConvexBox({-3, 0, 0}, {0, 3, 0}, copy));
    EXPECT_TRUE(SegmentTouchesSphere({-5, 1, 0}, {5, 1, 0}, {0, 0, 0}, 1.0f));
    EXPECT_FALSE(SegmentTouchesSphere({-5, 1.01f, 0}, {5, 1.01f, 0}, {0, 0, 0}, 1.0f));
}

TEST_F(WORLD_QUERY_TEST, BadSegmentsEndWithNoHit)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    const float nan = std::nanf(""), inf = INFINITY;
    const VECTOR3 good(2, 1, 0);
    for (const VECTOR3& bad : {VECTOR3(nan, 1, 0), VECTOR3(inf, 1, 0), VECTOR3(-inf, 0, 0), VECTOR3(1e38f, -1e38f, 0)})
    {
        RAY_RESULT r = Ray(*m_World, good, bad);
        if (std::isfinite(bad.x))
            continue; // a huge but finite segment is a real segment
        EXPECT_FALSE(r.hit);
        EXPECT_FALSE(Ray(*m_World, bad, good).hit);
    }
    // A node with a broken scale gives no radius and no hit.
    box.node->m_Scale = {nan, 1, 1};
    auto other = MakeGroupNode({3, 1, 0});
    other->m_Scale = {nan, nan, nan};
    MakeMeshNode(MakeBoxMesh({-1, -1, -1}, {1, 1, 1}), {}, other.get());
    WORLD_ENTRY* e = m_World->AddObject(other.get(), 0, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetRadius(), 0.0f);
}

TEST_F(WORLD_QUERY_TEST, RandomSegmentsMatchEveryTriangleTested)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(-11, 11), y(-1, 5), z(-6, 6), turn(0, 6.28f), size(0.5f, 2.0f);
    std::vector<std::unique_ptr<SCENE_NODE>> owners;
    for (int i = 0; i < 8; ++i)
    {
        auto crate = LoadCrate({x(random) * 0.5f, y(random), z(random) * 0.5f});
        crate->m_Rotation.SetRotationY(turn(random));
        const float s = size(random);
        crate->m_Scale = {s, s, s};
        ASSERT_TRUE(m_World->AddObject(crate.get(), 0, false));
        UpdateTreeWorldTransforms(crate.get(), true);
        owners.push_back(std::move(crate));
    }
    int hits = 0, entryHits = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const VECTOR3 s(x(random), y(random), z(random)), e(x(random), y(random), z(random));
        float best = FLT_MAX;
        for (int p = 0; p < m_World->m_Polygons.GetCount(); ++p)
        {
            const VECTOR3* v = &m_World->m_Positions[m_World->m_Polygons[p].m_FirstVertex];
            const float d = CrossFront(s, e, v[0], v[1], v[2]);
            if (d >= 0.0f && d < best)
                best = d;
        }
        for (auto& owner : owners)
            BruteTree(owner.get(), s, e, best);
        const RAY_RESULT r = Ray(*m_World, s, e);
        ASSERT_EQ(r.hit, best < FLT_MAX) << i;
        if (r.hit)
        {
            ++hits;
            entryHits += r.entry != nullptr;
            EXPECT_NEAR(r.distance, std::sqrt(best), 1e-3f) << i;
        }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(entryHits, 50);
}

TEST_F(WORLD_QUERY_TEST, SphereCastMeetsGrownBoxes)
{
    PLACED box = PlaceBox(*m_World, {5, 1, 0});
    // Passing 0.8 beside the box: a sphere of 0.4 misses, one of 0.4 more reaches.
    EXPECT_FALSE(m_World->SphereCastEntries({2, 1, 1.3f}, {7, 1, 1.3f}, 0.4f, nullptr, false));
    ASSERT_TRUE(m_World->SphereCastEntries({2, 1, 1.3f}, {7, 1, 1.3f}, 0.9f, nullptr, false));
    EXPECT_NEAR(m_World->m_RayPoint.x, 5.0f, 1e-5f);
    EXPECT_FALSE(m_World->SphereCastEntries({2, 1, 1.3f}, {7, 1, 1.3f}, 0.9f, box.entry, false));
    // Asking the owner tests its mesh from where the segment enters the grown box.
    ASSERT_TRUE(m_World->SphereCastEntries({2, 1, 0}, {7, 1, 0}, 0.2f, nullptr, true));
    EXPECT_NEAR(m_World->m_RayPoint.x, 4.5f, 1e-4f);
}

// The tile-world build writes quads: a ray and a fall meet both halves of
// one, not only the triangle of its first three corners.
TEST(WORLD_QUAD_TEST, RaysAndSweepsMeetTheWholeQuad)
{
    // Facing up; the first three corners cover the half with x > z.
    const TEST_WORLD_FILE w =
        MakeOnePolygonWorld({{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}}, {0, 1, 0}, 4, {-2, 0, -2, 2, 2, 2});
    std::unique_ptr<WORLD> world = LoadTestWorld(WriteTestWorldFile(w));
    ASSERT_TRUE(world);
    ASSERT_EQ(world->m_Polygons[0].m_VertexCount, 4);
    for (const VECTOR3 at : {VECTOR3(-1, 1, 1), VECTOR3(1, 1, -1)})
    {
        VECTOR3 end = at - VECTOR3(0, 2, 0);
        float distance = 0.0f;
        EXPECT_TRUE(world->RayTest(at, end, distance, 3, nullptr, nullptr, nullptr)) << at.x;
        EXPECT_NEAR(end.y, 0.0f, 1e-4f) << at.x;
        VECTOR3 centre = at;
        EXPECT_TRUE(world->SweepEllipsoid(9, centre, VECTOR3(0, -2, 0), nullptr, VECTOR3(0.3f, 0.3f, 0.3f), nullptr,
                                          nullptr))
            << at.x;
        EXPECT_GT(centre.y, 0.25f) << at.x;
    }
}
