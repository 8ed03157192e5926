#pragma once
// The compiled BSP tree's file form: each node, then its front subtree, then
// its back subtree. The player reads no BSP tree; the scene compiler may keep
// one beside the world file.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector3.h"

class BINARY_FILE;

constexpr int16_t BSP_FLAG_LEAF = 1;
constexpr int16_t BSP_FLAG_SOLID = 2;
constexpr int16_t BSP_FLAG_HAS_FRONT = 0x40;
constexpr int16_t BSP_FLAG_HAS_BACK = 0x80;

// One node of the tree: an inner node with up to two children, or a leaf
// (flag bit 1) with its section, polygon indices and portal outlines.
struct BSP_NODE
{
    int16_t m_Flags = 0;
    int32_t m_PlaneIndex = -1;
    float m_Box[6] = {32767.0f, 32767.0f, 32767.0f, -32767.0f, -32767.0f, -32767.0f};
    std::unique_ptr<BSP_NODE> m_Front;
    std::unique_ptr<BSP_NODE> m_Back;
    int32_t m_Cluster = -1;
    std::vector<int32_t> m_PolygonIndices;
    std::vector<std::vector<VECTOR3>> m_Portals;
};

// Node: flags (short, with the child bits set from the node's children),
// plane index (int), box as six shorts of 1/32 units; a leaf adds its
// section (short), its polygon indices (count, ints) and its portals (count,
// then per portal the point count and the points). False when a write fails
// or the tree is deeper than the writer follows.
bool SaveBspTree(BINARY_FILE& file, const BSP_NODE& root);
