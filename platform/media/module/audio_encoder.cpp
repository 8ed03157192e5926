// Generated sound encoded through libavcodec: ADPCM into whole RIFF WAVE
// files, MP3 into bare frames that a caller may follow with a tag.
#include "platform/media/module/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

#include "platform/sound/wave_format.h"

namespace
{
// Turns interleaved 16-bit samples into a byte vector holding either an ADPCM WAVE file or a run
// of MP3 frames. The public function checks the arguments and picks the path. Both paths let
// EncodeAll set up libavcodec and collect the packets, then wrap them in RIFF chunks or join them
// bare. ENCODER owns the library objects and is declared by EncodeAll's caller, because the
// codec's block size and extra data are still read after encoding. On failure the result is false
// and the output is empty.
struct ENCODER
{
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // The library's free functions accept pointers to null, so this also cleans up after a setup
    // that stopped half way.
    ~ENCODER()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    // Sends a frame (or null to drain) and appends the packets that come out.
    bool Encode(AVFrame* input, std::vector<std::vector<uint8_t>>& packets)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;)
        {
            const int received = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input and EOF that a drain has given everything,
            // so a frame that yields no packet yet is not an error.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
};

bool Supports(const AVCodec* codec, AVSampleFormat format)
{
    // The list ends with AV_SAMPLE_FMT_NONE; a codec without a list counts as not supporting the
    // format.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

// Encodes all frames; the last one is padded with silence unless the codec
// takes a short last frame and whole blocks are not needed.
bool EncodeAll(AVCodecID id, const int16_t* samples, int frames, int rate, int channels, int64_t bitRate,
               int blockSize, bool wholeBlocks, ENCODER& encoder, std::vector<std::vector<uint8_t>>& packets)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return false;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    // Packed samples match the input and are tried first; planar ones are split up below. A codec
    // that takes neither is refused, as no sample conversion is done here.
    if (Supports(codec, AV_SAMPLE_FMT_S16))
        format = AV_SAMPLE_FMT_S16;
    else if (Supports(codec, AV_SAMPLE_FMT_S16P))
        format = AV_SAMPLE_FMT_S16P;
    else
        return false;
    encoder.codec = avcodec_alloc_context3(codec);
    encoder.frame = av_frame_alloc();
    encoder.packet = av_packet_alloc();
    if (!encoder.codec || !encoder.frame || !encoder.packet)
        return false;
    AVCodecContext* context = encoder.codec;
    context->sample_rate = rate;
    context->sample_fmt = format;
    av_channel_layout_default(&context->ch_layout, channels);
    // One tick is one sample, so the time stamps below simply count samples.
    context->time_base = AVRational{1, rate};
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    if (bitRate > 0)
        context->bit_rate = bitRate;
    // Must come before avcodec_open2, where the ADPCM encoders work out block_align and frame_size
    // from it.
    if (blockSize > 0)
        av_opt_set_int(context->priv_data, "block_size", blockSize, 0);
    if (avcodec_open2(context, codec, nullptr) < 0)
        return false;
    // A frame_size of 0 means the codec sets no fixed length; the input is then cut into runs of
    // 1152.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1152;
    const bool shortLast = !wholeBlocks && (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const bool planar = format == AV_SAMPLE_FMT_S16P;
    int64_t pts = 0;
    for (int at = 0; at < frames; at += frameSize)
    {
        const int count = std::min(frameSize, frames - at);
        AVFrame* frame = encoder.frame;
        // The encoder may still hold a reference to the previous buffer, so each round takes a new
        // one instead of overwriting it. The unref also resets the fields, which is why format and
        // layout are set again every time.
        av_frame_unref(frame);
        frame->format = format;
        // With a frameSize of 505 and 1200 frames the loop runs at 0, 505 and 1010. The last count
        // is 190; unless shortLast holds, the frame still has 505 samples and the final 315 stay
        // zero from the memset.
        frame->nb_samples = shortLast ? count : frameSize;
        frame->sample_rate = rate;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
            return false;
        // Planar frames have a plane per channel, packed ones a single plane for all: 1152 stereo
        // samples are two planes of 2304 bytes or one of 4608.
        for (int c = 0; c < (planar ? channels : 1); ++c)
            std::memset(frame->extended_data[c], 0,
                        size_t(frame->nb_samples) * sizeof(int16_t) * (planar ? 1 : channels));
        const int16_t* from = samples + size_t(at) * channels;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
            {
                if (planar)
                    reinterpret_cast<int16_t*>(frame->extended_data[c])[i] = from[i * channels + c];
                else
                    reinterpret_cast<int16_t*>(frame->extended_data[0])[i * channels + c] = from[i * channels + c];
            }
        frame->pts = pts;
        pts += frame->nb_samples;
        if (!encoder.Encode(frame, packets))
            return false;
    }
    // The encoder may hold packets back; the null frame makes it give them up.
    return encoder.Encode(nullptr, packets);
}

void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first, as RIFF wants; bits above the sixteenth are dropped.
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutLong(std::vector<uint8_t>& out, uint32_t value)
{
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// The block size the usual ADPCM writers pick: 256 bytes per channel at
// 11025 Hz, doubling with the rate.
int AdpcmBlockSize(int rate, int channels)
{
    // 44100 / 11025 is 4, so a stereo block has 256 * 2 * 4 = 2048 bytes. 8000 Hz divides to 0 and
    // is raised to 1; from 88200 Hz up the scale stays at 8.
    const int scale = std::clamp(rate / 11025, 1, 8);
    return 256 * channels * scale;
}

// Encodes before writing anything, since the header needs the encoder's block layout and the total
// packet size. The file is then appended in one pass with no sizes to patch afterwards.
bool EncodeAdpcmWav(AVCodecID id, uint16_t tag, const int16_t* samples, int frames, int rate, int channels,
                    std::vector<uint8_t>& file)
{
    ENCODER encoder;
    std::vector<std::vector<uint8_t>> packets;
    if (!EncodeAll(id, samples, frames, rate, channels, 0, AdpcmBlockSize(rate, channels), true, encoder, packets))
        return false;
    const AVCodecContext* context = encoder.codec;
    const int blockAlign = context->block_align;
    const int samplesPerBlock = context->frame_size;
    // samplesPerBlock is a divisor below and has to fit a 16-bit word.
    if (blockAlign <= 0 || samplesPerBlock <= 0 || samplesPerBlock > 0xFFFF || context->extradata_size < 0 ||
        context->extradata_size > 1024)
        return false;
    // MS ADPCM's extra bytes (samples per block and the coefficient table) come
    // from the encoder; IMA ADPCM's one word, the samples per block, is ours.
    std::vector<uint8_t> extra(context->extradata, context->extradata + context->extradata_size);
    if (tag == WAVE_FORMAT_IMA_ADPCM && extra.empty())
        PutWord(extra, uint32_t(samplesPerBlock));
    size_t dataSize = 0;
    for (const auto& packet : packets)
        dataSize += packet.size();
    const uint32_t extraSize = uint32_t(extra.size());
    // The 18 bytes are the fixed fields including the extra-size word; IMA's two extra bytes make
    // it 20. The pad byte of an odd chunk is not part of its stated size but does count in the
    // RIFF size.
    const uint32_t formatSize = 18 + extraSize;
    const uint32_t formatPadded = formatSize + (formatSize & 1);
    // Everything after the RIFF id and its size. IMA sound with 512 data bytes gives 4 + 8 + 20 +
    // 8 + 4 + 8 + 512 = 564, and a file of 572 bytes.
    const uint64_t riffSize = 4 + 8 + formatPadded + 8 + 4 + 8 + dataSize + (dataSize & 1);
    if (riffSize > 0xFFFFFFFFu)
        return false;
    file.reserve(size_t(riffSize) + 8);
    PutId(file, "RIFF");
    PutLong(file, uint32_t(riffSize));
    PutId(file, "WAVE");
    PutId(file, "fmt ");
    PutLong(file, formatSize);
    PutWord(file, tag);
    PutWord(file, uint32_t(channels));
    PutLong(file, uint32_t(rate));
    // Average bytes per second, multiplied in 64 bits before the division: 11025 * 256 / 505 gives
    // 5588.
    PutLong(file, uint32_t(int64_t(rate) * blockAlign / samplesPerBlock));
    PutWord(file, uint32_t(blockAlign));
    PutWord(file, 4);
    PutWord(file, extraSize);
    file.insert(file.end(), extra.begin(), extra.end());
    if (formatSize & 1)
        file.push_back(0);
    PutId(file, "fact");
    PutLong(file, 4);
    // The count before padding, so a reader can tell the sound from the silence that fills the
    // last block.
    PutLong(file, uint32_t(frames));
    PutId(file, "data");
    PutLong(file, uint32_t(dataSize));
    for (const auto& packet : packets)
        file.insert(file.end(), packet.begin(), packet.end());
    if (dataSize & 1)
        file.push_back(0);
    return true;
}

// A Layer III frame whose side information is followed by "Xing" or "Info"
// carries stream totals, not sound.
bool IsInfoFrame(const std::vector<uint8_t>& frame)
{
    // An MPEG audio frame starts with eleven set bits.
    if (frame.size() < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0)
        return false;
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool mono = (frame[3] >> 6) == 3;
    // The side information's length depends on version and channel mode; for MPEG-1 stereo the
    // mark is looked for at 4 + 32 = 36.
    const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t at = 4 + side;
    if (frame.size() < at + 4)
        return false;
    return std::memcmp(&frame[at], "Xing", 4) == 0 || std::memcmp(&frame[at], "Info", 4) == 0;
}

bool EncodeMp3(const int16_t* samples, int frames, int rate, int channels, int bitRateKbps,
               std::vector<uint8_t>& file)
{
    if (channels > 2)
        return false;
    ENCODER encoder;
    std::vector<std::vector<uint8_t>> packets;
    const int64_t bitRate = int64_t(bitRateKbps > 0 ? bitRateKbps : 128) * 1000;
    if (!EncodeAll(AV_CODEC_ID_MP3, samples, frames, rate, channels, bitRate, 0, false, encoder, packets))
        return false;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        // Only the first packet can be the info frame; a later one with the same bytes is kept as
        // sound.
        if (i == 0 && IsInfoFrame(packets[i]))
            continue;
        file.insert(file.end(), packets[i].begin(), packets[i].end());
    }
    return !file.empty();
}
} // namespace

bool EncodeAudioWithFfmpeg(AUDIO_WRITER_CODEC codec, const int16_t* samples, int frames, int rate, int channels,
                           int bitRateKbps, std::vector<uint8_t>& file)
{
    file.clear();
    if (!samples || frames <= 0 || rate <= 0 || rate > 384000 || channels <= 0)
        return false;
    bool written = false;
    switch (codec)
    {
    case AUDIO_CODEC_IMA_ADPCM_WAV:
        written = channels <= 2 && EncodeAdpcmWav(AV_CODEC_ID_ADPCM_IMA_WAV, WAVE_FORMAT_IMA_ADPCM, samples, frames,
                                                  rate, channels, file);
        break;
    case AUDIO_CODEC_MS_ADPCM_WAV:
        written = channels <= 2 &&
                  EncodeAdpcmWav(AV_CODEC_ID_ADPCM_MS, WAVE_FORMAT_ADPCM, samples, frames, rate, channels, file);
        break;
    case AUDIO_CODEC_MP3:
        written = EncodeMp3(samples, frames, rate, channels, bitRateKbps, file);
        break;
    }
    if (!written)
        file.clear();
    return written;
}
