// A packaged game from anywhere (the archive with the game text, its dataset
// and the files it carries) opened the way the player opens the game named on
// its command line, started, and played a few frames, then closed as opening
// another game closes it. Nothing a package holds may crash the player or
// make it loop.
//
// The player runs headless in this process, started once on the sample's
// interface archive, which the sample's own writers put in a scratch folder
// that becomes the current folder (and the home of the player's settings).
// Each input is written there as a package before it is opened; the games
// follow one another in the one player, as games a player opens in turn do.
// The fixture game_that_cannot_start_after_another.playvarnel is a game whose
// world cannot be built: opened after a game that played, the game page it
// leaves shown read the first player's deleted statistics.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/player_app.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "tools/sample_interface.h"
#include "ui/player_display.h"

namespace
{
constexpr int PLAYED_FRAMES = 4;
constexpr float FRAME_SECONDS = 0.05f;

// The player with what opening a second game does to the first within reach.
class FUZZ_PLAYER : public PLAYER_APP
{
public:
  // Starts the game just opened unless it started itself.
  void PlayOpenedGame()
  {
    GAME* game = GetCurrentGame();
    if (game && m_Interface.GetPlayerDisplay()->GetPage() != PLAYER_DISPLAY::PAGE_GAME)
      StartGame(game);
  }
  // The game and its package let go, as the next open lets them go.
  void CloseGame()
  {
    ReleaseGames();
    AbandonGamePackage();
  }
};

// The scratch folder, removed at exit: a plain character block, so that the
// clean-up never meets a destroyed string.
char g_Folder[4096];
// The player, shut down at exit before the objects it was started with are
// destroyed (the stock objects' meshes leave the mesh cache as they go).
FUZZ_PLAYER* g_Player = nullptr;

void ClosePlayer()
{
  delete g_Player;
  g_Player = nullptr;
}

void RemoveFolder()
{
  std::error_code error;
  std::filesystem::remove_all(g_Folder, error);
}

class PLAYER_SETUP
{
public:
  PLAYER_SETUP()
  {
    // Headless: the offscreen video layer and no sound device, unless the
    // run says otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const char* base = std::getenv("TMPDIR");
    std::snprintf(g_Folder, sizeof g_Folder, "%s/packaged_game_XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(g_Folder))
      return;
    std::atexit(RemoveFolder);
    // The player keeps its settings under the folder too.
    setenv("XDG_CONFIG_HOME", g_Folder, 1);
    setenv("XDG_DATA_HOME", g_Folder, 1);
    const std::filesystem::path folder(g_Folder);
    m_Package = (folder / "Input.playvarnel").string();
    const std::string asc = std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc";
    if (!WriteSampleInterface((folder / PLAYER_INTERFACE_NAME).string().c_str(), asc.c_str()) ||
        chdir(g_Folder) != 0)
      return;
    if (!g_Renderer)
      CreateGlobalRenderer();
    StartPlatformVideo();
    // One player for the whole run: its window and device are the process's
    // own, and starting it is the dear part.
    g_Player = new FUZZ_PLAYER();
    m_Ready = g_Player->Initialise(nullptr, "", 1) == 1;
    std::atexit(ClosePlayer);
  }

  bool IsReady() const { return m_Ready; }

  void Play(const uint8_t* data, size_t size)
  {
    std::FILE* file = std::fopen(m_Package.c_str(), "wb");
    if (!file)
      return;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
      return;
    if (g_Player->OpenGame(m_Package.c_str(), nullptr))
    {
      g_Player->PlayOpenedGame();
      for (int frame = 0; frame < PLAYED_FRAMES && g_Player->GetWindow(); ++frame)
      {
        g_Player->PumpMessages();
        g_Player->Update(FRAME_SECONDS);
      }
    }
    g_Player->CloseGame();
  }

private:
  std::string m_Package;
  bool m_Ready = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = [] {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    return true;
  }();
  (void)quiet;
  static PLAYER_SETUP player;
  if (!player.IsReady())
    __builtin_trap();
  player.Play(data, size);
  return 0;
}
