// Runs the real player executable headless for a few frames.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/instance_lock.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace
{
struct RUN_RESULT
{
  int m_ExitCode = -1;
  std::string m_Errors;
};

// Runs the player with fixed arguments (no shell) in `folder`, its standard
// error kept in a file there.
RUN_RESULT RunPlayer(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment)
{
  std::string player = std::string(VARNEL_BINARY_DIR) + "/bin/varnel-player";
  std::vector<std::string> argumentTexts = {player};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  // The given variables replace those of the same name.
  std::vector<std::string> environmentTexts = environment;
  for (char** entry = environ; *entry; ++entry)
  {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : environment)
      replaced = replaced || given.rfind(name, 0) == 0;
    if (!replaced)
      environmentTexts.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& text : environmentTexts)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string errors = (folder / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  RUN_RESULT result;
  if (posix_spawn(&child, player.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
  {
    int status = 0;
    waitpid(child, &status, 0);
    result.m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream stream(errors);
  std::stringstream text;
  text << stream.rdbuf();
  result.m_Errors = text.str();
  return result;
}
} // namespace

TEST(PLAYER_BINARY, RunsHeadlessForAFewFramesAndExitsCleanly)
{
  if (!std::filesystem::exists(std::string(VARNEL_BINARY_DIR) + "/bin/varnel-player"))
    GTEST_SKIP() << "the player executable is not built";
  TEMP_FOLDER folder;
  std::string root = folder.Path().string();
  std::vector<std::string> environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                          "VARNEL_FRAME_LIMIT=5",      "XDG_CONFIG_HOME=" + root,
                                          "XDG_RUNTIME_DIR=" + root,   "TMPDIR=" + root};
  RUN_RESULT run = RunPlayer(folder.Path(), {}, environment);
  EXPECT_EQ(run.m_ExitCode, 0) << run.m_Errors;
  EXPECT_EQ(run.m_Errors.find("Failed"), std::string::npos) << run.m_Errors;

  // With another copy running, the headless question takes its default answer
  // (Yes) and the player still runs.
  INSTANCE_LOCK running;
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  ASSERT_TRUE(running.Acquire("VarnelPlayerClass"));
  unsetenv("XDG_RUNTIME_DIR");
  RUN_RESULT second = RunPlayer(folder.Path(), {"-devmode"}, environment);
  EXPECT_EQ(second.m_ExitCode, 0) << second.m_Errors;
  EXPECT_NE(second.m_Errors.find("A copy of the application is already running."), std::string::npos)
    << second.m_Errors;
}
