/*
 * Checks text drawing in three layers: line placement as plain arithmetic, font faces and their
 * glyphs, and finished text on a device. The layout tests replace the font with fixed character
 * widths, so exact positions can be expected. The face tests open fonts by name and compare
 * metrics and glyph coverage, also between faces that are open together. The device test measures
 * and draws through ID3DXFont, then counts lit pixels, since exact shapes depend on the font.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/d3dx_font.h"
#include "tests/platform/graphics/d3dx_test_device.h"

namespace {

// Every character 10 pixels wide, lines 20 pixels apart.
TEXT_LAYOUT_RESULT Layout(const std::string& text, uint32_t format, int right = 100, int bottom = 100)
{
    // The rectangle starts at 0,0, so expected positions are plain offsets and right and bottom
    // equal its width and height.
    return LayoutText(text, 0, 0, right, bottom, format, 20, [](uint8_t) { return 10; });
}

} // namespace

TEST(FontLayout, PlacesLinesByTheFormatFlags)
{
    // Four characters make 40 pixels, so x is (100 - 40) / 2 = 30 and y is (100 - 20) / 2 = 40.
    TEXT_LAYOUT_RESULT centred = Layout("abcd", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ASSERT_EQ(centred.lines.size(), 1u);
    EXPECT_EQ(centred.lines[0].x, 30);
    EXPECT_EQ(centred.lines[0].y, 40);

    // Measured back from the far edges: 100 - 40 = 60 across and 100 - 20 = 80 down.
    TEXT_LAYOUT_RESULT right = Layout("abcd", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    EXPECT_EQ(right.lines[0].x, 60);
    EXPECT_EQ(right.lines[0].y, 80);

    // Word breaking fills lines up to the width and drops the spaces at the breaks.
    TEXT_LAYOUT_RESULT wrapped = Layout("aaa bbb ccc dddd", DT_WORDBREAK, 75);
    // "aaa bbb" takes 70 of the 75 pixels and another word would not fit; "ccc dddd" would need
    // 80, so it splits as well. The result's right edge is the widest line's 70, not the 75
    // allowed.
    ASSERT_EQ(wrapped.lines.size(), 3u);
    EXPECT_EQ(wrapped.lines[0].text, "aaa bbb");
    EXPECT_EQ(wrapped.lines[1].text, "ccc");
    EXPECT_EQ(wrapped.lines[2].text, "dddd");
    EXPECT_EQ(wrapped.bottom - wrapped.top, 60);
    EXPECT_EQ(wrapped.right, 70);

    // A word longer than the width keeps a line of its own.
    TEXT_LAYOUT_RESULT longWord = Layout("a abcdefghijkl b", DT_WORDBREAK, 50);
    // The long word needs 120 pixels against 50. It is neither cut nor joined by its neighbours,
    // which get the first and third lines.
    ASSERT_EQ(longWord.lines.size(), 3u);
    EXPECT_EQ(longWord.lines[1].text, "abcdefghijkl");

    // Vertical centring applies to several lines too; line ends break unless single line.
    TEXT_LAYOUT_RESULT twoLines = Layout("ab\r\ncd", DT_VCENTER);
    // "\r\n" counts as one break. Two lines are 40 high, so the first starts at (100 - 40) / 2 =
    // 30.
    ASSERT_EQ(twoLines.lines.size(), 2u);
    EXPECT_EQ(twoLines.lines[0].y, 30);
    // On a single line the newline is dropped, not turned into a space.
    EXPECT_EQ(Layout("ab\ncd", DT_SINGLELINE).lines[0].text, "abcd");
}

TEST(FontFace, NamedFacesMapToMetricCompatibleOnes)
{
    const struct {
        const char* asked;
        const char* file;
    } cases[] = {{"Arial", "LiberationSans"}, {"Times New Roman", "LiberationSerif"}, {"Courier New", "LiberationMono"}};
    for (const auto& c : cases) {
        // As in Windows font descriptions, a negative height gives the size of the characters
        // without internal leading, so the whole line may be somewhat taller than 13.
        std::unique_ptr<FONT_FACE> face = FONT_FACE::Open(c.asked, -13, 400, false);
        ASSERT_NE(face, nullptr) << c.asked;
        EXPECT_NE(face->FilePath().find(c.file), std::string::npos) << face->FilePath();
        EXPECT_GE(face->LineHeight(), 13);
        EXPECT_LE(face->LineHeight(), 18);
    }
    // A positive height is that of the whole cell, so here the line height itself must come out
    // near 20.
    std::unique_ptr<FONT_FACE> cell = FONT_FACE::Open("Arial", 20, 700, false);
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(cell->LineHeight(), 20, 1);
    FONT_GLYPH glyph;
    ASSERT_TRUE(cell->RenderGlyph('W', glyph));
    EXPECT_GT(glyph.width, 0);
    EXPECT_GT(glyph.advance, 0);
    // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1; 0xE9 lies above them and
    // maps to itself.
    EXPECT_EQ(CharacterOfAnsiByte(0x80), 0x20ACu); // the euro sign of Windows-1252
    EXPECT_EQ(CharacterOfAnsiByte(0xE9), 0xE9u);
}

namespace {

// A face's metrics and some glyphs, hinted and not, to compare faces by.
struct FACE_PRINT {
    int ascent = 0, descent = 0;
    std::vector<int> advances;
    std::vector<FONT_GLYPH> glyphs;
};

FACE_PRINT TakePrint(FONT_FACE& face)
{
    FACE_PRINT print{face.Ascent(), face.Descent(), {}, {}};
    // A wide letter, a narrow one, one that reaches below the baseline, and a character outside
    // Latin-1.
    for (uint32_t c : {uint32_t('W'), uint32_t('i'), uint32_t('g'), 0x20ACu}) {
        print.advances.push_back(face.Advance(c));
        FONT_GLYPH glyph;
        // A glyph that fails to render is still stored, which keeps the list the same length and
        // in the same order for the comparison.
        EXPECT_TRUE(face.RenderGlyph(c, glyph));
        print.glyphs.push_back(glyph);
    }
    return print;
}

void ExpectSamePrint(const FACE_PRINT& a, const FACE_PRINT& b)
{
    EXPECT_EQ(a.ascent, b.ascent);
    EXPECT_EQ(a.descent, b.descent);
    EXPECT_EQ(a.advances, b.advances);
    // Must stop here on a mismatch, because the loop indexes b by the length of a.
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (size_t i = 0; i < a.glyphs.size(); ++i) {
        EXPECT_EQ(a.glyphs[i].width, b.glyphs[i].width) << i;
        EXPECT_EQ(a.glyphs[i].height, b.glyphs[i].height) << i;
        EXPECT_EQ(a.glyphs[i].left, b.glyphs[i].left) << i;
        EXPECT_EQ(a.glyphs[i].top, b.glyphs[i].top) << i;
        EXPECT_EQ(a.glyphs[i].advance, b.glyphs[i].advance) << i;
        EXPECT_EQ(a.glyphs[i].coverage, b.glyphs[i].coverage) << i;
    }
}

} // namespace

// Faces of one file share it: each size still draws as a face of its own,
// whichever size drew last and whichever goes first.
TEST(FontFace, SizesOfOneFileDrawAsFacesOfTheirOwn)
{
    // Reference prints. Each face is closed at the end of its block before the next one opens, so
    // no other size in this test is open while it is measured.
    FACE_PRINT small, large, bold;
    {
        std::unique_ptr<FONT_FACE> alone = FONT_FACE::Open("Arial", -11, 400, false);
        ASSERT_NE(alone, nullptr);
        small = TakePrint(*alone);
    }
    {
        std::unique_ptr<FONT_FACE> alone = FONT_FACE::Open("Arial", 37, 400, false);
        ASSERT_NE(alone, nullptr);
        large = TakePrint(*alone);
    }
    {
        std::unique_ptr<FONT_FACE> alone = FONT_FACE::Open("Arial", -11, 700, false);
        ASSERT_NE(alone, nullptr);
        bold = TakePrint(*alone);
    }
    // Now all three are open at once, with the large size opened first although the small one was
    // printed first above.
    std::unique_ptr<FONT_FACE> first = FONT_FACE::Open("Arial", 37, 400, false);
    std::unique_ptr<FONT_FACE> second = FONT_FACE::Open("Arial", -11, 400, false);
    std::unique_ptr<FONT_FACE> third = FONT_FACE::Open("Arial", -11, 700, false);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->FilePath(), second->FilePath());
    // The order switches between the sizes and comes back to the small one, which would show a
    // size or glyph state left over from another face.
    ExpectSamePrint(TakePrint(*second), small);
    ExpectSamePrint(TakePrint(*first), large);
    ExpectSamePrint(TakePrint(*third), bold);
    ExpectSamePrint(TakePrint(*second), small);
    // Closing one face must leave the file usable for the other that shares it, and the size must
    // open again afterwards with the same result.
    first.reset();
    ExpectSamePrint(TakePrint(*second), small);
    std::unique_ptr<FONT_FACE> again = FONT_FACE::Open("Arial", 37, 400, false);
    ASSERT_NE(again, nullptr);
    ExpectSamePrint(TakePrint(*again), large);
    ExpectSamePrint(TakePrint(*second), small);
}

class D3DX_FONT_TEST : public D3DX_DEVICE_TEST {};

TEST_F(D3DX_FONT_TEST, DrawsAndMeasuresText)
{
    D3DXFONT_DESCA desc{};
    desc.Height = -12;
    desc.MipLevels = 1;
    std::strcpy(desc.FaceName, "Arial");
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFontIndirectA(m_Device, &desc, &font), D3D_OK);

    // Starts empty at 4,4. With DT_CALCRECT the call draws nothing and writes the text's extent
    // into the rectangle, whose height must match the returned one.
    RECT measure{4, 4, 4, 4};
    int height = font->DrawTextA(nullptr, "Hello", -1, &measure, DT_CALCRECT | DT_SINGLELINE, 0xFFFFFFFF);
    EXPECT_GT(height, 10);
    EXPECT_GT(measure.right - measure.left, 15);
    EXPECT_LT(measure.right - measure.left, 45);
    EXPECT_EQ(measure.bottom - measure.top, height);
    EXPECT_EQ(font->DrawTextA(nullptr, "", -1, &measure, 0, 0xFFFFFFFF), 0);

    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_Device->BeginScene();
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(m_Device, &sprite), D3D_OK);
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    RECT box{0, 0, 32, 32};
    // Here the length is given as 2 instead of -1 for a terminated string, and the text goes
    // through the caller's sprite, so it has to fall between Begin and End.
    EXPECT_GT(font->DrawTextA(sprite, "HH", 2, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0xFFFFFFFF), 0);
    sprite->End();
    // Clipped to its rectangle: a long text in a small box stays inside.
    RECT clipped{40, 40, 50, 50};
    // Eight wide letters far exceed the 10-pixel box, and without DT_NOCLIP the overflow must be
    // cut off.
    font->DrawTextA(nullptr, "WWWWWWWW", -1, &clipped, DT_LEFT | DT_TOP, 0xFFFFFFFF);
    m_Device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Checked before the loop, which reads a full SIZE by SIZE image.
    ASSERT_EQ(pixels.size(), size_t(SIZE) * SIZE);
    int inside = 0, outside = 0, inClip = 0;
    for (int y = 0; y < int(SIZE); ++y)
        for (int x = 0; x < int(SIZE); ++x) {
            // The text is white on black, so the lowest channel alone tells how bright a pixel is;
            // the threshold skips faint smoothed edges.
            bool lit = (Pixel(pixels, x, y) & 0xFF) > 64;
            if (x < 32 && y < 32)
                inside += lit;
            else if (x >= 40 && x < 50 && y >= 40 && y < 50)
                inClip += lit;
            else
                outside += lit;
        }
    EXPECT_GT(inside, 10);
    EXPECT_GT(inClip, 5);
    // Fails if the long text spills over its box or the centred text leaves its 32 by 32 area.
    EXPECT_EQ(outside, 0);
    sprite->Release();
    font->Release();
}
