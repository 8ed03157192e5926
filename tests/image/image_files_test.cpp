// Choosing a picture reader: types by extension, the "FORM" content test,
// the file, archive and stream loaders with their finishing rule and the
// half-size request, and the display's 16-bit layout rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/iff_writer.h"
#include "tests/support/mjp_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
using BYTES = std::vector<uint8_t>;

// The type comes from the text after the last dot, and only if that dot lies in the file name
// itself: "archive.zip.tga" is 2, while the dot in "pics.old/readme" belongs to the folder and
// gives 8. 8 is the answer for no known type, because 0 is already taken by ".bm". An empty
// extension, a bare ".bm" with nothing before the dot and a longer word such as ".jpgx" all give 8
// too.
TEST(IMAGE_TYPE_TEST, TypesComeFromTheLastExtensionInAnyCase)
{
    const struct
    {
        const char* m_Name;
        int m_Type;
    } cases[] = {
        {"Photo.JPEG", 3},
        {"photo.jpg", 3},
        {"PHOTO.Jpg", 3},
        {"title.bm", 0},
        {"title.bmp", 4},
        {"a.iff", 1},
        {"a.LBM", 1},
        {"a.ilb", 1},
        {"a.tga", 2},
        {"a.wmf", 5},
        {"a.mjp", 6},
        {"a.Msk", 7},
        {"archive.zip.tga", 2},
        {"pics.old/photo.jpg", 3},
        {"C:\\pics.old\\readme", 8},
        {"pics.old/readme", 8},
        {"C:readme", 8},
        {"picture.", 8},
        {".bm", 8},
        {"", 8},
        {"photo.jpgx", 8},
        {"photo.bm.txt", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageTypeFromExtension(c.m_Name), c.m_Type) << c.m_Name;
    // A null name counts as one without a type and must not be read.
    EXPECT_EQ(ImageTypeFromExtension(nullptr), 8);
}

// The low four bits pick the format and the next four its layout, which tells 0x02 (type 2) from
// 0x12 (type 3). A layout that is not known, as in 0x22, gives 0, as does an unknown format. Bits
// above the low byte are ignored, so 0x10012 is still 3.
TEST(IMAGE_TYPE_TEST, PixelTypesComeFromFormatAndLayoutBits)
{
    const struct
    {
        uint32_t m_Flags;
        int m_Type;
    } cases[] = {
        {0x01, 1}, {0x02, 2}, {0x12, 3}, {0x22, 0}, {0xF2, 0},     {0x03, 4},
        {0x04, 5}, {0x00, 0}, {0x05, 0}, {0x0F, 0}, {0x10012u, 3}, {0x80000004u, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelTypeFromFlags(c.m_Flags), c.m_Type) << std::hex << c.m_Flags;
}

// Every kind of picture this test needs, written by the system's own writers
// or the test builders into one folder, and a ZIP holding the same files.
class IMAGE_FILES_TEST : public DISPLAY_TEST
{
protected:
    // Small enough for the values of Value() and of the IFF indices to fit a byte without
    // wrapping.
    static constexpr int32_t WIDTH = 6, HEIGHT = 4;

    std::string PathOf(const std::string& name) const { return (m_Folder.Path() / name).string(); }

    // The largest value is 5 * 40 + 3 * 13 + 2 * 5 = 249, and no two bytes of the picture are
    // equal. A swapped channel or a shifted row or column therefore shows up when rows are
    // compared. Keep both properties when changing the size or the factors.
    static uint8_t Value(int32_t x, int32_t y, int32_t b) { return uint8_t(x * 40 + y * 13 + b * 5); }

    // A 24-bit picture through the BM and TGA writers.
    void WritePictures()
    {
        m_Picture = std::make_unique<SURFACE>();
        ASSERT_EQ(m_Picture->Create(0x03, WIDTH, HEIGHT), 1);
        ASSERT_EQ(m_Picture->Lock(), 1);
        // Rows are reached through m_Pitch, since a row may take more bytes than its 18 bytes of
        // pixels.
        for (int32_t y = 0; y < HEIGHT; ++y)
            for (int32_t x = 0; x < WIDTH; ++x)
                for (int32_t b = 0; b < 3; ++b)
                    m_Picture->m_Pixels[y * m_Picture->m_Pitch + x * 3 + b] = Value(x, y, b);
        m_Picture->Unlock();
        ASSERT_EQ(m_Picture->SaveBitmapFile(0x01000000, PathOf("picture.bm").c_str()), 1);
        ASSERT_EQ(m_Picture->SaveSurfaceTga(0, PathOf("picture.tga").c_str()), 1);

        // Pixel i holds index i * 9, at most 23 * 9 = 207, which fits the 8 planes.
        IFF_PICTURE iff;
        iff.m_Width = WIDTH, iff.m_Height = HEIGHT, iff.m_Planes = 8;
        for (int32_t i = 0; i < WIDTH * HEIGHT; ++i)
            iff.m_Pixels.push_back(uint32_t(i * 9));
        // A grey ramp: colour i is (i, i, i), so an index equals its own grey.
        for (int i = 0; i < 256; ++i)
            iff.m_ColourMap.insert(iff.m_ColourMap.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        const IFF_BYTES iffBytes = BuildIffPicture(iff);
        m_Iff = IffString(iffBytes);
        m_Folder.WriteFile("picture.iff", m_Iff);
        // The same bytes as picture.iff under names without an extension, so that only the content
        // test can recognise them.
        m_Folder.WriteFile("pattern", m_Iff);
        m_Folder.WriteFile("pattern.", m_Iff);
        // Still begins with "FORM", so it is the length of 15 bytes that makes it fail.
        m_Folder.WriteFile("short", m_Iff.substr(0, 15));
        m_Folder.WriteFile("noise", std::string(64, 'x'));

        // A flat grey JPEG decodes to its grey exactly.
        const std::vector<uint8_t> grey(size_t(WIDTH) * HEIGHT, 128);
        // JPEG subtracts 128 from each sample before its transform, so this grey turns into
        // nothing but zero coefficients and quantising cannot change it.
        const std::string jpeg = EncodeJpeg(grey.data(), WIDTH, HEIGHT, JPEG_TEST_COLOURS::GREY);
        ASSERT_FALSE(jpeg.empty());
        m_Folder.WriteFile("picture.jpg", jpeg);
        m_Folder.WriteFile("picture.mjp", BuildMjp(WIDTH, HEIGHT, 0, 0, {}, jpeg));

        ZIP_WRITER zip;
        for (const char* name : {"picture.bm", "picture.tga", "picture.iff", "picture.jpg", "picture.mjp", "pattern"})
            zip.Add(name, m_Folder.ReadFile(name));
        // Valid BM bytes under an unknown extension: if the load fails, the name is the reason and
        // not the data.
        zip.Add("picture.dat", m_Folder.ReadFile("picture.bm"));
        m_Folder.WriteFile("pictures.zip", zip.Build());
        ASSERT_EQ(m_Archive.Open(PathOf("pictures.zip").c_str()), 1);
    }

    // Gives an empty list if the lock fails, so callers that index the rows check the size first.
    std::vector<BYTES> Rows(SURFACE& surface)
    {
        std::vector<BYTES> rows;
        if (!surface.Lock())
            return rows;
        for (int32_t y = 0; y < surface.m_Height; ++y)
            rows.push_back(DISPLAY_TEST::Row(surface, y));
        surface.Unlock();
        return rows;
    }

    // The low byte of the library's state uses the same format codes as the low byte of a
    // surface's m_State, so the two can be compared directly. It is valid only for the display
    // started last.
    uint32_t DisplayFormat() const { return g_GraphicsLibrary.m_State & 0xFF; }

    // Members are destroyed in reverse order, so the archive goes before the folder that holds its
    // ZIP.
    TEMP_FOLDER m_Folder;
    ARCHIVE_FILE m_Archive;
    // The picture as it was before any writer or reader touched it; loaded rows are compared with
    // it.
    std::unique_ptr<SURFACE> m_Picture;
    std::string m_Iff;
};

TEST_F(IMAGE_FILES_TEST, OwnFormatsStayWhileJpegAndMjpTakeTheDisplays)
{
    for (const DDRAW_DISPLAY_FORMAT display : DISPLAYS)
    {
        // The display comes first, because the expected format of the JPEG and MJP cases is read
        // from it below.
        StartDisplay(display);
        WritePictures();
        const uint32_t displayFormat = DisplayFormat();
        const struct
        {
            const char* m_Name;
            uint32_t m_Format; // 0: the display's
        } cases[] = {
            {"picture.bm", 0x03}, {"picture.tga", 0x03}, {"picture.iff", 0x01}, {"pattern", 0x01},
            {"pattern.", 0x01},   {"picture.jpg", 0},    {"picture.mjp", 0},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << " on display " << int(display));
            SURFACE surface;
            ASSERT_EQ(surface.LoadImageFile(0, PathOf(c.m_Name).c_str()), 1);
            // The mask leaves out the state bits above the format.
            EXPECT_EQ(surface.m_State & 0xFF, c.m_Format ? c.m_Format : displayFormat);
            EXPECT_EQ(surface.m_Width, WIDTH);
            EXPECT_EQ(surface.m_Height, HEIGHT);
            if (c.m_Format == 0x03)
            {
                EXPECT_EQ(Rows(surface), Rows(*m_Picture));
            }
            if (c.m_Format == 0x01)
            {
                // 8-bit surfaces hold palette indices, not colours: column 3 of row 2 is pixel 15
                // and must be 15 * 9 = 135.
                const std::vector<BYTES> rows = Rows(surface);
                ASSERT_EQ(rows.size(), size_t(HEIGHT));
                for (int32_t y = 0; y < HEIGHT; ++y)
                    for (int32_t x = 0; x < WIDTH; ++x)
                        EXPECT_EQ(rows[y][x], uint8_t((y * WIDTH + x) * 9));
            }
            if (c.m_Format == 0)
            {
                // Grey 128 in the display's own coding.
                const std::vector<BYTES> rows = Rows(surface);
                ASSERT_FALSE(rows.empty());
                BYTES grey;
                // 16-bit pixels are compared as two bytes, low byte first. In the wider formats
                // the three colour bytes are equal, so their order does not matter here.
                if (displayFormat == 0x02)
                    grey = {uint8_t(Pack555(128, 128, 128)), uint8_t(Pack555(128, 128, 128) >> 8)};
                else if (displayFormat == 0x12)
                    grey = {uint8_t(Pack565(128, 128, 128)), uint8_t(Pack565(128, 128, 128) >> 8)};
                else
                    grey = {128, 128, 128};
                // The step is the surface's own pixel size but only grey.size() bytes are
                // compared, so a fourth byte in a pixel is not checked.
                for (const BYTES& row : rows)
                    for (int32_t x = 0; x < WIDTH; ++x)
                        EXPECT_EQ(BYTES(row.begin() + x * surface.m_BytesPerPixel,
                                        row.begin() + x * surface.m_BytesPerPixel + grey.size()),
                                  grey);
            }
        }
    }
}

TEST_F(IMAGE_FILES_TEST, NamesWithoutAKnownTypeFail)
{
    WritePictures();
    SURFACE surface;
    // Too short for the content test, not IFF content, not there at all.
    for (const char* name : {"short", "noise", "missing", "missing.bm"})
    {
        // Starts each round with a valid surface, so that IsValid() being false afterwards shows
        // that the failed load discarded the old picture.
        ASSERT_EQ(surface.Create(0x03, 2, 2), 1);
        EXPECT_EQ(surface.LoadImageFile(0, PathOf(name).c_str()), 0) << name;
        EXPECT_FALSE(surface.IsValid()) << name;
    }
    EXPECT_EQ(surface.LoadImageFile(0, nullptr), 0);
}

// Archive loads go by the extension alone. "pattern" holds good IFF data and still fails, and
// "picture.iff" fails although its extension is a known type.
TEST_F(IMAGE_FILES_TEST, ArchivesHaveNoContentTestAndNoIffReader)
{
    WritePictures();
    const struct
    {
        const char* m_Name;
        int m_Result;
    } cases[] = {
        {"picture.bm", 1},  {"picture.tga", 1}, {"picture.jpg", 1}, {"picture.mjp", 1},
        {"picture.iff", 0}, {"pattern", 0},     {"picture.dat", 0}, {"missing.bm", 0},
    };
    for (const auto& c : cases)
    {
        SURFACE surface;
        ASSERT_EQ(surface.Create(0x03, 2, 2), 1);
        EXPECT_EQ(surface.LoadImageFromArchive(0, &m_Archive, c.m_Name), c.m_Result) << c.m_Name;
        EXPECT_EQ(surface.IsValid(), c.m_Result == 1) << c.m_Name;
    }
    SURFACE surface;
    EXPECT_EQ(surface.LoadImageFromArchive(0, nullptr, "picture.bm"), 0);
    // The same IFF loads from the folder.
    EXPECT_EQ(surface.LoadImageFile(0, PathOf("picture.iff").c_str()), 1);
}

// m_HalfSize is a request set on the surface before the load. The BM, TGA and JPEG paths reset it
// to 0 when they finish, so it does not carry over to a later load; after an MJP it is still 1.
TEST_F(IMAGE_FILES_TEST, ArchiveLoadsClearTheHalfSizeRequestExceptMjp)
{
    WritePictures();
    const struct
    {
        const char* m_Name;
        int32_t m_HalfSizeAfter;
    } cases[] = {{"picture.bm", 0}, {"picture.tga", 0}, {"picture.jpg", 0}, {"picture.mjp", 1}};
    for (const auto& c : cases)
    {
        SURFACE surface;
        surface.m_HalfSize = 1;
        ASSERT_EQ(surface.LoadImageFromArchive(0, &m_Archive, c.m_Name), 1) << c.m_Name;
        EXPECT_EQ(surface.m_HalfSize, c.m_HalfSizeAfter) << c.m_Name;
    }
}

TEST_F(IMAGE_FILES_TEST, StreamsReadOnlyTga)
{
    WritePictures();
    FILEREADER_FOLDER folder(m_Folder.Path().string().c_str());
    SURFACE surface;
    // The request is cleared, yet the rows below must equal the full-size picture: a TGA from a
    // stream is not reduced.
    surface.m_HalfSize = 1;
    ASSERT_EQ(surface.LoadImageFromStream(0, &folder, "picture.tga"), 1);
    EXPECT_EQ(surface.m_HalfSize, 0);
    EXPECT_EQ(Rows(surface), Rows(*m_Picture));
    // The first three exist in the folder and load through LoadImageFile, so here they fail by
    // their type; the last has the right type but no file.
    for (const char* name : {"picture.bm", "picture.jpg", "pattern", "missing.tga"})
    {
        ASSERT_EQ(surface.Create(0x03, 2, 2), 1);
        EXPECT_EQ(surface.LoadImageFromStream(0, &folder, name), 0) << name;
        EXPECT_FALSE(surface.IsValid()) << name;
    }
    EXPECT_EQ(surface.LoadImageFromStream(0, nullptr, "picture.tga"), 0);
}

TEST_F(IMAGE_FILES_TEST, TheDisplayFormatRequestConvertsAfterTheLoad)
{
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    WritePictures();
    // Blue, green, red of (0, 0) packed as the display packs them.
    const uint16_t first = Pack565(Value(0, 0, 2), Value(0, 0, 1), Value(0, 0, 0));
    // Red 10, green 5 and blue 0 become 1, 1 and 0 in 5-6-5, which is 0x0820, stored as 0x20,
    // 0x08.
    const BYTES expected = {uint8_t(first), uint8_t(first >> 8)};
    for (const char* name : {"picture.bm", "picture.tga"})
    {
        SCOPED_TRACE(name);
        SURFACE fromFile, fromArchive;
        ASSERT_EQ(fromFile.LoadImageFile(SURFACE_CONVERT_TO_DISPLAY, PathOf(name).c_str()), 1);
        ASSERT_EQ(fromArchive.LoadImageFromArchive(SURFACE_CONVERT_TO_DISPLAY, &m_Archive, name), 1);
        // Both loaders must apply the conversion, with the same result.
        for (SURFACE* surface : {&fromFile, &fromArchive})
        {
            EXPECT_EQ(surface->m_State & 0xFF, 0x12u);
            ASSERT_EQ(surface->Lock(), 1);
            EXPECT_EQ(BYTES(surface->m_Pixels, surface->m_Pixels + 2), expected);
            surface->Unlock();
        }
        // Without the request the file's own format stays.
        SURFACE plain;
        ASSERT_EQ(plain.LoadImageFile(0, PathOf(name).c_str()), 1);
        EXPECT_EQ(plain.m_State & 0xFF, 0x03u);
    }
}

// ---- the display's 16-bit layout ----

std::unique_ptr<SURFACE> Surface16(uint32_t flags, const std::vector<uint16_t>& pixels)
{
    auto surface = std::make_unique<SURFACE>();
    // All pixels go into a single row, so the pitch plays no part. Callers must check for null,
    // which means that creating or locking failed.
    if (!surface->Create(flags, int32_t(pixels.size()), 1) || !surface->Lock())
        return nullptr;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        surface->m_Pixels[2 * i] = uint8_t(pixels[i]);
        surface->m_Pixels[2 * i + 1] = uint8_t(pixels[i] >> 8);
    }
    surface->Unlock();
    return surface;
}

// The inverse of Surface16: reads the first row only, low byte first, and gives an empty list if
// the lock fails.
std::vector<uint16_t> Pixels16(SURFACE& surface)
{
    std::vector<uint16_t> pixels;
    if (!surface.Lock())
        return pixels;
    for (int32_t x = 0; x < surface.m_Width; ++x)
        pixels.push_back(uint16_t(surface.m_Pixels[2 * x] | surface.m_Pixels[2 * x + 1] << 8));
    surface.Unlock();
    return pixels;
}

TEST_F(IMAGE_FILES_TEST, SixteenBitSurfacesTakeTheLayoutOfASixteenBitDisplay)
{
    // Includes all bits set, the top bit alone and the full red, green and blue masks of both
    // layouts, so a channel moved to the wrong place cannot hide.
    const std::vector<uint16_t> pixels = {0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x1234,
                                          0x03E0, 0x001F, 0x7C00, 0x07E0, 0xF800};
    std::vector<uint16_t> as565, as555;
    for (uint16_t p : pixels)
    {
        // Red and green move up one bit together and blue stays. The mask drops bit 15, which
        // 5-5-5 does not use, and green's new lowest bit is 0: 0x7C00 becomes 0xF800 and 0x03E0
        // becomes 0x07C0.
        as565.push_back(uint16_t(((p & 0x7FE0) << 1) | (p & 0x1F)));
        // The shift pushes green's lowest bit into bit 4, which belongs to blue, so the mask must
        // remove it before blue is added: 0x07E0 shifts to 0x03F0 and is masked to 0x03E0.
        as555.push_back(uint16_t(((p >> 1) & 0x7FE0) | (p & 0x1F)));
    }
    EXPECT_EQ(as565[1], 0xFFDF); // top bit dropped, lowest green bit 0
    EXPECT_EQ(as555[1], 0x7FFF); // lowest green bit dropped
    const struct
    {
        DDRAW_DISPLAY_FORMAT m_Display;
        uint32_t m_Flags;
        uint32_t m_FormatAfter;
        const std::vector<uint16_t>* m_PixelsAfter;
    } cases[] = {
        {DDRAW_DISPLAY_FORMAT::R5G6B5, 0x02, 0x12, &as565},
        {DDRAW_DISPLAY_FORMAT::R5G5B5, 0x12, 0x02, &as555},
        {DDRAW_DISPLAY_FORMAT::R5G6B5, 0x12, 0x12, &pixels},
        {DDRAW_DISPLAY_FORMAT::R5G5B5, 0x02, 0x02, &pixels},
        // Only a 16-bit display has a layout to take.
        {DDRAW_DISPLAY_FORMAT::X8R8G8B8, 0x02, 0x02, &pixels},
        {DDRAW_DISPLAY_FORMAT::R8G8B8, 0x12, 0x12, &pixels},
        {DDRAW_DISPLAY_FORMAT::A4R4G4B4, 0x02, 0x02, &pixels},
        // Render targets keep theirs.
        {DDRAW_DISPLAY_FORMAT::R5G6B5, 0x02 | SURFACE_RENDER_TARGET, 0x02, &pixels},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "display " << int(c.m_Display) << " flags " << c.m_Flags);
        StartDisplay(c.m_Display);
        auto surface = Surface16(c.m_Flags, pixels);
        ASSERT_TRUE(surface);
        // 1 means that the surface now needs no change, not that one was made; the cases that keep
        // their pixels return it too.
        EXPECT_EQ(surface->MatchDisplayLayout(), 1);
        EXPECT_EQ(surface->m_State & 0xFF, c.m_FormatAfter);
        EXPECT_TRUE(surface->IsValid());
        EXPECT_EQ(Pixels16(*surface), *c.m_PixelsAfter);
    }
}

TEST_F(IMAGE_FILES_TEST, LayoutRuleNeedsAValidUnlockedSurfaceAndKeepsTheKey)
{
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    // Never created, so there is no format to convert.
    SURFACE empty;
    EXPECT_EQ(empty.MatchDisplayLayout(), 0);
    EXPECT_EQ(empty.m_LastError, SURFACE_ERROR_NOT_VALID);

    auto locked = Surface16(0x02, {0x7C00});
    ASSERT_TRUE(locked);
    // A locked surface is refused with its own error code, and its format must stay as it was.
    ASSERT_EQ(locked->Lock(), 1);
    EXPECT_EQ(locked->MatchDisplayLayout(), 0);
    EXPECT_EQ(locked->m_LastError, SURFACE_ERROR_LOCKED);
    EXPECT_EQ(locked->m_State & 0xFF, 0x02u);
    locked->Unlock();

    // A keyed surface keeps its key colour in the new layout.
    auto keyed = Surface16(0x02, {0x7C1F});
    ASSERT_TRUE(keyed);
    // In 5-5-5 this colour is 0x7C1F, the value of the only pixel. The key has to be converted
    // along with the pixels: both become 0xF81F, and a key left at 0x7C1F would no longer match
    // the pixel.
    keyed->SetColourKeyRGB(255, 0, 255);
    ASSERT_EQ(keyed->MatchDisplayLayout(), 1);
    EXPECT_EQ(keyed->m_State & 0xFF, 0x12u);
    EXPECT_TRUE(keyed->m_State & SURFACE_KEYED);
    EXPECT_EQ(keyed->m_ColourKey, 0xF81Fu);
    EXPECT_EQ(Pixels16(*keyed), std::vector<uint16_t>{0xF81F});
}
} // namespace
