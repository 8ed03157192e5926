// The portal walk of one frame over a generated world of 20 x 20 rooms,
// each joined to its four neighbours by doorways, seen from a corner room
// looking diagonally across the grid (goal: under 200 microseconds).
#include "core/file_reader_buffered.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/diagnostics.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"
#include "bench/bench_renderer.h"

namespace
{
constexpr int ROOMS = 20;
constexpr float ROOM = 10.0f;
constexpr float HEIGHT = 4.0f;

RENDERER* Renderer()
{
    return GetBenchRenderer(1024, 768, "the visibility benchmark skips");
}

// A doorway in the wall x = `at` (alongX false: the wall z = `at`), centred
// on `centre` along the wall, facing the room on the side of `sign`.
TEST_WORLD_PORTAL Doorway(bool wallAcrossX, float at, float centre, float sign, int beyond)
{
    TEST_WORLD_PORTAL p;
    p.m_Beyond = beyond;
    const float a = centre - 2.0f, b = centre + 2.0f;
    if (wallAcrossX)
    {
        // The plane's normal points back into the room the doorway belongs to.
        p.m_Plane = {-sign, 0, 0, sign * at};
        p.m_Points = {{at, 0, a}, {at, 0, b}, {at, 3, b}, {at, 3, a}};
    }
    else
    {
        p.m_Plane = {0, 0, -sign, sign * at};
        p.m_Points = {{a, 0, at}, {b, 0, at}, {b, 3, at}, {a, 3, at}};
    }
    return p;
}

std::unique_ptr<WORLD> MakeGridWorld()
{
    TEST_WORLD_FILE file;
    for (int j = 0; j < ROOMS; ++j)
        for (int i = 0; i < ROOMS; ++i)
        {
            const float x0 = float(i) * ROOM, z0 = float(j) * ROOM;
            TEST_WORLD_SECTION s;
            s.m_Index = j * ROOMS + i;
            s.m_Box = {x0, 0, z0, x0 + ROOM, HEIGHT, z0 + ROOM};
            s.m_Centre = {x0 + ROOM / 2, HEIGHT / 2, z0 + ROOM / 2};
            s.m_Radius = 7.4f;
            const int here = j * ROOMS + i;
            if (i + 1 < ROOMS)
                s.m_Portals.push_back(Doorway(true, x0 + ROOM, z0 + ROOM / 2, 1, here + 1));
            if (i > 0)
                s.m_Portals.push_back(Doorway(true, x0, z0 + ROOM / 2, -1, here - 1));
            if (j + 1 < ROOMS)
                s.m_Portals.push_back(Doorway(false, z0 + ROOM, x0 + ROOM / 2, 1, here + ROOMS));
            if (j > 0)
                s.m_Portals.push_back(Doorway(false, z0, x0 + ROOM / 2, -1, here - ROOMS));
            file.m_Sections.push_back(std::move(s));
        }
    file.m_Materials.resize(1);
    AddTestFloor(file, 2, 2, 1, 1, 0, 0);
    const std::vector<uint8_t> bytes = WriteTestWorldFile(file);
    BYTES_READER reader(bytes);
    return LoadNewWorld(nullptr,
                        WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                            WORLD_LOAD_ALREADY_OPEN,
                        &reader, nullptr);
}

void BM_PortalWalk400Sections(benchmark::State& state)
{
    if (!Renderer()->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    // A refused load says why on the error stream.
    SetLogMessageHook([](const char* text) { std::fprintf(stderr, "%s", text); });
    std::unique_ptr<WORLD> world = MakeGridWorld();
    SetLogMessageHook({});
    if (!world)
    {
        state.SkipWithError("the generated world did not load");
        return;
    }
    CAMERA_NODE camera;
    camera.SetFieldOfView(1.309f);
    camera.m_Position = VECTOR3(3.0f, 1.5f, 3.0f);
    camera.m_Rotation.SetRotationY(-0.785398f); // forward row along (1, 0, 1)
    Renderer()->SetCamera(&camera);
    int visible = 0;
    for (auto _ : state)
    {
        world->m_SectionBits.ClearAll();
        world->m_SectionBits.SetBit(0);
        world->FindVisibleSections(&camera, 0);
        visible = world->m_VisitCount;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["sections_visited"] = visible;
}
BENCHMARK(BM_PortalWalk400Sections)->Unit(benchmark::kMicrosecond);
} // namespace
