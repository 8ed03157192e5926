/*
 * Reads typed fields from a stream, with HasBytes measuring what remains before numbers are read
 * or bytes skipped, while strings rely on ReadString's own result.
 */
#include "world/world_file_input.h"

#include "core/file_reader.h"
#include "world/world_lighting.h"

namespace
{
bool HasBytes(FILEREADER& reader, int64_t n)
{
    return n >= 0 && reader.GetRemaining() >= n;
}
} // namespace

bool ReadWorldInt(FILEREADER& reader, int32_t& value)
{
    if (!HasBytes(reader, 4))
        return false;
    value = reader.ReadInt();
    return true;
}

bool ReadWorldFloat(FILEREADER& reader, float& value)
{
    if (!HasBytes(reader, 4))
        return false;
    value = reader.ReadFloat();
    return true;
}

bool ReadWorldFloats(FILEREADER& reader, float* values, int count)
{
    // Widening before the multiply keeps a count of 0x40000000 at 4294967296 bytes instead of
    // overflowing 32 bits.
    if (count < 0 || !HasBytes(reader, int64_t(count) * 4))
        return false;
    for (int i = 0; i < count; ++i)
        values[i] = reader.ReadFloat();
    return true;
}

bool ReadWorldByte(FILEREADER& reader, uint8_t& value)
{
    if (!HasBytes(reader, 1))
        return false;
    value = uint8_t(reader.ReadByte());
    return true;
}

bool ReadWorldString(FILEREADER& reader, std::string& text)
{
    char buffer[WORLD_NAME_BUFFER];
    if (!reader.ReadString(buffer, sizeof buffer))
        return false;
    text = buffer;
    return true;
}

bool ReadWorldCount(FILEREADER& reader, int32_t& count, int64_t itemBytes)
{
    if (!ReadWorldInt(reader, count) || count < 0)
        return false;
    // Measured after the count itself is consumed: 100 items of 12 bytes need 1200 more. On
    // failure here `count` keeps the rejected value.
    return HasBytes(reader, int64_t(count) * itemBytes);
}

bool SkipWorldBytes(FILEREADER& reader, int64_t n)
{
    if (!HasBytes(reader, n))
        return false;
    if (n == 0)
        return true;
    const int64_t target = reader.Tell() + n;
    // Seek takes the offset as low and high halves: 0x100000010 becomes 0x10 and 1.
    reader.Seek(int32_t(uint32_t(target & 0xFFFFFFFF)), int32_t(target >> 32), 0);
    return reader.Tell() == target;
}
