#include "worldcompiler/bsp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/binary_file.h"

namespace
{

// Deeper trees than a compile makes would only exhaust the stack.
constexpr int BSP_MAX_DEPTH = 4096;

// Coordinates beyond the short range are clamped rather than wrapped.
int16_t BoxShort(float v)
{
    const float scaled = std::trunc(v * 32.0f);
    if (std::isnan(scaled))
        return 0;
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

int16_t ClusterShort(int32_t cluster)
{
    return int16_t(std::clamp<int32_t>(cluster, INT16_MIN, INT16_MAX));
}

bool SaveNode(BINARY_FILE& file, const BSP_NODE& node, int depth)
{
    if (depth > BSP_MAX_DEPTH)
        return false;
    int16_t flags = node.m_Flags;
    if (node.m_Front)
        flags = int16_t(flags | BSP_FLAG_HAS_FRONT);
    if (node.m_Back)
        flags = int16_t(flags | BSP_FLAG_HAS_BACK);
    file.WriteShort(flags);
    file.WriteInt(node.m_PlaneIndex);
    for (float f : node.m_Box)
        file.WriteShort(BoxShort(f));
    if (flags & BSP_FLAG_LEAF)
    {
        file.WriteShort(ClusterShort(node.m_Cluster));
        file.WriteInt(int32_t(node.m_PolygonIndices.size()));
        for (int32_t index : node.m_PolygonIndices)
            file.WriteInt(index);
        file.WriteInt(int32_t(node.m_Portals.size()));
        for (const auto& portal : node.m_Portals)
        {
            file.WriteInt(int32_t(portal.size()));
            for (const VECTOR3& v : portal)
            {
                file.WriteFloat(v.x);
                file.WriteFloat(v.y);
                file.WriteFloat(v.z);
            }
        }
    }
    if (node.m_Front && !SaveNode(file, *node.m_Front, depth + 1))
        return false;
    return !node.m_Back || SaveNode(file, *node.m_Back, depth + 1);
}

} // namespace

bool SaveBspTree(BINARY_FILE& file, const BSP_NODE& root)
{
    SetBinaryFileError(0);
    return SaveNode(file, root, 0) && GetBinaryFileError() != BINARY_FILE_ERROR_WRITE;
}
