#pragma once
// The headless device of the device tests, with reading back through the
// helper library's own surface reader.
#include <cstdint>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "tests/platform/graphics/graphics_test_device.h"

class D3DX_DEVICE_TEST : public GRAPHICS_DEVICE_TEST {
protected:
    // The back buffer as ARGB words, row by row.
    std::vector<uint32_t> ReadBackBuffer()
    {
        IDirect3DSurface9* back = nullptr;
        std::vector<uint32_t> texels;
        if (SUCCEEDED(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            uint32_t width = 0, height = 0;
            D3DXReadSurfaceArgb(back, nullptr, width, height, texels);
            back->Release();
        }
        return texels;
    }

    static uint32_t Pixel(const std::vector<uint32_t>& texels, int x, int y)
    {
        return texels.empty() ? 0xDEADBEEF : texels[size_t(y) * SIZE + x] & 0x00FFFFFFu;
    }
};
