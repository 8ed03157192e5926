#pragma once
// Driving the real player in the test's own process: starting it headless,
// running its frames and posting mouse messages to its window.
#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "app/player_app.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "ui/interface_input.h"
#include "world/game_world.h"

// The renderer and the video layer ready for a player in this process.
inline void PrepareInProcessPlayer()
{
  if (!g_Renderer)
    CreateGlobalRenderer();
  if (StartPlatformVideo())
    SDL_GL_LoadLibrary(nullptr);
}

// A new player started in `app`; false when it did not start.
inline bool StartPlayerApp(std::unique_ptr<PLAYER_APP>& app)
{
  PrepareInProcessPlayer();
  app = std::make_unique<PLAYER_APP>();
  return app->Initialise(nullptr, "", 1) == 1;
}

// `app` started on the game at `game` with the further command-line
// `options`, and played until its world stands; false when it did not start
// or no world came within 20 frames.
inline bool StartGameInPlayer(PLAYER_APP& app, const std::string& game, const char* options)
{
  const std::string commandLine = "\"" + game + "\" " + options;
  if (app.Initialise(nullptr, commandLine.c_str(), 1) != 1)
    return false;
  for (int i = 0; i < 20 && !app.GetGameWorld().HasWorld(); ++i)
    app.Update(0.02f);
  return app.GetGameWorld().HasWorld();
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
