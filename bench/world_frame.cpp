// The world frame at 1024x768 on the offscreen device: the sample world seen
// from room A through the doorways, against an empty frame (clear and
// present) in the same run, and the same view with 8 point lights moving
// over the floor. The counters give the frame times and their ratios.

#include "tests/world/world_frame_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "bench/bench_renderer.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "the frame benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// The sample written once into a folder of its own, removed at exit.
const std::filesystem::path& SampleFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("varnel_world_frame_" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        static const std::filesystem::path removed = made;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(removed, error);
        });
        return made;
    }();
    return folder;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames of the world (null: only clear and present) until the state stops.
double TimeFrames(RENDERER* r, WORLD* world, CAMERA_NODE& camera, int frames, DYNAMIC_LIGHT** lights, int lightCount,
                  float& phase)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        phase += 0.05f;
        for (int k = 0; k < lightCount; ++k)
        {
            const float a = phase + 0.785f * float(k);
            const VECTOR3 at(-9 + 6 * std::cos(a), 1.0f, 9 + 6 * std::sin(a));
            lights[k]->SetPoint(at, 4.0f, lights[k]->m_Light.Diffuse, lights[k]->m_Light.Specular,
                                lights[k]->m_Light.Ambient, 1.0f, 0.0f, 0.0f);
        }
        r->BeginScene(1.0f / 60.0f);
        r->Clear(0);
        if (world)
            world->RenderFrame(&camera, 1.0f / 60.0f);
        r->EndScene();
        r->Present();
    }
    return SecondsSince(start);
}

void BM_SampleWorldFrame(benchmark::State& state)
{
    RENDERER* r = Renderer();
    if (!r->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    SelectLightingPath();
    std::string log;
    std::unique_ptr<WORLD> world = LoadSampleWorld(SampleFolder(), &log);
    if (!world)
    {
        state.SkipWithError(("the sample world does not load with rendering: " + log).c_str());
        return;
    }
    const int lightCount = int(state.range(0));
    DYNAMIC_LIGHT* lights[8] = {};
    for (int k = 0; k < lightCount; ++k)
    {
        lights[k] = new DYNAMIC_LIGHT();
        lights[k]->SetPoint({-9, 1, 9}, 4.0f, {1, 0.9f, 0.8f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, 0.0f, 0.0f);
        lights[k]->m_WorldShadows = lights[k]->m_ObjectShadows = false;
        world->AddDynamicLight(lights[k]);
    }
    CAMERA_NODE camera;
    PlaceCamera(camera, {-9, 1.7f, 9}, {-30, 0.5f, 9});
    float phase = 0.0f;
    constexpr int FRAMES = 20;
    double emptySeconds = 0.0, worldSeconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        emptySeconds += TimeFrames(r, nullptr, camera, FRAMES, lights, 0, phase);
        worldSeconds += TimeFrames(r, world.get(), camera, FRAMES, lights, lightCount, phase);
        ++rounds;
    }
    const double frames = double(rounds) * FRAMES;
    state.counters["empty_ms"] = emptySeconds * 1000.0 / frames;
    state.counters["world_ms"] = worldSeconds * 1000.0 / frames;
    state.counters["world_fps"] = worldSeconds > 0 ? frames / worldSeconds : 0.0;
    state.counters["world_over_empty"] = emptySeconds > 0 ? worldSeconds / emptySeconds : 0.0;
    state.SetLabel(std::string(g_LightingPath == LIGHTING_PATH_SHADER ? "shader path" : "fixed-function path") +
                   (lightCount ? ", moving point lights" : ""));
}
BENCHMARK(BM_SampleWorldFrame)->Arg(0)->Arg(8)->ArgName("lights")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
