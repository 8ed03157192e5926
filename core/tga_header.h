#pragma once
// The 18-byte header of the TGA files the system writes: uncompressed or
// run-length, true colour or with a 256-entry map of 24-bit colours, rows
// from the top.

#include <cstdint>

constexpr int TGA_HEADER_SIZE = 18;
constexpr uint8_t TGA_TYPE_MAPPED = 1;
constexpr uint8_t TGA_TYPE_TRUE_COLOUR = 2;
constexpr uint8_t TGA_TYPE_RUN_LENGTH = 8;
constexpr uint8_t TGA_TOP_ROW_FIRST = 0x20;
constexpr int TGA_MAX_MAP_ENTRIES = 256;

// `bits` per pixel: 8 with a colour map, else 24 or 32.
inline void BuildTgaHeader(uint8_t (&header)[TGA_HEADER_SIZE], bool mapped, bool runLength, uint16_t width,
                           uint16_t height, uint8_t bits)
{
    auto putWord = [&header](int at, uint16_t value) {
        header[at] = uint8_t(value & 0xFF);
        header[at + 1] = uint8_t(value >> 8);
    };
    for (uint8_t& byte : header)
        byte = 0;
    header[1] = mapped ? 1 : 0;
    header[2] = uint8_t((mapped ? TGA_TYPE_MAPPED : TGA_TYPE_TRUE_COLOUR) | (runLength ? TGA_TYPE_RUN_LENGTH : 0));
    putWord(5, mapped ? TGA_MAX_MAP_ENTRIES : 0);
    header[7] = 24;
    putWord(12, width);
    putWord(14, height);
    header[16] = bits;
    header[17] = TGA_TOP_ROW_FIRST;
}
