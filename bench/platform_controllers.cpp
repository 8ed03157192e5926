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
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "objects/platform_controller.h"
#include "objects/prop.h"
#include "platform/window/message_box.h"
#include "scene/object_file.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int PLATFORM_COUNT = 100;

// A dataset folder with a box active prop "lift.aprop" and the arrow model,
// made once and removed at exit.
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
      std::fprintf(stderr, "bench_platform_controllers: %s\n", text ? text : "");
      return 1;
    });
    char pattern[] = "/tmp/varnel_bench_platforms_XXXXXX";
    if (!mkdtemp(pattern))
      return;
    m_Folder = pattern;
    if (!WriteEntityDatasetFolder(m_Folder))
      return;
    const std::filesystem::path props = m_Folder / GetPaletteKindFolder(PALETTE_APROP);
    std::unique_ptr<SCENE_NODE> box(BuildStockObject(2));
    if (!box || !SaveObjectFileAt(box.get(), (props / "lift.obj").string().c_str()) ||
        !WritePlatformArrow(props.string().c_str()))
      return;
    std::FILE* file = std::fopen((props / "lift.aprop").string().c_str(), "wb");
    if (!file)
      return;
    const std::string entry = "Name=Lift\nObject=lift.obj\nFunction=Lift\n";
    const bool written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
    std::fclose(file);
    m_Dataset.SetDiskMode(1);
    m_Ready = written && m_Dataset.Load(m_Folder.string().c_str());
  }
  ~BENCH_DATASET()
  {
    SetApplicationDataset(nullptr);
    std::error_code error;
    if (!m_Folder.empty())
      std::filesystem::remove_all(m_Folder, error);
  }

  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  bool m_Ready = false;
};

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
        if (!lift->AttachController(std::make_unique<PLATFORM_CONTROLLER>(lift)))
          return;
        auto* platform = static_cast<PLATFORM_CONTROLLER*>(lift->FindController(CONTROLLER_PLATFORM));
        if (!platform->Initialise())
        {
          lift->ReleaseControllers();
          return;
        }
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
  if (!BENCH_DATASET::Use())
  {
    state.SkipWithError("the dataset could not be written");
    return;
  }
  LIFT_GAME platforms(true);
  LIFT_GAME empty(false);
  if (!platforms.IsReady() || !empty.IsReady())
  {
    state.SkipWithError("the games could not be built");
    return;
  }
  Compare(
      state, 2.0, [&] { platforms.Frame(); }, [&] { empty.Frame(); });
}
BENCHMARK(BM_MovingPlatformsAgainstEmptySlots)->Unit(benchmark::kMicrosecond);
} // namespace
