// Pathfinding: sector generation over 50 placed sample tiles against loading
// their world file alone; a path across a row of ten and of a hundred
// floors; a walk trace; and a sector refresh with ten obstacles that moved
// against one whose obstacles stayed put (the unchanged one only gathers and
// compares).
//
// The world-file writer (tests/support/world_file_writer.h) comes in through
// tests/world/world_entry_world.h. The sample's tile builders are compiled
// in here, since this program is not linked with the sample's library.
#include <benchmark/benchmark.h>

#include "bench/memory_tiles.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"
#include "core/memory_stream.h"
#include "platform/window/message_box.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_entry_world.h"
#include "tools/sample_tiles.h"
#include "world/pathfinder.h"
#include "world/tile_world_build.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr float CELL = 6.0f;

// The game as the pathfinder reads it: one location per placement (its box
// from the placement's cells: columns along -x, rows along +z), the
// obstacles given, and a frame stamp the benchmark advances.
class PLAIN_SOURCE : public PATH_WORLD_SOURCE
{
public:
    std::vector<PATH_LOCATION_INFO> m_Locations;
    std::vector<PATH_OBSTACLE> m_Obstacles;
    uint32_t m_Stamp = 1;

    int GetLocationCount() const override { return int(m_Locations.size()); }
    bool GetLocationInfo(int index, PATH_LOCATION_INFO& info) const override
    {
        if (index < 0 || index >= GetLocationCount())
            return false;
        info = m_Locations[size_t(index)];
        return true;
    }
    void GetObstacles(const VECTOR3&, float, std::vector<PATH_OBSTACLE>& obstacles) const override
    {
        obstacles = m_Obstacles;
    }
    uint32_t GetFrameStamp() const override { return m_Stamp; }
};

struct BUILT_WORLD
{
    std::unique_ptr<WORLD> m_World;
    std::vector<uint8_t> m_File;
    PLAIN_SOURCE m_Source;
};

bool Build(const TILE_WORLD_INPUT& input, BUILT_WORLD& built)
{
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    TILE_WORLD_RESULT result;
    const bool ok = CompileWorldFromTiles(input, nullptr, result);
    SetMessageBoxHook({});
    if (!ok)
        return false;
    built.m_World = std::move(result.m_World);
    built.m_File = std::move(result.m_WorldFile);
    for (size_t i = 0; i < input.m_Placements.size(); ++i)
    {
        const TILE_PLACEMENT& p = input.m_Placements[i];
        PATH_LOCATION_INFO info;
        info.m_Name = "Location " + std::to_string(i);
        info.m_BoxMin = VECTOR3(-float(p.m_Right) * CELL, -1.0f, float(p.m_Top) * CELL);
        info.m_BoxMax = VECTOR3(-float(p.m_Left) * CELL, 4.0f, float(p.m_Bottom) * CELL);
        built.m_Source.m_Locations.push_back(info);
    }
    return true;
}

// The sample's rooms and corridors in turn along a row: 25 of each.
bool BuildFiftySampleTiles(MEMORY_FILES& files, BUILT_WORLD& built)
{
    files.m_Files["sample_room.til"] = TileBytes(BuildSampleRoom());
    files.m_Files["sample_corridor.til"] = TileBytes(BuildSampleCorridor());
    TILE_WORLD_INPUT input;
    input.m_Reader = &files;
    input.m_CellSize = CELL;
    input.m_Palette = {{"sample_room.til", ""}, {"sample_corridor.til", ""}};
    int x = 0;
    for (int i = 0; i < 25; ++i)
    {
        input.m_Placements.push_back({0, x, 0, x + 3, 3, 2});
        input.m_Placements.push_back({1, x + 3, 1, x + 4, 2, 2});
        x += 4;
    }
    return Build(input, built);
}

// A row of one-cell floors, each open to its neighbours along x.
bool BuildRowOfFloors(MEMORY_FILES& files, int count, BUILT_WORLD& built)
{
    files.m_Files["floor.til"] = TileBytes(MakeTestTile());
    TILE_WORLD_INPUT input;
    input.m_Reader = &files;
    input.m_CellSize = CELL;
    input.m_Palette = {{"floor.til", ""}};
    for (int i = 0; i < count; ++i)
        input.m_Placements.push_back({0, i, 0, i + 1, 1, 2});
    return Build(input, built);
}

std::unique_ptr<PATHFINDER> Generate(BUILT_WORLD& built)
{
    auto pathfinder = std::make_unique<PATHFINDER>();
    pathfinder->SetWorld(built.m_World.get());
    pathfinder->SetSource(&built.m_Source);
    pathfinder->GenerateSectors();
    return pathfinder;
}

// The middle of placement i of a row of floors, just above the floor.
VECTOR3 FloorCentre(int i)
{
    return VECTOR3(-(float(i) + 0.5f) * CELL, 0.1f, 0.5f * CELL);
}

void BM_GenerateSectors50SampleTiles(benchmark::State& state)
{
    MEMORY_FILES files;
    BUILT_WORLD built;
    if (!BuildFiftySampleTiles(files, built))
    {
        state.SkipWithError("build failed");
        return;
    }
    size_t sectors = 0;
    for (auto _ : state)
    {
        std::unique_ptr<PATHFINDER> pathfinder = Generate(built);
        sectors = 0;
        for (int i = 0; i < pathfinder->GetLocationCount(); ++i)
            sectors += pathfinder->GetLocation(i)->m_Sectors.size();
        benchmark::DoNotOptimize(sectors);
    }
    state.counters["sectors"] = double(sectors);
    state.counters["exits"] = double(Generate(built)->GetExitLinks().size());
}
BENCHMARK(BM_GenerateSectors50SampleTiles)->Unit(benchmark::kMillisecond);

// What generation is shown against: loading the same world file alone.
void BM_WorldLoadOnly50SampleTiles(benchmark::State& state)
{
    MEMORY_FILES files;
    BUILT_WORLD built;
    if (!BuildFiftySampleTiles(files, built))
    {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state)
    {
        BYTES_READER reader(built.m_File);
        auto world = LoadNewWorld(nullptr, 15, &reader, nullptr);
        benchmark::DoNotOptimize(world.get());
    }
}
BENCHMARK(BM_WorldLoadOnly50SampleTiles)->Unit(benchmark::kMillisecond);

// Argument: the floors in the row, the path running from the first to the
// last; the time should grow no faster than the row.
void BM_FindPathAcrossRow(benchmark::State& state)
{
    const int floors = int(state.range(0));
    MEMORY_FILES files;
    BUILT_WORLD built;
    if (!BuildRowOfFloors(files, floors, built))
    {
        state.SkipWithError("build failed");
        return;
    }
    std::unique_ptr<PATHFINDER> pathfinder = Generate(built);
    pathfinder->RefreshSectors();
    POINT_LIST path;
    // Across them all: every doorway and the route table between them.
    if (!pathfinder->FindPath(FloorCentre(0), FloorCentre(floors - 1), path, 0.0f))
    {
        state.SkipWithError("no path across the row");
        return;
    }
    for (auto _ : state)
    {
        // The path is appended to the list: each request starts it empty.
        path.Clear();
        const bool found = pathfinder->FindPath(FloorCentre(0), FloorCentre(floors - 1), path, 0.0f);
        benchmark::DoNotOptimize(found);
    }
    state.counters["points"] = double(path.GetCount());
}
BENCHMARK(BM_FindPathAcrossRow)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_TraceWalkableLine(benchmark::State& state)
{
    MEMORY_FILES files;
    BUILT_WORLD built;
    if (!BuildRowOfFloors(files, 2, built))
    {
        state.SkipWithError("build failed");
        return;
    }
    std::unique_ptr<PATHFINDER> pathfinder = Generate(built);
    pathfinder->RefreshSectors();
    // Four metres across the first floor, toward its neighbour.
    const VECTOR3 start = FloorCentre(0) + VECTOR3(2.0f, 0.0f, 0.3f);
    const VECTOR3 delta(-4.0f, 0.0f, -0.5f);
    bool blocked = false;
    if (pathfinder->TraceWalkableLine(start, delta, blocked) < 0.0f)
    {
        state.SkipWithError("the start is on no sector");
        return;
    }
    PATH_SECTOR* hint = nullptr;
    for (auto _ : state)
    {
        const float walked = pathfinder->TraceWalkableLine(start, delta, blocked, nullptr, &hint);
        benchmark::DoNotOptimize(walked);
    }
}
BENCHMARK(BM_TraceWalkableLine)->Unit(benchmark::kNanosecond);

// Ten boxes standing in one floor's sector, as world entries the refresh
// tests its cells against.
struct REFRESH_SCENE
{
    MEMORY_FILES m_Files;
    BUILT_WORLD m_Built;
    std::unique_ptr<PATHFINDER> m_Pathfinder;
    std::vector<std::unique_ptr<SCENE_NODE>> m_Boxes;
    PATH_SECTOR* m_Sector = nullptr;

    bool Make()
    {
        if (!BuildRowOfFloors(m_Files, 1, m_Built))
            return false;
        m_Pathfinder = Generate(m_Built);
        m_Sector = m_Pathfinder->FindSectorAt(FloorCentre(0));
        if (!m_Sector)
            return false;
        for (int i = 0; i < 10; ++i)
        {
            const VECTOR3 at = FloorCentre(0) + VECTOR3(-2.0f + 0.45f * float(i), 0.4f, (i & 1) ? 1.0f : -1.0f);
            auto root = MakeGroupNode(at);
            MakeMeshNode(MakeBoxMesh({-0.2f, -0.4f, -0.2f}, {0.2f, 0.4f, 0.2f}), VECTOR3(), root.get());
            UpdateTreeWorldTransforms(root.get(), true);
            if (!m_Built.m_World->AddObject(root.get(), 0, true))
                return false;
            PATH_OBSTACLE obstacle;
            obstacle.m_Centre = at;
            obstacle.m_Radii = VECTOR3(0.2f, 0.4f, 0.2f);
            obstacle.m_Owner = root.get();
            m_Built.m_Source.m_Obstacles.push_back(obstacle);
            m_Boxes.push_back(std::move(root));
        }
        return true;
    }
    ~REFRESH_SCENE()
    {
        if (m_Built.m_World)
            for (auto& box : m_Boxes)
                m_Built.m_World->RemoveObject(box.get());
    }
};

void BM_RefreshTenObstaclesMoved(benchmark::State& state)
{
    REFRESH_SCENE scene;
    if (!scene.Make())
    {
        state.SkipWithError("no sector to refresh");
        return;
    }
    PLAIN_SOURCE& source = scene.m_Built.m_Source;
    std::vector<PATH_OBSTACLE>& obstacles = source.m_Obstacles;
    for (auto _ : state)
    {
        // A whole step aside and back in turn: every frame's list differs.
        const float shift = (source.m_Stamp & 1) ? 0.25f : -0.25f;
        for (PATH_OBSTACLE& obstacle : obstacles)
            obstacle.m_Centre.x += shift;
        ++source.m_Stamp;
        scene.m_Pathfinder->RefreshSectorGrid(scene.m_Sector);
    }
    state.counters["subcells"] = double(scene.m_Sector->m_Subcells.size());
}
BENCHMARK(BM_RefreshTenObstaclesMoved)->Unit(benchmark::kMicrosecond);

void BM_RefreshTenObstaclesUnchanged(benchmark::State& state)
{
    REFRESH_SCENE scene;
    if (!scene.Make())
    {
        state.SkipWithError("no sector to refresh");
        return;
    }
    PLAIN_SOURCE& source = scene.m_Built.m_Source;
    scene.m_Pathfinder->RefreshSectorGrid(scene.m_Sector);
    for (auto _ : state)
    {
        ++source.m_Stamp;
        scene.m_Pathfinder->RefreshSectorGrid(scene.m_Sector);
    }
    state.counters["subcells"] = double(scene.m_Sector->m_Subcells.size());
}
BENCHMARK(BM_RefreshTenObstaclesUnchanged)->Unit(benchmark::kMicrosecond);
} // namespace
