#include "core/typed_value.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/global_tables.h"
#include "core/object_reader.h"
#include "core/object_writer.h"

namespace
{
const char* const g_KindNames[] = {"VTYPE_UNKNOWN", "VTYPE_STRING", "VTYPE_INT", "VTYPE_FLOAT", "VTYPE_BOOL"};

const char* const g_OperationNames[OPERATION_NAME_COUNT] = {
    "equals",       "is not", "is greater than", "is less than", "is greater than or equals", "is less than or equals",
    "Set value to", "Add",    "Subtract",        "Multiply by",  "Divide by"};

const char* const g_TrueText = TRUE_TEXT;
const char* const g_FalseText = FALSE_TEXT;

// A text as a truth value: only the true text, in any case, is true.
bool TextIsTrue(const char* text)
{
  return strcasecmp(text, g_TrueText) == 0;
}

// Game data may push integers past their range: wrap as the original 32-bit
// arithmetic did instead of overflowing.
int32_t Wrap(int64_t value)
{
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int32_t FloatToInt(float value)
{
  if (std::isnan(value))
    return 0;
  if (value >= 2147483648.0f)
    return INT32_MAX;
  if (value <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}
} // namespace

namespace
{
int32_t ClampToInt(long long value)
{
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The plain integers games hold ("100", "-7"), read where they stand: a sign
// and at most 18 digits, which no 64-bit value overflows, give what strtoll
// gives. Anything else (white space first, more digits) is left to strtoll.
// The text runs `length` characters or to its terminating zero.
bool ReadPlainInt(const char* text, size_t length, long long* out)
{
  constexpr int MOST_DIGITS = 18;
  size_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (length > 0 && (text[0] == '-' || text[0] == '+'))
    ++i;
  long long value = 0;
  int count = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
  {
    if (++count > MOST_DIGITS)
      return false;
    value = value * 10 + (text[i] - '0');
  }
  if (count == 0)
    return false;
  *out = negative ? -value : value;
  return true;
}
} // namespace

int32_t TextToInt(const char* text)
{
  if (!text)
    return 0;
  long long value;
  if (!ReadPlainInt(text, SIZE_MAX, &value))
  {
    errno = 0;
    value = std::strtoll(text, nullptr, 10);
  }
  return ClampToInt(value);
}

namespace
{
// The plain decimals that games hold ("2.5", "-0.75", "100") with at most 15
// digits: those digits as a whole number and the power of ten below them are
// both exact in a double, so the one division rounds as strtod rounds the
// text. Anything else (an exponent, a hexadecimal or special number, white
// space first, more digits) is left to strtod.
//
// The text runs `length` characters or to its terminating zero.
bool ReadPlainDecimal(const char* text, size_t length, double* out)
{
  static constexpr double TENS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int MOST_DIGITS = 15;
  // Past the length the text reads as ended, as a copy of it would.
  const auto at = [text, length](size_t i) { return i < length ? text[i] : '\0'; };
  size_t i = 0;
  const bool negative = at(0) == '-';
  if (at(0) == '-' || at(0) == '+')
    ++i;
  uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  for (; at(i) >= '0' && at(i) <= '9'; ++i)
  {
    if (++count > MOST_DIGITS)
      return false;
    digits = digits * 10 + uint64_t(at(i) - '0');
  }
  if (at(i) == '.')
    for (++i; at(i) >= '0' && at(i) <= '9'; ++i)
    {
      if (++count > MOST_DIGITS)
        return false;
      digits = digits * 10 + uint64_t(at(i) - '0');
      ++fraction;
    }
  const char next = at(i);
  if (count == 0 || next == 'e' || next == 'E' || next == 'x' || next == 'X')
    return false;
  const double value = double(digits) / TENS[fraction];
  *out = negative ? -value : value;
  return true;
}
} // namespace

namespace
{
float ClampToFloat(double value)
{
  if (value > FLT_MAX)
    return HUGE_VALF;
  if (value < -FLT_MAX)
    return -HUGE_VALF;
  return static_cast<float>(value);
}
} // namespace

float TextToFloat(const char* text)
{
  if (!text)
    return 0.0f;
  double value;
  if (!ReadPlainDecimal(text, SIZE_MAX, &value))
    value = std::strtod(text, nullptr);
  return ClampToFloat(value);
}

std::string FormatFloatText(float value)
{
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  if (n <= 1 || n >= static_cast<int>(sizeof buffer))
    return std::string(buffer, n > 0 && n < static_cast<int>(sizeof buffer) ? n : 0);
  int i = n - 1;
  for (;;)
  {
    char c = buffer[i];
    if (c == '.')
      return std::string(buffer, i + 2);
    if (c != '0')
      return std::string(buffer, i + 1);
    if (i <= 1)
      return std::string(buffer, n);
    --i;
  }
}

bool FloatsNearlyEqual(float a, float b, float tolerance)
{
  return std::fabs(a - b) < tolerance;
}

const char* GetOperationName(int position)
{
  if (position < 0 || position >= OPERATION_NAME_COUNT)
    return nullptr;
  return g_OperationNames[position];
}

int GetComparisonIndex(const char* text)
{
  if (!text)
    return NO_COMPARISON;
  for (int i = 0; i < 6; ++i)
    if (strcasecmp(text, g_OperationNames[i]) == 0)
      return i;
  return NO_COMPARISON;
}

TYPED_VALUE::TYPED_VALUE(int32_t value) : m_Kind(VTYPE_INT), m_Int(value) {}
TYPED_VALUE::TYPED_VALUE(float value) : m_Kind(VTYPE_FLOAT), m_Float(value) {}
TYPED_VALUE::TYPED_VALUE(double value) : m_Kind(VTYPE_FLOAT), m_Float(static_cast<float>(value)) {}
TYPED_VALUE::TYPED_VALUE(bool value) : m_Kind(VTYPE_BOOL), m_Bool(value) {}
TYPED_VALUE::TYPED_VALUE(const char* text) : m_Kind(VTYPE_STRING), m_Text(text ? text : "") {}
TYPED_VALUE::TYPED_VALUE(const std::string& text) : m_Kind(VTYPE_STRING), m_Text(text) {}

TYPED_VALUE::TYPED_VALUE(const TYPED_VALUE& other)
    : SERIALISABLE(), m_Kind(other.m_Kind), m_Int(other.m_Int), m_Float(other.m_Float), m_Bool(other.m_Bool),
      m_Text(other.m_Text)
{
}

TYPED_VALUE& TYPED_VALUE::operator=(const TYPED_VALUE& other)
{
  if (this != &other)
  {
    m_Kind = other.m_Kind;
    m_Text = other.m_Text;
    m_Int = other.m_Int;
    m_Float = other.m_Float;
    m_Bool = other.m_Bool;
  }
  return *this;
}

const char* TYPED_VALUE::GetKindName(VTYPE kind)
{
  if (kind < VTYPE_UNKNOWN || kind > VTYPE_BOOL)
    return nullptr;
  return g_KindNames[kind];
}

void TYPED_VALUE::Clear()
{
  m_Text.clear();
  m_Int = 0;
  m_Float = 0.0f;
  m_Bool = false;
}

int32_t TYPED_VALUE::AsInt() const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return TextToInt(m_Text.c_str());
  case VTYPE_INT: return m_Int;
  case VTYPE_FLOAT: return FloatToInt(m_Float);
  case VTYPE_BOOL: return m_Bool ? 1 : 0;
  default: return 0;
  }
}

float TYPED_VALUE::AsFloat() const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return TextToFloat(m_Text.c_str());
  case VTYPE_INT: return static_cast<float>(m_Int);
  case VTYPE_FLOAT: return m_Float;
  case VTYPE_BOOL: return m_Bool ? 1.0f : 0.0f;
  default: return 0.0f;
  }
}

bool TYPED_VALUE::AsBool() const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return TextIsTrue(m_Text.c_str());
  case VTYPE_INT: return m_Int != 0;
  case VTYPE_FLOAT: return m_Float != 0.0f; // a NaN is not equal to 0, so true
  case VTYPE_BOOL: return m_Bool;
  default: return false;
  }
}

std::string TYPED_VALUE::AsText() const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return m_Text;
  case VTYPE_INT:
  {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", m_Int);
    return buffer;
  }
  case VTYPE_FLOAT: return FormatFloatText(m_Float);
  case VTYPE_BOOL: return m_Bool ? g_TrueText : g_FalseText;
  default: return std::string();
  }
}

const char* TYPED_VALUE::GetText() const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return m_Text.c_str();
  case VTYPE_BOOL: return m_Bool ? g_TrueText : g_FalseText;
  case VTYPE_INT:
  case VTYPE_FLOAT:
    if (!m_Converted)
      m_Converted = std::make_unique<std::string>();
    *m_Converted = AsText();
    return m_Converted->c_str();
  default: return nullptr;
  }
}

bool TYPED_VALUE::IsCopyOf(const TYPED_VALUE& other) const
{
  return m_Kind == other.m_Kind && m_Int == other.m_Int && m_Bool == other.m_Bool &&
         std::memcmp(&m_Float, &other.m_Float, sizeof(m_Float)) == 0 && m_Text == other.m_Text;
}

bool TYPED_VALUE::Equals(const TYPED_VALUE& other) const
{
  switch (m_Kind)
  {
  case VTYPE_STRING:
    if (other.m_Kind == VTYPE_STRING)
      return m_Text == other.m_Text;
    return m_Text == other.AsText();
  case VTYPE_INT: return m_Int == other.AsInt();
  case VTYPE_FLOAT: return FloatsNearlyEqual(m_Float, other.AsFloat(), 0.001f);
  case VTYPE_BOOL: return m_Bool == other.AsBool();
  default: return false;
  }
}

bool TYPED_VALUE::IsLessThan(const TYPED_VALUE& other) const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return std::strcmp(m_Text.c_str(), other.AsText().c_str()) < 0;
  case VTYPE_INT: return m_Int < other.AsInt();
  case VTYPE_FLOAT: return m_Float < other.AsFloat();
  case VTYPE_BOOL: return !m_Bool && other.AsBool();
  default: return false;
  }
}

bool TYPED_VALUE::IsGreaterThan(const TYPED_VALUE& other) const
{
  switch (m_Kind)
  {
  case VTYPE_STRING: return std::strcmp(m_Text.c_str(), other.AsText().c_str()) > 0;
  case VTYPE_INT: return m_Int > other.AsInt();
  case VTYPE_FLOAT: return m_Float > other.AsFloat();
  case VTYPE_BOOL: return m_Bool && !other.AsBool();
  default: return false;
  }
}

TYPED_VALUE& TYPED_VALUE::Assign(const TYPED_VALUE& other)
{
  if (this == &other)
    return *this;
  if (m_Kind == VTYPE_UNKNOWN)
    m_Kind = other.m_Kind;
  switch (m_Kind)
  {
  case VTYPE_STRING: m_Text = other.AsText(); break;
  case VTYPE_INT: m_Int = other.AsInt(); break;
  case VTYPE_FLOAT: m_Float = other.AsFloat(); break;
  case VTYPE_BOOL: m_Bool = other.AsBool(); break;
  default: break;
  }
  return *this;
}

TYPED_VALUE& TYPED_VALUE::Add(const TYPED_VALUE& other)
{
  switch (m_Kind)
  {
  case VTYPE_UNKNOWN: return Assign(other);
  case VTYPE_INT: m_Int = Wrap(static_cast<int64_t>(m_Int) + other.AsInt()); break;
  case VTYPE_FLOAT: m_Float += other.AsFloat(); break;
  default: break;
  }
  return *this;
}

TYPED_VALUE& TYPED_VALUE::Subtract(const TYPED_VALUE& other)
{
  if (m_Kind == VTYPE_INT)
    m_Int = Wrap(static_cast<int64_t>(m_Int) - other.AsInt());
  else if (m_Kind == VTYPE_FLOAT)
    m_Float -= other.AsFloat();
  return *this;
}

TYPED_VALUE& TYPED_VALUE::Multiply(const TYPED_VALUE& other)
{
  if (m_Kind == VTYPE_INT)
    m_Int = Wrap(static_cast<int64_t>(m_Int) * other.AsInt());
  else if (m_Kind == VTYPE_FLOAT)
    m_Float *= other.AsFloat();
  return *this;
}

TYPED_VALUE& TYPED_VALUE::Divide(const TYPED_VALUE& other)
{
  if (m_Kind == VTYPE_INT)
  {
    int32_t divisor = other.AsInt();
    if (divisor != 0) // a rule dividing by 0 keeps the value
      m_Int = Wrap(static_cast<int64_t>(m_Int) / divisor);
  }
  else if (m_Kind == VTYPE_FLOAT)
    m_Float /= other.AsFloat();
  return *this;
}

bool TYPED_VALUE::Write(OBJECT_WRITER& writer)
{
  bool kindWritten = writer.WriteAttribute("VTYPE", GetKindName(m_Kind));
  const char* text = GetText();
  bool valueWritten = writer.WriteAttribute("VALUE", text ? text : "");
  return kindWritten && valueWritten;
}

bool TYPED_VALUE::Read(const char* text)
{
  if (!text)
    return false;
  return ReadFrom(ATTRIBUTE_INDEX(text));
}

bool TYPED_VALUE::ReadFrom(const ATTRIBUTE_INDEX& attributes)
{
  const char* kind = nullptr;
  size_t kindLength = 0;
  attributes.Find("VTYPE", &kind, &kindLength);
  // The value is read whole: long texts must come back as they were written.
  const char* text = "";
  size_t length = 0;
  attributes.Find("VALUE", &text, &length);
  return ReadKindAndText(kind, kindLength, text, length);
}

bool TYPED_VALUE::ReadKindAndText(const char* kindName, size_t kindLength, const char* text, size_t length)
{
  // The kind's text is compared where it stands; an absent one reads as unknown.
  if (!kindName)
  {
    kindName = g_KindNames[VTYPE_UNKNOWN];
    kindLength = std::strlen(kindName);
  }
  int found = -1;
  for (int i = 0; i <= VTYPE_BOOL; ++i)
    if (std::strlen(g_KindNames[i]) == kindLength && std::memcmp(kindName, g_KindNames[i], kindLength) == 0)
      found = i;
  if (found < 0)
    return false;
  Clear();
  m_Kind = static_cast<VTYPE>(found);
  if (!text)
  {
    text = "";
    length = 0;
  }
  if (m_Kind == VTYPE_STRING || m_Kind == VTYPE_UNKNOWN)
  {
    // What Assign of a text does here, without the copies on the way.
    m_Kind = VTYPE_STRING;
    m_Text.assign(text, length);
  }
  else
  {
    // What Assign of a text converts to the kind, without a value made for
    // it: plain numbers are read where they stand, anything else from a copy.
    long long whole;
    double number;
    if (m_Kind == VTYPE_INT && ReadPlainInt(text, length, &whole))
      m_Int = ClampToInt(whole);
    else if (m_Kind == VTYPE_FLOAT && ReadPlainDecimal(text, length, &number))
      m_Float = ClampToFloat(number);
    else
    {
      const std::string copy(text, length);
      if (m_Kind == VTYPE_INT)
        m_Int = TextToInt(copy.c_str());
      else if (m_Kind == VTYPE_FLOAT)
        m_Float = TextToFloat(copy.c_str());
      else
        m_Bool = TextIsTrue(copy.c_str());
    }
  }
  return true;
}
