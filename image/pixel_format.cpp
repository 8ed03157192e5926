/*
 * Converts rectangles of pixels between memory layouts and translates the codes that name those
 * layouts. Both converters insist on equal rectangle sizes, treat an empty rectangle or a null
 * buffer as finished work, and then walk row by row using the pitches. ConvertPixels chooses
 * layouts by pixel format code and CopyImageRect by bits per pixel; where bytes can't simply be
 * moved, a pixel is read into a COLOUR of four 8-bit components and written out again from it. The
 * byte-count helpers set the step between pixels, so they have to agree with the matching read and
 * write switches. No state is kept between calls.
 */
#include "image/pixel_format.h"

#include <cstring>

namespace
{
// The common form between a read and a write. It starts as transparent black, which is what a
// reader returns for a layout it doesn't know.
struct COLOUR
{
    uint8_t blue = 0, green = 0, red = 0, alpha = 0;
};

// Bytes one pixel of a format code takes; 0 for a code nothing reads.
int BytesOfFormat(int32_t format)
{
    switch (format)
    {
    case PIXEL_FORMAT_24:
    case PIXEL_FORMAT_D3D_R8G8B8: return 3;
    case PIXEL_FORMAT_8888:
    case PIXEL_FORMAT_D3D_A8R8G8B8:
    case PIXEL_FORMAT_32:
    case PIXEL_FORMAT_D3D_X8R8G8B8: return 4;
    case PIXEL_FORMAT_565:
    case PIXEL_FORMAT_D3D_R5G6B5:
    case PIXEL_FORMAT_555:
    case PIXEL_FORMAT_D3D_X1R5G5B5:
    case PIXEL_FORMAT_1555:
    case PIXEL_FORMAT_D3D_A1R5G5B5:
    case PIXEL_FORMAT_D3D_A4R4G4B4:
    case PIXEL_FORMAT_D3D_X4R4G4B4: return 2;
    default: return 0;
    }
}

// Reads exactly as many bytes as BytesOfFormat gives for the code, and none for an unknown one.
// Layouts without alpha come back opaque, so converting them to one with alpha gives visible
// pixels.
COLOUR ReadByFormat(const uint8_t* pixel, int32_t format)
{
    COLOUR c;
    switch (format)
    {
    case PIXEL_FORMAT_24:
    case PIXEL_FORMAT_D3D_R8G8B8:
        c.blue = pixel[0], c.green = pixel[1], c.red = pixel[2], c.alpha = 255;
        break;
    case PIXEL_FORMAT_8888:
    case PIXEL_FORMAT_D3D_A8R8G8B8:
        c.blue = pixel[0], c.green = pixel[1], c.red = pixel[2], c.alpha = pixel[3];
        break;
    case PIXEL_FORMAT_32:
    case PIXEL_FORMAT_D3D_X8R8G8B8:
        c.blue = pixel[0], c.green = pixel[1], c.red = pixel[2], c.alpha = 255;
        break;
    case PIXEL_FORMAT_565:
    case PIXEL_FORMAT_D3D_R5G6B5:
        Unpack565(ReadLittleEndian16(pixel), c.red, c.green, c.blue);
        c.alpha = 255;
        break;
    case PIXEL_FORMAT_555:
    case PIXEL_FORMAT_D3D_X1R5G5B5:
        Unpack555(ReadLittleEndian16(pixel), c.red, c.green, c.blue);
        c.alpha = 255;
        break;
    case PIXEL_FORMAT_1555:
    case PIXEL_FORMAT_D3D_A1R5G5B5:
    {
        uint16_t word = ReadLittleEndian16(pixel);
        Unpack555(word, c.red, c.green, c.blue);
        // The single alpha bit widens to 0 or 255. Pack1555 goes the other way by keeping the top
        // bit, so 127 is stored as 0 and 128 as 1.
        c.alpha = (word & 0x8000) ? 255 : 0;
        break;
    }
    case PIXEL_FORMAT_D3D_A4R4G4B4:
    case PIXEL_FORMAT_D3D_X4R4G4B4:
    {
        uint16_t word = ReadLittleEndian16(pixel);
        // Each 4-bit field moves to the top of its byte: 0xF84C gives alpha 240, red 128, green 64
        // and blue 192. A full alpha field therefore reads as 240, while the X layout ignores its
        // top four bits and reads as 255.
        c.alpha = format == PIXEL_FORMAT_D3D_A4R4G4B4 ? static_cast<uint8_t>(((word >> 12) & 0xF) << 4) : 255;
        c.red = static_cast<uint8_t>(((word >> 8) & 0xF) << 4);
        c.green = static_cast<uint8_t>(((word >> 4) & 0xF) << 4);
        c.blue = static_cast<uint8_t>((word & 0xF) << 4);
        break;
    }
    default: break; // transparent black
    }
    return c;
}

void WriteByFormat(uint8_t* pixel, int32_t format, const COLOUR& c)
{
    switch (format)
    {
    case PIXEL_FORMAT_24:
    case PIXEL_FORMAT_D3D_R8G8B8:
        pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red;
        break;
    case PIXEL_FORMAT_8888:
    case PIXEL_FORMAT_D3D_A8R8G8B8:
        pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red, pixel[3] = c.alpha;
        break;
    case PIXEL_FORMAT_32:
    case PIXEL_FORMAT_D3D_X8R8G8B8:
        // The unused byte is written as 255, so the pixel also reads as opaque if it is later
        // taken for A8R8G8B8.
        pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red, pixel[3] = 255;
        break;
    case PIXEL_FORMAT_565:
    case PIXEL_FORMAT_D3D_R5G6B5: WriteLittleEndian16(pixel, Pack565(c.red, c.green, c.blue)); break;
    case PIXEL_FORMAT_555:
    case PIXEL_FORMAT_D3D_X1R5G5B5: WriteLittleEndian16(pixel, Pack555(c.red, c.green, c.blue)); break;
    case PIXEL_FORMAT_1555:
    case PIXEL_FORMAT_D3D_A1R5G5B5: WriteLittleEndian16(pixel, Pack1555(c.red, c.green, c.blue, c.alpha)); break;
    case PIXEL_FORMAT_D3D_A4R4G4B4: WriteLittleEndian16(pixel, Pack4444(c.red, c.green, c.blue, c.alpha)); break;
    case PIXEL_FORMAT_D3D_X4R4G4B4: WriteLittleEndian16(pixel, Pack444(c.red, c.green, c.blue)); break;
    default: break;
    }
}

int BytesOfBits(int bits)
{
    switch (bits)
    {
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Here 15 bits means 5-5-5 and 16 means 5-6-5, though both take two bytes. The opaque flag matters
// for 32-bit sources alone, since the other depths carry no alpha and already give 255.
COLOUR ReadByBits(const uint8_t* pixel, int bits, bool forceOpaque)
{
    COLOUR c;
    switch (bits)
    {
    case 15:
        Unpack555(ReadLittleEndian16(pixel), c.red, c.green, c.blue);
        c.alpha = 255;
        break;
    case 16:
        Unpack565(ReadLittleEndian16(pixel), c.red, c.green, c.blue);
        c.alpha = 255;
        break;
    case 24:
        c.blue = pixel[0], c.green = pixel[1], c.red = pixel[2], c.alpha = 255;
        break;
    case 32:
        c.blue = pixel[0], c.green = pixel[1], c.red = pixel[2];
        c.alpha = forceOpaque ? 255 : pixel[3];
        break;
    default: break;
    }
    return c;
}

void WriteByBits(uint8_t* pixel, int bits, const COLOUR& c)
{
    switch (bits)
    {
    case 15: WriteLittleEndian16(pixel, Pack555(c.red, c.green, c.blue)); break;
    case 16: WriteLittleEndian16(pixel, Pack565(c.red, c.green, c.blue)); break;
    case 24: pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red; break;
    case 32: pixel[0] = c.blue, pixel[1] = c.green, pixel[2] = c.red, pixel[3] = c.alpha; break;
    default: break;
    }
}

bool SameSize(const RECT& a, const RECT& b)
{
    // The differences are taken in 64 bits because a 32-bit one can overflow, as with left -1 and
    // right 2147483647. Only sizes are compared, so the rectangles may lie at different positions.
    return int64_t{a.right} - a.left == int64_t{b.right} - b.left &&
           int64_t{a.bottom} - a.top == int64_t{b.bottom} - b.top;
}
} // namespace

int BytesPerPixelOfDepth(int depth)
{
    switch (depth)
    {
    case DEPTH_8: return 1;
    case DEPTH_555:
    case DEPTH_565: return 2;
    case DEPTH_24: return 3;
    case DEPTH_32: return 4;
    default: return 0;
    }
}

int DepthCodeOfState(uint32_t state)
{
    // Format and layout are separate fields of the state word. For example 0x12 has format 2 and
    // layout 0x10, giving DEPTH_565, while 0x02 gives DEPTH_555. The layout is looked at for
    // 16-bit surfaces only.
    switch (state & SURFACE_FORMAT_MASK)
    {
    case SURFACE_FORMAT_8: return DEPTH_8;
    case SURFACE_FORMAT_16:
        switch (state & SURFACE_LAYOUT_MASK)
        {
        case SURFACE_LAYOUT_555: return DEPTH_555;
        case SURFACE_LAYOUT_565: return DEPTH_565;
        default: return DEPTH_NONE;
        }
    case SURFACE_FORMAT_24: return DEPTH_24;
    case SURFACE_FORMAT_32: return DEPTH_32;
    default: return DEPTH_NONE;
    }
}

int BytesPerPixelOfFormatCode(uint32_t formatCode)
{
    // Format codes 1 to 4 happen to equal their byte counts, so the code itself is the answer. The
    // caller masks the state word first: a whole word such as 0x12 is out of range and gives 0.
    return formatCode >= SURFACE_FORMAT_8 && formatCode <= SURFACE_FORMAT_32 ? static_cast<int>(formatCode) : 0;
}

bool ConvertPixels(const void* source, int32_t sourcePitch, const RECT& sourceRect, int32_t sourceFormat,
                   void* destination, int32_t destinationPitch, const RECT& destinationRect,
                   int32_t destinationFormat, bool forceOpaque)
{
    if (!SameSize(sourceRect, destinationRect))
        return false;
    const int32_t width = sourceRect.right - sourceRect.left;
    const int32_t height = sourceRect.bottom - sourceRect.top;
    const int sourceBytes = BytesOfFormat(sourceFormat);
    const int destinationBytes = BytesOfFormat(destinationFormat);
    // Nothing to do counts as success. An unknown source format isn't stopped here: its pixel size
    // of 0 keeps the read address still, and ReadByFormat never touches it, so the destination is
    // filled with black.
    if (width <= 0 || height <= 0 || destinationBytes == 0 || !source || !destination)
        return true;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < height; ++i)
    {
        // Widening to ptrdiff_t before multiplying keeps large offsets from overflowing 32 bits,
        // and lets a negative pitch step backwards through memory.
        const uint8_t* sourceRow = in + static_cast<ptrdiff_t>(sourceRect.top + i) * sourcePitch +
                                   static_cast<ptrdiff_t>(sourceRect.left) * sourceBytes;
        uint8_t* destinationRow = out + static_cast<ptrdiff_t>(destinationRect.top + i) * destinationPitch +
                                  static_cast<ptrdiff_t>(destinationRect.left) * destinationBytes;
        for (int32_t j = 0; j < width; ++j)
        {
            COLOUR c = ReadByFormat(sourceRow + static_cast<ptrdiff_t>(j) * sourceBytes, sourceFormat);
            if (forceOpaque)
                c.alpha = 255;
            WriteByFormat(destinationRow + static_cast<ptrdiff_t>(j) * destinationBytes, destinationFormat, c);
        }
    }
    return true;
}

bool CopyImageRect(const void* source, const RECT& sourceRect, int sourceBits, int32_t sourcePitch,
                   void* destination, const RECT& destinationRect, int destinationBits, int32_t destinationPitch,
                   bool forceOpaque)
{
    if (!SameSize(sourceRect, destinationRect))
        return false;
    const int32_t width = sourceRect.right - sourceRect.left;
    const int32_t height = sourceRect.bottom - sourceRect.top;
    const int sourceBytes = BytesOfBits(sourceBits);
    const int destinationBytes = BytesOfBits(destinationBits);
    // Unlike ConvertPixels, an unknown source depth also ends here, with success and an untouched
    // destination.
    if (width <= 0 || height <= 0 || sourceBytes == 0 || destinationBytes == 0 || !source || !destination)
        return true;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    auto sourceRow = [&](int32_t i) {
        return in + static_cast<ptrdiff_t>(sourceRect.top + i) * sourcePitch +
               static_cast<ptrdiff_t>(sourceRect.left) * sourceBytes;
    };
    auto destinationRow = [&](int32_t i) {
        return out + static_cast<ptrdiff_t>(destinationRect.top + i) * destinationPitch +
               static_cast<ptrdiff_t>(destinationRect.left) * destinationBytes;
    };

    // Same bits: move bytes (32-bit pixels whole, their top byte forced when
    // asked). 5-5-5 words go pixel by pixel, since repacking clears bit 15.
    if (sourceBits == destinationBits && sourceBits != 15 && (sourceBits != 32 || !forceOpaque))
    {
        const size_t rowBytes = static_cast<size_t>(width) * sourceBytes;
        for (int32_t i = 0; i < height; ++i)
            std::memmove(destinationRow(i), sourceRow(i), rowBytes);
        return true;
    }
    // Reached only with forceOpaque set, as the plain 32-bit copy has already returned. Colour
    // bytes are moved unchanged and just the top byte is replaced.
    if (sourceBits == 32 && destinationBits == 32)
    {
        for (int32_t i = 0; i < height; ++i)
        {
            const uint8_t* from = sourceRow(i);
            uint8_t* to = destinationRow(i);
            for (int32_t j = 0; j < width; ++j, from += 4, to += 4)
            {
                std::memmove(to, from, 3);
                to[3] = 0xFF;
            }
        }
        return true;
    }
    for (int32_t i = 0; i < height; ++i)
    {
        const uint8_t* from = sourceRow(i);
        uint8_t* to = destinationRow(i);
        // The 32-to-32 pairs never get this far, so a 32-bit destination here is filled from a
        // source without alpha and receives 255 in its top byte.
        for (int32_t j = 0; j < width; ++j, from += sourceBytes, to += destinationBytes)
            WriteByBits(to, destinationBits, ReadByBits(from, sourceBits, forceOpaque));
    }
    return true;
}

uint16_t ReadLittleEndian16(const uint8_t* p)
{
    // Built from single bytes, so it works at odd addresses and gives the same word on a processor
    // of either byte order: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void WriteLittleEndian16(uint8_t* p, uint16_t word)
{
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
}
