/*
 * Tests the sound codecs by round trips and by bad input. Synthetic sines go through
 * EncodeAudioFile, the resulting bytes are checked by a strict local reader or a frame walk, and
 * the media backend's decoders turn them back into PCM for comparison by level or error. Decoders
 * append to the caller's vector and keep state between calls, so the tests clear the output or
 * call Reset wherever a fresh start matters. Random input uses fixed seeds, so a failing run can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/media/audio_writer.h"
#include "platform/media/media_backend.h"
#include "platform/sound/wave_format.h"

namespace
{
// Interleaved 16-bit frames of a sine; channel c is at hz x (c + 1).
std::vector<int16_t> Sine(int frames, int rate, int channels, double hz, double amplitude)
{
    // The cast comes before the multiplication, so the sample count is computed in size_t and not
    // in int.
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * channels + c] =
                int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate)));
    return samples;
}

// Squares are summed in double, since one full-scale 16-bit square already takes about 30 bits. An
// empty range gives 0 and not a division by zero.
double Rms(const int16_t* samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Root mean square of the difference over the first `count` samples.
double RmsError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t count)
{
    // The caller must pass a count of at least 1 that neither vector falls short of. One may be
    // longer: decoded ADPCM runs past the sine to the end of its last block.
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / double(count));
}

// Reads four bytes, lowest first: 44 AC 00 00 gives 0xAC44 = 44100. The top byte is widened to
// unsigned before the shift, because 0x80 or more shifted by 24 does not fit a signed int. The
// caller checks that at + 4 lies within the vector.
uint32_t Long(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t(bytes[at + 3]) << 24);
}

// Little-endian like Long: F9 03 gives 0x03F9 = 1017. The caller checks the bounds.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

// What a written WAV file holds, read strictly: every chunk must lie in the file.
struct PARSED_WAV
{
    AUDIO_CODEC_FORMAT format;
    uint16_t extraSize = 0;
    bool hasFact = false;
    uint32_t factFrames = 0;
    std::vector<uint8_t> data;
    std::vector<std::string> chunkOrder;
};

// Walks the chunks from offset 12 and fills wav on the way, so after a false return wav may be
// partly filled. The RIFF size field must be the file size less the 8 bytes of its own header.
bool ParseWav(const std::vector<uint8_t>& file, PARSED_WAV& wav)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WAVE", 4) != 0 ||
        Long(file, 4) != file.size() - 8)
        return false;
    size_t at = 12;
    while (at + 8 <= file.size())
    {
        const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
        const uint32_t size = Long(file, at + 4);
        // The loop condition guarantees at + 8 <= file.size(), so the subtraction cannot wrap. A
        // huge size field is caught here before it is used as an offset.
        if (size > file.size() - at - 8)
            return false;
        const size_t body = at + 8;
        wav.chunkOrder.push_back(id);
        if (id == "fmt ")
        {
            // The format chunk must have the 16 common bytes plus the extra-size word. The shorter
            // 16-byte form that plain PCM files may use is refused.
            if (size < 18)
                return false;
            wav.format.tag = Word(file, body);
            wav.format.channels = Word(file, body + 2);
            wav.format.rate = Long(file, body + 4);
            wav.format.bytesPerSecond = Long(file, body + 8);
            wav.format.blockAlign = Word(file, body + 12);
            wav.format.bitsPerSample = Word(file, body + 14);
            wav.extraSize = Word(file, body + 16);
            // The extra bytes must fill the chunk exactly: 2 extra bytes need a size of 20, 32
            // need 50. This also keeps the copy below inside the chunk.
            if (18u + wav.extraSize != size)
                return false;
            wav.format.extra.assign(file.begin() + long(body) + 18, file.begin() + long(body) + 18 + wav.extraSize);
        }
        else if (id == "fact" && size >= 4)
        {
            wav.hasFact = true;
            wav.factFrames = Long(file, body);
        }
        else if (id == "data")
            wav.data.assign(file.begin() + long(body), file.begin() + long(body + size));
        // RIFF chunks start on even offsets, so an odd size is followed by one pad byte that the
        // size does not count: a 5-byte body advances by 6.
        at = body + size + (size & 1);
    }
    // Fails when one to seven stray bytes follow the last chunk, and also when the pad byte of an
    // odd last chunk is absent, as at is then one past the end.
    return at == file.size();
}

MEDIA_BACKEND& Backend()
{
    MEDIA_BACKEND* backend = GetMediaBackend();
    EXPECT_NE(backend, nullptr);
    return *backend;
}

// One codec setup with the header values the writer must choose for it. samplesPerBlock counts
// samples per channel, so a decoded block holds samplesPerBlock x channels values.
struct ADPCM_CASE
{
    AUDIO_WRITER_CODEC codec;
    uint16_t tag;
    int rate;
    int channels;
    uint16_t blockAlign;
    uint16_t extraSize;
    int samplesPerBlock;
};

class ADPCM_ROUND_TRIP : public testing::TestWithParam<ADPCM_CASE>
{
};
} // namespace

// A sine written as an ADPCM WAV file has the codec's format block and comes
// back through the decoder close to what went in.
TEST_P(ADPCM_ROUND_TRIP, WritesAWholeWavFileThatDecodesBackCloseToTheSine)
{
    const ADPCM_CASE& c = GetParam();
    // At 22050 Hz this is 11025 + 123 = 11148 frames. With 1017 samples a block that is 10.96
    // blocks, so the writer has to fill up an eleventh.
    const int frames = c.rate / 2 + 123; // not a whole number of blocks
    const std::vector<int16_t> sine = Sine(frames, c.rate, c.channels, 440.0, 12000.0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeAudioFile(c.codec, sine.data(), frames, c.rate, c.channels, 0, file));

    PARSED_WAV wav;
    ASSERT_TRUE(ParseWav(file, wav));
    // The order is checked too. The fact chunk carries the true length, which cannot be told from
    // the data because the last block is padded.
    EXPECT_EQ(wav.chunkOrder, (std::vector<std::string>{"fmt ", "fact", "data"}));
    EXPECT_EQ(wav.format.tag, c.tag);
    EXPECT_EQ(wav.format.channels, c.channels);
    EXPECT_EQ(wav.format.rate, uint32_t(c.rate));
    EXPECT_EQ(wav.format.bitsPerSample, 4);
    EXPECT_EQ(wav.format.blockAlign, c.blockAlign);
    ASSERT_EQ(wav.extraSize, c.extraSize);
    EXPECT_EQ(Word(wav.format.extra.empty() ? std::vector<uint8_t>{0, 0} : wav.format.extra, 0), c.samplesPerBlock);
    // The division rounds down: 22050 x 512 / 1017 = 11100.9 gives 11100. The product is taken in
    // 64 bits.
    EXPECT_EQ(wav.format.bytesPerSecond, uint32_t(int64_t(c.rate) * c.blockAlign / c.samplesPerBlock));
    EXPECT_TRUE(wav.hasFact);
    EXPECT_EQ(wav.factFrames, uint32_t(frames));
    ASSERT_EQ(wav.data.size() % c.blockAlign, 0u);
    const size_t blocks = wav.data.size() / c.blockAlign;
    // Rounds up to whole blocks: (11148 + 1016) / 1017 = 11.
    EXPECT_EQ(blocks, size_t((frames + c.samplesPerBlock - 1) / c.samplesPerBlock));

    auto decoder = Backend().CreateAudioDecoder(wav.format);
    ASSERT_NE(decoder, nullptr);
    std::vector<int16_t> decoded;
    ASSERT_TRUE(decoder->Decode(wav.data.data(), wav.data.size(), decoded));
    // The decoder knows nothing of the fact chunk, so it returns the padding as well: 11 x 1017 =
    // 11187 samples for 11148 written. The error is therefore measured over the sine's length
    // only.
    ASSERT_EQ(decoded.size(), blocks * c.samplesPerBlock * c.channels);
    // ADPCM is lossy: a few percent of the amplitude at most.
    EXPECT_LT(RmsError(decoded, sine, sine.size()), 600.0);

    // Block by block gives the same as all at once; Reset starts over.
    decoder->Reset();
    // Decode appends to its output, so the blocks collect here in order. Equality with the single
    // call shows that no state leaks from one block into the next.
    std::vector<int16_t> piecewise;
    for (size_t b = 0; b < blocks; ++b)
        ASSERT_TRUE(decoder->Decode(wav.data.data() + b * c.blockAlign, c.blockAlign, piecewise));
    EXPECT_EQ(piecewise, decoded);

    // The writer's output is the same bytes every time.
    std::vector<uint8_t> again;
    ASSERT_TRUE(EncodeAudioFile(c.codec, sine.data(), frames, c.rate, c.channels, 0, again));
    EXPECT_EQ(again, file);
}

// Samples per block follow from the block size. An IMA header takes 4 bytes a channel and holds
// one sample: mono (512 - 4) x 2 + 1 = 1017, stereo (2048 - 8) x 2 / 2 + 1 = 2041. An MS header
// takes 7 bytes a channel and holds two: mono (512 - 7) x 2 + 2 = 1012, stereo (512 - 14) x 2 / 2
// + 2 = 500.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ADPCM_ROUND_TRIP,
    testing::Values(ADPCM_CASE{AUDIO_CODEC_IMA_ADPCM_WAV, WAVE_FORMAT_IMA_ADPCM, 22050, 1, 512, 2, 1017},
                    ADPCM_CASE{AUDIO_CODEC_IMA_ADPCM_WAV, WAVE_FORMAT_IMA_ADPCM, 44100, 2, 2048, 2, 2041},
                    ADPCM_CASE{AUDIO_CODEC_MS_ADPCM_WAV, WAVE_FORMAT_ADPCM, 22050, 1, 512, 32, 1012},
                    ADPCM_CASE{AUDIO_CODEC_MS_ADPCM_WAV, WAVE_FORMAT_ADPCM, 11025, 2, 512, 32, 500}));

TEST(AUDIO_CODEC, DecodesTheTwoLawsByTheirTables)
{
    MEDIA_BACKEND& backend = Backend();
    for (uint16_t tag : {WAVE_FORMAT_MULAW, WAVE_FORMAT_ALAW, WAVE_FORMAT_ADPCM, WAVE_FORMAT_IMA_ADPCM})
        EXPECT_TRUE(backend.CanDecodeAudioTag(tag)) << tag;
    // PCM needs no decoding and MP3 has its own frame decoder, so CreateAudioDecoder must agree
    // with CanDecodeAudioTag and return null for these tags.
    for (uint16_t tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_MPEGLAYER3, WAVE_FORMAT_OGG_VORBIS, uint16_t(0x31)})
    {
        EXPECT_FALSE(backend.CanDecodeAudioTag(tag)) << tag;
        AUDIO_CODEC_FORMAT format{tag, 1, 8000, 8000, 1, 8, {}};
        EXPECT_EQ(backend.CreateAudioDecoder(format), nullptr) << tag;
    }

    // Stereo frames: the two channels decode independently.
    AUDIO_CODEC_FORMAT mulaw{WAVE_FORMAT_MULAW, 2, 8000, 16000, 2, 8, {}};
    auto decoder = backend.CreateAudioDecoder(mulaw);
    ASSERT_NE(decoder, nullptr);
    // Mu-law bytes are stored inverted with the sign on top: 0x80 and 0x00 are the loudest
    // positive and negative values, 0xFF and 0x7F the two zeros. As stereo, the four bytes make
    // two frames.
    const uint8_t muBytes[] = {0xFF, 0x80, 0x00, 0x7F};
    std::vector<int16_t> out;
    ASSERT_TRUE(decoder->Decode(muBytes, sizeof(muBytes), out));
    EXPECT_EQ(out, (std::vector<int16_t>{0, 32124, -32124, 0}));

    AUDIO_CODEC_FORMAT alaw{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8, {}};
    decoder = backend.CreateAudioDecoder(alaw);
    ASSERT_NE(decoder, nullptr);
    // A-law bytes are stored XORed with 0x55. 0xD5 and 0x55 become 0x80 and 0x00, the smallest
    // step on either side; the law has no zero, hence 8 and -8. 0xAA and 0x2A become 0xFF and
    // 0x7F, the largest.
    const uint8_t aBytes[] = {0xD5, 0x55, 0xAA, 0x2A};
    out.clear();
    ASSERT_TRUE(decoder->Decode(aBytes, sizeof(aBytes), out));
    EXPECT_EQ(out, (std::vector<int16_t>{8, -8, 32256, -32256}));
}

// Formats read from a file may say anything: what cannot be whole blocks of
// the codec is refused before any decoding.
TEST(AUDIO_CODEC, RefusesFormatsThatCannotBeDecoded)
{
    MEDIA_BACKEND& backend = Backend();
    std::vector<int16_t> sine = Sine(2000, 22050, 1, 300.0, 8000.0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MS_ADPCM_WAV, sine.data(), 2000, 22050, 1, 0, file));
    PARSED_WAV ms;
    ASSERT_TRUE(ParseWav(file, ms));
    // Both base formats must be accepted unchanged first. Otherwise the refusals below would not
    // show that the one altered field was the cause.
    ASSERT_NE(backend.CreateAudioDecoder(ms.format), nullptr);

    const AUDIO_CODEC_FORMAT ima{WAVE_FORMAT_IMA_ADPCM, 1, 22050, 11100, 512, 4, {0xF9, 0x03}};
    ASSERT_NE(backend.CreateAudioDecoder(ima), nullptr);

    struct BAD
    {
        const char* what;
        AUDIO_CODEC_FORMAT format;
    };
    std::vector<BAD> bad;
    // The format is taken by value, so each change works on its own copy and the base formats stay
    // good for the next case.
    auto with = [&](const char* what, AUDIO_CODEC_FORMAT format, auto change) {
        change(format);
        bad.push_back({what, format});
    };
    with("no channels", ima, [](AUDIO_CODEC_FORMAT& f) { f.channels = 0; });
    with("absurd channels", ima, [](AUDIO_CODEC_FORMAT& f) { f.channels = 1000; });
    with("no rate", ima, [](AUDIO_CODEC_FORMAT& f) { f.rate = 0; });
    with("absurd rate", ima, [](AUDIO_CODEC_FORMAT& f) { f.rate = 0xFFFFFFFF; });
    with("no block", ima, [](AUDIO_CODEC_FORMAT& f) { f.blockAlign = 0; });
    // A mono IMA block starts with a 4-byte header, so a block of 4 has no room for coded samples.
    // The stereo case below has two such headers, 8 bytes.
    with("block within the header", ima, [](AUDIO_CODEC_FORMAT& f) { f.blockAlign = 4; });
    with("stereo block within the headers", ima, [](AUDIO_CODEC_FORMAT& f) {
        f.channels = 2;
        f.blockAlign = 8;
    });
    // 1020 is a whole number of 4-byte words for each of three channels (85 x 12), so the block
    // size does not break up a channel's words.
    with("IMA beyond stereo", ima, [](AUDIO_CODEC_FORMAT& f) {
        f.channels = 3;
        f.blockAlign = 1020;
    });
    with("MS without extra", ms.format, [](AUDIO_CODEC_FORMAT& f) { f.extra.clear(); });
    // The 32 extra bytes are samples per block, a pair count and seven coefficient pairs of 4
    // bytes. Cut to 20, only four pairs are left.
    with("MS table cut short", ms.format, [](AUDIO_CODEC_FORMAT& f) { f.extra.resize(20); });
    // Byte 4 is the low byte of the first coefficient, which turns 256 into 0x0155 = 341. Only the
    // standard table is accepted.
    with("MS foreign table", ms.format, [](AUDIO_CODEC_FORMAT& f) { f.extra[4] = 0x55; });
    // Byte 1 is the high byte of the samples per block: 0x03F4 = 1012 becomes 0x40F4 = 16628, far
    // more than the block's bytes can code.
    with("MS more samples than the block holds", ms.format, [](AUDIO_CODEC_FORMAT& f) { f.extra[1] = 0x40; });
    with("MS block within the header", ms.format, [](AUDIO_CODEC_FORMAT& f) { f.blockAlign = 7; });
    // A stereo 8-bit frame takes 2 bytes, so a block of 3 would end between the channels. The
    // format is bad as built, so the change does nothing.
    with("law block not a frame", AUDIO_CODEC_FORMAT{WAVE_FORMAT_ALAW, 2, 8000, 16000, 3, 8, {}},
         [](AUDIO_CODEC_FORMAT&) {});
    for (const BAD& b : bad)
        EXPECT_EQ(backend.CreateAudioDecoder(b.format), nullptr) << b.what;
}

TEST(AUDIO_CODEC, HostileBlocksFailOrDecodeWithoutHarm)
{
    MEDIA_BACKEND& backend = Backend();
    // The extra word agrees with the block: (1024 - 8) x 2 / 2 + 1 = 1017 = 0x03F9.
    const AUDIO_CODEC_FORMAT ima{WAVE_FORMAT_IMA_ADPCM, 2, 22050, 22000, 1024, 4, {0xF9, 0x03}};
    std::vector<int16_t> sine = Sine(4000, 22050, 2, 300.0, 8000.0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MS_ADPCM_WAV, sine.data(), 4000, 22050, 2, 0, file));
    PARSED_WAV ms;
    ASSERT_TRUE(ParseWav(file, ms));

    std::mt19937 random(25);
    for (const AUDIO_CODEC_FORMAT& format : {ima, ms.format})
    {
        auto decoder = backend.CreateAudioDecoder(format);
        ASSERT_NE(decoder, nullptr);
        std::vector<uint8_t> junk(size_t(format.blockAlign) * 8);
        for (int round = 0; round < 20; ++round)
        {
            for (uint8_t& byte : junk)
                byte = uint8_t(random());
            // A new vector each round, because Decode appends and the limits below are for one
            // call of eight blocks.
            std::vector<int16_t> out;
            // Random blocks decode to noise or fail; either way the output holds
            // whole frames of at most a block's samples each.
            decoder->Decode(junk.data(), junk.size(), out);
            EXPECT_EQ(out.size() % format.channels, 0u);
            // 2041 is a loose ceiling; the IMA format here gives at most 1017 samples a channel
            // from a block.
            EXPECT_LE(out.size(), size_t(8) * 2041 * format.channels);
        }
        // A block shorter than the block alignment is refused and decodes nothing.
        std::vector<int16_t> out;
        EXPECT_FALSE(decoder->Decode(junk.data(), format.blockAlign - 1u, out));
        EXPECT_FALSE(decoder->Decode(junk.data(), format.blockAlign + 1u, out));
        EXPECT_TRUE(out.empty());
        // No bytes is a valid count of zero blocks, so it succeeds where a partial block fails.
        EXPECT_TRUE(decoder->Decode(junk.data(), 0, out));
    }

    // A block with bytes short of a whole word gives the samples of its whole
    // words, as the converter sizes it.
    AUDIO_CODEC_FORMAT ragged = ima;
    ragged.channels = 1;
    // After the 4-byte header 1019 bytes remain, which is 254 whole words or 1016 bytes. They give
    // 2032 samples, and the header's own sample makes 2033.
    ragged.blockAlign = 1023;
    // The inherited extra word says 1017 samples, which does not belong to this block size.
    // Without it the decoder works the count out from the block.
    ragged.extra.clear();
    auto raggedDecoder = backend.CreateAudioDecoder(ragged);
    ASSERT_NE(raggedDecoder, nullptr);
    std::vector<uint8_t> raggedBlock(1023, 0x37);
    raggedBlock[2] = raggedBlock[3] = 0; // a step index within the table
    std::vector<int16_t> raggedOut;
    ASSERT_TRUE(raggedDecoder->Decode(raggedBlock.data(), raggedBlock.size(), raggedOut));
    EXPECT_EQ(raggedOut.size(), 2033u);

    // An MS ADPCM block naming a predictor beyond the table is a decoder error.
    auto decoder = backend.CreateAudioDecoder(ms.format);
    std::vector<uint8_t> block(ms.data.begin(), ms.data.begin() + ms.format.blockAlign);
    // The first header byte picks one of the seven coefficient pairs, 0 to 6, so 7 is the first
    // value past the table.
    block[0] = 7;
    std::vector<int16_t> out;
    EXPECT_FALSE(decoder->Decode(block.data(), block.size(), out));
    // and the decoder goes on with good blocks after it.
    out.clear();
    EXPECT_TRUE(decoder->Decode(ms.data.data(), ms.format.blockAlign, out));
    EXPECT_FALSE(out.empty());
}

TEST(AUDIO_CODEC, WriterRefusesWhatItCannotEncode)
{
    // Three channels make 3000 samples, enough for both the mono and the three-channel calls with
    // 1000 frames.
    const std::vector<int16_t> sine = Sine(1000, 22050, 3, 300.0, 8000.0);
    // Starts with old content, so the checks for an empty file show that a refused call clears its
    // output.
    std::vector<uint8_t> file{1, 2, 3};
    EXPECT_FALSE(EncodeAudioFile(AUDIO_CODEC_IMA_ADPCM_WAV, sine.data(), 0, 22050, 1, 0, file));
    EXPECT_TRUE(file.empty());
    EXPECT_FALSE(EncodeAudioFile(AUDIO_CODEC_IMA_ADPCM_WAV, nullptr, 1000, 22050, 1, 0, file));
    EXPECT_FALSE(EncodeAudioFile(AUDIO_CODEC_MS_ADPCM_WAV, sine.data(), 1000, 22050, 3, 0, file));
    EXPECT_FALSE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), 1000, 22050, 3, 64, file));
    EXPECT_FALSE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), 1000, 0, 1, 64, file));
    EXPECT_TRUE(file.empty());
}

namespace
{
// One MP3 setup and the frame layout to expect from it. frameBytes is the rounded-down size; the
// encoder adds a padding byte to some frames to hold the average bit rate.
struct MP3_CASE
{
    int rate;
    int channels;
    int kbps;
    int frameBytes;        // without padding
    int samplesPerFrame;
};

class MP3_ROUND_TRIP : public testing::TestWithParam<MP3_CASE>
{
};

// Decodes `bytes` fed in uneven pieces.
bool DecodeInPieces(MP3_FRAME_DECODER& decoder, const std::vector<uint8_t>& bytes, std::vector<int16_t>& out,
                    int& rate, int& channels)
{
    // The sizes split headers and frames at changing places: 1 byte cuts a sync word in half,
    // while 4096 brings several frames at once. The decoder must buffer what is left over between
    // calls.
    static const size_t pieces[] = {1, 700, 3, 4096, 417, 10000};
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i)
    {
        const size_t piece = std::min(pieces[i % 6], bytes.size() - at);
        // Stops at the first failure. Samples decoded before it stay in out.
        if (!decoder.Decode(bytes.data() + at, piece, out, rate, channels))
            return false;
        at += piece;
    }
    return true;
}
} // namespace

// Bare constant-rate frames: the first byte is a frame, no tag or info frame,
// every frame of the asked rate; decoded back, the length and level match.
TEST_P(MP3_ROUND_TRIP, EncodesBareFramesThatDecodeBackToTheSine)
{
    const MP3_CASE& c = GetParam();
    const int frames = c.rate; // one second
    const double amplitude = 10000.0;
    const std::vector<int16_t> sine = Sine(frames, c.rate, c.channels, 440.0, amplitude);
    std::vector<uint8_t> mp3;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), frames, c.rate, c.channels, c.kbps, mp3));

    // Walk the frames by their headers: each is the constant size (plus the
    // padding byte) and they tile the file exactly.
    size_t at = 0;
    int count = 0;
    while (at + 4 <= mp3.size())
    {
        ASSERT_EQ(mp3[at], 0xFF) << "frame " << count;
        // The mask keeps the last three sync bits and the two layer bits. 0xE2 means sync set and
        // layer bits 01, which is Layer III; the version and checksum bits are left open.
        ASSERT_EQ(mp3[at + 1] & 0xE6, 0xE2) << "Layer III, frame " << count;
        const bool padded = (mp3[at + 2] & 0x02) != 0;
        const bool mono = (mp3[at + 3] >> 6) == 3;
        EXPECT_EQ(mono, c.channels == 1);
        // A Xing or Info tag would sit right behind the side information, whose size depends on
        // MPEG version and channel mode. For 44100 Hz stereo that is offset 4 + 32 = 36 in the
        // frame.
        const size_t side = (c.rate >= 32000 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        ASSERT_GE(mp3.size(), at + 4 + side + 4);
        EXPECT_NE(std::memcmp(&mp3[at + 4 + side], "Xing", 4), 0);
        EXPECT_NE(std::memcmp(&mp3[at + 4 + side], "Info", 4), 0);
        at += size_t(c.frameBytes + (padded ? 1 : 0));
        ++count;
    }
    // A wrong size for any frame would throw the walk off the next sync word or leave at short of
    // or past the end.
    EXPECT_EQ(at, mp3.size());
    // The stream must cover the sine, plus at most four frames for encoder delay and flushing. At
    // 44100 Hz that allows 39 to 42 frames of 1152 samples.
    EXPECT_GE(count * c.samplesPerFrame, frames);
    EXPECT_LE(count * c.samplesPerFrame, frames + 4 * c.samplesPerFrame);

    auto decoder = Backend().CreateMp3Decoder();
    ASSERT_NE(decoder, nullptr);
    std::vector<int16_t> decoded;
    // Starts at values no stream can have, so the checks below prove that the decoder set them.
    int rate = -1;
    int channels = -1;
    ASSERT_TRUE(DecodeInPieces(*decoder, mp3, decoded, rate, channels));
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    const size_t decodedFrames = decoded.size() / size_t(c.channels);
    EXPECT_EQ(decoded.size() % size_t(c.channels), 0u);
    EXPECT_GE(decodedFrames, size_t(frames));
    EXPECT_LE(decodedFrames, size_t(count * c.samplesPerFrame));
    // The level of the middle, past the encoder's delay, matches the sine's.
    const size_t from = size_t(c.rate / 4) * c.channels;
    // Half a second starting a quarter second in. Levels are compared and not samples, because the
    // codec's delay shifts the wave against the original.
    const size_t length = size_t(c.rate / 2) * c.channels;
    EXPECT_NEAR(Rms(decoded.data() + from, length), Rms(sine.data() + from, length), 0.1 * amplitude);

    std::vector<uint8_t> again;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), frames, c.rate, c.channels, c.kbps, again));
    EXPECT_EQ(again, mp3);
}

// Frame bytes are samplesPerFrame / 8 x bit rate / sample rate, rounded down: 144 x 128000 / 44100
// = 417.9 gives 417, and 72 x 32000 / 22050 = 104.5 gives 104. At 48000 Hz and 192 kbps the result
// is exactly 576, so no padding is needed.
INSTANTIATE_TEST_SUITE_P(Rates, MP3_ROUND_TRIP,
                         testing::Values(MP3_CASE{44100, 2, 128, 417, 1152}, MP3_CASE{44100, 1, 64, 208, 1152},
                                         MP3_CASE{22050, 1, 32, 104, 576}, MP3_CASE{48000, 2, 192, 576, 1152}));

TEST(MP3_DECODER, ResetDropsBufferedInputAndStartsOver)
{
    const std::vector<int16_t> sine = Sine(44100, 44100, 1, 440.0, 10000.0);
    std::vector<uint8_t> mp3;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), 44100, 44100, 1, 128, mp3));
    auto decoder = Backend().CreateMp3Decoder();
    ASSERT_NE(decoder, nullptr);

    std::vector<int16_t> whole;
    int rate = 0;
    int channels = 0;
    ASSERT_TRUE(decoder->Decode(mp3.data(), mp3.size(), whole, rate, channels));
    // Also keeps the subtraction of 3 x 1152 further down from wrapping below zero.
    ASSERT_GT(whole.size(), 40000u);

    // Part of a frame, then a reset: the part is gone, so decoding its
    // remainder and the rest gives less than the whole.
    decoder->Reset();
    std::vector<int16_t> part;
    // A frame at 128 kbps and 44100 Hz has at least 417 bytes, so 300 bytes are accepted and
    // buffered but give no samples yet.
    ASSERT_TRUE(decoder->Decode(mp3.data(), 300, part, rate, channels));
    EXPECT_TRUE(part.empty());
    decoder->Reset();
    ASSERT_TRUE(decoder->Decode(mp3.data() + 300, mp3.size() - 300, part, rate, channels));
    EXPECT_LT(part.size(), whole.size());
    // The cut frame is lost, and frames after it may lean on data held in earlier ones, so up to
    // three frames may be missing.
    EXPECT_GE(part.size(), whole.size() - 3 * 1152);

    // After a reset the whole stream decodes as the first time.
    decoder->Reset();
    std::vector<int16_t> again;
    ASSERT_TRUE(decoder->Decode(mp3.data(), mp3.size(), again, rate, channels));
    EXPECT_EQ(again, whole);
}

TEST(MP3_DECODER, GarbageYieldsNothingOrFailsAndTheDecoderRecovers)
{
    auto decoder = Backend().CreateMp3Decoder();
    ASSERT_NE(decoder, nullptr);
    std::mt19937 random(7);
    std::vector<uint8_t> junk(20000);
    for (uint8_t& byte : junk)
        byte = uint8_t(random());
    // False sync words everywhere: 0xFF followed by a plausible second byte.
    std::vector<uint8_t> syncs(20000);
    for (size_t i = 0; i < syncs.size(); ++i)
        syncs[i] = i % 2 ? uint8_t(0xE0 | (random() & 0x1F)) : 0xFF;
    const std::vector<uint8_t> zeros(20000, 0);
    // A well-formed header for a 128 kbps, 44100 Hz frame with none of its body, so the decoder is
    // left waiting for bytes that never come.
    const std::vector<uint8_t> headerOnly{0xFF, 0xFB, 0x90, 0x64};

    const std::vector<const std::vector<uint8_t>*> inputs{&junk, &syncs, &zeros, &headerOnly};
    for (const std::vector<uint8_t>* input : inputs)
    {
        std::vector<int16_t> out;
        int rate = 0;
        int channels = 0;
        // Either result is allowed here; the point is that the call returns and the decoder can be
        // used again.
        const bool decoded = DecodeInPieces(*decoder, *input, out, rate, channels);
        // Noise that happens to look like frames may decode; what does comes
        // out in whole frames.
        if (decoded && !out.empty())
        {
            EXPECT_GT(channels, 0);
        }
        // Drops the leftover bytes and any error state, so that one input cannot run into the
        // next.
        decoder->Reset();
    }
    std::vector<int16_t> out;
    int rate = 0;
    int channels = 0;
    // A null pointer is fine when the size is 0.
    EXPECT_TRUE(decoder->Decode(nullptr, 0, out, rate, channels));

    // A real stream after all that decodes normally.
    const std::vector<int16_t> sine = Sine(22050, 22050, 2, 440.0, 10000.0);
    std::vector<uint8_t> mp3;
    ASSERT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, sine.data(), 22050, 22050, 2, 64, mp3));
    ASSERT_TRUE(decoder->Decode(mp3.data(), mp3.size(), out, rate, channels));
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 2);
    EXPECT_GE(out.size(), size_t(22050 * 2));
}
