// A TGA file from anywhere, read into a surface through a reader: a load
// either fails and leaves the surface released or gives a surface of the
// header's size in the format of its depth; an 8- or 24-bit result written
// and read back keeps its pixels. The packet decoders run over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/graphics_library.h"
#include "image/surface.h"
#include "image/tga_file.h"
#include "tests/support/bytes_reader.h"

namespace
{
// A false condition becomes a crash, which is how the fuzzer learns that an input broke a rule.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}


bool Display()
{
    // Set up once per process, on the first input; later inputs reuse the stored result, a failure
    // included.
    static const bool ready = [] {
        DirectDrawSetDisplaySize(32, 24);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    return ready;
}

std::vector<uint8_t> Pixels(SURFACE& surface)
{
    std::vector<uint8_t> pixels;
    if (!surface.Lock())
        return pixels;
    // Rows are copied at their pixel width, not the pitch, so padding at the end of a row never
    // enters a comparison: a 24-bit row of 5 pixels gives 15 bytes whatever the pitch.
    const size_t row = size_t(surface.m_Width) * size_t(surface.m_BytesPerPixel);
    for (int32_t y = 0; y < surface.m_Height; ++y)
    {
        const uint8_t* start = surface.m_Pixels + ptrdiff_t(y) * surface.m_Pitch;
        pixels.insert(pixels.end(), start, start + row);
    }
    surface.Unlock();
    return pixels;
}

void CheckRoundTrip(SURFACE& loaded)
{
    const uint32_t format = loaded.GetFormatCode();
    // The area limit bounds the disk work per input: 256 by 256 is still checked, 257 by 256 is
    // not.
    if ((format != SURFACE_FORMAT_8 && format != SURFACE_FORMAT_24) || loaded.m_Width * loaded.m_Height > 65536)
        return;
    PALETTEENTRY palette[256];
    if (format == SURFACE_FORMAT_8 && !loaded.GetPalette(0, 256, palette))
        return;
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tga_reader_fuzz_" + std::to_string(getpid()) + ".tga")).string();
    for (uint32_t flags : {0u, 1u})
    {
        Check(loaded.SaveSurfaceTga(flags, path.c_str()) == 1);
        SURFACE again;
        Check(again.LoadTgaFile(0, path.c_str()) == 1);
        Check(again.GetFormatCode() == format);
        Check(Pixels(again) == Pixels(loaded));
    }
    std::filesystem::remove(path);
}

template <int BYTES>
void Unpack(const uint8_t* data, size_t size, int (*unpack)(FILEREADER*, uint8_t*, int32_t))
{
    INPUT_FILE_READER reader(data, size);
    if (!reader.OpenFile("packets"))
        return;
    // The first input byte sets the pixel count as well as being part of the packets: 10 asks for
    // 40 pixels, so with 3 bytes each the guard sits at index 120. The most is 1020 pixels; empty
    // input asks for none.
    const int32_t count = size ? int32_t(data[0]) * 4 : 0;
    // One guard byte after the count's pixels must stay untouched.
    std::vector<uint8_t> buffer(size_t(count) * BYTES + 1, 0xA5);
    // The result is ignored, since packets may run out early; only a write past the count matters
    // here.
    unpack(&reader, buffer.data(), count);
    Check(buffer.back() == 0xA5);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Display())
        return 0;
    INPUT_FILE_READER reader(data, size);
    SURFACE surface;
    const int loaded = surface.LoadTgaFromStream(0, &reader, "input.tga");
    if (!loaded)
    {
        Check(!surface.IsValid() && surface.m_Surface == nullptr);
    }
    else
    {
        // Must come before the header bytes below are indexed.
        Check(size >= 18);
        // Sizes are stored low byte first: 0x40, 0x01 reads as 320.
        const int width = data[12] | data[13] << 8, height = data[14] | data[15] << 8, depth = data[16];
        Check(surface.m_Width == width && surface.m_Height == height);
        const uint32_t expected = depth <= 8    ? SURFACE_FORMAT_8
                                  : depth <= 16 ? SURFACE_FORMAT_16
                                  : depth <= 24 ? SURFACE_FORMAT_24
                                                : SURFACE_FORMAT_32;
        Check(surface.GetFormatCode() == expected && !surface.IsLocked());
        CheckRoundTrip(surface);
    }
    // Run even when the load failed, so the decoders also see bytes without a valid header.
    Unpack<1>(data, size, UnpackTgaPackets8);
    Unpack<3>(data, size, UnpackTgaPackets24);
    Unpack<4>(data, size, UnpackTgaPackets32);
    return 0;
}
