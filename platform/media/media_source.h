#pragma once
// The demuxer and video decoder behind a graph's source filter. Opened on
// the caller's thread; used afterwards by the graph's streaming thread only.
// The decoding itself is done by the media module, loaded on the first Open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_graph.h"

class AUDIO_OUTPUT;
class MEDIA_DECODER;

class MEDIA_SOURCE
{
public:
    MEDIA_SOURCE();
    ~MEDIA_SOURCE();
    MEDIA_SOURCE(const MEDIA_SOURCE&) = delete;
    MEDIA_SOURCE& operator=(const MEDIA_SOURCE&) = delete;

    // A host path; false when the file holds no decodable video.
    bool Open(const std::string& hostPath);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    bool HasAlpha() const { return m_HasAlpha; }
    bool HasAudio() const { return m_HasAudio; }
    int GetAudioRate() const { return m_AudioRate; }
    int GetAudioChannels() const { return m_AudioChannels; }
    REFERENCE_TIME GetDuration() const { return m_Duration; }
    REFERENCE_TIME GetFrameTime() const { return m_FrameTime; }

    // The bits per pixel of the bitmaps ReadFrame gives (24 or 32).
    void SetOutputBits(int bits) { m_OutputBits = bits; }
    // The next video frame as a bottom-up bitmap with its times: 1, 0 at the
    // end of the stream, -1 on an error.
    int ReadFrame(std::vector<uint8_t>& bitmap, REFERENCE_TIME& start, REFERENCE_TIME& end);
    bool Seek(REFERENCE_TIME position);
    // Decodes the first sound track into the output as its packets come
    // (the output must outlive the source); false without a usable track.
    bool EnableAudio(AUDIO_OUTPUT* output);

private:
    std::unique_ptr<MEDIA_DECODER> m_Decoder;
    int m_Width = 0;
    int m_Height = 0;
    bool m_HasAlpha = false;
    bool m_HasAudio = false;
    int m_AudioRate = 0;
    int m_AudioChannels = 0;
    REFERENCE_TIME m_Duration = 0;
    REFERENCE_TIME m_FrameTime = 0;
    int m_OutputBits = 32;
};
