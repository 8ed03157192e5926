/*
 * Two independent steps make a test picture: EncodeJpeg compresses raw pixels in memory through
 * libjpeg, and BuildMjp puts a header and the mask spans in front of such a JPEG. BuildMjp copies
 * the JPEG bytes without looking at them, so any string can stand in their place.
 */
#include "tests/support/mjp_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace
{
// m_Public must stay the first member: libjpeg hands back a pointer to it, which WriterErrorExit
// casts to the whole struct.
struct WRITER_ERROR
{
    jpeg_error_mgr m_Public;
    std::jmp_buf m_Jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in Compress.
[[noreturn]] void WriterErrorExit(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<WRITER_ERROR*>(common->err)->m_Jump, 1);
}

void WriterQuiet(j_common_ptr)
{
}

// Kept by the caller, outside the frame that calls setjmp, so the output pointer is still valid to
// read and free after a jump.
struct ENCODE_JOB
{
    jpeg_compress_struct m_Compressor;
    WRITER_ERROR m_Error;
    unsigned char* m_Output;
    unsigned long m_Length;
};

// The compression itself, apart from any object with a destructor because
// libjpeg's errors jump back here. The output block is libjpeg's (std::free).
bool Compress(ENCODE_JOB* job, const uint8_t* pixels, int width, int height, JPEG_TEST_COLOURS colours,
              int quality, bool progressive)
{
    j_compress_ptr compressor = &job->m_Compressor;
    // The error handlers and the jump target must be in place before jpeg_create_compress, which
    // can already fail.
    compressor->err = jpeg_std_error(&job->m_Error.m_Public);
    job->m_Error.m_Public.error_exit = WriterErrorExit;
    job->m_Error.m_Public.output_message = WriterQuiet;
    if (setjmp(job->m_Error.m_Jump))
    {
        jpeg_destroy_compress(compressor);
        return false;
    }
    jpeg_create_compress(compressor);
    jpeg_mem_dest(compressor, &job->m_Output, &job->m_Length);
    compressor->image_width = JDIMENSION(width);
    compressor->image_height = JDIMENSION(height);
    int components = 3;
    switch (colours)
    {
    case JPEG_TEST_COLOURS::GREY:
        components = 1;
        compressor->in_color_space = JCS_GRAYSCALE;
        break;
    case JPEG_TEST_COLOURS::RGB: compressor->in_color_space = JCS_RGB; break;
    case JPEG_TEST_COLOURS::CMYK:
        components = 4;
        compressor->in_color_space = JCS_CMYK;
        break;
    }
    compressor->input_components = components;
    jpeg_set_defaults(compressor);
    jpeg_set_quality(compressor, quality, TRUE);
    if (progressive)
    {
        // Factors of 1 keep the colour components at full resolution. They are set after
        // jpeg_set_defaults, which would overwrite them.
        for (int c = 0; c < compressor->num_components; ++c)
            compressor->comp_info[c].h_samp_factor = compressor->comp_info[c].v_samp_factor = 1;
        jpeg_simple_progression(compressor);
    }
    jpeg_start_compress(compressor, TRUE);
    while (compressor->next_scanline < compressor->image_height)
    {
        // Rows lie back to back without padding: with RGB and a width of 5, row 2 starts at byte
        // 30.
        const size_t offset = size_t(compressor->next_scanline) * size_t(width) * size_t(components);
        JSAMPROW row = const_cast<JSAMPROW>(pixels + offset);
        jpeg_write_scanlines(compressor, &row, 1);
    }
    jpeg_finish_compress(compressor);
    jpeg_destroy_compress(compressor);
    return true;
}

void AppendInt(std::string& out, int32_t value)
{
    char bytes[4];
    // Working on the unsigned value makes negative positions come out as two's complement, low
    // byte first: 258 gives 2, 1, 0, 0.
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((bits >> (8 * i)) & 0xFF);
    out.append(bytes, 4);
}

void AppendShort(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}
} // namespace

std::string EncodeJpeg(const uint8_t* pixels, int width, int height, JPEG_TEST_COLOURS colours, int quality,
                       bool progressive)
{
    if (!pixels || width <= 0 || height <= 0)
        return {};
    ENCODE_JOB job{};
    const bool written = Compress(&job, pixels, width, height, colours, quality, progressive);
    std::string out;
    if (written && job.m_Output)
        out.assign(reinterpret_cast<const char*>(job.m_Output), job.m_Length);
    // The block is freed on failure too; a null pointer is harmless to std::free.
    std::free(job.m_Output);
    return out;
}

std::string BuildMjp(int32_t width, int32_t height, int32_t x, int32_t y, const std::vector<MASK_SPAN>& spans,
                     const std::string& jpeg)
{
    std::string out = "MJP ";
    AppendInt(out, width);
    AppendInt(out, height);
    AppendInt(out, int32_t(spans.size()));
    // This size must match the loop below, which writes 6 bytes a span, so it holds only while
    // MASK_SPAN is 6 bytes. With two spans it is 12, and the JPEG starts at byte 40, after the
    // 28-byte header.
    AppendInt(out, int32_t(spans.size() * sizeof(MASK_SPAN)));
    AppendInt(out, x);
    AppendInt(out, y);
    for (const MASK_SPAN& span : spans)
    {
        AppendShort(out, span.m_X);
        AppendShort(out, span.m_Y);
        AppendShort(out, span.m_Length);
    }
    return out + jpeg;
}
