#include "platform/dialogs/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/window/message_box.h"

extern char** environ;

namespace
{
std::mutex g_DialogMutex;
FILE_DIALOG_HOOK g_Hook;
std::string g_Program;
// Per thread, as the error of the thread's last dialog.
thread_local DWORD g_LastError = 0;

constexpr const char* DEFAULT_PROGRAM = "zenity";

std::string ToSlashes(std::string path)
{
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

bool IsExecutableFile(const std::string& path)
{
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's full path, or "" when it is nowhere to be run.
std::string FindProgram(const std::string& program)
{
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size())
  {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    // An empty entry is the current folder. Built in one go: GCC 12 takes
    // the assignment of "." over the cut entry for an overlapping copy.
    std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += program;
    if (IsExecutableFile(candidate))
      return candidate;
    start = end + 1;
  }
  return {};
}

// How a run of the dialog program ended.
enum class RUN_RESULT
{
  CHOSEN,    // status 0: the answer is in the output
  CANCELLED, // status 1: the user closed the dialog
  FAILED,    // it could not be started, or ended any other way
};

// Runs the program with the arguments (no shell) and collects what it writes.
RUN_RESULT RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& output)
{
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    return RUN_RESULT::FAILED;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // The toolkit's warnings are no concern of the user's.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0)
  {
    close(pipeEnds[0]);
    return RUN_RESULT::FAILED;
  }
  char buffer[1024];
  for (;;)
  {
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0)
      output.append(buffer, static_cast<size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return RUN_RESULT::CHOSEN;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
    return RUN_RESULT::CANCELLED;
  return RUN_RESULT::FAILED;
}

bool HasExtension(const std::string& path)
{
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

BOOL ShowDialog(OPENFILENAMEA* request, bool save)
{
  g_LastError = 0;
  if (!request || !request->lpstrFile || request->nMaxFile == 0)
  {
    g_LastError = CDERR_INITIALIZATION;
    return 0;
  }
  std::string chosen;
  FILE_DIALOG_HOOK hook;
  std::string program;
  {
    std::lock_guard<std::mutex> lock(g_DialogMutex);
    hook = g_Hook;
    program = g_Program.empty() ? DEFAULT_PROGRAM : g_Program;
  }
  if (hook)
  {
    if (!hook(*request, save, chosen))
      return 0;
  }
  else
  {
    std::string found = FindProgram(program);
    if (found.empty())
    {
      // A program has nothing to name on its command line for a save; its
      // caller says what it does instead.
      std::string text = "No file dialog is available (the program \"" + program + "\" was not found).";
      if (!save)
        text += "\nName the file on the command line instead.";
      MessageBox(request->hwndOwner, text.c_str(), save ? "Save" : "Open", MB_OK | MB_ICONINFORMATION);
      g_LastError = CDERR_INITIALIZATION;
      return 0;
    }
    const RUN_RESULT run = RunProgram(found, BuildFileDialogArguments(*request, save), chosen);
    if (run != RUN_RESULT::CHOSEN)
    {
      if (run == RUN_RESULT::FAILED)
        g_LastError = CDERR_DIALOGFAILURE;
      return 0;
    }
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
      chosen.pop_back();
    // The program does not say which filter was showing.
    request->nFilterIndex = 0;
  }
  if (chosen.empty())
    return 0;
  if (request->lpstrDefExt && *request->lpstrDefExt && !HasExtension(chosen))
    chosen += std::string(".") + request->lpstrDefExt;
  if ((request->Flags & OFN_FILEMUSTEXIST) && !save)
  {
    struct stat info{};
    if (stat(ToSlashes(chosen).c_str(), &info) != 0)
      return 0;
  }
  if (chosen.size() + 1 > request->nMaxFile)
  {
    g_LastError = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  std::memcpy(request->lpstrFile, chosen.c_str(), chosen.size() + 1);
  return 1;
}
} // namespace

std::vector<std::string> BuildFileDialogArguments(const OPENFILENAMEA& request, bool save)
{
  std::vector<std::string> arguments = {"--file-selection"};
  arguments.push_back(std::string("--title=") +
                      (request.lpstrTitle && *request.lpstrTitle ? request.lpstrTitle : (save ? "Save As" : "Open")));
  if (save)
  {
    arguments.push_back("--save");
    if (request.Flags & OFN_OVERWRITEPROMPT)
      arguments.push_back("--confirm-overwrite");
  }
  // The starting place: the proposed name inside the initial folder.
  std::string start;
  if (request.lpstrInitialDir && *request.lpstrInitialDir)
  {
    start = ToSlashes(request.lpstrInitialDir);
    if (start.back() != '/')
      start += '/';
  }
  if (request.lpstrFile && *request.lpstrFile)
  {
    std::string proposed = ToSlashes(request.lpstrFile);
    start = proposed.front() == '/' ? proposed : start + proposed;
  }
  if (!start.empty())
    arguments.push_back("--filename=" + start);
  // Each pair of the filter becomes "description | pattern pattern"; the
  // program shows the first one given, so the requested one goes first.
  std::vector<std::string> filters;
  for (const char* entry = request.lpstrFilter; entry && *entry;)
  {
    std::string description = entry;
    entry += description.size() + 1;
    if (!*entry)
      break;
    std::string patterns = entry;
    entry += patterns.size() + 1;
    for (char& c : patterns)
      if (c == ';')
        c = ' ';
    filters.push_back("--file-filter=" + description + " | " + patterns);
  }
  if (request.nFilterIndex > 1 && request.nFilterIndex <= filters.size())
    std::rotate(filters.begin(), filters.begin() + (request.nFilterIndex - 1), filters.begin() + request.nFilterIndex);
  arguments.insert(arguments.end(), filters.begin(), filters.end());
  return arguments;
}

BOOL GetOpenFileNameA(OPENFILENAMEA* request)
{
  return ShowDialog(request, false);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* request)
{
  return ShowDialog(request, true);
}

DWORD CommDlgExtendedError()
{
  return g_LastError;
}

void SetFileDialogHook(FILE_DIALOG_HOOK hook)
{
  std::lock_guard<std::mutex> lock(g_DialogMutex);
  g_Hook = std::move(hook);
}

void SetFileDialogProgram(const std::string& program)
{
  std::lock_guard<std::mutex> lock(g_DialogMutex);
  g_Program = program;
}
