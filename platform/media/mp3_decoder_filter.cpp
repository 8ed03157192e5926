/*
 * Decodes MP3 samples to 16-bit PCM inside a filter graph. The input pin creates the frame decoder
 * when it connects and drops it on disconnect; each received sample runs through DecodeSample and
 * DeliverPcm on the caller's thread, under the filter's lock. The output pin derives the types it
 * offers and accepts from the input's format, so the input has to be connected first. Decoder
 * state spans samples, and it is therefore reset at gaps, after bad data and when the graph stops.
 */
#include "platform/media/mp3_decoder_filter.h"

#include <algorithm>
#include <cstring>

namespace
{

// The PCM format the output gives for an input format and channel count.
WAVEFORMATEX PcmFormat(const WAVEFORMATEX& input, int channels)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = uint16_t(channels);
    format.nSamplesPerSec = input.nSamplesPerSec;
    format.wBitsPerSample = 16;
    // Block and byte rates follow from the channel count: stereo at 44100 Hz gives 4 bytes a frame
    // and 176400 bytes a second.
    format.nBlockAlign = uint16_t(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

} // namespace

// ---- input ----

MP3_DECODER_INPUT_PIN::MP3_DECODER_INPUT_PIN(MP3_DECODER_FILTER* filter, FILTER_LOCK* lock)
    : BASE_INPUT_PIN("MP3DecoderInputPin", filter, lock, "In"), m_pDecoder(filter)
{
}

HRESULT MP3_DECODER_INPUT_PIN::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_MP3)
        return S_FALSE;
    const WAVEFORMATEX* format = GetWaveFormat(type);
    if (!format || format->wFormatTag != WAVE_FORMAT_MPEGLAYER3)
        return S_FALSE;
    // MPEG audio has one or two channels and rates from 8 to 48 kHz.
    if (format->nChannels < 1 || format->nChannels > 2)
        return S_FALSE;
    if (format->nSamplesPerSec < 8000 || format->nSamplesPerSec > 48000)
        return S_FALSE;
    // A standing output connection was agreed for the rate it carries.
    const WAVEFORMATEX* output = GetWaveFormat(&m_pDecoder->m_pOutput->CurrentMediaType());
    // Only the rate has to match. A different channel count is acceptable because DeliverPcm
    // converts between mono and stereo, while nothing here resamples.
    if (m_pDecoder->m_pOutput->IsConnected() && output && output->nSamplesPerSec != format->nSamplesPerSec)
        return S_FALSE;
    return S_OK;
}

// Each connection gets a new decoder. Without a media backend, or if it cannot make a decoder,
// completing the connection fails.
HRESULT MP3_DECODER_INPUT_PIN::CompleteConnect(IPin* receiver)
{
    HRESULT hr = BASE_INPUT_PIN::CompleteConnect(receiver);
    if (FAILED(hr))
        return hr;
    MEDIA_BACKEND* backend = GetMediaBackend();
    m_pDecoder->m_Decoder = backend ? backend->CreateMp3Decoder() : nullptr;
    if (!m_pDecoder->m_Decoder)
        return E_FAIL;
    m_pDecoder->m_PendingDiscontinuity = false;
    return S_OK;
}

// With the decoder gone, DecodeSample answers E_FAIL until a new connection is completed.
HRESULT MP3_DECODER_INPUT_PIN::BreakConnect()
{
    m_pDecoder->m_Decoder.reset();
    return BASE_INPUT_PIN::BreakConnect();
}

HRESULT MP3_DECODER_INPUT_PIN::Inactive()
{
    // A later run starts from a clean decoder.
    if (m_pDecoder->m_Decoder)
        m_pDecoder->m_Decoder->Reset();
    return BASE_INPUT_PIN::Inactive();
}

HRESULT MP3_DECODER_INPUT_PIN::Receive(IMediaSample* sample)
{
    // Held until the decoded PCM has been delivered, so downstream filters are called with this
    // lock taken.
    FILTER_AUTO_LOCK hold(*m_pLock);
    HRESULT hr = BASE_INPUT_PIN::Receive(sample);
    // Success codes other than S_OK, such as S_FALSE, also end here: the sample is not decoded and
    // the code goes back to the sender.
    if (hr != S_OK)
        return hr;
    return m_pDecoder->DecodeSample(sample);
}

// ---- output ----

MP3_DECODER_OUTPUT_PIN::MP3_DECODER_OUTPUT_PIN(MP3_DECODER_FILTER* filter, FILTER_LOCK* lock)
    : BASE_OUTPUT_PIN("MP3DecoderOutputPin", filter, lock, "Out"), m_pDecoder(filter)
{
}

HRESULT MP3_DECODER_OUTPUT_PIN::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    const WAVEFORMATEX* input = m_pDecoder->GetInputFormat();
    if (!input)
        return VFW_E_NOT_CONNECTED;
    if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM)
        return S_FALSE;
    const WAVEFORMATEX* format = GetWaveFormat(type);
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM)
        return S_FALSE;
    if (format->nChannels != input->nChannels && format->nChannels != 1)
        return S_FALSE;
    // The derived fields are compared with a freshly built format, so a type whose block size or
    // byte rate contradicts its channels and rate is refused.
    const WAVEFORMATEX expected = PcmFormat(*input, format->nChannels);
    if (format->nSamplesPerSec != expected.nSamplesPerSec || format->wBitsPerSample != 16 ||
        format->nBlockAlign != expected.nBlockAlign || format->nAvgBytesPerSec != expected.nAvgBytesPerSec)
        return S_FALSE;
    return S_OK;
}

HRESULT MP3_DECODER_OUTPUT_PIN::GetMediaType(int position, AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const WAVEFORMATEX* input = m_pDecoder->GetInputFormat();
    if (!input)
        return VFW_E_NOT_CONNECTED;
    if (position < 0)
        return E_INVALIDARG;
    int channels = 0;
    // A stereo input offers two channels at position 0 and one at position 1; a mono input has
    // nothing after position 0.
    if (position == 0)
        channels = input->nChannels;
    else if (position == 1 && input->nChannels == 2)
        channels = 1;
    else
        return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX format = PcmFormat(*input, channels);
    return CreateAudioMediaType(&format, type, TRUE);
}

HRESULT MP3_DECODER_OUTPUT_PIN::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties)
{
    if (!allocator || !properties)
        return E_POINTER;
    const WAVEFORMATEX* format = GetWaveFormat(&m_mt);
    if (!format || format->nBlockAlign == 0)
        return E_FAIL;
    // Two buffers, so that a receiver holding on to one does not stop the
    // stream; whole PCM frames in each.
    ALLOCATOR_PROPERTIES request = *properties;
    request.cBuffers = std::max(request.cBuffers, 2L);
    request.cbBuffer = std::max(request.cbBuffer, BUFFER_BYTES);
    // Rounded down to whole PCM frames: a request of 20001 bytes with 4-byte frames becomes 20000.
    request.cbBuffer -= request.cbBuffer % format->nBlockAlign;
    if (request.cbAlign <= 0)
        request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant something other than what was asked. Larger buffers are fine,
    // smaller ones are refused.
    if (actual.cBuffers < 1 || actual.cbBuffer < request.cbBuffer)
        return E_FAIL;
    return S_OK;
}

// ---- filter ----

MP3_DECODER_FILTER::MP3_DECODER_FILTER() : BASE_FILTER("MPEG Layer-3 Decoder", &m_Lock, CLSID_MP3DecoderFilter)
{
    m_pInput = std::make_unique<MP3_DECODER_INPUT_PIN>(this, &m_Lock);
    m_pOutput = std::make_unique<MP3_DECODER_OUTPUT_PIN>(this, &m_Lock);
}

MP3_DECODER_FILTER::~MP3_DECODER_FILTER()
{
    // Downstream first, as the data flows.
    m_pOutput.reset();
    m_pInput.reset();
}

// The filter keeps ownership of the pins it hands out.
BASE_PIN* MP3_DECODER_FILTER::GetPin(int n)
{
    if (n == 0)
        return m_pInput.get();
    if (n == 1)
        return m_pOutput.get();
    return nullptr;
}

// The result points into the pin's current media type, so it should not be kept beyond the
// connection.
const WAVEFORMATEX* MP3_DECODER_FILTER::GetInputFormat() const
{
    if (!m_pInput || !m_pInput->IsConnected())
        return nullptr;
    return GetWaveFormat(&m_pInput->CurrentMediaType());
}

HRESULT MP3_DECODER_FILTER::DecodeSample(IMediaSample* sample)
{
    if (!m_Decoder)
        return E_FAIL;
    if (sample->IsDiscontinuity() == S_OK)
    {
        // Bytes of an unfinished frame from before the gap must not be joined to the data after
        // it.
        m_Decoder->Reset();
        // Remembered in a member because this sample may yield no PCM. The mark then goes out with
        // the first PCM that follows.
        m_PendingDiscontinuity = true;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_POINTER;
    const long length = sample->GetActualDataLength();
    if (length <= 0 || !data)
        return S_OK;

    // Decode appends to the vector, so the last sample's PCM has to be removed first. Clearing
    // keeps the memory for reuse.
    m_Pcm.clear();
    int rate = 0;
    int channels = 0;
    if (!m_Decoder->Decode(data, size_t(length), m_Pcm, rate, channels))
    {
        // Bad data: keep what decoded before it and start afresh with the next sample.
        m_Decoder->Reset();
        m_PendingDiscontinuity = true;
    }
    // Not an error: an MPEG frame can be spread over several samples, and the decoder waits for
    // the rest.
    if (m_Pcm.empty())
        return S_OK;
    // DeliverPcm divides by this count and its mixing handles only mono and stereo.
    if (channels < 1 || channels > 2)
        return S_OK;
    HRESULT hr = DeliverPcm(m_Pcm.data(), m_Pcm.size(), channels, m_PendingDiscontinuity);
    m_PendingDiscontinuity = false;
    return hr;
}

// `count` is in single 16-bit values, not frames: 2304 values in stereo are 1152 frames. The PCM
// is converted to the output's channel count if needed and then split over as many buffers as it
// takes.
HRESULT MP3_DECODER_FILTER::DeliverPcm(const int16_t* samples, size_t count, int channels, bool discontinuity)
{
    if (!m_pOutput->IsConnected())
        return S_OK; // nobody listens
    const WAVEFORMATEX* format = GetWaveFormat(&m_pOutput->CurrentMediaType());
    if (!format || format->nChannels < 1 || format->nChannels > 2)
        return E_FAIL;
    const int outChannels = format->nChannels;
    const size_t frames = count / size_t(channels);

    // The decoded channels as the connection wants them.
    const int16_t* pcm = samples;
    if (channels != outChannels)
    {
        m_Mixed.resize(frames * size_t(outChannels));
        for (size_t i = 0; i < frames; ++i)
        {
            // The sum is formed in int because two 16-bit values can exceed the range: 30000 and
            // 20000 average to 25000. In the other direction the mono value is copied to both
            // sides.
            if (outChannels == 1)
                m_Mixed[i] = int16_t((int(samples[2 * i]) + int(samples[2 * i + 1])) / 2);
            else
                m_Mixed[2 * i] = m_Mixed[2 * i + 1] = samples[i];
        }
        pcm = m_Mixed.data();
    }

    const size_t frameBytes = size_t(outChannels) * 2;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm);
    size_t left = frames * frameBytes;
    // With 16384-byte buffers, 40000 bytes leave as pieces of 16384, 16384 and 7232.
    while (left > 0)
    {
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* target = nullptr;
        out->GetPointer(&target);
        // Only whole frames are put into a buffer, so a left and right pair is never split between
        // two samples.
        size_t room = size_t(out->GetSize()) / frameBytes * frameBytes;
        if (room == 0 || !target)
        {
            out->Release();
            return E_FAIL;
        }
        size_t taken = std::min(left, room);
        std::memcpy(target, bytes, taken);
        out->SetActualDataLength(long(taken));
        out->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        // Only the first piece follows the gap; the rest continue it directly.
        discontinuity = false;
        hr = m_pOutput->Deliver(out);
        // Gives back the reference from GetDeliveryBuffer before the result is checked, so that a
        // failed delivery does not leak the buffer.
        out->Release();
        if (FAILED(hr))
            return hr;
        bytes += taken;
        left -= taken;
    }
    return S_OK;
}
