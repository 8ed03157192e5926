#include "worldcompiler/brush_operations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly_clip.h"
#include "worldcompiler/scene_lists.h"

namespace
{

bool IsVertex(const BRUSH& brush, int32_t index)
{
    return index >= 0 && size_t(index) < brush.m_Vertices.size();
}

bool IsTexture(const BRUSH& brush, int32_t index)
{
    return index >= 0 && size_t(index) < brush.m_TextureCoordinates.size();
}

// The faces that have their three corner index entries.
size_t IndexedFaceCount(const BRUSH& brush)
{
    return std::min(brush.m_Faces.size(), brush.m_CornerVertices.size() / 3);
}

// The unit normal of the plane through the first three corners; zero for a
// face without three corners or without area.
VECTOR3 FaceNormal(const POLY* face)
{
    if (!face || face->GetCount() < 3)
        return VECTOR3(0, 0, 0);
    VECTOR3 normal = CrossProduct((*face)[1] - (*face)[0], (*face)[2] - (*face)[0]);
    normal.Normalise();
    return normal;
}

bool IsZero(const VECTOR3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Just above cos 45 degrees: two directions within this of a third have a
// dot product above BRUSH_HARD_EDGE_DOT.
constexpr float HALF_RIGHT_ANGLE_COSINE = 0.7072f;
// Runs of a vertex's faces up to this long are compared, never settled again.
constexpr size_t FEW_RUN_FACES = 8;

bool Near(const VECTOR3& a, const VECTOR3& b)
{
    return std::fabs(a.x - b.x) <= BRUSH_NEIGHBOUR_TOLERANCE && std::fabs(a.y - b.y) <= BRUSH_NEIGHBOUR_TOLERANCE &&
           std::fabs(a.z - b.z) <= BRUSH_NEIGHBOUR_TOLERANCE;
}

// Working lists of one operation on one brush: a small brush's fit in the
// block on the stack, so a run of small brushes does not go to the heap for
// them; a larger one's take what they need beyond it.
struct BRUSH_SCRATCH
{
    std::byte m_Block[8192];
    std::pmr::monotonic_buffer_resource m_Arena{m_Block, sizeof m_Block};
};

// A copy of the vertex at the end of the lists (its normal with it); the new
// index.
int32_t CopyVertex(BRUSH& brush, int32_t vertex)
{
    brush.m_VertexNormals.resize(brush.m_Vertices.size());
    const VECTOR3 position = brush.m_Vertices[size_t(vertex)];
    const VECTOR3 normal = brush.m_VertexNormals[size_t(vertex)];
    brush.m_Vertices.push_back(position);
    brush.m_VertexNormals.push_back(normal);
    return int32_t(brush.m_Vertices.size() - 1);
}

// Neighbour indices follow their faces to the new places in `moved` (old
// index to new, -1 for a face that is gone).
void RenumberNeighbours(BRUSH& brush, const std::vector<int32_t>& moved)
{
    for (const auto& face : brush.m_Faces)
    {
        if (!face)
            continue;
        for (int k = 0; k < face->m_Neighbours.GetCount(); ++k)
        {
            int32_t& neighbour = face->m_Neighbours[k];
            if (neighbour >= 0)
                neighbour = size_t(neighbour) < moved.size() ? moved[size_t(neighbour)] : -1;
        }
    }
}

// Edges are looked up by the grid cells of their two ends. Cells are four
// tolerances wide, so an end that matches lies in one of at most two cells
// on each axis: a few lookups per edge whatever the brush's shape. The grid
// is shifted half a cell so that whole and half-way coordinates lie in the
// middle of a cell, where one cell on each axis holds every match.
constexpr float NEIGHBOUR_CELL = 4.0f * BRUSH_NEIGHBOUR_TOLERANCE;
// Cells per unit: a product costs less than a quotient, and any steady
// scale keeps the cells in order, which is all the lookup needs.
constexpr float NEIGHBOUR_CELLS_PER_UNIT = 1.0f / NEIGHBOUR_CELL;
constexpr float NEIGHBOUR_REACH = 1.01f * BRUSH_NEIGHBOUR_TOLERANCE;
constexpr int64_t CELL_LIMIT = (int64_t(1) << 20) - 2;

int64_t CellOf(float value)
{
    // Far or non-finite values share the outermost cells; the exact test
    // sorts them out (a NaN never matches). Rounding is monotone, so a value
    // within the reach of another falls between the cells of its two reaches.
    const float at = value * NEIGHBOUR_CELLS_PER_UNIT + 0.5f;
    if (!(at > -float(CELL_LIMIT)))
        return -CELL_LIMIT;
    if (!(at < float(CELL_LIMIT)))
        return CELL_LIMIT;
    // The floor, without a call.
    const int64_t cell = int64_t(at);
    return float(cell) > at ? cell - 1 : cell;
}

uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
    const auto field = [](int64_t v) { return uint64_t(v + (int64_t(1) << 20)) & 0x1FFFFF; };
    return field(x) | (field(y) << 21) | (field(z) << 42);
}

uint64_t CellKey(const VECTOR3& point)
{
    return CellKey(CellOf(point.x), CellOf(point.y), CellOf(point.z));
}

// The cells that hold every point within the tolerance of a point.
struct POINT_CELLS
{
    uint64_t m_Near[8];
    int m_NearCount;
};

void FindPointCells(const VECTOR3& point, POINT_CELLS& out)
{
    const float values[3] = {point.x, point.y, point.z};
    int64_t low[3], high[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        low[axis] = CellOf(values[axis] - NEIGHBOUR_REACH);
        high[axis] = std::min(CellOf(values[axis] + NEIGHBOUR_REACH), low[axis] + 1);
    }
    if (low[0] == high[0] && low[1] == high[1] && low[2] == high[2])
    {
        out.m_Near[0] = CellKey(low[0], low[1], low[2]);
        out.m_NearCount = 1;
        return;
    }
    int count = 0;
    for (int64_t x = low[0]; x <= high[0]; ++x)
        for (int64_t y = low[1]; y <= high[1]; ++y)
            for (int64_t z = low[2]; z <= high[2]; ++z)
                out.m_Near[count++] = CellKey(x, y, z);
    out.m_NearCount = count;
}

// An edge filed under the cells of both its ends, with the ends themselves
// so that the exact test stays in the table's block of memory.
struct EDGE_REF
{
    VECTOR3 m_From;
    VECTOR3 m_To;
    int32_t m_Face;
    // The next edge of the same cell pair, in face order; -1 at the end.
    int32_t m_Next;
};

// The edges of a brush by the cells of their two ends: open addressing over
// the cell pairs, each pair's edges a list in face order, so that the first
// match of a pair is its lowest face.
class EDGE_TABLE
{
public:
    EDGE_TABLE(size_t edgeCount, std::pmr::memory_resource* arena) : m_Edges(arena), m_Slots(arena)
    {
        size_t size = 16;
        while (size < 2 * edgeCount)
            size *= 2;
        m_Slots.assign(size, SLOT{0, 0, -1, -1});
        m_Edges.reserve(edgeCount);
    }

    void Add(uint64_t startCell, uint64_t endCell, int32_t face, const VECTOR3& from, const VECTOR3& to)
    {
        const int32_t index = int32_t(m_Edges.size());
        m_Edges.push_back({from, to, face, -1});
        SLOT& slot = m_Slots[FindSlot(startCell, endCell)];
        if (slot.m_First < 0)
        {
            slot = {startCell, endCell, index, index};
            return;
        }
        m_Edges[size_t(slot.m_Last)].m_Next = index;
        slot.m_Last = index;
    }

    // The first edge from `startCell` to `endCell`; -1 without one.
    int32_t GetFirst(uint64_t startCell, uint64_t endCell) const
    {
        return m_Slots[FindSlot(startCell, endCell)].m_First;
    }
    const EDGE_REF& operator[](int32_t index) const { return m_Edges[size_t(index)]; }

private:
    struct SLOT
    {
        uint64_t m_StartCell;
        uint64_t m_EndCell;
        int32_t m_First; // -1 in an empty slot
        int32_t m_Last;
    };

    // The pair's slot, or the empty slot where it would go.
    size_t FindSlot(uint64_t startCell, uint64_t endCell) const
    {
        uint64_t mixed = (startCell * 0x9e3779b97f4a7c15ull) ^ (endCell + (endCell << 21));
        mixed ^= mixed >> 29;
        mixed *= 0xbf58476d1ce4e5b9ull;
        mixed ^= mixed >> 32;
        const size_t mask = m_Slots.size() - 1;
        for (size_t at = size_t(mixed) & mask;; at = (at + 1) & mask)
        {
            const SLOT& slot = m_Slots[at];
            if (slot.m_First < 0 || (slot.m_StartCell == startCell && slot.m_EndCell == endCell))
                return at;
        }
    }

    std::pmr::vector<EDGE_REF> m_Edges;
    std::pmr::vector<SLOT> m_Slots;
};

// Each new triangle of a cut gets corner index entries: the corners the face
// already had keep their vertex and texture coordinate, new corners get new
// ones (shared between the pieces of the face).
class CUT_CORNERS
{
public:
    // `vertices` and `textures` (null without) are the face's three entries.
    CUT_CORNERS(BRUSH& brush, const POLY& face, const int32_t* vertices, const int32_t* textures)
        : m_Brush(brush), m_Normal(FaceNormal(&face))
    {
        for (int k = 0; k < 3; ++k)
        {
            m_Points[k] = k < face.GetCount() ? face[k] : VECTOR3(0, 0, 0);
            m_Vertices[k] = vertices[k];
            m_Textures[k] = textures ? textures[k] : -1;
        }
    }

    void Append(const POLY& triangle, bool withTextures)
    {
        for (int k = 0; k < 3; ++k)
        {
            const VECTOR3& point = triangle[k];
            int32_t vertex = -1;
            int32_t texture = -1;
            bool kept = false;
            for (int j = 0; j < 3 && !kept; ++j)
                if (m_Points[j] == point)
                {
                    vertex = m_Vertices[j];
                    texture = m_Textures[j];
                    kept = true;
                }
            if (!kept)
                FindNew(triangle, k, vertex, texture);
            m_Brush.m_CornerVertices.push_back(vertex);
            if (withTextures)
                m_Brush.m_CornerTextures.push_back(texture);
        }
    }

private:
    void FindNew(const POLY& triangle, int corner, int32_t& vertex, int32_t& texture)
    {
        const VECTOR3& point = triangle[corner];
        for (const NEW_CORNER& made : m_Made)
            if (made.m_Point == point)
            {
                vertex = made.m_Vertex;
                texture = made.m_Texture;
                return;
            }
        m_Brush.m_VertexNormals.resize(m_Brush.m_Vertices.size());
        m_Brush.m_Vertices.push_back(point);
        m_Brush.m_VertexNormals.push_back(m_Normal);
        vertex = int32_t(m_Brush.m_Vertices.size() - 1);
        m_Brush.m_TextureCoordinates.push_back(corner < triangle.m_TextureCoordinates.GetCount()
                                                   ? triangle.m_TextureCoordinates[corner]
                                                   : TEXTURE_COORDINATE{});
        texture = int32_t(m_Brush.m_TextureCoordinates.size() - 1);
        m_Made.push_back({point, vertex, texture});
    }

    struct NEW_CORNER
    {
        VECTOR3 m_Point;
        int32_t m_Vertex;
        int32_t m_Texture;
    };

    BRUSH& m_Brush;
    VECTOR3 m_Normal;
    VECTOR3 m_Points[3];
    int32_t m_Vertices[3];
    int32_t m_Textures[3];
    std::vector<NEW_CORNER> m_Made;
};

// The pieces of a spanning face as triangles, each its own source; empty
// when the face is to stay as it is (one piece only, or no memory).
std::vector<std::unique_ptr<POLY>> CutFace(const POLY& face, const PLANE& plane)
{
    std::vector<std::unique_ptr<POLY>> triangles;
    std::unique_ptr<POLY> pieces[2];
    if (!SplitPolygon(plane, face, pieces[0], pieces[1]) || !pieces[0] || !pieces[1])
        return triangles;
    for (auto& piece : pieces)
    {
        if (piece->GetCount() < 3)
            continue;
        if (piece->GetCount() == 3)
        {
            triangles.push_back(std::move(piece));
            continue;
        }
        OWNING_POINTER_ARRAY<POLY> fan;
        if (!FanTriangulate(*piece, fan))
            return {};
        for (int i = 0; i < fan.GetCount(); ++i)
        {
            triangles.emplace_back(fan[i]);
            fan[i] = nullptr;
        }
    }
    const int32_t noNeighbours[3] = {-1, -1, -1};
    for (auto& triangle : triangles)
    {
        // The face they came from is deleted: a source pointing at it would dangle.
        triangle->m_Source = triangle.get();
        triangle->m_SceneValue = face.m_SceneValue;
        triangle->m_StageValue = face.m_StageValue;
        if (!triangle->m_Neighbours.Assign(noNeighbours))
            return {};
    }
    return triangles;
}

// Whether corners near one another are always corners of one vertex: every
// face a triangle whose corners are exactly its indexed vertices, every
// vertex finite (so near itself) and no two vertices near each other. Edges
// then match by their vertex pairs alone.
bool HasApartVertices(const BRUSH& brush, std::pmr::memory_resource* arena)
{
    const size_t faceCount = brush.m_Faces.size();
    if (brush.m_CornerVertices.size() < 3 * faceCount)
        return false;
    for (const VECTOR3& v : brush.m_Vertices)
        if (!IsFinite(v))
            return false;
    for (size_t f = 0; f < faceCount; ++f)
    {
        const POLY* face = brush.m_Faces[f].get();
        if (!face || face->GetCount() != 3)
            return false;
        for (int k = 0; k < 3; ++k)
        {
            const int32_t vertex = brush.m_CornerVertices[3 * f + size_t(k)];
            if (!IsVertex(brush, vertex) || !((*face)[k] == brush.m_Vertices[size_t(vertex)]))
                return false;
        }
    }
    // Along x in order, a vertex can only be near those that follow it
    // within the tolerance (float subtraction keeps the order). Many
    // vertices of one x (a wall across the axis) would make that quadratic:
    // past a few comparisons per vertex the brush takes the general way.
    std::pmr::vector<VECTOR3> sorted(brush.m_Vertices.begin(), brush.m_Vertices.end(), arena);
    std::sort(sorted.begin(), sorted.end(), [](const VECTOR3& a, const VECTOR3& b) { return a.x < b.x; });
    size_t comparisons = 8 * sorted.size() + 64;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const VECTOR3& a = sorted[i];
        for (size_t j = i + 1; j < sorted.size(); ++j)
        {
            const VECTOR3& b = sorted[j];
            if (b.x - a.x > BRUSH_NEIGHBOUR_TOLERANCE)
                break;
            if (comparisons-- == 0 || Near(a, b))
                return false;
        }
    }
    return true;
}

// The two lowest faces with an edge between two vertices, either way round,
// by the pair: the lowest other face is the first unless that is the face
// itself.
class VERTEX_PAIR_TABLE
{
public:
    VERTEX_PAIR_TABLE(size_t edgeCount, std::pmr::memory_resource* arena) : m_Slots(arena)
    {
        size_t size = 16;
        while (size < 2 * edgeCount)
            size *= 2;
        m_Slots.assign(size, SLOT{0, -1, -1});
    }

    // Faces must come in increasing order.
    void Add(uint64_t pair, int32_t face)
    {
        SLOT& slot = m_Slots[FindSlot(pair)];
        if (slot.m_First < 0)
            slot = {pair, face, -1};
        else if (slot.m_Second < 0 && slot.m_First != face)
            slot.m_Second = face;
    }

    int32_t GetLowestOther(uint64_t pair, int32_t face) const
    {
        const SLOT& slot = m_Slots[FindSlot(pair)];
        return slot.m_First != face ? slot.m_First : slot.m_Second;
    }

    // Either way round, the same key.
    static uint64_t MakePair(int32_t a, int32_t b)
    {
        const auto low = uint32_t(std::min(a, b)), high = uint32_t(std::max(a, b));
        return (uint64_t(low) << 32) | high;
    }

private:
    struct SLOT
    {
        uint64_t m_Pair;
        int32_t m_First; // -1 in an empty slot
        int32_t m_Second;
    };

    size_t FindSlot(uint64_t pair) const
    {
        uint64_t mixed = pair * 0x9e3779b97f4a7c15ull;
        mixed ^= mixed >> 29;
        const size_t mask = m_Slots.size() - 1;
        for (size_t at = size_t(mixed) & mask;; at = (at + 1) & mask)
        {
            const SLOT& slot = m_Slots[at];
            if (slot.m_First < 0 || slot.m_Pair == pair)
                return at;
        }
    }

    std::pmr::vector<SLOT> m_Slots;
};

// LinkBrushFaces for a brush whose vertices are apart (HasApartVertices).
void LinkByVertexPairs(BRUSH& brush, std::pmr::memory_resource* arena)
{
    const int32_t faceCount = int32_t(std::min(brush.m_Faces.size(), size_t(INT32_MAX)));
    const SLOT_VECTOR<int32_t>& corners = brush.m_CornerVertices;
    // Edge k runs from corner k - 1 to corner k.
    std::pmr::vector<uint64_t> edges(3 * size_t(faceCount), arena);
    VERTEX_PAIR_TABLE pairs(edges.size(), arena);
    for (int32_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k)
        {
            const size_t edge = 3 * size_t(f) + size_t(k);
            edges[edge] = VERTEX_PAIR_TABLE::MakePair(corners[3 * size_t(f) + size_t((k + 2) % 3)], corners[edge]);
            pairs.Add(edges[edge], f);
        }
    for (int32_t f = 0; f < faceCount; ++f)
    {
        POLY& face = *brush.m_Faces[size_t(f)];
        if (face.m_Neighbours.GetCount() != 3 && !face.m_Neighbours.Allocate(3))
            continue;
        for (int k = 0; k < 3; ++k)
            face.m_Neighbours[k] = pairs.GetLowestOther(edges[3 * size_t(f) + size_t(k)], f);
    }
}

} // namespace

bool LinkBrushFaces(BRUSH& brush)
{
    // Keyed on both ends, a lookup meets only edges whose two ends are close
    // (the hub of a fan of many faces does not put all its edges in every
    // lookup).
    BRUSH_SCRATCH scratch;
    if (HasApartVertices(brush, &scratch.m_Arena))
    {
        LinkByVertexPairs(brush, &scratch.m_Arena);
        return true;
    }
    const int32_t faceCount = int32_t(std::min(brush.m_Faces.size(), size_t(INT32_MAX)));
    size_t edgeCount = 0;
    for (int32_t f = 0; f < faceCount; ++f)
        if (const POLY* face = brush.m_Faces[size_t(f)].get())
            edgeCount += size_t(face->GetCount());
    EDGE_TABLE edges(edgeCount, &scratch.m_Arena);
    // Each corner's own cell and the cells near it, worked out once: the
    // corner ends one edge and starts the next.
    struct CORNER_CELLS
    {
        uint64_t m_Own;
        POINT_CELLS m_Near;
    };
    std::pmr::vector<CORNER_CELLS> cornerCells(&scratch.m_Arena);
    cornerCells.reserve(edgeCount);
    size_t first = 0;
    for (int32_t f = 0; f < faceCount; ++f)
    {
        const POLY* face = brush.m_Faces[size_t(f)].get();
        if (!face || face->GetCount() == 0)
            continue;
        const int count = face->GetCount();
        for (int k = 0; k < count; ++k)
        {
            CORNER_CELLS& cells = cornerCells.emplace_back();
            cells.m_Own = CellKey((*face)[k]);
            FindPointCells((*face)[k], cells.m_Near);
        }
        for (int k = 0; k < count; ++k)
        {
            const int previous = (k + count - 1) % count;
            edges.Add(cornerCells[first + size_t(previous)].m_Own, cornerCells[first + size_t(k)].m_Own, f,
                      (*face)[previous], (*face)[k]);
        }
        first += size_t(count);
    }

    // The lowest other face with an edge from near `start` to near `end`,
    // when lower than `best` (-1: none yet).
    const auto lowestMatch = [&](int32_t self, const VECTOR3& start, const POINT_CELLS& startCells,
                                 const VECTOR3& end, const POINT_CELLS& endCells, int32_t best) {
        for (int s = 0; s < startCells.m_NearCount; ++s)
            for (int e = 0; e < endCells.m_NearCount; ++e)
                for (int32_t at = edges.GetFirst(startCells.m_Near[s], endCells.m_Near[e]); at >= 0;)
                {
                    const EDGE_REF& edge = edges[at];
                    if (best >= 0 && edge.m_Face >= best)
                        break;
                    if (edge.m_Face != self && Near(edge.m_From, start) && Near(edge.m_To, end))
                    {
                        best = edge.m_Face;
                        break;
                    }
                    at = edge.m_Next;
                }
        return best;
    };

    first = 0;
    for (int32_t f = 0; f < faceCount; ++f)
    {
        POLY* face = brush.m_Faces[size_t(f)].get();
        if (!face)
            continue;
        const int count = face->GetCount();
        const size_t start = first;
        first += size_t(count);
        if (face->m_Neighbours.GetCount() != count && !face->m_Neighbours.Allocate(count))
            continue;
        for (int k = 0; k < count; ++k)
        {
            const int previous = (k + count - 1) % count;
            const VECTOR3& from = (*face)[previous];
            const VECTOR3& to = (*face)[k];
            const POINT_CELLS& fromCells = cornerCells[start + size_t(previous)].m_Near;
            const POINT_CELLS& toCells = cornerCells[start + size_t(k)].m_Near;
            // The shared edge runs either way round.
            int32_t neighbour = lowestMatch(f, from, fromCells, to, toCells, -1);
            neighbour = lowestMatch(f, to, toCells, from, fromCells, neighbour);
            face->m_Neighbours[k] = neighbour;
        }
    }
    return true;
}

bool SplitBrushHardEdges(BRUSH& brush)
{
    BRUSH_SCRATCH scratch;
    brush.m_VertexNormals.resize(brush.m_Vertices.size());
    const size_t faceCount = IndexedFaceCount(brush);
    SLOT_VECTOR<int32_t>& corners = brush.m_CornerVertices;
    std::pmr::vector<VECTOR3> normals(faceCount, &scratch.m_Arena);
    for (size_t i = 0; i < faceCount; ++i)
        normals[i] = FaceNormal(brush.m_Faces[i].get());

    const auto usesEarlier = [&corners](size_t face, int k) {
        for (int j = 0; j < k; ++j)
            if (corners[3 * face + size_t(j)] == corners[3 * face + size_t(k)])
                return true;
        return false;
    };
    // The faces that use each vertex, in face order, once each: one flat
    // list in which each vertex has a run. A split divides a run in two, the
    // faces that stay first, so runs never need to grow.
    struct RUN
    {
        size_t m_First;
        size_t m_Count;
        bool m_Quiet;
    };
    std::pmr::vector<RUN> runs(brush.m_Vertices.size(), RUN{0, 0, false}, &scratch.m_Arena);
    for (size_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k)
            if (IsVertex(brush, corners[3 * i + size_t(k)]) && !usesEarlier(i, k))
                ++runs[size_t(corners[3 * i + size_t(k)])].m_Count;
    size_t used = 0;
    for (RUN& run : runs)
    {
        run.m_First = used;
        used += run.m_Count;
        run.m_Count = 0;
    }
    std::pmr::vector<size_t> users(used, &scratch.m_Arena);
    for (size_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k)
            if (IsVertex(brush, corners[3 * i + size_t(k)]) && !usesEarlier(i, k))
            {
                RUN& run = runs[size_t(corners[3 * i + size_t(k)])];
                users[run.m_First + run.m_Count++] = i;
            }
    const auto facesOf = [&users](const RUN& run) {
        return std::span<const size_t>(users.data() + run.m_First, run.m_Count);
    };

    // Faces all within 45 degrees of their mean direction are less than 90
    // degrees apart two by two: such a vertex never splits, and its faces
    // need no comparing (the hub of a fan of many faces).
    const auto settled = [&normals](std::span<const size_t> faces) {
        VECTOR3 mean(0, 0, 0);
        for (size_t j : faces)
            mean += normals[j];
        if (mean.Normalise() == 0.0f)
            return false;
        for (size_t j : faces)
            if (!(DotProduct(mean, normals[j]) > HALF_RIGHT_ANGLE_COSINE))
                return false;
        return true;
    };
    for (RUN& run : runs)
        run.m_Quiet = settled(facesOf(run));
    // A split adds a run for the copy: at most one for each face corner.
    runs.reserve(runs.size() + 3 * faceCount);

    // Each copy's vertex, in the order made: the copies join the lists once
    // their number is known. Runs (one per vertex, copies too) stand for the
    // lists meanwhile.
    std::pmr::vector<int32_t> copied(&scratch.m_Arena);
    std::pmr::vector<size_t> moved(&scratch.m_Arena);
    for (size_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const int32_t vertex = corners[3 * i + size_t(k)];
            if (vertex < 0 || size_t(vertex) >= runs.size() || runs[size_t(vertex)].m_Quiet)
                continue;
            // The run keeps its order: faces that stay close up at its
            // start, the moved ones follow.
            const RUN run = runs[size_t(vertex)];
            moved.clear();
            size_t stay = 0;
            for (size_t at = 0; at < run.m_Count; ++at)
            {
                const size_t j = users[run.m_First + at];
                if (j > i && DotProduct(normals[i], normals[j]) <= BRUSH_HARD_EDGE_DOT)
                    moved.push_back(j);
                else
                    users[run.m_First + stay++] = j;
            }
            if (moved.empty())
                continue;
            std::copy(moved.begin(), moved.end(), users.begin() + std::ptrdiff_t(run.m_First + stay));
            const auto copy = int32_t(runs.size());
            copied.push_back(vertex);
            for (size_t j : moved)
                for (int m = 0; m < 3; ++m)
                    if (corners[3 * j + size_t(m)] == vertex)
                        corners[3 * j + size_t(m)] = copy;
            // Settling only spares comparing: a part of a few faces is
            // cheaper to compare than to settle again.
            const auto resettle = [&](const RUN& part) {
                return part.m_Count > FEW_RUN_FACES && settled(facesOf(part));
            };
            runs[size_t(vertex)].m_Count = stay;
            runs[size_t(vertex)].m_Quiet = resettle(runs[size_t(vertex)]);
            // Filled in place: a run made aside and copied in was read back
            // whole just after its flag was written, a stall on every split.
            RUN& split = runs.emplace_back();
            split.m_First = run.m_First + stay;
            split.m_Count = moved.size();
            split.m_Quiet = resettle(split);
        }
    // A copy of a copy comes after it.
    brush.m_Vertices.reserve(runs.size());
    brush.m_VertexNormals.reserve(runs.size());
    for (int32_t vertex : copied)
    {
        const VECTOR3 position = brush.m_Vertices[size_t(vertex)];
        const VECTOR3 normal = brush.m_VertexNormals[size_t(vertex)];
        brush.m_Vertices.push_back(position);
        brush.m_VertexNormals.push_back(normal);
    }

    std::pmr::vector<VECTOR3> sums(brush.m_Vertices.size(), VECTOR3(0, 0, 0), &scratch.m_Arena);
    for (size_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k)
            if (IsVertex(brush, corners[3 * i + size_t(k)]) && !usesEarlier(i, k))
                sums[size_t(corners[3 * i + size_t(k)])] += normals[i];
    for (size_t v = 0; v < sums.size(); ++v)
        if (!IsZero(sums[v]))
            brush.m_VertexNormals[v] = Normalised(sums[v]);
    return true;
}

void RefillBrushFaces(BRUSH& brush)
{
    brush.m_VertexNormals.resize(brush.m_Vertices.size());
    const size_t faceCount = IndexedFaceCount(brush);
    for (size_t i = 0; i < faceCount; ++i)
    {
        POLY* face = brush.m_Faces[i].get();
        if (!face || face->GetCount() != 3)
            continue;
        if ((face->m_TextureCoordinates.GetCount() != 3 && !face->m_TextureCoordinates.Allocate(3)) ||
            (face->m_Normals.GetCount() != 3 && !face->m_Normals.Allocate(3)))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const int32_t vertex = brush.m_CornerVertices[3 * i + size_t(k)];
            if (IsVertex(brush, vertex))
            {
                (*face)[k] = brush.m_Vertices[size_t(vertex)];
                face->m_Normals[k] = brush.m_VertexNormals[size_t(vertex)];
            }
            const size_t entry = 3 * i + size_t(k);
            if (entry < brush.m_CornerTextures.size() && IsTexture(brush, brush.m_CornerTextures[entry]))
                face->m_TextureCoordinates[k] = brush.m_TextureCoordinates[size_t(brush.m_CornerTextures[entry])];
        }
    }
}

bool ComputeBrushTangents(BRUSH& brush)
{
    BRUSH_SCRATCH scratch;
    const size_t vertexCount = brush.m_Vertices.size();
    brush.m_VertexNormals.resize(vertexCount);
    std::pmr::vector<VECTOR3> tangents(vertexCount, VECTOR3(0, 0, 0), &scratch.m_Arena);
    std::pmr::vector<VECTOR3> binormals(vertexCount, VECTOR3(0, 0, 0), &scratch.m_Arena);
    const size_t faceCount = IndexedFaceCount(brush);
    const auto usable = [&brush](size_t i) {
        const POLY* face = brush.m_Faces[i].get();
        if (!face || face->GetCount() != 3)
            return false;
        for (int k = 0; k < 3; ++k)
            if (!IsVertex(brush, brush.m_CornerVertices[3 * i + size_t(k)]))
                return false;
        return true;
    };

    for (size_t i = 0; i < faceCount; ++i)
    {
        if (!usable(i) || brush.m_Faces[i]->m_TextureCoordinates.GetCount() != 3)
            continue;
        const POLY& face = *brush.m_Faces[i];
        const TEXTURE_COORDINATE* uv = face.m_TextureCoordinates.GetItems();
        for (int axis = 0; axis < 3; ++axis)
        {
            const float p[3] = {GetComponent(face[0], axis), GetComponent(face[1], axis), GetComponent(face[2], axis)};
            const VECTOR3 e1(p[1] - p[0], uv[1].u - uv[0].u, uv[1].v - uv[0].v);
            const VECTOR3 e2(p[2] - p[0], uv[2].u - uv[0].u, uv[2].v - uv[0].v);
            const VECTOR3 n = CrossProduct(e1, e2);
            if (!(std::fabs(n.x) > 1e-12f))
                continue;
            for (int k = 0; k < 3; ++k)
            {
                const size_t vertex = size_t(brush.m_CornerVertices[3 * i + size_t(k)]);
                SetComponent(tangents[vertex], axis, GetComponent(tangents[vertex], axis) - n.y / n.x);
                SetComponent(binormals[vertex], axis, GetComponent(binormals[vertex], axis) - n.z / n.x);
            }
        }
    }

    // Worked on as copies: read back from the lists just after being
    // written in two parts, each vector stalled the loads that followed.
    for (size_t v = 0; v < vertexCount; ++v)
    {
        const VECTOR3& normal = brush.m_VertexNormals[v];
        VECTOR3 tangent = Normalised(tangents[v]);
        VECTOR3 binormal = Normalised(binormals[v]);
        if (!IsZero(tangent))
            binormal = CrossProduct(tangent, normal);
        else
            tangent = CrossProduct(binormal, normal);
        tangents[v] = tangent;
        binormals[v] = binormal;
    }

    for (size_t i = 0; i < faceCount; ++i)
    {
        if (!usable(i))
            continue;
        POLY& face = *brush.m_Faces[i];
        if (!face.m_CornerVectors[0].Allocate(3) || !face.m_CornerVectors[1].Allocate(3))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const size_t vertex = size_t(brush.m_CornerVertices[3 * i + size_t(k)]);
            face.m_CornerVectors[0][k] = tangents[vertex];
            face.m_CornerVectors[1][k] = binormals[vertex];
        }
    }
    return true;
}

bool RemoveZeroAreaFaces(BRUSH& brush)
{
    const size_t faceCount = brush.m_Faces.size();
    const bool verticesInStep = brush.m_CornerVertices.size() == 3 * faceCount;
    const bool texturesInStep = brush.m_CornerTextures.size() == 3 * faceCount;
    SLOT_VECTOR<std::unique_ptr<POLY>> kept;
    SLOT_VECTOR<int32_t> keptVertices, keptTextures;
    std::vector<int32_t> moved(faceCount, -1);
    for (size_t i = 0; i < faceCount; ++i)
    {
        std::unique_ptr<POLY>& face = brush.m_Faces[i];
        if (face && std::fabs(PolyArea(*face)) <= BRUSH_ZERO_AREA)
        {
            PrintCompilerMessage("WARNING - brush \"%s\" face %i has zero area (slither or dot poly).\n",
                                 brush.m_Name.c_str(), int(i));
            PrintCompilerMessage("Removing it...\n");
            continue;
        }
        moved[i] = int32_t(kept.size());
        kept.push_back(std::move(face));
        for (int k = 0; k < 3; ++k)
        {
            if (verticesInStep)
                keptVertices.push_back(brush.m_CornerVertices[3 * i + size_t(k)]);
            if (texturesInStep)
                keptTextures.push_back(brush.m_CornerTextures[3 * i + size_t(k)]);
        }
    }
    brush.m_Faces = std::move(kept);
    if (verticesInStep)
        brush.m_CornerVertices = std::move(keptVertices);
    if (texturesInStep)
        brush.m_CornerTextures = std::move(keptTextures);
    RenumberNeighbours(brush, moved);
    return true;
}

bool CutBrushByPlane(BRUSH& brush, const PLANE& plane)
{
    const size_t faceCount = brush.m_Faces.size();
    // Only lists that describe every face can be kept describing them.
    const bool verticesInStep = brush.m_CornerVertices.size() == 3 * faceCount;
    const bool texturesInStep = verticesInStep && brush.m_CornerTextures.size() == 3 * faceCount;
    SLOT_VECTOR<int32_t> oldVertices, oldTextures;
    if (verticesInStep)
        oldVertices.swap(brush.m_CornerVertices);
    if (texturesInStep)
        oldTextures.swap(brush.m_CornerTextures);

    SLOT_VECTOR<std::unique_ptr<POLY>> kept;
    std::vector<int32_t> moved(faceCount, -1);
    for (size_t i = 0; i < faceCount; ++i)
    {
        std::unique_ptr<POLY> face = std::move(brush.m_Faces[i]);
        std::vector<std::unique_ptr<POLY>> triangles;
        if (face && ClassifyPolygonToPlane(plane, *face) == POLY_SIDE_SPANNING)
            triangles = CutFace(*face, plane);
        if (triangles.empty())
        {
            moved[i] = int32_t(kept.size());
            kept.push_back(std::move(face));
            for (int k = 0; k < 3; ++k)
            {
                if (verticesInStep)
                    brush.m_CornerVertices.push_back(oldVertices[3 * i + size_t(k)]);
                if (texturesInStep)
                    brush.m_CornerTextures.push_back(oldTextures[3 * i + size_t(k)]);
            }
            continue;
        }
        if (verticesInStep)
        {
            CUT_CORNERS cornerIndices(brush, *face, &oldVertices[3 * i],
                                      texturesInStep ? &oldTextures[3 * i] : nullptr);
            for (const auto& triangle : triangles)
                cornerIndices.Append(*triangle, texturesInStep);
        }
        for (auto& triangle : triangles)
            kept.push_back(std::move(triangle));
    }
    brush.m_Faces = std::move(kept);
    RenumberNeighbours(brush, moved);
    return true;
}

bool CutBrushOnGrid(BRUSH& brush)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        float low = brush.m_Box[axis];
        float high = brush.m_Box[axis + 3];
        if (!std::isfinite(low) || !std::isfinite(high))
            continue;
        // Nothing of a scene lies beyond the world, and keeping to it bounds
        // the number of cuts.
        low = std::max(low, -SCENE_WORLD_MAXIMUM);
        high = std::min(high, SCENE_WORLD_MAXIMUM);
        if (low > high)
            continue;
        for (int64_t step = int64_t(std::floor(low / BRUSH_GRID_STEP)) - 1; float(step) * BRUSH_GRID_STEP < high;
             ++step)
        {
            const float at = float(step) * BRUSH_GRID_STEP;
            PLANE plane(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, -at);
            CutBrushByPlane(brush, plane);
        }
    }
    return true;
}

bool SplitBrushUvSeams(BRUSH& brush)
{
    brush.m_VertexNormals.resize(brush.m_Vertices.size());
    SLOT_VECTOR<int32_t>& vertices = brush.m_CornerVertices;
    const SLOT_VECTOR<int32_t>& textures = brush.m_CornerTextures;
    const size_t cornerCount = std::min(vertices.size(), textures.size());

    // The corners on each vertex, in order.
    std::vector<std::vector<size_t>> users(brush.m_Vertices.size());
    for (size_t c = 0; c < cornerCount; ++c)
        if (IsVertex(brush, vertices[c]))
            users[size_t(vertices[c])].push_back(c);

    // Corners whose texture coordinates all lie within the tolerance of one
    // another never split: no comparing them one by one.
    const auto settled = [&brush, &textures](const std::vector<size_t>& group) {
        float low[2] = {FLT_MAX, FLT_MAX}, high[2] = {-FLT_MAX, -FLT_MAX};
        for (size_t c : group)
        {
            if (!IsTexture(brush, textures[c]))
                continue;
            const TEXTURE_COORDINATE uv = brush.m_TextureCoordinates[size_t(textures[c])];
            const float values[2] = {uv.u, uv.v};
            for (int i = 0; i < 2; ++i)
            {
                if (!std::isfinite(values[i]))
                    return false;
                low[i] = std::min(low[i], values[i]);
                high[i] = std::max(high[i], values[i]);
            }
        }
        return high[0] - low[0] <= BRUSH_UV_SEAM_TOLERANCE && high[1] - low[1] <= BRUSH_UV_SEAM_TOLERANCE;
    };
    std::vector<bool> quiet(users.size());
    for (size_t v = 0; v < users.size(); ++v)
        quiet[v] = settled(users[v]);

    for (size_t c = 0; c < cornerCount; ++c)
    {
        const int32_t vertex = vertices[c];
        if (!IsVertex(brush, vertex) || !IsTexture(brush, textures[c]) || quiet[size_t(vertex)])
            continue;
        const TEXTURE_COORDINATE uv = brush.m_TextureCoordinates[size_t(textures[c])];
        // Corners of later faces only.
        const size_t laterFaces = (c / 3 + 1) * 3;
        std::vector<size_t> stay, moved;
        for (size_t later : users[size_t(vertex)])
        {
            bool apart = false;
            if (later >= laterFaces && IsTexture(brush, textures[later]))
            {
                const TEXTURE_COORDINATE other = brush.m_TextureCoordinates[size_t(textures[later])];
                apart = std::fabs(other.u - uv.u) > BRUSH_UV_SEAM_TOLERANCE ||
                        std::fabs(other.v - uv.v) > BRUSH_UV_SEAM_TOLERANCE;
            }
            (apart ? moved : stay).push_back(later);
        }
        if (moved.empty())
            continue;
        const int32_t copy = CopyVertex(brush, vertex);
        for (size_t later : moved)
            vertices[later] = copy;
        quiet[size_t(vertex)] = settled(stay);
        quiet.push_back(settled(moved));
        users[size_t(vertex)] = std::move(stay);
        users.push_back(std::move(moved));
    }
    return true;
}
