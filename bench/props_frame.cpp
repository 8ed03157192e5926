// A game frame of 1,000 props with their controllers (the audio controller
// every entity asks for) and 100 moving doors and platforms (50 of each),
// loaded from a game text into the entity tests' room, against the same
// objects with every controller slot emptied, in the same run. Goal: under
// 1 ms per frame, within 2 times the frame with empty slots. Objects whose
// classes or controllers this program does not make yet are absent from
// both games alike; the counters say how many of each there are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/entity_bench.h"
#include "core/method_table.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "tools/sample_animation.h"
#include "tools/sample_props.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int PROP_COUNT = 1000;
constexpr int DOOR_COUNT = 50;
constexpr int PLATFORM_COUNT = 50;

std::string MakeGameText()
{
  std::string objects;
  // Small crates on a grid over the open floor, resting.
  for (int i = 0; i < PROP_COUNT; ++i)
    objects += TestPlacedBlock("PROP", "crate.prop", "Crate " + std::to_string(i), -5.0f + 0.45f * float(i % 32), 0.25f,
                               -5.0f + 0.45f * float(i / 32));
  // The sample's door and lift, with the lift's settings as the sample gives them.
  for (int i = 0; i < DOOR_COUNT; ++i)
    objects += TestPlacedBlock("DOOR", SAMPLE_DOOR_ENTRY, "Door " + std::to_string(i), -9.0f, 0.0f,
                               -9.0f + 0.35f * float(i));
  const TEST_PROPS lift = {{"Platform Step Size", "2"}, {"Platform Speed", "1"},     {"Start Height", "0"},
                           {"End Height", "1"},         {"Platform Current Step", "0"}, {"State", "At Start"},
                           {"Platform Position", "0"},  {"Target X Position", "0"},  {"Target Y Position", "2"},
                           {"Target Z Position", "0"}};
  for (int i = 0; i < PLATFORM_COUNT; ++i)
    objects += TestPlacedBlock("ACTIVE_PROP", SAMPLE_LIFT_ENTRY, "Lift " + std::to_string(i), 9.0f, 0.5f,
                               -9.0f + 0.35f * float(i), lift);
  return TestGameText("Props Bench", "1.1 Build 0", objects);
}

bool WriteEntries(const std::filesystem::path& root)
{
  // The door's opening and closing animations come with the sample's others.
  if (!WriteSampleProps(root.string().c_str()) || !WriteSampleAnimation(root.string().c_str()))
    return false;
  WriteTestText(root / GetPaletteKindFolder(PALETTE_PROP) / "crate.prop", "Name=Crate\r\nObject=metrebox.obj\r\n");
  return true;
}

// One game in a world of its own.
class BENCH_GAME
{
public:
  explicit BENCH_GAME(bool emptySlots)
  {
    const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeEntityTestWorld());
    BYTES_READER reader(bytes);
    if (!m_GameWorld.Load(reader, &reader))
      return;
    m_Game = LoadTestGame(m_GameWorld, MakeGameText());
    if (!m_Game)
      return;
    for (int kind : {KIND_PROP, KIND_DOOR, KIND_ACTIVE_PROP})
      if (POINTER_ARRAY<GAME_OBJECT>* list = m_Game->GetKindList(kind))
        for (GAME_OBJECT* object : *list)
          if (GAME_ENTITY* entity = AsEntity(object))
          {
            ++m_Counts[kind == KIND_PROP ? 0 : kind == KIND_DOOR ? 1 : 2];
            if (emptySlots)
              entity->ReleaseControllers();
            else
              for (int type = 0; type < CONTROLLER_TYPE_COUNT; ++type)
                m_Controllers += entity->FindController(type) ? 1 : 0;
          }
    m_Game->AddAllToWorld();
    m_Game->SetRunning(1);
    // The crates settle on the floor.
    for (int i = 0; i < 100; ++i)
      m_Game->Update(FRAME_SECONDS);
  }
  ~BENCH_GAME()
  {
    UnloadTestGame(m_GameWorld, m_Game);
    m_GameWorld.Unload();
  }

  bool IsReady() const { return m_Game != nullptr; }
  // Doors and platforms are asked to move back and forth every second.
  void Frame()
  {
    m_Time += FRAME_SECONDS;
    if (m_Time >= 1.0f)
    {
      m_Time = 0.0f;
      m_Forth = !m_Forth;
      for (int kind : {KIND_DOOR, KIND_ACTIVE_PROP})
        if (POINTER_ARRAY<GAME_OBJECT>* list = m_Game->GetKindList(kind))
          for (GAME_OBJECT* object : *list)
            if (object)
              object->GetMethodTable().Invoke(kind == KIND_DOOR ? (m_Forth ? "Open" : "Close")
                                                                : (m_Forth ? "Go to End" : "Go to Start"));
    }
    m_Game->Update(FRAME_SECONDS);
  }

  int m_Counts[3] = {0, 0, 0};
  int m_Controllers = 0;

private:
  GAME_WORLD m_GameWorld;
  GAME* m_Game = nullptr;
  float m_Time = 0.0f;
  bool m_Forth = false;
};

void BM_PropsFrameAgainstEmptySlots(benchmark::State& state)
{
  // Thousands of boxes would say the same thing: kept quiet.
  if (!BenchRequire(state, BENCH_ENTITY_DATASET::Use("bench_props_frame", true, WriteEntries),
                    "the dataset could not be written"))
    return;
  // Two worlds, each its own game; the world in use is the game's own.
  BENCH_GAME full(false);
  BENCH_GAME empty(true);
  if (!BenchRequire(state, full.IsReady() && empty.IsReady(), "the games did not load"))
    return;
  Compare(state, 2.0, [&] { full.Frame(); }, [&] { empty.Frame(); });
  state.counters["props"] = full.m_Counts[0];
  state.counters["doors"] = full.m_Counts[1];
  state.counters["active_props"] = full.m_Counts[2];
  state.counters["controllers"] = full.m_Controllers;
}
BENCHMARK(BM_PropsFrameAgainstEmptySlots)->Unit(benchmark::kMillisecond);
} // namespace
