#pragma once
// IFF pictures: "FORM" files of type "ILBM" (interleaved bit planes) or
// "PBM " (one byte per pixel), read by SURFACE::LoadIffFile. The chunk walk,
// the ByteRun1 unpacker and the plane-to-pixel step are declared here for the
// tests and the fuzz target.
#include <cstdint>
#include <vector>

class BINARY_FILE;
class SURFACE;

// Codes LoadIffFile leaves in m_LastError (200008, a failed lock, is
// SURFACE_ERROR_LOCK_FAILED).
constexpr int32_t IFF_ERROR_NO_PICTURE = 200003;     // no ILBM or PBM form holding a BMHD
constexpr int32_t IFF_ERROR_HEADER_SIZE = 200004;    // the BMHD is not 20 bytes
constexpr int32_t IFF_ERROR_PLANES = 200005;         // no pixel format for the plane count
constexpr int32_t IFF_ERROR_NO_COLOUR_MAP = 200006;  // an 8-bit picture without a CMAP
constexpr int32_t IFF_ERROR_NO_BODY = 200007;        // no BODY, or one too small for the picture
constexpr int32_t IFF_ERROR_RUN_PAST_ROW = 200009;   // ByteRun1 data runs past the end of a row

constexpr int32_t IFF_BMHD_SIZE = 20;

// A chunk id or form type as the big-endian word of its four characters.
constexpr uint32_t IffId(const char (&id)[5])
{
    return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
           uint32_t(uint8_t(id[3]));
}

// Walks the top-level chunks of the whole file for the FORMs of `formType`
// and, inside them, the chunk `chunkId`. Index 0 and 1 both ask for the first
// match, n for the n-th. Answers the form type and the match's data offset and
// size (cut at the file's end), or 0 with size 0. A size reaching past the
// file's end ends the walk there. The file position is left undefined.
uint32_t FindIffChunk(BINARY_FILE* file, uint32_t formType, uint32_t chunkId, int32_t index, int64_t* offset,
                      int64_t* size);

// Reads an open file from its position in blocks, never past `limit` bytes.
class IFF_READER
{
public:
    IFF_READER(BINARY_FILE* file, int64_t limit);
    IFF_READER(const IFF_READER&) = delete;
    IFF_READER& operator=(const IFF_READER&) = delete;

    // The next byte, or -1 at the end of the data.
    int ReadByte()
    {
        if (m_Next == m_Filled && !Refill())
            return -1;
        return m_Buffer[m_Next++];
    }
    // Up to n bytes; the count copied.
    int64_t Read(uint8_t* destination, int64_t n);
    // Bytes taken by ReadByte and Read so far.
    int64_t GetConsumed() const { return m_Consumed - (m_Filled - m_Next); }

private:
    bool Refill();

    static constexpr int32_t BLOCK = 65536;
    BINARY_FILE* m_File;
    int64_t m_Left; // in the file, not yet buffered
    int64_t m_Consumed = 0; // buffered so far
    int32_t m_Next = 0;
    int32_t m_Filled = 0;
    std::vector<uint8_t> m_Buffer;
};

// Unpacks exactly `length` bytes of ByteRun1 data: 0, or IFF_ERROR_RUN_PAST_ROW
// when a run would pass `length`. The end of the data ends it early with 0.
int32_t UnpackByteRun1(IFF_READER& reader, uint8_t* destination, int32_t length);
// The same from the file's position; the position ends after the bytes used.
int32_t UnpackByteRun1(BINARY_FILE* file, uint8_t* destination, int32_t length);

// One row of bit planes (`planes` rows of `planeBytes` bytes each, so
// `totalBytes` = planeBytes x planes) into packed pixels of (planes + 7) / 8
// bytes; 24 planes give blue, green, red; 15 and 16 a little-endian word.
// Writes planeBytes x 8 pixels.
void PlanarToChunky(uint8_t* destination, const uint8_t* planeData, int32_t totalBytes, int32_t planes);

// The body of LoadIffFile over a file the caller opened (any BINARY_FILE,
// a memory stream included); the file is left open.
int LoadIffFromBinaryFile(SURFACE* surface, BINARY_FILE* file);
