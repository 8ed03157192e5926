// Loading a vehicle's stored route: a game with a long route loads it once,
// and the time must grow with the route's length, not with its square.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/object_writer.h"
#include "objects/path_point_set.h"

namespace
{
std::string SavedRoute(int count)
{
  std::vector<VECTOR3> points;
  for (int i = 0; i < count; ++i)
    points.emplace_back(float(i % 97), 0.5f, float(i) * 0.25f);
  PATH_POINT_SET set(nullptr);
  set.SetPoints(count, points.data());
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  set.Save(writer);
  return writer.GetTextBuffer();
}

void BM_LoadStoredRoute(benchmark::State& state)
{
  const std::string text = SavedRoute(int(state.range(0)));
  for (auto _ : state)
  {
    PATH_POINT_SET set(nullptr);
    benchmark::DoNotOptimize(set.Load(text.c_str()));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadStoredRoute)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(PATH_POINT_SET_MAX_POINTS)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
} // namespace
