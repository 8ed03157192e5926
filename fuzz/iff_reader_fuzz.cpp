// Any bytes as an IFF picture file: a load either fails and leaves the
// surface released, or gives a valid surface of the header's size whose every
// row can be read.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "image/graphics_library.h"
#include "image/iff_file.h"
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
    // A 5-6-5 display, so 15-plane pictures also take the layout conversion.
    static const bool display = [] {
        DirectDrawSetDisplaySize(32, 24);
        DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::R5G6B5);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    if (!display)
        return 0;
    MEMORY_STREAM stream(data, int64_t(size));
    SURFACE surface;
    if (!LoadIffFromBinaryFile(&surface, &stream))
    {
        Check(!surface.IsValid() && surface.m_Surface == nullptr);
        return 0;
    }
    Check(surface.IsValid() && !surface.IsLocked());
    Check(surface.m_Width > 0 && surface.m_Height > 0 && surface.m_Width <= SURFACE_MAX_SIDE &&
          surface.m_Height <= SURFACE_MAX_SIDE);
    Check(surface.Lock() == 1);
    uint32_t sum = 0;
    for (int32_t y = 0; y < surface.m_Height; ++y)
    {
        const uint8_t* row = surface.m_Pixels + ptrdiff_t(y) * surface.m_Pitch;
        for (int32_t i = 0; i < surface.m_Width * surface.m_BytesPerPixel; ++i)
            sum += row[i];
    }
    surface.Unlock();
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
