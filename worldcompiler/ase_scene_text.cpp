#include "worldcompiler/ase_scene_text.h"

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

const ASE_SCENE_INDEX* s_IndexInUse = nullptr;

// Calls `mark` with every "*", "{" and "}" of [text, end), in order. A level
// has a keyword every few dozen bytes: looking at sixteen bytes at once is
// much quicker than searching from one to the next.
template <class MARK>
void ForEachMark(const char* text, const char* end, MARK mark)
{
    const char* p = text;
#if defined(__SSE2__)
    const __m128i star = _mm_set1_epi8('*');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (; end - p >= 16; p += 16)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, star),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, close)));
        for (unsigned found = unsigned(_mm_movemask_epi8(marks)); found; found &= found - 1)
            mark(p + std::countr_zero(found));
    }
#endif
    for (; p < end; ++p)
        if (*p == '*' || *p == '{' || *p == '}')
            mark(p);
}

} // namespace

ASE_SCENE_INDEX::ASE_SCENE_INDEX(const char* text, size_t length, const KEYWORD_LIST& first,
                                 const KEYWORD_LIST& second)
    : m_Text(text), m_End(text + length)
{
    // Each name once, with the lists it is in.
    struct NAME
    {
        std::string_view m_Name;
        unsigned m_Lists = 0;
    };
    std::vector<NAME> names;
    const KEYWORD_LIST* lists[2] = {&first, &second};
    for (unsigned l = 0; l < 2; ++l)
        for (std::string_view name : *lists[l])
        {
            auto same = std::find_if(names.begin(), names.end(), [name](const NAME& n) { return n.m_Name == name; });
            if (same == names.end() && !name.empty())
                same = names.insert(names.end(), NAME{name, 0});
            if (same != names.end())
                same->m_Lists |= 1u << l;
        }
    std::sort(names.begin(), names.end(), [](const NAME& a, const NAME& b) { return a.m_Name < b.m_Name; });
    // The names from `firstName[c]` to `firstName[c + 1]` start with c.
    uint16_t firstName[257] = {};
    for (const NAME& name : names)
        ++firstName[uint8_t(name.m_Name[0]) + 1];
    for (int c = 0; c < 256; ++c)
        firstName[c + 1] += firstName[c];
    // The first two letters of every name (of a one-letter name, with each
    // character that ends a word): most keywords of a level start with no
    // name's, and one look tells.
    std::vector<bool> pairs(65536);
    for (const NAME& name : names)
        for (int next = 0; next < 256; ++next)
            if (name.m_Name.size() > 1 ? next == uint8_t(name.m_Name[1]) : next == 0 || IsAseBlank(char(next)))
                pairs[size_t(uint8_t(name.m_Name[0])) << 8 | size_t(next)] = true;

    std::vector<size_t> open;
    ForEachMark(text, m_End, [&](const char* at) __attribute__((always_inline)) {
        if (*at == '{')
        {
            open.push_back(m_Opens.size());
            m_Opens.push_back(at);
            m_Ends.push_back(nullptr);
        }
        else if (*at == '}')
        {
            // A "}" with no block open closes nothing.
            if (!open.empty())
            {
                m_Ends[open.back()] = at + 1;
                open.pop_back();
            }
        }
        else
        {
            // The word's second character is there when its first is not
            // the text's end.
            const char* word = at + 1;
            const uint8_t letter = uint8_t(word[0]);
            if (!letter || !pairs[size_t(letter) << 8 | uint8_t(word[1])])
                return;
            for (int n = firstName[letter]; n < firstName[letter + 1]; ++n)
                if (IsAseKeywordAt(word, names[size_t(n)].m_Name))
                {
                    for (unsigned l = 0; l < 2; ++l)
                        if (names[size_t(n)].m_Lists & (1u << l))
                            m_Stars[l].push_back(at);
                    break;
                }
        }
    });
}

const char* ASE_SCENE_INDEX::FindBlockEnd(const char* p) const
{
    const size_t open = FindFirstOpen(p);
    return open == m_Opens.size() ? nullptr : m_Ends[open];
}

// The readers ask in text order, mostly a little further on each time: the
// search gallops on from the last answer when it can.
size_t ASE_SCENE_INDEX::FindFirstOpen(const char* p) const
{
    const size_t count = m_Opens.size();
    size_t low = 0;
    size_t high = std::min(m_Last + 1, count);
    if (m_Last < count && m_Opens[m_Last] < p)
    {
        low = m_Last + 1;
        high = low;
        for (size_t step = 1; high < count && m_Opens[high] < p; step *= 2)
        {
            low = high + 1;
            high = low + step;
        }
        high = std::min(high, count);
    }
    m_Last = size_t(std::lower_bound(m_Opens.begin() + low, m_Opens.begin() + high, p) - m_Opens.begin());
    return m_Last;
}

ASE_SCENE_INDEX_IN_USE::ASE_SCENE_INDEX_IN_USE(const ASE_SCENE_INDEX& index) : m_Previous(s_IndexInUse)
{
    s_IndexInUse = &index;
}

ASE_SCENE_INDEX_IN_USE::~ASE_SCENE_INDEX_IN_USE()
{
    s_IndexInUse = m_Previous;
}

const ASE_SCENE_INDEX* FindAseSceneIndex(const char* p)
{
    return p && s_IndexInUse && s_IndexInUse->Covers(p) ? s_IndexInUse : nullptr;
}
