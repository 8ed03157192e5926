// Arbitrary bytes as a metafile (after a placeable header when they start with
// its key), played fitted into small surfaces of every drawing format and at
// one unit a pixel: a play either succeeds or fails, draws only inside its
// surface, and gives the context back its state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/metafile.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr int WIDTH = 23, HEIGHT = 17;
constexpr int GUARD = 64; // bytes before, after and to the right of every row
constexpr uint8_t GUARD_BYTE = 0xA5;

void PlayInto(GDI_PIXEL_FORMAT format, int bytesPerPixel, const uint8_t* bits, size_t size, int xExt, int yExt)
{
    const int pitch = WIDTH * bytesPerPixel + GUARD;
    std::vector<uint8_t> block(size_t(GUARD) * 2 + size_t(pitch) * HEIGHT, GUARD_BYTE);
    for (int y = 0; y < HEIGHT; ++y)
        std::memset(block.data() + GUARD + size_t(y) * pitch, 0, size_t(WIDTH) * bytesPerPixel);
    HDC context = CreateSurfaceDC({block.data() + GUARD, pitch, format, WIDTH, HEIGHT});
    Check(context != nullptr);

    const METAFILEPICT picture = {0, xExt, yExt, nullptr};
    HENHMETAFILE enhanced = SetWinMetaFileBits(UINT(size), bits, nullptr, &picture);
    if (enhanced)
    {
        const RECT rectangle = {0, 0, WIDTH - 1, HEIGHT - 1};
        PlayEnhMetaFile(context, enhanced, &rectangle);
        DeleteEnhMetaFile(enhanced);
    }
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(size), bits);
    if (metafile)
    {
        PlayMetaFile(context, metafile);
        DeleteMetaFile(metafile);
    }
    Check(GetCurrentObject(context, OBJ_FONT) == nullptr);
    Check(GetStretchBltMode(context) == BLACKONWHITE);
    DeleteDC(context);

    for (int i = 0; i < GUARD; ++i)
        Check(block[size_t(i)] == GUARD_BYTE && block[block.size() - 1 - size_t(i)] == GUARD_BYTE);
    for (int y = 0; y < HEIGHT; ++y)
        for (int i = WIDTH * bytesPerPixel; i < pitch; ++i)
            Check(block[GUARD + size_t(y) * pitch + size_t(i)] == GUARD_BYTE);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int xExt = 0, yExt = 0;
    if (size >= META_PLACEABLE_SIZE && (data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) ==
                                           META_PLACEABLE_KEY)
    {
        xExt = int16_t(data[10] | data[11] << 8) - int16_t(data[6] | data[7] << 8);
        yExt = int16_t(data[12] | data[13] << 8) - int16_t(data[8] | data[9] << 8);
        data += META_PLACEABLE_SIZE;
        size -= META_PLACEABLE_SIZE;
    }
    // The player copies what it keeps; nothing past the input is read.
    const std::vector<uint8_t> bits(data, data + size);
    const uint8_t* at = bits.empty() ? nullptr : bits.data();
    PlayInto(GDI_PIXEL_FORMAT::X8R8G8B8, 4, at, bits.size(), xExt, yExt);
    PlayInto(GDI_PIXEL_FORMAT::X1R5G5B5, 2, at, bits.size(), xExt, yExt);
    PlayInto(GDI_PIXEL_FORMAT::R5G6B5, 2, at, bits.size(), xExt, yExt);
    PlayInto(GDI_PIXEL_FORMAT::R8G8B8, 3, at, bits.size(), xExt, yExt);
    return 0;
}
