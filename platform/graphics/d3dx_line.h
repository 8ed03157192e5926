#pragma once
// Screen-space lines of a given width, drawn as quads between Begin and End
// (or alone, which begins and ends around the one call).
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_math.h"

class ID3DXLine : public IDirect3DUnknown9 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT Begin() = 0;
    // A strip through `count` points in pixels, `width` pixels wide.
    virtual HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT SetWidth(float width) = 0;
    virtual float GetWidth() = 0;
    virtual HRESULT SetAntialias(BOOL antialias) = 0;
    virtual BOOL GetAntialias() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
typedef ID3DXLine* LPD3DXLINE;

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line);
