#pragma once
// A small growable set of bits over a byte buffer: bit n lies in byte n / 8
// at bit n mod 8, lowest bit first. Used by world entries, dynamic lights,
// progressive meshes and the world (one bit per section).

#include <cstdint>

class BINARY_FILE;
class CHUNK_INPUT;

class BIT_ARRAY
{
public:
    BIT_ARRAY() = default;
    ~BIT_ARRAY();
    BIT_ARRAY(const BIT_ARRAY&) = delete;
    BIT_ARRAY& operator=(const BIT_ARRAY&) = delete;

    // When n exceeds the capacity: a new zeroed buffer of n / 8 + 1 bytes
    // (earlier bits are not kept) and 1; otherwise 0 and nothing changes.
    int SetSize(int n);
    // Bits outside the capacity are ignored (and test as clear).
    void SetBit(int n);
    void ClearBit(int n);
    bool TestBit(int n) const;
    void SetAll();
    void ClearAll();
    // Frees the buffer; sizes back to 0 so that the next SetSize allocates.
    void Free();

    int Write(BINARY_FILE& out) const;
    // Replaces the contents with the stored ones; 0 on malformed data.
    int Read(CHUNK_INPUT& in);

    const uint8_t* GetData() const { return m_Data; }
    int GetByteLength() const { return m_ByteLength; }
    int GetCapacity() const { return m_Capacity; }

private:
    uint8_t* m_Data = nullptr;
    int32_t m_ByteLength = 0;
    int32_t m_Capacity = 0;
};
