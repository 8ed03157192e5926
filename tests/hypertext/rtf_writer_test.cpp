// The RTF writer: the exact text of documents, format words only where the
// format changes, escapes, tables of cells, and pictures as metafiles and in
// the compact form, decoded again to check what was written.
#include "tests/hypertext/hypertext_fixture.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "hypertext/rtf_text.h"
#include "platform/gdi/metafile.h"

namespace
{
// Each expected text is built as HEADER, an optional font table, the colour table, then BODY and
// the content. The two constants hold the fixed parts on either side of the tables.
const std::string HEADER = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang4108";
const std::string BODY = "\\viewkind4\\uc1\\pard";

// The number after a control word in the text, or -1.
int64_t WordValue(const std::string& text, const std::string& word)
{
    // The first match counts, and it may be a mere prefix: "\\picw" would also hit "\\picwgoal". A
    // word that is there but has no digits after it gives 0, so -1 means absent.
    const size_t at = text.find(word);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(text.c_str() + at + word.size(), nullptr, 10);
}

// A pixel of any surface as 0x00RRGGBB, through its 24-bit DIB.
uint32_t SurfacePixel(SURFACE& surface, int32_t x, int32_t y)
{
    HGLOBAL dib = surface.CreateDib(true);
    // A real pixel has zero in its top byte, so this value can never equal an expected colour.
    if (!dib)
        return 0xFFFFFFFFu;
    const auto* base = static_cast<const uint8_t*>(GlobalLock(dib));
    // DIB rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and takes 32.
    // A width of 80 needs exactly 240.
    const int32_t rowBytes = (surface.m_Width * 3 + 3) / 4 * 4;
    // The pixels start right after the header, and y is not flipped, so row 0 is the first row
    // stored.
    const uint8_t* pixel = base + sizeof(BITMAPINFOHEADER) + y * rowBytes + x * 3;
    // A 24-bit DIB stores blue, green, red, so the bytes are put together in reverse.
    const uint32_t value = (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
    GlobalUnlock(dib);
    GlobalFree(dib);
    return value;
}
} // namespace

// The fixture builds documents from elements and reads back their RTF. Build replaces the view's
// content, Whole writes all of it, and Font, Alignment and Picture make the parts.
class RTF_WRITER_TEST : public HYPERTEXT_TEST
{
protected:
    void SetUp() override
    {
        HYPERTEXT_TEST::SetUp();
        // Every test starts on an emptied view; those that go through several documents call
        // ClearView again between them.
        ClearView();
    }
    HYPERTEXT_REF<HYPERTEXT_FONT> Font(const char* face, int32_t size, COLORREF colour = 0, bool bold = false,
                                       bool italic = false, bool underline = false)
    {
        // The tests hand runs the raw pointer from Get() and keep this reference in a local, so
        // the font outlives its use there. Family and character set stay at their defaults, which
        // the expected texts show as \fswiss and \fcharset1.
        auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        font->m_FaceName = face;
        // RTF counts font sizes in half points, so 12 is written as \fs24. Size 0 is written as
        // \fs20, the same as 10.
        font->m_Size = size;
        font->m_Colour = colour;
        font->m_Bold = bold;
        font->m_Italic = italic;
        font->m_Underline = underline;
        return font;
    }
    std::unique_ptr<HYPERTEXT_ALIGNMENT> Alignment(int32_t value)
    {
        auto element = std::make_unique<HYPERTEXT_ALIGNMENT>();
        element->m_Value = value;
        return element;
    }
    // A picture of data width x height, left half red and right half blue
    // under a green strip along the top quarter, shown at the given size.
    std::unique_ptr<HYPERTEXT_PICTURE> Picture(int32_t width, int32_t height, int32_t shownWidth,
                                               int32_t shownHeight)
    {
        SURFACE surface;
        EXPECT_EQ(surface.Create(SURFACE_CONVERT_TO_DISPLAY, width, height), 1);
        surface.FillRectRGB(0, 255, 0, 0, 0, 0, width / 2, height);
        // Taking the rest of the width, not another half, leaves no unpainted column when the
        // width is odd.
        surface.FillRectRGB(0, 0, 0, 255, width / 2, 0, width - width / 2, height);
        // The strip is painted last because it covers the top of both halves. For 40 x 20 it takes
        // rows 0 to 4, and below it red fills columns 0 to 19 and blue 20 to 39.
        surface.FillRectRGB(0, 0, 255, 0, 0, 0, width, height / 4);
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        EXPECT_TRUE(picture->LoadFromSurface(&surface, "picture"));
        // The shown size is independent of the data's size, so a test can tell which of the two
        // the writer used.
        picture->m_Width = shownWidth;
        picture->m_Height = shownHeight;
        return picture;
    }
    void Build(HYPERTEXT_ELEMENT_LIST elements)
    {
        m_View->m_Elements = std::move(elements);
        // Positions must be renumbered after the elements are replaced, since GetLength and GetRtf
        // work by position.
        Number();
    }
    // The last position is inclusive, hence the length less one. Mode 0 writes pictures as
    // metafiles, mode 1 in the compact form.
    std::string Whole(int32_t mode = 0) { return m_View->GetRtf(0, m_View->GetLength() - 1, mode); }
};

TEST_F(RTF_WRITER_TEST, TwoWordsGiveTheExactText)
{
    auto bold = Font("Arial", 0, 0, true);
    auto plain = Font("Arial", 0);
    Build(ElementList(Run("first", bold.Get()), Break(HT_BREAK_BLANK, bold.Get()), Run("second", plain.Get()),
                      Break(HT_BREAK_PARAGRAPH, plain.Get())));
    // The first run states font, size, colour and bold; italic and underline are off from the
    // start and go unmentioned. The second run differs in weight alone, so it gets just \b0. The
    // space after a control word ends that word, while the one after "first" is the blank element
    // itself.
    EXPECT_EQ(Whole(), HEADER + "{\\fonttbl{\\f0\\fswiss\\fcharset1 Arial;}}{\\colortbl\\red0\\green0\\blue0;}" + BODY +
                           "\\f0\\fs20\\cf0\\b first \\b0 second\\par\r\n}");
    // The same text through the selection and through plain text.
    m_View->m_HasSelection = 1;
    m_View->m_SelectionAnchor = 0;
    // The selection's end is exclusive, unlike the inclusive last position that GetRtf takes.
    m_View->m_SelectionEnd = m_View->GetLength();
    const auto selection = m_View->GetSelectionText(HT_FORMAT_RTF);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(std::string(selection.get()), Whole());
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1), "first second\r\n");
}

TEST_F(RTF_WRITER_TEST, RangesAndEscapes)
{
    auto font = Font("Arial", 12);
    // The first run takes positions 0 to 6, the blank 7 and "xyz" 8 to 10, so the length is 11.
    // Positions count characters of the text, not of its escaped form: 5 to 9 is "}d xy", written
    // as "\}d xy".
    Build(ElementList(Run("a\\b{c}d", font.Get()), Break(HT_BREAK_BLANK, font.Get()), Run("xyz", font.Get())));
    const std::string prefix = HEADER + "{\\fonttbl{\\f0\\fswiss\\fcharset1 Arial;}}{\\colortbl\\red0\\green0\\blue0;}" +
                               BODY + "\\f0\\fs24\\cf0 ";
    const struct
    {
        int32_t first, last;
        std::string body; // empty: no text at all
    } CASES[] = {
        {1, 1, "\\\\"},                           // one character, escaped
        {2, 2, "b"},                              // one character inside a word
        {0, 10, "a\\\\b\\{c\\}d xyz"},            // the whole document
        {5, 9, "\\}d xy"},                        // from inside one run into another
        {7, 7, " "},                              // the blank alone still takes its format words
        {3, 2, ""},                               // empty range
        {-1, 2, ""},                              // outside at either end
        {0, 11, ""},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        const std::string rtf = m_View->GetRtf(c.first, c.last, 0);
        // A range that leaves the document is refused outright, not cut to fit: 0 to 11 gives
        // nothing because the last position is 10.
        if (c.body.empty())
        {
            EXPECT_EQ(rtf, "");
            EXPECT_EQ(m_View->GetPlainText(c.first, c.last), "");
        }
        else
            EXPECT_EQ(rtf, prefix + c.body + "}");
    }
}

TEST_F(RTF_WRITER_TEST, FormatWordsOnlyWhereTheFormatChanges)
{
    auto arial = Font("Arial", 0);
    // A COLORREF keeps red in its low byte, so 0x0000FF is red. In the same way 0x123456 is listed
    // below as red 86, green 52, blue 18.
    auto red = Font("Arial", 0, 0x0000FF);
    // Times shares its colour with the run before it, so no \cf is expected there. Courier then
    // shares the size of Times, so \fs is left out.
    auto times = Font("Times New Roman", 14, 0x0000FF, false, true, true);
    times->m_PitchAndFamily = HYPERTEXT_FF_ROMAN;
    times->m_CharSet = 0;
    auto courier = Font("Courier New", 14, 0x00FF00, true);
    courier->m_PitchAndFamily = HYPERTEXT_FF_MODERN;
    // With no face there is no font entry to refer to. The run's size and weight are not written,
    // and "e" follows "d" under the format already in force.
    auto noFace = Font("", 30, 0x123456, true);
    auto sameFace = Font("Arial", 0, 0, false, false, false);
    sameFace->m_PitchAndFamily = HYPERTEXT_FF_SCRIPT; // the first font of a face is the listed one
    // The anchor alignment and the rule break leave no trace in the text. Neither do the
    // alignments reset the character format, so "g" needs no words after "f".
    Build(ElementList(Alignment(HT_ALIGN_CENTRE), Run("a", arial.Get()), Run("b", red.Get()),
                      Run("c", times.Get()), Run("d", courier.Get()), Run("e", noFace.Get()),
                      Run("f", sameFace.Get()), Alignment(HT_ALIGN_RIGHT), Alignment(HT_ALIGN_LEFT),
                      Alignment(HT_ALIGN_ANCHOR), Break(HT_BREAK_RULE, arial.Get()), Run("g", arial.Get())));
    EXPECT_EQ(Whole(), HEADER +
                           "{\\fonttbl{\\f0\\fswiss\\fcharset1 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}"
                           "{\\f2\\fmodern\\fcharset1 Courier New;}}"
                           // Black from the alignment comes first; the face-less run's colour is listed.
                           "{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green255\\blue0;"
                           "\\red86\\green52\\blue18;}" +
                           BODY +
                           "\\qc "
                           "\\f0\\fs20\\cf0 a"
                           "\\cf1 b"
                           "\\f1\\fs28\\i\\ul c"
                           "\\f2\\cf2\\b\\i0\\ulnone d"
                           "e"
                           "\\f0\\fs20\\cf0\\b0 f"
                           "\\qr \\ql "
                           "g}");
}

TEST_F(RTF_WRITER_TEST, FontTableFamiliesAndEscapedFaces)
{
    const struct
    {
        // The whole value is compared with the known families, and anything else falls back to
        // \fswiss, 0 included.
        int32_t family;
        const char* word;
    } CASES[] = {
        {HYPERTEXT_FF_ROMAN, "\\froman"},       {HYPERTEXT_FF_SWISS, "\\fswiss"},
        {HYPERTEXT_FF_MODERN, "\\fmodern"},     {HYPERTEXT_FF_SCRIPT, "\\fscript"},
        {HYPERTEXT_FF_DECORATIVE, "\\fdecor"},  {0x12, "\\fswiss"}, // pitch bits set: not an exact family
        {0, "\\fswiss"},
    };
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.family);
        ClearView();
        // A brace or backslash in a face name must be escaped like body text, or it would open or
        // close a group inside the font table.
        auto font = Font("Odd{Face}\\", 10);
        font->m_PitchAndFamily = c.family;
        Build(ElementList(Run("x", font.Get())));
        const std::string rtf = Whole();
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix and leaves the rest of the document open.
        EXPECT_EQ(rtf.rfind(HEADER + "{\\fonttbl{\\f0" + c.word + "\\fcharset1 Odd\\{Face\\}\\\\;}}{\\colortbl", 0), 0u)
            << rtf;
    }
    // A document of pictures and alignments only: no font table, black listed.
    ClearView();
    Build(ElementList(Alignment(HT_ALIGN_CENTRE)));
    EXPECT_EQ(Whole(), HEADER + "{\\colortbl\\red0\\green0\\blue0;}" + BODY + "\\qc }");
}

TEST_F(RTF_WRITER_TEST, TablesAreWrittenAsTheirCellsInOrder)
{
    auto table = std::make_unique<HYPERTEXT_TABLE>();
    table->m_View = m_View.Get();
    table->m_ParentDocument = m_View.Get();
    // The row has to exist before the loop, which adds its cells through GetLastRow.
    table->AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>());
    auto cellFont = Font("Cell Face", 11, 0x0000FF);
    for (const char* word : {"one", "two"})
    {
        auto cell = std::make_unique<HYPERTEXT_CELL>();
        cell->m_RootView = m_View.Get();
        cell->m_ParentDocument = m_View.Get();
        HYPERTEXT_ELEMENT_LIST contents = ElementList(Run(word, cellFont.Get()));
        cell->AppendElements(contents);
        table->GetLastRow()->AddCell(std::move(cell));
    }
    // The table takes no position of its own: "before" is 0 to 5, "one" 6 to 8, "two" 9 to 11 and
    // the paragraph 12.
    Build(ElementList(Run("before"), std::move(table), Break(HT_BREAK_PARAGRAPH), Run("after")));
    const std::string rtf = Whole();
    EXPECT_NE(rtf.find("{\\f1\\fswiss\\fcharset1 Cell Face;}"), std::string::npos) << rtf;
    // Nothing separates the cells, so their words run together as "onetwo". The paragraph returns
    // to the first font, which costs a new set of format words, and "after" then needs none.
    EXPECT_NE(rtf.find("\\f0\\fs20\\cf0 before\\f1\\fs22\\cf1 onetwo\\f0\\fs20\\cf0 \\par\r\nafter}"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(m_View->GetPlainText(0, m_View->GetLength() - 1), "beforeonetwo\r\nafter");
    // A range that starts inside a cell: the font table still covers the whole document.
    const std::string inside = m_View->GetRtf(7, 7, 0);
    EXPECT_NE(inside.find("Courier New;}{\\f1"), std::string::npos) << inside;
    EXPECT_NE(inside.find(BODY + "\\f1\\fs22\\cf1 n}"), std::string::npos) << inside;
}

TEST_F(RTF_WRITER_TEST, HexEncode)
{
    // The bytes check that leading zeros are kept (0x0F), that the high digit comes first (0x10)
    // and that letters are lower case (0xA5).
    const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
    const auto text = HexEncode(bytes, sizeof bytes);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "000fa5ff10");
    // Empty input gives null, not an empty string, so a caller has to test the pointer.
    EXPECT_EQ(HexEncode(bytes, 0), nullptr);
    EXPECT_EQ(HexEncode(nullptr, 3), nullptr);
}

TEST_F(RTF_WRITER_TEST, CompactPictureHoldsTheBitmapAndBothSizes)
{
    // Data of 128 x 64 shown at 64 x 32 makes the two sizes differ: \picw and \pich carry the
    // data's, \picwgoal and \pichgoal the shown one.
    Build(ElementList(Run("x"), Picture(128, 64, 64, 32), Run("y")));
    const std::string rtf = Whole(1);
    const size_t open = rtf.find("{\\pict\\bm\\picw128\\pich64\\picwgoal64\\pichgoal32\\uue");
    ASSERT_NE(open, std::string::npos) << rtf.substr(0, 300);
    const int64_t length = WordValue(rtf, "\\uue");
    const int64_t expanded = WordValue(rtf, "\\zip");
    ASSERT_GT(length, 0);
    ASSERT_GT(expanded, 0);
    // Four characters of six bits carry three bytes, so the text comes in whole groups of four.
    EXPECT_EQ(length % 4, 0);
    const size_t textStart = rtf.find(' ', open) + 1;
    // The six-bit text, then the group closes and the next word follows.
    ASSERT_EQ(rtf.substr(textStart + static_cast<size_t>(length)), "}y}");
    // These are 64 consecutive characters, one for each six-bit value. Braces lie outside the
    // range but the backslash is inside it, another reason why a reader must go by the count.
    for (size_t i = textStart; i < textStart + static_cast<size_t>(length); ++i)
        ASSERT_TRUE(rtf[i] >= ' ' && rtf[i] <= '_') << i;

    // Decoded, expanded and read as a BM, it is the picture at its own size.
    const std::unique_ptr<uint8_t, decltype(&std::free)> packed(
        DecodeSixBitText(rtf.c_str() + textStart, static_cast<size_t>(length)), &std::free);
    ASSERT_NE(packed, nullptr);
    // The size goes in as the room expected from \zip and comes back as the number of bytes
    // produced; the two must agree.
    size_t size = static_cast<size_t>(expanded);
    const std::unique_ptr<uint8_t, decltype(&std::free)> bm(
        UncompressBuffer(packed.get(), static_cast<size_t>(length) / 4 * 3, &size), &std::free);
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(size, static_cast<size_t>(expanded));
    MEMORY_STREAM stream(bm.get(), static_cast<int64_t>(size));
    SURFACE read;
    ASSERT_EQ(read.LoadBitmapFromStream(0, &stream, "image.bm"), 1);
    ASSERT_EQ(read.m_Width, 128);
    ASSERT_EQ(read.m_Height, 64);
    const struct
    {
        int32_t x, y;
        uint32_t colour;
    } PIXELS[] = {{10, 5, 0x00FF00}, {127, 15, 0x00FF00}, {10, 40, 0xFF0000}, {63, 63, 0xFF0000},
                  {64, 16, 0x0000FF}, {127, 63, 0x0000FF}};
    for (const auto& p : PIXELS)
        EXPECT_TRUE(NearColour(SurfacePixel(read, p.x, p.y), p.colour))
            << p.x << "," << p.y << ": " << std::hex << SurfacePixel(read, p.x, p.y);
}

TEST_F(RTF_WRITER_TEST, MetafilePictureGoalSizesAndPlayback)
{
    // Goal sizes in hundredths of a millimetre at the screen's 96 dpi, truncated.
    const struct
    {
        int32_t shownWidth, shownHeight;
        int64_t goalWidth, goalHeight;
    } CASES[] = {{100, 50, 2645, 1322}, {96, 48, 2540, 1270}, {1, 1, 26, 26}};
    // A pixel is 2540 / 96 hundredths of a millimetre. 100 pixels make 2645.8 and 1 makes 26.4,
    // written as 2645 and 26.
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.shownWidth);
        ClearView();
        Build(ElementList(Picture(40, 20, c.shownWidth, c.shownHeight)));
        const std::string rtf = Whole(0);
        const std::string opening = "{\\pict\\wmetafile8\\picw" + std::to_string(c.goalWidth) + "\\pich" +
                                    std::to_string(c.goalHeight) + "\\picwgoal" + std::to_string(c.goalWidth) +
                                    "\\pichgoal" + std::to_string(c.goalHeight) + " ";
        ASSERT_EQ(rtf.find(HEADER + "{\\colortbl\\red0\\green0\\blue0;}" + BODY + opening), 0u) << rtf.substr(0, 200);
        // One brace closes the picture's group and the other the document.
        ASSERT_EQ(rtf.substr(rtf.size() - 2), "}}");
    }

    // The hexadecimal text is a metafile that draws the picture onto its shown size.
    ClearView();
    Build(ElementList(Picture(40, 20, 80, 30)));
    const std::string rtf = Whole(0);
    const size_t start = rtf.find(' ', rtf.find("\\pichgoal")) + 1;
    // The two closing braces are not part of the hexadecimal text.
    const std::string hex = rtf.substr(start, rtf.size() - 2 - start);
    ASSERT_EQ(hex.size() % 2, 0u);
    std::vector<BYTE> bits(hex.size() / 2);
    for (size_t i = 0; i < bits.size(); ++i)
    {
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(hex[2 * i])) && !std::isupper(hex[2 * i]));
        bits[i] = static_cast<BYTE>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    const METAFILEPICT description{MM_ANISOTROPIC, 0, 0, nullptr};
    HENHMETAFILE metafile = SetWinMetaFileBits(static_cast<UINT>(bits.size()), bits.data(), nullptr, &description);
    ASSERT_NE(metafile, nullptr);
    SURFACE target;
    ASSERT_EQ(target.Create(SURFACE_CONVERT_TO_DISPLAY, 80, 30), 1);
    target.FillRectRGB(0, 0, 255, 0, 0, 0, 80, 30);
    HDC context = nullptr;
    ASSERT_TRUE(SUCCEEDED(target.m_Surface->GetDC(&context)));
    // PlayEnhMetaFile includes the right and bottom edges of its rectangle, so 79 and 29 cover 80
    // x 30 pixels.
    const RECT whole{0, 0, 79, 29};
    EXPECT_TRUE(PlayEnhMetaFile(context, metafile, &whole));
    // The context is given back before the pixels are read, since a DirectDraw surface stays
    // locked while its DC is out.
    target.m_Surface->ReleaseDC(context);
    DeleteEnhMetaFile(metafile);
    // Shown at 80 x 30: the strip covers the top 7 rows, the halves meet at 40.
    EXPECT_EQ(SurfacePixel(target, 2, 2), 0x00FF00u);
    EXPECT_EQ(SurfacePixel(target, 79, 5), 0x00FF00u);
    EXPECT_EQ(SurfacePixel(target, 2, 12), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(target, 38, 29), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(target, 42, 12), 0x0000FFu);
    EXPECT_EQ(SurfacePixel(target, 79, 29), 0x0000FFu);

    // Played as it stands, as another program reads it: the recorded
    // viewport puts the picture on its shown size, one unit a pixel.
    HMETAFILE plain = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
    ASSERT_NE(plain, nullptr);
    // Black wipes out the first playback, so the colours checked below can come only from the
    // second.
    target.FillRectRGB(0, 0, 0, 0, 0, 0, 80, 30);
    ASSERT_TRUE(SUCCEEDED(target.m_Surface->GetDC(&context)));
    EXPECT_TRUE(PlayMetaFile(context, plain));
    target.m_Surface->ReleaseDC(context);
    DeleteMetaFile(plain);
    EXPECT_EQ(SurfacePixel(target, 2, 2), 0x00FF00u);
    EXPECT_EQ(SurfacePixel(target, 2, 12), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(target, 79, 29), 0x0000FFu);
}

TEST_F(RTF_WRITER_TEST, PicturesThatCannotBeWrittenAreLeftOut)
{
    auto noData = std::make_unique<HYPERTEXT_PICTURE>();
    noData->m_Width = 10;
    noData->m_Height = 10;
    auto notShown = Picture(8, 8, 0, 8);
    // Data whose header claims more rows than the block holds.
    auto truncated = Picture(8, 8, 8, 8);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(truncated->GetDib()->GetDib()));
    ASSERT_NE(header, nullptr);
    // A row of 8 pixels takes 24 bytes, so 9000 rows would need 216000 where the block was made
    // for 192. The writer has to compare the header with the block's size before it reads the
    // rows.
    header->biHeight = 9000;
    GlobalUnlock(truncated->GetDib()->GetDib());
    // Data of another bit count.
    auto eightBit = Picture(8, 8, 8, 8);
    header = static_cast<BITMAPINFOHEADER*>(GlobalLock(eightBit->GetDib()->GetDib()));
    header->biBitCount = 8;
    GlobalUnlock(eightBit->GetDib()->GetDib());

    for (int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        // Both picture forms must refuse all four, and they answer with an empty string, not a
        // half-written group.
        for (const HYPERTEXT_PICTURE* picture : {noData.get(), notShown.get(), truncated.get(), eightBit.get()})
            EXPECT_EQ(m_View->WritePictureRtf(*picture, mode), "");
    }
    Build(ElementList(Run("a"), std::move(noData), std::move(truncated), Run("b")));
    const std::string rtf = Whole(1);
    EXPECT_EQ(rtf.find("pict"), std::string::npos);
    // The dropped pictures leave neither a group nor format words behind, so the runs around them
    // join as "ab".
    EXPECT_NE(rtf.find("\\cf0 ab}"), std::string::npos) << rtf;

    EXPECT_EQ(m_View->WriteCompressedPictureRtf(nullptr, 1, 1, 1, 1), "");
    // A surface that was never created has no pixels to write and is treated like a null one.
    SURFACE empty;
    EXPECT_EQ(m_View->WriteCompressedPictureRtf(&empty, 1, 1, 1, 1), "");
}
