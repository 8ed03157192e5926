// A frame of the sample interface at 1024x768 on the offscreen device (the
// mouse step, the update and the drawing of every element and the cursor)
// against an empty frame (clear and present) in the same run. The goal is an
// interface frame within 1.3 times the empty one.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_frame.h"
#include "render/renderer.h"
#include "ui/interface_2d.h"
#include "bench/bench_renderer.h"

extern char** environ;

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "the interface frame benchmark skips", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// The sample's interface archive, made by make-sample (beside this program's
// folder, in bin/) into a folder removed at exit; empty when it cannot be.
std::filesystem::path SampleArchive()
{
    static const std::filesystem::path archive = []() -> std::filesystem::path
    {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path program = self.parent_path().parent_path() / "bin" / "make-sample";
        static const std::filesystem::path folder =
            std::filesystem::temp_directory_path(error) / ("varnel_interface_frame_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder, error);
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        std::vector<std::string> texts = {program.string(), folder.string()};
        std::vector<char*> argv = {texts[0].data(), texts[1].data(), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, texts[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(child, &status, 0) != child || !std::filesystem::exists(folder / "interface.dat"))
            return {};
        return folder / "interface.dat";
    }();
    return archive;
}

// The options the interface reads, as start-up leaves them.
class BENCH_FRAME : public APP_FRAME
{
public:
    BENCH_FRAME()
    {
        m_Options.SetDefaults();
        m_Options.AddOption("TileGridCols", TYPED_VALUE(int32_t(12)));
        m_Options.AddOption("TileGridRows", TYPED_VALUE(int32_t(9)));
    }
};

double TimeFrames(RENDERER* r, INTERFACE_2D* ui, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        if (ui)
        {
            ui->ProcessMouseInput(1.0f / 60.0f);
            ui->Update(1.0f / 60.0f);
        }
        r->BeginScene(1.0f / 60.0f);
        r->Clear(0);
        if (ui)
            ui->Draw();
        r->EndScene();
        r->Present();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SampleInterfaceFrame(benchmark::State& state)
{
    RENDERER* r = Renderer();
    if (!r->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    const std::filesystem::path archive = SampleArchive();
    if (archive.empty())
    {
        state.SkipWithError("make-sample could not write the sample interface");
        return;
    }
    BENCH_FRAME frame;
    auto ui = std::make_unique<INTERFACE_2D>(nullptr);
    ui->OpenInterfaceArchive(archive.c_str());
    if (!ui->Initialise())
    {
        state.SkipWithError("the sample interface does not start");
        return;
    }
    // The mouse rests over the start page, so the cursor is drawn too.
    ui->GetMouseInfo().m_X = WIDTH / 2;
    ui->GetMouseInfo().m_Y = HEIGHT / 2;
    constexpr int FRAMES = 30;
    double emptySeconds = 0.0, interfaceSeconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        emptySeconds += TimeFrames(r, nullptr, FRAMES);
        interfaceSeconds += TimeFrames(r, ui.get(), FRAMES);
        ++rounds;
    }
    const double frames = double(rounds) * FRAMES;
    state.counters["empty_ms"] = emptySeconds * 1000.0 / frames;
    state.counters["interface_ms"] = interfaceSeconds * 1000.0 / frames;
    state.counters["interface_over_empty"] = emptySeconds > 0 ? interfaceSeconds / emptySeconds : 0.0;
    ui.reset();
}
BENCHMARK(BM_SampleInterfaceFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
