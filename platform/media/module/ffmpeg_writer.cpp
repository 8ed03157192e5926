// Small AVI files from generated frames, through libavformat and libavcodec.
#include "platform/media/module/ffmpeg_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <vector>


namespace
{
// Owns the libav objects of one file being written. The members start out null, so the writer
// function can return at any step and the destructor frees whatever had been made by then.
struct WRITER
{
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool headerWritten = false;

    // The free functions used here accept null. The output file is closed before the format
    // context goes, because avformat_free_context does not close it and the pointer to it would be
    // lost.
    ~WRITER()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format)
        {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends a frame (or null to drain) and writes what comes out.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* input)
    {
        // A null input switches the encoder to draining: it gives out the packets it held back and
        // takes no further frames.
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;)
        {
            const int received = avcodec_receive_packet(codec, packet);
            // One frame may yield no packet or several, so the loop reads until the encoder wants
            // more input (EAGAIN) or is fully drained (EOF). Both count as success.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // The encoder stamps packets in its own time base, but the muxer may have chosen
            // another for the stream when the header was written. Frame 50 at 1/25 is second 2,
            // which would be 2000 in a stream counting in 1/1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the next
            // round can reuse it without an unref.
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

// Returns an opened context that the caller must free, or null. When opening fails,
// avcodec_free_context also clears the pointer, so the return below gives null.
AVCodecContext* OpenVideo(const AVCodec* encoder, int width, int height, int rate, AVPixelFormat pixels,
                          bool globalHeader)
{
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    if (!codec)
        return nullptr;
    codec->width = width;
    codec->height = height;
    // One tick is one frame, which lets the caller use the plain frame index as the timestamp.
    codec->time_base = AVRational{1, rate};
    codec->framerate = AVRational{rate, 1};
    codec->pix_fmt = pixels;
    codec->gop_size = 12;
    // Two bits per pixel: 320 x 240 at 25 frames a second gives 3,840,000 bits a second. The cast
    // comes first so that the whole product is computed in 64 bits.
    codec->bit_rate = int64_t(width) * height * rate * 2;
    codec->thread_count = 1;
    // Some containers keep the codec's setup data in the file header instead of in the packets.
    // The encoder has to know before it is opened.
    if (globalHeader)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0)
        avcodec_free_context(&codec);
    return codec;
}
} // namespace

// The order matters: encoders are opened before their streams are described, streams exist before
// the header is written, and frames follow the header. True is returned only once the trailer is
// written.
bool WriteVideoWithFfmpeg(const char* hostPath, int width, int height, int frames, int framesPerSecond,
                          VIDEO_WRITER_CODEC codecChoice, VIDEO_FRAME_FILL fill, void* data, bool withSound)
{
    if (!hostPath || width <= 0 || height <= 0 || frames <= 0 || framesPerSecond <= 0 || !fill)
        return false;
    const std::string host = hostPath;
    WRITER w;
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", host.c_str()) < 0 || !w.format)
        return false;
    const bool globalHeader = (w.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* encoder = avcodec_find_encoder(codecChoice == VIDEO_CODEC_MPEG4 ? AV_CODEC_ID_MPEG4
                                                                                   : AV_CODEC_ID_FFV1);
    // The two lossless layouts differ only in the fourth byte, which is alpha in BGRA and ignored
    // in BGR0. MPEG-4 gets planar YUV with halved colour resolution.
    const AVPixelFormat pixels = codecChoice == VIDEO_CODEC_MPEG4          ? AV_PIX_FMT_YUV420P
                                 : codecChoice == VIDEO_CODEC_LOSSLESS_ALPHA ? AV_PIX_FMT_BGRA
                                                                             : AV_PIX_FMT_BGR0;
    if (!encoder)
        return false;
    w.video = OpenVideo(encoder, width, height, framesPerSecond, pixels, globalHeader);
    if (!w.video)
        return false;
    w.videoStream = avformat_new_stream(w.format, nullptr);
    // Copied after the encoder is opened, since opening fills in the setup data that the stream
    // description must carry.
    if (!w.videoStream || avcodec_parameters_from_context(w.videoStream->codecpar, w.video) < 0)
        return false;
    w.videoStream->time_base = w.video->time_base;

    if (withSound)
    {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = pcm ? avcodec_alloc_context3(pcm) : nullptr;
        if (!w.audio)
            return false;
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = 22050;
        av_channel_layout_default(&w.audio->ch_layout, 1);
        // One tick is one sample, so sound timestamps are sample positions.
        w.audio->time_base = AVRational{1, 22050};
        if (avcodec_open2(w.audio, pcm, nullptr) < 0)
            return false;
        w.audioStream = avformat_new_stream(w.format, nullptr);
        if (!w.audioStream || avcodec_parameters_from_context(w.audioStream->codecpar, w.audio) < 0)
            return false;
        w.audioStream->time_base = w.audio->time_base;
    }

    // The file is opened only now, so a missing or failing encoder returns before anything is
    // created on disk.
    if (avio_open(&w.format->pb, host.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(w.format, nullptr) < 0)
        return false;

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet)
        return false;
    w.frame->format = pixels;
    w.frame->width = width;
    w.frame->height = height;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        return false;
    // Source and target sizes are equal, so this converts only the pixel layout and never resizes.
    w.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, pixels, SWS_POINT, nullptr, nullptr,
                              nullptr);
    if (!w.scaler)
        return false;
    const int pitch = width * 4;
    std::vector<uint8_t> picture(size_t(pitch) * size_t(height));
    for (int i = 0; i < frames; ++i)
    {
        // The picture is not cleared between frames: pixels the callback leaves alone keep their
        // values from the frame before.
        fill(i, picture.data(), width, height, pitch, data);
        // The encoder may still hold a reference to the last frame's buffer. In that case the
        // frame gets a buffer of its own before it is overwritten.
        if (av_frame_make_writable(w.frame) < 0)
            return false;
        const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int pitches[4] = {pitch, 0, 0, 0};
        sws_scale(w.scaler, planes, pitches, 0, height, w.frame->data, w.frame->linesize);
        w.frame->pts = i;
        if (!w.Encode(w.video, w.videoStream, w.frame))
            return false;
    }
    if (!w.Encode(w.video, w.videoStream, nullptr))
        return false;

    if (w.audio)
    {
        // Silence as long as the pictures, in blocks of the encoder's size.
        const int64_t total = int64_t(frames) * 22050 / framesPerSecond;
        // A frame size of 0 means that the encoder takes blocks of any length, and 1024 samples
        // are used then.
        const int block = w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
        AVFrame* sound = av_frame_alloc();
        if (!sound)
            return false;
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> owned(sound, [](AVFrame* f) { av_frame_free(&f); });
        for (int64_t at = 0; at < total; at += block)
        {
            // Unref drops the last block's buffer and also resets the fields, so format, rate and
            // layout are set again in each round.
            av_frame_unref(sound);
            sound->format = AV_SAMPLE_FMT_S16;
            sound->sample_rate = 22050;
            av_channel_layout_default(&sound->ch_layout, 1);
            // The last block is shorter: 50 frames at 25 a second need 44100 samples, which is 43
            // blocks of 1024 and one of 68. The count must be set before the buffer is requested,
            // as it decides the size.
            sound->nb_samples = int(std::min<int64_t>(block, total - at));
            if (av_frame_get_buffer(sound, 0) < 0)
                return false;
            std::fill(sound->data[0], sound->data[0] + sound->nb_samples * 2, uint8_t(0));
            sound->pts = at;
            if (!w.Encode(w.audio, w.audioStream, sound))
                return false;
        }
        if (!w.Encode(w.audio, w.audioStream, nullptr))
            return false;
    }
    // Writing the trailer also flushes packets the muxer still queues for interleaving. The file
    // itself is closed afterwards by the destructor of `w`.
    return av_write_trailer(w.format) == 0;
}
