#pragma once
// Image files in memory: reading BMP, TGA, JPEG, PNG, DDS, PFM, PPM (and PGM;
// binary, 8-bit) and Radiance HDR into 32-bit ARGB words, and writing BMP,
// TGA, JPEG, PNG and DDS. Every reader takes untrusted bytes: the reader is
// chosen by the file's signature, never its name; sizes and counts are
// checked before use, a file too short for the picture its header claims is
// refused before anything is allocated, and a malformed file is refused,
// never trusted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/image_format.h"

enum class IMAGE_FILE_KIND : uint32_t { BMP = 0, JPG = 1, TGA = 2, PNG = 3, DDS = 4, PPM = 5, DIB = 6, HDR = 7, PFM = 8 };
enum class IMAGE_RESOURCE_KIND : uint32_t { TEXTURE = 0, VOLUME = 1, CUBE = 2 };

// Largest edge a reader accepts; bigger images are refused.
constexpr uint32_t IMAGE_MAX_EDGE = 16384;

struct IMAGE_INFO {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    IMAGE_PIXEL_FORMAT format = IMAGE_PIXEL_FORMAT::UNKNOWN; // as stored in the file
    IMAGE_RESOURCE_KIND resource = IMAGE_RESOURCE_KIND::TEXTURE;
    IMAGE_FILE_KIND file = IMAGE_FILE_KIND::BMP;
};

// One stored level of one face or volume, in the file's own format (DDS only).
struct IMAGE_LEVEL {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    std::vector<uint8_t> bytes; // rows packed by ImageRowPitch, slices one after another
};

struct IMAGE {
    IMAGE_INFO info;
    // Level 0 as ARGB: width x height texels per face (six faces, +X first, for
    // a cube) or per slice (depth slices for a volume), rows top to bottom.
    std::vector<uint32_t> argb;
    // DDS keeps every level of every face in its stored format, so that
    // compressed blocks can be uploaded as they are: face-major, then level.
    std::vector<IMAGE_LEVEL> stored;
};

// The little-endian 32-bit number at p (the image files' byte order).
inline uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Which kind of file the bytes hold, from their signature (false when none fits);
// TGA, which has none, only when its header is plausible.
bool IdentifyImageFile(const uint8_t* data, size_t size, IMAGE_FILE_KIND& kind);
bool ReadImageInfo(const uint8_t* data, size_t size, IMAGE_INFO& info);
bool DecodeImage(const uint8_t* data, size_t size, IMAGE& image);
// The texels of every picture DecodeImage has decoded in this process, so
// that tests can see whether a picture was decoded at all.
uint64_t GetDecodedImageTexels();

// Writers. `argb` holds width x height texels; `keepAlpha` keeps the alpha
// channel where the file kind can hold one (BMP 32-bit, TGA 32-bit, PNG RGBA).
// JPEG quality is 1..100.
bool EncodeImage(IMAGE_FILE_KIND kind, const uint32_t* argb, uint32_t width, uint32_t height, bool keepAlpha,
                 std::vector<uint8_t>& out, int jpegQuality = 90);
// DDS of a 2D texture: every level given in `format` (uncompressed or DXT).
bool EncodeDds(IMAGE_PIXEL_FORMAT format, const std::vector<IMAGE_LEVEL>& levels, std::vector<uint8_t>& out);

// The file kinds by extension ("jpg", "png", ...), without regard to case.
bool ImageFileKindFromExtension(const std::string& extension, IMAGE_FILE_KIND& kind);
