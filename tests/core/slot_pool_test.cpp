#include "core/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every size up to the largest gets a pool whose slots hold it with at most
// a quarter more to spare (past the smallest slots), and the pools' slots
// grow with the size.
TEST(SLOT_POOL_TEST, SizedPoolsHoldEachSizeWithLittleToSpare)
{
    size_t previous = 0;
    for (size_t bytes = 1; bytes <= SIZED_SLOT_POOLS::LARGEST_SLOT; ++bytes)
    {
        const size_t slot = SIZED_SLOT_POOLS::GetPool(bytes).GetSlotBytes();
        ASSERT_GE(slot, bytes);
        ASSERT_LE(slot, std::max({size_t(16), bytes + bytes / 4, (bytes + 7) / 8 * 8})) << bytes;
        ASSERT_GE(slot, previous);
        ASSERT_EQ(slot % SIZED_SLOT_POOLS::ALIGNMENT, 0u);
        previous = slot;
    }
    EXPECT_EQ(previous, SIZED_SLOT_POOLS::LARGEST_SLOT);
    for (size_t bytes : {size_t(1), size_t(24), size_t(25), size_t(4097), SIZED_SLOT_POOLS::LARGEST_SLOT})
    {
        SLOT_POOL& pool = SIZED_SLOT_POOLS::GetPool(bytes);
        const size_t before = pool.GetLiveCount();
        auto* slot = static_cast<uint8_t*>(SIZED_SLOT_POOLS::Take(bytes));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % SIZED_SLOT_POOLS::ALIGNMENT, 0u);
        std::memset(slot, 0x7E, bytes);
        EXPECT_EQ(pool.GetLiveCount(), before + 1);
        SIZED_SLOT_POOLS::Give(slot, bytes);
        EXPECT_EQ(pool.GetLiveCount(), before);
    }
}

// Arrays that copy, move, swap, grow past the largest slot to the ordinary
// heap and shrink back keep their items, and every slot comes back once they
// are gone.
TEST(SLOT_POOL_TEST, SlotVectorsKeepTheirItemsAndGiveEverySlotBack)
{
    std::vector<size_t> before;
    for (size_t bytes = 16; bytes <= SIZED_SLOT_POOLS::LARGEST_SLOT; bytes += 8)
        before.push_back(SIZED_SLOT_POOLS::GetPool(bytes).GetLiveCount());
    {
        const auto expectCount = [](const SLOT_VECTOR<int32_t>& list, int32_t count) {
            ASSERT_EQ(list.size(), size_t(count));
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(list[size_t(i)], i);
        };
        SLOT_VECTOR<int32_t> grown;
        // 4096 items are 16 KB: past the largest slot.
        for (int32_t i = 0; i < 4096; ++i)
            grown.push_back(i);
        expectCount(grown, 4096);
        const size_t fives = SIZED_SLOT_POOLS::GetPool(20).GetLiveCount();
        SLOT_VECTOR<int32_t> small(grown.begin(), grown.begin() + 5);
        EXPECT_EQ(SIZED_SLOT_POOLS::GetPool(20).GetLiveCount(), fives + (SLOT_POOLS_IN_USE ? 1 : 0));
        SLOT_VECTOR<int32_t> copy = small;
        small[0] = 99;
        expectCount(copy, 5);
        SLOT_VECTOR<int32_t> moved = std::move(grown);
        expectCount(moved, 4096);
        moved.resize(300);
        moved.shrink_to_fit();
        expectCount(moved, 300);
        std::swap(moved, copy);
        expectCount(moved, 5);
        expectCount(copy, 300);
        copy = moved;
        expectCount(copy, 5);
        SLOT_VECTOR<std::unique_ptr<int>> owners;
        for (int i = 0; i < 40; ++i)
            owners.push_back(std::make_unique<int>(i));
        owners.erase(owners.begin() + 3);
        EXPECT_EQ(*owners[3], 4);
    }
    std::vector<size_t> after;
    for (size_t bytes = 16; bytes <= SIZED_SLOT_POOLS::LARGEST_SLOT; bytes += 8)
        after.push_back(SIZED_SLOT_POOLS::GetPool(bytes).GetLiveCount());
    EXPECT_EQ(after, before);
}

} // namespace
