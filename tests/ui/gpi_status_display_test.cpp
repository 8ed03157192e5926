// The status display on the device: clock and score digits (by number and
// from a strip image), status bars (fractions, clamping, tint, reversal),
// the crosshair centred and added, the ammunition count's colours and the
// out-of-ammunition message, and HUD units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "characters/player.h"
#include "core/diagnostics.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"

namespace
{
constexpr const char* STRIP_FILE = "digits.tga";
constexpr const char* BAR_FILE = "bar.tga";
// 128 does not divide by ten, so glyph edges fall between texels and GlyphOfColumn has to decide
// which glyph an edge column belongs to.
constexpr int STRIP_WIDTH = 128;
constexpr int STRIP_HEIGHT = 16;

// The glyph of a column of the strip: ten glyphs of 12.8 texels.
int GlyphOfColumn(int x)
{
    int digit = 0;
    // Each edge is cut down to a whole column: the first is 12.8, so column 11 is glyph 0 and
    // column 12 is already glyph 1. Stopping at 9 keeps the last columns, 115 to 127, in glyph 9.
    while (digit < 9 && x >= int(float(digit + 1) * (float(STRIP_WIDTH) * 0.1f)))
        ++digit;
    return digit;
}
// Each glyph a colour of its own.
uint32_t GlyphColour(int digit)
{
    // Red climbs from 40 to 220 and green falls from 250 to 70 in steps of 20. Neighbouring glyphs
    // therefore stay apart under the tolerance of 4 used when the drawn digits are checked.
    return 0xFF000000u | uint32_t(40 + digit * 20) << 16 | uint32_t(250 - digit * 20) << 8 | 0x80u;
}

// The channels of a 0xAARRGGBB pixel come back as signed ints, so differences between them can go
// below zero without wrapping.
int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

// Adds to the fixture the means to set the properties the display reads, to read its digits as
// text, and to draw one part of it alone over a known colour.
class GPI_STATUS_DISPLAY_TEST : public GPI_FIXTURE
{
protected:
    void SetPlayerValue(const char* name, float value)
    {
        // The property must exist already; it is not created here. A failed ASSERT leaves only
        // this helper, so the calling test is marked as failed but runs on.
        PROPERTY* property = m_Game->GetPlayer()->GetProperties().Find(name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValue(TYPED_VALUE(value));
    }
    // Takes a TYPED_VALUE rather than a float, so the caller chooses the type that is stored.
    void SetGameValue(const char* name, const TYPED_VALUE& value)
    {
        PROPERTY* property = m_Game->GetProperties().Find(name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValue(value);
    }
    // The page started, shown and reset for the game.
    void StartShown(const GAME_PAGE_ASC_OPTIONS& options = {})
    {
        ASSERT_TRUE(StartGamePage(options)) << (m_Boxes.empty() ? "" : m_Boxes[0]);
        ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
        // The message is evaluated only when the assertion fails, which means there is a box, so
        // index 0 is valid there.
        ASSERT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    }
    // Digits 0 to 5 are hours, minutes and seconds, two each. A refused digit would add "-1" and
    // lengthen the text, so it cannot pass for a real reading.
    std::string Clock()
    {
        std::string text;
        for (int i = 0; i < 6; ++i)
            text += std::to_string(Pane().GetDigit(i));
        return text;
    }
    // The score takes the digits after the clock's six, highest place first.
    std::string Score()
    {
        std::string text;
        for (int i = 6; i < GPI_DIGIT_COUNT; ++i)
            text += std::to_string(Pane().GetDigit(i));
        return text;
    }
    // The back buffer after a drawing step inside a scene over a colour.
    template <class DRAW>
    std::vector<uint32_t> DrawOver(D3DCOLOR background, DRAW draw)
    {
        IDirect3DDevice9* device = g_Renderer->GetDevice();
        // Without a scene there is nothing to read back. The empty result is what callers check
        // for before they look at a pixel.
        if (!g_Renderer->BeginScene(0.0f))
            return {};
        // Clearing inside the scene, just before the drawing, means that a pixel differing from
        // the background was put there by draw.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        draw();
        g_Renderer->EndScene();
        return ReadBackBufferPixels(device);
    }
};
} // namespace

TEST_F(GPI_STATUS_DISPLAY_TEST, TheClockAndScoreDigitsFollowTheDivisorTable)
{
    StartShown();
    // The countdown in whole seconds, rounded.
    struct CASE
    {
        float m_Seconds;
        const char* m_Clock;
    };
    // 3725 seconds are 1 h 2 min 5 s, and 3724.6 rounds up to the same. 359999 is 99:59:59, the
    // most six digits can hold; one second more is 100 hours, whose hundreds digit has no place,
    // so zeros show. Negative time shows as zero.
    const CASE cases[] = {{3725.0f, "010205"}, {3724.6f, "010205"}, {0.0f, "000000"},
                          {359999.0f, "995959"}, {360000.0f, "000000"}, {-20.0f, "000000"}};
    for (const CASE& test : cases)
    {
        SetGameValue("Current Countdown", TYPED_VALUE(test.m_Seconds));
        EXPECT_EQ(Clock(), test.m_Clock) << test.m_Seconds;
    }
    // NaN fails every ordered comparison, so a plain "less than zero" test would not catch it as
    // it does -20.
    SetGameValue("Current Countdown", TYPED_VALUE(NAN));
    EXPECT_EQ(Clock(), "000000");

    // The score's last five digits.
    PROPERTY* score = m_Game->GetPlayer()->GetProperties().Find("Score");
    ASSERT_NE(score, nullptr);
    score->SetValue(TYPED_VALUE(123456));
    EXPECT_EQ(Score(), "23456");
    score->SetValue(TYPED_VALUE(7));
    EXPECT_EQ(Score(), "00007");

    // Any other index is refused and said in the trace.
    std::vector<std::string> log;
    // The hook holds a reference to the local log, so it has to be removed before the test
    // returns. Only EXPECTs stand between, and they do not leave the function early.
    SetLogMessageHook([&log](const char* text) { log.emplace_back(text); });
    EXPECT_EQ(Pane().GetDigit(11), -1);
    EXPECT_EQ(Pane().GetDigit(-1), -1);
    SetLogMessageHook(nullptr);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("GAME_PLAYING_INTERFACE::GetDigit : Invalid digit 11 requested"), std::string::npos);
}

TEST_F(GPI_STATUS_DISPLAY_TEST, APlayerWithoutAScoreShowsZeroHoweverOftenAsked)
{
    StartShown();
    ASSERT_TRUE(m_Game->GetPlayer()->GetProperties().DeleteByName("Score"));
    // Each round reads five digits, so the missing property is asked for 1500 times; the round
    // number is printed if an answer ever changes.
    for (int asked = 0; asked < 300; ++asked)
        ASSERT_EQ(Score(), "00000") << asked;
}

TEST_F(GPI_STATUS_DISPLAY_TEST, BarFractionsAreClampedAndNeedAPositiveMaximum)
{
    StartShown();
    struct CASE
    {
        float m_Current;
        float m_Maximum;
        float m_Fraction;
    };
    // 1500 of 1000 is held at 1 and -5 at 0. A maximum of 0 or below gives 0 instead of a
    // quotient, so 5 of -10 is not -0.5, and a NaN value also counts as empty.
    const CASE cases[] = {{500, 1000, 0.5f}, {1000, 1000, 1.0f}, {1500, 1000, 1.0f}, {-5, 1000, 0.0f},
                          {5, 0, 0.0f},      {5, -10, 0.0f},     {NAN, 1000, 0.0f}};
    for (const CASE& test : cases)
    {
        SetPlayerValue("Health Current", test.m_Current);
        SetPlayerValue("Health Maximum", test.m_Maximum);
        EXPECT_FLOAT_EQ(Pane().GetBarFraction(0), test.m_Fraction) << test.m_Current << " of " << test.m_Maximum;
    }
    // The player has no thirst: that bar is empty. No such bar at all: 0.
    EXPECT_EQ(Pane().GetBarFraction(2), 0.0f);
    // Valid bars are 0 to 3, so 4 and -1 lie just outside either end.
    EXPECT_EQ(Pane().GetBarFraction(4), 0.0f);
    EXPECT_EQ(Pane().GetBarFraction(-1), 0.0f);
    SetPlayerValue("Strength Current", 250);
    SetPlayerValue("Strength Maximum", 1000);
    EXPECT_FLOAT_EQ(Pane().GetBarFraction(3), 0.25f);
}

TEST_F(GPI_STATUS_DISPLAY_TEST, AHalfHealthBarIsTintedOverHalfItsScreen)
{
    // A plain white picture leaves the tint as the only source of colour in the pixels read below.
    WriteInterfaceFile(BAR_FILE, MakeGpiTestTga(8, 8, [](int, int) { return 0xFFFFFFFFu; }));
    GAME_PAGE_ASC_OPTIONS options;
    options.m_Images[ID_GPI_FIRST_BAR] = BAR_FILE;
    options.m_Images[ID_GPI_FIRST_BAR + 3] = BAR_FILE;
    StartShown(options);
    SetPlayerValue("Health Current", 500);
    SetPlayerValue("Health Maximum", 1000);
    // Strength over its maximum fills its screen, no more.
    SetPlayerValue("Strength Current", 3000);
    SetPlayerValue("Strength Maximum", 1000);
    const std::vector<uint32_t> pixels = DrawInterface();
    ASSERT_FALSE(pixels.empty());

    const RECT health = FindElementById(ID_GPI_FIRST_BAR)->GetScreenRect();
    const int x = (health.left + health.right) / 2;
    const int middle = (health.top + health.bottom) / 2;
    // The bar fills from the bottom up, so at one half the centre of the lower half is lit and the
    // centre of the upper half is not. Half health mixes red and green equally, about 127 each,
    // while a full bar is pure green.
    const uint32_t lower = PixelAt(pixels, x, (middle + health.bottom) / 2);
    EXPECT_NEAR(Red(lower), 127, 3);
    EXPECT_NEAR(Green(lower), 127, 3);
    EXPECT_EQ(Blue(lower), 0);
    EXPECT_EQ(PixelAt(pixels, x, (health.top + middle) / 2) & 0xFFFFFF, 0u);
    // The drawn part ends at the middle of the screen.
    EXPECT_NE(PixelAt(pixels, x, middle + 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(pixels, x, middle - 2) & 0xFFFFFF, 0u);

    const RECT strength = FindElementById(ID_GPI_FIRST_BAR + 3)->GetScreenRect();
    const int sx = (strength.left + strength.right) / 2;
    const uint32_t full = PixelAt(pixels, sx, strength.top + 1);
    EXPECT_NEAR(Green(full), 255, 2);
    EXPECT_EQ(Red(full), 0);
    // 3000 of 1000 must not stretch the bar: one pixel inside the top edge is lit, two above it
    // are still background.
    EXPECT_EQ(PixelAt(pixels, sx, strength.top - 2) & 0xFFFFFF, 0u);

    // A maximum of 0 draws nothing at all.
    SetPlayerValue("Health Maximum", 0);
    // This pixel, near the bottom edge, lay within the lit half before, so black here shows that
    // the bar itself is gone.
    const std::vector<uint32_t> empty = DrawInterface();
    EXPECT_EQ(PixelAt(empty, x, health.bottom - 2) & 0xFFFFFF, 0u);
}

TEST_F(GPI_STATUS_DISPLAY_TEST, DigitsAreCutFromTheirStrip)
{
    WriteInterfaceFile(STRIP_FILE, MakeGpiTestTga(STRIP_WIDTH, STRIP_HEIGHT,
                                                  [](int x, int) { return GlyphColour(GlyphOfColumn(x)); }));
    GAME_PAGE_ASC_OPTIONS options;
    for (int i = 0; i < GPI_DIGIT_COUNT; ++i)
        options.m_Images[ID_GPI_FIRST_DIGIT + i] = STRIP_FILE;
    StartShown(options);
    SetGameValue("Current Countdown", TYPED_VALUE(3725.0f));
    m_Game->GetPlayer()->GetProperties().Find("Score")->SetValue(TYPED_VALUE(123456));
    const std::vector<uint32_t> pixels = DrawInterface();
    ASSERT_FALSE(pixels.empty());
    // The clock's 01:02:05 comes first, then the last five digits of 123456.
    const int expected[GPI_DIGIT_COUNT] = {0, 1, 0, 2, 0, 5, 2, 3, 4, 5, 6};
    for (int i = 0; i < GPI_DIGIT_COUNT; ++i)
    {
        const RECT r = FindElementById(ID_GPI_FIRST_DIGIT + i)->GetScreenRect();
        // The middle of a digit's screen shows the middle of its glyph, far from the edges where
        // filtering could blend in a neighbour.
        const uint32_t seen = PixelAt(pixels, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const uint32_t wanted = GlyphColour(expected[i]);
        EXPECT_NEAR(Red(seen), Red(wanted), 4) << "digit screen " << i;
        EXPECT_NEAR(Green(seen), Green(wanted), 4) << "digit screen " << i;
    }
}

TEST_F(GPI_STATUS_DISPLAY_TEST, TheCrosshairIsCentredScaledAndAdded)
{
    WriteInterfaceFile("wand_target.tga", MakeGpiTestTga(32, 32, [](int, int) { return 0xFF00FF00u; }));
    StartShown();
    // The HUD is 1024 x 768 units, and 640 / 1024 and 480 / 768 both give 0.625.
    ASSERT_FLOAT_EQ(Pane().GetHudScale(), 0.625f);
    // 32 texels at 0.625 are 20 pixels, centred in the 640 x 480 HUD, over a
    // blue that stays.
    const std::vector<uint32_t> pixels = DrawOver(0xFF000080u, [this] { Pane().DrawCrosshair(2); });
    ASSERT_FALSE(pixels.empty());
    // Adding pure green to the background raises green to full and leaves blue at 0x80; a plain
    // overwrite would have cleared the blue.
    const uint32_t centre = PixelAt(pixels, 320, 240);
    EXPECT_GT(Green(centre), 240);
    EXPECT_NEAR(Blue(centre), 0x80, 2);
    // Twenty pixels about (320, 240) span 310 to 330 and 230 to 250. The two corner samples lie
    // just inside that square, and the three after them just outside.
    EXPECT_GT(Green(PixelAt(pixels, 311, 231)), 240);
    EXPECT_GT(Green(PixelAt(pixels, 328, 248)), 240);
    EXPECT_EQ(PixelAt(pixels, 308, 240) & 0xFFFFFF, 0x80u);
    EXPECT_EQ(PixelAt(pixels, 332, 240) & 0xFFFFFF, 0x80u);
    EXPECT_EQ(PixelAt(pixels, 320, 252) & 0xFFFFFF, 0x80u);

    // No crosshair file gives the blank texture; indexes outside draw nothing.
    const std::vector<uint32_t> none = DrawOver(0xFF000000u, [this] {
        Pane().DrawCrosshair(5);
        Pane().DrawCrosshair(-1);
    });
    EXPECT_EQ(PixelAt(none, 320, 240) & 0xFFFFFF, 0u);
}

TEST_F(GPI_STATUS_DISPLAY_TEST, AmmunitionCountsRunFromRedToWhiteAndNoneSaysSo)
{
    struct CASE
    {
        int m_Count;
        D3DCOLOR m_Colour;
    };
    // Green and blue rise with the count up to 10: a count of 5 gives 255 * 5 / 10 = 127.5, cut to
    // 0x7F. Counts past 10 stay white and negative ones stay red.
    const CASE cases[] = {{0, 0xFFFF0000u}, {5, 0xFFFF7F7Fu}, {12, 0xFFFFFFFFu}, {10, 0xFFFFFFFFu}, {-3, 0xFFFF0000u}};
    for (const CASE& test : cases)
        EXPECT_EQ(GAME_PLAYING_INTERFACE::GetAmmunitionColour(test.m_Count), test.m_Colour) << test.m_Count;

    // The player carries no ammunition: the message, red, across the middle.
    StartShown();
    const std::vector<uint32_t> pixels = DrawOver(0xFF000000u, [this] { Pane().DrawAmmunition(0); });
    ASSERT_FALSE(pixels.empty());
    // Counting strongly red pixels in a band around the middle checks the message without
    // depending on the exact shapes of its letters.
    int red = 0;
    for (int y = 200; y < 280; ++y)
        for (int x = 0; x < GPI_TEST_WIDTH; ++x)
        {
            const uint32_t c = PixelAt(pixels, x, y);
            red += Red(c) > 128 && Green(c) < 32 && Blue(c) < 32 ? 1 : 0;
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(PixelAt(pixels, 320, 20) & 0xFFFFFF, 0u);
}

TEST_F(GPI_STATUS_DISPLAY_TEST, WindowPointsBecomeHudUnits)
{
    StartShown();
    // A 1280 x 720 window with a 4:3 game: the HUD starts at x 160, 0.9375
    // pixels a unit.
    Pane().Layout(1280, 720, false);
    // The height decides the scale: 720 / 768 = 0.9375. The HUD is then 1024 * 0.9375 = 960 pixels
    // wide, leaving (1280 - 960) / 2 = 160 on each side.
    ASSERT_FLOAT_EQ(Pane().GetHudScale(), 0.9375f);
    struct CASE
    {
        POINT m_Window;
        POINT m_Hud;
    };
    // Window x 640 becomes (640 - 160) / 0.9375 = 512. Fractions are dropped, so y 10 gives 10.67
    // and then 10. A point in the left margin is not clamped: x 100 gives -60 / 0.9375 = -64.
    const CASE cases[] = {{{160, 0}, {0, 0}}, {{1120, 720}, {1024, 768}}, {{640, 360}, {512, 384}},
                          {{161, 1}, {1, 1}}, {{100, 10}, {-64, 10}}};
    for (const CASE& test : cases)
    {
        const POINT hud = Pane().WindowToHud(test.m_Window);
        EXPECT_EQ(hud.x, test.m_Hud.x) << test.m_Window.x;
        EXPECT_EQ(hud.y, test.m_Hud.y) << test.m_Window.y;
    }
}

TEST_F(GPI_STATUS_DISPLAY_TEST, AnActiveCustomWidgetDrawsItsPictureAtItsHudPlace)
{
    WriteInterfaceFile("red.tga", MakeGpiTestTga(4, 4, [](int, int) { return 0xFFFF0000u; }));
    // The lambda looks at m_Interface each time it is called, not when it is set, so it gives null
    // while there is no interface.
    DATASET::GetHooks().m_InterfaceSource = [this]() -> FILEREADER* {
        return m_Interface ? &m_Interface->GetFileSources() : nullptr;
    };
    StartShown();
    auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(m_Game.get(), KIND_GPI_WIDGET));
    ASSERT_NE(widget, nullptr);
    widget->GetProperties().Create("Name", TYPED_VALUE("Lamp"));
    widget->GetProperties().Create("Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN));
    widget->GetProperties().Create("State 0", TYPED_VALUE("red.tga"));
    widget->GetProperties().Create("Position X", TYPED_VALUE(100));
    widget->GetProperties().Create("Position Y", TYPED_VALUE(100));
    widget->GetProperties().Create("Size X", TYPED_VALUE(64));
    widget->GetProperties().Create("Size Y", TYPED_VALUE(32));
    // Registration is tried only if initialising succeeded. On failure the widget is released
    // before the assertion below, which would otherwise leave the test with the widget still held.
    const bool made = widget->InitialiseFrom(nullptr) && widget->RegisterWithGame();
    if (!made)
        widget->Release();
    ASSERT_TRUE(made) << (m_Boxes.empty() ? "" : m_Boxes.back());
    ASSERT_NE(widget->GetCustomImage(), nullptr);

    // (100, 100) and 64 x 32 units at 0.625 pixels a unit: 62..102 by 62..82.
    const std::vector<uint32_t> pixels = DrawOver(0xFF000000u, [this] { Pane().DrawWidgets(); });
    ASSERT_FALSE(pixels.empty());
    // The edges work out at 62.5 and 102.5 across, 62.5 and 82.5 down. Two samples lie inside
    // opposite corners, the other three just past the left, right and bottom edges.
    EXPECT_EQ(PixelAt(pixels, 63, 63) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelAt(pixels, 100, 80) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelAt(pixels, 60, 70) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(pixels, 104, 70) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(pixels, 80, 84) & 0xFFFFFF, 0u);

    // An inactive widget is not drawn.
    widget->SetActive(false);
    const std::vector<uint32_t> hidden = DrawOver(0xFF000000u, [this] { Pane().DrawWidgets(); });
    EXPECT_EQ(PixelAt(hidden, 80, 70) & 0xFFFFFF, 0u);
    // The hook is shared state and its lambda captured this fixture, which is destroyed after the
    // test, so it must not stay set.
    DATASET::GetHooks().m_InterfaceSource = nullptr;
}
