/*
 * Runs the whole player in-process, from its start-up steps through the frame loop and window
 * messages to shutdown, and checks what it leaves behind. A subclass of the player sits between
 * the application and its steps, updates, clock and messages, so that a test can fail a step,
 * script time or watch a frame. The fixture prepares the folders and records the message boxes.
 * The tests share one process: the renderer, the input and graphics libraries, the cursor count
 * and the lightmap settings are global, so a test either sets its own starting value or compares
 * with one read earlier. The window exists only between a successful Initialise and the shutdown,
 * which RunMainLoop carries out itself when it ends.
 */
#include "app/player_app.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/input_library.h"
#include "app/registry_settings.h"
#include "audio/audio_services.h"
#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"
#include "platform/files/files.h"
#include "render/renderer.h"
#include "tests/app/sample_interface.h"
#include "tests/support/back_buffer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_reading.h"
#include "tests/support/zip_writer.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_text_box.h"
#include "world/world.h"
#include "world/world_batches.h"
#include "world/world_lighting.h"
#include "tests/app/player_folders.h"

namespace
{
// One message box as the hook saw it. The texts are copied into strings, so they can be compared
// long after the call that showed the box has returned.
struct SEEN_BOX
{
  std::string m_Text;
  std::string m_Caption;
  uint32_t m_Type;
};

// A player whose start-up steps can be made to fail and whose releases and
// updates are recorded.
class TEST_PLAYER_APP : public PLAYER_APP
{
public:
  // The step counter at which start-up is made to fail. Zero is a real step, so -1 stands for no
  // failure.
  int m_FailAt = -1;
  // Step numbers in the order in which their release was asked for, which is how the tests check
  // that shutdown runs backwards.
  std::vector<int> m_Released;
  // The seconds given to each update, one entry per call. Calls a test makes directly are recorded
  // beside those of the frame loop, so a test that counts the loop's frames may have to clear it
  // first.
  std::vector<float> m_Updates;
  // When given, the frame loop's clock: its reading before the first frame,
  // then at each frame's start (16 ms more each once these run out).
  std::vector<uint32_t> m_FrameStarts;
  // Counts the scripted readings taken. It keeps growing after the list has run out, because the
  // later readings are worked out from how far it has gone past the end.
  size_t m_FrameStartsRead = 0;
  // Called at the start of every frame's update, after that turn's pump.
  std::function<void()> m_EachFrame;
  // Sees every message the window procedure hands the player.
  std::function<void(UINT)> m_Seen;

  using APP::RunStartupStep;

  int RunStartupStep(int counter, int withWindow) override
  {
    // The real step is skipped, not run and then reported as failed, so it has made nothing that
    // shutdown would have to release.
    if (counter == m_FailAt)
      return 0;
    return PLAYER_APP::RunStartupStep(counter, withWindow);
  }
  void ReleaseStartupStep(int step, int withWindow) override
  {
    m_Released.push_back(step);
    PLAYER_APP::ReleaseStartupStep(step, withWindow);
  }
  int Update(float seconds) override
  {
    // The entry is added before the frame's hook runs, so inside the hook the size is already the
    // number of the current frame: 1 during the first.
    m_Updates.push_back(seconds);
    if (m_EachFrame)
      m_EachFrame();
    return PLAYER_APP::Update(seconds);
  }
  uint32_t ReadFrameClock() override
  {
    if (m_FrameStarts.empty())
      return PLAYER_APP::ReadFrameClock();
    if (m_FrameStartsRead < m_FrameStarts.size())
      return m_FrameStarts[m_FrameStartsRead++];
    // The increment comes first, so the first reading past the end is already 16 ms on. With five
    // entries ending in 1532, the sixth reading counts to 6 and gives 1532 + 16 * (6 - 5) = 1548,
    // and the seventh gives 1564.
    return m_FrameStarts.back() + 16 * uint32_t(++m_FrameStartsRead - m_FrameStarts.size());
  }
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
  {
    // The watcher is called before the player acts on the message, so it sees the state from
    // before the message took effect.
    if (m_Seen)
      m_Seen(message);
    return PLAYER_APP::OnMessage(message, wParam, lParam);
  }
  bool HasTimerPeriod() const { return m_TimerPeriodBegun; }
  // Call this after SetCommandLine, which fills in the path reported by the system and would
  // replace the one given here.
  void SetExecutablePathForTest(const std::string& path) { m_ExecutablePath = path; }
};

// Every test runs in folders of its own: the current folder (where the
// options file is looked for), the registry store, the lock and the
// temporary folder. Boxes are recorded and answered.
class PLAYER_APP_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The cursor's display count belongs to the process, not to a player, so it is reset before
    // and after each test.
    ResetCursorDisplayCount();
    SetMessageBoxHook([this](const char* text, const char* caption, uint32_t type) {
      m_Boxes.push_back({text, caption, type});
      // The answer is read when the box is shown, not when the hook is set, so a test can change
      // it between two start-ups.
      return m_Answer;
    });
    // The player starts from the sample's interface archive in its folder.
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "start" / "interface.dat", &problem)) << problem;
    // The renderer is made by the first test that needs it and is left in place by TearDown, so
    // later tests find the same object with the switches it was left with.
    if (!g_Renderer)
      CreateGlobalRenderer();
    // The OpenGL library stays loaded between windows, so that the leak
    // checker can still name its allocations at exit.
    if (StartPlatformVideo())
      SDL_GL_LoadLibrary(nullptr);
  }
  void TearDown() override
  {
    // The hook holds a pointer to this fixture and must go before the fixture does. The players
    // are local to the test bodies and are already destroyed here, so boxes from their shutdown
    // were still recorded.
    SetMessageBoxHook(nullptr);
    ResetCursorDisplayCount();
    // Drops key and close events that a test pushed but its loop did not take, which the next
    // test's window would otherwise have to deal with.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  static int CursorCount()
  {
    // ShowCursor returns the count after its change, so showing once and taking one off gives the
    // count as it stood: at 0 the call returns 1 and the result is 0. The hiding call below then
    // restores it.
    int count = ShowCursor(true) - 1;
    ShowCursor(false);
    return count;
  }

  // Puts a key press into SDL's own queue, so that it takes the way of a real key through the
  // translation to window messages, which SendMessageA leaves out. The window's ID says which
  // window the key is for, and SDL copies the event, so the local one may go.
  static void PushKey(HWND window, SDL_Keycode key, SDL_Scancode scancode)
  {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
  }

  // The player's folders: made before SetUp, gone after TearDown.
  PLAYER_FOLDERS m_Folders;
  // Refers into the member above and so must be declared after it: members are initialised in the
  // order of their declaration.
  TEMP_FOLDER& m_Folder = m_Folders.Folder();
  std::vector<SEEN_BOX> m_Boxes;
  int m_Answer = IDOK;
};
} // namespace

TEST_F(PLAYER_APP_TEST, StartsRunsFramesAndShutsDownInReverseWhenTheLimitCloses)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  EXPECT_TRUE(m_Boxes.empty());
  EXPECT_EQ(app.GetStepCounter(), APP::STARTUP_COMPLETE);
  EXPECT_TRUE(app.IsRunning());
  EXPECT_TRUE(app.IsActive());
  ASSERT_NE(app.GetWindow(), nullptr);
  EXPECT_EQ(app.GetTitle(), "Varnel Player");
  EXPECT_EQ(app.GetCaptureMode(), 0);
  EXPECT_TRUE(app.GetOptions().GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool());
  EXPECT_FALSE(app.GetOptions().GetOption(APP_OPTIONS::OPTION_STRETCH).AsBool());
  EXPECT_TRUE(g_InputLibrary.HasMouse());
  ASSERT_NE(g_Renderer->GetDevice(), nullptr);
  EXPECT_FALSE(g_Renderer->m_FullScreen);
  EXPECT_FALSE(g_Renderer->m_BoundsScale);
  WNDCLASSEXA windowClass = {};
  EXPECT_TRUE(GetClassInfoExA(nullptr, MAIN_WINDOW_CLASS, &windowClass));
  ASSERT_NE(app.GetAudioManager(), nullptr);
  EXPECT_EQ(::GetAudioManager(), app.GetAudioManager());
  // Read after start-up, so that frames presented while starting do not count towards the five
  // expected of the loop.
  uint32_t framesBefore = g_Renderer->GetFrameNumber();

  app.SetFrameLimit(5);
  EXPECT_EQ(app.RunMainLoop(), 0);
  EXPECT_EQ(app.m_Updates.size(), 5u);
  EXPECT_GE(g_Renderer->GetFrameNumber() - framesBefore, 5u); // each update presented a frame
  EXPECT_EQ(app.GetWindow(), nullptr);
  EXPECT_EQ(app.GetStepCounter(), 0);
  EXPECT_FALSE(app.IsRunning());
  EXPECT_FALSE(app.HasTimerPeriod());
  // The recorded steps run strictly downwards. Numbers absent from the list, such as 4 and 7, had
  // no release call of their own, so a new step that needs releasing changes this list here and in
  // the other tests that compare it.
  EXPECT_EQ(app.m_Released, (std::vector<int>{15, 11, 10, 9, 8, 5, 3, 1}));
  EXPECT_EQ(app.GetAudioManager(), nullptr);
  EXPECT_EQ(::GetAudioManager(), nullptr);
  EXPECT_FALSE(g_InputLibrary.HasMouse());
  EXPECT_EQ(g_Renderer->GetDevice(), nullptr);
  EXPECT_FALSE(GetClassInfoExA(nullptr, MAIN_WINDOW_CLASS, &windowClass));
  EXPECT_EQ(app.GetOptions().GetProperties(), nullptr);
  // The later shutdown of the destructor finds nothing left to release.
  app.Shutdown(1);
  EXPECT_EQ(app.m_Released.size(), 8u);
}

// The key and the close event both wait in SDL's queue before the loop starts, and both must lead
// to the same ordered shutdown as the frame limit does.
TEST_F(PLAYER_APP_TEST, EscapeAndTheCloseBoxEndTheLoop)
{
  for (bool escape : {true, false})
  {
    TEST_PLAYER_APP app;
    ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
    HWND window = app.GetWindow();
    if (escape)
    {
      PushKey(window, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    }
    else
    {
      SDL_Event close = {};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
      SDL_PushEvent(&close);
    }
    app.SetFrameLimit(10000); // a safety net: the message ends the loop long before
    EXPECT_EQ(app.RunMainLoop(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_LT(app.m_Updates.size(), 10000u);
    EXPECT_EQ(app.m_Released, (std::vector<int>{15, 11, 10, 9, 8, 5, 3, 1}));
  }
}

TEST_F(PLAYER_APP_TEST, EscapeInFullScreenOnlyLeavesFullScreen)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  app.ToggleFullScreen();
  ASSERT_TRUE(g_Renderer->m_FullScreen);
  // SendMessageA returns only after the window procedure has handled the message, so the result
  // can be checked at once without pumping. The first Escape is used up by leaving full screen,
  // and only the second closes the window.
  SendMessageA(app.GetWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(g_Renderer->m_FullScreen);
  EXPECT_TRUE(IsWindow(app.GetWindow()));
  SendMessageA(app.GetWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(app.GetWindow(), nullptr);
}

TEST_F(PLAYER_APP_TEST, AFailingStepShowsItsMessageAndReleasesOnlyWhatWasMade)
{
  // One failing step: its counter, the text its box must show, and the steps that shutdown must
  // then release, latest first.
  struct CASE
  {
    int m_Counter;
    const char* m_Message;
    std::vector<int> m_Released;
  };
  // The failing step itself is not in its release list. For a failure at 9, steps 0 to 8 have
  // passed, and of these 8, 5, 3 and 1 are released. A failure at 0 or 1 leaves nothing to
  // release.
  const CASE cases[] = {
    {0, "Failed to get the application's version", {}},
    {1, "Failed to initialise the application's options", {}},
    {2, "Failed to initialise the interface file reader", {1}},
    {3, "Failed to register a window class", {1}},
    {4, "Failed to create the application's main window", {3, 1}},
    {5, "Failed to initialise COM", {3, 1}},
    {7, "Failed to initialise the maths library", {5, 3, 1}},
    {8, "Failed to initialise the input library", {5, 3, 1}},
    {9, "Failed to initialise the renderer", {8, 5, 3, 1}},
    {10, "Failed to initialise the graphics library", {9, 8, 5, 3, 1}},
    {11, "Failed to initialise the audio manager", {10, 9, 8, 5, 3, 1}},
    {15, "Failed to initialise interface", {11, 10, 9, 8, 5, 3, 1}},
  };
  for (const CASE& test : cases)
  {
    m_Boxes.clear();
    TEST_PLAYER_APP app;
    app.m_FailAt = test.m_Counter;
    EXPECT_EQ(app.Initialise(nullptr, "", 1), 0) << test.m_Counter;
    // The counter stays on the failed step, which is how shutdown can tell how far start-up came.
    EXPECT_EQ(app.GetStepCounter(), test.m_Counter);
    ASSERT_EQ(m_Boxes.size(), 1u) << test.m_Counter;
    EXPECT_EQ(m_Boxes[0].m_Text, test.m_Message);
    EXPECT_EQ(m_Boxes[0].m_Type, static_cast<uint32_t>(MB_ICONERROR));
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the caption begins with the title, whatever follows it.
    EXPECT_EQ(m_Boxes[0].m_Caption.rfind("Varnel Player", 0), 0u);
    EXPECT_FALSE(app.IsRunning());
    // Shutdown is called here instead of being left to the destructor, because the list has to be
    // read while the player still exists.
    app.Shutdown(1);
    EXPECT_EQ(app.m_Released, test.m_Released) << test.m_Counter;
    EXPECT_FALSE(app.HasTimerPeriod());
  }
}

TEST_F(PLAYER_APP_TEST, AFailingStepAddsThePlatformsReason)
{
  // The processor-features step succeeds but leaves a reason behind; the
  // input library's step fails without one; the renderer's fails with its own.
  class REASONING_APP : public TEST_PLAYER_APP
  {
  public:
    int RunStartupStep(int counter, int withWindow) override
    {
      // This step goes on to succeed. The case that fails at step 8 then expects its message
      // alone, so a reason left by an earlier step must not be shown with a later failure.
      if (counter == 7)
        SetPlatformFailure("a stale reason");
      // The reason is set before the base class returns its failure, in the order in which a
      // failing platform call would leave it.
      if (counter == m_FailAt && counter == 9)
        SetPlatformFailure("the OpenGL 3.3 core context was refused: no such version");
      return TEST_PLAYER_APP::RunStartupStep(counter, withWindow);
    }
  };
  const std::pair<int, const char*> cases[] = {
    {8, "Failed to initialise the input library"},
    {9, "Failed to initialise the renderer\n\nthe OpenGL 3.3 core context was refused: no such version"},
  };
  for (const auto& [step, text] : cases)
  {
    m_Boxes.clear();
    REASONING_APP app;
    app.m_FailAt = step;
    EXPECT_EQ(app.Initialise(nullptr, "", 1), 0);
    ASSERT_EQ(m_Boxes.size(), 1u) << step;
    EXPECT_EQ(m_Boxes[0].m_Text, text);
  }
  // The reason is kept outside the player and outlives it, so it is cleared before another test's
  // failure could show it.
  ClearPlatformFailure();
}

TEST_F(PLAYER_APP_TEST, WithoutAWindowTheWindowStepsArePassed)
{
  TEST_PLAYER_APP app;
  app.m_FailAt = 4; // would fail if it ran
  ASSERT_EQ(app.Initialise(nullptr, "", 0), 1);
  EXPECT_EQ(app.GetStepCounter(), APP::STARTUP_COMPLETE);
  EXPECT_EQ(app.GetWindow(), nullptr);
  EXPECT_NE(app.GetInstance(), nullptr);
  // Shutdown gets the same flag as Initialise got. Compared with a run that has a window, steps 5
  // and 3 are missing from the releases.
  app.Shutdown(0);
  EXPECT_EQ(app.m_Released, (std::vector<int>{15, 11, 10, 9, 8, 1}));
}

TEST_F(PLAYER_APP_TEST, TheGraphicsLibraryStartsOverTheWindowAndShutdownReleasesIt)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  ASSERT_TRUE(g_GraphicsLibrary.IsValid());
  ASSERT_NE(g_GraphicsLibrary.m_Primary, nullptr);
  EXPECT_EQ(g_GraphicsLibrary.m_Width, app.GetWindow()->GetClientWidth());
  EXPECT_EQ(g_GraphicsLibrary.m_Height, app.GetWindow()->GetClientHeight());
  // This surface outlives the library it was made with. After the shutdown, locking it has to fail
  // with a 0 and a recorded error instead of reaching for DirectDraw objects that are gone.
  SURFACE surface;
  ASSERT_EQ(surface.Create(0, 4, 4), 1);
  app.Shutdown(1);
  EXPECT_FALSE(g_GraphicsLibrary.IsValid());
  EXPECT_EQ(g_GraphicsLibrary.m_DirectDraw, nullptr);
  EXPECT_EQ(surface.Lock(), 0);
  EXPECT_EQ(surface.m_LastError, 200000);
}

TEST_F(PLAYER_APP_TEST, AMissingDirectDrawStopsStartUpWithBothBoxes)
{
  DirectDrawRefuseCreation(DDRAW_REFUSE_COM | DDRAW_REFUSE_CREATE_EX);
  TEST_PLAYER_APP app;
  EXPECT_EQ(app.Initialise(nullptr, "", 1), 0);
  // The refusal is a process-wide setting, so it is lifted before the first ASSERT below, which
  // would leave the test early and keep DirectDraw refused for those that follow.
  DirectDrawResetSettings();
  EXPECT_EQ(app.GetStepCounter(), 10);
  // The graphics library shows a box of its own before the step reports failure, so there are two
  // here, where the forced failure of step 10 shows only the second.
  ASSERT_EQ(m_Boxes.size(), 2u);
  EXPECT_EQ(m_Boxes[0].m_Text, "Unable to initialize DirectDraw.  Please ensure you have DirectX installed.\n");
  EXPECT_EQ(m_Boxes[0].m_Caption, "ERROR");
  EXPECT_EQ(m_Boxes[1].m_Text, "Failed to initialise the graphics library");
  EXPECT_EQ(m_Boxes[1].m_Type, static_cast<uint32_t>(MB_ICONERROR));
  app.Shutdown(1);
  EXPECT_EQ(app.m_Released, (std::vector<int>{9, 8, 5, 3, 1}));
  EXPECT_FALSE(g_GraphicsLibrary.IsValid());
}

TEST_F(PLAYER_APP_TEST, AQuitRequestEndsStartUpSilently)
{
  class QUITTING_APP : public TEST_PLAYER_APP
  {
  public:
    int RunStartupStep(int counter, int withWindow) override
    {
      // The request comes before step 7 does its work, yet the step still completes and the
      // counter moves on to 8, where start-up stops. Initialise returns 1 because nothing failed,
      // so a caller has to ask IsRunning to learn that the player is not to run.
      if (counter == 7)
        RequestQuit();
      return TEST_PLAYER_APP::RunStartupStep(counter, withWindow);
    }
  } app;
  EXPECT_EQ(app.Initialise(nullptr, "", 1), 1);
  EXPECT_EQ(app.GetStepCounter(), 8);
  EXPECT_FALSE(app.IsRunning());
  EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(PLAYER_APP_TEST, ASecondCopyRunsOnlyWhenTheUserAgrees)
{
  // A temporary file such as another copy might still be using. Whether start-up deletes it shows
  // if the player believed itself alone.
  auto leftover = m_Folder.Path() / "temp" / "halv_varnel_player_00a1b2.tmp";
  m_Folder.WriteFile("temp/halv_varnel_player_00a1b2.tmp", "x");
  INSTANCE_LOCK running;
  // The test takes the lock itself, under the window class's name, and so plays the part of the
  // copy already running. Each player below lives in a block of its own, so that it is gone before
  // the next one starts.
  ASSERT_TRUE(running.Acquire(MAIN_WINDOW_CLASS));
  {
    m_Answer = IDNO;
    TEST_PLAYER_APP app;
    EXPECT_EQ(app.Initialise(nullptr, "", 1), 0);
    EXPECT_TRUE(app.WasSecondCopyDeclined()); // the user's choice, not a failure
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].m_Text,
              "A copy of the application is already running.\nRunning more than one copy of the application is not "
              "advised, as it may lead to odd behaviour.\n\nDo you want to continue anyway?");
    EXPECT_EQ(m_Boxes[0].m_Type, static_cast<uint32_t>(MB_ICONWARNING | MB_YESNO));
    EXPECT_EQ(app.GetWindow(), nullptr);
    EXPECT_EQ(app.GetStepCounter(), 0);
  }
  {
    m_Answer = IDYES;
    TEST_PLAYER_APP app;
    EXPECT_EQ(app.Initialise(nullptr, "", 1), 1);
    EXPECT_TRUE(app.WasOtherCopyRunning());
    EXPECT_FALSE(app.WasSecondCopyDeclined());
    EXPECT_TRUE(std::filesystem::exists(leftover)); // the running copy's files stay
  }
  // From here on no other copy holds the lock, so the next player must take it without a question
  // and clear away the leftover file.
  running.Release();
  {
    m_Boxes.clear();
    TEST_PLAYER_APP app;
    EXPECT_EQ(app.Initialise(nullptr, "", 1), 1);
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_FALSE(app.WasOtherCopyRunning());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // While it runs, it is the copy that others find.
    EXPECT_FALSE(INSTANCE_LOCK().Acquire(MAIN_WINDOW_CLASS));
  }
}

TEST_F(PLAYER_APP_TEST, ALockThatCannotBeMadeIsNoOtherCopy)
{
  auto leftover = m_Folder.Path() / "temp" / "halv_varnel_player_00a1b2.tmp";
  m_Folder.WriteFile("temp/halv_varnel_player_00a1b2.tmp", "x");
  // The lock's folder does not exist, so making the lock fails for a reason other than another
  // holder. The player must tell the two apart: it starts without asking and still cleans up.
  setenv("XDG_RUNTIME_DIR", (m_Folder.Path() / "no-such-folder").c_str(), 1);
  std::vector<std::string> logged;
  SetLogMessageHook([&logged](const char* text) { logged.push_back(text); });
  TEST_PLAYER_APP app;
  EXPECT_EQ(app.Initialise(nullptr, "", 1), 1);
  // The hook refers to the local list, so it is removed before that list goes. Messages from the
  // player's shutdown are not recorded either.
  SetLogMessageHook(nullptr);
  EXPECT_TRUE(m_Boxes.empty()); // no question
  EXPECT_FALSE(app.WasOtherCopyRunning());
  EXPECT_FALSE(std::filesystem::exists(leftover)); // the clean-up ran
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& text) {
    return text.find("no-such-folder/VarnelPlayerClass.lock") != std::string::npos;
  }));
}

TEST_F(PLAYER_APP_TEST, OptionsComeFromTheRegistryFolderThenTheCommandLine)
{
  auto options = m_Folder.Path() / "options";
  m_Folder.WriteFile("options/VarnelPlayer.ini",
                     "width=800\nstretch=True\nFlashRed=False\nrefrast=False\nGameMemory=300\n");
  // A rival file in the start folder. It sets a height which the registry's file leaves out, so a
  // player that merged the two would report 480.
  m_Folder.WriteFile("start/VarnelPlayer.ini", "width=640\nheight=480\n");
  ASSERT_EQ(WriteRegistryString("Varnel Player", "PathOptions", ToSystemPath(options.string()).c_str()), 1);
  TEST_PLAYER_APP app;
  // The quoted path holds "-syscur" in the middle of a folder's name, to show that switches are
  // not found by searching the whole text for them.
  ASSERT_EQ(app.Initialise(nullptr, "-devmode \"C:\\my-syscur\\game.playvarnel\"", 1), 1);
  APP_OPTIONS& read = app.GetOptions();
  EXPECT_EQ(read.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 800);  // the registry's file
  EXPECT_EQ(read.GetOption(APP_OPTIONS::OPTION_HEIGHT).AsInt(), 768); // the start folder's file is not read
  EXPECT_FALSE(read.FindOption("FlashRed").AsBool());
  EXPECT_TRUE(read.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool());  // the command line
  EXPECT_FALSE(read.GetOption(APP_OPTIONS::OPTION_SYSCUR).AsBool());  // a path is no switch
  EXPECT_TRUE(read.GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool()); // the player's own switch
  EXPECT_FALSE(read.GetOption(APP_OPTIONS::OPTION_STRETCH).AsBool()); // the player's last word
  EXPECT_EQ(read.FindOption("TileGridCols").AsInt(), 12);
  EXPECT_FLOAT_EQ(read.FindOption("TrapJostle").AsFloat(), 1.0f);
  EXPECT_TRUE(read.FindOption("DrawUIModeOverlays").AsBool());
  // The bound on what one game may hold, in megabytes.
  EXPECT_EQ(read.FindOption("GameMemory").AsInt(), 300);
  // The option counts megabytes and the limit bytes: 300 shifted left by 20 is 314,572,800. The
  // widening to 64 bits comes before the shift, so larger settings do not overflow.
  EXPECT_EQ(GetGameMemoryLimit(), uint64_t(300) << 20);
  // The limit is held outside the player, so this test's 300 megabytes are not left behind for the
  // next one.
  SetGameMemoryLimit(0);
}

TEST_F(PLAYER_APP_TEST, WithoutTheRegistryTheStartFolderHoldsTheOptions)
{
  // The same file that the test above expects to be ignored: with no options folder written to the
  // registry, it is the one that counts.
  m_Folder.WriteFile("start/VarnelPlayer.ini", "width=640\nheight=480\n");
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  EXPECT_EQ(app.GetOptions().GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 640);
  EXPECT_EQ(app.GetOptions().GetOption(APP_OPTIONS::OPTION_HEIGHT).AsInt(), 480);
  EXPECT_EQ(app.GetOptions().FindOption("GameMemory").AsInt(), 1024);
  EXPECT_EQ(GetGameMemoryLimit(), DEFAULT_GAME_MEMORY_LIMIT);
}

TEST_F(PLAYER_APP_TEST, TheArgumentTextAddsWindowedAndTheInterfaceFile)
{
  // SetUp put an interface archive here. With it gone, the argument text has to fall back on the
  // full path beside the executable, while a file found in the current folder is named without its
  // folder.
  std::filesystem::remove(m_Folder.Path() / "start" / "interface.dat");
  TEST_PLAYER_APP app;
  app.SetCommandLine(nullptr, "");
  // Cuts just behind the last backslash and so keeps it: a path C:\a\player gives C:\a\. Without
  // any backslash the search result plus one wraps round to 0 and the folder is empty.
  std::string folder = app.GetExecutablePath().substr(0, app.GetExecutablePath().find_last_of('\\') + 1);
  EXPECT_EQ(app.BuildArgumentText(""), " -windowed \"" + folder + "interface.dat\"");
  EXPECT_EQ(app.BuildArgumentText("my.dat"), "my.dat -windowed");
  m_Folder.WriteFile("start/interface.dat", "*INTERFACE_ASCII\n");
  EXPECT_EQ(app.BuildArgumentText("game.playvarnel"), "game.playvarnel -windowed \"interface.dat\"");
}

TEST_F(PLAYER_APP_TEST, TheExecutableComesFromTheSystemAndMayCarryAPackagedGame)
{
  TEST_PLAYER_APP app;
  app.SetCommandLine(nullptr, "C:\\old\\player.exe game.playvarnel");
  EXPECT_EQ(app.GetExecutablePath(), GetExecutablePath());
  EXPECT_EQ(app.GetExecutablePath().find("player.exe"), std::string::npos);

  // An executable with a packaged game appended: its own path is the
  // interface source and the game, unless a ".dat" is named.
  std::string packaged(16, 'E');
  packaged += "PK-data";
  // The length is given because a string made from the bare literal would end at its first zero
  // byte and keep one byte of the four. Read as a little-endian number they are 16, the count of
  // 'E' bytes in front of the package.
  packaged += std::string("\x10\0\0\0", 4) + "XTND";
  std::string path = ToSystemPath(m_Folder.WriteFile("bin/mygame", packaged).string());
  app.SetExecutablePathForTest(path);
  std::string text = app.BuildArgumentText("");
  EXPECT_EQ(text, " -windowed \"" + path + "\"");
  EXPECT_EQ(app.ChooseInterfaceSource(text.c_str()), path);
  EXPECT_EQ(app.ChooseStartGame(text.c_str()), path);
  EXPECT_EQ(app.BuildArgumentText("x.dat"), "x.dat -windowed");
}

TEST_F(PLAYER_APP_TEST, StartUpChoosesTheInterfaceSourceAndTheGame)
{
  ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "start" / "found.dat"));
  TEST_PLAYER_APP app;
  // A .dat that is named but not there gives an empty source. The game named after it is not taken
  // in its place.
  EXPECT_EQ(app.ChooseInterfaceSource("missing.dat a.playvarnel"), "");
  EXPECT_EQ(app.ChooseInterfaceSource("found.dat a.playvarnel"), "found.dat");
  // A local path loses its quotes, its slashes become backslashes and the doubled one is reduced
  // to one. The web and file addresses below come back unchanged, since there the double slash has
  // a meaning.
  EXPECT_EQ(app.ChooseInterfaceSource("\"C:/games//a.playvarnel\""), "C:\\games\\a.playvarnel");
  EXPECT_EQ(app.ChooseInterfaceSource("http://example.org/a.playvarnel"), "http://example.org/a.playvarnel");
  EXPECT_EQ(app.ChooseInterfaceSource("file://games/a.playvarnel"), "file://games/a.playvarnel");
  EXPECT_EQ(app.ChooseInterfaceSource("packaged.exe"), "packaged.exe");
  EXPECT_EQ(app.ChooseStartGame("\"C:\\a b\\c.playvarnel\" -windowed \"interface.dat\""), "C:\\a b\\c.playvarnel");
  EXPECT_EQ(app.ChooseStartGame("Packaged.EXE"), "Packaged.EXE");
  EXPECT_EQ(app.ChooseStartGame(" -windowed \"interface.dat\""), "");
  // A file named without a game's ending is still the game the user asked
  // for: switches and the interface archive are not.
  EXPECT_EQ(app.ChooseStartGame("interface.dat /etc/passwd -windowed"), "\\etc\\passwd");
  EXPECT_EQ(app.ChooseStartGame("-devmode \"my letter.txt\" -windowed \"C:\\x\\Interface.DAT\""), "my letter.txt");

  ASSERT_EQ(app.Initialise(nullptr, "found.dat C:\\g\\x.playvarnel", 1), 1);
  EXPECT_EQ(app.GetInterfaceSourceName(), "found.dat");
  EXPECT_EQ(app.GetStartGameName(), "C:\\g\\x.playvarnel");
  // There is no such game: the run did not do what it was asked.
  EXPECT_TRUE(app.HasStartGameFailed());
  std::string gamePath = g_GamePath;
  EXPECT_NE(gamePath.find("My Playvarnels\\Untitled.playvarnel"), std::string::npos);
  // The 19 characters taken off are "Untitled.playvarnel", 8 for the name and 11 for the ending,
  // so the last game's folder keeps its closing backslash.
  EXPECT_EQ(std::string(app.GetLastGameFolder()), gamePath.substr(0, gamePath.size() - 19));
  EXPECT_EQ(app.InitialiseAutoSave(), 1);
}

TEST(APP_NAMES, OnlyNamesThatBeginWithAnAddressAreWebAddresses)
{
  EXPECT_TRUE(APP::IsWebAddress("http://example.org/game.playvarnel"));
  EXPECT_TRUE(APP::IsWebAddress("HTTP://example.org/game.playvarnel"));
  EXPECT_TRUE(APP::IsWebAddress("www.example.org/game.playvarnel"));
  EXPECT_FALSE(APP::IsWebAddress("C:\\www.games\\game.playvarnel"));
  EXPECT_FALSE(APP::IsWebAddress("\\home\\me\\http:stuff\\game.playvarnel"));
  EXPECT_FALSE(APP::IsWebAddress(""));
  EXPECT_FALSE(APP::IsWebAddress(nullptr));
}

TEST(APP_NAMES, TheInterfaceKeyTable)
{
  // The table's answers begin at 1, because 0 is the answer for a key that is not in it, as for F2
  // below.
  EXPECT_EQ(APP::FindInterfaceKey(VK_LEFT), 1);
  EXPECT_EQ(APP::FindInterfaceKey(VK_DELETE), 5);
  EXPECT_EQ(APP::FindInterfaceKey(VK_END), 9);
  EXPECT_EQ(APP::FindInterfaceKey(VK_BACK), 11);
  EXPECT_EQ(APP::FindInterfaceKey(VK_F2), 0);
}

TEST_F(PLAYER_APP_TEST, ActivationMovesTheCursorOnlyWhenTheStateChanges)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  HWND window = app.GetWindow();
  // ShowCursor counts its calls, so a repeated activation message that moved the count again would
  // leave the cursor stuck shown or hidden. The checks below therefore compare with this first
  // reading, and repeated messages must add nothing.
  int shown = CursorCount();
  SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0); // already active
  EXPECT_EQ(CursorCount(), shown);
  SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(app.IsActive());
  EXPECT_EQ(CursorCount(), shown + 1);
  SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
  SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(CursorCount(), shown + 1);
  // Inactive: the loop pumps but neither updates nor draws.
  uint32_t frames = g_Renderer->GetFrameNumber();
  PostMessageA(window, WM_USER, 0, 0);
  for (int i = 0; i < 3; ++i)
    app.PumpMessages();
  EXPECT_TRUE(app.m_Updates.empty());
  EXPECT_EQ(g_Renderer->GetFrameNumber(), frames);
  SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(app.IsActive());
  EXPECT_EQ(CursorCount(), shown);
  // On a screen at most 1024 wide the window covers the screen.
  RECT rect = {};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(rect.bottom, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(PLAYER_APP_TEST, WhileInactiveTheLoopSleepsUntilEachMessage)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  HWND window = app.GetWindow();
  const Uint32 windowId = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));
  // Another window has the focus: the first look at the queue deactivates.
  PostMessageA(window, WM_ACTIVATEAPP, FALSE, 0);

  // The desktop asks for the window to be painted, again and again, each
  // request coming only once the last was handled; then the window closes.
  constexpr int REQUESTS = 20;
  // Guards the count of paints, which the loop's thread raises and the desktop thread waits on.
  std::mutex lock;
  std::condition_variable handled;
  int painted = 0;
  app.m_Seen = [&](UINT message) {
    if (message != WM_PAINT)
      return;
    std::lock_guard<std::mutex> hold(lock);
    ++painted;
    handled.notify_all();
  };
  std::thread desktop([&] {
    for (int i = 0; i < REQUESTS; ++i)
    {
      SDL_Event event = {};
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = windowId;
      event.window.event = SDL_WINDOWEVENT_EXPOSED;
      SDL_PushEvent(&event);
      std::unique_lock<std::mutex> hold(lock);
      // The condition is checked under the lock before sleeping, so a paint handled between the
      // push and this wait is not missed. For request 0 it waits for a count of at least 1, for
      // request 19 for at least 20.
      handled.wait(hold, [&] { return painted > i; });
    }
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = windowId;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
  });
  EXPECT_EQ(app.RunMainLoop(), 0);
  // The thread uses locals of this test by reference, so it must end before they go. After the
  // join the count can be read without the lock.
  desktop.join();
  EXPECT_TRUE(app.m_Updates.empty());
  EXPECT_GE(painted, REQUESTS);
  // One turn a request, and a few for the window's own messages: the loop
  // waited between them instead of turning on nothing.
  EXPECT_LE(app.GetLoopTurns(), uint32_t(REQUESTS + 5));
}

TEST_F(PLAYER_APP_TEST, FramesAreCappedAt200MsAndEmptyFramesUpdateNothing)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1);
  // Frames of 16 ms, of 500 ms (a slow one), of no time and of 16 ms.
  app.m_FrameStarts = {1000, 1016, 1516, 1516, 1532};
  // The limit counts updates, not turns of the loop. The differences are 16, 500, 0 and 16 ms: the
  // second is cut to 200, the third gives no update, and so it takes the fourth to reach three.
  app.SetFrameLimit(3);
  app.RunMainLoop();
  ASSERT_EQ(app.m_Updates.size(), 3u);
  EXPECT_FLOAT_EQ(app.m_Updates[0], 0.016f);
  EXPECT_FLOAT_EQ(app.m_Updates[1], 0.2f);
  EXPECT_FLOAT_EQ(app.m_Updates[2], 0.016f);
}

TEST_F(PLAYER_APP_TEST, DebugKeysSwitchTheRendererViews)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "-devmode", 1), 1);
  HWND window = app.GetWindow();
  // The switches belong to the shared renderer and may stand either way when the test begins, so
  // the checks ask for a change from these readings and not for a fixed value.
  bool markers = g_Renderer->m_ShowNodeMarkers;
  bool normals = g_Renderer->m_ShowVertexNormals;
  SendMessageA(window, WM_KEYDOWN, VK_F3, 0);
  SendMessageA(window, WM_KEYDOWN, VK_F5, 0);
  EXPECT_NE(g_Renderer->m_ShowNodeMarkers, markers);
  EXPECT_NE(g_Renderer->m_ShowVertexNormals, normals);
  SendMessageA(window, WM_KEYDOWN, VK_F1, 0);
  EXPECT_EQ(g_Renderer->m_FillMode, static_cast<DWORD>(D3DFILL_WIREFRAME));
  SendMessageA(window, WM_KEYDOWN, VK_F1, 0);
  EXPECT_EQ(g_Renderer->m_FillMode, static_cast<DWORD>(D3DFILL_SOLID));
}

TEST_F(PLAYER_APP_TEST, WorldKeysSwitchTheBatchSettings)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "-devmode", 1), 1);
  HWND window = app.GetWindow();
  // The combine mode and the boost live outside the player, so both are set to known values before
  // their keys are tried.
  SetLightmapCombine(D3DTOP_MODULATE);
  SetLightmapBoost(0.0f);
  SendMessageA(window, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(GetLightmapCombine(), static_cast<DWORD>(D3DTOP_MODULATE2X));
  SendMessageA(window, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(GetLightmapCombine(), static_cast<DWORD>(D3DTOP_MODULATE));
  // '+' and '-' come as characters and step the boost by 0.05 within 0..1.
  for (int i = 0; i < 3; ++i)
    SendMessageA(window, WM_CHAR, '+', 0);
  // Three steps of 0.05 from 0, compared with a tolerance because 0.05 has no exact binary form.
  // Later, thirty steps up from 0.10 would come to 1.60 and must stop at 1, and thirty down from
  // there must stop at 0.
  EXPECT_NEAR(GetLightmapBoost(), 0.15f, 1e-5f);
  SendMessageA(window, WM_CHAR, '-', 0);
  EXPECT_NEAR(GetLightmapBoost(), 0.10f, 1e-5f);
  for (int i = 0; i < 30; ++i)
    SendMessageA(window, WM_CHAR, '+', 0);
  EXPECT_FLOAT_EQ(GetLightmapBoost(), 1.0f);
  for (int i = 0; i < 30; ++i)
    SendMessageA(window, WM_CHAR, '-', 0);
  EXPECT_FLOAT_EQ(GetLightmapBoost(), 0.0f);
  // F4 flips the one switch that lightmap loading and the batches read:
  // normal mapping.
  SetWorldNormalMapping(false);
  SendMessageA(window, WM_KEYDOWN, VK_F4, 0);
  EXPECT_TRUE(IsWorldNormalMapping());
  SendMessageA(window, WM_KEYDOWN, VK_F4, 0);
  EXPECT_FALSE(IsWorldNormalMapping());
}

TEST_F(PLAYER_APP_TEST, TheMakersKeysActOnlyInDevelopmentMode)
{
  // Each key of the maker's views with what it switches, read as a number.
  struct KEY
  {
    UINT m_Message;
    WPARAM m_Key;
    // Reads the setting afresh at each call. The settings have different types, so all are turned
    // into doubles, which lets one loop compare them before and after the key.
    std::function<double()> m_Read;
  };
  const KEY keys[] = {
    {WM_KEYDOWN, VK_F1, [] { return double(g_Renderer->m_FillMode); }},
    {WM_KEYDOWN, VK_F3, [] { return double(g_Renderer->m_ShowNodeMarkers); }},
    {WM_KEYDOWN, VK_F4, [] { return double(IsWorldNormalMapping()); }},
    {WM_KEYDOWN, VK_F5, [] { return double(g_Renderer->m_ShowVertexNormals); }},
    {WM_KEYDOWN, VK_HOME, [] { return double(GetLightmapCombine()); }},
    {WM_CHAR, '+', [] { return double(GetLightmapBoost()); }},
  };
  for (const char* commandLine : {"", "-devmode"})
  {
    SCOPED_TRACE(commandLine);
    TEST_PLAYER_APP app;
    ASSERT_EQ(app.Initialise(nullptr, commandLine, 1), 1);
    const bool maker = *commandLine != 0;
    // The boost must start below its upper bound, or '+' would change nothing and the key would
    // look dead in development mode too.
    SetLightmapBoost(0.0f);
    for (const KEY& key : keys)
    {
      const double before = key.m_Read();
      SendMessageA(app.GetWindow(), key.m_Message, key.m_Key, 0);
      // Only whether the value changed is checked, not what it became: it must change with the
      // switch on the command line and stay as it was without it.
      EXPECT_EQ(key.m_Read() != before, maker) << "key " << key.m_Key;
    }
  }
  // The renderer and the batches are shared: their switches go back.
  g_Renderer->SetWireframe(false);
  g_Renderer->m_ShowNodeMarkers = false;
  g_Renderer->m_ShowVertexNormals = false;
  SetLightmapCombine(D3DTOP_MODULATE);
  SetLightmapBoost(0.0f);
  SetWorldNormalMapping(false);
}

TEST_F(PLAYER_APP_TEST, StatusMessagesAndNextGame)
{
  TEST_PLAYER_APP app;
  EXPECT_NE(app.GetStatusMessage(), nullptr); // empty, with time 0 left
  app.SetStatusMessage(std::string(1000, 'm').c_str(), 2.0f);
  ASSERT_NE(app.GetStatusMessage(), nullptr);
  // A message of 1000 characters is cut to 770 rather than refused.
  EXPECT_EQ(std::string(app.GetStatusMessage()).size(), 770u);
  app.SetStatusMessage("", 5.0f); // ignored
  EXPECT_EQ(std::string(app.GetStatusMessage()).size(), 770u);
  // A negative time takes the message away at once. Exactly 0 still counts as time left, as the
  // first check of this test shows.
  app.SetStatusMessage("gone", -1.0f);
  EXPECT_EQ(app.GetStatusMessage(), nullptr);
  app.SetNextGame("next.playvarnel");
  EXPECT_EQ(app.GetNextGame(), "next.playvarnel");
  app.SetNextGame(nullptr);
  EXPECT_EQ(app.GetNextGame(), "");
  EXPECT_FALSE(app.IsRestartPending());
  app.RequestRestart();
  EXPECT_TRUE(app.IsRestartPending());
}

TEST_F(PLAYER_APP_TEST, AMalformedInterfaceFileStopsStartUpWithItsMessage)
{
  ZIP_WRITER zip;
  // The archive is well formed and holds the interface's text under its usual name, so the failure
  // comes from what the text says and not from opening the file.
  zip.Add("default.asc", "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*NUM_SCREENS 0\n");
  m_Folder.WriteFile("start/broken.dat", zip.Build());
  TEST_PLAYER_APP app;
  EXPECT_EQ(app.Initialise(nullptr, "broken.dat", 1), 0);
  EXPECT_EQ(app.GetStepCounter(), 15);
  // The interface explains the problem in a box of its own, and the failed step then adds its
  // general one. The check of the root at the end makes sure that no half-built tree is left.
  ASSERT_EQ(m_Boxes.size(), 2u);
  EXPECT_EQ(m_Boxes[0].m_Text.rfind("INTERFACE_2D::Initialise() : InitGUI() failed", 0), 0u) << m_Boxes[0].m_Text;
  EXPECT_EQ(m_Boxes[0].m_Type, static_cast<uint32_t>(MB_ICONERROR));
  EXPECT_EQ(m_Boxes[1].m_Text, "Failed to initialise interface");
  EXPECT_EQ(app.GetInterface().GetRoot(), nullptr);
}

TEST_F(PLAYER_APP_TEST, TheStartScreenIsDrawnAndAClickOnCloseEndsThePlayer)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1) << (m_Boxes.empty() ? "" : m_Boxes[0].m_Text);
  INTERFACE_2D& ui = app.GetInterface();
  EXPECT_EQ(ui.GetPage(), INTERFACE_PAGE_START);
  INTERFACE_ELEMENT* start = FindElementById(ID_START_SCREEN);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->IsVisibleInTree());
  // One frame through the loop, then the interface drawn where it can be read.
  app.Update(0.02f);
  // Draws the interface once more by hand, because the pixels are to be read from the back buffer
  // straight after the scene ends.
  ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
  g_Renderer->Clear(0);
  EXPECT_EQ(ui.Draw(), 1);
  g_Renderer->EndScene();
  const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
  const int width = g_Renderer->GetBackBufferWidth();
  ASSERT_EQ(pixels.size(), size_t(width * g_Renderer->GetBackBufferHeight()));
  // The start page's picture lies inside its rectangle: neither the cleared
  // screen nor the white of its frame.
  const RECT page = start->GetScreenRect();
  int pictured = 0;
  for (int y = page.top; y < page.bottom; y += 4)
    for (int x = page.left; x < page.right; x += 4)
    {
      // The mask drops the alpha byte, so that black and white are recognised whatever their
      // alpha. Looking at one pixel in four each way is enough, as a single pictured one passes.
      const uint32_t colour = pixels[size_t(y * width + x)] & 0xFFFFFF;
      pictured += colour != 0 && colour != 0xFFFFFF;
    }
  EXPECT_GT(pictured, 0);

  // A click posted to the window on the close button ends the loop.
  INTERFACE_ELEMENT* close = FindElementById(ID_CLOSE_BUTTON);
  ASSERT_NE(close, nullptr);
  const RECT button = close->GetScreenRect();
  // Element rectangles are in the interface's coordinates while mouse messages carry those of the
  // window's client area, so the button's centre is converted before it is packed into the
  // message.
  const POINT centre = ToClientCoordinates({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  HWND window = app.GetWindow();
  const LPARAM at = MAKELPARAM(centre.x, centre.y);
  PostMessageA(window, WM_MOUSEMOVE, 0, at);
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(window, WM_LBUTTONUP, 0, at);
  app.SetFrameLimit(60);
  EXPECT_EQ(app.RunMainLoop(), 0);
  // The limit of 60 only keeps the loop from running on. Fewer than 30 updates shows that the
  // click ended it.
  EXPECT_LT(app.m_Updates.size(), 30u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ui.GetRoot(), nullptr);
}

TEST_F(PLAYER_APP_TEST, TypedKeysReachTheTextBoxClickedIntoFocus)
{
  TEST_PLAYER_APP app;
  ASSERT_EQ(app.Initialise(nullptr, "", 1), 1) << (m_Boxes.empty() ? "" : m_Boxes[0].m_Text);
  app.Update(0.02f); // the first frame places the framed start page
  // The start page's notes: a writable hypertext box.
  auto* box = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(21));
  ASSERT_NE(box, nullptr);
  auto typed = [box] { return ReadBoxPlainText(*box); };
  const RECT area = box->GetScreenRect();
  const POINT inside = ToClientCoordinates({area.left + 4, area.top + 4});
  HWND window = app.GetWindow();
  const LPARAM at = MAKELPARAM(inside.x, inside.y);
  PostMessageA(window, WM_MOUSEMOVE, 0, at);
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(window, WM_LBUTTONUP, 0, at);
  // The click has only been posted so far. The pump hands it to the player and the update after it
  // lets the interface act, and only then is the focus checked.
  app.PumpMessages();
  app.Update(0.02f);
  ASSERT_EQ(g_InterfaceRoles.m_Focused, box);
  SendMessageA(window, WM_CHAR, 'h', 0);
  SendMessageA(window, WM_CHAR, 'i', 0);
  SendMessageA(window, WM_KEYDOWN, VK_LEFT, 0);
  SendMessageA(window, WM_CHAR, '!', 0);
  // "hi" is typed, the cursor key moves the caret back between the two letters, and the '!' goes
  // in there.
  EXPECT_EQ(typed(), "h!i");

  // Through the frame loop: a typist's characters and a cursor key queue up
  // during its first frame; the second frame shows them all, in their order.
  app.m_Updates.clear();
  std::vector<std::string> seen;
  app.m_EachFrame = [&] {
    // Runs before the player's own update, so each entry is the text as the pump left it. The
    // strings are copies, since the box is gone once the loop has shut the player down.
    seen.push_back(typed());
    if (app.m_Updates.size() == 1)
    {
      for (char c : std::string("hello"))
        PostMessageA(window, WM_CHAR, static_cast<WPARAM>(c), 0);
      PostMessageA(window, WM_KEYDOWN, VK_LEFT, 0);
      PostMessageA(window, WM_CHAR, '!', 0);
    }
  };
  app.SetFrameLimit(2);
  EXPECT_EQ(app.RunMainLoop(), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "h!i");
  // The caret stood behind the '!', so "hello" gives h!helloi, the cursor key steps back over the
  // 'o' and the last '!' goes in before it. A cursor key handled ahead of the characters would
  // give another text.
  EXPECT_EQ(seen[1], "h!hell!oi");
}
