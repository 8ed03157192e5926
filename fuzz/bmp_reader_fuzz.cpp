// Arbitrary bytes as a bitmap file, read into surfaces of every 16-, 24- and
// 32-bit format: a load either gives a whole picture of a sane size or fails
// with the surface released, and nothing reads or writes outside its block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fuzz/support/fuzz_input_file.h"
#include "image/graphics_library.h"
#include "image/surface.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool display = [] {
        DirectDrawSetDisplaySize(32, 24);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    const char* input = WriteFuzzInputFile(data, size, "bmp_reader_fuzz", "input.bmp");
    if (!display || !input)
        return 0;

    static const uint32_t formats[] = {
        0,
        SURFACE_FORMAT_16 | SURFACE_LAYOUT_555,
        SURFACE_FORMAT_16 | SURFACE_LAYOUT_565,
        SURFACE_FORMAT_24,
        SURFACE_FORMAT_32,
    };
    for (const uint32_t flags : formats)
    {
        SURFACE surface;
        if (surface.LoadBmpFile(flags, input))
        {
            Check(surface.IsValid() && !surface.IsLocked());
            Check(surface.m_Width > 0 && surface.m_Height > 0);
            Check(surface.m_Width <= SURFACE_MAX_SIDE && surface.m_Height <= SURFACE_MAX_SIDE);
            // Every pixel can be touched.
            Check(surface.Lock() == 1);
            volatile uint8_t last = surface.m_Pixels[ptrdiff_t(surface.m_Height - 1) * surface.m_Pitch +
                                                     ptrdiff_t(surface.m_Width) * surface.m_BytesPerPixel - 1];
            (void)last;
            surface.Unlock();
        }
        else
        {
            Check(!surface.IsValid());
        }
    }
    return 0;
}
