// Movie textures: frames decoded, handed over and uploaded per second at
// 640 x 480, and the resampling copy of one frame on its own.

#include "core/file_reader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"
#include "platform/media/video_writer.h"
#include "render/movie_texture.h"
#include "render/renderer.h"
#include "bench/bench_renderer.h"

namespace {

// Fills one frame for WriteVideoFile, four bytes a pixel, with rows stepped by pitch. The first
// byte moves its pattern 8 pixels left each frame and repeats after 32 frames (32 * 8 = 256), so
// neighbouring frames differ; the second depends on y alone and stays still.
void MovingBars(int frame, uint8_t* pixels, int width, int height, int pitch, void*)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = pixels + y * pitch + x * 4;
            p[0] = uint8_t((x + frame * 8) & 0xFF);
            p[1] = uint8_t((y * 2) & 0xFF);
            p[2] = uint8_t(((x ^ y) + frame) & 0xFF);
            p[3] = 255;
        }
}

RENDERER* Renderer()
{
    return GetBenchRenderer(640, 480, "movie benchmarks skip");
}

// A 640 x 480 clip of 50 frames, written once into the temporary folder.
const char* ClipPath()
{
    static char path[512] = "";
    if (!path[0])
    {
        // The process id keeps two runs at the same time from writing to one clip.
        const std::string name = GetTempFolder() + "halv_varnel_bench_" + std::to_string(getpid()) + ".avi";
        // The path is stored before the write, so a failed write is not tried again on the next
        // call.
        std::snprintf(path, sizeof path, "%s", name.c_str());
        if (!WriteVideoFile(path, 640, 480, 50, 25, VIDEO_CODEC_MPEG4, MovingBars, nullptr))
            std::fprintf(stderr, "could not write the benchmark clip\n");
        // By exit the path is set, so this call only returns it and writes no second clip.
        std::atexit([] { DeleteFileAt(ClipPath()); });
    }
    return path;
}

// Returns null once the skip is recorded; the caller must then return before its timing loop.
std::unique_ptr<MOVIE_TEXTURE> OpenClip(benchmark::State& state)
{
    if (!Renderer()->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return nullptr;
    }
    auto movie = std::make_unique<MOVIE_TEXTURE>(false);
    if (!movie->Open(ClipPath()))
    {
        state.SkipWithError("the clip does not open");
        return nullptr;
    }
    return movie;
}

void BM_MovieDecodeAndUpload(benchmark::State& state)
{
    std::unique_ptr<MOVIE_TEXTURE> movie = OpenClip(state);
    if (!movie)
        return;
    RENDERER* renderer = Renderer();
    // The clip has only 50 frames, and the benchmark may run for more iterations than that.
    movie->SetLoop(true);
    movie->GetGraph()->SetClock(false); // as fast as frames decode
    movie->Play();
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Rendered frames until one carries a new video frame up.
        for (;;)
        {
            renderer->BeginScene(0.0f);
            // The wait is capped at 100 ms so that a late frame does not hold one scene open; the
            // outer loop ends this scene and begins another.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (!movie->IsFramePending() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Read before Update, which may use up the pending frame.
            const bool carried = movie->IsFramePending();
            movie->Update(0.0f);
            renderer->EndScene();
            if (carried)
                break;
        }
        ++frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    movie->Stop();
}
// Wall time is measured because time spent waiting for a frame, or decoding on another thread,
// would not show fully in this thread's CPU time.
BENCHMARK(BM_MovieDecodeAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovieFrameResample(benchmark::State& state)
{
    std::unique_ptr<MOVIE_TEXTURE> movie = OpenClip(state);
    if (!movie)
        return;
    // CopyFrame is given no source size, so the buffer holds one whole clip frame: 640 * 480 * 4 =
    // 1,228,800 bytes.
    std::vector<uint8_t> source(640 * 480 * 4, 0x5A);
    const long pitch = long(movie->GetWidth()) * 4;
    std::vector<uint8_t> destination(size_t(pitch) * movie->GetHeight());
    for (auto _ : state)
    {
        movie->CopyFrame(source.data(), destination.data(), pitch);
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieFrameResample)->Unit(benchmark::kMicrosecond);

} // namespace
