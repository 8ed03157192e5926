// 2D surfaces at 1024 x 768: a same-format blit against memcpy of its bytes
// (goal: within 1.2x), the 24-bit to 5-6-5 and 32- to 24-bit conversions
// against memcpy of the destination's bytes (within 3x), FillRect against
// memset, the glyph blit in glyphs per second (goal: a million or more), and
// a dirty surface uploaded into a texture and drawn per frame against the
// graphics layer's LockRect plus memcpy (within 1.3x). Each comparison
// reports "ratio" = our time / the baseline's, measured in the same loop.
// Lines whose ends lie far outside a small surface, and a brush of the
// largest size, cost what their drawn part costs (goal: well under a
// millisecond each), not what their length or brush would.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/blitters.h"
#include "bench/bench_compare.h"
#include "bench/bench_display.h"
#include "image/graphics_library.h"
#include "image/primitives.h"
#include "image/surface.h"
#include "image/surface_transfer.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "bench/bench_renderer.h"

namespace
{
constexpr int32_t WIDTH = 1024, HEIGHT = 768;

std::unique_ptr<SURFACE> MakeSurface(uint32_t format)
{
    auto surface = std::make_unique<SURFACE>();
    if (!surface->Create(format, WIDTH, HEIGHT) || !surface->Lock())
        return nullptr;
    // A picture, not a flat colour.
    for (int32_t y = 0; y < HEIGHT; ++y)
        for (int32_t i = 0; i < WIDTH * surface->m_BytesPerPixel; ++i)
            surface->m_Pixels[y * surface->m_Pitch + i] = uint8_t(i * 7 + y * 3);
    surface->Unlock();
    return surface;
}


void BlitAgainstMemcpy(benchmark::State& state, uint32_t sourceFormat, uint32_t destinationFormat, double goal)
{
    if (!BenchDisplay())
    {
        state.SkipWithError("no display");
        return;
    }
    auto source = MakeSurface(sourceFormat);
    auto destination = MakeSurface(destinationFormat);
    if (!source || !destination)
    {
        state.SkipWithError("surfaces could not be made");
        return;
    }
    // The baseline moves the destination's bytes between two buffers.
    const size_t bytes = size_t(destination->m_Pitch) * HEIGHT;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    Compare(
        state, goal,
        [&] {
            benchmark::DoNotOptimize(destination->Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1));
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
        });
}

void BM_SameFormatBlit(benchmark::State& state) { BlitAgainstMemcpy(state, 0x04, 0x04, 1.2); }
void BM_Blit24To565(benchmark::State& state) { BlitAgainstMemcpy(state, 0x03, 0x12, 3.0); }
void BM_Blit32To24(benchmark::State& state) { BlitAgainstMemcpy(state, 0x04, 0x03, 3.0); }

void BM_FillRect(benchmark::State& state)
{
    if (!BenchDisplay())
    {
        state.SkipWithError("no display");
        return;
    }
    auto surface = MakeSurface(0x04);
    if (!surface)
    {
        state.SkipWithError("surface could not be made");
        return;
    }
    const size_t bytes = size_t(surface->m_Pitch) * HEIGHT;
    std::vector<uint8_t> buffer(bytes);
    uint32_t colour = 0;
    Compare(
        state, 0,
        [&] {
            benchmark::DoNotOptimize(surface->FillRect(0, ++colour & 0xFFFFFF, 0, 0, -1, -1));
            benchmark::ClobberMemory();
        },
        [&] {
            std::memset(buffer.data(), int(colour & 0xFF), bytes);
            benchmark::ClobberMemory();
        });
}

// Text: 8 x 12 glyphs of codes 0 and 1, drawn line after line over a
// 16-bit picture.
void BM_DrawGlyph16(benchmark::State& state)
{
    GLYPH_BITMAP_FONT font;
    font.m_CellWidth = 8;
    font.m_GlyphHeight = 12;
    font.m_Spacing = 1;
    font.m_Colour1 = 0xFFFF;
    font.m_CharWidths.fill(7);
    font.m_Bitmap.resize(256 * 12 * 2);
    for (size_t i = 0; i < font.m_Bitmap.size(); ++i)
        font.m_Bitmap[i] = uint8_t((i * 37) & 0x55);
    std::vector<uint16_t> pixels(size_t(WIDTH) * HEIGHT);
    const int32_t pitch = WIDTH * 2;
    const int32_t perLine = WIDTH / 8, lines = HEIGHT / 12;
    int64_t glyphs = 0;
    uint8_t character = 32;
    for (auto _ : state)
    {
        for (int32_t line = 0; line < lines; ++line)
        {
            uint16_t* at = pixels.data() + size_t(line) * 12 * WIDTH;
            for (int32_t i = 0; i < perLine; ++i, character = uint8_t(character < 126 ? character + 1 : 32))
                at = DrawGlyph16(i == 0 ? GLYPH_INVERSE : 0, character, &font, at, pitch);
        }
        glyphs += int64_t(lines) * perLine;
        benchmark::ClobberMemory();
    }
    state.counters["glyphs_per_second"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
    state.counters["goal"] = 1e6;
}

// The lines the tests clip at the extremes of the coordinates, drawn on an
// 8 x 8 surface.
void BM_ThickLinesFarOutside(benchmark::State& state)
{
    SURFACE surface;
    if (!surface.Create(0x04, 8, 8) || !surface.Lock())
    {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state)
    {
        DrawThickLine(&surface, INT32_MIN, 4, INT32_MAX, 4, 255, 255, 255, 0);
        DrawThickLine(&surface, -100, -100, -50, 200, 255, 255, 255, 3);
        DrawThickLine(&surface, 4, 4, 4, 4, 255, 255, 255, INT32_MAX);
        benchmark::ClobberMemory();
    }
    surface.Unlock();
    state.counters["goal_ms"] = 1.0;
}

RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "the upload benchmark skips");
}

void Draw(RENDERER* renderer, TEXTURE* texture)
{
    const RECT whole{0, 0, WIDTH, HEIGHT};
    renderer->BeginScene(0.0f);
    renderer->Clear(0);
    renderer->DrawTextureRect(texture, &whole, nullptr, nullptr, false, false);
    renderer->EndScene();
    renderer->Present();
}

// A 32-bit surface changed every frame, put into an X8R8G8B8 texture and
// drawn over the screen, against copying the same bytes in with LockRect.
void BM_DirtySurfaceUploadPerFrame(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    if (!BenchDisplay() || !renderer->GetDevice())
    {
        state.SkipWithError("no display or graphics device");
        return;
    }
    auto surface = MakeSurface(0x04);
    auto ours = std::make_unique<TEXTURE>();
    auto plain = std::make_unique<TEXTURE>();
    if (!surface ||
        !ours->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, WIDTH, HEIGHT, 0) ||
        !plain->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, WIDTH, HEIGHT, 0))
    {
        state.SkipWithError("surface or textures could not be made");
        return;
    }
    std::vector<uint8_t> frame(size_t(WIDTH) * HEIGHT * 4, 3);
    uint32_t tick = 0;
    Compare(
        state, 1.3,
        [&] {
            ++tick;
            surface->FillRect(0, tick & 0xFFFFFF, int32_t(tick % 512), 0, 64, 64);
            CopyTextureFromSurface(ours.get(), surface.get(), nullptr, false);
            Draw(renderer, ours.get());
        },
        [&] {
            frame[size_t(tick % 4096) * 4] = uint8_t(tick);
            D3DLOCKED_RECT locked{};
            IDirect3DTexture9* texture = plain->GetTexture();
            if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
            {
                for (int32_t y = 0; y < HEIGHT; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                                frame.data() + size_t(y) * WIDTH * 4, size_t(WIDTH) * 4);
                texture->UnlockRect(0);
            }
            Draw(renderer, plain.get());
        });
}
} // namespace

BENCHMARK(BM_SameFormatBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blit24To565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blit32To24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGlyph16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThickLinesFarOutside)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirtySurfaceUploadPerFrame)->Unit(benchmark::kMillisecond);
