#pragma once
// APP: the game-playing application of the engine, derived from the frame.
// It starts up in counted steps, each with its own failure message, and shuts
// down by the same counter in reverse; it places the main window for windowed
// and full-screen play, answers the keys, creates the renderer, and runs each
// frame's update and drawing. One instance, reached through g_App.

#include <cstdint>
#include <string>

#include "app/app_frame.h"
#include "platform/window/instance_lock.h"
#include "platform/window/virtual_keys.h"
#include "ui/interface_2d.h"

class FILEREADER;

class APP : public APP_FRAME
{
public:
  // The counter's value once every step of start-up has run.
  static constexpr int STARTUP_COMPLETE = 17;
  // Room of the status message (at most STATUS_MESSAGE_MAX characters are copied).
  static constexpr int STATUS_MESSAGE_SIZE = 772;
  static constexpr int STATUS_MESSAGE_MAX = 770;

  APP();
  ~APP() override;

  int Update(float seconds) override;
  int InitialiseOptions() override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Starts the application from the argument text; 0 when a step failed (its
  // message shown) or the user declined to run a second copy.
  virtual int Initialise(HINSTANCE instance, const char* text, int withWindow);
  // The reaction to Escape and to the end of a game.
  virtual int HandleGameEnd();
  // Full screen, or no window: 0, 0, 1024, 768; else the window's client area.
  virtual void GetClientArea(RECT* area);
  virtual void GetViewArea(RECT* area);
  virtual int ResizeWindow(int width, int height);
  virtual int OnResize(int width, int height, int force);
  virtual SIZE AddFrameSize(SIZE size);
  // Flips the renderer's full-screen flag and places the window again.
  virtual int ToggleFullScreen();
  // Full screen (or a screen at most 1024 wide): the whole screen; otherwise
  // the 1024 x 768 view centred.
  virtual int PlaceWindow();
  virtual int SwitchFullScreen();

  // Reads "autosave" as a number of seconds; always 1.
  int InitialiseAutoSave();
  int IsQuitRequested() const { return m_QuitRequested; }
  // Ends start-up (and long loads) at their next check.
  void RequestQuit() { m_QuitRequested = 1; }
  // Copies at most STATUS_MESSAGE_MAX characters and shows them for `seconds`.
  void SetStatusMessage(const char* text, float seconds);
  // The message while its time lasts, else null.
  const char* GetStatusMessage() const;
  // The game named by a rule's "Load Game" (null clears it).
  void SetNextGame(const char* name);
  const std::string& GetNextGame() const { return m_NextGameName; }
  void RequestRestart() { m_StartPending = 1; }
  bool IsRestartPending() const { return m_StartPending != 0; }
  // Releases what start-up made, highest step first; runs once, since it
  // leaves the counter at 0.
  void Shutdown(int withWindow);
  // Start-up step 9: the renderer in the window mode of the options. With no
  // readers given, three web readers are made for it (the renderer keeps them).
  int InitialiseRenderer(FILEREADER** readers);
  // The frame's drawing: begin, clear, end, present; a failed begin or present
  // resets the device.
  int Render(float seconds);
  int UpdateGame(float seconds);
  // The game path of a new game: "loadsavepath" or the start folder's "My
  // Playvarnels", then "\Untitled.playvarnel".
  void GetDefaultSavePath();
  // The folder part of the game path (with its separator), or "".
  const char* GetLastGameFolder();

  // The source that start-up step 2 chooses for the interface from the
  // argument text: a ".dat" argument (only when the file exists), else a
  // ".playvarnel" argument (addresses as given, else its path), else the
  // packaged executable. Empty for none.
  std::string ChooseInterfaceSource(const char* text) const;
  // The game named by the argument text: a ".playvarnel" argument, else the
  // packaged executable; addresses as given. Empty for none.
  std::string ChooseStartGame(const char* text) const;
  // The game and interface file that start-up found (the interface and the
  // game road open them).
  const std::string& GetInterfaceSourceName() const { return m_InterfaceSourceName; }
  const std::string& GetStartGameName() const { return m_StartGameName; }
  bool WasOtherCopyRunning() const { return m_OtherCopyRunning; }
  // The user answered No to running a second copy: start-up ended by choice.
  bool WasSecondCopyDeclined() const { return m_SecondCopyDeclined; }

  // Loads the stock objects (app/stock_objects.h) from the interface's
  // files; 0 when one is missing (reported, the others still loaded).
  static int LoadStockObjects(FILEREADER* interfaceSource);
  // The application's 2D interface.
  INTERFACE_2D& GetInterface() { return m_Interface; }

  // The failure message of a start-up step (null for numbers without a step).
  static const char* GetStartupMessage(int counter);
  // The index of a key in the interface's key table (0: not there). Page Up,
  // Page Down and Home are taken by the application first.
  static int FindInterfaceKey(uint32_t virtualKey);
  // Whether a game name is a web address: it begins with "http:" or "www."
  // (without regard to case).
  static bool IsWebAddress(const char* name);

protected:
  // One step of start-up by its counter; 0 when it failed. Numbers without a
  // step in the player pass.
  virtual int RunStartupStep(int counter, int withWindow);
  // Releases what one step made.
  virtual void ReleaseStartupStep(int counter, int withWindow);
  // Start-up step 15: the interface, then the stock objects from its files;
  // both always run, and the step succeeds only when both do.
  virtual int InitialiseInterface();
  // The packaged executable named in a text: an argument ending in ".exe", or
  // this executable when the text names it and it carries appended data.
  std::string FindPackagedArgument(const char* text) const;
  // Formats a file argument: an address as given, else the part after any
  // "://" as a path.
  static std::string FormatGameArgument(const std::string& argument);

  int32_t m_QuitRequested = 0;
  INTERFACE_2D m_Interface{this};
  // The dataset and the world the games are built in join here with the game
  // model and world subsystems.
  // The loaded and the current game join here with the game model.
  std::string m_NextGameName;
  uint8_t m_StartPending = 0;
  char m_StatusMessage[STATUS_MESSAGE_SIZE] = {};
  float m_StatusTime = 0.0f;
  std::string m_LastGameName;
  // The loading picture joins here with the loading screen.

  INSTANCE_LOCK m_InstanceLock;
  bool m_OtherCopyRunning = false;
  bool m_SecondCopyDeclined = false;
  bool m_TimerPeriodBegun = false;
  std::string m_InterfaceSourceName;
  std::string m_StartGameName;
  int32_t m_AutoSaveSeconds = 0;
};

// The one application; null while none exists.
extern APP* g_App;
// The current folder at start-up.
extern std::string g_StartFolder;
// The path of the current or default game file; the file dialogs start there.
constexpr int GAME_PATH_SIZE = 260;
extern char g_GamePath[GAME_PATH_SIZE];

// The window class of the main window (and the name of the single-instance lock).
inline constexpr const char* MAIN_WINDOW_CLASS = "VarnelPlayerClass";
