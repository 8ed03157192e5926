// A 2048 x 1536 JPEG file loaded into a 32-bit display surface against
// libjpeg-turbo's own decode of the same file into a buffer of the same
// pixels (goal: within 1.15x). Both read the file from disk each time and
// both make a fresh picture; "ratio" = our time / the baseline's, measured
// in the same loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"

namespace
{
constexpr int WIDTH = 2048, HEIGHT = 1536;

bool Display()
{
    static const bool ready = [] {
        DirectDrawSetDisplaySize(64, 48);
        DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    return ready;
}

// A photograph-like picture (gradients, edges and grain) compressed at
// quality 85 with 4:2:0 sampling; libjpeg's default error handling is enough
// for a picture we make ourselves.
std::vector<unsigned char> MakeJpeg()
{
    std::vector<unsigned char> samples(size_t(WIDTH) * HEIGHT * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
        {
            noise = noise * 1103515245u + 12345u;
            const int grain = int((noise >> 16) & 15) - 8;
            const int band = ((x / 97) + (y / 61)) % 3 * 40;
            unsigned char* p = &samples[(size_t(y) * WIDTH + size_t(x)) * 3];
            p[0] = (unsigned char)std::clamp(x * 255 / WIDTH + grain, 0, 255);
            p[1] = (unsigned char)std::clamp(y * 255 / HEIGHT + band / 2 + grain, 0, 255);
            p[2] = (unsigned char)std::clamp(128 + band - 60 + grain, 0, 255);
        }
    jpeg_compress_struct compressor{};
    jpeg_error_mgr error{};
    compressor.err = jpeg_std_error(&error);
    jpeg_create_compress(&compressor);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&compressor, &out, &length);
    compressor.image_width = WIDTH;
    compressor.image_height = HEIGHT;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 85, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height)
    {
        JSAMPROW row = &samples[size_t(compressor.next_scanline) * WIDTH * 3];
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::vector<unsigned char> bytes(out, out + length);
    std::free(out);
    return bytes;
}

// The file, written once into a folder of its own beside the temporary ones.
const std::string& JpegPath()
{
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnel_bench_jpeg_decode";
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "picture.jpg";
        const std::vector<unsigned char> bytes = MakeJpeg();
        std::FILE* stream = std::fopen(file.string().c_str(), "wb");
        if (!stream)
            return std::string();
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
        if (std::fclose(stream) != 0 || !written)
            return std::string();
        return file.string();
    }();
    return path;
}

// libjpeg-turbo on its own: the file through its stdio source into a new
// buffer of 32-bit pixels in the surface's byte order.
bool BaselineDecode(const char* path, std::vector<unsigned char>& pixels)
{
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return false;
    jpeg_decompress_struct decompressor{};
    jpeg_error_mgr error{};
    decompressor.err = jpeg_std_error(&error);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, stream);
    jpeg_read_header(&decompressor, TRUE);
    decompressor.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&decompressor);
    const size_t pitch = size_t(decompressor.output_width) * 4;
    pixels = std::vector<unsigned char>(pitch * decompressor.output_height);
    while (decompressor.output_scanline < decompressor.output_height)
    {
        JSAMPROW row = &pixels[pitch * decompressor.output_scanline];
        jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    std::fclose(stream);
    return true;
}

using CLOCK = std::chrono::steady_clock;

double Seconds(CLOCK::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_JpegFileInto32BitSurface(benchmark::State& state)
{
    if (!Display())
    {
        state.SkipWithError("no display");
        return;
    }
    const std::string& path = JpegPath();
    if (path.empty())
    {
        state.SkipWithError("the picture could not be written");
        return;
    }
    double oursTime = 0, baselineTime = 0;
    bool ok = true;
    for (auto _ : state)
    {
        const auto a = CLOCK::now();
        {
            SURFACE surface;
            ok = surface.LoadJpegFile(0, path.c_str()) == 1 && surface.m_BytesPerPixel == 4 && ok;
            benchmark::DoNotOptimize(surface.m_Surface);
        }
        const auto b = CLOCK::now();
        {
            std::vector<unsigned char> pixels;
            ok = BaselineDecode(path.c_str(), pixels) && ok;
            benchmark::DoNotOptimize(pixels.data());
        }
        const auto c = CLOCK::now();
        oursTime += Seconds(b - a);
        baselineTime += Seconds(c - b);
    }
    if (!ok)
    {
        state.SkipWithError("a decode failed");
        return;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000.0 * oursTime / n;
    state.counters["baseline_ms"] = 1000.0 * baselineTime / n;
    state.counters["ratio"] = baselineTime > 0 ? oursTime / baselineTime : 0;
    state.counters["goal"] = 1.15;
}
} // namespace

BENCHMARK(BM_JpegFileInto32BitSurface)->Unit(benchmark::kMillisecond);
