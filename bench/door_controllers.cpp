// Doors in a game update, on the entity tests' real world: state.range(0)
// door-kind movables whose door controllers keep opening and closing (each
// turns round as it comes to rest) against the same movables with empty
// controller slots (Arg 0 of the second number). The goal: the 100 moving
// doors add little to a frame (together with props, audio and platforms a
// frame stays under 1 ms, within 2x of the same entities with empty slots).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/entity_bench.h"
#include "characters/ase_animation.h"
#include "core/disk_source.h"
#include "objects/door_controller.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr const char* SWING_FILE = "benchswing.ase";

// The dataset's props folder holds a swing of the movables' "Box" node.
bool WriteSwing(const std::filesystem::path& root)
{
  ASE_SCENE_SAMPLES scene;
  scene.m_Name = "Swing";
  ASE_NODE_SAMPLES node;
  node.m_NodeName = "Box";
  const VECTOR3 up(0.0f, 0.0f, 1.0f);
  node.m_Rotations = {{0, up, 0.0f}, {2400, up, 0.75f}, {4800, up, 1.5f}};
  scene.m_Nodes.push_back(node);
  FILEWRITER_DISK writer((root / GetPaletteKindFolder(PALETTE_DOOR)).string().c_str());
  return SaveAseAnimation(&writer, SWING_FILE, scene);
}

// range(0) door-kind movables; with range(1) each gets a door controller.
void BM_UpdateWithMovingDoors(benchmark::State& state)
{
  if (!BenchRequire(state, BENCH_ENTITY_DATASET::Use("bench_door_controllers", false, WriteSwing),
                    "the dataset could not be written"))
    return;
  TEST_ENTITY_WORLD world;
  if (!BenchRequire(state, world.IsReady(), "the world did not load"))
    return;
  const int count = int(state.range(0));
  const bool withControllers = state.range(1) != 0;
  std::vector<DOOR_CONTROLLER*> doors;
  for (int i = 0; i < count; ++i)
  {
    const VECTOR3 at(-5.0f + float(i % 10) * 1.4f, 0.5f, -5.0f + float(i / 10) * 1.4f);
    const std::string name = "Door " + std::to_string(i);
    TEST_MOVABLE* movable = world.AddMovable(name.c_str(), at, VECTOR3(0.4f, 1.0f, 0.1f), KIND_DOOR);
    if (!movable)
    {
      state.SkipWithError("a door could not be made");
      return;
    }
    if (!withControllers)
      continue;
    PROPERTY_MANAGER& properties = movable->GetProperties();
    properties.Create("State", TYPED_VALUE("Closed"));
    properties.Create("Door Open Speed", TYPED_VALUE(1.0f + 0.01f * float(i)));
    properties.Create("Door Close Speed", TYPED_VALUE(1.5f));
    properties.Create("Opening Animation", TYPED_VALUE(SWING_FILE));
    DOOR_CONTROLLER* door = AttachTestController<DOOR_CONTROLLER>(movable);
    if (!BenchRequire(state, door, "a door controller could not start"))
      return;
    doors.push_back(door);
  }
  if (!BenchRequire(state, world.AddAllToWorld(), "AddAllToWorld failed"))
    return;
  world.Run(20, FRAME_SECONDS);
  for (auto _ : state)
  {
    // Every door turns round as it comes to rest, so all keep moving.
    for (DOOR_CONTROLLER* door : doors)
      if (door->GetState() == DOOR_CLOSED || door->GetState() == DOOR_OPEN)
        door->Toggle();
    world.Game().Update(FRAME_SECONDS);
  }
  state.counters["doors"] = double(count);
  state.counters["controllers"] = withControllers ? 1.0 : 0.0;
}
BENCHMARK(BM_UpdateWithMovingDoors)->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);
} // namespace
