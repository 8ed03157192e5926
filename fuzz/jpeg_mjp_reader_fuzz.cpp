// Arbitrary bytes as a JPEG (through a reader in memory) or an MJP (through a
// file, at full or half size) on a 5-5-5, 5-6-5, 24- or 32-bit display. The
// first byte chooses: bits 0-1 the kind (0 and 3 JPEG, 1 MJP, 2 MJP at half
// size), bits 2-3 the display. A load either gives a whole picture of a sane
// size in the display's format or fails with the surface released; nothing
// reads or writes outside its block and nothing is left locked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fuzz/support/fuzz_input_file.h"
#include "image/graphics_library.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "tests/support/bytes_reader.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}


const DDRAW_DISPLAY_FORMAT DISPLAYS[] = {DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                         DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8};

// Restarts the display only when the input asks for another format.
bool UseDisplay(int index)
{
    static int current = -1;
    if (index == current)
        return true;
    g_GraphicsLibrary.Release(1);
    DirectDrawResetSettings();
    DirectDrawSetDisplaySize(32, 24);
    DirectDrawSetDisplayFormat(DISPLAYS[index]);
    current = g_GraphicsLibrary.Initialise(nullptr, 1) == 1 ? index : -1;
    return current == index;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int choice = size > 0 ? data[0] : 0;
    if (!UseDisplay((choice >> 2) & 3))
        return 0;
    const int kind = choice & 3;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const size_t bodySize = size > 0 ? size - 1 : 0;

    SURFACE surface;
    int result = 0;
    if (kind == 0 || kind == 3)
    {
        BYTES_READER reader(body, bodySize);
        result = surface.LoadJpegFromReader(0, &reader);
    }
    else
    {
        const char* input = WriteFuzzInputFile(body, bodySize, "jpeg_mjp_reader_fuzz", "input.mjp");
        if (!input)
            return 0;
        surface.m_HalfSize = kind == 2;
        result = surface.LoadMjpFile(0, input);
    }
    Check(result == 0 || result == 1);
    Check(!surface.IsLocked());
    if (result == 0)
    {
        Check(!surface.IsValid());
        return 0;
    }
    Check(surface.IsValid());
    Check(surface.m_Width > 0 && surface.m_Height > 0);
    Check(surface.m_Width <= SURFACE_MAX_SIDE && surface.m_Height <= SURFACE_MAX_SIDE);
    Check(surface.GetFormatCode() == (g_GraphicsLibrary.m_State & SURFACE_FORMAT_MASK));
    return 0;
}
