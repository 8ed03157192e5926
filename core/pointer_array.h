#pragma once
// Growable arrays used for every list in the system.
//
// One storage rule serves all element types: a block, when allocated, holds
// count + 65 elements, and it is reallocated only when the count crosses a
// multiple of 64 (before an insertion, or after a removal). Appending is thus
// one reallocation per 64 elements. Large blocks are asked of the allocator
// with room to grow into (ARRAY_STORAGE::RoundRequest), so that most of those
// reallocations stay in place; the array uses no more slots for it.
//
// POINTER_ARRAY<T> holds T* and never owns what they point to: the owner calls
// DeleteAll (virtual destructors) or FreeAll (plain memory) explicitly. The
// destructor frees the storage block only.

#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>
#include <utility>

// Process-wide allocation accounting for the array blocks, so tests can watch
// the storage rule at work and make allocations fail on purpose.
class ARRAY_STORAGE
{
public:
    static int64_t GetAllocationCount() { return s_allocations.load(); }
    static void ResetAllocationCount() { s_allocations.store(0); }
    // The next `count` block allocations fail (as if memory had run out).
    static void FailNextAllocations(int count) { s_failures.store(count); }

    static void* Allocate(size_t bytes) { return Reallocate(nullptr, bytes); }
    // Moves a block to a new size (std::realloc: large blocks can grow in
    // place); null on failure, the old block then untouched.
    static void* Reallocate(void* block, size_t bytes)
    {
        if (TakeProvokedFailure())
            return nullptr;
        void* moved = std::realloc(block, RoundRequest(bytes));
        if (moved)
            s_allocations.fetch_add(1);
        return moved;
    }
    static void Free(void* block) { std::free(block); }
    // For a block its owner keeps inside itself: nothing is allocated, but a
    // provoked failure applies all the same, so that the paths handling one
    // are reached whatever the size asked.
    static bool TakeInnerBlock() { return !TakeProvokedFailure(); }

    // The bytes asked of the allocator for a block of `bytes`. A long list
    // grows 64 slots at a time, and every step that cannot stay in place
    // copies the whole list: large blocks are asked for rounded up to a
    // quarter of their highest bit, so that the steps within one quarter
    // stay in place and the copies of a growing list add up to a few times
    // its size. The array still uses only the slots it was given.
    static constexpr size_t RoundRequest(size_t bytes)
    {
        constexpr size_t ROUNDED_FROM = 8192;
        if (bytes < ROUNDED_FROM)
            return bytes == 0 ? 1 : bytes;
        const size_t quarter = std::bit_floor(bytes) / 4;
        const size_t rounded = (bytes + quarter - 1) & ~(quarter - 1);
        return rounded < bytes ? bytes : rounded;
    }

private:
    // True when a failure was provoked and is now used up.
    static bool TakeProvokedFailure()
    {
        int pending = s_failures.load();
        while (pending > 0)
        {
            if (s_failures.compare_exchange_weak(pending, pending - 1))
                return true;
        }
        return false;
    }

    static inline std::atomic<int64_t> s_allocations{0};
    static inline std::atomic<int> s_failures{0};
};

// The shared storage rule over trivially copyable elements.
template <typename E>
class GROWABLE_ARRAY
{
    static_assert(std::is_trivially_copyable_v<E>, "array elements are copied as raw memory");

public:
    static constexpr int BLOCK = 64;
    static constexpr int SPARE = 65;

    GROWABLE_ARRAY() = default;
    GROWABLE_ARRAY(const GROWABLE_ARRAY& other) { CopyFrom(other); }
    GROWABLE_ARRAY(GROWABLE_ARRAY&& other) noexcept { Swap(other); }
    GROWABLE_ARRAY& operator=(const GROWABLE_ARRAY& other)
    {
        CopyFrom(other);
        return *this;
    }
    GROWABLE_ARRAY& operator=(GROWABLE_ARRAY&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Swap(other);
        }
        return *this;
    }
    virtual ~GROWABLE_ARRAY() { ARRAY_STORAGE::Free(m_items); }

    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // Slots in the current block (0 when there is none); for tests and checks.
    int GetCapacity() const { return m_capacity; }
    E* GetItems() { return m_items; }
    const E* GetItems() const { return m_items; }
    E& operator[](int index) { return m_items[index]; }
    const E& operator[](int index) const { return m_items[index]; }
    E* begin() { return m_items; }
    E* end() { return m_items + m_count; }
    const E* begin() const { return m_items; }
    const E* end() const { return m_items + m_count; }

    // Frees the block (the elements are not touched); count 0.
    void Clear()
    {
        ARRAY_STORAGE::Free(m_items);
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Makes room for one more element. False when the allocation fails; the
    // array is then unchanged.
    bool Grow()
    {
        const int c = m_count;
        if (m_items && c / BLOCK == (c + 1) / BLOCK)
            return true;
        return Reallocate(c);
    }

    // Stores the element at the end; the new count (unchanged when Grow failed).
    int Append(const E& item)
    {
        if (!Grow())
            return m_count;
        m_items[m_count++] = item;
        return m_count;
    }

    // Stores the element at `index`, moving the later ones up. False when Grow
    // failed or the index lies outside 0 .. count.
    bool InsertAt(int index, const E& item)
    {
        if (index < 0 || index > m_count)
            return false;
        if (!Grow())
            return false;
        if (index < m_count)
            std::memmove(m_items + index + 1, m_items + index, sizeof(E) * size_t(m_count - index));
        m_items[index] = item;
        ++m_count;
        return true;
    }

    // Removes the element at `index`, keeping the order of the rest. 0, or -1
    // when the shrinking reallocation failed (the element is gone even then) or
    // the index is out of range (nothing changes).
    int RemoveAt(int index) { return RemoveRange(index, 1); }

    // Removes `n` elements from `index`. 0, or -1 as RemoveAt.
    int RemoveRange(int index, int n)
    {
        if (index < 0 || n < 0 || index > m_count || n > m_count - index)
            return -1;
        if (n == 0)
            return 0;
        const int after = m_count - index - n;
        if (after > 0)
            std::memmove(m_items + index, m_items + index + n, sizeof(E) * size_t(after));
        m_count -= n;
        return Grow() ? 0 : -1;
    }

    // Replaces the contents with a copy of `other`: one block of its count + 65
    // slots. Copying onto itself does nothing. False (array unchanged) when the
    // allocation fails.
    bool CopyFrom(const GROWABLE_ARRAY& other)
    {
        if (this == &other)
            return true;
        E* block = AllocateBlock(other.m_count);
        if (!block)
            return false;
        if (other.m_count > 0)
            std::memcpy(block, other.m_items, sizeof(E) * size_t(other.m_count));
        Install(block, other.m_count, other.m_count + SPARE);
        return true;
    }

    // Appends all of `other` in one new block; the new count (unchanged when
    // the allocation failed).
    int AppendAll(const GROWABLE_ARRAY& other)
    {
        if (other.m_count == 0)
            return m_count;
        if (m_count == 0)
        {
            CopyFrom(other);
            return m_count;
        }
        if (other.m_count > INT_MAX - SPARE - m_count)
            return m_count;
        const int total = m_count + other.m_count;
        E* block = AllocateBlock(total);
        if (!block)
            return m_count;
        // `other` may be this array: copy before the old block goes.
        std::memcpy(block, m_items, sizeof(E) * size_t(m_count));
        std::memcpy(block + m_count, other.m_items, sizeof(E) * size_t(other.m_count));
        Install(block, total, total + SPARE);
        return m_count;
    }

protected:
    static E* AllocateBlock(int count)
    {
        if (count < 0 || count > INT_MAX - SPARE)
            return nullptr;
        return static_cast<E*>(ARRAY_STORAGE::Allocate(sizeof(E) * size_t(count + SPARE)));
    }

    // A block of count + 65 slots keeping the first `count` elements.
    bool Reallocate(int count)
    {
        if (count < 0 || count > INT_MAX - SPARE)
            return false;
        void* block = ARRAY_STORAGE::Reallocate(m_items, sizeof(E) * size_t(count + SPARE));
        if (!block)
            return false;
        m_items = static_cast<E*>(block);
        m_capacity = count + SPARE;
        return true;
    }

    void Install(E* block, int count, int capacity)
    {
        ARRAY_STORAGE::Free(m_items);
        m_items = block;
        m_count = count;
        m_capacity = capacity;
    }

    void Swap(GROWABLE_ARRAY& other) noexcept
    {
        std::swap(m_items, other.m_items);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

    int m_count = 0;
    E* m_items = nullptr;
    int m_capacity = 0;
};

// Comparison for std::qsort / std::bsearch over the array's slots: both
// arguments point at elements (T* const*).
using ARRAY_ORDERING = int (*)(const void*, const void*);

template <typename T>
class POINTER_ARRAY : public GROWABLE_ARRAY<T*>
{
    using BASE = GROWABLE_ARRAY<T*>;

protected:
    using BASE::m_count;
    using BASE::m_items;

public:
    using BASE::BASE;

    T* GetAt(int index) const { return (index >= 0 && index < m_count) ? m_items[index] : nullptr; }

    // Removes the first element equal to `item`; true when one was found.
    bool Remove(const T* item)
    {
        const int index = IndexOf(item);
        if (index < 0)
            return false;
        BASE::RemoveAt(index);
        return true;
    }

    int IndexOf(const T* item) const
    {
        for (int i = 0; i < m_count; ++i)
            if (m_items[i] == item)
                return i;
        return -1;
    }

    bool Contains(const T* item) const { return IndexOf(item) != -1; }

    // For arrays of C strings: the first element equal to `text` without
    // regard to case; -1 when absent or when `text` is null.
    int FindString(const char* text) const
    {
        static_assert(sizeof(T) == 1, "FindString works on arrays of C strings");
        if (!text)
            return -1;
        for (int i = 0; i < m_count; ++i)
        {
            const char* element = reinterpret_cast<const char*>(m_items[i]);
            if (element && strcasecmp(element, text) == 0)
                return i;
        }
        return -1;
    }

    bool ContainsString(const char* text) const { return FindString(text) != -1; }

    // Destroys every non-null element through its (virtual) destructor, then
    // frees the block; count 0.
    void DeleteAll()
    {
        for (int i = 0; i < m_count; ++i)
        {
            delete m_items[i];
            m_items[i] = nullptr;
        }
        BASE::Clear();
    }

    // Releases every non-null element as plain memory (std::free: for texts
    // from strdup/malloc and plain records), then frees the block; count 0.
    void FreeAll()
    {
        for (int i = 0; i < m_count; ++i)
        {
            std::free(const_cast<std::remove_const_t<T>*>(m_items[i]));
            m_items[i] = nullptr;
        }
        BASE::Clear();
    }

    // Appends, then sorts the whole array with `ordering` (std::qsort, so equal
    // elements may change places). False when the append failed.
    bool InsertSortedByName(T* item, ARRAY_ORDERING ordering)
    {
        const int before = m_count;
        if (BASE::Append(item) == before)
            return false;
        std::qsort(m_items, size_t(m_count), sizeof(T*), ordering);
        return true;
    }

    // Binary search of an array kept sorted by `ordering`. `key` is handed to
    // the ordering as its first argument (std::bsearch), the element slot as
    // its second. The index found, or -1.
    int FindSorted(const void* key, ARRAY_ORDERING ordering) const
    {
        if (m_count == 0 || !key)
            return -1;
        const void* found = std::bsearch(key, m_items, size_t(m_count), sizeof(T*), ordering);
        if (!found)
            return -1;
        return int(static_cast<T* const*>(found) - m_items);
    }
};

// An owning instance: destroying it deletes its items (DeleteAll), as for the
// children of a scene node. Not copyable: two owners would delete twice.
template <typename T>
class OWNING_POINTER_ARRAY : public POINTER_ARRAY<T>
{
public:
    OWNING_POINTER_ARRAY() = default;
    OWNING_POINTER_ARRAY(const OWNING_POINTER_ARRAY&) = delete;
    OWNING_POINTER_ARRAY& operator=(const OWNING_POINTER_ARRAY&) = delete;
    OWNING_POINTER_ARRAY(OWNING_POINTER_ARRAY&& other) noexcept : POINTER_ARRAY<T>(std::move(other)) {}
    OWNING_POINTER_ARRAY& operator=(OWNING_POINTER_ARRAY&& other) noexcept
    {
        if (this != &other)
        {
            this->DeleteAll();
            POINTER_ARRAY<T>::operator=(std::move(other));
        }
        return *this;
    }
    ~OWNING_POINTER_ARRAY() override { this->DeleteAll(); }
};

// One record of three 32-bit words: usually a point (three floats), sometimes
// a mode word, a texture index and a third word.
struct POINT_RECORD
{
    uint32_t m_Words[3] = {0, 0, 0};

    static POINT_RECORD FromFloats(float x, float y, float z)
    {
        return POINT_RECORD{{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z)}};
    }
    static POINT_RECORD FromWords(uint32_t a, uint32_t b, uint32_t c) { return POINT_RECORD{{a, b, c}}; }
    float GetFloat(int i) const { return std::bit_cast<float>(m_Words[i]); }
    bool operator==(const POINT_RECORD&) const = default;
};
static_assert(sizeof(POINT_RECORD) == 12);

// The list of three-word records (kept under this name so it cannot clash with
// the polygon-outline point list of the world compiler).
class POINT_RECORD_LIST : public GROWABLE_ARRAY<POINT_RECORD>
{
public:
    using GROWABLE_ARRAY::GROWABLE_ARRAY;

    bool Insert(int index, const POINT_RECORD& record) { return InsertAt(index, record); }
};

// Byte array (pathfinding): users Grow, then store the byte themselves, or Append.
class BYTE_ARRAY : public GROWABLE_ARRAY<uint8_t>
{
public:
    using GROWABLE_ARRAY::GROWABLE_ARRAY;
};

// Makes room for one more byte; false when the room cannot be made.
inline bool GrowByteArray(BYTE_ARRAY& array) { return array.Grow(); }
