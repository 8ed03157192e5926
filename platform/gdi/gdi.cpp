// Fonts and text drawing into locked surfaces. Glyph coverage from FONT_FACE
// is blended over the pixels in the text colour; layout by LayoutText.
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

struct GDI_CONTEXT
{
    GDI_SURFACE surface;
    GDI_FONT* font = nullptr;
    COLORREF textColour = 0;         // black
    COLORREF backColour = 0xFFFFFF;  // white
    int backMode = OPAQUE;
};

HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight, DWORD italic,
                  DWORD /*underline*/, DWORD /*strikeOut*/, DWORD /*charSet*/, DWORD /*outputPrecision*/,
                  DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/, const char* faceName)
{
    std::unique_ptr<FONT_FACE> face = FONT_FACE::Open(faceName ? faceName : "", height, weight, italic != 0);
    if (!face)
        return nullptr;
    return new GDI_FONT(std::move(face));
}

HFONT CreateFontIndirectA(const LOGFONTA* description)
{
    if (!description)
        return nullptr;
    // The face name need not be terminated within its field.
    const std::string face(description->lfFaceName, strnlen(description->lfFaceName, LF_FACESIZE));
    return CreateFontA(description->lfHeight, description->lfWidth, description->lfEscapement,
                       description->lfOrientation, description->lfWeight, description->lfItalic,
                       description->lfUnderline, description->lfStrikeOut, description->lfCharSet,
                       description->lfOutPrecision, description->lfClipPrecision, description->lfQuality,
                       description->lfPitchAndFamily, face.c_str());
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    delete object;
    return TRUE;
}

HDC CreateSurfaceDC(const GDI_SURFACE& surface)
{
    const int bytes = surface.format == GDI_PIXEL_FORMAT::X8R8G8B8 ? 4 : 2;
    if (!surface.pixels || surface.width < 0 || surface.height < 0 || surface.pitch < surface.width * bytes)
        return nullptr;
    GDI_CONTEXT* context = new GDI_CONTEXT;
    context->surface = surface;
    return context;
}

BOOL DeleteDC(HDC context)
{
    if (!context)
        return FALSE;
    delete context;
    return TRUE;
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object)
{
    GDI_FONT* font = dynamic_cast<GDI_FONT*>(object);
    if (!context || !font)
        return nullptr;
    GDI_FONT* previous = context->font;
    context->font = font;
    return previous;
}

COLORREF SetTextColor(HDC context, COLORREF colour)
{
    if (!context)
        return CLR_INVALID;
    return std::exchange(context->textColour, colour & 0xFFFFFFu);
}

COLORREF SetBkColor(HDC context, COLORREF colour)
{
    if (!context)
        return CLR_INVALID;
    return std::exchange(context->backColour, colour & 0xFFFFFFu);
}

int SetBkMode(HDC context, int mode)
{
    if (!context || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(context->backMode, mode);
}

namespace
{
struct CLIP
{
    int left, top, right, bottom;
};

// Blends a colour (0x00BBGGRR) over one pixel by an 8-bit coverage.
void BlendPixel(const GDI_SURFACE& surface, int x, int y, COLORREF colour, int coverage)
{
    uint8_t* row = static_cast<uint8_t*>(surface.pixels) + size_t(y) * size_t(surface.pitch);
    const int red = int(colour & 0xFF), green = int((colour >> 8) & 0xFF), blue = int((colour >> 16) & 0xFF);
    auto mix = [coverage](int under, int over) { return (under * (255 - coverage) + over * coverage + 127) / 255; };
    if (surface.format == GDI_PIXEL_FORMAT::X8R8G8B8)
    {
        uint32_t pixel;
        std::memcpy(&pixel, row + size_t(x) * 4, 4);
        const uint32_t out = (pixel & 0xFF000000u) | uint32_t(mix(int((pixel >> 16) & 0xFF), red)) << 16 |
                             uint32_t(mix(int((pixel >> 8) & 0xFF), green)) << 8 |
                             uint32_t(mix(int(pixel & 0xFF), blue));
        std::memcpy(row + size_t(x) * 4, &out, 4);
        return;
    }
    uint16_t pixel;
    std::memcpy(&pixel, row + size_t(x) * 2, 2);
    const bool wideGreen = surface.format == GDI_PIXEL_FORMAT::R5G6B5;
    const int greenBits = wideGreen ? 6 : 5;
    const int greenMax = (1 << greenBits) - 1;
    // Widen to 8 bits, blend, and narrow again.
    const int r5 = (pixel >> (5 + greenBits)) & 0x1F, g = (pixel >> 5) & greenMax, b5 = pixel & 0x1F;
    const int r = mix(r5 * 255 / 31, red) * 31 / 255;
    const int gg = mix(g * 255 / greenMax, green) * greenMax / 255;
    const int b = mix(b5 * 255 / 31, blue) * 31 / 255;
    const uint16_t keep = wideGreen ? 0 : uint16_t(pixel & 0x8000u);
    const uint16_t out = uint16_t(keep | (r << (5 + greenBits)) | (gg << 5) | b);
    std::memcpy(row + size_t(x) * 2, &out, 2);
}

void FillArea(const GDI_SURFACE& surface, CLIP area, const CLIP& clip, COLORREF colour)
{
    area = {std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
            std::min(area.bottom, clip.bottom)};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            BlendPixel(surface, x, y, colour, 255);
}

void DrawLine(GDI_CONTEXT& context, const TEXT_LINE& line, const CLIP& clip)
{
    GDI_FONT& font = *context.font;
    int pen = line.x;
    const int baseline = line.y + font.Face().Ascent();
    for (unsigned char c : line.text)
    {
        const FONT_GLYPH& glyph = font.Glyph(c);
        const int left = pen + glyph.left, top = baseline - glyph.top;
        for (int gy = 0; gy < glyph.height; ++gy)
        {
            const int y = top + gy;
            if (y < clip.top || y >= clip.bottom)
                continue;
            for (int gx = 0; gx < glyph.width; ++gx)
            {
                const int x = left + gx;
                const int coverage = glyph.coverage[size_t(gy) * size_t(glyph.width) + size_t(gx)];
                if (coverage != 0 && x >= clip.left && x < clip.right)
                    BlendPixel(context.surface, x, y, context.textColour, coverage);
            }
        }
        pen += font.Advance(c);
    }
}
} // namespace

int DrawTextA(HDC context, const char* text, int count, RECT* rect, UINT format)
{
    if (!context || !context->font || !text || !rect)
        return 0;
    const std::string content = count < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(count)));
    GDI_FONT& font = *context->font;
    const TEXT_LAYOUT_RESULT layout =
        LayoutText(content, rect->left, rect->top, rect->right, rect->bottom, format, font.Face().LineHeight(),
                   [&font](uint8_t c) { return font.Advance(c); });
    const int height = layout.bottom - layout.top;
    if (format & DT_CALCRECT)
    {
        rect->right = rect->left + (layout.right - layout.left);
        rect->bottom = rect->top + height;
        return height;
    }
    const GDI_SURFACE& surface = context->surface;
    CLIP clip = {0, 0, surface.width, surface.height};
    if (!(format & DT_NOCLIP))
        clip = {std::max(0, int(rect->left)), std::max(0, int(rect->top)), std::min(surface.width, int(rect->right)),
                std::min(surface.height, int(rect->bottom))};
    const int lineHeight = font.Face().LineHeight();
    for (const TEXT_LINE& line : layout.lines)
    {
        if (context->backMode == OPAQUE)
            FillArea(surface, {line.x, line.y, line.x + line.width, line.y + lineHeight}, clip, context->backColour);
        DrawLine(*context, line, clip);
    }
    return height;
}
