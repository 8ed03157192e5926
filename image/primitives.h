#pragma once
// Software drawing into surfaces, one family per pixel format (5-5-5, 5-6-5,
// 24- and 32-bit; other formats draw nothing): spans and columns of one
// colour, lines with a plus-shaped brush, the 5-5-5 colour-gradient line, and
// a buffer that collects a shape's outline row by row and fills it.
// Everything is clipped to the surface, whatever coordinates it is given.
#include <cstdint>
#include <vector>

#include "platform/window/window.h" // RECT

class SURFACE;

// Spans and columns: the surface is already locked; x2 and y2 are exclusive
// and a span whose end is not beyond its start draws nothing. 16-bit fills
// take the packed word, 24- and 32-bit ones the components (a 32-bit pixel's
// fourth byte is left as it was). A call whose surface has another pixel
// size draws nothing.
void FillSpan555(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint16_t packed);
void FillSpan565(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint16_t packed);
void FillSpan24(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue);
void FillSpan32(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue);
void FillSpanRGB(SURFACE* surface, int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue);
// Column colours: the packed word for 16-bit surfaces, 0x00RRGGBB otherwise.
void FillColumn555(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour);
void FillColumn565(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour);
void FillColumn24(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour);
void FillColumn32(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint32_t colour);
void FillColumnRGB(SURFACE* surface, int32_t x, int32_t y1, int32_t y2, uint8_t red, uint8_t green, uint8_t blue);

// Clip a line in place to a rectangle (right and bottom exclusive); 0 when
// nothing of it is left. The float variant moves the ends along the line's
// slopes taken once in floating point; a line that only passes a corner is
// rejected.
int ClipLine(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, const RECT& rect);
int ClipLineFloat(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, const RECT& rect);

// Lines with a plus-shaped brush of arms of `size` pixels; each locks the
// surface itself. Colours as for the columns. Return 1, or 0 when the
// surface cannot be locked or has another format.
int DrawThickLine555(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                     int32_t size);
int DrawThickLine565(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                     int32_t size);
int DrawThickLine24(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    int32_t size);
int DrawThickLine32(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                    int32_t size);
// Clipped to rect (and the surface) when one is given, then the variant of
// the surface's format.
int DrawThickLineClipped(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red,
                         uint8_t green, uint8_t blue, int32_t size, const RECT* rect);
// On the display while it follows a window: once per rectangle of its clip
// list; otherwise clipped to the surface.
int DrawThickLine(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t size);

// The brush line whose colour runs from the first colour at (x0, y0) to the
// second at (x1, y1); 5-5-5 surfaces only.
int DrawGradientLine555(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                        uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1, int32_t size);
int DrawGradientLineClipped(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                            uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1,
                            int32_t size, const RECT* rect);
int DrawGradientLine(SURFACE* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red0,
                     uint8_t green0, uint8_t blue0, uint8_t red1, uint8_t green1, uint8_t blue1, int32_t size);

struct POLYGON_LINE
{
    int32_t m_X0 = 0;
    int32_t m_Y0 = 0;
    int32_t m_X1 = 0;
    int32_t m_Y1 = 0;
};

// Per row, the leftmost and rightmost outline point of the shape collected
// so far; an empty row holds minimum 0x7FFF and maximum -1.
class POLYGON_SPANS
{
public:
    static constexpr int16_t EMPTY_MINIMUM = 0x7FFF;
    static constexpr int16_t EMPTY_MAXIMUM = -1;
    // Rows above this are refused by Allocate.
    static constexpr int32_t MAX_ROWS = 1 << 16;

    // Forgets everything, arrays included.
    void Clear();
    // Makes room for rows rows (growing only); false for a negative or
    // too large count.
    bool Allocate(int32_t rows);
    // Empties the rows touched since the last Reset.
    void Reset();
    // Points on rows outside the buffer are dropped.
    void AddPoint(int32_t x, int32_t row);
    // Fills each touched row above the last from its minimum up to, not
    // including, its maximum. 0 when the surface cannot be locked.
    int Fill(SURFACE* surface, uint8_t red, uint8_t green, uint8_t blue);
    void Free();

    std::vector<int16_t> m_MinimumX;
    std::vector<int16_t> m_MaximumX;
    int32_t m_FirstRow = 0;
    int32_t m_LastRow = 0; // inclusive
    int32_t m_Capacity = 0;
};

extern POLYGON_SPANS g_PolygonSpans;

// Walks the edge with Bresenham's algorithm and adds each point inside rect
// to g_PolygonSpans.
void AddPolygonEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const RECT& rect);
void AddPolygonEdgeOffset(const POLYGON_LINE& line, const RECT& rect, int32_t dx, int32_t dy);
