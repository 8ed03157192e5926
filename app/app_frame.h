#pragma once
// APP_FRAME: the engine's generic application, the one object every subsystem
// reaches through g_AppFrame. It owns the main window with its class and
// procedure, the message pump and the frame loop, the options, the message
// boxes of the whole system (captioned from the title and version kept here),
// the command line and the temporary folder.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_options.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/pointer_array.h"
#include "platform/window/message_box.h"
#include "platform/window/message_queue.h"
#include "platform/window/window_class.h"

// Told of the audio mixer's two notifications.
class MIXER_LISTENER
{
public:
  virtual ~MIXER_LISTENER() = default;
  virtual int OnMixerMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class APP_FRAME
{
public:
  // Bits of the flags word.
  enum : uint32_t
  {
    FLAG_RUNNING = 0x1,             // start-up succeeded; the window procedure forwards messages
    FLAG_ACTIVE = 0x2,              // frames are updated and drawn
    FLAG_STARTED_FULL_SCREEN = 0x4, // start-up chose full screen
  };
  // The longest frame the loop hands on, in milliseconds.
  static constexpr uint32_t FRAME_TIME_CEILING = 200;

  // Sets the global frame pointer; the destructor clears it.
  APP_FRAME();
  virtual ~APP_FRAME();
  APP_FRAME(const APP_FRAME&) = delete;
  APP_FRAME& operator=(const APP_FRAME&) = delete;

  // Keeps the text as the command line and takes the executable's path from
  // the system. Always succeeds.
  virtual int SetCommandLine(HINSTANCE instance, const char* text);
  // Asks the question first when there is one (the answer is not used), then
  // destroys the main window.
  virtual void Close(const char* question);
  // Activates (state non-zero) or deactivates the application; 0 when the
  // state does not change or the renderer cannot be reset.
  virtual int OnActivate(int state);
  // One frame's work, with the frame time in seconds. The application above
  // gives it; the bare frame does nothing.
  virtual int Update(float seconds);
  // Reads the executable's file version into the version text; 1 on success.
  virtual int GetVersion();
  // The defaults, then the command line's switches; fails only when the
  // defaults fail.
  virtual int InitialiseOptions();
  // The temporary-folder reader and writer on a folder (null: the system's
  // temporary folder). 1 when both are there.
  virtual int SetTempFolder(const char* folder);
  // The mixer's notifications go to every mixer listener. Non-zero when the
  // message was handled.
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Registers the window class (at once 1 when the class is known already).
  int RegisterWindowClass(const char* className, HICON icon);
  // Creates and shows the main window, windowed or full screen by the options.
  int CreateMainWindow(const char* className);
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Dispatches every pending mouse and keyboard message and at most one other;
  // 0 when the loop must end (no window, or WM_QUIT).
  int PumpMessages();
  // The frame loop; returns 0 when the window is gone. While inactive it
  // sleeps until the next message.
  int RunMainLoop();
  // The time in milliseconds the frame loop reads once before the first frame
  // and once at the start of each frame: the timer, unless an unattended run
  // steps its own clock.
  virtual uint32_t ReadFrameClock();
  // After the last frame the frame limit allows, before the window closes.
  virtual void OnFrameLimitReached() {}
  void Minimise();
  // Mode 0 releases the mouse, 1 or 2 capture it for the main window (only on
  // a change of mode); the two values are kept for the interface.
  void SetMouseCapture(int mode, int value1, int value2);
  void AddMixerListener(MIXER_LISTENER* listener);
  void RemoveMixerListener(MIXER_LISTENER* listener);

  // The message boxes of the whole system, owned by the main window and
  // captioned from the frame's title and version (usable with no frame at all).
  // Each answers the button pressed.
  static int MessageBoxV(const char* format, uint32_t type, va_list args);
  // An error box (MB_ICONERROR).
  static int ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // A box of the caller's type, for questions such as MB_YESNO.
  static int ShowMessage(const char* format, uint32_t type, ...) __attribute__((format(printf, 1, 3)));

  // The caption of the boxes: "Halvern Application" with no title (or no
  // frame), "title - version", or the title alone without a version.
  static std::string GetMessageCaption();

  void SetTitle(const char* title) { m_Title = title ? title : ""; }
  const std::string& GetTitle() const { return m_Title; }
  const std::string& GetVersionText() const { return m_Version; }
  // The main window; null before it exists and after it is destroyed.
  HWND GetWindow() const { return m_Window; }
  void SetWindow(HWND window) { m_Window = window; }
  HINSTANCE GetInstance() const { return m_Instance; }
  uint32_t GetFlags() const { return m_Flags; }
  bool IsRunning() const { return (m_Flags & FLAG_RUNNING) != 0; }
  bool IsActive() const { return (m_Flags & FLAG_ACTIVE) != 0; }
  int GetStepCounter() const { return m_StepCounter; }
  const std::string& GetCommandLine() const { return m_CommandLine; }
  const std::string& GetExecutablePath() const { return m_ExecutablePath; }
  APP_OPTIONS& GetOptions() { return m_Options; }
  uint32_t GetFrameTime() const { return m_FrameTime; }
  DWORD GetWindowStyle() const { return m_WindowStyle; }
  bool IsMinimised() const { return m_Minimised != 0; }
  int GetCaptureMode() const { return m_CaptureMode; }
  // The two values stored with the capture (the interface's mouse position).
  int GetCaptureValue(int index) const { return (index == 0 || index == 1) ? m_CaptureValues[index] : 0; }
  FILEREADER_FOLDER* GetTempReader() const { return m_TempReader.get(); }
  FILEWRITER_DISK* GetTempWriter() const { return m_TempWriter.get(); }
  // After this many frames (0: no limit) the loop closes the main window, so
  // that the player can run unattended for a set time.
  void SetFrameLimit(uint32_t frames) { m_FrameLimit = frames; }
  // The turns the frame loop has taken, active or not.
  uint32_t GetLoopTurns() const { return m_LoopTurns; }

protected:
  POINTER_ARRAY<MIXER_LISTENER> m_MixerListeners;
  uint32_t m_Flags = 0;
  int32_t m_StepCounter = 0;
  HWND m_Window = nullptr;
  WNDCLASSEXA m_WindowClass = {};
  HINSTANCE m_Instance = nullptr;
  std::string m_CommandLine;
  std::string m_ExecutablePath;
  std::string m_Title;
  std::string m_Version;
  uint32_t m_LastTick = 0;
  uint32_t m_FrameTime = 0;
  APP_OPTIONS m_Options;
  int32_t m_CaptureMode = 0;
  int32_t m_CaptureValues[2] = {0, 0};
  DWORD m_WindowStyle = 0;
  int32_t m_Minimised = 0;
  std::unique_ptr<FILEREADER_FOLDER> m_TempReader;
  std::unique_ptr<FILEWRITER_DISK> m_TempWriter;
  uint32_t m_FrameLimit = 0;
  uint32_t m_LoopTurns = 0;
};

// The one application frame; null while none exists.
extern APP_FRAME* g_AppFrame;

// A box without owner, captioned with the product name and file version.
int MessageBoxWithProduct(const char* format, uint32_t type, ...) __attribute__((format(printf, 1, 3)));
// Copies (std::free) of the executable's file version and product name; null when absent.
char* GetFileVersionString();
char* GetProductNameString();
