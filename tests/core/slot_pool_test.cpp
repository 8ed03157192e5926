#include "core/slot_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Slots are handed out whole, aligned, apart, and reused once given back;
// past a block's worth the pool maps another, and when every slot has come
// back it keeps a few blocks, which it fills again before mapping more.
TEST(SLOT_POOL_TEST, SlotsSpanBlocksAndComeBackWhenAllAreFree)
{
    struct CASE
    {
        size_t m_Bytes;
        size_t m_Alignment;
        size_t m_SlotBytes;
    };
    const CASE cases[] = {{312, 8, 312}, {96, 8, 96}, {1, 1, sizeof(void*)}, {40, 32, 64}};
    for (const CASE& c : cases)
    {
        SLOT_POOL pool(c.m_Bytes, c.m_Alignment);
        ASSERT_EQ(pool.GetSlotBytes(), c.m_SlotBytes);
        const size_t perBlock = SLOT_POOL::BLOCK_BYTES / c.m_SlotBytes;
        std::vector<uint8_t*> slots;
        for (size_t i = 0; i < perBlock * SLOT_POOL::KEPT_BLOCKS + 10; ++i)
        {
            auto* slot = static_cast<uint8_t*>(pool.Take());
            ASSERT_NE(slot, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % c.m_Alignment, 0u);
            // Filled whole: a slot overlapping its neighbour shows below.
            std::memset(slot, int(i & 0xFF), c.m_SlotBytes);
            slots.push_back(slot);
        }
        EXPECT_EQ(pool.GetBlockCount(), SLOT_POOL::KEPT_BLOCKS + 1);
        EXPECT_EQ(pool.GetLiveCount(), slots.size());
        for (size_t i = 0; i < slots.size(); ++i)
            for (size_t b = 0; b < c.m_SlotBytes; ++b)
                ASSERT_EQ(slots[i][b], uint8_t(i & 0xFF)) << "slot " << i << " byte " << b;

        // A slot given back is taken again before new room is used.
        uint8_t* given = slots[5];
        pool.Give(given);
        EXPECT_EQ(pool.Take(), given);

        for (uint8_t* slot : slots)
            pool.Give(slot);
        EXPECT_EQ(pool.GetLiveCount(), 0u);
        EXPECT_EQ(pool.GetBlockCount(), SLOT_POOL::KEPT_BLOCKS);
        // Afresh in the kept blocks.
        std::set<void*> again;
        for (size_t i = 0; i < perBlock * 2; ++i)
            again.insert(pool.Take());
        EXPECT_EQ(again.size(), perBlock * 2);
        EXPECT_EQ(again.count(nullptr), 0u);
        EXPECT_EQ(pool.GetBlockCount(), SLOT_POOL::KEPT_BLOCKS);
        for (void* slot : again)
            pool.Give(slot);
    }
}

TEST(SLOT_POOL_TEST, ThreadsTakeAndGiveAtOnce)
{
    SLOT_POOL pool(48, 8);
    auto work = [&pool](uint8_t mark) {
        std::vector<uint8_t*> held;
        for (int round = 0; round < 2000; ++round)
        {
            auto* slot = static_cast<uint8_t*>(pool.Take());
            ASSERT_NE(slot, nullptr);
            std::memset(slot, mark, 48);
            held.push_back(slot);
            if (round % 3 == 2)
            {
                for (uint8_t* h : held)
                    for (int b = 0; b < 48; ++b)
                        ASSERT_EQ(h[b], mark);
                for (uint8_t* h : held)
                    pool.Give(h);
                held.clear();
            }
        }
        for (uint8_t* h : held)
            pool.Give(h);
    };
    std::thread first(work, uint8_t(0xA5));
    std::thread second(work, uint8_t(0x5A));
    first.join();
    second.join();
    EXPECT_EQ(pool.GetLiveCount(), 0u);
}

struct POOLED_ITEM : POOLED_OBJECT<POOLED_ITEM>
{
    virtual ~POOLED_ITEM() = default;
    int64_t m_Values[5] = {1, 2, 3, 4, 5};
};

// Larger than what its base's pool holds: it must go to the ordinary heap,
// and come back there through the base's virtual destructor.
struct LARGER_ITEM : POOLED_ITEM
{
    int64_t m_More[40] = {};
};

TEST(SLOT_POOL_TEST, PooledObjectsOfTheirOwnSizeOnly)
{
    SLOT_POOL& pool = POOLED_OBJECT<POOLED_ITEM>::GetPool();
    const size_t before = pool.GetLiveCount();
    auto item = std::make_unique<POOLED_ITEM>();
    std::unique_ptr<POOLED_ITEM> larger = std::make_unique<LARGER_ITEM>();
    EXPECT_EQ(pool.GetLiveCount(), before + (SLOT_POOLS_IN_USE ? 1 : 0));
    EXPECT_EQ(item->m_Values[4], 5);
    EXPECT_EQ(static_cast<LARGER_ITEM&>(*larger).m_More[39], 0);
    larger.reset();
    item.reset();
    EXPECT_EQ(pool.GetLiveCount(), before);
}

} // namespace
