// TGA pictures: colour-mapped and true-colour, plain or run-length coded,
// read into a surface whose format matches the file's depth, and written
// from 8-bit and 24-bit surfaces.
#include "image/tga_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "core/file_reader_buffered.h"
#include "core/packed_archive.h"
#include "core/tga_header.h"
#include "image/pixel_format.h"
#include "image/surface.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int TGA_MAX_PACKET = 128;

// The header fields the readers and the writer use.
struct TGA_HEADER
{
    uint8_t m_IdLength = 0;
    uint8_t m_MapType = 0;
    uint8_t m_ImageType = 0;
    uint16_t m_MapFirst = 0;
    uint16_t m_MapLength = 0;
    uint8_t m_MapEntryBits = 0;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
    uint8_t m_Depth = 0;
    uint8_t m_Descriptor = 0;
};

uint16_t Word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

TGA_HEADER ParseHeader(const uint8_t* bytes)
{
    TGA_HEADER header;
    header.m_IdLength = bytes[0];
    header.m_MapType = bytes[1];
    header.m_ImageType = bytes[2];
    header.m_MapFirst = Word(bytes + 3);
    header.m_MapLength = Word(bytes + 5);
    header.m_MapEntryBits = bytes[7];
    header.m_Width = Word(bytes + 12);
    header.m_Height = Word(bytes + 14);
    header.m_Depth = bytes[16];
    header.m_Descriptor = bytes[17];
    return header;
}

// The creation format (code and layout) of a pixel depth; 0 outside 1 to 32.
// Every 16-bit depth is 5-5-5: ordinary 16-bit files hold 1-5-5-5 words, whose
// top bit a 5-5-5 surface simply carries.
uint32_t FormatOfDepth(int depth)
{
    if (depth >= 1 && depth <= 8)
        return SURFACE_FORMAT_8;
    if (depth >= 9 && depth <= 16)
        return SURFACE_FORMAT_16 | SURFACE_LAYOUT_555;
    if (depth >= 17 && depth <= 24)
        return SURFACE_FORMAT_24;
    if (depth >= 25 && depth <= 32)
        return SURFACE_FORMAT_32;
    return 0;
}

// The bytes of one of the three sources. Archive entries and reader files are
// already whole in memory and are read in place; a disk file goes through a
// block buffer, so packet headers and single pixels never cost a call.
class TGA_INPUT
{
public:
    virtual ~TGA_INPUT() = default;

    // Bytes not yet read.
    int64_t GetRemaining() { return static_cast<int64_t>(m_End - m_Next) + GetUnfetched(); }

    bool ReadBytes(void* destination, size_t n)
    {
        auto* out = static_cast<uint8_t*>(destination);
        while (n > 0)
        {
            if (m_Next == m_End && !Refill())
                return false;
            const size_t part = std::min(n, static_cast<size_t>(m_End - m_Next));
            std::memcpy(out, m_Next, part);
            m_Next += part;
            out += part;
            n -= part;
        }
        return true;
    }

    bool ReadByte(uint8_t& value)
    {
        if (m_Next == m_End && !Refill())
            return false;
        value = *m_Next++;
        return true;
    }

    bool Skip(size_t n)
    {
        while (n > 0)
        {
            if (m_Next == m_End && !Refill())
                return false;
            const size_t part = std::min(n, static_cast<size_t>(m_End - m_Next));
            m_Next += part;
            n -= part;
        }
        return true;
    }

protected:
    // Bytes of the source not yet in view.
    virtual int64_t GetUnfetched() { return 0; }
    // Puts the next bytes of the source in view; false at its end.
    virtual bool Refill() { return false; }

    void SetView(const uint8_t* data, size_t size)
    {
        m_Next = data;
        m_End = data + size;
    }

private:
    const uint8_t* m_Next = nullptr;
    const uint8_t* m_End = nullptr;
};

class TGA_FILE_INPUT : public TGA_INPUT
{
public:
    explicit TGA_FILE_INPUT(BINARY_FILE& file) : m_File(file), m_Unfetched(file.GetRemaining()) {}

protected:
    int64_t GetUnfetched() override { return m_Unfetched; }
    bool Refill() override
    {
        const int64_t part = std::min<int64_t>(BLOCK_SIZE, m_Unfetched);
        if (part <= 0)
            return false;
        m_Buffer.resize(BLOCK_SIZE);
        if (m_File.Read(m_Buffer.data(), part) != part)
        {
            m_Unfetched = 0;
            return false;
        }
        m_Unfetched -= part;
        SetView(m_Buffer.data(), static_cast<size_t>(part));
        return true;
    }

private:
    static constexpr int64_t BLOCK_SIZE = 64 * 1024;
    BINARY_FILE& m_File;
    int64_t m_Unfetched;
    std::vector<uint8_t> m_Buffer;
};

class TGA_MEMORY_INPUT : public TGA_INPUT
{
public:
    TGA_MEMORY_INPUT(const void* data, int64_t size)
    {
        if (data && size > 0)
            SetView(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
    }
};

// A reader's file through a block buffer, for readers that do not hold their
// files whole in memory.
class TGA_READER_INPUT : public TGA_INPUT
{
public:
    explicit TGA_READER_INPUT(FILEREADER& reader) : m_Reader(reader) {}

protected:
    int64_t GetUnfetched() override { return std::max<int64_t>(m_Reader.GetRemaining(), 0); }
    bool Refill() override
    {
        m_Buffer.resize(BLOCK_SIZE);
        const size_t got = m_Reader.Read(m_Buffer.data(), 1, m_Buffer.size());
        if (got == 0)
            return false;
        SetView(m_Buffer.data(), got);
        return true;
    }

private:
    static constexpr size_t BLOCK_SIZE = 64 * 1024;
    FILEREADER& m_Reader;
    std::vector<uint8_t> m_Buffer;
};

// One row of run-length packets; a packet that would pass the row's end
// refuses the file rather than spill into the next row or past the surface.
template <int BYTES>
bool ReadPacketRow(TGA_INPUT& input, uint8_t* row, int32_t width)
{
    int32_t x = 0;
    while (x < width)
    {
        uint8_t head;
        if (!input.ReadByte(head))
            return false;
        const int32_t count = (head & 0x7F) + 1;
        if (count > width - x)
            return false;
        uint8_t* out = row + static_cast<size_t>(x) * BYTES;
        if (head & 0x80)
        {
            uint8_t pixel[BYTES];
            if (!input.ReadBytes(pixel, BYTES))
                return false;
            if constexpr (BYTES == 1)
                std::memset(out, pixel[0], static_cast<size_t>(count));
            else
                for (int32_t i = 0; i < count; ++i, out += BYTES)
                    std::memcpy(out, pixel, BYTES);
        }
        else if (!input.ReadBytes(out, static_cast<size_t>(count) * BYTES))
            return false;
        x += count;
    }
    return true;
}

bool ReadPacketRow(TGA_INPUT& input, uint8_t* row, int32_t width, int32_t bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1: return ReadPacketRow<1>(input, row, width);
    case 2: return ReadPacketRow<2>(input, row, width);
    case 3: return ReadPacketRow<3>(input, row, width);
    case 4: return ReadPacketRow<4>(input, row, width);
    default: return false;
    }
}

template <int BYTES>
bool SamePixel(const uint8_t* a, const uint8_t* b)
{
    if constexpr (BYTES == 1)
        return a[0] == b[0];
    else
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

#if !defined(__SSE2__)
uint64_t LoadWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether any byte of the word is 0.
bool HasZeroByte(uint64_t word)
{
    return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}
#endif

// The first pixel k from j on, below `limit`, for which "pixel k equals pixel
// k + 1" is EQUAL (limit when there is none); pixel `limit` must lie in the
// row. Runs and raw stretches are long, so several pixels are tested at a
// time: 16 or 5 with SSE2, else 8 or 2.
template <int BYTES, bool EQUAL>
int32_t FindPair(const uint8_t* row, int32_t j, int32_t limit)
{
#if defined(__SSE2__)
    if constexpr (BYTES == 1)
    {
        // Bytes j to j + 16 are read.
        while (j + 16 <= limit)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + 1));
            auto pairs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            if constexpr (!EQUAL)
                pairs = ~pairs & 0xFFFFu;
            if (pairs)
                return j + __builtin_ctz(pairs);
            j += 16;
        }
    }
    else
    {
        // Bytes 3j to 3j + 18 are read, all inside pixels j to j + 6; a pixel
        // pair is equal when its three byte lanes are.
        while (j + 6 <= limit)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j * 3));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j * 3 + 3));
            const auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            uint32_t pairs = lanes & (lanes >> 1) & (lanes >> 2);
            if constexpr (!EQUAL)
                pairs = ~pairs;
            pairs &= 0x1249u;
            if (pairs)
                return j + __builtin_ctz(pairs) / 3;
            j += 5;
        }
    }
#else
    if constexpr (BYTES == 1)
    {
        // Bytes j to j + 8 are read.
        while (j + 8 <= limit)
        {
            const uint64_t diff = LoadWord(row + j) ^ LoadWord(row + j + 1);
            if (EQUAL ? HasZeroByte(diff) : diff != 0)
                break;
            j += 8;
        }
    }
    else
    {
        // Bytes 3j to 3j + 10 are read, all inside pixels j to j + 3.
        while (j + 3 <= limit)
        {
            const uint64_t diff = LoadWord(row + j * 3) ^ LoadWord(row + j * 3 + 3);
            const bool first = (diff & 0xFFFFFFull) == 0, second = (diff & 0xFFFFFF000000ull) == 0;
            if (EQUAL ? first || second : !first || !second)
                break;
            j += 2;
        }
    }
#endif
    while (j < limit && SamePixel<BYTES>(row + j * BYTES, row + (j + 1) * BYTES) != EQUAL)
        ++j;
    return j;
}

// Codes the pixels of one row as packets of at most 128 pixels: runs of two or
// more equal pixels as repeat packets, everything between them as raw ones.
// Writes at most width x (BYTES + 1) bytes; answers the end of what it wrote.
template <int BYTES>
uint8_t* CodePacketRow(uint8_t* out, const uint8_t* row, int32_t width)
{
    int32_t i = 0;
    while (i < width)
    {
        const uint8_t* first = row + i * BYTES;
        // The last pixel a packet starting at i can hold.
        const int32_t last = std::min(width - 1, i + TGA_MAX_PACKET - 1);
        // Pixels i to `runEnd` are equal.
        const int32_t runEnd = FindPair<BYTES, false>(row, i, last);
        if (runEnd > i)
        {
            *out++ = static_cast<uint8_t>(0x80 | (runEnd - i));
            std::memcpy(out, first, BYTES);
            out += BYTES;
            i = runEnd + 1;
            continue;
        }
        // A raw packet ends where a run of equal pixels begins.
        const int32_t pair = FindPair<BYTES, true>(row, i + 1, last);
        const int32_t end = pair < last ? pair : last + 1;
        *out++ = static_cast<uint8_t>(end - i - 1);
        const size_t size = static_cast<size_t>(end - i) * BYTES;
        std::memcpy(out, first, size);
        out += size;
        i = end;
    }
    return out;
}

// The shared body of the three readers, from the header to the upright
// picture; the caller releases the surface when it fails.
int ReadTga(SURFACE& surface, uint32_t flags, TGA_INPUT& input)
{
    uint8_t bytes[TGA_HEADER_SIZE];
    if (!input.ReadBytes(bytes, sizeof bytes))
        return 0;
    const TGA_HEADER header = ParseHeader(bytes);
    const uint8_t plainType = header.m_ImageType & ~TGA_TYPE_RUN_LENGTH;
    if (plainType != TGA_TYPE_MAPPED && plainType != TGA_TYPE_TRUE_COLOUR)
        return 0;
    const uint32_t format = FormatOfDepth(header.m_Depth);
    if (format == 0)
        return 0;
    // Colour maps fill at most the 256 palette entries, three bytes each.
    if (header.m_MapLength != 0 && (header.m_MapLength > TGA_MAX_MAP_ENTRIES || header.m_MapEntryBits != 24))
        return 0;
    const bool runLength = (header.m_ImageType & TGA_TYPE_RUN_LENGTH) != 0;
    const int32_t width = header.m_Width;
    const int32_t height = header.m_Height;
    const int32_t bytesPerPixel = BytesPerPixelOfFormatCode(format & SURFACE_FORMAT_MASK);

    // Refuse a picture the file cannot hold before its surface is allocated:
    // each row takes its pixels, or at least one packet per 128 of them.
    const int64_t mapBytes = int64_t{header.m_MapLength} * 3;
    const int64_t rowBytes = runLength ? int64_t{(width + TGA_MAX_PACKET - 1) / TGA_MAX_PACKET} * (1 + bytesPerPixel)
                                       : int64_t{width} * bytesPerPixel;
    if (header.m_IdLength + mapBytes + rowBytes * height > input.GetRemaining())
        return 0;

    constexpr uint32_t replaced = SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK | SURFACE_VALID | SURFACE_LOCKED |
                                  SURFACE_NOT_OWNED;
    if (!surface.Create(format | (flags & ~replaced), width, height) || !input.Skip(header.m_IdLength))
        return 0;

    if (header.m_MapLength != 0)
    {
        uint8_t map[TGA_MAX_MAP_ENTRIES * 3];
        if (!input.ReadBytes(map, static_cast<size_t>(mapBytes)))
            return 0;
        // The map of a true-colour file only describes it; an 8-bit surface
        // takes its entries from index 0 whatever the first-entry field says.
        if (bytesPerPixel == 1)
        {
            PALETTEENTRY entries[TGA_MAX_MAP_ENTRIES];
            for (int i = 0; i < header.m_MapLength; ++i)
                entries[i] = PALETTEENTRY{map[i * 3 + 2], map[i * 3 + 1], map[i * 3], 0};
            if (!surface.SetPalette(0, header.m_MapLength, entries))
                return 0;
        }
    }

    if (!surface.Lock())
    {
        surface.m_LastError = SURFACE_ERROR_LOCK_FAILED;
        return 0;
    }
    const size_t rowSize = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* row = surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch;
        const bool read = runLength ? ReadPacketRow(input, row, width, bytesPerPixel) : input.ReadBytes(row, rowSize);
        if (!read)
        {
            surface.Unlock();
            return 0;
        }
    }
    surface.Unlock();

    if (!(header.m_Descriptor & TGA_TOP_ROW_FIRST) && !surface.FlipRows())
        return 0;
    return 1;
}
} // namespace

// A failed load, wherever it stopped, leaves the surface empty: a picture it
// held before is gone too, so no caller keeps a stale one by mistake.
int SURFACE::LoadTgaFile(uint32_t flags, const char* name)
{
    BINARY_FILE file;
    int result = 0;
    if (name && file.Open(name, OPEN_READ_ONLY))
    {
        TGA_FILE_INPUT input(file);
        result = ReadTga(*this, flags, input);
        file.Close();
    }
    if (!result)
        Release();
    return result;
}

int SURFACE::LoadTgaFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    OPEN_ARCHIVE_ENTRY* entry = archive && name ? archive->OpenEntry(name) : nullptr;
    int result = 0;
    if (entry)
    {
        // Entries are read whole when opened.
        TGA_MEMORY_INPUT input(entry->m_Block, entry->m_Block ? entry->m_Size : 0);
        result = ReadTga(*this, flags, input);
        archive->CloseEntry(entry);
    }
    if (!result)
        Release();
    return result;
}

int SURFACE::LoadTgaFromStream(uint32_t flags, FILEREADER* reader, const char* name)
{
    int result = 0;
    if (reader && name && reader->OpenFile(name, FILE_MODE_BINARY))
    {
        if (auto* buffered = dynamic_cast<FILEREADER_BUFFERED*>(reader))
        {
            TGA_MEMORY_INPUT input(buffered->GetData(), buffered->GetSize());
            result = ReadTga(*this, flags, input);
        }
        else
        {
            TGA_READER_INPUT input(*reader);
            result = ReadTga(*this, flags, input);
        }
        reader->Close();
    }
    if (!result)
        Release();
    return result;
}

int SURFACE::SaveSurfaceTga(uint32_t flags, const char* name)
{
    RestoreIfLost();
    if (!name)
        return 0;
    BINARY_FILE file;
    if (!file.Create(name))
        return 0;

    const uint32_t format = GetFormatCode();
    if (!IsValid() || (format != SURFACE_FORMAT_8 && format != SURFACE_FORMAT_24))
        return 0;
    const bool mapped = format == SURFACE_FORMAT_8;
    const bool runLength = (flags & 1) == 0;
    uint8_t header[TGA_HEADER_SIZE];
    BuildTgaHeader(header, mapped, runLength, static_cast<uint16_t>(m_Width), static_cast<uint16_t>(m_Height),
                   mapped ? 8 : 24);
    if (file.Write(header, sizeof header) != static_cast<int64_t>(sizeof header))
        return 0;

    if (mapped)
    {
        PALETTEENTRY entries[TGA_MAX_MAP_ENTRIES];
        if (!GetPalette(0, TGA_MAX_MAP_ENTRIES, entries))
        {
            m_LastError = SURFACE_ERROR_PALETTE_UNREADABLE;
            return 0;
        }
        // Stored exactly: a reader must get back the palette it was given.
        uint8_t map[TGA_MAX_MAP_ENTRIES * 3];
        for (int i = 0; i < TGA_MAX_MAP_ENTRIES; ++i)
        {
            map[i * 3] = entries[i].peBlue;
            map[i * 3 + 1] = entries[i].peGreen;
            map[i * 3 + 2] = entries[i].peRed;
        }
        if (file.Write(map, sizeof map) != static_cast<int64_t>(sizeof map))
            return 0;
    }

    if (!Lock())
    {
        m_LastError = SURFACE_ERROR_LOCK_FAILED;
        return 0;
    }
    const size_t rowSize = static_cast<size_t>(m_Width) * static_cast<size_t>(m_BytesPerPixel);
    // Rows are gathered into blocks so that a write carries many of them.
    constexpr size_t FLUSH_SIZE = 256 * 1024;
    const size_t rowLimit = static_cast<size_t>(m_Width) * static_cast<size_t>(m_BytesPerPixel + 1);
    std::vector<uint8_t> block(FLUSH_SIZE + rowLimit);
    size_t used = 0;
    bool written = true;
    for (int32_t y = 0; y < m_Height && written; ++y)
    {
        const uint8_t* row = m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch;
        uint8_t* out = block.data() + used;
        if (!runLength)
        {
            std::memcpy(out, row, rowSize);
            out += rowSize;
        }
        else if (mapped)
            out = CodePacketRow<1>(out, row, m_Width);
        else
            out = CodePacketRow<3>(out, row, m_Width);
        used = static_cast<size_t>(out - block.data());
        if (used >= FLUSH_SIZE || y + 1 == m_Height)
        {
            written = file.Write(block.data(), static_cast<int64_t>(used)) == static_cast<int64_t>(used);
            used = 0;
        }
    }
    Unlock();
    file.Close();
    return written ? 1 : 0;
}

namespace
{
template <int BYTES>
int UnpackTgaPackets(FILEREADER* reader, uint8_t* buffer, int32_t count)
{
    if (!reader || !buffer)
        return 0;
    int32_t done = 0;
    while (done < count)
    {
        uint8_t head;
        if (reader->Read(&head, 1, 1) != 1)
            break;
        const int32_t run = (head & 0x7F) + 1;
        if (run > count - done)
            break;
        uint8_t* out = buffer + static_cast<size_t>(done) * BYTES;
        if (head & 0x80)
        {
            uint8_t pixel[BYTES];
            if (reader->Read(pixel, BYTES, 1) != 1)
                break;
            for (int32_t i = 0; i < run; ++i, out += BYTES)
                std::memcpy(out, pixel, BYTES);
            done += run;
        }
        else
        {
            const size_t got = reader->Read(out, BYTES, static_cast<size_t>(run));
            done += static_cast<int32_t>(got);
            if (got != static_cast<size_t>(run))
                break;
        }
    }
    return 0;
}
} // namespace

int UnpackTgaPackets8(FILEREADER* reader, uint8_t* buffer, int32_t count)
{
    return UnpackTgaPackets<1>(reader, buffer, count);
}

int UnpackTgaPackets24(FILEREADER* reader, uint8_t* buffer, int32_t count)
{
    return UnpackTgaPackets<3>(reader, buffer, count);
}

int UnpackTgaPackets32(FILEREADER* reader, uint8_t* buffer, int32_t count)
{
    return UnpackTgaPackets<4>(reader, buffer, count);
}
