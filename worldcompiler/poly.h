#pragma once
// The compiler's polygon record (POLY) with its lightmap record, the one list
// of planes every polygon of a compile refers to by index, the list of unique
// points, and the small polygon utilities the importers and the portal
// builder share.
//
// The plane list and the point list are compiler-wide: they live for one
// compile (one compile runs at a time) and are emptied by
// ClearCompilerPlanes / ClearCompilerPoints before the next.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/slot_pool.h"
#include "core/vector3.h"

class TEXTURE;

// Outline flags.
constexpr uint32_t POLY_FLAG_GRID_SPLITTER = 0x01000000;
constexpr uint32_t POLY_FLAG_NO_SHADOWS = 0x04000000;
// The outline is that of a whole POLY: its per-corner arrays follow the corners.
constexpr uint32_t POLY_FLAG_WHOLE_POLYGON = 0x40000000;
constexpr uint32_t POLY_FLAG_NOT_LIGHTMAPPED = 0x80000000;

// Corners closer than this on every axis are the same corner.
constexpr float COINCIDENT_CORNER_TOLERANCE = 0.0001f;

struct TEXTURE_COORDINATE
{
    float u = 0.0f;
    float v = 0.0f;
    constexpr bool operator==(const TEXTURE_COORDINATE&) const = default;
};

// An owned block of exactly `count` elements, one per corner (or per edge).
// Empty means absent. Up to three elements, a triangle's, are kept inside
// the array itself: nearly every polygon of a compile is a triangle, and a
// brush set has one for every face, so most polygons then need no block of
// their own. Larger blocks come from ARRAY_STORAGE, and their address takes
// the room of the inside elements: the count tells which is held, so a
// triangle's array is no larger than its elements and the count. Either way
// a failed allocation is reported (false), and tests can provoke one.
template <typename E>
class CORNER_ARRAY
{
    static_assert(std::is_trivially_copyable_v<E>, "corner data is copied as raw memory");

public:
    static constexpr int INSIDE = 3;

    CORNER_ARRAY() = default;
    CORNER_ARRAY(const CORNER_ARRAY&) = delete;
    CORNER_ARRAY& operator=(const CORNER_ARRAY&) = delete;
    CORNER_ARRAY(CORNER_ARRAY&& other) noexcept { TakeFrom(other); }
    CORNER_ARRAY& operator=(CORNER_ARRAY&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            TakeFrom(other);
        }
        return *this;
    }
    ~CORNER_ARRAY() { Clear(); }

    // A new block of `count` value-initialised elements in place of the old
    // one. False (contents unchanged) when the count is negative or memory
    // runs out; a count of 0 empties the array.
    bool Allocate(int count)
    {
        if (count < 0 || size_t(count) > SIZE_MAX / sizeof(E))
            return false;
        if (count == 0)
        {
            Clear();
            return true;
        }
        E* block = nullptr;
        if (count <= INSIDE)
        {
            if (!ARRAY_STORAGE::TakeInnerBlock())
                return false;
            Clear();
            block = GetInside();
        }
        else
        {
            block = static_cast<E*>(ARRAY_STORAGE::Allocate(sizeof(E) * size_t(count)));
            if (!block)
                return false;
            Clear();
            SetBlock(block);
        }
        for (int i = 0; i < count; ++i)
            block[i] = E{};
        m_Count = count;
        return true;
    }

    // A copy of the items in place of the contents; false (unchanged) when
    // memory runs out.
    bool Assign(std::span<const E> items)
    {
        if (items.size() > size_t(INSIDE))
            return AssignBlock(items);
        if (items.empty())
        {
            Clear();
            return true;
        }
        if (!ARRAY_STORAGE::TakeInnerBlock())
            return false;
        // The items may be this array's own: copied before they are replaced.
        E kept[INSIDE];
        std::copy(items.begin(), items.end(), kept);
        Clear();
        std::copy(kept, kept + items.size(), GetInside());
        m_Count = int(items.size());
        return true;
    }
    bool CopyFrom(const CORNER_ARRAY& other) { return this == &other || Assign(other.GetSpan()); }

    void Clear()
    {
        if (m_Count > INSIDE)
            ARRAY_STORAGE::Free(GetBlock());
        m_Count = 0;
    }

    // Removes one element, keeping the order of the rest (a block stays
    // while more than the inside room is left).
    void RemoveAt(int index)
    {
        if (index < 0 || index >= m_Count)
            return;
        E* items = GetItems();
        for (int i = index; i + 1 < m_Count; ++i)
            items[i] = items[i + 1];
        if (m_Count-- == INSIDE + 1)
        {
            // The rest moves inside, over the block's address.
            std::copy(items, items + INSIDE, GetInside());
            ARRAY_STORAGE::Free(items);
        }
    }

    void SwapItems(int a, int b)
    {
        if (a >= 0 && b >= 0 && a < m_Count && b < m_Count)
            std::swap(GetItems()[a], GetItems()[b]);
    }

    int GetCount() const { return m_Count; }
    bool IsPresent() const { return m_Count > 0; }
    // Null when empty.
    E* GetItems() { return m_Count > INSIDE ? GetBlock() : m_Count > 0 ? GetInside() : nullptr; }
    const E* GetItems() const { return const_cast<CORNER_ARRAY*>(this)->GetItems(); }
    std::span<const E> GetSpan() const { return {GetItems(), size_t(m_Count)}; }
    E& operator[](int index) { return (m_Count > INSIDE ? GetBlock() : GetInside())[index]; }
    const E& operator[](int index) const { return const_cast<CORNER_ARRAY&>(*this)[index]; }

private:
    // Assign for more items than fit inside. Kept apart, so that the
    // triangle's path stays small enough to inline where polygons are made.
    [[gnu::noinline]] bool AssignBlock(std::span<const E> items)
    {
        if (items.size() > size_t(INT_MAX))
            return false;
        // Written whole at once: no clearing first.
        E* block = static_cast<E*>(ARRAY_STORAGE::Allocate(sizeof(E) * items.size()));
        if (!block)
            return false;
        std::copy(items.begin(), items.end(), block);
        Clear();
        SetBlock(block);
        m_Count = int(items.size());
        return true;
    }

    // Takes over the other's items (the inside ones or the block's
    // address); the other is left empty, as this array was.
    void TakeFrom(CORNER_ARRAY& other) noexcept
    {
        std::memcpy(m_Storage, other.m_Storage,
                    other.m_Count > INSIDE ? sizeof(E*) : sizeof(E) * size_t(other.m_Count));
        m_Count = other.m_Count;
        other.m_Count = 0;
    }

    // Raw bytes, so that making a polygon does not clear room it may never
    // use; the items in it are written before they are read.
    E* GetInside() { return std::launder(reinterpret_cast<E*>(m_Storage)); }
    // Copied in and out: the room is aligned for the items, not for a pointer.
    // Read only while a block is held (the compiler cannot always see that
    // of an array just made).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    E* GetBlock() const
    {
        E* block;
        std::memcpy(&block, m_Storage, sizeof block);
        return block;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    void SetBlock(E* block) { std::memcpy(m_Storage, &block, sizeof block); }

    int m_Count = 0;
    alignas(E) std::byte m_Storage[std::max(INSIDE * sizeof(E), sizeof(E*))];
};

// A flags word and the corners of one polygon, in order. What the plane
// operations read of a polygon, a portal or a bare outline.
class POLY_OUTLINE
{
public:
    POLY_OUTLINE() = default;
    explicit POLY_OUTLINE(uint32_t flags) : m_Flags(flags) {}
    POLY_OUTLINE(const POLY_OUTLINE&) = delete;
    POLY_OUTLINE& operator=(const POLY_OUTLINE&) = delete;
    virtual ~POLY_OUTLINE() = default;

    int GetCount() const { return m_Points.GetCount(); }
    std::span<const VECTOR3> GetPoints() const { return m_Points.GetSpan(); }
    VECTOR3& operator[](int index) { return m_Points[index]; }
    const VECTOR3& operator[](int index) const { return m_Points[index]; }
    // Replaces the corners; false (unchanged) when memory runs out. A
    // polygon's per-corner arrays are the caller's to match.
    bool SetPoints(std::span<const VECTOR3> points) { return m_Points.Assign(points); }

    // Removing and reordering corners: a whole polygon keeps its per-corner
    // data in step (see POLY).
    virtual void RemoveCorner(int index) { m_Points.RemoveAt(index); }
    virtual void SwapCorners(int a, int b) { m_Points.SwapItems(a, b); }

    uint32_t m_Flags = 0;
    CORNER_ARRAY<VECTOR3> m_Points;
};

// What the lightmap stages keep of one polygon. Holds one reference on each
// of its textures. Made one per face of a brush file, so pooled like POLY.
class POLY_LIGHTMAP : public POOLED_OBJECT<POLY_LIGHTMAP>
{
public:
    POLY_LIGHTMAP() = default;
    POLY_LIGHTMAP(const POLY_LIGHTMAP&) = delete;
    POLY_LIGHTMAP& operator=(const POLY_LIGHTMAP&) = delete;
    // Releases one reference of each texture.
    ~POLY_LIGHTMAP();

    // A copy with its own coordinates (none when `withCoordinates` is false)
    // and one more reference on each texture; null when memory runs out.
    std::unique_ptr<POLY_LIGHTMAP> Clone(bool withCoordinates = true) const;
    // Holds a reference on `texture` (may be null) in slot 0 or 1, releasing
    // the one held before.
    void SetTexture(int slot, TEXTURE* texture);
    TEXTURE* GetTexture(int slot) const { return (slot == 0 || slot == 1) ? m_Textures[slot] : nullptr; }

    // One pair per corner: first the corner's place in lightmap texels, once
    // packed its place on the page (0..1).
    CORNER_ARRAY<TEXTURE_COORDINATE> m_Coordinates;
    int32_t m_Count = 0;
    int16_t m_Page = -1;
    // Lightmap coordinates of texel (0, 0), and the plane's place along the
    // projection axis.
    float m_OriginU = 0.0f;
    float m_OriginV = 0.0f;
    float m_Depth = 0.0f;
    // The lightmap's corner on its page. The world and tile files keep a
    // byte of each, so pages are limited to what a byte holds.
    int16_t m_PageX = 0;
    int16_t m_PageY = 0;
    // Cleared when the lightmap is not one flat shade.
    uint8_t m_Uniform = 1;
    int16_t m_Height = -1;
    int16_t m_Width = -1;
    // Divisor applied when packing.
    int16_t m_Scale = 1;

private:
    TEXTURE* m_Textures[2] = {nullptr, nullptr};
};

// The compiler's polygon: an outline whose plane is an index into the plane
// list, with optional per-corner data (each array empty when absent). Large
// reads make one per face: they come from a pool of large pages.
class POLY : public POLY_OUTLINE, public POOLED_OBJECT<POLY>
{
public:
    POLY() : POLY_OUTLINE(POLY_FLAG_WHOLE_POLYGON) {}
    ~POLY() override = default;

    // A deep copy (outline, indices, every per-corner array, a copy of the
    // lightmap record); null when memory runs out.
    std::unique_ptr<POLY> Clone() const;
    // The fields a piece cut from `from` keeps: flags, source, cluster, output
    // index, material and plane (not the corners or their arrays).
    void CopyPieceFields(const POLY& from);

    // The corner goes with its texture coordinates, corner normal and
    // lightmap coordinates.
    void RemoveCorner(int index) override;
    void SwapCorners(int a, int b) override;

    // The signed 16-bit material index held in the low half of the word.
    int16_t GetMaterialIndex() const { return int16_t(uint32_t(m_Material) & 0xFFFF); }

    // In an order that leaves no gaps (one is made per face of a brush
    // file): the pointers where the outline ends, the rest of four bytes.
    int32_t m_PlaneIndex = -1;
    // The imported polygon this one descends from (itself when imported).
    const POLY* m_Source = nullptr;
    std::unique_ptr<POLY_LIGHTMAP> m_Lightmap;
    CORNER_ARRAY<TEXTURE_COORDINATE> m_TextureCoordinates;
    int32_t m_Material = -1;
    int32_t m_SceneValue = 0;
    int32_t m_OutputIndex = -1;
    // One polygon index per edge.
    CORNER_ARRAY<int32_t> m_Neighbours;
    CORNER_ARRAY<VECTOR3> m_Normals;
    CORNER_ARRAY<VECTOR3> m_CornerVectors[2];
    uint32_t m_StageValue = 0;
    int32_t m_Cluster = -1;
};

// --- The compile's plane list ---

int GetCompilerPlaneCount();
// The listed plane, or null for an index outside the list.
const PLANE* GetCompilerPlane(int index);
// 1 when the plane was first made for a grid-splitter polygon, else 0 (also
// for an index outside the list).
uint8_t GetCompilerPlaneGridMark(int index);
// Empties the plane list (the start of a compile).
void ClearCompilerPlanes();

// The index of the first listed plane (lowest index) that every corner of the
// polygon lies on and whose normal faces the way of `plane`'s, set into the
// polygon; without one, a copy of `plane` is listed. -1 (polygon and list
// unchanged) when the list cannot grow.
int FindPlane(POLY& polygon, const PLANE& plane);
// FindPlane with the plane through the first three corners; -1 below three.
int FindPolyPlane(POLY& polygon);
// FindPlane with the plane of that normal through the first corner; -1
// without corners.
int FindPolyPlaneWithNormal(POLY& polygon, const VECTOR3& normal);

// --- Outline utilities ---

// The first plane through the last corner, corner i and corner 1 (i from 0)
// whose normal is usable; false when none is.
bool FindFirstPolyPlane(const POLY_OUTLINE& outline, PLANE& out);
// Removes the later corner of the first pair that coincide; true when one went.
bool RemoveDuplicateCorner(POLY_OUTLINE& outline);
// Removes the first corner that lies on the line of its neighbours (or beyond
// it on the inner side); true when one went.
bool RemoveCollinearCorner(POLY_OUTLINE& outline, const VECTOR3& normal);
// Reverses the corner order; the number of swaps.
int ReverseWinding(POLY_OUTLINE& outline);
// Appends the fan triangles (0, i - 1, i) of a polygon of more than three
// corners (the caller owns them). False for a triangle, and when memory runs
// out (the list then unchanged); true otherwise.
bool FanTriangulate(const POLY& polygon, POINTER_ARRAY<POLY>& out);
float PolyArea(const POLY_OUTLINE& outline);
// Moves every corner onto the plane; the corner count.
int ProjectOntoPlane(POLY_OUTLINE& outline, const PLANE& plane);
// Moves every corner onto a listed plane; that plane, or null (nothing moved)
// for an index outside the list.
const PLANE* ProjectOntoListedPlane(POLY_OUTLINE& outline, int planeIndex);
// Centre of the box of all corners and the greatest distance from it to a
// corner; false when an output is missing.
bool PolyListBoundingSphere(const POINTER_ARRAY<POLY>& polygons, float* radius, VECTOR3* centre);
// 1 when the planes coincide within the tolerance, in either orientation.
int PlanesCoincide(const PLANE& a, const PLANE& b, float tolerance);
// The outline becomes a square of four corners on the plane, half size `half`
// from the plane's point nearest the origin; false when memory runs out.
bool MakePlaneSquare(const PLANE& plane, float half, POLY_OUTLINE& outline);
// Appends deep copies of every polygon; false (output unchanged) when memory
// runs out.
bool CopyPolyList(POINTER_ARRAY<POLY>& out, const POINTER_ARRAY<POLY>& in);

// --- The compile's list of unique points ---

// The index of the listed point equal to `point`, listing it when new; -1
// when the list cannot grow.
int FindOrAddPoint(const VECTOR3& point);
const GROWABLE_ARRAY<VECTOR3>& GetCompilerPoints();
void ClearCompilerPoints();
