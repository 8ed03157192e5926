#include "core/object_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/base64.h"
#include "core/diagnostics.h"
#include "core/file_system_utils.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "platform/files/files.h"

const char* const OBJECT_OPEN_TAG = "<OBJECT: ";
const char* const OBJECT_CLOSE_TAG = "</OBJECT>";
const char* const ATTR_OPEN_TAG = "<ATTR: ";
const char* const ATTR_CLOSE_TAG = "</ATTR>";

namespace
{
struct TAG_KIND
{
  const char* m_Open;
  size_t m_OpenLength;
  const char* m_Close;
  size_t m_CloseLength;
};

const TAG_KIND g_ObjectTags = {"<OBJECT: ", 9, "</OBJECT>", 9};
const TAG_KIND g_AttributeTags = {"<ATTR: ", 7, "</ATTR>", 7};

const TAG_KIND& Tags(bool attribute)
{
  return attribute ? g_AttributeTags : g_ObjectTags;
}

// The body of the named tag of a kind: from just after "name >" to just before
// the end tag that closes it.
bool FindBody(const char* text, const char* name, bool attribute, const char** body, size_t* length)
{
  if (!text || !name)
    return false;
  const char* tag = FindNamedTag(text, name, attribute);
  if (!tag)
    return false;
  const TAG_KIND& tags = Tags(attribute);
  const char* start = tag + tags.m_OpenLength + std::strlen(name) + 2;
  const char* end = FindMatchingEndTag(start, attribute);
  if (!end)
    return false;
  const char* stop = end - tags.m_CloseLength;
  if (stop <= start)
    return false;
  *body = start;
  *length = size_t(stop - start);
  return true;
}

// "%d" as the C library scans it: white space, a sign, at least one digit.
// Values beyond 32 bits saturate.
bool ScanInt(const char*& p, int64_t low, int64_t high, int64_t* out)
{
  const char* s = p;
  while (std::isspace(static_cast<unsigned char>(*s)))
    ++s;
  const char* digits = s;
  if (*digits == '+' || *digits == '-')
    ++digits;
  if (!std::isdigit(static_cast<unsigned char>(*digits)))
    return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(s, &end, 10);
  if (value < low)
    value = low;
  if (value > high)
    value = high;
  *out = value;
  p = end;
  return true;
}

bool ScanDouble(const char*& p, double* out)
{
  char* end = nullptr;
  double value = std::strtod(p, &end);
  if (end == p)
    return false;
  *out = value;
  p = end;
  return true;
}

float ToFloat(double value)
{
  if (std::isnan(value))
    return static_cast<float>(value);
  if (value > 3.4028234663852886e38)
    return HUGE_VALF;
  if (value < -3.4028234663852886e38)
    return -HUGE_VALF;
  return static_cast<float>(value);
}

// Numbers joined by ", ": a comma directly after each number, then any white
// space. Stores what it reads; the count read.
template <typename SCAN>
int ScanList(const char* value, int n, SCAN scan)
{
  const char* p = value;
  int read = 0;
  while (read < n)
  {
    if (read > 0)
    {
      if (*p != ',')
        break;
      ++p;
    }
    if (!scan(p, read))
      break;
    ++read;
  }
  return read;
}

// The first n numbers of a list attribute; true when all n were there.
template <typename SCAN>
bool ReadList(const char* text, const char* name, int n, SCAN scan)
{
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return false;
  return ScanList(value, n, scan) == n;
}

bool ReadInts(const char* text, const char* name, int n, const int32_t* defaults, int32_t* out)
{
  for (int i = 0; i < n; ++i)
    out[i] = defaults[i];
  return ReadList(text, name, n, [&](const char*& p, int i) {
    int64_t v;
    if (!ScanInt(p, INT32_MIN, INT32_MAX, &v))
      return false;
    out[i] = static_cast<int32_t>(v);
    return true;
  });
}

bool ReadFloats(const char* text, const char* name, int n, float* out)
{
  return ReadList(text, name, n, [&](const char*& p, int i) {
    double v;
    if (!ScanDouble(p, &v))
      return false;
    out[i] = ToFloat(v);
    return true;
  });
}

// One "%d" attribute, wider than 32 bits where the caller wraps it itself.
bool ReadScannedInt(const char* text, const char* name, int64_t low, int64_t high, int64_t* out)
{
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return false;
  return ScanInt(value, low, high, out);
}

// A whole number of "%u": digits only, no sign; false beyond the limit.
bool ReadSize(const char* text, const char* name, uint64_t limit, uint64_t* out)
{
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return false;
  const char* p = value;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  if (*p == '+')
    ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  uint64_t size = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
  {
    size = size * 10 + uint64_t(*p - '0');
    if (size > limit)
      return false;
  }
  *out = size;
  return true;
}

// The zlib stream of a stored buffer, inflated to exactly the size stated.
bool InflateStored(const char* text, const std::vector<uint8_t>& packed, std::vector<uint8_t>* data)
{
  uint64_t expanded = 0;
  if (!ReadSize(text, "ExpandedSize", MAX_EXPANDED_SIZE, &expanded) || expanded == 0)
    return false;
  // Deflate cannot expand more than about 1032 to 1: a larger claim is a lie,
  // and is refused before anything is allocated for it.
  if (packed.empty() || expanded > uint64_t(packed.size()) * 1032 + 64)
    return false;
  size_t produced = static_cast<size_t>(expanded);
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(UncompressBuffer(packed.data(), packed.size(), &produced),
                                                       &std::free);
  if (!bytes || produced != expanded)
    return false;
  data->assign(bytes.get(), bytes.get() + produced);
  return true;
}
} // namespace

const char* FindTag(const char* text, bool attribute)
{
  if (!text)
    return nullptr;
  return std::strstr(text, Tags(attribute).m_Open);
}

const char* FindMatchingEndTag(const char* position, bool attribute)
{
  if (!position)
    return nullptr;
  const TAG_KIND& tags = Tags(attribute);
  int nesting = 0;
  const char* p = position;
  const char* close = nullptr;
  for (;;)
  {
    // The next close stays the next close until the scan passes it, so every
    // character is looked at once.
    if (!close || close < p)
    {
      close = std::strstr(p, tags.m_Close);
      if (!close)
        return nullptr;
    }
    const char* open = static_cast<const char*>(memmem(p, size_t(close - p), tags.m_Open, tags.m_OpenLength));
    if (open)
    {
      ++nesting;
      p = open + tags.m_OpenLength;
      continue;
    }
    if (--nesting < 0)
      return close + tags.m_CloseLength;
    p = close + tags.m_CloseLength;
  }
}

bool TagHasName(const char* name, const char* text, bool attribute)
{
  const char* tag = FindTag(text, attribute);
  if (!tag || !name)
    return false;
  const char* p = tag + Tags(attribute).m_OpenLength;
  size_t n = std::strlen(name);
  return std::strncmp(p, name, n) == 0 && p[n] == ' ' && p[n + 1] == '>';
}

const char* FindNamedTag(const char* text, const char* name, bool attribute)
{
  if (!text || !name)
    return nullptr;
  const TAG_KIND& tags = Tags(attribute);
  const char* p = text;
  for (;;)
  {
    const char* tag = FindTag(p, attribute);
    if (!tag)
      return nullptr;
    if (TagHasName(name, tag, attribute))
      return tag;
    p = FindMatchingEndTag(tag + tags.m_OpenLength, attribute);
    if (!p)
      return nullptr;
  }
}

const char* NextObjectBlock(const char** cursor)
{
  if (!cursor || !*cursor)
    return nullptr;
  const char* tag = FindTag(*cursor, false);
  if (!tag)
    return nullptr;
  const char* end = FindMatchingEndTag(tag + g_ObjectTags.m_OpenLength, false);
  if (!end)
    return nullptr;
  *cursor = end;
  return tag;
}

bool FindObjectBody(const char* text, const char* name, const char** body, size_t* length)
{
  return FindBody(text, name, false, body, length);
}

bool FindAttributeValue(const char* text, const char* name, const char** value, size_t* length)
{
  return FindBody(text, name, true, value, length);
}

std::string ExtractObject(const char* text, const char* name)
{
  const char* body;
  size_t length;
  return FindObjectBody(text, name, &body, &length) ? std::string(body, length) : std::string();
}

std::string ExtractAttribute(const char* name, const char* text)
{
  const char* value;
  size_t length;
  return FindAttributeValue(text, name, &value, &length) ? std::string(value, length) : std::string();
}

bool ReadBoolAttribute(const char* text, const char* name, bool defaultValue, bool* out)
{
  *out = defaultValue;
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return false;
  if (length == 4 && strncasecmp(value, "TRUE", 4) == 0)
    *out = true;
  else if (length == 5 && strncasecmp(value, "FALSE", 5) == 0)
    *out = false;
  else
  {
    int64_t number;
    const char* p = value;
    if (!ScanInt(p, INT32_MIN, INT32_MAX, &number))
      return false;
    *out = number != 0;
  }
  return true;
}

bool ReadIntAttribute(const char* text, const char* name, int32_t defaultValue, int32_t* out)
{
  return ReadInts(text, name, 1, &defaultValue, out);
}

bool ReadLongAttribute(const char* text, const char* name, int32_t defaultValue, int32_t* out)
{
  return ReadInts(text, name, 1, &defaultValue, out);
}

bool ReadUnsignedAttribute(const char* text, const char* name, uint32_t defaultValue, uint32_t* out)
{
  *out = defaultValue;
  int64_t number;
  if (!ReadScannedInt(text, name, INT64_MIN / 2, INT64_MAX / 2, &number))
    return false;
  // As "%u" scans it: a negative number wraps.
  *out = static_cast<uint32_t>(static_cast<uint64_t>(number));
  return true;
}

bool ReadShortAttribute(const char* text, const char* name, int16_t defaultValue, int16_t* out)
{
  *out = defaultValue;
  int64_t number;
  if (!ReadScannedInt(text, name, INT32_MIN, INT32_MAX, &number))
    return false;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(number)));
  return true;
}

bool ReadFloatAttribute(const char* text, const char* name, float defaultValue, float* out)
{
  *out = defaultValue;
  return ReadFloats(text, name, 1, out);
}

bool ReadDoubleAttribute(const char* text, const char* name, double defaultValue, double* out)
{
  *out = defaultValue;
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return false;
  return ScanDouble(value, out);
}

bool ReadStringAttribute(const char* text, const char* name, const char* defaultValue, std::string* out)
{
  if (!text || !out)
    return false;
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
  {
    out->assign(defaultValue ? defaultValue : "");
    return false;
  }
  out->assign(value, length);
  return true;
}

bool ReadStringAttributeInto(const char* text, const char* name, const char* defaultValue, char* buffer, size_t size)
{
  if (!text || !buffer || size == 0)
    return false;
  const char* value;
  size_t length;
  bool found = FindAttributeValue(text, name, &value, &length);
  if (!found)
  {
    value = defaultValue ? defaultValue : "";
    length = std::strlen(value);
  }
  if (length > size - 1)
    length = size - 1;
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return found;
}

bool ReadIntPairAttribute(const char* text, const char* name, const int32_t defaults[2], int32_t out[2])
{
  return ReadInts(text, name, 2, defaults, out);
}

bool ReadIntTripleAttribute(const char* text, const char* name, const int32_t defaults[3], int32_t out[3])
{
  return ReadInts(text, name, 3, defaults, out);
}

bool ReadIntQuadAttribute(const char* text, const char* name, const int32_t defaults[4], int32_t out[4])
{
  return ReadInts(text, name, 4, defaults, out);
}

bool ReadVector3Attribute(const char* text, const char* name, const float defaults[3], float out[3])
{
  for (int i = 0; i < 3; ++i)
    out[i] = defaults[i];
  return ReadFloats(text, name, 3, out);
}

bool ReadVector4Attribute(const char* text, const char* name, const float defaults[4], float out[4])
{
  for (int i = 0; i < 4; ++i)
    out[i] = defaults[i];
  return ReadFloats(text, name, 4, out);
}

bool ReadIntAttributeChecked(const char* name, const char* text, int32_t* out)
{
  int64_t number;
  if (!ReadScannedInt(text, name, INT32_MIN, INT32_MAX, &number))
    return false;
  *out = static_cast<int32_t>(number);
  return true;
}

bool ReadFloatArrayAttribute(const char* text, const char* name, float* out, int n)
{
  if (n <= 0)
    return true;
  const char* value;
  size_t length;
  if (!FindAttributeValue(text, name, &value, &length))
    return true;
  return ReadFloats(text, name, n, out);
}

bool ReadCompressedBase64(const char* text, const char* name, std::vector<uint8_t>* data)
{
  const char* value;
  size_t length;
  if (!data || !FindAttributeValue(text, name, &value, &length))
    return false;
  return InflateStored(text, DecodeBase64(value, length), data);
}

bool ReadCompressedText(const char* text, const char* name, std::vector<uint8_t>* data)
{
  const char* value;
  size_t length;
  if (!data || !FindAttributeValue(text, name, &value, &length))
    return false;
  size_t count = length / 4 * 4;
  if (count == 0)
    return false;
  std::unique_ptr<uint8_t, decltype(&std::free)> packed(DecodeSixBitText(value, count), &std::free);
  if (!packed)
    return false;
  const uint8_t* bytes = packed.get();
  return InflateStored(text, std::vector<uint8_t>(bytes, bytes + count / 4 * 3), data);
}

namespace
{
// Stored names come from outside: only a relative name that stays below the
// folder it is extracted to is accepted.
bool IsSafeStoredName(const std::string& name)
{
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size())
  {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos)
      end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  const char* file = GetFileName(name.c_str());
  return !IsDotsOnly(file);
}
} // namespace

bool ExtractEmbeddedFile(const char* text, const char* folder, std::string* storedName)
{
  if (!text || !folder || !*folder)
    return false;
  std::string block = ExtractObject(text, "FileCompresssedBase64");
  if (block.empty())
    return false;
  std::string name;
  ReadStringAttribute(block.c_str(), "Filename", "ExtractedFilename", &name);
  if (!IsSafeStoredName(name))
  {
    LogMessage("ExtractEmbeddedFile Error: refused the stored name %s", name.c_str());
    return false;
  }
  std::string target = std::string(folder) + "\\" + GetFileName(name.c_str());
  if (!PathExists(target.c_str()))
  {
    if (!CreateFoldersForPath(target.c_str()))
      return false;
    std::vector<uint8_t> data;
    if (!ReadCompressedBase64(block.c_str(), "FileData", &data))
      return false;
    // Created exclusively: an existing file (or link) at the target is never written through.
    std::FILE* file = OpenFileStream(target.c_str(), "wbx");
    if (!file)
      return false;
    bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
      DeleteFileAt(target.c_str());
      return false;
    }
  }
  if (storedName)
    *storedName = name;
  return true;
}
