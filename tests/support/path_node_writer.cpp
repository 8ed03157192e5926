/*
 * Serialises a path-node description into bytes: a padded magic, the spacing and floors, the two
 * totals, then each node followed by its links. Version 2 stores link counts and links in narrower
 * integers than the other versions. Overrides change only the number written and not how many
 * nodes or links follow it, which is how inconsistent files are made.
 */
#include "tests/support/path_node_writer.h"

#include <algorithm>
#include <cstring>

namespace
{
// Copies the value as it lies in memory, so the file takes the byte order of the machine and the
// width of T. Callers cast to fix the width.
template <typename T> void Put(std::vector<uint8_t>& out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
} // namespace

std::vector<uint8_t> WritePathNodeFile(const TEST_PATH_NODE_FILE& file)
{
    std::vector<uint8_t> out;
    const std::string magic = file.m_Magic ? *file.m_Magic
                                           : (file.m_Version == 2 ? "HALVPATHNODES_2_2" : "HALVPATHNODES_2_3");
    // A 32-byte header: the magic, its terminator, zero padding.
    uint8_t header[32] = {};
    // At most 31 characters are copied, so the last header byte stays zero even for a longer
    // magic.
    std::memcpy(header, magic.data(), std::min<size_t>(magic.size(), 31));
    out.insert(out.end(), header, header + 32);
    Put(out, file.m_Spacing);
    Put(out, int32_t(file.m_Floors.size()));
    for (int32_t f : file.m_Floors)
        Put(out, f);
    int32_t links = 0;
    for (const TEST_PATH_NODE& n : file.m_Nodes)
        links += int32_t(n.m_Links.size());
    Put(out, file.m_NodeCount ? *file.m_NodeCount : int32_t(file.m_Nodes.size()));
    Put(out, file.m_LinkTotal ? *file.m_LinkTotal : links);
    for (const TEST_PATH_NODE& n : file.m_Nodes)
    {
        Put(out, n.m_Flags);
        for (float v : n.m_Position)
            Put(out, v);
        Put(out, n.m_Polygon);
        const int32_t count = n.m_LinkCount ? *n.m_LinkCount : int32_t(n.m_Links.size());
        // The cast keeps just the low byte: an override of 200 is stored as -56.
        if (file.m_Version == 2)
            Put(out, int8_t(count));
        else
            Put(out, count);
        for (int32_t l : n.m_Links)
        {
            if (file.m_Version == 2)
                Put(out, int16_t(l));
            else
                Put(out, l);
        }
    }
    return out;
}
