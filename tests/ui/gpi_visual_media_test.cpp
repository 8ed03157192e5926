// Visual media on the game page of a headless device: a pop-up picture drawn
// see-through in the media frame or the HUD's pop-up area, a full-screen one
// over the whole view, and presses and the mouse handed to the shown medium
// as fractions of where it is drawn.
#include "tests/ui/gpi_fixture.h"

#include <cstdlib>

#include "audio/media_visual.h"
#include "tests/audio/test_picture.h"
#include "ui/interface_input.h"

namespace
{

constexpr uint32_t BACKGROUND = 0xFF0000FFu;

class GPI_VISUAL_MEDIA_TEST : public GPI_FIXTURE
{
protected:
    void TearDown() override
    {
        m_Game.reset();
        if (m_Red && g_Renderer)
            g_Renderer->ReleaseTexture(m_Red);
        m_Red = nullptr;
        GPI_FIXTURE::TearDown();
    }

    // A shown red picture of the game, drawn as `displayAs`.
    TEST_PICTURE* ShowRedPicture(const char* displayAs)
    {
        m_Red = g_Renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8,
                                               8, 0);
        if (!m_Red || !m_Red->FillColour(1.0f, 0.0f, 0.0f, 1.0f))
            return nullptr;
        auto* medium = new TEST_PICTURE(m_Game.get());
        medium->GetProperties().Create("Name", TYPED_VALUE("Postcard"));
        medium->GetProperties().Create("Display As", TYPED_VALUE(displayAs));
        if (!medium->InitialiseFrom(nullptr) || !medium->RegisterWithGame())
        {
            medium->Release();
            return nullptr;
        }
        medium->m_Picture = m_Red;
        return medium->ShowAndPlay() ? medium : nullptr;
    }

    int Press(int x, int y)
    {
        MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
        mouse.m_X = x;
        mouse.m_Y = y;
        INTERFACE_EVENT event;
        event.m_Code = MOUSE_LEFT_PRESSED;
        event.m_ElementId = GAME_PLAYING_SCREEN_ID;
        return Pane().HandleEvent(event);
    }

    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
    // Each channel of the pixel within 2 of the expected colour.
    static ::testing::AssertionResult Near(uint32_t pixel, uint32_t expected)
    {
        for (int shift : {16, 8, 0})
            if (std::abs(Channel(pixel, shift) - Channel(expected, shift)) > 2)
                return ::testing::AssertionFailure() << std::hex << pixel << " is not " << expected;
        return ::testing::AssertionSuccess();
    }
    // The see-through red over the colour under it.
    static uint32_t PopUpOver(uint32_t under)
    {
        auto blend = [](int top, int bottom) { return uint32_t((top * 207 + bottom * 48 + 127) / 255); };
        return 0xFF000000u | blend(255, Channel(under, 16)) << 16 | blend(0, Channel(under, 8)) << 8 |
               blend(0, Channel(under, 0));
    }

    // The game page started and shown.
    bool ShowGamePage(const GAME_PAGE_ASC_OPTIONS& options = {})
    {
        return StartGamePage(options) && m_Interface->SetPage(INTERFACE_PAGE_GAME) == 1 &&
               m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    }

    TEXTURE* m_Red = nullptr;
};

// The pop-up area is HUD units 192-832 by 196-544; the HUD's scale on the
// 640 x 480 device is 0.625.
constexpr int POP_LEFT = 120, POP_TOP = 123, POP_RIGHT = 520, POP_BOTTOM = 340;

TEST_F(GPI_VISUAL_MEDIA_TEST, APopUpIsDrawnSeeThroughInItsAreaAndItsFrameGoesWithIt)
{
    for (bool withFrame : {true, false})
    {
        GAME_PAGE_ASC_OPTIONS options;
        if (!withFrame)
            options.m_Omit = {313};
        ASSERT_TRUE(ShowGamePage(options)) << (m_Boxes.empty() ? "" : m_Boxes.back());
        EXPECT_EQ(Pane().GetMediaFrame() != nullptr, withFrame);
        const std::vector<uint32_t> before = DrawInterface(BACKGROUND);
        ASSERT_FALSE(before.empty());
        TEST_PICTURE* popUp = ShowRedPicture("Pop Up");
        ASSERT_NE(popUp, nullptr);
        const std::vector<uint32_t> after = DrawInterface(BACKGROUND);

        for (const POINT inside :
             {POINT{POP_LEFT + 2, POP_TOP + 2}, POINT{320, 240}, POINT{POP_RIGHT - 3, POP_BOTTOM - 3}})
            EXPECT_TRUE(Near(PixelAt(after, inside.x, inside.y), PopUpOver(PixelAt(before, inside.x, inside.y))))
                << withFrame << " at " << inside.x << ", " << inside.y;
        // Nothing red under the picture: its red is the alpha itself.
        ASSERT_EQ(Channel(PixelAt(before, 320, 240), 16), 0);
        EXPECT_EQ(Channel(PixelAt(after, 320, 240), 16), 207);
        for (const POINT outside : {POINT{POP_LEFT - 3, 240}, POINT{320, POP_TOP - 3}, POINT{POP_RIGHT + 2, 240},
                                    POINT{320, POP_BOTTOM + 2}})
            EXPECT_EQ(PixelAt(after, outside.x, outside.y), PixelAt(before, outside.x, outside.y))
                << withFrame << " at " << outside.x << ", " << outside.y;
        // The frame shows while the pop-up does, and goes with it, so that it
        // takes no clicks over what lies beneath.
        if (withFrame)
        {
            EXPECT_TRUE(Pane().GetMediaFrame()->IsVisible());
        }
        ASSERT_TRUE(popUp->StopAndHide());
        EXPECT_EQ(DrawInterface(BACKGROUND), before) << withFrame;
        if (withFrame)
        {
            EXPECT_FALSE(Pane().GetMediaFrame()->IsVisible());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(GPI_VISUAL_MEDIA_TEST, OnlyAWhiteCaptionHasABlackShadow)
{
    ASSERT_TRUE(ShowGamePage());
    TEST_PICTURE* medium = ShowRedPicture("Pop Up");
    ASSERT_NE(medium, nullptr);
    medium->GetProperties().Find("Overlay Text")->SetValue(TYPED_VALUE("IIII"));
    medium->GetProperties().Find("Subtitle Size")->SetValue(TYPED_VALUE(int32_t(48)));
    // Over the see-through red nothing is dark but a shadow, and only the
    // caption is bright green.
    auto count = [this, medium](const char* colour, bool dark) {
        medium->GetProperties().Find("Overlay Colour")->SetValue(TYPED_VALUE(colour));
        const std::vector<uint32_t> pixels = DrawInterface(BACKGROUND);
        int found = 0;
        for (int y = POP_TOP + 2; y < POP_BOTTOM - 2; ++y)
            for (int x = POP_LEFT + 2; x < POP_RIGHT - 2; ++x)
            {
                const uint32_t pixel = PixelAt(pixels, x, y);
                found += dark ? Channel(pixel, 16) < 64 && Channel(pixel, 0) < 64 : Channel(pixel, 8) > 192;
            }
        return found;
    };
    EXPECT_GT(count("White", true), 20);
    EXPECT_GT(count("White", false), 20);
    EXPECT_EQ(count("Green", true), 0);
    EXPECT_GT(count("Green", false), 20);
}

TEST_F(GPI_VISUAL_MEDIA_TEST, AFullScreenPictureCoversTheViewAndStopsWhenClicked)
{
    ASSERT_TRUE(ShowGamePage());
    TEST_PICTURE* medium = ShowRedPicture("full screen");
    ASSERT_NE(medium, nullptr);
    const std::vector<uint32_t> shown = DrawInterface(BACKGROUND);
    for (const POINT at : {POINT{1, 1}, POINT{320, 240}, POINT{638, 478}})
        EXPECT_TRUE(Near(PixelAt(shown, at.x, at.y), 0xFFFF0000u)) << at.x << ", " << at.y;

    float fx = 0, fy = 0;
    m_Interface->GetMouseInfo().m_X = 160;
    m_Interface->GetMouseInfo().m_Y = 360;
    EXPECT_EQ(Pane().GetShownMedium(fx, fy), medium);
    EXPECT_FLOAT_EQ(fx, 0.25f);
    EXPECT_FLOAT_EQ(fy, 0.75f);

    // The press is the medium's: region 1 without a hotspot, which
    // dismisses it, and the page no longer draws or offers it.
    EXPECT_EQ(Press(160, 360), 1);
    EXPECT_EQ(medium->GetProperties().Find("Clicked")->GetValue().AsInt(), 1);
    EXPECT_FALSE(medium->IsShown());
    EXPECT_EQ(Pane().GetShownMedium(fx, fy), nullptr);
    const std::vector<uint32_t> gone = DrawInterface(BACKGROUND);
    EXPECT_FALSE(Near(PixelAt(gone, 320, 240), 0xFFFF0000u));
}

TEST_F(GPI_VISUAL_MEDIA_TEST, PressesOutsideAPopUpReachItAsNoRegion)
{
    ASSERT_TRUE(ShowGamePage());
    TEST_PICTURE* medium = ShowRedPicture("Pop Up");
    ASSERT_NE(medium, nullptr);
    // Left of the pop-up: the medium takes the press but it is no region.
    EXPECT_EQ(Press(POP_LEFT - 40, 240), 1);
    EXPECT_EQ(medium->GetProperties().Find("Clicked")->GetValue().AsInt(), 0);
    EXPECT_TRUE(medium->IsShown());
    // The mouse over the pop-up with the cursor shown: "Mouse Over" is set.
    MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
    mouse.m_X = 320;
    mouse.m_Y = 240;
    mouse.m_Shown = true;
    Pane().Update(0.02f);
    EXPECT_EQ(medium->GetProperties().Find("Mouse Over")->GetValue().AsInt(), 1);
}

} // namespace
