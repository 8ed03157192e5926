/*
 * Checks the growable arrays: when they allocate, what a failed allocation leaves behind, and who
 * owns the items. The arrays take their memory through ARRAY_STORAGE, whose allocation count the
 * tests read and whose next allocations they can make fail. Both are shared state, so the fixture
 * resets them around each test. The rule behind most numbers here is that an allocation makes room
 * for the current count plus 65 slots, and that single steps allocate only when the count crosses
 * a block of 64.
 */
#include "core/pointer_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds one to an outside counter when destroyed, so a test can tell which items an array deleted.
// The counter must outlive the object.
struct TRACKED
{
    explicit TRACKED(int* deaths) : m_Deaths(deaths) {}
    virtual ~TRACKED() { ++*m_Deaths; }
    int* m_Deaths;
};

// Deleting one of these adds one to both counters, as the base destructor runs after its own.
// Through a TRACKED pointer this relies on the virtual destructor.
struct DERIVED_TRACKED : TRACKED
{
    DERIVED_TRACKED(int* deaths, int* derivedDeaths) : TRACKED(deaths), m_DerivedDeaths(derivedDeaths) {}
    ~DERIVED_TRACKED() override { ++*m_DerivedDeaths; }
    int* m_DerivedDeaths;
};

class ARRAY_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ARRAY_STORAGE::FailNextAllocations(0);
        ARRAY_STORAGE::ResetAllocationCount();
    }
    // Clears a failure that was requested but not used up, so that it cannot strike whatever
    // allocates next.
    void TearDown() override { ARRAY_STORAGE::FailNextAllocations(0); }

    // Only the addresses matter: they serve as 300 distinct pointers to store and compare.
    int m_Values[300] = {};
};

TEST_F(ARRAY_TEST, AppendAllocatesAtEachBlockOf64)
{
    POINTER_ARRAY<int> array;
    EXPECT_EQ(array.GetCapacity(), 0);
    std::vector<int> allocatedAt;
    for (int i = 0; i < 200; ++i)
    {
        // Comparing the count before and after each append shows which one allocated.
        const int64_t before = ARRAY_STORAGE::GetAllocationCount();
        ASSERT_EQ(array.Append(&m_Values[i]), i + 1);
        if (ARRAY_STORAGE::GetAllocationCount() != before)
            allocatedAt.push_back(i);
    }
    // Allocations at counts 0, 63, 127, 191 (the 1st, 64th, 128th, 192nd append).
    EXPECT_EQ(allocatedAt, (std::vector<int>{0, 63, 127, 191}));
    // The last growth came at count 191. The earlier ones gave 0 + 65 = 65, 63 + 65 = 128 and 127
    // + 65 = 192 slots, so growth comes while two slots are still free.
    EXPECT_EQ(array.GetCapacity(), 191 + 65);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(array[i], &m_Values[i]);
}

TEST_F(ARRAY_TEST, LongListKeepsTheRuleWhileTheAllocatorIsAskedForRoom)
{
    // Past the size from which blocks are asked for with room to grow, the
    // array still allocates once per 64 and uses count + 65 slots.
    POINTER_ARRAY<int> array;
    constexpr int COUNT = 5000;
    std::vector<int> values(COUNT);
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(array.Append(&values[i]), i + 1);
    // 4999 / 64 + 1 = 79: one allocation at count 0 and one at each of the counts 63, 127 and so
    // on up to 4991.
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), (COUNT - 1) / 64 + 1);
    // 78 * 64 - 1 = 4991 is the count at the last growth, and 65 more make 5056 slots.
    EXPECT_EQ(array.GetCapacity(), (COUNT - 1) / 64 * 64 - 1 + 65);
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(array[i], &values[i]);
    // Shrinking back below the size keeps every item left.
    ASSERT_EQ(array.RemoveRange(100, COUNT - 100), 0);
    EXPECT_EQ(array.GetCount(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(array[i], &values[i]);
}

TEST_F(ARRAY_TEST, RoomAskedOfTheAllocator)
{
    struct CASE
    {
        size_t m_Bytes;
        size_t m_Room;
    };
    // Up to 8192 bytes the request stays as it is, except that 0 becomes 1. Beyond that it rises
    // in steps of a quarter of the power of two below: 8193 goes to 8192 + 2048 = 10240, and 16385
    // to 16384 + 4096 = 20480.
    const CASE cases[] = {
        {0, 1},         {1, 1},         {8191, 8191},   {8192, 8192},
        {8193, 10240},  {10240, 10240}, {10241, 12288}, {16385, 20480},
        {(size_t(1) << 62) + 1, (size_t(1) << 62) + (size_t(1) << 60)},
        {SIZE_MAX - 1, SIZE_MAX - 1}, // rounding up would wrap
    };
    for (const CASE& c : cases)
        EXPECT_EQ(ARRAY_STORAGE::RoundRequest(c.m_Bytes), c.m_Room) << c.m_Bytes;

    // A list of pointers growing 64 slots at a time asks for the same room
    // across most steps, so most steps can stay in place, and never for less
    // than it needs nor more than a quarter over it.
    int changes = 0;
    size_t last = 0;
    // Starts at 65 and adds 64, the capacities that appending one by one produces.
    for (size_t slots = 65; slots < 200000; slots += 64)
    {
        const size_t bytes = slots * sizeof(void*);
        const size_t room = ARRAY_STORAGE::RoundRequest(bytes);
        ASSERT_GE(room, bytes);
        ASSERT_LE(room, bytes + bytes / 4);
        changes += room != last;
        last = room;
    }
    // With 8-byte pointers the loop makes 3124 steps and the room changes 46 times: 15 up to 8192
    // bytes, then four times per doubling.
    EXPECT_LT(changes, 64);
}

TEST_F(ARRAY_TEST, RemovalShrinksWhenCountCrossesABlock)
{
    POINTER_ARRAY<int> array;
    for (int i = 0; i < 64; ++i)
        array.Append(&m_Values[i]);
    EXPECT_EQ(array.GetCapacity(), 128);
    // Removing the last one moves nothing; the new count 63 reallocates to 128 slots.
    const int64_t before = ARRAY_STORAGE::GetAllocationCount();
    EXPECT_EQ(array.RemoveAt(63), 0);
    // The capacity is 128 before and after, so only the allocation count shows that the block was
    // replaced. Pointers from GetItems should not be kept across a removal.
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), before + 1);
    EXPECT_EQ(array.GetCapacity(), 63 + 65);
    EXPECT_EQ(array.GetCount(), 63);
    // No reallocation inside a block.
    EXPECT_EQ(array.RemoveAt(0), 0);
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), before + 1);
    EXPECT_EQ(array[0], &m_Values[1]);
    EXPECT_EQ(array[61], &m_Values[62]);
}

TEST_F(ARRAY_TEST, FailedAllocationLeavesArrayUnchanged)
{
    POINTER_ARRAY<int> array;
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(array.Grow());
    EXPECT_EQ(array.GetItems(), nullptr);
    ARRAY_STORAGE::FailNextAllocations(1);
    // Append returns the new count, so a failed one returns the old count, here 0. The failure is
    // then used up and the same append works on the next line.
    EXPECT_EQ(array.Append(&m_Values[0]), 0);
    EXPECT_EQ(array.Append(&m_Values[0]), 1);
    // Fills the array to 63 items, the count at which the next append or insertion has to
    // allocate.
    for (int i = 1; i < 63; ++i)
        array.Append(&m_Values[i]);
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_EQ(array.Append(&m_Values[63]), 63);
    EXPECT_FALSE(array.Contains(&m_Values[63]));
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(array.InsertAt(0, &m_Values[63]));
    EXPECT_EQ(array[0], &m_Values[0]);
    // Removal that needs a shrink reports -1 but the element is gone.
    array.Append(&m_Values[63]);
    ASSERT_EQ(array.GetCount(), 64);
    ARRAY_STORAGE::FailNextAllocations(1);
    // An index out of range also gives -1, so the result alone does not tell whether the item was
    // removed; the count does.
    EXPECT_EQ(array.RemoveAt(10), -1);
    EXPECT_EQ(array.GetCount(), 63);
    EXPECT_EQ(array[10], &m_Values[11]);
}

TEST_F(ARRAY_TEST, InsertRemoveAndSearch)
{
    POINTER_ARRAY<int> array;
    EXPECT_EQ(array.IndexOf(&m_Values[0]), -1);
    EXPECT_FALSE(array.Remove(&m_Values[0]));
    EXPECT_FALSE(array.Contains(&m_Values[0]));
    // Searching or removing in an array that was never filled must not allocate.
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), 0);

    array.Append(&m_Values[1]);
    array.Append(&m_Values[3]);
    EXPECT_TRUE(array.InsertAt(1, &m_Values[2]));
    EXPECT_TRUE(array.InsertAt(0, &m_Values[0]));
    // The array holds four items, so 4 would be the last valid place to insert and 5 is refused.
    EXPECT_FALSE(array.InsertAt(5, &m_Values[9]));
    EXPECT_FALSE(array.InsertAt(-1, &m_Values[9]));
    // Puts a second copy of the same pointer at the end; the order is now 0, 1, 2, 3, 2.
    array.Append(&m_Values[2]);
    ASSERT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.IndexOf(&m_Values[2]), 2);
    EXPECT_TRUE(array.Remove(&m_Values[2]));  // the first one only
    EXPECT_EQ(array.IndexOf(&m_Values[2]), 3);
    EXPECT_EQ(array.RemoveAt(7), -1);
    EXPECT_EQ(array.RemoveRange(0, 2), 0);
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array[0], &m_Values[3]);
    EXPECT_EQ(array[1], &m_Values[2]);
    // A range reaching past the end is refused, not shortened: 1 + 5 is more than the two items
    // left.
    EXPECT_EQ(array.RemoveRange(1, 5), -1);
    EXPECT_EQ(array.GetAt(2), nullptr);
}

TEST_F(ARRAY_TEST, FindStringIgnoresCase)
{
    char name[] = "Name";
    char other[] = "Other";
    POINTER_ARRAY<char> texts;
    EXPECT_EQ(texts.FindString("Name"), -1);
    texts.Append(other);
    // A null item must be stepped over when texts are compared. It is not a match for a null key
    // either, which gives -1 below.
    texts.Append(nullptr);
    texts.Append(name);
    EXPECT_EQ(texts.FindString("NAME"), 2);
    EXPECT_EQ(texts.FindString("name"), 2);
    EXPECT_EQ(texts.FindString(nullptr), -1);
    EXPECT_TRUE(texts.ContainsString("other"));
    EXPECT_FALSE(texts.ContainsString("Nam"));
}

TEST_F(ARRAY_TEST, CopyAndAppendAll)
{
    POINTER_ARRAY<int> a, b, empty;
    for (int i = 0; i < 3; ++i)
        a.Append(&m_Values[i]);
    // Copying an array onto itself must not release the items before they are read.
    a.CopyFrom(a);
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a[2], &m_Values[2]);

    b.CopyFrom(empty);
    EXPECT_EQ(b.GetCount(), 0);
    // Even an empty copy allocates: 0 + 65 slots.
    EXPECT_EQ(b.GetCapacity(), 65);
    EXPECT_NE(b.GetItems(), nullptr);

    EXPECT_EQ(b.AppendAll(a), 3);  // empty target: a copy
    EXPECT_EQ(b.AppendAll(empty), 3);
    // The number of items to add must be fixed before any are added, or the array would chase its
    // own end.
    EXPECT_EQ(b.AppendAll(b), 6);  // onto itself: doubled
    EXPECT_EQ(b.GetCapacity(), 6 + 65);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b[i], &m_Values[i % 3]);

    ARRAY_STORAGE::FailNextAllocations(1);
    // As with Append, failure shows as the unchanged count, so a caller has to compare it with the
    // count before.
    EXPECT_EQ(b.AppendAll(a), 6);
    ARRAY_STORAGE::FailNextAllocations(1);
    EXPECT_FALSE(b.CopyFrom(empty));
    EXPECT_EQ(b.GetCount(), 6);

    POINTER_ARRAY<int> copied(a);
    EXPECT_EQ(copied.GetCount(), 3);
    // The copy has its own block but holds the same pointers; the items themselves are not
    // duplicated.
    EXPECT_NE(copied.GetItems(), a.GetItems());
}

TEST_F(ARRAY_TEST, DeleteAllSkipsNullsAndDestructorLeavesItems)
{
    int deaths = 0, derivedDeaths = 0;
    // Lives on the stack, so an array that deleted its items would destroy it wrongly. It dies
    // after the last check and so is in none of the counts.
    TRACKED survivor(&deaths);
    {
        POINTER_ARRAY<TRACKED> array;
        array.Append(&survivor);
    }
    EXPECT_EQ(deaths, 0);

    POINTER_ARRAY<TRACKED> array;
    array.Append(new TRACKED(&deaths));
    array.Append(nullptr);
    array.Append(new DERIVED_TRACKED(&deaths, &derivedDeaths));
    array.DeleteAll();
    // One from each object: the derived one counts here too, through its base destructor.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(derivedDeaths, 1);  // through the virtual destructor
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetItems(), nullptr);

    {
        OWNING_POINTER_ARRAY<TRACKED> owning;
        owning.Append(new TRACKED(&deaths));
        owning.Append(nullptr);
    }
    EXPECT_EQ(deaths, 3);  // an owning instance deletes its items

    POINTER_ARRAY<char> texts;
    // strdup allocates with malloc, so these texts have to go through FreeAll and not DeleteAll,
    // which uses delete.
    texts.Append(strdup("one"));
    texts.Append(nullptr);
    texts.Append(strdup("two"));
    texts.FreeAll();  // the sanitizer build catches a leak or a bad free
    EXPECT_EQ(texts.GetCount(), 0);
    EXPECT_EQ(texts.GetItems(), nullptr);
}

// Has the form that qsort and bsearch expect: it gets the addresses of two slots, not the texts,
// hence the extra dereference. A null text must not reach strcasecmp, so lists ordered with it can
// hold none.
int CompareTexts(const void* a, const void* b)
{
    return strcasecmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

TEST_F(ARRAY_TEST, SortedInsertionAndBinarySearch)
{
    char c[] = "cherry", a[] = "Apple", b[] = "banana";
    POINTER_ARRAY<char> texts;
    texts.InsertSortedByName(c, CompareTexts);
    texts.InsertSortedByName(a, CompareTexts);
    texts.InsertSortedByName(b, CompareTexts);
    EXPECT_STREQ(texts[0], "Apple");
    EXPECT_STREQ(texts[1], "banana");
    EXPECT_STREQ(texts[2], "cherry");
    // The key is passed by address because the comparison dereferences both sides alike. The
    // search must use the same comparison that ordered the list.
    const char* key = "BANANA";
    EXPECT_EQ(texts.FindSorted(&key, CompareTexts), 1);
    const char* missing = "date";
    EXPECT_EQ(texts.FindSorted(&missing, CompareTexts), -1);
}

TEST_F(ARRAY_TEST, RecordListAndByteArrayShareTheRule)
{
    POINT_RECORD_LIST points;
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(points.Append(POINT_RECORD::FromFloats(float(i), 0.5f, -1.0f)), i + 1);
    // 64 records need two allocations, at counts 0 and 63, just as with pointers.
    EXPECT_EQ(ARRAY_STORAGE::GetAllocationCount(), 2);
    EXPECT_TRUE(points.Insert(1, POINT_RECORD::FromWords(0x40000, 7, 0)));
    EXPECT_EQ(points[1].m_Words[0], 0x40000u);
    // The record that was at index 1 moved up to 2, and removing the inserted one brings it back.
    EXPECT_EQ(points[2].GetFloat(0), 1.0f);
    EXPECT_EQ(points.RemoveAt(1), 0);
    EXPECT_EQ(points[1].GetFloat(0), 1.0f);
    EXPECT_EQ(points[63].GetFloat(2), -1.0f);

    BYTE_ARRAY bytes;
    ASSERT_TRUE(GrowByteArray(bytes));
    EXPECT_EQ(bytes.GetCapacity(), 65);
    bytes.Append(9);
    EXPECT_EQ(bytes[0], 9);
    ARRAY_STORAGE::FailNextAllocations(1);
    // Creating an array allocates nothing, so the requested failure is still waiting for
    // GrowByteArray.
    BYTE_ARRAY empty;
    EXPECT_FALSE(GrowByteArray(empty));
}

}  // namespace
