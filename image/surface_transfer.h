#pragma once
// Moving pixels between 2D surfaces and the renderer's textures, between
// surfaces through GDI, and from device contexts to the clipboard.
// (SURFACE::StretchDraw, CopyToClipboard and CreateDib live here too.)
#include "image/surface.h"
#include "platform/graphics/d3d9.h"

class TEXTURE;

// A surface into level 0 of a texture: the surface's pixels from its top-left
// corner go to the rectangle (the surface's size when null), cut to the
// texture and to the surface. False without a surface or a device texture,
// when nothing is left to copy, or when the level or the surface cannot be
// locked.
bool CopyTextureFromSurface(TEXTURE* texture, SURFACE* surface, const RECT* rect, bool forceOpaque);
// The texture's rectangle (the surface's size when null) into the surface at
// its top-left corner; a surface never created becomes 32-bit.
bool CopyTextureToSurface(TEXTURE* texture, SURFACE* surface, const RECT* rect);
bool ReadTextureIntoSurface(IDirect3DTexture9* texture, SURFACE* surface, const RECT* rect);
// A rectangle of a device surface (all of it when null) into a DirectDraw
// surface at (0, 0).
bool CopyDirect3DSurface(IDirect3DSurface9* source, IDirectDrawSurface7* destination, const RECT* rect);
// The bitmap of a device context as a 24-bit CF_DIB; true when the clipboard
// took it.
bool CopyBitmapToClipboard(HDC context, int32_t width, int32_t height);
// Bytes of a packed 24-bit DIB: the header and rows padded to four bytes.
size_t PackedDibBytes(int32_t width, int32_t height);
