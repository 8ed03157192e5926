#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "image/graphics_library.h"
#include "image/jpeg_source.h"
#include "image/pixel_format.h"
#include "image/primitives.h"
#include "image/surface.h"

namespace
{
// The transparent key colour, magenta, as a 5-6-5 word.
constexpr uint16_t MAGENTA_565 = 0xF81F;

// One row of red, green, blue samples into surface pixels of a depth code.
void StoreRgbRow(uint8_t* out, const JSAMPLE* in, int64_t count, int depth)
{
    for (int64_t i = 0; i < count; ++i, in += 3)
    {
        switch (depth)
        {
        case DEPTH_555: {
            const uint16_t word = Pack555(in[0], in[1], in[2]);
            std::memcpy(out + 2 * i, &word, 2);
            break;
        }
        case DEPTH_565: {
            const uint16_t word = Pack565(in[0], in[1], in[2]);
            std::memcpy(out + 2 * i, &word, 2);
            break;
        }
        case DEPTH_24: out[3 * i] = in[2], out[3 * i + 1] = in[1], out[3 * i + 2] = in[0]; break;
        default: out[4 * i] = in[2], out[4 * i + 1] = in[1], out[4 * i + 2] = in[0], out[4 * i + 3] = 0; break;
        }
    }
}

// The decode of an MJP's JPEG into the surface, placed at the head's (x, y)
// and clipped to the picture, then its spans. The jump target lives here, so
// this function holds no object with a destructor; the caller closes the
// source and owns the spans. Answers 1, or 0 with the surface released.
int DecodeMjp(SURFACE* surface, JPEG_DECODE* decode, const MASK_HEADER* header, const MASK_SPAN* spans)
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
    // A grey JPEG is shown grey; one libjpeg cannot give in colour (CMYK)
    // makes no picture.
    if (!JpegHeaderAcceptable(*decompressor, decode->m_Available) || !JpegHasColourOutput(*decompressor))
    {
        jpeg_destroy_decompress(decompressor);
        return 0;
    }
    int64_t width = header->m_Width, height = header->m_Height, x = header->m_X, y = header->m_Y;
    if (surface->m_HalfSize)
    {
        width = (width + 1) / 2, height = (height + 1) / 2, x = (x + 1) / 2, y = (y + 1) / 2;
        decompressor->scale_num = 1;
        decompressor->scale_denom = 2;
    }
    if (!JpegSizeAcceptable(width, height, decode->m_Available))
    {
        jpeg_destroy_decompress(decompressor);
        return 0;
    }
    decompressor->out_color_space = JCS_RGB;
    jpeg_start_decompress(decompressor);

    const uint32_t displayFormat = g_GraphicsLibrary.m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK);
    if (!surface->Create(displayFormat, int32_t(width), int32_t(height)))
    {
        surface->Release();
        jpeg_destroy_decompress(decompressor);
        return 0;
    }
    // The samples are packed for 16-, 24- and 32-bit displays only.
    const int depth = surface->GetDepthCode();
    if (depth < DEPTH_555 || depth > DEPTH_32)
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
    JSAMPARRAY scanline = (*decompressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decompressor),
                                                             JPOOL_IMAGE, decompressor->output_width * 3, 1);
    // The columns of the JPEG that land inside the picture.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min<int64_t>(x + int64_t{decompressor->output_width}, width);
    const int bytesPerPixel = surface->m_BytesPerPixel;
    while (decompressor->output_scanline < decompressor->output_height)
    {
        const int64_t row = y + int64_t{decompressor->output_scanline};
        if (jpeg_read_scanlines(decompressor, scanline, 1) != 1)
        {
            // Only a suspending source stops here, and ours never suspends.
            surface->Release();
            jpeg_destroy_decompress(decompressor);
            return 0;
        }
        if (row < 0 || row >= height || left >= right)
            continue;
        StoreRgbRow(surface->m_Pixels + row * surface->m_Pitch + left * bytesPerPixel,
                    scanline[0] + (left - x) * 3, right - left, depth);
    }
    surface->PaintMjpSpans(spans, header->m_SpanCount);
    surface->Unlock();
    jpeg_finish_decompress(decompressor);
    const bool warned = decompressor->err->num_warnings != 0;
    jpeg_destroy_decompress(decompressor);
    if (warned)
    {
        surface->Release();
        return 0;
    }
    return 1;
}

// The head and spans of an MJP from a reader or an archive entry, leaving
// the source at the first JPEG byte.
bool ReadMjpHead(JPEG_DECODE& decode, MASK_HEADER& header, std::vector<MASK_SPAN>& spans)
{
    const auto read = [&decode](void* destination, int64_t bytes) {
        if (decode.m_Reader)
            return decode.m_Reader->GetRemaining() >= bytes &&
                   decode.m_Reader->Read(destination, 1, size_t(bytes)) == size_t(bytes);
        return decode.m_Archive->ReadEntry(decode.m_Entry, destination, bytes) != 0;
    };
    const auto remaining = [&decode]() -> int64_t {
        if (decode.m_Reader)
            return decode.m_Reader->GetRemaining();
        return decode.m_Archive->GetEntryLength(decode.m_Entry) - decode.m_Archive->TellEntry(decode.m_Entry);
    };
    decode.m_Available = remaining();
    if (!read(&header, sizeof header))
        return false;
    if (header.m_SpanCount < 0 || int64_t{header.m_SpanBytes} != int64_t{header.m_SpanCount} * 6 ||
        header.m_SpanBytes > remaining())
        return false;
    if (header.m_SpanCount == 0)
        return true;
    try
    {
        spans.resize(size_t(header.m_SpanCount));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return read(spans.data(), header.m_SpanBytes);
}

int LoadMjp(SURFACE& surface, JPEG_DECODE& decode)
{
    MASK_HEADER header{};
    std::vector<MASK_SPAN> spans;
    if (!ReadMjpHead(decode, header, spans))
        return 0;
    return DecodeMjp(&surface, &decode, &header, spans.data());
}
} // namespace

int SURFACE::LoadMjpFile(uint32_t flags, const char* name)
{
    (void)flags;
    // A failed load leaves no earlier picture behind, whatever the reason.
    Release();
    FILEREADER_FOLDER reader;
    if (!OpenPictureInItsFolder(reader, name))
        return 0;
    return DecodeJpegFromReader(*this, &reader, LoadMjp);
}

int SURFACE::LoadMjpFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    (void)flags;
    Release();
    return DecodeJpegFromArchive(*this, archive, name, LoadMjp);
}

void SURFACE::PaintMjpSpans(const MASK_SPAN* spans, int32_t count)
{
    if (!spans || count <= 0 || !IsValid())
        return;
    const bool wasLocked = IsLocked();
    if (!wasLocked && !Lock())
        return;
    if (GetDepthCode() == DEPTH_565 && !m_HalfSize)
    {
        // Spans come from files: only their part inside the picture is painted.
        for (int32_t i = 0; i < count; ++i)
        {
            const MASK_SPAN& span = spans[i];
            if (span.m_Y >= m_Height || span.m_X >= m_Width)
                continue;
            const int32_t length = std::min<int32_t>(span.m_Length, m_Width - span.m_X);
            auto* row = reinterpret_cast<uint16_t*>(m_Pixels + ptrdiff_t(span.m_Y) * m_Pitch) + span.m_X;
            std::fill_n(row, length, MAGENTA_565);
        }
    }
    else
    {
        // FillSpanRGB clips to the surface.
        for (int32_t i = 0; i < count; ++i)
        {
            const MASK_SPAN& span = spans[i];
            const int32_t x = span.m_X, y = span.m_Y, length = span.m_Length;
            if (!m_HalfSize)
                FillSpanRGB(this, x, x + length, y, 255, 0, 255);
            else if (y % 2 == 0 && length >= 2)
                FillSpanRGB(this, (x + 1) / 2, (x + length + 1) / 2, (y + 1) / 2, 255, 0, 255);
        }
    }
    if (!wasLocked)
        Unlock();
}
