// The game world: the plate record read, written and refused; the sample
// world loaded with plates, drawn at an aspect fit, faded, picked through and
// walked into; the location under a point; the query exclusions.
#include "tests/world/world_frame_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "app/app.h"
#include "core/memory_stream.h"
#include "game/game_object.h"
#include "render/offscreen_target.h"
#include "core/object_writer.h"
#include "platform/window/message_box.h"
#include "scene/object_file.h"
#include "tests/support/back_buffer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_timer.h"
#include "tests/world/world_test_support.h"
#include "world/game_world.h"
#include "world/tile_map.h"

namespace
{

// A plate record from its parts, as the game text holds it.
struct PLATE_RECORD
{
    std::string m_Name;
    float m_Values[5];
    int16_t m_Section;
};

std::vector<uint8_t> MakeRecord(int32_t count, const std::vector<PLATE_RECORD>& plates)
{
    MEMORY_STREAM stream;
    stream.WriteInt(count);
    for (const PLATE_RECORD& p : plates)
    {
        stream.WriteString(p.m_Name.c_str());
        for (float v : p.m_Values)
            stream.WriteFloat(v);
        stream.WriteShort(p.m_Section);
    }
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

bool ReadRecord(GAME_WORLD& world, const std::vector<uint8_t>& bytes)
{
    MEMORY_STREAM stream(bytes.data(), int64_t(bytes.size()));
    return world.ReadBlankingPlates(stream);
}

} // namespace

TEST(GAME_WORLD_PLATES, RecordReadsBackWithFacingAndSignedSection)
{
    GAME_WORLD world;
    ASSERT_TRUE(ReadRecord(world, MakeRecord(2, {{"plate.obj", {1, 2, 3, 1, 0}, -1},
                                                 {std::string(BLANKING_PLATE_NAME_MAX, 'p'), {4, 5, 6, 0, -1}, 7}})));
    ASSERT_EQ(world.GetBlankingPlateCount(), 2);
    const GAME_WORLD_PLATE& a = world.GetBlankingPlate(0);
    EXPECT_EQ(a.m_Name, "plate.obj");
    EXPECT_EQ(a.m_Section, -1);
    EXPECT_FLOAT_EQ(a.m_Position.y, 2.0f);
    // Facing (1, 0, 0): rows (dz, 0, -dx), (0, 1, 0), d.
    EXPECT_FLOAT_EQ(a.m_Orientation.m[0][2], -1.0f);
    EXPECT_FLOAT_EQ(a.m_Orientation.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(a.m_Orientation.m[1][1], 1.0f);
    EXPECT_EQ(world.GetBlankingPlate(1).m_Name.size(), size_t(BLANKING_PLATE_NAME_MAX));
    EXPECT_EQ(a.m_Node, nullptr);
    EXPECT_EQ(a.m_Entry, nullptr);

    // Written and read again: the same record.
    const std::vector<uint8_t> written = world.WriteBlankingPlates();
    GAME_WORLD copy;
    ASSERT_TRUE(ReadRecord(copy, written));
    EXPECT_EQ(copy.WriteBlankingPlates(), written);
}

TEST(GAME_WORLD_PLATES, MalformedRecordsKeepNoPlate)
{
    const PLATE_RECORD good{"plate.obj", {0, 0, 0, 0, 1}, 0};
    std::vector<uint8_t> truncated = MakeRecord(1, {good});
    truncated.pop_back();
    struct CASE
    {
        const char* m_Name;
        std::vector<uint8_t> m_Bytes;
    };
    const CASE cases[] = {
        {"empty", {}},
        {"negative count", MakeRecord(-1, {})},
        // Two billion plates claimed over one plate's bytes: refused before
        // anything is made.
        {"count beyond the bytes", MakeRecord(0x7FFFFFFF, {good})},
        {"second plate missing", MakeRecord(2, {good})},
        {"cut inside the last plate", truncated},
        {"name over the limit", MakeRecord(1, {{std::string(BLANKING_PLATE_NAME_MAX + 1, 'n'), {0, 0, 0, 0, 1}, 0}})},
        {"position not a number", MakeRecord(1, {{"p.obj", {NAN, 0, 0, 0, 1}, 0}})},
    };
    for (const CASE& c : cases)
    {
        GAME_WORLD world;
        EXPECT_FALSE(ReadRecord(world, c.m_Bytes)) << c.m_Name;
        EXPECT_EQ(world.GetBlankingPlateCount(), 0) << c.m_Name;
    }
}

TEST(GAME_WORLD_PLATES, GameTextAttribute)
{
    GAME_WORLD world;
    // No attribute, or an empty one: nothing to read, and that is fine.
    EXPECT_TRUE(world.LoadBlankingPlates(nullptr));
    EXPECT_TRUE(world.LoadBlankingPlates("<OBJECT: Game ><ATTR: Name >G</ATTR></OBJECT>"));
    EXPECT_TRUE(world.LoadBlankingPlates("<OBJECT: Game ><ATTR: BLANKINGPLATES ></ATTR></OBJECT>"));
    EXPECT_EQ(world.GetBlankingPlateCount(), 0);

    auto text = [](const std::vector<uint8_t>& bytes) {
        return "<OBJECT: Game ><ATTR: BLANKINGPLATES >" + EncodeBase64(bytes.data(), bytes.size()) +
               "</ATTR></OBJECT>";
    };
    EXPECT_FALSE(world.LoadBlankingPlates(text(MakeRecord(5, {})).c_str()));
    EXPECT_EQ(world.GetBlankingPlateCount(), 0);
    EXPECT_TRUE(world.LoadBlankingPlates(text(MakeRecord(1, {{"p.obj", {1, 0, 2, 0, 1}, 3}})).c_str()));
    ASSERT_EQ(world.GetBlankingPlateCount(), 1);
    EXPECT_EQ(world.GetBlankingPlate(0).m_Section, 3);

    // Without a world nothing is saved.
    OBJECT_WRITER empty;
    empty.SetTextBuffer(true);
    EXPECT_TRUE(world.SaveBlankingPlates(empty));
    EXPECT_EQ(empty.GetTextBuffer().find(BLANKING_PLATES_ATTRIBUTE), std::string::npos);
}

TEST(GAME_WORLD, LocationIndexFloorsPointsOutsideTheMap)
{
    TILE_MAP map;
    ASSERT_EQ(map.Create(4, 3, 0, 6.0f, false, 0, 0), 1);
    map.SetSources(
        [](int, int, int& w, int& h) {
            w = 2;
            h = 1;
            return true;
        },
        nullptr);
    // Placement 0 over columns 1..2 of row 1.
    ASSERT_EQ(map.PlaceTile(0, 0, 1 * 4 + 1, 0, 2), 1);
    struct CASE
    {
        float m_X, m_Z;
        int m_Expected;
    };
    const CASE cases[] = {
        {-7.0f, 7.0f, 0},    // column 1, row 1
        {-17.9f, 11.9f, 0},  // column 2, row 1
        {-1.0f, 7.0f, -1},   // column 0: a free cell
        {-7.0f, -0.5f, -1},  // half a cell before row 0: outside, not row 0
        {0.5f, 7.0f, -1},    // half a cell before column 0
        {-7.0f, 18.0f, -1},  // past the last row
        {-24.0f, 7.0f, -1},  // past the last column
        {NAN, 7.0f, -1},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(GAME_WORLD::GetLocationIndexAt(map, VECTOR3(c.m_X, 0, c.m_Z)), c.m_Expected)
            << c.m_X << ", " << c.m_Z;
}

TEST(GAME_WORLD, WithoutAWorld)
{
    GAME_WORLD world;
    VECTOR3 a, b;
    EXPECT_FALSE(world.GetPickRay(0.5f, 0.5f, 0, a, b));
    EXPECT_FALSE(world.Render(RECT{0, 0, 100, 100}, 0));
    world.Unload();
    world.Unload();
    EXPECT_FALSE(world.HasWorld());
    // The views are named as the player's.
    EXPECT_EQ(world.GetView(3).m_Name, "Player's View");
    COLLISION_BODY body;
    body.m_BoxMax = VECTOR3(1, 1, 1);
    VECTOR3 position(0, 0, 0);
    EXPECT_FALSE(world.MoveWithCollision(body, position, nullptr, VECTOR3(1, 0, 0), true, true, false, false));
}

namespace
{

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

// The sample world loaded into a game world on a 1024 x 768 device, with a
// plate object in the tiles folder; message boxes are answered and kept.
class GAME_WORLD_SAMPLE_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes += text;
            m_Boxes += "\n";
            return IDOK;
        });
        DestroyGlobalRenderer();
        m_Renderer = CreateGlobalRenderer();
        if (!m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605))
            GTEST_SKIP() << "no graphics device";
        ASSERT_TRUE(WriteSampleTiles(m_Folder.Path().string().c_str()));
        m_Tiles = m_Folder.Path() / GetPaletteKindFolder(PALETTE_TILE);
        std::unique_ptr<SCENE_NODE> plate = MakeColouredBox(VECTOR3(0, 0, 0), VECTOR3(1, 1, 0.1f), 0xFF00FF);
        ASSERT_TRUE(plate);
        ASSERT_TRUE(SaveObjectFileAt(plate.get(), (m_Tiles / "plate.obj").string().c_str()));
        m_Reader = std::make_unique<FILEREADER_FOLDER>(m_Folder.Path().string().c_str());
        m_Source = std::make_unique<FILEREADER_FOLDER>(m_Tiles.string().c_str());
    }
    void TearDown() override
    {
        m_World.Unload();
        ClearQueryExclusions();
        DestroyGlobalRenderer();
        SetMessageBoxHook({});
    }

    bool LoadSample()
    {
        LOG_CAPTURE log;
        const bool loaded = m_World.LoadFromFile(*m_Reader, "Sample.wld", m_Source.get());
        m_Log = log.m_Text;
        return loaded;
    }

    std::vector<uint32_t> Draw(const RECT& rectangle, int view)
    {
        EXPECT_TRUE(m_Renderer->BeginScene(0.02f));
        m_Renderer->ResetViewport();
        m_Renderer->Clear(0);
        m_Drawn = m_World.Render(rectangle, view);
        m_Renderer->EndScene();
        std::vector<uint32_t> pixels = ReadBackBufferPixels(m_Renderer->GetDevice());
        pixels.resize(size_t(WIDTH) * HEIGHT, 0);
        return pixels;
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFFu;
    }

    RENDERER* m_Renderer = nullptr;
    TEMP_FOLDER m_Folder;
    std::filesystem::path m_Tiles;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader, m_Source;
    GAME_WORLD m_World;
    std::string m_Boxes, m_Log;
    bool m_Drawn = false;
};

BLANKING_PLATE MakePlate(const char* name, const VECTOR3& at)
{
    BLANKING_PLATE plate;
    plate.m_Name = name;
    plate.m_Position = at;
    plate.SetFacing(VECTOR3(0, 0, 1));
    plate.m_Section = 0;
    return plate;
}

} // namespace

TEST_F(GAME_WORLD_SAMPLE_TEST, LoadAddsPlatesByFileNameAndUnloadRemovesThem)
{
    // A plate named with a folder outside the dataset opens as the dataset's
    // file of that name; a missing one is reported and passed over.
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 17)));
    m_World.AddBlankingPlate(MakePlate("/somewhere/else/plate.obj", VECTOR3(-9, 0, 1)));
    m_World.AddBlankingPlate(MakePlate("missing.obj", VECTOR3(-9, 0, 5)));
    ASSERT_TRUE(LoadSample()) << m_Log;
    ASSERT_TRUE(m_World.HasWorld());
    EXPECT_EQ(GetCurrentWorld(), m_World.GetWorld());
    EXPECT_NE(m_Boxes.find("GAME_WORLD::Load - failed to load blanking plate missing.obj"), std::string::npos)
        << m_Boxes;
    ASSERT_EQ(m_World.GetBlankingPlateCount(), 3);
    for (int i = 0; i < 2; ++i)
    {
        const GAME_WORLD_PLATE& plate = m_World.GetBlankingPlate(i);
        ASSERT_TRUE(plate.m_Node) << i;
        ASSERT_TRUE(plate.m_Entry) << i;
        EXPECT_TRUE(plate.m_Entry->m_Flags & WORLD_ENTRY_BLANKING_PLATE);
        EXPECT_FLOAT_EQ(plate.m_Node->m_Position.z, plate.m_Position.z);
    }
    EXPECT_FALSE(m_World.GetBlankingPlate(2).m_Entry);
    EXPECT_EQ(m_World.GetWorld()->m_Entries.GetCount(), 2);

    // The views as set up: view 0 at eye height in the first room.
    const GAME_VIEW& view0 = m_World.GetView(0);
    EXPECT_EQ(view0.m_SectionSwitch, 1);
    EXPECT_EQ(m_World.GetView(2).m_SectionSwitch, 0);
    EXPECT_EQ(m_World.GetView(3).m_Camera.m_Mode, CAMERA_MODE_ORTHOGRAPHIC);
    EXPECT_NEAR(view0.m_Camera.m_Position.x, -9.0f, 0.5f);
    EXPECT_GT(view0.m_Camera.m_Position.y, 1.0f);

    // Saved with the world: the record holds all three plates.
    OBJECT_WRITER writer;
    writer.SetTextBuffer(true);
    ASSERT_TRUE(m_World.SaveBlankingPlates(writer));
    const std::string text = "<OBJECT: Game >" + writer.GetTextBuffer() + "</OBJECT>";
    GAME_WORLD read;
    ASSERT_TRUE(read.LoadBlankingPlates(text.c_str()));
    ASSERT_EQ(read.GetBlankingPlateCount(), 3);
    EXPECT_EQ(read.GetBlankingPlate(1).m_Name, "/somewhere/else/plate.obj");
    EXPECT_FLOAT_EQ(read.GetBlankingPlate(2).m_Position.z, 5.0f);

    m_World.Unload();
    EXPECT_FALSE(m_World.HasWorld());
    EXPECT_EQ(m_World.GetBlankingPlateCount(), 0);
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    m_World.Unload();
}

TEST_F(GAME_WORLD_SAMPLE_TEST, AFailedLoadKeepsTheWorldThereWas)
{
    m_Folder.WriteFile("Broken.wld", "not a world");
    EXPECT_FALSE(m_World.LoadFromFile(*m_Reader, "Broken.wld", m_Source.get()));
    EXPECT_FALSE(m_World.LoadFromFile(*m_Reader, "Absent.wld", m_Source.get()));
    EXPECT_FALSE(m_World.HasWorld());
    // Plates of a world that never loaded do not wait for the next one.
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 1)));
    m_World.Unload();
    EXPECT_EQ(m_World.GetBlankingPlateCount(), 0);

    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 17)));
    ASSERT_TRUE(LoadSample()) << m_Log;
    WORLD* first = m_World.GetWorld();
    EXPECT_FALSE(m_World.LoadFromFile(*m_Reader, "Broken.wld", m_Source.get()));
    EXPECT_EQ(m_World.GetWorld(), first);
    EXPECT_EQ(GetCurrentWorld(), first);
    ASSERT_EQ(m_World.GetBlankingPlateCount(), 1);
    EXPECT_TRUE(m_World.GetBlankingPlate(0).m_Entry);

    // A new world replaces it: the plate loaded with the old world goes, one
    // read since stays for the new world.
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-33, 0, 17)));
    ASSERT_TRUE(LoadSample()) << m_Log;
    EXPECT_EQ(GetCurrentWorld(), m_World.GetWorld());
    ASSERT_EQ(m_World.GetBlankingPlateCount(), 1);
    EXPECT_FLOAT_EQ(m_World.GetBlankingPlate(0).m_Position.x, -33.0f);
    EXPECT_TRUE(m_World.GetBlankingPlate(0).m_Entry);
    EXPECT_EQ(m_World.GetWorld()->m_Entries.GetCount(), 1);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, RendersTheViewAtTheGameAspect)
{
    ASSERT_TRUE(LoadSample()) << m_Log;
    // A wide rectangle: the 4:3 view takes 800 x 600 in its middle.
    const RECT wide{0, 0, WIDTH, 600};
    const RECT fitted = m_World.FitToAspect(wide);
    EXPECT_EQ(fitted.left, 112);
    EXPECT_EQ(fitted.right, 912);
    EXPECT_EQ(fitted.bottom - fitted.top, 600);
    std::vector<uint32_t> pixels = Draw(wide, 0);
    ASSERT_TRUE(m_Drawn);
    // View 0 looks along +z through the far doorway; beside it, the wall.
    EXPECT_NE(At(pixels, 300, 300), 0u) << "the room's wall";
    EXPECT_EQ(At(pixels, 50, 300), 0u) << "left of the fitted view";
    EXPECT_EQ(At(pixels, 970, 300), 0u) << "right of the fitted view";

    // A show-all view keeps every section for its own frame only.
    pixels = Draw(RECT{0, 0, WIDTH, HEIGHT}, 2);
    EXPECT_TRUE(m_Drawn);
    EXPECT_EQ(m_World.GetWorld()->m_VisibilityFrozen, 0);

    // Degenerate rectangles and views outside 0..3 draw nothing.
    Draw(RECT{10, 10, 10, 300}, 0);
    EXPECT_FALSE(m_Drawn);
    Draw(wide, 4);
    EXPECT_FALSE(m_Drawn);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, FadeCoversTheViewThenClearsItself)
{
    ASSERT_TRUE(LoadSample()) << m_Log;
    const RECT all{0, 0, WIDTH, HEIGHT};
    const float black[4] = {0, 0, 0, 1};
    TEST_TIMER timer(1000);
    m_World.StartFade(0, black, 200);
    std::vector<uint32_t> pixels = Draw(all, 0);
    EXPECT_TRUE(m_World.IsFading(0));
    EXPECT_EQ(At(pixels, 300, 384), 0u) << "the first frame of the fade is black";
    // Half-way through, the view shows dimmed through the fade; once its
    // time has passed the fade clears itself.
    timer.Advance(100);
    const uint32_t halfWay = At(Draw(all, 0), 300, 384);
    EXPECT_TRUE(m_World.IsFading(0));
    timer.Advance(100);
    const uint32_t shown = At(Draw(all, 0), 300, 384);
    EXPECT_FALSE(m_World.IsFading(0));
    for (int shift : {16, 8, 0})
    {
      const uint32_t dimmed = halfWay >> shift & 0xFF, full = shown >> shift & 0xFF;
      EXPECT_NEAR(double(dimmed), full / 2.0, 2.0 + full * 0.1) << "channel at bit " << shift;
    }
    EXPECT_NE(shown, 0u);

    // The clock starts with the first frame drawn: time spent before it
    // (a game's slow start) does not eat into the fade.
    m_World.StartFade(0, black, 200);
    timer.Advance(300);
    pixels = Draw(all, 0);
    EXPECT_TRUE(m_World.IsFading(0));
    EXPECT_EQ(At(pixels, 300, 384), 0u) << "a fade shows from its start";

    // A fade whose time has passed clears itself without drawing.
    m_World.StartFade(0, black, 0);
    pixels = Draw(all, 0);
    EXPECT_FALSE(m_World.IsFading(0));
    EXPECT_NE(At(pixels, 300, 384), 0u);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, PickRayMeetsTheFloorAhead)
{
    ASSERT_TRUE(LoadSample()) << m_Log;
    VECTOR3 nearPoint, farPoint;
    EXPECT_FALSE(m_World.GetPickRay(0.5f, 0.5f, 1, nearPoint, farPoint));
    ASSERT_TRUE(m_World.GetPickRay(0.5f, 0.5f, 0, nearPoint, farPoint));
    const VECTOR3 eye = m_World.GetView(0).m_Camera.m_Position;
    EXPECT_NEAR(nearPoint.z - eye.z, m_Renderer->GetNearDistance(), 1e-4f);
    EXPECT_NEAR(farPoint.z - eye.z, m_Renderer->GetFarDistance(), 0.5f);

    // Below the middle, the ray meets room A's floor ahead of the eye.
    ASSERT_TRUE(m_World.GetPickRay(0.5f, 0.9f, 0, nearPoint, farPoint));
    VECTOR3 direction = farPoint - nearPoint;
    direction.Normalise();
    VECTOR3 hit = nearPoint + direction * 30.0f;
    float distance = 0;
    ASSERT_TRUE(m_World.GetWorld()->RayTest(nearPoint, hit, distance, 1 | 4, nullptr, nullptr, nullptr));
    EXPECT_NEAR(hit.y, 0.0f, 0.01f);
    EXPECT_GT(hit.z, eye.z + 1.0f);

    // A point right of the middle gives a ray to the right (+x at identity).
    ASSERT_TRUE(m_World.GetPickRay(0.9f, 0.5f, 0, nearPoint, farPoint));
    EXPECT_GT(farPoint.x, eye.x + 1.0f);
    ASSERT_TRUE(m_World.GetPickRay(0.5f, 0.1f, 0, nearPoint, farPoint));
    EXPECT_GT(farPoint.y, eye.y + 1.0f);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, MoveWithCollisionSlidesAlongTheWall)
{
    ASSERT_TRUE(LoadSample()) << m_Log;
    COLLISION_BODY body;
    body.m_BoxMin = VECTOR3(-0.5f, -0.9f, -0.5f);
    body.m_BoxMax = VECTOR3(0.5f, 0.9f, 0.5f);
    const VECTOR3 start(-15, 1.0f, 15);
    // Into room A's far wall (z = 18) beside its doorway and along it:
    // stopped at the wall, carried along x; the slide along it ends free.
    VECTOR3 position = start;
    VECTOR3 contact;
    EXPECT_FALSE(m_World.MoveWithCollision(body, position, &contact, VECTOR3(-13, 1.0f, 21), true, true, false, false));
    EXPECT_LT(position.z, 18.0f - 0.3f);
    EXPECT_GT(position.z, 16.5f);
    EXPECT_GT(position.x, -14.0f) << "slid along the wall";
    // Straight at it, the wall is what stops the body.
    position = start;
    EXPECT_TRUE(m_World.MoveWithCollision(body, position, &contact, VECTOR3(-15, 1.0f, 21), true, true, false, false));
    EXPECT_NEAR(contact.z, 18.0f, 0.05f);
    EXPECT_LT(position.z, 18.0f - 0.3f);
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);

    // A free move gets there, hits nothing and, asked, moves the node.
    SCENE_NODE node;
    body.m_Node = &node;
    position = start;
    EXPECT_FALSE(m_World.MoveWithCollision(body, position, nullptr, VECTOR3(-15, 1.0f, 13), true, true, true, false));
    EXPECT_NEAR(position.z, 13.0f, 1e-3f);
    EXPECT_EQ(node.m_Position.z, position.z);

    // A flat box cannot move: false, the position untouched.
    COLLISION_BODY flat = body;
    flat.m_BoxMax.y = flat.m_BoxMin.y;
    position = start;
    EXPECT_FALSE(m_World.MoveWithCollision(flat, position, nullptr, VECTOR3(-15, 1.0f, 21), true, true, false, false));
    EXPECT_EQ(position.z, start.z);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, ExclusionsFollowTheSolidFlag)
{
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 17)));
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 1)));
    ASSERT_TRUE(LoadSample()) << m_Log;
    WORLD_ENTRY* solid = m_World.GetBlankingPlate(0).m_Entry;
    WORLD_ENTRY* ghost = m_World.GetBlankingPlate(1).m_Entry;
    ASSERT_TRUE(solid && ghost);
    ghost->m_Solid = 0;
    GAME_WORLD::ExcludeOnlyEntry(solid);
    m_World.ExcludeNonSolidEntries();
    EXPECT_TRUE(solid->IsExcludedFromQueries());
    EXPECT_TRUE(ghost->IsExcludedFromQueries());
    GAME_WORLD::ExcludeOnlyEntry(ghost);
    EXPECT_FALSE(solid->IsExcludedFromQueries());
    EXPECT_TRUE(ghost->IsExcludedFromQueries());
    GAME_WORLD::ExcludeOnlyEntry(nullptr);
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
}

TEST_F(GAME_WORLD_SAMPLE_TEST, OffscreenAndDropShadowPassesStillShowTheView)
{
    ASSERT_TRUE(LoadSample()) << m_Log;
    APP app;
    app.GetOptions().AddOption("OffscreenRender", TYPED_VALUE(true));
    app.GetOptions().AddOption("DropShadows", TYPED_VALUE(true));
    GAME_WORLD::ResetRenderOptionCache();
    const std::vector<uint32_t> pixels = Draw(RECT{0, 0, WIDTH, HEIGHT}, 0);
    EXPECT_TRUE(m_Drawn);
    EXPECT_TRUE(GetSharedOffscreenTexture()) << "made on first use";
    EXPECT_NE(At(pixels, 300, 384), 0u) << "the view copied from the offscreen target";
    // The view is drawn through the application too.
    EXPECT_FALSE(RenderGameViewInRect(RECT{0, 0, WIDTH, HEIGHT}, 0)) << "the application's own world is empty";
    SetOffscreenTarget(nullptr, nullptr, false, false);
    ReleaseOffscreenTarget(nullptr, nullptr);
    GAME_WORLD::ResetRenderOptionCache();
}

TEST_F(GAME_WORLD_SAMPLE_TEST, PlatesOfStockShapesComeFromTheInterfaceSource)
{
    // The plate's object is not among the tiles but among the interface's
    // files, as the stock shapes are.
    TEMP_FOLDER stock;
    std::unique_ptr<SCENE_NODE> box = MakeColouredBox(VECTOR3(0, 0, 0), VECTOR3(1, 1, 0.1f), 0x00FF00);
    ASSERT_TRUE(SaveObjectFileAt(box.get(), (stock.Path() / "stockbox.obj").string().c_str()));
    FILEREADER_FOLDER interfaceSource(stock.Path().string().c_str());
    DATASET::HOOKS& hooks = DATASET::GetHooks();
    const auto saved = hooks.m_InterfaceSource;
    hooks.m_InterfaceSource = [&interfaceSource]() -> FILEREADER* { return &interfaceSource; };
    m_World.AddBlankingPlate(MakePlate("stockbox.obj", VECTOR3(-9, 0, 17)));
    const bool loaded = LoadSample();
    hooks.m_InterfaceSource = saved;
    ASSERT_TRUE(loaded) << m_Log;
    EXPECT_TRUE(m_World.GetBlankingPlate(0).m_Entry);
    EXPECT_TRUE(m_Boxes.empty()) << m_Boxes;
}

namespace
{
// A world object of the prop kind, standing for what the interface selects.
class SELECTABLE : public GAME_OBJECT
{
public:
    SELECTABLE() : GAME_OBJECT(nullptr) {}
    int GetKind() const override { return KIND_PROP; }
};
} // namespace

TEST_F(GAME_WORLD_SAMPLE_TEST, TheSelectedObjectPulsesInItsKindColour)
{
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 17)));
    m_World.AddBlankingPlate(MakePlate("plate.obj", VECTOR3(-9, 0, 1)));
    ASSERT_TRUE(LoadSample()) << m_Log;
    APP app;
    auto* selected = new SELECTABLE(); // one reference, released at the end
    WORLD_ENTRY* entry = m_World.GetBlankingPlate(0).m_Entry;
    WORLD_ENTRY* other = m_World.GetBlankingPlate(1).m_Entry;
    ASSERT_TRUE(entry && other);
    entry->m_GameObject = selected;
    app.GetInterface().SetSelectedObject(selected);
    Draw(RECT{0, 0, WIDTH, HEIGHT}, 0);
    const uint32_t colour = entry->m_HighlightColour, kind = GetKindColour(KIND_PROP);
    EXPECT_NE(colour, 0u);
    EXPECT_EQ(colour >> 24, 0u) << "no alpha";
    // Each channel between 0.125 and 0.375 of the kind colour's.
    for (int shift : {16, 8, 0})
    {
        const float k = float((kind >> shift) & 0xFF), c = float((colour >> shift) & 0xFF);
        EXPECT_GE(c, k * 0.125f - 1.0f) << shift;
        EXPECT_LE(c, k * 0.375f + 1.0f) << shift;
    }
    EXPECT_EQ(other->m_HighlightColour, 0u);
    app.GetInterface().SetSelectedObject(nullptr);
    entry->m_GameObject = nullptr;
    selected->Release();
}
