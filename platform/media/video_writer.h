#pragma once
// Writes small video files from generated frames: what tests and benchmarks
// play, so that no video file has to be shipped.
#include <cstdint>

enum VIDEO_WRITER_CODEC
{
    VIDEO_CODEC_LOSSLESS = 0,       // exact colours, no alpha
    VIDEO_CODEC_LOSSLESS_ALPHA = 1, // exact colours with alpha
    VIDEO_CODEC_MPEG4 = 2,          // a common lossy codec
};

// Fills one frame: `pixels` holds height rows of width blue-green-red-alpha
// texels, top row first, `pitch` bytes apart.
using VIDEO_FRAME_FILL = void (*)(int frame, uint8_t* pixels, int width, int height, int pitch, void* data);

// Writes an AVI file (system path) of `frames` frames; false on failure.
// With `withSound` a silent sound track of the same length is added.
bool WriteVideoFile(const char* path, int width, int height, int frames, int framesPerSecond,
                    VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound = false);
