#include "scene/chunk_input.h"

#include <cmath>
#include <cstring>

#include "core/file_reader.h"
#include "core/matrix.h"
#include "core/quaternion.h"

int64_t CHUNK_INPUT::GetRemaining()
{
    const int64_t remaining = m_Reader.GetRemaining();
    return remaining > 0 ? remaining : 0;
}

bool CHUNK_INPUT::Need(int64_t bytes)
{
    if (m_Failed)
        return false;
    if (bytes < 0 || GetRemaining() < bytes)
        return Fail();
    return true;
}

bool CHUNK_INPUT::Bytes(void* buffer, int64_t count)
{
    if (!Need(count))
        return false;
    if (count == 0)
        return true;
    if (m_Reader.Read(buffer, size_t(count), 1) != 1)
        return Fail();
    return true;
}

bool CHUNK_INPUT::Int(int32_t& value)
{
    value = 0;
    return Bytes(&value, 4);
}

bool CHUNK_INPUT::UInt(uint32_t& value)
{
    value = 0;
    return Bytes(&value, 4);
}

bool CHUNK_INPUT::Short(int16_t& value)
{
    value = 0;
    return Bytes(&value, 2);
}

bool CHUNK_INPUT::Word(uint16_t& value)
{
    value = 0;
    return Bytes(&value, 2);
}

bool CHUNK_INPUT::Byte(int8_t& value)
{
    value = 0;
    return Bytes(&value, 1);
}

bool CHUNK_INPUT::UByte(uint8_t& value)
{
    value = 0;
    return Bytes(&value, 1);
}

bool CHUNK_INPUT::Float(float& value)
{
    value = 0.0f;
    return Bytes(&value, 4);
}

bool CHUNK_INPUT::Floats(float* values, int count)
{
    if (count < 0)
        return Fail();
    return Bytes(values, int64_t(count) * 4);
}

bool CHUNK_INPUT::Vector(VECTOR3& value)
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (!Floats(v, 3))
        return false;
    value.Set(v[0], v[1], v[2]);
    return true;
}

bool CHUNK_INPUT::Matrix(MATRIX& value)
{
    float v[16];
    if (!Floats(v, 16))
        return false;
    std::memcpy(value.m, v, sizeof(v));
    return true;
}

bool CHUNK_INPUT::Quaternion(QUATERNION& value)
{
    float v[4];
    if (!Floats(v, 4))
        return false;
    value = QUATERNION(v[0], v[1], v[2], v[3]);
    return true;
}

bool CHUNK_INPUT::String(char* buffer, int size)
{
    if (m_Failed || size < 1)
        return Fail();
    buffer[0] = 0;
    if (!m_Reader.ReadString(buffer, size))
        return Fail();
    return true;
}

bool CHUNK_INPUT::Count(int32_t& count, int64_t limit, int64_t bytesPerItem)
{
    if (!Int(count))
        return false;
    if (count < 0 || count > limit)
        return Fail();
    if (bytesPerItem > 0 && int64_t(count) > GetRemaining() / bytesPerItem)
        return Fail();
    return true;
}

bool CHUNK_INPUT::Skip(int64_t bytes)
{
    if (!Need(bytes))
        return false;
    if (bytes == 0)
        return true;
    const int64_t target = m_Reader.Tell() + bytes;
    if (m_Reader.Seek(int32_t(uint32_t(uint64_t(target))), int32_t(uint64_t(target) >> 32), 0) != 0)
        return Fail();
    return true;
}
