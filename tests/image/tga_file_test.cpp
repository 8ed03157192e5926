/*
 * Tests the loading and saving of TGA pictures through SURFACE, and the packet decoders beneath
 * the run-length loader. Inputs come from two sides: surfaces filled with generated pixels and
 * saved by the writer, and files assembled byte by byte so that a single field can be made unusual
 * or wrong. Most loading checks pass the same bytes through a plain file, a ZIP archive and two
 * kinds of reader, and compare pixels, palette, format and layout with values written out in the
 * test. Refused input must return 0 and leave the surface released. A display is started before
 * the cases that must hold on every display format, and the scratch files live in a folder owned
 * by the fixture.
 */
#include "image/tga_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
using ROWS = std::vector<std::vector<uint8_t>>;

// Joins the rows in the order given, with no padding between them, which is how TGA stores raw
// pixels. Passing the rows in reverse therefore gives the pixel data of a bottom-up file.
std::string Flatten(const ROWS& rows)
{
    std::string out;
    for (const auto& row : rows)
        out.append(row.begin(), row.end());
    return out;
}

// A TGA file by hand: the header of the given fields, an id, a colour map and
// the pixel data as given.
struct TGA_BUILD
{
    // The tests fill this struct by position, so the order of the fields is part of its use: type,
    // depth, width, height, descriptor, id, first map entry, map length, map entry bits, map,
    // pixels. Moving or inserting a field silently shifts the values in those lists.
    uint8_t m_Type = 2;
    uint8_t m_Depth = 24;
    uint16_t m_Width = 1;
    uint16_t m_Height = 1;
    // Bit 0x20 says that the first stored row is the top one; with 0x00 the first stored row is
    // the bottom one.
    uint8_t m_Descriptor = 0x20;
    std::string m_Id;
    uint16_t m_MapFirst = 0;
    // Counts entries, not bytes, and is independent of the size of m_Map, so a test can declare
    // more entries than it supplies. Zero also clears the header's map flag in Build.
    uint16_t m_MapLength = 0;
    uint8_t m_MapBits = 24;
    std::string m_Map;
    std::string m_Pixels;

    std::string Build() const
    {
        // Starts from eighteen zero bytes, so the origin fields at 8 to 11, which are not set
        // below, stay zero. Two-byte fields are stored low byte first: a width of 700 (0x02BC)
        // becomes 0xBC, 0x02.
        std::string out(18, '\0');
        // The id length has one byte in the header, so an id must stay within 255 characters for
        // the length to match what is appended. The other fields are written unchecked as well,
        // which lets a test build a header that contradicts its data.
        out[0] = static_cast<char>(m_Id.size());
        out[1] = m_MapLength ? 1 : 0;
        out[2] = static_cast<char>(m_Type);
        out[3] = static_cast<char>(m_MapFirst & 0xFF);
        out[4] = static_cast<char>(m_MapFirst >> 8);
        out[5] = static_cast<char>(m_MapLength & 0xFF);
        out[6] = static_cast<char>(m_MapLength >> 8);
        out[7] = static_cast<char>(m_MapBits);
        out[12] = static_cast<char>(m_Width & 0xFF);
        out[13] = static_cast<char>(m_Width >> 8);
        out[14] = static_cast<char>(m_Height & 0xFF);
        out[15] = static_cast<char>(m_Height >> 8);
        out[16] = static_cast<char>(m_Depth);
        out[17] = static_cast<char>(m_Descriptor);
        return out + m_Id + m_Map + m_Pixels;
    }
};

// A picture with long runs (past one packet), lone pixels and noise, so that
// both packet kinds and their 128-pixel limit appear in every row kind.
ROWS MakePicture(int width, int height, int bytesPerPixel)
{
    ROWS rows(static_cast<size_t>(height));
    // The fixed seed gives the same picture for the same arguments on every run, so a failure can
    // be repeated and the expected rows need not be stored. The unsigned arithmetic wraps by
    // definition.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int y = 0; y < height; ++y)
    {
        auto& row = rows[static_cast<size_t>(y)];
        // Kept across the row so that an unchanged pixel repeats the one before it. Each row kind
        // sets change at x = 0, so the initial zeros are never copied into the picture.
        std::vector<uint8_t> pixel(static_cast<size_t>(bytesPerPixel));
        for (int x = 0; x < width; ++x)
        {
            // With a width of 700, a row where y % 4 is 0 is one run that needs five packets of
            // 128 and one of 60. Where y % 4 is 2, new colours are drawn at x = 0, 3, 10, 17 and
            // so on, giving runs of 3 and then 7, with the multiples of 129 cutting some of them
            // shorter.
            bool change = true;
            if (y % 4 == 0)
                change = x == 0; // one run across the row
            else if (y % 4 == 2)
                change = x % 129 == 0 || x % 7 == 3; // runs of many lengths
            // Other rows change every pixel; every fourth draws from two
            // colours, so equal pairs start at every offset.
            if (change)
                for (auto& b : pixel)
                    b = y % 4 == 3 ? static_cast<uint8_t>((next() >> 3) & 1) : next();
            row.insert(row.end(), pixel.begin(), pixel.end());
        }
    }
    return rows;
}

// Every entry different, with odd and even components (0x41 among them).
std::vector<PALETTEENTRY> MakePalette()
{
    // Red, green and blue differ within nearly every entry, so swapped components show up. Entry 0
    // is red 0, green 255, blue 0x41, and entry 0x40 is red 0x40, green 0xBF, blue 0x01; the
    // round-trip test looks for bytes of both in the file.
    std::vector<PALETTEENTRY> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[static_cast<size_t>(i)] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                                       static_cast<BYTE>(i ^ 0x41), 0};
    return palette;
}

class TGA_FILE_TEST : public DISPLAY_TEST
{
protected:
    static void Fill(SURFACE& surface, const ROWS& rows)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // an unfilled surface. Rows are placed by the pitch, since a surface row may be longer
        // than its pixels, and the caller must not pass more rows than the surface has.
        ASSERT_EQ(surface.Lock(), 1);
        for (size_t y = 0; y < rows.size(); ++y)
            std::memcpy(surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch, rows[y].data(), rows[y].size());
        surface.Unlock();
    }
    static ROWS Rows(SURFACE& surface)
    {
        ROWS rows;
        // EXPECT is used because ASSERT can't appear in a function that returns a value. If no
        // pixels are reachable, the empty result makes the caller's comparison fail instead of
        // reading through a null pointer.
        EXPECT_EQ(surface.Lock(), 1);
        if (!surface.m_Pixels)
            return rows;
        for (int y = 0; y < surface.m_Height; ++y)
            rows.push_back(Row(surface, y));
        surface.Unlock();
        return rows;
    }
    static std::vector<PALETTEENTRY> Palette(SURFACE& surface, int count)
    {
        std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
        // Asks for exactly count entries from index 0, so a small map can be compared without
        // saying anything about the entries after it.
        EXPECT_EQ(surface.GetPalette(0, count, entries.data()), 1);
        return entries;
    }
    static void ExpectSamePalette(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b)
    {
        // The sizes must match before the loop, which indexes both vectors by the length of the
        // first. The flags byte of each entry is left out of the comparison.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ(a[i].peRed, b[i].peRed) << "entry " << i;
            EXPECT_EQ(a[i].peGreen, b[i].peGreen) << "entry " << i;
            EXPECT_EQ(a[i].peBlue, b[i].peBlue) << "entry " << i;
        }
    }
    static void ExpectReleased(const SURFACE& surface)
    {
        EXPECT_FALSE(surface.IsValid());
        EXPECT_EQ(surface.m_Surface, nullptr);
    }

    // Loads the bytes as a file, from a ZIP and through a folder reader (whole
    // in memory) and a disk reader (streamed); each answer is checked by
    // `check` with the result and the surface.
    template <typename CHECK>
    void LoadEveryWay(const std::string& bytes, uint32_t flags, CHECK check)
    {
        // The same name is used on disk and inside the archive, and both files are overwritten on
        // each call, so calls must follow one another and not overlap. The two readers are given
        // the folder and find the picture by its name.
        const auto path = m_Folder.WriteFile("picture.tga", bytes);
        ZIP_WRITER zip;
        zip.Add("picture.tga", bytes);
        const auto zipPath = m_Folder.WriteFile("pictures.zip", zip.Build());
        {
            // Each way has its own block, so the trace text ends with it and a fresh surface is
            // used; nothing left by one load can help the next. An ASSERT inside check returns
            // from check alone, so the remaining ways still run.
            SCOPED_TRACE("file");
            SURFACE surface;
            check(surface.LoadTgaFile(flags, path.string().c_str()), surface);
        }
        {
            SCOPED_TRACE("archive");
            ARCHIVE_FILE archive;
            // A failure to open the archive ends LoadEveryWay here, so neither reader is tried for
            // these bytes.
            ASSERT_EQ(archive.Open(zipPath.string().c_str()), 1);
            SURFACE surface;
            check(surface.LoadTgaFromArchive(flags, &archive, "picture.tga"), surface);
        }
        {
            SCOPED_TRACE("folder reader");
            FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
            SURFACE surface;
            check(surface.LoadTgaFromStream(flags, &reader, "picture.tga"), surface);
        }
        {
            SCOPED_TRACE("streaming reader");
            FILEREADER_DISK reader(m_Folder.Path().string().c_str());
            SURFACE surface;
            check(surface.LoadTgaFromStream(flags, &reader, "picture.tga"), surface);
        }
    }

    // GoogleTest builds a new fixture object for each test, so files written by one test are not
    // found by another. Within a test the folder is shared, and repeated names replace the earlier
    // file.
    TEMP_FOLDER m_Folder;
};
} // namespace

// Both codings of both writable formats, on every display: the reader gives
// back the writer's pixels and palette exactly, from each of the three sources.
TEST_F(TGA_FILE_TEST, WriterRoundTripsEveryCodeAndDepth)
{
    struct CASE
    {
        uint32_t m_Format;
        uint32_t m_SaveFlags;
        int m_ExpectedType;
    };
    // Save flag 0 asks for run-length coding (types 9 and 10) and flag 1 for raw pixels (types 1
    // and 2).
    const CASE cases[] = {
        {SURFACE_FORMAT_8, 0, 9},
        {SURFACE_FORMAT_8, 1, 1},
        {SURFACE_FORMAT_24, 0, 10},
        {SURFACE_FORMAT_24, 1, 2},
    };
    // Wide enough for packets of 128 and tall enough that the pixel data
    // passes the disk reader's 64 KB blocks.
    const int width = 700, height = 64;
    // At 700 by 64 the raw 24-bit picture takes 134,400 bytes, more than two blocks of 65,536, so
    // a streamed load has to join pixels that lie across a block edge.
    for (const auto display : DISPLAYS)
    {
        StartDisplay(display);
        for (const CASE& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "display " << int(display) << " format " << c.m_Format << " flags "
                                            << c.m_SaveFlags);
            const bool mapped = c.m_Format == SURFACE_FORMAT_8;
            const ROWS picture = MakePicture(width, height, mapped ? 1 : 3);
            const auto palette = MakePalette();
            SURFACE source;
            ASSERT_EQ(source.Create(c.m_Format, width, height), 1);
            if (mapped)
            {
                // The palette must be in place before saving: the writer refuses an 8-bit surface
                // that has none, as a later test checks.
                ASSERT_EQ(source.SetPalette(0, 256, palette.data()), 1);
            }
            Fill(source, picture);
            const auto path = m_Folder.Path() / "written.tga";
            ASSERT_EQ(source.SaveSurfaceTga(c.m_SaveFlags, path.string().c_str()), 1);

            const std::string file = m_Folder.ReadFile("written.tga");
            // The checks below index straight into the header, so a shorter file has to stop the
            // test here.
            ASSERT_GE(file.size(), 18u);
            EXPECT_EQ(file[1], mapped ? 1 : 0);
            EXPECT_EQ(file[2], c.m_ExpectedType);
            // The casts matter where char is signed: the low byte of 700 is 0xBC, which would
            // otherwise be negative and set all the high bits of the result. A map length of 256
            // is stored as 0x00, 0x01.
            EXPECT_EQ(uint8_t(file[5]) | uint8_t(file[6]) << 8, mapped ? 256 : 0);
            EXPECT_EQ(file[7], 24);
            EXPECT_EQ(uint8_t(file[12]) | uint8_t(file[13]) << 8, width);
            EXPECT_EQ(uint8_t(file[14]) | uint8_t(file[15]) << 8, height);
            EXPECT_EQ(file[16], mapped ? 8 : 24);
            EXPECT_EQ(file[17], 0x20);
            if (mapped)
            {
                // Entry 0 holds blue 0x41: stored as it is, never widened to 0x43.
                EXPECT_EQ(uint8_t(file[18]), 0x41);
                // Map entries are three bytes, stored blue, green, red, so the red of entry 0x40
                // lies at 18 + 192 + 2 = 212. Together with the blue byte at 18 this fixes both
                // the order and the step of the map.
                EXPECT_EQ(uint8_t(file[18 + 3 * 0x40 + 2]), 0x40);
            }

            // The bytes just read back are loaded again by every way, so the writer's output is
            // judged both by its header and by what the reader makes of it.
            LoadEveryWay(file, 0, [&](int result, SURFACE& loaded) {
                ASSERT_EQ(result, 1);
                EXPECT_EQ(loaded.GetFormatCode(), c.m_Format);
                EXPECT_EQ(loaded.m_Width, width);
                EXPECT_EQ(loaded.m_Height, height);
                EXPECT_EQ(Rows(loaded), picture);
                if (mapped)
                    ExpectSamePalette(Palette(loaded, 256), palette);
            });
        }
    }
}

// The packets the writer chooses for a row: runs of two or more repeat, the
// rest is raw, no packet over 128 pixels or across a row.
TEST_F(TGA_FILE_TEST, WriterCodesRowsAsExpectedPackets)
{
    // A packet starts with a byte whose top bit means repeat and whose low seven bits hold the
    // count less one: 0x7F is 128 raw pixels and 0x81 is one pixel repeated twice.
    std::vector<uint8_t> distinct129(129), pairAt9(20), pairAtEnd(20);
    for (int i = 0; i < 129; ++i)
        distinct129[size_t(i)] = uint8_t(i);
    for (int i = 0; i < 20; ++i)
        pairAt9[size_t(i)] = pairAtEnd[size_t(i)] = uint8_t(100 + i);
    pairAt9[10] = pairAt9[9];
    pairAtEnd[19] = pairAtEnd[18];
    // 129 different pixels don't fit one packet, so a full raw packet of 128 is followed by 0x00,
    // a raw packet holding the last pixel, whose value is 128.
    std::string distinctCoded = Bytes({0x7F});
    distinctCoded.append(distinct129.begin(), distinct129.end() - 1);
    distinctCoded += Bytes({0x00, 128});
    // Pixels 9 and 10 are both 109. Nine raw pixels (0x08) come first, then the pair (0x81), then
    // the nine pixels from index 11 to 19 (0x08 again).
    std::string pairAt9Coded = Bytes({0x08});
    pairAt9Coded.append(pairAt9.begin(), pairAt9.begin() + 9);
    pairAt9Coded += Bytes({0x81, pairAt9[9], 0x08});
    pairAt9Coded.append(pairAt9.begin() + 11, pairAt9.end());
    // The pair takes the last two of twenty pixels, so the raw packet must stop at eighteen (0x11)
    // and not swallow the first of the pair.
    std::string pairAtEndCoded = Bytes({0x11});
    pairAtEndCoded.append(pairAtEnd.begin(), pairAtEnd.begin() + 18);
    pairAtEndCoded += Bytes({0x81, pairAtEnd[18]});

    struct CASE
    {
        const char* m_Name;
        uint32_t m_Format;
        std::vector<uint8_t> m_Row; // one row of pixel bytes
        std::string m_Coded;
    };
    // The 300 equal pixels split into 128, 128 and 44, hence 0xFF, 0xFF and 0xAB. The case that is
    // equal in two bytes only checks that a run needs the whole pixel to match: 1,2,3 and 1,2,4
    // differ in the last byte, and 1,2,4 and 9,2,4 in the first.
    const CASE cases[] = {
        {"one pixel", SURFACE_FORMAT_8, {5}, Bytes({0x00, 5})},
        {"two equal", SURFACE_FORMAT_8, {5, 5}, Bytes({0x81, 5})},
        {"raw then run then raw", SURFACE_FORMAT_8, {1, 2, 3, 3, 3, 4}, Bytes({0x01, 1, 2, 0x82, 3, 0x00, 4})},
        {"raw ends in a pair", SURFACE_FORMAT_8, {1, 2, 2}, Bytes({0x00, 1, 0x81, 2})},
        {"129 distinct", SURFACE_FORMAT_8, distinct129, distinctCoded},
        {"pair after the first eight", SURFACE_FORMAT_8, pairAt9, pairAt9Coded},
        {"pair at the end", SURFACE_FORMAT_8, pairAtEnd, pairAtEndCoded},
        {"300 equal 24-bit", SURFACE_FORMAT_24, std::vector<uint8_t>(900, 0x5A),
         Bytes({0xFF, 0x5A, 0x5A, 0x5A, 0xFF, 0x5A, 0x5A, 0x5A, 0xAB, 0x5A, 0x5A, 0x5A})},
        {"24-bit pixels equal in two bytes only", SURFACE_FORMAT_24, {1, 2, 3, 1, 2, 4, 1, 2, 4, 9, 2, 4},
         Bytes({0x00, 1, 2, 3, 0x81, 1, 2, 4, 0x00, 9, 2, 4})},
        {"24-bit pair after a long raw stretch", SURFACE_FORMAT_24,
         {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0, 6, 0, 0, 7, 0, 0},
         Bytes({0x04, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0x81, 6, 0, 0, 0x00, 7, 0, 0})},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const int width = int(c.m_Row.size()) / (c.m_Format == SURFACE_FORMAT_8 ? 1 : 3);
        SURFACE source;
        ASSERT_EQ(source.Create(c.m_Format, width, 2), 1);
        if (c.m_Format == SURFACE_FORMAT_8)
        {
            const auto palette = MakePalette();
            ASSERT_EQ(source.SetPalette(0, 256, palette.data()), 1);
        }
        // Two identical rows show that packets end with the row. For the row 5, 5 the file must
        // hold 0x81, 5 twice; a packet running on into the second row would give 0x83, 5.
        Fill(source, ROWS(2, c.m_Row));
        const auto path = m_Folder.Path() / "runs.tga";
        ASSERT_EQ(source.SaveSurfaceTga(0, path.string().c_str()), 1);
        // Pixel data follows the 18-byte header and, for 8-bit surfaces, the map of 256 entries of
        // three bytes, so it starts at 786 there. The comparison takes everything up to the end of
        // the file, so extra bytes after the last packet would fail it too.
        const size_t pixelsAt = c.m_Format == SURFACE_FORMAT_8 ? 18 + 768 : 18;
        EXPECT_EQ(m_Folder.ReadFile("runs.tga").substr(pixelsAt), c.m_Coded + c.m_Coded);
    }
}

// Narrow rows of two colours put runs and raw stretches at every offset of
// the writer's wide scans and at every row end.
TEST_F(TGA_FILE_TEST, RunLengthRoundTripsEveryNarrowWidth)
{
    const auto palette = MakePalette();
    // The seed carries on from one width to the next, so the widths don't repeat the same pattern.
    uint32_t seed = 99;
    for (const uint32_t format : {SURFACE_FORMAT_8, SURFACE_FORMAT_24})
        for (int width = 1; width <= 40; ++width)
        {
            SCOPED_TRACE(testing::Message() << "format " << format << " width " << width);
            const int bytes = format == SURFACE_FORMAT_8 ? 1 : 3;
            ROWS picture(16);
            for (auto& row : picture)
                for (int x = 0; x < width; ++x)
                {
                    seed = seed * 1103515245u + 12345u;
                    const uint8_t colour = (seed >> 16) & 1;
                    // In 24-bit pixels the middle byte is varied by another bit of the seed, so
                    // neighbours can agree in their first and last bytes and still differ. A scan
                    // that skipped the middle byte would merge them into one run.
                    for (int b = 0; b < bytes; ++b)
                        row.push_back(b == 1 ? uint8_t(colour ^ ((seed >> 20) & 1)) : colour);
                }
            SURFACE source;
            ASSERT_EQ(source.Create(format, width, 16), 1);
            if (format == SURFACE_FORMAT_8)
            {
                ASSERT_EQ(source.SetPalette(0, 256, palette.data()), 1);
            }
            Fill(source, picture);
            const auto path = (m_Folder.Path() / "narrow.tga").string();
            ASSERT_EQ(source.SaveSurfaceTga(0, path.c_str()), 1);
            SURFACE loaded;
            ASSERT_EQ(loaded.LoadTgaFile(0, path.c_str()), 1);
            EXPECT_EQ(Rows(loaded), picture);
        }
}

// Hand-built files of the other depths, kinds and orders, pixel by pixel.
TEST_F(TGA_FILE_TEST, HandBuiltFilesLoadToTheirPixels)
{
    struct CASE
    {
        const char* m_Name;
        TGA_BUILD m_File;
        uint32_t m_Format;
        uint32_t m_Layout;
        ROWS m_Expected; // top row first
        std::vector<PALETTEENTRY> m_Palette;
    };
    const ROWS rows24 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    // Read low byte first, these are the words 0x801F, 0x03E0, 0x7C00 and 0xFFFF: full blue, full
    // green, full red and white in 5-5-5, with the top bit set in the first and last.
    const ROWS rows16 = {{0x1F, 0x80, 0xE0, 0x03}, {0x00, 0x7C, 0xFF, 0xFF}};
    const ROWS rows32 = {{1, 2, 3, 0x7F, 4, 5, 6, 0x00}, {7, 8, 9, 0xFF, 10, 11, 12, 0x80}};
    const std::string bottomUp24 = Flatten({rows24[1], rows24[0]});
    // The expected entries are red, green, blue while the map bytes are blue, green, red: 0x10,
    // 0x20, 0x30 in the file must become red 0x30, green 0x20, blue 0x10.
    const std::vector<PALETTEENTRY> mapPalette = {{0x30, 0x20, 0x10, 0}, {0x41, 0x43, 0x40, 0}, {6, 5, 4, 0}};
    const std::string map = Bytes({0x10, 0x20, 0x30, 0x40, 0x43, 0x41, 4, 5, 6});

    // Expected format codes are plain numbers here: 1, 2, 3 and 4 for 8, 16, 24 and 32 bits. In
    // the mapped bottom-up run-length case, 0x83, 2 fills the first stored row, which is the
    // bottom one, with four 2s; 0x01, 1, 0 and 0x81, 2 then make the top row 1, 0, 2, 2.
    const CASE cases[] = {
        {"24-bit top-down", {2, 24, 3, 2, 0x20, "", 0, 0, 24, "", Flatten(rows24)}, 3, 0, rows24, {}},
        {"24-bit bottom-up", {2, 24, 3, 2, 0x00, "", 0, 0, 24, "", bottomUp24}, 3, 0, rows24, {}},
        {"24-bit with an id", {2, 24, 3, 2, 0x20, "hello", 0, 0, 24, "", Flatten(rows24)}, 3, 0, rows24, {}},
        {"15-bit", {2, 15, 2, 2, 0x20, "", 0, 0, 24, "", Flatten(rows16)}, 2, SURFACE_LAYOUT_555, rows16, {}},
        // 1-5-5-5 words: a 5-5-5 surface, the top bit carried unchanged.
        {"16-bit", {2, 16, 2, 2, 0x20, "", 0, 0, 24, "", Flatten(rows16)}, 2, SURFACE_LAYOUT_555, rows16, {}},
        {"16-bit bottom-up",
         {2, 16, 2, 2, 0x00, "", 0, 0, 24, "", Flatten({rows16[1], rows16[0]})}, 2, SURFACE_LAYOUT_555, rows16, {}},
        {"32-bit alpha kept", {2, 32, 2, 2, 0x20, "", 0, 0, 24, "", Flatten(rows32)}, 4, 0, rows32, {}},
        // The first-entry field does not move the map: it fills from index 0.
        {"colour-mapped, first entry 5",
         {1, 8, 3, 1, 0x20, "", 5, 3, 24, map, Bytes({2, 0, 1})}, 1, 0, {{2, 0, 1}}, mapPalette},
        {"colour-mapped run-length bottom-up",
         {9, 8, 4, 2, 0x00, "", 0, 3, 24, map, Bytes({0x83, 2, 0x01, 1, 0, 0x81, 2})}, 1, 0,
         {{1, 0, 2, 2}, {2, 2, 2, 2}}, mapPalette},
        {"24-bit run-length, raw and repeat",
         {10, 24, 3, 2, 0x20, "", 0, 0, 24, "",
          Bytes({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x82, 9, 9, 9})},
         3, 0, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 9, 9, 9, 9, 9, 9, 9, 9}}, {}},
        {"16-bit run-length",
         {10, 16, 2, 2, 0x20, "", 0, 0, 24, "", Bytes({0x81, 0x1F, 0x80, 0x00, 0xE0, 0x03, 0x00, 0xFF, 0xFF})},
         2, SURFACE_LAYOUT_555, {{0x1F, 0x80, 0x1F, 0x80}, {0xE0, 0x03, 0xFF, 0xFF}}, {}},
        {"32-bit run-length bottom-up",
         {10, 32, 2, 2, 0x00, "", 0, 0, 24, "", Bytes({0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12})}, 4, 0,
         {{5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 1, 2, 3, 4}}, {}},
        // Depths below 8 take one byte a pixel; a true-colour file's map is read past.
        {"4-bit true-colour", {2, 4, 2, 1, 0x20, "", 0, 0, 24, "", Bytes({7, 9})}, 1, 0, {{7, 9}}, {}},
        {"24-bit with a map", {2, 24, 3, 2, 0x20, "", 0, 3, 24, map, Flatten(rows24)}, 3, 0, rows24, {}},
    };
    for (const auto display : DISPLAYS)
    {
        StartDisplay(display);
        for (const CASE& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << " on display " << int(display));
            LoadEveryWay(c.m_File.Build(), 0, [&](int result, SURFACE& loaded) {
                ASSERT_EQ(result, 1);
                EXPECT_EQ(loaded.GetFormatCode(), c.m_Format);
                EXPECT_EQ(loaded.GetLayout(), c.m_Layout);
                EXPECT_EQ(Rows(loaded), c.m_Expected);
                // Cases without an expected palette leave it empty, which skips the check; this
                // includes the true-colour file that carries a map.
                if (!c.m_Palette.empty())
                    ExpectSamePalette(Palette(loaded, int(c.m_Palette.size())), c.m_Palette);
            });
        }
    }
}

// The caller's flags pass into the state word, but never choose the format.
TEST_F(TGA_FILE_TEST, FlagsKeepTheFileFormat)
{
    const TGA_BUILD file{2, 15, 1, 1, 0x20, "", 0, 0, 24, "", Bytes({0x12, 0x34})};
    // The flags ask for 32 bits and a 5-6-5 layout, both at odds with the 15-bit file, so a loader
    // that took either from the caller would show it.
    LoadEveryWay(file.Build(), SURFACE_CONVERT_TO_DISPLAY | SURFACE_FORMAT_32 | SURFACE_LAYOUT_565,
                 [&](int result, SURFACE& loaded) {
                     ASSERT_EQ(result, 1);
                     EXPECT_EQ(loaded.GetFormatCode(), SURFACE_FORMAT_16);
                     EXPECT_EQ(loaded.GetLayout(), SURFACE_LAYOUT_555);
                     // The request stays recorded in the state, yet the pixel bytes below are
                     // unchanged: these load calls keep the flag without acting on it.
                     EXPECT_NE(loaded.m_State & SURFACE_CONVERT_TO_DISPLAY, 0u);
                     EXPECT_EQ(Rows(loaded), ROWS({{0x12, 0x34}}));
                 });
}

// Asked for the display's format, a loaded picture is converted by the
// loading dispatch: the one TGA result that depends on the display.
TEST_F(TGA_FILE_TEST, DisplayFormatRequestConvertsOnEveryDisplay)
{
    struct COLOUR
    {
        uint8_t m_Red, m_Green, m_Blue;
    };
    const COLOUR colours[] = {{0xF8, 0x84, 0x18}, {0x00, 0xFF, 0x7F}, {0x13, 0x27, 0xC4}};
    std::string pixels;
    // The colours are listed red first, but a TGA pixel is stored blue, green, red.
    for (const COLOUR& c : colours)
        pixels += Bytes({c.m_Blue, c.m_Green, c.m_Red});
    const TGA_BUILD file{2, 24, 3, 1, 0x20, "", 0, 0, 24, "", pixels};
    const auto path = m_Folder.WriteFile("display.tga", file.Build());
    ZIP_WRITER zip;
    zip.Add("display.tga", file.Build());
    const auto zipPath = m_Folder.WriteFile("display.zip", zip.Build());

    struct DISPLAY
    {
        DDRAW_DISPLAY_FORMAT m_Format;
        uint32_t m_Code;
        uint32_t m_Layout;
    };
    const DISPLAY displays[] = {
        {DDRAW_DISPLAY_FORMAT::R5G5B5, SURFACE_FORMAT_16, SURFACE_LAYOUT_555},
        {DDRAW_DISPLAY_FORMAT::R5G6B5, SURFACE_FORMAT_16, SURFACE_LAYOUT_565},
        {DDRAW_DISPLAY_FORMAT::R8G8B8, SURFACE_FORMAT_24, 0},
        {DDRAW_DISPLAY_FORMAT::X8R8G8B8, SURFACE_FORMAT_32, 0},
    };
    for (const DISPLAY& d : displays)
    {
        StartDisplay(d.m_Format);
        // Captures the current display by reference, so it has to be defined inside the loop. The
        // surface is compared with what that display expects, not with the file.
        auto check = [&](SURFACE& loaded) {
            EXPECT_EQ(loaded.GetFormatCode(), d.m_Code);
            EXPECT_EQ(loaded.GetLayout(), d.m_Layout);
            ASSERT_EQ(loaded.Lock(), 1);
            for (int x = 0; x < 3; ++x)
            {
                const COLOUR& c = colours[x];
                // m_Pixels is addressed in bytes, so the step is the loaded surface's own pixel
                // size, which differs between displays. The picture is one row high, so the pitch
                // isn't needed.
                const uint8_t* pixel = loaded.m_Pixels + x * loaded.m_BytesPerPixel;
                if (d.m_Code == SURFACE_FORMAT_16)
                {
                    const uint16_t expected = d.m_Layout == SURFACE_LAYOUT_555 ? Pack555(c.m_Red, c.m_Green, c.m_Blue)
                                                                               : Pack565(c.m_Red, c.m_Green, c.m_Blue);
                    EXPECT_EQ(uint16_t(pixel[0] | pixel[1] << 8), expected) << "pixel " << x;
                }
                else
                {
                    // Shared by the 24-bit and 32-bit displays, whose first three bytes are both
                    // blue, green, red. The fourth byte of a 32-bit pixel is not checked.
                    EXPECT_EQ(pixel[0], c.m_Blue) << "pixel " << x;
                    EXPECT_EQ(pixel[1], c.m_Green) << "pixel " << x;
                    EXPECT_EQ(pixel[2], c.m_Red) << "pixel " << x;
                }
            }
            loaded.Unlock();
        };
        SCOPED_TRACE(testing::Message() << "display " << int(d.m_Format));
        {
            SURFACE loaded;
            ASSERT_EQ(loaded.LoadImageFile(SURFACE_CONVERT_TO_DISPLAY, path.string().c_str()), 1);
            check(loaded);
        }
        {
            ARCHIVE_FILE archive;
            ASSERT_EQ(archive.Open(zipPath.string().c_str()), 1);
            SURFACE loaded;
            ASSERT_EQ(loaded.LoadImageFromArchive(SURFACE_CONVERT_TO_DISPLAY, &archive, "display.tga"), 1);
            check(loaded);
        }
        {
            FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
            SURFACE loaded;
            ASSERT_EQ(loaded.LoadImageFromStream(SURFACE_CONVERT_TO_DISPLAY, &reader, "display.tga"), 1);
            check(loaded);
        }
        // Without the request the file's own 24-bit format stays.
        SURFACE kept;
        ASSERT_EQ(kept.LoadImageFile(0, path.string().c_str()), 1);
        EXPECT_EQ(kept.GetFormatCode(), SURFACE_FORMAT_24);
    }
}

// Every refused file fails and leaves the surface released, even one that
// held a picture before.
TEST_F(TGA_FILE_TEST, BadFilesFailAndLeaveTheSurfaceReleased)
{
    // The valid base for the cases below: 2 by 2 pixels of three bytes, twelve in all. Each case
    // changes a copy, and the unchanged file is also what fills a surface before a bad load.
    const TGA_BUILD good{2, 24, 2, 2, 0x20, "", 0, 0, 24, "", std::string(12, '\x11')};
    auto with = [&good](auto change) {
        TGA_BUILD file = good;
        change(file);
        return file.Build();
    };
    // All 771 bytes of the 257 entries are supplied, so the map isn't cut short and the entry
    // count is what stands out.
    std::string map257;
    for (int i = 0; i < 257 * 3; ++i)
        map257.push_back(char(i));
    struct CASE
    {
        const char* m_Name;
        std::string m_Bytes;
    };
    // The big picture would need 16000 * 4000 * 4 = 256,000,000 bytes of surface from twelve bytes
    // of data. In the last case a raw packet of four pixels matches the 2 by 2 total exactly, but
    // it crosses the end of a two-pixel row, and that is refused.
    const CASE cases[] = {
        {"empty", ""},
        {"header cut short", good.Build().substr(0, 17)},
        {"type 3 grey", with([](TGA_BUILD& f) { f.m_Type = 3; f.m_Depth = 8; })},
        {"type 11 grey run-length", with([](TGA_BUILD& f) { f.m_Type = 11; f.m_Depth = 8; })},
        {"type 0", with([](TGA_BUILD& f) { f.m_Type = 0; })},
        {"depth 0", with([](TGA_BUILD& f) { f.m_Depth = 0; })},
        {"depth 33", with([](TGA_BUILD& f) { f.m_Depth = 33; })},
        {"zero width", with([](TGA_BUILD& f) { f.m_Width = 0; })},
        {"pixels one byte short", with([](TGA_BUILD& f) { f.m_Pixels.pop_back(); })},
        {"id past the end", with([](TGA_BUILD& f) { f.m_Id = std::string(200, 'i'); f.m_Pixels.clear(); })},
        {"side past the limit", with([](TGA_BUILD& f) { f.m_Width = 65535; f.m_Height = 65535; })},
        {"big picture in a small file",
         with([](TGA_BUILD& f) { f.m_Type = 10; f.m_Depth = 32; f.m_Width = 16000; f.m_Height = 4000; })},
        {"map of 257 entries",
         with([&](TGA_BUILD& f) { f.m_Type = 1; f.m_Depth = 8; f.m_MapLength = 257; f.m_Map = map257; })},
        {"map of 16-bit entries",
         with([](TGA_BUILD& f) { f.m_Type = 1; f.m_Depth = 8; f.m_MapLength = 2; f.m_MapBits = 16; f.m_Map = "abcd"; })},
        {"map of 32-bit entries",
         with([](TGA_BUILD& f) {
             // One entry of four bytes is fully present, so the map is complete and its entry size
             // is what differs from the accepted 24 bits.
             f.m_Type = 1; f.m_Depth = 8; f.m_MapLength = 1; f.m_MapBits = 32; f.m_Map = "abcd"; })},
        {"map cut short",
         with([](TGA_BUILD& f) { f.m_Type = 1; f.m_Depth = 8; f.m_MapLength = 200; f.m_Map = "abc"; })},
        {"run-length ends inside a row",
         with([](TGA_BUILD& f) { f.m_Type = 10; f.m_Pixels = Bytes({0x81, 1, 2, 3, 0x00, 4, 5, 6, 0x80}); })},
        {"repeat packet past the row",
         with([](TGA_BUILD& f) { f.m_Type = 10; f.m_Pixels = Bytes({0x82, 1, 2, 3, 0x81, 4, 5, 6, 7, 8, 9}); })},
        {"raw packet past the row",
         with([](TGA_BUILD& f) { f.m_Type = 9; f.m_Depth = 8; f.m_Pixels = Bytes({0x03, 1, 2, 3, 4}); })},
    };
    for (const auto display : DISPLAYS)
    {
        StartDisplay(display);
        for (const CASE& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << " on display " << int(display));
            LoadEveryWay(c.m_Bytes, 0, [&](int result, SURFACE& surface) {
                // EXPECT keeps going after a wrong result, so the state of the surface is reported
                // as well.
                EXPECT_EQ(result, 0);
                ExpectReleased(surface);
            });
            // A surface that held a picture is released as well.
            const auto path = m_Folder.WriteFile("bad.tga", c.m_Bytes);
            const auto goodPath = m_Folder.WriteFile("good.tga", good.Build());
            SURFACE surface;
            // This first load has to succeed, or the failed one after it would say nothing about
            // dropping an earlier picture.
            ASSERT_EQ(surface.LoadTgaFile(0, goodPath.string().c_str()), 1);
            EXPECT_EQ(surface.LoadTgaFile(0, path.string().c_str()), 0);
            ExpectReleased(surface);
        }
    }
}

TEST_F(TGA_FILE_TEST, MissingSourcesFail)
{
    // One surface goes through all the failing calls, so each also runs after an earlier failure,
    // and the released state is checked once at the end.
    SURFACE surface;
    EXPECT_EQ(surface.LoadTgaFile(0, (m_Folder.Path() / "absent.tga").string().c_str()), 0);
    EXPECT_EQ(surface.LoadTgaFile(0, nullptr), 0);
    // This archive is never opened, which must give a plain failure just like a null archive
    // pointer.
    ARCHIVE_FILE emptyArchive;
    EXPECT_EQ(surface.LoadTgaFromArchive(0, &emptyArchive, "absent.tga"), 0);
    EXPECT_EQ(surface.LoadTgaFromArchive(0, nullptr, "absent.tga"), 0);
    FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
    EXPECT_EQ(surface.LoadTgaFromStream(0, &reader, "absent.tga"), 0);
    EXPECT_EQ(surface.LoadTgaFromStream(0, nullptr, "absent.tga"), 0);
    ExpectReleased(surface);
}

TEST_F(TGA_FILE_TEST, WriterRefusesOtherFormatsAndAMissingPalette)
{
    // A 16-bit format needs its layout bits in the same word as the format code, so both 16-bit
    // layouts are tried separately.
    for (const uint32_t format : {SURFACE_FORMAT_16 | SURFACE_LAYOUT_555, SURFACE_FORMAT_16 | SURFACE_LAYOUT_565,
                                  SURFACE_FORMAT_32})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        SURFACE surface;
        ASSERT_EQ(surface.Create(format, 4, 4), 1);
        const auto path = m_Folder.Path() / "refused.tga";
        EXPECT_EQ(surface.SaveSurfaceTga(0, path.string().c_str()), 0);
        // The file was created before the format was looked at, and stays empty.
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
    // No Create call is made, so there is no surface behind this object to save.
    SURFACE unset;
    EXPECT_EQ(unset.SaveSurfaceTga(0, (m_Folder.Path() / "unset.tga").string().c_str()), 0);

    // The format is one the writer accepts, so only the missing palette stands in the way, and
    // m_LastError must name that reason.
    SURFACE noPalette;
    ASSERT_EQ(noPalette.Create(SURFACE_FORMAT_8, 4, 4), 1);
    EXPECT_EQ(noPalette.SaveSurfaceTga(0, (m_Folder.Path() / "nopalette.tga").string().c_str()), 0);
    EXPECT_EQ(noPalette.m_LastError, SURFACE_ERROR_PALETTE_UNREADABLE);

    SURFACE fine;
    ASSERT_EQ(fine.Create(SURFACE_FORMAT_24, 4, 4), 1);
    // The surface itself can be saved; the call fails because the file can't be created in a
    // folder that does not exist.
    EXPECT_EQ(fine.SaveSurfaceTga(0, (m_Folder.Path() / "no-such-folder" / "x.tga").string().c_str()), 0);
}

// The packet decoders fill up to the count and stop short at the end of the
// data or before a packet that would pass the count.
TEST_F(TGA_FILE_TEST, PacketDecodersStopAtTheCountOrTheEnd)
{
    struct CASE
    {
        const char* m_Name;
        int m_Bytes;
        std::string m_Data;
        // Counts pixels, not bytes: a count of 3 with three-byte pixels fills nine bytes.
        int32_t m_Count;
        std::vector<uint8_t> m_Expected; // the buffer afterwards (0xEE untouched)
    };
    // A packet that would pass the count is dropped whole: with count 4, two raw pixels are
    // written and the repeat of three leaves the last two places alone. A raw packet cut off by
    // the end of the data still delivers what was there, so 0x03, 7, 8 writes 7 and 8.
    const CASE cases[] = {
        {"1-byte raw and repeat", 1, Bytes({0x01, 7, 8, 0x82, 9}), 5, {7, 8, 9, 9, 9, 0xEE}},
        {"1-byte packet past the count", 1, Bytes({0x01, 7, 8, 0x82, 9}), 4, {7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"1-byte data ends in a raw packet", 1, Bytes({0x03, 7, 8}), 4, {7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"1-byte data ends before the repeat pixel", 1, Bytes({0x00, 7, 0x81}), 3, {7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"3-byte", 3, Bytes({0x81, 1, 2, 3, 0x00, 4, 5, 6}), 3, {1, 2, 3, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE}},
        {"3-byte repeat past the count", 3, Bytes({0x00, 4, 5, 6, 0x81, 1, 2, 3}), 2,
         {4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"4-byte", 4, Bytes({0x80, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}), 2, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"4-byte empty data", 4, "", 2, std::vector<uint8_t>(12, 0xEE)},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Folder.WriteFile("packets.bin", c.m_Data);
        FILEREADER_FOLDER reader(m_Folder.Path().string().c_str());
        ASSERT_NE(reader.OpenFile("packets.bin"), 0);
        // The buffer is longer than the count needs in each case, by at least one pixel, so a
        // write past the count would disturb the 0xEE filling and be seen.
        std::vector<uint8_t> buffer(c.m_Expected.size(), 0xEE);
        const int result = c.m_Bytes == 1   ? UnpackTgaPackets8(&reader, buffer.data(), c.m_Count)
                           : c.m_Bytes == 3 ? UnpackTgaPackets24(&reader, buffer.data(), c.m_Count)
                                            : UnpackTgaPackets32(&reader, buffer.data(), c.m_Count);
        // The result is 0 for complete and for short data alike, so it can't tell them apart; the
        // buffer comparison is what shows how far the decoder got.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(buffer, c.m_Expected);
    }
    EXPECT_EQ(UnpackTgaPackets8(nullptr, nullptr, 4), 0);
}

// Writes the reader's fuzz fixtures (run by hand with
// --gtest_also_run_disabled_tests and TGA_FIXTURE_FOLDER set to the folder).
TEST_F(TGA_FILE_TEST, DISABLED_WriteFuzzFixtures)
{
    const char* folder = std::getenv("TGA_FIXTURE_FOLDER");
    if (!folder)
        GTEST_SKIP() << "TGA_FIXTURE_FOLDER not set";
    const std::filesystem::path out(folder);
    // Binary mode keeps the bytes exact; in text mode Windows would turn each 0x0A into two bytes.
    auto put = [&out](const std::string& name, const std::string& bytes) {
        std::ofstream(out / name, std::ios::binary) << bytes;
    };
    const auto palette = MakePalette();
    for (const uint32_t format : {SURFACE_FORMAT_8, SURFACE_FORMAT_24})
        for (const uint32_t flags : {0u, 1u})
        {
            SURFACE source;
            ASSERT_EQ(source.Create(format, 40, 8), 1);
            if (format == SURFACE_FORMAT_8)
            {
                ASSERT_EQ(source.SetPalette(0, 256, palette.data()), 1);
            }
            // Eight rows take in each of the four row kinds of MakePicture twice while keeping the
            // fixture small.
            Fill(source, MakePicture(40, 8, format == SURFACE_FORMAT_8 ? 1 : 3));
            const std::string name = std::string("written_") + (format == SURFACE_FORMAT_8 ? "8" : "24") +
                                     (flags ? "_plain.tga" : "_run_length.tga");
            ASSERT_EQ(source.SaveSurfaceTga(flags, (out / name).string().c_str()), 1);
        }
    const std::string map = Bytes({0x10, 0x20, 0x30, 0x40, 0x43, 0x41, 4, 5, 6});
    const std::string pixels16 = Bytes({0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0xFF});
    put("depth_15.tga", TGA_BUILD{2, 15, 2, 2, 0x20, "", 0, 0, 24, "", pixels16}.Build());
    put("depth_16_bottom_up.tga", TGA_BUILD{2, 16, 2, 2, 0x00, "", 0, 0, 24, "", pixels16}.Build());
    put("depth_32.tga", TGA_BUILD{2, 32, 2, 1, 0x20, "id", 0, 0, 24, "", Bytes({1, 2, 3, 0x7F, 4, 5, 6, 0})}.Build());
    put("mapped_first_entry_5.tga", TGA_BUILD{1, 8, 3, 1, 0x20, "", 5, 3, 24, map, Bytes({2, 0, 1})}.Build());
    put("mapped_run_length.tga",
        TGA_BUILD{9, 8, 4, 2, 0x00, "", 0, 3, 24, map, Bytes({0x83, 2, 0x01, 1, 0, 0x81, 2})}.Build());
    put("run_length_24.tga",
        TGA_BUILD{10, 24, 3, 2, 0x20, "", 0, 0, 24, "", Bytes({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x82, 9, 9, 9})}
            .Build());
    put("run_length_32_bottom_up.tga",
        TGA_BUILD{10, 32, 2, 2, 0x00, "", 0, 0, 24, "", Bytes({0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12})}
            .Build());
    // From here on the files are ones the loader refuses: data that ends inside a row, a repeat of
    // four pixels in a row of two, and a map with 16-bit entries.
    put("run_length_ends_in_row.tga",
        TGA_BUILD{10, 24, 2, 2, 0x20, "", 0, 0, 24, "", Bytes({0x81, 1, 2, 3, 0x00, 4, 5, 6, 0x80})}.Build());
    put("packet_past_row.tga", TGA_BUILD{9, 8, 2, 2, 0x20, "", 0, 0, 24, "", Bytes({0x83, 1, 0x01, 2, 3})}.Build());
    put("map_of_16_bit_entries.tga", TGA_BUILD{1, 8, 1, 1, 0x20, "", 0, 2, 16, "abcd", "x"}.Build());
}
