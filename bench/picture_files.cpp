// Picture files at 1024 x 768: reading and writing run-length coded pictures
// against memcpy of their pixel bytes (goal: within 3x). Each comparison
// reports "ratio" = our time / the baseline's, measured in the same loop;
// rates are reported as "MB_per_s" of pixel bytes. Cases of each picture
// type follow in their own blocks below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/bench_display.h"
#include "core/binary_file.h"
#include "core/memory_stream.h"
#include "image/graphics_library.h"
#include "image/surface.h"
#include "tests/support/iff_writer.h"

namespace
{
constexpr int32_t WIDTH = 1024, HEIGHT = 768;

// A picture like an interface image: flat borders left and right of each
// row and a varied middle, so run-length coding has both kinds of run.
std::unique_ptr<SURFACE> MakePicture(uint32_t format)
{
    auto surface = std::make_unique<SURFACE>();
    if (!surface->Create(format, WIDTH, HEIGHT) || !surface->Lock())
        return nullptr;
    const int32_t bytes = surface->m_BytesPerPixel;
    for (int32_t y = 0; y < HEIGHT; ++y)
    {
        uint8_t* row = surface->m_Pixels + static_cast<ptrdiff_t>(y) * surface->m_Pitch;
        const int32_t border = 64 + (y % 128);
        for (int32_t x = 0; x < WIDTH; ++x)
        {
            const bool flat = x < border || x >= WIDTH - border;
            for (int32_t b = 0; b < bytes; ++b)
                row[x * bytes + b] = flat ? uint8_t(40 + b) : uint8_t(x * 7 + y * 3 + b * 11);
        }
    }
    surface->Unlock();
    return surface;
}

size_t PixelBytes(const SURFACE& surface)
{
    return static_cast<size_t>(surface.m_Width) * surface.m_BytesPerPixel * surface.m_Height;
}

// Times a load alone and reports its rate in megabytes of pixels a second.
template <class LOAD> void MeasureRate(benchmark::State& state, size_t pixelBytes, double goal, LOAD load)
{
    double time = 0;
    for (auto _ : state)
    {
        const auto a = BENCH_CLOCK::now();
        load();
        time += BenchSeconds(BENCH_CLOCK::now() - a);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000.0 * time / n;
    state.counters["MB_per_s"] = time > 0 ? n * double(pixelBytes) / time / 1e6 : 0;
    if (goal > 0)
        state.counters["goal"] = goal;
}

// A memcpy of the picture's pixel bytes between two buffers.
struct PIXEL_COPY
{
    explicit PIXEL_COPY(size_t bytes) : m_From(bytes, 1), m_To(bytes, 2) {}
    void operator()()
    {
        std::memcpy(m_To.data(), m_From.data(), m_From.size());
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> m_From, m_To;
};
} // namespace

// ---- BM ----
namespace
{
constexpr uint32_t BM_RUN_LENGTH_REQUEST = 0x01000000u;

void BmRunLengthWrite(benchmark::State& state, uint32_t format)
{
    auto picture = BenchDisplay() ? MakePicture(format) : nullptr;
    if (!picture)
    {
        state.SkipWithError("no display or picture");
        return;
    }
    MEMORY_STREAM stream;
    PIXEL_COPY copy(PixelBytes(*picture));
    Compare(
        state, 3.0,
        [&] {
            stream.ReplaceContents(nullptr, 0);
            benchmark::DoNotOptimize(picture->SaveBitmap(BM_RUN_LENGTH_REQUEST, "image.bm", &stream));
            benchmark::ClobberMemory();
        },
        copy);
}

void BmRunLengthRead(benchmark::State& state, uint32_t format)
{
    auto picture = BenchDisplay() ? MakePicture(format) : nullptr;
    MEMORY_STREAM stream;
    if (!picture || !picture->SaveBitmap(BM_RUN_LENGTH_REQUEST, "image.bm", &stream))
    {
        state.SkipWithError("no display or picture");
        return;
    }
    SURFACE loaded;
    PIXEL_COPY copy(PixelBytes(*picture));
    Compare(
        state, 3.0,
        [&] {
            benchmark::DoNotOptimize(loaded.LoadBitmapFromStream(0, &stream, "image.bm"));
            benchmark::ClobberMemory();
        },
        copy);
}

void BM_BmRunLengthWrite24(benchmark::State& state) { BmRunLengthWrite(state, 0x03); }
void BM_BmRunLengthWrite565(benchmark::State& state) { BmRunLengthWrite(state, 0x12); }
void BM_BmRunLengthRead24(benchmark::State& state) { BmRunLengthRead(state, 0x03); }
void BM_BmRunLengthRead565(benchmark::State& state) { BmRunLengthRead(state, 0x12); }
} // namespace

BENCHMARK(BM_BmRunLengthWrite24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmRunLengthWrite565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmRunLengthRead24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmRunLengthRead565)->Unit(benchmark::kMillisecond);


// ---- IFF: an 8-plane ILBM read from a file (goal: 30 MB/s of pixels) ----

namespace
{
// An 8-plane ILBM of the picture's pattern with a grey colour map.
std::vector<uint8_t> BuildIlbm8(bool packed)
{
    auto picture = MakePicture(0x01);
    if (!picture || !picture->Lock())
        return {};
    IFF_PICTURE ilbm;
    ilbm.m_Width = WIDTH;
    ilbm.m_Height = HEIGHT;
    ilbm.m_Planes = 8;
    ilbm.m_Compressed = packed;
    for (int32_t y = 0; y < HEIGHT; ++y)
        for (int32_t x = 0; x < WIDTH; ++x)
            ilbm.m_Pixels.push_back(picture->m_Pixels[static_cast<ptrdiff_t>(y) * picture->m_Pitch + x]);
    picture->Unlock();
    for (int i = 0; i < 256; ++i)
        ilbm.m_ColourMap.insert(ilbm.m_ColourMap.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return BuildIffPicture(ilbm);
}

void IlbmRead(benchmark::State& state, bool packed)
{
    const std::vector<uint8_t> bytes = BenchDisplay() ? BuildIlbm8(packed) : std::vector<uint8_t>{};
    char name[] = "/tmp/ilbm_bench_XXXXXX";
    const int handle = bytes.empty() ? -1 : mkstemp(name);
    const bool written = handle >= 0 && write(handle, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (handle >= 0)
        close(handle);
    if (!written)
    {
        if (handle >= 0)
            std::remove(name);
        state.SkipWithError("no display or file");
        return;
    }
    SURFACE loaded;
    MeasureRate(state, size_t(WIDTH) * HEIGHT, 30.0, [&] {
        benchmark::DoNotOptimize(loaded.LoadIffFile(0, name));
        benchmark::ClobberMemory();
    });
    std::remove(name);
}

void BM_IlbmRead8Packed(benchmark::State& state) { IlbmRead(state, true); }
void BM_IlbmRead8Plain(benchmark::State& state) { IlbmRead(state, false); }
} // namespace

BENCHMARK(BM_IlbmRead8Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmRead8Plain)->Unit(benchmark::kMillisecond);

// ---- TGA: run-length write and read of 8-bit and 24-bit pictures through a
// file in the temporary folder (TMPDIR), against memcpy of the pixel bytes ----

namespace
{
std::string TgaBenchPath()
{
    return (std::filesystem::temp_directory_path() / ("picture_files_tga_" + std::to_string(getpid()) + ".tga"))
        .string();
}

std::unique_ptr<SURFACE> MakeTgaPicture(uint32_t format)
{
    auto picture = BenchDisplay() ? MakePicture(format) : nullptr;
    if (picture && format == 0x01)
    {
        PALETTEENTRY palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
        if (!picture->SetPalette(0, 256, palette))
            return nullptr;
    }
    return picture;
}

void TgaRunLengthWrite(benchmark::State& state, uint32_t format)
{
    auto picture = MakeTgaPicture(format);
    if (!picture)
    {
        state.SkipWithError("no display or picture");
        return;
    }
    const std::string path = TgaBenchPath();
    PIXEL_COPY copy(PixelBytes(*picture));
    Compare(
        state, 3.0,
        [&] {
            benchmark::DoNotOptimize(picture->SaveSurfaceTga(0, path.c_str()));
            benchmark::ClobberMemory();
        },
        copy);
    // The writer only writes files by name: for reference, the file system's
    // own share, creating the same file and writing the plain pixel bytes.
    constexpr int FILE_ROUNDS = 20;
    const auto start = BENCH_CLOCK::now();
    for (int i = 0; i < FILE_ROUNDS; ++i)
    {
        BINARY_FILE file;
        if (file.Create(path.c_str()))
            file.Write(copy.m_From.data(), int64_t(copy.m_From.size()));
    }
    state.counters["file_write_ms"] = 1000.0 * BenchSeconds(BENCH_CLOCK::now() - start) / FILE_ROUNDS;
    std::filesystem::remove(path);
}

void TgaRunLengthRead(benchmark::State& state, uint32_t format)
{
    auto picture = MakeTgaPicture(format);
    const std::string path = TgaBenchPath();
    if (!picture || !picture->SaveSurfaceTga(0, path.c_str()))
    {
        state.SkipWithError("no display or picture");
        return;
    }
    SURFACE loaded;
    PIXEL_COPY copy(PixelBytes(*picture));
    Compare(
        state, 3.0,
        [&] {
            benchmark::DoNotOptimize(loaded.LoadTgaFile(0, path.c_str()));
            benchmark::ClobberMemory();
        },
        copy);
    std::filesystem::remove(path);
}

void BM_TgaRunLengthWrite8(benchmark::State& state) { TgaRunLengthWrite(state, 0x01); }
void BM_TgaRunLengthWrite24(benchmark::State& state) { TgaRunLengthWrite(state, 0x03); }
void BM_TgaRunLengthRead8(benchmark::State& state) { TgaRunLengthRead(state, 0x01); }
void BM_TgaRunLengthRead24(benchmark::State& state) { TgaRunLengthRead(state, 0x03); }
} // namespace

BENCHMARK(BM_TgaRunLengthWrite8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRunLengthWrite24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRunLengthRead8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRunLengthRead24)->Unit(benchmark::kMillisecond);

// ---- BMP: a 24-bit bitmap read from a file into a 32-bit display surface
// and into a 24-bit surface (goal: 100 MB/s of the file's pixel bytes) ----

namespace
{
void PutBmpDword(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A bottom-up 24-bit bitmap of the picture's pattern; rows padded to 4.
std::vector<uint8_t> BuildBmp24()
{
    const uint32_t stride = (uint32_t(WIDTH) * 3 + 3) & ~3u;
    std::vector<uint8_t> file = {'B', 'M'};
    PutBmpDword(file, 54 + stride * uint32_t(HEIGHT));
    PutBmpDword(file, 0);
    PutBmpDword(file, 54);
    PutBmpDword(file, 40);
    PutBmpDword(file, uint32_t(WIDTH));
    PutBmpDword(file, uint32_t(HEIGHT));
    PutBmpDword(file, 1 | (24u << 16)); // planes, bits a pixel
    for (int i = 0; i < 6; ++i)
        PutBmpDword(file, 0);
    for (int32_t r = 0; r < HEIGHT; ++r)
    {
        const int32_t y = HEIGHT - 1 - r;
        for (int32_t x = 0; x < WIDTH; ++x)
            file.insert(file.end(), {uint8_t(x * 7 + y * 3), uint8_t(x + y), uint8_t(x * 3 + y * 5)});
        file.resize(file.size() + (stride - uint32_t(WIDTH) * 3), 0);
    }
    return file;
}

void BmpRead24(benchmark::State& state, uint32_t flags)
{
    const std::vector<uint8_t> bytes = BenchDisplay() ? BuildBmp24() : std::vector<uint8_t>{};
    char name[] = "/tmp/bmp_bench_XXXXXX";
    const int handle = bytes.empty() ? -1 : mkstemp(name);
    const bool written = handle >= 0 && write(handle, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (handle >= 0)
        close(handle);
    SURFACE loaded;
    if (!written || !loaded.LoadBmpFile(flags, name))
    {
        if (handle >= 0)
            std::remove(name);
        state.SkipWithError("no display, file or picture");
        return;
    }
    MeasureRate(state, size_t(WIDTH) * 3 * HEIGHT, 100.0, [&] {
        benchmark::DoNotOptimize(loaded.LoadBmpFile(flags, name));
        benchmark::ClobberMemory();
    });
    std::remove(name);
}

void BM_BmpRead24IntoDisplay32(benchmark::State& state) { BmpRead24(state, 0); }
void BM_BmpRead24Into24(benchmark::State& state) { BmpRead24(state, 0x03); }
} // namespace

BENCHMARK(BM_BmpRead24IntoDisplay32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpRead24Into24)->Unit(benchmark::kMillisecond);
