#pragma once
// Hexadecimal text of RTF picture data.
#include <cstddef>
#include <cstdint>
#include <memory>

// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigit(char c);

// Two lower-case hexadecimal digits per byte, high digit first, NUL-terminated;
// null for no bytes.
std::unique_ptr<char[]> HexEncode(const uint8_t* bytes, size_t count);
// count / 2 bytes and a NUL from pairs of hexadecimal digits of either case,
// high digit first; null for a count that is 0 or odd, or any other character.
std::unique_ptr<uint8_t[]> HexDecode(const char* text, size_t count);
