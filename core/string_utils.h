#pragma once
// Text helpers over NUL-terminated 8-bit texts: scanning words and tokens,
// parsing numbers, bracketed texts, copying and searching, version texts, and
// the compressed buffers and 6-bit text of embedded files.
//
// A function that returns a "new" text or block returns memory the caller owns
// and releases with std::free. Character classes: a blank is the space; blanks
// and tabs add TAB; white space is space, TAB, LF and CR.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Word, token and number scanning. Position results point into `text`.
const char* SkipToNextWord(const char* text);
const char* SkipToNextWhiteWord(const char* text);
// Null when the end of the text is reached.
const char* SkipBlanks(const char* text);
const char* SkipWhiteSpace(const char* text);
// Null when absent (and for c = NUL).
const char* FindChar(const char* text, char c);
inline char* SkipToNextWord(char* text) { return const_cast<char*>(SkipToNextWord(static_cast<const char*>(text))); }
inline char* SkipToNextWhiteWord(char* text) { return const_cast<char*>(SkipToNextWhiteWord(static_cast<const char*>(text))); }
inline char* SkipBlanks(char* text) { return const_cast<char*>(SkipBlanks(static_cast<const char*>(text))); }
inline char* SkipWhiteSpace(char* text) { return const_cast<char*>(SkipWhiteSpace(static_cast<const char*>(text))); }
inline char* FindChar(char* text, char c) { return const_cast<char*>(FindChar(static_cast<const char*>(text), c)); }

// Copies the token at the start of the text (up to white space or the end);
// the buffer, or null when the text starts with white space or the token does
// not leave room for one more character and the NUL.
char* CopyToken(char* buffer, size_t size, const char* text);
// The same token as a new text of any length.
char* CopyTokenAlloc(const char* text);
// An optional "-", then decimal digits up to the first character that is not one.
int32_t ParseIntToken(const char* text, int32_t* out);
// An optional "-", digits, and optionally "." and more digits; no exponent.
float ParseFloatToken(const char* text, float* out);
// The same number, with `end` (when given) set just after its characters.
float ReadFloatToken(const char* text, const char** end);

// Bracketed texts; `open` and `close` are single characters.
// After the matching close, nesting counted; null when the text does not start
// with `open` or ends first.
const char* SkipBracketed(const char* text, char open, char close);
inline char* SkipBracketed(char* text, char open, char close)
{
  return const_cast<char*>(SkipBracketed(static_cast<const char*>(text), open, close));
}
// A new copy of what follows `open` up to the first `close` (or the end).
char* CopyDelimited(const char* text, char open, char close);
// Writes NUL over the first `close` after the second character and returns the
// position after it; null when the text does not start with `open`, its second
// character is `close` or the end, or no `close` follows.
char* CutAtClosing(char* text, char open, char close);
// A new copy of the bracketed text at *cursor without its brackets, nesting
// counted; *cursor moves past the matching close. Null when the text ends first.
char* CopyBracketedAlloc(const char** cursor, char open, char close);
// The same into a buffer (cleared first); null when the bracketed text with its
// closing character reaches size - 1 characters.
char* CopyBracketed(char* buffer, size_t size, const char** cursor, char open, char close);

// Copying and searching.
// At most size - 1 characters, always terminated (nothing for size 0).
char* SafeStrCopy(char* buffer, const char* text, size_t size);
char* DuplicateString(const char* text);
// A new text of at most n characters taken from the text.
char* DuplicateStringN(const char* text, size_t n);
// First occurrence of the pattern, A-Z compared as a-z; null when absent or
// when either text is empty.
const char* FindTextNoCase(const char* text, const char* pattern);
inline char* FindTextNoCase(char* text, const char* pattern)
{
  return const_cast<char*>(FindTextNoCase(static_cast<const char*>(text), pattern));
}
// A new copy of the command-line argument that ends with `ending` (quotes and
// delimiting blanks left out); null when absent.
char* ExtractArgumentEndingWith(const char* commandLine, const char* ending);
// One argument of a command line split at white space outside quotes: its
// text without the quotes, and whether any of it was quoted (a quoted
// argument is a name, never a switch).
struct COMMAND_ARGUMENT
{
  std::string m_Text;
  bool m_Quoted = false;
};
std::vector<COMMAND_ARGUMENT> SplitCommandLine(const char* commandLine);

// Versions: "%d.%d Build %d" or "%d,%d,%d,%d" as a packed 32-bit number; 0 for
// neither form.
int32_t ParseVersionString(const char* text);
// Negative when `a` is older than `b`.
int32_t CompareVersionStrings(const char* a, const char* b);

// Compressed buffers (zlib at level 9).
// A new block holding the compressed data; *outSize receives its size. Null
// for null data, length 0 or a failure.
uint8_t* CompressBuffer(const void* data, size_t length, size_t* outSize);
// A new block of *size bytes (the expanded size the caller knows) into which
// the data expands; *size receives the size produced. Null on failure, and for
// an expanded size that the data could never reach.
uint8_t* UncompressBuffer(const void* data, size_t length, size_t* size);

// 6-bit text: three bytes become four characters of codes 32 to 95.
size_t GetSixBitTextLength(size_t n);
size_t GetSixBitDataLength(size_t n);
char* EncodeSixBitText(const void* data, size_t n);
// A new block of count / 4 * 3 bytes and a NUL; null when the text holds fewer
// than `count` characters.
uint8_t* DecodeSixBitText(const char* text, size_t count);
// One group: three bytes to four characters packed in a word (first character
// in the low byte), and the word back to the 24-bit value a << 16 | b << 8 | c.
uint32_t EncodeSixBitGroup(uint8_t a, uint8_t b, uint8_t c);
uint32_t DecodeSixBitGroup(uint32_t word);
