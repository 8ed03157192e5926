#pragma once
// The device's back buffer as ARGB words, row by row; empty when it cannot
// be read.
#include <cstdint>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_surface_io.h"

inline std::vector<uint32_t> ReadBackBufferPixels(IDirect3DDevice9* device)
{
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    if (device && SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface)
    {
        D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels);
        surface->Release();
    }
    return pixels;
}
