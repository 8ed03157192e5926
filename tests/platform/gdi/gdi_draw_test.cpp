/*
 * Draws rectangles, lines, text and pictures on small grey surfaces in memory and checks the
 * pixels and return values that come back. Since grey is the starting colour, a grey probe proves
 * that drawing stopped where it should, and another colour proves what was painted. Pens, brushes
 * and fonts are selected into the canvas's context and change how later calls paint. A selected
 * pen or brush refuses deletion, so tests that own one either select another in its place or
 * delete the context first. The font tests skip themselves where the font cannot be made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_canvas.h"

namespace
{
// The untouched colour. It differs from the other constants here and from its own inverse,
// 0x7F7F7F, so a painted or inverted pixel cannot be mistaken for it.
constexpr uint32_t GREY = 0x00808080u; // 0x00RRGGBB as stored
constexpr uint32_t BLACK = 0x00000000u;
constexpr uint32_t WHITE = 0x00FFFFFFu;
constexpr uint32_t RED = 0x00FF0000u;
constexpr uint32_t BLUE = 0x000000FFu;
constexpr uint32_t YELLOW = 0x00FFFF00u;

// A grey canvas.
struct CANVAS : GDI_CANVAS
{
    CANVAS(int w, int h) : GDI_CANVAS(w, h, GREY) {}
};

// A 24-bit DIB of one colour (0x00RRGGBB) per pixel, given top row first.
struct DIB24
{
    std::vector<uint8_t> bytes;
    // The list must hold width * height colours, and height must be positive, since it is used
    // directly as a row count.
    DIB24(int width, int height, const std::vector<uint32_t>& topDownColours)
    {
        // Rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and get a stride of
        // 12, while 8 pixels take 24 and need no padding.
        const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
        bytes.assign(sizeof(BITMAPINFOHEADER) + stride * size_t(height), 0);
        // A positive height marks the rows as bottom-up, and zero colours used means the pixels
        // start right after the header, where Rows() points.
        BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(bytes.data(), &header, sizeof(header));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Bottom-up: the top row is stored last.
                uint8_t* at = Rows() + size_t(height - 1 - y) * stride + size_t(x) * 3;
                const uint32_t c = topDownColours[size_t(y) * size_t(width) + size_t(x)];
                // Stored as blue, green, red: 0x00123456 becomes the bytes 56 34 12.
                at[0] = uint8_t(c), at[1] = uint8_t(c >> 8), at[2] = uint8_t(c >> 16);
            }
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
    uint8_t* Rows() { return bytes.data() + sizeof(BITMAPINFOHEADER); }
};

// One pixel to look at and the colour it must have, as At() returns it.
struct PROBE
{
    int x, y;
    uint32_t expected;
};
} // namespace

TEST(GDI_DRAW_TEST, RectanglesFillInsideAndOutlineWithThePen)
{
    struct CASE
    {
        const char* name;
        // Selects what the case needs into the context and appends the objects it creates to the
        // list, which the loop below checks and deletes.
        std::function<void(HDC, std::vector<HGDIOBJ>&)> setUp;
        // Right and bottom are exclusive: {2, 2, 8, 6} paints columns 2 to 7 and rows 2 to 5, so
        // (8, 2) and (2, 6) stay grey.
        RECT rectangle;
        std::vector<PROBE> probes;
    };
    // Drawn on a 12 x 10 grey canvas.
    const std::vector<CASE> cases = {
        {"default black pen, white brush", [](HDC, std::vector<HGDIOBJ>&) {}, {2, 2, 8, 6},
         {{2, 2, BLACK}, {7, 2, BLACK}, {2, 5, BLACK}, {7, 5, BLACK}, {3, 3, WHITE}, {6, 4, WHITE},
          {8, 2, GREY}, {2, 6, GREY}, {1, 1, GREY}}},
        {"null pen leaves the outline",
         [](HDC dc, std::vector<HGDIOBJ>& made) {
             // With no outline drawn, the border pixels keep the canvas grey instead of being
             // taken over by the brush, so the red starts one pixel in, at (3, 3).
             made.push_back(CreatePen(PS_NULL, 1, 0));
             made.push_back(CreateSolidBrush(RGB(255, 0, 0)));
             SelectObject(dc, made[0]);
             SelectObject(dc, made[1]);
         },
         {2, 2, 8, 6},
         {{2, 2, GREY}, {7, 5, GREY}, {3, 3, RED}, {6, 4, RED}}},
        {"geometric pen of 3 centred on the border",
         [](HDC dc, std::vector<HGDIOBJ>& made) {
             // The border of this rectangle runs along columns 2 and 9 and rows 2 and 8. A width
             // of 3 adds one pixel on both sides, so the left edge covers columns 1 to 3 and the
             // right edge 8 to 10, leaving white from (4, 4).
             const LOGBRUSH brush = {BS_SOLID, RGB(0, 0, 255), 0};
             made.push_back(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 3, &brush, 0, nullptr));
             SelectObject(dc, made[0]);
         },
         {2, 2, 10, 9},
         {{1, 1, BLUE}, {10, 9, BLUE}, {3, 3, BLUE}, {4, 4, WHITE}, {7, 6, WHITE}, {8, 4, BLUE}, {11, 9, GREY},
          {0, 0, GREY}}},
        {"pattern brush: bit 1 background colour, bit 0 text colour",
         [](HDC dc, std::vector<HGDIOBJ>& made) {
             const uint16_t rows[8] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}; // low byte first
             HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
             made.push_back(bitmap);
             made.push_back(CreatePatternBrush(bitmap));
             SelectObject(dc, made[1]);
             // The colours are set after the brush is selected and must still apply, because a
             // monochrome pattern takes them from the context when it paints.
             SetTextColor(dc, RGB(0, 0, 255));
             SetBkColor(dc, RGB(255, 255, 0));
         },
         {2, 2, 8, 6},
         // The pattern is aligned to the surface: rows 2 and 4 are set.
         {{3, 3, BLUE}, {3, 4, YELLOW}, {6, 4, YELLOW}, {2, 2, BLACK}}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        CANVAS canvas(12, 10);
        ASSERT_NE(canvas.context, nullptr);
        std::vector<HGDIOBJ> made;
        c.setUp(canvas.context, made);
        for (HGDIOBJ object : made)
            ASSERT_NE(object, nullptr);
        const RECT& r = c.rectangle;
        EXPECT_TRUE(Rectangle(canvas.context, r.left, r.top, r.right, r.bottom));
        for (const PROBE& p : c.probes)
            EXPECT_EQ(canvas.At(p.x, p.y), p.expected) << p.x << "," << p.y;
        // The context goes first because it still has the pens and brushes selected, and they
        // could not be deleted before it. The pointer is cleared so that the canvas's destructor
        // does not delete the same context again.
        DeleteDC(canvas.context);
        canvas.context = nullptr;
        for (HGDIOBJ object : made)
            EXPECT_TRUE(DeleteObject(object));
    }
}

TEST(GDI_DRAW_TEST, PensAndBrushesSwapByKindAndCannotBeDeletedWhileSelected)
{
    CANVAS canvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    ASSERT_TRUE(pen && brush);
    // SelectObject tells pens from brushes by the object itself and returns the one it replaces.
    // These are the context's defaults, kept so they can be put back below.
    HGDIOBJ stockPen = SelectObject(canvas.context, pen);
    HGDIOBJ stockBrush = SelectObject(canvas.context, brush);
    ASSERT_NE(stockPen, nullptr);
    ASSERT_NE(stockBrush, nullptr);
    EXPECT_NE(stockPen, stockBrush);
    EXPECT_EQ(GetCurrentObject(canvas.context, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(canvas.context, OBJ_BRUSH), brush);
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(brush));
    // Putting the default back returns our own pen, which shows it was still the selected one, and
    // frees it for the deletion that was refused above.
    EXPECT_EQ(SelectObject(canvas.context, stockPen), pen);
    EXPECT_EQ(SelectObject(canvas.context, stockBrush), brush);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    // Refused: styles and brushes not served.
    EXPECT_EQ(CreatePen(99, 1, 0), nullptr);
    const LOGBRUSH hatched = {BS_HATCHED, 0, HS_CROSS};
    // A geometric pen is served with a solid brush, as in the rectangle cases, but not with a
    // hatched one.
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 2, &hatched, 0, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(8, 8, 1, 8, nullptr), nullptr);
    // Zero reports a refused mode. An accepted one returns the mode it replaces, as the next test
    // shows.
    EXPECT_EQ(SetROP2(canvas.context, 3), 0);
}

TEST(GDI_DRAW_TEST, LinesLeaveTheLastPixelAndInvertingTwiceRestores)
{
    CANVAS canvas(16, 16);
    POINT previous = {-1, -1};
    // A new context's position is (0, 0). The starting value of -1 makes sure the 0 checked next
    // was really written by the call.
    EXPECT_TRUE(MoveToEx(canvas.context, 1, 1, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_TRUE(LineTo(canvas.context, 5, 1));
    for (int x = 1; x < 5; ++x)
        EXPECT_EQ(canvas.At(x, 1), BLACK) << x;
    // The end point is left out: a line from 1 to 5 paints columns 1 to 4.
    EXPECT_EQ(canvas.At(5, 1), GREY);
    EXPECT_EQ(canvas.At(0, 1), GREY);
    // The end becomes the position: the next line goes on from there.
    EXPECT_TRUE(LineTo(canvas.context, 5, 4));
    // This pixel was grey after the first line and is black now because the second line begins on
    // it.
    EXPECT_EQ(canvas.At(5, 1), BLACK);
    EXPECT_EQ(canvas.At(5, 3), BLACK);
    EXPECT_EQ(canvas.At(5, 4), GREY);

    // Inverting lines, thin and wide, undone by drawing them again.
    EXPECT_EQ(SetROP2(canvas.context, R2_NOT), R2_COPYPEN);
    EXPECT_EQ(GetROP2(canvas.context), R2_NOT);
    // Taken after the black lines, and compared whole below, including the top byte that At()
    // masks off.
    const std::vector<uint32_t> before = canvas.pixels;
    HPEN wide = CreatePen(PS_SOLID, 4, 0);
    // The null entry stands for the thin default pen already in the context, so nothing is
    // selected for that round.
    for (HGDIOBJ pen : {HGDIOBJ(nullptr), HGDIOBJ(wide)})
    {
        HGDIOBJ old = pen ? SelectObject(canvas.context, pen) : nullptr;
        MoveToEx(canvas.context, 0, 2, nullptr);
        LineTo(canvas.context, 13, 9);
        // Without this check between the two drawings, a line that painted nothing would pass as
        // restored. 0x808080 inverted is 0x7F7F7F; the mask drops the top byte, as At() does.
        EXPECT_EQ(canvas.At(0, 2), ~GREY & 0xFFFFFFu);
        // LineTo moved the position to (13, 9), so the start must be set again for the second line
        // to cover the same pixels.
        MoveToEx(canvas.context, 0, 2, nullptr);
        LineTo(canvas.context, 13, 9);
        EXPECT_EQ(canvas.pixels, before);
        if (old)
            SelectObject(canvas.context, old);
    }
    SetROP2(canvas.context, R2_COPYPEN);

    // Coordinates far outside the surface: only the part inside is walked.
    SelectObject(canvas.context, wide);
    // The span of 4,000,000,000 does not fit a signed 32-bit integer, and stepping through it
    // pixel by pixel would take far too long for a test.
    MoveToEx(canvas.context, -2000000000, -2000000000, nullptr);
    EXPECT_TRUE(LineTo(canvas.context, 2000000000, 2000000000));
    EXPECT_EQ(canvas.At(10, 10), BLACK);
    // About 1.4 pixels off the diagonal, so within the 2 that a pen of width 4 reaches to either
    // side. The corner (15, 0) is more than 10 away.
    EXPECT_EQ(canvas.At(11, 9), BLACK);
    EXPECT_EQ(canvas.At(15, 0), GREY);
    DeleteDC(canvas.context);
    canvas.context = nullptr;
    EXPECT_TRUE(DeleteObject(wide));
}

TEST(GDI_DRAW_TEST, BaselineAlignedTextSitsHigherByTheAscent)
{
    HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
    if (!font)
        GTEST_SKIP() << "no font";
    TEXTMETRICA metrics{};
    // Returns the first row holding a pixel that is not grey, or -1 if nothing was drawn. A fresh
    // canvas for each call keeps the two measurements apart, and the font's metrics are stored on
    // the way.
    auto topInkRow = [&](UINT align) {
        CANVAS canvas(40, 60);
        SelectObject(canvas.context, font);
        GetTextMetricsA(canvas.context, &metrics);
        // An opaque background would fill the cell around the letter, and the search would find
        // the top of the cell instead of the ink.
        SetBkMode(canvas.context, TRANSPARENT);
        EXPECT_EQ(GetTextAlign(canvas.context), TA_TOP | TA_LEFT);
        SetTextAlign(canvas.context, align);
        // Row 40 of 60 leaves room above for the baseline case, where the letter stands on that
        // row instead of hanging below it.
        TextOutA(canvas.context, 2, 40, "H", 1);
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (canvas.At(x, y) != GREY)
                    return y;
        return -1;
    };
    const int top = topInkRow(TA_TOP);
    const int baseline = topInkRow(TA_BASELINE);
    // With top alignment the cell begins at row 40, so no ink may lie above it. This also rules
    // out the -1 of an empty canvas.
    ASSERT_GE(top, 40);
    // The gap between cell top and ink is the same in both drawings and cancels out. With an
    // ascent of 13, ink at row 43 would move up to row 30.
    EXPECT_EQ(top - baseline, metrics.tmAscent);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(GDI_DRAW_TEST, UnderlinesRunUnderTheWholeAdvanceInsideTheCell)
{
    HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 1, 0, 0, 0, 0, 0, 0, "Courier New");
    if (!font)
        GTEST_SKIP() << "no font";
    CANVAS canvas(60, 30);
    SelectObject(canvas.context, font);
    SetBkMode(canvas.context, TRANSPARENT);
    TEXTMETRICA metrics{};
    GetTextMetricsA(canvas.context, &metrics);
    SIZE extent{};
    // The advance of the two blanks gives the length the underline must have.
    GetTextExtentPoint32A(canvas.context, "  ", 2, &extent);
    // Blanks have no ink of their own: only the underline shows, one full row
    // below the baseline and within the cell.
    TextOutA(canvas.context, 3, 2, "  ", 2);
    int ruled = -1;
    // Both ends of the advance must be black for a row to count. The last such row is kept, so a
    // rule several rows thick is checked at its lowest one.
    for (int y = 0; y < canvas.height; ++y)
        if (canvas.At(3, y) == BLACK && canvas.At(3 + extent.cx - 1, y) == BLACK)
            ruled = y;
    // The cell starts at row 2, so 2 + tmAscent is the first row below the baseline. A missing
    // underline leaves -1 and fails here.
    ASSERT_GE(ruled, 2 + metrics.tmAscent);
    EXPECT_LT(ruled, 2 + metrics.tmHeight);
    // The columns just before and just after the advance stay grey, so the rule is neither shifted
    // nor too long.
    EXPECT_EQ(canvas.At(2, ruled), GREY);
    EXPECT_EQ(canvas.At(3 + extent.cx, ruled), GREY);
    DeleteDC(canvas.context);
    canvas.context = nullptr;
    EXPECT_TRUE(DeleteObject(font));
}

TEST(GDI_DRAW_TEST, MergeCopyAndsTheSourceWithThePattern)
{
    // An 8 x 8 red picture drawn at (1, 0) through a 0x55 / 0xAA pattern:
    // set bits take the background (white, the source stays), clear bits the
    // text colour (black). The pattern is aligned to the surface's origin.
    const uint16_t rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH checker = CreatePatternBrush(bitmap);
    ASSERT_TRUE(bitmap && checker);
    DIB24 dib(8, 8, std::vector<uint32_t>(64, RED));
    CANVAS canvas(10, 8);
    SelectObject(canvas.context, checker);
    ASSERT_EQ(StretchDIBits(canvas.context, 1, 0, 8, 8, 0, 0, 8, 8, dib.Rows(), dib.Info(), DIB_RGB_COLORS, MERGECOPY),
              8);
    // The leftmost pixel is a byte's high bit. Row 0 is 0x55, so surface column 1 has a set bit
    // and stays red, and column 8 wraps round to pattern column 0, which is clear. Aligned to the
    // picture instead, the two colours would trade places.
    for (int y = 0; y < 8; ++y)
        for (int x = 1; x < 9; ++x)
            EXPECT_EQ(canvas.At(x, y), (x + y) % 2 ? RED : BLACK) << x << "," << y;
    EXPECT_EQ(canvas.At(0, 0), GREY);

    // A solid brush masks every pixel alike.
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    SelectObject(canvas.context, yellow);
    DIB24 white(1, 1, {WHITE});
    StretchDIBits(canvas.context, 0, 0, 1, 1, 0, 0, 1, 1, white.Rows(), white.Info(), DIB_RGB_COLORS, MERGECOPY);
    // White and yellow give yellow. The grey that was there before takes no part.
    EXPECT_EQ(canvas.At(0, 0), YELLOW);
    DeleteDC(canvas.context);
    canvas.context = nullptr;
    EXPECT_TRUE(DeleteObject(checker));
    EXPECT_TRUE(DeleteObject(yellow));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GDI_DRAW_TEST, SetDIBitsToDeviceCopiesWholePicturesOnly)
{
    // Six different colours, so swapped rows or columns would show. At 3 pixels a row the stored
    // rows also carry padding.
    DIB24 dib(3, 2, {RED, BLUE, YELLOW, WHITE, BLACK, 0x00123456u});
    CANVAS canvas(10, 10);
    // The last two numbers before the pixels are the first row and the row count. The result is
    // the number of rows copied.
    EXPECT_EQ(SetDIBitsToDevice(canvas.context, 4, 5, 3, 2, 0, 0, 0, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(canvas.At(4, 5), RED);
    EXPECT_EQ(canvas.At(5, 5), BLUE);
    EXPECT_EQ(canvas.At(6, 5), YELLOW);
    EXPECT_EQ(canvas.At(4, 6), WHITE);
    EXPECT_EQ(canvas.At(5, 6), BLACK);
    EXPECT_EQ(canvas.At(6, 6), 0x00123456u);
    EXPECT_EQ(canvas.At(7, 5), GREY);
    EXPECT_EQ(canvas.At(3, 5), GREY);
    // Part of a picture is not served.
    EXPECT_EQ(SetDIBitsToDevice(canvas.context, 0, 0, 3, 2, 0, 0, 0, 1, dib.Rows(), dib.Info(), DIB_RGB_COLORS), 0);
    // The three refusals ask for one row of two, for a source starting at column 1, and for a
    // first row of 1. They return 0 and leave the canvas grey.
    EXPECT_EQ(SetDIBitsToDevice(canvas.context, 0, 0, 2, 2, 1, 0, 0, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(canvas.context, 0, 0, 3, 2, 0, 0, 1, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(canvas.At(0, 0), GREY);
}
