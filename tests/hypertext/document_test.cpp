// The document model: numbering, lookups by ordinal, position and point,
// lines, anchors and the state a cell asks of its view.
#include "tests/hypertext/hypertext_fixture.h"

#include <utility>
#include <vector>

// Checks how a hypertext document numbers its elements and finds them again by position, ordinal,
// point or anchor name, and how table cells take part in that. The helpers build element lists
// that go into m_View, the root document, or into cells that hang below it in tables. Lookups by
// position and ordinal rest on a numbering pass after the list is filled, while hit tests, line
// and anchor lookups rest on a layout, so a test that changes the elements has to run the matching
// step before it asks. Cells reach the state they share, such as caret, selection and scroll
// position, through m_RootView, and their nesting depth follows from m_ParentDocument.
class DOCUMENT_TEST : public HYPERTEXT_TEST
{
protected:
    // Every test builds its document from nothing.
    void SetUp() override
    {
        // An override replaces the base SetUp, so it has to be called by hand, and before
        // ClearView, which works on what the base has prepared.
        HYPERTEXT_TEST::SetUp();
        ClearView();
    }
    std::unique_ptr<HYPERTEXT_ALIGNMENT> Anchor(const char* name)
    {
        auto element = std::make_unique<HYPERTEXT_ALIGNMENT>();
        // The value is what makes this alignment element an anchor; the text carries the name that
        // FindAnchorLine compares.
        element->m_Value = HT_ALIGN_ANCHOR;
        element->m_Text = name;
        return element;
    }
    // A one-row table of cells with the given contents, held by `holder`.
    HYPERTEXT_TABLE* AddTable(HYPERTEXT_DOCUMENT& holder, std::vector<HYPERTEXT_ELEMENT_LIST> cells,
                              std::vector<HYPERTEXT_CELL*>* made = nullptr)
    {
        auto table = std::make_unique<HYPERTEXT_TABLE>();
        table->m_View = m_View.Get();
        // The table and its cells name the same parent. The depth walk climbs these links, so a
        // wrong one would change the result of IsTooDeep.
        table->m_ParentDocument = &holder;
        table->AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>());
        for (auto& contents : cells)
        {
            auto cell = std::make_unique<HYPERTEXT_CELL>();
            cell->m_RootView = m_View.Get();
            cell->m_ParentDocument = &holder;
            // AppendElements takes the elements out of the list it is given, which is why `cells`
            // comes in by value and is walked by non-const reference.
            cell->AppendElements(contents);
            // The plain pointer has to be noted here, since the next step moves the cell into the
            // row and leaves `cell` null. It stays good as long as the row keeps the cell.
            if (made)
                made->push_back(cell.get());
            table->GetLastRow()->AddCell(std::move(cell));
        }
        // Taken before the move for the same reason: the holder owns the table afterwards, and the
        // caller only borrows it. Nothing is numbered here, so callers do that once the whole
        // document stands.
        HYPERTEXT_TABLE* raw = table.get();
        HYPERTEXT_ELEMENT_LIST list = ElementList(std::move(table));
        holder.AppendElements(list);
        return raw;
    }
    // "ab", blank, "cd", paragraph end: positions 0..5.
    void BuildWords()
    {
        // "ab" covers positions 0 and 1, the blank 2, "cd" 3 and 4, and the paragraph end 5. A
        // break takes one position like a character.
        m_View->m_Elements = ElementList(Run("ab"), Break(HT_BREAK_BLANK), Run("cd"), Break(HT_BREAK_PARAGRAPH));
        Number();
    }
};

TEST_F(DOCUMENT_TEST, PositionsAndLookupsOfAPlainDocument)
{
    BuildWords();
    // The length counts positions, 2 + 1 + 2 + 1 = 6, while the ordinal count is the number of
    // elements.
    ASSERT_EQ(m_View->GetLength(), 6);
    ASSERT_EQ(m_View->GetOrdinalCount(), 4);
    const auto& e = m_View->m_Elements;
    const struct
    {
        int32_t position;
        int32_t element; // -1: null
    } cases[] = {{-1, -1}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {9, 3}, {1000, 3}};
    // A negative position finds nothing, but one at or past the length of 6 gives the last
    // element, so 6, 9 and 1000 all end at element 3.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(m_View->FindElementAt(c.position), c.element < 0 ? nullptr : e[c.element].get());
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(e[i]->m_Index, i);
        EXPECT_EQ(m_View->FindElementByIndex(i), e[i].get());
    }
    EXPECT_EQ(m_View->FindElementByIndex(-1), nullptr);
    // Ordinals follow the same rule as positions: below zero gives null, too large gives the last
    // element.
    EXPECT_EQ(m_View->FindElementByIndex(7), e[3].get());

    // The own list only: nothing past the last position.
    EXPECT_EQ(m_View->FindTopElementAt(9), nullptr);
    EXPECT_EQ(m_View->FindTopElementAt(4), e[2].get());
    EXPECT_EQ(m_View->FindTopElementAt(-1), nullptr);
    // Position 5 is the last one in the document and 6 equals the length, so here the end is a
    // hard limit, unlike in FindElementAt.
    EXPECT_EQ(m_View->FindDocumentAt(5), m_View.Get());
    EXPECT_EQ(m_View->FindDocumentAt(6), nullptr);
    EXPECT_EQ(m_View->FindDocumentAt(-1), nullptr);

    // Position 4 is the second character of "cd", which starts at 3, hence element 2 with offset
    // 1. Negative positions are held at the start. Position 40 is held at the end, which is offset
    // 1 in the paragraph end, just behind its single position.
    const struct
    {
        int32_t position, index, offset;
    } offsets[] = {{4, 2, 1}, {-3, 0, 0}, {40, 3, 1}, {0, 0, 0}, {2, 1, 0}, {5, 3, 0}};
    for (const auto& c : offsets)
    {
        SCOPED_TRACE(c.position);
        // The start value -9 is no possible answer, so an output left unwritten shows up as a
        // failure.
        int32_t index = -9;
        int32_t offset = -9;
        m_View->PositionToElementOffset(c.position, index, offset);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST_F(DOCUMENT_TEST, EmptyDocumentAnswersNothing)
{
    Number();
    int32_t index = -9;
    int32_t offset = -9;
    // With no elements both outputs are still written, as 0, although there is no element 0 to go
    // with them.
    m_View->PositionToElementOffset(3, index, offset);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(m_View->FindElementAt(0), nullptr);
    EXPECT_EQ(m_View->FindElementByIndex(0), nullptr);
    EXPECT_EQ(m_View->FindTopElementAt(0), nullptr);
    // Position 0 belongs to the view even when its length is 0, so a caret in an empty document
    // still has a home. Position 1 does not.
    EXPECT_EQ(m_View->FindDocumentAt(0), m_View.Get());
    EXPECT_EQ(m_View->FindDocumentAt(1), nullptr);
    EXPECT_EQ(m_View->GetCharacterClass(0), HT_CLASS_NONE);
    EXPECT_EQ(m_View->FindLineOfPosition(0), -1);
    EXPECT_EQ(m_View->FindAnchorLine("x"), -1);
    // The start value 7 proves that the pixel offset is set to 0 as well when there are no lines.
    int32_t top = 7;
    EXPECT_EQ(m_View->GetFirstVisibleLine(top), 0);
    EXPECT_EQ(top, 0);
    int32_t position = 0;
    // Even nearest mode fails here, because there is no line to be near to.
    EXPECT_FALSE(m_View->HitTest(5, 5, &position, nullptr, nullptr, true));
}

TEST_F(DOCUMENT_TEST, CharacterClasses)
{
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    // "a b" takes positions 0 to 2, the blank 3, the picture 4, the rule 5, the anchor 6 and the
    // paragraph end 7. The anchor has the class NONE but still uses up a position.
    m_View->m_Elements = ElementList(Run("a b"), Break(HT_BREAK_BLANK), std::move(picture), Break(HT_BREAK_RULE),
                              Anchor("here"), Break(HT_BREAK_PARAGRAPH));
    Number();
    // A run's blank is text too; past the end the last element answers.
    const int32_t expected[] = {HT_CLASS_TEXT,  HT_CLASS_TEXT, HT_CLASS_TEXT,      HT_CLASS_BLANK,
                                HT_CLASS_PICTURE, HT_CLASS_RULE, HT_CLASS_NONE, HT_CLASS_PARAGRAPH,
                                HT_CLASS_PARAGRAPH};
    // The loop runs to 8, one past the last position, to cover the answer beyond the end.
    for (int32_t position = 0; position < 9; ++position)
    {
        SCOPED_TRACE(position);
        EXPECT_EQ(m_View->GetCharacterClass(position), expected[position]);
    }
    // A position before the start answers as the first character does, although FindElementAt
    // gives null for it.
    EXPECT_EQ(m_View->GetCharacterClass(-5), HT_CLASS_TEXT);
}

// A table's cells continue the numbering of the document around it.
TEST_F(DOCUMENT_TEST, TableCellsContinueTheNumbering)
{
    // The view's list becomes "x", table, "y", with the table's two cells between them in the
    // numbering.
    m_View->m_Elements = ElementList(Run("x"));
    std::vector<HYPERTEXT_CELL*> cells;
    std::vector<HYPERTEXT_ELEMENT_LIST> contents;
    contents.push_back(ElementList(Run("abc"), Break(HT_BREAK_PARAGRAPH)));
    contents.push_back(ElementList(Run("de"), Break(HT_BREAK_PARAGRAPH)));
    HYPERTEXT_TABLE* table = AddTable(*m_View, std::move(contents), &cells);
    HYPERTEXT_ELEMENT_LIST tail = ElementList(Run("y"));
    m_View->AppendElements(tail);
    EXPECT_TRUE(tail.empty());

    // The six ordinals go to "x", the two elements of each cell, and "y". The table uses none of
    // its own.
    EXPECT_EQ(m_View->RenumberFromRoot(), 6);
    // The return value is the position after the last one: 1 for "x", 4 and 3 for the cells, 1 for
    // "y", together 9.
    EXPECT_EQ(m_View->AssignPositionsFrom(0), 9);
    EXPECT_EQ(m_View->GetOrdinalCount(), 6);
    // The table shares both its position and its ordinal with the first element of its first cell.
    // Its length is the sum of its cells, 4 + 3.
    EXPECT_EQ(table->GetPosition(), 1);
    EXPECT_EQ(table->m_Ordinal, 1);
    EXPECT_EQ(table->GetLength(), 7);

    const auto& first = cells[0]->m_Elements;
    const auto& second = cells[1]->m_Elements;
    EXPECT_EQ(first[0]->GetPosition(), 1);
    EXPECT_EQ(first[1]->GetPosition(), 4);
    EXPECT_EQ(second[0]->GetPosition(), 5);
    EXPECT_EQ(second[1]->GetPosition(), 7);
    // The relative position counts from the start of the cell: the second cell begins at 5, so 7
    // becomes 2.
    EXPECT_EQ(second[1]->GetRelativePosition(), 2);
    EXPECT_EQ(first[0]->m_Ordinal, 1);
    EXPECT_EQ(first[1]->m_Ordinal, 2);
    EXPECT_EQ(second[0]->m_Ordinal, 3);
    EXPECT_EQ(second[1]->m_Ordinal, 4);
    EXPECT_EQ(cells[0]->GetLength(), 4);
    EXPECT_EQ(cells[1]->GetLength(), 3);
    const HYPERTEXT_ELEMENT* after = m_View->m_Elements[2].get();
    EXPECT_EQ(after->GetPosition(), 8);
    EXPECT_EQ(after->m_Ordinal, 5);
    // m_Index counts within the element's own list, where "y" is third, while its ordinal 5 counts
    // through the cells as well.
    EXPECT_EQ(after->m_Index, 2);

    // Lookups descend into the cells.
    EXPECT_EQ(m_View->FindElementAt(2), first[0].get());
    EXPECT_EQ(m_View->FindElementAt(4), first[1].get());
    EXPECT_EQ(m_View->FindElementAt(6), second[0].get());
    EXPECT_EQ(m_View->FindElementAt(8), after);
    // Despite its name the lookup goes by ordinal here: 3 leads into the second cell, whereas the
    // view's own list has only three entries, 0 to 2.
    EXPECT_EQ(m_View->FindElementByIndex(3), second[0].get());
    EXPECT_EQ(m_View->FindElementByIndex(5), after);
    // The top lookup stops at the view's own list, so a position inside a cell gives the table
    // that holds it.
    EXPECT_EQ(m_View->FindTopElementAt(3), table);
    EXPECT_EQ(m_View->FindDocumentAt(0), m_View.Get());
    EXPECT_EQ(m_View->FindDocumentAt(3), cells[0]);
    EXPECT_EQ(m_View->FindDocumentAt(7), cells[1]);
    EXPECT_EQ(m_View->FindDocumentAt(8), m_View.Get());
    EXPECT_EQ(m_View->FindDocumentAt(9), nullptr);
    // A cell asks the view, which sees the whole document.
    EXPECT_EQ(cells[0]->GetDocumentAt(6), cells[1]);
    // Position 5 is the first one of the second cell, so the first cell has to answer with its
    // neighbour and not with itself.
    m_View->SetCaret(5);
    EXPECT_EQ(cells[0]->GetDocumentAtCaret(), cells[1]);

    // A cell renumbering itself has the view number everything from 0.
    m_View->m_Elements[0]->SetPosition(40);
    // The start value 100 has no effect for a cell, and the result is the end of the whole
    // document, 9, not that of the cell.
    EXPECT_EQ(cells[1]->AssignPositions(100), 9);
    // The 40 set just before is gone, which shows that elements outside the cell were renumbered
    // too.
    EXPECT_EQ(m_View->m_Elements[0]->GetPosition(), 0);
}

TEST_F(DOCUMENT_TEST, CellForwardsTheViewStateOrAnswersAlone)
{
    // This cell has no view, so the setters have nowhere to store anything and the getters fall
    // back to fixed answers.
    HYPERTEXT_CELL alone;
    EXPECT_EQ(alone.GetKind(), 1);
    EXPECT_TRUE(alone.IsReadOnly());
    int32_t x = 0;
    int32_t y = 0;
    alone.GetDragOrigin(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    // The caret set here is dropped, so reading it back gives 0 and not 4.
    alone.SetCaret(4);
    EXPECT_EQ(alone.GetCaret(), 0);
    EXPECT_EQ(alone.GetInsertionFont(), nullptr);
    EXPECT_EQ(alone.GetDCSlot(), nullptr);
    EXPECT_EQ(alone.GetSurfaceSlot(), nullptr);
    EXPECT_EQ(alone.GetFontNear(0, HT_FONT_FORWARD | HT_FONT_BACKWARD), nullptr);
    EXPECT_EQ(alone.FindElementByOrdinal(0), nullptr);
    EXPECT_EQ(alone.GetProvidedText(1), "");
    EXPECT_FALSE(alone.NeedsRelayout());
    alone.DeleteAt(0);
    EXPECT_EQ(alone.GetDocumentAt(0), &alone); // its own lookup
    EXPECT_EQ(alone.RenumberFromRoot(), 0);

    BuildWords();
    HYPERTEXT_CELL cell;
    // The link to the view is all the cell needs to forward. It has no elements and stands in no
    // table, so what it answers below comes from the view.
    cell.m_RootView = m_View.Get();
    // A cell without a view reports itself read-only, so only a writable view can show that the
    // answer is really passed through.
    m_View->m_ReadOnly = 0;
    m_View->SetDragOrigin(7, 8);
    cell.SetCaret(3);
    cell.SetSelectionAnchor(1);
    cell.SetSelectionEnd(4);
    cell.SetNeedsRelayout(true);
    // Written through the cell and read from the view, so these prove that the state is stored in
    // one place.
    EXPECT_EQ(m_View->GetCaret(), 3);
    EXPECT_EQ(m_View->GetSelectionAnchor(), 1);
    EXPECT_EQ(m_View->GetSelectionEnd(), 4);
    EXPECT_TRUE(m_View->NeedsRelayout());
    EXPECT_FALSE(cell.IsReadOnly());
    cell.GetDragOrigin(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(cell.GetInsertionFont(), m_Font.Get());
    EXPECT_EQ(cell.GetDCSlot(), m_View->GetDCSlot());
    EXPECT_EQ(cell.GetSurfaceSlot(), m_View->GetSurfaceSlot());
    EXPECT_EQ(cell.FindElementByOrdinal(2), m_View->m_Elements[2].get());
    // The cell itself is empty; the 4 are the elements of the view.
    EXPECT_EQ(cell.GetOrdinalCount(), 4);
    EXPECT_EQ(cell.GetDocumentAt(1), m_View.Get());
    EXPECT_FALSE(cell.IsWholeLinesOnly());
    int32_t top = 5;
    EXPECT_EQ(cell.GetFirstVisibleLine(top), 0);
    EXPECT_EQ(top, 0);
}

TEST_F(DOCUMENT_TEST, DeletingThroughACellDeletesFromTheView)
{
    m_View->m_Elements = ElementList(Run("abc"), Break(HT_BREAK_PARAGRAPH));
    Layout();
    HYPERTEXT_CELL cell;
    cell.m_RootView = m_View.Get();
    cell.DeleteAt(1);
    // Position 1 is the "b". The text shrinks from three characters to two, and the paragraph end
    // still counts, so the length goes from 4 to 3.
    ASSERT_EQ(m_View->GetLength(), 3);
    EXPECT_EQ(static_cast<HYPERTEXT_TEXT_RUN*>(m_View->m_Elements[0].get())->m_Text, "ac");
    // Positions outside the document are not passed on.
    cell.DeleteAt(-1);
    // The length is now 3, which makes 3 the first position outside the document.
    cell.DeleteAt(3);
    m_View->DeleteCharacterAt(50);
    EXPECT_EQ(m_View->GetLength(), 3);
}

TEST_F(DOCUMENT_TEST, FontNearPassesOverPicturesAndMarkers)
{
    // A second font object, so that comparing pointers tells which of the two runs gave the
    // answer.
    HYPERTEXT_REF<HYPERTEXT_FONT> other = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    // "ab" picture anchor "cd": positions 0-1, 2, 3, 4-5.
    m_View->m_Elements =
        ElementList(Run("ab"), std::make_unique<HYPERTEXT_PICTURE>(), Anchor("a"), Run("cd", other.Get()));
    Number();
    const int32_t both = HT_FONT_FORWARD | HT_FONT_BACKWARD;
    // Position 4 is the start of "cd", yet the font of "ab" comes back. With both flags the
    // backward search goes first, looks only at what stands before the position, and passes over
    // the anchor and the picture.
    EXPECT_EQ(m_View->GetFontNear(4, both), m_Font.Get());
    EXPECT_EQ(m_View->GetFontNear(2, HT_FONT_FORWARD), other.Get());
    EXPECT_EQ(m_View->GetFontNear(0, HT_FONT_BACKWARD), nullptr);
    // Nothing stands before position 0, so the backward search fails and the forward one takes
    // over. The forward search includes the element at the position itself.
    EXPECT_EQ(m_View->GetFontNear(0, both), m_Font.Get());
    // A position past the end searches backward from behind the last run, and one before the start
    // searches forward from the first.
    EXPECT_EQ(m_View->GetFontNear(1000, HT_FONT_BACKWARD), other.Get());
    EXPECT_EQ(m_View->GetFontNear(-5, HT_FONT_FORWARD), m_Font.Get());
    EXPECT_EQ(m_View->GetFontNear(4, 0), nullptr);

    // Pictures alone carry no font.
    m_View->m_Elements = ElementList(std::make_unique<HYPERTEXT_PICTURE>(), Anchor("a"));
    Number();
    EXPECT_EQ(m_View->GetFontNear(1, both), nullptr);
}

TEST_F(DOCUMENT_TEST, HitTestOnOneLine)
{
    BuildWords();
    Layout();
    ASSERT_EQ(m_View->m_Lines.size(), 1u);
    const int32_t L = m_View->m_LeftMargin;
    HYPERTEXT_DOCUMENT* const V = m_View.Get();
    // In exact mode a point gives the character under it; in nearest mode it gives the caret place
    // closest to it. The last pixel of "b", L + 2 * W - 1, is therefore position 1 when exact and
    // 2 when nearest. Nearest mode also accepts points beside or below the text, but not above the
    // first line.
    const HIT_CASE cases[] = {
        {L, 0, false, true, 0, V},
        {L + 2 * W - 1, H - 1, false, true, 1, V},
        {L + W, 1, true, true, 1, V},         // left half of "b"
        {L + 2 * W - 1, 1, true, true, 2, V}, // right half of "b"
        {L + 2 * W, 1, false, true, 2, V},    // the blank
        {L + 4 * W + 1, 1, false, true, 4, V},
        {L + 5 * W, 1, false, true, 5, V}, // the paragraph end
        {0, 1, true, true, 0, V},
        {PAGE_WIDTH - 1, 1, true, true, 5, V},
        {PAGE_WIDTH - 1, 1, false, false, 0, nullptr},
        {L + W, H + 20, true, true, 1, V}, // below the last line
        {L + W, H + 20, false, false, 0, nullptr},
        {L + W, -1, true, false, 0, nullptr},
    };
    for (const auto& c : cases)
        ExpectHit(c);
    // Outputs may be left out.
    EXPECT_TRUE(m_View->HitTest(L, 0, nullptr, nullptr, nullptr, false));

    // A document link answers every exact miss.
    m_View->m_DocumentLink.m_Text = "page.htm";
    // The point lies below the only line, so without the link an exact test would have nothing to
    // report.
    ExpectLinkMiss(L + W, H + 20, "page.htm", V);
    EXPECT_EQ(m_View->GetDocumentLink().m_Text, "page.htm");
    int32_t position = 0;
    // Nearest mode still finds the caret position.
    ASSERT_TRUE(m_View->HitTest(L + W, H + 20, &position, nullptr, nullptr, true));
    EXPECT_EQ(position, 1);
}

TEST_F(DOCUMENT_TEST, HitTestPlacesAlignedLines)
{
    BuildWords();
    Layout();
    // The alignment is changed on the finished line without a new layout, so the hit test has to
    // work out the shift by itself at each call.
    HYPERTEXT_LINE& line = *m_View->m_Lines[0];
    const int32_t width = line.m_Width;
    // The paragraph end counts as one character cell in the width: five for the text and one for
    // it.
    ASSERT_EQ(width, 6 * W);
    int32_t position = -1;

    line.m_Alignment = HT_LINE_RIGHT;
    // A right-aligned line ends at the page's edge, with no margin taken off, while the centred
    // one below has half of the free space added to the left margin.
    const int32_t right = PAGE_WIDTH - width;
    EXPECT_TRUE(m_View->HitTest(right + W, 1, &position, nullptr, nullptr, false));
    EXPECT_EQ(position, 1);
    // One pixel left of the shifted line is already an exact miss.
    EXPECT_FALSE(m_View->HitTest(right - 1, 1, &position, nullptr, nullptr, false));

    line.m_Alignment = HT_LINE_CENTRE;
    const int32_t centre = m_View->m_LeftMargin + (PAGE_WIDTH - width) / 2;
    EXPECT_TRUE(m_View->HitTest(centre + 3 * W, 1, &position, nullptr, nullptr, false));
    EXPECT_EQ(position, 3);
    EXPECT_FALSE(m_View->HitTest(centre - 1, 1, &position, nullptr, nullptr, false));

    // A line wider than the page stays at the left margin.
    line.m_Alignment = HT_LINE_RIGHT;
    // The free space is now 300 - 300 = 0 on a page of 300 pixels, which is less than the left
    // margin.
    line.m_Width = PAGE_WIDTH;
    EXPECT_TRUE(m_View->HitTest(m_View->m_LeftMargin, 1, &position, nullptr, nullptr, false));
    EXPECT_EQ(position, 0);
}

// "a", "b", "c" on three lines of one height each.
TEST_F(DOCUMENT_TEST, LinesScrollingAndTheFirstVisibleLine)
{
    // The positions are "a" 0, its end 1, "bb" 2 and 3, its end 4, "c" 5 and its end 6.
    m_View->m_Elements = ElementList(Run("a"), Break(HT_BREAK_PARAGRAPH), Run("bb"), Break(HT_BREAK_PARAGRAPH), Run("c"),
                              Break(HT_BREAK_PARAGRAPH));
    Layout();
    ASSERT_EQ(m_View->m_Lines.size(), 3u);
    EXPECT_EQ(m_View->CountScrollLines(), 3);
    m_View->ComputeExtents();
    EXPECT_EQ(m_View->m_TotalHeight, 3 * H);
    // The widest line decides: "bb" and its paragraph end make three character cells.
    EXPECT_EQ(m_View->m_ContentWidth, 3 * W);

    // A paragraph end belongs to the line it closes. Position 7 is past the document and gives -1,
    // not the last line.
    const int32_t lines[][2] = {{-1, -1}, {0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {6, 2}, {7, -1}};
    for (const auto& c : lines)
        EXPECT_EQ(m_View->FindLineOfPosition(c[0]), c[1]) << c[0];

    int32_t top = 9;
    // Scroll position 1 of 3 over a height of 3 * H is exactly H, so the second line starts at the
    // page's top with offset 0.
    m_View->m_ScrollPosition = 1;
    m_View->m_ScrollLines = 3;
    EXPECT_EQ(m_View->GetFirstVisibleLine(top), 1);
    EXPECT_EQ(top, 0);
    int32_t position = -1;
    HYPERTEXT_ELEMENT* element = nullptr;
    ASSERT_TRUE(m_View->HitTest(m_View->m_LeftMargin + W, 1, &position, &element, nullptr, false));
    // The second line begins at position 2, and the point lies one character further.
    EXPECT_EQ(position, 3);
    // The page starts at the second line: nothing above it.
    EXPECT_FALSE(m_View->HitTest(m_View->m_LeftMargin, -1, &position, nullptr, nullptr, true));

    // Half a line down: the first line shows its lower half.
    m_View->m_ScrollLines = 6;
    EXPECT_EQ(m_View->GetFirstVisibleLine(top), 0);
    // One step of 6 is half a line height, so the first line is still the first visible one and
    // starts that far above the page. MulDiv is used to match the rounding.
    EXPECT_EQ(top, -MulDiv(1, 3 * H, 6));
    // Without scroll lines there is no offset; past the end the last line.
    m_View->m_ScrollLines = 0;
    EXPECT_EQ(m_View->GetFirstVisibleLine(top), 0);
    EXPECT_EQ(top, 0);
    m_View->m_ScrollLines = 3;
    m_View->m_ScrollPosition = 50;
    // The scroll offset lies far beyond the total height, but the line index stays at the last
    // line, 2. Only the offset shows how far off it is.
    EXPECT_EQ(m_View->GetFirstVisibleLine(top), 2);
    EXPECT_LT(top, -H);
    m_View->m_ScrollPosition = 0;

    m_View->ClearLines(true);
    EXPECT_TRUE(m_View->m_Lines.empty());
    EXPECT_EQ(m_View->FindLineOfPosition(0), -1);
    EXPECT_EQ(m_View->CountScrollLines(), 0);
}

TEST_F(DOCUMENT_TEST, AnchorsByNameInAnyCase)
{
    m_View->m_Elements = ElementList(Anchor("#top"), Run("a"), Break(HT_BREAK_PARAGRAPH), Run("b"),
                              Break(HT_BREAK_PARAGRAPH), Anchor("[SECTION  Chapter Two ]"), Run("c"),
                              Break(HT_BREAK_PARAGRAPH), Run("d"), Break(HT_BREAK_PARAGRAPH));
    Layout();
    // The anchors make no lines of their own; each stands at the front of the line with the text
    // that follows it.
    ASSERT_EQ(m_View->m_Lines.size(), 4u);
    ASSERT_EQ(m_View->m_ScrollLines, 4);
    // Line 2 starts at 2H of 4H: scroll position 2, less one.
    EXPECT_EQ(m_View->FindAnchorLine("chapter two"), 1);
    EXPECT_EQ(m_View->FindAnchorLine("CHAPTER TWO"), 1);
    // The whole name has to match, not just its beginning. The blanks around the name inside the
    // brackets do not count.
    EXPECT_EQ(m_View->FindAnchorLine("Chapter"), -1);
    EXPECT_EQ(m_View->FindAnchorLine("[SECTION  Chapter Two ]"), -1);
    // Not the section form: the text itself is the name; the first line is 0.
    EXPECT_EQ(m_View->FindAnchorLine("#TOP"), 0);
    // The "#" is part of the name in this form.
    EXPECT_EQ(m_View->FindAnchorLine("top"), -1);
    EXPECT_EQ(m_View->FindAnchorLine(""), -1);
}

// Tables nested in cells beyond the bound are treated as empty everywhere.
TEST_F(DOCUMENT_TEST, NestedTablesStopAtTheDepthBound)
{
    // Four levels more than are visited, so that tables well inside, right at and well past the
    // bound all occur.
    constexpr int32_t LEVELS = HYPERTEXT_MAX_TABLE_DEPTH + 4;
    std::vector<HYPERTEXT_TABLE*> tables;
    std::vector<HYPERTEXT_CELL*> cells;
    HYPERTEXT_DOCUMENT* holder = m_View.Get();
    for (int32_t level = 0; level < LEVELS; ++level)
    {
        std::vector<HYPERTEXT_ELEMENT_LIST> contents;
        // The anchor at level 3 lies within the bound and the one at level 10 beyond it. The other
        // levels get an empty name.
        contents.push_back(ElementList(Run("x"), Anchor(level == 3 ? "shallow" : level == 10 ? "deep" : "")));
        std::vector<HYPERTEXT_CELL*> made;
        tables.push_back(AddTable(*holder, std::move(contents), &made));
        cells.push_back(made[0]);
        // The next table goes into the cell just made, behind its "x" and its anchor, which builds
        // one chain instead of tables side by side.
        holder = made[0];
    }
    EXPECT_EQ(cells[0]->GetNestingDepth(), 1);
    EXPECT_EQ(cells[LEVELS - 1]->GetNestingDepth(), LEVELS);
    // A table is too deep when its parent document's depth reaches the bound. Table 7 sits in a
    // cell of depth 7 and still counts, while table 8 sits in one of depth 8.
    EXPECT_FALSE(tables[HYPERTEXT_MAX_TABLE_DEPTH - 1]->IsTooDeep());
    EXPECT_TRUE(tables[HYPERTEXT_MAX_TABLE_DEPTH]->IsTooDeep());

    // Tables 0..7 count: their cells hold "x" and an anchor each.
    constexpr int32_t VISITED = HYPERTEXT_MAX_TABLE_DEPTH;
    EXPECT_EQ(m_View->RenumberFromRoot(), 2 * VISITED);
    EXPECT_EQ(m_View->AssignPositionsFrom(0), 2 * VISITED);
    EXPECT_EQ(tables[VISITED]->GetLength(), 0);
    // Each visited cell adds two positions, so the last "x" is at 14 and its anchor at 15.
    EXPECT_EQ(m_View->FindElementAt(2 * VISITED - 2), cells[VISITED - 1]->m_Elements[0].get());
    EXPECT_EQ(m_View->FindDocumentAt(2 * VISITED - 1), cells[VISITED - 1]);
    // A plain document would give its last element for a position past the end. Here the chain of
    // last elements leads into a table past the bound, which answers null.
    EXPECT_EQ(m_View->FindElementAt(2 * VISITED), nullptr);
    EXPECT_EQ(m_View->FindElementByIndex(2 * VISITED - 1), cells[VISITED - 1]->m_Elements[1].get());
    EXPECT_EQ(m_View->FindElementByIndex(2 * VISITED), nullptr);
    EXPECT_EQ(tables[VISITED]->FindElementAt(tables[VISITED]->GetPosition()), nullptr);

    // Laying out a table past the bound succeeds with height 0, so the layout of the cell around
    // it can go on.
    ASSERT_TRUE(tables[VISITED]->Layout());
    EXPECT_EQ(tables[VISITED]->m_Height, 0);

    // The whole chain lays out and answers without descending further.
    Layout();
    EXPECT_GE(m_View->FindAnchorLine("shallow"), 0);
    EXPECT_EQ(m_View->FindAnchorLine("deep"), -1);
    EXPECT_GT(m_View->CountScrollLines(), 0);
    int32_t position = -1;
    // The answers are not compared; both modes only have to come back from the nested chain.
    m_View->HitTest(m_View->m_LeftMargin + 1, 1, &position, nullptr, nullptr, true);
    m_View->HitTest(m_View->m_LeftMargin + 1, 1, &position, nullptr, nullptr, false);
}

TEST_F(DOCUMENT_TEST, NestingWalkEndsOnALoopOfParents)
{
    HYPERTEXT_CELL cell;
    cell.m_ParentDocument = &cell;
    // The cell is its own parent, so a walk without a limit would not end. Only the lower limit of
    // the result matters, since reaching the bound is enough for a table inside to count as too
    // deep.
    EXPECT_GE(cell.GetNestingDepth(), HYPERTEXT_MAX_TABLE_DEPTH);
    HYPERTEXT_TABLE table;
    table.m_ParentDocument = &cell;
    EXPECT_TRUE(table.IsTooDeep());
    // The view has no parent, so its depth of 0 is the base from which cells are counted.
    EXPECT_EQ(m_View->GetNestingDepth(), 0);
}
