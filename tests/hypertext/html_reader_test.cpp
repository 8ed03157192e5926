// Reading HTML into a view on the shared fixture: the elements the tags and
// words make, tables and pictures, and what the page shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/packed_archive.h"
#include "hypertext/html_reader.h"
#include "hypertext/html_source.h"
#include "tests/hypertext/hypertext_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// A list as words: runs as their text, a blank "_", a paragraph break "|", a
// rule "-", an alignment "A" and its value, an anchor "#" and its name, a
// picture "P", a table "T".
std::vector<std::string> Describe(const HYPERTEXT_ELEMENT_LIST& elements)
{
    // The type decides the cast, so each cast below matches the object. Types without a case of
    // their own come out as T; TableAt checks that such an element really is a table.
    std::vector<std::string> out;
    for (const auto& element : elements)
    {
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
            out.push_back(static_cast<const HYPERTEXT_TEXT_RUN&>(*element).m_Text);
            break;
        case HT_BREAK:
        {
            const int32_t kind = static_cast<const HYPERTEXT_BREAK&>(*element).GetKind();
            out.push_back(kind == HT_BREAK_BLANK ? "_" : kind == HT_BREAK_PARAGRAPH ? "|" : "-");
            break;
        }
        case HT_ALIGNMENT:
        {
            const auto& alignment = static_cast<const HYPERTEXT_ALIGNMENT&>(*element);
            out.push_back(alignment.m_Value == HT_ALIGN_ANCHOR ? "#" + alignment.m_Text
                                                                : "A" + std::to_string(alignment.m_Value));
            break;
        }
        case HT_PICTURE:
            out.push_back("P");
            break;
        default:
            out.push_back("T");
            break;
        }
    }
    return out;
}

// Puts a blank between words and drops at most one closing break: the words a, |, b, | become "a |
// b". The list is taken by value because that break is removed from it.
std::string Join(std::vector<std::string> words)
{
    // Laid-out documents end with a paragraph break of their own.
    if (!words.empty() && words.back() == "|")
        words.pop_back();
    std::string joined;
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// The names the test loader was asked for; it answers a 4 x 2 picture.
std::vector<std::string> g_LoaderNames;
std::unique_ptr<SURFACE> LoadTestPicture(const char* name)
{
    g_LoaderNames.emplace_back(name);
    auto surface = std::make_unique<SURFACE>();
    if (surface->Create(SURFACE_CONVERT_TO_DISPLAY, 4, 2) != 1)
        return nullptr;
    return surface;
}

// Dark means that the average of the three channels is below 128; pure red, with a sum of 255
// against the limit of 384, counts as dark too.
bool IsDark(uint32_t pixel)
{
    return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) < 3 * 128;
}
} // namespace

// Reads HTML into the fixture's view and looks at the result from two sides: as the list of
// elements, through Shown, TableAt and RunAt, and as drawn pixels, through InkColumns and
// CountPixels. Html replaces the document each time, so one test can run many texts in the same
// view. The pixel helpers see what was drawn last, so the tests call Refresh before them.
class HTML_READER_TEST : public HYPERTEXT_TEST
{
protected:
    void Html(const std::string& text)
    {
        m_View->SetText(text.c_str(), HT_FORMAT_HTML, true);
    }
    // Lists the top level only; what stands in a table's cells has to be described from the cell's
    // own list.
    std::string Shown() { return Join(Describe(m_View->m_Elements)); }
    HYPERTEXT_TABLE& TableAt(size_t index)
    {
        HYPERTEXT_ELEMENT* element = m_View->m_Elements.at(index).get();
        EXPECT_EQ(element->GetType(), HT_TABLE);
        return static_cast<HYPERTEXT_TABLE&>(*element);
    }
    // The type is not checked here, so the tests compare Shown first to know that the index is a
    // run.
    const HYPERTEXT_TEXT_RUN& RunAt(size_t index)
    {
        return static_cast<const HYPERTEXT_TEXT_RUN&>(*m_View->m_Elements.at(index));
    }
    // The columns of the leftmost and rightmost dark pixel between two rows.
    std::pair<int32_t, int32_t> InkColumns(int32_t top, int32_t bottom)
    {
        // -1 stands for no dark pixel; the tests check for it before they compare columns. The row
        // at bottom is not included.
        int32_t left = -1;
        int32_t right = -1;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = 0; x < PAGE_WIDTH; ++x)
                if (IsDark(Pixel(x, y)))
                {
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                }
        return {left, right};
    }
    int32_t CountPixels(uint32_t colour)
    {
        int32_t count = 0;
        for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
            for (int32_t x = 0; x < PAGE_WIDTH; ++x)
                count += Pixel(x, y) == colour;
        return count;
    }

    // A 7 x 5 red BM picture in a ZIP archive under the entry name, which
    // becomes the view's picture archive; the picture's own path.
    std::string OpenPictureArchive(const std::string& entry)
    {
        SURFACE source;
        EXPECT_EQ(source.Create(SURFACE_CONVERT_TO_DISPLAY, 7, 5), 1);
        source.FillRectRGB(0, 255, 0, 0, 0, 0, -1, -1);
        const std::filesystem::path path = m_Folder.Path() / "red.bm";
        EXPECT_EQ(source.SaveBitmapFile(0, path.string().c_str()), 1);
        ZIP_WRITER zip;
        // The entry may have another name than the loose file, which stays in the folder as
        // red.bm.
        zip.Add(entry, m_Folder.ReadFile("red.bm"));
        const auto archive = m_Folder.WriteFile("pictures.zip", zip.Build());
        EXPECT_EQ(m_Archive.Open(archive.string().c_str()), 1);
        m_View->m_PictureArchive = &m_Archive;
        return path.string();
    }

    TEMP_FOLDER m_Folder;
    ARCHIVE_FILE m_Archive;
};

TEST_F(HTML_READER_TEST, TagsWordsAndEntitiesGiveTheirElements)
{
    // Blanks at the start vanish, yet one after a br tag stays. A center tag opens with a
    // paragraph break if something precedes it and sets alignment 3; its closing tag breaks again
    // and returns to 1. A lone p tag leaves nothing but, at most, the final break that Join
    // removes.
    const struct
    {
        const char* html;
        const char* shown;
    } cases[] = {
        {"one two", "one _ two"},
        {"   lead", "lead"},
        {"a<br> b", "a | _ b"},
        {"a</p> <br> b", "a | _ | b"},
        {"x<center>y</center>z", "x | A3 y | A1 z"},
        {"<center>y</center>", "A3 y | A1"},
        {"a<hr>b", "a - b"},
        {"<h1>T</h1>x", "A7 T A7 x"},
        {"<head><title>gone</title></head>kept", "kept"},
        {"<script>var a = 1;</script>kept", "kept"},
        {"x<a name=top></a>y", "x | #top y"},
        {"&nbsp;", " "},
        {"&reg;", "\xAE"},
        // The escapes give their characters, so text with them reads whole.
        {"AT&amp;T &lt;&gt;&quot;", "AT & T _ < > \""},
        {"<unknown>a</unknown>b", "a b"},
        {"<p>", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.html);
        Html(c.html);
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(HTML_READER_TEST, ClosingTagsRestoreTheFontOfTheirOpeningTag)
{
    // The comment splits the word, which gives two runs without a blank between them.
    Html("<b>w<!-- note -->w</b> w");
    ASSERT_EQ(Shown(), "w w _ w");
    EXPECT_TRUE(RunAt(0).GetFont()->m_Bold);
    // Consecutive elements share one font until a tag changes it.
    EXPECT_EQ(RunAt(0).GetFont(), RunAt(1).GetFont());
    EXPECT_FALSE(RunAt(3).GetFont()->m_Bold);
    EXPECT_GT(RunAt(0).m_Width, RunAt(3).m_Width);

    // A named anchor does not save the font, so its closing tag restores the
    // one from before the "b".
    Html("<b>x<a name=n>y</a>z</b>w");
    ASSERT_EQ(Shown(), "x | #n y z w");
    EXPECT_TRUE(RunAt(3).GetFont()->m_Bold);
    EXPECT_FALSE(RunAt(4).GetFont()->m_Bold);
    EXPECT_FALSE(RunAt(5).GetFont()->m_Bold);

    // Thousands of unclosed tags: the stacks stay bounded and closing tags
    // still pair with the innermost ones.
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += "<u>";
    Html(deep + "<b>x</b>y");
    ASSERT_EQ(Shown(), "x y");
    EXPECT_TRUE(RunAt(0).GetFont()->m_Bold);
    EXPECT_FALSE(RunAt(1).GetFont()->m_Bold);
    // None of the u tags was closed, so y is still underlined.
    EXPECT_TRUE(RunAt(1).GetFont()->m_Underline);
}

TEST_F(HTML_READER_TEST, LinksCarryTheirTargetAndAnchorsAreFoundWithoutCase)
{
    Html("<a href=Next%20Page.html>go there</a> x<br><a name=Top></a>end");
    ASSERT_EQ(Shown(), "go _ there _ x | #top end");
    // The blank between the two words belongs to the link as well; the one after it, element 3,
    // does not.
    for (size_t index : {0u, 1u, 2u})
        EXPECT_EQ(m_View->m_Elements[index]->GetLinkTarget(), "next page.html");
    EXPECT_EQ(RunAt(0).GetFont()->m_Colour, RGB(0, 0, 255));
    EXPECT_TRUE(RunAt(0).GetFont()->m_Underline);
    EXPECT_TRUE(m_View->m_Elements[3]->GetLinkTarget().empty());
    // The anchor's name arrives lower-cased; the original spelling finds it.
    EXPECT_GE(m_View->FindAnchorLine("Top"), 0);
}

TEST_F(HTML_READER_TEST, UrlDecodeReadsHexPairsOfEitherCase)
{
    // A missing or invalid hex digit counts as 0: %4 reads as 0x40, which is @, and %2 as 0x20, a
    // blank. In 100% and a%zzb the pair comes to 0 and vanishes.
    const struct
    {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a%20b", "a b"}, {"%41%4a%4A", "AJJ"}, {"plain", "plain"}, {"%4", "@"},
        // A pair that gives 0 is dropped: names never end early.
        {"100%", "100"}, {"a%zzb", "ab"}, {"%2", " "}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.text), c.decoded) << c.text;
    // Every byte but 0 comes back from its encoding, and the encoding holds
    // nothing that could end a quoted value or be taken for markup.
    std::string bytes;
    // Starts at 1 because a zero byte would be dropped on decoding.
    for (int byte = 1; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    const std::string encoded = UrlEncode(bytes);
    EXPECT_EQ(UrlDecode(encoded), bytes);
    EXPECT_EQ(encoded.find_first_of("\"'<>&\n\r\t"), std::string::npos) << encoded;
    EXPECT_EQ(UrlEncode("Mr Brown"), "Mr Brown");
    EXPECT_EQ(HtmlAlignmentToElement(0), HT_ALIGN_LEFT);
    EXPECT_EQ(HtmlAlignmentToElement(1), HT_ALIGN_RIGHT);
    EXPECT_EQ(HtmlAlignmentToElement(2), HT_ALIGN_CENTRE);
    EXPECT_EQ(HtmlAlignmentToElement(9), HT_ALIGN_LEFT);
}

TEST_F(HTML_READER_TEST, WithoutARenderSurfaceTheDocumentStaysEmpty)
{
    // Fills the view first, so the emptiness checked later comes from the reading without a
    // surface.
    Html("<b>words</b>");
    ASSERT_FALSE(m_View->m_Elements.empty());
    m_View->SetRenderSurface(nullptr, false);
    Html("<body bgcolor=red>words");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(m_View->m_BackgroundColour, 0xFFFFFFu);
    ReadHtml(m_View.Get(), nullptr);
    EXPECT_EQ(Shown(), "");
}

TEST_F(HTML_READER_TEST, TablesTakeTheirAttributes)
{
    // Colours pass inwards: the first row and its cells take the body's #102030 unless they name
    // their own, and the cell e takes the blue of its row. The width 99999999 is cut down to
    // HTML_MAX_TABLE_MEASURE.
    Html("<body bgcolor=#102030><table border=2 cellpadding=3 cellspacing=4 bordercolor=#ff0000 rules=rows>"
         "<tr><td width=50%>a</td><td width=*>b</td><td width=120 valign=top bgcolor=#00ff00>c</td></tr>"
         "<tr bgcolor=blue><td style='background:#0000ff'>d</td><td width=99999999>e</td></tr></table>");
    ASSERT_EQ(Shown(), "T");
    HYPERTEXT_TABLE& table = TableAt(0);
    EXPECT_EQ(table.m_Border, 2);
    EXPECT_EQ(table.m_CellPadding, 3);
    EXPECT_EQ(table.m_CellSpacing, 4);
    EXPECT_EQ(table.m_BorderColour, RGB(255, 0, 0));
    EXPECT_EQ(table.m_Rules, 1);
    ASSERT_EQ(table.m_Rows.size(), 2u);
    const auto& first = table.m_Rows[0]->m_Cells;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(table.m_Rows[0]->m_BackgroundColour, RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(first[0]->m_WidthKind, HT_WIDTH_PERCENT);
    EXPECT_EQ(first[0]->m_WidthValue, 50);
    EXPECT_EQ(first[1]->m_WidthKind, HT_WIDTH_RELATIVE);
    EXPECT_EQ(first[2]->m_WidthKind, HT_WIDTH_PIXELS);
    EXPECT_EQ(first[2]->m_WidthValue, 120);
    EXPECT_EQ(first[2]->m_VerticalAlignment, HT_VALIGN_TOP);
    EXPECT_EQ(first[2]->m_BackgroundColour, RGB(0, 255, 0));
    EXPECT_EQ(first[0]->m_BackgroundColour, RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(Join(Describe(first[2]->m_Elements)), "c");
    const auto& second = table.m_Rows[1]->m_Cells;
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]->m_BackgroundColour, RGB(0, 0, 255));
    EXPECT_EQ(second[1]->m_BackgroundColour, RGB(0, 0, 255));
    EXPECT_EQ(second[1]->m_WidthValue, HTML_MAX_TABLE_MEASURE);
    // The table stands directly in the view, so the view is both root and parent of its cells.
    for (const auto& cell : first)
    {
        EXPECT_EQ(cell->m_RootView, m_View.Get());
        EXPECT_EQ(cell->m_ParentDocument, m_View.Get());
    }

    // The rules add up: rows is 1, cols is 2 and all is 3. An unknown word, or no rules at all,
    // counts as all. A negative border becomes 0, and border:none in the style outweighs the
    // attribute's 3.
    const struct
    {
        const char* attributes;
        int32_t rules;
        int32_t border;
    } kinds[] = {
        {"rules=all border=1", 3, 1}, {"rules=cols border=1", 2, 1}, {"rules=none border=1", 0, 1},
        {"rules=odd border=-5", 3, 0}, {"border=3 style='color:red;border:none'", 3, 0},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.attributes);
        Html(std::string("<table ") + kind.attributes + "></table>");
        ASSERT_EQ(Shown(), "T");
        EXPECT_EQ(TableAt(0).m_Rules, kind.rules);
        EXPECT_EQ(TableAt(0).m_Border, kind.border);
    }
}

TEST_F(HTML_READER_TEST, TextOutsideCellsIsDroppedAndCellsLoseTrailingBreaks)
{
    Html("<table>caption<tr>row text<td>in<br> </td>between<td href=Go>x</td></tr></table>after");
    ASSERT_EQ(Shown(), "T after");
    const auto& cells = TableAt(0).m_Rows.at(0)->m_Cells;
    ASSERT_EQ(cells.size(), 2u);
    // The break and the blank behind it are both removed by the reader; Join alone would take off
    // just one break.
    EXPECT_EQ(Join(Describe(cells[0]->m_Elements)), "in");
    // A href on the cell links the cell as a whole, and its content reports the same lower-cased
    // target.
    EXPECT_EQ(cells[1]->GetDocumentLink().m_Text, "go");
    EXPECT_EQ(cells[1]->m_Elements.at(0)->GetLinkTarget(), "go");

    // A cell before any row makes no cell; its text follows the table.
    Html("<table><td>x</td></table>");
    EXPECT_EQ(Shown(), "T x");
    EXPECT_TRUE(TableAt(0).m_Rows.empty());

    // Style sheets give cells their background; a later sheet merges in.
    Html("<style>td { background: #0000ff }</style><style>.hot { background: red }</style>"
         "<table><tr><td>x</td><td class=hot>y</td></tr></table>");
    // Both sheets apply at once: the td rule colours the first cell, and the class rule wins over
    // it in the second.
    EXPECT_EQ(TableAt(0).m_Rows.at(0)->m_Cells.at(0)->m_BackgroundColour, RGB(0, 0, 255));
    EXPECT_EQ(TableAt(0).m_Rows.at(0)->m_Cells.at(1)->m_BackgroundColour, RGB(255, 0, 0));

    // A cell's own alignment opens its list; the next cell starts from the
    // alignment around the table again.
    Html("<table><tr><td align=center>x</td><td>y</td></tr></table>z");
    const auto& aligned = TableAt(0).m_Rows.at(0)->m_Cells;
    ASSERT_EQ(aligned.size(), 2u);
    const std::vector<std::string> first = Describe(aligned[0]->m_Elements);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0] + " " + first[1], "A3 x");
    // The closing tag restores the alignment around the table.
    EXPECT_EQ(first.back(), "A1");
    // The centring is carried by the alignment element in the list, not by the cell's own default.
    EXPECT_EQ(aligned[0]->m_DefaultAlignment, 0);
    EXPECT_EQ(Join(Describe(aligned[1]->m_Elements)), "y");
}

TEST_F(HTML_READER_TEST, NestedTablesStopAtTheShownDepthAndKeepTheirParents)
{
    Html("<table><tr><td><table><tr><td>a</td></tr></table></td><td>b</td></tr></table>");
    ASSERT_EQ(Shown(), "T");
    const auto& outer = TableAt(0).m_Rows.at(0)->m_Cells;
    ASSERT_EQ(outer.size(), 2u);
    ASSERT_EQ(Join(Describe(outer[0]->m_Elements)), "T");
    const auto& inner = static_cast<HYPERTEXT_TABLE&>(*outer[0]->m_Elements[0]);
    EXPECT_EQ(inner.m_ParentDocument, outer[0].get());
    // A cell's parent is the document around its table: for the inner cell that is the outer cell,
    // not the inner table.
    EXPECT_EQ(inner.m_Rows.at(0)->m_Cells.at(0)->m_ParentDocument, outer[0].get());
    // The cell after the inner table belongs to the view again.
    EXPECT_EQ(outer[1]->m_ParentDocument, m_View.Get());
    EXPECT_EQ(Join(Describe(outer[1]->m_Elements)), "b");

    // Opens five levels too many. The surplus tables are not made, and their text ends up in the
    // cell of the deepest table allowed.
    std::string deep;
    for (int32_t level = 0; level < HYPERTEXT_MAX_TABLE_DEPTH + 5; ++level)
        deep += "<table><tr><td>";
    Html(deep + "deep</td></tr></table>");
    int32_t depth = 0;
    // Goes down through the first cell of each table; the pointer moves from list to list until
    // one does not begin with a table.
    const HYPERTEXT_ELEMENT_LIST* list = &m_View->m_Elements;
    while (!list->empty() && list->front()->GetType() == HT_TABLE)
    {
        const auto& table = static_cast<const HYPERTEXT_TABLE&>(*list->front());
        ASSERT_FALSE(table.IsTooDeep());
        list = &table.m_Rows.at(0)->m_Cells.at(0)->m_Elements;
        ++depth;
    }
    EXPECT_EQ(depth, HYPERTEXT_MAX_TABLE_DEPTH);
    EXPECT_EQ(Join(Describe(*list)), "deep");
}

TEST_F(HTML_READER_TEST, PicturesComeFromTheArchiveSharedAndScaled)
{
    OpenPictureArchive("Red.bm");
    // One given side scales the other by the picture's own 7 x 5: height 10 gives 7 * 10 / 5 = 14.
    // Two given sides are taken as they are. The 2925 comes from the clamped width, as 100000
    // would give 71428; a negative width makes both sides 0.
    const struct
    {
        const char* attributes;
        int32_t width;
        int32_t height;
    } sizes[] = {
        {"", 7, 5},
        {"width=3", 3, 2}, // 5 * 3 / 7 truncated
        {"height=10", 14, 10},
        {"width=4 height=9", 4, 9},
        {"width=100000", HTML_MAX_PICTURE_SIZE, 2925}, // clamped, then scaled
        {"width=-3", 0, 0},
    };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.attributes);
        // The name arrives lower-cased and still finds the entry "Red.bm".
        Html(std::string("<img src=RED.BM ") + size.attributes + ">");
        ASSERT_EQ(Shown(), "P");
        const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*m_View->m_Elements[0]);
        EXPECT_EQ(picture.m_Width, size.width);
        EXPECT_EQ(picture.m_Height, size.height);
    }

    Html("<img src=red.bm> <img src=RED.bm><table><tr><td><img src=red.bm></td></tr></table>");
    ASSERT_EQ(Shown(), "P _ P T");
    // Addresses are compared: all three pictures must share one data object, in spite of the
    // different spelling and the table cell.
    const HYPERTEXT_DIB* data = static_cast<const HYPERTEXT_PICTURE&>(*m_View->m_Elements[0]).GetDib();
    EXPECT_EQ(static_cast<const HYPERTEXT_PICTURE&>(*m_View->m_Elements[2]).GetDib(), data);
    const auto& cell = *TableAt(3).m_Rows.at(0)->m_Cells.at(0);
    EXPECT_EQ(static_cast<const HYPERTEXT_PICTURE&>(*cell.m_Elements.at(0)).GetDib(), data);

    Html("a<img src=missing.bm>b<img>");
    EXPECT_EQ(Shown(), "a b");
}

TEST_F(HTML_READER_TEST, PictureNamesThatLeaveTheDataFoldersOnlyReachTheArchive)
{
    // The entry has another name than the loose red.bm, so a P in the first two checks would mean
    // that the loose file was opened.
    const std::string path = OpenPictureArchive("other.bm");
    // The file exists, but an absolute name is not opened, and the archive
    // has no entry of its bare name.
    Html("<img src=" + path + ">");
    EXPECT_EQ(Shown(), "");
    Html("<img src=../../red.bm>");
    EXPECT_EQ(Shown(), "");
    // The archive's bare-name entry is still found.
    Html("<img src=/somewhere/other.bm><img src=..%2fother.bm>");
    // In the second name %2f is decoded to a slash before the folder part is cut off, leaving
    // other.bm.
    EXPECT_EQ(Shown(), "P P");
}

TEST_F(HTML_READER_TEST, TheImageLoaderIsAskedFirstForSafeNamesOnly)
{
    g_LoaderNames.clear();
    m_View->m_ImageLoader = LoadTestPicture;
    // The loader gets the decoded name of the first picture. The absolute name and the one that
    // climbs above its folder are not passed to it and leave no element.
    Html("<img src=art/pic%20one.tga height=4><img src=/etc/pic.tga><img src=a/../../pic.tga>");
    ASSERT_EQ(Shown(), "P");
    const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*m_View->m_Elements[0]);
    // The loader's 4 x 2 picture is scaled by the given height: 4 * 4 / 2 = 8.
    EXPECT_EQ(picture.m_Width, 8);
    EXPECT_EQ(picture.m_Height, 4);
    EXPECT_EQ(g_LoaderNames, std::vector<std::string>{"art/pic one.tga"});
    m_View->m_ImageLoader = nullptr;
}

TEST_F(HTML_READER_TEST, ThePageShowsBoldCentredTablesAndLinkedPictures)
{
    Html("<b>wwww</b><br>wwww");
    m_View->Refresh(true);
    ASSERT_EQ(Shown(), "wwww | wwww");
    ASSERT_GE(m_View->m_Lines.size(), 2u);
    const HYPERTEXT_LINE& first = *m_View->m_Lines[0];
    const HYPERTEXT_LINE& second = *m_View->m_Lines[1];
    // Both lines hold the same text, so the wider ink shows that the first is drawn in bold.
    const auto bold = InkColumns(first.m_Top, first.m_Top + first.GetHeight());
    const auto plain = InkColumns(second.m_Top, second.m_Top + second.GetHeight());
    ASSERT_GE(bold.first, 0);
    ASSERT_GE(plain.first, 0);
    EXPECT_GT(bold.second - bold.first, plain.second - plain.first);

    Html("<center><h1>Hi</h1></center>");
    m_View->Refresh(true);
    // The free columns to the left of the ink and those to its right have to agree, give or take
    // 6.
    const auto heading = InkColumns(0, PAGE_HEIGHT);
    ASSERT_GE(heading.first, 0);
    // Within the glyphs' side bearings.
    EXPECT_NEAR(heading.first, PAGE_WIDTH - 1 - heading.second, 6);

    Html("<table border=2 bordercolor=#ff0000><tr><td bgcolor=#00ff00 width=100>x</td>"
         "<td bgcolor=#0000ff width=100>y</td></tr></table>");
    m_View->Refresh(true);
    // Pixels are 0xRRGGBB, while RGB puts red in the low byte. The limits are low since they have
    // to show that the colour appears, not how large the cells are.
    EXPECT_GT(CountPixels(0x00FF00), 100);
    EXPECT_GT(CountPixels(0x0000FF), 100);
    EXPECT_GT(CountPixels(0xFF0000), 20);

    OpenPictureArchive("red.bm");
    Html("<a href=next><img src=red.bm></a>");
    m_View->Refresh(true);
    ASSERT_EQ(Shown(), "P");
    EXPECT_EQ(m_View->m_Elements[0]->GetLinkTarget(), "next");
    int32_t reds = 0;
    int32_t redX = -1;
    int32_t redY = -1;
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < PAGE_WIDTH; ++x)
            if (Pixel(x, y) == 0xFF0000)
            {
                ++reds;
                redX = x;
                redY = y;
            }
    // 7 x 5 = 35: the whole picture is drawn, unscaled.
    EXPECT_EQ(reds, 35);
    // The scan leaves redX and redY at the last red pixel, the picture's bottom right corner, so
    // the link must reach to its very edge.
    const char* link = m_View->GetLinkAt(redX, redY);
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link, "next");
}
