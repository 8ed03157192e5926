#pragma once
// The little of the Windows drawing interface the system uses: fonts made by
// face name, and a device context over a locked surface of our own that text
// is measured against and drawn into (96 dpi, one pixel per logical unit).
// Faces are found and rasterised by platform/graphics' FONT_FACE.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/graphics/font_face.h" // the DT_* text-format flags
#include "platform/window/window.h"      // DWORD, LONG, RECT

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
// A font: its face and the glyphs drawn so far.
class GDI_FONT : public GDI_OBJECT
{
public:
    explicit GDI_FONT(std::unique_ptr<FONT_FACE> face) : m_Face(std::move(face)) {}

    FONT_FACE& Face() { return *m_Face; }

    const FONT_GLYPH& Glyph(uint8_t c)
    {
        Entry& entry = m_Glyphs[c];
        if (!entry.loaded)
        {
            entry.loaded = true;
            if (!m_Face->RenderGlyph(CharacterOfAnsiByte(c), entry.glyph))
                entry.glyph = FONT_GLYPH{};
        }
        return entry.glyph;
    }

    int Advance(uint8_t c)
    {
        // A tab is as wide as eight spaces, as in the sprite fonts.
        return c == '\t' ? Glyph(' ').advance * 8 : Glyph(c).advance;
    }

private:
    struct Entry
    {
        bool loaded = false;
        FONT_GLYPH glyph;
    };
    std::unique_ptr<FONT_FACE> m_Face;
    std::array<Entry, 256> m_Glyphs;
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
BOOL DeleteObject(HGDIOBJ object);

// A locked surface the caller owns; it must stay locked while a context is
// over it. Pitch is in bytes, row 0 the top.
enum class GDI_PIXEL_FORMAT
{
    X8R8G8B8, // 32-bit; the top byte is kept
    X1R5G5B5,
    R5G6B5,
};
struct GDI_SURFACE
{
    void* pixels = nullptr;
    int pitch = 0;
    GDI_PIXEL_FORMAT format = GDI_PIXEL_FORMAT::X8R8G8B8;
    int width = 0, height = 0;
};

// Null for a surface without pixels or with a pitch too small for its width.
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
