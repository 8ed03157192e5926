// Editing a hypertext view: typing, deleting, caret keys, format changes and
// the element-list operations, on real fonts of fixed width.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/hypertext/hypertext_fixture.h"

namespace
{
HYPERTEXT_TEXT_RUN* RunAt(HYPERTEXT_DOCUMENT& document, size_t index)
{
    if (index >= document.m_Elements.size() || document.m_Elements[index]->GetType() != HT_TEXT_RUN)
        return nullptr;
    return static_cast<HYPERTEXT_TEXT_RUN*>(document.m_Elements[index].get());
}
} // namespace

class HYPERTEXT_EDITING_TEST : public HYPERTEXT_TEST
{
protected:
    HYPERTEXT_VIEW& View() { return *m_View; }

    void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            View().OnControlKey(static_cast<unsigned char>(*c));
    }

    void Select(int32_t anchor, int32_t end)
    {
        View().m_SelectionAnchor = anchor;
        View().m_SelectionEnd = end;
        View().m_HasSelection = 1;
        View().m_Caret = end;
    }

    // "ab", a table of two cells ("xyz" and "uv", each closed by a paragraph
    // end), "cd": positions ab 0..1, cells 2..5 and 6..8, cd 9..10.
    void ShowTable()
    {
        Show("abcd");
        HYPERTEXT_VIEW& view = View();
        auto* run = RunAt(view, 0);
        ASSERT_NE(run, nullptr);
        run->m_Text = "ab";
        run->m_Width = 2 * W;
        auto table = std::make_unique<HYPERTEXT_TABLE>();
        table->m_View = &view;
        table->m_ParentDocument = &view;
        auto row = std::make_unique<HYPERTEXT_TABLE_ROW>();
        row->m_Table = table.get();
        for (const char* text : {"xyz", "uv"})
        {
            auto cell = std::make_unique<HYPERTEXT_CELL>();
            cell->m_RootView = &view;
            cell->m_ParentDocument = &view;
            cell->m_Elements.push_back(view.NewTextRun(text, m_Font.Get()));
            cell->m_Elements.push_back(Break(HT_BREAK_PARAGRAPH));
            row->AddCell(std::move(cell));
        }
        table->AddRow(std::move(row));
        view.ClearLines(true);
        view.m_Elements.insert(view.m_Elements.begin() + 1, std::move(table));
        view.m_Elements.insert(view.m_Elements.begin() + 2, view.NewTextRun("cd", m_Font.Get()));
        view.Refresh(true);
        ASSERT_EQ(view.GetLength(), 12);
    }

    HYPERTEXT_CELL& Cell(int32_t index)
    {
        auto& table = static_cast<HYPERTEXT_TABLE&>(*View().m_Elements[1]);
        return *table.m_Rows[0]->m_Cells[static_cast<size_t>(index)];
    }
};

// ---------------------------------------------------------------------------
// Typing

TEST_F(HYPERTEXT_EDITING_TEST, TypingJoinsWordsSplitsThemAndEndsParagraphs)
{
    struct CASE
    {
        const char* text;
        int32_t caret;
        const char* typed;
        const char* expected;
        int32_t caretAfter;
    };
    const CASE cases[] = {
        {"hello world", 5, "s", "hellos|_|world|/", 6},  // after a word: the word grows
        {"hello world", 0, "x", "xhello|_|world|/", 1},  // before the first word
        {"hello", 2, "ab", "heabllo|/", 4},              // inside a word
        {"hello", 2, " ", "he|_|llo|/", 3},              // a blank splits the word
        {"hello", 2, "\r", "he|/|llo|/", 3},             // so does Enter
        {"hello", 5, "\r", "hello|/|/", 6},              // Enter at the end: an empty last paragraph
        {"ab cd", 3, "\x01\x1f", "ab|_|cd|/", 3},        // other control characters are not typed
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " + " + c.typed);
        Show(c.text);
        View().SetCaret(c.caret);
        View().TakeFormatAtCaret();
        Type(c.typed);
        EXPECT_EQ(DescribeDocument(View()), c.expected);
        EXPECT_EQ(View().GetCaret(), c.caretAfter);
    }
    // The empty last paragraph is a line of its own, one line height further down.
    Show("hello");
    View().SetCaret(5);
    Type("\r");
    ASSERT_EQ(View().m_Lines.size(), 2u);
    EXPECT_EQ(View().m_Lines[1]->m_Top, H);
}

TEST_F(HYPERTEXT_EDITING_TEST, TypingInAnotherFormatMakesANewRunAndLeavesTheSharedFontAlone)
{
    Show("hello world");
    View().SetCaret(5);
    View().TakeFormatAtCaret();
    View().OnControlKey(2); // Ctrl+B, nothing selected: only the insertion format
    EXPECT_EQ(DescribeDocument(View()), "hello|_|world|/");
    EXPECT_FALSE(m_Font->m_Bold) << "the format of the text around must not change";
    Type("xy");
    EXPECT_EQ(DescribeDocument(View()), "hello|xy|_|world|/");
    EXPECT_EQ(View().GetCaret(), 7);
    EXPECT_TRUE(RunAt(View(), 1)->GetFont()->m_Bold);
    EXPECT_FALSE(RunAt(View(), 0)->GetFont()->m_Bold);
    EXPECT_EQ(RunAt(View(), 1)->m_Width, View().MeasureText("xy", *RunAt(View(), 1)->GetFont()));
}

TEST_F(HYPERTEXT_EDITING_TEST, TypingOverASelectionReplacesIt)
{
    Show("hello world");
    Select(8, 1); // "ello wo", anchor above the end
    Type("Z");
    EXPECT_EQ(DescribeDocument(View()), "hZrld|/");
    EXPECT_FALSE(View().HasSelection());
    EXPECT_EQ(View().GetCaret(), 2);
}

TEST_F(HYPERTEXT_EDITING_TEST, TypingInsideALinkExtendsTheLink)
{
    Show("hello world");
    RunAt(View(), 0)->m_LinkTarget = "next";
    View().SetCaret(2);
    Type("Z ");
    EXPECT_EQ(DescribeDocument(View()), "heZ|_|llo|_|world|/");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(View().m_Elements[i]->GetLinkTarget(), "next") << i;
    EXPECT_EQ(View().m_Elements[4]->GetLinkTarget(), "");
}

TEST_F(HYPERTEXT_EDITING_TEST, TypingIntoAnEmptyDocumentWithAndWithoutAFormat)
{
    Show("");
    Type("a");
    EXPECT_EQ(DescribeDocument(View()), "a|/");
    EXPECT_EQ(View().GetCaret(), 1);

    m_View->SetInsertionFont(nullptr);
    Show("");
    Type("a\r ");
    EXPECT_EQ(View().GetElementCount(), 0);
    EXPECT_EQ(View().GetCaret(), 0);
}

// ---------------------------------------------------------------------------
// Deleting

TEST_F(HYPERTEXT_EDITING_TEST, DeleteAndBackspaceAtTheEdges)
{
    Show("ab cd");
    ASSERT_EQ(View().GetLength(), 6);
    View().SetCaret(5);
    View().OnKeyDown(5); // Delete before the closing break
    EXPECT_EQ(DescribeDocument(View()), "ab|_|cd|/");

    View().SetCaret(0);
    View().OnKeyDown(11); // Backspace at 0
    EXPECT_EQ(DescribeDocument(View()), "ab|_|cd|/");
    EXPECT_EQ(View().GetCaret(), 0);

    View().OnKeyDown(5);
    EXPECT_EQ(DescribeDocument(View()), "b|_|cd|/");
    EXPECT_EQ(View().GetCaret(), 0);

    // Backspace over the blank: the two words of one format become one run.
    View().SetCaret(2);
    View().OnKeyDown(11);
    EXPECT_EQ(DescribeDocument(View()), "bcd|/");
    EXPECT_EQ(View().GetCaret(), 1);
    EXPECT_EQ(RunAt(View(), 0)->m_Width, 3 * W);
}

TEST_F(HYPERTEXT_EDITING_TEST, DeleteRangeTakesEitherOrderAndPutsTheCaretAtItsStart)
{
    struct CASE
    {
        int32_t first, last;
        const char* expected;
    };
    const CASE cases[] = {
        {1, 3, "ho|_|world|/"},      // inside one run
        {3, 1, "ho|_|world|/"},      // reversed
        {0, 4, "_|world|/"},         // a whole run
        {3, 7, "helrld|/"},          // across a blank: the pieces join again
        {-10, 1, "llo|_|world|/"},   // clamped to the document
        {40, 50, "hello|_|world|/"}, // beyond the end
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        Show("hello world");
        View().DeleteRange(c.first, c.last);
        EXPECT_EQ(DescribeDocument(View()), c.expected);
        if (c.first < 40)
        {
            EXPECT_EQ(View().GetCaret(), std::max(std::min(c.first, c.last), 0));
        }
    }
}

TEST_F(HYPERTEXT_EDITING_TEST, DeleteSelectionLeavesTheCaretAtTheLowerEndAndCutCopiesFirst)
{
    Show("hello world");
    Select(9, 3); // "lo wor"
    View().OnKeyDown(11);
    EXPECT_EQ(DescribeDocument(View()), "helld|/");
    EXPECT_EQ(View().GetCaret(), 3);
    EXPECT_FALSE(View().HasSelection());

    Show("hello world");
    Select(0, 6);
    View().OnControlKey(24); // Ctrl+X
    EXPECT_EQ(DescribeDocument(View()), "world|/");
    EXPECT_EQ(View().GetCaret(), 0);
}

// A range inside one cell is deleted in that cell; a range that covers a
// table only in part is refused; a range over a whole table removes it.
TEST_F(HYPERTEXT_EDITING_TEST, DeletingInsideATableCell)
{
    ShowTable();
    View().DeleteRange(3, 3); // the "y" of the first cell
    EXPECT_EQ(DescribeDocument(View()), "ab|T|cd|/");
    EXPECT_EQ(DescribeDocument(Cell(0)), "xz|/");
    EXPECT_EQ(DescribeDocument(Cell(1)), "uv|/");
    EXPECT_EQ(View().GetLength(), 11);
    EXPECT_EQ(View().GetCaret(), 3);
    EXPECT_EQ(RunAt(View(), 2)->GetPosition(), 8);

    // The whole text of one cell.
    View().DeleteRange(5, 6);
    EXPECT_EQ(DescribeDocument(Cell(1)), "/");
    EXPECT_EQ(DescribeDocument(View()), "ab|T|cd|/");

    // Typing goes into the cell that holds the caret.
    View().SetCaret(5);
    Type("q");
    EXPECT_EQ(DescribeDocument(Cell(1)), "q|/");
    EXPECT_EQ(DescribeDocument(View()), "ab|T|cd|/");

    // A format change inside a cell splits only that cell's run.
    const bool on = true;
    HYPERTEXT_FORMAT_CHANGE bold;
    bold.bold = &on;
    ShowTable();
    View().FormatRange(3, 3, bold);
    EXPECT_EQ(DescribeDocument(Cell(0)), "x|y|z|/");
    EXPECT_TRUE(RunAt(Cell(0), 1)->GetFont()->m_Bold);
    EXPECT_FALSE(RunAt(Cell(0), 2)->GetFont()->m_Bold);
    EXPECT_EQ(DescribeDocument(View()), "ab|T|cd|/");
    EXPECT_EQ(View().GetLength(), 12);
}

TEST_F(HYPERTEXT_EDITING_TEST, DeletingAcrossATableIsRefusedUnlessItCoversTheTable)
{
    const int32_t refused[][2] = {{3, 7}, {1, 3}, {6, 10}, {2, 7}, {3, 8}};
    for (const auto& range : refused)
    {
        SCOPED_TRACE(std::to_string(range[0]) + ".." + std::to_string(range[1]));
        ShowTable();
        View().SetCaret(0);
        View().DeleteRange(range[0], range[1]);
        EXPECT_EQ(DescribeDocument(View()), "ab|T|cd|/");
        EXPECT_EQ(DescribeDocument(Cell(0)), "xyz|/");
        EXPECT_EQ(DescribeDocument(Cell(1)), "uv|/");
        EXPECT_EQ(View().GetLength(), 12);
    }
    // A refused selection is not typed over.
    ShowTable();
    Select(1, 4);
    Type("Q");
    EXPECT_EQ(View().GetLength(), 12);
    EXPECT_TRUE(View().HasSelection());

    ShowTable();
    View().DeleteRange(1, 9); // "b", the whole table, "c"
    EXPECT_EQ(DescribeDocument(View()), "ad|/");
    EXPECT_EQ(View().GetCaret(), 1);
    ShowTable();
    View().DeleteRange(2, 8); // exactly the table
    EXPECT_EQ(DescribeDocument(View()), "abcd|/");
}

// ---------------------------------------------------------------------------
// Caret keys

TEST_F(HYPERTEXT_EDITING_TEST, ShiftArrowsExtendTheSelectionAndPlainArrowsDropIt)
{
    Show("hello world");
    View().SetCaret(4);
    SetKeyHeldForTests(VK_SHIFT, true);
    for (int i = 0; i < 3; ++i)
        View().OnKeyDown(2);
    EXPECT_TRUE(View().HasSelection());
    EXPECT_EQ(View().GetSelectionAnchor(), 4);
    EXPECT_EQ(View().GetSelectionEnd(), 7);
    EXPECT_EQ(View().GetCaret(), 7);
    View().OnKeyDown(1);
    EXPECT_EQ(View().GetSelectionAnchor(), 4);
    EXPECT_EQ(View().GetSelectionEnd(), 6);

    SetKeyHeldForTests(VK_SHIFT, false);
    View().OnKeyDown(0x102); // only the low byte counts: Right
    EXPECT_FALSE(View().HasSelection());
    EXPECT_EQ(View().GetCaret(), 7);
    View().OnKeyDown(12); // no key of ours: nothing at all
    EXPECT_EQ(View().GetCaret(), 7);
}

TEST_F(HYPERTEXT_EDITING_TEST, HomeEndAndTheirControlFormsStayInsideTheDocument)
{
    Show("ab cd\nefg");
    const int32_t last = View().GetLength() - 1;
    ASSERT_EQ(last, 9);
    View().SetCaret(7);
    View().OnKeyDown(8);
    EXPECT_EQ(View().GetCaret(), 6);
    View().OnKeyDown(9);
    EXPECT_EQ(View().GetCaret(), 9);
    View().SetCaret(1);
    View().OnKeyDown(9);
    EXPECT_EQ(View().GetCaret(), 5) << "before the paragraph end that closes the line";

    SetKeyHeldForTests(VK_CONTROL, true);
    View().SetCaret(3);
    View().OnKeyDown(9);
    EXPECT_EQ(View().GetCaret(), last);
    View().OnKeyDown(8);
    EXPECT_EQ(View().GetCaret(), 0);
    // Delete at the end refused, also with Control held.
    View().SetCaret(last);
    View().OnKeyDown(5);
    EXPECT_EQ(View().GetLength(), last + 1);

    for (int32_t count : {-5, 0, INT_MAX})
    {
        View().SetCaret(4);
        View().CaretRight(count);
        EXPECT_EQ(View().GetCaret(), count > 0 ? last : 4);
        View().CaretLeft(count);
        EXPECT_EQ(View().GetCaret(), count > 0 ? 0 : 4);
    }
}

TEST_F(HYPERTEXT_EDITING_TEST, UpAndDownKeepTheColumnOnFixedWidthText)
{
    Show("abcdef\nabcdef\nab");
    ASSERT_EQ(View().m_Lines.size(), 3u);
    View().SetCaret(3);
    View().OnKeyDown(4);
    EXPECT_EQ(View().GetCaret(), 10);
    View().OnKeyDown(4); // the short last line: its end
    EXPECT_EQ(View().GetCaret(), 16);
    View().OnKeyDown(4); // already on the last line
    EXPECT_EQ(View().GetCaret(), 16);
    View().OnKeyDown(3);
    EXPECT_EQ(View().GetCaret(), 9);
    View().OnKeyDown(3);
    EXPECT_EQ(View().GetCaret(), 2);
    View().OnKeyDown(3); // the first line
    EXPECT_EQ(View().GetCaret(), 2);

    View().SetCaret(5);
    View().OnKeyDown(7); // Page Down: a page holds every line
    EXPECT_EQ(View().GetCaret(), 16);
    View().OnKeyDown(6);
    EXPECT_EQ(View().GetCaret(), 2);
}

TEST_F(HYPERTEXT_EDITING_TEST, PositionsInALineAndCharacterWidths)
{
    Show("abc de");
    const int32_t m = View().m_LeftMargin;
    struct CASE
    {
        int32_t x, position;
    };
    const CASE cases[] = {{-50, 0}, {m, 0}, {m + W / 2, 0}, {m + W + 1, 1}, {m + 3 * W + 1, 3}, {m + 100 * W, 6}};
    for (const CASE& c : cases)
        EXPECT_EQ(View().FindPositionInLine(0, c.x), c.position) << c.x;
    EXPECT_EQ(View().FindPositionInLine(1, m), -1);
    EXPECT_EQ(View().FindPositionInLine(-1, m), -1);

    EXPECT_EQ(View().GetCharWidthAt(1), W);
    EXPECT_EQ(View().GetCharWidthAt(3), W); // the blank
    EXPECT_EQ(View().GetCharWidthAt(-4), W);
    EXPECT_EQ(View().GetCaretX(2), m + 2 * W);
    EXPECT_EQ(View().GetCaretX(5), m + 5 * W);
    EXPECT_EQ(View().GetCaretX(-1), 0);
}

TEST_F(HYPERTEXT_EDITING_TEST, ReadOnlyRefusesEditingButMovesAndCopies)
{
    Show("ab cd");
    View().m_ReadOnly = 1;
    View().SetCaret(1);
    Type("xy \r");
    View().OnControlKey(2);
    View().OnControlKey(24);
    View().OnKeyDown(5);
    View().OnKeyDown(11);
    EXPECT_EQ(DescribeDocument(View()), "ab|_|cd|/");
    EXPECT_FALSE(View().GetInsertionFont()->m_Bold);
    Select(0, 2);
    View().OnControlKey(3); // copy works
    View().OnKeyDown(11);
    EXPECT_EQ(DescribeDocument(View()), "ab|_|cd|/");
    View().OnKeyDown(2);
    EXPECT_EQ(View().GetCaret(), 3);
}

// Keys and edits at every odd position of an empty and a small document.
TEST_F(HYPERTEXT_EDITING_TEST, NothingBreaksOnEmptyDocumentsOrStrayPositions)
{
    for (const char* text : {"", "a b"})
    {
        for (bool font : {true, false})
        {
            m_View->SetInsertionFont(font ? m_Font.Get() : nullptr);
            Show(text);
            for (int32_t key = 0; key <= 12; ++key)
                View().OnKeyDown(key);
            SetKeyHeldForTests(VK_CONTROL, true);
            View().OnKeyDown(8);
            View().OnKeyDown(9);
            ReleaseKeysHeldForTests();
            for (int32_t position : {INT_MIN, -1, 0, 1, 2, 3, 4, 100, INT_MAX})
            {
                View().InsertCharacter(position, 'q', nullptr);
                View().DeleteRange(position, position);
                View().DeleteRange(INT_MIN, position);
                View().IsolateRange(position, INT_MAX);
                View().GetCaretX(position);
                View().GetCharWidthAt(position);
                View().m_Caret = position;
                View().CaretUp(1);
                View().CaretDown(3);
                View().CaretHome();
                View().CaretEnd();
                View().Backspace();
                View().DeleteForward();
                View().m_Caret = position;
                Type("z \r");
                EXPECT_GE(View().GetCaret(), 0);
                EXPECT_LE(View().GetCaret(), std::max(View().GetLength() - 1, 0));
                Select(position, INT_MAX);
                View().CopySelectionElements();
                View().GetSelectedPictureLinks();
                View().OnKeyDown(5);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Character format

TEST_F(HYPERTEXT_EDITING_TEST, ControlBTwiceOverASelectionThatStartsBold)
{
    Show("ab cd");
    const bool on = true;
    HYPERTEXT_FORMAT_CHANGE bold;
    bold.bold = &on;
    View().FormatRange(0, 1, bold);
    Select(0, 5);

    auto boldness = [this]()
    {
        std::string out;
        for (const auto& element : View().m_Elements)
        {
            const HYPERTEXT_FONT* font = element->GetType() == HT_TEXT_RUN
                                             ? static_cast<const HYPERTEXT_TEXT_RUN&>(*element).GetFont()
                                             : static_cast<const HYPERTEXT_BREAK&>(*element).GetFont();
            out += font && font->m_Bold ? 'B' : '-';
        }
        return out;
    };
    EXPECT_EQ(boldness(), "B---");
    View().OnControlKey(2);
    EXPECT_EQ(boldness(), "----") << "the first value decides: bold goes";
    View().OnControlKey(2);
    EXPECT_EQ(boldness(), "BBB-");
    EXPECT_EQ(RunAt(View(), 0)->m_Width, View().MeasureText("ab", *RunAt(View(), 0)->GetFont()));
    EXPECT_TRUE(View().HasSelection());
}

TEST_F(HYPERTEXT_EDITING_TEST, APartialFormatChangeSplitsTheWordAndSparesTheNeighbours)
{
    Show("aa bbbbb cc");
    HYPERTEXT_FONT* shared = RunAt(View(), 0)->GetFont();
    ASSERT_EQ(RunAt(View(), 2)->GetFont(), shared);
    const COLORREF red = 0x0000FF;
    HYPERTEXT_FORMAT_CHANGE change;
    change.colour = &red;
    View().FormatRange(4, 5, change);
    EXPECT_EQ(DescribeDocument(View()), "aa|_|b|bb|bb|_|cc|/");
    EXPECT_EQ(RunAt(View(), 3)->GetFont()->m_Colour, red);
    EXPECT_EQ(RunAt(View(), 2)->GetFont()->m_Colour, 0u);
    EXPECT_EQ(RunAt(View(), 4)->GetFont()->m_Colour, 0u);
    EXPECT_EQ(RunAt(View(), 0)->GetFont(), shared);
    EXPECT_EQ(RunAt(View(), 6)->GetFont(), shared);
    EXPECT_EQ(shared->m_Colour, 0u);
    EXPECT_EQ(RunAt(View(), 4)->GetPosition(), 6);

    // An empty change does nothing at all.
    View().FormatRange(0, 10, HYPERTEXT_FORMAT_CHANGE{});
    EXPECT_EQ(RunAt(View(), 0)->GetFont(), shared);
}

// ---------------------------------------------------------------------------
// Element lists

TEST_F(HYPERTEXT_EDITING_TEST, CopiedElementsAreCutToTheSelectionWithoutLinks)
{
    Show("hello world");
    RunAt(View(), 2)->m_LinkTarget = "far";
    Select(8, 2);
    auto copy = View().CopySelectionElements();
    ASSERT_NE(copy, nullptr);
    HYPERTEXT_CELL holder;
    holder.m_Elements = std::move(*copy);
    EXPECT_EQ(DescribeDocument(holder), "llo|_|wo");
    EXPECT_TRUE(RunAt(holder, 2)->m_LinkTarget.empty());
    EXPECT_EQ(RunAt(holder, 2)->m_Width, 2 * W);

    // A selection ending before a blank does not take the blank.
    Select(0, 5);
    copy = View().CopySelectionElements();
    ASSERT_NE(copy, nullptr);
    holder.m_Elements = std::move(*copy);
    EXPECT_EQ(DescribeDocument(holder), "hello");
    EXPECT_TRUE(RunAt(View(), 0) && RunAt(View(), 2)->m_LinkTarget == "far") << "the source keeps its link";

    View().m_HasSelection = 0;
    EXPECT_EQ(View().CopySelectionElements(), nullptr);
}

TEST_F(HYPERTEXT_EDITING_TEST, ElementsInsertedAtAPointAndPictureLinksOfTheSelection)
{
    Show("ab cd");
    auto list = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    list->push_back(View().NewTextRun("zz", m_Font.Get()));
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    picture->m_LinkTarget = "pic.bmp";
    list->push_back(std::move(picture));
    list->push_back(std::make_unique<HYPERTEXT_PICTURE>());
    View().InsertElementsAtPoint(&list, View().m_LeftMargin + 3 * W + 1, 1); // before "cd"
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(DescribeDocument(View()), "ab|_|zz|P|P|cd|/");
    EXPECT_EQ(View().GetCaret(), 7);
    View().InsertElementsAtPoint(nullptr, 0, 0);

    Select(0, 7);
    auto links = View().GetSelectedPictureLinks();
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(*links, std::vector<std::string>{"pic.bmp"});
    Select(0, 5); // ends before the picture
    EXPECT_EQ(View().GetSelectedPictureLinks(), nullptr);
    View().m_HasSelection = 0;
    EXPECT_EQ(View().GetSelectedPictureLinks(), nullptr);

    // Delete and Ctrl+X take a focused picture; one that is no longer in the
    // document is not followed and Delete acts at the caret.
    View().SetCaret(0);
    View().m_FocusedPicture = static_cast<HYPERTEXT_PICTURE*>(View().m_Elements[3].get());
    View().OnKeyDown(5);
    EXPECT_EQ(DescribeDocument(View()), "ab|_|zz|P|cd|/");
    EXPECT_EQ(View().m_FocusedPicture, nullptr);
    View().m_FocusedPicture = static_cast<HYPERTEXT_PICTURE*>(View().m_Elements[3].get());
    View().OnControlKey(24);
    EXPECT_EQ(DescribeDocument(View()), "ab|_|zzcd|/"); // the runs on either side join
    EXPECT_EQ(View().GetCaret(), 5);
    HYPERTEXT_PICTURE elsewhere;
    View().m_FocusedPicture = &elsewhere;
    View().SetCaret(0);
    View().OnKeyDown(5);
    EXPECT_EQ(DescribeDocument(View()), "b|_|zzcd|/");
}

TEST_F(HYPERTEXT_EDITING_TEST, AFormatChangeFromInsideACellToAfterTheTable)
{
    // From "y" in the first cell to "c" after the table: the cut after "c"
    // lays the view out, which must neither merge the cell's cut piece back
    // nor leave the range pointing at it.
    ShowTable();
    Select(3, 10);
    View().SetBold(true);
    const auto bold = [](const HYPERTEXT_ELEMENT& element)
    {
        const auto* run = dynamic_cast<const HYPERTEXT_TEXT_RUN*>(&element);
        return run && run->GetFont() && run->GetFont()->m_Bold != 0;
    };
    EXPECT_EQ(DescribeDocument(Cell(0)), "x|yz|/");
    EXPECT_FALSE(bold(*Cell(0).m_Elements[0]));
    EXPECT_TRUE(bold(*Cell(0).m_Elements[1]));
    EXPECT_TRUE(bold(*Cell(1).m_Elements[0]));
    EXPECT_EQ(DescribeDocument(View()), "ab|T|c|d|/");
    EXPECT_FALSE(bold(*View().m_Elements[0]));
    EXPECT_TRUE(bold(*View().m_Elements[2]));
    EXPECT_FALSE(bold(*View().m_Elements[3]));
    EXPECT_EQ(View().GetLength(), 12);
}

TEST_F(HYPERTEXT_EDITING_TEST, SelectionTextOfMarksAtTheIntLimits)
{
    Show("ab cd");
    for (const auto& [anchor, end] : std::vector<std::pair<int32_t, int32_t>>{
             {INT_MIN, INT_MIN}, {INT_MIN, 2}, {3, INT_MAX}, {INT_MAX, INT_MAX}, {-1, 0}})
    {
        Select(anchor, end);
        std::unique_ptr<char[]> text = View().GetSelectionText(HT_FORMAT_PLAIN);
        ASSERT_NE(text, nullptr);
        const std::string expected = anchor == INT_MIN && end == 2 ? "ab" : anchor == 3 ? "cd\r\n" : "";
        EXPECT_EQ(std::string(text.get()), expected) << anchor << ", " << end;
    }
}

namespace
{
// What a layout of the view gave: every line's place, size, alignment and
// elements, and the document's extents.
std::string DescribeLayout(const HYPERTEXT_VIEW& view)
{
    std::string text = std::to_string(view.m_ScrollLines) + " " + std::to_string(view.m_TotalHeight) + " " +
                       std::to_string(view.m_ContentWidth) + "\n";
    for (const auto& line : view.m_Lines)
    {
        text += std::to_string(line->m_Top) + " " + std::to_string(line->m_Width) + " " +
                std::to_string(line->m_Ascent) + " " + std::to_string(line->m_Descent) + " " +
                std::to_string(line->m_Alignment) + ":";
        for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
            text += " " + std::to_string(reinterpret_cast<uintptr_t>(element));
        text += "\n";
    }
    return text;
}
} // namespace

TEST_F(HYPERTEXT_EDITING_TEST, TypingLaysOutTheSameLinesAsAWholeLayout)
{
    // Four paragraphs, the first, second and last wrapping over several lines.
    const char* text = "one two three four five six seven eight nine ten eleven twelve thirteen\n"
                       "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu\n"
                       "short\n"
                       "last paragraph of words here and there and everywhere that wraps";
    struct CASE
    {
        int32_t caret;
        int32_t anchor; // a selection from here to the caret; -1 for none
        const char* typed;
    };
    const CASE cases[] = {
        {90, -1, "xyz"},                     // inside the second paragraph
        {90, -1, "abcdefghijklmnopqrstuvw"}, // enough to wrap it anew
        {95, -1, " "},                       // a blank splits a word
        {100, -1, "\r"},                     // Enter splits the paragraph
        {142, -1, "q"},                      // first in the third, just after a break
        {147, -1, "q"},                      // last in the third
        {0, -1, "z"},                        // before any paragraph end
        {152, -1, "\rnew\r"},                // a new paragraph inside the last
        {150, 80, "W"},                      // over a selection across paragraphs
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.caret) + " + " + c.typed);
        Show(text);
        ASSERT_GT(View().m_Lines.size(), 6u);
        if (c.anchor >= 0)
            Select(c.anchor, c.caret);
        else
            View().SetCaret(c.caret);
        Type(c.typed);
        const std::string typed = DescribeLayout(View());
        View().ClearLines(true);
        View().LayoutLines();
        EXPECT_EQ(typed, DescribeLayout(View()));
    }

    // Typing in a table's cell lays out the table and what follows anew.
    ShowTable();
    View().SetCaret(4);
    Type("table");
    const std::string typed = DescribeLayout(View());
    View().ClearLines(true);
    View().LayoutLines();
    EXPECT_EQ(typed, DescribeLayout(View()));
}
