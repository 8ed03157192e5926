#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_canvas.h"

namespace
{
// A DIB in memory: header, colour table, rows.
struct DIB
{
    std::vector<uint8_t> bytes;
    size_t stride = 0;

    DIB(int width, int height, int bits, int colours = 0)
    {
        stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
        const int rows = height < 0 ? -height : height;
        bytes.assign(sizeof(BITMAPINFOHEADER) + size_t(colours) * 4 + stride * size_t(rows), 0);
        BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), width, height, 1, WORD(bits), BI_RGB, 0, 0, 0,
                                   DWORD(colours), 0};
        std::memcpy(bytes.data(), &header, sizeof(header));
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
    BITMAPINFOHEADER& Header() { return *reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
    uint8_t* Colours() { return bytes.data() + sizeof(BITMAPINFOHEADER); }
    uint8_t* Rows() { return bytes.data() + Header().biSize + size_t(Header().biClrUsed) * 4; }
    // Row r as stored (row 0 first in memory).
    uint8_t* Row(int r) { return Rows() + size_t(r) * stride; }
};

// A canvas whose pixels are read whole, the top byte with them.
struct DIB_CANVAS : GDI_CANVAS
{
    DIB_CANVAS(int w, int h) : GDI_CANVAS(w, h, 0xEEEEEEEEu) {}
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int Draw(DIB& dib, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
    {
        return StretchDIBits(context, x, y, w, h, sx, sy, sw, sh, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
    }
};

void SetPixel24(DIB& dib, int row, int x, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* at = dib.Row(row) + x * 3;
    at[0] = b;
    at[1] = g;
    at[2] = r;
}
} // namespace

TEST(GDI_DIB_TEST, StretchModesDropOrAverage)
{
    // One row: black, white, red, blue; shrunk to two pixels.
    DIB dib(4, 1, 24);
    SetPixel24(dib, 0, 1, 255, 255, 255);
    SetPixel24(dib, 0, 2, 255, 0, 0);
    SetPixel24(dib, 0, 3, 0, 0, 255);
    DIB_CANVAS canvas(2, 1);
    ASSERT_NE(canvas.context, nullptr);
    EXPECT_EQ(GetStretchBltMode(canvas.context), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(canvas.context, COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(canvas.Draw(dib, 0, 0, 2, 1, 0, 0, 4, 1), 1);
    EXPECT_EQ(canvas.At(0, 0), 0x00000000u);
    EXPECT_EQ(canvas.At(1, 0), 0x00FF0000u);
    EXPECT_EQ(SetStretchBltMode(canvas.context, HALFTONE), COLORONCOLOR);
    EXPECT_EQ(canvas.Draw(dib, 0, 0, 2, 1, 0, 0, 4, 1), 1);
    EXPECT_EQ(canvas.At(0, 0), 0x00808080u);
    EXPECT_EQ(canvas.At(1, 0), 0x00800080u);
    EXPECT_EQ(SetStretchBltMode(canvas.context, 0), 0);
    EXPECT_EQ(SetStretchBltMode(canvas.context, 5), 0);
    EXPECT_EQ(GetStretchBltMode(canvas.context), HALFTONE);

    // Growing repeats pixels in both modes.
    DIB_CANVAS big(8, 2);
    SetStretchBltMode(big.context, HALFTONE);
    EXPECT_EQ(big.Draw(dib, 0, 0, 8, 2, 0, 0, 4, 1), 1);
    EXPECT_EQ(big.At(2, 1), 0x00FFFFFFu);
    EXPECT_EQ(big.At(3, 0), 0x00FFFFFFu);
    EXPECT_EQ(big.At(6, 1), 0x000000FFu);
}

TEST(GDI_DIB_TEST, SourceOriginAndRowOrder)
{
    // Bottom-up rows: memory row 0 is the picture's bottom row (red); the top
    // (memory row 1) is green.
    DIB bottomUp(1, 2, 24);
    SetPixel24(bottomUp, 0, 0, 255, 0, 0);
    SetPixel24(bottomUp, 1, 0, 0, 255, 0);
    DIB_CANVAS canvas(1, 2);
    SetStretchBltMode(canvas.context, COLORONCOLOR);
    EXPECT_EQ(canvas.Draw(bottomUp, 0, 0, 1, 2, 0, 0, 1, 2), 2);
    EXPECT_EQ(canvas.At(0, 0), 0x0000FF00u); // drawn upright
    EXPECT_EQ(canvas.At(0, 1), 0x00FF0000u);
    // The source y of a bottom-up picture counts from its bottom.
    EXPECT_EQ(canvas.Draw(bottomUp, 0, 0, 1, 1, 0, 0, 1, 1), 1);
    EXPECT_EQ(canvas.At(0, 0), 0x00FF0000u);

    // Top-down rows (negative height): memory row 0 is the top and y counts down.
    DIB topDown(1, -2, 24);
    SetPixel24(topDown, 0, 0, 0, 0, 255);
    SetPixel24(topDown, 1, 0, 255, 255, 0);
    EXPECT_EQ(canvas.Draw(topDown, 0, 0, 1, 1, 0, 0, 1, 1), 1);
    EXPECT_EQ(canvas.At(0, 0), 0x000000FFu);
    EXPECT_EQ(canvas.Draw(topDown, 0, 1, 1, 1, 0, 1, 1, 1), 1);
    EXPECT_EQ(canvas.At(0, 1), 0x00FFFF00u);

    // A negative destination width mirrors.
    DIB row(2, 1, 24);
    SetPixel24(row, 0, 0, 10, 20, 30);
    SetPixel24(row, 0, 1, 40, 50, 60);
    DIB_CANVAS wide(2, 1);
    SetStretchBltMode(wide.context, HALFTONE);
    EXPECT_EQ(wide.Draw(row, 2, 0, -2, 1, 0, 0, 2, 1), 1);
    EXPECT_EQ(wide.At(0, 0), 0x0028323Cu);
    EXPECT_EQ(wide.At(1, 0), 0x000A141Eu);
}

TEST(GDI_DIB_TEST, EveryBitCountDecodes)
{
    struct CASE
    {
        int bits;
        int colours;
        uint8_t row[4]; // the first bytes of the single row
        uint32_t second; // the colour of pixel 1 on a 32-bit surface
    };
    // Colour table: 0 black, 1 red, 2 green, 3 blue (blue, green, red, 0 each).
    const CASE cases[] = {
        {1, 2, {0x40}, 0x00FF0000u},              // bits 0 1
        {4, 4, {0x02, 0x00}, 0x0000FF00u},        // nibbles 0 2
        {8, 4, {0x00, 0x03}, 0x000000FFu},        // bytes 0 3
        {16, 0, {0, 0, 0xE0, 0x03}, 0x0000FF00u}, // 5-5-5 green, widened to 255
        {24, 0, {0, 0, 0, 0x30}, 0x00000030u},    // second pixel starts at byte 3 (blue)
        {32, 0, {0, 0, 0, 0x77}, 0u},             // fourth byte ignored; pixel 1 black
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.bits);
        DIB dib(2, 1, c.bits, c.colours);
        const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
        std::memcpy(dib.Colours(), table, size_t(c.colours) * 4);
        std::memcpy(dib.Row(0), c.row, std::min<size_t>(4, dib.stride));
        DIB_CANVAS canvas(2, 1);
        ASSERT_EQ(canvas.Draw(dib, 0, 0, 2, 1, 0, 0, 2, 1), 1);
        EXPECT_EQ(canvas.At(0, 0), 0u);
        EXPECT_EQ(canvas.At(1, 0), c.second);
    }
    // An index past a short colour table reads black.
    DIB shortTable(1, 1, 8, 1);
    std::memcpy(shortTable.Colours(), "\xFF\xFF\xFF\x00", 4);
    shortTable.Row(0)[0] = 5;
    DIB_CANVAS canvas(1, 1);
    ASSERT_EQ(canvas.Draw(shortTable, 0, 0, 1, 1, 0, 0, 1, 1), 1);
    EXPECT_EQ(canvas.At(0, 0), 0u);
}

TEST(GDI_DIB_TEST, DrawingIsCutToTheSurfaceAndThePicture)
{
    DIB dib(4, 4, 24);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
            SetPixel24(dib, r, x, uint8_t(x * 10 + 1), uint8_t(r * 10 + 1), 0);
    DIB_CANVAS canvas(3, 3);
    SetStretchBltMode(canvas.context, COLORONCOLOR);
    // Hanging over every edge of the surface.
    EXPECT_EQ(canvas.Draw(dib, -2, -2, 8, 8, 0, 0, 4, 4), 4);
    // Picture pixel (1, 1) from the top, which is memory row 2: red 11, green 21.
    EXPECT_EQ(canvas.At(0, 0), 0x000B1500u);
    EXPECT_EQ(canvas.At(2, 2), 0x00150B00u); // pixel (2, 2), memory row 1
    // A source rectangle reaching past the picture draws only what exists.
    DIB_CANVAS other(3, 1);
    EXPECT_EQ(other.Draw(dib, 0, 0, 3, 1, 2, 0, 3, 1), 1);
    EXPECT_NE(other.At(1, 0), 0xEEEEEEEEu);
    EXPECT_EQ(other.At(2, 0), 0xEEEEEEEEu);
    EXPECT_EQ(other.Draw(dib, 0, 0, 3, 1, 10, 10, 3, 1), 1);
}

TEST(GDI_DIB_TEST, BadArgumentsAreRefused)
{
    DIB dib(2, 2, 24);
    DIB_CANVAS canvas(2, 2);
    EXPECT_EQ(StretchDIBits(canvas.context, 0, 0, 2, 2, 0, 0, 2, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS,
                            0x00EE0086),
              GDI_ERROR);
    EXPECT_EQ(StretchDIBits(canvas.context, 0, 0, 2, 2, 0, 0, 2, 2, dib.Rows(), dib.Info(), DIB_PAL_COLORS, SRCCOPY),
              GDI_ERROR);
    EXPECT_EQ(canvas.Draw(dib, 0, 0, 0, 2, 0, 0, 2, 2), GDI_ERROR);
    EXPECT_EQ(canvas.Draw(dib, 0, 0, 2, 2, 0, 0, 2, 0), GDI_ERROR);
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 2, 2, 0, 0, 2, 2, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
              GDI_ERROR);
    struct CASE
    {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER&);
    };
    const CASE cases[] = {
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
        {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
        {"bit count", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }},
        {"planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"width", [](BITMAPINFOHEADER& h) { h.biWidth = -2; }},
        {"height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"huge", [](BITMAPINFOHEADER& h) { h.biHeight = 1 << 30; }},
    };
    for (const CASE& c : cases)
    {
        DIB spoilt(2, 2, 24);
        c.spoil(spoilt.Header());
        EXPECT_EQ(StretchDIBits(canvas.context, 0, 0, 2, 2, 0, 0, 2, 2, spoilt.bytes.data() + 40, spoilt.Info(),
                                DIB_RGB_COLORS, SRCCOPY),
                  GDI_ERROR)
            << c.what;
    }
    EXPECT_EQ(canvas.At(0, 0), 0xEEEEEEEEu);
}

TEST(GDI_DIB_TEST, GetDIBitsReadsTheContextsBitmap)
{
    // A 10 x 2 5-6-5 surface: top row white, bottom row pure red.
    std::vector<uint16_t> pixels(20, 0xFFFF);
    for (int x = 0; x < 10; ++x)
        pixels[size_t(10 + x)] = 0xF800;
    HDC context = CreateSurfaceDC({pixels.data(), 20, GDI_PIXEL_FORMAT::R5G6B5, 10, 2});
    ASSERT_NE(context, nullptr);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(context, OBJ_BITMAP));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(DeleteObject(bitmap)); // it lives as long as its context
    EXPECT_EQ(GetCurrentObject(context, OBJ_FONT), nullptr);
    EXPECT_EQ(GetCurrentObject(context, 99), nullptr);

    // Bottom-up 24-bit rows of 30 bytes padded to 32: 40 + 64 bytes in all.
    DIB out(10, 2, 24);
    ASSERT_EQ(out.bytes.size(), 104u);
    std::memset(out.Rows(), 0xCD, 64);
    EXPECT_EQ(GetDIBits(context, bitmap, 0, 2, out.Rows(), reinterpret_cast<BITMAPINFO*>(out.bytes.data()),
                        DIB_RGB_COLORS),
              2);
    EXPECT_EQ(out.Row(0)[2], 255); // the bottom row first: red
    EXPECT_EQ(out.Row(0)[1], 0);
    EXPECT_EQ(out.Row(0)[30], 0); // padding cleared
    EXPECT_EQ(out.Row(1)[0], 255); // white, widened to full scale
    EXPECT_EQ(out.Row(1)[29], 255);

    // Top-down 32-bit, from the second line only.
    DIB top(10, -2, 32);
    EXPECT_EQ(GetDIBits(context, bitmap, 1, 5, top.Rows(), reinterpret_cast<BITMAPINFO*>(top.bytes.data()),
                        DIB_RGB_COLORS),
              1);
    EXPECT_EQ(top.Row(0)[2], 255);
    EXPECT_EQ(top.Row(0)[0], 0);

    DIB wrong(9, 2, 24);
    EXPECT_EQ(GetDIBits(context, bitmap, 0, 2, wrong.Rows(), reinterpret_cast<BITMAPINFO*>(wrong.bytes.data()),
                        DIB_RGB_COLORS),
              0);
    DIB sixteen(10, 2, 16);
    EXPECT_EQ(GetDIBits(context, bitmap, 0, 2, sixteen.Rows(), reinterpret_cast<BITMAPINFO*>(sixteen.bytes.data()),
                        DIB_RGB_COLORS),
              0);
    EXPECT_EQ(GetDIBits(context, bitmap, 2, 1, out.Rows(), reinterpret_cast<BITMAPINFO*>(out.bytes.data()),
                        DIB_RGB_COLORS),
              0);
    DeleteDC(context);
}

TEST(GDI_DIB_TEST, PicturesIntoEveryFormat)
{
    // One orange pixel (250, 130, 10) drawn into each format, then read back.
    DIB dib(1, 1, 24);
    SetPixel24(dib, 0, 0, 250, 130, 10);
    std::vector<COLORREF> palette(256, RGB(0, 0, 0));
    palette[17] = RGB(255, 128, 0);
    palette[18] = RGB(255, 255, 255);
    struct CASE
    {
        GDI_PIXEL_FORMAT format;
        uint32_t stored;
        COLORREF read;
    };
    const CASE cases[] = {
        {GDI_PIXEL_FORMAT::X8R8G8B8, 0x00FA820Au, RGB(250, 130, 10)},
        {GDI_PIXEL_FORMAT::R8G8B8, 0xFA820Au, RGB(250, 130, 10)},
        {GDI_PIXEL_FORMAT::R5G6B5, (250u >> 3) << 11 | (130u >> 2) << 5 | (10u >> 3), RGB(255, 130, 8)},
        {GDI_PIXEL_FORMAT::X1R5G5B5, (250u >> 3) << 10 | (130u >> 3) << 5 | (10u >> 3), RGB(255, 132, 8)},
        {GDI_PIXEL_FORMAT::P8, 17u, RGB(255, 128, 0)},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(int(c.format));
        uint32_t pixel = 0xFF000000u;
        GDI_SURFACE surface{&pixel, 4, c.format, 1, 1, palette.data()};
        HDC context = CreateSurfaceDC(surface);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(StretchDIBits(context, 0, 0, 1, 1, 0, 0, 1, 1, dib.Rows(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
                  1);
        const int bytes = c.format == GDI_PIXEL_FORMAT::X8R8G8B8 ? 4
                          : c.format == GDI_PIXEL_FORMAT::R8G8B8 ? 3
                          : c.format == GDI_PIXEL_FORMAT::P8     ? 1
                                                                 : 2;
        EXPECT_EQ(pixel & (bytes == 4 ? 0xFFFFFFFFu : (1u << (bytes * 8)) - 1), c.stored);
        DIB out(1, 1, 24);
        ASSERT_EQ(GetDIBits(context, static_cast<HBITMAP>(GetCurrentObject(context, OBJ_BITMAP)), 0, 1, out.Rows(),
                            reinterpret_cast<BITMAPINFO*>(out.bytes.data()), DIB_RGB_COLORS),
                  1);
        EXPECT_EQ(RGB(out.Row(0)[2], out.Row(0)[1], out.Row(0)[0]), c.read);
        DeleteDC(context);
    }
    // An 8-bit surface without colours cannot be drawn into.
    uint8_t index = 0;
    EXPECT_EQ(CreateSurfaceDC({&index, 1, GDI_PIXEL_FORMAT::P8, 1, 1}), nullptr);
    // Pitch checks know each format's pixel size.
    uint8_t row[8] = {};
    EXPECT_EQ(CreateSurfaceDC({row, 8, GDI_PIXEL_FORMAT::R8G8B8, 3, 1}), nullptr);
    HDC fits = CreateSurfaceDC({row, 8, GDI_PIXEL_FORMAT::R8G8B8, 2, 1});
    EXPECT_NE(fits, nullptr);
    DeleteDC(fits);
}
