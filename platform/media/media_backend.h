#pragma once
// The narrow face between the media layer and its decoding library, which
// lives in a module of its own (libvarnel_media.so) loaded on first use: a
// program that never plays or writes a video never loads the library.
// Only plain values, standard containers and calls through this interface
// cross between the two; the module calls nothing of the program by name.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/media_graph.h"
#include "platform/media/video_writer.h"

// What an opened file holds.
struct MEDIA_STREAM_INFO
{
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    bool hasAudio = false;
    int audioRate = 0;
    int audioChannels = 0;
    REFERENCE_TIME duration = 0;
    REFERENCE_TIME frameTime = 0;
};

// Receives decoded sound: `frames` interleaved float frames.
using MEDIA_SOUND_SINK = void (*)(void* data, const float* samples, int frames);

// The demuxer and decoder of one file (see MEDIA_SOURCE for the meanings).
class MEDIA_DECODER
{
public:
    virtual ~MEDIA_DECODER() = default;
    virtual bool Open(const char* hostPath, MEDIA_STREAM_INFO& info) = 0;
    virtual int ReadFrame(std::vector<uint8_t>& bitmap, int outputBits, REFERENCE_TIME& start,
                          REFERENCE_TIME& end) = 0;
    virtual bool Seek(REFERENCE_TIME position) = 0;
    virtual bool EnableAudio(MEDIA_SOUND_SINK sink, void* data) = 0;
};

class MEDIA_BACKEND
{
public:
    virtual std::unique_ptr<MEDIA_DECODER> CreateDecoder() = 0;
    // As WriteVideoFile, with a host path.
    virtual bool WriteVideo(const char* hostPath, int width, int height, int frames, int framesPerSecond,
                            VIDEO_WRITER_CODEC codec, VIDEO_FRAME_FILL fill, void* data, bool withSound) = 0;

protected:
    ~MEDIA_BACKEND() = default;
};

// The module's one entry, found by name.
#define MEDIA_BACKEND_ENTRY "VarnelMediaBackend"
extern "C" MEDIA_BACKEND* VarnelMediaBackend();

// The backend, loading the module on the first call (once, from any thread);
// null when it cannot be loaded, which is then reported once.
MEDIA_BACKEND* GetMediaBackend();
