// The sample from its file to its first game-view frame, in process: the
// player started over an offscreen window with the sample's interface, then
// the exported sample opened, started and drawn once (its dataset is read
// on the first open only), against reading the same game text alone (GAME::CreateFromText) in the same run. Then one 1024x768 frame
// of the running sample (interface, game update and world) against the world
// frame alone in the same rectangle. The counters give the times and ratios.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "app/player_app.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "tools/sample_game.h"
#include "tools/sample_interface.h"
#include "world/game_world.h"

namespace
{
double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The sample's interface and game written once into a folder of their own,
// the player started over them; null (said why) when that fails.
struct SAMPLE_PLAYER
{
    std::filesystem::path m_Folder;
    std::string m_GamePath;
    std::string m_GameText;
    std::unique_ptr<PLAYER_APP> m_App;
};

SAMPLE_PLAYER* Player()
{
    static SAMPLE_PLAYER* player = []() -> SAMPLE_PLAYER* {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        static SAMPLE_PLAYER made;
        made.m_Folder = std::filesystem::temp_directory_path() / ("varnel_first_light_" + std::to_string(::getpid()));
        std::filesystem::create_directories(made.m_Folder / "data");
        setenv("XDG_CONFIG_HOME", made.m_Folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", made.m_Folder.c_str(), 1);
        setenv("TMPDIR", made.m_Folder.c_str(), 1);
        // Boxes would wait for an answer nobody gives.
        SetMessageBoxHook([](const char* text, const char*, uint32_t type) {
            std::fprintf(stderr, "first_light: %s\n", text);
            return GetMessageBoxDefaultAnswer(type);
        });
        ConstructGlobalObjects();
        const std::string archive = (made.m_Folder / "interface.dat").string();
        const std::string asc = std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc";
        if (!WriteSampleInterface(archive.c_str(), asc.c_str()) ||
            !WriteSampleGame((made.m_Folder / "data").string().c_str()))
        {
            std::fprintf(stderr, "first_light: the sample could not be written\n");
            return nullptr;
        }
        // Opened as exported, with its dataset, so that the world has its textures.
        made.m_GamePath = (made.m_Folder / "SamplePackage.playvarnel").string();
        if (!WriteSamplePackage((made.m_Folder / "data").string().c_str(), made.m_GamePath.c_str()))
        {
            std::fprintf(stderr, "first_light: the sample package could not be written\n");
            return nullptr;
        }
        std::ifstream file(made.m_Folder / "data" / "Sample.playvarnel", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        made.m_GameText = text.str();
        // The graphics device the interface writer made is not the player's.
        DestroyGlobalRenderer();
        CreateGlobalRenderer();
        made.m_App = std::make_unique<PLAYER_APP>();
        if (!made.m_App->Initialise(nullptr, ("\"" + archive + "\"").c_str(), 1))
        {
            std::fprintf(stderr, "first_light: the player did not start\n");
            made.m_App.reset();
            return nullptr;
        }
        // After start-up, so that the player goes before the caches it made
        // while starting.
        std::atexit([] {
            made.m_App.reset();
            std::error_code error;
            std::filesystem::remove_all(made.m_Folder, error);
        });
        return &made;
    }();
    return player;
}

void BM_OpenAndStartSample(benchmark::State& state)
{
    SAMPLE_PLAYER* player = Player();
    if (!player)
    {
        state.SkipWithError("no sample player");
        return;
    }
    APP& app = *player->m_App;
    double openMs = 0.0, readMs = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const int opened = app.OpenGame(player->m_GamePath.c_str(), nullptr);
        app.Update(1.0f / 60.0f);
        openMs += MillisecondsSince(start);
        if (!opened || !app.GetCurrentGame() || !app.GetCurrentGame()->IsRunning())
        {
            state.SkipWithError("the sample did not open and start");
            return;
        }
        start = std::chrono::steady_clock::now();
        GAME* read = GAME::CreateFromText(nullptr, player->m_GameText.c_str());
        readMs += MillisecondsSince(start);
        if (read)
            read->Release();
        ++runs;
    }
    if (runs)
    {
        state.counters["open_ms"] = openMs / double(runs);
        state.counters["read_ms"] = readMs / double(runs);
        state.counters["open_per_read"] = readMs > 0.0 ? openMs / readMs : 0.0;
    }
}
BENCHMARK(BM_OpenAndStartSample)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RunningSampleFrame(benchmark::State& state)
{
    SAMPLE_PLAYER* player = Player();
    if (!player)
    {
        state.SkipWithError("no sample player");
        return;
    }
    APP& app = *player->m_App;
    if (!app.GetCurrentGame() && !app.OpenGame(player->m_GamePath.c_str(), nullptr))
    {
        state.SkipWithError("the sample did not open");
        return;
    }
    GAME_WORLD& world = app.GetGameWorld();
    const RECT rectangle = app.GetInterface().GetGamePlayingPane().GetPaneRect();
    if (!world.HasWorld() || !g_Renderer)
    {
        state.SkipWithError("the sample has no world");
        return;
    }
    constexpr int FRAMES = 20;
    double wholeMs = 0.0, worldMs = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; ++i)
            app.Update(1.0f / 60.0f);
        wholeMs += MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; ++i)
        {
            g_Renderer->BeginScene(1.0f / 60.0f);
            g_Renderer->Clear(0);
            world.Render(rectangle, 0);
            g_Renderer->EndScene();
            g_Renderer->Present();
        }
        worldMs += MillisecondsSince(start);
        ++runs;
    }
    if (runs)
    {
        state.counters["frame_ms"] = wholeMs / double(runs * FRAMES);
        state.counters["world_frame_ms"] = worldMs / double(runs * FRAMES);
        state.counters["frame_per_world"] = worldMs > 0.0 ? wholeMs / worldMs : 0.0;
        state.counters["width"] = g_Renderer->GetBackBufferWidth();
        state.counters["height"] = g_Renderer->GetBackBufferHeight();
    }
}
BENCHMARK(BM_RunningSampleFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
