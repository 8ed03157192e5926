#include "core/ase_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/string_utils.h"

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
