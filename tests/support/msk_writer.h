#pragma once
// Builds mask-layer (MSK) files for the tests and the sample: the 28-byte
// head (tag, width, height, span count, span bytes, x, y) and the 6-byte span
// records, little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "image/mask_spans.h"

struct MSK_LAYER
{
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    std::vector<MASK_SPAN> m_Spans;
    // Written in place of the real span count and span bytes when not -1, for
    // heads that disagree with their records.
    int64_t m_SpanCount = -1;
    int64_t m_SpanBytes = -1;
    // Records written after the head: all of them when -1.
    int64_t m_WrittenSpans = -1;
};

// The file's bytes.
std::string WriteMskLayer(const MSK_LAYER& layer);
// Writes the file at `path`; false when it cannot be written.
bool SaveMskLayer(const std::string& path, const MSK_LAYER& layer);
