// World queries: ray tests through the loaded octree and the entries against
// the brute-force loop over every triangle and entry mesh, and ellipsoid
// sweeps through a world of rooms against the same world with every polygon
// in one leaf.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/file_reader_buffered.h"
#include "render/dynamic_light.h"
#include "scene/geometry.h"
#include "world/world.h"
#include "world/world_entry.h"

// The test writer and the fixture builders are plain C++ over the engine;
// the benchmarks, which do not link the test helpers, build them in.
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "tests/support/bytes_reader.h"

namespace
{
// Times ray tests, ellipsoid sweeps and entry lighting on worlds generated in memory and loaded
// through LoadNewWorld. Each scene is a function-local static built on first use, before the timed
// loop starts, and is then shared by the later runs that need it. Inputs are drawn in advance from
// generators with fixed seeds, so the loops only step through stored data. The ray pair uses one
// world and the same segments; the sweep pair makes the same moves in two worlds that differ only
// in their octree.
std::unique_ptr<WORLD> Load(const TEST_WORLD_FILE& file)
{
    BYTES_READER reader(WriteTestWorldFile(file));
    return LoadNewWorld(nullptr, WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                                     WORLD_LOAD_ALREADY_OPEN,
                        &reader, nullptr);
}

// ---- rays ----

struct RAY_SCENE
{
    std::unique_ptr<WORLD> world;
    // Owns the root nodes, which the world receives as raw pointers. Declared after the world, so
    // the nodes are destroyed before it.
    std::vector<std::unique_ptr<SCENE_NODE>> owners;
    std::vector<std::pair<VECTOR3, VECTOR3>> segments;
    // Edge of the square, along x and z from the origin, in which boxes and segment starts are
    // placed.
    float side = 0.0f;
};

RAY_SCENE& GetRayScene()
{
    static RAY_SCENE scene = [] {
        RAY_SCENE s;
        TEST_WORLD_FILE file = MakeLargeTestWorld(100000, 100);
        BuildTestWorldOctree(file, 1.0f);
        s.world = Load(file);
        s.side = std::sqrt(50000.0f);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> across(0.0f, s.side), height(0.2f, 3.0f);
        for (int i = 0; i < 1000; ++i)
        {
            auto root = MakeGroupNode({across(random), height(random), across(random)});
            MakeMeshNode(MakeBoxMesh({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f}), {}, root.get());
            s.world->AddObject(root.get(), 0, false);
            // The brute-force loop reads m_WorldMatrix straight from the mesh nodes, so the
            // matrices must be current before any timing.
            UpdateTreeWorldTransforms(root.get(), true);
            // Moving the unique_ptr leaves the node at its address, so the pointer given to
            // AddObject still refers to it.
            s.owners.push_back(std::move(root));
        }
        // Short shots and probes, as the game fires them: a few units long.
        std::uniform_real_distribution<float> step(-4.0f, 4.0f);
        for (int i = 0; i < 4096; ++i)
        {
            // Starts lie 1.2 to 4 units up and each end is 3 lower: a start at 2.5 ends at -0.5.
            // The order in which these parenthesised arguments are evaluated is unspecified, so
            // another compiler may draw different segments from the same seed.
            const VECTOR3 a(across(random), height(random) + 1.0f, across(random));
            s.segments.emplace_back(a, a + VECTOR3(step(random), -3.0f, step(random)));
        }
        return s;
    }();
    return scene;
}

void BM_RayTest(benchmark::State& state)
{
    RAY_SCENE& s = GetRayScene();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
    {
        // Segments are taken in order and wrap, so iteration 4096 uses segment 0 again.
        const auto& [a, b] = s.segments[i++ % s.segments.size()];
        // A fresh copy, so whatever the test does to its end point cannot reach the stored
        // segments, which the brute-force benchmark also reads.
        VECTOR3 end = b;
        float distance = 0.0f;
        // Return values are summed as they come, so the counter is a share of the rays only while
        // RayTest returns 0 or 1.
        hits += s.world->RayTest(a, end, distance, 1, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(end);
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RayTest);

void BM_RayTestBruteForce(benchmark::State& state)
{
    RAY_SCENE& s = GetRayScene();
    WORLD& w = *s.world;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [a, b] = s.segments[i++ % s.segments.size()];
        // Stays FLT_MAX when nothing is hit. Negative results from CrossFront are passed over, and
        // the smallest of the others wins.
        float best = FLT_MAX;
        for (int p = 0; p < w.m_Polygons.GetCount(); ++p)
        {
            // The three corners are read as consecutive positions from m_FirstVertex, without an
            // index list.
            const VECTOR3* v = &w.m_Positions[w.m_Polygons[p].m_FirstVertex];
            const float d = CrossFront(a, b, v[0], v[1], v[2]);
            if (d >= 0.0f && d < best)
                best = d;
        }
        for (const auto& owner : s.owners)
        {
            // The root is only a group; the box mesh hangs on its first child.
            SCENE_NODE* node = owner->GetChild(0);
            MESH* mesh = node->GetMesh();
            for (const MESH_FACE& f : mesh->m_Faces)
            {
                VECTOR3 t[3];
                // Corners are moved into world space again for every ray, and that work is part of
                // the measured cost.
                for (int k = 0; k < 3; ++k)
                    TransformPoint(t[k], mesh->GetPositions()[f.m_Vertices[k]], node->m_WorldMatrix);
                const float d = CrossFront(a, b, t[0], t[1], t[2]);
                if (d >= 0.0f && d < best)
                    best = d;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_RayTestBruteForce);

// ---- sweeps ----

// 50 rooms of 8 x 8 units in a row of ten by five, each with a floor and
// four walls (a gap in each for a door).
TEST_WORLD_FILE MakeRoomsWorld()
{
    TEST_WORLD_FILE w;
    w.m_Version = 3;
    w.m_Materials.resize(1);
    w.m_Materials[0].m_Diffuse = "floor.tga";
    for (int r = 0; r < 50; ++r)
    {
        // Rooms start every 10 units but are 8 wide, which leaves 2 units between neighbours. Room
        // 23 starts at x 30, z 20 and ends at x 38, z 28.
        const float x0 = float(r % 10) * 10.0f, z0 = float(r / 10) * 10.0f;
        AddTestFloor(w, 8, 8, x0, z0, 0, r);
        const float x1 = x0 + 8, z1 = z0 + 8;
        // Walls face inwards; each leaves a door of two units.
        AddTestQuad(w, {x0, 0, z0}, {x0, 3, z0}, {x0, 3, z0 + 3}, {x0, 0, z0 + 3}, r);
        // Second piece of the x0 wall. In room 0 the pieces cover z 0 to 3 and 5 to 8, so the
        // opening runs from 3 to 5; the three walls below are single quads over the full side.
        AddTestQuad(w, {x0, 0, z0 + 5}, {x0, 3, z0 + 5}, {x0, 3, z1}, {x0, 0, z1}, r);
        AddTestQuad(w, {x1, 0, z0}, {x1, 0, z1}, {x1, 3, z1}, {x1, 3, z0}, r);
        AddTestQuad(w, {x0, 0, z0}, {x1, 0, z0}, {x1, 3, z0}, {x0, 3, z0}, r);
        AddTestQuad(w, {x0, 0, z1}, {x0, 3, z1}, {x1, 3, z1}, {x1, 0, z1}, r);
    }
    w.m_Sections.resize(50);
    for (int r = 0; r < 50; ++r)
        w.m_Sections[size_t(r)].m_Index = r;
    return w;
}

// The octree section with every polygon in the root's first child.
std::vector<uint8_t> OneLeafOctree(const TEST_WORLD_FILE& w)
{
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    auto putInt = [&](int32_t v) { put(&v, 4); };
    // Encloses all the rooms, whose walls reach x 98, y 3 and z 48.
    const float box[6] = {-10, -10, -10, 110, 110, 110};
    const int32_t count = int32_t(w.m_Polygons.size());
    putInt(0);
    putInt(8);
    putInt(count);
    uint8_t kind = 1;
    put(&kind, 1);
    put(box, sizeof box);
    // All eight children carry the root's own box. Child 0 lists every polygon index and the other
    // seven store a count of 0, so the section takes 269 + 4 * count bytes: 12 for the leading
    // integers, 25 for the root, 29 for each child and 4 per index.
    for (int c = 0; c < 8; ++c)
    {
        kind = 2;
        put(&kind, 1);
        put(box, sizeof box);
        putInt(c == 0 ? count : 0);
        if (c == 0)
            for (int32_t i = 0; i < count; ++i)
                putInt(i);
    }
    return out;
}

struct SWEEP_SCENE
{
    std::unique_ptr<WORLD> rooms, oneLeaf;
    std::vector<std::pair<VECTOR3, VECTOR3>> moves;
};

SWEEP_SCENE& GetSweepScene()
{
    static SWEEP_SCENE scene = [] {
        SWEEP_SCENE s;
        TEST_WORLD_FILE file = MakeRoomsWorld();
        BuildTestWorldOctree(file, 1.0f);
        s.rooms = Load(file);
        // Only the octree is replaced, and only after the first world has loaded, so both worlds
        // hold the same polygons in the same order.
        file.m_Octree = OneLeafOctree(file);
        s.oneLeaf = Load(file);
        std::mt19937 random(11);
        // Staying 0.5 from the walls leaves a sweep radius of 0.4 a gap of 0.1, the horizontal
        // length of one step.
        std::uniform_real_distribution<float> inRoom(0.5f, 7.5f), turn(0.0f, 6.2831853f);
        std::uniform_int_distribution<int> room(0, 49);
        for (int i = 0; i < 4096; ++i)
        {
            const int r = room(random);
            // With a vertical radius of 0.9 the ellipsoid's lowest point starts at 0.01, and the
            // step of -0.02 carries it below 0, the height of the walls' feet.
            const VECTOR3 at(float(r % 10) * 10.0f + inRoom(random), 0.91f, float(r / 10) * 10.0f + inRoom(random));
            const float a = turn(random);
            // A walking step with a little gravity, so the floor is touched.
            s.moves.emplace_back(at, VECTOR3(std::cos(a) * 0.1f, -0.02f, std::sin(a) * 0.1f));
        }
        return s;
    }();
    return scene;
}

void Sweeps(benchmark::State& state, WORLD& world)
{
    SWEEP_SCENE& s = GetSweepScene();
    const VECTOR3 radii(0.4f, 0.9f, 0.4f);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [at, move] = s.moves[i++ % s.moves.size()];
        // Each sweep starts from the stored position rather than where the last one ended, so
        // iterations stay independent and both worlds get equal work.
        VECTOR3 p = at;
        benchmark::DoNotOptimize(world.SweepEllipsoid(9, p, move, nullptr, radii, nullptr, nullptr));
        benchmark::DoNotOptimize(p);
    }
}

void BM_SweepEllipsoidRooms(benchmark::State& state)
{
    Sweeps(state, *GetSweepScene().rooms);
}
BENCHMARK(BM_SweepEllipsoidRooms);

void BM_SweepEllipsoidOneLeaf(benchmark::State& state)
{
    Sweeps(state, *GetSweepScene().oneLeaf);
}
BENCHMARK(BM_SweepEllipsoidOneLeaf);

// ---- per-object lighting ----

struct LIGHTING_SCENE
{
    std::unique_ptr<WORLD> world;
    std::vector<std::unique_ptr<SCENE_NODE>> owners;
    // The pointers AddObject returned, kept so that a frame can visit the entries directly.
    std::vector<WORLD_ENTRY*> entries;
    std::vector<std::unique_ptr<DYNAMIC_LIGHT>> lights;
};

LIGHTING_SCENE& GetLightingScene()
{
    static LIGHTING_SCENE scene = [] {
        LIGHTING_SCENE s;
        s.world = Load(MakeQueryTestWorld());
        std::mt19937 random(5);
        std::uniform_real_distribution<float> x(-9.5f, 9.5f), z(-4.5f, 4.5f);
        for (int i = 0; i < 1000; ++i)
        {
            auto root = MakeGroupNode({x(random), 0.5f, z(random)});
            MakeMeshNode(MakeBoxMesh({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f}), {}, root.get());
            s.entries.push_back(s.world->AddObject(root.get(), 0, false));
            UpdateTreeWorldTransforms(root.get(), true);
            s.owners.push_back(std::move(root));
        }
        for (int i = 0; i < 16; ++i)
        {
            auto light = std::make_unique<DYNAMIC_LIGHT>();
            // Lights 3, 7, 11 and 15 are spots and the other twelve are points. Phi is set on all
            // of them but matters only to spots.
            light->m_Light.Type = i % 4 == 3 ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
            light->m_Light.Position = {x(random), 2.0f, z(random)};
            // The lights hang 1.5 above the entries' centres, so a range of 4 reaches about 3.7
            // units sideways at that height.
            light->m_Light.Range = 4.0f;
            light->m_Light.Phi = 0.6f;
            light->m_Light.Diffuse = {1, 1, 1, 1};
            light->m_Enabled = light->m_Visible = true;
            light->m_Mode = 0; // shadow volumes need a device: measured without them
            s.world->m_DynamicLights.Append(light.get());
            s.lights.push_back(std::move(light));
        }
        return s;
    }();
    return scene;
}

// One frame: every entry, its records rebuilt (lights marked changed).
void BM_UpdateEntryLightingFrame(benchmark::State& state)
{
    LIGHTING_SCENE& s = GetLightingScene();
    for (auto _ : state)
    {
        // Set again before every frame so that each one starts from the same flag, whatever the
        // previous pass did to it. Argument 0 times the pass with the flag clear, 1 with it set.
        s.world->m_Lighting.m_Changed = state.range(0) != 0;
        for (WORLD_ENTRY* e : s.entries)
            s.world->UpdateEntryLighting(e);
    }
    // An iteration covers all the entries, so dividing its time by this gives the cost of one.
    state.counters["entries"] = double(s.entries.size());
}
BENCHMARK(BM_UpdateEntryLightingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
