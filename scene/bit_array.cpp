/*
 * Keeps bits packed eight to a byte, lowest bit first, and stores them in binary files. Bit access
 * is bounded by m_ByteLength, and indices outside it are ignored or read as false. SetSize and
 * Read replace the block only once the new one is ready, so a failure keeps the old bits.
 */
#include "scene/bit_array.h"

#include <cstdlib>
#include <cstring>

#include "core/binary_file.h"
#include "scene/chunk_input.h"

BIT_ARRAY::~BIT_ARRAY()
{
    std::free(m_Data);
}

// Only grows, and the new block starts cleared without the old bits. 16 bits take 16 / 8 + 1 = 3
// bytes.
int BIT_ARRAY::SetSize(int n)
{
    if (n <= m_Capacity || n < 0)
        return 0;
    const int bytes = n / 8 + 1;
    auto* data = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!data)
        return 0;
    std::free(m_Data);
    m_Data = data;
    m_ByteLength = bytes;
    m_Capacity = n;
    return 1;
}

void BIT_ARRAY::SetBit(int n)
{
    // Bit 10 is in byte 1 under mask 4.
    if (n >= 0 && n / 8 < m_ByteLength)
        m_Data[n / 8] |= uint8_t(1u << (n % 8));
}

void BIT_ARRAY::ClearBit(int n)
{
    if (n >= 0 && n / 8 < m_ByteLength)
        m_Data[n / 8] &= uint8_t(~(1u << (n % 8)));
}

bool BIT_ARRAY::TestBit(int n) const
{
    return n >= 0 && n / 8 < m_ByteLength && (m_Data[n / 8] & (1u << (n % 8))) != 0;
}

void BIT_ARRAY::SetAll()
{
    if (m_Data)
        std::memset(m_Data, 0xFF, size_t(m_ByteLength));
}

void BIT_ARRAY::ClearAll()
{
    if (m_Data)
        std::memset(m_Data, 0, size_t(m_ByteLength));
}

void BIT_ARRAY::Free()
{
    std::free(m_Data);
    m_Data = nullptr;
    m_ByteLength = 0;
    m_Capacity = 0;
}

int BIT_ARRAY::Write(BINARY_FILE& out) const
{
    out.WriteInt(m_ByteLength);
    out.WriteInt(m_Capacity);
    for (int i = 0; i < m_ByteLength; ++i)
        out.WriteUChar(m_Data[i]);
    return 1;
}

// Expects the order Write uses: byte length, capacity, then the bytes.
int BIT_ARRAY::Read(CHUNK_INPUT& in)
{
    int32_t bytes = 0, capacity = 0;
    if (!in.Count(bytes, 1 << 28, 1) || !in.Int(capacity))
        return 0;
    // The capacity must fit in the bytes the record carries.
    if (capacity < 0 || int64_t(capacity) > int64_t(bytes) * 8)
        return 0;
    // The extra byte keeps the request above zero for an empty record.
    auto* data = static_cast<uint8_t*>(std::calloc(size_t(bytes) + 1, 1));
    if (!data)
        return 0;
    if (!in.Bytes(data, bytes))
    {
        std::free(data);
        return 0;
    }
    std::free(m_Data);
    m_Data = data;
    m_ByteLength = bytes;
    m_Capacity = capacity;
    return 1;
}
