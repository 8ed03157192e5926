#pragma once
// PLAYER_APP: the player program. It builds the argument text the application
// starts from (always windowed, with an interface file or the packaged game),
// keeps the window unstretched, shows and hides the system cursor with
// activation, and leaves full screen on Escape unless the game says otherwise.

#include "app/app.h"

class HYPERTEXTBOX_CONTROL;

// The "about" box, and the start page's box that shows the text beside the
// interface archive.
constexpr int32_t ID_HYPERTEXTBOX_ABOUT = 330;
constexpr int32_t ID_HYPERTEXTBOX_README = 157;
// The window's frame, drawn by interface elements: the corners, the top,
// left and right edges, and the bottom row's pieces beside its centre.
constexpr int32_t ID_FRAME_TOP_LEFT = 317;
constexpr int32_t ID_FRAME_TOP = 319;
constexpr int32_t ID_FRAME_TOP_RIGHT = 320;
constexpr int32_t ID_FRAME_LEFT = 321;
constexpr int32_t ID_FRAME_RIGHT = 322;
constexpr int32_t ID_FRAME_BOTTOM_LEFT = 323;
constexpr int32_t ID_FRAME_BOTTOM_LEFT_PIECE = 324;
constexpr int32_t ID_FRAME_BOTTOM_CENTRE = 325;
constexpr int32_t ID_FRAME_BOTTOM_RIGHT_PIECE = 326;
constexpr int32_t ID_FRAME_BOTTOM_RIGHT = 327;
// The layers over the view (start, loading, ready), sized with it.
constexpr int32_t ID_VIEW_LAYERS[] = {345, 346, 347};
// The file the start page's box shows, beside the interface archive: a
// Rich Text page (the box reads plain text and HTML there too).
constexpr const char* PLAYER_README_NAME = "readme.rtf";
// The interface archive the player looks for when none is named: in the
// current folder, else beside the executable.
constexpr const char* PLAYER_INTERFACE_NAME = "interface.dat";

class PLAYER_APP : public APP
{
public:
  PLAYER_APP();
  ~PLAYER_APP() override;

  void Close(const char* question) override;
  // The system cursor shows while the application is inactive; the window is
  // placed again on every activation request.
  int OnActivate(int state) override;
  int InitialiseOptions() override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  int Initialise(HINSTANCE instance, const char* commandLine, int withWindow) override;
  int HandleGameEnd() override;
  // Opens the last game file again (started when the game says so).
  int ResetAndStartGame() override;
  void GetClientArea(RECT* area) override;
  void GetViewArea(RECT* area) override;
  int ResizeWindow(int width, int height) override;
  int OnResize(int width, int height, int force) override;
  SIZE AddFrameSize(SIZE size) override;
  int ToggleFullScreen() override;
  // Shows or hides every piece of the window's frame.
  void ShowFrame(int show);

  // The argument text of a command line: the command line, " -windowed", and
  // the interface file or the packaged executable unless a ".dat" is named.
  std::string BuildArgumentText(const char* commandLine) const;

  // The "about" box while the interface has one, or null. Looked up, not
  // kept: the interface's shutdown destroys it.
  static HYPERTEXTBOX_CONTROL* GetAboutBox();
  // Where the start page's text is read from: PLAYER_README_NAME in the
  // folder of the interface archive's name (the current folder without one).
  static std::string GetReadmePath(const std::string& archiveName);

protected:
  // The interface as every application has it; then the "about" box is set
  // up read-only without focus and shown "about.html" from the interface's
  // files, and the start page's box shows the readme from disk. Neither box
  // nor file is required.
  int InitialiseInterface() override;

private:
  // Why no interface could start when no archive was found: the file looked
  // for, where, and how to give one.
  std::string DescribeMissingInterface() const;

  // Sizes the frame's pieces around a window of this size, each keeping
  // its thickness, and answers the view they leave inside.
  SIZE LayOutFrame(int width, int height);

  // The full-screen state seen by the last resize.
  bool m_ResizedFullScreen = false;
  // The ".dat" argument the user named; empty when the player chose its own.
  std::string m_NamedInterface;
};
