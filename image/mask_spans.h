#pragma once
// The head and span records shared by MJP pictures and MSK mask layers: a
// span names pixels x to x + length - 1 of row y that are transparent, shown
// by painting them in the key colour magenta.
#include <cstdint>
#include <forward_list>

#pragma pack(push, 1)
struct MASK_HEADER
{
    char m_Tag[4]; // not tested
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_SpanCount;
    int32_t m_SpanBytes; // must equal m_SpanCount x 6
    int32_t m_X;         // not used
    int32_t m_Y;         // not used
};

struct MASK_SPAN
{
    uint16_t m_X;
    uint16_t m_Y;
    uint16_t m_Length;
};
#pragma pack(pop)

static_assert(sizeof(MASK_HEADER) == 28);
static_assert(sizeof(MASK_SPAN) == 6);

using MASK_SPAN_LIST = std::forward_list<MASK_SPAN>;
