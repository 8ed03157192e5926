// The writer lives in the media module with the rest of the video library's use.
#include "platform/media/video_writer.h"

#include <string>

#include "platform/files/files.h"
#include "platform/media/media_backend.h"

bool WriteVideoFile(const char* path, int width, int height, int frames, int framesPerSecond,
                    VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound)
{
    if (!path || width <= 0 || height <= 0 || frames <= 0 || framesPerSecond <= 0 || !fill)
        return false;
    MEDIA_BACKEND* backend = GetMediaBackend();
    if (!backend)
        return false;
    const std::string host = ToHostPath(path);
    return backend->WriteVideo(host.c_str(), width, height, frames, framesPerSecond, codec, fill, data, withSound);
}
