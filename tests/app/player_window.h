#pragma once
// Driving the real player in the test's own process: starting it headless,
// running its frames and posting mouse messages to its window.
#include <SDL2/SDL.h>

#include <memory>

#include "app/player_app.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "ui/interface_input.h"

// A new player started in `app`; false when it did not start.
inline bool StartPlayerApp(std::unique_ptr<PLAYER_APP>& app)
{
  if (!g_Renderer)
    CreateGlobalRenderer();
  if (StartPlatformVideo())
    SDL_GL_LoadLibrary(nullptr);
  app = std::make_unique<PLAYER_APP>();
  return app->Initialise(nullptr, "", 1) == 1;
}

// Every waiting message through the window procedure, then one frame.
inline void RunPlayerFrame(PLAYER_APP& app)
{
  for (int i = 0; i < 16 && app.GetWindow(); ++i)
    app.PumpMessages();
  if (app.GetWindow())
    app.Update(0.02f);
}

// A mouse message at an interface point.
inline void PostPlayerMouse(PLAYER_APP& app, UINT message, POINT at)
{
  const POINT client = ToClientCoordinates(at);
  PostMessageA(app.GetWindow(), message, 0, MAKELPARAM(client.x, client.y));
}
