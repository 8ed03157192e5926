// Gathering of a dynamic light's lit triangles and world shadow volume, the
// spot cone, and the world's polygon-tree query.
#include "core/file_reader.h"

#include "render/light_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/matrix.h"
#include "platform/graphics/d3dx_object.h"
#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "render/renderer.h"

// Approximates 1 / sqrt(x) with a first guess from the float's bit pattern and one Newton step.
// For x = 4 the guess is about 0.4831 and the step brings it to about 0.4992, against the true
// 0.5. The argument must be positive; zero gives a large finite number, so the callers here test
// the length first.
float InverseSqrtFast(float x)
{
    const int32_t bits = std::bit_cast<int32_t>(x);
    float y = std::bit_cast<float>(0x5F3759DF - (bits >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

// ---- polygon tree query ----

void LIGHT_WORLD::CollectPolygonsInBox(const POLYGON_TREE_NODE* node, const VECTOR3& minimum,
                                       const VECTOR3& maximum, uint32_t stamp, int32_t* list, int capacity,
                                       int& count)
{
    // A full list ends the descent at once. Polygons beyond the capacity are dropped without a
    // signal to the caller.
    if (!node || count >= capacity)
        return;
    // Boxes that only touch count as overlapping, so a flat polygon lying exactly on the query's
    // edge is still found.
    if (minimum.x > node->m_Max.x || minimum.y > node->m_Max.y || minimum.z > node->m_Max.z ||
        node->m_Min.x > maximum.x || node->m_Min.y > maximum.y || node->m_Min.z > maximum.z)
        return;
    if (node->m_Flags & POLYGON_TREE_LEAF)
    {
        int polygonCount = 0, indexCount = 0;
        LIGHT_POLYGON* polygons = GetPolygons(polygonCount);
        const int32_t* indices = GetPolygonIndexList(indexCount);
        // The leaf's range is checked against the index list before use. The sum is made in 64
        // bits, because two large 32-bit values could overflow and pass the test.
        if (!polygons || !indices || node->m_First < 0 || node->m_Count < 0 ||
            int64_t(node->m_First) + node->m_Count > indexCount)
            return;
        for (int i = 0; i < node->m_Count && count < capacity; ++i)
        {
            const int32_t index = indices[node->m_First + i];
            // A polygon may be listed in several leaves. The stamp of the running query marks
            // those already taken, so each appears once in the list.
            if (index < 0 || index >= polygonCount || polygons[index].m_Stamp == stamp)
                continue;
            polygons[index].m_Stamp = stamp;
            list[count++] = index;
        }
        return;
    }
    for (const POLYGON_TREE_NODE* child : node->m_Children)
        CollectPolygonsInBox(child, minimum, maximum, stamp, list, capacity, count);
}

// Raises a new stamp, which makes the marks of earlier queries stale without a pass over the
// polygons to clear them. With no list or no capacity it returns 0, though the stamp has been
// raised.
int LIGHT_WORLD::QueryPolygonsInBounds(const VECTOR3& minimum, const VECTOR3& maximum, int32_t* list, int capacity)
{
    const uint32_t stamp = RaiseQueryStamp();
    int count = 0;
    if (list && capacity > 0)
        CollectPolygonsInBox(GetPolygonTree(), minimum, maximum, stamp, list, capacity, count);
    return count;
}

// The half size reaches out on each side of the centre: a centre x of 10 with a half size of 3
// searches from 7 to 13.
int LIGHT_WORLD::QueryPolygonsInBox(const VECTOR3& centre, float halfSize, int32_t* list, int capacity)
{
    const VECTOR3 half(halfSize, halfSize, halfSize);
    return QueryPolygonsInBounds(centre - half, centre + half, list, capacity);
}

// ---- gathering ----

namespace
{
// Number of buffer creations still to be refused on purpose. CreationRefused counts it down, and
// at zero or below creation goes to the device as usual.
int g_FailedCreations = 0;
} // namespace

// Replaces the number still pending and does not add to it, so a call with 0 ends the refusals.
// Buffers made to grow count as creations too.
void FailNextLightBufferCreations(int count)
{
    g_FailedCreations = count;
}

namespace
{
// The order of the members is the layout the device reads, as these structs are copied into the
// buffer byte for byte: three floats, a colour and two floats make 24 bytes.
struct FIXED_VERTEX
{
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(FIXED_VERTEX) == LIT_VERTEX_SIZE_FIXED);

// Eleven floats, 44 bytes. This layout is used with a format code of 0, so the buffer itself does
// not describe its vertices.
struct SHADER_VERTEX
{
    float x, y, z;
    float u, v;
    float nx, ny, nz;
    float tx, ty, tz;
};
static_assert(sizeof(SHADER_VERTEX) == LIT_VERTEX_SIZE_SHADER);

// The light's three buffers while they are locked for one gathering. Every
// way out unlocks what is locked; a failure also empties the counts, so the
// passes draw nothing from half-written buffers.
class GATHERING
{
public:
    // Takes no buffer yet; the caller must run Create and then Lock before it writes. The light
    // must outlive this object, which holds it by reference.
    GATHERING(DYNAMIC_LIGHT& light, int vertexSize, DWORD fvf, bool shadows)
        : m_Light(light), m_VertexSize(vertexSize), m_Fvf(fvf), m_Shadows(shadows)
    {
        m_Device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
        m_Usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        // A device that processes vertices in software needs vertex buffers made with this flag.
        if (g_Renderer && !g_Renderer->m_HardwareTransformLighting)
            m_Usage |= D3DUSAGE_SOFTWAREPROCESSING;
    }
    ~GATHERING() { Unlock(); }

    // Makes missing buffers with their first sizes.
    bool Create()
    {
        if (!m_Device)
            return false;
        // Buffers belong to the light and stay with it between gatherings, so this makes one only
        // the first time or after it was released. The capacity counts vertices, while the
        // creation call takes bytes.
        if (!m_Light.m_LitBuffer.m_Buffer)
        {
            m_Light.m_LitBuffer.m_Capacity = LIT_BUFFER_STEP;
            if (!MakeVertexBuffer(m_Light.m_LitBuffer.m_Buffer, LIT_BUFFER_STEP * m_VertexSize, m_Fvf))
                return false;
        }
        if (m_Shadows && !m_Light.m_ShadowVertices.m_Buffer)
        {
            m_Light.m_ShadowVertices.m_Capacity = SHADOW_VERTEX_STEP;
            if (!MakeVertexBuffer(m_Light.m_ShadowVertices.m_Buffer, SHADOW_VERTEX_STEP * 12, D3DFVF_XYZ))
                return false;
        }
        if (m_Shadows && !m_Light.m_ShadowIndices.m_Buffer)
        {
            m_Light.m_ShadowIndices.m_Capacity = SHADOW_INDEX_STEP;
            if (!MakeIndexBuffer(m_Light.m_ShadowIndices.m_Buffer, SHADOW_INDEX_STEP * 2))
                return false;
        }
        return true;
    }

    // Discarding the old contents hands out fresh memory, so the counts return to zero with each
    // lock. If a later lock fails, the earlier ones stay in place until Fail or the destructor
    // undoes them.
    bool Lock()
    {
        m_Light.m_LitBuffer.m_Count = 0;
        if (!LockVertices(m_Light.m_LitBuffer, m_VertexSize, m_Lit))
            return false;
        if (m_Shadows)
        {
            m_Light.m_ShadowVertices.m_Count = 0;
            m_Light.m_ShadowIndices.m_Count = 0;
            if (!LockVertices(m_Light.m_ShadowVertices, 12, m_ShadowVertices))
                return false;
            void* data = nullptr;
            if (FAILED(m_Light.m_ShadowIndices.m_Buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
                return false;
            m_ShadowIndices = static_cast<uint16_t*>(data);
        }
        return true;
    }

    // A non-null pointer means that its buffer is locked. Clearing the pointers lets Finish, Fail
    // and the destructor all call this, since a second call finds nothing to unlock.
    void Unlock()
    {
        if (m_Lit)
            m_Light.m_LitBuffer.m_Buffer->Unlock();
        if (m_ShadowVertices)
            m_Light.m_ShadowVertices.m_Buffer->Unlock();
        if (m_ShadowIndices)
            m_Light.m_ShadowIndices.m_Buffer->Unlock();
        m_Lit = nullptr;
        m_ShadowVertices = nullptr;
        m_ShadowIndices = nullptr;
    }

    // Returns false so that a gathering can leave with it directly. The flag it sets also makes
    // Prepare gather a static light again, which would otherwise keep the emptied buffers.
    bool Fail()
    {
        Unlock();
        m_Light.m_LitBuffer.m_Count = 0;
        m_Light.m_ShadowVertices.m_Count = 0;
        m_Light.m_ShadowIndices.m_Count = 0;
        m_Light.m_GatherFailed = true;
        return false;
    }

    // Room for `vertices` more lit vertices.
    bool ReserveLit(int vertices)
    {
        LIGHT_VERTEX_BUFFER& lit = m_Light.m_LitBuffer;
        // The test is strict, so at least one place stays free. With 96 of 102 used, a triangle's
        // 3 vertices fit, but a pentagon's 9 make 105 and the buffer grows.
        if (lit.m_Count + vertices < lit.m_Capacity)
            return true;
        int capacity = lit.m_Capacity;
        while (lit.m_Count + vertices >= capacity)
            capacity += LIT_BUFFER_STEP;
        return GrowVertices(lit, m_VertexSize, m_Fvf, capacity, m_Lit);
    }

    // Room for a polygon's volume; false also when its vertices would pass
    // what 16-bit indices can name (the polygon is then left out).
    bool ReserveShadow(int vertices, int indices, bool& fits)
    {
        // Index 65,535 names the last vertex that 16 bits can reach, so 65,536 vertices are the
        // limit. Past it the result is still true: `fits` tells the caller to skip this polygon
        // and go on, and a smaller one may still fit later.
        fits = m_Light.m_ShadowVertices.m_Count + vertices <= 65536;
        if (!fits)
            return true;
        LIGHT_VERTEX_BUFFER& v = m_Light.m_ShadowVertices;
        // The free room must exceed both the fixed reserve and this polygon's need, so a polygon
        // larger than the reserve cannot write past the end.
        if (v.m_Capacity - v.m_Count <= std::max(SHADOW_BUFFER_RESERVE, vertices))
        {
            int capacity = v.m_Capacity + SHADOW_VERTEX_STEP;
            while (capacity - v.m_Count <= std::max(SHADOW_BUFFER_RESERVE, vertices))
                capacity += SHADOW_VERTEX_STEP;
            if (!GrowVertices(v, 12, D3DFVF_XYZ, capacity, m_ShadowVertices))
                return false;
        }
        LIGHT_INDEX_BUFFER& i = m_Light.m_ShadowIndices;
        if (i.m_Capacity - i.m_Count <= std::max(SHADOW_BUFFER_RESERVE, indices))
        {
            int capacity = i.m_Capacity + SHADOW_INDEX_STEP;
            while (capacity - i.m_Count <= std::max(SHADOW_BUFFER_RESERVE, indices))
                capacity += SHADOW_INDEX_STEP;
            IDirect3DIndexBuffer9* grown = nullptr;
            if (!MakeIndexBuffer(grown, capacity * 2))
                return false;
            void* data = nullptr;
            // Until the new buffer is locked the old one stays in place and locked. A failure here
            // therefore leaves the light with a buffer that Fail can still unlock.
            if (FAILED(grown->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
            {
                grown->Release();
                return false;
            }
            // The copy must come before the unlock, because the old pointer is valid only while
            // its buffer is locked. Only the indices written so far are carried over.
            std::memcpy(data, m_ShadowIndices, size_t(i.m_Count) * 2);
            i.m_Buffer->Unlock();
            i.m_Buffer->Release();
            i.m_Buffer = grown;
            i.m_Capacity = capacity;
            m_ShadowIndices = static_cast<uint16_t*>(data);
        }
        return true;
    }

    // These pointers go stale when a reserve call grows the buffer, so they must be fetched after
    // it.
    uint8_t* LitVertex(int index) { return m_Lit + size_t(index) * size_t(m_VertexSize); }
    VECTOR3* ShadowVertices() { return reinterpret_cast<VECTOR3*>(m_ShadowVertices); }
    uint16_t* ShadowIndices() { return m_ShadowIndices; }

private:
    // Uses up one of the pending refusals per call, so it may be asked only once for each
    // creation.
    static bool CreationRefused()
    {
        if (g_FailedCreations <= 0)
            return false;
        --g_FailedCreations;
        return true;
    }
    bool MakeVertexBuffer(IDirect3DVertexBuffer9*& buffer, int bytes, DWORD fvf)
    {
        if (CreationRefused())
            return false;
        if (FAILED(m_Device->CreateVertexBuffer(UINT(bytes), m_Usage, fvf, D3DPOOL_DEFAULT, &buffer, nullptr)))
        {
            buffer = nullptr;
            return false;
        }
        return true;
    }
    bool MakeIndexBuffer(IDirect3DIndexBuffer9*& buffer, int bytes)
    {
        if (CreationRefused())
            return false;
        if (FAILED(m_Device->CreateIndexBuffer(UINT(bytes), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_DEFAULT, &buffer, nullptr)))
        {
            buffer = nullptr;
            return false;
        }
        return true;
    }
    bool LockVertices(LIGHT_VERTEX_BUFFER& buffer, int, uint8_t*& locked)
    {
        void* data = nullptr;
        if (FAILED(buffer.m_Buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
            return false;
        locked = static_cast<uint8_t*>(data);
        return true;
    }
    // Replaces a locked buffer with a larger locked one: make, lock, copy the written vertices,
    // then unlock and release the old. The caller's locked pointer is changed as well. On failure
    // the light's buffer, its capacity and the pointer remain as they were.
    bool GrowVertices(LIGHT_VERTEX_BUFFER& buffer, int vertexSize, DWORD fvf, int capacity, uint8_t*& locked)
    {
        IDirect3DVertexBuffer9* grown = nullptr;
        if (!MakeVertexBuffer(grown, capacity * vertexSize, fvf))
            return false;
        void* data = nullptr;
        if (FAILED(grown->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data)
        {
            grown->Release();
            return false;
        }
        std::memcpy(data, locked, size_t(buffer.m_Count) * size_t(vertexSize));
        buffer.m_Buffer->Unlock();
        buffer.m_Buffer->Release();
        buffer.m_Buffer = grown;
        buffer.m_Capacity = capacity;
        locked = static_cast<uint8_t*>(data);
        return true;
    }

    DYNAMIC_LIGHT& m_Light;
    IDirect3DDevice9* m_Device = nullptr;
    int m_VertexSize;
    DWORD m_Fvf;
    DWORD m_Usage = 0;
    bool m_Shadows;
    // Null while the buffer is not locked; the same holds for the two pointers below.
    uint8_t* m_Lit = nullptr;
    uint8_t* m_ShadowVertices = nullptr;
    uint16_t* m_ShadowIndices = nullptr;
};

// Packs the diffuse colour as 0xFFRRGGBB. Fractions are cut off and not rounded, so 0.5 gives 127.
// The callers replace the opaque alpha where they store an intensity in it.
D3DCOLOR LightColour(const DYNAMIC_LIGHT& light)
{
    auto channel = [](float value) { return uint32_t(int(value * 255.0f)) & 0xFFu; };
    return 0xFF000000u | channel(light.m_Light.Diffuse.r) << 16 | channel(light.m_Light.Diffuse.g) << 8 |
           channel(light.m_Light.Diffuse.b);
}

// The world's arrays for one gathering, with the checks of a polygon read
// from a file.
struct WORLD_VIEW
{
    LIGHT_POLYGON* m_Polygons = nullptr;
    int m_PolygonCount = 0;
    const VECTOR3* m_Vertices = nullptr;
    int m_VertexCount = 0;
    const PLANE* m_Planes = nullptr;
    int m_PlaneCount = 0;
    const int32_t* m_Adjacency = nullptr;
    const float* m_TexCoords = nullptr;
    const LIGHT_TANGENT_FRAME* m_Frames = nullptr;
    int m_SectionCount = 0;

    // Borrows the world's arrays and copies nothing, so a view is good only while the world keeps
    // them in place. Each count comes from the same call as its array.
    explicit WORLD_VIEW(LIGHT_WORLD& world)
    {
        m_Polygons = world.GetPolygons(m_PolygonCount);
        m_Vertices = world.GetVertices(m_VertexCount);
        m_Planes = world.GetPlanes(m_PlaneCount);
        m_Adjacency = world.GetAdjacency();
        m_TexCoords = world.GetTexCoords();
        m_Frames = world.GetTangentFrames();
        m_SectionCount = world.GetLightRunCount();
    }

    // A polygon of at least three vertices, all within the vertex array.
    bool IsUsable(int index) const
    {
        // The other methods index the vertices without a check of their own, so a polygon has to
        // pass here before its corners are read. The end of its range is added in 64 bits to rule
        // out overflow.
        if (index < 0 || index >= m_PolygonCount || !m_Vertices)
            return false;
        const LIGHT_POLYGON& p = m_Polygons[index];
        return p.m_VertexCount >= 3 && p.m_FirstVertex >= 0 &&
               int64_t(p.m_FirstVertex) + p.m_VertexCount <= m_VertexCount;
    }
    // A polygon with no valid section is not lit by either gathering, though it can still cast a
    // shadow when it faces away.
    bool HasSection(const LIGHT_POLYGON& p) const { return p.m_Section >= 0 && p.m_Section < m_SectionCount; }

    PLANE PlaneOf(const LIGHT_POLYGON& p) const
    {
        // Prefers the stored plane. Without a valid one, the first three vertices define it, which
        // needs a polygon of at least three.
        if (m_Planes && p.m_Plane >= 0 && p.m_Plane < m_PlaneCount)
            return m_Planes[p.m_Plane];
        PLANE plane;
        const VECTOR3* v = m_Vertices + p.m_FirstVertex;
        plane.FromPoints(v[0], v[1], v[2]);
        return plane;
    }
    // Returns the polygon across the edge that ends in vertex j, or -1 when there is no adjacency
    // data or no valid neighbour. The extrusion treats -1 as an open edge.
    int Neighbour(const LIGHT_POLYGON& p, int j) const
    {
        if (!m_Adjacency)
            return -1;
        const int32_t n = m_Adjacency[p.m_FirstVertex + j];
        return (n >= 0 && n < m_PolygonCount) ? n : -1;
    }
};

// Puts polygons of the same section next to each other, since each section records only one run
// from first to end. Sections 3, 1, 3, 1 become 1, 1, 3, 3; unsorted, the run of section 3 would
// also take in triangles of section 1. Invalid indices sort to the front.
void SortBySection(DYNAMIC_LIGHT& light, const WORLD_VIEW& view)
{
    std::stable_sort(light.m_Polygons.begin(), light.m_Polygons.begin() + light.m_PolygonCount,
                     [&view](int32_t a, int32_t b) {
                         const int sa = (a >= 0 && a < view.m_PolygonCount) ? view.m_Polygons[a].m_Section : -1;
                         const int sb = (b >= 0 && b < view.m_PolygonCount) ? view.m_Polygons[b].m_Section : -1;
                         return sa < sb;
                     });
}

// Empties the runs so that the minimum and maximum in WriteLitPolygon can widen them. An end of 0
// marks a section with no triangles, which Finish turns into a count of 0.
void ResetSections(DYNAMIC_LIGHT& light)
{
    std::fill(light.m_SectionFirst.begin(), light.m_SectionFirst.end(), 0x10000);
    std::fill(light.m_SectionEnd.begin(), light.m_SectionEnd.end(), 0);
    std::fill(light.m_SectionCount.begin(), light.m_SectionCount.end(), 0);
}

// Writes a lit polygon as a fan of triangles (every lit vertex list is a
// triangle list, so an n-gon takes 3(n - 2) vertices in either path).
// `shade` fills the fixed-function colour and coordinates of a vertex.
template <typename SHADE>
bool WriteLitPolygon(GATHERING& gathering, DYNAMIC_LIGHT& light, const WORLD_VIEW& view, const LIGHT_POLYGON& p,
                     bool shaderPath, SHADE shade)
{
    // A pentagon gives the triangles 0 1 2, 0 2 3 and 0 3 4, so 9 vertices. A fan like this covers
    // the polygon correctly only if it is convex.
    const int n = p.m_VertexCount;
    const int written = 3 * (n - 2);
    // Room is made for the whole polygon before the first vertex, because growing the buffer moves
    // the memory that LitVertex points into.
    if (!gathering.ReserveLit(written))
        return false;
    int out = light.m_LitBuffer.m_Count;
    for (int k = 2; k < n; ++k)
        for (int corner : {0, k - 1, k})
        {
            const int index = p.m_FirstVertex + corner;
            const VECTOR3& P = view.m_Vertices[index];
            uint8_t* target = gathering.LitVertex(out++);
            if (shaderPath)
            {
                // Without coordinates or frames from the world, the vertex keeps texture
                // coordinates of zero, a normal along z and a tangent along x.
                SHADER_VERTEX v = {P.x, P.y, P.z, 0, 0, 0, 0, 1, 1, 0, 0};
                if (view.m_TexCoords)
                {
                    v.u = view.m_TexCoords[2 * index];
                    v.v = view.m_TexCoords[2 * index + 1];
                }
                if (view.m_Frames)
                {
                    const LIGHT_TANGENT_FRAME& f = view.m_Frames[index];
                    v.nx = f.m_Normal.x, v.ny = f.m_Normal.y, v.nz = f.m_Normal.z;
                    v.tx = f.m_Tangent.x, v.ty = f.m_Tangent.y, v.tz = f.m_Tangent.z;
                }
                std::memcpy(target, &v, sizeof v);
            }
            else
            {
                FIXED_VERTEX v = {P.x, P.y, P.z, 0, 0, 0};
                shade(P, v.colour, v.u, v.v);
                std::memcpy(target, &v, sizeof v);
            }
        }
    const int before = light.m_LitBuffer.m_Count;
    // The count moves on only after the whole polygon is written.
    light.m_LitBuffer.m_Count = out;
    if (shaderPath && view.HasSection(p))
    {
        // Widens the section's run to take in this polygon. A triangle and then a quad written
        // from vertex 12 end at 15 and 21, so the run is 12 to 21, or 9 vertices.
        const size_t s = size_t(p.m_Section);
        light.m_SectionFirst[s] = std::min(light.m_SectionFirst[s], before);
        light.m_SectionEnd[s] = std::max(light.m_SectionEnd[s], out);
    }
    return true;
}

// Extrudes a polygon away from the light to `reach` and adds its sides and
// caps. `open(j)` says whether the edge into vertex j is a silhouette edge;
// `reversed` winds the triangles the other way (spot lights).
template <typename OPEN>
bool ExtrudePolygon(GATHERING& gathering, DYNAMIC_LIGHT& light, const WORLD_VIEW& view, const LIGHT_POLYGON& p,
                    const VECTOR3& L, float reach, bool reversed, OPEN open)
{
    // The volume has 2n vertices: the polygon's own corners and, n places later, the same corners
    // pushed away from the light.
    const int n = p.m_VertexCount;
    bool fits = true;
    // Sides 6n, caps 6(n - 2).
    if (!gathering.ReserveShadow(2 * n, 12 * n, fits))
        return false;
    if (!fits)
        return true;
    // The vertices go in behind those already counted, but the count rises only at the end. The
    // pointer is fetched after the reserve, which may have moved the buffer.
    const int V = light.m_ShadowVertices.m_Count;
    VECTOR3* out = gathering.ShadowVertices();
    bool reaches = false;
    for (int j = 0; j < n; ++j)
    {
        const VECTOR3& v = view.m_Vertices[p.m_FirstVertex + j];
        const VECTOR3 d = v - L;
        const float lengthSquared = d.LengthSquared();
        float t = 0.0f, s = 0.0f;
        if (lengthSquared > 0.0f)
        {
            // Since s is one over the distance, 1 / s is the distance and t the way left to the
            // reach, not below zero. A corner 10 from the light with a reach of 25 has t = 15 and
            // moves by 1.5 times its offset, to a distance of 25. A corner at the light itself has
            // no direction and stays put.
            s = InverseSqrtFast(lengthSquared);
            t = std::max(reach - 1.0f / s, 0.0f);
        }
        const VECTOR3 e = v + d * (s * t);
        out[V + j] = v;
        out[V + n + j] = e;
        for (const VECTOR3* point : {&v, &e})
        {
            // The shadow box takes in both ends of the extrusion, as the volume fills the space
            // between them.
            light.m_ShadowBox[0].Set(std::min(light.m_ShadowBox[0].x, point->x),
                                     std::min(light.m_ShadowBox[0].y, point->y),
                                     std::min(light.m_ShadowBox[0].z, point->z));
            light.m_ShadowBox[1].Set(std::max(light.m_ShadowBox[1].x, point->x),
                                     std::max(light.m_ShadowBox[1].y, point->y),
                                     std::max(light.m_ShadowBox[1].z, point->z));
        }
        reaches = reaches || t != 0.0f;
    }
    // If no corner can be moved, near and far caps would coincide and enclose nothing. The counts
    // have not changed yet, so the polygon leaves no trace in the buffers.
    if (!reaches)
        return true; // the next polygon overwrites these vertices
    uint16_t* indices = gathering.ShadowIndices();
    int& count = light.m_ShadowIndices.m_Count;
    // Swapping the outer two corners reverses the winding. It is done here for sides and caps
    // together, so that a volume cannot end up with mixed facing.
    auto triangle = [&](int a, int b, int c) {
        if (reversed)
            std::swap(a, c);
        indices[count++] = uint16_t(a);
        indices[count++] = uint16_t(b);
        indices[count++] = uint16_t(c);
    };
    for (int j = 0; j < n; ++j)
    {
        if (!open(j))
            continue;
        // The edge into vertex 0 comes from the last vertex, which closes the ring. Each open edge
        // becomes a quad of two triangles between the near and far corners.
        const int previous = j == 0 ? n - 1 : j - 1;
        triangle(V + previous, V + n + previous, V + j);
        triangle(V + j, V + n + previous, V + n + j);
    }
    // The near cap keeps the polygon's winding and the far cap runs the other way round, so the
    // two face opposite directions and close the volume at both ends.
    for (int k = 2; k < n; ++k)
        triangle(V, V + k - 1, V + k);
    for (int k = 2; k < n; ++k)
        triangle(V + n, V + n + k, V + n + k - 1);
    light.m_ShadowVertices.m_Count = V + 2 * n;
    return true;
}

// The start shared by the point and spot gatherings: the per-section runs
// sized and emptied, the buffers made, the shadow box emptied and the buffers
// locked. 0 on failure, 1 to gather, 2 when a static light keeps what it
// gathered before.
int Prepare(LIGHT_WORLD& world, DYNAMIC_LIGHT& light, GATHERING& gathering, bool shaderPath)
{
    if (shaderPath)
    {
        const size_t sections = size_t(std::max(world.GetLightRunCount(), 0));
        // The per-section arrays follow the world's number of runs and are resized together,
        // because they share one index.
        if (light.m_SectionFirst.size() != sections)
        {
            light.m_SectionFirst.resize(sections);
            light.m_SectionEnd.resize(sections);
            light.m_SectionCount.resize(sections);
        }
        ResetSections(light);
    }
    if (!gathering.Create())
        return 0;
    // A static light keeps its earlier triangles. If its last gathering failed the buffers were
    // emptied, so it has to gather again.
    if (light.m_Static && !light.m_GatherFailed)
        return 2;
    // From here on the old results are given up: the box starts inside out so that the first
    // extruded corner sets both ends, and the lock then discards the buffers.
    light.m_GatherFailed = false;
    light.m_ShadowBox[0].Set(FLT_MAX, FLT_MAX, FLT_MAX);
    light.m_ShadowBox[1].Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (shaderPath)
        ResetSections(light);
    if (!gathering.Lock())
        return 0;
    return 1;
}

// Buffers must be unlocked before a draw call reads from them. The section counts are worked out
// only here, when the runs have reached their final extent.
void Finish(DYNAMIC_LIGHT& light, GATHERING& gathering, bool shaderPath)
{
    gathering.Unlock();
    if (shaderPath)
        for (size_t s = 0; s < light.m_SectionCount.size(); ++s)
            light.m_SectionCount[s] = light.m_SectionEnd[s] == 0 ? 0 : light.m_SectionEnd[s] - light.m_SectionFirst[s];
}

// Tells whether the light's box sticks out of the region of the last query on any side; while it
// does not, the polygon list is reused. The gather box starts inside out, so the first call for a
// light with an ordinary box is true.
bool BoxLeftGatherBox(const DYNAMIC_LIGHT& light)
{
    const VECTOR3& a = light.m_BoundsMin;
    const VECTOR3& b = light.m_BoundsMax;
    const VECTOR3& g0 = light.m_GatherBox[0];
    const VECTOR3& g1 = light.m_GatherBox[1];
    return a.x < g0.x || a.y < g0.y || a.z < g0.z || b.x > g1.x || b.y > g1.y || b.z > g1.z;
}
} // namespace

// Walks the polygons near the light and sorts each into one of two jobs: those facing it are
// written as lit triangles, those facing away are extruded into shadow volumes. Returns false for
// another light type or lighting path and when the buffers fail, and true when a static light
// keeps its earlier result.
bool GatherPointLightGeometry(LIGHT_WORLD& world, DYNAMIC_LIGHT* light, SCENE_NODE*)
{
    if (!light || light->GetType() != LIGHT_TYPE_POINT)
        return false;
    if (g_LightingPath != LIGHTING_PATH_FIXED_FUNCTION && g_LightingPath != LIGHTING_PATH_SHADER)
        return false;
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER;
    const bool shadows = light->m_WorldShadows;
    GATHERING gathering(*light, shaderPath ? LIT_VERTEX_SIZE_SHADER : LIT_VERTEX_SIZE_FIXED,
                        shaderPath ? 0 : LIT_VERTEX_FVF_FIXED, shadows);
    const D3DCOLOR colour = LightColour(*light);
    const int prepared = Prepare(world, *light, gathering, shaderPath);
    if (prepared == 0)
        return gathering.Fail();
    if (prepared == 2)
        return true;

    const WORLD_VIEW view(world);
    const VECTOR3 L = light->m_Position;
    const float R = light->m_Light.Range;
    if (BoxLeftGatherBox(*light))
    {
        const float margin = R + light->m_GatherMargin;
        light->m_GatherBox[0] = L - VECTOR3(margin, margin, margin);
        light->m_GatherBox[1] = L + VECTOR3(margin, margin, margin);
        light->m_PolygonCount = world.QueryPolygonsInBox(L, R, light->m_Polygons.data(), LIGHT_POLYGON_CAPACITY);
        // The sorted order stays in the light's list, so it is needed only after a new query. The
        // other path draws without section runs.
        if (shaderPath)
            SortBySection(*light, view);
    }

    for (int i = 0; i < light->m_PolygonCount; ++i)
    {
        const int index = light->m_Polygons[size_t(i)];
        // Indices come from a list kept since an earlier frame, so each is checked before its
        // polygon is read.
        if (!view.IsUsable(index))
            continue;
        LIGHT_POLYGON& p = view.m_Polygons[index];
        const PLANE plane = view.PlaneOf(p);
        // K is the signed distance of the light from the polygon's plane, positive in front. A
        // plane farther away than the range cannot be reached by the light, whichever side it
        // faces.
        float K = plane.DistanceTo(L);
        if (std::fabs(K) > R)
            continue;
        bool facing = K >= 0.0f;
        // On the fixed-function path without world shadows, a light less than one unit behind the
        // plane still counts as in front.
        if (!shaderPath && !shadows && K > -1.0f && K < 0.0f)
            facing = true;
        // The flag sits on the world's polygon and not on the light, so the next light's gathering
        // may overwrite it.
        if (facing)
            p.m_Flags |= LIGHT_POLYGON_FACES_LIGHT;
        else
            p.m_Flags &= uint8_t(~LIGHT_POLYGON_FACES_LIGHT);

        if (facing && view.HasSection(p))
        {
            if (K < 0.0f)
                K = -K * R;
            // The intensity falls in a straight line with the distance to the plane: with a range
            // of 100 and K = 25 it is 0.75, stored as alpha 191. A range of zero or less gives no
            // light and avoids the division.
            const float intensity = R <= 0.0f ? 0.0f : std::clamp(1.0f - std::fabs(K) / R, 0.0f, 1.0f);
            const VECTOR3 n = plane.GetNormal();
            // For a light in front, C is the point of the plane nearest to it, and T and B span
            // the plane from there. T aims at the first vertex; if that vertex is C itself there
            // is no direction, and the x axis takes its place.
            const VECTOR3 C = L - n * K;
            VECTOR3 T = view.m_Vertices[p.m_FirstVertex] - C;
            const float lengthSquared = T.LengthSquared();
            T = lengthSquared > 0.0f ? T * InverseSqrtFast(lengthSquared) : VECTOR3(1, 0, 0);
            const VECTOR3 B = CrossProduct(n, T);
            // The coordinates spread less the farther the plane is. With R = 100 and K = 25 the
            // divisor is 175, so C gets 0.5 and a point 87.5 along T gets about 1.0.
            const float denominator = R + (R - std::fabs(K));
            const float s = denominator != 0.0f ? 1.0f / denominator : 0.0f;
            const D3DCOLOR vertexColour = (colour & 0x00FFFFFFu) | uint32_t(std::lround(intensity * 255.0f)) << 24;
            auto shade = [&](const VECTOR3& P, D3DCOLOR& c, float& u, float& v) {
                c = vertexColour;
                u = DotProduct(P - C, T) * s + 0.5f;
                v = DotProduct(P - C, B) * s + 0.5f;
            };
            if (!WriteLitPolygon(gathering, *light, view, p, shaderPath, shade))
                return gathering.Fail();
        }
        else if (!facing && !(p.m_Flags & LIGHT_POLYGON_NO_SHADOW) && shadows)
        {
            // A side is needed where the neighbour faces the light or is missing. Between two
            // polygons that both face away, the sides would lie inside the joint volume. The
            // neighbour's plane is tested directly because its flag may not have been set for this
            // light yet.
            auto open = [&](int j) {
                const int neighbour = view.Neighbour(p, j);
                return neighbour < 0 || view.PlaneOf(view.m_Polygons[neighbour]).DistanceTo(L) >= 0.0f;
            };
            if (!ExtrudePolygon(gathering, *light, view, p, L, R, false, open))
                return gathering.Fail();
        }
    }
    Finish(*light, gathering, shaderPath);
    return true;
}

// Works like the point gathering, with two differences: a cone test first thins out the queried
// polygons, and the neighbours are judged by the marks that test leaves. The cone planes, box and
// reach must be current, so UpdateBounds has to run after the light moves or turns.
bool GatherSpotLightGeometry(LIGHT_WORLD& world, DYNAMIC_LIGHT* light, SCENE_NODE*)
{
    if (!light || light->GetType() != LIGHT_TYPE_SPOT)
        return false;
    if (g_LightingPath != LIGHTING_PATH_FIXED_FUNCTION && g_LightingPath != LIGHTING_PATH_SHADER)
        return false;
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER;
    // Object shadows alone also cause the shadow buffers to be made and locked, although the loop
    // below fills them only for world shadows.
    const bool shadows = light->m_WorldShadows || light->m_ObjectShadows;
    GATHERING gathering(*light, shaderPath ? LIT_VERTEX_SIZE_SHADER : LIT_VERTEX_SIZE_FIXED,
                        shaderPath ? 0 : LIT_VERTEX_FVF_FIXED, shadows);
    const D3DCOLOR colour = LightColour(*light);
    const int prepared = Prepare(world, *light, gathering, shaderPath);
    if (prepared == 0)
        return gathering.Fail();
    if (prepared == 2)
        return true;

    const WORLD_VIEW view(world);
    if (BoxLeftGatherBox(*light))
    {
        const VECTOR3 margin(light->m_GatherMargin, light->m_GatherMargin, light->m_GatherMargin);
        // The query covers the widened box, so its list stays complete while the cone's own box
        // remains inside it.
        light->m_GatherBox[0] = light->m_BoundsMin - margin;
        light->m_GatherBox[1] = light->m_BoundsMax + margin;
        light->m_PolygonCount = world.QueryPolygonsInBounds(light->m_GatherBox[0], light->m_GatherBox[1],
                                                            light->m_Polygons.data(), LIGHT_POLYGON_CAPACITY);
        if (shaderPath)
            SortBySection(*light, view);
    }

    // The cone test keeps the polygons with some vertex inside every plane.
    const uint32_t stamp = world.RaiseQueryStamp();
    const VECTOR3 L = light->m_Position;
    // The cone is worked out in full before anything is written. An edge's test looks at the
    // neighbour's stamp and flag, which may belong to a polygon later in the list.
    std::vector<int32_t> cone;
    cone.reserve(size_t(light->m_PolygonCount));
    for (int i = 0; i < light->m_PolygonCount; ++i)
    {
        const int index = light->m_Polygons[size_t(i)];
        if (!view.IsUsable(index))
            continue;
        LIGHT_POLYGON& p = view.m_Polygons[index];
        bool kept = true;
        for (const PLANE& plane : light->m_ConePlanes)
        {
            bool anyInside = false;
            // One vertex on the inner side is enough for a plane, and it may be a different vertex
            // for each. The test can keep a polygon that just misses the cone, but does not drop
            // one that reaches into it past these planes.
            for (int j = 0; j < p.m_VertexCount && !anyInside; ++j)
                anyInside = plane.DistanceTo(view.m_Vertices[p.m_FirstVertex + j]) >= 0.0f;
            if (!anyInside)
            {
                kept = false;
                break;
            }
        }
        if (!kept)
            continue;
        if (view.PlaneOf(p).DistanceTo(L) >= 0.0f)
            p.m_Flags |= LIGHT_POLYGON_FACES_LIGHT;
        else
            p.m_Flags &= uint8_t(~LIGHT_POLYGON_FACES_LIGHT);
        // This stamp is newer than the query's, so it marks only the polygons that passed the cone
        // test and not all those the query found.
        p.m_Stamp = stamp;
        cone.push_back(index);
    }

    const float R = light->m_Light.Range;
    // The pass generates the texture coordinates only on the fixed-function path, and only where
    // the renderer reports projected textures and at least two blend stages.
    const bool generated = !shaderPath && g_Renderer && g_Renderer->m_ProjectedTextures &&
                           g_Renderer->m_MaxTextureBlendStages >= 2;
    const VECTOR3 forward = light->m_Rotation.GetRow(2);
    for (const int index : cone)
    {
        LIGHT_POLYGON& p = view.m_Polygons[index];
        const PLANE plane = view.PlaneOf(p);
        if ((p.m_Flags & LIGHT_POLYGON_FACES_LIGHT) && view.HasSection(p))
        {
            // The flag was set from this same distance, so K is not negative here and needs no
            // absolute value.
            const float K = plane.DistanceTo(L);
            const float intensity = R <= 0.0f ? 0.0f : std::clamp(1.0f - K / R, 0.0f, 1.0f);
            const D3DCOLOR vertexColour = (colour & 0x00FFFFFFu) | uint32_t(std::lround(intensity * 255.0f)) << 24;
            // Where the light's axis meets the polygon's plane.
            const VECTOR3 A = L + forward * 10000.0f;
            // The crossing is found by the share of the distance used up along the axis. For a
            // light 100 in front of a plane and aimed straight at it, pL = 100 and pA = -9900, so
            // C lies 0.01 of the 10,000 units along, or 100. An axis parallel to the plane makes
            // both equal, and C falls back to the light.
            const float pL = plane.DistanceTo(L), pA = plane.DistanceTo(A);
            const VECTOR3 C = pL != pA ? L + (A - L) * (pL / (pL - pA)) : L;
            VECTOR3 T = view.m_Vertices[p.m_FirstVertex] - C;
            const float lengthSquared = T.LengthSquared();
            T = lengthSquared > 0.0f ? T * InverseSqrtFast(lengthSquared) : VECTOR3(1, 0, 0);
            const VECTOR3 B = CrossProduct(plane.GetNormal(), T);
            auto shade = [&](const VECTOR3& P, D3DCOLOR& c, float& u, float& v) {
                if (generated)
                {
                    c = vertexColour; // the pass generates the coordinates
                    return;
                }
                // Without generated coordinates the vertex carries the full light colour, opaque
                // and not scaled by the distance.
                c = colour | 0xFF000000u;
                u = DotProduct(P - C, T) + 0.5f;
                v = DotProduct(P - C, B) + 0.5f;
            };
            if (!WriteLitPolygon(gathering, *light, view, p, shaderPath, shade))
                return gathering.Fail();
        }
        else if (!(p.m_Flags & LIGHT_POLYGON_FACES_LIGHT) && !(p.m_Flags & LIGHT_POLYGON_NO_SHADOW) &&
                 light->m_Mode == 1 && light->m_WorldShadows)
        {
            // An edge is also open when the neighbour failed the cone test, because no volume will
            // be made for that neighbour to continue this one.
            auto open = [&](int j) {
                const int neighbour = view.Neighbour(p, j);
                return neighbour < 0 || view.m_Polygons[neighbour].m_Stamp != stamp ||
                       (view.m_Polygons[neighbour].m_Flags & LIGHT_POLYGON_FACES_LIGHT);
            };
            // The spot light extrudes to the cone's reach, which is longer than its range, and
            // with reversed winding.
            if (!ExtrudePolygon(gathering, *light, view, p, L, light->m_Reach, true, open))
                return gathering.Fail();
        }
    }
    Finish(*light, gathering, shaderPath);
    return true;
}

// ---- spot cone ----

void DYNAMIC_LIGHT::UpdateBounds()
{
    // The rotation is copied first and the translation set after it, since the copy overwrites the
    // whole matrix. The far points below are placed with the result.
    m_WorldMatrix = m_Rotation;
    m_WorldMatrix.SetTranslation(m_Position);
    const float R = m_Light.Range;
    // Phi is the full outer angle, and the tangent needs half of it. The angle must stay below 180
    // degrees, where the half's tangent has no finite value.
    const float h = m_Light.Phi / 2.0f;
    const float spread = R * std::tan(h);
    // Four points at the distance of the range, each displaced by the spread along one axis: left,
    // right, top and bottom in the light's own space.
    const VECTOR3 local[4] = {{-spread, 0, R}, {spread, 0, R}, {0, spread, R}, {0, -spread, R}};
    VECTOR3 far[4];
    for (int i = 0; i < 4; ++i)
        TransformPoint(far[i], local[i], m_WorldMatrix);
    // This is the distance from the light to a corner of the square around the far end. A range of
    // 100 with a full angle of 90 degrees has a spread of 100 and a reach of about 173.
    m_Reach = std::sqrt(2.0f * spread * spread + R * R);

    const VECTOR3 apex = m_Position;
    VECTOR3 forward = m_Rotation.GetRow(2);
    forward.Normalise();
    const VECTOR3 farCentre = apex + forward * R;
    // The first two planes cut off what lies behind the light and what lies past its range along
    // the axis.
    m_ConePlanes[0].FromPointAndNormal(apex, forward);
    m_ConePlanes[1].FromPointAndNormal(farCentre, -forward);
    // Neighbouring far points: left, top, right, bottom around the axis.
    const int order[4] = {0, 2, 1, 3};
    // Each side plane goes through the light and two neighbouring far points. The remainder wraps
    // the last one from the bottom point back to the left.
    for (int i = 0; i < 4; ++i)
        m_ConePlanes[2 + i].FromPoints(apex, far[order[i]], far[order[(i + 1) % 4]]);
    // A point halfway along the axis lies inside the volume, so any plane that has it on the
    // negative side is turned over. The cone test depends on this: it takes a distance of zero or
    // more as inside.
    const VECTOR3 middle = apex + forward * (R / 2.0f);
    for (PLANE& plane : m_ConePlanes)
        if (plane.DistanceTo(middle) < 0.0f)
            plane = PLANE(-plane.a, -plane.b, -plane.c, -plane.d);

    // The box starts as the light's position alone and grows by the far centre and the four far
    // points. Both the gather-box test and the polygon query work from it.
    m_BoundsMin = apex;
    m_BoundsMax = apex;
    auto widen = [this](const VECTOR3& p) {
        m_BoundsMin.Set(std::min(m_BoundsMin.x, p.x), std::min(m_BoundsMin.y, p.y), std::min(m_BoundsMin.z, p.z));
        m_BoundsMax.Set(std::max(m_BoundsMax.x, p.x), std::max(m_BoundsMax.y, p.y), std::max(m_BoundsMax.z, p.z));
    };
    widen(farCentre);
    for (const VECTOR3& p : far)
        widen(p);
}
