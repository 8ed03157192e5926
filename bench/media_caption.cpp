// A visual medium's caption texture for billboards: the 512 x 512 target
// made and the text drawn into it, each time the caption changes, on the
// software rasteriser. The target is under 5 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/media_visual.h"
#include "bench/bench_renderer.h"
#include "core/property.h"
#include "game/game.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "render/texture.h"

namespace
{

// The base alone: a medium with nothing of its own to show.
class CAPTIONED_MEDIUM : public MEDIA_VISUAL
{
public:
    explicit CAPTIONED_MEDIUM(GAME* game) : MEDIA_VISUAL(game) { m_MediaType = MEDIA_TYPE_VIEW; }
    bool Play() override { return true; }
    bool Stop() override { return true; }
    bool LoadFile(const char*) override { return true; }
    TEXTURE* GetTexture() override { return nullptr; }

protected:
    ~CAPTIONED_MEDIUM() override = default;
};

// A game and one medium of it on the bench renderer; m_Text is null when
// either could not be made.
struct CAPTION_SETUP
{
    CAPTION_SETUP()
    {
        if (!GetBenchRenderer(640, 480, "caption benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT)->GetDevice())
            return;
        m_Game = new GAME();
        m_Medium = new CAPTIONED_MEDIUM(m_Game);
        m_Medium->GetProperties().Create("Name", TYPED_VALUE("Caption"));
        if (m_Game->InitialiseFrom(nullptr) && m_Medium->InitialiseFrom(nullptr))
            m_Text = m_Medium->GetProperties().Find("Overlay Text");
    }
    ~CAPTION_SETUP()
    {
        if (m_Medium)
            m_Medium->Release();
        if (m_Game)
            m_Game->Release();
    }
    CAPTION_SETUP(const CAPTION_SETUP&) = delete;
    CAPTION_SETUP& operator=(const CAPTION_SETUP&) = delete;

    // Swaps between two captions, so that every request makes the texture
    // again.
    TEXTURE* NextCaption()
    {
        static const char* const CAPTIONS[2] = {"The harbour at dusk, with the lamps being lit along the quay",
                                                "The lighthouse keeper's log, open at the last page he wrote"};
        m_Text->SetValue(TYPED_VALUE(CAPTIONS[m_Which]));
        m_Which ^= 1;
        return m_Medium->GetOverlayTexture();
    }

    GAME* m_Game = nullptr;
    CAPTIONED_MEDIUM* m_Medium = nullptr;
    PROPERTY* m_Text = nullptr;
    int m_Which = 0;
};

bool ReadCaption(TEXTURE* caption, std::vector<uint32_t>& pixels)
{
    IDirect3DSurface9* surface = nullptr;
    if (!caption || FAILED(caption->GetTexture()->GetSurfaceLevel(0, &surface)) || !surface)
        return false;
    uint32_t width = 0, height = 0;
    D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels);
    surface->Release();
    return true;
}

// What a billboard's request costs: the target made and the text drawn.
void BM_MakeCaptionTexture(benchmark::State& state)
{
    CAPTION_SETUP setup;
    if (!setup.m_Text)
    {
        state.SkipWithError("no graphics device or medium");
        return;
    }
    for (auto _ : state)
    {
        TEXTURE* caption = setup.NextCaption();
        if (!caption)
        {
            state.SkipWithError("no caption texture");
            break;
        }
        benchmark::DoNotOptimize(caption);
    }
}
BENCHMARK(BM_MakeCaptionTexture)->Unit(benchmark::kMillisecond);

// The same with the drawing waited for (the software rasteriser may work
// behind the calls): the caption read back once made.
void BM_MakeCaptionTextureAndReadBack(benchmark::State& state)
{
    CAPTION_SETUP setup;
    if (!setup.m_Text)
    {
        state.SkipWithError("no graphics device or medium");
        return;
    }
    std::vector<uint32_t> pixels;
    for (auto _ : state)
    {
        if (!ReadCaption(setup.NextCaption(), pixels))
        {
            state.SkipWithError("no caption texture");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_MakeCaptionTextureAndReadBack)->Unit(benchmark::kMillisecond);

} // namespace
