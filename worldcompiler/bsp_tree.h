#pragma once
// The compiler's solid-leaf BSP tree over the scene's polygons: every inner
// node splits space by the plane of one polygon (an index into the compiler's
// plane list), every leaf is a convex region, empty or solid. The tree serves
// the leaf portals and the leak test, line-of-sight tests and point and ray
// queries. Like the rest of the compiler its state is process-wide (counters,
// the used list, the query state): one tree operation runs at a time.
//
// Every walk keeps its own stack, so deep trees of large scenes do not
// exhaust the call stack.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "worldcompiler/poly.h"

struct SCENE_COMPILE_SETTINGS;

// Node flags.
constexpr uint16_t BSP_NODE_LEAF = 1;
constexpr uint16_t BSP_NODE_SOLID = 2;
// A solid leaf that lines of sight may cross.
constexpr uint16_t BSP_NODE_PASS = 4;
// Reached by the leak flood.
constexpr uint16_t BSP_NODE_VISITED = 8;
// The splitter, or a polygon in its plane, was reached by light.
constexpr uint16_t BSP_NODE_LIT = 0x10;

// Polygon flags of the BSP stages (beside those of poly.h).
constexpr uint32_t POLY_FLAG_LIT = 0x10000000;
constexpr uint32_t POLY_FLAG_REACHED_EMPTY = 0x20000000;

class BSP_LEAF;

// A hull face or a portal of a leaf: an outline with the plane facing into
// the owning leaf, the leaf across it (none for an unlinked hull face) and
// its twin in that leaf. Linked portals carry PORTAL_FLAG_LINKED (0x8000000).
class BSP_PORTAL : public POLY_OUTLINE
{
public:
    BSP_PORTAL() : POLY_OUTLINE(0) {}
    // What a piece cut from `from` keeps besides its corners.
    void CopySplitFields(const BSP_PORTAL& from)
    {
        m_Neighbour = from.m_Neighbour;
        m_Twin = from.m_Twin;
        m_Plane = from.m_Plane;
    }

    BSP_LEAF* m_Neighbour = nullptr;
    BSP_PORTAL* m_Twin = nullptr;
    PLANE m_Plane;
};

class BSP_NODE
{
public:
    BSP_NODE() = default;
    BSP_NODE(const BSP_NODE&) = delete;
    BSP_NODE& operator=(const BSP_NODE&) = delete;
    // Deletes the subtree without recursing.
    virtual ~BSP_NODE() = default;

    virtual void SetFront(std::unique_ptr<BSP_NODE> node) = 0;
    virtual BSP_NODE* GetFront() const = 0;
    virtual void SetBack(std::unique_ptr<BSP_NODE> node) = 0;
    virtual BSP_NODE* GetBack() const = 0;

    bool IsLeaf() const { return (m_Flags & BSP_NODE_LEAF) != 0; }
    bool IsSolid() const { return (m_Flags & BSP_NODE_SOLID) != 0; }

    uint16_t m_Flags = 0;
    int32_t m_PlaneIndex = -1;
    VECTOR3 m_BoxMin{32767.0f, 32767.0f, 32767.0f};
    VECTOR3 m_BoxMax{-32767.0f, -32767.0f, -32767.0f};
    BSP_NODE* m_Parent = nullptr;
};

class BSP_INTERNAL_NODE : public BSP_NODE
{
public:
    // Takes the children apart with an explicit stack.
    ~BSP_INTERNAL_NODE() override;
    void SetFront(std::unique_ptr<BSP_NODE> node) override { m_Front = std::move(node); }
    BSP_NODE* GetFront() const override { return m_Front.get(); }
    void SetBack(std::unique_ptr<BSP_NODE> node) override { m_Back = std::move(node); }
    BSP_NODE* GetBack() const override { return m_Back.get(); }

    std::unique_ptr<BSP_NODE> m_Front;
    std::unique_ptr<BSP_NODE> m_Back;
    std::vector<int32_t> m_PolygonIndices;
};

class BSP_LEAF : public BSP_NODE
{
public:
    explicit BSP_LEAF(bool solid) { m_Flags = uint16_t(BSP_NODE_LEAF | (solid ? BSP_NODE_SOLID : 0)); }
    void SetFront(std::unique_ptr<BSP_NODE>) override {}
    BSP_NODE* GetFront() const override { return nullptr; }
    void SetBack(std::unique_ptr<BSP_NODE>) override {}
    BSP_NODE* GetBack() const override { return nullptr; }

    VECTOR3 m_Centroid{0, 0, 0};
    // Owned copies, each turned so that the leaf lies in front of it.
    std::vector<PLANE> m_BoundingPlanes;
    std::vector<int32_t> m_PolygonIndices;
    // Hull faces while portals are built, then the linked portals only.
    std::vector<std::unique_ptr<BSP_PORTAL>> m_Portals;
    int32_t m_Cluster = -1;
};

// Calls `visit` on every node, each node before its front subtree and that
// before its back subtree, with a stack of its own.
template <typename VISIT>
void VisitBspNodes(BSP_NODE* root, VISIT visit)
{
    std::vector<BSP_NODE*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty())
    {
        BSP_NODE* node = stack.back();
        stack.pop_back();
        visit(*node);
        if (BSP_NODE* back = node->GetBack())
            stack.push_back(back);
        if (BSP_NODE* front = node->GetFront())
            stack.push_back(front);
    }
}

// ---- counters (reset by BuildBspTree, grown by the filter) ----
struct BSP_COUNTERS
{
    int32_t m_InternalNodes = 0;
    int32_t m_SolidLeaves = 0;
    int32_t m_NonSolidLeaves = 0;
    int32_t m_InternalNodePolys = 0;
    int32_t m_LeafPolygonRecords = 0;
};
BSP_COUNTERS& GetBspCounters();

// ---- building ----

// Builds the tree over `polygons` (the list is emptied; its polygons stay the
// caller's). The pieces the build splits off are its own: with a `used` list
// they are appended to it together with every polygon that went down a side
// (once each), and they become the caller's unless `freeUsed`, which deletes
// them and empties the list; without one they are deleted once the tree
// stands. Polygons need a listed plane to split by. Null for an empty list.
// The heuristic switch picks the balanced splitter search; without it the
// first polygon (the first grid splitter while there are any) splits. The
// build keeps its own stack: a deep tree does not exhaust the call stack.
std::unique_ptr<BSP_NODE> BuildBspTree(POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>* used, bool useHeuristic,
                                       bool freeUsed);
// The polygon taken out of the list to split it, or null. Candidates are the
// grid splitters when `splitterFirst` (only they are scored), else the first
// (percentage x count) + 1 polygons (the percentage of the compile settings,
// taken within 0..99). Equal scores keep the earlier candidate.
POLY* ChooseBalancedSplitter(POINTER_ARRAY<POLY>& polygons, bool splitterFirst);
POLY* ChooseFewestSplitsSplitter(POINTER_ARRAY<POLY>& polygons, bool splitterFirst);
// Appends the grid splitter quads over the box (the caller owns them): two
// quads, one of each facing, per step of (largest extent / grid divisions of
// the compile settings) on each axis. Nothing is added without a usable step
// (at most 1024 positions per axis); false when the plane list cannot grow.
bool AddGridSplitters(POINTER_ARRAY<POLY>& polygons, const VECTOR3& minimum, const VECTOR3& maximum);

// Pushes every polygon down the tree (widening the boxes of the inner nodes
// it passes), splitting it where it spans a node's plane. Each piece that
// reaches a leaf is recorded in the leaf by its index in `output`, to which
// it is appended: `output` owns everything appended (a polygon that went
// down whole is appended as a copy), so the caller deletes it with
// DeleteAll. Pieces in empty leaves carry POLY_FLAG_REACHED_EMPTY (so do the
// inputs that went down whole, which also get their copy's output index).
// False without a root.
bool FilterPolygonsIntoTree(BSP_NODE* root, POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>& output);
// Whether polygons reaching a solid leaf are recorded too (on by default).
bool GetKeepSolidPolygons();
void SetKeepSolidPolygons(bool keep);
// Removes from every node and leaf list the indices of `polygons` (the
// filter's output) that never reached empty space.
void PruneHiddenPolygonIndices(BSP_NODE* root, const POINTER_ARRAY<POLY>& polygons);

// ---- queries ----
BSP_LEAF* FindLeaf(BSP_NODE* root, const VECTOR3& point);
// Prints the two BSP errors per offending polygon side; true.
bool ValidateBspTree(BSP_NODE* root, const POINTER_ARRAY<POLY>& polygons);
// True when the segment crosses no solid leaf (pass leaves let it through).
bool IsSegmentClear(const BSP_NODE* node, const VECTOR3& start, const VECTOR3& end);
POLY* TracePolygonHit(BSP_NODE* root, const VECTOR3& start, const VECTOR3& end, const POINTER_ARRAY<POLY>& polygons);
POLY* FindPolygonAtPoint(const VECTOR3& point, BSP_NODE* root, int32_t planeIndex, const POINTER_ARRAY<POLY>& polygons);
BSP_LEAF* FindNearestLeaf(BSP_NODE* root, const BSP_LEAF* excluded, const VECTOR3& start, const VECTOR3& end);
void CollectLeaves(BSP_NODE* root, std::vector<BSP_LEAF*>& leaves);
void CollectNodePlanes(BSP_NODE* root, std::vector<int32_t>& planes);
void RenumberPolygonIndices(BSP_NODE* root, int32_t removedIndex);
struct BSP_MEASURE
{
    int32_t m_InternalNodes = 0;
    int32_t m_Leaves = 0;
    int64_t m_Bytes = 0;
};
BSP_MEASURE MeasureBspTree(const BSP_NODE* root);
// Deletes the tree, without recursing (the leaves' index lists go with them,
// so `freeLeafLists` changes nothing).
void DeleteBspTree(std::unique_ptr<BSP_NODE> root, bool freeLeafLists);

// ---- leaf portals and the leak test ----

// The compile's world extent: 1.5 times the largest scene coordinate once a
// compile has set it, 1000 before.
float GetWorldExtent();
void SetWorldExtent(float extent);

// The planes that bound an empty leaf (each turned to face into it) and,
// when `faces` is given, its hull faces (unlinked portals) appended there;
// sets the leaf's centroid and whole-number box from the faces. With
// `skipOuterFaces` faces reaching 0.707 x the world extent are dropped.
// False for a solid leaf or without a plane list.
bool BuildLeafHull(BSP_LEAF* leaf, std::vector<PLANE>* planes, std::vector<std::unique_ptr<BSP_PORTAL>>* faces,
                   bool skipOuterFaces);
// Appends the leaves (not `own`) on or behind the face plane with an
// unlinked face in that plane looking the other way.
void FindLeavesAcrossFace(const std::vector<BSP_LEAF*>& leaves, std::vector<BSP_LEAF*>& out, const PLANE& facePlane,
                          const BSP_LEAF* own);
// Joins a's face `faceIndex` to a face of b lying in its plane and facing
// the other way: the part of the face inside b's face becomes a linked portal
// of a, its reversed twin one of b. True when the pair was made.
bool MakePortal(BSP_LEAF* a, int faceIndex, BSP_LEAF* b);
// Hulls every empty leaf (planes kept only with `keepPlanes`), then, with
// `makePortals` and the settings' portal switch, joins neighbouring empty
// leaves by portals; afterwards leaves hold their linked portals only.
bool BuildLeafPortals(BSP_NODE* root, const std::vector<BSP_LEAF*>& leaves, bool keepPlanes, bool makePortals,
                      const SCENE_COMPILE_SETTINGS& settings);
// True when the flood from the start's leaf stayed inside the world; false
// without a root or when a leak was found (and printed). Visited marks of an
// earlier flood are cleared first.
bool LeakTest(BSP_NODE* root, const VECTOR3& start);
// The flood through the portals from `leaf` (explicit stack): prints every
// portal corner at or beyond 0.707 x the world extent; false when it printed.
bool FindLeak(BSP_LEAF* leaf);
