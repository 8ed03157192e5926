#pragma once
// Runs the real player executable as a user would, with fixed arguments (no
// shell), in a folder of the test's own that also holds its single-instance
// lock, its standard output and error kept in files there; and reads back
// the frame it saved.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/image_codec.h"

extern char** environ;

inline const std::string PLAYER_PROGRAM = std::string(VARNEL_BINARY_DIR) + "/bin/varnel-player";

struct RUN_RESULT
{
  int m_ExitCode = -1; // -1 when it did not exit by itself
  bool m_TimedOut = false;
  std::string m_Errors;
  std::string m_Output; // what it wrote on its standard output
};

// The hang guards of player runs: a run that outlasts one is killed, so that
// a hang fails its test instead of blocking the suite. Never part of what a
// test checks: several times the longest run seen on two cores kept busy by
// another process, under the sanitizers.
inline constexpr std::chrono::seconds PLAYER_RUN_TIME_OUT{300};
inline constexpr std::chrono::seconds SAMPLE_RUN_TIME_OUT{600};

struct RUN
{
  std::vector<std::string> m_Arguments;
  std::vector<std::string> m_Environment; // replace variables of the same name
  std::vector<std::string> m_Removed;     // variables taken out of the environment
  std::string m_Program = PLAYER_PROGRAM;
  // When set, SIGTERM goes to the player once this file exists (the player
  // has started), and again at each look until it has exited: a signal that
  // comes before the main window exists closes nothing, so the player is
  // signalled until one finds it in its frame loop.
  std::filesystem::path m_TerminateAfter;
  std::chrono::seconds m_TimeOut = PLAYER_RUN_TIME_OUT;
};

inline bool NamesVariable(const std::string& entry, const std::string& name)
{
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// A run that outlasts its time-out is killed, so a hang fails the test rather
// than blocking it; the run is watched by state (exited or not, the start
// file there or not), never timed.
inline RUN_RESULT RunPlayer(const std::filesystem::path& folder, const RUN& run)
{
  using namespace std::chrono_literals;
  std::vector<std::string> argumentTexts = {run.m_Program};
  argumentTexts.insert(argumentTexts.end(), run.m_Arguments.begin(), run.m_Arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  // Debug players leak in the system's D-Bus library at exit; the suppressions
  // keep that from failing the run.
  std::vector<std::string> environmentTexts = run.m_Environment;
  environmentTexts.push_back("LSAN_OPTIONS=suppressions=" + std::string(VARNEL_SOURCE_DIR) + "/scripts/lsan.supp");
  // The single-instance lock lives in the run's own folder unless the run
  // says otherwise: players of other tests, or the user's own, are no other
  // copy to this one.
  bool lockFolderGiven = false;
  for (const std::string& name : run.m_Removed)
    lockFolderGiven = lockFolderGiven || name == "XDG_RUNTIME_DIR";
  for (const std::string& given : run.m_Environment)
    lockFolderGiven = lockFolderGiven || NamesVariable(given, "XDG_RUNTIME_DIR");
  if (!lockFolderGiven)
    environmentTexts.push_back("XDG_RUNTIME_DIR=" + folder.string());
  std::vector<std::string> skipped = run.m_Removed;
  for (const std::string& given : environmentTexts)
    skipped.push_back(given.substr(0, given.find('=')));
  for (char** entry = environ; *entry; ++entry)
  {
    std::string text = *entry;
    bool skip = false;
    for (const std::string& name : skipped)
      skip = skip || NamesVariable(text, name);
    if (!skip)
      environmentTexts.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& text : environmentTexts)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string errors = (folder / "stderr.txt").string();
  std::string output = (folder / "stdout.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  RUN_RESULT result;
  if (posix_spawn(&child, run.m_Program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
  {
    const auto deadline = std::chrono::steady_clock::now() + run.m_TimeOut;
    bool started = false;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
      started = started || (!run.m_TerminateAfter.empty() && std::filesystem::exists(run.m_TerminateAfter));
      if (started)
        kill(child, SIGTERM);
      std::this_thread::sleep_for(20ms);
    }
    if (done == 0)
    {
      result.m_TimedOut = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    else
    {
      result.m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  auto readAll = [](const std::string& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  };
  result.m_Errors = readAll(errors);
  result.m_Output = readAll(output);
  return result;
}

// The frame a run saved, as ARGB pixels; false when it cannot be read.
inline bool ReadSavedFrame(const std::filesystem::path& path, IMAGE& image)
{
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return !bytes.empty() && DecodeImage(bytes.data(), bytes.size(), image);
}

// A frame that a run's input script saved ("<frame> shot <path>" in
// VARNEL_INPUT) and where the player stood then, as the run said it on
// standard error; m_Taken is false when the run saved or said none.
struct PLAYER_SHOT
{
  bool m_Taken = false;
  IMAGE m_Frame;
  double m_At[3] = {};
};

inline PLAYER_SHOT ReadPlayerShot(const RUN_RESULT& run, const std::filesystem::path& path)
{
  PLAYER_SHOT shot;
  const std::string tag = ": " + path.string() + ", the player at (";
  const size_t at = run.m_Errors.find(tag);
  if (at == std::string::npos || !ReadSavedFrame(path, shot.m_Frame))
    return shot;
  std::istringstream place(run.m_Errors.substr(at + tag.size()));
  char comma = 0;
  place >> shot.m_At[0] >> comma >> shot.m_At[1] >> comma >> shot.m_At[2];
  shot.m_Taken = !place.fail();
  return shot;
}

// Where the character `name` stood when the run's shot to `path` was taken,
// as the shot's line on standard error says ("..., <name> at (x, y, z)");
// false when it names no such character.
inline bool ReadShotCharacter(const RUN_RESULT& run, const std::filesystem::path& path, const std::string& name,
                              double (&at)[3])
{
  const std::string shot = ": " + path.string() + ", the player ";
  const size_t line = run.m_Errors.find(shot);
  const size_t end = line == std::string::npos ? line : run.m_Errors.find('\n', line);
  const std::string tag = ", " + name + " at (";
  const size_t from = line == std::string::npos ? line : run.m_Errors.find(tag, line);
  if (from == std::string::npos || from > end)
    return false;
  std::istringstream place(run.m_Errors.substr(from + tag.size(), end - from - tag.size()));
  char comma = 0;
  place >> at[0] >> comma >> at[1] >> comma >> at[2];
  return !place.fail();
}

// The mean of `value`(pixel index) over a rectangle of a frame given in
// shares of its width and height.
template <typename VALUE>
double MeanOverFrameRect(uint32_t width, uint32_t height, double left, double top, double right, double bottom,
                         VALUE value)
{
  const uint32_t x0 = uint32_t(left * width), x1 = uint32_t(right * width);
  const uint32_t y0 = uint32_t(top * height), y1 = uint32_t(bottom * height);
  double sum = 0.0;
  size_t count = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
    {
      sum += value(size_t(y) * width + x);
      ++count;
    }
  return count ? sum / double(count) : 0.0;
}

// The mean of the three channels of ARGB pixels.
inline double ChannelMean(uint32_t argb)
{
  return double((argb >> 16 & 0xFF) + (argb >> 8 & 0xFF) + (argb & 0xFF)) / 3.0;
}

// The mean of the three channels over a rectangle given in shares of the
// frame's width and height.
inline double MeanFrameLevel(const IMAGE& image, double left, double top, double right, double bottom)
{
  return MeanOverFrameRect(image.info.width, image.info.height, left, top, right, bottom,
                           [&image](size_t at) { return ChannelMean(image.argb[at]); });
}

// How far two frames of one size differ over a rectangle: the mean over its
// pixels of the channels' absolute differences (a grey box on brown floor
// differs most in blue, not in brightness).
inline double MeanFrameDifference(const IMAGE& a, const IMAGE& b, double left, double top, double right, double bottom)
{
  if (a.info.width != b.info.width || a.info.height != b.info.height)
    return -1.0;
  return MeanOverFrameRect(a.info.width, a.info.height, left, top, right, bottom, [&a, &b](size_t at) {
    double sum = 0.0;
    for (int shift : {16, 8, 0})
      sum += std::abs(int(a.argb[at] >> shift & 0xFF) - int(b.argb[at] >> shift & 0xFF)) / 3.0;
    return sum;
  });
}
