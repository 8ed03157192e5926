// The media module's entry: the one object through which the media layer
// reaches the decoding library.
#include "platform/media/media_backend.h"
#include "platform/media/module/ffmpeg_decoder.h"
#include "platform/media/module/ffmpeg_writer.h"

namespace
{
class FFMPEG_BACKEND final : public MEDIA_BACKEND
{
public:
    std::unique_ptr<MEDIA_DECODER> CreateDecoder() override { return std::make_unique<FFMPEG_DECODER>(); }
    bool WriteVideo(const char* hostPath, int width, int height, int frames, int framesPerSecond,
                    VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound) override
    {
        return WriteVideoWithFfmpeg(hostPath, width, height, frames, framesPerSecond, codec, fill, data, withSound);
    }
};
} // namespace

extern "C" __attribute__((visibility("default"))) MEDIA_BACKEND* VarnelMediaBackend()
{
    static FFMPEG_BACKEND backend;
    return &backend;
}
