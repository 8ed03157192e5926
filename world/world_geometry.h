#pragma once
// The flat geometry records of a loaded world: per-vertex data, one polygon
// record and one render record per polygon, the visibility sections with
// their portals and triangle sets, and the per-polygon routines that derive
// tangent frames, light vectors and lightmap blocks from them.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

class WORLD;

// An entry's world box as its world keeps it beside the others' (WORLD::
// m_EntryBoxes), so that a walk testing boxes first reads them side by side.
struct WORLD_ENTRY_BOX
{
    VECTOR3 m_Min{FLT_MAX, FLT_MAX, FLT_MAX};
    VECTOR3 m_Max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// The entries' boxes and flags in the world's order, with the bounds and the
// flags together of each run of RUN of them: a walk for the boxes overlapping
// a box passes over a run whose bounds it misses. Every change goes through
// here, so the bounds never miss a box of their run nor its flags hold less
// than its boxes'; a run whose boxes changed since its bounds were made has
// them made again when a walk next reads them. Each run
// also has bounds of its boxes whose flags hold none of the bits set aside,
// read by a walk that passes over all those boxes anyway.
class WORLD_ENTRY_BOXES
{
public:
    static constexpr size_t RUN = 8;

    explicit WORLD_ENTRY_BOXES(int32_t setAside = 0) : m_SetAside(setAside) {}

    size_t size() const { return m_Boxes.size(); }
    bool empty() const { return m_Boxes.empty(); }
    const WORLD_ENTRY_BOX& operator[](size_t slot) const { return m_Boxes[slot]; }

    int32_t GetFlags(size_t slot) const { return m_Flags[slot]; }

    void Append(const WORLD_ENTRY_BOX& box, int32_t flags)
    {
        m_Boxes.push_back(box);
        m_Flags.push_back(flags);
        MarkFrom(m_Boxes.size() - 1);
    }
    void Set(size_t slot, const WORLD_ENTRY_BOX& box)
    {
        m_Boxes[slot] = box;
        m_Stale[slot / RUN] = 1;
    }
    // A change of bits outside those set aside (a query's exclusion, made and
    // taken back for each query) moves no box between a run's bounds: the
    // run's flags only take the new bits, and one cleared stays in them,
    // which only lets a walk pass over the run less often.
    void SetFlags(size_t slot, int32_t flags)
    {
        if (m_Flags[slot] == flags)
            return;
        const int32_t changed = m_Flags[slot] ^ flags;
        m_Flags[slot] = flags;
        const size_t run = slot / RUN;
        if (changed & m_SetAside)
        {
            m_Stale[run] = 1;
            return;
        }
        m_Runs[run].m_Part[0].m_Flags |= flags;
        if (!(flags & m_SetAside))
            m_Runs[run].m_Part[1].m_Flags |= flags;
    }
    // The boxes after it move down a slot, so every run from its own on
    // changes.
    void Erase(size_t slot)
    {
        m_Boxes.erase(m_Boxes.begin() + std::ptrdiff_t(slot));
        m_Flags.erase(m_Flags.begin() + std::ptrdiff_t(slot));
        MarkFrom(slot);
    }
    void Clear()
    {
        m_Boxes.clear();
        m_Flags.clear();
        m_Runs.clear();
        m_Stale.clear();
    }

    // Hands `visit` the slot of each box whose flags hold none of `never`
    // and which strictly overlaps (lo, hi), in order: the test of the box on
    // its own, made only inside runs whose bounds the box overlaps (a box
    // that overlaps lies within its run's bounds, which therefore overlap
    // too).
    template <typename VISIT> void VisitOverlapping(const VECTOR3& lo, const VECTOR3& hi, int32_t never, VISIT visit)
    {
        const size_t count = m_Boxes.size();
        const size_t side = Side(never);
        for (size_t run = 0; run * RUN < count; ++run)
        {
            if (m_Stale[run])
                MakeRunBounds(run);
            if (!Overlaps(m_Runs[run].m_Part[side].m_Box, lo, hi))
                continue;
            const size_t end = std::min(count, (run + 1) * RUN);
            for (size_t slot = run * RUN; slot < end; ++slot)
                if (!(m_Flags[slot] & never) && Overlaps(m_Boxes[slot], lo, hi))
                    visit(slot);
        }
    }

    // Hands `visit` the slot of each box, in order, whose flags hold none of
    // `never` and which either has a flag of `always` or is not wholly beyond
    // (lo, hi) on one side of an axis: the closed test a ray makes, which a
    // box with a NaN passes. A run is passed over only when its bounds lie
    // beyond, no box of it has a NaN and none has a flag of `always`. The
    // flags are read as each slot is reached, so a change `visit` makes to a
    // later entry's is seen.
    template <typename VISIT>
    void VisitTouching(const VECTOR3& lo, const VECTOR3& hi, int32_t always, int32_t never, VISIT visit)
    {
        const size_t side = Side(never);
        for (size_t run = 0; run * RUN < m_Boxes.size(); ++run)
        {
            if (m_Stale[run])
                MakeRunBounds(run);
            const RUN_PART& r = m_Runs[run].m_Part[side];
            if (!r.m_HasNaN && !(r.m_Flags & always) && Beyond(r.m_Box, lo, hi))
                continue;
            for (size_t slot = run * RUN; slot < std::min(m_Boxes.size(), (run + 1) * RUN); ++slot)
            {
                const int32_t flags = m_Flags[slot];
                if (!(flags & never) && ((flags & always) || !Beyond(m_Boxes[slot], lo, hi)))
                    visit(slot);
            }
        }
    }

    // Wholly beyond (lo, hi) on one side of an axis; a NaN is beyond nothing.
    static bool Beyond(const WORLD_ENTRY_BOX& b, const VECTOR3& lo, const VECTOR3& hi)
    {
        return (b.m_Max.x < lo.x) | (b.m_Min.x > hi.x) | (b.m_Max.y < lo.y) | (b.m_Min.y > hi.y) |
               (b.m_Max.z < lo.z) | (b.m_Min.z > hi.z);
    }

private:
    // StrictOverlap's six comparisons, without a branch between them; a NaN
    // overlaps nothing.
    static bool Overlaps(const WORLD_ENTRY_BOX& b, const VECTOR3& lo, const VECTOR3& hi)
    {
        return (b.m_Min.x < hi.x) & (b.m_Max.x > lo.x) & (b.m_Min.y < hi.y) & (b.m_Max.y > lo.y) &
               (b.m_Min.z < hi.z) & (b.m_Max.z > lo.z);
    }
    // Which bounds of a run a walk passing over `never` reads: those of the
    // boxes not set aside when it passes over every one set aside.
    size_t Side(int32_t never) const { return m_SetAside && (never & m_SetAside) == m_SetAside ? 1 : 0; }
    void MarkFrom(size_t slot)
    {
        const size_t runs = (m_Boxes.size() + RUN - 1) / RUN;
        m_Runs.resize(runs);
        m_Stale.resize(runs);
        for (size_t run = slot / RUN; run < runs; ++run)
            m_Stale[run] = 1;
    }
    struct RUN_PART
    {
        WORLD_ENTRY_BOX m_Box;
        int32_t m_Flags = 0;
        bool m_HasNaN = false;
    };
    // Every box of the run, and those not set aside.
    struct RUN_BOUNDS
    {
        RUN_PART m_Part[2];
    };
    // The least and greatest of each coordinate over the run, a NaN passed
    // over (its box overlaps nothing) but noted, and every flag of the run.
    void MakeRunBounds(size_t run)
    {
        constexpr float INFINITE = std::numeric_limits<float>::infinity();
        const RUN_PART none{{{INFINITE, INFINITE, INFINITE}, {-INFINITE, -INFINITE, -INFINITE}}};
        RUN_BOUNDS bounds{{none, none}};
        const size_t end = std::min(m_Boxes.size(), (run + 1) * RUN);
        for (size_t slot = run * RUN; slot < end; ++slot)
        {
            const WORLD_ENTRY_BOX& b = m_Boxes[slot];
            for (size_t side = 0; side < (m_Flags[slot] & m_SetAside ? 1u : 2u); ++side)
            {
                RUN_PART& part = bounds.m_Part[side];
                for (float VECTOR3::*axis : {&VECTOR3::x, &VECTOR3::y, &VECTOR3::z})
                {
                    if (b.m_Min.*axis < part.m_Box.m_Min.*axis)
                        part.m_Box.m_Min.*axis = b.m_Min.*axis;
                    if (b.m_Max.*axis > part.m_Box.m_Max.*axis)
                        part.m_Box.m_Max.*axis = b.m_Max.*axis;
                    if (std::isnan(b.m_Min.*axis) || std::isnan(b.m_Max.*axis))
                        part.m_HasNaN = true;
                }
                part.m_Flags |= m_Flags[slot];
            }
        }
        m_Runs[run] = bounds;
        m_Stale[run] = 0;
    }

    int32_t m_SetAside = 0;
    std::vector<WORLD_ENTRY_BOX> m_Boxes;
    std::vector<int32_t> m_Flags;
    std::vector<RUN_BOUNDS> m_Runs;
    std::vector<uint8_t> m_Stale;
};

// The least and greatest of each coordinate over a polygon's corners, NaN on
// an axis where a corner has a NaN. The world keeps one beside each of its
// octree's polygon indices: its geometry never moves once loaded.
struct WORLD_POLYGON_BOX
{
    VECTOR3 m_Min{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Max{0.0f, 0.0f, 0.0f};
};

inline WORLD_POLYGON_BOX MakePolygonBox(const VECTOR3* corners, int count)
{
    WORLD_POLYGON_BOX box;
    for (float VECTOR3::*axis : {&VECTOR3::x, &VECTOR3::y, &VECTOR3::z})
    {
        float lo = corners[0].*axis, hi = lo;
        bool nan = std::isnan(lo);
        for (int k = 1; k < count; ++k)
        {
            const float v = corners[k].*axis;
            nan = nan || std::isnan(v);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        box.m_Min.*axis = nan ? std::numeric_limits<float>::quiet_NaN() : lo;
        box.m_Max.*axis = nan ? std::numeric_limits<float>::quiet_NaN() : hi;
    }
    return box;
}

// True when every corner, each coordinate first multiplied by `scale`, lies
// beyond (lo, hi) on one side of one axis; a NaN lies on neither side.
inline bool CornersBeyond(const VECTOR3* corners, int count, const VECTOR3& scale, const VECTOR3& lo,
                          const VECTOR3& hi)
{
    for (float VECTOR3::*axis : {&VECTOR3::x, &VECTOR3::y, &VECTOR3::z})
    {
        const float l = lo.*axis, h = hi.*axis, factor = scale.*axis;
        bool below = true, above = true;
        for (int k = 0; k < count && (below || above); ++k)
        {
            const float v = corners[k].*axis * factor;
            below = below && v < l;
            above = above && v > h;
        }
        if (below || above)
            return true;
    }
    return false;
}

// CornersBeyond's answer from the corners' box, for a scale with no part
// zero, infinite or NaN: a product with such a factor keeps or reverses the
// order of the coordinates, so the greatest and least products are those of
// the box's two ends, and a NaN in the box stands for the NaN product.
inline bool PolygonBoxBeyond(const WORLD_POLYGON_BOX& box, const VECTOR3& scale, const VECTOR3& lo, const VECTOR3& hi)
{
    const float x0 = box.m_Min.x * scale.x, x1 = box.m_Max.x * scale.x;
    const float y0 = box.m_Min.y * scale.y, y1 = box.m_Max.y * scale.y;
    const float z0 = box.m_Min.z * scale.z, z1 = box.m_Max.z * scale.z;
    return ((x0 < lo.x) & (x1 < lo.x)) | ((x0 > hi.x) & (x1 > hi.x)) | ((y0 < lo.y) & (y1 < lo.y)) |
           ((y0 > hi.y) & (y1 > hi.y)) | ((z0 < lo.z) & (z1 < lo.z)) | ((z0 > hi.z) & (z1 > hi.z));
}

// Whether PolygonBoxBeyond may stand for CornersBeyond with this scale.
inline bool PolygonBoxScaleUsable(const VECTOR3& scale)
{
    return std::isfinite(scale.x) && std::isfinite(scale.y) && std::isfinite(scale.z) && scale.x != 0.0f &&
           scale.y != 0.0f && scale.z != 0.0f;
}

// Every world array keeps this many constructed elements past its count, so
// code that reads one past a polygon's run never leaves the storage.
constexpr int WORLD_ARRAY_SPARE = 65;

// A fixed array sized once: n elements in use, n + 65 constructed.
template <typename T> class WORLD_ARRAY
{
public:
    // Replaces the storage with n + 65 value-constructed elements; false
    // (storage unchanged) for a negative n or when memory runs out.
    bool Resize(int n)
    {
        if (n < 0 || n > (INT32_MAX - WORLD_ARRAY_SPARE))
            return false;
        std::unique_ptr<T[]> items(new (std::nothrow) T[size_t(n) + WORLD_ARRAY_SPARE]());
        if (!items)
            return false;
        m_Items = std::move(items);
        m_Count = n;
        return true;
    }
    void Clear()
    {
        m_Items.reset();
        m_Count = 0;
    }
    int GetCount() const { return m_Count; }
    int GetCapacity() const { return m_Items ? m_Count + WORLD_ARRAY_SPARE : 0; }
    T* GetData() { return m_Items.get(); }
    const T* GetData() const { return m_Items.get(); }
    T& operator[](int index) { return m_Items[size_t(index)]; }
    const T& operator[](int index) const { return m_Items[size_t(index)]; }

private:
    std::unique_ptr<T[]> m_Items;
    int m_Count = 0;
};

struct TEXTURE_PAIR
{
    float u = 0.0f;
    float v = 0.0f;
};

struct TANGENT_FRAME
{
    VECTOR3 m_Tangent{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Binormal{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Normal{0.0f, 0.0f, 0.0f};
};

// Polygon flags.
constexpr uint8_t POLYGON_NO_SHADOW = 0x01;
constexpr uint8_t POLYGON_NOT_LIGHTMAPPED = 0x02;
constexpr uint8_t POLYGON_WALKABLE = 0x80;

struct POLYGON_RECORD
{
    int32_t m_Mark = -1; // query stamp of the last query that tested it
    int32_t m_Plane = -1;
    uint8_t m_Flags = 0;
    uint8_t m_VertexCount = 0;
    int16_t m_Material = -1;
    int32_t m_FirstVertex = 0;
};
static_assert(sizeof(POLYGON_RECORD) == 16);

struct POLYGON_RENDER_INFO
{
    int32_t m_RenderWords[2] = {0, 0};
    uint8_t m_LightmapColumn = 0;
    uint8_t m_LightmapRow = 0;
    uint8_t m_RenderBytes[2] = {0, 0};
    int32_t m_RenderWord = 0;
    int16_t m_LightmapPage = -1;
    int16_t m_RenderValue = 0;
    int32_t m_Section = -1;
    int32_t m_RenderValues[2] = {0, 0};
};

struct WORLD_PORTAL
{
    PLANE m_Plane;
    std::vector<VECTOR3> m_Points;
    std::vector<VECTOR3> m_ClipPoints; // the portal walk's clip buffer, only grown
    VECTOR3 m_BoxMin{0.0f, 0.0f, 0.0f};
    VECTOR3 m_BoxMax{0.0f, 0.0f, 0.0f};
    int32_t m_Beyond = -1;
    // The walk that last passed the portal, and a copy of it.
    uint32_t m_VisitStamp = 0;
    uint32_t m_VisitStampCopy = 0;
};

struct SECTION_TRIANGLE_SET
{
    VECTOR3 m_BoxMin{0.0f, 0.0f, 0.0f};
    VECTOR3 m_BoxMax{0.0f, 0.0f, 0.0f};
    std::vector<float> m_Triangles; // nine floats per triangle
    int GetTriangleCount() const { return int(m_Triangles.size() / 9); }
};

struct WORLD_SECTION
{
    int32_t m_Index = 0;
    int16_t m_Number = 0;
    VECTOR3 m_BoxMin{0.0f, 0.0f, 0.0f};
    VECTOR3 m_BoxMax{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Centre{0.0f, 0.0f, 0.0f};
    float m_Radius = 0.0f;
    OWNING_POINTER_ARRAY<WORLD_PORTAL> m_Portals;
    std::vector<int32_t> m_Neighbours; // one per portal
    OWNING_POINTER_ARRAY<SECTION_TRIANGLE_SET> m_TriangleSets;
    // The run of polygons handed to the section after loading.
    int32_t m_FirstPolygon = 0;
    int32_t m_PolygonCount = 0;
    // Set when a moving light reached the section since its last gathering.
    uint8_t m_NeedsRegathering = 0;
    // Set by the frame when a visible light reaches the section.
    uint8_t m_LitThisFrame = 0;
};

// Whether a polygon's index and its run of corners lie inside the world's lists.
bool IsPolygonInside(const WORLD& world, int polygon);

// A polygon's plane: its own, or the plane through its first three vertices
// when its plane index lies outside the plane list (every polygon of a tile
// world has none); an empty plane for a polygon outside the lists.
PLANE GetPolygonPlane(const WORLD& world, int polygon);

// The unit normal of that plane.
VECTOR3 GetPolygonNormal(const WORLD& world, int polygon);

// Fills the tangent frames of one polygon from its first three vertices;
// false for a polygon outside the lists.
bool ComputePolygonTangents(WORLD& world, int polygon);

// Per-vertex light direction of a polygon from the world's gathered static
// lights, in each vertex's tangent frame, packed into the light vectors.
bool ComputePolygonLightVectors(WORLD& world, int polygon);

// The polygon's lightmap block in texels (at least 4 plus twice the border,
// plus 1, on each side) and the projected extent it came from.
struct LIGHTMAP_BLOCK
{
    int m_Width = 0;
    int m_Height = 0;
    VECTOR3 m_AxisU{0.0f, 0.0f, 0.0f};
    VECTOR3 m_AxisV{0.0f, 0.0f, 0.0f};
    float m_MinU = 0.0f;
    float m_MinV = 0.0f;
    float m_MaxU = 0.0f;
    float m_MaxV = 0.0f;
};
bool ComputeLightmapBlock(const WORLD& world, int polygon, LIGHTMAP_BLOCK& block);

// Whether a point on a triangle's plane lies inside it or on its edges (by
// barycentric coordinates); false for a triangle without area. Shared by the
// octree trace and the ray queries, so both agree on a polygon's edges.
bool InTriangle(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
