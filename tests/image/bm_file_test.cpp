// BM pictures: the writer's exact run-length coding, round trips of every
// format through the three readers on each display format, hand-built files
// for the readers' edge cases and damaged input, and the writer's failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/memory_stream.h"
#include "core/packed_archive.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Saves BM pictures from surfaces whose bytes are known and loads pictures from bytes laid out by
// hand, then compares whole files and whole rows. MakeSurface fills a surface, Saved turns it into
// file bytes, LoadBytes reads bytes back and Rows copies the pixels out without row padding. The
// display in force decides the layout a 16-bit picture loads in, so tests that depend on one call
// StartDisplay first. RUN_LENGTH is the flag handed to the writer; in the file, coded rows are
// marked by another bit, 0x20.
constexpr uint32_t RUN_LENGTH = 0x01000000u;

using BYTES = std::vector<uint8_t>;

// Appends the lowest byte first, whatever the host's byte order: 0x01000000 becomes 00 00 00 01.
void AddInt(BYTES& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds the 16 bytes that start a BM file. The sizes are unsigned so that a test can pass
// 0xFFFFFFFF, which the reader must take as a negative width.
BYTES Header(uint32_t flags, uint32_t bytesPerPixel, uint32_t width, uint32_t height)
{
    BYTES out;
    AddInt(out, flags);
    AddInt(out, bytesPerPixel);
    AddInt(out, width);
    AddInt(out, height);
    return out;
}

// Takes the left side by value, so a chain such as header + codes + palette appends to a copy and
// leaves the named operands unchanged.
BYTES operator+(BYTES a, const BYTES& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads bytes as the RTF reader does: from a memory stream named "image.bm".
int LoadBytes(SURFACE& surface, const BYTES& bytes, uint32_t flags = 0)
{
    // For the empty test case the size is 0 and data() may be null.
    MEMORY_STREAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    return surface.LoadBitmapFromStream(flags, &stream, "image.bm");
}

// Returns everything the writer put into the stream. It uses EXPECT because ASSERT cannot be used
// in a function that returns a value; after a failed save the caller goes on with whatever bytes
// were written.
BYTES Saved(SURFACE& surface, uint32_t flags)
{
    MEMORY_STREAM stream;
    EXPECT_EQ(surface.SaveBitmap(flags, "image.bm", &stream), 1);
    return BYTES(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// A surface of the format filled by `value(x, y, byte)`.
template <class VALUE> std::unique_ptr<SURFACE> MakeSurface(uint32_t format, int32_t width, int32_t height, VALUE value)
{
    // Gives nullptr when the surface cannot be created or locked, so callers assert the result
    // before they use it.
    auto surface = std::make_unique<SURFACE>();
    if (!surface->Create(format, width, height) || !surface->Lock())
        return nullptr;
    // Rows are found by m_Pitch, which may exceed width times bytes per pixel. Byte 0 is the
    // lowest address of a pixel: the low byte of a 16-bit one, blue in a 24-bit one.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t b = 0; b < surface->m_BytesPerPixel; ++b)
                surface->m_Pixels[y * surface->m_Pitch + x * surface->m_BytesPerPixel + b] = value(x, y, b);
    surface->Unlock();
    return surface;
}

// Copies the pixel bytes of each row, top row first. A surface that cannot be locked gives no
// rows.
std::vector<BYTES> Rows(SURFACE& surface)
{
    std::vector<BYTES> rows;
    if (!surface.Lock())
        return rows;
    for (int32_t y = 0; y < surface.m_Height; ++y)
    {
        const uint8_t* row = surface.m_Pixels + static_cast<ptrdiff_t>(y) * surface.m_Pitch;
        // Stops at width times bytes per pixel, so surfaces with different pitches still compare
        // equal and padding never enters a comparison.
        rows.emplace_back(row, row + static_cast<size_t>(surface.m_Width) * surface.m_BytesPerPixel);
    }
    surface.Unlock();
    return rows;
}

// Moves red and green up one bit, drops the top bit and leaves the new lowest green bit 0; blue
// stays. 0xFFFF gives 0xFFC0 | 0x1F = 0xFFDF.
uint16_t To565(uint16_t p) { return static_cast<uint16_t>(((p & 0x7FE0) << 1) | (p & 0x1F)); }
// The way back loses the lowest green bit and leaves the top bit 0: 0x1234 gives 0x0900 | 0x14 =
// 0x0914.
uint16_t To555(uint16_t p) { return static_cast<uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x1F)); }

// Rows whose 16-bit pixels were converted from one layout to the other.
std::vector<BYTES> Converted(std::vector<BYTES> rows, uint16_t (*convert)(uint16_t))
{
    // The rows came in by value, so the caller's own copy keeps its layout.
    for (BYTES& row : rows)
        for (size_t i = 0; i + 1 < row.size(); i += 2)
        {
            // Joins the pixel low byte first; the shift binds tighter than the OR.
            const uint16_t p = convert(static_cast<uint16_t>(row[i] | row[i + 1] << 8));
            row[i] = static_cast<uint8_t>(p), row[i + 1] = static_cast<uint8_t>(p >> 8);
        }
    return rows;
}

// Adds nothing to its base; the class of its own gives these tests their suite name.
class BM_FILE_TEST : public DISPLAY_TEST
{
};

// ---- the writer's coding ----

TEST_F(BM_FILE_TEST, RowsAreCodedAsLeadingRunLiteralMiddleAndTrailingRun)
{
    // Each code is a 16-bit word, low byte first. With the top bit set it repeats the one pixel
    // that follows; with it clear that many literal pixels follow. So 01 80 is a repeat of 1 and
    // 03 00 a literal of 3.
    const uint8_t A = 10, B = 20, C = 30, D = 40;
    // A row of one colour is a single run, not a leading and a trailing one. A A B B has nothing
    // between its two runs, and no literal of length 0 is written for it. A lone pixel at either
    // end still becomes a run of 1.
    const struct
    {
        BYTES m_Row;
        BYTES m_Codes;
    } cases[] = {
        {{A}, {0x01, 0x80, A}},
        {{A, B, B, B, A}, {0x01, 0x80, A, 0x03, 0x00, B, B, B, 0x01, 0x80, A}},
        {{A, A, A, A}, {0x04, 0x80, A}},
        {{A, B, C, D}, {0x01, 0x80, A, 0x02, 0x00, B, C, 0x01, 0x80, D}},
        {{A, A, B, B}, {0x02, 0x80, A, 0x02, 0x80, B}},
    };
    for (const auto& c : cases)
    {
        const int32_t width = static_cast<int32_t>(c.m_Row.size());
        auto surface = MakeSurface(0x01, width, 1, [&](int32_t x, int32_t, int32_t) { return c.m_Row[x]; });
        ASSERT_TRUE(surface);
        // An 8-bit surface without a palette: no palette bit, no palette bytes.
        EXPECT_EQ(Saved(*surface, RUN_LENGTH), Header(0x20, 1, width, 1) + c.m_Codes) << "width " << width;
    }
}

TEST_F(BM_FILE_TEST, CodedPixelsKeepTheSurfaceByteOrder)
{
    // Blue, green, red of a 24-bit surface; the row A B B A: a middle run is
    // not looked for, so B B is a literal.
    const BYTES a = {1, 2, 3}, b = {4, 5, 6};
    // Pixels 0 and 3 are alike but apart, so they must come out as two runs of 1.
    auto surface =
        MakeSurface(0x03, 4, 1, [&](int32_t x, int32_t, int32_t i) { return (x == 0 || x == 3) ? a[i] : b[i]; });
    ASSERT_TRUE(surface);
    // Counts are in pixels, not bytes: the literal count 2 is followed by six bytes.
    const BYTES codes = {0x01, 0x80, 1, 2, 3, 0x02, 0x00, 4, 5, 6, 4, 5, 6, 0x01, 0x80, 1, 2, 3};
    EXPECT_EQ(Saved(*surface, RUN_LENGTH), Header(0x23, 3, 4, 1) + codes);
    // Without RUN_LENGTH the rows follow the header bare, and bit 0x20 stays clear.
    const BYTES plain = {1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(Saved(*surface, 0), Header(0x03, 3, 4, 1) + plain);
}

// ---- round trips ----

struct ROUND_TRIP
{
    // The surface's format, as found in the low byte of m_State.
    uint32_t m_Format;
    uint32_t m_Header; // the format code in the file
    // Tells 24-bit from 32-bit pictures, which share format code 3 in the file.
    uint32_t m_BytesPerPixel;
};

TEST_F(BM_FILE_TEST, EveryFormatRoundTripsOnEveryDisplay)
{
    const ROUND_TRIP formats[] = {{0x01, 0, 1}, {0x02, 1, 2}, {0x12, 2, 2}, {0x03, 3, 3}, {0x04, 3, 4}};
    const DDRAW_DISPLAY_FORMAT displays[] = {DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                             DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8};
    for (const DDRAW_DISPLAY_FORMAT display : displays)
    {
        StartDisplay(display);
        // Read after StartDisplay, since it changes with each display; it later decides whether a
        // 16-bit picture is converted.
        const uint32_t displayState = g_GraphicsLibrary.m_State & 0xFF;
        for (const ROUND_TRIP& format : formats)
            for (const uint32_t coding : {0u, RUN_LENGTH})
            {
                SCOPED_TRACE(testing::Message()
                             << "display " << int(display) << " format " << format.m_Format << " coding " << coding);
                // Runs at both ends of some rows, flat rows, and the top bit of
                // 16-bit pixels set.
                auto source = MakeSurface(format.m_Format, 9, 4, [](int32_t x, int32_t y, int32_t b) {
                    // Row 1 is flat. Row 2 has runs at x 0 to 1 and 7 to 8, row 3 at x 0 to 2 and
                    // 6 to 8, and row 0 has none. The second byte of a run pixel is 0xF1, which
                    // sets the top bit of a 16-bit pixel.
                    if (y == 1 || x < y || x > 8 - y)
                        return static_cast<uint8_t>(0xF0 + b);
                    // Neighbouring pixels differ by 29 in each byte, modulo 256, so the middle of
                    // a row holds no repeats.
                    return static_cast<uint8_t>(x * 29 + y * 7 + b * 13);
                });
                ASSERT_TRUE(source);
                PALETTEENTRY palette[256];
                for (int i = 0; i < 256; ++i)
                    palette[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
                if (format.m_Format == 0x01)
                {
                    // The palette must be set before saving; it is what puts 0x80000000 into the
                    // header expected below.
                    ASSERT_EQ(source->SetPalette(0, 256, palette), 1);
                }

                const BYTES bytes = Saved(*source, coding);
                // Checked first, because taking 16 bytes from a shorter vector would be undefined.
                ASSERT_GE(bytes.size(), 16u);
                // An 8-bit coded picture, for example, expects 0 | 0x20 | 0x80000000 = 0x80000020.
                const uint32_t expectedFlags =
                    format.m_Header | (coding ? 0x20 : 0) | (format.m_Format == 0x01 ? 0x80000000u : 0);
                EXPECT_EQ(BYTES(bytes.begin(), bytes.begin() + 16),
                          Header(expectedFlags, format.m_BytesPerPixel, 9, 4));

                SURFACE loaded;
                ASSERT_EQ(LoadBytes(loaded, bytes), 1);
                // Pixels come back byte for byte, except for a 16-bit picture on a display of the
                // other 16-bit layout.
                std::vector<BYTES> expected = Rows(*source);
                uint32_t expectedFormat = format.m_Format;
                // A 16-bit picture takes the layout of a 16-bit display.
                if (format.m_Format == 0x02 && displayState == 0x12)
                    expected = Converted(expected, To565), expectedFormat = 0x12;
                if (format.m_Format == 0x12 && displayState == 0x02)
                    expected = Converted(expected, To555), expectedFormat = 0x02;
                // The low byte of m_State must name the converted layout too, not just the pixels.
                EXPECT_EQ(loaded.m_State & 0xFF, expectedFormat);
                EXPECT_EQ(Rows(loaded), expected);
                if (format.m_Format == 0x01)
                {
                    // Six bits a component: 255 comes back as 252.
                    PALETTEENTRY read[256];
                    ASSERT_EQ(loaded.GetPalette(0, 256, read), 1);
                    for (int i = 0; i < 256; ++i)
                    {
                        EXPECT_EQ(read[i].peRed, (palette[i].peRed >> 2) * 4);
                        EXPECT_EQ(read[i].peGreen, (palette[i].peGreen >> 2) * 4);
                        EXPECT_EQ(read[i].peBlue, (palette[i].peBlue >> 2) * 4);
                    }
                    // Pins one value outright, apart from the formula: palette[0].peGreen is 255,
                    // and 255 >> 2 is 63, times 4 is 252.
                    EXPECT_EQ(read[0].peGreen, 252);
                }
            }
    }
}

TEST_F(BM_FILE_TEST, FileAndArchiveReadersReadWhatTheFileWriterWrote)
{
    TEMP_FOLDER folder;
    // The largest byte is 4 * 50 + 2 * 9 + 2 = 220, so nothing wraps.
    auto source = MakeSurface(0x03, 5, 3, [](int32_t x, int32_t y, int32_t b) { return uint8_t(x * 50 + y * 9 + b); });
    ASSERT_TRUE(source);
    const std::string path = (folder.Path() / "picture.bm").string();
    ASSERT_EQ(source->SaveBitmapFile(RUN_LENGTH, path.c_str()), 1);

    SURFACE fromFile;
    // Creation flags beyond the format stay with the surface.
    ASSERT_EQ(fromFile.LoadBitmapFile(SURFACE_CONVERT_TO_DISPLAY | 0x0F, path.c_str()), 1);
    // The 0x0F in the creation flags gives way to the format named by the file.
    EXPECT_EQ(fromFile.m_State & 0xFF, 0x03u);
    EXPECT_TRUE(fromFile.m_State & SURFACE_CONVERT_TO_DISPLAY);
    EXPECT_EQ(Rows(fromFile), Rows(*source));

    ZIP_WRITER zip;
    // The entry holds the very bytes the file writer made, so both readers are held to the same
    // picture.
    zip.Add("art/picture.bm", folder.ReadFile("picture.bm"));
    folder.WriteFile("pictures.zip", zip.Build());
    ARCHIVE_FILE archive;
    ASSERT_EQ(archive.Open((folder.Path() / "pictures.zip").string().c_str()), 1);
    SURFACE fromArchive;
    ASSERT_EQ(fromArchive.LoadBitmapFromArchive(0, &archive, "art/picture.bm"), 1);
    EXPECT_EQ(Rows(fromArchive), Rows(*source));
    EXPECT_EQ(fromArchive.LoadBitmapFromArchive(0, &archive, "art/missing.bm"), 0);
    // fromFile still holds a picture here, so this failing load has something to release.
    EXPECT_EQ(fromFile.LoadBitmapFile(0, (folder.Path() / "missing.bm").string().c_str()), 0);
    EXPECT_FALSE(fromFile.IsValid());
}

// ---- hand-built files ----

TEST_F(BM_FILE_TEST, HandBuiltFilesReadAsTheirCodesSay)
{
    // X is a pixel that must not show up in any result.
    const uint8_t A = 7, B = 9, X = 0xEE;
    // Each picture is one row high. In the first case, code 0x8000 consumes X and fills nothing,
    // 0x8002 writes A twice and 0x0001 copies B, which gives A A B.
    const struct
    {
        const char* m_What;
        BYTES m_File;
        uint32_t m_Format;
        BYTES m_Row;
    } cases[] = {
        // A repeat of 0 takes its pixel and fills nothing.
        {"zero repeat", Header(0x20, 1, 3, 1) + BYTES{0x00, 0x80, X, 0x02, 0x80, A, 0x01, 0x00, B}, 0x01, {A, A, B}},
        {"literal of 0", Header(0x20, 1, 2, 1) + BYTES{0x00, 0x00, 0x02, 0x00, A, B}, 0x01, {A, B}},
        // A writer that split a run in two is read the same.
        {"split runs", Header(0x20, 1, 4, 1) + BYTES{0x01, 0x80, A, 0x02, 0x80, A, 0x01, 0x00, B}, 0x01, {A, A, A, B}},
        // Four bytes a pixel under code 3: a 32-bit surface, fourth byte kept.
        {"code 3 of 4 bytes", Header(0x03, 4, 2, 1) + BYTES{1, 2, 3, 4, 5, 6, 7, 8}, 0x04, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"coded 4 bytes",
         Header(0x23, 4, 3, 1) + BYTES{0x03, 0x80, 1, 2, 3, 4},
         0x04,
         {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
        // A file not of the display's 16-bit layout on a 32-bit display keeps its own.
        {"5-6-5", Header(0x02, 2, 1, 1) + BYTES{0x34, 0x12}, 0x12, {0x34, 0x12}},
        // Bits beside the format code and the run-length bit are not looked at.
        {"other flag bits", Header(0x00000100, 1, 2, 1) + BYTES{A, B}, 0x01, {A, B}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SURFACE surface;
        ASSERT_EQ(LoadBytes(surface, c.m_File), 1);
        // Shows which surface format the pair of format code and bytes per pixel selects; code 3
        // with 4 bytes gives 0x04.
        EXPECT_EQ(surface.m_State & 0xFF, c.m_Format);
        EXPECT_EQ(Rows(surface), std::vector<BYTES>{c.m_Row});
    }
}

TEST_F(BM_FILE_TEST, DamagedFilesFailAndLeaveTheSurfaceReleased)
{
    const uint8_t A = 7;
    // Each file should fail for the one reason in its name. The 16385-wide picture carries all its
    // pixels, so only its side can fail it. "Short pixels" has 7 of 8 bytes. "Coded rows cut
    // short" completes row 0 and then ends inside the next code word. "Palette cut" lacks one byte
    // of 768.
    const struct
    {
        const char* m_What;
        BYTES m_File;
    } cases[] = {
        {"empty", {}},
        {"short header", BYTES(10, 0)},
        {"code 4", Header(0x04, 1, 1, 1) + BYTES{A}},
        {"code 15", Header(0x0F, 1, 1, 1) + BYTES{A}},
        {"code 0 of 2 bytes", Header(0x00, 2, 1, 1) + BYTES{A, A}},
        {"code 1 of 3 bytes", Header(0x01, 3, 1, 1) + BYTES{A, A, A}},
        {"code 2 of 4 bytes", Header(0x02, 4, 1, 1) + BYTES{A, A, A, A}},
        {"code 3 of 2 bytes", Header(0x03, 2, 1, 1) + BYTES{A, A}},
        {"code 3 of 1 byte", Header(0x03, 1, 1, 1) + BYTES{A}},
        {"zero width", Header(0x00, 1, 0, 1)},
        {"zero height", Header(0x00, 1, 1, 0)},
        {"negative width", Header(0x00, 1, 0xFFFFFFFFu, 1) + BYTES{A}},
        {"past the largest side", Header(0x00, 1, 16385, 1) + BYTES(16385, A)},
        {"large, no pixels", Header(0x03, 3, 16384, 16384)},
        {"large coded, no pixels", Header(0x23, 3, 16384, 16384) + BYTES{0xFF, 0xFF, 1, 2, 3}},
        {"short pixels", Header(0x00, 1, 4, 2) + BYTES{A, A, A, A, A, A, A}},
        {"repeat past the row", Header(0x20, 1, 3, 2) + BYTES{0x04, 0x80, A, 0x02, 0x80, A}},
        {"repeat past the row's end", Header(0x20, 1, 3, 1) + BYTES{0x02, 0x80, A, 0x02, 0x80, A}},
        {"literal past the row", Header(0x20, 1, 2, 1) + BYTES{0x03, 0x00, A, A, A}},
        {"coded rows cut short", Header(0x20, 1, 2, 2) + BYTES{0x02, 0x80, A, 0x02}},
        {"repeat without its pixel", Header(0x22, 2, 2, 1) + BYTES{0x02, 0x80, A}},
        {"palette bit, palette cut", Header(0x80000000u, 1, 1, 1) + BYTES{A} + BYTES(767, 1)},
        // The length test asks for a palette that is not all there.
        {"length test, palette cut", Header(0x00, 1, 1, 1) + BYTES{A} + BYTES(10, 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SURFACE surface;
        // The surface is valid before the load, so the checks below show that the failed load
        // released it.
        ASSERT_EQ(surface.Create(0x01, 4, 4), 1);
        EXPECT_EQ(LoadBytes(surface, c.m_File), 0);
        EXPECT_FALSE(surface.IsValid());
        // Damage found in the middle of a row must not leave the lock held.
        EXPECT_FALSE(surface.IsLocked());
    }
}

TEST_F(BM_FILE_TEST, PaletteIsReadByItsBitOrTheLengthOfAPlainFile)
{
    BYTES palette;
    // 768 bytes, three to an entry, with components in 0 to 63. The pattern repeats every 64
    // entries, and a reader multiplies each component by 4, so 63 becomes 252.
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {uint8_t(i & 63), uint8_t(63 - (i & 63)), 63});
    const uint8_t A = 3;
    const struct
    {
        const char* m_What;
        BYTES m_File;
        // Whether the surface must have a palette afterwards. The picture itself loads in every
        // case, even where palette bytes follow it unused.
        bool m_Palette;
    } cases[] = {
        {"palette bit", Header(0x80000000u, 1, 2, 1) + BYTES{A, A} + palette, true},
        {"plain, 768 bytes more", Header(0x00, 1, 2, 1) + BYTES{A, A} + palette, true},
        {"plain, bit 28", Header(0x10000000u, 1, 2, 1) + BYTES{A, A} + palette, false},
        {"plain, nothing more", Header(0x00, 1, 2, 1) + BYTES{A, A}, false},
        {"coded with bit", Header(0x80000020u, 1, 2, 1) + BYTES{0x02, 0x80, A} + palette, true},
        // Coded rows have no length to test: without the bit, no palette.
        {"coded without bit", Header(0x20, 1, 2, 1) + BYTES{0x02, 0x80, A} + palette, false},
        // Only 8-bit pictures have one.
        {"16-bit with bit", Header(0x80000001u, 2, 1, 1) + BYTES{A, A} + palette, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SURFACE surface;
        ASSERT_EQ(LoadBytes(surface, c.m_File), 1);
        PALETTEENTRY read[256];
        const int has = surface.GetPalette(0, 256, read);
        EXPECT_EQ(has == 1, c.m_Palette);
        // The entries are compared only when a palette was expected and found; otherwise read was
        // not filled.
        if (has && c.m_Palette)
        {
            for (int i = 0; i < 256; ++i)
            {
                EXPECT_EQ(read[i].peRed, (i & 63) * 4);
                EXPECT_EQ(read[i].peGreen, (63 - (i & 63)) * 4);
                EXPECT_EQ(read[i].peBlue, 252);
                EXPECT_EQ(read[i].peFlags, 0);
            }
        }
        // Every pixel byte in these files is A, so one expression fits all: two 8-bit pixels or
        // one 16-bit pixel both make a row of two bytes.
        EXPECT_EQ(Rows(surface), std::vector<BYTES>{BYTES(surface.m_Width * surface.m_BytesPerPixel, A)});
    }
}

TEST_F(BM_FILE_TEST, A555FileOnA565DisplayBecomes565)
{
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    SURFACE surface;
    // Two pixels, low byte first: 0xFFFF and 0x7C1F.
    ASSERT_EQ(LoadBytes(surface, Header(0x01, 2, 2, 1) + BYTES{0xFF, 0xFF, 0x1F, 0x7C}), 1);
    EXPECT_EQ(surface.m_State & 0xFF, 0x12u);
    // 0xFFFF: top bit dropped, new lowest green bit 0; 0x7C1F: red and blue.
    EXPECT_EQ(Rows(surface), (std::vector<BYTES>{BYTES{0xDF, 0xFF, 0x1F, 0xF8}}));
}

// ---- writer failures ----

// A stream that takes only so many bytes.
class SHORT_STREAM : public MEMORY_STREAM
{
public:
    // The limit covers the whole stream, not a single write.
    explicit SHORT_STREAM(int64_t limit) : m_Limit(limit) {}
    int64_t Write(const void* data, int64_t n) override
    {
        // A write that would cross the limit is refused whole, so no part of it is stored.
        if (GetSize() + n > m_Limit)
        {
            // The error is set here because the writer is expected to pass it on in the surface's
            // m_LastError.
            SetBinaryFileError(BINARY_FILE_ERROR_WRITE);
            return -1;
        }
        return MEMORY_STREAM::Write(data, n);
    }

private:
    int64_t m_Limit;
};

TEST_F(BM_FILE_TEST, WriterFailuresSetTheirErrorsAndLeaveTheSurfaceUnlocked)
{
    // Plain, this saves as 16 header bytes, 8 pixel bytes and 768 palette bytes. The limits below
    // fall inside each of those parts in turn.
    auto eight = MakeSurface(0x01, 4, 2, [](int32_t x, int32_t, int32_t) { return uint8_t(x); });
    ASSERT_TRUE(eight);
    PALETTEENTRY palette[256] = {};
    ASSERT_EQ(eight->SetPalette(0, 256, palette), 1);
    const struct
    {
        const char* m_What;
        int64_t m_Limit;
        uint32_t m_Flags;
    } cases[] = {
        {"header", 8, 0},
        {"rows", 16 + 4, 0},
        {"coded rows", 16 + 3, RUN_LENGTH},
        {"palette", 16 + 8 + 100, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SHORT_STREAM stream(c.m_Limit);
        // Cleared so that the error of the case before cannot satisfy the check.
        eight->m_LastError = 0;
        EXPECT_EQ(eight->SaveBitmap(c.m_Flags, "image.bm", &stream), 0);
        EXPECT_EQ(eight->m_LastError, int32_t(BINARY_FILE_ERROR_WRITE));
        EXPECT_FALSE(eight->IsLocked());
        // A failed save also closes the stream it was given.
        EXPECT_FALSE(stream.IsOpen());
    }

    // Formats BM cannot hold fail before anything is written.
    SURFACE argb4444;
    ASSERT_EQ(argb4444.Create(0x22, 2, 2), 1);
    // Never created, so it has no format at all.
    SURFACE empty;
    for (SURFACE* surface : {&argb4444, &empty})
    {
        MEMORY_STREAM stream;
        EXPECT_EQ(surface->SaveBitmap(0, "image.bm", &stream), 0);
        EXPECT_EQ(surface->m_LastError, 0x1000009);
        EXPECT_EQ(stream.GetSize(), 0);
    }

    TEMP_FOLDER folder;
    // The folder "missing" does not exist, so the file cannot be created.
    EXPECT_EQ(eight->SaveBitmapFile(0, (folder.Path() / "missing" / "picture.bm").string().c_str()), 0);
    EXPECT_EQ(eight->m_LastError, int32_t(BINARY_FILE_ERROR_CREATE));
}

// Writes the fixtures of the BM reader's fuzz target (fuzz/corpus/bm_reader);
// run once by hand with --gtest_also_run_disabled_tests when the format changes.
TEST_F(BM_FILE_TEST, DISABLED_WriteFuzzFixtures)
{
    const std::filesystem::path folder = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz" / "corpus" / "bm_reader";
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, const BYTES& bytes) {
        // Binary mode keeps a 0x0A byte from becoming two bytes on Windows. The temporary stream
        // closes the file at the end of the statement.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (const uint32_t format : {0x01u, 0x02u, 0x12u, 0x03u, 0x04u})
        for (const uint32_t coding : {0u, RUN_LENGTH})
        {
            // The runs at both ends grow by one pixel a row: row 0 has none, while row 5 leaves
            // just x 5 and 6 between them.
            auto surface = MakeSurface(format, 12, 6, [](int32_t x, int32_t y, int32_t b) {
                return (x < y || x > 11 - y) ? uint8_t(0x40 + b) : uint8_t(x * 31 + y * 17 + b * 5);
            });
            ASSERT_TRUE(surface);
            if (format == 0x01)
            {
                PALETTEENTRY palette[256];
                for (int i = 0; i < 256; ++i)
                    palette[i] = PALETTEENTRY{BYTE(i), BYTE(i * 2), BYTE(255 - i), 0};
                ASSERT_EQ(surface->SetPalette(0, 256, palette), 1);
            }
            char name[64];
            // Makes names such as format_12_coded.bm, ten files in all.
            std::snprintf(name, sizeof name, "format_%02x_%s.bm", format, coding ? "coded" : "plain");
            write(name, Saved(*surface, coding));
        }
    BYTES palette;
    for (int i = 0; i < 768; ++i)
        palette.push_back(uint8_t(i & 63));
    // Small files for the reader's edge cases follow, some readable and some damaged.
    write("zero_repeat.bm", Header(0x20, 1, 3, 1) + BYTES{0x00, 0x80, 9, 0x02, 0x80, 7, 0x01, 0x00, 8});
    write("code3_four_bytes.bm", Header(0x03, 4, 2, 2) + BYTES(16, 0x5A));
    write("palette_by_length.bm", Header(0x00, 1, 2, 2) + BYTES{1, 2, 3, 4} + palette);
    write("repeat_past_row.bm", Header(0x20, 1, 3, 2) + BYTES{0x04, 0x80, 1, 0x03, 0x80, 1});
    // All six bytes of the three literal pixels are there, so it is the row width of 2 that they
    // break.
    write("literal_past_row.bm", Header(0x21, 2, 2, 1) + BYTES{0x03, 0x00, 1, 2, 3, 4, 5, 6});
    write("wrong_bytes_per_pixel.bm", Header(0x01, 3, 2, 1) + BYTES(6, 1));
    write("cut_pixels.bm", Header(0x03, 3, 4, 4) + BYTES(20, 1));
    write("cut_palette.bm", Header(0x80000000u, 1, 1, 1) + BYTES{1} + BYTES(100, 2));
    // 0xFFFF is a repeat of 32767 pixels, past even a row of 16384, and the rest of the huge
    // picture is absent.
    write("huge.bm", Header(0x23, 3, 16384, 16384) + BYTES{0xFF, 0xFF, 1, 2, 3});
}
} // namespace
