#include "core/ase_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/string_utils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
thread_local size_t g_AseScanSteps = 0;
} // namespace

size_t GetAseScanSteps()
{
    return g_AseScanSteps;
}

const char* FindAseStar(const char* p, const char* end)
{
    if (!p)
        return nullptr;
    const char* star = nullptr;
    if (!end)
        star = std::strchr(p, '*');
    else if (p < end)
        star = static_cast<const char*>(std::memchr(p, '*', size_t(end - p)));
    else
        return nullptr;
    g_AseScanSteps += star ? size_t(star - p) + 1 : (end ? size_t(end - p) : std::strlen(p));
    return star;
}

const char* FindAseKeywordEnd(const char* p, ASE_KEYWORD_END ending, const char* readable)
{
    const char* start = p;
    if (ending == ASE_KEYWORD_ENDS_AT_SPACE)
        while (*p && *p != ' ' && *p != '\n' && *p != '\r')
            ++p;
    else
        for (;; ++p)
        {
            // Keyword letters all lie above the space: one test each (sixteen
            // at once where the bytes are known to be there), and the few
            // characters at or below it are looked at closely.
#if defined(__SSE2__)
            const __m128i space = _mm_set1_epi8(' ');
            for (; readable && readable - p >= 16; p += 16)
            {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                // A byte at or below the space is the unsigned least of the two.
                const unsigned low =
                    unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)));
                if (low)
                {
                    p += std::countr_zero(low);
                    break;
                }
            }
#endif
            while (uint8_t(*p) > uint8_t(' '))
                ++p;
            if (!*p || IsAseBlank(*p))
                break;
        }
    g_AseScanSteps += size_t(p - start);
    return p;
}

const char* FindAseLineEnd(const char* p, const char* end, std::string_view stop)
{
    const char* start = p;
    for (; (!end || p < end) && *p && *p != '\n' && *p != '\r'; ++p)
    {
        if (*p != '*' || stop.empty() || p == start)
            continue;
        // Compared through the text's own end, never past its NUL.
        size_t i = 0;
        while (i < stop.size() && p[1 + i] == stop[i])
            ++i;
        if (i == stop.size() && (!p[1 + i] || IsAseBlank(p[1 + i])))
            break;
    }
    g_AseScanSteps += size_t(p - start);
    return p;
}


bool ASE_KEYWORD_SCAN::Next(ASE_KEYWORD& keyword, const char** star)
{
    const char* first = FindAseStar(m_Position, m_End);
    if (!first)
        return false;
    // The last "*" of the word, and the word's end, in one walk.
    // A "*" past the end bound is not one of the scan's.
    const char* last = first;
    const char* wordEnd = FindAseKeywordEnd(first + 1, m_Ending);
    const char* limit = m_End && m_End < wordEnd ? m_End : wordEnd;
    for (const char* p = first + 1; p < limit; ++p)
        if (*p == '*')
            last = p;
    keyword.m_Word = last + 1;
    keyword.m_Length = size_t(wordEnd - keyword.m_Word);
    keyword.m_Value = SkipAseBlanks(wordEnd);
    if (star)
        *star = last;
    m_Position = wordEnd;
    return true;
}

std::string ReadAseQuotedName(const char* value)
{
    if (!value)
        return {};
    const char* p = value;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Reads no further than the name itself, so that many keywords on one
    // long line cost nothing extra; the name is found first, then copied.
    if (*p == '"')
    {
        const char* start = ++p;
        while (*p && *p != '"' && *p != '\n' && *p != '\r' && size_t(p - start) < ASE_NAME_LIMIT)
            ++p;
        return std::string(start, p);
    }
    const char* start = p;
    while (*p && !IsAseBlank(*p) && size_t(p - start) < ASE_NAME_LIMIT)
        ++p;
    return std::string(start, p);
}

bool ReadAseFloats(const char* p, float* out, int count, const char** after)
{
    for (int i = 0; i < count; ++i)
    {
        // The number's characters are part of its word: the next word comes
        // after the rest of it.
        const char* end = p;
        out[i] = ReadFloatToken(p, &end);
        if (!std::isfinite(out[i]))
            return false;
        p = NextAseWord(end);
    }
    if (after)
        *after = p;
    return true;
}

int ReadAseInt(const char* p)
{
    return ParseIntToken(p, nullptr);
}

const char* FindAseBlockEnd(const char* p)
{
    if (!p)
        return nullptr;
    const char* open = std::strchr(p, '{');
    if (!open)
        return nullptr;
    size_t depth = 0;
    for (const char* q = open; *q; ++q)
    {
        if (*q == '{')
            ++depth;
        else if (*q == '}' && --depth == 0)
            return q + 1;
    }
    return nullptr;
}

MATRIX GetAseToEngineMatrix()
{
    MATRIX scaling;
    scaling.SetScaling(VECTOR3(1.0f, 1.0f, -1.0f));
    MATRIX rotation;
    rotation.SetRotationX(1.5707964f);
    MATRIX result;
    MatrixMultiply(result, scaling, rotation);
    return result;
}
