#pragma once
// The text of ".ase" scene exports, shared by the animation loader and the
// scene compiler's readers: "*" keywords, values after blanks, quoted names,
// plain decimals (no exponent) and braced blocks. The text is outside input:
// every scan stops at the terminating NUL or at the end it is given.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/matrix.h"
#include "core/vector3.h"

// Longest names kept; longer quoted names are cut.
constexpr size_t ASE_NAME_LIMIT = 511;

// Where a keyword ends: at any white space, or (inside the animation blocks
// of the props reader) at a space or line end only, so that a tab belongs to
// the keyword.
enum ASE_KEYWORD_END
{
    ASE_KEYWORD_ENDS_AT_WHITE_SPACE,
    ASE_KEYWORD_ENDS_AT_SPACE,
};

inline bool IsAseBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline const char* SkipAseBlanks(const char* p)
{
    while (IsAseBlank(*p))
        ++p;
    return p;
}
// The start of the word after the one at `p`.
inline const char* NextAseWord(const char* p)
{
    while (*p && !IsAseBlank(*p))
        ++p;
    return SkipAseBlanks(p);
}

// The first "*" at or after `p` and before `end` (null end: the NUL), or null.
const char* FindAseStar(const char* p, const char* end = nullptr);

// The keyword after the "*" at `star`: its first letter and its length, with
// `value` set to the word after it.
struct ASE_KEYWORD
{
    const char* m_Word = nullptr;
    size_t m_Length = 0;
    const char* m_Value = nullptr;

    bool Is(std::string_view keyword) const
    {
        return m_Length == keyword.size() && std::memcmp(m_Word, keyword.data(), keyword.size()) == 0;
    }
};
// Where the keyword word that starts at `p` ends. `readable`, when given,
// is where the caller's text is known to go on to at least (its NUL or
// further): the search may look ahead up to there, and ends the same.
const char* FindAseKeywordEnd(const char* p, ASE_KEYWORD_END ending, const char* readable = nullptr);
// Inline, as the readers call it for every keyword they step over.
inline ASE_KEYWORD ReadAseKeyword(const char* star, ASE_KEYWORD_END ending = ASE_KEYWORD_ENDS_AT_WHITE_SPACE,
                                  const char* readable = nullptr)
{
    ASE_KEYWORD keyword;
    keyword.m_Word = star + 1;
    const char* p = FindAseKeywordEnd(keyword.m_Word, ending, readable);
    keyword.m_Length = size_t(p - keyword.m_Word);
    keyword.m_Value = SkipAseBlanks(p);
    return keyword;
}
// How many characters this thread's keyword searches and keyword reads have
// looked at so far: a scan is linear when this grows with the text only.
size_t GetAseScanSteps();
// Where the line at `p` ends: at a line end, at `end` (null: the NUL), or
// at the "*" of the next `stop` keyword on it when one is given, so that
// keywords repeated on one line each read a part of it of their own.
const char* FindAseLineEnd(const char* p, const char* end, std::string_view stop = {});

// Steps through a text the way a reader that looks at every "*" in turn
// would, reading each word once. No keyword holds a "*", so of several "*"s
// in one word only the last can start a keyword that names anything: the
// scan gives that one and goes on after the word. Looking again at each
// "*" to the word's end would take time growing with the square of a run
// of "*"s.
class ASE_KEYWORD_SCAN
{
public:
    // `end` (null: the NUL) bounds where a "*" is looked for.
    explicit ASE_KEYWORD_SCAN(const char* text, const char* end = nullptr,
                              ASE_KEYWORD_END ending = ASE_KEYWORD_ENDS_AT_WHITE_SPACE)
        : m_Position(text), m_End(end), m_Ending(ending)
    {
    }
    // The next keyword and the "*" that starts it; false at the end.
    bool Next(ASE_KEYWORD& keyword, const char** star = nullptr);
    // Goes on from `position` (after a block a reader took whole).
    void MoveTo(const char* position) { m_Position = position; }

private:
    const char* m_Position;
    const char* m_End;
    ASE_KEYWORD_END m_Ending;
};

// The name a keyword's value gives: the quoted text when the value starts
// with a quote (to the closing quote or the line's end), else its first
// word; cut at ASE_NAME_LIMIT.
std::string ReadAseQuotedName(const char* value);
// Reads `count` decimals, one per word, from the word at `p`; false when one
// is not finite. Returns the position after the last through `after` when given.
bool ReadAseFloats(const char* p, float* out, int count, const char** after = nullptr);
// The integer of the word at `p` (leading digits; 0 when none).
int ReadAseInt(const char* p);

// The position just after the "}" that closes the first "{" at or after
// `p`, or null when no "{" comes or the block is not closed. A keyword of
// another block (a "*" before the "{") does not stop the search.
const char* FindAseBlockEnd(const char* p);

// The modelling package's z-up axes to the engine's y-up axes: scale z by
// -1, then turn +pi/2 about x. A point (x, y, z) becomes (x, z, y).
MATRIX GetAseToEngineMatrix();
inline VECTOR3 AseToEngine(const VECTOR3& p) { return VECTOR3(p.x, p.z, p.y); }
