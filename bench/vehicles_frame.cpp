// Steered vehicles on the sample world (make-sample's game, its world built
// from the tiles with the real pathfinder):
// - a game frame with 200 vehicles using every behaviour (routes into room
//   two and to the corridor, arrival, neighbour and world avoidance, box and
//   circle containment, wandering, fleeing a player that is not there)
//   against the same 200 that only seek a point, in the same run. Goal: under
//   4 ms, within 3 times the seeking frame.
// - 50 re-plans ("Move To" a location) in one frame. Goal: under 2 ms.
//
// The world-file writer's header is named below so that the build compiles
// its source in (the entity test support uses it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/entity_bench.h"
#include "bench/sample_bench.h"
#include "game/game.h"
#include "objects/door_controller.h"
#include "objects/vehicle_controller.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "tools/sample_props.h"
#include "world/pathfinder.h"

namespace
{
constexpr float FRAME_SECONDS = 0.02f;
constexpr int VEHICLE_COUNT = 200;
constexpr int REPLAN_COUNT = 50;

// The comparison: steering that only seeks a fixed point.
class SEEKING_VEHICLE : public VEHICLE_CONTROLLER
{
public:
  SEEKING_VEHICLE(GAME_ENTITY* owner, const VECTOR3& target) : VEHICLE_CONTROLLER(owner), m_Target(target) {}
  VECTOR3 ComputeSteering(float) override
  {
    VECTOR3 force;
    if (!GetBehaviours().Seek(m_Target, 0.0f, force))
      return VECTOR3();
    force.y = 0.0f;
    return force;
  }

private:
  VECTOR3 m_Target;
};

// The sample game in a world of its own, with its door open and 200 boxes
// driven by vehicle controllers spread over room one.
class VEHICLE_GAME : public BENCH_SAMPLE_GAME
{
public:
  explicit VEHICLE_GAME(bool seekOnly)
  {
    // Routes need the pathfinder's locations.
    if (!m_WorldBuilt || m_GameWorld.GetPathfinder().GetLocationCount() <= 0)
      return;
    // The sample's own movers sit this out: the same 200 are all that move.
    SitOut({SAMPLE_ROVER_NAME, SAMPLE_ROBOT_NAME});
    for (int i = 0; i < VEHICLE_COUNT; ++i)
      if (!AddVehicle(i, seekOnly))
        return;
    m_Game->SetRunning(1);
    if (!m_Game->AddAllToWorld())
      return;
    if (GAME_OBJECT* door = m_Game->FindWorldObject(SAMPLE_DOOR_NAME))
      door->GetMethods().Invoke("Open");
    for (int i = 0; i < 100; ++i)
      Frame();
    if (!seekOnly)
      SendOnTheirWay();
    m_Ready = true;
  }
  bool IsReady() const { return m_Ready; }

  void Frame()
  {
    StampFrame();
    m_Game->Update(FRAME_SECONDS);
  }

  // A quarter heads for room two, a quarter for the corridor (stopping
  // there); the others wander inside a circle or the room's box. Sent
  // again every few seconds of frames, so routes keep being followed.
  void SendOnTheirWay()
  {
    PROPERTY roomTwo("Entity Name", TYPED_VALUE(SAMPLE_MOVERS_GOAL));
    PROPERTY corridor("Entity Name", TYPED_VALUE("Corridor"));
    for (size_t i = 0; i < m_Vehicles.size(); ++i)
    {
      VEHICLE_CONTROLLER* vehicle = m_Vehicles[i];
      switch (i % 4)
      {
      case 0: m_Routes += vehicle->MoveTo(&roomTwo) ? 1 : 0; break;
      case 1: m_Routes += vehicle->MoveToAndStop(&corridor) ? 1 : 0; break;
      case 2: vehicle->KeepInsideCircle(VECTOR3(-9.0f, 0.0f, 9.0f), 8.0f); break;
      default: vehicle->KeepInsideBox(VECTOR3(-17.5f, 0.0f, 0.5f), VECTOR3(-0.5f, 3.0f, 17.5f)); break;
      }
    }
  }

  // 50 vehicles re-plan their routes, in turn to room two and the corridor.
  int Replan()
  {
    PROPERTY goals[2] = {PROPERTY("Entity Name", TYPED_VALUE(SAMPLE_MOVERS_GOAL)),
                         PROPERTY("Entity Name", TYPED_VALUE("Corridor"))};
    int found = 0;
    for (int i = 0; i < REPLAN_COUNT; ++i)
      found += m_Vehicles[size_t(i)]->MoveTo(&goals[i & 1]) ? 1 : 0;
    return found;
  }

  int m_Routes = 0;

private:
  // Vehicle i on a grid over room one's floor, clear of its walls.
  bool AddVehicle(int i, bool seekOnly)
  {
    const std::string name = "Vehicle " + std::to_string(i);
    auto* box = RegisterTestObject(new TEST_MOVABLE(m_Game, KIND_PROP, VECTOR3(0.4f, 0.8f, 0.4f)), name.c_str());
    if (!box)
      return false;
    const VECTOR3 at(-16.5f + 0.8f * float(i % 20), 0.4f, 1.5f + 1.3f * float(i / 20));
    box->SetPosition(at);
    box->SetStartPosition(at);
    std::unique_ptr<VEHICLE_CONTROLLER> made;
    if (seekOnly)
      made = std::make_unique<SEEKING_VEHICLE>(box, VECTOR3(-9.0f, 0.4f, 9.0f));
    else
      made = std::make_unique<VEHICLE_CONTROLLER>(box);
    VEHICLE_CONTROLLER* vehicle = made.get();
    if (!box->AttachController(std::move(made)) || !vehicle->Initialise())
      return false;
    if (PROPERTY* flee = box->GetProperties().Find("Flee Player"))
      flee->SetValue(TYPED_VALUE(true));
    m_Vehicles.push_back(vehicle);
    return true;
  }

  std::vector<VEHICLE_CONTROLLER*> m_Vehicles;
  bool m_Ready = false;
};

bool UseSample(benchmark::State& state)
{
  return UseSampleDataset(state, "bench_vehicles_frame");
}

void BM_VehiclesFrameAgainstSeekOnly(benchmark::State& state)
{
  if (!UseSample(state))
    return;
  SAMPLE_RUN run;
  VEHICLE_GAME full(false);
  VEHICLE_GAME seeking(true);
  if (!BenchRequire(state, full.IsReady() && seeking.IsReady(), "the sample games did not load"))
    return;
  int frames = 0;
  Compare(
      state, 3.0,
      [&] {
        // Fresh routes every four seconds of game time.
        if (++frames % 200 == 0)
          full.SendOnTheirWay();
        full.Frame();
      },
      [&] { seeking.Frame(); });
  state.counters["vehicles"] = VEHICLE_COUNT;
  state.counters["routes"] = full.m_Routes;
}
BENCHMARK(BM_VehiclesFrameAgainstSeekOnly)->Unit(benchmark::kMillisecond);

void BM_FiftyReplansInAFrame(benchmark::State& state)
{
  if (!UseSample(state))
    return;
  SAMPLE_RUN run;
  VEHICLE_GAME game(false);
  if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
    return;
  int found = 0;
  for (auto _ : state)
  {
    found = game.Replan();
    benchmark::DoNotOptimize(found);
  }
  state.counters["routes_found"] = found;
  state.counters["goal_ms"] = 2.0;
}
BENCHMARK(BM_FiftyReplansInAFrame)->Unit(benchmark::kMillisecond);
} // namespace
