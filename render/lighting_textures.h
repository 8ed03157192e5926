#pragma once
// Lookup textures of the dynamic-light passes, computed on the processor:
// attenuation ramps, a falloff ramp, a specular-power ramp and a cube map of
// unit directions. Process-wide, made for the current lighting path when a
// world's rendering starts and released with the last world.
//
// A builder whose texture cannot be made or locked leaves its reference
// empty, so the passes bind no texture there.

#include <cstdint>

#include "core/pointer_array.h"
#include "platform/graphics/d3d9.h"

class TEXTURE;
struct D3DXVECTOR4;
struct D3DXVECTOR2;

struct SPECULAR_LOOKUP
{
    float m_Exponent = 0.0f;
    TEXTURE* m_Texture = nullptr; // owned
};

extern TEXTURE* g_RadialAttenuationTexture;
extern TEXTURE* g_QuadraticRadialTexture;
extern TEXTURE* g_AttenuationVolume;
extern TEXTURE* g_FalloffTexture;
extern TEXTURE* g_NormalisationCubeMap;
extern POINTER_ARRAY<SPECULAR_LOOKUP> g_SpecularLookups;

// Makes what the current lighting path needs and does not exist yet; false
// (nothing made) on a path other than 1 or 2.
bool CreateLightingTextures();
// On the shader path: makes the normalisation cube map when missing; false
// on any other path.
bool CreateNormalisationCubeMap();
// Destroys the textures and the lookup records and empties the references.
void ReleaseLightingTextures();

// The builders: a new texture, or null when the device refuses.
TEXTURE* CreateRadialAttenuationTexture();
TEXTURE* CreateQuadraticRadialTexture();
TEXTURE* CreateAttenuationVolume();
TEXTURE* CreateFalloffTexture();
TEXTURE* CreateSpecularLookupTexture();
TEXTURE* CreateRadialCubeTexture();
TEXTURE* CreateFalloffCubeTexture(float exponent);

// The per-texel fill of the specular lookup: pow(u, *exponent) in all four
// components (`data` points at the exponent).
void FillSpecularPower(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize, void* data);

// Texel writers: a grey intensity (clamped to 0..1) and a unit direction in
// the texture's format; false for a format they cannot write.
bool WriteGreyTexel(uint8_t* texel, D3DFORMAT format, float value);
bool WriteDirectionTexel(uint8_t* texel, D3DFORMAT format, UINT bytesPerTexel, float x, float y, float z);
uint32_t PackNormalX8R8G8B8(float x, float y, float z);
uint16_t PackNormalR5G6B5(float x, float y, float z);
