#pragma once
// Pieces of the plan map's drawing shared by the game page's map (its
// visited fog and reveal) and the display pane's map objects: the fog grid,
// the reveal levels and timer, and the render states the map draws with.

#include <cstdint>

#include "platform/graphics/d3d9types.h"

class RENDERER;
class TEXTURE;

// ---- the visited texture and its reveal ----
inline constexpr const char* MAP_VISITED_TEXTURE_NAME = "MAP_VISITED";
constexpr int MAP_VISITED_SIZE = 512;
// The reveal's levels reach this many texels from the player's texel.
constexpr int MAP_REVEAL_REACH = 32;
// The player's reveal happens at most this often (seconds).
constexpr float MAP_REVEAL_INTERVAL = 0.06666667f;

// The level of a texel i columns and j rows from the player's texel: the
// integer part of (1 - distance / 32) x 255 below 32 texels, else 0; the
// level in all four bytes of the word. i and j outside 0..31 give 0.
uint32_t GetMapRevealLevel(int i, int j);
// Raises every texel of the visited texture within reach of the texel
// (column, row) to its level (as unsigned words), clipped to the texture.
// False when nothing was touched: the texel is too far outside, or the
// texture does not lock.
bool RevealMapAt(TEXTURE* visited, int column, int row);
// The texel column and row of a world position (x, z) on a map of world
// width and height; false (nothing written) for a map without size or a
// position that is not a finite number.
bool GetMapRevealTexel(float x, float z, float width, float height, int& column, int& row);

// The seconds since the last reveal, one for the process.
float& GetMapRevealTimer();
// Tests start with no time gathered.
void ResetMapRevealTimer();

// ---- the fog grid ----
constexpr int MAP_FOG_CELLS = 32;
constexpr int MAP_FOG_SIDE = MAP_FOG_CELLS + 1;
constexpr int MAP_FOG_VERTEX_COUNT = MAP_FOG_SIDE * MAP_FOG_SIDE;
constexpr int MAP_FOG_TRIANGLE_COUNT = MAP_FOG_CELLS * MAP_FOG_CELLS * 2;
constexpr int MAP_FOG_INDEX_COUNT = MAP_FOG_TRIANGLE_COUNT * 3;

struct MAP_FOG_VERTEX
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(MAP_FOG_VERTEX) == 20);

// The grid of the visited fog over a map one unit larger than the map on
// every side, in map coordinates (x = -world x, y = world z). One grid for
// the process: its positions are made on first use (and again only for a
// map of another size); each frame only its texture coordinates move.
class MAP_FOG_GRID
{
public:
    // Positions and indices for a map of that world width and height,
    // unless the grid is already made for it.
    void Build(float width, float height);
    bool IsBuilt() const { return m_Built; }
    // u = column / 32 + 0.003 sin(a), v = row / 32 + 0.003 cos(a), where a
    // is milliseconds x 0.002 at the first vertex and grows by 1 per vertex.
    void Shimmer(uint32_t milliseconds);
    const MAP_FOG_VERTEX* GetVertices() const { return m_Vertices; }
    const uint16_t* GetIndices() const { return m_Indices; }

private:
    MAP_FOG_VERTEX m_Vertices[MAP_FOG_VERTEX_COUNT] = {};
    uint16_t m_Indices[MAP_FOG_INDEX_COUNT] = {};
    float m_Width = 0.0f;
    float m_Height = 0.0f;
    bool m_Built = false;
};
MAP_FOG_GRID& GetMapFogGrid();

// ---- render states ----
// The tile map sends its states straight to the device: the renderer's
// records of them are marked unknown after it has drawn, so that the next
// setter sends its value whatever the record held.
void ForgetTileMapStates(RENDERER& renderer);
// Fixed-function drawing of the vertex format without lighting, fog or
// culling.
void UseMapVertexFormat(RENDERER& renderer, DWORD fvf);
// Stage 0 takes colour and alpha from one argument (D3DTA_TEXTURE or
// D3DTA_DIFFUSE); the stages after it are disabled.
void UseMapStageSource(RENDERER& renderer, DWORD argument);
