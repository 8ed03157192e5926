// Drawing checked on the page's pixels: selection, underlines, pictures at
// their size, scaled and dithered, the caret, whole lines, tables and the
// focused picture's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/hypertext/hypertext_fixture.h"

namespace
{
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t GREEN = 0x00C000; // 0x00RRGGBB as read back
constexpr uint32_t BLUE = 0x0000FF;

bool IsGrey(uint32_t pixel)
{
    const uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
    return r == g && g == b;
}
} // namespace

class HYPERTEXT_DRAWING_TEST : public HYPERTEXT_TEST
{
protected:
    void Draw() { m_View->Refresh(true); }

    // The whole page at once (one lock), row by row.
    std::vector<uint32_t> Page()
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(m_Surface->m_Width) * m_Surface->m_Height);
        if (m_Surface->Lock() != 1)
            return {};
        for (int32_t y = 0; y < m_Surface->m_Height; ++y)
        {
            const uint8_t* row = m_Surface->m_Pixels + static_cast<ptrdiff_t>(y) * m_Surface->m_Pitch;
            for (int32_t x = 0; x < m_Surface->m_Width; ++x)
            {
                uint32_t value = 0;
                std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * m_Surface->m_BytesPerPixel, 4);
                pixels[static_cast<size_t>(y * m_Surface->m_Width + x)] = value & 0xFFFFFFu;
            }
        }
        m_Surface->Unlock();
        return pixels;
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) that are the colour.
    int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
    {
        const std::vector<uint32_t> page = Page();
        int32_t count = 0;
        for (int32_t y = std::max(0, y0); y < std::min(y1, m_Surface->m_Height); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(x1, m_Surface->m_Width); ++x)
                count += page[static_cast<size_t>(y * m_Surface->m_Width + x)] == colour;
        return count;
    }
    int32_t CountOnPage(uint32_t colour) { return Count(0, 0, m_Surface->m_Width, m_Surface->m_Height, colour); }

    // A picture of the size appended to the list: its left `split` columns
    // in `left`, the rest in `right`.
    HYPERTEXT_PICTURE* AddPicture(HYPERTEXT_DOCUMENT& document, int32_t width, int32_t height, uint32_t left,
                                  uint32_t right, int32_t split)
    {
        SURFACE source;
        if (source.Create(SURFACE_CONVERT_TO_DISPLAY, width, height) != 1)
            return nullptr;
        source.FillRectRGB(0, left >> 16 & 0xFF, left >> 8 & 0xFF, left & 0xFF, 0, 0, split, height);
        if (split < width)
            source.FillRectRGB(0, right >> 16 & 0xFF, right >> 8 & 0xFF, right & 0xFF, split, 0, width - split,
                               height);
        auto dib = HYPERTEXT_REF<HYPERTEXT_DIB>::Adopting(new HYPERTEXT_DIB);
        if (!dib->LoadFromSurface(&source, "picture.bmp"))
            return nullptr;
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        picture->SetDib(dib.Get());
        HYPERTEXT_PICTURE* raw = picture.get();
        document.m_Elements.push_back(std::move(picture));
        return raw;
    }
    // A picture alone in the view (the view starts with a paragraph end).
    HYPERTEXT_PICTURE* ShowPicture(int32_t width, int32_t height, uint32_t colour)
    {
        m_View->ClearDocument();
        return AddPicture(*m_View, width, height, colour, colour, width);
    }

    void Select(int32_t first, int32_t last)
    {
        m_View->m_HasSelection = 1;
        m_View->m_SelectionAnchor = last; // drawn the same whichever end leads
        m_View->m_SelectionEnd = first;
    }

    // Tables nested `depth` deep, one cell each; the innermost cell holds a
    // word on a background of `colour`, the others the page's white.
    HYPERTEXT_CELL* NestTables(int32_t depth, COLORREF colour)
    {
        HYPERTEXT_DOCUMENT* parent = m_View.Get();
        HYPERTEXT_CELL* cell = nullptr;
        for (int32_t level = 0; level < depth; ++level)
        {
            auto table = std::make_unique<HYPERTEXT_TABLE>();
            table->m_View = m_View.Get();
            table->m_ParentDocument = parent;
            auto row = std::make_unique<HYPERTEXT_TABLE_ROW>();
            auto newCell = std::make_unique<HYPERTEXT_CELL>();
            newCell->m_RootView = m_View.Get();
            newCell->m_ParentDocument = parent;
            newCell->m_Row = row.get();
            cell = newCell.get();
            row->AddCell(std::move(newCell));
            table->AddRow(std::move(row));
            parent->m_Elements.push_back(std::move(table));
            parent = cell;
        }
        cell->m_BackgroundColour = colour;
        cell->m_Elements.push_back(m_View->NewTextRun("x", m_Font.Get()));
        return cell;
    }
};

TEST_F(HYPERTEXT_DRAWING_TEST, HalfSelectedRunShowsSelectionWhiteOnBlackWithoutGap)
{
    m_Font->m_Colour = RGB(255, 0, 0);
    Show("abcdef");
    Select(0, 3);
    Draw();
    const int32_t boundary = 2 + 3 * W;
    // The selected cells are filled black up to the boundary, with no column
    // left white; their glyphs are white, never in the run's colour.
    EXPECT_EQ(Count(2, 0, boundary, 1, BLACK), 3 * W);
    EXPECT_NE(Pixel(boundary, 0), BLACK);
    EXPECT_GT(Count(2, 0, boundary, H, WHITE), 0);
    const std::vector<uint32_t> page = Page();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 2; x < boundary; ++x)
            ASSERT_TRUE(IsGrey(page[static_cast<size_t>(y * PAGE_WIDTH + x)])) << x << "," << y;
    // The rest in the run's colour on white.
    EXPECT_GT(Count(boundary, 0, 2 + 6 * W, H, 0xFF0000), 0);
    EXPECT_EQ(Count(boundary, 0, 2 + 6 * W, H, BLACK), 0);
}

TEST_F(HYPERTEXT_DRAWING_TEST, RunsKeepTheirOwnColoursAndPlacesAreKept)
{
    Show("ab cd\nef");
    ASSERT_GE(m_View->GetElementCount(), 5);
    auto blue = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    blue->m_Colour = RGB(0, 0, 255);
    auto* second = dynamic_cast<HYPERTEXT_TEXT_RUN*>(m_View->m_Elements[2].get());
    ASSERT_NE(second, nullptr);
    second->SetFont(blue.Get());
    Draw();
    // Only the colour differs: the first run stays black, the second is blue.
    EXPECT_GT(Count(2, 0, 2 + 2 * W, H, BLACK), 0);
    EXPECT_EQ(Count(2, 0, 2 + 2 * W, H, BLUE), 0);
    EXPECT_GT(Count(2 + 3 * W, 0, 2 + 5 * W, H, BLUE), 0);
    EXPECT_EQ(Count(2 + 3 * W, 0, 2 + 5 * W, H, BLACK), 0);
    // and the run after it is black again.
    EXPECT_GT(Count(2, H, 2 + 2 * W, 2 * H, BLACK), 0);
    EXPECT_EQ(Count(2, H, 2 + 2 * W, 2 * H, BLUE), 0);
    EXPECT_EQ(second->m_X, 2 + 3 * W);
    EXPECT_EQ(second->m_Y, 0);
    const HYPERTEXT_ELEMENT* onSecondLine = m_View->m_Elements[4].get();
    EXPECT_EQ(onSecondLine->m_X, 2);
    EXPECT_EQ(onSecondLine->m_Y, H);
}

TEST_F(HYPERTEXT_DRAWING_TEST, ParagraphEndIsNeverUnderlined)
{
    m_Font->m_Underline = 1;
    Show("ab cd");
    Draw();
    // The run and the blank between the words are underlined; the blank
    // that ends the paragraph, right after "cd", is not.
    bool underlined = false;
    for (int32_t y = ASCENT; y < H && !underlined; ++y)
        underlined = Count(2, y, 2 + 5 * W, y + 1, BLACK) == 5 * W;
    EXPECT_TRUE(underlined);
    EXPECT_EQ(Count(2 + 5 * W, 0, 2 + 6 * W, H, BLACK), 0);
}

TEST_F(HYPERTEXT_DRAWING_TEST, PicturesFitTheAvailableWidthKeepingTheirAspect)
{
    struct CASE
    {
        int32_t width, height;
        int32_t shownWidth, shownHeight;
    };
    // 296 pixels are available between the margins of the 300-pixel page.
    for (const CASE& c : {CASE{800, 400, 296, 148}, CASE{200, 50, 200, 50}, CASE{296, 20, 296, 20}})
    {
        SCOPED_TRACE(c.width);
        ASSERT_NE(ShowPicture(c.width, c.height, GREEN), nullptr);
        Draw();
        EXPECT_EQ(Count(0, 0, PAGE_WIDTH, PAGE_HEIGHT, GREEN), c.shownWidth * c.shownHeight);
        EXPECT_EQ(Pixel(2, 0), GREEN);
        EXPECT_EQ(Pixel(1 + c.shownWidth, c.shownHeight - 1), GREEN);
    }
}

TEST_F(HYPERTEXT_DRAWING_TEST, PictureAtItsSizeIsCopiedPixelForPixel)
{
    m_View->ClearDocument();
    ASSERT_NE(AddPicture(*m_View, 200, 30, GREEN, BLUE, 99), nullptr);
    Draw();
    EXPECT_EQ(Pixel(2 + 98, 10), GREEN);
    EXPECT_EQ(Pixel(2 + 99, 10), BLUE);
    EXPECT_EQ(Pixel(2 + 199, 29), BLUE);
    EXPECT_EQ(Pixel(2 + 200, 10), WHITE);
    EXPECT_EQ(Pixel(2, 30), WHITE);
}

// A picture shown at another shape than its data, with as many pixels, is
// stretched to the shape it is shown at.
TEST_F(HYPERTEXT_DRAWING_TEST, PictureOfSwappedSidesIsStretched)
{
    HYPERTEXT_PICTURE* picture = ShowPicture(120, 60, GREEN);
    ASSERT_NE(picture, nullptr);
    picture->m_Width = 60;
    picture->m_Height = 120;
    Draw();
    EXPECT_EQ(Pixel(2 + 59, 119), GREEN);
    EXPECT_EQ(Pixel(2 + 60, 10), WHITE);
}

TEST_F(HYPERTEXT_DRAWING_TEST, SelectedPictureIsDitheredAtAnySize)
{
    for (int32_t width : {40, 800})
    {
        SCOPED_TRACE(width);
        ASSERT_NE(ShowPicture(width, 40, GREEN), nullptr);
        Select(0, 1);
        Draw();
        // Every other pixel black, in a checkerboard.
        const std::vector<uint32_t> page = Page();
        auto at = [&](int32_t x, int32_t y) { return page[static_cast<size_t>(y * PAGE_WIDTH + x)]; };
        for (int32_t y = 2; y < 10; ++y)
            for (int32_t x = 4; x < 12; ++x)
            {
                ASSERT_TRUE(at(x, y) == GREEN || at(x, y) == BLACK) << x << "," << y;
                ASSERT_NE(at(x, y), at(x + 1, y)) << x << "," << y;
                ASSERT_EQ(at(x, y), at(x + 1, y + 1)) << x << "," << y;
            }
    }
}

TEST_F(HYPERTEXT_DRAWING_TEST, CaretInEmptyViewSpansTheInsertionFormat)
{
    for (bool italic : {false, true})
    {
        SCOPED_TRACE(italic);
        m_Font->m_Italic = italic ? 1 : 0;
        Show("");
        m_View->m_CaretShown = 1;
        Draw();
        // Two columns from the left margin, the insertion format's ascent
        // plus descent high; an italic caret leans to the right.
        const int32_t left = Count(2, 0, 3, PAGE_HEIGHT, BLACK);
        const int32_t right = Count(3, 0, 4, PAGE_HEIGHT, BLACK);
        EXPECT_EQ(Count(0, 0, 2, PAGE_HEIGHT, BLACK), 0);
        if (!italic)
        {
            EXPECT_EQ(left, H);
            EXPECT_EQ(right, H);
            EXPECT_EQ(Count(4, 0, PAGE_WIDTH, PAGE_HEIGHT, BLACK), 0);
        }
        else
        {
            EXPECT_GT(Count(4, 0, 2 + W, PAGE_HEIGHT, BLACK), 0);
            EXPECT_LT(left, H);
        }
        // Hidden, nothing shows.
        m_View->m_CaretShown = 0;
        Draw();
        EXPECT_EQ(CountOnPage(BLACK), 0);
    }
}

TEST_F(HYPERTEXT_DRAWING_TEST, CaretStandsBeforeItsCharacter)
{
    Show("abcd");
    m_View->m_Caret = 2;
    Draw();
    const std::vector<uint32_t> without = Page();
    m_View->m_CaretShown = 1;
    Draw();
    const std::vector<uint32_t> with = Page();
    // The caret inverts the two columns left of the third character.
    int32_t minimum = PAGE_WIDTH, maximum = -1;
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < PAGE_WIDTH; ++x)
            if (with[static_cast<size_t>(y * PAGE_WIDTH + x)] != without[static_cast<size_t>(y * PAGE_WIDTH + x)])
            {
                minimum = std::min(minimum, x);
                maximum = std::max(maximum, x);
            }
    EXPECT_EQ(minimum, 2 + 2 * W - 1);
    EXPECT_EQ(maximum, 2 + 2 * W);
}

TEST_F(HYPERTEXT_DRAWING_TEST, WholeLinesOnlyHidesThePartlyShownLastLine)
{
    MakePage(PAGE_WIDTH, H + H / 2);
    for (bool wholeLines : {false, true})
    {
        SCOPED_TRACE(wholeLines);
        m_View->m_WholeLinesOnly = wholeLines ? 1 : 0;
        Show("ab\ncd");
        ASSERT_EQ(m_View->m_ScrollPosition, 0);
        Draw();
        EXPECT_GT(Count(0, 0, PAGE_WIDTH, H, BLACK), 0);
        EXPECT_EQ(Count(0, H, PAGE_WIDTH, H + H / 2, BLACK) > 0, !wholeLines);
    }
}

TEST_F(HYPERTEXT_DRAWING_TEST, WholeLinesOnlyKeepsPicturesOfTheLastLine)
{
    MakePage(PAGE_WIDTH, 60);
    m_View->m_WholeLinesOnly = 1;
    Show("ab");
    // The picture is as high as the page and starts below the first line.
    auto end = std::make_unique<HYPERTEXT_BREAK>();
    end->SetKind(HT_BREAK_PARAGRAPH);
    end->SetFont(m_Font.Get());
    m_View->m_Elements.push_back(std::move(end));
    ASSERT_NE(AddPicture(*m_View, 20, 60, GREEN, GREEN, 20), nullptr);
    Draw();
    ASSERT_GE(m_View->m_Lines.size(), 2u);
    EXPECT_GT(Count(0, H, 40, 60, GREEN), 0);
}

TEST_F(HYPERTEXT_DRAWING_TEST, FocusedPictureIsFramedAndKeptWithinThePage)
{
    HYPERTEXT_PICTURE* picture = ShowPicture(800, 400, GREEN);
    ASSERT_NE(picture, nullptr);
    m_View->m_FocusedPicture = picture;
    m_View->m_DragMode = HT_DRAG_PICTURE_FOCUSED;
    Draw();
    int32_t originX = 0, originY = 0;
    m_View->GetDragOrigin(originX, originY);
    EXPECT_EQ(originX, 2);
    EXPECT_EQ(originY, 0);
    // The origin's x is taken from the available width: 294 x 147 shown,
    // outlined by inverting.
    const uint32_t inverted = ~GREEN & 0xFFFFFF;
    EXPECT_EQ(Pixel(2 + 100, 0), inverted);
    EXPECT_EQ(Pixel(2, 40), inverted);
    EXPECT_EQ(Pixel(2 + 293, 40), inverted);
    EXPECT_EQ(Pixel(2 + 100, 146), inverted);
    EXPECT_EQ(Pixel(2 + 100, 40), GREEN);
    EXPECT_EQ(Pixel(2 + 294, 40), WHITE);
    EXPECT_EQ(Pixel(2 + 100, 147), WHITE);
    // A handle square at each corner and in the middle of each side.
    EXPECT_EQ(Pixel(2 + 2, 2), inverted);
    EXPECT_EQ(Pixel(2 + 294 - 3, 147 - 3), inverted);
    EXPECT_EQ(Pixel(2 + 147, 3), inverted);

    // Dragged past the page, nothing of it is drawn.
    m_View->m_DragOriginX = 400;
    m_View->m_ResizeHandle = 5;
    Draw();
    EXPECT_EQ(CountOnPage(GREEN), 0);
    EXPECT_EQ(CountOnPage(inverted), 0);
}

TEST_F(HYPERTEXT_DRAWING_TEST, TablesNestedTooDeepDrawNothingOfTheirCells)
{
    NestTables(2, RGB(255, 0, 0));
    Draw();
    EXPECT_GT(CountOnPage(0xFF0000), 0);

    m_View->ClearDocument();
    HYPERTEXT_CELL* deepest = NestTables(HYPERTEXT_MAX_TABLE_DEPTH + 3, RGB(255, 0, 0));
    Draw();
    // Even when every cell holds a size and lines, those past the bound are
    // not drawn.
    for (HYPERTEXT_CELL* cell = deepest; cell; cell = dynamic_cast<HYPERTEXT_CELL*>(cell->m_ParentDocument))
    {
        cell->m_Width = 40;
        cell->m_Height = 20;
        cell->LayoutLines();
        ASSERT_FALSE(cell->m_Lines.empty());
    }
    m_View->RenderHypertextLines(0, 0);
    EXPECT_EQ(CountOnPage(0xFF0000), 0);
}

TEST_F(HYPERTEXT_DRAWING_TEST, TableBordersFollowTheRules)
{
    struct CASE
    {
        int32_t rules;
        bool rows, columns;
    };
    for (const CASE& c : {CASE{0, false, false}, CASE{1, true, false}, CASE{2, false, true}, CASE{3, true, true}})
    {
        SCOPED_TRACE(c.rules);
        m_View->ClearDocument();
        HYPERTEXT_CELL* cell = NestTables(1, 0xFFFFFF);
        auto* table = dynamic_cast<HYPERTEXT_TABLE*>(m_View->m_Elements[0].get());
        ASSERT_NE(table, nullptr);
        table->m_Border = 1;
        table->m_BorderColour = RGB(0, 0, 255);
        table->m_Rules = c.rules;
        Draw();
        ASSERT_GT(cell->m_Width, 10);
        const int32_t left = table->m_X, top = table->m_Y;
        const int32_t rowHeight = table->m_Rows[0]->m_Height;
        ASSERT_GT(rowHeight, 4);
        EXPECT_EQ(Pixel(left + 5, top) == BLUE, c.rows);
        EXPECT_EQ(Pixel(left, top + rowHeight / 2) == BLUE, c.columns);
    }
}

TEST_F(HYPERTEXT_DRAWING_TEST, RuleSpansThePageBetweenTheMargins)
{
    m_View->ClearDocument();
    auto rule = std::make_unique<HYPERTEXT_BREAK>();
    rule->SetKind(HT_BREAK_RULE);
    rule->SetFont(m_Font.Get());
    rule->SetAscent(6);
    rule->SetDescent(4);
    m_View->m_Elements.push_back(std::move(rule));
    Draw();
    // One row black from margin to margin, nothing else.
    const std::vector<uint32_t> page = Page();
    int32_t ruleRows = 0;
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
    {
        int32_t black = 0;
        for (int32_t x = 0; x < PAGE_WIDTH; ++x)
            black += page[static_cast<size_t>(y * PAGE_WIDTH + x)] == BLACK;
        if (black == 0)
            continue;
        ++ruleRows;
        EXPECT_EQ(y, 5); // half the rule's height below the line's top
        EXPECT_EQ(Count(2, y, PAGE_WIDTH - 2, y + 1, BLACK), PAGE_WIDTH - 4);
    }
    EXPECT_EQ(ruleRows, 1);
}

TEST_F(HYPERTEXT_DRAWING_TEST, DrawingScaleEnlargesPicturesAndTheirPlaces)
{
    ASSERT_NE(ShowPicture(50, 20, GREEN), nullptr);
    SetHypertextDrawingScale(2.0f);
    Draw();
    EXPECT_EQ(CountOnPage(GREEN), 100 * 40);
    EXPECT_EQ(Pixel(4, 0), GREEN);
    EXPECT_EQ(Pixel(3, 0), WHITE);
    EXPECT_EQ(Pixel(103, 39), GREEN);
}

TEST_F(HYPERTEXT_DRAWING_TEST, CellsAreDrawnSideBySideAndCentredInTheirRow)
{
    for (int32_t alignment : {HT_VALIGN_MIDDLE, HT_VALIGN_TOP})
    {
        SCOPED_TRACE(alignment);
        m_View->ClearDocument();
        HYPERTEXT_CELL* tall = NestTables(1, 0xFFFFFF);
        tall->m_Elements.clear();
        std::unique_ptr<HYPERTEXT_ELEMENT_LIST> lines = m_View->MakePlainTextElements("a\nb\nc", m_Font.Get());
        ASSERT_NE(lines, nullptr);
        tall->AppendElements(*lines);
        auto* table = dynamic_cast<HYPERTEXT_TABLE*>(m_View->m_Elements[0].get());
        ASSERT_NE(table, nullptr);
        HYPERTEXT_TABLE_ROW* row = table->GetLastRow();
        auto shortCell = std::make_unique<HYPERTEXT_CELL>();
        shortCell->m_RootView = m_View.Get();
        shortCell->m_ParentDocument = m_View.Get();
        shortCell->m_Row = row;
        shortCell->m_BackgroundColour = RGB(255, 0, 0);
        shortCell->m_VerticalAlignment = alignment;
        shortCell->m_Elements.push_back(m_View->NewTextRun("x", m_Font.Get()));
        HYPERTEXT_CELL* red = shortCell.get();
        row->AddCell(std::move(shortCell));
        Draw();
        ASSERT_GT(row->m_Height, red->m_TotalHeight);
        // The red cell's top-left corner: right of the tall cell, moved
        // down by half the difference of the heights when centred.
        const int32_t x = table->m_X + tall->m_Width;
        const int32_t y = table->m_Y + (alignment == HT_VALIGN_MIDDLE ? (row->m_Height - red->m_TotalHeight) / 2 : 0);
        EXPECT_EQ(Pixel(x, y), 0xFF0000u);
        EXPECT_NE(Pixel(x - 1, y), 0xFF0000u);
        if (y > 0)
        {
            EXPECT_NE(Pixel(x, y - 1), 0xFF0000u);
        }
    }
}

// Sizes and places come from documents: extreme ones draw what fits.
TEST_F(HYPERTEXT_DRAWING_TEST, ExtremeSizesAndOriginsStayWithinThePage)
{
    HYPERTEXT_PICTURE* picture = ShowPicture(40, 40, GREEN);
    ASSERT_NE(picture, nullptr);
    picture->m_Width = 1 << 30;
    picture->m_Height = 1 << 30;
    Draw();
    EXPECT_GT(CountOnPage(GREEN), 0);
    EXPECT_EQ(Pixel(PAGE_WIDTH - 1, 0), WHITE);

    m_View->m_FocusedPicture = picture;
    m_View->m_DragMode = HT_DRAG_RESIZING;
    m_View->m_ResizeHandle = 1;
    for (int32_t origin : {INT32_MIN, -1000, INT32_MAX})
    {
        SCOPED_TRACE(origin);
        m_View->m_DragOriginX = origin;
        m_View->m_DragOriginY = origin;
        Draw();
        if (origin == INT32_MAX)
        {
            EXPECT_EQ(CountOnPage(GREEN), 0);
        }
    }
}
