#include "image/jpeg_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "core/path_utils.h"
#include "image/graphics_library.h"
#include "image/pixel_format.h"
#include "image/surface.h"

namespace
{
JPEG_SOURCE* SourceOf(j_decompress_ptr decompressor)
{
    return reinterpret_cast<JPEG_SOURCE*>(decompressor->src);
}

void JpegInitSource(j_decompress_ptr decompressor)
{
    SourceOf(decompressor)->m_StartOfFile = TRUE;
}

// Never fails towards libjpeg: an empty file is its error, and data that
// ends early is closed with an end-of-image marker and a warning, which the
// readers treat as a failed load.
boolean JpegFillInputBuffer(j_decompress_ptr decompressor)
{
    JPEG_SOURCE* source = SourceOf(decompressor);
    size_t count = 0;
    if (source->m_File)
        count = std::fread(source->m_Buffer, 1, JPEG_SOURCE_BLOCK, source->m_File);
    else if (source->m_Archive)
    {
        const int64_t left =
            source->m_Archive->GetEntryLength(source->m_Entry) - source->m_Archive->TellEntry(source->m_Entry);
        const int64_t wanted = std::min<int64_t>(int64_t{JPEG_SOURCE_BLOCK}, left);
        if (wanted > 0 && source->m_Archive->ReadEntry(source->m_Entry, source->m_Buffer, wanted))
            count = size_t(wanted);
    }
    else if (source->m_Reader)
    {
        const int64_t wanted = std::min<int64_t>(int64_t{JPEG_SOURCE_BLOCK}, source->m_Reader->GetRemaining());
        if (wanted > 0)
            count = source->m_Reader->Read(source->m_Buffer, 1, size_t(wanted));
    }
    if (count == 0)
    {
        if (source->m_StartOfFile)
            ERREXIT(decompressor, JERR_INPUT_EMPTY);
        WARNMS(decompressor, JWRN_JPEG_EOF);
        source->m_Buffer[0] = JOCTET(0xFF);
        source->m_Buffer[1] = JOCTET(JPEG_EOI);
        count = 2;
    }
    source->m_Public.next_input_byte = source->m_Buffer;
    source->m_Public.bytes_in_buffer = count;
    source->m_StartOfFile = FALSE;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr decompressor, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& source = SourceOf(decompressor)->m_Public;
    while (count > long(source.bytes_in_buffer))
    {
        count -= long(source.bytes_in_buffer);
        JpegFillInputBuffer(decompressor);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= size_t(count);
}

void JpegTermSource(j_decompress_ptr)
{
}

[[noreturn]] void JpegErrorExit(j_common_ptr common)
{
    char message[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, message);
    std::longjmp(reinterpret_cast<JPEG_ERROR_MANAGER*>(common->err)->m_Jump, 1);
}

void JpegOutputMessage(j_common_ptr)
{
}

// Makes the record and its buffer on first use, then empties the buffer and
// clears every source.
JPEG_SOURCE* PrepareSource(j_decompress_ptr decompressor)
{
    if (!decompressor->src)
    {
        auto* source = static_cast<JPEG_SOURCE*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(JPEG_SOURCE)));
        source->m_Buffer = static_cast<JOCTET*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, JPEG_SOURCE_BLOCK));
        decompressor->src = &source->m_Public;
    }
    JPEG_SOURCE* source = SourceOf(decompressor);
    source->m_Public.init_source = JpegInitSource;
    source->m_Public.fill_input_buffer = JpegFillInputBuffer;
    source->m_Public.skip_input_data = JpegSkipInputData;
    source->m_Public.resync_to_restart = jpeg_resync_to_restart;
    source->m_Public.term_source = JpegTermSource;
    source->m_Public.next_input_byte = nullptr;
    source->m_Public.bytes_in_buffer = 0;
    source->m_File = nullptr;
    source->m_Archive = nullptr;
    source->m_Entry = nullptr;
    source->m_Reader = nullptr;
    source->m_StartOfFile = TRUE;
    return source;
}

// One decoded row into surface pixels of a depth code. Grey samples stand
// for equal red, green and blue; rows of other component counts (CMYK) are
// left as they are.
void StoreRow(uint8_t* out, const JSAMPLE* in, JDIMENSION width, int components, int depth)
{
    if (components != 1 && components != 3)
        return;
    for (JDIMENSION i = 0; i < width; ++i, in += components)
    {
        const uint8_t red = in[0];
        const uint8_t green = components == 3 ? in[1] : in[0];
        const uint8_t blue = components == 3 ? in[2] : in[0];
        switch (depth)
        {
        case DEPTH_555: {
            const uint16_t word = Pack555(red, green, blue);
            std::memcpy(out + 2 * size_t(i), &word, 2);
            break;
        }
        case DEPTH_565: {
            const uint16_t word = Pack565(red, green, blue);
            std::memcpy(out + 2 * size_t(i), &word, 2);
            break;
        }
        case DEPTH_32:
            out[4 * size_t(i)] = blue, out[4 * size_t(i) + 1] = green, out[4 * size_t(i) + 2] = red;
            out[4 * size_t(i) + 3] = 0;
            break;
        default: out[3 * size_t(i)] = blue, out[3 * size_t(i) + 1] = green, out[3 * size_t(i) + 2] = red; break;
        }
    }
}

// libjpeg writes the padding byte of its four-byte output as 255; the
// surfaces keep 0 there. Rows come from a small buffer that stays in the
// cache and go to the surface with streaming stores where the processor has
// them, so a large picture costs no more memory traffic than libjpeg's own
// output would.
void CopyClearingFourthBytes(uint8_t* out, const uint8_t* in, JDIMENSION width)
{
    size_t i = 0;
#if defined(__SSE2__)
    while (i < width && (reinterpret_cast<uintptr_t>(out + 4 * i) & 15) != 0)
    {
        std::memcpy(out + 4 * i, in + 4 * i, 3);
        out[4 * i + 3] = 0;
        ++i;
    }
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= width; i += 4)
    {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_and_si128(pixels, mask));
    }
#endif
    for (; i < width; ++i)
    {
        std::memcpy(out + 4 * i, in + 4 * i, 3);
        out[4 * i + 3] = 0;
    }
}

void FinishStreamingStores()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The decode of a plain JPEG into the surface. The jump target lives here,
// so this function holds no object with a destructor; the caller closes the
// source. Answers 1 with the picture in the display's format, or 0 with the
// surface released.
int DecodeJpeg(SURFACE* surface, JPEG_DECODE* decode)
{
    j_decompress_ptr decompressor = &decode->m_Decompressor;
    decompressor->err = InitJpegErrorManager(decode->m_Error);
    if (setjmp(decode->m_Error.m_Jump))
    {
        surface->Release();
        jpeg_destroy_decompress(decompressor);
        return 0;
    }
    jpeg_create_decompress(decompressor);
    InitJpegSourceFromDecode(*decode);
    jpeg_read_header(decompressor, TRUE);
    if (!JpegHeaderAcceptable(*decompressor, decode->m_Available))
    {
        jpeg_destroy_decompress(decompressor);
        return 0;
    }

    // Pictures are decoded straight into the display's format when it is a
    // 16-, 24- or 32-bit one (the same pixels as a 24-bit decode converted
    // afterwards); for any other display the 24-bit picture is converted.
    const uint32_t displayFormat = g_GraphicsLibrary.m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK);
    const int displayDepth = DepthCodeOfState(displayFormat);
    const bool native = displayDepth >= DEPTH_555 && displayDepth <= DEPTH_32;
    const int depth = native ? displayDepth : DEPTH_24;
    const bool colour = JpegHasColourOutput(*decompressor);
    // 24- and 32-bit rows come from libjpeg in their final byte order.
    const bool direct = colour && (depth == DEPTH_24 || depth == DEPTH_32);
    if (direct)
        decompressor->out_color_space = depth == DEPTH_32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_start_decompress(decompressor);

    if (!surface->Create(native ? displayFormat : SURFACE_FORMAT_24, int32_t(decompressor->output_width),
                         int32_t(decompressor->output_height)))
    {
        surface->Release();
        jpeg_destroy_decompress(decompressor);
        return 0;
    }
    if (!surface->Lock())
    {
        surface->Release();
        jpeg_destroy_decompress(decompressor);
        surface->m_LastError = SURFACE_ERROR_LOCK_FAILED;
        return 0;
    }
    const JDIMENSION width = decompressor->output_width;
    if (direct)
    {
        // Straight into the surface, several rows a call; 32-bit rows pass
        // through a buffer of a few rows that clears their padding bytes.
        constexpr JDIMENSION BATCH = 4;
        JSAMPROW rows[BATCH];
        JSAMPARRAY buffer = nullptr;
        if (depth == DEPTH_32)
            buffer = (*decompressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decompressor), JPOOL_IMAGE,
                                                        width * 4 + 64, BATCH);
        while (decompressor->output_scanline < decompressor->output_height)
        {
            const JDIMENSION first = decompressor->output_scanline;
            const JDIMENSION count = std::min(BATCH, decompressor->output_height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                // Off the buffer's alignment by one pixel: libjpeg then writes
                // it through the cache, where the copy finds it.
                rows[i] = buffer ? buffer[i] + 4 : surface->m_Pixels + ptrdiff_t(first + i) * surface->m_Pitch;
            const JDIMENSION read = jpeg_read_scanlines(decompressor, rows, count);
            if (read == 0)
            {
                // Only a suspending source stops here, and ours never suspends.
                surface->Release();
                jpeg_destroy_decompress(decompressor);
                return 0;
            }
            if (buffer)
                for (JDIMENSION i = 0; i < read; ++i)
                    CopyClearingFourthBytes(surface->m_Pixels + ptrdiff_t(first + i) * surface->m_Pitch, rows[i],
                                            width);
        }
        FinishStreamingStores();
    }
    else
    {
        JSAMPARRAY scanline = (*decompressor->mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_IMAGE,
            width * JDIMENSION(decompressor->output_components), 1);
        // A picture libjpeg cannot give in colour is left blank, whatever the
        // surface held before.
        if (!colour)
            for (int32_t y = 0; y < surface->m_Height; ++y)
                std::memset(surface->m_Pixels + ptrdiff_t(y) * surface->m_Pitch, 0,
                            size_t(width) * size_t(surface->m_BytesPerPixel));
        while (decompressor->output_scanline < decompressor->output_height)
        {
            uint8_t* row = surface->m_Pixels + ptrdiff_t(decompressor->output_scanline) * surface->m_Pitch;
            if (jpeg_read_scanlines(decompressor, scanline, 1) != 1)
            {
                surface->Release();
                jpeg_destroy_decompress(decompressor);
                return 0;
            }
            StoreRow(row, scanline[0], width, decompressor->output_components, depth);
        }
    }
    jpeg_finish_decompress(decompressor);
    const bool warned = decompressor->err->num_warnings != 0;
    surface->Unlock();
    jpeg_destroy_decompress(decompressor);
    if (warned)
    {
        surface->Release();
        return 0;
    }
    if (!native)
        surface->Recreate(g_GraphicsLibrary.m_State);
    return 1;
}
int RunJpegDecode(SURFACE& surface, JPEG_DECODE& decode)
{
    return DecodeJpeg(&surface, &decode);
}
} // namespace

jpeg_error_mgr* InitJpegErrorManager(JPEG_ERROR_MANAGER& manager)
{
    jpeg_error_mgr* error = jpeg_std_error(&manager.m_Public);
    error->error_exit = JpegErrorExit;
    error->output_message = JpegOutputMessage;
    return error;
}

void InitJpegSourceFromFile(j_decompress_ptr decompressor, std::FILE* file)
{
    PrepareSource(decompressor)->m_File = file;
}

void InitJpegSourceFromArchive(j_decompress_ptr decompressor, ARCHIVE_FILE* archive, OPEN_ARCHIVE_ENTRY* entry)
{
    JPEG_SOURCE* source = PrepareSource(decompressor);
    source->m_Archive = archive;
    source->m_Entry = entry;
}

void InitJpegSourceFromReader(j_decompress_ptr decompressor, FILEREADER* reader)
{
    PrepareSource(decompressor)->m_Reader = reader;
}

void InitJpegSourceFromDecode(JPEG_DECODE& decode)
{
    if (decode.m_Reader)
        InitJpegSourceFromReader(&decode.m_Decompressor, decode.m_Reader);
    else
        InitJpegSourceFromArchive(&decode.m_Decompressor, decode.m_Archive, decode.m_Entry);
}

bool JpegSizeAcceptable(int64_t width, int64_t height, int64_t available)
{
    if (width <= 0 || height <= 0 || width > SURFACE_MAX_SIDE || height > SURFACE_MAX_SIDE)
        return false;
    if (width * height * 4 > SURFACE_MAX_BYTES)
        return false;
    return available > 0 && width * height <= available * JPEG_MAX_PIXELS_PER_BYTE;
}

bool JpegHeaderAcceptable(const jpeg_decompress_struct& decompressor, int64_t available)
{
    if (!JpegSizeAcceptable(decompressor.image_width, decompressor.image_height, available))
        return false;
    int64_t blocks = 0;
    for (int c = 0; c < decompressor.num_components; ++c)
        blocks += int64_t(decompressor.comp_info[c].width_in_blocks) * decompressor.comp_info[c].height_in_blocks;
    // Huffman coding gives every block of every component at least one bit
    // for its DC value: a file with fewer bits than blocks is cut short, and
    // would only be refused after its whole decode.
    if (!decompressor.arith_code && blocks > available * 8)
        return false;
    // A file of several scans is decoded into a buffer of every block's
    // coefficients before a row comes out: that buffer must fit where a
    // surface would.
    return !jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&decompressor)) ||
           blocks * int64_t(DCTSIZE2 * sizeof(JCOEF)) <= SURFACE_MAX_BYTES;
}

bool JpegHasColourOutput(const jpeg_decompress_struct& decompressor)
{
    switch (decompressor.jpeg_color_space)
    {
    case JCS_GRAYSCALE: return decompressor.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB: return decompressor.num_components == 3;
    default: return false;
    }
}


int SURFACE::LoadJpegFile(uint32_t flags, const char* name)
{
    FILEREADER_FOLDER reader;
    if (!OpenPictureInItsFolder(reader, name))
    {
        Release();
        return 0;
    }
    return LoadJpegFromReader(flags, &reader);
}

int SURFACE::LoadJpegFromReader(uint32_t flags, FILEREADER* reader)
{
    (void)flags;
    Release();
    return DecodeJpegFromReader(*this, reader, RunJpegDecode);
}

int SURFACE::LoadJpegFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    (void)flags;
    // A failed load leaves no earlier picture behind, whatever the reason.
    Release();
    return DecodeJpegFromArchive(*this, archive, name, RunJpegDecode);
}

int DecodeJpegFromReader(SURFACE& surface, FILEREADER* reader, JPEG_DECODE_RUN run)
{
    if (!reader)
        return 0;
    JPEG_DECODE decode{};
    decode.m_Reader = reader;
    decode.m_Available = reader->GetRemaining();
    const int result = run(surface, decode);
    reader->Close();
    return result;
}

int DecodeJpegFromArchive(SURFACE& surface, ARCHIVE_FILE* archive, const char* name, JPEG_DECODE_RUN run)
{
    OPEN_ARCHIVE_ENTRY* entry = archive && name ? archive->OpenEntry(name) : nullptr;
    if (!entry)
        return 0;
    JPEG_DECODE decode{};
    decode.m_Archive = archive;
    decode.m_Entry = entry;
    decode.m_Available = archive->GetEntryLength(entry) - archive->TellEntry(entry);
    const int result = run(surface, decode);
    archive->CloseEntry(entry);
    return result;
}
