#pragma once
// The media module's demuxer and video decoder. Opened on the caller's
// thread; used afterwards by the graph's streaming thread only.
#include <memory>

#include "platform/media/media_backend.h"

class FFMPEG_DECODER final : public MEDIA_DECODER
{
public:
    FFMPEG_DECODER();
    ~FFMPEG_DECODER() override;
    FFMPEG_DECODER(const FFMPEG_DECODER&) = delete;
    FFMPEG_DECODER& operator=(const FFMPEG_DECODER&) = delete;

    bool Open(const char* hostPath, MEDIA_STREAM_INFO& info) override;
    int ReadFrame(std::vector<uint8_t>& bitmap, int outputBits, REFERENCE_TIME& start, REFERENCE_TIME& end) override;
    bool Seek(REFERENCE_TIME position) override;
    bool EnableAudio(MEDIA_SOUND_SINK sink, void* data) override;

private:
    struct STATE;
    void DecodeSound(STATE& state, struct AVPacket* packet);
    std::unique_ptr<STATE> m_State;
    MEDIA_STREAM_INFO m_Info;
};
