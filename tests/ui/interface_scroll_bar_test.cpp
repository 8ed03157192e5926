/*
 * Drives a scroll bar with simulated mouse frames and checks its value, its thumb and the events
 * it reports. SCROLL_BAR_TEST builds the bar and its parts by hand below an INTERFACE_ROOT and
 * replaces the clock with g_Now, so the repeat of a held button follows times the test sets.
 * Results are read from the bar, the thumb's rectangle, g_InterfaceEvent and g_ScrollbarDrag. The
 * last test builds a horizontal bar of its own and compares drawn pixels.
 */
#include "ui/interface_scroll_bar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/render/render_test_fixture.h"
#include "ui/interface_button.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

namespace
{
// Milliseconds as the bar sees them. The time stands still unless a test moves it, so elsewhere no
// repeat can mix with the steps of a press.
uint32_t g_Now = 0;
uint32_t FakeClock()
{
    return g_Now;
}

// A vertical bar 20 x 200 at (100, 50) on a screen: the arrows take the top
// and bottom 20 pixels, the track the 160 between, with the thumb in it.
class SCROLL_BAR_TEST : public ::testing::Test
{
protected:
    static constexpr int BAR_X = 100, BAR_Y = 50;
    static constexpr int TRACK_TOP = BAR_Y + 20, TRACK_LENGTH = 160;

    void SetUp() override
    {
        ResetInterfaceRoles();
        ResetInterfaceEvent();
        // The drag state is global, so it is ended here in case an earlier test stopped in the
        // middle of a drag.
        EndThumbDrag();
        g_Now = 1000;
        SCROLLBAR_CONTROL::SetClock(FakeClock);
        m_Root = std::make_unique<INTERFACE_ROOT>(640, 480);
        auto screen = std::make_unique<SCREEN>();
        screen->SetId(10);
        screen->SetName("SCREEN");
        screen->SetRect({0, 0, 640, 480});
        screen->AddFlags(ELEMENT_VISIBLE);
        INTERFACE_ELEMENT* parent = m_Root->AddScreen(std::move(screen));

        auto bar = std::make_unique<SCROLLBAR_CONTROL>();
        bar->SetId(20);
        bar->SetName("BAR");
        bar->AddFlags(ELEMENT_VISIBLE | ELEMENT_VERTICAL);
        bar->SetRect({BAR_X, BAR_Y, BAR_X + 20, BAR_Y + 200});
        m_Bar = static_cast<SCROLLBAR_CONTROL*>(parent->AddControl(std::move(bar)));
        // Child rectangles are relative to the bar. The parts get no id; apart from its place, the
        // name is what tells one button from another.
        m_Bar->AddControl(Button("ID_SCROLLBAR_BUTTON_DECREMENT", {0, 0, 20, 20}));
        m_Bar->AddControl(Button("ID_SCROLLBAR_BUTTON_INCREMENT", {0, 180, 20, 200}));
        auto track = std::make_unique<SCREEN>();
        track->SetName("ID_SCROLLBAR_SCREEN_SCROLLAREA");
        track->SetRect({0, 20, 20, 20 + TRACK_LENGTH});
        track->AddFlags(ELEMENT_VISIBLE);
        m_Track = m_Bar->AddScreen(std::move(track));
        m_Thumb = m_Track->AddControl(Button("ID_SCROLLBAR_BUTTON_THUMB", {0, 0, 20, 20}));
    }
    void TearDown() override
    {
        m_Root.reset();
        SCROLLBAR_CONTROL::SetClock(nullptr);
        ResetInterfaceRoles();
    }

    static std::unique_ptr<BUTTON_CONTROL> Button(const char* name, RECT rect)
    {
        auto button = std::make_unique<BUTTON_CONTROL>();
        button->SetName(name);
        button->SetRect(rect);
        button->AddFlags(ELEMENT_VISIBLE);
        return button;
    }

    // The button argument is a state, not a change; the root works out press, hold and release
    // from successive calls. The last argument stays 0.02 even where g_Now jumps.
    int32_t Frame(int x, int y, int left)
    {
        m_Root->ProcessMouseInput(x, y, left, 0, 0, 0.02f);
        return g_InterfaceEvent.m_Code;
    }
    // A click on an arrow at the given time: press, then release.
    int32_t ClickArrow(bool increment)
    {
        const int y = increment ? BAR_Y + 190 : BAR_Y + 10;
        Frame(BAR_X + 10, y, 0);
        const int32_t code = Frame(BAR_X + 10, y, 1);
        // The arrow acts on the press, so its event is saved here before the release frame
        // replaces it.
        m_Stepped = g_InterfaceEvent;
        Frame(BAR_X + 10, y, 0);
        return code;
    }

    std::unique_ptr<INTERFACE_ROOT> m_Root;
    SCROLLBAR_CONTROL* m_Bar = nullptr;
    INTERFACE_ELEMENT* m_Track = nullptr;
    INTERFACE_ELEMENT* m_Thumb = nullptr;
    INTERFACE_EVENT m_Stepped;
};

// Counts its calls through the data pointer. The result is not 0, so a test can see SetValue
// passing it on.
int32_t CountChange(SCROLLBAR_CONTROL*, void* data)
{
    ++*static_cast<int*>(data);
    return 7;
}
} // namespace

TEST_F(SCROLL_BAR_TEST, ArrowsStepWithinTheRangeAndReportOnlyRealChanges)
{
    // A page of 10 on the range 0 to 100 puts the arrows' highest value at 100 - 10 = 90.
    m_Bar->SetPage(10);
    m_Bar->SetRange(0, 100, 90, 1);
    // At the page limit the increment arrow changes nothing, so it reports nothing.
    EXPECT_NE(ClickArrow(true), SCROLL_STEPPED);
    EXPECT_EQ(m_Bar->GetValue(), 90);
    EXPECT_EQ(ClickArrow(false), SCROLL_STEPPED);
    EXPECT_EQ(m_Stepped.m_ElementId, 20);
    EXPECT_EQ(m_Stepped.m_Value, 89);
    EXPECT_EQ(m_Bar->GetValue(), 89);
    EXPECT_EQ(ClickArrow(true), SCROLL_STEPPED);
    EXPECT_EQ(m_Bar->GetValue(), 90);

    // A step larger than what is left stops at the page limit.
    m_Bar->SetRange(0, 100, 85, 20);
    // 85 + 20 = 105 is cut to 90; a shortened step is still a change and is reported.
    EXPECT_EQ(ClickArrow(true), SCROLL_STEPPED);
    EXPECT_EQ(m_Bar->GetValue(), 90);
    m_Bar->SetRange(0, 100, 0, 20);
    EXPECT_NE(ClickArrow(false), SCROLL_STEPPED);
    EXPECT_EQ(m_Bar->GetValue(), 0);
}

TEST_F(SCROLL_BAR_TEST, RangeNoLargerThanThePageStepsNothing)
{
    m_Bar->SetPage(10);
    // The page limit is 10 - 10 = 0, so the value 3 lies beyond it. The arrows must leave it alone
    // instead of pulling it back to 0.
    m_Bar->SetRange(0, 10, 3, 1);
    EXPECT_NE(ClickArrow(true), SCROLL_STEPPED);
    EXPECT_NE(ClickArrow(false), SCROLL_STEPPED);
    EXPECT_EQ(m_Bar->GetValue(), 3);
}

TEST_F(SCROLL_BAR_TEST, HeldArrowRepeatsAfter500ThenEvery50Milliseconds)
{
    m_Bar->SetPage(10);
    m_Bar->SetRange(0, 100, 0, 1);
    const int x = BAR_X + 10, y = BAR_Y + 190;
    Frame(x, y, 0);
    struct STEP
    {
        uint32_t time;
        int32_t value;
    };
    // The press steps at once and the first repeat comes 500 later. At 1700 two intervals have
    // passed since 1600 but the value rises by one: missed repeats are not made up.
    const STEP steps[] = {{1000, 1}, {1200, 1}, {1499, 1}, {1500, 2}, {1520, 2}, {1549, 2},
                          {1550, 3}, {1600, 4}, {1610, 4}, {1700, 5}};
    for (const STEP& step : steps)
    {
        g_Now = step.time;
        Frame(x, y, 1);
        EXPECT_EQ(m_Bar->GetValue(), step.value) << "at " << step.time;
    }
    g_Now = 2000;
    // A repeat is long overdue, but the button is up in this frame, so the value stays.
    Frame(x, y, 0);
    EXPECT_EQ(m_Bar->GetValue(), 5);
}

TEST_F(SCROLL_BAR_TEST, ThumbIsLaidOutFromTheValue)
{
    struct CASE
    {
        int32_t minimum, maximum, page, value;
        LONG top, bottom;
    };
    // The thumb's length is 160 * page / range, kept between 16 and 160. Its top is the free
    // length * value / (range - page). The fifth row gives 160 * 50 / 100 = 80 for the length and
    // 80 * 25 / 50 = 40 for the top.
    const CASE cases[] = {
        {5, 5, 0, 5, 0, TRACK_LENGTH},      // no range: the thumb fills the track
        {0, 100, 1, 0, 0, 16},              // a tiny page still gives 16 pixels
        {0, 100, 50, 0, 0, 80},             // half the range, half the track
        {0, 100, 50, 50, 80, 160},          // at the page limit: the far end
        {0, 100, 50, 25, 40, 120},          // halfway
        {0, 100, 200, 0, 0, TRACK_LENGTH},  // a page beyond the range: the whole track
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.page);
        m_Bar->SetPage(c.page);
        m_Bar->SetRange(c.minimum, c.maximum, c.value, 1);
        m_Bar->UpdateThumb();
        EXPECT_EQ(m_Thumb->GetTop(), c.top);
        EXPECT_EQ(m_Thumb->GetBottom(), c.bottom);
        EXPECT_EQ(m_Thumb->GetLeft(), 0);
        EXPECT_EQ(m_Thumb->GetRight(), 20);
    }
}

TEST_F(SCROLL_BAR_TEST, TrackClickPagesTowardsThePointAndNoFurther)
{
    m_Bar->SetPage(10);
    m_Bar->SetRange(0, 100, 10, 1);
    // The far end is 159 pixels into the track. The thumb is 160 * 10 / 100 = 16 high, which
    // leaves 144 pixels for the values 0 to 90.
    const int x = BAR_X + 10, farEnd = TRACK_TOP + TRACK_LENGTH - 1;
    Frame(x, farEnd, 0);
    EXPECT_EQ(Frame(x, farEnd, 1), MOUSE_LEFT_PRESSED);
    EXPECT_EQ(g_InterfaceEvent.m_ElementId, 20);
    EXPECT_EQ(m_Bar->GetValue(), 20);
    // Held on the track it repeats, stopping at the value of the point.
    for (uint32_t time = 1500; time < 3000; time += 50)
    {
        // These are 30 frames one repeat apart, far more than the seven pages from 20 to 90, so
        // the stop itself is tested.
        g_Now = time;
        Frame(x, farEnd, 1);
        EXPECT_LE(m_Bar->GetValue(), 90);
    }
    EXPECT_EQ(m_Bar->GetValue(), 90);
    Frame(x, farEnd, 0);

    // Before the thumb: a page back, not beyond the point's value.
    const int nearTop = TRACK_TOP + 8;
    Frame(x, nearTop, 1);
    EXPECT_EQ(m_Bar->GetValue(), 80);
    Frame(x, nearTop, 0);
    // A full page back from 12 would give 2, but the point 8 pixels into the track stands for 8 *
    // 90 / 144 = 5, so paging must stop there.
    m_Bar->SetRange(0, 100, 12, 1);
    Frame(x, nearTop, 1);
    const int32_t target = int32_t(8.0 * 90.0 / (TRACK_LENGTH - m_Thumb->GetHeight()));
    EXPECT_EQ(m_Bar->GetValue(), target);
    Frame(x, nearTop, 0);
}

TEST_F(SCROLL_BAR_TEST, ThumbDragFollowsTheMouse)
{
    m_Bar->SetPage(50);
    m_Bar->SetRange(0, 100, 0, 1); // thumb 80 pixels, 80 free
    const int x = BAR_X + 10;
    Frame(x, TRACK_TOP + 10, 0);
    EXPECT_EQ(Frame(x, TRACK_TOP + 10, 1), MOUSE_LEFT_PRESSED);
    EXPECT_TRUE(g_ScrollbarDrag.m_Dragging);
    EXPECT_EQ(g_ScrollbarDrag.m_ScrollBar, m_Bar);
    EXPECT_EQ(g_ScrollbarDrag.m_Grab.y, 10);

    // The pointer at 50 less the grab of 10 puts the top at 40, and 40 * 50 / 80 = 25.
    Frame(x, TRACK_TOP + 50, 1); // thumb top at 40 of 80 free
    EXPECT_EQ(m_Bar->GetValue(), 25);
    EXPECT_EQ(m_Thumb->GetTop(), 40);
    EXPECT_EQ(m_Thumb->GetHeight(), 80);
    Frame(x, TRACK_TOP + 400, 1); // beyond the end: held at the far end
    EXPECT_EQ(m_Bar->GetValue(), 50);
    EXPECT_EQ(m_Thumb->GetTop(), 80);
    Frame(x, TRACK_TOP - 300, 1);
    EXPECT_EQ(m_Bar->GetValue(), 0);
    EXPECT_EQ(m_Thumb->GetTop(), 0);

    Frame(x, TRACK_TOP - 300, 0);
    EXPECT_FALSE(g_ScrollbarDrag.m_Dragging);
    // Back over the track with the button up: a drag still running would set the value to 25 here.
    Frame(x, TRACK_TOP + 50, 0);
    EXPECT_EQ(m_Bar->GetValue(), 0);
}

TEST_F(SCROLL_BAR_TEST, SetValueClampsAndCallsTheCallbackOnChangeOnly)
{
    int calls = 0;
    m_Bar->SetRange(0, 100, 0, 1);
    m_Bar->SetChangeCallback(CountChange, &calls);
    EXPECT_EQ(m_Bar->SetValue(0), 0);
    EXPECT_EQ(calls, 0);
    // Clamped to 100, which differs from 0, so the callback runs and its 7 comes back. The 101
    // below is clamped to the same 100 and counts as no change.
    EXPECT_EQ(m_Bar->SetValue(500), 7);
    EXPECT_EQ(m_Bar->GetValue(), 100);
    EXPECT_EQ(m_Bar->SetValue(101), 0);
    EXPECT_EQ(m_Bar->SetValue(-3), 7);
    EXPECT_EQ(m_Bar->GetValue(), 0);
    EXPECT_EQ(calls, 2);

    SCROLLBAR_CONTROL copy(*m_Bar);
    EXPECT_EQ(copy.GetMaximum(), 100);
    // The copy's callback data points at the copy itself, not at the counter given to the
    // original.
    EXPECT_EQ(copy.GetCallbackData(), &copy);
}

TEST_F(SCROLL_BAR_TEST, ThreeSliceDrawNeedsAThumb)
{
    EXPECT_EQ(SetThumbThreeSliceDraw(nullptr), 0);
    // A bar without children has no thumb to set up, so the call returns 0 as it does for null.
    SCROLLBAR_CONTROL bare;
    EXPECT_EQ(SetThumbThreeSliceDraw(&bare), 0);
    ASSERT_EQ(SetThumbThreeSliceDraw(m_Bar), 1);
    EXPECT_TRUE(m_Thumb->HasFlags(ELEMENT_MANUALDRAW));
    ASSERT_NE(m_Thumb->GetDrawCallback(), nullptr);
    // Without a normal image the slices draw nothing.
    EXPECT_EQ(DrawElement(m_Thumb, nullptr, 0, 0, 1), 0);
}

TEST_F(SCROLL_BAR_TEST, DestroyedBarEndsItsDrag)
{
    m_Bar->SetPage(50);
    m_Bar->SetRange(0, 100, 0, 1);
    Frame(BAR_X + 10, TRACK_TOP + 10, 0);
    Frame(BAR_X + 10, TRACK_TOP + 10, 1);
    ASSERT_TRUE(g_ScrollbarDrag.m_Dragging);
    // Deletes the bar in the middle of a drag. m_Bar dangles from here on, so the checks look at
    // the global drag state instead.
    m_Root.reset();
    EXPECT_FALSE(g_ScrollbarDrag.m_Dragging);
    EXPECT_EQ(g_ScrollbarDrag.m_ScrollBar, nullptr);
}


namespace
{
class THUMB_DRAW_TEST : public RENDERER_TEST
{
};
} // namespace

TEST_F(THUMB_DRAW_TEST, ThreeSlicesKeepTheEndsAndStretchTheMiddle)
{
    // An 8 x 8 image: columns 0-1 red, 2-5 green, 6-7 blue.
    TEXTURE* image = m_Renderer->CreateNamedTexture("THUMB8", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 8, 8, 0);
    ASSERT_NE(image, nullptr);
    D3DLOCKED_RECT locked = {};
    ASSERT_TRUE(image->Lock(0, 0, nullptr, &locked));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                x < 2 ? 0xFFFF0000 : x < 6 ? 0xFF00FF00 : 0xFF0000FF;
    image->Unlock(0, 0);
    {
        // The bar lives in a block of its own so that it is gone before the image is released
        // below.
        SCROLLBAR_CONTROL bar;
        bar.AddFlags(ELEMENT_VISIBLE | ELEMENT_HORIZONTAL);
        bar.SetRect({0, 0, 100, 20});
        auto track = std::make_unique<SCREEN>();
        track->AddFlags(ELEMENT_VISIBLE);
        track->SetRect({0, 0, 100, 20});
        INTERFACE_ELEMENT* area = bar.AddScreen(std::move(track));
        auto thumb = std::make_unique<BUTTON_CONTROL>();
        thumb->SetName("ID_SCROLLBAR_BUTTON_THUMB");
        thumb->AddFlags(ELEMENT_VISIBLE);
        // The thumb is 40 pixels wide. With two kept at either end, the four green columns are
        // stretched over the remaining 36.
        thumb->SetRect({10, 0, 50, 20});
        thumb->SetStateImage(ELEMENT_IMAGE_NORMAL, image);
        INTERFACE_ELEMENT* knob = area->AddControl(std::move(thumb));
        ASSERT_EQ(SetThumbThreeSliceDraw(&bar), 1);

        m_Renderer->m_ClearColour = 0xFF000000;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        ASSERT_TRUE(m_Renderer->Clear(0));
        // The offset 40, 100 is added to the thumb's own left edge of 10, so drawing starts at 50,
        // 100.
        EXPECT_EQ(DrawElement(knob, nullptr, 40, 100, 1), 1);
        m_Renderer->EndScene();
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
        // The thumb spans x 50..89: two red columns, green (filtered towards its
        // neighbours at its edges), two blue columns.
        EXPECT_EQ(CountNear(pixels, 50, 102, 52, 118, 0xFF0000), Area(50, 102, 52, 118));
        // One image column becomes 9 pixels, and blending reaches half of that inwards: 52 + 4.5 =
        // 56.5 and 88 - 4.5 = 83.5. Columns 57 to 82 are therefore pure green.
        EXPECT_EQ(CountNear(pixels, 57, 102, 83, 118, 0x00FF00), Area(57, 102, 83, 118));
        EXPECT_EQ(CountNear(pixels, 88, 102, 90, 118, 0x0000FF), Area(88, 102, 90, 118));
        EXPECT_EQ(CountNear(pixels, 90, 100, 120, 120, 0x000000), Area(90, 100, 120, 120));
        area->DestroyChildren();
    }
    m_Renderer->ReleaseTexture(image);
}
