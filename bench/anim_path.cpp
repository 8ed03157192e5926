// Building a path through 100 way-points, and 1,000 nearest-point queries
// against it: vehicles rebuild their paths on the fly and ask for the nearest
// point every frame, so both must stay small beside a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "characters/anim_path.h"

namespace
{
std::vector<VECTOR3> MakeWayPoints(int count)
{
  std::vector<VECTOR3> points;
  for (int i = 0; i < count; ++i)
  {
    const float a = float(i) * 0.3f;
    points.emplace_back(float(i) * 2.0f, std::sin(a), 4.0f * std::cos(a));
  }
  return points;
}

void BM_BuildPathFromPoints(benchmark::State& state)
{
  const std::vector<VECTOR3> points = MakeWayPoints(100);
  const VECTOR3 start(1.0f, 0.0f, 0.0f);
  for (auto _ : state)
  {
    auto path = BuildPathFromPoints(points.data(), int32_t(points.size()), start, nullptr, nullptr, nullptr,
                                    nullptr, PATH_SAMPLES_PER_SEGMENT);
    benchmark::DoNotOptimize(path.get());
  }
}
BENCHMARK(BM_BuildPathFromPoints)->Unit(benchmark::kMicrosecond);

// Paths of 10 way-points (what a vehicle plans ahead) and of 100 (the built one above).
void BM_ThousandNearestPoints(benchmark::State& state)
{
  const std::vector<VECTOR3> points = MakeWayPoints(int(state.range(0)));
  auto path = BuildPathFromPoints(points.data(), int32_t(points.size()), VECTOR3(1.0f, 0.0f, 0.0f), nullptr, nullptr,
                                  nullptr, nullptr, PATH_SAMPLES_PER_SEGMENT);
  std::vector<VECTOR3> queries;
  for (int i = 0; i < 1000; ++i)
    queries.emplace_back(float(i % 20), 0.5f, float(i % 7) - 3.0f);
  for (auto _ : state)
  {
    float total = 0.0f;
    for (const VECTOR3& q : queries)
    {
      float away;
      total += path->GetNearestPoint(q, nullptr, &away).x + away;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ThousandNearestPoints)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
} // namespace
