/*
 * Checks text measuring and drawing on memory surfaces. Each test owns a pixel buffer, wraps it
 * with CreateSurfaceDC, selects a font and then judges either the measured rectangles or the bytes
 * left in the buffer. The buffer has to outlive its context, and the contexts are deleted before
 * the font they had selected. Both tests skip when the font cannot be created.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"

namespace
{
// A negative height asks for characters 16 pixels high, not for a cell of that height. The caller
// deletes the font.
HFONT ArialFont()
{
    return CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}
} // namespace

TEST(GDI_TEST, LongerTextMeasuresWiderAndWrapsWithinItsWidth)
{
    HFONT font = ArialFont();
    if (!font)
        GTEST_SKIP() << "no font";
    std::vector<uint32_t> pixels(64 * 64, 0);
    HDC context = CreateSurfaceDC({pixels.data(), 64 * 4, GDI_PIXEL_FORMAT::X8R8G8B8, 64, 64});
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(DrawTextA(context, "Hi", -1, nullptr, DT_CALCRECT), 0); // no font selected yet
    SelectObject(context, font);
    RECT shortRect = {0, 0, 0, 0}, longRect = {0, 0, 0, 0};
    // With DT_CALCRECT nothing is drawn: the extent goes into the rectangle and the height is
    // returned.
    const int height = DrawTextA(context, "Hi", -1, &shortRect, DT_CALCRECT | DT_SINGLELINE);
    DrawTextA(context, "Hi there, a longer text", -1, &longRect, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(height, 10);
    EXPECT_EQ(shortRect.bottom, height);
    EXPECT_GT(shortRect.right, 5);
    // The long text has 23 characters against 2, so a factor of 3 leaves ample room for narrow
    // letters.
    EXPECT_GT(longRect.right, shortRect.right * 3);

    // Word breaking within a width makes several lines no wider than it.
    RECT wrapped = {0, 0, 60, 0};
    DrawTextA(context, "Hi there, a longer text", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_LE(wrapped.right, 60);
    EXPECT_GE(wrapped.bottom, height * 2);
    DeleteDC(context);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(GDI_TEST, DrawingBlendsTextColourIntoEachFormat)
{
    LOGFONTA description = {};
    description.lfHeight = -20;
    description.lfWeight = 700;
    std::snprintf(description.lfFaceName, LF_FACESIZE, "%s", "Courier New");
    HFONT font = CreateFontIndirectA(&description);
    if (!font)
        GTEST_SKIP() << "no font";
    for (GDI_PIXEL_FORMAT format : {GDI_PIXEL_FORMAT::X8R8G8B8, GDI_PIXEL_FORMAT::X1R5G5B5, GDI_PIXEL_FORMAT::R5G6B5})
    {
        const bool wide = format == GDI_PIXEL_FORMAT::X8R8G8B8;
        // Rows need no padding, as 256 and 128 bytes are both multiples of four.
        const int pitch = wide ? 64 * 4 : 64 * 2;
        std::vector<uint8_t> pixels(size_t(pitch) * 32, 0);
        HDC context = CreateSurfaceDC({pixels.data(), pitch, format, 64, 32});
        ASSERT_NE(context, nullptr);
        SelectObject(context, font);
        SetBkMode(context, TRANSPARENT);
        SetTextColor(context, RGB(255, 0, 0));
        RECT rect = {0, 0, 64, 32};
        EXPECT_GT(DrawTextA(context, "WW", -1, &rect, DT_SINGLELINE | DT_LEFT), 0);
        int red = 0, other = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const uint8_t* p = pixels.data() + size_t(y) * size_t(pitch);
                uint32_t value = 0;
                if (wide)
                    std::memcpy(&value, p + x * 4, 4);
                else
                    value = uint32_t(p[x * 2]) | uint32_t(p[x * 2 + 1]) << 8;
                // Red is the top five bits of R5G6B5 (0xF800) but bits 10 to 14 of X1R5G5B5
                // (0x7C00), where bit 15 is unused.
                const uint32_t redMask = wide ? 0xFF0000u : format == GDI_PIXEL_FORMAT::R5G6B5 ? 0xF800u : 0x7C00u;
                red += (value & redMask) != 0 ? 1 : 0;
                // The unused top byte of X8R8G8B8 is ignored, while all 16 bits count in the
                // narrow formats.
                other += (value & ~redMask & (wide ? 0xFFFFFFu : 0xFFFFu)) != 0 ? 1 : 0;
            }
        EXPECT_GT(red, 20) << int(format);
        // Red blended over black can only give darker reds, so any green or blue bit is an error.
        EXPECT_EQ(other, 0) << int(format);

        // Clipped to the rectangle: nothing lands right of column 8.
        std::fill(pixels.begin(), pixels.end(), 0);
        rect = {0, 0, 8, 32};
        DrawTextA(context, "WWWW", -1, &rect, DT_SINGLELINE);
        int outside = 0;
        // Here x counts bytes, not pixels: column 8 starts at byte 32 of a 32-bit row and at byte
        // 16 of a 16-bit one.
        for (int y = 0; y < 32; ++y)
            for (int x = 8 * (wide ? 4 : 2); x < pitch; ++x)
                outside += pixels[size_t(y) * size_t(pitch) + size_t(x)] != 0 ? 1 : 0;
        EXPECT_EQ(outside, 0);
        DeleteDC(context);
    }
    DeleteObject(font);
}
