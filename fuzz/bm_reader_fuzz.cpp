// Arbitrary bytes as a BM picture, read as the RTF reader reads it (from a
// memory stream) on a 5-6-5 display. A failed read leaves the surface
// released; a picture that reads must write and read back to the same pixels,
// plain and run-length coded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory_stream.h"
#include "image/graphics_library.h"
#include "image/surface.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool SamePixels(SURFACE& a, SURFACE& b)
{
    if (a.m_Width != b.m_Width || a.m_Height != b.m_Height || a.GetFormatCode() != b.GetFormatCode() ||
        a.GetLayout() != b.GetLayout() || !a.Lock())
        return false;
    if (!b.Lock())
    {
        a.Unlock();
        return false;
    }
    bool same = true;
    const size_t rowBytes = static_cast<size_t>(a.m_Width) * a.m_BytesPerPixel;
    for (int32_t y = 0; y < a.m_Height && same; ++y)
        same = std::memcmp(a.m_Pixels + static_cast<ptrdiff_t>(y) * a.m_Pitch,
                           b.m_Pixels + static_cast<ptrdiff_t>(y) * b.m_Pitch, rowBytes) == 0;
    b.Unlock();
    a.Unlock();
    return same;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool display = [] {
        DirectDrawSetDisplaySize(32, 24);
        DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::R5G6B5);
        return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    }();
    if (!display)
        return 0;
    MEMORY_STREAM stream;
    if (size > 0)
        stream.ReplaceContents(data, static_cast<int64_t>(size));
    SURFACE picture;
    if (!picture.LoadBitmapFromStream(0, &stream, "image.bm"))
    {
        Check(!picture.IsValid());
        return 0;
    }
    Check(picture.IsValid() && !picture.IsLocked());
    for (const uint32_t coding : {0u, 0x01000000u})
    {
        MEMORY_STREAM copy;
        Check(picture.SaveBitmap(coding, "image.bm", &copy) == 1);
        SURFACE again;
        Check(again.LoadBitmapFromStream(0, &copy, "image.bm") == 1);
        Check(SamePixels(picture, again));
    }
    return 0;
}
