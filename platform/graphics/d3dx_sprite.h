#pragma once
// Screen-space sprites: textured rectangles queued between Begin and End and
// drawn in one go, moved by the sprite's transform, tinted by an ARGB colour.
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_math.h"

#define D3DXSPRITE_DONOTSAVESTATE 0x0001u
#define D3DXSPRITE_DONOTMODIFY_RENDERSTATE 0x0002u
#define D3DXSPRITE_OBJECTSPACE 0x0004u
#define D3DXSPRITE_BILLBOARD 0x0008u
#define D3DXSPRITE_ALPHABLEND 0x0010u
#define D3DXSPRITE_SORT_TEXTURE 0x0020u
#define D3DXSPRITE_SORT_DEPTH_FRONTTOBACK 0x0040u
#define D3DXSPRITE_SORT_DEPTH_BACKTOFRONT 0x0080u

class ID3DXSprite : public IDirect3DUnknown9 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetTransform(D3DXMATRIX* transform) = 0;
    virtual HRESULT SetTransform(const D3DXMATRIX* transform) = 0;
    // Saves the device state it changes (unless DONOTSAVESTATE) and sets its
    // own (unless DONOTMODIFY_RENDERSTATE); fails when already begun.
    virtual HRESULT Begin(DWORD flags) = 0;
    // sourceRect null: the whole texture; centre null: (0, 0); position null: (0, 0, 0).
    virtual HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* centre,
                         const D3DXVECTOR3* position, D3DCOLOR colour) = 0;
    // Draws what is queued, with the device's state as it is now.
    virtual HRESULT Flush() = 0;
    // Flushes and restores the saved state.
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
typedef ID3DXSprite* LPD3DXSPRITE;

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
