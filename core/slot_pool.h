#pragma once
// Slots of one size for objects made by the hundred thousand (the world
// compiler's polygons and their lightmap records), cut from blocks of 2 MB
// that the system is asked to back with large pages. A large brush file makes
// a polygon and a lightmap record for each of its faces; from the ordinary
// heap each first touch of a 4 KB page is a fault that costs microseconds on
// a virtual machine, and those faults were most of the read's time. Slots
// also carry no header of their own.
//
// A pool may be used from any thread (a spin lock, left alone while the
// process has a single thread, as nearly always when it compiles). When the
// last slot in use comes back, every block past the first few goes back to
// the system; the ones kept spare a run that makes and frees its objects over
// and over from mapping and clearing blocks each time.

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define SLOT_POOL_KNOWS_SINGLE_THREAD 1
#endif

class SLOT_POOL
{
public:
    static constexpr size_t BLOCK_BYTES = size_t(2) << 20;
    // Blocks a pool keeps once all its slots are free, unless told otherwise.
    static constexpr size_t KEPT_BLOCKS = 4;

    // Slots of at least `slotBytes`, at the given alignment (a power of two,
    // at most 64), keeping `keptBlocks` once all are free.
    constexpr SLOT_POOL(size_t slotBytes, size_t alignment, size_t keptBlocks = KEPT_BLOCKS)
        : m_SlotBytes(RoundUp(slotBytes < sizeof(void*) ? sizeof(void*) : slotBytes,
                              alignment < alignof(void*) ? alignof(void*) : alignment)),
          m_KeptBlocks(keptBlocks)
    {
    }
    SLOT_POOL(const SLOT_POOL&) = delete;
    SLOT_POOL& operator=(const SLOT_POOL&) = delete;
    // Blocks are not unmapped on destruction: a pool lives as long as the
    // process, and objects destroyed after it at exit still give slots back.

    // A free slot; null when memory runs out.
    void* Take();
    // A slot taken from this pool, now free.
    void Give(void* slot);

    size_t GetSlotBytes() const { return m_SlotBytes; }
    // Slots taken and not given back, and blocks mapped, spare ones too (for
    // tests).
    size_t GetLiveCount() const;
    size_t GetBlockCount() const;

private:
    static constexpr size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

    struct FREE_SLOT
    {
        FREE_SLOT* m_Next;
    };
    // At the start of each block.
    struct BLOCK_HEADER
    {
        BLOCK_HEADER* m_Next;
    };
    static constexpr size_t HEADER_BYTES = 64;

    void Lock() const
    {
#ifdef SLOT_POOL_KNOWS_SINGLE_THREAD
        // No other thread exists, and none starts inside the pool's calls.
        if (__libc_single_threaded)
            return;
#endif
        WaitForLock();
    }
    void Unlock() const { m_Lock.clear(std::memory_order_release); }
    void WaitForLock() const;
    // A spare block, else a new one, whose slots the bump range then hands
    // out; false when memory runs out.
    bool AddBlock();
    void ReleaseSpareBlocks();

    const size_t m_SlotBytes;
    const size_t m_KeptBlocks;
    mutable std::atomic_flag m_Lock;
    FREE_SLOT* m_Free = nullptr;
    std::byte* m_Bump = nullptr;
    std::byte* m_BumpEnd = nullptr;
    // Blocks in use, the newest first, and emptied ones kept.
    BLOCK_HEADER* m_Blocks = nullptr;
    BLOCK_HEADER* m_Spare = nullptr;
    size_t m_BlockCount = 0;
    size_t m_Live = 0;
};

// Whether POOLED_OBJECT types come from their pools. Under AddressSanitizer
// they come from the ordinary heap, so that its checks (use after free,
// leaks, pointers held only in pooled objects) see every one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SLOT_POOLS_IN_USE = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SLOT_POOLS_IN_USE = false;
#else
inline constexpr bool SLOT_POOLS_IN_USE = true;
#endif
#else
inline constexpr bool SLOT_POOLS_IN_USE = true;
#endif

// A base that makes `new T` and `delete` take T's slots from a pool of its
// own. A class derived from T and larger than it goes to the ordinary heap.
template <typename T>
class POOLED_OBJECT
{
public:
    static void* operator new(size_t bytes)
    {
        if (SLOT_POOLS_IN_USE && bytes == sizeof(T))
        {
            if (void* slot = GetPool().Take())
                return slot;
            throw std::bad_alloc();
        }
        return ::operator new(bytes);
    }
    static void operator delete(void* slot, size_t bytes) noexcept
    {
        if (!slot)
            return;
        if (SLOT_POOLS_IN_USE && bytes == sizeof(T))
            GetPool().Give(slot);
        else
            ::operator delete(slot);
    }

    static SLOT_POOL& GetPool()
    {
        static_assert(alignof(T) <= 64, "pooled slots align to at most 64 bytes");
        return s_Pool;
    }

private:
    static inline constinit SLOT_POOL s_Pool{sizeof(T), alignof(T)};
};

// Slots in sizes close apart (16, 24, 32, 40, 48, 56, 64, 80 ... 8192
// bytes), one pool for each, for the arrays objects like those above own: a
// brush file makes a few small arrays for every dozen faces, and from the
// ordinary heap they were most of a large file's page faults. A slot is at
// least the bytes asked for, at most a quarter more past 32 bytes, and
// aligned to ALIGNMENT.
class SIZED_SLOT_POOLS
{
public:
    static constexpr size_t ALIGNMENT = 8;
    static constexpr size_t LARGEST_SLOT = 8192;

    // A slot of at least `bytes` (at most LARGEST_SLOT); null when memory
    // runs out.
    static void* Take(size_t bytes) { return GetPool(bytes).Take(); }
    // A slot taken for the same `bytes`, now free.
    static void Give(void* slot, size_t bytes) { GetPool(bytes).Give(slot); }
    // The pool whose slots hold `bytes` (at most LARGEST_SLOT).
    static SLOT_POOL& GetPool(size_t bytes);
};

// An allocator whose arrays of up to SIZED_SLOT_POOLS::LARGEST_SLOT bytes
// come from those pools, larger ones (and every one under AddressSanitizer)
// from the ordinary heap. It holds nothing, so any one frees what another
// took, and containers move and swap their arrays as with the ordinary one.
template <typename T>
class SLOT_ALLOCATOR
{
public:
    using value_type = T;

    SLOT_ALLOCATOR() = default;
    template <typename U>
    SLOT_ALLOCATOR(const SLOT_ALLOCATOR<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        static_assert(alignof(T) <= SIZED_SLOT_POOLS::ALIGNMENT, "sized slots align to 8 bytes");
        if (count > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = count * sizeof(T);
        if (SLOT_POOLS_IN_USE && bytes <= SIZED_SLOT_POOLS::LARGEST_SLOT)
        {
            if (void* slot = SIZED_SLOT_POOLS::Take(bytes))
                return static_cast<T*>(slot);
            throw std::bad_alloc();
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* array, size_t count) noexcept
    {
        const size_t bytes = count * sizeof(T);
        if (SLOT_POOLS_IN_USE && bytes <= SIZED_SLOT_POOLS::LARGEST_SLOT)
            SIZED_SLOT_POOLS::Give(array, bytes);
        else
            ::operator delete(array);
    }

    template <typename U>
    bool operator==(const SLOT_ALLOCATOR<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using SLOT_VECTOR = std::vector<T, SLOT_ALLOCATOR<T>>;
