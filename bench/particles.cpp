// One point-sprite emitter's update (births, motion, vertex write) against a
// plain loop that moves 512 positions by their velocities, in the same run.
// Goal: within 2 times. The same without a vertex buffer shows the share of
// the buffer's lock and write. (100 emitters drawn in the sample world are
// measured by the world frame's benchmarks.)

#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/bench_renderer.h"
#include "objects/particle_effect.h"
#include "render/renderer.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
constexpr float FRAME_TIME = 1.0f / 60.0f;

RENDERER* Renderer()
{
  return GetBenchRenderer(WIDTH, HEIGHT, "the particle benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

void BM_EmitterUpdate(benchmark::State& state)
{
  RENDERER* r = Renderer();
  if (!r->GetDevice())
  {
    state.SkipWithError("no graphics device");
    return;
  }
  PARTICLE_EFFECT effect(PARTICLE_TYPE_POINT_SPRITES);
  POINT_SPRITE_EMITTER* emitter = effect.GetSpriteEmitter();
  emitter->Update(2.0f);
  std::vector<VECTOR3> positions(PARTICLE_RING_SIZE), velocities(PARTICLE_RING_SIZE, VECTOR3(0.1f, 3.0f, -0.2f));
  Compare(
      state, 2.0, [&] { emitter->Update(FRAME_TIME); },
      [&] {
        for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
          positions[size_t(i)] += velocities[size_t(i)] * FRAME_TIME;
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_EmitterUpdate);

// The same update without a vertex buffer (births and motion only), which
// shows how much of the update is the buffer's lock and upload.
void BM_EmitterUpdateWithoutBuffer(benchmark::State& state)
{
  if (!GetRandomDirectionTable())
  {
    state.SkipWithError("no direction table");
    return;
  }
  PARTICLE_EFFECT effect;
  POINT_SPRITE_EMITTER emitter(&effect); // not initialised: no buffer
  emitter.BuildColourTable();
  emitter.Update(2.0f);
  std::vector<VECTOR3> positions(PARTICLE_RING_SIZE), velocities(PARTICLE_RING_SIZE, VECTOR3(0.1f, 3.0f, -0.2f));
  Compare(
      state, 2.0, [&] { emitter.Update(FRAME_TIME); },
      [&] {
        for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
          positions[size_t(i)] += velocities[size_t(i)] * FRAME_TIME;
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_EmitterUpdateWithoutBuffer);

} // namespace
