// The display pane and the game page's panel: start-up and its failures, the
// registry of panes, the pages' drawing routines, view fractions (plain,
// letterboxed and of an empty pane), picking entries and objects with the
// owner's last hit, and the turning model preview.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "core/folder_source.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "tests/game/game_test_support.h"
#include "tests/support/back_buffer.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/interface_2d_fixture.h"
#include "tests/world/world_entry_world.h"
#include "ui/display_pane.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// A second screen for panes of their own, beside the game screen.
constexpr int32_t OTHER_SCREEN = 400;

std::string Screen(int id, int active, const std::string& dimensions, const std::string& children, int count)
{
    std::string text = "*SCREEN \"S" + std::to_string(id) + "\"\n*ID " + std::to_string(id) + "\n*ACTIVE " +
                       std::to_string(active) + "\n*COLOURKEYED 0\n*MANUALDRAW 0\n*DIMENSIONS " + dimensions + "\n";
    for (const char* key : {"*IMAGE_NORMAL", "*IMAGE_PRESSED", "*IMAGE_MOUSEOVER", "*SAMPLE_PRESS", "*SAMPLE_RELEASE",
                            "*SAMPLE_MOUSEOVER", "*SAMPLE_MOUSENOTOVER"})
        text += std::string(key) + " \"NONE\"\n";
    return text + "*NUM_CONTROLS 0\n*NUM_SCREENS " + std::to_string(count) + "\n" + children;
}

// The three pages' screens (the game page whole) and a smaller screen.
std::string PaneInterfaceFile(bool withGameScreen = true)
{
    const std::string size =
        "0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " + std::to_string(INTERFACE_TEST_HEIGHT);
    std::string text = "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS " + size + "\n*NUM_SCREENS " +
                       std::string(withGameScreen ? "4" : "2") + "\n" + Screen(151, 1, size, "", 0) +
                       Screen(123, 0, size, "", 0);
    if (withGameScreen)
    {
        GAME_PAGE_ASC_OPTIONS options;
        options.m_Width = INTERFACE_TEST_WIDTH;
        options.m_Height = INTERFACE_TEST_HEIGHT;
        text += GamePageScreenAsc(options) + Screen(OTHER_SCREEN, 1, "40 20 200 140", "", 0);
    }
    return text;
}

// A pane of any screen and start page.
class TEST_PANE : public DISPLAY_PANE
{
public:
    TEST_PANE(INTERFACE_2D* owner, int32_t screen, int startPage)
        : DISPLAY_PANE(owner), m_Screen(screen), m_StartPage(startPage)
    {
    }
    int GetStartPage() override { return m_StartPage; }
    int32_t GetScreenId() const override { return m_Screen; }

private:
    int32_t m_Screen;
    int m_StartPage;
};

class DISPLAY_PANE_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    DISPLAY_PANE_TEST() : INTERFACE_2D_FIXTURE(4, 4) {}
    void TearDown() override
    {
        GAME_WORLD::ExcludeOnlyEntry(nullptr);
        m_Interface.reset();
        m_World.reset();
        m_Node.reset();
        INTERFACE_2D_FIXTURE::TearDown();
    }

    bool Start(const std::string& file = PaneInterfaceFile()) { return INTERFACE_2D_FIXTURE::Start(file); }

    GAME_PLAYING_INTERFACE& Pane() { return m_Interface->GetGamePlayingPane(); }

    // The query room loaded into a game world of the game, with view 0 at
    // `eye` looking along +z, and a solid 1 x 1 x 1 crate standing at
    // (-5, 0, 0) owned by the game.
    void LoadRoom(const VECTOR3& eye)
    {
        m_Files.WriteFile("room.wld", [] {
            const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeQueryTestWorld());
            return std::string(bytes.begin(), bytes.end());
        }());
        m_Game = MakeGame();
        ASSERT_NE(m_Game, nullptr);
        m_World = std::make_unique<GAME_WORLD>();
        m_World->SetGame(m_Game.get());
        FILEREADER_FOLDER reader(m_Files.Path().c_str());
        ASSERT_TRUE(m_World->LoadFromFile(reader, "room.wld", &reader));
        m_Node.reset(MakeMeshNode(MakeBoxMesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), {-5, 0, 0}));
        UpdateTreeWorldTransforms(m_Node.get(), true);
        m_Crate = m_World->GetWorld()->AddObject(m_Node.get(), 0, true);
        ASSERT_NE(m_Crate, nullptr);
        m_Crate->m_GameObject = m_Game.get();
        GAME_VIEW& view = m_World->GetView(0);
        view.m_Camera.m_Position = eye;
        view.m_Camera.m_Rotation = MATRIX();
    }

    std::unique_ptr<SCENE_NODE> m_Node;
    OWNED<GAME> m_Game;
    std::unique_ptr<GAME_WORLD> m_World;
    WORLD_ENTRY* m_Crate = nullptr;
};
} // namespace

TEST_F(DISPLAY_PANE_TEST, TheGamePageStartsOnScreen75WithItsPlaceholderAndRoutine)
{
    ASSERT_TRUE(Start()) << (m_Boxes.empty() ? "" : m_Boxes[0]);
    EXPECT_TRUE(m_Boxes.empty());
    GAME_PLAYING_INTERFACE& pane = Pane();
    INTERFACE_ELEMENT* screen = FindElementById(GAME_PLAYING_SCREEN_ID);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(pane.GetDisplayScreen(), screen);
    EXPECT_EQ(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID), &pane);
    EXPECT_EQ(pane.GetPage(), DISPLAY_PANE_PAGE_GAME_VIEW);
    for (int page = 0; page < DISPLAY_PANE_PAGE_COUNT; ++page)
        EXPECT_EQ(pane.GetPageSet().GetPageScreen(page), GAME_PLAYING_SCREEN_ID) << page;
    // "nocando.tga" is not on file: the renderer's blank texture stands in.
    EXPECT_EQ(pane.GetPlaceholderTexture(), g_Renderer->GetBlankTexture());
    EXPECT_TRUE(screen->HasFlags(ELEMENT_MANUALDRAW));
    EXPECT_EQ(screen->GetDataDrawCallback(), &DISPLAY_PANE::DrawGameViewPage);
    const RECT whole = {0, 0, INTERFACE_TEST_WIDTH, INTERFACE_TEST_HEIGHT};
    EXPECT_EQ(Show(pane.GetPaneRect()), Show(whole));

    // The start-up's layout fitted the rectangles to 4:3 (no game).
    EXPECT_EQ(Show(pane.GetAspectRect()), Show(whole));
    EXPECT_EQ(Show(pane.GetHudRect()), Show(whole));
    EXPECT_FLOAT_EQ(pane.GetHudScale(), INTERFACE_TEST_WIDTH / 1024.0f);

    // Shutting the interface down gives the placeholder and the crosshairs
    // (none on file) back, and the blank texture (shared with the renderer)
    // survives it.
    TEXTURE* blank = g_Renderer->GetBlankTexture();
    const int references = blank->GetReferenceCount();
    m_Interface->Shutdown();
    EXPECT_EQ(pane.GetPlaceholderTexture(), nullptr);
    EXPECT_EQ(blank->GetReferenceCount(), references - 1 - GPI_CROSSHAIR_COUNT);
    EXPECT_EQ(g_Renderer->GetBlankTexture(), blank);
}

TEST_F(DISPLAY_PANE_TEST, WithoutTheGameScreenStartUpFailsNamingTheId)
{
    EXPECT_FALSE(Start(PaneInterfaceFile(false)));
    // The game page's own missing elements come between.
    ASSERT_GE(m_Boxes.size(), 2u);
    EXPECT_EQ(m_Boxes.front(), "DISPLAY_PANE::Initialise - Couldn't locate display screen ID ( 75 )");
    EXPECT_EQ(m_Boxes.back().rfind("INTERFACE_2D::Initialise() : m_GamePlayingInterface.Initialise() failed", 0), 0u)
        << m_Boxes.back();
    EXPECT_EQ(m_Interface->GetRoot(), nullptr);
}

TEST_F(DISPLAY_PANE_TEST, TheRegistryForgetsADestroyedPane)
{
    ASSERT_TRUE(Start());
    {
        // A missing screen is reported but the pane is already registered.
        TEST_PANE missing(m_Interface.get(), 999, DISPLAY_PANE_PAGE_MAP);
        EXPECT_EQ(missing.Initialise(), 0);
        ASSERT_EQ(m_Boxes.size(), 1u);
        EXPECT_EQ(m_Boxes[0], "DISPLAY_PANE::Initialise - Couldn't locate display screen ID ( 999 )");
        EXPECT_EQ(DISPLAY_PANE::FindForScreen(999), &missing);
        EXPECT_EQ(missing.GetPlaceholderTexture(), nullptr);

        TEST_PANE map(m_Interface.get(), OTHER_SCREEN, DISPLAY_PANE_PAGE_MAP);
        EXPECT_EQ(map.Initialise(), 1);
        EXPECT_TRUE(DISPLAY_PANE::IsMapPageForScreen(OTHER_SCREEN));
        EXPECT_FALSE(DISPLAY_PANE::IsMapPageForScreen(GAME_PLAYING_SCREEN_ID));
    }
    // Asking after the panes are gone must not reach them (the sanitizer
    // catches a pane left behind).
    EXPECT_EQ(DISPLAY_PANE::FindForScreen(999), nullptr);
    EXPECT_EQ(DISPLAY_PANE::FindForScreen(OTHER_SCREEN), nullptr);
    EXPECT_FALSE(DISPLAY_PANE::IsMapPageForScreen(OTHER_SCREEN));
    EXPECT_EQ(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID), &Pane());

    // Once the interface goes, so does its game page's entry.
    m_Interface.reset();
    EXPECT_EQ(DISPLAY_PANE::FindForScreen(GAME_PLAYING_SCREEN_ID), nullptr);
}

TEST_F(DISPLAY_PANE_TEST, EachPageInstallsItsRoutineAndASecondStartKeepsThePlaceholder)
{
    ASSERT_TRUE(Start());
    TEST_PANE pane(m_Interface.get(), OTHER_SCREEN, DISPLAY_PANE_PAGE_EMPTY);
    ASSERT_EQ(pane.Initialise(), 1);
    INTERFACE_ELEMENT* screen = FindElementById(OTHER_SCREEN);
    const RECT inside = {40, 20, 200, 140};
    EXPECT_EQ(Show(pane.GetPaneRect()), Show(inside));

    struct CASE
    {
        int m_Page;
        ELEMENT_DRAW_CALLBACK m_Plain;
        ELEMENT_DATA_DRAW_CALLBACK m_WithData;
    };
    const CASE cases[] = {
        {DISPLAY_PANE_PAGE_MAP, &DISPLAY_PANE::DrawMapPage, nullptr},
        {DISPLAY_PANE_PAGE_GAME_VIEW, nullptr, &DISPLAY_PANE::DrawGameViewPage},
        {DISPLAY_PANE_PAGE_OVERVIEW, &DISPLAY_PANE::DrawOverviewPage, nullptr},
        {DISPLAY_PANE_PAGE_EMPTY, nullptr, nullptr},
    };
    for (const CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Page);
        EXPECT_EQ(pane.SetPage(test.m_Page), 1);
        EXPECT_EQ(screen->GetDrawCallback(), test.m_Plain);
        EXPECT_EQ(screen->GetDataDrawCallback(), test.m_WithData);
        EXPECT_EQ(screen->GetDrawData(), nullptr);
        EXPECT_EQ(screen->GetDrawValue(), 0);
    }

    // Moved, then started again: the rectangle follows, the texture stays.
    TEXTURE* placeholder = pane.GetPlaceholderTexture();
    ASSERT_NE(placeholder, nullptr);
    const int references = placeholder->GetReferenceCount();
    screen->SetRect({10, 10, 110, 60});
    ASSERT_EQ(pane.Initialise(), 1);
    EXPECT_EQ(pane.GetPlaceholderTexture(), placeholder);
    EXPECT_EQ(placeholder->GetReferenceCount(), references);
    const RECT moved = {10, 10, 110, 60};
    EXPECT_EQ(Show(pane.GetPaneRect()), Show(moved));
    pane.Shutdown();
    EXPECT_EQ(placeholder->GetReferenceCount(), references - 1);

    // Every page's routine draws (the game view with no world loaded).
    for (int page : {DISPLAY_PANE_PAGE_MAP, DISPLAY_PANE_PAGE_GAME_VIEW, DISPLAY_PANE_PAGE_OVERVIEW})
    {
        pane.SetPage(page);
        ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
        EXPECT_EQ(DrawElement(screen, nullptr, 0, 0, 1), 1) << page;
        g_Renderer->EndScene();
    }
}

TEST_F(DISPLAY_PANE_TEST, ViewFractionsCoverThePaneAndAnEmptyPaneHasNone)
{
    ASSERT_TRUE(Start());
    GAME_PLAYING_INTERFACE& pane = Pane();
    pane.SetPaneRect({100, 50, 500, 350});
    struct CASE
    {
        POINT m_Point;
        float m_X, m_Y;
    };
    const CASE cases[] = {
        {{100, 50}, 0.0f, 0.0f},  {{500, 350}, 1.0f, 1.0f}, {{300, 200}, 0.5f, 0.5f},
        {{0, 50}, -0.25f, 0.0f},  {{700, 500}, 1.5f, 1.5f},
    };
    for (const CASE& test : cases)
    {
        float fx = 9.0f, fy = 9.0f;
        ASSERT_TRUE(pane.ToViewFraction(test.m_Point, fx, fy));
        EXPECT_FLOAT_EQ(fx, test.m_X) << test.m_Point.x;
        EXPECT_FLOAT_EQ(fy, test.m_Y) << test.m_Point.y;
    }

    // No width or no height: no fraction, and the outputs are left alone.
    for (const RECT& empty : {RECT{100, 50, 100, 350}, RECT{100, 50, 500, 50}, RECT{0, 0, 0, 0}})
    {
        pane.SetPaneRect(empty);
        float fx = 9.0f, fy = 9.0f;
        EXPECT_FALSE(pane.ToViewFraction({100, 50}, fx, fy));
        EXPECT_FALSE(pane.ToGameViewFraction({100, 50}, fx, fy));
        EXPECT_EQ(fx, 9.0f);
        EXPECT_EQ(fy, 9.0f);
    }
}

TEST_F(DISPLAY_PANE_TEST, OnTheGamePageFractionsFollowTheLetterboxedPicture)
{
    ASSERT_TRUE(Start());
    m_Game = MakeGame();
    ASSERT_NE(m_Game, nullptr);
    m_Game->GetProperties().Find("Aspect X")->SetValue(TYPED_VALUE(16.0f));
    m_Game->GetProperties().Find("Aspect Y")->SetValue(TYPED_VALUE(9.0f));
    m_World = std::make_unique<GAME_WORLD>();
    m_World->SetGame(m_Game.get());
    GAME_PLAYING_INTERFACE& pane = Pane();
    pane.SetGameWorld(m_World.get());
    EXPECT_EQ(pane.GetGame(), m_Game.get());

    // A 640 x 480 pane shows a 16:9 picture from y = 60 to 420.
    pane.SetPaneRect({0, 0, 640, 480});
    float fx = 0, fy = 0;
    ASSERT_TRUE(pane.ToGameViewFraction({0, 60}, fx, fy));
    EXPECT_FLOAT_EQ(fx, 0.0f);
    EXPECT_FLOAT_EQ(fy, 0.0f);
    ASSERT_TRUE(pane.ToGameViewFraction({640, 420}, fx, fy));
    EXPECT_FLOAT_EQ(fx, 1.0f);
    EXPECT_FLOAT_EQ(fy, 1.0f);
    ASSERT_TRUE(pane.ToGameViewFraction({320, 0}, fx, fy));
    EXPECT_LT(fy, 0.0f);

    // Other pages use the whole pane.
    pane.SetPage(DISPLAY_PANE_PAGE_MAP);
    ASSERT_TRUE(pane.ToGameViewFraction({0, 60}, fx, fy));
    EXPECT_FLOAT_EQ(fy, 60.0f / 480.0f);
    pane.SetPage(DISPLAY_PANE_PAGE_GAME_VIEW);

    // The layout fits to the game: a 1280 x 720 window shows it whole, with
    // the 4:3 HUD centred in it.
    pane.Layout(1280, 720, false);
    const RECT aspect = {0, 0, 1280, 720};
    const RECT hud = {0, -120, 1280, 840};
    EXPECT_EQ(Show(pane.GetAspectRect()), Show(aspect));
    EXPECT_EQ(Show(pane.GetHudRect()), Show(hud));
    const RECT screen = {0, 0, 1280, 720};
    EXPECT_EQ(Show(pane.GetPaneRect()), Show(screen));
}

TEST_F(DISPLAY_PANE_TEST, APickThroughTheGameScreenFindsTheCrateAndItsOwner)
{
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(LoadRoom({-5, 0.5f, -4}));
    GAME_PLAYING_INTERFACE& pane = Pane();
    pane.SetGameWorld(m_World.get());
    ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    ASSERT_EQ(m_Interface->GetGamePlayingInterface(), &pane);

    // The window's centre is the picture's centre: straight ahead, the crate.
    float fx = 0, fy = 0;
    ASSERT_TRUE(pane.ToGameViewFraction({INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT / 2}, fx, fy));
    EXPECT_FLOAT_EQ(fx, 0.5f);
    EXPECT_FLOAT_EQ(fy, 0.5f);
    VECTOR3 point, normal;
    EXPECT_EQ(pane.PickObject(fx, fy, &point, &normal), m_Game.get());
    EXPECT_EQ(m_Interface->GetLastHitEntry(), m_Crate);
    EXPECT_NEAR(point.z, -0.5f, 1e-3f);
    EXPECT_NEAR(point.x, -5.0f, 1e-3f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f);

    // Low in the picture the floor is hit: a point, but no entry.
    ASSERT_TRUE(pane.ToGameViewFraction({INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT - 1}, fx, fy));
    EXPECT_EQ(pane.PickEntry(fx, fy, &point, nullptr), nullptr);
    EXPECT_NEAR(point.y, 0.0f, 1e-3f);
    EXPECT_LT(point.z, -0.5f);
    EXPECT_EQ(m_Interface->GetLastHitEntry(), nullptr);

    // A crate that is not solid lets the click through, and afterwards takes
    // part in the world's other queries again.
    m_Crate->m_Solid = 0;
    EXPECT_EQ(pane.PickEntry(0.5f, 0.5f, nullptr, nullptr), nullptr);
    EXPECT_FALSE(m_Crate->IsExcludedFromQueries());
    EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);
    m_Crate->m_Solid = 1;
    // What the caller excluded before the pick stays excluded.
    m_Crate->ExcludeFromQueries();
    EXPECT_EQ(pane.PickEntry(0.5f, 0.5f, nullptr, nullptr), nullptr);
    EXPECT_TRUE(m_Crate->IsExcludedFromQueries());
    GAME_WORLD::ExcludeOnlyEntry(nullptr);

    // Nothing hit at all: the hit point is the far point of the ray.
    VECTOR3 nearPoint, farPoint;
    ASSERT_TRUE(pane.GetPickRay(0.5f, 0.0f, nearPoint, farPoint));
    EXPECT_EQ(pane.PickEntry(0.5f, 0.0f, &point, nullptr), nullptr);
    EXPECT_NEAR(point.DistanceSquared(farPoint), 0.0f, 1e-3f);

    // On any other page there is no ray: nothing is picked and the last hit
    // is cleared.
    EXPECT_EQ(pane.PickEntry(0.5f, 0.5f, nullptr, nullptr), m_Crate);
    for (int page : {DISPLAY_PANE_PAGE_EMPTY, DISPLAY_PANE_PAGE_MAP, DISPLAY_PANE_PAGE_OVERVIEW})
    {
        pane.SetPage(page);
        m_Interface->SetLastHit(m_Crate, m_Node.get());
        EXPECT_FALSE(pane.GetPickRay(0.5f, 0.5f, nearPoint, farPoint)) << page;
        EXPECT_EQ(pane.PickObject(0.5f, 0.5f, &point, nullptr), nullptr) << page;
        EXPECT_EQ(m_Interface->GetLastHitEntry(), nullptr) << page;
        EXPECT_EQ(m_Interface->GetLastHitNode(), nullptr) << page;
    }
}

TEST_F(DISPLAY_PANE_TEST, TheViewCameraBecomesTheRenderersCamera)
{
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Pane().SelectViewCamera()); // no world
    ASSERT_NO_FATAL_FAILURE(LoadRoom({-5, 0.5f, -4}));
    Pane().SetGameWorld(m_World.get());
    EXPECT_TRUE(Pane().SelectViewCamera());
    EXPECT_EQ(g_Renderer->m_Camera, &m_World->GetView(0).m_Camera);
}

TEST_F(DISPLAY_PANE_TEST, ThePreviewTurnsOnceEveryTwoPiSecondsAndGivesTheModelBack)
{
    // One radian a second, whatever the frames in between.
    struct CASE
    {
        uint32_t m_Milliseconds;
        float m_Angle;
    };
    const CASE cases[] = {{0, 0.0f}, {500, 0.5f}, {1000, 1.0f}, {6000, 6.0f}, {7000, float(7.0 - 2 * std::numbers::pi)},
                          {4000000000u, float(std::fmod(4000000.0, 2 * std::numbers::pi))}};
    for (const CASE& test : cases)
        EXPECT_NEAR(DISPLAY_PANE::GetPreviewAngle(test.m_Milliseconds), test.m_Angle, 1e-4f) << test.m_Milliseconds;

    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(LoadRoom({-5, 0.5f, -4}));
    GAME_PLAYING_INTERFACE& pane = Pane();
    pane.SetGameWorld(m_World.get());
    auto model = MakeGroupNode({3, 4, 5});
    model->m_Rotation.SetRotationX(0.5f);
    const MATRIX rotation = model->m_Rotation;
    model->m_TransformFlags = 0;

    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(pane.DrawModelPreview(model.get(), 0.5f, {0, 0, INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT}));
    // An empty rectangle or pane draws nothing and leaves the model alone.
    EXPECT_FALSE(pane.DrawModelPreview(model.get(), 0.5f, {10, 0, 10, INTERFACE_TEST_HEIGHT}));
    const RECT kept = pane.GetPaneRect();
    pane.SetPaneRect({0, 0, 0, INTERFACE_TEST_HEIGHT});
    EXPECT_FALSE(pane.DrawModelPreview(model.get(), 0.5f, {0, 0, INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT}));
    pane.SetPaneRect(kept);
    EXPECT_FALSE(pane.DrawModelPreview(nullptr, 0.5f, {0, 0, INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT}));
    // No ray on the map page.
    pane.SetPage(DISPLAY_PANE_PAGE_MAP);
    EXPECT_FALSE(pane.DrawModelPreview(model.get(), 0.5f, {0, 0, INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT}));
    g_Renderer->EndScene();

    EXPECT_EQ(model->m_Position, VECTOR3(3, 4, 5));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_FLOAT_EQ(model->m_Rotation.m[row][column], rotation.m[row][column]);
    EXPECT_NE(model->m_TransformFlags & TRANSFORM_CHANGED, 0u);
}

TEST_F(DISPLAY_PANE_TEST, TheGamePageDrawsTheWorldsViewIntoTheGameScreen)
{
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(LoadRoom({-5, 0.5f, -4}));
    m_Game->GetProperties().Find("Aspect X")->SetValue(TYPED_VALUE(16.0f));
    m_Game->GetProperties().Find("Aspect Y")->SetValue(TYPED_VALUE(9.0f));
    Pane().SetGameWorld(m_World.get());
    ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    // A long white fade over view 0 shows where the view was drawn.
    const float white[4] = {1, 1, 1, 1};
    m_World->StartFade(0, white, 1000000);
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    EXPECT_EQ(m_Interface->Draw(), 1);
    g_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    ASSERT_EQ(pixels.size(), size_t(INTERFACE_TEST_WIDTH * INTERFACE_TEST_HEIGHT));
    auto at = [&](int x, int y) { return pixels[size_t(y * INTERFACE_TEST_WIDTH + x)] & 0xFFFFFF; };
    // The 16:9 picture spans y = 30 to 210 of the 320 x 240 screen.
    EXPECT_GT(at(INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT / 2) & 0xFF, 0xF0u);
    EXPECT_GT(at(5, 35) & 0xFF, 0xF0u);
    EXPECT_EQ(at(INTERFACE_TEST_WIDTH / 2, 10), 0u);
    EXPECT_EQ(at(INTERFACE_TEST_WIDTH / 2, INTERFACE_TEST_HEIGHT - 10), 0u);
}
