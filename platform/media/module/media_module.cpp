// The media module's entry: the one object through which the media layer
// reaches the decoding library.
#include "platform/media/media_backend.h"
#include "platform/media/module/audio_codec_decoder.h"
#include "platform/media/module/audio_encoder.h"
#include "platform/media/module/ffmpeg_decoder.h"
#include "platform/media/module/ffmpeg_writer.h"
#include "platform/media/module/mp3_frame_decoder.h"

namespace
{
// Holds no state: each method passes its arguments on to a function of this module. Despite the
// class name, MP3 frames go to libmpg123 and not to FFmpeg.
class FFMPEG_BACKEND final : public MEDIA_BACKEND
{
public:
    std::unique_ptr<MEDIA_DECODER> CreateDecoder() override { return std::make_unique<FFMPEG_DECODER>(); }
    bool WriteVideo(const char* hostPath, int width, int height, int frames, int framesPerSecond,
                    VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound) override
    {
        return WriteVideoWithFfmpeg(hostPath, width, height, frames, framesPerSecond, codec, fill, data, withSound);
    }
    bool CanDecodeAudioTag(uint16_t tag) override { return CanDecodeAudioTagWithFfmpeg(tag); }
    std::unique_ptr<AUDIO_CODEC_DECODER> CreateAudioDecoder(const AUDIO_CODEC_FORMAT& format) override
    {
        return CreateFfmpegAudioDecoder(format);
    }
    // Gives null when libmpg123 cannot be initialised or its feed cannot be opened, so callers
    // have to check.
    std::unique_ptr<MP3_FRAME_DECODER> CreateMp3Decoder() override { return CreateMpg123Decoder(); }
    bool EncodeAudio(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                     int bitRateKbps, std::vector<uint8_t>& file) override
    {
        return EncodeAudioWithFfmpeg(codec, samples, frames, rate, channels, bitRateKbps, file);
    }
};
} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so the function can be
// looked up by name in the loaded module.
extern "C" __attribute__((visibility("default"))) MEDIA_BACKEND* VarnelMediaBackend()
{
    // Built on the first call and shared by all callers. It belongs to the module and must not be
    // deleted.
    static FFMPEG_BACKEND backend;
    return &backend;
}
