#pragma once
// APP: the game-playing application of the engine, derived from the frame.
// It starts up in counted steps, each with its own failure message, and shuts
// down by the same counter in reverse; it places the main window for windowed
// and full-screen play, answers the keys, creates the renderer, and runs each
// frame's update and drawing. One instance, reached through g_App.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_frame.h"
#include "platform/window/instance_lock.h"
#include "platform/window/virtual_keys.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"
#include "game/dataset.h"

class AUDIO_MANAGER;
class FILEREADER;
class FILEREADER_ZIP;

class GAME;
class TEXTURE;

class APP : public APP_FRAME, public DATASET_LISTENER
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
  // packaged executable, else the first other argument that is neither a
  // switch nor a ".dat" file (a file the user named is opened, and its
  // failure told, rather than passed over); addresses as given. Empty for
  // none.
  std::string ChooseStartGame(const char* text) const;
  // The game and interface file that start-up found (the interface and the
  // game road open them).
  const std::string& GetInterfaceSourceName() const { return m_InterfaceSourceName; }
  const std::string& GetStartGameName() const { return m_StartGameName; }
  bool WasOtherCopyRunning() const { return m_OtherCopyRunning; }
  // The user answered No to running a second copy: start-up ended by choice.
  bool WasSecondCopyDeclined() const { return m_SecondCopyDeclined; }
  // The game named on the command line could not be opened (the user was
  // told why), and no game has been opened since: a run that ends so did not
  // do what it was asked.
  bool HasStartGameFailed() const { return m_StartGameFailed; }

  // Loads the stock objects (app/stock_objects.h) from the interface's
  // files; 0 when one is missing (reported, the others still loaded).
  static int LoadStockObjects(FILEREADER* interfaceSource);
  // The application's 2D interface.
  INTERFACE_2D& GetInterface() { return m_Interface; }
  // The sound device made by start-up (null before and after; also reached
  // through audio/audio_services.h).
  AUDIO_MANAGER* GetAudioManager() const { return m_AudioManager.get(); }
  // The one game world.
  GAME_WORLD& GetGameWorld() { return m_GameWorld; }

  // ---- opening games ----
  // The game file a game carries inside a package, and the name of the
  // maker's automatic save, which never becomes the game path.
  static constexpr const char* PACKAGED_GAME_FILE = "Test.varnel";
  static constexpr const char* AUTOSAVE_GAME_NAME = "MakerAutoSave.Varnel";
  // Opens a game: a plain file, a file that starts as a ZIP archive, an
  // executable carrying appended data, a web folder, or (with a reader) a file
  // of that source. The new game is read whole before the old one goes; any
  // failure, or a quit meanwhile, answers 0, keeps what was open and (except
  // for the quit) reports the file and the problem.
  int OpenGame(const char* name, FILEREADER* reader);
  // Opens the game named on the command line; names longer than a game path
  // are refused with a message.
  int OpenStartGame();
  // A new game read from a game text becomes the current one and starts; the
  // loaded game stays. 0 (reported) when the text is no game.
  int InstantiateGame(const char* text);
  DATASET& GetDataset() { return m_Dataset; }
  GAME* GetCurrentGame() const { return m_CurrentGame; }
  GAME* GetLoadedGame() const { return m_LoadedGame; }
  // The loading-screen thread: it only waits and never draws, since the
  // drawing context belongs to the main thread.
  void StartLoadingThread();
  void StopLoadingThread();
  bool IsLoadingThreadRunning() const { return m_LoadingThread.joinable(); }
  // Draws the loading picture once (main thread only); nothing without one.
  void DrawLoadingPicture();
  void ReleaseLoadingPicture();
  void OnDatasetProgress(DATASET* dataset) override;
  // Appends the stock object files missing from `names` (each with the
  // dataset's reader in `sources`), then the textures of the stock objects.
  void CollectStockObjectFiles(FILE_LIST& names, POINTER_ARRAY<FILEREADER>& sources);

  // ---- playing games ----
  // Shows the game page, builds the world when none is loaded, starts the
  // game's rules, puts its objects in the world and fades the view in from
  // black (at once with "devmode"). 0 (reported) when the world cannot be
  // built or inhabited.
  int StartGame(GAME* game);
  int RestartGame();
  // Ends the running game: the interface leaves its mode and shows the start
  // page, and the loaded game becomes the current one again.
  int ResetGame();
  virtual int ResetAndStartGame();
  // The world of the game (null: the current one), built on the interface's
  // tile map unless one is loaded.
  int BuildWorldIfNeeded(GAME* game);
  // Places the game's locations on the tile map and its widgets on the
  // widget grid; each one that does not fit is reported and the rest are
  // still placed. The number placed.
  int FitLocationsIntoTileMap(GAME* game);
  int FitWidgetsIntoGrid(GAME* game);
  // The open dialog for games; the chosen game is opened.
  int ShowOpenGameDialog();
  // An open dialog for any file; the chosen path, or "" when cancelled.
  std::string ShowFileDialog(const char* initialName, const char* filter, const char* defaultExtension);
  // The interface drawn into an off-screen texture of the back buffer's
  // size; null (reported) when the texture cannot be made or drawn into.
  std::unique_ptr<TEXTURE> CreateScreenshotTarget();
  // Asks for a file and saves a screenshot there as JPEG; 1 when saved.
  int SaveScreenshot();
  // Saves a screenshot to the path as JPEG without asking; 1 when saved.
  int SaveScreenshotTo(const char* path);
  int CopyScreenshotToClipboard();
  // Pauses or resumes the running game.
  void TogglePause();
  // Shows the current game's trigger shapes, or hides them again.
  void ToggleTriggerShapes();
  // Every character of the current game falls silent; nothing without one.
  void StopCharactersSpeaking();
  // The pathfinder's next debug view; nothing without a current game.
  void CyclePathDebugView();
  // On the game page: with Shift the player is placed again where it
  // stands; otherwise its movement mode steps 0x30, 0x130, 0xC3, 0x42 and
  // any other word back to 0x30.
  void StepPlayerMode();
  // The "devmode" option: the game's maker, not a learner, is at the keys.
  bool IsDevelopmentMode() const;
  // The keys of the maker's views and switches (Page Up and Down, Home, F1,
  // F3, F4, F5, F7, F8, F11), taken only in development mode; true when taken.
  bool HandleDevelopmentKey(uint32_t key);
  // The proposed name of a screenshot: the game's name as ".jpg", or
  // "Untitled.jpg" without a game.
  std::string GetScreenshotName() const;
  // Copies the top level of one texture into another's, row by row within
  // each one's pitch, as far as both reach; false when either cannot be locked.
  static bool CopySurfaceRect(TEXTURE* source, TEXTURE* destination);
  // Where the last frame of a run with a frame limit is saved as a
  // screenshot (empty: nowhere).
  void SetLastFramePath(const std::string& path) { m_LastFramePath = path; }
  void OnFrameLimitReached() override;
  // One location or widget to place on a grid: its palette tile, the cell
  // (-1: none), quarter turns, and for widgets the grid position and the
  // size in cells it grows to.
  struct TILE_FIT_ITEM
  {
    std::string m_Name;
    int m_PaletteIndex = -1;
    int m_Cell = -1;
    int m_Rotation = 0;
    int m_Column = 0, m_Row = 0;
    int m_Width = 0, m_Height = 0;
  };
  // Places the items in order, each failure reported by its index; the
  // number placed.
  static int PlaceFitItems(TILE_MAP& map, const std::vector<TILE_FIT_ITEM>& items, bool widgets);

  // The failure message of a start-up step (null for numbers without a step).
  static const char* GetStartupMessage(int counter);
  // The index of a key in the interface's key table (0: not there). Page Up,
  // Page Down and Home are taken by the application first.
  static int FindInterfaceKey(uint32_t virtualKey);
  // Whether a game name is a web address: it begins with "http:" or "www."
  // (without regard to case).
  static bool IsWebAddress(const char* name);

protected:
  // The view the interface is laid out for.
  static constexpr int VIEW_WIDTH = 1024;
  static constexpr int VIEW_HEIGHT = 768;

  // One step of start-up by its counter; 0 when it failed. Numbers without a
  // step in the player pass.
  virtual int RunStartupStep(int counter, int withWindow);
  // Releases what one step made.
  virtual void ReleaseStartupStep(int counter, int withWindow);
  // Why the running step fails, in the user's words: it follows the step's
  // message in place of the platform's account. Cleared before each step.
  void SetStartupFailureReason(std::string reason) { m_StartupFailureReason = std::move(reason); }
  // Start-up step 15: the interface, then the stock objects from its files;
  // both always run, and the step succeeds only when both do.
  virtual int InitialiseInterface();
  // Start-up step 11: the sound device, or a manager without one; fails only
  // when the manager cannot be made.
  int CreateAudioManager();
  void DeleteAudioManager();
  // The packaged executable named in a text: an argument ending in ".exe", or
  // this executable when the text names it and it carries appended data.
  std::string FindPackagedArgument(const char* text) const;
  // Formats a file argument: an address as given, else the part after any
  // "://" as a path.
  static std::string FormatGameArgument(const std::string& argument);

  int32_t m_QuitRequested = 0;
  std::unique_ptr<AUDIO_MANAGER> m_AudioManager;
  INTERFACE_2D m_Interface{this};
  // The dataset and the world the games are built in join here with the game
  // model and world subsystems.
  GAME_WORLD m_GameWorld;
  DATASET m_Dataset;
  // The loaded and the current game: one counted reference each (often to
  // the same game).
  GAME* m_LoadedGame = nullptr;
  GAME* m_CurrentGame = nullptr;
  // What F8 next hands the current game's triggers (1 shows their shapes).
  int32_t m_TriggerShapeSwitch = 1;
  std::string m_LastFramePath;
  // The package member this application added to the interface's file
  // sources for the open game (owned by them); the interface's own archive
  // is never it.
  FILEREADER* m_GameArchiveMember = nullptr;
  // Takes the current game out of the world, unloads the world and releases
  // both games.
  void ReleaseGames();
  // Opens a package by name (its game found first), then lets the open game
  // go and loads the dataset from it; 0 (reported unless quitting) on failure.
  int LoadGamePackage(const char* name);
  // Lets the open game go and loads the dataset from `name`: a package, which
  // then joins the interface's file sources, or a data folder in disk mode.
  // 0 when it yields nothing (the caller tells the user).
  int ReplaceDataset(const char* name, std::unique_ptr<FILEREADER_ZIP> package);
  // Forgets a package loaded by an open that then failed.
  void AbandonGamePackage();
  void AddListenerOnce();
  // Asked at each point where opening a game may stop: the quit flag.
  virtual bool ShouldStopOpening() { return m_QuitRequested != 0; }
  std::string m_NextGameName;
  uint8_t m_StartPending = 0;
  char m_StatusMessage[STATUS_MESSAGE_SIZE] = {};
  float m_StatusTime = 0.0f;
  std::string m_LastGameName;
  TEXTURE* m_LoadingPicture = nullptr;
  std::thread m_LoadingThread;
  // Raised by the main thread to end the loading-screen thread, which waits
  // on the condition so that it ends at once rather than at its next turn.
  std::atomic<int32_t> m_LoadingStop{0};
  std::mutex m_LoadingLock;
  std::condition_variable m_LoadingWake;

  INSTANCE_LOCK m_InstanceLock;
  bool m_OtherCopyRunning = false;
  bool m_SecondCopyDeclined = false;
  bool m_StartGameFailed = false;
  std::string m_StartupFailureReason;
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
