#include "worldcompiler/bsp_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_stream.h"

namespace
{

// Reads the little-endian fields back in order.
struct CURSOR
{
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
    template <typename T>
    T Next()
    {
        T v{};
        EXPECT_LE(m_At + sizeof(T), m_Size);
        if (m_At + sizeof(T) <= m_Size)
            std::memcpy(&v, m_Data + m_At, sizeof(T));
        m_At += sizeof(T);
        return v;
    }
    void ExpectBox(std::initializer_list<int16_t> box)
    {
        for (int16_t expected : box)
            EXPECT_EQ(Next<int16_t>(), expected) << "at " << m_At;
    }
};

// A new node's box (+-32767 units) clamped to shorts once scaled.
const std::initializer_list<int16_t> EMPTY_BOX = {32767, 32767, 32767, -32768, -32768, -32768};

std::unique_ptr<BSP_LEAF> Leaf(bool solid, int32_t cluster)
{
    auto leaf = std::make_unique<BSP_LEAF>(solid);
    leaf->m_Cluster = cluster;
    return leaf;
}

} // namespace

TEST(BSP_WRITER, NodesPrecedeFrontThenBackSubtrees)
{
    BSP_INTERNAL_NODE root;
    root.m_Flags = BSP_NODE_LIT;
    root.m_PlaneIndex = 3;
    root.m_BoxMin = VECTOR3(-1.5f, 0.03f, 2.0f);
    root.m_BoxMax = VECTOR3(4000.0f, -4000.0f, 0.5f);
    auto front = Leaf(false, 2);
    front->m_PolygonIndices = {4, 5};
    auto portal = std::make_unique<BSP_PORTAL>();
    const VECTOR3 outline[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_TRUE(portal->SetPoints(outline));
    front->m_Portals.push_back(std::move(portal));
    root.SetFront(std::move(front));
    // An inner node with only a back child.
    auto inner = std::make_unique<BSP_INTERNAL_NODE>();
    auto innerBack = Leaf(false, 70000);
    innerBack->m_PolygonIndices = {9};
    inner->SetBack(std::move(innerBack));
    root.SetBack(std::move(inner));
    auto back = Leaf(true, -1);

    MEMORY_STREAM stream;
    ASSERT_TRUE(SaveBspTree(stream, root));
    CURSOR c{stream.GetBuffer(), size_t(stream.GetSize())};

    // Root: both child bits; box in 1/32 units truncated, clamped to shorts.
    EXPECT_EQ(c.Next<int16_t>(), 0x10 | 0x40 | 0x80);
    EXPECT_EQ(c.Next<int32_t>(), 3);
    c.ExpectBox({-48, 0, 64, 32767, -32768, 16});
    // Front leaf: section, polygon indices, one portal of three points.
    EXPECT_EQ(c.Next<int16_t>(), 1);
    EXPECT_EQ(c.Next<int32_t>(), -1);
    c.ExpectBox(EMPTY_BOX);
    EXPECT_EQ(c.Next<int16_t>(), 2);
    EXPECT_EQ(c.Next<int32_t>(), 2);
    EXPECT_EQ(c.Next<int32_t>(), 4);
    EXPECT_EQ(c.Next<int32_t>(), 5);
    EXPECT_EQ(c.Next<int32_t>(), 1);
    EXPECT_EQ(c.Next<int32_t>(), 3);
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(c.Next<float>(), float(k));
    // Back subtree: the inner node has the back bit alone and no leaf part.
    EXPECT_EQ(c.Next<int16_t>(), 0x80);
    EXPECT_EQ(c.Next<int32_t>(), -1);
    c.ExpectBox(EMPTY_BOX);
    EXPECT_EQ(c.Next<int16_t>(), 1);
    c.Next<int32_t>();
    c.ExpectBox(EMPTY_BOX);
    EXPECT_EQ(c.Next<int16_t>(), INT16_MAX); // a section beyond a short is clamped
    EXPECT_EQ(c.Next<int32_t>(), 1);
    EXPECT_EQ(c.Next<int32_t>(), 9);
    EXPECT_EQ(c.Next<int32_t>(), 0);
    EXPECT_EQ(c.m_At, c.m_Size);

    // A lone solid leaf: its flags as they are, an empty section of -1.
    MEMORY_STREAM single;
    ASSERT_TRUE(SaveBspTree(single, *back));
    CURSOR s{single.GetBuffer(), size_t(single.GetSize())};
    EXPECT_EQ(s.Next<int16_t>(), 3);
    s.Next<int32_t>();
    s.ExpectBox(EMPTY_BOX);
    EXPECT_EQ(s.Next<int16_t>(), -1);
    EXPECT_EQ(s.Next<int32_t>(), 0);
    EXPECT_EQ(s.Next<int32_t>(), 0);
    EXPECT_EQ(s.m_At, s.m_Size);
}
