// Characters, on the sample (make-sample's game, its world built from the
// tiles, its dataset the application's):
// - 50 guides initialised from the sample's guide entry, as a game file's
//   character block makes them, after a first one has filled the clip cache.
//   Goal: under 5 ms each.
// - a frame of 50 guides standing in room one (CHARACTER::Update each)
//   against their animation graphs alone (the five roots' updates and the
//   pose written into the bones) in the same run. Goal: under 2 ms in
//   Release, within 2 times the graphs alone.
// - the sample world drawn at 1024x768 on the offscreen device with 20
//   guides standing in view (their updates and the drawing) against the
//   same frames with the guides out of the world, in the same run. Goal:
//   within 1.5 times.
//
// The world-file writer's header is named below so that the build compiles
// its source in (the entity test support uses it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/bench_renderer.h"
#include "bench/entity_bench.h"
#include "bench/sample_bench.h"
#include "characters/anim_basic_nodes.h"
#include "characters/character.h"
#include "core/object_reader.h"
#include "game/game.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_frame_support.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int GUIDE_COUNT = 50;

std::string PropertyText(const std::string& name, const char* type, const std::string& value)
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >" + type + "</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

// Guide i as a character block of a game file makes him: the sample's entry,
// his name and his place on a grid over room one's floor; without his hair
// when told.
CHARACTER* MakeGuide(GAME* game, int i, bool hair)
{
  const float x = -16.0f + 2.0f * float(i % 8);
  const float z = 2.0f + 2.0f * float(i / 8);
  const std::string body = std::string("<ATTR: DATAFILE >") + SAMPLE_GUIDE_ENTRY + "</ATTR><OBJECT: PROPERTIES >" +
                           PropertyText("Name", "VTYPE_STRING", "Guide " + std::to_string(i)) +
                           PropertyText("Position X", "VTYPE_FLOAT", std::to_string(x)) +
                           PropertyText("Position Y", "VTYPE_FLOAT", "0") +
                           PropertyText("Position Z", "VTYPE_FLOAT", std::to_string(z)) +
                           (hair ? std::string() : PropertyText("Hair Style", "VTYPE_STRING", "")) + "</OBJECT>";
  auto* guide = new CHARACTER(game);
  if (!guide->Load(body.c_str()))
  {
    guide->Release();
    return nullptr;
  }
  return guide;
}

// The sample game in a world of its own; its own movers and guide sit out.
class GUIDE_GAME : public BENCH_SAMPLE_GAME
{
public:
  GUIDE_GAME()
  {
    if (!m_WorldBuilt)
      return;
    SitOut({SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME, SAMPLE_GUIDE_NAME});
    m_Game->SetRunning(1);
    m_Ready = m_Game->AddAllToWorld();
  }
  ~GUIDE_GAME() { ReleaseGuides(); }

  bool IsReady() const { return m_Ready; }
  GAME* Game() const { return m_Game; }

  bool AddGuide(bool inWorld, bool hair = true)
  {
    CHARACTER* guide = MakeGuide(m_Game, int(m_Guides.size()), hair);
    if (!guide)
      return false;
    m_Guides.push_back(guide);
    return !inWorld || guide->AddToWorld();
  }

  void ReleaseGuides()
  {
    for (CHARACTER* guide : m_Guides)
    {
      if (guide->IsInWorld())
        guide->RemoveFromWorld();
      guide->Release();
    }
    m_Guides.clear();
  }

  // Every guide's own update.
  void Frame()
  {
    StampFrame();
    for (CHARACTER* guide : m_Guides)
      guide->Update(FRAME_SECONDS);
  }

  // Only the guides' animation graphs: the five roots in order, then the
  // pose into the bones.
  void GraphsOnly()
  {
    for (CHARACTER* guide : m_Guides)
    {
      SCENE_NODE* model = guide->GetModel();
      POSE* pose = model ? model->m_Pose : nullptr;
      for (int root = 0; root < CHARACTER_ROOT_COUNT; ++root)
        if (EMPTY_NODE* node = guide->GetRoot(root))
          node->Update(FRAME_SECONDS, pose);
      POSE::ApplyToNodes(pose);
    }
  }

  size_t GetGuideCount() const { return m_Guides.size(); }

  // The guides into or out of the world; false when one refuses.
  bool PutGuidesInWorld(bool in)
  {
    bool ok = true;
    for (CHARACTER* guide : m_Guides)
      if (guide->IsInWorld() != in)
        ok = (in ? guide->AddToWorld() : guide->RemoveFromWorld()) && ok;
    return ok;
  }

  bool Draw(const RECT& rectangle, RENDERER* renderer) { return DrawFrame(rectangle, renderer, FRAME_SECONDS); }

private:
  std::vector<CHARACTER*> m_Guides;
  bool m_Ready = false;
};

bool UseSample(benchmark::State& state)
{
  return UseSampleDataset(state, "bench_character");
}

void BM_FiftyGuidesInitialised(benchmark::State& state)
{
  if (!UseSample(state))
    return;
  SAMPLE_RUN run;
  GUIDE_GAME game;
  if (!BenchRequire(state, game.IsReady(), "the sample game did not load") ||
      !BenchRequire(state, game.AddGuide(false), "the first guide could not be made"))
    return;
  double seconds = 0.0;
  int made = 0;
  for (auto _ : state)
  {
    const auto start = BENCH_CLOCK::now();
    for (int i = 0; i < GUIDE_COUNT; ++i)
      made += game.AddGuide(false) ? 1 : 0;
    seconds += BenchSeconds(BENCH_CLOCK::now() - start);
    state.PauseTiming();
    game.ReleaseGuides();
    state.ResumeTiming();
  }
  BenchRequire(state, made == GUIDE_COUNT * int(state.iterations()), "a guide could not be made");
  state.counters["per_guide_ms"] = 1000.0 * seconds / (double(GUIDE_COUNT) * double(state.iterations()));
  state.counters["goal_ms"] = 5.0;
}
BENCHMARK(BM_FiftyGuidesInitialised)->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument 1: the guides wear the sample's hair (as the sample's guide
// does); 0: without it, which shows the hair simulation's share.
void BM_FrameOfFiftyGuidesAgainstTheirGraphs(benchmark::State& state)
{
  if (!UseSample(state))
    return;
  SAMPLE_RUN run;
  GUIDE_GAME game;
  if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
    return;
  const bool hair = state.range(0) != 0;
  for (int i = 0; i < GUIDE_COUNT; ++i)
    if (!BenchRequire(state, game.AddGuide(true, hair), "a guide could not be put into the world"))
      return;
  // A second of standing first: blinks and glances under way.
  for (int i = 0; i < 50; ++i)
    game.Frame();
  Compare(state, 2.0, [&] { game.Frame(); }, [&] { game.GraphsOnly(); });
  state.counters["guides"] = double(game.GetGuideCount());
  state.counters["goal_ms"] = 2.0;
}
BENCHMARK(BM_FrameOfFiftyGuidesAgainstTheirGraphs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SampleWorldWithTwentyGuidesAgainstNone(benchmark::State& state)
{
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;
  constexpr int GUIDES = 20;
  constexpr int FRAMES = 10;
  // The device first, so that the world loads its textures for drawing.
  RENDERER* renderer = GetBenchRenderer(WIDTH, HEIGHT, "the world frame skips", BENCH_RENDERER_END::DESTROY_AT_EXIT);
  if (!BenchRequire(state, renderer->GetDevice() != nullptr, "no graphics device") || !UseSample(state))
    return;
  SAMPLE_RUN run;
  GUIDE_GAME game;
  if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
    return;
  for (int i = 0; i < GUIDES; ++i)
    if (!BenchRequire(state, game.AddGuide(true), "a guide could not be put into the world"))
      return;
  // From room one's far wall, facing the guides' rows.
  game.LookFrom(VECTOR3(-9.0f, 1.7f, 14.0f), VECTOR3(-9.0f, 1.0f, 2.0f));
  const RECT rectangle = {0, 0, WIDTH, HEIGHT};
  // The triangles of the last frame drawn of each kind show that the
  // guides were in view.
  uint32_t triangles[2] = {};
  const auto frames = [&](bool withGuides) {
    const auto start = BENCH_CLOCK::now();
    for (int i = 0; i < FRAMES; ++i)
    {
      if (withGuides)
        game.Frame();
      game.Draw(rectangle, renderer);
    }
    triangles[withGuides ? 1 : 0] = renderer->m_TriangleCount;
    return BenchSeconds(BENCH_CLOCK::now() - start);
  };
  if (!BenchRequire(state, game.Draw(rectangle, renderer), "the world was not drawn"))
    return;
  double withTime = 0.0, withoutTime = 0.0;
  bool moved = true;
  for (auto _ : state)
  {
    withTime += frames(true);
    moved = game.PutGuidesInWorld(false) && moved;
    withoutTime += frames(false);
    moved = game.PutGuidesInWorld(true) && moved;
  }
  BenchRequire(state, moved, "a guide would not leave or enter the world");
  const double n = double(state.iterations()) * FRAMES;
  state.counters["guides_ms"] = 1000.0 * withTime / n;
  state.counters["none_ms"] = 1000.0 * withoutTime / n;
  state.counters["ratio"] = withoutTime > 0.0 ? withTime / withoutTime : 0.0;
  state.counters["guides_triangles"] = triangles[1];
  state.counters["none_triangles"] = triangles[0];
  state.counters["goal"] = 1.5;
}
BENCHMARK(BM_SampleWorldWithTwentyGuidesAgainstNone)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
