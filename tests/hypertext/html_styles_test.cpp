// Style sheets, the font of an opening tag and HTML colour texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hypertext/html_colour.h"
#include "hypertext/html_source.h"
#include "hypertext/html_styles.h"
#include "hypertext/hypertext_view.h"

namespace
{
// The text is what follows an opening style tag, not the tag itself. The source is gone when the
// function returns, so the sheet has to own its strings. A null result means the text was
// malformed.
std::unique_ptr<STYLE_SHEET> ReadSheet(const std::string& text)
{
    HTML_SOURCE source(text.c_str());
    return ParseStyleSheet(source);
}

// "name{property=value;...}" for each rule, separated by spaces.
std::string DescribeSheet(const STYLE_SHEET& sheet)
{
    // Rules and properties are written in stored order, so the expected texts also check that
    // merging keeps positions and appends new entries at the end.
    std::string text;
    for (const auto& rule : sheet.m_Rules)
    {
        if (!text.empty())
            text += ' ';
        text += rule->m_Name + '{';
        for (size_t i = 0; i < rule->m_Properties.size(); ++i)
            text += (i ? ";" : "") + rule->m_Properties[i]->m_Name + '=' + rule->m_Properties[i]->m_Value;
        text += '}';
    }
    return text;
}

// Builds a tag without the tokenizer, so nothing is lowered and no attribute is dropped for being
// foreign to the tag. Callers therefore give values in the lower case that real input would have.
HTML_TAG MakeTag(int32_t id, std::vector<HTML_ATTRIBUTE> attributes = {}, bool opening = true)
{
    HTML_TAG tag;
    tag.m_Id = id;
    tag.m_Opening = opening ? 1 : 0;
    tag.m_Attributes = std::move(attributes);
    return tag;
}
} // namespace

TEST(HTML_COLOUR_TEST, NamesAndHexadecimalTextsInEitherCase)
{
    // One '#', 252 zeros and six digits make exactly 259 characters, the longest text that is read
    // in full.
    const std::string longRed = "#" + std::string(252, '0') + "ff0000";
    ASSERT_EQ(longRed.size(), 259u);
    // A COLORREF holds red in its low byte, so "#ff0000" is 0x000000FF. Digits are gathered into
    // one number of which the last six count: "#1234567" gives 23, 45, 67, and "#abc" is 000abc.
    // In "#12g456" the 'g' counts as 0. If the character after longRed were read, the last digits
    // would be f00001 and no longer plain red.
    const std::pair<std::string, COLORREF> cases[] = {
        {"#ff0000", 0x000000FF},
        {"#FF0000", 0x000000FF},
        {"#0A0b0C", RGB(10, 11, 12)},
        {"#abc", RGB(0x00, 0x0a, 0xbc)}, // no short form
        {"#1234567", RGB(0x23, 0x45, 0x67)},
        {"#12g456", RGB(0x12, 0x04, 0x56)}, // a stray character still takes a digit's place
        {"#", 0},
        {"", 0},
        {"ff0000", 0},
        {"crimson", 0},
        {"red", RGB(255, 0, 0)},
        {"RED", RGB(255, 0, 0)},
        {"Navy", RGB(0, 0, 128)},
        {"aqua", RGB(0, 255, 255)},
        {"fuchsia", RGB(255, 0, 255)},
        {"gray", RGB(128, 128, 128)},
        {"green", RGB(0, 128, 0)},
        {"lime", RGB(0, 255, 0)},
        {"maroon", RGB(128, 0, 0)},
        {"olive", RGB(128, 128, 0)},
        {"purple", RGB(128, 0, 128)},
        {"silver", RGB(192, 192, 192)},
        {"teal", RGB(0, 128, 128)},
        {"white", RGB(255, 255, 255)},
        {"yellow", RGB(255, 255, 0)},
        {"black", 0},
        {"red ", 0},
        {longRed, RGB(255, 0, 0)},
        {longRed + "1", RGB(255, 0, 0)}, // read up to 259 characters
    };
    for (const auto& [text, colour] : cases)
    {
        // The two entry points take a C string and a std::string and must agree on each row. Both
        // give 0 for a text they do not know, so a caller cannot tell a bad colour from black.
        EXPECT_EQ(HtmlColourToColorref(text.c_str()), colour) << text;
        EXPECT_EQ(ParseHtmlColour(text), colour) << text;
    }
    EXPECT_EQ(HtmlColourToColorref(nullptr), 0u);
}

TEST(HTML_COLOUR_TEST, FontAndDocumentTakeColourTexts)
{
    HYPERTEXT_FONT font;
    font.SetColourByName("blue");
    EXPECT_EQ(font.m_Colour, RGB(0, 0, 255));
    font.SetColourByName("#FF8000");
    EXPECT_EQ(font.m_Colour, RGB(255, 128, 0));

    auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
    // The return value is the colour just set, not the one before it.
    EXPECT_EQ(view->SetBackgroundColourText("#00ff00"), RGB(0, 255, 0));
    EXPECT_EQ(view->m_BackgroundColour, RGB(0, 255, 0));
    // An unknown text is not refused: it replaces the green background with 0.
    EXPECT_EQ(view->SetBackgroundColourText("nonsense"), 0u);
    EXPECT_EQ(view->m_BackgroundColour, 0u);
}

TEST(STYLE_SHEET_TEST, SheetsReadAsRules)
{
    // Names and values are lowered and trimmed, and a selector list gives each name its own copy
    // of the declarations. A second rule for a name adds to the first one, so "p" appears once.
    // Repeated properties are both kept, which leaves the choice to the lookup. Skipping an
    // at-rule has to count nested braces, or the inner '}' of the media block would end it too
    // early.
    const std::pair<const char*, const char*> cases[] = {
        {"p, h1 { color: red; font-weight:bold }", "p{color=red;font-weight=bold} h1{color=red;font-weight=bold}"},
        {"p { font-family:  times new roman  }", "p{font-family=times new roman}"},
        {"P { COLOR: Red }", "p{color=red}"},
        {"\n.note { color: red }\tp.note { color: blue }", ".note{color=red} p.note{color=blue}"},
        {".big-text { font-size: 20px }", ".big-text{font-size=20px}"},
        {"p { color: \"red\" !; font-size: 12pt }", "p{color=red;font-size=12pt}"},
        // A rule without declarations passes its selectors on to the next.
        {"p {} h1 { color: red }", "p{color=red} h1{color=red}"},
        {"p { color: red } p { font-size: 9 }", "p{color=red;font-size=9}"},
        {"p { color: red; color: blue }", "p{color=red;color=blue}"},
        // An empty declaration is dropped without swallowing the next name.
        {"p { color: ; font-weight: bold }", "p{font-weight=bold}"},
        {"p { color: red; }; h2 { color: blue }", "p{color=red} h2{color=blue}"},
        // Unsupported selectors are skipped with their rule, not the sheet.
        {"* { color: red } p { color: blue }", "p{color=blue}"},
        {"h1 em { color: red } h1 { color: blue }", "h1{color=blue}"},
        {"#main, p { color: red }", "p{color=red}"},
        {"a:hover { color: red } ul > li { color: red } [x] { color: red }", ""},
        {"@media screen { p { color: red } } h2 { color: green }", "h2{color=green}"},
        {"/* p: { * */ p { color: red /* ; x */ }", "p{color=red}"},
        // The reading stops at the closing tag or the end; an unfinished rule
        // is dropped.
        {"p { color: red } h1 { color: blue", "p{color=red}"},
        {"p { color: red </style> h1 { color: blue }", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
    {
        const auto sheet = ReadSheet(text);
        // A sheet without rules is still a sheet. The empty text and the one with just unsupported
        // selectors give an object with no rules, and null is kept for malformed text.
        ASSERT_TRUE(sheet) << text;
        EXPECT_EQ(DescribeSheet(*sheet), expected) << text;
    }
}

TEST(STYLE_SHEET_TEST, MalformedSheetsGiveNull)
{
    // These break the structure itself: a block without a selector, a '}' without its '{', a value
    // without a property name, or a '{' inside a declaration block. A comment counts as nothing,
    // so the last text is again a block without a selector. One such error discards the whole
    // sheet, including rules already read, as in "p { color: red } }".
    for (const char* text : {"{ color: red }", "p } ", "p { : red }", "p { color { }", "p { color: red {",
                             "p { color: red } }", "/* */ { }"})
        EXPECT_FALSE(ReadSheet(text)) << text;
    // A source without a stream is treated like malformed text and gives null.
    HTML_SOURCE noText(nullptr);
    EXPECT_FALSE(ParseStyleSheet(noText));
    // The rest of a malformed sheet is not left for the document's text.
    HTML_SOURCE source("p } h1 { color: red }</style>");
    EXPECT_FALSE(ParseStyleSheet(source));
    // The reader moves on to the closing tag even after failing, so the tokenizer resumes with
    // "</style>".
    EXPECT_EQ(source.GetStream()->PeekCharacter(), '<');
}

TEST(STYLE_SHEET_TEST, ReadingStopsAtTheClosingTagAndTheTokenizerGoesOn)
{
    HTML_SOURCE source("p { color: red }</style>word");
    ASSERT_TRUE(source.GetStream());
    const auto sheet = ParseStyleSheet(source);
    ASSERT_TRUE(sheet);
    // The '<' is left unread. If it were consumed, the tokenizer would go on with "/style" as a
    // plain word.
    EXPECT_EQ(source.GetStream()->PeekCharacter(), '<');
    // An unfinished comment ends at the stop too.
    HTML_SOURCE comment("p { color: red } /* open <b>");
    // The rule before the open comment is complete and is kept. The '<' of "<b>" ends the reading
    // although it stands inside the comment.
    ASSERT_TRUE(ParseStyleSheet(comment));
    EXPECT_EQ(comment.GetStream()->PeekCharacter(), '<');
}

TEST(STYLE_SHEET_TEST, LookupsFindTheFirstOfAName)
{
    const auto sheet = ReadSheet("p { color: red; color: blue } .note { color: green }");
    ASSERT_TRUE(sheet);
    const STYLE_RULE* p = sheet->FindRule("p");
    ASSERT_TRUE(p);
    // Both colours are stored, and the search from the front returns "red".
    EXPECT_EQ(p->FindProperty("color")->m_Value, "red");
    // Names must match in full and in case. A class rule keeps its dot as part of the name, so
    // "note" does not find ".note".
    EXPECT_FALSE(p->FindProperty("colo"));
    EXPECT_FALSE(sheet->FindRule("P"));
    EXPECT_FALSE(sheet->FindRule("note"));
    EXPECT_TRUE(sheet->FindRule(".note"));
}

TEST(STYLE_SHEET_TEST, LaterSheetsReplaceValuesAndAddRules)
{
    const auto first = ReadSheet("p { color: red; font-size: 10 }");
    const auto second = ReadSheet("p { color: blue; font-weight: bold } h1 { color: green }");
    ASSERT_TRUE(first && second);
    // For a rule both sheets have, the value of "color" is replaced where it stands, "font-size"
    // is left alone and "font-weight" is appended. A rule the first sheet lacks is added at the
    // end.
    first->Merge(second.get());
    EXPECT_EQ(DescribeSheet(*first), "p{color=blue;font-size=10;font-weight=bold} h1{color=green}");
    EXPECT_EQ(DescribeSheet(*second), "p{color=blue;font-weight=bold} h1{color=green}");

    // The merged rules are copies.
    second->FindRule("h1")->m_Properties[0]->m_Value = "olive";
    EXPECT_EQ(first->FindRule("h1")->FindProperty("color")->m_Value, "green");

    first->Merge(nullptr);
    // Merging with itself must finish and change nothing. Adding to the lists while walking
    // through them would invalidate the walk.
    first->Merge(first.get());
    EXPECT_EQ(DescribeSheet(*first), "p{color=blue;font-size=10;font-weight=bold} h1{color=green}");
}

TEST(STYLE_SHEET_TEST, ClassValuesWinWhenNotEmpty)
{
    // The rules are built by hand because the sheet reader drops empty declarations, and empty
    // values are the case to test here.
    STYLE_RULE tagRule("p");
    tagRule.m_Properties.push_back(std::make_unique<STYLE_PROPERTY>("color", "red"));
    tagRule.m_Properties.push_back(std::make_unique<STYLE_PROPERTY>("font-size", ""));
    STYLE_RULE classRule("note");
    classRule.m_Properties.push_back(std::make_unique<STYLE_PROPERTY>("color", ""));
    classRule.m_Properties.push_back(std::make_unique<STYLE_PROPERTY>("font-weight", "bold"));

    // The class rule is asked first, but its empty "color" falls through to the tag rule's "red".
    // Either rule may be null. The result is the same empty string whether a property is missing
    // or empty.
    EXPECT_EQ(GetStyleValue("color", &tagRule, &classRule), "red");
    EXPECT_EQ(GetStyleValue("font-weight", &tagRule, &classRule), "bold");
    EXPECT_EQ(GetStyleValue("font-weight", &tagRule, nullptr), "");
    EXPECT_EQ(GetStyleValue("font-size", &tagRule, &classRule), "");
    EXPECT_EQ(GetStyleValue("color", nullptr, nullptr), "");
}

TEST(STYLE_SHEET_TEST, AlignmentTexts)
{
    // The 7 passed as second argument is no alignment code, so getting it back shows that the text
    // was not recognised. Case is ignored, but blanks are not trimmed and "cent" is too short to
    // count.
    const std::pair<const char*, int32_t> cases[] = {
        {"center", 2}, {"middle", 2},  {"centered", 2}, {"right", 1}, {"left", 0},  {"justify", 0},
        {"RIGHT", 1},  {"top", 7},     {"", 7},         {"cent", 7},  {" left", 7},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(ParseAlignment(text, 7), code) << text;
}

TEST(STYLE_SHEET_TEST, EmptyTagsPushNoStacks)
{
    EXPECT_TRUE(IsEmptyHtmlTag(MakeTag(HTML_TAG_COMMENT)));
    EXPECT_TRUE(IsEmptyHtmlTag(MakeTag(HTML_TAG_BR)));
    EXPECT_TRUE(IsEmptyHtmlTag(MakeTag(HTML_TAG_HR)));
    EXPECT_TRUE(IsEmptyHtmlTag(MakeTag(HTML_TAG_IMG)));
    // An anchor counts as empty just when it has a name and no href. With both it is a link that
    // encloses text, and one with neither is not empty either.
    EXPECT_TRUE(IsEmptyHtmlTag(MakeTag(HTML_TAG_A, {{HTML_ATTRIBUTE_NAME, "top"}})));
    EXPECT_FALSE(IsEmptyHtmlTag(MakeTag(HTML_TAG_A, {{HTML_ATTRIBUTE_NAME, "top"}, {HTML_ATTRIBUTE_HREF, "#x"}})));
    EXPECT_FALSE(IsEmptyHtmlTag(MakeTag(HTML_TAG_A)));
    EXPECT_FALSE(IsEmptyHtmlTag(MakeTag(HTML_TAG_P)));
    EXPECT_FALSE(IsEmptyHtmlTag(MakeTag(HTML_TAG_UNKNOWN)));
}

namespace
{
// Rows are filled by position, so the order of these members must not change. A row may stop
// early, and the members it leaves out take the defaults below. Those describe a font the tag did
// not alter.
struct INLINE_CASE
{
    const char* m_Name;
    HTML_TAG m_Tag;
    const char* m_Sheet; // null: no sheet
    // The current font before the tag.
    int32_t m_Size = 0;
    uint8_t m_Bold = 0;
    // Expected.
    int32_t m_ExpectedSize = 0;
    COLORREF m_ExpectedColour = 0;
    uint8_t m_ExpectedBold = 0;
    uint8_t m_ExpectedUnderline = 0;
    const char* m_ExpectedFace = "Arial";
    // The default equals the starting value the loop passes in, so it means that the alignment was
    // left untouched.
    int32_t m_ExpectedAlignment = HT_LINE_DEFAULT;
};
} // namespace

TEST(INLINE_STYLE_TEST, TagsAttributesAndSheetsMakeTheFont)
{
    const COLORREF blue = RGB(0, 0, 255), red = RGB(255, 0, 0), green = RGB(0, 128, 0);
    // Points are turned into an HTML size, changed, limited to 1..7 and turned back: "+1" on 10
    // points is size 2, then 3, so 12 points, and "-9" ends at size 1, which is 6 points. Later
    // sources override earlier ones: the tag's own meaning, the tag rule, the class rule, the
    // attributes, then "style". For class "note" on a paragraph, "note" is preferred to "p.note",
    // and "p.note" to ".note". From "style" the size is ignored.
    const INLINE_CASE cases[] = {
        // HTML sizes: 0 points counts as size 3.
        {"font +1 on 0", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "+1"}}), nullptr, 0, 0, 13},
        {"font +1 on 10", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "+1"}}), nullptr, 10, 0, 12},
        {"font 9", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "9"}}), nullptr, 0, 0, 36},
        {"font 2", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "2"}}), nullptr, 0, 0, 10},
        {"font 0", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "0"}}), nullptr, 30, 0, 6},
        {"font -1 on 13", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "-1"}}), nullptr, 13, 0, 12},
        {"font -9", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "-9"}}), nullptr, 0, 0, 6},
        {"font +huge", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "+99999999999999"}}), nullptr, 0, 0, 36},
        {"font x", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_SIZE, "x"}}), nullptr, 0, 0, 6},
        {"font face", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_FACE, "courier new, monospace"}}), nullptr, 0, 0, 0, 0, 0, 0,
         "Courier New"},
        // The tag's own meaning.
        {"h3 in b", MakeTag(HTML_TAG_H3), nullptr, 0, 1, 16, 0, 1},
        {"h1", MakeTag(HTML_TAG_H1), nullptr, 0, 0, 20, 0, 1},
        {"h6", MakeTag(HTML_TAG_H6), nullptr, 0, 0, 10, 0, 1},
        {"strong", MakeTag(HTML_TAG_STRONG), nullptr, 0, 0, 0, 0, 1},
        {"link", MakeTag(HTML_TAG_A, {{HTML_ATTRIBUTE_HREF, "page.html"}}), nullptr, 0, 0, 0, blue, 0, 1},
        {"named anchor", MakeTag(HTML_TAG_A, {{HTML_ATTRIBUTE_NAME, "top"}}), nullptr},
        {"center", MakeTag(HTML_TAG_CENTER), nullptr, 0, 0, 0, 0, 0, 0, "Arial", HT_LINE_CENTRE},
        {"align right", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_ALIGN, "right"}}), nullptr, 0, 0, 0, 0, 0, 0, "Arial",
         HT_LINE_RIGHT},
        {"align top", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_ALIGN, "top"}}), nullptr},
        {"unknown tag", MakeTag(HTML_TAG_UNKNOWN), "p { color: red }"},
        // Attributes: "color", then the "style" scan.
        {"color attribute", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_COLOR, "#0000ff"}}), nullptr, 0, 0, 0, blue},
        {"style colour name", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_STYLE, "color:red;text-align:center"}}), nullptr, 0,
         0, 0, red, 0, 0, "Arial", HT_LINE_CENTRE},
        {"style hex", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_STYLE, "font-size:9;color:#00ff00;"}}), nullptr, 0, 0, 0,
         RGB(0, 255, 0)},
        {"style spaced", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_STYLE, "color: navy; text-align: right"}}), nullptr, 0, 0,
         0, RGB(0, 0, 128), 0, 0, "Arial", HT_LINE_RIGHT},
        {"style over attribute",
         MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_COLOR, "blue"}, {HTML_ATTRIBUTE_STYLE, "color:red"}}), nullptr, 0, 0, 0,
         red},
        {"background colour is not text colour", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_STYLE, "background-color:red"}}),
         nullptr},
        {"style cut short", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_STYLE, "color:;text-align:"}}), nullptr},
        // The sheet: tag rules, class rules and their precedence.
        {"tag rule", MakeTag(HTML_TAG_P),
         "p { color: red; font-size: 12pt; font-family: times new roman; font-weight: bold }", 0, 0, 12, red, 1, 0,
         "Times New Roman"},
        {"tag and class rule", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_CLASS, "note"}}),
         ".note { color: green } p.note { color: blue } p { color: red }", 0, 0, 0, blue},
        {"dotted class rule", MakeTag(HTML_TAG_B, {{HTML_ATTRIBUTE_CLASS, "note"}}),
         ".note { color: green } p.note { color: blue }", 0, 0, 0, green, 1},
        {"bare class name", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_CLASS, "note"}}), "note { color: green } p.note { color: blue }",
         0, 0, 0, green},
        {"class over tag", MakeTag(HTML_TAG_P, {{HTML_ATTRIBUTE_CLASS, "plain"}}),
         "p.plain { font-weight: normal } p { font-weight: bold; font-size: 14px }", 0, 1, 14, 0, 0},
        {"link without underline", MakeTag(HTML_TAG_A, {{HTML_ATTRIBUTE_HREF, "x"}}), "a { text-decoration: none }", 0, 0,
         0, blue, 0, 0},
        {"underline from sheet", MakeTag(HTML_TAG_P), "p { text-decoration: underline; font-size: 99999999999 }", 0, 0,
         400, 0, 0, 1},
        {"sheet not for empty tags", MakeTag(HTML_TAG_BR), "br { color: red; font-size: 20 }"},
        {"attribute over sheet", MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_COLOR, "green"}}), "font { color: red }", 0, 0, 0,
         green},
    };
    for (const INLINE_CASE& c : cases)
    {
        std::unique_ptr<STYLE_SHEET> sheet;
        if (c.m_Sheet)
        {
            sheet = ReadSheet(c.m_Sheet);
            // ParseInlineStyle accepts a null sheet, so without this check a misread sheet would
            // quietly turn the row into one without styles.
            ASSERT_TRUE(sheet) << c.m_Name;
        }
        HYPERTEXT_FONT current;
        current.m_Size = c.m_Size;
        current.m_Bold = c.m_Bold;
        // The alignment goes in as well as out. ParseInlineStyle writes it only when something in
        // the tag or the sheet names a known alignment.
        int32_t alignment = HT_LINE_DEFAULT;
        const auto font = ParseInlineStyle(c.m_Tag, sheet.get(), nullptr, current, &alignment);
        ASSERT_TRUE(font) << c.m_Name;
        // The result must be a new font with one reference, held by this variable. A higher count
        // would mean another holder, which keeps it alive after the loop.
        EXPECT_EQ(font->GetRefCount(), 1) << c.m_Name;
        EXPECT_EQ(font->m_Size, c.m_ExpectedSize) << c.m_Name;
        EXPECT_EQ(font->m_Colour, c.m_ExpectedColour) << c.m_Name;
        EXPECT_EQ(font->m_Bold, c.m_ExpectedBold) << c.m_Name;
        // No row turns italics on, so the expected value is fixed here and has no member in the
        // table.
        EXPECT_EQ(font->m_Italic, 0) << c.m_Name;
        EXPECT_EQ(font->m_Underline, c.m_ExpectedUnderline) << c.m_Name;
        EXPECT_EQ(font->m_FaceName, c.m_ExpectedFace) << c.m_Name;
        EXPECT_EQ(alignment, c.m_ExpectedAlignment) << c.m_Name;
        // The current font is never changed.
        EXPECT_EQ(current.m_Size, c.m_Size) << c.m_Name;
    }
}

TEST(INLINE_STYLE_TEST, CellsStartAgainAndOtherAttributesAreKept)
{
    HYPERTEXT_FONT current;
    current.m_FaceName = "Courier New";
    current.m_Size = 16;
    current.m_Colour = RGB(255, 0, 0);
    // Everything a cell should clear is set first, otherwise the comparison below could not show
    // that it was cleared.
    current.m_Bold = current.m_Italic = current.m_Underline = 1;
    current.m_PitchAndFamily = HYPERTEXT_FF_MODERN;
    current.m_CharSet = 0;

    // The alignment pointer may be null when the caller has no paragraph to adjust.
    const auto cell = ParseInlineStyle(MakeTag(HTML_TAG_TD), nullptr, nullptr, current, nullptr);
    // Starting from a copy of the current font states the rule: size, colour and the three style
    // flags go back to 0, while face, pitch and character set stay as they were.
    HYPERTEXT_FONT expected(current);
    expected.m_Size = 0;
    expected.m_Colour = 0;
    expected.m_Bold = expected.m_Italic = expected.m_Underline = 0;
    EXPECT_TRUE(cell->IsEqual(expected));

    // "em" has no meaning of its own; without an alignment to adjust,
    // alignment texts are read and ignored.
    const auto em = ParseInlineStyle(
        MakeTag(HTML_TAG_UNKNOWN, {{HTML_ATTRIBUTE_ALIGN, "center"}, {HTML_ATTRIBUTE_STYLE, "text-align:center"}}),
        nullptr, nullptr, current, nullptr);
    EXPECT_TRUE(em->IsEqual(current));
    // The font passed in has its italic flag at 0, so the 1 can only come from the tag.
    const auto italic = ParseInlineStyle(MakeTag(HTML_TAG_I), nullptr, nullptr, expected, nullptr);
    EXPECT_EQ(italic->m_Italic, 1);
}

TEST(INLINE_STYLE_TEST, TagsReadFromTextTakeTheirStyles)
{
    // This takes the whole path from text to font. The class is written in capitals and matches
    // "p.warn" because the tokenizer lowers attribute values. The rule's selector list also names
    // h2, which must not disturb the paragraph.
    HTML_SOURCE source("<style>p.warn, h2 { color: maroon; font-size: 15pt }</style>"
                       "<p class=\"WARN\" style=\"text-align:right\">");
    std::unique_ptr<STYLE_SHEET> sheet;
    std::unique_ptr<HTML_ITEM> item;
    while ((item = source.NextItem()))
    {
        if (item->GetType() != HTML_ITEM_TAG)
            continue;
        const auto& tag = static_cast<const HTML_TAG&>(*item);
        // The closing tag has the same id. Without the test of m_Opening it would start a second
        // reading after "</style>", and the sheet just read would be replaced.
        if (tag.m_Id == HTML_TAG_STYLE && tag.m_Opening)
        {
            // The call has to come before the next NextItem, which would otherwise split the sheet
            // into words. It stops in front of "</style>", so the loop goes on with that tag.
            sheet = ParseStyleSheet(source);
            ASSERT_TRUE(sheet);
        }
        else if (tag.m_Id == HTML_TAG_P)
        {
            HYPERTEXT_FONT current;
            // Starting from left makes the later check meaningful: right can only come from the
            // tag's style attribute.
            int32_t alignment = HT_LINE_LEFT;
            const auto font = ParseInlineStyle(tag, sheet.get(), nullptr, current, &alignment);
            EXPECT_EQ(font->m_Colour, RGB(128, 0, 0));
            EXPECT_EQ(font->m_Size, 15);
            EXPECT_EQ(alignment, HT_LINE_RIGHT);
            // Leaving here is the one way past the failure after the loop, so a paragraph that
            // never arrives cannot go unnoticed.
            return;
        }
    }
    FAIL() << "the paragraph was not read";
}

TEST(INLINE_STYLE_TEST, HtmlSizesAndPoints)
{
    // A size is the largest one whose points do not exceed the given number: 17 is still 4 because
    // 5 starts at 18. Zero is the exception and means the default size 3, while other values below
    // 10 give 1.
    const std::pair<int32_t, int32_t> pointsToSize[] = {{0, 3}, {-5, 1}, {9, 1}, {10, 2}, {11, 2}, {12, 3}, {13, 4},
                                                        {17, 4}, {18, 5}, {23, 5}, {24, 6}, {35, 6}, {36, 7}, {400, 7}};
    for (const auto& [points, size] : pointsToSize)
        EXPECT_EQ(PointsToHtmlSize(points), size) << points;
    const int32_t points[] = {6, 10, 12, 13, 18, 24, 36};
    for (int32_t size = 1; size <= 7; ++size)
        EXPECT_EQ(HtmlSizeToPoints(size), points[size - 1]);
    // In this direction zero is not special. Sizes outside 1..7 are limited to the nearest end, so
    // 0 gives 6 points and 99 gives 36.
    EXPECT_EQ(HtmlSizeToPoints(0), 6);
    EXPECT_EQ(HtmlSizeToPoints(99), 36);
}

TEST(STYLE_SHEET_TEST, ArbitraryTextsEndInBounds)
{
    // Characters that steer the readers, mixed at random (fixed seed).
    const std::string alphabet = "{}:;,.#*/<>-_ \t\n\"'!@()abcdeflmnoprtxz09+\xa0\xff";
    uint32_t seed = 12345;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform and a failing text comes back on the next run.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the upper half is used.
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        // Lengths run from 0 to 47. An empty text still has a stream, unlike a null one, so the
        // peek below is valid.
        const uint32_t length = next() % 48;
        for (uint32_t i = 0; i < length; ++i)
            text += alphabet[next() % alphabet.size()];
        HTML_SOURCE source(text.c_str());
        const auto sheet = ParseStyleSheet(source);
        const int32_t stop = source.GetStream()->PeekCharacter();
        // This must hold whether or not the sheet was accepted. Anywhere else, leftover sheet text
        // would be shown as part of the document.
        EXPECT_TRUE(stop == -1 || stop == '<') << text;
        // A null sheet is a valid outcome for random text and is passed on below as "no sheet".
        if (sheet)
        {
            for (const auto& rule : sheet->m_Rules)
                EXPECT_FALSE(rule->m_Name.empty() || rule->m_Properties.empty()) << text;
        }

        HYPERTEXT_FONT current;
        int32_t alignment = HT_LINE_DEFAULT;
        // The same text serves as style, size and class at once, so three readers meet it in one
        // call, together with the sheet made from it.
        const auto font = ParseInlineStyle(MakeTag(HTML_TAG_FONT, {{HTML_ATTRIBUTE_STYLE, text},
                                                                   {HTML_ATTRIBUTE_SIZE, text},
                                                                   {HTML_ATTRIBUTE_CLASS, text}}),
                                           sheet.get(), nullptr, current, &alignment);
        // A size attribute always lands on one of the seven HTML sizes.
        if (!text.empty())
        {
            EXPECT_GE(font->m_Size, 6) << text;
            EXPECT_LE(font->m_Size, 36) << text;
        }
        // The alignment codes are compared as numbers, so this relies on HT_LINE_DEFAULT being the
        // highest of them.
        EXPECT_LE(alignment, HT_LINE_DEFAULT) << text;
    }
}
