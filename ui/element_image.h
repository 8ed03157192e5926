#pragma once
// A copy of a texture's pixels as a 2D surface, for pictures that the
// interface puts into boxes and exports.
#include <memory>

class SURFACE;
class TEXTURE;

// A new surface of the texture's size holding its pixels: 24-bit for R8G8B8,
// 32-bit for A8R8G8B8 and X8R8G8B8, 5-6-5 for R5G6B5, 5-5-5 for X1R5G5B5 and
// A1R5G5B5. Null for other formats, a null texture, or a failed copy.
std::unique_ptr<SURFACE> CreateElementImage(TEXTURE* texture);
