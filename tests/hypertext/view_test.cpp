/*
 * Exercises the view as a whole: text is set through Show or SetText, which builds elements and
 * lines, and the tests then read back scrolling, caret, selection, formats, copies and handlers.
 * Many tests write the view's fields directly to reach a state without mouse or keyboard input,
 * and call Refresh where elements were changed by hand. H is the height of a text line and W the
 * width of a character in the test font. Positions count characters, with each blank and each
 * paragraph end taking one.
 */
#include "tests/hypertext/hypertext_fixture.h"

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "ui/interface_element.h"

namespace
{
// Stands in as the owner of a view. It draws nothing, so the tests can look at its dirty flag or
// its address without needing a surface to paint on.
class BLANK_OWNER_ELEMENT : public INTERFACE_ELEMENT
{
public:
    int Draw(void*, int, int, int) override { return 0; }
};

// Lines of two-letter words, one paragraph each: line i starts at position 3 i.
std::string Paragraphs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += static_cast<char>('a' + i % 26);
        text += static_cast<char>('a' + i % 26);
        // The last word gets no line break because the view closes the text with a paragraph of
        // its own. Thus 30 words make 30 lines, not 31.
        if (i + 1 < count)
            text += '\n';
    }
    return text;
}

// Handlers are told apart by address and are not called here. This one and OtherLink return
// different values, which also keeps a linker that folds identical functions from giving them one
// address.
bool IgnoreLink(const char*, INTERFACE_ELEMENT*, int32_t)
{
    return false;
}

bool OtherLink(const char*, INTERFACE_ELEMENT*, int32_t)
{
    return true;
}

// Looks at the document's own elements only and does not descend into table cells.
bool HasTextRun(const HYPERTEXT_DOCUMENT& document)
{
    for (const auto& element : document.m_Elements)
    {
        if (element->GetType() == HT_TEXT_RUN)
            return true;
    }
    return false;
}
} // namespace

using HYPERTEXT_VIEW_TEST = HYPERTEXT_TEST;

TEST_F(HYPERTEXT_VIEW_TEST, PlainTextBecomesRunsAndBreaksClosedByAParagraph)
{
    Show("ab cd\nef");
    EXPECT_EQ(DescribeElements(m_View->m_Elements), (std::vector<std::string>{"ab", "_", "cd", "|", "ef", "|"}));
    // "ab", "cd" and "ef" take 6 positions, the blank 1 and the two paragraph ends 2.
    EXPECT_EQ(m_View->GetLength(), 9);
    EXPECT_EQ(m_View->m_Lines.size(), 2u);
    const auto& run = static_cast<const HYPERTEXT_TEXT_RUN&>(*m_View->m_Elements[0]);
    EXPECT_EQ(run.GetWidth(), 2 * W);
    EXPECT_EQ(run.GetFont(), m_Font.Get());
    EXPECT_EQ(m_View->m_Elements[1]->GetWidth(), W);
}

TEST_F(HYPERTEXT_VIEW_TEST, SetTextResetsTheInteractionState)
{
    Show("one two three");
    // Puts every piece of interaction state away from its resting value, so that each check after
    // the second Show proves a reset.
    m_View->m_HasSelection = 1;
    m_View->m_SelectionAnchor = 1;
    m_View->m_SelectionEnd = 5;
    m_View->m_Caret = 5;
    m_View->m_CaretShown = 1;
    m_View->m_DragMode = HT_DRAG_SELECTING;
    m_View->m_PressedLink = "#x";
    m_View->m_PressTime = 99;
    m_View->SetDragOrigin(3, 4);
    Show("new");
    EXPECT_FALSE(m_View->HasSelection());
    EXPECT_FALSE(m_View->IsCaretShown());
    EXPECT_EQ(m_View->GetCaret(), 0);
    EXPECT_EQ(m_View->GetSelectionAnchor(), 0);
    EXPECT_EQ(m_View->GetSelectionEnd(), 0);
    EXPECT_EQ(m_View->GetDragMode(), HT_DRAG_NONE);
    EXPECT_TRUE(m_View->m_PressedLink.empty());
    EXPECT_EQ(m_View->m_PressTime, 0u);
    // Started at 0, so the -1 must come from the view and marks that no drag has an origin.
    int32_t x = 0, y = 0;
    m_View->GetDragOrigin(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(DescribeElements(m_View->m_Elements), (std::vector<std::string>{"new", "|"}));
}

TEST_F(HYPERTEXT_VIEW_TEST, HtmlIsReadAndBareRtfLeavesNothingSayingItOnce)
{
    std::vector<std::string> log;
    // The hook holds a reference to the local log, so it has to be removed before the test
    // returns.
    SetLogMessageHook([&log](const char* text) { log.emplace_back(text); });
    const struct
    {
        const char* text;
        int32_t format;
        bool words; // HTML is read; RTF without its header gives nothing
    } CASES[] = {
        {"<b>bold</b>", HT_FORMAT_DETECT, true},
        {"plain words", HT_FORMAT_HTML, true},
        {"plain words", HT_FORMAT_RTF, false},
    };
    for (const auto& c : CASES)
    {
        Show("old text");
        // Moved off the top by hand, so the check for 0 shows that SetText resets it, also when
        // the text gives no words.
        m_View->m_ScrollPosition = 3;
        m_View->SetText(c.text, c.format, true);
        EXPECT_EQ(HasTextRun(*m_View), c.words) << c.text;
        EXPECT_EQ(m_View->GetScrollPosition(), 0) << c.text;
    }
    SetLogMessageHook({});
    // Each of the two formats is mentioned at most once, however often it comes.
    int html = 0, rich = 0;
    for (const auto& line : log)
    {
        html += line.find("HTML") != std::string::npos;
        rich += line.find("rich text") != std::string::npos;
    }
    // Zero is accepted as well, since a message given once per run could already have been used up
    // by an earlier test.
    EXPECT_LE(html, 1);
    EXPECT_LE(rich, 1);
}

TEST_F(HYPERTEXT_VIEW_TEST, ScrollPositionIsClampedToTheScrollLines)
{
    Show(Paragraphs(30).c_str());
    ASSERT_EQ(m_View->m_ScrollLines, 30);
    // With 30 scroll lines the valid positions are 0 to 29, so 1000 ends at 29 and -5 at 0.
    const struct
    {
        int32_t wanted;
        int32_t got;
    } CASES[] = {{-5, 0}, {3, 3}, {29, 29}, {1000, 29}, {0, 0}};
    for (const auto& c : CASES)
    {
        m_View->SetScrollPosition(c.wanted);
        EXPECT_EQ(m_View->GetScrollPosition(), c.got) << c.wanted;
    }
    // A changed position drops a held resize handle; the same one keeps it.
    m_View->m_ResizeHandle = 2;
    // The loop above ended at 0, so this call changes nothing and the handle has to survive.
    m_View->SetScrollPosition(0);
    EXPECT_EQ(m_View->GetResizeHandle(), 2);
    m_View->SetScrollPosition(4);
    EXPECT_EQ(m_View->GetResizeHandle(), 0);

    m_View->SetText(nullptr, HT_FORMAT_PLAIN, true);
    // Without an insertion font, setting no text leaves no elements at all, not even a closing
    // paragraph. The position then becomes 0 whatever is asked for.
    m_View->SetInsertionFont(nullptr);
    m_View->SetText(nullptr, HT_FORMAT_PLAIN, true);
    ASSERT_EQ(m_View->GetElementCount(), 0);
    m_View->m_ScrollPosition = 2;
    m_View->SetScrollPosition(5);
    EXPECT_EQ(m_View->GetScrollPosition(), 0);
}

TEST_F(HYPERTEXT_VIEW_TEST, LinesPerPageAndVisibleLines)
{
    // Five whole lines and half of a sixth fit on the page.
    MakePage(PAGE_WIDTH, 5 * H + H / 2);
    Show(Paragraphs(30).c_str());
    // The page height counts as five lines here because only whole ones are counted, while the
    // visible count includes the half line, unless whole lines are demanded.
    EXPECT_EQ(m_View->GetLinesPerPage(), 5);
    EXPECT_EQ(m_View->GetVisibleLineCount(), 6);
    m_View->m_WholeLinesOnly = 1;
    EXPECT_EQ(m_View->GetVisibleLineCount(), 5);
    m_View->m_WholeLinesOnly = 0;

    // Exactly five lines high: the fifth fits entirely, either way.
    MakePage(PAGE_WIDTH, 5 * H);
    EXPECT_EQ(m_View->GetVisibleLineCount(), 5);
    m_View->m_WholeLinesOnly = 1;
    EXPECT_EQ(m_View->GetVisibleLineCount(), 5);
    m_View->m_WholeLinesOnly = 0;

    // Near the end the count stops at the last line.
    m_View->SetScrollPosition(27);
    EXPECT_EQ(m_View->GetVisibleLineCount(), 3);

    Show("short");
    EXPECT_EQ(m_View->GetVisibleLineCount(), 1);
    // A document with no height has one line per page.
    m_View->m_TotalHeight = 1;
    EXPECT_EQ(m_View->GetLinesPerPage(), 1);
}

TEST_F(HYPERTEXT_VIEW_TEST, EnsureCaretVisibleScrollsBelowAndAbove)
{
    MakePage(PAGE_WIDTH, 5 * H + H / 2);
    Show(Paragraphs(30).c_str());

    // Below the page: the caret's line becomes the last one shown.
    m_View->SetCaret(3 * 20 + 1);
    m_View->EnsureCaretVisible();
    EXPECT_EQ(m_View->GetScrollPosition(), 15);

    // Above the page: the caret's line becomes the first.
    m_View->SetCaret(3 * 3);
    m_View->EnsureCaretVisible();
    EXPECT_EQ(m_View->GetScrollPosition(), 3);

    // On the page, partly visible last line included: nothing moves.
    m_View->SetCaret(3 * 8);
    m_View->EnsureCaretVisible();
    EXPECT_EQ(m_View->GetScrollPosition(), 3);
}

TEST_F(HYPERTEXT_VIEW_TEST, EnsureCaretVisibleWithoutLinesOrHeightGoesToTheTop)
{
    // No font anywhere: no elements, the caret lies on no line.
    m_View->SetInsertionFont(nullptr);
    m_View->SetText(nullptr, HT_FORMAT_PLAIN, false);
    ASSERT_EQ(m_View->GetElementCount(), 0);
    // Guards the premise of this part: the caret is on no line, so there is none to scroll to.
    ASSERT_EQ(m_View->FindLineOfPosition(5), -1);
    m_View->m_ScrollPosition = 4;
    m_View->SetCaret(5);
    m_View->EnsureCaretVisible();
    EXPECT_EQ(m_View->GetScrollPosition(), 0);

    // Lines that have no height yet (nothing measured): nothing to divide by.
    m_View->SetInsertionFont(m_Font.Get());
    Show(Paragraphs(30).c_str());
    // Wipes the measurements but keeps the lines, so the caret does have a line while every height
    // that could serve as a divisor is 0.
    for (auto& line : m_View->m_Lines)
    {
        line->m_Ascent = 0;
        line->m_Descent = 0;
        line->m_Top = 0;
    }
    m_View->m_TotalHeight = 0;
    m_View->m_ScrollPosition = 4;
    m_View->SetCaret(0);
    m_View->EnsureCaretVisible();
    EXPECT_EQ(m_View->GetScrollPosition(), 0);
}

TEST_F(HYPERTEXT_VIEW_TEST, NewSurfaceMeasuresAndClampsTheScrollPosition)
{
    // The text is set with no surface attached, so the sizes checked below must come from the
    // measuring done when the new one arrives.
    m_View->SetRenderSurface(nullptr, false);
    Show("abc def");
    MakePage(PAGE_WIDTH, 5 * H + H / 2);
    EXPECT_EQ(m_View->GetWidth(), PAGE_WIDTH);
    EXPECT_EQ(m_View->GetHeight(), 5 * H + H / 2);
    EXPECT_EQ(m_View->m_Elements[0]->GetWidth(), 3 * W);
    EXPECT_EQ(m_View->m_Elements[0]->GetHeight(), H);

    Show(Paragraphs(30).c_str());
    // SetScrollPosition itself allows the last line, 29. Only the new surface pulls the position
    // back so that the page is filled: 30 lines less the 5 that fit give 25.
    m_View->SetScrollPosition(29);
    MakePage(PAGE_WIDTH, 5 * H + H / 2);
    EXPECT_EQ(m_View->GetScrollPosition(), 30 - 5);

    // A size given with the surface is the page, not the surface's own size.
    SURFACE other;
    ASSERT_EQ(other.Create(SURFACE_CONVERT_TO_DISPLAY, 100, 50), 1);
    const SIZE size{120, 60};
    m_View->SetRenderSurface(&other, true, &size);
    EXPECT_EQ(m_View->GetWidth(), 120);
    EXPECT_EQ(m_View->GetHeight(), 60);
    // Detached here because the other surface is local and ends with this test, before the
    // fixture's view does.
    m_View->SetRenderSurface(nullptr, false);
}

TEST_F(HYPERTEXT_VIEW_TEST, RefreshWithNotifyInvalidatesTheOwner)
{
    BLANK_OWNER_ELEMENT owner;
    owner.AddFlags(ELEMENT_VISIBLE);
    m_View->m_Owner = &owner;
    Show("words");
    // Show may already have marked the owner, so the flag is cleared to make the two Refresh calls
    // the only possible cause.
    owner.ClearDirty();
    m_View->Refresh(false);
    EXPECT_FALSE(owner.IsDirty());
    m_View->Refresh(true);
    EXPECT_TRUE(owner.IsDirty());
    // The owner is local and the view outlives it, so the pointer is taken back before the test
    // ends.
    m_View->m_Owner = nullptr;
}

TEST_F(HYPERTEXT_VIEW_TEST, FormatGettersWithoutSelection)
{
    // The view's insertion font is this same object, not a copy, so the changes show in the
    // getters at once. With no selection, that font is what they report.
    m_Font->m_Bold = 1;
    m_Font->m_Colour = 0x123456;
    EXPECT_EQ(m_View->GetFontSize(), 10);
    EXPECT_TRUE(m_View->GetBold().present);
    EXPECT_TRUE(m_View->GetBold().value);
    EXPECT_FALSE(m_View->GetItalic().value);
    EXPECT_EQ(m_View->GetFontFace().value, "Courier New");
    EXPECT_EQ(m_View->GetTextColour().value, 0x123456u);

    m_View->SetInsertionFont(nullptr);
    // A size has no separate present flag, so -1 stands for none, and for mixed sizes as well.
    EXPECT_EQ(m_View->GetFontSize(), -1);
    EXPECT_FALSE(m_View->GetBold().present);
    EXPECT_FALSE(m_View->GetFontFace().present);
    EXPECT_FALSE(m_View->GetTextColour().present);
}

TEST_F(HYPERTEXT_VIEW_TEST, FormatOfARangeReportsMixedValues)
{
    Show("aa bb cc");
    // Adopting takes over the reference a new object starts with instead of adding one; a leak
    // would follow if it were counted twice.
    auto larger = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    larger->m_Size = 14;
    larger->m_FaceName = "COURIER NEW"; // the same face
    larger->m_Bold = 1;
    // Element 2 is "bb", at positions 3 and 4; elements 0 and 1 are "aa" and the blank. The rest
    // of the text keeps the size of 10.
    static_cast<HYPERTEXT_TEXT_RUN&>(*m_View->m_Elements[2]).SetFont(larger.Get());

    HYPERTEXT_FORMAT_STATE<std::string> face;
    HYPERTEXT_FORMAT_STATE<bool> bold, italic;
    int32_t size = 0;
    m_View->GetFormatOfRange(0, 4, &face, &bold, &italic, nullptr, nullptr, &size);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(face.present);
    EXPECT_FALSE(face.mixed);
    // Faces that differ only in case count as one, and the spelling of the first run in the range
    // is reported.
    EXPECT_EQ(face.value, "Courier New");
    EXPECT_TRUE(bold.mixed);
    EXPECT_FALSE(bold.value);
    EXPECT_FALSE(italic.mixed);

    m_View->GetFormatOfRange(0, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 10);
    m_View->GetFormatOfRange(3, 4, nullptr, &bold, nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 14);
    EXPECT_TRUE(bold.value);
    EXPECT_FALSE(bold.mixed);
    // Outside the document nothing is present.
    m_View->GetFormatOfRange(50, 60, &face, &bold, nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, -1);
    EXPECT_FALSE(face.present);
    EXPECT_FALSE(bold.present);

    // Through the selection: both sizes are selected.
    m_View->m_HasSelection = 1;
    // The anchor lies after the end, so the range has to be put in order before it is examined.
    m_View->m_SelectionAnchor = 5;
    m_View->m_SelectionEnd = 0;
    EXPECT_EQ(m_View->GetFontSize(), -1);
    // The selection's end is exclusive: 3 and 4 are "bb" at size 14, and the blank at 5 stays out.
    // If it were included, its 10 would turn the answer into -1.
    m_View->m_SelectionAnchor = 3;
    m_View->m_SelectionEnd = 5;
    EXPECT_EQ(m_View->GetFontSize(), 14);
}

TEST_F(HYPERTEXT_VIEW_TEST, SelectionTextAsPlainTextAndRtf)
{
    Show("ab cd\nef");
    EXPECT_EQ(m_View->GetSelectionText(HT_FORMAT_PLAIN), nullptr);
    m_View->m_HasSelection = 1;
    // A backward selection from 7 to 1 covers positions 1 to 6: "b", the blank, "cd", the
    // paragraph end at 5 and "e". The "f" at 7 is excluded, and the paragraph end becomes a
    // carriage return and line feed.
    m_View->m_SelectionAnchor = 7;
    m_View->m_SelectionEnd = 1;
    auto text = m_View->GetSelectionText(HT_FORMAT_PLAIN);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "b cd\r\ne");
    EXPECT_EQ(m_View->GetSelectionText(HT_FORMAT_HTML), nullptr);
    EXPECT_EQ(m_View->GetSelectionText(HT_FORMAT_DETECT), nullptr);
    auto rtf = m_View->GetSelectionText(HT_FORMAT_RTF);
    ASSERT_NE(rtf, nullptr);
    // A search from the back limited to position 0 succeeds only if the text begins with the
    // header.
    EXPECT_EQ(std::string(rtf.get()).rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(std::string(rtf.get()).find(" b cd\\par\r\ne}"), std::string::npos) << rtf.get();
}

TEST_F(HYPERTEXT_VIEW_TEST, SharedCopyHoldsItsOwnReferenceToTheInsertionFormat)
{
    Show("some text");
    auto insertion = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    m_View->SetInsertionFont(insertion.Get());
    BLANK_OWNER_ELEMENT owner;
    m_View->m_Owner = &owner;
    m_View->m_CaretShown = 1;
    // Counted after the view has taken its own reference, so the difference seen below belongs to
    // the copy alone.
    const int32_t before = insertion->GetRefCount();
    {
        // The copy lives only in this block; its end has to release the format, which the count
        // after the block confirms.
        auto copy = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW(*m_View, true));
        EXPECT_EQ(insertion->GetRefCount(), before + 1);
        EXPECT_EQ(copy->GetInsertionFont(), insertion.Get());
        EXPECT_EQ(copy->m_Owner, &owner);
        EXPECT_TRUE(copy->IsCaretShown());
        EXPECT_EQ(copy->GetRefCount(), 1);
    }
    EXPECT_EQ(insertion->GetRefCount(), before);
    m_View->m_Owner = nullptr;
}

TEST_F(HYPERTEXT_VIEW_TEST, IndependentCopyKeepsTheDocumentButNoOwner)
{
    Show("ab cd\nef");
    auto marker = std::make_unique<HYPERTEXT_ALIGNMENT>();
    marker->m_Value = HT_ALIGN_CENTRE;
    // Inserted straight into the list, ahead of the words, so Refresh is needed to bring the lines
    // up to date before copying.
    m_View->m_Elements.insert(m_View->m_Elements.begin(), std::move(marker));
    m_View->Refresh(false);
    BLANK_OWNER_ELEMENT owner;
    m_View->m_Owner = &owner;
    m_View->m_CaretShown = 1;
    m_View->m_HasSelection = 1;
    m_View->m_SelectionAnchor = 1;
    m_View->m_SelectionEnd = 4;
    m_View->m_Caret = 4;
    m_View->m_ReadOnly = 1;
    m_View->m_ClientData = 7;
    m_View->AddLinkHandler(IgnoreLink);

    // Passing false asks for an independent copy. Selection, caret, read-only state and client
    // data are taken over, but the owner, the shown caret and the link handlers stay with the
    // source.
    HYPERTEXT_VIEW copy(*m_View, false);
    EXPECT_EQ(copy.m_Owner, nullptr);
    EXPECT_FALSE(copy.IsCaretShown());
    EXPECT_TRUE(copy.m_LinkHandlers.empty());
    EXPECT_TRUE(copy.HasSelection());
    EXPECT_EQ(copy.GetSelectionAnchor(), 1);
    EXPECT_EQ(copy.GetCaret(), 4);
    EXPECT_TRUE(copy.IsReadOnly());
    EXPECT_EQ(copy.m_ClientData, 7);
    EXPECT_EQ(copy.GetColumnMark(), -1);
    // Its own format, equal to the source's.
    ASSERT_NE(copy.GetInsertionFont(), nullptr);
    // Different objects with equal contents, so a later change of format in one view cannot reach
    // the other.
    EXPECT_NE(copy.GetInsertionFont(), m_View->GetInsertionFont());
    EXPECT_TRUE(copy.GetInsertionFont()->IsEqual(*m_View->GetInsertionFont()));
    // The words and breaks come along, the marker does not; nothing is shared.
    EXPECT_EQ(DescribeElements(copy.m_Elements), (std::vector<std::string>{"ab", "_", "cd", "|", "ef", "|"}));
    // The end position is inclusive here, unlike a selection's: with a length of 9 the range 0 to
    // 8 still contains the closing paragraph, hence the final line break.
    EXPECT_EQ(copy.GetPlainText(0, copy.GetLength() - 1), "ab cd\r\nef\r\n");
    EXPECT_EQ(copy.m_Lines.size(), 2u);
    m_View->m_Owner = nullptr;

    // Without a format the copy makes a default one.
    m_View->SetInsertionFont(nullptr);
    HYPERTEXT_VIEW bare(*m_View, false);
    ASSERT_NE(bare.GetInsertionFont(), nullptr);
    EXPECT_EQ(bare.GetInsertionFont()->m_FaceName, HYPERTEXT_FONT().m_FaceName);
}

TEST_F(HYPERTEXT_VIEW_TEST, CallbacksAndClientData)
{
    EXPECT_FALSE(m_View->AddLinkHandler(nullptr));
    EXPECT_TRUE(m_View->AddLinkHandler(IgnoreLink));
    EXPECT_TRUE(m_View->AddLinkHandler(OtherLink));
    // Adding a handler again succeeds but stores nothing new, so one removal is enough and a
    // second one finds nothing.
    EXPECT_TRUE(m_View->AddLinkHandler(IgnoreLink));
    EXPECT_EQ(m_View->m_LinkHandlers, (std::vector<HYPERTEXT_LINK_HANDLER>{IgnoreLink, OtherLink}));
    EXPECT_TRUE(m_View->RemoveLinkHandler(IgnoreLink));
    EXPECT_FALSE(m_View->RemoveLinkHandler(IgnoreLink));
    EXPECT_FALSE(m_View->RemoveLinkHandler(nullptr));
    EXPECT_TRUE(m_View->ClearLinkHandlers());
    EXPECT_TRUE(m_View->m_LinkHandlers.empty());

    EXPECT_FALSE(m_View->SetClientData(0));
    EXPECT_TRUE(m_View->SetClientData(12));
    // Zero is refused even when a value is set, so it cannot be used to clear the client data.
    EXPECT_FALSE(m_View->SetClientData(0));
    EXPECT_EQ(m_View->m_ClientData, 12);

    EXPECT_EQ(m_View->GetProvidedText(3), "");
    m_View->m_TextProvider = [](int32_t number) { return std::string("text ") + std::to_string(number); };
    EXPECT_EQ(m_View->GetProvidedText(3), "text 3");

    EXPECT_FALSE(m_View->ArePicturesAllowed());
    g_HypertextPicturesAllowed = true;
    EXPECT_TRUE(m_View->ArePicturesAllowed());
    // The switch is global and would carry over into later tests if it were left on.
    g_HypertextPicturesAllowed = false;
}

TEST_F(HYPERTEXT_VIEW_TEST, ALineTallerThanThePageStillCountsAsVisible)
{
    // A picture taller than the page on the first line, text below it.
    Show("below\nmore\n");
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    picture->m_Width = 20;
    // Three pages high, so no scroll position can show the first line whole.
    picture->m_Height = 3 * PAGE_HEIGHT;
    m_View->ClearLines(true);
    m_View->m_Elements.insert(m_View->m_Elements.begin(), std::move(picture));
    m_View->Refresh(true);
    ASSERT_GT(m_View->m_Lines[0]->GetHeight(), PAGE_HEIGHT);
    // In both modes the count must be 1, although no whole line fits. With a count of 0 the
    // caret's line would never be considered visible.
    for (const uint8_t wholeLines : {0, 1})
    {
        m_View->m_WholeLinesOnly = wholeLines;
        m_View->SetScrollPosition(0);
        // Converted because a uint8_t would be printed as a character instead of a number.
        EXPECT_EQ(m_View->GetVisibleLineCount(), 1) << int(wholeLines);
        // The caret on the picture's line: nothing to scroll.
        m_View->SetCaret(0);
        m_View->EnsureCaretVisible();
        EXPECT_EQ(m_View->GetScrollPosition(), 0) << int(wholeLines);
    }
}
