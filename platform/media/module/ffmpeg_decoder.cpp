// The demuxer and video decoder over libavformat and libavcodec; frames are
// converted to bitmaps with libswscale.
#include "platform/media/module/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace
{
// Opens a media file and hands out its video as bitmaps and, on request, its sound as floats. Open
// builds a STATE locally and installs it only once each required step has worked, so a null
// m_State means nothing is open. ReadFrame drives the reading: it feeds video packets to the codec
// until a frame comes out and passes sound packets to DecodeSound, so the sink is called only
// while frames are being read. Times are given in MEDIA_UNITS per second from the stream's start;
// Seek converts them back and flushes the codecs.
constexpr int MEDIA_FRAME_LIMIT = 4096;
} // namespace

struct FFMPEG_DECODER::STATE
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    AVRational timeBase = {1, 1};
    int64_t startTime = 0; // the stream's first time stamp, in its base
    // Set when the file gives no more packets and the codec has been told so; Seek clears it.
    bool draining = false;
    bool ended = false;
    // The depth the scaler was built for; ReadFrame rebuilds it when asked for another.
    int scalerBits = 0;
    // Negative when the file has no sound, which no packet's stream index can match.
    int audioStream = -1;
    AVCodecContext* audioCodec = nullptr;
    AVFrame* audioFrame = nullptr;
    // Null until EnableAudio succeeds, and while it is null no sound is decoded.
    MEDIA_SOUND_SINK soundSink = nullptr;
    void* soundData = nullptr;
    // Reused from one sound frame to the next, so the samples a sink receives are valid only
    // during its call.
    std::vector<float> interleaved;

    // Each free call here accepts null, so a STATE abandoned part way through Open is released the
    // same way as a complete one.
    ~STATE()
    {
        av_frame_free(&audioFrame);
        avcodec_free_context(&audioCodec);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    REFERENCE_TIME ToReference(int64_t stamp) const
    {
        // With a time base of 1/90000 and a startTime of 9000, stamp 99000 is 90000 ticks in, one
        // second, and gives MEDIA_UNITS.
        return av_rescale_q(stamp - startTime, timeBase, AVRational{1, int(MEDIA_UNITS)});
    }
};

namespace
{
// One sample of any planar or packed layout as a float.
float SampleAt(const AVFrame* frame, AVSampleFormat format, int channel, int index, int channels)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* base = planar ? frame->extended_data[channel] : frame->extended_data[0];
    // Packed samples alternate between channels: index 5 of channel 1 in stereo is element 11. In
    // a planar layout the channel has already chosen the plane.
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format))
    {
    // Unsigned bytes have silence at 128, so 0 becomes -1.0 and 255 about 0.992.
    case AV_SAMPLE_FMT_U8: return (float(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t*>(base)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t*>(base)[at]) / 2147483648.0f;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(base)[at]);
    // Sample formats not listed come out as silence, not as an error.
    default: return 0.0f;
    }
}
} // namespace

// Sound errors are not reported: a packet the codec refuses is skipped, so bad sound does not stop
// the picture. One packet may give several frames or none.
void FFMPEG_DECODER::DecodeSound(STATE& s, AVPacket* packet)
{
    if (avcodec_send_packet(s.audioCodec, packet) < 0)
        return;
    while (avcodec_receive_frame(s.audioCodec, s.audioFrame) == 0)
    {
        const int channels = s.audioCodec->ch_layout.nb_channels;
        const int frames = s.audioFrame->nb_samples;
        const AVSampleFormat format = AVSampleFormat(s.audioFrame->format);
        // The sink was set up for the channel count Open reported, so frames with another count
        // are dropped.
        if (channels == m_Info.audioChannels && frames > 0)
        {
            s.interleaved.resize(size_t(frames) * size_t(channels));
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    s.interleaved[size_t(i) * size_t(channels) + size_t(c)] =
                        SampleAt(s.audioFrame, format, c, i, channels);
            s.soundSink(s.soundData, s.interleaved.data(), frames);
        }
        av_frame_unref(s.audioFrame);
    }
}

bool FFMPEG_DECODER::EnableAudio(MEDIA_SOUND_SINK sink, void* data)
{
    STATE* s = m_State.get();
    if (!s || !sink || s->audioStream < 0)
        return false;
    // The codec is created once; a later call only swaps the sink and its data.
    if (!s->audioCodec)
    {
        AVStream* stream = s->format->streams[s->audioStream];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            return false;
        s->audioCodec = avcodec_alloc_context3(decoder);
        s->audioFrame = av_frame_alloc();
        if (!s->audioCodec || !s->audioFrame || avcodec_parameters_to_context(s->audioCodec, stream->codecpar) < 0 ||
            avcodec_open2(s->audioCodec, decoder, nullptr) < 0 ||
            s->audioCodec->ch_layout.nb_channels != m_Info.audioChannels)
        {
            // Both pointers go back to null, so a later call starts the setup afresh.
            avcodec_free_context(&s->audioCodec);
            av_frame_free(&s->audioFrame);
            return false;
        }
        // Open marked this stream as discarded; unless that is undone, av_read_frame gives no
        // sound packets.
        stream->discard = AVDISCARD_DEFAULT;
    }
    s->soundSink = sink;
    s->soundData = data;
    return true;
}

FFMPEG_DECODER::FFMPEG_DECODER() = default;
FFMPEG_DECODER::~FFMPEG_DECODER() = default;

bool FFMPEG_DECODER::Open(const char* hostPath, MEDIA_STREAM_INFO& info)
{
    m_State.reset();
    m_Info = MEDIA_STREAM_INFO();
    auto state = std::make_unique<STATE>();
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_open_input(&state->format, hostPath, nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(state->format, nullptr) < 0)
        return false;
    state->stream = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (state->stream < 0)
        return false;
    AVStream* stream = state->format->streams[state->stream];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return false;
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, stream->codecpar) < 0)
        return false;
    state->codec->thread_count = 1;
    if (avcodec_open2(state->codec, decoder, nullptr) < 0)
        return false;
    // Sizes come from the file: a frame is at most 4096 x 4096 (64 MB as a bitmap).
    if (state->codec->width <= 0 || state->codec->height <= 0 || state->codec->width > MEDIA_FRAME_LIMIT ||
        state->codec->height > MEDIA_FRAME_LIMIT)
        return false;
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->frame || !state->packet)
        return false;
    state->timeBase = stream->time_base;
    // When the container states no start time, stamps are counted from zero.
    state->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    m_Info.width = state->codec->width;
    m_Info.height = state->codec->height;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(state->codec->pix_fmt);
    m_Info.hasAlpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    const AVRational rate = av_guess_frame_rate(state->format, stream, nullptr);
    // 30000/1001 frames per second gives MEDIA_UNITS * 1001 / 30000; an unknown rate is taken as
    // 25.
    m_Info.frameTime = rate.num > 0 && rate.den > 0 ? av_rescale(MEDIA_UNITS, rate.den, rate.num) : MEDIA_UNITS / 25;
    // The stream's own length is preferred and is in its time base; the container's is in
    // AV_TIME_BASE units. With neither, the duration keeps its default.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_Info.duration = av_rescale_q(stream->duration, stream->time_base, AVRational{1, int(MEDIA_UNITS)});
    else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0)
        m_Info.duration = state->format->duration * (MEDIA_UNITS / AV_TIME_BASE);

    const int audio = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    m_Info.hasAudio = audio >= 0;
    state->audioStream = audio;
    if (m_Info.hasAudio)
    {
        const AVCodecParameters* parameters = state->format->streams[audio]->codecpar;
        m_Info.audioRate = parameters->sample_rate;
        m_Info.audioChannels = parameters->ch_layout.nb_channels;
    }
    // Only the video stream is read.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (int(i) != state->stream)
            state->format->streams[i]->discard = AVDISCARD_ALL;
    m_State = std::move(state);
    info = m_Info;
    return true;
}

int FFMPEG_DECODER::ReadFrame(std::vector<uint8_t>& bitmap, int outputBits, REFERENCE_TIME& start,
                              REFERENCE_TIME& end)
{
    STATE* s = m_State.get();
    if (!s)
        return -1;
    for (;;)
    {
        // Frames waiting in the codec are taken before another packet is read, since one packet
        // may give several frames, or none while the codec reorders.
        const int received = avcodec_receive_frame(s->codec, s->frame);
        if (received == 0)
            break;
        if (received == AVERROR_EOF)
        {
            s->ended = true;
            return 0;
        }
        if (received != AVERROR(EAGAIN))
            return -1;
        if (s->draining)
            return 0;
        const int read = av_read_frame(s->format, s->packet);
        if (read < 0)
        {
            // The null packet starts the drain, so frames the codec still holds are returned by
            // this and later calls before the 0.
            s->draining = true;
            avcodec_send_packet(s->codec, nullptr);
            continue;
        }
        if (s->packet->stream_index == s->audioStream && s->soundSink)
            DecodeSound(*s, s->packet);
        else if (s->packet->stream_index == s->stream)
        {
            const int sent = avcodec_send_packet(s->codec, s->packet);
            // Invalid data is let through so that one damaged packet does not end playback.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            {
                av_packet_unref(s->packet);
                return -1;
            }
        }
        av_packet_unref(s->packet);
    }

    AVFrame* frame = s->frame;
    if (frame->width != m_Info.width || frame->height != m_Info.height)
    {
        av_frame_unref(frame);
        return -1; // a size change mid-stream is not followed
    }
    const AVPixelFormat target = outputBits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    if (!s->scaler || s->scalerBits != outputBits)
    {
        sws_freeContext(s->scaler);
        // Both sizes are equal, so only the pixel format changes and the cheapest filter is
        // enough. The context is kept for the following frames.
        s->scaler = sws_getContext(m_Info.width, m_Info.height, AVPixelFormat(frame->format), m_Info.width, m_Info.height, target,
                                   SWS_POINT, nullptr, nullptr, nullptr);
        s->scalerBits = outputBits;
        if (!s->scaler)
        {
            av_frame_unref(frame);
            return -1;
        }
    }
    const long row = BitmapRowBytes(m_Info.width, outputBits);
    bitmap.resize(size_t(row) * size_t(m_Info.height));
    // Bottom-up: the first source row goes to the last bitmap row.
    uint8_t* planes[4] = {bitmap.data() + size_t(row) * size_t(m_Info.height - 1), nullptr, nullptr, nullptr};
    int pitches[4] = {-int(row), 0, 0, 0};
    sws_scale(s->scaler, frame->data, frame->linesize, 0, m_Info.height, planes, pitches);
    // The source has no alpha to carry over, so the fourth byte of each pixel is set to opaque.
    if (!m_Info.hasAlpha && outputBits == 32)
        for (int y = 0; y < m_Info.height; ++y)
        {
            uint8_t* line = bitmap.data() + size_t(row) * size_t(y);
            for (int x = 0; x < m_Info.width; ++x)
                line[x * 4 + 3] = 0xFF;
        }

    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                           : frame->pts;
    start = stamp != AV_NOPTS_VALUE ? s->ToReference(stamp) : 0;
    const int64_t duration = frame->pkt_duration > 0 ? frame->pkt_duration : 0;
    end = duration > 0 ? s->ToReference(stamp + duration) : start + m_Info.frameTime;
    av_frame_unref(frame);
    return 1;
}

bool FFMPEG_DECODER::Seek(REFERENCE_TIME position)
{
    STATE* s = m_State.get();
    if (!s)
        return false;
    // The reverse of ToReference: rescale to stream ticks, then add the start time back.
    const int64_t stamp = av_rescale_q(position, AVRational{1, int(MEDIA_UNITS)}, s->timeBase) + s->startTime;
    // The backward flag picks a key frame at or before the position, so the next ReadFrame may
    // return an earlier frame than asked for; its times tell. If that fails, the stream's start is
    // tried, accepting any frame.
    if (av_seek_frame(s->format, s->stream, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(s->format, s->stream, s->startTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    // Frames decoded before the jump would otherwise come out after it, and a drained codec takes
    // no new packets until it is flushed.
    avcodec_flush_buffers(s->codec);
    if (s->audioCodec)
        avcodec_flush_buffers(s->audioCodec);
    // Left set, the codec's first request for input would be reported as the end of the stream.
    s->draining = false;
    s->ended = false;
    return true;
}
