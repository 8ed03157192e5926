/*
 * Releases the textures a surface material holds and does per-channel arithmetic on float colours.
 */
#include "world/world_materials.h"

#include "render/renderer.h"

SURFACE_MATERIAL::~SURFACE_MATERIAL()
{
    ReleaseTextures();
}

void SURFACE_MATERIAL::ReleaseTextures()
{
    for (TEXTURE** slot : {&m_BumpTexture, &m_DiffuseTexture, &m_ReflectionTexture})
    {
        // The slot is cleared even without a renderer, so a second call, such as the destructor's,
        // finds nothing to release.
        if (*slot && g_Renderer)
            g_Renderer->ReleaseTexture(*slot);
        *slot = nullptr;
    }
}

D3DCOLORVALUE UnpackColour(uint32_t word)
{
    const float k = 1.0f / 255.0f;
    // 0xFF000080 gives r = 128/255, about 0.502, g = b = 0 and a = 1.
    return {float(word & 0xFF) * k, float((word >> 8) & 0xFF) * k, float((word >> 16) & 0xFF) * k,
            float((word >> 24) & 0xFF) * k};
}

D3DCOLORVALUE GetColourAt(const GROWABLE_ARRAY<D3DCOLORVALUE>& colours, int index)
{
    if (index < 0 || index >= colours.GetCount())
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return colours[index];
}

D3DCOLORVALUE MultiplyColours(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

D3DCOLORVALUE ScaleColourValue(const D3DCOLORVALUE& colour, float s)
{
    return {colour.r * s, colour.g * s, colour.b * s, colour.a * s};
}
