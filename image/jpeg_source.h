#pragma once
// The data source through which libjpeg reads the JPEG and MJP pictures: a C
// file, an archive entry or a file reader, fed to the decompressor in blocks
// of JPEG_SOURCE_BLOCK bytes, and the error manager whose error exit jumps
// back to the decoder.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

class ARCHIVE_FILE;
class SURFACE;
class FILEREADER;
class FILEREADER_FOLDER;
struct OPEN_ARCHIVE_ENTRY;

constexpr size_t JPEG_SOURCE_BLOCK = 4096;

// A JPEG claims its size in its header and can compress a flat picture very
// far; a size out of all proportion to the bytes that carry it is refused
// before libjpeg allocates for it. Ordinary files, flat ones included, stay
// well below this many pixels a byte.
constexpr int64_t JPEG_MAX_PIXELS_PER_BYTE = 1024;

// Made once per decompressor in libjpeg's permanent pool and reused. Exactly
// one of the three sources is set.
struct JPEG_SOURCE
{
    jpeg_source_mgr m_Public;
    std::FILE* m_File;
    ARCHIVE_FILE* m_Archive;
    OPEN_ARCHIVE_ENTRY* m_Entry;
    FILEREADER* m_Reader;
    JOCTET* m_Buffer;
    boolean m_StartOfFile;
};

// libjpeg's standard error manager, with the error exit jumping back to the
// decoder that armed m_Jump and messages kept quiet (a load fails silently).
struct JPEG_ERROR_MANAGER
{
    jpeg_error_mgr m_Public;
    std::jmp_buf m_Jump;
};

// One decode's state, held outside the function that arms the jump so that
// nothing the jump leaves behind needs a destructor. Zero-initialise it.
struct JPEG_DECODE
{
    jpeg_decompress_struct m_Decompressor;
    JPEG_ERROR_MANAGER m_Error;
    FILEREADER* m_Reader;
    ARCHIVE_FILE* m_Archive;
    OPEN_ARCHIVE_ENTRY* m_Entry;
    int64_t m_Available; // bytes of the whole file, for the size test
};

// Installs the error manager (error exit replaced) and answers its public part.
jpeg_error_mgr* InitJpegErrorManager(JPEG_ERROR_MANAGER& manager);

void InitJpegSourceFromFile(j_decompress_ptr decompressor, std::FILE* file);
void InitJpegSourceFromArchive(j_decompress_ptr decompressor, ARCHIVE_FILE* archive, OPEN_ARCHIVE_ENTRY* entry);
void InitJpegSourceFromReader(j_decompress_ptr decompressor, FILEREADER* reader);
// The reader's or the entry's source, whichever the decode holds.
void InitJpegSourceFromDecode(JPEG_DECODE& decode);

// Whether a picture of the header's size may be decoded from `available`
// bytes: both sides within the surface limits and the density bound above.
bool JpegSizeAcceptable(int64_t width, int64_t height, int64_t available);
// The same for a header libjpeg has read, and besides: the file holds at
// least a bit for every block it must code, and a file of several scans has
// room for all its coefficients. Decides before anything is decoded.
bool JpegHeaderAcceptable(const jpeg_decompress_struct& decompressor, int64_t available);
// Whether libjpeg can give the image as red, green and blue (grey, YCbCr or
// RGB); CMYK and other spaces cannot.
bool JpegHasColourOutput(const jpeg_decompress_struct& decompressor);

// A decoder of one picture kind from a prepared decode (source set, bytes
// available counted).
using JPEG_DECODE_RUN = int (*)(SURFACE& surface, JPEG_DECODE& decode);
// Runs `run` over the rest of the reader, closing it after; 0 without one.
int DecodeJpegFromReader(SURFACE& surface, FILEREADER* reader, JPEG_DECODE_RUN run);
// Runs `run` over the archive entry `name`, closing it after; 0 when there
// is no such entry.
int DecodeJpegFromArchive(SURFACE& surface, ARCHIVE_FILE* archive, const char* name, JPEG_DECODE_RUN run);
