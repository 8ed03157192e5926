// The sample game's page at 1024x768 on the offscreen device, drawn as the
// player draws a frame (begin, clear, the interface with the game view in
// its display pane, end, present):
// - GamePageFrameWithHud: the whole frame, the world under the HUD (status
//   display, inventory strip, map with its visited fog, compass, and the
//   speech panel the guide's greeting opens) and the game's widgets;
// - GamePageFrameWorldOnly: the same frame with the page's screens hidden
//   and the widgets out, so that only the world is drawn;
// - GamePageHudOverWorld: both in turn in one run, for their ratio. The goal
//   is the whole frame within 1.25 times the world alone.
// The sample is written by make-sample (beside this program's folder, in
// bin/) and opened by the player as exported. Every iteration draws a fixed
// number of frames and nothing waits for input.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/player_app.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "world/game_world.h"

extern char** environ;

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
// Frames drawn per iteration.
constexpr int FRAMES = 10;
// Updates between the start and the first measured frame: the first frames
// make the shaders, textures and fonts the page needs, and reveal the map.
constexpr int WARM_UP_UPDATES = 30;

// The player over the sample's interface with the exported sample running;
// m_Problem says why not.
struct SAMPLE_PAGE
{
    std::filesystem::path m_Folder;
    std::unique_ptr<PLAYER_APP> m_App;
    std::string m_Problem;
};

bool RunMakeSample(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string program = (self.parent_path().parent_path() / "bin" / "make-sample").string();
    std::vector<std::string> texts = {program, folder.string()};
    std::vector<char*> argv = {texts[0].data(), texts[1].data(), nullptr};
    pid_t child = 0;
    int status = 0;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SAMPLE_PAGE& SamplePage()
{
    static SAMPLE_PAGE made;
    static const bool once = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        made.m_Folder = std::filesystem::temp_directory_path() / ("varnel_gpi_frame_" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(made.m_Folder, error);
        // The player's settings and temporary files stay in the run's folder.
        setenv("XDG_CONFIG_HOME", made.m_Folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", made.m_Folder.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made.m_Folder, ignored);
        });
        const std::filesystem::path archive = made.m_Folder / "interface.dat";
        const std::filesystem::path package = made.m_Folder / "SamplePackage.playvarnel";
        if (!RunMakeSample(made.m_Folder) || !std::filesystem::exists(archive) || !std::filesystem::exists(package))
        {
            made.m_Problem = "make-sample could not write the sample";
            return false;
        }
        setenv("TMPDIR", made.m_Folder.c_str(), 1);
        // Boxes would wait for an answer nobody gives.
        SetMessageBoxHook([](const char* text, const char*, uint32_t type) {
            std::fprintf(stderr, "gpi_frame: %s\n", text ? text : "");
            return GetMessageBoxDefaultAnswer(type);
        });
        ConstructGlobalObjects();
        CreateGlobalRenderer();
        // The player's argument text: the interface archive, quoted.
        std::string commandLine = "\"";
        commandLine += archive.string();
        commandLine += '"';
        made.m_App = std::make_unique<PLAYER_APP>();
        if (!made.m_App->Initialise(nullptr, commandLine.c_str(), 1))
        {
            made.m_App.reset();
            made.m_Problem = "the player did not start";
            return false;
        }
        APP& app = *made.m_App;
        if (!app.OpenGame(package.c_str(), nullptr))
        {
            made.m_Problem = "the sample did not open";
            return false;
        }
        app.Update(FRAME_SECONDS);
        if (!app.GetCurrentGame() || !app.GetCurrentGame()->IsRunning() ||
            app.GetInterface().GetPage() != INTERFACE_PAGE_GAME || !app.GetGameWorld().HasWorld() || !g_Renderer)
        {
            made.m_Problem = "the sample did not start on the game page";
            return false;
        }
        if (g_Renderer->GetBackBufferWidth() != WIDTH || g_Renderer->GetBackBufferHeight() != HEIGHT)
        {
            made.m_Problem = "the player's view is not 1024x768";
            return false;
        }
        // The start's fade from black is cut, as in development mode, so
        // that every measured frame shows the world.
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        app.GetGameWorld().StartFade(0, none, 0);
        app.GetInterface().Resize(WIDTH, HEIGHT, 0);
        for (int i = 0; i < WARM_UP_UPDATES; ++i)
            app.Update(FRAME_SECONDS);
        if (!app.GetCurrentGame() || !app.GetCurrentGame()->IsRunning())
        {
            made.m_Problem = "the sample stopped while warming up";
            return false;
        }
        return true;
    }();
    // The player goes before the caches that it and its game made as they
    // started and played (statics of their own, gone at exit before anything
    // registered earlier): at once when the start failed, else by an exit
    // handler registered after the warm-up made them.
    static const bool released = [] {
        if (!once)
            made.m_App.reset();
        else
            std::atexit([] { made.m_App.reset(); });
        return true;
    }();
    (void)released;
    return made;
}

// While it lives, the page's screens (the display screen's children: the
// HUD and whatever else the page shows over the view) are hidden and the
// game's active widgets are out; all come back as they were.
class WORLD_ONLY
{
public:
    explicit WORLD_ONLY(GAME_PLAYING_INTERFACE& page)
    {
        if (INTERFACE_ELEMENT* display = page.GetDisplayScreen())
            for (size_t i = 0; i < display->GetScreenCount(); ++i)
                if (INTERFACE_ELEMENT* child = display->GetScreen(i); child && child->IsVisible())
                    m_Hidden.push_back(child);
        for (INTERFACE_ELEMENT* screen : m_Hidden)
            screen->Show(0);
        for (GPI_WIDGET* widget : page.GetWidgets())
            if (widget->IsActive())
            {
                widget->SetActive(false);
                m_Inactive.push_back(widget);
            }
    }
    ~WORLD_ONLY()
    {
        for (GPI_WIDGET* widget : m_Inactive)
            widget->SetActive(true);
        for (INTERFACE_ELEMENT* screen : m_Hidden)
            screen->Show(1);
    }
    WORLD_ONLY(const WORLD_ONLY&) = delete;
    WORLD_ONLY& operator=(const WORLD_ONLY&) = delete;

    size_t GetHiddenCount() const { return m_Hidden.size() + m_Inactive.size(); }

private:
    std::vector<INTERFACE_ELEMENT*> m_Hidden;
    std::vector<GPI_WIDGET*> m_Inactive;
};

// The running sample, or null with the benchmark skipped.
APP* StartedApp(benchmark::State& state)
{
    SAMPLE_PAGE& page = SamplePage();
    if (!page.m_App || !page.m_Problem.empty())
    {
        state.SkipWithError(page.m_Problem.empty() ? "no sample player" : page.m_Problem.c_str());
        return nullptr;
    }
    return page.m_App.get();
}

// FRAMES frames as the player draws them; false when one did not draw.
bool DrawFrames(APP& app)
{
    bool drawn = true;
    for (int i = 0; i < FRAMES; ++i)
        drawn = app.Render(FRAME_SECONDS) != 0 && drawn;
    return drawn;
}

double SecondsToDraw(APP& app, bool& drawn)
{
    const auto start = std::chrono::steady_clock::now();
    drawn = DrawFrames(app) && drawn;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReportFrameTime(benchmark::State& state, const char* name, double seconds, int64_t rounds)
{
    if (rounds > 0)
        state.counters[name] = seconds * 1000.0 / double(rounds * FRAMES);
}

// Draws the benchmark's frames as the page stands and reports their time.
void DrawFrames(benchmark::State& state, APP& app)
{
    bool drawn = true;
    double seconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        seconds += SecondsToDraw(app, drawn);
        ++rounds;
    }
    if (!drawn)
        return state.SkipWithError("a frame did not draw");
    ReportFrameTime(state, "frame_ms", seconds, rounds);
}

void GamePageFrameWithHud(benchmark::State& state)
{
    if (APP* app = StartedApp(state))
        DrawFrames(state, *app);
}
BENCHMARK(GamePageFrameWithHud)->Unit(benchmark::kMillisecond)->Iterations(20);

void GamePageFrameWorldOnly(benchmark::State& state)
{
    APP* app = StartedApp(state);
    if (!app)
        return;
    WORLD_ONLY worldOnly(app->GetInterface().GetGamePlayingPane());
    if (worldOnly.GetHiddenCount() == 0)
        return state.SkipWithError("the game page showed nothing to hide");
    DrawFrames(state, *app);
}
BENCHMARK(GamePageFrameWorldOnly)->Unit(benchmark::kMillisecond)->Iterations(20);

// Both frames in turn, so that a machine busy with other work weighs on both
// alike. Besides the means, the fastest batch of each: other programs on the
// machine only ever slow a batch down, so the best batches show the frames'
// own cost.
void GamePageHudOverWorld(benchmark::State& state)
{
    APP* app = StartedApp(state);
    if (!app)
        return;
    GAME_PLAYING_INTERFACE& page = app->GetInterface().GetGamePlayingPane();
    bool drawn = true;
    double hudSeconds = 0.0, worldSeconds = 0.0;
    double hudBest = 0.0, worldBest = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        const double hud = SecondsToDraw(*app, drawn);
        double world = 0.0;
        {
            WORLD_ONLY worldOnly(page);
            world = SecondsToDraw(*app, drawn);
        }
        hudSeconds += hud;
        worldSeconds += world;
        hudBest = rounds == 0 ? hud : std::min(hudBest, hud);
        worldBest = rounds == 0 ? world : std::min(worldBest, world);
        ++rounds;
    }
    if (!drawn)
        return state.SkipWithError("a frame did not draw");
    ReportFrameTime(state, "hud_frame_ms", hudSeconds, rounds);
    ReportFrameTime(state, "world_frame_ms", worldSeconds, rounds);
    state.counters["hud_over_world"] = worldSeconds > 0.0 ? hudSeconds / worldSeconds : 0.0;
    ReportFrameTime(state, "hud_best_ms", hudBest, 1);
    ReportFrameTime(state, "world_best_ms", worldBest, 1);
    state.counters["best_hud_over_world"] = worldBest > 0.0 ? hudBest / worldBest : 0.0;
}
BENCHMARK(GamePageHudOverWorld)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace
