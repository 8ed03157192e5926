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
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "platform/window/message_box.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int PROP_COUNT = 1000;
constexpr int DOOR_COUNT = 50;
constexpr int PLATFORM_COUNT = 50;

std::string Property(const std::string& name, const char* type, const std::string& value)
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >" + type + "</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

std::string Block(const char* tag, const char* dataFile, const std::string& name, float x, float y, float z)
{
  return std::string("<OBJECT: ") + tag + " ><ATTR: DATAFILE >" + dataFile + "</ATTR><OBJECT: PROPERTIES >" +
         Property("Name", "VTYPE_STRING", name) + Property("Position X", "VTYPE_FLOAT", std::to_string(x)) +
         Property("Position Y", "VTYPE_FLOAT", std::to_string(y)) +
         Property("Position Z", "VTYPE_FLOAT", std::to_string(z)) + "</OBJECT></OBJECT>";
}

std::string MakeGameText()
{
  std::string text = "<OBJECT: GAME ><OBJECT: PROPERTIES >" + Property("Name", "VTYPE_STRING", "Props Bench") +
                     Property("AppVersion", "VTYPE_STRING", "1.1 Build 0") + "</OBJECT><OBJECT: PLAYER ></OBJECT>";
  // Small crates on a grid over the open floor, resting.
  for (int i = 0; i < PROP_COUNT; ++i)
    text += Block("PROP", "crate.prop", "Crate " + std::to_string(i), -5.0f + 0.45f * float(i % 32), 0.25f,
                  -5.0f + 0.45f * float(i / 32));
  for (int i = 0; i < DOOR_COUNT; ++i)
    text += Block("DOOR", "door.door", "Door " + std::to_string(i), -9.0f, 0.5f, -9.0f + 0.35f * float(i));
  for (int i = 0; i < PLATFORM_COUNT; ++i)
    text += Block("ACTIVE_PROP", "lift.aprop", "Lift " + std::to_string(i), 9.0f, 0.5f, -9.0f + 0.35f * float(i));
  return text + "</OBJECT>";
}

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
    // Thousands of boxes would say the same thing: kept quiet.
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    char pattern[] = "/tmp/varnel_bench_props_XXXXXX";
    if (!mkdtemp(pattern))
      return;
    m_Folder = pattern;
    if (!WriteEntityDatasetFolder(m_Folder))
      return;
    std::ofstream(m_Folder / GetPaletteKindFolder(PALETTE_PROP) / "crate.prop", std::ios::binary)
      << "Name=Crate\r\nObject=metrebox.obj\r\n";
    std::ofstream(m_Folder / GetPaletteKindFolder(PALETTE_DOOR) / "door.door", std::ios::binary)
      << "Name=Door\r\nObject=metrebox.obj\r\n";
    std::ofstream(m_Folder / GetPaletteKindFolder(PALETTE_APROP) / "lift.aprop", std::ios::binary)
      << "Name=Lift\r\nObject=metrebox.obj\r\nFunction=Platform\r\n";
    m_Dataset.SetDiskMode(1);
    m_Ready = m_Dataset.Load(m_Folder.string().c_str());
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
    m_Game = GAME::CreateFromText(&m_GameWorld, MakeGameText().c_str());
    if (!m_Game)
      return;
    m_GameWorld.SetGame(m_Game);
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
    if (m_Game)
    {
      m_Game->RemoveAllFromWorld();
      ClearQueryExclusions();
      m_GameWorld.SetGame(nullptr);
      m_Game->Release();
    }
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
            if (PROPERTY* state = object ? object->GetProperties().Find("State") : nullptr)
              state->SetValue(TYPED_VALUE(kind == KIND_DOOR ? (m_Forth ? "Opening" : "Closing")
                                                            : (m_Forth ? "Go to End" : "Go to Start")));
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
  if (!BENCH_DATASET::Use())
  {
    state.SkipWithError("the dataset could not be written");
    return;
  }
  // Two worlds, each its own game; the world in use is the game's own.
  BENCH_GAME full(false);
  BENCH_GAME empty(true);
  if (!full.IsReady() || !empty.IsReady())
  {
    state.SkipWithError("the games did not load");
    return;
  }
  Compare(state, 2.0, [&] { full.Frame(); }, [&] { empty.Frame(); });
  state.counters["props"] = full.m_Counts[0];
  state.counters["doors"] = full.m_Counts[1];
  state.counters["active_props"] = full.m_Counts[2];
  state.counters["controllers"] = full.m_Controllers;
}
BENCHMARK(BM_PropsFrameAgainstEmptySlots)->Unit(benchmark::kMillisecond);
} // namespace
