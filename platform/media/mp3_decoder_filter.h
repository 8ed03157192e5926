#pragma once
// The MPEG Layer-3 decoder filter: compressed samples arrive on "In" and
// leave as 16-bit PCM on "Out", decoded at once on the thread that delivers
// them. Made by CoCreateInstance(CLSID_MP3DecoderFilter, ...).
#include <memory>
#include <vector>

#include "platform/media/filter_base.h"
#include "platform/media/media_backend.h"

class MP3_DECODER_FILTER;

// "In": audio, subtype MP3, a WAVEFORMATEX of tag 0x55 with one or two
// channels. The frame decoder is made when the connection completes.
class MP3_DECODER_INPUT_PIN final : public BASE_INPUT_PIN
{
public:
    MP3_DECODER_INPUT_PIN(MP3_DECODER_FILTER* filter, FILTER_LOCK* lock);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT CompleteConnect(IPin* receiver) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    HRESULT Receive(IMediaSample* sample) override;

private:
    MP3_DECODER_FILTER* m_pDecoder;
};

// "Out": 16-bit PCM at the input's rate, first with the input's channels,
// then (for a stereo input) mono.
class MP3_DECODER_OUTPUT_PIN final : public BASE_OUTPUT_PIN
{
public:
    MP3_DECODER_OUTPUT_PIN(MP3_DECODER_FILTER* filter, FILTER_LOCK* lock);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

    // Bytes of PCM a delivered sample holds at most.
    static constexpr long BUFFER_BYTES = 16384;

private:
    MP3_DECODER_FILTER* m_pDecoder;
};

class MP3_DECODER_FILTER final : public BASE_FILTER
{
public:
    MP3_DECODER_FILTER();
    ~MP3_DECODER_FILTER() override;

    int GetPinCount() override { return 2; }
    BASE_PIN* GetPin(int n) override;

private:
    friend class MP3_DECODER_INPUT_PIN;
    friend class MP3_DECODER_OUTPUT_PIN;

    // The input's format, null while "In" is unconnected.
    const WAVEFORMATEX* GetInputFormat() const;
    // Decodes one compressed sample and delivers its PCM downstream.
    HRESULT DecodeSample(IMediaSample* sample);
    HRESULT DeliverPcm(const int16_t* samples, size_t count, int channels, bool discontinuity);

    FILTER_LOCK m_Lock;
    std::unique_ptr<MP3_DECODER_INPUT_PIN> m_pInput;
    std::unique_ptr<MP3_DECODER_OUTPUT_PIN> m_pOutput;
    std::unique_ptr<MP3_FRAME_DECODER> m_Decoder;
    std::vector<int16_t> m_Pcm;   // one sample's decoded PCM
    std::vector<int16_t> m_Mixed; // the same in the output's channels
    bool m_PendingDiscontinuity = false;
};
