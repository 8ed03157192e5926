/*
 * Evaluates scalar curves at a given time and carries two of their kinds to and from little-endian
 * streams. Writing goes from WriteToWriter or Write through a sink into the virtual WriteToSink,
 * which puts the kind first; ReadAnimCurve takes that kind back, makes the matching curve and lets
 * its Read consume the rest. The base class supplies plain refusals, so ramps and envelopes can be
 * evaluated and cloned but not streamed. Reads check the bytes left before they touch the source.
 */
#include "characters/anim_curve.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/binary_file.h"
#include "core/file_reader.h"

namespace
{
// The swap is its own inverse, so readers and writers share it: on a big-endian machine 0x11223344
// becomes 0x44332211, elsewhere the bits pass through.
uint32_t SwapIfBigEndian(uint32_t bits)
{
  if constexpr (std::endian::native == std::endian::big)
    return ((bits & 0xFFu) << 24) | ((bits & 0xFF00u) << 8) | ((bits >> 8) & 0xFF00u) | (bits >> 24);
  return bits;
}

// Expects u within 0..1, which the callers' range tests ensure. The slope is zero at both ends; u
// = 0.25 gives 0.0625 x 2.5 = 0.15625.
float SmoothStep(float u)
{
  return u * u * (3.0f - 2.0f * u);
}
} // namespace

bool ANIM_BYTE_SINK::WriteInt(int32_t value)
{
  const uint32_t bits = SwapIfBigEndian(static_cast<uint32_t>(value));
  return WriteBytes(&bits, 4);
}

bool ANIM_BYTE_SINK::WriteFloat(float value)
{
  const uint32_t bits = SwapIfBigEndian(std::bit_cast<uint32_t>(value));
  return WriteBytes(&bits, 4);
}

bool ANIM_BYTE_SINK::WriteUChar(uint8_t value)
{
  return WriteBytes(&value, 1);
}

bool ANIM_BYTE_SINK::WriteString(const char* text, size_t length)
{
  // Refused before anything is written. The limit has to keep the group count within
  // PACKED_LENGTH_MAX_GROUPS, since the loop below does not check it.
  if (length >= PACKED_LENGTH_LIMIT)
    return false;
  uint8_t groups[PACKED_LENGTH_MAX_GROUPS];
  int count = 0;
  uint32_t rest = static_cast<uint32_t>(length);
  // The test comes last so that a length of 0 still yields one group.
  do
  {
    groups[count++] = static_cast<uint8_t>(rest & 0x7F);
    rest >>= 7;
  } while (rest != 0);
  uint8_t packed[PACKED_LENGTH_MAX_GROUPS];
  // Groups were cut lowest first and go out reversed, with the top bit set on all but the last:
  // 300 gives the groups 44 and 2, written as 0x82 0x2C.
  for (int i = 0; i < count; ++i)
    packed[i] = static_cast<uint8_t>(groups[count - 1 - i] | (i + 1 < count ? 0x80 : 0));
  if (!WriteBytes(packed, static_cast<size_t>(count)))
    return false;
  return length == 0 || WriteBytes(text, length);
}

bool ANIM_WRITER_SINK::WriteBytes(const void* data, size_t n)
{
  // One item of n bytes makes the writer's answer all or nothing. An empty write succeeds even
  // without a writer.
  return n == 0 || (m_Writer && m_Writer->Write(data, n, 1) == 1);
}

bool ANIM_FILE_SINK::WriteBytes(const void* data, size_t n)
{
  return n == 0 || (m_File && m_File->Write(data, static_cast<int64_t>(n)) == static_cast<int64_t>(n));
}

bool HasRemaining(FILEREADER* source, int64_t count, int64_t itemSize)
{
  if (!source || count < 0 || itemSize <= 0)
    return false;
  const int64_t remaining = source->GetRemaining();
  // Dividing avoids the overflow that count x itemSize could cause. With 20 bytes left and items
  // of 8, 20 / 8 = 2, so a count of 3 is refused.
  return remaining >= 0 && count <= remaining / itemSize;
}

bool ReadCheckedInt(FILEREADER* source, int32_t& value)
{
  // Read into a local, so value keeps its old content on failure.
  uint32_t bits = 0;
  if (!HasRemaining(source, 1, 4) || source->Read(&bits, 4, 1) != 1)
    return false;
  value = static_cast<int32_t>(SwapIfBigEndian(bits));
  return true;
}

bool ReadCheckedFloat(FILEREADER* source, float& value)
{
  uint32_t bits = 0;
  if (!HasRemaining(source, 1, 4) || source->Read(&bits, 4, 1) != 1)
    return false;
  value = std::bit_cast<float>(SwapIfBigEndian(bits));
  return true;
}

bool ReadCheckedByte(FILEREADER* source, uint8_t& value)
{
  if (!HasRemaining(source, 1, 1) || source->Read(&value, 1, 1) != 1)
    return false;
  return true;
}

bool ReadCheckedFloats(FILEREADER* source, float* values, size_t count)
{
  if (count == 0)
    return true;
  if (!HasRemaining(source, static_cast<int64_t>(count), 4) || source->Read(values, 4, count) != count)
    return false;
  if constexpr (std::endian::native == std::endian::big)
  {
    for (size_t i = 0; i < count; ++i)
      values[i] = std::bit_cast<float>(SwapIfBigEndian(std::bit_cast<uint32_t>(values[i])));
  }
  return true;
}

std::unique_ptr<ANIM_CURVE> ANIM_CURVE::Clone() const
{
  return nullptr;
}

bool ANIM_CURVE::WriteToWriter(FILEWRITER* writer) const
{
  ANIM_WRITER_SINK sink(writer);
  return WriteToSink(sink);
}

bool ANIM_CURVE::Write(BINARY_FILE* file) const
{
  ANIM_FILE_SINK sink(file);
  return WriteToSink(sink);
}

bool ANIM_CURVE::WriteToSink(ANIM_BYTE_SINK&) const
{
  // Both public writers end here for a kind without a stream form, so nothing reaches the sink,
  // not even the kind.
  return false;
}

bool ANIM_CURVE::Read(FILEREADER*)
{
  return false;
}

void ANIM_CURVE::RescaleTimes(const float*, const float*)
{
}

std::unique_ptr<ANIM_CURVE> ReadAnimCurve(FILEREADER* source)
{
  int32_t kind = -1;
  if (!ReadCheckedInt(source, kind))
    return nullptr;
  std::unique_ptr<ANIM_CURVE> curve;
  if (kind == ANIM_CURVE_CONSTANT)
    curve = std::make_unique<CONSTANT_CURVE>();
  else if (kind == ANIM_CURVE_KEY_TABLE)
    curve = std::make_unique<KEY_TABLE_CURVE>();
  else
    return nullptr;
  // A curve whose Read fails is destroyed with its pointer; callers get a complete curve or null.
  if (!curve->Read(source))
    return nullptr;
  return curve;
}

// Constant.

std::unique_ptr<ANIM_CURVE> CONSTANT_CURVE::Clone() const
{
  return std::make_unique<CONSTANT_CURVE>(*this);
}

float CONSTANT_CURVE::Evaluate(float) const
{
  return m_Value;
}

bool CONSTANT_CURVE::WriteToSink(ANIM_BYTE_SINK& sink) const
{
  return sink.WriteInt(m_Kind) && sink.WriteFloat(m_Value);
}

bool CONSTANT_CURVE::Read(FILEREADER* source)
{
  return ReadCheckedFloat(source, m_Value);
}

// Ramps.

LINEAR_RAMP_CURVE::LINEAR_RAMP_CURVE(float t0, float t1, float y0, float y1)
    : LINEAR_RAMP_CURVE(ANIM_CURVE_LINEAR_RAMP, t0, t1, y0, y1)
{
}

LINEAR_RAMP_CURVE::LINEAR_RAMP_CURVE(int32_t kind, float t0, float t1, float y0, float y1)
    : ANIM_CURVE(kind), m_T0(t0), m_Y0(y0), m_Y1(y1), m_Rise(y1 - y0), m_T1(t1)
{
}

std::unique_ptr<ANIM_CURVE> LINEAR_RAMP_CURVE::Clone() const
{
  return std::make_unique<LINEAR_RAMP_CURVE>(*this);
}

float LINEAR_RAMP_CURVE::Evaluate(float t) const
{
  if (t < m_T0)
    return m_Y0;
  if (t >= m_T1)
    return m_Y1;
  // Here m_T0 <= t < m_T1, so the divisor is above zero. A ramp with both times at 0 already gives
  // m_Y1 at time 0, which ContinueFade relies on for a fade with no time left.
  return m_Y0 + (t - m_T0) / (m_T1 - m_T0) * m_Rise;
}

SMOOTH_RAMP_CURVE::SMOOTH_RAMP_CURVE(float t0, float t1, float y0, float y1)
    : LINEAR_RAMP_CURVE(ANIM_CURVE_SMOOTH_RAMP, t0, t1, y0, y1)
{
}

std::unique_ptr<ANIM_CURVE> SMOOTH_RAMP_CURVE::Clone() const
{
  return std::make_unique<SMOOTH_RAMP_CURVE>(*this);
}

float SMOOTH_RAMP_CURVE::Evaluate(float t) const
{
  if (t < m_T0)
    return m_Y0;
  if (t >= m_T1)
    return m_Y1;
  return m_Y0 + m_Rise * SmoothStep((t - m_T0) / (m_T1 - m_T0));
}

// Envelope.

ENVELOPE_CURVE::ENVELOPE_CURVE(float t0, float t1, float t2, float t3, float low, float high)
    : ANIM_CURVE(ANIM_CURVE_ENVELOPE), m_T0(t0), m_Low(low), m_High(high), m_Rise(high - low), m_T3(t3), m_T1(t1),
      m_T2(t2)
{
}

std::unique_ptr<ANIM_CURVE> ENVELOPE_CURVE::Clone() const
{
  return std::make_unique<ENVELOPE_CURVE>(*this);
}

float ENVELOPE_CURVE::Evaluate(float t) const
{
  if (t < m_T0 || t > m_T3)
    return m_Low;
  // Tested before the slopes, so equal times make a jump instead of a division by zero: with times
  // 0, 0.3, 1.3 and 1.3 the curve is still high at 1.3 and low just after.
  if (t >= m_T1 && t <= m_T2)
    return m_High;
  // Each branch below is reached only across a span of non-zero length.
  if (t < m_T1)
    return m_Low + m_Rise * SmoothStep((t - m_T0) / (m_T1 - m_T0));
  if (t > m_T2)
    return m_Low + m_Rise * (1.0f - SmoothStep((t - m_T2) / (m_T3 - m_T2)));
  return m_Low; // only for a NaN time
}

// Key table.

std::unique_ptr<ANIM_CURVE> KEY_TABLE_CURVE::Clone() const
{
  return std::make_unique<KEY_TABLE_CURVE>(*this);
}

// Holds the first and last values outside the keys and interpolates linearly between them. The
// search relies on ascending times.
float KEY_TABLE_CURVE::Evaluate(float t) const
{
  const size_t n = m_Times.size();
  if (n == 0)
    return 0.0f;
  if (t <= m_Times[0])
    return m_Values[0];
  if (t >= m_Times[n - 1])
    return m_Values[n - 1];
  // Four keys at a time while the fourth ahead is still before t, then one by one.
  size_t i = 1;
  // With times 0 to 5 and t = 4.5, t is past m_Times[4], so i jumps from 1 to 5 and the segment
  // from 4 to 5 is used.
  while (i + 3 < n && t > m_Times[i + 3])
    i += 4;
  // Stops at the first key not before t, so where two inner keys share a time, the earlier one
  // gives the value at exactly that time.
  while (i < n - 1 && t > m_Times[i])
    ++i;
  const float t0 = m_Times[i - 1];
  const float span = m_Times[i] - t0;
  // Written as a negation so that a NaN span is caught along with a zero one.
  if (!(span > 0.0f))
    return m_Values[i];
  return m_Values[i - 1] + (t - t0) / span * (m_Values[i] - m_Values[i - 1]);
}

bool KEY_TABLE_CURVE::WriteToSink(ANIM_BYTE_SINK& sink) const
{
  if (!sink.WriteInt(m_Kind) || !sink.WriteInt(static_cast<int32_t>(m_Times.size())))
    return false;
  for (size_t i = 0; i < m_Times.size(); ++i)
  {
    if (!sink.WriteFloat(m_Times[i]) || !sink.WriteFloat(m_Values[i]))
      return false;
  }
  return true;
}

bool KEY_TABLE_CURVE::Read(FILEREADER* source)
{
  int32_t n = 0;
  // Each key takes 8 bytes, a time and a value. Checking the count first keeps a corrupt one from
  // causing a huge allocation: with 40 bytes left, more than 5 keys are refused.
  if (!ReadCheckedInt(source, n) || !HasRemaining(source, n, 8))
    return false;
  std::vector<float> pairs(static_cast<size_t>(n) * 2);
  if (!ReadCheckedFloats(source, pairs.data(), pairs.size()))
    return false;
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<float> values(static_cast<size_t>(n));
  for (size_t i = 0; i < times.size(); ++i)
  {
    times[i] = pairs[2 * i];
    values[i] = pairs[2 * i + 1];
    if (!std::isfinite(times[i]))
      return false;
  }
  // Stored only once everything has passed, so a failed read leaves the old keys in place.
  m_Times = std::move(times);
  m_Values = std::move(values);
  return true;
}

// A null start counts as 0 and a null scale as 1. With start 1 and scale 2, a key at 2.5 moves to
// 3. A negative scale would reverse the order that Evaluate needs.
void KEY_TABLE_CURVE::RescaleTimes(const float* start, const float* scale)
{
  const float from = start ? *start : 0.0f;
  const float by = scale ? *scale : 1.0f;
  for (float& time : m_Times)
    time = (time - from) * by;
}

void KEY_TABLE_CURVE::SetKeys(std::vector<float> times, std::vector<float> values)
{
  // Evaluate and WriteToSink index both lists by the time count. Missing values repeat the last
  // one, or 0 if there are none, and surplus ones are dropped: 4 times with values 1, 2 give 1, 2,
  // 2, 2.
  values.resize(times.size(), values.empty() ? 0.0f : values.back());
  m_Times = std::move(times);
  m_Values = std::move(values);
}
