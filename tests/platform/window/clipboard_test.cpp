#include "platform/window/clipboard.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"

namespace
{
HGLOBAL BlockOf(const void* bytes, size_t size)
{
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
  if (block)
  {
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
  }
  return block;
}

HGLOBAL TextBlock(const std::string& text) { return BlockOf(text.c_str(), text.size() + 1); }

// A packed 24-bit DIB of the given size (header and padded rows).
HGLOBAL DibBlock(int width, int height, size_t trim = 0)
{
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t{3};
  const size_t size = sizeof(BITMAPINFOHEADER) + stride * size_t(height) - trim;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  const BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(bytes, &header, sizeof(header));
  for (size_t i = sizeof(header); i < size; ++i)
    bytes[i] = uint8_t(i * 3);
  GlobalUnlock(block);
  return block;
}

std::string ClipboardText(UINT format)
{
  HANDLE data = GetClipboardData(format);
  if (!data)
    return "<none>";
  std::string text(static_cast<const char*>(GlobalLock(data)));
  GlobalUnlock(data);
  return text;
}

class CLIPBOARD_TEST : public ::testing::Test
{
protected:
  void SetUp() override { ResetClipboardForTests(); }
  void TearDown() override { ResetClipboardForTests(); }
};
} // namespace

TEST(GLOBAL_MEMORY_TEST, BlocksLockCountAndAreChecked)
{
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_TRUE(GlobalUnlock(block));  // still locked once
  EXPECT_FALSE(GlobalUnlock(block)); // now unlocked
  EXPECT_FALSE(GlobalUnlock(block)); // was not locked
  EXPECT_EQ(GlobalFree(block), nullptr);
  // A freed or made-up handle is refused, never followed.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), block);
  int local = 0;
  EXPECT_EQ(GlobalLock(&local), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, GLOBAL_MEMORY_MAX_BYTES + 1), nullptr);
}

TEST_F(CLIPBOARD_TEST, OpeningAndOwnership)
{
  HGLOBAL block = TextBlock("x");
  EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr); // not open
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr)); // one opener at a time
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_DIB, nullptr), nullptr);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr); // closed again
  EXPECT_EQ(GlobalFree(block), nullptr);         // refused data stays the caller's
}

TEST_F(CLIPBOARD_TEST, ADibRoundTripsThroughTheStore)
{
  // 10 x 2 at 24 bits: rows of 30 bytes padded to 32, after a 40-byte header.
  HGLOBAL dib = DibBlock(10, 2);
  ASSERT_EQ(GlobalSize(dib), 104u);
  std::string written(static_cast<const char*>(GlobalLock(dib)), 104);
  GlobalUnlock(dib);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_EQ(SetClipboardData(CF_DIB, dib), dib);
  ASSERT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE read = GetClipboardData(CF_DIB);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(GlobalSize(read), 104u);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(read)), 104), written);
  GlobalUnlock(read);

  // A bitmap whose rows do not fit its block, or that is compressed, is refused.
  HGLOBAL cut = DibBlock(10, 2, 1);
  EXPECT_EQ(SetClipboardData(CF_DIB, cut), nullptr);
  EXPECT_EQ(GlobalFree(cut), nullptr);
  HGLOBAL packed = DibBlock(10, 2);
  static_cast<BITMAPINFOHEADER*>(GlobalLock(packed))->biCompression = 1;
  GlobalUnlock(packed);
  EXPECT_EQ(SetClipboardData(CF_DIB, packed), nullptr);
  GlobalFree(packed);
  HGLOBAL tiny = BlockOf("BM", 2);
  EXPECT_EQ(SetClipboardData(CF_DIB, tiny), nullptr);
  GlobalFree(tiny);
  EXPECT_EQ(GetClipboardData(CF_DIB), read); // the good one stays

  // Emptying frees what the clipboard held.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(GlobalSize(read), 0u);
  CloseClipboard();
}

TEST_F(CLIPBOARD_TEST, RegisteredFormats)
{
  const UINT rich = RegisterClipboardFormatA("Rich Text Format");
  EXPECT_GE(rich, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatA("rich text format"), rich);
  EXPECT_NE(RegisterClipboardFormatA("Another"), rich);
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
  EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::string rtf = "{\\rtf1 x}";
  ASSERT_NE(SetClipboardData(rich, TextBlock(rtf)), nullptr);
  // A second block of the same format replaces (and frees) the first.
  ASSERT_NE(SetClipboardData(rich, TextBlock(rtf + "y")), nullptr);
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(rich));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(ClipboardText(rich), rtf + "y");
  CloseClipboard();
}

TEST(CLIPBOARD_TEXT_TEST, CodePageConversions)
{
  EXPECT_EQ(Utf8FromWindows1252("Caf\xE9 \x80 \x9F"), "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  EXPECT_EQ(Windows1252FromUtf8("Caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"), "Caf\xE9 \x80 \x9F");
  // Bytes the code page leaves undefined pass as the C1 controls.
  EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252("\x81\x8D\x8F\x90\x9D")), "\x81\x8D\x8F\x90\x9D");
  struct CASE
  {
    const char* utf8;
    const char* expected;
  };
  const CASE cases[] = {
    {"\xE2\x86\x92", "?"},          // an arrow: not in the code page
    {"\xF0\x9F\x98\x80x", "?x"},    // beyond the basic plane
    {"\xC3", "?"},                  // cut short
    {"\xC0\xAF", "??"},             // over-long slash
    {"\xFF\xFE", "??"},             // never valid
    {"a\xE2\x82", "a??"},           // cut inside a sequence
  };
  for (const CASE& c : cases)
    EXPECT_EQ(Windows1252FromUtf8(c.utf8), c.expected) << c.utf8;
}

TEST_F(CLIPBOARD_TEST, WithoutVideoTheStoreKeepsText)
{
  if (ClipboardUsesSystemText())
    GTEST_SKIP() << "SDL's video runs, so its clipboard holds text (run without a display to see the store)";
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_NE(SetClipboardData(CF_OEMTEXT, TextBlock("Caf\xE9\r\nx")), nullptr);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(ClipboardText(CF_TEXT), "Caf\xE9\r\nx");
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  CloseClipboard();
}

TEST_F(CLIPBOARD_TEST, TextGoesThroughSdlsClipboard)
{
  if (!StartPlatformVideo())
    GTEST_SKIP() << "no video driver: " << GetPlatformFailure();
  ASSERT_TRUE(ClipboardUsesSystemText());
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_NE(SetClipboardData(CF_TEXT, TextBlock("Caf\xE9 \x80\r\nline two")), nullptr);
  ASSERT_TRUE(CloseClipboard());

  // Other programs see UTF-8 with line feeds.
  char* system = SDL_GetClipboardText();
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(system, "Caf\xC3\xA9 \xE2\x82\xAC\nline two");
  SDL_free(system);

  // Forgetting the store shows the text really comes from SDL.
  ResetClipboardForTests();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(ClipboardText(CF_TEXT), "Caf\xE9 \x80\r\nline two");
  EXPECT_EQ(ClipboardText(CF_OEMTEXT), "Caf\xE9 \x80\r\nline two");
  CloseClipboard();

  // Text another program put there arrives in the code page, with CR LF.
  SDL_SetClipboardText("\xC3\xBC\xE2\x86\x92\nx\r\ny");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(ClipboardText(CF_TEXT), "\xFC?\r\nx\r\ny");
  // Emptying clears it for everyone.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  CloseClipboard();
}
