#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_canvas.h"

namespace
{
// The fixed-width face, so that widths are exact multiples.
HFONT MonoFont(int height, int weight = 400)
{
    return CreateFontA(height, 0, 0, 0, weight, 0, 1, 0, 0, 0, 0, 0, 0, "Courier New");
}
} // namespace

TEST(GDI_TEXT_TEST, MulDivRoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit)
{
    struct CASE
    {
        int number, numerator, denominator, expected;
    };
    const CASE cases[] = {
        {10, 96, 72, 13},   {-10, 96, 72, -13},         {3, 1, 2, 2},  {-3, 1, 2, -2}, {5, 1, -2, -3},
        {7, 0, 3, 0},       {12, 5, 0, -1},              {0, 0, 0, -1}, // a zero divisor is refused
        {0x40000000, 4, 1, -1},                                      // the result does not fit 32 bits
        {0x40000000, 4, 4, 0x40000000},                              // the product may exceed 32 bits
    };
    for (const CASE& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " x " << c.numerator << " / " << c.denominator;
}

TEST(GDI_TEXT_TEST, EveryContextIsNinetySixDotsPerInch)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, 12345), 0);
    GDI_CANVAS surface(40, 30, 0);
    EXPECT_EQ(GetDeviceCaps(surface.context, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(surface.context, HORZRES), 40);
    EXPECT_EQ(GetDeviceCaps(surface.context, VERTRES), 30);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
    // The screen's context goes back through ReleaseDC; a surface's does not.
    EXPECT_EQ(ReleaseDC(nullptr, surface.context), 0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GDI_TEXT_TEST, MetricsAndExtentsOfTheSelectedFont)
{
    HFONT font = MonoFont(-13, 700);
    if (!font)
        GTEST_SKIP() << "no font";
    HDC screen = GetDC(nullptr);
    TEXTMETRICA metrics = {};
    SIZE size = {};
    EXPECT_FALSE(GetTextMetricsA(screen, &metrics)); // nothing selected yet
    EXPECT_FALSE(GetTextExtentPoint32A(screen, "a", 1, &size));
    SelectObject(screen, font);
    ASSERT_TRUE(GetTextMetricsA(screen, &metrics));
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_GE(metrics.tmHeight, 13);
    EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - 13);
    EXPECT_EQ(metrics.tmWeight, 700);
    EXPECT_EQ(metrics.tmUnderlined, 1);
    EXPECT_EQ(metrics.tmItalic, 0);
    EXPECT_EQ(metrics.tmAveCharWidth, metrics.tmMaxCharWidth); // fixed width

    ASSERT_TRUE(GetTextExtentPoint32A(screen, "a", 1, &size));
    const LONG one = size.cx;
    EXPECT_EQ(one, metrics.tmAveCharWidth);
    EXPECT_EQ(size.cy, metrics.tmHeight);
    ASSERT_TRUE(GetTextExtentPoint32A(screen, "abcdefgh", 5, &size)); // the count, not the terminator
    EXPECT_EQ(size.cx, 5 * one);
    ASSERT_TRUE(GetTextExtentPoint32A(screen, nullptr, 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32A(screen, "abc", -1, &size));
    // Deleted while selected: the context has no font left, not a dangling one.
    DeleteObject(font);
    EXPECT_FALSE(GetTextMetricsA(screen, &metrics));
    EXPECT_EQ(GetCurrentObject(screen, OBJ_FONT), nullptr);
    ReleaseDC(nullptr, screen);
}

TEST(GDI_TEXT_TEST, TextOutFillsTheCellOnlyWhenOpaque)
{
    HFONT font = MonoFont(-16);
    if (!font)
        GTEST_SKIP() << "no font";
    const uint32_t blue = 0x0000FF;
    for (int mode : {TRANSPARENT, OPAQUE})
    {
        GDI_CANVAS surface(64, 32, blue);
        SelectObject(surface.context, font);
        SetBkMode(surface.context, mode);
        SetBkColor(surface.context, RGB(0, 255, 0));
        SetTextColor(surface.context, RGB(255, 255, 255));
        SIZE cell = {};
        ASSERT_TRUE(GetTextExtentPoint32A(surface.context, "-", 1, &cell));
        ASSERT_TRUE(TextOutA(surface.context, 4, 2, "-", 1));
        int white = 0;
        for (int y = 2; y < 2 + cell.cy; ++y)
            for (int x = 4; x < 4 + cell.cx; ++x)
                white += surface.At(x, y) == 0xFFFFFF;
        EXPECT_GT(white, 0) << mode;
        // The cell's top-left corner is above a dash: background, or untouched.
        EXPECT_EQ(surface.At(4, 2), mode == OPAQUE ? 0x00FF00u : blue) << mode;
        // Outside the cell nothing changes.
        EXPECT_EQ(surface.At(4 + cell.cx, 2), blue) << mode;
        EXPECT_EQ(surface.At(4, 2 + cell.cy), blue) << mode;
        EXPECT_EQ(surface.At(3, 2), blue) << mode;
    }
    GDI_CANVAS surface(8, 8, blue);
    EXPECT_FALSE(TextOutA(surface.context, 0, 0, "x", 1)); // no font
    SelectObject(surface.context, font);
    EXPECT_TRUE(TextOutA(surface.context, -40, -40, "xyz", 3)); // wholly outside: cut away
    EXPECT_FALSE(TextOutA(surface.context, 0, 0, "x", -1));
    DeleteObject(font);
}

TEST(GDI_TEXT_TEST, BitBltCopiesTheOverlapOfBothSurfaces)
{
    GDI_CANVAS source(4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.pixels[size_t(y) * 4 + size_t(x)] = uint32_t(0x10 * (y + 1)) << 8 | uint32_t(0x10 * (x + 1));
    GDI_CANVAS target(4, 4, 0xFFFFFF);
    // Starting one pixel left of and above the target: the source's (1, 1) lands on (0, 0).
    ASSERT_TRUE(BitBlt(target.context, -1, -1, 4, 4, source.context, 0, 0, SRCCOPY));
    EXPECT_EQ(target.At(0, 0), source.At(1, 1));
    EXPECT_EQ(target.At(2, 2), source.At(3, 3));
    EXPECT_EQ(target.At(3, 3), 0xFFFFFFu); // the source ends before it
    EXPECT_FALSE(BitBlt(target.context, 0, 0, 4, 4, source.context, 0, 0, 0x00EE0086)); // only SRCCOPY
    EXPECT_FALSE(BitBlt(target.context, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));

    // Within one surface the rows move down without smearing.
    ASSERT_TRUE(BitBlt(source.context, 0, 1, 4, 3, source.context, 0, 0, SRCCOPY));
    EXPECT_EQ(source.At(0, 1), 0x1010u);
    EXPECT_EQ(source.At(0, 3), 0x3010u);

    // Into another format the colours are converted.
    std::vector<uint16_t> wide(4 * 4, 0);
    HDC sixteen = CreateSurfaceDC({wide.data(), 8, GDI_PIXEL_FORMAT::R5G6B5, 4, 4});
    GDI_CANVAS red(2, 2, 0xFF0000);
    ASSERT_TRUE(BitBlt(sixteen, 1, 1, 2, 2, red.context, 0, 0, SRCCOPY));
    EXPECT_EQ(wide[1 * 4 + 1], 0xF800);
    EXPECT_EQ(wide[0], 0);
    DeleteDC(sixteen);
}
