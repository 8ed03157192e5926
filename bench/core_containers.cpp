// Growth and search of the engine's growable pointer array.

#include "core/pointer_array.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <strings.h>
#include <string>
#include <vector>

namespace {

void BM_PointerArrayAppend(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Only the addresses of these ints matter. The vector is never resized, so the stored pointers
    // stay valid and distinct.
    std::vector<int> values(size_t(count), 0);
    for (auto _ : state)
    {
        // Made anew in each iteration, so growth from empty and the destructor are both in the
        // measured time.
        POINTER_ARRAY<int> array;
        for (int i = 0; i < count; ++i)
            array.Append(&values[size_t(i)]);
        benchmark::DoNotOptimize(array.GetItems());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PointerArrayAppend)->Arg(64)->Arg(1024)->Arg(16384);

void BM_PointerArrayIndexOf(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<int> values(size_t(count), 0);
    POINTER_ARRAY<int> array;
    for (int i = 0; i < count; ++i)
        array.Append(&values[size_t(i)]);
    int next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(array.IndexOf(&values[size_t(next)]));
        // 7 shares no factor with 64 or 1024, so the lookups reach every index before repeating:
        // with 64 they go 0, 7, ... 63, then 70 % 64 = 6.
        next = (next + 7) % count;
    }
}
BENCHMARK(BM_PointerArrayIndexOf)->Arg(64)->Arg(1024);

std::vector<std::string> MakeNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        char buffer[32];
        // 7919 is coprime to 100000, so names stay distinct up to that count, yet out of order: i
        // = 12 gives 95028, i = 13 wraps to 02947.
        std::snprintf(buffer, sizeof(buffer), "Object %05d", (i * 7919) % 100000);
        names.emplace_back(buffer);
    }
    return names;
}

void BM_PointerArrayFindString(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<std::string> names = MakeNames(count);
    POINTER_ARRAY<char> array;
    for (std::string& name : names)
        array.Append(name.data());
    // A copy, so the key's address differs from the stored pointer and only its text can match.
    const std::string last = names.back();
    for (auto _ : state)
        benchmark::DoNotOptimize(array.FindString(last.c_str()));
}
BENCHMARK(BM_PointerArrayFindString)->Arg(64)->Arg(1024);

int CompareNames(const void* a, const void* b)
{
    // Both arguments point at a char pointer, not at the text, which is why the search below
    // passes &key.
    return strcasecmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

void BM_PointerArraySortedInsertAndSearch(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<std::string> names = MakeNames(count);
    for (auto _ : state)
    {
        POINTER_ARRAY<char> array;
        for (std::string& name : names)
            array.InsertSortedByName(name.data(), CompareNames);
        const char* key = names[size_t(count / 2)].c_str();
        benchmark::DoNotOptimize(array.FindSorted(&key, CompareNames));
    }
}
BENCHMARK(BM_PointerArraySortedInsertAndSearch)->Arg(16)->Arg(128);

}  // namespace
