#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/image_codec.h"
#include "tests/platform/graphics/image_bytes_test_support.h"

namespace {

using BYTES = std::vector<uint8_t>;

// A BMP with a 40-byte header; `palette` holds blue, green, red, 0 per entry.
BYTES Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const BYTES& palette, const BYTES& pixels)
{
    BYTES b = {'B', 'M'};
    uint32_t offset = 54 + uint32_t(palette.size());
    Put32(b, offset + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, uint32_t(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, uint32_t(palette.size() / 4));
    Put32(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

BYTES Tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, const BYTES& data)
{
    BYTES t(18, 0);
    t[2] = type;
    t[12] = uint8_t(width);
    t[13] = uint8_t(width >> 8);
    t[14] = uint8_t(height);
    t[15] = uint8_t(height >> 8);
    t[16] = bits;
    t[17] = 0x20; // top-left origin
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

BYTES Text(const std::string& header, size_t zeros)
{
    BYTES b(header.begin(), header.end());
    b.resize(b.size() + zeros, 0);
    return b;
}

constexpr uint32_t RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu, WHITE = 0xFFFFFFFFu, BLACK = 0xFF000000u;

// Red, green, blue, white.
const BYTES PALETTE = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};

BYTES Jpeg(uint32_t width, uint32_t height)
{
    std::vector<uint32_t> texels(size_t(width) * height);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    BYTES file;
    EncodeImage(IMAGE_FILE_KIND::JPG, texels.data(), width, height, false, file);
    return file;
}

// Sets the picture size in a JPEG's start-of-frame header.
BYTES WithJpegSize(BYTES file, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            break;
        }
    return file;
}

uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Sets the picture size in a PNG's header chunk, keeping its check sum right.
BYTES WithPngSize(BYTES file, uint32_t width, uint32_t height)
{
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = uint8_t(width >> (24 - 8 * i));
        file[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    uint32_t crc = Crc32(file.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        file[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return file;
}

BYTES Png(uint32_t width, uint32_t height)
{
    std::vector<uint32_t> texels(size_t(width) * height, 0);
    BYTES file;
    EncodeImage(IMAGE_FILE_KIND::PNG, texels.data(), width, height, true, file);
    return file;
}

} // namespace

TEST(ImageHostile, ShortOrForeignFilesAreRefusedBeforeDecoding)
{
    BYTES bmp24 = Bmp(4, 4, 24, 0, {}, BYTES(4 * 12, 0x40));
    BYTES bmp8 = Bmp(4, 2, 8, 0, PALETTE, BYTES(8, 1));
    BYTES rle8 = Bmp(4, 2, 8, 1, PALETTE, {4, 0, 0, 0, 4, 1, 0, 0, 0, 1});
    BYTES tga = Tga(2, 3, 2, 24, BYTES(18, 0x80));
    BYTES tgaRle = Tga(10, 4, 1, 24, {0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    BYTES jpeg = Jpeg(32, 32);
    BYTES png = Png(2, 2);
    BYTES flat = Png(1024, 1024); // compresses about as far as deflate goes
    BYTES mapped = Tga(1, 2, 1, 8, {0, 1});
    mapped[1] = 1;
    mapped[5] = 2; // two entries of 24 bits: six bytes, of which the file holds two
    mapped[7] = 24;
    BYTES pgm16 = Text("P5\n2 2\n65535\n", 8);
    BYTES ppm16 = Text("P6\n2 2\n65535\n", 24);
    BYTES bigPgm16 = Text("P5\n2048 2048\n65535\n", 64);

    struct CASE {
        const char* name;
        BYTES file;
        bool infoReads; // the header alone is sound
    } cases[] = {
        // Headers claiming far more than the file holds: refused before any allocation.
        {"BMP 9472x5888 in 200 bytes", Bmp(9472, 5888, 24, 0, {}, BYTES(146, 7)), false},
        {"top-down BMP 9472x5888 in 200 bytes", Bmp(9472, -5888, 32, 0, {}, BYTES(146, 7)), false},
        {"RLE8 BMP 9472x5888 in 200 bytes", Bmp(9472, 5888, 8, 1, PALETTE, BYTES(130, 0)), false},
        {"RLE TGA 16384x4096 in 100 bytes", Tga(10, 16384, 4096, 32, BYTES(82, 0xFF)), false},
        {"JPEG header claiming 16384x4096", WithJpegSize(jpeg, 16384, 4096), false},
        {"PNG header claiming 16384x4096", WithPngSize(png, 16384, 4096), false},
        {"JPEG scan shorter than its header's picture", WithJpegSize(jpeg, 64, 64), true},
        // Cut short: no texel is made up.
        {"24-bit BMP one byte short", BYTES(bmp24.begin(), bmp24.end() - 1), false},
        {"8-bit BMP one byte short", BYTES(bmp8.begin(), bmp8.end() - 1), false},
        {"RLE8 BMP without its end", BYTES(rle8.begin(), rle8.end() - 6), true},
        {"RLE8 BMP literal run cut", Bmp(4, 1, 8, 1, PALETTE, {0, 4, 1, 2}), true},
        {"RLE8 BMP delta cut", Bmp(4, 1, 8, 1, PALETTE, {0, 2, 1}), true},
        {"TGA one byte short", BYTES(tga.begin(), tga.end() - 1), false},
        {"RLE TGA last packet short", BYTES(tgaRle.begin(), tgaRle.end() - 1), false},
        {"colour-mapped TGA palette past the end", mapped, false},
        {"JPEG without its end marker", BYTES(jpeg.begin(), jpeg.end() - 2), true},
        {"JPEG cut in its scan", BYTES(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() * 2 / 3)), true},
        // Malformed headers.
        {"BMP data offset past the end", [&] { BYTES b = bmp24; b[10] = 0xFF; b[11] = 0xFF; return b; }(), false},
        {"8-bit BMP without a palette", Bmp(4, 2, 8, 0, {}, BYTES(8, 1)), false},
        {"RLE4 BMP", Bmp(4, 2, 4, 2, PALETTE, {4, 0x11, 0, 1}), false},
        {"top-down RLE8 BMP", Bmp(4, -2, 8, 1, PALETTE, {0, 1}), false},
        {"BMP height of -2^31", Bmp(4, INT32_MIN, 24, 0, {}, BYTES(48, 0)), false},
        {"BMP of 0 planes", [&] { BYTES b = bmp24; b[26] = 0; return b; }(), false},
        {"TGA with interleaved rows", [&] { BYTES t = tga; t[17] |= 0x40; return t; }(), false},
        // Portable maps and Radiance pictures that claim more than they hold,
        // whose numbers overflow, or whose runs would never end.
        {"8-bit PGM one byte short", Text("P5\n2 2\n255\n", 3), false},
        {"PPM 16384x4096 in 100 bytes", Text("P6\n16384 4096\n255\n", 80), false},
        {"PPM of a 24-digit width", Text("P6\n123456789012345678901234 1\n255\n", 64), false},
        {"PPM of largest value 0", Text("P6\n1 1\n0\n", 3), false},
        {"HDR one byte short", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n", 15), false},
        {"HDR 16384x4096 in 100 bytes", Text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4096 +X 16384\n", 60), false},
        {"HDR without its format line", Text("#?RADIANCE\n\n-Y 2 +X 2\n", 16), false},
        {"HDR run of count 0", [] {
             BYTES b = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n", 0);
             b.insert(b.end(), {2, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
             return b;
         }(), false},
        {"HDR runs cut short", [] {
             BYTES b = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n", 0);
             b.insert(b.end(), {2, 2, 0, 8, 136, 1, 136, 2, 136, 3, 4, 7, 7});
             return b;
         }(), false},
        {"HDR run past the row's end", [] {
             BYTES b = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n", 0);
             b.insert(b.end(), {2, 2, 0, 8, 137, 1, 136, 2, 136, 3, 136, 4});
             return b;
         }(), false},
        // Kinds the layer does not read, whatever they are called.
        {"16-bit PGM 2x2", pgm16, false},
        {"16-bit PPM 2x2", ppm16, false},
        {"16-bit PGM 2048x2048", bigPgm16, false},
        {"GIF", Text("GIF89a\x02\x00\x02\x00", 16), false},
    };
    for (const CASE& c : cases) {
        IMAGE image;
        image.argb.assign(3, 0x12345678u);
        IMAGE_INFO info;
        EXPECT_EQ(ReadImageInfo(c.file.data(), c.file.size(), info), c.infoReads) << c.name;
        EXPECT_FALSE(DecodeImage(c.file.data(), c.file.size(), image)) << c.name;
    }
    // The sound originals of the cut files read.
    const BYTES* wholes[] = {&bmp24, &bmp8, &rle8, &tga, &tgaRle, &jpeg, &png, &flat};
    for (size_t i = 0; i < std::size(wholes); ++i) {
        IMAGE image;
        EXPECT_TRUE(DecodeImage(wholes[i]->data(), wholes[i]->size(), image)) << i;
    }
}

TEST(ImageHostile, SignatureChoosesTheReaderAndTgaComesLast)
{
    IMAGE_FILE_KIND kind;
    BYTES tga = Tga(2, 2, 2, 32, BYTES(16, 0xFF));
    ASSERT_TRUE(IdentifyImageFile(tga.data(), tga.size(), kind));
    EXPECT_EQ(kind, IMAGE_FILE_KIND::TGA);
    // A TGA header whose first bytes spell another signature is that kind.
    BYTES bm = tga;
    bm[0] = 'B';
    bm[1] = 'M';
    ASSERT_TRUE(IdentifyImageFile(bm.data(), bm.size(), kind));
    EXPECT_EQ(kind, IMAGE_FILE_KIND::BMP);
    struct CASE {
        size_t at;
        uint8_t value;
    } implausible[] = {{1, 2}, {2, 4}, {2, 1}, {16, 12}, {12, 0}, {14, 0}, {17, 0x80}};
    for (const CASE& c : implausible) {
        BYTES t = tga;
        t[c.at] = c.value;
        EXPECT_FALSE(IdentifyImageFile(t.data(), t.size(), kind)) << c.at;
    }
    const uint8_t pgm[] = {'P', '5', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 0};
    ASSERT_TRUE(IdentifyImageFile(pgm, sizeof(pgm), kind));
    EXPECT_EQ(kind, IMAGE_FILE_KIND::PPM);
}

TEST(ImageHostile, ReadsTopDownAndPalettedBmps)
{
    struct CASE {
        const char* name;
        BYTES file;
        std::vector<uint32_t> texels; // rows top to bottom
    } cases[] = {
        {"top-down 24-bit", Bmp(2, -2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
         {RED, GREEN, BLUE, WHITE}},
        {"top-down 32-bit", Bmp(1, -2, 32, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0}), {RED, BLUE}},
        {"top-down 8-bit", Bmp(3, -2, 8, 0, PALETTE, {0, 1, 2, 0, 3, 3, 0, 0, 0, 0}),
         {RED, GREEN, BLUE, WHITE, WHITE, RED}},
        {"bottom-up 8-bit", Bmp(3, 2, 8, 0, PALETTE, {0, 1, 2, 0, 3, 3, 0, 0, 0, 0}),
         {WHITE, WHITE, RED, RED, GREEN, BLUE}},
        // Index 9 lies beyond the four stored entries.
        {"4-bit, odd width", Bmp(3, 1, 4, 0, PALETTE, {0x12, 0x90, 0, 0}), {GREEN, BLUE, BLACK}},
        {"1-bit, leftmost in the high bit", Bmp(10, 1, 1, 0, PALETTE, {0xA0, 0x40, 0, 0}),
         {GREEN, RED, GREEN, RED, RED, RED, RED, RED, RED, GREEN}},
    };
    for (const CASE& c : cases) {
        IMAGE image;
        ASSERT_TRUE(DecodeImage(c.file.data(), c.file.size(), image)) << c.name;
        EXPECT_EQ(image.argb, c.texels) << c.name;
        EXPECT_EQ(size_t(image.info.width) * image.info.height, c.texels.size()) << c.name;
    }
}

TEST(ImageHostile, ReadsRunLengthBmps)
{
    // As an ordinary tool writes a 5 x 3 picture: every row runs on through
    // its padding to 8 pixels, rows end with 0 0 and the picture with 0 1.
    BYTES tool = Bmp(5, 3, 8, 1, PALETTE,
                     {4, 0, 1, 1, 3, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 2, 6, 0, 0, 0, 0, 1});
    IMAGE image;
    ASSERT_TRUE(DecodeImage(tool.data(), tool.size(), image));
    EXPECT_EQ(image.info.format, IMAGE_PIXEL_FORMAT::X8R8G8B8);
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{RED, BLUE, RED, RED, RED, RED, RED, RED, RED, RED, RED, RED, RED,
                                                 RED, GREEN}));

    // Every escape: an odd literal run (padded), an end of row, a delta that
    // skips a pixel and a row, and an early end; skipped pixels keep entry 0.
    BYTES escapes = Bmp(4, 3, 8, 1, PALETTE, {0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1});
    ASSERT_TRUE(DecodeImage(escapes.data(), escapes.size(), image));
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{RED, BLUE, BLUE, RED, RED, RED, RED, RED, GREEN, BLUE, WHITE, RED}));

    // Runs and deltas that leave the picture write nothing outside it.
    BYTES wild = Bmp(2, 1, 8, 1, PALETTE, {255, 3, 0, 2, 200, 200, 9, 2, 0, 3, 1, 1, 1, 0, 0, 0, 0, 1});
    ASSERT_TRUE(DecodeImage(wild.data(), wild.size(), image));
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{WHITE, WHITE}));

    // A stream may stop once every row has ended.
    BYTES noEnd = Bmp(2, 1, 8, 1, PALETTE, {2, 2, 0, 0});
    ASSERT_TRUE(DecodeImage(noEnd.data(), noEnd.size(), image));
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{BLUE, BLUE}));
}

// Arithmetic coding cannot be bounded by the file's size, and the JPEG files
// the system reads are Huffman-coded: a sound arithmetic-coded file (made by
// an ordinary encoder) is refused from its header.
TEST(ImageHostile, ArithmeticCodedJpegIsRefused)
{
    std::ifstream stream(VARNEL_SOURCE_DIR "/fuzz/corpus/image_codecs/jpeg_arithmetic.jpg", std::ios::binary);
    BYTES file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 100u);
    IMAGE image;
    IMAGE_INFO info;
    EXPECT_FALSE(ReadImageInfo(file.data(), file.size(), info));
    EXPECT_FALSE(DecodeImage(file.data(), file.size(), image));
}
