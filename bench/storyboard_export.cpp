// Saving 20 camera pictures (640 x 480 render textures) as a storyboard on
// the offscreen device:
// - the RTF document (each picture read back, made a metafile and written as
//   hexadecimal digits): under 500 ms;
// - the SV file against the 20 JPEG saves alone in the same run (the file's
//   own work on top of the saves: compression, text encoding, the tree):
//   within 1.2x.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_compare.h"
#include "bench/bench_display.h"
#include "bench/bench_renderer.h"
#include "platform/graphics/d3dx_math.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/texture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"

namespace
{
constexpr int PICTURES = 20;

RENDERER* Renderer()
{
    return GetBenchRenderer(640, 480, "the storyboard benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// Something like a photograph for the JPEG coder: smooth shading with edges.
void FillScene(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, void*)
{
    const float stripes = std::sin(uv->x * 40.0f) * 0.5f + 0.5f;
    const float sky = uv->y < 0.4f ? 1.0f : 0.3f;
    *out = D3DXVECTOR4(uv->x * sky, stripes * (1.0f - uv->y), 0.5f * sky + 0.3f * uv->y, 1.0f);
}

// A game page holding the pictures, and a folder for its files.
class STORYBOARD_BENCH
{
public:
    STORYBOARD_BENCH()
    {
        char pattern[] = "/tmp/varnel_storyboard_XXXXXX";
        if (!Renderer()->GetDevice() || !BenchDisplay() || !mkdtemp(pattern))
            return;
        m_Folder = pattern;
        m_Interface = std::make_unique<INTERFACE_2D>(nullptr);
        for (int i = 0; i < PICTURES; ++i)
        {
            TEXTURE* picture = g_Renderer->CreateRenderTexture(640, 480, FillScene);
            if (!picture)
                return;
            HoldTexture(picture);
            Page().AddStoryboardPicture(picture, i % 2 ? "A note {with braces}\nand a second line" : nullptr);
        }
        m_Ready = true;
    }
    ~STORYBOARD_BENCH()
    {
        m_Interface.reset();
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }
    bool IsReady() const { return m_Ready; }
    GAME_PLAYING_INTERFACE& Page() { return m_Interface->GetGamePlayingPane(); }
    std::string Path(const char* name) const { return m_Folder + "/" + name; }

private:
    std::unique_ptr<INTERFACE_2D> m_Interface;
    std::string m_Folder;
    bool m_Ready = false;
};

void BM_RtfExport20Pictures(benchmark::State& state)
{
    STORYBOARD_BENCH bench;
    if (!bench.IsReady())
    {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = bench.Path("board.rtf");
    for (auto _ : state)
    {
        if (!bench.Page().ExportStoryboard(path.c_str()))
        {
            state.SkipWithError("export failed");
            return;
        }
    }
    state.counters["goal_ms"] = 500;
    state.counters["bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_RtfExport20Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvExport20PicturesAgainstJpegSaves(benchmark::State& state)
{
    STORYBOARD_BENCH bench;
    if (!bench.IsReady())
    {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = bench.Path("story.sv");
    bool ok = true;
    Compare(
        state, 1.2, [&] { ok = bench.Page().ExportStoryboard(path.c_str()) && ok; },
        [&]
        {
            for (int i = 0; i < PICTURES; ++i)
            {
                ID3DXBuffer* jpeg = nullptr;
                if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&jpeg, D3DXIFF_JPG,
                                                            bench.Page().GetPicture(i)->GetBaseTexture(), nullptr)))
                    benchmark::DoNotOptimize(jpeg->GetBufferPointer());
                if (jpeg)
                    jpeg->Release();
            }
        });
    if (!ok)
        state.SkipWithError("export failed");
}
BENCHMARK(BM_SvExport20PicturesAgainstJpegSaves)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
