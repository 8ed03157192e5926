/*
 * Checks that a pathfinder's sector graph survives being written to a byte stream and read back,
 * and that damaged bytes are refused as a whole. Most tests build a small graph by hand, export it
 * to a byte vector, import that into a second pathfinder and export again, because equal bytes
 * also cover fields that are not compared one by one. The failure tests alter single words at
 * known offsets, so they depend on the exact stream layout. The fixture catches message boxes,
 * which lets a test count the errors of an import and read their text. The last test does the
 * round trip on a generated tile world and compares exits by position, since importing may
 * renumber them.
 */
#include "world/pathfinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/memory_stream.h"
#include "platform/window/message_box.h"
#include "tests/support/temp_folder.h"
#include "tests/world/path_graph_fixture.h"
#include "tests/world/tile_test_support.h"
#include "world/tile_world_build.h"
#include "world/world.h"

namespace
{

// Copies the bytes out because the stream and its buffer end with this call. The check is an
// EXPECT since gtest's ASSERT macros return without a value, which a function returning a vector
// cannot do. After a failed export the caller still gets whatever was written.
std::vector<uint8_t> Export(const PATHFINDER& pathfinder)
{
    MEMORY_STREAM stream;
    EXPECT_TRUE(pathfinder.ExportSectors(stream));
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// The result is passed back unchecked because the callers expect both success and failure.
bool Import(PATHFINDER& pathfinder, const std::vector<uint8_t>& bytes)
{
    MEMORY_STREAM stream(bytes.data(), int64_t(bytes.size()));
    return pathfinder.ImportSectors(stream);
}

// Copying the bytes avoids a misaligned read through a cast pointer. There is no bounds check:
// offset + 4 must not exceed the size of the vector. The offset is in bytes, not in words.
int32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Overwrites four bytes in place, so everything behind them keeps its offset. The same bound as in
// WordAt applies.
void SetWord(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

void SetFloat(std::vector<uint8_t>& bytes, size_t offset, float value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Collects the text of each message box raised during a test, so that a refused import can be told
// from a silent one and its reason can be checked.
class PATH_EXPORT_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text);
            return 1;
        });
    }
    // The hook captures this, and gtest destroys the fixture object after each test, so it has to
    // be taken out before then.
    void TearDown() override { SetMessageBoxHook({}); }

    // The pathfinder holds nothing at all.
    static void ExpectCleared(const PATHFINDER& pathfinder)
    {
        EXPECT_EQ(pathfinder.GetLocationCount(), 0);
        EXPECT_TRUE(pathfinder.GetExitLinks().empty());
        EXPECT_EQ(pathfinder.GetRouteCount(), 0);
        EXPECT_FALSE(pathfinder.GetSkipFlag());
    }

    // Texts in the order shown. Tests that import several times clear it before each import,
    // because they expect exactly one box per failure.
    std::vector<std::string> m_Boxes;
};

// Offsets in the stream of the two rooms (words of 4 bytes).
// Location 0: count 0, bounds 4..19, sector count 20; sector 0 at 24:
// rectangle, plane, exit distance count 56, one distance, link count 64,
// link at 68 (rectangle, flags 84, twin sector 88, twin link 92).
constexpr size_t FIRST_SECTOR = 24;
// These offsets hold only when sector 0 has one distance and one link. Without a distance the link
// count moves from 64 to 60 and the twin link from 92 to 88, which is why other graphs below work
// out their own.
constexpr size_t FIRST_DISTANCE_COUNT = 56;
constexpr size_t FIRST_LINK_COUNT = 64;
constexpr size_t FIRST_LINK_FLAGS = 84;
constexpr size_t FIRST_TWIN_SECTOR = 88;
constexpr size_t FIRST_TWIN_LINK = 92;

// Follows the two-room graph through a full round trip: west and middle lie in room 0, east in
// room 1, with an inner link between west and middle and an exit between middle and east.
TEST_F(PATH_EXPORT_TEST, ExportImportExportGivesEqualBytes)
{
    PATHFINDER original;
    TWO_ROOMS rooms(original);
    const std::vector<uint8_t> first = Export(original);
    EXPECT_EQ(WordAt(first, 0), 2);
    EXPECT_EQ(WordAt(first, FIRST_DISTANCE_COUNT), 1);
    EXPECT_EQ(WordAt(first, FIRST_LINK_COUNT), 1);
    // West's link names its twin by position: sector 1 of the same room is middle, and link 0
    // there is the one leading back to west.
    EXPECT_EQ(WordAt(first, FIRST_TWIN_SECTOR), 1);
    EXPECT_EQ(WordAt(first, FIRST_TWIN_LINK), 0);

    PATHFINDER copy;
    ASSERT_TRUE(Import(copy, first));
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_EQ(Export(copy), first);

    // The model is whole again: owners, others, twins, locations and numbers.
    ASSERT_EQ(copy.GetLocationCount(), 2);
    PATH_LOCATION& room0 = *copy.GetLocation(0);
    PATH_LOCATION& room1 = *copy.GetLocation(1);
    // The layout has no word for location flags or sector flags, so the import must set both of
    // these itself.
    EXPECT_EQ(room0.m_Flags, PATH_LOCATION_INITIAL_FLAGS);
    ASSERT_EQ(room0.m_Sectors.size(), 2u);
    PATH_SECTOR& west = *room0.m_Sectors[0];
    PATH_SECTOR& middle = *room0.m_Sectors[1];
    PATH_SECTOR& east = *room1.m_Sectors[0];
    EXPECT_EQ(west.m_Flags, PATH_AREA_REFRESHABLE);
    EXPECT_EQ(west.m_Location, &room0);
    EXPECT_EQ(east.m_Location, &room1);
    EXPECT_EQ(west.m_Links[0]->m_Owner, &west);
    EXPECT_EQ(west.m_Links[0]->m_Other, &middle);
    // The twin must be the copy's own link object. The stream holds only indices, which the import
    // has to turn back into pointers within the new model.
    EXPECT_EQ(west.m_Links[0]->m_Twin, middle.m_Links[0].get());
    ASSERT_EQ(copy.GetExitLinks().size(), 2u);
    PATH_EXIT_LINK* out = copy.GetExitLinks()[0];
    EXPECT_EQ(out->m_Owner, &middle);
    EXPECT_EQ(out->m_Other, &east);
    EXPECT_EQ(out->m_OtherLocation, &room1);
    EXPECT_EQ(out->m_Twin, copy.GetExitLinks()[1]);
    EXPECT_EQ(out->m_RouteIndex, 0);
    EXPECT_EQ(out->m_ExitIndex, 0);
    ASSERT_EQ(room1.m_Exits.size(), 1u);
    EXPECT_EQ(room1.m_Exits[0]->m_RouteIndex, 1);
    EXPECT_FLOAT_EQ(west.GetExitDistance(0), 2.9f);
    EXPECT_EQ(copy.GetRouteCount(), 2);
    EXPECT_EQ(copy.GetRoute(0, 1)->m_Next, 1);
    EXPECT_EQ(west.m_Plane, rooms.m_West->m_Plane);

    // The next generation keeps the imported model, once.
    EXPECT_TRUE(copy.GetSkipFlag());
    // The copy has neither a world nor a source, so the two locations can only be the imported
    // ones. The call uses up the skip flag.
    EXPECT_TRUE(copy.GenerateSectors());
    EXPECT_FALSE(copy.GetSkipFlag());
    EXPECT_EQ(copy.GetLocationCount(), 2);
}

// Without exits a sector has no distance slots, and the route table shrinks to its size word
// alone.
TEST_F(PATH_EXPORT_TEST, AGraphWithoutExitsWritesAnEmptyRouteTable)
{
    PATHFINDER pathfinder;
    PATH_LOCATION& room = AddPathLocation(pathfinder, 0, 0, 4, 2);
    PATH_SECTOR* a = AddLevelSector(room, 0, 0, 2, 2);
    PATH_SECTOR* b = AddLevelSector(room, 2, 0, 4, 2);
    LinkSectors(*a, *b, PATH_DIRECTION_PLUS_X);
    const std::vector<uint8_t> bytes = Export(pathfinder);
    // Count, bounds, sector count, two sectors of 4 + 4 + 1 + 1 + 7 words, size 0.
    ASSERT_EQ(bytes.size(), size_t(4 * (1 + 4 + 1 + 2 * 17 + 1)));
    EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 0);

    PATHFINDER copy;
    ASSERT_TRUE(Import(copy, bytes));
    EXPECT_EQ(copy.GetRouteCount(), 0);
    EXPECT_EQ(Export(copy), bytes);

    // Nothing at all is a valid graph too.
    PATHFINDER empty;
    const std::vector<uint8_t> nothing = Export(empty);
    // The eight zero bytes are the location count and the route table size.
    EXPECT_EQ(nothing, std::vector<uint8_t>(8, 0));
    // The copy still holds the room from the import above, so this also shows that an empty graph
    // replaces a filled one.
    ASSERT_TRUE(Import(copy, nothing));
    EXPECT_EQ(copy.GetLocationCount(), 0);
}

// Makes the exits in an order that differs from the stream's, so that exit indices, route indices
// and the next hops inside route entries all have to be renumbered together.
TEST_F(PATH_EXPORT_TEST, ExitsAreNumberedInReadingOrderWithTheirDistancesAndRoutes)
{
    // Exits made out of reading order: the one of sector 1 first.
    PATHFINDER original;
    PATH_LOCATION& hall = AddPathLocation(original, 0, 0, 4, 2);
    PATH_LOCATION& north = AddPathLocation(original, 0, 2, 4, 4);
    PATH_SECTOR* hallWest = AddLevelSector(hall, 0, 0, 2, 2);
    PATH_SECTOR* hallEast = AddLevelSector(hall, 2, 0, 4, 2);
    LinkSectors(*hallWest, *hallEast, PATH_DIRECTION_PLUS_X);
    PATH_SECTOR* northWest = AddLevelSector(north, 0, 2, 2, 4);
    PATH_SECTOR* northEast = AddLevelSector(north, 2, 2, 4, 4);
    auto eastDoor = LinkExit(original, *hallEast, *northEast, PATH_DIRECTION_PLUS_Z); // routes 0, 1
    auto westDoor = LinkExit(original, *hallWest, *northWest, PATH_DIRECTION_PLUS_Z); // routes 2, 3
    // The rest of the test needs the numbers to differ from reading order, so this is checked
    // before anything is built on it.
    ASSERT_EQ(eastDoor.first->m_ExitIndex, 0);
    ASSERT_EQ(westDoor.first->m_ExitIndex, 1);
    hallWest->SetExitDistance(eastDoor.first->m_ExitIndex, 3.0f);
    hallWest->SetExitDistance(westDoor.first->m_ExitIndex, 1.0f);
    // Two doors with an exit on either side make four routes. The table has to cover all of them
    // or the export is refused.
    ASSERT_TRUE(original.AllocateRouteTable(4));
    // From the west door's way in (route 2) to the east door's way out (route 0).
    *original.GetRoute(2, 0) = PATH_ROUTE_ENTRY{2.5f, 3};

    const std::vector<uint8_t> bytes = Export(original);
    PATHFINDER copy;
    ASSERT_TRUE(Import(copy, bytes));
    PATH_LOCATION& hallCopy = *copy.GetLocation(0);
    PATH_SECTOR& westCopy = *hallCopy.m_Sectors[0];
    // The west door is met first when reading, so it is exit 0 and route 0.
    const auto* westExit = static_cast<PATH_EXIT_LINK*>(westCopy.m_Links[1].get());
    const auto* eastExit = static_cast<PATH_EXIT_LINK*>(hallCopy.m_Sectors[1]->m_Links[1].get());
    EXPECT_EQ(westExit->m_ExitIndex, 0);
    EXPECT_EQ(eastExit->m_ExitIndex, 1);
    EXPECT_EQ(westExit->m_RouteIndex, 0);
    EXPECT_EQ(eastExit->m_RouteIndex, 1);
    // The values moved along with the numbers: 1.0 was in slot 1 and is now in slot 0, and 3.0
    // went the other way.
    EXPECT_FLOAT_EQ(westCopy.GetExitDistance(westExit->m_ExitIndex), 1.0f);
    EXPECT_FLOAT_EQ(westCopy.GetExitDistance(eastExit->m_ExitIndex), 3.0f);
    // Old routes 0, 1, 2, 3 are 1, 3, 0, 2 in reading order.
    EXPECT_FLOAT_EQ(copy.GetRouteDistance(0, 1), 2.5f);
    EXPECT_EQ(copy.GetRoute(0, 1)->m_Next, 2);
    // This is old entry (3, 2), which was not filled in. It must still read as -1, showing that
    // the value was moved and not copied about.
    EXPECT_EQ(copy.GetRouteDistance(2, 0), -1.0f);
    // The copy is already numbered in reading order, so exporting it renumbers nothing.
    EXPECT_EQ(Export(copy), bytes);
}

// One corridor sector carries nine exits, each into a room sector of its own, so the distance list
// has to follow the number of exits in the location.
TEST_F(PATH_EXPORT_TEST, NineExitsKeepNineDistances)
{
    PATHFINDER original;
    PATH_LOCATION& hall = AddPathLocation(original, 0, 0, 40, 2);
    PATH_LOCATION& rooms = AddPathLocation(original, 0, 2, 40, 4);
    PATH_SECTOR* corridor = AddLevelSector(hall, 0, 0, 40, 2);
    for (int i = 0; i < 9; ++i)
    {
        PATH_SECTOR* room = AddLevelSector(rooms, float(4 * i), 2, float(4 * i + 2), 4);
        LinkExit(original, *corridor, *room, PATH_DIRECTION_PLUS_Z);
        // Slot i gets i + 0.5, a different value each time, so a lost or shifted slot shows up;
        // slot 8 holds 8.5. The exits are made in the corridor's link order, so reading keeps
        // their numbers.
        corridor->SetExitDistance(i, float(i) + 0.5f);
    }
    // Nine doorways with an exit on each side give 18 routes.
    ASSERT_TRUE(original.AllocateRouteTable(18));
    const std::vector<uint8_t> bytes = Export(original);
    PATHFINDER copy;
    ASSERT_TRUE(Import(copy, bytes));
    PATH_SECTOR& corridorCopy = *copy.GetLocation(0)->m_Sectors[0];
    ASSERT_EQ(corridorCopy.m_ExitDistances.size(), 9u);
    EXPECT_FLOAT_EQ(corridorCopy.GetExitDistance(8), 8.5f);
    EXPECT_EQ(copy.GetLocation(0)->m_Exits.size(), 9u);
    EXPECT_EQ(copy.GetExitLinks().size(), 18u);
    // Each room sector has one slot per exit of its own location.
    EXPECT_EQ(copy.GetLocation(1)->m_Sectors[3]->m_ExitDistances.size(), 9u);
    EXPECT_EQ(Export(copy), bytes);
}

TEST_F(PATH_EXPORT_TEST, DoorsActAfterAnImport)
{
    PATHFINDER original;
    TWO_ROOMS rooms(original);
    rooms.m_Out->SetBlocked(true);
    const std::vector<uint8_t> bytes = Export(original);

    PATHFINDER copy;
    PLAIN_PATH_SOURCE source;
    // The source and its door must be in place before the import, which takes the door's state
    // into account itself: the first IsBlocked check comes before UpdateDoorCrossings is called.
    copy.SetSource(&source);
    // An open door: the stored block goes.
    source.m_Doors.push_back({{4, 0, 1}, {}, {}, true});
    ASSERT_TRUE(Import(copy, bytes));
    ASSERT_EQ(copy.GetExitLinks().size(), 2u);
    EXPECT_FALSE(copy.GetExitLinks()[0]->IsBlocked());
    source.m_Doors[0].m_Open = false;
    // Changing the door in the source does not reach the links until this call. It then blocks the
    // crossing in both directions.
    copy.UpdateDoorCrossings();
    EXPECT_TRUE(copy.GetExitLinks()[0]->IsBlocked());
    EXPECT_TRUE(copy.GetExitLinks()[1]->IsBlocked());
}

// Replaces a graph that has exits and routes with a single sector that has neither, so leftovers
// of the old one would show in the exit list or route count.
TEST_F(PATH_EXPORT_TEST, AnImportReplacesWhatWasThere)
{
    PATHFINDER pathfinder;
    TWO_ROOMS rooms(pathfinder);
    PATHFINDER small;
    PATH_LOCATION& room = AddPathLocation(small, 0, 0, 2, 2);
    AddLevelSector(room, 0, 0, 2, 2);
    ASSERT_TRUE(Import(pathfinder, Export(small)));
    EXPECT_EQ(pathfinder.GetLocationCount(), 1);
    EXPECT_TRUE(pathfinder.GetExitLinks().empty());
    EXPECT_EQ(pathfinder.GetRouteCount(), 0);
}

// An export that cannot succeed must also leave the stream empty. Both cases use the same stream,
// so the second check relies on the first one having written nothing.
TEST_F(PATH_EXPORT_TEST, AGraphWithATwinlessLinkIsNotExported)
{
    PATHFINDER pathfinder;
    TWO_ROOMS rooms(pathfinder);
    rooms.m_West->m_Links[0]->m_Twin = nullptr;
    MEMORY_STREAM stream;
    EXPECT_FALSE(pathfinder.ExportSectors(stream));
    EXPECT_EQ(stream.GetSize(), 0);

    // Nor one whose route table does not cover its exits.
    PATHFINDER other;
    TWO_ROOMS more(other);
    other.FreeRouteTable();
    EXPECT_FALSE(other.ExportSectors(stream));
    EXPECT_EQ(stream.GetSize(), 0);
}

// Tries each prefix of a valid stream, from no bytes up to one byte short, so the data ends once
// inside or before every field.
TEST_F(PATH_EXPORT_TEST, EveryTruncationLoadsNothing)
{
    PATHFINDER original;
    TWO_ROOMS rooms(original);
    const std::vector<uint8_t> bytes = Export(original);
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        PATHFINDER pathfinder;
        // The target is filled beforehand: a failed import must also drop the earlier model
        // instead of leaving it or a mixture of both.
        TWO_ROOMS old(pathfinder);
        m_Boxes.clear();
        EXPECT_FALSE(Import(pathfinder, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(size)))) << size;
        ExpectCleared(pathfinder);
        ASSERT_EQ(m_Boxes.size(), 1u) << size;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(m_Boxes[0].rfind("Error importing pathfinding data", 0), 0u) << m_Boxes[0];
    }
}

// Changes one word at a time in a valid stream and expects a refusal, an empty pathfinder and a
// single box. The later parts build graphs for faults that cannot be made by changing one word of
// the two-room stream.
TEST_F(PATH_EXPORT_TEST, BrokenIndicesAndCountsLoadNothing)
{
    PATHFINDER original;
    TWO_ROOMS rooms(original);
    const std::vector<uint8_t> good = Export(original);
    // Offsets of the exit link of sector 1 of room 0 (after the first sector of 18 words).
    const size_t second = FIRST_SECTOR + 18 * 4;
    // Rectangle and plane, distance count, one distance, link count, the inner
    // link (7 words), the exit's rectangle.
    const size_t secondExitFlags = second + 4 * (8 + 1 + 1 + 1 + 7 + 4);
    // Guards the offset sum above. If the layout changed, the cases would otherwise damage some
    // other word and could fail for the wrong reason.
    ASSERT_EQ(WordAt(good, secondExitFlags) & PATH_LINK_EXIT, PATH_LINK_EXIT);
    // Counted from the end: one size word and then 2 x 2 entries of two words each, distance
    // before next. The first entry's distance is thus at routeSize + 4 and its next hop at
    // routeSize + 8.
    const size_t routeSize = good.size() - 4 * (1 + 2 * 4);
    ASSERT_EQ(WordAt(good, routeSize), 2);

    struct CASE
    {
        const char* m_What;
        size_t m_Offset;
        int32_t m_Value;
        const char* m_Reason;
    };
    // Indices are mostly set to the first invalid value: room 0 has sectors 0 and 1, there are two
    // locations, and next hops run from 0 to 1, so 2 is out of range in each. Twin sector 0 makes
    // the first link name itself. Sending the exit into location 0 makes its twin indices land on
    // an inner link, hence "another kind".
    const CASE cases[] = {
        {"negative location count", 0, -1, "location count"},
        {"location count beyond the data", 0, 1000, "location count"},
        {"sector count beyond the data", 20, 0x7fffffff, "sector count"},
        {"the missing twin's -1", FIRST_TWIN_SECTOR, -1, "no twin"},
        {"twin sector out of range", FIRST_TWIN_SECTOR, 2, "does not exist"},
        {"twin link out of range", FIRST_TWIN_LINK, 5, "does not exist"},
        {"a link its own twin", FIRST_TWIN_SECTOR, 0, "another kind"},
        {"unknown flag bits", FIRST_LINK_FLAGS, 0x41, "flags"},
        {"a carried link", FIRST_LINK_FLAGS, PATH_LINK_CARRIED | 1, "flags"},
        {"exit into no location", secondExitFlags + 4, 2, "no location"},
        {"exit twin not an exit", secondExitFlags + 4, 0, "another kind"},
        {"route table of other size", routeSize, 3, "route table"},
        {"route table missing", routeSize, 0, "route table"},
        {"next beyond the table", routeSize + 8, 2, "route entry"},
        {"link count beyond the data", FIRST_LINK_COUNT, 1 << 15, "link count"},
    };
    for (const CASE& c : cases)
    {
        // Each case starts again from the good bytes, so faults do not add up.
        std::vector<uint8_t> bytes = good;
        SetWord(bytes, c.m_Offset, c.m_Value);
        PATHFINDER pathfinder;
        m_Boxes.clear();
        EXPECT_FALSE(Import(pathfinder, bytes)) << c.m_What;
        ExpectCleared(pathfinder);
        ASSERT_EQ(m_Boxes.size(), 1u) << c.m_What;
        // The reason is checked as well, since a different test in the import could have refused
        // the same bytes.
        EXPECT_NE(m_Boxes[0].find(c.m_Reason), std::string::npos) << c.m_What << ": " << m_Boxes[0];
    }

    struct FLOAT_CASE
    {
        const char* m_What;
        size_t m_Offset;
        float m_Value;
    };
    // An absent route is stored as -1, as the numbering test shows, so the negative values here
    // are other ones. The inverted sector comes from raising the rectangle's first edge to 9, past
    // the opposite one.
    const FLOAT_CASE floats[] = {
        {"NaN bound", 4, std::numeric_limits<float>::quiet_NaN()},
        {"inverted sector", FIRST_SECTOR, 9.0f},
        {"far sector", FIRST_SECTOR + 8, 2e6f},
        {"infinite plane", FIRST_SECTOR + 20, std::numeric_limits<float>::infinity()},
        {"negative distance", FIRST_DISTANCE_COUNT + 4, -2.0f},
        {"NaN crossing", FIRST_LINK_COUNT + 4, std::numeric_limits<float>::quiet_NaN()},
        {"negative route", routeSize + 4, -0.5f},
    };
    for (const FLOAT_CASE& c : floats)
    {
        std::vector<uint8_t> bytes = good;
        SetFloat(bytes, c.m_Offset, c.m_Value);
        PATHFINDER pathfinder;
        m_Boxes.clear();
        EXPECT_FALSE(Import(pathfinder, bytes)) << c.m_What;
        ExpectCleared(pathfinder);
        EXPECT_EQ(m_Boxes.size(), 1u) << c.m_What;
    }

    // A distance slot for an exit the location does not have: one sector,
    // no links, the slot put in before the link count.
    PATHFINDER single;
    AddLevelSector(AddPathLocation(single, 0, 0, 2, 2), 0, 0, 2, 2);
    std::vector<uint8_t> slotted = Export(single);
    // 17 words, or 68 bytes. The sector takes 10 of them: rectangle, plane, and two counts that
    // are both 0.
    ASSERT_EQ(slotted.size(), size_t(4 * (1 + 4 + 1 + 10 + 1)));
    SetWord(slotted, 56, 1);
    const float distance = 1.5f;
    // Inserting at 60 pushes the link count to 64 and the route table size to 68. The stream stays
    // well formed, so the only fault is one distance in a location with no exits.
    slotted.insert(slotted.begin() + 60, reinterpret_cast<const uint8_t*>(&distance),
                   reinterpret_cast<const uint8_t*>(&distance) + 4);
    PATHFINDER extra;
    m_Boxes.clear();
    EXPECT_FALSE(Import(extra, slotted));
    ExpectCleared(extra);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("exit distances"), std::string::npos) << m_Boxes[0];

    // Twins that do not lead back to each other.
    PATHFINDER three;
    PATH_LOCATION& room = AddPathLocation(three, 0, 0, 6, 2);
    PATH_SECTOR* a = AddLevelSector(room, 0, 0, 2, 2);
    PATH_SECTOR* b = AddLevelSector(room, 2, 0, 4, 2);
    PATH_SECTOR* c = AddLevelSector(room, 4, 0, 6, 2);
    LinkSectors(*a, *b, PATH_DIRECTION_PLUS_X);
    LinkSectors(*b, *c, PATH_DIRECTION_PLUS_X);
    std::vector<uint8_t> bytes = Export(three);
    // Sector 0's one link names sector 1's second link (which leads to c) as its twin.
    const size_t twinLink = 24 + 4 * (4 + 4 + 1 + 1 + 4 + 1 + 1);
    ASSERT_EQ(WordAt(bytes, twinLink), 0);
    // Link 1 of sector b exists and is an inner link too, so range and kind are fine. Its own twin
    // is in c, however, not in a, and only following the twin back reveals that.
    SetWord(bytes, twinLink, 1);
    PATHFINDER broken;
    m_Boxes.clear();
    EXPECT_FALSE(Import(broken, bytes));
    ExpectCleared(broken);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("lead back"), std::string::npos) << m_Boxes[0];
}

// Three rooms in a row on a real tile world, joined through doorways: the
// exits are made in portal order, which need not be the stream's.
TEST_F(PATH_EXPORT_TEST, AGeneratedWorldReadsBackToTheSameModel)
{
    TEMP_FOLDER folder;
    FILEREADER_FOLDER reader(folder.Path().string().c_str());
    TILE_WORLD_INPUT input;
    input.m_Reader = &reader;
    for (int column = 0; column < 3; ++column)
    {
        const std::string file = "t" + std::to_string(column) + ".til";
        const auto bytes = WriteTestTile(MakeTestTile());
        folder.WriteFile(file, std::string(bytes.begin(), bytes.end()));
        input.m_Placements.push_back({column, column, 0, column + 1, 1, 2});
        input.m_Palette.push_back({file, ""});
    }
    TILE_WORLD_RESULT result;
    ASSERT_TRUE(CompileWorldFromTiles(input, nullptr, result));
    PLAIN_PATH_SOURCE source;
    // One location per section, in section order and with the section's own box, so a location
    // covers one room.
    for (int s = 0; s < result.m_World->m_Sections.GetCount(); ++s)
    {
        PATH_LOCATION_INFO info;
        info.m_Name = "Room " + std::to_string(s);
        info.m_BoxMin = result.m_World->m_Sections[s]->m_BoxMin;
        info.m_BoxMax = result.m_World->m_Sections[s]->m_BoxMax;
        info.m_MaxSector = 12;
        source.m_Locations.push_back(info);
    }
    PATHFINDER original;
    original.SetWorld(result.m_World.get());
    original.SetSource(&source);
    ASSERT_TRUE(original.GenerateSectors());
    ASSERT_EQ(original.GetLocationCount(), 3);
    // Two doorways between three rooms, each with an exit on either side.
    ASSERT_EQ(original.GetExitLinks().size(), 4u);

    const std::vector<uint8_t> bytes = Export(original);
    PATHFINDER copy;
    // Both pathfinders share one world and one source, so a difference between them can only come
    // from the export and import.
    copy.SetWorld(result.m_World.get());
    copy.SetSource(&source);
    ASSERT_TRUE(Import(copy, bytes));
    EXPECT_EQ(Export(copy), bytes);

    // The same exit (by its crossing) has the same distances and routes.
    auto same = [](const PATH_SECTOR_LINK* a, const PATH_SECTOR_LINK* b) {
        return a->m_X0 == b->m_X0 && a->m_Z0 == b->m_Z0 && a->m_X1 == b->m_X1 && a->m_Z1 == b->m_Z1;
    };
    // Returns the first exit with an equal crossing, or null. The mapping is only sound if no two
    // exits agree in all four coordinates, twins included.
    auto counterpart = [&](const PATH_EXIT_LINK* exit) -> const PATH_EXIT_LINK* {
        for (const PATH_EXIT_LINK* other : copy.GetExitLinks())
            if (same(exit, other))
                return other;
        return nullptr;
    };
    for (const PATH_EXIT_LINK* l : original.GetExitLinks())
    {
        const PATH_EXIT_LINK* lc = counterpart(l);
        ASSERT_NE(lc, nullptr);
        EXPECT_TRUE(same(l->m_Twin, lc->m_Twin));
        for (const PATH_EXIT_LINK* m : original.GetExitLinks())
        {
            const PATH_EXIT_LINK* mc = counterpart(m);
            EXPECT_EQ(original.GetRouteDistance(l->m_RouteIndex, m->m_RouteIndex),
                      copy.GetRouteDistance(lc->m_RouteIndex, mc->m_RouteIndex));
            const PATH_ROUTE_ENTRY* entry = original.GetRoute(l->m_RouteIndex, m->m_RouteIndex);
            const PATH_ROUTE_ENTRY* entryCopy = copy.GetRoute(lc->m_RouteIndex, mc->m_RouteIndex);
            // In a row of rooms each exit can reach every other, so a next hop must exist. It
            // stops the test because the value is used as an index right after.
            ASSERT_GE(entry->m_Next, 0);
            // Next hops are route numbers and may differ between the models. The original's hop is
            // used as a position in its exit list, mapped to the copy's exit, and that exit's
            // number is compared.
            EXPECT_EQ(counterpart(original.GetExitLinks()[size_t(entry->m_Next)])->m_RouteIndex, entryCopy->m_Next);
        }
        const PATH_LOCATION* location = l->m_Owner->GetSector()->m_Location;
        const PATH_LOCATION* locationCopy = copy.GetLocation(location->m_Index);
        // Sectors keep their order within a location, so s serves both models, while the exit
        // index has to be taken from each model's own link.
        for (size_t s = 0; s < location->m_Sectors.size(); ++s)
            EXPECT_EQ(location->m_Sectors[s]->GetExitDistance(l->m_ExitIndex),
                      locationCopy->m_Sectors[s]->GetExitDistance(lc->m_ExitIndex));
    }

    // A walk from the first room to the last takes the same way.
    POINT_LIST path;
    POINT_LIST pathCopy;
    const VECTOR3 start{-2.0f, 0.5f, 1.0f};
    const VECTOR3 goal{-16.0f, 0.5f, 1.0f};
    ASSERT_TRUE(original.FindPath(start, goal, path, 0.0f));
    ASSERT_TRUE(copy.FindPath(start, goal, pathCopy, 0.0f));
    // Equal counts must be certain before the loop, which indexes both lists by the length of the
    // first.
    ASSERT_EQ(path.GetCount(), pathCopy.GetCount());
    for (int i = 0; i < path.GetCount(); ++i)
    {
        EXPECT_FLOAT_EQ(path[i].x, pathCopy[i].x) << i;
        EXPECT_FLOAT_EQ(path[i].z, pathCopy[i].z) << i;
    }
}

} // namespace
