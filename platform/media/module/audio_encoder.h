#pragma once
// The media module's sound encoders (see audio_writer.h).
#include <cstdint>
#include <vector>

#include "platform/media/audio_writer.h"

bool EncodeAudioWithFfmpeg(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                           int bitRateKbps, std::vector<uint8_t>& file);
