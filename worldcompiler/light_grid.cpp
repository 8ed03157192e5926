/*
 * Samples the scene's lights into a process-wide grid of cells over the tree root's box, and
 * averages the plane normals of nearby polygons into smooth normals; two small triangle routines
 * stand apart from both. BuildLightGrid empties s_Grid, sizes it and fills it, and GetLightGrid
 * hands out that same object. ComputeSmoothVertexNormals and SmoothNormalAtPoint both go through
 * AverageNearbyNormals, which walks the tree to the leaves around a point. That walk keeps its
 * stack and its seen marks in shared variables, so one search must end before another starts.
 */
#include "worldcompiler/light_grid.h"

#include <algorithm>
#include <cmath>

#include "core/random.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/poly_outline.h"
#include "worldcompiler/tile_records.h"

namespace
{
LIGHT_GRID s_Grid;

// Grids beyond this many cells (about 100 MB) are not built.
constexpr double MAXIMUM_GRID_CELLS = 16.0 * 1024.0 * 1024.0;

// How near a vertex the surrounding polygons must lie: their plane within
// this distance, and the tree's planes within it to be followed on both sides.
constexpr float SMOOTH_REACH = 0.5f;
constexpr float SMOOTH_EDGE_REACH_AT_VERTEX = 0.5f;
// Widens the edge test alone. The plane distance and the walk down the tree stay at SMOOTH_REACH,
// so a polygon whose edge is 2 away counts only if a leaf reached within the smaller box lists it.
constexpr float SMOOTH_EDGE_REACH_AT_POINT = 2.0f;
// Polygons turned further than this (dot product) from the reference normal
// keep their crease.
constexpr float SMOOTH_MINIMUM_FACING = 0.1f;

// Which polygons the current neighbour search has seen.
std::vector<uint32_t> s_Seen;
// Stamp of the latest search: an entry of s_Seen equal to it was met in that search. Zero is
// reserved for entries no search has touched.
uint32_t s_SeenStamp = 0;
std::vector<const BSP_NODE*> s_Stack;

// Gives each search a fresh stamp, so the marks of the one before lapse without the list being
// cleared.
uint32_t StartSearch(int polygonCount)
{
    // The list never shrinks. Entries left over from a longer polygon list hold older stamps and
    // so read as unseen.
    if (s_Seen.size() < size_t(polygonCount))
        s_Seen.resize(size_t(polygonCount), 0u);
    // When the counter wraps it reaches 0, the value of untouched entries, and old marks could
    // match again; clearing the list and restarting at 1 avoids both.
    if (++s_SeenStamp == 0)
    {
        std::fill(s_Seen.begin(), s_Seen.end(), 0u);
        s_SeenStamp = 1;
    }
    return s_SeenStamp;
}

// Whether the point lies no further than `reach` outside any edge, the
// edges' inner sides taken from how the outline winds, whatever its listed
// plane says.
bool WithinEdges(const POLY& polygon, const VECTOR3& point, float reach)
{
    return IsWithinOutlineEdges(polygon.GetPoints(), GetWindingNormal(polygon.GetPoints()), point, reach);
}

// The mean plane normal of the polygons around `point` that face the way of
// `reference`; `reference` itself when there are none.
VECTOR3 AverageNearbyNormals(const POINTER_ARRAY<POLY>& polygons, const BSP_NODE* root, const VECTOR3& point,
                             const VECTOR3& reference, float edgeReach)
{
    const uint32_t stamp = StartSearch(polygons.GetCount());
    const VECTOR3 boxMin = point - VECTOR3(SMOOTH_REACH, SMOOTH_REACH, SMOOTH_REACH);
    const VECTOR3 boxMax = point + VECTOR3(SMOOTH_REACH, SMOOTH_REACH, SMOOTH_REACH);
    VECTOR3 sum(0.0f, 0.0f, 0.0f);
    int count = 0;
    s_Stack.clear();
    s_Stack.push_back(root);
    while (!s_Stack.empty())
    {
        const BSP_NODE* node = s_Stack.back();
        s_Stack.pop_back();
        if (!node)
            continue;
        if (!node->IsLeaf())
        {
            // Only inner nodes are tested against their box; a leaf that is reached has its whole
            // polygon list examined.
            if (boxMin.x > node->m_BoxMax.x || boxMin.y > node->m_BoxMax.y || boxMin.z > node->m_BoxMax.z ||
                boxMax.x < node->m_BoxMin.x || boxMax.y < node->m_BoxMin.y || boxMax.z < node->m_BoxMin.z)
                continue;
            const PLANE* plane = GetCompilerPlane(node->m_PlaneIndex);
            // A node without a plane counts as distance 0, which passes both tests below, so
            // neither side is lost.
            const float distance = plane ? plane->DistanceTo(point) : 0.0f;
            // A point 0.2 behind the plane goes down both sides, one 0.7 behind it only down the
            // back.
            if (distance >= -SMOOTH_REACH)
                s_Stack.push_back(node->GetFront());
            if (distance < SMOOTH_REACH)
                s_Stack.push_back(node->GetBack());
            continue;
        }
        for (int32_t index : static_cast<const BSP_LEAF*>(node)->m_PolygonIndices)
        {
            if (index < 0 || index >= polygons.GetCount() || s_Seen[size_t(index)] == stamp)
                continue;
            // Marked before the tests, so a polygon listed in several leaves is weighed once and
            // cannot pull the mean its way.
            s_Seen[size_t(index)] = stamp;
            const POLY* other = polygons[index];
            const PLANE* plane = other ? GetCompilerPlane(other->m_PlaneIndex) : nullptr;
            if (!plane || other->GetCount() < 3)
                continue;
            // A zero reference normal fails the facing test against every polygon, so the caller
            // gets that zero normal back.
            if (std::fabs(plane->DistanceTo(point)) > SMOOTH_REACH || !WithinEdges(*other, point, edgeReach) ||
                DotProduct(plane->GetNormal(), reference) <= SMOOTH_MINIMUM_FACING)
                continue;
            sum += plane->GetNormal();
            ++count;
        }
    }
    if (count == 0)
        return reference;
    // Each normal added has a positive dot product with the reference, so the sum cannot cancel
    // out to zero.
    sum *= 1.0f / float(count);
    sum.Normalise();
    return sum;
}
} // namespace

bool BuildLightGrid(const BSP_NODE* root, const LIGHT_LIST& lights, const SCENE_COMPILE_SETTINGS& settings)
{
    // Emptied before the checks, so that each early return leaves no cells of a former grid
    // behind.
    ClearLightGrid();
    const float size = float(settings.m_LightGridCell);
    if (!root || !(size > 0.0f))
        return false;
    const VECTOR3 minimum = root->m_BoxMin;
    const VECTOR3 maximum = root->m_BoxMax;
    const float extents[3] = {maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z};
    double cells = 1.0;
    int counts[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        // One unit is added to the extent before dividing: 7 units with cells of 2 give floor(8 /
        // 2) = 4 cells.
        double along = std::floor((double(extents[axis]) + 1.0) / double(size));
        // An empty or unset box (minimum above maximum) has no cells.
        if (!(along >= 0.0))
            along = 0.0;
        // Tested per axis before the conversion to int, which is undefined for values out of
        // range; the product of the three is tested after the loop.
        if (along > MAXIMUM_GRID_CELLS)
            return false;
        counts[axis] = int(along);
        cells *= along;
    }
    if (cells > MAXIMUM_GRID_CELLS)
        return false;
    s_Grid.m_Cells.assign(size_t(cells), LIGHT_GRID_CELL{});
    s_Grid.m_Origin = minimum;
    s_Grid.m_CellSize = size;
    for (int axis = 0; axis < 3; ++axis)
        s_Grid.m_Counts[axis] = counts[axis];

    const int samples = std::max(settings.m_LightGridSamples, 0);
    // Scales a random number to three cell widths. With cells of 2, the offsets below run from -2
    // to 4 around the corner, so neighbouring cells share part of their sample space.
    const float spread = 3.0f * size / float(RAND_LIMIT);
    for (int z = 0; z < counts[2]; ++z)
        for (int y = 0; y < counts[1]; ++y)
            for (int x = 0; x < counts[0]; ++x)
            {
                const VECTOR3 corner = minimum + VECTOR3(float(x), float(y), float(z)) * size;
                float light[3] = {0.0f, 0.0f, 0.0f};
                VECTOR3 direction(0.0f, 0.0f, 0.0f);
                for (int s = 0; s < samples; ++s)
                {
                    // Separate declarators are evaluated in order, which fixes which draw goes to
                    // which axis; as arguments of one call their order would be left to the
                    // compiler.
                    const float rx = float(Rand()), ry = float(Rand()), rz = float(Rand());
                    const VECTOR3 sample = corner + VECTOR3(rx * spread - size, ry * spread - size, rz * spread - size);
                    for (const SCENE_LIGHT* source : lights)
                    {
                        if (!source || !(source->m_Range > 0.0f))
                            continue;
                        const VECTOR3 away = sample - source->m_Position;
                        // Falls in a straight line: 4 away from a light of range 10 leaves 0.6.
                        const float fade = 1.0f - away.Length() / source->m_Range;
                        // Out of reach first: the line of sight walks the tree.
                        if (fade <= 0.0f || !IsSegmentClear(root, source->m_Position, sample))
                            continue;
                        for (int c = 0; c < 3; ++c)
                            light[c] += fade * source->m_Colour[c];
                        // Points from the light to the sample, the way the light travels, and is
                        // weighted by its own length as well as by the fade.
                        direction += away * fade;
                    }
                }
                direction.Normalise();
                // x runs fastest: with counts of 4 and 3 in x and y, cell (1, 2, 1) is 1 + 4 * (2
                // + 3 * 1) = 21.
                const size_t index = size_t(x) + size_t(counts[0]) * (size_t(y) + size_t(counts[1]) * size_t(z));
                LIGHT_GRID_CELL& cell = s_Grid.m_Cells[index];
                cell.m_Direction[0] = int8_t(direction.x * 127.0f);
                cell.m_Direction[1] = int8_t(direction.y * 127.0f);
                cell.m_Direction[2] = int8_t(direction.z * 127.0f);
                // The ambient counts once, not once per sample: a cell no
                // light reaches holds the ambient itself.
                for (int c = 0; c < 3; ++c)
                    cell.m_Colour[c] =
                        ColourChannelByte(settings.m_Ambient[c] + (samples > 0 ? light[c] / float(samples) : 0.0f));
            }
    return true;
}

const LIGHT_GRID& GetLightGrid()
{
    // The live grid, not a copy: the next build or clear changes what the caller sees.
    return s_Grid;
}

void ClearLightGrid()
{
    s_Grid = LIGHT_GRID{};
}

bool ComputeSmoothVertexNormals(POINTER_ARRAY<POLY>& polygons, const BSP_NODE* root)
{
    if (!root)
        return false;
    // The averages read plane normals and never m_Normals, so polygons already done do not
    // influence later ones. If an allocation fails, those keep their new normals and the rest
    // their old ones.
    for (int i = 0; i < polygons.GetCount(); ++i)
    {
        POLY* polygon = polygons[i];
        if (!polygon)
            continue;
        VECTOR3 reference = GetPolygonNormal(*polygon);
        reference.Normalise();
        CORNER_ARRAY<VECTOR3> normals;
        if (!normals.Allocate(polygon->GetCount()))
            return false;
        for (int v = 0; v < polygon->GetCount(); ++v)
            normals[v] =
                AverageNearbyNormals(polygons, root, (*polygon)[v], reference, SMOOTH_EDGE_REACH_AT_VERTEX);
        polygon->m_Normals = std::move(normals);
    }
    return true;
}

VECTOR3 SmoothNormalAtPoint(const POLY& polygon, const VECTOR3& point)
{
    VECTOR3 reference = GetPolygonNormal(polygon);
    reference.Normalise();
    const POINTER_ARRAY<POLY>* polygons = GetLightingPolygons();
    const BSP_NODE* tree = GetLightingTree();
    if (!polygons || !tree)
        return reference;
    return AverageNearbyNormals(*polygons, tree, point, reference, SMOOTH_EDGE_REACH_AT_POINT);
}

VECTOR3 InterpolateTriangleNormal(const VECTOR3 normals[3], const TEXTURE_COORDINATE lightmap[3],
                                  const TEXTURE_COORDINATE& at)
{
    const float u0 = lightmap[1].u - lightmap[0].u, v0 = lightmap[1].v - lightmap[0].v;
    const float u1 = lightmap[2].u - lightmap[0].u, v1 = lightmap[2].v - lightmap[0].v;
    const float u2 = at.u - lightmap[0].u, v2 = at.v - lightmap[0].v;
    // Twice the signed area. Its sign cancels in the weights, so a mirrored lightmap triangle
    // works too.
    const float area = u0 * v1 - u1 * v0;
    if (area == 0.0f)
        return normals[0];
    // For corners (0,0), (4,0), (0,4) and the point (1,1) the area is 16, w1 and w2 are 4 / 16 =
    // 0.25 and w0 is 0.5. Points outside the triangle get negative weights, which are not clamped.
    const float w1 = (u2 * v1 - u1 * v2) / area;
    const float w2 = (u0 * v2 - u2 * v0) / area;
    const float w0 = 1.0f - w1 - w2;
    VECTOR3 normal = normals[0] * w0 + normals[1] * w1 + normals[2] * w2;
    normal.Normalise();
    return normal;
}

VECTOR3 MiddleEdgeDirection(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3 edges[3] = {b - a, c - b, a - c};
    int order[3] = {0, 1, 2};
    // The sort must be stable for the tie rule to hold: with three equal edges the order stays 0,
    // 1, 2 and b to c is chosen.
    std::stable_sort(order, order + 3,
                     [&](int x, int y) { return edges[x].LengthSquared() < edges[y].LengthSquared(); });
    VECTOR3 direction = edges[order[1]];
    direction.Normalise();
    return direction;
}
