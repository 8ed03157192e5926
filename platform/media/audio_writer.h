#pragma once
// Encodes generated sound into small files: what tests and the sample's
// builder write, so that no sound file has to be shipped.
#include <cstdint>
#include <vector>

enum AUDIO_WRITER_CODEC
{
    AUDIO_CODEC_IMA_ADPCM_WAV = 0, // a RIFF WAVE file of IMA ADPCM (format tag 17)
    AUDIO_CODEC_MS_ADPCM_WAV = 1,  // a RIFF WAVE file of Microsoft ADPCM (format tag 2)
    AUDIO_CODEC_MP3 = 2,           // bare MPEG-1/2 Layer III frames, no tags
};

// Encodes `frames` frames of interleaved 16-bit samples into `file` (the whole
// file's bytes); false on failure. `bitRateKbps` is used by MP3 only.
bool EncodeAudioFile(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                     int bitRateKbps, std::vector<uint8_t>& file);
