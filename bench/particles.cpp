// Particle effects on the offscreen device at 1024x768: 100 point-sprite
// emitters with full rings of 512 particles drawn by the renderer, against
// the same frame without them (clear and present) in the same run; and one
// emitter's update (births, motion, vertex write) against a plain loop that
// moves 512 positions by their velocities.

#include "core/file_reader.h" // first: the device types expect the file reader declared

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/bench_renderer.h"
#include "objects/particle_effect.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
constexpr float FRAME_TIME = 1.0f / 60.0f;

RENDERER* Renderer()
{
  return GetBenchRenderer(WIDTH, HEIGHT, "the particle benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

double FrameSeconds(RENDERER* r, const std::vector<std::unique_ptr<PARTICLE_EFFECT>>* effects, int frames)
{
  const auto start = BENCH_CLOCK::now();
  for (int i = 0; i < frames; ++i)
  {
    r->BeginScene(FRAME_TIME);
    r->Clear(0);
    r->SetCameraView(VECTOR3(0, 2, -12), MATRIX(), false, 1.0f, 1.0f);
    if (effects)
      for (const auto& effect : *effects)
        r->DrawNodeTree(effect.get(), DRAW_CHILDREN);
    r->EndScene();
    r->Present();
  }
  return BenchSeconds(BENCH_CLOCK::now() - start);
}

void BM_HundredEmitters(benchmark::State& state)
{
  RENDERER* r = Renderer();
  if (!r->GetDevice())
  {
    state.SkipWithError("no graphics device");
    return;
  }
  InstallParticleEffects(r);
  TEXTURE* sprite = r->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 16,
                                          16, 0);
  if (sprite)
    sprite->FillColour(1, 1, 1, 1);
  std::vector<std::unique_ptr<PARTICLE_EFFECT>> effects;
  for (int i = 0; i < 100; ++i)
  {
    auto effect = std::make_unique<PARTICLE_EFFECT>(PARTICLE_TYPE_POINT_SPRITES);
    effect->SetPosition(VECTOR3(float(i % 10) * 1.6f - 7.2f, float(i / 10) * 0.5f - 1.0f, float(i % 7)));
    if (POINT_SPRITE_EMITTER* emitter = effect->GetSpriteEmitter())
    {
      emitter->m_Texture = sprite;
      emitter->Update(2.0f); // a full ring before timing
    }
    effects.push_back(std::move(effect));
  }
  constexpr int FRAMES = 20;
  double emptySeconds = 0.0, particleSeconds = 0.0;
  int64_t rounds = 0;
  for (auto _ : state)
  {
    emptySeconds += FrameSeconds(r, nullptr, FRAMES);
    particleSeconds += FrameSeconds(r, &effects, FRAMES);
    ++rounds;
  }
  const double frames = double(rounds) * FRAMES;
  state.counters["empty_ms"] = emptySeconds * 1000.0 / frames;
  state.counters["particles_ms"] = particleSeconds * 1000.0 / frames;
  state.counters["particles_fps"] = particleSeconds > 0 ? frames / particleSeconds : 0.0;
  state.counters["particles_over_empty"] = emptySeconds > 0 ? particleSeconds / emptySeconds : 0.0;
  state.counters["goal_fps"] = 30;
  effects.clear();
  if (sprite)
    r->ReleaseTexture(sprite);
}
BENCHMARK(BM_HundredEmitters)->Unit(benchmark::kMillisecond)->Iterations(3);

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
