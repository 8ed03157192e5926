// Start-up cost: the player run headless until it has presented its first
// frame (VARNEL_FRAME_LIMIT=1) against a bare SDL and OpenGL program that opens
// the same kind of offscreen window and presents one frame. Both are timed
// from process start to exit, alternating in the same run so that the machine's
// state is the same for both; the ratio is what the player adds on top of what
// any OpenGL program pays. The player runs twice over: with its interface and
// no game, and with the packaged sample game, both written by make-sample into
// the benchmark's own folder, which is also the folder the programs start in,
// so the benchmark runs from any folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The environment of this process with the headless drivers and a private
// folder for the player's settings, lock and temporary files.
std::vector<std::string> ChildEnvironment(const std::string& folder) {
  const char* replaced[] = {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "VARNEL_FRAME_LIMIT=", "XDG_CONFIG_HOME=",
                            "XDG_RUNTIME_DIR=", "TMPDIR="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    bool keep = true;
    for (const char* name : replaced)
      if (std::strncmp(*entry, name, std::strlen(name)) == 0) keep = false;
    if (keep) environment.emplace_back(*entry);
  }
  for (const char* setting : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VARNEL_FRAME_LIMIT=1"})
    environment.emplace_back(setting);
  for (const char* name : {"XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "TMPDIR="}) environment.push_back(name + folder);
  return environment;
}

// Seconds from spawning the program, in `folder`, to its exit; negative when
// it failed.
double TimeRun(const std::vector<std::string>& command, const std::vector<std::string>& environment,
               const std::string& folder) {
  std::vector<char*> variables;
  for (const std::string& v : environment) variables.push_back(const_cast<char*>(v.c_str()));
  variables.push_back(nullptr);
  std::vector<char*> arguments;
  for (const std::string& a : command) arguments.push_back(const_cast<char*>(a.c_str()));
  arguments.push_back(nullptr);
  const char* program = command.front().c_str();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1.0;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return std::chrono::duration<double>(end - start).count();
}

// The private folder with the sample written into it, made once for the run
// and removed with the program's static objects at exit.
struct SAMPLE_FOLDER {
  std::string m_Path;
  SAMPLE_FOLDER() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/varnel-startup-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    m_Path = pattern;
    if (TimeRun({VARNEL_MAKE_SAMPLE_BINARY, m_Path}, ChildEnvironment(m_Path), m_Path) < 0) Remove();
  }
  ~SAMPLE_FOLDER() { Remove(); }
  void Remove() {
    std::error_code ignored;
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
    m_Path.clear();
  }
};

const std::string& SampleFolder() {
  static SAMPLE_FOLDER folder;
  return folder.m_Path;
}

// Argument 0: the player with its interface and no game; 1: with the
// packaged sample as well.
void BM_PlayerStartupAgainstBareWindow(benchmark::State& state) {
  const std::string& folder = SampleFolder();
  if (folder.empty()) {
    state.SkipWithError("make-sample did not write the sample");
    return;
  }
  const std::vector<std::string> environment = ChildEnvironment(folder);
  std::vector<std::string> player{VARNEL_PLAYER_BINARY, folder + "/interface.dat"};
  if (state.range(0) == 1) player.push_back(folder + "/SamplePackage.playvarnel");
  const std::vector<std::string> window{VARNEL_BARE_WINDOW_BINARY};
  // One unmeasured run of each brings both programs and their libraries into the page cache.
  if (TimeRun(window, environment, folder) < 0 || TimeRun(player, environment, folder) < 0) {
    state.SkipWithError("a program did not run to its first frame");
    return;
  }
  double playerSeconds = 0.0, bare = 0.0;
  for (auto _ : state) {
    const double b = TimeRun(window, environment, folder);
    const double p = TimeRun(player, environment, folder);
    if (b < 0 || p < 0) {
      state.SkipWithError("a program failed");
      break;
    }
    bare += b;
    playerSeconds += p;
    state.SetIterationTime(p);
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0 && bare > 0) {
    state.counters["player_ms"] = playerSeconds / runs * 1000.0;
    state.counters["bare_ms"] = bare / runs * 1000.0;
    state.counters["ratio"] = playerSeconds / bare;
  }
}
BENCHMARK(BM_PlayerStartupAgainstBareWindow)
    ->ArgName("sample")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
