/*
 * Checks the element base class: the id table, timers, mouse roles, tree searches, geometry,
 * invalidation, the choice of draw function and copying. A probe subclass counts the calls that
 * reach it, and two helpers hang probes into small trees whose parents own them. Adding an element
 * to a parent enters its id in a table shared by the program, and deleting the element takes it
 * out again; a root built on the stack is not entered by itself. Because table, timers, roles,
 * event and two switches are shared, the fixture resets them around each test.
 */
#include "ui/interface_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/texture.h"

namespace
{
// A plain element of a chosen kind that records what reaches it.
class PROBE_ELEMENT : public INTERFACE_ELEMENT
{
public:
    // The id is set before SetName, since SetName replaces it when the name is one of the reserved
    // scroll bar names. A kind of 0 makes an element that is neither a screen nor a control.
    explicit PROBE_ELEMENT(int32_t id = ELEMENT_NO_ID, const char* name = nullptr, uint32_t kind = ELEMENT_BUTTON)
    {
        m_Id = id;
        m_Flags = kind | ELEMENT_VISIBLE;
        SetName(name);
    }
    // The rectangle is in the parent's coordinates, as are those of other elements.
    PROBE_ELEMENT(int32_t id, const char* name, RECT rect, uint32_t kind = ELEMENT_BUTTON)
        : PROBE_ELEMENT(id, name, kind)
    {
        SetRect(rect);
    }

    // A leaf returns itself so that a test can see which child the base class chose; the base
    // version does the choosing.
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override
    {
        // Containers dispatch; leaves take the point.
        if (GetScreenCount() + GetControlCount() > 0)
            return INTERFACE_ELEMENT::HandleMouse(x, y, transitions);
        return IsVisible() && ContainsPoint(x, y) ? this : nullptr;
    }
    int Draw(void*, int, int, int) override
    {
        ++m_Draws;
        // 7 differs from the callbacks' 11 and 12 and from the 0 and 1 that DrawElement returns by
        // itself, so the result tells who drew.
        return 7;
    }
    void OnTimer() override
    {
        // Counted before the handler runs, so the count stands whatever the handler does to the
        // timer list.
        ++m_Timers;
        if (m_OnTimer)
            m_OnTimer(this);
    }

    int m_Draws = 0;
    int m_Timers = 0;
    // A plain function pointer: a lambda assigned to it can capture nothing and must reach other
    // elements through a static.
    void (*m_OnTimer)(PROBE_ELEMENT*) = nullptr;
};

// The parent owns the probe, so the result dangles once the parent or the probe is destroyed.
// Adding may change the id on a clash, so tests read it back with GetId where it matters.
PROBE_ELEMENT* AddProbe(INTERFACE_ELEMENT& parent, int32_t id, const char* name, RECT rect,
                        uint32_t kind = ELEMENT_BUTTON)
{
    return static_cast<PROBE_ELEMENT*>(parent.AddControl(std::make_unique<PROBE_ELEMENT>(id, name, rect, kind)));
}

// Screens and controls are kept and counted apart in a parent, which is why there is a second
// helper.
PROBE_ELEMENT* AddProbeScreen(INTERFACE_ELEMENT& parent, int32_t id, const char* name, RECT rect)
{
    auto screen = std::make_unique<PROBE_ELEMENT>(id, name, rect, ELEMENT_SCREEN);
    return static_cast<PROBE_ELEMENT*>(parent.AddScreen(std::move(screen)));
}

// The shared state of the interface starts clean for every test.
class INTERFACE_ELEMENT_TEST : public ::testing::Test
{
protected:
    // Cleaning before as well as after keeps out what tests of other fixtures in the same program
    // left behind. Elements local to a test body are already destroyed when TearDown runs.
    void SetUp() override { ResetShared(); }
    void TearDown() override { ResetShared(); }
    static void ResetShared()
    {
        ClearElementIds();
        ClearElementTimers();
        ResetInterfaceRoles();
        ResetInterfaceEvent();
        // The two switches need a reset as much as the lists do: the hit test below ends with the
        // reverse order still on.
        SetReverseHitOrder(false);
        SetDrawOnlyDirty(true);
    }
};

// RECT is a plain struct without operator==, so its four fields are compared one by one.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

TEST_F(INTERFACE_ELEMENT_TEST, IdTableRenumbersClashesOfOtherNamesAndTakesOverSameNames)
{
    PROBE_ELEMENT root(0, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    // Empty rectangles will do here, since the id table takes no notice of geometry.
    PROBE_ELEMENT* first = AddProbe(root, 5, "a", RECT{});
    EXPECT_EQ(FindElementById(5), first);
    EXPECT_EQ(GetHighestElementId(), 5);

    // Another name under the same id: renumbered to the table's length.
    PROBE_ELEMENT* other = AddProbe(root, 5, "b", RECT{});
    // Entries 0 to 5 make a length of 6, so the newcomer becomes 6 and the first holder of 5 keeps
    // its place.
    EXPECT_EQ(other->GetId(), 6);
    EXPECT_EQ(FindElementById(5), first);
    EXPECT_EQ(FindElementById(6), other);

    // The same name takes the entry over.
    PROBE_ELEMENT* same = AddProbe(root, 5, "a", RECT{});
    // Taking over affects the table alone: "first" is still a child of the root, but id 5 no
    // longer leads to it.
    EXPECT_EQ(same->GetId(), 5);
    EXPECT_EQ(FindElementById(5), same);

    // Two unnamed elements count as of one name; named and unnamed differ.
    PROBE_ELEMENT* unnamed = AddProbe(root, 9, nullptr, RECT{});
    PROBE_ELEMENT* unnamedToo = AddProbe(root, 9, nullptr, RECT{});
    EXPECT_EQ(unnamedToo->GetId(), 9);
    EXPECT_NE(FindElementById(9), unnamed);
    PROBE_ELEMENT* named = AddProbe(root, 9, "c", RECT{});
    // The table reaches up to 9 at this point, so its length, 10, is the new id.
    EXPECT_EQ(named->GetId(), 10);
}

TEST_F(INTERFACE_ELEMENT_TEST, IdTableTakesIdsUpToTheLimitOnly)
{
    struct CASE
    {
        int32_t m_Id;
        bool m_Found;
    };
    // 32768 is the last id that fits. Negative ids and ids above the limit are left out, among
    // them 0xFF03 (65283), which a scroll bar part gets from its name.
    const CASE cases[] = {{0, true}, {32768, true}, {32769, false}, {-1, false}, {0xFF03, false}, {65535, false}};
    for (const CASE& c : cases)
    {
        ClearElementIds();
        PROBE_ELEMENT element(c.m_Id, "x");
        // The result is 1 even when the id was not entered, so a caller has to look the id up to
        // find out.
        EXPECT_EQ(RegisterElementId(&element), 1) << c.m_Id;
        EXPECT_EQ(FindElementById(c.m_Id), c.m_Found ? &element : nullptr) << c.m_Id;
    }
    // Lookups outside the range give null, whether below zero or above the limit.
    EXPECT_EQ(FindElementById(-5), nullptr);
    EXPECT_EQ(LookupElementId(40000), nullptr);
    ClearElementIds();
    // An empty table reports -1, as 0 is a valid id.
    EXPECT_EQ(GetHighestElementId(), -1);
}

TEST_F(INTERFACE_ELEMENT_TEST, RegisterChildIdsEntersTheSubtreeAgain)
{
    PROBE_ELEMENT root(1, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* screen = AddProbeScreen(root, 2, "s", RECT{});
    PROBE_ELEMENT* inner = AddProbe(*screen, 3, "i", RECT{});
    ClearElementIds();
    EXPECT_EQ(FindElementById(3), nullptr);
    // The walk goes below the direct children: the control inside the screen is entered too.
    EXPECT_EQ(root.RegisterChildIds(), 1);
    EXPECT_EQ(FindElementById(2), screen);
    EXPECT_EQ(FindElementById(3), inner);
    EXPECT_EQ(FindElementById(1), nullptr); // the element itself is not entered
}

TEST_F(INTERFACE_ELEMENT_TEST, ElementDeletedEarlyLeavesTableRolesTimersAndParent)
{
    // Held by pointer so that the whole tree can be destroyed in mid-test.
    auto root = std::make_unique<PROBE_ELEMENT>(1, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* victim = AddProbe(*root, 12, "victim", RECT{0, 0, 10, 10});
    PROBE_ELEMENT* keeper = AddProbe(*root, 13, "keeper", RECT{10, 0, 20, 10});
    // Entered under a second id as well (its id changed after it was entered).
    victim->SetId(20);
    RegisterElementId(victim);
    ASSERT_EQ(FindElementById(12), victim);
    ASSERT_EQ(FindElementById(20), victim);
    // The loop takes the addresses of the roles, so that assigning through them makes the victim
    // hold all seven at once.
    for (INTERFACE_ELEMENT** role :
         {&g_InterfaceRoles.m_Hovered, &g_InterfaceRoles.m_LeftPressed, &g_InterfaceRoles.m_RightPressed,
          &g_InterfaceRoles.m_MiddlePressed, &g_InterfaceRoles.m_Focused, &g_InterfaceRoles.m_Captured,
          &g_InterfaceRoles.m_LastMouseTarget})
        *role = victim;
    SetElementTimer(victim, 0.5f);
    SetElementTimer(keeper, 0.5f);

    // The parent owns the victim, yet it is deleted directly. This works because the destructor
    // takes the element out of its parent's list; otherwise the parent would delete it a second
    // time.
    delete victim;

    EXPECT_EQ(FindElementById(12), nullptr);
    EXPECT_EQ(FindElementById(20), nullptr);
    EXPECT_EQ(FindElementById(13), keeper);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_RightPressed, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_MiddlePressed, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_Captured, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_LastMouseTarget, nullptr);
    EXPECT_EQ(GetElementTimerCount(), 1u);
    ASSERT_EQ(root->GetControlCount(), 1u);
    EXPECT_EQ(root->GetControl(0), keeper);
    // The tree still works without it (a stale pointer would show under ASan).
    EXPECT_EQ(root->FindById(12), nullptr);
    // (5, 5) lay inside the victim. With it gone the root itself is hit.
    EXPECT_EQ(root->HitTest(5, 5), root.get());
    RunElementTimers(1.0f);
    EXPECT_EQ(keeper->m_Timers, 1);

    // A renumbered element deleted early leaves the entry it was renumbered to.
    PROBE_ELEMENT* renumbered = AddProbe(*root, 13, "other", RECT{});
    // The new id is read back, not written as a number, because it depends on how long the table
    // has grown.
    const int32_t newId = renumbered->GetId();
    ASSERT_NE(newId, 13);
    delete renumbered;
    EXPECT_EQ(FindElementById(newId), nullptr);
    // The element asked for 13 but did not hold it. Deletion must clear entries that point at the
    // element, not the entry for the id it once asked for.
    EXPECT_EQ(FindElementById(13), keeper);
    // Destroying the root destroys the keeper with it, and so its table entry and its timer go as
    // well.
    root.reset();
    EXPECT_EQ(FindElementById(13), nullptr);
    EXPECT_EQ(GetElementTimerCount(), 0u);
}

TEST_F(INTERFACE_ELEMENT_TEST, DestroyChildrenEmptiesTheTreeAndDetachChildKeepsTheChild)
{
    PROBE_ELEMENT root(1, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* screen = AddProbeScreen(root, 2, "s", RECT{});
    AddProbe(*screen, 3, "c", RECT{});
    PROBE_ELEMENT* loose = AddProbe(root, 4, "loose", RECT{});
    // Detaching hands ownership to the caller and clears the parent link. A second call finds no
    // such child and returns null.
    std::unique_ptr<INTERFACE_ELEMENT> taken = root.DetachChild(loose);
    ASSERT_EQ(taken.get(), loose);
    EXPECT_EQ(taken->GetParent(), nullptr);
    EXPECT_EQ(root.DetachChild(loose), nullptr);

    EXPECT_EQ(root.DestroyChildren(), 1);
    EXPECT_EQ(root.GetScreenCount(), 0u);
    EXPECT_EQ(root.GetControlCount(), 0u);
    EXPECT_EQ(FindElementById(2), nullptr);
    EXPECT_EQ(FindElementById(3), nullptr);
    // The detached child is outside the root's reach, so it survives and keeps its table entry.
    EXPECT_EQ(FindElementById(4), loose);
}

TEST_F(INTERFACE_ELEMENT_TEST, SetNameGivesScrollBarPartsTheirIds)
{
    struct CASE
    {
        const char* m_Name;
        int32_t m_Id;
    };
    // The match is exact, including case: a trailing space, lower case or a missing last letter
    // leaves the id at 12.
    const CASE cases[] = {{"ID_SCROLLBAR_BUTTON_DECREMENT", 0xFF00},   {"ID_SCROLLBAR_BUTTON_INCREMENT", 0xFF01},
                          {"ID_SCROLLBAR_SCREEN_SCROLLAREA", 0xFF02},  {"ID_SCROLLBAR_BUTTON_THUMB", 0xFF03},
                          {"ID_SCROLLBAR_BUTTON_THUMB ", 12},          {"id_scrollbar_button_thumb", 12},
                          {"ID_SCROLLBAR_BUTTON_THUM", 12}};
    for (const CASE& c : cases)
    {
        PROBE_ELEMENT element(12);
        element.SetName(c.m_Name);
        EXPECT_EQ(element.GetId(), c.m_Id) << c.m_Name;
        // The name is stored as given even where it also set the id.
        EXPECT_STREQ(element.GetName(), c.m_Name);
    }
    PROBE_ELEMENT element(12, "x");
    // Null removes the name, and likewise the tooltip below; the getters then return null, not an
    // empty string.
    element.SetName(nullptr);
    EXPECT_EQ(element.GetName(), nullptr);
    element.SetTooltip("tip");
    EXPECT_STREQ(element.GetTooltip(), "tip");
    element.SetTooltip(nullptr);
    EXPECT_EQ(element.GetTooltip(), nullptr);
}

TEST_F(INTERFACE_ELEMENT_TEST, TimersFireWhenProcessedFrameTimesReachThePeriod)
{
    struct CASE
    {
        float m_Period;
        float m_Frame;
        int m_Frames;
        std::vector<int> m_FiresAt; // frame numbers from 1
    };
    // At 0.25 a frame the first firing comes at 0.75. Had the excess of 0.15 been carried over,
    // the next would come on frame 5, at 1.25; starting afresh it comes on frame 6. At 1.0 a frame
    // the element fires once a frame, however far the period is overshot.
    const CASE cases[] = {
        {0.6f, 0.2f, 7, {3, 6}},
        {0.6f, 0.1f, 13, {6, 12}},
        {0.6f, 0.25f, 6, {3, 6}}, // 0.75 fires; it starts again at 0.6, not carrying the excess
        {0.6f, 1.0f, 3, {1, 2, 3}},
    };
    for (const CASE& c : cases)
    {
        ClearElementTimers();
        PROBE_ELEMENT element;
        SetElementTimer(&element, c.m_Period);
        std::vector<int> fired;
        for (int frame = 1; frame <= c.m_Frames; ++frame)
        {
            // Comparing the count before and after ties a firing to its frame number.
            const int before = element.m_Timers;
            RunElementTimers(c.m_Frame);
            if (element.m_Timers != before)
                fired.push_back(frame);
        }
        EXPECT_EQ(fired, c.m_FiresAt) << c.m_Period << " by " << c.m_Frame;
    }
}

TEST_F(INTERFACE_ELEMENT_TEST, TimerEntriesAreOnePerElementAndSurviveHandlersThatChangeThem)
{
    PROBE_ELEMENT a, b;
    SetElementTimer(&a, 1.0f);
    SetElementTimer(&a, 0.5f); // restarts the one entry
    SetElementTimer(&b, 0.5f);
    EXPECT_EQ(GetElementTimerCount(), 2u);
    // After this step both have 0.2 left of 0.5. Setting a's timer again puts it back to 0.5, so
    // the second 0.3 leaves a with 0.2 while b, at 0.6 in total, fires.
    RunElementTimers(0.3f);
    SetElementTimer(&a, 0.5f); // countdown back to the whole period
    RunElementTimers(0.3f);
    EXPECT_EQ(a.m_Timers, 0);
    EXPECT_EQ(b.m_Timers, 1);
    // A period of zero removes the entry.
    SetElementTimer(&b, 0.0f);
    EXPECT_EQ(GetElementTimerCount(), 1u);

    // A handler that removes its own entry and adds another's.
    static PROBE_ELEMENT* s_Other = nullptr;
    s_Other = &b;
    // The handler changes the timer list while RunElementTimers is still working through it, so
    // the run has to cope with entries going and coming.
    a.m_OnTimer = [](PROBE_ELEMENT* self) {
        RemoveElementTimers(self);
        SetElementTimer(s_Other, 0.1f);
    };
    // b's entry is added during this run but does not fire in it, although 1.0 is longer than its
    // 0.1. That is why b's count is 2, not 3, after the next run.
    RunElementTimers(1.0f);
    EXPECT_EQ(a.m_Timers, 1);
    EXPECT_EQ(GetElementTimerCount(), 1u);
    RunElementTimers(0.1f);
    EXPECT_EQ(b.m_Timers, 2);
    EXPECT_EQ(a.m_Timers, 1);
    // A null element is ignored and adds no entry.
    SetElementTimer(nullptr, 1.0f);
    EXPECT_EQ(GetElementTimerCount(), 1u);
}

TEST_F(INTERFACE_ELEMENT_TEST, HitTestsAskTheTopChildFirstUnderTheReverseSwitch)
{
    PROBE_ELEMENT root(1, "root", RECT{0, 0, 200, 200}, ELEMENT_SCREEN);
    PROBE_ELEMENT* lower = AddProbeScreen(root, 2, "lower", RECT{10, 10, 110, 110});
    PROBE_ELEMENT* upper = AddProbeScreen(root, 3, "upper", RECT{50, 50, 150, 150});
    // In root coordinates the first control covers 10 to 30 and the second 20 to 40 both ways, so
    // (25, 25) falls in both.
    PROBE_ELEMENT* first = AddProbe(*lower, 4, "first", RECT{0, 0, 20, 20});
    PROBE_ELEMENT* second = AddProbe(*lower, 5, "second", RECT{10, 10, 30, 30});
    // Not of a control kind: found by a hit test, never offered the mouse.
    PROBE_ELEMENT* plain = AddProbe(*upper, 6, "plain", RECT{40, 40, 60, 60}, 0);
    const MOUSE_TRANSITIONS none;

    struct CASE
    {
        bool m_Reverse;
        int m_X, m_Y;
        INTERFACE_ELEMENT* m_Hit;
        INTERFACE_ELEMENT* m_Mouse;
    };
    // The two columns part over bare ground: a hit test falls back to the screen or the root
    // itself, while the mouse gets null when no control takes the point.
    const CASE cases[] = {
        {false, 25, 25, first, first},     // overlap of the two controls: the first asked first
        {true, 25, 25, second, second},    // reversed: the last (drawn on top) first
        {false, 60, 60, lower, nullptr},   // the screens overlap: the first screen, bare there
        {true, 60, 60, upper, nullptr},    // reversed: the upper screen
        {true, 95, 95, plain, nullptr},    // a hit test takes any child, the mouse only controls
        {false, 150, 100, &root, nullptr}, // x = right of upper: outside it
        {false, 149, 149, upper, nullptr}, // inside, at the last pixel
        {false, 200, 10, nullptr, nullptr},
        {false, 10, 200, nullptr, nullptr},
    };
    for (const CASE& c : cases)
    {
        SetReverseHitOrder(c.m_Reverse);
        EXPECT_EQ(root.HitTest(c.m_X, c.m_Y), c.m_Hit) << c.m_X << "," << c.m_Y << " reverse " << c.m_Reverse;
        EXPECT_EQ(root.HandleMouse(c.m_X, c.m_Y, none), c.m_Mouse) << c.m_X << "," << c.m_Y;
    }
    // Hidden elements are neither hit nor offered the mouse.
    SetReverseHitOrder(true);
    // With the topmost control hidden, the one beneath gets the point even in reversed order.
    second->RemoveFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(root.HitTest(25, 25), first);
    EXPECT_EQ(root.HandleMouse(25, 25, none), first);
    // Hiding a screen hides its controls from the hit test too, though their own visible flags are
    // still set, so the root is hit.
    lower->RemoveFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(root.HitTest(25, 25), &root);
    root.RemoveFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(root.HitTest(25, 25), nullptr);
}

TEST_F(INTERFACE_ELEMENT_TEST, FitRectKeepsTheAspectCentred)
{
    struct CASE
    {
        RECT m_Given;
        float m_Aspect;
        RECT m_Fitted;
    };
    // The rectangle shrinks in one direction and stays centred. 800 by 480 at 4:3 allows a width
    // of 640, so the spare 160 leaves 80 on either side; 640 by 600 at 2.0 allows a height of 320,
    // so 140 is left above and below.
    const CASE aspectCases[] = {
        {{0, 0, 640, 480}, 4.0f / 3.0f, {0, 0, 640, 480}},
        {{0, 0, 800, 480}, 4.0f / 3.0f, {80, 0, 720, 480}},
        {{0, 0, 640, 600}, 2.0f, {0, 140, 640, 460}},      // too tall for the width: centred vertically
        {{10, 20, 811, 500}, 1.25f, {110, 20, 710, 500}},
        {{0, 0, 100, 51}, 1.0f, {25, 0, 75, 51}},          // an odd width loses a pixel to the halves
        {{0, 0, 0, 480}, 4.0f / 3.0f, {0, 0, 0, 480}},     // empty: unchanged
    };
    for (const CASE& c : aspectCases)
        EXPECT_TRUE(SameRect(FitRectToAspect(c.m_Given, c.m_Aspect), c.m_Fitted)) << c.m_Given.right;
    // Here the width is fixed and the height follows from it around the vertical centre. 800 / 2.0
    // is 400, and around 240 that gives 40 to 440; 100 / 1.0 is 100, and around 25 that gives -25
    // to 75, outside the given rectangle.
    const CASE widthCases[] = {
        {{0, 0, 640, 480}, 4.0f / 3.0f, {0, 0, 640, 480}},
        {{0, 0, 800, 480}, 2.0f, {0, 40, 800, 440}},
        {{0, 0, 100, 51}, 1.0f, {0, -25, 100, 75}},        // keeps the width even when it grows taller
    };
    for (const CASE& c : widthCases)
        EXPECT_TRUE(SameRect(FitRectToWidth(c.m_Given, c.m_Aspect), c.m_Fitted)) << c.m_Given.right;
}

TEST_F(INTERFACE_ELEMENT_TEST, GeometryHelpersWorkThroughTheAncestors)
{
    PROBE_ELEMENT root(1, "root", RECT{5, 7, 405, 307}, ELEMENT_SCREEN);
    PROBE_ELEMENT* screen = AddProbeScreen(root, 2, "s", RECT{10, 20, 210, 120});
    PROBE_ELEMENT* button = AddProbe(*screen, 3, "b", RECT{30, 40, 80, 60});

    // The offsets of the whole chain add up, the root's included: 5 + 10 + 30 = 45 and 7 + 20 + 40
    // = 67.
    const POINT position = button->GetScreenPosition();
    EXPECT_EQ(position.x, 45);
    EXPECT_EQ(position.y, 67);
    EXPECT_TRUE(SameRect(button->GetScreenRect(), RECT{45, 67, 95, 87}));
    const ELEMENT_BOX box = button->GetScreenBox();
    EXPECT_EQ(box.m_X, 45);
    EXPECT_EQ(box.m_Width, 50);
    EXPECT_EQ(box.m_Height, 20);
    // The point in the coordinates of the button's own rectangle (its parent's).
    const POINT local = button->ScreenToLocal(100, 100);
    EXPECT_EQ(local.x, 85);
    EXPECT_EQ(local.y, 73);
    const POINT back = button->LocalToScreen(local.x, local.y);
    EXPECT_EQ(back.x, 100);
    EXPECT_EQ(back.y, 100);

    EXPECT_EQ(button->SetSize(10, 5), 1);
    EXPECT_TRUE(SameRect(button->GetRect(), RECT{30, 40, 40, 45}));

    // ScaleRect rounds half up: 30 * 1.5 = 45, 40 * 0.5 = 20, 10 * 1.5 = 15, 5 * 0.5 = 2.5 -> 3.
    button->ScaleRect(1.5f, 0.5f);
    EXPECT_TRUE(SameRect(button->GetRect(), RECT{45, 20, 60, 23}));
    // Rectangles are relative to their parents, so scaling each one by 2 scales the picture as a
    // whole: the button's 45, 20, 60, 23 become 90, 40, 120, 46.
    root.ScaleTree(2.0f, 2.0f);
    EXPECT_TRUE(SameRect(root.GetRect(), RECT{10, 14, 810, 614}));
    EXPECT_TRUE(SameRect(screen->GetRect(), RECT{20, 40, 420, 240}));
    EXPECT_TRUE(SameRect(button->GetRect(), RECT{90, 40, 120, 46}));

    // Defined rectangles come back; an element without one keeps its own.
    EXPECT_EQ(screen->ApplyDefinedRect(), 0);
    button->SetDefinedRect(RECT{1, 2, 3, 4});
    root.SetDefinedRect(RECT{0, 0, 400, 300});
    // The walk goes on past the screen, which has no defined rectangle, and still restores the
    // button below it.
    EXPECT_EQ(root.RestoreDefinedRect(), 1);
    EXPECT_TRUE(SameRect(root.GetRect(), RECT{0, 0, 400, 300}));
    EXPECT_TRUE(SameRect(screen->GetRect(), RECT{20, 40, 420, 240}));
    EXPECT_TRUE(SameRect(button->GetRect(), RECT{1, 2, 3, 4}));
}

TEST_F(INTERFACE_ELEMENT_TEST, MoveToKeepsInsideTheParentOnRequest)
{
    struct CASE
    {
        RECT m_Start;
        int m_X, m_Y, m_Keep;
        int m_Result;
        RECT m_End;
    };
    // With keep set, a 50 by 40 child in a 200 by 100 parent can go no further than left 150 and
    // top 60, so (180, 90) ends there. For the 250 wide child the right edge decides, giving 200 -
    // 250 = -50.
    const CASE cases[] = {
        {{0, 0, 50, 40}, 30, 20, 0, 1, {30, 20, 80, 60}},
        {{0, 0, 50, 40}, -10, -5, 0, 1, {-10, -5, 40, 35}},
        {{0, 0, 50, 40}, -10, -5, 1, 1, {0, 0, 50, 40}}, // held where it was: no change
        {{5, 5, 55, 45}, -10, -5, 1, 1, {0, 0, 50, 40}},
        {{0, 0, 50, 40}, 180, 90, 1, 1, {150, 60, 200, 100}},
        {{0, 0, 250, 40}, 10, 0, 1, 1, {-50, 0, 200, 40}}, // wider than the parent: flush right, left negative
        {{30, 20, 80, 60}, 30, 20, 0, 0, {30, 20, 80, 60}},
    };
    for (const CASE& c : cases)
    {
        PROBE_ELEMENT parent(1, "p", RECT{0, 0, 200, 100}, ELEMENT_SCREEN);
        PROBE_ELEMENT* child = AddProbe(parent, 2, "c", c.m_Start);
        // Cleared so that a dirty parent below can be put down to the move alone.
        parent.ClearDirty();
        // A move that ends where it began must return 0. This overrides the 1 in the third row,
        // where the position asked for differs but the clamped one does not.
        const int expected = SameRect(c.m_Start, c.m_End) ? 0 : c.m_Result;
        EXPECT_EQ(child->MoveTo(c.m_X, c.m_Y, c.m_Keep), expected) << c.m_X << "," << c.m_Y;
        EXPECT_TRUE(SameRect(child->GetRect(), c.m_End)) << c.m_X << "," << c.m_Y << " -> " << child->GetLeft();
        EXPECT_EQ(parent.IsDirty(), expected == 1);
        // The next pass uses the same ids. Parent and child are still alive here and are destroyed
        // with the table already empty.
        ClearElementIds();
    }
}

TEST_F(INTERFACE_ELEMENT_TEST, SearchesGoDepthFirstScreensBeforeControls)
{
    PROBE_ELEMENT root(1, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* control = AddProbe(root, 7, "item1", RECT{});
    PROBE_ELEMENT* screen = AddProbeScreen(root, 2, "s", RECT{});
    // Id 7 is taken by an element of another name, so this one is renumbered on adding. The checks
    // below therefore ask it for its id instead of writing 7.
    PROBE_ELEMENT* deep = AddProbe(*screen, 7, "item2", RECT{});
    PROBE_ELEMENT* unnamed = AddProbeScreen(root, 3, nullptr, RECT{});
    AddProbe(*unnamed, 8, "item3", RECT{});
    AddProbe(*screen, 9, "item4", RECT{});

    EXPECT_EQ(root.FindById(1), &root);
    EXPECT_EQ(root.FindById(deep->GetId()), deep);
    EXPECT_EQ(control->GetId(), 7);
    EXPECT_EQ(root.FindById(7), control);
    EXPECT_EQ(root.FindById(1234), nullptr);
    EXPECT_EQ(root.FindByName("item2"), deep);
    // Names are compared with regard to case.
    EXPECT_EQ(root.FindByName("ITEM2"), nullptr);
    EXPECT_EQ(root.FindByName("item3"), nullptr); // below an unnamed screen
    EXPECT_EQ(root.FindByName(nullptr), nullptr);

    std::vector<int32_t> ids;
    // Numbers are tried upwards from the start until one is not found: item1 and item2 are, item3
    // is not, so item4 is not reached although it exists.
    EXPECT_EQ(root.CollectNumberedIds("item", 1, &ids), 2); // item3 is hidden from names, so the run stops
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], control->GetId());
    EXPECT_EQ(ids[1], deep->GetId());
    // Starting at 4 steps over the gap. A null list is allowed and just gives the count.
    EXPECT_EQ(root.CollectNumberedIds("item", 4, nullptr), 1);
    EXPECT_EQ(root.CollectNumberedIds("none", 0, &ids), 0);
}

TEST_F(INTERFACE_ELEMENT_TEST, ShowingAndHidingInvalidateWhatMustBeDrawnAgain)
{
    TEXTURE background;
    PROBE_ELEMENT root(1, "root", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* pictured = AddProbeScreen(root, 2, "pictured", RECT{});
    // The element takes a reference to its image; the last lines of this test check that it is
    // given back.
    pictured->SetStateImage(ELEMENT_IMAGE_NORMAL, &background);
    EXPECT_EQ(background.GetReferenceCount(), 1);
    PROBE_ELEMENT* bare = AddProbeScreen(*pictured, 3, "bare", RECT{});
    PROBE_ELEMENT* button = AddProbe(*bare, 4, "button", RECT{});
    PROBE_ELEMENT* sibling = AddProbe(*bare, 5, "sibling", RECT{});
    button->AddFlags(ELEMENT_HOVER | ELEMENT_PRESSED);
    // Building the tree may leave dirty marks, so they are cleared to show what the next call
    // alone marks.
    for (PROBE_ELEMENT* element : {&root, pictured, bare, button, sibling})
        element->ClearDirty();

    // Hiding marks the nearest ancestor with a normal image, and its visible subtree.
    EXPECT_EQ(root.ShowElementById(4, 0), 1);
    EXPECT_FALSE(button->IsVisible());
    // A hidden element can no longer be under the mouse, so hover and pressed go with the
    // visibility.
    EXPECT_FALSE(button->HasFlags(ELEMENT_HOVER | ELEMENT_PRESSED));
    EXPECT_FALSE(root.IsDirty());
    EXPECT_TRUE(pictured->IsDirty());
    EXPECT_TRUE(bare->IsDirty());
    EXPECT_TRUE(sibling->IsDirty());
    EXPECT_FALSE(button->IsDirty());
    EXPECT_FALSE(button->IsVisibleInTree());

    // Hiding it again changes nothing.
    pictured->ClearDirty();
    EXPECT_EQ(root.ShowElementById(4, 0), 0);
    EXPECT_FALSE(pictured->IsDirty());
    // An unknown id gives 0, the same result as a call that changes nothing.
    EXPECT_EQ(root.ShowElementById(99, 1), 0);

    // Invalidate on a hidden element marks nothing; showing marks the element.
    EXPECT_EQ(button->Invalidate(), 0);
    EXPECT_FALSE(button->IsDirty());
    EXPECT_EQ(button->Show(1), 1);
    EXPECT_TRUE(button->IsDirty());

    // ShowElement finds through the id table first, then the subtree.
    ClearElementIds();
    // With the table empty the element can be found just through the root's subtree.
    EXPECT_EQ(root.ShowElement(5, 0), 1);
    EXPECT_FALSE(sibling->IsVisible());
    RegisterElementId(sibling);
    // The button has no children, so its sibling can be reached just through the table. The call
    // is thus not limited to the caller's own subtree.
    EXPECT_EQ(button->ShowElement(5, 1), 1);
    EXPECT_TRUE(sibling->IsVisible());

    // A manual-draw element invalidates nothing when shown or hidden.
    button->AddFlags(ELEMENT_MANUALDRAW);
    button->ClearDirty();
    pictured->ClearDirty();
    // The result is still 1, because the visibility did change; it is the marking that is left
    // out.
    EXPECT_EQ(button->Show(0), 1);
    EXPECT_EQ(button->Show(1), 1);
    EXPECT_FALSE(button->IsDirty());
    EXPECT_FALSE(pictured->IsDirty());

    // Latching invalidates only on a change.
    button->RemoveFlags(ELEMENT_MANUALDRAW);
    button->SetLatched(1);
    EXPECT_TRUE(button->HasFlags(ELEMENT_LATCHED));
    EXPECT_TRUE(button->IsDirty());
    button->ClearDirty();
    button->SetLatched(1);
    EXPECT_FALSE(button->IsDirty());
    button->SetLatched(0);
    EXPECT_FALSE(button->HasFlags(ELEMENT_LATCHED));

    pictured->SetStateImage(ELEMENT_IMAGE_NORMAL, nullptr);
    EXPECT_EQ(background.GetReferenceCount(), 0);
}

TEST_F(INTERFACE_ELEMENT_TEST, InvalidateSkipsHiddenChildrenWithTheirSubtrees)
{
    PROBE_ELEMENT screen(1, "s", RECT{0, 0, 100, 100}, ELEMENT_SCREEN);
    PROBE_ELEMENT* shown = AddProbe(screen, 2, "shown", RECT{});
    PROBE_ELEMENT* hidden = AddProbeScreen(screen, 3, "hidden", RECT{});
    PROBE_ELEMENT* below = AddProbe(*hidden, 4, "below", RECT{});
    // The flag is removed directly, not through Show, so that hiding marks nothing by itself.
    hidden->RemoveFlags(ELEMENT_VISIBLE);
    for (PROBE_ELEMENT* element : {&screen, shown, hidden, below})
        element->ClearDirty();
    // The result is 0 even though elements were marked, so it cannot be used to tell whether
    // anything needs drawing.
    EXPECT_EQ(screen.Invalidate(), 0);
    EXPECT_TRUE(screen.IsDirty());
    EXPECT_TRUE(shown->IsDirty());
    EXPECT_FALSE(hidden->IsDirty());
    EXPECT_FALSE(below->IsDirty());

    below->AddFlags(ELEMENT_HOVER);
    hidden->AddFlags(ELEMENT_PRESSED);
    // Unlike invalidation, clearing the mouse flags does go into hidden branches; otherwise an
    // element could come back into view still looking hovered or pressed.
    screen.ClearMouseFlags();
    EXPECT_FALSE(below->HasFlags(ELEMENT_HOVER));
    EXPECT_FALSE(hidden->HasFlags(ELEMENT_PRESSED));
}

namespace
{
// The callbacks are free functions with no object to record into, so they leave their traces in
// globals.
int32_t g_PlainCalls = 0;
int32_t g_DataCalls = 0;
void* g_SeenData = nullptr;
int32_t g_SeenValue = 0;

int32_t PlainDraw(INTERFACE_ELEMENT*, void*, int, int, int)
{
    ++g_PlainCalls;
    return 11;
}

// The pointer and the number are those registered with the callback; storing them shows that they
// arrive unchanged.
int32_t DataDraw(INTERFACE_ELEMENT*, void*, int, int, int, void* data, int32_t value)
{
    ++g_DataCalls;
    g_SeenData = data;
    g_SeenValue = value;
    return 12;
}
} // namespace

TEST_F(INTERFACE_ELEMENT_TEST, DrawElementChoosesOwnDrawOrOneCallback)
{
    // The counters outlive a test run, so they start from zero here for the totals at the end to
    // hold.
    g_PlainCalls = g_DataCalls = 0;
    PROBE_ELEMENT parent(1, "p", RECT{0, 0, 10, 10}, ELEMENT_SCREEN);
    PROBE_ELEMENT* element = AddProbe(parent, 2, "e", RECT{});
    int data = 0;

    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 7); // own Draw
    element->SetDrawCallback(PlainDraw);
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 7); // callbacks only with the manual-draw flag
    element->AddFlags(ELEMENT_MANUALDRAW);
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 11);
    // Setting one kind of callback clears the other, so there is no question of which has
    // precedence. The reverse is checked a few lines below.
    element->SetDrawCallbackWithData(DataDraw, &data, 42);
    EXPECT_EQ(element->GetDrawCallback(), nullptr); // at most one of the two
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 12);
    EXPECT_EQ(g_SeenData, &data);
    EXPECT_EQ(g_SeenValue, 42);
    element->SetDrawCallback(PlainDraw);
    EXPECT_EQ(element->GetDataDrawCallback(), nullptr);
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 11);

    // Hidden in the tree, or with no callback: 1 and nothing called.
    parent.RemoveFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 1);
    parent.AddFlags(ELEMENT_VISIBLE);
    element->SetDrawCallback(nullptr);
    EXPECT_EQ(DrawElement(element, nullptr, 0, 0, 0), 1);
    // The totals cover the whole test: two own draws before the manual-draw flag was set, two
    // plain calls and one with data. The two calls that returned 1 added nothing.
    EXPECT_EQ(element->m_Draws, 2);
    EXPECT_EQ(g_PlainCalls, 2);
    EXPECT_EQ(g_DataCalls, 1);
    // A null element gives 0, unlike the 1 for an element that is there but is not drawn.
    EXPECT_EQ(DrawElement(nullptr, nullptr, 0, 0, 0), 0);
}

TEST_F(INTERFACE_ELEMENT_TEST, CopyTakesDescriptionButNoPlaceInTheTree)
{
    int data = 0;
    PROBE_ELEMENT parent(1, "p", RECT{0, 0, 10, 10}, ELEMENT_SCREEN);
    PROBE_ELEMENT* original = AddProbe(parent, 2, "orig", RECT{1, 2, 3, 4});
    AddProbe(*original, 3, "child", RECT{});
    TEXTURE image;
    original->SetStateImage(ELEMENT_IMAGE_PRESSED, &image);
    original->SetStateImageName(ELEMENT_IMAGE_PRESSED, "pressed.tga");
    original->SetTooltip("tip");
    original->SetDefinedRect(RECT{5, 6, 7, 8});
    original->SetCanHaveFocus(1);
    original->SetDrawCallbackWithData(DataDraw, &data, 3);

    // The copy gets the values that describe the element, but parent, children and loaded images
    // stay with the original.
    PROBE_ELEMENT copy(*original);
    EXPECT_EQ(copy.GetId(), 2);
    EXPECT_EQ(copy.GetFlags(), original->GetFlags());
    EXPECT_STREQ(copy.GetName(), "orig");
    EXPECT_STREQ(copy.GetTooltip(), "tip");
    EXPECT_STREQ(copy.GetStateImageName(ELEMENT_IMAGE_PRESSED), "pressed.tga");
    EXPECT_EQ(copy.GetStateImageName(ELEMENT_IMAGE_NORMAL), nullptr);
    EXPECT_TRUE(SameRect(copy.GetRect(), RECT{1, 2, 3, 4}));
    EXPECT_TRUE(SameRect(copy.GetDefinedRect(), RECT{5, 6, 7, 8}));
    EXPECT_EQ(copy.CanHaveFocus(), 1);
    EXPECT_EQ(copy.GetDataDrawCallback(), &DataDraw);
    EXPECT_EQ(copy.GetDrawData(), &data);
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.GetControlCount(), 0u);
    EXPECT_EQ(copy.GetPressedImage(), nullptr);
    // The copy starts with its layout marked dirty although the original's is not, so this mark is
    // set by copying and not copied.
    EXPECT_TRUE(copy.IsLayoutDirty());
    EXPECT_FALSE(original->IsLayoutDirty());
    // Just the original holds the texture: the copy took the image's file name but no reference to
    // the image.
    EXPECT_EQ(image.GetReferenceCount(), 1);
    // The texture was declared after the parent and so is destroyed before it. The reference must
    // be given back here, or the original would release a texture that no longer exists.
    original->SetStateImage(ELEMENT_IMAGE_PRESSED, nullptr);
}

TEST_F(INTERFACE_ELEMENT_TEST, EventsAndRolesHaveTheirResets)
{
    PROBE_ELEMENT element(44);
    // The event stores the element's id, not a pointer, so it can be read even after the element
    // has gone.
    SetInterfaceEvent(MOUSE_LEFT_CLICKED, &element);
    g_InterfaceEvent.m_Value = 9;
    EXPECT_EQ(g_InterfaceEvent.m_Code, MOUSE_LEFT_CLICKED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 44);
    // An event without an element is valid and carries ELEMENT_NO_ID in place of the id set
    // before.
    SetInterfaceEvent(MOUSE_OVER, nullptr);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, ELEMENT_NO_ID);
    ResetInterfaceEvent();
    EXPECT_EQ(g_InterfaceEvent.m_Code, INTERFACE_NO_EVENT);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, ELEMENT_NO_ID);

    g_InterfaceRoles.m_Focused = &element;
    g_InterfaceRoles.m_Hovered = &element;
    // One call empties both roles that the element holds, so a caller need not know which ones
    // they are.
    ClearElementRoles(&element);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, nullptr);
}
