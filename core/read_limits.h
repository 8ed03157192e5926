#pragma once
// The one ceiling on what is read whole into memory or extracted to disk from
// outside input: a ZIP or packed-archive entry, a compressed embedded file, a
// file read in one piece. Claimed sizes are checked against it before anything
// is inflated or allocated, so a small hostile file cannot make the program
// hold or write gigabytes. Larger entries are refused with a message naming
// them (a streaming read, where the reader has one, does not need the ceiling).

#include <cstdint>

// Well above any real game file.
constexpr uint64_t DEFAULT_WHOLE_READ_LIMIT = uint64_t(256) << 20;

uint64_t GetWholeReadLimit();
// Tests lower it; 0 puts the default back.
void SetWholeReadLimit(uint64_t bytes);

// Whether `bytes` may be read whole. When not, logs "%s is %llu bytes, more
// than the %llu bytes read whole" naming `what` (a file or entry name).
bool IsWithinWholeReadLimit(uint64_t bytes, const char* what);
