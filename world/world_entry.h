#pragma once
// WORLD_ENTRY: how one game object takes part in the world. The entry keeps
// the object's world box, oriented-box corners and face planes, a bounding
// sphere and a quick-rejection radius for ray and ellipsoid queries, and the
// query-exclusion state every query honours. The entry never owns its
// owner node; the world owns its entries.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"
#include "render/shadow_passes.h"
#include "scene/bit_array.h"
#include "scene/octree.h"
#include "world/world_geometry.h"

class DYNAMIC_LIGHT;
class MESH;
class SCENE_NODE;

// The entry flag bit the frame reads as: hidden while the camera is within the
// entry's radius.
constexpr int32_t WORLD_ENTRY_HIDDEN_NEAR_CAMERA = 0x40;

// Entry flags (WORLD_ENTRY::m_Flags).
enum WORLD_ENTRY_FLAGS : int32_t
{
    WORLD_ENTRY_LATER_PASS = 0x4,
    WORLD_ENTRY_CHARACTER = 0x8,
    WORLD_ENTRY_TREE_BOUNDS = 0x10,       // the box follows the whole node tree
    WORLD_ENTRY_NO_NEAR_LIGHTS = 0x40,    // lights inside the radius are ignored
    WORLD_ENTRY_NOT_LIT = 0x400,
    WORLD_ENTRY_EXCLUDED = 0x1000,        // in the query-exclusion list
    WORLD_ENTRY_NO_SWEEPS = 0x2000,       // ellipsoid sweeps pass through it
    WORLD_ENTRY_ASK_OWNER = 0x4000,       // ray queries skip the box pre-tests
    WORLD_ENTRY_BLANKING_PLATE = 0x8000,
};

// Owner node kind bits read by the entries and their queries.
constexpr uint32_t ENTRY_NODE_OWN_RADIUS = 0x100;
constexpr uint32_t ENTRY_NODE_NO_BOX_TEST = 0x200;
constexpr uint32_t ENTRY_NODE_LATER_PASS = 0x400;
constexpr uint32_t ENTRY_NODE_UNIT_RADIUS = 0x800;
constexpr uint32_t ENTRY_NODE_HALF_RADIUS = 0x2000;
constexpr uint32_t ENTRY_NODE_ALWAYS_CHANGED = 0x4000;

// The query-exclusion list holds at most this many entries.
constexpr int WORLD_ENTRY_EXCLUSION_LIMIT = 1024;
// At most this many candidate lights are weighed per entry and frame.
constexpr int WORLD_ENTRY_CANDIDATE_LIGHTS = 64;

class WORLD_ENTRY;

// An entry's flags, read as a plain int32_t; every write is passed on to the
// world's copy of them (WORLD_ENTRY_BOXES), which ray walks read in place of
// the entries. Tied to its entry, so never copied.
class WORLD_ENTRY_FLAG_WORD
{
public:
    explicit WORLD_ENTRY_FLAG_WORD(WORLD_ENTRY* entry) : m_Entry(entry) {}
    WORLD_ENTRY_FLAG_WORD(const WORLD_ENTRY_FLAG_WORD&) = delete;
    WORLD_ENTRY_FLAG_WORD& operator=(const WORLD_ENTRY_FLAG_WORD&) = delete;

    operator int32_t() const { return m_Bits; }
    WORLD_ENTRY_FLAG_WORD& operator=(int32_t bits) { return Store(bits); }
    WORLD_ENTRY_FLAG_WORD& operator|=(int32_t bits) { return Store(m_Bits | bits); }
    WORLD_ENTRY_FLAG_WORD& operator&=(int32_t bits) { return Store(m_Bits & bits); }
    WORLD_ENTRY_FLAG_WORD& operator^=(int32_t bits) { return Store(m_Bits ^ bits); }

private:
    inline WORLD_ENTRY_FLAG_WORD& Store(int32_t bits);

    int32_t m_Bits = 0;
    WORLD_ENTRY* m_Entry;
};

class alignas(64) WORLD_ENTRY : public OCTREE_ENTRY, public SHADOW_CASTER_HOLDER
{
public:
    explicit WORLD_ENTRY(SCENE_NODE* owner);
    // Leaves the exclusion list when in it and deletes its caster lists
    // (the world detaches it from its lights first).
    ~WORLD_ENTRY() override;

    // A light deleting a caster list of this entry empties its slot here.
    void ForgetCasterList(SHADOW_CASTER_LIST* list) override;

    void GetPosition(VECTOR3& out) const override;
    const MATRIX& GetRotation() const override;
    void GetBoxSize(VECTOR3& out) const override { out = m_BoxMax - m_BoxMin; }
    const VECTOR3* GetCorners() const override { return m_WorldCorners; }
    const PLANE* GetFacePlanes() const override { return m_FacePlanes; }
    float GetRadius() const final { return m_Radius; }
    const float* GetRadiusField() const final { return &m_Radius; }
    // Every write of the radius comes here, so that the grid filing the
    // entry follows it.
    void SetRadius(float radius)
    {
        m_Radius = radius;
        RadiusChanged();
    }

    // The owner tree's box in its own frame; its minimum y (0 for an owner
    // with neither mesh nor children).
    float ComputeLocalBox();
    // World box, corners, sphere and planes from the owner's transform; x and
    // z of the local corners are pushed out by `inflate` first.
    void UpdateBounds(float inflate);
    // The world box alone, as given; the world's copy follows it.
    void SetBox(const VECTOR3& minimum, const VECTOR3& maximum)
    {
        m_BoxMin = minimum;
        m_BoxMax = maximum;
        StoreBoxCopy();
    }
    // True once at first, then while marked or moved, turned or re-skinned.
    bool HasChanged();
    // True when the entry's section set shares a bit with `sections`.
    bool InAnySection(const BIT_ARRAY& sections) const;

    // The query-exclusion list. Excluding beyond the limit is refused with
    // a log line (false).
    bool ExcludeFromQueries();
    void IncludeInQueries();
    bool IsExcludedFromQueries() const { return (m_Flags & WORLD_ENTRY_EXCLUDED) != 0; }
    static int GetExcludedCount();
    static WORLD_ENTRY* GetExcluded(int index);

    // Draws every volume of the per-light caster lists into the stencil
    // buffer; the number of volumes handed to the device.
    int RenderShadowVolumes() const;

    // The flags, radius and world box come first, together: the world's
    // walks over all its entries (sweeps, rays, exclusions, the entry grid)
    // read these alone for most entries, one cache line each.
    WORLD_ENTRY_FLAG_WORD m_Flags{this};

private:
    float m_Radius = 0.0f;

public:
    VECTOR3 m_BoxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    VECTOR3 m_BoxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint8_t m_FirstChangePending = 1;
    uint8_t m_LightingRefreshPending = 1;
    uint8_t m_LightingByte = 0;
    uint8_t m_ChangeMark = 1;
    float m_CachedRotation[9];
    VECTOR3 m_CachedPosition{FLT_MAX, FLT_MAX, FLT_MAX};
    float m_LocalBoxBottom = 0.0f;
    VECTOR3 m_LocalCentre;
    BIT_ARRAY m_Sections;
    int32_t m_NearestSection = 0;
    SCENE_NODE* m_Owner = nullptr;
    VECTOR4 m_Ambient{0.0f, 0.0f, 0.0f, 1.0f};
    VECTOR4 m_AmbientOffset{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_ChangedThisFrame = 0;
    int32_t m_Solid = 1;
    int32_t m_CastsShadows = 1;
    int32_t m_Lit = 1;
    VECTOR3 m_LocalCorners[8];
    VECTOR3 m_WorldCorners[8];
    VECTOR3 m_SphereCentre;
    float m_SphereRadius = 0.0f;
    PLANE m_FacePlanes[6];
    void* m_GameObject = nullptr;
    float m_SweepKey = 0.0f;
    // A stock shape standing for the object in sweeps; null uses its meshes.
    MESH* m_CollisionShape = nullptr;

    // Set by the world frame when a light reaching the entry casts shadows.
    int32_t m_ShadowLit = 0;
    // The one-colour outline (entry flag 0x20) and the pulsing highlight of
    // the object under the mouse (0: none), both ARGB.
    uint32_t m_OutlineColour = 0xFFFFFFFFu;
    uint32_t m_HighlightColour = 0;

    // The lighting state the renderer draws the object with.
    D3DLIGHT9 m_LightRecords[4] = {};
    int32_t m_LightRecordCount = 0;
    // The dynamic lights reaching the entry and, parallel to them, the
    // caster list built for each (null when none; owned).
    POINTER_ARRAY<DYNAMIC_LIGHT> m_Lights;
    std::vector<SHADOW_CASTER_LIST*> m_CasterLists;
    // The downward volumes of the global shadow, made on first need; no
    // light knows this list.
    std::unique_ptr<SHADOW_CASTER_LIST> m_GlobalCasterList;
    // The world's path nodes this entry occupies (indices into its store).
    std::vector<int32_t> m_PathNodes;
    // The world's copy of the box, which UpdateBounds keeps; null outside a
    // world.
    WORLD_ENTRY_BOXES* m_BoxCopies = nullptr;
    int32_t m_BoxSlot = -1;

private:
    void StoreBoxCopy()
    {
        if (m_BoxCopies)
            m_BoxCopies->Set(size_t(m_BoxSlot), {m_BoxMin, m_BoxMax});
    }
};

WORLD_ENTRY_FLAG_WORD& WORLD_ENTRY_FLAG_WORD::Store(int32_t bits)
{
    m_Bits = bits;
    if (m_Entry->m_BoxCopies)
        m_Entry->m_BoxCopies->SetFlags(size_t(m_Entry->m_BoxSlot), bits);
    return *this;
}

// Empties the query-exclusion list, clearing each listed entry's flag.
void ClearQueryExclusions();
// Takes back every exclusion made after the first `count`.
void KeepQueryExclusions(int count);

// The largest mesh reach over a node tree, each node's offset from the
// root included (nodes with the own-radius kind ask the renderer's hook).
float ComputeHierarchyRadius(SCENE_NODE* node);
// True when a node of the tree asks for the renderer's later pass.
bool TreeNeedsLaterPass(SCENE_NODE* node);
// True when `node` is `root` or lies below it.
bool IsNodeInTree(SCENE_NODE* root, SCENE_NODE* node);
