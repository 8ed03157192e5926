#pragma once
// Light sampled over the world's box in a grid of cells, vertex normals
// averaged from the polygons around each vertex, and two small triangle
// routines. Nothing in the compile calls these yet; they are kept working
// for the tools that will.

#include <cstdint>
#include <vector>

#include "core/pointer_array.h"
#include "core/vector3.h"
#include "worldcompiler/light_sampling.h"

class BSP_NODE;
class POLY;
struct SCENE_COMPILE_SETTINGS;
struct TEXTURE_COORDINATE;

// One cell: the mean direction of the light arriving (times 127) and its
// colour (times 255).
struct LIGHT_GRID_CELL
{
    int8_t m_Direction[3] = {0, 0, 0};
    uint8_t m_Colour[3] = {0, 0, 0};
};
static_assert(sizeof(LIGHT_GRID_CELL) == 6, "a grid cell is six bytes");

struct LIGHT_GRID
{
    VECTOR3 m_Origin{0.0f, 0.0f, 0.0f};
    float m_CellSize = 0.0f;
    int m_Counts[3] = {0, 0, 0};
    // Cell (x, y, z) at x + nx * (y + ny * z).
    std::vector<LIGHT_GRID_CELL> m_Cells;
};

// Fills the process-wide grid over the root's box with the settings' cell
// size and samples per cell: each cell takes the ambient colour plus the mean
// of the light its random samples in [corner - s, corner + 2s] see (lights
// that reach a sample through empty space, fading linearly to their range;
// the light type plays no part). False (grid left without cells) without a
// root, with a cell size not above 0, or when the grid would be too large; a
// box smaller than a cell on some axis gives a grid without cells.
bool BuildLightGrid(const BSP_NODE* root, const LIGHT_LIST& lights, const SCENE_COMPILE_SETTINGS& settings);
const LIGHT_GRID& GetLightGrid();
void ClearLightGrid();

// Gives every polygon vertex normals: at each vertex the mean of the plane
// normals of the polygons around it (within half a metre, facing within
// about 84 degrees of the polygon's own), or the polygon's normal when none.
// False without a root or when memory runs out.
bool ComputeSmoothVertexNormals(POINTER_ARRAY<POLY>& polygons, const BSP_NODE* root);
// The same average at one point of a polygon, over the tree and polygons of
// the lightmap generation under way (SetLightingScene), with edges allowed 2 m
// away. The polygon's normal without them or when nothing is found.
VECTOR3 SmoothNormalAtPoint(const POLY& polygon, const VECTOR3& point);

// The normal at a point of a triangle, blended from its corner normals with
// barycentric weights taken in lightmap coordinates; unit length unless it is
// zero. A triangle without area gives the first corner's normal.
VECTOR3 InterpolateTriangleNormal(const VECTOR3 normals[3], const TEXTURE_COORDINATE lightmap[3],
                                  const TEXTURE_COORDINATE& at);
// The unit direction of the edge of middle length among a to b, b to c and
// c to a (on equal lengths the earlier edge in that order ranks lower).
VECTOR3 MiddleEdgeDirection(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
