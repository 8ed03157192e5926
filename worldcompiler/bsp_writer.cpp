/*
 * Writes a BSP tree to a binary file as a flat run of node records. SaveBspTree drives the walk
 * and the error check, SaveNode emits one record, and two helpers squeeze values into 16 bits. The
 * shared binary-file error code is the one sign of a failed write.
 */
#include "worldcompiler/bsp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/binary_file.h"

namespace
{

// Coordinates beyond the short range are clamped rather than wrapped.
int16_t BoxShort(float v)
{
    const float scaled = std::trunc(v * 32.0f);
    // Clamping passes NaN through, and converting NaN to an integer is undefined. As examples,
    // 1.99 gives 63, and 2000 gives 64000, clamped to 32767.
    if (std::isnan(scaled))
        return 0;
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

int16_t ClusterShort(int32_t cluster)
{
    return int16_t(std::clamp<int32_t>(cluster, INT16_MIN, INT16_MAX));
}

void SaveNode(BINARY_FILE& file, const BSP_NODE& node)
{
    int16_t flags = int16_t(node.m_Flags);
    if (node.GetFront())
        flags = int16_t(flags | BSP_FLAG_HAS_FRONT);
    if (node.GetBack())
        flags = int16_t(flags | BSP_FLAG_HAS_BACK);
    file.WriteShort(flags);
    file.WriteInt(node.m_PlaneIndex);
    for (const VECTOR3* corner : {&node.m_BoxMin, &node.m_BoxMax})
    {
        file.WriteShort(BoxShort(corner->x));
        file.WriteShort(BoxShort(corner->y));
        file.WriteShort(BoxShort(corner->z));
    }
    const auto* leaf = dynamic_cast<const BSP_LEAF*>(&node);
    // An inner node's record ends here; its own polygon indices are not written.
    if (!leaf)
        return;
    file.WriteShort(ClusterShort(leaf->m_Cluster));
    file.WriteInt(int32_t(leaf->m_PolygonIndices.size()));
    for (int32_t index : leaf->m_PolygonIndices)
        file.WriteInt(index);
    file.WriteInt(int32_t(leaf->m_Portals.size()));
    for (const auto& portal : leaf->m_Portals)
    {
        file.WriteInt(portal->GetCount());
        for (const VECTOR3& v : portal->GetPoints())
        {
            file.WriteFloat(v.x);
            file.WriteFloat(v.y);
            file.WriteFloat(v.z);
        }
    }
}

} // namespace

bool SaveBspTree(BINARY_FILE& file, const BSP_NODE& root)
{
    // Clears an earlier write failure, which would otherwise end this save after the first node.
    SetBinaryFileError(0);
    std::vector<const BSP_NODE*> stack{&root};
    while (!stack.empty())
    {
        const BSP_NODE* node = stack.back();
        stack.pop_back();
        SaveNode(file, *node);
        if (GetBinaryFileError() == BINARY_FILE_ERROR_WRITE)
            return false;
        // Back is pushed first so that front is popped, and written, first.
        if (const BSP_NODE* back = node->GetBack())
            stack.push_back(back);
        if (const BSP_NODE* front = node->GetFront())
            stack.push_back(front);
    }
    return true;
}
