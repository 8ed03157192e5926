#pragma once
// JPEG pictures made with libjpeg's compressor and MJP pictures assembled from
// a head, transparent spans and such a JPEG, for tests and the sample.
#include <cstdint>
#include <string>
#include <vector>

#include "image/mask_spans.h"

// Colour spaces of the pixels handed to EncodeJpeg.
enum class JPEG_TEST_COLOURS
{
    GREY, // one byte a pixel
    RGB,  // red, green, blue
    CMYK, // four bytes a pixel, stored as an Adobe-style CMYK JPEG
};

// The JPEG stream of width x height pixels (rows packed, top row first);
// empty when libjpeg refuses. A progressive stream comes in several scans,
// its colour at full resolution (no component sampled down).
std::string EncodeJpeg(const uint8_t* pixels, int width, int height, JPEG_TEST_COLOURS colours, int quality = 90,
                       bool progressive = false);

// An MJP file: the 28-byte head (tag "MJP ", the picture's size, the span
// count and bytes, the JPEG's place), the spans and the JPEG.
std::string BuildMjp(int32_t width, int32_t height, int32_t x, int32_t y, const std::vector<MASK_SPAN>& spans,
                     const std::string& jpeg);
