#pragma once
// The records of device state that the renderer keeps: each holds the value
// last sent to the device, so a setter sends only a different value. They are
// plain members shared by the setters and by drawing code that changes many
// states in a row with the same compare, send and record rule.

#include <cstdint>

#include "platform/graphics/d3d9.h"

class TEXTURE;
class LIGHT_NODE;

constexpr int STATE_CACHE_STAGES = 8;
constexpr int STATE_CACHE_LIGHTS = 32;
// A value no caller sends, so that the next real value always goes out.
constexpr DWORD STATE_UNKNOWN = 0xFFFFFFFFu;
constexpr DWORD STATE_IMPOSSIBLE = 0x7FFFFFFFu;

struct RENDER_STATE_RECORDS
{
    TEXTURE* m_StageTextures[STATE_CACHE_STAGES] = {};
    const D3DMATERIAL9* m_CurrentMaterial = nullptr;
    const D3DMATERIAL9* m_DefaultMaterial = nullptr;

    DWORD m_AlphaBlendEnable = 0;
    DWORD m_SrcBlend = 0;
    DWORD m_DestBlend = 0;

    DWORD m_ColourOp[STATE_CACHE_STAGES] = {};
    DWORD m_ColourArg1[STATE_CACHE_STAGES] = {};
    DWORD m_ColourArg2[STATE_CACHE_STAGES] = {};
    DWORD m_AlphaOp[STATE_CACHE_STAGES] = {};
    DWORD m_AlphaArg1[STATE_CACHE_STAGES] = {};
    DWORD m_AlphaArg2[STATE_CACHE_STAGES] = {};
    DWORD m_TexCoordIndex[STATE_CACHE_STAGES] = {};
    DWORD m_TextureTransformFlags[STATE_CACHE_STAGES] = {};

    DWORD m_TextureFactor = 0;
    DWORD m_ShadeMode = 0;
    DWORD m_FillMode = 0;
    DWORD m_Ambient = 0;
    DWORD m_AlphaFunc = 0;
    DWORD m_AlphaRef = 0;
    DWORD m_AlphaTestEnable = 0;
    DWORD m_CullMode = 0;
    DWORD m_ZEnable = 0;
    DWORD m_ZWriteEnable = 0;
    DWORD m_ZFunc = 0;
    DWORD m_StencilEnable = 0;
    DWORD m_StencilRef = 0;
    DWORD m_StencilFunc = 0;
    DWORD m_StencilPass = 0;
    DWORD m_StencilZFail = 0;
    DWORD m_StencilFail = 0;
    DWORD m_CcwStencilFunc = 0;
    DWORD m_CcwStencilPass = 0;
    DWORD m_CcwStencilZFail = 0;
    DWORD m_CcwStencilFail = 0;
    DWORD m_StencilMask = 0;
    DWORD m_StencilWriteMask = 0;
    DWORD m_TwoSidedStencilMode = 0;
    DWORD m_SpecularEnable = 0;

    DWORD m_AddressU[STATE_CACHE_STAGES] = {};
    DWORD m_AddressV[STATE_CACHE_STAGES] = {};
    DWORD m_AddressW[STATE_CACHE_STAGES] = {};
    DWORD m_MinFilter[STATE_CACHE_STAGES] = {};
    DWORD m_MagFilter[STATE_CACHE_STAGES] = {};
    DWORD m_MipFilter[STATE_CACHE_STAGES] = {};

    DWORD m_Lighting = TRUE;

    LIGHT_NODE* m_LightSlots[STATE_CACHE_LIGHTS] = {};

    D3DCOLOR m_ClearColour = 0;
    float m_ClearDepth = 1.0f;
    DWORD m_ClearStencil = 0;

    IDirect3DVertexShader9* m_VertexShader = nullptr;
    IDirect3DPixelShader9* m_PixelShader = nullptr;
    IDirect3DVertexDeclaration9* m_VertexDeclaration = nullptr;
    DWORD m_FVF = 0;
};
