#include "world/pathfinder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "core/folder_source.h"
#include "core/memory_stream.h"
#include "platform/window/message_box.h"
#include "tests/support/temp_folder.h"
#include "tests/world/path_graph_fixture.h"
#include "tests/world/sample_room_row.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_test_support.h"
#include "world/tile_world_build.h"

namespace
{

// The plain source with blanking plates per location.
class PLATED_PATH_SOURCE : public PLAIN_PATH_SOURCE
{
public:
    void GetBlankingPlates(int location, std::vector<PATH_BOX>& boxes) const override
    {
        boxes.clear();
        for (const auto& [owner, box] : m_Plates)
            if (owner == location)
                boxes.push_back(box);
    }
    std::vector<std::pair<int, PATH_BOX>> m_Plates;
};

// A floor quad [x0, x1] x [z0, z1] in tile coordinates, rising from y0 at x0
// to y1 at x1, facing up (or down, a ceiling).
void AddQuad(SCENE_RECORD& tile, float x0, float z0, float x1, float z1, float y0 = 0.0f, float y1 = 0.0f,
             bool down = false)
{
    if (tile.m_Brushes.empty())
    {
        auto brush = std::make_unique<BRUSH>();
        brush->m_Material = 0;
        const float box[6] = {x0, std::min(y0, y1), z0, x1, std::max(y0, y1), z1};
        std::copy(box, box + 6, brush->m_Box);
        tile.m_Brushes.push_back(std::move(brush));
    }
    BRUSH& brush = *tile.m_Brushes.back();
    brush.m_Box[0] = std::min(brush.m_Box[0], x0);
    brush.m_Box[1] = std::min({brush.m_Box[1], y0, y1});
    brush.m_Box[2] = std::min(brush.m_Box[2], z0);
    brush.m_Box[3] = std::max(brush.m_Box[3], x1);
    brush.m_Box[4] = std::max({brush.m_Box[4], y0, y1});
    brush.m_Box[5] = std::max(brush.m_Box[5], z1);
    VECTOR3 first[3] = {{x0, y0, z0}, {x0, y0, z1}, {x1, y1, z1}};
    VECTOR3 second[3] = {{x0, y0, z0}, {x1, y1, z1}, {x1, y1, z0}};
    if (down)
    {
        std::swap(first[1], first[2]);
        std::swap(second[1], second[2]);
    }
    const int index = int(brush.m_Faces.size());
    brush.m_Faces.push_back(MakeTestFace(first, index, -1, 0));
    brush.m_Faces.push_back(MakeTestFace(second, index + 1, -1, 0));
}

SCENE_RECORD EmptyTile(unsigned doorways = 0)
{
    return MakeTestTile({.m_Doorways = doorways, .m_Brush = false});
}

// Tiles built into a real world; each section becomes a location whose box is
// the section's, then the sectors are generated.
class PATH_GENERATION_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text ? text : "");
            return 1;
        });
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().string().c_str());
        m_Input.m_Reader = m_Reader.get();
    }
    void TearDown() override { SetMessageBoxHook({}); }

    // The tile at map cell `column` of row 0: tile x maps to world x - 6 column - 3.
    void Place(const SCENE_RECORD& tile, int column)
    {
        const std::string file = "t" + std::to_string(m_Input.m_Palette.size()) + ".til";
        const auto bytes = WriteTestTile(tile);
        m_Folder.WriteFile(file, std::string(bytes.begin(), bytes.end()));
        m_Input.m_Placements.push_back({int(m_Input.m_Palette.size()), column, 0, column + 1, 1, 2});
        m_Input.m_Palette.push_back({file, ""});
    }

    // Builds the world and gives each section a location of its box.
    bool BuildWorld(const PATH_LOCATION_INFO& values = {})
    {
        if (!CompileWorldFromTiles(m_Input, nullptr, m_Result) || !m_Result.m_World)
            return false;
        m_Source.m_Locations.clear();
        for (int s = 0; s < m_Result.m_World->m_Sections.GetCount(); ++s)
        {
            PATH_LOCATION_INFO info = values;
            info.m_Name = "Room " + std::to_string(s);
            info.m_BoxMin = m_Result.m_World->m_Sections[s]->m_BoxMin;
            info.m_BoxMax = m_Result.m_World->m_Sections[s]->m_BoxMax;
            m_Source.m_Locations.push_back(info);
        }
        m_Pathfinder.SetWorld(m_Result.m_World.get());
        m_Pathfinder.SetSource(&m_Source);
        return true;
    }

    bool Generate(const PATH_LOCATION_INFO& values = {})
    {
        return BuildWorld(values) && m_Pathfinder.GenerateSectors();
    }

    PATH_LOCATION& Location(int index) { return *m_Pathfinder.GetLocation(index); }

    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
    TILE_WORLD_INPUT m_Input;
    TILE_WORLD_RESULT m_Result;
    std::vector<std::string> m_Boxes;
    PLATED_PATH_SOURCE m_Source;
    PATHFINDER m_Pathfinder;
};

// Every sector of the location as (x0, z0, x1, z1) relative to its location's minimum.
std::vector<std::array<float, 4>> SectorRectangles(const PATH_LOCATION& location)
{
    std::vector<std::array<float, 4>> out;
    for (const auto& s : location.m_Sectors)
        out.push_back({s->m_X0 - location.m_MinX, s->m_Z0 - location.m_MinZ, s->m_X1 - location.m_MinX,
                       s->m_Z1 - location.m_MinZ});
    return out;
}

} // namespace

TEST_F(PATH_GENERATION_TEST, FlatFloorsBySizeAndValues)
{
    struct CASE
    {
        const char* m_Name;
        float m_Width, m_Depth;
        int32_t m_MaxSector;
        float m_CellHeight;
        size_t m_Sectors;
        float m_SectorWidth, m_SectorDepth;
    };
    const CASE cases[] = {
        {"4 x 2 m floor", 4.0f, 2.0f, 24, 1.65f, 1, 4.0f, 2.0f},
        {"0.2 m wide has no squares", 0.2f, 2.0f, 24, 1.65f, 0, 0, 0},
        {"max sector 0 is 1", 4.0f, 2.0f, 0, 1.65f, 128, 0.25f, 0.25f},
        {"max sector -3 is 1", 1.0f, 0.5f, -3, 1.65f, 8, 0.25f, 0.25f},
        {"max sector 6 cuts 1.5 m squares", 3.0f, 1.5f, 6, 1.65f, 2, 1.5f, 1.5f},
        {"cell height not above the step", 4.0f, 2.0f, 24, 0.2f, 0, 0, 0},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Input = {};
        m_Input.m_Reader = m_Reader.get();
        SCENE_RECORD tile = EmptyTile();
        AddQuad(tile, -1.0f, -1.0f, -1.0f + c.m_Width, -1.0f + c.m_Depth);
        Place(tile, 0);
        PATH_LOCATION_INFO values;
        values.m_MaxSector = c.m_MaxSector;
        values.m_CellHeight = c.m_CellHeight;
        ASSERT_TRUE(Generate(values));
        ASSERT_EQ(m_Pathfinder.GetLocationCount(), 1);
        const PATH_LOCATION& location = Location(0);
        if (c.m_CellHeight > 1.0f)
        {
            EXPECT_FLOAT_EQ(location.m_MaxX - location.m_MinX, c.m_Width);
        }
        ASSERT_EQ(location.m_Sectors.size(), c.m_Sectors);
        for (const auto& sector : location.m_Sectors)
        {
            EXPECT_FLOAT_EQ(sector->GetWidth(), c.m_SectorWidth);
            EXPECT_FLOAT_EQ(sector->GetDepth(), c.m_SectorDepth);
            EXPECT_EQ(sector->m_Flags, PATH_AREA_REFRESHABLE);
            EXPECT_EQ(sector->m_Location, &location);
            // The surface lies 0.01 above the floor, its normal down.
            EXPECT_NEAR(sector->m_Plane.b, -1.0f, 1e-5f);
            const VECTOR3 centre = sector->GetCentrePoint();
            EXPECT_NEAR(centre.y, 0.01f, 1e-4f);
            EXPECT_TRUE(sector->Contains(centre + VECTOR3(0, 0.5f, 0)));
        }
        // Neighbouring sectors are linked in twin pairs along their shared side.
        for (const auto& sector : location.m_Sectors)
            for (const auto& link : sector->m_Links)
            {
                ASSERT_NE(link->m_Twin, nullptr);
                EXPECT_EQ(link->m_Twin->m_Twin, link.get());
                EXPECT_EQ(link->m_Twin->m_Owner, link->m_Other);
                EXPECT_EQ(link->GetDirection(), (link->m_Twin->GetDirection() + 2) & 3);
            }
        EXPECT_TRUE(m_Boxes.empty());
    }
}

TEST_F(PATH_GENERATION_TEST, MaxSectorOneLinksEveryCellToItsNeighbours)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 0.75f, 0.5f); // 3 x 2 cells
    Place(tile, 0);
    PATH_LOCATION_INFO values;
    values.m_MaxSector = 1;
    ASSERT_TRUE(Generate(values));
    const PATH_LOCATION& location = Location(0);
    ASSERT_EQ(location.m_Sectors.size(), 6u);
    // Row by row from -z: the middle cell of the first row touches three cells.
    const PATH_SECTOR& middle = *location.m_Sectors[1];
    EXPECT_FLOAT_EQ(middle.m_X0 - location.m_MinX, 0.25f);
    EXPECT_FLOAT_EQ(middle.m_Z0 - location.m_MinZ, 0.0f);
    ASSERT_EQ(middle.m_Links.size(), 3u);
    // The perimeter walk's order: +x side, then +z, then -x.
    const int directions[3] = {PATH_DIRECTION_PLUS_X, PATH_DIRECTION_PLUS_Z, PATH_DIRECTION_MINUS_X};
    const PATH_SECTOR* others[3] = {location.m_Sectors[2].get(), location.m_Sectors[4].get(),
                                    location.m_Sectors[0].get()};
    for (int k = 0; k < 3; ++k)
    {
        const PATH_SECTOR_LINK& link = *middle.m_Links[size_t(k)];
        EXPECT_EQ(link.m_Flags, directions[k]) << k;
        EXPECT_EQ(link.m_Other, others[k]) << k;
        // The crossing is the owner's own cell.
        EXPECT_FLOAT_EQ(link.m_X0, middle.m_X0) << k;
        EXPECT_FLOAT_EQ(link.m_Z1, middle.m_Z1) << k;
    }
}

TEST_F(PATH_GENERATION_TEST, SlopedCellsNeverMergeWithFlatOnes)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 2.0f, 2.0f);             // flat
    AddQuad(tile, 2.0f, 0.0f, 4.0f, 2.0f, 0.0f, 1.0f); // normal y 0.894
    AddQuad(tile, 4.0f, 0.0f, 5.0f, 2.0f, 1.0f, 3.0f); // normal y 0.447: too steep
    Place(tile, 0);
    ASSERT_TRUE(Generate());
    const PATH_LOCATION& location = Location(0);
    ASSERT_EQ(location.m_Sectors.size(), 2u);
    const PATH_SECTOR& flat = *location.m_Sectors[0];
    const PATH_SECTOR& slope = *location.m_Sectors[1];
    // Equal areas: the one met first in the scan (lower x) is made first.
    EXPECT_FLOAT_EQ(flat.m_X0 - location.m_MinX, 0.0f);
    EXPECT_FLOAT_EQ(flat.m_X1 - location.m_MinX, 2.0f);
    EXPECT_NEAR(flat.m_Plane.b, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(slope.m_X0 - location.m_MinX, 2.0f);
    EXPECT_FLOAT_EQ(slope.m_X1 - location.m_MinX, 4.0f);
    EXPECT_NEAR(slope.m_Plane.b, -2.0f / std::sqrt(5.0f), 5e-3f);
    // Halfway up the slope the surface is 0.5 m high.
    const VECTOR3 centre = slope.GetCentrePoint();
    EXPECT_NEAR(centre.y, 0.5f + 0.01f, 0.01f);
    // One link each way across the crease, one cell deep on the owner's side.
    ASSERT_EQ(flat.m_Links.size(), 1u);
    ASSERT_EQ(slope.m_Links.size(), 1u);
    const PATH_SECTOR_LINK& across = *flat.m_Links[0];
    EXPECT_EQ(across.m_Flags, PATH_DIRECTION_PLUS_X);
    EXPECT_EQ(across.m_Other, &slope);
    EXPECT_EQ(across.m_Twin, slope.m_Links[0].get());
    EXPECT_FLOAT_EQ(across.m_X0 - location.m_MinX, 1.75f);
    EXPECT_FLOAT_EQ(across.m_X1 - location.m_MinX, 2.0f);
    EXPECT_FLOAT_EQ(across.GetDepth(), 2.0f);
    EXPECT_EQ(slope.m_Links[0]->m_Flags, PATH_DIRECTION_MINUS_X);
    EXPECT_FLOAT_EQ(slope.m_Links[0]->m_X0 - location.m_MinX, 2.0f);
}

TEST_F(PATH_GENERATION_TEST, FloorAndShelfAreBothKeptAndPlatesClearOnlyTheFloor)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 4.0f, 4.0f);
    AddQuad(tile, 1.0f, 1.0f, 3.0f, 3.0f, 2.5f, 2.5f);
    Place(tile, 0);
    ASSERT_TRUE(BuildWorld());
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    int floor = 0, shelf = 0;
    float floorArea = 0.0f;
    for (const auto& sector : Location(0).m_Sectors)
    {
        const float y = sector->GetCentrePoint().y;
        if (std::fabs(y - 0.01f) < 1e-3f)
        {
            ++floor;
            floorArea += sector->GetWidth() * sector->GetDepth();
        }
        else if (std::fabs(y - 2.51f) < 1e-3f)
        {
            ++shelf;
            EXPECT_FLOAT_EQ(sector->GetWidth(), 2.0f);
            EXPECT_FLOAT_EQ(sector->GetDepth(), 2.0f);
        }
        else
            ADD_FAILURE() << "a sector at " << y;
    }
    EXPECT_EQ(shelf, 1);
    EXPECT_GE(floor, 1);
    // The shelf stands high enough that the floor under it is free.
    EXPECT_FLOAT_EQ(floorArea, 16.0f);

    // A plate over the whole location clears the floor's cells, not the shelf's.
    const VECTOR3 lo = m_Result.m_World->m_Sections[0]->m_BoxMin, hi = m_Result.m_World->m_Sections[0]->m_BoxMax;
    m_Source.m_Plates = {{0, {lo - VECTOR3(1, 1, 1), hi + VECTOR3(1, 1, 1)}}};
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    ASSERT_EQ(Location(0).m_Sectors.size(), 1u);
    EXPECT_NEAR(Location(0).m_Sectors[0]->GetCentrePoint().y, 2.51f, 1e-3f);

    // A plate over the +x half leaves the -x half; a plate of another
    // location or of absurd size changes nothing here.
    m_Source.m_Plates = {{0, {VECTOR3(lo.x + 2.0f, -1, lo.z - 1), hi + VECTOR3(1, 1, 1)}},
                         {1, {lo - VECTOR3(1, 1, 1), hi + VECTOR3(1, 1, 1)}},
                         {0, {VECTOR3(NAN, 0, 0), VECTOR3(1e30f, 1e30f, 1e30f)}}};
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    floorArea = 0.0f;
    for (const auto& sector : Location(0).m_Sectors)
        if (std::fabs(sector->GetCentrePoint().y - 0.01f) < 1e-3f)
        {
            floorArea += sector->GetWidth() * sector->GetDepth();
            EXPECT_LE(sector->m_X1, lo.x + 2.0f + 1e-5f);
        }
    EXPECT_FLOAT_EQ(floorArea, 8.0f);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(PATH_GENERATION_TEST, LowCeilingLeavesNoRoomToWalk)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 4.0f, 4.0f);
    AddQuad(tile, 0.0f, 0.0f, 2.0f, 4.0f, 1.2f, 1.2f, true);
    Place(tile, 0);
    ASSERT_TRUE(Generate());
    const PATH_LOCATION& location = Location(0);
    ASSERT_FALSE(location.m_Sectors.empty());
    float area = 0.0f;
    for (const auto& sector : location.m_Sectors)
    {
        // The walker's ellipsoid is half a cell wider than the cell.
        EXPECT_GE(sector->m_X0 - location.m_MinX, 2.25f - 1e-4f);
        area += sector->GetWidth() * sector->GetDepth();
    }
    EXPECT_FLOAT_EQ(area, 1.75f * 4.0f);
}

TEST_F(PATH_GENERATION_TEST, SmallRectanglesAreDiscardedByTheirNeighbours)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 3.0f, 3.0f);     // 12 x 12
    AddQuad(tile, 3.0f, 1.5f, 3.25f, 1.75f);   // a 1 x 1 tab on it: one neighbour
    AddQuad(tile, 0.0f, 4.0f, 1.0f, 5.0f);     // isolated 4 x 4
    AddQuad(tile, 2.0f, 4.0f, 3.25f, 4.25f);   // isolated 5 x 1
    AddQuad(tile, 4.0f, 0.0f, 4.25f, 1.0f);    // isolated 1 x 4
    Place(tile, 0);
    ASSERT_TRUE(Generate());
    const PATH_LOCATION& location = Location(0);
    const auto rectangles = SectorRectangles(location);
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_EQ(rectangles[0], (std::array<float, 4>{0.0f, 0.0f, 3.0f, 3.0f}));
    EXPECT_EQ(rectangles[1], (std::array<float, 4>{2.0f, 4.0f, 3.25f, 4.25f}));
    // The big sector has no link to the discarded tab.
    EXPECT_TRUE(location.m_Sectors[0]->m_Links.empty());
    EXPECT_TRUE(location.m_Sectors[1]->m_Links.empty());
}

TEST_F(PATH_GENERATION_TEST, DebugListsAreKeptOnlyWhenAsked)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 1.5f, 1.0f);
    Place(tile, 0);
    PATH_LOCATION_INFO values;
    values.m_MaxSector = 3;
    ASSERT_TRUE(Generate(values));
    for (int list = 0; list < PATH_DEBUG_GENERATION_LISTS; ++list)
        EXPECT_EQ(m_Pathfinder.GetDebugList(list).GetCount(), 0) << list;

    m_Pathfinder.SetRecordingDebug(true);
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    // 7 x 5 grid points with one height each, 6 x 4 cells, 5 x 4 + 6 x 3
    // adjacencies, sectors of 3 x 3, 3 x 3, 3 x 1 and 3 x 1 cells, each with
    // 2 crossings.
    const int expected[PATH_DEBUG_GENERATION_LISTS] = {35 * 2, 24 * 8, 38 * 2, 4 * 8, 8 * 8};
    for (int list = 0; list < PATH_DEBUG_GENERATION_LISTS; ++list)
        EXPECT_EQ(m_Pathfinder.GetDebugList(list).GetCount(), expected[list]) << list;
    // Regeneration starts the lists again.
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    EXPECT_EQ(m_Pathfinder.GetDebugList(PATH_DEBUG_OUTLINES).GetCount(), 32);
    EXPECT_EQ(Location(0).m_Sectors.size(), 4u);
}

TEST_F(PATH_GENERATION_TEST, SkipFlagLeavesTheModelOnce)
{
    SCENE_RECORD tile = EmptyTile();
    AddQuad(tile, 0.0f, 0.0f, 2.0f, 2.0f);
    Place(tile, 0);
    ASSERT_TRUE(Generate());
    m_Source.m_Locations[0].m_MaxSector = 1;
    m_Pathfinder.SetSkipFlag(true);
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    EXPECT_FALSE(m_Pathfinder.GetSkipFlag());
    EXPECT_EQ(Location(0).m_Sectors.size(), 1u);
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    EXPECT_EQ(Location(0).m_Sectors.size(), 64u);
}

TEST_F(PATH_GENERATION_TEST, BrokenLocationsKeepTheirSlotWithoutSectors)
{
    Place(MakeTestTile(), 0);
    Place(MakeTestTile(), 1);
    ASSERT_TRUE(BuildWorld());
    m_Source.m_Locations[0].m_BoxMax.x = NAN;
    m_Source.m_Locations[1].m_Valid = false;
    PATH_LOCATION_INFO huge;
    huge.m_Name = "Huge";
    huge.m_BoxMin = VECTOR3(-9e5f, 0, -9e5f);
    huge.m_BoxMax = VECTOR3(9e5f, 0, 9e5f);
    m_Source.m_Locations.push_back(huge);
    LOG_CAPTURE log;
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    ASSERT_EQ(m_Pathfinder.GetLocationCount(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(Location(k).m_Sectors.empty()) << k;
    EXPECT_TRUE(m_Pathfinder.GetExitLinks().empty());
    EXPECT_NE(log.m_Text.find("Room 0"), std::string::npos);
    EXPECT_NE(log.m_Text.find("Huge"), std::string::npos);
}

TEST_F(PATH_GENERATION_TEST, DoorwaysBecomeTwinExitsWithRoutes)
{
    // Three rooms in a row joined through doorways; the outer doorways lead nowhere.
    for (int column = 0; column < 3; ++column)
        Place(MakeTestTile(), column);
    PATH_LOCATION_INFO values;
    values.m_MaxSector = 12; // each room is four 3 m sectors
    ASSERT_TRUE(Generate(values));
    ASSERT_EQ(m_Pathfinder.GetLocationCount(), 3);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(Location(k).m_Sectors.size(), 4u) << k;
    // Room 0 spans x -6..0 and room 1 -12..-6: they meet at x = -6.
    const auto& exits = m_Pathfinder.GetExitLinks();
    ASSERT_EQ(exits.size(), 4u);
    ASSERT_EQ(Location(0).m_Exits.size(), 1u);
    ASSERT_EQ(Location(1).m_Exits.size(), 2u);
    ASSERT_EQ(Location(2).m_Exits.size(), 1u);
    const PATH_EXIT_LINK& out = *Location(0).m_Exits[0];
    const PATH_EXIT_LINK& back = *static_cast<PATH_EXIT_LINK*>(out.m_Twin);
    ASSERT_EQ(back.m_Twin, &out);
    EXPECT_EQ(out.m_OtherLocation, &Location(1));
    EXPECT_EQ(back.m_OtherLocation, &Location(0));
    EXPECT_EQ(out.m_Flags, PATH_LINK_EXIT | PATH_DIRECTION_MINUS_X);
    EXPECT_EQ(back.m_Flags, PATH_LINK_EXIT | PATH_DIRECTION_PLUS_X);
    // Strips one cell deep on either side of x = -6, cut to their common z span.
    EXPECT_FLOAT_EQ(out.m_X0, -6.0f);
    EXPECT_FLOAT_EQ(out.m_X1, -5.75f);
    EXPECT_FLOAT_EQ(back.m_X0, -6.25f);
    EXPECT_FLOAT_EQ(back.m_X1, -6.0f);
    EXPECT_FLOAT_EQ(out.m_Z0, back.m_Z0);
    EXPECT_FLOAT_EQ(out.m_Z1, back.m_Z1);
    // The doorway (z 2..4) lies in the sectors of z 3..6; the owners hold the exits.
    EXPECT_FLOAT_EQ(out.m_Z0, 3.0f);
    EXPECT_FLOAT_EQ(out.m_Z1, 6.0f);
    EXPECT_EQ(out.m_Owner->m_Links.back().get(), &out);
    EXPECT_TRUE(out.m_Other->GetSector()->m_Location == &Location(1));
    for (size_t k = 0; k < exits.size(); ++k)
        EXPECT_EQ(exits[k]->m_RouteIndex, int(k));

    // Every sector knows how far each exit of its room is; the owner's is
    // the straight line, the others go through sector crossings.
    const PATH_LOCATION& middle = Location(1);
    for (const auto& sector : middle.m_Sectors)
        for (int e = 0; e < 2; ++e)
        {
            const PATH_EXIT_LINK* exit = middle.m_Exits[size_t(e)];
            const float straight = PointDistance(sector->GetCentrePoint(), exit->GetCentrePoint());
            const float distance = sector->GetExitDistance(e);
            if (exit->m_Owner == sector.get())
                EXPECT_FLOAT_EQ(distance, straight);
            else
                EXPECT_GE(distance, straight - 1e-4f);
        }

    // The route table: 0 to itself and its twin, and from room 0's exit to
    // room 2 through room 1 once closed.
    ASSERT_EQ(m_Pathfinder.GetRouteCount(), 4);
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            EXPECT_GE(m_Pathfinder.GetRouteDistance(l, m), 0.0f) << l << " " << m;
    EXPECT_EQ(m_Pathfinder.GetRouteDistance(out.m_RouteIndex, out.m_RouteIndex), 0.0f);
    EXPECT_EQ(m_Pathfinder.GetRouteDistance(out.m_RouteIndex, back.m_RouteIndex), 0.0f);
    const PATH_EXIT_LINK* onward = middle.m_Exits[0] == &back ? middle.m_Exits[1] : middle.m_Exits[0];
    const float through = m_Pathfinder.GetRouteDistance(out.m_RouteIndex, onward->m_RouteIndex);
    const PATH_SECTOR* backOwner = back.m_Owner->GetSector();
    EXPECT_FLOAT_EQ(through, backOwner->GetExitDistance(onward->m_ExitIndex));
    // From the middle room's east sector: to its west sector's crossing, then
    // on to the west doorway's crossing.
    EXPECT_NEAR(through, 1.375f + 3.0f, 1e-3f);
    EXPECT_EQ(m_Pathfinder.GetRoute(out.m_RouteIndex, onward->m_RouteIndex)->m_Next, back.m_RouteIndex);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(PATH_GENERATION_TEST, NineExitsOfOneRoomAllGetDistancesAndRoutes)
{
    Place(MakeTestTile(), 0);
    Place(MakeTestTile(), 1);
    ASSERT_TRUE(BuildWorld());
    // Eight more doorways from room 0 into room 1, along the same wall.
    WORLD_SECTION& room = *m_Result.m_World->m_Sections[0];
    const WORLD_PORTAL* joined = nullptr;
    for (const WORLD_PORTAL* portal : room.m_Portals)
        if (portal->m_Beyond == 1)
            joined = portal;
    ASSERT_NE(joined, nullptr);
    for (int k = 0; k < 8; ++k)
    {
        auto copy = std::make_unique<WORLD_PORTAL>(*joined);
        for (VECTOR3& point : copy->m_Points)
            point.z += 0.25f * float(k + 1) - 1.5f;
        room.m_Portals.Append(copy.release());
    }
    m_Source.m_Locations[0].m_MaxSector = 12;
    ASSERT_TRUE(m_Pathfinder.GenerateSectors());
    const PATH_LOCATION& first = Location(0);
    ASSERT_EQ(first.m_Exits.size(), 9u);
    ASSERT_EQ(m_Pathfinder.GetRouteCount(), 10);
    for (const auto& sector : first.m_Sectors)
        for (int e = 0; e < 9; ++e)
            EXPECT_GT(sector->GetExitDistance(e), 0.0f) << e;
    // Only one of them pairs with the single doorway back; routes still reach all.
    int twins = 0;
    for (const PATH_EXIT_LINK* exit : first.m_Exits)
        twins += exit->m_Twin != nullptr;
    EXPECT_EQ(twins, 1);
    for (int l = 0; l < 10; ++l)
        for (int m = 0; m < 10; ++m)
            EXPECT_GE(m_Pathfinder.GetRouteDistance(l, m), 0.0f) << l << " " << m;
}

TEST_F(PATH_GENERATION_TEST, DoorwaysOffTheAxes)
{
    struct CASE
    {
        const char* m_Name;
        VECTOR3 m_Normal; // room 0's doorway, pointing into room 0 (+x)
        bool m_Exit;
        bool m_Logged;
    };
    const CASE cases[] = {
        {"on the axis", VECTOR3(1, 0, 0), true, false},
        {"within the tolerance", VECTOR3(0.9968f, 0, 0.08f), true, false},
        {"slanted: nearest axis", VECTOR3(0.9f, 0.1f, 0.42f), true, true},
        {"lying flat", VECTOR3(0.1f, 0.995f, 0), false, true},
        {"not a number", VECTOR3(NAN, 0, 0), false, false},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Input = {};
        m_Input.m_Reader = m_Reader.get();
        Place(MakeTestTile(), 0);
        Place(MakeTestTile(), 1);
        ASSERT_TRUE(BuildWorld());
        for (WORLD_PORTAL* portal : m_Result.m_World->m_Sections[0]->m_Portals)
            if (portal->m_Beyond == 1)
                portal->m_Plane = PLANE(c.m_Normal.x, c.m_Normal.y, c.m_Normal.z, 0);
        LOG_CAPTURE log;
        ASSERT_TRUE(m_Pathfinder.GenerateSectors());
        ASSERT_EQ(Location(0).m_Exits.size(), c.m_Exit ? 1u : 0u);
        EXPECT_EQ(log.m_Text.find("Location \"Room 0\": a doorway") != std::string::npos, c.m_Logged) << log.m_Text;
        if (!c.m_Exit)
            continue;
        const PATH_EXIT_LINK& exit = *Location(0).m_Exits[0];
        EXPECT_EQ(exit.m_Flags, PATH_LINK_EXIT | PATH_DIRECTION_MINUS_X);
        EXPECT_FLOAT_EQ(exit.GetWidth(), 0.25f);
        ASSERT_NE(exit.m_Twin, nullptr);
    }
}

// The sample's rooms and corridors, two of each in a row, give the sectors,
// links, exits and routes they always have: the whole exported model is
// compared by its length and a hash of its bytes, taken when generation
// still measured every cell and tested every polygon's plane afresh.
TEST_F(PATH_GENERATION_TEST, SampleTilesKeepTheirExportedModel)
{
    PlaceSampleRoomRow(m_Folder, m_Input, 2, 2);
    ASSERT_TRUE(Generate());
    ASSERT_EQ(m_Pathfinder.GetLocationCount(), 4);
    MEMORY_STREAM stream;
    ASSERT_TRUE(m_Pathfinder.ExportSectors(stream));
    uint64_t hash = 14695981039346656037ull;
    for (int64_t i = 0; i < stream.GetSize(); ++i)
        hash = (hash ^ uint8_t(stream.GetBuffer()[i])) * 1099511628211ull;
    EXPECT_EQ(stream.GetSize(), 4056);
    EXPECT_EQ(hash, 9776946884757216397ull);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST(PATH_ROUTE_TABLE_TEST, ClosureFindsShorterChainsAndKeepsTheFirstStep)
{
    PATHFINDER pathfinder;
    ASSERT_TRUE(pathfinder.AllocateRouteTable(4));
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
        {
            pathfinder.GetRoute(l, m)->m_Next = m;
            pathfinder.GetRoute(l, m)->m_Distance = l == m ? 0.0f : -1.0f;
        }
    // 0 -> 1 -> 2 -> 3, and a long direct 0 -> 3.
    pathfinder.GetRoute(0, 1)->m_Distance = 1.0f;
    pathfinder.GetRoute(1, 2)->m_Distance = 2.0f;
    pathfinder.GetRoute(2, 3)->m_Distance = 3.0f;
    pathfinder.GetRoute(0, 3)->m_Distance = 10.0f;
    pathfinder.CloseRouteTable();
    EXPECT_FLOAT_EQ(pathfinder.GetRouteDistance(0, 2), 3.0f);
    EXPECT_EQ(pathfinder.GetRoute(0, 2)->m_Next, 1);
    EXPECT_FLOAT_EQ(pathfinder.GetRouteDistance(0, 3), 6.0f);
    EXPECT_EQ(pathfinder.GetRoute(0, 3)->m_Next, 1);
    EXPECT_FLOAT_EQ(pathfinder.GetRouteDistance(1, 3), 5.0f);
    EXPECT_EQ(pathfinder.GetRoute(1, 3)->m_Next, 2);
    // Nothing leads back.
    EXPECT_EQ(pathfinder.GetRouteDistance(3, 0), -1.0f);
    EXPECT_EQ(pathfinder.GetRouteDistance(2, 1), -1.0f);
}
