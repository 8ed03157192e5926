// World render batches: building the section buffers of a 200,000-triangle
// world, and queuing the runs of a 400-section world for one frame (the goal
// is well under 200 microseconds a frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/file_reader_buffered.h"
#include "render/renderer.h"
#include "world/world.h"
#include "world/world_batches.h"

// The test writer is plain C++ over the engine; the benchmarks build it in.
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "bench/bench_renderer.h"

namespace
{

// One headless renderer: the section buffers live on its device.
RENDERER* Renderer()
{
    return GetBenchRenderer(320, 240, "the batch benchmarks skip");
}

// A flat world spread over `sections` sections, with four materials and
// three lightmap pages mixed so each section queues several runs.
std::unique_ptr<WORLD> LoadWorld(int triangles, int sections)
{
    TEST_WORLD_FILE file = MakeLargeTestWorld(triangles, sections);
    file.m_Materials.resize(4);
    for (size_t m = 0; m < file.m_Materials.size(); ++m)
        file.m_Materials[m].m_Diffuse = "floor" + std::to_string(m) + ".tga";
    file.m_Groups.assign(size_t(sections), {TEST_WORLD_SET{"Default", {}, {"a_lmap0.tga", "a_lmap1.tga", "a_lmap2.tga"},
                                                           {0.2f, 0.2f, 0.2f}}});
    for (size_t i = 0; i < file.m_Polygons.size(); ++i)
    {
        file.m_Polygons[i].m_Material = int16_t((i / 2) % 4);
        file.m_Polygons[i].m_LightmapPage = int16_t((i / 8) % 3);
    }
    BYTES_READER reader(WriteTestWorldFile(file));
    return LoadNewWorld(nullptr,
                        WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                            WORLD_LOAD_ALREADY_OPEN,
                        &reader, nullptr);
}

void BM_BuildSectionBatches(benchmark::State& state)
{
    if (!Renderer()->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    static std::unique_ptr<WORLD> world = LoadWorld(200000, 100);
    if (!world)
    {
        state.SkipWithError("world did not load");
        return;
    }
    for (auto _ : state)
    {
        world->BuildSectionBatches();
        benchmark::DoNotOptimize(world->m_Batches.get());
    }
    state.counters["triangles"] = double(world->m_Batches->m_WorldVertices.size() / 3);
}
BENCHMARK(BM_BuildSectionBatches)->Unit(benchmark::kMillisecond);

void BM_CollectVisibleBatches(benchmark::State& state)
{
    if (!Renderer()->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    static std::unique_ptr<WORLD> world = [] {
        std::unique_ptr<WORLD> made = LoadWorld(400 * 48, 400);
        if (made)
            made->BuildSectionBatches();
        return made;
    }();
    if (!world)
    {
        state.SkipWithError("world did not load");
        return;
    }
    BIT_ARRAY visible;
    visible.SetSize(world->m_SectionCount);
    visible.SetAll();
    for (auto _ : state)
    {
        ++world->m_FrameStamp;
        world->CollectVisibleBatches(visible);
        benchmark::DoNotOptimize(world->m_Batches->m_MaterialBatches.data());
    }
    size_t runs = 0;
    for (const WORLD_MATERIAL_BATCH& batch : world->m_Batches->m_MaterialBatches)
        runs += batch.m_SubBatches.size();
    state.counters["runs"] = double(runs);
    state.counters["sections"] = double(world->m_SectionCount);
}
BENCHMARK(BM_CollectVisibleBatches)->Unit(benchmark::kMicrosecond);

} // namespace
