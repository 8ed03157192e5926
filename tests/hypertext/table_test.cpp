// Tables: rows and cells, the table's height, lookups into the cells and
// points inside laid-out cells.
#include "tests/hypertext/hypertext_fixture.h"

#include <utility>
#include <vector>

// Tables are built by hand here: NewTable makes an empty one tied to the fixture's view, AddCell
// fills it row by row, and Place hands it to the view, which owns it from then on. Raw pointers to
// tables and cells stay usable afterwards, because only ownership moves and the objects keep their
// addresses.
class TABLE_TEST : public HYPERTEXT_TEST
{
protected:
    // Every test builds its document from nothing.
    void SetUp() override
    {
        HYPERTEXT_TEST::SetUp();
        ClearView();
    }
    // A paragraph end; without a font it takes no height.
    std::unique_ptr<HYPERTEXT_BREAK> Paragraph(bool sized = true)
    {
        if (sized)
            return Break(HT_BREAK_PARAGRAPH);
        // Made without Break, so the element has its kind but no font, and a row that holds it
        // gets its height from the other contents alone.
        auto element = std::make_unique<HYPERTEXT_BREAK>();
        element->SetKind(HT_BREAK_PARAGRAPH);
        return element;
    }
    std::unique_ptr<HYPERTEXT_PICTURE> Picture(int32_t height)
    {
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        picture->m_Width = 1;
        picture->m_Height = height;
        return picture;
    }
    // Both links to the view are set before any layout; a table that has neither refuses to lay
    // out, as the detached one in TableHeights shows.
    std::unique_ptr<HYPERTEXT_TABLE> NewTable()
    {
        auto table = std::make_unique<HYPERTEXT_TABLE>();
        table->m_View = m_View.Get();
        table->m_ParentDocument = m_View.Get();
        return table;
    }
    // Appends to the last row, and opens a new one when asked or when the table has none yet, so
    // the first cell never needs newRow. The returned pointer is not owning: the row keeps the
    // cell.
    HYPERTEXT_CELL* AddCell(HYPERTEXT_TABLE& table, HYPERTEXT_ELEMENT_LIST contents, bool newRow = false)
    {
        if (newRow || !table.GetLastRow())
            table.AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>());
        auto cell = std::make_unique<HYPERTEXT_CELL>();
        cell->m_RootView = m_View.Get();
        cell->AppendElements(contents);
        HYPERTEXT_CELL* raw = cell.get();
        table.GetLastRow()->AddCell(std::move(cell));
        return raw;
    }
    HYPERTEXT_TABLE* Place(std::unique_ptr<HYPERTEXT_TABLE> table)
    {
        // The address is taken before the move, since the unique_ptr is empty after it.
        HYPERTEXT_TABLE* raw = table.get();
        HYPERTEXT_ELEMENT_LIST list = ElementList(std::move(table));
        m_View->AppendElements(list);
        return raw;
    }
    // The top of the line holding the table in the view.
    int32_t TableLineTop(const HYPERTEXT_TABLE* table)
    {
        for (const auto& line : m_View->m_Lines)
        {
            // Elements are compared by address, so this finds a table that is itself on a line of
            // the view, not one nested in a cell.
            for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
            {
                if (element == table)
                    return line->m_Top;
            }
        }
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded and 0 merely lets the caller go on.
        ADD_FAILURE() << "table on no line";
        return 0;
    }
};

// Works on a bare table with no view and no layout, so it sees just the defaults and what AddRow
// and AddCell set themselves. Null is refused by both and leaves nothing behind.
TEST_F(TABLE_TEST, RowsAndCellsAreCollected)
{
    HYPERTEXT_TABLE table;
    EXPECT_EQ(table.GetType(), HT_TABLE);
    EXPECT_EQ(table.m_WidthKind, HT_WIDTH_RELATIVE);
    EXPECT_EQ(table.m_Rules, 3);
    EXPECT_EQ(table.m_Border, 0);
    EXPECT_EQ(table.GetLastRow(), nullptr);
    EXPECT_EQ(table.GetLength(), 0);
    EXPECT_FALSE(table.AddRow(nullptr));
    EXPECT_TRUE(table.m_Rows.empty());

    HYPERTEXT_DOCUMENT* holder = m_View.Get();
    // Set before the row and cells are added, so that the check on the cell below can show the
    // parent document being passed down through the row.
    table.m_ParentDocument = holder;
    ASSERT_TRUE(table.AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>()));
    HYPERTEXT_TABLE_ROW* row = table.GetLastRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_Table, &table);
    EXPECT_EQ(row->m_BackgroundColour, 0xFFFFFFu);

    EXPECT_FALSE(row->AddCell(nullptr));
    auto tall = std::make_unique<HYPERTEXT_CELL>();
    tall->m_Height = 12;
    HYPERTEXT_CELL* cell = tall.get();
    EXPECT_TRUE(row->AddCell(std::move(tall)));
    // The lower cell comes second on purpose of the height check: the row must keep the maximum,
    // max(12, 5) = 12, and not the height of the cell added last.
    auto low = std::make_unique<HYPERTEXT_CELL>();
    low->m_Height = 5;
    EXPECT_TRUE(row->AddCell(std::move(low)));
    EXPECT_EQ(row->m_Height, 12);
    EXPECT_EQ(row->m_Cells.size(), 2u);
    EXPECT_EQ(cell->m_Row, row);
    EXPECT_EQ(cell->m_ParentDocument, holder);
    EXPECT_EQ(cell->m_VerticalAlignment, HT_VALIGN_MIDDLE);
    EXPECT_EQ(cell->m_WidthKind, HT_WIDTH_RELATIVE);
    EXPECT_EQ(cell->GetKind(), 1);
    EXPECT_EQ(cell->GetNestingDepth(), 1);

    ASSERT_TRUE(table.AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>()));
    EXPECT_NE(table.GetLastRow(), row);
}

// Each row counts its height plus one padding, with spacing between rows and the border once. For
// the first case that is 60 for the rows, 3 * 3 of padding, 2 * 2 of spacing and 1 of border, 74
// in all. Without rows, border less spacing remains: 2 - 0 gives 2, while 1 - 3 is negative and
// ends as 0.
TEST_F(TABLE_TEST, TableHeights)
{
    const struct
    {
        int32_t spacing, padding, border;
        std::vector<int32_t> rows; // the height of each row's one cell
        int32_t height;
    } cases[] = {
        {2, 3, 1, {10, 20, 30}, 74},
        {0, 0, 0, {}, 0},
        {0, 0, 2, {}, 2},
        {3, 0, 1, {}, 0}, // a negative start
        {0, 0, 0, {15}, 15},
        // Kept where the line holding the table can add its top to it.
        {0, 0, 2000000000, {15}, INT32_MAX / 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        std::unique_ptr<HYPERTEXT_TABLE> table = NewTable();
        table->m_CellSpacing = c.spacing;
        table->m_CellPadding = c.padding;
        table->m_Border = c.border;
        // Every height gets a row of its own. The picture sets it, and the paragraph end closes
        // the cell without adding to it.
        for (int32_t height : c.rows)
            AddCell(*table, ElementList(Picture(height), Paragraph(false)), true);
        // A stale width, so that the check for 0 in a table without rows proves that Layout wrote
        // the field.
        table->m_Width = 99;
        ASSERT_TRUE(table->Layout());
        EXPECT_EQ(table->m_Height, c.height);
        EXPECT_EQ(table->GetHeight(), c.height);
        EXPECT_EQ(table->GetAscent(), c.height);
        if (c.rows.empty())
            EXPECT_EQ(table->m_Width, 0);
        else
            EXPECT_GT(table->m_Width, 0);
    }
    HYPERTEXT_TABLE detached;
    EXPECT_FALSE(detached.Layout());
}

// Positions run through the cells in row order: "abc" takes 0 to 2 and its paragraph 3, the empty
// cell takes none, "de" takes 4 and 5 and its paragraph 6. That makes 7, so 7 is the first
// position past the table.
TEST_F(TABLE_TEST, LookupsIntoCellsEndWithTheLastCell)
{
    std::unique_ptr<HYPERTEXT_TABLE> made = NewTable();
    HYPERTEXT_CELL* a = AddCell(*made, ElementList(Run("abc"), Paragraph()));
    HYPERTEXT_CELL* empty = AddCell(*made, HYPERTEXT_ELEMENT_LIST());
    HYPERTEXT_CELL* b = AddCell(*made, ElementList(Run("de"), Paragraph()), true);
    HYPERTEXT_TABLE* table = Place(std::move(made));
    // There is no layout in this test, so indexes and positions are assigned explicitly before the
    // lookups that depend on them.
    m_View->RenumberFromRoot();
    ASSERT_EQ(m_View->AssignPositionsFrom(0), 7);
    EXPECT_EQ(table->GetLength(), 7);
    EXPECT_EQ(table->m_Rows[0]->GetLength(), 4);
    EXPECT_EQ(empty->GetLength(), 0);

    EXPECT_EQ(table->FindElementAt(-1), nullptr);
    EXPECT_EQ(table->FindElementAt(3), a->m_Elements[1].get());
    // Position 4 skips the empty cell and lands in the next row, since a cell of length 0 can hold
    // no position.
    EXPECT_EQ(table->FindElementAt(4), b->m_Elements[0].get());
    EXPECT_EQ(table->FindElementAt(6), b->m_Elements[1].get());
    EXPECT_EQ(table->FindElementAt(7), nullptr);
    EXPECT_EQ(m_View->FindElementAt(7), nullptr); // the table is the last element
    EXPECT_EQ(m_View->FindDocumentAt(4), b);
    EXPECT_EQ(m_View->FindDocumentAt(7), nullptr);

    // Indexes count elements, not characters: the run and paragraph of the first cell are 0 and 1,
    // those of the last cell 2 and 3, and the empty cell uses up none.
    EXPECT_EQ(table->FindElementByIndex(0), a->m_Elements[0].get());
    EXPECT_EQ(table->FindElementByIndex(2), b->m_Elements[0].get());
    EXPECT_EQ(table->FindElementByIndex(3), b->m_Elements[1].get());
    EXPECT_EQ(table->FindElementByIndex(4), nullptr);
    EXPECT_EQ(table->FindElementByIndex(-1), nullptr);
}

// Two cells side by side; the second is two lines high, so the first sits
// half a line lower in the row.
TEST_F(TABLE_TEST, PointsInsideCells)
{
    std::unique_ptr<HYPERTEXT_TABLE> made = NewTable();
    HYPERTEXT_CELL* left = AddCell(*made, ElementList(Run("abc"), Paragraph()));
    HYPERTEXT_CELL* right = AddCell(*made, ElementList(Run("de"), Paragraph(), Run("fg"), Paragraph()));
    HYPERTEXT_TABLE* table = Place(std::move(made));
    Layout();
    ASSERT_EQ(right->m_Height, 2 * H);
    ASSERT_EQ(left->m_Height, H);
    ASSERT_EQ(table->m_Rows[0]->m_Height, 2 * H);
    ASSERT_GT(left->m_Width, 4 * W);

    const int32_t x0 = m_View->m_LeftMargin;
    const int32_t y0 = TableLineTop(table);
    // The row is 2 * H high and the left cell H, so middle alignment leaves (2 * H - H) / 2 above
    // it.
    const int32_t drop = H / 2;
    const int32_t secondX = x0 + left->m_Width;
    // Positions are 0 to 3 in the left cell, 4 to 6 on the right cell's first line and 7 to 9 on
    // its second. The fifth case lies on the last pixel of "g", at 8, and with the third field set
    // it yields 9, the position after it. Far right of "de", the same field decides between a hit
    // on the paragraph at 6 and a miss.
    const HIT_CASE cases[] = {
        {x0 + W + 1, y0 + drop + 1, false, true, 1, left},
        {x0 + W + 1, y0 + 1, false, false, 0, nullptr}, // above the centred line
        {secondX + W, y0 + 1, false, true, 5, right},
        {secondX + W, y0 + H + 1, false, true, 8, right},
        {secondX + 2 * W - 1, y0 + H + 1, true, true, 9, right},
        {secondX + 10 * W, y0 + 1, true, true, 6, right},
        {secondX + 10 * W, y0 + 1, false, false, 0, nullptr},
    };
    for (const auto& c : cases)
        ExpectHit(c);

    // A cell's link answers a miss inside the cell.
    right->m_DocumentLink.m_Text = "cell.htm";
    ExpectLinkMiss(secondX + 10 * W, y0 + 1, "cell.htm", right);
}

// The line of an anchor in a cell is found where the cell is placed in the
// document, not at the cell's own first line.
TEST_F(TABLE_TEST, AnchorInACellCountsFromTheTable)
{
    // Six lines ahead of the table push it well down the document, so an answer counted from the
    // cell's own top would differ clearly from the right one.
    HYPERTEXT_ELEMENT_LIST lead;
    for (int32_t i = 0; i < 6; ++i)
    {
        lead.push_back(Run("a"));
        lead.push_back(Paragraph());
    }
    m_View->AppendElements(lead);
    std::unique_ptr<HYPERTEXT_TABLE> made = NewTable();
    made->m_CellSpacing = 4;
    AddCell(*made, ElementList(Run("x"), Paragraph()));
    auto anchor = std::make_unique<HYPERTEXT_ALIGNMENT>();
    anchor->m_Text = "inner";
    AddCell(*made, ElementList(std::move(anchor), Run("y"), Paragraph()), true);
    HYPERTEXT_TABLE* table = Place(std::move(made));
    Layout();

    // The anchor's row starts below the first row and one spacing. With six lines of height H
    // above the table, that puts it beyond 6 * H.
    const int32_t top = TableLineTop(table) + table->m_Rows[0]->m_Height + table->m_CellSpacing;
    ASSERT_GT(top, 6 * H);
    // Scales the pixel offset to scroll lines, MulDiv rounding to the nearest, then steps back one
    // line without going below 0.
    const int32_t expected = std::max(MulDiv(top, m_View->m_ScrollLines, m_View->m_TotalHeight) - 1, 0);
    EXPECT_GE(expected, 6);
    // The anchor was stored as "inner", so this also covers a lookup that ignores case.
    EXPECT_EQ(m_View->FindAnchorLine("INNER"), expected);
}

TEST_F(TABLE_TEST, AppendedTablesBelongToTheDocumentAsDeepAsTheyAreShown)
{
    // Tables nested in each other's only cell, made without any parent or
    // view, as a reader might hand them over.
    std::vector<HYPERTEXT_TABLE*> chain;
    std::unique_ptr<HYPERTEXT_TABLE> outer;
    HYPERTEXT_CELL* holder = nullptr;
    // Builds two tables more than the limit allows: the one at index HYPERTEXT_MAX_TABLE_DEPTH is
    // the first too deep, and it holds another one that a careless recursion would enter.
    for (int32_t depth = 0; depth <= HYPERTEXT_MAX_TABLE_DEPTH + 1; ++depth)
    {
        auto table = std::make_unique<HYPERTEXT_TABLE>();
        table->AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>());
        auto cell = std::make_unique<HYPERTEXT_CELL>();
        cell->m_Elements.push_back(Run("ab"));
        HYPERTEXT_CELL* next = cell.get();
        table->GetLastRow()->AddCell(std::move(cell));
        chain.push_back(table.get());
        // Elements are pushed straight into the cell's list instead of through AppendElements, so
        // the links checked below can only come from placing the outermost table.
        if (holder)
            holder->m_Elements.push_back(std::move(table));
        else
            outer = std::move(table);
        holder = next;
    }
    Place(std::move(outer));
    for (int32_t depth = 0; depth < HYPERTEXT_MAX_TABLE_DEPTH; ++depth)
    {
        SCOPED_TRACE(depth);
        EXPECT_EQ(chain[depth]->m_View, m_View.Get());
        EXPECT_FALSE(chain[depth]->IsTooDeep());
        EXPECT_EQ(chain[depth]->m_Rows[0]->m_Cells[0]->m_RootView, m_View.Get());
    }
    // The first one too deep knows it, so nothing recurses past it.
    EXPECT_TRUE(chain[HYPERTEXT_MAX_TABLE_DEPTH]->IsTooDeep());
    Layout();
    // The deepest table still allowed must have its cell laid out, which shows that the limit does
    // not cut off one level too early.
    EXPECT_FALSE(chain[HYPERTEXT_MAX_TABLE_DEPTH - 1]->m_Rows[0]->m_Cells[0]->m_Lines.empty());
}
