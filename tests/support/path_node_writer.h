#pragma once
// Writes path-node companion files (".nod", versions 2.2 and 2.3) field by
// field for tests and fuzz fixtures, with overrides for corrupt variants.
// Plain C++ with no engine code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TEST_PATH_NODE
{
    int8_t m_Flags = 0;
    std::array<float, 3> m_Position = {0, 0, 0};
    int32_t m_Polygon = 0;
    std::vector<int32_t> m_Links; // node indices, -1 for none
    // Written as the link count in place of the real one.
    std::optional<int32_t> m_LinkCount;
};

struct TEST_PATH_NODE_FILE
{
    int m_Version = 3;                  // 2 or 3 ("HALVPATHNODES_2_2", "2_3")
    std::optional<std::string> m_Magic; // written in place of the version's
    float m_Spacing = 0.5f;
    std::vector<int32_t> m_Floors;
    std::vector<TEST_PATH_NODE> m_Nodes;
    std::optional<int32_t> m_NodeCount; // in place of the real counts
    std::optional<int32_t> m_LinkTotal;
};

std::vector<uint8_t> WritePathNodeFile(const TEST_PATH_NODE_FILE& file);
