#pragma once
// Times the system's code against a reference (memcpy, a library's own loop)
// in the same run, alternating the two, and reports both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

using BENCH_CLOCK = std::chrono::steady_clock;

inline double BenchSeconds(BENCH_CLOCK::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Nothing to free between the timed pairs.
struct NO_RESET
{
    void operator()() const {}
};

// `reset`, when given, frees what the code under test made, untimed, after
// each pair.
template <class OURS, class BASELINE, class RESET = NO_RESET>
void Compare(benchmark::State& state, double goal, OURS ours, BASELINE baseline, RESET reset = {})
{
    double oursTime = 0, baselineTime = 0;
    for (auto _ : state)
    {
        const auto a = BENCH_CLOCK::now();
        ours();
        const auto b = BENCH_CLOCK::now();
        baseline();
        const auto c = BENCH_CLOCK::now();
        oursTime += BenchSeconds(b - a);
        baselineTime += BenchSeconds(c - b);
        if constexpr (!std::is_same_v<RESET, NO_RESET>)
        {
            state.PauseTiming();
            reset();
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000.0 * oursTime / n;
    state.counters["baseline_ms"] = 1000.0 * baselineTime / n;
    state.counters["ratio"] = baselineTime > 0 ? oursTime / baselineTime : 0;
    if (goal > 0)
        state.counters["goal"] = goal;
}
