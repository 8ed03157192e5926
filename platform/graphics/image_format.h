#pragma once
// Pixel formats of the image helpers, independent of the device: conversion
// between the stored formats and 32-bit ARGB words, DXT block coding and
// box-filtered mip levels. The device-facing helpers map these onto the
// device's own format codes.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class IMAGE_PIXEL_FORMAT : uint32_t {
    UNKNOWN = 0,
    A8R8G8B8,
    X8R8G8B8,
    R8G8B8,
    R5G6B5,
    A1R5G5B5,
    X1R5G5B5,
    A4R4G4B4,
    X4R4G4B4,
    L8,
    A8,
    A8L8,
    A8B8G8R8,
    X8B8G8R8,
    DXT1,
    DXT3,
    DXT5,
};

// Bytes per texel, 0 for block formats and unknown ones.
uint32_t ImageBytesPerTexel(IMAGE_PIXEL_FORMAT format);
bool ImageFormatIsBlock(IMAGE_PIXEL_FORMAT format);
bool ImageFormatHasAlpha(IMAGE_PIXEL_FORMAT format);
// Bytes of one row (of 4-texel block rows for DXT) and of a whole level.
size_t ImageRowPitch(IMAGE_PIXEL_FORMAT format, uint32_t width);
size_t ImageRowCount(IMAGE_PIXEL_FORMAT format, uint32_t height);
size_t ImageLevelSize(IMAGE_PIXEL_FORMAT format, uint32_t width, uint32_t height);
// Number of levels of a full chain down to 1 x 1.
uint32_t ImageFullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

// One texel of `format` to and from ARGB.
uint32_t UnpackTexel(IMAGE_PIXEL_FORMAT format, const uint8_t* texel);
void PackTexel(IMAGE_PIXEL_FORMAT format, uint32_t argb, uint8_t* texel);

// Whole rectangles. `pitch` is the distance between rows in bytes (rows of
// blocks for DXT). The ARGB side is tightly packed. False for an unknown format.
bool ConvertToArgb(IMAGE_PIXEL_FORMAT format, const uint8_t* source, size_t pitch, uint32_t width,
                   uint32_t height, uint32_t* destination);
bool ConvertFromArgb(IMAGE_PIXEL_FORMAT format, const uint32_t* source, uint32_t width, uint32_t height,
                     uint8_t* destination, size_t pitch);

// DXT blocks: 8 bytes (DXT1) or 16 bytes (DXT3, DXT5) for 4 x 4 texels.
void DecodeDxtBlock(IMAGE_PIXEL_FORMAT format, const uint8_t* block, uint32_t texels[16]);
void EncodeDxtBlock(IMAGE_PIXEL_FORMAT format, const uint32_t texels[16], uint8_t* block);

// A level half the size in each direction (at least 1), each texel the mean
// of the 2 x 2 (or 2 x 1) texels above it.
std::vector<uint32_t> BoxFilterDown(const uint32_t* source, uint32_t width, uint32_t height);

// Stretches an ARGB image to another size (point or bilinear sampling).
std::vector<uint32_t> ResampleArgb(const uint32_t* source, uint32_t width, uint32_t height, uint32_t newWidth,
                                   uint32_t newHeight, bool linear);
