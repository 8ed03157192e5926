#include "core/ase_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/string_utils.h"

bool IsAseBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* SkipAseBlanks(const char* p)
{
    while (IsAseBlank(*p))
        ++p;
    return p;
}

const char* NextAseWord(const char* p)
{
    while (*p && !IsAseBlank(*p))
        ++p;
    return SkipAseBlanks(p);
}

const char* FindAseStar(const char* p, const char* end)
{
    if (!p)
        return nullptr;
    if (!end)
        return std::strchr(p, '*');
    if (p >= end)
        return nullptr;
    return static_cast<const char*>(std::memchr(p, '*', size_t(end - p)));
}

bool ASE_KEYWORD::Is(const char* keyword) const
{
    return std::strlen(keyword) == m_Length && std::memcmp(m_Word, keyword, m_Length) == 0;
}

ASE_KEYWORD ReadAseKeyword(const char* star, ASE_KEYWORD_END ending)
{
    ASE_KEYWORD keyword;
    keyword.m_Word = star + 1;
    const char* p = keyword.m_Word;
    if (ending == ASE_KEYWORD_ENDS_AT_SPACE)
        while (*p && *p != ' ' && *p != '\n' && *p != '\r')
            ++p;
    else
        while (*p && !IsAseBlank(*p))
            ++p;
    keyword.m_Length = size_t(p - keyword.m_Word);
    keyword.m_Value = SkipAseBlanks(p);
    return keyword;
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
        ParseFloatToken(p, &out[i]);
        if (!std::isfinite(out[i]))
            return false;
        p = NextAseWord(p);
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
