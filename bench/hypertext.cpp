// PLACEHOLDER
#include <benchmark/benchmark.h>

static void HypertextPlaceholder(benchmark::State& state) // PLACEHOLDER
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(HypertextPlaceholder);
