#include "core/ase_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/string_utils.h"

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

const char* FindAseKeywordEnd(const char* p, ASE_KEYWORD_END ending)
{
    const char* start = p;
    if (ending == ASE_KEYWORD_ENDS_AT_SPACE)
        while (*p && *p != ' ' && *p != '\n' && *p != '\r')
            ++p;
    else
        while (*p && !IsAseBlank(*p))
            ++p;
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

ASE_KEYWORD ReadAseKeyword(const char* star, ASE_KEYWORD_END ending)
{
    ASE_KEYWORD keyword;
    keyword.m_Word = star + 1;
    const char* p = FindAseKeywordEnd(keyword.m_Word, ending);
    keyword.m_Length = size_t(p - keyword.m_Word);
    keyword.m_Value = SkipAseBlanks(p);
    return keyword;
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
    // long line cost nothing extra.
    std::string name;
    if (*p == '"')
    {
        for (++p; *p && *p != '"' && *p != '\n' && *p != '\r' && name.size() < ASE_NAME_LIMIT; ++p)
            name.push_back(*p);
        return name;
    }
    for (; *p && !IsAseBlank(*p) && name.size() < ASE_NAME_LIMIT; ++p)
        name.push_back(*p);
    return name;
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
