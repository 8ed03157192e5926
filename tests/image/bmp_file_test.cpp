// Windows bitmaps built by hand at test time, read by the BMP readers from a
// folder and from a ZIP archive into surfaces on 5-5-5, 5-6-5, 24- and 32-bit
// displays, compared pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/packed_archive.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Builds Windows bitmaps as byte strings and checks that the file and archive readers turn them
// into the same expected pixels. A BMP_LAYOUT describes a picture, BuildBmp lays it out as a file,
// and LoadFile or LoadArchived writes it to a temporary folder and loads it. ExpectPixels then
// packs each expected 0x00RRGGBB colour with Stored for the surface's own depth and compares
// bytes. The display must be started before a load, since it decides the surface format when the
// flags name none.
void PutWord(std::string& out, uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

// Lowest byte first, as all numbers in these files are stored.
void PutDword(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// Spells a row of 16-bit pixels as numbers: 0x7C00 becomes the bytes 00 7C.
std::string Words(std::initializer_list<uint16_t> values)
{
    std::string out;
    for (uint16_t value : values)
        PutWord(out, value);
    return out;
}

// What a bitmap file says about itself; BuildBmp lays it out.
struct BMP_LAYOUT
{
    int32_t m_Width = 0;
    int32_t m_Height = 0; // negative: rows stored top first
    uint16_t m_Bits = 24;
    uint32_t m_Compression = 0;
    // Written into the header as given. BuildBmp also pads the header with zeros up to this size,
    // so 124 really makes a longer header.
    uint32_t m_HeaderSize = 40;
    // 0 stands for a full table, such as 256 entries for 8-bit pixels.
    uint32_t m_ColourCount = 0;       // written as is into the header
    std::vector<uint32_t> m_Table;    // 0x00RRGGBB
    std::vector<uint32_t> m_Masks;    // red, green, blue bit fields
    std::vector<std::string> m_Rows;  // top row first, pixel bytes without padding
    std::string m_RunLength;          // compressed data, used when there are no rows
    bool m_DropLastPadding = false;   // the file ends right after the last pixel
};

// Fills a layout in one expression for pictures made of rows. Run-length pictures set the fields
// themselves, since m_RunLength has no parameter here.
BMP_LAYOUT Layout(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t headerSize,
              uint32_t colourCount, std::vector<uint32_t> table, std::vector<uint32_t> masks,
              std::vector<std::string> rows, bool dropLastPadding = false)
{
    BMP_LAYOUT layout;
    layout.m_Width = width, layout.m_Height = height, layout.m_Bits = bits, layout.m_Compression = compression;
    layout.m_HeaderSize = headerSize, layout.m_ColourCount = colourCount;
    layout.m_Table = std::move(table), layout.m_Masks = std::move(masks), layout.m_Rows = std::move(rows);
    layout.m_DropLastPadding = dropLastPadding;
    return layout;
}

std::string BuildBmp(const BMP_LAYOUT& layout)
{
    std::string info;
    PutDword(info, layout.m_HeaderSize);
    PutDword(info, uint32_t(layout.m_Width));
    // The cast keeps the bits of a negative height, so -2 is stored as 0xFFFFFFFE.
    PutDword(info, uint32_t(layout.m_Height));
    PutWord(info, 1);
    PutWord(info, layout.m_Bits);
    PutDword(info, layout.m_Compression);
    // Left at 0 even for compressed data, so a reader cannot take the data's length from here.
    PutDword(info, 0); // image size
    PutDword(info, 2835);
    PutDword(info, 2835);
    PutDword(info, layout.m_ColourCount);
    PutDword(info, 0);
    // The bit fields sit right after the first 40 bytes, inside a larger header.
    for (uint32_t mask : layout.m_Masks)
        PutDword(info, mask);
    // Grows the header but never cuts it. With a size of 40 and three masks, info stays at 52
    // bytes and the masks lie between the header and the pixels.
    if (info.size() < layout.m_HeaderSize)
        info.resize(layout.m_HeaderSize, '\0');
    // Table entries are stored blue, green, red, so 0x112233 becomes 33 22 11 and the marker byte.
    for (uint32_t entry : layout.m_Table)
    {
        info += char(entry & 0xFF);
        info += char((entry >> 8) & 0xFF);
        info += char((entry >> 16) & 0xFF);
        info += char(0x5A); // the reserved byte means nothing
    }

    std::string pixels;
    if (!layout.m_Rows.empty())
    {
        std::vector<std::string> stored = layout.m_Rows;
        // A positive height means the bottom row is stored first, so the rows are reversed. A
        // negative one keeps them as they are.
        if (layout.m_Height > 0)
            stored.assign(layout.m_Rows.rbegin(), layout.m_Rows.rend());
        for (size_t i = 0; i < stored.size(); ++i)
        {
            pixels += stored[i];
            // This is the last row in file order, which is the top row of the picture when the
            // height is positive.
            const bool last = i + 1 == stored.size();
            // Padding bytes carry a marker so a reader that takes them as
            // pixels shows it.
            while (pixels.size() % 4 && !(last && layout.m_DropLastPadding))
                pixels += char(0xEE);
        }
    }
    else
    {
        // Run-length data goes in as given, without padding or reversal.
        pixels = layout.m_RunLength;
    }

    // The file header is 14 bytes, so a 40-byte header without masks or table puts the pixels at
    // 54.
    const uint32_t offset = uint32_t(14 + info.size());
    std::string file = "BM";
    PutDword(file, uint32_t(offset + pixels.size()));
    PutDword(file, 0);
    PutDword(file, offset);
    return file + info + pixels;
}

// The stored bytes of one colour in a surface of a depth code, by the
// packing rules of the surface formats.
std::vector<uint8_t> Stored(int depth, uint32_t rgb)
{
    // Components are cut down by dropping low bits, without rounding.
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    uint16_t word = 0;
    switch (depth)
    {
    // 0x808080 gives 16 in each field: 0x4000 | 0x0200 | 0x0010 = 0x4210.
    case DEPTH_555: word = uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)); break;
    // Green keeps six bits here, so 0x808080 gives 0x8000 | 0x0400 | 0x0010 = 0x8410.
    case DEPTH_565: word = uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3)); break;
    case DEPTH_24: return {uint8_t(blue), uint8_t(green), uint8_t(red)};
    // The fourth byte of a 32-bit pixel is expected to be 0, whatever the file held there.
    case DEPTH_32: return {uint8_t(blue), uint8_t(green), uint8_t(red), 0};
    // An unknown depth gives no bytes, which cannot equal a real pixel.
    default: return {};
    }
    return {uint8_t(word & 0xFF), uint8_t(word >> 8)};
}

// Every pixel of a loaded surface against the expected colours (top row
// first, width x height of them).
void ExpectPixels(SURFACE& surface, int32_t width, int32_t height, const std::vector<uint32_t>& expected)
{
    // A failing ASSERT returns from this function alone; the calling test goes on.
    ASSERT_TRUE(surface.IsValid());
    ASSERT_EQ(surface.m_Width, width);
    ASSERT_EQ(surface.m_Height, height);
    // Makes the indexing below stay inside the vector.
    ASSERT_EQ(expected.size(), size_t(width) * size_t(height));
    // The expected bytes follow the depth the surface reports, so a wrong depth would not show up
    // here. Callers check GetDepthCode themselves.
    const int depth = surface.GetDepthCode();
    ASSERT_EQ(surface.Lock(), 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const std::vector<uint8_t> want = Stored(depth, expected[size_t(y) * size_t(width) + size_t(x)]);
            // Rows are reached by the pitch, since padding may follow the last pixel of a row.
            const uint8_t* at = surface.m_Pixels + ptrdiff_t(y) * surface.m_Pitch + ptrdiff_t(x) * surface.m_BytesPerPixel;
            const std::vector<uint8_t> got(at, at + surface.m_BytesPerPixel);
            EXPECT_EQ(got, want) << "pixel (" << x << ", " << y << ")";
        }
    surface.Unlock();
}

class BMP_FILE_TEST : public DISPLAY_TEST
{
protected:
    // Writes the bytes as a file and loads it.
    int LoadFile(SURFACE& surface, const std::string& bytes, uint32_t flags = 0)
    {
        const std::filesystem::path path = m_Folder.WriteFile("picture.bmp", bytes);
        return surface.LoadBmpFile(flags, path.string().c_str());
    }
    // Packs the bytes into a ZIP as pictures\picture.bmp and loads that entry.
    int LoadArchived(SURFACE& surface, const std::string& bytes, uint32_t flags = 0)
    {
        ZIP_WRITER zip;
        zip.Add("picture.bmp", bytes);
        const std::filesystem::path path = m_Folder.WriteFile("pictures.zip", zip.Build());
        ARCHIVE_FILE archive;
        // -1 sets an archive that did not open apart from a reader's own 0, so a test expecting a
        // failed load cannot pass on a broken archive.
        if (!archive.Open(path.string().c_str()))
            return -1;
        return surface.LoadBmpFromArchive(flags, &archive, "picture.bmp");
    }

    // One folder for each test, as the test framework makes a new fixture object for every test.
    TEMP_FOLDER m_Folder;
};

// The same tests run once for each display format listed at INSTANTIATE_TEST_SUITE_P.
class BMP_DISPLAY_TEST : public BMP_FILE_TEST, public ::testing::WithParamInterface<DDRAW_DISPLAY_FORMAT>
{
protected:
    // Replaces the inherited SetUp without calling it; the display must be up before the test body
    // loads anything.
    void SetUp() override { StartDisplay(GetParam()); }
};

struct DEPTH_CASE
{
    const char* m_Name;
    BMP_LAYOUT m_Layout; // height positive: the test also stores it top first
    // Top row first, whichever way up the file is stored.
    std::vector<uint32_t> m_Expected;
};

// Red rises, green falls and blue steps by 7 modulo 256, so each entry is a different colour and
// swapped components show. Entry 1 is 0x01FE07.
std::vector<uint32_t> Ramp256()
{
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF);
    return table;
}

// One picture for each pixel depth and storage rule. In the 16-bit cases a field is shifted up to
// eight bits, but a full one becomes 255: 5-bit values 1, 16 and 30 give 0x08, 0x80 and 0xF0,
// while 31 gives 0xFF.
std::vector<DEPTH_CASE> DepthCases()
{
    const std::vector<uint32_t> ramp = Ramp256();
    // The loop gives each of the 16 entries its own value, from 0x030201 up to 0xF3F2F1, with no
    // carry from one component into the next.
    std::vector<uint32_t> sixteen(ramp.begin(), ramp.begin() + 16);
    for (uint32_t i = 0; i < 16; ++i)
        sixteen[i] = 0x101010u * i + 0x030201u;
    // In the 1-bit case below, A0 C0 reads as 1010 0000 11, so the row starts with entry 1, then
    // entry 0, and its last two pixels come from the second byte.
    std::vector<DEPTH_CASE> cases;

    // The colour table decides 1-bit colours too, not a fixed black and
    // white; the leftmost pixel is the top bit; 10 pixels cross a byte.
    cases.push_back({"1-bit uses its table",
                     Layout(10, 2, 1, 0, 40, 0, {0xFF0000, 0x0000FF}, {}, {Bytes({0xA0, 0xC0}), Bytes({0x0F, 0x40})}),
                     {0x0000FF, 0xFF0000, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF,
                      0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0x0000FF}});
    // An odd width leaves a lone high nibble.
    cases.push_back({"4-bit high nibble first",
                     Layout(3, 2, 4, 0, 40, 16, sixteen, {}, {Bytes({0x12, 0x30}), Bytes({0xF0, 0xE0})}),
                     {sixteen[1], sixteen[2], sixteen[3], sixteen[15], sixteen[0], sixteen[14]}});
    // Takes the first, middle and last entries of the table. The header's count is 0, yet entry
    // 255 must be found. The five pixel bytes are followed by three padding markers.
    cases.push_back({"8-bit", Layout(5, 1, 8, 0, 40, 0, ramp, {}, {Bytes({0, 1, 128, 254, 255})}),
                     {ramp[0], ramp[1], ramp[128], ramp[254], ramp[255]}});
    // Plain 16-bit files are 5-5-5: a full field is 255, the top bit is ignored.
    cases.push_back({"16-bit plain is 5-5-5",
                     Layout(5, 2, 16, 0, 40, 0, {}, {},
                      {Words({0xFFFF, 0x7C00, 0x03E0, 0x001F, 0xF800}), Words({0x0000, 0x4210, 0x0421, 0x7FFF, 0x8000})}),
                     {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xF00000, 0x000000, 0x808080, 0x080808, 0xFFFFFF,
                      0x000000}});
    // 5-6-5 files name their fields.
    cases.push_back({"16-bit bit fields 5-6-5",
                     Layout(5, 1, 16, 3, 40, 0, {}, {0xF800, 0x07E0, 0x001F},
                      {Words({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410})}),
                     {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080}});
    // Three pixels make rows of 9 bytes padded to 12.
    cases.push_back({"24-bit rows padded to 4",
                     Layout(3, 2, 24, 0, 40, 0, {}, {},
                      {Bytes({0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xFF, 0x80, 0x00}),
                       Bytes({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x50, 0x60})}),
                     {0x030201, 0x302010, 0x0080FF, 0xFF0000, 0xFFFFFF, 0x605040}});
    // The pixel data is 4 + 3 = 7 bytes long. A reader that insisted on a padded last row would
    // refuse this file.
    cases.push_back({"24-bit last row without padding",
                     Layout(1, 2, 24, 0, 40, 0, {}, {}, {Bytes({1, 2, 3}), Bytes({4, 5, 6})}, true),
                     {0x030201, 0x060504}});
    // The fourth bytes differ (0x99, 0xFF, 0x00, 0x77) and must leave the colours alone.
    cases.push_back({"32-bit skips its fourth byte",
                     Layout(2, 2, 32, 0, 40, 0, {}, {},
                      {Bytes({0x10, 0x20, 0x30, 0x99, 0xFF, 0xFF, 0xFF, 0xFF}),
                       Bytes({0x00, 0x00, 0xF8, 0x00, 0x07, 0x08, 0x09, 0x77})}),
                     {0x302010, 0xFFFFFF, 0xF80000, 0x090807}});
    // The masks put red in the lowest byte, so 10 20 30 is 0x102030 here, where a plain 32-bit
    // file would give 0x302010.
    cases.push_back({"32-bit bit fields red first",
                     Layout(2, 1, 32, 3, 40, 0, {}, {0x000000FF, 0x0000FF00, 0x00FF0000},
                      {Bytes({0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x80, 0x00})}),
                     {0x102030, 0xFF0080}});
    // A version-5 header: the table follows the longer header, and entries
    // past the header's count read as black.
    cases.push_back({"8-bit with a long header and a short table",
                     Layout(4, 1, 8, 0, 124, 2, {0x112233, 0x445566}, {}, {Bytes({1, 0, 1, 2})}),
                     {0x445566, 0x112233, 0x445566, 0x000000}});
    return cases;
}

TEST_P(BMP_DISPLAY_TEST, EveryDepthLoadsBothWaysUpFromFileAndArchive)
{
    const int depth = DepthOfDisplay(GetParam());
    for (const DEPTH_CASE& test : DepthCases())
    {
        for (const bool topDown : {false, true})
        {
            SCOPED_TRACE(std::string(test.m_Name) + (topDown ? ", top down" : ", bottom up"));
            BMP_LAYOUT layout = test.m_Layout;
            // BuildBmp now stores the rows top first, while the expected pixels stay the same.
            if (topDown)
                layout.m_Height = -layout.m_Height;
            const std::string bytes = BuildBmp(layout);
            // Taken from the unchanged layout, because the surface's height must be positive
            // either way.
            const int32_t height = test.m_Layout.m_Height;

            SURFACE fromFile;
            ASSERT_EQ(LoadFile(fromFile, bytes), 1);
            EXPECT_EQ(fromFile.GetDepthCode(), depth);
            ExpectPixels(fromFile, layout.m_Width, height, test.m_Expected);

            SURFACE fromArchive;
            ASSERT_EQ(LoadArchived(fromArchive, bytes), 1);
            EXPECT_EQ(fromArchive.GetDepthCode(), depth);
            ExpectPixels(fromArchive, layout.m_Width, height, test.m_Expected);
        }
    }
}

struct RUN_CASE
{
    const char* m_Name;
    // Also settles the pixel depth: the test makes 8-bit pixels for 1 and 4-bit pixels for 2.
    uint32_t m_Compression; // 1: 8-bit, 2: 4-bit
    int32_t m_Width;
    int32_t m_Height;
    std::string m_Data;
    std::vector<const char*> m_Rows; // table indices as hex digits, top row first; empty: the load fails
};

std::vector<RUN_CASE> RunCases()
{
    // Data comes in byte pairs and fills from the bottom row up. A nonzero first byte repeats the
    // second; after a 0, 0 ends the line, 1 ends the bitmap, 2 moves by the next two bytes, and 3
    // or more copies that many pixels, padded to an even length. In the delta case, pixel 1 lands
    // at x 0, the move by (2, 1) leads to x 3 one row up, and 4 lands there.
    return {
        {"a run and the end of the bitmap", 1, 4, 3, Bytes({0x03, 0x05, 0x00, 0x01}), {"0000", "0000", "5550"}},
        {"ends of line move up", 1, 4, 3, Bytes({2, 1, 0, 0, 4, 2, 0, 0, 1, 3, 0, 1}), {"3000", "2222", "1100"}},
        {"a delta moves right and up", 1, 4, 3, Bytes({1, 1, 0, 2, 2, 1, 1, 4, 0, 1}), {"0000", "0004", "1000"}},
        {"an odd absolute run is padded", 1, 4, 1, Bytes({0, 3, 7, 8, 9, 0, 1, 6, 0, 1}), {"7896"}},
        {"an even absolute run", 1, 4, 1, Bytes({0, 4, 1, 2, 3, 4, 0, 1}), {"1234"}},
        {"a run past the row end is cut, not wrapped", 1, 4, 2, Bytes({6, 9, 0, 0, 1, 2, 0, 1}), {"2000", "9999"}},
        {"an absolute run past the row end is cut", 1, 4, 2, Bytes({0, 6, 1, 2, 3, 4, 5, 6, 1, 7, 0, 1}),
         {"0000", "1234"}},
        {"a delta past the top drops what follows", 1, 4, 2, Bytes({1, 3, 0, 2, 1, 200, 5, 3, 0, 1}),
         {"0000", "3000"}},
        {"a delta past the side drops what follows", 1, 4, 1, Bytes({0, 2, 250, 0, 3, 3, 0, 1}), {"0000"}},
        {"lines past the top drop what follows", 1, 2, 1, Bytes({0, 0, 0, 0, 0, 0, 2, 1, 0, 1}), {"00"}},
        {"4-bit runs alternate nibbles", 2, 5, 2, Bytes({5, 0x12, 0, 1}), {"00000", "12121"}},
        {"4-bit absolute run of 5 pads 3 bytes to 4", 2, 5, 1, Bytes({0, 5, 0x34, 0x56, 0x70, 0, 0, 1}), {"34567"}},
        {"4-bit absolute run of 3 then a run", 2, 5, 1, Bytes({0, 3, 0xAB, 0xC0, 2, 0xDE, 0, 1}), {"ABCDE"}},
        {"4-bit run past the row end", 2, 5, 1, Bytes({7, 0x9F, 0, 1}), {"9F9F9"}},
        {"no end of the bitmap", 1, 4, 1, Bytes({3, 5}), {}},
        {"only ends of line", 1, 4, 1, Bytes({0, 0, 0, 0}), {}},
        {"an absolute run cut short", 1, 4, 1, Bytes({0, 5, 1, 2}), {}},
        {"a delta cut short", 1, 4, 1, Bytes({0, 2, 1}), {}},
        {"an odd byte at the end", 1, 4, 1, Bytes({2, 1, 0}), {}},
    };
}

TEST_P(BMP_DISPLAY_TEST, RunLengthDataFillsWithEntryZeroAndStaysInThePicture)
{
    // Entry 0 is 0x0A1428, not black, so pixels the data skips must really be filled with entry 0;
    // memory that was merely cleared would fail the test.
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = 0x0A1428u + i * 0x0F0B07u;
    for (const RUN_CASE& test : RunCases())
    {
        SCOPED_TRACE(test.m_Name);
        BMP_LAYOUT layout;
        layout.m_Width = test.m_Width;
        layout.m_Height = test.m_Height;
        layout.m_Bits = test.m_Compression == 1 ? 8 : 4;
        layout.m_Compression = test.m_Compression;
        // The header's colour count stays 0, so the table must be full for its depth: 256 or 16
        // entries.
        layout.m_Table.assign(table.begin(), table.begin() + (layout.m_Bits == 8 ? 256 : 16));
        layout.m_RunLength = test.m_Data;
        const std::string bytes = BuildBmp(layout);

        std::vector<uint32_t> expected;
        // Each hex digit is one table index, so 'F' picks entry 15. The character is wrapped in a
        // string because strtoul needs a terminated one.
        for (const char* row : test.m_Rows)
            for (const char* p = row; *p; ++p)
                expected.push_back(table[uint32_t(std::strtoul(std::string(1, *p).c_str(), nullptr, 16))]);

        SURFACE fromFile, fromArchive;
        const int fileResult = LoadFile(fromFile, bytes);
        const int archiveResult = LoadArchived(fromArchive, bytes);
        // No rows means the load must fail: the data stops before the code that ends the bitmap,
        // or in the middle of another code.
        if (test.m_Rows.empty())
        {
            EXPECT_EQ(fileResult, 0);
            EXPECT_EQ(archiveResult, 0);
            EXPECT_FALSE(fromFile.IsValid());
            EXPECT_FALSE(fromArchive.IsValid());
            continue;
        }
        // Data that runs past a side or the top is no error; what falls outside is dropped and the
        // load succeeds.
        ASSERT_EQ(fileResult, 1);
        ASSERT_EQ(archiveResult, 1);
        ExpectPixels(fromFile, test.m_Width, test.m_Height, expected);
        ExpectPixels(fromArchive, test.m_Width, test.m_Height, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, BMP_DISPLAY_TEST,
                         ::testing::Values(DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                           DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8));

BMP_LAYOUT SmallPicture()
{
    // Rows of 6 bytes are padded to 8, so the file is 54 + 16 = 70 bytes. Its four colours all
    // differ.
    return Layout(2, 2, 24, 0, 40, 0, {}, {}, {Bytes({1, 2, 3, 4, 5, 6}), Bytes({7, 8, 9, 10, 11, 12})});
}

TEST_F(BMP_FILE_TEST, UnreadableFilesFailAndLeaveTheSurfaceReleased)
{
    // Every broken file below is this one with something changed, or a layout changed in the same
    // spirit.
    const std::string good = BuildBmp(SmallPicture());
    // Changes the layout before it is built, so sizes and offsets in the file still agree with
    // each other.
    const auto with = [&](auto change) {
        BMP_LAYOUT layout = SmallPicture();
        change(layout);
        return BuildBmp(layout);
    };
    // Replaces the little-endian dword at an offset of the good file.
    const auto patched = [&](size_t offset, uint32_t value) {
        // Changes just four bytes of the finished file, so the rest no longer matches. Offset 10
        // is the pixel offset, 14 the header size, 18 the width and 22 the height.
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    struct BAD
    {
        const char* m_Name;
        std::string m_Bytes;
    };
    // The run data holds just the end of the bitmap, which is complete for a picture of any size.
    // That leaves the width, one past the limit, as the reason to fail.
    std::string bigRuns = with([](BMP_LAYOUT& s) {
        s.m_Width = SURFACE_MAX_SIDE + 1, s.m_Height = 1, s.m_Bits = 8, s.m_Compression = 1;
        s.m_Rows.clear(), s.m_Table.assign(256, 0), s.m_RunLength = Bytes({0, 1});
    });
    // Cutting 50 bytes out of 70 stops short of the 54 header bytes. Cutting off the last 3
    // removes two padding bytes and one pixel byte; the missing padding alone would be accepted.
    const std::vector<BAD> cases = {
        {"empty", ""},
        {"shorter than the headers", good.substr(0, 50)},
        {"zero width", with([](BMP_LAYOUT& s) { s.m_Width = 0, s.m_Rows = {"", ""}; })},
        {"zero height", with([](BMP_LAYOUT& s) { s.m_Height = 0, s.m_Rows.clear(); })},
        {"negative width", patched(18, uint32_t(-2))},
        {"the lowest height", patched(22, 0x80000000u)},
        {"an OS/2 header", patched(14, 12)},
        {"a header longer than the file", patched(14, 4000)},
        {"2 bits a pixel", with([](BMP_LAYOUT& s) { s.m_Bits = 2; })},
        {"no bits a pixel", with([](BMP_LAYOUT& s) { s.m_Bits = 0; })},
        {"48 bits a pixel", with([](BMP_LAYOUT& s) { s.m_Bits = 48; })},
        {"JPEG compression", with([](BMP_LAYOUT& s) { s.m_Compression = 4; })},
        {"8-bit runs on 4-bit pixels", with([](BMP_LAYOUT& s) {
             // The pair is refused although the run data itself is complete.
             s.m_Bits = 4, s.m_Compression = 1, s.m_Rows.clear(), s.m_RunLength = Bytes({0, 1});
         })},
        {"4-bit runs on 8-bit pixels", with([](BMP_LAYOUT& s) {
             s.m_Bits = 8, s.m_Compression = 2, s.m_Rows.clear(), s.m_RunLength = Bytes({0, 1});
         })},
        {"bit fields on 24 bits", with([](BMP_LAYOUT& s) { s.m_Compression = 3, s.m_Masks = {0xFF, 0xFF00, 0xFF0000}; })},
        {"a bit field with a gap", with([](BMP_LAYOUT& s) {
             // 0xF00F is two separate groups of bits, so it names no single field.
             s.m_Bits = 16, s.m_Compression = 3, s.m_Masks = {0xF00F, 0x03E0, 0x001F};
             // Full rows of valid pixels, so the mask is what fails the load.
             s.m_Rows = {Words({1, 2}), Words({3, 4})};
         })},
        {"pixel offset past the end", patched(10, uint32_t(good.size()))},
        {"a pixel of the last row missing", good.substr(0, good.size() - 3)},
        {"a width the file cannot hold", patched(18, 100000)},
        {"runs wider than any surface", bigRuns},
    };
    for (const BAD& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        SURFACE fromFile, fromArchive;
        // Loads a good picture first, so the failed load has something to release.
        ASSERT_EQ(LoadFile(fromFile, good), 1);
        EXPECT_EQ(LoadFile(fromFile, test.m_Bytes), 0);
        EXPECT_FALSE(fromFile.IsValid());
        // The empty picture goes through the file reader only.
        if (!test.m_Bytes.empty())
        {
            ASSERT_EQ(LoadArchived(fromArchive, good), 1);
            EXPECT_EQ(LoadArchived(fromArchive, test.m_Bytes), 0);
            EXPECT_FALSE(fromArchive.IsValid());
        }
    }
}

TEST_F(BMP_FILE_TEST, FileFlagsChooseTheFormatWhileArchiveFlagsAreIgnored)
{
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    const std::string bytes = BuildBmp(SmallPicture());
    // Top row first. Each colour is the reverse of its three file bytes, so 1, 2, 3 is 0x030201.
    const std::vector<uint32_t> expected = {0x030201, 0x060504, 0x090807, 0x0C0B0A};
    struct FLAGS_CASE
    {
        uint32_t m_Flags;
        int m_FileDepth;    // 0: the file load fails
        // DEPTH_565 in each row, the depth of the display, because the archive reader takes no
        // format from the flags.
        int m_ArchiveDepth;
    };
    const FLAGS_CASE cases[] = {
        {0, DEPTH_565, DEPTH_565},
        {SURFACE_FORMAT_8, 0, DEPTH_565},
        {SURFACE_FORMAT_16 | SURFACE_LAYOUT_555, DEPTH_555, DEPTH_565},
        {SURFACE_FORMAT_24, DEPTH_24, DEPTH_565},
        {SURFACE_FORMAT_32, DEPTH_32, DEPTH_565},
    };
    for (const FLAGS_CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Flags);
        SURFACE fromFile, fromArchive;
        ASSERT_EQ(LoadFile(fromFile, bytes), 1);
        // An 8-bit surface cannot be asked for from this 24-bit picture, and the picture already
        // held must be released.
        if (test.m_FileDepth == 0)
        {
            EXPECT_EQ(LoadFile(fromFile, bytes, test.m_Flags), 0);
            EXPECT_FALSE(fromFile.IsValid());
        }
        else
        {
            ASSERT_EQ(LoadFile(fromFile, bytes, test.m_Flags), 1);
            EXPECT_EQ(fromFile.GetDepthCode(), test.m_FileDepth);
            // The colours are packed for the depth the flags chose, so one list serves every case.
            ExpectPixels(fromFile, 2, 2, expected);
        }
        ASSERT_EQ(LoadArchived(fromArchive, bytes, test.m_Flags), 1);
        EXPECT_EQ(fromArchive.GetDepthCode(), test.m_ArchiveDepth);
        ExpectPixels(fromArchive, 2, 2, expected);
    }
}

TEST_F(BMP_FILE_TEST, MissingFilesAndEntriesFail)
{
    const std::string bytes = BuildBmp(SmallPicture());
    ZIP_WRITER zip;
    zip.Add("picture.bmp", bytes);
    const std::filesystem::path path = m_Folder.WriteFile("pictures.zip", zip.Build());
    ARCHIVE_FILE archive;
    ASSERT_EQ(archive.Open(path.string().c_str()), 1);

    SURFACE surface;
    // The surface holds a picture before the failing load, so the check for a released surface
    // means something.
    ASSERT_EQ(LoadFile(surface, bytes), 1);
    EXPECT_EQ(surface.LoadBmpFile(0, (m_Folder.Path() / "absent.bmp").string().c_str()), 0);
    EXPECT_FALSE(surface.IsValid());
    // A null or an empty path is answered with 0.
    EXPECT_EQ(surface.LoadBmpFile(0, nullptr), 0);
    EXPECT_EQ(surface.LoadBmpFile(0, ""), 0);
    // A folder is not a picture.
    EXPECT_EQ(surface.LoadBmpFile(0, m_Folder.Path().string().c_str()), 0);

    // Loads a picture again, so that the missing entry too meets a surface that holds one.
    ASSERT_EQ(surface.LoadBmpFromArchive(0, &archive, "picture.bmp"), 1);
    EXPECT_EQ(surface.LoadBmpFromArchive(0, &archive, "absent.bmp"), 0);
    EXPECT_FALSE(surface.IsValid());
    // A missing archive or entry name must also give 0.
    EXPECT_EQ(surface.LoadBmpFromArchive(0, nullptr, "picture.bmp"), 0);
    EXPECT_EQ(surface.LoadBmpFromArchive(0, &archive, nullptr), 0);
}

// Writes the reader's fuzz fixtures into $BMP_FIXTURE_FOLDER; run by hand
// with --gtest_also_run_disabled_tests when the fixtures need remaking.
TEST_F(BMP_FILE_TEST, DISABLED_WriteFuzzFixtures)
{
    const char* folder = std::getenv("BMP_FIXTURE_FOLDER");
    // getenv gives null when the variable is not set, and a path must not be built from null.
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::FILE* file = std::fopen((out / name).string().c_str(), "wb");
        // Inside the lambda this returns from the lambda alone, before fwrite could be given a
        // null file.
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    // Files are numbered by the position of their case, so a case added in the middle renames the
    // ones after it.
    int index = 0;
    for (const DEPTH_CASE& test : DepthCases())
    {
        BMP_LAYOUT layout = test.m_Layout;
        write("depth_" + std::to_string(index) + ".bmp", BuildBmp(layout));
        layout.m_Height = -layout.m_Height;
        // The index moves on here and not above, so the two orders of one picture share a number.
        write("depth_" + std::to_string(index++) + "_top_down.bmp", BuildBmp(layout));
    }
    index = 0;
    for (const RUN_CASE& test : RunCases())
    {
        BMP_LAYOUT layout;
        layout.m_Width = test.m_Width;
        layout.m_Height = test.m_Height;
        layout.m_Bits = test.m_Compression == 1 ? 8 : 4;
        layout.m_Compression = test.m_Compression;
        // All entries are the same grey; these files differ in their run data and sizes.
        layout.m_Table.assign(layout.m_Bits == 8 ? 256 : 16, 0x808080);
        layout.m_RunLength = test.m_Data;
        write("runs_" + std::to_string(index++) + ".bmp", BuildBmp(layout));
    }
    const std::string good = BuildBmp(SmallPicture());
    // The same cut as in the test of unreadable files: the last stored row lacks one pixel byte.
    write("cut_short.bmp", good.substr(0, good.size() - 3));
}
} // namespace
