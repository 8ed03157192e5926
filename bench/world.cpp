// World throughput: loading a large world file from memory against reading
// the same bytes through the same reader, building the polygon octree of
// 100,000 triangles, and tracing segments through it against the
// brute-force loop over every polygon.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/file_reader_buffered.h"
#include "core/pointer_array.h"
#include "world/world.h"
#include "world/world_octree.h"
#include "worldcompiler/poly.h"

// The test writer is plain C++ with no engine code; the benchmarks, which do
// not link the test helpers, build it in.
#include "tests/support/world_file_writer.h"
#include "tests/support/bytes_reader.h"

namespace
{
// Built on the first call and kept for the whole run. Both world-file benchmarks fetch it before
// their timing loops, so generating the 200,000 triangles in 400 sections is never timed and both
// read identical bytes.
const std::vector<uint8_t>& LargeWorldFile()
{
    static const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeLargeTestWorld(200000, 400));
    return bytes;
}

void BM_LoadWorldFileFromMemory(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LargeWorldFile();
    for (auto _ : state)
    {
        // Reading uses up the reader, so each pass needs a new one. The world is new each pass
        // too, so its construction and destruction count in the time.
        BYTES_READER reader(bytes);
        WORLD world;
        if (!world.LoadWorldFile(nullptr, 15, &reader, nullptr))
            state.SkipWithError("the world did not load");
        benchmark::DoNotOptimize(world.m_Positions.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadWorldFileFromMemory)->Unit(benchmark::kMillisecond);

// The floor: the same bytes through the same reader, one typed read per word.
void BM_ReadWorldBytesThroughReader(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LargeWorldFile();
    for (auto _ : state)
    {
        BYTES_READER reader(bytes);
        uint32_t sum = 0;
        // One to three bytes left at the end stay unread. The sum is unsigned, so it may wrap, and
        // using it below keeps the reads from being optimised away.
        while (reader.GetRemaining() >= 4)
            sum += uint32_t(reader.ReadInt());
        benchmark::DoNotOptimize(sum);
    }
    // Counted over the whole file, as in the load benchmark, so the two byte rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadWorldBytesThroughReader)->Unit(benchmark::kMillisecond);

// 100,000 triangles over a bumpy 224 x 224 floor with some walls.
OWNING_POINTER_ARRAY<POLY>& OctreePolygons()
{
    // Made once and shared by the build and both trace benchmarks.
    static OWNING_POINTER_ARRAY<POLY> polygons = [] {
        OWNING_POINTER_ARRAY<POLY> list;
        const int side = 224;
        // Heights run from 0 to 1.2 in steps of 0.3: (1, 0) gives 7 % 5 = 2, so 0.6. Neighbouring
        // cells ask for the same corner and get the same height, so the floor has no cracks.
        auto height = [](int x, int z) { return float((x * 7 + z * 3) % 5) * 0.3f; };
        // Each cell adds two triangles, so the count stops at exactly 100,000. The full grid would
        // give 100,352; the last row, x = 223, ends after z = 47.
        for (int x = 0; x < side && list.GetCount() < 100000; ++x)
            for (int z = 0; z < side && list.GetCount() < 100000; ++z)
            {
                const VECTOR3 a(float(x), height(x, z), float(z)), b(float(x), height(x, z + 1), float(z + 1));
                const VECTOR3 c(float(x + 1), height(x + 1, z + 1), float(z + 1));
                const VECTOR3 d(float(x + 1), height(x + 1, z), float(z));
                // The cell is split along a-c because its four corners need not lie in one plane,
                // while a triangle's always do.
                for (const auto& corners : {std::vector<VECTOR3>{a, b, c}, std::vector<VECTOR3>{a, c, d}})
                {
                    auto poly = std::make_unique<POLY>();
                    poly->SetPoints(corners);
                    // The list takes ownership here.
                    list.Append(poly.release());
                }
            }
        return list;
    }();
    return polygons;
}

void BM_BuildOctree100k(benchmark::State& state)
{
    OWNING_POINTER_ARRAY<POLY>& polygons = OctreePolygons();
    SetOctreeMinimumVolume(1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildOctree(polygons));
    state.counters["triangles"] = double(polygons.GetCount());
    ClearCompiledOctree();
}
BENCHMARK(BM_BuildOctree100k)->Unit(benchmark::kMillisecond);

// The fixed seed gives both trace benchmarks the same 256 segments. Each is short, at most 4 along
// x and z and 2 in height, so no longer than 6.
std::vector<std::pair<VECTOR3, VECTOR3>> Segments()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(0.0f, 223.0f), height(-1.0f, 3.0f), step(-4.0f, 4.0f);
    std::vector<std::pair<VECTOR3, VECTOR3>> segments;
    for (int i = 0; i < 256; ++i)
    {
        const VECTOR3 a(coordinate(random), height(random), coordinate(random));
        segments.emplace_back(a, a + VECTOR3(step(random), height(random) - 1.0f, step(random)));
    }
    return segments;
}

void BM_TraceOctreeRay(benchmark::State& state)
{
    OWNING_POINTER_ARRAY<POLY>& polygons = OctreePolygons();
    SetOctreeMinimumVolume(1.0f);
    // Built before timing starts. The trace call takes no tree, so it relies on this shared one,
    // which is cleared at the end.
    BuildOctree(polygons);
    const auto segments = Segments();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& s = segments[i++ % segments.size()];
        benchmark::DoNotOptimize(TraceOctreeRay(s.first, s.second));
    }
    ClearCompiledOctree();
}
BENCHMARK(BM_TraceOctreeRay);

void BM_TraceBruteForce(benchmark::State& state)
{
    OWNING_POINTER_ARRAY<POLY>& polygons = OctreePolygons();
    const auto segments = Segments();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& s = segments[i++ % segments.size()];
        float best = FLT_MAX;
        for (int k = 0; k < polygons.GetCount(); ++k)
        {
            const float d = IntersectSegmentPolygon(s.first, s.second, *polygons[k]);
            // A negative distance means a miss; the smallest of the others is the nearest hit, and
            // FLT_MAX remains if nothing is hit.
            if (d >= 0.0f && d < best)
                best = d;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_TraceBruteForce)->Unit(benchmark::kMicrosecond);
} // namespace
