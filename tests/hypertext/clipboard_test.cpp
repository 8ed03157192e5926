/*
 * Tests how a HYPERTEXT_VIEW copies, cuts, pastes and searches, using the Win32-style clipboard
 * calls of the platform layer. The fixture's helpers build clipboard blocks by hand or read them
 * back, so a test can check one direction of the transfer without relying on the other. The
 * clipboard is shared by the whole process and is reset around each test. Text goes out as both
 * plain text and RTF, pictures as a DIB, and the last test checks the link to SDL's own clipboard.
 */
#include <SDL2/SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/clipboard.h"
#include "tests/hypertext/hypertext_fixture.h"

class HYPERTEXT_CLIPBOARD_TEST : public HYPERTEXT_TEST
{
protected:
    // The clipboard is emptied before the base fixture starts and again after it ends, so nothing
    // put there by one test is seen by the next.
    void SetUp() override
    {
        ResetClipboardForTests();
        HYPERTEXT_TEST::SetUp();
    }
    void TearDown() override
    {
        HYPERTEXT_TEST::TearDown();
        ResetClipboardForTests();
    }

    // Moves the caret to the end as well as setting the selection. The anchor may lie after the
    // end: Select(2, 1) covers position 1.
    void Select(int32_t anchor, int32_t end)
    {
        m_View->m_SelectionAnchor = anchor;
        m_View->m_SelectionEnd = end;
        m_View->m_HasSelection = 1;
        m_View->m_Caret = end;
    }
    std::string Text() { return m_View->GetPlainText(0, m_View->GetLength() - 1); }

    // Gives an empty string when the format is not on the clipboard and a marker text when it
    // cannot be opened, so the two failures differ. The handle stays the clipboard's property and
    // is not freed here.
    static std::string ClipboardText(UINT format)
    {
        std::string text;
        if (!OpenClipboard(nullptr))
            return "(not opened)";
        if (HANDLE data = GetClipboardData(format))
        {
            // The length is bounded by the block's size, as a block need not end in a zero and may
            // be larger than its text.
            if (const auto* bytes = static_cast<const char*>(GlobalLock(data)))
                text.assign(bytes, strnlen(bytes, GlobalSize(data)));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return text;
    }
    // Replaces the clipboard's content with one block of the given format. Pass false for accepted
    // when SetClipboardData is expected to refuse it.
    static void PutOnClipboard(UINT format, const void* bytes, size_t size, bool accepted = true)
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GHND, size);
        ASSERT_NE(block, nullptr);
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        const bool taken = SetClipboardData(format, block) != nullptr;
        EXPECT_EQ(taken, accepted);
        // On success the clipboard owns the block, and freeing it here would leave a dangling
        // handle; on refusal it is still ours to free.
        if (!taken)
            GlobalFree(block);
        CloseClipboard();
    }
    // The extra byte carries the terminating zero that CF_TEXT calls for.
    static void PutText(const std::string& text) { PutOnClipboard(CF_TEXT, text.c_str(), text.size() + 1); }

    // A packed DIB: the header, a colour table of `colours` entries and the
    // rows (zero unless given).
    static std::vector<uint8_t> Dib(int32_t width, int32_t height, int bits, uint32_t colours,
                                    const std::vector<uint32_t>& table = {}, const std::vector<uint8_t>& rows = {})
    {
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = static_cast<WORD>(bits);
        header.biClrUsed = colours;
        // Rows are padded to whole 32-bit words: 2 pixels of 8 bits are 16 bits, and (16 + 31) /
        // 32 * 4 gives 4 bytes.
        const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
        // A count of zero stands for the full table, 256 entries at 8 bits; above 8 bits no table
        // is written.
        const size_t tableEntries = bits <= 8 ? (colours ? colours : 1u << bits) : 0;
        // A negative height marks a top-down DIB, so its absolute value sizes the pixel data.
        std::vector<uint8_t> out(40 + tableEntries * 4 + stride * static_cast<size_t>(height < 0 ? -height : height));
        std::memcpy(out.data(), &header, 40);
        for (size_t i = 0; i < table.size() && i < tableEntries; ++i)
            std::memcpy(out.data() + 40 + i * 4, &table[i], 4);
        // The copy is not bounded by the buffer, so rows must hold no more bytes than the stride
        // times the height.
        std::copy(rows.begin(), rows.end(), out.begin() + static_cast<std::ptrdiff_t>(40 + tableEntries * 4));
        return out;
    }
    // The first pixel of a surface as 0x00RRGGBB, through its DIB.
    static uint32_t FirstPixel(SURFACE& surface)
    {
        HGLOBAL dib = surface.CreateDib(true);
        // No pixel can have this value, since the top byte of a real one is zero.
        if (!dib)
            return 0xFFFFFFFFu;
        // Skips the 40-byte header and nothing else, so it relies on a DIB without a colour table.
        // Bytes are stored blue, green, red: 28 1E C8 reads as 0xC81E28.
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib)) + 40;
        const uint32_t pixel = uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
        GlobalUnlock(dib);
        GlobalFree(dib);
        return pixel;
    }

    // "ab", a picture of the size in one colour, "cd"; the picture focused.
    HYPERTEXT_PICTURE* ShowPicture(int32_t width, int32_t height, uint32_t colour)
    {
        Show("ab cd");
        SURFACE source;
        if (source.Create(SURFACE_CONVERT_TO_DISPLAY, width, height) != 1)
            return nullptr;
        // The shift binds tighter than the mask, so 0xC81E28 splits into 200, 30 and 40.
        source.FillRectRGB(0, colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, 0, 0, -1, -1);
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        if (!picture->LoadFromSurface(&source, "picture.bmp"))
            return nullptr;
        // Kept because the move below empties the smart pointer. The document owns the picture
        // from then on, and this pointer is good just as long as the element stays in it.
        HYPERTEXT_PICTURE* raw = picture.get();
        HYPERTEXT_ELEMENT_LIST list;
        list.push_back(std::move(picture));
        // Position 2 lies between "ab" and the blank, giving ab, picture, blank, cd.
        m_View->InsertElements(2, &list);
        m_View->m_FocusedPicture = raw;
        return raw;
    }
};

TEST_F(HYPERTEXT_CLIPBOARD_TEST, OneCharacterCopiesAsRtfAndText)
{
    Show("hello world");
    // Anchor behind the end: the selection runs backwards over position 1, the "e".
    Select(2, 1);
    EXPECT_NE(m_View->CopySelection(), 0);
    EXPECT_EQ(ClipboardText(CF_TEXT), "e");
    const std::string rtf = ClipboardText(RegisterClipboardFormatA("Rich Text Format"));
    // GetRtf takes both ends inclusive, so 1 to 1 is that one character.
    EXPECT_EQ(rtf, m_View->GetRtf(1, 1, 0));
    EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u);
    EXPECT_NE(rtf.find('e'), std::string::npos);

    // Nothing selected and no picture: the clipboard stays as it was.
    PutText("kept");
    m_View->m_HasSelection = 0;
    EXPECT_EQ(m_View->CopySelection(), 0);
    EXPECT_EQ(ClipboardText(CF_TEXT), "kept");
    // Ranges outside the document do not touch it either.
    for (const auto& range : {std::pair{-1, 2}, std::pair{3, 2}, std::pair{0, 1000}})
        EXPECT_EQ(m_View->CopyRangeToClipboard(range.first, range.second), 0);
    EXPECT_EQ(ClipboardText(CF_TEXT), "kept");
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, PastedTextKeepsWordsAndDropsTabsAndCarriageReturns)
{
    Show("ab");
    m_View->SetCaret(2);
    PutText("x\ty\r\nz w");
    // Six positions: x, y, one paragraph end, z, the blank and w. A paragraph end counts once here
    // although it reads as two characters in the plain text, and the caret moves from 2 to 8.
    EXPECT_EQ(m_View->PasteClipboard(), 6);
    EXPECT_EQ(Text(), "abxy\r\nz w\r\n");
    EXPECT_EQ(m_View->GetCaret(), 8);

    // A paste mid-word splits the run and goes between its halves (which
    // join again in one run of the same font).
    Show("hello world");
    m_View->SetCaret(2);
    PutText("XY");
    EXPECT_EQ(m_View->PasteClipboard(), 2);
    // In the description "|" separates elements, "_" is a blank and "/" a paragraph end.
    EXPECT_EQ(DescribeDocument(*m_View), "heXYllo|_|world|/");
    EXPECT_EQ(m_View->GetCaret(), 4);

    // An empty clipboard, and a caret outside the document, insert nothing
    // wrongly.
    ResetClipboardForTests();
    EXPECT_EQ(m_View->PasteClipboard(), 0);
    EXPECT_EQ(DescribeDocument(*m_View), "heXYllo|_|world|/");
    PutText("q");
    // Far beyond the end, so the text must go in at the end of the document instead.
    m_View->SetCaret(500);
    EXPECT_EQ(m_View->PasteClipboard(), 1);
    EXPECT_EQ(m_View->GetCaret(), m_View->GetLength());
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, CopiedRtfPastesBackWithItsFormat)
{
    Show("hello world");
    {
        // The change keeps a pointer to this value, so it must live until FormatRange has
        // returned. A null pointer would leave bold alone.
        const bool bold = true;
        HYPERTEXT_FORMAT_CHANGE change;
        change.bold = &bold;
        // The range is inclusive, 6 to 10, while the selection of the same word below ends at 11.
        m_View->FormatRange(6, 10, change);
    }
    Select(6, 11);
    ASSERT_NE(m_View->CopySelection(), 0);
    m_View->m_HasSelection = 0;
    m_View->SetCaret(0);
    EXPECT_EQ(m_View->PasteClipboard(), 5);
    EXPECT_EQ(Text().substr(0, 16), "worldhello world");
    const auto* first = static_cast<const HYPERTEXT_TEXT_RUN*>(m_View->FindElementAt(0));
    ASSERT_EQ(first->GetType(), HT_TEXT_RUN);
    // Plain text would have lost the bold, so this shows that the RTF was the format pasted.
    EXPECT_TRUE(first->GetFont()->m_Bold);
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, ControlKeysCopyCutAndPaste)
{
    Show("ab cd");
    Select(3, 5);
    // Control codes are the letter's place in the alphabet: C is 3, X is 24, V is 22.
    m_View->OnControlKey(3); // Ctrl+C
    EXPECT_EQ(ClipboardText(CF_TEXT), "cd");
    Select(0, 3);
    // The cut takes the blank along, leaving "cd"; pasting three characters at 2 then puts the
    // caret at 5.
    m_View->OnControlKey(24); // Ctrl+X
    EXPECT_EQ(ClipboardText(CF_TEXT), "ab ");
    EXPECT_EQ(Text(), "cd\r\n");
    m_View->SetCaret(2);
    m_View->OnControlKey(22); // Ctrl+V
    EXPECT_EQ(Text(), "cdab \r\n");
    EXPECT_EQ(m_View->GetCaret(), 5);
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, PictureCopiesAndPastes)
{
    m_View->m_PicturesAllowed = 1;
    HYPERTEXT_PICTURE* picture = ShowPicture(3, 2, 0xC81E28);
    ASSERT_NE(picture, nullptr);
    // With no selection, CopySelection falls back to the focused picture.
    m_View->m_HasSelection = 0;
    ASSERT_NE(m_View->CopySelection(), 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    CloseClipboard();

    SURFACE pasted;
    ASSERT_EQ(m_View->PasteDib(&pasted), 1);
    EXPECT_EQ(pasted.m_Width, 3);
    EXPECT_EQ(pasted.m_Height, 2);
    EXPECT_EQ(FirstPixel(pasted), 0xC81E28u);

    // Shown at another size, the picture is copied as shown.
    picture->m_Width = 6;
    picture->m_Height = 4;
    // The stored pixels are still 3 by 2, so the copy has to be scaled to the shown 6 by 4.
    ASSERT_NE(m_View->CopyPictureToClipboard(), 0);
    ASSERT_EQ(m_View->PasteDib(&pasted), 1);
    EXPECT_EQ(pasted.m_Width, 6);
    EXPECT_EQ(pasted.m_Height, 4);
    EXPECT_EQ(FirstPixel(pasted), 0xC81E28u);

    // Pasted with nothing else on the clipboard, it is a picture of that size.
    m_View->m_FocusedPicture = nullptr;
    m_View->SetCaret(0);
    // A picture takes one position, so the paste counts 1 and the caret moves to 1.
    EXPECT_EQ(m_View->PasteClipboard(), 1);
    EXPECT_EQ(DescribeDocument(*m_View), "P|ab|P|_|cd|/");
    const auto* first = static_cast<const HYPERTEXT_PICTURE*>(m_View->m_Elements[0].get());
    EXPECT_EQ(first->m_Width, 6);
    EXPECT_EQ(first->m_Height, 4);
    EXPECT_EQ(m_View->GetCaret(), 1);

    // Not allowed, the picture is not pasted.
    m_View->m_PicturesAllowed = 0;
    // The clipboard still holds the same DIB; the flag alone changes the outcome.
    EXPECT_EQ(m_View->PasteClipboard(), 0);
    EXPECT_EQ(DescribeDocument(*m_View), "P|ab|P|_|cd|/");

    // A picture pointer that is no element of the document is not followed.
    HYPERTEXT_PICTURE elsewhere;
    m_View->m_FocusedPicture = &elsewhere;
    PutText("kept");
    EXPECT_EQ(m_View->CopySelection(), 0);
    EXPECT_EQ(ClipboardText(CF_TEXT), "kept");
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, PasteDibReadsPalettesAndRefusesOversizedPictures)
{
    // An 8-bit picture with a short colour table: the rows follow the table
    // as its count gives it.
    const auto eight = Dib(2, 1, 8, 2, {0x000000, 0x0010A0F0}, {1, 0});
    // The first pixel has index 1, the second table entry, 0x10A0F0. The row starts at byte 40 + 2
    // * 4 = 48; taking the table as a full 256 entries would look far past the end of this 52-byte
    // block.
    PutOnClipboard(CF_DIB, eight.data(), eight.size());
    SURFACE surface;
    ASSERT_EQ(m_View->PasteDib(&surface), 1);
    EXPECT_EQ(FirstPixel(surface), 0x10A0F0u);

    struct CASE
    {
        const char* name;
        int32_t width, height;
        int bits;
    };
    // The first case breaks the limit on a side. The second keeps its width at the limit and, at
    // one bit a pixel, keeps the clipboard block small.
    const CASE cases[] = {
        {"wider than a surface may be", SURFACE_MAX_SIDE + 1, 1, 24},
        {"more bytes than a surface may hold", SURFACE_MAX_SIDE, 4097, 1},
    };
    m_View->m_PicturesAllowed = 1;
    Show("ab");
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto dib = Dib(c.width, c.height, c.bits, 0);
        PutOnClipboard(CF_DIB, dib.data(), dib.size());
        // A new surface for each case, so that IsValid shows whether the refused paste created
        // anything.
        SURFACE refused;
        EXPECT_EQ(m_View->PasteDib(&refused), 0);
        EXPECT_FALSE(refused.IsValid());
        // A failed paste inserts nothing.
        EXPECT_EQ(m_View->PasteClipboard(), 0);
        EXPECT_EQ(DescribeDocument(*m_View), "ab|/");
    }
    EXPECT_EQ(m_View->PasteDib(nullptr), 0);
    ResetClipboardForTests();
    EXPECT_EQ(m_View->PasteDib(&surface), 0);
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, FindTextSelectsTheNextOccurrence)
{
    // The expected first and end are checked just for patterns that are found; end is exclusive.
    struct CASE
    {
        const char* document;
        int32_t caret;
        const char* pattern;
        bool found;
        int32_t first, end;
    };
    const CASE cases[] = {
        {"hello world", 0, "world", true, 6, 11},      // at the very end
        {"hello world", 0, "hello world", true, 0, 11}, // the blank is passed over
        {"hello world", 0, "helloworld", true, 0, 11},  // ... so written together too
        {"hello world", 0, "WoRlD", true, 6, 11},      // case ignored
        {"hello world", 0, "o", true, 4, 5},           // one character
        {"hello world", 5, "o", true, 7, 8},           // after the caret
        {"hello world", 8, "hello", true, 0, 5},       // only before the caret
        {"aaab", 0, "aab", true, 1, 4},                // restarts one character on
        {"hello world", 0, "xyz", false, 0, 0},
        {"hello world", 0, "   ", false, 0, 0},        // blanks only
        {"hello world", 0, "", false, 0, 0},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.document << " / " << c.pattern);
        Show(c.document);
        // The selection left by an earlier case would otherwise shift the place where the search
        // starts.
        m_View->m_HasSelection = 0;
        m_View->SetCaret(c.caret);
        ASSERT_EQ(m_View->FindText(c.pattern), c.found);
        if (!c.found)
            continue;
        EXPECT_TRUE(m_View->HasSelection());
        EXPECT_EQ(m_View->GetSelectionAnchor(), c.first);
        EXPECT_EQ(m_View->GetSelectionEnd(), c.end);
        // The caret goes to the start of the match, not its end.
        EXPECT_EQ(m_View->GetCaret(), c.first);
    }
    EXPECT_FALSE(m_View->FindText(nullptr));

    // Searching again goes on after the selection, then wraps round.
    Show("ab ab ab");
    m_View->SetCaret(0);
    // The caret stays at the match's start, so a repeated search must step past the selection to
    // reach 3 and 6 before it wraps to 0.
    const int32_t starts[] = {0, 3, 6, 0};
    for (const int32_t start : starts)
    {
        ASSERT_TRUE(m_View->FindText("ab"));
        EXPECT_EQ(m_View->GetSelectionAnchor(), start);
    }

    // An empty document has nothing to find.
    m_View->ClearDocument();
    EXPECT_FALSE(m_View->FindText("a"));
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, FindTextScrollsToTheMatch)
{
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += "line" + std::to_string(line) + "\n";
    text += "needle";
    Show(text.c_str());
    // A document that fits on the page would have no need to scroll, and the test would prove
    // nothing.
    ASSERT_GT(m_View->m_TotalHeight, PAGE_HEIGHT);
    m_View->SetCaret(0);
    ASSERT_TRUE(m_View->FindText("needle"));
    const int32_t line = m_View->FindLineOfPosition(m_View->GetCaret());
    ASSERT_GE(line, 0);
    // Turns the line's pixel top into scroll lines, multiplying before dividing to keep precision
    // and in 64 bits to avoid overflow. For example, a top of 400 in a height of 410 with 41
    // scroll lines gives 40.
    const int64_t expected =
        static_cast<int64_t>(m_View->m_Lines[static_cast<size_t>(line)]->m_Top) * m_View->m_ScrollLines /
        m_View->m_TotalHeight;
    EXPECT_GT(m_View->GetScrollPosition(), 0);
    // The result is held to the last scroll line.
    EXPECT_EQ(m_View->GetScrollPosition(), std::min<int64_t>(expected, m_View->m_ScrollLines - 1));
}

TEST_F(HYPERTEXT_CLIPBOARD_TEST, TextGoesThroughSdlsClipboardUnderTheOffscreenDriver)
{
    if (!StartPlatformVideo())
        GTEST_SKIP() << "no video driver: " << GetPlatformFailure();
    ASSERT_TRUE(ClipboardUsesSystemText());
    Show("hello world");
    Select(0, 5);
    ASSERT_NE(m_View->CopySelection(), 0);
    // SDL hands over a copy that the caller must release with SDL_free.
    char* system = SDL_GetClipboardText();
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(system, "hello");
    SDL_free(system);

    // Text from another program comes in with its line ends as paragraphs.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Clears the formats from the copy above, so the RTF of "hello" is gone before the new text
    // arrives.
    EmptyClipboard();
    CloseClipboard();
    ASSERT_EQ(SDL_SetClipboardText("one\ntwo"), 0);
    m_View->m_HasSelection = 0;
    m_View->SetCaret(0);
    // Three letters, one paragraph end and three letters make 7; "two" then joins "hello" in one
    // run.
    EXPECT_EQ(m_View->PasteClipboard(), 7);
    EXPECT_EQ(DescribeDocument(*m_View), "one|/|twohello|_|world|/");
}
