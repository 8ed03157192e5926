// The player's entry: the command line is put back together as one text, the
// one application runs on this stack, and its exit code is the program's.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/player_app.h"
#include "core/global_tables.h"
#include "platform/files/files.h"
#include "platform/window/message_queue.h"

namespace
{
// The arguments as one command line, each one with blanks quoted.
std::string JoinArguments(int argc, char** argv)
{
  std::string text;
  for (int i = 1; i < argc; ++i)
  {
    if (!text.empty())
      text += ' ';
    std::string argument = argv[i];
    if (argument.find_first_of(" \t") != std::string::npos)
      text += "\"" + argument + "\"";
    else
      text += argument;
  }
  return text;
}

// VARNEL_FRAME_LIMIT=N makes the player close its window after N frames, so
// that it can run unattended (tests, CI).
uint32_t ReadFrameLimit()
{
  const char* text = std::getenv("VARNEL_FRAME_LIMIT");
  if (!text || !*text)
    return 0;
  char* end = nullptr;
  unsigned long frames = std::strtoul(text, &end, 10);
  return (*end == 0 && frames <= 0xFFFFFFFFul) ? static_cast<uint32_t>(frames) : 0;
}

// VARNEL_SAVE_LAST_FRAME=path saves the last frame of a run with a frame
// limit there as a JPEG screenshot, so that an unattended run shows what it
// drew.
std::string ReadLastFramePath()
{
  const char* text = std::getenv("VARNEL_SAVE_LAST_FRAME");
  return text ? std::string(text) : std::string();
}

// A player without its own data still runs, without the effects that need it;
// the user is told once where it was looked for.
void CheckProgramData()
{
  if (IsFolder(ResolveProgramDataPath("data\\shaders").c_str()))
    return;
  std::fprintf(stderr,
               "varnel-player: program data not found (data/shaders beside the executable or in the current "
               "folder); the effects that need it are off\n");
}
} // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int)
{
  PLAYER_APP application;
  application.SetFrameLimit(ReadFrameLimit());
  application.SetLastFramePath(ReadLastFramePath());
  if (!g_App->Initialise(instance, commandLine, 1))
  {
    // Not running a second copy is the user's answer, not a failure.
    return application.WasSecondCopyDeclined() ? 0 : -1;
  }
  return application.RunMainLoop();
}

int main(int argc, char** argv)
{
  // SIGINT and SIGTERM close the window, so that shutdown runs in order.
  InstallQuitSignalHandlers();
  CheckProgramData();
  ConstructGlobalObjects();
  std::string commandLine = JoinArguments(argc, argv);
  int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.c_str(), SW_SHOWNORMAL);
  DestroyGlobalObjects();
  return result == -1 ? EXIT_FAILURE : result;
}
