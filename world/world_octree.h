#pragma once
// The polygon octree: built by the world compiler from the assembled
// polygons (a tree of cubes, at most 16 distinct polygons or a minimum
// volume per leaf), written into the world file, and read back by the world
// loader into compact records that ray and collision queries walk.
//
// Child k of a branch covers, on each axis, the lower half of the box when
// that axis's bit is set in k (bit 0 x, bit 1 y, bit 2 z) and the upper half
// otherwise: child 0 is the upper octant on all axes.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/pointer_array.h"
#include "core/vector3.h"

class BINARY_FILE;
class POLY;

// The process-wide query stamp shared by every world query (ray queries,
// the light gathering, the compiled-tree trace): raised once per query.
uint32_t RaiseWorldQueryStamp();

constexpr int32_t OCTREE_BRANCH = 1;
constexpr int32_t OCTREE_LEAF = 2;
constexpr int OCTREE_LEAF_POLYGONS = 16;
constexpr float OCTREE_DEFAULT_MINIMUM_VOLUME = 64.0f;
// Deeper trees than this are refused when read.
constexpr int OCTREE_MAXIMUM_DEPTH = 32;

// ---- the tree as built ----

struct POLYGON_OCTREE_NODE
{
    virtual ~POLYGON_OCTREE_NODE() = default;
    int32_t m_Kind = OCTREE_BRANCH;
    VECTOR3 m_Min{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Max{0.0f, 0.0f, 0.0f};
    std::unique_ptr<POLYGON_OCTREE_NODE> m_Children[8]; // branches
    std::vector<int32_t> m_Polygons;                    // leaves: input indices
};

// The smallest child volume before a child becomes a leaf (the tile-world
// build uses 1.0).
void SetOctreeMinimumVolume(float volume);
float GetOctreeMinimumVolume();

// Builds the tree over `polygons` (indices are their positions in the list)
// and keeps it as the compiled tree, replacing the one before; prints the
// branch and leaf counts. The list must outlive the compiled tree's use by
// TraceOctreeRay. Null for an empty list or when memory runs out.
POLYGON_OCTREE_NODE* BuildOctree(const POINTER_ARRAY<POLY>& polygons);
POLYGON_OCTREE_NODE* GetCompiledOctree();
// Deletes the compiled tree (the world's unload).
void ClearCompiledOctree();
// Counts of the last build: branches (root not counted), leaves, indices.
int GetOctreeBranchCount();
int GetOctreeLeafCount();
int GetOctreeIndexCount();

// Writes the node and its children depth first.
bool SaveOctreeNode(BINARY_FILE& file, const POLYGON_OCTREE_NODE* node);
// The three counts of the octree section, then the root.
bool SaveOctree(BINARY_FILE& file, const POLYGON_OCTREE_NODE* root);

// Results of the last trace.
struct OCTREE_TRACE_RESULT
{
    float m_Distance = 0.0f;
    VECTOR3 m_Point{0.0f, 0.0f, 0.0f};
    int32_t m_Polygon = -1;
    const POLY* m_Record = nullptr;
};
// With the switch set, a segment that starts behind a polygon misses it (the
// lightmap code sets it).
void SetOctreeBackFaceCulling(bool on);
// True when the segment hits a polygon of the compiled tree; the nearest hit
// is left in GetOctreeTraceResult().
bool TraceOctreeRay(const VECTOR3& start, const VECTOR3& end);
const OCTREE_TRACE_RESULT& GetOctreeTraceResult();
// The squared distance from start to where the segment crosses the polygon,
// or a negative value for a miss.
float IntersectSegmentPolygon(const VECTOR3& start, const VECTOR3& end, const POLY& polygon);

const POLYGON_OCTREE_NODE* FindOctreeLeafAt(const VECTOR3& point);
void CollectOctreeLeavesInBox(const VECTOR3& minimum, const VECTOR3& maximum,
                              std::vector<const POLYGON_OCTREE_NODE*>& list);
// Appends each polygon once, in the order the leaves first hold them, to
// `output` (not owned), renumbers the neighbours of those polygons and every
// leaf index accordingly.
bool RenumberOctreePolygons(POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>& output);

// ---- the tree as loaded ----

struct WORLD_OCTREE_NODE
{
    int32_t m_Kind = 0;
    VECTOR3 m_Min{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Max{0.0f, 0.0f, 0.0f};
    float m_Radius = 0.0f;
    WORLD_OCTREE_NODE* m_Children[8] = {}; // branches; null for empty leaves
    int32_t m_First = 0;                   // leaves: run in the polygon-index array
    int32_t m_Count = 0;
    float m_SweepKey = 0.0f;
};
