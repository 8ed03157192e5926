// The player's entry: the command line is put back together as one text, the
// one application runs on this stack, and its exit code is the program's.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/player_app.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "platform/files/files.h"
#include "platform/window/message_queue.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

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

// VARNEL_HOLD_KEY=<virtual-key number> holds that key down from before the
// first frame: the main window gains the focus and the key goes down, both
// as events in SDL's queue, as a user at the keyboard would give them. A run
// that then ends by the frame limit logs where the player started and where
// it ended; the trace goes to standard error for such runs. 0 when unset or
// not a key code.
uint32_t ReadHeldKey()
{
  const char* text = std::getenv("VARNEL_HOLD_KEY");
  if (!text || !*text)
    return 0;
  char* end = nullptr;
  unsigned long key = std::strtoul(text, &end, 10);
  if (*end != 0 || key == 0 || key > 0xFE)
  {
    std::fprintf(stderr, "varnel-player: VARNEL_HOLD_KEY=%s is not a virtual-key number (1 to 254)\n", text);
    return 0;
  }
  return static_cast<uint32_t>(key);
}

// VARNEL_CLICK=<x>,<y>[,<frame>] clicks the left button at (x, y) of the
// main window's client area (pixels) at the start of that frame (counted
// from 1; 30 when not given): the pointer moves there, and the button goes
// down and up, as events in SDL's queue as a user's mouse would give them.
struct POSTED_CLICK
{
  bool m_Wanted = false;
  int m_X = 0;
  int m_Y = 0;
  uint32_t m_Frame = 30;
};

// A whole number from `text` up to `end`, within [low, high]; false for
// anything else.
bool ReadBoundedNumber(const char*& text, long low, long high, long& value)
{
  if (*text < '0' || *text > '9')
    return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  text = end;
  return value >= low && value <= high;
}

POSTED_CLICK ReadClick()
{
  POSTED_CLICK click;
  const char* text = std::getenv("VARNEL_CLICK");
  if (!text || !*text)
    return click;
  // Client coordinates travel as 16-bit words in the mouse messages.
  const char* at = text;
  long x = 0, y = 0, frame = click.m_Frame;
  bool ok = ReadBoundedNumber(at, 0, 0x7FFF, x) && *at++ == ',' && ReadBoundedNumber(at, 0, 0x7FFF, y);
  if (ok && *at == ',')
    ok = ReadBoundedNumber(++at, 1, 0x7FFFFFFF, frame);
  if (!ok || *at != 0)
  {
    std::fprintf(stderr,
                 "varnel-player: VARNEL_CLICK=%s is not <x>,<y>[,<frame>] (window pixels 0 to 32767, frame from 1)\n",
                 text);
    return click;
  }
  click.m_Wanted = true;
  click.m_X = static_cast<int>(x);
  click.m_Y = static_cast<int>(y);
  click.m_Frame = static_cast<uint32_t>(frame);
  return click;
}

// The player application of unattended runs: the held-key run's record of
// the player's start and end, and the posted click.
class UNATTENDED_PLAYER_APP : public PLAYER_APP
{
public:
  UNATTENDED_PLAYER_APP(uint32_t heldKey, const POSTED_CLICK& click) : m_HeldKey(heldKey), m_Click(click) {}

  int Update(float seconds) override
  {
    if (m_Click.m_Wanted && ++m_Frames == m_Click.m_Frame)
      Click();
    if (m_HeldKey && !m_StartKnown)
      if (const PLAYER* player = CurrentPlayer())
      {
        m_Start = player->GetTransformState().m_Position;
        m_StartKnown = true;
      }
    if (m_StartKnown)
      m_Seconds += seconds;
    return PLAYER_APP::Update(seconds);
  }

  void OnFrameLimitReached() override
  {
    PLAYER_APP::OnFrameLimitReached();
    const PLAYER* player = CurrentPlayer();
    if (!m_HeldKey || !m_StartKnown || !player)
      return;
    const VECTOR3 end = player->GetTransformState().m_Position;
    LogMessage("Held key %u: the player went from (%.4f, %.4f, %.4f) to (%.4f, %.4f, %.4f) in %.3f s", m_HeldKey,
               m_Start.x, m_Start.y, m_Start.z, end.x, end.y, end.z, m_Seconds);
  }

  // The key goes down for the main window, which has the focus first.
  void HoldKey()
  {
    HWND window = GetWindow();
    if (!m_HeldKey || !window)
      return;
    if (!PushFocusEvent(window, true) || !PushKeyEvent(window, m_HeldKey, true))
      std::fprintf(stderr, "varnel-player: the key %u could not be held\n", m_HeldKey);
  }

private:
  // The events reach the window with the next look at the queue, after this
  // frame; the button messages carry no move, so the pointer goes first.
  void Click()
  {
    HWND window = GetWindow();
    if (!window || !PushMouseMoveEvent(window, m_Click.m_X, m_Click.m_Y) ||
        !PushMouseButtonEvent(window, VK_LBUTTON, true, m_Click.m_X, m_Click.m_Y) ||
        !PushMouseButtonEvent(window, VK_LBUTTON, false, m_Click.m_X, m_Click.m_Y))
      std::fprintf(stderr, "varnel-player: the click at (%d, %d) could not be posted\n", m_Click.m_X, m_Click.m_Y);
  }

  const PLAYER* CurrentPlayer() const
  {
    const GAME* game = GetCurrentGame();
    return game ? game->GetPlayer() : nullptr;
  }

  uint32_t m_HeldKey;
  POSTED_CLICK m_Click;
  uint32_t m_Frames = 0; // the updates so far, for the click
  bool m_StartKnown = false;
  VECTOR3 m_Start;
  double m_Seconds = 0.0; // the frame times since the start was taken
};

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
  const uint32_t heldKey = ReadHeldKey();
  if (heldKey)
    SetLogMessageHook([](const char* text) { std::fprintf(stderr, "%s\n", text); });
  UNATTENDED_PLAYER_APP application(heldKey, ReadClick());
  application.SetFrameLimit(ReadFrameLimit());
  application.SetLastFramePath(ReadLastFramePath());
  if (!g_App->Initialise(instance, commandLine, 1))
  {
    // Not running a second copy is the user's answer, not a failure.
    return application.WasSecondCopyDeclined() ? 0 : -1;
  }
  application.HoldKey();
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
