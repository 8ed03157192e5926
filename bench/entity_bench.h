#pragma once
// The set-up of the in-world object benchmarks: a dataset folder written once
// per program (the entity tests' folder plus the benchmark's own entries),
// removed at exit, and the checks that skip a benchmark with the reason.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "game/dataset.h"
#include "platform/window/message_box.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"

class BENCH_ENTITY_DATASET
{
public:
  using WRITER = std::function<bool(const std::filesystem::path& root)>;

  // Made on the first call (`program` names the temporary folder and the
  // message boxes shown on stderr; `quiet` drops them) and made the
  // application's dataset; false when it could not be written.
  static bool Use(const char* program, bool quiet = false, const WRITER& write = {})
  {
    static BENCH_ENTITY_DATASET dataset(program, quiet, write);
    SetApplicationDataset(dataset.m_Ready ? &dataset.m_Dataset : nullptr);
    return dataset.m_Ready;
  }

private:
  BENCH_ENTITY_DATASET(const char* program, bool quiet, const WRITER& write)
  {
    // Boxes would wait for an answer nobody gives.
    static std::string s_Program;
    s_Program = program;
    if (quiet)
      SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    else
      SetMessageBoxHook([](const char* text, const char*, uint32_t) {
        std::fprintf(stderr, "%s: %s\n", s_Program.c_str(), text ? text : "");
        return 1;
      });
    std::string pattern = "/tmp/varnel_" + s_Program + "_XXXXXX";
    if (!mkdtemp(pattern.data()))
      return;
    m_Folder = pattern;
    if (!WriteEntityDatasetFolder(m_Folder) || (write && !write(m_Folder)))
      return;
    m_Dataset.SetDiskMode(1);
    m_Ready = m_Dataset.Load(m_Folder.string().c_str());
  }
  ~BENCH_ENTITY_DATASET()
  {
    SetApplicationDataset(nullptr);
    std::error_code error;
    if (!m_Folder.empty())
      std::filesystem::remove_all(m_Folder, error);
  }

  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  bool m_Ready = false;
};

// False (the benchmark skipped with `why`) unless `ok`.
inline bool BenchRequire(benchmark::State& state, bool ok, const char* why)
{
  if (!ok)
    state.SkipWithError(why);
  return ok;
}
