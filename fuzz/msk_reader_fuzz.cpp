// Mask layers over a base picture made in memory: the input is a layer file
// whose first tag byte picks the base's pixel format. Its head is checked
// against the 16 x 8 base and its spans painted; nothing may be written
// outside the picture, and the span list is always emptied. The input is also
// scanned as a layer name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/graphics_library.h"
#include "image/mask_layer_file.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"

namespace
{
constexpr int BASE_WIDTH = 16;
constexpr int BASE_HEIGHT = 8;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool StartDisplay()
{
    DirectDrawSetDisplaySize(32, 24);
    return g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
}

const uint32_t kFormats[] = {SURFACE_FORMAT_16 | SURFACE_LAYOUT_555, SURFACE_FORMAT_16 | SURFACE_LAYOUT_565,
                             SURFACE_FORMAT_24, SURFACE_FORMAT_32, SURFACE_FORMAT_8};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartDisplay();
    if (!started)
        return 0;

    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str(); // up to the first NUL, as a name would be
    std::string folder;
    std::string base;
    if (SplitMaskLayerName(name.c_str(), folder, base))
        Check(!base.empty() && folder.size() <= name.size());

    SURFACE picture;
    const uint32_t format = kFormats[(size > 0 ? data[0] : 0) % (sizeof kFormats / sizeof kFormats[0])];
    if (!picture.Create(format, BASE_WIDTH, BASE_HEIGHT))
        return 0;
    MASK_SPAN_LIST spans;
    if (ReadMaskLayer(data, size, BASE_WIDTH, BASE_HEIGHT, spans))
        picture.PaintMaskSpans(spans);
    else
        Check(spans.empty());
    Check(spans.empty() && picture.IsValid() && !picture.IsLocked());
    return 0;
}
