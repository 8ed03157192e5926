/*
 * Serialises a mask layer into a byte string and can store that string as a file. The head goes
 * first, its counts taken from the layer's overrides or from its spans, and the records follow.
 * Head and records are decided separately, so the head can claim more or fewer spans than are
 * written.
 */
#include "tests/support/msk_writer.h"

#include <algorithm>
#include <fstream>

namespace
{
// Shifting an unsigned copy keeps negative values well defined: -2 goes out as FE FF FF FF.
void PutInt32(std::string& out, int64_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void PutUInt16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}
} // namespace

std::string WriteMskLayer(const MSK_LAYER& layer)
{
    const int64_t count = static_cast<int64_t>(layer.m_Spans.size());
    std::string out = "MSK1";
    PutInt32(out, layer.m_Width);
    PutInt32(out, layer.m_Height);
    PutInt32(out, layer.m_SpanCount != -1 ? layer.m_SpanCount : count);
    PutInt32(out, layer.m_SpanBytes != -1 ? layer.m_SpanBytes : count * 6);
    PutInt32(out, 0); // x and y are not used by layers
    PutInt32(out, 0);
    // Any negative value means all records, and a value above the real count is lowered to it, so
    // the loop stays inside m_Spans.
    const int64_t written = layer.m_WrittenSpans < 0 ? count : std::min(layer.m_WrittenSpans, count);
    for (int64_t i = 0; i < written; ++i)
    {
        const MASK_SPAN& span = layer.m_Spans[static_cast<size_t>(i)];
        PutUInt16(out, span.m_X);
        PutUInt16(out, span.m_Y);
        PutUInt16(out, span.m_Length);
    }
    return out;
}

bool SaveMskLayer(const std::string& path, const MSK_LAYER& layer)
{
    const std::string bytes = WriteMskLayer(layer);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
