/*
 * Checks that the one global display object takes its size, pixel format and clip records from a
 * DirectDraw layer the tests control, and that it starts, fails and releases cleanly. SetUp starts
 * a 32-bit display; a test may release it, change the layer's settings and initialise it again,
 * and TearDown releases it. The object is global, so settings are made before Initialise and a
 * release comes before each new start. The last test only turns result codes into text and needs
 * no display.
 */
#include "image/graphics_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_box.h"
#include "platform/window/window_class.h"
#include "tests/image/display_fixture.h"

namespace
{
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct SEEN_BOX
{
    std::string text, caption;
    uint32_t type;
};
} // namespace

TEST_F(DISPLAY_TEST, InitialiseTakesThePrimarysFormatSizeAndClipRecords)
{
    // format is the low byte of the state word. 5-5-5 and 5-6-5 both take two bytes a pixel, so
    // only this code (0x02 against 0x12) tells them apart.
    struct CASE
    {
        DDRAW_DISPLAY_FORMAT display;
        uint32_t format;
        int bytesPerPixel;
    };
    const CASE cases[] = {
        {DDRAW_DISPLAY_FORMAT::R5G5B5, 0x02, 2},   {DDRAW_DISPLAY_FORMAT::R5G6B5, 0x12, 2},
        {DDRAW_DISPLAY_FORMAT::R8G8B8, 0x03, 3},   {DDRAW_DISPLAY_FORMAT::X8R8G8B8, 0x04, 4},
        {DDRAW_DISPLAY_FORMAT::A4R4G4B4, 0x02, 2}, // an odd 16-bit display counts as 5-5-5
    };
    for (const CASE& test : cases)
    {
        StartDisplay(test.display);
        GRAPHICS_LIBRARY& display = g_GraphicsLibrary;
        EXPECT_EQ(display.m_State & 0xFF, test.format);
        EXPECT_TRUE(display.IsValid());
        EXPECT_EQ(display.m_BytesPerPixel, test.bytesPerPixel);
        EXPECT_EQ(display.m_Width, DISPLAY_WIDTH);
        EXPECT_EQ(display.m_Height, DISPLAY_HEIGHT);
        // A lower bound only, as rows may be padded: at 3 bytes a pixel a row needs 64 * 3 = 192
        // bytes.
        EXPECT_GE(display.m_Pitch, DISPLAY_WIDTH * test.bytesPerPixel);
        ASSERT_NE(display.m_Primary, nullptr);
        // The display is itself a SURFACE whose m_Surface is the primary, which is why the
        // inherited Lock further down reaches the display's pixels.
        EXPECT_EQ(display.m_Surface, display.m_Primary);
        EXPECT_EQ(display.m_Back, nullptr);
        EXPECT_NE(display.m_DirectDraw, nullptr);
        EXPECT_NE(display.m_DisplayClipper, nullptr);
        EXPECT_NE(display.m_SpareClipper, nullptr);
        EXPECT_EQ(display.m_ModeChanged, 0);
        EXPECT_TRUE(SameRect(display.m_ClipRect, RECT{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}));
        ASSERT_NE(display.m_DisplayRegion, nullptr);
        EXPECT_EQ(display.m_DisplayRegion->header.dwSize, 36u);
        EXPECT_EQ(display.m_DisplayRegion->header.iType, 1u);
        EXPECT_EQ(display.m_DisplayRegion->header.nCount, 1u);
        EXPECT_EQ(display.m_DisplayRegion->header.nRgnSize, 16u);
        EXPECT_TRUE(SameRect(display.m_DisplayRegion->rect, display.m_ClipRect));
        ASSERT_NE(display.m_SpareRegion, nullptr);
        EXPECT_TRUE(SameRect(display.m_SpareRegion->rect, RECT{0, 0, 1, 1}));
        EXPECT_EQ(sizeof(REGION_RECORD), 48u);
        // The display's pixels lock like any surface's.
        ASSERT_EQ(display.SURFACE::Lock(), 1);
        EXPECT_NE(display.m_Pixels, nullptr);
        EXPECT_EQ(display.SURFACE::Unlock(), 1);
    }
}

TEST_F(DISPLAY_TEST, ReleaseTakesEverySurfaceAndASecondReleaseDoesNothing)
{
    // The test keeps ownership of the four objects. Release only empties them, so they can still
    // be read, and even created again, afterwards.
    auto older = std::make_unique<SURFACE>();
    ASSERT_EQ(older->Create(SURFACE_FORMAT_8, 4, 4), 1);
    const PALETTEENTRY entry{1, 2, 3, 0};
    ASSERT_EQ(older->SetPalette(0, 1, &entry), 1);
    auto locked = std::make_unique<SURFACE>();
    ASSERT_EQ(locked->Create(SURFACE_FORMAT_24, 4, 4), 1);
    // Left locked so that Release meets a surface whose pixels are still mapped; m_Pixels must be
    // null afterwards.
    ASSERT_EQ(locked->Lock(), 1);
    auto never = std::make_unique<SURFACE>();
    auto newer = std::make_unique<SURFACE>();
    ASSERT_EQ(newer->Create(SURFACE_FORMAT_16 | SURFACE_LAYOUT_565, 4, 4), 1);

    g_GraphicsLibrary.Release(1);
    EXPECT_FALSE(g_GraphicsLibrary.IsValid());
    EXPECT_EQ(g_GraphicsLibrary.m_DirectDraw, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.m_Primary, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.m_Surface, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.m_DisplayClipper, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.m_SpareClipper, nullptr);
    for (SURFACE* surface : {older.get(), locked.get(), never.get(), newer.get()})
    {
        EXPECT_EQ(surface->m_State, 0u);
        EXPECT_EQ(surface->m_Surface, nullptr);
        // Cleared first, so the code read below can only come from this Lock.
        surface->m_LastError = 0;
        EXPECT_EQ(surface->Lock(), 0);
        EXPECT_EQ(surface->m_LastError, SURFACE_ERROR_NOT_VALID);
    }
    EXPECT_EQ(locked->m_Pixels, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.SURFACE::Lock(), 0);

    // The fixture counts on this too: TearDown releases, and the next StartDisplay releases again
    // before it initialises.
    g_GraphicsLibrary.Release(1);
    EXPECT_FALSE(g_GraphicsLibrary.IsValid());
    // Surfaces made after the display is gone cannot be made at all.
    SURFACE late;
    EXPECT_EQ(late.Create(SURFACE_FORMAT_32, 2, 2), 0);
    // And the display starts again.
    StartDisplay(DDRAW_DISPLAY_FORMAT::X8R8G8B8);
    EXPECT_EQ(older->Create(SURFACE_FORMAT_8, 4, 4), 1);
}

TEST_F(DISPLAY_TEST, InitialiseFallsBackAndShowsItsBoxWhenDirectDrawIsMissing)
{
    std::vector<SEEN_BOX> boxes;
    // The hook holds a reference to the local list, so it has to be removed before the test ends.
    // That is done ahead of the first ASSERT, which could return early.
    SetMessageBoxHook([&boxes](const char* text, const char* caption, uint32_t type) {
        boxes.push_back({text, caption, type});
        return IDOK;
    });
    g_GraphicsLibrary.Release(1);
    DirectDrawSetDisplaySize(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    // With only COM creation refused another way to the object remains, so Initialise succeeds and
    // no box appears.
    DirectDrawRefuseCreation(DDRAW_REFUSE_COM);
    EXPECT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(g_GraphicsLibrary.m_Primary, nullptr);
    g_GraphicsLibrary.Release(1);

    // With both ways refused nothing is left: Initialise returns 0 after a single box.
    DirectDrawRefuseCreation(DDRAW_REFUSE_COM | DDRAW_REFUSE_CREATE_EX);
    EXPECT_EQ(g_GraphicsLibrary.Initialise(nullptr, 1), 0);
    SetMessageBoxHook(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to initialize DirectDraw.  Please ensure you have DirectX installed.\n");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].type, static_cast<uint32_t>(MB_OK));
    EXPECT_FALSE(g_GraphicsLibrary.IsValid());
    EXPECT_EQ(g_GraphicsLibrary.m_DirectDraw, nullptr);
}

TEST_F(DISPLAY_TEST, WithoutDisplaySurfacesTheDescriptionIsTheDisplayModes)
{
    g_GraphicsLibrary.Release(1);
    DirectDrawSetDisplayFormat(DDRAW_DISPLAY_FORMAT::R5G6B5);
    ASSERT_EQ(g_GraphicsLibrary.Initialise(nullptr, 0), 1);
    EXPECT_EQ(g_GraphicsLibrary.m_Primary, nullptr);
    DDPIXELFORMAT format{};
    g_GraphicsLibrary.GetSurfaceDescription(&format);
    EXPECT_EQ(format.dwRGBBitCount, 16u);
    // Red in the top five of 16 bits, 15 to 11: the 5-6-5 mode set above, not SetUp's 32-bit one.
    EXPECT_EQ(format.dwRBitMask, 0xF800u);
    // Restoring makes the missing primary.
    EXPECT_EQ(g_GraphicsLibrary.RestoreDisplaySurfaces(), 1);
    EXPECT_EQ(g_GraphicsLibrary.RecreateDisplaySurfaces(), 1);
    ASSERT_NE(g_GraphicsLibrary.m_Primary, nullptr);
    EXPECT_EQ(g_GraphicsLibrary.m_State & 0xFF, 0x12u);
}

TEST_F(DISPLAY_TEST, TheClipWindowSetsTheClipRectangleAndFillsInWindowCoordinates)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "display clip test";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "display clip test", "clip", 0, 3, 2, 20, 10, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        GTEST_SKIP() << "no window";
    // The rectangle is asked for instead of assumed, since the system need not put the window at
    // 3,2 with size 20 by 10.
    RECT windowRect{};
    ASSERT_TRUE(GetWindowRect(window, &windowRect));
    GRAPHICS_LIBRARY& display = g_GraphicsLibrary;
    display.SetClipperWindow(window);
    EXPECT_EQ(display.m_ClipWindow, window);
    EXPECT_TRUE(SameRect(display.m_ClipRect, windowRect));
    // The same window with an unchanged clip list leaves the rectangle alone.
    display.m_ClipRect = RECT{1, 2, 3, 4};
    display.SetClipperWindow(window);
    EXPECT_TRUE(SameRect(display.m_ClipRect, RECT{1, 2, 3, 4}));
    // A null window brings back the whole display, in the region's bounds as well as in
    // m_ClipRect.
    display.SetClipperWindow(nullptr);
    EXPECT_EQ(display.m_ClipWindow, nullptr);
    EXPECT_TRUE(SameRect(display.m_ClipRect, RECT{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}));
    EXPECT_TRUE(SameRect(display.m_DisplayRegion->header.rcBound, display.m_ClipRect));

    // A fill in the window lands at the window's place on the screen, as far
    // as the window lies on the display.
    ASSERT_EQ(display.FillRect(0, 0, 0, 0, -1, -1), 1);
    // The display was just filled with 0, so a set byte can only come from this 1 by 1 fill.
    ASSERT_EQ(display.FillRectInWindow(0, window, 0xFFFFFF, 0, 0, 1, 1), 1);
    const LONG x = windowRect.left, y = windowRect.top;
    // A window placed off the 64 by 48 display has no pixel to read, so the check is left out for
    // it.
    if (x >= 0 && y >= 0 && x < DISPLAY_WIDTH && y < DISPLAY_HEIGHT)
    {
        ASSERT_EQ(display.SURFACE::Lock(), 1);
        // Four bytes a pixel, as SetUp started the 32-bit format: a window at 3,2 gives byte 2 *
        // pitch + 12.
        EXPECT_EQ(display.m_Pixels[y * display.m_Pitch + x * 4], 0xFF);
        if (x + 1 < DISPLAY_WIDTH)
        {
            EXPECT_EQ(display.m_Pixels[y * display.m_Pitch + (x + 1) * 4], 0x00);
        }
        display.SURFACE::Unlock();
    }
    // The plain fill drops the window again.
    ASSERT_EQ(display.FillRect(0, 0, 0, 0, 1, 1), 1);
    EXPECT_EQ(display.m_ClipWindow, nullptr);
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassA("display clip test", nullptr);
}

TEST(GRAPHICS_LIBRARY_ERRORS, DirectDrawErrorTextNamesTheResult)
{
    // Several DirectDraw results are general COM codes under another name, such as E_FAIL for
    // DDERR_GENERIC, and the text must give the DirectDraw name. The last code is one the function
    // does not know.
    const std::pair<HRESULT, const char*> cases[] = {
        {DD_OK, "DD_OK : "},
        {DDERR_SURFACELOST, "DDERR_SURFACELOST : "},
        {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING : "},
        {DDERR_XALIGN, "DDERR_XALIGN : "},
        {E_NOTIMPL, "DDERR_UNSUPPORTED : "},
        {E_FAIL, "DDERR_GENERIC : "},
        {CO_E_NOTINITIALIZED, "DDERR_NOTINITIALIZED : "},
        {E_OUTOFMEMORY, "DDERR_OUTOFMEMORY : "},
        {E_INVALIDARG, "DDERR_INVALIDPARAMS : "},
        {HRESULT(0x12345), "DDERR_UNKNOWN : "},
    };
    for (const auto& [result, prefix] : cases)
    {
        const std::string text = DirectDrawErrorText(result);
        // rfind from position 0 can match only at the start, so 0 means the text begins with the
        // prefix.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_GT(text.size(), std::strlen(prefix) + 5) << text;
    }
}
