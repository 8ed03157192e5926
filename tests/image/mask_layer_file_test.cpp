// Mask layers: each base picture type on disk and in a ZIP, the layer-name
// scan and base search, the head checks, and spans that leave the picture.
// A layer's result is checked pixel by pixel against its base loaded alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/packed_archive.h"
#include "image/mask_layer_file.h"
#include "image/pixel_format.h"
#include "image/surface.h"
#include "tests/image/display_fixture.h"
#include "tests/support/mjp_writer.h"
#include "tests/support/msk_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// The shared picture is 24 x 12, so column 23 and row 11 are the last ones inside it. The span
// tables take their edge positions from these two constants, but plain numbers such as {10, 5, 1}
// also rely on the picture staying larger than that.
constexpr int WIDTH = 24;
constexpr int HEIGHT = 12;

// The kinds stand in the order in which the search cases below expect a base to win when two
// candidates lie side by side.
enum class BASE_KIND
{
    MJP,
    BM,
    TGA,
    BMP,
    JPEG,
};

// These strings become part of googletest parameter names, so they hold letters and digits alone
// and must differ for each format in use; two formats falling to the default would clash.
const char* DisplayParamName(DDRAW_DISPLAY_FORMAT format)
{
    switch (format)
    {
    case DDRAW_DISPLAY_FORMAT::R5G5B5: return "Display555";
    case DDRAW_DISPLAY_FORMAT::R5G6B5: return "Display565";
    case DDRAW_DISPLAY_FORMAT::R8G8B8: return "Display24";
    case DDRAW_DISPLAY_FORMAT::X8R8G8B8: return "Display32";
    default: return "OtherDisplay";
    }
}

// The answer includes the dot, as file names need it; the test-name generator steps over it with +
// 1.
const char* ExtensionOf(BASE_KIND kind)
{
    switch (kind)
    {
    case BASE_KIND::MJP: return ".mjp";
    case BASE_KIND::BM: return ".bm";
    case BASE_KIND::TGA: return ".tga";
    case BASE_KIND::BMP: return ".bmp";
    case BASE_KIND::JPEG: return ".jpg";
    }
    return "";
}

// Red, green, blue per pixel, top row first; never magenta. The seed keeps
// pictures of different files apart.
std::vector<uint8_t> Pattern(int width, int height, int seed)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            rgb.push_back(uint8_t((x * 9 + seed * 40) & 0xFF));
            // Masking with 0x7F keeps green in 0..127, while red and blue run through the full
            // byte. With seed 1, row 0 gives 50 and row 5 gives 85 + 30 + 20 = 135, which wraps to
            // 7.
            rgb.push_back(uint8_t((y * 17 + 30 + seed * 20) & 0x7F));
            rgb.push_back(uint8_t((x + y) * 5 + seed * 60));
        }
    return rgb;
}

// Builds the string from a list of four chars, low byte first, so zero bytes count as content: 54
// becomes 0x36, 0, 0, 0. A construction from a C string would stop at the first zero.
std::string Le32(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// A 24-bit bottom-up BMP with padded rows.
std::string BuildBmp24(int width, int height, const std::vector<uint8_t>& rgb)
{
    // BMP rows are padded to a multiple of four bytes. A width of 5 gives 15 + 3 = 18, cut down to
    // 16; a width of 24 gives 72 and needs no padding.
    const int pitch = (width * 3 + 3) & ~3;
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header. For 24 x
    // 12 the file size is 54 + 72 * 12 = 918.
    std::string bmp = "BM" + Le32(uint32_t(54 + pitch * height)) + Le32(0) + Le32(54);
    // One plane and 24 bits per pixel, as two 16-bit words. The explicit length 4 is needed
    // because the literal contains zero bytes.
    bmp += Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + std::string("\x01\x00\x18\x00", 4);
    bmp += Le32(0) + Le32(uint32_t(pitch * height)) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    // A positive height in the header means the bottom row is stored first, so the rows are
    // written from last to first while the pattern itself runs top down.
    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = &rgb[size_t(y * width + x) * 3];
            // BMP stores blue, green, red; the pattern holds red, green, blue.
            bmp += {char(p[2]), char(p[1]), char(p[0])};
        }
        bmp.append(size_t(pitch - width * 3), '\0');
    }
    return bmp;
}

// Tells whether a pixel lies in at least one span, so overlapping spans need no special care. The
// end is summed as int and exclusive: start 65535 with length 65535 ends at 131070 without
// wrapping, and length 0 covers nothing. Spans are not clipped here; callers ask just for pixels
// inside the picture.
bool Covered(const std::vector<MASK_SPAN>& spans, int x, int y)
{
    for (const MASK_SPAN& span : spans)
        if (span.m_Y == y && x >= span.m_X && x < int(span.m_X) + span.m_Length)
            return true;
    return false;
}

// Holds what the layer tests share: writing a base and a layer into a private folder, packing them
// into a ZIP, and comparing a loaded layer with its base. Tests that depend on the display's
// format call StartDisplay themselves before loading.
class MASK_LAYER_FILE_TEST : public DISPLAY_TEST
{
protected:
    std::string PathOf(const std::string& relative) const { return (m_Folder.Path() / relative).string(); }

    // Writes a base picture of the kind with the system's writers (or by hand
    // for BMP) and answers its bytes.
    std::string WriteBase(BASE_KIND kind, const std::string& relative, int seed, int width = WIDTH,
                          int height = HEIGHT)
    {
        // The pattern depends on nothing but size and seed, so a test can rebuild the same pixels
        // later without keeping them.
        const std::vector<uint8_t> rgb = Pattern(width, height, seed);
        std::string bytes;
        // MJP, JPEG and BMP are built as bytes and share the write after the switch. BM and TGA
        // return from inside it, because the surface writes those files itself.
        switch (kind)
        {
        case BASE_KIND::MJP:
            bytes = BuildMjp(width, height, 0, 0, {}, EncodeJpeg(rgb.data(), width, height, JPEG_TEST_COLOURS::RGB));
            break;
        case BASE_KIND::JPEG: bytes = EncodeJpeg(rgb.data(), width, height, JPEG_TEST_COLOURS::RGB); break;
        case BASE_KIND::BMP: bytes = BuildBmp24(width, height, rgb); break;
        case BASE_KIND::BM:
        case BASE_KIND::TGA:
        {
            SURFACE source;
            // EXPECT is used here rather than ASSERT because googletest's fatal assertions need a
            // function that returns void, and this one returns the bytes.
            EXPECT_EQ(source.Create(SURFACE_FORMAT_24, width, height), 1);
            EXPECT_EQ(source.Lock(), 1);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // Rows are reached through the pitch, which may be larger than width * 3.
                    uint8_t* p = source.m_Pixels + y * source.m_Pitch + x * 3;
                    const uint8_t* c = &rgb[size_t(y * width + x) * 3];
                    p[0] = c[2], p[1] = c[1], p[2] = c[0];
                }
            source.Unlock();
            // The surface is handed a bare path to save to, so the parent folder, such as case2,
            // is made first.
            std::filesystem::create_directories(std::filesystem::path(PathOf(relative)).parent_path());
            const int saved = kind == BASE_KIND::BM ? source.SaveBitmapFile(0, PathOf(relative).c_str())
                                                    : source.SaveSurfaceTga(0, PathOf(relative).c_str());
            EXPECT_EQ(saved, 1);
            // Reads the saved file back, so that callers can pack the very same bytes into an
            // archive.
            return m_Folder.ReadFile(relative);
        }
        }
        m_Folder.WriteFile(relative, bytes);
        return bytes;
    }

    // Every pixel of the layer is magenta inside a span and the base's
    // otherwise; a 32-bit pixel's fourth byte is the base's.
    static void ExpectLayerOver(SURFACE& layer, SURFACE& base, const std::vector<MASK_SPAN>& spans)
    {
        ASSERT_TRUE(layer.IsValid());
        ASSERT_TRUE(base.IsValid());
        ASSERT_EQ(layer.m_Width, base.m_Width);
        ASSERT_EQ(layer.m_Height, base.m_Height);
        // Format and layout must agree before the bytes are compared, since one pixel size is used
        // below to step through both surfaces.
        ASSERT_EQ(layer.m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK),
                  base.m_State & (SURFACE_FORMAT_MASK | SURFACE_LAYOUT_MASK));
        // The key colour as it lies in memory, low byte first for the 16-bit formats. In 555 red
        // 31 and blue 31 make 0x7C1F, stored as 1F 7C; in 565 red sits one bit higher, making
        // 0xF81F, stored as 1F F8.
        std::vector<uint8_t> magenta;
        switch (layer.GetDepthCode())
        {
        case DEPTH_555: magenta = {0x1F, 0x7C}; break;
        case DEPTH_565: magenta = {0x1F, 0xF8}; break;
        case DEPTH_24: magenta = {0xFF, 0x00, 0xFF}; break;
        case DEPTH_32: magenta = {0xFF, 0x00, 0xFF, 0x00}; break;
        // FAIL leaves this helper at once, so an unknown depth never reaches the comparison with
        // an empty colour.
        default: FAIL() << "no key colour for depth " << layer.GetDepthCode();
        }
        ASSERT_EQ(layer.Lock(), 1);
        ASSERT_EQ(base.Lock(), 1);
        const int bytes = layer.m_BytesPerPixel;
        for (int y = 0; y < layer.m_Height; ++y)
            for (int x = 0; x < layer.m_Width; ++x)
            {
                const uint8_t* got = layer.m_Pixels + y * layer.m_Pitch + x * bytes;
                const uint8_t* was = base.m_Pixels + y * base.m_Pitch + x * bytes;
                // The expected pixel starts as a copy of the base's, so a pixel outside the spans
                // has to match in all its bytes.
                std::vector<uint8_t> want(was, was + bytes);
                // Three of four bytes are replaced for a 32-bit pixel, which keeps the base's
                // fourth byte in the expected value. The 16-bit and 24-bit pixels are replaced
                // whole.
                if (Covered(spans, x, y))
                    std::memcpy(want.data(), magenta.data(), size_t(bytes == 4 ? 3 : bytes));
                ASSERT_EQ(std::vector<uint8_t>(got, got + bytes), want) << "pixel " << x << "," << y;
            }
        base.Unlock();
        layer.Unlock();
    }

    // Writes a ZIP of the named files and opens it.
    void OpenZip(ARCHIVE_FILE& archive, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The archive is opened from a real file, and each call replaces the same pictures.zip. A
        // test that calls this in a loop therefore uses a fresh ARCHIVE_FILE for each round.
        ZIP_WRITER zip;
        for (const auto& [name, data] : entries)
            zip.Add(name, data);
        m_Folder.WriteFile("pictures.zip", zip.Build());
        ASSERT_EQ(archive.Open(PathOf("pictures.zip").c_str()), 1);
    }

    // googletest builds a new fixture object for each test, so names like scene.tga can be reused
    // between tests without meeting.
    TEMP_FOLDER m_Folder;
};

// Fields are start column, row and length. The first span covers columns 2 to 6 of row 1 and the
// last repeats columns 4 and 5; the others are a full row, the bottom right pixel and a single
// pixel in the middle. All lie inside 24 x 12, so a failure with this list is not about clipping.
const std::vector<MASK_SPAN> SPANS = {
    {2, 1, 5}, {0, 3, WIDTH}, {WIDTH - 1, HEIGHT - 1, 1}, {10, 5, 1}, {4, 1, 2} /* overlaps the first */};

// ---- every base type, on disk and in a ZIP, on each display format ----

using BASE_PARAMS = std::tuple<DDRAW_DISPLAY_FORMAT, BASE_KIND, bool /* in a ZIP */>;

// Joins the shared fixture to a parameter of display format, base kind and source, so one test
// body serves all combinations.
class MASK_LAYER_BASE_TEST : public MASK_LAYER_FILE_TEST, public ::testing::WithParamInterface<BASE_PARAMS>
{
};

// Loads the base alone and the layer over it by the same route, from the folder or from the ZIP,
// then compares the two. The display is started first because the format of a loaded picture can
// depend on it.
TEST_P(MASK_LAYER_BASE_TEST, PaintsTheSpansOverTheBaseInAFolder)
{
    const auto [display, kind, zipped] = GetParam();
    StartDisplay(display);
    // Only the folder holds the base: the fallback names keep it, and an
    // archive layer's base comes from the archive.
    const std::string baseName = std::string("Pics/scene") + ExtensionOf(kind);
    // The bytes are kept because the ZIP branch deletes the file and packs them instead.
    const std::string baseBytes = WriteBase(kind, baseName, 1);
    const std::string layerBytes = WriteMskLayer({WIDTH, HEIGHT, SPANS});
    SURFACE base;
    SURFACE layer;
    if (zipped)
    {
        // With the disk copy gone, a base that loads here can have come from the archive alone.
        std::filesystem::remove(PathOf(baseName));
        ARCHIVE_FILE archive;
        // The layer's name is in mixed case while the base is lower-case, so the search must
        // reduce Scene_L2 to scene and stay in Pics to find its entry.
        OpenZip(archive, {{baseName, baseBytes}, {"Pics/Scene_L2.MSK", layerBytes}});
        ASSERT_EQ(base.LoadImageFromArchive(0, &archive, baseName.c_str()), 1);
        ASSERT_EQ(layer.LoadMaskLayerFromArchive(0, &archive, "Pics/Scene_L2.MSK"), 1);
    }
    else
    {
        m_Folder.WriteFile("Pics/Scene_L2.MSK", layerBytes);
        ASSERT_EQ(base.LoadImageFile(0, PathOf(baseName).c_str()), 1);
        ASSERT_EQ(layer.LoadMaskLayerFile(0, PathOf("Pics/Scene_L2.MSK").c_str()), 1);
    }
    ExpectLayerOver(layer, base, SPANS);
    // A lossless base kept at 24 or 32 bits also matches its writer's input
    // outside the spans.
    const bool lossless = kind == BASE_KIND::BM || kind == BASE_KIND::TGA || kind == BASE_KIND::BMP;
    // The comparison above uses the same reader for both surfaces and would miss an error common
    // to both. This one goes back to the pattern; 16-bit pixels are left out because they have
    // lost low bits, and JPEG data because it is not exact.
    if (lossless && layer.m_BytesPerPixel >= 3)
    {
        // Size and seed must match the WriteBase call above, or each pixel would differ.
        const std::vector<uint8_t> rgb = Pattern(WIDTH, HEIGHT, 1);
        ASSERT_EQ(layer.Lock(), 1);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
            {
                if (Covered(SPANS, x, y))
                    continue;
                const uint8_t* p = layer.m_Pixels + y * layer.m_Pitch + x * layer.m_BytesPerPixel;
                const uint8_t* c = &rgb[size_t(y * WIDTH + x) * 3];
                // Three bytes are compared even for a 32-bit pixel, since the pattern has no
                // fourth value.
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{c[2], c[1], c[0]}))
                    << "pixel " << x << "," << y;
            }
        layer.Unlock();
    }
}

// Four formats, five kinds and two sources make 40 tests. The list of kinds is written out by
// hand, so a new BASE_KIND must be added here to be run.
INSTANTIATE_TEST_SUITE_P(
    Bases, MASK_LAYER_BASE_TEST,
    ::testing::Combine(::testing::Values(DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                         DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8),
                       ::testing::Values(BASE_KIND::MJP, BASE_KIND::BM, BASE_KIND::TGA, BASE_KIND::BMP,
                                         BASE_KIND::JPEG),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<BASE_PARAMS>& info) {
        // Gives names such as Display555_mjp_Zip. The + 1 skips the dot, which googletest does not
        // accept in a test name.
        return std::string(DisplayParamName(std::get<0>(info.param))) + "_" +
               (ExtensionOf(std::get<1>(info.param)) + 1) + (std::get<2>(info.param) ? "_Zip" : "_Disk");
    });

// ---- the layer-name scan and the base search ----

struct NAME_CASE
{
    const char* m_Title;
    const char* m_Layer;
    std::vector<std::pair<std::string, BASE_KIND>> m_Files; // seeds 1, 2, ... in order
    int m_Shown;                                            // index of the file shown; -1: the load fails
};

// Runs each name through a real load, so the scan of the layer's name and the search for its base
// are tested together. Where two candidates exist, their different seeds make the comparison show
// which one was taken.
TEST_F(MASK_LAYER_FILE_TEST, NameScanAndBaseSearch)
{
    // The refused names still have a picture beside them, even one called .tga for the empty base
    // name, so they fail for the name and not for want of a file. In a_lb_l3 the first _l has no
    // number after it and the scan goes on, leaving a_lb. In the cases with two candidates the
    // expected winner is listed second, so index 1 is shown.
    const std::vector<NAME_CASE> cases = {
        {"names are lower-cased", "Scene_L2.MSK", {{"scene.mjp", BASE_KIND::MJP}}, 0},
        {"layer 0 is no layer", "scene_l0.msk", {{"scene.tga", BASE_KIND::TGA}}, -1},
        {"no layer mark", "scene.msk", {{"scene.tga", BASE_KIND::TGA}}, -1},
        {"no number after _l", "a_lb_l3.msk", {{"a_lb.tga", BASE_KIND::TGA}}, 0},
        {"several digits", "scene_l10.msk", {{"scene.tga", BASE_KIND::TGA}}, 0},
        {"no extension", "scene_l2", {{"scene.tga", BASE_KIND::TGA}}, -1},
        {"no base name", "_l2.msk", {{".tga", BASE_KIND::TGA}}, -1},
        {"MJP before BM", "scene_l1.msk", {{"scene.bm", BASE_KIND::BM}, {"scene.mjp", BASE_KIND::MJP}}, 1},
        {"BM before TGA", "scene_l1.msk", {{"scene.tga", BASE_KIND::TGA}, {"scene.bm", BASE_KIND::BM}}, 1},
        {"TGA before BMP", "scene_l1.msk", {{"scene.bmp", BASE_KIND::BMP}, {"scene.tga", BASE_KIND::TGA}}, 1},
        {"BMP before JPEG", "scene_l1.msk", {{"scene.jpg", BASE_KIND::JPEG}, {"scene.bmp", BASE_KIND::BMP}}, 1},
        {"no base picture", "scene_l1.msk", {{"other.tga", BASE_KIND::TGA}}, -1},
    };
    int number = 0;
    // A scene.mjp left over from the first case would win over the TGA of a later one, which is
    // why the folder changes with each round.
    for (const NAME_CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Title);
        // Each case in a folder of its own.
        const std::string folder = "case" + std::to_string(++number) + "/";
        // Seeds restart at 1 for each case and rise per file, so two candidates in one folder
        // never get the same pattern.
        int seed = 1;
        for (const auto& [name, kind] : c.m_Files)
            WriteBase(kind, folder + name, seed++);
        m_Folder.WriteFile(folder + c.m_Layer, WriteMskLayer({WIDTH, HEIGHT, SPANS}));
        SURFACE layer;
        const int loaded = layer.LoadMaskLayerFile(0, PathOf(folder + c.m_Layer).c_str());
        // A refused layer must both answer 0 and leave the surface without a picture.
        if (c.m_Shown < 0)
        {
            EXPECT_EQ(loaded, 0);
            EXPECT_FALSE(layer.IsValid());
        }
        else
        {
            ASSERT_EQ(loaded, 1);
            SURFACE base;
            // The expected file is loaded by its own name, which bypasses the search under test.
            ASSERT_EQ(base.LoadImageFile(0, PathOf(folder + c.m_Files[size_t(c.m_Shown)].first).c_str()), 1);
            ExpectLayerOver(layer, base, SPANS);
        }
    }
}

// Calls the name split directly, without files, to pin down both of its results.
TEST_F(MASK_LAYER_FILE_TEST, NameSplitKeepsTheFolderAsGiven)
{
    std::string folder;
    std::string base;
    // The folder keeps its case, its mixed separators and the final one, and the dot in Pics.Old
    // does no harm. The base name alone is lower-cased.
    ASSERT_TRUE(SplitMaskLayerName("Data\\Pics.Old/Scene_L2.MSK", folder, base));
    EXPECT_EQ(folder, "Data\\Pics.Old/");
    EXPECT_EQ(base, "scene");
    // A colon ends the folder part just as a slash does. The mark is found in either case, and _L1
    // stops the scan, so everything from there on, including _l2, is dropped and a is left.
    ASSERT_TRUE(SplitMaskLayerName("C:a_L1.b_l2.msk", folder, base));
    EXPECT_EQ(folder, "C:");
    EXPECT_EQ(base, "a");
    // The first number other than 0 ends the scan.
    ASSERT_TRUE(SplitMaskLayerName("a_l0_l2x_l3.msk", folder, base));
    EXPECT_EQ(base, "a_l0");
    // The mark must come before the last '.'.
    EXPECT_FALSE(SplitMaskLayerName("pics_l2.d/scene.msk", folder, base));
    // A mark in the extension does not count, just as one in the folder part does not.
    EXPECT_FALSE(SplitMaskLayerName("scene.msk_l2", folder, base));
    EXPECT_FALSE(SplitMaskLayerName(nullptr, folder, base));
}

// The names passed in differ from those on disk in case and separator, so the loader has to
// resolve pics\scene_l2.msk to Pics/Scene_L2.MSK and then find the base in the same folder.
TEST_F(MASK_LAYER_FILE_TEST, GameDataNamesRelativeToTheCurrentFolder)
{
    // Game data names its pictures from the current folder, with '\\'.
    WriteBase(BASE_KIND::BMP, "Pics/scene.bmp", 1);
    WriteBase(BASE_KIND::TGA, "other.tga", 2);
    m_Folder.WriteFile("Pics/Scene_L2.MSK", WriteMskLayer({WIDTH, HEIGHT, SPANS}));
    m_Folder.WriteFile("other_l1.msk", WriteMskLayer({WIDTH, HEIGHT, SPANS}));
    // The current folder belongs to the whole process. All loads run first and the old folder is
    // restored before the first ASSERT, because a failing ASSERT returns at once and would leave
    // later tests in the temporary folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Folder.Path());
    SURFACE base;
    SURFACE layer;
    SURFACE otherBase;
    SURFACE other;
    const int loaded = layer.LoadMaskLayerFile(0, "pics\\scene_l2.msk");
    const int baseLoaded = base.LoadImageFile(0, "Pics/scene.bmp");
    // This name has no folder part at all, so the base must be looked for in the current folder
    // itself.
    const int otherLoaded = other.LoadMaskLayerFile(0, "other_l1.msk");
    const int otherBaseLoaded = otherBase.LoadImageFile(0, "other.tga");
    std::filesystem::current_path(previous);
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(baseLoaded, 1);
    ExpectLayerOver(layer, base, SPANS);
    ASSERT_EQ(otherLoaded, 1);
    ASSERT_EQ(otherBaseLoaded, 1);
    ExpectLayerOver(other, otherBase, SPANS);
}

// ---- the layer's head: a layer that fails takes its base with it ----

struct HEAD_CASE
{
    const char* m_Title;
    MSK_LAYER m_Layer;
    int m_BaseWidth;
    int m_BaseHeight;
    int m_Bytes = -1; // the file cut to this many bytes when not -1
};

// The base is a valid TGA in each case, so a refusal can be due to the layer alone. Both routes,
// file and archive, must answer 0 and give up the surface.
TEST_F(MASK_LAYER_FILE_TEST, RefusedHeadsReleaseTheBase)
{
    // The size cases carry no spans, leaving the size as the one thing wrong. Two spans need 12
    // bytes, so 11 does not fit. The huge count agrees with its byte count, 357913941 x 6 =
    // 2147483646, which still fits a signed 32-bit int; it has to be refused because one record
    // follows instead of that many.
    const std::vector<HEAD_CASE> cases = {
        {"640 x 480 over 800 x 600", {640, 480, {}}, 800, 600},
        {"one row short", {WIDTH, HEIGHT - 1, {}}, WIDTH, HEIGHT},
        {"one column more", {WIDTH + 1, HEIGHT, {}}, WIDTH, HEIGHT},
        {"span bytes not count x 6", {WIDTH, HEIGHT, {{0, 0, 1}, {1, 1, 1}}, -1, 11}, WIDTH, HEIGHT},
        {"negative count", {WIDTH, HEIGHT, {}, -1, -6}, WIDTH, HEIGHT},
        {"count past the records", {WIDTH, HEIGHT, {{0, 0, 1}, {1, 1, 1}, {2, 2, 2}}, -1, -1, 2}, WIDTH, HEIGHT},
        {"huge count", {WIDTH, HEIGHT, {{0, 0, 1}}, 0x15555555, 0x7FFFFFFE}, WIDTH, HEIGHT},
        {"head cut short", {WIDTH, HEIGHT, {}}, WIDTH, HEIGHT, 20},
        {"empty file", {WIDTH, HEIGHT, {}}, WIDTH, HEIGHT, 0},
    };
    for (const HEAD_CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Title);
        WriteBase(BASE_KIND::TGA, "scene.tga", 1, c.m_BaseWidth, c.m_BaseHeight);
        std::string bytes = WriteMskLayer(c.m_Layer);
        // Zero is a real cut, giving the empty file, which is why -1 stands for no cut.
        if (c.m_Bytes >= 0)
            bytes.resize(size_t(c.m_Bytes));
        m_Folder.WriteFile("scene_l1.msk", bytes);
        // Declared inside the loop, so the archive of one case is gone before the next one
        // rewrites pictures.zip.
        ARCHIVE_FILE archive;
        OpenZip(archive, {{"scene.tga", m_Folder.ReadFile("scene.tga")}, {"scene_l1.msk", bytes}});
        SURFACE file;
        SURFACE zipped;
        EXPECT_EQ(file.LoadMaskLayerFile(0, PathOf("scene_l1.msk").c_str()), 0);
        EXPECT_EQ(zipped.LoadMaskLayerFromArchive(0, &archive, "scene_l1.msk"), 0);
        EXPECT_FALSE(file.IsValid());
        EXPECT_FALSE(zipped.IsValid());
    }
}

// Here the base exists but the layer does not, first on disk and then in an archive, and in
// neither case may the base be left showing.
TEST_F(MASK_LAYER_FILE_TEST, MissingLayerReleasesTheBase)
{
    WriteBase(BASE_KIND::TGA, "scene.tga", 1);
    SURFACE layer;
    // The surface starts with a picture of its own, so the check after the failed load proves that
    // old content is dropped too.
    ASSERT_EQ(layer.Create(SURFACE_FORMAT_24, 4, 4), 1);
    EXPECT_EQ(layer.LoadMaskLayerFile(0, PathOf("scene_l1.msk").c_str()), 0);
    EXPECT_FALSE(layer.IsValid());
    ARCHIVE_FILE archive;
    OpenZip(archive, {{"scene.tga", m_Folder.ReadFile("scene.tga")}});
    EXPECT_EQ(layer.LoadMaskLayerFromArchive(0, &archive, "scene_l1.msk"), 0);
    EXPECT_FALSE(layer.IsValid());
    EXPECT_EQ(layer.LoadMaskLayerFromArchive(0, nullptr, "scene_l1.msk"), 0);
}

// Base and layer both lie on disk, while the ZIP holds the layer alone. The full disk path is
// passed, so a reader that turned to the folder for the base would find it there and the load
// would wrongly succeed.
TEST_F(MASK_LAYER_FILE_TEST, ArchiveLayerDoesNotTakeItsBaseFromDisk)
{
    WriteBase(BASE_KIND::TGA, "scene.tga", 1);
    const std::string layer = WriteMskLayer({WIDTH, HEIGHT, SPANS});
    m_Folder.WriteFile("scene_l1.msk", layer);
    ARCHIVE_FILE archive;
    OpenZip(archive, {{"scene_l1.msk", layer}});
    SURFACE surface;
    EXPECT_EQ(surface.LoadMaskLayerFromArchive(0, &archive, PathOf("scene_l1.msk").c_str()), 0);
    EXPECT_FALSE(surface.IsValid());
}

// ---- span contents, on every display format ----

class MASK_LAYER_SPAN_TEST : public MASK_LAYER_FILE_TEST, public ::testing::WithParamInterface<DDRAW_DISPLAY_FORMAT>
{
};

// Loads layers whose spans reach or start beyond the edges and expects just the part inside the
// picture to be painted.
TEST_P(MASK_LAYER_SPAN_TEST, SpansAreClippedToThePicture)
{
    StartDisplay(GetParam());
    // A BMP from a file takes the display's format.
    WriteBase(BASE_KIND::BMP, "scene.bmp", 2);
    struct SPAN_CASE
    {
        const char* m_Title;
        std::vector<MASK_SPAN> m_Spans;
    };
    // At 24 columns, start 22 with length 10 paints columns 22 and 23. Start 23 with length 65535
    // ends at 65558, which would wrap to 22 in 16 bits, so the end must be computed in a wider
    // type. The spans entirely off the picture, and the one of length 0 inside it, must leave the
    // base unchanged.
    const std::vector<SPAN_CASE> cases = {
        {"no spans: the base unchanged", {}},
        {"past the right edge", {{WIDTH - 2, 0, 10}}},
        {"whole row and longest length", {{0, 2, 65535}}},
        {"from the last column", {{WIDTH - 1, 4, 65535}}},
        {"off the picture entirely",
         {{WIDTH, 1, 3}, {0, HEIGHT, 5}, {65535, 0, 65535}, {5, 65535, 65535}, {3, 3, 0}}},
        {"mixed", {{1, 1, 3}, {WIDTH - 3, HEIGHT - 1, 9}, {0, HEIGHT + 1, 2}}},
    };
    // The base stays on disk for all cases; just the layer file is rewritten.
    for (const SPAN_CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Title);
        m_Folder.WriteFile("scene_l1.msk", WriteMskLayer({WIDTH, HEIGHT, c.m_Spans}));
        SURFACE base;
        SURFACE layer;
        ASSERT_EQ(base.LoadImageFile(0, PathOf("scene.bmp").c_str()), 1);
        ASSERT_EQ(layer.LoadMaskLayerFile(0, PathOf("scene_l1.msk").c_str()), 1);
        // The spans go in unclipped, because the comparison visits no pixel outside the picture.
        ExpectLayerOver(layer, base, c.m_Spans);
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, MASK_LAYER_SPAN_TEST,
                         ::testing::Values(DDRAW_DISPLAY_FORMAT::R5G5B5, DDRAW_DISPLAY_FORMAT::R5G6B5,
                                           DDRAW_DISPLAY_FORMAT::R8G8B8, DDRAW_DISPLAY_FORMAT::X8R8G8B8),
                         [](const ::testing::TestParamInfo<DDRAW_DISPLAY_FORMAT>& info) {
                             return std::string(DisplayParamName(info.param));
                         });

// Paints straight onto a surface, with no file involved, and checks that the list is consumed and
// the surface is left unlocked.
TEST_F(MASK_LAYER_FILE_TEST, PaintMaskSpansEmptiesTheList)
{
    SURFACE surface;
    ASSERT_EQ(surface.Create(SURFACE_FORMAT_32, 8, 2), 1);
    // On the 8 x 2 surface the first span paints columns 1 and 2 of row 0; the second is cut to
    // columns 6 and 7 of row 1.
    MASK_SPAN_LIST spans = {{1, 0, 2}, {6, 1, 100}};
    surface.PaintMaskSpans(spans);
    EXPECT_TRUE(spans.empty());
    EXPECT_FALSE(surface.IsLocked());
    ASSERT_EQ(surface.Lock(), 1);
    // Puts a pixel together as 0xRRGGBB from its blue, green, red bytes and leaves the fourth byte
    // out of the comparison.
    const auto at = [&](int x, int y) {
        const uint8_t* p = surface.m_Pixels + y * surface.m_Pitch + x * 4;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(1, 0), 0xFF00FFu);
    EXPECT_EQ(at(2, 0), 0xFF00FFu);
    EXPECT_EQ(at(3, 0), 0u);
    EXPECT_EQ(at(5, 1), 0u);
    EXPECT_EQ(at(7, 1), 0xFF00FFu);
    surface.Unlock();

    // An invalid surface paints nothing but still takes the spans.
    SURFACE empty;
    spans = {{0, 0, 1}};
    empty.PaintMaskSpans(spans);
    EXPECT_TRUE(spans.empty());
}

// ---- flags and the dispatch ----

TEST_F(MASK_LAYER_FILE_TEST, FlagsReachTheBaseAndTheDispatchReachesTheReaders)
{
    // The 16-bit display differs from the 24-bit TGA, so it is visible whether the conversion flag
    // reached the base.
    StartDisplay(DDRAW_DISPLAY_FORMAT::R5G6B5);
    WriteBase(BASE_KIND::TGA, "scene.tga", 1);
    const std::string layerBytes = WriteMskLayer({WIDTH, HEIGHT, SPANS});
    m_Folder.WriteFile("scene_l3.msk", layerBytes);

    // A 24-bit TGA keeps its format unless the flags ask for the display's.
    SURFACE own;
    // The general image loader is given the .msk name here, so it must pick the layer reader by
    // itself; the archive loader is tested the same way below.
    ASSERT_EQ(own.LoadImageFile(0, PathOf("scene_l3.msk").c_str()), 1);
    EXPECT_EQ(own.GetDepthCode(), DEPTH_24);
    SURFACE converted;
    ASSERT_EQ(converted.LoadMaskLayerFile(SURFACE_CONVERT_TO_DISPLAY, PathOf("scene_l3.msk").c_str()), 1);
    EXPECT_EQ(converted.GetDepthCode(), DEPTH_565);

    ARCHIVE_FILE archive;
    OpenZip(archive, {{"scene.tga", m_Folder.ReadFile("scene.tga")}, {"scene_l3.msk", layerBytes}});
    SURFACE zipped;
    ASSERT_EQ(zipped.LoadImageFromArchive(0, &archive, "scene_l3.msk"), 1);
    SURFACE base;
    ASSERT_EQ(base.LoadImageFile(0, PathOf("scene.tga").c_str()), 1);
    // Flags were 0 for these two layers and for the base, so all three keep 24 bits and can be
    // compared byte by byte.
    ExpectLayerOver(zipped, base, SPANS);
    ExpectLayerOver(own, base, SPANS);
}

// Writes the fuzz target's fixtures into fuzz/corpus/msk_reader (run once by
// hand with --gtest_also_run_disabled_tests). The fuzz target's base is 16 x 8
// and the first tag byte picks its pixel format.
TEST(MASK_LAYER_FUZZ_FIXTURES, DISABLED_WriteCorpus)
{
    // The files go into the source tree, not into a temporary folder, and existing ones are
    // overwritten.
    const std::filesystem::path folder = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz/corpus/msk_reader";
    std::filesystem::create_directories(folder);
    // Builds a layer, replaces its first byte with the format choice and cuts the result if asked.
    // The ASSERT inside leaves just the lambda, so the remaining files are still written after one
    // fails.
    const auto save = [&](const char* name, char format, const MSK_LAYER& layer, int cut = -1) {
        std::string bytes = WriteMskLayer(layer);
        bytes[0] = format;
        if (cut >= 0)
            bytes.resize(size_t(cut));
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    };
    // For a 16 x 8 base the first three spans fit, {12, 5, 9} is cut after column 15, and the last
    // two begin one row below and one column to the right of the picture.
    const std::vector<MASK_SPAN> spans = {{0, 0, 16}, {3, 2, 4}, {15, 7, 1}, {12, 5, 9}, {0, 8, 2}, {16, 0, 1}};
    save("spans_555.msk", 0, {16, 8, spans});
    save("spans_565.msk", 1, {16, 8, spans});
    save("spans_24.msk", 2, {16, 8, spans});
    save("spans_32.msk", 3, {16, 8, spans});
    save("spans_8.msk", 4, {16, 8, spans});
    save("no_spans.msk", 3, {16, 8, {}});
    save("longest.msk", 3, {16, 8, {{65535, 65535, 65535}, {0, 3, 65535}}});
    save("wrong_size.msk", 3, {640, 480, spans});
    // Six spans take 36 bytes, so 35 is one short of a match.
    save("bad_span_bytes.msk", 3, {16, 8, spans, -1, 35});
    // -2 x 6 = -12, so count and byte count agree and just the sign is wrong.
    save("negative_count.msk", 3, {16, 8, {}, -2, -12});
    // Keeps the 28-byte head, three whole records and two bytes of the fourth, 48 bytes in all,
    // while the head still announces six. The next file ends inside the head itself.
    save("cut_records.msk", 3, {16, 8, spans}, 28 + 6 * 3 + 2);
    save("cut_head.msk", 3, {16, 8, spans}, 17);
    // Inputs that read as layer names.
    const std::vector<std::pair<const char*, std::string>> names = {
        {"name_folder.txt", "Data\\Pics.Old/Scene_L2.MSK"},
        {"name_skip.txt", "a_lb_l3.msk"},
        {"name_zero.txt", "scene_l0.msk"},
        {"name_long_number.txt", "C:x_l-000099999999999999999999.msk"},
        {"name_no_base.txt", "_l2.msk"},
    };
    // The names are written as bare text, with no line end that would become part of the name. The
    // long number has more digits than a 32-bit integer can hold.
    for (const auto& [file, text] : names)
    {
        std::ofstream out(folder / file, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good());
    }
}
} // namespace
