#pragma once
// Blits and fills between surfaces (the SURFACE members are declared in
// image/surface.h and defined in image/blitters.cpp), the three software
// blitters that convert and blend on locked memory, and the glyph blit of
// the text layout.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/window/window.h" // RECT

class SURFACE;

// Blit flags: the same bits top a surface's state word, so a state word can
// be passed as flags.
constexpr uint32_t BLIT_SOURCE_KEY = 0x80000000u;
constexpr uint32_t BLIT_MIRROR_LEFT_RIGHT = 0x40000000u;
constexpr uint32_t BLIT_MIRROR_UP_DOWN = 0x20000000u;
constexpr uint32_t BLIT_AVERAGE = 0x10000000u;
constexpr uint32_t BLIT_TRANSLUCENT = 0x08000000u;

// The process-wide translucency of translucent blits, 0 at start (the source
// is drawn as it is).
extern float g_Translucency;

// The software blitters. Each clips the blit to the destination (and, on a
// display surface, to the display's clip rectangle or each rectangle of its
// clip list) and to the source, converts between any two of the five
// formats, and returns 1, or 0 when a format, palette or lock fails.
// Copying: the source pixel converted; an 8-bit destination fed by another
// format gets the nearest entry of its own palette (0 without a palette).
int CopyingBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
// Translucent: per component (source x Ws + destination x Wd) >> 10.
int TranslucentBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
// Averaging: per component (source + destination) >> 1.
int AveragingBlit(SURFACE* destination, uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, int32_t dw, int32_t dh);

// A bitmap font of 2-bit pixels, four to a byte, the first in the top bits;
// each glyph is m_GlyphHeight rows of m_CellWidth pixels, glyph c starting
// at byte c x m_GlyphHeight x (m_CellWidth / 4).
class GLYPH_BITMAP_FONT
{
public:
    virtual ~GLYPH_BITMAP_FONT() = default;
    // The width in pixels the glyph takes on a line.
    virtual int32_t GetCharWidth(uint8_t character) const { return m_CharWidths[character]; }

    std::array<uint8_t, 256> m_CharWidths{};
    int32_t m_CellWidth = 0;   // pixels per glyph row in the bitmap
    int32_t m_GlyphHeight = 0; // rows
    int32_t m_Spacing = 0;     // pixels after each glyph
    uint16_t m_Colour1 = 0;
    uint16_t m_Colour2 = 0;
    uint16_t m_Colour3 = 0;
    std::vector<uint8_t> m_Bitmap;
};

constexpr uint32_t GLYPH_INVERSE = 1;

// Draws one glyph with its top-left pixel at destination, rows pitch bytes
// apart, in a locked 16-bit surface. Normal mode: codes 1-3 write colours
// 1-3, 0 leaves the pixel. Inverse: 0 writes colour 1, codes 1-3 the
// complement of colours 1-3, and the spacing after the glyph is colour 1.
// Returns destination advanced by the glyph's width plus the spacing; the
// caller keeps the glyph inside the surface.
uint16_t* DrawGlyph16(uint32_t mode, uint8_t character, const GLYPH_BITMAP_FONT* font, uint16_t* destination,
                      int32_t pitch);
