/*
 * Builds placeable Windows metafiles in memory, loads them into surfaces from a file, from a ZIP
 * and through the general image loader, and checks size and pixels on four display formats. A
 * small picture is recorded with the GDI metafile calls, wrapped in a placeable header and written
 * to a temporary folder. Its top half is red and blue and its bottom half is left unpainted, so
 * the comparison also proves the white background. The failure tests load a good picture first and
 * then a broken one into the same surface, which must end up released.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/packed_archive.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "platform/gdi/metafile.h"
#include "tests/image/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Writes the low 16 bits, low byte first. Negative coordinates come out in two's complement: -200
// is 0xFF38 and is stored as 38 FF.
void PutWord(std::string& out, int v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// A placeable file: the 22-byte header with its box and checksum, then the
// metafile's bits.
std::string Placeable(int left, int top, int right, int bottom, const std::vector<uint8_t>& bits,
                      uint32_t key = META_PLACEABLE_KEY)
{
    std::string out;
    // The 32-bit key goes out as two words, the low one first, which is the same as one
    // little-endian value.
    PutWord(out, int(key & 0xFFFF));
    PutWord(out, int(key >> 16));
    // A zero handle, the four box edges, the units per inch and two reserved words. With the key
    // these make 20 bytes, and the checksum completes the 22.
    for (int v : {0, left, top, right, bottom, 1440, 0, 0})
        PutWord(out, v);
    // The checksum is the XOR of the ten words before it. It is computed from the bytes written,
    // so a file with a wrong key or an empty box still carries a matching checksum and fails for
    // the intended reason.
    int checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= uint8_t(out[i]) | uint8_t(out[i + 1]) << 8;
    PutWord(out, checksum);
    out.append(bits.begin(), bits.end());
    return out;
}

// Recorded by the drawing layer: a 2 x 1 bitmap (red, blue) over the top half
// of the box's window; the bottom half is left to the background.
std::vector<uint8_t> HalfPicture(int left, int top, int right, int bottom)
{
    // Two 24-bit pixels take 6 bytes, and a DIB row is padded to 8. The two spare bytes stay zero,
    // since the row copied in below has just 6.
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + 8, 0);
    const BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, sizeof(header));
    const uint8_t row[] = {0, 0, 255, 255, 0, 0}; // blue, green, red
    std::memcpy(dib.data() + sizeof(header), row, sizeof(row));
    // A null name records into memory, so no file is made.
    HDC recording = CreateMetaFileA(nullptr);
    // Window extents take effect in this mode, which lets the player stretch the window to the
    // size of the surface. The window is set to the box, so the recorded coordinates are the box's
    // own.
    SetMapMode(recording, MM_ANISOTROPIC);
    SetWindowOrgEx(recording, left, top, nullptr);
    SetWindowExtEx(recording, right - left, bottom - top, nullptr);
    // Stops the two source pixels from being blended when stretched, so the edge between red and
    // blue stays sharp enough for an exact comparison.
    SetStretchBltMode(recording, COLORONCOLOR);
    StretchDIBits(recording, left, top, right - left, (bottom - top) / 2, 0, 0, 2, 1, dib.data() + sizeof(header),
                  reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS, SRCCOPY);
    HMETAFILE metafile = CloseMetaFile(recording);
    // The first call, with no buffer, answers the size; the second fills the buffer. The metafile
    // can then be deleted, because the bits are a copy.
    std::vector<uint8_t> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, UINT(bits.size()), bits.data());
    DeleteMetaFile(metafile);
    return bits;
}

// A colour as the bytes of one pixel of a surface of this depth code.
std::vector<uint8_t> Encode(int depth, uint8_t red, uint8_t green, uint8_t blue)
{
    // The 16-bit values are split low byte first, as they lie in memory. A 32-bit pixel is
    // expected to have 0 in its fourth byte, even for white.
    switch (depth)
    {
    case 2: { const uint16_t v = Pack555(red, green, blue); return {uint8_t(v), uint8_t(v >> 8)}; }
    case 3: { const uint16_t v = Pack565(red, green, blue); return {uint8_t(v), uint8_t(v >> 8)}; }
    case 4: return {blue, green, red};
    default: return {blue, green, red, 0};
    }
}

class METAFILE_IMAGE_TEST : public DISPLAY_TEST, public ::testing::WithParamInterface<DDRAW_DISPLAY_FORMAT>
{
protected:
    // The display must be running before a surface is loaded, because the picture takes its format
    // from it.
    void SetUp() override { StartDisplay(GetParam()); }

    // Each call replaces the same picture.wmf, so a path from an earlier call then names the new
    // bytes.
    std::string Write(const std::string& bytes)
    {
        return m_Folder.WriteFile("picture.wmf", bytes).string();
    }

    // Compares every pixel: the top half red then blue, the bottom half white.
    void ExpectHalfPicture(SURFACE& surface)
    {
        ASSERT_EQ(surface.Lock(), 1);
        const int depth = surface.GetDepthCode();
        const std::vector<uint8_t> red = Encode(depth, 255, 0, 0), blue = Encode(depth, 0, 0, 255),
                                   white = Encode(depth, 255, 255, 255);
        const int w = surface.m_Width, h = surface.m_Height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The offsets are computed as ptrdiff_t and rows step by the pitch, which may be
                // larger than the pixels of a row need.
                const uint8_t* at =
                    surface.m_Pixels + ptrdiff_t(y) * surface.m_Pitch + ptrdiff_t(x) * surface.m_BytesPerPixel;
                const std::vector<uint8_t> got(at, at + surface.m_BytesPerPixel);
                // The edges lie at half the fitted size: at 640 x 320, rows from 160 on are white
                // and columns below 320 are red.
                const std::vector<uint8_t>& expected = y >= h / 2 ? white : x < w / 2 ? red : blue;
                ASSERT_EQ(got, expected) << x << "," << y;
            }
        surface.Unlock();
    }

    TEMP_FOLDER m_Folder;
};

// The box decides the surface's size, fitted to 640 x 480 keeping its shape;
// the picture covers it over white.
TEST_P(METAFILE_IMAGE_TEST, FitsTheBoxAndPlaysOverWhite)
{
    struct CASE
    {
        int left, top, right, bottom, width, height;
    };
    // A 1000 x 500 box is limited by its width: 640 / 1000 = 0.64 gives 640 x 320. A 300 x 400 box
    // is limited by its height: 480 / 400 = 1.2 gives 360 x 480. The box from -200, -100 to 200,
    // 100 shows that its extent counts and not its corner.
    for (const CASE& c : {CASE{0, 0, 1000, 500, 640, 320}, CASE{0, 0, 300, 400, 360, 480},
                          CASE{0, 0, 640, 480, 640, 480}, CASE{-200, -100, 200, 100, 640, 320},
                          CASE{100, 50, 300, 250, 640, 480}})
    {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        SURFACE surface;
        // Header and recording get the same corners, so the recorded window matches the box
        // exactly.
        const std::string path = Write(Placeable(c.left, c.top, c.right, c.bottom,
                                                 HalfPicture(c.left, c.top, c.right, c.bottom)));
        ASSERT_EQ(surface.LoadMetafileFile(0, path.c_str()), 1);
        EXPECT_EQ(surface.m_Width, c.width);
        EXPECT_EQ(surface.m_Height, c.height);
        ExpectHalfPicture(surface);
    }
}

TEST_P(METAFILE_IMAGE_TEST, LoadsFromAnArchive)
{
    ZIP_WRITER zip;
    zip.Add("picture.wmf", Placeable(0, 0, 400, 300, HalfPicture(0, 0, 400, 300)));
    const std::filesystem::path path = m_Folder.WriteFile("pictures.zip", zip.Build());
    ARCHIVE_FILE archive;
    ASSERT_TRUE(archive.Open(path.string().c_str()));
    SURFACE surface;
    ASSERT_EQ(surface.LoadMetafileFromArchive(0x13, &archive, "picture.wmf"), 1);
    // Always the display's format, whatever the flags.
    SURFACE reference;
    // A small surface created with format 0 supplies the depth to expect, so the test needs no
    // table from display format to depth code.
    ASSERT_EQ(reference.Create(0, 1, 1), 1);
    EXPECT_EQ(surface.GetDepthCode(), reference.GetDepthCode());
    EXPECT_EQ(surface.m_Width, 640);
    EXPECT_EQ(surface.m_Height, 480);
    ExpectHalfPicture(surface);
    // The surface still holds the picture just checked, so this also shows that a missing entry
    // releases it.
    EXPECT_EQ(surface.LoadMetafileFromArchive(0, &archive, "missing.wmf"), 0);
    EXPECT_FALSE(surface.IsValid());
}

TEST_P(METAFILE_IMAGE_TEST, LoadsThroughTheDispatchByName)
{
    // The name is in upper case, so the loader has to recognise the extension without regard to
    // case.
    const std::string path =
        m_Folder.WriteFile("PICTURE.WMF", Placeable(0, 0, 1000, 500, HalfPicture(0, 0, 1000, 500))).string();
    SURFACE surface;
    ASSERT_EQ(surface.LoadImageFile(0, path.c_str()), 1);
    EXPECT_EQ(surface.m_Width, 640);
    EXPECT_EQ(surface.m_Height, 320);
    ExpectHalfPicture(surface);
}

INSTANTIATE_TEST_SUITE_P(DISPLAYS, METAFILE_IMAGE_TEST,
                         ::testing::Values(DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                           DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8));

class METAFILE_FAILURE_TEST : public DISPLAY_TEST
{
protected:
    TEMP_FOLDER m_Folder;
};

// Every failure leaves the surface released, even one that held a picture.
TEST_F(METAFILE_FAILURE_TEST, FailuresLeaveTheSurfaceReleased)
{
    const std::vector<uint8_t> good = HalfPicture(0, 0, 100, 100);
    std::vector<uint8_t> arc = good;
    // An arc record in place of the end record: not served, so the play fails.
    arc.resize(arc.size() - 6);
    // The record's length, 11 words, counts two words of size, one of function and eight
    // parameters. A fresh end record follows, so the unserved function is met in a sequence of
    // complete records.
    for (int v : {11, 0, 0x0817, 0, 0, 0, 0, 10, 10, 0, 0})
    {
        arc.push_back(uint8_t(v));
        arc.push_back(uint8_t(v >> 8));
    }
    for (int v : {3, 0, 0})
    {
        arc.push_back(uint8_t(v));
        arc.push_back(uint8_t(v >> 8));
    }
    const std::string whole = Placeable(0, 0, 100, 100, good);
    struct CASE
    {
        const char* name;
        std::string bytes;
    };
    // A 32767 x 1 box is scaled by 640 / 32767, about 0.02, and its height rounds to 0. Cutting 10
    // bytes from the end takes the 6-byte end record and 4 bytes of the record before it.
    const std::vector<CASE> cases = {
        {"no placeable key", Placeable(0, 0, 100, 100, good, 0x12345678u)},
        {"a standard metafile without the placeable header", std::string(good.begin(), good.end())},
        {"a box of no width", Placeable(0, 0, 0, 100, good)},
        {"a box of no height", Placeable(0, 0, 100, 0, good)},
        {"a box so flat that the fitted height rounds to nothing", Placeable(0, 0, 32767, 1, good)},
        {"a record the player does not serve", Placeable(0, 0, 100, 100, arc)},
        {"cut inside the header", whole.substr(0, 20)},
        {"cut inside the records", whole.substr(0, whole.size() - 10)},
        {"a placeable header and nothing after it", whole.substr(0, 24)},
        {"empty", std::string()},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        SURFACE surface;
        const std::string path = m_Folder.WriteFile("picture.wmf", whole).string();
        // Must succeed, or the check for a released surface after the bad load would prove
        // nothing.
        ASSERT_EQ(surface.LoadMetafileFile(0, path.c_str()), 1);
        m_Folder.WriteFile("picture.wmf", c.bytes);
        EXPECT_EQ(surface.LoadMetafileFile(0, path.c_str()), 0);
        EXPECT_FALSE(surface.IsValid());
        EXPECT_EQ(surface.m_Surface, nullptr);
    }
    SURFACE surface;
    EXPECT_EQ(surface.LoadMetafileFile(0, (m_Folder.Path() / "missing.wmf").string().c_str()), 0);
    EXPECT_EQ(surface.LoadMetafileFile(0, nullptr), 0);
    EXPECT_EQ(surface.LoadMetafileFromArchive(0, nullptr, "picture.wmf"), 0);
}

// No temporary file is left behind (nor made) by a load.
TEST_F(METAFILE_FAILURE_TEST, PlaysWithoutATemporaryFile)
{
    const std::filesystem::path temporary = m_Folder.Path() / "tmp";
    std::filesystem::create_directories(temporary);
    const char* saved = std::getenv("TMPDIR");
    // Copied at once, since setenv may change or free the text that getenv pointed to.
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", temporary.string().c_str(), 1);
    SURFACE surface;
    const std::string path =
        m_Folder.WriteFile("picture.wmf", Placeable(0, 0, 10, 10, HalfPicture(0, 0, 10, 10))).string();
    // EXPECT and not ASSERT, so that a failed load still reaches the lines that restore the
    // environment.
    EXPECT_EQ(surface.LoadMetafileFile(0, path.c_str()), 1);
    // A variable that was not set is removed again rather than left as an empty string.
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}
} // namespace
