// Spans, columns, line clipping, brush lines per format, the gradient line
// and the polygon span buffer, including coordinates far outside the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/primitives.h"
#include "tests/image/blit_test_support.h"

namespace
{
class PRIMITIVES : public BLIT_DISPLAY_TEST
{
protected:
    // The pixels differing from zero, as a picture of '#' and '.'.
    static std::string Picture(SURFACE& surface)
    {
        std::string text;
        for (int32_t y = 0; y < surface.m_Height; ++y)
        {
            if (y)
                text += '|';
            for (int32_t x = 0; x < surface.m_Width; ++x)
            {
                const std::vector<uint8_t> p = Get(surface, x, y);
                bool set = false;
                for (size_t i = 0; i < std::min<size_t>(p.size(), 3); ++i)
                    set = set || p[i] != 0;
                text += set ? '#' : '.';
            }
        }
        return text;
    }
    static int Count(const std::string& picture) { return int(std::count(picture.begin(), picture.end(), '#')); }
};

TEST_F(PRIMITIVES, SpansPackPerFormat)
{
    struct CASE
    {
        uint32_t m_Format;
        std::vector<uint8_t> m_Magenta;
    };
    const CASE cases[] = {
        {FORMAT_555, {0x1F, 0x7C}},
        {FORMAT_565, {0x1F, 0xF8}},
        {FORMAT_24, {0xFF, 0x00, 0xFF}},
        {FORMAT_32, {0xFF, 0x00, 0xFF, 0xAB}}, // the fourth byte is left as it was
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Format);
        auto surface = Make(c.m_Format, 10, 3);
        if (c.m_Format == FORMAT_32)
            Put(*surface, 3, 1, {0, 0, 0, 0xAB});
        ASSERT_EQ(surface->Lock(), 1);
        FillSpanRGB(surface.get(), 3, 3, 1, 255, 0, 255); // nothing
        FillSpanRGB(surface.get(), 3, 8, 1, 255, 0, 255); // five pixels
        FillColumnRGB(surface.get(), 0, 0, 3, 255, 0, 255);
        // Clipped to the surface wherever they are.
        FillSpanRGB(surface.get(), -100, 2, 2, 255, 0, 255);
        FillSpanRGB(surface.get(), 9, INT32_MAX, 0, 255, 0, 255);
        FillSpanRGB(surface.get(), INT32_MIN, INT32_MAX, -1, 255, 0, 255);
        FillSpanRGB(surface.get(), INT32_MIN, INT32_MAX, 3, 255, 0, 255);
        FillColumnRGB(surface.get(), 10, INT32_MIN, INT32_MAX, 255, 0, 255);
        FillColumnRGB(surface.get(), -1, INT32_MIN, INT32_MAX, 255, 0, 255);
        surface->Unlock();
        EXPECT_EQ(Picture(*surface), "#........#|#..#####..|##........");
        EXPECT_EQ(Get(*surface, 3, 1), c.m_Magenta);
        const std::vector<uint8_t> column = Get(*surface, 0, 2);
        EXPECT_TRUE(std::equal(column.begin(), column.begin() + std::min<ptrdiff_t>(3, column.size()),
                               c.m_Magenta.begin()));
    }
}

TEST_F(PRIMITIVES, SpansNeedTheirPixelSize)
{
    auto surface = Make(FORMAT_565, 4, 1);
    ASSERT_EQ(surface->Lock(), 1);
    FillSpan32(surface.get(), 0, 4, 0, 255, 255, 255); // would run past the row
    FillSpan24(surface.get(), 0, 4, 0, 255, 255, 255);
    FillColumn32(surface.get(), 0, 0, 1, 0xFFFFFF);
    surface->Unlock();
    EXPECT_EQ(Picture(*surface), "....");
    // Not locked: nothing.
    FillSpanRGB(surface.get(), 0, 4, 0, 255, 255, 255);
    EXPECT_EQ(Picture(*surface), "....");
}

TEST(LINE_CLIPPING, ClipLineAndClipLineFloat)
{
    const RECT rect{0, 0, 10, 10};
    for (auto clip : {&ClipLine, &ClipLineFloat})
    {
        int32_t x0 = -5, y0 = 5, x1 = 5, y1 = 5;
        EXPECT_EQ(clip(x0, y0, x1, y1, rect), 1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(y0, 5);
        EXPECT_EQ(x1, 5);

        x0 = -5, y0 = 0, x1 = -1, y1 = 9;
        EXPECT_EQ(clip(x0, y0, x1, y1, rect), 0); // wholly left

        x0 = 20, y0 = 20, x1 = -10, y1 = -10; // the diagonal, both ends outside
        EXPECT_EQ(clip(x0, y0, x1, y1, rect), 1);
        EXPECT_EQ(x0, 9);
        EXPECT_EQ(y0, 9);
        EXPECT_EQ(x1, 0);
        EXPECT_EQ(y1, 0);

        x0 = INT32_MIN, y0 = INT32_MIN, x1 = INT32_MAX, y1 = INT32_MAX;
        if (clip(x0, y0, x1, y1, rect))
        {
            EXPECT_TRUE(x0 >= 0 && x0 < 10 && y0 >= 0 && y0 < 10);
            EXPECT_TRUE(x1 >= 0 && x1 < 10 && y1 >= 0 && y1 < 10);
        }
    }
}

TEST(LINE_CLIPPING, LinesPassingACornerAreRejected)
{
    // Each end outside a different edge, the line missing the rectangle near
    // its corners: moving ends from edge to edge must come to an end.
    const RECT rect{0, 0, 10, 10};
    const int32_t lines[][4] = {{-5, 3, 3, -5}, {6, -5, 15, 4}, {15, 4, 6, -5}};
    for (const auto& line : lines)
        for (auto clip : {&ClipLine, &ClipLineFloat})
        {
            int32_t x0 = line[0], y0 = line[1], x1 = line[2], y1 = line[3];
            EXPECT_EQ(clip(x0, y0, x1, y1, rect), 0) << line[0] << "," << line[1] << " " << line[2] << "," << line[3];
        }
    // Over many lines near the corners every call ends, inside when accepted.
    for (int32_t a = -12; a <= 22; a += 2)
        for (int32_t b = -12; b <= 22; b += 3)
        {
            int32_t x0 = a, y0 = -7, x1 = -7, y1 = b;
            if (ClipLineFloat(x0, y0, x1, y1, rect))
            {
                EXPECT_TRUE(x0 >= 0 && x0 < 10 && y0 >= 0 && y0 < 10);
                EXPECT_TRUE(x1 >= 0 && x1 < 10 && y1 >= 0 && y1 < 10);
            }
        }
}

TEST_F(PRIMITIVES, ThinLineDrawsOnePixelPerColumn)
{
    auto surface = Make(FORMAT_565, 12, 6);
    EXPECT_EQ(DrawThickLineClipped(surface.get(), 0, 0, 10, 4, 255, 255, 255, 0, nullptr), 1);
    const std::string picture = Picture(*surface);
    EXPECT_EQ(Count(picture), 11);
    for (int32_t x = 0; x <= 10; ++x)
    {
        int inColumn = 0;
        for (int32_t y = 0; y < 6; ++y)
            inColumn += picture[size_t(y * 13 + x)] == '#';
        EXPECT_EQ(inColumn, 1) << x;
    }
}

TEST_F(PRIMITIVES, BrushArmsPerFormat)
{
    // A single point at (1, 1) with arms of 2: which arm pixels reach
    // column 0 and row 0 depends on the format and the line's direction.
    struct CASE
    {
        const char* m_Name;
        uint32_t m_Format;
        int32_t m_X1, m_Y1; // the line's far end
        const char* m_Expected;
    };
    const CASE cases[] = {
        {"5-6-5", FORMAT_565, 1, 1, ".....|.###.|.#...|.#...|....."},
        {"24-bit", FORMAT_24, 1, 1, ".....|.###.|.#...|.#...|....."},
        {"32-bit", FORMAT_32, 1, 1, ".....|.###.|.#...|.#...|....."},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        auto surface = Make(c.m_Format, 5, 5);
        EXPECT_EQ(DrawThickLineClipped(surface.get(), 1, 1, c.m_X1, c.m_Y1, 255, 255, 255, 2, nullptr), 1);
        EXPECT_EQ(Picture(*surface), c.m_Expected);
    }

    // A point is a line that does not run across (dx2 = dy2 = 0): on 5-5-5
    // the left arm reaches column 0, the upper arm stops short of row 0.
    auto point = Make(FORMAT_555, 5, 5);
    EXPECT_EQ(DrawThickLineClipped(point.get(), 1, 1, 1, 1, 255, 255, 255, 2, nullptr), 1);
    EXPECT_EQ(Picture(*point), ".....|####.|.#...|.#...|.....");

    // Running across from (1, 1) to (3, 1): both arms reach the edges at (1, 1).
    auto across = Make(FORMAT_555, 6, 5);
    EXPECT_EQ(DrawThickLineClipped(across.get(), 1, 1, 3, 1, 255, 255, 255, 2, nullptr), 1);
    EXPECT_EQ(Picture(*across), ".###..|######|.###..|.###..|......");
    auto acrossNarrow = Make(FORMAT_565, 6, 5);
    EXPECT_EQ(DrawThickLineClipped(acrossNarrow.get(), 1, 1, 3, 1, 255, 255, 255, 2, nullptr), 1);
    EXPECT_EQ(Picture(*acrossNarrow), "......|.#####|.###..|.###..|......");

    // The right and lower arms stop inside the surface.
    auto corner = Make(FORMAT_32, 4, 4);
    EXPECT_EQ(DrawThickLineClipped(corner.get(), 3, 3, 3, 3, 255, 255, 255, 5, nullptr), 1);
    EXPECT_EQ(Picture(*corner), "....|...#|...#|.###");
}

TEST_F(PRIMITIVES, LinesFarOutsideAreClippedAndBounded)
{
    for (uint32_t format : {FORMAT_555, FORMAT_565, FORMAT_24, FORMAT_32})
    {
        SCOPED_TRACE(format);
        auto surface = Make(format, 8, 8);
        EXPECT_EQ(DrawThickLine(surface.get(), INT32_MIN, 4, INT32_MAX, 4, 255, 255, 255, 0), 1);
        EXPECT_EQ(DrawThickLine(surface.get(), -100, -100, -50, 200, 255, 255, 255, 3), 1);
        const RECT beyond{-1000, -1000, 1000, 1000};
        EXPECT_EQ(DrawThickLineClipped(surface.get(), -20, 4, 20, 4, 255, 255, 255, 0, &beyond), 1);
        EXPECT_EQ(Picture(*surface), "........|........|........|........|########|........|........|........");
        // Arms longer than the surface stop at its edges.
        auto cross = Make(format, 8, 8);
        EXPECT_EQ(DrawThickLine(cross.get(), 4, 4, 4, 4, 255, 255, 255, INT32_MAX), 1);
        EXPECT_EQ(Picture(*cross).substr(4 * 9, 8), format == FORMAT_555 ? "########" : ".#######");
        // Direct calls clip to the surface too.
        const uint32_t white = format == FORMAT_555 ? 0x7FFF : format == FORMAT_565 ? 0xFFFF : 0xFFFFFF;
        int (*variant)(SURFACE*, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) =
            format == FORMAT_555 ? &DrawThickLine555
            : format == FORMAT_565 ? &DrawThickLine565
            : format == FORMAT_24  ? &DrawThickLine24
                                   : &DrawThickLine32;
        EXPECT_EQ(variant(surface.get(), -30, -30, 40, 40, white, 1), 1);
        EXPECT_EQ(Get(*surface, 7, 7)[0], 0xFF);
    }
    // Other formats draw nothing.
    auto indexed = Make(FORMAT_8, 4, 4);
    EXPECT_EQ(DrawThickLine(indexed.get(), 0, 0, 3, 3, 255, 255, 255, 1), 0);
    auto wrong = Make(FORMAT_24, 4, 4);
    EXPECT_EQ(DrawThickLine565(wrong.get(), 0, 0, 3, 3, 0xFFFF, 1), 0);
    EXPECT_EQ(Picture(*wrong), "....|....|....|....");
}

TEST_F(PRIMITIVES, GradientLine)
{
    auto surface = Make(FORMAT_555, 6, 3);
    // From red to blue along row 1, arms of 0.
    EXPECT_EQ(DrawGradientLine(surface.get(), 0, 1, 5, 1, 255, 0, 0, 0, 0, 255, 0), 1);
    EXPECT_EQ(Get16(*surface, 0, 1), 0x7C00);
    EXPECT_EQ(Get16(*surface, 5, 1), 0x001F);
    // Halfway (51 * 2 = 102 and 153): rounded components, packed 5-5-5.
    EXPECT_EQ(Get16(*surface, 2, 1), Pack555(153, 0, 102));
    EXPECT_EQ(Picture(*surface), "......|######|......");

    // Clipped: the colour starts at the first point inside.
    auto clipped = Make(FORMAT_555, 4, 1);
    EXPECT_EQ(DrawGradientLine(clipped.get(), -4, 0, 3, 0, 0, 0, 0, 255, 255, 255, 0), 1);
    EXPECT_EQ(Get16(*clipped, 0, 0), 0);
    EXPECT_EQ(Get16(*clipped, 3, 0), 0x7FFF);

    for (uint32_t format : {FORMAT_24, FORMAT_8, FORMAT_565})
    {
        auto other = Make(format, 4, 4);
        DrawGradientLine(other.get(), 0, 0, 3, 3, 255, 255, 255, 255, 255, 255, 1);
        EXPECT_EQ(Picture(*other), "....|....|....|....") << format;
    }
}

TEST_F(PRIMITIVES, PolygonSpansFillASquare)
{
    auto surface = Make(FORMAT_565, 9, 9);
    const RECT rect{0, 0, 9, 9};
    ASSERT_TRUE(g_PolygonSpans.Allocate(9));
    g_PolygonSpans.Reset();
    AddPolygonEdge(2, 2, 6, 2, rect);
    AddPolygonEdge(6, 2, 6, 6, rect);
    AddPolygonEdgeOffset(POLYGON_LINE{5, 5, 1, 5}, rect, 1, 1);
    AddPolygonEdge(2, 6, 2, 2, rect);
    EXPECT_EQ(g_PolygonSpans.m_FirstRow, 2);
    EXPECT_EQ(g_PolygonSpans.m_LastRow, 6);
    EXPECT_EQ(g_PolygonSpans.Fill(surface.get(), 255, 255, 255), 1);
    EXPECT_EQ(Picture(*surface),
              ".........|.........|..####...|..####...|..####...|..####...|.........|.........|.........");

    // After Reset the rows are empty again and nothing more is filled.
    g_PolygonSpans.Reset();
    EXPECT_EQ(g_PolygonSpans.m_MinimumX[3], POLYGON_SPANS::EMPTY_MINIMUM);
    EXPECT_EQ(g_PolygonSpans.m_MaximumX[3], POLYGON_SPANS::EMPTY_MAXIMUM);
    Clear(*surface, 0);
    EXPECT_EQ(g_PolygonSpans.Fill(surface.get(), 255, 255, 255), 1);
    EXPECT_EQ(Count(Picture(*surface)), 0);
    // The last row too (the square's bottom edge): the next shape over it
    // fills only its own span there.
    EXPECT_EQ(g_PolygonSpans.m_MinimumX[6], POLYGON_SPANS::EMPTY_MINIMUM);
    EXPECT_EQ(g_PolygonSpans.m_MaximumX[6], POLYGON_SPANS::EMPTY_MAXIMUM);
    AddPolygonEdge(6, 5, 8, 5, rect);
    AddPolygonEdge(8, 5, 8, 8, rect);
    AddPolygonEdge(8, 8, 6, 8, rect);
    AddPolygonEdge(6, 8, 6, 5, rect);
    EXPECT_EQ(g_PolygonSpans.Fill(surface.get(), 255, 255, 255), 1);
    EXPECT_EQ(Picture(*surface),
              ".........|.........|.........|.........|.........|......##.|......##.|......##.|.........");
    g_PolygonSpans.Reset();
    g_PolygonSpans.Free();
    g_PolygonSpans.Clear();
}

TEST_F(PRIMITIVES, PolygonSpansKeepToTheirRowsAndTheSurface)
{
    ASSERT_TRUE(g_PolygonSpans.Allocate(4));
    g_PolygonSpans.Reset();
    // Rows outside the buffer are dropped, whatever rectangle the edge has.
    g_PolygonSpans.AddPoint(1, -1);
    g_PolygonSpans.AddPoint(1, 4);
    g_PolygonSpans.AddPoint(1, INT32_MAX);
    AddPolygonEdge(0, -50, 0, 50, RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_GE(g_PolygonSpans.m_FirstRow, 0);
    EXPECT_LT(g_PolygonSpans.m_LastRow, 4);
    // Spans wider than the surface are cut to it.
    g_PolygonSpans.AddPoint(-30000, 1);
    g_PolygonSpans.AddPoint(INT32_MAX, 1);
    g_PolygonSpans.AddPoint(INT32_MAX, 2);
    auto surface = Make(FORMAT_24, 3, 3);
    EXPECT_EQ(g_PolygonSpans.Fill(surface.get(), 1, 2, 3), 1);
    EXPECT_EQ(Picture(*surface), "...|###|###");
    EXPECT_FALSE(g_PolygonSpans.Allocate(-1));
    EXPECT_FALSE(g_PolygonSpans.Allocate(POLYGON_SPANS::MAX_ROWS + 1));
    EXPECT_EQ(g_PolygonSpans.Fill(nullptr, 0, 0, 0), 0);
    g_PolygonSpans.Free();
    g_PolygonSpans.Clear();
}
} // namespace
