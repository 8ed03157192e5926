/*
 * Drives button controls through a root and a screen, one mouse frame at a time, and checks the
 * event code, element id, roles and image that result. The fixture builds a small tree for a test;
 * Frame hands the root a pointer position and button states, and the answer is read from the
 * shared g_InterfaceEvent. Presses and clicks come from the change between one frame and the next,
 * so the order of Frame calls is part of what is tested. Image choice happens in Draw, so
 * GetCurrentImage is read after a Draw call.
 */
#include "ui/interface_button.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/texture.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

namespace
{
// Two buttons on a screen under a root; frames go through the root's mouse
// processing, as the application's do.
class BUTTON_TEST : public ::testing::Test
{
protected:
    // Roles and event are global, so they are emptied before a new tree can write to them. The
    // screen joins the root before the buttons join the screen, and the raw pointers kept here
    // refer to elements the tree owns.
    void SetUp() override
    {
        ResetInterfaceRoles();
        ResetInterfaceEvent();
        m_Root = std::make_unique<INTERFACE_ROOT>(640, 480);
        auto screen = std::make_unique<SCREEN>();
        screen->SetId(10);
        screen->SetName("SCREEN");
        screen->SetRect({0, 0, 640, 480});
        screen->AddFlags(ELEMENT_VISIBLE);
        m_Screen = static_cast<SCREEN*>(m_Root->AddScreen(std::move(screen)));
        m_A = AddButton(1, "A", {10, 10, 60, 40});
        m_B = AddButton(2, "B", {100, 10, 150, 40});
    }
    // The tree goes first and the roles are emptied after it, so that no role can carry a pointer
    // to a deleted element into the next test.
    void TearDown() override
    {
        m_Root.reset();
        ResetInterfaceRoles();
    }

    // The screen owns the button, so the returned pointer is good while the tree lives. Id and
    // name are set before adding, because adding enters the id in the shared table and compares
    // names on a clash.
    BUTTON_CONTROL* AddButton(int32_t id, const char* name, RECT rect)
    {
        auto button = std::make_unique<BUTTON_CONTROL>();
        button->SetId(id);
        button->SetName(name);
        button->SetRect(rect);
        button->AddFlags(ELEMENT_VISIBLE);
        return static_cast<BUTTON_CONTROL*>(m_Screen->AddControl(std::move(button)));
    }

    // One processed frame; the event code it produced.
    int32_t Frame(int x, int y, int left = 0, int right = 0, int middle = 0)
    {
        // The button arguments are states, not transitions: 1 in two frames running means the
        // button stays down.
        m_Root->ProcessMouseInput(x, y, left, right, middle, 0.02f);
        return g_InterfaceEvent.m_Code;
    }

    // Stand-ins for images: only their identity counts. They outlive the tree.
    TEXTURE normal, pressed, over;
    std::unique_ptr<INTERFACE_ROOT> m_Root;
    SCREEN* m_Screen = nullptr;
    BUTTON_CONTROL* m_A = nullptr;
    BUTTON_CONTROL* m_B = nullptr;
};
} // namespace

TEST_F(BUTTON_TEST, PressMoveOffAndReleaseElsewhereGivesNoClick)
{
    m_A->SetStateImage(ELEMENT_IMAGE_NORMAL, &normal);
    m_A->SetStateImage(ELEMENT_IMAGE_PRESSED, &pressed);
    // A frame with no button down puts the pointer on A first, so that the 1 in the next frame is
    // a change and counts as a press.
    Frame(20, 20);
    EXPECT_EQ(Frame(20, 20, 1), MOUSE_LEFT_PRESSED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 1);
    m_A->Draw(nullptr, 0, 0, 1);
    EXPECT_EQ(m_A->GetCurrentImage(), &pressed);

    // (300, 300) is bare screen. The release there must drop the press that began on A without
    // turning it into a click.
    Frame(300, 300, 1);
    EXPECT_NE(Frame(300, 300, 0), MOUSE_LEFT_CLICKED);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);
    EXPECT_FALSE(m_A->HasFlags(ELEMENT_PRESSED | ELEMENT_HOVER));
    m_A->Draw(nullptr, 0, 0, 1);
    EXPECT_EQ(m_A->GetCurrentImage(), &normal);
}

TEST_F(BUTTON_TEST, HeldOverThePressedButtonReportsHeldThenClicks)
{
    Frame(20, 20);
    EXPECT_EQ(Frame(20, 20, 1), MOUSE_LEFT_PRESSED);
    // Moving with the button held ends as "held", not "dragged".
    EXPECT_EQ(Frame(25, 20, 1), MOUSE_LEFT_HELD);
    EXPECT_EQ(Frame(25, 20, 1), MOUSE_LEFT_HELD);
    // x = 300 lies outside A. The pressed flag goes, but the press is remembered: coming back with
    // the button still down gives "held" again with no second press, and the release then counts
    // as a click.
    EXPECT_NE(Frame(300, 20, 1), MOUSE_LEFT_HELD);
    EXPECT_FALSE(m_A->HasFlags(ELEMENT_PRESSED));
    EXPECT_EQ(Frame(30, 20, 1), MOUSE_LEFT_HELD);
    EXPECT_TRUE(m_A->HasFlags(ELEMENT_PRESSED));
    EXPECT_EQ(Frame(30, 20, 0), MOUSE_LEFT_CLICKED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 1);
    EXPECT_EQ(g_InterfaceRoles.m_Hovered, m_A);
    EXPECT_TRUE(m_A->HasFlags(ELEMENT_HOVER));
}

TEST_F(BUTTON_TEST, ReleaseOnAnotherButtonIsAReleaseThere)
{
    struct CASE
    {
        int left, middle;
        int32_t pressed, released, clicked;
    };
    // Left and middle go through the same steps, which shows that they follow the same rules with
    // their own codes.
    for (const CASE& c : {CASE{1, 0, MOUSE_LEFT_PRESSED, MOUSE_LEFT_RELEASED, MOUSE_LEFT_CLICKED},
                          CASE{0, 1, MOUSE_MIDDLE_PRESSED, MOUSE_MIDDLE_RELEASED, MOUSE_MIDDLE_CLICKED}})
    {
        SCOPED_TRACE(c.pressed);
        Frame(20, 20);
        EXPECT_EQ(Frame(20, 20, c.left, 0, c.middle), c.pressed);
        // The pointer crosses to B, which starts at x = 100, with the button still down. Letting
        // go there reports a release with B's id 2, not a click on either button.
        Frame(120, 20, c.left, 0, c.middle);
        EXPECT_EQ(Frame(120, 20), c.released);
        EXPECT_EQ(g_InterfaceEvent.m_ElementId, 2);

        // The second round presses A again after that stray release, so a press left over from the
        // first round would show up here.
        Frame(20, 20);
        EXPECT_EQ(Frame(20, 20, c.left, 0, c.middle), c.pressed);
        EXPECT_EQ(Frame(20, 20), c.clicked);
        EXPECT_EQ(g_InterfaceEvent.m_ElementId, 1);
    }
}

TEST_F(BUTTON_TEST, RightButtonPressesClicksAndDrags)
{
    Frame(20, 20);
    EXPECT_EQ(Frame(20, 20, 0, 1), MOUSE_RIGHT_PRESSED);
    EXPECT_TRUE(m_A->HasFlags(ELEMENT_PRESSED));
    // With the right button a move of two pixels reports a drag, where the left button reports
    // "held". The release is still a click, since the pointer has not left A.
    EXPECT_EQ(Frame(22, 20, 0, 1), MOUSE_RIGHT_DRAGGED);
    EXPECT_EQ(Frame(22, 20, 0, 0), MOUSE_RIGHT_CLICKED);
    EXPECT_FALSE(m_A->HasFlags(ELEMENT_PRESSED));
    EXPECT_EQ(g_InterfaceRoles.m_RightPressed, nullptr);
}

TEST_F(BUTTON_TEST, ImageFollowsTheState)
{
    struct CASE
    {
        bool hasOver;
        uint32_t flags;
        TEXTURE* expected;
    };
    const CASE cases[] = {
        {true, 0, &normal},
        {true, ELEMENT_HOVER, &over},
        {false, ELEMENT_HOVER, &normal}, // no mouse-over image: normal
        {true, ELEMENT_PRESSED, &pressed},
        {true, ELEMENT_LATCHED | ELEMENT_HOVER, &pressed}, // latched wins over hover
    };
    for (const CASE& c : cases)
    {
        // This button belongs to no tree. It dies at the end of each pass and gives its image
        // references back, which the counts after the loop depend on.
        BUTTON_CONTROL button;
        button.AddFlags(ELEMENT_VISIBLE | c.flags);
        button.SetRect({0, 0, 10, 10});
        button.SetStateImage(ELEMENT_IMAGE_NORMAL, &normal);
        button.SetStateImage(ELEMENT_IMAGE_PRESSED, &pressed);
        if (c.hasOver)
            button.SetStateImage(ELEMENT_IMAGE_MOUSEOVER, &over);
        EXPECT_EQ(button.Draw(nullptr, 0, 0, 1), 0);
        EXPECT_EQ(button.GetCurrentImage(), c.expected);
        // Drawing clears the dirty mark.
        EXPECT_FALSE(button.IsDirty());
    }
    // Every reference taken by the buttons went back with them.
    EXPECT_EQ(normal.GetReferenceCount(), 0);
    EXPECT_EQ(pressed.GetReferenceCount(), 0);
    EXPECT_EQ(over.GetReferenceCount(), 0);
}

TEST_F(BUTTON_TEST, LatchedButtonShowsPressedWhileHovered)
{
    m_A->SetStateImage(ELEMENT_IMAGE_NORMAL, &normal);
    m_A->SetStateImage(ELEMENT_IMAGE_PRESSED, &pressed);
    m_A->SetStateImage(ELEMENT_IMAGE_MOUSEOVER, &over);
    m_A->SetLatched(1);
    // The pointer starts outside A, so the next frame is a real entry and sets the hover flag.
    Frame(0, 0);
    Frame(20, 20);
    EXPECT_TRUE(m_A->HasFlags(ELEMENT_HOVER));
    // Hovering a button reports nothing.
    EXPECT_EQ(g_InterfaceEvent.m_Code, INTERFACE_NO_EVENT);
    m_A->Draw(nullptr, 0, 0, 1);
    EXPECT_EQ(m_A->GetCurrentImage(), &pressed);
}

TEST_F(BUTTON_TEST, HiddenOrEdgePointsAreNotTaken)
{
    const MOUSE_TRANSITIONS none;
    // Right and bottom edges are outside the rectangle. A spans 10 to 60 and 10 to 40, so (59, 39)
    // is its last pixel, while x = 60 or y = 40 misses.
    EXPECT_EQ(m_A->HandleMouse(59, 39, none), m_A);
    EXPECT_EQ(m_A->HandleMouse(60, 20, none), nullptr);
    EXPECT_EQ(m_A->HandleMouse(20, 40, none), nullptr);
    m_A->RemoveFlags(ELEMENT_VISIBLE);
    EXPECT_EQ(m_A->HandleMouse(20, 20, none), nullptr);
    // Drawing a hidden button returns 0, the same as a successful draw.
    EXPECT_EQ(m_A->Draw(nullptr, 0, 0, 1), 0);
}

TEST_F(BUTTON_TEST, ButtonWithoutImagesStillReports)
{
    Frame(20, 20);
    EXPECT_EQ(Frame(20, 20, 1), MOUSE_LEFT_PRESSED);
    // With no image to show Draw returns 1, yet the press and click are still reported: the mouse
    // logic does not depend on images.
    EXPECT_EQ(m_A->Draw(nullptr, 0, 0, 1), 1);
    EXPECT_EQ(Frame(20, 20), MOUSE_LEFT_CLICKED);
}
