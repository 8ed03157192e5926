#include "core/object_reader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base64.h"
#include "core/diagnostics.h"
#include "core/file_system_utils.h"
#include "core/path_utils.h"
#include "core/read_limits.h"
#include "core/string_utils.h"
#include "platform/files/files.h"

namespace
{
// The tags' texts, written here only: the walks compare with them, some in
// one step of their known length.
constexpr char OBJECT_OPEN[] = "<OBJECT: ";
constexpr char OBJECT_CLOSE[] = "</OBJECT>";
constexpr char ATTR_OPEN[] = "<ATTR: ";
constexpr char ATTR_CLOSE[] = "</ATTR>";
} // namespace

const char* const OBJECT_OPEN_TAG = OBJECT_OPEN;
const char* const OBJECT_CLOSE_TAG = OBJECT_CLOSE;
const char* const ATTR_OPEN_TAG = ATTR_OPEN;
const char* const ATTR_CLOSE_TAG = ATTR_CLOSE;

namespace
{
struct TAG_KIND
{
  const char* m_Open;
  size_t m_OpenLength;
  const char* m_Close;
  size_t m_CloseLength;
  // A character both tags hold, at these places in each: the walk steps from
  // one of those to the next. The rarer it is in the text, the fewer places
  // are looked at.
  char m_Mark;
  size_t m_OpenMark;
  size_t m_CloseMark;
};

// An object's text holds an attribute tag, and so a '<', every few characters,
// and hardly ever a capital J.
const TAG_KIND g_ObjectTags = {OBJECT_OPEN, sizeof OBJECT_OPEN - 1, OBJECT_CLOSE, sizeof OBJECT_CLOSE - 1, 'J', 3, 4};
const TAG_KIND g_AttributeTags = {ATTR_OPEN, sizeof ATTR_OPEN - 1, ATTR_CLOSE, sizeof ATTR_CLOSE - 1, '<', 0, 0};

const TAG_KIND& Tags(bool attribute)
{
  return attribute ? g_AttributeTags : g_ObjectTags;
}

// Texts are walked from mark to mark with strchr or memchr, never strstr: each
// step costs only the characters it passes (the sanitizers' strstr measures the
// whole rest of the text on every call). `end` bounds a range of a larger text;
// null means the text runs to its terminating zero.

// How far a text that runs to its terminating zero is known to go, found a
// stretch at a time as a walk over it needs: a walk that stops early (a
// short block at the head of a long text) measures no more than it passes.
struct KNOWN_TEXT
{
  static constexpr size_t STRETCH = 4096;
  const char* m_End;
  bool m_Ended = false;

  explicit KNOWN_TEXT(const char* text) : m_End(text) {}
  // At least `need` characters from p are known, or the text ends before.
  void Reach(const char* p, size_t need)
  {
    while (!m_Ended && size_t(m_End - p) < need)
    {
      const size_t found = strnlen(m_End, STRETCH);
      m_End += found;
      m_Ended = found < STRETCH;
    }
  }
};

// Every '<' of a text in order, each looked at once: sixteen characters are
// compared in one step where that many are known, and the '<' found there are
// handed out one by one without loading them again, so the step to the next
// '<' waits on no load of the one before. Past each '<' handed out, the
// longest tag's length is known too, or the text ends before it.
class ANGLE_WALK
{
public:
  explicit ANGLE_WALK(const char* text) : m_Known(text), m_Next(text) {}

  // The next '<', or null once the text has ended.
  const char* Next()
  {
    constexpr size_t LONGEST_TAG =
        std::max({sizeof OBJECT_OPEN, sizeof OBJECT_CLOSE, sizeof ATTR_OPEN, sizeof ATTR_CLOSE}) - 1;
    for (;;)
    {
      if (m_Hits)
      {
        const char* angle = m_Stretch + std::countr_zero(m_Hits);
        m_Hits &= m_Hits - 1;
        return angle;
      }
      m_Known.Reach(m_Next, 16 + LONGEST_TAG);
      if (m_Known.m_End - m_Next >= 16)
      {
        m_Stretch = m_Next;
        m_Next += 16;
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Stretch));
        m_Hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))));
#else
        for (unsigned i = 0; i < 16; ++i)
          m_Hits |= unsigned(m_Stretch[i] == '<') << i;
#endif
        continue;
      }
      // The last few characters, one at a time.
      for (; m_Next < m_Known.m_End; ++m_Next)
        if (*m_Next == '<')
          return m_Next++;
      return nullptr;
    }
  }
  // How far the text is known to go.
  const char* KnownEnd() const { return m_Known.m_End; }

private:
  KNOWN_TEXT m_Known;
  const char* m_Next;             // where the next stretch starts
  const char* m_Stretch = nullptr; // where the stretch of m_Hits starts
  unsigned m_Hits = 0;            // its '<' not handed out yet
};

// Whether the text at p starts with the `length` characters of `what`.
bool StartsWith(const char* p, const char* end, const char* what, size_t length)
{
  if (end && size_t(end - p) < length)
    return false;
  // `what` holds no zero, so an unbounded text's terminator ends the loop as
  // a mismatch before anything past it is read.
  for (size_t i = 0; i < length; ++i)
    if (p[i] != what[i])
      return false;
  return true;
}

// The next opening or end tag of the kind at or after p (*open tells which),
// or null.
const char* NextTag(const char* p, const char* end, const TAG_KIND& tags, bool* open)
{
  if (!p)
    return nullptr;
  // Tags do not overlap (the two differ in their second character, so no tag
  // hides in another), and a later tag's mark comes later: the first mark
  // that belongs to a tag at or after p belongs to the first such tag.
  for (const char* mark = p;; ++mark)
  {
    if (end)
      mark = mark < end ? static_cast<const char*>(std::memchr(mark, tags.m_Mark, size_t(end - mark))) : nullptr;
    else
      mark = std::strchr(mark, tags.m_Mark);
    if (!mark)
      return nullptr;
    if (size_t(mark - p) >= tags.m_OpenMark && StartsWith(mark - tags.m_OpenMark, end, tags.m_Open, tags.m_OpenLength))
    {
      *open = true;
      return mark - tags.m_OpenMark;
    }
    if (size_t(mark - p) >= tags.m_CloseMark &&
        StartsWith(mark - tags.m_CloseMark, end, tags.m_Close, tags.m_CloseLength))
    {
      *open = false;
      return mark - tags.m_CloseMark;
    }
  }
}

// Just after the end tag that closes the level the position is inside, or
// null. One pass: every tag of the kind is seen once.
const char* MatchingEnd(const char* position, const char* end, const TAG_KIND& tags)
{
  int nesting = 0;
  bool open = false;
  const char* p = position;
  while ((p = NextTag(p, end, tags, &open)) != nullptr)
  {
    if (open)
    {
      ++nesting;
      p += tags.m_OpenLength;
      continue;
    }
    p += tags.m_CloseLength;
    if (--nesting < 0)
      return p;
  }
  return nullptr;
}

// StartsWith for a tag's own text, compared in one step where the range holds it.
template <size_t SIZE>
bool HoldsTag(const char* p, const char* end, const char (&tag)[SIZE])
{
  return size_t(end - p) >= SIZE - 1 && std::memcmp(p, tag, SIZE - 1) == 0;
}

// Whether the text at p is exactly the name followed by " >".
bool NameFollows(const char* p, const char* end, const char* name, size_t length)
{
  return StartsWith(p, end, name, length) && StartsWith(p + length, end, " >", 2);
}

// NamedTag for attribute tags in a text that runs to its terminating zero.
// Their mark is the '<' itself, so every '<' is a step: those are handed out
// from one load per sixteen characters instead of a call for each.
const char* NamedAttributeTag(const char* text, const char* name, size_t length)
{
  ANGLE_WALK angles(text);
  int depth = 0; // attribute tags open around the place reached
  while (const char* p = angles.Next())
  {
    const char* end = angles.KnownEnd();
    if (HoldsTag(p, end, ATTR_OPEN))
    {
      if (depth == 0 && NameFollows(p + g_AttributeTags.m_OpenLength, nullptr, name, length))
        return p;
      ++depth;
    }
    // An end tag outside any attribute closes nothing.
    else if (depth > 0 && HoldsTag(p, end, ATTR_CLOSE))
      --depth;
  }
  return nullptr;
}

// The first tag of the kind and name at the top level of the range, or null:
// each top-level tag that does not carry the name is skipped with what it holds.
const char* NamedTag(const char* text, const char* end, const char* name, size_t length, const TAG_KIND& tags)
{
  if (!end && &tags == &g_AttributeTags)
    return NamedAttributeTag(text, name, length);
  bool open = false;
  const char* p = text;
  for (;;)
  {
    while ((p = NextTag(p, end, tags, &open)) != nullptr && !open)
      p += tags.m_CloseLength;
    if (!p)
      return nullptr;
    if (NameFollows(p + tags.m_OpenLength, end, name, length))
      return p;
    p = MatchingEnd(p + tags.m_OpenLength, end, tags);
    if (!p)
      return nullptr;
  }
}

// The body of the named tag of a kind in a range: from just after "name >" to
// just before the end tag that closes it.
bool FindBodyIn(const char* text, const char* end, const char* name, bool attribute, const char** body,
                size_t* length)
{
  if (!text || !name)
    return false;
  const TAG_KIND& tags = Tags(attribute);
  const size_t nameLength = std::strlen(name);
  const char* tag = NamedTag(text, end, name, nameLength, tags);
  if (!tag)
    return false;
  const char* start = tag + tags.m_OpenLength + nameLength + 2;
  const char* after = MatchingEnd(start, end, tags);
  if (!after)
    return false;
  const char* stop = after - tags.m_CloseLength;
  if (stop <= start)
    return false;
  *body = start;
  *length = size_t(stop - start);
  return true;
}

bool FindBody(const char* text, const char* name, bool attribute, const char** body, size_t* length)
{
  return FindBodyIn(text, nullptr, name, attribute, body, length);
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

// The "ExpandedSize" of a stored buffer: stated, not 0, and within the
// whole-read ceiling, so that a few bytes of text cannot make the reader
// inflate, hold or write gigabytes. Checked before anything is decoded.
bool ReadExpandedSize(const char* text, const char* what, uint64_t* expanded)
{
  // The digits are read well past any ceiling; the ceiling itself decides.
  if (!ReadSize(text, "ExpandedSize", uint64_t(1) << 60, expanded) || *expanded == 0)
    return false;
  return IsWithinWholeReadLimit(*expanded, what);
}

// The zlib stream of a stored buffer, inflated to exactly the size stated.
bool InflateStored(uint64_t expanded, const std::vector<uint8_t>& packed, std::vector<uint8_t>* data)
{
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
  const TAG_KIND& tags = Tags(attribute);
  bool open = false;
  const char* p = text;
  while ((p = NextTag(p, nullptr, tags, &open)) != nullptr && !open)
    p += tags.m_CloseLength;
  return p;
}

const char* FindMatchingEndTag(const char* position, bool attribute)
{
  return MatchingEnd(position, nullptr, Tags(attribute));
}

bool TagHasName(const char* name, const char* text, bool attribute)
{
  const char* tag = FindTag(text, attribute);
  if (!tag || !name)
    return false;
  return NameFollows(tag + Tags(attribute).m_OpenLength, nullptr, name, std::strlen(name));
}

const char* FindNamedTag(const char* text, const char* name, bool attribute)
{
  if (!text || !name)
    return nullptr;
  return NamedTag(text, nullptr, name, std::strlen(name), Tags(attribute));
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

bool FindObjectBlocks(const char* text, const char* name, std::vector<OBJECT_BLOCK>* blocks)
{
  blocks->clear();
  if (!text || !name)
    return false;
  const TAG_KIND& tags = g_ObjectTags;
  const size_t nameLength = std::strlen(name);
  const char* tag = NamedTag(text, nullptr, name, nameLength, tags);
  if (!tag)
    return false;
  const char* start = tag + tags.m_OpenLength + nameLength + 2;
  const char* p = start;
  bool open = false;
  // Each inner block is passed over whole; the first end tag met between
  // them closes the named block.
  while ((p = NextTag(p, nullptr, tags, &open)) != nullptr && open)
  {
    const char* after = MatchingEnd(p + tags.m_OpenLength, nullptr, tags);
    if (!after)
      break;
    blocks->push_back(OBJECT_BLOCK{p, after});
    p = after;
  }
  if (!p || open || p <= start)
  {
    blocks->clear();
    return false;
  }
  return true;
}

bool FindIndexedBlocks(const char* text, const char* name, const char* innerName, std::vector<INDEXED_BLOCK>* blocks,
                       std::vector<ATTRIBUTE_PLACE>* attributes)
{
  blocks->clear();
  attributes->clear();
  if (!text || !name || !innerName)
    return false;
  const TAG_KIND& objects = g_ObjectTags;
  const TAG_KIND& tags = g_AttributeTags;
  const size_t nameLength = std::strlen(name);
  const char* tag = NamedTag(text, nullptr, name, nameLength, objects);
  if (!tag)
    return false;
  const size_t innerLength = std::strlen(innerName);
  const char* start = tag + objects.m_OpenLength + nameLength + 2;
  ANGLE_WALK angles(start);
  // Every '<' is looked at once, for both kinds of tag: the object tags give
  // the blocks as FindObjectBlocks walks them, the attribute tags inside a
  // block of the inner name give its attributes as ATTRIBUTE_INDEX scans them.
  // No tag holds a '<' past its first character, so the '<' after a tag is
  // the first one after its text.
  int depth = 0;            // object blocks open inside the named block's body
  bool indexing = false;    // inside a top-level block of the inner name
  int attributeDepth = 0;   // attribute tags open inside it
  const char* attributeName = nullptr;
  INDEXED_BLOCK block{};
  while (const char* p = angles.Next())
  {
    // The character after the '<' tells which tag it may open (the text runs
    // on to its zero at least).
    const char kind = p[1];
    const char* end = angles.KnownEnd();
    if (kind == OBJECT_OPEN[1] && HoldsTag(p, end, OBJECT_OPEN))
    {
      if (depth++ == 0)
      {
        indexing = NameFollows(p + objects.m_OpenLength, nullptr, innerName, innerLength);
        block = INDEXED_BLOCK{p + objects.m_OpenLength + innerLength + 2, nullptr, attributes->size(), 0};
        attributeDepth = 0;
      }
      continue;
    }
    if (kind == OBJECT_CLOSE[1] && HoldsTag(p, end, OBJECT_CLOSE))
    {
      if (depth == 0)
      {
        // The named block's own end: an empty body holds no blocks.
        if (p <= start)
          break;
        return true;
      }
      if (--depth == 0 && indexing)
      {
        // An attribute still open here is unclosed in the body, and hides
        // nothing that was not inside it.
        block.m_Stop = p;
        block.m_AttributeCount = attributes->size() - block.m_FirstAttribute;
        blocks->push_back(block);
        indexing = false;
      }
      continue;
    }
    if (indexing && p >= block.m_Body)
    {
      if (kind == ATTR_OPEN[1] && HoldsTag(p, end, ATTR_OPEN))
      {
        if (attributeDepth++ == 0)
          attributeName = p + tags.m_OpenLength;
      }
      else if (kind == ATTR_CLOSE[1] && HoldsTag(p, end, ATTR_CLOSE))
      {
        // An end tag outside any attribute closes nothing.
        if (attributeDepth > 0 && --attributeDepth == 0)
          attributes->push_back(ATTRIBUTE_PLACE{attributeName, p + tags.m_CloseLength});
      }
    }
  }
  // An unclosed block.
  blocks->clear();
  attributes->clear();
  return false;
}

bool FindObjectBody(const char* text, const char* name, const char** body, size_t* length)
{
  return FindBody(text, name, false, body, length);
}

bool FindAttributeValue(const char* text, const char* name, const char** value, size_t* length)
{
  return FindBody(text, name, true, value, length);
}

ATTRIBUTE_INDEX::ATTRIBUTE_INDEX(const char* body, size_t length)
{
  if (body)
    Scan(body, body + length);
}

ATTRIBUTE_INDEX::ATTRIBUTE_INDEX(const char* text)
{
  if (text)
    Scan(text, nullptr);
}

void ATTRIBUTE_INDEX::Scan(const char* text, const char* end)
{
  m_BodyEnd = end;
  const TAG_KIND& tags = g_AttributeTags;
  bool open = false;
  const char* p = text;
  for (;;)
  {
    while ((p = NextTag(p, end, tags, &open)) != nullptr && !open)
      p += tags.m_CloseLength;
    if (!p)
      return;
    const char* name = p + tags.m_OpenLength;
    p = MatchingEnd(name, end, tags);
    // An unclosed tag hides everything after it, as it does from FindNamedTag.
    if (!p)
      return;
    Append(ENTRY{name, p});
  }
}

ATTRIBUTE_INDEX::ATTRIBUTE_INDEX(const ATTRIBUTE_PLACE* places, size_t count, const char* bodyEnd)
    : m_Count(places ? count : 0), m_Given(places), m_BodyEnd(bodyEnd)
{
}

void ATTRIBUTE_INDEX::Append(const ENTRY& entry)
{
  if (m_Count < INLINE_ENTRIES)
    m_Inline[m_Count++] = entry;
  else
    m_More.push_back(entry);
}

bool ATTRIBUTE_INDEX::Find(const char* name, const char** value, size_t* length) const
{
  if (!name)
    return false;
  const size_t nameLength = std::strlen(name);
  return FindEach(&name, &nameLength, 1, value, length) != 0;
}

ATTRIBUTE_NAMES::ATTRIBUTE_NAMES(const char* const* names, const size_t* nameLengths, size_t count)
    : m_Valid(names && nameLengths && count <= 32)
{
  if (!IsValid())
    return;
  // Each name followed by " >", as far as it fits in eight bytes: compared
  // with an attribute's first eight bytes in one step, where most names
  // differ, and a name that fits is matched whole.
  for (size_t i = 0; i < count; ++i)
  {
    if (!names[i])
      continue;
    m_Present |= uint32_t(1) << i;
    m_Names[i] = names[i];
    m_Lengths[i] = nameLengths[i];
    char head[8] = {};
    unsigned char mask[8] = {};
    const size_t length = nameLengths[i];
    const size_t used = length + 2 < 8 ? length + 2 : 8;
    std::memcpy(head, names[i], length < used ? length : used);
    if (length < used)
      head[length] = ' ';
    if (length + 1 < used)
      head[length + 1] = '>';
    std::memset(mask, 0xFF, used);
    std::memcpy(&m_Heads[i], head, 8);
    std::memcpy(&m_Masks[i], mask, 8);
    if (length + 2 <= 8)
      m_Whole |= uint32_t(1) << i;
    // An attribute's text starts with a name and " >": two names it could
    // both start that way are equal, or one holds the other and " >".
    for (size_t k = 0; k + 1 < length; ++k)
      if (names[i][k] == ' ' && names[i][k + 1] == '>')
        m_Exclusive = false;
    for (size_t j = 0; j < i; ++j)
      if (names[j] && nameLengths[j] == length && std::memcmp(names[j], names[i], length) == 0)
        m_Exclusive = false;
  }
}

uint32_t ATTRIBUTE_INDEX::FindEach(const char* const* names, const size_t* nameLengths, size_t count,
                                   const char** values, size_t* lengths) const
{
  return FindEach(ATTRIBUTE_NAMES(names, nameLengths, count), values, lengths);
}

uint32_t ATTRIBUTE_INDEX::FindEach(const ATTRIBUTE_NAMES& names, const char** values, size_t* lengths) const
{
  if (!names.IsValid())
    return 0;
  uint32_t open = names.m_Present; // the names whose first attribute is still to come
  uint32_t found = 0;
  if (m_Given)
    Match(names, m_Given, m_Count, open, found, values, lengths);
  else
  {
    Match(names, m_Inline, m_Count, open, found, values, lengths);
    Match(names, m_More.data(), m_More.size(), open, found, values, lengths);
  }
  return found;
}

void ATTRIBUTE_INDEX::Match(const ATTRIBUTE_NAMES& names, const ENTRY* entries, size_t count, uint32_t& open,
                            uint32_t& found, const char** values, size_t* lengths) const
{
  for (size_t e = 0; e < count && open; ++e)
  {
    const ENTRY& entry = entries[e];
    // An attribute runs at least to its end tag, so eight bytes from its name
    // lie inside it whenever it spans eight.
    const bool loadable = entry.m_End - entry.m_Name >= 8;
    uint64_t word = 0;
    if (loadable)
      std::memcpy(&word, entry.m_Name, 8);
    for (uint32_t waiting = open; waiting; waiting &= waiting - 1)
    {
      const int i = std::countr_zero(waiting);
      const size_t nameLength = names.m_Lengths[i];
      if (loadable ? (word & names.m_Masks[i]) != names.m_Heads[i] ||
                         (!(names.m_Whole & (uint32_t(1) << i)) &&
                          !NameFollows(entry.m_Name, m_BodyEnd, names.m_Names[i], nameLength))
                   : !NameFollows(entry.m_Name, m_BodyEnd, names.m_Names[i], nameLength))
        continue;
      // The first attribute of the name answers, an empty one as absent.
      open &= ~(uint32_t(1) << i);
      const char* start = entry.m_Name + nameLength + 2;
      const char* stop = entry.m_End - g_AttributeTags.m_CloseLength;
      if (stop > start)
      {
        values[i] = start;
        lengths[i] = size_t(stop - start);
        found |= uint32_t(1) << i;
      }
      if (names.m_Exclusive)
        break;
    }
  }
}

bool ATTRIBUTE_INDEX::ReadString(const char* name, const char* defaultValue, std::string* out) const
{
  if (!out)
    return false;
  const char* value;
  size_t length;
  if (!Find(name, &value, &length))
  {
    out->assign(defaultValue ? defaultValue : "");
    return false;
  }
  out->assign(value, length);
  return true;
}

std::string ExtractObject(const char* text, const char* name)
{
  const char* body;
  size_t length;
  return FindObjectBody(text, name, &body, &length) ? std::string(body, length) : std::string();
}

std::string ExtractObjectBlock(const char* tag, const char* end, const char* name)
{
  if (!tag || !end || !name || end <= tag)
    return std::string();
  const TAG_KIND& tags = g_ObjectTags;
  const size_t nameLength = std::strlen(name);
  // The block's own tag carries the name, which hides no tag: the body runs
  // to the end tag that was found with the block.
  if (StartsWith(tag, end, tags.m_Open, tags.m_OpenLength) && !std::memchr(name, '<', nameLength) &&
      NameFollows(tag + tags.m_OpenLength, end, name, nameLength))
  {
    const char* start = tag + tags.m_OpenLength + nameLength + 2;
    const char* stop = end - tags.m_CloseLength;
    if (stop >= start && StartsWith(stop, end, tags.m_Close, tags.m_CloseLength))
      return std::string(start, size_t(stop - start));
  }
  // Anything else is looked for inside the block alone.
  const char* body;
  size_t length;
  return FindBodyIn(tag, end, name, false, &body, &length) ? std::string(body, length) : std::string();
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
  uint64_t expanded;
  if (!data || !FindAttributeValue(text, name, &value, &length) || !ReadExpandedSize(text, name, &expanded))
    return false;
  return InflateStored(expanded, DecodeBase64(value, length), data);
}

bool ReadCompressedText(const char* text, const char* name, std::vector<uint8_t>* data)
{
  const char* value;
  size_t length;
  uint64_t expanded;
  if (!data || !FindAttributeValue(text, name, &value, &length) || !ReadExpandedSize(text, name, &expanded))
    return false;
  size_t count = length / 4 * 4;
  if (count == 0)
    return false;
  std::unique_ptr<uint8_t, decltype(&std::free)> packed(DecodeSixBitText(value, count), &std::free);
  if (!packed)
    return false;
  const uint8_t* bytes = packed.get();
  return InflateStored(expanded, std::vector<uint8_t>(bytes, bytes + count / 4 * 3), data);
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
    // Refused before a folder is made or a byte is inflated or written.
    uint64_t expanded;
    if (!ReadExpandedSize(block.c_str(), name.c_str(), &expanded))
      return false;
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
