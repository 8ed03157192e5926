// The tile-world build: 50 placements of the sample's room and corridor
// tiles built into a world (read, placed, joined, octree, sections, written
// and loaded from memory) against loading the resulting world file alone;
// the world file writer's throughput; and the plan map's refill and draw
// of a full grid against an empty frame.
#include <benchmark/benchmark.h>

#include "bench/device_wait.h"
#include "bench/memory_tiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"
#include "core/memory_stream.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tools/sample_tiles.h"
#include "world/tile_map.h"
#include "world/tile_world_build.h"
#include "world/world.h"
#include "worldcompiler/world_file_writer.h"
#include "tests/support/bytes_reader.h"
#include "bench/bench_renderer.h"

namespace
{
// Rooms and corridors in turn along a row: 25 of each.
TILE_WORLD_INPUT FiftyPlacements(MEMORY_FILES& files)
{
    files.m_Files["sample_room.til"] = TileBytes(BuildSampleRoom());
    files.m_Files["sample_corridor.til"] = TileBytes(BuildSampleCorridor());
    TILE_WORLD_INPUT input;
    input.m_Reader = &files;
    input.m_Palette = {{"sample_room.til", "metrebox.obj"}, {"sample_corridor.til", "metrebox.obj"}};
    int x = 0;
    for (int i = 0; i < 25; ++i)
    {
        input.m_Placements.push_back({0, x, 0, x + 3, 3, 2});
        input.m_Placements.push_back({1, x + 3, 1, x + 4, 2, 2});
        x += 4;
    }
    return input;
}

void BM_TileWorldBuild50(benchmark::State& state)
{
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    MEMORY_FILES files;
    const TILE_WORLD_INPUT input = FiftyPlacements(files);
    for (auto _ : state)
    {
        TILE_WORLD_RESULT result;
        if (!CompileWorldFromTiles(input, nullptr, result))
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(result.m_World.get());
    }
    SetMessageBoxHook({});
}
BENCHMARK(BM_TileWorldBuild50)->Unit(benchmark::kMillisecond);

// The floor under the build: loading its world file alone.
void BM_TileWorldLoadOnly50(benchmark::State& state)
{
    MEMORY_FILES files;
    const TILE_WORLD_INPUT input = FiftyPlacements(files);
    TILE_WORLD_RESULT built;
    if (!CompileWorldFromTiles(input, nullptr, built))
    {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state)
    {
        BYTES_READER reader(built.m_WorldFile);
        auto world = LoadNewWorld(nullptr, 15, &reader, nullptr);
        benchmark::DoNotOptimize(world.get());
    }
}
BENCHMARK(BM_TileWorldLoadOnly50)->Unit(benchmark::kMillisecond);

// SaveWorldFile over 200 sections of the room's faces.
void BM_SaveWorldFile(benchmark::State& state)
{
    std::vector<SCENE_RECORD> rooms;
    std::vector<POLY*> polygons;
    SCENE_COMPILE_SETTINGS settings;
    settings.m_TexelSize = 0.2f;
    ApplyCompileSettings(settings);
    const int sections = 200;
    GetCompileParameters().m_SectionCount = sections;
    WORLD_FILE_CONTENT content;
    for (int s = 0; s < sections; ++s)
    {
        rooms.push_back(BuildSampleRoom());
        for (auto& face : rooms.back().m_Brushes[0]->m_Faces)
        {
            face->m_Cluster = s;
            polygons.push_back(face.get());
        }
        content.m_LightingGroups.push_back({rooms.back().m_LightingSets[0].get()});
    }
    for (const auto& m : rooms[0].m_Materials)
        content.m_Materials.push_back(m.get());
    std::vector<std::unique_ptr<CLUSTER>> clusters;
    BuildMaterialSections(clusters, polygons, {}, {});
    content.m_Polygons = polygons;
    content.m_Clusters = &clusters;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        MEMORY_STREAM stream;
        SaveWorldFile(stream, content, settings);
        bytes += stream.GetSize();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SaveWorldFile)->Unit(benchmark::kMillisecond);

// Refilling the plan map's vertices for a full 64 x 48 grid of 1 x 1
// placements, runs of two tiles in turn (the draw itself is not measured).
void BM_TileMapRefillFullGrid(benchmark::State& state)
{
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    TILE_MAP map;
    map.Create(64, 48, 13, 8.0f, true, 0xFF808080, 0xFFFFFFFF);
    map.SetSources(
        [](int, int, int& w, int& h) {
            w = h = 1;
            return true;
        },
        nullptr);
    for (int c = 0; c < map.GetCellCount(); ++c)
        map.PlaceTile((c / 7) & 1, c, c, 0, c & 3);
    for (auto _ : state)
    {
        map.RotatePlacement(0); // marks the map dirty
        map.Refill();
        benchmark::DoNotOptimize(map.GetVertices().data());
    }
    state.SetItemsProcessed(state.iterations() * map.GetPlacementCount());
    SetMessageBoxHook({});
}
BENCHMARK(BM_TileMapRefillFullGrid)->Unit(benchmark::kMicrosecond);

// One headless renderer for the drawing benchmarks; none when no device can
// be made, and those benchmarks skip.
RENDERER* HeadlessRenderer()
{
    RENDERER* renderer = GetBenchRenderer(640, 480, "drawing benchmarks skip");
    return renderer->GetDevice() ? renderer : nullptr;
}

// Clears and ends a frame, drawing `draw` in between, and waits until the
// device has finished it so the drawing's own cost is counted.
template <typename DRAW>
void DrawFrame(RENDERER& renderer, IDirect3DQuery9* finished, DRAW draw)
{
    IDirect3DDevice9* device = renderer.GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (renderer.BeginScene(0.0f))
    {
        draw();
        renderer.EndScene();
    }
    WaitForEvent(finished);
}

// The floor under the plan-map draw: a cleared frame with nothing drawn.
void BM_EmptyFrame(benchmark::State& state)
{
    RENDERER* renderer = HeadlessRenderer();
    if (!renderer)
    {
        state.SkipWithError("no graphics device");
        return;
    }
    IDirect3DQuery9* finished = nullptr;
    renderer->GetDevice()->CreateQuery(D3DQUERYTYPE_EVENT, &finished);
    for (auto _ : state)
        DrawFrame(*renderer, finished, [] {});
    if (finished)
        finished->Release();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// Refill and draw of the full 64 x 48 widget grid, two map textures in runs
// of seven placements, with grid and centre lines, into a 640 x 480 pane.
void BM_TileMapDrawFullGrid(benchmark::State& state)
{
    RENDERER* renderer = HeadlessRenderer();
    if (!renderer)
    {
        state.SkipWithError("no graphics device");
        return;
    }
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    TEXTURE pictures[2];
    for (TEXTURE& picture : pictures)
        if (!picture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, 8, 8, 0))
        {
            state.SkipWithError("no texture");
            SetMessageBoxHook({});
            return;
        }
    TILE_MAP map;
    map.Create(64, 48, 13, 8.0f, true, 0xFF808080, 0xFFFFFFFF);
    map.SetSources(
        [](int, int, int& w, int& h) {
            w = h = 1;
            return true;
        },
        [&](int, int index) { return &pictures[index & 1]; });
    for (int c = 0; c < map.GetCellCount(); ++c)
        map.PlaceTile((c / 7) & 1, c, c, 0, c & 3);
    IDirect3DQuery9* finished = nullptr;
    renderer->GetDevice()->CreateQuery(D3DQUERYTYPE_EVENT, &finished);
    for (auto _ : state)
    {
        map.RotatePlacement(0); // marks the map dirty: every frame refills
        DrawFrame(*renderer, finished, [&] { benchmark::DoNotOptimize(map.Draw(0, 0, 640, 480, false, 0, 0, 0)); });
    }
    state.SetItemsProcessed(state.iterations() * map.GetPlacementCount());
    if (finished)
        finished->Release();
    map.Release();
    SetMessageBoxHook({});
}
BENCHMARK(BM_TileMapDrawFullGrid)->Unit(benchmark::kMicrosecond);

} // namespace
