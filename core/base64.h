#pragma once
// Standard base64 (the RFC 4648 alphabet) as the object text format stores
// binary data: no "=" padding and no line breaks on output; on input every
// character outside the alphabet is skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string EncodeBase64(const uint8_t* data, size_t size);
// The bytes of a base64 text of the given length; never fails (stray
// characters are skipped, a final lone 6-bit group is dropped).
std::vector<uint8_t> DecodeBase64(const char* text, size_t length);
