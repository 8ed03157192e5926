/*
 * Turns the player's world position into a texel of the visited texture, brightens a round patch
 * there, and supplies the wobbling fog mesh and renderer states for drawing the map. A reveal runs
 * from GetMapRevealTexel to RevealMapAt, which reads a falloff table computed once. The fog grid
 * is a single shared object: Build must precede the first Shimmer, which rewrites texture
 * coordinates only. The renderer helpers keep its cached states in step with the device and choose
 * fixed-function drawing.
 */
#include "ui/map_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/renderer.h"
#include "render/texture.h"

namespace
{
// The levels by distance in texels along each axis, made once.
const std::array<uint32_t, MAP_REVEAL_REACH * MAP_REVEAL_REACH>& GetRevealLevels()
{
    static const auto levels = []
    {
        std::array<uint32_t, MAP_REVEAL_REACH * MAP_REVEAL_REACH> table{};
        for (int j = 0; j < MAP_REVEAL_REACH; ++j)
            for (int i = 0; i < MAP_REVEAL_REACH; ++i)
            {
                const float distance = std::sqrt(float(i * i + j * j));
                uint32_t level = 0;
                // Corner entries lie beyond the reach, such as i = j = 31 at about 43.8; without
                // this test their negative result would be converted to unsigned, which is
                // undefined.
                if (distance < float(MAP_REVEAL_REACH))
                    level = uint32_t((1.0f - distance / float(MAP_REVEAL_REACH)) * 255.0f);
                // Copies the level into each byte: at i = 16, j = 0 it is 127, stored as
                // 0x7F7F7F7F. With equal bytes, comparing whole words orders them as comparing
                // levels does.
                table[size_t(j * MAP_REVEAL_REACH + i)] = level * 0x01010101u;
            }
        return table;
    }();
    return levels;
}

// The texels a reveal touches lie from reach - 1 before the player's texel
// to reach - 2 after it.
constexpr int REVEAL_BEFORE = MAP_REVEAL_REACH - 1;
constexpr int REVEAL_AFTER = MAP_REVEAL_REACH - 1;

float g_RevealTimer = 0.0f;
} // namespace

uint32_t GetMapRevealLevel(int i, int j)
{
    // Checked before indexing because i = 32, j = 0 would otherwise read the entry of i = 0, j =
    // 1.
    if (i < 0 || j < 0 || i >= MAP_REVEAL_REACH || j >= MAP_REVEAL_REACH)
        return 0;
    return GetRevealLevels()[size_t(j * MAP_REVEAL_REACH + i)];
}

bool GetMapRevealTexel(float x, float z, float width, float height, int& column, int& row)
{
    // Written as a negated comparison so that a NaN size fails too.
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(width) ||
        !std::isfinite(height))
        return false;
    // Columns grow as world x falls. The half makes the later truncation round to the nearest
    // texel: width 1024 and x = -101 give 51.0, so column 51.
    const double c = -(double(MAP_VISITED_SIZE) / double(width)) * double(x) + 0.5;
    const double r = (double(MAP_VISITED_SIZE) / double(height)) * double(z) + 0.5;
    // Far outside the texture every texel is out of reach anyway; the bound
    // keeps the conversion to an integer defined.
    constexpr double FAR_OUTSIDE = 1.0e6;
    column = int(std::clamp(c, -FAR_OUTSIDE, FAR_OUTSIDE));
    row = int(std::clamp(r, -FAR_OUTSIDE, FAR_OUTSIDE));
    return true;
}

bool RevealMapAt(TEXTURE* visited, int column, int row)
{
    if (!visited)
        return false;
    const int size = MAP_VISITED_SIZE;
    const int left = std::max(0, column - REVEAL_BEFORE);
    const int right = std::min(size, column + REVEAL_AFTER); // exclusive
    const int top = std::max(0, row - REVEAL_BEFORE);
    const int bottom = std::min(size, row + REVEAL_AFTER);
    // Clipping leaves an empty range when the patch misses the texture: column 600 gives left 569
    // and right 512. Column 542 still touches column 511.
    if (left >= right || top >= bottom)
        return false;
    const RECT area = {left, top, right, bottom};
    D3DLOCKED_RECT locked = {};
    if (!visited->Lock(0, 0, &area, &locked) || !locked.pBits)
        return false;
    const auto& levels = GetRevealLevels();
    for (int y = top; y < bottom; ++y)
    {
        // The locked pointer starts at the area's top left corner, so rows and columns are taken
        // relative to top and left; the pitch is in bytes.
        auto* texels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                   size_t(y - top) * size_t(locked.Pitch));
        const int j = std::abs(y - row);
        for (int x = left; x < right; ++x)
        {
            const int i = std::abs(x - column);
            // Needs no range check, since the bounds above keep i and j at 31 or less.
            const uint32_t level = levels[size_t(j * MAP_REVEAL_REACH + i)];
            uint32_t& texel = texels[x - left];
            // Taking the larger value keeps what earlier reveals brightened when patches overlap.
            texel = std::max(texel, level);
        }
    }
    visited->Unlock(0, 0);
    return true;
}

float& GetMapRevealTimer()
{
    // The caller gathers and resets the time through this reference; RevealMapAt neither reads nor
    // changes it.
    return g_RevealTimer;
}

void ResetMapRevealTimer()
{
    g_RevealTimer = 0.0f;
}

// ---- the fog grid ----

void MAP_FOG_GRID::Build(float width, float height)
{
    if (m_Built && width == m_Width && height == m_Height)
        return;
    // The extra 2 is one unit of border on both sides: width 62 gives steps of 2, from -1 to 63.
    const float stepX = (width + 2.0f) / float(MAP_FOG_CELLS);
    const float stepY = (height + 2.0f) / float(MAP_FOG_CELLS);
    for (int row = 0; row < MAP_FOG_SIDE; ++row)
        for (int column = 0; column < MAP_FOG_SIDE; ++column)
        {
            MAP_FOG_VERTEX& vertex = m_Vertices[row * MAP_FOG_SIDE + column];
            vertex.x = -1.0f + float(column) * stepX;
            vertex.y = -1.0f + float(row) * stepY;
            vertex.z = 0.0f;
            vertex.u = float(column) / float(MAP_FOG_CELLS);
            vertex.v = float(row) / float(MAP_FOG_CELLS);
        }
    uint16_t* index = m_Indices;
    for (int row = 0; row < MAP_FOG_CELLS; ++row)
        for (int column = 0; column < MAP_FOG_CELLS; ++column)
        {
            const auto o = uint16_t(row * MAP_FOG_SIDE + column);
            // Two triangles per cell, sharing the diagonal and wound the same way; the first cell
            // gives 0, 1, 33 and 33, 1, 34.
            for (const int offset : {0, 1, MAP_FOG_SIDE, MAP_FOG_SIDE, 1, MAP_FOG_SIDE + 1})
                *index++ = uint16_t(o + offset);
        }
    m_Width = width;
    m_Height = height;
    m_Built = true;
}

void MAP_FOG_GRID::Shimmer(uint32_t milliseconds)
{
    // In double so that the phase stays exact however long the program runs.
    double angle = double(milliseconds) * 0.002;
    for (int row = 0; row < MAP_FOG_SIDE; ++row)
        for (int column = 0; column < MAP_FOG_SIDE; ++column, angle += 1.0)
        {
            MAP_FOG_VERTEX& vertex = m_Vertices[row * MAP_FOG_SIDE + column];
            // Computed from the grid position every time, so offsets never accumulate between
            // frames.
            vertex.u = float(column) / float(MAP_FOG_CELLS) + 0.003f * float(std::sin(angle));
            vertex.v = float(row) / float(MAP_FOG_CELLS) + 0.003f * float(std::cos(angle));
        }
}

MAP_FOG_GRID& GetMapFogGrid()
{
    static MAP_FOG_GRID grid;
    return grid;
}

// ---- render states ----

void ForgetTileMapStates(RENDERER& renderer)
{
    for (DWORD* record : {&renderer.m_ZEnable, &renderer.m_ZWriteEnable, &renderer.m_Lighting,
                          &renderer.m_AlphaBlendEnable, &renderer.m_TextureFactor, &renderer.m_ColourOp[0],
                          &renderer.m_ColourArg1[0], &renderer.m_AlphaOp[0], &renderer.m_AlphaArg1[0],
                          &renderer.m_ColourOp[1], &renderer.m_FVF})
        *record = STATE_UNKNOWN;
    // It leaves no program and no texture bound.
    renderer.m_VertexShader = nullptr;
    renderer.m_PixelShader = nullptr;
    renderer.m_VertexDeclaration = nullptr;
    renderer.m_StageTextures[0] = nullptr;
}

void UseMapVertexFormat(RENDERER& renderer, DWORD fvf)
{
    // Null shaders select the fixed-function pipeline, which the vertex format and lighting state
    // below rely on.
    renderer.SetVertexShader(nullptr);
    renderer.SetPixelShader(nullptr);
    renderer.SetFVF(fvf);
    renderer.SetLighting(FALSE);
    renderer.DisableFog();
    renderer.SetCullMode(D3DCULL_NONE);
}

void UseMapStageSource(RENDERER& renderer, DWORD argument)
{
    // SELECTARG1 ignores the second argument, so D3DTA_DIFFUSE there has no effect on the result.
    renderer.SetColourOp(0, D3DTOP_SELECTARG1, argument, D3DTA_DIFFUSE);
    renderer.SetAlphaOp(0, D3DTOP_SELECTARG1, argument, D3DTA_DIFFUSE);
    renderer.SetTexCoordIndex(0, 0);
    renderer.DisableStagesFrom(1);
}
