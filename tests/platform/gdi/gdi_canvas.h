#pragma once
// A 32-bit surface of the test's own, filled with one colour, and a device
// context over it, so drawing can be checked on the pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

struct GDI_CANVAS
{
    GDI_CANVAS(int w, int h, uint32_t fill) : pixels(size_t(w) * size_t(h), fill), width(w), height(h)
    {
        context = CreateSurfaceDC({pixels.data(), w * 4, GDI_PIXEL_FORMAT::X8R8G8B8, w, h});
    }
    GDI_CANVAS(const GDI_CANVAS&) = delete;
    GDI_CANVAS& operator=(const GDI_CANVAS&) = delete;
    ~GDI_CANVAS() { DeleteDC(context); }

    // 0x00RRGGBB, the unused top byte left out.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }

    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    HDC context = nullptr;
};
