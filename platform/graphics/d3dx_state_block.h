#pragma once
// The device state that the 2D helpers (sprite, line) change between their
// Begin and End: recorded at Begin and written back at End, so that callers
// find the device as they left it.
#include <vector>

#include "platform/graphics/d3d9.h"

class D3DX_STATE_BLOCK {
public:
    // Records the states, then sets the 2D ones; `textured` selects the
    // texture-times-colour stage set-up, otherwise colour only.
    void Capture(IDirect3DDevice9* device);
    void Apply2D(IDirect3DDevice9* device, bool alphaBlend, bool textured);
    void Restore(IDirect3DDevice9* device);
    bool IsCaptured() const { return m_Captured; }

private:
    struct ENTRY {
        int kind; // 0 render state, 1 stage 0 state, 2 sampler 0 state
        DWORD state;
        DWORD value;
    };
    std::vector<ENTRY> m_Entries;
    IDirect3DBaseTexture9* m_Texture = nullptr;
    IDirect3DVertexShader9* m_VertexShader = nullptr;
    IDirect3DPixelShader9* m_PixelShader = nullptr;
    IDirect3DVertexDeclaration9* m_Declaration = nullptr;
    DWORD m_Fvf = 0;
    DWORD m_Stage1ColourOp = 0;
    DWORD m_Stage1AlphaOp = 0;
    bool m_Captured = false;
};

// One vertex of the 2D helpers: screen position (with rhw), colour, texture coordinate.
struct D3DX_SCREEN_VERTEX {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD D3DX_SCREEN_VERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
