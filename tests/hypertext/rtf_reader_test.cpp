// The RTF reader: texts by hand for each rule and each hostile input, and the
// writer's own output read back (words, breaks, alignments, fonts, pictures
// in both forms).
#include "tests/hypertext/hypertext_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/string_utils.h"
#include "hypertext/rtf_reader.h"
#include "hypertext/rtf_text.h"

namespace
{
// One font table entry 0 in a fixed-width face, and a colour table of black,
// red and green.
const std::string HEAD = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern\\fcharset0 courier new;}}"
                         "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}";

// The element list as words: runs as their text, a blank "_", a paragraph
// "|", an alignment "q" and its value, a picture "P".
std::vector<std::string> DescribeRtfElements(const HYPERTEXT_ELEMENT_LIST& elements)
{
    std::vector<std::string> out;
    for (const auto& element : elements)
    {
        switch (element->GetType())
        {
        case HT_TEXT_RUN:
            out.push_back(static_cast<const HYPERTEXT_TEXT_RUN&>(*element).m_Text);
            break;
        case HT_BREAK:
            out.push_back(static_cast<const HYPERTEXT_BREAK&>(*element).GetKind() == HT_BREAK_BLANK ? "_" : "|");
            break;
        case HT_ALIGNMENT:
            out.push_back("q" + std::to_string(static_cast<const HYPERTEXT_ALIGNMENT&>(*element).m_Value));
            break;
        case HT_PICTURE:
            out.push_back("P");
            break;
        default:
            out.push_back("?");
            break;
        }
    }
    return out;
}

// A pixel of a picture's data as 0x00RRGGBB (bottom-up rows of 24 bits).
uint32_t DibPixel(const HYPERTEXT_PICTURE& picture, int32_t x, int32_t y)
{
    HYPERTEXT_DIB* data = picture.GetDib();
    if (!data || !data->GetDib())
        return 0xFFFFFFFFu;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data->GetDib()));
    const int32_t rowBytes = (header->biWidth * 3 + 3) / 4 * 4;
    const int32_t row = header->biHeight > 0 ? header->biHeight - 1 - y : y;
    const uint8_t* pixel = reinterpret_cast<const uint8_t*>(header + 1) + row * rowBytes + x * 3;
    const uint32_t value = (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
    GlobalUnlock(data->GetDib());
    return value;
}
} // namespace

class RTF_READER_TEST : public HYPERTEXT_TEST
{
protected:
    void TearDown() override
    {
        g_HypertextPicturesAllowed = false;
        HYPERTEXT_TEST::TearDown();
    }
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> Read(const std::string& text)
    {
        auto list = ReadRtf(m_View.Get(), text.c_str());
        EXPECT_NE(list, nullptr) << text;
        return list ? std::move(list) : std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    }
    std::vector<std::string> Words(const std::string& text) { return DescribeRtfElements(*Read(text)); }
    static HYPERTEXT_FONT* FontOf(const HYPERTEXT_ELEMENT& element) { return GetHypertextElementFont(&element); }

    HYPERTEXT_REF<HYPERTEXT_FONT> Font(const char* face, int32_t size, COLORREF colour = 0, bool bold = false,
                                       bool italic = false, bool underline = false)
    {
        auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        font->m_FaceName = face;
        font->m_Size = size;
        font->m_Colour = colour;
        font->m_Bold = bold;
        font->m_Italic = italic;
        font->m_Underline = underline;
        return font;
    }
    // A picture of data width x height: left half red, right half blue, shown
    // at the given size.
    std::unique_ptr<HYPERTEXT_PICTURE> Picture(int32_t width, int32_t height, int32_t shownWidth,
                                               int32_t shownHeight)
    {
        SURFACE surface;
        EXPECT_EQ(surface.Create(SURFACE_CONVERT_TO_DISPLAY, width, height), 1);
        surface.FillRectRGB(0, 255, 0, 0, 0, 0, width / 2, height);
        surface.FillRectRGB(0, 0, 0, 255, width / 2, 0, width - width / 2, height);
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        EXPECT_TRUE(picture->LoadFromSurface(&surface, "picture"));
        picture->m_Width = shownWidth;
        picture->m_Height = shownHeight;
        return picture;
    }
    // The view holds the elements; their RTF in the picture mode.
    std::string Written(HYPERTEXT_ELEMENT_LIST elements, int32_t mode)
    {
        ClearView();
        m_View->m_Elements = std::move(elements);
        Number();
        return m_View->GetRtf(0, m_View->GetLength() - 1, mode);
    }
};

TEST(RTF_HEX_TEST, HexDecodeTakesPairsOfEitherCase)
{
    const struct
    {
        const char* text;
        size_t count;
        std::vector<uint8_t> bytes; // empty: null expected
    } CASES[] = {
        {"00ff7F", 6, {0x00, 0xFF, 0x7F}},
        {"AbCd", 4, {0xAB, 0xCD}},
        {"abcdef", 4, {0xAB, 0xCD}}, // only the count is read
        {"", 0, {}},
        {"abc", 3, {}},
        {"0g", 2, {}},
        {"a ", 2, {}},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<uint8_t[]> bytes = HexDecode(c.text, c.count);
        if (c.bytes.empty())
        {
            EXPECT_EQ(bytes, nullptr);
            continue;
        }
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + c.bytes.size()), c.bytes);
        EXPECT_EQ(bytes[c.bytes.size()], 0);
    }
    EXPECT_EQ(HexDecode(nullptr, 2), nullptr);
    // The writer's encoding comes back.
    const uint8_t data[] = {1, 0xA0, 0xFF};
    const std::unique_ptr<char[]> text = HexEncode(data, 3);
    ASSERT_NE(text, nullptr);
    const std::unique_ptr<uint8_t[]> back = HexDecode(text.get(), 6);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back.get(), back.get() + 3), std::vector<uint8_t>(data, data + 3));
}

TEST_F(RTF_READER_TEST, FontsColoursAndCharacterFormats)
{
    auto list = Read("{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 ms sans serif;}{\\f1\\froman\\fcharset2 Times}}"
                     "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs25 a\\b b \\b0"
                     "\\i\\ul\\cf1 c\\ulnone\\i0 \\f1\\fs0 d \\cf9 e\\pard f\\par}");
    ASSERT_EQ(DescribeRtfElements(*list), (std::vector<std::string>{"a", "b", "_", "c", "d", "_", "e", "f", "|"}));
    struct EXPECTED
    {
        const char* face;
        int32_t size;
        COLORREF colour;
        uint8_t bold, italic, underline;
    };
    const EXPECTED FONTS[] = {
        {"Ms Sans Serif", 12, 0, 0, 0, 0},        {"Ms Sans Serif", 12, 0, 1, 0, 0},
        {"Ms Sans Serif", 12, 0, 1, 0, 0},        {"Ms Sans Serif", 12, 0x0000FF, 0, 1, 1},
        {"Times", 10, 0x0000FF, 0, 0, 0},         {"Times", 10, 0x0000FF, 0, 0, 0},
        {"Times", 10, 0x0000FF, 0, 0, 0}, // "cf" past the end: the last entry
        {"Times", 10, 0, 0, 0, 0},                {"Times", 10, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(FONTS); ++i)
    {
        SCOPED_TRACE(i);
        const HYPERTEXT_FONT* font = FontOf(*(*list)[i]);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->m_FaceName, FONTS[i].face);
        EXPECT_EQ(font->m_Size, FONTS[i].size);
        EXPECT_EQ(font->m_Colour, FONTS[i].colour);
        EXPECT_EQ(font->m_Bold, FONTS[i].bold);
        EXPECT_EQ(font->m_Italic, FONTS[i].italic);
        EXPECT_EQ(font->m_Underline, FONTS[i].underline);
    }
    EXPECT_EQ(FontOf(*(*list)[0])->m_PitchAndFamily, HYPERTEXT_FF_SWISS);
    EXPECT_EQ(FontOf(*(*list)[0])->m_CharSet, 0);
    EXPECT_EQ(FontOf(*(*list)[4])->m_PitchAndFamily, HYPERTEXT_FF_ROMAN);
    EXPECT_EQ(FontOf(*(*list)[4])->m_CharSet, 2);
    // Measured in their fonts.
    const auto& run = static_cast<const HYPERTEXT_TEXT_RUN&>(*(*list)[0]);
    EXPECT_EQ(run.GetWidth(), m_View->MeasureText("a", *run.GetFont()));
    EXPECT_EQ(run.GetAscent(), m_View->GetFontAscent(*run.GetFont()));
    const auto& blank = static_cast<const HYPERTEXT_BREAK&>(*(*list)[2]);
    EXPECT_EQ(blank.GetWidth(), m_View->MeasureText(" ", *blank.GetFont()));
    EXPECT_GT(blank.GetHeight(), 0);
}

TEST_F(RTF_READER_TEST, TextRules)
{
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> words;
    } CASES[] = {
        {"empty", "", {}},
        {"outside the body", "plain words", {}},
        {"escape then blank", HEAD + "ab\\'41 cd}", {"abA", "_", "cd"}},
        {"escaped blank stays in the word", HEAD + "a\\'20b}", {"a b"}},
        {"zero byte and bad digits", HEAD + "a\\'00b\\'zzc}", {"abc"}},
        {"escape cut by the end", HEAD + "a\\'4", {"a"}},
        {"backslash at the end", HEAD + "a\\", {"a"}},
        {"escaped braces", HEAD + "a\\{b\\}c\\\\d}", {"a{b}c\\d"}},
        {"tilde, underscore, hyphen", HEAD + "a\\~b\\_c\\-d}", {"a~b_cd"}},
        {"unlisted words", HEAD + "a\\line b\\tab c\\u8364?d\\Xe}", {"abc?dXe"}},
        {"tabs and line ends", HEAD + "a\tb\r\nc}", {"abc"}},
        {"quotes", HEAD + "\\lquote x\\rquote}", {"'x'"}},
        {"paragraphs and alignments", HEAD + "\\ql a\\par\\qr b\\par\\qc c\\qj d}",
         {"q1", "a", "|", "q2", "b", "|", "q3", "cd"}},
        {"starred and style groups", HEAD + "a{\\*\\generator x y}{\\stylesheet{\\s1 z;}}b}", {"ab"}},
        {"unknown group keeps its text", HEAD + "a{\\foo b}c}", {"abc"}},
        {"group end ends the run", HEAD + "a{\\b b}c}", {"a", "b", "c"}},
        // Text in an unknown font is dropped to the group's end, unless the
        // table has a font 0 to fall back on.
        {"unknown font", "{\\rtf1{\\fonttbl{\\f1 Arial;}}\\f1 a {\\f5 b c\\par} d}", {"a", "_", "_", "d"}},
        {"unknown font, font 0 known", HEAD + "a {\\f5 b}}", {"a", "_", "b"}},
        {"skipped words in groups say nothing", HEAD + "a{\\*\\x\\par\\qc}b}", {"ab"}},
        {"pictures not allowed", HEAD + "a {\\pict\\wmetafile8\\picw10 0102} b  c}", {"a", "_", "b", "_", "_", "c"}},
        {"binary data is skipped", HEAD + "a\\bin4 {\\}xb}", {"ab"}},
        {"binary count past the end", HEAD + "a\\bin99999999 }", {"a"}},
        {"huge numbers", HEAD + "\\fs99999999999999999999 a\\cf-99999999999999 b\\f-2147483649 c}", {"ab", "c"}},
        {"unbalanced closing", HEAD + "a}}} b", {"a"}},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words(c.text), c.words);
    }
    EXPECT_EQ(ReadRtf(nullptr, "{\\rtf1 a}"), nullptr);
    EXPECT_EQ(ReadRtf(m_View.Get(), nullptr), nullptr);
}

TEST_F(RTF_READER_TEST, TablesAndSizes)
{
    // A colour table that starts with ';' has black as entry 0; "cf" past the
    // end takes the last entry, a negative number the first.
    auto colours = Read("{\\rtf1{\\fonttbl{\\f0 a;}}{\\colortbl;\\red1\\green2\\blue3;}\\cf3 x \\cf-1 y}");
    ASSERT_EQ(DescribeRtfElements(*colours), (std::vector<std::string>{"x", "_", "y"}));
    EXPECT_EQ(FontOf(*(*colours)[0])->m_Colour, RGB(1, 2, 3));
    EXPECT_EQ(FontOf(*(*colours)[2])->m_Colour, 0u);
    // Sizes: half the number, 10 for 0, limited for absurd ones.
    const struct
    {
        const char* word;
        int32_t size;
    } SIZES[] = {{"\\fs25", 12}, {"\\fs0", 10}, {"\\fs1", 10}, {"\\fs-40", 10}, {"\\fs48", 24}, {"\\fs9999999", 1638}};
    for (const auto& c : SIZES)
    {
        auto list = Read(HEAD + c.word + " x}");
        ASSERT_EQ(list->size(), 1u) << c.word;
        EXPECT_EQ(FontOf(*(*list)[0])->m_Size, c.size) << c.word;
    }
    // A font name without ';' ends at the brace, which closes its group; a
    // name of several words is capitalised word by word.
    auto names = Read("{\\rtf1{\\fonttbl{\\f0 courier NEW}{\\f1\\fnil Arial;}}\\f0 a\\f1 b}");
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ(FontOf(*(*names)[0])->m_FaceName, "Courier New");
    EXPECT_EQ(FontOf(*(*names)[1])->m_FaceName, "Arial");
    EXPECT_EQ(FontOf(*(*names)[1])->m_PitchAndFamily, 0);
    // The first entry of a number wins.
    auto twice = Read("{\\rtf1{\\fonttbl{\\f0 First;}{\\f0 Second;}}x}");
    ASSERT_EQ(twice->size(), 1u);
    EXPECT_EQ(FontOf(*(*twice)[0])->m_FaceName, "First");
}

TEST_F(RTF_READER_TEST, TextWithoutAFontTableTakesTheViewsFace)
{
    // Other programs may leave the table out: the text still comes, in the
    // face of the view's insertion format and the group's attributes.
    auto list = Read("{\\rtf1 hello {\\b world}\\par}");
    ASSERT_EQ(DescribeRtfElements(*list), (std::vector<std::string>{"hello", "_", "world", "|"}));
    EXPECT_EQ(FontOf(*(*list)[0])->m_FaceName, "Courier New");
    EXPECT_EQ(FontOf(*(*list)[2])->m_Bold, 1);
    EXPECT_EQ((*list)[0]->GetWidth(), 5 * W);
    // A view without one reads in the default face.
    HYPERTEXT_VIEW bare;
    auto plain = ReadRtf(&bare, "{\\rtf1 x}");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(FontOf(*(*plain)[0])->m_FaceName, "Arial");
}

TEST_F(RTF_READER_TEST, DeepNestingIsBounded)
{
    std::string text = HEAD + "a ";
    for (int i = 0; i < 100000; ++i)
        text += i == 50000 ? "{\\b " : "{";
    text += "b";
    for (int i = 0; i < 100000; ++i)
        text += "}";
    text += " c}";
    auto list = Read(text);
    ASSERT_EQ(DescribeRtfElements(*list), (std::vector<std::string>{"a", "_", "b", "_", "c"}));
    EXPECT_EQ(FontOf(*(*list)[2])->m_Bold, 1);
    EXPECT_EQ(FontOf(*(*list)[4])->m_Bold, 0);
}

TEST_F(RTF_READER_TEST, SetTextAndDropTextReadRtf)
{
    m_View->SetText((HEAD + "one \\b two\\par}").c_str(), HT_FORMAT_DETECT, true);
    EXPECT_EQ(DescribeElements(m_View->m_Elements), (std::vector<std::string>{"one", "_", "two", "|"}));
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1), "one two\r\n");
    // Nothing readable leaves the document empty (the layout closes it).
    m_View->SetText("{\\rtf1{\\*\\x y}}", HT_FORMAT_RTF, true);
    EXPECT_EQ(DescribeElements(m_View->m_Elements), (std::vector<std::string>{"|"}));

    Show("ab cd");
    const int32_t length = m_View->GetLength();
    EXPECT_EQ(m_View->DropText((HEAD + "XY\\b Z}").c_str(), m_View->m_LeftMargin + W / 4, H / 2, HT_FORMAT_DETECT),
              3);
    EXPECT_EQ(m_View->GetLength(), length + 3);
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1).substr(0, 5), "aXYZb");
    EXPECT_EQ(m_View->DropText("{\\rtf1}", 5, 5, HT_FORMAT_RTF), 0);
}

TEST_F(RTF_READER_TEST, WrittenDocumentsReadBack)
{
    auto boldArial = Font("Arial", 0, 0, true);
    auto red = Font("courier new", 14, RGB(255, 0, 0), false, true, true);
    auto sans = Font("MS Sans Serif", 8, RGB(0, 0, 255));
    HYPERTEXT_ELEMENT_LIST elements;
    elements.push_back(Run("first", boldArial.Get()));
    elements.push_back(Break(HT_BREAK_BLANK, boldArial.Get()));
    elements.push_back(Run("a\\b{c}", red.Get()));
    elements.push_back(Break(HT_BREAK_PARAGRAPH, red.Get()));
    auto centre = std::make_unique<HYPERTEXT_ALIGNMENT>();
    centre->m_Value = HT_ALIGN_CENTRE;
    elements.push_back(std::move(centre));
    elements.push_back(Run("third", sans.Get()));
    elements.push_back(Break(HT_BREAK_PARAGRAPH, sans.Get()));
    auto right = std::make_unique<HYPERTEXT_ALIGNMENT>();
    right->m_Value = HT_ALIGN_RIGHT;
    elements.push_back(std::move(right));
    elements.push_back(Run("last", boldArial.Get()));
    const std::string rtf = Written(std::move(elements), 1);
    ASSERT_FALSE(rtf.empty());

    auto list = Read(rtf);
    ASSERT_EQ(DescribeRtfElements(*list),
              (std::vector<std::string>{"first", "_", "a\\b{c}", "|", "q3", "third", "|", "q2", "last"}));
    const struct
    {
        size_t index;
        const char* face;
        int32_t size;
        COLORREF colour;
        uint8_t bold, italic, underline;
    } FONTS[] = {
        {0, "Arial", 10, 0, 1, 0, 0},
        {2, "Courier New", 14, RGB(255, 0, 0), 0, 1, 1},
        {3, "Courier New", 14, RGB(255, 0, 0), 0, 1, 1},
        {5, "Ms Sans Serif", 8, RGB(0, 0, 255), 0, 0, 0},
        {8, "Arial", 10, 0, 1, 0, 0},
    };
    for (const auto& f : FONTS)
    {
        SCOPED_TRACE(f.index);
        const HYPERTEXT_FONT* font = FontOf(*(*list)[f.index]);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->m_FaceName, f.face);
        EXPECT_EQ(font->m_Size, f.size);
        EXPECT_EQ(font->m_Colour, f.colour);
        EXPECT_EQ(font->m_Bold, f.bold);
        EXPECT_EQ(font->m_Italic, f.italic);
        EXPECT_EQ(font->m_Underline, f.underline);
    }

    // Read into the view and written again, the text settles at once (face
    // names once capitalised stay so).
    m_View->SetText(rtf.c_str(), HT_FORMAT_RTF, true);
    const std::string again = m_View->GetRtf(0, m_View->GetLength() - 1, 1);
    m_View->SetText(again.c_str(), HT_FORMAT_RTF, true);
    EXPECT_EQ(m_View->GetRtf(0, m_View->GetLength() - 1, 1), again);
    EXPECT_NE(again.find("Ms Sans Serif;"), std::string::npos);
}

TEST_F(RTF_READER_TEST, PicturesReadBackInBothForms)
{
    g_HypertextPicturesAllowed = true;
    // The compact form keeps the data and the displayed size.
    {
        HYPERTEXT_ELEMENT_LIST elements;
        elements.push_back(Run("x"));
        elements.push_back(Picture(40, 20, 64, 32));
        elements.push_back(Break(HT_BREAK_BLANK));
        elements.push_back(Run("y"));
        const std::string rtf = Written(std::move(elements), 1);
        auto list = Read(rtf);
        ASSERT_EQ(DescribeRtfElements(*list), (std::vector<std::string>{"x", "P", "_", "y"}));
        const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*(*list)[1]);
        EXPECT_EQ(picture.GetWidth(), 64);
        EXPECT_EQ(picture.GetHeight(), 32);
        ASSERT_NE(picture.GetDib(), nullptr);
        EXPECT_EQ(picture.GetDib()->GetWidth(), 40);
        EXPECT_EQ(picture.GetDib()->GetHeight(), 20);
        EXPECT_TRUE(NearColour(DibPixel(picture, 2, 10), 0xFF0000));
        EXPECT_TRUE(NearColour(DibPixel(picture, 37, 10), 0x0000FF));
    }
    // A metafile comes back at the size its goal sizes give, truncated.
    const struct
    {
        int32_t shown;
        int32_t read;
    } METAFILES[] = {{100, 99}, {96, 96}};
    for (const auto& m : METAFILES)
    {
        SCOPED_TRACE(m.shown);
        HYPERTEXT_ELEMENT_LIST elements;
        elements.push_back(Picture(20, 10, m.shown, m.shown / 2));
        const std::string rtf = Written(std::move(elements), 0);
        ASSERT_NE(rtf.find("\\wmetafile8"), std::string::npos);
        auto list = Read(rtf);
        ASSERT_EQ(DescribeRtfElements(*list), (std::vector<std::string>{"P"}));
        const auto& picture = static_cast<const HYPERTEXT_PICTURE&>(*(*list)[0]);
        EXPECT_EQ(picture.GetWidth(), m.read);
        EXPECT_TRUE(NearColour(DibPixel(picture, 2, 2), 0xFF0000));
        EXPECT_TRUE(NearColour(DibPixel(picture, m.read - 3, 2), 0x0000FF));
    }
}

TEST_F(RTF_READER_TEST, BrokenPicturesAreDroppedWithTheirBlank)
{
    g_HypertextPicturesAllowed = true;
    HYPERTEXT_ELEMENT_LIST elements;
    elements.push_back(Picture(8, 8, 8, 8));
    const std::string good = Written(std::move(elements), 1);
    const size_t open = good.find("{\\pict");
    const size_t data = good.find(' ', open) + 1;
    ASSERT_NE(open, std::string::npos);
    const std::string group = good.substr(open, good.rfind('}') - open);
    const std::string words = group.substr(0, data - open);
    const std::string text = group.substr(data - open, group.size() - 1 - (data - open));
    const int64_t length = std::strtoll(words.c_str() + words.find("\\uue") + 4, nullptr, 10);
    ASSERT_EQ(static_cast<int64_t>(text.size()), length);
    const std::string beforeZip = words.substr(0, words.find("\\zip"));
    auto wrap = [](const std::string& picture) { return HEAD + "a " + picture + " b}"; };
    // Taken as written, then spoilt in each way the reader must survive.
    EXPECT_EQ(Words(wrap(group)), (std::vector<std::string>{"a", "_", "P", "_", "b"}));
    const std::string CASES[] = {
        // The six-bit length runs past the text: what is there does not decode.
        words + text.substr(0, text.size() / 2),
        // An expanded size beyond the limit, one the data could never reach,
        // one too small.
        beforeZip + "\\zip2000000000 " + text + "}",
        beforeZip + "\\zip60000000 " + text + "}",
        beforeZip + "\\zip10 " + text + "}",
        // Garbage in place of the data.
        words + std::string(text.size(), '!') + "}",
        // Metafiles: hex that is not a metafile, odd hex, no size, a huge size.
        "{\\pict\\wmetafile8\\picw2540\\pich2540 0102030405}",
        "{\\pict\\wmetafile8\\picw2540\\pich2540 010}",
        "{\\pict\\wmetafile8 0100090000}",
        "{\\pict\\wmetafile8\\picw999999999\\pich999999999 0100090000}",
        // Kinds that give no picture.
        "{\\pict\\pngblip 89504e47}",
        "{\\pict\\wbitmap0\\picw2\\pich2 00000000}",
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.substr(0, 60));
        const auto result = Words(wrap(c));
        EXPECT_EQ(std::count(result.begin(), result.end(), "P"), 0);
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result.front(), "a");
    }
    // Counted six-bit text is taken whole even when it starts with a
    // backslash, so the group's brace still closes it.
    EXPECT_EQ(Words(wrap("{\\pict\\bm\\uue8 \\ABCDEFG}")), (std::vector<std::string>{"a", "_", "b"}));
    // Pictures not allowed: the same group is skipped with the next blank.
    g_HypertextPicturesAllowed = false;
    EXPECT_EQ(Words(wrap(group)), (std::vector<std::string>{"a", "_", "b"}));
}
