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

#include "characters/ase_animation.h"
#include "core/disk_source.h"
#include "game/dataset.h"
#include "objects/door_controller.h"
#include "platform/window/message_box.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr const char* SWING_FILE = "benchswing.ase";

// A dataset folder whose props folder holds a swing of the movables' "Box"
// node, made once and removed at exit.
class BENCH_DATASET
{
public:
  static bool Use()
  {
    static BENCH_DATASET dataset;
    SetApplicationDataset(dataset.m_Ready ? &dataset.m_Dataset : nullptr);
    return dataset.m_Ready;
  }

private:
  BENCH_DATASET()
  {
    SetMessageBoxHook([](const char* text, const char*, uint32_t) {
      std::fprintf(stderr, "bench_door_controllers: %s\n", text ? text : "");
      return 1;
    });
    char pattern[] = "/tmp/varnel_bench_doors_XXXXXX";
    if (!mkdtemp(pattern))
      return;
    m_Folder = pattern;
    if (!WriteEntityDatasetFolder(m_Folder))
      return;
    ASE_SCENE_SAMPLES scene;
    scene.m_Name = "Swing";
    ASE_NODE_SAMPLES node;
    node.m_NodeName = "Box";
    const VECTOR3 up(0.0f, 0.0f, 1.0f);
    node.m_Rotations = {{0, up, 0.0f}, {2400, up, 0.75f}, {4800, up, 1.5f}};
    scene.m_Nodes.push_back(node);
    FILEWRITER_DISK writer((m_Folder / GetPaletteKindFolder(PALETTE_DOOR)).string().c_str());
    m_Dataset.SetDiskMode(1);
    m_Ready = SaveAseAnimation(&writer, SWING_FILE, scene) && m_Dataset.Load(m_Folder.string().c_str());
  }
  ~BENCH_DATASET()
  {
    SetApplicationDataset(nullptr);
    std::error_code error;
    std::filesystem::remove_all(m_Folder, error);
  }

  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  bool m_Ready = false;
};

// range(0) door-kind movables; with range(1) each gets a door controller.
void BM_UpdateWithMovingDoors(benchmark::State& state)
{
  if (!BENCH_DATASET::Use())
  {
    state.SkipWithError("the dataset could not be written");
    return;
  }
  TEST_ENTITY_WORLD world;
  if (!world.IsReady())
  {
    state.SkipWithError("the world did not load");
    return;
  }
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
    auto controller = std::make_unique<DOOR_CONTROLLER>(movable);
    DOOR_CONTROLLER* door = controller.get();
    if (!movable->AttachController(std::move(controller)) || !door->Initialise())
    {
      state.SkipWithError("a door controller could not start");
      return;
    }
    doors.push_back(door);
  }
  if (!world.AddAllToWorld())
  {
    state.SkipWithError("AddAllToWorld failed");
    return;
  }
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
