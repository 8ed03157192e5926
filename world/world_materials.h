#pragma once
// The surface materials of a world (how its polygons look) and the colour
// helpers shared with the lighting sets.

#include <cstdint>
#include <string>

#include "core/pointer_array.h"
#include "platform/graphics/d3d9.h"

class TEXTURE;

// At most this many texture-layer flag words are kept; further ones in a
// file are read and dropped.
constexpr int SURFACE_MATERIAL_LAYERS = 3;

struct SURFACE_MATERIAL
{
    SURFACE_MATERIAL() = default;
    // Gives the textures back to the renderer's texture cache.
    ~SURFACE_MATERIAL();
    SURFACE_MATERIAL(const SURFACE_MATERIAL&) = delete;
    SURFACE_MATERIAL& operator=(const SURFACE_MATERIAL&) = delete;

    void ReleaseTextures();

    bool m_Used = false;
    std::string m_BumpName; // empty when none
    std::string m_DiffuseName;
    std::string m_ReflectionName;
    int32_t m_BumpIndex = -1;
    int32_t m_DiffuseIndex = -1;
    int32_t m_ReflectionIndex = -1;
    TEXTURE* m_BumpTexture = nullptr;
    TEXTURE* m_DiffuseTexture = nullptr;
    TEXTURE* m_ReflectionTexture = nullptr;
    bool m_Opacity = false;
    int32_t m_LayerCount = 0;
    int32_t m_LayerFlags[SURFACE_MATERIAL_LAYERS] = {0, 0, 0};
    D3DCOLORVALUE m_Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    D3DCOLORVALUE m_Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_Scale = 1.0f;
};

using SURFACE_MATERIAL_LIST = OWNING_POINTER_ARRAY<SURFACE_MATERIAL>;

// Four floats from a 32-bit colour, lowest byte first, each byte / 255.
D3DCOLORVALUE UnpackColour(uint32_t word);
// A copy of colour `index`, or zero outside the array.
D3DCOLORVALUE GetColourAt(const GROWABLE_ARRAY<D3DCOLORVALUE>& colours, int index);
D3DCOLORVALUE MultiplyColours(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b);
D3DCOLORVALUE ScaleColourValue(const D3DCOLORVALUE& colour, float s);
