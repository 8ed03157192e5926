// The game model at game size: a generated game of 5,000 objects (2,000 rules
// and 3,000 groups), and one ten times that size, loaded from its text (ms per
// load and MB/s, so growth faster than the input shows), warm (loaded again
// and again in one process) and cold (the first load in a fresh process), and
// one frame of rule updates for the 2,000 rules (µs per frame).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "core/name_property.h"
#include "core/object_memory_writer.h"
#include "game/game.h"
#include "game/group.h"
#include "game/rule.h"

extern char** environ;

namespace
{
constexpr int RULE_COUNT = 2000;
constexpr int GROUP_COUNT = 3000;

struct RELEASE
{
  void operator()(VASK_OBJECT* object) const { object->Release(); }
};
using GAME_POINTER = std::unique_ptr<GAME, RELEASE>;

std::string Name(const char* stem, int index)
{
  return std::string(stem) + " " + std::to_string(index);
}

// Half the rules fire every frame (adding time to the game), the other half
// test a property of a group's members and stay quiet.
std::string MakeGameText(int scale)
{
  const int groupCount = GROUP_COUNT * scale;
  const int ruleCount = RULE_COUNT * scale;
  GAME_POINTER game(new GAME());
  game->InitialiseFrom(nullptr);
  game->GetNameProperty()->SetValue(TYPED_VALUE("Bench"));
  for (int i = 0; i < groupCount; ++i)
  {
    auto* group = static_cast<GROUP*>(CreateGameObject(game.get(), KIND_GROUP));
    group->GetProperties().Create("Name", TYPED_VALUE(Name("Group", i)));
    group->InitialiseFrom(nullptr);
    group->RegisterWithGame();
    group->AddMemberNamed("Bench");
    group->AddMemberNamed(Name("Group", (i + 1) % groupCount).c_str());
  }
  for (int i = 0; i < ruleCount; ++i)
  {
    auto* rule = static_cast<RULE*>(CreateGameObject(game.get(), KIND_RULE));
    PROPERTY_MANAGER& properties = rule->GetProperties();
    properties.Create("Name", TYPED_VALUE(Name("Rule", i)));
    properties.Create("Description", TYPED_VALUE(Name("Does thing", i)));
    if (i % 2 == 0)
    {
      properties.Create("Negate Condition", TYPED_VALUE(true));
      properties.Create("Effect Entity", TYPED_VALUE("Bench"));
      properties.Create("Effect Method", TYPED_VALUE("Add To Time"));
      properties.Create("Effect Method Parameter", TYPED_VALUE("1"));
    }
    else
    {
      properties.Create("Type", TYPED_VALUE("Attribute On Object"));
      properties.Create("Cause Entity", TYPED_VALUE(Name("Group", i)));
      properties.Create("Cause Property", TYPED_VALUE("Elapsed Game Time"));
      properties.Create("Property Comparison", TYPED_VALUE("is greater than"));
      properties.Create("Cause Property Level", TYPED_VALUE("100000"));
      properties.Create("Effect Entity", TYPED_VALUE(Name("Group", i)));
      properties.Create("Effect Method", TYPED_VALUE("CallMethod"));
      properties.Create("Effect Method Parameter", TYPED_VALUE("Succeed"));
    }
    rule->InitialiseFrom(nullptr);
    rule->RegisterWithGame();
  }
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  game->Save(writer);
  return writer.GetText();
}

const std::string& GameText(int scale = 1)
{
  static std::map<int, std::string> texts;
  std::string& text = texts[scale];
  if (text.empty())
    text = MakeGameText(scale);
  return text;
}

void BM_LoadGame(benchmark::State& state)
{
  const int scale = int(state.range(0));
  const std::string& text = GameText(scale);
  for (auto _ : state)
  {
    GAME_POINTER game(GAME::CreateFromText(nullptr, text.c_str()));
    if (!game || game->GetKindList(KIND_RULE)->GetCount() != RULE_COUNT * scale)
      state.SkipWithError("the generated game did not load whole");
    benchmark::DoNotOptimize(game.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Argument: the game's size in multiples of 5,000 objects.
BENCHMARK(BM_LoadGame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The game text of the scale in a file of its own, removed at exit; empty
// when it cannot be written.
std::string GameTextFile(int scale)
{
  static std::map<int, std::filesystem::path> files;
  std::filesystem::path& file = files[scale];
  if (file.empty())
  {
    std::error_code error;
    file = std::filesystem::temp_directory_path(error) /
           ("varnel_game_model_" + std::to_string(::getpid()) + "_" + std::to_string(scale) + ".varnel");
    std::ofstream out(file, std::ios::binary);
    out << GameText(scale);
    if (!out)
      return std::string();
    static bool cleaning = false;
    if (!cleaning)
    {
      cleaning = true;
      std::atexit([] {
        std::error_code ignored;
        for (auto& entry : files)
          std::filesystem::remove(entry.second, ignored);
      });
    }
  }
  return file.string();
}

// Runs load-game-once over the file: its load and whole (load and release)
// milliseconds; false when it failed.
bool LoadInFreshProcess(const std::string& file, double* loadMs, double* wholeMs)
{
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string program = VARNEL_LOAD_GAME_ONCE_BINARY;
  char* argv[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while (spawned && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, size_t(got));
  close(pipeEnds[0]);
  int status = 0;
  if (!spawned || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  long objects = 0;
  return std::sscanf(output.c_str(), "%lf %lf %ld", loadMs, wholeMs, &objects) == 3 &&
         objects == RULE_COUNT + GROUP_COUNT;
}

// The first load of the game in a process (with its release, as the warm
// measure above), each in a fresh process started for it; the time is the
// child's own measure of the load, not its start.
void BM_LoadGameCold(benchmark::State& state)
{
  const std::string file = GameTextFile(1);
  if (file.empty())
  {
    state.SkipWithError("the game text could not be written");
    return;
  }
  double loads = 0;
  for (auto _ : state)
  {
    double loadMs = 0, wholeMs = 0;
    if (!LoadInFreshProcess(file, &loadMs, &wholeMs))
    {
      state.SkipWithError("load-game-once did not load the game");
      return;
    }
    state.SetIterationTime(wholeMs / 1000.0);
    loads += loadMs;
  }
  state.counters["load_only_ms"] = loads / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GameText().size()));
}
BENCHMARK(BM_LoadGameCold)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RuleFrame(benchmark::State& state)
{
  GAME_POINTER game(GAME::CreateFromText(nullptr, GameText().c_str()));
  if (!game)
  {
    state.SkipWithError("the generated game did not load");
    return;
  }
  POINTER_ARRAY<GAME_OBJECT>& rules = *game->GetKindList(KIND_RULE);
  for (auto _ : state)
    for (GAME_OBJECT* rule : rules)
      rule->Update(0.016f);
  state.SetItemsProcessed(int64_t(state.iterations()) * rules.GetCount());
}
BENCHMARK(BM_RuleFrame)->Unit(benchmark::kMicrosecond);
} // namespace
