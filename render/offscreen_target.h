#pragma once
// The one offscreen target of the program: a render texture and its depth
// surface that a whole view can be drawn into and then copied onto the back
// buffer. Both live in the default pool, so they go with the device: the
// world releases them on device loss and they are made again on demand.

#include "platform/graphics/d3d9.h"

class TEXTURE;

// A transformed, coloured, textured vertex for drawing a quad straight onto a
// target (the copy of the offscreen target, the shadow blur).
struct SCREEN_QUAD_VERTEX
{
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(SCREEN_QUAD_VERTEX) == 32);
constexpr DWORD SCREEN_QUAD_VERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Makes the shared texture and depth surface (any earlier pair is released
// first). Without `exact` the sizes are rounded up to powers of two. False,
// with nothing kept, when the device refuses the texture or the depth surface.
bool CreateOffscreenTarget(int width, int height, bool exact);

// enable: when either pointer holds nothing, a target of half the back
// buffer is made and stored in both; then the pair becomes the current
// target and offscreen drawing is on. disable: a pair made here is released
// (both pointers emptied), the current target cleared and drawing off.
// Null pointers stand for the shared pair itself. False when making fails.
bool SetOffscreenTarget(TEXTURE** texture, IDirect3DSurface9** depth, bool enable, bool exact);

// Copies the texture (null: the shared one) onto the back buffer's current
// viewport, making the back buffer and its depth surface current again.
// False when offscreen drawing is off, there is no texture or the device
// refuses.
bool PresentOffscreenTarget(TEXTURE* texture);

// Drops the renderer's references on the texture and the depth surface,
// releases them and empties both pointers (null pointers: the shared pair).
bool ReleaseOffscreenTarget(TEXTURE** texture, IDirect3DSurface9** depth);

// On device loss: the shared pair is released and offscreen drawing is off
// until someone enables it again.
void ReleaseOffscreenTargetOnDeviceLoss();

// What the frame reads.
bool IsOffscreenTargetOn();
TEXTURE* GetOffscreenTexture();              // the current target's texture
IDirect3DSurface9* GetOffscreenDepthSurface(); // the current target's depth surface
TEXTURE* GetSharedOffscreenTexture();        // the pair made here, if any
IDirect3DSurface9* GetSharedOffscreenDepthSurface();
// The part of the texture the world render used (0 x 0: the whole texture).
void SetOffscreenUsedSize(int width, int height);
int GetOffscreenUsedWidth();
int GetOffscreenUsedHeight();
