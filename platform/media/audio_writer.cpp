/*
 * Checks its arguments and passes the encoding to the media backend; `file` is emptied first, so a
 * refused call leaves no old bytes.
 */
#include "platform/media/audio_writer.h"

#include "platform/media/media_backend.h"

bool EncodeAudioFile(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                     int bitRateKbps, std::vector<uint8_t>& file)
{
    file.clear();
    MEDIA_BACKEND* backend = GetMediaBackend();
    if (!backend || !samples || frames <= 0 || rate <= 0 || channels <= 0)
        return false;
    return backend->EncodeAudio(codec, samples, frames, rate, channels, bitRateKbps, file);
}
