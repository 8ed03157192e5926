// The interface's GDI font: creation by points at 96 dpi, its style, colour
// and height, and measuring only through a lent device context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "ui/interface_font.h"

namespace
{
// A surface context the text code would lend the font, with the font selected.
class LENT_CONTEXT
{
public:
    explicit LENT_CONTEXT(INTERFACE_FONT& font) : m_Font(font), m_Pixels(16 * 16, 0)
    {
        m_Context = CreateSurfaceDC({m_Pixels.data(), 16 * 4, GDI_PIXEL_FORMAT::X8R8G8B8, 16, 16});
        SelectObject(m_Context, font.GetHandle());
        font.SetDeviceContext(m_Context);
    }
    ~LENT_CONTEXT()
    {
        m_Font.SetDeviceContext(nullptr);
        DeleteDC(m_Context);
    }

private:
    INTERFACE_FONT& m_Font;
    std::vector<uint32_t> m_Pixels;
    HDC m_Context = nullptr;
};
} // namespace

TEST(INTERFACE_FONT_TEST, PointsBecomeATextHeightAtNinetySixDotsPerInch)
{
    INTERFACE_FONT font;
    EXPECT_EQ(font.GetHeight(), 0);
    if (!font.Create("Arial", 10, false, false, false, false))
        GTEST_SKIP() << "no font";
    EXPECT_TRUE(font.Exists());
    EXPECT_EQ(font.GetFaceName(), "Arial");
    EXPECT_EQ(font.GetPoints(), 10);
    // 10 points at 96 dpi ask for 13-pixel characters; the line is taller.
    HDC screen = GetDC(nullptr);
    SelectObject(screen, font.GetHandle());
    TEXTMETRICA metrics = {};
    ASSERT_TRUE(GetTextMetricsA(screen, &metrics));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(font.GetHeight(), metrics.tmHeight);
    EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 13);

    INTERFACE_FONT large;
    ASSERT_TRUE(large.Create("Arial", 24, true, false, false, false));
    EXPECT_GT(large.GetHeight(), font.GetHeight() * 2);
}

TEST(INTERFACE_FONT_TEST, ZeroPointsOrNoFaceDeleteTheOldFont)
{
    INTERFACE_FONT font;
    if (!font.Create("Courier New", 12, true, true, true, true))
        GTEST_SKIP() << "no font";
    EXPECT_FALSE(font.Create("Courier New", 0, false, false, false, false));
    EXPECT_FALSE(font.Exists());
    EXPECT_EQ(font.GetHandle(), nullptr);
    EXPECT_EQ(font.GetHeight(), 0);
    EXPECT_EQ(font.GetFaceName(), "");
    EXPECT_EQ(font.GetStyle(), 0u);
    EXPECT_EQ(font.MeasureText("abc"), 0);
    ASSERT_TRUE(font.Create("Courier New", 12, false, false, false, false));
    EXPECT_FALSE(font.Create(nullptr, 12, false, false, false, false));
    EXPECT_FALSE(font.Exists());
    // A long face name is kept to its room; the font is still made.
    const std::string longName = "Courier New" + std::string(100, 'x');
    font.Create(longName.c_str(), 12, false, false, false, false);
    EXPECT_EQ(font.GetFaceName().size(), INTERFACE_FONT::FACE_CAPACITY - 1);
}

TEST(INTERFACE_FONT_TEST, StyleBitsAndColour)
{
    INTERFACE_FONT font;
    const uint32_t style = INTERFACE_FONT_BOLD | INTERFACE_FONT_UNDERLINE;
    if (!font.CreateWithStyle("Arial", 10, style))
        GTEST_SKIP() << "no font";
    EXPECT_TRUE(font.IsBold());
    EXPECT_FALSE(font.IsItalic());
    EXPECT_TRUE(font.IsUnderline());
    EXPECT_FALSE(font.IsStrikeOut());
    EXPECT_EQ(font.GetStyle(), style);
    ASSERT_TRUE(font.CreateWithStyle("Arial", 10, INTERFACE_FONT_ITALIC | INTERFACE_FONT_STRIKE_OUT));
    EXPECT_EQ(font.GetStyle(), INTERFACE_FONT_ITALIC | INTERFACE_FONT_STRIKE_OUT);
    HDC screen = GetDC(nullptr);
    SelectObject(screen, font.GetHandle());
    TEXTMETRICA metrics = {};
    ASSERT_TRUE(GetTextMetricsA(screen, &metrics));
    EXPECT_EQ(metrics.tmItalic, 1);
    EXPECT_EQ(metrics.tmStruckOut, 1);
    EXPECT_EQ(metrics.tmWeight, 400);
    ReleaseDC(nullptr, screen);

    font.SetColourRGB(0x12, 0x34, 0x56);
    EXPECT_EQ(font.GetColour(), 0x123456u);
    font.SetColour(0xABCDEF);
    EXPECT_EQ(font.GetColour(), 0xABCDEFu);
}

TEST(INTERFACE_FONT_TEST, CharactersAreMeasuredOnlyThroughALentContext)
{
    INTERFACE_FONT font;
    if (!font.Create("Courier New", 10, false, false, false, false))
        GTEST_SKIP() << "no font";
    // Outside a measuring or drawing pass there is nothing to measure with.
    EXPECT_EQ(font.GetCharWidth('W'), 0);
    SIZE size = {5, 5};
    font.GetTextExtent("abc", 3, &size);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    // Whole texts measure on the screen's context meanwhile.
    const int measured = font.MeasureText("abcd");
    EXPECT_GT(measured, 0);
    {
        LENT_CONTEXT lent(font);
        const int width = font.GetCharWidth('i');
        EXPECT_GT(width, 0);
        EXPECT_EQ(font.GetCharWidth('W'), width); // fixed width
        EXPECT_EQ(measured, 4 * width);
        font.GetTextExtent("abcdef", 3, &size);
        EXPECT_EQ(size.cx, 3 * width);
        EXPECT_EQ(size.cy, font.GetHeight());
        EXPECT_EQ(font.MeasureText("ab"), 2 * width); // on the lent context
    }
    EXPECT_EQ(font.GetCharWidth('i'), 0);
}
