// Compressed WAV and AVI sound (IMA and MS ADPCM, mu-law, A-law) decoded
// block by block through libavcodec into interleaved signed 16-bit PCM.
#include "platform/media/module/audio_codec_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/wave_format.h"

namespace
{
// Sound files are read from anywhere: formats beyond these are not sound we
// can play, whatever they claim.
constexpr int kMaxChannels = 8;
constexpr uint32_t kMaxRate = 384000;
// The coefficient pairs every MS ADPCM file carries first; the decoder uses
// them fixed, so a file with others would decode wrongly.
constexpr int16_t kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                 {240, 0}, {460, -208}, {392, -232}};

AVCodecID CodecForTag(uint16_t tag)
{
    switch (tag)
    {
    case WAVE_FORMAT_ADPCM:
        return AV_CODEC_ID_ADPCM_MS;
    case WAVE_FORMAT_IMA_ADPCM:
        return AV_CODEC_ID_ADPCM_IMA_WAV;
    case WAVE_FORMAT_MULAW:
        return AV_CODEC_ID_PCM_MULAW;
    case WAVE_FORMAT_ALAW:
        return AV_CODEC_ID_PCM_ALAW;
    default:
        return AV_CODEC_ID_NONE;
    }
}

uint16_t ReadWord(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

// Frames one block gives, or 0 when the format cannot be decoded.
int SamplesPerBlock(const AUDIO_CODEC_FORMAT& format)
{
    const int channels = format.channels;
    const int align = format.blockAlign;
    switch (format.tag)
    {
    case WAVE_FORMAT_IMA_ADPCM:
    {
        // A 4-byte header per channel, then words of 8 nibbles per channel (bytes
        // short of a whole word for every channel are not sound).
        if (channels > 2 || align <= 4 * channels)
            return 0;
        const int whole = (align - 4 * channels) / (4 * channels) * 8 + 1;
        if (format.extra.size() >= 2)
        {
            const int stated = ReadWord(format.extra, 0);
            if (stated > 0 && stated <= whole)
                return stated;
        }
        return whole;
    }
    case WAVE_FORMAT_ADPCM:
    {
        // A 7-byte header per channel, then a nibble per sample.
        if (channels > 2 || align <= 7 * channels)
            return 0;
        const int whole = (align - 7 * channels) * 2 / channels + 2;
        if (format.extra.size() < 4)
            return 0;
        const int stated = ReadWord(format.extra, 0);
        const size_t count = ReadWord(format.extra, 2);
        if (stated <= 0 || stated > whole || count < 7 || format.extra.size() < 4 + count * 4)
            return 0;
        for (size_t i = 0; i < 7; ++i)
        {
            const auto first = int16_t(ReadWord(format.extra, 4 + i * 4));
            const auto second = int16_t(ReadWord(format.extra, 6 + i * 4));
            if (first != kMsAdpcmCoefficients[i][0] || second != kMsAdpcmCoefficients[i][1])
                return 0;
        }
        return stated;
    }
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        return align == channels ? 1 : 0;
    default:
        return 0;
    }
}

int16_t ToShort(float value)
{
    const float scaled = std::nearbyint(value * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Appends up to `frames` frames of a decoded frame as interleaved 16-bit.
bool AppendFrame(const AVFrame* frame, int channels, int frames, std::vector<int16_t>& output)
{
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const size_t start = output.size();
    output.resize(start + size_t(frames) * channels);
    int16_t* out = output.data() + start;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            const uint8_t* data = frame->extended_data[plane];
            int16_t value = 0;
            switch (av_get_packed_sample_fmt(format))
            {
            case AV_SAMPLE_FMT_S16:
                value = reinterpret_cast<const int16_t*>(data)[index];
                break;
            case AV_SAMPLE_FMT_S32:
                value = int16_t(reinterpret_cast<const int32_t*>(data)[index] >> 16);
                break;
            case AV_SAMPLE_FMT_U8:
                value = int16_t((int(data[index]) - 128) << 8);
                break;
            case AV_SAMPLE_FMT_FLT:
                value = ToShort(reinterpret_cast<const float*>(data)[index]);
                break;
            case AV_SAMPLE_FMT_DBL:
                value = ToShort(float(reinterpret_cast<const double*>(data)[index]));
                break;
            default:
                output.resize(start);
                return false;
            }
            out[i * channels + c] = value;
        }
    return true;
}

class FFMPEG_AUDIO_DECODER final : public AUDIO_CODEC_DECODER
{
public:
    ~FFMPEG_AUDIO_DECODER() override
    {
        av_frame_free(&m_Frame);
        av_packet_free(&m_Packet);
        avcodec_free_context(&m_Codec);
    }

    bool Open(const AUDIO_CODEC_FORMAT& format)
    {
        // Hostile blocks are expected here; the library's complaints are not ours to print.
        av_log_set_level(AV_LOG_QUIET);
        m_SamplesPerBlock = SamplesPerBlock(format);
        if (m_SamplesPerBlock <= 0)
            return false;
        m_Channels = format.channels;
        m_BlockAlign = format.blockAlign;
        // The decoder reads an IMA block's whole words only and would take the
        // bytes after them for another block.
        m_PacketBytes = m_BlockAlign;
        if (format.tag == WAVE_FORMAT_IMA_ADPCM)
            m_PacketBytes = 4 * m_Channels + (m_BlockAlign - 4 * m_Channels) / (4 * m_Channels) * (4 * m_Channels);
        const AVCodec* codec = avcodec_find_decoder(CodecForTag(format.tag));
        if (!codec)
            return false;
        m_Codec = avcodec_alloc_context3(codec);
        m_Frame = av_frame_alloc();
        m_Packet = av_packet_alloc();
        if (!m_Codec || !m_Frame || !m_Packet)
            return false;
        m_Codec->sample_rate = int(format.rate);
        av_channel_layout_default(&m_Codec->ch_layout, format.channels);
        m_Codec->block_align = format.blockAlign;
        m_Codec->bits_per_coded_sample = format.tag == WAVE_FORMAT_IMA_ADPCM || format.tag == WAVE_FORMAT_ADPCM
                                             ? 4
                                             : 8;
        m_Codec->thread_count = 1;
        if (!format.extra.empty())
        {
            m_Codec->extradata = static_cast<uint8_t*>(av_mallocz(format.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!m_Codec->extradata)
                return false;
            std::memcpy(m_Codec->extradata, format.extra.data(), format.extra.size());
            m_Codec->extradata_size = int(format.extra.size());
        }
        return avcodec_open2(m_Codec, codec, nullptr) >= 0;
    }

    bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>& output) override
    {
        if (!m_Codec || (!data && size > 0) || size % m_BlockAlign != 0)
            return false;
        // One packet per block: the ADPCM decoders read one block at a time,
        // and a block's frames beyond its stated count are padding.
        for (size_t at = 0; at < size; at += m_BlockAlign)
        {
            // The packet needs padding bytes after the data for the bit readers.
            if (av_new_packet(m_Packet, m_PacketBytes) < 0)
                return false;
            std::memcpy(m_Packet->data, data + at, m_PacketBytes);
            const int sent = avcodec_send_packet(m_Codec, m_Packet);
            av_packet_unref(m_Packet);
            if (sent < 0)
                return Fail();
            int left = m_SamplesPerBlock;
            for (;;)
            {
                const int received = avcodec_receive_frame(m_Codec, m_Frame);
                if (received == AVERROR(EAGAIN))
                    break;
                if (received < 0)
                    return Fail();
                const bool channelsMatch = m_Frame->ch_layout.nb_channels == m_Channels;
                const int frames = std::min(m_Frame->nb_samples, left);
                const bool appended = channelsMatch && AppendFrame(m_Frame, m_Channels, frames, output);
                av_frame_unref(m_Frame);
                if (!appended)
                    return Fail();
                left -= frames;
            }
        }
        return true;
    }

    void Reset() override
    {
        if (m_Codec)
            avcodec_flush_buffers(m_Codec);
    }

private:
    // A decoder error may leave frames queued; they belong to no block.
    bool Fail()
    {
        Reset();
        return false;
    }

    AVCodecContext* m_Codec = nullptr;
    AVFrame* m_Frame = nullptr;
    AVPacket* m_Packet = nullptr;
    int m_Channels = 0;
    int m_BlockAlign = 0;
    int m_PacketBytes = 0; // of each block, what the library decodes
    int m_SamplesPerBlock = 0;
};
} // namespace

bool CanDecodeAudioTagWithFfmpeg(uint16_t tag)
{
    const AVCodecID id = CodecForTag(tag);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

std::unique_ptr<AUDIO_CODEC_DECODER> CreateFfmpegAudioDecoder(const AUDIO_CODEC_FORMAT& format)
{
    if (!CanDecodeAudioTagWithFfmpeg(format.tag) || format.channels < 1 || format.channels > kMaxChannels ||
        format.rate < 1 || format.rate > kMaxRate || format.blockAlign == 0)
        return nullptr;
    auto decoder = std::make_unique<FFMPEG_AUDIO_DECODER>();
    if (!decoder->Open(format))
        return nullptr;
    return decoder;
}
