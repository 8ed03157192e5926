/*
 * Checks the text helpers, the buffer packing, the six-bit text coding and the log hook with
 * literal inputs and results worked out beforehand. Helpers that return a pointer into the
 * caller's text are compared in place; those that return a new allocation go through Take or a
 * unique_ptr with free, so nothing leaks. The cases share no state except the log hook, which its
 * test clears again before it ends.
 */
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/diagnostics.h"

namespace
{
// Takes ownership of a new text.
std::string Take(char* text)
{
  // A null becomes "<null>" because building a std::string from a null pointer is undefined; a
  // failed call then shows as a plain mismatch.
  std::string copy = text ? text : "<null>";
  std::free(text);
  return copy;
}
} // namespace

TEST(StringUtils, WordScanning)
{
  const char* text = "first  \tsecond\nthird";
  EXPECT_STREQ(SkipToNextWord(text), "second\nthird");
  // With no further word the result is the empty end of the text, whereas SkipBlanks and
  // SkipWhiteSpace below give null when nothing is left.
  EXPECT_STREQ(SkipToNextWord("last"), "");
  EXPECT_STREQ(SkipToNextWhiteWord("a \r\n b"), "b");
  EXPECT_STREQ(SkipBlanks(" \t x"), "x");
  EXPECT_EQ(SkipBlanks(" \t "), nullptr);
  EXPECT_STREQ(SkipWhiteSpace("\r\n x"), "x");
  EXPECT_EQ(SkipWhiteSpace("\r\n "), nullptr);
  EXPECT_STREQ(FindChar("a=b", '='), "=b");
  // Unlike strchr, a search for the zero character does not find the terminator.
  EXPECT_EQ(FindChar("a=b", 0), nullptr);
  EXPECT_EQ(FindChar("a=b", '#'), nullptr);
}

TEST(StringUtils, Tokens)
{
  char buffer[5];
  EXPECT_STREQ(CopyToken(buffer, sizeof buffer, "abc def"), "abc");
  // Four characters and a terminator would just fill the five bytes, yet the token is refused: the
  // longest taken here is three, size - 2.
  EXPECT_EQ(CopyToken(buffer, sizeof buffer, "abcd"), nullptr);
  // A leading blank means an empty token, which is refused, not skipped over.
  EXPECT_EQ(CopyToken(buffer, sizeof buffer, " abc"), nullptr);
  EXPECT_EQ(Take(CopyTokenAlloc("a-long-token\tnext")), "a-long-token");
  EXPECT_EQ(CopyTokenAlloc("\tx"), nullptr);
}

TEST(StringUtils, IntegerTokensTakeDigitsOnly)
{
  struct CASE
  {
    const char* text;
    int32_t value;
  } cases[] = {
    {"123", 123}, {"-45 x", -45}, {"7\r\n", 7}, {"12px", 12}, {"1a2", 1}, {"abc", 0}, {"", 0}, {"-", 0},
    {"2147483647", 2147483647},
  };
  for (const CASE& c : cases)
  {
    // No case expects -1, so an out value that was never written would show, also for texts
    // without digits, which must store 0.
    int32_t out = -1;
    EXPECT_EQ(ParseIntToken(c.text, &out), c.value) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(StringUtils, FloatTokens)
{
  struct CASE
  {
    const char* text;
    float value;
  } cases[] = {
    {"-2.50", -2.5f}, {".5", 0.5f}, {"3. 4", 3.0f}, {"10.125", 10.125f}, {"7", 7.0f}, {"1.5x9", 1.5f},
    {"0.0000000000000000000000000001", 0.0f},
  };
  for (const CASE& c : cases)
  {
    float out = -1;
    EXPECT_FLOAT_EQ(ParseFloatToken(c.text, &out), c.value) << c.text;
    EXPECT_FLOAT_EQ(out, c.value) << c.text;
  }
  // A scale multiplied by ten for each of 400 digits would overflow a double, which ends near
  // 1e308. The text must still round to 2.0, and the null shows that the out pointer is optional.
  std::string many = "1." + std::string(400, '9');
  EXPECT_FLOAT_EQ(ParseFloatToken(many.c_str(), nullptr), 2.0f);
}

TEST(StringUtils, BracketedTexts)
{
  // Nesting is counted: the depth goes 1, 2, 1, 0, and the result points just past the brace that
  // brings it to 0. A text that never gets back to 0, or does not start with the opening
  // character, gives null.
  EXPECT_STREQ(SkipBracketed("{a{b}c}rest", '{', '}'), "rest");
  EXPECT_EQ(SkipBracketed("{a{b}", '{', '}'), nullptr);
  EXPECT_EQ(SkipBracketed("a{b}", '{', '}'), nullptr);
  // No nesting here: the first closing character ends the copy, and without one the copy runs to
  // the end of the text.
  EXPECT_EQ(Take(CopyDelimited("<tag>more>", '<', '>')), "tag");
  EXPECT_EQ(Take(CopyDelimited("<open", '<', '>')), "open");
  EXPECT_EQ(CopyDelimited("tag>", '<', '>'), nullptr);

  // A writable array, since the cut puts a terminator over the first closing bracket and returns
  // what follows it.
  char text[] = "[ab]cd]";
  char* after = CutAtClosing(text, '[', ']');
  EXPECT_STREQ(text, "[ab");
  EXPECT_STREQ(after, "cd]");
  char empty[] = "[]x";
  EXPECT_EQ(CutAtClosing(empty, '[', ']'), nullptr);
  char alone[] = "[";
  EXPECT_EQ(CutAtClosing(alone, '[', ']'), nullptr);

  const char* cursor = "(a(b)c)tail";
  EXPECT_EQ(Take(CopyBracketedAlloc(&cursor, '(', ')')), "a(b)c");
  EXPECT_STREQ(cursor, "tail");
  cursor = "(unclosed";
  EXPECT_EQ(CopyBracketedAlloc(&cursor, '(', ')'), nullptr);
  // On failure the cursor stays where it was, so the caller can try something else from the same
  // place.
  EXPECT_STREQ(cursor, "(unclosed");
  cursor = "|x|";
  EXPECT_EQ(CopyBracketedAlloc(&cursor, '|', '|'), nullptr);

  char buffer[6];
  cursor = "(abc)z";
  EXPECT_STREQ(CopyBracketed(buffer, sizeof buffer, &cursor, '(', ')'), "abc");
  EXPECT_STREQ(cursor, "z");
  cursor = "(abcd)z"; // "abcd)" reaches size - 1
  EXPECT_EQ(CopyBracketed(buffer, sizeof buffer, &cursor, '(', ')'), nullptr);
  // The buffer still held "abc" from the call before, so this shows that a refusal empties it.
  EXPECT_STREQ(buffer, "");
}

TEST(StringUtils, CopyingAndSearching)
{
  char small[4];
  EXPECT_STREQ(SafeStrCopy(small, "abcdef", sizeof small), "abc");
  EXPECT_STREQ(SafeStrCopy(small, nullptr, sizeof small), "");
  // With a size of 0 there is no room even for a terminator, so the marker must survive.
  small[0] = 'x';
  SafeStrCopy(small, "abc", 0);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(Take(DuplicateString("copy")), "copy");
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  EXPECT_EQ(Take(DuplicateStringN("abcdef", 3)), "abc");
  EXPECT_EQ(Take(DuplicateStringN("ab", 10)), "ab");

  const char* line = "x --windowed";
  // The match starts at the second dash, index 3: from the first one, the next character is a dash
  // and not a "w".
  EXPECT_EQ(FindTextNoCase(line, "-WINDOWED"), line + 3);
  const char* aab = "aab";
  EXPECT_EQ(FindTextNoCase(aab, "AB"), aab + 1);
  EXPECT_EQ(FindTextNoCase("abc", ""), nullptr);
  EXPECT_EQ(FindTextNoCase("", "a"), nullptr);
  EXPECT_EQ(FindTextNoCase("ab", "abc"), nullptr);
  // Only A-Z fold.
  EXPECT_EQ(FindTextNoCase("\xC4", "\xE4"), nullptr);
}

TEST(StringUtils, ArgumentsEndingWith)
{
  EXPECT_EQ(Take(ExtractArgumentEndingWith("a.exe x.dat", ".dat")), "x.dat");
  // Quotes keep the blanks inside one argument and are dropped from the result; the ending is
  // matched without regard to case.
  EXPECT_EQ(Take(ExtractArgumentEndingWith("\"C:\\My Games\\Cave Quest.playvarnel\" -windowed", ".PLAYVARNEL")),
            "C:\\My Games\\Cave Quest.playvarnel");
  EXPECT_EQ(Take(ExtractArgumentEndingWith("game.playvarnel", ".playvarnel")), "game.playvarnel");
  EXPECT_EQ(ExtractArgumentEndingWith("a.exe", ".dat"), nullptr);
}

TEST(StringUtils, Versions)
{
  // Major, minor and build are packed from the top down, here 0x01030005, so a plain integer
  // comparison orders versions. A text without a build number gives 0.
  EXPECT_EQ(ParseVersionString("1.3 Build 5"), (1 << 24) | (3 << 16) | 5);
  EXPECT_EQ(ParseVersionString("1,3,0,5"), ParseVersionString("1.3 Build 5"));
  EXPECT_EQ(ParseVersionString("1.3"), 0);
  EXPECT_EQ(ParseVersionString(nullptr), 0);
  EXPECT_LT(CompareVersionStrings("1.1 Build 6", "1.3 Build 5"), 0);
  EXPECT_GT(CompareVersionStrings("1.3 Build 5", "1.1 Build 0"), 0);
  EXPECT_EQ(CompareVersionStrings("1.1 Build 0", "1,1,0,0"), 0);
}

TEST(StringUtils, CompressedBuffersRoundTrip)
{
  std::string data;
  for (int i = 0; i < 5000; ++i)
    data += static_cast<char>("repetitive text "[i % 16]);
  size_t packedSize = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> packed(CompressBuffer(data.data(), data.size(), &packedSize), &std::free);
  ASSERT_NE(packed, nullptr);
  EXPECT_LT(packedSize, data.size());
  // Carries the expected size in and the size really unpacked out.
  size_t size = data.size();
  std::unique_ptr<uint8_t, decltype(&std::free)> back(UncompressBuffer(packed.get(), packedSize, &size), &std::free);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(std::memcmp(back.get(), data.data(), size), 0);

  size_t capacity = 0;
  // Without data there is no buffer, but the room needed in the worst case is still reported: 23
  // bytes for 10.
  EXPECT_EQ(CompressBuffer(nullptr, 10, &capacity), nullptr);
  EXPECT_EQ(capacity, 12u + 11u);
  // Tiny data that does not compress still fits.
  std::unique_ptr<uint8_t, decltype(&std::free)> one(CompressBuffer("z", 1, &packedSize), &std::free);
  EXPECT_NE(one, nullptr);

  size_t wrong = 4;
  EXPECT_EQ(UncompressBuffer(packed.get(), packedSize, &wrong), nullptr);
  // An expanded size the data could never reach is refused before allocating.
  size_t absurd = size_t(1) << 40;
  EXPECT_EQ(UncompressBuffer(packed.get(), packedSize, &absurd), nullptr);
  EXPECT_EQ(UncompressBuffer("garbage", 7, &size), nullptr);
}

TEST(StringUtils, SixBitText)
{
  // The three bytes form 0x616263, whose six-bit parts from the lowest up are 35, 9, 22 and 24;
  // adding 32 to each gives "C)68".
  EXPECT_EQ(Take(EncodeSixBitText("abc", 3)), "C)68");
  EXPECT_EQ(GetSixBitTextLength(4), 8u);
  EXPECT_EQ(GetSixBitDataLength(8), 6u);
  // The length is given because the first byte is zero and would otherwise end the string at once.
  std::string bytes("\x00\xFF\x10\x80\x7F", 5);
  char* text = EncodeSixBitText(bytes.data(), bytes.size());
  ASSERT_NE(text, nullptr);
  // Five bytes are padded to two groups of three, so the text has eight characters.
  ASSERT_EQ(std::strlen(text), 8u);
  for (const char* p = text; *p; ++p)
    EXPECT_TRUE(*p >= 32 && *p <= 95);
  std::unique_ptr<uint8_t, decltype(&std::free)> back(DecodeSixBitText(text, 8), &std::free);
  std::free(text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back.get(), bytes.data(), bytes.size()), 0);
  // Eight characters decode to six bytes, 0 to 5; index 6 is a zero placed after them.
  EXPECT_EQ(back.get()[6], 0);
  // A count beyond the text is refused rather than read past its end.
  EXPECT_EQ(DecodeSixBitText("C)68", 8), nullptr);
  EXPECT_EQ(DecodeSixBitText(nullptr, 4), nullptr);
  EXPECT_EQ(DecodeSixBitGroup(EncodeSixBitGroup(1, 2, 3)), 0x010203u);
}

TEST(Diagnostics, LogMessageShowsNothingAndAnswersZero)
{
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(LogMessage("Out of memory: %s line %d", "FILEREADER_BASE", 42), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string seen;
  SetLogMessageHook([&](const char* text) { seen = text; });
  LogMessage("Out of memory: %s line %d", "FILEREADER_BASE", 42);
  // The hook refers to the local string, so it must be gone before that string is.
  SetLogMessageHook(nullptr);
  EXPECT_EQ(seen, "Out of memory: FILEREADER_BASE line 42");
}
