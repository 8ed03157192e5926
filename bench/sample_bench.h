#pragma once
// The set-up of the benchmarks that run make-sample's game: the sample written
// once as the application's dataset, a frame around each run, and the game
// loaded into a world of its own built from the sample's tiles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "app/app_frame.h"
#include "bench/entity_bench.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "render/renderer.h"
#include "tests/game/sample_location_map.h"
#include "tests/world/world_frame_support.h"
#include "tools/sample_game.h"
#include "world/game_world.h"
#include "world/tile_map.h"

// Where the sample was written (the dataset's folder).
inline std::filesystem::path& SampleBenchFolder()
{
  static std::filesystem::path folder;
  return folder;
}

// The sample written once (`program` names its folder) and loaded as the
// application's dataset; false (the benchmark told why) when it could not be
// written.
inline bool UseSampleDataset(benchmark::State& state, const char* program)
{
  const auto write = [](const std::filesystem::path& root) {
    SampleBenchFolder() = root;
    return WriteSampleGame(root.string().c_str());
  };
  return BenchRequire(state, BENCH_ENTITY_DATASET::Use(program, true, write), "the sample could not be written");
}

// What a run needs around its games: a frame, whose temporary folder takes
// the file a world build writes, and Rand seeded alike for every run.
struct SAMPLE_RUN
{
  SAMPLE_RUN()
  {
    m_Frame.SetTempFolder(nullptr);
    SeedRand(1);
  }
  APP_FRAME m_Frame;
};

// The sample game in a world of its own, built from its tiles; the world lets
// go of the game, the game is released and the world unloaded at the end.
class BENCH_SAMPLE_GAME
{
public:
  BENCH_SAMPLE_GAME()
  {
    std::ifstream stream(SampleBenchFolder() / "Sample.playvarnel", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    m_Game = GAME::CreateFromText(&m_GameWorld, text.c_str());
    if (!m_Game)
      return;
    m_GameWorld.SetGame(m_Game);
    DATASET* dataset = GetApplicationDataset();
    TILE_MAP map;
    m_WorldBuilt = dataset && MakeSampleLocationMap(map, *dataset) && FitSampleLocations(*m_Game, map) &&
                   m_Game->BuildWorld(map);
  }
  ~BENCH_SAMPLE_GAME()
  {
    if (m_Game)
    {
      m_Game->RemoveAllFromWorld();
      m_GameWorld.SetGame(nullptr);
      m_Game->Release();
    }
    m_GameWorld.Unload();
  }
  BENCH_SAMPLE_GAME(const BENCH_SAMPLE_GAME&) = delete;
  BENCH_SAMPLE_GAME& operator=(const BENCH_SAMPLE_GAME&) = delete;

  // View 0 from the eye towards the target.
  void LookFrom(const VECTOR3& eye, const VECTOR3& target)
  {
    PlaceCamera(m_GameWorld.GetView(0).m_Camera, eye, target);
  }
  // View 0 drawn into the rectangle as a frame `seconds` long; false when
  // the world did not draw.
  bool DrawFrame(const RECT& rectangle, RENDERER* renderer, float seconds)
  {
    renderer->BeginScene(seconds);
    renderer->Clear(0);
    const bool drawn = m_GameWorld.Render(rectangle, 0);
    renderer->EndScene();
    renderer->Present();
    return drawn;
  }

protected:
  // The sample's objects of these names sit the run out.
  void SitOut(std::initializer_list<const char*> names)
  {
    for (const char* name : names)
      if (GAME_OBJECT* object = m_Game->FindWorldObject(name))
        object->SetActive(false);
  }
  // The next frame's stamp, 20 ms on.
  void StampFrame()
  {
    m_Stamp += 20;
    m_GameWorld.SetFrameStamp(m_Stamp);
  }

  GAME_WORLD m_GameWorld;
  GAME* m_Game = nullptr;
  bool m_WorldBuilt = false;

private:
  uint32_t m_Stamp = 1000;
};
