#pragma once
// Inside the drawing layer: the device context record and reading and writing
// colours in every surface format.
#include <memory>
#include <unordered_map>

#include "platform/gdi/gdi.h"

class GDI_METAFILE_RECORDER;

// The objects every new context starts with; DeleteObject leaves them alone.
GDI_PEN* StockPen();
GDI_BRUSH* StockBrush();
// True while a context has the pen or brush selected.
bool IsSelectedInAnyContext(const GDI_OBJECT* object);

struct GDI_CONTEXT
{
    GDI_SURFACE surface;
    std::unique_ptr<GDI_BITMAP> bitmap; // the surface, selected for the context's life
    GDI_FONT* font = nullptr;
    // Never null: the stock black pen and white brush until others are selected.
    GDI_PEN* pen = StockPen();
    GDI_BRUSH* brush = StockBrush();
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_TOP | TA_LEFT;
    POINT position = {0, 0}; // MoveToEx / LineTo
    COLORREF textColour = 0;         // black
    COLORREF backColour = 0xFFFFFF;  // white
    int backMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    // The screen's context (GetDC) draws into a pixel of its own.
    bool screen = false;
    uint32_t screenPixel = 0;
    // A metafile context (CreateMetaFileA) records instead of drawing.
    std::shared_ptr<GDI_METAFILE_RECORDER> recorder;
};

// The colour the selected brush paints at a surface pixel (patterns are
// aligned to the surface's origin; a null brush gives white).
COLORREF BrushColourAt(const GDI_CONTEXT& context, int x, int y);

// Bytes per pixel of a format.
int BytesPerPixelOf(GDI_PIXEL_FORMAT format);

// A pixel's colour (0x00BBGGRR). 16-bit components are widened to full scale.
COLORREF ReadSurfaceColour(const GDI_SURFACE& surface, int x, int y);

// Writes opaque colours into one surface: 16-bit components are truncated, a
// 32-bit pixel's top byte becomes 0, an 8-bit pixel takes the nearest palette
// entry (the first of equals), remembered per colour.
class GDI_PIXEL_WRITER
{
public:
    explicit GDI_PIXEL_WRITER(const GDI_SURFACE& surface) : m_Surface(surface) {}
    void Write(int x, int y, COLORREF colour);

private:
    uint8_t NearestIndex(COLORREF colour);
    const GDI_SURFACE& m_Surface;
    std::unordered_map<COLORREF, uint8_t> m_Nearest;
};
