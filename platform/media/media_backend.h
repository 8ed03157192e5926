#pragma once
// The narrow face between the media layer and its decoding library, which
// lives in a module of its own (libvarnel_media.so) loaded on first use: a
// program that never plays or writes a video never loads the library.
// Only plain values, standard containers and calls through this interface
// cross between the two; the module calls nothing of the program by name.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/audio_writer.h"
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

// A stored (compressed) sound format: the fields of a WAVEFORMATEX and its
// extra bytes.
struct AUDIO_CODEC_FORMAT
{
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;
};

// Decodes one compressed sound format block by block into interleaved 16-bit
// PCM of the stored channels and rate.
class AUDIO_CODEC_DECODER
{
public:
    virtual ~AUDIO_CODEC_DECODER() = default;
    // Appends the PCM of `size` bytes of whole blocks to `output`; false on a
    // decoder error (what was decoded before it stays).
    virtual bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>& output) = 0;
    // Forgets any state carried between blocks (after a seek).
    virtual void Reset() = 0;
};

// An MPEG audio frame decoder fed with arbitrary pieces of a stream.
class MP3_FRAME_DECODER
{
public:
    virtual ~MP3_FRAME_DECODER() = default;
    // Feeds `size` bytes and appends all PCM now decodable (interleaved 16-bit)
    // to `output`; `rate` and `channels` tell the decoded format once known
    // (0 before). False on a decoder error.
    virtual bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>& output, int& rate,
                        int& channels) = 0;
    // Drops buffered input and state (a discontinuity).
    virtual void Reset() = 0;
};

class MEDIA_BACKEND
{
public:
    virtual std::unique_ptr<MEDIA_DECODER> CreateDecoder() = 0;
    // Whether CreateAudioDecoder can decode that format tag.
    virtual bool CanDecodeAudioTag(uint16_t tag) = 0;
    // Null for a format that cannot be decoded.
    virtual std::unique_ptr<AUDIO_CODEC_DECODER> CreateAudioDecoder(const AUDIO_CODEC_FORMAT& format) = 0;
    virtual std::unique_ptr<MP3_FRAME_DECODER> CreateMp3Decoder() = 0;
    // As EncodeAudioFile.
    virtual bool EncodeAudio(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                             int bitRateKbps, std::vector<uint8_t>& file) = 0;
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
