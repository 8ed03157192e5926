// Activities and behaviours, on the sample (make-sample's game, its world
// built from the tiles, its dataset the application's), with 100 guides
// made from the sample's guide entry as a game file's character block makes
// them, standing on a grid over room one's floor, each idling in the small
// meeting zone (so that he stands and may turn) and watching the player:
// - a frame of the 100 guides' activities and behaviours alone (idle and
//   watching updates, with the turns and gestures they start). Goal: under
//   1 ms in Release.
// - a whole frame of those 100 guides (CHARACTER::Update each) against the
//   same frame of 100 guides from the same entry made with no behaviour or
//   activity at all, standing in room two, in the same run. Goal: within 1.5
//   times.
//
// The world-file writer's header is named below so that the build compiles
// its source in (the entity test support uses it).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/entity_bench.h"
#include "bench/sample_bench.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "game/game.h"
#include "tests/support/world_file_writer.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int GUIDE_COUNT = 100;

std::string PropertyText(const std::string& name, const char* type, const std::string& value)
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >" + type + "</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

// Guide `name` at (x, z) as a character block of a game file makes him:
// idling in the meeting zone and watching `watched`, or, with `busy` false,
// with no activity and watching nothing.
CHARACTER* MakeGuide(GAME* game, const std::string& name, float x, float z, bool busy, const std::string& watched)
{
  std::string body = std::string("<ATTR: DATAFILE >") + SAMPLE_GUIDE_ENTRY + "</ATTR><OBJECT: PROPERTIES >" +
                     PropertyText("Name", "VTYPE_STRING", name) +
                     PropertyText("Position X", "VTYPE_FLOAT", std::to_string(x)) +
                     PropertyText("Position Y", "VTYPE_FLOAT", "0.9") +
                     PropertyText("Position Z", "VTYPE_FLOAT", std::to_string(z));
  if (busy)
    body += PropertyText("Current Activity", "VTYPE_STRING", "Idle") +
            PropertyText("Idle Target", "VTYPE_STRING", SAMPLE_GUIDE_GOAL) +
            PropertyText("Watching Active", "VTYPE_BOOL", "True") +
            PropertyText("Watching Target", "VTYPE_STRING", watched);
  else
    body += PropertyText("Current Activity", "VTYPE_STRING", "") +
            PropertyText("Watching Active", "VTYPE_BOOL", "False");
  body += "</OBJECT>";
  auto* guide = new CHARACTER(game);
  if (!guide->Load(body.c_str()))
  {
    guide->Release();
    return nullptr;
  }
  return guide;
}

// The sample game in a world of its own; its own movers and guide sit out.
class BEHAVIOUR_GAME : public BENCH_SAMPLE_GAME
{
public:
  BEHAVIOUR_GAME()
  {
    if (!m_WorldBuilt)
      return;
    SitOut({SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME, SAMPLE_GUIDE_NAME});
    m_Game->SetRunning(1);
    m_Ready = m_Game->AddAllToWorld();
  }
  ~BEHAVIOUR_GAME()
  {
    for (std::vector<CHARACTER*>* guides : {&m_Busy, &m_Idle})
      for (CHARACTER* guide : *guides)
      {
        if (guide->IsInWorld())
          guide->RemoveFromWorld();
        guide->Release();
      }
  }

  // The busy guides on a 10 x 10 grid in room one, the others on the same
  // grid in room two; false when one cannot be made or put in the world.
  bool AddGuides()
  {
    const std::string named = m_Game->GetPlayerName();
    const std::string player = named.empty() ? SAMPLE_PLAYER_NAME : named;
    for (int i = 0; i < GUIDE_COUNT; ++i)
    {
      CHARACTER* busy = MakeGuide(m_Game, "Busy " + std::to_string(i), X(i), Z(i), true, player);
      if (!busy)
        return false;
      m_Busy.push_back(busy);
      if (!busy->AddToWorld())
        return false;
    }
    // The others are made with no behaviour or activity at all.
    CHARACTER_BEHAVIOUR_MAKER behaviours = SetCharacterBehaviourMaker(
        [](CHARACTER*, int) -> std::unique_ptr<CHARACTER_BEHAVIOUR> { return nullptr; });
    CHARACTER_ACTIVITY_MAKER activities =
        SetCharacterActivityMaker([](CHARACTER*, int) -> std::unique_ptr<CHARACTER_ACTIVITY> { return nullptr; });
    bool ok = true;
    for (int i = 0; i < GUIDE_COUNT && ok; ++i)
    {
      CHARACTER* still = MakeGuide(m_Game, "Still " + std::to_string(i), X(i), Z(i) + 24.0f, false, player);
      if (still)
        m_Idle.push_back(still);
      ok = still && still->AddToWorld();
    }
    SetCharacterBehaviourMaker(std::move(behaviours));
    SetCharacterActivityMaker(std::move(activities));
    return ok;
  }

  bool IsReady() const { return m_Ready; }

  // Each guide's own update.
  void Frame(bool busy)
  {
    StampFrame();
    for (CHARACTER* guide : busy ? m_Busy : m_Idle)
      guide->Update(FRAME_SECONDS);
  }
  // Only the busy guides' activities and behaviours.
  void ActivitiesAndBehaviours()
  {
    StampFrame();
    for (CHARACTER* guide : m_Busy)
    {
      guide->UpdateActivities(FRAME_SECONDS);
      guide->UpdateBehaviours(FRAME_SECONDS);
    }
  }
  // How many of the busy guides (or of the others) idle.
  int CountIdling(bool busy = true) const
  {
    int idling = 0;
    for (CHARACTER* guide : busy ? m_Busy : m_Idle)
      idling += guide->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_IDLE &&
                        guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE)
                    ? 1
                    : 0;
    return idling;
  }

private:
  static float X(int i) { return -16.0f + 1.4f * float(i % 10); }
  static float Z(int i) { return 1.5f + 1.4f * float(i / 10); }

  std::vector<CHARACTER*> m_Busy, m_Idle;
  bool m_Ready = false;
};

bool UseSample(benchmark::State& state)
{
  return UseSampleDataset(state, "bench_behaviours");
}

// The run's frame and the loaded game, ended in reverse.
struct GUIDES_RUN
{
  SAMPLE_RUN m_Run;
  BEHAVIOUR_GAME m_Game;
};

// The sample in use, its game loaded and the guides in the world; null (the
// run skipped with the reason) otherwise.
std::unique_ptr<GUIDES_RUN> StartGuides(benchmark::State& state)
{
  if (!UseSample(state))
    return nullptr;
  auto guides = std::make_unique<GUIDES_RUN>();
  if (!BenchRequire(state, guides->m_Game.IsReady(), "the sample game did not load") ||
      !BenchRequire(state, guides->m_Game.AddGuides(), "a guide could not be put into the world"))
    return nullptr;
  return guides;
}

void BM_ActivitiesAndBehavioursOfHundredGuides(benchmark::State& state)
{
  const std::unique_ptr<GUIDES_RUN> guides = StartGuides(state);
  if (!guides)
    return;
  BEHAVIOUR_GAME& game = guides->m_Game;
  // A second first: targets found, the watchers turned towards the player.
  for (int i = 0; i < 50; ++i)
    game.Frame(true);
  double seconds = 0.0;
  for (auto _ : state)
  {
    const auto start = BENCH_CLOCK::now();
    game.ActivitiesAndBehaviours();
    seconds += BenchSeconds(BENCH_CLOCK::now() - start);
  }
  state.counters["frame_ms"] = 1000.0 * seconds / double(state.iterations());
  state.counters["idling"] = game.CountIdling();
  state.counters["goal_ms"] = 1.0;
}
BENCHMARK(BM_ActivitiesAndBehavioursOfHundredGuides)->Unit(benchmark::kMillisecond);

void BM_FrameOfHundredIdlingWatchingGuidesAgainstNoActivity(benchmark::State& state)
{
  const std::unique_ptr<GUIDES_RUN> guides = StartGuides(state);
  if (!guides)
    return;
  BEHAVIOUR_GAME& game = guides->m_Game;
  for (int i = 0; i < 50; ++i)
  {
    game.Frame(true);
    game.Frame(false);
  }
  Compare(state, 1.5, [&] { game.Frame(true); }, [&] { game.Frame(false); });
  state.counters["idling"] = game.CountIdling();
  state.counters["still_idling"] = game.CountIdling(false);
}
BENCHMARK(BM_FrameOfHundredIdlingWatchingGuidesAgainstNoActivity)->Unit(benchmark::kMillisecond);
} // namespace
