#include "render_test_fixture.h"

#include <string>

#include "platform/gdi/gdi.h"

namespace
{
class TOOLTIP_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        if (IsSkipped())
            return;
        m_Font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        if (!m_Font)
            GTEST_SKIP() << "no font";
    }
    void TearDown() override
    {
        DeleteObject(m_Font);
        RENDERER_TEST::TearDown();
    }
    // Draws a tooltip over a blue screen and reads the screen back.
    std::vector<uint32_t> DrawOverBlue(const TOOLTIP_RECORD& tooltip)
    {
        m_Renderer->m_ClearColour = 0xFF0000FF;
        EXPECT_TRUE(m_Renderer->BeginScene(0.0f));
        EXPECT_TRUE(m_Renderer->Clear(0));
        EXPECT_TRUE(m_Renderer->DrawTooltipTexture(tooltip));
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }
    // Dark pixels (text) of a rectangle of the screen.
    static int CountDark(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom)
    {
        int dark = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                dark += ((pixels[size_t(y) * WIDTH + size_t(x)] >> 8) & 0xFF) < 90 ? 1 : 0;
        return dark;
    }
    // Columns of the tooltip texture that hold dark texels, in rows [top, bottom).
    int RightmostDarkTexel(int top, int bottom, int& darkRows)
    {
        TEXTURE* texture = m_Renderer->GetDefaultTexture(4);
        D3DLOCKED_RECT locked = {};
        darkRows = 0;
        int rightmost = -1;
        if (!texture->Lock(0, 0, nullptr, &locked))
            return -1;
        for (int y = top; y < bottom; ++y)
        {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                                    size_t(y) * size_t(locked.Pitch));
            bool any = false;
            for (int x = 0; x < 512; ++x)
                if (((row[x] >> 5) & 0x1F) < 12)
                {
                    rightmost = std::max(rightmost, x);
                    any = true;
                }
            darkRows += any ? 1 : 0;
        }
        texture->Unlock(0, 0);
        return rightmost;
    }
    HFONT m_Font = nullptr;
};
} // namespace

TEST_F(TOOLTIP_TEST, DrawsDarkTextOnItsBoxAtItsPlace)
{
    const TOOLTIP_RECORD tooltip = {"Hello there", m_Font, 40, 60, 0xFF000000, RGB(255, 255, 255)};
    const std::vector<uint32_t> pixels = DrawOverBlue(tooltip);
    // The box is white at 70% over blue; the text dark; around it, plain blue.
    EXPECT_GT(CountNear(pixels, 40, 60, 120, 78, 0xB3B3FF, 12), 300);
    EXPECT_GT(CountDark(pixels, 40, 60, 120, 78), 30);
    EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, 55, 0x0000FF, 8), Area(0, 0, WIDTH, 55));
    EXPECT_EQ(CountNear(pixels, 0, 85, WIDTH, HEIGHT, 0x0000FF, 8), Area(0, 85, WIDTH, HEIGHT));
    EXPECT_EQ(CountNear(pixels, 0, 0, 35, HEIGHT, 0x0000FF, 8), Area(0, 0, 35, HEIGHT));

    // Near the bottom-right corner it moves to stay on the screen.
    const TOOLTIP_RECORD corner = {"Hello there", m_Font, WIDTH - 5, HEIGHT - 5, 0xFF000000, RGB(255, 255, 255)};
    const std::vector<uint32_t> moved = DrawOverBlue(corner);
    EXPECT_GT(CountDark(moved, WIDTH - 90, HEIGHT - 20, WIDTH, HEIGHT), 30);
    EXPECT_GT(CountNear(moved, WIDTH - 3, HEIGHT - 3, WIDTH, HEIGHT, 0xB3B3FF, 12), 0);
}

TEST_F(TOOLTIP_TEST, FalseWithoutTextOrFontAndTrueForEmptyText)
{
    EXPECT_FALSE(m_Renderer->DrawTooltipTexture({nullptr, m_Font, 0, 0, 0, 0xFFFFFF}));
    EXPECT_FALSE(m_Renderer->DrawTooltipTexture({"text", nullptr, 0, 0, 0, 0xFFFFFF}));
    // An empty text still has a line's height; nothing breaks.
    EXPECT_TRUE(m_Renderer->DrawTooltipTexture({"", m_Font, 0, 0, 0, 0xFFFFFF}));
}

TEST_F(TOOLTIP_TEST, LongTextWrapsWithinTheTextureAndTallTextIsCut)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "a rather long tooltip line ";
    const std::vector<uint32_t> pixels = DrawOverBlue({text.c_str(), m_Font, 0, 0, 0xFF000000, RGB(255, 255, 255)});
    int darkRows = 0;
    const int rightmost = RightmostDarkTexel(0, 256, darkRows);
    EXPECT_GT(rightmost, 300);
    EXPECT_LE(rightmost, 514);
    EXPECT_GT(darkRows, 24); // at least three lines of text
    EXPECT_GT(CountDark(pixels, 0, 0, WIDTH, 40), 100);

    // Far more text than the texture holds: cut to its height, drawn up to the screen's bottom.
    for (int i = 0; i < 4; ++i)
        text += text;
    const std::vector<uint32_t> tall = DrawOverBlue({text.c_str(), m_Font, 0, 0, 0xFF000000, RGB(255, 255, 255)});
    RightmostDarkTexel(200, 256, darkRows);
    EXPECT_GT(darkRows, 20);
    EXPECT_GT(CountDark(tall, 0, HEIGHT - 40, WIDTH, HEIGHT), 100);
}
