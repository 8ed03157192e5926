/*
 * Checks the curve kinds on their own: the values they give before, inside and after their span,
 * how they clone and rescale, and how two of them are stored. Expected values sit in small tables
 * of time and result that ExpectEvaluations walks with a tolerance of 1e-6. For storage,
 * StreamForm turns a curve into bytes that are compared with bytes assembled in the test, and
 * ReadAnimCurve turns them back into a curve. Only constant curves and key tables make that trip;
 * malformed bytes must yield null.
 */
#include "characters/anim_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory_source.h"
#include "core/memory_stream.h"
#include "tests/support/bytes_reader.h"

namespace
{
std::unique_ptr<KEY_TABLE_CURVE> MakeTable(std::vector<float> times, std::vector<float> values)
{
  auto table = std::make_unique<KEY_TABLE_CURVE>();
  table->SetKeys(std::move(times), std::move(values));
  return table;
}

// The stream form through a FILEWRITER.
std::string StreamForm(const ANIM_CURVE& curve)
{
  FILEWRITER_MEMORY writer("memory");
  EXPECT_TRUE(writer.OpenFile("curve", FILE_MODE_BINARY, 0));
  EXPECT_TRUE(curve.WriteToWriter(&writer));
  return std::string(writer.GetBuffer(), writer.GetBufferSize());
}

// Appends the integers in the memory order of the machine running the test, so the expected bytes
// match a little-endian stream only on a little-endian host.
std::string Bytes(std::initializer_list<int32_t> ints)
{
  std::string out;
  for (int32_t v : ints)
    out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

std::string FloatBytes(std::initializer_list<float> floats)
{
  std::string out;
  for (float v : floats)
    out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

struct EVALUATION
{
  const char* what;
  float t;
  float expected;
};

void ExpectEvaluations(const ANIM_CURVE& curve, const std::vector<EVALUATION>& cases)
{
  for (const auto& c : cases)
    EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-6f) << c.what << " at t = " << c.t;
}
} // namespace

TEST(AnimCurveTest, RampsAndEnvelopesFollowTheirShapes)
{
  ExpectEvaluations(CONSTANT_CURVE(2.5f), {{"constant", -100.0f, 2.5f}, {"constant", 7.0f, 2.5f}});
  // Times outside the span take the nearer end value. Inside, t = 1.5 is a quarter of the way from
  // 1 to 3, so the result is 10 + 0.25 * 10 = 12.5.
  ExpectEvaluations(LINEAR_RAMP_CURVE(1.0f, 3.0f, 10.0f, 20.0f), {{"before", 0.0f, 10.0f},
                                                                  {"at t0", 1.0f, 10.0f},
                                                                  {"middle", 2.0f, 15.0f},
                                                                  {"quarter", 1.5f, 12.5f},
                                                                  {"at t1", 3.0f, 20.0f},
                                                                  {"after", 9.0f, 20.0f}});
  // u = 0.25: u^2 (3 - 2u) = 0.15625.
  ExpectEvaluations(SMOOTH_RAMP_CURVE(0.0f, 4.0f, 0.0f, 2.0f),
                    {{"before", -1.0f, 0.0f}, {"quarter", 1.0f, 0.3125f}, {"middle", 2.0f, 1.0f}, {"after", 4.0f, 2.0f}});
  // Rises over 0..1, holds to 2, falls over 2..4.
  ExpectEvaluations(ENVELOPE_CURVE(0.0f, 1.0f, 2.0f, 4.0f, 1.0f, 3.0f), {{"before", -0.5f, 1.0f},
                                                                         {"rising", 0.5f, 2.0f},
                                                                         {"at t1", 1.0f, 3.0f},
                                                                         {"held", 1.5f, 3.0f},
                                                                         {"at t2", 2.0f, 3.0f},
                                                                         {"falling", 3.0f, 2.0f},
                                                                         {"falling quarter", 2.5f, 1.0f + 2.0f * (1.0f - 0.15625f)},
                                                                         {"at t3", 4.0f, 1.0f},
                                                                         {"after", 5.0f, 1.0f}});
}

TEST(AnimCurveTest, ZeroLengthSpansJumpWithoutDividingByZero)
{
  for (const ANIM_CURVE* ramp : std::initializer_list<const ANIM_CURVE*>{
           new LINEAR_RAMP_CURVE(2.0f, 2.0f, 5.0f, 7.0f), new SMOOTH_RAMP_CURVE(2.0f, 2.0f, 5.0f, 7.0f)})
  {
    // An initializer list gives only const access and cannot give up unique_ptr elements, so raw
    // pointers go in and ownership is taken here, one per turn.
    std::unique_ptr<const ANIM_CURVE> owner(ramp);
    ExpectEvaluations(*ramp, {{"before", 1.999f, 5.0f}, {"at", 2.0f, 7.0f}, {"after", 3.0f, 7.0f}});
  }
  // Both slopes have no length. The top value holds at t = 2 itself and drops to the low value
  // only past it, whereas a fall with some length has already reached the low value at t3.
  ExpectEvaluations(ENVELOPE_CURVE(1.0f, 1.0f, 2.0f, 2.0f, 0.0f, 1.0f),
                    {{"before", 0.999f, 0.0f}, {"jump up", 1.0f, 1.0f}, {"at t3", 2.0f, 1.0f}, {"after", 2.001f, 0.0f}});
}

TEST(AnimCurveTest, KeyTableInterpolatesBetweenNeighbours)
{
  auto single = MakeTable({0.5f}, {4.0f});
  ExpectEvaluations(*single, {{"one key", -1.0f, 4.0f}, {"one key", 0.5f, 4.0f}, {"one key", 9.0f, 4.0f}});
  // A table without keys has nothing to interpolate and gives 0.
  EXPECT_EQ(KEY_TABLE_CURVE().Evaluate(1.0f), 0.0f);

  // Enough keys that the search steps four at a time; values are distinct so
  // an off-by-one lands on a wrong neighbour.
  std::vector<float> times;
  std::vector<float> values;
  for (int i = 0; i < 11; ++i)
  {
    // Squares make the slope differ in each segment: at 3.25 the result is 9 + 0.25 * (16 - 9) =
    // 10.75, and a neighbouring segment would give something else.
    times.push_back(static_cast<float>(i));
    values.push_back(static_cast<float>(i * i));
  }
  auto table = MakeTable(times, values);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(table->Evaluate(times[i]), values[i]) << "exactly at key " << i;
  for (int i = 0; i < 10; ++i)
  {
    const float t = i + 0.25f;
    EXPECT_NEAR(table->Evaluate(t), values[i] + 0.25f * (values[i + 1] - values[i]), 1e-4f) << "between " << i;
  }
  EXPECT_EQ(table->Evaluate(-5.0f), 0.0f);
  EXPECT_EQ(table->Evaluate(50.0f), 100.0f);
}

TEST(AnimCurveTest, RescaleTimesMapsKeyTimesOnly)
{
  auto table = MakeTable({1.0f, 2.0f, 3.0f}, {0.0f, 5.0f, 10.0f});
  const float none = 0.0f;
  const float unit = 1.0f;
  // Subtracting 0 and multiplying by 1 must leave the times alone. The next call maps each time to
  // (t - 1) * 0.5, so 3 becomes 1.
  table->RescaleTimes(&none, &unit);
  EXPECT_EQ(table->GetTimes(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  const float start = 1.0f;
  const float scale = 0.5f;
  table->RescaleTimes(&start, &scale);
  EXPECT_EQ(table->GetTimes(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(table->GetValues(), (std::vector<float>{0.0f, 5.0f, 10.0f}));

  LINEAR_RAMP_CURVE ramp(0.0f, 1.0f, 0.0f, 1.0f);
  ramp.RescaleTimes(&start, &scale);
  // Rescaling has no effect on a ramp. Mapped like the table, it would run from -0.5 to 0 and give
  // 1 here.
  EXPECT_EQ(ramp.Evaluate(0.5f), 0.5f);
}

TEST(AnimCurveTest, ClonesAreEqualAndIndependent)
{
  std::vector<std::unique_ptr<ANIM_CURVE>> curves;
  curves.push_back(std::make_unique<CONSTANT_CURVE>(3.0f));
  curves.push_back(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, 2.0f, 1.0f, 5.0f));
  curves.push_back(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, 2.0f, 1.0f, 5.0f));
  curves.push_back(std::make_unique<ENVELOPE_CURVE>(0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 1.0f));
  curves.push_back(MakeTable({0.0f, 1.0f, 2.0f}, {1.0f, -1.0f, 4.0f}));
  for (const auto& curve : curves)
  {
    auto copy = curve->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetKind(), curve->GetKind());
    for (float t = -0.5f; t < 3.5f; t += 0.25f)
      EXPECT_EQ(copy->Evaluate(t), curve->Evaluate(t)) << "kind " << curve->GetKind() << " t " << t;
  }
  auto copy = curves.back()->Clone();
  const float start = 1.0f;
  const float scale = 2.0f;
  copy->RescaleTimes(&start, &scale);
  // The copy's second time moved to (1 - 1) * 2 = 0; the original still holds 1, so the two share
  // no keys.
  EXPECT_EQ(static_cast<KEY_TABLE_CURVE*>(curves.back().get())->GetTimes()[1], 1.0f);
}

TEST(AnimCurveTest, StreamFormsAreTheSameThroughBothWritersAndReadBack)
{
  CONSTANT_CURVE constant(-2.25f);
  auto table = MakeTable({0.0f, 0.5f, 1.0f}, {3.0f, 4.0f, 5.0f});
  EXPECT_EQ(StreamForm(constant), Bytes({0}) + FloatBytes({-2.25f}));
  // A table is stored as kind 6, the key count, then time and value in turn, which makes 8 + 3 * 8
  // = 32 bytes.
  EXPECT_EQ(StreamForm(*table), Bytes({6, 3}) + FloatBytes({0.0f, 3.0f, 0.5f, 4.0f, 1.0f, 5.0f}));

  for (const ANIM_CURVE* curve : {static_cast<const ANIM_CURVE*>(&constant), static_cast<const ANIM_CURVE*>(table.get())})
  {
    MEMORY_STREAM file;
    ASSERT_TRUE(file.Create("curve"));
    EXPECT_TRUE(curve->Write(&file));
    const std::string bytes = StreamForm(*curve);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBuffer()), size_t(file.GetSize())), bytes);

    BYTES_READER reader(bytes.data(), bytes.size());
    auto read = ReadAnimCurve(&reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetKind(), curve->GetKind());
    // The reader has to stop exactly at the end of the curve, because in a clip the next channel
    // follows directly.
    EXPECT_EQ(reader.GetRemaining(), 0);
    for (float t = -0.5f; t < 1.5f; t += 0.125f)
      EXPECT_EQ(read->Evaluate(t), curve->Evaluate(t));
  }
  // Kinds without a stream form write nothing and say so.
  FILEWRITER_MEMORY writer("memory");
  ASSERT_TRUE(writer.OpenFile("curve", FILE_MODE_BINARY, 0));
  EXPECT_FALSE(LINEAR_RAMP_CURVE(0, 1, 0, 1).WriteToWriter(&writer));
  // The refusal has to come before the kind is written, or a partial curve would be left in the
  // output.
  EXPECT_EQ(writer.GetBufferSize(), 0u);
}

TEST(AnimCurveTest, MalformedStreamsYieldNoCurve)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A count of 3 needs 24 bytes of keys where 16 follow, and a negative or huge count must be
  // refused before it is used as a size. The ramp and envelope kinds exist as classes but are not
  // accepted from a stream.
  const struct
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"kind cut short", std::string("\0\0", 2)},
      {"ramp kind", Bytes({3}) + FloatBytes({0, 1, 0, 1, 1})},
      {"envelope kind", Bytes({9}) + FloatBytes({0, 1, 2, 3, 0, 1, 1})},
      {"unknown kind", Bytes({7, 1}) + FloatBytes({0, 0})},
      {"constant without value", Bytes({0}) + "\x01\x02"},
      {"table without count", Bytes({6})},
      {"table count beyond the bytes", Bytes({6, 3}) + FloatBytes({0, 1, 1, 2})},
      {"table count huge", Bytes({6, 0x7FFFFFFF}) + FloatBytes({0, 1})},
      {"table count negative", Bytes({6, -1}) + FloatBytes({0, 1})},
      {"table time NaN", Bytes({6, 2}) + FloatBytes({0, 1, nan, 2})},
      {"table time infinite", Bytes({6, 1}) + FloatBytes({inf, 1})},
  };
  for (const auto& c : cases)
  {
    BYTES_READER reader(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(ReadAnimCurve(&reader)) << c.what;
  }
  // An empty table is a valid stream.
  const std::string empty = Bytes({6, 0});
  BYTES_READER reader(empty.data(), empty.size());
  auto table = ReadAnimCurve(&reader);
  ASSERT_TRUE(table);
  // An empty table comes back as a curve with no keys, not as null, which is kept for failures.
  EXPECT_EQ(static_cast<KEY_TABLE_CURVE*>(table.get())->GetKeyCount(), 0);
}
