/*
 * Checks how text and elements enter a hypertext view and come out again as plain text. Text is
 * first turned into a list of runs and breaks, a list is then spliced into the document at a
 * position or a point, and the result is read back by position range. Along the way the tests pin
 * down who owns the list afterwards, what the return values count, and what happens to the caret,
 * the insertion font and the pointers tables hold to their view. Each test starts with the fresh
 * view and page of the fixture.
 */
#include "tests/hypertext/hypertext_fixture.h"

#include <string>
#include <vector>

using HYPERTEXT_INSERTION_TEST = HYPERTEXT_TEST;

TEST_F(HYPERTEXT_INSERTION_TEST, PlainTextElementsDropControlsAndKeepHighBytes)
{
    std::string high;
    for (int byte = 128; byte <= 255; ++byte)
        high += static_cast<char>(byte);
    std::string text = "ab\tc\r\nd e";
    // Starts at 1 because a zero byte would end the C string, and leaves out the line feed because
    // it would add a break. The other controls sit between "e" and the high bytes, so the expected
    // single run also shows that a dropped control does not split a word.
    for (int byte = 1; byte < 32; ++byte)
    {
        if (byte != '\n')
            text += static_cast<char>(byte);
    }
    text += high + "\x7f!";

    const int32_t before = m_Font->GetRefCount();
    auto elements = m_View->MakePlainTextElements(text.c_str(), m_Font.Get());
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(DescribeElements(*elements), (std::vector<std::string>{"abc", "|", "d", "_", "e" + high + "\x7f!"}));
    // Each of the five elements, breaks included, holds its own reference to the font.
    EXPECT_EQ(m_Font->GetRefCount(), before + 5);
    const auto& first = static_cast<const HYPERTEXT_TEXT_RUN&>(*(*elements)[0]);
    EXPECT_EQ(first.GetWidth(), 3 * W);
    EXPECT_EQ(first.GetAscent(), ASCENT);
    EXPECT_EQ(first.GetDescent(), DESCENT);
    const auto& blank = static_cast<const HYPERTEXT_BREAK&>(*(*elements)[3]);
    EXPECT_EQ(blank.GetFont(), m_Font.Get());
    EXPECT_EQ(blank.GetWidth(), W);
    EXPECT_EQ(blank.GetHeight(), H);
    EXPECT_GT((*elements)[4]->GetWidth(), 0);

    EXPECT_EQ(m_View->MakePlainTextElements(nullptr, m_Font.Get()), nullptr);
    EXPECT_EQ(m_View->MakePlainTextElements("x", nullptr), nullptr);
    // Text made only of dropped characters gives an empty list, whereas a null text or font gives
    // no list at all.
    auto empty = m_View->MakePlainTextElements("\t\r", m_Font.Get());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    // Consecutive blanks and line feeds each keep their own break.
    EXPECT_EQ(DescribeElements(*m_View->MakePlainTextElements("  \n\n", m_Font.Get())),
              (std::vector<std::string>{"_", "_", "|", "|"}));
}

TEST_F(HYPERTEXT_INSERTION_TEST, PlainTextOfARange)
{
    // Positions: "ab" 0-1, blank 2, "cd" 3-4, paragraph end 5, "ef" 6-7, and the closing paragraph
    // end 8. Both ends of a range are inclusive, and a paragraph end takes one position but reads
    // back as two characters. A range reaching position 9 gives nothing instead of being cut to
    // the document.
    Show("ab cd\nef");
    const struct
    {
        int32_t first;
        int32_t last;
        const char* text;
    } CASES[] = {
        {0, 8, "ab cd\r\nef\r\n"},
        {1, 6, "b cd\r\ne"},
        {3, 3, "c"},
        {2, 2, " "},
        {4, 1, ""},   // empty range
        {-1, 3, ""},  // outside the document
        {0, 9, ""},
        {0, 1000, ""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(m_View->GetPlainText(c.first, c.last), c.text) << c.first << ".." << c.last;
}

TEST_F(HYPERTEXT_INSERTION_TEST, InsertElementsSplitsARunAndTakesTheList)
{
    Show("abcd ef");
    auto elements = m_View->MakePlainTextElements("XY Z", m_Font.Get());
    // The result counts positions, not elements: "XY", a blank and "Z" are three elements but 2 +
    // 1 + 1 = 4. The length goes from 8, closing break included, to 12.
    EXPECT_EQ(m_View->InsertElements(2, elements.get()), 4);
    // The elements move into the document, and the caller keeps the emptied list.
    EXPECT_TRUE(elements->empty());
    EXPECT_EQ(m_View->GetLength(), 12);
    m_View->Refresh(false);
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1), "abXY Zcd ef\r\n");

    // At the start of an element, before it; at the start of the document too.
    elements = m_View->MakePlainTextElements("Q", m_Font.Get());
    EXPECT_EQ(m_View->InsertElements(0, elements.get()), 1);
    m_View->Refresh(false);
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1), "QabXY Zcd ef\r\n");
}

TEST_F(HYPERTEXT_INSERTION_TEST, InsertElementsPastTheEndAppends)
{
    Show("ab");
    auto elements = m_View->MakePlainTextElements("zz", m_Font.Get());
    // The length is 3, so position 8 lies well outside the document and the text is still
    // accepted.
    EXPECT_EQ(m_View->InsertElements(m_View->GetLength() + 5, elements.get()), 2);
    const std::string text = m_View->GetPlainText(0, m_View->GetLength() - 1);
    EXPECT_EQ(text.rfind("ab", 0), 0u) << text;
    EXPECT_NE(text.find("zz"), std::string::npos) << text;
}

TEST_F(HYPERTEXT_INSERTION_TEST, InsertingNothingStillTakesTheFormatAtTheCaret)
{
    Show("ab");
    auto other = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    m_View->SetInsertionFont(other.Get());
    EXPECT_EQ(m_View->InsertElements(0, nullptr), 0);
    EXPECT_EQ(m_View->GetInsertionFont(), m_Font.Get());
    HYPERTEXT_ELEMENT_LIST empty;
    // Set again because the first call has already put the document's font back; without this the
    // second check would pass even if an empty list did nothing.
    m_View->SetInsertionFont(other.Get());
    EXPECT_EQ(m_View->InsertElements(1, &empty), 0);
    EXPECT_EQ(m_View->GetInsertionFont(), m_Font.Get());
    EXPECT_EQ(m_View->GetLength(), 3);
}

TEST_F(HYPERTEXT_INSERTION_TEST, DropTextTakesPlainTextAndRefusesTheRest)
{
    Show("ab cd");
    const int32_t length = m_View->GetLength();
    EXPECT_EQ(m_View->DropText(nullptr, 5, 5, HT_FORMAT_PLAIN), 0);
    EXPECT_EQ(m_View->DropText("", 5, 5, HT_FORMAT_PLAIN), 0);
    // HTML is refused with the format minus 4, whether named or detected.
    EXPECT_EQ(m_View->DropText("<b>x</b>", 5, 5, HT_FORMAT_DETECT), -3);
    EXPECT_EQ(m_View->DropText("x<br>y", 5, 5, HT_FORMAT_HTML), -3);
    EXPECT_EQ(m_View->GetLength(), length);

    // Plain text goes after the position under the point; the caret follows it.
    EXPECT_EQ(m_View->DropText("XY", m_View->m_LeftMargin + W / 4, H / 2, HT_FORMAT_PLAIN), 2);
    // Both refusals and empty drops left the length alone, so only the two characters of "XY" are
    // added.
    EXPECT_EQ(m_View->GetLength(), length + 2);
    const std::string text = m_View->GetPlainText(0, m_View->GetLength() - 1);
    // The caret is compared with the offset of the "X". Text offsets and positions agree here
    // because the only paragraph end, which reads as two characters, comes after the dropped text.
    EXPECT_EQ(static_cast<int32_t>(text.find("XY")), m_View->GetCaret()) << text;
    EXPECT_FALSE(m_View->m_Lines.empty());
}

TEST_F(HYPERTEXT_INSERTION_TEST, InsertedTablesBelongToTheViewTheyJoin)
{
    Show("ab cd");
    // A table made in another view (with a table in its cell), handed over in
    // a list with an empty slot; the view it was made in then goes.
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> list = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    HYPERTEXT_TABLE* outer = nullptr;
    HYPERTEXT_TABLE* inner = nullptr;
    {
        // This view lives only to the end of the block, while the table and cells keep the
        // pointers to it that they were given, so insertion has to redirect them at every depth.
        auto maker = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        const auto makeTable = [&](HYPERTEXT_DOCUMENT& parent, const char* text)
        {
            auto table = std::make_unique<HYPERTEXT_TABLE>();
            table->m_View = maker.Get();
            table->m_ParentDocument = &parent;
            auto row = std::make_unique<HYPERTEXT_TABLE_ROW>();
            auto cell = std::make_unique<HYPERTEXT_CELL>();
            cell->m_RootView = maker.Get();
            cell->m_ParentDocument = &parent;
            // The run comes from the fixture's view, which has a page to measure on; the maker is
            // never given a render surface.
            cell->m_Elements.push_back(m_View->NewTextRun(text, m_Font.Get()));
            row->AddCell(std::move(cell));
            table->AddRow(std::move(row));
            return table;
        };
        auto table = makeTable(*maker, "xy");
        HYPERTEXT_CELL& cell = *table->m_Rows[0]->m_Cells[0];
        auto nested = makeTable(cell, "z");
        // The raw pointers stay valid through the moves below, since only the owners move and the
        // tables stay where they were allocated.
        inner = nested.get();
        cell.m_Elements.push_back(std::move(nested));
        outer = table.get();
        list->push_back(nullptr);
        list->push_back(std::move(table));
    }
    const int32_t length = m_View->GetLength();
    // Takes the address of the owner and leaves it null, unlike InsertElements, which leaves the
    // caller an empty list.
    m_View->InsertElementsAtPoint(&list, 0, 0);
    EXPECT_EQ(list, nullptr);
    // Each cell's text and the paragraph end its layout closed it with.
    EXPECT_EQ(outer->GetLength(), 5);
    // "xy" and "z" make 3 positions and the two cells' paragraph ends 2 more; neither the tables
    // themselves nor the empty slot add any.
    EXPECT_EQ(m_View->GetLength(), length + 5);
    EXPECT_EQ(outer->m_View, m_View.Get());
    EXPECT_EQ(outer->m_ParentDocument, m_View.Get());
    HYPERTEXT_CELL& cell = *outer->m_Rows[0]->m_Cells[0];
    EXPECT_EQ(cell.m_RootView, m_View.Get());
    // Only the outer table gets a new parent document; the nested one still belongs to the cell
    // that holds it, though its own cell now names the new root view.
    EXPECT_EQ(inner->m_ParentDocument, &cell);
    EXPECT_EQ(inner->m_Rows[0]->m_Cells[0]->m_RootView, m_View.Get());
    // Everything that reaches the cells runs on the view alone.
    m_View->Refresh(true);
    EXPECT_FALSE(inner->m_Rows[0]->m_Cells[0]->m_Lines.empty());
    int32_t position = -1;
    // The answers are not checked; stepping down the page every 3 pixels is meant to take the hit
    // test through the table's cells.
    for (int32_t y = 0; y < PAGE_HEIGHT; y += 3)
        m_View->HitTest(10, y, &position, nullptr, nullptr, true);
    // The nested table follows the "xy" run directly and both cells' paragraph ends come after
    // "z", so the texts join as "xyz", at the start of the document.
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1).find("xyz"), 0u);
}
