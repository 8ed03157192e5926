#pragma once
// The media module's decoders of compressed WAV and AVI sound (ADPCM, mu-law, A-law).
#include <memory>

#include "platform/media/media_backend.h"

bool CanDecodeAudioTagWithFfmpeg(uint16_t tag);
std::unique_ptr<AUDIO_CODEC_DECODER> CreateFfmpegAudioDecoder(const AUDIO_CODEC_FORMAT& format);
