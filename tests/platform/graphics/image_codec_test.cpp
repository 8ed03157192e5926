/*
 * Checks the conversion between 32-bit texels (alpha in the top byte, then red, green and blue)
 * and the packed and block-coded formats, and then the image file readers and writers built round
 * them. Pictures come from small formulas or from bytes written by hand, go through the codec, and
 * are compared as texels listed from the top row down. Lossless paths must match exactly, while
 * block coding and JPEG are allowed a set distance per channel. The last tests feed in damaged
 * files and check that a decode which still succeeds returns as many texels as its header info
 * calls for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/image_codec.h"
#include "platform/graphics/image_format.h"
#include "tests/platform/graphics/image_bytes_test_support.h"

namespace {

// The worst channel decides, not the sum: 0xFF102030 against 0xFF0F2433 differs by 1, 4 and 3 in
// colour, so the result is 4. Alpha counts as well, so a caller that wants colour alone must first
// set both alphas alike.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// Red depends on x, green on y and blue on both, so swapped channels or flipped rows show up as
// wrong texels. The masks let the values wrap in larger pictures: at x = 7 red is 280 & 0xFF = 24.
std::vector<uint32_t> Gradient(uint32_t width, uint32_t height, bool alpha)
{
    std::vector<uint32_t> texels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Alpha climbs from 0 at the left edge to 255 at the right; for width 7, x = 3 gives 3
            // * 255 / 6 = 127. The lower bound of 1 keeps a picture one texel wide from dividing
            // by zero.
            uint32_t a = alpha ? (x * 255 / std::max(1u, width - 1)) : 255;
            texels[y * width + x] = (a << 24) | ((x * 40 & 0xFF) << 16) | ((y * 60 & 0xFF) << 8) | ((x + y) * 20 & 0xFF);
        }
    return texels;
}

} // namespace

TEST(ImageFormat, TexelsPackAndUnpack)
{
    // Each `in` is packed and unpacked again, and `out` shows what the format loses. Formats
    // without alpha come back opaque, one-bit alpha splits between 0x7F and 0x80, and A8 keeps no
    // colour, so it returns black. The 4-bit case uses 0x88 because equal nibbles survive: it is
    // cut to 8 and widened to 0x88 again.
    struct CASE {
        IMAGE_PIXEL_FORMAT format;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {IMAGE_PIXEL_FORMAT::A8R8G8B8, 0x80123456, 0x80123456},
        {IMAGE_PIXEL_FORMAT::X8R8G8B8, 0x00123456, 0xFF123456},
        {IMAGE_PIXEL_FORMAT::R8G8B8, 0x80123456, 0xFF123456},
        {IMAGE_PIXEL_FORMAT::R5G6B5, 0xFFFF0000, 0xFFFF0000},
        {IMAGE_PIXEL_FORMAT::R5G6B5, 0xFF00FF00, 0xFF00FF00},
        {IMAGE_PIXEL_FORMAT::A1R5G5B5, 0x7F0000FF, 0x000000FF},
        {IMAGE_PIXEL_FORMAT::A1R5G5B5, 0x80FFFFFF, 0xFFFFFFFF},
        {IMAGE_PIXEL_FORMAT::X1R5G5B5, 0x00FFFFFF, 0xFFFFFFFF},
        {IMAGE_PIXEL_FORMAT::A4R4G4B4, 0x88FF0000, 0x88FF0000},
        {IMAGE_PIXEL_FORMAT::L8, 0xFFFFFFFF, 0xFFFFFFFF},
        {IMAGE_PIXEL_FORMAT::A8, 0x7F123456, 0x7F000000},
        {IMAGE_PIXEL_FORMAT::A8L8, 0x40000000, 0x40000000},
        {IMAGE_PIXEL_FORMAT::A8B8G8R8, 0x11223344, 0x11223344},
    };
    for (const CASE& c : cases) {
        // Four bytes hold the widest format in the table; narrower ones use only the first bytes.
        uint8_t texel[4] = {};
        PackTexel(c.format, c.in, texel);
        EXPECT_EQ(UnpackTexel(c.format, texel), c.out) << int(c.format);
    }
    // A round trip alone would not notice a wrong byte order, since packing and unpacking could
    // share the mistake, so the stored bytes are checked too.
    uint8_t rgb[3];
    PackTexel(IMAGE_PIXEL_FORMAT::R8G8B8, 0xFF010203, rgb);
    EXPECT_EQ(rgb[0], 3); // stored blue, green, red
    EXPECT_EQ(rgb[2], 1);
}

// A whole level converts texel for texel as PackTexel packs each one, and
// the bytes past each row's end in a wider pitch are left as they were.
TEST(ImageFormat, LevelsConvertAsTexelsPack)
{
    const uint32_t width = 5, height = 3;
    std::vector<uint32_t> source(width * height);
    // The product wraps at 32 bits and the shift moves the low three bits of i to the top, which
    // spreads the alpha values. For i = 1 this is 0x02468ACE ^ 0x20000000 = 0x22468ACE.
    for (uint32_t i = 0; i < source.size(); ++i)
        source[i] = 0x01234567u * (i + 1) ^ (i << 29);
    for (IMAGE_PIXEL_FORMAT format :
         {IMAGE_PIXEL_FORMAT::A8R8G8B8, IMAGE_PIXEL_FORMAT::X8R8G8B8, IMAGE_PIXEL_FORMAT::A8B8G8R8,
          IMAGE_PIXEL_FORMAT::R8G8B8, IMAGE_PIXEL_FORMAT::R5G6B5, IMAGE_PIXEL_FORMAT::A1R5G5B5,
          IMAGE_PIXEL_FORMAT::A4R4G4B4, IMAGE_PIXEL_FORMAT::L8, IMAGE_PIXEL_FORMAT::A8L8}) {
        // Three spare bytes make the pitch differ from the packed row size: R8G8B8 has 15 bytes of
        // texels in a pitch of 18, and a four-byte format has 20 in 23, so its second row starts
        // at an odd offset.
        const size_t bytes = ImageBytesPerTexel(format), pitch = width * bytes + 3;
        // Both buffers start with the same filler and the reference loop writes only texels, so
        // the single comparison below covers the texels and the padding together.
        std::vector<uint8_t> level(pitch * height, 0xAB), expected(pitch * height, 0xAB);
        ASSERT_TRUE(ConvertFromArgb(format, source.data(), width, height, level.data(), pitch));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                PackTexel(format, source[y * width + x], expected.data() + y * pitch + x * bytes);
        EXPECT_EQ(level, expected) << int(format);
    }
}

TEST(ImageFormat, SizesOfLevels)
{
    // Block formats round each side up to whole 4 x 4 blocks: 5 x 5 takes 2 x 2 blocks of 8 bytes,
    // and a single texel still takes a full 16-byte block. The 24-bit level is 3 * 2 * 3 = 18
    // bytes, with no row padding.
    EXPECT_EQ(ImageLevelSize(IMAGE_PIXEL_FORMAT::DXT1, 5, 5), 4u * 8);
    EXPECT_EQ(ImageLevelSize(IMAGE_PIXEL_FORMAT::DXT5, 1, 1), 16u);
    EXPECT_EQ(ImageLevelSize(IMAGE_PIXEL_FORMAT::R8G8B8, 3, 2), 18u);
    // The longer side sets the count: 256 halves down to 1 in nine levels, while the side of 4
    // stays at 1 once it gets there.
    EXPECT_EQ(ImageFullMipCount(256, 4), 9u);
    EXPECT_EQ(ImageFullMipCount(1, 1), 1u);
}

TEST(ImageFormat, DxtBlocksKeepColourAndAlpha)
{
    // Colours along one line per block, as block coding assumes.
    std::vector<uint32_t> source(64);
    for (uint32_t i = 0; i < 64; ++i) {
        // Neither value needs a mask: v reaches at most 7 * 30 + 7 * 3 = 231 and a at most 7 * 36
        // = 252. Red and green rise together while blue falls by the same amount, which keeps the
        // colours on one line.
        uint32_t v = (i % 8) * 30 + (i / 8) * 3, a = (i % 8) * 36;
        source[i] = (a << 24) | (v << 16) | (v << 8) | (255 - v);
    }
    for (IMAGE_PIXEL_FORMAT format : {IMAGE_PIXEL_FORMAT::DXT1, IMAGE_PIXEL_FORMAT::DXT3, IMAGE_PIXEL_FORMAT::DXT5}) {
        // An 8 x 8 picture is four blocks: 32 bytes for DXT1, 64 for DXT3 and DXT5. The pitch
        // passed along with it is that of a row of blocks, not of texels.
        std::vector<uint8_t> blocks(ImageLevelSize(format, 8, 8));
        ASSERT_TRUE(ConvertFromArgb(format, source.data(), 8, 8, blocks.data(), ImageRowPitch(format, 8)));
        std::vector<uint32_t> back(64);
        ASSERT_TRUE(ConvertToArgb(format, blocks.data(), ImageRowPitch(format, 8), 8, 8, back.data()));
        for (size_t i = 0; i < 64; ++i) {
            // Forcing both alphas to 255 leaves only the colour difference, so that alpha can be
            // judged by its own rule.
            int colourError = ChannelDistance(back[i] | 0xFF000000u, source[i] | 0xFF000000u);
            if (format == IMAGE_PIXEL_FORMAT::DXT1) {
                // Cut-out alpha: below half is transparent black.
                bool transparent = (source[i] >> 24) < 128;
                // Alpha is 0, 36, 72 and 108 in columns 0 to 3 and at least 144 from column 4 on,
                // so each block here is wholly transparent or wholly opaque.
                EXPECT_EQ(back[i] >> 24, transparent ? 0u : 255u) << i;
                // A cut-out texel comes back as black whatever its source colour was, so its
                // colour is not compared.
                if (!transparent)
                {
                    EXPECT_LE(colourError, 48) << i;
                }
            } else {
                EXPECT_LE(colourError, 48) << i;
                // DXT3 stores alpha in 4 bits, and neighbouring values lie 17 apart once widened
                // to 8. DXT5 interpolates between two stored ends; here a block spans 108, and the
                // limit of 20 leaves room for that rounding.
                EXPECT_LE(std::abs(int(back[i] >> 24) - int(source[i] >> 24)), format == IMAGE_PIXEL_FORMAT::DXT3 ? 17 : 20);
            }
        }
    }
}

TEST(ImageFormat, BoxFilterAveragesAndResampleStretches)
{
    uint32_t texels[4] = {0xFF000000, 0xFF0000FF, 0x00FF0000, 0xFFFFFFFF};
    std::vector<uint32_t> down = BoxFilterDown(texels, 2, 2);
    ASSERT_EQ(down.size(), 1u);
    // Each channel is averaged by itself and rounded to nearest: alpha 765 / 4 = 191.25 gives
    // 0xBF, red and blue 510 / 4 = 127.5 give 0x80, green 255 / 4 = 63.75 gives 0x40. Colour is
    // not weighted by alpha: the red of the fully transparent texel counts in full.
    EXPECT_EQ(down[0], 0xBF804080u);
    // A side of 1 stays at 1, so a 4 x 1 line halves only in width.
    std::vector<uint32_t> line = BoxFilterDown(texels, 4, 1);
    EXPECT_EQ(line.size(), 2u);
    std::vector<uint32_t> big = ResampleArgb(texels, 2, 2, 4, 4, false);
    // The first and last of the sixteen texels must equal the source corners exactly, so
    // stretching may not blend anything into them.
    EXPECT_EQ(big[0], texels[0]);
    EXPECT_EQ(big[15], texels[3]);
}

TEST(ImageCodec, WritersRoundTripEveryFileKind)
{
    // Odd sizes bring row padding into play: a 24-bit BMP row of 7 texels is 21 bytes and is
    // padded to 24.
    std::vector<uint32_t> opaque = Gradient(7, 5, false), translucent = Gradient(7, 5, true);
    // `alpha` picks the source and is also handed to the writer; `format` is what the reader must
    // report for the resulting file. TGA, for instance, comes back as 24-bit without alpha and as
    // 32-bit with it. Only JPEG has a tolerance, being lossy.
    struct CASE {
        IMAGE_FILE_KIND kind;
        bool alpha;
        int tolerance;
        IMAGE_PIXEL_FORMAT format;
    } cases[] = {
        {IMAGE_FILE_KIND::BMP, false, 0, IMAGE_PIXEL_FORMAT::R8G8B8},
        {IMAGE_FILE_KIND::TGA, false, 0, IMAGE_PIXEL_FORMAT::R8G8B8},
        {IMAGE_FILE_KIND::TGA, true, 0, IMAGE_PIXEL_FORMAT::A8R8G8B8},
        {IMAGE_FILE_KIND::PNG, false, 0, IMAGE_PIXEL_FORMAT::X8R8G8B8},
        {IMAGE_FILE_KIND::PNG, true, 0, IMAGE_PIXEL_FORMAT::A8R8G8B8},
        {IMAGE_FILE_KIND::DDS, true, 0, IMAGE_PIXEL_FORMAT::A8R8G8B8},
        {IMAGE_FILE_KIND::DDS, false, 0, IMAGE_PIXEL_FORMAT::X8R8G8B8},
        {IMAGE_FILE_KIND::JPG, false, 40, IMAGE_PIXEL_FORMAT::X8R8G8B8},
    };
    for (const CASE& c : cases) {
        const std::vector<uint32_t>& source = c.alpha ? translucent : opaque;
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeImage(c.kind, source.data(), 7, 5, c.alpha, file)) << int(c.kind);
        IMAGE_INFO info;
        ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), info)) << int(c.kind);
        EXPECT_EQ(info.width, 7u);
        EXPECT_EQ(info.height, 5u);
        EXPECT_EQ(info.file, c.kind);
        EXPECT_EQ(info.format, c.format) << int(c.kind);
        IMAGE image;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), image)) << int(c.kind);
        // The sizes must agree before the loop indexes both vectors by the same i.
        ASSERT_EQ(image.argb.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i)
            ASSERT_LE(ChannelDistance(image.argb[i], source[i]), c.tolerance) << int(c.kind) << " texel " << i;
    }
}

TEST(ImageCodec, DdsKeepsStoredLevelsAndBlocks)
{
    std::vector<uint32_t> source = Gradient(8, 4, true);
    std::vector<IMAGE_LEVEL> levels;
    std::vector<uint32_t> level = source;
    uint32_t w = 8, h = 4;
    // Four levels are built: 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The first takes two DXT5 blocks and
    // the others one each, although they hold fewer texels than a block.
    for (uint32_t i = 0; i < ImageFullMipCount(8, 4); ++i) {
        IMAGE_LEVEL out;
        out.width = w;
        out.height = h;
        out.bytes.resize(ImageLevelSize(IMAGE_PIXEL_FORMAT::DXT5, w, h));
        ConvertFromArgb(IMAGE_PIXEL_FORMAT::DXT5, level.data(), w, h, out.bytes.data(), ImageRowPitch(IMAGE_PIXEL_FORMAT::DXT5, w));
        levels.push_back(out);
        // The next level must be filtered before w and h are halved, because the filter needs the
        // size of its input. It works from the plain texels, not from decoded blocks, so coding
        // losses do not add up from level to level.
        level = BoxFilterDown(level.data(), w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeDds(IMAGE_PIXEL_FORMAT::DXT5, levels, file));
    IMAGE image;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), image));
    EXPECT_EQ(image.info.format, IMAGE_PIXEL_FORMAT::DXT5);
    EXPECT_EQ(image.info.mipLevels, 4u);
    ASSERT_EQ(image.stored.size(), 4u);
    // Equal bytes show that the stored blocks are passed through as they are; decoding and coding
    // them again could change them.
    EXPECT_EQ(image.stored[0].bytes, levels[0].bytes);
    EXPECT_EQ(image.stored[3].width, 1u);

    // Cut short inside the last level: refused.
    file.resize(file.size() - 1);
    EXPECT_FALSE(DecodeImage(file.data(), file.size(), image));
}

TEST(ImageCodec, ReadsHandMadeBmpAndRleTga)
{
    // A 2 x 2 24-bit bottom-up BMP: rows padded to 4 bytes.
    std::vector<uint8_t> bmp = {'B', 'M'};
    // The file size is 14 + 40 bytes of headers and two rows of 8 bytes. The value 54 appears
    // again below as the offset of the pixels.
    Put32(bmp, 54 + 16);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, 2);
    Put32(bmp, 2);
    Put16(bmp, 1);
    Put16(bmp, 24);
    // Six zero fields complete the 40-byte header: compression (0 is uncompressed), image size,
    // two resolutions and two colour counts.
    for (int i = 0; i < 6; ++i)
        Put32(bmp, 0);
    const uint8_t pixels[] = {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red, green */
                              255, 0, 0, 255, 255, 255, 0, 0 /* top: blue, white */};
    bmp.insert(bmp.end(), pixels, pixels + sizeof(pixels));
    IMAGE image;
    ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), image));
    EXPECT_EQ(image.info.format, IMAGE_PIXEL_FORMAT::R8G8B8);
    // The expected texels start with the top row, which the file stores last, and the two padding
    // bytes after each row must not turn up as texels.
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}));

    // A 3 x 1 32-bit RLE TGA: a run of two red texels then one raw translucent blue.
    std::vector<uint8_t> tga(18, 0);
    // Type 10 is run-length coded true colour. The size fields are 16 bits with the low byte
    // first, so values this small need only bytes 12 and 14.
    tga[2] = 10;
    tga[12] = 3;
    tga[14] = 1;
    tga[16] = 32;
    tga[17] = 0x28; // top-left origin, 8 alpha bits
    // The high bit of a packet's first byte marks a run and the low seven bits hold the count less
    // one: 0x81 repeats one texel twice, 0x00 is followed by one literal texel. Texels are stored
    // blue, green, red, alpha, so 255, 0, 0, 0x80 reads as 0x800000FF.
    const uint8_t packets[] = {0x81, 0, 0, 255, 255, 0x00, 255, 0, 0, 0x80};
    tga.insert(tga.end(), packets, packets + sizeof(packets));
    IMAGE_INFO info;
    ASSERT_TRUE(ReadImageInfo(tga.data(), tga.size(), info));
    EXPECT_EQ(info.file, IMAGE_FILE_KIND::TGA);
    EXPECT_EQ(info.format, IMAGE_PIXEL_FORMAT::A8R8G8B8);
    ASSERT_TRUE(DecodeImage(tga.data(), tga.size(), image));
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0x800000FF}));
}

TEST(ImageCodec, ReadsFloatMapsBottomUp)
{
    // 1 x 2 colour map, little-endian: the bottom row (stored first) is red, the top one over-bright blue.
    std::string header = "PF\n1 2\n-1.0\n";
    // The negative scale in the header is what marks the floats as little-endian.
    std::vector<uint8_t> pfm(header.begin(), header.end());
    // Three floats per texel in the order red, green, blue. They are scaled linearly, so 0.5
    // becomes 0x80, and 7.0 is clamped to 0xFF.
    const float values[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 7.0f};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
    pfm.insert(pfm.end(), bytes, bytes + sizeof(values));
    IMAGE image;
    ASSERT_TRUE(DecodeImage(pfm.data(), pfm.size(), image));
    EXPECT_EQ(image.info.file, IMAGE_FILE_KIND::PFM);
    EXPECT_EQ(image.argb, (std::vector<uint32_t>{0xFF0080FFu, 0xFFFF0000u}));
    pfm.pop_back(); // one byte short of the last float
    EXPECT_FALSE(DecodeImage(pfm.data(), pfm.size(), image));
}

// Binary PPM and PGM of 8 bits (a largest value below 255 brought up to the
// full range) and Radiance pictures, flat and run-coded, tone-mapped as
// stb_image does (gamma 2.2): 1.0 is 255, 0.5 is 186, 0.25 is 136.
TEST(ImageCodec, ReadsPortableMapsAndRadiancePictures)
{
    // Joins a text header and binary data; the header goes in without a terminating zero, which
    // would shift the data by one byte.
    auto file = [](const std::string& header, std::vector<uint8_t> data) {
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    };
    // One row of eight texels of (1.0, 0.5, 0): each channel a single run.
    std::vector<uint8_t> runs = {2, 2, 0, 8, 136, 128, 136, 64, 136, 0, 136, 129};
    // In the run-coded row, 2, 2, 0, 8 marks the coding and the width, and a count of 136 means
    // 136 - 128 = 8 repeats. The shared exponent 129 scales by 2 / 256, so 128 is 1.0 and 64 is
    // 0.5. In the flat picture exponent 128 scales by 1 / 256, which makes 64 and 128 into 0.25
    // and 0.5, or 0x88 and 0xBA. In the PGM, 5 of 15 becomes 5 * 255 / 15 = 85 = 0x55.
    struct CASE {
        const char* name;
        std::vector<uint8_t> bytes;
        IMAGE_FILE_KIND kind;
        uint32_t width, height;
        std::vector<uint32_t> argb;
    } cases[] = {
        {"PPM with a comment", file("P6\n# by hand\n2 1\n255\n", {255, 0, 0, 0, 128, 255}), IMAGE_FILE_KIND::PPM, 2, 1,
         {0xFFFF0000u, 0xFF0080FFu}},
        {"PGM of largest value 15", file("P5 2 1 15\n", {15, 5}), IMAGE_FILE_KIND::PPM, 2, 1,
         {0xFFFFFFFFu, 0xFF555555u}},
        {"flat HDR",
         file("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 1 +X 2\n", {128, 0, 0, 129, 64, 128, 0, 128}),
         IMAGE_FILE_KIND::HDR, 2, 1, {0xFFFF0000u, 0xFF88BA00u}},
        {"run-coded HDR", file("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n", [&] {
             // Each row carries its own four-byte marker, so the second row repeats the whole
             // sequence and not just the runs.
             std::vector<uint8_t> rows = runs;
             rows.insert(rows.end(), runs.begin(), runs.end());
             return rows;
         }()),
         IMAGE_FILE_KIND::HDR, 8, 2, std::vector<uint32_t>(16, 0xFFFFBA00u)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        IMAGE_FILE_KIND kind;
        // Identifying, reading the info and decoding are separate entry points, and all three must
        // agree on the same bytes.
        ASSERT_TRUE(IdentifyImageFile(c.bytes.data(), c.bytes.size(), kind));
        EXPECT_EQ(kind, c.kind);
        IMAGE_INFO info;
        ASSERT_TRUE(ReadImageInfo(c.bytes.data(), c.bytes.size(), info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        IMAGE image;
        ASSERT_TRUE(DecodeImage(c.bytes.data(), c.bytes.size(), image));
        EXPECT_EQ(image.info.file, c.kind);
        EXPECT_EQ(image.argb, c.argb);
    }
}

TEST(ImageCodec, MalformedFilesAreRefused)
{
    std::vector<uint32_t> source = Gradient(16, 16, true);
    for (IMAGE_FILE_KIND kind : {IMAGE_FILE_KIND::BMP, IMAGE_FILE_KIND::TGA, IMAGE_FILE_KIND::PNG, IMAGE_FILE_KIND::JPG,
                                 IMAGE_FILE_KIND::DDS}) {
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeImage(kind, source.data(), 16, 16, true, file));
        // Every truncation, and a few corrupted headers, must be handled without harm.
        for (size_t cut = 0; cut < file.size(); cut += std::max<size_t>(1, file.size() / 97)) {
            IMAGE image;
            IMAGE_INFO info;
            DecodeImage(file.data(), cut, image);
            ReadImageInfo(file.data(), cut, info);
        }
        for (size_t at = 0; at < std::min<size_t>(file.size(), 64); ++at) {
            std::vector<uint8_t> broken = file;
            // The exclusive or flips four bits, so the byte is sure to change whatever it held. A
            // fresh copy each time keeps the damage to one byte.
            broken[at] ^= 0xA5;
            IMAGE image;
            if (DecodeImage(broken.data(), broken.size(), image))
            {
                // Damage may leave a readable file, for example when it hits a texel. The texel
                // count must then still follow from the reported size: a depth of 0 counts as one
                // slice, and a cube has six faces. Widening the width first keeps the product from
                // wrapping at 32 bits.
                EXPECT_EQ(image.argb.size(), size_t(image.info.width) * image.info.height * std::max(1u, image.info.depth) *
                                                 (image.info.resource == IMAGE_RESOURCE_KIND::CUBE ? 6 : 1));
            }
        }
    }
    // Huge sizes claimed by a header are refused before anything is allocated.
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::PNG, source.data(), 16, 16, false, png));
    // Byte 16 follows the 8-byte signature, the chunk length and the chunk type, and is the top
    // byte of the big-endian width: 16 becomes 0x7F000010.
    png[16] = 0x7F;
    IMAGE image;
    EXPECT_FALSE(DecodeImage(png.data(), png.size(), image));
    EXPECT_FALSE(DecodeImage(nullptr, 0, image));
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(DecodeImage(junk, sizeof(junk), image));
}

TEST(ImageCodec, ExtensionsNameFileKinds)
{
    IMAGE_FILE_KIND kind;
    // Case and a leading dot make no difference. `kind` has no starting value, so the success of
    // each call is asserted before it is read.
    ASSERT_TRUE(ImageFileKindFromExtension("JPG", kind));
    EXPECT_EQ(kind, IMAGE_FILE_KIND::JPG);
    ASSERT_TRUE(ImageFileKindFromExtension(".dds", kind));
    EXPECT_EQ(kind, IMAGE_FILE_KIND::DDS);
    EXPECT_FALSE(ImageFileKindFromExtension("gif", kind));
}
