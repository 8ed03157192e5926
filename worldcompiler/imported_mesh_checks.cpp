#include "worldcompiler/imported_mesh_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "core/plane.h"
#include "scene/mesh.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly_outline.h"

namespace
{

constexpr float PLANE_TOLERANCE = 0.01f;
constexpr float OVERLAP_AREA = 0.001f;
constexpr float DEGENERATE_AREA = 0.0001f;
constexpr float SMOOTHING_DOT = 0.707f;
// Vertex indices of a face are 16 bits.
constexpr size_t INDEX_RANGE = 65536;

bool FaceIsValid(const MESH_FACE& face, size_t vertexCount)
{
    return face.m_Vertices[0] < vertexCount && face.m_Vertices[1] < vertexCount && face.m_Vertices[2] < vertexCount;
}

// The plane through a face's three vertices; a zero plane when the face
// names a vertex that does not exist.
PLANE FacePlane(const std::vector<IMPORT_VERTEX>& vertices, const MESH_FACE& face)
{
    PLANE plane;
    if (FaceIsValid(face, vertices.size()))
        plane.FromPoints(vertices[face.m_Vertices[0]].m_Position, vertices[face.m_Vertices[1]].m_Position,
                         vertices[face.m_Vertices[2]].m_Position);
    return plane;
}

// For every vertex index, the faces that use it in face order, each face
// once however many of its corners name the vertex.
class VERTEX_FACES
{
public:
    explicit VERTEX_FACES(const std::vector<MESH_FACE>& faces) : m_Start(INDEX_RANGE + 1, 0)
    {
        for (const MESH_FACE& face : faces)
            ForDistinct(face, [&](uint16_t v) { ++m_Start[size_t(v) + 1]; });
        for (size_t v = 0; v < INDEX_RANGE; ++v)
            m_Start[v + 1] += m_Start[v];
        m_Faces.resize(size_t(m_Start[INDEX_RANGE]));
        std::vector<int32_t> next(m_Start.begin(), m_Start.end() - 1);
        for (size_t f = 0; f < faces.size(); ++f)
            ForDistinct(faces[f], [&](uint16_t v) { m_Faces[size_t(next[v]++)] = int32_t(f); });
    }

    std::span<const int32_t> Of(uint16_t vertex) const
    {
        return {m_Faces.data() + m_Start[vertex], size_t(m_Start[size_t(vertex) + 1] - m_Start[vertex])};
    }

    template <typename VISIT>
    static void ForDistinct(const MESH_FACE& face, VISIT visit)
    {
        const uint16_t* v = face.m_Vertices;
        visit(v[0]);
        if (v[1] != v[0])
            visit(v[1]);
        if (v[2] != v[0] && v[2] != v[1])
            visit(v[2]);
    }

private:
    std::vector<int32_t> m_Start;
    std::vector<int32_t> m_Faces;
};

// Heron's formula on the side lengths; rounding can push the product of a
// flat triangle below zero, which is an area of 0.
float HeronArea(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    const float a = (p1 - p0).Length();
    const float b = (p2 - p1).Length();
    const float c = (p0 - p2).Length();
    const float s = a + b + c;
    const float product = s * (s - 2.0f * a) * (s - 2.0f * b) * (s - 2.0f * c);
    return product > 0.0f ? 0.25f * std::sqrt(product) : 0.0f;
}

// Whether face b, lying in face a's plane and facing the other way, covers
// part of a: b is cut by the planes through a's edges standing on a, and
// some of it must be left inside all three.
bool FacesOverlap(const std::array<PLANE, 3>& edgePlanes, const VECTOR3 (&b)[3])
{
    OUTLINE_POINT_LIST whole;
    for (const VECTOR3& p : b)
        whole.Append(p);
    const OUTLINE_POINT_LIST* polygon = &whole;
    std::unique_ptr<OUTLINE_POINT_LIST> kept;
    for (const PLANE& edge : edgePlanes)
    {
        std::unique_ptr<OUTLINE_POINT_LIST> front, back;
        if (!polygon->SplitByPlane(edge, front, back, PLANE_TOLERANCE) || !front || front->GetArea() < OVERLAP_AREA)
            return false;
        // A sliver behind the edge is noise: the polygon stays whole.
        if (back && back->GetArea() < OVERLAP_AREA)
            continue;
        kept = std::move(front);
        polygon = kept.get();
    }
    return true;
}

// Faces sorted into cells by the direction of their unit normal, so that
// the overlap pass meets only faces that can face the other way: two unit
// normals with a dot product below -0.9 lie within sqrt(0.2) of each
// other's opposite.
class NORMAL_CELLS
{
public:
    static constexpr int CELLS = 8; // per axis, over -1..1
    static constexpr float REACH = 0.45f;

    void Add(int32_t face, const VECTOR3& normal) { m_Cells[size_t(CellOf(normal))].push_back(face); }

    // Every face whose normal may lie within REACH of `direction` (in no
    // particular order).
    void Gather(const VECTOR3& direction, std::vector<int32_t>& out) const
    {
        out.clear();
        const int low[3] = {Cell(direction.x - REACH), Cell(direction.y - REACH), Cell(direction.z - REACH)};
        const int high[3] = {Cell(direction.x + REACH), Cell(direction.y + REACH), Cell(direction.z + REACH)};
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y)
                for (int z = low[2]; z <= high[2]; ++z)
                {
                    const std::vector<int32_t>& cell = m_Cells[size_t((x * CELLS + y) * CELLS + z)];
                    out.insert(out.end(), cell.begin(), cell.end());
                }
    }

private:
    static int Cell(float value) { return std::clamp(int(std::floor((value + 1.0f) * (CELLS / 2.0f))), 0, CELLS - 1); }
    static int CellOf(const VECTOR3& n) { return (Cell(n.x) * CELLS + Cell(n.y)) * CELLS + Cell(n.z); }

    std::vector<std::vector<int32_t>> m_Cells = std::vector<std::vector<int32_t>>(CELLS * CELLS * CELLS);
};

using FACE_KEY = std::array<uint16_t, 3>;

struct FACE_KEY_HASH
{
    size_t operator()(const FACE_KEY& key) const
    {
        return size_t(key[0]) | (size_t(key[1]) << 16) | (size_t(key[2]) << 32);
    }
};

FACE_KEY SortedVertices(const MESH_FACE& face)
{
    FACE_KEY key{face.m_Vertices[0], face.m_Vertices[1], face.m_Vertices[2]};
    std::sort(key.begin(), key.end());
    return key;
}

} // namespace

bool CheckImportedMesh(const std::vector<IMPORT_VERTEX>& vertices, const std::vector<MESH_FACE>& faces)
{
    bool result = true;
    const int count = int(faces.size());

    for (int f = 0; f < count; ++f)
    {
        const uint16_t* v = faces[size_t(f)].m_Vertices;
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
        {
            PrintCompilerMessage("MESH ERROR - face %i doesn't have 3 unique vertices.\n", f + 1);
            result = false;
        }
        if (!FaceIsValid(faces[size_t(f)], vertices.size()))
        {
            PrintCompilerMessage("MESH ERROR - face %i uses a vertex that does not exist.\n", f + 1);
            result = false;
        }
    }

    // Faces on the same three vertices, found through their sorted indices;
    // the reports come in the order of a scan over all ordered pairs.
    std::unordered_map<FACE_KEY, std::vector<int32_t>, FACE_KEY_HASH> same;
    same.reserve(faces.size());
    for (int f = 0; f < count; ++f)
        same[SortedVertices(faces[size_t(f)])].push_back(f);
    for (int a = 0; a < count; ++a)
        for (int32_t b : same[SortedVertices(faces[size_t(a)])])
            if (b != a)
            {
                PrintCompilerMessage("MESH ERROR - face %i and face %i are double-sided duplicates of each other.\n",
                                     a + 1, b + 1);
                result = false;
            }

    std::vector<PLANE> planes(faces.size());
    std::vector<uint8_t> hasNormal(faces.size(), 0);
    for (int f = 0; f < count; ++f)
    {
        const MESH_FACE& face = faces[size_t(f)];
        if (!FaceIsValid(face, vertices.size()))
            continue;
        planes[size_t(f)] = FacePlane(vertices, face);
        hasNormal[size_t(f)] = planes[size_t(f)].GetNormal().Length() >= 0.707f;
        if (!hasNormal[size_t(f)])
            PrintCompilerMessage("MESH ERROR - face %i is degenerate (face normal is zero length).\n", f + 1);
        const float area = HeronArea(vertices[face.m_Vertices[0]].m_Position, vertices[face.m_Vertices[1]].m_Position,
                                     vertices[face.m_Vertices[2]].m_Position);
        if (std::fabs(area) < DEGENERATE_AREA)
            PrintCompilerMessage("MESH ERROR - face %i is degenerate (has area of less than 0.0001 m-sq).\n", f + 1);
    }

    NORMAL_CELLS cells;
    for (int f = 0; f < count; ++f)
        if (hasNormal[size_t(f)])
            cells.Add(f, planes[size_t(f)].GetNormal());
    std::vector<int32_t> candidates, overlapping;
    for (int a = 0; a < count; ++a)
    {
        if (!hasNormal[size_t(a)])
            continue;
        const VECTOR3 n = planes[size_t(a)].GetNormal();
        const MESH_FACE& faceA = faces[size_t(a)];
        const VECTOR3& p0 = vertices[faceA.m_Vertices[0]].m_Position;
        const VECTOR3& p1 = vertices[faceA.m_Vertices[1]].m_Position;
        const VECTOR3& p2 = vertices[faceA.m_Vertices[2]].m_Position;
        std::array<PLANE, 3> edges;
        edges[0].FromPoints(p1 + n, p1, p0);
        edges[1].FromPoints(p2 + n, p2, p1);
        edges[2].FromPoints(p0 + n, p0, p2);
        cells.Gather(-n, candidates);
        overlapping.clear();
        for (int32_t b : candidates)
        {
            // The cheap tests first: facing the other way, then lying in a's plane.
            if (b == a || !(DotProduct(n, planes[size_t(b)].GetNormal()) < -0.9f))
                continue;
            const MESH_FACE& faceB = faces[size_t(b)];
            const VECTOR3 corners[3] = {vertices[faceB.m_Vertices[0]].m_Position,
                                        vertices[faceB.m_Vertices[1]].m_Position,
                                        vertices[faceB.m_Vertices[2]].m_Position};
            bool inPlane = true;
            for (const VECTOR3& p : corners)
                inPlane = inPlane && std::fabs(planes[size_t(a)].DistanceTo(p)) <= PLANE_TOLERANCE;
            if (inPlane && FacesOverlap(edges, corners))
                overlapping.push_back(b);
        }
        // Reported in the order of a scan over every pair.
        std::sort(overlapping.begin(), overlapping.end());
        for (int32_t b : overlapping)
            PrintCompilerMessage("MESH ERROR - face %i and face %i are opposite, coplanar and overlapping.\n", a + 1,
                                 b + 1);
        result = result && overlapping.empty();
    }
    return result;
}

bool BuildImportedFaceNeighbours(std::vector<MESH_FACE>& faces)
{
    const VERTEX_FACES around(faces);
    // Edges in the order they are tried: slot 2 (vertex 2 to 0), slot 0, slot 1.
    static constexpr int SLOT_ORDER[3] = {2, 0, 1};
    std::vector<int32_t> neighbours(faces.size() * 3, -1);
    std::vector<int32_t> candidates;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        const uint16_t* v = faces[f].m_Vertices;
        // Only a face sharing a vertex can share an edge: those, in face order.
        candidates.clear();
        VERTEX_FACES::ForDistinct(faces[f], [&](uint16_t vertex) {
            const auto list = around.Of(vertex);
            candidates.insert(candidates.end(), list.begin(), list.end());
        });
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (int32_t g : candidates)
        {
            if (size_t(g) == f)
                continue;
            const uint16_t* w = faces[size_t(g)].m_Vertices;
            for (int slot : SLOT_ORDER)
            {
                const uint16_t a = v[slot], b = v[(slot + 1) % 3];
                int hits = 0;
                for (int k = 0; k < 3; ++k)
                    hits += (w[k] == a) + (w[k] == b);
                if (hits == 2)
                {
                    // A later face takes the slot over.
                    neighbours[f * 3 + size_t(slot)] = g;
                    break;
                }
            }
        }
    }
    for (size_t f = 0; f < faces.size(); ++f)
        for (int slot = 0; slot < 3; ++slot)
        {
            const int32_t g = neighbours[f * 3 + size_t(slot)];
            // Stored as 16 bits, as the face record holds them.
            faces[f].m_Neighbours[slot] = int16_t(uint16_t(g));
            if (g == -1)
                PrintCompilerMessage("WARNING - imported mesh's face #%i is non-closed or contains a T-Junction.\n",
                                     int(f));
        }
    return true;
}

bool ComputeImportedVertexNormals(const std::vector<IMPORT_VERTEX>& vertices,
                                  std::vector<IMPORT_CORNER_NORMALS>& cornerNormals,
                                  const std::vector<MESH_FACE>& faces)
{
    std::vector<VECTOR3> normals(faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        normals[f] = FacePlane(vertices, faces[f]).GetNormal();
    const VERTEX_FACES around(faces);
    cornerNormals.assign(faces.size(), IMPORT_CORNER_NORMALS{});
    for (size_t f = 0; f < faces.size(); ++f)
    {
        const VECTOR3& own = normals[f];
        for (int c = 0; c < 3; ++c)
        {
            VECTOR3 sum = own;
            int count = 1;
            for (int32_t g : around.Of(faces[f].m_Vertices[c]))
                if (size_t(g) != f && DotProduct(normals[size_t(g)], own) >= SMOOTHING_DOT)
                {
                    sum += normals[size_t(g)];
                    ++count;
                }
            sum *= 1.0f / float(count);
            sum.Normalise();
            cornerNormals[f].m_Normals[c] = sum;
        }
    }
    return true;
}

int ComputeImportedTangents(MESH& mesh, std::vector<IMPORT_VERTEX>& vertices, const std::vector<MESH_FACE>& faces)
{
    std::vector<VECTOR3> tangents(vertices.size()), binormals(vertices.size());
    for (const MESH_FACE& face : faces)
    {
        if (!FaceIsValid(face, vertices.size()))
            continue;
        const IMPORT_VERTEX& v0 = vertices[face.m_Vertices[0]];
        const IMPORT_VERTEX& v1 = vertices[face.m_Vertices[1]];
        const IMPORT_VERTEX& v2 = vertices[face.m_Vertices[2]];
        const float p0[3] = {v0.m_Position.x, v0.m_Position.y, v0.m_Position.z};
        const float p1[3] = {v1.m_Position.x, v1.m_Position.y, v1.m_Position.z};
        const float p2[3] = {v2.m_Position.x, v2.m_Position.y, v2.m_Position.z};
        float tangent[3] = {}, binormal[3] = {};
        for (int axis = 0; axis < 3; ++axis)
        {
            const VECTOR3 e1(p1[axis] - p0[axis], v1.m_U - v0.m_U, v1.m_V - v0.m_V);
            const VECTOR3 e2(p2[axis] - p0[axis], v2.m_U - v0.m_U, v2.m_V - v0.m_V);
            VECTOR3 cross;
            CrossProduct(cross, e1, e2);
            // Without a gradient along this axis the face adds nothing to it.
            if (std::fabs(cross.x) > 1e-12f)
            {
                tangent[axis] = -cross.y / cross.x;
                binormal[axis] = -cross.z / cross.x;
            }
        }
        for (uint16_t v : face.m_Vertices)
        {
            tangents[v] += VECTOR3(tangent[0], tangent[1], tangent[2]);
            binormals[v] += VECTOR3(binormal[0], binormal[1], binormal[2]);
        }
    }
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        VECTOR3& t = tangents[i];
        VECTOR3& b = binormals[i];
        t.Normalise();
        b.Normalise();
        const VECTOR3& normal = vertices[i].m_Normal;
        if (t.LengthSquared() == 0.0f)
            CrossProduct(t, b, normal);
        if (b.LengthSquared() == 0.0f)
            CrossProduct(b, t, normal);
        float* extra = vertices[i].m_Extra;
        extra[0] = t.x;
        extra[1] = t.y;
        extra[2] = t.z;
        extra[3] = b.x;
        extra[4] = b.y;
        extra[5] = b.z;
    }
    mesh.m_Tangents = std::move(tangents);
    mesh.m_Binormals = std::move(binormals);
    return 0;
}
