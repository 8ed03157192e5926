/*
 * Renders one small sign, a border round four coloured quarters, and stores it in several picture
 * formats in one folder. SamplePicturePixel defines the sign, and the encoders ask it for the
 * colour of each texel, so the pictures agree before any lossy coding. WriteSamplePictures drives
 * the work: it makes the folder, saves two files through a display surface, then encodes the
 * others in memory and writes them. One success flag runs through these steps; after the first
 * failure no later file is written, but those already on disk stay.
 */
#include "tools/sample_pictures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "tests/support/iff_writer.h"
#include "tests/support/mjp_writer.h"
#include "tests/support/msk_writer.h"

// WriteSamplePictures spells these file names out again instead of reading them from here, so a
// renamed picture must be changed in both places.
const char* const SAMPLE_PICTURE_NAMES[8] = {"Sign.bm",   "Sign.tga",  "Photo.jpg",  "Photo.bmp",
                                             "Plan.wmf",  "Tiles.iff", "Scene.mjp",  "Scene_l1.msk"};

namespace
{
using BYTES = std::vector<uint8_t>;

// Flat colours whose components are multiples of 8, so that 16-bit surfaces
// hold them exactly.
constexpr uint32_t BORDER = 0xF8F8F8;
// Written as 0xRRGGBB and indexed by SamplePicturePixel in the order top left, top right, bottom
// left, bottom right.
constexpr uint32_t QUARTERS[4] = {0x2080C0, 0xE0C040, 0x40A040, 0xC04040};

// Low byte first; bits above the sixteenth are dropped. Through Put32, 0x9AC6CDD7 comes out as D7
// CD C6 9A.
void Put16(BYTES& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(BYTES& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    // A failed open leaves the stream in a failed state, the write then does nothing, and the
    // result is false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(file);
}

// The sign as red, green, blue bytes, top row first.
BYTES SignRgb()
{
    BYTES rgb;
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
        {
            const uint32_t colour = SamplePicturePixel(x, y);
            rgb.push_back(uint8_t(colour >> 16));
            rgb.push_back(uint8_t(colour >> 8));
            rgb.push_back(uint8_t(colour));
        }
    return rgb;
}

// A 24-bit device-independent bitmap of the sign, bottom row first, rows
// padded to four bytes.
BYTES SignDibRows()
{
    // Rounds up to a multiple of four: a width of 10 would need 30 bytes, and (30 + 3) & ~3 gives
    // 32. The zero fill below supplies the padding.
    const int rowBytes = (SAMPLE_PICTURE_WIDTH * 3 + 3) & ~3;
    BYTES rows(size_t(rowBytes) * SAMPLE_PICTURE_HEIGHT, 0);
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
        {
            const uint32_t colour = SamplePicturePixel(x, y);
            // Row 0 of the sign lands in the last stored row, and a texel's bytes go blue, green,
            // red.
            uint8_t* pixel = rows.data() + size_t(SAMPLE_PICTURE_HEIGHT - 1 - y) * size_t(rowBytes) + size_t(x) * 3;
            pixel[0] = uint8_t(colour);
            pixel[1] = uint8_t(colour >> 8);
            pixel[2] = uint8_t(colour >> 16);
        }
    return rows;
}

BITMAPINFOHEADER SignDibHeader()
{
    // The zeroed fields matter: compression 0 means plain RGB, for which an image size of 0 is
    // allowed. The positive height declares the bottom-up order that SignDibRows produces.
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = SAMPLE_PICTURE_WIDTH;
    header.biHeight = SAMPLE_PICTURE_HEIGHT;
    header.biPlanes = 1;
    header.biBitCount = 24;
    return header;
}

BYTES SignBmp()
{
    const BYTES rows = SignDibRows();
    BYTES out = {'B', 'M'};
    // The file header takes 14 bytes (2 + 4 + 4 + 4) and the info header 40, so the pixels start
    // at offset 54.
    Put32(out, uint32_t(14 + 40 + rows.size()));
    Put32(out, 0);
    Put32(out, 14 + 40);
    const BITMAPINFOHEADER header = SignDibHeader();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    out.insert(out.end(), bytes, bytes + sizeof header);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// A placeable metafile: the sign stretched from a recorded DIB.
BYTES SignMetafile()
{
    HDC context = CreateMetaFileA(nullptr);
    if (!context)
        return {};
    // The mapping mode comes first because window extents take effect only in a scalable mode.
    // With them, one logical unit is one texel and a player can stretch the sign to its own
    // viewport.
    SetMapMode(context, MM_ANISOTROPIC);
    SetWindowOrgEx(context, 0, 0, nullptr);
    SetWindowExtEx(context, SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT, nullptr);
    const BYTES rows = SignDibRows();
    BITMAPINFO info = {};
    info.bmiHeader = SignDibHeader();
    StretchDIBits(context, 0, 0, SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT, 0, 0, SAMPLE_PICTURE_WIDTH,
                  SAMPLE_PICTURE_HEIGHT, rows.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    HMETAFILE metafile = CloseMetaFile(context);
    if (!metafile)
        return {};
    // The call without a buffer only asks for the size; the second one copies the bits. The
    // metafile is deleted before the result is tested, so a failed read does not leak it.
    const UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
    BYTES bits(size);
    const bool read = size > 0 && GetMetaFileBitsEx(metafile, size, bits.data()) == size;
    DeleteMetaFile(metafile);
    if (!read)
        return {};
    // The placeable head: key, handle, bounding box, units per inch, reserved,
    // and the exclusive-or of the ten words before the checksum.
    BYTES out;
    Put32(out, 0x9AC6CDD7u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, SAMPLE_PICTURE_WIDTH);
    Put16(out, SAMPLE_PICTURE_HEIGHT);
    Put16(out, 96);
    Put32(out, 0);
    // Must run while the vector holds only the 20 bytes of the head, since its size bounds the
    // loop.
    uint16_t checksum = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        checksum ^= uint16_t(out[i] | (out[i + 1] << 8));
    Put16(out, checksum);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// An 8-plane ILBM with a colour map of the sign's five colours, run-length packed.
IFF_BYTES SignIff()
{
    IFF_PICTURE picture;
    picture.m_Width = SAMPLE_PICTURE_WIDTH;
    picture.m_Height = SAMPLE_PICTURE_HEIGHT;
    picture.m_Planes = 8;
    picture.m_Compressed = true;
    const uint32_t palette[5] = {BORDER, QUARTERS[0], QUARTERS[1], QUARTERS[2], QUARTERS[3]};
    for (uint32_t colour : palette)
    {
        picture.m_ColourMap.push_back(uint8_t(colour >> 16));
        picture.m_ColourMap.push_back(uint8_t(colour >> 8));
        picture.m_ColourMap.push_back(uint8_t(colour));
    }
    // Eight planes can address 256 colours, so the map is filled up with black.
    picture.m_ColourMap.resize(256 * 3, 0);
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
        {
            const uint32_t colour = SamplePicturePixel(x, y);
            uint32_t index = 0;
            // A colour missing from the palette would end as index 5, a black entry.
            // SamplePicturePixel returns only these five, so a new sign colour must be added to
            // the palette too.
            while (index < 5 && palette[index] != colour)
                ++index;
            picture.m_Pixels.push_back(index);
        }
    return BuildIffPicture(picture);
}

// The sign in a surface of the display, for the system's BM and TGA writers.
bool SaveThroughSurface(const std::filesystem::path& folder)
{
    SURFACE surface;
    if (!surface.Create(SURFACE_FORMAT_24, SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT))
        return false;
    for (int y = 0; y < SAMPLE_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SAMPLE_PICTURE_WIDTH; ++x)
        {
            const uint32_t colour = SamplePicturePixel(x, y);
            surface.FillRectRGB(0, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), x, y, 1, 1);
        }
    // Both saves are tried before the results are combined, so a failed BM does not hold back the
    // TGA.
    const bool bm = surface.SaveBitmapFile(0x01000000, (folder / "Sign.bm").string().c_str()) != 0;
    const bool tga = surface.SaveSurfaceTga(0, (folder / "Sign.tga").string().c_str()) != 0;
    return bm && tga;
}
} // namespace

uint32_t SamplePicturePixel(int x, int y)
{
    // Tested first, so the border overrides the quarters; coordinates outside the picture also
    // give the border colour.
    if (x < 2 || y < 2 || x >= SAMPLE_PICTURE_WIDTH - 2 || y >= SAMPLE_PICTURE_HEIGHT - 2)
        return BORDER;
    // The lower half adds 2 and the right half adds 1: bottom right is 2 + 1 = 3, colour 0xC04040.
    const int quarter = (y >= SAMPLE_PICTURE_HEIGHT / 2 ? 2 : 0) + (x >= SAMPLE_PICTURE_WIDTH / 2 ? 1 : 0);
    return QUARTERS[quarter];
}

bool WriteSamplePictures(const char* dataFolder)
{
    if (!dataFolder || !*dataFolder)
        return false;
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / SAMPLE_PICTURES_FOLDER;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;

    // The BM and TGA writers are surface operations, which need the display.
    DirectDrawSetDisplaySize(SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT);
    // Release and the settings reset below run even when a step here fails, so the display set-up
    // does not outlast this block.
    bool ok = g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    ok = ok && SaveThroughSurface(folder);
    g_GraphicsLibrary.Release(1);
    DirectDrawResetSettings();

    const BYTES rgb = SignRgb();
    // These bytes serve twice, as Photo.jpg and inside Scene.mjp. An empty result clears the flag,
    // which keeps both files from being written.
    const std::string jpeg = EncodeJpeg(rgb.data(), SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT, JPEG_TEST_COLOURS::RGB);
    ok = ok && !jpeg.empty() && WriteFile(folder / "Photo.jpg", jpeg.data(), jpeg.size());
    const BYTES bmp = SignBmp();
    ok = ok && WriteFile(folder / "Photo.bmp", bmp.data(), bmp.size());
    const BYTES wmf = SignMetafile();
    ok = ok && !wmf.empty() && WriteFile(folder / "Plan.wmf", wmf.data(), wmf.size());
    const IFF_BYTES iff = SignIff();
    ok = ok && WriteFile(folder / "Tiles.iff", iff.data(), iff.size());

    // The scene's own spans cut its top-left corner; the layer cuts a band.
    std::vector<MASK_SPAN> corner;
    for (uint16_t y = 0; y < 4; ++y)
        corner.push_back({0, y, 4});
    const std::string mjp = BuildMjp(SAMPLE_PICTURE_WIDTH, SAMPLE_PICTURE_HEIGHT, 0, 0, corner, jpeg);
    ok = ok && WriteFile(folder / "Scene.mjp", mjp.data(), mjp.size());
    MSK_LAYER layer;
    layer.m_Width = SAMPLE_PICTURE_WIDTH;
    layer.m_Height = SAMPLE_PICTURE_HEIGHT;
    // The last row is included, so the band has last - first + 1 spans.
    for (int y = SAMPLE_MASK_FIRST_ROW; y <= SAMPLE_MASK_LAST_ROW; ++y)
        layer.m_Spans.push_back({0, uint16_t(y), uint16_t(SAMPLE_PICTURE_WIDTH)});
    ok = ok && SaveMskLayer((folder / "Scene_l1.msk").string(), layer);
    return ok;
}
