// Moving platforms in a game update, on the entity tests' room: a frame of
// 100 active props whose platform controllers keep them travelling, against
// the same 100 active props with empty controller slots in the same run.
// Goal: the frame under 1 ms in Release, within 2 times the empty slots.
// The world file is written with the tests' writer,
// tests/support/world_file_writer.h, through tests/game/entity_test_support.h.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/entity_bench.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "objects/platform_controller.h"
#include "objects/prop.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int PLATFORM_COUNT = 100;

// The dataset's active props: a box "lift.aprop" and the arrow model.
bool WriteLift(const std::filesystem::path& root)
{
  const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_APROP);
  std::unique_ptr<SCENE_NODE> box(BuildStockObject(2));
  if (!box || !SaveObjectFileAt(box.get(), (props / "lift.obj").string().c_str()) ||
      !WritePlatformArrow(props.string().c_str()))
    return false;
  WriteTestText(props / "lift.aprop", "Name=Lift\nObject=lift.obj\nFunction=Lift\n");
  return std::filesystem::exists(props / "lift.aprop");
}

// A game with the lifts in the world; with `platforms` each has a platform
// controller on its way to the far end.
class LIFT_GAME
{
public:
  explicit LIFT_GAME(bool platforms)
  {
    for (int i = 0; i < PLATFORM_COUNT && m_World.IsReady(); ++i)
    {
      const float x = -9.0f + float(i % 10) * 1.8f, z = -9.0f + float(i / 10) * 1.8f;
      ACTIVE_PROP* lift = MakeLift(i, x, z);
      if (!lift)
        return;
      if (platforms)
      {
        PLATFORM_CONTROLLER* platform = AttachTestController<PLATFORM_CONTROLLER>(lift);
        if (!platform)
          return;
        platform->SetState(PLATFORM_TO_END);
        m_Platforms.push_back(platform);
      }
    }
    m_Ready = m_World.AddAllToWorld() && (!platforms || int(m_Platforms.size()) == PLATFORM_COUNT);
  }

  bool IsReady() const { return m_Ready; }

  // One frame; arrived platforms turn back so that all keep moving.
  void Frame()
  {
    m_World.Run(1, FRAME_SECONDS);
    for (PLATFORM_CONTROLLER* platform : m_Platforms)
      if (platform->GetState() == PLATFORM_AT_START || platform->GetState() == PLATFORM_AT_END)
        platform->Nudge();
  }

private:
  ACTIVE_PROP* MakeLift(int index, float x, float z)
  {
    PROPERTY_MANAGER properties;
    properties.Create("Name", TYPED_VALUE(("Lift" + std::to_string(index)).c_str()));
    properties.Create("Position X", TYPED_VALUE(x));
    properties.Create("Position Y", TYPED_VALUE(0.5f));
    properties.Create("Position Z", TYPED_VALUE(z));
    properties.Create("Platform Step Size", TYPED_VALUE(2.0f));
    properties.Create("Platform Speed", TYPED_VALUE(1.0f + 0.01f * float(index)));
    properties.Create("Start Height", TYPED_VALUE(0.0f));
    properties.Create("End Height", TYPED_VALUE(1.0f));
    properties.Create("Platform Current Step", TYPED_VALUE(int32_t(0)));
    properties.Create("State", TYPED_VALUE("At Start"));
    properties.Create("Platform Position", TYPED_VALUE(0.0f));
    properties.Create("Target X Position", TYPED_VALUE(0.0f));
    properties.Create("Target Y Position", TYPED_VALUE(2.0f));
    properties.Create("Target Z Position", TYPED_VALUE(0.0f));
    OBJECT_MEMORY_WRITER writer;
    if (!writer.WriteAttribute("DATAFILE", "lift.aprop") || !properties.Write(writer))
      return nullptr;
    auto* lift = new ACTIVE_PROP(&m_World.Game());
    if (!lift->Load(writer.GetText().c_str()) || !lift->RegisterWithGame())
    {
      lift->Release();
      return nullptr;
    }
    return lift;
  }

  TEST_ENTITY_WORLD m_World;
  std::vector<PLATFORM_CONTROLLER*> m_Platforms;
  bool m_Ready = false;
};

void BM_MovingPlatformsAgainstEmptySlots(benchmark::State& state)
{
  if (!BenchRequire(state, BENCH_ENTITY_DATASET::Use("bench_platform_controllers", false, WriteLift),
                    "the dataset could not be written"))
    return;
  LIFT_GAME platforms(true);
  LIFT_GAME empty(false);
  if (!BenchRequire(state, platforms.IsReady() && empty.IsReady(), "the games could not be built"))
    return;
  Compare(
      state, 2.0, [&] { platforms.Frame(); }, [&] { empty.Frame(); });
}
BENCHMARK(BM_MovingPlatformsAgainstEmptySlots)->Unit(benchmark::kMicrosecond);
} // namespace
