/*
 * Turns values into the tagged object text and sends it to a file, to a text in memory or,
 * scrambled, to a file. The typed writers format their value and pass it to WriteAttribute, which
 * substitutes, checks and frames it in m_Scratch. Apart from the header that Open writes, output
 * ends in WriteText, where the destination is chosen. The caller must pair the Begin and End
 * calls, because only a depth for the tabs is kept and no list of open names.
 */
#include "core/object_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>
#include <memory>

#include "core/base64.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/string_utils.h"
#include "core/text_file_buffer.h"
#include "platform/files/files.h"

namespace
{
// The walking key of scrambled output turns between these bounds.
constexpr uint8_t SCRAMBLE_KEY_HIGH = 0xF0;
constexpr uint8_t SCRAMBLE_KEY_LOW = 0x10;

// The two alphabets of the "Meta" attribute and the seed that mixes with a
// text's length; they only have to stay the same from one version to the next.
const char g_MetaPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char g_MetaCoded[] = "Q7W2E9R4T1Y8U3I6O5P0ASDFGHJKLZXCVBNM";
constexpr uint32_t META_SEED = 0x5EED1A7Eu;

// The classic linear congruential generator, private so that writing never
// moves the game's own random sequence.
int NextMetaRandom(uint32_t& state)
{
  // The unsigned product wraps modulo 2^32, which the generator relies on. Bits 16 to 30 are
  // handed out, so a draw lies in 0..32767.
  state = state * 214013u + 2531011u;
  return int((state >> 16) & 0x7FFF);
}

const char* const g_TagTexts[] = {"<OBJECT: ", "</OBJECT>", "<ATTR: ", "</ATTR>"};

// The copy comes from malloc and has to be released with free.
char* CopyText(const char* text)
{
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy)
    std::memcpy(copy, text, n);
  return copy;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
  // The numbers formatted in this code fit the stack buffer: the longest, a float with "%.10f",
  // needs 51 characters. The second pass below serves longer texts.
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0)
    return std::string();
  // vsnprintf reports the length without the terminator, so 63 characters still fit the 64 bytes
  // and 64 do not.
  if (size_t(n) < sizeof buffer)
    return std::string(buffer, size_t(n));
  std::string text(size_t(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it is started again for the second pass.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(size_t(n));
  return text;
}

std::string JoinInts(const int32_t* values, int n)
{
  std::string text;
  for (int i = 0; i < n; ++i)
  {
    if (i > 0)
      text += ", ";
    text += Format("%d", values[i]);
  }
  return text;
}

// Cuts the trailing zeros of each fraction down to one zero after the last
// non-zero digit.
void TrimFractions(std::string& text)
{
  // One walk handles a whole list, since the ", " between the numbers ends each run of digits.
  // "1.2500000000, 3.0000000000" becomes "1.250, 3.0".
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size())
  {
    char c = text[i++];
    out += c;
    if (c != '.')
      continue;
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    size_t end = i;
    // The end position stands for "no digit other than zero found", as no digit has that index.
    size_t lastNonZero = end;
    for (size_t j = start; j < end; ++j)
      if (text[j] != '0')
        lastNonZero = j;
    if (lastNonZero == end) // all zeros (or none): keep one zero when there was any
      out.append(text, start, end > start ? 1 : 0);
    else
    {
      // For "1.2500000000" the fraction starts at 2 and the last non-zero digit is at 3, so two
      // digits are kept. Zeros follow, which raises that to three: "250".
      size_t keep = lastNonZero + 1 - start;
      if (lastNonZero + 1 < end)
        ++keep;
      out.append(text, start, keep);
    }
  }
  text.swap(out);
}
} // namespace

bool IsStorableText(const char* text)
{
  if (!text)
    return true;
  // The text is searched for a tag anywhere in it, because a reader would take the tag as
  // structure wherever it stands.
  for (const char* tag : g_TagTexts)
    if (std::strstr(text, tag))
      return false;
  return true;
}

std::string FormatFloatList(const float* values, int n, bool trim)
{
  // With trimming, the values 1 and 0.5 give "1.0, 0.50"; without it each keeps its ten decimals.
  std::string text;
  for (int i = 0; i < n; ++i)
  {
    if (i > 0)
      text += ", ";
    text += Format("%.10f", static_cast<double>(values[i]));
  }
  if (trim)
    TrimFractions(text);
  return text;
}

OBJECT_WRITER::OBJECT_WRITER() = default;

OBJECT_WRITER::OBJECT_WRITER(std::unique_ptr<FILEWRITER> file) : m_File(std::move(file)) {}

OBJECT_WRITER::~OBJECT_WRITER()
{
  // The three lists hold the heap copies that AddSubstitution made.
  m_SubstitutionNames.FreeAll();
  m_SubstitutionValues.FreeAll();
  m_SubstitutionReplacements.FreeAll();
}

bool OBJECT_WRITER::Open(const char* fileName, FILEWRITER* writerToClone, const char* headerText, int32_t headerNumber,
                         int32_t, int32_t, bool indented)
{
  // A failure up to and including OpenFile returns before any member changes, so the writer keeps
  // its earlier file and state.
  if (!writerToClone)
    return false;
  std::unique_ptr<FILEWRITER> file(writerToClone->Clone());
  if (!file)
    return false;
  if (!file->OpenFile(fileName, FILE_MODE_BINARY, 0))
    return false;
  m_File = std::move(file);
  m_Indented = indented;
  // Depth and the failure flag start afresh for the new file. Substitutions, the text buffer and
  // the scrambling settings carry over from before.
  m_Depth = 0;
  m_Failed = false;
  bool ok = true;
  // The header goes straight to the file and not through WriteText, so it is neither scrambled nor
  // collected in the text buffer.
  if (headerText)
    ok = m_File->WriteString(headerText) != 0;
  if (ok && headerNumber != -1)
    ok = m_File->WriteInt(headerNumber) != 0;
  if (!ok)
    m_Failed = true;
  return ok;
}

void OBJECT_WRITER::AppendNewline(std::string& out) const
{
  // At depth 2 the indented layout gives "\r\n" and two tabs; the plain one gives a single "\n"
  // whatever the depth.
  if (m_Indented)
  {
    out += "\r\n";
    out.append(size_t(m_Depth > 0 ? m_Depth : 0), '\t');
  }
  else
    out += '\n';
}

bool OBJECT_WRITER::Refuse(const char* name)
{
  // The answer is false in every case, so that callers can return this call directly.
  LogMessage("OBJECT_WRITER Error: %s holds a tag of the object text format and cannot be stored", name ? name : "");
  m_Failed = true;
  return false;
}

// The layout's line break and the opening tag, collected in the scratch text.
bool OBJECT_WRITER::StartTag(const char* openTag, const char* name)
{
  // A reader takes " >" as the end of the name, so a name that holds it would be cut short on
  // reading. The check comes before m_Scratch is touched, and a refused name writes nothing.
  if (!name || !IsStorableText(name) || std::strstr(name, " >"))
    return Refuse(name);
  m_Scratch.clear();
  AppendNewline(m_Scratch);
  m_Scratch += openTag;
  m_Scratch += name;
  m_Scratch += " >";
  return true;
}

bool OBJECT_WRITER::BeginObject(const char* name)
{
  if (!StartTag("<OBJECT: ", name))
    return false;
  // The depth rises after the tag is laid out, so the tag stands at its parent's level and what
  // follows stands one tab deeper.
  if (m_Indented)
    ++m_Depth;
  return WriteText(m_Scratch.data(), m_Scratch.size());
}

bool OBJECT_WRITER::EndObject()
{
  m_Scratch.clear();
  if (m_Indented)
  {
    // The depth falls before the line break is made, which lines the end tag up with its opening
    // tag. It is counted only in the indented layout, so switching the layout between the two
    // calls would leave it uneven.
    if (m_Depth > 0)
      --m_Depth;
    AppendNewline(m_Scratch);
    m_Scratch += "</OBJECT>";
  }
  else
    m_Scratch += "\n</OBJECT>\n";
  return WriteText(m_Scratch.data(), m_Scratch.size());
}

bool OBJECT_WRITER::BeginAttribute(const char* name)
{
  // The value is expected to follow through WriteText, which does not look for tag texts; the
  // caller has to check it with IsStorableText.
  return StartTag("<ATTR: ", name) && WriteText(m_Scratch.data(), m_Scratch.size());
}

bool OBJECT_WRITER::EndAttribute()
{
  return WriteText("</ATTR>", 7);
}

const char* OBJECT_WRITER::Substitute(const char* name, const char* value) const
{
  // The three lists run in parallel, one index per registration. Walking from the last one down
  // lets a later registration override an earlier one.
  for (int i = m_SubstitutionNames.GetCount() - 1; i >= 0; --i)
    if (strcasecmp(m_SubstitutionNames[i], name) == 0 && strcasecmp(m_SubstitutionValues[i], value) == 0)
      return m_SubstitutionReplacements[i];
  return value;
}

bool OBJECT_WRITER::WriteAttribute(const char* name, const char* text)
{
  if (!text)
    text = "";
  // Substitution comes before the check, so a replacement that holds a tag text is refused as
  // well.
  if (m_SubstitutionNames.GetCount() > 0 && name)
    text = Substitute(name, text);
  if (!IsStorableText(text))
    return Refuse(name);
  if (!StartTag("<ATTR: ", name))
    return false;
  // Tag, value and end tag are collected first and written in one call, so a refusal leaves no
  // half attribute behind.
  m_Scratch += text;
  m_Scratch += "</ATTR>";
  return WriteText(m_Scratch.data(), m_Scratch.size());
}

bool OBJECT_WRITER::WriteAttribute(const char* name, const char* text, const char* defaultText)
{
  // The comparison sees the caller's text before any substitution. A null text does not count as
  // equal to a default and is written as an empty value.
  if (text && defaultText && strcasecmp(text, defaultText) == 0)
    return true;
  return WriteAttribute(name, text);
}

bool OBJECT_WRITER::WriteInt(const char* name, int32_t value)
{
  return WriteAttribute(name, Format("%d", value));
}

bool OBJECT_WRITER::WriteInt(const char* name, int32_t value, int32_t defaultValue)
{
  // A skipped default answers true, as nothing went wrong; the reader must then supply the same
  // default. The other overloads with a default follow this rule.
  return value == defaultValue || WriteInt(name, value);
}

bool OBJECT_WRITER::WriteUnsigned(const char* name, uint32_t value)
{
  return WriteAttribute(name, Format("%u", value));
}

bool OBJECT_WRITER::WriteUnsigned(const char* name, uint32_t value, uint32_t defaultValue)
{
  return value == defaultValue || WriteUnsigned(name, value);
}

bool OBJECT_WRITER::WriteSize(const char* name, uint64_t value)
{
  return WriteAttribute(name, Format("%llu", static_cast<unsigned long long>(value)));
}

bool OBJECT_WRITER::WriteLong(const char* name, int32_t value)
{
  return WriteAttribute(name, Format("%d", value));
}

bool OBJECT_WRITER::WriteLong(const char* name, int32_t value, int32_t defaultValue)
{
  return value == defaultValue || WriteLong(name, value);
}

bool OBJECT_WRITER::WriteFloat(const char* name, float value, float defaultValue)
{
  // The values are compared as floats and only then widened. Ten significant digits are written,
  // so 0.1f becomes "0.1000000015".
  return value == defaultValue || WriteDouble(name, static_cast<double>(value));
}

bool OBJECT_WRITER::WriteDouble(const char* name, double value)
{
  return WriteAttribute(name, Format("%.10g", value));
}

bool OBJECT_WRITER::WriteDouble(const char* name, double value, double defaultValue)
{
  return value == defaultValue || WriteDouble(name, value);
}

bool OBJECT_WRITER::WriteBool(const char* name, bool value)
{
  return WriteAttribute(name, value ? "TRUE" : "FALSE");
}

bool OBJECT_WRITER::WriteIntPair(const char* name, const int32_t value[2])
{
  return WriteAttribute(name, JoinInts(value, 2));
}

bool OBJECT_WRITER::WriteIntPair(const char* name, const int32_t value[2], const int32_t defaultValue[2])
{
  if (value[0] == defaultValue[0] && value[1] == defaultValue[1])
    return true;
  return WriteIntPair(name, value);
}

bool OBJECT_WRITER::WriteIntTriple(const char* name, const int32_t value[3])
{
  return WriteAttribute(name, JoinInts(value, 3));
}

bool OBJECT_WRITER::WriteIntQuad(const char* name, const int32_t value[4])
{
  return WriteAttribute(name, JoinInts(value, 4));
}

bool OBJECT_WRITER::WriteIntQuad(const char* name, const int32_t value[4], const int32_t defaultValue[4])
{
  if (std::memcmp(value, defaultValue, sizeof(int32_t) * 4) == 0)
    return true;
  return WriteIntQuad(name, value);
}

bool OBJECT_WRITER::WriteVector3(const char* name, const float value[3])
{
  return WriteAttribute(name, FormatFloatList(value, 3, true));
}

bool OBJECT_WRITER::WriteVector4(const char* name, const float value[4])
{
  return WriteAttribute(name, FormatFloatList(value, 4, true));
}

bool OBJECT_WRITER::WriteFloatArray(const char* name, const float* values, int n)
{
  // Nothing to write answers false but does not mark the writer as failed.
  if (!values || n < 1)
    return false;
  // Arrays keep all ten decimals, unlike the vectors, which are trimmed.
  return WriteAttribute(name, FormatFloatList(values, n, false));
}

namespace
{
using PACKED = std::unique_ptr<uint8_t, decltype(&std::free)>;

// The result owns its block and releases it with free. The size is set to zero first, so it is
// defined even when no block comes back.
PACKED Pack(const void* data, size_t size, size_t* packedSize)
{
  *packedSize = 0;
  return PACKED(CompressBuffer(data, size, packedSize), &std::free);
}
} // namespace

bool OBJECT_WRITER::WriteCompressedBase64(const char* name, const void* data, size_t size)
{
  // Packing comes first, so data that cannot be packed leaves no lone "ExpandedSize" in the
  // output. That attribute holds the size before packing, which the reader compares with what it
  // inflates.
  size_t packedSize;
  PACKED packed = Pack(data, size, &packedSize);
  if (!packed)
    return false;
  if (!WriteSize("ExpandedSize", size))
    return false;
  return WriteAttribute(name, EncodeBase64(packed.get(), packedSize));
}

bool OBJECT_WRITER::WriteCompressedText(const char* name, const void* data, size_t size)
{
  size_t packedSize;
  PACKED packed = Pack(data, size, &packedSize);
  if (!packed)
    return false;
  // The encoded text is a second heap block, and it too is made before anything is written.
  std::unique_ptr<char, decltype(&std::free)> text(EncodeSixBitText(packed.get(), packedSize), &std::free);
  if (!text)
    return false;
  if (!WriteSize("ExpandedSize", size))
    return false;
  return WriteAttribute(name, text.get());
}

bool OBJECT_WRITER::WriteEmbeddedFile(bool enabled, const char* path)
{
  if (!enabled || !path || !PathExists(path))
    return false;
  TEXT_FILE_BUFFER file;
  const char* bytes = file.LoadFile(path, false);
  bool ok = BeginObject("FileCompresssedBase64");
  // The call stands to the left of "&& ok" so that it runs even after an earlier step failed. In
  // this way EndObject is reached and the depth comes back to where it was.
  ok = WriteAttribute("Filename", path) && ok;
  ok = WriteCompressedBase64("FileData", bytes, bytes ? file.GetSize() : 0) && ok;
  ok = EndObject() && ok;
  return ok;
}

bool OBJECT_WRITER::AddSubstitution(const char* name, const char* value, const char* replacement)
{
  if (!name || !value || !replacement)
    return false;
  // All three lists grow together, which keeps the index shared by Substitute valid.
  m_SubstitutionNames.Append(CopyText(name));
  m_SubstitutionValues.Append(CopyText(value));
  m_SubstitutionReplacements.Append(CopyText(replacement));
  return true;
}

void OBJECT_WRITER::SetTextBuffer(bool on)
{
  m_UseTextBuffer = on;
  // The collected text is dropped when switching off as well as on, so it has to be fetched before
  // this call.
  m_TextBuffer.clear();
}

void OBJECT_WRITER::SetScrambling(bool on, uint8_t key)
{
  m_Scrambling = on;
  m_Key = key;
  // The direction is reset along with the key, so the same starting key gives the same sequence of
  // keys.
  m_KeyRising = true;
}

std::string OBJECT_WRITER::DeriveScrambleKey(const char* storedKey, const char* text)
{
  std::string key;
  if (!storedKey || !text)
    return key;
  size_t textLength = std::strlen(text);
  for (size_t i = 0; storedKey[i]; ++i)
  {
    // For the key character 'A' and the text "B" the sum is 65 + 66 * 31 + 0 = 2111, and 2111 % 36
    // = 23 picks 'X'. A text shorter than the key is repeated; with an empty one only the key
    // character counts.
    unsigned mixed = static_cast<unsigned char>(storedKey[i]);
    if (textLength > 0)
      mixed += static_cast<unsigned char>(text[i % textLength]) * 31u + unsigned(i);
    key += g_MetaPlain[mixed % 36];
  }
  return key;
}

bool OBJECT_WRITER::WriteMetaAttribute(const char* const* texts, int count)
{
  std::string joined;
  for (int i = 0; i < count; ++i)
    if (texts && texts[i])
      joined += texts[i];
  std::string plain;
  // "AB-1" becomes "AB1" here and "1BA" after the reversal. The cast keeps toupper away from
  // negative values, for which it is undefined.
  for (char c : joined)
    if (c != '-')
      plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::reverse(plain.begin(), plain.end());
  // The length is taken after the dashes are gone, so texts that differ only in dashes give the
  // same result.
  uint32_t state = uint32_t(plain.size()) ^ META_SEED;
  for (char& c : plain)
  {
    const char* found = std::strchr(g_MetaPlain, c);
    // A number is drawn even for a character outside the alphabet, which stays as it is, so the
    // draw depends on the position alone. With a shift of 35, 'C' at index 2 goes to (2 + 35) % 36
    // = 1. The test of c is needed because strchr also finds the terminating zero.
    int shift = NextMetaRandom(state) % 36;
    if (found && c)
      c = g_MetaCoded[(int(found - g_MetaPlain) + shift) % 36];
  }
  return WriteAttribute("Meta", plain);
}

bool OBJECT_WRITER::WriteText(const char* text)
{
  return WriteText(text, text ? std::strlen(text) : 0);
}

bool OBJECT_WRITER::WriteText(const char* text, size_t length)
{
  if (!text)
    return false;
  if (m_UseTextBuffer)
  {
    // The memory text takes precedence over the file, needs no open file and is not scrambled.
    m_TextBuffer.append(text, length);
    return true;
  }
  if (!m_File)
  {
    m_Failed = true;
    return false;
  }
  if (length == 0)
    return true;
  if (!m_Scrambling)
  {
    if (m_File->Write(text, length, 1) != 1)
    {
      m_Failed = true;
      return false;
    }
    return true;
  }
  for (size_t i = 0; i < length; ++i)
  {
    // The byte is mixed with the present key and the key moves afterwards. Key and direction are
    // members, so it makes no difference how the output is split into calls.
    m_File->WriteUChar(static_cast<uint8_t>(text[i]) ^ m_Key);
    if (m_KeyRising)
    {
      // The step comes before the comparison, so a rising key reaches 0xF1 before it turns, while
      // a falling one turns at 0x10.
      if (++m_Key > SCRAMBLE_KEY_HIGH)
        m_KeyRising = false;
    }
    else if (--m_Key <= SCRAMBLE_KEY_LOW)
      m_KeyRising = true;
  }
  return true;
}
