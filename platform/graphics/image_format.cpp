#include "platform/graphics/image_format.h"

#include <algorithm>
#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_dxt.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

uint32_t Expand(uint32_t value, uint32_t bits)
{
    // Replicates the high bits so that full scale maps to 255.
    if (bits == 0)
        return 0;
    uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Write16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t Luminance(uint32_t argb)
{
    return (Channel(argb, 16) * 77 + Channel(argb, 8) * 150 + Channel(argb, 0) * 29 + 128) >> 8;
}

uint32_t Rgb565ToArgb(uint16_t c)
{
    return 0xFF000000u | (Expand((c >> 11) & 31, 5) << 16) | (Expand((c >> 5) & 63, 6) << 8) | Expand(c & 31, 5);
}

} // namespace

uint32_t ImageBytesPerTexel(IMAGE_PIXEL_FORMAT format)
{
    switch (format) {
    case IMAGE_PIXEL_FORMAT::A8R8G8B8:
    case IMAGE_PIXEL_FORMAT::X8R8G8B8:
    case IMAGE_PIXEL_FORMAT::A8B8G8R8:
    case IMAGE_PIXEL_FORMAT::X8B8G8R8:
        return 4;
    case IMAGE_PIXEL_FORMAT::R8G8B8:
        return 3;
    case IMAGE_PIXEL_FORMAT::R5G6B5:
    case IMAGE_PIXEL_FORMAT::A1R5G5B5:
    case IMAGE_PIXEL_FORMAT::X1R5G5B5:
    case IMAGE_PIXEL_FORMAT::A4R4G4B4:
    case IMAGE_PIXEL_FORMAT::X4R4G4B4:
    case IMAGE_PIXEL_FORMAT::A8L8:
        return 2;
    case IMAGE_PIXEL_FORMAT::L8:
    case IMAGE_PIXEL_FORMAT::A8:
        return 1;
    default:
        return 0;
    }
}

bool ImageFormatIsBlock(IMAGE_PIXEL_FORMAT format)
{
    return format == IMAGE_PIXEL_FORMAT::DXT1 || format == IMAGE_PIXEL_FORMAT::DXT3 ||
           format == IMAGE_PIXEL_FORMAT::DXT5;
}

bool ImageFormatHasAlpha(IMAGE_PIXEL_FORMAT format)
{
    switch (format) {
    case IMAGE_PIXEL_FORMAT::A8R8G8B8:
    case IMAGE_PIXEL_FORMAT::A1R5G5B5:
    case IMAGE_PIXEL_FORMAT::A4R4G4B4:
    case IMAGE_PIXEL_FORMAT::A8:
    case IMAGE_PIXEL_FORMAT::A8L8:
    case IMAGE_PIXEL_FORMAT::A8B8G8R8:
    case IMAGE_PIXEL_FORMAT::DXT3:
    case IMAGE_PIXEL_FORMAT::DXT5:
        return true;
    default:
        return false;
    }
}

size_t ImageRowPitch(IMAGE_PIXEL_FORMAT format, uint32_t width)
{
    if (ImageFormatIsBlock(format)) {
        size_t blocks = (size_t(width) + 3) / 4;
        return blocks * (format == IMAGE_PIXEL_FORMAT::DXT1 ? 8 : 16);
    }
    return size_t(width) * ImageBytesPerTexel(format);
}

size_t ImageRowCount(IMAGE_PIXEL_FORMAT format, uint32_t height)
{
    return ImageFormatIsBlock(format) ? (size_t(height) + 3) / 4 : height;
}

size_t ImageLevelSize(IMAGE_PIXEL_FORMAT format, uint32_t width, uint32_t height)
{
    return ImageRowPitch(format, width) * ImageRowCount(format, height);
}

uint32_t ImageFullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = std::max({width, height, depth, 1u});
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t UnpackTexel(IMAGE_PIXEL_FORMAT format, const uint8_t* t)
{
    switch (format) {
    case IMAGE_PIXEL_FORMAT::A8R8G8B8:
        return Read32(t);
    case IMAGE_PIXEL_FORMAT::X8R8G8B8:
        return Read32(t) | 0xFF000000u;
    case IMAGE_PIXEL_FORMAT::A8B8G8R8: {
        uint32_t v = Read32(t);
        return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
    case IMAGE_PIXEL_FORMAT::X8B8G8R8: {
        uint32_t v = Read32(t);
        return 0xFF000000u | (v & 0x0000FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
    case IMAGE_PIXEL_FORMAT::R8G8B8:
        return 0xFF000000u | (uint32_t(t[2]) << 16) | (uint32_t(t[1]) << 8) | t[0];
    case IMAGE_PIXEL_FORMAT::R5G6B5:
        return Rgb565ToArgb(Read16(t));
    case IMAGE_PIXEL_FORMAT::A1R5G5B5:
    case IMAGE_PIXEL_FORMAT::X1R5G5B5: {
        uint16_t c = Read16(t);
        uint32_t a = format == IMAGE_PIXEL_FORMAT::X1R5G5B5 || (c & 0x8000) ? 0xFFu : 0u;
        return (a << 24) | (Expand((c >> 10) & 31, 5) << 16) | (Expand((c >> 5) & 31, 5) << 8) | Expand(c & 31, 5);
    }
    case IMAGE_PIXEL_FORMAT::A4R4G4B4:
    case IMAGE_PIXEL_FORMAT::X4R4G4B4: {
        uint16_t c = Read16(t);
        uint32_t a = format == IMAGE_PIXEL_FORMAT::X4R4G4B4 ? 0xFFu : Expand(c >> 12, 4);
        return (a << 24) | (Expand((c >> 8) & 15, 4) << 16) | (Expand((c >> 4) & 15, 4) << 8) | Expand(c & 15, 4);
    }
    case IMAGE_PIXEL_FORMAT::L8:
        return 0xFF000000u | (uint32_t(t[0]) * 0x010101u);
    case IMAGE_PIXEL_FORMAT::A8:
        return uint32_t(t[0]) << 24;
    case IMAGE_PIXEL_FORMAT::A8L8:
        return (uint32_t(t[1]) << 24) | (uint32_t(t[0]) * 0x010101u);
    default:
        return 0;
    }
}

void PackTexel(IMAGE_PIXEL_FORMAT format, uint32_t argb, uint8_t* t)
{
    uint32_t a = Channel(argb, 24), r = Channel(argb, 16), g = Channel(argb, 8), b = Channel(argb, 0);
    switch (format) {
    case IMAGE_PIXEL_FORMAT::A8R8G8B8:
        Write32(t, argb);
        break;
    case IMAGE_PIXEL_FORMAT::X8R8G8B8:
        Write32(t, argb | 0xFF000000u);
        break;
    case IMAGE_PIXEL_FORMAT::A8B8G8R8:
        Write32(t, (a << 24) | (b << 16) | (g << 8) | r);
        break;
    case IMAGE_PIXEL_FORMAT::X8B8G8R8:
        Write32(t, 0xFF000000u | (b << 16) | (g << 8) | r);
        break;
    case IMAGE_PIXEL_FORMAT::R8G8B8:
        t[0] = uint8_t(b);
        t[1] = uint8_t(g);
        t[2] = uint8_t(r);
        break;
    case IMAGE_PIXEL_FORMAT::R5G6B5:
        Write16(t, uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
        break;
    case IMAGE_PIXEL_FORMAT::A1R5G5B5:
    case IMAGE_PIXEL_FORMAT::X1R5G5B5: {
        uint16_t top = format == IMAGE_PIXEL_FORMAT::A1R5G5B5 && a >= 128 ? 0x8000 : 0;
        Write16(t, uint16_t(top | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
        break;
    }
    case IMAGE_PIXEL_FORMAT::A4R4G4B4:
    case IMAGE_PIXEL_FORMAT::X4R4G4B4: {
        uint32_t a4 = format == IMAGE_PIXEL_FORMAT::A4R4G4B4 ? (a >> 4) : 0;
        Write16(t, uint16_t((a4 << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)));
        break;
    }
    case IMAGE_PIXEL_FORMAT::L8:
        t[0] = uint8_t(Luminance(argb));
        break;
    case IMAGE_PIXEL_FORMAT::A8:
        t[0] = uint8_t(a);
        break;
    case IMAGE_PIXEL_FORMAT::A8L8:
        t[0] = uint8_t(Luminance(argb));
        t[1] = uint8_t(a);
        break;
    default:
        break;
    }
}

void DecodeDxtBlock(IMAGE_PIXEL_FORMAT format, const uint8_t* block, uint32_t texels[16])
{
    const uint8_t* colour = format == IMAGE_PIXEL_FORMAT::DXT1 ? block : block + 8;
    uint16_t c0 = Read16(colour), c1 = Read16(colour + 2);
    uint32_t palette[4];
    palette[0] = Rgb565ToArgb(c0);
    palette[1] = Rgb565ToArgb(c1);
    bool fourColours = c0 > c1 || format != IMAGE_PIXEL_FORMAT::DXT1;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t p0 = Channel(palette[0], shift), p1 = Channel(palette[1], shift);
        if (fourColours) {
            palette[2] = (palette[2] & ~(0xFFu << shift)) | (((2 * p0 + p1) / 3) << shift);
            palette[3] = (palette[3] & ~(0xFFu << shift)) | (((p0 + 2 * p1) / 3) << shift);
        } else {
            palette[2] = (palette[2] & ~(0xFFu << shift)) | (((p0 + p1) / 2) << shift);
            palette[3] &= ~(0xFFu << shift);
        }
    }
    palette[2] |= 0xFF000000u;
    palette[3] = fourColours ? (palette[3] | 0xFF000000u) : 0u;
    uint32_t indices = Read32(colour + 4);
    for (int i = 0; i < 16; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];

    if (format == IMAGE_PIXEL_FORMAT::DXT3) {
        for (int i = 0; i < 16; ++i) {
            uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            texels[i] = (texels[i] & 0x00FFFFFFu) | (Expand(a, 4) << 24);
        }
    } else if (format == IMAGE_PIXEL_FORMAT::DXT5) {
        uint32_t a[8];
        a[0] = block[0];
        a[1] = block[1];
        if (a[0] > a[1]) {
            for (int i = 1; i < 7; ++i)
                a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
        } else {
            for (int i = 1; i < 5; ++i)
                a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
            a[6] = 0;
            a[7] = 255;
        }
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            texels[i] = (texels[i] & 0x00FFFFFFu) | (a[(bits >> (3 * i)) & 7] << 24);
    }
}

void EncodeDxtBlock(IMAGE_PIXEL_FORMAT format, const uint32_t texels[16], uint8_t* block)
{
    uint8_t rgba[64];
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = uint8_t(Channel(texels[i], 16));
        rgba[4 * i + 1] = uint8_t(Channel(texels[i], 8));
        rgba[4 * i + 2] = uint8_t(Channel(texels[i], 0));
        rgba[4 * i + 3] = uint8_t(Channel(texels[i], 24));
        transparent = transparent || Channel(texels[i], 24) < 128;
    }
    if (format == IMAGE_PIXEL_FORMAT::DXT5) {
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        return;
    }
    uint8_t* colour = format == IMAGE_PIXEL_FORMAT::DXT1 ? block : block + 8;
    stb_compress_dxt_block(colour, rgba, 0, STB_DXT_HIGHQUAL);
    if (format == IMAGE_PIXEL_FORMAT::DXT3) {
        std::memset(block, 0, 8);
        for (int i = 0; i < 16; ++i)
            block[i / 2] |= uint8_t((Channel(texels[i], 24) >> 4) << ((i & 1) * 4));
        return;
    }
    // DXT1 keeps cut-out alpha: switch the block to its three-colour mode
    // (c0 <= c1) where index 3 is transparent black.
    if (!transparent)
        return;
    uint16_t c0 = Read16(colour), c1 = Read16(colour + 2);
    uint16_t lo = std::min(c0, c1), hi = std::max(c0, c1);
    Write16(colour, lo);
    Write16(colour + 2, hi);
    uint32_t ends[2] = {Rgb565ToArgb(lo), Rgb565ToArgb(hi)};
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t index;
        if (Channel(texels[i], 24) < 128) {
            index = 3;
        } else {
            // Nearest of the two ends and their midpoint, by summed distance.
            auto distance = [&](uint32_t c) {
                int d = 0;
                for (int s = 0; s < 24; s += 8)
                    d += std::abs(int(Channel(c, s)) - int(Channel(texels[i], s)));
                return d;
            };
            uint32_t mid = 0;
            for (int s = 0; s < 24; s += 8)
                mid |= ((Channel(ends[0], s) + Channel(ends[1], s)) / 2) << s;
            int d0 = distance(ends[0]), d1 = distance(ends[1]), d2 = distance(mid);
            index = d0 <= d1 && d0 <= d2 ? 0 : (d1 <= d2 ? 1 : 2);
        }
        indices |= index << (2 * i);
    }
    Write32(colour + 4, indices);
}

bool ConvertToArgb(IMAGE_PIXEL_FORMAT format, const uint8_t* source, size_t pitch, uint32_t width, uint32_t height,
                   uint32_t* destination)
{
    if (ImageFormatIsBlock(format)) {
        size_t blockBytes = format == IMAGE_PIXEL_FORMAT::DXT1 ? 8 : 16;
        uint32_t texels[16];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                DecodeDxtBlock(format, source + by * pitch + bx * blockBytes, texels);
                for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                        destination[size_t(by * 4 + y) * width + bx * 4 + x] = texels[y * 4 + x];
            }
        }
        return true;
    }
    uint32_t bytes = ImageBytesPerTexel(format);
    if (bytes == 0)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + y * pitch;
        for (uint32_t x = 0; x < width; ++x)
            destination[size_t(y) * width + x] = UnpackTexel(format, row + x * bytes);
    }
    return true;
}

bool ConvertFromArgb(IMAGE_PIXEL_FORMAT format, const uint32_t* source, uint32_t width, uint32_t height,
                     uint8_t* destination, size_t pitch)
{
    if (ImageFormatIsBlock(format)) {
        size_t blockBytes = format == IMAGE_PIXEL_FORMAT::DXT1 ? 8 : 16;
        uint32_t texels[16];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                // Edge blocks repeat the last row and column.
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        uint32_t sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                        texels[y * 4 + x] = source[size_t(sy) * width + sx];
                    }
                EncodeDxtBlock(format, texels, destination + by * pitch + bx * blockBytes);
            }
        }
        return true;
    }
    // Pictures mostly go up in the two 32-bit layouts of ARGB itself: their
    // rows are written whole rather than one texel's format choice at a time.
    if (format == IMAGE_PIXEL_FORMAT::A8R8G8B8 || format == IMAGE_PIXEL_FORMAT::X8R8G8B8) {
        const uint32_t opaque = format == IMAGE_PIXEL_FORMAT::X8R8G8B8 ? 0xFF000000u : 0u;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = destination + y * pitch;
            const uint32_t* from = source + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x)
                Write32(row + size_t(x) * 4, from[x] | opaque);
        }
        return true;
    }
    uint32_t bytes = ImageBytesPerTexel(format);
    if (bytes == 0)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = destination + y * pitch;
        for (uint32_t x = 0; x < width; ++x)
            PackTexel(format, source[size_t(y) * width + x], row + x * bytes);
    }
    return true;
}

std::vector<uint32_t> BoxFilterDown(const uint32_t* source, uint32_t width, uint32_t height)
{
    uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    std::vector<uint32_t> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            uint32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            uint32_t taps[4] = {source[size_t(y0) * width + x0], source[size_t(y0) * width + x1],
                                source[size_t(y1) * width + x0], source[size_t(y1) * width + x1]};
            uint32_t result = 0;
            for (int s = 0; s < 32; s += 8) {
                uint32_t sum = 0;
                for (uint32_t t : taps)
                    sum += Channel(t, s);
                result |= ((sum + 2) / 4) << s;
            }
            out[size_t(y) * w + x] = result;
        }
    }
    return out;
}

std::vector<uint32_t> ResampleArgb(const uint32_t* source, uint32_t width, uint32_t height, uint32_t newWidth,
                                   uint32_t newHeight, bool linear)
{
    std::vector<uint32_t> out(size_t(newWidth) * newHeight);
    if (width == 0 || height == 0)
        return out;
    for (uint32_t y = 0; y < newHeight; ++y) {
        for (uint32_t x = 0; x < newWidth; ++x) {
            float fx = (x + 0.5f) * width / newWidth - 0.5f, fy = (y + 0.5f) * height / newHeight - 0.5f;
            if (!linear) {
                uint32_t sx = std::min(uint32_t(x * uint64_t(width) / newWidth), width - 1);
                uint32_t sy = std::min(uint32_t(y * uint64_t(height) / newHeight), height - 1);
                out[size_t(y) * newWidth + x] = source[size_t(sy) * width + sx];
                continue;
            }
            fx = std::clamp(fx, 0.0f, float(width - 1));
            fy = std::clamp(fy, 0.0f, float(height - 1));
            uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
            uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
            float ax = fx - x0, ay = fy - y0;
            uint32_t result = 0;
            for (int s = 0; s < 32; s += 8) {
                float top = Channel(source[size_t(y0) * width + x0], s) * (1 - ax) +
                            Channel(source[size_t(y0) * width + x1], s) * ax;
                float bottom = Channel(source[size_t(y1) * width + x0], s) * (1 - ax) +
                               Channel(source[size_t(y1) * width + x1], s) * ax;
                result |= uint32_t(std::clamp(top * (1 - ay) + bottom * ay + 0.5f, 0.0f, 255.0f)) << s;
            }
            out[size_t(y) * newWidth + x] = result;
        }
    }
    return out;
}
