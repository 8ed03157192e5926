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
// The first two also draw, in turn with their frames, the empty frame (begin,
// clear, end, present) as the reference: the page's frame rate (goal: 60 or
// more on the software rasteriser at 1024x768) and the processor time of
// both, every thread of the process counted (the rasteriser's included), so
// that a machine busy with other work weighs less on the comparison. Each
// batch ends when the device has drawn all of it.
// The map shows 200 objects: the sample's own and copies of its first prop
// on a grid behind the player, inside the map's view and out of the
// camera's.
// The sample is written by make-sample (beside this program's folder, in
// bin/) and opened by the player as exported. Every iteration draws a fixed
// number of frames and nothing waits for input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

#include "bench/device_wait.h"
#include "bench/sample_player_bench.h"
#include "characters/player.h"
#include "core/matrix.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "game/game_object_list.h"
#include "platform/graphics/d3d9.h"
#include "render/renderer.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "world/game_world.h"

namespace
{
constexpr float FRAME_SECONDS = SAMPLE_PLAYER_FRAME_SECONDS;
// Frames drawn per iteration.
constexpr int FRAMES = 10;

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

constexpr int MAP_OBJECTS = 200;
// The copies' grid: columns across, one metre apart, starting this far
// behind the player.
constexpr int MAP_GRID_COLUMNS = 20;
constexpr float MAP_GRID_BEHIND = 2.0f;

// Copies of the game's first prop until its world holds MAP_OBJECTS
// objects; false when one could not be made.
bool FillMap(GAME& game)
{
    const POINTER_ARRAY<GAME_OBJECT>* props = game.GetKindList(KIND_PROP);
    GAME_OBJECT* original = props && props->GetCount() > 0 ? props->GetAt(0) : nullptr;
    const PLAYER* player = game.GetPlayer();
    if (!original || !player)
        return false;
    VECTOR3 position;
    player->GetPosition(position);
    const MATRIX transform = player->GetTransform();
    // The player's forward and right axes on the ground.
    const VECTOR3 forward(transform.m[2][0], 0.0f, transform.m[2][2]);
    const VECTOR3 right(transform.m[0][0], 0.0f, transform.m[0][2]);
    for (int i = game.GetWorldLists().GetCount(); i < MAP_OBJECTS; ++i)
    {
        auto* copy = dynamic_cast<GAME_ENTITY*>(original->Clone());
        if (!copy)
            return false;
        const float across = float(i % MAP_GRID_COLUMNS - MAP_GRID_COLUMNS / 2);
        const float behind = MAP_GRID_BEHIND + float(i / MAP_GRID_COLUMNS);
        const VECTOR3 at = position + right * across - forward * behind;
        copy->SetStartPosition(at);
        copy->SetPosition(at);
        if (!copy->RegisterWithGame())
        {
            copy->Release();
            return false;
        }
        if (!copy->AddToWorld())
            return false;
    }
    return game.GetWorldLists().GetCount() >= MAP_OBJECTS;
}

// The running sample with its map filled, or null with the benchmark
// skipped.
APP* StartedApp(benchmark::State& state)
{
    APP* app = StartedSamplePlayer(state, "gpi_frame");
    if (!app)
        return nullptr;
    static const bool filled = app->GetCurrentGame() && FillMap(*app->GetCurrentGame());
    if (!filled)
    {
        state.SkipWithError("the map's objects could not be made");
        return nullptr;
    }
    return app;
}

// FRAMES frames as the player draws them; false when one did not draw.
bool DrawFrames(APP& app)
{
    bool drawn = true;
    for (int i = 0; i < FRAMES; ++i)
        drawn = app.Render(FRAME_SECONDS) != 0 && drawn;
    return drawn;
}

// The device's draw calls since the last look.
uint64_t TakeDrawCalls()
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device)
        return 0;
    D3D9_DEVICE_STATISTICS statistics{};
    D3D9GetStatistics(device, &statistics);
    D3D9ResetStatistics(device);
    return statistics.DrawCalls;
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

// Processor time of every thread of the process.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The time and processor time of a batch of frames, up to the moment the
// device has drawn them all.
struct BATCH_TIME
{
    double m_Seconds = 0.0;
    double m_ProcessorSeconds = 0.0;

    template <class DRAW> static BATCH_TIME Of(IDirect3DQuery9* finished, DRAW draw)
    {
        const double processor = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        draw();
        WaitForEvent(finished);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                ProcessSeconds() - processor};
    }
    BATCH_TIME& operator+=(const BATCH_TIME& other)
    {
        m_Seconds += other.m_Seconds;
        m_ProcessorSeconds += other.m_ProcessorSeconds;
        return *this;
    }
};

// FRAMES empty frames: begin, clear, end, present.
void DrawEmptyFrames()
{
    for (int i = 0; i < FRAMES; ++i)
    {
        g_Renderer->BeginScene(FRAME_SECONDS);
        g_Renderer->Clear(0);
        g_Renderer->EndScene();
        g_Renderer->Present();
    }
}

// Draws the benchmark's frames as the page stands, each batch after a batch
// of empty frames, and reports both.
void DrawFrames(benchmark::State& state, APP& app)
{
    IDirect3DQuery9* finished = nullptr;
    if (FAILED(g_Renderer->GetDevice()->CreateQuery(D3DQUERYTYPE_EVENT, &finished)) || !finished)
        return state.SkipWithError("the device makes no event queries");
    bool drawn = true;
    BATCH_TIME page, empty;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        empty += BATCH_TIME::Of(finished, DrawEmptyFrames);
        page += BATCH_TIME::Of(finished, [&] { drawn = DrawFrames(app) && drawn; });
        ++rounds;
    }
    finished->Release();
    if (!drawn)
        return state.SkipWithError("a frame did not draw");
    ReportFrameTime(state, "frame_ms", page.m_Seconds, rounds);
    ReportFrameTime(state, "empty_ms", empty.m_Seconds, rounds);
    ReportFrameTime(state, "frame_cpu_ms", page.m_ProcessorSeconds, rounds);
    ReportFrameTime(state, "empty_cpu_ms", empty.m_ProcessorSeconds, rounds);
    state.counters["fps"] = page.m_Seconds > 0.0 ? double(rounds * FRAMES) / page.m_Seconds : 0.0;
    state.counters["frame_over_empty"] = empty.m_Seconds > 0.0 ? page.m_Seconds / empty.m_Seconds : 0.0;
    state.counters["goal_fps"] = 60;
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
    uint64_t hudDraws = 0, worldDraws = 0;
    for (auto _ : state)
    {
        TakeDrawCalls();
        const double hud = SecondsToDraw(*app, drawn);
        hudDraws += TakeDrawCalls();
        double world = 0.0;
        {
            WORLD_ONLY worldOnly(page);
            world = SecondsToDraw(*app, drawn);
            worldDraws += TakeDrawCalls();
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
    // Draw calls per frame, to compare runs by.
    if (rounds > 0)
    {
        state.counters["hud_draws"] = double(hudDraws) / double(rounds * FRAMES);
        state.counters["world_draws"] = double(worldDraws) / double(rounds * FRAMES);
    }
}
BENCHMARK(GamePageHudOverWorld)->Unit(benchmark::kMillisecond)->Iterations(30);

// The HUD's kind of drawing on its own: a frame of 60 small pictures of one
// texture in three runs (tinted, tinted with alpha, additive), held back and
// drawn in runs as the renderer does (range 0), against each drawn by itself
// (range 1).
void HudPicturesHeldOrOneByOne(benchmark::State& state)
{
    if (!StartedApp(state))
        return;
    RENDERER& renderer = *g_Renderer;
    TEXTURE* picture = renderer.GetBlankTexture();
    const bool oneByOne = state.range(0) != 0;
    const float colours[3][4] = {{1.0f, 0.8f, 0.2f, 1.0f}, {0.2f, 0.8f, 1.0f, 0.8f}, {1.0f, 1.0f, 1.0f, 0.6f}};
    uint64_t draws = 0;
    TakeDrawCalls();
    for (auto _ : state)
    {
        renderer.BeginScene(FRAME_SECONDS);
        renderer.Clear(D3DCLEAR_TARGET);
        for (int i = 0; i < 60; ++i)
        {
            const RECT area = {16 + 16 * (i % 40), 16 + 40 * (i / 40), 32 + 16 * (i % 40), 40 + 40 * (i / 40)};
            // Runs of one kind, as a status line draws its digits, then its bars.
            const int kind = i < 30 ? 0 : (i < 45 ? 1 : 2);
            renderer.DrawTextureRect(picture, &area, nullptr, colours[kind], true, kind == 2);
            if (oneByOne)
                renderer.DrawHeldPictures();
        }
        renderer.EndScene();
        renderer.Present();
        draws += TakeDrawCalls();
    }
    state.counters["draws"] = state.iterations() ? double(draws) / double(state.iterations()) : 0.0;
}
BENCHMARK(HudPicturesHeldOrOneByOne)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);
} // namespace
