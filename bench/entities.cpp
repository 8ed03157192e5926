// In-world objects in a game update, on a real world built in code (the
// entity tests' room: floor, walls, a low ceiling and a slope). Each case is
// measured against the same game without the objects under test, in the same
// run, so the difference is what they add to a frame:
// - 1,000 resting movables (Arg 1000 against Arg 0): under 0.3 ms;
// - 200 moving movables: under 2 ms;
// - 50 triggers among 200 candidates (against the candidates alone): under 1 ms;
// - 500 riders on 10 moving platforms (against the platforms alone): under 1 ms;
// - CanSee against WORLD::RayTest of the same segments: within 1.3 times.
// The world file is written with the tests' writer,
// tests/support/world_file_writer.h, through tests/game/entity_test_support.h.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/entity_bench.h"
#include "core/property_manager.h"
#include "game/trigger.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;

// The stock shapes: triggers load theirs from the trigger kind's folder.
void UseDataset()
{
  BENCH_ENTITY_DATASET::Use("bench_entities");
}

// Positions on a square grid of `count` cells over the open floor (clear of
// the ceiling and the slope), at height y.
std::vector<VECTOR3> GridPositions(int count, float y, float minimum = -5.0f, float maximum = 9.0f)
{
  std::vector<VECTOR3> out;
  const int side = std::max(1, int(std::ceil(std::sqrt(float(count)))));
  const float step = (maximum - minimum) / float(side);
  for (int i = 0; i < count; ++i)
    out.emplace_back(minimum + step * (float(i % side) + 0.5f), y, minimum + step * (float(i / side) + 0.5f));
  return out;
}

std::string Name(const char* stem, int i)
{
  return std::string(stem) + " " + std::to_string(i);
}

// Each says why it skips the benchmark when it answers false.
bool IsWorldReady(benchmark::State& state, TEST_ENTITY_WORLD& world)
{
  return BenchRequire(state, world.IsReady(), "the world did not load");
}

bool EnterWorld(benchmark::State& state, TEST_ENTITY_WORLD& world)
{
  return BenchRequire(state, world.AddAllToWorld(), "AddAllToWorld failed");
}

// A game update with state.range(0) small boxes resting on the floor.
void BM_UpdateWithRestingMovables(benchmark::State& state)
{
  UseDataset();
  TEST_ENTITY_WORLD world;
  if (!IsWorldReady(state, world))
    return;
  const int count = int(state.range(0));
  const VECTOR3 size(0.2f, 0.2f, 0.2f);
  int i = 0;
  for (const VECTOR3& at : GridPositions(count, 0.1f))
    world.AddMovable(Name("Resting", i++).c_str(), at, size);
  if (!EnterWorld(state, world))
    return;
  // Let them settle: they come to rest on the floor.
  world.Run(200, FRAME_SECONDS);
  for (auto _ : state)
    world.Game().Update(FRAME_SECONDS);
  state.counters["movables"] = double(count);
}
BENCHMARK(BM_UpdateWithRestingMovables)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// A game update with state.range(0) boxes sliding to and fro across the floor.
void BM_UpdateWithMovingMovables(benchmark::State& state)
{
  UseDataset();
  TEST_ENTITY_WORLD world;
  if (!IsWorldReady(state, world))
    return;
  const int count = int(state.range(0));
  std::vector<TEST_MOVABLE*> movables;
  int i = 0;
  for (const VECTOR3& at : GridPositions(count, 0.15f))
    movables.push_back(world.AddMovable(Name("Moving", i++).c_str(), at, VECTOR3(0.3f, 0.3f, 0.3f)));
  if (!EnterWorld(state, world))
    return;
  world.Run(50, FRAME_SECONDS);
  int frame = 0;
  for (auto _ : state)
  {
    // Half a second each way, so they stay on the open floor.
    const float speed = (frame++ / 25) % 2 ? -1.0f : 1.0f;
    for (TEST_MOVABLE* movable : movables)
      if (movable)
      {
        movable->SetMoveVelocity(VECTOR3(speed, movable->GetMoveVelocity().y, 0.5f * speed));
        movable->SetMoving(true);
      }
    world.Game().Update(FRAME_SECONDS);
  }
  state.counters["movables"] = double(count);
}
BENCHMARK(BM_UpdateWithMovingMovables)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);

// A game update with 200 candidates (pickups) spread over the floor and
// state.range(0) sphere and cylinder zones among them.
void BM_UpdateWithTriggers(benchmark::State& state)
{
  UseDataset();
  TEST_ENTITY_WORLD world;
  if (!IsWorldReady(state, world))
    return;
  int i = 0;
  for (const VECTOR3& at : GridPositions(200, 0.15f))
    world.AddMovable(Name("Candidate", i++).c_str(), at, VECTOR3(0.3f, 0.3f, 0.3f), KIND_PICKUP);
  const int count = int(state.range(0));
  i = 0;
  for (const VECTOR3& at : GridPositions(count, 1.0f))
  {
    // Made as a game text makes it: the properties, then the class's own
    // initialisation (which applies "TriggerType"), then the game.
    auto* trigger = new TRIGGER(&world.Game());
    PROPERTY_MANAGER& properties = trigger->GetProperties();
    properties.Create("Name", TYPED_VALUE(Name("Zone", i)));
    properties.Create("Scale", TYPED_VALUE(1.0f));
    properties.Create("Height", TYPED_VALUE(1.0f));
    properties.Create("TriggerType", TYPED_VALUE(i % 2 ? "Cylinder" : "Sphere"));
    if (!trigger->InitialiseFrom(nullptr) || !trigger->RegisterWithGame())
    {
      trigger->Release();
      state.SkipWithError("a trigger could not be made");
      return;
    }
    if (trigger->GetTriggerType() != (i % 2 ? TRIGGER_CYLINDER : TRIGGER_SPHERE))
    {
      state.SkipWithError("a trigger could not take its shape");
      return;
    }
    trigger->SetPosition(at);
    ++i;
  }
  if (!EnterWorld(state, world))
    return;
  world.Run(50, FRAME_SECONDS);
  int inside = 0;
  for (GAME_OBJECT* object : *world.Game().GetKindList(KIND_TRIGGER))
    inside += static_cast<TRIGGER*>(object)->GetInsideCount();
  for (auto _ : state)
    world.Game().Update(FRAME_SECONDS);
  state.counters["triggers"] = double(count);
  state.counters["inside"] = double(inside);
}
BENCHMARK(BM_UpdateWithTriggers)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

// A game update with 10 platforms moved every frame and state.range(0)
// riders stacked on them (an equal share on each).
void BM_UpdateWithRiders(benchmark::State& state)
{
  UseDataset();
  TEST_ENTITY_WORLD world;
  if (!IsWorldReady(state, world))
    return;
  constexpr int PLATFORMS = 10;
  const VECTOR3 platformSize(2.2f, 0.2f, 2.2f);
  std::vector<TEST_MOVABLE*> platforms;
  std::vector<VECTOR3> homes;
  for (int p = 0; p < PLATFORMS; ++p)
  {
    // Two rows of five over the open floor.
    const VECTOR3 at(-4.0f + 2.8f * float(p % 5), 0.1f, -1.0f + 5.0f * float(p / 5));
    platforms.push_back(world.AddMovable(Name("Platform", p).c_str(), at, platformSize));
    homes.push_back(at);
  }
  const int riders = int(state.range(0));
  std::vector<std::pair<TEST_MOVABLE*, int>> stacked;
  for (int r = 0; r < riders; ++r)
  {
    const int p = r % PLATFORMS, slot = r / PLATFORMS;
    const VECTOR3 at = homes[size_t(p)] + VECTOR3(-0.9f + 0.3f * float(slot % 7), 0.2f, -0.9f + 0.3f * float(slot / 7));
    stacked.emplace_back(world.AddMovable(Name("Rider", r).c_str(), at, VECTOR3(0.2f, 0.2f, 0.2f)), p);
  }
  if (!EnterWorld(state, world))
    return;
  for (auto& [rider, p] : stacked)
    if (!rider || !rider->StackOn(platforms[size_t(p)], nullptr))
    {
      state.SkipWithError("a rider could not stand on its platform");
      return;
    }
  int frame = 0;
  for (auto _ : state)
  {
    // Each platform circles slowly about its home.
    const float angle = 0.02f * float(frame++);
    for (int p = 0; p < PLATFORMS; ++p)
      if (platforms[size_t(p)])
        platforms[size_t(p)]->SetPosition(homes[size_t(p)] +
                                          VECTOR3(0.3f * std::cos(angle), 0.0f, 0.3f * std::sin(angle)));
    world.Game().Update(FRAME_SECONDS);
  }
  int riding = 0;
  for (TEST_MOVABLE* platform : platforms)
    riding += platform ? platform->GetStackedEntities().GetCount() : 0;
  state.counters["riders"] = double(riders);
  state.counters["still riding"] = double(riding);
}
BENCHMARK(BM_UpdateWithRiders)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

// Sight: one watcher, 100 targets spread over the room (some behind the
// slope and the ceiling's edge); state.range(0) 1 measures CanSee, 0 the
// world's ray test of the same segments (eye and aim at the positions of
// props, as CanSee takes them).
void BM_SightAgainstRayTest(benchmark::State& state)
{
  UseDataset();
  TEST_ENTITY_WORLD world;
  if (!IsWorldReady(state, world))
    return;
  TEST_MOVABLE* watcher = world.AddMovable("Watcher", VECTOR3(-8.0f, 0.5f, 0.0f));
  std::vector<TEST_MOVABLE*> targets;
  int i = 0;
  for (const VECTOR3& at : GridPositions(100, 0.25f, -9.0f, 9.0f))
    targets.push_back(world.AddMovable(Name("Target", i++).c_str(), at, VECTOR3(0.5f, 0.5f, 0.5f)));
  if (!watcher)
  {
    state.SkipWithError("the watcher could not be made");
    return;
  }
  if (!EnterWorld(state, world))
    return;
  world.Run(50, FRAME_SECONDS);
  const bool sight = state.range(0) != 0;
  WORLD* scene = world.World();
  int seen = 0;
  for (auto _ : state)
  {
    seen = 0;
    for (TEST_MOVABLE* target : targets)
    {
      if (sight)
        seen += watcher->CanSee(target, false, nullptr, nullptr) ? 1 : 0;
      else
      {
        VECTOR3 eye, aim;
        watcher->GetPosition(eye);
        target->GetPosition(aim);
        float distance = 0.0f;
        WORLD_ENTRY* hit = nullptr;
        // CanSee leaves out the watcher's own entry (and the triggers: none here).
        if (WORLD_ENTRY* own = watcher->GetWorldEntry())
          own->ExcludeFromQueries();
        const bool blocked = scene->RayTest(eye, aim, distance, 3, nullptr, &hit, nullptr);
        ClearQueryExclusions();
        seen += !blocked || hit == target->GetWorldEntry() ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  state.counters["seen"] = double(seen);
  state.counters["segments"] = double(targets.size());
}
BENCHMARK(BM_SightAgainstRayTest)->ArgName("CanSee")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
