#pragma once
// What the blitters and line drawers need of the display object: whether a
// surface draws onto the display, and the rectangles such drawing is kept to.
#include <vector>

#include "platform/window/window.h" // RECT

class SURFACE;

// True when the surface's DirectDraw surface is the display's primary, or
// (withBack) its back surface.
bool IsDisplayDrawingSurface(const SURFACE* surface, bool withBack);
// The display clip rectangle: the drawing surface, or the clip window's
// rectangle on the screen.
RECT GetDisplayClipRect();
// True while the display follows a clip window: its clip list within the
// display clip rectangle goes to rects (left empty when it cannot be read).
bool GetDisplayClipPasses(std::vector<RECT>& rects);
// The intersection of two rectangles; empty ones have right <= left or
// bottom <= top.
RECT IntersectRects(const RECT& a, const RECT& b);
