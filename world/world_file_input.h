#pragma once
// Checked reads of world-file fields from a file reader: each read first
// makes sure the bytes are there, and counts are checked against what is
// left before anything is sized by them, since world files come from games,
// archives and the network.

#include <cstdint>
#include <string>

class FILEREADER;

bool ReadWorldInt(FILEREADER& reader, int32_t& value);
bool ReadWorldFloat(FILEREADER& reader, float& value);
bool ReadWorldFloats(FILEREADER& reader, float* values, int count);
bool ReadWorldByte(FILEREADER& reader, uint8_t& value);
// A packed-length string of at most 255 characters.
bool ReadWorldString(FILEREADER& reader, std::string& text);
// A count that is not negative and whose items, each at least `itemBytes`
// long, fit in what is left.
bool ReadWorldCount(FILEREADER& reader, int32_t& count, int64_t itemBytes);
// Skips n bytes; false when fewer are left.
bool SkipWorldBytes(FILEREADER& reader, int64_t n);
