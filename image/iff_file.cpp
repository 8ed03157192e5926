/*
 * Turns an IFF picture into surface pixels. LoadIffFromBinaryFile drives it: FindIffChunk locates
 * the BMHD header, the CMAP colours and the BODY, and the picture's sizes are checked against the
 * BODY before the surface is created. Rows then flow through one IFF_READER, by way of
 * UnpackByteRun1 when the BODY is compressed and PlanarToChunky when it holds bit planes, into the
 * locked surface. The chunk searches move the file position, so the BODY is sought again just
 * before the reader starts. A failure on a given surface releases it and leaves a code in
 * m_LastError.
 */
#include "image/iff_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/binary_file.h"
#include "image/surface.h"

namespace
{
constexpr uint32_t ID_FORM = IffId("FORM");
constexpr uint32_t ID_ILBM = IffId("ILBM");
constexpr uint32_t ID_PBM = IffId("PBM ");
constexpr uint32_t ID_BMHD = IffId("BMHD");
constexpr uint32_t ID_CMAP = IffId("CMAP");
constexpr uint32_t ID_BODY = IffId("BODY");

// At most 256 colour-map entries are used.
constexpr int64_t CMAP_MAX_BYTES = 768;
// One ByteRun1 repeat turns two bytes into at most 128.
constexpr int64_t BYTERUN1_MAX_GAIN = 64;

uint32_t BigEndian32(const uint8_t* bytes)
{
    // Built byte by byte, so neither the processor's byte order nor the alignment of the buffer
    // matters. The bytes 00 00 00 14 give 20.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

uint16_t BigEndian16(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

// Reads exactly n bytes at offset; false on a short read (a memory stream
// answers the count it had, a disk file -1).
bool ReadAt(BINARY_FILE* file, int64_t offset, uint8_t* buffer, int64_t n)
{
    return file->Seek(offset, 0) == offset && file->Read(buffer, n) == n;
}

int64_t EvenSize(int64_t size)
{
    // A chunk of odd size is followed by a padding byte that its size field does not count: 5
    // becomes 6, while 6 stays 6.
    return size + (size & 1);
}

// Each bit of a plane byte, most significant first, moved to bit 0 of its own
// byte of the word, so eight planes combine with shifts and ORs.
const std::array<uint64_t, 256>& SpreadBits()
{
    // Built once, on the first call. The value 0x81 sets pixels 0 and 7, so its word has bit 0 and
    // bit 56 set.
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> spread{};
        for (int value = 0; value < 256; ++value)
            for (int pixel = 0; pixel < 8; ++pixel)
                if (value & (0x80 >> pixel))
                    spread[value] |= uint64_t{1} << (8 * pixel);
        return spread;
    }();
    return table;
}

int Fail(SURFACE* surface, int32_t code)
{
    // The code is stored after Release, so whatever Release does to the surface's fields cannot
    // replace it.
    surface->Release();
    surface->m_LastError = code;
    return 0;
}
} // namespace

uint32_t FindIffChunk(BINARY_FILE* file, uint32_t formType, uint32_t chunkId, int32_t index, int64_t* offset,
                      int64_t* size)
{
    // Cleared before anything can fail, so each return of 0 also leaves offset and size at 0.
    if (offset)
        *offset = 0;
    if (size)
        *size = 0;
    if (!file)
        return 0;
    const int64_t fileLength = file->Seek(0, 2);
    if (fileLength < 0)
        return 0;
    const int32_t wanted = std::max(index, 1);
    // Counted across the whole file, not per FORM: the second match may lie in a later FORM than
    // the first.
    int32_t matches = 0;
    uint8_t head[12];
    int64_t position = 0;
    // Twelve bytes are the id, the size and, for a FORM, its type. A shorter tail cannot hold a
    // FORM and ends the search.
    while (position + 12 <= fileLength)
    {
        if (!ReadAt(file, position, head, 12))
            return 0;
        const uint32_t id = BigEndian32(head);
        // Kept in 64 bits, because a size field can be as large as 0xFFFFFFFF and is added to file
        // positions below.
        const int64_t chunkSize = BigEndian32(head + 4);
        // A size past the end of the file ends the walk with this chunk.
        const int64_t end = std::min(position + 8 + chunkSize, fileLength);
        // The size of a FORM counts the four bytes of its type, so 4 means a FORM with nothing
        // inside.
        if (id == ID_FORM && BigEndian32(head + 8) == formType && chunkSize > 4)
        {
            int64_t sub = position + 12;
            while (sub + 8 <= end)
            {
                // This overwrites the outer chunk's header in head; its id and size have already
                // been taken out.
                if (!ReadAt(file, sub, head, 8))
                    return 0;
                const int64_t subSize = BigEndian32(head + 4);
                // The count goes up only when the id agrees, since && skips the increment
                // otherwise.
                if (BigEndian32(head) == chunkId && ++matches == wanted)
                {
                    if (offset)
                        *offset = sub + 8;
                    if (size)
                        *size = std::min(subSize, fileLength - (sub + 8));
                    return formType;
                }
                sub += 8 + EvenSize(subSize);
            }
        }
        // The step is at least 8 bytes, so even chunks of size 0 cannot hold the walk in place. A
        // chunk of size 21 at position 0 puts the next one at 30.
        position += 8 + EvenSize(chunkSize);
    }
    return 0;
}

// A null file or a negative limit leaves nothing to read, and Refill then returns before it
// touches m_File.
IFF_READER::IFF_READER(BINARY_FILE* file, int64_t limit)
    : m_File(file), m_Left(file ? std::max<int64_t>(limit, 0) : 0), m_Buffer(BLOCK)
{
}

// Called only once the buffer is used up, because it throws away the old contents. After it
// answers false, m_Next equals m_Filled, so later reads come back here and fail the same way.
bool IFF_READER::Refill()
{
    m_Next = m_Filled = 0;
    if (m_Left <= 0)
        return false;
    const int64_t wanted = std::min<int64_t>(BLOCK, m_Left);
    const int64_t got = m_File->Read(m_Buffer.data(), wanted);
    if (got <= 0)
    {
        m_Left = 0;
        return false;
    }
    // A read shorter than asked is taken as the end of the data, and the file is not asked again.
    m_Left = got < wanted ? 0 : m_Left - got;
    m_Filled = static_cast<int32_t>(got);
    // Counts whole blocks as they are buffered; GetConsumed takes off the unread part. With 65536
    // bytes buffered and 100 handed out it answers 100.
    m_Consumed += got;
    return true;
}

int64_t IFF_READER::Read(uint8_t* destination, int64_t n)
{
    int64_t copied = 0;
    while (copied < n)
    {
        // A request may span several blocks. When the data ends first, the bytes copied so far
        // stay and the shorter count tells the caller.
        if (m_Next == m_Filled && !Refill())
            break;
        const int64_t part = std::min<int64_t>(n - copied, m_Filled - m_Next);
        std::memcpy(destination + copied, m_Buffer.data() + m_Next, static_cast<size_t>(part));
        m_Next += static_cast<int32_t>(part);
        copied += part;
    }
    return copied;
}

int32_t UnpackByteRun1(IFF_READER& reader, uint8_t* destination, int32_t length)
{
    int32_t done = 0;
    while (done < length)
    {
        // A control byte of 0 to 127 copies the next control + 1 bytes, 129 to 255 repeats the
        // next byte 257 - control times, and 128 does nothing. The bytes 02 41 42 43 FE 00 unpack
        // to 41 42 43 00 00 00.
        const int control = reader.ReadByte();
        if (control < 0)
            return 0;
        if (control < 128)
        {
            const int32_t count = control + 1;
            // Checked before the write, so a run that is too long never touches memory past the
            // destination.
            if (count > length - done)
                return IFF_ERROR_RUN_PAST_ROW;
            const int64_t got = reader.Read(destination + done, count);
            done += static_cast<int32_t>(got);
            if (got < count)
                return 0;
        }
        else if (control > 128)
        {
            const int32_t count = 257 - control;
            if (count > length - done)
                return IFF_ERROR_RUN_PAST_ROW;
            const int value = reader.ReadByte();
            if (value < 0)
                return 0;
            std::memset(destination + done, value, static_cast<size_t>(count));
            done += count;
        }
    }
    return 0;
}

int32_t UnpackByteRun1(BINARY_FILE* file, uint8_t* destination, int32_t length)
{
    if (!file)
        return 0;
    // Asks for the current position without moving it; the final seek is counted from here.
    const int64_t start = file->Seek(0, 1);
    if (start < 0)
        return 0;
    IFF_READER reader(file, file->GetRemaining());
    const int32_t result = UnpackByteRun1(reader, destination, length);
    // The reader buffers ahead: leave the file just after the bytes used.
    file->Seek(start + reader.GetConsumed(), 0);
    return result;
}

void PlanarToChunky(uint8_t* destination, const uint8_t* planeData, int32_t totalBytes, int32_t planes)
{
    if (!destination || !planeData || planes <= 0 || totalBytes <= 0)
        return;
    const std::array<uint64_t, 256>& spread = SpreadBits();
    // For 5 planes of a row 16 pixels wide, totalBytes is 10, planeBytes 2 and outBytes 1, so 16
    // bytes are written. The destination must have room for planeBytes x 8 pixels even when the
    // picture is narrower.
    const int32_t planeBytes = totalBytes / planes;
    const int32_t outBytes = (planes + 7) / 8;
    for (int32_t column = 0; column < planeBytes; ++column)
    {
        uint8_t* out = destination + static_cast<ptrdiff_t>(column) * 8 * outBytes;
        for (int32_t group = 0; group < outBytes; ++group)
        {
            // Eight planes make one output byte. Plane first + k supplies bit k, and as each
            // spread byte uses only its bit 0, a shift of up to 7 cannot reach the neighbouring
            // pixel.
            const int32_t first = group * 8;
            const int32_t last = std::min(planes, first + 8);
            uint64_t gathered = 0;
            for (int32_t plane = first; plane < last; ++plane)
                gathered |= spread[planeData[static_cast<ptrdiff_t>(plane) * planeBytes + column]] << (plane - first);
            // Red, green, blue planes land in the surface's blue, green, red order.
            const int32_t slot = planes == 24 ? 2 - group : group;
            for (int32_t pixel = 0; pixel < 8; ++pixel)
                out[pixel * outBytes + slot] = static_cast<uint8_t>(gathered >> (8 * pixel));
        }
    }
}

int LoadIffFromBinaryFile(SURFACE* surface, BINARY_FILE* file)
{
    if (!surface)
        return 0;
    if (!file)
        return Fail(surface, IFF_ERROR_NO_PICTURE);
    int64_t offset = 0, size = 0;
    // The form type found here also limits the CMAP and BODY searches, so an ILBM header is never
    // paired with the chunks of a PBM form.
    uint32_t formType = FindIffChunk(file, ID_ILBM, ID_BMHD, 0, &offset, &size);
    if (!formType)
        formType = FindIffChunk(file, ID_PBM, ID_BMHD, 0, &offset, &size);
    if (!formType)
        return Fail(surface, IFF_ERROR_NO_PICTURE);
    uint8_t header[IFF_BMHD_SIZE];
    // The exact size guarantees that the fixed offsets read below lie inside the header array.
    if (size != IFF_BMHD_SIZE || !ReadAt(file, offset, header, IFF_BMHD_SIZE))
        return Fail(surface, IFF_ERROR_HEADER_SIZE);
    // Both sides are 16-bit fields, so neither passes 65535 and the row sizes computed below fit
    // in 32 bits.
    const int32_t width = BigEndian16(header);
    const int32_t height = BigEndian16(header + 2);
    const int32_t planes = header[8];
    const bool masked = header[9] == 1;
    const bool compressed = (header[10] & 1) != 0;

    uint32_t format;
    int32_t bytesPerPixel;
    if (planes >= 1 && planes <= 8)
        format = SURFACE_FORMAT_8, bytesPerPixel = 1;
    else if (planes == 15)
        format = SURFACE_FORMAT_16 | SURFACE_LAYOUT_555, bytesPerPixel = 2;
    else if (planes == 16)
        format = SURFACE_FORMAT_16 | SURFACE_LAYOUT_565, bytesPerPixel = 2;
    else if (planes >= 17 && planes <= 24)
        format = SURFACE_FORMAT_24, bytesPerPixel = 3;
    else
        return Fail(surface, IFF_ERROR_PLANES);

    int64_t mapOffset = 0, mapSize = 0;
    if (format == SURFACE_FORMAT_8 && !FindIffChunk(file, formType, ID_CMAP, 0, &mapOffset, &mapSize))
        return Fail(surface, IFF_ERROR_NO_COLOUR_MAP);
    int64_t bodyOffset = 0, bodySize = 0;
    if (!FindIffChunk(file, formType, ID_BODY, 0, &bodyOffset, &bodySize))
        return Fail(surface, IFF_ERROR_NO_BODY);
    if (width <= 0 || height <= 0)
        return Fail(surface, SURFACE_ERROR_NOT_VALID);

    const bool chunky = formType == ID_PBM;
    // Rows of bit planes are padded to whole 16-bit words: a width of 321 rounds to 336, which is
    // 42 bytes per plane.
    const int32_t roundedWidth = (width + 15) & ~15;
    const int32_t planeBytes = roundedWidth / 8;
    // A mask plane follows the colour planes of each row; it is read and dropped.
    const int32_t rowBytes = chunky ? (compressed ? roundedWidth : width) * bytesPerPixel
                                    : planeBytes * (planes + (masked ? 1 : 0));
    // Refuse a picture its BODY cannot describe before anything is allocated.
    const int64_t pictureBytes = int64_t{rowBytes} * height;
    // A picture of 320 x 200 in 8 planes without a mask takes 64000 bytes. Uncompressed, the BODY
    // must hold them all; compressed, it needs at least 64000 / 64 = 1000.
    if (compressed ? (pictureBytes + BYTERUN1_MAX_GAIN - 1) / BYTERUN1_MAX_GAIN > bodySize
                   : pictureBytes > bodySize)
        return Fail(surface, IFF_ERROR_NO_BODY);

    if (!surface->Create(format, width, height))
        return Fail(surface, SURFACE_ERROR_NOT_VALID);

    if (format == SURFACE_FORMAT_8)
    {
        // The cap keeps the read within the map array and the entry count within 256.
        const int64_t mapBytes = std::min(mapSize, CMAP_MAX_BYTES);
        uint8_t map[CMAP_MAX_BYTES];
        if (!ReadAt(file, mapOffset, map, mapBytes))
            return Fail(surface, SURFACE_ERROR_PALETTE_UNREADABLE);
        // Bytes after the last whole triple are ignored: a map of 100 bytes gives 33 entries.
        const int32_t count = static_cast<int32_t>(mapBytes / 3);
        PALETTEENTRY entries[256];
        for (int32_t i = 0; i < count; ++i)
            entries[i] = PALETTEENTRY{map[3 * i], map[3 * i + 1], map[3 * i + 2], 0};
        if (!surface->SetPalette(0, count, entries))
            return Fail(surface, SURFACE_ERROR_PALETTE_UNREADABLE);
    }

    if (file->Seek(bodyOffset, 0) != bodyOffset)
        return Fail(surface, IFF_ERROR_NO_BODY);
    IFF_READER reader(file, bodySize);
    std::vector<uint8_t> rowData(static_cast<size_t>(rowBytes));
    // Sized by the rounded width because PlanarToChunky writes the padding pixels too; copyBytes
    // then leaves them out of the surface.
    std::vector<uint8_t> pixels(chunky ? 0 : static_cast<size_t>(roundedWidth) * bytesPerPixel);
    if (!surface->Lock())
        return Fail(surface, SURFACE_ERROR_LOCK_FAILED);
    const size_t copyBytes = static_cast<size_t>(width) * bytesPerPixel;
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* target = surface->m_Pixels + static_cast<ptrdiff_t>(y) * surface->m_Pitch;
        if (compressed)
        {
            // Data that ends early leaves the rest of the picture black.
            std::fill(rowData.begin(), rowData.end(), uint8_t{0});
            // Each row is unpacked by its own call, so a run may not cross rows. The shared reader
            // carries the buffered bytes from one row to the next.
            if (UnpackByteRun1(reader, rowData.data(), rowBytes) != 0)
                return Fail(surface, IFF_ERROR_RUN_PAST_ROW);
        }
        else if (reader.Read(rowData.data(), rowBytes) != rowBytes)
            return Fail(surface, IFF_ERROR_NO_BODY);
        if (chunky)
            std::memcpy(target, rowData.data(), copyBytes);
        else
        {
            // The byte count leaves out the mask plane, which sits at the end of rowData and so is
            // never looked at.
            PlanarToChunky(pixels.data(), rowData.data(), planeBytes * planes, planes);
            std::memcpy(target, pixels.data(), copyBytes);
        }
    }
    // The lock must go first, since MatchDisplayLayout refuses a locked surface. Its result is not
    // checked: a picture that cannot be converted still counts as loaded, in the layout it was
    // read in.
    surface->Unlock();
    surface->MatchDisplayLayout();
    return 1;
}

int SURFACE::LoadIffFile(uint32_t flags, const char* name)
{
    // The pixel format comes from the planes, never from the caller.
    (void)flags;
    BINARY_FILE file;
    if (!name || !file.Open(name, OPEN_READ_ONLY))
    {
        Release();
        m_LastError = IFF_ERROR_NO_PICTURE;
        return 0;
    }
    return LoadIffFromBinaryFile(this, &file);
}
