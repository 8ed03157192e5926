// Blits, fills and the glyph blit: the conversions of every pair of formats
// byte by byte, the geometry of clipped, stretched and mirrored blits on
// both the DirectDraw and the software paths, the blends, source keys, the
// display's clip-list passes and the bad rectangles that must not read or
// write outside either surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/blitters.h"
#include "image/primitives.h"
#include "platform/window/window.h"
#include "platform/window/window_class.h"
#include "tests/image/blit_test_support.h"

namespace
{
class BLITTERS : public BLIT_DISPLAY_TEST
{
};

// One pixel of each format, and what each destination format makes of it.
struct CONVERSION_ROW
{
    // Pixels are listed in memory order, low byte first, so 24-bit pixels read blue, green, red.
    // For example (255, 128, 8) in 5-5-5 is 31, 16, 1, which packs to 0x7E01 and is written {0x01,
    // 0x7E}.
    uint32_t m_Source;
    std::vector<uint8_t> m_Pixel;
    // Indexed in step with kFormats, so the two orders must change together. The 8-bit to 8-bit
    // entry expects index 200 again: the index is copied, although the destination's entry 12 is
    // closer to the source's colour.
    std::vector<uint8_t> m_Expected[5]; // onto 8, 5-5-5, 5-6-5, 24, 32
};

const uint32_t kFormats[5] = {FORMAT_8, FORMAT_555, FORMAT_565, FORMAT_24, FORMAT_32};

// The 8-bit source's entry 200 is (255, 128, 8). The 8-bit destination's
// palette is a blue ramp with 10 = (255, 128, 255), 11 = (250, 250, 250) and
// 12 = (252, 132, 8), so each colour has one nearest entry.
const CONVERSION_ROW kConversions[] = {
    {FORMAT_8, {200}, {{200}, {0x01, 0x7E}, {0x01, 0xFC}, {0x08, 0x80, 0xFF}, {0x08, 0x80, 0xFF, 0x00}}},
    // 5-5-5 (31, 16, 31) unpacks with saturation to (255, 128, 255).
    {FORMAT_555, {0x1F, 0x7E}, {{10}, {0x1F, 0x7E}, {0x1F, 0xFC}, {0xFF, 0x80, 0xFF}, {0xFF, 0x80, 0xFF, 0x00}}},
    // 0xFFFF saturates to white: 255, 255, 255, 0 on a 32-bit surface.
    {FORMAT_565, {0xFF, 0xFF}, {{11}, {0xFF, 0x7F}, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x00}}},
    // Blue 8, green 132, red 252: packing truncates each component.
    {FORMAT_24, {0x08, 0x84, 0xFC}, {{12}, {0x01, 0x7E}, {0x21, 0xFC}, {0x08, 0x84, 0xFC}, {0x08, 0x84, 0xFC, 0x00}}},
    {FORMAT_32,
     {0x08, 0x84, 0xFC, 0x77},
     {{12}, {0x01, 0x7E}, {0x21, 0xFC}, {0x08, 0x84, 0xFC}, {0x08, 0x84, 0xFC, 0x77}}},
};

// Call it after both surfaces exist and before the blit, because a blit that converts to or from 8
// bits returns 0 without a palette. Surfaces of other depths are left alone. The two palettes
// differ on purpose, which tells a copied index from a matched colour.
void PreparePalettes(SURFACE& source, SURFACE& destination)
{
    if (source.GetDepthCode() == DEPTH_8)
        BLIT_DISPLAY_TEST::SetBluePalette(source, {{200, PALETTEENTRY{255, 128, 8, 0}}});
    if (destination.GetDepthCode() == DEPTH_8)
        BLIT_DISPLAY_TEST::SetBluePalette(destination, {{10, PALETTEENTRY{255, 128, 255, 0}},
                                                        {11, PALETTEENTRY{250, 250, 250, 0}},
                                                        {12, PALETTEENTRY{252, 132, 8, 0}}});
}

TEST_F(BLITTERS, EveryPairOfFormatsConvertsByteByByte)
{
    // Pass 0 goes through SURFACE::Blt, which picks its own path; pass 1 calls the software
    // blitter directly. Both must give the same bytes for all 25 pairs.
    for (int path = 0; path < 2; ++path)
        for (const CONVERSION_ROW& row : kConversions)
            for (int d = 0; d < 5; ++d)
            {
                SCOPED_TRACE(testing::Message() << (path ? "copying blitter" : "Blt") << " from " << row.m_Source
                                                << " to " << kFormats[d]);
                auto source = Make(row.m_Source, 2, 1);
                auto destination = Make(kFormats[d], 3, 3);
                PreparePalettes(*source, *destination);
                Put(*source, 1, 0, row.m_Pixel);
                // The numbers after the source are destination x and y, source x and y, source
                // width and height, then destination width and height. Here source pixel (1, 0)
                // goes to the centre of the 3x3 destination, so there are neighbours on both sides
                // to check.
                const int result = path ? CopyingBlit(destination.get(), 0, source.get(), 1, 1, 1, 0, 1, 1, 1, 1)
                                        : destination->Blt(0, source.get(), 1, 1, 1, 0, 1, 1, 1, 1);
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Get(*destination, 1, 1), row.m_Expected[d]);
                // Only that pixel is written.
                EXPECT_EQ(Get(*destination, 0, 1), std::vector<uint8_t>(row.m_Expected[d].size(), 0));
                EXPECT_EQ(Get(*destination, 2, 1), std::vector<uint8_t>(row.m_Expected[d].size(), 0));
            }
}

TEST_F(BLITTERS, WideRowsConvertAsPixelByPixel)
{
    // Long rows take whole-word and wide paths; single pixels do not. Both
    // must write the same bytes, whatever the offsets.
    const std::pair<uint32_t, uint32_t> pairs[] = {{FORMAT_24, FORMAT_565}, {FORMAT_24, FORMAT_555},
                                                   {FORMAT_24, FORMAT_32},  {FORMAT_32, FORMAT_24},
                                                   {FORMAT_32, FORMAT_565}, {FORMAT_32, FORMAT_555}};
    for (const auto& [from, to] : pairs)
    {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        auto source = Make(from, 41, 2);
        ASSERT_EQ(source->Lock(), 1);
        // Fills both rows, padding included, with a pattern that does not repeat within 256 bytes,
        // since 73 is odd. A pixel read from the wrong offset therefore shows up as different
        // bytes.
        for (int32_t i = 0; i < source->m_Pitch * 2; ++i)
            source->m_Pixels[i] = uint8_t(i * 73 + 11);
        source->Unlock();
        auto whole = Make(to, 40, 2);
        auto single = Make(to, 40, 2);
        // Source column 1 goes to destination column 2, so the row starts at different byte
        // offsets on the two sides: byte 3 of a 24-bit source and byte 4 of a 16-bit destination.
        EXPECT_EQ(whole->Blt(0, source.get(), 1, 0, 2, 0, 38, 2, 38, 2), 1);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 38; ++x)
                single->Blt(0, source.get(), 1 + x, y, 2 + x, y, 1, 1, 1, 1);
        // Compares all 40 columns, not just the 38 drawn, so a wide write that begins before
        // column 2 fails as well.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(Get(*whole, x, y), Get(*single, x, y)) << x << "," << y;
    }
}

TEST_F(BLITTERS, EightBitDestinationWithoutPaletteIsRefused)
{
    // The 24-bit source needs no palette; only the destination's is absent, and without it there
    // are no entries to match a colour against.
    auto source = Make(FORMAT_24, 2, 2);
    auto destination = Make(FORMAT_8, 2, 2);
    EXPECT_EQ(destination->Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 0);
}

TEST_F(BLITTERS, EightBitSourceWithoutPaletteFailsTheSoftwareBlit)
{
    // The formats differ, so each index would have to be looked up in a source palette that was
    // never set.
    auto source = Make(FORMAT_8, 2, 2);
    auto destination = Make(FORMAT_565, 2, 2);
    EXPECT_EQ(destination->Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 0);
}

// Geometry: each source pixel of a 32-bit (software path) or 24-bit
// (DirectDraw path) source holds blue = x + 1 and green = y + 1, so each
// destination pixel of a 24-bit surface says which source pixel it came
// from ("xy"), or ".." when it was not drawn. Rows are separated by '|'.
struct GEOMETRY_CASE
{
    const char* m_Name;
    // From here the fields follow the order of Blt's arguments after the two surface sizes: flags,
    // destination corner, source corner, source size, destination size.
    int32_t m_SourceWidth, m_SourceHeight, m_DestinationWidth, m_DestinationHeight;
    uint32_t m_Flags;
    int32_t m_Dx, m_Dy, m_Sx, m_Sy, m_Sw, m_Sh, m_Dw, m_Dh;
    const char* m_Expected;
};

// Clipping must move the other side by the same amount. With dx -3 and sx 1, destination column 0
// takes source column 1 + 3 = 4, giving "405060..". In a mirrored blit the order is reversed
// first: columns 3, 2, 1, 0 placed at dx -1 lose the 3 and leave "201000". When stretching, the
// loss is scaled: sx -2 with 4 columns onto 2 steps by 2, so column 0 falls outside and column 1
// reads source column 0.
const GEOMETRY_CASE kGeometry[] = {
    {"all -1 sizes copy the whole source unstretched", 3, 2, 6, 4, 0, 2, 1, 0, 0, -1, -1, -1, -1,
     "............|....001020..|....011121..|............"},
    {"dx equal to the width draws nothing", 2, 2, 4, 2, 0, 4, 0, 0, 0, -1, -1, -1, -1, "........|........"},
    {"dx one past the width draws nothing", 2, 2, 4, 2, 0, 5, 0, 0, 0, -1, -1, -1, -1, "........|........"},
    {"2x2 to 4x4 repeats each pixel in a block", 2, 2, 4, 4, 0, 0, 0, 0, 0, 2, 2, 4, 4,
     "00001010|00001010|01011111|01011111"},
    {"4x4 to 2x2 takes columns and rows 0 and 2", 4, 4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 2, 2, "0020|0222"},
    {"left clip by 3 with sx 1 drops three source columns", 8, 1, 4, 1, 0, -3, 0, 1, 0, 6, 1, 6, 1, "405060.."},
    {"top clip of a stretch", 2, 2, 4, 4, 0, 0, -2, 0, 0, 2, 2, 4, 4, "01011111|01011111|........|........"},
    {"right and bottom edges cut the blit", 3, 3, 2, 2, 0, 1, 1, 0, 0, 3, 3, 3, 3, "....|..00"},
    {"mirror left-right starts at sx + sw - 1", 4, 1, 2, 1, BLIT_MIRROR_LEFT_RIGHT, 0, 0, 1, 0, 2, 1, 2, 1, "2010"},
    {"mirror up-down starts at sy + sh - 1", 1, 4, 1, 2, BLIT_MIRROR_UP_DOWN, 0, 0, 0, 1, 1, 2, 1, 2, "02|01"},
    {"both mirrors", 2, 2, 2, 2, BLIT_MIRROR_LEFT_RIGHT | BLIT_MIRROR_UP_DOWN, 0, 0, 0, 0, 2, 2, 2, 2, "1101|1000"},
    {"mirrored blit clipped on the left", 4, 1, 3, 1, BLIT_MIRROR_LEFT_RIGHT, -1, 0, 0, 0, 4, 1, 4, 1, "201000"},
    {"source left of the source is clipped", 4, 1, 4, 1, 0, 0, 0, -2, 0, 4, 1, 4, 1, "....0010"},
    {"source right of the source is clipped", 4, 1, 4, 1, 0, 0, 0, 2, 0, 4, 1, 4, 1, "2030...."},
    {"source wholly outside draws nothing", 4, 1, 4, 1, 0, 0, 0, 10, 0, 4, 1, 4, 1, "........"},
    {"source above the source is clipped", 1, 3, 1, 3, 0, 0, 0, 0, -1, 1, 3, 1, 3, "..|00|01"},
    {"mirrored source partly outside", 4, 1, 4, 1, BLIT_MIRROR_LEFT_RIGHT, 0, 0, 2, 0, 4, 1, 4, 1, "....3020"},
    {"stretched source partly outside", 2, 1, 2, 1, 0, 0, 0, -2, 0, 4, 1, 2, 1, "..00"},
};

// Turns a surface into the text form used by the geometry table. It reads three bytes of each
// pixel, so the surface needs at least 24 bits, and coordinates must stay within 0 to 9 to remain
// single digits.
std::string DescribeDestination(SURFACE& destination)
{
    std::string text;
    for (int32_t y = 0; y < destination.m_Height; ++y)
    {
        if (y)
            text += '|';
        for (int32_t x = 0; x < destination.m_Width; ++x)
        {
            const std::vector<uint8_t> p = BLIT_DISPLAY_TEST::Get(destination, x, y);
            // A red byte of 0x80 marks a drawn pixel. Blue and green are stored one higher than
            // the coordinate, so bytes 3, 1, 0x80 print as "20".
            if (p[2] != 0x80)
                text += "..";
            else
            {
                text += char('0' + p[0] - 1);
                text += char('0' + p[1] - 1);
            }
        }
    }
    return text;
}

TEST_F(BLITTERS, GeometryOnBothPaths)
{
    for (const GEOMETRY_CASE& c : kGeometry)
        for (uint32_t sourceFormat : {FORMAT_32, FORMAT_24})
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << (sourceFormat == FORMAT_32 ? " (software)" : " (DirectDraw)"));
            auto source = Make(sourceFormat, c.m_SourceWidth, c.m_SourceHeight);
            auto destination = Make(FORMAT_24, c.m_DestinationWidth, c.m_DestinationHeight);
            for (int32_t y = 0; y < c.m_SourceHeight; ++y)
                for (int32_t x = 0; x < c.m_SourceWidth; ++x)
                {
                    std::vector<uint8_t> pixel{uint8_t(x + 1), uint8_t(y + 1), 0x80};
                    // Put writes the whole vector, so the fourth byte is added only where the
                    // pixel has room for it.
                    if (sourceFormat == FORMAT_32)
                        pixel.push_back(0);
                    Put(*source, x, y, pixel);
                }
            // Expects 1 for every case, including those where clipping leaves nothing to draw.
            EXPECT_EQ(destination->Blt(c.m_Flags, source.get(), c.m_Dx, c.m_Dy, c.m_Sx, c.m_Sy, c.m_Sw, c.m_Sh,
                                       c.m_Dw, c.m_Dh),
                      1);
            EXPECT_EQ(DescribeDestination(*destination), c.m_Expected);
        }
}

TEST_F(BLITTERS, BltRectAndCopyFromPassTheirRectangles)
{
    auto source = Make(FORMAT_32, 4, 2);
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 2; ++y)
            Put(*source, x, y, {uint8_t(x + 1), uint8_t(y + 1), 0x80, 0});
    auto destination = Make(FORMAT_24, 4, 2);
    // Takes corners rather than sizes, and the source rectangle first, the reverse of Blt's order.
    // Source columns 2 and 3 of row 0 land in columns 0 and 1 of row 1; the right and bottom edges
    // are exclusive.
    EXPECT_EQ(destination->BltRect(0, source.get(), 2, 0, 4, 1, 0, 1, 2, 2), 1);
    EXPECT_EQ(DescribeDestination(*destination), "........|2030....");

    // CopyFrom stretches the whole source over the whole surface.
    auto wide = Make(FORMAT_24, 8, 2);
    EXPECT_EQ(wide->CopyFrom(source.get()), 1);
    EXPECT_EQ(DescribeDestination(*wide), "0000101020203030|0101111121213131");
    EXPECT_EQ(wide->CopyFrom(nullptr), 0);
}

TEST_F(BLITTERS, BltFailures)
{
    auto source = Make(FORMAT_24, 2, 2);
    auto destination = Make(FORMAT_24, 2, 2);
    EXPECT_EQ(destination->Blt(0, nullptr, 0, 0, 0, 0, -1, -1, -1, -1), 0);

    // Never created, so it is not valid as either side of a blit. In both roles the error is
    // recorded on the destination, the surface whose Blt was called.
    SURFACE never;
    EXPECT_EQ(never.Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 0);
    EXPECT_EQ(never.m_LastError, SURFACE_ERROR_NOT_VALID);
    EXPECT_EQ(destination->Blt(0, &never, 0, 0, 0, 0, -1, -1, -1, -1), 0);
    EXPECT_EQ(destination->m_LastError, SURFACE_ERROR_NOT_VALID);

    // Sizes below 1 draw nothing and succeed.
    EXPECT_EQ(destination->Blt(0, source.get(), 0, 0, 0, 0, 0, 2, 2, 2), 1);

    // A 4-4-4-4 surface has no depth code: nothing blits to or from it.
    auto layered = Make(0x22, 2, 2);
    EXPECT_EQ(layered->Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 0);
    EXPECT_EQ(destination->Blt(0, layered.get(), 0, 0, 0, 0, -1, -1, -1, -1), 0);
}

TEST_F(BLITTERS, ExtremeRectanglesStayInsideBothSurfaces)
{
    // Under the address sanitizer any read or write outside fails the test.
    const int32_t big = INT32_MAX, small = INT32_MIN;
    // All 81 pairs of these values are tried in each position. Near the ends, a plain sum such as
    // INT32_MAX + 3 does not fit in int32_t, and 70000 does not fit in 16 bits.
    const int32_t values[] = {small, -70000, -3, -1, 0, 1, 3, 70000, big};
    for (uint32_t sourceFormat : {FORMAT_24, FORMAT_32})
    {
        auto source = Make(sourceFormat, 5, 3);
        auto destination = Make(FORMAT_24, 4, 4);
        for (int32_t a : values)
            for (int32_t b : values)
            {
                // Results are ignored, because only the memory accesses matter here. The five
                // calls vary in turn the position, the mirrored source, huge source and
                // destination sizes, a mirrored stretch and the averaging stretch.
                destination->Blt(0, source.get(), a, b, b, a, 3, 2, 3, 2);
                destination->Blt(BLIT_MIRROR_LEFT_RIGHT | BLIT_MIRROR_UP_DOWN, source.get(), 0, 0, a, b, 4, 4, 4, 4);
                destination->Blt(0, source.get(), 0, 0, a, b, big, 2, 3, big);
                destination->Blt(BLIT_MIRROR_LEFT_RIGHT, source.get(), -1, -1, a, 0, b, 3, 7, 5);
                destination->Blt(BLIT_AVERAGE, source.get(), a, 0, 0, b, 2, 2, 9, 9);
            }
    }
}

TEST_F(BLITTERS, TranslucentAndAveragingBlend)
{
    struct CASE
    {
        uint32_t m_Flags;
        // The weight of the destination: at 0.25, source 200 over destination 100 gives 200 * 0.75
        // + 100 * 0.25 = 175. The averaging cases leave it at 0 and still expect an even mix, so
        // that mode must not depend on it.
        float m_Translucency;
        uint32_t m_Source, m_Destination;
        std::vector<uint8_t> m_SourcePixel, m_DestinationPixel, m_Expected;
    };
    // Sixteen-bit results are worked out in 8-bit components and then cut down: 255 averaged with
    // 0 is 127, which becomes 15 in five bits and 31 in six. That packs to 0x3DEF in 5-5-5 and
    // 0x7BEF in 5-6-5.
    const CASE cases[] = {
        // At translucency 0 the source is drawn as it is, with saturating unpacking.
        {BLIT_TRANSLUCENT, 0.0f, FORMAT_565, FORMAT_32, {0xFF, 0xFF}, {1, 2, 3, 4}, {0xFF, 0xFF, 0xFF, 0}},
        {BLIT_TRANSLUCENT, 0.5f, FORMAT_24, FORMAT_24, {50, 100, 200}, {0, 50, 100}, {25, 75, 150}},
        {BLIT_TRANSLUCENT, 0.25f, FORMAT_32, FORMAT_32, {0, 0, 200, 9}, {0, 0, 100, 9}, {0, 0, 175, 0}},
        {BLIT_AVERAGE, 0.0f, FORMAT_24, FORMAT_24, {50, 100, 200}, {0, 50, 100}, {25, 75, 150}},
        // 16-bit components unpack saturating (255) and repack by truncation.
        {BLIT_AVERAGE, 0.0f, FORMAT_555, FORMAT_555, {0xFF, 0x7F}, {0, 0}, {0xEF, 0x3D}},
        {BLIT_AVERAGE, 0.0f, FORMAT_24, FORMAT_565, {0xFF, 0xFF, 0xFF}, {0, 0}, {0xEF, 0x7B}},
        // A 32-bit destination's fourth byte becomes 0.
        {BLIT_AVERAGE, 0.0f, FORMAT_24, FORMAT_32, {100, 100, 100}, {0, 0, 0, 0xFF}, {50, 50, 50, 0}},
        // Palette indices are copied, not blended.
        {BLIT_AVERAGE, 0.0f, FORMAT_8, FORMAT_24, {200}, {0xFF, 0xFF, 0xFF}, {0x08, 0x80, 0xFF}},
        {BLIT_TRANSLUCENT, 0.5f, FORMAT_8, FORMAT_8, {200}, {7}, {200}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.m_Flags << " t " << c.m_Translucency << " from "
                                        << c.m_Source << " to " << c.m_Destination);
        // The blend amount is a global rather than an argument of Blt, so it has to be set before
        // each call.
        g_Translucency = c.m_Translucency;
        auto source = Make(c.m_Source, 1, 1);
        auto destination = Make(c.m_Destination, 1, 1);
        PreparePalettes(*source, *destination);
        Put(*source, 0, 0, c.m_SourcePixel);
        Put(*destination, 0, 0, c.m_DestinationPixel);
        EXPECT_EQ(destination->Blt(c.m_Flags, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
        EXPECT_EQ(Get(*destination, 0, 0), c.m_Expected);
    }
    // Puts the global back so that later tests do not inherit the last case's value. The checks in
    // the loop are EXPECTs, so a failed one does not leave the test before this point.
    g_Translucency = 0.0f;
}

TEST_F(BLITTERS, AveragingStretchStepsBySourceWidthOverDestinationWidth)
{
    // Source columns 1 to 4 onto 2 columns read columns 1 and 3, whatever sx is.
    auto source = Make(FORMAT_24, 5, 1);
    // Column x holds 20 * (x + 1), and averaging with the zeroed destination halves it. Column 1
    // gives 40 / 2 = 20 and column 3 gives 80 / 2 = 40, so the two results name the columns that
    // were read.
    for (int32_t x = 0; x < 5; ++x)
        Put(*source, x, 0, {uint8_t(20 * (x + 1)), 0, 0});
    auto destination = Make(FORMAT_24, 2, 1);
    EXPECT_EQ(destination->Blt(BLIT_AVERAGE, source.get(), 0, 0, 1, 0, 4, 1, 2, 1), 1);
    EXPECT_EQ(Get(*destination, 0, 0)[0], 20);
    EXPECT_EQ(Get(*destination, 1, 0)[0], 40);
}

TEST_F(BLITTERS, SourceKeySkipsKeyedPixelsOnBothPaths)
{
    for (uint32_t destinationFormat : {FORMAT_565, FORMAT_32})
    {
        SCOPED_TRACE(destinationFormat);
        auto source = Make(FORMAT_565, 3, 1);
        source->SetColourKeyRGB(255, 0, 255);
        // Red and blue at full and green at 0 pack to 31 << 11 | 31 in 5-6-5. The test stops if
        // the key differs, since the keyed pixels below are written as this word.
        ASSERT_EQ(source->m_ColourKey, 0xF81Fu);
        Put16(*source, 0, 0, 0xF81F);
        Put16(*source, 1, 0, 0x001F);
        Put16(*source, 2, 0, 0xF81F);
        auto destination = Make(destinationFormat, 3, 1);
        // A background of 0x11 differs from both drawn colours, so equal bytes prove that a pixel
        // was skipped and different bytes that it was drawn.
        Clear(*destination, 0x11);
        EXPECT_EQ(destination->Blt(BLIT_SOURCE_KEY, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
        const std::vector<uint8_t> untouched(size_t(destination->m_BytesPerPixel), 0x11);
        EXPECT_EQ(Get(*destination, 0, 0), untouched);
        EXPECT_NE(Get(*destination, 1, 0), untouched);
        EXPECT_EQ(Get(*destination, 2, 0), untouched);
        // Without the flag the key is drawn like any colour.
        EXPECT_EQ(destination->Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
        EXPECT_NE(Get(*destination, 0, 0), untouched);
    }

    // A 32-bit key ignores the fourth byte; an 8-bit key is the index.
    auto wide = Make(FORMAT_32, 2, 1);
    // The first pixel reads as the word 0xABFF00FF and must still match once its top byte is
    // ignored. The second differs from the key by one step of red and must be drawn.
    wide->SetColourKey(0x00FF00FF);
    Put(*wide, 0, 0, {0xFF, 0x00, 0xFF, 0xAB});
    Put(*wide, 1, 0, {0xFF, 0x00, 0xFE, 0x00});
    auto target = Make(FORMAT_24, 2, 1);
    EXPECT_EQ(target->Blt(BLIT_SOURCE_KEY, wide.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
    // Make zeroed the target, so zeros here mean the keyed pixel was skipped.
    EXPECT_EQ(Get(*target, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Get(*target, 1, 0), (std::vector<uint8_t>{0xFF, 0x00, 0xFE}));

    auto indexed = Make(FORMAT_8, 2, 1);
    SetBluePalette(*indexed);
    // Index 5 is skipped and index 6 is drawn through the blue ramp as (0, 0, 6), whose blue byte
    // comes first in memory.
    indexed->SetColourKey(5);
    Put(*indexed, 0, 0, {5});
    Put(*indexed, 1, 0, {6});
    auto onto = Make(FORMAT_24, 2, 1);
    EXPECT_EQ(onto->Blt(BLIT_SOURCE_KEY, indexed.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
    EXPECT_EQ(Get(*onto, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Get(*onto, 1, 0), (std::vector<uint8_t>{6, 0, 0}));
}

TEST_F(BLITTERS, SoftwareBlitLeavesNeitherSurfaceLockedAndAllowsOneSurface)
{
    auto surface = Make(FORMAT_24, 4, 1);
    for (int32_t x = 0; x < 4; ++x)
        Put(*surface, x, 0, {uint8_t(x + 1), 1, 0x80});
    // Overlapping rows on one surface move as by a temporary copy.
    EXPECT_EQ(CopyingBlit(surface.get(), 0, surface.get(), 1, 0, 0, 0, 3, 1, 3, 1), 1);
    EXPECT_EQ(DescribeDestination(*surface), "00001020");
    EXPECT_FALSE(surface->IsLocked());
    // The one surface is both source and destination, so every lock taken for either role has to
    // be given back.
    EXPECT_EQ(surface->m_LockCount, 0);
}

TEST_F(BLITTERS, FillRect)
{
    struct CASE
    {
        uint32_t m_Format;
        // 0x00RRGGBB for the direct-colour formats, packed by truncation, so full red becomes
        // 0x7C00 in 5-5-5. For an 8-bit surface it is the palette index itself.
        uint32_t m_Colour;
        std::vector<uint8_t> m_Expected;
    };
    const CASE cases[] = {
        {FORMAT_8, 7, {7}},
        {FORMAT_555, 0x00FF0000, {0x00, 0x7C}},
        {FORMAT_565, 0x00FF0000, {0x00, 0xF8}},
        {FORMAT_24, 0x00FF8001, {0x01, 0x80, 0xFF}},
        {FORMAT_32, 0x00FF8001, {0x01, 0x80, 0xFF, 0x00}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Format);
        auto surface = Make(c.m_Format, 4, 3);
        // As with Blt, a size of -1 covers the whole surface; the two opposite corners are
        // checked.
        EXPECT_EQ(surface->FillRect(0, c.m_Colour, 0, 0, -1, -1), 1);
        EXPECT_EQ(Get(*surface, 0, 0), c.m_Expected);
        EXPECT_EQ(Get(*surface, 3, 2), c.m_Expected);
        // A rectangle over the corner is cut to the surface.
        Clear(*surface, 0);
        // The last two numbers are sizes: 4 pixels from -2 end at column 1. Pixel (1, 1) is
        // therefore the last one filled, and its right and lower neighbours must stay zero.
        EXPECT_EQ(surface->FillRect(0, c.m_Colour, -2, -2, 4, 4), 1);
        EXPECT_EQ(Get(*surface, 1, 1), c.m_Expected);
        EXPECT_EQ(Get(*surface, 2, 1), std::vector<uint8_t>(c.m_Expected.size(), 0));
        EXPECT_EQ(Get(*surface, 1, 2), std::vector<uint8_t>(c.m_Expected.size(), 0));
        // The far edge is INT32_MIN + INT32_MAX = -1, so the rectangle lies wholly outside, and
        // the fill still succeeds.
        EXPECT_EQ(surface->FillRect(0, c.m_Colour, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1);
    }

    auto surface = Make(FORMAT_565, 2, 2);
    EXPECT_EQ(surface->FillRectRGB(0, 255, 0, 255, 0, 0, -1, -1), 1);
    EXPECT_EQ(Get16(*surface, 1, 1), 0xF81F);

    auto layered = Make(0x22, 2, 2);
    EXPECT_EQ(layered->FillRect(0, 0x00FF0000, 0, 0, -1, -1), 0);

    ASSERT_EQ(surface->Lock(), 1);
    // A fill is refused while the surface is locked, so the lock has to be released before
    // filling.
    EXPECT_EQ(surface->FillRect(0, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(surface->m_LastError, SURFACE_ERROR_LOCKED);
    surface->Unlock();

    SURFACE never;
    EXPECT_EQ(never.FillRect(0, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(never.m_LastError, SURFACE_ERROR_NOT_VALID);
}

TEST_F(BLITTERS, SoftwareBlitOntoTheDisplayKeepsToItsClipList)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.lpszClassName = "BlitClipClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    // A popup without borders at (10, 20), 20 by 15, spans columns 10 to 29 and rows 20 to 34.
    // That lies inside the 64x48 display that SetUp asked for, with room on every side to see
    // stray pixels.
    HWND window = CreateWindowExA(0, "BlitClipClass", "clip", WS_POPUP, 10, 20, 20, 15, nullptr, nullptr, nullptr,
                                  nullptr);
    // Without a window there is nothing to clip to. The class is unregistered first because
    // GTEST_SKIP returns from the test at once.
    if (!window)
    {
        UnregisterClassA("BlitClipClass", nullptr);
        GTEST_SKIP() << "no video";
    }
    // The display follows the window: software blits keep to its rectangle.
    g_GraphicsLibrary.SetClipperWindow(window);
    const RECT inside = g_GraphicsLibrary.m_ClipRect;
    ASSERT_EQ(inside.left, 10);
    ASSERT_EQ(inside.top, 20);
    ASSERT_EQ(inside.right, 30);
    ASSERT_EQ(inside.bottom, 35);

    Clear(g_GraphicsLibrary, 0);
    auto source = Make(FORMAT_24, g_GraphicsLibrary.m_Width, g_GraphicsLibrary.m_Height);
    Clear(*source, 0xFF);
    // A different format: the software blitter draws, pass by pass.
    ASSERT_NE(g_GraphicsLibrary.GetDepthCode(), DEPTH_24);
    EXPECT_EQ(g_GraphicsLibrary.Blt(0, source.get(), 0, 0, 0, 0, -1, -1, -1, -1), 1);
    for (int32_t y = 0; y < g_GraphicsLibrary.m_Height; ++y)
        for (int32_t x = 0; x < g_GraphicsLibrary.m_Width; ++x)
        {
            const bool within = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
            // White has 0xFF in its first byte in 16-bit and 32-bit formats, so one byte is enough
            // to tell drawn from cleared.
            ASSERT_EQ(Get(g_GraphicsLibrary, x, y)[0], within ? 0xFF : 0) << x << "," << y;
        }
    // Lines on the display keep to the same rectangles.
    Clear(g_GraphicsLibrary, 0);
    // The line runs past both sides of the display on row 25, which is inside the window's rows,
    // so only the clip rectangle can limit it to columns 10 to 29.
    EXPECT_EQ(DrawThickLine(&g_GraphicsLibrary, -5, 25, 100, 25, 255, 255, 255, 0), 1);
    for (int32_t x = 0; x < g_GraphicsLibrary.m_Width; ++x)
        EXPECT_EQ(Get(g_GraphicsLibrary, x, 25)[0], x >= 10 && x < 30 ? 0xFF : 0) << x;
    // The clipper is detached while the window still exists, and the class goes last, since Win32
    // does not unregister a class that still has windows.
    g_GraphicsLibrary.SetClipperWindow(nullptr);
    DestroyWindow(window);
    UnregisterClassA("BlitClipClass", nullptr);
}

// A font of 8-pixel cells (2 bytes a row), 2 rows, glyph 'A' 6 wide with a
// spacing of 2.
GLYPH_BITMAP_FONT MakeFont()
{
    GLYPH_BITMAP_FONT font;
    font.m_CellWidth = 8;
    font.m_GlyphHeight = 2;
    font.m_Spacing = 2;
    font.m_Colour1 = 0x1111;
    font.m_Colour2 = 0x2222;
    font.m_Colour3 = 0x3333;
    font.m_CharWidths['A'] = 6;
    font.m_Bitmap.assign(256 * 2 * 2, 0);
    // Glyphs lie one after another, 2 rows of 2 bytes each, so 'A' (65) starts at byte 260. Each
    // byte holds four 2-bit codes with the leftmost pixel in the high bits: 0x1B is 00 01 10 11,
    // or 0 1 2 3.
    const size_t start = size_t('A') * 2 * 2;
    font.m_Bitmap[start + 0] = 0x00; // row 0: 0 0 0 0
    font.m_Bitmap[start + 1] = 0x1B; //        0 1 2 3
    font.m_Bitmap[start + 2] = 0x55; // row 1: 1 1 1 1
    font.m_Bitmap[start + 3] = 0xE4; //        3 2 1 0
    return font;
}

TEST(GLYPH_BLIT, NormalAndInverse)
{
    const GLYPH_BITMAP_FONT font = MakeFont();
    // Matches none of the three colours or their complements, so a pixel that still holds it was
    // not written.
    const uint16_t u = 0xAAAA;
    struct CASE
    {
        uint32_t m_Mode;
        uint16_t m_Expected[2][10];
    };
    // In the normal mode code 0 leaves the background and codes 1 to 3 pick the colours. In row 0
    // only pixel 5 is drawn, because the codes in columns 6 and 7 lie past the width of 6. The
    // complements are bitwise: 0x1111 becomes 0xEEEE.
    const CASE cases[] = {
        // A row byte of 0 leaves four pixels; pixels past the width and the
        // spacing are not drawn.
        {0, {{u, u, u, u, u, 0x1111, u, u, u, u}, {0x1111, 0x1111, 0x1111, 0x1111, 0x3333, 0x2222, u, u, u, u}}},
        // Inverse: 0 is colour 1, codes 1-3 the complements, the spacing colour 1.
        {GLYPH_INVERSE,
         {{0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0xEEEE, 0x1111, 0x1111, u, u},
          {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xCCCC, 0xDDDD, 0x1111, 0x1111, u, u}}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Mode);
        uint16_t pixels[2][10];
        std::fill(&pixels[0][0], &pixels[0][0] + 20, u);
        // The last argument is the distance between rows in bytes, 20 here, not in pixels. The
        // returned pointer is where the next glyph starts on the same row: width 6 plus spacing 2.
        uint16_t* next = DrawGlyph16(c.m_Mode, 'A', &font, &pixels[0][0], int32_t(sizeof(pixels[0])));
        EXPECT_EQ(next, &pixels[0][0] + 8);
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(pixels[row][x], c.m_Expected[row][x]) << row << "," << x;
    }
}

TEST(GLYPH_BLIT, WithoutFontOrBitmapNothingIsDrawn)
{
    uint16_t pixels[16] = {};
    // With no font there is no width to advance by, so the pointer comes back unchanged.
    EXPECT_EQ(DrawGlyph16(0, 'A', nullptr, pixels, 32), pixels);
    GLYPH_BITMAP_FONT font = MakeFont();
    font.m_Bitmap.resize(10); // shorter than the glyph's rows
    // The widths are still known, so the pointer advances by 8 although the bitmap ends long
    // before byte 260. Inverse mode is the stricter check, as it would write colour 1 even for
    // code 0.
    EXPECT_EQ(DrawGlyph16(GLYPH_INVERSE, 'A', &font, pixels, 32), pixels + 8);
    for (uint16_t p : pixels)
        EXPECT_EQ(p, 0);
}
} // namespace
