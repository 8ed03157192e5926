/*
 * Checks pixel conversion on plain byte buffers, with no display or surface involved.
 * ConvertPixels takes the format codes, CopyImageRect takes bit counts (15, 16, 24 or 32), and
 * both take a rectangle and a pitch for either side and answer false when the rectangles differ in
 * size. Destinations are filled with a marker value first, so a byte that a conversion should
 * leave alone can be told from one it wrote. The last test covers the helpers beneath: state word
 * to depth code, depth code to pixel size, and unpacking of 16-bit words.
 */
#include "image/pixel_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
// One pixel from a buffer of the source format into a four-byte buffer
// (prefilled with 0xEE) of the destination format.
std::array<uint8_t, 4> ConvertOne(std::vector<uint8_t> source, int32_t from, int32_t to, bool forceOpaque)
{
    std::array<uint8_t, 4> out;
    // A format narrower than four bytes leaves the rest of the array at this value, so the
    // expected arrays can also state how many bytes were written.
    out.fill(0xEE);
    const RECT one{0, 0, 1, 1};
    // EXPECT, since gtest's ASSERT macros need a function returning void. After a refusal the
    // array still comes back holding the marker bytes.
    EXPECT_TRUE(ConvertPixels(source.data(), 4, one, from, out.data(), 4, one, to, forceOpaque));
    return out;
}
} // namespace

TEST(PIXEL_FORMAT, ConvertPixelsEdgeCases)
{
    // The expected array has four bytes whatever the destination format; those past its pixel size
    // are given as 0xEE.
    struct CASE
    {
        const char* name;
        std::vector<uint8_t> source;
        int32_t from, to;
        bool forceOpaque;
        std::array<uint8_t, 4> expected;
    };
    // Sixteen-bit pixels are listed low byte first. In "4-4-4 to 32" the bytes 0x21, 0x03 form the
    // word 0x0321: blue 1, green 2, red 3, each moved to the high nibble as 0x10, 0x20, 0x30. In
    // "packing truncates" green 0x03 loses its low two bits and becomes 0, so 31 << 11 | 0 | 31
    // gives 0xF81F.
    const CASE cases[] = {
        // Plain unpacking: a full 5-bit field reads 248, a full 6-bit one 252.
        {"white 5-6-5 to 32", {0xFF, 0xFF}, PIXEL_FORMAT_565, PIXEL_FORMAT_32, false, {248, 252, 248, 255}},
        {"the same by Direct3D numbers", {0xFF, 0xFF}, PIXEL_FORMAT_D3D_R5G6B5, PIXEL_FORMAT_D3D_X8R8G8B8, false,
         {248, 252, 248, 255}},
        {"5-5-5 ignores bit 15", {0x1F, 0x80}, PIXEL_FORMAT_555, PIXEL_FORMAT_8888, false, {248, 0, 0, 255}},
        {"1-5-5-5 alpha bit", {0x00, 0x80}, PIXEL_FORMAT_1555, PIXEL_FORMAT_8888, false, {0, 0, 0, 255}},
        {"alpha 127 clears bit 15", {0, 0, 0, 127}, PIXEL_FORMAT_8888, PIXEL_FORMAT_1555, false, {0, 0, 0xEE, 0xEE}},
        {"alpha 128 sets bit 15", {0, 0, 0, 128}, PIXEL_FORMAT_8888, PIXEL_FORMAT_1555, false, {0, 0x80, 0xEE, 0xEE}},
        {"4-4-4-4 alpha only", {0x00, 0xF0}, PIXEL_FORMAT_D3D_A4R4G4B4, PIXEL_FORMAT_8888, false, {0, 0, 0, 240}},
        {"4-4-4-4 forced opaque", {0x00, 0xF0}, PIXEL_FORMAT_D3D_A4R4G4B4, PIXEL_FORMAT_8888, true, {0, 0, 0, 255}},
        {"4-4-4 to 32", {0x21, 0x03}, PIXEL_FORMAT_D3D_X4R4G4B4, PIXEL_FORMAT_8888, false, {0x10, 0x20, 0x30, 255}},
        {"24 to 32 keeps bytes", {1, 2, 3}, PIXEL_FORMAT_24, PIXEL_FORMAT_8888, false, {1, 2, 3, 255}},
        {"32 writes 255 as fourth byte", {1, 2, 3, 4}, PIXEL_FORMAT_8888, PIXEL_FORMAT_32, false, {1, 2, 3, 255}},
        {"32 to 24 leaves the fourth byte", {1, 2, 3, 4}, PIXEL_FORMAT_32, PIXEL_FORMAT_24, false, {1, 2, 3, 0xEE}},
        {"packing truncates", {0xFF, 0x03, 0xFF}, PIXEL_FORMAT_24, PIXEL_FORMAT_565, false, {0x1F, 0xF8, 0xEE, 0xEE}},
        {"palette indices read as black", {200}, PIXEL_FORMAT_INDEX8, PIXEL_FORMAT_32, false, {0, 0, 0, 255}},
        {"and transparent with alpha", {200}, PIXEL_FORMAT_INDEX8, PIXEL_FORMAT_8888, false, {0, 0, 0, 0}},
        {"nothing is written as indices", {1, 2, 3, 4}, PIXEL_FORMAT_32, PIXEL_FORMAT_INDEX8, false,
         {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const CASE& test : cases)
    {
        std::vector<uint8_t> source = test.source;
        // ConvertOne passes a pitch of 4, so shorter pixels are padded to one whole row of that
        // length.
        source.resize(4, 0);
        EXPECT_EQ(ConvertOne(source, test.from, test.to, test.forceOpaque), test.expected) << test.name;
    }
}

TEST(PIXEL_FORMAT, ConvertersRefuseRectanglesOfDifferentSizes)
{
    // The two fill values differ, so a byte copied before the refusal would show in the final
    // comparison.
    std::vector<uint8_t> source(64, 0x55), destination(64, 0xAA);
    // Right and bottom are exclusive: 2x2, 3x2 and 2x3. Each of the larger two differs from the
    // small one in a single side, so width and height are tested apart.
    const RECT small{0, 0, 2, 2}, wide{0, 0, 3, 2}, tall{0, 0, 2, 3};
    EXPECT_FALSE(ConvertPixels(source.data(), 16, small, PIXEL_FORMAT_32, destination.data(), 16, wide,
                               PIXEL_FORMAT_32, false));
    EXPECT_FALSE(CopyImageRect(source.data(), small, 32, 16, destination.data(), tall, 32, 16, false));
    // The destination is not refilled between the two calls, so this one comparison covers both.
    EXPECT_EQ(destination, std::vector<uint8_t>(64, 0xAA));
}

TEST(PIXEL_FORMAT, ConvertPixelsHonoursPositionsAndPitches)
{
    // A 2x2 block at (1, 1) of a 24-bit buffer (pitch 12) to (0, 2) of a 5-6-5
    // buffer (pitch 8); the rest of the destination stays.
    std::vector<uint8_t> source(36, 0);
    // Positions are in pixels, and the bytes are stored blue, green, red.
    auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        source[y * 12 + x * 3] = b, source[y * 12 + x * 3 + 1] = g, source[y * 12 + x * 3 + 2] = r;
    };
    put(1, 1, 0xFF, 0, 0);
    put(2, 1, 0, 0xFF, 0);
    put(1, 2, 0, 0, 0xFF);
    put(2, 2, 0xFF, 0xFF, 0xFF);
    std::vector<uint8_t> destination(32, 0xEE);
    // Right and bottom are exclusive, so {1, 1, 3, 3} takes columns 1 and 2 of rows 1 and 2. The
    // target rows 2 and 3 are the last two of the 32-byte buffer.
    ASSERT_TRUE(ConvertPixels(source.data(), 12, RECT{1, 1, 3, 3}, PIXEL_FORMAT_24, destination.data(), 8,
                              RECT{0, 2, 2, 4}, PIXEL_FORMAT_565, false));
    // Joins the low and high byte; the shift binds tighter than the |, so no brackets are needed.
    auto word = [&](int x, int y) { return destination[y * 8 + x * 2] | destination[y * 8 + x * 2 + 1] << 8; };
    // Full fields land in their own bits: blue 31, green 63 << 5 = 0x07E0, red 31 << 11 = 0xF800.
    EXPECT_EQ(word(0, 2), 0x001F);
    EXPECT_EQ(word(1, 2), 0x07E0);
    EXPECT_EQ(word(0, 3), 0xF800);
    EXPECT_EQ(word(1, 3), 0xFFFF);
    // The word just right of the block and the one just above it: a wrong width, offset or pitch
    // would be likely to touch them.
    EXPECT_EQ(word(2, 2), 0xEEEE);
    EXPECT_EQ(word(0, 1), 0xEEEE);
}

TEST(PIXEL_FORMAT, CopyImageRectCases)
{
    struct CASE
    {
        const char* name;
        std::vector<uint8_t> source;
        // Bits per pixel rather than format codes: 15 means 5-5-5 and 16 means 5-6-5.
        int from, to;
        bool forceOpaque;
        std::vector<uint8_t> expected;
    };
    const CASE cases[] = {
        {"32 to 32 forced opaque", {1, 2, 3, 4}, 32, 32, true, {1, 2, 3, 0xFF}},
        {"32 to 32 as it is", {1, 2, 3, 4}, 32, 32, false, {1, 2, 3, 4}},
        {"24 blue to 5-6-5", {0xFF, 0, 0}, 24, 16, false, {0x1F, 0x00}},
        {"24 red to 5-5-5", {0, 0, 0xFF}, 24, 15, false, {0x00, 0x7C}},
        {"5-5-5 copies clear bit 15", {0xFF, 0xFF}, 15, 15, false, {0xFF, 0x7F}},
        {"5-6-5 white to 24, plain", {0xFF, 0xFF}, 16, 24, false, {248, 252, 248}},
        {"32 alpha kept into 32", {9, 8, 7, 6}, 32, 32, false, {9, 8, 7, 6}},
        {"32 to 24", {9, 8, 7, 6}, 32, 24, false, {9, 8, 7}},
        {"24 to 32 is opaque", {9, 8, 7}, 24, 32, false, {9, 8, 7, 0xFF}},
    };
    for (const CASE& test : cases)
    {
        // The destination is only as long as the expected pixel, two bytes for a 16-bit one,
        // although the pitch passed is 4. The copy must not write past the pixel itself.
        std::vector<uint8_t> source = test.source, destination(test.expected.size(), 0xEE);
        const RECT one{0, 0, 1, 1};
        ASSERT_TRUE(CopyImageRect(source.data(), one, test.from, 4, destination.data(), one, test.to, 4,
                                  test.forceOpaque))
            << test.name;
        EXPECT_EQ(destination, test.expected) << test.name;
    }
}

TEST(PIXEL_FORMAT, CopyImageRectShortcutsMatchThePixelRule)
{
    // Rows of different pitch, 32 to 32 with and without the flag, and a same
    // position, same pitch block: the shortcut paths.
    std::vector<uint8_t> source(4 * 3 * 4);
    // Multiplying by the odd number 7 gives 48 different values modulo 256, so a byte taken from
    // the wrong place cannot match by chance.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7 + 1);
    for (bool forceOpaque : {false, true})
    {
        // Made anew for each flag value, so the second pass cannot succeed on bytes left by the
        // first.
        std::vector<uint8_t> destination(5 * 3 * 4, 0xEE);
        ASSERT_TRUE(CopyImageRect(source.data(), RECT{1, 0, 3, 3}, 32, 16, destination.data(), RECT{2, 0, 4, 3}, 32,
                                  20, forceOpaque));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                for (int b = 0; b < 4; ++b)
                {
                    // Source column x + 1 lands in destination column x + 2. With the flag only
                    // byte 3 of a pixel changes, to 0xFF.
                    const uint8_t want = (forceOpaque && b == 3) ? 0xFF : source[y * 16 + (x + 1) * 4 + b];
                    EXPECT_EQ(destination[y * 20 + (x + 2) * 4 + b], want) << x << "," << y << " " << forceOpaque;
                }
        EXPECT_EQ(destination[0], 0xEE);
    }
}

TEST(PIXEL_FORMAT, CodesAndUnpacking)
{
    // The low byte of the state decides: 0x80000112 has further bits set yet gives the same depth
    // as 0x12. The 0x22 layout has no depth code.
    const std::pair<uint32_t, int> depths[] = {{0x01, DEPTH_8},  {0x02, DEPTH_555},  {0x12, DEPTH_565},
                                               {0x22, DEPTH_NONE}, {0x03, DEPTH_24}, {0x04, DEPTH_32},
                                               {0x00, DEPTH_NONE}, {0x05, DEPTH_NONE}, {0x80000112, DEPTH_565}};
    for (const auto& [state, depth] : depths)
        EXPECT_EQ(DepthCodeOfState(state), depth) << std::hex << state;
    // Indexed by depth code. Codes 0 and 6 lie outside the real depths and have size 0; the two
    // 16-bit depths share size 2.
    const int bytes[] = {0, 1, 2, 2, 3, 4, 0};
    for (int depth = 0; depth <= 6; ++depth)
        EXPECT_EQ(BytesPerPixelOfDepth(depth), bytes[depth]) << depth;

    uint8_t r, g, b;
    Unpack565(0xFFFF, r, g, b);
    // Held as int so that a failure prints numbers, and bracketed because the macro would
    // otherwise split its arguments at the commas.
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{248, 252, 248}));
    Unpack565Saturating(0xFFFF, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 255, 255}));
    // The packed fields are 30, 31 and 1. Only the full one is raised to 255; the others come back
    // as 30 * 8 = 0xF0 and 1 * 8 = 0x08.
    Unpack555Saturating(Pack555(0xF0, 0xF8, 0x08), r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0xF0, 0xFF, 0x08}));
}
