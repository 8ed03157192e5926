// The source filter's decoder, reached through the media module.
#include "platform/media/media_source.h"

#include "platform/media/audio_output.h"
#include "platform/media/media_backend.h"

// Forwards frame reading, seeking and sound to a decoder that Open gets from the media backend,
// and keeps the stream's properties beside it. The decoder pointer doubles as the open flag: while
// it is null, those calls report failure.
MEDIA_SOURCE::MEDIA_SOURCE() = default;
// Defined here because the unique_ptr needs the complete MEDIA_DECODER to delete it, and the
// header only forward declares it.
MEDIA_SOURCE::~MEDIA_SOURCE() = default;

bool MEDIA_SOURCE::Open(const std::string& hostPath)
{
    m_Decoder.reset();
    MEDIA_BACKEND* backend = GetMediaBackend();
    if (!backend)
        return false;
    std::unique_ptr<MEDIA_DECODER> decoder = backend->CreateDecoder();
    MEDIA_STREAM_INFO info;
    if (!decoder || !decoder->Open(hostPath.c_str(), info))
        return false;
    m_Decoder = std::move(decoder);
    m_Width = info.width;
    m_Height = info.height;
    m_HasAlpha = info.hasAlpha;
    m_HasAudio = info.hasAudio;
    m_AudioRate = info.audioRate;
    m_AudioChannels = info.audioChannels;
    m_Duration = info.duration;
    m_FrameTime = info.frameTime;
    return true;
}

int MEDIA_SOURCE::ReadFrame(std::vector<uint8_t>& bitmap, REFERENCE_TIME& start, REFERENCE_TIME& end)
{
    return m_Decoder ? m_Decoder->ReadFrame(bitmap, m_OutputBits, start, end) : -1;
}

bool MEDIA_SOURCE::Seek(REFERENCE_TIME position)
{
    return m_Decoder && m_Decoder->Seek(position);
}

bool MEDIA_SOURCE::EnableAudio(AUDIO_OUTPUT* output)
{
    if (!m_Decoder || !output)
        return false;
    // The lambda captures nothing, so the output travels as the void pointer and is cast back on
    // each call.
    return m_Decoder->EnableAudio(
        [](void* data, const float* samples, int frames) { static_cast<AUDIO_OUTPUT*>(data)->Write(samples, frames); },
        output);
}
