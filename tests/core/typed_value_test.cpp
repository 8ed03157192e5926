/*
 * Checks a value that is unknown, bool, int, float or string: its conversions, comparisons,
 * assignment, arithmetic and its written form. In two-operand calls the right side is converted to
 * the kind of the left, and an unknown left side has rules of its own. Number reading is measured
 * against strtod and strtoll, narrowed to 32 bits by the test itself, so the expected results do
 * not come from the code under test alone.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/object_memory_writer.h"
#include "core/typed_value.h"

TEST(TypedValue, ConversionsByKind)
{
  // Text is true by the word "true" in either case, not by its number, so "1" is false.
  EXPECT_FALSE(TYPED_VALUE("1").AsBool());
  EXPECT_TRUE(TYPED_VALUE("TRUE").AsBool());
  EXPECT_TRUE(TYPED_VALUE("true").AsBool());
  EXPECT_EQ(TYPED_VALUE("12abc").AsInt(), 12);
  EXPECT_FLOAT_EQ(TYPED_VALUE("2.5x").AsFloat(), 2.5f);
  EXPECT_EQ(TYPED_VALUE(-2.9f).AsInt(), -2);
  EXPECT_EQ(TYPED_VALUE(true).AsInt(), 1);
  // NaN differs from zero and so counts as true, yet as an integer it gives 0.
  EXPECT_TRUE(TYPED_VALUE(NAN).AsBool());
  EXPECT_EQ(TYPED_VALUE(NAN).AsInt(), 0);
  // Out-of-range numbers stop at the nearest limit; a bare cast of 1e20 to int32_t would be
  // undefined.
  EXPECT_EQ(TYPED_VALUE(1e20f).AsInt(), INT32_MAX);
  EXPECT_EQ(TYPED_VALUE("99999999999").AsInt(), INT32_MAX);
  EXPECT_EQ(TYPED_VALUE().AsInt(), 0);
  EXPECT_EQ(TYPED_VALUE().AsText(), "");
  // AsText turns the unknown kind into an empty string, while GetText answers null, so its callers
  // must check.
  EXPECT_EQ(TYPED_VALUE().GetText(), nullptr);
  EXPECT_EQ(TYPED_VALUE(false).AsText(), "False");
  EXPECT_EQ(TYPED_VALUE(-7).AsText(), "-7");
}

TEST(TypedValue, FloatTextKeepsOneDigitAfterThePoint)
{
  EXPECT_EQ(FormatFloatText(1.5f), "1.5");
  EXPECT_EQ(FormatFloatText(2.0f), "2.0");
  EXPECT_EQ(FormatFloatText(-0.25f), "-0.25");
  // Printed in full: the "%g" form would give "1e+06". One digit after the point is a minimum, as
  // -0.25 above shows, and "inf" gets none.
  EXPECT_EQ(FormatFloatText(1000000.0f), "1000000.0");
  EXPECT_EQ(FormatFloatText(0.0f), "0.0");
  EXPECT_EQ(FormatFloatText(INFINITY), "inf");
}

// Texts read as the C library reads them, the plain decimals (read without
// it) bit for bit: signs, zeros, the most digits read so, and the forms that
// read on past them.
TEST(TypedValue, TextToFloatReadsAsStrtod)
{
  const char* const texts[] = {"2.5",   "-0.75", "+.5",    "-0",        "0.1",   "100",   "1.",     ".",
                               "-",     "",      "007.50", "1.2.3",     "2.5x",  "1e3",   "1.5E-2", "0x1A",
                               "-0X.8", " 7",    "inf",    "nan",       "3e",    "123456789012345",
                               "0.123456789012345", "1234567890123456", "99999999999999.9", "1e39", "-1e39"};
  for (const char* text : texts)
  {
    const double read = std::strtod(text, nullptr);
    // Converting a double outside the float range is undefined, so such values are mapped to
    // infinity first. NaN fails both comparisons and is simply converted.
    const float expected = read > FLT_MAX ? HUGE_VALF : read < -FLT_MAX ? -HUGE_VALF : float(read);
    const float value = TextToFloat(text);
    // Bits are compared because == would take -0 for 0 and would never match a NaN with itself.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " / " << expected;
  }
}

// A value read from its place in a longer text converts as a copy of just
// its characters does: digits, exponents and signs after it are not read, and
// malformed, spaced, overlong and out-of-range numbers give what the library
// gives.
TEST(TypedValue, ValuesReadInPlaceConvertAsTheirCopies)
{
  const char* const texts[] = {"12",     "-7",    "+5",     "-0",       " 42",   "12abc", "",      "-",
                               "+",      "0x1A",  "2.5",    "-0.75",    ".5",    "5.",    "1e3",   "1.5E-2",
                               "0x10",   "inf",   "nan",    "1e400",    "2147483647", "2147483648",
                               "-2147483649", "123456789012345678", "1234567890123456789",
                               "99999999999999999999", "123456789012345", "1234567890123456", "\t-3"};
  for (const char* text : texts)
  {
    const std::string copy(text);
    const long long whole = std::strtoll(copy.c_str(), nullptr, 10);
    // strtoll itself stops at the 64-bit limits, so even the twenty nines end up as INT32_MAX
    // here.
    const int32_t expectedInt = whole > INT32_MAX ? INT32_MAX : whole < INT32_MIN ? INT32_MIN : int32_t(whole);
    const float expectedFloat = TextToFloat(copy.c_str());
    EXPECT_EQ(TextToInt(copy.c_str()), expectedInt) << text;
    // Followed by what would read on: more digits, a point, an exponent.
    for (const char* after : {"", "9", ".5", "e5", "x1"})
    {
      // For "12" followed by "9" the buffer holds "129</ATTR>", and only the length passed below
      // tells the reader to stop at 12. An empty text must likewise give 0 and not 9.
      const std::string longer = copy + after + "</ATTR>";
      TYPED_VALUE number;
      // The 9 here and the 11 below are the lengths of the kind names. The same object is read
      // twice, so the second read must replace the kind and the value of the first.
      ASSERT_TRUE(number.ReadKindAndText("VTYPE_INT", 9, longer.c_str(), copy.size())) << text;
      EXPECT_EQ(number.AsInt(), expectedInt) << text << after;
      ASSERT_TRUE(number.ReadKindAndText("VTYPE_FLOAT", 11, longer.c_str(), copy.size())) << text;
      const float read = number.AsFloat();
      EXPECT_EQ(std::memcmp(&read, &expectedFloat, sizeof read), 0) << text << after << ": " << read;
    }
  }
}

TEST(TypedValue, EachTextConversionIsItsOwn)
{
  TYPED_VALUE a(1.5f);
  TYPED_VALUE b(42);
  std::string first = a.AsText();
  std::string second = b.AsText();
  EXPECT_EQ(first, "1.5");
  EXPECT_EQ(second, "42");
  // Both pointers are held at once: with one buffer shared between values, the first text would
  // have turned into "42".
  const char* textA = a.GetText();
  const char* textB = b.GetText();
  EXPECT_STREQ(textA, "1.5");
  EXPECT_STREQ(textB, "42");
}

TEST(TypedValue, ComparisonsConvertToTheLeftKind)
{
  EXPECT_TRUE(TYPED_VALUE(5).Equals(TYPED_VALUE("5abc")));
  // The left side is text, so 5 becomes "5" and the texts match; "5.0" in the next case does not,
  // though the numbers are equal.
  EXPECT_TRUE(TYPED_VALUE("5").Equals(TYPED_VALUE(5)));
  EXPECT_FALSE(TYPED_VALUE("5.0").Equals(TYPED_VALUE(5)));
  // Floats compare with a tolerance: a difference of 0.0004 passes and one of 0.002 does not.
  EXPECT_TRUE(TYPED_VALUE(1.0004f).Equals(TYPED_VALUE("1.0")));
  EXPECT_FALSE(TYPED_VALUE(1.002f).Equals(TYPED_VALUE("1.0")));
  // The unknown kind equals nothing, not even another unknown, so NotEquals is true for the same
  // pair.
  EXPECT_FALSE(TYPED_VALUE().Equals(TYPED_VALUE()));
  EXPECT_TRUE(TYPED_VALUE().NotEquals(TYPED_VALUE()));
  EXPECT_TRUE(TYPED_VALUE("abc").IsLessThan(TYPED_VALUE("abd")));
  EXPECT_TRUE(TYPED_VALUE("B").IsLessThan(TYPED_VALUE("a"))); // byte order
  EXPECT_TRUE(TYPED_VALUE(true).IsGreaterThan(TYPED_VALUE(false)));
  EXPECT_FALSE(TYPED_VALUE().IsLessThan(TYPED_VALUE(3)));
}

TEST(TypedValue, AssignConvertsToTheTargetKind)
{
  TYPED_VALUE i(0);
  // The target keeps its kind, so 2.5 is cut to 2. Only an unknown target, as further down, takes
  // over the kind of the source.
  i.Assign(TYPED_VALUE(2.5f));
  EXPECT_EQ(i.GetKind(), VTYPE_INT);
  EXPECT_EQ(i.AsInt(), 2);
  TYPED_VALUE b(false);
  b.Assign(TYPED_VALUE(2.5f));
  EXPECT_TRUE(b.AsBool());
  TYPED_VALUE u;
  u.Assign(TYPED_VALUE(2.5f));
  EXPECT_EQ(u.GetKind(), VTYPE_FLOAT);
  EXPECT_FLOAT_EQ(u.AsFloat(), 2.5f);
  TYPED_VALUE unknown;
  unknown.Assign(TYPED_VALUE());
  EXPECT_EQ(unknown.GetKind(), VTYPE_UNKNOWN);
}

TEST(TypedValue, Arithmetic)
{
  EXPECT_EQ(TYPED_VALUE(7).Divide(TYPED_VALUE(2)).AsInt(), 3);
  EXPECT_FLOAT_EQ(TYPED_VALUE(7.0f).Divide(TYPED_VALUE(2)).AsFloat(), 3.5f);
  // Text cannot be divided and stays as it was.
  EXPECT_EQ(TYPED_VALUE("abc").Divide(TYPED_VALUE(2)).AsText(), "abc");
  // Each call returns the changed value, so they chain from left to right: 10 + 5 = 15, 15 - 3 =
  // 12, 12 * 2 = 24.
  EXPECT_EQ(TYPED_VALUE(10).Add(TYPED_VALUE("5")).Subtract(TYPED_VALUE(3)).Multiply(TYPED_VALUE(2)).AsInt(), 24);
  TYPED_VALUE unknown;
  unknown.Add(TYPED_VALUE(4));
  EXPECT_EQ(unknown.GetKind(), VTYPE_INT);
  TYPED_VALUE stillUnknown;
  // Unlike Add above, Multiply does not give an unknown value a kind.
  stillUnknown.Multiply(TYPED_VALUE(4));
  EXPECT_EQ(stillUnknown.GetKind(), VTYPE_UNKNOWN);
}

TEST(TypedValue, IntegerDivisionByZeroKeepsTheValue)
{
  EXPECT_EQ(TYPED_VALUE(9).Divide(TYPED_VALUE(0)).AsInt(), 9);
  EXPECT_EQ(TYPED_VALUE(9).Divide(TYPED_VALUE("zero")).AsInt(), 9);
  // The true quotient, 2147483648, does not fit in 32 bits, and a plain division is undefined in
  // C++ and traps on some processors. This case must wrap, as the addition below does.
  EXPECT_EQ(TYPED_VALUE(INT32_MIN).Divide(TYPED_VALUE(-1)).AsInt(), INT32_MIN);
  EXPECT_EQ(TYPED_VALUE(INT32_MAX).Add(TYPED_VALUE(1)).AsInt(), INT32_MIN);
  EXPECT_TRUE(std::isinf(TYPED_VALUE(1.0f).Divide(TYPED_VALUE(0)).AsFloat()));
}

TEST(TypedValue, ComparisonNames)
{
  EXPECT_EQ(GetComparisonIndex("IS GREATER THAN"), 2);
  EXPECT_EQ(GetComparisonIndex("is less than or equals"), 5);
  // "Add" names an operation but not a comparison, so the lookup must turn it down.
  EXPECT_EQ(GetComparisonIndex("Add"), NO_COMPARISON);
  EXPECT_STREQ(GetOperationName(10), "Divide by");
  EXPECT_TRUE(FloatsNearlyEqual(1.0f, 1.0009f, 0.001f));
  // As a float, 1.001 lies slightly above its decimal value, so the difference comes out just over
  // the tolerance.
  EXPECT_FALSE(FloatsNearlyEqual(1.0f, 1.001f, 0.001f));
}

namespace
{
// Writes the value to text and reads that into a fresh object, so nothing can carry over except
// through the text. Whether the read succeeded goes out through the pointer.
TYPED_VALUE RoundTrip(TYPED_VALUE value, bool* read)
{
  OBJECT_MEMORY_WRITER writer;
  EXPECT_TRUE(value.Write(writer));
  TYPED_VALUE back;
  *read = back.Read(writer.GetText().c_str());
  return back;
}
} // namespace

TEST(TypedValue, WritesAndReadsItsKindAndValue)
{
  bool read = false;
  TYPED_VALUE f = RoundTrip(TYPED_VALUE(2.25f), &read);
  EXPECT_TRUE(read);
  EXPECT_EQ(f.GetKind(), VTYPE_FLOAT);
  EXPECT_FLOAT_EQ(f.AsFloat(), 2.25f);
  TYPED_VALUE b = RoundTrip(TYPED_VALUE(true), &read);
  EXPECT_EQ(b.GetKind(), VTYPE_BOOL);
  EXPECT_TRUE(b.AsBool());
  // Long enough to show a fixed-size buffer on either the writing or the reading side.
  std::string longText(10000, 'x');
  TYPED_VALUE s = RoundTrip(TYPED_VALUE(longText), &read);
  EXPECT_EQ(s.AsText(), longText);
  // The unknown kind takes the kind of the text it is assigned.
  TYPED_VALUE u = RoundTrip(TYPED_VALUE(), &read);
  EXPECT_TRUE(read);
  EXPECT_EQ(u.GetKind(), VTYPE_STRING);
  EXPECT_EQ(u.AsText(), "");
}

TEST(TypedValue, ReadRefusesUnknownKindNames)
{
  TYPED_VALUE value(3);
  // Kind names are matched with their case, unlike comparison names, and a refused read leaves the
  // old value in place.
  EXPECT_FALSE(value.Read("<ATTR: VTYPE >vtype_int</ATTR><ATTR: VALUE >4</ATTR>"));
  EXPECT_EQ(value.AsInt(), 3);
  EXPECT_TRUE(value.Read("<ATTR: VTYPE >VTYPE_INT</ATTR><ATTR: VALUE >4</ATTR>"));
  EXPECT_EQ(value.AsInt(), 4);
}
