#pragma once
// The shared pieces of the helper library over the graphics device: result
// codes, the "default" markers, filters, image descriptions, the data buffer
// interface and shader assembly. Our own declarations and values.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/d3d9.h"

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_DEFAULT_FLOAT 3.402823466e+38f
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

#define D3DXERR_INVALIDDATA ((HRESULT)0x88991001u)
#define D3DXERR_INVALIDMESH ((HRESULT)0x88991002u)
#define D3DXERR_CANNOTATTRSORT ((HRESULT)0x88991003u)

// Image filters: one of the kinds in the low bits, optional flags above.
#define D3DX_FILTER_NONE 0x00000001u
#define D3DX_FILTER_POINT 0x00000002u
#define D3DX_FILTER_LINEAR 0x00000003u
#define D3DX_FILTER_TRIANGLE 0x00000004u
#define D3DX_FILTER_BOX 0x00000005u
#define D3DX_FILTER_MIRROR 0x00070000u
#define D3DX_FILTER_DITHER 0x00080000u
#define D3DX_FILTER_SRGB 0x00600000u

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Palettes are not supported by this layer; the parameter (PALETTEENTRY, one
// of the base types) is accepted and must be null.

// A block of bytes handed out by the helpers (saved files, shader text, messages).
class ID3DXBuffer : public IDirect3DUnknown9 {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);
// A buffer holding a copy of bytes (and a zero after them, not counted in the size).
ID3DXBuffer* D3DXMakeBuffer(const void* data, size_t size);

// Shader "assembly": this device takes GLSL text, so assembling checks the
// text and packs it, zero-terminated, for CreateVertexShader/CreatePixelShader.
// A text that is empty or carries its own #version line is refused with a
// message in `errors`.
struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};
HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors);

// Helpers shared by the device-facing files.
#include "platform/graphics/image_format.h"
IMAGE_PIXEL_FORMAT D3DXImageFormatOf(D3DFORMAT format);
D3DFORMAT D3DXDeviceFormatOf(IMAGE_PIXEL_FORMAT format);
