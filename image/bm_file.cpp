// The system's own bitmap format: a 16-byte header, the rows as the surface
// holds them (plain or run-length coded) and, for 8-bit pictures, a palette
// of 6-bit components.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/binary_file.h"
#include "core/memory_stream.h"
#include "core/packed_archive.h"
#include "image/pixel_format.h"
#include "image/surface.h"

namespace
{
constexpr uint32_t BM_FORMAT_MASK = 0x0000000Fu;
constexpr uint32_t BM_RUN_LENGTH = 0x00000020u;
constexpr uint32_t BM_PALETTE = 0x80000000u;
// A header without the palette bit may still have a palette behind its
// pixels, unless any of these bits says it is of another kind.
constexpr uint32_t BM_TOP_BITS = 0xF0000000u;
constexpr uint32_t BM_SAVE_RUN_LENGTH = 0x01000000u;
constexpr int32_t BM_ERROR_FORMAT = 0x1000009;
constexpr int BM_HEADER_BYTES = 16;
constexpr int BM_PALETTE_BYTES = 768;
constexpr uint16_t BM_REPEAT = 0x8000;
constexpr int32_t BM_MAX_COUNT = 0x7FFF;

void PutInt(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetInt(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// A pixel of B bytes as one value, for comparing pixels without a call.
template <int B> uint32_t LoadPixel(const uint8_t* at)
{
    if constexpr (B == 3)
        return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
    else
    {
        uint32_t value = 0;
        std::memcpy(&value, at, B);
        return value;
    }
}

// The leading run (at least pixel 0) and the trailing run (not reaching
// into the leading one) of a row.
template <int B> void FindEndRuns(const uint8_t* row, int32_t width, int32_t& lead, int32_t& trail)
{
    const uint32_t first = LoadPixel<B>(row);
    lead = 1;
    while (lead < width && LoadPixel<B>(row + static_cast<ptrdiff_t>(lead) * B) == first)
        ++lead;
    const uint32_t last = LoadPixel<B>(row + static_cast<ptrdiff_t>(width - 1) * B);
    trail = 0;
    for (int32_t i = width - 1; i >= lead && LoadPixel<B>(row + static_cast<ptrdiff_t>(i) * B) == last; --i)
        ++trail;
}

// Each code holds at most 32767 pixels: longer runs are split, so rows of
// any width keep their counts.
bool WriteRepeat(BINARY_FILE* stream, const uint8_t* pixel, int32_t bytesPerPixel, int32_t count)
{
    uint8_t piece[6];
    std::memcpy(piece + 2, pixel, static_cast<size_t>(bytesPerPixel));
    while (count > 0)
    {
        const int32_t part = std::min(count, BM_MAX_COUNT);
        WriteLittleEndian16(piece, BM_REPEAT | static_cast<uint32_t>(part));
        if (stream->Write(piece, 2 + bytesPerPixel) != 2 + bytesPerPixel)
            return false;
        count -= part;
    }
    return true;
}

bool WriteLiteral(BINARY_FILE* stream, const uint8_t* pixels, int32_t bytesPerPixel, int32_t count)
{
    while (count > 0)
    {
        const int32_t part = std::min(count, BM_MAX_COUNT);
        const int64_t bytes = int64_t{part} * bytesPerPixel;
        uint8_t code[2];
        WriteLittleEndian16(code, static_cast<uint32_t>(part));
        if (stream->Write(code, 2) != 2 || stream->Write(pixels, bytes) != bytes)
            return false;
        pixels += bytes;
        count -= part;
    }
    return true;
}

// One row as at most a leading run, a literal middle and a trailing run,
// written straight from the surface.
bool WriteCodedRow(BINARY_FILE* stream, const uint8_t* row, int32_t width, int32_t bytesPerPixel)
{
    int32_t lead = 0, trail = 0;
    switch (bytesPerPixel)
    {
    case 1: FindEndRuns<1>(row, width, lead, trail); break;
    case 2: FindEndRuns<2>(row, width, lead, trail); break;
    case 3: FindEndRuns<3>(row, width, lead, trail); break;
    default: FindEndRuns<4>(row, width, lead, trail); break;
    }
    const int32_t middle = width - lead - trail;
    const ptrdiff_t b = bytesPerPixel;
    return WriteRepeat(stream, row, bytesPerPixel, lead) &&
           WriteLiteral(stream, row + lead * b, bytesPerPixel, middle) &&
           WriteRepeat(stream, row + static_cast<ptrdiff_t>(width - 1) * b, bytesPerPixel, trail);
}

// Where a reader's bytes come from: read straight from memory when the
// source already holds them there, else read ahead in blocks so that the
// codes of a run-length file do not each cost a call to the source.
class BM_INPUT
{
public:
    virtual ~BM_INPUT() = default;
    // The whole file's length, as far as the source knows it.
    int64_t Length() const { return m_Length; }
    int64_t Remaining() const { return m_Length - m_Consumed; }

    bool Read(void* destination, int64_t n)
    {
        if (n < 0 || n > Remaining())
            return false;
        auto* out = static_cast<uint8_t*>(destination);
        const int64_t buffered = std::min<int64_t>(n, m_End - m_Next);
        if (buffered > 0)
            std::memcpy(out, m_Data + m_Next, static_cast<size_t>(buffered));
        m_Next += buffered;
        m_Consumed += buffered;
        out += buffered;
        n -= buffered;
        if (n == 0)
            return true;
        // Large reads go straight to the caller's memory.
        if (n >= BLOCK_BYTES)
        {
            if (Fetch(out, n) != n)
                return false;
            m_Consumed += n;
            return true;
        }
        if (!Refill() || m_End < n)
            return false;
        std::memcpy(out, m_Data, static_cast<size_t>(n));
        m_Next = n;
        m_Consumed += n;
        return true;
    }

    // A little-endian 16-bit code; false at the end of the data.
    bool ReadWord(uint32_t& value)
    {
        if (m_End - m_Next >= 2)
        {
            value = uint32_t{m_Data[m_Next]} | uint32_t{m_Data[m_Next + 1]} << 8;
            m_Next += 2;
            m_Consumed += 2;
            return true;
        }
        uint8_t bytes[2];
        if (!Read(bytes, 2))
            return false;
        value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8;
        return true;
    }

protected:
    // Up to n bytes from the source at its position: the count given.
    virtual int64_t Fetch(uint8_t* destination, int64_t n) = 0;
    // The whole rest of the source lies in memory: no block is read ahead.
    void UseMemory(const uint8_t* data, int64_t size)
    {
        m_Data = data;
        m_Next = 0;
        m_End = m_Length = size > 0 && data ? size : 0;
    }
    int64_t m_Length = 0;

private:
    static constexpr int64_t BLOCK_BYTES = 65536;

    bool Refill()
    {
        if (m_Buffer.empty())
            m_Buffer.resize(BLOCK_BYTES);
        m_Data = m_Buffer.data();
        const int64_t want = std::min<int64_t>(BLOCK_BYTES, Remaining());
        const int64_t got = want > 0 ? Fetch(m_Buffer.data(), want) : 0;
        m_Next = 0;
        m_End = got > 0 ? got : 0;
        return got == want;
    }

    std::vector<uint8_t> m_Buffer;
    const uint8_t* m_Data = nullptr;
    int64_t m_Next = 0;
    int64_t m_End = 0;
    int64_t m_Consumed = 0;
};

// A BINARY_FILE (a disk file or a caller's stream) opened by name.
class BM_STREAM_INPUT : public BM_INPUT
{
public:
    explicit BM_STREAM_INPUT(BINARY_FILE* stream) : m_Stream(stream) {}
    ~BM_STREAM_INPUT() override
    {
        if (m_Open)
            m_Stream->Close();
    }
    bool Open(const char* name)
    {
        if (!m_Stream || !name || !m_Stream->Open(name, OPEN_READ_ONLY))
            return false;
        m_Open = true;
        if (const auto* memory = dynamic_cast<const MEMORY_STREAM*>(m_Stream))
            UseMemory(memory->GetBuffer() + memory->GetPosition(), memory->GetSize() - memory->GetPosition());
        else
            m_Length = m_Stream->GetRemaining();
        return true;
    }

protected:
    int64_t Fetch(uint8_t* destination, int64_t n) override
    {
        // Asked only for what remains, so an exact read is the whole answer.
        return m_Stream->Read(destination, n) == n ? n : 0;
    }

private:
    BINARY_FILE* m_Stream;
    bool m_Open = false;
};

class BM_ARCHIVE_INPUT : public BM_INPUT
{
public:
    explicit BM_ARCHIVE_INPUT(ARCHIVE_FILE* archive) : m_Archive(archive) {}
    ~BM_ARCHIVE_INPUT() override
    {
        if (m_Entry)
            m_Archive->CloseEntry(m_Entry);
    }
    bool Open(const char* name)
    {
        if (!m_Archive || !name)
            return false;
        m_Entry = m_Archive->OpenEntry(name);
        if (!m_Entry)
            return false;
        if (m_Entry->m_Block && m_Entry->m_Position >= 0 && m_Entry->m_Position <= m_Entry->m_Size)
            UseMemory(m_Entry->m_Block + m_Entry->m_Position, m_Entry->m_Size - m_Entry->m_Position);
        else
            m_Length = std::max<int64_t>(0, m_Archive->GetEntryLength(m_Entry));
        return true;
    }

protected:
    int64_t Fetch(uint8_t* destination, int64_t n) override
    {
        return m_Archive->ReadEntry(m_Entry, destination, n) ? n : 0;
    }

private:
    ARCHIVE_FILE* m_Archive;
    OPEN_ARCHIVE_ENTRY* m_Entry = nullptr;
};

// Fills `count` pixels of B bytes with one pixel.
void FillPixels(uint8_t* at, const uint8_t* pixel, int32_t bytesPerPixel, int32_t count)
{
    switch (bytesPerPixel)
    {
    case 1: std::memset(at, pixel[0], static_cast<size_t>(count)); break;
    case 2:
    {
        uint16_t value;
        std::memcpy(&value, pixel, 2);
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(at + 2 * i, &value, 2);
        break;
    }
    case 4:
    {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(at + 4 * i, &value, 4);
        break;
    }
    default:
    {
        // Three-byte pixels: one, then the filled part copied onto the rest.
        if (count <= 0)
            break;
        at[0] = pixel[0], at[1] = pixel[1], at[2] = pixel[2];
        const size_t total = static_cast<size_t>(count) * 3;
        for (size_t done = 3; done < total;)
        {
            const size_t part = std::min(done, total - done);
            std::memcpy(at + done, at, part);
            done += part;
        }
        break;
    }
    }
}

// The rows of a run-length file; a count that passes the row's end fails.
bool ReadCodedRows(BM_INPUT& input, SURFACE& surface, int32_t bytesPerPixel)
{
    const int32_t width = surface.m_Width;
    uint8_t pixel[4];
    for (int32_t y = 0; y < surface.m_Height; ++y)
    {
        uint8_t* row = surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch;
        int32_t x = 0;
        while (x < width)
        {
            uint32_t code;
            if (!input.ReadWord(code))
                return false;
            const int32_t count = static_cast<int32_t>(code & BM_MAX_COUNT);
            if (count > width - x)
                return false;
            uint8_t* at = row + static_cast<ptrdiff_t>(x) * bytesPerPixel;
            if (code & BM_REPEAT)
            {
                if (!input.Read(pixel, bytesPerPixel))
                    return false;
                FillPixels(at, pixel, bytesPerPixel, count);
            }
            else if (!input.Read(at, static_cast<int64_t>(count) * bytesPerPixel))
                return false;
            x += count;
        }
    }
    return true;
}

bool ReadPlainRows(BM_INPUT& input, SURFACE& surface, int32_t bytesPerPixel)
{
    const int64_t rowBytes = int64_t{surface.m_Width} * bytesPerPixel;
    if (rowBytes == surface.m_Pitch)
        return input.Read(surface.m_Pixels, rowBytes * surface.m_Height);
    for (int32_t y = 0; y < surface.m_Height; ++y)
    {
        if (!input.Read(surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch, rowBytes))
            return false;
    }
    return true;
}

// Every reader's work once its source is open.
bool ReadBitmap(SURFACE& surface, uint32_t flags, BM_INPUT& input)
{
    uint8_t header[BM_HEADER_BYTES];
    if (!input.Read(header, BM_HEADER_BYTES))
        return false;
    const uint32_t fileFlags = GetInt(header);
    const uint32_t stored = GetInt(header + 4);
    const int32_t width = static_cast<int32_t>(GetInt(header + 8));
    const int32_t height = static_cast<int32_t>(GetInt(header + 12));

    // The bytes per pixel must be those of the format code: rows of any other
    // size would not fit the surface made for it.
    uint32_t format;
    switch (fileFlags & BM_FORMAT_MASK)
    {
    case 0: format = stored == 1 ? SURFACE_FORMAT_8 : 0; break;
    case 1: format = stored == 2 ? SURFACE_FORMAT_16 | SURFACE_LAYOUT_555 : 0; break;
    case 2: format = stored == 2 ? SURFACE_FORMAT_16 | SURFACE_LAYOUT_565 : 0; break;
    case 3: format = stored == 3 ? SURFACE_FORMAT_24 : stored == 4 ? SURFACE_FORMAT_32 : 0; break;
    default: format = 0; break;
    }
    if (format == 0 || width <= 0 || height <= 0 || width > SURFACE_MAX_SIDE || height > SURFACE_MAX_SIDE)
        return false;
    const int32_t bytesPerPixel = static_cast<int32_t>(stored);
    const bool coded = (fileFlags & BM_RUN_LENGTH) != 0;
    const int64_t pixelBytes = int64_t{width} * height * bytesPerPixel;
    // The least the pixels can take, checked before anything is allocated:
    // a coded row needs a code and a pixel for every 32767 pixels.
    const int64_t codesPerRow = (int64_t{width} + BM_MAX_COUNT - 1) / BM_MAX_COUNT;
    const int64_t leastBytes = coded ? int64_t{height} * codesPerRow * (2 + bytesPerPixel) : pixelBytes;
    if (leastBytes > input.Remaining())
        return false;

    if (!surface.Create((flags & ~(SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK)) | format, width, height) ||
        !surface.Lock())
        return false;
    const bool rows =
        coded ? ReadCodedRows(input, surface, bytesPerPixel) : ReadPlainRows(input, surface, bytesPerPixel);
    surface.Unlock();
    if (!rows)
        return false;

    if ((fileFlags & BM_FORMAT_MASK) == 0)
    {
        // Without the palette bit only a plain file can be tested by its
        // length; a coded file's rows have no length to compare with.
        const bool palette = (fileFlags & BM_PALETTE) != 0 || (!coded && (fileFlags & BM_TOP_BITS) == 0 &&
                                                               BM_HEADER_BYTES + pixelBytes < input.Length());
        if (palette)
        {
            uint8_t bytes[BM_PALETTE_BYTES];
            PALETTEENTRY entries[256];
            if (!input.Read(bytes, BM_PALETTE_BYTES))
                return false;
            for (int i = 0; i < 256; ++i)
                entries[i] = PALETTEENTRY{static_cast<BYTE>(bytes[3 * i] * 4), static_cast<BYTE>(bytes[3 * i + 1] * 4),
                                          static_cast<BYTE>(bytes[3 * i + 2] * 4), 0};
            if (!surface.SetPalette(0, 256, entries))
                return false;
        }
    }
    surface.MatchDisplayLayout();
    return true;
}

// The surface is released on any failure, so a caller never sees half a
// picture (nor the one it held before).
template <typename INPUT> int LoadFrom(SURFACE& surface, uint32_t flags, INPUT& input, const char* name)
{
    if (input.Open(name) && ReadBitmap(surface, flags, input))
        return 1;
    surface.Release();
    return 0;
}
} // namespace

int SURFACE::SaveBitmap(uint32_t flags, const char* name, BINARY_FILE* stream)
{
    RestoreIfLost();
    uint32_t code;
    int32_t bytesPerPixel;
    switch (GetFormatCode())
    {
    case SURFACE_FORMAT_8: code = 0, bytesPerPixel = 1; break;
    case SURFACE_FORMAT_16:
        if (GetLayout() == SURFACE_LAYOUT_555)
            code = 1;
        else if (GetLayout() == SURFACE_LAYOUT_565)
            code = 2;
        else
        {
            m_LastError = BM_ERROR_FORMAT;
            return 0;
        }
        bytesPerPixel = 2;
        break;
    case SURFACE_FORMAT_24: code = 3, bytesPerPixel = 3; break;
    case SURFACE_FORMAT_32: code = 3, bytesPerPixel = 4; break;
    default: m_LastError = BM_ERROR_FORMAT; return 0;
    }
    if (!IsValid() || m_Width <= 0 || m_Height <= 0)
    {
        m_LastError = BM_ERROR_FORMAT;
        return 0;
    }
    uint32_t fileFlags = code;
    const bool coded = (flags & BM_SAVE_RUN_LENGTH) != 0;
    if (coded)
        fileFlags |= BM_RUN_LENGTH;

    uint8_t palette[BM_PALETTE_BYTES];
    if (code == 0)
    {
        PALETTEENTRY entries[256];
        if (GetPalette(0, 256, entries))
        {
            fileFlags |= BM_PALETTE;
            for (int i = 0; i < 256; ++i)
            {
                palette[3 * i] = static_cast<uint8_t>(entries[i].peRed >> 2);
                palette[3 * i + 1] = static_cast<uint8_t>(entries[i].peGreen >> 2);
                palette[3 * i + 2] = static_cast<uint8_t>(entries[i].peBlue >> 2);
            }
        }
    }

    auto writeError = [this]() {
        const uint32_t error = GetBinaryFileError();
        m_LastError = static_cast<int32_t>(error ? error : BINARY_FILE_ERROR_WRITE);
    };
    if (!stream || !stream->Create(name, 1, 0, 0))
    {
        m_LastError = static_cast<int32_t>(stream ? GetBinaryFileError() : BINARY_FILE_ERROR_CREATE);
        return 0;
    }
    uint8_t header[BM_HEADER_BYTES];
    PutInt(header, fileFlags);
    PutInt(header + 4, static_cast<uint32_t>(bytesPerPixel));
    PutInt(header + 8, static_cast<uint32_t>(m_Width));
    PutInt(header + 12, static_cast<uint32_t>(m_Height));
    if (stream->Write(header, BM_HEADER_BYTES) != BM_HEADER_BYTES)
    {
        writeError();
        stream->Close();
        return 0;
    }
    if (!Lock())
    {
        stream->Close();
        m_LastError = SURFACE_ERROR_LOCK_FAILED;
        return 0;
    }

    const int64_t rowBytes = int64_t{m_Width} * bytesPerPixel;
    for (int32_t y = 0; y < m_Height; ++y)
    {
        const uint8_t* row = m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch;
        const bool written =
            coded ? WriteCodedRow(stream, row, m_Width, bytesPerPixel) : stream->Write(row, rowBytes) == rowBytes;
        if (!written)
        {
            writeError();
            stream->Close();
            Unlock();
            return 0;
        }
    }
    if ((fileFlags & BM_PALETTE) && stream->Write(palette, BM_PALETTE_BYTES) != BM_PALETTE_BYTES)
    {
        Unlock();
        writeError();
        stream->Close();
        return 0;
    }
    Unlock();
    stream->Close();
    return 1;
}

int SURFACE::SaveBitmapFile(uint32_t flags, const char* name)
{
    BINARY_FILE file;
    return SaveBitmap(flags, name, &file);
}

int SURFACE::LoadBitmapFile(uint32_t flags, const char* name)
{
    BINARY_FILE file;
    BM_STREAM_INPUT input(&file);
    return LoadFrom(*this, flags, input, name);
}

int SURFACE::LoadBitmapFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    BM_ARCHIVE_INPUT input(archive);
    return LoadFrom(*this, flags, input, name);
}

int SURFACE::LoadBitmapFromStream(uint32_t flags, BINARY_FILE* stream, const char* name)
{
    BM_STREAM_INPUT input(stream);
    return LoadFrom(*this, flags, input, name);
}
