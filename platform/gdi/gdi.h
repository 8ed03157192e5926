#pragma once
// The little of the Windows drawing interface the system uses: fonts made by
// face name, and a device context over a locked surface of our own that text
// is measured against and drawn into (96 dpi, one pixel per logical unit).
// Faces are found and rasterised by platform/graphics' FONT_FACE.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/graphics/font_face.h" // the DT_* text-format flags
#include "platform/window/window.h"       // DWORD, LONG, RECT
#include "platform/window/window_class.h" // SIZE

typedef DWORD COLORREF; // 0x00BBGGRR

#ifndef RGB
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | (((DWORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#endif
#ifndef LF_FACESIZE
#define LF_FACESIZE 32
#endif

// Background modes of SetBkMode.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Every object DeleteObject takes.
class GDI_OBJECT
{
public:
    virtual ~GDI_OBJECT() = default;
};
// A realised font: one face at one size with the glyphs drawn from it so far.
// Fonts asked for alike (face name, height, weight, slant) share one, so that
// making a font again costs neither a face lookup nor redrawing its glyphs.
// Safe to use from several threads: a font may be handed to another thread
// while the one that made it goes on making fonts alike.
class GDI_REALISED_FONT
{
public:
    explicit GDI_REALISED_FONT(std::unique_ptr<FONT_FACE> face) : m_Face(std::move(face)) {}

    FONT_FACE& Face() { return *m_Face; }

    // Each glyph is drawn once and never changes after, so a drawn one is read
    // without the lock.
    const FONT_GLYPH& Glyph(uint8_t c)
    {
        Entry& entry = m_Glyphs[c];
        if (!entry.loaded.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (!entry.loaded.load(std::memory_order_relaxed))
            {
                if (!m_Face->RenderGlyph(CharacterOfAnsiByte(c), entry.glyph))
                    entry.glyph = FONT_GLYPH{};
                m_GlyphBytes.fetch_add(entry.glyph.coverage.size(), std::memory_order_relaxed);
                entry.loaded.store(true, std::memory_order_release);
            }
        }
        return entry.glyph;
    }

    // The widest advance of the printable characters, found once.
    int MaxAdvance()
    {
        int found = m_MaxAdvance.load(std::memory_order_acquire);
        if (found >= 0)
            return found;
        std::lock_guard<std::mutex> lock(m_Lock);
        found = m_MaxAdvance.load(std::memory_order_relaxed);
        if (found < 0)
        {
            found = 0;
            for (int c = 32; c < 256; ++c)
                found = std::max(found, m_Face->Advance(CharacterOfAnsiByte(uint8_t(c))));
            m_MaxAdvance.store(found, std::memory_order_release);
        }
        return found;
    }

    // Bytes of glyph coverage held, so that a cache can keep its memory in bounds.
    size_t GlyphBytes() const { return m_GlyphBytes.load(std::memory_order_relaxed); }

private:
    struct Entry
    {
        std::atomic<bool> loaded{false};
        FONT_GLYPH glyph;
    };
    std::unique_ptr<FONT_FACE> m_Face;
    std::mutex m_Lock;
    std::atomic<int> m_MaxAdvance{-1};
    std::atomic<size_t> m_GlyphBytes{0};
    std::array<Entry, 256> m_Glyphs;
};

// A font: a realised font, shared with other fonts asked for alike, and the
// style it was asked for (underline and strike-out are the font's own).
class GDI_FONT : public GDI_OBJECT
{
public:
    // What the font was asked for, kept for its metrics.
    struct STYLE
    {
        int emHeight = 0; // character height in pixels; 0 when a cell height was asked
        int weight = 400;
        bool italic = false, underline = false, strikeOut = false;
    };

    explicit GDI_FONT(std::unique_ptr<FONT_FACE> face)
        : m_Realised(std::make_shared<GDI_REALISED_FONT>(std::move(face)))
    {
    }
    GDI_FONT(std::unique_ptr<FONT_FACE> face, const STYLE& style)
        : m_Realised(std::make_shared<GDI_REALISED_FONT>(std::move(face))), m_Style(style)
    {
    }
    GDI_FONT(std::shared_ptr<GDI_REALISED_FONT> realised, const STYLE& style)
        : m_Realised(std::move(realised)), m_Style(style)
    {
    }

    FONT_FACE& Face() { return m_Realised->Face(); }
    const STYLE& Style() const { return m_Style; }
    const FONT_GLYPH& Glyph(uint8_t c) { return m_Realised->Glyph(c); }
    int MaxAdvance() { return m_Realised->MaxAdvance(); }

    int Advance(uint8_t c)
    {
        // A tab is as wide as eight spaces, as in the sprite fonts.
        return c == '\t' ? Glyph(' ').advance * 8 : Glyph(c).advance;
    }

private:
    std::shared_ptr<GDI_REALISED_FONT> m_Realised;
    STYLE m_Style;
};

struct GDI_CONTEXT;
typedef GDI_OBJECT* HGDIOBJ;
typedef GDI_FONT* HFONT;
typedef GDI_CONTEXT* HDC;

struct LOGFONTA
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

// Height < 0: character height in pixels; > 0: cell height; 0: the default.
// Null when no face can be found. Freed with DeleteObject.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outputPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char* faceName);
HFONT CreateFontIndirectA(const LOGFONTA* description);
// Realised fonts CreateFontA keeps on the calling thread for fonts asked for
// again: the most recently used, at most this many.
constexpr size_t GDI_FONT_CACHE_SIZE = 32;
size_t CachedRealisedFontCount();
// A font still selected into a context leaves it without a font.
BOOL DeleteObject(HGDIOBJ object);

// A locked surface the caller owns; it must stay locked while a context is
// over it. Pitch is in bytes, row 0 the top.
enum class GDI_PIXEL_FORMAT
{
    X8R8G8B8, // 32-bit; text keeps the top byte, pictures write 0 there
    X1R5G5B5,
    R5G6B5,
    R8G8B8,   // 24-bit: blue, green, red
    P8,       // 8-bit indices into the surface's palette
};
struct GDI_SURFACE
{
    void* pixels = nullptr;
    int pitch = 0;
    GDI_PIXEL_FORMAT format = GDI_PIXEL_FORMAT::X8R8G8B8;
    int width = 0, height = 0;
    // P8 only: 256 colours (0x00BBGGRR; the top byte is ignored), owned by the
    // caller while the context lives. A colour is drawn as the nearest entry.
    const COLORREF* palette = nullptr;
};

// The bitmap a device context draws into: its surface. Selected into the
// context for the context's life; DeleteObject refuses it.
class GDI_BITMAP : public GDI_OBJECT
{
public:
    explicit GDI_BITMAP(const GDI_SURFACE& surface) : m_Surface(surface) {}
    const GDI_SURFACE& Surface() const { return m_Surface; }

private:
    GDI_SURFACE m_Surface;
};
typedef GDI_BITMAP* HBITMAP;

// Null for a surface without pixels, with a pitch too small for its width, or
// a P8 surface without a palette.
HDC CreateSurfaceDC(const GDI_SURFACE& surface);
BOOL DeleteDC(HDC context);
// Returns the object selected before (null at first, or on failure).
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
// Return the previous value; CLR_INVALID / 0 on failure.
COLORREF SetTextColor(HDC context, COLORREF colour);
COLORREF SetBkColor(HDC context, COLORREF colour);
int SetBkMode(HDC context, int mode);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Measures (DT_CALCRECT: the rectangle becomes the text's extent) or draws
// `count` bytes of Windows-1252 text (-1: up to the terminator) in the
// rectangle; returns the text's height, 0 on failure.
int DrawTextA(HDC context, const char* text, int count, RECT* rect, UINT format);

// Objects selected into a context, by kind (GetCurrentObject).
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
// The pen, brush, font or bitmap selected into the context; null for other kinds.
HGDIOBJ GetCurrentObject(HDC context, UINT kind);

#ifndef VARNEL_BITMAPINFO_DEFINED
#define VARNEL_BITMAPINFO_DEFINED
// A device-independent bitmap: this header, a colour table for 1, 4 and 8 bits
// per pixel, then rows padded to four bytes, bottom-up for a positive height
// and top-down for a negative one.
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
#endif
constexpr DWORD BI_RGB = 0;
// Colour tables hold colours (the only kind served), not palette indices.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
// The one raster operation served: the source replaces the destination.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int GDI_ERROR = -1;

// Stretch modes. The first three drop the rows and columns a shrink leaves
// out; HALFTONE averages the source pixels that fall on each destination pixel.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// Returns the previous mode (BLACKONWHITE at first), 0 on failure.
int SetStretchBltMode(HDC context, int mode);
int GetStretchBltMode(HDC context);

// Draws the source rectangle of a DIB (uncompressed, 1, 4, 8, 16 (5-5-5), 24 or
// 32 bits per pixel) stretched onto the destination rectangle, cut to the
// surface; a negative width or height mirrors. The source origin is the
// bitmap's bottom-left corner for a bottom-up DIB, its top-left for a top-down
// one; source pixels outside the bitmap are not drawn. `bits` must hold all
// rows of the bitmap. Returns the number of source rows, GDI_ERROR for bad
// arguments or a kind of bitmap not served.
int StretchDIBits(HDC context, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Copies `lines` rows of the context's bitmap from row `start` (counted from the
// bottom for a bottom-up request, from the top for a top-down one) into `bits`
// as a 24- or 32-bit DIB of the header's size, which must be the bitmap's.
// Returns the rows copied, 0 on failure.
int GetDIBits(HDC context, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// The screen's device context (for a null window or the desktop): a context
// over a one-pixel surface of its own, for measuring only. Other windows have
// none (null). Given back with ReleaseDC (1), which refuses any other context.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC context);

// Device capabilities: every context is a 96 dpi display of 32 bits per pixel.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
// The value of an index above; 0 for other indices or a null context.
int GetDeviceCaps(HDC context, int index);

// number x numerator / denominator in 64 bits, rounded half away from zero;
// -1 for a zero denominator or a result outside 32 bits.
int MulDiv(int number, int numerator, int denominator);

struct TEXTMETRICA
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
// Metrics of the font selected into the context; FALSE without one.
BOOL GetTextMetricsA(HDC context, TEXTMETRICA* metrics);
// The heights of those metrics (tmHeight, tmAscent, tmDescent) alone, for
// callers that need no more: the whole finds the widest character by asking
// the face for every one. FALSE without a font.
struct TEXT_HEIGHTS
{
    LONG height = 0;
    LONG ascent = 0;
    LONG descent = 0;
};
BOOL GetTextHeights(HDC context, TEXT_HEIGHTS* heights);
// Width (sum of the advances) and height (the font's tmHeight) of `count`
// bytes of Windows-1252 text; FALSE without a font or for a negative count.
BOOL GetTextExtentPoint32A(HDC context, const char* text, int count, SIZE* size);
// ---- installed fonts ----

#ifndef LF_FULLFACESIZE
#define LF_FULLFACESIZE 64
#endif
// Character sets of a logical font.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
// Kinds of an enumerated font (bits).
constexpr DWORD RASTER_FONTTYPE = 1;
constexpr DWORD DEVICE_FONTTYPE = 2;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
// What the enumeration hands over for each font: the logical font, then the
// face's full name, its style and its script.
struct ENUMLOGFONTEXA
{
    LOGFONTA elfLogFont;
    char elfFullName[LF_FULLFACESIZE];
    char elfStyle[LF_FACESIZE];
    char elfScript[LF_FACESIZE];
};
// Handed an ENUMLOGFONTEXA as its logical font; 0 stops the enumeration.
typedef int (*FONTENUMPROCA)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType, LPARAM data);
// The installed scalable faces, through fontconfig: with an empty face name
// one call per family (its regular face where it has one), else one per
// style of the family named. ANSI_CHARSET keeps to faces that hold the Latin
// letters. TrueType and OpenType faces are of TRUETYPE_FONTTYPE, other
// scalable ones of none. Returns the last answer of the procedure, 0 when
// nothing was enumerated or for a null procedure or font.
int EnumFontFamiliesExA(HDC context, const LOGFONTA* font, FONTENUMPROCA procedure, LPARAM data, DWORD flags);

// Draws `count` bytes with the cell's top-left at (x, y) in the text colour,
// over the background colour filling the text's cell in OPAQUE mode; cut to
// the surface. FALSE without a font or for a negative count.
BOOL TextOutA(HDC context, int x, int y, const char* text, int count);
// Copies a rectangle of one context's surface into another's (or within one),
// converting formats; parts outside either surface are left out. SRCCOPY only.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);

// ---- pens, brushes and shapes ----

// Pen styles (the metafile player serves the dashed ones as solid).
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
constexpr int PS_STYLE_MASK = 0x0000000F;
constexpr int PS_COSMETIC = 0x00000000;
constexpr int PS_GEOMETRIC = 0x00010000;
constexpr int PS_TYPE_MASK = 0x000F0000;
// Brush styles and hatches.
constexpr int BS_SOLID = 0;
constexpr int BS_NULL = 1;
constexpr int BS_HATCHED = 2;
constexpr int BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;
// Text alignment bits (SetTextAlign). Only the vertical ones are served by
// TextOutA: the cell's top or the baseline at y.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
// Mix modes of SetROP2: the pen's colour, or the destination inverted.
constexpr int R2_NOT = 6;
constexpr int R2_COPYPEN = 13;
// Raster operation of StretchDIBits: the source AND the selected brush.
constexpr DWORD MERGECOPY = 0x00C000CA;

// A pen: its style (PS_NULL draws nothing), width in pixels (0 and 1 are one
// pixel) and colour.
class GDI_PEN : public GDI_OBJECT
{
public:
    GDI_PEN(int style, int width, COLORREF colour) : m_Style(style), m_Width(width), m_Colour(colour) {}
    int Style() const { return m_Style & PS_STYLE_MASK; }
    int Width() const { return m_Width < 1 ? 1 : m_Width; }
    COLORREF Colour() const { return m_Colour; }

private:
    int m_Style;
    int m_Width;
    COLORREF m_Colour;
};
typedef GDI_PEN* HPEN;

// A 1-bit monochrome bitmap made by CreateBitmap: rows of 16-bit words, row 0
// the top, bit 7 of each byte the leftmost pixel.
class GDI_MONOCHROME_BITMAP : public GDI_BITMAP
{
public:
    GDI_MONOCHROME_BITMAP(int width, int height, std::unique_ptr<uint8_t[]> bits, int pitch)
        : GDI_BITMAP(GDI_SURFACE{}), m_Width(width), m_Height(height), m_Bits(std::move(bits)), m_Pitch(pitch)
    {
    }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    bool Bit(int x, int y) const { return (m_Bits[y * m_Pitch + x / 8] >> (7 - x % 8)) & 1; }

private:
    int m_Width, m_Height;
    std::unique_ptr<uint8_t[]> m_Bits;
    int m_Pitch;
};

// A brush (the handle type the window classes name): solid, null, or an 8x8
// pattern taken from a monochrome bitmap.
struct BRUSH_RESOURCE : public GDI_OBJECT
{
    int style = BS_SOLID;
    COLORREF colour = 0;
    // BS_PATTERN: bit 1 of row y, column x is pattern[y] >> (7 - x) & 1.
    std::array<uint8_t, 8> pattern{};
};
typedef BRUSH_RESOURCE GDI_BRUSH;

struct LOGBRUSH
{
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch;
};

// A cosmetic pen; null for a style not served (the dashed ones draw solid).
HPEN CreatePen(int style, int width, COLORREF colour);
// A geometric or cosmetic pen of a solid brush; the style's other bits (end
// caps, joins) are ignored. Null for other brushes or a style count.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF colour);
// A 1-bit bitmap of width x height from rows padded to 16 bits (copied);
// null for other depths or sizes. Only brushes are made from it.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// An 8x8 pattern from the top-left of a monochrome bitmap. Drawn, a 1 bit
// takes the context's background colour and a 0 bit its text colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// Every new context has a black one-pixel pen and a white solid brush selected.
// SelectObject of a pen or brush returns the previous one of that kind;
// DeleteObject refuses a pen or brush still selected into a context.

// Fills the inside with the brush and draws the outline with the pen; the
// right and bottom edges are outside the shape.
BOOL Rectangle(HDC context, int left, int top, int right, int bottom);
// The current position, and a line from it with the pen (the last pixel not
// drawn) that becomes the new position.
BOOL MoveToEx(HDC context, int x, int y, POINT* previous);
BOOL LineTo(HDC context, int x, int y);
// Mix mode of pen drawing; returns the previous one (R2_COPYPEN at first), 0
// on failure.
int SetROP2(HDC context, int mode);
int GetROP2(HDC context);
// Returns the previous alignment (TA_TOP | TA_LEFT at first), GDI_ERROR on
// failure.
UINT SetTextAlign(HDC context, UINT align);
UINT GetTextAlign(HDC context);
// Draws a whole uncompressed DIB one pixel per pixel with its top-left at
// (x, y): width and height its size, the source origin (0, 0), from scan 0
// over all its lines. Returns the lines drawn, 0 for other requests.
int SetDIBitsToDevice(HDC context, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
