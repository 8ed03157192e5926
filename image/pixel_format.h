#pragma once
// The three codings of the system's pixel formats (state word, depth code,
// pixel format code), the packing and unpacking rules every converter uses,
// and the two general converters.
#include <cstddef>
#include <cstdint>

#include "platform/window/window.h" // RECT

// Fields of a surface's state word that name its format.
constexpr uint32_t SURFACE_FORMAT_MASK = 0x0000000Fu;
constexpr uint32_t SURFACE_LAYOUT_MASK = 0x000000F0u;
constexpr uint32_t SURFACE_FORMAT_NONE = 0; // at creation: the display's format
constexpr uint32_t SURFACE_FORMAT_8 = 1;    // palette indices
constexpr uint32_t SURFACE_FORMAT_16 = 2;
constexpr uint32_t SURFACE_FORMAT_24 = 3;
constexpr uint32_t SURFACE_FORMAT_32 = 4;
constexpr uint32_t SURFACE_LAYOUT_555 = 0x00;
constexpr uint32_t SURFACE_LAYOUT_565 = 0x10;
constexpr uint32_t SURFACE_LAYOUT_4444 = 0x20; // created and locked, never blitted, filled or keyed

// Depth codes, by which the software blitters choose their conversions.
enum : int32_t
{
    DEPTH_NONE = 0,
    DEPTH_8 = 1,
    DEPTH_555 = 2,
    DEPTH_565 = 3,
    DEPTH_24 = 4,
    DEPTH_32 = 5,
};

// Pixel format codes, by which pixels move between surfaces and textures.
// Each also answers to the Direct3D 9 number of the same layout.
enum : int32_t
{
    PIXEL_FORMAT_NONE = 0,
    PIXEL_FORMAT_INDEX8 = 1000,
    PIXEL_FORMAT_555 = 1001,  // or 24 (X1R5G5B5)
    PIXEL_FORMAT_1555 = 1002, // or 25 (A1R5G5B5)
    PIXEL_FORMAT_565 = 1003,  // or 23 (R5G6B5)
    PIXEL_FORMAT_24 = 1004,   // or 20 (R8G8B8)
    PIXEL_FORMAT_32 = 1005,   // or 22 (X8R8G8B8)
    PIXEL_FORMAT_8888 = 1006, // or 21 (A8R8G8B8)
    PIXEL_FORMAT_D3D_R8G8B8 = 20,
    PIXEL_FORMAT_D3D_A8R8G8B8 = 21,
    PIXEL_FORMAT_D3D_X8R8G8B8 = 22,
    PIXEL_FORMAT_D3D_R5G6B5 = 23,
    PIXEL_FORMAT_D3D_X1R5G5B5 = 24,
    PIXEL_FORMAT_D3D_A1R5G5B5 = 25,
    PIXEL_FORMAT_D3D_A4R4G4B4 = 26,
    PIXEL_FORMAT_D3D_X4R4G4B4 = 30,
};

// 1, 2, 2, 3, 4 for depth codes 1-5; 0 for any other.
int BytesPerPixelOfDepth(int depth);
// The depth code of a state word: 0 for no format, a 4-4-4-4 layout or an
// unknown code.
int DepthCodeOfState(uint32_t state);
// 1, 2, 3, 4 for format codes 1-4 of a state word's low nibble; 0 otherwise.
int BytesPerPixelOfFormatCode(uint32_t formatCode);

// Packing truncates each component to its field (shifts only).
inline uint16_t Pack555(uint32_t red, uint32_t green, uint32_t blue)
{
    return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}
inline uint16_t Pack1555(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return static_cast<uint16_t>(Pack555(red, green, blue) | ((alpha >> 7) << 15));
}
inline uint16_t Pack565(uint32_t red, uint32_t green, uint32_t blue)
{
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}
inline uint16_t Pack4444(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return static_cast<uint16_t>(((alpha >> 4) << 12) | ((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4));
}
inline uint16_t Pack444(uint32_t red, uint32_t green, uint32_t blue)
{
    return static_cast<uint16_t>(((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4));
}

// Plain unpacking: each field shifted to the top of a byte, low bits 0.
inline void Unpack555(uint16_t word, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = static_cast<uint8_t>(((word >> 10) & 0x1F) << 3);
    green = static_cast<uint8_t>(((word >> 5) & 0x1F) << 3);
    blue = static_cast<uint8_t>((word & 0x1F) << 3);
}
inline void Unpack565(uint16_t word, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = static_cast<uint8_t>(((word >> 11) & 0x1F) << 3);
    green = static_cast<uint8_t>(((word >> 5) & 0x3F) << 2);
    blue = static_cast<uint8_t>((word & 0x1F) << 3);
}

// Saturating unpacking: a field of all ones reads as 255, so white stays white.
inline uint8_t Saturate5(uint32_t field)
{
    return field == 0x1F ? 255 : static_cast<uint8_t>(field << 3);
}
inline uint8_t Saturate6(uint32_t field)
{
    return field == 0x3F ? 255 : static_cast<uint8_t>(field << 2);
}
inline void Unpack555Saturating(uint16_t word, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = Saturate5((word >> 10) & 0x1F);
    green = Saturate5((word >> 5) & 0x1F);
    blue = Saturate5(word & 0x1F);
}
inline void Unpack565Saturating(uint16_t word, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = Saturate5((word >> 11) & 0x1F);
    green = Saturate6((word >> 5) & 0x3F);
    blue = Saturate5(word & 0x1F);
}

// Converts a rectangle between two locked buffers by pixel format code (or
// the matching Direct3D number). False, converting nothing, when the
// rectangles differ in size. An unknown source format reads as transparent
// black; an unknown destination format (8-bit indices among them) is left
// unwritten. The caller keeps both rectangles inside their buffers.
bool ConvertPixels(const void* source, int32_t sourcePitch, const RECT& sourceRect, int32_t sourceFormat,
                   void* destination, int32_t destinationPitch, const RECT& destinationRect,
                   int32_t destinationFormat, bool forceOpaque);

// The same by bits per pixel (15, 16, 24, 32), with whole-row and
// whole-pixel shortcuts for the large 32-bit copies.
// The little-endian 16-bit word at p, and writing one there.
uint16_t ReadLittleEndian16(const uint8_t* p);
void WriteLittleEndian16(uint8_t* p, uint16_t word);

bool CopyImageRect(const void* source, const RECT& sourceRect, int sourceBits, int32_t sourcePitch,
                   void* destination, const RECT& destinationRect, int destinationBits, int32_t destinationPitch,
                   bool forceOpaque);
