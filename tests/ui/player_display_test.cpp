// The player display's pages and framed screens, the text-log panel, and
// texture pictures copied into surfaces.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "render/texture.h"
#include "tests/render/render_test_fixture.h"
#include "ui/element_image.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"
#include "ui/player_display.h"
#include "ui/text_log_panel.h"

namespace
{
// The parent takes ownership, so the returned pointer is borrowed and stays good only while that
// parent lives.
SCREEN* AddScreen(INTERFACE_ELEMENT* parent, int32_t id, RECT rect, bool visible = true)
{
    auto screen = std::make_unique<SCREEN>();
    screen->SetId(id);
    screen->SetRect(rect);
    if (visible)
        screen->AddFlags(ELEMENT_VISIBLE);
    return static_cast<SCREEN*>(parent->AddScreen(std::move(screen)));
}

// A renderer on the headless device, the display object for surfaces, and a
// root of the renderer's size.
class PLAYER_DISPLAY_TEST : public RENDERER_TEST
{
protected:
    // The base may skip the test, and then the root stays null. Otherwise the graphics library is
    // released before it is initialised, so it starts from the settings made here.
    void SetUp() override
    {
        ResetInterfaceRoles();
        RENDERER_TEST::SetUp();
        if (IsSkipped())
            return;
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        DirectDrawSetDisplaySize(64, 48);
        ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
        m_Root = std::make_unique<INTERFACE_ROOT>(WIDTH, HEIGHT);
    }
    void TearDown() override
    {
        // The root goes first, because its screens may hold textures that must be released while
        // the renderer still exists.
        m_Root.reset();
        ResetInterfaceRoles();
        g_GraphicsLibrary.Release(1);
        DirectDrawResetSettings();
        RENDERER_TEST::TearDown();
    }

    // Returns null if the texture cannot be created. Otherwise the caller owns one reference and
    // must give it back with ReleaseTexture, even after an element has taken the texture as its
    // image.
    TEXTURE* SolidTexture(const char* name, float red, float green, float blue)
    {
        TEXTURE* texture =
            m_Renderer->CreateNamedTexture(name, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8, 8, 1);
        if (texture)
            texture->FillColour(red, green, blue, 1.0f);
        return texture;
    }

    // One scene in which the element is drawn as its parent would draw it.
    std::vector<uint32_t> DrawOnce(INTERFACE_ELEMENT* element)
    {
        // An empty result means the scene could not begin, so callers check the size before
        // counting pixels.
        if (!m_Renderer->BeginScene(0.0f))
            return {};
        m_Renderer->Clear(0);
        DrawElement(element, nullptr, 0, 0, 0);
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }

    std::unique_ptr<INTERFACE_ROOT> m_Root;
};
} // namespace

TEST_F(PLAYER_DISPLAY_TEST, InitialiseSetsThePagesAndFramesTheScreensThatExist)
{
    SCREEN* start = AddScreen(m_Root.get(), PLAYER_DISPLAY_START_SCREEN, {0, 0, WIDTH, HEIGHT});
    SCREEN* loading = AddScreen(m_Root.get(), PLAYER_DISPLAY_LOADING_SCREEN, {0, 0, WIDTH, HEIGHT});
    SCREEN* game = AddScreen(m_Root.get(), PLAYER_DISPLAY_GAME_SCREEN, {0, 0, WIDTH, HEIGHT});
    // The ready screen (347) is missing: it only lacks its frame.
    PLAYER_DISPLAY display;
    EXPECT_EQ(display.Initialise(), 1);
    const PAGE_SET& pages = display.GetPageSet();
    EXPECT_EQ(pages.GetPageScreen(PLAYER_DISPLAY::PAGE_START), 345);
    EXPECT_EQ(pages.GetPageScreen(PLAYER_DISPLAY::PAGE_LOADING), 346);
    EXPECT_EQ(pages.GetPageScreen(PLAYER_DISPLAY::PAGE_READY), 347);
    // The game screen is registered as a page like the others but gets no frame, so it keeps its
    // normal drawing.
    EXPECT_EQ(pages.GetPageScreen(PLAYER_DISPLAY::PAGE_GAME), 75);
    for (SCREEN* framed : {start, loading})
    {
        EXPECT_TRUE(framed->HasFlags(ELEMENT_MANUALDRAW));
        EXPECT_EQ(framed->GetDrawCallback(), &PLAYER_DISPLAY::DrawFramedScreen);
    }
    EXPECT_FALSE(game->HasFlags(ELEMENT_MANUALDRAW));
    // The start page is shown.
    EXPECT_EQ(display.GetPage(), PLAYER_DISPLAY::PAGE_START);
    EXPECT_TRUE(start->IsVisible());
    EXPECT_FALSE(loading->IsVisible());
    EXPECT_FALSE(game->IsVisible());
    EXPECT_EQ(display.GetStartPage(), 0);
    // A click on the start screen is not consumed and does not count as handled.
    EXPECT_EQ(display.HandleEvent(INTERFACE_EVENT{MOUSE_LEFT_CLICKED, 345, 0}), 0);

    // Without any of its screens it still succeeds.
    m_Root = std::make_unique<INTERFACE_ROOT>(WIDTH, HEIGHT);
    PLAYER_DISPLAY empty;
    EXPECT_EQ(empty.Initialise(), 1);
}

// The child's offset is half the difference in size, relative to the frame and not to the window.
// For a width of 51 in 200 that is 149 / 2 = 74.
TEST_F(PLAYER_DISPLAY_TEST, AFramedScreenCentresItsFirstChildEvenWhenLarger)
{
    SCREEN* frame = AddScreen(m_Root.get(), 345, {10, 20, 210, 120});
    SCREEN* child = AddScreen(frame, 400, {0, 0, 51, 41});
    AddScreen(frame, 401, {0, 0, 10, 10}); // only the first child is placed
    struct CASE
    {
        int width, height, left, top;
    };
    const CASE cases[] = {
        {51, 41, 74, 29},     // halves taken towards zero
        {200, 100, 0, 0},     // exactly as large
        {301, 151, -50, -25}, // larger: a negative offset, towards zero
    };
    for (const CASE& c : cases)
    {
        // Moving the child back to 0, 0 makes each case show that the draw callback does the
        // placing.
        child->SetRect({0, 0, c.width, c.height});
        EXPECT_EQ(PLAYER_DISPLAY::DrawFramedScreen(frame, nullptr, 0, 0, 0), 1);
        // Integer division decides the odd cases: (200 - 301) / 2 gives -50, where a right shift
        // would give -51.
        EXPECT_EQ(child->GetLeft(), c.left) << c.width;
        EXPECT_EQ(child->GetTop(), c.top) << c.width;
        EXPECT_EQ(child->GetWidth(), c.width);
        EXPECT_EQ(child->GetHeight(), c.height);
    }
    EXPECT_EQ(frame->GetScreen(1)->GetLeft(), 0);
    // A frame without children only fills itself.
    SCREEN* lone = AddScreen(m_Root.get(), 346, {0, 0, 20, 20});
    EXPECT_EQ(PLAYER_DISPLAY::DrawFramedScreen(lone, nullptr, 0, 0, 0), 1);
}

TEST_F(PLAYER_DISPLAY_TEST, TheFrameIsWhiteAndTheChildIsDrawnOnEveryPass)
{
    SCREEN* frame = AddScreen(m_Root.get(), 345, {20, 10, 220, 110});
    // At 100 by 50 in a frame of 200 by 100 the child lands 50 across and 25 down, which on the
    // screen is 70, 35 to 170, 85.
    SCREEN* child = AddScreen(frame, 400, {0, 0, 100, 50});
    TEXTURE* red = SolidTexture("framed_child", 1.0f, 0.0f, 0.0f);
    ASSERT_NE(red, nullptr);
    child->SetImage(red);
    PLAYER_DISPLAY display;
    // The frame must exist before this call, which finds it by its id and attaches the framed
    // drawing.
    display.Initialise();
    // With only dirty elements drawn, a clean child would be left out of the second pass and the
    // white fill would cover it, unless the frame forces it to be drawn.
    SetDrawOnlyDirty(true);

    for (int pass = 0; pass < 2; ++pass)
    {
        // The child was drawn the first time; it is drawn again though nothing changed.
        std::vector<uint32_t> pixels = DrawOnce(frame);
        ASSERT_EQ(pixels.size(), size_t(WIDTH * HEIGHT));
        EXPECT_EQ(CountNear(pixels, 20, 10, 220, 35, 0xFFFFFF), Area(20, 10, 220, 35)) << pass;
        EXPECT_EQ(CountNear(pixels, 70, 35, 170, 85, 0xFF0000), Area(70, 35, 170, 85)) << pass;
        EXPECT_EQ(CountNear(pixels, 0, 0, 20, 110, 0x000000), Area(0, 0, 20, 110)) << pass; // outside
        // The child ends each pass clean, which is what makes the second pass a real check.
        EXPECT_FALSE(child->IsDirty());
    }
    // A hidden child leaves the frame white.
    child->Show(0);
    std::vector<uint32_t> pixels = DrawOnce(frame);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(CountNear(pixels, 20, 10, 220, 110, 0xFFFFFF), Area(20, 10, 220, 110));
    SetDrawOnlyDirty(true);
    // The child holds its own reference; this one is the test's.
    m_Renderer->ReleaseTexture(red);
}

// Without a log screen or box the panel still reports success, and adding a line or clearing must
// do nothing rather than reach through a null box.
TEST_F(PLAYER_DISPLAY_TEST, TheTextLogPanelFindsNothingAndShowsNothing)
{
    TEXT_LOG_PANEL panel(nullptr);
    EXPECT_EQ(panel.Initialise(), 1);
    EXPECT_EQ(panel.GetStartPage(), 1);
    EXPECT_EQ(panel.GetLogScreen(), nullptr);
    EXPECT_EQ(panel.GetLogBox(), nullptr);
    EXPECT_EQ(panel.OnEnterPage(0), 1);
    EXPECT_EQ(panel.OnEnterPage(1), 1);
    panel.AppendLine("text");
    panel.Clear();
    EXPECT_EQ(panel.HandleEvent(INTERFACE_EVENT{MOUSE_LEFT_CLICKED, 1, 0}), 0);
}

TEST_F(PLAYER_DISPLAY_TEST, ElementImagesCopyTexturesOfTheServedFormats)
{
    struct CASE
    {
        D3DFORMAT format;
        uint32_t state; // format code and layout; 0: no image
    };
    const CASE cases[] = {
        {D3DFMT_X8R8G8B8, SURFACE_FORMAT_32},
        {D3DFMT_A8R8G8B8, SURFACE_FORMAT_32},
        {D3DFMT_R5G6B5, SURFACE_FORMAT_16 | SURFACE_LAYOUT_565},
        {D3DFMT_X1R5G5B5, SURFACE_FORMAT_16 | SURFACE_LAYOUT_555},
        {D3DFMT_A1R5G5B5, SURFACE_FORMAT_16 | SURFACE_LAYOUT_555},
        {D3DFMT_R8G8B8, SURFACE_FORMAT_24},
        {D3DFMT_A4R4G4B4, 0},
        {D3DFMT_L8, 0},
    };
    for (const CASE& c : cases)
    {
        TEXTURE texture;
        // Width and height differ, so an image with the two swapped would be noticed.
        if (!texture.Create(TEXTURE_KIND_TEXTURE, 0, c.format, D3DPOOL_MANAGED, 0, 6, 3, 0))
        {
            // Other formats may be missing on a device and are passed over, but this one has to
            // work, or the pixel check below would never run.
            ASSERT_NE(c.format, D3DFMT_X8R8G8B8) << "the picture format must be served";
            continue; // a format the device does not make
        }
        texture.FillColour(0.0f, 1.0f, 0.0f, 1.0f);
        std::unique_ptr<SURFACE> image = CreateElementImage(&texture);
        if (!c.state)
        {
            // A format without a matching surface layout gives no image at all, not a converted
            // one.
            EXPECT_EQ(image, nullptr) << c.format;
            continue;
        }
        ASSERT_NE(image, nullptr) << c.format;
        // The alpha variants share the state of their plain counterparts, so A1R5G5B5 is expected
        // as 555 just like X1R5G5B5.
        EXPECT_EQ(image->m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK), c.state) << c.format;
        EXPECT_EQ(image->m_Width, 6);
        EXPECT_EQ(image->m_Height, 3);
        if (c.format == D3DFMT_X8R8G8B8)
        {
            // A picture in format 22 is a 32-bit surface with the texture's pixels.
            ASSERT_EQ(image->Lock(), 1);
            // This is the last pixel, row 2 and column 5 at four bytes each. Rows are stepped by
            // the pitch, which may be more than the 24 bytes of picture data.
            const uint8_t* pixel = image->m_Pixels + 2 * image->m_Pitch + 5 * 4;
            // The bytes lie in memory as blue, green, red, so pure green reads 00, FF, 00.
            EXPECT_EQ(pixel[0], 0x00);
            EXPECT_EQ(pixel[1], 0xFF);
            EXPECT_EQ(pixel[2], 0x00);
            image->Unlock();
        }
    }
    EXPECT_EQ(CreateElementImage(nullptr), nullptr);
}
