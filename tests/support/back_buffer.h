/*
 * Reads rendered images back into plain vectors for tests. Both functions fetch a surface from
 * Direct3D, copy its contents out and release it again; they return texels without the dimensions,
 * so the caller has to know the width to find a row.
 */
#pragma once
// The device's back buffer as ARGB words, row by row; empty when it cannot
// be read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_surface_io.h"

inline std::vector<uint32_t> ReadBackBufferPixels(IDirect3DDevice9* device)
{
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    // GetBackBuffer adds a reference to the surface, which the Release below gives back.
    if (device && SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface)
    {
        D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels);
        surface->Release();
    }
    return pixels;
}

// The texels of level 0 of a one-channel float render target (R32F), row by
// row; empty when it cannot be read.
inline std::vector<float> ReadFloatTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture)
{
    std::vector<float> texels;
    IDirect3DSurface9* level = nullptr;
    if (!device || !texture || FAILED(texture->GetSurfaceLevel(0, &level)) || !level)
        return texels;
    D3DSURFACE_DESC description = {};
    level->GetDesc(&description);
    IDirect3DSurface9* copy = nullptr;
    // A render target texture cannot be locked directly, so its contents go to a system memory
    // surface first. GetRenderTargetData needs the same size and format on both sides.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, D3DFMT_R32F,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        copy && SUCCEEDED(device->GetRenderTargetData(level, copy)))
    {
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            texels.resize(size_t(description.Width) * description.Height);
            // Rows are copied singly because the pitch may exceed the texel bytes: a width of 3
            // needs 12 bytes, while the next row may start at 16.
            for (UINT y = 0; y < description.Height; ++y)
                std::memcpy(&texels[size_t(y) * description.Width],
                            static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                            size_t(description.Width) * sizeof(float));
            copy->UnlockRect();
        }
    }
    // Released outside the block above, since the surface can exist even when the transfer into it
    // failed.
    if (copy)
        copy->Release();
    level->Release();
    return texels;
}
