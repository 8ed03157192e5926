#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "tests/hypertext/hypertext_fixture.h"

namespace
{
class LAYOUT_TEST : public HYPERTEXT_TEST
{
protected:
    // A blank, paragraph end or rule in the font, measured as the readers do.
    std::unique_ptr<HYPERTEXT_BREAK> MakeBreak(int32_t kind, HYPERTEXT_FONT* font)
    {
        auto item = std::make_unique<HYPERTEXT_BREAK>();
        item->SetKind(kind);
        item->SetFont(font);
        item->SetWidth(kind == HT_BREAK_RULE ? 0 : m_View->MeasureText(" ", *font));
        item->SetAscent(m_View->GetFontAscent(*font));
        item->SetDescent(m_View->GetFontDescent(*font));
        return item;
    }
    static std::unique_ptr<HYPERTEXT_ALIGNMENT> MakeMarker(int32_t value)
    {
        auto marker = std::make_unique<HYPERTEXT_ALIGNMENT>();
        marker->m_Value = value;
        return marker;
    }
    void AddRun(HYPERTEXT_DOCUMENT& document, const std::string& text, const std::string& link = "")
    {
        auto run = m_View->NewTextRun(text, m_Font.Get());
        run->m_LinkTarget = link;
        document.m_Elements.push_back(std::move(run));
    }
    void AddBreak(HYPERTEXT_DOCUMENT& document, int32_t kind)
    {
        document.m_Elements.push_back(MakeBreak(kind, m_Font.Get()));
    }

    // A one-row table in the view, its cells of the given width kinds and
    // values, each holding the text.
    HYPERTEXT_TABLE* AddTable(HYPERTEXT_DOCUMENT& document, const std::vector<std::pair<int32_t, int32_t>>& cells,
                              const std::string& text = "ab")
    {
        auto table = std::make_unique<HYPERTEXT_TABLE>();
        table->m_View = m_View.Get();
        table->m_ParentDocument = &document;
        auto row = std::make_unique<HYPERTEXT_TABLE_ROW>();
        HYPERTEXT_TABLE_ROW* rowPointer = row.get();
        table->AddRow(std::move(row));
        for (const auto& [kind, value] : cells)
        {
            auto cell = std::make_unique<HYPERTEXT_CELL>();
            cell->m_RootView = m_View.Get();
            cell->m_ParentDocument = &document;
            cell->m_Row = rowPointer;
            cell->m_WidthKind = kind;
            cell->m_WidthValue = value;
            AddRun(*cell, text);
            rowPointer->AddCell(std::move(cell));
        }
        HYPERTEXT_TABLE* result = table.get();
        document.m_Elements.push_back(std::move(table));
        return result;
    }

    void Relayout() { m_View->Refresh(false); }

    // The lines of a document, "|" between them: runs as their text, a blank
    // as " ", a paragraph end "#", a rule "-", a marker "@", a table "T".
    static std::string Describe(const HYPERTEXT_DOCUMENT& document)
    {
        std::string text;
        for (size_t i = 0; i < document.m_Lines.size(); ++i)
        {
            if (i > 0)
                text += '|';
            for (const HYPERTEXT_ELEMENT* element : document.m_Lines[i]->m_Elements)
            {
                switch (element->GetType())
                {
                case HT_TEXT_RUN: text += static_cast<const HYPERTEXT_TEXT_RUN*>(element)->m_Text; break;
                case HT_ALIGNMENT: text += '@'; break;
                case HT_TABLE: text += 'T'; break;
                case HT_PICTURE: text += 'P'; break;
                case HT_BREAK:
                {
                    const int32_t kind = static_cast<const HYPERTEXT_BREAK*>(element)->GetKind();
                    text += kind == HT_BREAK_BLANK ? ' ' : kind == HT_BREAK_PARAGRAPH ? '#' : '-';
                    break;
                }
                default: text += '?'; break;
                }
            }
        }
        return text;
    }

    // The texts of the view's runs, in order.
    std::vector<std::string> RunTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& element : m_View->m_Elements)
        {
            if (element->GetType() == HT_TEXT_RUN)
                texts.push_back(static_cast<const HYPERTEXT_TEXT_RUN*>(element.get())->m_Text);
        }
        return texts;
    }
};

// Page widths are given in characters of the face plus the two margins, so
// the available width is an exact number of cells.
TEST_F(LAYOUT_TEST, BreaksTextIntoLinesAtTheAvailableWidth)
{
    struct CASE
    {
        const char* text;
        int32_t cells;  // available width in characters
        int32_t pixels; // and pixels more
        const char* lines;
    };
    const CASE cases[] = {
        // Words and blank sum to the available width exactly: that already overflows.
        {"abc de", 6, 0, "abc |de#"},
        {"abc de", 6, 1, "abc de#"},
        // A paragraph end that does not fit stays on the full line.
        {"abc de\nf", 6, 1, "abc de#|f#"},
        // Blanks hang at the end of a full line, however many.
        {"abcdef  gh", 6, 1, "abcdef  |gh#"},
        // Two paragraph ends: an empty line holding the second.
        {"ab\n\ncd", 20, 0, "ab#|#|cd#"},
        // A word wider than the page gets a line of its own (after an empty one).
        {"abcdefghij", 6, 0, "|abcdefghij#"},
        {"", 6, 0, "#"},
    };
    for (const CASE& item : cases)
    {
        SCOPED_TRACE(item.text);
        MakePage(item.cells * W + item.pixels + 4, PAGE_HEIGHT);
        Show(item.text);
        EXPECT_EQ(Describe(*m_View), item.lines);
        // Every line stacks under the one before it, and the extents follow.
        int32_t top = 0;
        int32_t widest = 0;
        for (const auto& line : m_View->m_Lines)
        {
            EXPECT_EQ(line->m_Top, top);
            top += line->GetHeight();
            widest = std::max(widest, line->m_Width);
        }
        EXPECT_EQ(m_View->m_TotalHeight, top);
        EXPECT_EQ(m_View->m_ContentWidth, widest);
        EXPECT_EQ(m_View->m_ScrollLines, static_cast<int32_t>(m_View->m_Lines.size()));
    }
}

TEST_F(LAYOUT_TEST, EmptyLineOfASecondParagraphEndTakesItsFontsHeight)
{
    ClearView();
    HYPERTEXT_REF<HYPERTEXT_FONT> large = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    large->m_Size = 24;
    AddRun(*m_View, "ab");
    AddBreak(*m_View, HT_BREAK_PARAGRAPH);
    m_View->m_Elements.push_back(MakeBreak(HT_BREAK_PARAGRAPH, large.Get()));
    AddRun(*m_View, "cd");
    Relayout();
    ASSERT_EQ(Describe(*m_View), "ab#|#|cd#");
    const int32_t largeHeight = m_View->GetFontAscent(*large) + m_View->GetFontDescent(*large);
    EXPECT_GT(largeHeight, H);
    EXPECT_EQ(m_View->m_Lines[0]->GetHeight(), H);
    EXPECT_EQ(m_View->m_Lines[1]->GetHeight(), largeHeight);
    EXPECT_EQ(m_View->m_Lines[2]->m_Top, H + largeHeight);
}

TEST_F(LAYOUT_TEST, DrawingScaleDecidesWhatFits)
{
    MakePage(5 * W + 1 + 4, PAGE_HEIGHT);
    Show("ab cd");
    EXPECT_EQ(Describe(*m_View), "ab cd#");
    SetHypertextDrawingScale(2.0f);
    Relayout();
    EXPECT_EQ(Describe(*m_View), "ab |cd#");
}

TEST_F(LAYOUT_TEST, ClosingBreakTakesTheFormatBeforeTheEndAndGoesBeforeTrailingMarkers)
{
    HYPERTEXT_REF<HYPERTEXT_FONT> bold = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    bold->m_Bold = 1;
    bold->m_Size = 20;
    const auto types = [this]()
    {
        std::string text;
        for (const auto& element : m_View->m_Elements)
            text += static_cast<char>('0' + element->GetType());
        return text;
    };

    ClearView();
    // Text in another format than the insertion format: the break takes it.
    m_View->m_Elements.push_back(m_View->NewTextRun("ab", bold.Get()));
    Relayout();
    ASSERT_EQ(types(), "13");
    const auto* closing = static_cast<HYPERTEXT_BREAK*>(m_View->m_Elements[1].get());
    EXPECT_EQ(closing->GetKind(), HT_BREAK_PARAGRAPH);
    EXPECT_EQ(closing->GetFont(), bold.Get());
    EXPECT_EQ(closing->GetWidth(), m_View->MeasureText(" ", *bold));
    EXPECT_EQ(closing->GetAscent(), m_View->GetFontAscent(*bold));
    EXPECT_EQ(closing->GetDescent(), m_View->GetFontDescent(*bold));
    EXPECT_EQ(closing->m_Position, 2);
    EXPECT_EQ(closing->m_Ordinal, 1);
    EXPECT_EQ(m_View->GetLength(), 3);
    // A second layout adds nothing.
    Relayout();
    EXPECT_EQ(types(), "13");

    // Before trailing markers, one or several.
    struct CASE
    {
        std::vector<int32_t> markersAfterText;
        const char* types;
    };
    for (const CASE& item : {CASE{{HT_ALIGN_CENTRE}, "134"}, CASE{{HT_ALIGN_ANCHOR, HT_ALIGN_RIGHT}, "1344"}})
    {
        ClearView();
        AddRun(*m_View, "ab");
        for (int32_t value : item.markersAfterText)
            m_View->m_Elements.push_back(MakeMarker(value));
        Relayout();
        EXPECT_EQ(types(), item.types);
    }

    // Markers alone keep their effect on the break's line.
    ClearView();
    m_View->m_Elements.push_back(MakeMarker(HT_ALIGN_CENTRE));
    Relayout();
    EXPECT_EQ(types(), "43");
    ASSERT_EQ(m_View->m_Lines.size(), 1u);
    EXPECT_EQ(m_View->m_Lines[0]->m_Alignment, HT_LINE_CENTRE);
}

TEST_F(LAYOUT_TEST, DocumentWithoutAnyFontGetsNoBreakAndOneEmptyLine)
{
    ClearView();
    m_View->SetInsertionFont(nullptr);
    Relayout();
    EXPECT_TRUE(m_View->m_Elements.empty());
    ASSERT_EQ(m_View->m_Lines.size(), 1u);
    EXPECT_TRUE(m_View->m_Lines[0]->m_Elements.empty());
    EXPECT_EQ(m_View->m_TotalHeight, 0);
}

TEST_F(LAYOUT_TEST, AlignmentMarkersSetTheCodeOfTheirLineAndTheLinesAfter)
{
    ClearView();
    AddRun(*m_View, "ab");
    m_View->m_Elements.push_back(MakeMarker(HT_ALIGN_CENTRE)); // ends the line of text
    AddRun(*m_View, "cd");
    AddBreak(*m_View, HT_BREAK_PARAGRAPH);
    AddRun(*m_View, "ef");
    AddBreak(*m_View, HT_BREAK_PARAGRAPH);
    m_View->m_Elements.push_back(MakeMarker(HT_ALIGN_RIGHT)); // first on its line: no new line
    m_View->m_Elements.push_back(MakeMarker(HT_ALIGN_ANCHOR));
    AddRun(*m_View, "gh");
    AddBreak(*m_View, HT_BREAK_PARAGRAPH);
    m_View->m_Elements.push_back(MakeMarker(HT_ALIGN_LEFT));
    Relayout();
    EXPECT_EQ(Describe(*m_View), "ab|@cd#|ef#|@@gh#|@");
    const std::vector<int32_t> codes = {HT_LINE_DEFAULT, HT_LINE_CENTRE, HT_LINE_CENTRE, HT_LINE_RIGHT, HT_LINE_LEFT};
    ASSERT_EQ(m_View->m_Lines.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(m_View->m_Lines[i]->m_Alignment, codes[i]) << i;
}

TEST_F(LAYOUT_TEST, RulesAndTablesSitOnLinesOfTheirOwn)
{
    ClearView();
    AddRun(*m_View, "ab");
    AddBreak(*m_View, HT_BREAK_RULE);
    AddRun(*m_View, "cd");
    AddTable(*m_View, {{HT_WIDTH_RELATIVE, 0}});
    AddRun(*m_View, "ef");
    Relayout();
    EXPECT_EQ(Describe(*m_View), "ab|-|cd|T|ef#");

    // Coming first, a rule leaves an empty line of no height before it; a
    // blank after a rule of no width does not pull the next word onto it.
    ClearView();
    AddBreak(*m_View, HT_BREAK_RULE);
    AddBreak(*m_View, HT_BREAK_BLANK);
    AddRun(*m_View, "ab");
    AddTable(*m_View, {{HT_WIDTH_RELATIVE, 0}});
    Relayout();
    EXPECT_EQ(Describe(*m_View), "|-| ab|T#");
    EXPECT_EQ(m_View->m_Lines[0]->GetHeight(), 0);
}

TEST_F(LAYOUT_TEST, RowLayoutSharesTheWidthBetweenCells)
{
    constexpr int32_t PADDING = 2;
    constexpr int32_t SPACING = 3;
    const int32_t available = PAGE_WIDTH - 4;
    struct CASE
    {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> cells;
        std::vector<int32_t> widths;
        int32_t automatic;
    };
    // fixed = padding on both sides of each cell, spacing between cells,
    // pixel widths and percentages of the row.
    const int32_t fixedOfThree = PADDING * 3 * 2 + SPACING * 2;
    const int32_t share = (available - fixedOfThree) / 3;
    const int32_t half = available / 2;
    const int32_t rest = available - (fixedOfThree + half + 40);
    const CASE cases[] = {
        {"all automatic", {{1, 0}, {1, 0}, {1, 0}}, {share, share, share}, share},
        {"percent, pixels and automatic", {{3, 50}, {2, 40}, {1, 0}}, {half, 40, rest}, rest},
        // Pixel widths that do not fit shrink in proportion.
        {"pixels too wide",
         {{2, 400}, {2, 400}},
         {available * 400 / (PADDING * 4 + SPACING + 800), available * 400 / (PADDING * 4 + SPACING + 800)},
         0},
    };
    for (const CASE& item : cases)
    {
        SCOPED_TRACE(item.name);
        ClearView();
        HYPERTEXT_TABLE* table = AddTable(*m_View, item.cells);
        table->m_CellPadding = PADDING;
        table->m_CellSpacing = SPACING;
        Relayout();
        HYPERTEXT_TABLE_ROW& row = *table->m_Rows[0];
        EXPECT_EQ(row.m_Width, available);
        EXPECT_EQ(row.m_AutomaticWidth, item.automatic);
        EXPECT_EQ(table->m_Width, available);
        ASSERT_EQ(row.m_Cells.size(), item.widths.size());
        for (size_t i = 0; i < item.widths.size(); ++i)
        {
            HYPERTEXT_CELL& cell = *row.m_Cells[i];
            EXPECT_EQ(cell.m_Width, item.widths[i]) << i;
            EXPECT_EQ(cell.m_LeftMargin, PADDING);
            EXPECT_EQ(cell.m_RightMargin, PADDING);
            // Laid out as a document: closed by a break, one line of text.
            EXPECT_EQ(Describe(cell), "ab#");
            EXPECT_EQ(cell.m_Height, H);
            EXPECT_EQ(cell.m_HeightKind, 2);
        }
        EXPECT_EQ(row.m_Height, H);
        EXPECT_EQ(table->m_Height, H);
        // The breaks that closed the cells were numbered with the whole
        // document: each cell holds two ordinals and three positions.
        const int32_t cells = static_cast<int32_t>(item.widths.size());
        const HYPERTEXT_ELEMENT& closing = *m_View->m_Elements.back();
        EXPECT_EQ(closing.m_Ordinal, 2 * cells);
        EXPECT_EQ(closing.m_Position, 3 * cells);
        EXPECT_EQ(row.m_Cells.back()->m_Elements.back()->m_Ordinal, 2 * cells - 1);
    }
}

TEST_F(LAYOUT_TEST, RowLayoutCopesWithWidthsFromOutside)
{
    ClearView();
    // A pixel cell of width 0 alone: nothing to scale by. Negative and huge
    // widths give no negative or overflowing cells.
    HYPERTEXT_TABLE* table = AddTable(*m_View, {{2, 0}, {2, -50}, {3, 2000000000}, {2, 2000000000}});
    Relayout();
    for (const auto& cell : table->m_Rows[0]->m_Cells)
        EXPECT_GE(cell->m_Width, 0);
    EXPECT_EQ(table->m_Rows[0]->m_Cells[0]->m_Width, 0);
    EXPECT_EQ(table->m_Rows[0]->m_Cells[1]->m_Width, 0);

    // Padding and spacing beyond any page leave nothing for the cells.
    HYPERTEXT_TABLE* padded = AddTable(*m_View, {{1, 0}, {3, 50}});
    padded->m_CellPadding = INT32_MAX;
    padded->m_CellSpacing = INT32_MAX;
    Relayout();
    EXPECT_EQ(padded->m_Rows[0]->m_AutomaticWidth, 0);
    for (const auto& cell : padded->m_Rows[0]->m_Cells)
        EXPECT_FALSE(cell->m_Lines.empty());

    // A row without a table or view cannot be laid out.
    HYPERTEXT_TABLE_ROW lone;
    EXPECT_FALSE(lone.Layout(*m_View));
    table->m_View = nullptr;
    EXPECT_FALSE(table->m_Rows[0]->Layout(*m_View));
}

TEST_F(LAYOUT_TEST, TablesNestedTooDeeplyAreEmptyAndTheirCellsUntouched)
{
    ClearView();
    // A chain of tables, each in the only cell of the one before.
    HYPERTEXT_DOCUMENT* holder = m_View.Get();
    std::vector<HYPERTEXT_TABLE*> tables;
    for (int32_t depth = 0; depth <= HYPERTEXT_MAX_TABLE_DEPTH; ++depth)
    {
        HYPERTEXT_TABLE* table = AddTable(*holder, {{1, 0}});
        tables.push_back(table);
        holder = table->m_Rows[0]->m_Cells[0].get();
    }
    Relayout();

    HYPERTEXT_TABLE* deepest = tables.back();
    ASSERT_TRUE(deepest->IsTooDeep());
    EXPECT_EQ(deepest->m_Width, 0);
    EXPECT_EQ(deepest->m_Height, 0);
    EXPECT_TRUE(deepest->m_Rows[0]->m_Cells[0]->m_Lines.empty());
    HYPERTEXT_TABLE* shown = tables[tables.size() - 2];
    ASSERT_FALSE(shown->IsTooDeep());
    EXPECT_GT(shown->m_Height, 0);
    EXPECT_FALSE(shown->m_Rows[0]->m_Cells[0]->m_Lines.empty());
}

TEST_F(LAYOUT_TEST, LongWordIsCutToThePageAndGrowsBackWhenItWidens)
{
    const std::string word = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    ASSERT_EQ(word.size(), 40u);
    MakePage(100, PAGE_HEIGHT);
    ClearView();
    // Its last two characters in a run of their own, as typing leaves them:
    // the pieces run on into it.
    AddRun(*m_View, word.substr(0, 38));
    AddRun(*m_View, word.substr(38));
    m_View->NormaliseRunWidths();
    // Positions and ordinals follow the pieces at once.
    int32_t position = 0;
    for (size_t i = 0; i < m_View->m_Elements.size(); ++i)
    {
        EXPECT_EQ(m_View->m_Elements[i]->m_Index, static_cast<int32_t>(i));
        EXPECT_EQ(m_View->m_Elements[i]->m_Ordinal, static_cast<int32_t>(i));
        EXPECT_EQ(m_View->m_Elements[i]->m_Position, position);
        position += m_View->m_Elements[i]->GetLength();
    }
    Relayout();

    const auto checkPieces = [&](int32_t available)
    {
        const int32_t perRun = available / W;
        std::string joined;
        const std::vector<std::string> texts = RunTexts();
        for (size_t i = 0; i < texts.size(); ++i)
        {
            EXPECT_LE(m_View->MeasureText(texts[i], *m_Font), available);
            // As long as fits: only the last piece is shorter.
            if (i + 1 < texts.size())
            {
                EXPECT_EQ(static_cast<int32_t>(texts[i].size()), perRun) << i;
            }
            joined += texts[i];
        }
        EXPECT_EQ(joined, word);
        EXPECT_EQ(texts.size(), (word.size() + perRun - 1) / perRun);
        return texts.size();
    };
    const size_t narrow = checkPieces(96);
    EXPECT_GT(narrow, 2u);
    // Each piece on a line of its own.
    for (const auto& line : m_View->m_Lines)
    {
        int32_t runs = 0;
        for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
            runs += element->GetType() == HT_TEXT_RUN ? 1 : 0;
        EXPECT_LE(runs, 1);
    }


    MakePage(PAGE_WIDTH, PAGE_HEIGHT);
    m_View->NormaliseRunWidths();
    Relayout();
    checkPieces(PAGE_WIDTH - 4);
}

TEST_F(LAYOUT_TEST, RunWidthsAreLeftAloneWhereTheyMustNotChange)
{
    // A character wider than the page stays one run of its own.
    MakePage(W - 1 + 4, PAGE_HEIGHT);
    ClearView();
    AddRun(*m_View, "abcde");
    m_View->NormaliseRunWidths();
    EXPECT_EQ(RunTexts(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // Runs of other links, of a single blank, or of another format are not
    // joined; runs of one format and link are.
    MakePage(PAGE_WIDTH, PAGE_HEIGHT);
    ClearView();
    HYPERTEXT_REF<HYPERTEXT_FONT> bold = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    bold->m_Bold = 1;
    AddRun(*m_View, "ab", "one");
    AddRun(*m_View, "cd", "two");
    AddRun(*m_View, " ", "two");
    AddRun(*m_View, "ef", "two");
    m_View->m_Elements.push_back(m_View->NewTextRun("gh", bold.Get()));
    AddRun(*m_View, "ij");
    AddRun(*m_View, "kl");
    AddRun(*m_View, "mn");
    m_View->NormaliseRunWidths();
    EXPECT_EQ(RunTexts(), (std::vector<std::string>{"ab", "cd", " ", "ef", "gh", "ijklmn"}));
    const auto* joined = static_cast<HYPERTEXT_TEXT_RUN*>(m_View->m_Elements.back().get());
    EXPECT_EQ(joined->m_Width, 6 * W);

    // Without a rendering surface nothing is measured, so nothing changes.
    MakePage(100, PAGE_HEIGHT);
    m_View->SetRenderSurface(nullptr, false);
    ClearView();
    AddRun(*m_View, std::string(40, 'x'));
    m_View->NormaliseRunWidths();
    EXPECT_EQ(RunTexts().size(), 1u);
}

TEST_F(LAYOUT_TEST, SplitTextRunCutsARunInTwo)
{
    Show("abcd ef");
    HYPERTEXT_TEXT_RUN* run = static_cast<HYPERTEXT_TEXT_RUN*>(m_View->m_Elements[0].get());
    run->m_LinkTarget = "target";
    // Refused: out of the list, not a run, or an offset at either end.
    for (const auto& [index, offset] :
         std::vector<std::pair<int32_t, int32_t>>{{-1, 1}, {99, 1}, {1, 0}, {0, 0}, {0, 4}, {0, -2}})
        EXPECT_FALSE(m_View->SplitTextRun(index, offset)) << index << ", " << offset;
    EXPECT_EQ(m_View->GetElementCount(), 4);

    ASSERT_TRUE(m_View->SplitTextRun(0, 1));
    ASSERT_EQ(m_View->GetElementCount(), 5);
    auto* second = static_cast<HYPERTEXT_TEXT_RUN*>(m_View->m_Elements[1].get());
    ASSERT_EQ(second->GetType(), HT_TEXT_RUN);
    EXPECT_EQ(run->m_Text, "a");
    EXPECT_EQ(run->m_Width, W);
    EXPECT_EQ(second->m_Text, "bcd");
    EXPECT_EQ(second->m_Width, 3 * W);
    EXPECT_EQ(second->m_LinkTarget, "target");
    EXPECT_EQ(second->GetFont(), m_Font.Get());
    EXPECT_EQ(second->m_Position, 1);
    EXPECT_EQ(second->m_Index, 1);
    EXPECT_EQ(m_View->m_Elements[2]->m_Position, 4);
    // Laid out again over the new list.
    EXPECT_EQ(Describe(*m_View), "abcd ef#");
}
} // namespace

namespace
{
// Sizes from outside (a picture or a table as tall as an int can say) keep
// every sum of line tops and heights within 32 bits, wherever it is read.
TEST_F(LAYOUT_TEST, HugeElementsKeepLineArithmeticWithinRange)
{
    const auto exercise = [&](const char* what)
    {
        m_View->m_ScrollPosition = 0;
        Relayout();
        for (const auto& line : m_View->m_Lines)
        {
            EXPECT_GE(line->GetHeight(), 0) << what;
            EXPECT_GE(line->m_Top, 0) << what;
            EXPECT_GE(static_cast<int64_t>(line->m_Top) + line->GetHeight(), line->m_Top) << what;
        }
        EXPECT_GT(m_View->m_TotalHeight, 0) << what;
        for (int32_t y : {0, 1, 5, PAGE_HEIGHT - 1, INT32_MAX / 2, INT32_MAX - 1})
        {
            int32_t position = -1;
            m_View->HitTest(10, y, &position, nullptr, nullptr, true);
            m_View->HitTest(10, y, &position, nullptr, nullptr, false);
        }
        for (int32_t line = 0; line < m_View->m_ScrollLines + 1; ++line)
        {
            m_View->SetScrollPosition(line);
            m_View->RenderHypertextLines(0, 0);
            EXPECT_GE(m_View->GetVisibleLineCount(), 0) << what;
        }
        m_View->SetScrollPosition(0);
        m_View->RenderHypertextLines(0, 0);
        for (int32_t position = 0; position < m_View->GetLength(); ++position)
        {
            m_View->GetCaretX(position);
            m_View->m_Caret = position;
            m_View->CaretDown(1);
            m_View->CaretUp(1);
        }
        m_View->m_Caret = m_View->GetLength() - 1;
        m_View->EnsureCaretVisible();
        EXPECT_GE(m_View->m_ScrollPosition, 0) << what;
        m_View->CaretUp(1);
        m_View->CaretDown(1);
        EXPECT_EQ(m_View->FindAnchorLine("nowhere"), -1) << what;
    };

    ClearView();
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    picture->m_Width = INT32_MAX;
    picture->m_Height = INT32_MAX;
    m_View->m_Elements.push_back(std::move(picture));
    AddRun(*m_View, "after");
    AddBreak(*m_View, HT_BREAK_PARAGRAPH);
    AddRun(*m_View, "below");
    exercise("picture");

    ClearView();
    // A cell of half the page whose padding is beyond any page, its line
    // centred; the border and spacing as large.
    HYPERTEXT_TABLE* table = AddTable(*m_View, {{3, 50}, {1, 0}});
    table->m_Border = 2000000000;
    table->m_CellSpacing = INT32_MAX;
    table->m_CellPadding = INT32_MAX;
    HYPERTEXT_CELL& first = *table->m_Rows[0]->m_Cells[0];
    first.m_Elements.insert(first.m_Elements.begin(), MakeMarker(HT_ALIGN_CENTRE));
    auto marker = std::make_unique<HYPERTEXT_ALIGNMENT>();
    marker->m_Text = "inside";
    table->m_Rows[0]->m_Cells[1]->m_Elements.push_back(std::move(marker));
    AddRun(*m_View, "after");
    exercise("table");
    EXPECT_GE(m_View->FindAnchorLine("inside"), 0);
}
} // namespace
