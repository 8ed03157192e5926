// Texture pixels copied into a new surface.
#include "ui/element_image.h"

#include "image/pixel_format.h"
#include "image/surface.h"
#include "image/surface_transfer.h"
#include "render/texture.h"

std::unique_ptr<SURFACE> CreateElementImage(TEXTURE* texture)
{
    // Without a texture there is no format or size to read, so the caller gets null before
    // anything is allocated.
    if (!texture)
        return nullptr;
    uint32_t format = 0;
    switch (texture->GetFormat())
    {
    case D3DFMT_R8G8B8: format = SURFACE_FORMAT_24; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: format = SURFACE_FORMAT_32; break;
    case D3DFMT_R5G6B5: format = SURFACE_FORMAT_16 | SURFACE_LAYOUT_565; break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: format = SURFACE_FORMAT_16 | SURFACE_LAYOUT_555; break;
    default: return nullptr;
    }
    auto surface = std::make_unique<SURFACE>();
    // The copy runs only once Create has succeeded, since || stops at the first failure; either
    // failure ends in the same clean-up.
    if (!surface->Create(format, int32_t(texture->GetWidth()), int32_t(texture->GetHeight())) ||
        !CopyTextureToSurface(texture, surface.get(), nullptr))
    {
        // Released explicitly before the unique_ptr deletes the object on return.
        surface->Release();
        return nullptr;
    }
    return surface;
}
