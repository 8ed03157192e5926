// The player's entry: the command line is put back together as one text, the
// one application runs on this stack, and its exit code is the program's.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/player_app.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "platform/files/files.h"
#include "platform/time/time.h"
#include "platform/window/message_queue.h"
#include "platform/window/process_heap.h"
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

// The text of the variable `name`, null when it is unset or empty; `number`
// is the whole number it starts with, and `whole` says whether it is nothing
// else.
const char* ReadNumberVariable(const char* name, unsigned long& number, bool& whole)
{
  const char* text = std::getenv(name);
  if (!text || !*text)
    return nullptr;
  char* end = nullptr;
  number = std::strtoul(text, &end, 10);
  whole = *end == 0;
  return text;
}

// A variable holding a whole number from 1 to `highest`: 0 when it is unset,
// and when it holds anything else, which standard error says is not `what`.
uint32_t ReadBoundedVariable(const char* name, unsigned long highest, const char* what)
{
  unsigned long number = 0;
  bool whole = false;
  const char* text = ReadNumberVariable(name, number, whole);
  if (!text)
    return 0;
  if (!whole || number == 0 || number > highest)
  {
    std::fprintf(stderr, "varnel-player: %s=%s is not %s (1 to %lu)\n", name, text, what, highest);
    return 0;
  }
  return static_cast<uint32_t>(number);
}

// VARNEL_FRAME_LIMIT=N makes the player close its window after N frames, so
// that it can run unattended (tests, CI).
uint32_t ReadFrameLimit()
{
  unsigned long frames = 0;
  bool whole = false;
  if (!ReadNumberVariable("VARNEL_FRAME_LIMIT", frames, whole))
    return 0;
  return (whole && frames <= 0xFFFFFFFFul) ? static_cast<uint32_t>(frames) : 0;
}

// VARNEL_FRAME_STEP=<milliseconds> makes every frame of the run last that
// long in the player's clock, however long the machine takes to draw it:
// the frame time the game updates with, and what the timer answers to the
// game (fades, flashes, highlights), advance by the step at each frame's
// start and stand still within it. An unattended run then plays the same
// game time for the same frames on a fast machine and on a loaded one, so
// that a test can count frames where it needs game time to pass. 1 to the
// longest frame the loop hands on; 0 (unset) keeps the real clock.
uint32_t ReadFrameStep()
{
  return ReadBoundedVariable("VARNEL_FRAME_STEP", APP_FRAME::FRAME_TIME_CEILING, "a frame time in milliseconds");
}

// The stepped clock, as the timer answers it to every thread of the player.
std::atomic<uint32_t> g_SteppedTime{0};

// Where the stepped clock starts: a day in, as a real timer reads on a
// machine that has been up a while, clear of 0, which the game keeps for
// times that never were (no throw yet, say).
constexpr uint32_t STEPPED_CLOCK_START = 24u * 60u * 60u * 1000u;

uint32_t ReadSteppedTime()
{
  return g_SteppedTime.load(std::memory_order_relaxed);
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
// not a key code. Runs with a posted click or input script write the same
// record to standard error (the log itself stays where it is).
uint32_t ReadHeldKey()
{
  return ReadBoundedVariable("VARNEL_HOLD_KEY", 0xFE, "a virtual-key number");
}

// VARNEL_CLICK=<x>,<y>[,<frame>] clicks the left button at (x, y) of the
// main window's client area (pixels) as that frame (counted from 1; 30 when
// not given) ends: the pointer moves there, and the button goes down and up,
// as events in SDL's queue as a user's mouse would give them; the next frame
// reads them.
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

// "<x>,<y>" in window pixels; client coordinates travel as 16-bit words in
// the mouse messages.
bool ReadPoint(const char*& at, long& x, long& y)
{
  return ReadBoundedNumber(at, 0, 0x7FFF, x) && *at++ == ',' && ReadBoundedNumber(at, 0, 0x7FFF, y);
}

POSTED_CLICK ReadClick()
{
  POSTED_CLICK click;
  const char* text = std::getenv("VARNEL_CLICK");
  if (!text || !*text)
    return click;
  const char* at = text;
  long x = 0, y = 0, frame = click.m_Frame;
  bool ok = ReadPoint(at, x, y);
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

// VARNEL_INPUT=<step>;<step>... plays a user's session: each step is
// "<frame> click <x>,<y>" (as VARNEL_CLICK), "<frame> key <virtual-key
// number>" (pressed and released), "<frame> down <virtual-key number>" and
// "<frame> up <virtual-key number>" (a key held from one frame to another),
// "<frame> type <text>" (printable characters, no ";", each as the
// keyboard's character message, one a frame from that frame on, as a
// typist's would come), "<frame> shot <path>" (that frame, once drawn,
// saved there as a JPEG screenshot, and where the player and each character
// then stand said on standard error), "<frame> resize <width> <height>" (the
// main window sized so, as a user's drag of its edge sizes it: the size
// comes back as the window's own size message) or "<frame> fullscreen" (full
// screen on or off, as the interface's button switches it). Frames count
// from 1 and several steps may share one, taken in order. A script that
// cannot be read is said on standard error
// and none of it is played.
struct POSTED_STEP
{
  enum KIND
  {
    CLICK,
    KEY,
    DOWN,
    UP,
    TYPE,
    SHOT,
    RESIZE,
    FULL_SCREEN,
  };
  uint32_t m_Frame = 0;
  KIND m_Kind = CLICK;
  int m_X = 0;
  int m_Y = 0;
  uint32_t m_Key = 0;
  std::string m_Text;
  size_t m_Typed = 0; // the characters of the text posted so far
};

bool ReadStep(const std::string& text, POSTED_STEP& step)
{
  const char* at = text.c_str();
  while (*at == ' ')
    ++at;
  long frame = 0;
  if (!ReadBoundedNumber(at, 1, 0x7FFFFFFF, frame) || *at != ' ')
    return false;
  step.m_Frame = static_cast<uint32_t>(frame);
  while (*at == ' ')
    ++at;
  std::string rest = at;
  if (rest.substr(0, rest.find_last_not_of(' ') + 1) == "fullscreen")
  {
    step.m_Kind = POSTED_STEP::FULL_SCREEN;
    return true;
  }
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos)
    return false;
  const std::string action = rest.substr(0, blank);
  const char* argument = at + blank + 1;
  if (action == "type" || action == "shot")
  {
    step.m_Kind = action == "type" ? POSTED_STEP::TYPE : POSTED_STEP::SHOT;
    step.m_Text = argument;
    for (char c : step.m_Text)
      if (c < 0x20 || c > 0x7E)
        return false;
    return !step.m_Text.empty();
  }
  long x = 0, y = 0, key = 0;
  if (action == "click")
  {
    step.m_Kind = POSTED_STEP::CLICK;
    if (!ReadPoint(argument, x, y))
      return false;
    step.m_X = static_cast<int>(x);
    step.m_Y = static_cast<int>(y);
  }
  else if (action == "resize")
  {
    // Window sizes travel as 16-bit words in the size message.
    step.m_Kind = POSTED_STEP::RESIZE;
    if (!ReadBoundedNumber(argument, 1, 0x7FFF, x) || *argument++ != ' ' || !ReadBoundedNumber(argument, 1, 0x7FFF, y))
      return false;
    step.m_X = static_cast<int>(x);
    step.m_Y = static_cast<int>(y);
  }
  else if (action == "key" || action == "down" || action == "up")
  {
    step.m_Kind = action == "key" ? POSTED_STEP::KEY : action == "down" ? POSTED_STEP::DOWN : POSTED_STEP::UP;
    if (!ReadBoundedNumber(argument, 1, 0xFE, key))
      return false;
    step.m_Key = static_cast<uint32_t>(key);
  }
  else
  {
    return false;
  }
  while (*argument == ' ')
    ++argument;
  return *argument == 0;
}

std::vector<POSTED_STEP> ReadInputScript()
{
  std::vector<POSTED_STEP> steps;
  const char* text = std::getenv("VARNEL_INPUT");
  if (!text || !*text)
    return steps;
  const std::string script = text;
  size_t start = 0;
  while (start <= script.size())
  {
    size_t end = script.find(';', start);
    if (end == std::string::npos)
      end = script.size();
    const std::string part = script.substr(start, end - start);
    POSTED_STEP step;
    if (part.find_first_not_of(' ') != std::string::npos && !ReadStep(part, step))
    {
      std::fprintf(stderr,
                   "varnel-player: VARNEL_INPUT step \"%s\" is not <frame> click <x>,<y>, <frame> key|down|up "
                   "<code>, <frame> type <text>, <frame> shot <path>, <frame> resize <width> <height> or <frame> "
                   "fullscreen; no input is played\n",
                   part.c_str());
      return {};
    }
    if (step.m_Frame)
      steps.push_back(step);
    start = end + 1;
  }
  return steps;
}

// The player application of unattended runs: the held-key run's record of
// the player's start and end, the posted click and the played script. With
// "devmode" the trace shows on standard error, for the game's maker.
class UNATTENDED_PLAYER_APP : public PLAYER_APP
{
public:
  UNATTENDED_PLAYER_APP(uint32_t heldKey, const POSTED_CLICK& click, std::vector<POSTED_STEP> script,
                        uint32_t frameStep)
      : m_HeldKey(heldKey), m_Click(click), m_Script(std::move(script)), m_FrameStep(frameStep)
  {
    if (!m_FrameStep)
      return;
    g_SteppedTime.store(STEPPED_CLOCK_START, std::memory_order_relaxed);
    SetTimerSource(ReadSteppedTime);
  }

  // With a frame step the timer answers the stepped clock from the start,
  // and that clock starts at the same time in every run: what the game
  // reads of the time (a walk's probes breathe with it, say) is then the
  // same in runs of the same input, however long start-up took. Start-up
  // takes no time in it; the frame loop's first reading is the first
  // frame's start, and each later one the start of the next frame. It stays
  // with the last frame through the shutdown: going back to the real clock
  // could turn time backwards.
  uint32_t ReadFrameClock() override
  {
    if (!m_FrameStep)
      return PLAYER_APP::ReadFrameClock();
    if (m_Stepping)
      g_SteppedTime.fetch_add(m_FrameStep, std::memory_order_relaxed);
    m_Stepping = true;
    return ReadSteppedTime();
  }

  int InitialiseOptions() override
  {
    if (!PLAYER_APP::InitialiseOptions())
      return 0;
    if (m_Options.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool())
      ShowTraceOnStandardError(true);
    return 1;
  }

  int Update(float seconds) override
  {
    ++m_Frames;
    // The window's own changes (its size, full screen) come first and show
    // in this frame.
    for (POSTED_STEP& step : m_Script)
      if (IsWindowChange(step) && step.m_Frame == m_Frames)
        Play(step);
    if (IsTraced() && !m_StartKnown)
      if (const PLAYER* player = CurrentPlayer())
      {
        m_Start = player->GetTransformState().m_Position;
        m_StartFacing = player->GetTransformState().m_Rotation.GetRow(2);
        m_StartKnown = true;
      }
    if (m_StartKnown)
      m_Seconds += seconds;
    const int result = PLAYER_APP::Update(seconds);
    // A shot shows the frame this update made.
    for (const POSTED_STEP& step : m_Script)
      if (step.m_Kind == POSTED_STEP::SHOT && step.m_Frame == m_Frames)
        Shoot(step);
    // The mouse and the keys are given once the frame is done, just before
    // the queue is next looked at, as the display's own events arrive: what
    // the player reads of them at once (the keys down, the window with the
    // focus) and the messages that follow then change together, before the
    // next frame. Given within the update, the focus of a click came a frame
    // ahead of its pointer, and the frame between turned the view towards
    // the corner where the pointer had been, more the longer the frame.
    if (m_Click.m_Wanted && m_Frames == m_Click.m_Frame)
      Click(m_Click.m_X, m_Click.m_Y);
    for (POSTED_STEP& step : m_Script)
      if (step.m_Kind != POSTED_STEP::SHOT && !IsWindowChange(step) &&
          (step.m_Frame == m_Frames || (step.m_Kind == POSTED_STEP::TYPE && step.m_Frame < m_Frames)))
        Play(step);
    return result;
  }

  // Where the player went and which way it came to look: the record a test
  // reads of a played run.
  void OnFrameLimitReached() override
  {
    PLAYER_APP::OnFrameLimitReached();
    const PLAYER* player = CurrentPlayer();
    if (!IsTraced() || !m_StartKnown || !player)
      return;
    const VECTOR3 end = player->GetTransformState().m_Position;
    const VECTOR3 facing = player->GetTransformState().m_Rotation.GetRow(2);
    char what[32];
    if (m_HeldKey)
      std::snprintf(what, sizeof what, "Held key %u", m_HeldKey);
    else
      std::snprintf(what, sizeof what, "Posted input");
    std::fprintf(stderr,
                 "%s: the player went from (%.4f, %.4f, %.4f) to (%.4f, %.4f, %.4f) in %.3f s, facing from (%.4f, "
                 "%.4f, %.4f) to (%.4f, %.4f, %.4f)\n",
                 what, m_Start.x, m_Start.y, m_Start.z, end.x, end.y, end.z, m_Seconds, m_StartFacing.x,
                 m_StartFacing.y, m_StartFacing.z, facing.x, facing.y, facing.z);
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
  // The window gains the focus unless it has it: a user's click or key
  // gives a window that has the focus no second one (whose activation would
  // place the window again).
  static bool Focus(HWND window)
  {
    return GetForegroundWindow() == window || PushFocusEvent(window, true);
  }

  // The events reach the window with the next look at the queue; the button
  // messages carry no move, so the pointer goes first. A click into the
  // window gives it the focus, as a user's would.
  void Click(int x, int y)
  {
    HWND window = GetWindow();
    if (!window || !Focus(window) || !PushMouseMoveEvent(window, x, y) ||
        !PushMouseButtonEvent(window, VK_LBUTTON, true, x, y) || !PushMouseButtonEvent(window, VK_LBUTTON, false, x, y))
      std::fprintf(stderr, "varnel-player: the click at (%d, %d) could not be posted\n", x, y);
  }

  // A key goes to the window with the focus, as the keyboard's would; typed
  // characters are the character messages the platform makes of text input.
  void Play(POSTED_STEP& step)
  {
    HWND window = GetWindow();
    bool posted = window != nullptr;
    switch (step.m_Kind)
    {
    case POSTED_STEP::CLICK: Click(step.m_X, step.m_Y); return;
    case POSTED_STEP::KEY:
      posted = posted && Focus(window) && PushKeyEvent(window, step.m_Key, true) &&
               PushKeyEvent(window, step.m_Key, false);
      break;
    case POSTED_STEP::DOWN:
      posted = posted && Focus(window) && PushKeyEvent(window, step.m_Key, true);
      break;
    case POSTED_STEP::UP: posted = posted && PushKeyEvent(window, step.m_Key, false); break;
    case POSTED_STEP::SHOT: return;
    case POSTED_STEP::RESIZE:
      posted = posted && SetWindowPos(window, nullptr, 0, 0, step.m_X, step.m_Y,
                                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
      break;
    case POSTED_STEP::FULL_SCREEN: posted = posted && ToggleFullScreen() != 0; break;
    case POSTED_STEP::TYPE:
      if (step.m_Typed >= step.m_Text.size())
        return;
      posted = posted && PostMessageA(window, WM_CHAR,
                                      static_cast<WPARAM>(static_cast<unsigned char>(step.m_Text[step.m_Typed++])), 0);
      break;
    }
    if (!posted)
      std::fprintf(stderr, "varnel-player: the input of frame %u could not be posted\n", step.m_Frame);
  }

  static bool IsWindowChange(const POSTED_STEP& step)
  {
    return step.m_Kind == POSTED_STEP::RESIZE || step.m_Kind == POSTED_STEP::FULL_SCREEN;
  }

  bool IsTraced() const { return m_HeldKey || m_Click.m_Wanted || !m_Script.empty(); }

  void Shoot(const POSTED_STEP& step)
  {
    if (!SaveScreenshotTo(step.m_Text.c_str()))
    {
      std::fprintf(stderr, "varnel-player: the shot of frame %u could not be saved to %s\n", step.m_Frame,
                   step.m_Text.c_str());
      return;
    }
    const PLAYER* player = CurrentPlayer();
    const VECTOR3 at = player ? player->GetTransformState().m_Position : VECTOR3(0, 0, 0);
    std::string characters;
    if (GAME* game = GetCurrentGame())
      if (POINTER_ARRAY<GAME_OBJECT>* list = game->GetKindList(KIND_CHARACTER))
        for (GAME_OBJECT* object : *list)
        {
          const VECTOR3 stands = static_cast<const GAME_ENTITY*>(object)->GetPosition();
          char place[96];
          std::snprintf(place, sizeof place, " at (%.4f, %.4f, %.4f)", stands.x, stands.y, stands.z);
          characters += std::string(", ") + (object->GetName() ? object->GetName() : "") + place;
        }
    std::fprintf(stderr, "Shot of frame %u: %s, the player %s (%.4f, %.4f, %.4f)%s\n", step.m_Frame,
                 step.m_Text.c_str(), player ? "at" : "absent", at.x, at.y, at.z, characters.c_str());
  }

  const PLAYER* CurrentPlayer() const
  {
    const GAME* game = GetCurrentGame();
    return game ? game->GetPlayer() : nullptr;
  }

  uint32_t m_HeldKey;
  POSTED_CLICK m_Click;
  std::vector<POSTED_STEP> m_Script;
  uint32_t m_FrameStep; // milliseconds a frame in the player's clock; 0: the real clock
  bool m_Stepping = false;
  uint32_t m_Frames = 0; // the updates so far, for the click and the script
  bool m_StartKnown = false;
  VECTOR3 m_Start;
  VECTOR3 m_StartFacing;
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
    ShowTraceOnStandardError(true);
  UNATTENDED_PLAYER_APP application(heldKey, ReadClick(), ReadInputScript(), ReadFrameStep());
  application.SetFrameLimit(ReadFrameLimit());
  application.SetLastFramePath(ReadLastFramePath());
  if (!g_App->Initialise(instance, commandLine, 1))
  {
    // Not running a second copy is the user's answer, not a failure.
    return application.WasSecondCopyDeclined() ? 0 : -1;
  }
  application.HoldKey();
  const int result = application.RunMainLoop();
  // A run that could not open the game it was given did not do what it was
  // asked, however it ended.
  return result == 0 && application.HasStartGameFailed() ? EXIT_FAILURE : result;
}

int main(int argc, char** argv)
{
  PrepareProcessHeap();
  // SIGINT and SIGTERM close the window, so that shutdown runs in order.
  InstallQuitSignalHandlers();
  CheckProgramData();
  ConstructGlobalObjects();
  std::string commandLine = JoinArguments(argc, argv);
  int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.c_str(), SW_SHOWNORMAL);
  DestroyGlobalObjects();
  return result == -1 ? EXIT_FAILURE : result;
}
