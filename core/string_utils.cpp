/*
 * Scans, copies and converts C strings, packs version numbers, wraps zlib and turns bytes into
 * printable text six bits at a time. The scanners return pointers into the caller's text, while
 * the copying functions either fill a caller's buffer or return a malloc block that the caller
 * must free. Nested brackets are measured by one helper before their text is copied or skipped.
 * Null text is accepted throughout and gives a null, zero or empty result.
 */
#include "core/string_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <zlib.h>

namespace
{
bool IsBlankOrTab(char c)
{
  return c == ' ' || c == '\t';
}

bool IsWhite(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char Fold(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Copies exactly n bytes and adds the terminator, so the source needs none; n of 0 gives an
// allocated empty string, not null.
char* NewText(const char* text, size_t n)
{
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy)
    return nullptr;
  if (n)
    std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

size_t TokenLength(const char* text)
{
  size_t n = 0;
  while (text[n] && !IsWhite(text[n]))
    ++n;
  return n;
}

// Length of the bracketed text at `text` (which starts with `open`) up to its
// matching close, nesting counted; -1 when the text ends first.
ptrdiff_t BracketedLength(const char* text, char open, char close)
{
  // The opening character is already counted. Testing for the close first lets open and close be
  // the same character, as with quotes: the next one then ends the text. For "(a(b)c)" the result
  // is 5.
  int depth = 1;
  for (const char* p = text + 1; *p; ++p)
  {
    if (*p == close)
    {
      if (--depth == 0)
        return p - (text + 1);
    }
    else if (*p == open)
      ++depth;
  }
  return -1;
}

// Digits of a fraction beyond this add nothing a float can hold, and stopping
// keeps the arithmetic finite.
constexpr int MAX_FRACTION_DIGITS = 18;
// Digits a 64-bit whole number (and a double) holds exactly.
constexpr int EXACT_DIGITS = 15;
} // namespace

// Line ends count as part of a word here, so "a\nb c" leads to "c". When no word follows, the
// result points at the terminator and is not null.
const char* SkipToNextWord(const char* text)
{
  if (!text)
    return nullptr;
  while (*text && !IsBlankOrTab(*text))
    ++text;
  while (IsBlankOrTab(*text))
    ++text;
  return text;
}

// Line ends separate words here, so "a\nb c" leads to "b c".
const char* SkipToNextWhiteWord(const char* text)
{
  if (!text)
    return nullptr;
  while (*text && !IsWhite(*text))
    ++text;
  while (IsWhite(*text))
    ++text;
  return text;
}

// Gives null when only blanks are left, unlike SkipToNextWord; a line end stops it and is
// returned.
const char* SkipBlanks(const char* text)
{
  if (!text)
    return nullptr;
  while (IsBlankOrTab(*text))
    ++text;
  return *text ? text : nullptr;
}

const char* SkipWhiteSpace(const char* text)
{
  if (!text)
    return nullptr;
  while (IsWhite(*text))
    ++text;
  return *text ? text : nullptr;
}

const char* FindChar(const char* text, char c)
{
  // A zero character is refused because strchr would find the terminator.
  if (!text || !c)
    return nullptr;
  return std::strchr(text, c);
}

char* CopyToken(char* buffer, size_t size, const char* text)
{
  if (!buffer || !text || size < 2 || IsWhite(*text))
    return nullptr;
  size_t n = TokenLength(text);
  // Needs one byte more than the token and its terminator: "abc" is refused at size 4 and fits at
  // 5. A refusal leaves the buffer untouched.
  if (n + 1 >= size)
    return nullptr;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return buffer;
}

char* CopyTokenAlloc(const char* text)
{
  if (!text || IsWhite(*text))
    return nullptr;
  return NewText(text, TokenLength(text));
}

int32_t ParseIntToken(const char* text, int32_t* out)
{
  // Summed unsigned so that long digit runs wrap modulo 2^32 instead of overflowing: "4294967295"
  // gives -1. Negating unsigned also lets "-2147483648" come out right.
  uint32_t value = 0;
  bool negative = false;
  if (text)
  {
    if (*text == '-')
    {
      negative = true;
      ++text;
    }
    // Only digits count: a token such as "12px" gives 12, never a made-up value.
    while (*text >= '0' && *text <= '9')
      value = value * 10u + static_cast<uint32_t>(*text++ - '0');
  }
  int32_t result = static_cast<int32_t>(negative ? 0u - value : value);
  if (out)
    *out = result;
  return result;
}

// Sums whole and fraction digits apart and scales the fraction by its digit count: "-12.25" gives
// 12 and 25 with 2 digits, so (25 / 100 + 12) * -1. Exponents are not read: "1e5" gives 1 and
// leaves the end at the "e".
float ReadFloatToken(const char* text, const char** end)
{
  double sign = 1.0;
  double integer = 0.0;
  double fraction = 0.0;
  int digits = 0;
  if (text)
  {
    if (*text == '-')
    {
      sign = -1.0;
      ++text;
    }
    // Whole numbers hold the first digits exactly, and are much quicker to
    // sum; the sums are the same as the doubles would give.
    uint64_t whole = 0;
    for (int count = 0; *text >= '0' && *text <= '9' && count < EXACT_DIGITS; ++text, ++count)
      whole = whole * 10u + uint64_t(*text - '0');
    integer = double(whole);
    // Digits past the fifteenth go on in double, where a long run rounds instead of wrapping.
    while (*text >= '0' && *text <= '9')
      integer = integer * 10.0 + (*text++ - '0');
    // A point followed by a space is not consumed, so the end stays on the point.
    if (*text == '.' && text[1] != ' ')
    {
      ++text;
      uint64_t part = 0;
      for (; *text >= '0' && *text <= '9' && digits < EXACT_DIGITS; ++text, ++digits)
        part = part * 10u + uint64_t(*text - '0');
      fraction = double(part);
      // Surplus digits are stepped over without being summed, so the end still lands after the
      // whole number.
      for (; *text >= '0' && *text <= '9'; ++text)
        if (digits < MAX_FRACTION_DIGITS)
        {
          fraction = fraction * 10.0 + (*text - '0');
          ++digits;
        }
    }
  }
  if (end)
    *end = text;
  // Powers of ten up to 10^22 are exact doubles.
  static constexpr double POWERS[MAX_FRACTION_DIGITS + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                             1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                             1e14, 1e15, 1e16, 1e17, 1e18};
  return static_cast<float>((fraction / POWERS[digits] + integer) * sign);
}

float ParseFloatToken(const char* text, float* out)
{
  const float result = ReadFloatToken(text, nullptr);
  if (out)
    *out = result;
  return result;
}

const char* SkipBracketed(const char* text, char open, char close)
{
  if (!text || *text != open)
    return nullptr;
  ptrdiff_t n = BracketedLength(text, open, close);
  // Adds both brackets to the inner length: "(a(b)c)d" has n = 5 and gives text + 7, the "d".
  return n < 0 ? nullptr : text + n + 2;
}

char* CopyDelimited(const char* text, char open, char close)
{
  if (!text || *text != open)
    return nullptr;
  const char* start = text + 1;
  // Nesting is ignored: the first close ends the copy. Without one, or with a zero close,
  // everything to the end of the text is copied.
  const char* end = close ? std::strchr(start, close) : nullptr;
  return NewText(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
}

char* CutAtClosing(char* text, char open, char close)
{
  if (!text || text[0] != open || !text[1] || text[1] == close || !close)
    return nullptr;
  // The search can start at the third character, as the second was just found not to be the close.
  // The terminator written over the close leaves the inner text at text + 1 in the caller's own
  // buffer.
  char* found = std::strchr(text + 2, close);
  if (!found)
    return nullptr;
  *found = 0;
  return found + 1;
}

char* CopyBracketedAlloc(const char** cursor, char open, char close)
{
  if (!cursor || !*cursor || open == close || **cursor != open)
    return nullptr;
  ptrdiff_t n = BracketedLength(*cursor, open, close);
  if (n < 0)
    return nullptr;
  char* copy = NewText(*cursor + 1, static_cast<size_t>(n));
  // The cursor moves past the closing bracket only when the copy exists, so after a failure the
  // caller still stands at the opening one.
  if (copy)
    *cursor += n + 2;
  return copy;
}

char* CopyBracketed(char* buffer, size_t size, const char** cursor, char open, char close)
{
  if (!buffer || size == 0)
    return nullptr;
  // Emptied before the other checks, so a refusal leaves an empty string rather than old contents.
  buffer[0] = 0;
  if (!cursor || !*cursor || open == close || **cursor != open)
    return nullptr;
  // Three characters of text need a size of at least 6.
  ptrdiff_t n = BracketedLength(*cursor, open, close);
  // The text and its closing character must stay below size - 1.
  if (n < 0 || static_cast<size_t>(n) + 2 >= size)
    return nullptr;
  std::memcpy(buffer, *cursor + 1, static_cast<size_t>(n));
  buffer[n] = 0;
  *cursor += n + 2;
  return buffer;
}

char* SafeStrCopy(char* buffer, const char* text, size_t size)
{
  if (!buffer || size == 0)
    return buffer;
  // Cuts text that is too long to size - 1 bytes, leaving room for the terminator; null text gives
  // an empty string.
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n)
    std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return buffer;
}

char* DuplicateString(const char* text)
{
  return text ? NewText(text, std::strlen(text)) : nullptr;
}

char* DuplicateStringN(const char* text, size_t n)
{
  // The scan stops after n bytes, so text without a terminator in that range is accepted.
  return text ? NewText(text, strnlen(text, n)) : nullptr;
}

const char* FindTextNoCase(const char* text, const char* pattern)
{
  if (!text || !pattern || !*text || !*pattern)
    return nullptr;
  for (const char* start = text; *start; ++start)
  {
    size_t i = 0;
    while (pattern[i] && start[i] && Fold(start[i]) == Fold(pattern[i]))
      ++i;
    if (!pattern[i])
      return start;
    if (!start[i])
      return nullptr; // the rest of the text is shorter than the pattern
  }
  return nullptr;
}

char* ExtractArgumentEndingWith(const char* commandLine, const char* ending)
{
  const char* found = FindTextNoCase(commandLine, ending);
  if (!found)
    return nullptr;
  // The character after the match decides how the argument is delimited: a quote there means it
  // may hold spaces, so the walk back looks for the opening quote instead of a space. With ".map"
  // as the ending, "\"my dir/a.map\" -x" gives "my dir/a.map".
  const char* end = found + std::strlen(ending);
  char delimiter = *end == '"' ? '"' : ' ';
  const char* start = found;
  while (start > commandLine && start[-1] != delimiter)
    --start;
  // Applies only when the match itself begins the command line and starts with the delimiter;
  // otherwise the walk has already stopped after it.
  if (start == commandLine && *start == delimiter)
    ++start;
  return NewText(start, static_cast<size_t>(end - start));
}

std::vector<COMMAND_ARGUMENT> SplitCommandLine(const char* commandLine)
{
  std::vector<COMMAND_ARGUMENT> arguments;
  auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const char* p = commandLine ? commandLine : "";
  while (*p)
  {
    while (isWhite(*p))
      ++p;
    if (!*p)
      break;
    COMMAND_ARGUMENT argument;
    bool inQuotes = false;
    // Quotes switch white space between separating and belonging to the argument, and are dropped:
    // a"b c"d gives one argument, ab cd. An empty pair gives an empty argument marked as quoted,
    // and an unclosed quote runs to the end.
    for (; *p && (inQuotes || !isWhite(*p)); ++p)
    {
      if (*p == '"')
      {
        inQuotes = !inQuotes;
        argument.m_Quoted = true;
        continue;
      }
      argument.m_Text += *p;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

int32_t ParseVersionString(const char* text)
{
  if (!text)
    return 0;
  // Two forms pack differently: "1.2 Build 3" gives 0x01020003, with 16 bits for the build, and
  // "1,2,3,4" gives 0x01020304. Other text gives 0, the same as an all-zero version.
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(text, "%d.%d Build %d", &a, &b, &c) == 3)
    return static_cast<int32_t>((static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
                                static_cast<uint32_t>(c));
  if (std::sscanf(text, "%d,%d,%d,%d", &a, &b, &c, &d) == 4)
    return static_cast<int32_t>((static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
                                (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d));
  return 0;
}

int32_t CompareVersionStrings(const char* a, const char* b)
{
  // Subtracted unsigned so that it wraps: "1.2 Build 3" against "1.2 Build 5" gives -2. Two
  // unrecognised texts compare equal.
  return static_cast<int32_t>(static_cast<uint32_t>(ParseVersionString(a)) - static_cast<uint32_t>(ParseVersionString(b)));
}

uint8_t* CompressBuffer(const void* data, size_t length, size_t* outSize)
{
  // The estimate is stored even when the data is null, so such a call tells the caller a size:
  // length 100 gives 122. Success replaces it with the bytes produced.
  size_t capacity = 12 + static_cast<size_t>(1.1f * static_cast<float>(length));
  if (outSize)
    *outSize = capacity;
  if (!data || length == 0 || !outSize)
    return nullptr;
  // zlib's own bound wins where the old estimate is too tight for tiny inputs.
  capacity = std::max<size_t>(capacity, compressBound(static_cast<uLong>(length)));
  uint8_t* block = static_cast<uint8_t*>(std::malloc(capacity));
  if (!block)
    return nullptr;
  uLongf produced = static_cast<uLongf>(capacity);
  if (compress2(block, &produced, static_cast<const Bytef*>(data), static_cast<uLong>(length), 9) != Z_OK)
  {
    std::free(block);
    return nullptr;
  }
  *outSize = produced;
  return block;
}

uint8_t* UncompressBuffer(const void* data, size_t length, size_t* size)
{
  if (!data || length == 0 || !size || *size == 0)
    return nullptr;
  // Deflate expands at most about 1032 to 1; a larger claimed size is corrupt
  // and is refused before anything is allocated.
  if (*size / 1032 > length + 1)
    return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(*size));
  if (!block)
    return nullptr;
  // Goes in as the room available and comes back as the bytes written. Data that needs more room
  // than claimed fails, and the caller's size then stays as it was.
  uLongf produced = static_cast<uLongf>(*size);
  if (uncompress(block, &produced, static_cast<const Bytef*>(data), static_cast<uLong>(length)) != Z_OK)
  {
    std::free(block);
    return nullptr;
  }
  *size = produced;
  return block;
}

size_t GetSixBitTextLength(size_t n)
{
  // Rounds up to whole groups: 4 bytes take 8 characters, which decode to 6 bytes, so the true
  // length must be kept apart.
  return (n + 2) / 3 * 4;
}

size_t GetSixBitDataLength(size_t n)
{
  return n / 4 * 3;
}

uint32_t EncodeSixBitGroup(uint8_t a, uint8_t b, uint8_t c)
{
  uint32_t v = (static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(b) << 8) | c;
  uint32_t word = 0;
  // The lowest six bits go to the lowest byte, and adding 32 puts each in 32 to 95, printable
  // ASCII: bytes 0, 0, 1 give 0x20202021.
  for (int i = 0; i < 4; ++i)
    word |= (((v >> (6 * i)) & 63u) + 32u) << (8 * i);
  return word;
}

uint32_t DecodeSixBitGroup(uint32_t word)
{
  uint32_t v = 0;
  // The mask after the subtraction makes character 96 read as 0, just like a space.
  for (int i = 0; i < 4; ++i)
    v |= ((((word >> (8 * i)) & 0xFFu) - 32u) & 63u) << (6 * i);
  return v;
}

char* EncodeSixBitText(const void* data, size_t n)
{
  if (!data || n == 0)
    return nullptr;
  size_t length = GetSixBitTextLength(n);
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (!text)
    return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0, o = 0; i < n; i += 3, o += 4)
  {
    uint8_t a = bytes[i];
    uint8_t b = i + 1 < n ? bytes[i + 1] : 0;
    uint8_t c = i + 2 < n ? bytes[i + 2] : 0;
    uint32_t word = EncodeSixBitGroup(a, b, c);
    // Written by shifts, low byte first, so the text does not depend on the machine's byte order.
    for (int k = 0; k < 4; ++k)
      text[o + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
  }
  text[length] = 0;
  return text;
}

uint8_t* DecodeSixBitText(const char* text, size_t count)
{
  // Refuses text that ends before count characters, so the loop below stays within it; one to
  // three characters past the last whole group are ignored.
  if (!text || count == 0 || strnlen(text, count) < count)
    return nullptr;
  size_t groups = count / 4;
  uint8_t* data = static_cast<uint8_t*>(std::malloc(groups * 3 + 1));
  if (!data)
    return nullptr;
  for (size_t g = 0; g < groups; ++g)
  {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k)
      word |= static_cast<uint32_t>(static_cast<uint8_t>(text[g * 4 + k])) << (8 * k);
    uint32_t v = DecodeSixBitGroup(word);
    data[g * 3] = static_cast<uint8_t>(v >> 16);
    data[g * 3 + 1] = static_cast<uint8_t>(v >> 8);
    data[g * 3 + 2] = static_cast<uint8_t>(v);
  }
  // A spare zero byte, not part of the data, lets decoded text be read as a C string.
  data[groups * 3] = 0;
  return data;
}
