// MPEG audio decoded through libmpg123 in feed mode: the caller hands over
// pieces of a stream as it reads them and takes back all PCM now decodable.
#include "platform/media/module/mp3_frame_decoder.h"

#include <mpg123.h>

namespace
{
bool InitialiseLibrary()
{
    static const bool initialised = mpg123_init() == MPG123_OK;
    return initialised;
}

class MPG123_DECODER final : public MP3_FRAME_DECODER
{
public:
    ~MPG123_DECODER() override
    {
        if (m_Handle)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
        }
    }

    bool Open()
    {
        int error = MPG123_OK;
        m_Handle = mpg123_new(nullptr, &error);
        if (!m_Handle)
            return false;
        // Quiet on bad streams; no gapless trimming, as pieces may follow a seek;
        // garbage between frames is skipped however long it is, not an error.
        mpg123_param(m_Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_param(m_Handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        mpg123_param(m_Handle, MPG123_RESYNC_LIMIT, -1, 0.0);
        // Always signed 16-bit at the stream's own rate and channels.
        if (mpg123_format_none(m_Handle) != MPG123_OK)
            return false;
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return mpg123_open_feed(m_Handle) == MPG123_OK;
    }

    bool Decode(const uint8_t* data, size_t size, std::vector<int16_t>& output, int& rate, int& channels) override
    {
        rate = m_Rate;
        channels = m_Channels;
        if (!m_Handle || (!data && size > 0))
            return false;
        if (size > 0 && mpg123_feed(m_Handle, data, size) != MPG123_OK)
            return Fail();
        unsigned char buffer[16384];
        // The feed is finite, so reading ends; passes that give nothing are
        // still bounded in case the library keeps answering OK.
        for (int idle = 0; idle < 4096;)
        {
            size_t done = 0;
            const int result = mpg123_read(m_Handle, buffer, sizeof(buffer), &done);
            if (done > 0)
            {
                const auto* samples = reinterpret_cast<const int16_t*>(buffer);
                output.insert(output.end(), samples, samples + done / sizeof(int16_t));
            }
            if (result == MPG123_NEW_FORMAT)
            {
                long newRate = 0;
                int newChannels = 0;
                int encoding = 0;
                if (mpg123_getformat(m_Handle, &newRate, &newChannels, &encoding) != MPG123_OK ||
                    encoding != MPG123_ENC_SIGNED_16)
                    return Fail();
                m_Rate = int(newRate);
                m_Channels = newChannels;
                rate = m_Rate;
                channels = m_Channels;
                continue;
            }
            if (result == MPG123_OK)
            {
                idle = done > 0 ? 0 : idle + 1;
                continue;
            }
            if (result == MPG123_NEED_MORE || result == MPG123_DONE)
                return true;
            return Fail();
        }
        return true;
    }

    void Reset() override
    {
        if (!m_Handle)
            return;
        // Reopening the feed drops the buffered bytes and the decoder state.
        mpg123_close(m_Handle);
        if (mpg123_open_feed(m_Handle) != MPG123_OK)
        {
            mpg123_delete(m_Handle);
            m_Handle = nullptr;
        }
    }

private:
    // After an error the stream state is unknown: start over with the next piece.
    bool Fail()
    {
        Reset();
        return false;
    }

    mpg123_handle* m_Handle = nullptr;
    int m_Rate = 0;
    int m_Channels = 0;
};
} // namespace

std::unique_ptr<MP3_FRAME_DECODER> CreateMpg123Decoder()
{
    if (!InitialiseLibrary())
        return nullptr;
    auto decoder = std::make_unique<MPG123_DECODER>();
    if (!decoder->Open())
        return nullptr;
    return decoder;
}
