#include "core/slot_pool.h"

#include "platform/window/process_heap.h"

#include <bit>
#include <utility>
#include <thread>

void SLOT_POOL::WaitForLock() const
{
    while (m_Lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void* SLOT_POOL::Take()
{
    Lock();
    void* slot = nullptr;
    if (m_Free)
    {
        slot = m_Free;
        m_Free = m_Free->m_Next;
    }
    else if (m_Bump != m_BumpEnd || AddBlock())
    {
        slot = m_Bump;
        m_Bump += m_SlotBytes;
    }
    if (slot)
        ++m_Live;
    Unlock();
    return slot;
}

void SLOT_POOL::Give(void* slot)
{
    if (!slot)
        return;
    Lock();
    auto* free = static_cast<FREE_SLOT*>(slot);
    free->m_Next = m_Free;
    m_Free = free;
    if (--m_Live == 0)
        ReleaseSpareBlocks();
    Unlock();
}

size_t SLOT_POOL::GetLiveCount() const
{
    Lock();
    const size_t live = m_Live;
    Unlock();
    return live;
}

size_t SLOT_POOL::GetBlockCount() const
{
    Lock();
    const size_t blocks = m_BlockCount;
    Unlock();
    return blocks;
}

bool SLOT_POOL::AddBlock()
{
    BLOCK_HEADER* header = m_Spare;
    if (header)
        m_Spare = header->m_Next;
    else
    {
        header = static_cast<BLOCK_HEADER*>(MapLargePageBlock(BLOCK_BYTES));
        if (!header)
            return false;
        ++m_BlockCount;
    }
    header->m_Next = m_Blocks;
    m_Blocks = header;
    // The header's 64 bytes keep every slot at its alignment; whole slots only.
    m_Bump = reinterpret_cast<std::byte*>(header) + HEADER_BYTES;
    m_BumpEnd = m_Bump + (BLOCK_BYTES - HEADER_BYTES) / m_SlotBytes * m_SlotBytes;
    return true;
}

void SLOT_POOL::ReleaseSpareBlocks()
{
    // Every slot is free: a few blocks stay, empty, for the next objects.
    for (BLOCK_HEADER* block = m_Blocks; block;)
    {
        BLOCK_HEADER* next = block->m_Next;
        if (m_BlockCount > m_KeptBlocks)
        {
            UnmapLargePageBlock(block, BLOCK_BYTES);
            --m_BlockCount;
        }
        else
        {
            block->m_Next = m_Spare;
            m_Spare = block;
        }
        block = next;
    }
    m_Blocks = nullptr;
    m_Free = nullptr;
    m_Bump = m_BumpEnd = nullptr;
}

namespace
{
// Sizes 16, 24, then four steps to each doubling from 32: 40, 48, 56, 64,
// 80 ... 8192, so that a slot wastes at most a fifth of itself.
constexpr size_t SIZED_POOL_COUNT = 35;
// Each pool keeps one empty block: there are many of them.
constexpr size_t SIZED_POOL_KEPT_BLOCKS = 1;

constexpr size_t GetSizedSlotBytes(size_t index)
{
    if (index < 2)
        return 16 + 8 * index;
    return (4 + (index - 2) % 4) << ((index - 2) / 4 + 3);
}
static_assert(GetSizedSlotBytes(SIZED_POOL_COUNT - 1) == SIZED_SLOT_POOLS::LARGEST_SLOT);

struct SIZED_POOL_SET
{
    SLOT_POOL m_Pools[SIZED_POOL_COUNT];
};

template <size_t... INDEX>
constexpr SIZED_POOL_SET MakeSizedPools(std::index_sequence<INDEX...>)
{
    return {{SLOT_POOL(GetSizedSlotBytes(INDEX), SIZED_SLOT_POOLS::ALIGNMENT, SIZED_POOL_KEPT_BLOCKS)...}};
}
} // namespace

SLOT_POOL& SIZED_SLOT_POOLS::GetPool(size_t bytes)
{
    static constinit SIZED_POOL_SET set = MakeSizedPools(std::make_index_sequence<SIZED_POOL_COUNT>());
    if (bytes <= 32)
        return set.m_Pools[bytes <= 16 ? 0 : bytes <= 24 ? 1 : 2];
    // 1 << (p - 1) < bytes <= 1 << p: steps of 1 << (p - 3), 5 to 8 of them.
    const int p = std::bit_width(bytes - 1);
    const size_t steps = (bytes + (size_t(1) << (p - 3)) - 1) >> (p - 3);
    return set.m_Pools[size_t(4 * (p - 6)) + steps - 2];
}
