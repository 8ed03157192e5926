#include "platform/graphics/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
// Only the formats handed to it; every other loader stays out of the build.
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// DDS lives in image_dds.cpp.
bool ReadDdsInfo(const uint8_t* data, size_t size, IMAGE_INFO& info);
bool DecodeDds(const uint8_t* data, size_t size, IMAGE& image);

namespace {

// Largest decoded image, in texels (256 MiB of ARGB).
constexpr uint64_t MAX_TEXELS = uint64_t(1) << 26;

bool SizeAcceptable(uint64_t width, uint64_t height, uint64_t depth = 1)
{
    return width > 0 && height > 0 && depth > 0 && width <= IMAGE_MAX_EDGE && height <= IMAGE_MAX_EDGE &&
           depth <= IMAGE_MAX_EDGE && width * height * depth <= MAX_TEXELS;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void PutLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// ---- signatures and headers -------------------------------------------------

// Where a BMP keeps its pixels, after checking that the header is one this
// reader handles and that the file is long enough for the picture it claims.
struct BMP_LAYOUT {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = 0; // BMP_RGB, BMP_RLE8 or BMP_BITFIELDS
    uint32_t headerSize = 0;
    size_t dataOffset = 0;
    size_t paletteOffset = 0;
    uint32_t paletteEntries = 0; // 1..256 for 1, 4 and 8 bits, else 0
    uint32_t paletteEntrySize = 4;
    IMAGE_PIXEL_FORMAT format = IMAGE_PIXEL_FORMAT::UNKNOWN;
};

constexpr uint32_t BMP_RGB = 0, BMP_RLE8 = 1, BMP_BITFIELDS = 3;
// A run of the 8-bit run-length coding covers at most 255 pixels in two bytes.
constexpr uint64_t BMP_RLE8_LONGEST_RUN = 255;

bool ReadBmpLayout(const uint8_t* d, size_t size, BMP_LAYOUT& bmp)
{
    if (size < 18 || d[0] != 'B' || d[1] != 'M')
        return false;
    bmp = BMP_LAYOUT{};
    bmp.headerSize = ReadLittleEndian32(d + 14);
    uint32_t h = bmp.headerSize;
    if ((h != 12 && h != 40 && h != 56 && h != 108 && h != 124) || size < 14 + size_t(h))
        return false;
    int64_t width, height;
    uint32_t planes, coloursUsed = 0;
    if (h == 12) {
        width = Le16(d + 18);
        height = Le16(d + 20);
        planes = Le16(d + 22);
        bmp.bits = Le16(d + 24);
        bmp.paletteEntrySize = 3;
    } else {
        width = int32_t(ReadLittleEndian32(d + 18));
        height = int32_t(ReadLittleEndian32(d + 22));
        planes = Le16(d + 26);
        bmp.bits = Le16(d + 28);
        bmp.compression = ReadLittleEndian32(d + 30);
        coloursUsed = ReadLittleEndian32(d + 46);
    }
    // A negative height stores the rows from the top down.
    bmp.topDown = height < 0;
    if (height < 0)
        height = -height;
    if (planes != 1 || width <= 0 || !SizeAcceptable(uint64_t(width), uint64_t(height)))
        return false;
    bmp.width = uint32_t(width);
    bmp.height = uint32_t(height);
    uint32_t bits = bmp.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    switch (bmp.compression) {
    case BMP_RGB:
        break;
    case BMP_RLE8: // run-length data is always stored bottom-up
        if (bits != 8 || bmp.topDown)
            return false;
        break;
    case BMP_BITFIELDS:
        if (bits != 16 && bits != 32)
            return false;
        break;
    default:
        return false;
    }
    bmp.dataOffset = ReadLittleEndian32(d + 10);
    size_t headerEnd = 14 + size_t(h);
    if (bmp.dataOffset < headerEnd || bmp.dataOffset > size)
        return false;
    if (bits <= 8) {
        // The palette fills the space between the header and the pixels; a
        // count of colours used may shorten it, never lengthen it.
        uint64_t room = (bmp.dataOffset - headerEnd) / bmp.paletteEntrySize;
        uint64_t entries = coloursUsed ? coloursUsed : (1u << bits);
        entries = std::min<uint64_t>({entries, room, 256});
        if (entries == 0)
            return false;
        bmp.paletteOffset = headerEnd;
        bmp.paletteEntries = uint32_t(entries);
    }
    uint64_t available = size - bmp.dataOffset;
    if (bmp.compression == BMP_RLE8) {
        // The shortest stream that paints every pixel: runs of 255.
        uint64_t pixels = uint64_t(bmp.width) * bmp.height;
        if ((pixels + BMP_RLE8_LONGEST_RUN - 1) / BMP_RLE8_LONGEST_RUN * 2 > available)
            return false;
    } else {
        uint64_t stride = (uint64_t(bmp.width) * bits + 31) / 32 * 4;
        if (stride * bmp.height > available)
            return false;
    }
    switch (bits) {
    case 32: {
        bool alphaMask = bmp.compression == BMP_BITFIELDS && h >= 56 && ReadLittleEndian32(d + 14 + 52) != 0;
        bmp.format = alphaMask ? IMAGE_PIXEL_FORMAT::A8R8G8B8 : IMAGE_PIXEL_FORMAT::X8R8G8B8;
        break;
    }
    case 24:
        bmp.format = IMAGE_PIXEL_FORMAT::R8G8B8;
        break;
    case 16:
        bmp.format = bmp.compression == BMP_BITFIELDS && size >= 14 + 48 && ReadLittleEndian32(d + 14 + 44) == 0x7E0
                         ? IMAGE_PIXEL_FORMAT::R5G6B5
                         : IMAGE_PIXEL_FORMAT::X1R5G5B5;
        break;
    default:
        bmp.format = IMAGE_PIXEL_FORMAT::X8R8G8B8; // palettes come out as 32-bit colour
        break;
    }
    return true;
}

IMAGE_INFO BmpInfo(const BMP_LAYOUT& bmp)
{
    IMAGE_INFO info;
    info.width = bmp.width;
    info.height = bmp.height;
    info.file = IMAGE_FILE_KIND::BMP;
    info.format = bmp.format;
    return info;
}

bool ReadBmpInfo(const uint8_t* d, size_t size, IMAGE_INFO& info)
{
    BMP_LAYOUT bmp;
    if (!ReadBmpLayout(d, size, bmp))
        return false;
    info = BmpInfo(bmp);
    return true;
}

// TGA files carry no signature: a header is taken for TGA only when every
// field holds a value the format allows.
struct TGA_LAYOUT {
    uint32_t width = 0;
    uint32_t height = 0;
    bool runLength = false;
    size_t dataOffset = 0;
    uint32_t pixelBytes = 0;
};

// A run-length packet covers at most 128 pixels.
constexpr uint32_t TGA_LONGEST_PACKET = 128;

bool LooksLikeTga(const uint8_t* d, size_t size, TGA_LAYOUT* layout = nullptr)
{
    if (size < 18)
        return false;
    uint8_t idLength = d[0], mapType = d[1], type = d[2], mapBits = d[7], bpp = d[16], descriptor = d[17];
    uint16_t mapFirst = Le16(d + 3), mapLength = Le16(d + 5), width = Le16(d + 12), height = Le16(d + 14);
    if (mapType > 1 || (descriptor & 0xC0) != 0)
        return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    bool mapped = type == 1 || type == 9;
    if (mapped != (mapType == 1) || width == 0 || height == 0)
        return false;
    TGA_LAYOUT tga;
    tga.dataOffset = 18 + size_t(idLength);
    if (mapped) {
        if (bpp != 8 && bpp != 16)
            return false;
        if (mapLength == 0 || (mapBits != 8 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
            return false;
        // The decoder skips `mapFirst` bytes before the colour map.
        tga.dataOffset += size_t(mapFirst) + size_t(mapLength) * ((mapBits + 7) / 8);
    } else if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
        return false;
    }
    tga.width = width;
    tga.height = height;
    tga.runLength = type >= 9;
    tga.pixelBytes = (bpp + 7) / 8;
    if (layout)
        *layout = tga;
    return true;
}

// Whether the pixel data that the header promises is all in the file. For
// run-length data the packets are walked without decoding: each needs its
// header byte and its pixels, so the walk ends within the file's length.
bool TgaDataFits(const uint8_t* d, size_t size, const TGA_LAYOUT& tga)
{
    if (tga.dataOffset > size)
        return false;
    uint64_t pixels = uint64_t(tga.width) * tga.height, available = size - tga.dataOffset;
    if (!tga.runLength)
        return pixels * tga.pixelBytes <= available;
    // The shortest stream: full repeat packets of one pixel each.
    if ((pixels + TGA_LONGEST_PACKET - 1) / TGA_LONGEST_PACKET * (1 + tga.pixelBytes) > available)
        return false;
    size_t at = tga.dataOffset;
    while (pixels > 0) {
        if (at >= size)
            return false;
        uint8_t packet = d[at++];
        uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, pixels);
        uint64_t bytes = (packet & 0x80) ? tga.pixelBytes : count * tga.pixelBytes;
        if (bytes > size - at)
            return false;
        at += size_t(bytes);
        pixels -= count;
    }
    return true;
}

bool ReadTgaInfo(const uint8_t* d, size_t size, IMAGE_INFO& info, TGA_LAYOUT* layout = nullptr)
{
    TGA_LAYOUT tga;
    if (!LooksLikeTga(d, size, &tga) || !SizeAcceptable(tga.width, tga.height) || !TgaDataFits(d, size, tga))
        return false;
    if (layout)
        *layout = tga;
    uint8_t type = d[2], bpp = d[16], alphaBits = d[17] & 15;
    info = IMAGE_INFO{};
    info.width = tga.width;
    info.height = tga.height;
    info.file = IMAGE_FILE_KIND::TGA;
    if (type == 3 || type == 11) {
        info.format = bpp == 16 ? IMAGE_PIXEL_FORMAT::A8L8 : IMAGE_PIXEL_FORMAT::L8;
    } else if (type == 1 || type == 9) {
        info.format = d[7] == 32 ? IMAGE_PIXEL_FORMAT::A8R8G8B8 : IMAGE_PIXEL_FORMAT::X8R8G8B8;
    } else if (bpp == 32) {
        info.format = alphaBits ? IMAGE_PIXEL_FORMAT::A8R8G8B8 : IMAGE_PIXEL_FORMAT::X8R8G8B8;
    } else if (bpp == 24) {
        info.format = IMAGE_PIXEL_FORMAT::R8G8B8;
    } else if (bpp == 15 || bpp == 16) {
        info.format = alphaBits ? IMAGE_PIXEL_FORMAT::A1R5G5B5 : IMAGE_PIXEL_FORMAT::X1R5G5B5;
    } else {
        return false;
    }
    return true;
}

constexpr uint64_t PNG_DEFLATE_MOST_RATIO = 1032;

bool ReadPngInfo(const uint8_t* d, size_t size, IMAGE_INFO& info)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (size < 33 || std::memcmp(d, signature, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    uint32_t width = Be32(d + 16), height = Be32(d + 20);
    if (!SizeAcceptable(width, height))
        return false;
    // Deflate packs at most about 1032 bytes into one, so a file shorter than
    // its filtered rows over that ratio cannot hold the picture it claims.
    static const uint8_t channelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    uint32_t bitDepth = d[24], colourType = d[25];
    if (colourType > 6 || channelsOfType[colourType] == 0 || bitDepth == 0 || bitDepth > 16)
        return false;
    uint64_t rowBytes = (uint64_t(width) * channelsOfType[colourType] * bitDepth + 7) / 8;
    if (uint64_t(height) * (1 + rowBytes) / PNG_DEFLATE_MOST_RATIO > size)
        return false;
    info = IMAGE_INFO{};
    info.width = width;
    info.height = height;
    info.file = IMAGE_FILE_KIND::PNG;
    switch (d[25]) {
    case 0:
        info.format = IMAGE_PIXEL_FORMAT::L8;
        break;
    case 4:
        info.format = IMAGE_PIXEL_FORMAT::A8L8;
        break;
    case 6:
        info.format = IMAGE_PIXEL_FORMAT::A8R8G8B8;
        break;
    case 2:
    case 3:
        info.format = IMAGE_PIXEL_FORMAT::X8R8G8B8;
        // A palette or colour key with transparency makes the image alpha-capable.
        for (size_t at = 8; at + 8 <= size;) {
            uint32_t length = Be32(d + at);
            if (std::memcmp(d + at + 4, "tRNS", 4) == 0) {
                info.format = IMAGE_PIXEL_FORMAT::A8R8G8B8;
                break;
            }
            if (std::memcmp(d + at + 4, "IDAT", 4) == 0 || length > size - at - 8 || size - at - 8 - length < 4)
                break;
            at += 12 + size_t(length);
        }
        break;
    default:
        return false;
    }
    return true;
}

// ---- JPEG --------------------------------------------------------------------

struct JPEG_ERROR {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEG_ERROR*>(info->err)->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}
void JpegSilenceOutput(j_common_ptr) {}

// Warnings are ignored except the end of the data arriving early, of the file
// or of a scan cut short by a marker: the decoder would then fill the missing
// rows with grey that the file never held, so such a file is refused.
void JpegWarnOrFail(j_common_ptr info, int level)
{
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        std::longjmp(reinterpret_cast<JPEG_ERROR*>(info->err)->jump, 1);
}

bool DecodeJpeg(const uint8_t* data, size_t size, IMAGE* image, IMAGE_INFO& info)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    jpeg_decompress_struct decoder;
    JPEG_ERROR error;
    decoder.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegWarnOrFail;
    error.manager.output_message = JpegSilenceOutput;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&decoder);
        if (image)
            image->argb.clear();
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK || !SizeAcceptable(decoder.image_width, decoder.image_height)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    // Huffman coding spends at least one bit on every 8 x 8 block, so a file
    // shorter than that cannot hold the picture its header claims; refusing
    // it here spares the decoder's full-picture buffers (progressive files).
    // Arithmetic coding has no such bound, and the JPEG files the system reads
    // are Huffman-coded: it is refused.
    uint64_t blocks = (uint64_t(decoder.image_width) + 7) / 8 * ((uint64_t(decoder.image_height) + 7) / 8);
    if (decoder.arith_code || blocks / 8 > size) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    info = IMAGE_INFO{};
    info.width = decoder.image_width;
    info.height = decoder.image_height;
    info.file = IMAGE_FILE_KIND::JPG;
    info.format = decoder.jpeg_color_space == JCS_GRAYSCALE ? IMAGE_PIXEL_FORMAT::L8 : IMAGE_PIXEL_FORMAT::X8R8G8B8;
    if (!image) {
        jpeg_destroy_decompress(&decoder);
        return true;
    }
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != 3 || decoder.output_width != info.width || decoder.output_height != info.height) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    // The row lives in the decoder's own pool, so that a failure jumping back
    // here leaves nothing of ours half-changed; the picture is allocated only
    // once its first row has decoded.
    JSAMPARRAY rows = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                                   decoder.output_width * 3, 1);
    image->argb.clear();
    while (decoder.output_scanline < decoder.output_height) {
        uint32_t y = decoder.output_scanline;
        if (jpeg_read_scanlines(&decoder, rows, 1) != 1) {
            jpeg_destroy_decompress(&decoder);
            image->argb.clear();
            return false;
        }
        if (image->argb.empty())
            image->argb.assign(size_t(info.width) * info.height, 0xFF000000u);
        const JSAMPLE* row = rows[0];
        uint32_t* out = image->argb.data() + size_t(y) * info.width;
        for (uint32_t x = 0; x < info.width; ++x)
            out[x] = 0xFF000000u | (uint32_t(row[3 * x]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x + 2];
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    image->info = info;
    return true;
}

bool EncodeJpeg(const uint32_t* argb, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>& out)
{
    jpeg_compress_struct encoder;
    JPEG_ERROR error;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    std::vector<uint8_t> row(size_t(width) * 3);
    encoder.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegSilence;
    error.manager.output_message = JpegSilenceOutput;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&encoder);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&encoder);
    jpeg_mem_dest(&encoder, &buffer, &length);
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < height) {
        const uint32_t* in = argb + size_t(encoder.next_scanline) * width;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(in[x] >> 16);
            row[3 * x + 1] = uint8_t(in[x] >> 8);
            row[3 * x + 2] = uint8_t(in[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    out.assign(buffer, buffer + length);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return true;
}

// ---- PNG ---------------------------------------------------------------------

struct PNG_SOURCE {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PNG_SOURCE*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void PngWrite(png_structp png, png_bytep in, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + length);
}

void PngFlush(png_structp) {}
void PngWarning(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool DecodePng(const uint8_t* data, size_t size, IMAGE& image)
{
    IMAGE_INFO info;
    if (!ReadPngInfo(data, size, info))
        return false;
    PNG_SOURCE source{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarning);
    if (!png)
        return false;
    png_infop pngInfo = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (!pngInfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, pngInfo ? &pngInfo : nullptr, nullptr);
        return false;
    }
    png_set_user_limits(png, IMAGE_MAX_EDGE, IMAGE_MAX_EDGE);
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, pngInfo);
    png_uint_32 width = png_get_image_width(png, pngInfo), height = png_get_image_height(png, pngInfo);
    if (!SizeAcceptable(width, height))
        png_error(png, "size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, pngInfo);
    if (png_get_rowbytes(png, pngInfo) != size_t(width) * 4)
        png_error(png, "layout");
    image.argb.assign(size_t(width) * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(image.argb.data() + size_t(y) * width);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    // BGRA bytes are little-endian ARGB words already.
    image.info = info;
    image.stored.clear();
    return true;
}

bool EncodePng(const uint32_t* argb, uint32_t width, uint32_t height, bool keepAlpha, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarning);
    if (!png)
        return false;
    png_infop pngInfo = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(width) * 4);
    if (!pngInfo || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, pngInfo ? &pngInfo : nullptr);
        return false;
    }
    out.clear();
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, pngInfo, width, height, 8, keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pngInfo);
    int channels = keepAlpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = argb + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = row.data() + size_t(x) * channels;
            p[0] = uint8_t(in[x] >> 16);
            p[1] = uint8_t(in[x] >> 8);
            p[2] = uint8_t(in[x]);
            if (keepAlpha)
                p[3] = uint8_t(in[x] >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, pngInfo);
    png_destroy_write_struct(&png, &pngInfo);
    return true;
}

// ---- stb_image (BMP of 16, 24 and 32 bits, TGA) and our own paletted BMP ------------

// Called only after our own header checks have found the pixel data within
// the file, so the decoder never pads a short file with made-up texels.
bool DecodeWithStb(const uint8_t* data, size_t size, const IMAGE_INFO& info, IMAGE& image)
{
    if (size > size_t(INT32_MAX))
        return false;
    int width = 0, height = 0, components = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &components, 4);
    if (!pixels)
        return false;
    if (uint32_t(width) != info.width || uint32_t(height) != info.height) {
        stbi_image_free(pixels);
        return false;
    }
    image.info = info;
    image.argb.resize(size_t(width) * height);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        const stbi_uc* p = pixels + 4 * i;
        image.argb[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(pixels);
    image.stored.clear();
    return true;
}

// Run-length coded rows: pairs of (count, index) paint a run; a zero count
// is an escape: 0 ends the row, 1 ends the picture, 2 moves right and up by
// the next two bytes, and 3..255 are that many literal indices padded to an
// even length. Pixels no pair paints keep palette entry 0; writes past the
// right edge (some writers run on through the row padding) or the top are dropped.
bool DecodeBmpRle8(const uint8_t* d, size_t size, const BMP_LAYOUT& bmp, const uint32_t* palette,
                   std::vector<uint32_t>& argb)
{
    const uint64_t width = bmp.width, height = bmp.height;
    argb.assign(size_t(width * height), palette[0]);
    uint64_t x = 0, y = 0; // y counts rows from the bottom
    auto row = [&]() { return argb.data() + size_t((height - 1 - y) * width); };
    size_t at = bmp.dataOffset;
    for (;;) {
        if (size - at < 2)
            return y >= height; // a stream may stop once every row has ended
        uint8_t count = d[at], value = d[at + 1];
        at += 2;
        if (count > 0) {
            if (y < height && x < width)
                std::fill_n(row() + x, size_t(std::min<uint64_t>(count, width - x)), palette[value]);
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - at < 2)
                return false;
            x += d[at];
            y += d[at + 1];
            at += 2;
        } else {
            size_t stored = size_t(value) + (value & 1);
            if (size - at < stored)
                return false;
            for (uint32_t i = 0; i < value; ++i, ++x)
                if (y < height && x < width)
                    row()[x] = palette[d[at + i]];
            at += stored;
        }
    }
}

bool DecodeBmp(const uint8_t* d, size_t size, IMAGE& image)
{
    BMP_LAYOUT bmp;
    if (!ReadBmpLayout(d, size, bmp))
        return false;
    IMAGE_INFO info = BmpInfo(bmp);
    if (bmp.bits > 8)
        return DecodeWithStb(d, size, info, image);
    // Indices beyond the stored palette read as opaque black.
    uint32_t palette[256];
    std::fill_n(palette, 256, 0xFF000000u);
    for (uint32_t i = 0; i < bmp.paletteEntries; ++i) {
        const uint8_t* p = d + bmp.paletteOffset + size_t(i) * bmp.paletteEntrySize;
        palette[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    std::vector<uint32_t> argb;
    if (bmp.compression == BMP_RLE8) {
        if (!DecodeBmpRle8(d, size, bmp, palette, argb))
            return false;
    } else {
        argb.resize(size_t(bmp.width) * bmp.height);
        size_t stride = (size_t(bmp.width) * bmp.bits + 31) / 32 * 4;
        uint32_t perByte = 8 / bmp.bits, mask = (1u << bmp.bits) - 1;
        for (uint32_t r = 0; r < bmp.height; ++r) {
            const uint8_t* in = d + bmp.dataOffset + size_t(r) * stride;
            uint32_t* out = argb.data() + size_t(bmp.topDown ? r : bmp.height - 1 - r) * bmp.width;
            for (uint32_t x = 0; x < bmp.width; ++x) {
                // The leftmost pixel sits in the highest bits of its byte.
                uint32_t shift = (perByte - 1 - x % perByte) * bmp.bits;
                out[x] = palette[(in[x / perByte] >> shift) & mask];
            }
        }
    }
    image.info = info;
    image.argb = std::move(argb);
    image.stored.clear();
    return true;
}

bool DecodeTga(const uint8_t* d, size_t size, IMAGE& image)
{
    IMAGE_INFO info;
    return ReadTgaInfo(d, size, info) && DecodeWithStb(d, size, info, image);
}

// ---- PFM (floating-point portable map) --------------------------------------------

// Header "PF" (colour) or "Pf" (grey), width, height and a scale whose sign
// gives the byte order (negative: little-endian), each after white space;
// then rows of 32-bit floats from the bottom row up.
bool ReadPfm(const uint8_t* data, size_t size, IMAGE_INFO& info, IMAGE* image)
{
    if (size < 3 || data[0] != 'P' || (data[1] != 'F' && data[1] != 'f'))
        return false;
    size_t at = 2;
    std::string fields[3];
    for (std::string& field : fields) {
        while (at < size && std::isspace(data[at]))
            ++at;
        while (at < size && !std::isspace(data[at]) && field.size() < 32)
            field += char(data[at++]);
        if (field.empty())
            return false;
    }
    if (at >= size || !std::isspace(data[at]))
        return false;
    ++at; // the single white-space byte before the data
    char* end = nullptr;
    long width = std::strtol(fields[0].c_str(), &end, 10);
    if (*end)
        return false;
    long height = std::strtol(fields[1].c_str(), &end, 10);
    if (*end)
        return false;
    double scale = std::strtod(fields[2].c_str(), &end);
    if (*end || scale == 0 || width <= 0 || height <= 0 || !SizeAcceptable(uint64_t(width), uint64_t(height)))
        return false;
    size_t channels = data[1] == 'F' ? 3 : 1;
    size_t needed = size_t(width) * size_t(height) * channels * 4;
    if (needed > size - at)
        return false;
    info = IMAGE_INFO{};
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    info.file = IMAGE_FILE_KIND::PFM;
    info.format = channels == 3 ? IMAGE_PIXEL_FORMAT::X8R8G8B8 : IMAGE_PIXEL_FORMAT::L8;
    if (!image)
        return true;
    bool little = scale < 0;
    auto sample = [&](size_t index) {
        const uint8_t* p = data + at + index * 4;
        uint32_t bits = little ? ReadLittleEndian32(p) : Be32(p);
        float value;
        std::memcpy(&value, &bits, 4);
        if (!(value > 0))
            return 0u; // also NaN
        return uint32_t(std::min(value, 1.0f) * 255.0f + 0.5f);
    };
    image->argb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < info.height; ++y)
        for (uint32_t x = 0; x < info.width; ++x) {
            size_t index = (size_t(info.height - 1 - y) * info.width + x) * channels;
            uint32_t r = sample(index), g = channels == 3 ? sample(index + 1) : r, b = channels == 3 ? sample(index + 2) : r;
            image->argb[size_t(y) * info.width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    image->info = info;
    image->stored.clear();
    return true;
}

// ---- PPM and PGM (binary, 8-bit) and Radiance HDR, decoded by stb_image ------------
// Each header is read here first the way stb_image reads it, so that its
// sizes are checked, and its data found to be all there, before stb_image
// allocates or reads anything: stb_image pads a short PPM with whatever
// memory held, and loops for ever on a zero count in an HDR's runs.

bool IsPnmSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "P6" (colour) or "P5" (grey), then width, height and the largest sample
// value, each after white space and "#" comments, and one byte of white
// space before the samples. Largest values of 1 to 255 only.
bool ReadPnmInfo(const uint8_t* d, size_t size, IMAGE_INFO& info, uint32_t* maxValue = nullptr)
{
    if (size < 3 || d[0] != 'P' || (d[1] != '5' && d[1] != '6') || !IsPnmSpace(d[2]))
        return false;
    size_t at = 2;
    auto skip = [&]() {
        for (;;) {
            while (at < size && IsPnmSpace(d[at]))
                ++at;
            if (at >= size || d[at] != '#')
                return;
            while (at < size && d[at] != '\n' && d[at] != '\r')
                ++at;
        }
    };
    auto number = [&](uint32_t& value, uint32_t limit) {
        skip();
        value = 0;
        const size_t start = at;
        for (; at < size && d[at] >= '0' && d[at] <= '9'; ++at)
            if ((value = value * 10 + uint32_t(d[at] - '0')) > limit)
                return false;
        return at > start;
    };
    uint32_t width = 0, height = 0, largest = 0;
    if (!number(width, IMAGE_MAX_EDGE) || !number(height, IMAGE_MAX_EDGE) || !number(largest, 255) || largest == 0 ||
        at >= size || !IsPnmSpace(d[at]) || !SizeAcceptable(width, height))
        return false;
    const uint64_t components = d[1] == '6' ? 3 : 1;
    if (uint64_t(width) * height * components > size - (at + 1))
        return false;
    info = IMAGE_INFO{};
    info.width = width;
    info.height = height;
    info.file = IMAGE_FILE_KIND::PPM;
    info.format = components == 3 ? IMAGE_PIXEL_FORMAT::X8R8G8B8 : IMAGE_PIXEL_FORMAT::L8;
    if (maxValue)
        *maxValue = largest;
    return true;
}

// A line of an HDR header as stb_image takes it: up to the next new line,
// at most 1023 characters kept.
std::string HdrLine(const uint8_t* d, size_t size, size_t& at)
{
    std::string line;
    while (at < size && d[at] != '\n') {
        if (line.size() < 1023)
            line += char(d[at]);
        ++at;
    }
    if (at < size)
        ++at;
    return line;
}

// Whether the scanlines from `at` hold the whole picture: flat pixels of
// four bytes, or rows each of four run-coded channels.
bool HdrDataComplete(const uint8_t* d, size_t size, size_t at, uint64_t width, uint64_t height)
{
    const uint64_t flat = width * height * 4;
    if (width < 8 || width >= 32768)
        return size - at >= flat;
    for (uint64_t row = 0; row < height; ++row) {
        if (size - at < 4)
            return false;
        // A row that does not start as a coded one starts flat pixels for
        // the whole picture.
        if (d[at] != 2 || d[at + 1] != 2 || (d[at + 2] & 0x80))
            return size - at >= flat;
        if ((uint64_t(d[at + 2]) << 8 | d[at + 3]) != width)
            return false;
        at += 4;
        for (int channel = 0; channel < 4; ++channel)
            for (uint64_t x = 0; x < width;) {
                if (at >= size)
                    return false;
                const uint32_t count = d[at++];
                const uint64_t run = count > 128 ? count - 128 : count;
                const uint64_t stored = count > 128 ? 1 : count;
                if (run == 0 || run > width - x || size - at < stored)
                    return false;
                at += stored;
                x += run;
            }
    }
    return true;
}

// "#?RADIANCE" or "#?RGBE", lines up to an empty one, among them
// "FORMAT=32-bit_rle_rgbe", then "-Y height +X width" and the scanlines.
bool ReadHdrInfo(const uint8_t* d, size_t size, IMAGE_INFO& info)
{
    size_t at = 0;
    const std::string magic = HdrLine(d, size, at);
    if (std::strcmp(magic.c_str(), "#?RADIANCE") != 0 && std::strcmp(magic.c_str(), "#?RGBE") != 0)
        return false;
    bool rgbe = false;
    for (;;) {
        const std::string line = HdrLine(d, size, at);
        if (line.c_str()[0] == 0)
            break;
        rgbe = rgbe || std::strcmp(line.c_str(), "FORMAT=32-bit_rle_rgbe") == 0;
    }
    const std::string resolution = HdrLine(d, size, at);
    const char* text = resolution.c_str();
    if (!rgbe || std::strncmp(text, "-Y ", 3) != 0)
        return false;
    char* end = nullptr;
    const long height = std::strtol(text + 3, &end, 10);
    while (*end == ' ')
        ++end;
    if (std::strncmp(end, "+X ", 3) != 0)
        return false;
    const long width = std::strtol(end + 3, nullptr, 10);
    if (width <= 0 || height <= 0 || !SizeAcceptable(uint64_t(width), uint64_t(height)) ||
        !HdrDataComplete(d, size, at, uint64_t(width), uint64_t(height)))
        return false;
    info = IMAGE_INFO{};
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    info.file = IMAGE_FILE_KIND::HDR;
    info.format = IMAGE_PIXEL_FORMAT::X8R8G8B8;
    return true;
}

// Samples as stb_image gives them, three a pixel; a PPM of a largest value
// below 255 is brought up to the full range. HDR values come tone-mapped by
// stb_image (gamma 2.2; brighter than 1 is white).
bool DecodeStbRgb(const uint8_t* data, size_t size, const IMAGE_INFO& info, uint32_t maxValue, IMAGE& image)
{
    if (size > size_t(INT32_MAX))
        return false;
    int width = 0, height = 0, components = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &components, 3);
    if (!pixels)
        return false;
    if (uint32_t(width) != info.width || uint32_t(height) != info.height) {
        stbi_image_free(pixels);
        return false;
    }
    uint8_t scale[256];
    for (uint32_t v = 0; v < 256; ++v)
        scale[v] = uint8_t(std::min<uint32_t>((v * 255 + maxValue / 2) / maxValue, 255));
    image.info = info;
    image.argb.resize(size_t(width) * height);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        const stbi_uc* p = pixels + 3 * i;
        image.argb[i] = 0xFF000000u | (uint32_t(scale[p[0]]) << 16) | (uint32_t(scale[p[1]]) << 8) | scale[p[2]];
    }
    stbi_image_free(pixels);
    image.stored.clear();
    return true;
}

bool DecodePnm(const uint8_t* d, size_t size, IMAGE& image)
{
    IMAGE_INFO info;
    uint32_t maxValue = 255;
    return ReadPnmInfo(d, size, info, &maxValue) && DecodeStbRgb(d, size, info, maxValue, image);
}

bool DecodeHdr(const uint8_t* d, size_t size, IMAGE& image)
{
    IMAGE_INFO info;
    return ReadHdrInfo(d, size, info) && DecodeStbRgb(d, size, info, 255, image);
}

// ---- BMP and TGA writers ---------------------------------------------------------


void EncodeBmp(const uint32_t* argb, uint32_t width, uint32_t height, bool keepAlpha, std::vector<uint8_t>& out)
{
    uint32_t bytes = keepAlpha ? 4 : 3;
    uint32_t stride = (width * bytes + 3) & ~3u;
    uint32_t imageSize = stride * height;
    out.clear();
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, 54 + imageSize);
    PutLe32(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, width);
    PutLe32(out, height); // bottom-up
    PutLe16(out, 1);
    PutLe16(out, uint16_t(bytes * 8));
    PutLe32(out, 0);
    PutLe32(out, imageSize);
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (uint32_t y = height; y-- > 0;) {
        const uint32_t* in = argb + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(uint8_t(in[x]));
            out.push_back(uint8_t(in[x] >> 8));
            out.push_back(uint8_t(in[x] >> 16));
            if (keepAlpha)
                out.push_back(uint8_t(in[x] >> 24));
        }
        for (uint32_t pad = width * bytes; pad < stride; ++pad)
            out.push_back(0);
    }
}

void EncodeTga(const uint32_t* argb, uint32_t width, uint32_t height, bool keepAlpha, std::vector<uint8_t>& out)
{
    out.assign(18, 0);
    out[2] = 2; // uncompressed true colour
    out[12] = uint8_t(width);
    out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height);
    out[15] = uint8_t(height >> 8);
    out[16] = keepAlpha ? 32 : 24;
    out[17] = uint8_t((keepAlpha ? 8 : 0) | 0x20); // top-left origin
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        out.push_back(uint8_t(argb[i]));
        out.push_back(uint8_t(argb[i] >> 8));
        out.push_back(uint8_t(argb[i] >> 16));
        if (keepAlpha)
            out.push_back(uint8_t(argb[i] >> 24));
    }
}

} // namespace

bool IdentifyImageFile(const uint8_t* data, size_t size, IMAGE_FILE_KIND& kind)
{
    if (!data || size < 4)
        return false;
    if (data[0] == 'B' && data[1] == 'M')
        kind = IMAGE_FILE_KIND::BMP;
    else if (data[0] == 0xFF && data[1] == 0xD8)
        kind = IMAGE_FILE_KIND::JPG;
    else if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        kind = IMAGE_FILE_KIND::PNG;
    else if (std::memcmp(data, "DDS ", 4) == 0)
        kind = IMAGE_FILE_KIND::DDS;
    else if (data[0] == 'P' && (data[1] == 'F' || data[1] == 'f'))
        kind = IMAGE_FILE_KIND::PFM;
    else if (data[0] == 'P' && (data[1] == '5' || data[1] == '6') && IsPnmSpace(data[2]))
        kind = IMAGE_FILE_KIND::PPM;
    else if ((size >= 11 && std::memcmp(data, "#?RADIANCE\n", 11) == 0) ||
             (size >= 7 && std::memcmp(data, "#?RGBE\n", 7) == 0))
        kind = IMAGE_FILE_KIND::HDR;
    else if (LooksLikeTga(data, size))
        kind = IMAGE_FILE_KIND::TGA;
    else
        return false;
    return true;
}

bool ReadImageInfo(const uint8_t* data, size_t size, IMAGE_INFO& info)
{
    IMAGE_FILE_KIND kind;
    if (!IdentifyImageFile(data, size, kind))
        return false;
    switch (kind) {
    case IMAGE_FILE_KIND::BMP:
        return ReadBmpInfo(data, size, info);
    case IMAGE_FILE_KIND::TGA:
        return ReadTgaInfo(data, size, info);
    case IMAGE_FILE_KIND::PNG:
        return ReadPngInfo(data, size, info);
    case IMAGE_FILE_KIND::JPG:
        return DecodeJpeg(data, size, nullptr, info);
    case IMAGE_FILE_KIND::DDS:
        return ReadDdsInfo(data, size, info);
    case IMAGE_FILE_KIND::PFM:
        return ReadPfm(data, size, info, nullptr);
    case IMAGE_FILE_KIND::PPM:
        return ReadPnmInfo(data, size, info);
    case IMAGE_FILE_KIND::HDR:
        return ReadHdrInfo(data, size, info);
    default:
        return false;
    }
}

namespace {
std::atomic<uint64_t> g_DecodedTexels{0};

bool DecodeImageOfKind(IMAGE_FILE_KIND kind, const uint8_t* data, size_t size, IMAGE& image)
{
    IMAGE_INFO info;
    switch (kind) {
    case IMAGE_FILE_KIND::PNG:
        return DecodePng(data, size, image);
    case IMAGE_FILE_KIND::JPG:
        image.stored.clear();
        return DecodeJpeg(data, size, &image, info);
    case IMAGE_FILE_KIND::DDS:
        return DecodeDds(data, size, image);
    case IMAGE_FILE_KIND::BMP:
        return DecodeBmp(data, size, image);
    case IMAGE_FILE_KIND::TGA:
        return DecodeTga(data, size, image);
    case IMAGE_FILE_KIND::PFM:
        return ReadPfm(data, size, info, &image);
    case IMAGE_FILE_KIND::PPM:
        return DecodePnm(data, size, image);
    case IMAGE_FILE_KIND::HDR:
        return DecodeHdr(data, size, image);
    default:
        return false;
    }
}
} // namespace

bool DecodeImage(const uint8_t* data, size_t size, IMAGE& image)
{
    IMAGE_FILE_KIND kind;
    if (!IdentifyImageFile(data, size, kind))
        return false;
    const bool decoded = DecodeImageOfKind(kind, data, size, image);
    g_DecodedTexels.fetch_add(image.argb.size(), std::memory_order_relaxed);
    return decoded;
}

uint64_t GetDecodedImageTexels()
{
    return g_DecodedTexels.load(std::memory_order_relaxed);
}

bool EncodeImage(IMAGE_FILE_KIND kind, const uint32_t* argb, uint32_t width, uint32_t height, bool keepAlpha,
                 std::vector<uint8_t>& out, int jpegQuality)
{
    if (!argb || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    switch (kind) {
    case IMAGE_FILE_KIND::BMP:
    case IMAGE_FILE_KIND::DIB:
        EncodeBmp(argb, width, height, keepAlpha, out);
        return true;
    case IMAGE_FILE_KIND::TGA:
        EncodeTga(argb, width, height, keepAlpha, out);
        return true;
    case IMAGE_FILE_KIND::PNG:
        return EncodePng(argb, width, height, keepAlpha, out);
    case IMAGE_FILE_KIND::JPG:
        return EncodeJpeg(argb, width, height, jpegQuality, out);
    case IMAGE_FILE_KIND::DDS: {
        IMAGE_PIXEL_FORMAT format = keepAlpha ? IMAGE_PIXEL_FORMAT::A8R8G8B8 : IMAGE_PIXEL_FORMAT::X8R8G8B8;
        std::vector<IMAGE_LEVEL> levels(1);
        levels[0].width = width;
        levels[0].height = height;
        levels[0].bytes.resize(ImageLevelSize(format, width, height));
        ConvertFromArgb(format, argb, width, height, levels[0].bytes.data(), ImageRowPitch(format, width));
        return EncodeDds(format, levels, out);
    }
    default:
        return false;
    }
}

bool ImageFileKindFromExtension(const std::string& extension, IMAGE_FILE_KIND& kind)
{
    static const struct {
        const char* name;
        IMAGE_FILE_KIND kind;
    } table[] = {{"bmp", IMAGE_FILE_KIND::BMP}, {"dib", IMAGE_FILE_KIND::DIB}, {"jpg", IMAGE_FILE_KIND::JPG},
                 {"jpeg", IMAGE_FILE_KIND::JPG}, {"tga", IMAGE_FILE_KIND::TGA}, {"png", IMAGE_FILE_KIND::PNG},
                 {"dds", IMAGE_FILE_KIND::DDS}, {"ppm", IMAGE_FILE_KIND::PPM}, {"hdr", IMAGE_FILE_KIND::HDR},
                 {"pfm", IMAGE_FILE_KIND::PFM}};
    std::string ext = extension;
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    for (const auto& entry : table)
        if (strcasecmp(ext.c_str(), entry.name) == 0) {
            kind = entry.kind;
            return true;
        }
    return false;
}
