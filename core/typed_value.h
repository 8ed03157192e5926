#pragma once
// A small tagged value (text, integer, float or boolean) that converts itself
// to any other kind on demand. Every property, method argument and option holds
// one.

#include <cstdint>
#include <memory>
#include <string>

#include "core/serialisable.h"

class ATTRIBUTE_INDEX;

enum VTYPE : int32_t
{
  VTYPE_UNKNOWN = 0,
  VTYPE_STRING = 1,
  VTYPE_INT = 2,
  VTYPE_FLOAT = 3,
  VTYPE_BOOL = 4,
};

class TYPED_VALUE : public SERIALISABLE
{
public:
  TYPED_VALUE() = default;
  TYPED_VALUE(int32_t value);
  TYPED_VALUE(float value);
  TYPED_VALUE(double value); // kept as a 32-bit float
  TYPED_VALUE(bool value);
  TYPED_VALUE(const char* text);
  TYPED_VALUE(const std::string& text);
  TYPED_VALUE(const TYPED_VALUE& other);
  // Plain copy of kind and members (no conversion); Assign converts.
  TYPED_VALUE& operator=(const TYPED_VALUE& other);
  ~TYPED_VALUE() override = default;

  VTYPE GetKind() const { return m_Kind; }

  int32_t AsInt() const;
  float AsFloat() const;
  bool AsBool() const;
  // A new text each call, so two conversions never share one buffer.
  std::string AsText() const;
  // AsText as a C string owned by this value (valid until the value changes or
  // the next GetText on it); null for an unknown value.
  const char* GetText() const;

  bool Equals(const TYPED_VALUE& other) const;
  // Whether a copy of `other` would hold exactly what this holds: the same
  // kind and members, floats bit for bit, with no conversion.
  bool IsCopyOf(const TYPED_VALUE& other) const;
  bool NotEquals(const TYPED_VALUE& other) const { return !Equals(other); }
  bool IsLessThan(const TYPED_VALUE& other) const;
  bool IsGreaterThan(const TYPED_VALUE& other) const;

  TYPED_VALUE& Assign(const TYPED_VALUE& other);
  TYPED_VALUE& Add(const TYPED_VALUE& other);
  TYPED_VALUE& Subtract(const TYPED_VALUE& other);
  TYPED_VALUE& Multiply(const TYPED_VALUE& other);
  // Integer division by 0 leaves the value unchanged.
  TYPED_VALUE& Divide(const TYPED_VALUE& other);

  bool Write(OBJECT_WRITER& writer) override;
  bool Read(const char* text) override;
  // Read from the attributes of a body already indexed.
  bool ReadFrom(const ATTRIBUTE_INDEX& attributes);
  // The same from the texts of those attributes, found already: the kind's
  // (null when absent) and the value's (its `length` characters).
  bool ReadKindAndText(const char* kind, size_t kindLength, const char* text, size_t length);

  // Text of a kind as written in files ("VTYPE_INT"); null when out of range.
  static const char* GetKindName(VTYPE kind);

private:
  void Clear();

  // Every property and method argument holds one: the members are laid out
  // without gaps, and the text GetText converts into is made only when asked.
  VTYPE m_Kind = VTYPE_UNKNOWN;
  int32_t m_Int = 0;
  float m_Float = 0.0f;
  bool m_Bool = false;
  std::string m_Text;
  mutable std::unique_ptr<std::string> m_Converted; // backs GetText for the numeric kinds
};

// "%f" of the value with trailing zeros cut, keeping one digit after the point.
std::string FormatFloatText(float value);
// Whole-text integer and float conversions as the C library's atoi and atof
// give them, but defined for every input (out of range saturates).
int32_t TextToInt(const char* text);
float TextToFloat(const char* text);

bool FloatsNearlyEqual(float a, float b, float tolerance);

// The eleven operation names shared by property comparisons and arithmetic:
// 0..5 comparisons, 6..10 operations (operation index = position - 6).
enum
{
  OPERATION_NAME_COUNT = 11,
  NO_COMPARISON = 7,
};
const char* GetOperationName(int position);
// Position 0..5 of a comparison name (case ignored), or NO_COMPARISON.
int GetComparisonIndex(const char* text);
