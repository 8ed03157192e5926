/*
 * Builds small trees of screens and controls and checks how they switch pages, take the mouse,
 * draw and are torn down. A test hangs elements below an INTERFACE_ROOT, then drives them with
 * page calls, simulated mouse frames or draw calls. Results are read from return values, element
 * flags and globals holding the last event, the mouse roles and the id table. Since those globals
 * outlive a test, both fixtures reset them before and after it. The later tests draw through the
 * renderer and compare areas of the pixels read back.
 */
#include "ui/interface_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/d3dx_surface_io.h"
#include "render/texture.h"
#include "tests/render/render_test_fixture.h"

namespace
{
// Puts the process-wide interface state back to a known start. A left button still marked as down
// from an earlier test, for example, would turn the next test's first press into a hold.
void ResetShared()
{
    ClearElementIds();
    ClearElementTimers();
    ResetInterfaceRoles();
    ResetInterfaceEvent();
    SetReverseHitOrder(false);
    SetDrawOnlyDirty(true);
    g_PreviousMouseState = MOUSE_STATE{};
}

// Builds a visible screen and hands its ownership to the parent; the returned pointer is borrowed
// and dies with the tree. Everything is set before the move because the local pointer is empty
// afterwards. The rectangle is relative to the parent.
SCREEN* AddScreen(INTERFACE_ELEMENT& parent, int32_t id, const char* name, RECT rect, uint32_t flags = 0)
{
    auto screen = std::make_unique<SCREEN>();
    screen->SetId(id);
    screen->SetName(name);
    screen->SetRect(rect);
    screen->AddFlags(ELEMENT_VISIBLE | flags);
    return static_cast<SCREEN*>(parent.AddScreen(std::move(screen)));
}

// A control that takes a left press inside its rectangle.
class PRESS_CONTROL : public INTERFACE_ELEMENT
{
public:
    PRESS_CONTROL(int32_t id, RECT rect)
    {
        m_Id = id;
        m_Flags = ELEMENT_BUTTON | ELEMENT_VISIBLE;
        SetRect(rect);
    }
    // Claims the mouse when visible and hit, even on frames without a press, but writes an event
    // only for a left press. Returning null lets the search go on to what lies beneath.
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override
    {
        if (!IsVisible() || !ContainsPoint(x, y))
            return nullptr;
        if (transitions.m_LeftPressed)
            SetInterfaceEvent(MOUSE_LEFT_PRESSED, this);
        return this;
    }
    int Draw(void*, int, int, int) override { return 1; }
};

// The panel records the pages it leaves and enters.
class RECORDING_PANEL : public INTERFACE_PANEL
{
public:
    explicit RECORDING_PANEL(int pages) : INTERFACE_PANEL(pages) {}
    // Both hooks write to one list, so a test can compare the order of leaving and entering and
    // not just that both happened.
    int OnLeavePage(int page) override
    {
        m_Calls.push_back("leave " + std::to_string(page));
        return 1;
    }
    // The result depends on the page so that a test can see SetPage passing it on: page 1 gives
    // 101. Page 0 gives 100, which stays distinct from the 0 of a refused page.
    int OnEnterPage(int page) override
    {
        m_Calls.push_back("enter " + std::to_string(page));
        return 100 + page;
    }
    std::vector<std::string> m_Calls;
};

class INTERFACE_PANEL_TEST : public ::testing::Test
{
protected:
    void SetUp() override { ResetShared(); }
    void TearDown() override { ResetShared(); }

    // One processed frame of the mouse against the last, offered to the
    // root's screens (the event cleared first).
    INTERFACE_ELEMENT* Frame(INTERFACE_ROOT& root, int x, int y, bool left, bool right = false, bool middle = false)
    {
        MOUSE_TRANSITIONS t;
        // A reference, not a copy: the transitions must be worked out before the global is
        // overwritten below, or the new state would be compared with itself and no press, release
        // or move would show.
        const MOUSE_STATE& last = g_PreviousMouseState;
        // A press is down now and up in the last frame, a release the reverse, a hold down in
        // both. A button down for three frames gives pressed, held, held.
        t.m_LeftPressed = left && !last.m_Left;
        t.m_RightPressed = right && !last.m_Right;
        t.m_MiddlePressed = middle && !last.m_Middle;
        t.m_LeftReleased = !left && last.m_Left;
        t.m_RightReleased = !right && last.m_Right;
        t.m_MiddleReleased = !middle && last.m_Middle;
        t.m_LeftHeld = left && last.m_Left;
        t.m_RightHeld = right && last.m_Right;
        t.m_MiddleHeld = middle && last.m_Middle;
        t.m_Moved = x != last.m_X || y != last.m_Y;
        g_PreviousMouseState = MOUSE_STATE{x, y, left, right, middle};
        // Without this, a frame that no element takes would still show the code of an earlier one.
        ResetInterfaceEvent();
        return root.HandleMouse(x, y, t);
    }
};
} // namespace

TEST_F(INTERFACE_PANEL_TEST, PagesShowTheirScreenAndHideTheOthers)
{
    INTERFACE_ROOT root(200, 100);
    SCREEN* first = AddScreen(root, 10, "first", RECT{0, 0, 100, 100});
    SCREEN* second = AddScreen(root, 11, "second", RECT{100, 0, 200, 100});
    RECORDING_PANEL panel(4);
    // Pages 0 and 2 share a screen; page 3 has none.
    ASSERT_EQ(panel.GetPageSet().SetPageScreen(0, 10), 1);
    ASSERT_EQ(panel.GetPageSet().SetPageScreen(1, 11), 1);
    ASSERT_EQ(panel.GetPageSet().SetPageScreen(2, 10), 1);
    EXPECT_EQ(panel.GetPageSet().SetPageScreen(4, 11), 0);
    EXPECT_EQ(panel.GetPageSet().SetPageScreen(-1, 11), 0);

    // The steps run in order on one panel, so the page left is the one entered by the last
    // accepted row. The first row leaves 0, the page a new panel starts on.
    struct STEP
    {
        int m_Page;
        int m_Result;
        bool m_FirstShown, m_SecondShown;
        std::vector<std::string> m_Calls;
    };
    // The third row is the delicate one. Pages 0 and 2 share screen 10, so hiding the screens of
    // the other pages after showing page 2's would hide it again through page 0.
    const STEP steps[] = {
        {1, 101, false, true, {"leave 0", "enter 1"}},
        {1, 101, false, true, {"leave 1", "enter 1"}},  // the page already shown is left and entered again
        {2, 102, true, false, {"leave 1", "enter 2"}},  // the shared screen of page 0 ends up shown
        {0, 100, true, false, {"leave 2", "enter 0"}},
        {3, 103, false, false, {"leave 0", "enter 3"}}, // no screen: every other page's is hidden
        {4, 0, false, false, {}},                       // outside the set: refused, nothing left or entered
        {-1, 0, false, false, {}},
    };
    for (const STEP& step : steps)
    {
        panel.m_Calls.clear();
        EXPECT_EQ(panel.SetPage(step.m_Page), step.m_Result) << step.m_Page;
        EXPECT_EQ(first->IsVisible(), step.m_FirstShown) << step.m_Page;
        EXPECT_EQ(second->IsVisible(), step.m_SecondShown) << step.m_Page;
        EXPECT_EQ(panel.m_Calls, step.m_Calls) << step.m_Page;
    }
    // The last two steps were refused, so page 3 is still current.
    EXPECT_EQ(panel.GetPage(), 3);

    // Showing the current page again shows a screen hidden meanwhile.
    panel.SetPage(1);
    // Hides the screen without the panel knowing. Page 1 still counts as current, so SetPage must
    // not return early for an unchanged page.
    second->Show(0);
    panel.SetPage(1);
    EXPECT_TRUE(second->IsVisible());
    EXPECT_EQ(panel.GetPageSet().GetCurrentScreen(), 11);
}

TEST_F(INTERFACE_PANEL_TEST, ShowPageRefusesPagesOutsideItsArray)
{
    INTERFACE_ROOT root(200, 100);
    SCREEN* first = AddScreen(root, 10, "first", RECT{0, 0, 100, 100});
    PAGE_SET pages(2);
    pages.SetPageScreen(0, 10);
    pages.SetPageScreen(1, 0);
    EXPECT_EQ(pages.ShowPage(0), 10);
    // Values just past either end of the two entries and far outside them. A refusal must leave
    // both the current page and its screen as they were.
    for (int page : {2, 3, 1000, -1, -1000})
    {
        EXPECT_EQ(pages.ShowPage(page), 0) << page;
        EXPECT_EQ(pages.GetPage(), 0) << page;
        EXPECT_TRUE(first->IsVisible()) << page;
        EXPECT_EQ(pages.GetPageScreen(page), 0) << page;
    }
    // The result is 0 as for a refused page, but this page exists and merely has no screen: the
    // current page moves to 1 and screen 10 is hidden. GetPage tells the two cases apart.
    EXPECT_EQ(pages.ShowPage(1), 0);
    EXPECT_EQ(pages.GetPage(), 1);
    EXPECT_FALSE(first->IsVisible());

    // With no entries even index 0 is out of range, and asking for the current screen must cope
    // with there being none.
    PAGE_SET none(0);
    EXPECT_EQ(none.ShowPage(0), 0);
    EXPECT_EQ(none.GetCurrentScreen(), 0);
}

TEST_F(INTERFACE_PANEL_TEST, ScopeElementSearchesBelowItInsteadOfTheTable)
{
    INTERFACE_ROOT root(200, 100);
    SCREEN* scopeA = AddScreen(root, 20, "a", RECT{0, 0, 100, 100});
    SCREEN* scopeB = AddScreen(root, 21, "b", RECT{100, 0, 200, 100});
    SCREEN* inA = AddScreen(*scopeA, 30, "page", RECT{0, 0, 10, 10});
    SCREEN* inB = AddScreen(*scopeB, 30, "page", RECT{0, 0, 10, 10}); // same name: takes the table entry
    // Guards the setup: both screens carry id 30 and the table holds the one added last, so a
    // plain lookup cannot reach inA.
    ASSERT_EQ(FindElementById(30), inB);
    // AddScreen makes screens visible, so both are hidden first; otherwise the checks could not
    // tell which one ShowPage had shown.
    inA->RemoveFlags(ELEMENT_VISIBLE);
    inB->RemoveFlags(ELEMENT_VISIBLE);

    PAGE_SET pages(1);
    pages.SetPageScreen(0, 30);
    pages.ShowPage(0);
    EXPECT_TRUE(inB->IsVisible());
    EXPECT_FALSE(inA->IsVisible());

    inB->RemoveFlags(ELEMENT_VISIBLE);
    // With scope 20 the search runs below scopeA and finds inA, although the table still names
    // inB.
    pages.SetScopeElementId(20);
    EXPECT_EQ(pages.FindScreen(30), inA);
    pages.ShowPage(0);
    EXPECT_TRUE(inA->IsVisible());
    EXPECT_FALSE(inB->IsVisible());

    // A missing scope element finds nothing; the page still becomes current.
    inA->RemoveFlags(ELEMENT_VISIBLE);
    pages.SetScopeElementId(99);
    // The result is the id stored for the page, not proof that a screen was found: 30 comes back
    // while neither screen is shown.
    EXPECT_EQ(pages.ShowPage(0), 30);
    EXPECT_FALSE(inA->IsVisible());
    EXPECT_FALSE(inB->IsVisible());
}

TEST_F(INTERFACE_PANEL_TEST, ScreenReportsPressesClicksReleasesHeldAndDrags)
{
    INTERFACE_ROOT root(200, 100);
    SCREEN* left = AddScreen(root, 1, "left", RECT{0, 0, 100, 100});
    SCREEN* right = AddScreen(root, 2, "right", RECT{100, 0, 200, 100});

    // Press and release on one screen in two frames: pressed, then clicked.
    EXPECT_EQ(Frame(root, 50, 50, true), left);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_PRESSED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 1);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, left);
    EXPECT_TRUE(left->HasFlags(ELEMENT_PRESSED));
    // Held without moving, then held while moving.
    Frame(root, 50, 50, true);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_HELD);
    // Taken off by hand so that the drag below would reveal it if it set the flag again. A left
    // drag leaves the hover off until the release.
    left->RemoveFlags(ELEMENT_HOVER);
    Frame(root, 60, 50, true);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_DRAGGED);
    EXPECT_FALSE(left->HasFlags(ELEMENT_HOVER));
    // The release lands on the screen stored in m_LeftPressed, which makes it a click. The role
    // and the pressed flag are then dropped and the hover comes back.
    EXPECT_EQ(Frame(root, 60, 50, false), left);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_CLICKED);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, left);
    EXPECT_FALSE(left->HasFlags(ELEMENT_PRESSED));
    EXPECT_TRUE(left->HasFlags(ELEMENT_HOVER));

    // Pressed on one screen, released over another: released for the second.
    Frame(root, 50, 50, true);
    EXPECT_EQ(Frame(root, 150, 50, false), right);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_RELEASED);
    // The event names the screen under the pointer, not the pressed one. No click was completed,
    // so the role keeps pointing at the first screen.
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 2);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, left);

    // A plain move: over, hovered.
    g_InterfaceRoles.m_LeftPressed = nullptr;
    Frame(root, 160, 60, false);
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_OVER);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, right);
    EXPECT_TRUE(right->HasFlags(ELEMENT_HOVER));

    // Outside every screen nothing takes the mouse.
    EXPECT_EQ(Frame(root, 200, 50, false), nullptr);
    // Right edges are exclusive: x = 199 is the last column of the second screen and 200 is
    // already outside.
    EXPECT_EQ(g_InterfaceEvent.m_Code, INTERFACE_NO_EVENT);
}

TEST_F(INTERFACE_PANEL_TEST, ScreenReportsTheRightAndMiddleButtonsAlike)
{
    struct CASE
    {
        bool m_Right, m_Middle;
        int32_t m_Pressed, m_Held, m_Dragged, m_Clicked, m_Released;
        // The address of the role, because its value changes during the test and is read again
        // after the press and after the click.
        INTERFACE_ELEMENT** m_Role;
    };
    const CASE cases[] = {
        {true, false, MOUSE_RIGHT_PRESSED, MOUSE_RIGHT_HELD, MOUSE_RIGHT_DRAGGED, MOUSE_RIGHT_CLICKED,
         MOUSE_RIGHT_RELEASED, &g_InterfaceRoles.m_RightPressed},
        {false, true, MOUSE_MIDDLE_PRESSED, MOUSE_MIDDLE_HELD, MOUSE_MIDDLE_DRAGGED, MOUSE_MIDDLE_CLICKED,
         MOUSE_MIDDLE_RELEASED, &g_InterfaceRoles.m_MiddlePressed},
    };
    for (const CASE& c : cases)
    {
        // Both rows reuse ids 1 and 2 and the same mouse globals, so these are reset before the
        // new root is built. The previous row's root was destroyed at the end of its block.
        ResetShared();
        INTERFACE_ROOT root(200, 100);
        SCREEN* left = AddScreen(root, 1, "left", RECT{0, 0, 100, 100});
        SCREEN* right = AddScreen(root, 2, "right", RECT{100, 0, 200, 100});
        Frame(root, 50, 50, false, c.m_Right, c.m_Middle);
        EXPECT_EQ(g_InterfaceEvent.m_Code, c.m_Pressed);
        EXPECT_EQ(*c.m_Role, left);
        EXPECT_TRUE(left->HasFlags(ELEMENT_PRESSED));
        Frame(root, 50, 50, false, c.m_Right, c.m_Middle);
        EXPECT_EQ(g_InterfaceEvent.m_Code, c.m_Held);
        Frame(root, 55, 50, false, c.m_Right, c.m_Middle);
        EXPECT_EQ(g_InterfaceEvent.m_Code, c.m_Dragged);
        EXPECT_TRUE(left->HasFlags(ELEMENT_HOVER)); // only a left drag keeps the hover off
        Frame(root, 55, 50, false);
        EXPECT_EQ(g_InterfaceEvent.m_Code, c.m_Clicked);
        EXPECT_EQ(*c.m_Role, nullptr);
        EXPECT_FALSE(left->HasFlags(ELEMENT_PRESSED));
        Frame(root, 55, 50, false, c.m_Right, c.m_Middle);
        Frame(root, 150, 50, false);
        EXPECT_EQ(g_InterfaceEvent.m_Code, c.m_Released);
        EXPECT_EQ(g_InterfaceEvent.m_ElementId, right->GetId());
    }
}

TEST_F(INTERFACE_PANEL_TEST, PassThroughScreenGivesItsBareAreaToWhatLiesBeneath)
{
    SetReverseHitOrder(true); // as after loading the interface file: the screen added last is on top
    INTERFACE_ROOT root(200, 100);
    SCREEN* base = AddScreen(root, 1, "base", RECT{0, 0, 200, 100});
    INTERFACE_ELEMENT* beneath = base->AddControl(std::make_unique<PRESS_CONTROL>(3, RECT{20, 20, 80, 80}));
    SCREEN* cover = AddScreen(root, 2, "cover", RECT{0, 0, 200, 100}, ELEMENT_PASSTHROUGHMOUSE);
    INTERFACE_ELEMENT* onCover = cover->AddControl(std::make_unique<PRESS_CONTROL>(4, RECT{120, 20, 180, 80}));

    struct CASE
    {
        int m_X, m_Y;
        INTERFACE_ELEMENT* m_Taker;
        int32_t m_Id;
    };
    // The buttons span x 20 to 80 and 120 to 180, both with y 20 to 80, so the point 100, 90
    // misses them.
    const CASE cases[] = {
        {50, 50, beneath, 3},  // bare area of the cover over the button beneath
        {150, 50, onCover, 4}, // the cover's own child
        {100, 90, base, 1},    // bare in both: the screen beneath, which is not pass-through
    };
    for (const CASE& c : cases)
    {
        EXPECT_EQ(Frame(root, c.m_X, c.m_Y, true), c.m_Taker) << c.m_X;
        EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_PRESSED) << c.m_X;
        EXPECT_EQ(g_InterfaceEvent.m_ElementId, c.m_Id) << c.m_X;
        // Lets go so that the next row starts with the button up; otherwise its frame would count
        // as held and raise no press.
        Frame(root, c.m_X, c.m_Y, false);
    }
    EXPECT_FALSE(cover->HasFlags(ELEMENT_PRESSED | ELEMENT_HOVER));

    // Without the flag the cover takes its bare area itself.
    cover->RemoveFlags(ELEMENT_PASSTHROUGHMOUSE);
    EXPECT_EQ(Frame(root, 50, 50, true), cover);
}

namespace
{
std::vector<std::string> g_Drawn;
// Writes name, position and force flag into one string, so a single comparison of the list covers
// drawing order, coordinates and force.
int32_t RecordDraw(INTERFACE_ELEMENT* element, void*, int x, int y, int force)
{
    g_Drawn.push_back(std::string(element->GetName()) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::to_string(force));
    return 1;
}
} // namespace

TEST_F(INTERFACE_PANEL_TEST, ScreensDrawControlsThenScreensAtTheirWindowPosition)
{
    g_Drawn.clear();
    INTERFACE_ROOT root(200, 100);
    root.SetRect(RECT{3, 4, 203, 104});
    SCREEN* outer = AddScreen(root, 1, "outer", RECT{10, 20, 110, 100});
    SCREEN* inner = AddScreen(*outer, 2, "inner", RECT{5, 5, 50, 50});
    // With this flag the callback does the drawing, so the test needs neither images nor a
    // renderer.
    inner->AddFlags(ELEMENT_MANUALDRAW);
    inner->SetDrawCallback(RecordDraw);
    auto control = std::make_unique<PRESS_CONTROL>(3, RECT{0, 0, 5, 5});
    control->SetName("control");
    control->AddFlags(ELEMENT_MANUALDRAW);
    control->SetDrawCallback(RecordDraw);
    // Added after the inner screen but expected first: controls are drawn before child screens
    // whatever the order of adding.
    outer->AddControl(std::move(control));
    SCREEN* hidden = AddScreen(root, 4, "hidden", RECT{0, 0, 10, 10});
    // This child is itself visible and has a callback, so its absence from the list shows that a
    // hidden parent keeps it from drawing.
    AddScreen(*hidden, 5, "under", RECT{0, 0, 10, 10}, ELEMENT_MANUALDRAW)->SetDrawCallback(RecordDraw);
    hidden->RemoveFlags(ELEMENT_VISIBLE);

    EXPECT_EQ(root.DrawScreens(), 0);
    // Both callbacks get the origin of their parent: 3 + 10 = 13 and 4 + 20 = 24. The inner
    // screen's own offset of 5, 5 is not included, so a callback that needs it must add it.
    const std::vector<std::string> expected = {"control 13,24 0", "inner 13,24 0"};
    EXPECT_EQ(g_Drawn, expected);
    EXPECT_FALSE(outer->IsDirty());
    EXPECT_EQ(hidden->Draw(nullptr, 0, 0, 1), 0);
    g_Drawn.clear();
    // Redraw forces the drawing, and positions start from the 0, 0 given here. The root's 3, 4 is
    // therefore missing, which leaves 10, 20.
    EXPECT_EQ(outer->Redraw(nullptr, 0, 0), 1);
    EXPECT_EQ(g_Drawn.front(), "control 10,20 1");
    EXPECT_EQ(root.Draw(nullptr, 0, 0, 1), 1);
}

TEST_F(INTERFACE_PANEL_TEST, RootLifecycle)
{
    g_PreviousMouseState = MOUSE_STATE{5, 6, 1, 1, 1};
    auto root = std::make_unique<INTERFACE_ROOT>(640, 480);
    EXPECT_EQ(g_PreviousMouseState.m_X, 0);
    EXPECT_EQ(g_PreviousMouseState.m_Left, 0);
    EXPECT_STREQ(root->GetName(), "ID_INTERFACE");
    EXPECT_EQ(root->GetFlags(), ELEMENT_VISIBLE);
    EXPECT_EQ(root->GetWidth(), 640);
    EXPECT_EQ(root->CanHaveFocus(), 0);
    EXPECT_FALSE(root->IsInitialised());

    SCREEN* screen = AddScreen(*root, 7, "s", RECT{0, 0, 10, 10});
    SetElementTimer(screen, 1.0f);
    // Not initialised: the teardown leaves the tree.
    EXPECT_EQ(root->DestroyChildren(), 1);
    // DestroyChildren returned 1 although nothing was removed, so its result does not tell whether
    // the children are gone.
    EXPECT_EQ(root->GetScreenCount(), 1u);

    // Choosing a render target is what marks the root as initialised; from here on the teardown
    // removes the children.
    EXPECT_EQ(root->SetRenderTarget(1), 1);
    EXPECT_TRUE(root->IsInitialised());
    // Set by hand as mouse handling might leave it. The teardown must drop it, or it would dangle
    // once the root is deleted.
    g_InterfaceRoles.m_LastMouseTarget = root.get();
    SCREEN* other = AddScreen(*root, 8, "t", RECT{0, 0, 10, 10});
    SetElementTimer(other, 1.0f);
    EXPECT_EQ(root->Teardown(), 1);
    EXPECT_FALSE(root->IsInitialised());
    EXPECT_EQ(root->GetScreenCount(), 0u);
    EXPECT_EQ(GetElementTimerCount(), 0u);
    EXPECT_EQ(g_InterfaceRoles.m_LastMouseTarget, nullptr);
    EXPECT_EQ(FindElementById(7), nullptr);

    // Destroying the root empties the id table, outside entries too.
    PRESS_CONTROL outside(40, RECT{});
    // This control is no child of the root and is still alive at the check, so its entry can
    // vanish only because the root empties the table.
    RegisterElementId(&outside);
    root.reset();
    EXPECT_EQ(FindElementById(40), nullptr);
    EXPECT_EQ(GetHighestElementId(), -1);
}

namespace
{
// Quadrants of a 64 x 64 image: red, blue above; green, white below.
constexpr uint32_t QUADRANT_RED = 0xFF0000, QUADRANT_BLUE = 0x0000FF, QUADRANT_GREEN = 0x00FF00,
                   QUADRANT_WHITE = 0xFFFFFF, BLACK = 0x000000;

class INTERFACE_SCREEN_DRAW_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        ResetShared();
        RENDERER_TEST::SetUp();
    }
    void TearDown() override
    {
        // Must run before the base teardown because the release goes through m_Renderer. The test
        // body has ended by now, so its local root and screens are already gone.
        for (TEXTURE* texture : m_Made)
            m_Renderer->ReleaseTexture(texture);
        RENDERER_TEST::TearDown();
        ResetShared();
    }

    // Makes an opaque image whose four flat colours show which part of it was drawn, cut or
    // stretched. The fixture keeps the texture in m_Made and releases it, so a test must not.
    TEXTURE* Quadrants()
    {
        TEXTURE* texture = m_Renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_MANAGED, 0, 64, 64, 0);
        D3DLOCKED_RECT locked = {};
        EXPECT_TRUE(texture->Lock(0, 0, nullptr, &locked));
        for (int y = 0; y < 64; ++y)
        {
            // Rows are reached through Pitch because Direct3D may pad them beyond 64 * 4 = 256
            // bytes.
            uint8_t* bytes = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
            auto* row = reinterpret_cast<uint32_t*>(bytes);
            for (int x = 0; x < 64; ++x)
                row[x] = 0xFF000000u | (y < 32 ? (x < 32 ? QUADRANT_RED : QUADRANT_BLUE)
                                              : (x < 32 ? QUADRANT_GREEN : QUADRANT_WHITE));
        }
        texture->Unlock(0, 0);
        m_Made.push_back(texture);
        return texture;
    }

    // Most pixels of the rectangle near the colour (edges spared a pixel).
    static void ExpectArea(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom, uint32_t rgb,
                           const char* what)
    {
        // The rectangle is half-open. For 10, 10 to 42, 42 the inset leaves 30 * 30 = 900 pixels,
        // of which 855 must match. To check right up to an edge, a caller passes a bound one pixel
        // further out, such as 159 to begin at column 160.
        const int l = left + 1, t = top + 1, r = right - 1, b = bottom - 1;
        EXPECT_GE(CountNear(pixels, l, t, r, b, rgb, 10), Area(l, t, r, b) * 95 / 100)
            << what << " " << left << "," << top << "-" << right << "," << bottom;
    }

    // The screens of the root drawn over black into the back buffer.
    std::vector<uint32_t> DrawFrame(INTERFACE_ROOT& root)
    {
        // Starting from black, an area the screens skip stays black. The scene must be ended
        // before the pixels are read. They come from the back buffer even when the device draws
        // elsewhere, which the render target test uses.
        m_Renderer->m_ClearColour = 0xFF000000;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        EXPECT_TRUE(m_Renderer->Clear(0));
        root.DrawScreens();
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }

    std::vector<TEXTURE*> m_Made;
};
} // namespace

TEST_F(INTERFACE_SCREEN_DRAW_TEST, TiledScreenRepeatsTheImageCutNotScaled)
{
    TEXTURE* image = Quadrants();
    INTERFACE_ROOT root(WIDTH, HEIGHT);
    ASSERT_EQ(root.SetRenderTarget(1), 1);
    // 150 x 100 at (10, 10): six copies, the right column 22 wide, the bottom row 36 high.
    SCREEN* tiled = AddScreen(root, 1, "tiled", RECT{10, 10, 160, 110}, ELEMENT_TILED);
    tiled->SetImage(image);
    // The fixture holds one reference from the creation, the screen the other.
    EXPECT_EQ(image->GetReferenceCount(), 2);
    // A pass-through screen draws as any other: the image stretched over 128 x 100.
    SCREEN* stretched = AddScreen(root, 2, "stretched", RECT{170, 10, 298, 110}, ELEMENT_PASSTHROUGHMOUSE);
    stretched->SetImage(image);
    // A hidden screen over everything draws nothing.
    SCREEN* hidden = AddScreen(root, 3, "hidden", RECT{0, 0, WIDTH, HEIGHT});
    hidden->SetImage(image);
    hidden->RemoveFlags(ELEMENT_VISIBLE);

    const std::vector<uint32_t> pixels = DrawFrame(root);
    ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 2; ++row)
        {
            const int left = 10 + column * 64, top = 10 + row * 64;
            // What is left for the last column is 150 - 2 * 64 = 22 and for the last row 100 - 64
            // = 36. A column of 22 does not reach the right half of the image, hence the tests
            // against 32 below.
            const int width = column == 2 ? 22 : 64, height = row == 1 ? 36 : 64;
            ExpectArea(pixels, left, top, left + std::min(32, width), top + std::min(32, height), QUADRANT_RED, "red");
            if (width > 32)
                ExpectArea(pixels, left + 32, top, left + width, top + std::min(32, height), QUADRANT_BLUE, "blue");
            // In the second row 36 - 32 = 4 lines of green remain. The inset leaves two of them,
            // in the first column 30 * 2 = 60 pixels with 57 required.
            if (height > 32)
                ExpectArea(pixels, left, top + 32, left + std::min(32, width), top + height, QUADRANT_GREEN, "green");
            if (width > 32 && height > 32)
                ExpectArea(pixels, left + 32, top + 32, left + width, top + height, QUADRANT_WHITE, "white");
        }
    // Nothing beyond the screen's right and bottom edges.
    ExpectArea(pixels, 159, 0, 170, 120, BLACK, "right of the tiles");
    ExpectArea(pixels, 0, 109, 170, HEIGHT, BLACK, "below the tiles");
    // Stretched: quadrant edges at half the screen's size.
    ExpectArea(pixels, 170, 10, 234, 60, QUADRANT_RED, "stretched red");
    ExpectArea(pixels, 234, 10, 298, 60, QUADRANT_BLUE, "stretched blue");
    ExpectArea(pixels, 170, 60, 234, 110, QUADRANT_GREEN, "stretched green");
    ExpectArea(pixels, 234, 60, 298, 110, QUADRANT_WHITE, "stretched white");
    ExpectArea(pixels, 297, 0, WIDTH, HEIGHT, BLACK, "right of the stretched screen");
}

TEST_F(INTERFACE_SCREEN_DRAW_TEST, DrawOnlyDirtySkipsCleanScreensUnlessForced)
{
    TEXTURE* image = Quadrants();
    INTERFACE_ROOT root(WIDTH, HEIGHT);
    root.SetRenderTarget(1);
    SCREEN* screen = AddScreen(root, 1, "s", RECT{0, 0, 64, 64});
    screen->SetImage(image);
    screen->SetImage(image); // the same image keeps one reference
    EXPECT_EQ(image->GetReferenceCount(), 2);

    struct CASE
    {
        bool m_OnlyDirty, m_Dirty;
        uint32_t m_Seen;
    };
    // The middle row is the skip: the screen is clean and clean screens are left out, so the
    // cleared black stays. The last row draws the clean screen because the mode is off.
    const CASE cases[] = {{true, true, QUADRANT_RED}, {true, false, BLACK}, {false, false, QUADRANT_RED}};
    for (const CASE& c : cases)
    {
        // The last row leaves this global at false; ResetShared in TearDown sets it back to true.
        SetDrawOnlyDirty(c.m_OnlyDirty);
        if (c.m_Dirty)
            screen->Invalidate();
        else
            screen->ClearDirty();
        const std::vector<uint32_t> pixels = DrawFrame(root);
        ExpectArea(pixels, 0, 0, 32, 32, c.m_Seen, c.m_OnlyDirty ? "only dirty" : "all");
        EXPECT_FALSE(screen->IsDirty());
    }
    screen->SetImage(nullptr);
    EXPECT_EQ(image->GetReferenceCount(), 1);
}

TEST_F(INTERFACE_SCREEN_DRAW_TEST, RenderTargetIsTheBackBufferOrATextureOfTheRootsSize)
{
    TEXTURE* image = Quadrants();
    INTERFACE_ROOT root(WIDTH, HEIGHT);
    SCREEN* screen = AddScreen(root, 1, "s", RECT{20, 20, 84, 84});
    screen->SetImage(image);

    // The back buffer: no texture of the root's own.
    ASSERT_EQ(root.SetRenderTarget(1), 1);
    EXPECT_TRUE(root.DrawsToBackBuffer());
    EXPECT_TRUE(root.IsInitialised());
    EXPECT_EQ(root.GetRenderTarget(), nullptr);
    // This surface comes with a reference that the caller releases, whereas the pointer from
    // GetBackBufferSurface is used here without a release.
    IDirect3DSurface9* surface = root.GetRenderTargetSurface();
    EXPECT_EQ(surface, m_Renderer->GetBackBufferSurface());
    if (surface)
        surface->Release();

    // A render-target texture of the root's size, drawn into and read back.
    ASSERT_EQ(root.SetRenderTarget(0), 1);
    EXPECT_FALSE(root.DrawsToBackBuffer());
    TEXTURE* target = root.GetRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetWidth(), UINT(WIDTH));
    EXPECT_EQ(target->GetHeight(), UINT(HEIGHT));
    D3DSURFACE_DESC description = {};
    ASSERT_TRUE(SUCCEEDED(target->GetTexture()->GetLevelDesc(0, &description)));
    EXPECT_EQ(description.Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(description.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    // Direct3D 9 allows render-target textures in the default pool only.
    EXPECT_EQ(description.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(target->GetTexture()->GetLevelCount(), 1u);

    IDirect3DSurface9* into = root.GetRenderTargetSurface();
    ASSERT_NE(into, nullptr);
    IDirect3DSurface9* backBuffer = m_Renderer->GetBackBufferSurface();
    // DrawFrame draws into the target set on the device, so its clear and its screens land in the
    // texture while the pixels it returns still come from the back buffer.
    ASSERT_TRUE(SUCCEEDED(Device()->SetRenderTarget(0, into)));
    const std::vector<uint32_t> backPixels = DrawFrame(root); // the back buffer stays untouched
    // Puts the back buffer in place again, so the device no longer holds the texture's surface
    // when the root is destroyed.
    Device()->SetRenderTarget(0, backBuffer);
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(D3DXReadSurfaceArgb(into, nullptr, width, height, pixels));
    into->Release();
    ASSERT_EQ(width, uint32_t(WIDTH));
    ExpectArea(pixels, 20, 20, 52, 52, QUADRANT_RED, "target red");
    ExpectArea(pixels, 52, 52, 84, 84, QUADRANT_WHITE, "target white");
    ExpectArea(pixels, 90, 0, WIDTH, HEIGHT, BLACK, "target elsewhere");
    EXPECT_EQ(CountNear(backPixels, 20, 20, 52, 52, QUADRANT_RED, 10), 0);

    // A root without a size cannot have a texture of its own.
    INTERFACE_ROOT empty(0, 0);
    // A refused request returns 0 and leaves no texture behind.
    EXPECT_EQ(empty.SetRenderTarget(0), 0);
    EXPECT_EQ(empty.GetRenderTarget(), nullptr);
}
