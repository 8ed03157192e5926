#pragma once
// Checked reads of the binary scene formats. Object files and mesh chunks
// come from anywhere: every read is checked against what is left of the
// file, and every count against what the data can still hold, before any
// storage is made for it. The first failure sticks.

#include <cstdint>

#include "core/vector3.h"

class FILEREADER;
class MATRIX;
class QUATERNION;

class CHUNK_INPUT
{
public:
    explicit CHUNK_INPUT(FILEREADER& reader) : m_Reader(reader) {}

    FILEREADER& GetReader() { return m_Reader; }
    bool Failed() const { return m_Failed; }
    bool Fail()
    {
        m_Failed = true;
        return false;
    }
    int64_t GetRemaining();

    bool Int(int32_t& value);
    bool UInt(uint32_t& value);
    bool Short(int16_t& value);
    bool Word(uint16_t& value);
    bool Byte(int8_t& value);
    bool UByte(uint8_t& value);
    bool Float(float& value);
    bool Floats(float* values, int count);
    bool Vector(VECTOR3& value);
    bool Matrix(MATRIX& value);
    bool Quaternion(QUATERNION& value);
    bool Bytes(void* buffer, int64_t count);
    // A length-prefixed text into a buffer of `size` bytes (with its NUL).
    bool String(char* buffer, int size);
    // A count that must lie in 0 .. limit and whose records, at least
    // `bytesPerItem` each, must fit in what is left.
    bool Count(int32_t& count, int64_t limit, int64_t bytesPerItem);
    bool Skip(int64_t bytes);

private:
    bool Need(int64_t bytes);

    FILEREADER& m_Reader;
    bool m_Failed = false;
};
