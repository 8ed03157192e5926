#pragma once
// Pixel formats inside the DirectDraw layer: which are served, which are the
// same layout, and what the drawing layer calls them.
#include "platform/ddraw/ddraw.h"

inline DDPIXELFORMAT MakeRgbFormat(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha)
{
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(DDPIXELFORMAT);
    format.dwFlags = DDPF_RGB | (alpha ? DWORD(DDPF_ALPHAPIXELS) : DWORD(0));
    format.dwRGBBitCount = bits;
    format.dwRBitMask = red;
    format.dwGBitMask = green;
    format.dwBBitMask = blue;
    format.dwRGBAlphaBitMask = alpha;
    return format;
}

inline bool IsPalettised(const DDPIXELFORMAT& format) { return (format.dwFlags & DDPF_PALETTEINDEXED8) != 0; }

// The layouts served: 8-bit indices; 16-bit 5-5-5, 5-6-5, 4-4-4-4; 24 and
// 32 bits with red, green and blue bytes.
inline bool IsServedFormat(const DDPIXELFORMAT& format)
{
    if (format.dwFlags & DDPF_FOURCC)
        return false;
    if (IsPalettised(format))
        return format.dwRGBBitCount == 8;
    if (!(format.dwFlags & DDPF_RGB))
        return false;
    const DWORD r = format.dwRBitMask, g = format.dwGBitMask, b = format.dwBBitMask;
    switch (format.dwRGBBitCount)
    {
    case 16:
        return (r == 0x7C00 && g == 0x03E0 && b == 0x001F) || (r == 0xF800 && g == 0x07E0 && b == 0x001F) ||
               (r == 0x0F00 && g == 0x00F0 && b == 0x000F);
    case 24:
    case 32: return r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF;
    default: return false;
    }
}

// Blits copy pixels unchanged only between the same layout; whether the spare
// bits are called alpha does not matter.
inline bool IsSameLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    return IsPalettised(a) == IsPalettised(b) && a.dwRGBBitCount == b.dwRGBBitCount &&
           (IsPalettised(a) || (a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
                                a.dwBBitMask == b.dwBBitMask));
}

// The bits a colour key is compared on: the index, or the colour bits.
inline DWORD KeyMask(const DDPIXELFORMAT& format)
{
    if (IsPalettised(format))
        return 0xFF;
    return format.dwRBitMask | format.dwGBitMask | format.dwBBitMask;
}

// The drawing layer's name for a layout; false when it cannot draw into it.
inline bool GdiFormatOf(const DDPIXELFORMAT& format, GDI_PIXEL_FORMAT& out)
{
    if (IsPalettised(format))
        out = GDI_PIXEL_FORMAT::P8;
    else if (format.dwRGBBitCount == 32)
        out = GDI_PIXEL_FORMAT::X8R8G8B8;
    else if (format.dwRGBBitCount == 24)
        out = GDI_PIXEL_FORMAT::R8G8B8;
    else if (format.dwRGBBitCount == 16 && format.dwRBitMask == 0x7C00)
        out = GDI_PIXEL_FORMAT::X1R5G5B5;
    else if (format.dwRGBBitCount == 16 && format.dwRBitMask == 0xF800)
        out = GDI_PIXEL_FORMAT::R5G6B5;
    else
        return false;
    return true;
}

// The display's exact pixel format (a setting).
DDPIXELFORMAT DisplayPixelFormat();
