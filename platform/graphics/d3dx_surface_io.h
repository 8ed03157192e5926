#pragma once
// Moving texels between device surfaces and ARGB memory, whatever the pool:
// lockable surfaces are locked, others go through a system-memory copy.
#include <cstdint>
#include <vector>

#include "platform/graphics/d3dx_core.h"

// The rectangle (whole surface when null) as ARGB; width and height receive its size.
bool D3DXReadSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, uint32_t& width, uint32_t& height,
                         std::vector<uint32_t>& argb);
// Writes width x height ARGB texels into the rectangle (whole surface when null).
bool D3DXWriteSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, const uint32_t* argb, uint32_t width,
                          uint32_t height);
// Writes a whole level already in the surface's own format (rows packed).
bool D3DXWriteSurfaceRaw(IDirect3DSurface9* surface, const uint8_t* bytes, size_t size);
// Reads a whole level in the surface's own format (rows packed).
bool D3DXReadSurfaceRaw(IDirect3DSurface9* surface, std::vector<uint8_t>& bytes);
// Whole file in memory through the system's paths; false when it cannot be read.
bool D3DXReadWholeFile(const char* path, std::vector<uint8_t>& bytes);
