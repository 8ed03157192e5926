/*
 * Checks that fonts requested alike share one opened face through a cache of limited size, and
 * that this sharing does not show in the output. Sharing is judged by comparing the addresses of
 * the faces, so the fonts compared must both be alive: a freed face's address could be used again.
 * Drawing goes to a white surface in memory and widths are measured on a screen context. A font
 * built around a newly opened face serves as the reference for the cached ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_canvas.h"

namespace
{
// What a test asks for when it makes a font. The defaults are the common request, so Make({})
// twice asks for the same font, and a case names only what differs. Braced lists fill the members
// in order, so new ones belong at the end.
struct FONT_REQUEST
{
    const char* face = "Courier New";
    // Negative asks for the height of the characters themselves, positive for that of the whole
    // cell, so -13 and 13 are different fonts.
    int height = -13;
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
};

// The caller owns the font and must pass it to DeleteObject.
HFONT Make(const FONT_REQUEST& r)
{
    return CreateFontA(r.height, 0, 0, 0, r.weight, r.italic, r.underline, r.strikeOut, 0, 0, 0, 0, 0, r.face);
}

// A font made without the cache, as every font was made before there was one.
HFONT MakeFresh(const FONT_REQUEST& r)
{
    GDI_FONT::STYLE style;
    // A positive height gives a cell height, so no em height is known from it and 0 is passed.
    style.emHeight = r.height < 0 ? -r.height : 0;
    style.weight = r.weight;
    style.italic = r.italic;
    style.underline = r.underline;
    style.strikeOut = r.strikeOut;
    // Opening the face directly is what keeps the cache out of it. The font is still released with
    // DeleteObject like the others.
    return new GDI_FONT(FONT_FACE::Open(r.face, r.height, r.weight, r.italic), style);
}

// A white 32-bit surface with a context over it.
struct TEST_SURFACE : GDI_CANVAS
{
    static constexpr int WIDTH = 160, HEIGHT = 40;
    TEST_SURFACE() : GDI_CANVAS(WIDTH, HEIGHT, 0xFFFFFFu) {}

    // Draws the text in the font, which stays selected.
    void Draw(HFONT font, const char* text)
    {
        SelectObject(context, font);
        SetBkMode(context, TRANSPARENT);
        TextOutA(context, 2, 4, text, int(std::string(text).size()));
    }
};

// Width in pixels, measured without drawing. The font is left selected when the context is
// released.
int Width(HFONT font, const char* text)
{
    HDC screen = GetDC(nullptr);
    SelectObject(screen, font);
    SIZE size{};
    GetTextExtentPoint32A(screen, text, int(std::string(text).size()), &size);
    ReleaseDC(nullptr, screen);
    return int(size.cx);
}

// Holds two bytes above the ASCII range as well, so glyphs outside it are compared too.
const char SAMPLE[] = "Quick fox, 42 \x80\xE9!";
} // namespace

TEST(GDI_FONT_CACHE_TEST, FontsAskedForAlikeShareOneFaceAndOthersDoNot)
{
    const FONT_REQUEST base;
    // Stays alive to the end of the test, so its face's address cannot be reused by one of the
    // fonts compared with it.
    HFONT first = Make(base);
    ASSERT_NE(first, nullptr);

    // Underline and strike-out belong to the font, not to the face.
    FONT_REQUEST underlined = base;
    underlined.underline = true;
    underlined.strikeOut = true;
    for (const FONT_REQUEST& alike : {base, underlined})
    {
        HFONT again = Make(alike);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(&again->Face(), &first->Face());
        EXPECT_EQ(again->Style().underline, alike.underline);
        EXPECT_EQ(again->Style().strikeOut, alike.strikeOut);
        DeleteObject(again);
    }
    // The underlined font shared this face but must not have changed the first font's own style.
    EXPECT_FALSE(first->Style().underline);

    struct CASE
    {
        const char* what;
        FONT_REQUEST request;
    };
    // The rows differ from the base request in one respect apiece. The second has the same number
    // as the base height but the opposite sign, so a key that dropped the sign would fail.
    const CASE differing[] = {
        {"height", {"Courier New", -14}},
        {"cell height of the same number", {"Courier New", 13}},
        {"weight", {"Courier New", -13, 700}},
        {"slant", {"Courier New", -13, 400, true}},
        {"face name", {"Arial", -13}},
    };
    for (const CASE& c : differing)
    {
        HFONT other = Make(c.request);
        ASSERT_NE(other, nullptr) << c.what;
        EXPECT_NE(&other->Face(), &first->Face()) << c.what;
        DeleteObject(other);
    }
    DeleteObject(first);
}

TEST(GDI_FONT_CACHE_TEST, DeletingOneFontLeavesTheOtherSharingItsFaceWorking)
{
    HFONT first = Make({});
    HFONT second = Make({});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(&first->Face(), &second->Face());
    // The reference is drawn while both fonts exist, to be compared with the same text after the
    // first is gone.
    TEST_SURFACE before;
    before.Draw(second, SAMPLE);
    const int width = Width(second, SAMPLE);

    // Selected into a context when deleted, too.
    TEST_SURFACE holder;
    SelectObject(holder.context, first);
    // Unlike a selected pen or brush, a selected font can be deleted. The context then reports no
    // font at all.
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_EQ(GetCurrentObject(holder.context, OBJ_FONT), nullptr);

    TEST_SURFACE after;
    after.Draw(second, SAMPLE);
    EXPECT_EQ(Width(second, SAMPLE), width);
    EXPECT_EQ(after.pixels, before.pixels);
    DeleteObject(second);
}

TEST(GDI_FONT_CACHE_TEST, TextFromAKeptFaceIsPixelIdenticalToAFreshFace)
{
    FONT_REQUEST plain;
    FONT_REQUEST ruled;
    ruled.underline = true;
    ruled.strikeOut = true;
    FONT_REQUEST bold{"Arial", -15, 700};
    for (const FONT_REQUEST& request : {plain, ruled, bold})
    {
        // The first font fills the shared glyph table; the second draws from it.
        HFONT warm = Make(request);
        ASSERT_NE(warm, nullptr);
        TEST_SURFACE scratch;
        scratch.Draw(warm, SAMPLE);
        // The face stays in the cache after its font is deleted, so the next request gets it with
        // the glyphs already drawn.
        DeleteObject(warm);

        HFONT kept = Make(request);
        HFONT fresh = MakeFresh(request);
        ASSERT_TRUE(kept && fresh);
        TEST_SURFACE fromKept, fromFresh;
        fromKept.Draw(kept, SAMPLE);
        fromFresh.Draw(fresh, SAMPLE);
        EXPECT_EQ(fromKept.pixels, fromFresh.pixels) << request.face << " " << request.height;
        // Two blank surfaces would also be equal, so this makes sure that text was drawn.
        EXPECT_NE(fromKept.pixels, std::vector<uint32_t>(fromKept.pixels.size(), 0xFFFFFFu));
        // The drawing that filled the glyph table and the one that read from it must match as
        // well.
        EXPECT_EQ(fromKept.pixels, scratch.pixels);

        TEXTMETRICA keptMetrics{}, freshMetrics{};
        SelectObject(fromKept.context, kept);
        SelectObject(fromFresh.context, fresh);
        ASSERT_TRUE(GetTextMetricsA(fromKept.context, &keptMetrics));
        ASSERT_TRUE(GetTextMetricsA(fromFresh.context, &freshMetrics));
        EXPECT_EQ(keptMetrics.tmHeight, freshMetrics.tmHeight);
        EXPECT_EQ(keptMetrics.tmMaxCharWidth, freshMetrics.tmMaxCharWidth);
        EXPECT_EQ(keptMetrics.tmUnderlined, freshMetrics.tmUnderlined);
        DeleteObject(kept);
        DeleteObject(fresh);
    }
}

TEST(GDI_FONT_CACHE_TEST, StaysBoundedAndFontsItDropsKeepWorking)
{
    // Kept through the whole test, so that its face is pushed out of the cache while still in use.
    HFONT held = Make({});
    ASSERT_NE(held, nullptr);
    const int width = Width(held, SAMPLE);

    // Many distinct sizes, and many names no one has (fontconfig still answers
    // with some face, and its answers are kept too).
    for (int height = 5; height < 5 + 3 * int(GDI_FONT_CACHE_SIZE); ++height)
    {
        HFONT font = Make({"Courier New", -height});
        ASSERT_NE(font, nullptr);
        EXPECT_GT(Width(font, "m"), 0);
        DeleteObject(font);
        // Checked after every font, so going over the limit for a moment would fail too. The loop
        // asks for three times as many sizes as the cache may hold.
        EXPECT_LE(CachedRealisedFontCount(), GDI_FONT_CACHE_SIZE);
    }
    for (int i = 0; i < 100; ++i)
    {
        const std::string name = "No Such Face " + std::to_string(i);
        // A request keeps only a pointer to the name, so the string must outlive the call.
        DeleteObject(Make({name.c_str()}));
        EXPECT_LE(CachedRealisedFontCount(), GDI_FONT_CACHE_SIZE);
    }

    // The held font's face left the cache but lives on in the font.
    EXPECT_EQ(Width(held, SAMPLE), width);
    HFONT again = Make({});
    ASSERT_NE(again, nullptr);
    // The held font still owns the old face, so a different address means the face was opened
    // anew. It comes from the same file and measures the same.
    EXPECT_NE(&again->Face(), &held->Face());
    EXPECT_EQ(again->Face().FilePath(), held->Face().FilePath());
    EXPECT_EQ(Width(again, SAMPLE), width);
    HFONT third = Make({});
    // The newly opened face went into the cache and is shared again from here on.
    EXPECT_EQ(&third->Face(), &again->Face());
    DeleteObject(third);
    DeleteObject(again);
    DeleteObject(held);
}

TEST(GDI_FONT_CACHE_TEST, HugeFontsDoNotStayForTheirNumberAlone)
{
    // Every printable glyph of a very large font is tens of megabytes of
    // coverage; the cache lets such a font go once another is asked for.
    std::string printable;
    // Counting in an int matters: a char of 8 bits could not reach 256, and the loop would not
    // end.
    for (int c = 32; c < 256; ++c)
        printable += char(c);
    HFONT huge = Make({"Times New Roman", -600});
    ASSERT_NE(huge, nullptr);
    // Measuring all 224 characters loads their glyphs, which gives the face its weight in the
    // cache.
    EXPECT_GT(Width(huge, printable.c_str()), 0);
    // One ordinary font is enough to push the large one out, though the number of fonts is far
    // from the cause.
    DeleteObject(Make({}));
    HFONT again = Make({"Times New Roman", -600});
    ASSERT_NE(again, nullptr);
    // The first large font is still alive, so the two addresses can only differ if the face was
    // opened again.
    EXPECT_NE(&again->Face(), &huge->Face());
    DeleteObject(again);
    DeleteObject(huge);
}

TEST(GDI_FONT_CACHE_TEST, FontFilesAreStillFoundByNameStyleAndSlant)
{
    // Asked twice each, so the second answer comes from what was kept.
    for (int round = 0; round < 2; ++round)
    {
        HFONT regular = Make({"Arial"});
        HFONT bold = Make({"Arial", -13, 700});
        HFONT italic = Make({"Arial", -13, 400, true});
        HFONT mono = Make({"Courier New"});
        ASSERT_TRUE(regular && bold && italic && mono);
        const std::string paths[] = {regular->Face().FilePath(), bold->Face().FilePath(),
                                     italic->Face().FilePath(), mono->Face().FilePath()};
        // Compares the six pairs of paths. The machine needs separate font files for these four
        // requests, or the test fails.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                EXPECT_NE(paths[i], paths[j]) << paths[i];
        for (HFONT font : {regular, bold, italic, mono})
            DeleteObject(font);
    }
}

TEST(GDI_FONT_CACHE_TEST, ThreadsNeverShareAFace)
{
    HFONT mine = Make({});
    ASSERT_NE(mine, nullptr);
    HFONT theirs = nullptr;
    // Starts at 1 so that the 0 expected below must have been written by the thread.
    size_t keptThereBefore = 1;
    std::thread other([&] {
        keptThereBefore = CachedRealisedFontCount();
        theirs = Make({});
    });
    // Joining first makes the values written by the thread ready to read here, and shows that its
    // font outlives it.
    other.join();
    ASSERT_NE(theirs, nullptr);
    // The main thread has already made a font, yet the new thread finds nothing kept: the cache
    // belongs to the thread.
    EXPECT_EQ(keptThereBefore, 0u);
    EXPECT_NE(&theirs->Face(), &mine->Face());
    // A font may still be deleted on another thread than the one that made it.
    EXPECT_EQ(Width(theirs, SAMPLE), Width(mine, SAMPLE));
    DeleteObject(theirs);
    DeleteObject(mine);
}
