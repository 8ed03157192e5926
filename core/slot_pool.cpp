#include "core/slot_pool.h"

#include "platform/window/process_heap.h"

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
        if (m_BlockCount > KEPT_BLOCKS)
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
