#pragma once
// PLAYER_APP: the player program. It builds the argument text the application
// starts from (always windowed, with an interface file or the packaged game),
// keeps the window unstretched, shows and hides the system cursor with
// activation, and leaves full screen on Escape unless the game says otherwise.

#include "app/app.h"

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

  // The argument text of a command line: the command line, " -windowed", and
  // the interface file or the packaged executable unless a ".dat" is named.
  std::string BuildArgumentText(const char* commandLine) const;

private:
  // The size and full-screen state seen by the last resize.
  bool m_ResizedFullScreen = false;
  // The "about" box (interface element 330) joins here with the interface.
};
