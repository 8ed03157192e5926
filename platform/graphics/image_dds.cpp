// DDS files: a 128-byte header (signature and surface description) followed
// by every level of every face, largest first.
#include <algorithm>
#include <cstring>

#include "platform/graphics/image_codec.h"

bool ReadDdsInfo(const uint8_t* data, size_t size, IMAGE_INFO& info);
bool DecodeDds(const uint8_t* data, size_t size, IMAGE& image);

namespace {

constexpr size_t HEADER_SIZE = 128;
constexpr uint32_t FLAG_MIPMAPCOUNT = 0x20000;
constexpr uint32_t FLAG_DEPTH = 0x800000;
constexpr uint32_t PF_ALPHAPIXELS = 0x1, PF_ALPHA = 0x2, PF_FOURCC = 0x4, PF_RGB = 0x40, PF_LUMINANCE = 0x20000;
constexpr uint32_t CAPS2_CUBEMAP = 0x200, CAPS2_VOLUME = 0x200000;
constexpr uint32_t CAPS_TEXTURE = 0x1000, CAPS_COMPLEX = 0x8, CAPS_MIPMAP = 0x400000;

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

struct MASKS {
    IMAGE_PIXEL_FORMAT format;
    uint32_t flags, bits, r, g, b, a;
};

const MASKS MASK_TABLE[] = {
    {IMAGE_PIXEL_FORMAT::A8R8G8B8, PF_RGB | PF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {IMAGE_PIXEL_FORMAT::X8R8G8B8, PF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {IMAGE_PIXEL_FORMAT::A8B8G8R8, PF_RGB | PF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {IMAGE_PIXEL_FORMAT::X8B8G8R8, PF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {IMAGE_PIXEL_FORMAT::R8G8B8, PF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {IMAGE_PIXEL_FORMAT::R5G6B5, PF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {IMAGE_PIXEL_FORMAT::A1R5G5B5, PF_RGB | PF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {IMAGE_PIXEL_FORMAT::X1R5G5B5, PF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {IMAGE_PIXEL_FORMAT::A4R4G4B4, PF_RGB | PF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {IMAGE_PIXEL_FORMAT::X4R4G4B4, PF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {IMAGE_PIXEL_FORMAT::A8L8, PF_LUMINANCE | PF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {IMAGE_PIXEL_FORMAT::L8, PF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {IMAGE_PIXEL_FORMAT::A8, PF_ALPHA, 8, 0, 0, 0, 0xFF},
};

IMAGE_PIXEL_FORMAT FormatOfPixelFormat(const uint8_t* pf)
{
    uint32_t flags = ReadLittleEndian32(pf + 4), fourcc = ReadLittleEndian32(pf + 8), bits = ReadLittleEndian32(pf + 12);
    if (flags & PF_FOURCC) {
        if (fourcc == FourCC('D', 'X', 'T', '1'))
            return IMAGE_PIXEL_FORMAT::DXT1;
        if (fourcc == FourCC('D', 'X', 'T', '2') || fourcc == FourCC('D', 'X', 'T', '3'))
            return IMAGE_PIXEL_FORMAT::DXT3;
        if (fourcc == FourCC('D', 'X', 'T', '4') || fourcc == FourCC('D', 'X', 'T', '5'))
            return IMAGE_PIXEL_FORMAT::DXT5;
        return IMAGE_PIXEL_FORMAT::UNKNOWN;
    }
    uint32_t r = ReadLittleEndian32(pf + 16), g = ReadLittleEndian32(pf + 20), b = ReadLittleEndian32(pf + 24);
    uint32_t a = (flags & (PF_ALPHAPIXELS | PF_ALPHA)) ? ReadLittleEndian32(pf + 28) : 0;
    uint32_t kind = flags & (PF_RGB | PF_LUMINANCE | PF_ALPHA);
    for (const MASKS& m : MASK_TABLE) {
        if (m.bits != bits || (m.flags & (PF_RGB | PF_LUMINANCE | PF_ALPHA)) != kind)
            continue;
        if (m.r == r && m.g == g && m.b == b && m.a == a)
            return m.format;
    }
    return IMAGE_PIXEL_FORMAT::UNKNOWN;
}

struct DDS_LAYOUT {
    IMAGE_INFO info;
    uint32_t faces = 1;
};

bool ReadLayout(const uint8_t* d, size_t size, DDS_LAYOUT& layout)
{
    if (!d || size < HEADER_SIZE || std::memcmp(d, "DDS ", 4) != 0 || ReadLittleEndian32(d + 4) != 124 || ReadLittleEndian32(d + 76) != 32)
        return false;
    uint32_t flags = ReadLittleEndian32(d + 8), height = ReadLittleEndian32(d + 12), width = ReadLittleEndian32(d + 16);
    uint32_t depth = (flags & FLAG_DEPTH) ? std::max(1u, ReadLittleEndian32(d + 24)) : 1;
    uint32_t caps2 = ReadLittleEndian32(d + 112);
    IMAGE_INFO& info = layout.info;
    info = IMAGE_INFO{};
    info.file = IMAGE_FILE_KIND::DDS;
    info.format = FormatOfPixelFormat(d + 76);
    if (info.format == IMAGE_PIXEL_FORMAT::UNKNOWN)
        return false;
    if (width == 0 || height == 0 || width > IMAGE_MAX_EDGE || height > IMAGE_MAX_EDGE || depth > 2048)
        return false;
    info.width = width;
    info.height = height;
    if (caps2 & CAPS2_VOLUME) {
        info.resource = IMAGE_RESOURCE_KIND::VOLUME;
        info.depth = depth;
        if (ImageFormatIsBlock(info.format))
            return false;
    } else if (caps2 & CAPS2_CUBEMAP) {
        // Only complete cubes: the six face bits all set.
        if ((caps2 & 0xFC00) != 0xFC00 || width != height)
            return false;
        info.resource = IMAGE_RESOURCE_KIND::CUBE;
        layout.faces = 6;
    }
    uint32_t full = ImageFullMipCount(width, height, info.depth);
    uint32_t count = (flags & FLAG_MIPMAPCOUNT) ? ReadLittleEndian32(d + 28) : 1;
    info.mipLevels = std::clamp(count, 1u, full);
    return true;
}

} // namespace

bool ReadDdsInfo(const uint8_t* data, size_t size, IMAGE_INFO& info)
{
    DDS_LAYOUT layout;
    if (!ReadLayout(data, size, layout))
        return false;
    info = layout.info;
    return true;
}

bool DecodeDds(const uint8_t* data, size_t size, IMAGE& image)
{
    DDS_LAYOUT layout;
    if (!ReadLayout(data, size, layout))
        return false;
    const IMAGE_INFO& info = layout.info;
    std::vector<IMAGE_LEVEL> stored;
    size_t at = HEADER_SIZE;
    for (uint32_t face = 0; face < layout.faces; ++face) {
        for (uint32_t level = 0; level < info.mipLevels; ++level) {
            IMAGE_LEVEL out;
            out.width = std::max(1u, info.width >> level);
            out.height = std::max(1u, info.height >> level);
            out.depth = std::max(1u, info.depth >> level);
            size_t bytes = ImageLevelSize(info.format, out.width, out.height) * out.depth;
            if (bytes > size - at)
                return false;
            out.bytes.assign(data + at, data + at + bytes);
            at += bytes;
            stored.push_back(std::move(out));
        }
    }
    // Level 0 of every face (or slice) as ARGB.
    uint32_t planes = layout.faces * info.depth;
    std::vector<uint32_t> argb(size_t(info.width) * info.height * planes);
    size_t pitch = ImageRowPitch(info.format, info.width);
    size_t planeBytes = ImageLevelSize(info.format, info.width, info.height);
    for (uint32_t face = 0; face < layout.faces; ++face) {
        const IMAGE_LEVEL& top = stored[size_t(face) * info.mipLevels];
        for (uint32_t slice = 0; slice < info.depth; ++slice) {
            uint32_t plane = face * info.depth + slice;
            ConvertToArgb(info.format, top.bytes.data() + slice * planeBytes, pitch, info.width, info.height,
                          argb.data() + size_t(plane) * info.width * info.height);
        }
    }
    image.info = info;
    image.argb = std::move(argb);
    image.stored = std::move(stored);
    return true;
}

bool EncodeDds(IMAGE_PIXEL_FORMAT format, const std::vector<IMAGE_LEVEL>& levels, std::vector<uint8_t>& out)
{
    if (levels.empty() || levels[0].width == 0 || levels[0].height == 0)
        return false;
    uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, "DDS ", 4);
    Put32(header + 4, 124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    bool block = ImageFormatIsBlock(format);
    flags |= block ? 0x80000 : 0x8; // linear size or pitch
    if (levels.size() > 1)
        flags |= FLAG_MIPMAPCOUNT;
    Put32(header + 8, flags);
    Put32(header + 12, levels[0].height);
    Put32(header + 16, levels[0].width);
    Put32(header + 20, uint32_t(block ? ImageLevelSize(format, levels[0].width, levels[0].height)
                                      : ImageRowPitch(format, levels[0].width)));
    Put32(header + 28, uint32_t(levels.size()));
    uint8_t* pf = header + 76;
    Put32(pf, 32);
    if (block) {
        Put32(pf + 4, PF_FOURCC);
        Put32(pf + 8, format == IMAGE_PIXEL_FORMAT::DXT1   ? FourCC('D', 'X', 'T', '1')
                      : format == IMAGE_PIXEL_FORMAT::DXT3 ? FourCC('D', 'X', 'T', '3')
                                                           : FourCC('D', 'X', 'T', '5'));
    } else {
        const MASKS* masks = nullptr;
        for (const MASKS& m : MASK_TABLE)
            if (m.format == format)
                masks = &m;
        if (!masks)
            return false;
        Put32(pf + 4, masks->flags);
        Put32(pf + 12, masks->bits);
        Put32(pf + 16, masks->r);
        Put32(pf + 20, masks->g);
        Put32(pf + 24, masks->b);
        Put32(pf + 28, masks->a);
    }
    Put32(header + 108, CAPS_TEXTURE | (levels.size() > 1 ? CAPS_COMPLEX | CAPS_MIPMAP : 0));
    out.assign(header, header + HEADER_SIZE);
    for (const IMAGE_LEVEL& level : levels) {
        if (level.bytes.size() != ImageLevelSize(format, level.width, level.height))
            return false;
        out.insert(out.end(), level.bytes.begin(), level.bytes.end());
    }
    return true;
}
