// Windows bitmaps (BMP): read by our own code and converted pixel by pixel
// into the surface's format. The whole file (or archive entry) is in memory,
// so every read is a bounds check against one block; nothing past the data is
// ever touched and no run, delta or count writes outside the picture.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "core/path_utils.h"
#include "image/pixel_format.h"
#include "image/surface.h"

namespace
{
constexpr size_t FILE_HEADER_SIZE = 14;
constexpr size_t INFO_HEADER_SIZE = 40;
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_RLE8 = 1;
constexpr uint32_t COMPRESSION_RLE4 = 2;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;

uint32_t ReadDword(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct RGB
{
    uint8_t m_Red = 0;
    uint8_t m_Green = 0;
    uint8_t m_Blue = 0;
};

// One colour field of a 16- or 32-bit pixel: the mask's position and width.
// A full field reads as 255 so white stays white; others are shifted to the
// top of the byte (or their top 8 bits kept).
struct FIELD
{
    uint32_t m_Shift = 0;
    uint32_t m_Bits = 0;

    static bool FromMask(uint32_t mask, FIELD& field)
    {
        field = FIELD{};
        if (mask == 0)
            return true;
        while (!(mask & 1u))
            mask >>= 1, ++field.m_Shift;
        while (mask & 1u)
            mask >>= 1, ++field.m_Bits;
        // A mask with a gap in it describes no colour field.
        return mask == 0;
    }
    uint8_t Extract(uint32_t pixel) const
    {
        if (m_Bits == 0)
            return 0;
        const uint32_t full = m_Bits >= 32 ? 0xFFFFFFFFu : (1u << m_Bits) - 1;
        const uint32_t value = (pixel >> m_Shift) & full;
        if (value == full)
            return 255;
        return static_cast<uint8_t>(m_Bits >= 8 ? value >> (m_Bits - 8) : value << (8 - m_Bits));
    }
};

struct BMP_INFO
{
    int32_t m_Width = 0;
    int32_t m_Height = 0; // |height|
    bool m_TopDown = false;
    uint32_t m_Bits = 0;
    uint32_t m_Compression = 0;
    size_t m_PixelOffset = 0;
    RGB m_Table[256];
    FIELD m_Red, m_Green, m_Blue;
};

// Reads and checks the headers, the colour table and the bit fields; false
// for anything this reader cannot decode, before any surface is made.
bool ReadHeaders(const uint8_t* data, size_t size, BMP_INFO& info)
{
    if (!data || size < FILE_HEADER_SIZE + INFO_HEADER_SIZE)
        return false;
    const uint8_t* header = data + FILE_HEADER_SIZE;
    const uint32_t headerSize = ReadDword(header);
    // The small OS/2 header has other fields at these places; larger
    // headers (versions 4 and 5) begin with the same 40 bytes.
    if (headerSize < INFO_HEADER_SIZE || headerSize > size - FILE_HEADER_SIZE)
        return false;
    const int32_t width = static_cast<int32_t>(ReadDword(header + 4));
    const int32_t height = static_cast<int32_t>(ReadDword(header + 8));
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    info.m_Width = width;
    info.m_Height = height < 0 ? -height : height;
    // No surface can be this large; refusing here also keeps the size sums
    // below far from overflowing.
    if (info.m_Width > SURFACE_MAX_SIDE || info.m_Height > SURFACE_MAX_SIDE)
        return false;
    info.m_TopDown = height < 0;
    info.m_Bits = ReadLittleEndian16(header + 14);
    info.m_Compression = ReadDword(header + 16);
    info.m_PixelOffset = ReadDword(data + 10);
    if (info.m_PixelOffset >= size)
        return false;

    switch (info.m_Compression)
    {
    case COMPRESSION_NONE:
        if (info.m_Bits != 1 && info.m_Bits != 4 && info.m_Bits != 8 && info.m_Bits != 16 && info.m_Bits != 24 &&
            info.m_Bits != 32)
            return false;
        break;
    case COMPRESSION_RLE8:
        if (info.m_Bits != 8)
            return false;
        break;
    case COMPRESSION_RLE4:
        if (info.m_Bits != 4)
            return false;
        break;
    case COMPRESSION_BITFIELDS:
        if (info.m_Bits != 16 && info.m_Bits != 32)
            return false;
        break;
    default: return false;
    }

    // Uncompressed and bit-field pixels must all be in the file: the last
    // row may lack its padding, no row may lack pixels.
    if (info.m_Compression == COMPRESSION_NONE || info.m_Compression == COMPRESSION_BITFIELDS)
    {
        const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * info.m_Bits + 7) / 8;
        const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
        const uint64_t needed = stride * (uint64_t(info.m_Height) - 1) + rowBytes;
        if (needed > size - info.m_PixelOffset)
            return false;
    }

    if (info.m_Bits <= 8)
    {
        // Entries past the header's count or past the data read as black,
        // never as the pixel bytes that may follow a short table.
        const uint32_t used = ReadDword(header + 32);
        const uint32_t count = std::min<uint32_t>(used == 0 || used > 256 ? 1u << info.m_Bits : used, 256);
        const size_t tableStart = FILE_HEADER_SIZE + headerSize;
        for (uint32_t i = 0; i < count && tableStart + 4 * size_t{i} + 3 < size; ++i)
        {
            const uint8_t* entry = data + tableStart + 4 * size_t{i};
            info.m_Table[i] = RGB{entry[2], entry[1], entry[0]};
        }
    }

    uint32_t masks[3];
    if (info.m_Compression == COMPRESSION_BITFIELDS)
    {
        // The three masks follow a 40-byte header, or sit inside a larger one
        // at the same place.
        if (size < FILE_HEADER_SIZE + INFO_HEADER_SIZE + 12)
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = ReadDword(header + INFO_HEADER_SIZE + 4 * i);
    }
    else if (info.m_Bits == 16)
    {
        // Windows reads plain 16-bit bitmaps as 5-5-5; 5-6-5 files say so
        // with bit fields.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    }
    else
    {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    if (info.m_Bits == 16)
        for (uint32_t& mask : masks)
            mask &= 0xFFFF;
    return FIELD::FromMask(masks[0], info.m_Red) && FIELD::FromMask(masks[1], info.m_Green) &&
           FIELD::FromMask(masks[2], info.m_Blue);
}

template <int DEPTH>
inline void Store(uint8_t* row, int32_t x, uint8_t red, uint8_t green, uint8_t blue)
{
    if constexpr (DEPTH == DEPTH_555)
    {
        const uint16_t word = Pack555(red, green, blue);
        std::memcpy(row + 2 * x, &word, 2);
    }
    else if constexpr (DEPTH == DEPTH_565)
    {
        const uint16_t word = Pack565(red, green, blue);
        std::memcpy(row + 2 * x, &word, 2);
    }
    else if constexpr (DEPTH == DEPTH_24)
    {
        uint8_t* p = row + 3 * x;
        p[0] = blue, p[1] = green, p[2] = red;
    }
    else
    {
        uint8_t* p = row + 4 * x;
        p[0] = blue, p[1] = green, p[2] = red, p[3] = 0;
    }
}

template <int DEPTH>
inline void StoreEntry(uint8_t* row, int32_t x, const RGB& colour)
{
    Store<DEPTH>(row, x, colour.m_Red, colour.m_Green, colour.m_Blue);
}

// One uncompressed row of `width` pixels from src into a surface row.
template <int DEPTH>
void ConvertRow(const BMP_INFO& info, const uint8_t* src, uint8_t* dst)
{
    const int32_t width = info.m_Width;
    switch (info.m_Bits)
    {
    case 1:
        for (int32_t x = 0; x < width; ++x)
            StoreEntry<DEPTH>(dst, x, info.m_Table[(src[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            StoreEntry<DEPTH>(dst, x, info.m_Table[(x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4]);
        break;
    case 8:
        for (int32_t x = 0; x < width; ++x)
            StoreEntry<DEPTH>(dst, x, info.m_Table[src[x]]);
        break;
    case 16:
        for (int32_t x = 0; x < width; ++x)
        {
            const uint32_t pixel = ReadLittleEndian16(src + 2 * x);
            Store<DEPTH>(dst, x, info.m_Red.Extract(pixel), info.m_Green.Extract(pixel), info.m_Blue.Extract(pixel));
        }
        break;
    case 24:
        if constexpr (DEPTH == DEPTH_24)
            std::memcpy(dst, src, size_t(width) * 3);
        else
            for (int32_t x = 0; x < width; ++x)
                Store<DEPTH>(dst, x, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
    case 32:
        if (info.m_Compression == COMPRESSION_NONE)
        {
            for (int32_t x = 0; x < width; ++x)
                Store<DEPTH>(dst, x, src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        }
        else
        {
            for (int32_t x = 0; x < width; ++x)
            {
                const uint32_t pixel = ReadDword(src + 4 * x);
                Store<DEPTH>(dst, x, info.m_Red.Extract(pixel), info.m_Green.Extract(pixel),
                             info.m_Blue.Extract(pixel));
            }
        }
        break;
    default: break;
    }
}

template <int DEPTH>
void ReadUncompressed(SURFACE& surface, const BMP_INFO& info, const uint8_t* data)
{
    const size_t rowBytes = (size_t(info.m_Width) * info.m_Bits + 7) / 8;
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    const uint8_t* src = data + info.m_PixelOffset;
    for (int32_t r = 0; r < info.m_Height; ++r, src += stride)
    {
        const int32_t y = info.m_TopDown ? r : info.m_Height - 1 - r;
        ConvertRow<DEPTH>(info, src, surface.m_Pixels + ptrdiff_t{y} * surface.m_Pitch);
    }
}

// Run-length data: the position starts at the bottom row's first pixel and
// moves up a row at each end of line. Pixels that fall outside the picture
// (runs past the row's end, deltas past the top or the side) are dropped.
template <int DEPTH>
bool ReadRunLength(SURFACE& surface, const BMP_INFO& info, const uint8_t* data, size_t size)
{
    const bool fourBit = info.m_Compression == COMPRESSION_RLE4;
    const int64_t width = info.m_Width;
    const int64_t height = info.m_Height;

    for (int32_t y = 0; y < info.m_Height; ++y)
    {
        uint8_t* row = surface.m_Pixels + ptrdiff_t{y} * surface.m_Pitch;
        for (int32_t x = 0; x < info.m_Width; ++x)
            StoreEntry<DEPTH>(row, x, info.m_Table[0]);
    }

    int64_t x = 0;
    int64_t line = 0; // counted from the bottom
    const auto put = [&](uint32_t index) {
        if (x < width && line < height)
            StoreEntry<DEPTH>(surface.m_Pixels + ptrdiff_t(height - 1 - line) * surface.m_Pitch, int32_t(x),
                              info.m_Table[index]);
        ++x;
    };

    size_t at = info.m_PixelOffset;
    while (size - at >= 2)
    {
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0)
        {
            for (uint32_t i = 0; i < count; ++i)
                put(fourBit ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value)
        {
        case 0:
            x = 0;
            ++line;
            break;
        case 1: return true;
        case 2:
            if (size - at < 2)
                return false;
            x += data[at];
            line += data[at + 1];
            at += 2;
            break;
        default:
        {
            const size_t bytes = fourBit ? (size_t{value} + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (size - at < bytes)
                return false;
            for (uint32_t i = 0; i < value; ++i)
            {
                const uint8_t byte = data[at + (fourBit ? i / 2 : i)];
                put(fourBit ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
            }
            // A missing pad byte at the very end is left to the end test.
            at += std::min(padded, size - at);
            break;
        }
        }
    }
    // The data ended before its end-of-bitmap mark.
    return false;
}

template <int DEPTH>
bool ReadPixels(SURFACE& surface, const BMP_INFO& info, const uint8_t* data, size_t size)
{
    if (info.m_Compression == COMPRESSION_RLE8 || info.m_Compression == COMPRESSION_RLE4)
        return ReadRunLength<DEPTH>(surface, info, data, size);
    ReadUncompressed<DEPTH>(surface, info, data);
    return true;
}

// Decodes a whole BMP held in memory into the surface, created with the
// given flags. On any failure the surface is left released.
int LoadBmpFromMemory(SURFACE& surface, uint32_t createFlags, const uint8_t* data, size_t size)
{
    surface.Release();
    BMP_INFO info;
    if (!ReadHeaders(data, size, info))
        return 0;
    if (!surface.Create(createFlags, info.m_Width, info.m_Height))
    {
        surface.Release();
        return 0;
    }
    if (!surface.Lock())
    {
        // Keep the lock's error code through the release.
        const int32_t error = surface.m_LastError;
        surface.Release();
        surface.m_LastError = error;
        return 0;
    }
    bool read = false;
    switch (surface.GetDepthCode())
    {
    case DEPTH_555: read = ReadPixels<DEPTH_555>(surface, info, data, size); break;
    case DEPTH_565: read = ReadPixels<DEPTH_565>(surface, info, data, size); break;
    case DEPTH_24: read = ReadPixels<DEPTH_24>(surface, info, data, size); break;
    case DEPTH_32: read = ReadPixels<DEPTH_32>(surface, info, data, size); break;
    default: break;
    }
    surface.Unlock();
    if (!read)
    {
        surface.Release();
        return 0;
    }
    return 1;
}

} // namespace

int SURFACE::LoadBmpFile(uint32_t flags, const char* name)
{
    // Pictures of palette indices are not made from bitmaps.
    if (PixelTypeFromFlags(flags) == 1)
    {
        Release();
        return 0;
    }
    FILEREADER_FOLDER reader;
    if (!OpenPictureInItsFolder(reader, name))
    {
        Release();
        return 0;
    }
    const int64_t size = reader.GetSize();
    const auto* data = reinterpret_cast<const uint8_t*>(reader.GetData());
    if (!data || size <= 0)
    {
        Release();
        return 0;
    }
    return LoadBmpFromMemory(*this, flags, data, size_t(size));
}

int SURFACE::LoadBmpFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    // An archive's pictures always come in the display's format.
    (void)flags;
    if (!archive || !name)
    {
        Release();
        return 0;
    }
    OPEN_ARCHIVE_ENTRY* entry = archive->OpenEntry(name);
    if (!entry)
    {
        Release();
        return 0;
    }
    const int result = entry->m_Block && entry->m_Size > 0
                           ? LoadBmpFromMemory(*this, 0, entry->m_Block, size_t(entry->m_Size))
                           : (Release(), 0);
    archive->CloseEntry(entry);
    return result;
}
