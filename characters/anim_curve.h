#pragma once
// Scalar curves of time: the position and scale channels of clip tracks and
// the weights of mixing nodes. A closed family of five kinds, each with its
// kind number; only the constant and the key table have a stream form.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FILEREADER;
class FILEWRITER;
class BINARY_FILE;

enum ANIM_CURVE_KIND : int32_t
{
  ANIM_CURVE_CONSTANT = 0,
  ANIM_CURVE_LINEAR_RAMP = 3,
  ANIM_CURVE_SMOOTH_RAMP = 4,
  ANIM_CURVE_KEY_TABLE = 6,
  ANIM_CURVE_ENVELOPE = 9,
};

// Where the stream forms go: a FILEWRITER or a BINARY_FILE behind one face,
// so both writers produce the same bytes and both notice a failed write.
class ANIM_BYTE_SINK
{
public:
  virtual ~ANIM_BYTE_SINK() = default;
  // False when fewer than n bytes could be written.
  virtual bool WriteBytes(const void* data, size_t n) = 0;

  bool WriteInt(int32_t value);
  bool WriteFloat(float value);
  bool WriteUChar(uint8_t value);
  // The length in 7-bit groups, most significant first, then the characters.
  bool WriteString(const char* text, size_t length);
};

class ANIM_WRITER_SINK : public ANIM_BYTE_SINK
{
public:
  explicit ANIM_WRITER_SINK(FILEWRITER* writer) : m_Writer(writer) {}
  bool WriteBytes(const void* data, size_t n) override;

private:
  FILEWRITER* m_Writer;
};

class ANIM_FILE_SINK : public ANIM_BYTE_SINK
{
public:
  explicit ANIM_FILE_SINK(BINARY_FILE* file) : m_File(file) {}
  bool WriteBytes(const void* data, size_t n) override;

private:
  BINARY_FILE* m_File;
};

// Reads of outside data that notice its end: false, with nothing stored, when
// fewer bytes remain than the value needs.
bool ReadCheckedInt(FILEREADER* source, int32_t& value);
bool ReadCheckedFloat(FILEREADER* source, float& value);
bool ReadCheckedByte(FILEREADER* source, uint8_t& value);
// count little-endian floats in one block read.
bool ReadCheckedFloats(FILEREADER* source, float* values, size_t count);
// Whether at least `count` items of `itemSize` bytes remain (a negative count
// never does).
bool HasRemaining(FILEREADER* source, int64_t count, int64_t itemSize);

class ANIM_CURVE
{
public:
  explicit ANIM_CURVE(int32_t kind) : m_Kind(kind) {}
  virtual ~ANIM_CURVE() = default;
  ANIM_CURVE(const ANIM_CURVE&) = default;
  ANIM_CURVE& operator=(const ANIM_CURVE&) = delete;

  int32_t GetKind() const { return m_Kind; }

  // A new curve equal to this one; null in the base.
  virtual std::unique_ptr<ANIM_CURVE> Clone() const;
  virtual float Evaluate(float t) const = 0;
  // The stream form, kind first. False for kinds without one and on a failed write.
  virtual bool WriteToWriter(FILEWRITER* writer) const;
  virtual bool Write(BINARY_FILE* file) const;
  virtual bool WriteToSink(ANIM_BYTE_SINK& sink) const;
  // The stream form after the kind; false on short or malformed data.
  virtual bool Read(FILEREADER* source);
  // Every stored time t becomes (t - start) x scale.
  virtual void RescaleTimes(const float* start, const float* scale);

protected:
  int32_t m_Kind;
};

// Reads a kind and the curve after it: a constant for 0, a key table for 6;
// null for any other kind or short data.
std::unique_ptr<ANIM_CURVE> ReadAnimCurve(FILEREADER* source);

class CONSTANT_CURVE : public ANIM_CURVE
{
public:
  explicit CONSTANT_CURVE(float value = 0.0f) : ANIM_CURVE(ANIM_CURVE_CONSTANT), m_Value(value) {}

  std::unique_ptr<ANIM_CURVE> Clone() const override;
  float Evaluate(float t) const override;
  bool WriteToSink(ANIM_BYTE_SINK& sink) const override;
  bool Read(FILEREADER* source) override;

  float GetValue() const { return m_Value; }

private:
  float m_Value;
};

class LINEAR_RAMP_CURVE : public ANIM_CURVE
{
public:
  LINEAR_RAMP_CURVE(float t0, float t1, float y0, float y1);

  std::unique_ptr<ANIM_CURVE> Clone() const override;
  float Evaluate(float t) const override;

protected:
  LINEAR_RAMP_CURVE(int32_t kind, float t0, float t1, float y0, float y1);

  float m_T0;
  float m_Y0;
  float m_Y1;
  float m_Rise; // y1 - y0
  float m_T1;
};

class SMOOTH_RAMP_CURVE : public LINEAR_RAMP_CURVE
{
public:
  SMOOTH_RAMP_CURVE(float t0, float t1, float y0, float y1);

  std::unique_ptr<ANIM_CURVE> Clone() const override;
  float Evaluate(float t) const override;
};

class ENVELOPE_CURVE : public ANIM_CURVE
{
public:
  // Rises from low at t0 to high at t1, holds until t2, falls to low at t3.
  ENVELOPE_CURVE(float t0, float t1, float t2, float t3, float low, float high);

  std::unique_ptr<ANIM_CURVE> Clone() const override;
  float Evaluate(float t) const override;

private:
  float m_T0;
  float m_Low;
  float m_High;
  float m_Rise; // high - low
  float m_T3;
  float m_T1;
  float m_T2;
};

class KEY_TABLE_CURVE : public ANIM_CURVE
{
public:
  KEY_TABLE_CURVE() : ANIM_CURVE(ANIM_CURVE_KEY_TABLE) {}

  std::unique_ptr<ANIM_CURVE> Clone() const override;
  float Evaluate(float t) const override;
  bool WriteToSink(ANIM_BYTE_SINK& sink) const override;
  // Refuses a count beyond the bytes left and non-finite times.
  bool Read(FILEREADER* source) override;
  void RescaleTimes(const float* start, const float* scale) override;

  // Replaces the keys (times ascending); the two lists have the same length.
  void SetKeys(std::vector<float> times, std::vector<float> values);
  int GetKeyCount() const { return static_cast<int>(m_Times.size()); }
  const std::vector<float>& GetTimes() const { return m_Times; }
  const std::vector<float>& GetValues() const { return m_Values; }

private:
  std::vector<float> m_Times;
  std::vector<float> m_Values;
};
