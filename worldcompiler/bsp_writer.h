#pragma once
// The compiled BSP tree's file form: each node, then its front subtree, then
// its back subtree. The player reads no BSP tree; the scene compiler may keep
// one beside the world file.

#include <cstdint>

#include "worldcompiler/bsp_tree.h"

class BINARY_FILE;

// Set in the written flags of a node that has that child.
constexpr int16_t BSP_FLAG_HAS_FRONT = 0x40;
constexpr int16_t BSP_FLAG_HAS_BACK = 0x80;

// Node: flags (short, with the child bits set from the node's children),
// plane index (int), box as six shorts of 1/32 units; a leaf adds its
// cluster (short), its polygon indices (count, ints) and its portals (count,
// then per portal the point count and the points). The walk keeps its own
// stack, so a tree of any depth is written. False when a write fails.
bool SaveBspTree(BINARY_FILE& file, const BSP_NODE& root);
