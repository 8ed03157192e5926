/*
 * Checks a text layout in memory: how it breaks text into lines, hides bracketed markup runs,
 * moves a caret, scrolls, searches, edits its buffer and draws. The fixture supplies a fixed-width
 * font whose cell is W by H pixels, so the expected positions can be worked out as multiples of
 * the cell, starting one pixel in from the left edge. Positions are indices into the stored text,
 * where markup counts although it is not shown. A typical test builds a layout with Make, changes
 * or queries it, and reads the surface back pixel by pixel after Render. Where no simple figure
 * exists, two layouts are compared with each other instead.
 */
#include "ui/text_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"
#include "tests/support/memory_display.h"
#include "ui/interface_font.h"

namespace
{
// A display on a memory primary, and a fixed-width face (Liberation Mono) so
// every character is one cell of the same width.
class TEXT_LAYOUT_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartMemoryDisplay());
        ASSERT_TRUE(MakeFont(m_Font, "Courier New"));
        TEXT_LAYOUT probe;
        probe.Create(100, 40, 0);
        probe.SetOverrideFont(&m_Font);
        W = probe.MeasureText("a");
        H = m_Font.GetHeight();
        // CellInk leaves out the first and last column of a cell, so a cell of two pixels or fewer
        // would have nothing left to look at.
        ASSERT_GT(W, 2);
        // Proves that the face really has a fixed width. If it did not, the expected positions in
        // multiples of W would all be off.
        ASSERT_EQ(probe.MeasureText("abcdefghij"), 10 * W);
    }
    void TearDown() override
    {
        // Both settings are static and outlive the test. A default font left pointing at m_Font
        // would dangle once the fixture is gone, and an armed allocation failure would strike a
        // later test.
        TEXT_LAYOUT::SetDefaultOverrideFont(nullptr);
        ARRAY_STORAGE::FailNextAllocations(0);
        StopMemoryDisplay();
    }

    // Fonts are measured on a context of a small surface of our own.
    static bool MakeFont(INTERFACE_FONT& font, const char* face)
    {
        SURFACE scratch;
        HDC context = nullptr;
        // The context is asked for only if the surface was created, and it is given back below
        // whether or not the font could be made.
        if (!scratch.Create(SURFACE_CONVERT_TO_DISPLAY, 8, 8) || FAILED(scratch.m_Surface->GetDC(&context)))
            return false;
        const bool made = font.Create(face, 10, false, false, false, false, context);
        scratch.m_Surface->ReleaseDC(context);
        return made && font.GetHeight() > 0;
    }

    // A layout `columns` cells wide (plus the two pixels of margin) and
    // `rows` lines high.
    void Make(TEXT_LAYOUT& layout, int columns, int rows, int32_t flags, const char* text)
    {
        // The two extra pixels are one on each side, so character k of a line starts at x = 1 + k
        // * W and exactly `columns` characters fit. The text goes in last, when the size and the
        // font are known.
        layout.Create(columns * W + 2, rows * H, flags);
        layout.SetOverrideFont(&m_Font);
        layout.SetText(text);
    }

    void EditAtRandomAgainstAFullLayout(INTERFACE_FONT& font, int32_t width);

    static std::vector<int32_t> Starts(const TEXT_LAYOUT& layout)
    {
        // Collects the index at which each line starts. The indices count newlines and markup too,
        // so a hidden run shows up as a jump between two starts.
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < layout.GetLineCount(); ++i)
            starts.push_back(layout.GetLineStart(i));
        return starts;
    }

    static uint32_t Pixel(SURFACE& surface, int x, int y)
    {
        // The surface is locked for this one read and released again before returning, so callers
        // can mix reads with drawing.
        EXPECT_EQ(surface.Lock(), 1);
        uint32_t value = 0;
        // Pixels are four bytes wide and rows are m_Pitch bytes apart, which need not equal the
        // width times four. The top byte is masked off below because it carries no colour.
        std::memcpy(&value, surface.m_Pixels + y * surface.m_Pitch + x * 4, 4);
        surface.Unlock();
        return value & 0xFFFFFF;
    }
    // Pixels of other than the background in the band x0 .. x1 of a line.
    static int Ink(TEXT_LAYOUT& layout, int x0, int x1, int y0, int y1, uint32_t background = 0xFFFFFF)
    {
        SURFACE& surface = layout.GetSurface();
        int count = 0;
        // The band is clipped to the surface, so a cell partly outside it counts only what is
        // there.
        for (int y = std::max(0, y0); y < std::min(y1, surface.m_Height); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, surface.m_Width); ++x)
                count += Pixel(surface, x, y) != background;
        return count;
    }
    // Ink inside character cell k of row r (left edge 1 + k * W).
    int CellInk(TEXT_LAYOUT& layout, int k, int r = 0, int offset = 1)
    {
        // One column is left out on each side, so that a stroke running over from a neighbour is
        // not taken for ink of this cell. The offset is the x at which the line starts, which a
        // justified line moves.
        return Ink(layout, offset + k * W + 1, offset + (k + 1) * W - 1, r * H, (r + 1) * H);
    }
    static std::string Text(const TEXT_LAYOUT& layout)
    {
        auto text = layout.GetText();
        // Null gets a text of its own, so a failed check can tell it from an empty string.
        return text ? std::string(text.get()) : std::string("<null>");
    }
    static bool SamePixels(SURFACE& a, SURFACE& b)
    {
        if (a.m_Width != b.m_Width || a.m_Height != b.m_Height)
            return false;
        for (int y = 0; y < a.m_Height; ++y)
            for (int x = 0; x < a.m_Width; ++x)
                if (Pixel(a, x, y) != Pixel(b, x, y))
                    return false;
        return true;
    }

    INTERFACE_FONT m_Font;
    int W = 0;
    int H = 0;
};
} // namespace

TEST_F(TEXT_LAYOUT_TEST, MarkupRunsAreKeptButNeitherShownMeasuredNorStoppedIn)
{
    TEXT_LAYOUT layout;
    Make(layout, 20, 3, 0, "ab[note]cd");
    EXPECT_EQ(layout.GetLength(), 10);
    EXPECT_EQ(layout.MeasureText("ab[note]cd"), 4 * W);
    // The run fills indices 2 to 7. Moving right from "b" at 1 passes the whole run and lands on
    // "c" at 8, and moving left from there comes back to 1.
    EXPECT_EQ(layout.CharRight(1), 8);
    EXPECT_EQ(layout.CharLeft(8), 1);
    EXPECT_EQ(Text(layout), "abcd");
    EXPECT_EQ(layout.PointOfPosition(8).x, 1 + 2 * W);
    EXPECT_EQ(layout.PositionAt(1 + 2 * W + 1, 1), 8);
    // Three cells wide and three characters measured: "a", "b" and "c" count, the brackets and
    // what they enclose do not. The unclosed run below likewise leaves two.
    EXPECT_EQ(layout.MeasurePrefix("ab[x]c\td", 2), 3 * W);
    EXPECT_EQ(layout.GetMeasuredCount(), 3);
    EXPECT_EQ(layout.MeasurePrefix("ab[x", TEXT_LAYOUT_WHOLE_TEXT), 2 * W);
    EXPECT_EQ(layout.GetMeasuredCount(), 2);

    layout.Render();
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(CellInk(layout, k), 0) << k;
    // The four letters stand in the first four cells and nothing follows them, so the run leaves
    // no gap either.
    EXPECT_EQ(Ink(layout, 1 + 4 * W, layout.GetWidth(), 0, layout.GetHeight()), 0);

    // Runs nest; an unclosed run hides only the rest of its line; a "]" with
    // no run open hides nothing after it.
    const struct
    {
        const char* text;
        const char* shown;
        int width;
    } cases[] = {
        {"a[x[y]z]b", "ab", 2},
        {"a[bc\nde", "a\r\nde", 4}, // the newline measures as a blank
        {"a]bc", "abc", 3},
    };
    for (const auto& c : cases)
    {
        layout.SetText(c.text);
        EXPECT_EQ(Text(layout), c.shown) << c.text;
        EXPECT_EQ(layout.MeasureText(c.text), c.width * W) << c.text;
    }
    layout.SetText("a[bc\nde");
    layout.Render();
    EXPECT_GT(CellInk(layout, 0, 1), 0);
    EXPECT_GT(CellInk(layout, 1, 1), 0);
    // "d" and "e" are drawn on the second line, and the cell after "a" on the first is empty
    // because "bc" is hidden.
    EXPECT_EQ(CellInk(layout, 1, 0), 0);
}

TEST_F(TEXT_LAYOUT_TEST, WrapsAtTheLastBlankThatFitsOrAtTheOverflowingCharacter)
{
    TEXT_LAYOUT layout;
    const struct
    {
        const char* text;
        std::vector<int32_t> starts;
    } cases[] = {
        {"aaaa bbbb cccc", {0, 10}},
        {"abcdefghijklmno", {0, 10}},
        {"aaaaaaaa bbbbbbbbb c", {0, 9, 19}},
        {"one\n\ntwo\n", {0, 4, 5, 9}},
        {"a[hidden text that is long]bcdefghijk", {0, 36}},
        {"aaaaaaaaa    bbb", {0, 13}}, // blanks never break by themselves
    };
    for (const auto& c : cases)
    {
        Make(layout, 10, 3, 0, c.text);
        EXPECT_EQ(Starts(layout), c.starts) << c.text;
    }
    // A layout narrower than one character still makes progress.
    layout.Create(W / 2, 3 * H, 0);
    layout.SetText("abc");
    EXPECT_EQ(Starts(layout), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(TEXT_LAYOUT_TEST, SingleLineKeepsNewlinesAsBlanksAndJustifiesWithinTheMargin)
{
    TEXT_LAYOUT layout;
    // With the single line flag the newline stays in the text and takes a cell: "b" is in cell 1,
    // nothing in cell 2, "c" in cell 3.
    Make(layout, 10, 1, TEXT_LAYOUT_SINGLE_LINE, "ab\ncd");
    EXPECT_EQ(layout.GetLineCount(), 1);
    layout.Render();
    EXPECT_GT(CellInk(layout, 1), 0);
    EXPECT_EQ(CellInk(layout, 2), 0);
    EXPECT_GT(CellInk(layout, 3), 0);

    const struct
    {
        int32_t flags;
        const char* text;
        int x;
    } cases[] = {
        {TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_RIGHT_JUSTIFIED, "abcd", 1 + 6 * W},
        {TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_CENTRED, "abcd", 1 + 3 * W},
        {TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_CENTRED | TEXT_LAYOUT_RIGHT_JUSTIFIED, "abcd", 1 + 3 * W},
        {TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_RIGHT_JUSTIFIED, "abcdefghijklmn", 1},
        {TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_CENTRED, "abcdefghijklmn", 1},
        {TEXT_LAYOUT_RIGHT_JUSTIFIED, "abcd", 1}, // justification is for single lines
    };
    for (const auto& c : cases)
    {
        Make(layout, 10, 1, c.flags, c.text);
        EXPECT_EQ(layout.PointOfPosition(0).x, c.x) << c.flags << " " << c.text;
        // A point just past the middle of the first character belongs to the position after it, so
        // the hit is 1 and not 0.
        EXPECT_EQ(layout.PositionAt(c.x + W / 2 + 1, 0), 1) << c.flags << " " << c.text;
        layout.Render();
        EXPECT_GT(CellInk(layout, 0, 0, c.x), 0) << c.flags << " " << c.text;
        EXPECT_EQ(Ink(layout, 0, c.x, 0, layout.GetHeight()), 0) << c.flags << " " << c.text;
    }
    // A box taller than a line centres the line, and its hit tests follow.
    layout.Create(10 * W + 2, 3 * H, TEXT_LAYOUT_SINGLE_LINE);
    layout.SetText("abcd");
    EXPECT_EQ(layout.PointOfPosition(2).y, H);
    EXPECT_EQ(layout.PositionAt(1 + 2 * W + 1, H + 1), 2);
}

TEST_F(TEXT_LAYOUT_TEST, TheMaskCharacterStandsInForEveryCharacterInBreaksAndPixels)
{
    INTERFACE_FONT proportional;
    ASSERT_TRUE(MakeFont(proportional, "Arial"));
    TEXT_LAYOUT masked;
    masked.Create(200, 3 * proportional.GetHeight(), 0);
    masked.SetOverrideFont(&proportional);
    const int32_t star = masked.MeasureText("*");
    const int32_t narrow = masked.MeasureText("i");
    // Ten "i" must fit where eight "*" do. Without that, the break after eight characters could
    // come from the letters and prove nothing about the mask.
    ASSERT_LE(10 * narrow, 8 * star);

    // Eight masked characters fit the width, nine do not, though nine "i" do.
    masked.Create(8 * star + 2, 3 * proportional.GetHeight(), 0);
    masked.SetText("iiiiiiiiii");
    EXPECT_EQ(masked.GetLineCount(), 1);
    masked.SetMaskCharacter('*');
    // The mask replaces shown characters only; the run still takes no width.
    EXPECT_EQ(masked.MeasureText("i[x]i"), 2 * star);
    EXPECT_EQ(Starts(masked), (std::vector<int32_t>{0, 8}));
    EXPECT_EQ(masked.PointOfPosition(3).x, 1 + 3 * star);

    // A second layout holds real stars with the newline where the masked text is expected to
    // break. Equal pixels then show that both the glyphs and the breaks come from the mask.
    TEXT_LAYOUT stars;
    stars.Create(masked.GetWidth(), masked.GetHeight(), 0);
    stars.SetOverrideFont(&proportional);
    stars.SetText("********\n**");
    masked.Render();
    stars.Render();
    EXPECT_TRUE(SamePixels(masked.GetSurface(), stars.GetSurface()));
    // Markup stays hidden under a mask.
    masked.SetText("ab[x]c");
    // Index 6 is the end of the text. Three stars come before it, for "a", "b" and "c".
    EXPECT_EQ(masked.PointOfPosition(6).x, 1 + 3 * star);
}

TEST_F(TEXT_LAYOUT_TEST, TheCaretIsDrawnAtItsCharacterAtTheEndAndNeverInsideTheSelection)
{
    TEXT_LAYOUT layout;
    Make(layout, 10, 2, 0, "abc\nxyz");

    // Pixels that differ from the layout without a caret, by column.
    auto caretColumns = [&](int32_t caret, int32_t anchor, int32_t end) {
        // Both copies get the same caret position, selection and text, and only one shows its
        // caret, so any pixel that differs belongs to the caret. Working on copies leaves the
        // layout itself as it was.
        TEXT_LAYOUT with(layout);
        TEXT_LAYOUT without(layout);
        for (TEXT_LAYOUT* l : {&with, &without})
        {
            l->SetCaret(caret);
            l->SetSelectionAnchor(anchor);
            l->SetSelectionEnd(end);
            l->MarkDirty();
        }
        with.ShowCaret(true);
        with.Render();
        without.Render();
        std::vector<int> columns;
        for (int x = 0; x < with.GetWidth(); ++x)
            for (int y = 0; y < with.GetHeight(); ++y)
                if (Pixel(with.GetSurface(), x, y) != Pixel(without.GetSurface(), x, y))
                {
                    columns.push_back(x);
                    // One differing pixel is enough to list a column, so the list is ascending and
                    // free of repeats; its front and back are the caret's left and right edges.
                    break;
                }
        return columns;
    };
    // The checks allow the caret to reach half a cell to the left of its character's edge, since
    // its glyph need not start exactly there.
    const int half = W / 2;
    // At the end of the last line: after its last character.
    auto end = caretColumns(7, -1, -1);
    ASSERT_FALSE(end.empty());
    EXPECT_GE(end.front(), 1 + 3 * W - half);
    EXPECT_LE(end.back(), 1 + 4 * W - half);
    // Before "b" on the first line.
    auto middle = caretColumns(1, -1, -1);
    ASSERT_FALSE(middle.empty());
    EXPECT_GE(middle.front(), 1 + W - half);
    EXPECT_LE(middle.back(), 1 + 2 * W - half);
    // Inside the selection it is not drawn; at the selection's end it is.
    EXPECT_TRUE(caretColumns(1, 0, 3).empty());
    EXPECT_FALSE(caretColumns(3, 0, 3).empty());

    // An empty text shows its caret at the margin.
    TEXT_LAYOUT empty;
    Make(empty, 10, 2, 0, "");
    empty.ShowCaret(true);
    empty.Render();
    EXPECT_GT(Ink(empty, 0, W, 0, H), 0);
    EXPECT_EQ(Ink(empty, W, empty.GetWidth(), 0, empty.GetHeight()), 0);

    // Selected characters are inverted: the text colour fills their cells.
    m_Font.SetColour(0xFF0000);
    layout.SetSelectionAnchor(0);
    layout.SetSelectionEnd(2);
    layout.MarkDirty();
    layout.Render();
    // Two pixels are trimmed from each side of the two selected cells. More than half of what
    // remains must be filled, which plain letters would not do; the unselected "c" stays below
    // half.
    EXPECT_GT(Ink(layout, 1 + 2, 1 + 2 * W - 2, 0, H), (2 * W - 4) * H / 2);
    EXPECT_LT(CellInk(layout, 2), (W - 2) * H / 2);
    EXPECT_EQ(Pixel(layout.GetSurface(), 2, 0), 0xFF0000u);
    int red = 0;
    for (int x = 1 + 2 * W; x < 1 + 3 * W; ++x)
        for (int y = 0; y < H; ++y)
            red += Pixel(layout.GetSurface(), x, y) == 0xFF0000u;
    EXPECT_GT(red, 0); // "c" in the text colour
}

TEST_F(TEXT_LAYOUT_TEST, CarriageReturnsAreDroppedOnTheWayInAndRestoredOnTheWayOut)
{
    TEXT_LAYOUT layout;
    Make(layout, 20, 3, 0, "one\r\ntwo\r\n");
    // Ten characters go in and eight are stored, because the two carriage returns are dropped.
    // GetText puts one back before each newline.
    EXPECT_EQ(layout.GetLength(), 8);
    EXPECT_STREQ(layout.GetTextBuffer(), "one\ntwo\n");
    EXPECT_EQ(Text(layout), "one\r\ntwo\r\n");
    // The return value counts what was stored, so the carriage return is not in it: "x", the
    // newline and "y" make 3.
    EXPECT_EQ(layout.InsertText("x\r\ny", 3), 3);
    EXPECT_STREQ(layout.GetTextBuffer(), "onex\ny\ntwo\n");
    layout.SetSelectionAnchor(2);
    // Indices 2 to 5 hold "e", "x", the newline and "y". A selected text gets its carriage returns
    // back just as the whole text does.
    layout.SetSelectionEnd(6);
    auto selected = layout.GetSelectedText();
    ASSERT_TRUE(selected);
    EXPECT_STREQ(selected.get(), "ex\r\ny");
    // An anchor equal to the end is no selection, and the result is null instead of an empty
    // string.
    layout.SetSelectionEnd(2);
    EXPECT_FALSE(layout.GetSelectedText());
    // A single carriage return or a null character is refused, so the length stays at 8 + 3.
    layout.InsertChar('\r', 0);
    layout.InsertChar('\0', 0);
    EXPECT_EQ(layout.GetLength(), 11);
}

TEST_F(TEXT_LAYOUT_TEST, EachChangeIsDrawnByTwoRendersAndBlitToTargetDoesBoth)
{
    TEXT_LAYOUT layout;
    Make(layout, 10, 2, 0, "abc");
    // A change stays pending for two renders: two calls report drawing, and later ones report
    // nothing to do until the next change.
    EXPECT_TRUE(layout.Render());
    EXPECT_TRUE(layout.Render());
    EXPECT_FALSE(layout.Render());
    EXPECT_FALSE(layout.Render());
    // A scroll request counts as a change even here, where the text is one line in a box of two.
    layout.ScrollDown();
    EXPECT_TRUE(layout.Render());
    EXPECT_TRUE(layout.Render());
    EXPECT_FALSE(layout.Render());

    SURFACE target;
    ASSERT_EQ(target.Create(SURFACE_CONVERT_TO_DISPLAY, 200, 100), 1);
    // The target is made green first, so that pixels outside the box can be told from the white
    // the layout puts inside it.
    ASSERT_EQ(target.FillRect(0, 0x00FF00, 0, 0, -1, -1), 1);
    TEXT_LAYOUT boxed;
    boxed.CreateForTarget(0, 20, 10, 20 + 10 * W + 2, 10 + 2 * H, &target, 0xFFFFFF);
    boxed.SetOverrideFont(&m_Font);
    boxed.SetText("abc");
    boxed.BlitToTarget();
    // The single blit has used up both pending renders, so nothing is left to draw.
    EXPECT_FALSE(boxed.Render());
    // The box starts at x = 20: the pixel before it keeps the target's green, and the first one
    // inside has the layout's background.
    EXPECT_EQ(Pixel(target, 19, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(target, 20, 10), 0xFFFFFFu);
    int ink = 0;
    for (int x = 21; x < 21 + W; ++x)
        for (int y = 10; y < 10 + H; ++y)
            ink += Pixel(target, x, y) != 0xFFFFFF;
    EXPECT_GT(ink, 0);
    // Clear empties the text and shows it at once.
    boxed.Clear();
    EXPECT_EQ(boxed.GetLength(), 0);
    // An empty text still has one line, on which the caret can stand.
    EXPECT_EQ(boxed.GetLineCount(), 1);
    EXPECT_EQ(Pixel(target, 22, 12), 0xFFFFFFu);
}

TEST_F(TEXT_LAYOUT_TEST, MovementsFollowCharactersWordsLinesAndPages)
{
    TEXT_LAYOUT layout;
    Make(layout, 10, 3, 0, "one two  three\nfour [r]five\nsix\nseven\neight");
    // "three" would run past ten cells and starts a line at 9; the other starts follow the
    // newlines. The run "[r]" is at 20 to 22, with "five" right behind it at 23.
    ASSERT_EQ(Starts(layout), (std::vector<int32_t>{0, 9, 15, 28, 32, 38}));
    const struct
    {
        const char* name;
        // A pointer to a member function, so that one loop can call the movements by name and
        // compare where they land.
        int32_t (TEXT_LAYOUT::*move)(int32_t);
        int32_t from, to;
    } cases[] = {
        {"LineUp", &TEXT_LAYOUT::LineUp, 11, 2},
        {"LineUp first line", &TEXT_LAYOUT::LineUp, 2, 2},
        {"LineDown", &TEXT_LAYOUT::LineDown, 2, 11},
        {"LineDown short line", &TEXT_LAYOUT::LineDown, 20, 31},
        {"LineDown onto a run", &TEXT_LAYOUT::LineDown, 14, 23},
        {"LineDown last line", &TEXT_LAYOUT::LineDown, 40, 40},
        {"PageDownCaret", &TEXT_LAYOUT::PageDownCaret, 1, 16},
        {"PageDownCaret to last", &TEXT_LAYOUT::PageDownCaret, 29, 39},
        {"PageUpCaret", &TEXT_LAYOUT::PageUpCaret, 34, 17},
        {"PageUpCaret to first", &TEXT_LAYOUT::PageUpCaret, 10, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ((layout.*c.move)(c.from), c.to) << c.name;

    EXPECT_EQ(layout.WordRight(0), 4);
    // Both blanks after "two" are passed, so the next word is found at 9.
    EXPECT_EQ(layout.WordRight(4), 9);
    EXPECT_EQ(layout.WordRight(15), 20); // a run starts a word
    EXPECT_EQ(layout.WordRight(20), 28); // and is passed with it
    EXPECT_EQ(layout.WordLeft(9), 4);
    EXPECT_EQ(layout.WordLeft(4), 0);
    EXPECT_EQ(layout.WordLeft(27), 15); // the blank before the run goes with it
    EXPECT_EQ(layout.WordLeft(0), 0);
    EXPECT_EQ(layout.WordRight(layout.GetLength()), layout.GetLength());
    // A line that ends in a newline has its end on that newline, 14. The first line was wrapped
    // and has none, so its end is the start of the next line, 9.
    EXPECT_EQ(layout.LineStart(12), 9);
    EXPECT_EQ(layout.LineEnd(12), 14);
    EXPECT_EQ(layout.LineEnd(16), 27);
    EXPECT_EQ(layout.LineEnd(2), 9);
    EXPECT_EQ(layout.CharRight(19), 23);
    EXPECT_EQ(layout.CharLeft(23), 19);
    EXPECT_EQ(layout.CharRight(layout.GetLength()), layout.GetLength());

    // Indices outside the text come back unchanged.
    for (int32_t outside : {-1, layout.GetLength() + 1})
    {
        EXPECT_EQ(layout.CharLeft(outside), outside);
        EXPECT_EQ(layout.CharRight(outside), outside);
        EXPECT_EQ(layout.WordLeft(outside), outside);
        EXPECT_EQ(layout.WordRight(outside), outside);
        EXPECT_EQ(layout.LineStart(outside), outside);
        EXPECT_EQ(layout.LineEnd(outside), outside);
        EXPECT_EQ(layout.LineUp(outside), outside);
        EXPECT_EQ(layout.PageDownCaret(outside), outside);
    }

    // Runs at the start: Ctrl+Home's target; runs at a line start are passed.
    layout.SetText("[a][b [c]]x\n[d]y");
    // Two runs, one of them nested, fill indices 0 to 9, so the first shown character is at 10.
    EXPECT_EQ(layout.SkipLeadingMarkup(), 10);
    // The second line starts with the run at 12 to 14. Its usable start is therefore 15, whether
    // the search begins on the run or on "y".
    EXPECT_EQ(layout.LineStart(15), 15);
    EXPECT_EQ(layout.LineStart(12), 15);
    // Nothing is shown before "x", so moving left from it goes to the start of the text. Moving
    // right from there passes the runs and "x" together and reaches the newline at 11.
    EXPECT_EQ(layout.CharLeft(10), 0);
    EXPECT_EQ(layout.CharRight(0), 11);

    // Without a font, the movements that need one leave the index alone.
    TEXT_LAYOUT bare;
    bare.Create(100, 40, 0);
    bare.SetText("abc\ndef");
    EXPECT_EQ(bare.LineDown(1), 1);
    EXPECT_EQ(bare.LineEnd(1), 1);
    // Moving by one character only has to read the text, so it works without a font. Lines and
    // points need measured widths.
    EXPECT_EQ(bare.CharRight(1), 2);
    EXPECT_EQ(bare.PositionAt(50, 5), 0);
    EXPECT_EQ(bare.PointOfPosition(2).x, 0);
}

TEST_F(TEXT_LAYOUT_TEST, ScrollingStopsAtTheLastPage)
{
    TEXT_LAYOUT layout;
    Make(layout, 10, 3, 0, "0\n1\n2\n3\n4\n5\n6\n7"); // 8 lines, 3 visible
    ASSERT_EQ(layout.GetLineCount(), 8);
    ASSERT_EQ(layout.GetVisibleLineCount(), 3);
    layout.PageDown();
    EXPECT_EQ(layout.GetFirstLine(), 3);
    layout.PageDown();
    EXPECT_EQ(layout.GetFirstLine(), 5);
    layout.PageDown();
    EXPECT_EQ(layout.GetFirstLine(), 5);
    layout.ScrollDown();
    EXPECT_EQ(layout.GetFirstLine(), 5);
    layout.PageUp();
    EXPECT_EQ(layout.GetFirstLine(), 2);
    layout.PageUp();
    EXPECT_EQ(layout.GetFirstLine(), 0);
    layout.ScrollUp();
    EXPECT_EQ(layout.GetFirstLine(), 0);

    layout.SetFirstLine(7);
    EXPECT_EQ(layout.GetFirstLine(), 5);
    // A line past the last page is brought back to it, but a negative line is ignored and the
    // scroll stays at 5.
    layout.SetFirstLine(-2);
    EXPECT_EQ(layout.GetFirstLine(), 5);
    EXPECT_FLOAT_EQ(layout.GetVisibleFraction(), 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(layout.GetScrollFraction(), 5.0f / 8.0f);
    layout.SetScrollFraction(0.3f);
    EXPECT_EQ(layout.GetFirstLine(), 2);
    layout.SetScrollFraction(2.0f);
    EXPECT_EQ(layout.GetFirstLine(), 5);
    layout.SetScrollFraction(-1.0f);
    EXPECT_EQ(layout.GetFirstLine(), 0);

    // The first visible line is drawn at the top; view hits add it back.
    layout.SetFirstLine(2);
    layout.Render();
    EXPECT_EQ(layout.PositionAtView(1, 1), 4);
    EXPECT_EQ(layout.LineOfPosition(layout.PositionAtView(1, 2 * H + 1)), 4);

    layout.SetText("short");
    // A shorter text takes the scroll back, since the old first line no longer exists.
    EXPECT_EQ(layout.GetFirstLine(), 0);
    layout.SetFirstLine(3);
    EXPECT_EQ(layout.GetFirstLine(), 0);
    // Three visible lines for one line of text still give 1 and not 3.
    EXPECT_FLOAT_EQ(layout.GetVisibleFraction(), 1.0f);
}

TEST_F(TEXT_LAYOUT_TEST, FindWrapsToTheStartAndNeverMatchesInsideMarkup)
{
    TEXT_LAYOUT layout;
    Make(layout, 40, 2, 0, "The cat [cat] sat\nCAT");
    layout.SetCaret(0);
    // The shown "cat" is at 4, the hidden one at 9 and "CAT" at 18; the searches below must find
    // the first and the last but not the hidden one.
    EXPECT_EQ(layout.Find("cat"), 4);
    layout.SetCaret(5);
    EXPECT_EQ(layout.Find("cAt"), 18); // the run is passed, case is not
    layout.SetCaret(19);
    EXPECT_EQ(layout.Find("cat"), 4); // wrapped
    layout.SetCaret(0);
    EXPECT_EQ(layout.Find("dog"), -1);
    EXPECT_EQ(layout.Find(""), -1);
    EXPECT_EQ(layout.Find(nullptr), -1);
    // These characters do stand next to each other in the buffer, but part of them lies inside the
    // run.
    EXPECT_EQ(layout.Find("at] s"), -1);

    // The selection's end is where the next search starts.
    layout.SetSelectionAnchor(4);
    layout.SetSelectionEnd(7);
    EXPECT_EQ(layout.Find("cat"), 18);

    ASSERT_TRUE(layout.FindAndSelect("sat"));
    EXPECT_EQ(layout.GetSelectionAnchor(), 14);
    EXPECT_EQ(layout.GetSelectionEnd(), 17);
    // The selection covers 14 up to 17, and the caret goes to its start, not its end.
    EXPECT_EQ(layout.GetCaret(), 14);
    EXPECT_FALSE(layout.FindAndSelect("dog"));
    EXPECT_EQ(layout.LineOfText("CAT"), 1);
    EXPECT_EQ(layout.LineOfText("dog"), 0);

    // A match far down becomes the first visible line; one on the first page
    // leaves the scroll alone.
    TEXT_LAYOUT tall;
    Make(tall, 10, 2, 0, "a\nb\nc\nd\ne\nneedle\nf\ng");
    ASSERT_TRUE(tall.FindAndSelect("needle"));
    EXPECT_EQ(tall.GetFirstLine(), 5);
    tall.SetFirstLine(0);
    tall.SetCaret(0);
    // Scroll, caret and selection all go back to the start, so that the next search begins at the
    // top of the text.
    tall.ClearSelection();
    ASSERT_TRUE(tall.FindAndSelect("b"));
    EXPECT_EQ(tall.GetFirstLine(), 0);
}

TEST_F(TEXT_LAYOUT_TEST, DeleteSelectionKeepsTheCharacterAfterTheSelection)
{
    TEXT_LAYOUT layout;
    Make(layout, 20, 2, 0, "abcdef");
    layout.SetSelectionAnchor(3);
    // The selection is made backwards, with the anchor after the end. It still removes indices 1
    // and 2 and keeps "d" at 3, and the caret goes to the lower end.
    layout.SetSelectionEnd(1);
    ASSERT_TRUE(layout.DeleteSelection());
    EXPECT_STREQ(layout.GetTextBuffer(), "adef");
    EXPECT_EQ(layout.GetCaret(), 1);
    EXPECT_FALSE(layout.HasSelection());
    EXPECT_FALSE(layout.DeleteSelection());
    // To the end of the text.
    layout.SetSelectionAnchor(2);
    layout.SetSelectionEnd(4);
    ASSERT_TRUE(layout.DeleteSelection());
    EXPECT_STREQ(layout.GetTextBuffer(), "ad");

    // DeleteRange takes both ends; edits outside the text are refused.
    layout.SetText("abcdef");
    // Unlike a selection, a range includes its last index and may be given in either order: 1 to 4
    // takes out "bcde".
    layout.DeleteRange(4, 1);
    EXPECT_STREQ(layout.GetTextBuffer(), "af");
    // The text is two characters long, so index 2 is already outside. The whole range is refused;
    // the valid part, "f", is not deleted on its own.
    layout.DeleteRange(1, 2);
    layout.DeleteRange(-1, 0);
    layout.DeleteChar(2);
    layout.DeleteChar(-1);
    layout.InsertChar('x', 3);
    EXPECT_EQ(layout.InsertText("x", -1), 0);
    EXPECT_STREQ(layout.GetTextBuffer(), "af");
    // Inserting at the length appends. The insertion at 3 above was one past that and had no
    // effect.
    layout.InsertChar('x', 2);
    EXPECT_STREQ(layout.GetTextBuffer(), "afx");
}

TEST_F(TEXT_LAYOUT_TEST, PlainTextInsertionDropsBracketsWhileInsertTextKeepsMarkup)
{
    TEXT_LAYOUT layout;
    Make(layout, 20, 2, 0, "ac");
    // The brackets and the carriage return are dropped, which leaves "b" and a newline, two
    // characters. A text of brackets alone inserts nothing.
    EXPECT_EQ(layout.InsertPlainText("[b]\r\n", 1), 2);
    EXPECT_STREQ(layout.GetTextBuffer(), "ab\nc");
    EXPECT_EQ(layout.InsertPlainText("[]", 0), 0);
    // InsertText stores the brackets as they are, so the run counts in its result but does not
    // show in the text below.
    EXPECT_EQ(layout.InsertText("[x]", 0), 3);
    EXPECT_EQ(Text(layout), "ab\r\nc");
}

TEST_F(TEXT_LAYOUT_TEST, TheBufferGrowsAndShrinksInSteps)
{
    TEXT_LAYOUT layout;
    Make(layout, 20, 2, 0, "");
    EXPECT_EQ(layout.GetCapacity(), 1024);
    for (int i = 0; i < 1022; ++i)
        layout.InsertChar('a', 0);
    EXPECT_EQ(layout.GetCapacity(), 1024);
    layout.InsertChar('a', 0); // length + 2 reaches the capacity first
    // The 1023rd character finds 1022 + 2 equal to the capacity of 1024, so the buffer grows to
    // 2048, with room for many more before the next step.
    EXPECT_EQ(layout.GetCapacity(), 1022 + 1026);
    const std::string big(3000, 'b');
    EXPECT_EQ(layout.InsertText(big.c_str(), 0), 3000);
    // 1023 and 3000 characters make 4023; one more place and a reserve of 1024 are added, 5048 in
    // all.
    EXPECT_EQ(layout.GetCapacity(), 4023 + 1 + 1024);
    layout.DeleteRange(0, 999); // 3023 left, 2025 spare: kept
    EXPECT_EQ(layout.GetCapacity(), 5048);
    // Both ends count, so 0 to 99 takes out 100 characters. The reserve passes the limit for
    // shrinking somewhere between 2025 and 2125, which keeps small deletions from moving the
    // buffer back and forth.
    layout.DeleteRange(0, 99); // 2923 left, 2125 spare: shrunk
    EXPECT_EQ(layout.GetCapacity(), 2923 + 1025);

    // A failed allocation leaves the text as it was.
    ARRAY_STORAGE::FailNextAllocations(1);
    // 3000 more characters do not fit into 3948 places, so this insertion has to allocate, and the
    // allocation fails.
    EXPECT_EQ(layout.InsertText(big.c_str(), 5), 0);
    EXPECT_EQ(layout.GetLength(), 2923);
    ARRAY_STORAGE::FailNextAllocations(1);
    layout.SetText("lost");
    // SetText differs from an insertion: when its allocation fails, the old text is gone too and
    // there is no buffer. The calls that follow must cope with that, and Clear makes a buffer
    // again.
    EXPECT_EQ(layout.GetTextBuffer(), nullptr);
    EXPECT_FALSE(layout.GetText());
    layout.InsertChar('x', 0);
    EXPECT_EQ(layout.GetLength(), 0);
    EXPECT_EQ(layout.Find("x"), -1);
    layout.Render();
    layout.Clear();
    EXPECT_STREQ(layout.GetTextBuffer(), "");
}

TEST_F(TEXT_LAYOUT_TEST, TextFromOutsideIsBoundedInLength)
{
    TEXT_LAYOUT layout; // no font: nothing is laid out
    std::string huge(size_t(TEXT_LAYOUT_MAX_LENGTH) + 10, 'a');
    // The carriage return is dropped on the way in, and the rest is still over the limit by nine
    // characters, which are cut off.
    huge[5] = '\r';
    layout.SetText(huge.c_str());
    EXPECT_EQ(layout.GetLength(), TEXT_LAYOUT_MAX_LENGTH);
    layout.InsertChar('b', 0);
    EXPECT_EQ(layout.InsertText("b", 0), 0);
    EXPECT_EQ(layout.GetLength(), TEXT_LAYOUT_MAX_LENGTH);
    layout.DeleteChar(0);
    // There is room for one character. InsertText refuses a text that does not fit as a whole,
    // whereas SetText cuts it, so "bc" stores nothing and "b" goes in.
    EXPECT_EQ(layout.InsertText("bc", 0), 0);
    EXPECT_EQ(layout.InsertText("b", 0), 1);
}

TEST_F(TEXT_LAYOUT_TEST, RelayoutFromAnEditedLineMatchesAFullLayout)
{
    // With a proportional face (the interface's own) a character typed into a
    // line can move a break two or more lines up: the first words of a
    // paragraph's lines all hang on one another.
    INTERFACE_FONT proportional;
    ASSERT_TRUE(MakeFont(proportional, "Arial"));
    TEXT_LAYOUT probe;
    probe.Create(100, 40, 0);
    probe.SetOverrideFont(&proportional);
    // The blank's width is taken as a difference between two texts, so it is the width it has
    // between letters.
    const int32_t m = probe.MeasureText("m"), blank = probe.MeasureText("a b") - probe.MeasureText("ab");
    // The argument below needs this: a line of six "m" and one blank must have no room for a
    // seventh "m".
    ASSERT_LT(blank, m);

    // A markup run and a blank on the first line, then a word too long for
    // any line, broken where it overflows the second: a blank typed where
    // the third line starts makes the word's first part short enough to
    // follow the blank on the first line.
    const int32_t n = 6;
    const std::string text = "[I] " + std::string(2 * n, 'm') + " end";
    TEXT_LAYOUT layout;
    layout.Create(2 + n * m + blank, 5 * H, 0);
    layout.SetOverrideFont(&proportional);
    layout.SetText(text.c_str());
    // The width is six "m" and a blank. The word goes to the second line at 4, overflows at 10,
    // and its second half and the blank fill the third line, so "end" starts at 17.
    ASSERT_EQ(Starts(layout), (std::vector<int32_t>{0, 4, 4 + n, 4 + 2 * n + 1}));
    layout.InsertChar(' ', 4 + n);
    layout.Relayout(4 + n);
    // Now the first half fits behind the blank on the first line, exactly filling it. The edit was
    // at the start of the third line, yet the second line's start moved from 4 to 11, so the
    // relayout has to look back further than the line before.
    EXPECT_EQ(Starts(layout), (std::vector<int32_t>{0, 4 + n + 1, 4 + 2 * n + 2}));
    struct FACE
    {
        INTERFACE_FONT* m_Font;
        int32_t m_Width;
    };
    // The fixed-width face gives breaks that fall on whole cells. The proportional face runs once
    // with a wide box and once with a narrow one, where words are often broken in the middle.
    for (const FACE& face : {FACE{&m_Font, 12 * W + 2}, FACE{&proportional, 204}, FACE{&proportional, 61}})
    {
        SCOPED_TRACE(face.m_Width);
        EditAtRandomAgainstAFullLayout(*face.m_Font, face.m_Width);
    }
}

// Random edits, each followed by a layout from the edited index, against a
// layout of the whole text made afresh.
void TEXT_LAYOUT_TEST::EditAtRandomAgainstAFullLayout(INTERFACE_FONT& font, int32_t width)
{
    // A fixed seed repeats the same edits on each run, so a reported step number can be reached
    // again.
    std::mt19937 random(7);
    std::string text;
    // The words include what makes breaking hard: runs, nested runs, newlines, blanks and a word
    // longer than the narrow lines.
    const char* words[] = {"lorem", "ipsum", "[mark]", "a", "dolorsitametlong", "\n", "\n\n", " ", "x[y[z]]"};
    for (int i = 0; i < 400; ++i)
        text += std::string(words[random() % 9]) + (random() % 3 ? " " : "");
    auto make = [&](TEXT_LAYOUT& layout, const char* with) {
        layout.Create(width, 5 * H, 0);
        layout.SetOverrideFont(&font);
        layout.SetText(with);
    };
    TEXT_LAYOUT layout;
    make(layout, text.c_str());
    for (int step = 0; step < 300; ++step)
    {
        const int32_t length = layout.GetLength();
        // The index can equal the length. Insertions then append, and deletions are refused, which
        // must leave the layout valid as well.
        const int32_t at = int32_t(random() % uint32_t(length + 1));
        switch (random() % 4)
        {
        case 0:
            // A lone "[" opens a run without closing it, which hides the rest of its line and so
            // can change the breaks far beyond the edited character.
            layout.InsertChar("ab \n["[random() % 5], at);
            break;
        case 1:
            layout.InsertText(words[random() % 9], at);
            break;
        case 2:
            layout.DeleteChar(at);
            break;
        default:
            layout.DeleteRange(at, std::min(length - 1, at + int32_t(random() % 30)));
            break;
        }
        // Some edits come in pairs before the layout is updated.
        if (step % 5 == 0)
            layout.InsertChar(' ', std::min(at + 3, layout.GetLength()));
        // The layout is updated from the first edit's index. That covers the second edit too,
        // since at + 3, held to the length, does not come before it.
        layout.Relayout(at);
        TEXT_LAYOUT fresh;
        make(fresh, layout.GetTextBuffer());
        // A fatal check, because later steps would go on from lines that are already wrong. It
        // ends this helper, not the test that called it.
        ASSERT_EQ(Starts(layout), Starts(fresh)) << "step " << step;
    }
}

TEST_F(TEXT_LAYOUT_TEST, InlinePicturesTakeTheirRunsPlaceInBreaksHitsAndPixels)
{
    SURFACE picture;
    ASSERT_EQ(picture.Create(SURFACE_CONVERT_TO_DISPLAY, 6, 5), 1);
    ASSERT_EQ(picture.FillRect(0, 0xFF0000, 0, 0, -1, -1), 1);
    TEXT_LAYOUT layout;
    Make(layout, 10, 3, 0, "a[PIC here]b");
    // There is no entry of this name yet, so a null picture has nothing to remove and the call
    // reports failure. For an existing entry, at the end of the test, it succeeds.
    EXPECT_FALSE(layout.SetInlinePicture("pic", nullptr, 0));
    // The entry "pic" serves the run "[PIC here]": the first word decides, and its case does not
    // matter.
    ASSERT_TRUE(layout.SetInlinePicture("pic", &picture, 42));
    // Painting the original blue after handing it over lets the red pixels checked below prove the
    // copy.
    ASSERT_EQ(picture.FillRect(0, 0x0000FF, 0, 0, -1, -1), 1); // the layout holds a copy
    layout.Relayout();

    // Index 11 is "b". The picture is 6 pixels wide and takes 7, one more than its width.
    EXPECT_EQ(layout.PointOfPosition(11).x, 1 + W + 7);
    EXPECT_EQ(layout.MeasureText("a[PIC here]b"), 2 * W); // MeasureText leaves pictures out
    EXPECT_EQ(layout.PositionAt(1 + W + 7 + 1, 1), 11);
    const TEXT_LAYOUT_PICTURE* hit = layout.GetInlinePictureAt(1 + W + 2, 2);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->m_UserValue, 42);
    // The picture is 5 rows high, so y = 6 misses it although the line goes on below.
    EXPECT_EQ(layout.GetInlinePictureAt(1 + W + 2, 6), nullptr); // below the picture
    auto markup = layout.GetMarkupAt(1 + W + 2, 2);
    ASSERT_TRUE(markup);
    EXPECT_STREQ(markup.get(), "[PIC here]");
    layout.Render();
    EXPECT_EQ(Pixel(layout.GetSurface(), 1 + W, 0), 0xFF0000u);
    // The picture's last column and row, x = 5 and y = 4 within it, so it is drawn in full.
    EXPECT_EQ(Pixel(layout.GetSurface(), 1 + W + 5, 4), 0xFF0000u);
    EXPECT_GT(CellInk(layout, 1, 0, 1 + 6), 0); // "b" drawn after the picture's width
    // A picture that pushes the line over the width breaks it.
    layout.SetText("abcdefgh[pic]ij");
    // Ten letters alone would fill the line exactly. The picture's extra 7 pixels push "j", at
    // index 14, to the next line, and hiding the picture brings it back.
    EXPECT_EQ(Starts(layout), (std::vector<int32_t>{0, 14}));

    // Hidden pictures take no room; a null picture removes the entry.
    layout.SetInlinePictureShown("PIC", false);
    layout.Relayout();
    EXPECT_EQ(layout.GetLineCount(), 1);
    EXPECT_TRUE(layout.SetInlinePicture("Pic", nullptr, 0));
    EXPECT_EQ(layout.GetInlinePictureCount(), 0);
}

TEST_F(TEXT_LAYOUT_TEST, MarkupHelpersFindExtractAndStripRuns)
{
    TEXT_LAYOUT layout;
    Make(layout, 40, 2, 0, "x[link one]y[img two]z[linked]");
    EXPECT_STREQ(TEXT_LAYOUT::ExtractMarkupAt(layout.GetTextBuffer(), 1).get(), "[link one]");
    // A run without an end is taken up to the end of the text.
    EXPECT_STREQ(TEXT_LAYOUT::ExtractMarkupAt("a[open", 1).get(), "[open");
    EXPECT_FALSE(TEXT_LAYOUT::ExtractMarkupAt("abc", 1));
    // Index 7 lies beyond the end of "abc", and the result is null just as for a character that
    // opens no run.
    EXPECT_FALSE(TEXT_LAYOUT::ExtractMarkupAt("abc", 7));
    EXPECT_STREQ(TEXT_LAYOUT::StripMarkup("a[b]c[d", 7).get(), "ac");
    // The second argument limits how much is read: the first five characters are "a[b]c", so "def"
    // is left out.
    EXPECT_STREQ(TEXT_LAYOUT::StripMarkup("a[b]cdef", 5).get(), "ac");

    const char* text = layout.GetTextBuffer();
    // The result points behind the opening bracket, at the run's first character. Starting from
    // that same place finds the next run and not this one again.
    EXPECT_EQ(layout.FindNextMarkup(0, nullptr), text + 2);
    EXPECT_EQ(layout.FindNextMarkup(2, nullptr), text + 13);
    EXPECT_EQ(layout.FindNextMarkup(0, "img"), text + 13);
    EXPECT_EQ(layout.FindNextMarkup(3, "link"), nullptr); // "[linked]" is another word
    // Looking backwards, a run counts once the index has reached the character behind its bracket:
    // from 12, the second run's bracket, the answer is still the first run, and from 13 it is the
    // second.
    EXPECT_EQ(layout.FindPreviousMarkup(12, nullptr), text + 2);
    EXPECT_EQ(layout.FindPreviousMarkup(13, nullptr), text + 13);
    EXPECT_EQ(layout.FindPreviousMarkup(12, "img"), nullptr);

    layout.SetSelectionAnchor(0);
    // The selection ends inside "[linked]", which covers 22 to 29, so only the two runs that lie
    // wholly within it are returned.
    layout.SetSelectionEnd(25);
    std::vector<std::string> runs;
    EXPECT_EQ(layout.GetSelectedMarkup(runs), 2);
    EXPECT_EQ(runs, (std::vector<std::string>{"[link one]", "[img two]"}));
}

TEST_F(TEXT_LAYOUT_TEST, TheCopyHasItsOwnTextAndSurfaceButNoSelectionOrTarget)
{
    SURFACE target;
    ASSERT_EQ(target.Create(SURFACE_CONVERT_TO_DISPLAY, 100, 100), 1);
    TEXT_LAYOUT source;
    source.CreateForTarget(TEXT_LAYOUT_SINGLE_LINE, 0, 0, 10 * W + 2, H, &target, 0x123456);
    source.SetOverrideFont(&m_Font);
    source.SetText("abc def");
    source.SetCaret(2);
    source.SetSelectionAnchor(1);
    source.SetSelectionEnd(3);
    TEXT_LAYOUT copy(source);
    EXPECT_STREQ(copy.GetTextBuffer(), "abc def");
    // Equal text at another address: the copy has its own buffer, so edits to one do not reach the
    // other. The surfaces are compared in the same way below.
    EXPECT_NE(copy.GetTextBuffer(), source.GetTextBuffer());
    EXPECT_EQ(copy.GetCaret(), 2);
    EXPECT_FALSE(copy.HasSelection());
    EXPECT_EQ(copy.GetFlags() & TEXT_LAYOUT_SINGLE_LINE, TEXT_LAYOUT_SINGLE_LINE);
    EXPECT_EQ(copy.GetBackgroundColour(), 0x123456u);
    EXPECT_EQ(copy.GetSurface().m_Width, 10 * W + 2);
    EXPECT_NE(copy.GetSurface().m_Surface, source.GetSurface().m_Surface);
    copy.Render();
    EXPECT_EQ(Pixel(copy.GetSurface(), 0, 0), 0x123456u);

    // New layouts start with the process-wide override font.
    TEXT_LAYOUT::SetDefaultOverrideFont(&m_Font);
    TEXT_LAYOUT fresh;
    EXPECT_EQ(fresh.GetOverrideFont(), &m_Font);
}
