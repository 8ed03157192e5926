#pragma once
// Helpers of the renderer's texture cache (the operations themselves are
// RENDERER's, render/renderer.h): file kinds by extension, name options, and
// the seam through which movie textures are opened.

#include <cstddef>
#include <cstdint>

class TEXTURE;

enum TEXTURE_FILE_KIND : int
{
    TEXTURE_FILE_NONE = 0,
    TEXTURE_FILE_IMAGE = 2,
    TEXTURE_FILE_ANIMATED = 5,
    TEXTURE_FILE_MOVIE = 7,
};

// Longest path the loader builds (folder joined with a name, a changed extension).
constexpr size_t TEXTURE_PATH_LIMIT = 771;

// Option letters between "[" and "]" in a texture name.
constexpr uint32_t TEXTURE_OPTION_ALPHA = 0x01;   // "A": movie with an alpha format
constexpr uint32_t TEXTURE_OPTION_NO_DXT1 = 0x02; // "C"
constexpr uint32_t TEXTURE_OPTION_L = 0x04;       // "L": mark 0x20
constexpr uint32_t TEXTURE_OPTION_NO_MIPS = 0x08; // "M"
constexpr uint32_t TEXTURE_OPTION_POINT = 0x10;   // "P": mark 0x40

// The kind of a file name from its extension (no folders expected).
int TextureFileKind(const char* name);
uint32_t TextureNameOptions(const char* name);

// Movie textures are opened through this function once their subsystem sets
// it; until then a movie name loads as missing. `path` is a file on disk.
using MOVIE_TEXTURE_OPENER = TEXTURE* (*)(const char* path, bool alpha);
void SetMovieTextureOpener(MOVIE_TEXTURE_OPENER opener);
