#pragma once
// A virtual X server of a test's own, so that the real player runs in a
// window on a desktop of a chosen size.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// An X server of its own, started with the screen asked for and stopped with
// the object; Display() is empty when it could not be started.
class VIRTUAL_DESKTOP
{
public:
  VIRTUAL_DESKTOP(int width, int height)
  {
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
      return;
    // The server writes its display number to the pipe once it listens.
    std::vector<std::string> texts = {"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                      std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                      "tcp"};
    std::vector<char*> argv;
    for (std::string& text : texts)
      argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    const bool started = posix_spawnp(&m_Server, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (!started)
      m_Server = -1;
    std::string number;
    char c = 0;
    while (started && read(ends[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(ends[0]);
    if (!number.empty())
      m_Display = ":" + number;
  }
  ~VIRTUAL_DESKTOP()
  {
    if (m_Server <= 0)
      return;
    kill(m_Server, SIGTERM);
    int status = 0;
    waitpid(m_Server, &status, 0);
  }
  VIRTUAL_DESKTOP(const VIRTUAL_DESKTOP&) = delete;
  VIRTUAL_DESKTOP& operator=(const VIRTUAL_DESKTOP&) = delete;

  const std::string& Display() const { return m_Display; }

private:
  pid_t m_Server = -1;
  std::string m_Display;
};
