/*
 * Turns bytes into base64 text and back. The encoder indexes the alphabet string and the decoder
 * looks characters up in a table inverted from that same string, so a change to the alphabet
 * reaches both.
 */
#include "core/base64.h"

namespace
{
const char g_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DECODE_TABLE
{
  int8_t m_Values[256];
  DECODE_TABLE()
  {
    for (int i = 0; i < 256; ++i)
      m_Values[i] = -1;
    for (int i = 0; i < 64; ++i)
      m_Values[static_cast<unsigned char>(g_Alphabet[i])] = static_cast<int8_t>(i);
  }
};
} // namespace

std::string EncodeBase64(const uint8_t* data, size_t size)
{
  std::string text;
  if (!data || size == 0)
    return text;
  text.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3)
  {
    // Bytes 1, 2, 3 make 0x010203, whose 6-bit groups 0, 16, 8, 3 give "AQID".
    uint32_t group = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    text += g_Alphabet[(group >> 18) & 63];
    text += g_Alphabet[(group >> 12) & 63];
    text += g_Alphabet[(group >> 6) & 63];
    text += g_Alphabet[group & 63];
  }
  size_t rest = size - i;
  if (rest == 1)
  {
    // One byte fills two characters, the last four bits being zero: 255 gives "/w".
    uint32_t group = uint32_t(data[i]) << 16;
    text += g_Alphabet[(group >> 18) & 63];
    text += g_Alphabet[(group >> 12) & 63];
  }
  else if (rest == 2)
  {
    uint32_t group = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    text += g_Alphabet[(group >> 18) & 63];
    text += g_Alphabet[(group >> 12) & 63];
    text += g_Alphabet[(group >> 6) & 63];
  }
  return text;
}

std::vector<uint8_t> DecodeBase64(const char* text, size_t length)
{
  static const DECODE_TABLE table;
  std::vector<uint8_t> bytes;
  if (!text)
    return bytes;
  bytes.reserve(length / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i)
  {
    int value = table.m_Values[static_cast<unsigned char>(text[i])];
    if (value < 0)
      continue;
    // Used bits are not masked off: they shift out at the top, and the cast to a byte drops them.
    // For "/w", 63 and 48 make 4080, and 4080 >> 4 is 255.
    bits = (bits << 6) | uint32_t(value);
    count += 6;
    if (count >= 8)
    {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}
