#pragma once
// Writes Ogg Vorbis files for tests and the sample (libvorbisenc).
#include <cstdint>
#include <vector>

// Encodes `frames` frames of interleaved 16-bit samples as one logical Ogg
// Vorbis stream with the given serial number; `quality` is libvorbisenc's
// VBR quality (-0.1 .. 1). Empty on failure.
std::vector<uint8_t> EncodeOggVorbis(const int16_t* samples, int frames, int rate, int channels,
                                     float quality = 0.3f, int serial = 1);
inline std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int rate, int channels,
                                            float quality = 0.3f, int serial = 1)
{
  return EncodeOggVorbis(samples.data(), channels > 0 ? int(samples.size()) / channels : 0, rate, channels,
                         quality, serial);
}

// A chained file: the two streams one after the other, each a logical
// stream of its own (different serials), as players concatenate them.
std::vector<uint8_t> EncodeChainedOggVorbis(const std::vector<int16_t>& first, int firstChannels,
                                            const std::vector<int16_t>& second, int secondChannels, int rate,
                                            float quality = 0.3f);
