/*
 * Exercises SURFACE, the wrapper around a DirectDraw surface, on the display that the DISPLAY_TEST
 * fixture provides. A surface gets its format and memory from Create, and its pixels can be
 * reached through m_Pixels only between Lock and Unlock. Calls answer 1 or 0, and several refusals
 * leave a code in m_LastError. The tests go from the life of a surface (list, locks, creation)
 * through colour keys, palettes and whole-surface operations to copying and converting. A
 * parameterised test at the end repeats the conversion on four display formats.
 */
#include "image/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/image/display_fixture.h"

namespace
{
// The helpers lock and unlock in pairs, so they leave the lock count as they found it. That
// matters before calls such as FlipRows, which refuses a locked surface.
class SURFACE_TEST : public DISPLAY_TEST
{
protected:
    // Every byte of every row, the padding after the width included.
    static void FillBytes(SURFACE& surface, uint8_t value)
    {
        // A failing ASSERT leaves this helper but not the test that called it, so the test would
        // carry on with unfilled pixels.
        ASSERT_EQ(surface.Lock(), 1);
        std::memset(surface.m_Pixels, value, size_t(surface.m_Pitch) * size_t(surface.m_Height));
        surface.Unlock();
    }
    static std::vector<uint8_t> Pixel(SURFACE& surface, int x, int y)
    {
        std::vector<uint8_t> bytes(size_t(surface.m_BytesPerPixel));
        // EXPECT, because the function returns a value. If the lock is refused, m_Pixels may be
        // null; the copy is then skipped and zero bytes are returned.
        EXPECT_EQ(surface.Lock(), 1);
        if (surface.m_Pixels)
            std::memcpy(bytes.data(), surface.m_Pixels + y * surface.m_Pitch + x * surface.m_BytesPerPixel,
                        bytes.size());
        surface.Unlock();
        return bytes;
    }
    // Drops the fourth byte of a 32-bit pixel, so that a comparison looks at the blue, green and
    // red bytes alone. Narrower pixels are returned whole.
    static std::vector<uint8_t> Colour(SURFACE& surface, int x, int y)
    {
        std::vector<uint8_t> bytes = Pixel(surface, x, y);
        if (bytes.size() == 4)
            bytes.pop_back();
        return bytes;
    }
};
} // namespace

TEST_F(SURFACE_TEST, ANeverCreatedSurfaceRefusesWithItsCodes)
{
    SURFACE surface;
    // Constructing a surface is enough to put it at the head of the global list; Create is not
    // needed for that.
    EXPECT_EQ(g_SurfaceList, &surface);
    EXPECT_EQ(surface.Lock(), 0);
    EXPECT_EQ(surface.m_LastError, SURFACE_ERROR_NOT_VALID);
    EXPECT_EQ(surface.Unlock(), 0);
    EXPECT_EQ(surface.m_LastError, SURFACE_ERROR_NOT_LOCKED);
    // Cleared so that the code read after FillRect must come from FillRect and not from an earlier
    // call.
    surface.m_LastError = 0;
    EXPECT_EQ(surface.FillRect(0, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(surface.m_LastError, SURFACE_ERROR_NOT_VALID);
    EXPECT_EQ(surface.FlipRows(), 0);
    EXPECT_EQ(surface.GetPixelFormatCode(), 0);
}

TEST_F(SURFACE_TEST, TheListLinksNewestFirstAndUnlinksOnDestruction)
{
    // Remembered so that the test does not depend on the list being empty when it starts.
    SURFACE* before = g_SurfaceList;
    auto older = std::make_unique<SURFACE>();
    auto middle = std::make_unique<SURFACE>();
    auto newer = std::make_unique<SURFACE>();
    EXPECT_EQ(g_SurfaceList, newer.get());
    EXPECT_EQ(newer->m_Next, middle.get());
    EXPECT_EQ(middle->m_Previous, newer.get());
    EXPECT_EQ(middle->m_Next, older.get());
    // Removing from the middle must join the neighbours in both directions, newer to older and
    // back.
    middle.reset();
    EXPECT_EQ(newer->m_Next, older.get());
    EXPECT_EQ(older->m_Previous, newer.get());
    // Removing the head must move g_SurfaceList on and clear the new head's back link, or it would
    // point at a destroyed surface.
    newer.reset();
    EXPECT_EQ(g_SurfaceList, older.get());
    EXPECT_EQ(older->m_Previous, nullptr);
    older.reset();
    EXPECT_EQ(g_SurfaceList, before);
}

TEST_F(SURFACE_TEST, LocksNestAndOnlyTheOutermostReachesDirectDraw)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_32, 4, 4), 1);
    ASSERT_EQ(surface.Lock(), 1);
    // Kept to show that the inner Unlock leaves the mapping as it was.
    uint8_t* pixels = surface.m_Pixels;
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(surface.Lock(), 1);
    EXPECT_EQ(surface.m_LockCount, 2);
    EXPECT_EQ(surface.Unlock(), 1);
    EXPECT_TRUE(surface.IsLocked());
    EXPECT_EQ(surface.m_Pixels, pixels);
    // The outermost Unlock clears m_Pixels, so a pointer taken from it must not be used after this
    // point.
    EXPECT_EQ(surface.Unlock(), 1);
    EXPECT_FALSE(surface.IsLocked());
    EXPECT_EQ(surface.m_Pixels, nullptr);
    EXPECT_EQ(surface.m_LockCount, 0);
    // An Unlock without a matching Lock is refused with its own code.
    EXPECT_EQ(surface.Unlock(), 0);
    EXPECT_EQ(surface.m_LastError, SURFACE_ERROR_NOT_LOCKED);
}

TEST_F(SURFACE_TEST, CreateGivesEachFormatAndRefusesWhatNamesNone)
{
    struct CASE
    {
        uint32_t flags;
        int32_t width, height;
        int bytesPerPixel; // 0: refused
        int pixelFormat;
        int depth;
    };
    // The flags give the format in the low nibble and the 16-bit layout in the next one, so a
    // layout with 8 or 24 bits (0x11, 0x13) or with no format at all (0x10) is refused. The sides
    // must be above zero and at most SURFACE_MAX_SIDE. The total size is limited as well: two
    // sides at the maximum are refused even at one byte a pixel, while a single row of that width
    // is accepted.
    const CASE cases[] = {
        {0x01, 5, 3, 1, PIXEL_FORMAT_INDEX8, DEPTH_8},
        {0x02, 5, 3, 2, PIXEL_FORMAT_555, DEPTH_555},
        {0x12, 5, 3, 2, PIXEL_FORMAT_565, DEPTH_565},
        {0x03, 5, 3, 3, PIXEL_FORMAT_24, DEPTH_24},
        {0x04, 5, 3, 4, PIXEL_FORMAT_32, DEPTH_32},
        {0x22, 5, 3, 2, 0, DEPTH_NONE}, // 4-4-4-4: made and locked, never blitted
        {0x00, 5, 3, 4, PIXEL_FORMAT_32, DEPTH_32}, // the display's
        {0x11, 5, 3, 0, 0, 0},
        {0x13, 5, 3, 0, 0, 0},
        {0x05, 5, 3, 0, 0, 0},
        {0x10, 5, 3, 0, 0, 0},
        {0x04, 0, 3, 0, 0, 0},
        {0x04, 5, 0, 0, 0, 0},
        {0x04, -1, 3, 0, 0, 0},
        {0x04, 5, -7, 0, 0, 0},
        {0x04, SURFACE_MAX_SIDE + 1, 1, 0, 0, 0},
        {0x04, 1, SURFACE_MAX_SIDE + 1, 0, 0, 0},
        {0x04, SURFACE_MAX_SIDE, SURFACE_MAX_SIDE, 0, 0, 0}, // a gigabyte
        {0x01, SURFACE_MAX_SIDE, SURFACE_MAX_SIDE, 0, 0, 0}, // 256 MiB and its row padding
        {0x02, SURFACE_MAX_SIDE, 1, 2, PIXEL_FORMAT_555, DEPTH_555},
    };
    for (const CASE& test : cases)
    {
        // Declared inside the loop, so each case starts from a surface that was never created and
        // releases it at the end.
        SURFACE surface;
        const int created = surface.Create(test.flags, test.width, test.height);
        EXPECT_EQ(created, test.bytesPerPixel ? 1 : 0) << std::hex << test.flags << std::dec << " " << test.width
                                                         << "x" << test.height;
        // A refused Create must leave the surface invalid, and the checks below have no meaning
        // for it.
        if (!created)
        {
            EXPECT_FALSE(surface.IsValid());
            continue;
        }
        EXPECT_TRUE(surface.IsValid());
        EXPECT_EQ(surface.m_BytesPerPixel, test.bytesPerPixel);
        EXPECT_EQ(surface.m_Width, test.width);
        EXPECT_EQ(surface.m_Height, test.height);
        // Rows may be padded, so the pitch can exceed the pixel bytes: at 24 bits a width of 5
        // needs 15 bytes. Code that steps from row to row has to use m_Pitch and not the width.
        EXPECT_GE(surface.m_Pitch, test.width * test.bytesPerPixel);
        EXPECT_EQ(surface.GetPixelFormatCode(), test.pixelFormat) << std::hex << test.flags;
        EXPECT_EQ(surface.GetDepthCode(), test.depth) << std::hex << test.flags;
        // Reached by the 4-4-4-4 surface too: it can be locked although it has neither a pixel
        // format code nor a depth code.
        EXPECT_EQ(surface.Lock(), 1);
        EXPECT_EQ(surface.Unlock(), 1);
    }
}

TEST_F(SURFACE_TEST, CreateKeepsTheRequestBitsInTheStateWord)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_16 | SURFACE_LAYOUT_565 | SURFACE_LOCAL_VIDEO | SURFACE_TEXTURE, 8, 8), 1);
    // Compared as a whole word: the requested bits plus SURFACE_VALID and nothing else. 0x12 is
    // the 16-bit format with the 5-6-5 layout.
    EXPECT_EQ(surface.m_State, 0x12u | SURFACE_LOCAL_VIDEO | SURFACE_TEXTURE | SURFACE_VALID);
    // Creating again releases what was there.
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_8, 3, 2), 1);
    // The video memory and texture bits of the first request must not survive into the second.
    EXPECT_EQ(surface.m_State, 0x01u | SURFACE_VALID);
    EXPECT_EQ(surface.m_BytesPerPixel, 1);
}

TEST_F(SURFACE_TEST, FormatZeroTakesTheDisplaysFormatOrRefusesAnOddOne)
{
    // The second value is the format byte expected in the state word; 0x00 marks the display whose
    // format Create(0, ...) refuses.
    const std::pair<DDRAW_DISPLAY_FORMAT, uint32_t> displays[] = {
        {DDRAW_DISPLAY_FORMAT::R5G5B5, 0x02},   {DDRAW_DISPLAY_FORMAT::R5G6B5, 0x12},
        {DDRAW_DISPLAY_FORMAT::R8G8B8, 0x03},   {DDRAW_DISPLAY_FORMAT::X8R8G8B8, 0x04},
        {DDRAW_DISPLAY_FORMAT::A4R4G4B4, 0x00},
    };
    for (const auto& [display, format] : displays)
    {
        StartDisplay(display);
        // Its scope is the loop body, so it is gone before the next display is started.
        SURFACE surface;
        EXPECT_EQ(surface.Create(0, 6, 2), format ? 1 : 0) << std::hex << format;
        if (format)
        {
            EXPECT_EQ(surface.m_State & 0xFF, format);
        }
    }
}

TEST_F(SURFACE_TEST, ColourKeysPackPerFormatAndReadBackSaturated)
{
    struct CASE
    {
        // Given as 0x00RRGGBB, except for the 8-bit surface, where the low byte is the index.
        uint32_t flags;
        uint32_t rgb;
        uint32_t stored;
        uint32_t readBack;
    };
    // Packing drops low bits and reading back does not restore them. For 0x08F804 in 5-5-5 the
    // fields are 1, 31 and 0, stored as 0x07E0: red returns as 8, green is full and becomes 255,
    // and blue 4 is lost.
    const CASE cases[] = {
        {0x12, 0xFF00FF, 0xF81F, 0xFF00FF},
        {0x02, 0xFF00FF, 0x7C1F, 0xFF00FF},
        {0x12, 0xF0F0F0, (0xF0 >> 3) << 11 | (0xF0 >> 2) << 5 | (0xF0 >> 3), 0xF0F0F0},
        {0x12, 0xF8FCF8, 0xFFFF, 0xFFFFFF}, // only full fields become 255
        {0x02, 0x08F804, (0x08 >> 3) << 10 | (0xF8 >> 3) << 5, 0x08FF00},
        {0x03, 0x123456, 0x123456, 0x123456},
        {0x04, 0x123456, 0x123456, 0x123456},
        {0x01, 200, 200, 200}, // a palette index
    };
    for (const CASE& test : cases)
    {
        SURFACE surface;
        ASSERT_EQ(surface.Create(test.flags, 2, 2), 1);
        // For the 8-bit surface this amounts to (0, 0, 200): the blue argument carries the palette
        // index.
        surface.SetColourKeyRGB(uint8_t(test.rgb >> 16), uint8_t(test.rgb >> 8), uint8_t(test.rgb));
        EXPECT_EQ(surface.m_ColourKey, test.stored) << std::hex << test.flags << " " << test.rgb;
        EXPECT_EQ(surface.GetColourKey(), test.readBack) << std::hex << test.flags << " " << test.rgb;
        EXPECT_TRUE(surface.m_State & SURFACE_KEYED);
    }
    // A 4-4-4-4 surface keeps its old key but is marked keyed; a surface of no
    // format is left alone.
    SURFACE layout;
    ASSERT_EQ(layout.Create(0x22, 2, 2), 1);
    // A recognisable value, so that a key overwritten by the next call would be noticed.
    layout.m_ColourKey = 0x1234;
    layout.SetColourKey(0xFFFFFF);
    EXPECT_EQ(layout.m_ColourKey, 0x1234u);
    EXPECT_TRUE(layout.m_State & SURFACE_KEYED);
    EXPECT_EQ(layout.GetColourKey(), 0x1234u);
    SURFACE none;
    // Without a format the key cannot be packed, and here the keyed bit stays clear as well,
    // unlike for the 4-4-4-4 surface above.
    none.SetColourKey(0xFFFFFF);
    EXPECT_EQ(none.m_ColourKey, 0u);
    EXPECT_EQ(none.m_State, 0u);
}

TEST_F(SURFACE_TEST, PalettesStartWhiteAndBlackAndTakeEntryTwoHundred)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_8, 4, 4), 1);
    PALETTEENTRY entries[256];
    // Create does not attach a palette. Until the first SetPalette there is nothing to read, and
    // the call is refused.
    EXPECT_EQ(surface.GetPalette(0, 256, entries), 0); // none yet
    const PALETTEENTRY chosen{10, 20, 30, 0};
    // The first SetPalette makes the whole palette even when it sets a single entry; the other
    // entries take the defaults, white at even and black at odd indices.
    ASSERT_EQ(surface.SetPalette(200, 1, &chosen), 1);
    ASSERT_EQ(surface.GetPalette(0, 256, entries), 1);
    EXPECT_EQ(entries[200].peRed, 10);
    EXPECT_EQ(entries[200].peGreen, 20);
    EXPECT_EQ(entries[200].peBlue, 30);
    // Both ends and the neighbours of entry 200, to show that only the chosen entry was replaced.
    for (int i : {0, 1, 198, 199, 201, 255})
    {
        const int level = i % 2 == 0 ? 255 : 0;
        EXPECT_EQ(entries[i].peRed, level) << i;
        EXPECT_EQ(entries[i].peGreen, level) << i;
        EXPECT_EQ(entries[i].peBlue, level) << i;
    }
    // Two entries from 255 would run past the last one, and -1 lies before the first. Ranges are
    // refused, not shortened.
    EXPECT_EQ(surface.SetPalette(255, 2, &chosen), 0);
    EXPECT_EQ(surface.GetPalette(-1, 1, entries), 0);
}

TEST_F(SURFACE_TEST, FlipRowsSwapsWholePitchesAndKeepsTheMiddleRow)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_24, 3, 3), 1); // 9 bytes a row, pitch 12
    ASSERT_EQ(surface.Lock(), 1);
    const size_t pitch = size_t(surface.m_Pitch);
    // Without padding in the rows, the test could not tell whether whole pitches or only the
    // pixels are swapped.
    ASSERT_GT(pitch, 9u);
    for (int y = 0; y < 3; ++y)
        std::memset(surface.m_Pixels + y * pitch, 'a' + y, pitch);
    // Flipping needs the surface unlocked, and the refusal is told apart by its own code.
    EXPECT_EQ(surface.FlipRows(), 0);
    EXPECT_EQ(surface.m_LastError, SURFACE_ERROR_LOCKED);
    surface.Unlock();
    ASSERT_EQ(surface.FlipRows(), 1);
    ASSERT_EQ(surface.Lock(), 1);
    // Row y was filled with 'a' + y, so after the flip it must hold 'c' - y: rows c, b, a, with
    // the middle one unchanged. The comparison takes in the padding bytes too.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::vector<uint8_t>(surface.m_Pixels + y * pitch, surface.m_Pixels + (y + 1) * pitch),
                  std::vector<uint8_t>(pitch, uint8_t('c' - y)))
            << y;
    surface.Unlock();
}

TEST_F(SURFACE_TEST, SwapRedBlueOnlyServes32Bits)
{
    SURFACE wide;
    ASSERT_EQ(wide.Create(SURFACE_FORMAT_32, 2, 2), 1);
    FillBytes(wide, 0);
    ASSERT_EQ(wide.Lock(), 1);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // One pitch plus one 4-byte pixel: the position (1, 1).
    std::memcpy(wide.m_Pixels + wide.m_Pitch + 4, pixel, 4);
    wide.Unlock();
    EXPECT_EQ(wide.SwapRedBlue(), 1);
    // Bytes 0 and 2 change places; green and the fourth byte stay.
    EXPECT_EQ(Pixel(wide, 1, 1), (std::vector<uint8_t>{3, 2, 1, 4}));
    EXPECT_EQ(Pixel(wide, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));

    SURFACE narrow;
    ASSERT_EQ(narrow.Create(SURFACE_FORMAT_24, 2, 2), 1);
    FillBytes(narrow, 7);
    EXPECT_EQ(narrow.SwapRedBlue(), 0);
    // The refusal must not leave a lock behind, or later calls that need an unlocked surface would
    // fail.
    EXPECT_FALSE(narrow.IsLocked());
}

TEST_F(SURFACE_TEST, CloneCopiesFormatPaletteKeyAndOnRequestPixels)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_8, 5, 3), 1);
    const PALETTEENTRY entry{1, 2, 3, 0};
    ASSERT_EQ(surface.SetPalette(200, 1, &entry), 1);
    surface.SetColourKey(7);
    ASSERT_EQ(surface.Lock(), 1);
    // Gives the values 190 to 204, one for each of the 15 pixels, so a shifted row or column would
    // be seen.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            surface.m_Pixels[y * surface.m_Pitch + x] = uint8_t(y * 5 + x + 190);
    surface.Unlock();

    for (bool copyPixels : {false, true})
    {
        std::unique_ptr<SURFACE> clone = surface.Clone(copyPixels);
        ASSERT_NE(clone, nullptr);
        // The whole state word must match, so the format, keyed and valid bits are all carried
        // over.
        EXPECT_EQ(clone->m_State, surface.m_State);
        EXPECT_EQ(clone->m_Width, 5);
        EXPECT_EQ(clone->m_Height, 3);
        EXPECT_EQ(clone->m_ColourKey, 7u);
        PALETTEENTRY entries[256];
        ASSERT_EQ(clone->GetPalette(0, 256, entries), 1);
        EXPECT_EQ(entries[200].peBlue, 3);
        // An entry never set by the test: the clone has the whole palette, including the white
        // default at index 0.
        EXPECT_EQ(entries[0].peBlue, 255);
        // Without copied pixels the contents of the clone are not promised, so nothing is checked.
        if (!copyPixels)
            continue;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(Pixel(*clone, x, y)[0], y * 5 + x + 190) << x << "," << y;
    }
    SURFACE never;
    // A surface that was never created has no format to clone, and the answer is a null pointer
    // and not an empty surface.
    EXPECT_EQ(never.Clone(true), nullptr);
}

TEST_F(SURFACE_TEST, CopyConstructionTakesStateKeyAndPixels)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_16 | SURFACE_LAYOUT_565, 3, 2), 1);
    FillBytes(surface, 0x5A);
    surface.SetColourKey(0xFF00FF);
    // Set directly to a value of its own, to show that the copy constructor carries this member
    // along.
    surface.m_HalfSize = 1;
    SURFACE copy(surface);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetDepthCode(), DEPTH_565);
    // The packed key is taken over as it is: magenta in 5-6-5 is 31 << 11 | 31 = 0xF81F.
    EXPECT_EQ(copy.m_ColourKey, 0xF81Fu);
    EXPECT_EQ(copy.m_HalfSize, 1);
    EXPECT_EQ(Pixel(copy, 2, 1), (std::vector<uint8_t>{0x5A, 0x5A}));
}

TEST_F(SURFACE_TEST, RecreateConvertsToTheDisplayAndRepacksTheKey)
{
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    SURFACE picture;
    ASSERT_EQ(picture.Create(SURFACE_FORMAT_24, 4, 3), 1);
    FillBytes(picture, 0);
    ASSERT_EQ(picture.Lock(), 1);
    const uint8_t red[3] = {0, 0, 0xFF};
    // Row 2, column 3 at three bytes a pixel: the last pixel of the picture. Bytes run blue,
    // green, red, so the third one is the red.
    std::memcpy(picture.m_Pixels + 2 * picture.m_Pitch + 3 * 3, red, 3);
    picture.Unlock();
    picture.SetColourKey(0xFF00FF);

    // Format 0 again means the display's own, here 5-6-5. The size is kept, and the key is
    // repacked from 0xFF00FF to 0xF81F so that it still matches converted pixels.
    ASSERT_EQ(picture.Recreate(0), 1);
    EXPECT_EQ(picture.m_State & 0xFF, 0x12u);
    EXPECT_EQ(picture.m_BytesPerPixel, 2);
    EXPECT_EQ(picture.m_Width, 4);
    EXPECT_EQ(picture.m_Height, 3);
    EXPECT_TRUE(picture.IsValid());
    EXPECT_EQ(picture.m_ColourKey, 0xF81Fu);
    // Red 0xFF becomes 31 << 11 = 0xF800, stored low byte first.
    EXPECT_EQ(Pixel(picture, 3, 2), (std::vector<uint8_t>{0x00, 0xF8}));
    EXPECT_EQ(Pixel(picture, 0, 0), (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_EQ(picture.GetPixelFormatCode(), PIXEL_FORMAT_565);

    // Indices need a palette to be nearest in: the new surface has none, so
    // the conversion is refused and the picture stays as it was.
    SURFACE colours;
    ASSERT_EQ(colours.Create(SURFACE_FORMAT_24, 2, 2), 1);
    EXPECT_EQ(colours.Recreate(SURFACE_FORMAT_8), 0);
    // A failed conversion must leave the old format and a surface that can still be locked, so a
    // caller may go on using the picture.
    EXPECT_EQ(colours.m_State & 0xFF, 0x03u);
    EXPECT_TRUE(colours.IsValid());
    EXPECT_EQ(colours.Lock(), 1);
    colours.Unlock();

    // A surface that was never created cannot be converted.
    SURFACE never;
    EXPECT_EQ(never.Recreate(0), 0);
}

TEST_F(SURFACE_TEST, DestroyingASurfaceNotOwnedLeavesItsDirectDrawSurface)
{
    // Declared outside the block, because it is used after the SURFACE that created it is gone.
    IDirectDrawSurface7* kept = nullptr;
    {
        SURFACE surface;
        ASSERT_EQ(surface.Create(SURFACE_FORMAT_32, 2, 2), 1);
        kept = surface.m_Surface;
        ASSERT_EQ(surface.Lock(), 1);
        // With this bit the destructor does not release the DirectDraw surface. It still has to
        // undo the lock taken just above.
        surface.m_State |= SURFACE_NOT_OWNED;
    }
    // Still alive and no longer locked: the layer locks it afresh.
    DDSURFACEDESC2 description{};
    // DirectDraw needs the structure's size filled in before the call.
    description.dwSize = sizeof description;
    ASSERT_EQ(kept->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(kept->Unlock(nullptr), DD_OK);
    // The second Unlock fails, so the lock just taken was the only one and none was left over from
    // the destroyed SURFACE.
    EXPECT_EQ(kept->Unlock(nullptr), DDERR_NOTLOCKED);
    // Nobody else releases this surface now, so the test has to do it.
    kept->Release();
}

// Each of the five formats made, filled, converted to the display's format
// and read back byte by byte, on each display format.
class SURFACE_ON_DISPLAY : public SURFACE_TEST, public ::testing::WithParamInterface<DDRAW_DISPLAY_FORMAT>
{
};

TEST_P(SURFACE_ON_DISPLAY, FiveFormatsFillConvertAndReadBack)
{
    StartDisplay(GetParam());
    // A colour every format holds exactly: 128, 64, 8.
    const uint32_t colour = 0x804008;
    struct FORMAT
    {
        uint32_t flags;
        std::vector<uint8_t> bytes;
    };
    // The bytes in memory order, low byte first. The 8-bit entry is a palette index, which stands
    // for the same colour only through the palette set below.
    const FORMAT formats[] = {
        {0x01, {200}},
        {0x02, {0x01, 0x41}}, // 16 << 10 | 8 << 5 | 1
        {0x12, {0x01, 0x82}}, // 16 << 11 | 16 << 5 | 1
        {0x03, {0x08, 0x40, 0x80}},
        {0x04, {0x08, 0x40, 0x80}},
    };
    // The low byte of the library's state holds the display's format, in the same coding as the
    // flags of Create.
    const uint32_t displayFormat = g_GraphicsLibrary.m_State & 0xFF;
    std::vector<uint8_t> displayBytes;
    for (const FORMAT& format : formats)
        if (format.flags == displayFormat)
            displayBytes = format.bytes;
    // Stops the test if the display's format is missing from the table, since there would be
    // nothing to compare the converted pixels with.
    ASSERT_FALSE(displayBytes.empty());

    for (const FORMAT& format : formats)
    {
        SURFACE surface;
        ASSERT_EQ(surface.Create(format.flags, 7, 5), 1) << format.flags;
        // Index 0 is the background and would be white by default, so it is set to black.
        // Otherwise the corner checked after the conversion would not be zero.
        if (format.flags == SURFACE_FORMAT_8)
        {
            const PALETTEENTRY black{0, 0, 0, 0}, entry{0x80, 0x40, 0x08, 0};
            ASSERT_EQ(surface.SetPalette(0, 1, &black), 1);
            ASSERT_EQ(surface.SetPalette(200, 1, &entry), 1);
        }
        FillBytes(surface, 0);
        // Position (1, 1) and size 5x3, so the fill covers columns 1 to 5 and rows 1 to 3 and
        // leaves a border of one pixel. An 8-bit surface is filled with the index and not the
        // colour.
        ASSERT_EQ(surface.FillRect(0, format.flags == SURFACE_FORMAT_8 ? 200 : colour, 1, 1, 5, 3), 1);
        // The colour bytes only: a 32-bit pixel's fourth byte is no colour.
        const std::vector<uint8_t> background(format.bytes.size(), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
            {
                const bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
                ASSERT_EQ(Colour(surface, x, y), inside ? format.bytes : background)
                    << "format " << format.flags << " at " << x << "," << y;
            }

        ASSERT_EQ(surface.Recreate(0), 1) << format.flags;
        EXPECT_EQ(surface.m_State & 0xFF, displayFormat);
        // One pixel inside the rectangle and one outside. Whatever the source format was, both
        // must read as if drawn in the display's format, since this colour loses nothing in
        // packing.
        EXPECT_EQ(Colour(surface, 2, 2), displayBytes) << "format " << format.flags;
        EXPECT_EQ(Colour(surface, 0, 0), std::vector<uint8_t>(displayBytes.size(), 0)) << "format " << format.flags;
    }
}

// The 4-4-4-4 display is left out, because converting to the display's format is refused there.
INSTANTIATE_TEST_SUITE_P(DISPLAYS, SURFACE_ON_DISPLAY,
                         ::testing::Values(DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                           DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8));
