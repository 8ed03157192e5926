#pragma once
// Little-endian byte appenders shared by the image codec tests, which build
// their image files by hand.

#include <cstdint>
#include <vector>

namespace {

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

} // namespace
