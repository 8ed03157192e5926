#pragma once
// Fonts for the device: a face chosen by name (fontconfig; "Arial", "Times New
// Roman" and "Courier New" map to their metric-compatible Liberation faces),
// glyphs rasterised by FreeType into texture pages, and text drawn as sprites
// through a caller's sprite (so its transform applies) or an own one.
#include "platform/graphics/d3dx_sprite.h"
#include "platform/graphics/font_face.h"

#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

struct D3DXFONT_DESCA {
    INT Height; // < 0 character height, > 0 cell height, in pixels
    UINT Width;
    UINT Weight;
    UINT MipLevels;
    BOOL Italic;
    BYTE CharSet;
    BYTE OutputPrecision;
    BYTE Quality;
    BYTE PitchAndFamily;
    char FaceName[LF_FACESIZE];
};
typedef D3DXFONT_DESCA D3DXFONT_DESC;

class ID3DXFont : public IDirect3DUnknown9 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDescA(D3DXFONT_DESCA* desc) = 0;
    virtual HRESULT PreloadCharacters(UINT first, UINT last) = 0;
    virtual HRESULT PreloadTextA(const char* text, INT count) = 0;
    // Draws `count` bytes of Windows-1252 text (-1: up to the zero) in the
    // rectangle by the DT_* format, in the colour. With DT_CALCRECT nothing is
    // drawn and the rectangle's right and bottom receive the text's extent.
    // Answers the height of the text, 0 on failure.
    virtual INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR colour) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
typedef ID3DXFont* LPD3DXFONT;

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font);
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const char* faceName, ID3DXFont** font);
#define D3DXCreateFontIndirect D3DXCreateFontIndirectA
#define D3DXCreateFont D3DXCreateFontA
