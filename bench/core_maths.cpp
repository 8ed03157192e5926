// The table-driven square root against the library square root.

#include "core/fast_maths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times TableSqrt and std::sqrt over the same 4096 inputs, spaced geometrically from 1e-6 to about
// 3.8e6, so their items-per-second rates compare directly.
std::vector<double> Inputs()
{
    std::vector<double> values;
    double v = 1e-6;
    for (int i = 0; i < 4096; ++i, v *= 1.0071)
        values.push_back(v);
    return values;
}

void BM_TableSqrt(benchmark::State& state)
{
    // Built before the timed loop, so the rate leaves out the table's cost.
    BuildSqrtTable();
    const std::vector<double> values = Inputs();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (double value : values)
        {
            // The call takes an address; a copy keeps the inputs unchanged between passes.
            double x = value;
            sum += TableSqrt(&x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_TableSqrt);

void BM_StdSqrt(benchmark::State& state)
{
    const std::vector<double> values = Inputs();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (double value : values)
            sum += std::sqrt(value);
        // With the sum unused, the compiler could drop the square roots.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_StdSqrt);

}  // namespace
