#pragma once
// The path-node graph a world file may carry beside it (".nod"): walk
// points with links between them, hung on the polygon octree's leaves,
// with the nodes each world entry occupies and a node search with path
// smoothing. The WORLD owns one store; its operations are WORLD methods
// (world/path_nodes.cpp).

#include <cstdint>
#include <vector>

#include "core/vector3.h"

// PATH_NODE::m_Flags.
constexpr int32_t PATH_NODE_BLOCKED = 1;  // no free space, or as stored
constexpr int32_t PATH_NODE_OCCUPIED = 2; // a world entry stands on it

// Node mask of WORLD::FindNodePath.
constexpr int PATH_NODE_MASK_BLOCKED = 1;   // blocked nodes may be used
constexpr int PATH_NODE_MASK_OCCUPIED = 2;  // occupied nodes may be used
constexpr int PATH_NODE_MASK_HOP_LIMIT = 4; // the search stops at PATH_NODE_HOP_LIMIT links

// Links a search may take from its start when the hop limit applies: well
// beyond any walk across one location at the usual node spacing.
constexpr int32_t PATH_NODE_HOP_LIMIT = 256;

// Node records read from one ".nod" are bounded so that a file's counts
// alone cannot ask for more than this.
constexpr int32_t PATH_NODE_FILE_MAXIMUM_NODES = 1 << 20;

struct PATH_NODE
{
    int32_t m_Flags = 0;
    int32_t m_VisitStamp = -1; // the search that last reached the node
    int32_t m_HopCount = 0;    // links from the search start
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    int32_t m_LinkCount = 0;
    int32_t m_FirstLink = 0; // in the file's link array
    float m_Cost = 0.0f;
    int32_t m_Polygon = -1;
    std::vector<int32_t> m_Links; // node indices, -1 for none
    int32_t m_CameFrom = -1;
};

// One point of a node search's result: the exact start point first (node
// -1), then the nodes in walking order.
struct PATH_NODE_STEP
{
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    int32_t m_Node = -1;
};

struct PATH_NODE_STORE
{
    float m_Spacing = 0.25f;
    float m_CorridorHalfWidth = 0.125f;
    float m_CorridorHeight = 2.0f;
    float m_GroundProbeHeight = 0.25f;
    std::vector<PATH_NODE> m_Nodes; // file order
    // Per octree leaf (by its place in the world's leaf list), the nodes
    // that stand in it; empty until a node lands there.
    std::vector<std::vector<int32_t>> m_LeafNodes;
    // Nodes on no leaf (a world whose octree is one leaf, or none): every
    // search looks at them too.
    std::vector<int32_t> m_UnplacedNodes;
    std::vector<PATH_NODE_STEP> m_Result;
    std::vector<int32_t> m_WorkQueue; // ascending cost
    int32_t m_SearchCounter = 0;

    void Clear();
};

class IDirect3DDevice9;
// Sets the device up for unlit, untextured lines in world space coloured by
// the texture factor (path nodes, the pathfinder's debug lines, steering's
// debug lines); the device, or null without one.
IDirect3DDevice9* BeginTextureFactorLines(bool writeDepth);
