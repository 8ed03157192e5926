/*
 * Checks that IFF pictures load into a surface with the right pixels, format and palette, and that
 * bad ones fail with the right code. Most load tests make an IFF_PICTURE from a formula, let the
 * writer helpers turn it into a file in a temporary folder, load that and compare the locked
 * surface with what the picture and the display format call for. The IFF_CHUNKS tests drive the
 * chunk search and the ByteRun1 unpacker on memory streams, with no display. A disabled test at
 * the end writes sample files.
 */
#include "image/iff_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/iff_writer.h"
#include "tests/support/temp_folder.h"

namespace
{
const char* DisplayName(DDRAW_DISPLAY_FORMAT display)
{
    switch (display)
    {
    case DDRAW_DISPLAY_FORMAT::R5G5B5: return "5-5-5 display";
    case DDRAW_DISPLAY_FORMAT::R5G6B5: return "5-6-5 display";
    case DDRAW_DISPLAY_FORMAT::R8G8B8: return "24-bit display";
    default: return "32-bit display";
    }
}

// A mask of the low `planes` bits: 5 gives 31. 32 needs its own answer, because shifting a 32-bit
// value by 32 is undefined.
uint32_t PlaneMask(int32_t planes)
{
    return planes >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << planes) - 1;
}

// Values that set every plane somewhere and differ between neighbours, with
// runs so that ByteRun1 packs both repeats and literals.
uint32_t PatternValue(int32_t x, int32_t y, int32_t planes)
{
    // Columns 6 to 8 share one fixed value, which gives a row of nine or more pixels a run of
    // three equal ones; elsewhere the unsigned products wrap and scatter the bits.
    const uint32_t value =
        (x / 3 == 2) ? 0x00A5C3E1u : uint32_t(x * 0x9E3779B1u) ^ uint32_t(y * 0x85EBCA77u) ^ uint32_t(x * y);
    return (value ^ (value >> 13)) & PlaneMask(planes);
}

// Pixels are stored row by row, so pixel x,y is at y * width + x, which ExpectPicture relies on.
// Up to 8 planes the picture also gets a full colour map, one entry for each value: 5 planes give
// 32 entries, or 96 bytes. Deeper pictures carry none.
IFF_PICTURE MakePicture(int32_t width, int32_t height, int32_t planes, bool chunky, bool compressed, bool mask)
{
    IFF_PICTURE picture;
    picture.m_Width = width;
    picture.m_Height = height;
    picture.m_Planes = planes;
    picture.m_Chunky = chunky;
    picture.m_Compressed = compressed;
    picture.m_MaskPlane = mask;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.m_Pixels.push_back(PatternValue(x, y, planes));
    // Entry 1 is 3, 254, 0x5B. Red wraps past 255, so entry 86 has red 2.
    if (planes <= 8)
        for (uint32_t i = 0; i < (uint32_t{1} << planes); ++i)
            picture.m_ColourMap.insert(picture.m_ColourMap.end(),
                                       {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i ^ 0x5A)});
    return picture;
}

// The bytes a pixel value must leave in the surface: the 16-bit pictures take
// the layout of a 16-bit display; 24 planes are stored blue, green, red.
std::vector<uint8_t> ExpectedPixel(uint32_t value, int32_t planes, DDRAW_DISPLAY_FORMAT display)
{
    // Red and green move up one bit and the new low green bit stays 0: 0x7FFF becomes 0xFFDF.
    if (planes == 15 && display == DDRAW_DISPLAY_FORMAT::R5G6B5)
        value = ((value & 0x7FE0) << 1) | (value & 0x1F);
    // The other way the low green bit is lost: 0xFFFF becomes 0x7FFF.
    if (planes == 16 && display == DDRAW_DISPLAY_FORMAT::R5G5B5)
        value = ((value >> 1) & 0x7FE0) | (value & 0x1F);
    // Red comes from planes 0 to 7, so it is the value's low byte and goes last: 0x112233 is
    // stored as 0x11, 0x22, 0x33.
    if (planes == 24)
        return {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    std::vector<uint8_t> bytes;
    // Low byte first, in as many whole bytes as the planes need: one up to 8 planes, two for 15
    // and 16, three for 17, whose last byte holds a single bit.
    for (int32_t b = 0; b < (planes + 7) / 8; ++b)
        bytes.push_back(uint8_t(value >> (8 * b)));
    return bytes;
}

// The state word's format and layout a picture of `planes` must end with.
uint32_t ExpectedFormat(int32_t planes, DDRAW_DISPLAY_FORMAT display)
{
    if (planes <= 8)
        return SURFACE_FORMAT_8;
    if (planes == 15 || planes == 16)
    {
        if (display == DDRAW_DISPLAY_FORMAT::R5G5B5)
            return SURFACE_FORMAT_16 | SURFACE_LAYOUT_555;
        if (display == DDRAW_DISPLAY_FORMAT::R5G6B5)
            return SURFACE_FORMAT_16 | SURFACE_LAYOUT_565;
        // The 24- and 32-bit displays have no 16-bit layout to impose, so the picture keeps its
        // own, and ExpectedPixel leaves the value unconverted for them.
        return SURFACE_FORMAT_16 | (planes == 15 ? SURFACE_LAYOUT_555 : SURFACE_LAYOUT_565);
    }
    return SURFACE_FORMAT_24;
}

// Adds a folder for the files and the comparison the load tests share. A test that never calls
// StartDisplay runs on SetUp's display and so compares against X8R8G8B8.
class IFF_FILE_TEST : public DISPLAY_TEST
{
protected:
    std::string Write(const std::string& name, const IFF_BYTES& bytes)
    {
        return m_Folder.WriteFile(name, IffString(bytes)).string();
    }

    // Every pixel of the surface against the picture's values (those of rows
    // from `blankFrom` on are 0), and the palette against its colour map.
    static void ExpectPicture(SURFACE& surface, const IFF_PICTURE& picture, DDRAW_DISPLAY_FORMAT display,
                              int32_t blankFrom = -1)
    {
        ASSERT_TRUE(surface.IsValid());
        ASSERT_EQ(surface.m_Width, picture.m_Width);
        ASSERT_EQ(surface.m_Height, picture.m_Height);
        EXPECT_EQ(surface.m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK),
                  ExpectedFormat(picture.m_Planes, display));
        ASSERT_EQ(surface.Lock(), 1);
        // Counts every wrong pixel but reports only the first five by place, so a wholly wrong
        // picture does not flood the log; the total is checked after the loop.
        int mismatches = 0;
        for (int32_t y = 0; y < picture.m_Height; ++y)
        {
            const std::vector<uint8_t> row = Row(surface, y);
            for (int32_t x = 0; x < picture.m_Width; ++x)
            {
                // The default of -1 means no blank rows. With 2, rows 0 and 1 keep the picture's
                // values and the rest must be 0.
                const uint32_t value =
                    (blankFrom >= 0 && y >= blankFrom) ? 0 : picture.m_Pixels[size_t(y) * picture.m_Width + x];
                const std::vector<uint8_t> expected = ExpectedPixel(value, picture.m_Planes, display);
                const std::vector<uint8_t> actual(row.begin() + x * long(expected.size()),
                                                  row.begin() + (x + 1) * long(expected.size()));
                if (actual != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        surface.Unlock();
        EXPECT_EQ(mismatches, 0);
        if (picture.m_Planes <= 8)
        {
            const int32_t count = int32_t(picture.m_ColourMap.size() / 3);
            std::vector<PALETTEENTRY> entries(size_t(count) + 1);
            ASSERT_EQ(surface.GetPalette(0, count, entries.data()), 1);
            for (int32_t i = 0; i < count; ++i)
            {
                EXPECT_EQ(entries[i].peRed, picture.m_ColourMap[3 * i]) << i;
                EXPECT_EQ(entries[i].peGreen, picture.m_ColourMap[3 * i + 1]) << i;
                EXPECT_EQ(entries[i].peBlue, picture.m_ColourMap[3 * i + 2]) << i;
            }
        }
    }

    TEMP_FOLDER m_Folder;
};

struct LOAD_CASE
{
    const char* m_Name;
    int32_t m_Width, m_Height, m_Planes;
    bool m_Chunky, m_Compressed, m_Mask;
};

// A plane row is padded to whole 16-bit words, so none of the widths is a multiple of 16: 20
// pixels need 4 bytes a plane, 32 bytes for a row of eight planes.
const LOAD_CASE LOAD_CASES[] = {
    {"five planes: 8-bit, values 0-31, palette from CMAP", 23, 5, 5, false, false, false},
    {"five planes packed", 23, 5, 5, false, true, false},
    {"one plane", 9, 3, 1, false, true, false},
    {"eight planes, 20 wide: two words a plane row", 20, 4, 8, false, false, false},
    {"eight planes packed, 20 wide", 20, 4, 8, false, true, false},
    {"wide rows: runs and literals of 128", 300, 2, 8, false, true, false},
    {"15 planes: 5-5-5", 17, 3, 15, false, true, false},
    {"16 planes: 5-6-5", 17, 3, 16, false, false, false},
    {"17 planes: 24-bit, bytes in plane order", 6, 2, 17, false, false, false},
    {"24 planes: 24-bit blue, green, red", 21, 4, 24, false, false, false},
    {"24 planes packed", 21, 4, 24, false, true, false},
    {"mask plane read and dropped", 18, 3, 4, false, true, true},
    {"PBM uncompressed, odd width", 7, 3, 8, true, false, false},
    {"PBM packed, rows padded to 16", 21, 3, 8, true, true, false},
};

// Four displays times fourteen cases. The display is the outer loop, and each surface lives only
// for its own case, so none is left when a restart releases the display.
TEST_F(IFF_FILE_TEST, LoadsEveryLayoutPixelForPixelOnEveryDisplay)
{
    for (const DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        StartDisplay(display);
        for (const LOAD_CASE& test : LOAD_CASES)
        {
            SCOPED_TRACE(std::string(test.m_Name) + ", " + DisplayName(display));
            const IFF_PICTURE picture = MakePicture(test.m_Width, test.m_Height, test.m_Planes, test.m_Chunky,
                                                    test.m_Compressed, test.m_Mask);
            const std::string path = Write("picture.iff", BuildIffPicture(picture));
            SURFACE surface;
            ASSERT_EQ(surface.LoadIffFile(0, path.c_str()), 1);
            ExpectPicture(surface, picture, display);
        }
    }
}

// Hand-built rows, independent of the writer: the plane row layout and the
// order of the colour bytes.
TEST_F(IFF_FILE_TEST, HandBuiltRowsGiveTheirPixels)
{
    struct HAND_CASE
    {
        const char* m_Name;
        int32_t m_Width, m_Planes;
        IFF_BYTES m_Body;
        std::vector<uint8_t> m_Row; // the surface row's bytes
    };
    // The leftmost pixel is a byte's highest bit. In the second case plane 0 is 101 and plane 1 is
    // 011, so the pixels are 1, 2 and 1 + 2 = 3. In the third each plane takes two bytes for a
    // single pixel, so plane 9 starts at byte 18 and plane 23 at byte 46; red is 1, green 2 and
    // blue 0x80, stored in reverse.
    const HAND_CASE cases[] = {
        {"20 wide, one plane: 4 bytes a row",
         20,
         1,
         {0xAA, 0xAA, 0xF0, 0x00},
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1}},
        {"two planes: plane 0 is bit 0", 3, 2, {0xA0, 0x00, 0x60, 0x00}, {1, 2, 3}},
        {"24 planes: red, green, blue planes stored blue, green, red",
         1,
         24,
         // plane 0 (red bit 0), plane 9 (green bit 1), plane 23 (blue bit 7)
         {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0},
         {0x80, 0x02, 0x01}},
    };
    for (const HAND_CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        std::vector<IFF_BYTES> chunks = {IffChunk("BMHD", IffBitmapHeader(test.m_Width, 1, test.m_Planes, false,
                                                                          false))};
        // Up to 8 planes a picture without a CMAP fails to load. Twelve bytes make four entries,
        // as many as two planes can name.
        if (test.m_Planes <= 8)
            chunks.push_back(IffChunk("CMAP", IFF_BYTES(12, 7)));
        chunks.push_back(IffChunk("BODY", test.m_Body));
        SURFACE surface;
        ASSERT_EQ(surface.LoadIffFile(0, Write("hand.lbm", IffForm("ILBM", chunks)).c_str()), 1);
        ASSERT_EQ(surface.Lock(), 1);
        EXPECT_EQ(Row(surface, 0), test.m_Row);
        surface.Unlock();
    }
}

TEST_F(IFF_FILE_TEST, SoundFormFirstIsPassedOver)
{
    const IFF_PICTURE picture = MakePicture(20, 3, 5, false, true, false);
    const std::string path = Write("both.iff", BuildIff8svxForm() + BuildIffPicture(picture));
    SURFACE surface;
    ASSERT_EQ(surface.LoadIffFile(0, path.c_str()), 1);
    ExpectPicture(surface, picture, DDRAW_DISPLAY_FORMAT::X8R8G8B8);
}

TEST_F(IFF_FILE_TEST, ShortColourMapLeavesTheOtherEntries)
{
    IFF_PICTURE picture = MakePicture(16, 2, 8, false, false, false);
    // Leaves 32 of the 256 entries. The pixel values keep their full range, and ExpectPicture
    // checks just the entries still in the map; the loop below takes over at 32.
    picture.m_ColourMap.resize(96);
    SURFACE surface;
    ASSERT_EQ(surface.LoadIffFile(0, Write("cmap.ilb", BuildIffPicture(picture)).c_str()), 1);
    ExpectPicture(surface, picture, DDRAW_DISPLAY_FORMAT::X8R8G8B8);
    PALETTEENTRY entries[256];
    ASSERT_EQ(surface.GetPalette(0, 256, entries), 1);
    // A new palette starts with even entries white and odd ones black.
    for (int i = 32; i < 256; ++i)
    {
        const uint8_t level = i % 2 == 0 ? 255 : 0;
        EXPECT_EQ(entries[i].peRed, level) << i;
        EXPECT_EQ(entries[i].peGreen, level) << i;
        EXPECT_EQ(entries[i].peBlue, level) << i;
    }
}

// A BODY (and its FORM) claiming more than the file holds: the walk stops at
// the file's end and the rows that are there load; the rest stay black.
TEST_F(IFF_FILE_TEST, SizesPastTheEndOfTheFileStopThere)
{
    const IFF_PICTURE picture = MakePicture(16, 4, 8, false, true, false);
    IFF_PICTURE firstRows = picture;
    firstRows.m_Height = 2;
    firstRows.m_Pixels.resize(32);
    const IFF_BYTES body = IffBodyData(picture);
    // The size of the first two rows once packed. The cut below is right only if these bytes are
    // also the start of the full packed body, so no run may cross from row 1 into row 2.
    const size_t kept = IffBodyData(firstRows).size();
    IFF_BYTES bytes = IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 4, 8, false, true)),
                                       IffChunk("CMAP", picture.m_ColourMap), IffChunk("BODY", body)});
    // Takes off the packed rows 2 and 3, and the pad byte that follows a body of odd length. The
    // sizes in the chunk headers stay as they were and so now reach past the end.
    bytes.resize(bytes.size() - (body.size() - kept) - (body.size() & 1));
    SURFACE surface;
    ASSERT_EQ(surface.LoadIffFile(0, Write("cut.iff", bytes).c_str()), 1);
    ExpectPicture(surface, picture, DDRAW_DISPLAY_FORMAT::X8R8G8B8, 2);
}

TEST_F(IFF_FILE_TEST, ReachedThroughTheLoadingDispatch)
{
    const IFF_PICTURE picture = MakePicture(10, 2, 16, false, true, false);
    // One name has an upper-case extension and the other none at all; both must end up in the IFF
    // reader.
    for (const char* name : {"title.LBM", "pattern"})
    {
        SCOPED_TRACE(name);
        SURFACE surface;
        ASSERT_EQ(surface.LoadImageFile(0, Write(name, BuildIffPicture(picture)).c_str()), 1);
        ExpectPicture(surface, picture, DDRAW_DISPLAY_FORMAT::X8R8G8B8);
    }
}

// Each case first loads a good picture into the surface, so the failed load has something to
// release. The expected codes also fix the order of the checks, since several cases lack more than
// one chunk: 9 planes without CMAP or BODY must still report the planes.
TEST_F(IFF_FILE_TEST, BadFilesFailWithTheirCodeAndReleaseTheSurface)
{
    const IFF_PICTURE good = MakePicture(16, 2, 8, false, true, false);
    const IFF_BYTES header = IffChunk("BMHD", IffBitmapHeader(16, 2, 8, false, false));
    const IFF_BYTES colours = IffChunk("CMAP", good.m_ColourMap);
    // Exactly enough: 16 pixels are 2 bytes a plane, times 8 planes and 2 rows. The case one byte
    // short uses 31.
    const IFF_BYTES rows(32, 0x11);
    // One plane 16 wide: rows of 2 bytes.
    const IFF_BYTES packedHeader = IffChunk("BMHD", IffBitmapHeader(16, 1, 1, false, true));
    IFF_BYTES cutHeader = IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 2, 8, false, false))});
    // The file ends with the 20 header bytes, so dropping 4 leaves 16 of them while the chunk
    // still claims 20.
    cutHeader.resize(cutHeader.size() - 4);
    struct BAD_CASE
    {
        const char* m_Name;
        IFF_BYTES m_Bytes;
        int32_t m_Code;
    };
    // Zero width has every chunk it needs, so it gets past the IFF checks and reports a surface
    // code. The 16000 by 16000 picture unpacks to 2000 * 8 * 16000 = 256,000,000 bytes, while a
    // packed pair gives at most 128, so it is refused instead of loaded as black rows. In the last
    // two cases 0x00, 1 fills one byte of a two-byte row, and the next run brings two bytes where
    // one is left.
    const BAD_CASE cases[] = {
        {"not an IFF file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, IFF_ERROR_NO_PICTURE},
        {"empty file", {}, IFF_ERROR_NO_PICTURE},
        {"a sound form only", BuildIff8svxForm(), IFF_ERROR_NO_PICTURE},
        {"an ILBM without a BMHD", IffForm("ILBM", {colours, IffChunk("BODY", rows)}), IFF_ERROR_NO_PICTURE},
        {"a junk chunk past the end hides the picture",
         IffChunk("JUNK", {1, 2}, 0xFFFFFFF0) + BuildIffPicture(good), IFF_ERROR_NO_PICTURE},
        {"BMHD of 24 bytes",
         IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 2, 8, false, false) + IFF_BYTES(4, 0)), colours,
                          IffChunk("BODY", rows)}),
         IFF_ERROR_HEADER_SIZE},
        {"BMHD of 18 bytes",
         IffForm("ILBM", {IffChunk("BMHD", IFF_BYTES(header.begin() + 8, header.begin() + 8 + 18)),
                          colours, IffChunk("BODY", rows)}),
         IFF_ERROR_HEADER_SIZE},
        {"BMHD cut by the file's end", cutHeader, IFF_ERROR_HEADER_SIZE},
        {"no planes", IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 2, 0, false, false)), colours}),
         IFF_ERROR_PLANES},
        {"9 planes", IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 2, 9, false, false))}),
         IFF_ERROR_PLANES},
        {"25 planes", IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 2, 25, false, false))}),
         IFF_ERROR_PLANES},
        {"8-bit without a CMAP", IffForm("ILBM", {header, IffChunk("BODY", rows)}), IFF_ERROR_NO_COLOUR_MAP},
        {"no BODY", IffForm("ILBM", {header, colours}), IFF_ERROR_NO_BODY},
        {"uncompressed BODY a byte short", IffForm("ILBM", {header, colours, IffChunk("BODY", IFF_BYTES(31, 1))}),
         IFF_ERROR_NO_BODY},
        {"a packed BODY far too small for the picture",
         IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16000, 16000, 8, false, true)), colours,
                          IffChunk("BODY", {0xFF, 0})}),
         IFF_ERROR_NO_BODY},
        {"zero width", IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(0, 2, 8, false, false)), colours,
                                        IffChunk("BODY", rows)}),
         SURFACE_ERROR_NOT_VALID},
        {"a literal past the end of its row",
         IffForm("ILBM", {packedHeader, colours, IffChunk("BODY", {0x00, 1, 0x01, 2, 3})}),
         IFF_ERROR_RUN_PAST_ROW},
        {"a repeat past the end of its row",
         IffForm("ILBM", {packedHeader, colours, IffChunk("BODY", {0x00, 1, 0xFF, 2})}), IFF_ERROR_RUN_PAST_ROW},
    };
    for (const BAD_CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        SURFACE surface;
        ASSERT_EQ(surface.LoadIffFile(0, Write("good.iff", BuildIffPicture(good)).c_str()), 1);
        EXPECT_EQ(surface.LoadIffFile(0, Write("bad.iff", test.m_Bytes).c_str()), 0);
        EXPECT_EQ(surface.m_LastError, test.m_Code);
        EXPECT_FALSE(surface.IsValid());
        EXPECT_EQ(surface.m_Surface, nullptr);
    }
    SURFACE surface;
    EXPECT_EQ(surface.LoadIffFile(0, (m_Folder.Path() / "missing.iff").c_str()), 0);
    EXPECT_FALSE(surface.IsValid());
}

TEST(IFF_CHUNKS, FindIffChunkWalksTheFormsOfTheWantedType)
{
    // Chunk data sits after 12 bytes of FORM header and 8 of its own, so BMHD is at 20. The 1-byte
    // ANNO at 48 is padded to an even length, which puts the next one's data at 50 + 8 = 58 and
    // BODY's at 68.
    const IFF_BYTES picture = IffForm(
        "ILBM", {IffChunk("BMHD", IffBitmapHeader(1, 1, 1, false, false)), IffChunk("ANNO", {'x'}),
                 IffChunk("ANNO", {'y', 'z'}), IffChunk("BODY", {1, 2})});
    // An empty FORM of the wanted type (size 4) and a sound form come first.
    const IFF_BYTES bytes = IffChunk("FORM", {'I', 'L', 'B', 'M'}) + BuildIff8svxForm() + picture;
    const int64_t start = int64_t(bytes.size() - picture.size());
    MEMORY_STREAM stream(bytes.data(), int64_t(bytes.size()));
    struct FIND_CASE
    {
        const char* m_Form;
        const char* m_Chunk;
        int32_t m_Index;
        // An offset of -1 marks a case where only the type and size are compared.
        int64_t m_Offset, m_Size; // offset from the picture's FORM; 0, 0 when absent
    };
    // Index 0 and index 1 both mean the first match, so 2 gives the second ANNO and 3 finds
    // nothing.
    const FIND_CASE cases[] = {
        {"ILBM", "BMHD", 0, 20, 20},  {"ILBM", "ANNO", 0, 48, 1}, {"ILBM", "ANNO", 1, 48, 1},
        {"ILBM", "ANNO", 2, 58, 2},   {"ILBM", "ANNO", 3, 0, 0},  {"ILBM", "BODY", 0, 68, 2},
        {"ILBM", "CMAP", 0, 0, 0},    {"PBM ", "BMHD", 0, 0, 0},  {"8SVX", "BODY", 0, -1, 7},
    };
    for (const FIND_CASE& test : cases)
    {
        SCOPED_TRACE(std::string(test.m_Form) + " " + test.m_Chunk + " " + std::to_string(test.m_Index));
        char form[5] = {}, chunk[5] = {};
        std::memcpy(form, test.m_Form, 4);
        std::memcpy(chunk, test.m_Chunk, 4);
        // Values no search should give, so a miss has to write 0 into both itself.
        int64_t offset = -5, size = -5;
        const uint32_t type = FindIffChunk(&stream, IffId(form), IffId(chunk), test.m_Index, &offset, &size);
        EXPECT_EQ(size, test.m_Size);
        if (test.m_Size == 0)
        {
            EXPECT_EQ(type, 0u);
            EXPECT_EQ(offset, 0);
        }
        else
        {
            EXPECT_EQ(type, IffId(form));
            if (test.m_Offset >= 0)
            {
                EXPECT_EQ(offset, start + test.m_Offset);
            }
        }
    }
}

TEST(IFF_CHUNKS, FindIffChunkCutsSizesAtTheFileEnd)
{
    // The chunk claims 1000 bytes but holds 10. The file ends at 12 + 8 + 10 = 30, so the size is
    // cut to 30 - 20 = 10.
    IFF_BYTES bytes = IffForm("ILBM", {IffChunk("BODY", IFF_BYTES(10, 3), 1000)});
    MEMORY_STREAM stream(bytes.data(), int64_t(bytes.size()));
    int64_t offset = 0, size = 0;
    EXPECT_EQ(FindIffChunk(&stream, IffId("ILBM"), IffId("BODY"), 0, &offset, &size), IffId("ILBM"));
    EXPECT_EQ(offset, 20);
    EXPECT_EQ(size, 10);
    // A null stream counts as nothing found, and the 10 left in size by the call above must be
    // reset.
    EXPECT_EQ(FindIffChunk(nullptr, IffId("ILBM"), IffId("BODY"), 0, &offset, &size), 0u);
    EXPECT_EQ(size, 0);
}

TEST(IFF_CHUNKS, UnpackByteRun1)
{
    struct RUN_CASE
    {
        const char* m_Name;
        IFF_BYTES m_Packed;
        int32_t m_Length;
        IFF_BYTES m_Unpacked; // the destination after, 0xEE where untouched
        int32_t m_Result;
        int64_t m_Position; // of the file after
    };
    // A control byte up to 127 copies that many bytes plus one; above 128 it repeats the next byte
    // 257 minus control times, so 0xFE gives 3 and 0x81 gives 128. A run too long for what is left
    // writes nothing and leaves the position just after its control byte. Data that runs out is no
    // error: what was there is written and the result is 0.
    const RUN_CASE cases[] = {
        {"literal", {0x02, 4, 5, 6, 0x00, 9}, 3, {4, 5, 6, 0xEE}, 0, 4},
        {"repeat", {0xFE, 7, 0x00, 9}, 3, {7, 7, 7, 0xEE}, 0, 2},
        {"128 does nothing", {0x80, 0x80, 0x00, 9}, 1, {9, 0xEE, 0xEE, 0xEE}, 0, 4},
        {"longest repeat", {0x81, 1}, 128, IFF_BYTES(128, 1), 0, 2},
        {"literal past the length", {0x03, 1, 2, 3, 4}, 3, {0xEE, 0xEE, 0xEE, 0xEE}, IFF_ERROR_RUN_PAST_ROW, 1},
        {"repeat past the length", {0x00, 5, 0xFD, 6}, 4, {5, 0xEE, 0xEE, 0xEE}, IFF_ERROR_RUN_PAST_ROW, 3},
        {"data ends in a literal", {0x05, 1, 2}, 6, {1, 2, 0xEE, 0xEE}, 0, 3},
        {"data ends before a repeat value", {0xFF}, 2, {0xEE, 0xEE, 0xEE, 0xEE}, 0, 1},
        {"no data", {}, 2, {0xEE, 0xEE, 0xEE, 0xEE}, 0, 0},
    };
    for (const RUN_CASE& test : cases)
    {
        SCOPED_TRACE(test.m_Name);
        MEMORY_STREAM stream(test.m_Packed.data(), int64_t(test.m_Packed.size()));
        IFF_BYTES destination(test.m_Unpacked.size(), 0xEE);
        EXPECT_EQ(UnpackByteRun1(&stream, destination.data(), test.m_Length), test.m_Result);
        EXPECT_EQ(destination, test.m_Unpacked);
        // Unpacking stops once the length is reached: the literal case leaves its last two bytes
        // unread, which is what lets rows follow one another in one stream.
        EXPECT_EQ(stream.GetPosition(), test.m_Position);
    }
}

// The writer's packing round trips through the reader's unpacking, for data
// with long runs, long literals and both at the 128-byte limits.
TEST(IFF_CHUNKS, PackedDataUnpacksToItself)
{
    IFF_BYTES data;
    // Steps of 7 never give two equal neighbours, so these 300 bytes hold no run and need at least
    // three literals, 128 being the most one can carry. The 200 equal bytes after them need at
    // least two repeats.
    for (int i = 0; i < 300; ++i)
        data.push_back(uint8_t(i * 7));
    data.insert(data.end(), 200, 0x42);
    data.insert(data.end(), {1, 1, 2, 2, 3});
    const IFF_BYTES packed = PackByteRun1(data);
    MEMORY_STREAM stream(packed.data(), int64_t(packed.size()));
    IFF_BYTES unpacked(data.size());
    EXPECT_EQ(UnpackByteRun1(&stream, unpacked.data(), int32_t(unpacked.size())), 0);
    EXPECT_EQ(unpacked, data);
    // Nothing of the packed data may be left over once the last byte is out.
    EXPECT_EQ(stream.GetPosition(), int64_t(packed.size()));
}
} // namespace

namespace
{
// Writes the reader's fuzz fixtures (run by hand from the source root:
// --gtest_also_run_disabled_tests --gtest_filter='*IffFuzzFixtures').
TEST(IFF_FIXTURES, DISABLED_WriteIffFuzzFixtures)
{
    // Both an unset and an empty variable fall back to the corpus folder, which is taken relative
    // to the working directory.
    const char* folder = std::getenv("IFF_FIXTURE_FOLDER");
    const std::string root = folder && *folder ? folder : "fuzz/corpus/iff_reader";
    auto write = [&](const char* name, const IFF_BYTES& bytes) {
        EXPECT_TRUE(WriteIffFile(root + "/" + name, bytes)) << name;
    };
    write("ilbm5.iff", BuildIffPicture(MakePicture(20, 6, 5, false, false, false)));
    write("ilbm5_packed.iff", BuildIffPicture(MakePicture(23, 6, 5, false, true, false)));
    write("ilbm1_packed.iff", BuildIffPicture(MakePicture(9, 3, 1, false, true, false)));
    write("ilbm8_masked.iff", BuildIffPicture(MakePicture(18, 5, 8, false, true, true)));
    write("ilbm15.iff", BuildIffPicture(MakePicture(17, 4, 15, false, true, false)));
    write("ilbm16.iff", BuildIffPicture(MakePicture(17, 4, 16, false, false, false)));
    write("ilbm17.iff", BuildIffPicture(MakePicture(6, 2, 17, false, false, false)));
    write("ilbm24_packed.iff", BuildIffPicture(MakePicture(21, 6, 24, false, true, false)));
    write("pbm.iff", BuildIffPicture(MakePicture(7, 3, 8, true, false, false)));
    write("pbm_packed.iff", BuildIffPicture(MakePicture(21, 5, 8, true, true, false)));
    write("sound_first.iff", BuildIff8svxForm() + BuildIffPicture(MakePicture(20, 3, 5, false, true, false)));
    IFF_BYTES cut = BuildIffPicture(MakePicture(32, 8, 8, false, true, false));
    // Only the bytes are cut; the sizes in the headers still claim the whole picture.
    cut.resize(cut.size() * 2 / 3);
    write("cut_short.iff", cut);
    IFF_PICTURE shortMap = MakePicture(16, 2, 8, false, false, false);
    shortMap.m_ColourMap.resize(96);
    write("short_cmap.iff", BuildIffPicture(shortMap));
    // Four bytes more than the 20 a BMHD has, as in the header-size case of the bad-file test.
    write("bmhd24.iff", IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(4, 1, 1, false, false) + IFF_BYTES(4, 0)),
                                         IffChunk("CMAP", IFF_BYTES(6, 9)), IffChunk("BODY", {0xF0, 0})}));
    // A row is 2 bytes here and 0x02 starts a literal of 3.
    write("run_past_row.iff",
          IffForm("ILBM", {IffChunk("BMHD", IffBitmapHeader(16, 1, 1, false, true)), IffChunk("CMAP", IFF_BYTES(6, 9)),
                           IffChunk("BODY", {0x02, 1, 2, 3})}));
}
} // namespace
