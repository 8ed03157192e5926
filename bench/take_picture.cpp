// The digital camera's picture against an ordinary frame of the same view,
// on the sample game's page at 1024x768 on the offscreen device:
// - TakePicture: the game page's TakePicture (a 640x480 render texture and
//   depth surface made, the world drawn into them from view 0's camera, the
//   frame's targets given back), the picture deleted after;
// - WorldFrame: one frame of view 0 as the display pane draws it (begin,
//   clear, the game world's view in the window, end);
// - PictureOverFrame: both in turn in one run, for their ratio. The goal is
//   a picture within 1.5 times the frame.
// Both end by waiting for the device to finish, so that what is measured is
// the drawing and not only its queueing. The sample is written by
// make-sample (beside this program's folder, in bin/) and opened by the
// player as exported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "bench/device_wait.h"
#include "bench/sample_player_bench.h"
#include "render/renderer.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"

namespace
{
constexpr int WIDTH = SAMPLE_PLAYER_WIDTH;
constexpr int HEIGHT = SAMPLE_PLAYER_HEIGHT;
constexpr float FRAME_SECONDS = SAMPLE_PLAYER_FRAME_SECONDS;
// Pictures or frames per iteration.
constexpr int REPEATS = 10;


// The running sample, or null with the benchmark skipped.
APP* StartedApp(benchmark::State& state)
{
    return StartedSamplePlayer(state, "take_picture");
}

// Waits until the device has done everything asked of it.
void FinishDevice()
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    IDirect3DQuery9* query = nullptr;
    if (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query)
        return;
    WaitForEvent(query);
    query->Release();
}

// REPEATS pictures, each deleted after; false when one was not taken.
bool TakePictures(GAME_PLAYING_INTERFACE& page)
{
    bool taken = true;
    for (int i = 0; i < REPEATS; ++i)
    {
        taken = page.TakePicture() != 0 && taken;
        FinishDevice();
        page.DeleteAllPictures();
    }
    return taken;
}

// REPEATS frames of view 0 in the window, as the display pane draws it.
bool DrawWorldFrames(APP& app)
{
    bool drawn = true;
    const RECT window = {0, 0, WIDTH, HEIGHT};
    for (int i = 0; i < REPEATS; ++i)
    {
        if (!g_Renderer->BeginScene(FRAME_SECONDS))
            return false;
        g_Renderer->Clear(0);
        drawn = app.GetGameWorld().Render(window, 0) && drawn;
        g_Renderer->EndScene();
        FinishDevice();
    }
    return drawn;
}

template <typename WORK> double SecondsOf(WORK work, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, const char* name, double seconds, int64_t rounds)
{
    if (rounds > 0)
        state.counters[name] = seconds * 1000.0 / double(rounds * REPEATS);
}

void TakePicture(benchmark::State& state)
{
    APP* app = StartedApp(state);
    if (!app)
        return;
    GAME_PLAYING_INTERFACE& page = app->GetInterface().GetGamePlayingPane();
    bool ok = true;
    double seconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        seconds += SecondsOf([&] { return TakePictures(page); }, ok);
        ++rounds;
    }
    if (!ok)
        return state.SkipWithError("a picture was not taken");
    Report(state, "picture_ms", seconds, rounds);
}
BENCHMARK(TakePicture)->Unit(benchmark::kMillisecond)->Iterations(20);

void WorldFrame(benchmark::State& state)
{
    APP* app = StartedApp(state);
    if (!app)
        return;
    bool ok = true;
    double seconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        seconds += SecondsOf([&] { return DrawWorldFrames(*app); }, ok);
        ++rounds;
    }
    if (!ok)
        return state.SkipWithError("a frame did not draw");
    Report(state, "frame_ms", seconds, rounds);
}
BENCHMARK(WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Both in turn, so that a machine busy with other work weighs on both alike;
// besides the means, the fastest batch of each.
void PictureOverFrame(benchmark::State& state)
{
    APP* app = StartedApp(state);
    if (!app)
        return;
    GAME_PLAYING_INTERFACE& page = app->GetInterface().GetGamePlayingPane();
    bool ok = true;
    double pictureSeconds = 0.0, frameSeconds = 0.0, pictureBest = 0.0, frameBest = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        const double picture = SecondsOf([&] { return TakePictures(page); }, ok);
        const double frame = SecondsOf([&] { return DrawWorldFrames(*app); }, ok);
        pictureSeconds += picture;
        frameSeconds += frame;
        pictureBest = rounds == 0 ? picture : std::min(pictureBest, picture);
        frameBest = rounds == 0 ? frame : std::min(frameBest, frame);
        ++rounds;
    }
    if (!ok)
        return state.SkipWithError("a picture or a frame was not drawn");
    Report(state, "picture_ms", pictureSeconds, rounds);
    Report(state, "frame_ms", frameSeconds, rounds);
    state.counters["picture_over_frame"] = frameSeconds > 0.0 ? pictureSeconds / frameSeconds : 0.0;
    Report(state, "picture_best_ms", pictureBest, 1);
    Report(state, "frame_best_ms", frameBest, 1);
    state.counters["best_picture_over_frame"] = frameBest > 0.0 ? pictureBest / frameBest : 0.0;
}
BENCHMARK(PictureOverFrame)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace
