/*
 * Tests a text console on a font texture made by hand, whose glyph widths follow a simple formula,
 * so measured widths and texture coordinates can be worked out in advance. The fixture hands that
 * font to a new console before each test and destroys the console before the renderer. Printing
 * and commands are checked through the stored lines, drawing through the batch count and the
 * pixels read back. The last test has the console build its texture from a GDI font instead.
 */
#include "render_test_fixture.h"

#include <string>

#include "platform/gdi/gdi.h"
#include "render/device_resource.h"
#include "render/text_console.h"

namespace
{
// A 256 x 256 grid font of 16-pixel cells: the glyph of cell i has ink in
// columns 2 to 2 + (i % 7) + 3 and rows 3 to 12; cell 0 (space) is empty.
TEXTURE* MakeGridFont()
{
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 256, 256, 0))
        return nullptr;
    D3DLOCKED_RECT locked = {};
    if (!texture->Lock(0, 0, nullptr, &locked))
        return nullptr;
    // Rows are stepped by Pitch, which may be more than 256 * 4 bytes. They are cleared first
    // because a new texture has no defined content, and stray pixels would count as ink.
    for (int y = 0; y < 256; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0, 256 * 4);
    // Cells 1 to 94 are the characters '!' to '~', as a cell is the character code less 32. The
    // later cells stay empty, which the measuring test uses.
    for (int cell = 1; cell < 95; ++cell)
    {
        const int width = cell % 7 + 3;
        for (int y = 3; y <= 12; ++y)
            for (int x = 2; x < 2 + width; ++x)
            {
                // Sixteen cells to a row: 'A' is cell 33, so its ink starts at x 16 + 2 and y 32 +
                // 3.
                const int px = (cell % 16) * 16 + x, py = (cell / 16) * 16 + y;
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + py * locked.Pitch)[px] = 0xFFFFFFFF;
            }
    }
    texture->Unlock(0, 0);
    // Hands the texture to the caller; the early returns above let the unique_ptr destroy it.
    return texture.release();
}

// Repeats the width formula of MakeGridFont: 'A' gives 33 % 7 + 3 = 8, 'B' and 'I' give 9. It
// holds for cells with ink, so not for the space.
float GridWidth(char c)
{
    return float((c - 32) % 7 + 3);
}

class TEXT_CONSOLE_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        // A failure or skip in the base SetUp returns from that function alone, so the console is
        // made only if the base got as far as creating its renderer.
        if (!m_Created)
            return;
        m_Console = std::make_unique<TEXT_CONSOLE>();
        ASSERT_TRUE(m_Console->SetFontTexture(MakeGridFont(), 16, 16));
    }
    void TearDown() override
    {
        // The console holds a texture and a buffer of the device, so it goes before the base takes
        // the renderer down.
        m_Console.reset();
        RENDERER_TEST::TearDown();
    }

    // Copies the stored lines, oldest first, so that a whole state can be compared at once.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < m_Console->GetLineCount(); ++i)
            lines.push_back(m_Console->GetLine(i));
        return lines;
    }

    std::unique_ptr<TEXT_CONSOLE> m_Console;
};
} // namespace

TEST_F(TEXT_CONSOLE_TEST, MeasuresTheGlyphGrid)
{
    EXPECT_FLOAT_EQ(m_Console->GetGlyphWidth('A'), GridWidth('A'));
    const float* uv = m_Console->GetGlyphCoordinates('A'); // cell 33: row 2, column 1
    // Order is left, top, right, bottom. The right edge lies past the last inked column, (18 + 8)
    // / 256, while the bottom is the last inked row itself, 44 / 256.
    EXPECT_FLOAT_EQ(uv[0], (16.0f + 2.0f) / 256.0f);
    EXPECT_FLOAT_EQ(uv[2], (16.0f + 2.0f + GridWidth('A')) / 256.0f);
    EXPECT_FLOAT_EQ(uv[1], (3.0f + 32.0f) / 256.0f);
    EXPECT_FLOAT_EQ(uv[3], (12.0f + 32.0f) / 256.0f);
    EXPECT_FLOAT_EQ(m_Console->GetLineHeight(), 11.0f);
    // Cells without ink take the whole cell; the space takes the running half width.
    EXPECT_FLOAT_EQ(m_Console->GetGlyphWidth(200), 16.0f);
    EXPECT_GT(m_Console->GetGlyphWidth(' '), 0.0f);
    EXPECT_LE(m_Console->GetGlyphWidth(' '), 8.0f);
    EXPECT_EQ(m_Console->GetMaxLines(), HEIGHT / 16 - 1);
    // The control character adds nothing: 8 + 9 = 17.
    EXPECT_FLOAT_EQ(m_Console->MeasureText("AB\x01"), GridWidth('A') + GridWidth('B'));
    m_Console->m_ScaleX = 2.0f;
    EXPECT_FLOAT_EQ(m_Console->MeasureText("A"), 2.0f * GridWidth('A'));

    // Textures that are not square, or not of a colour format, are refused.
    TEXT_CONSOLE other;
    TEXTURE* wide = m_Renderer->CreateNamedTexture("WIDE", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   0, 256, 128, 0);
    // A refused texture stays with the caller, who releases it on the next line.
    EXPECT_FALSE(other.SetFontTexture(wide, 16, 8));
    m_Renderer->ReleaseTexture(wide);
}

TEST_F(TEXT_CONSOLE_TEST, PrintingJoinsSplitsAndWraps)
{
    m_Console->Print("abc");
    // Text without a line feed continues the last line, so two calls make one line.
    m_Console->Print("def");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"abcdef"}));
    m_Console->Clear();
    m_Console->Print("a\nb");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b"}));
    // A line feed on its own opens an empty line, and so do two in a row within a text.
    m_Console->Print("\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b", ""}));
    m_Console->Clear();
    m_Console->Print("a\n\nb");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "", "b"}));

    // Wider than the screen: continued on new lines, nothing lost.
    m_Console->Clear();
    std::string wide;
    // In this font the 90 letters measure 536 pixels: three alphabets of 155 and then A to L with
    // 71.
    for (int i = 0; i < 90; ++i)
        wide += char('A' + i % 26);
    m_Console->Print(wide.c_str());
    ASSERT_GE(m_Console->GetLineCount(), 2);
    std::string joined;
    for (const std::string& line : Lines())
    {
        joined += line;
        // A line may run past the screen by up to one cell of 16 pixels.
        EXPECT_LE(m_Console->MeasureText(line.c_str()), float(WIDTH) + 16.0f);
    }
    EXPECT_EQ(joined, wide);
}

TEST_F(TEXT_CONSOLE_TEST, CommandsAndTheLineLimit)
{
    EXPECT_TRUE(m_Console->ExecuteCommand("numlines 3"));
    EXPECT_EQ(m_Console->GetMaxLines(), 3);
    // Five lines against a limit of three: the oldest two are dropped.
    m_Console->Print("one\ntwo\nthree\nfour\nfive");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"three", "four", "five"}));
    // Lone line feeds keep to the limit too.
    for (int i = 0; i < 20; ++i)
        m_Console->Print("\n");
    EXPECT_EQ(m_Console->GetLineCount(), 3);

    // A leading dot is accepted. Commands are matched with case, so "Mode" is refused and leaves
    // the anchoring as it was.
    EXPECT_TRUE(m_Console->ExecuteCommand(".clear"));
    EXPECT_EQ(m_Console->GetLineCount(), 0);
    EXPECT_FALSE(m_Console->ExecuteCommand("Mode"));
    EXPECT_FALSE(m_Console->IsTopAnchored());
    EXPECT_TRUE(m_Console->ExecuteCommand("mode"));
    EXPECT_TRUE(m_Console->IsTopAnchored());
    // What follows the dot is ignored, so this is "mode" again and switches back.
    EXPECT_TRUE(m_Console->ExecuteCommand("mode.anything"));
    EXPECT_FALSE(m_Console->IsTopAnchored());
    // Without a number the limit becomes 0 rather than keeping its old value.
    EXPECT_TRUE(m_Console->ExecuteCommand("numlines"));
    EXPECT_EQ(m_Console->GetMaxLines(), 0);
    EXPECT_FALSE(m_Console->ExecuteCommand("lines 4"));
    EXPECT_FALSE(m_Console->ExecuteCommand(std::string(300, 'x').c_str()));
    EXPECT_FALSE(m_Console->ExecuteCommand(nullptr));
}

TEST_F(TEXT_CONSOLE_TEST, DrawsInBatchesOfNinetySix)
{
    const float white[4] = {1, 1, 1, 1};
    m_Renderer->BeginScene(0.0f);
    const int before = m_Console->GetBatchCount();
    // 200 characters make batches of 96, 96 and 8.
    EXPECT_TRUE(m_Console->DrawString(0, 0, std::string(200, 'x').c_str(), white));
    EXPECT_EQ(m_Console->GetBatchCount(), before + 3);
    // A string with nothing to show returns false and starts no batch, as does a null string.
    EXPECT_FALSE(m_Console->DrawString(0, 0, "\x01\x02\n\t", white));
    EXPECT_FALSE(m_Console->DrawString(0, 0, nullptr, white));
    EXPECT_EQ(m_Console->GetBatchCount(), before + 3);
    m_Renderer->EndScene();
}

TEST_F(TEXT_CONSOLE_TEST, StringsShowInTheirColourWhereAsked)
{
    const float red[4] = {1, 0, 0, 1};
    m_Renderer->m_ClearColour = 0xFF000000;
    m_Renderer->BeginScene(0.0f);
    m_Renderer->Clear(0);
    ASSERT_TRUE(m_Console->DrawString(20, 40, "IIIIIIII", red));
    m_Renderer->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Each glyph is solid ink: eight of them fill a red band from x 20.
    const int right = 20 + int(8 * GridWidth('I'));
    // Eight glyphs 9 wide end at column 92. The check stays a pixel inside, and the areas to the
    // right and below must be wholly black.
    EXPECT_GE(CountNear(pixels, 21, 41, right - 1, 49, 0xFF0000, 16), Area(21, 41, right - 1, 49) * 9 / 10);
    EXPECT_EQ(CountNear(pixels, right + 2, 30, WIDTH, 60, 0x000000), Area(right + 2, 30, WIDTH, 60));
    EXPECT_EQ(CountNear(pixels, 0, 60, WIDTH, HEIGHT, 0x000000), Area(0, 60, WIDTH, HEIGHT));

    // Its buffer goes with the device and comes back.
    ReleaseAllDeviceResources();
    const float white[4] = {1, 1, 1, 1};
    // Between release and restore DrawString reports false instead of using the buffer it has
    // lost.
    EXPECT_FALSE(m_Console->DrawString(0, 0, "x", white));
    ASSERT_TRUE(RestoreAllDeviceResources());

    // Bottom anchoring: with two lines, the last sits 32 pixels above the bottom.
    m_Console->Print("IIII\nIIII");
    m_Renderer->BeginScene(0.0f);
    m_Renderer->Clear(0);
    m_Console->Draw();
    m_Renderer->EndScene();
    pixels = ReadBackBuffer();
    // Lines are 16 apart, so the first of the two sits at 48 above the bottom. Four glyphs make 36
    // columns of ink, which covers the 1 to 30 checked here.
    EXPECT_GE(CountNear(pixels, 1, HEIGHT - 32 + 1, 30, HEIGHT - 32 + 9, 0xFFFFFF, 16), Area(1, HEIGHT - 31, 30, HEIGHT - 23) * 9 / 10);
    EXPECT_GE(CountNear(pixels, 1, HEIGHT - 48 + 1, 30, HEIGHT - 48 + 9, 0xFFFFFF, 16), Area(1, HEIGHT - 47, 30, HEIGHT - 39) * 9 / 10);
    EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, HEIGHT - 60, 0x000000), Area(0, 0, WIDTH, HEIGHT - 60));
}

TEST_F(TEXT_CONSOLE_TEST, BuildsItsFontFromAGdiFont)
{
    // A negative height asks GDI for letters of that size without the extra spacing, so that they
    // fit into cells of 16.
    HFONT font = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
    if (!font)
        GTEST_SKIP() << "no font";
    TEXT_CONSOLE console;
    EXPECT_FALSE(console.BuildFont(nullptr, 16, 16));
    ASSERT_TRUE(console.BuildFont(font, 16, 16));
    ASSERT_NE(console.GetFontTexture(), nullptr);
    EXPECT_EQ(console.GetFontTexture()->GetWidth(), 256u);
    EXPECT_EQ(console.GetFontTexture()->GetFormat(), D3DFMT_A8R8G8B8);
    // A monospaced face: letters narrower than the cell, the "<" cell holds a ",".
    EXPECT_GT(console.GetGlyphWidth('M'), 3.0f);
    EXPECT_LT(console.GetGlyphWidth('M'), 16.0f);
    EXPECT_LT(console.GetGlyphWidth('<'), console.GetGlyphWidth('M'));
    EXPECT_GT(console.GetLineHeight(), 6.0f);

    const float green[4] = {0, 1, 0, 1};
    m_Renderer->m_ClearColour = 0xFF000000;
    m_Renderer->BeginScene(0.0f);
    m_Renderer->Clear(0);
    ASSERT_TRUE(console.DrawString(30, 100, "HELLO WORLD", green));
    m_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // Pixels that are not near black are counted by subtraction, so the soft edges of the letters
    // are included; the check after it wants near full green.
    const int inked = Area(30, 100, 200, 120) - CountNear(pixels, 30, 100, 200, 120, 0x000000, 40);
    EXPECT_GT(inked, 60);
    EXPECT_GT(CountNear(pixels, 30, 100, 200, 120, 0x00FF00, 60), 20);
    EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, 95, 0x000000), Area(0, 0, WIDTH, 95));
}
